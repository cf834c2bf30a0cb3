// The editor's start with no picture, from the exec of the program to its
// main window's first paint, under the offscreen platform (goal: 0.5 s).
// The real program runs as a child with a probe preloaded
// (bench/probe/window_probe.cpp) that notes the first paint and ends it;
// each run has fresh settings, temporary and runtime folders, as a first
// start.
//
// Counters: start_ms (best of the runs), median_ms, goal_ms and ratio_goal
// (below 1: the goal is met), libraries (shared objects loaded by the time
// the window shows) and, for the libraries that only one road needs
// (FFmpeg, LibRaw, libwmf, libemf2svg, SANE), how many of them were loaded.
// VARDO_BENCH_PROGRAM names another build of the program to time.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct TStart {
  bool ok = false;
  double ms = 0;
  int libraries = 0;
  std::vector<std::string> roadLibraries;  // loaded though no road needed them
};

// The libraries that only one road of the program needs.
bool RoadLibrary(const std::string& name) {
  for (const char* prefix : {"libavformat", "libavcodec", "libswscale", "libavutil", "libraw", "libwmf",
                             "libemf2svg", "libsane", "libtbb", "vardo-camera-raw"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

TStart StartOnce(const std::string& program, const fs::path& folder) {
  TStart r;
  fs::remove_all(folder);
  fs::create_directories(folder / "tmp");
  fs::create_directories(folder / "config");
  fs::create_directories(folder / "run");
  fs::permissions(folder / "tmp", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path out = folder / "probe.txt";
  const int64_t start = MonotonicNs();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LD_PRELOAD", VARDO_START_PROBE, 1);
    setenv("VARDO_START_PROBE_OUT", out.c_str(), 1);
    setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    setenv("VARDO_CONFIG_DIR", (folder / "config").c_str(), 1);
    // A single-instance lock of its own: an editor the user has open must
    // not take this start's hand-over.
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The window shows within seconds; a start that hangs is ended.
  int status = 0;
  for (int waited = 0; waited < 3000; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited == 2999) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("shown_ns=", 0) == 0) {
      r.ms = double(std::atoll(line.c_str() + 9) - start) / 1e6;
      r.ok = true;
    } else if (line.rfind("libraries=", 0) == 0) {
      r.libraries = std::atoi(line.c_str() + 10);
    } else if (line.rfind("library=", 0) == 0 && RoadLibrary(line.substr(8))) {
      r.roadLibraries.push_back(line.substr(8));
    }
  }
  return r;
}

void BM_EditorStartToWindow(benchmark::State& state) {
  const char* other = std::getenv("VARDO_BENCH_PROGRAM");
  const std::string program = other ? other : VARDO_PROGRAM;
  const fs::path folder = fs::temp_directory_path() / ("vardo-start-bench-" + std::to_string(getpid()));
  std::vector<double> times;
  TStart last;
  for (auto _ : state) {
    for (int i = 0; i < 7; ++i) {
      last = StartOnce(program, folder);
      if (!last.ok) {
        fs::remove_all(folder);
        state.SkipWithError("the editor's window did not show");
        return;
      }
      times.push_back(last.ms);
    }
  }
  fs::remove_all(folder);
  std::sort(times.begin(), times.end());
  const double goal = 500;
  state.counters["start_ms"] = times.front();
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["goal_ms"] = goal;
  state.counters["ratio_goal"] = times.front() / goal;
  state.counters["libraries"] = last.libraries;
  state.counters["road_libraries"] = double(last.roadLibraries.size());
  std::ostringstream loaded;
  for (const std::string& name : last.roadLibraries) loaded << name << " ";
  std::printf("editor start to window: best %.0f ms, median %.0f ms of %zu starts (goal %.0f ms); %d libraries "
              "loaded; of those only one road needs: %s\n",
              times.front(), times[times.size() / 2], times.size(), goal, last.libraries,
              last.roadLibraries.empty() ? "none" : loaded.str().c_str());
}

BENCHMARK(BM_EditorStartToWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
