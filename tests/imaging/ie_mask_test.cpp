/*
 * Tests TIEMask, a selection mask held as bottom-up rows of 1 or 8 bits per pixel, together with
 * the bounding box and the "full" mark kept beside those rows. The tests also cover
 * CopyThroughMask and the mask's drawing into platform bitmaps. AllocBits must come before any
 * pixel write, because a mask without rows drops SetPixel. SetPixel, FillRowSpan and FillPolygons
 * keep the box and mark in step. Writes made straight through GetScanline, and Fill, leave them
 * alone until SyncBoundingBox, SyncFull or a polygon call recomputes them from the rows.
 */
#include "imaging/ie_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"

namespace {

// Expected mask bounds, inclusive at both ends: a single pixel at (5, 7) gives {5, 7, 5, 7}.
struct Box {
  int left, top, right, bottom;
};

// Checks all four edges, so one wrong side is reported by name; `what` labels which step of a test
// failed.
void ExpectBox(const TIEMask& m, Box b, const std::string& what) {
  EXPECT_EQ(m.Left(), b.left) << what;
  EXPECT_EQ(m.Top(), b.top) << what;
  EXPECT_EQ(m.Right(), b.right) << what;
  EXPECT_EQ(m.Bottom(), b.bottom) << what;
}

// Every pixel of the mask against a predicate of what should be selected.
void ExpectSelection(const TIEMask& m, const std::function<bool(int, int)>& selected, const std::string& what) {
  // ASSERT_EQ stops at the first mismatching pixel and returns from this helper only; the calling
  // test goes on with its later checks.
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x)
      ASSERT_EQ(m.IsPointInside(x, y), selected(x, y)) << what << " at (" << x << ", " << y << ")";
}

// Counts through IsPointInside over Width x Height, so a mask without rows counts 0 because its
// width and height are 0.
int CountSelected(const TIEMask& m) {
  int n = 0;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) n += m.IsPointInside(x, y) ? 1 : 0;
  return n;
}

// Both corners are inclusive. SetPixel is used rather than a direct row write so that the box
// grows with each selected pixel.
void SelectRect(TIEMask& m, int x1, int y1, int x2, int y2, int value) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) m.SetPixel(x, y, value);
}

// A point whose x is kPolygonSeparator ends one polygon in a FillPolygons list and starts the
// next.
TPoint Sep() { return Point(TIEMask::kPolygonSeparator, 0); }

}  // namespace

// A default mask has no rows: GetPixel reads 0 and SetPixel has nowhere to write, so the box stays
// empty.
TEST(TIEMask, NewMaskIsEmptyWithoutBits) {
  TIEMask m;
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_FALSE(m.HasBits());
  EXPECT_FALSE(m.Full());
  EXPECT_EQ(m.GetPixel(0, 0), 0);
  m.SetPixel(0, 0, 1);  // nothing to write into
  EXPECT_TRUE(m.IsEmpty());
}

// Runs the same checks at both depths, because the row layouts differ.
TEST(TIEMask, FreeBitsDropsTheRowsButKeepsBoxAndFullMark) {
  for (int bpp : {1, 8}) {
    const std::string what = std::to_string(bpp) + "-bit";
    TIEMask m;
    m.AllocBits(10, 10, bpp);
    m.Fill(255);
    // Fill does not grow the box (see EmptyMaskCopiesNothing), so this single pixel alone sets the
    // box to {5, 7, 5, 7}.
    m.SetPixel(5, 7, 255);
    m.FreeBits();
    EXPECT_FALSE(m.HasBits()) << what;
    EXPECT_EQ(m.Width(), 0) << what;
    EXPECT_EQ(m.Height(), 0) << what;
    EXPECT_EQ(m.BitsPerPixel(), 0) << what;
    EXPECT_EQ(m.RowLength(), 0) << what;
    ExpectBox(m, {5, 7, 5, 7}, what + " box after FreeBits");
    EXPECT_TRUE(m.Full()) << what;

    // A freed mask's box has no rows behind it: nothing is written through it.
    TIEBitmap dest, src;
    dest.Allocate(10, 10, ieGray8);
    src.Allocate(10, 10, ieGray8);
    src.Fill(200);
    dest.Fill(10);
    // The box still names (5, 7), but with no rows behind it the destination keeps its 10.
    CopyThroughMask(m, dest, src, false, false);
    EXPECT_EQ(dest.GetScanline(7)[5], 10) << what;
  }
}

