// Blending pictures and colours with the bitmap editor's modes, the colour
// variations and the text watermark.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixel/bitmap_editor.h"
#include "pixel_test_util.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

TEST(BeBlendBitmap, OnlyTheOverlapOfAreaAndTopChanges) {
  TBitmap dest(6, 4, pf24bit), top(4, 4, pf24bit);
  Fill(dest, 100, 100, 100);
  Fill(top, 200, 200, 200);
  Tbitmapeditor ed;
  ed.BlendBitmap(top, dest, {3, 1}, {0, 0, 5, 3}, 255, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 3 && x <= 4 && y >= 1 && y <= 2;
      EXPECT_EQ(At(dest, x, y), Grey(inside ? 200 : 100)) << x << "," << y;
    }
}

TEST(BeBlendBitmap, ProgressGoesByTheRowsOfTheOverlap) {
  // Rows counted from the overlap's top, every 50th and 0 at the end; the
  // rows are walked also when no column of the top falls inside the area.
  struct Case {
    TPoint pos;
    TRect area;
    std::vector<int> want;
    bool changed;
  } cases[] = {
      {{0, 10}, {0, 0, 6, 120}, {0, 54, 0}, true},  // rows 10..101
      {{8, 10}, {0, 0, 6, 120}, {0, 54, 0}, false},  // right of the area
      {{0, 200}, {0, 0, 6, 120}, {0}, false},        // below the area
  };
  for (const auto& c : cases) {
    TBitmap dest(10, 130, pf24bit), top(4, 92, pf24bit);
    Fill(dest, 100, 100, 100);
    Fill(top, 200, 200, 200);
    Tbitmapeditor ed;
    std::vector<int> seen;
    ed.OnProgress = [&](Tbitmapeditor*, int p) { seen.push_back(p); };
    ed.BlendBitmap(top, dest, c.pos, c.area, 255, 0);
    EXPECT_EQ(seen, c.want) << c.pos.X << "," << c.pos.Y;
    EXPECT_EQ(At(dest, 1, 20), Grey(c.changed ? 200 : 100)) << c.pos.X << "," << c.pos.Y;
    EXPECT_EQ(At(dest, 8, 20), Grey(100)) << "outside the area, " << c.pos.X << "," << c.pos.Y;
  }
}

TEST(BeBlendBitmap, OpacityOutsideItsRangeFollowsTheWeight) {
  // w = 255 - opacity, each byte (d x w + (255 - w) x t) div 255 when w > 0,
  // clamped: below 0 the result moves away from the top; above 255 the
  // weight is not above 0 and the top is taken as it is.
  struct Case {
    int opacity, d, t;
  };
  for (const Case c : {Case{-30, 100, 200}, Case{-30, 200, 100}, Case{-200, 60, 180}, Case{300, 100, 200}}) {
    TBitmap dest(1, 1, pf24bit), top(1, 1, pf24bit);
    Fill(dest, c.d, c.d, c.d);
    Fill(top, c.t, c.t, c.t);
    Tbitmapeditor ed;
    ed.BlendBitmap(top, dest, {0, 0}, {0, 0, 1, 1}, c.opacity, 0);
    const int w = 255 - c.opacity;
    const int expected = w > 0 ? std::clamp((c.d * w + (255 - w) * c.t) / 255, 0, 255) : c.t;
    EXPECT_EQ(At(dest, 0, 0), Grey(expected)) << "opacity " << c.opacity << " over " << c.d << " of " << c.t;
  }
}

TEST(BeBlendBitmap, OpacityZeroKeepsDestForEveryMode) {
  TBitmap dest(5, 3, pf32bit), top(5, 3, pf32bit);
  Pattern(dest);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) Put(top, x, y, 250 - 20 * x, 40 * y, 90, 200);
  TBitmap orig;
  orig.Assign(dest);
  Tbitmapeditor ed;
  for (int mode = 0; mode <= 16; ++mode) {
    ed.BlendBitmap(top, dest, {0, 0}, {0, 0, 5, 3}, 0, mode);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(At(dest, x, y), At(orig, x, y)) << "mode " << mode;
  }
  // Formats must agree.
  TBitmap top24(5, 3, pf24bit);
  ed.BlendBitmap(top24, dest, {0, 0}, {0, 0, 5, 3}, 255, 0);
  EXPECT_EQ(At(dest, 1, 1), At(orig, 1, 1));
}

