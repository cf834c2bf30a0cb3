// Scaling, fitting, scaled part copies, content bounds, cropping, canvas
// size, borders, frame bands, texture tiling and offset copies.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pixel/pixlib.h"
#include "pixel/pixel_conventions.h"
#include "pixel/resize_crop.h"
#include "pixel_test_util.h"

using namespace pixtest;

namespace {

Tmypix pix;

TEST(ResizeBilinear, OneRowHighRepeatsTheRow) {
  TBitmap pic(3, 1, pf24bit);
  Put(pic, 0, 0, 0, 0, 0);
  Put(pic, 1, 0, 255, 255, 255);
  Put(pic, 2, 0, 255, 255, 255);
  pix.ResizeBilinear(pic, 5, 4);
  ASSERT_EQ(pic.Width(), 5);
  ASSERT_EQ(pic.Height(), 4);
  // sx = 2 x 32768 div 5 = 13107; column 1 at fx 13107 between 0 and 255:
  // (19661 x 0 + 13107 x 255) >> 15 = 3342285 >> 15 = 101.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(At(pic, 0, y), Grey(0));
    EXPECT_EQ(At(pic, 1, y), Grey(101)) << "row " << y;
  }
}

TEST(ResizeBilinear, OneColumnWideRepeatsTheColumn) {
  TBitmap pic(1, 2, pf24bit);
  Put(pic, 0, 0, 10, 20, 30);
  Put(pic, 0, 1, 10, 20, 30);
  pix.ResizeBilinear(pic, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(pic, x, y), Rgb(10, 20, 30));
}

TEST(ResizeBilinear, SameSizeIsNotTheIdentity) {
  TBitmap pic(100, 100, pf24bit);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) Put(pic, x, y, 2 * x, 2 * x, 2 * x);
  pix.ResizeBilinear(pic, 100, 100);
  // Step 99 x 32768 div 100 = 32440; column 99 samples at 3211560: source
  // column 98, fx 296: (32472 x 196 + 296 x 198) >> 15 = 196.
  EXPECT_EQ(At(pic, 99, 0), Grey(196));
  EXPECT_EQ(At(pic, 0, 0), Grey(0));
  // Column 50 at 1622000: column 49, fx 16368:
  // (16400 x 98 + 16368 x 100) >> 15 = 3244000 >> 15 = 98 (98.999, truncated).
  EXPECT_EQ(At(pic, 50, 0), Grey(98));
}

TEST(ResizeBilinear, ZeroSizeDoesNothing) {
  TBitmap pic(3, 2, pf24bit);
  Pattern(pic);
  pix.ResizeBilinear(pic, 0, 5);
  EXPECT_EQ(pic.Width(), 3);
  EXPECT_EQ(pic.Height(), 2);
}

TEST(ResizeBilinear, FourBytesInterpolatesTheFourthByte) {
  TBitmap pic(2, 1, pf32bit);
  Put(pic, 0, 0, 0, 0, 0, 0);
  Put(pic, 1, 0, 255, 255, 255, 255);
  pix.ResizeBilinear32(pic, 3, 1);
  ASSERT_EQ(pic.PixelFormat(), pf32bit);
  // sx = 32768 div 3 = 10922: (21846 x 0 + 10922 x 255) >> 15 = 84.
  EXPECT_EQ(At(pic, 1, 0), Grey(84, 84));
  pix.ResizeBilinear32(pic, 0, 1);  // nothing
  EXPECT_EQ(pic.Width(), 3);
}

TEST(ResizeNearest, RowIndexesRoundFromTheCentre) {
  TBitmap pic(1, 10, pf24bit);
  for (int y = 0; y < 10; ++y) Put(pic, 0, y, y, y, y);
  TBitmap big;
  big.Assign(pic);
  pix.ResizeNearest(big, 1, 100);
  EXPECT_EQ(At(big, 0, 99), Grey(9));  // 0.1 x 99.499 = 9.95 -> 10, taken as row 9
  EXPECT_EQ(At(big, 0, 50), Grey(5));  // 5.0499 -> 5
  EXPECT_EQ(At(big, 0, 0), Grey(0));
  TBitmap tall(1, 100, pf24bit);
  for (int y = 0; y < 100; ++y) Put(tall, 0, y, y, y, y);
  pix.ResizeNearest(tall, 1, 10);  // ratio 10: row i reads 10 i + 5 (10 i + 4.99)
  EXPECT_EQ(At(tall, 0, 0), Grey(5));
  EXPECT_EQ(At(tall, 0, 9), Grey(95));
}

