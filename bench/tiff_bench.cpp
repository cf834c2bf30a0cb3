// TIFF decoding and encoding beside libtiff's tiffcp on the same files: a
// 6000 x 4000 RGB picture in LZW (with the predictor) and an A4 page at 300
// dpi (2480 x 3508) in Group 4. Decoding is timed against "tiffcp -c none",
// encoding against "tiffcp -c lzw:2" and "tiffcp -c g4" from the uncompressed
// file; each entry reports the peer's time and ours / peer as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/tiff_reader.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// The files of this run, removed at exit.
const fs::path& Folder() {
  // The path lives on the heap and is never freed, so it is still valid when the exit handler
  // below calls Folder() again. The process id in the name gives each run its own folder.
  static const fs::path* dir = [] {
    // Without TMPDIR the folder goes under /tmp.
    const char* t = std::getenv("TMPDIR");
    auto* d = new fs::path(fs::path(t ? t : "/tmp") / ("vardo_tiff_bench_" + std::to_string(getpid())));
    fs::create_directories(*d);
    // Registered once, inside the one-time initialiser. remove_all is given an error code, so a
    // failure at exit is ignored rather than thrown.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Folder(), ec);
    });
    return d;
  }();
  return *dir;
}

// A photograph-like picture: smooth gradients with a little noise.
TIEBitmap& Photo() {
  // Built once and kept for the whole run, so the encode entries and the uncompressed file all use
  // the same pixels.
  static TIEBitmap* b = [] {
    // IEInitialize runs before the first bitmap is made, whichever of Photo and Page is called
    // first.
    IEInitialize();
    auto* p = new TIEBitmap(6000, 4000, ieRGB24);
    uint32_t seed = 1;
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = p->GetScanline(y);
      for (int x = 0; x < 6000; ++x) {
        // A fixed seed makes the noise the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // The top three bits of the seed give noise n from 0 to 7.
        const int n = int(seed >> 29);
        // Each channel stays inside a byte. Red peaks at 5999 * 200 / 6000 = 199, green at 3999 *
        // 220 / 4000 = 219 and blue at 9998 * 180 / 10000 + 40 = 219, each plus at most 7.
        row[3 * x] = uint8_t(x * 200 / 6000 + n);
        row[3 * x + 1] = uint8_t(y * 220 / 4000 + n);
        row[3 * x + 2] = uint8_t((x + y) * 180 / 10000 + 40 + n);
      }
    }
    return p;
  }();
  return *b;
}

// An A4 page of text-like strokes.
TIEBitmap& Page() {
  static TIEBitmap* b = [] {
    IEInitialize();
    auto* p = new TIEBitmap(2480, 3508, ieBW1);
    for (int y = 0; y < 3508; ++y)
      for (int x = 0; x < 2480; ++x) {
        // Ink lies only in bands of 34 rows out of each 60, inside x 181..2299 and y 201..3299.
        const bool inLine = (y % 60) < 34 && y > 200 && y < 3300 && x > 180 && x < 2300;
        // Within a band the strokes slant: a pixel is inked when the skewed index falls in 3 of
        // every 11 steps. One block of 37 columns in 7 is left blank, shifting from band to band.
        const bool ink = inLine && (((x * 7 + (y % 60) * 3) / 5) % 11 < 3) && ((x / 37 + y / 60) % 7 != 0);
        // Ink pixels are set with false, paper with true.
        p->SetPixelBW(x, y, !ink);
      }
    return p;
  }();
  return *b;
}

// Writes the bitmap as a TIFF with the caller's compression code. One bit per sample gives one
// sample per pixel; any other depth gives three.
void Write(TIEBitmap& picture, int compression, int bits, const fs::path& path) {
  // fmCreate makes or overwrites the file, so repeated calls leave only the last picture.
  TFileStream f(path, fmCreate);
  TIOParamsVals p;
  p.TIFF_COMPRESSION = uint8_t(compression);
  p.BITSPERSAMPLE = bits;
  p.SAMPLESPERPIXEL = bits == 1 ? 1 : 3;
  bool abort = false;
  TIEProgressRec rec;
  // The abort flag stays false and outlives the EncodeTIFF call that reads it through rec.
  rec.Aborting = &abort;
  EncodeTIFF(f, false, &picture, rec, p);
}

