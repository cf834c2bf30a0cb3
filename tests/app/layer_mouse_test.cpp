// Moving and resizing layers with the mouse: the handles under the cursor,
// the sides a resize drag moves, the ghost and frame drawn in inverting modes
// (drawn twice they leave the view as it was), and the commit at the release.
#include <gtest/gtest.h>

#include "app/layer_mouse.h"
#include "layers_fixture.h"

namespace {

using layertest::Fill24;
using layertest::Fill32;
using layertest::LayersTest;
using layertest::SamePixels;

TImageLayerInfo Layer(int x, int y, int w, int h) {
  TImageLayerInfo l;
  l.X = x;
  l.Y = y;
  l.Width = w;
  l.Height = h;
  return l;
}

TEST(LayerHandles, TheToleranceFollowsTheZoomAndSidesComeFirst) {
  // A layer at (50, 20), 100 x 60: right side handle (149, 50).
  const TImageLayerInfo l = Layer(50, 20, 100, 60);
  const struct {
    TPoint p;
    double zoom;
    int handle;
  } cases[] = {
      {{146, 50}, 1, 2},     // zoom 1: tolerance 4, 3 away
      {{145, 50}, 1, 0},     // 4 away
      {{148, 50}, 8, 0},     // zoom 8: Round(0.5) = 0 raised to 1
      {{149, 50}, 8, 2},
      {{140, 50}, 0.25, 2},  // zoom 0.25: 16 lowered to 10
      {{139, 50}, 0.25, 0},
      {{50, 20}, 1, 5},
      {{149, 79}, 1, 8},
      {{100, 79}, 1, 4},
      {{51, 78}, 1, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LayerResizeHoverTest(l, c.p, c.zoom), c.handle) << c.p.X << "," << c.p.Y << " zoom " << c.zoom;
  // A tiny layer: the side handle is nearer in the order than the corner.
  EXPECT_EQ(LayerResizeHoverTest(Layer(0, 0, 3, 3), {0, 0}, 1), 1);
}

TEST(LayerHandles, AResizeNeverPassesTheOppositeSide) {
  const TImageLayerInfo l = Layer(50, 20, 100, 60);
  const struct {
    int handle;
    TPoint drag;
    int L, T, R, B;
  } cases[] = {
      {2, {-150, 0}, 50, 20, 50, 79},   // right side dragged 150 to the left: 1 pixel wide
      {2, {20, 0}, 50, 20, 169, 79},
      {1, {30, 0}, 80, 20, 149, 79},
      {1, {350, 0}, 149, 20, 149, 79},
      {3, {0, -10}, 50, 10, 149, 79},
      {4, {0, -39}, 50, 20, 149, 40},
      {8, {10, -10}, 50, 20, 159, 69},  // both sides of the corner
      {5, {120, -20}, 149, 0, 149, 79}, // corner: left clamped, top moved
  };
  for (const auto& c : cases) {
    TResizeRect r = StartResizeRect(l);
    UpdateResizeRect(r, c.handle, {0, 0}, c.drag);
    EXPECT_EQ(r.L, c.L) << c.handle;
    EXPECT_EQ(r.T, c.T) << c.handle;
    EXPECT_EQ(r.R, c.R) << c.handle;
    EXPECT_EQ(r.B, c.B) << c.handle;
  }
  TResizeRect r = StartResizeRect(l);
  UpdateResizeRect(r, 2, {149, 50}, {0, 50});
  EXPECT_EQ(r.Width(), 1);
}

TEST(LayerHandles, TextPositionsGoThroughSixteenBitsAndTheControlsRange) {
  EXPECT_EQ(TextLayerPositionFromDrag(100, -250), -150);
  EXPECT_EQ(TextLayerPositionFromDrag(9000, 5000), 10000);
  EXPECT_EQ(TextLayerPositionFromDrag(30000, 10000), -10000) << "40000 wraps to -25536 in 16 bits";
}

class LayerDragTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    Fill24(*state.Background, 80, 60, 10, 20, 30);
    state.TakeBackgroundSize();
    // A 20 x 10 layer at (15, 12) whose left half is opaque and right half
    // fully transparent.
    TBitmap picture;
    Fill32(picture, 20, 10, 200, 100, 50, 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 10; x < 20; ++x) picture.ScanLine(y)[4 * x + 3] = 255;
    ASSERT_TRUE(layers.AddImageLayer(picture, -1, "drag"));
    state.ImageLayers[1].X = 15;
    state.ImageLayers[1].Y = 12;
    zoom.PanelWidth = 300;
    zoom.PanelHeight = 200;
  }
  // A view bitmap whose every pixel differs, drawn at the zoom.
  void DrawView(double z) {
    state.ZoomFactor = z;
    zoom.UpdateViewLayout(z);
    state.ViewBitmap->SetPixelFormat(pf24bit);
    state.ViewBitmap->SetSize(zoom.Wv(), zoom.Hv());
    for (int y = 0; y < state.ViewBitmap->Height(); ++y)
      for (int x = 0; x < state.ViewBitmap->Width(); ++x)
        state.ViewBitmap->SetPixel(x, y, RGB(uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y)));
    before.Assign(*state.ViewBitmap);
  }
  TLayerOps layers{state};
  TZoomView zoom{state};
  TBitmap before;
};

