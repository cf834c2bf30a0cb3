// PNG decode and encode of a 6000 x 4000 RGB photograph-like picture at the
// default compression, beside `vips copy x.png y.png` on the same file. Each
// entry runs the peer in the same run and prints the ratio (ours / peer) as
// the counter "ratio"; the peer's time is "peer_ms".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth shapes with fine grain, as in a photograph: compresses like one.
TIEBitmap& Picture() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    b->SetFileThreshold(INT64_MAX);
    b->SetLocation(ieInMemory);
    b->Allocate(kWidth, kHeight, ieRGB24);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        const double u = x / 700.0, v = y / 500.0;
        const double base = 128 + 60 * std::sin(u + 0.7 * v) + 40 * std::cos(1.3 * v - 0.4 * u);
        for (int c = 0; c < 3; ++c) {
          const int value = int(base + 25 * std::sin(u * (c + 1) * 0.9 + v * 0.3 * c)) + grain;
          row[3 * x + c] = uint8_t(std::clamp(value, 0, 255));
        }
      }
    }
    return b;
  }();
  return *picture;
}

fs::path Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("vardo-png-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// The picture written once by our encoder; the file both sides read.
const fs::path& SourceFile() {
  static const fs::path file = [] {
    IEInitialize();
    const fs::path f = Folder() / "source.png";
    TImagingIO io;
    io.SetAttachedIEBitmap(&Picture());
    io.SaveToFile(f);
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

double VipsCopyMs() {
  static const double ms = PeerMs("vips copy '" + SourceFile().string() + "' '" + (Folder() / "vips.png").string() +
                                  "' 2>/dev/null");
  return ms;
}

void Report(benchmark::State& state, double oursMs) {
  const double peer = VipsCopyMs();
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? oursMs / peer : 0;
}

double MeanMs(const std::vector<double>& runs) {
  double sum = 0;
  for (double r : runs) sum += r;
  return runs.empty() ? 0 : sum / double(runs.size());
}

// Decode of the file as the editor opens it, then encode of the result as it
// saves it: what `vips copy` does.
void BM_PngDecodeAndEncode(benchmark::State& state) {
  const fs::path source = SourceFile(), target = Folder() / "ours.png";
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TIEBitmap picture;
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    io.LoadFromFile(source);
    io.SaveToFile(target);
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (io.Aborting) state.SkipWithError("the round trip failed");
  }
  Report(state, MeanMs(runs));
}

void BM_PngDecode(benchmark::State& state) {
  TMemoryStream file;
  file.LoadFromFile(SourceFile());
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    file.SetPosition(0);
    TIEBitmap picture;
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    DecodePNG(file, picture, params, false, progress);
    benchmark::DoNotOptimize(picture.GetScanline(0));
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, MeanMs(runs));
}

void BM_PngEncode(benchmark::State& state) {
  SourceFile();
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TMemoryStream out;
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodePNG(out, Picture(), params, progress);
    benchmark::DoNotOptimize(out.Size());
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, MeanMs(runs));
}

}  // namespace

BENCHMARK(BM_PngDecodeAndEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
