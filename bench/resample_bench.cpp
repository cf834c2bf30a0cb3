// Resampling, rotation and zoomed rendering of a 6000 x 4000 24-bit picture.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_render.h"
#include "imaging/resample_filters.h"
#include "imaging/rotate_interpolated.h"

namespace {

// Every benchmark here works on this 6000 x 4000 size. The rates below count 24,000,000 source
// pixels per iteration, except the zoomed render, which counts destination pixels.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The file threshold is set to the largest 64-bit value and the location to ieInMemory before
// Allocate, so each bitmap here is allocated w x h as ieRGB24 in memory.
void InMemory(TIEBitmap& b, int w, int h) {
  b.SetFileThreshold(INT64_MAX);
  b.SetLocation(ieInMemory);
  b.Allocate(w, h, ieRGB24);
}

// Each byte of a row, not each pixel (three bytes per pixel), gets (x * 7) XOR (y * 3) cut to 8
// bits. For example, byte 1 of row 1 is 7 ^ 3 = 4.
void Pattern(TIEBitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.GetWidth() * 3; ++x) row[x] = uint8_t((x * 7) ^ (y * 3));
  }
}

// Built and patterned once, on the first call, by the static's initialiser. The heap object is
// never deleted, so every benchmark shares the same picture until exit.
TIEBitmap& Source() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    InMemory(*b, kWidth, kHeight);
    Pattern(*b);
    return b;
  }();
  return *picture;
}

// The target is allocated once, outside the loop, at a quarter of each dimension (6000 / 4 = 1500,
// 4000 / 4 = 1000), and is reused by every iteration.
void Resample(benchmark::State& state, TResampleFilter filter) {
  TIEBitmap& source = Source();
  TIEBitmap target;
  InMemory(target, 1500, 1000);
  for (auto _ : state) {
    ResampleIEBitmap(source, target, filter, TIEProgressRec{});
    benchmark::DoNotOptimize(target.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_ResampleLanczos3(benchmark::State& state) { Resample(state, rfLanczos3); }
void BM_ResampleFastLinear(benchmark::State& state) { Resample(state, rfFastLinear); }

// Because the rotation is handed the picture itself, each iteration rebuilds it from Source() with
// timing paused, so only the rotation is timed.
void BM_RotateTenDegreesBilinear(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap picture;
    InMemory(picture, kWidth, kHeight);
    picture.AssignImage(&Source());
    state.ResumeTiming();
    RotateRGB24Interpolated(picture, clWhite, 1, TIEProgressRec{}, 10);
    benchmark::DoNotOptimize(picture.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_RotateTenDegreesShears(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap picture;
    InMemory(picture, kWidth, kHeight);
    picture.AssignImage(&Source());
    state.ResumeTiming();
    RotateIEBitmap(picture, true, 10, TIERGB{255, 255, 255}, TIEProgressRec{});
    benchmark::DoNotOptimize(picture.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// The view at 25 %: the whole picture drawn into a 1500 x 1000 destination.
void BM_RenderZoomed25(benchmark::State& state, TResampleFilter filter) {
  TIEBitmap& source = Source();
  TIEBitmap view;
  InMemory(view, 1500, 1000);
  for (auto _ : state) {
    // The destination rectangle is the whole 1500 x 1000 view and the source rectangle the whole
    // picture, so the scale is 1500 / 6000 = 25 %.
    RenderToTIEBitmap(source, view, 0, 0, 1500, 1000, 0, 0, kWidth, kHeight, 255, filter);
    benchmark::DoNotOptimize(view.GetScanline(0));
  }
  // The product is 1,500,000 view pixels per iteration, taken in 64 bits because iterations() is
  // 64-bit.
  state.SetItemsProcessed(state.iterations() * 1500 * 1000);
}

}  // namespace

BENCHMARK(BM_ResampleLanczos3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleFastLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateTenDegreesBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateTenDegreesShears)->Unit(benchmark::kMillisecond);
// BENCHMARK_CAPTURE runs the same function once per filter, rfNone named "nearest" and
// rfFastLinear named "fast_linear".
BENCHMARK_CAPTURE(BM_RenderZoomed25, nearest, rfNone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderZoomed25, fast_linear, rfFastLinear)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
