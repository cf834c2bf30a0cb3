// The canvas mouse protocol's plain routines: the work-area handles and the
// new work area at the release, grid snapping, the polygon closing rule, the
// growing point queue, the two one-click selection tools and the copy of a
// tool's drawing into a layer.
#include <gtest/gtest.h>

#include <deque>

#include "app/canvas_mouse.h"

namespace {

// A 24-bit picture of one colour.
void Fill(TBitmap& b, int w, int h, TColor c) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
}

tmaskarray Cells(int w, int h) {
  tmaskarray m;
  m.SetSize(w + 5, h + 5);
  return m;
}

int SetCells(const tmaskarray& m, int w, int h) {
  int n = 0;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) n += m[x][y] ? 1 : 0;
  return n;
}

TEST(WorkAreaHandles, TheHoverTestFindsEdgesCornersAndTheInside) {
  // Work area (10, 20, 110, 80): right edge column 109, bottom row 79. At zoom
  // 1 the tolerance is Round(7) + 1 = 8 pixels.
  const TRect wa{10, 20, 110, 80};
  const struct {
    TPoint p;
    double zoom;
    TShiftState shift;
    int code;
    int cursor;
    bool anchored;
    TPoint anchor;
  } cases[] = {
      {{60, 50}, 1, 0, 0, 53, false, {}},                 // inside, no Shift
      {{60, 50}, 1, ssShift, 13, 54, false, {}},          // inside with Shift: move
      {{60, 50}, 1, ssShift | ssCtrl, 0, 53, false, {}},  // not Shift alone
      {{12, 50}, 1, 0, 3, 50, true, {109, 79}},           // left edge
      {{107, 50}, 1, 0, 4, 50, true, {10, 20}},           // right edge
      {{60, 22}, 1, 0, 1, 51, true, {109, 79}},           // top edge
      {{60, 77}, 1, 0, 2, 51, true, {10, 20}},            // bottom edge
      {{10, 20}, 1, 0, 9, 59, true, {109, 79}},           // top left corner
      {{108, 20}, 1, 0, 10, 58, true, {10, 79}},          // top right
      {{10, 78}, 1, 0, 11, 58, true, {109, 20}},          // bottom left
      {{108, 78}, 1, 0, 12, 59, true, {10, 20}},          // bottom right
      {{60, 29}, 1, 0, 0, 53, false, {}},                 // 9 rows below the top: outside the tolerance
      {{60, 23}, 4, 0, 0, 53, false, {}},                 // zoom 4: tolerance Round(1.75) + 1 = 3
      {{60, 22}, 0.5, 0, 1, 51, true, {109, 79}},
  };
  for (const auto& c : cases) {
    const TWorkAreaHandle h = WorkAreaHoverTest(wa, c.p, c.zoom, c.shift);
    SCOPED_TRACE(testing::Message() << "point " << c.p.X << "," << c.p.Y << " zoom " << c.zoom);
    EXPECT_EQ(h.Code, c.code);
    EXPECT_EQ(h.Cursor, c.cursor);
    EXPECT_EQ(h.HasAnchor, c.anchored);
    if (c.anchored) {
      EXPECT_EQ(h.Anchor, c.anchor);
    }
  }
  const TWorkAreaHandle corner = WorkAreaHoverTest(wa, {108, 20}, 1, 0);
  EXPECT_EQ(corner.GrabbedCorner, (TPoint{109, 20}));
  EXPECT_EQ(corner.FixedCorner, (TPoint{10, 79}));
  EXPECT_FLOAT_EQ(corner.Ratio, 100.0f / 60.0f);
  EXPECT_TRUE(corner.Landscape);
}

