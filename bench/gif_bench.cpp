// GIF roads, each beside a peer on the same input in the same run:
//
//   GifEncode256  encode of a 2000 x 2000 photograph-like picture, quantised
//                 to 256 colours on the way, beside `convert-im6.q16 x.ppm
//                 y.gif` on the same picture (which quantises as well).
//   GifOpen       the editor's open road (OpenPictureFile) on GIF files at
//                 a chosen page, each open a process of its own (this program
//                 with --open=FILE PAGE) so that the kernel measures its peak
//                 memory, beside `convert-im6.q16 'FILE[PAGE]' -coalesce
//                 null:` reading the same page. The files, made here:
//                   empty-frames: 13000 x 13000 screen, eleven 1024 x 1024
//                     frames whose data holds no code (under 1 KB);
//                   corners: sixteen 4096 x 4096 frames of one pixel of data
//                     in the corners of a 13300 x 13300 screen (about 2.9 KB);
//                   restoring: 200 frames of 2000 x 2000 with "restore to
//                     previous" and one pixel of data each, page 199;
//                   large-screen: three real 2048 x 2048 frames spread over
//                     a 12000 x 14000 screen (168 megapixels), page 2.
//                   many-frames: 65,535 frames of one pixel (983 KB), page
//                     65534: what every frame costs beside its data.
//                   animation-first, animation-last: an ordinary animation
//                     of 300 frames of 500 x 500 with real pixel data
//                     (Animation), pages 0 and 299.
//
// By hand, for profiling: --make=NAME FILE writes a case's file, --open=FILE
// PAGE SCRATCH runs the open road once.
//
// Counters: *_ms wall times, ratio ours over the peer's (below 1: faster),
// ours_open_ms the open alone inside the process, peak_MB the peak resident
// memory of the process, open_held_MB what the process holds right after the
// open beyond what it held before, minus the picture itself, held_MB the
// same once it has been idle for 2.5 s, scratch_MB the temporary files left
// behind, width/height/damaged/refused what was opened. The peer is
// GraphicsMagick (`gm convert`) where ImageMagick's resource limits refuse
// the file; a peer that refuses the file is timed until it says so
// (peer_refused 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/imageio/synthetic_gifs.h"
#include "app/picture_load_save.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "measured_run.h"
#include "peer_timing.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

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

std::string gSelf;  // this program, for the open road run as a process

// How long the open road waits, idle, before it measures what it still holds.
constexpr double kIdleWaitMs = 2500;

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

// ---------------------------------------------------------------------------
// Opening.

// Three 2048 x 2048 frames of photograph-like indices (256 colours), spread
// over a 12000 x 14000 screen: a valid file whose screen its frames use.
std::vector<uint8_t> LargeScreen() {
  gifs::Spec s{12000, 14000, {}, 0, {}, {}, {}};
  for (int i = 0; i < 256; ++i) s.global.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  const int places[3][2] = {{0, 0}, {5000, 6000}, {12000 - 2048, 14000 - 2048}};
  for (int i = 0; i < 3; ++i) {
    TIEBitmap photo;
    FillPhotoLike(photo, 2048, 2048, 100 + uint32_t(i));
    gifs::Frame f;
    f.left = places[i][0], f.top = places[i][1], f.width = f.height = 2048;
    f.control = true;
    f.disposal = 1;
    f.indices.resize(size_t(2048) * 2048);
    for (int y = 0; y < 2048; ++y) {
      const uint8_t* p = photo.GetScanline(y);
      for (int x = 0; x < 2048; ++x) f.indices[size_t(y) * 2048 + size_t(x)] = p[3 * x + 1];
    }
    s.frames.push_back(std::move(f));
  }
  return gifs::Build(s);
}

// An ordinary animation: 300 frames of 500 x 500 over a 500 x 500 screen, a
// gradient that moves a little each frame with noise on it, 256 colours in
// the global table, each frame kept under the next (disposal 1). The noise
// gives the LZW data a realistic load (about 0.7 bytes a pixel).
std::vector<uint8_t> Animation() {
  constexpr int kSide = 500, kFrames = 300;
  gifs::Spec s{kSide, kSide, {}, 0, {}, {}};
  for (int i = 0; i < 256; ++i) s.global.push_back({uint8_t(i), uint8_t((i * 3) & 0xFF), uint8_t(255 - i)});
  uint32_t noise = 12345;
  for (int f = 0; f < kFrames; ++f) {
    gifs::Frame frame;
    frame.width = frame.height = kSide;
    frame.control = true;
    frame.disposal = 1;
    frame.delay = 4;
    frame.indices.resize(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        noise = noise * 1103515245u + 12345u;
        frame.indices[size_t(y) * kSide + size_t(x)] = uint8_t((x + y) / 4 + 2 * f + ((noise >> 16) & 3));
      }
    s.frames.push_back(std::move(frame));
  }
  return gifs::Build(s);
}

struct TOpenCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  int page;
  const char* file = nullptr;  // the file made, when cases share one
};

