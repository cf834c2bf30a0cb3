// A scan of a full page of SANE's "test" backend at 600 dpi, run on the
// scanner worker while the main thread's event loop keeps a 10 ms timer
// going: the longest gap between two ticks is how long the window would not
// answer (goal: 50 ms). The peer is SANE's scanimage scanning the same page
// into a file; the ratio compares the two scan times.
//
// Scans that end and then the program: many processes of this program (three
// at a time) each start a scan, cancel it at a random point or read it to the
// end, and exit. A process that has not ended a minute later hangs (the goal
// is none): the scan's threads must end cleanly and leave nothing behind
// that the exit waits for.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// One process of the stress: a scan at 100 dpi, cancelled at once, cancelled
// after a random share of the picture, or read to the end (by `seed`), then
// the program's ordinary exit. Exit status 0 unless the scan went wrong.
int ScanThenExit(unsigned seed) {
  std::mt19937 random(seed);
  const int how = int(random() % 3);
  TScanJob job;
  job.Start("test:0", 100);
  if (how == 0) job.Cancel();
  if (how == 1) {
    const int64_t after = int64_t(random() % 1000);  // thousandths of the picture
    while (job.State() == TScanState::Running &&
           (job.BytesExpected() == 0 || job.BytesRead() * 1000 < job.BytesExpected() * after))
      std::this_thread::yield();
    job.Cancel();
  }
  job.Wait();
  const TScanState state = job.State();
  return state == TScanState::Done || (how != 2 && state == TScanState::Cancelled) ? 0 : 1;
}

std::string gSelf;  // this program, run again for each process of the stress

void BM_ScansThenTheProgramExit(benchmark::State& state) {
  Config();
  const char* runsText = std::getenv("VARDO_SCAN_EXIT_RUNS");
  const int runs = runsText ? std::max(1, std::atoi(runsText)) : 300;
  const int atOnce = 3;
  const auto bound = std::chrono::seconds(60);
  int clean = 0, failed = 0, hung = 0;
  for (auto _ : state) {
    struct TChild {
      pid_t pid;
      std::chrono::steady_clock::time_point started;
    };
    std::vector<TChild> running;
    int started = 0;
    while (started < runs || !running.empty()) {
      while (started < runs && int(running.size()) < atOnce) {
        const std::string seed = "--scan-then-exit=" + std::to_string(started + 1);
        const pid_t pid = fork();
        if (pid == 0) {
          execl(gSelf.c_str(), gSelf.c_str(), seed.c_str(), static_cast<char*>(nullptr));
          _exit(127);
        }
        if (pid < 0) break;
        running.push_back({pid, std::chrono::steady_clock::now()});
        ++started;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (size_t i = 0; i < running.size();) {
        int status = 0;
        const pid_t done = waitpid(running[i].pid, &status, WNOHANG);
        if (done == 0 && std::chrono::steady_clock::now() - running[i].started < bound) {
          ++i;
          continue;
        }
        if (done == 0) {  // still there after the bound: it hangs
          ++hung;
          kill(running[i].pid, SIGKILL);
          waitpid(running[i].pid, &status, 0);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          ++clean;
        } else {
          ++failed;
        }
        running.erase(running.begin() + std::ptrdiff_t(i));
      }
    }
  }
  state.counters["processes"] = runs;
  state.counters["ended_cleanly"] = clean;
  state.counters["failed"] = failed;
  state.counters["hung"] = hung;
  std::printf("%d processes that scan and exit, %d at a time: %d ended cleanly, %d failed, %d hung (goal 0)\n", runs,
              atOnce, clean, failed, hung);
}
BENCHMARK(BM_ScansThenTheProgramExit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const std::string child = "--scan-then-exit=";
  if (argc == 2 && std::string(argv[1]).rfind(child, 0) == 0)
    return ScanThenExit(unsigned(std::strtoul(argv[1] + child.size(), nullptr, 10)));
  gSelf = std::filesystem::canonical("/proc/self/exe").string();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