TEST_F(LayerDragTest, TheGhostInvertsTheLayersOpaqueShapeAndDrawnAgainErasesIt) {
  for (double z : {1.0, 2.0, 0.5}) {
    DrawView(z);
    TLayerDrag drag(state, layers, zoom);
    ASSERT_TRUE(drag.StartMove(false));
    EXPECT_EQ(drag.MoveStart(), (TPoint{15, 12}));
    EXPECT_EQ(drag.MoveSize(), (TPoint{20, 10}));
    // Inside the opaque half the view is inverted; inside the transparent half it is not.
    const int ox = zoom.PictureToViewX(18), oy = zoom.PictureToViewY(16);
    const int tx = zoom.PictureToViewX(30), ty = zoom.PictureToViewY(16);
    EXPECT_EQ(state.ViewBitmap->GetPixel(ox, oy), RGB(255 - GetRValue(before.GetPixel(ox, oy)),
                                                      255 - GetGValue(before.GetPixel(ox, oy)),
                                                      255 - GetBValue(before.GetPixel(ox, oy))))
        << "zoom " << z;
    EXPECT_EQ(state.ViewBitmap->GetPixel(tx, ty), before.GetPixel(tx, ty)) << "zoom " << z;
    // A tick from offset 0 to (7, -4) and then back to 0 leaves the start's drawing.
    drag.Tick({20, 20}, {20, 20}, {27, 16});
    EXPECT_FALSE(SamePixels(*state.ViewBitmap, before));
    drag.Tick({20, 20}, {27, 16}, {20, 20});
    // Drawing the start's ghost once more erases it.
    drag.DrawMoveFeedback(state.ViewBitmap->Canvas(), 0, 0);
    EXPECT_TRUE(SamePixels(*state.ViewBitmap, before)) << "zoom " << z;
    drag.Cancel();
  }
}