// Rows round their bit count up to a multiple of 32. For example, 33 one-bit pixels need 5 bytes
// and get 8, and 13 eight-bit pixels get 16. A fresh allocation also has an empty box and no full
// mark.
TEST(TIEMask, RowLengthIsPaddedToFourBytes) {
  struct Case { int width, bpp, rowLength; } cases[] = {
      {1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {1, 8, 4}, {4, 8, 4}, {5, 8, 8}, {13, 8, 16},
  };
  for (const auto& c : cases) {
    TIEMask m;
    m.AllocBits(c.width, 3, c.bpp);
    EXPECT_EQ(m.RowLength(), c.rowLength) << c.width << " pixels at " << c.bpp << " bits";
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.Full());
  }
}

TEST(TIEMask, RowsLieBottomUpAndBitsMostSignificantFirst) {
  TIEMask m;
  m.AllocBits(20, 4, 1);
  // x = 9 lies in byte 9 / 8 = 1 at bit 9 % 8 = 1 counted from the top, which is 0x80 >> 1 = 0x40.
  m.SetPixel(9, 1, 1);  // byte 1, bit 6
  // Rows are stored bottom-up, so row y of a 4-row mask sits at storage row 4 - 1 - y, here 2.
  const int row = 4 - 1 - 1;
  EXPECT_EQ(m.Bits()[row * m.RowLength() + 1], 0x40);
  EXPECT_EQ(m.GetScanline(1), m.Bits() + row * m.RowLength());
  EXPECT_EQ(m.GetPixel(9, 1), 0x40) << "1-bit GetPixel gives the bit's own weight";

  TIEMask g;
  g.AllocBits(5, 3, 8);
  // Only the low byte of 0x1C8 is stored. Row 0 of a 3-row mask is storage row 2.
  g.SetPixel(4, 0, 0x1C8);  // low byte taken
  EXPECT_EQ(g.Bits()[2 * g.RowLength() + 4], 0xC8);
  EXPECT_EQ(g.GetPixel(4, 0), 0xC8);
}

// Only non-zero values extend the box. Coordinates outside the mask, such as -1 or x = Width, are
// dropped without touching it.
TEST(TIEMask, SetPixelGrowsTheBoxOnlyForSelectingValues) {
  TIEMask m;
  m.AllocBits(16, 16, 8);
  m.SetPixel(5, 7, 1);
  ExpectBox(m, {5, 7, 5, 7}, "first pixel");
  m.SetPixel(-1, 0, 255);
  m.SetPixel(16, 3, 255);
  ExpectBox(m, {5, 7, 5, 7}, "points outside change nothing");
  m.SetPixel(2, 9, 3);
  ExpectBox(m, {2, 7, 5, 9}, "second pixel");
  m.SetPixel(0, 0, 0);
  ExpectBox(m, {2, 7, 5, 9}, "0 does not select");
}

// For 8-bit masks, only the value 255 keeps the full mark; for 1-bit masks, any non-zero value
// keeps it.
TEST(TIEMask, FullMarkFollowsFillAndPixelWrites) {
  TIEMask g;
  g.AllocBits(6, 5, 8);
  g.Fill(255);
  EXPECT_TRUE(g.Full());
  g.SetPixel(3, 4, 0);
  EXPECT_FALSE(g.Full());
  EXPECT_TRUE(g.IsEmpty()) << "writing 0 does not grow the box";
  g.Fill(255);
  g.SetPixel(2, 2, 255);
  EXPECT_TRUE(g.Full()) << "255 keeps an 8-bit mask full";
  g.SetPixel(2, 2, 254);
  EXPECT_FALSE(g.Full());

  TIEMask b;
  b.AllocBits(11, 3, 1);
  b.Clear();
  EXPECT_FALSE(b.Full());
  b.Fill(255);
  EXPECT_TRUE(b.Full());
  b.SetPixel(10, 2, 1);
  EXPECT_TRUE(b.Full()) << "any non-zero value keeps a 1-bit mask full";
  b.SetPixel(10, 2, 0);
  EXPECT_FALSE(b.Full());
  // SyncFull recomputes the mark from the rows. An 11-pixel row is one whole byte plus 3 bits, so
  // the trailing partial byte must be checked too.
  b.SyncFull();
  EXPECT_FALSE(b.Full());
  b.SetPixel(10, 2, 1);
  b.SyncFull();
  EXPECT_TRUE(b.Full()) << "SyncFull looks at the pixels past the whole bytes";

  // No rows: nothing contradicts the mark.
  TIEMask none;
  // With no rows there are no pixels to contradict the mark, so SyncFull reports full.
  none.SyncFull();
  EXPECT_TRUE(none.Full());
}

