#pragma once
// Runs a piece of work in a forked child so that its peak memory can be
// measured alone and a crash cannot take the test runner with it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <type_traits>

#include "platform/parallel.h"

namespace testsupport {

template <class T>
struct ChildRun {
  bool finished = false;  // false when the child died before reporting
  T result{};
  int64_t peakKB = 0;  // the child's peak resident size
};

// `work` runs in the child; its result (plain bytes) comes back through a pipe.
template <class T>
ChildRun<T> RunInChild(const std::function<T()>& work) {
  static_assert(std::is_trivially_copyable_v<T>);
  ChildRun<T> run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Only the forking thread goes on in the child: the threads of a
    // parallel loop the parent started are not there to take bands.
    TParallelLimit single(1);
    const T result = work();
    if (write(fds[1], &result, sizeof result) != ssize_t(sizeof result)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  run.finished = read(fds[0], &run.result, sizeof run.result) == ssize_t(sizeof run.result);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakKB = usage.ru_maxrss;
  return run;
}

// Whether the tests run under AddressSanitizer, whose shadow memory makes
// peak sizes say nothing about the code measured.
inline bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace testsupport
