// Every filter, distortion and drawing routine of the neighbourhood, relief,
// distortion, line and text families on pictures of 0, 1 and 2 pixels and
// thin strips, with rectangles outside or across the picture, radii and
// amplitudes of 0 and far beyond the picture, and values that are not
// numbers. Nothing may crash or read outside a picture (the sanitizer build
// of scripts/sanitize.sh checks the reads); sizes stay as each routine says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effect_test_util.h"
#include "pixel/lines_shapes.h"
#include "pixel/pixlib.h"

using namespace pixtest;

namespace {

// One shared instance serves every Op and test; being at namespace level, the lambdas reach it
// without capturing it.
Tmypix pix;

constexpr int kBig = std::numeric_limits<int>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kHuge = 1e300;

// One routine under test. The name feeds the failure trace, and run gets a fresh picture and one
// rectangle. When keepsSize is false, the picture may change size but must fit within its longer
// side.
struct Op {
  std::string name;
  std::function<void(TBitmap&, const TRect&)> run;
  bool keepsSize = true;
};

// The three source pictures are static locals, so the lambdas use them without capture, and they
// outlive this function; each call refills them.
std::vector<Op> Ops() {
  static TBitmap texture, brush, tiny;
  Colourful(texture, 5, 4);
  Solid(brush, 7, 7, 0, 0, 0);
  Solid(tiny, 1, 1, 9, 9, 9);
  std::vector<Op> ops;
  const auto add = [&](std::string name, std::function<void(TBitmap&, const TRect&)> run, bool keepsSize = true) {
    ops.push_back({std::move(name), std::move(run), keepsSize});
  };
#define R r.Left, r.Top, r.Right, r.Bottom
  // Each value is given to every routine below as its radius, amount or strength, so -kBig and
  // kBig probe both ends of int.
  for (int v : {0, 1, 2, kBig, -kBig}) {
    const std::string n = " " + std::to_string(v);
    add("Sharpen" + n, [v](TBitmap& p, const TRect& r) { pix.Sharpen(p, R, v, v); });
    add("SmoothNeighbours" + n, [v](TBitmap& p, const TRect& r) { pix.SmoothNeighbours(p, v, R); });
    add("Soften" + n, [v](TBitmap& p, const TRect& r) { pix.Soften(p, R, v); });
    for (int mode : {0, 1, 2, 7}) {
      add("Morphology" + n + " mode " + std::to_string(mode),
          [v, mode](TBitmap& p, const TRect& r) { pix.MorphologyFilter(mode, v, p, R); });
      // OilPaint takes no value, so each mode is added once per value of v under the same name.
      add("OilPaint mode " + std::to_string(mode), [mode](TBitmap& p, const TRect& r) { pix.OilPaint(mode, p, R); });
    }
    // The remainder keeps the level small: kBig % 50 is 47 and -kBig % 50 is -47, since C++
    // division truncates toward zero.
    add("RemovePixelNoise" + n, [v](TBitmap& p, const TRect& r) { pix.RemovePixelNoise(p, R, v % 50, true); });
    add("AddColorNoise" + n, [v](TBitmap& p, const TRect& r) { pix.AddColorNoise(p, R, v); });
    add("AddMonoNoise" + n, [v](TBitmap& p, const TRect& r) { pix.AddMonoNoise(p, R, v); });
    add("Ripple" + n, [v](TBitmap& p, const TRect& r) { pix.Ripple(p, v, R, 0); });
    add("Ripple up" + n, [v](TBitmap& p, const TRect& r) { pix.Ripple(p, v, R, 1); });
    add("RippleRandom" + n, [v](TBitmap& p, const TRect& r) { pix.RippleRandom(p, R, v); });
    add("Spray" + n, [v](TBitmap& p, const TRect& r) { pix.Spray(p, R, v); });
    // The second shift is -v; for v = -kBig that is kBig, with no overflow.
    add("PixelShift" + n, [v](TBitmap& p, const TRect& r) { pix.PixelShift(4, v, -v, p, R, 0); });
    add("Bumping" + n, [v](TBitmap& p, const TRect& r) { pix.PixelShift(100, v, v, p, R, v); });
    add("Mosaic" + n, [v](TBitmap& p, const TRect& r) { pix.Mosaic(p, v, R); });
    // Tiles takes no rectangle and always works on the whole picture.
    add("Tiles" + n, [v](TBitmap& p, const TRect&) { pix.Tiles(p, v, true, 3); });
    add("Tiles gap" + n, [v](TBitmap& p, const TRect&) { pix.Tiles(p, 2, false, v); });
    add("Emboss" + n, [v](TBitmap& p, const TRect& r) { pix.Emboss(p, v, -v, R); });
    for (int kind : {0, 1, 2, 4, 5, 9})
      add("Erosion" + n + " kind " + std::to_string(kind),
          [v, kind](TBitmap& p, const TRect& r) { pix.Erosion(kind, p, R, v); });
    // The remainder gives kBig % 20 = 7 and -kBig % 20 = -7.
    add("Trace" + n, [v](TBitmap& p, const TRect& r) { pix.Trace(p, R, v, v, v % 20); });
    // The remainder gives kBig % 30 = 7 and -kBig % 30 = -7, so the texture kind is never beyond
    // ±29.
    add("Texturize" + n, [v](TBitmap& p, const TRect& r) { pix.Texturize(v % 30, p, texture, v, R); });
    add("PaperCanvas" + n, [v](TBitmap& p, const TRect& r) {
      TBitmap relief;  // the call turns its texture into the relief
      relief.Assign(texture);
      pix.PaperCanvas(p, relief, v, R, v, v);
    });
    add("PaintBrushStroke" + n, [v](TBitmap& p, const TRect& r) {
      // The stroke runs corner to corner of the rectangle, so with the ±kBig rectangle it spans
      // the whole int range.
      pix.PaintBrushStroke({{r.Left, r.Top}, {r.Right, r.Bottom}}, v, 0.5, brush, true, tiny, p);
    });
  }
  // Here the strengths are doubles, with 1e300 and NaN reaching whatever arithmetic each routine
  // does with them.
  for (double v : {0.0, 0.6, 3.0, 1e6, kHuge, -kHuge, kNaN}) {
    const std::string n = " " + std::to_string(v);
    add("UnsharpMask" + n, [v](TBitmap& p, const TRect& r) { pix.UnsharpMask(p, R, v, float(v), 10, true); });
    add("UnsharpMask amount" + n, [v](TBitmap& p, const TRect& r) { pix.UnsharpMask(p, R, 2, float(v), 0, false); });
    add("Glass" + n, [v](TBitmap& p, const TRect& r) { pix.Glass(p, R, v, v); });
    add("Wave" + n, [v](TBitmap& p, const TRect& r) { pix.Wave(p, R, v, v, true); });
    // A fixed window from -5 to 100 starts outside every test picture and ends beyond it.
    add("Wave window" + n, [v](TBitmap& p, const TRect&) { pix.Wave(p, -5, -5, 100, 100, 3, v, true); });
    add("WaveXY" + n, [v](TBitmap& p, const TRect& r) { pix.WaveXY(p, R, v, v, v + 1, true); });
    add("WaveXY window" + n, [v](TBitmap& p, const TRect&) { pix.WaveXY(p, -3, -3, 50, 50, v, 7, 5, false); });
    add("Whirlpool" + n, [v](TBitmap& p, const TRect&) { pix.Whirlpool(p, true, v); }, false);
    add("FishEye" + n, [v](TBitmap& p, const TRect&) { pix.FishEye(p, v); });
    add("MakeSeamless" + n, [v](TBitmap& p, const TRect&) { pix.MakeSeamless(p, v); }, false);
    add("Bumping depth" + n, [v](TBitmap& p, const TRect& r) { pix.PixelShift(100, 1, 1, p, R, v); });
    add("PaintBrushStroke density" + n, [v](TBitmap& p, const TRect& r) {
      // A stroke of zero length, one point at the rectangle's top-left corner.
      pix.PaintBrushStroke({{r.Left, r.Top}, {r.Left, r.Top}}, 1, v, brush, false, texture, p);
    });
  }
  // Six kinds, -1 through 4.
  for (int kind = -1; kind <= 4; ++kind)
    add("RemoveNoise " + std::to_string(kind), [kind](TBitmap& p, const TRect& r) { pix.RemoveNoise(p, R, kind); });
  add("AutoSharpen", [](TBitmap& p, const TRect& r) { pix.AutoSharpen(p, R); });
  add("RemoveChromaNoise", [](TBitmap& p, const TRect& r) { pix.RemoveChromaNoise(p, R); });
  // The picture under test is the target, so it must keep its size while the 5 x 4 texture is
  // stretched onto it.
  add("StretchBilinear", [](TBitmap& p, const TRect&) { pix.StretchBilinear(texture, p); });
  add("StretchBilinear from", [](TBitmap& p, const TRect&) {
    TBitmap t(3, 2);
    // Here the picture under test is the source, including the 0 x 0 one, read into a 3 x 2
    // target.
    pix.StretchBilinear(p, t);
  });
  // Drawing: lines and figures far outside, of zero size or huge pens.
  for (int w : {0, 1, 2, 5, 1000}) {
    const std::string n = " pen " + std::to_string(w);
    // The pen is set inside each run because every run gets a new bitmap with its own canvas.
    const auto pen = [w](TBitmap& p) { p.Canvas().Pen = {clRed, w, psDash, pmCopy}; };
    add("DrawLine" + n, [=](TBitmap& p, const TRect& r) {
      pen(p);
      pix.DrawLine(p, r.Left, r.Top, r.Right, r.Bottom);
      // Both ends of this line are outside every test picture, so the drawing has to clip at both.
      pix.DrawLine(p, -50, 3, 70, -9);
    });
    add("DrawSmoothLine" + n, [=](TBitmap& p, const TRect& r) {
      pen(p);
      pix.DrawSmoothLine(p, r.Left, r.Top, r.Right, r.Bottom);
      // A line of zero length.
      pix.DrawSmoothLine(p, 1, 1, 1, 1);
    });
    add("Arrows" + n, [=](TBitmap& p, const TRect& r) {
      pen(p);
      pix.DrawArrow(p, r.Left, r.Top, r.Right, r.Bottom);
      pix.DrawThickArrow(p, 0, 0, 0, 0);
      pix.DrawSmoothArrow(p, -20, -20, 30, 40);
    });
    add("DrawPolygon" + n, [=](TBitmap& p, const TRect& r) {
      pen(p);
      pix.DrawPolygon(p, {{r.Left, r.Top}, {r.Right, r.Top}, {r.Left, r.Bottom}});
      // A one-point polygon, then an empty one.
      pix.DrawPolygon(p, {{0, 0}});
      pix.DrawPolygon(p, {});
    });
    add("DrawEllipse" + n, [=](TBitmap& p, const TRect& r) {
      pen(p);
      pix.DrawEllipse(p, r.Left, r.Top, r.Right, r.Bottom, bsSolid, clWhite, clBlack);
      // An ellipse of zero size.
      pix.DrawEllipse(p, 3, 3, 3, 3, bsCross, clWhite, clBlack);
    });
  }
  add("Text", [](TBitmap& p, const TRect& r) {
    // The calls cover text at the rectangle corner, an empty string, a font name that does not
    // exist, negative sizes and a NaN last argument.
    pix.RenderTextLayer(p, 1, true, "Ag", "Liberation Sans", 0, clBlue, r.Left, r.Top, 12, 0, 0, 0, 0, 0);
    pix.RenderTextLayer(p, 0, true, "", "Liberation Sans", 0, clBlue, 0, 0, 12, 0, 33, 4, 3, 0.5);
    pix.RenderTextLayer(p, 0, true, "x", "No Such Font", 0, clBlue, -3, -3, 0, -5, -200, -7, 2, kNaN);
  });
#undef R
  return ops;
}

// Each of the 7 pictures meets each of the 6 rectangles and every op, always on a new bitmap, so
// no result feeds the next run.
TEST(HostileSizes, EveryRoutineSurvivesDegeneratePicturesAndValues) {
  struct Picture {
    int w, h;
    TPixelFormat format;
  };
  const Picture pictures[] = {{0, 0, pf24bit}, {1, 1, pf24bit}, {2, 2, pf24bit}, {1, 9, pf24bit},
                              {9, 1, pf24bit}, {3, 3, pf32bit}, {2, 2, pf8bit}};
  const std::vector<Op> ops = Ops();
  for (const Picture& pic : pictures) {
    // The rectangles are the whole picture, one 5 beyond it, an empty one at (1, 1), one with its
    // corners swapped, the whole int range, and one right of the picture (for 9 x 1: 12,0-18,4).
    const TRect rects[] = {{0, 0, pic.w, pic.h},   {-5, -5, pic.w + 5, pic.h + 5}, {1, 1, 1, 1},
                           {pic.w, pic.h, 0, 0},   {-kBig, -kBig, kBig, kBig},     {pic.w + 3, 0, pic.w + 9, 4}};
    for (const TRect& r : rects)
      for (const Op& op : ops) {
        TBitmap p(pic.w, pic.h, pic.format);
        // 8-bit pictures get no fill and go to the routines as constructed.
        if (pic.format != pf8bit) Fill(p, 100, 150, 200);
        SCOPED_TRACE(op.name + " on " + std::to_string(pic.w) + "x" + std::to_string(pic.h) + " rect " +
                     std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
                     std::to_string(r.Bottom));
        // A thrown exception becomes a failure carrying its message; reads outside the picture are
        // left to the sanitizer build.
        try {
          op.run(p, r);
        } catch (const std::exception& e) {
          FAIL() << "threw " << e.what();
        }
        if (op.keepsSize) {
          ASSERT_EQ(p.Width(), pic.w);
          ASSERT_EQ(p.Height(), pic.h);
        } else {
          // For the 1 x 9 strip, a resizing routine may give at most 9 x 9.
          ASSERT_LE(p.Width(), std::max(pic.w, pic.h));
          ASSERT_LE(p.Height(), std::max(pic.w, pic.h));
        }
      }
  }
}

// The 3 x 3 filters have no inside on pictures of one or two pixels across.
TEST(HostileSizes, NoInsideNoChange) {
  // Every one of these pictures is at most 2 pixels across in at least one direction.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{2, 9}, std::pair{9, 2}}) {
    TBitmap p, original;
    Colourful(p, w, h);
    original.Assign(p);
    // The strengths are set well above zero, so any change would come from the filters themselves,
    // not from a zero amount.
    pix.Sharpen(p, 0, 0, w, h, 255, 90);
    pix.Soften(p, 0, 0, w, h, 100);
    pix.MorphologyFilter(2, 100, p, 0, 0, w, h);
    pix.OilPaint(1, p, 0, 0, w, h);
    pix.RemoveNoise(p, 0, 0, w, h, 0);
    pix.RemovePixelNoise(p, 0, 0, w, h, 2, true);
    pix.Trace(p, 0, 0, w, h, 50, -1, 1);
    // All seven filters ran in turn, so one comparison covers them all.
    EXPECT_TRUE(SamePixels(p, original)) << w << "x" << h;
  }
}

TEST(HostileSizes, FishEyeAtTheLensEdgeAndBeyond) {
  // Every pixel of a 9 x 9 picture for lens radii that put pixels exactly
  // on the edge (1, 2, 3, 4) and tiny ones: every result mixes picture pixels.
  for (double strength : {1.0 / 9, 2.0 / 9, 3.0 / 9, 4.0 / 9, 1e-9, 5.0, 1e12}) {
    TBitmap p;
    // Solid only sets the 9 x 9 size here; every pixel is overwritten below.
    Solid(p, 9, 9, 0, 0, 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) Put(p, x, y, 20 * x, 20 * y, 77);
    pix.FishEye(p, strength);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(At(p, x, y).b, 77) << strength << " at " << x << ", " << y;
  }
}

}  // namespace
