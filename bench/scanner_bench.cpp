// A scan of a full page of SANE's "test" backend at 600 dpi, run on the
// scanner worker while the main thread's event loop keeps a 10 ms timer
// going: the longest gap between two ticks is how long the window would not
// answer (goal: 50 ms). The peer is SANE's scanimage scanning the same page
// into a file; the ratio compares the two scan times.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "peer_timing.h"
#include "platform/bitmap.h"
#include "platform/scanner.h"

namespace {

const std::filesystem::path& Config() {
  static TBenchScratch scratch("scanner");
  static const bool written = [] {
    std::ofstream(scratch.folder / "dll.conf") << "test\n";
    std::ofstream(scratch.folder / "test.conf")
        << "number_of_devices 1\nmode Color\ndepth 8\nresolution_min 50.0\nresolution_max 600.0\n"
           "resolution_quant 1.0\nresolution 600.0\ntest-picture \"Color pattern\"\n"
           "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\n"
           "br_x 200.0\nbr_y 200.0\n";
    setenv("SANE_CONFIG_DIR", scratch.folder.c_str(), 1);
    return true;
  }();
  (void)written;
  return scratch.folder;
}

void BM_ScanWhileTheEventLoopRuns(benchmark::State& state) {
  const std::filesystem::path config = Config();
  double worstGapMs = 0, scanMs = 0;
  int width = 0, height = 0;
  for (auto _ : state) {
    TScanJob job;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer since;
    double worst = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      worst = std::max(worst, double(since.nsecsElapsed()) / 1e6);
      since.restart();
      if (job.State() != TScanState::Running) loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    job.Start("test:0", 600);
    since.start();
    tick.start(10);
    loop.exec();
    job.Wait();
    scanMs = MsSince(start);
    // The gap beyond the timer's own 10 ms.
    worstGapMs = std::max(worstGapMs, worst);
    TBitmap picture;
    if (!job.Take(picture)) {
      state.SkipWithError(("scan failed: " + job.Error()).c_str());
      return;
    }
    width = picture.Width();
    height = picture.Height();
  }
  const std::string out = (config / "peer.pnm").string();
  const double peerMs = PeerMs("SANE_CONFIG_DIR='" + config.string() +
                               "' scanimage -d test:0 --mode Color --resolution 600 --format=pnm > '" + out + "'");
  state.counters["worst_event_gap_ms"] = worstGapMs;
  state.counters["scan_ms"] = scanMs;
  state.counters["scanimage_ms"] = peerMs;
  state.counters["ratio_to_scanimage"] = peerMs > 0 ? scanMs / peerMs : 0;
  state.counters["width"] = width;
  state.counters["height"] = height;
  std::printf("scan %dx%d at 600 dpi: %.0f ms, scanimage %.0f ms, ratio %.2f; longest event-loop gap %.1f ms (goal 50)\n",
              width, height, scanMs, peerMs, peerMs > 0 ? scanMs / peerMs : 0.0, worstGapMs);
}
BENCHMARK(BM_ScanWhileTheEventLoopRuns)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