// Runs at both depths because the direct writes land at different byte offsets.
TEST(TIEMask, SyncBoundingBoxFollowsDirectWrites) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(40, 12, bpp);
    m.Fill(0);
    ASSERT_TRUE(m.IsEmpty());
    uint8_t* row3 = m.GetScanline(3);
    uint8_t* row10 = m.GetScanline(10);
    if (bpp == 1) {
      // Byte 4 holds pixels 32..39; 0x10 is the fourth bit from the top, so this selects x = 32 +
      // 3 = 35.
      row3[4] = 0x10;   // x = 35
      row10[1] = 0x80;  // x = 8
    } else {
      row3[35] = 7;
      row10[8] = 200;
    }
    EXPECT_TRUE(m.IsEmpty()) << "direct writes leave the box alone";
    // Only this scan of the rows brings the box up to the two directly written pixels.
    m.SyncBoundingBox();
    ExpectBox(m, {8, 3, 35, 10}, std::to_string(bpp) + "-bit");
    m.Clear();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(CountSelected(m), 0);
  }
}

// FillRowSpan clips x to 0..Width - 1 and returns the number of pixels written; a span with x2 <
// x1 writes none. A row outside the mask is clamped to the nearest row, not dropped. For example,
// 17..40 on a 20-wide row writes 17..19, which is 3 pixels. A first and last of -1 mean no pixel
// is selected.
TEST(TIEMask, FillRowSpanClipsAndCountsPixels) {
  struct Case { int x1, x2, y, written, first, last; } cases[] = {
      {2, 5, 1, 4, 2, 5},       // inside
      {-3, 1, 1, 2, 0, 1},      // left end clipped
      {17, 40, 1, 3, 17, 19},   // right end clipped
      {6, 5, 1, 0, -1, -1},     // x2 < x1
      {3, 4, -1, 2, 3, 4},      // row above the mask: the top row
      {3, 4, 6, 2, 3, 4},       // row below the mask: the bottom row
  };
  for (int bpp : {1, 8}) {
    for (const auto& c : cases) {
      TIEMask m;
      m.AllocBits(20, 6, bpp);
      const std::string what = std::to_string(bpp) + "-bit span " + std::to_string(c.x1) + ".." +
                               std::to_string(c.x2) + " row " + std::to_string(c.y);
      EXPECT_EQ(m.FillRowSpan(255, c.x1, c.x2, c.y), c.written) << what;
      // Mirrors the row clamp in FillRowSpan: y = -1 lands on row 0, and y = 6 on row 5.
      const int row = std::max(0, std::min(c.y, 5));
      ExpectSelection(m, [&](int x, int y) { return y == row && x >= c.first && x <= c.last; }, what);
    }
  }
}

// Pixels written straight into the rows are seen by a polygon call even when
// it brings no polygon: its full mark and box are taken from the rows.
TEST(TIEMask, PolygonCallWithoutPolygonsResyncsMarkAndBox) {
  const std::vector<TPoint> sep = {Point(TIEMask::kPolygonSeparator, 0)};
  struct Case { const char* what; const TPoint* points; int count; } cases[] = {
      {"no points", nullptr, 0}, {"a lone separator", sep.data(), 1}};
  for (int bpp : {1, 8}) {
    for (const Case& c : cases) {
      const std::string what = std::to_string(bpp) + "-bit, " + c.what;
      TIEMask m;
      m.AllocBits(12, 9, bpp);
      m.Fill(255);
      m.SetPixel(2, 3, 255);
      ASSERT_TRUE(m.Full());
      m.GetScanline(4)[0] = 0;  // unselects (0, 4) (and 1..7 of a 1-bit row)
      // Even with no polygon to draw, the call rereads the rows. The cleared byte drops the full
      // mark, and the box widens from (2, 3) to the whole 12 x 9 mask, since Fill had set every
      // byte.
      m.FillPolygons(255, c.points, c.count);
      EXPECT_FALSE(m.Full()) << what;
      ExpectBox(m, {0, 0, 11, 8}, what);

      TIEMask e;
      e.AllocBits(12, 9, bpp);
      e.SetPixel(5, 7, 255);
      // Clears the only selected pixel behind the box's back, so the resync must find no pixel and
      // leave the box empty.
      e.GetScanline(7)[bpp == 1 ? 0 : 5] = 0;
      e.FillPolygons(255, c.points, c.count);
      EXPECT_TRUE(e.IsEmpty()) << what;
    }
  }
}

