#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Collects the bands the loop hands out and checks they tile the range.
struct BandLog {
  std::mutex m;
  std::vector<std::pair<int, int>> bands;
  void Add(int a, int b) {
    std::lock_guard<std::mutex> l(m);
    bands.push_back({a, b});
  }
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
  for (Case c : {Case{0, 1, 8}, Case{0, 7, 8}, Case{0, 4000, 8}, Case{-5, 333, 1}, Case{10, 10000, 64}}) {
    BandLog log;
    ParallelRows(c.begin, c.end, [&](int a, int b) { log.Add(a, b); }, c.minRows);
    log.ExpectTiles(c.begin, c.end);
    for (auto [a, b] : log.bands)
      if (c.end - c.begin > c.minRows) EXPECT_GE(b - a, 1);
  }
}

TEST(ParallelRows, EmptyRangeCallsNothing) {
  int calls = 0;
  ParallelRows(5, 5, [&](int, int) { ++calls; });
  ParallelRows(9, 2, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelRows, UsesSeveralThreadsAndOneUnderALimit) {
  auto threadsSeen = [] {
    std::mutex m;
    std::set<std::thread::id> ids;
    ParallelRows(0, 2000, [&](int, int) {
      // Enough work per band that the scheduler spreads it out.
      volatile double x = 0;
      for (int i = 0; i < 20000; ++i) x = x + i * 0.5;
      std::lock_guard<std::mutex> l(m);
      ids.insert(std::this_thread::get_id());
    }, 1);
    return ids.size();
  };
  if (std::thread::hardware_concurrency() > 1) EXPECT_GT(threadsSeen(), 1u);
  TParallelLimit one(1);
  EXPECT_EQ(ParallelThreadCount(), 1);
  EXPECT_EQ(threadsSeen(), 1u);
}

TEST(ParallelRows, ExceptionsReachTheCaller) {
  EXPECT_THROW(ParallelRows(0, 1000, [](int a, int b) {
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
