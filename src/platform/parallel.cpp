#include "platform/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>

void ParallelRows(int begin, int end, const std::function<void(int, int)>& body, int minRows) {
  if (end <= begin) return;
  minRows = std::max(1, minRows);
  if (end - begin <= minRows || ParallelThreadCount() <= 1) {
    body(begin, end);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<int>(begin, end, size_t(minRows)),
                    [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
}

void ParallelRowsByPixels(int begin, int end, int64_t rowWidth, const std::function<void(int, int)>& body,
                          int64_t minPixels) {
  int64_t rows = rowWidth > 0 ? (minPixels + rowWidth - 1) / rowWidth : minPixels;
  ParallelRows(begin, end, body, int(std::clamp<int64_t>(rows, 1, 1 << 20)));
}

TParallelLimit::TParallelLimit(int threads)
    : control_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(std::max(1, threads)))) {}

TParallelLimit::~TParallelLimit() { delete static_cast<tbb::global_control*>(control_); }

int ParallelThreadCount() {
  return int(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}
