// The thumbnail cache and the loader thread.
//
// BM_FetchCachedThumbnails: the 120-pixel thumbnails of 200 JPEG files of
// 4000 x 3000, fetched from the cache the way the loader does for a folder
// it has seen before (the file's date and size, its key, the row looked up
// and its JPEG read), against `vipsthumbnail -s 120` making them from the
// same 200 files in one run of it. times_faster_than_vips is vips's time over
// ours (the goal: at least 20).
//
// BM_LoaderVisibleFirst: a browser of 1280 x 1024 over a folder of 2,000
// JPEG files of 1600 x 1200 with the real loader (no cache). Each iteration
// jumps the scroll position to another row and serves the loader until every
// visible item is made. Counters: items_before_visible is how many items
// outside the view were given back between the jump and the last visible one
// (the goal: at most 1, the one being made at the jump), visible_ready_ms the
// time from the jump until the view is complete; max_cell_repaint_ms the
// slowest repaint of a given-back cell and max_jump_repaint_ms the slowest
// repaint of the whole view after a jump, both on the main thread (the goal:
// under 16 ms); max_jump_repaint_stopped_ms the same jumps once the loader is
// stopped.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_cache.h"
#include "browser/thumbs_loader.h"
#include "camera_files.h"
#include "imageio/imageio_init.h"
#include "peer_timing.h"
#include "platform/main_thread.h"

namespace {

void BM_FetchCachedThumbnails(benchmark::State& state) {
  constexpr int kFiles = 200;
  TCameraFiles files("thumbs-cache", kFiles, 4000, 3000);
  TThumbsCache cache;
  if (!cache.Activate(TThumbsCache::FileNameFor(files.scratch.folder.string(), "Qz4_Thumbs"), "Qz4_Thumbs")) {
    state.SkipWithError("no cache");
    return;
  }
  // Filled as the loader fills it on the first visit.
  auto facts = [](TThumb& item, const std::string& name) {
    item.SetFileName(name);
    FileDateAndSize(name, item.FFileDate, item.FFileSize);
    item.FIDString = MakeIDString(item.FFileName_Full, item.FFileSize, item.FFileDate);
    item.SetBuffer_ThumbSize(120);
  };
  for (const std::string& name : files.names) {
    TThumbEx item;
    item.FResampleMethod = rfLanczos3;
    facts(item, name);
    item.LoadFromFile(name);
    if (!cache.WriteToDB(item, true, false)) state.SkipWithError("a row was not written");
  }
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : files.names) {
      TThumbEx item;
      facts(item, name);
      if (cache.LookupThumb(item).State != clComplete || !cache.ReadFromDB(item) || item.FPictureWidth != 120)
        state.SkipWithError("a thumbnail did not come from the cache");
    }
    ours += MsSince(start);
  }
  ours /= double(state.iterations());
  const double peer = VipsThumbnailMs(files);
  state.counters["ours_ms_per_file"] = ours / kFiles;
  state.counters["vips_ms_per_file"] = peer / kFiles;
  state.counters["times_faster_than_vips"] = ours > 0 ? peer / ours : 0;
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_LoaderVisibleFirst(benchmark::State& state) {
  TCameraFiles files("thumbs-loader", 2000, 1600, 1200);
  TThumbsBrowser browser;
  browser.resize(1280, 1024);
  browser.SetShowCaptions(true);
  browser.SetShowCheckBoxes(true);
  browser.SetThumbCaption_Settings(cap_ShowFileName | cap_ShowDateTime | cap_ShowDimensions);

  // Every given-back item noted, and the repaint it causes timed.
  std::vector<int> given;  // shown indexes, in the order they came back
  double worstCell = 0, worstJump = 0;
  SetThumbsLoaderFactory([&](TThumbsBrowser& b, const TThumbsLoaderEvents& e) {
    TThumbsLoaderEvents events = e;
    events.ThumbLoaded = [&, loaded = e.ThumbLoaded](int index) {
      given.push_back(b.ThumbToShownIndex(index));
      const auto start = std::chrono::steady_clock::now();
      if (loaded) loaded(index);
      worstCell = std::max(worstCell, MsSince(start));
    };
    return MakeThumbsLoader(b, events);
  });
  bool scanned = false;
  browser.OnInitialized = [&](TThumbsBrowser*) { scanned = true; };
  browser.BrowseFolder(files.Folder());
  WaitPumping([&] { return scanned; }, 1);

  auto visibleDone = [&] {
    for (int i = browser.Layout().FirstVisible; i <= browser.Layout().LastVisible; ++i)
      if (browser.GetShownThumb(i) && browser.GetShownThumb(i)->FLoaded == 0) return false;
    return true;
  };
  const int rows = std::max(1, browser.ShownCount() / std::max(1, browser.Layout().Columns));
  int jump = 0, before = 0;
  double readyMs = 0;
  for (auto _ : state) {
    // Jumps spread over the whole folder, never to a part already made.
    jump = (jump + 37) % rows;
    const auto start = std::chrono::steady_clock::now();
    given.clear();
    browser.ScrollToThumb(jump * browser.Layout().Columns);
    worstJump = std::max(worstJump, MsSince(start));
    const int first = browser.Layout().FirstVisible, last = browser.Layout().LastVisible;
    WaitPumping(visibleDone, 1);
    readyMs += MsSince(start);
    before += int(std::count_if(given.begin(), given.end(), [&](int i) { return i < first || i > last; }));
  }
  state.counters["items_before_visible"] = double(before) / double(state.iterations());
  state.counters["visible_ready_ms"] = readyMs / double(state.iterations());
  state.counters["max_cell_repaint_ms"] = worstCell;
  state.counters["max_jump_repaint_ms"] = worstJump;
  state.counters["cells_in_view"] = browser.Layout().LastVisible - browser.Layout().FirstVisible + 1;
  // The same jumps with the loader stopped, for comparison.
  browser.StopLoading();
  double worstIdleJump = 0;
  for (int k = 0; k < 8; ++k) {
    jump = (jump + 37) % rows;
    const auto start = std::chrono::steady_clock::now();
    browser.ScrollToThumb(jump * browser.Layout().Columns);
    worstIdleJump = std::max(worstIdleJump, MsSince(start));
  }
  state.counters["max_jump_repaint_stopped_ms"] = worstIdleJump;
  SetThumbsLoaderFactory(nullptr);
}

}  // namespace

BENCHMARK(BM_FetchCachedThumbnails)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LoaderVisibleFirst)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  IEInitialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
