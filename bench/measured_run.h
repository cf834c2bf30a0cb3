#pragma once
// Roads measured as processes of their own: a child process run and measured
// by the kernel (wall time, CPU time, peak resident memory of it and all it
// started), and the resident memory of this process, for a road to report
// on itself. A bench that runs its own roads calls its own program again
// with an argument that names the road.
#include <fcntl.h>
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
  bool ok = false;
  double wallMs = 0;
  double cpuSeconds = 0;
  int64_t peakBytes = 0;
  int signal = 0;      // the signal that ended it (0 when it exited)
  std::string output;  // what it wrote to its standard output
};

inline TRunResult RunMeasured(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  TRunResult r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  r.peakBytes = int64_t(u.ru_maxrss) * 1024;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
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

// "key=value" lines of a road's output.
inline double OutputValue(const std::string& output, const std::string& key) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}