TEST(WorkAreaHandles, TheReleaseGivesTheNewWorkArea) {
  const int W = 200, H = 150;
  const TRect wa{10, 10, 100, 101};
  const struct {
    const char* what;
    int handle;
    TPoint c, p, k;
    TRect expected;
  } cases[] = {
      {"a click without a drag", 0, {40, 40}, {40, 40}, {}, {0, 0, W, H}},
      {"a line has no height", 0, {40, 70}, {90, 70}, {}, {0, 0, W, H}},
      {"a new frame, either direction", 0, {30, 20}, {80, 60}, {}, {30, 20, 81, 61}},
      {"a frame dragged beyond the picture is clipped", 0, {-20, -5}, {250, 60}, {}, {0, 0, W, 61}},
      {"the top edge from row 10 to row 30", 1, {50, 30}, {99, 100}, {}, {10, 30, 100, 101}},
      {"the bottom edge", 2, {50, 120}, {10, 10}, {}, {10, 10, 100, 121}},
      {"the left edge", 3, {5, 40}, {99, 100}, {}, {5, 10, 100, 101}},
      {"an edge released on its anchor", 4, {10, 40}, {10, 10}, {}, {0, 0, W, H}},
      {"a move keeps the size", 13, {60, 50}, {40, 40}, {}, {30, 20, 120, 111}},
      {"a move stops at the picture's edges", 13, {500, -300}, {40, 40}, {}, {110, 0, 200, 91}},
      {"a corner inside the picture", 12, {0, 0}, {10, 10}, {60, 40}, {10, 10, 61, 41}},
  };
  for (const auto& c : cases) {
    const TRect r = NewWorkAreaAtRelease(c.handle, c.c, c.p, c.k, wa, W, H);
    EXPECT_EQ(r.Left, c.expected.Left) << c.what;
    EXPECT_EQ(r.Top, c.expected.Top) << c.what;
    EXPECT_EQ(r.Right, c.expected.Right) << c.what;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.what;
  }
}

TEST(WorkAreaHandles, ACornerDragKeepsTheFramesRatioAlsoWhenItSticksOut) {
  // A 2:1 frame (0, 0, 100, 50) dragged at its bottom right corner.
  const TRect wa{0, 0, 100, 50};
  const TWorkAreaHandle h = WorkAreaHoverTest(wa, {99, 49}, 1, 0);
  ASSERT_EQ(h.Code, 12);
  const TPoint k = WorkAreaRatioCorner(h, {139, 70});
  EXPECT_EQ(k, (TPoint{139, 69})) << "dx 40 gives dy Round(40 / 2) = 20";
  // Inside a large picture the frame from the anchor to K keeps 2:1.
  const TRect inside = NewWorkAreaAtRelease(12, {139, 70}, h.Anchor, k, wa, 400, 400);
  EXPECT_EQ(inside.Right - inside.Left, 140);
  EXPECT_EQ(inside.Bottom - inside.Top, 70);
  // A picture 120 wide: the right side comes back to 120 and the bottom
  // (K's row) moves in by Round(70 / 140 x 20) = 10.
  const TRect clipped = NewWorkAreaAtRelease(12, {139, 70}, h.Anchor, k, wa, 120, 400);
  EXPECT_EQ(clipped.Left, 0);
  EXPECT_EQ(clipped.Right, 120);
  EXPECT_EQ(clipped.Top, 0);
  EXPECT_EQ(clipped.Bottom, 60);
  // The top right corner mirrors the vertical step.
  const TWorkAreaHandle tr = WorkAreaHoverTest(wa, {99, -1}, 1, 0);
  ASSERT_EQ(tr.Code, 10);
  EXPECT_EQ(WorkAreaRatioCorner(tr, {119, 0}), (TPoint{119, -10}));
}

