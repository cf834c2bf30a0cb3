// Text layers rendered onto pictures, with the Liberation fonts the setup installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "effect_test_util.h"
#include "pixel/pixlib.h"
#include "pixel/text_rendering.h"

using namespace pixtest;

namespace {

Tmypix pix;

const char* const kFont = "Liberation Sans";

struct Text {
  std::string text = "Hig";
  int x = 0, y = 0, height = 30, width = 0;
  double angle = 0;
  int amplitude = 0, period = 0;
  double transparency = 0;
  int method = 0;
  bool antialias = true;
  TColor color = RGB(200, 30, 10);
};

// Renders onto a picture of grey 240 and returns the box size.
TPoint Render(TBitmap& picture, const Text& t, int w = 160, int h = 90) {
  Solid(picture, w, h, 240, 240, 240);
  int bw = -1, bh = -1;
  pix.DrawTextLayer(picture, bw, bh, t.method, t.antialias, t.text, kFont, 0, t.color, t.x, t.y, t.height, t.width,
                    t.angle, t.amplitude, t.period, t.transparency);
  return {bw, bh};
}

int ChangedPixels(const TBitmap& p) {
  int n = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) n += At(p, x, y) == Grey(240) ? 0 : 1;
  return n;
}

TEST(TextLayer, SoftnessRoundsHalfTheWeightedSize) {
  // k = min(20, round((0.8 height + 0.4 width) / 2)); s = min(2.3, (60 - 3k)
  // / 100 + 1.6) when the text is drawn larger, else 1; e = min(100, round(2.1 k)).
  struct Case {
    int height, width;
    bool enlarge;
    int k;
    double s;
    int e;
  };
  const Case cases[] = {
      {20, 0, true, 8, 1.96, 17},   {21, 0, true, 8, 1.96, 17},  {22, 0, true, 9, 1.93, 19},
      {21, 5, true, 9, 1.93, 19},   {15, 0, true, 6, 2.02, 13},  {60, 10, true, 20, 1.6, 42},
      {21, 0, false, 8, 1.0, 17},   {2, 0, true, 1, 2.17, 2},
  };
  for (const Case& c : cases) {
    const TTextSoftness t = TextSoftness(c.height, c.width, c.enlarge);
    EXPECT_EQ(t.k, c.k) << c.height << " x " << c.width;
    EXPECT_NEAR(t.s, c.s, 1e-9) << c.height << " x " << c.width;
    EXPECT_EQ(t.e, c.e) << c.height << " x " << c.width;
  }
}

TEST(TextLayer, TransparencyOneLeavesThePictureAndZeroPaintsTheColour) {
  TBitmap p;
  Text t;
  t.transparency = 1;
  Render(p, t);
  EXPECT_EQ(ChangedPixels(p), 0);
  t.transparency = 0;
  t.antialias = false;
  Render(p, t);
  int exact = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) exact += At(p, x, y) == Rgb(200, 30, 10) ? 1 : 0;
  EXPECT_GT(exact, 50) << "the strokes' inside is black in the work picture: exactly the colour";
  // Half transparent: the same strokes half way between grey and colour.
  t.transparency = 0.5;
  TBitmap half;
  Render(half, t);
  int halfway = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x)
      if (At(p, x, y) == Rgb(200, 30, 10)) halfway += At(half, x, y) == Rgb(220, 135, 125) ? 1 : 0;
  EXPECT_EQ(halfway, exact);
}

TEST(TextLayer, PositionMovesTheTextAndClipsIt) {
  Text t;
  TBitmap atOrigin, moved, outside;
  const TPoint box0 = Render(atOrigin, t);
  t.x = 15, t.y = 12;
  const TPoint box1 = Render(moved, t);
  t.x = -20, t.y = -9;
  const TPoint box2 = Render(outside, t);
  EXPECT_EQ(box0, box1);
  EXPECT_EQ(box0, box2) << "the returned box is the whole box, inside the picture or not";
  ASSERT_GT(ChangedPixels(atOrigin), 0);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      if (x >= 15 && y >= 12) {
        ASSERT_EQ(At(moved, x, y), At(atOrigin, x - 15, y - 12)) << x << ", " << y;
      }
      if (x + 20 < 160 && y + 9 < 90) {
        ASSERT_EQ(At(outside, x, y), At(atOrigin, x + 20, y + 9)) << x << ", " << y;
      }
    }
  // Wholly outside: nothing painted.
  t.x = 500;
  TBitmap far;
  EXPECT_EQ(Render(far, t), box0);
  EXPECT_EQ(ChangedPixels(far), 0);
}

