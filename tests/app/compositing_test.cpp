// Compositing: Composite is the background with the visible image layers in
// slot order and then the text layers, each with its transparency and blend
// mode; the common redraw recomposes once per change.
#include "app/compositing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "layers_fixture.h"
#include "platform/exceptions.h"

using namespace layertest;

namespace {

// Counts each view callback, so a test can check how often a refresh drew the picture, changed the
// caption, the tab thumbnail or the previews, or activated the main window.
struct RecordingRedrawView : TRedrawView {
  int draws = 0, captions = 0, thumbnails = 0, previews = 0, activations = 0;
  void CaptionChanged() override { ++captions; }
  void TabThumbnailChanged(const TBitmap&) override { ++thumbnails; }
  void DrawView(const TBitmap&) override { ++draws; }
  void PreviewsChanged(int) override { ++previews; }
  void ActivateMainWindow() override { ++activations; }
};

class CompositingTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    // Base pixel red 100, green 150, blue 200 everywhere.
    Fill24(*state.Background, 8, 6, 100, 150, 200);
  }
  // Adds a one-colour w x h layer with per-pixel transparency t at the end of the stack (-1) and
  // places it at (x, y); slots count from 1, so the new layer's slot is the count after the add.
  int AddLayer(int w, int h, int r, int g, int b, int t, int x = 0, int y = 0) {
    TBitmap l;
    Fill32(l, w, h, r, g, b, t);
    EXPECT_TRUE(layers.AddImageLayer(l, -1, "L"));
    const int n = state.ImageLayerCount;
    state.ImageLayers[size_t(n)].X = x;
    state.ImageLayers[size_t(n)].Y = y;
    return n;
  }
  // The compositor takes the state, the layer operations and the view, so these members must be
  // declared, and so built, before it.
  TLayerOps layers{state};
  RecordingRedrawView view;
  TCompositor compositor{state, layers, &view};
};

TEST_F(CompositingTest, WithoutLayersTheCompositeIsTheBackground) {
  compositor.ComposeLayers();
  EXPECT_TRUE(SamePixels(*state.Composite, *state.Background));
}

// Top pixel red 50, green 100, blue 250 over the base (100, 150, 200).
TEST_F(CompositingTest, LayersAreDrawnWithTheirTransparencyAndBlendMode) {
  // mode is the layer's BlendMode, percent its Transparency, pixelTransparency the transparency
  // byte of every pixel; for weight 0.2, red is 0.8 x 50 + 0.2 x 100 = 60, and for screen, 255 -
  // 155 x 205 div 255 = 255 - 124 = 131.
  struct Case {
    const char* what;
    int mode, percent, pixelTransparency;
    Rgb expected;
  } cases[] = {
      {"normal", 0, 0, 0, {50, 100, 250}},
      {"invisible pixel", 0, 0, 255, {100, 150, 200}},
      {"half transparent layer", 0, 50, 0, {75, 125, 225}},
      {"pixel transparency 51 (weight 0.2)", 0, 0, 51, {60, 110, 240}},
      {"average", 1, 0, 0, {75, 125, 225}},
      {"difference", 2, 0, 0, {50, 50, 50}},
      {"multiply: T x B / 255 rounded", 3, 0, 0, {20, 59, 196}},
      {"screen: 255 - (255 - B)(255 - T) div 255", 4, 0, 0, {131, 192, 254}},
      {"multiply at 50 per cent, 104.5 to even", 3, 50, 0, {60, 104, 198}},
      {"additive", 19, 0, 0, {150, 250, 255}},
      {"darker", 20, 0, 0, {50, 100, 200}},
      {"lighter", 21, 0, 0, {100, 150, 250}},
  };
  for (const Case& c : cases) {
    // Emptying the stack first gives each case a single layer in slot 1.
    state.ImageLayerCount = 0;
    // A 2 x 2 layer at (3, 2) covers x 3..4 and y 2..3, so (4, 3) lies inside it and (2, 3) just
    // left of it.
    const int n = AddLayer(2, 2, 50, 100, 250, c.pixelTransparency, 3, 2);
    state.ImageLayers[size_t(n)].BlendMode = c.mode;
    state.ImageLayers[size_t(n)].Transparency = c.percent;
    compositor.ComposeLayers();
    EXPECT_EQ(PixelAt(*state.Composite, 4, 3), c.expected) << c.what;
    EXPECT_EQ(PixelAt(*state.Composite, 2, 3), (Rgb{100, 150, 200})) << c.what << ": outside the layer";
  }
}

