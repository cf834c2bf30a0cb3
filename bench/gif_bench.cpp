// GIF encode of a 2000 x 2000 photograph-like picture, quantised to 256
// colours on the way, beside `convert-im6.q16 x.ppm y.gif` on the same
// picture (which quantises as well). The entry runs the peer in the same run
// and prints the ratio (ours / peer) as the counter "ratio"; the peer's time
// is "peer_ms".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imageio/gif_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 2000;

// Smooth shapes with fine grain, as in a photograph.
TIEBitmap& Picture() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    b->SetFileThreshold(INT64_MAX);
    b->SetLocation(ieInMemory);
    b->Allocate(kSize, kSize, ieRGB24);
    uint32_t seed = 777;
    for (int y = 0; y < kSize; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int x = 0; x < kSize; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        const double u = x / 300.0, v = y / 220.0;
        for (int c = 0; c < 3; ++c) {
          const double value = 128 + 70 * std::sin(u * (0.6 + 0.3 * c) + v) + 45 * std::cos(v * (1.1 - 0.2 * c) - u);
          row[3 * x + c] = uint8_t(std::clamp(int(value) + grain, 0, 255));
        }
      }
    }
    return b;
  }();
  return *picture;
}

// The same picture as a PPM file for the peer.
fs::path PeerSource() {
  static const fs::path file = [] {
    const fs::path f = fs::temp_directory_path() / ("vardo-gif-bench-" + std::to_string(::getpid()) + ".ppm");
    std::ofstream out(f, std::ios::binary);
    out << "P6\n" << kSize << " " << kSize << "\n255\n";
    std::vector<char> row(size_t(kSize) * 3);
    for (int y = 0; y < kSize; ++y) {
      const uint8_t* p = Picture().GetScanline(y);
      for (int x = 0; x < kSize; ++x) {
        row[size_t(3 * x)] = char(p[3 * x + 2]);
        row[size_t(3 * x + 1)] = char(p[3 * x + 1]);
        row[size_t(3 * x + 2)] = char(p[3 * x]);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
    return f;
  }();
  return file;
}

// Fastest of `runs` runs of a shell command, in milliseconds; 0 when it fails.
double PeerMs(const std::string& command, int runs = 3) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best == 0 || ms < best) best = ms;
  }
  return best;
}

void BM_GifEncode256(benchmark::State& state) {
  IEInitialize();
  Picture();
  std::vector<double> runs;
  int64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TMemoryStream out;
    TIOParamsVals params;
    params.BITSPERSAMPLE = 8;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodeGIF(out, Picture(), params, progress);
    bytes = out.Size();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (aborted) state.SkipWithError("the encoder gave up");
  }
  double mean = 0;
  for (double r : runs) mean += r / double(runs.size());
  const fs::path target = fs::temp_directory_path() / ("vardo-gif-bench-" + std::to_string(::getpid()) + ".gif");
  const double peer = PeerMs("convert-im6.q16 '" + PeerSource().string() + "' '" + target.string() + "' 2>/dev/null");
  state.counters["bytes"] = double(bytes);
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? mean / peer : 0;
}

}  // namespace

BENCHMARK(BM_GifEncode256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