const TOpenCase kOpenCases[] = {
    {"empty-frames", gifs::EmptyFramesOnAHugeScreen, 10},
    {"corners", gifs::EmptyFramesInTheCorners, 15},
    {"restoring", [] { return gifs::RestoringFramesOfNoData(200); }, 199},
    {"large-screen", LargeScreen, 2},
    {"many-frames", [] { return gifs::OnePixelFrames(65535); }, 65534},
    {"animation-first", Animation, 0, "animation"},
    {"animation-last", Animation, 299, "animation"},
};

fs::path CaseFile(const TOpenCase& c) {
  const fs::path file = Folder() / (std::string(c.file ? c.file : c.name) + ".gif");
  if (!fs::exists(file)) {
    const std::vector<uint8_t> bytes = c.make();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return file;
}

int64_t FolderBytes(const fs::path& folder) {
  int64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) total += int64_t(e.file_size(ec));
  return total;
}

// The open road in this process: prints what it measured itself.
int RoadOpen(const std::string& file, int page, const std::string& scratch) {
  fs::create_directories(scratch);
  IETempFolder = scratch;
  IEInitialize();
  const int64_t before = ResidentBytes();
  TBitmap bitmap;
  TPictureFileInfo info;
  const auto start = std::chrono::steady_clock::now();
  try {
    OpenPictureFile(bitmap, page, file, info);
  } catch (const std::exception& e) {
    std::printf("refused=1\n");
    std::fprintf(stderr, "%s\n", e.what());
  }
  const double ms = MsSince(start);
  const int64_t picture = int64_t(bitmap.Width()) * bitmap.Height() * 3;
  std::printf("open_ms=%.3f\nwidth=%d\nheight=%d\ndamaged=%d\nopen_held_MB=%.1f\nscratch_MB=%.1f\n", ms,
              bitmap.Width(), bitmap.Height(), info.Damaged ? 1 : 0, double(ResidentBytes() - before - picture) / 1e6,
              double(FolderBytes(scratch)) / 1e6);
  // What is still held once the program has been idle a moment (kept
  // pixel blocks go back after two seconds).
  std::this_thread::sleep_for(std::chrono::milliseconds(int(kIdleWaitMs)));
  std::printf("held_MB=%.1f\n", double(ResidentBytes() - before - picture) / 1e6);
  std::fflush(stdout);
  return 0;
}

void BM_GifOpen(benchmark::State& state) {
  const TOpenCase& c = kOpenCases[state.range(0)];
  state.SetLabel(c.name);
  const fs::path file = CaseFile(c);
  const fs::path log = Folder() / "open.log";
  TRunResult ours;
  for (auto _ : state)
    ours = BestOf(3, [&] {
      return RunMeasured({gSelf, "--open=" + file.string(), std::to_string(c.page), (Folder() / "tmp").string()}, log);
    });
  if (!ours.ok) {
    state.SkipWithError("the open road failed");
    return;
  }
  for (const char* key : {"width", "height", "damaged", "open_held_MB", "held_MB", "scratch_MB", "refused"})
    state.counters[key] = OutputValue(ours.output, key);
  state.counters["bytes"] = double(fs::file_size(file));
  // The process's time without the idle wait before the last measure.
  const double oursMs = ours.wallMs - kIdleWaitMs;
  state.counters["ours_ms"] = oursMs;
  state.counters["ours_open_ms"] = OutputValue(ours.output, "open_ms");
  state.counters["peak_MB"] = double(ours.peakBytes) / 1e6;
  // ImageMagick, or GraphicsMagick where ImageMagick's resource limits refuse
  // the file; a peer that refuses the file is timed until it says so.
  const std::string frame = "'" + file.string() + "[" + std::to_string(c.page) + "]'";
  TRunResult peer;
  std::string peerName;
  for (const char* name : {"convert-im6.q16", "gm convert"}) {
    peerName = name;
    peer = BestOf(2, [&] { return RunShell(peerName + " " + frame + " -coalesce null:", log); });
    if (peer.ok) break;
  }
  state.SetLabel(std::string(c.name) + ", peer " + peerName + (peer.ok ? "" : " (refused the file)"));
  state.counters["peer_refused"] = peer.ok ? 0 : 1;
  state.counters["peer_ms"] = peer.wallMs;
  state.counters["peer_peak_MB"] = double(peer.peakBytes) / 1e6;
  state.counters["ratio"] = peer.wallMs > 0 ? oursMs / peer.wallMs : 0;
}

}  // namespace

BENCHMARK(BM_GifEncode256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GifOpen)->DenseRange(0, int(std::size(kOpenCases)) - 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  gSelf = fs::canonical("/proc/self/exe").string();
  if (argc == 4 && std::strncmp(argv[1], "--open=", 7) == 0) return RoadOpen(argv[1] + 7, std::atoi(argv[2]), argv[3]);
  if (argc == 3 && std::strncmp(argv[1], "--make=", 7) == 0) {
    for (const TOpenCase& c : kOpenCases)
      if (std::strcmp(c.name, argv[1] + 7) == 0 || (c.file && std::strcmp(c.file, argv[1] + 7) == 0)) {
        const std::vector<uint8_t> bytes = c.make();
        std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return 0;
      }
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
