// Reading a camera-sized (6000 x 4000) run-length Photoshop file made by
// ImageMagick, against ImageMagick reading the same file in the same run; the
// counters show ImageMagick's time and our time over it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/photoshop_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A picture with flat areas (runs), gradients and texture (literals), as a
// PPM that ImageMagick turns into the Photoshop file.
struct TBenchFile {
  fs::path base, psd;
  bool made = false;
  TBenchFile() {
    base = fs::temp_directory_path() / ("vardo_psd_bench_" + std::to_string(getpid()));
    fs::create_directories(base);
    const fs::path ppm = base / "camera.ppm";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
      std::string row(size_t(kWidth) * 3, '\0');
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const bool flat = ((x / 500) + (y / 500)) % 3 == 0;
          const uint8_t noise = uint8_t((x * 7919 + y * 104729) >> 3);
          row[size_t(3 * x)] = char(flat ? 200 : x * 255 / kWidth);
          row[size_t(3 * x + 1)] = char(flat ? 120 : y * 255 / kHeight);
          row[size_t(3 * x + 2)] = char(flat ? 40 : uint8_t((x ^ y) + (noise & 15)));
        }
        out.write(row.data(), long(row.size()));
      }
    }
    psd = base / "camera.psd";
    made = std::system(("convert-im6.q16 '" + ppm.string() + "' -depth 8 -type TrueColor -compress RLE '" +
                        psd.string() + "'")
                           .c_str()) == 0;
    fs::remove(ppm);
  }
  ~TBenchFile() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

TBenchFile& File() {
  static TBenchFile f;
  return f;
}

// Seconds ImageMagick takes to read the file (the best of two runs), or a
// negative value when it failed.
double PeerSeconds(const fs::path& file) {
  double best = -1;
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(("convert-im6.q16 '" + file.string() + "[0]' null:").c_str()) != 0) return -1;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

void BM_ReadRunLengthPsd(benchmark::State& state) {
  TBenchFile& f = File();
  if (!f.made) {
    state.SkipWithError("convert-im6.q16 could not make the Photoshop file");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TPSDGraphic psd;
    psd.LoadFromFile(f.psd);
    benchmark::DoNotOptimize(psd.ScanLine(kHeight - 1));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double peer = PeerSeconds(f.psd);
  const double mine = total / double(state.iterations());
  state.counters["peer_s"] = peer;
  state.counters["ratio_to_peer"] = peer > 0 ? mine / peer : 0;
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_ReadRunLengthPsd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