TEST(FitToImage, ShrinksToTheControlKeepingTheAspect) {
  TBitmap pic(200, 100, pf24bit);
  TBitmap shown;
  pix.FitToImage(50, 50, pic, shown, 2);  // 200/50 > 100/50: width 46, height 46 / 2 = 23
  EXPECT_EQ(pic.Width(), 46);
  EXPECT_EQ(pic.Height(), 23);
  EXPECT_EQ(shown.Width(), 46);
  EXPECT_EQ(shown.Height(), 23);
  TBitmap tallPic(30, 90, pf24bit);
  pix.FitToImage(50, 50, tallPic, shown, 5);  // 30/50 < 90/50: height 40, width 40/3 = 13.33 -> 13
  EXPECT_EQ(tallPic.Width(), 13);
  EXPECT_EQ(tallPic.Height(), 40);
}

TEST(FitToImage, APictureThatFitsIsResampledAtItsOwnSize) {
  TBitmap pic(4, 1, pf24bit);
  for (int x = 0; x < 4; ++x) Put(pic, x, 0, 80 * x, 0, 0);
  TBitmap shown;
  pix.FitToImage(10, 10, pic, shown, 0);
  EXPECT_EQ(pic.Width(), 4);
  // sx = 3 x 32768 div 4 = 24576; column 3 at 73728: column 2, fx 8192:
  // (24576 x 160 + 8192 x 240) >> 15 = 180.
  EXPECT_EQ(At(pic, 3, 0), Rgb(180, 0, 0));
  EXPECT_EQ(At(shown, 3, 0), Rgb(180, 0, 0));
}

TEST(FitIntoBox, SizeAndCentring) {
  int w = 0, h = 0;
  pixel::FitIntoBoxSize(400, 200, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  pixel::FitIntoBoxSize(200, 400, 100, 100, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  pixel::FitIntoBoxSize(300, 200, 100, 100, w, h);  // 66.67 -> 67
  EXPECT_EQ(h, 67);
  TBitmap pic(100, 50, pf24bit);
  Fill(pic, 1, 2, 3);
  pixel::CentreOnBackground(pic, 100, 100, 100, 50, RGB(9, 9, 9));
  ASSERT_EQ(pic.Height(), 100);
  EXPECT_EQ(At(pic, 0, 24), Grey(9));
  EXPECT_EQ(At(pic, 0, 25), Rgb(1, 2, 3));
  EXPECT_EQ(At(pic, 99, 74), Rgb(1, 2, 3));
  EXPECT_EQ(At(pic, 99, 75), Grey(9));
}

TEST(FitIntoBox, ABoxWithASideOfZero) {
  struct Case {
    int boxWidth, boxHeight;
    bool centre;
    int width, height;  // the picture afterwards
  };
  // 400 x 200 into 0 x 100: the new size is 0 x 0, which resamples nothing;
  // centred, the picture becomes the box's size.
  const Case cases[] = {{0, 100, true, 0, 100}, {100, 0, true, 100, 0}, {0, 100, false, 400, 200}};
  for (const Case& c : cases) {
    TBitmap pic(400, 200, pf24bit);
    Fill(pic, 1, 2, 3);
    pix.FitIntoBox(pic, c.boxWidth, c.boxHeight, c.centre, RGB(9, 9, 9));
    EXPECT_EQ(pic.Width(), c.width) << c.boxWidth << "x" << c.boxHeight << " " << c.centre;
    EXPECT_EQ(pic.Height(), c.height) << c.boxWidth << "x" << c.boxHeight << " " << c.centre;
  }
}

TEST(StretchCopyRect, NearestDoublingAndTheEmptyDestination) {
  TBitmap src(4, 4, pf24bit);
  Pattern(src);
  TBitmap dst(6, 6, pf24bit);
  Fill(dst, 7, 7, 7);
  pix.StretchCopyRect(false, src, dst, {0, 0, 2, 2}, {1, 1, 5, 5});
  // Nearest with ratio 0.5: destination 0..3 read rows 0, 1, 1, 1 (1.75 -> 2, the last).
  const int map[4] = {0, 1, 1, 1};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(dst, x + 1, y + 1), At(src, map[x], map[y])) << x << "," << y;
  EXPECT_EQ(At(dst, 0, 0), Grey(7));
  EXPECT_EQ(At(dst, 5, 5), Grey(7));
  TBitmap before;
  before.Assign(dst);
  pix.StretchCopyRect(true, src, dst, {0, 0, 2, 2}, {1, 1, 1, 5});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(dst, x, y), At(before, x, y));
}