// Clearing 3..12 inclusive is 10 pixels, at either depth, and it drops the full mark.
TEST(TIEMask, ZeroSpanClearsPixelsOfEitherDepth) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(20, 3, bpp);
    m.Fill(255);
    ASSERT_TRUE(m.Full());
    EXPECT_EQ(m.FillRowSpan(0, 3, 12, 1), 10);
    EXPECT_FALSE(m.Full()) << bpp << "-bit";
    ExpectSelection(m, [](int x, int y) { return !(y == 1 && x >= 3 && x <= 12); }, std::to_string(bpp) + "-bit");
  }
}

// A span keeps a full mask full only if it writes the selecting value: 255 at 8 bits, 1 at 1 bit.
// Writing 128 breaks the mark.
TEST(TIEMask, SpanKeepsFullMarkOnlyWhenItSelectsFully) {
  TIEMask g;
  g.AllocBits(8, 2, 8);
  g.Fill(255);
  g.FillRowSpan(255, 0, 7, 0);
  EXPECT_TRUE(g.Full());
  g.FillRowSpan(128, 0, 0, 0);
  EXPECT_FALSE(g.Full());

  TIEMask b;
  b.AllocBits(8, 2, 1);
  b.Fill(255);
  b.FillRowSpan(1, 0, 7, 0);
  EXPECT_TRUE(b.Full());
}

// An 8-bit mask stays full only for the value 255 itself: other values whose
// low byte is 255 write a full byte but clear the mark, as Fill does.
TEST(TIEMask, EightBitFullMarkKeptOnlyForValue255) {
  struct Case {
    int value;
    bool full;
  };
  // 511, -1 and -257 all have 0xFF as their low byte (-257 is 0xFFFFFEFF), so they store the same
  // byte as 255 yet still clear the mark.
  const Case cases[] = {{255, true}, {511, false}, {-1, false}, {-257, false}, {254, false}};
  for (const Case& c : cases) {
    TIEMask px;
    px.AllocBits(4, 3, 8);
    px.Fill(255);
    px.SetPixel(1, 1, c.value);
    EXPECT_EQ(px.Full(), c.full) << "SetPixel " << c.value;
    // GetPixel returns only the stored low byte, so 511 reads back as 255.
    EXPECT_EQ(px.GetPixel(1, 1), c.value & 0xFF) << "SetPixel " << c.value;

    TIEMask span;
    span.AllocBits(4, 3, 8);
    span.Fill(255);
    EXPECT_EQ(span.FillRowSpan(c.value, 0, 3, 2), 4);
    EXPECT_EQ(span.Full(), c.full) << "FillRowSpan " << c.value;

    TIEMask fill;
    fill.AllocBits(4, 3, 8);
    fill.Fill(c.value);
    EXPECT_EQ(fill.Full(), c.full) << "Fill " << c.value;
  }
}

// The corners at 0 and 10 select columns and rows 0..9: the right and bottom edges are excluded,
// giving 100 pixels. The mark stays off because the mask is 16 x 16.
TEST(TIEMask, SquarePolygonSelectsItsInterior) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(16, 16, bpp);
    std::vector<TPoint> square = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
    m.FillPolygons(255, square);
    EXPECT_EQ(CountSelected(m), 100);
    ExpectSelection(m, [](int x, int y) { return x <= 9 && y <= 9; }, "square");
    ExpectBox(m, {0, 0, 9, 9}, "square box");
    EXPECT_FALSE(m.Full());
  }
}

TEST(TIEMask, TrianglePolygonFollowsItsSlantedEdge) {
  // The edge from (8, 0) to (0, 8) steps one column left per row, so row y
  // covers columns 0 .. 7 - y.
  TIEMask m;
  m.AllocBits(12, 12, 8);
  m.FillPolygons(200, {Point(0, 0), Point(8, 0), Point(0, 8)});
  ExpectSelection(m, [](int x, int y) { return y < 8 && x <= 7 - y; }, "triangle");
  // An 8-bit mask stores the polygon's value itself, not 255.
  EXPECT_EQ(m.GetPixel(0, 0), 200);
  ExpectBox(m, {0, 0, 7, 7}, "triangle box");
}

TEST(TIEMask, SelfCrossingPolygonUsesEvenOddRule) {
  // A bow tie: edges (0,0)-(8,8) and (8,0)-(0,8) cross at row 4.
  TIEMask m;
  m.AllocBits(10, 10, 1);
  // With the even-odd rule, the top and bottom triangles lie inside two edges and stay unselected.
  // Only the left triangle and the right one, which stops short of x = 8, are selected.
  m.FillPolygons(1, {Point(0, 0), Point(8, 8), Point(8, 0), Point(0, 8)});
  ExpectSelection(
      m, [](int x, int y) { return y < 8 && ((x < y && x < 8 - y) || (x >= y && x >= 8 - y && x < 8)); }, "bow tie");
}

