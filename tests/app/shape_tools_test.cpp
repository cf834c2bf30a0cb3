/*
 * Tests the paint bucket (FloodFill and ReplaceColor), the deformer DeformAt, and the shape-mask
 * builder together with the calls that paint through its mask. Small helpers build 24-bit pictures
 * from a flat colour, a pattern or rows of letters, and read pictures and masks back as rows of
 * letters, so most expectations are drawn pictures. Work areas end one past their last column and
 * row, while the shape bounds returned and passed on name their last column and row. Several tests
 * repeat a call under TParallelLimit(1) and compare pixel for pixel, showing that the thread count
 * does not change the result.
 */
#include "app/shape_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/canvas_tools.h"
#include "app/retouch_operations.h"
#include "platform/parallel.h"

namespace {

constexpr TColor kRed = RGB(255, 0, 0);

// A 24-bit row stores blue, green, red for each pixel, so the bytes are written in that order.
void Flat(TBitmap& b, int w, int h, TColor c) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  }
}

// A picture drawn from rows of letters: '.' white, 'k' black, 'g' grey 128.
void FromRows(TBitmap& b, const std::vector<std::string>& rows) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(int(rows[0].size()), int(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const char c = rows[y][x];
      b.SetPixel(int(x), int(y), c == 'k' ? RGB(0, 0, 0) : c == 'g' ? RGB(128, 128, 128) : RGB(255, 255, 255));
    }
}

// The picture as rows of letters: 'r' red, '.' white, 'k' black, '?' other.
std::vector<std::string> Letters(const TBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      r += c == kRed ? 'r' : c == RGB(255, 255, 255) ? '.' : c == RGB(0, 0, 0) ? 'k' : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

// The mask's red bytes as rows: '#' 255, '.' 0, '+' between.
std::vector<std::string> MaskRows(const TBitmap& m, const TRect& r) {
  std::vector<std::string> rows;
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::string s;
    for (int x = r.Left; x < r.Right; ++x) {
      const int v = m.ScanLine(y)[x * 3 + 2];
      s += v == 255 ? '#' : v == 0 ? '.' : '+';
    }
    rows.push_back(s);
  }
  return rows;
}

// A solid colour at full amount and no transparency, so every filled pixel becomes exactly kRed,
// which Letters prints as 'r'.
TPaintSourceSetup RedPaint() {
  TPaintSourceSetup s;
  s.Source = psColor;
  s.Color = kRed;
  s.Amount = 1;
  s.Transparency = 0;
  return s;
}

// A one-pixel, sharp, unfilled outline, the base each shape test changes as needed.
TShapeOptions Options(int tool) {
  TShapeOptions o;
  o.Tool = tool;
  o.Antialias = false;
  o.Filled = false;
  o.PenWidth = 1;
  return o;
}

}  // namespace

// --- Paint bucket ---------------------------------------------------------------------------------

TEST(FloodFill, ToleranceZeroTakesExactlyTheConnectedSeedColour) {
  TBitmap b;
  FromRows(b, {".....k..",
                        "kkkk.k..",
                        "...k.k.g",
                        "...kkk..",
                        ".......k"});
  // The white path runs along row 0 and down column 4 to row 2; black closes it off on every side,
  // diagonals included, so the white below and to the right stays. The grey pixel prints as '?'
  // only because Letters has no letter for it.
  Tmypix pix;
  ASSERT_TRUE(FloodFill(b, {0, 0}, {0, 0, 8, 5}, TFillOptions{}, RedPaint(), nullptr, pix));
  EXPECT_EQ(Letters(b), (std::vector<std::string>{"rrrrrk..",
                                                   "kkkkrk..",
                                                   "...krk.?",
                                                   "...kkk..",
                                                   ".......k"}));
}

TEST(FloodFill, PressOutsideTheWorkAreaChangesNothing) {
  TBitmap b;
  Flat(b, 6, 6, RGB(255, 255, 255));
  Tmypix pix;
  // The work area's Right and Bottom of 5 are exclusive, so (5, 5) lies outside, as does x = -1;
  // both calls return false and paint nothing.
  EXPECT_FALSE(FloodFill(b, {5, 5}, {0, 0, 5, 5}, TFillOptions{}, RedPaint(), nullptr, pix));
  EXPECT_FALSE(ReplaceColor(b, {-1, 2}, {0, 0, 5, 5}, TFillOptions{}, RedPaint(), nullptr, pix));
  EXPECT_EQ(Letters(b), std::vector<std::string>(6, "......"));
}

