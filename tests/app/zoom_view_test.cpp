// The zoomed view: layout, zoom steps and limits, fitting, scrolling, the
// mapping of view pixels to picture pixels, rulers, grid and frames.
#include "app/zoom_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layers_fixture.h"

using namespace layertest;

namespace {

// Each callback keeps only the last values it was given. The -1s mark a slider never reported, and
// `readoutUpdates` counts every readout call.
struct RecordingZoomView : TZoomViewView {
  std::string combo;
  int slider = -1, sliderMin = -1, sliderMax = -1;
  TRulerScale horz, vert;
  TWorkAreaReadouts readouts;
  int readoutUpdates = 0;
  std::string labelX;
  bool timer = false;
  void ZoomShown(const std::string& c, int s) override { combo = c, slider = s; }
  void SliderRangeChanged(int lo, int hi) override { sliderMin = lo, sliderMax = hi; }
  void RulersChanged(const TRulerScale& h, const TRulerScale& v) override { horz = h, vert = v; }
  void WorkAreaReadoutsChanged(const TWorkAreaReadouts& r) override { readouts = r, ++readoutUpdates; }
  // Only the X label is kept. The other arguments are dropped.
  void CursorPositionShown(const std::string& x, const std::string&, double, double) override { labelX = x; }
  void SelectionTimerChanged(bool on) override { timer = on; }
};

class ZoomViewTest : public LayersTest {
 protected:
  void Picture(int w, int h) {
    // The background's size becomes the picture size, and the zoom limits are recomputed for it,
    // since the largest zoom depends on the size.
    Fill24(*state.Background, w, h, 1, 2, 3);
    state.TakeBackgroundSize();
    zoom.SetZoomLimits();
  }
  void Panel(int w, int h) {
    zoom.PanelWidth = w;
    zoom.PanelHeight = h;
  }
  RecordingZoomView view;
  // `view` is declared first so it exists when `zoom` is built with its address.
  TZoomView zoom{state, &view};
};

TEST_F(ZoomViewTest, ASmallPictureIsCentredWithoutScrollBars) {
  Picture(300, 200);
  Panel(640, 400);
  zoom.CenterPicture = true;
  zoom.SetZoom(1);
  EXPECT_FALSE(zoom.HorzScrolling);
  EXPECT_FALSE(zoom.VertScrolling);
  // Centred at zoom 1, the offsets are (640 − 300) / 2 = 170 and (400 − 200) / 2 = 100. ViewRect's
  // right and bottom are inclusive: 170 + 300 − 1 = 469 and 100 + 200 − 1 = 299.
  EXPECT_EQ(zoom.ViewOffsetX, 170);
  EXPECT_EQ(zoom.ViewOffsetY, 100);
  EXPECT_EQ(zoom.ViewRect.Left, 170);
  EXPECT_EQ(zoom.ViewRect.Top, 100);
  EXPECT_EQ(zoom.ViewRect.Right, 469);
  EXPECT_EQ(zoom.ViewRect.Bottom, 299);
  zoom.CenterPicture = false;
  zoom.UpdateViewLayout(1);
  EXPECT_EQ(zoom.ViewOffsetX, 0);
  EXPECT_EQ(zoom.ViewOffsetY, 0);
}

TEST_F(ZoomViewTest, ViewPixelsMapToThePicturePixelWhoseSquareContainsThem) {
  Picture(50, 40);
  Panel(640, 400);
  zoom.CenterPicture = false;
  struct Case {
    double zoom;
    int view, picture;
  } cases[] = {{1, 0, 0}, {1, 7, 7},  {2, 0, 0},  {2, 1, 0},  {2, 2, 1},  {2, 3, 1},  {3, 0, 0},
               {3, 2, 0}, {3, 3, 1},  {4, 7, 1},  {4, 8, 2},  {5, 9, 1},  {10, 19, 1}, {10, 20, 2},
               {0.5, 0, 0}, {0.5, 1, 2}, {0.5, 3, 6}, {0.25, 2, 8}};
  for (const Case& c : cases) {
    zoom.SetZoom(c.zoom);
    EXPECT_EQ(zoom.ViewToPictureX(c.view), c.picture) << "zoom " << c.zoom << " view " << c.view;
    EXPECT_EQ(zoom.ViewToPictureY(c.view), c.picture) << "zoom " << c.zoom << " view " << c.view;
  }
  // Every view pixel at every whole zoom of the combo box, fitting and scrolling.
  for (int index = 4; index <= 12; ++index) {
    const double z = zoom.ComboItemZoom(index);
    zoom.SetZoom(z);
    for (int v = 0; v < 400; ++v) {
      const int p = zoom.ViewToPictureX(v);
      // The left edge of picture pixel p's zoomed square, measured from the scroll position when
      // scrolling or shifted by the offset when fitting.
      const double left = zoom.HorzScrolling ? (p - state.ScrollX) * z : p * z + zoom.ViewOffsetX;
      ASSERT_TRUE(v >= left && v < left + z) << "zoom " << z << " view " << v << " picture " << p;
    }
  }
}

TEST_F(ZoomViewTest, ScrollingShiftsTheMappingByTheScrollPosition) {
  Picture(3000, 2000);
  Panel(640, 400);
  zoom.SetZoom(2);
  ASSERT_TRUE(zoom.HorzScrolling);
  state.ScrollX = 100;
  EXPECT_EQ(zoom.ViewToPictureX(0), 100);
  // Scrolled to 100 at zoom 2, view column 3 is 100 + floor(3 / 2) = 101.
  EXPECT_EQ(zoom.ViewToPictureX(3), 101);
  EXPECT_EQ(zoom.PictureToViewX(101), 3) << "(101 + 0.499 - 100) x 2 = 2.998";
  // The bar runs 1500, half the 3000-pixel width, past each end of the picture: −1500 to 3000 +
  // 1500.
  EXPECT_EQ(zoom.HorzBar.Min, -1500);
  EXPECT_EQ(zoom.HorzBar.Max, 4500);
  EXPECT_EQ(zoom.HorzBar.SmallStep, 60);
  EXPECT_EQ(zoom.HorzBar.LargeStep, 150);
}

TEST_F(ZoomViewTest, TheLargestZoomDependsOnThePictureSize) {
  struct Case {
    int w, h;
    float max;
  } cases[] = {{500, 500, 40}, {501, 500, 27}, {1500, 1499, 27}, {1500, 1500, 12}, {6000, 4000, 12}};
  for (const Case& c : cases) EXPECT_EQ(TZoomView::MaxZoomFor(c.w, c.h), c.max) << c.w << " + " << c.h;
  Picture(2000, 1000);
  Panel(640, 400);
  zoom.ZoomAt(1000, 500, zoom.ComboItemZoom(12), state.Background.get());
  // The "4000%" item asks for more than 2000 + 1000 allows, so the factor stops at 12. The
  // slider's top, 210, is the position for 12.
  EXPECT_EQ(state.ZoomFactor, 12) << "\"4000%\" on 2000 x 1000";
  EXPECT_EQ(view.sliderMin, 5);
  EXPECT_EQ(view.sliderMax, 210);
}

TEST_F(ZoomViewTest, SliderPositionsAndZoomsConvertBothWays) {
  struct Case {
    double zoom;
    int position;
  } cases[] = {{0.05, 5}, {0.5, 50}, {1, 100}, {2, 110}, {12, 210}, {40, 490}};
  for (const Case& c : cases) {
    EXPECT_EQ(TZoomView::ZoomToSliderPosition(c.zoom), c.position) << c.zoom;
    EXPECT_DOUBLE_EQ(TZoomView::SliderPositionToZoom(c.position), c.zoom) << c.position;
  }
}

TEST_F(ZoomViewTest, ZoomInShowsTheNewFactorAndZoomOutGoesBelowTheMinimum) {
  Picture(400, 300);
  Panel(640, 400);
  zoom.ZoomAt(200, 150, 1, state.Background.get());
  EXPECT_EQ(view.combo, "100%");
  zoom.ZoomAt(200, 150, state.ZoomFactor * 2, state.Background.get());
  EXPECT_EQ(view.combo, "200%");
  EXPECT_EQ(view.slider, 110);
  // "Zoom Out" from 5 % gives 2.5 %, below the minimum; the slider stays at its own minimum.
  zoom.ZoomAt(200, 150, 0.05, state.Background.get());
  zoom.ZoomAt(200, 150, state.ZoomFactor * 0.5, state.Background.get());
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 0.025);
  // 2.5 % shows in the combo as "2%", while the slider cannot go below its minimum of 5.
  EXPECT_EQ(view.combo, "2%");
  EXPECT_EQ(view.slider, 5);
  // Many times: the factor stops at the fits' floor and the conversions stay finite.
  for (int i = 0; i < 80; ++i) zoom.ZoomAt(200, 150, state.ZoomFactor * 0.5, state.Background.get());
  // Eighty more halvings stop at 0.005. The mappings must then stay finite and within a million
  // pixels.
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 0.005);
  EXPECT_EQ(view.slider, 5);
  EXPECT_TRUE(std::isfinite(zoom.ViewToPictureExactX(639)));
  EXPECT_LT(std::abs(zoom.ViewToPictureX(639)), 1000000);
}