TEST(TIEMask, SeparatorSplitsPolygons) {
  TIEMask m;
  m.AllocBits(30, 10, 1);
  std::vector<TPoint> pts = {Point(1, 1), Point(5, 1), Point(5, 5), Point(1, 5), Sep(),
                             Point(20, 2), Point(24, 2), Point(24, 8), Point(20, 8)};
  m.FillPolygons(1, pts);
  ExpectSelection(m, [](int x, int y) {
    return (x >= 1 && x <= 4 && y >= 1 && y <= 4) || (x >= 20 && x <= 23 && y >= 2 && y <= 7);
  }, "two squares");
  // The box is the union of both squares.
  ExpectBox(m, {1, 1, 23, 7}, "two squares box");
}

TEST(TIEMask, FullCoveringPolygonMarksFull) {
  TIEMask m;
  m.AllocBits(6, 4, 8);
  m.FillPolygons(255, {Point(0, 0), Point(6, 0), Point(6, 4), Point(0, 4)});
  EXPECT_TRUE(m.Full()) << "FillPolygons ends with SyncFull";
}

TEST(TIEMask, ZeroPolygonErasesAndLeavesTheBox) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(20, 10, bpp);
    // Selects 2..9 x 2..7 so the box is set before the erase.
    SelectRect(m, 2, 2, 9, 7, 255);
    // Erase the right half of the selection.
    m.FillPolygons(0, {Point(6, 0), Point(20, 0), Point(20, 10), Point(6, 10)});
    ExpectSelection(m, [](int x, int y) { return x >= 2 && x <= 5 && y >= 2 && y <= 7; },
                    std::to_string(bpp) + "-bit erase");
    // Erasing neither grows nor shrinks the box: it keeps the extent it had.
    ExpectBox(m, {2, 2, 9, 7}, "box after erasing");
  }
}

// A polygon that writes no pixel must leave the box and the earlier pixel as they were.
TEST(TIEMask, PolygonThatWritesNothingKeepsBoxInStep) {
  TIEMask m;
  m.AllocBits(20, 20, 1);
  m.SetPixel(3, 4, 1);
  // Entirely outside the mask.
  m.FillPolygons(1, {Point(30, 30), Point(40, 30), Point(40, 40), Point(30, 40)});
  ExpectBox(m, {3, 4, 3, 4}, "box keeps the pixel selected before");
  // Degenerate (no area).
  m.FillPolygons(1, {Point(5, 5), Point(12, 12)});
  ExpectBox(m, {3, 4, 3, 4}, "after a degenerate polygon");
  EXPECT_EQ(CountSelected(m), 1);

  TIEMask empty;
  empty.AllocBits(10, 10, 8);
  // Lies wholly above and left of the mask, so nothing is written and the box stays empty.
  empty.FillPolygons(255, {Point(-9, -9), Point(-2, -9), Point(-2, -2)});
  EXPECT_TRUE(empty.IsEmpty());
}

// dx and dy are passed by reference. Without clipping, the move is cut short so the box stays
// inside the mask, and the amount actually moved is written back.
TEST(TIEMask, TranslateWithoutClipReducesTheMove) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(20, 10, bpp);
    SelectRect(m, 3, 2, 6, 4, 255);
    int dx = -5, dy = 1;
    m.Translate(dx, dy, false);
    // The box's left edge 3 can move at most 3 to the left, so -5 becomes -3; dy = 1 fits and
    // stays.
    EXPECT_EQ(dx, -3);
    EXPECT_EQ(dy, 1);
    ExpectSelection(m, [](int x, int y) { return x <= 3 && y >= 3 && y <= 5; }, std::to_string(bpp) + "-bit moved");
    ExpectBox(m, {0, 3, 3, 5}, "moved box");

    int ex = 30, ey = 30;
    m.Translate(ex, ey, false);
    // The box's right edge 3 can reach 19, so dx becomes 16; the bottom edge 5 can reach 9, so dy
    // becomes 4.
    EXPECT_EQ(ex, 20 - 1 - 3);
    EXPECT_EQ(ey, 10 - 1 - 5);
    ExpectBox(m, {16, 7, 19, 9}, "moved to the far corner");
  }
}