TEST_F(LayerDragTest, BelowZoomOneTheGhostTakesTheRoundedSizeEvenWhenASideVanishes) {
  struct TCase {
    int width, height;
    double zoom;
    int ghostWidth, ghostHeight;
  };
  const TCase cases[] = {
      {1, 10, 0.25, 0, 2},   // Round(0.25) = 0, Round(2.5) = 2: halves go to the even side
      {3, 10, 0.25, 1, 2},   // Round(0.75) = 1
      {20, 10, 0.5, 10, 5},
  };
  for (const TCase& c : cases) {
    TBitmap picture;
    Fill32(picture, c.width, c.height, 200, 100, 50, 0);
    ASSERT_TRUE(layers.AddImageLayer(picture, -1, "thin"));
    const int n = state.ImageLayerCount;
    state.CurrentImageLayer = n;
    state.ImageLayers[size_t(n)].X = 15;
    state.ImageLayers[size_t(n)].Y = 12;
    DrawView(c.zoom);
    TLayerDrag drag(state, layers, zoom);
    ASSERT_TRUE(drag.StartMove(false));
    EXPECT_EQ(drag.Ghost().Width(), c.ghostWidth) << c.width << " x " << c.height << " at zoom " << c.zoom;
    if (c.ghostWidth > 0) {
      EXPECT_EQ(drag.Ghost().Height(), c.ghostHeight) << c.width << " x " << c.height;
    }
    // The frame (and a ghost, when there is one) drawn again erases the feedback.
    drag.DrawMoveFeedback(state.ViewBitmap->Canvas(), 0, 0);
    EXPECT_TRUE(SamePixels(*state.ViewBitmap, before)) << c.width << " x " << c.height;
    drag.Cancel();
  }
}

TEST_F(LayerDragTest, TheResizeFrameDrawnTwiceLeavesTheViewAsItWas) {
  DrawView(2);
  TLayerDrag drag(state, layers, zoom);
  drag.StartResize(8);
  ASSERT_TRUE(drag.Active());
  EXPECT_FALSE(SamePixels(*state.ViewBitmap, before));
  drag.Tick({34, 21}, {34, 21}, {40, 30});
  EXPECT_EQ(drag.Resize().Width(), 26);
  EXPECT_EQ(drag.Resize().Height(), 19);
  drag.DrawResizeFrame(state.ViewBitmap->Canvas());
  EXPECT_TRUE(SamePixels(*state.ViewBitmap, before));
}

TEST_F(LayerDragTest, TheReleaseMovesOrResizesTheLayer) {
  DrawView(1);
  TLayerDrag move(state, layers, zoom);
  ASSERT_TRUE(move.StartMove(false));
  move.Commit({20, 20}, {-5, 31});
  EXPECT_EQ(state.ImageLayers[1].X, -10) << "a layer moved partly out keeps negative coordinates";
  EXPECT_EQ(state.ImageLayers[1].Y, 23);
  EXPECT_EQ(state.ViewBitmap->Canvas().CopyMode, cmSrcCopy);

  DrawView(1);
  TLayerDrag resize(state, layers, zoom);
  resize.StartResize(1);  // the left side, at x -10
  resize.Tick({-10, 27}, {-10, 27}, {-4, 27});
  resize.Commit({-10, 27}, {-4, 27});
  EXPECT_EQ(state.ImageLayers[1].X, -4);
  EXPECT_EQ(state.ImageLayers[1].Width, 14);
  int w = 0, h = 0;
  ASSERT_TRUE(layers.ReadLayerFileSize(1, w, h));
  EXPECT_EQ(w, 14) << "the layer file holds the new size";
  EXPECT_EQ(h, 10);
}

TEST_F(LayerDragTest, ATextLayerMovesThroughItsBox) {
  DrawView(1);
  state.TextLayerCount = 1;
  state.CurrentTextLayer = 1;
  state.TextLayers[1].X = 5;
  state.TextLayers[1].Y = 6;
  zoom.MovingTextWidth = 12;
  zoom.MovingTextHeight = 7;
  TLayerDrag drag(state, layers, zoom);
  ASSERT_TRUE(drag.StartMove(true));
  EXPECT_TRUE(drag.MovingText());
  EXPECT_EQ(drag.MoveSize(), (TPoint{12, 7}));
  drag.DrawMoveFeedback(state.ViewBitmap->Canvas(), 0, 0);
  EXPECT_TRUE(SamePixels(*state.ViewBitmap, before)) << "the inverted box drawn twice";
  drag.Commit({0, 0}, {3, -2});
  EXPECT_EQ(state.TextLayers[1].X, 8);
  EXPECT_EQ(state.TextLayers[1].Y, 4);
  EXPECT_EQ(state.ImageLayers[1].X, 15) << "the image layer stays";
}

}  // namespace
