// The document with its layers, compositor and undo ring, without a window:
// layers composed through the document's redraw, layer files that travel
// with parked projects, and undo history that survives parking.
#include <gtest/gtest.h>

#include "app/picture_load_save.h"
#include "document_fixture.h"
#include "imageio/imaging_io.h"
#include "layers_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::SamePixels;
using doctest::WritePatternBmp;
using layertest::Fill24;
using layertest::PixelAt;
using layertest::Rgb;

// A 32-bit layer picture whose pixels are given left to right (one row):
// red, green, blue and the transparency byte.
struct Px {
  int r, g, b, t;
};
void LayerRow(TBitmap& b, std::initializer_list<Px> pixels) {
  b.SetPixelFormat(pf32bit);
  b.SetSize(int(pixels.size()), 1);
  uint8_t* p = b.ScanLine(0);
  for (const Px& px : pixels) {
    p[0] = uint8_t(px.b), p[1] = uint8_t(px.g), p[2] = uint8_t(px.r), p[3] = uint8_t(px.t);
    p += 4;
  }
  b.Changed();
}

class DocumentLayersTest : public DocumentTest {
 protected:
  // Puts layer n into the table and its picture into its file.
  void SetLayer(int n, const std::string& name, int x, int y, int mode, int percent, TBitmap& picture) {
    TImageLayerInfo& layer = doc.State.ImageLayers[size_t(n)];
    layer = TImageLayerInfo{};
    layer.Name = name;
    layer.X = x;
    layer.Y = y;
    layer.BlendMode = mode;
    layer.Transparency = percent;
    layer.Width = picture.Width();
    layer.Height = picture.Height();
    doc.State.ImageLayerCount = std::max(doc.State.ImageLayerCount, n);
    doc.Layers.SaveLayerBitmap(n, picture);
  }
  // A 4 x 1 project on RGB(100, 150, 200) with two layers:
  //  1 "difference" at (0, 0): two opaque pixels RGB(50, 100, 250);
  //  2 "normal" at 50 per cent at (1, 0): RGB(250, 0, 100) opaque, then the
  //    same with transparency byte 51.
  void OpenTwoLayerProject() {
    OpenPattern("base.bmp", 4, 1, 1);
    Fill24(*doc.State.Background, 4, 1, 100, 150, 200);
    TBitmap first, second;
    LayerRow(first, {{50, 100, 250, 0}, {50, 100, 250, 0}});
    LayerRow(second, {{250, 0, 100, 0}, {250, 0, 100, 51}});
    SetLayer(1, "Layer 1", 0, 0, 2, 0, first);
    SetLayer(2, "Layer 2", 1, 0, 0, 50, second);
    doc.SetPictureUnchanged(false);
    doc.RefreshPicture();
  }
};

TEST_F(DocumentLayersTest, TwoLayersCompositeWithTheirBlendModesAndTransparency) {
  OpenTwoLayerProject();
  // Worked by hand: difference |B - T| = 50 on every channel; then normal at
  // weight w (0.5 for the layer's 50 per cent, 0.5 + 0.5 x 51 / 255 = 0.6
  // with the pixel's byte) gives (B - T) x w + T.
  const struct {
    int x;
    Rgb expected;
    const char* why;
  } cases[] = {
      {0, {50, 50, 50}, "difference only"},
      {1, {150, 25, 75}, "normal at 50 per cent over the difference"},
      {2, {160, 90, 160}, "normal at weight 0.6 over the background"},
      {3, {100, 150, 200}, "no layer: the background"},
  };
  for (const auto& c : cases) EXPECT_EQ(PixelAt(*doc.State.Composite, c.x, 0), c.expected) << c.why;

  // Hiding the difference layer leaves the normal one over the background.
  doc.State.ImageLayers[1].Visible = false;
  doc.SetPictureUnchanged(false);
  doc.RefreshPicture();
  EXPECT_EQ(PixelAt(*doc.State.Composite, 0, 0), (Rgb{100, 150, 200}));
  EXPECT_EQ(PixelAt(*doc.State.Composite, 1, 0), (Rgb{175, 75, 150}));
}