// With clipping, dx and dy are kept as given. Pixels pushed past the edge are lost, and the old
// area is cleared.
TEST(TIEMask, TranslateWithClipDropsWhatLeavesAndClearsTheOldBox) {
  for (int bpp : {1, 8}) {
    const std::string what = std::to_string(bpp) + "-bit";
    TIEMask m;
    m.AllocBits(12, 12, bpp);
    SelectRect(m, 2, 2, 5, 8, 255);
    int dx = -4, dy = 5;
    m.Translate(dx, dy, true);
    EXPECT_EQ(dx, -4) << what;
    EXPECT_EQ(dy, 5) << what;
    // Columns 4..5 land on 0..1; rows 2..6 land on 7..11; rows 7..8 and
    // columns 2..3 would leave the mask and are gone, from the old place too.
    ExpectSelection(m, [](int x, int y) { return x <= 1 && y >= 7; }, what);
    ExpectBox(m, {0, 7, 1, 11}, what);
  }
}

TEST(TIEMask, OneBitTranslateWritesWholeRunsOverAStaleTarget) {
  // Box (2,0)-(4,0) holds pixels 2 and 4; pixel 3 is clear. A direct row write
  // the box does not know of selects (7, 2). Moving by (4, 2) writes the run
  // 1 0 1 at columns 6..8 of row 2: its clear bit clears (7, 2).
  TIEMask m;
  m.AllocBits(16, 4, 1);
  m.SetPixel(2, 0, 1);
  m.SetPixel(4, 0, 1);
  m.GetScanline(2)[0] |= 0x01;  // pixel 7 of row 2
  int dx = 4, dy = 2;
  m.Translate(dx, dy, false);
  ExpectSelection(m, [](int x, int y) { return y == 2 && (x == 6 || x == 8); }, "moved run");
  ExpectBox(m, {6, 2, 8, 2}, "moved box");
}

// A clipped move of 50 columns takes every pixel off a 10-wide mask, so both the pixels and the
// box end up empty.
TEST(TIEMask, TranslateEverythingOutEmptiesTheMask) {
  TIEMask m;
  m.AllocBits(10, 10, 8);
  SelectRect(m, 1, 1, 3, 3, 90);
  int dx = 50, dy = 0;
  m.Translate(dx, dy, true);
  EXPECT_EQ(CountSelected(m), 0);
  EXPECT_TRUE(m.IsEmpty());
}

// Resize keeps the top-left pixels and clamps the box to the new size rather than rescanning: the
// right edge 70 and bottom edge 90 both become 49.
TEST(TIEMask, ResizeKeepsTopLeftContentAndClampsTheBox) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(100, 100, bpp);
    SelectRect(m, 40, 30, 70, 90, 255);
    m.Resize(50, 50);
    EXPECT_EQ(m.Width(), 50);
    EXPECT_EQ(m.Height(), 50);
    ExpectSelection(m, [](int x, int y) { return x >= 40 && y >= 30; }, std::to_string(bpp) + "-bit quarter");
    ExpectBox(m, {40, 30, 49, 49}, "clamped box");
  }
  // A box wholly past the new size is clamped too, not recomputed.
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(100, 100, bpp);
    m.SetPixel(80, 70, 255);
    m.Resize(50, 50);
    EXPECT_EQ(CountSelected(m), 0);
    ExpectBox(m, {49, 49, 49, 49}, std::to_string(bpp) + "-bit box past the new size");
  }
}

TEST(TIEMask, GrowingResizeDoesNotRevealRowPadding) {
  for (int bpp : {1, 8}) {
    TIEMask m;
    m.AllocBits(3, 2, bpp);
    // A 3-pixel row still has padding up to 4 bytes, or 32 bits at 1 bit per pixel.
    m.Fill(255);  // fills the row padding too
    // The grown columns and row must read unselected, even where Fill set the old padding; the new
    // empty area also clears the full mark.
    m.Resize(9, 3);
    ExpectSelection(m, [](int x, int y) { return x < 3 && y < 2; }, std::to_string(bpp) + "-bit grown");
    EXPECT_FALSE(m.Full());
  }
}