TEST(StretchCopyRect, OutsideTheSourceShowsItsBrushColour) {
  TBitmap src(2, 2, pf24bit);
  Fill(src, 0, 0, 0);
  src.Canvas().Brush.Color = RGB(0, 0, 200);
  TBitmap dst(3, 1, pf24bit);
  pix.StretchCopyRect(false, src, dst, {1, 0, 4, 1}, {0, 0, 3, 1});
  EXPECT_EQ(At(dst, 0, 0), Grey(0));
  EXPECT_EQ(At(dst, 1, 0), Rgb(0, 0, 200));
  EXPECT_EQ(At(dst, 2, 0), Rgb(0, 0, 200));
}

TEST(StretchCopyRect, AnEmptySourceRectanglePaintsTheDestinationInTheBrushColour) {
  // The empty work bitmap is scaled up (bilinear) to the destination size,
  // its new pixels in the source's brush colour, and drawn there.
  const TRect empties[] = {{1, 0, 1, 2}, {0, 1, 2, 1}, {0, 0, 0, 0}};
  for (const TRect& empty : empties) {
    TBitmap src(2, 2, pf24bit);
    Fill(src, 0, 0, 0);
    src.Canvas().Brush.Color = RGB(0, 150, 0);
    TBitmap dst(4, 3, pf24bit);
    Fill(dst, 5, 5, 5);
    pix.StretchCopyRect(true, src, dst, empty, {1, 1, 3, 3});
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x < 3 && y >= 1;
        EXPECT_EQ(At(dst, x, y), inside ? Rgb(0, 150, 0) : Grey(5))
            << empty.Left << "," << empty.Top << " at " << x << "," << y;
      }
  }
}

TEST(StretchCopyRect, ARectangleInsideThePictureScalesAsItsCopyWould) {
  // Read straight from the picture's rows, the view's zoomed copy must equal
  // the long way: the rectangle copied into a 24-bit bitmap, that scaled,
  // and drawn at the destination (clipped to the target).
  struct Case {
    TPixelFormat pf;
    bool bilinear;
    TRect source, dest;
  };
  for (Case c : {Case{pf24bit, true, {13, 7, 260, 190}, {2, 3, 61, 50}}, Case{pf32bit, true, {0, 0, 301, 211}, {-5, -9, 90, 70}},
                 Case{pf24bit, false, {40, 20, 70, 41}, {0, 0, 200, 150}}, Case{pf32bit, false, {1, 1, 300, 210}, {10, 10, 77, 33}}}) {
    TBitmap picture(301, 211, c.pf);
    for (int y = 0; y < 211; ++y) {
      uint8_t* p = picture.ScanLine(y);
      for (int x = 0; x < 301 * (c.pf == pf32bit ? 4 : 3); ++x) p[x] = uint8_t(x * 7 + y * 13 + (x * y) % 11);
    }
    TBitmap expected(120, 90, pf24bit), target(120, 90, pf24bit);
    Fill(expected, 9, 9, 9);
    Fill(target, 9, 9, 9);
    TBitmap work(c.source.Width(), c.source.Height(), pf24bit);
    pixel::DrawBitmapAt(work, -c.source.Left, -c.source.Top, picture);
    if (c.bilinear)
      pix.ResizeBilinear(work, c.dest.Width(), c.dest.Height());
    else
      pix.ResizeNearest(work, c.dest.Width(), c.dest.Height());
    pixel::DrawBitmapAt(expected, c.dest.Left, c.dest.Top, work);

    pix.StretchCopyRect(c.bilinear, picture, target, c.source, c.dest);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(At(target, x, y), At(expected, x, y)) << "at " << x << "," << y << ", format " << c.pf
                                                        << (c.bilinear ? " bilinear" : " nearest");
  }
}

