// The paint-engine timer's plain routines: the Shift constraints, the
// auto-scroll zone, the work-area rubber band with its readouts (drawn in the
// inverting mode), the freehand path buffer and the polygon bounds; the
// object stamp's spacing, placement, clipping and variations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/canvas_tools.h"
#include "app/paint_engine.h"
#include "app/picture_load_save.h"
#include "layers_fixture.h"

namespace {

TEST(PaintEngine, ShiftConstrainsShapesAndTheWorkAreasProportions) {
  // The work area counts 201 x 101 cells, and that ratio drives the two work-area cases.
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
  // From p (50,50), shapes take the larger of |dx| and |dy| for both sides; (70,10) has dx 20 and
  // dy -40, so the corner becomes (90,10). A line keeps the axis with the larger move, and a tie
  // keeps x.
  for (const auto& c : cases) {
    // For the work area the larger move is kept and the other side follows 201:101. At (150,60),
    // dx 100 gives y = 50 + 100*101/201 = 100. At (40,0), dy -50 gives x = 50 - 50*201/101, about
    // -49.5, which becomes -50.
    const TPoint r = ConstrainWithShift(c.tool, 0, p, c.c, wa);
    EXPECT_EQ(r, c.expected) << c.what << ": got " << r.X << "," << r.Y;
  }
  // The second argument is the grabbed handle; only handle 0 constrains, and an edge handle passes
  // the point through unchanged.
  EXPECT_EQ(ConstrainWithShift(tcWorkArea, 2, p, {150, 60}, wa), (TPoint{150, 60}))
      << "an edge drag of the work area is not constrained";
}

TEST(PaintEngine, TheAutoScrollZoneFollowsTheZoom) {
  // The zone narrows as the zoom rises: 12 at zoom 1 and below, 10 at 2 and 8 at 4.
  EXPECT_EQ(AutoScrollZone(1), 12);
  EXPECT_EQ(AutoScrollZone(4), 8);
  EXPECT_EQ(AutoScrollZone(2), 10);
  EXPECT_EQ(AutoScrollZone(0.25), 12);
  // Of these tools, the layer mover and the pencil do not scroll the view; the work-area and
  // rectangle tools do.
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
  // Each band is a closed polygon of five points. Handle 0 spans p to c; handle 1 takes its left
  // side from the work area and its top from c. Handle 13 shifts the work area's corners (10,20)
  // and (59,69) by c - p, which is (-29,-29).
  for (const auto& c2 : cases) EXPECT_EQ(WorkAreaRubberBand(c2.handle, p, c, {}, wa), c2.expected) << c2.handle;
  // With handle 12 the fourth argument is the corner opposite p.
  EXPECT_EQ(WorkAreaRubberBand(12, {10, 20}, c, {40, 35}, wa),
            (std::vector<TPoint>{{10, 20}, {40, 20}, {40, 35}, {10, 35}, {10, 20}}));
}

TEST(PaintEngine, TheDragReadoutsDescribeTheProspectiveFrame) {
  const TRect wa{10, 20, 60, 70};
  // The sizes are inclusive: 44 - 5 + 1 = 40 and 30 - 8 + 1 = 23. The right and bottom margins are
  // 100 - 44 - 1 = 55 and 80 - 30 - 1 = 49.
  const TWorkAreaReadouts r = WorkAreaDragReadouts(0, {5, 8}, {44, 30}, {}, wa, 100, 80);
  EXPECT_EQ(r.Left, "Left: 5");
  EXPECT_EQ(r.Right, "Right: 44");
  EXPECT_EQ(r.Top, "Top: 8");
  EXPECT_EQ(r.Bottom, "Bottom: 30");
  EXPECT_EQ(r.Size, "Work Area = 40 x 23");
  EXPECT_EQ(r.Margins, " Margins: L=5 R=55 T=8 B=49");
  // An edge drag fills only its own label. Here the top moves to 40 and the frame becomes 10..59 x
  // 40..69, which is 50 x 30.
  const TWorkAreaReadouts edge = WorkAreaDragReadouts(1, {59, 69}, {30, 40}, {}, wa, 100, 80);
  EXPECT_EQ(edge.Left, "") << "an edge drag leaves the other labels";
  EXPECT_EQ(edge.Top, "Top: 40");
  EXPECT_EQ(edge.Size, "Work Area = 50 x 30");
  EXPECT_EQ(edge.Margins, " Margins: L=10 R=40 T=40 B=10");
  // Moving by c - p, which is (5,-2), shifts the frame to 15..64 x 18..67, so R = 100 - 64 - 1 =
  // 35 and B = 80 - 67 - 1 = 12.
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
    // Inverting turns each channel v into 255 - v.
    EXPECT_EQ(canvas.GetPixel(vx, vy), RGB(uint8_t(255 - vx), uint8_t(255 - vy), uint8_t(255 - (vx ^ vy))))
        << "zoom " << zoom;
    // A second draw of the same band inverts the same pixels back, at every zoom.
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
  // A sample equal to the point stored just before the latest one is dropped; here the pointer
  // returns to (5,5) straight after (6,5).
  EXPECT_FALSE(path.Add({5, 5})) << "equal to the point stored before the latest one";
  EXPECT_TRUE(path.Add({7, 5}));
  // The press is stored but not counted, so Count is one less than the number of points.
  EXPECT_EQ(path.Count(), 3);
  EXPECT_EQ(path.Points(), (std::vector<TPoint>{{5, 5}, {5, 5}, {6, 5}, {7, 5}}));

  // A path of 250 000 distinct points outgrows two steps of the buffer.
  TFreehandPath longPath;
  longPath.Start({0, 0});
  for (int i = 1; i <= 250000; ++i) ASSERT_TRUE(longPath.Add({i % 1000, i / 1000})) << i;
  EXPECT_EQ(longPath.Count(), 250000);
  EXPECT_GE(longPath.Buffer().size(), size_t(250001));
  // Sample 250000 lands at (250000 % 1000, 250000 / 1000), which is (0,250).
  EXPECT_EQ(longPath.Points().back(), (TPoint{0, 250}));
}

TEST(FreehandPath, TheFinishedPathLeavesTheLatestSampleOut) {
  TFreehandPath path;
  EXPECT_TRUE(path.FinishedPath().empty()) << "no press, no path";
  path.Start({5, 5});
  EXPECT_EQ(path.FinishedPath(), (std::vector<TPoint>{{5, 5}})) << "released before the first sample";
  path.Add({9, 5});
  EXPECT_EQ(path.FinishedPath(), (std::vector<TPoint>{{5, 5}})) << "one sample: the press alone";
  path.Add({9, 8});
  path.Add({4, 8});
  // The latest sample (4,8) is left out of the finished path.
  EXPECT_EQ(path.FinishedPath(), (std::vector<TPoint>{{5, 5}, {9, 5}, {9, 8}}));
  // A pointer resting at the end is stored twice, so the path reaches it.
  path.Add({4, 8});
  EXPECT_EQ(path.FinishedPath(), (std::vector<TPoint>{{5, 5}, {9, 5}, {9, 8}, {4, 8}}));
}

TEST(PaintEngine, PolygonBoundsSpanThePoints) {
  // An empty list gives bounds whose Right is 0.
  EXPECT_EQ(PolygonBounds({}).Right, 0);
  const TRect r = PolygonBounds({{5, 9}, {-3, 12}, {8, 1}});
  EXPECT_EQ(r.Left, -3);
  EXPECT_EQ(r.Top, 1);
  EXPECT_EQ(r.Right, 8);
  EXPECT_EQ(r.Bottom, 12);
}

// --- The object stamp ------------------------------------------------------------------------

using layertest::PixelAt;
using layertest::Rgb;

constexpr Rgb kGrey{100, 100, 100};
constexpr Rgb kRed{255, 0, 0};

// A side-by-side object of w x h in one colour, opaque except the cells listed as invisible.
void MakeObject(TBitmap& o, int w, int h, Rgb c, std::vector<TPoint> invisible = {}) {
  o.SetPixelFormat(pf24bit);
  o.SetSize(2 * w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = o.ScanLine(y) + size_t(x) * 3;
      p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
      uint8_t* t = o.ScanLine(y) + size_t(w + x) * 3;
      t[0] = t[1] = t[2] = 0;
    }
  for (const TPoint& q : invisible) {
    uint8_t* t = o.ScanLine(q.Y) + size_t(w + q.X) * 3;
    t[0] = t[1] = t[2] = 255;
  }
}

void MakePicture(TBitmap& b, int w, int h) { layertest::Fill24(b, w, h, kGrey.r, kGrey.g, kGrey.b); }

// The picture as a map: 'r' red, '.' grey, '?' anything else.
std::vector<std::string> Map(const TBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int x = 0; x < b.Width(); ++x) {
      const Rgb c = PixelAt(b, x, y);
      // Pixels that are neither exactly red nor exactly grey show as '?', so any blend or change
      // of colour fails the map.
      row += c == kRed ? 'r' : c == kGrey ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TObjectStampOptions PlainStamp() {
  // No spacing and no variations, so each stamp is an exact copy of the object.
  TObjectStampOptions o;
  o.Distance = 0;
  o.VaryHue = o.VaryLum = o.VarySize = false;
  o.UseAll = false;
  return o;
}

TEST(ObjectStamp, WaitsUntilTheCursorMovedMoreThanTheDistanceOnOneAxis) {
  const TPoint last{100, 100};
  const struct {
    int distance;
    TPoint c;
    bool skips;
  } cases[] = {
      {0, {100, 100}, false}, {0, {101, 100}, false},  {20, {100, 100}, true}, {20, {120, 100}, true},
      {20, {121, 100}, false}, {20, {100, 79}, false}, {20, {120, 120}, true}, {20, {80, 121}, false},
  };
  // A move is skipped while both |dx| and |dy| stay within the distance: 20 on each axis is
  // skipped, and 21 on one axis stamps. A distance of 0 never skips.
  for (const auto& c : cases)
    EXPECT_EQ(ObjectStampSkips(c.distance, last, c.c), c.skips)
        << "distance " << c.distance << " to " << c.c.X << "," << c.c.Y;
}

TEST(ObjectStamp, StampsTheObjectCentredOnThePointInsideTheWorkAreaAndSelection) {
  // A 4 x 2 red object whose bottom right pixel is invisible.
  TBitmap object;
  MakeObject(object, 4, 2, kRed, {{3, 1}});
  const TRect whole{0, 0, 12, 6};
  const struct {
    const char* what;
    TPoint c;
    TRect workArea;
    TRect selected;  // cells set; empty = no selection
    std::vector<std::string> expected;
  } cases[] = {
      {"centred: left x - w/4, top y - h/2",
       {5, 3},
       whole,
       {},
       {"............", "............", "...rrrr.....", "...rrr......", "............", "............"}},
      {"the work area's right edge is outside it",
       {9, 3},
       {0, 0, 10, 6},
       {},
       {"............", "............", ".......rrr..", ".......rrr..", "............", "............"}},
      {"the work area's top and left",
       {5, 3},
       {4, 3, 12, 6},
       {},
       {"............", "............", "............", "....rr......", "............", "............"}},
      {"partly off the picture",
       {0, 0},
       whole,
       {},
       {"r...........", "............", "............", "............", "............", "............"}},
      {"only the selected cells",
       {5, 3},
       whole,
       {3, 0, 5, 6},
       {"............", "............", "...rr.......", "...rr.......", "............", "............"}},
  };
  // The bitmap is 8 wide, so at (5,3) the left edge is 5 - 8/4 = 3 and the top is 3 - 2/2 = 2. The
  // invisible cell (3,1) leaves picture cell (6,3) grey, and the work area's Right and Bottom are
  // exclusive.
  for (const auto& c : cases) {
    TBitmap picture;
    MakePicture(picture, 12, 6);
    tmaskarray cells;
    cells.SetSize(12, 6);
    for (int x = c.selected.Left; x < c.selected.Right; ++x)
      for (int y = c.selected.Top; y < c.selected.Bottom; ++y) cells[x][y] = 1;
    TObjectStamp stamp;
    stamp.Start(picture, object, PlainStamp());
    // A null mask means no selection; the last argument, the stamp objects, is null here.
    const TRect drawn = stamp.StampAt(picture, c.c, c.workArea, c.selected.IsEmpty() ? nullptr : &cells, nullptr);
    EXPECT_EQ(Map(picture), c.expected) << c.what;
    EXPECT_FALSE(drawn.IsEmpty()) << c.what;
    // The radius is max(8 div 2, 2 div 2) + 1 = 5, the same for every case.
    EXPECT_EQ(stamp.RefreshRadius(), 5) << c.what << ": max(8 div 2, 2 div 2) + 1";
  }
}

TEST(ObjectStamp, TransparencyBlendsAndNoObjectStampsNothing) {
  TBitmap object, picture;
  MakeObject(object, 4, 2, kRed);
  MakePicture(picture, 12, 6);
  TObjectStampOptions o = PlainStamp();
  o.Transparency = 50;
  TObjectStamp stamp;
  stamp.Start(picture, object, o);
  stamp.StampAt(picture, {5, 3}, TRect{0, 0, 12, 6}, nullptr, nullptr);
  const Rgb half = PixelAt(picture, 4, 2);
  // At 50 percent, red 255 over grey 100 gives (255 + 100) / 2 = 177.5 and green gives 50; the
  // cell (4,4) lies outside the object and stays grey.
  EXPECT_NEAR(half.r, 177, 1) << "halfway between 255 and 100";
  EXPECT_NEAR(half.g, 50, 1);
  EXPECT_EQ(PixelAt(picture, 4, 4), kGrey);

  // Without an object (and no repository) a tick changes nothing.
  TBitmap none, clean;
  MakePicture(clean, 12, 6);
  TObjectStamp empty;
  empty.Start(clean, none, PlainStamp());
  // An empty object bitmap makes StampAt draw nothing and return an empty rectangle.
  EXPECT_TRUE(empty.StampAt(clean, {5, 3}, TRect{0, 0, 12, 6}, nullptr, nullptr).IsEmpty());
  EXPECT_EQ(Map(clean), std::vector<std::string>(6, "............"));
}

// The red pixels of a rectangle of the picture.
int RedIn(const TBitmap& b, const TRect& r) {
  int n = 0;
  // The rectangle is clipped to the picture before counting.
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, b.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, b.Width()); ++x) {
      const Rgb c = PixelAt(b, x, y);
      n += c.r > 200 && c.g < 60 && c.b < 60 ? 1 : 0;
    }
  return n;
}

