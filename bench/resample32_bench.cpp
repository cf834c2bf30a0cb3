// The 32-bit layer resampler: a 6000 x 4000 RGBA picture to half size with
// "Lanczos3", side by side with ImageMagick's Lanczos resize on one thread
// (MAGICK_THREAD_LIMIT=1) of the same picture in its own memory-mapped
// format. Counters: ours_ms, peer_ms, ratio (ours / peer, below 1 faster),
// and peer_op_ms / ratio_op against the peer less a run that only point
// samples to the same size (process start, reading and writing the same
// amount of pixels).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/resample32.h"
#include "platform/parallel.h"
#include "pixel_peers.h"

namespace {

namespace fs = std::filesystem;
using pixelbench::kHeight;
using pixelbench::kWidth;

// The photograph-like picture of the pixel benches with a transparency
// ramp in the 4th byte.
const TBitmap& InputRgba() {
  static std::unique_ptr<TBitmap> bmp = [] {
    auto b = std::make_unique<TBitmap>(kWidth, kHeight, pf32bit);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = b->ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 4) {
        const int n = ((x * 7919) ^ (y * 104729)) & 15;
        p[0] = uint8_t((x * 255 / kWidth + n) & 255);
        p[1] = uint8_t((y * 255 / kHeight + 2 * n) & 255);
        p[2] = uint8_t(((x + y) * 255 / (kWidth + kHeight) + 3 * n) & 255);
        p[3] = uint8_t((x + 2 * y) * 255 / (kWidth + 2 * kHeight));
      }
    }
    return b;
  }();
  return *bmp;
}

// The input as an RGBA PAM, then in ImageMagick's own format, once.
class RgbaPeerFiles {
 public:
  static RgbaPeerFiles& Get() {
    static RgbaPeerFiles files;
    return files;
  }
  ~RgbaPeerFiles() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  bool Ready() const { return ready_; }

 private:
  RgbaPeerFiles() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder_ = base / ("vardo-resample32-bench-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    WritePam(Path("in.pam"));
    ready_ = pixelbench::HaveTool("convert-im6.q16") &&
             std::system(("convert-im6.q16 " + Path("in.pam") + " " + Path("in.mpc") + " >/dev/null 2>&1").c_str()) ==
                 0;
  }

  void WritePam(const std::string& path) const {
    const TBitmap& in = InputRgba();
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<char> row(size_t(kWidth) * 4);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* p = in.ScanLine(y);
      for (int x = 0; x < kWidth; ++x, p += 4) {
        row[size_t(x) * 4] = char(p[2]);
        row[size_t(x) * 4 + 1] = char(p[1]);
        row[size_t(x) * 4 + 2] = char(p[0]);
        row[size_t(x) * 4 + 3] = char(255 - p[3]);  // layer transparency -> alpha
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }

  fs::path folder_;
  bool ready_ = false;
};

void BM_Resample32Lanczos3Half(benchmark::State& state) {
  TBitmap work;
  double total = 0;
  for (auto _ : state) {
    work.Assign(InputRgba());
    const auto start = std::chrono::steady_clock::now();
    Resample32(work, kWidth / 2, kHeight / 2, Resample32Filters[kResample32Lanczos3]);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    state.SetIterationTime(ms / 1000);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
  const double oursMs = total / double(state.iterations());
  state.counters["ours_ms"] = oursMs;
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);

  RgbaPeerFiles& files = RgbaPeerFiles::Get();
  if (!files.Ready()) {
    state.SetLabel("convert-im6.q16 missing");
    return;
  }
  const std::string in = files.Path("in.mpc"), out = files.Path("out.mpc");
  const double peerMs =
      pixelbench::PeerMilliseconds({"MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + in + " -filter Lanczos -resize 50% " + out});
  const double copyMs =
      pixelbench::PeerMilliseconds({"MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + in + " -sample 50% " + out});
  if (peerMs <= 0) {
    state.SetLabel("convert-im6.q16 failed");
    return;
  }
  state.counters["peer_ms"] = peerMs;
  state.counters["ratio"] = oursMs / peerMs;
  if (copyMs > 0 && peerMs > copyMs) {
    state.counters["peer_op_ms"] = peerMs - copyMs;
    state.counters["ratio_op"] = oursMs / (peerMs - copyMs);
  }
  state.SetLabel("vs convert-im6.q16 -filter Lanczos -resize 50%, one thread");
  std::printf("Resample32 Lanczos3 %dx%d RGBA to half: ours %.0f ms, convert-im6.q16 %.0f ms (%.0f ms less a point sample), "
              "ratio %.3f (%.3f)\n",
              kWidth, kHeight, oursMs, peerMs, peerMs - copyMs, oursMs / peerMs,
              peerMs > copyMs ? oursMs / (peerMs - copyMs) : 0.0);
}

// The same on one thread of ours, for an even comparison.
void BM_Resample32Lanczos3HalfOneThread(benchmark::State& state) {
  TParallelLimit limit(1);
  TBitmap work;
  for (auto _ : state) {
    work.Assign(InputRgba());
    const auto start = std::chrono::steady_clock::now();
    Resample32(work, kWidth / 2, kHeight / 2, Resample32Filters[kResample32Lanczos3]);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_Resample32Lanczos3Half)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Resample32Lanczos3HalfOneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
