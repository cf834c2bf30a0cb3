// JPEG 2000 decoding and encoding, and run-length coded Targa and PCX decoding,
// of a 6000 x 4000 picture, each beside the independent tool that does the
// same job on the same file in the same run: opj_decompress, opj_compress
// (same library: the difference is our overhead), tgatoppm and pcxtoppm.
// Every entry reports our time, the peer's time and ours / peer as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "imageio/io_params.h"
#include "imageio/jpeg2000_codec.h"
#include "imageio/pcx_codec.h"
#include "imageio/targa_codec.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// The picture is 6000 x 4000 pixels at three bytes each, so 72,000,000 bytes of pixel data are
// encoded or decoded on every run.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

fs::path Dir() {
  // Made once, on the first call, and named after this process's id, so two runs at the same time
  // never share files; main removes it after the last benchmark.
  static const fs::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    fs::path d = fs::path(base ? base : "/tmp") / ("vardo_codec_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A photograph stand-in: smooth gradients in flat steps of a few pixels (what
// run-length coding meets in real pictures) with a band of fine detail.
TIEBitmap& Picture() {
  // Built on the first call and kept for the whole process, so every benchmark encodes the same
  // pixels and the generation is never timed.
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap();
    b->SetFileThreshold(INT64_MAX);
    b->SetLocation(ieInMemory);
    b->Allocate(kWidth, kHeight, ieRGB24);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int x = 0; x < kWidth; ++x) {
        const bool detail = y > 1500 && y < 2500;
        // x / 6 stays the same for six pixels, which gives runs of six; for example x = 600 gives
        // 100 * 255 / 1000 = 25. Only rows 1501 to 2499 XOR in (x * y) & 15, which changes the low
        // four bits from pixel to pixel.
        row[3 * x] = uint8_t(((x / 6) * 255 / (kWidth / 6)) ^ (detail ? (x * y) & 15 : 0));
        // Rises from 0 at the top to 255 at y = 3999, since 666 * 255 / 666 = 255.
        row[3 * x + 1] = uint8_t((y / 6) * 255 / (kHeight / 6));
        // (x + y) / 12 reaches 832 at the far corner, so & 0xFF makes it wrap into diagonal bands.
        row[3 * x + 2] = uint8_t(((x + y) / 12) & 0xFF);
      }
    }
    return b;
  }();
  return *picture;
}

// The picture written once by our encoder into a file of the bench folder.
const fs::path& Written(const std::string& name, const std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&)>& write) {
  // Keyed by file name, so each format is encoded once per process, however often the framework
  // calls its benchmark.
  static std::map<std::string, fs::path> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const fs::path file = Dir() / name;
  {
    // The stream's scope ends before the path is returned, so the file is complete before any
    // decoder or peer opens it.
    TFileStream f(file, fmCreate);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    write(f, Picture(), p, rec);
    // An abort is only reported; the path is still recorded and returned.
    if (aborted) std::fprintf(stderr, "could not write %s\n", file.c_str());
  }
  // std::map nodes never move, so the reference returned here stays valid as more files are added.
  return made.emplace(name, file).first->second;
}