// A size the mask cannot hold is refused before anything changes: the mask
// keeps its size, rows, box and full mark and stays usable.
TEST(TIEMask, RefusedResizeKeepsTheMask) {
  // INT_MAX on either side, or 200000 x 200000 = 4e10 pixels, cannot be held, so Resize must throw
  // before changing anything.
  struct Case { int width, height; } cases[] = {{INT_MAX, 1}, {1, INT_MAX}, {200000, 200000}};
  for (int bpp : {1, 8}) {
    for (const Case& c : cases) {
      const std::string what = std::to_string(bpp) + "-bit to " + std::to_string(c.width) + " x " + std::to_string(c.height);
      TIEMask m;
      m.AllocBits(20, 10, bpp);
      m.Fill(255);
      // Clearing one pixel drops the full mark, and the next write sets the box to the single
      // pixel (7, 6).
      m.SetPixel(4, 3, 0);
      m.SetPixel(7, 6, 255);
      const bool full = m.Full();
      EXPECT_ANY_THROW(m.Resize(c.width, c.height)) << what;
      EXPECT_EQ(m.Width(), 20) << what;
      EXPECT_EQ(m.Height(), 10) << what;
      // 20 one-bit pixels pad to 4 bytes; 20 eight-bit pixels already fill 20 bytes.
      EXPECT_EQ(m.RowLength(), bpp == 1 ? 4 : 20) << what;
      EXPECT_EQ(m.Full(), full) << what;
      ExpectBox(m, {7, 6, 7, 6}, what);
      ExpectSelection(m, [](int x, int y) { return !(x == 4 && y == 3); }, what);
    }
  }
}

// ---------------------------------------------------------------------------

TEST(CopyThroughMask, EightBitMaskBlendsRGB24) {
  // Each channel becomes d + floor((s - d) x m / 256). For example, with d = 200, s = 100 and m =
  // 64 that is 200 - 25 = 175. Because the divisor is 256, m = 255 gives 254, not 255.
  struct Case { uint8_t m, d, s, expected; } cases[] = {
      {128, 0, 255, 127},   // 255 x 128 / 256 = 127.5
      {255, 0, 255, 254},   // never quite the source
      {64, 200, 100, 175},  // -100 x 64 / 256 = -25
      {1, 10, 0, 9},        // -10 / 256 floors to -1
      {0, 33, 99, 33},      // unselected
  };
  for (const auto& c : cases) {
    TIEMask mask;
    mask.AllocBits(2, 1, 8);
    mask.SetPixel(0, 0, 255);
    // Writing 255 first fixes the box on pixel 0. The second write then sets the weight, which may
    // be 0 and so could not have grown the box itself.
    mask.SetPixel(0, 0, c.m);  // the box stays on pixel 0
    TIEBitmap dst(2, 1, ieRGB24), src(2, 1, ieRGB24);
    dst.SetPixelRGB24(0, 0, TIERGB{c.d, c.d, c.d});
    // The green channel differs from the others, so only blue and red are checked against the
    // expected value.
    src.SetPixelRGB24(0, 0, TIERGB{c.s, uint8_t(c.s / 2), c.s});
    CopyThroughMask(mask, dst, src, false, false);
    const TIERGB got = dst.GetPixelRGB24(0, 0);
    EXPECT_EQ(int(got.b), int(c.expected)) << "m " << int(c.m) << " d " << int(c.d) << " s " << int(c.s);
    EXPECT_EQ(int(got.r), int(c.expected));
  }
}

TEST(CopyThroughMask, OneBitMaskCopiesSelectedPixelsFromABoxCopy) {
  TIEMask mask;
  mask.AllocBits(6, 5, 1);
  mask.SetPixel(2, 1, 1);
  mask.SetPixel(4, 3, 1);  // box (2,1)-(4,3)
  TIEBitmap dst(6, 5, ieGray8);
  dst.Fill(10);
  TIEBitmap box(3, 3, ieGray8);  // the processed box copy
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) box.SetPixelByte(x, y, uint8_t(100 + 10 * y + x));
  // With the last argument true, the source is read relative to the box's corner: mask pixel (2,
  // 1) takes box-copy pixel (0, 0), and (4, 3) takes (2, 2).
  CopyThroughMask(mask, dst, box, false, true);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool selected = (x == 2 && y == 1) || (x == 4 && y == 3);
      const int expected = selected ? 100 + 10 * (y - 1) + (x - 2) : 10;
      EXPECT_EQ(int(dst.GetPixelByte(x, y)), expected) << x << "," << y;
    }
}

TEST(CopyThroughMask, DifferentLayoutsAreNotTouched) {
  TIEMask mask;
  mask.AllocBits(2, 2, 1);
  mask.Fill(255);
  // Gives the mask a real box, so the destination stays untouched only because of the layout
  // mismatch.
  mask.SyncBoundingBox();
  TIEBitmap dst(2, 2, ieGray8), src(2, 2, ieRGB24);
  dst.Fill(7);
  src.Fill(double(0xFFFFFF));
  CopyThroughMask(mask, dst, src, false, false);
  EXPECT_EQ(int(dst.GetPixelByte(1, 1)), 7);
}