TEST(FloodFill, StaysInsideTheWorkAreaAndTheSelection) {
  TBitmap b;
  Flat(b, 6, 4, RGB(255, 255, 255));
  tmaskarray cells;
  cells.SetSize(7, 5);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 4; ++y) cells[x][y] = 1;
  Tmypix pix;
  // The fill keeps to columns that are both in the work area (1 to 4) and selected (0 to 2), so
  // only columns 1 and 2 turn red. The cell array is one larger than the picture in each
  // direction.
  ASSERT_TRUE(FloodFill(b, {1, 1}, {1, 0, 5, 4}, TFillOptions{}, RedPaint(), &cells, pix));
  EXPECT_EQ(Letters(b), std::vector<std::string>(4, ".rr..."));
}

TEST(FloodFill, LimitShrinksTheToleranceToNothingAtDistance100) {
  TBitmap b;
  Flat(b, 230, 3, RGB(40, 40, 40));
  Tmypix pix;
  TFillOptions o;
  // With Limit, the allowed difference falls with distance from the press point: the press is at x
  // = 10, so x = 110 lies at distance 100 and x = 0 at distance 10.
  o.Tolerance = 0.5;
  o.Limit = true;
  ASSERT_TRUE(FloodFill(b, {10, 1}, {0, 0, 230, 3}, o, RedPaint(), nullptr, pix));
  EXPECT_EQ(b.GetPixel(110, 1), kRed);  // distance 100: allowance 0, the same colour still passes
  EXPECT_NE(b.GetPixel(111, 1), kRed);
  EXPECT_EQ(b.GetPixel(0, 1), kRed);
}

TEST(FloodFill, AFlatPictureOfTwentyFourMegapixelsFillsWhole) {
  TBitmap b;
  Flat(b, 6000, 4000, RGB(10, 20, 30));
  Tmypix pix;
  std::vector<uint8_t> filled;
  // The optional vector receives one byte per pixel, 1 where the fill reached, so the count shows
  // the whole 6000 x 4000 picture was filled.
  ASSERT_TRUE(FloodFill(b, {3000, 2000}, {0, 0, 6000, 4000}, TFillOptions{}, RedPaint(), nullptr, pix, &filled));
  for (int y : {0, 1999, 3999})
    for (int x : {0, 2999, 5999}) EXPECT_EQ(b.GetPixel(x, y), kRed) << x << "," << y;
  EXPECT_EQ(std::count(filled.begin(), filled.end(), 1), 6000 * 4000);
}

TEST(FloodFill, AntialiasSoftensOnlyTheFillsEdge) {
  TBitmap b;
  FromRows(b, {"kkkkkkk",
                        "k.....k",
                        "k.....k",
                        "k.....k",
                        "kkkkkkk"});
  TBitmap one;
  one.Assign(b);
  Tmypix pix;
  TFillOptions o;
  o.Antialias = true;
  ASSERT_TRUE(FloodFill(b, {3, 2}, {0, 0, 7, 5}, o, RedPaint(), nullptr, pix));
  // The inner pixel keeps the fill colour, the frame stays black, an edge
  // pixel becomes the mean of its four neighbours (2 red, 2 black).
  EXPECT_EQ(b.GetPixel(3, 2), kRed);
  EXPECT_EQ(b.GetPixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(b.GetPixel(3, 0), RGB(0, 0, 0));
  // (1, 1) reads two black and two red neighbours: (0 + 0 + 255 + 255) / 4 = 127.5, stored as 128.
  EXPECT_EQ(b.GetPixel(1, 1), RGB(128, 0, 0));
  // Softened in place, row by row: (2, 1) became 160 before (3, 1) reads it: (0 + 255 + 160 + 255) / 4.
  EXPECT_EQ(b.GetPixel(2, 1), RGB(160, 0, 0));
  EXPECT_EQ(b.GetPixel(3, 1), RGB(168, 0, 0));
  {
    // The single-thread run on the copy must give the same pixels, so the order-dependent
    // softening does not depend on how the rows are split among threads.
    TParallelLimit single(1);
    ASSERT_TRUE(FloodFill(one, {3, 2}, {0, 0, 7, 5}, o, RedPaint(), nullptr, pix));
  }
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b.GetPixel(x, y), one.GetPixel(x, y));
}