TEST(BeBlendBitmap, ModesAtFullOpacity) {
  TBitmap dest(1, 1, pf32bit), top(1, 1, pf32bit);
  Tbitmapeditor ed;
  const struct {
    int mode;
    Bgra d, t, expected;
  } cases[] = {
      {5, Rgb(200, 100, 0, 50), Rgb(100, 200, 255, 100), Rgb(78, 78, 0, 19)},   // all four bytes
      {15, Rgb(200, 100, 0, 50), Rgb(100, 200, 255, 100), Rgb(100, 100, 0, 50)},
      {8, Rgb(200, 100, 100, 7), Rgb(0, 0, 255, 99), Rgb(128, 128, 255, 7)},
  };
  for (const auto& c : cases) {
    Put(dest, 0, 0, c.d.r, c.d.g, c.d.b, c.d.a);
    Put(top, 0, 0, c.t.r, c.t.g, c.t.b, c.t.a);
    ed.BlendBitmap(top, dest, {0, 0}, {0, 0, 1, 1}, 255, c.mode);
    EXPECT_EQ(At(dest, 0, 0), c.expected) << "mode " << c.mode;
  }
}

TEST(BeBlendColor, PaintsHueOrNothing) {
  Tbitmapeditor ed;
  TBitmap b(3, 2, pf32bit);
  Fill(b, 200, 100, 100, 33);
  ed.BlendColor(b, {1, 0, 1, 1}, 0, 255, RGB(10, 20, 30));
  EXPECT_EQ(At(b, 1, 1), Rgb(10, 20, 30, 33));
  EXPECT_EQ(At(b, 0, 0), Rgb(200, 100, 100, 33));
  ed.BlendColor(b, {0, 0, 0, 0}, 8, 255, RGB(0, 0, 255));
  EXPECT_EQ(At(b, 0, 0), Rgb(128, 128, 255, 33)) << "hue and value of the colour, own saturation";
  ed.BlendColor(b, {2, 0, 2, 0}, 5, 0, RGB(0, 0, 0));
  EXPECT_EQ(At(b, 2, 0), Rgb(200, 100, 100, 33)) << "opacity 0";
  ed.BlendColor(b, {2, 0, 2, 0}, 0, 155, RGB(0, 0, 0));
  EXPECT_EQ(At(b, 2, 0), Rgb(78, 39, 39, 33)) << "100/255 of the pixel kept";
}

TEST(BeBlendColor, ATintSetsTheWeightsAlsoWhereItChangesNoPixel) {
  // The weights are set first: a picture that cannot be tinted (unsupported
  // format, area outside) keeps its pixels, the weights change all the same.
  // A red colour (blue share 0) gives W2; opacity 0 is nothing at all.
  struct Restore {
    ~Restore() { Tbitmapeditor::SetTintWeights(RGB(0, 0, 255)); }
  } restore;
  struct Case {
    TPixelFormat format;
    TbeArea area;
    int opacity;
    TbeTintWeights want;
  } cases[] = {
      {pf1bit, {0, 0, 3, 3}, 255, kTintWeightsW2},
      {pf24bit, {10, 10, 20, 20}, 255, kTintWeightsW2},
      {pf24bit, {0, 0, 3, 3}, 0, kTintWeightsW1},
  };
  for (const auto& c : cases) {
    Tbitmapeditor::SetTintWeights(RGB(0, 0, 255));
    TBitmap b(4, 4, c.format);
    if (c.format == pf24bit) Fill(b, 90, 120, 150);
    // Four pixels take one byte at 1 bit, twelve at 24.
    const size_t rowBytes = c.format == pf1bit ? 1 : 12;
    std::vector<uint8_t> before;
    for (int y = 0; y < 4; ++y) before.insert(before.end(), b.ScanLine(y), b.ScanLine(y) + rowBytes);
    Tbitmapeditor ed;
    ed.TintWithColor(b, c.area, c.opacity, RGB(255, 0, 0));
    for (size_t i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(CurrentTintWeights().W[i], c.want.W[i]) << "format " << int(c.format) << " byte " << i;
    std::vector<uint8_t> after;
    for (int y = 0; y < 4; ++y) after.insert(after.end(), b.ScanLine(y), b.ScanLine(y) + rowBytes);
    EXPECT_EQ(after, before) << "format " << int(c.format);
  }
}

TEST(BeBlendColor, TintWeightsStaySetForLaterBlends) {
  // The weights are the process's: W1 at start, changed by every tint and
  // kept until the next. A blue tint (blue share 1) sets W1 again.
  struct Restore {
    ~Restore() { Tbitmapeditor::SetTintWeights(RGB(0, 0, 255)); }
  } restore;
  Tbitmapeditor ed;
  TBitmap b(1, 1, pf24bit);
  const auto plainTint = [&] {
    Put(b, 0, 0, 200, 0, 0);
    ed.BlendColor(b, WholeArea(b), 2, 255, RGB(255, 0, 0));
    return At(b, 0, 0);
  };
  // W1: grey Round(200 x .11) = 22.
  EXPECT_EQ(plainTint(), Rgb(42, 1, 1));
  // A red tint weighs red .12: grey 24, for the tint and every later blend.
  Put(b, 0, 0, 200, 0, 0);
  ed.TintWithColor(b, WholeArea(b), 255, RGB(255, 0, 0));
  EXPECT_EQ(At(b, 0, 0), Rgb(45, 2, 2));
  EXPECT_EQ(plainTint(), Rgb(45, 2, 2)) << "the red tint's weights stay";
  TBitmap top(1, 1, pf24bit), dest(1, 1, pf24bit);
  Put(top, 0, 0, 255, 0, 0);
  Put(dest, 0, 0, 200, 0, 0);
  ed.BlendBitmap(top, dest, {0, 0}, {0, 0, 1, 1}, 255, 2);
  const Bgra redWeights = At(dest, 0, 0);
  // A blue tint uses W1 again.
  Put(b, 0, 0, 100, 100, 100);
  ed.TintWithColor(b, WholeArea(b), 255, RGB(0, 0, 255));
  EXPECT_EQ(At(b, 0, 0), Rgb(39, 39, 160));
  EXPECT_EQ(plainTint(), Rgb(42, 1, 1));
  Put(dest, 0, 0, 200, 0, 0);
  ed.BlendBitmap(top, dest, {0, 0}, {0, 0, 1, 1}, 255, 2);
  EXPECT_NE(At(dest, 0, 0), redWeights) << "picture blends in mode 2 use the same weights";
}

TEST(BeVariations, ColorVariationOfAFlatGrey) {
  // The negative half, levels and the colour give the colour; the darker of
  // it and the original (128) stays.
  TBitmap b(12, 10, pf24bit);
  Fill(b, 128, 128, 128);
  Tbitmapeditor ed;
  ed.ColorVariation(b, {2, 1, 9, 8}, 0, 255, RGB(200, 50, 100));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x <= 9 && y >= 1 && y <= 8;
      EXPECT_EQ(At(b, x, y), inside ? Rgb(128, 50, 100) : Grey(128)) << x << "," << y;
    }
}

