#pragma once
// The one parallel loop for per-pixel work: a range of rows is cut into bands
// that run on all cores. Callers keep their per-pixel formula in a plain row
// loop and hand that loop here, so results never depend on how rows are split
// (each row is computed independently of the others).
#include <cstdint>
#include <functional>

// Calls body(first, last) for disjoint bands that together cover [begin, end).
// Bands hold at least minRows rows; small ranges run inline on the caller's
// thread. Exceptions thrown by body reach the caller.
void ParallelRows(int begin, int end, const std::function<void(int first, int last)>& body, int minRows = 8);

// Same, sized by work rather than rows: a band is made to hold at least
// minPixels pixels of a picture rowWidth pixels wide.
void ParallelRowsByPixels(int begin, int end, int64_t rowWidth, const std::function<void(int first, int last)>& body,
                          int64_t minPixels = 32768);

// Limits the loop to n threads for the lifetime of the object (n = 1 runs
// every band on the caller's thread). Tests use it to compare a threaded
// result with a single-threaded one.
class TParallelLimit {
 public:
  explicit TParallelLimit(int threads);
  ~TParallelLimit();
  TParallelLimit(const TParallelLimit&) = delete;
  TParallelLimit& operator=(const TParallelLimit&) = delete;

 private:
  void* control_;
};

// The number of threads the loop may use now.
int ParallelThreadCount();
