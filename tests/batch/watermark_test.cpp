/*
 * Tests TWatermark's layout, fitting, shadow offsets and drawing. Each test points FBitmap at a
 * bitmap and sets the font, lines, margins and anchor. It then reads back the fitted size and the
 * block's absolute position, or calls Apply and compares the pixels with a copy taken before.
 * Expected positions come from Measure, which measures text with the same pinned font, so the
 * numbers follow the installed font rather than fixed constants. The shadow tests set the bitmap
 * canvas's font directly before calling GetShadowOffsets, since the offsets are read from that
 * canvas.
 */
#include "batch/watermark.h"

#include <gtest/gtest.h>

#include "batch_fixtures.h"

using batchtest::FillGradient;
using batchtest::SameBytes;

namespace {

// The layout numbers below are worked out with this font.
constexpr const char* kPinnedFont = "Liberation Serif";

// Both the watermark and Measure take their font from here, so expected extents and drawn text
// share one face and size. Yellow keeps drawn text distinct from the test backgrounds.
TFont Pinned(int size) {
  TFont f;
  f.Name = kPinnedFont;
  f.Size = size;
  f.Color = clYellow;
  return f;
}

struct TExtent {
  int w, h;
};
// A 4 by 4 probe is enough because only the canvas's font metrics are read, nothing is drawn.
TExtent Measure(const std::string& text, int size) {
  TBitmap probe(4, 4, pf24bit);
  probe.Canvas().Font = Pinned(size);
  return {probe.Canvas().TextWidth(text), probe.Canvas().TextHeight(text)};
}

}  // namespace

// Before a bitmap or lines are set, FittedSize equals the nominal size. Only the sum of the two
// default scale dimensions is pinned here.
TEST(Watermark, DefaultsAtCreation) {
  TWatermark w;
  EXPECT_EQ(w.WatermarkFont().Name, "times New Roman");
  EXPECT_EQ(w.WatermarkFont().Size, 8);
  EXPECT_EQ(w.FittedSize(), 8);
  EXPECT_EQ(w.MaxTotalHeightPercent(), 50u);
  EXPECT_EQ(w.MaxTotalWidthPercent(), 90u);
  EXPECT_EQ(w.ShadowPercent, 15u);
  EXPECT_EQ(w.NumberofPasses(), 1u);
  EXPECT_EQ(w.Defaultscalewidth + w.Defaultscaleheight, 1400u);
  EXPECT_EQ(w.Alignedto(), wanone);
  EXPECT_EQ(w.BlendMode, wbwater);
}

