// Decode, 1/8 scaled decode and encode of a 6000 x 4000 JPEG.
#include <benchmark/benchmark.h>

#include <vector>

#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

// Times a full decode, a decode with JPEG_SCALE 4 and an encode of a 6000 x 4000 RGB picture, all
// with default parameters. The picture is built once on first use and the file is encoded from it
// once. Each decode rewinds a single memory stream holding that file, and each encode writes to a
// new stream.
TIEBitmap& Picture() {
  static TIEBitmap b(6000, 4000, ieRGB24);
  static bool made = false;
  if (!made) {
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < 6000; ++x) {
        // Red ramps across x, so x = 5999 gives 5999 * 255 / 5999 = 255; green ramps down y to 255
        // at y = 3999; blue is the low byte of x XOR y.
        row[3 * x] = uint8_t(x * 255 / 5999);
        row[3 * x + 1] = uint8_t(y * 255 / 3999);
        row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
      }
    }
    made = true;
  }
  return b;
}

const std::vector<uint8_t>& File() {
  // The immediately invoked lambda runs only on the first call, so the encoding that feeds the
  // decode benchmarks happens before any decode iteration is timed.
  static std::vector<uint8_t> bytes = [] {
    TMemoryStream s;
    TIOParamsVals p;
    bool abort = false;
    TIEProgressRec rec;
    // The abort flag is never set, so the progress record lets each encode or decode run to its
    // end.
    rec.Aborting = &abort;
    EncodeJpeg(s, Picture(), p, rec);
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
  }();
  return bytes;
}

void Decode(benchmark::State& state, int scale) {
  TMemoryStream s;
  s.WriteBuffer(File().data(), int64_t(File().size()));
  for (auto _ : state) {
    // Rewinds the shared stream so every iteration decodes the whole file from its first byte.
    s.SetPosition(0);
    TIOParamsVals p;
    p.JPEG_SCALE = uint8_t(scale);
    TIEBitmap b;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    DecodeJpeg(s, nullptr, b, p, rec, true, false, true, false, false);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
}

void BM_JpegDecode(benchmark::State& state) { Decode(state, 1); }
void BM_JpegDecodeEighth(benchmark::State& state) { Decode(state, 4); }

void BM_JpegEncode(benchmark::State& state) {
  for (auto _ : state) {
    TMemoryStream s;
    TIOParamsVals p;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    EncodeJpeg(s, Picture(), p, rec);
    benchmark::DoNotOptimize(s.Size());
  }
}

}  // namespace

BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeEighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
