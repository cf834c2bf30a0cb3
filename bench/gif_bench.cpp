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
#include "peer_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 2000;

TIEBitmap& Picture() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    FillPhotoLike(*b, kSize, kSize, 777);
    return b;
  }();
  return *picture;
}

fs::path Folder() {
  static const TBenchScratch scratch("gif");
  return scratch.folder;
}

// The same picture as a PPM file for the peer.
fs::path PeerSource() {
  static const fs::path file = [] {
    const fs::path f = Folder() / "source.ppm";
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
    runs.push_back(MsSince(start));
    if (aborted) state.SkipWithError("the encoder gave up");
  }
  double mean = 0;
  for (double r : runs) mean += r / double(runs.size());
  const fs::path target = Folder() / "peer.gif";
  const double peer = PeerMs("convert-im6.q16 '" + PeerSource().string() + "' '" + target.string() + "' 2>/dev/null");
  state.counters["bytes"] = double(bytes);
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? mean / peer : 0;
}

}  // namespace

BENCHMARK(BM_GifEncode256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