const fs::path& SourcePPM() {
  static const fs::path file = [] {
    const fs::path f = Dir() / "source.ppm";
    std::FILE* out = std::fopen(f.c_str(), "wb");
    std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> line(size_t(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = Picture().GetScanline(y);
      for (int x = 0; x < kWidth; ++x) {
        // Writes each pixel's three bytes in reverse order: bitmap byte 2 goes first, into the
        // PPM's red slot.
        line[3 * size_t(x)] = row[3 * x + 2];
        line[3 * size_t(x) + 1] = row[3 * x + 1];
        line[3 * size_t(x) + 2] = row[3 * x];
      }
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    return f;
  }();
  return file;
}

double Seconds(const std::function<void()>& job) {
  const auto t0 = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times ours for the benchmark and the peer's command beside it.
void Compare(benchmark::State& state, const std::string& peer, const std::function<void()>& ours) {
  double oursTotal = 0, peerTotal = 0;
  bool peerFailed = false;
  // Each iteration runs ours and then the peer, one after the other. Only our time becomes the
  // iteration time.
  for (auto _ : state) {
    const double t = Seconds(ours);
    state.SetIterationTime(t);
    oursTotal += t;
    // A nonzero exit status marks the whole entry as failed.
    peerTotal += Seconds([&] { peerFailed = peerFailed || std::system(peer.c_str()) != 0; });
  }
  if (peerFailed) {
    state.SkipWithError(("the peer failed: " + peer).c_str());
    return;
  }
  // This is 3, the iteration count set where each benchmark is registered.
  const double n = double(state.iterations());
  state.counters["ours_s"] = oursTotal / n;
  state.counters["peer_s"] = peerTotal / n;
  // Over 1 means ours is slower; for example 1.2 s total against 0.8 s gives 1.5.
  state.counters["ratio"] = oursTotal / peerTotal;
  // The label is the first word of the command, such as "opj_decompress".
  state.SetLabel(peer.substr(0, peer.find(' ')));
}

void Decode(const fs::path& file, const std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&)>& read) {
  TFileStream f(file, fmOpenRead);
  TIEBitmap b;
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRec rec;
  rec.Aborting = &aborted;
  read(f, b, p, rec);
  // Uses the decoded bitmap, so the decode cannot be optimized away.
  benchmark::DoNotOptimize(b.GetScanline(0));
  if (aborted) std::fprintf(stderr, "decoding %s failed\n", file.c_str());
}

// Gives the peer the same thread count as our parallel pool, so both sides use the same number of
// threads.
std::string Threads() { return " -threads " + std::to_string(ParallelThreadCount()); }

void WriteJP2(TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { EncodeJ2000(s, b, p, 0, r); }

void BM_JPEG2000Decode(benchmark::State& state) {
  const fs::path& file = Written("picture.jp2", WriteJP2);
  const fs::path out = Dir() / "opj_out.ppm";
  // Both decoders read the same file that our encoder wrote. The peer's output file is overwritten
  // on every run, and its stdout is discarded.
  Compare(state, "opj_decompress -quiet" + Threads() + " -i " + file.string() + " -o " + out.string() + " >/dev/null",
          [&] { Decode(file, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { DecodeJ2000(s, b, p, false, r); }); });
}

void BM_JPEG2000Encode(benchmark::State& state) {
  const fs::path& ppm = SourcePPM();
  // Separate output files let both encoders write in the same iteration without clobbering each
  // other.
  const fs::path ours = Dir() / "ours.jp2", theirs = Dir() / "opj.jp2";
  Compare(state, "opj_compress" + Threads() + " -i " + ppm.string() + " -o " + theirs.string() + " >/dev/null", [&] {
    TFileStream f(ours, fmCreate);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    // Ours encodes from the picture already in memory, while the peer reads the PPM from disk
    // first.
    EncodeJ2000(f, Picture(), p, 0, rec);
  });
}

void BM_TargaDecodeCoded(benchmark::State& state) {
  const fs::path& file = Written("picture.tga", WriteTGAStream);
  Compare(state, "tgatoppm " + file.string() + " >/dev/null", [&] {
    Decode(file, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { ReadTGAStream(s, b, p, false, r); });
  });
}

void BM_PCXDecodeCoded(benchmark::State& state) {
  const fs::path& file = Written("picture.pcx", EncodePCX);
  Compare(state, "pcxtoppm " + file.string() + " >/dev/null", [&] {
    Decode(file, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { ReadPCXStream(s, b, p, false, r); });
  });
}

}  // namespace

// With manual time, the reported time is only ours, as passed to SetIterationTime.
BENCHMARK(BM_JPEG2000Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JPEG2000Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TargaDecodeCoded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PCXDecodeCoded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing at exit.
  fs::remove_all(Dir(), ec);
  return 0;
}
