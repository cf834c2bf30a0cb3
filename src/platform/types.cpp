// The random generator service of types.h.
//
// Every thread owns one 32-bit linear congruential generator (multiplier
// 134775813, increment 1, modulus 2^32). A draw Random(n) is the high half of
// seed * n, so it is in [0, n) and uses the good high bits of the state.
// A thread that never seeds starts from 0 and so draws the same sequence on
// every run; Randomize() seeds from the clock and the thread's identity.
#include "platform/types.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

thread_local uint32_t tRandSeed = 0;

uint32_t NextSeed() {
  tRandSeed = tRandSeed * 134775813u + 1u;
  return tRandSeed;
}

}  // namespace

void SetRandSeed(uint32_t seed) { tRandSeed = seed; }

void Randomize() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  const auto self = std::hash<std::thread::id>{}(std::this_thread::get_id());
  uint64_t mix = uint64_t(now) ^ (uint64_t(self) * 0x9E3779B97F4A7C15ull);
  tRandSeed = uint32_t(mix ^ (mix >> 32));
}

int Random(int range) {
  const uint32_t s = NextSeed();
  if (range <= 0) return 0;
  return int((uint64_t(s) * uint64_t(uint32_t(range))) >> 32);
}

void SkipRandom(uint64_t draws) {
  // n steps of s -> a s + c are one step of s -> A s + C; square the step
  // for each bit of n.
  uint32_t a = 134775813u, c = 1u, totalA = 1u, totalC = 0u;
  for (uint64_t n = draws & 0xFFFFFFFFull; n != 0; n >>= 1) {
    if (n & 1) {
      totalA *= a;
      totalC = totalC * a + c;
    }
    c = (a + 1u) * c;
    a *= a;
  }
  tRandSeed = totalA * tRandSeed + totalC;
}

double RandomFloat() { return double(NextSeed()) * (1.0 / 4294967296.0); }
