// The Quick Fix panel on a 12-megapixel photo (4000 x 3000): what one slider
// move costs (the preview base restored and the correction chain run on the
// panel's preview, 236 x 177), and what a picture change costs (the photo
// fitted into the preview again). The peer, ImageMagick on one thread,
// corrects the same preview-size picture with -auto-level -auto-gamma; its
// process start and file reading are part of its time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "pixel_peers.h"

namespace {

constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;
constexpr int kPreviewWidth = 236;
constexpr int kPreviewHeight = 177;

const TBitmap& Photo() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kPhotoWidth, kPhotoHeight, pf24bit);
    for (int y = 0; y < kPhotoHeight; ++y) {
      uint8_t* p = b->ScanLine(y);
      for (int x = 0; x < kPhotoWidth; ++x, p += 3) {
        // A dull, dark photo: the chain has everything to do.
        const int n = ((x * 7919) ^ (y * 104729)) & 15;
        p[0] = uint8_t(20 + x * 60 / kPhotoWidth + n);
        p[1] = uint8_t(30 + y * 70 / kPhotoHeight + n);
        p[2] = uint8_t(25 + (x + y) * 50 / (kPhotoWidth + kPhotoHeight) + n);
      }
    }
    return b;
  }();
  return *bmp;
}

const TBitmap& PreviewBase() {
  static std::unique_ptr<TBitmap> base = [] {
    auto b = std::make_unique<TBitmap>();
    b->Assign(Photo());
    Tmypix().FitIntoBox(*b, kPreviewWidth, kPreviewHeight, false, clWhite);
    return b;
  }();
  return *base;
}

double g_sliderMs = 0;

void BM_QuickFixSliderMove(benchmark::State& state) {
  Tbitmapeditor editor;
  TBitmap preview;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    preview.Assign(PreviewBase());
    int stretch = 128, gamma = 90, contrast = 40, saturation = 30, cast = 100, flash = 60, hilights = 20;
    editor.QuickFixWithSettings(preview, WholeArea(preview), false, false, stretch, gamma, contrast, saturation, cast,
                                flash, hilights);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    state.SetIterationTime(ms / 1000);
    benchmark::DoNotOptimize(preview.ScanLine(0));
  }
  g_sliderMs = total / double(state.iterations());
  state.counters["ours_ms"] = g_sliderMs;
  state.counters["budget_ms"] = 100;
}

void BM_QuickFixPeerOnPreview(benchmark::State& state) {
  if (!pixelbench::HaveTool("convert-im6.q16")) {
    state.SkipWithError("convert-im6.q16 is not installed");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vardo-quickfix-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    const TBitmap& b = PreviewBase();
    std::ofstream out(dir / "in.ppm", std::ios::binary);
    out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const uint8_t* p = b.ScanLine(y) + 3 * x;
        out.put(char(p[2])).put(char(p[1])).put(char(p[0]));
      }
  }
  const std::string command = "MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + (dir / "in.ppm").string() +
                              " -auto-level -auto-gamma " + (dir / "out.ppm").string();
  double peer = 0;
  for (auto _ : state) {
    peer = pixelbench::PeerMilliseconds({command});
    state.SetIterationTime(peer / 1000);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.counters["peer_ms"] = peer;
  if (peer > 0 && g_sliderMs > 0) {
    state.counters["ratio"] = g_sliderMs / peer;
    std::printf("Quick Fix slider move on the preview of a %dx%d photo: ours %.2f ms (budget 100 ms), "
                "convert-im6.q16 -auto-level -auto-gamma on the same preview %.1f ms, ratio %.3f\n",
                kPhotoWidth, kPhotoHeight, g_sliderMs, peer, g_sliderMs / peer);
  }
}

// What a picture change costs the open panel: the photo fitted into the
// preview again.
void BM_QuickFixPreviewBaseFromPhoto(benchmark::State& state) {
  TBitmap work;
  for (auto _ : state) {
    work.Assign(Photo());
    const auto start = std::chrono::steady_clock::now();
    Tmypix().FitIntoBox(work, kPreviewWidth, kPreviewHeight, false, clWhite);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_QuickFixSliderMove)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_QuickFixPeerOnPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QuickFixPreviewBaseFromPhoto)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