TEST_F(DocumentLayersTest, ParkingAndRestoringKeepsLayerFilesThatNeverCollideWithTheProgramsFiles) {
  OpenPattern("layers.bmp", 4, 2, 3);
  for (int k = 0; k < 5; ++k) doc.PushUndo(0);  // undo slots 1..5: "$undu5.bmp" exists
  doc.WaitAllUndoSlots();
  TBitmap mask;
  Fill24(mask, 4, 2, 255, 255, 255);  // no pixel selected
  mask.SaveToFile(run / "maskobj.bmp");
  TBitmap a, b;
  LayerRow(a, {{1, 2, 3, 0}, {4, 5, 6, 7}});
  LayerRow(b, {{9, 8, 7, 0}});
  SetLayer(1, "$undu5", 0, 0, 0, 0, a);
  SetLayer(2, "maskobj", 3, 1, 0, 0, b);
  doc.SetPictureUnchanged(false);
  doc.RefreshPicture();
  TBitmap composed;
  composed.Assign(*doc.State.Composite);

  OpenPattern("other.bmp", 3, 3, 4);  // parks the first project
  const fs::path park = run / "project1";
  const struct {
    const char* file;
    int width, height;
  } parked[] = {
      {"layer_$undu5.bmp", 2, 1}, {"layer_maskobj.bmp", 1, 1}, {"$undu5.bmp", 4, 2}, {"maskobj.bmp", 4, 2}};
  for (const auto& p : parked) {
    TBitmap f;
    ASSERT_NO_THROW(f.LoadFromFile(park / p.file)) << p.file;
    EXPECT_EQ(f.Width(), p.width) << p.file;
    EXPECT_EQ(f.Height(), p.height) << p.file;
  }
  EXPECT_FALSE(fs::exists(run / "layer_$undu5.bmp")) << "the layer file travelled with its project";

  doc.TabPageControlChange(0);
  ASSERT_EQ(doc.State.CurrentProject, 1);
  ASSERT_EQ(doc.State.ImageLayerCount, 2);
  EXPECT_EQ(doc.State.ImageLayers[1].Name, "$undu5");
  EXPECT_EQ(doc.State.ImageLayers[2].Name, "maskobj");
  TBitmap back;
  doc.Layers.LoadLayerBitmap(false, 1, back);
  ASSERT_EQ(back.PixelFormat(), pf32bit);
  EXPECT_EQ(back.ScanLine(0)[4 + 3], 7) << "the layer's transparency bytes came back";
  EXPECT_EQ(PixelAt(back, 1, 0), (Rgb{4, 5, 6}));
  EXPECT_TRUE(fs::exists(run / "$undu5.bmp")) << "the undo file is the ring's, not the layer's";
  EXPECT_TRUE(SamePixels(*doc.State.Composite, composed)) << "the restored project composes as before";
}

TEST_F(DocumentLayersTest, TextLayersKeepTheirFontStylesAcrossTabSwitches) {
  // Two projects whose text layers have different styles in the same slots.
  const auto text = [&](uint8_t style) {
    TTextLayerInfo& t = doc.State.TextLayers[1];
    t = TTextLayerInfo{};
    t.Text = "styled";
    t.FontName = "DejaVu Sans";
    t.FontHeight = 12;
    t.FontStyle = style;
    t.Visible = true;
    doc.State.TextLayerCount = 1;
  };
  OpenPattern("bold.bmp", 20, 10, 3);
  text(0b0011);  // bold, italic
  OpenPattern("plain.bmp", 20, 10, 4);  // parks the first
  text(0b1000);  // strike-out
  doc.TabPageControlChange(0);
  ASSERT_EQ(doc.State.TextLayerCount, 1);
  EXPECT_EQ(doc.State.TextLayers[1].FontStyle, 0b0011) << "the first project's text is bold and italic again";
  doc.TabPageControlChange(1);
  ASSERT_EQ(doc.State.TextLayerCount, 1);
  EXPECT_EQ(doc.State.TextLayers[1].FontStyle, 0b1000);
}

// A preview resize still pending when the project is parked is applied
// first: the project comes back with the smooth result and its undo step.
TEST_F(DocumentLayersTest, ParkingAProjectAppliesAPendingLayerResize) {
  OpenTwoLayerProject();
  doc.State.CurrentImageLayer = 2;
  TBitmap picture;
  doc.Layers.LoadLayerBitmap(false, 2, picture);
  picture.SaveToFile(doc.Layers.LayerResizeTempFile());
  doc.Layers.ResizeLayer(2, 6, 3, false);
  doc.Layers.LayerResizePending = true;
  OpenPattern("other.bmp", 4, 4, 2);  // parks the first project
  EXPECT_FALSE(doc.Layers.LayerResizePending) << "the other project has no resize to apply";
  EXPECT_EQ(doc.State.UndoPosition, 0);
  doc.TabPageControlChange(0);
  EXPECT_EQ(doc.State.UndoPosition, 1) << "the resize's step came back with the project";
  doc.Undo();
  TBitmap back;
  doc.Layers.LoadLayerBitmap(false, 2, back);
  EXPECT_EQ(back.Width(), 2) << "undo gives the picture from before the resize";
}