TEST(FloodFill, PaintSourcesRecolourTheFilledPixels) {
  struct Case {
    int source;
    double amount;
    TColor expected;
  } cases[] = {
      {psBrightness, 0.5, RGB(150, 60, 30)},   // Round(1.5 c)
      {psRed, 1.0, RGB(200, 40, 20)},          // red doubled
      {psContrast, 1.0, RGB(73, 0, 0)},        // c + (c - 127), clamped
      {psCyan, 1.0, RGB(100, 60, 30)},         // green and blue x 1.5
  };
  for (const Case& c : cases) {
    TBitmap b;
  Flat(b, 3, 3, RGB(100, 40, 20));
    TPaintSourceSetup src;
    src.Source = c.source;
    src.Amount = c.amount;
    // Transparency is paired with the amount as 1 - amount; on the flat picture 100, 40, 20 the
    // brightness case gives 1.5 x each channel: 150, 60, 30.
    src.Transparency = 1 - c.amount;
    Tmypix pix;
    ASSERT_TRUE(FloodFill(b, {1, 1}, {0, 0, 3, 3}, TFillOptions{}, src, nullptr, pix));
    // The corner (2, 2) is reached from the centre across the flat picture, so it shows the
    // source's effect.
    EXPECT_EQ(b.GetPixel(2, 2), c.expected) << "source " << c.source;
  }
}

TEST(FloodFill, TheBucketRoundsSaturationWithThePixelAndReplaceAfterIt) {
  // Grey 54; red 101 + 23.5 and blue 21 - 16.5 fall on halves.
  const struct {
    bool replace;
    TColor expected;
  } cases[] = {{false, RGB(124, 33, 4)}, {true, RGB(125, 33, 5)}};
  for (const auto& c : cases) {
    TBitmap b;
    Flat(b, 3, 3, RGB(101, 40, 21));
    TPaintSourceSetup src;
    src.Source = psSaturation;
    src.Amount = 0.5;
    src.Transparency = 0.5;
    Tmypix pix;
    if (c.replace) {
      ASSERT_TRUE(ReplaceColor(b, {1, 1}, {0, 0, 3, 3}, TFillOptions{}, src, nullptr, pix));
    } else {
      ASSERT_TRUE(FloodFill(b, {1, 1}, {0, 0, 3, 3}, TFillOptions{}, src, nullptr, pix));
    }
    // The change is half of each channel's distance from 54: red +23.5, green -7, blue -16.5. The
    // bucket rounds 124.5 to 124 and 4.5 to 4; replace adds Round(23.5) = 24 and Round(-16.5) =
    // -16, giving 125 and 5. Halves go to the even neighbour.
    EXPECT_EQ(b.GetPixel(1, 1), c.expected) << (c.replace ? "replace: c + Round(change)" : "bucket: Round(change + c)");
  }
}

TEST(ReplaceColor, ReachesPixelsThatAreNotConnected) {
  TBitmap b;
  FromRows(b, {"..k..",
                        "kkkkk",
                        "..k.g"});
  Tmypix pix;
  // Every white pixel in the work area is replaced, including those cut off by the black row; the
  // grey pixel keeps its colour and prints as '?'.
  ASSERT_TRUE(ReplaceColor(b, {0, 0}, {0, 0, 5, 3}, TFillOptions{}, RedPaint(), nullptr, pix));
  EXPECT_EQ(Letters(b), (std::vector<std::string>{"rrkrr", "kkkkk", "rrkr?"}));
}

TEST(ReplaceColor, TextureSourceWithoutATextureIsBlack) {
  TBitmap b;
  Flat(b, 4, 2, RGB(200, 200, 200));
  TPaintSourceSetup src;
  src.Source = psTexture;
  Tmypix pix;
  ASSERT_TRUE(ReplaceColor(b, {0, 0}, {0, 0, 4, 2}, TFillOptions{}, src, nullptr, pix));
  // With no texture set, the replaced pixels come out black.
  EXPECT_EQ(b.GetPixel(3, 1), RGB(0, 0, 0));
}

