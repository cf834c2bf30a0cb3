#pragma once
// Roads measured as processes of their own: a program run and measured by
// the kernel (wall time, CPU time, peak resident memory of it and all it
// started), and the resident memory of this process, for a road to report
// on itself. A bench that runs its own roads calls its own program again
// with an argument that names the road.
//
// The program runs as the child of a small launcher (measured_launch, built
// from bench/peers/measured_launch.c), which this process spawns without
// copying itself: a child forked from the bench would start with the bench's
// own memory, and its peak could never show less.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef VARDO_MEASURED_LAUNCH
#error "VARDO_MEASURED_LAUNCH names the launcher (bench/CMakeLists.txt sets it)"
#endif

extern char** environ;

// Resident memory of this process now and at its peak, in bytes.
inline int64_t StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n) * 1024;
  return 0;
}
inline int64_t ResidentBytes() { return StatusBytes("VmRSS:"); }
inline int64_t PeakResidentBytes() { return StatusBytes("VmHWM:"); }
// Starts a new peak from the memory resident now.
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct TRunResult {
  bool ok = false;    // it ran and exited with 0
  int exitCode = -1;  // 128 + the signal that ended it; -1 when it was not measured
  double wallMs = 0;
  double cpuSeconds = 0;
  int64_t peakBytes = 0;
  int signal = 0;      // the signal that ended it (0 when it exited)
  std::string output;  // what it wrote to its standard output
};

// "key=value" lines of a road's output.
inline double OutputValue(const std::string& output, const std::string& key) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

// Runs argv (the program found on the PATH) through the launcher; its
// standard output lands in outputFile and in the result.
inline TRunResult RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  TRunResult r;
  std::vector<std::string> all = {VARDO_MEASURED_LAUNCH, outputFile.string()};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : all) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string report;
  char chunk[512];
  for (ssize_t n; !failed && (n = read(fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, size_t(n));
  close(fds[0]);
  if (failed) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      report.find("exit=") == std::string::npos)
    return r;
  r.exitCode = int(OutputValue(report, "exit"));
  r.ok = r.exitCode == 0;
  if (r.exitCode > 128) r.signal = r.exitCode - 128;
  r.wallMs = OutputValue(report, "wall_ms");
  r.cpuSeconds = OutputValue(report, "cpu_s");
  r.peakBytes = int64_t(OutputValue(report, "peak_kB")) * 1024;
  std::ifstream in(outputFile);
  r.output.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

inline TRunResult RunShell(const std::string& command, const std::filesystem::path& outputFile) {
  return RunMeasured({"/bin/sh", "-c", command}, outputFile);
}

// The best (fastest) of `runs` runs; the peak memory is the largest seen.
inline TRunResult BestOf(int runs, const std::function<TRunResult()>& run) {
  TRunResult best;
  int64_t peak = 0;
  for (int i = 0; i < runs; ++i) {
    TRunResult r = run();
    if (!r.ok) return r;
    peak = std::max(peak, r.peakBytes);
    if (!best.ok || r.wallMs < best.wallMs) best = r;
  }
  best.peakBytes = peak;
  return best;
}