TEST(FindContentBounds, BoundsAreInclusiveAndEmptyWithoutContent) {
  TBitmap pic(6, 5, pf24bit);
  int l, t, r, b;
  pix.FindContentBounds(pic, clWhite, l, t, r, b);
  EXPECT_EQ(l, 6);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 0);
  Put(pic, 2, 3, 0, 0, 0);
  Put(pic, 4, 1, 10, 10, 10);
  Put(pic, 5, 4, 255, 0, 0);  // red equal to the background's: not content
  pix.FindContentBounds(pic, clWhite, l, t, r, b);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(b, 3);
}

TEST(CropToRect, EmptyOrFullRectanglesChangeNothing) {
  TBitmap pic(60, 60, pf24bit);
  Pattern(pic);
  pix.CropToRect(pic, 10, 10, 10, 50);
  EXPECT_EQ(pic.Width(), 60);
  pix.CropToRect(pic, 5, 5, 65, 65);  // same size as the picture
  EXPECT_EQ(pic.Width(), 60);
  EXPECT_EQ(At(pic, 0, 0), Rgb(0, 0, 0, 0));
}

TEST(CropToRect, CropsAndKeepsWhatTheShiftDoesNotCover) {
  TBitmap pic(5, 5, pf24bit);
  Pattern(pic);
  TBitmap original;
  original.Assign(pic);
  TBitmap a;
  a.Assign(pic);
  pix.CropToRect(a, 1, 1, 3, 4);
  ASSERT_EQ(a.Width(), 2);
  ASSERT_EQ(a.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(At(a, x, y), At(original, x + 1, y + 1));
  // Past the right edge: columns 3 and 4 shift to 0 and 1; column 2 is not
  // covered by the shifted picture and keeps its own pixels.
  TBitmap b;
  b.Assign(pic);
  pix.CropToRect(b, 3, 0, 6, 5);
  ASSERT_EQ(b.Width(), 3);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(At(b, 0, y), At(original, 3, y));
    EXPECT_EQ(At(b, 1, y), At(original, 4, y));
    EXPECT_EQ(At(b, 2, y), At(original, 2, y));
  }
}

TEST(ResizeCanvas, AnchorsPlaceTheOldPicture) {
  struct Case {
    int anchor, w, h, x, y;
  };
  // 2 x 2 enlarged to 5 x 4: dx = 3, dy = 2.
  const Case cases[] = {{0, 5, 4, 3, 2}, {1, 5, 4, 0, 2}, {2, 5, 4, 1, 1}, {3, 5, 4, 3, 0}, {4, 5, 4, 0, 0},
                        {5, 2, 4, 0, 2}, {6, 2, 4, 0, 0}, {7, 5, 2, 0, 0}, {8, 5, 2, 3, 0}};
  for (const Case& c : cases) {
    TBitmap pic(2, 2, pf24bit);
    Fill(pic, 1, 2, 3);
    pix.ResizeCanvas(pic, 5, 4, c.anchor);
    ASSERT_EQ(pic.Width(), c.w) << "anchor " << c.anchor;
    ASSERT_EQ(pic.Height(), c.h) << "anchor " << c.anchor;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x >= c.x && x < c.x + 2 && y >= c.y && y < c.y + 2;
        EXPECT_EQ(At(pic, x, y), inside ? Rgb(1, 2, 3) : Grey(255)) << "anchor " << c.anchor << " at " << x << "," << y;
      }
  }
}