TEST(ObjectStamp, TheDecreasingOrderMakesEveryStampSmaller) {
  TBitmap object, picture;
  MakeObject(object, 20, 10, kRed);
  MakePicture(picture, 260, 40);
  TObjectStampOptions o = PlainStamp();
  o.VarySize = true;
  o.Decreasing = true;
  // Each stamp is 16 points smaller than the one before: 84, 68, 52, 36, 20, 4.
  o.Graduality = 20;  // each stamp loses (100 - 20) / 5 = 16 percent
  TObjectStamp stamp;
  stamp.Start(picture, object, o);
  // sqrt(10^2 + 5^2) = sqrt(125), about 11.18, which rounds to 11.
  EXPECT_EQ(stamp.RefreshRadius(), 11) << "at the press: round(sqrt(10^2 + 5^2))";
  const struct {
    int size, w, h;
  } expected[] = {{84, 17, 8}, {68, 14, 7}, {52, 10, 5}, {36, 7, 4}, {20, 4, 2}, {4, 2, 1}};
  int x = 20;
  // Sizes scale the 20 x 10 object with rounding: 84 percent is 16.8 x 8.4, which gives 17 x 8.
  // The last size, 4 percent, still draws 2 x 1. Stamps lie 40 apart, so each count window of x ±
  // 15 sees only the current stamp.
  for (const auto& e : expected) {
    const TRect drawn = stamp.StampAt(picture, {x, 20}, TRect{0, 0, 260, 40}, nullptr, nullptr);
    EXPECT_EQ(stamp.Size(), e.size);
    EXPECT_EQ(drawn.Right - drawn.Left, e.w) << "size " << e.size;
    EXPECT_EQ(drawn.Bottom - drawn.Top, e.h) << "size " << e.size;
    EXPECT_EQ(RedIn(picture, TRect{x - 15, 0, x + 15, 40}), e.w * e.h) << "size " << e.size;
    x += 40;
  }

  // The random order keeps the size at 100 and draws sizes from 10 to 99 percent.
  SetRandSeed(7);
  o.Decreasing = false;
  stamp.Start(picture, object, o);
  std::set<int> widths;
  for (int i = 0; i < 20; ++i) {
    // In the random order Size stays at 100 while each drawn width falls between 2 and 20.
    const TRect drawn = stamp.StampAt(picture, {130, 20}, TRect{0, 0, 260, 40}, nullptr, nullptr);
    EXPECT_EQ(stamp.Size(), 100);
    EXPECT_GE(drawn.Right - drawn.Left, 2);
    EXPECT_LE(drawn.Right - drawn.Left, 20);
    widths.insert(drawn.Right - drawn.Left);
  }
  EXPECT_GT(widths.size(), 3u) << "random sizes";
}

