// Saving a camera-sized picture (6000 x 4000) through the picture classes:
// GIF (octree palette of 256 colours, Floyd-Steinberg, LZW) and 24-bit PNG,
// each against ImageMagick doing the same from the same picture in the same
// run; the counters show ImageMagick's time and our time over it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/picture_load_save.h"
#include "platform/bitmap.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct TBenchPicture {
  fs::path base;
  fs::path bmp;
  TBitmap picture{kWidth, kHeight, pf24bit};
  TBenchPicture() {
    base = fs::temp_directory_path() / ("vardo_picture_class_bench_" + std::to_string(getpid()));
    fs::create_directories(base);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        p[0] = uint8_t(x * 255 / kWidth);
        p[1] = uint8_t(y * 255 / kHeight);
        p[2] = uint8_t(((x / 40) ^ (y / 40)) * 37);
      }
    }
    bmp = base / "camera.bmp";
    picture.SaveToFile(bmp);
  }
  ~TBenchPicture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

TBenchPicture& Picture() {
  static TBenchPicture p;
  return p;
}

// Seconds ImageMagick takes for the command, or a negative value when it failed.
double TimePeer(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunAgainstPeer(benchmark::State& state, const std::string& name, int bits, bool dither,
                    const std::string& peerOptions) {
  TBenchPicture& p = Picture();
  const fs::path ours = p.base / name;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!SaveBitmapByExtension(p.picture, ours.string(), 90, false, dither, false, bits))
      state.SkipWithError("the picture was not written");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double peer = TimePeer("convert-im6.q16 '" + p.bmp.string() + "' " + peerOptions + " '" +
                               (p.base / ("peer_" + name)).string() + "'");
  const double mine = total / double(state.iterations());
  state.counters["peer_s"] = peer;
  state.counters["ratio_to_peer"] = peer > 0 ? mine / peer : 0;
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_SaveGifDithered(benchmark::State& state) {
  RunAgainstPeer(state, "camera.gif", 8, true, "-dither FloydSteinberg -colors 256");
}
void BM_SavePng24(benchmark::State& state) { RunAgainstPeer(state, "camera.png", 24, false, "-quality 35"); }

}  // namespace

BENCHMARK(BM_SaveGifDithered)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SavePng24)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