TEST(ResizeCanvas, CentredOddGrowthAndBrushColour) {
  TBitmap pic(100, 100, pf24bit);
  Fill(pic, 0, 0, 0);
  pic.Canvas().Brush.Color = RGB(10, 20, 30);
  pix.ResizeCanvas(pic, 201, 201, 2);  // 101 div 2 = 50
  EXPECT_EQ(At(pic, 49, 50), Rgb(10, 20, 30));
  EXPECT_EQ(At(pic, 50, 50), Grey(0));
  EXPECT_EQ(At(pic, 149, 149), Grey(0));
  EXPECT_EQ(At(pic, 150, 149), Rgb(10, 20, 30));
  TBitmap small(4, 4, pf24bit);
  Pattern(small);
  TBitmap original;
  original.Assign(small);
  pix.ResizeCanvas(small, 2, 2, 0);  // shrinking bottom right: drawn at (-2, -2)
  EXPECT_EQ(At(small, 0, 0), At(original, 2, 2));
  EXPECT_EQ(At(small, 1, 1), At(original, 3, 3));
}

TEST(AddBorders, EnlargesWithAColouredBorder) {
  TBitmap pic(2, 1, pf24bit);
  Fill(pic, 1, 2, 3);
  pix.AddBorders(pic, 1, 2, 3, 0, RGB(50, 60, 70));
  ASSERT_EQ(pic.Width(), 6);
  ASSERT_EQ(pic.Height(), 3);
  EXPECT_EQ(At(pic, 0, 2), Rgb(50, 60, 70));
  EXPECT_EQ(At(pic, 1, 2), Rgb(1, 2, 3));
  EXPECT_EQ(At(pic, 2, 2), Rgb(1, 2, 3));
  EXPECT_EQ(At(pic, 3, 2), Rgb(50, 60, 70));
  EXPECT_EQ(At(pic, 1, 1), Rgb(50, 60, 70));
}

TEST(CanvasCopyMode, DrawingOperationsGoThroughThePicturesCopyMode) {
  // Each of these draws a bitmap onto a picture's canvas, so the canvas's
  // copy mode applies: with cmSrcInvert the drawn pixels are XORed with what
  // the picture holds at that moment. Greys 10, 20, 40, 50: 10^20 = 30,
  // 20^40 = 60, 50^10 = 56, 255^10 = 245.
  const auto greyRow = [](TBitmap& b, const std::vector<int>& greys) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(int(greys.size()), 1);
    for (size_t x = 0; x < greys.size(); ++x) Put(b, int(x), 0, greys[x], greys[x], greys[x]);
  };
  const auto stretchTen = [&](bool bilinear) {
    return [&, bilinear](TBitmap& p) {
      TBitmap source;
      greyRow(source, {10});
      pix.StretchCopyRect(bilinear, source, p, {0, 0, 1, 1}, {0, 0, 2, 1});
    };
  };
  struct Case {
    const char* name;
    std::vector<int> start;
    std::function<void(TBitmap&)> run;
    std::vector<int> expected;
  };
  const Case cases[] = {
      // Drawn onto itself at (-1, 0), then cut to 2 wide.
      {"crop", {10, 20, 40}, [](TBitmap& p) { pix.CropToRect(p, 1, 0, 3, 1); }, {30, 60}},
      // Filled with 50 at 2 x 1, the 1 x 1 copy drawn at (1, 0).
      {"borders", {10}, [](TBitmap& p) { pix.AddBorders(p, 1, 0, 0, 0, RGB(50, 50, 50)); }, {50, 56}},
      // Resized to 2 x 1 (the new pixel white), then [10, 10] drawn at (0, 0).
      {"nearest", {10}, [](TBitmap& p) { pix.ResizeNearest(p, 2, 1); }, {0, 245}},
      // The source scaled to [10, 10] and drawn onto the 50s.
      {"stretch copy, nearest", {50, 50}, stretchTen(false), {56, 56}},
      {"stretch copy, bilinear", {50, 50}, stretchTen(true), {56, 56}},
  };
  for (const Case& c : cases) {
    TBitmap picture;
    greyRow(picture, c.start);
    picture.Canvas().CopyMode = cmSrcInvert;
    c.run(picture);
    ASSERT_EQ(picture.Width(), int(c.expected.size())) << c.name;
    for (int x = 0; x < picture.Width(); ++x)
      EXPECT_EQ(At(picture, x, 0), Grey(c.expected[size_t(x)])) << c.name << " at " << x;
  }
}