// --- Deformer -------------------------------------------------------------------------------------

namespace {
// Each channel follows a different formula of x and y, so a pixel moved from elsewhere almost
// always shows a different colour.
void Pattern(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
}
}  // namespace

// The pinch takes its sources from farther out, so the border's sources fall
// on or beyond the border and the border stays.
TEST(DeformAt, EachTypeMovesTheInsideAndThePinchKeepsTheBorder) {
  for (int type : {dtPinch, dtBulge, dtWhirlAnticlockwise, dtWhirlClockwise}) {
    TBitmap source;
  Pattern(source, 40, 30);
    TBitmap b;
    b.Assign(source);
    // The deformation reads from the untouched source and writes into b. A radius of 30 around
    // (20, 15) reaches every edge of the 40 x 30 picture, so the changed rectangle starts at
    // column 0 and ends at row 30.
    const TRect changed = DeformAt(b, source, {20, 15}, 20, 30, type, nullptr);
    EXPECT_EQ(changed.Left, 0);
    EXPECT_EQ(changed.Bottom, 30);
    int moved = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool border = (x == 0 || y == 0 || x == 39 || y == 29) && type == dtPinch;
        if (border) { EXPECT_EQ(b.GetPixel(x, y), source.GetPixel(x, y)) << type << " at " << x << "," << y; }
        moved += b.GetPixel(x, y) != source.GetPixel(x, y);
      }
    EXPECT_GT(moved, 100) << "type " << type;
    // Only for the types at or before dtBulge in their enumeration is the centre pixel checked to
    // keep its colour.
    if (type <= dtBulge) { EXPECT_EQ(b.GetPixel(20, 15), source.GetPixel(20, 15)); }
  }
}

TEST(DeformAt, RadiusZeroChangesNothingAndThreadsDoNotMatter) {
  TBitmap source;
  Pattern(source, 50, 50);
  TBitmap b;
  b.Assign(source);
  // The fifth argument is the radius; at 0 the returned rectangle is empty and no pixel changes.
  EXPECT_TRUE(DeformAt(b, source, {25, 25}, 7, 0, dtPinch, nullptr).IsEmpty());
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(b.GetPixel(x, y), source.GetPixel(x, y));
  TBitmap one;
  one.Assign(source);
  // b still equals the source here, so both whirls start from the same picture and must end
  // identical.
  DeformAt(b, source, {25, 25}, 9, 20, dtWhirlClockwise, nullptr);
  {
    TParallelLimit single(1);
    DeformAt(one, source, {25, 25}, 9, 20, dtWhirlClockwise, nullptr);
  }
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(b.GetPixel(x, y), one.GetPixel(x, y));
}

TEST(DeformAt, UnselectedPixelsStay) {
  TBitmap source;
  Pattern(source, 40, 40);
  TBitmap b;
  b.Assign(source);
  tmaskarray cells;
  cells.SetSize(41, 41);
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 41; ++y) cells[x][y] = 1;
  // Only columns 0 to 19 are selected, so the bulge around (20, 20) may move only the left half.
  DeformAt(b, source, {20, 20}, 20, 15, dtBulge, &cells);
  int movedLeft = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 20; x < 40; ++x) ASSERT_EQ(b.GetPixel(x, y), source.GetPixel(x, y));
    for (int x = 0; x < 20; ++x) movedLeft += b.GetPixel(x, y) != source.GetPixel(x, y);
  }
  EXPECT_GT(movedLeft, 0);
}

// --- Shapes ---------------------------------------------------------------------------------------