TEST(WorkAreaHandles, ACornerPulledBackMovesTheSideOnTheRatioCornersRowOrColumn) {
  // K above and left of the anchor: the side on K's row is the top, the one
  // on K's column the left. 400 x 400 picture.
  const struct {
    const char* what;
    TPoint k, p;
    TRect expected;
  } cases[] = {
      // (-51, -1)..(149, 99): 201 x 101, more overshoot across; the left comes
      // back to 0 and the top moves down by Round(101 / 201 x 51) = 26.
      {"landscape, out on the left", {-51, -1}, {149, 99}, {0, 25, 150, 100}},
      // (-1, -51)..(99, 149): 101 x 201, more overshoot down; the top comes
      // back to 0 and the left moves right by Round(101 / 201 x 51) = 26.
      {"portrait, out at the top", {-1, -51}, {99, 149}, {25, 0, 100, 150}},
      // (300, 350)..(449, 424) from the anchor at the top left: the right
      // comes back to 400 and the bottom (K's row) moves up by Round(75 / 150 x 50) = 25.
      {"landscape, out on the right", {449, 424}, {300, 350}, {300, 350, 400, 400}},
  };
  for (const auto& c : cases) {
    const TRect r = NewWorkAreaAtRelease(9, c.k, c.p, c.k, TRect{50, 50, 150, 100}, 400, 400);
    EXPECT_EQ(r.Left, c.expected.Left) << c.what;
    EXPECT_EQ(r.Top, c.expected.Top) << c.what;
    EXPECT_EQ(r.Right, c.expected.Right) << c.what;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.what;
  }
}

TEST(CanvasMouse, SnapsToTheGridWithHalvesToEven) {
  EXPECT_EQ(SnapToGrid({15, 25}, 10, 10), (TPoint{20, 20}));
  EXPECT_EQ(SnapToGrid({14, 26}, 10, 20), (TPoint{10, 20}));
  EXPECT_EQ(SnapToGrid({-16, 7}, 10, 0), (TPoint{-20, 0}));
}