TEST(TextLayer, BoxFollowsTheMeasuredText) {
  // The box is the width of the text followed by "g", and 1.16 times its
  // height, whatever the antialiasing (method 0 draws larger, then scales
  // back to this box).
  int w = 0, h = 0;
  pix.MeasureRotatedText(w, h, "Hig", 0, 0, 30, kFont);
  EXPECT_EQ(h, 30) << "a positive font height is the cell height";
  for (bool antialias : {false, true}) {
    Text t;
    t.antialias = antialias;
    t.text = "Hi";
    TBitmap p;
    EXPECT_EQ(Render(p, t), Point(w, Round(1.16 * h))) << "antialias " << antialias;
  }
  // Turned by 90 degrees: the box of the turned rectangle.
  Text t;
  t.text = "Hi";
  t.angle = 90;
  TBitmap p;
  EXPECT_EQ(Render(p, t), Point(Round(1.16 * h), w));
  int rw = 0, rh = 0;
  pix.MeasureRotatedText(rw, rh, "Hig", 90, 0, 30, kFont);
  EXPECT_EQ(rw, h);
  EXPECT_EQ(rh, w);
}

TEST(TextLayer, TurnedMeasuresHoldOnlyTheAngleAsASingle) {
  // "Hello" at height 39 measures 80 x 39. At 26 degrees |cos a| 80 +
  // |sin a| 39 is 88.99999..., truncated 88; with the cosine, sine and sum
  // in single precision the sum rounds up to 89.
  int w = 0, h = 0;
  pix.MeasureRotatedText(w, h, "Hello", 0, 0, 39, kFont);
  ASSERT_EQ(Point(w, h), Point(80, 39)) << "the case below is made for these metrics";
  pix.MeasureRotatedText(w, h, "Hello", 26, 0, 39, kFont);
  EXPECT_EQ(Point(w, h), Point(88, 70));
}

TEST(TextLayer, RotatedFontEscapementIsMinusTenTimesTheAngle) {
  // Tenths of a degree, rounded half to even; any escapement an int holds is
  // kept as it is.
  const struct {
    double angle;
    bool rotated;
    int escapement;
  } cases[] = {{30, true, -300},       {30, false, 0},
               {12.25, true, -122},    {-0.25, true, 2},
               {150000000, true, -1500000000},
               {-214748364, true, 2147483640},
               {1e12, true, INT32_MIN}, {-1e12, true, INT32_MAX}};
  for (const auto& c : cases) {
    TBitmap work(1, 1, pf24bit);
    TFont font;
    font.Name = kFont;
    font.Color = RGB(1, 2, 3);
    pix.SetRotatedFont(work.Canvas(), c.angle, 20, 0, c.rotated, font);
    EXPECT_EQ(work.Canvas().Font.Orientation, c.escapement) << c.angle << " " << c.rotated;
    EXPECT_EQ(work.Canvas().Font.Color, RGB(1, 2, 3));
  }
}

TEST(TextLayer, FontWidthStretchesTheCharacters) {
  // The font width is the characters' mean width: doubling it doubles the
  // text's width (up to the rounding of the stretch), the height stays.
  int w5 = 0, h5 = 0, w10 = 0, h10 = 0, w0 = 0, h0 = 0;
  pix.MeasureRotatedText(w5, h5, "MMMMMMMMMM", 0, 5, 30, kFont);
  pix.MeasureRotatedText(w10, h10, "MMMMMMMMMM", 0, 10, 30, kFont);
  pix.MeasureRotatedText(w0, h0, "MMMMMMMMMM", 0, 0, 30, kFont);
  EXPECT_NEAR(double(w10) / w5, 2.0, 0.15);
  EXPECT_LT(w5, w0);
  EXPECT_EQ(h5, h0);
  EXPECT_EQ(h10, h0);
}

TEST(TextLayer, WaveAmplitudeWithoutPeriodOnlyAddsAMargin) {
  Text t;
  t.antialias = false;
  TBitmap plain, margin;
  const TPoint box = Render(plain, t);
  t.amplitude = 5;
  t.x = -5, t.y = -5;
  EXPECT_EQ(Render(margin, t), Point(box.X + 10, box.Y + 10));
  EXPECT_TRUE(SamePixels(margin, plain)) << "drawn 5 pixels in from the box's corner";
  t.period = 8;
  TBitmap waved;
  Render(waved, t);
  EXPECT_FALSE(SamePixels(waved, plain));
}

