// The thumbnail browser: making thumbnails of camera pictures and repainting
// the grid.
//
// BM_MakeThumbnails: one 120-pixel thumbnail of each of 200 JPEG files of
// 4000 x 3000 without EXIF thumbnail (the item's own road: parameters read,
// a reduced JPEG decode, Lanczos3 to the buffer size), against
// `vipsthumbnail -s 120` over the same 200 files in one run of it; the
// counters give vips's time per file and our time over it.
//
// BM_RepaintWhileGivingBack: a browser of 1280 x 1024 with 2,000 items, captions,
// check boxes, rotate and info buttons; each iteration gives one made item
// back (its cell is repainted and shown) and then repaints the whole screenful
// after a scroll step, as a loader and a scrolling user do together. The
// counter max_ms is the slowest iteration (the goal: under 16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "browser/thumbs_browser.h"
#include "camera_files.h"
#include "peer_timing.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;

TCameraFiles& Files() {
  static TCameraFiles f("browser", kFiles, 4000, 3000);
  return f;
}

void BM_MakeThumbnails(benchmark::State& state) {
  TCameraFiles& f = Files();
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : f.names) {
      TThumbEx item;
      item.FResampleMethod = rfLanczos3;  // the browser's default
      item.SetBuffer_ThumbSize(120);
      item.LoadFromFile(name);
      if (item.FPictureWidth != 120) state.SkipWithError("no thumbnail was made");
    }
    ours += MsSince(start);
  }
  ours /= double(state.iterations());
  const double peer = VipsThumbnailMs(f);
  state.counters["ours_ms_per_file"] = ours / kFiles;
  state.counters["vips_ms_per_file"] = peer / kFiles;
  state.counters["ratio_to_vips"] = peer > 0 ? ours / peer : 0;
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Captions of three lines, check boxes, rotate and info buttons.
void ShowEveryDecoration(TThumbsBrowser& browser) {
  browser.SetShowCaptions(true);
  browser.SetShowCheckBoxes(true);
  browser.SetShowRotateButtons(true);
  browser.SetShowInfoButton(true);
  browser.SetThumbCaption_Settings(cap_ShowFileName | cap_ShowDateTime | cap_ShowDimensions);
  browser.UpdateTemplate();
}

void BM_RepaintWhileGivingBack(benchmark::State& state) {
  TThumbsBrowser browser;
  browser.resize(1280, 1024);
  ShowEveryDecoration(browser);
  TIEBitmap picture(100, 75, ieRGB24);
  for (int y = 0; y < 75; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < 300; ++x) row[x] = uint8_t(x * 7 + y * 3);
  }
  for (int i = 0; i < 2000; ++i) {
    TThumbEx* t = browser.InsertThumb(i);
    t->SetFileName("/photos/holiday/picture_" + std::to_string(10000 + i) + ".jpg");
    t->FFileDate = 38000 + i * 0.01;
    t->FPicture_Width = 4000;
    t->FPicture_Height = 3000;
    t->AssignPicture(&picture);
    t->FLoaded = 1;
    t->BuildCaptions();
    t->PrepareDrawing(t->FDisplayMethod);  // as this browser draws it (no loader runs here)
  }
  browser.SortAndFilter(stNameA);
  browser.UpdateView(true);
  TThumbEx work;
  double worst = 0;
  int step = 0;
  for (auto _ : state) {
    // A made item comes back (made on the loader's thread, not timed here):
    // its copy is assigned and its cell repainted.
    const int first = browser.Layout().FirstVisible;
    const int index = browser.ShownToThumbIndex(first + step % 12);
    TThumbEx* item = browser.GetThumb(index);
    work.Assign(*item);
    work.PictureChanged();
    work.PrepareDrawing(work.FDisplayMethod);
    const auto start = std::chrono::steady_clock::now();
    browser.GiveBackThumb(item, index, work);
    browser.RedrawThumb(first + step % 12, true);
    // The user scrolls a row on: every visible cell is painted again, the
    // ones new in view for the first time.
    browser.SetScrollPosition(browser.Scroll().Position + browser.Scroll().SmallChange);
    ++step;
    worst = std::max(worst, MsSince(start));
  }
  state.counters["max_ms"] = worst;
  state.counters["cells_in_view"] = browser.Layout().LastVisible - browser.Layout().FirstVisible + 1;
}

// One cell with every decoration, its picture already made: what a repaint
// costs per item.
void BM_DrawCell(benchmark::State& state) {
  TThumbsBrowser browser;  // for the template: images, font, options
  ShowEveryDecoration(browser);
  TThumbEx item;
  item.Assign(browser.Template());
  item.SetFileName("/photos/holiday/picture_10000.jpg");
  TIEBitmap picture(100, 75, ieRGB24);
  item.AssignPicture(&picture);
  item.BuildCaptions();
  item.PrepareDrawing(item.FDisplayMethod);
  TBitmap target(1280, 1024, pf24bit), scratch;
  for (auto _ : state) item.DrawCell(target.Canvas(), 100, 100, false, &scratch);
}

}  // namespace

BENCHMARK(BM_DrawCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RepaintWhileGivingBack)->Unit(benchmark::kMillisecond)->Iterations(150)->UseRealTime();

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
