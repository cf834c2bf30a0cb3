// Hostile and large JPEGs on the editor's load road against djpeg on the
// same files, in the same run; times, ratios and peak memory are printed at
// the end:
// - a 16 MB JPEG that has no scan (refused);
// - a progressive JPEG of a few KB whose frame claims 13000 x 13000 pixels
//   (refused where its data ends; djpeg decodes the whole claimed picture);
// - a whole 6000 x 4000 progressive photograph (read whole by both).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imaging/ie_bitmap.h"
#include "peer_timing.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

const TBenchScratch& Scratch() {
  static const TBenchScratch scratch("hostile-jpeg");
  return scratch;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& f) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// SOI, a quantisation table, a frame header, 16 MB of nothing, EOI.
const fs::path& NoScanFile() {
  static const fs::path file = [] {
    const fs::path p = Scratch().folder / "noscan.jpg";
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    f.resize(f.size() + 64, 1);
    const uint8_t sof[] = {0xFF, 0xC0, 0, 11, 8, 0x03, 0xE8, 0x03, 0xE8, 1, 1, 0x11, 0};
    f.insert(f.end(), sof, sof + sizeof sof);
    f.resize(f.size() + (16 << 20), 0);
    f.insert(f.end(), {0xFF, 0xD9});
    WriteFile(p, f);
    return p;
  }();
  return file;
}

// A photograph-like picture written as a progressive JPEG at quality 90.
std::vector<uint8_t> ProgressivePhoto(int width, int height) {
  TIEBitmap picture;
  FillPhotoLike(picture, width, height, 7);
  TIOParamsVals p;
  p.JPEG_QUALITY = 90;
  p.JPEG_PROGRESSIVE = true;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  TMemoryStream s;
  EncodeJpeg(s, picture, p, rec);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// A small progressive photograph whose frame header claims 13000 x 13000.
const fs::path& ClaimingFile() {
  static const fs::path file = [] {
    const fs::path p = Scratch().folder / "claims13000-progressive.jpg";
    std::vector<uint8_t> f = ProgressivePhoto(160, 120);
    for (size_t i = 2; i + 9 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == 0xC2) {
        f[i + 5] = 0x32, f[i + 6] = 0xC8, f[i + 7] = 0x32, f[i + 8] = 0xC8;  // 13000 x 13000
        break;
      }
    WriteFile(p, f);
    return p;
  }();
  return file;
}

const fs::path& LargeProgressiveFile() {
  static const fs::path file = [] {
    const fs::path p = Scratch().folder / "photo6000x4000-progressive.jpg";
    WriteFile(p, ProgressivePhoto(6000, 4000));
    return p;
  }();
  return file;
}

struct Figures {
  double oursMs = 0, djpegMs = 0;
};
Figures noScan, claiming, large;

template <class F>
void Timed(benchmark::State& state, double& perIterationMs, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    f();
    ++n;
  }
  perIterationMs = MsSince(start) / double(n);
}

// Loads the file as the editor does; `refused` says what is expected.
void OursLoads(benchmark::State& state, const fs::path& file, bool refused, double& ms) {
  if (!IEInitialized()) IEInitialize();
  Timed(state, ms, [&] {
    TImagingIO io;
    io.LoadFromFileDetected(file);
    if (io.Aborting != refused)
      state.SkipWithError(refused ? "the file was not refused" : ("the file was refused: " + io.AbortReason).c_str());
  });
}

void DjpegDecodes(benchmark::State& state, const fs::path& file, double& ms) {
  const std::string command = "djpeg -outfile /dev/null '" + file.string() + "' 2>/dev/null";
  Timed(state, ms, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
}

void BM_RefuseNoScanJpeg(benchmark::State& state) { OursLoads(state, NoScanFile(), true, noScan.oursMs); }
void BM_DjpegRefusesNoScanJpeg(benchmark::State& state) { DjpegDecodes(state, NoScanFile(), noScan.djpegMs); }
void BM_RefuseClaimingProgressiveJpeg(benchmark::State& state) {
  OursLoads(state, ClaimingFile(), true, claiming.oursMs);
}
void BM_DjpegDecodesClaimingProgressiveJpeg(benchmark::State& state) {
  DjpegDecodes(state, ClaimingFile(), claiming.djpegMs);
}
void BM_OpenLargeProgressiveJpeg(benchmark::State& state) {
  OursLoads(state, LargeProgressiveFile(), false, large.oursMs);
}
void BM_DjpegDecodesLargeProgressiveJpeg(benchmark::State& state) {
  DjpegDecodes(state, LargeProgressiveFile(), large.djpegMs);
}

// The peak resident memory of a child process running `work` (which may
// replace the process by exec), in MB.
double ChildPeakMB(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return 0;
  return double(u.ru_maxrss) / 1024.0;
}

double OursPeakMB(const fs::path& file) {
  return ChildPeakMB([&] {
    TImagingIO io;
    io.LoadFromFileDetected(file);
  });
}

double DjpegPeakMB(const fs::path& file) {
  return ChildPeakMB([&] {
    if (!freopen("/dev/null", "w", stderr)) _exit(1);
    execlp("djpeg", "djpeg", "-outfile", "/dev/null", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

void Report(const char* what, const fs::path& file, const Figures& f) {
  if (f.oursMs <= 0 || f.djpegMs <= 0) return;
  const double idle = ChildPeakMB([] {});
  std::printf("%s (%.1f KB): ours %.1f ms, %.0f MB beyond an idle child; djpeg %.1f ms, %.0f MB; time ratio %.2f\n",
              what, double(fs::file_size(file)) / 1024.0, f.oursMs, OursPeakMB(file) - idle, f.djpegMs,
              DjpegPeakMB(file), f.oursMs / f.djpegMs);
}

}  // namespace

BENCHMARK(BM_RefuseNoScanJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DjpegRefusesNoScanJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefuseClaimingProgressiveJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DjpegDecodesClaimingProgressiveJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenLargeProgressiveJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DjpegDecodesLargeProgressiveJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // Made before anything is timed.
  NoScanFile();
  ClaimingFile();
  LargeProgressiveFile();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Report("16 MB JPEG without a scan", NoScanFile(), noScan);
  Report("progressive JPEG claiming 13000 x 13000", ClaimingFile(), claiming);
  Report("whole 6000 x 4000 progressive photograph", LargeProgressiveFile(), large);
  return 0;
}