TEST(TextLayer, ANegativeAmplitudeNarrowsTheBoxAndDrawsTheTextOutward) {
  // Amplitude -3: the box is 6 pixels narrower and shorter and the text is
  // written at (-3, -3) in it, so placed 3 pixels further in it covers the
  // same pixels as the plain text, cut to the smaller box.
  Text t;
  t.antialias = false;
  TBitmap plain, narrowed;
  const TPoint box = Render(plain, t);
  t.amplitude = -3;
  t.x = 3, t.y = 3;
  EXPECT_EQ(Render(narrowed, t), Point(box.X - 6, box.Y - 6));
  int text = 0;
  for (int y = 0; y < plain.Height(); ++y)
    for (int x = 0; x < plain.Width(); ++x) {
      const bool inBox = x >= 3 && x < 3 + box.X - 6 && y >= 3 && y < 3 + box.Y - 6;
      ASSERT_EQ(At(narrowed, x, y), inBox ? At(plain, x, y) : Grey(240)) << x << "," << y;
      text += inBox && !(At(plain, x, y) == Grey(240));
    }
  EXPECT_GT(text, 50);
  // A margin more negative than half the text leaves no box.
  t.amplitude = -1000;
  TBitmap none;
  EXPECT_EQ(Render(none, t), Point(0, 0));
  EXPECT_EQ(ChangedPixels(none), 0);
}

TEST(TextLayer, ATransparencyAboveOnePushesTheColourAway) {
  // o = t + r^2 (1 - t) is 1.5 on black work pixels: white text over grey
  // 240 gives round(1.5 x 240 - 0.5 x 255) = 232 (232.5, halves to even).
  Text t;
  t.antialias = false;
  t.color = RGB(255, 255, 255);
  t.transparency = 1.5;
  TBitmap p;
  Render(p, t);
  int darkest = 255, lightest = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const Bgra c = At(p, x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
      darkest = std::min(darkest, c.r);
      lightest = std::max(lightest, c.r);
    }
  EXPECT_EQ(darkest, 232);
  EXPECT_EQ(lightest, 240);
}

TEST(TextLayer, TurnedOrWavedTextIgnoresMethodOne) {
  for (const auto& [angle, amplitude] : {std::pair{25.0, 0}, std::pair{0.0, 4}}) {
    Text t;
    t.angle = angle;
    t.amplitude = amplitude;
    t.period = 10;
    TBitmap one, zero;
    t.method = 1;
    Render(one, t);
    t.method = 0;
    Render(zero, t);
    EXPECT_TRUE(SamePixels(one, zero)) << angle << " " << amplitude;
    EXPECT_GT(ChangedPixels(zero), 0);
  }
}

TEST(TextLayer, MethodOneSmoothsOnlyTheEdge) {
  Text t;
  t.antialias = false;
  TBitmap hard, smooth;
  Render(hard, t);
  t.antialias = true;
  t.method = 1;
  Render(smooth, t);
  EXPECT_FALSE(SamePixels(hard, smooth));
  // Every changed pixel has text and no text around it in the hard rendering.
  for (int y = 1; y < 89; ++y)
    for (int x = 1; x < 159; ++x) {
      if (At(hard, x, y) == At(smooth, x, y)) continue;
      int text = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) text += At(hard, x + dx, y + dy) == Grey(240) ? 0 : 1;
      ASSERT_TRUE(text > 0 && text < 9) << x << ", " << y;
    }
}

TEST(TextLayer, TurnedTextTurnsClockwise) {
  // A long text turned by +30 degrees runs down to the right: its ink lies
  // in the upper left of its box's left half and the lower right of its
  // right half.
  Text t;
  t.text = "MMMMMMMM";
  t.height = 16;
  t.angle = 30;
  TBitmap p;
  const TPoint box = Render(p, t, 260, 160);
  ASSERT_LT(box.X, 260);
  ASSERT_LT(box.Y, 160);
  const auto inkRows = [&](int x0, int x1) {
    int sum = 0, n = 0;
    for (int y = 0; y < box.Y; ++y)
      for (int x = x0; x < x1; ++x)
        if (!(At(p, x, y) == Grey(240))) sum += y, ++n;
    return n ? sum / n : -1;
  };
  EXPECT_LT(inkRows(0, box.X / 2), inkRows(box.X / 2, box.X));
}

}  // namespace