// The uncompressed files, and the compressed ones as tiffcp makes them.
const fs::path& PhotoNone() {
  // Written on first use and reused after that. The uncompressed file is both the source tiffcp
  // compresses and the peer's input when encoding.
  static const fs::path p = [] {
    const fs::path f = Folder() / "photo_none.tif";
    Write(Photo(), 0, 8, f);
    return f;
  }();
  return p;
}
const fs::path& PageNone() {
  static const fs::path p = [] {
    const fs::path f = Folder() / "page_none.tif";
    Write(Page(), 0, 1, f);
    return f;
  }();
  return p;
}
fs::path PeerMade(const fs::path& source, const std::string& options, const std::string& name) {
  const fs::path f = Folder() / name;
  // tiffcp runs only when the file is not there yet, so each compressed file is made once per run;
  // its exit status is not looked at.
  if (!fs::exists(f)) std::system(("tiffcp " + options + " '" + source.string() + "' '" + f.string() + "'").c_str());
  return f;
}

// Mean wall time of the peer command over a few runs, in milliseconds.
double PeerMilliseconds(const std::string& command, int runs = 3) {
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // A command that fails ends the measure with 0, which Report turns into a ratio of 0.
    if (std::system(command.c_str()) != 0) return 0;
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  // Example: runs of 30, 32 and 34 ms give 32.
  return total / runs;
}

// A ratio below 1 means ours is faster: 40 ms against the peer's 80 ms gives 0.5.
void Report(benchmark::State& state, double oursMs, const std::string& peerCommand) {
  const double peer = PeerMilliseconds(peerCommand);
  state.counters["tiffcp_ms"] = peer;
  state.counters["ratio"] = peer > 0 ? oursMs / peer : 0;
}

void Decode(benchmark::State& state, const fs::path& file) {
  double total = 0;
  for (auto _ : state) {
    // The clock covers opening the file as well as decoding it, as the peer's time covers its
    // whole process.
    const auto t0 = std::chrono::steady_clock::now();
    TFileStream f(file, fmOpenRead);
    TIEBitmap b;
    TIOParamsVals p;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    int pages = 0;
    DecodeTIFF(&b, f, pages, false, false, true, false, rec, &p);
    // Using the first row keeps the decoded picture from being optimised away.
    benchmark::DoNotOptimize(b.GetScanline(0));
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  // The peer reads the same compressed file and writes it uncompressed, so its time includes a
  // write that ours does not make.
  Report(state, total / double(state.iterations()),
         "tiffcp -c none '" + file.string() + "' '" + (Folder() / "peer_out.tif").string() + "'");
}

void Encode(benchmark::State& state, TIEBitmap& picture, int compression, int bits, const fs::path& source,
            const std::string& peerOptions) {
  // Every iteration overwrites this one file.
  const fs::path out = Folder() / "ours_out.tif";
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Write(picture, compression, bits, out);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  // Size of the last file written, to set beside the peer's output.
  state.counters["bytes"] = double(fs::file_size(out));
  Report(state, total / double(state.iterations()),
         "tiffcp " + peerOptions + " '" + source.string() + "' '" + (Folder() / "peer_out.tif").string() + "'");
}

// The compressed input is made by tiffcp before Decode and its timed loop start.
void BM_DecodeRGBLZW(benchmark::State& state) { Decode(state, PeerMade(PhotoNone(), "-c lzw:2", "photo_lzw.tif")); }
void BM_EncodeRGBLZW(benchmark::State& state) { Encode(state, Photo(), 5, 8, PhotoNone(), "-c lzw:2"); }
void BM_DecodePageG4(benchmark::State& state) { Decode(state, PeerMade(PageNone(), "-c g4", "page_g4.tif")); }
void BM_EncodePageG4(benchmark::State& state) { Encode(state, Page(), 4, 1, PageNone(), "-c g4"); }

}  // namespace

// Fixed iteration counts keep the large pictures' runs short; each entry then times the peer three
// more times.
BENCHMARK(BM_DecodeRGBLZW)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeRGBLZW)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodePageG4)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EncodePageG4)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
