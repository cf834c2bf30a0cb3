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
#include "peer_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

TIEBitmap& Picture() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    FillPhotoLike(*b, kWidth, kHeight, 12345);
    return b;
  }();
  return *picture;
}

fs::path Folder() {
  static const TBenchScratch scratch("png");
  return scratch.folder;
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
    runs.push_back(MsSince(start));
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
    runs.push_back(MsSince(start));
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
    runs.push_back(MsSince(start));
  }
  Report(state, MeanMs(runs));
}

}  // namespace

BENCHMARK(BM_PngDecodeAndEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