TEST(ShapeMask, RectangleFromEitherCornerGivesTheSameMaskAndBounds) {
  Tmypix pix;
  const TRect wa{0, 0, 10, 8};
  TShapeOptions o = Options(tcRectangle);
  TShapePoints a, b;
  a.Press = {2, 1}, a.Current = {7, 5};
  b.Press = {7, 5}, b.Current = {2, 1};
  TBitmap ma, mb;
  const TRect ra = BuildShapeMask(ma, 10, 8, o, a, wa, pix);
  const TRect rb = BuildShapeMask(mb, 10, 8, o, b, wa, pix);
  // The box 2..7 by 1..5 grown by 4 is -2..11 by -3..9; clipped to columns 0..9 and rows 0..7 it
  // gives {0, 0, 9, 7}.
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(ra, (TRect{0, 0, 9, 7}));  // grown by 2 x pen + 2, clipped to the last column and row
  // The outline stops one short of the far corner: columns 2 to 6 and rows 1 to 4 for corners (2,
  // 1) and (7, 5).
  const std::vector<std::string> expected = {"..........",
                                             "..#####...",
                                             "..#...#...",
                                             "..#...#...",
                                             "..#####...",
                                             "..........",
                                             "..........",
                                             ".........."};
  EXPECT_EQ(MaskRows(ma, {0, 0, 10, 8}), expected);
  EXPECT_EQ(MaskRows(mb, {0, 0, 10, 8}), expected);
}

TEST(ShapeMask, FilledStylesAndTheFreeHandPath) {
  Tmypix pix;
  TShapeOptions o = Options(tcRectangle);
  o.Filled = true;
  o.FillMode = 0;
  TShapePoints p;
  p.Press = {1, 1}, p.Current = {5, 4};
  TBitmap m;
  BuildShapeMask(m, 7, 6, o, p, {0, 0, 7, 6}, pix);
  EXPECT_EQ(MaskRows(m, {0, 0, 7, 6}), (std::vector<std::string>{".......", ".####..", ".####..", ".####..", ".......",
                                                                   "......."}));
  // A fill style outside the table is solid too.
  o.FillMode = 9;
  TBitmap m9;
  BuildShapeMask(m9, 7, 6, o, p, {0, 0, 7, 6}, pix);
  EXPECT_EQ(MaskRows(m9, {0, 0, 7, 6}), MaskRows(m, {0, 0, 7, 6}));

  TShapeOptions f = Options(tcPencil);
  TShapePoints path;
  path.Points = {{1, 1}, {4, 1}, {4, 3}};
  TBitmap mf;
  const TRect r = BuildShapeMask(mf, 6, 5, f, path, {0, 0, 6, 5}, pix);
  EXPECT_EQ(MaskRows(mf, {0, 0, 6, 5}), (std::vector<std::string>{"......", ".####.", "....#.", "....#.", "......"}));
  // The path covers columns 1 to 4 and rows 1 to 3; its bounds reach the mask's last column 5 and
  // last row 4 after growing and clipping.
  EXPECT_EQ(r, (TRect{0, 0, 5, 4}));
}

TEST(ShapeMask, AntialiasedLineHasSoftEdgesAndSharpOneDoesNot) {
  Tmypix pix;
  TShapeOptions o = Options(tcLine);
  TShapePoints p;
  p.Press = {1, 1}, p.Current = {12, 6};
  TBitmap sharp, soft;
  BuildShapeMask(sharp, 14, 8, o, p, {0, 0, 14, 8}, pix);
  o.Antialias = true;
  BuildShapeMask(soft, 14, 8, o, p, {0, 0, 14, 8}, pix);
  const auto count = [](const TBitmap& m, char k) {
    int n = 0;
    for (const std::string& r : MaskRows(m, {0, 0, 14, 8})) n += int(std::count(r.begin(), r.end(), k));
    return n;
  };
  EXPECT_EQ(count(sharp, '+'), 0);
  // From (1, 1) to (12, 6) the sharp line sets one full pixel in each of the 12 columns and no
  // partial ones.
  EXPECT_EQ(count(sharp, '#'), 12);
  EXPECT_GT(count(soft, '+'), 0);
}

TEST(ShapeMask, UseBrushOutlinesWithTheBrushAndThePenDrawsNothing) {
  Tmypix pix;
  TShapeOptions o = Options(tcRectangle);
  o.UseBrush = true;
  o.BrushSize = 0;
  TShapePoints p;
  p.Press = {5, 5}, p.Current = {25, 20};
  TBitmap m;
  BuildShapeMask(m, 32, 28, o, p, {0, 0, 32, 28}, pix);
  // With the brush in use, a brush size of 0 leaves the mask empty: the pen does not draw in its
  // place.
  for (const std::string& r : MaskRows(m, {0, 0, 32, 28})) EXPECT_EQ(r, std::string(32, '.'));

  o.BrushSize = 3;
  o.StepPosition = 0;  // a spacing of 0 counts as 1
  TBitmap b;
  BuildShapeMask(b, 32, 28, o, p, {0, 0, 32, 28}, pix);
  EXPECT_GT(b.ScanLine(5)[15 * 3 + 2], 200);   // on the outline
  EXPECT_EQ(b.ScanLine(12)[15 * 3 + 2], 0);    // inside, unfilled
  EXPECT_GT(b.ScanLine(20)[25 * 3 + 2], 200);  // the far corner
  EXPECT_EQ(b.ScanLine(5)[1 * 3 + 2], 0);      // beyond the brush's reach
}