TEST(CanvasMouse, APolygonClosesNearItsFirstVertexByZoom) {
  const struct {
    std::vector<TPoint> v;
    double zoom;
    bool closed;
  } cases[] = {
      {{{10, 10}}, 1, false},
      {{{10, 10}, {40, 40}, {12, 11}}, 1, true},   // within 3 at zoom 1
      {{{10, 10}, {40, 40}, {13, 10}}, 1, false},  // 3 is not within 3
      {{{10, 10}, {40, 40}, {11, 11}}, 4, true},   // zoom 4: Round(0.75) = 1 raised to 2
      {{{10, 10}, {40, 40}, {12, 10}}, 4, false},
      {{{10, 10}, {40, 40}, {13, 13}}, 0.5, true},  // zoom 0.5: 6 lowered to 4
      {{{10, 10}, {40, 40}, {14, 10}}, 0.5, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPolygonClosed(c.v, c.zoom), c.closed) << c.v.back().X << " at " << c.zoom;
}

TEST(PointQueue, KeepsThePlainQueuesOrderWhileItsFrontOutgrowsTheOldFixedQueue) {
  // Every visit brings two more points until 240000 exist: the front of
  // unprocessed points grows past 100001.
  TPointQueue queue;
  std::deque<TPoint> plain;
  int made = 0;
  const auto push = [&] {
    queue.Push({made, made % 7});
    plain.push_back({made, made % 7});
    ++made;
  };
  for (int i = 0; i < 3; ++i) push();
  size_t largestFront = 0;
  int visited = 0;
  while (!queue.Empty()) {
    const TPoint p = queue.Pop();
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(p, plain.front()) << "visit " << visited;
    plain.pop_front();
    ++visited;
    if (made < 240000) {
      push();
      push();
    }
    queue.Compact();
    largestFront = std::max(largestFront, queue.Pending());
    // Processed points never make up most of a long queue.
    ASSERT_LE(queue.Stored(), std::max<size_t>(98000, 2 * queue.Pending()) + 1) << "visit " << visited;
  }
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(visited, made);
  EXPECT_GT(largestFront, size_t(100001));
}

TEST(PointQueue, MovesTheUnprocessedPointsToTheFrontOnceItHoldsMoreThan98000) {
  const struct {
    size_t stored, processed, storedAfter;
  } cases[] = {
      {98000, 500, 98000},    // not more than 98000: nothing moves
      {98001, 0, 98001},      // nothing processed yet
      {98001, 1, 98000},      // one processed point goes
      {100000, 2000, 98000},  // a front the fixed queue holds moves at once
      {150000, 40000, 150000},  // a larger front waits until half is processed
      {150000, 75000, 75000},
  };
  for (const auto& c : cases) {
    TPointQueue queue;
    for (size_t i = 0; i < c.stored; ++i) queue.Push({int(i), 0});
    for (size_t i = 0; i < c.processed; ++i) queue.Pop();
    queue.Compact();
    EXPECT_EQ(queue.Stored(), c.storedAfter) << c.stored << " stored, " << c.processed << " processed";
    ASSERT_FALSE(queue.Empty());
    EXPECT_EQ(queue.Pop().X, int(c.processed)) << "the first unprocessed point comes next";
  }
}

TEST(MagicWand, ToleranceZeroTakesOnlyTheConnectedEqualPixels) {
  // 20 x 10: grey, a black column at x = 10 splits it; two grey pixels
  // differing by one level in the left half.
  TBitmap b;
  Fill(b, 20, 10, RGB(100, 100, 100));
  for (int y = 0; y < 10; ++y) b.SetPixel(10, y, RGB(0, 0, 0));
  b.SetPixel(3, 3, RGB(101, 100, 100));
  b.SetPixel(4, 3, RGB(100, 99, 100));
  tmaskarray cells = Cells(20, 10);
  MagicWand(b, TRect{0, 0, 20, 10}, {1, 1}, 0, false, cells);
  EXPECT_EQ(SetCells(cells, 20, 10), 10 * 10 - 2) << "the left half without its two odd pixels";
  EXPECT_EQ(cells[0][0], 1);
  EXPECT_EQ(cells[3][3], 0);
  EXPECT_EQ(cells[10][5], 0) << "the black column";
  EXPECT_EQ(cells[15][5], 0) << "not connected";

  // Tolerance 1 allows 1.5 levels: the odd pixels join.
  tmaskarray wider = Cells(20, 10);
  MagicWand(b, TRect{0, 0, 20, 10}, {1, 1}, 1, false, wider);
  EXPECT_EQ(SetCells(wider, 20, 10), 100);
}

TEST(MagicWand, LimitLeavesOnlyTheSeedColourFarFromTheClick) {
  // A horizontal ramp: pixel x has red 100 + (x >= 50 ? 1 : 0) up to x 99,
  // then from 100 on red 100 again; the click at x 0.
  TBitmap b;
  Fill(b, 160, 3, RGB(100, 0, 0));
  for (int x = 50; x < 100; ++x)
    for (int y = 0; y < 3; ++y) b.SetPixel(x, y, RGB(101, 0, 0));
  for (int x = 120; x < 130; ++x)
    for (int y = 0; y < 3; ++y) b.SetPixel(x, y, RGB(101, 0, 0));
  tmaskarray cells = Cells(160, 3);
  MagicWand(b, TRect{0, 0, 160, 3}, {0, 1}, 10, true, cells);
  // Allowance (1 - d / 100) x 0.1 x 150 >= 1 while d <= 93.3: the 101s up to
  // there join; beyond 100 pixels only exact 100s, reached through them.
  EXPECT_EQ(cells[93][1], 1);
  EXPECT_EQ(cells[99][1], 0) << "d 99: allowance 0.15";
  EXPECT_EQ(cells[110][1], 0) << "cut off by the column at 99";

  tmaskarray plain = Cells(160, 3);
  MagicWand(b, TRect{0, 0, 160, 3}, {0, 1}, 10, false, plain);
  EXPECT_EQ(SetCells(plain, 160, 3), 160 * 3) << "without Limit the allowance is 15 levels everywhere";
}

TEST(MagicWand, ARegionLargerThanTheOldQueueIsSelectedWhole) {
  // 500 x 400 = 200000 pixels of one colour: the front of unprocessed points
  // grows past any fixed queue of 100001.
  TBitmap b;
  Fill(b, 500, 400, RGB(10, 20, 30));
  tmaskarray cells = Cells(500, 400);
  MagicWand(b, TRect{0, 0, 500, 400}, {250, 200}, 0, false, cells);
  EXPECT_EQ(SetCells(cells, 500, 400), 500 * 400);
}

TEST(MagicWand, AClickRightOfTheWorkAreaDoesNothingAndSetCellsStopIt) {
  TBitmap b;
  Fill(b, 30, 10, RGB(50, 50, 50));
  tmaskarray cells = Cells(30, 10);
  MagicWand(b, TRect{0, 0, 20, 10}, {25, 5}, 50, false, cells);
  EXPECT_EQ(SetCells(cells, 30, 10), 0);
  // A set column stops the growth (the "+" mode keeps cells).
  for (int y = 0; y < 10; ++y) cells[10][y] = 1;
  MagicWand(b, TRect{0, 0, 20, 10}, {2, 5}, 50, false, cells);
  EXPECT_EQ(cells[5][5], 1);
  EXPECT_EQ(cells[15][5], 0);
  EXPECT_EQ(SetCells(cells, 30, 10), 10 * 10 + 10);
}

TEST(SelectByColor, SelectsMatchingPixelsOfTheWorkAreaOnly) {
  TBitmap b;
  Fill(b, 10, 4, RGB(200, 10, 10));
  b.SetPixel(1, 1, RGB(205, 10, 10));  // within 10
  b.SetPixel(2, 1, RGB(210, 10, 10));  // 10 is not below 10
  b.SetPixel(3, 1, RGB(200, 10, 30));
  tmaskarray cells = Cells(10, 4);
  SelectByColorRange(b, TRect{0, 0, 8, 4}, {0, 0}, 10, cells);
  EXPECT_EQ(cells[1][1], 1);
  EXPECT_EQ(cells[2][1], 0);
  EXPECT_EQ(cells[3][1], 0);
  EXPECT_EQ(cells[8][0], 0) << "right of the work area";
  EXPECT_EQ(SetCells(cells, 10, 4), 8 * 4 - 2);
  tmaskarray none = Cells(10, 4);
  SelectByColorRange(b, TRect{0, 0, 10, 4}, {-1, 0}, 10, none);
  EXPECT_EQ(SetCells(none, 10, 4), 0) << "a click outside the picture matches nothing";
}

TEST(CanvasMouse, CopyIntoALayerLeavesItsFullyTransparentPixels) {
  TBitmap picture;
  Fill(picture, 10, 10, RGB(1, 2, 3));
  // A 4 x 2 layer at (8, -1): only its pixels (0..1, 1) lie on the picture.
  TBitmap layer(4, 2, pf32bit);
  for (int y = 0; y < 2; ++y) {
    uint8_t* p = layer.ScanLine(y);
    for (int x = 0; x < 4; ++x) {
      p[4 * x] = p[4 * x + 1] = p[4 * x + 2] = 200;
      p[4 * x + 3] = x == 1 ? 255 : 100;
    }
  }
  CopyBackgroundIntoLayer(picture, layer, 8, -1);
  const uint8_t* row1 = layer.ScanLine(1);
  EXPECT_EQ(row1[0], 3) << "blue of the picture";
  EXPECT_EQ(row1[2], 1);
  EXPECT_EQ(row1[3], 100) << "the transparency stays";
  EXPECT_EQ(row1[4], 200) << "a fully transparent pixel is untouched";
  EXPECT_EQ(row1[8], 200) << "beyond the picture";
  EXPECT_EQ(layer.ScanLine(0)[0], 200) << "above the picture";
}

}  // namespace
