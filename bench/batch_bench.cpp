// A batch run over 50 JPEG photographs of 4000 x 3000: "Resize" (fit into
// 1600 x 1200, Lanczos 3), "Auto Sharpen" and "SAVE TO FILE" (JPEG, quality
// 92) through the engine's own routines - the load of the processor, the
// steps' actions and the core's save - beside one mogrify-im6.q16 run doing
// -filter Lanczos -resize 1600x1200 -sharpen 0x1 -quality 92 on the same
// files. The processor's fixed pacing pauses (which let the main window
// repaint between files) are left out of the timing and reported apart.
//
// Counters: engine and peer wall milliseconds, their ratio (below 1: faster
// than the peer), the CPU seconds per wall second of each (how many cores
// were busy), and the pauses a real run would add.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core_services_setup.h"
#include "batch/batch_processor.h"
#include "batch/batch_steps.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "peer_timing.h"
#include "platform/core_services.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 50;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The 50 source files (made once, each with its own grain).
const std::vector<fs::path>& Sources(const fs::path& folder) {
  static std::vector<fs::path> files = [&] {
    std::vector<fs::path> out;
    fs::create_directories(folder / "in");
    for (int i = 0; i < kFiles; ++i) {
      TIEBitmap picture;
      FillPhotoLike(picture, kWidth, kHeight, uint32_t(1000 + i));
      TImagingIO io;
      io.SetAttachedIEBitmap(&picture);
      io.Params().JPEG_QUALITY = 90;
      const fs::path f = folder / "in" / ("photo" + std::to_string(i) + ".jpg");
      io.SaveJpegFile(f);
      out.push_back(f);
    }
    return out;
  }();
  return files;
}

// Milliseconds spent in the load and in each step, over the run.
std::array<double, 4> gPhaseMs{};

// One file through the engine: the processor's load, the steps, the save.
void ProcessOne(const fs::path& source, const std::array<TBatchScript, 3>& steps) {
  auto t = std::chrono::steady_clock::now();
  TBitmap picture;
  CoreServices().LoadPictureIntoBitmap(picture, source.string());
  picture.SetPixelFormat(pf24bit);
  gPhaseMs[0] += MsSince(t);
  for (size_t i = 0; i < steps.size(); ++i) {
    t = std::chrono::steady_clock::now();
    for (TBatchAction action : steps[i].FActions) action(steps[i].FSample, &picture, steps[i].FParams);
    gPhaseMs[i + 1] += MsSince(t);
  }
}

void BM_BatchResizeSharpenSave(benchmark::State& state) {
  if (!IEInitialized()) IEInitialize();
  InstallCoreServices();
  static TBenchScratch scratch("batch");
  const std::vector<fs::path>& sources = Sources(scratch.folder);
  fs::create_directories(scratch.folder / "ours");
  fs::create_directories(scratch.folder / "peer");

  std::array<TBatchScript, 3> steps;
  const int ids[3] = {18, 14, 12};
  for (int i = 0; i < 3; ++i) {
    steps[size_t(i)].Id = ids[i];
    steps[size_t(i)].AddAction(BatchStepActions[size_t(ids[i])]);
  }
  steps[0].SetParams({TBatchparamArray{int32_t(1600), int32_t(1200), 0.0}, TBatchparamArray{int32_t(2)}, {}, {}});

  double ours = 0, oursCpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path target = scratch.folder / "ours" / sources[size_t(i)].filename();
      steps[2].FParams[0] = {target.string()};
      ProcessOne(sources[size_t(i)], steps);
    }
    ours = MsSince(start);
    oursCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    state.SetIterationTime(ours / 1000);
  }

  const double peerCpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const double peer = PeerMs("mogrify-im6.q16 -path '" + (scratch.folder / "peer").string() +
                                 "' -filter Lanczos -resize 1600x1200 -sharpen 0x1 -quality 92 '" +
                                 (scratch.folder / "in").string() + "'/*.jpg",
                             1);
  const double peerCpu = CpuSeconds(RUSAGE_CHILDREN) - peerCpu0;
  const TBatchPacing pacing;
  state.counters["ours_ms"] = ours;
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["ours_cores"] = ours > 0 ? oursCpu * 1000 / ours : 0;
  state.counters["peer_cores"] = peer > 0 ? peerCpu * 1000 / peer : 0;
  state.counters["pacing_ms"] = double(kFiles) * (pacing.AfterLoad + pacing.BeforeSave + pacing.AfterSave);
  std::printf("batch of %d pictures %dx%d: engine %.0f ms, mogrify-im6.q16 %.0f ms, ratio %.3f "
              "(cores busy: engine %.1f, peer %.1f); a real run adds %.0f ms of pacing pauses\n",
              kFiles, kWidth, kHeight, ours, peer, peer > 0 ? ours / peer : 0, ours > 0 ? oursCpu * 1000 / ours : 0,
              peer > 0 ? peerCpu * 1000 / peer : 0, state.counters["pacing_ms"].value);
  std::printf("engine phases: load %.0f ms, resize %.0f ms, auto sharpen %.0f ms, save %.0f ms\n", gPhaseMs[0],
              gPhaseMs[1], gPhaseMs[2], gPhaseMs[3]);
}

}  // namespace

BENCHMARK(BM_BatchResizeSharpenSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
