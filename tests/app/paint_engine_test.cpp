// The paint-engine timer's plain routines: the Shift constraints, the
// auto-scroll zone, the work-area rubber band with its readouts (drawn in the
// inverting mode), the freehand path buffer and the polygon bounds.
#include <gtest/gtest.h>

#include "app/canvas_tools.h"
#include "app/paint_engine.h"

namespace {

TEST(PaintEngine, ShiftConstrainsShapesAndTheWorkAreasProportions) {
  const TRect wa{0, 0, 200, 100};  // w 201, h 101 with the inclusive rule
  const TPoint p{50, 50};
  const struct {
    const char* what;
    int tool;
    TPoint c, expected;
  } cases[] = {
      {"rectangle: the larger side decides", tcRectangle, {80, 60}, {80, 80}},
      {"ellipse upwards", tcEllipse, {70, 10}, {90, 10}},
      {"rounded rectangle to the left", tcRoundRect, {20, 60}, {20, 80}},
      {"selection ellipse", 13, {60, 30}, {70, 30}},
      {"line nearer horizontal", tcLine, {90, 60}, {90, 50}},
      {"line nearer vertical", tcLine, {55, 10}, {50, 10}},
      {"a tie gives a vertical line", 11, {60, 60}, {50, 60}},
      {"arrow", tcArrow, {10, 45}, {10, 50}},
      {"the pencil keeps its point", tcPencil, {80, 61}, {80, 61}},
      {"work area: wider than high", tcWorkArea, {150, 60}, {150, 100}},
      {"work area: higher than wide", tcWorkArea, {40, 0}, {-50, 0}},
  };
  for (const auto& c : cases) {
    const TPoint r = ConstrainWithShift(c.tool, 0, p, c.c, wa);
    EXPECT_EQ(r, c.expected) << c.what << ": got " << r.X << "," << r.Y;
  }
  EXPECT_EQ(ConstrainWithShift(tcWorkArea, 2, p, {150, 60}, wa), (TPoint{150, 60}))
      << "an edge drag of the work area is not constrained";
}

TEST(PaintEngine, TheAutoScrollZoneFollowsTheZoom) {
  EXPECT_EQ(AutoScrollZone(1), 12);
  EXPECT_EQ(AutoScrollZone(4), 8);
  EXPECT_EQ(AutoScrollZone(2), 10);
  EXPECT_EQ(AutoScrollZone(0.25), 12);
  EXPECT_FALSE(ToolAutoScrolls(tcMoveLayer));
  EXPECT_FALSE(ToolAutoScrolls(tcPencil));
  EXPECT_TRUE(ToolAutoScrolls(tcWorkArea));
  EXPECT_TRUE(ToolAutoScrolls(tcRectangle));
}

TEST(PaintEngine, TheRubberBandFollowsTheGrabbedHandle) {
  const TRect wa{10, 20, 60, 70};
  const TPoint p{59, 69}, c{30, 40};
  const struct {
    int handle;
    std::vector<TPoint> expected;
  } cases[] = {
      {0, {p, {30, 69}, c, {59, 40}, p}},
      {1, {p, {10, 69}, {10, 40}, {59, 40}, p}},
      {4, {p, {30, 69}, {30, 69}, {59, 69}, p}},
      {13, {{-19, -9}, {30, -9}, {30, 40}, {-19, 40}, {-19, -9}}},
  };
  for (const auto& c2 : cases) EXPECT_EQ(WorkAreaRubberBand(c2.handle, p, c, {}, wa), c2.expected) << c2.handle;
  EXPECT_EQ(WorkAreaRubberBand(12, {10, 20}, c, {40, 35}, wa),
            (std::vector<TPoint>{{10, 20}, {40, 20}, {40, 35}, {10, 35}, {10, 20}}));
}

TEST(PaintEngine, TheDragReadoutsDescribeTheProspectiveFrame) {
  const TRect wa{10, 20, 60, 70};
  const TWorkAreaReadouts r = WorkAreaDragReadouts(0, {5, 8}, {44, 30}, {}, wa, 100, 80);
  EXPECT_EQ(r.Left, "Left: 5");
  EXPECT_EQ(r.Right, "Right: 44");
  EXPECT_EQ(r.Top, "Top: 8");
  EXPECT_EQ(r.Bottom, "Bottom: 30");
  EXPECT_EQ(r.Size, "Work Area = 40 x 23");
  EXPECT_EQ(r.Margins, " Margins: L=5 R=55 T=8 B=49");
  const TWorkAreaReadouts edge = WorkAreaDragReadouts(1, {59, 69}, {30, 40}, {}, wa, 100, 80);
  EXPECT_EQ(edge.Left, "") << "an edge drag leaves the other labels";
  EXPECT_EQ(edge.Top, "Top: 40");
  EXPECT_EQ(edge.Size, "Work Area = 50 x 30");
  EXPECT_EQ(edge.Margins, " Margins: L=10 R=40 T=40 B=10");
  const TWorkAreaReadouts moved = WorkAreaDragReadouts(13, {30, 30}, {35, 28}, {}, wa, 100, 80);
  EXPECT_EQ(moved.Left, "Left: 15");
  EXPECT_EQ(moved.Bottom, "Bottom: 67");
  EXPECT_EQ(moved.Margins, " Margins: L=15 R=35 T=18 B=12");
}

TEST(PaintEngine, ARubberBandDrawnTwiceLeavesTheViewAsItWas) {
  TDocumentState state;
  state.ResetForNewProject();
  state.Background->SetSize(60, 40);
  for (double zoom : {1.0, 3.0, 0.5}) {
    state.ZoomFactor = zoom;
    TZoomView view(state);
    view.PanelWidth = 200;
    view.PanelHeight = 150;
    view.UpdateViewLayout(zoom);
    TBitmap canvas(200, 150, pf24bit);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) canvas.SetPixel(x, y, RGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    TBitmap before;
    before.Assign(canvas);
    const std::vector<TPoint> band = WorkAreaRubberBand(0, {5, 5}, {40, 30}, {}, TRect{0, 0, 60, 40});
    DrawInvertingOutline(canvas.Canvas(), view, band);
    // The band is there: the view pixel of its first corner is inverted.
    const int vx = view.PictureToViewX(5), vy = view.PictureToViewY(5);
    EXPECT_EQ(canvas.GetPixel(vx, vy), RGB(uint8_t(255 - vx), uint8_t(255 - vy), uint8_t(255 - (vx ^ vy))))
        << "zoom " << zoom;
    DrawInvertingOutline(canvas.Canvas(), view, band);
    int differing = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) differing += canvas.GetPixel(x, y) != before.GetPixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "zoom " << zoom;
  }
}

