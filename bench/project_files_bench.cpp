// Project files at a realistic size: a 6000 x 4000 project with five
// full-size image layers saved as a ".vds"/".dat" pair and read back, each
// beside `cp` of the same ".vds" on the same disk; and "Flatten Group" of the
// five layers beside `convert-im6.q16 ... -flatten` on one thread.
//
// Counters: our wall milliseconds, the peer's, and their ratio (below 1:
// faster than the peer). Saves, reopens and copies are each the fastest of
// three, every one started after the disk finished earlier writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/image_layer_commands.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/projects.h"
#include "peer_timing.h"
#include "platform/file_writeback.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kLayers = 5;

void Fill(TBitmap& b, TPixelFormat pf, int seed) {
  b.SetPixelFormat(pf);
  b.SetSize(kWidth, kHeight);
  const int bpp = pf == pf32bit ? 4 : 3;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += bpp) {
      p[0] = uint8_t(x + seed);
      p[1] = uint8_t(y + 2 * seed);
      p[2] = uint8_t(x ^ y);
      if (bpp == 4) p[3] = uint8_t((x / 16 + y / 16 + seed) % 3 == 0 ? 255 : (x + y) & 0x7F);
    }
  }
  b.Changed();
}

// A document of the bench's size with its run folder, and the files a peer reads.
struct TBenchProject {
  TBenchScratch scratch{"project"};
  TDocument doc;
  std::string vds;
  TBenchProject() {
    fs::create_directories(scratch.folder / "run");
    InstanceTempFolder = (scratch.folder / "run").string() + "/";
    vds = (scratch.folder / "big.vds").string();
    TDocumentState& s = doc.State;
    s.ResetForNewProject();
    Fill(*s.Background, pf24bit, 1);
    s.TakeBackgroundSize();
    s.ProjectLoaded = true;
    s.WorkArea = Rect(0, 0, kWidth, kHeight);
    s.Background->SaveToFile(scratch.folder / "bg.bmp");
    for (int n = 1; n <= kLayers; ++n) {
      TBitmap layer;
      Fill(layer, pf32bit, n * 17);
      s.ImageLayers[size_t(n)] = TImageLayerInfo{"layer" + std::to_string(n), 0, 0, kWidth, kHeight, 0, 0, true};
      s.ImageLayerCount = n;
      doc.Layers.SaveLayerBitmap(n, layer);
      layer.SaveToFile(scratch.folder / ("l" + std::to_string(n) + ".bmp"));
    }
  }
};

TBenchProject& Project() {
  static TBenchProject project;
  return project;
}

void Report(benchmark::State& state, double ours, double peer) {
  state.counters["ours_ms"] = ours;
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

std::string CopyCommand(const std::string& vds) { return "cp '" + vds + "' '" + vds + ".copy'"; }

// Lets the disk finish what earlier runs left in flight, so that neither side
// pays for the other's writeback.
void SettleDisk() {
  WaitBackgroundCloses();
  ::sync();
}

// Fastest of three `cp` runs of the ".vds" to a new file, each on a settled disk.
double CopyMs(const std::string& vds) {
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    fs::remove(vds + ".copy");
    SettleDisk();
    const double ms = PeerMs(CopyCommand(vds), 1);
    if (best == 0 || ms < best) best = ms;
  }
  return best;
}

void BM_SaveProject(benchmark::State& state) {
  TBenchProject& p = Project();
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SettleDisk();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!p.doc.SaveProject(p.vds)) state.SkipWithError("the project was not saved");
    const double ms = MsSince(start);
    if (ours == 0 || ms < ours) ours = ms;
  }
  Report(state, ours, CopyMs(p.vds));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReopenProject(benchmark::State& state) {
  TBenchProject& p = Project();
  if (!fs::exists(p.vds)) p.doc.SaveProject(p.vds);
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SettleDisk();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    p.doc.LoadProject(p.vds);  // read, checked and its layer files written
    const double ms = MsSince(start);
    if (ours == 0 || ms < ours) ours = ms;
  }
  Report(state, ours, CopyMs(p.vds));
}
BENCHMARK(BM_ReopenProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FlattenGroup(benchmark::State& state) {
  TBenchProject& p = Project();
  TDocumentState& s = p.doc.State;
  double ours = 0;
  for (auto _ : state) {
    s.LayerGroup = {1, 2, 3, 4, 5};
    for (int n = 1; n <= kLayers; ++n) s.ImageLayers[size_t(n)].Visible = true;
    const auto start = std::chrono::steady_clock::now();
    RunGroupCommand(p.doc, gcFlatten);
    p.doc.WaitAllUndoSlots();
    ours = MsSince(start);
  }
  const fs::path f = p.scratch.folder;
  std::string command = "MAGICK_THREAD_LIMIT=1 convert-im6.q16";
  for (int n = 1; n <= kLayers; ++n) command += " '" + (f / ("l" + std::to_string(n) + ".bmp")).string() + "'";
  command += " -background none -flatten 'BMP3:" + (f / "flat.bmp").string() + "'";
  Report(state, ours, PeerMs(command, 1));
}
BENCHMARK(BM_FlattenGroup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