TEST_F(ZoomViewTest, FittingLetsTheTighterSideDecide) {
  Picture(1600, 1200);
  Panel(800, 500);
  zoom.FitZoom(true);
  // Width allows 800 / 1600 = 0.5 and height 500 / 1200 ≈ 0.417. The smaller wins, less 0.005.
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 500.0 / 1200 - 0.005);
  Picture(300, 200);
  zoom.SetZoom(1);
  zoom.FitZoom(false);
  EXPECT_EQ(state.ZoomFactor, 1) << "a picture that fits keeps zoom 1";
}

// The fit measures the room as the view stands: the panel less the bottom
// bar of the present zoom, scroll bar and ruler included.
TEST_F(ZoomViewTest, AFitTakesThePanelLessTheBottomBarAsItStands) {
  Picture(1600, 1200);
  Panel(800, 500);
  zoom.ScrollBarThicknessH = zoom.ScrollBarThicknessV = 15;
  zoom.RulerThicknessH = zoom.RulerThicknessV = 20;
  zoom.UpdateViewLayout(1);
  // 1600 x 1200 at 100 % overflows 800 x 500, so the bottom bar is the 15-pixel scroll bar and the
  // fit has 485 rows.
  ASSERT_EQ(zoom.BottomBarHeight, 15) << "at 100 % the picture scrolls";
  zoom.FitZoom(true);
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 485.0 / 1200 - 0.005);
  zoom.UpdateViewLayout(state.ZoomFactor);
  EXPECT_FALSE(zoom.HorzScrolling || zoom.VertScrolling);
  zoom.FitZoom(true);
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 500.0 / 1200 - 0.005) << "the bar has gone: the next fit has its room";
  zoom.RulersShown = true;
  zoom.UpdateViewLayout(state.ZoomFactor);
  // With rulers shown and no scrolling, the bottom bar is the 20-pixel ruler, leaving 480 rows for
  // the next fit.
  ASSERT_EQ(zoom.BottomBarHeight, 20);
  zoom.FitZoom(true);
  EXPECT_DOUBLE_EQ(state.ZoomFactor, 480.0 / 1200 - 0.005);
}

