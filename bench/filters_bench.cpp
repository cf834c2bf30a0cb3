// Neighbourhood filters, distortions and text on a 6000 x 4000 picture, each
// beside the nearest operation of ImageMagick run in the same process on the
// same picture:
//   unsharp mask (radius 2, amount 1.5)     convert-im6.q16 -unsharp 0x1.73+1.5+0
//   "Oil Paint 1" (two medians, two sharpens) convert-im6.q16 -paint 1
//   "Wave" (white borders, columns shifted)  convert-im6.q16 -wave 30x600
//   ripple (sawtooth shifts)                 convert-im6.q16 -wave 30x600
//   antialiased text, 400 pixels high       convert-im6.q16 -annotate
// Our Gaussian radius r has the standard deviation 0.866 r, hence 1.73 for
// ImageMagick; our wave period is the wavelength / 2 pi. The peers and the
// counters: bench/pixel_peers.h.
#include <QGuiApplication>
#include <cstdio>
#include <numbers>
#include <string>

#include "pixel/pixlib.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

const char* const kText = "Vardo Redivivaroz";

// The file of the Liberation Sans face, for ImageMagick's -font.
std::string LiberationSansFile() {
  std::string file;
  if (FILE* f = popen("fc-match -f '%{file}' 'Liberation Sans' 2>/dev/null", "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, f)) file += buf;
    pclose(f);
  }
  return file;
}

void BM_UnsharpMask(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  Compare(
      state, [&](TBitmap& p) { pix.UnsharpMask(p, 0, 0, kWidth, kHeight, 2, 1.5f, 0, false); }, f.Magick(),
      "convert-im6.q16 -unsharp",
      {"convert-im6.q16 " + f.Path("in.mpc") + " -unsharp 0x1.73+1.5+0 " + f.Path("unsharp.mpc")}, f.MagickCopy());
}
BENCHMARK(BM_UnsharpMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OilPaint(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // "Oil Paint 1" at slider 1: the median twice, then the sharpening twice.
  Compare(
      state,
      [&](TBitmap& p) {
        for (int i = 0; i < 2; ++i) pix.MorphologyFilter(0, 100, p, 0, 0, kWidth, kHeight);
        for (int i = 0; i < 2; ++i) pix.Sharpen(p, 0, 0, kWidth, kHeight, 100, 40);
      },
      f.Magick(), "convert-im6.q16 -paint",
      {"convert-im6.q16 " + f.Path("in.mpc") + " -paint 1 " + f.Path("paint.mpc")}, f.MagickCopy());
}
BENCHMARK(BM_OilPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> MagickWave(PeerFiles& f) {
  return {"convert-im6.q16 " + f.Path("in.mpc") + " -background white -wave 30x600 " + f.Path("wave.mpc")};
}

void BM_Wave(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // The Transformations dialog's "Wave": white borders of the amplitude
  // above and below, then the columns shifted over the enlarged picture.
  Compare(
      state,
      [&](TBitmap& p) {
        pix.AddBorders(p, 0, 30, 0, 30, clWhite);
        pix.Wave(p, 0, 0, p.Width(), p.Height(), 30, 600 / (2 * std::numbers::pi), true);
      },
      f.Magick(), "convert-im6.q16 -wave", MagickWave(f), f.MagickCopy());
}
BENCHMARK(BM_Wave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ripple(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  Compare(
      state, [&](TBitmap& p) { pix.Ripple(p, 30, 0, 0, kWidth, kHeight, 0); }, f.Magick(), "convert-im6.q16 -wave",
      MagickWave(f), f.MagickCopy());
}
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AntialiasedText(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  const std::string font = LiberationSansFile();
  {
    // The font engine loads its font list on first use: not part of the timing.
    TBitmap warm(8, 8);
    pix.RenderTextLayer(warm, 0, true, kText, "Liberation Sans", 0, clBlack, 0, 0, 40, 0, 0, 0, 0, 0);
  }
  Compare(
      state,
      [&](TBitmap& p) {
        pix.RenderTextLayer(p, 0, true, kText, "Liberation Sans", 0, RGB(200, 20, 40), 200, 1500, 400, 0, 0, 0, 0,
                            0);
      },
      f.Magick() && !font.empty(), "convert-im6.q16 -annotate",
      {"convert-im6.q16 " + f.Path("in.mpc") + " -font '" + font + "' -pointsize 300 -fill '#C81428' -annotate +200+1800 '" +
       kText + "' " + f.Path("text.mpc")},
      f.MagickCopy());
}
BENCHMARK(BM_AntialiasedText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Text needs the font engine, which needs a GUI application (without a screen).
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