TEST(ObjectStamp, VariationsChangeTheStampsColour) {
  // Decreasing: the first stamp has the size 84, so the hue turns by 168
  // degrees and the midtones rise by 28.
  const struct {
    const char* what;
    bool hue, lum;
    Rgb object, expected;
  } cases[] = {
      {"hue: red turned by 168 degrees", true, false, kRed, {0, 255, 204}},
      {"lum.: grey 128 with midtones 28", false, true, {128, 128, 128}, {141, 141, 141}},
  };
  for (const auto& c : cases) {
    TBitmap object, picture;
    MakeObject(object, 4, 2, c.object);
    MakePicture(picture, 12, 6);
    TObjectStampOptions o = PlainStamp();
    o.VaryHue = c.hue;
    o.VaryLum = c.lum;
    o.Decreasing = true;
    TObjectStamp stamp;
    stamp.Start(picture, object, o);
    stamp.StampAt(picture, {5, 3}, TRect{0, 0, 12, 6}, nullptr, nullptr);
    // Cell (4,2) lies inside the stamp, and (0,0) outside it must stay grey.
    const Rgb got = PixelAt(picture, 4, 2);
    EXPECT_NEAR(got.r, c.expected.r, 1) << c.what;
    EXPECT_NEAR(got.g, c.expected.g, 1) << c.what;
    EXPECT_NEAR(got.b, c.expected.b, 1) << c.what;
    EXPECT_EQ(PixelAt(picture, 0, 0), kGrey) << c.what;
  }
}

