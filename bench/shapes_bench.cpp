// Shapes, the paint bucket and the deformer at a realistic size.
// - The paint bucket on a flat 6000 x 4000 picture (the whole picture fills)
//   against ImageMagick's "-fill red -draw 'color 0,0 floodfill'" on one
//   thread, reading and writing the picture too; ratio = ours / peer (the
//   goal is at most 2).
// - One deformer step of radius 150 on a 24 MP picture; ratio = ours / 5 ms
//   (the goal; the paint-engine tick is 10 ms).
// - A filled antialiased ellipse drawn with "Use Brush" across 6000 x 4000,
//   mask and colour applied; ratio = ours / 1000 ms (the goal).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/canvas_tools.h"
#include "app/shape_tools.h"
#include "app/retouch_operations.h"
#include "peer_timing.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The shell's "command -v" exits with 0 only when convert-im6.q16 is found. Otherwise the peer
// stays 0 and so does the ratio.
bool HaveConvert() { return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0; }

// Every pixel's three bytes are written in memory order as 200, 180, 160. The PPM below writes
// them in the opposite order (160, 180, 200).
void FillFlat(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += 3) p[0] = 200, p[1] = 180, p[2] = 160;
  }
}

// The fill starts at (0, 0) within the whole picture's rectangle. Since every pixel has the same
// colour, the region reached is the whole picture.
void BM_FloodFillFlat(benchmark::State& st) {
  TBenchScratch scratch("fill");
  TBitmap picture;
  FillFlat(picture);
  const std::string ppm = (scratch.folder / "flat.ppm").string();
  {
    FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    // One row is built once and written kHeight times, giving the 6000 x 4000 P6 file the peer
    // reads.
    std::string row(size_t(kWidth) * 3, '\0');
    for (int x = 0; x < kWidth; ++x) row[size_t(x) * 3] = char(160), row[size_t(x) * 3 + 1] = char(180), row[size_t(x) * 3 + 2] = char(200);
    for (int y = 0; y < kHeight; ++y) std::fwrite(row.data(), 1, row.size(), f);
    std::fclose(f);
  }
  TPaintSourceSetup red;
  red.Color = RGB(255, 0, 0);
  Tmypix pix;
  double ours = 0;
  for (auto _ : st) {
    // The flat colours are restored with timing paused, so each timed fill starts from the same
    // picture as the first.
    st.PauseTiming();
    FillFlat(picture);
    st.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    FloodFill(picture, {0, 0}, {0, 0, kWidth, kHeight}, TFillOptions{}, red, nullptr, pix);
    // The first iteration sets ours, since it is still 0, and later ones keep the fastest time.
    ours = ours == 0 ? MsSince(start) : std::min(ours, MsSince(start));
  }
  double peer = 0;
  // The peer runs once, after the loop, limited to one thread. It reads flat.ppm and writes
  // filled.ppm.
  if (HaveConvert())
    peer = PeerMs("MAGICK_THREAD_LIMIT=1 convert-im6.q16 " + ppm + " -fill red -draw 'color 0,0 floodfill' " +
                  (scratch.folder / "filled.ppm").string());
  st.counters["ours_ms"] = ours;
  st.counters["peer_ms"] = peer;
  // The ratio is 0 when the peer is missing. For example, ours 300 ms against a peer of 200 ms
  // gives 1.5.
  st.counters["ratio"] = peer > 0 ? ours / peer : 0;
  st.SetLabel(peer > 0 ? "peer: MAGICK_THREAD_LIMIT=1 convert-im6.q16 -fill red -draw 'color 0,0 floodfill'"
                       : "peer missing");
}
BENCHMARK(BM_FloodFillFlat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The picture starts as an Assign of the gradient source. Both are passed to every step.
void BM_DeformerStep(benchmark::State& st) {
  TBitmap source(kWidth, kHeight, pf24bit);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = source.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += 3) p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
  }
  TBitmap picture;
  picture.Assign(source);
  // The type comes from DenseRange(0, 3), so this benchmark runs four times, for types 0, 1, 2 and
  // 3.
  const int type = int(st.range(0));
  double ours = 0;
  int step = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    // The centre moves along x from 3000 to 3049 as step % 50 cycles, staying at y 2000, with
    // radius 150.
    DeformAt(picture, source, {3000 + step % 50, 2000}, 7, 150, type, nullptr);
    ours = ours == 0 ? MsSince(start) : std::min(ours, MsSince(start));
    ++step;
  }
  st.counters["ours_ms"] = ours;
  // The ratio is against the 5 ms goal. For example, a best step of 2.5 ms gives 0.5.
  st.counters["ratio"] = ours / 5.0;
  st.SetLabel("goal: 5 ms per step (the tick is 10 ms)");
}
BENCHMARK(BM_DeformerStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The picture is filled only once, so later iterations draw the ellipse over the one already
// painted.
void BM_BrushEllipse(benchmark::State& st) {
  TBitmap picture;
  FillFlat(picture);
  TShapeOptions o;
  o.Tool = tcEllipse;
  o.Antialias = true;
  o.UseBrush = true;
  o.Filled = true;
  o.BrushSize = 20;
  o.StepPosition = 3;
  o.StepMaximum = 10;
  TPaintSourceSetup red;
  red.Color = RGB(255, 0, 0);
  Tmypix pix;
  double ours = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    TShapePoints pts;
    // The ellipse spans from (20, 20) to (5980, 3980), leaving 20 pixels at each edge.
    pts.Press = {20, 20};
    pts.Current = {kWidth - 20, kHeight - 20};
    TBitmap mask;
    const TRect wa{0, 0, kWidth, kHeight};
    // Building the mask and applying it within the returned bounds are both inside the timed span.
    const TRect bounds = BuildShapeMask(mask, kWidth, kHeight, o, pts, wa, pix);
    ApplyShapeMask(picture, mask, bounds, red, nullptr, wa, pix);
    ours = ours == 0 ? MsSince(start) : std::min(ours, MsSince(start));
  }
  st.counters["ours_ms"] = ours;
  // The ratio is against the 1000 ms goal. For example, 400 ms gives 0.4.
  st.counters["ratio"] = ours / 1000.0;
  st.SetLabel("goal: 1000 ms");
}
BENCHMARK(BM_BrushEllipse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // Qt's offscreen platform is chosen unless QT_QPA_PLATFORM is already set, so the benchmarks run
  // without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The program returns 1 when any command-line argument is not one that Google Benchmark
  // recognises.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
