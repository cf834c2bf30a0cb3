#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "platform/types.h"

namespace {

std::vector<int> Draw(uint32_t seed, int n, int range) {
  SetRandSeed(seed);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(Random(range));
  return out;
}

// The next n draws from the current state.
std::vector<int> Draw2(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(Random(1 << 30));
  return out;
}

TEST(Random, ASeedFixesTheSequence) {
  std::vector<int> a = Draw(1234, 50, 1000);
  std::vector<int> b = Draw(1234, 50, 1000);
  std::vector<int> c = Draw(1235, 50, 1000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Random, SkipMovesOnAsTheDrawsWould) {
  for (uint64_t n : {0ull, 1ull, 2ull, 7ull, 1000ull, 65537ull}) {
    SetRandSeed(42);
    for (uint64_t i = 0; i < n; ++i) (void)Random(10);
    const std::vector<int> drawn = Draw2(20);
    SetRandSeed(42);
    SkipRandom(n);
    EXPECT_EQ(Draw2(20), drawn) << n;
  }
  // A whole period (2^32 draws) comes back to the same place.
  SetRandSeed(5);
  const std::vector<int> start = Draw2(5);
  SetRandSeed(5);
  SkipRandom(uint64_t(1) << 32);
  EXPECT_EQ(Draw2(5), start);
}

TEST(Random, EachThreadHasItsOwnSequence) {
  std::vector<int> here = Draw(99, 100, 1 << 20);
  std::vector<int> there;
  std::thread t([&] { there = Draw(99, 100, 1 << 20); });
  // The main thread draws while the other one does: neither disturbs the other.
  std::vector<int> again = Draw(99, 100, 1 << 20);
  t.join();
  EXPECT_EQ(there, here);
  EXPECT_EQ(again, here);
}

TEST(Random, ResultsStayInRange) {
  SetRandSeed(7);
  for (int range : {1, 2, 3, 7, 255, 256, 1000, INT_MAX}) {
    int lo = INT_MAX, hi = -1;
    for (int i = 0; i < 20000; ++i) {
      int r = Random(range);
      ASSERT_GE(r, 0) << "range " << range;
      ASSERT_LT(r, range) << "range " << range;
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    if (range <= 1000) {
      EXPECT_EQ(lo, 0) << "range " << range;
      EXPECT_EQ(hi, range - 1) << "range " << range;
    }
  }
  for (int range : {0, -1, INT_MIN}) EXPECT_EQ(Random(range), 0) << "range " << range;
  for (int i = 0; i < 20000; ++i) {
    double f = RandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
}

TEST(Random, DrawsSpreadEvenly) {
  // Fixed seed, so this is exact and repeatable; a biased generator (say one
  // using only the low bits) fails it.
  SetRandSeed(2024);
  constexpr int kBuckets = 16, kDraws = 160000;
  std::vector<int> count(kBuckets);
  for (int i = 0; i < kDraws; ++i) ++count[size_t(Random(kBuckets))];
  double chi2 = 0;
  const double expected = double(kDraws) / kBuckets;
  for (int c : count) chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi2, 37.7) << "chi-square with 15 degrees of freedom, p = 0.001";
  // Consecutive pairs: the low bit must not simply alternate.
  SetRandSeed(2024);
  int same = 0;
  int prev = Random(2);
  for (int i = 0; i < 10000; ++i) {
    int r = Random(2);
    same += r == prev;
    prev = r;
  }
  EXPECT_GT(same, 4700);
  EXPECT_LT(same, 5300);
}

TEST(Random, RandomizeChangesTheSequence) {
  std::vector<int> fixed = Draw(0, 20, 1 << 30);
  Randomize();
  std::vector<int> after;
  for (int i = 0; i < 20; ++i) after.push_back(Random(1 << 30));
  EXPECT_NE(after, fixed);
}

}  // namespace