TEST_F(CompositingTest, LayersStackInSlotOrderAndAreClippedToThePicture) {
  // This layer covers -2..1 on both axes and is clipped to 0..1; the second covers 1..2, so (1, 1)
  // is under both and (3, 3) under neither.
  AddLayer(4, 4, 255, 0, 0, 0, -2, -2);  // lowest, partly outside
  AddLayer(2, 2, 0, 0, 255, 0, 1, 1);    // above it
  compositor.ComposeLayers();
  EXPECT_EQ(PixelAt(*state.Composite, 0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(PixelAt(*state.Composite, 1, 1), (Rgb{0, 0, 255})) << "layer 2 lies over layer 1";
  EXPECT_EQ(PixelAt(*state.Composite, 2, 2), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(*state.Composite, 3, 3), (Rgb{100, 150, 200}));
  // The composite keeps the background's width of 8, not the layers' extent.
  EXPECT_EQ(state.Composite->Width(), 8);
}

TEST_F(CompositingTest, AHiddenLayerIsNotDrawnButItsSizeFollowsItsFile) {
  const int n = AddLayer(2, 2, 0, 0, 0, 0);
  state.ImageLayers[size_t(n)].Visible = false;
  TBitmap bigger;
  Fill32(bigger, 5, 4, 0, 0, 0, 0);
  // Writes the larger bitmap into the layer's file; the recorded size follows the file even though
  // the layer is never drawn.
  layers.SaveLayerBitmap(n, bigger);
  compositor.ComposeLayers();
  EXPECT_TRUE(SamePixels(*state.Composite, *state.Background));
  EXPECT_EQ(state.ImageLayers[size_t(n)].Width, 5);
  EXPECT_EQ(state.ImageLayers[size_t(n)].Height, 4);
}

// Layer files can change behind the editor's back (another program, a copy
// put in place) without a new time, size or inode: every composition reads
// the visible layers from their files as they are now.
TEST_F(CompositingTest, EveryCompositionReadsTheVisibleLayersFromTheirFiles) {
  const int red = AddLayer(2, 2, 255, 0, 0, 0);
  const int blue = AddLayer(2, 2, 0, 0, 255, 0);
  const auto bytesOf = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string file = layers.LayerFileName(red);
  const std::string blueBytes = bytesOf(layers.LayerFileName(blue));
  // Equal sizes mean that overwriting in place leaves the file's length as it was.
  ASSERT_EQ(blueBytes.size(), bytesOf(file).size());
  // Only the red layer stays in the stack; the blue layer's file remains as the source of the new
  // bytes.
  state.ImageLayerCount = red;
  // The time is set back here and set back to the same value after the overwrite, so time and size
  // match between the two compositions and only the content differs.
  const auto when = std::filesystem::last_write_time(file) - std::chrono::seconds(10);
  std::filesystem::last_write_time(file, when);
  compositor.ComposeLayers();
  ASSERT_EQ(PixelAt(*state.Composite, 1, 1), (Rgb{255, 0, 0}));

  {
    // Opening for reading and writing overwrites without truncating and keeps the same file.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(blueBytes.data(), std::streamsize(blueBytes.size()));
  }
  std::filesystem::last_write_time(file, when);
  compositor.ComposeLayers();
  EXPECT_EQ(PixelAt(*state.Composite, 1, 1), (Rgb{0, 0, 255})) << "the layer as its file holds it now";
}

TEST_F(CompositingTest, TextLayersAreDrawnAboveEveryImageLayer) {
  std::vector<int> order;
  // The stub records each call by the text layer's X, sets red of pixel (0, 0), byte 2 of the row,
  // and sets a box width to show that the renderer's changes reach the state.
  compositor.TextRenderer = [&](TBitmap& picture, TTextLayerInfo& text, int) {
    order.push_back(text.X);
    picture.ScanLine(0)[2] = 7;  // red of pixel (0, 0)
    text.BoxWidth = 11;
  };
  state.TextLayerCount = 2;
  state.TextLayers[1].X = 1;
  state.TextLayers[2].X = 2;
  state.TextLayers[2].Visible = false;
  // This layer covers pixel (0, 0); finding 7 there shows that the text was drawn after it.
  AddLayer(1, 1, 200, 200, 200, 0);  // made after the text layers, drawn under them
  compositor.ComposeLayers();
  EXPECT_EQ(order, (std::vector<int>{1})) << "only the visible text layer, after the image layers";
  EXPECT_EQ(PixelAt(*state.Composite, 0, 0).r, 7);
  EXPECT_EQ(state.TextLayers[1].BoxWidth, 11) << "the box size is written back";
}

TEST_F(CompositingTest, TwoRefreshesInARowRecomposeOnce) {
  AddLayer(1, 1, 1, 1, 1, 0);
  state.PictureUnchanged = false;
  // The first refresh recomposes because the picture is marked changed, and sets PictureUnchanged;
  // the second only draws again, without the caption, thumbnail, preview or activation calls.
  compositor.RefreshPicture(true);
  compositor.RefreshPicture(false);
  EXPECT_EQ(compositor.CompositionCount(), 1);
  EXPECT_EQ(view.draws, 2);
  EXPECT_EQ(view.captions, 1);
  EXPECT_EQ(view.thumbnails, 1);
  EXPECT_EQ(view.previews, 1);
  EXPECT_EQ(view.activations, 1);
  EXPECT_TRUE(state.PictureUnchanged);
  // MarkChanged clears PictureUnchanged, so the next refresh recomposes.
  state.MarkChanged();
  compositor.RefreshPicture(false);
  EXPECT_EQ(compositor.CompositionCount(), 2);
}

TEST_F(CompositingTest, NoRefreshWhileAProjectIsRestoredOrAbsent) {
  // Each guard alone is enough: a project being restored, then no project loaded.
  state.PictureUnchanged = false;
  state.RestoringProject = true;
  compositor.RefreshPicture(false);
  state.RestoringProject = false;
  state.ProjectLoaded = false;
  compositor.RefreshPicture(false);
  EXPECT_EQ(compositor.CompositionCount(), 0);
  EXPECT_EQ(view.draws, 0);
}

TEST_F(CompositingTest, TheTabThumbnailIsSkippedOnceWhenAsked) {
  state.PictureUnchanged = false;
  state.SkipTabThumbnail = true;
  compositor.RefreshPicture(false);
  EXPECT_EQ(view.thumbnails, 0);
  // The request is used up by the one refresh it skipped.
  EXPECT_FALSE(state.SkipTabThumbnail);
}

TEST_F(CompositingTest, AMissingLayerFileStopsTheCompositionWithAFileError) {
  // Hidden or not, a layer without its file stops the refresh before the view is drawn.
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible" : "hidden");
    const int n = AddLayer(1, 1, 1, 1, 1, 0);
    state.ImageLayers[size_t(n)].Visible = visible;
    // Removing the file makes the composition fail to open it, even for a hidden layer.
    std::filesystem::remove(layers.LayerFileName(n));
    view.draws = 0;
    state.PictureUnchanged = false;
    EXPECT_THROW(compositor.RefreshPicture(false), EFOpenError);
    EXPECT_EQ(view.draws, 0);
    // The layer goes again so that the next case starts from whole files.
    state.ImageLayerCount = n - 1;
  }
}

}  // namespace