// With one line, the block height is one text height and its width is 1.02 times the measured line
// width. A 100-pixel line on this 400-pixel bitmap gives x = (400 - 102) / 2 = 149.
TEST(Watermark, OneLineAtTheBottomCentre) {
  TBitmap b(400, 300, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  w.SetWatermarkFont(Pinned(12));
  w.SetWatermarkLines({"Sample text"});
  w.SetXMargin(4);
  w.SetYMargin(4);
  w.SetAlignedto(waBottomCenter);
  // The expected positions below are computed at size 12, so they only mean something when no
  // shrinking took place.
  ASSERT_EQ(w.FittedSize(), 12) << "it fits at the size given";
  const TExtent e = Measure("Sample text", 12);
  EXPECT_EQ(w.Absolutey(), 300 - 4 - e.h) << "the block ends 4 pixels above the bottom";
  EXPECT_EQ(w.Absolutex(), (400 - Round(1.02 * e.w)) / 2);
}

// The block width comes from the longer line and its height is two line heights. With spacing 2,
// the left and right anchors add the width of "AA" to the 7-pixel x margin. Centred axes ignore
// the margins.
TEST(Watermark, AnchorsPlaceTheBlock) {
  TBitmap b(500, 200, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  w.SetWatermarkFont(Pinned(10));
  w.SetWatermarkLines({"ab", "longer line"});
  w.SetXMargin(7);
  w.SetYMargin(5);
  w.SetSpacing(2);
  const TExtent line = Measure("longer line", 10), sp = Measure("AA", 10);
  const int mw = Round(1.02 * line.w), bh = 2 * line.h;
  struct Case {
    TWatermarkAlign a;
    int x, y;
  };
  for (const Case& c : {Case{waTopLeft, sp.w + 7, 5}, Case{waCenter, (500 - mw) / 2, (200 - bh) / 2},
                        Case{waBottomRight, 500 - sp.w - mw - 7, 200 - 5 - bh},
                        Case{waCenterLeft, sp.w + 7, (200 - bh) / 2}, Case{waTopCenter, (500 - mw) / 2, 5}}) {
    // The same watermark is re-anchored for each case with no Layout call, so each SetAlignedto
    // must recompute the position on its own.
    w.SetAlignedto(c.a);
    EXPECT_EQ(w.Absolutex(), c.x) << int(c.a);
    EXPECT_EQ(w.Absolutey(), c.y) << int(c.a);
  }
}

// 90 % of the 200-pixel width is 180. The fitted size must be the largest size below 40 whose line
// is narrower than that.
TEST(Watermark, TheSizeDropsUntilTheLineFits) {
  TBitmap b(200, 100, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  w.SetWatermarkFont(Pinned(40));
  w.SetWatermarkLines({"A rather long watermark line"});
  const int s = w.FittedSize();
  ASSERT_GT(s, 0);
  ASSERT_LT(s, 40);
  EXPECT_LT(Measure("A rather long watermark line", s).w, 180) << "fits 90 % of the width";
  EXPECT_GE(Measure("A rather long watermark line", s + 1).w, 180) << "one size larger does not";
}

// The gradient makes any drawn pixel change the bytes. So even a fitted size of 0 must still leave
// a mark, while the font keeps its nominal 8.
TEST(Watermark, ABlockThatNeverFitsIsDrawnAtSizeZero) {
  TBitmap b(6, 4, pf24bit);
  FillGradient(b, 6, 4);
  TBitmap before;
  before.Assign(b);
  TWatermark w;
  w.FBitmap = &b;
  w.SetWatermarkFont(Pinned(8));
  w.SetWatermarkLines({"Far too long for six pixels"});
  w.SetAlignedto(waCenter);
  EXPECT_EQ(w.FittedSize(), 0) << "the fit goes down to size 0";
  w.Apply();
  EXPECT_FALSE(SameBytes(b, before)) << "the block is drawn at the fitted size";
  EXPECT_EQ(w.WatermarkFont().Size, 8) << "the nominal size is kept";
}

// Layout is called explicitly after Autoscale is switched on. The 1600 by 1200 picture against the
// default scale dimensions must give 20 from a nominal 10.
TEST(Watermark, AutoscaleFollowsThePictureSize) {
  TBitmap b(1600, 1200, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  w.Autoscale = true;
  w.SetWatermarkFont(Pinned(10));
  w.SetWatermarkLines({"x"});
  w.Layout();
  EXPECT_EQ(w.FittedSize(), 20) << "twice the default picture size doubles the nominal size";
  // Scale sizes of 0 mean no scaling, not a division by zero.
  w.Defaultscalewidth = 0;
  w.Defaultscaleheight = 0;
  w.Layout();
  EXPECT_EQ(w.FittedSize(), 10);
}

// The offsets are the canvas font's "A" width and height times the share, rounded. An "A" 20
// pixels wide at 10 % gives 2. Left and top sides are negative, right and bottom positive, and
// wsnone gives 0 on both axes.
TEST(Watermark, ShadowSidesFollowTheMode) {
  TBitmap b(300, 200, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  b.Canvas().Font = Pinned(30);
  w.ShadowPercent = 10;
  const TExtent a = Measure("A", 30);
  // The share is the single nearest 0.1; its product with the size is exact.
  const int sx = Round(a.w * double(0.1f)), sy = Round(a.h * double(0.1f));
  ASSERT_GT(sx, 0);
  ASSERT_GT(sy, 0);
  struct Case {
    TWatermarkShadowMode m;
    int dx, dy;
  };
  for (const Case& c : {Case{wsnone, 0, 0}, Case{wstopleft, -sx, -sy}, Case{wsleft, -sx, 0},
                        Case{wsbottomleft, -sx, sy}, Case{wsbottom, 0, sy}, Case{wsbottomright, sx, sy},
                        Case{wsright, sx, 0}, Case{wstopright, sx, -sy}, Case{wstop, 0, -sy}}) {
    w.Shadowmode = c.m;
    int dx, dy;
    // Only the mode changes between cases; the canvas font and the share stay as set above.
    w.GetShadowOffsets(dx, dy);
    EXPECT_EQ(dx, c.dx) << int(c.m);
    EXPECT_EQ(dy, c.dy) << int(c.m);
  }
}

// The shadow share is a single (0.15 is stored a little above 0.15); its
// product with the letter's size is exact, so a size that makes the product
// end in .5 rounds up, where a product rounded to single would sit on the
// half and go to the even neighbour below.
TEST(Watermark, ShadowOffsetsTakeTheExactProductOfSizeAndShare) {
  TBitmap b(300, 200, pf24bit);
  TWatermark w;
  w.FBitmap = &b;
  w.ShadowPercent = 15;
  w.Shadowmode = wsright;
  struct Case {
    int letterWidth, dx;
  };
  int found = 0;
  // Both widths put 15 % exactly on a half: 30 gives 4.5, expected 5, and 70 gives 10.5, expected
  // 11.
  for (const Case& c : {Case{30, 5}, Case{70, 11}}) {
    // A size of the pinned font whose "A" is that wide.
    int size = 0;
    // The first size from 1 to 300 whose "A" has that width is used. A width no size produces is
    // skipped, but at least one must be found.
    for (int s = 1; s <= 300 && !size; ++s)
      if (Measure("A", s).w == c.letterWidth) size = s;
    if (!size) continue;
    ++found;
    b.Canvas().Font = Pinned(size);
    int dx, dy;
    w.GetShadowOffsets(dx, dy);
    EXPECT_EQ(dx, c.dx) << "letter width " << c.letterWidth;
    EXPECT_EQ(dy, 0);
  }
  ASSERT_GT(found, 0) << "no size of the pinned font gives the widths of the table";
}

// Each draw refills the bitmap with the same gradient, so any byte difference comes from the
// number of passes alone. Transparence 60 leaves room for a second pass to change the result. A
// request for 0 passes reads back as 1.
TEST(Watermark, ZeroPassesDrawOnceAndMorePassesDrawAgain) {
  const auto draw = [](unsigned passes, TBitmap& b) {
    FillGradient(b, 160, 80);
    TWatermark w;
    w.FBitmap = &b;
    w.SetWatermarkFont(Pinned(20));
    w.SetWatermarkLines({"Mark"});
    w.SetAlignedto(waCenter);
    w.Transparence = 60;
    w.BlendMode = wbcolor;
    w.SetNumberofPasses(passes);
    w.Apply();
    return w.NumberofPasses();
  };
  TBitmap none, one, two, plain;
  FillGradient(plain, 160, 80);
  EXPECT_EQ(draw(0, none), 1u);
  draw(1, one);
  draw(2, two);
  EXPECT_TRUE(SameBytes(none, one));
  EXPECT_FALSE(SameBytes(one, plain)) << "the mark was drawn";
  EXPECT_FALSE(SameBytes(two, one)) << "a second pass deepens a transparent mark";
}

// The text is white on a uniform grey of 128. A byte below 128 can therefore only come from the
// black shadow. Every pixel outside a box 40 pixels wider and twice as high as the text must stay
// 128.
TEST(Watermark, DrawingStaysInsideTheBlockAndTheShadowFallsBelow) {
  TBitmap b(300, 120, pf24bit);
  batchtest::FillUniform(b, 128, 128, 128);
  TWatermark w;
  w.FBitmap = &b;
  TFont f = Pinned(24);
  f.Color = clWhite;
  w.SetWatermarkFont(f);
  w.SetWatermarkLines({"Shadow"});
  w.BlendMode = wbcolor;
  w.Shadowmode = wsbottom;
  w.ShadowPercent = 20;
  w.SetAlignedto(waTopCenter);
  w.Apply();
  const TExtent e = Measure("Shadow", 24);
  const int top = w.Absolutey(), left = w.Absolutex();
  int darkBelow = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint8_t v = b.ScanLine(y)[3 * x];
      const bool inBlock = x >= left && x < left + e.w + 40 && y >= top && y < top + 2 * e.h;
      if (!inBlock) {
        ASSERT_EQ(v, 128) << x << "," << y;
      }
      // Dark pixels are counted only below the text's middle row, where a wsbottom shadow falls.
      if (v < 128) darkBelow += y > top + e.h / 2;
    }
  EXPECT_GT(darkBelow, 0) << "the black shadow shows below the text";
}

// The absolute position is recomputed only when both a bitmap and lines exist. Until then,
// re-anchoring keeps the stored values. Once lines are set, SetAbsolutey changes y alone and
// leaves x as the layout placed it.
TEST(Watermark, NothingWithoutLinesOrBitmapAndAbsoluteWritersStoreOnly) {
  TWatermark w;
  w.SetAbsolutex(11);
  w.SetAbsolutey(22);
  w.SetAlignedto(waCenter);
  EXPECT_EQ(w.Absolutex(), 11) << "no bitmap: no layout";
  TBitmap b(100, 100, pf24bit);
  w.FBitmap = &b;
  w.SetAlignedto(waBottomRight);
  EXPECT_EQ(w.Absolutex(), 11) << "no lines: no layout";
  EXPECT_EQ(w.Absolutey(), 22);
  w.SetWatermarkLines({"z"});
  const int x = w.Absolutex();
  w.SetAbsolutey(5);
  EXPECT_EQ(w.Absolutey(), 5);
  EXPECT_EQ(w.Absolutex(), x);
  // On this 100 by 100 bitmap, a percent margin reads back as the same number of pixels.
  w.SetYMarginPercent(10);
  EXPECT_EQ(w.YMargin(), 10);
  w.SetXMarginPercent(25);
  EXPECT_EQ(w.XMargin(), 25);
}

// The second line starts h + Round(Interlinepercent / 100 x h) below the
// first, the half rounded to even. For each font size an interline share is
// looked for whose hundredths end exactly on a half that binary floating
// point rounds the other way (70 % of 45 is 31.5, taken as 31 in doubles).
TEST(Watermark, InterlineHalvesRoundToEven) {
  // The loop stops after three font sizes that yield a qualifying share.
  int checked = 0;
  for (int size = 8; size <= 40 && checked < 3; ++size) {
    const int h = Measure("Mark", size).h;
    int percent = 0, gap = 0;
    for (int p = 1; p <= 300 && percent == 0; ++p) {
      // Only shares whose exact product with h ends in 50 hundredths sit on a half. For h = 45 and
      // p = 70 that is 31.5, so whole is 31 and even is 32.
      if (p * h % 100 != 50) continue;
      const int whole = p * h / 100, even = whole % 2 == 0 ? whole : whole + 1;
      // A share is kept only when rounding in doubles misses the even neighbour. For 0.7 * 45 the
      // double result rounds to 31, not 32, so the exact and floating results differ.
      if (Round(p / 100.0 * h) != even) {
        percent = p;
        gap = even;
      }
    }
    if (percent == 0) continue;
    ++checked;
    // The height leaves room for both lines, their gap and some spare rows, whichever way the text
    // is laid out.
    const int height = 4 * h + 2 * (h + gap) + 20;
    TBitmap block(120, height, pf24bit), lines(120, height, pf24bit);
    batchtest::FillUniform(block, 0, 0, 0);
    batchtest::FillUniform(lines, 0, 0, 0);
    // Width and height limits of 100 % stop the block from being shrunk. Absolute coordinates set
    // after the lines pin the top-left corner directly.
    const auto draw = [&](TBitmap& b, const std::vector<std::string>& text, int y, int interline) {
      TWatermark w;
      w.FBitmap = &b;
      w.SetWatermarkFont(Pinned(size));
      w.BlendMode = wbcolor;
      w.Interlinepercent = interline;
      w.SetMaxTotalWidthPercent(100);
      w.SetMaxTotalHeightPercent(100);
      w.SetWatermarkLines(text);
      w.SetAbsolutex(2);
      w.SetAbsolutey(y);
      w.Apply();
      return w.FittedSize();
    };
    // A two-line block is drawn on one bitmap. On the other, two single lines are drawn with no
    // interline, the second h + gap rows lower. Identical bytes show the block put its second line
    // exactly there.
    ASSERT_EQ(draw(block, {"Mark", "Mark"}, 5, percent), size) << "the block fits at its own size";
    draw(lines, {"Mark"}, 5, 0);
    draw(lines, {"Mark"}, 5 + h + gap, 0);
    EXPECT_TRUE(SameBytes(block, lines)) << "size " << size << ", line height " << h << ", interline " << percent
                                         << " %: the second line belongs " << gap << " rows below the first's end";
  }
  EXPECT_GT(checked, 0) << "no font size gave such a half";
}