TEST(ShapeMask, WhichReleasesMakeASelection) {
  TShapePoints click;
  click.Press = {4, 4};
  // A geometric selection released where it was pressed makes no selection; one pixel of movement
  // does. Polygon lasso and Bezier selection make one even on a plain click, and the lasso needs
  // at least two points.
  EXPECT_FALSE(ShapeMakesSelection(tcFirstGeometricSelection + 4, click, {4, 4}));
  EXPECT_TRUE(ShapeMakesSelection(tcFirstGeometricSelection + 4, click, {5, 4}));
  EXPECT_TRUE(ShapeMakesSelection(tcPolygonLasso, click, {4, 4}));
  EXPECT_TRUE(ShapeMakesSelection(tcBezierSelection, click, {4, 4}));
  click.Points = {{4, 4}};
  EXPECT_FALSE(ShapeMakesSelection(tcLasso, click, {4, 4}));
  click.Points = {{4, 4}, {6, 6}};
  EXPECT_TRUE(ShapeMakesSelection(tcLasso, click, {4, 4}));
}

TEST(ApplyShapeMask, PaintsThroughTheMaskAndKeepsUnselectedPixels) {
  TBitmap picture;
  Flat(picture, 6, 3, RGB(255, 255, 255));
  TBitmap mask;
  Flat(mask, 6, 3, RGB(0, 0, 0));
  for (int x = 1; x < 5; ++x) mask.SetPixel(x, 1, RGB(255, 255, 255));
  mask.SetPixel(5, 1, RGB(128, 128, 128));
  Tmypix pix;
  // The bounds {0, 0, 5, 2} include column 5, so the grey 128 mask pixel there blends red half-way
  // into white: red stays 255 and green falls near 127.
  ApplyShapeMask(picture, mask, {0, 0, 5, 2}, RedPaint(), nullptr, {0, 0, 6, 3}, pix);
  EXPECT_EQ(Letters(picture), (std::vector<std::string>{"......", ".rrrr?", "......"}));
  const TColor half = picture.GetPixel(5, 1);
  EXPECT_EQ(GetRValue(half), 255);
  EXPECT_NEAR(GetGValue(half), 127, 2);

  TBitmap selected;
  Flat(selected, 6, 3, RGB(255, 255, 255));
  tmaskarray cells;
  cells.SetSize(7, 4);
  cells[2][1] = cells[3][1] = 1;
  // Only the two selected cells are painted, even where the mask is marked.
  ApplyShapeMask(selected, mask, {0, 0, 5, 2}, RedPaint(), &cells, {0, 0, 6, 3}, pix);
  EXPECT_EQ(Letters(selected), (std::vector<std::string>{"......", "..rr..", "......"}));
}

// Both gradient sources paint only within the shape's bounds: the global one
// is drawn over the whole work area first, and what lies beyond the bounds
// comes back as it was.
TEST(ApplyShapeMask, GradientSourcesPaintOnlyWithinTheBounds) {
  for (int source : {int(psLocalGradient), int(psGlobalGradient)}) {
    TBitmap picture;
    Flat(picture, 8, 6, RGB(255, 255, 255));
    TBitmap mask;
    Flat(mask, 8, 6, RGB(255, 255, 255));  // the whole mask marked
    TPaintSourceSetup src;
    src.Source = source;
    TRect drawnOver{};
    src.DrawGradient = [&drawnOver](TBitmap& p, const TRect& area) {
      drawnOver = area;
      for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x) p.SetPixel(x, y, RGB(0, 0, 255));
    };
    Tmypix pix;
    const TRect workArea{0, 0, 8, 6};
    ApplyShapeMask(picture, mask, {2, 1, 4, 3}, src, nullptr, workArea, pix);
    // The bounds {2, 1, 4, 3} name their last column and row, so the local gradient is drawn over
    // {2, 1, 5, 4}; the global one covers the whole work area first.
    const TRect expectedArea = source == psGlobalGradient ? workArea : TRect{2, 1, 5, 4};
    EXPECT_EQ(drawnOver.Left, expectedArea.Left) << source;
    EXPECT_EQ(drawnOver.Right, expectedArea.Right) << source;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inBounds = x >= 2 && x <= 4 && y >= 1 && y <= 3;
        EXPECT_EQ(picture.GetPixel(x, y), inBounds ? RGB(0, 0, 255) : RGB(255, 255, 255))
            << "source " << source << " at " << x << "," << y;
      }
  }
}