TEST(FreehandPath, KeepsOnlyNewSamplesAndGrowsPastItsFirstBuffer) {
  TFreehandPath path;
  path.Start({5, 5});
  EXPECT_TRUE(path.Add({5, 5})) << "the first two samples are always kept";
  EXPECT_TRUE(path.Add({6, 5}));
  EXPECT_FALSE(path.Add({5, 5})) << "equal to the point stored before the latest one";
  EXPECT_TRUE(path.Add({7, 5}));
  EXPECT_EQ(path.Count(), 3);
  EXPECT_EQ(path.Points(), (std::vector<TPoint>{{5, 5}, {5, 5}, {6, 5}, {7, 5}}));

  // A path of 250 000 distinct points outgrows two steps of the buffer.
  TFreehandPath longPath;
  longPath.Start({0, 0});
  for (int i = 1; i <= 250000; ++i) ASSERT_TRUE(longPath.Add({i % 1000, i / 1000})) << i;
  EXPECT_EQ(longPath.Count(), 250000);
  EXPECT_GE(longPath.Buffer().size(), size_t(250001));
  EXPECT_EQ(longPath.Points().back(), (TPoint{0, 250}));
}

TEST(PaintEngine, PolygonBoundsSpanThePoints) {
  EXPECT_EQ(PolygonBounds({}).Right, 0);
  const TRect r = PolygonBounds({{5, 9}, {-3, 12}, {8, 1}});
  EXPECT_EQ(r.Left, -3);
  EXPECT_EQ(r.Top, 1);
  EXPECT_EQ(r.Right, 8);
  EXPECT_EQ(r.Bottom, 12);
}

}  // namespace