TEST(BeVariations, NegativeVariationsStayInTheAreaAndMatchOneThread) {
  TBitmap a(300, 200, pf24bit);
  Pattern(a);
  TBitmap b, orig;
  b.Assign(a);
  orig.Assign(a);
  Tbitmapeditor ed;
  ed.NegativeVariations(a, {10, 20, 280, 190}, 10, 200, RGB(30, 200, 90));
  {
    TParallelLimit one(1);
    ed.NegativeVariations(b, {10, 20, 280, 190}, 10, 200, RGB(30, 200, 90));
  }
  int changed = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;
      const bool inside = x >= 10 && x <= 280 && y >= 20 && y <= 190;
      if (!inside) {
        ASSERT_EQ(At(a, x, y), At(orig, x, y)) << x << "," << y;
      }
      changed += !(At(a, x, y) == At(orig, x, y));
    }
  EXPECT_GT(changed, 271 * 171 / 2);
}

class BeWatermark : public ::testing::Test {
 protected:
  void SetUp() override {
    picture.SetSize(160, 60);
    Pattern(picture);
    orig.Assign(picture);
    font.Name = "DejaVu Sans";
    font.Size = 20;
    font.Color = RGB(220, 30, 40);
  }
  // Every changed pixel must satisfy `ok`; returns how many changed.
  template <typename Check>
  int Changed(Check ok) {
    int n = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if (!(At(picture, x, y) == At(orig, x, y))) {
          ++n;
          EXPECT_TRUE(x >= 10 && y >= 5) << "outside the block at " << x << "," << y;
          EXPECT_TRUE(ok(At(picture, x, y), At(orig, x, y))) << x << "," << y;
        }
    return n;
  }
  TBitmap picture{1, 1, pf24bit}, orig;
  TFont font;
  Tbitmapeditor ed;
};

TEST_F(BeWatermark, InvisibleAtFullTransparency) {
  ed.DrawTextWatermark(picture, {10, 5}, 100, 0, font, "Vardo");
  EXPECT_EQ(Changed([](Bgra, Bgra) { return false; }), 0);
}

TEST_F(BeWatermark, StyleZeroWritesTheFontColour) {
  ed.DrawTextWatermark(picture, {10, 5}, 0, 0, font, "Vardo");
  EXPECT_GT(Changed([](Bgra now, Bgra) { return now == Rgb(220, 30, 40); }), 40);
}

TEST_F(BeWatermark, StylesOneAndThreeLightenOrInvertThePicture) {
  ed.DrawTextWatermark(picture, {10, 5}, 0, 3, font, "Vardo");
  EXPECT_GT(Changed([](Bgra now, Bgra was) {
              return now == Bgra{255 - was.b, 255 - was.g, 255 - was.r, 0};
            }),
            40);
  picture.Assign(orig);
  ed.DrawTextWatermark(picture, {10, 5}, 0, 1, font, "Vardo");
  EXPECT_GT(Changed([](Bgra now, Bgra was) {
              return now == Bgra{std::min(255, was.b + 95), std::min(255, was.g + 95), std::min(255, was.r + 95), 0};
            }),
            40);
}

}  // namespace