TEST(ApplyShapeMask, LayerAlphaBecomesAsOpaqueAsTheMask) {
  TBitmap layer(4, 2, pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) layer.ScanLine(y)[x * 4 + 3] = 255;
  layer.ScanLine(0)[0 * 4 + 3] = 10;
  TBitmap mask;
  Flat(mask, 8, 4, RGB(0, 0, 0));
  mask.SetPixel(2, 1, RGB(255, 255, 255));
  mask.SetPixel(3, 1, RGB(200, 200, 200));
  mask.SetPixel(5, 2, RGB(255, 255, 255));
  // The 4 x 2 layer sits at (2, 1) in the mask. Traced: mask 255 gives alpha 0 (from 10 and from
  // 255), mask 200 gives 55, and a black mask pixel leaves 255.
  ApplyShapeMaskToLayerAlpha(layer, {2, 1}, mask, {0, 0, 7, 3}, nullptr);
  EXPECT_EQ(layer.ScanLine(0)[0 * 4 + 3], 0);
  EXPECT_EQ(layer.ScanLine(0)[1 * 4 + 3], 55);
  EXPECT_EQ(layer.ScanLine(0)[2 * 4 + 3], 255);
  EXPECT_EQ(layer.ScanLine(1)[3 * 4 + 3], 0);
}

TEST(ShapeMask, HatchedFillStylesLeaveGapsAnchoredAtTheOrigin) {
  Tmypix pix;
  for (int style = 1; style < kFillModeItems; ++style) {
    TShapeOptions o = Options(tcRectangle);
    o.Filled = true;
    o.FillMode = style;
    TShapePoints p;
    p.Press = {0, 0}, p.Current = {40, 40};
    TBitmap m;
    BuildShapeMask(m, 40, 40, o, p, {0, 0, 40, 40}, pix);
    int white = 0, black = 0;
    // Rows and columns 0 and 39 are skipped so the outline does not count as fill.
    for (int y = 1; y < 39; ++y)
      for (int x = 1; x < 39; ++x) (m.ScanLine(y)[x * 3 + 2] == 255 ? white : black)++;
    EXPECT_GT(white, 0) << "style " << style;
    EXPECT_GT(black, white) << "style " << style;
    // The hatch repeats every 8 pixels from the bitmap's origin.
    for (int y = 1; y < 31; ++y)
      for (int x = 1; x < 31; ++x)
        ASSERT_EQ(m.ScanLine(y)[x * 3 + 2], m.ScanLine(y + 8)[(x + 8) * 3 + 2]) << style << " " << x << "," << y;
  }
}

TEST(ShapeMask, AntialiasedFreeHandIsSmoothedUpToTheWorkAreasLastColumnAndRow) {
  // The work area ends at column and row 9 of a larger picture; the path
  // runs along column and row 8, so the softening reaches the last column
  // and row of the work area and nothing beyond it.
  Tmypix pix;
  TShapeOptions o = Options(10);
  o.Antialias = true;
  TShapePoints p;
  p.Points = {{4, 3}, {8, 3}, {8, 8}, {4, 8}};
  TBitmap m;
  BuildShapeMask(m, 14, 14, o, p, {2, 2, 10, 10}, pix);
  const auto red = [&m](int x, int y) { return int(m.ScanLine(y)[x * 3 + 2]); };
  for (int y = 3; y <= 8; ++y) {
    EXPECT_GT(red(9, y), 0) << "last column, row " << y;
    EXPECT_LT(red(9, y), 255) << "last column, row " << y;
  }
  for (int x = 4; x <= 8; ++x) {
    EXPECT_GT(red(x, 9), 0) << "last row, column " << x;
    EXPECT_LT(red(x, 9), 255) << "last row, column " << x;
  }
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(red(10, i), 0) << "beyond the work area, row " << i;
    EXPECT_EQ(red(i, 10), 0) << "beyond the work area, column " << i;
  }
}