TEST_F(ZoomViewTest, ZoomAtPutsThePointAtTheCentre) {
  Picture(3000, 2000);
  Panel(640, 400);
  zoom.ZoomAt(1234, 987, 2, state.Background.get());
  // The point lands at the panel's centre (320, 200), give or take one pixel of rounding.
  EXPECT_NEAR(zoom.ViewToPictureX(320), 1234, 1);
  EXPECT_NEAR(zoom.ViewToPictureY(200), 987, 1);
  zoom.ZoomKeepCentre(4, state.Background.get());
  EXPECT_NEAR(zoom.ViewToPictureX(320), 1234, 1);
  EXPECT_NEAR(zoom.ViewToPictureY(200), 987, 1);
}

TEST_F(ZoomViewTest, TheViewShowsEnlargedPixelsOnThePanelColour) {
  TBitmap& bg = *state.Background;
  Fill24(bg, 2, 2, 0, 0, 0);
  // Byte 3 + 2 is pixel 1's third byte. At zoom 3 that pixel covers view columns 3 to 5 and rows 0
  // to 2.
  bg.ScanLine(0)[3 + 2] = 255;  // (1, 0) red
  state.TakeBackgroundSize();
  zoom.SetZoomLimits();
  Panel(10, 8);
  zoom.PanelColor = RGB(9, 8, 7);
  zoom.CenterPicture = false;
  state.CurrentTool = 0;  // no work-area frame over the picture
  // The factor is set directly, not through SetZoom, so DrawView lays out the view for it itself.
  state.ZoomFactor = 3;
  zoom.DrawView(false, bg, false);
  const TBitmap& v = *state.ViewBitmap;
  ASSERT_EQ(v.Width(), 10);
  ASSERT_EQ(v.Height(), 8);
  EXPECT_EQ(PixelAt(v, 2, 2), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(v, 3, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(v, 5, 2), (Rgb{255, 0, 0}));
  // The 2 x 2 picture at zoom 3 covers view 0 to 5 only. Column 6 and row 6 show the panel colour.
  EXPECT_EQ(PixelAt(v, 6, 0), (Rgb{9, 8, 7})) << "outside the picture";
  EXPECT_EQ(PixelAt(v, 0, 6), (Rgb{9, 8, 7}));
}

// The enlargement fills only the given rectangle, clipped to the view, and
// only with pixels that lie inside the picture: each view pixel shows the
// picture pixel whose zoomed square contains it.
TEST_F(ZoomViewTest, TheEnlargementFillsTheRectangleWithTheNearestPicturePixels) {
  struct Case {
    const char* name;
    int zoom;
    bool scrolling;
    int offsetOrScroll;  // ViewOffsetX/Y when fitting, ScrollX/Y when scrolling
    TRect rect;          // inclusive
  } cases[] = {{"fitting at 2, whole view", 2, false, 0, {0, 0, 11, 9}},
               {"fitting at 3, offset 2, part of the view", 3, false, 2, {3, 1, 8, 6}},
               {"scrolled at 2 past the top left", 2, true, -2, {0, 0, 11, 9}},
               {"scrolled at 3 inside, rectangle past the view", 3, true, 1, {-5, -4, 40, 30}}};
  const int pw = 5, ph = 4, vw = 12, vh = 10;
  for (const Case& c : cases) {
    TBitmap source;
    Pattern24(source, pw, ph, 60);
    Fill24(*state.Background, pw, ph, 0, 0, 0);
    state.TakeBackgroundSize();
    state.ZoomFactor = c.zoom;
    // The layout fields are set by hand, without UpdateViewLayout, so each case picks scrolling or
    // fitting regardless of size.
    zoom.HorzScrolling = zoom.VertScrolling = c.scrolling;
    zoom.ViewOffsetX = zoom.ViewOffsetY = c.scrolling ? 0 : c.offsetOrScroll;
    state.ScrollX = state.ScrollY = c.scrolling ? c.offsetOrScroll : 0;
    TBitmap view;
    Fill24(view, vw, vh, 9, 8, 7);
    // The view is pre-filled with (9, 8, 7), so any pixel the copy must not touch keeps that
    // colour.
    zoom.ZoomCopyNearest(c.rect, view, source);
    // The picture pixel whose zoomed square holds view pixel v.
    const auto picture = [&](int v) {
      const int shifted = c.scrolling ? v : v - c.offsetOrScroll;
      // C++ division truncates toward zero, so negative views round down by hand. View −1 at zoom
      // 3 is picture −1, not 0.
      const int p = shifted >= 0 ? shifted / c.zoom : -((-shifted + c.zoom - 1) / c.zoom);
      return c.scrolling ? p + c.offsetOrScroll : p;
    };
    for (int y = 0; y < vh; ++y)
      for (int x = 0; x < vw; ++x) {
        const int px = picture(x), py = picture(y);
        const bool inRect = x >= c.rect.Left && x <= c.rect.Right && y >= c.rect.Top && y <= c.rect.Bottom;
        const bool inPicture = px >= 0 && px < pw && py >= 0 && py < ph;
        const Rgb want = inRect && inPicture ? PixelAt(source, px, py) : Rgb{9, 8, 7};
        ASSERT_EQ(PixelAt(view, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

// At 100 % the view is the picture shifted by the offsets (fitting) or the
// scroll position (scrolling), on the panel colour wherever the picture ends.
TEST_F(ZoomViewTest, AtActualSizeTheViewIsThePictureShifted) {
  struct Case {
    const char* name;
    int w, h;
    bool centre;
    int scrollX, scrollY;
    bool thirtyTwo;
  } cases[] = {{"fits, centred", 4, 3, true, 0, 0, false},
               {"fits, top left", 4, 3, false, 0, 0, false},
               {"scrolled past the left and top", 20, 16, false, -3, -2, false},
               {"scrolled past the right and bottom", 20, 16, false, 15, 12, false},
               {"scrolled inside, 32-bit source", 20, 16, false, 4, 5, true}};
  const TColor panel = RGB(9, 8, 7);
  for (const Case& c : cases) {
    Pattern24(*state.Background, c.w, c.h, 40);
    state.TakeBackgroundSize();
    zoom.SetZoomLimits();
    TBitmap source;
    source.Assign(*state.Background);
    // The same pixels in 32 bits check that the copy at 100 % reads either source format.
    if (c.thirtyTwo) source.SetPixelFormat(pf32bit);
    Panel(10, 8);
    zoom.PanelColor = panel;
    zoom.CenterPicture = c.centre;
    state.CurrentTool = 0;
    state.ZoomFactor = 1;
    state.ScrollX = c.scrollX;
    state.ScrollY = c.scrollY;
    zoom.DrawView(false, source, false);
    const TBitmap& v = *state.ViewBitmap;
    ASSERT_EQ(v.Width(), 10) << c.name;
    ASSERT_EQ(v.Height(), 8) << c.name;
    // Scrolling moves the picture left by the scroll position. Fitting moves it right by the
    // offset, hence the minus sign.
    const int shiftX = zoom.HorzScrolling ? c.scrollX : -zoom.ViewOffsetX;
    const int shiftY = zoom.VertScrolling ? c.scrollY : -zoom.ViewOffsetY;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const int px = x + shiftX, py = y + shiftY;
        const Rgb want = px >= 0 && px < c.w && py >= 0 && py < c.h ? PixelAt(*state.Background, px, py)
                                                                      : Rgb{9, 8, 7};
        ASSERT_EQ(PixelAt(v, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

TEST_F(ZoomViewTest, RulerScalesFollowUnitAndZoom) {
  Picture(300, 200);
  Panel(640, 400);
  struct Case {
    TRulerUnit unit;
    double zoom;
    double dotPerUnit;
    int labels, ticks;
  } cases[] = {{TRulerUnit::Pixels, 1, 1, 50, 25},
               {TRulerUnit::Pixels, 3, 3, 18, 9},
               {TRulerUnit::Inch, 1, 120, 2, 1},
               {TRulerUnit::Mm, 1, 120 / 25.4, 14, 7}};
  for (const Case& c : cases) {
    zoom.SetZoom(c.zoom);
    zoom.SetRulerUnit(c.unit);
    const TRulerScale s = zoom.RulerScale(true);
    EXPECT_NEAR(s.DotPerUnit, c.dotPerUnit, 1e-9);
    EXPECT_EQ(s.LabelFreq, c.labels);
    EXPECT_EQ(s.Frequency, c.ticks);
  }
  zoom.SetRulerUnit(TRulerUnit::Pixels);
  zoom.SetZoom(1);
  zoom.CenterPicture = true;
  zoom.UpdateViewLayout(1);
  // Centred, the picture's left edge is 170 view pixels in, so the ruler's zero sits at −170.
  EXPECT_DOUBLE_EQ(zoom.RulerScale(true).ViewPos, -170) << "the ruler's zero at the picture's left edge";
  zoom.SetRulerUnit(TRulerUnit::Inch);
  zoom.ShowCursorPosition(1, 1);
  // One pixel at this picture's 120 per inch is 1 / 120 ≈ 0.0083 inch.
  EXPECT_EQ(view.labelX, " X: 0.0083");
  // Another resolution (another picture current, a resize): the next ruler
  // update takes it, and the readout with it.
  state.PictureDPI = {300, 300};
  zoom.UpdateRulers();
  EXPECT_NEAR(view.horz.DotPerUnit, 300, 1e-9);
  zoom.ShowCursorPosition(300, 300);
  // At 300 per inch, 300 pixels read as exactly 1 inch.
  EXPECT_EQ(view.labelX, " X: 1");
}

TEST_F(ZoomViewTest, GridArmsAndWorkAreaFrame) {
  Picture(40, 30);
  Panel(100, 80);
  zoom.SetZoom(1);
  zoom.GridStepX = zoom.GridStepY = 3;
  EXPECT_EQ(zoom.GridArm(), 1);
  zoom.GridStepX = zoom.GridStepY = 40;
  EXPECT_EQ(zoom.GridArm(), 8);
  state.ZoomFactor = 2;
  // The arm for the same steps doubles with the zoom: 8 at 1, 16 at 2.
  EXPECT_EQ(zoom.GridArm(), 16);
  state.ZoomFactor = 1;

  // Grid and guides off, tool 0, work area the picture: no frame, readouts set.
  Fill24(*state.Background, 40, 30, 200, 100, 50);
  state.CurrentTool = 0;
  zoom.DrawView(false, *state.Background, false);
  TBitmap plain;
  plain.Assign(*state.ViewBitmap);
  EXPECT_EQ(view.readoutUpdates, 1);
  EXPECT_EQ(view.readouts.Size, "Work Area = 40 x 30");
  EXPECT_EQ(view.readouts.Margins, " Margins: L=0 R=0 T=0 B=0");
  // Right is the last column inside the work area, 40 − 1 = 39.
  EXPECT_EQ(view.readouts.Right, "Right: 39");
  zoom.ShowGuides = true;
  zoom.DrawView(false, *state.Background, false);
  EXPECT_FALSE(SamePixels(plain, *state.ViewBitmap)) << "guides draw the frame";
  // A pixel of the frame's top edge, away from the diagonals and the ticks:
  // the pen colour ORed with the inverse of the pixel.
  const int top = zoom.PictureToViewY(0);
  // Centred in the 80-row panel, the 30-row picture starts at (80 − 30) / 2 = 25.
  ASSERT_EQ(top, 25);
  // The inverse of (200, 100, 50) is (55, 155, 205). ORed with the pen, that gives the expected
  // pixel.
  EXPECT_EQ(PixelAt(*state.ViewBitmap, 60, top), (Rgb{127 | 55, 127 | 155, 155 | 205}));
  EXPECT_EQ(PixelAt(*state.ViewBitmap, 60, top + 3), (Rgb{200, 100, 50})) << "inside the frame";

  // A view with no room draws nothing, and the readouts still follow the work area.
  state.WorkArea = TRect{5, 4, 30, 20};
  // Panels with no width, no height, or neither still update the readouts once per draw. The
  // margins are L = 5, R = 40 − 30 = 10, T = 4 and B = 30 − 20 = 10.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{100, 0}, std::pair{0, 80}}) {
    Panel(w, h);
    const int before = view.readoutUpdates;
    zoom.DrawView(false, *state.Background, false);
    EXPECT_EQ(view.readoutUpdates, before + 1) << w << " x " << h;
    EXPECT_EQ(view.readouts.Size, "Work Area = 25 x 16") << w << " x " << h;
    EXPECT_EQ(view.readouts.Margins, " Margins: L=5 R=10 T=4 B=10") << w << " x " << h;
  }
}

TEST_F(ZoomViewTest, TheHitMapFindsTheTopmostLayer) {
  Picture(20, 20);
  Panel(40, 40);
  zoom.CenterPicture = false;
  state.ImageLayerCount = 2;
  state.ImageLayers[1] = TImageLayerInfo{"a", 0, 0, 10, 10, 0, 0, true};
  state.ImageLayers[2] = TImageLayerInfo{"b", 5, 5, 10, 10, 0, 0, true};
  state.TextLayerCount = 1;
  state.TextLayers[1].X = 8;
  state.TextLayers[1].Y = 8;
  state.TextLayers[1].BoxWidth = 2;
  state.TextLayers[1].BoxHeight = 2;
  zoom.SetZoom(2);
  zoom.DrawView(false, *state.Background, false);
  struct Case {
    int px, py, layer;
    bool text;
  } cases[] = {{1, 1, 1, false}, {6, 6, 2, false}, {8, 9, 1, true}, {16, 16, 0, false}, {12, 2, 0, false}};
  for (const Case& c : cases) {
    // At zoom 2 with no offset, picture pixel p covers view 2p and 2p + 1, so (2p + 1, 2p) lies
    // inside it.
    const int vx = 2 * c.px + 1, vy = 2 * c.py;
    EXPECT_EQ(zoom.HitLayer(vx, vy), c.layer) << c.px << "," << c.py;
    EXPECT_EQ(zoom.HitIsText(vx, vy), c.text) << c.px << "," << c.py;
  }
}

TEST_F(ZoomViewTest, TheSelectionOutlineRunsAlongTheSelectedBorder) {
  Picture(6, 6);
  Panel(6, 6);
  zoom.CenterPicture = false;
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 3; ++y) state.SelectionMask[x][y] = 1;
  state.SelectionActive = true;
  zoom.SetZoom(1);
  zoom.DrawView(false, *state.Background, false);
  // The outline timer runs only while a selection is active, and stops once the next draw finds
  // none.
  EXPECT_TRUE(view.timer);
  std::vector<TPoint> expected;
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x)
      if (!(x == 2 && y == 2)) expected.push_back({x, y});
  ASSERT_EQ(zoom.SelectionOutline.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(zoom.SelectionOutline[i].X, expected[i].X) << i;
    EXPECT_EQ(zoom.SelectionOutline[i].Y, expected[i].Y) << i;
  }
  state.SelectionActive = false;
  zoom.DrawView(false, *state.Background, false);
  EXPECT_FALSE(view.timer);
}

TEST_F(ZoomViewTest, AThumbDragRedrawsOnlyAfterMoreThanOneAndAHalfSteps) {
  Picture(3000, 2000);
  Panel(640, 400);
  zoom.SetZoom(1);
  state.ScrollX = 0;
  zoom.DrawView(false, *state.Background, false);
  ASSERT_EQ(zoom.HorzBar.SmallStep, 60);
  // 90 is exactly one and a half small steps of 60, so the thumb drag neither moves nor redraws.
  // 91 does both, and a line step always does.
  EXPECT_FALSE(zoom.Scroll(true, TScrollCode::Track, 90, *state.Background));
  EXPECT_EQ(state.ScrollX, 0);
  EXPECT_TRUE(zoom.Scroll(true, TScrollCode::Track, 91, *state.Background));
  EXPECT_EQ(state.ScrollX, 91);
  EXPECT_TRUE(zoom.Scroll(true, TScrollCode::LineStep, 92, *state.Background));
  EXPECT_EQ(state.ScrollX, 92);
}

}  // namespace
