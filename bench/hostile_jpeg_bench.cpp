// Refusing a 16 MB JPEG that has no scan: the editor's load road against
// djpeg on the same file, in the same run; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"

namespace {

namespace fs = std::filesystem;

// SOI, a quantisation table, a frame header, 16 MB of nothing, EOI.
const fs::path& NoScanFile() {
  static const fs::path file = [] {
    const fs::path p = fs::temp_directory_path() / ("noscan_" + std::to_string(getpid()) + ".jpg");
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    f.resize(f.size() + 64, 1);
    const uint8_t sof[] = {0xFF, 0xC0, 0, 11, 8, 0x03, 0xE8, 0x03, 0xE8, 1, 1, 0x11, 0};
    f.insert(f.end(), sof, sof + sizeof sof);
    f.resize(f.size() + (16 << 20), 0);
    f.insert(f.end(), {0xFF, 0xD9});
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return p;
  }();
  return file;
}

double oursSeconds = 0, djpegSeconds = 0;

template <class F>
void Timed(benchmark::State& state, double& perIteration, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    f();
    ++n;
  }
  perIteration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(n);
}

void BM_RefuseNoScanJpeg(benchmark::State& state) {
  if (!IEInitialized()) IEInitialize();
  Timed(state, oursSeconds, [] {
    TImagingIO io;
    io.LoadFromFileDetected(NoScanFile());
    if (!io.Aborting) std::fprintf(stderr, "the file was not refused\n");
  });
}

void BM_DjpegRefusesNoScanJpeg(benchmark::State& state) {
  const std::string command = "djpeg -outfile /dev/null '" + NoScanFile().string() + "' 2>/dev/null";
  Timed(state, djpegSeconds, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
}

}  // namespace

BENCHMARK(BM_RefuseNoScanJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DjpegRefusesNoScanJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  NoScanFile();  // made before anything is timed
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (oursSeconds > 0 && djpegSeconds > 0)
    std::printf("16 MB JPEG without a scan: ours %.1f ms, djpeg %.1f ms, ratio %.2f\n", oursSeconds * 1000,
                djpegSeconds * 1000, oursSeconds / djpegSeconds);
  std::error_code ec;
  fs::remove(NoScanFile(), ec);
  return 0;
}
