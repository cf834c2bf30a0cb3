// 24-bit picture container <-> platform bitmap, 6000 x 4000 pixels.
#include <benchmark/benchmark.h>

#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"

namespace {

// Times copying a 6000 x 4000 24-bit picture between the picture container and the platform
// bitmap, in both directions, and moving the container's pixels to the platform bitmap and back.
// Each benchmark raises the file threshold to INT64_MAX before setting the location to memory.
// Bytes processed are reported as width times height times three per copy.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void Pattern(TIEBitmap& b) {
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b.GetScanline(y);
    // Each byte is x + y wrapped to 8 bits, so row 0 runs 0, 1, 2, …, 255, 0 and each row is
    // shifted one step from the row above.
    for (int x = 0; x < kWidth * 3; ++x) row[x] = uint8_t(x + y);
  }
}

void BM_CopyToTBitmap(benchmark::State& state) {
  TIEBitmap picture;
  picture.SetFileThreshold(INT64_MAX);
  picture.SetLocation(ieInMemory);
  picture.Allocate(kWidth, kHeight, ieRGB24);
  Pattern(picture);
  TBitmap target;
  for (auto _ : state) {
    // The same target is reused each iteration, so only the first copy sees it empty.
    picture.CopyToTBitmap(&target);
    benchmark::DoNotOptimize(target.Bits());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}
BENCHMARK(BM_CopyToTBitmap)->Unit(benchmark::kMillisecond);

void BM_CopyFromTBitmap(benchmark::State& state) {
  TBitmap source(kWidth, kHeight, pf24bit);
  TIEBitmap picture;
  picture.SetFileThreshold(INT64_MAX);
  picture.SetLocation(ieInMemory);
  for (auto _ : state) {
    // The source is never filled, so only the copy is timed, not the pattern.
    picture.CopyFromTBitmap(&source);
    benchmark::DoNotOptimize(picture.GetScanline(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3);
}
BENCHMARK(BM_CopyFromTBitmap)->Unit(benchmark::kMillisecond);

// Moving the pixels into a platform bitmap and back (what GetTBitmap does).
void BM_LocationRoundTrip(benchmark::State& state) {
  TIEBitmap picture;
  picture.SetFileThreshold(INT64_MAX);
  picture.SetLocation(ieInMemory);
  picture.Allocate(kWidth, kHeight, ieRGB24);
  Pattern(picture);
  for (auto _ : state) {
    picture.SetLocation(ieTBitmap);
    picture.SetLocation(ieInMemory);
    benchmark::DoNotOptimize(picture.GetScanline(0));
  }
  // Two moves per iteration, into the platform bitmap and back, so the bytes are counted twice.
  state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 3 * 2);
}
BENCHMARK(BM_LocationRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
