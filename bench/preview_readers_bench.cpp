// Previews of the open dialogs: a 6000 x 4000 photograph-like PNG and the
// same picture as a deflate TIFF with the horizontal predictor, both made by
// vips, read by the preview readers into their bitmaps. The peer is
// `vips copy file x.v` on the same file (decode and a raw write); each entry
// prints the peer's time as "peer_ms" and ours / peer as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/png_reader.h"
#include "formats/tiff_graphic.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

fs::path Folder() {
  static const TBenchScratch scratch("preview-readers");
  return scratch.folder;
}

// The picture as a binary PPM, the source vips makes both files from.
const fs::path& SourcePPM() {
  static const fs::path file = [] {
    TIEBitmap b;
    FillPhotoLike(b, kWidth, kHeight, 4711);
    const fs::path f = Folder() / "source.ppm";
    std::ofstream out(f, std::ios::binary);
    out << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
    for (int y = 0; y < kHeight; ++y) out.write(reinterpret_cast<const char*>(b.GetScanline(y)), kWidth * 3);
    return f;
  }();
  return file;
}

fs::path VipsMade(const std::string& name, const std::string& options) {
  const fs::path f = Folder() / name;
  if (!fs::exists(f))
    std::system(("vips copy '" + SourcePPM().string() + "' '" + f.string() + options + "' 2>/dev/null").c_str());
  return f;
}

const fs::path& PNGFile() {
  static const fs::path f = VipsMade("photo.png", "");
  return f;
}
const fs::path& TIFFFile() {
  static const fs::path f = VipsMade("photo.tif", "[compression=deflate,predictor=horizontal]");
  return f;
}

double VipsCopyMs(const fs::path& file) {
  return PeerMs("vips copy '" + file.string() + "' '" + (Folder() / "peer.v").string() + "' 2>/dev/null");
}

template <class Reader>
void Preview(benchmark::State& state, const fs::path& file) {
  if (!fs::exists(file)) {
    state.SkipWithError("vips could not make the file (libvips-tools missing?)");
    return;
  }
  const double peer = VipsCopyMs(file);
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Reader reader;
    reader.LoadFromFile(file);
    benchmark::DoNotOptimize(reader.ScanLine(reader.Height() - 1));
    runs.push_back(MsSince(start));
    if (reader.Width() != kWidth || reader.Height() != kHeight) state.SkipWithError("the preview has the wrong size");
  }
  double sum = 0;
  for (double r : runs) sum += r;
  const double ours = runs.empty() ? 0 : sum / double(runs.size());
  state.counters["peer_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_PreviewPNG(benchmark::State& state) { Preview<TPNGGraphic>(state, PNGFile()); }
void BM_PreviewDeflateTIFF(benchmark::State& state) { Preview<TTIFFGraphic>(state, TIFFFile()); }

}  // namespace

BENCHMARK(BM_PreviewPNG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewDeflateTIFF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