TEST(DrawFrameBands, BandsTakeTheColourBlendedWithTheTexture) {
  TBitmap texture(6, 6, pf24bit);
  Fill(texture, 0, 0, 200);
  for (double fraction : {1.0, 0.0, 0.5}) {
    TBitmap pic(6, 6, pf24bit);
    Fill(pic, 9, 9, 9);
    pixel::DrawFrameBands(pix, pic, RGB(100, 0, 0), 1, 2, texture, fraction, pbmNormal);
    // 1.0: the plain colour; 0.0: the texture; 0.5: (0.5 x (100 - 0) + 0, 0, 0.5 x -200 + 200).
    const Bgra band = fraction == 1.0 ? Rgb(100, 0, 0) : fraction == 0.0 ? Rgb(0, 0, 200) : Rgb(50, 0, 100);
    EXPECT_EQ(At(pic, 0, 3), band) << fraction;   // left band (width 1)
    EXPECT_EQ(At(pic, 5, 3), band) << fraction;   // right band
    EXPECT_EQ(At(pic, 3, 1), band) << fraction;   // top band (height 2)
    EXPECT_EQ(At(pic, 3, 4), band) << fraction;   // bottom band
    EXPECT_EQ(At(pic, 1, 2), Grey(9)) << fraction;  // inside
    EXPECT_EQ(At(pic, 4, 3), Grey(9)) << fraction;
    EXPECT_EQ(pic.Canvas().Brush.Color, RGB(100, 0, 0));
  }
}

TEST(FillWithTexture, TilesAlignToThePictureOrigin) {
  TBitmap texture(10, 10, pf24bit);
  Pattern(texture);
  TBitmap pic(20, 20, pf24bit);
  Fill(pic, 1, 1, 1);
  pix.FillWithTexture(pic, 5, 5, 15, 15, texture);
  EXPECT_EQ(At(pic, 5, 5), At(texture, 5, 5));
  EXPECT_EQ(At(pic, 10, 10), At(texture, 0, 0));
  EXPECT_EQ(At(pic, 14, 12), At(texture, 4, 2));
  EXPECT_EQ(At(pic, 4, 5), Grey(1));
  EXPECT_EQ(At(pic, 15, 15), Grey(1));
  TBitmap empty;
  pix.FillWithTexture(pic, 0, 0, 20, 20, empty);
  EXPECT_EQ(At(pic, 0, 0), Grey(1));
}

TEST(CopyRectOffset, CopiesWhereTheSourceReaches) {
  TBitmap src(4, 3, pf24bit);
  Pattern(src);
  TBitmap dst(4, 4, pf24bit);
  Fill(dst, 5, 5, 5);
  // Source origin (2, 1) onto the target rectangle (0, 0)-(3, 3).
  pix.CopyRectOffset(src, dst, {2, 1, 0, 0}, {0, 0, 3, 3});
  EXPECT_EQ(At(dst, 0, 0), At(src, 2, 1));
  EXPECT_EQ(At(dst, 1, 1), At(src, 3, 2));
  EXPECT_EQ(At(dst, 2, 0), Grey(5));  // source column 4 is outside
  EXPECT_EQ(At(dst, 0, 2), Grey(5));  // source row 3 is outside
  EXPECT_EQ(At(dst, 3, 3), Grey(5));  // outside the target rectangle
}

}  // namespace
