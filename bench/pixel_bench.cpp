// Pixel library speed on a 6000 x 4000 picture: drawing a 32-bit layer in
// every blend mode, the Gaussian blur at three radii, and a bilinear resize
// to a quarter of the area.
#include <benchmark/benchmark.h>

#include <memory>

#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Deterministic content with every channel value and transparency in use.
void FillPattern(TBitmap& bmp, int seed) {
  // Pixels are 4 bytes when the format is pf32bit and 3 otherwise; each channel wraps through
  // uint8_t, so at x = 100, y = 0, seed 1 the first byte is 701 mod 256 = 189.
  const int bpp = bmp.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += bpp) {
      p[0] = uint8_t(x * 7 + y * 3 + seed);
      p[1] = uint8_t(x * 3 + y * 5 + seed * 2);
      p[2] = uint8_t(x + y * 11 + seed * 3);
      // Alpha changes in 16-pixel steps, for example x = 32, y = 16 gives (2 + 1) * 37 = 111.
      if (bpp == 4) p[3] = uint8_t((x / 16 + y / 16) * 37);
    }
  }
}

TBitmap& Picture24() {
  // Built once on first call; the draw and blur benches write into this same picture, so each one
  // starts from what earlier runs left.
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    FillPattern(*b, 1);
    return b;
  }();
  return *bmp;
}

const TBitmap& Layer32() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf32bit);
    FillPattern(*b, 2);
    return b;
  }();
  return *bmp;
}

void BM_DrawLayer(benchmark::State& state) {
  // Called before the timed loop, so building the tables is not counted.
  BuildBlendTables();
  Tmypix pix;
  TBitmap& picture = Picture24();
  const TBitmap& layer = Layer32();
  const int mode = int(state.range(0));
  for (auto _ : state) {
    pix.DrawLayer(picture, layer, 20, 0, 0, mode, true);
    benchmark::ClobberMemory();
  }
  // Only modes below 25 are looked up in PixelBlendModeNames; the last of the 26 arguments gets a
  // fixed label.
  state.SetLabel(mode < 25 ? PixelBlendModeNames[mode] : "mode 25");
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DrawLayer)->DenseRange(0, 25)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& state) {
  TBitmap& picture = Picture24();
  const double radius = double(state.range(0));
  for (auto _ : state) {
    GaussianBlurBitmap(picture, radius);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_GaussianBlur)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ResizeBilinearToAQuarter(benchmark::State& state) {
  Tmypix pix;
  TBitmap work;
  for (auto _ : state) {
    // The copy is untimed; every iteration must resize a full-size picture, because the previous
    // resize shrank work.
    state.PauseTiming();
    work.Assign(Picture24());
    state.ResumeTiming();
    pix.ResizeBilinear(work, kWidth / 2, kHeight / 2);
    benchmark::ClobberMemory();
  }
  // Items count output pixels: 3000 * 2000 = 6,000,000 per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth / 2) * (kHeight / 2));
}
BENCHMARK(BM_ResizeBilinearToAQuarter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