TEST(CopyThroughMask, EmptyMaskCopiesNothing) {
  TIEMask mask;
  mask.AllocBits(2, 2, 8);
  // Fill leaves the box empty, and CopyThroughMask copies nothing through an empty box.
  mask.Fill(255);  // bytes set but the box left empty
  TIEBitmap dst(2, 2, ieGray8), src(2, 2, ieGray8);
  dst.Fill(1);
  src.Fill(2);
  CopyThroughMask(mask, dst, src, false, false);
  EXPECT_EQ(int(dst.GetPixelByte(0, 0)), 1);
}

// ---------------------------------------------------------------------------
// Drawing for an image view.

TEST(TIEMaskDrawing, DrawInvertedInvertsSelectedPixelsThroughTheStretch) {
  TIEMask m;
  m.AllocBits(4, 4, 1);
  m.SetPixel(1, 2, 1);
  TBitmap target(8, 8, pf24bit);  // white; the mask drawn twice as large
  // The destination rectangle is twice the source rectangle, so mask pixel (1, 2) covers target
  // pixels 2..3 by 4..5, and the white there inverts to black.
  m.DrawInverted(target, Rect(0, 0, 8, 8), Rect(0, 0, 4, 4));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool selected = x / 2 == 1 && y / 2 == 2;
      EXPECT_EQ(target.GetPixel(x, y), selected ? clBlack : clWhite) << x << "," << y;
    }
}

TEST(TIEMaskDrawing, UnselectedShadeIsACheckerboardOverTheBoxRegion) {
  // Two selected pixels give the box (1, 1)..(4, 4); at twice the size the
  // box shows on target pixels 2..9, and only there is shaded, the parity
  // counted from the box's corner.
  struct Case {
    int zoom;
  } cases[] = {{1}, {2}};
  for (const Case& c : cases) {
    TIEMask m;
    m.AllocBits(6, 6, 1);
    m.SetPixel(1, 1, 1);
    m.SetPixel(4, 4, 1);
    const int size = 6 * c.zoom;
    // One extra column and row past the drawn rectangle check that nothing is shaded outside it.
    TBitmap target(size + 1, size + 1, pf24bit);
    m.DrawUnselectedShade(target, Rect(0, 0, size, size));
    for (int y = 0; y <= size; ++y)
      for (int x = 0; x <= size; ++x) {
        const int mx = x / c.zoom, my = y / c.zoom;
        const bool inBox = x < size && y < size && mx >= 1 && mx <= 4 && my >= 1 && my <= 4;
        const bool selected = (mx == 1 && my == 1) || (mx == 4 && my == 4);
        // Parity is measured from the box's corner, which lands on target pixel (zoom, zoom).
        const int cx = x - c.zoom, cy = y - c.zoom;
        const bool shaded = inBox && !selected && ((cx + cy) % 2 == 0);
        EXPECT_EQ(target.GetPixel(x, y), shaded ? RGB(97, 97, 97) : clWhite)
            << "zoom " << c.zoom << " at " << x << "," << y;
      }
  }
}

TEST(TIEMaskDrawing, OutlineMarksTheBorderOfTheSelection) {
  TIEMask m;
  m.AllocBits(10, 10, 8);
  SelectRect(m, 2, 3, 7, 8, 255);
  TBitmap target(10, 10, pf24bit);
  // Only border pixels of the selected rectangle change; the interior and everything outside stay
  // white.
  m.DrawOutline(target, clRed, clBlue, 0, Rect(0, 0, 10, 10));
  bool sawRed = false, sawBlue = false;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 7 && y >= 3 && y <= 8;
      const bool border = inside && (x == 2 || x == 7 || y == 3 || y == 8);
      const TColor c = target.GetPixel(x, y);
      if (border) {
        EXPECT_TRUE(c == clRed || c == clBlue) << x << "," << y;
        sawRed |= c == clRed;
        sawBlue |= c == clBlue;
      } else {
        EXPECT_EQ(c, clWhite) << x << "," << y;
      }
    }
  EXPECT_TRUE(sawRed && sawBlue) << "the two colours alternate along the outline";
  // The runs of four start at the box's corner (2, 3).
  EXPECT_EQ(target.GetPixel(2, 3), clRed);
  EXPECT_EQ(target.GetPixel(5, 3), clRed);
  EXPECT_EQ(target.GetPixel(6, 3), clBlue);
  // Going down the left column, rows 3..6 form the first red run, so row 7 starts a blue one.
  EXPECT_EQ(target.GetPixel(2, 7), clBlue);
}