TEST_F(DocumentLayersTest, UndoAndRedoGiveBackTheExactPixelsAfterParkingAndRestoring) {
  OpenTwoLayerProject();
  TBitmap p0, p1, p2, l0, l1;
  p0.Assign(*doc.State.Background);
  // Two background changes, then one of layer 2.
  doc.PushUndo(0);
  doc.State.Background->SetPixel(0, 0, RGB(1, 2, 3));
  p1.Assign(*doc.State.Background);
  doc.PushUndo(0);
  doc.State.Background->SetPixel(3, 0, RGB(4, 5, 6));
  p2.Assign(*doc.State.Background);
  doc.Layers.LoadLayerBitmap(false, 2, l0);
  doc.PushUndo(2);
  LayerRow(l1, {{7, 7, 7, 0}, {8, 8, 8, 0}});
  doc.Layers.SaveLayerBitmap(2, l1);
  doc.RefreshPicture();
  ASSERT_TRUE(doc.Ring.CanUndo());
  ASSERT_FALSE(doc.Ring.CanRedo());

  OpenPattern("other.bmp", 2, 2, 5);
  EXPECT_FALSE(doc.Ring.CanUndo()) << "a new project starts with an empty ring";
  doc.TabPageControlChange(0);
  ASSERT_EQ(doc.State.CurrentProject, 1);
  EXPECT_EQ(doc.State.UndoPosition, 3) << "the restored project keeps its history";
  EXPECT_TRUE(doc.Ring.CanUndo()) << "slot 3 came back";
  EXPECT_FALSE(doc.Ring.CanRedo()) << "slot 4 holds no file";

  TBitmap current;
  auto layer2 = [&]() -> const TBitmap& {
    doc.Layers.LoadLayerBitmap(false, 2, current);
    return current;
  };
  doc.Undo();
  EXPECT_TRUE(SamePixels(layer2(), l0)) << "first undo: layer 2 as it was";
  EXPECT_TRUE(SamePixels(*doc.State.Background, p2));
  doc.Undo();
  EXPECT_TRUE(SamePixels(*doc.State.Background, p1)) << "second undo";
  doc.Undo();
  EXPECT_TRUE(SamePixels(*doc.State.Background, p0)) << "third undo";
  EXPECT_FALSE(doc.Ring.CanUndo());
  doc.Undo();
  EXPECT_TRUE(SamePixels(*doc.State.Background, p0)) << "undo stops at the oldest step";
  EXPECT_EQ(PixelAt(*doc.State.Composite, 3, 0), (Rgb{100, 150, 200})) << "the composite follows";

  doc.Redo();
  EXPECT_TRUE(SamePixels(*doc.State.Background, p1));
  doc.Redo();
  EXPECT_TRUE(SamePixels(*doc.State.Background, p2));
  doc.Redo();
  EXPECT_TRUE(SamePixels(layer2(), l1)) << "the layer's change again";
  EXPECT_FALSE(doc.Ring.CanRedo());
  EXPECT_EQ(PixelAt(*doc.State.Composite, 3, 0), (Rgb{4, 5, 6}));
}

TEST_F(DocumentLayersTest, APictureWithoutResolutionOpensAt120WhileOtherLoadsKeepTheDefault) {
  const fs::path none = WritePatternBmp(files / "none.bmp", 3, 2, 1, 0, 0);
  std::vector<std::string> list = {none.string()};
  doc.OpenFileList(list);
  EXPECT_EQ(doc.State.PictureDPI, (TPictureDPI{120, 120}));

  TBitmap loaded;
  TImagingIO io;
  io.SetAttachedBitmap(&loaded);
  io.LoadFromFileDetected(none);
  EXPECT_EQ(io.Params().DPIX, DefaultDPIX) << "the input/output's own default is untouched";
  EXPECT_EQ(DefaultDPIX, 300);
}

}  // namespace