TEST(ObjectStamp, UseAllTakesRandomObjectsOfTheRepository) {
  TBitmap clipboard;
  MakeObject(clipboard, 4, 2, kRed);
  const Rgb green{0, 255, 0}, blue{0, 0, 255};
  const auto stream = [](Rgb c) {
    TBitmap o;
    MakeObject(o, 4, 2, c);
    auto s = std::make_unique<TMemoryStream>();
    BitmapToStream(o, *s);
    return s;
  };
  const auto garbage = [] {
    auto s = std::make_unique<TMemoryStream>();
    s->Write("not a picture", 13);
    return s;
  };
  TStampObjects two, one, broken;
  two.push_back(stream(green));
  two.push_back(stream(blue));
  one.push_back(stream(green));
  broken.push_back(garbage());
  broken.push_back(garbage());
  const struct {
    const char* what;
    bool useAll;
    const TStampObjects* objects;
    std::set<std::tuple<int, int, int>> colours;
  } cases[] = {
      {"both objects of the repository", true, &two, {{0, 255, 0}, {0, 0, 255}}},
      {"without \"Use all\" the clipboard's object", false, &two, {{255, 0, 0}}},
      {"one object in the repository is not a choice", true, &one, {{255, 0, 0}}},
      {"objects that do not decode give way to the clipboard's", true, &broken, {{255, 0, 0}}},
  };
  // One seed covers all the cases, so the 24 stamps of each case follow a fixed sequence.
  SetRandSeed(3);
  for (const auto& c : cases) {
    TBitmap picture;
    MakePicture(picture, 12, 6);
    TObjectStampOptions o = PlainStamp();
    o.UseAll = c.useAll;
    TObjectStamp stamp;
    stamp.Start(picture, clipboard, o);
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < 24; ++i) {
      // The repository is passed on every call, yet only "Use all" with at least two decodable
      // objects takes colours from it; otherwise the clipboard's red object is stamped.
      stamp.StampAt(picture, {5, 3}, TRect{0, 0, 12, 6}, nullptr, c.objects);
      const Rgb p = PixelAt(picture, 4, 2);
      seen.insert({p.r, p.g, p.b});
    }
    EXPECT_EQ(seen, c.colours) << c.what;
  }
}

}  // namespace
