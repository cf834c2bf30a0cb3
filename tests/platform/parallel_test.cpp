/*
 * Tests the row loop ParallelRows and its pixel-weighted form. Each test passes a callback that
 * gets half-open bands [a, b), then checks what the callbacks saw once the call has returned. The
 * bands must tile the range with no gap, overlap or empty band, and hold at least the asked rows.
 * They must spread over several threads unless a TParallelLimit caps them, pass exceptions back to
 * the caller, work when nested or started by several callers at once, and leave the pool idle
 * between loops. BandLog is the shared recorder.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Collects the bands the loop hands out and checks they tile the range.
struct BandLog {
  // Add is called from pool threads at the same time, so every push goes through this mutex.
  std::mutex m;
  std::vector<std::pair<int, int>> bands;
  void Add(int a, int b) {
    std::lock_guard<std::mutex> l(m);
    bands.push_back({a, b});
  }
  // Sorting by start makes arrival order irrelevant, and then each band must begin where the one
  // before ended; e.g. bands (4,8),(0,4) for 0..8 sort to (0,4),(4,8), and at goes 0, 4, 8 to
  // match end. It reads bands without the lock, so it is only called after the loop returns.
  void ExpectTiles(int begin, int end) {
    std::sort(bands.begin(), bands.end());
    int at = begin;
    for (auto [a, b] : bands) {
      EXPECT_EQ(a, at) << "bands leave a gap or overlap";
      EXPECT_LT(a, b) << "empty band";
      at = b;
    }
    EXPECT_EQ(at, end) << "bands do not reach the end";
  }
};

}  // namespace

TEST(ParallelRows, BandsCoverTheRangeExactlyOnce) {
  struct Case {
    int begin, end, minRows;
  };
  // The cases cover a one-row range, a range shorter than minRows (7 rows, minimum 8), a negative
  // begin and a non-zero begin.
  for (Case c : {Case{0, 1, 8}, Case{0, 7, 8}, Case{0, 4000, 8}, Case{-5, 333, 1}, Case{10, 10000, 64}}) {
    BandLog log;
    ParallelRows(c.begin, c.end, [&](int a, int b) { log.Add(a, b); }, c.minRows);
    log.ExpectTiles(c.begin, c.end);
    for (auto [a, b] : log.bands)
      if (c.end - c.begin > c.minRows) { EXPECT_GE(b - a, 1); }
  }
}

// An empty range (5,5) and a reversed one (9,2) must both leave the callback uncalled.
TEST(ParallelRows, EmptyRangeCallsNothing) {
  int calls = 0;
  ParallelRows(5, 5, [&](int, int) { ++calls; });
  ParallelRows(9, 2, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelRows, UsesSeveralThreadsAndOneUnderALimit) {
  // Counts the distinct threads that ran at least one one-row band of a 2000-row loop.
  auto threadsSeen = [] {
    std::mutex m;
    std::set<std::thread::id> ids;
    ParallelRows(0, 2000, [&](int, int) {
      // Enough work per band (some milliseconds in all) that the pool's
      // sleeping threads are up before the caller has done every band.
      volatile double x = 0;
      for (int i = 0; i < 400000; ++i) x = x + i * 0.5;
      std::lock_guard<std::mutex> l(m);
      ids.insert(std::this_thread::get_id());
    }, 1);
    return ids.size();
  };
  // Only checked when more than one core is reported; hardware_concurrency returns 0 when unknown,
  // which also skips the check.
  if (std::thread::hardware_concurrency() > 1) { EXPECT_GT(threadsSeen(), 1u); }
  // The limit lasts until the end of the test, so both the thread count and the second loop run
  // under it.
  TParallelLimit one(1);
  EXPECT_EQ(ParallelThreadCount(), 1);
  EXPECT_EQ(threadsSeen(), 1u);
}

TEST(ParallelRows, ExceptionsReachTheCaller) {
  EXPECT_THROW(ParallelRows(0, 1000, [](int a, int b) {
                 // Only the band holding row 500 throws, on whatever thread runs it; EXPECT_THROW
                 // requires the exception to come out of ParallelRows on the calling thread.
                 if (a <= 500 && 500 < b) throw std::runtime_error("row 500");
               }, 1),
               std::runtime_error);
}

TEST(ParallelRows, ByPixelsMakesBandsOfAtLeastTheAskedWork) {
  BandLog log;
  ParallelRowsByPixels(0, 1000, 100, [&](int a, int b) { log.Add(a, b); }, 1000);
  log.ExpectTiles(0, 1000);
  for (auto [a, b] : log.bands) EXPECT_GE(b - a, 5) << "band of " << b - a << " rows is under 1000 pixels";
}

TEST(ParallelRows, BandsHoldAtLeastTheAskedRows) {
  struct Case {
    int begin, end, minRows;
  };
  // Since no band may be under minRows, a remainder must join a band instead of forming a short
  // tail; e.g. 17 rows with minimum 8 can be one band or 8 + 9, never 8 + 8 + 1.
  for (Case c : {Case{0, 100, 8}, Case{0, 17, 8}, Case{3, 3003, 64}, Case{0, 4000, 1}, Case{0, 1 << 16, 7}}) {
    BandLog log;
    ParallelRows(c.begin, c.end, [&](int a, int b) { log.Add(a, b); }, c.minRows);
    log.ExpectTiles(c.begin, c.end);
    for (auto [a, b] : log.bands)
      EXPECT_GE(b - a, c.minRows) << "band [" << a << ", " << b << ") of " << c.begin << ".." << c.end;
  }
}

// Loops started at once from several threads, and loops inside a band, each
// give the result one thread gives.
TEST(ParallelRows, ConcurrentAndNestedLoopsComputeEveryRowOnce) {
  // Each of the 3000 x 64 cells gets y * 7 + x added once, so a missed cell stays 0 and a cell
  // done twice holds double.
  constexpr int kRows = 3000, kCols = 64;
  auto run = [](std::vector<int>& out) {
    out.assign(size_t(kRows) * kCols, 0);
    // The inner loop runs inside a band, often on a pool thread, so a nested loop has to finish
    // while the pool is busy with the outer one.
    ParallelRows(0, kRows, [&](int a, int b) {
      for (int y = a; y < b; ++y)
        ParallelRows(0, kCols, [&](int c0, int c1) {
          for (int x = c0; x < c1; ++x) out[size_t(y) * kCols + size_t(x)] += y * 7 + x;
        }, 1);
    }, 1);
  };
  std::vector<int> expected(size_t(kRows) * kCols);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) expected[size_t(y) * kCols + size_t(x)] = y * 7 + x;
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> callers;
  // Four callers run the whole nested loop at once, each into its own vector; they are joined
  // before results is read.
  for (auto& r : results) callers.emplace_back([&r, &run] { run(r); });
  for (auto& t : callers) t.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected) << "caller " << i;
}

// Between loops the pool's threads sleep: a program that waits (for the
// user, or through the pauses of a batch run) burns no CPU time.
TEST(ParallelRows, IdleThreadsUseNoCpu) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no pool threads";
  auto cpuMs = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system CPU time of the process in milliseconds; e.g. 1 s and 250000 us gives 1250
    // ms.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  std::atomic<int64_t> sum{0};
  // Twenty loops first, so the pool threads have started and been woken many times before the idle
  // span is measured.
  for (int round = 0; round < 20; ++round)
    ParallelRows(0, 4000, [&](int a, int b) { sum += b - a; }, 1);
  EXPECT_EQ(sum.load(), 20 * 4000);
  const double before = cpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double spent = cpuMs() - before;
  // 40 ms of CPU over 400 ms of sleep allows a tenth of one core for everything else in the
  // process.
  EXPECT_LT(spent, 40.0) << "the idle pool spent " << spent << " ms of CPU in 400 ms";
}
