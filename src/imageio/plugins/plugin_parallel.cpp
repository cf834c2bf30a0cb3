// The parallel row loop inside a format plug-in library: the code it shares
// with the program calls ParallelRows as usual, and the bands run on threads
// started for the call and joined before it returns, so that nothing of the
// library keeps running between the host's calls.
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace {

void Run(int begin, int end, int64_t rowWidth, int64_t minPixels, const std::function<void(int, int)>& body) {
  if (end <= begin) return;
  const int64_t rows = int64_t(end) - begin;
  const int64_t minRows = std::max<int64_t>(1, (minPixels + std::max<int64_t>(rowWidth, 1) - 1) /
                                                    std::max<int64_t>(rowWidth, 1));
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = int(std::clamp<int64_t>(rows / minRows, 1, cores));
  if (bands == 1) {
    body(begin, end);
    return;
  }
  std::mutex mutex;
  std::exception_ptr error;
  auto band = [&](int i) {
    const int first = begin + int(rows * i / bands), last = begin + int(rows * (i + 1) / bands);
    try {
      body(first, last);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(bands - 1));
  for (int i = 1; i < bands; ++i) threads.emplace_back(band, i);
  band(0);
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

void ParallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows) {
  // A row width of 1 turns the pixel count into a row count.
  Run(begin, end, 1, std::max(1, minRows), body);
}

void ParallelRowsByPixels(int begin, int end, int64_t rowWidth, const std::function<void(int, int)>& body,
                          int64_t minPixels) {
  Run(begin, end, rowWidth, minPixels, body);
}
