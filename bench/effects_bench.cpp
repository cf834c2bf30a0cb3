// Tone adjustments, a film filter and rotation by any angle on a 6000 x 4000
// picture, each beside the same operation of a peer tool run in the same
// process on the same picture:
//   levels and hue/saturation   vips (linear; sRGB2HSV, linear, HSV2sRGB)
//   film filter                 vips (linear: the filter colour multiplied in)
//   rotation by 10 degrees      convert-im6.q16 -rotate
// The peers and the counters: bench/pixel_peers.h.
#include <string>

#include "pixel/film_filters.h"
#include "pixel/pixlib.h"
#include "pixel_peers.h"

namespace {

using namespace pixelbench;

void BM_Levels(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Levels 20..230: v -> (v - 20) x 255 / 210, clamped.
  // The negative offset goes in quotes with a leading space, so that it is
  // not taken for an option.
  const double a = 255.0 / 210, b = -20 * a;
  Compare(
      state, [&](TBitmap& p) { pix.ApplyLevelsCommon(p, 0, 0, kWidth, kHeight, 20, 230, 0); }, f.Vips(), "vips",
      {"vips linear " + f.Path("in.v") + " " + f.Path("levels.v") + " " + std::to_string(a) + " \" " +
       std::to_string(b) + "\" --uchar"},
      f.VipsCopies(1));
}
BENCHMARK(BM_Levels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HueSaturation(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Hue turned by 30 degrees, saturation raised by a quarter.
  Compare(
      state, [&](TBitmap& p) { pix.HueSaturation(p, 0, 0, kWidth, kHeight, 30, 0, 25); }, f.Vips(), "vips",
      {"vips sRGB2HSV " + f.Path("in.v") + " " + f.Path("hsv.v"),
       "vips linear " + f.Path("hsv.v") + " " + f.Path("hsv2.v") + " \"1 1.25 1\" \"21 0 0\" --uchar",
       "vips HSV2sRGB " + f.Path("hsv2.v") + " " + f.Path("huesat.v")},
      f.VipsCopies(3));
}
BENCHMARK(BM_HueSaturation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilmFilter(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  const int index = 27;  // "Kodak Wratten #85"
  const TFilmFilter& filter = FilmFilters[index];
  // At strength 80: each channel times (0.2 + 0.8 x colour / 255).
  const auto factor = [](int c) { return std::to_string(0.2 + 0.8 * c / 255.0); };
  Compare(
      state,
      [&](TBitmap& p) {
        std::string description, name, filterClass;
        TColor colour;
        pix.FilterSim(description, name, filterClass, colour, p, 0, 0, kWidth, kHeight, 80, false, 0, index);
      },
      f.Vips(), "vips",
      {"vips linear " + f.Path("in.v") + " " + f.Path("film.v") + " \"" + factor(filter.Red) + " " +
       factor(filter.Green) + " " + factor(filter.Blue) + "\" \"0 0 0\" --uchar"},
      f.VipsCopies(1));
}
BENCHMARK(BM_FilmFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateTenDegrees(benchmark::State& state) {
  Tmypix pix;
  PeerFiles& f = PeerFiles::Get();
  // Our angles turn counter-clockwise; ImageMagick's turn clockwise.
  Compare(
      state, [&](TBitmap& p) { pix.RotateSmooth(p, true, 10 * 3.14159265358979 / 180, kWidth / 2, kHeight / 2); },
      f.Magick(), "convert-im6.q16 -rotate",
      {"convert-im6.q16 " + f.Path("in.mpc") + " -rotate -10 " + f.Path("rotated.mpc")}, f.MagickCopy());
}
BENCHMARK(BM_RotateTenDegrees)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