TEST(ShapeMask, ThePenWidthSetsTheAntialiasedEllipsesBoundsAndZeroAddsNothing) {
  // The ellipse's box grows by twice the pen width, then by the outline
  // width (twice the pen width) + 2. A typed width of 0 adds nothing of its
  // own; a negative one counts as 0 rather than shrinking the bounds.
  struct Case {
    int pen;
    TRect bounds;
  };
  // The box is 20..30 by 20..26. Pen 1 grows it by 2, then by 4: 14..36 by 14..32. Pen 3 grows it
  // by 6, then by 8: 6..44 by 6..40. Pen 0 grows it only by 2: 18..32 by 18..28.
  const Case cases[] = {
      {0, {18, 18, 32, 28}},
      {1, {14, 14, 36, 32}},
      {3, {6, 6, 44, 40}},
      {-2, {18, 18, 32, 28}},
  };
  Tmypix pix;
  for (const Case& c : cases) {
    for (const int tool : {13, 23}) {
      TShapeOptions o = Options(tool);
      o.Antialias = true;
      o.PenWidth = c.pen;
      TShapePoints p;
      p.Press = {20, 20};
      p.Current = {30, 26};
      TBitmap m;
      const TRect b = BuildShapeMask(m, 60, 60, o, p, {0, 0, 60, 60}, pix);
      EXPECT_EQ(b.Left, c.bounds.Left) << "pen " << c.pen << " tool " << tool;
      EXPECT_EQ(b.Top, c.bounds.Top) << "pen " << c.pen << " tool " << tool;
      EXPECT_EQ(b.Right, c.bounds.Right) << "pen " << c.pen << " tool " << tool;
      EXPECT_EQ(b.Bottom, c.bounds.Bottom) << "pen " << c.pen << " tool " << tool;
    }
  }
}

TEST(ShapeMask, AntialiasedFreeHandIsSmoothedByThePenWidthItHas) {
  // The path is smoothed over its extent grown by pen width + 2 with the
  // amount min(10, 6 x pen width + 6): 2 pixels and 6 for a pen of 0.
  struct Case {
    int pen, grow, amount;
  };
  const Case cases[] = {{0, 2, 6}, {1, 3, 10}, {2, 4, 10}};
  const std::vector<TPoint> path = {{10, 10}, {20, 12}, {22, 24}, {12, 22}};
  const TRect workArea{0, 0, 40, 40};
  Tmypix pix;
  for (const Case& c : cases) {
    TShapeOptions o = Options(10);
    o.Antialias = true;
    o.PenWidth = c.pen;
    TShapePoints p;
    p.Points = path;
    TBitmap got;
    BuildShapeMask(got, 40, 40, o, p, workArea, pix);

    TBitmap want;
    // The expected mask is built by hand from the same preparation, the path's lines and its end
    // pixel, then smoothed over the extent 10..22 by 10..24 grown by the case's amount.
    PrepareShapeMask(want, 40, 40, o);
    for (size_t i = 1; i < path.size(); ++i) pix.DrawLine(want, path[i - 1].X, path[i - 1].Y, path[i].X, path[i].Y);
    want.Canvas().SetPixel(path.back().X, path.back().Y, clWhite);
    pix.SmoothNeighbours(want, c.amount, 10 - c.grow, 10 - c.grow, 22 + c.grow, 24 + c.grow);
    EXPECT_EQ(MaskRows(got, workArea), MaskRows(want, workArea)) << "pen " << c.pen;
    bool same = true;
    // Each row's 120 bytes (40 pixels x 3) are compared, so every channel must match, not just the
    // red that MaskRows reads.
    for (int y = 0; y < 40 && same; ++y) same = std::equal(got.ScanLine(y), got.ScanLine(y) + 120, want.ScanLine(y));
    EXPECT_TRUE(same) << "pen " << c.pen;
  }
}
