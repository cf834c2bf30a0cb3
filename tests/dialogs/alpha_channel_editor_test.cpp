// The alpha channel editor: the five transparency effects and their edge
// cases, the preview's scale, the slider ranges and "Apply".
#include "dialogs/alpha_channel_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "dialogs/fake_dialog_host.h"
#include "dialogs/lslider.h"
#include "imaging/imaging_proc.h"
#include "pixel/gaussian_blur.h"
#include "platform/ui/message_box.h"

namespace {

// An 8-bit transparency plane of w x h filled by f(x, y).
template <typename F>
void Plane(TBitmap& b, int w, int h, F f) {
  // pf8bit makes each pixel one byte, which the ScanLine(y)[x] indexing here and in At depends on.
  b.SetPixelFormat(pf8bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = uint8_t(f(x, y));
}

int At(const TBitmap& plane, int x, int y) { return plane.ScanLine(y)[x]; }

// Sizes are compared first, so the byte loop never reads past the smaller plane.
bool SamePlane(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (At(a, x, y) != At(b, x, y)) return false;
  return true;
}

// In these planes 0 keeps a pixel opaque and 255 makes it invisible, as this test's expectations
// read.
TEST(AlphaEffects, InvertTurnsAnOpaqueLayerInvisibleAndTwiceRestoresIt) {
  TBitmap current, once, twice;
  Plane(current, 7, 5, [](int x, int y) { return x == 3 && y == 2 ? 90 : 0; });
  TAlphaEffect e;
  e.Effect = 4;
  // Effect 4 maps each byte v to 255 - v: 0 becomes 255 and the 90 at (3, 2) becomes 165; a second
  // pass gives 255 - (255 - v) = v back.
  ComputeAlphaMask(e, 1, current, once);
  EXPECT_EQ(At(once, 0, 0), 255);
  EXPECT_EQ(At(once, 3, 2), 165);
  ComputeAlphaMask(e, 1, once, twice);
  EXPECT_TRUE(SamePlane(current, twice));
}

TEST(AlphaEffects, FeatherSpreadsOnlyIntoTheOpaqueSide) {
  // Left half opaque, right half invisible, a hard edge at x = 20.
  TBitmap current, mask;
  Plane(current, 40, 12, [](int x, int) { return x < 20 ? 0 : 255; });
  // The other effect fields keep their defaults here; the edge rules below must hold at each of
  // the three strengths, 0 included.
  for (int strength : {0, 50, 100}) {
    TAlphaEffect e;
    e.Strength = strength;
    ComputeAlphaMask(e, 1, current, mask);
    for (int y = 0; y < 12; ++y)
      for (int x = 20; x < 40; ++x) ASSERT_EQ(At(mask, x, y), 255) << "transparent pixels stay transparent, F=" << strength;
    EXPECT_GT(At(mask, 19, 6), 0) << "next to the edge the layer fades, F=" << strength;
    EXPECT_GE(At(mask, 19, 6), At(mask, 17, 6)) << "and fades more the nearer it is";
  }
  // Far from any edge a large layer stays opaque.
  Plane(current, 200, 10, [](int x, int) { return x < 100 ? 0 : 255; });
  TAlphaEffect e;
  // (5, 5) lies 95 pixels from the edge at x = 100; with every field at its default it must stay
  // fully opaque.
  ComputeAlphaMask(e, 1, current, mask);
  EXPECT_EQ(At(mask, 5, 5), 0);
}

TEST(AlphaEffects, GeometricShapeKeepsTheInsideAndScalesWithThePreview) {
  TBitmap current, mask;
  Plane(current, 60, 40, [](int, int) { return 0; });
  TAlphaEffect e;
  e.Effect = 1;
  e.Strength = 0;
  e.GeomShape = 1;  // rectangle
  e.HalfWidth = 10;
  e.HalfHeight = 5;
  e.CentreX = 30;
  e.CentreY = 20;
  // Half sizes 10 and 5 around (30, 20) give a box over x 20 to 39 and y 15 to 24: (20, 15) is its
  // first pixel, (19, 20) lies left of it and (30, 25) just below it.
  ComputeAlphaMask(e, 1, current, mask);
  EXPECT_EQ(At(mask, 30, 20), 0) << "inside: visible";
  EXPECT_EQ(At(mask, 20, 15), 0) << "the outline's corner";
  EXPECT_EQ(At(mask, 19, 20), 255) << "outside: invisible";
  EXPECT_EQ(At(mask, 30, 25), 255) << "the box is right and bottom exclusive";
  EXPECT_EQ(At(mask, 5, 5), 255);
  // At half the scale every size and place halves.
  TBitmap small;
  Plane(small, 30, 20, [](int, int) { return 0; });
  // At 0.5 the centre becomes (15, 10) and the half width 5, so x = 10 is the box's left column
  // and x = 9 is outside; (10, 8) stays inside whichever way the half height 2.5 rounds.
  ComputeAlphaMask(e, 0.5, small, mask);
  EXPECT_EQ(At(mask, 15, 10), 0);
  EXPECT_EQ(At(mask, 10, 8), 0);
  EXPECT_EQ(At(mask, 9, 10), 255);
  // Half sizes are rounded at the scale as they are: one that rounds to
  // nothing leaves no shape, however small the pixel it would have kept.
  struct Case {
    double scale;
    int half;
    int x, y;
    int expected;
  };
  // Centre (30, 20) becomes (3, 2) at 0.1: half 1 gives 0.1 and half 4 gives 0.4, both round to 0
  // and leave (2, 1) invisible, while half 6 gives 0.6, rounds to 1 and keeps it. At 0.4 half 1
  // rounds to 0 even at the scaled centre (12, 8); at 0.6 it rounds to 1 around (18, 12), a box
  // that reaches (17, 11).
  const Case cases[] = {{0.1, 1, 2, 1, 255}, {0.1, 4, 2, 1, 255}, {0.1, 6, 2, 1, 0}, {0.4, 1, 12, 8, 255}, {0.6, 1, 17, 11, 0}};
  for (const Case& c : cases) {
    e.HalfWidth = e.HalfHeight = c.half;
    TBitmap plane;
    Plane(plane, 30, 20, [](int, int) { return 0; });
    ComputeAlphaMask(e, c.scale, plane, mask);
    EXPECT_EQ(At(mask, c.x, c.y), c.expected) << "scale " << c.scale << ", half size " << c.half;
  }
}

TEST(AlphaEffects, TheFeatherRadiusIgnoresTheScaleAndTheGeometricBlurFollowsIt) {
  TBitmap current, a, b;
  Plane(current, 30, 30, [](int x, int) { return x < 15 ? 0 : 255; });
  TAlphaEffect feather;
  // A default effect runs on one plane at two scales; the feather's result must not move.
  ComputeAlphaMask(feather, 1, current, a);
  ComputeAlphaMask(feather, 0.25, current, b);
  EXPECT_TRUE(SamePlane(a, b));
  TAlphaEffect geometric;
  geometric.Effect = 1;
  geometric.Strength = 60;
  geometric.HalfWidth = geometric.HalfHeight = 8;
  geometric.CentreX = geometric.CentreY = 15;
  ComputeAlphaMask(geometric, 1, current, a);  // blur radius 20
  // Twice the sizes and place at half the scale give the same 8-around-15 shape, so the two masks
  // differ only in how far the blur reaches.
  geometric.HalfWidth = geometric.HalfHeight = 16;
  geometric.CentreX = geometric.CentreY = 30;
  ComputeAlphaMask(geometric, 0.5, current, b);  // the same shape, blur radius 10
  EXPECT_GT(At(a, 15, 15), At(b, 15, 15)) << "the wider blur lets more of the outside into the centre";
}

TEST(AlphaEffects, GradientFadesOutWithoutMakingAnythingLessTransparent) {
  TBitmap current, mask;
  Plane(current, 50, 10, [](int x, int) { return x == 10 ? 200 : 0; });
  TAlphaEffect e;
  e.Effect = 3;
  e.Strength = 0;
  e.Angle = 0;
  ComputeAlphaMask(e, 1, current, mask);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_GE(At(mask, x, y), At(current, x, y)) << x << "," << y;
  EXPECT_NE(At(mask, 0, 5), At(mask, 49, 5)) << "one side fades";
  // F = 0 still gives the first stop a spacing of 1 (and the second 100).
  Tmultigradient g;
  TRGBTriple white{}, black{};
  white.rgbtRed = white.rgbtGreen = white.rgbtBlue = 255;
  g.Colors = {white, black};
  g.Positions = {1, 100};
  g.Transparencies = {0, 0};
  // The reference is the plane as greys, with a linear white-to-black gradient over the whole 50 x
  // 10 drawn on it in the pbmLighter mode; row 5 of the mask must equal that picture's red channel
  // at every column.
  TBitmap expected(50, 10, pf24bit);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 50; ++x) expected.SetPixel(x, y, x == 10 ? RGB(200, 200, 200) : RGB(0, 0, 0));
  Tmypix pix;
  pix.DrawMultiGradient(expected, 0, 0, 50, 10, 0, 0, 50, 10, g, 0, 0, 0, pbmLighter, 0, gtlinear);
  for (int x = 0; x < 50; ++x) ASSERT_EQ(At(mask, x, 5), GetRValue(expected.GetPixel(x, 5))) << x;
}

TEST(AlphaEffects, ShapeFromFileInvertedAndTextureLikeIsNotInvertedAtAll) {
  TBitmap current, shape, negative, a, b;
  Plane(current, 24, 16, [](int x, int y) { return (x * 7 + y * 3) % 200; });
  shape.SetPixelFormat(pf24bit);
  shape.SetSize(6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) shape.SetPixel(x, y, x < 3 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // negative is the shape put through the imaging negative, black and white swapped; the processor
  // is detached again once it has run.
  negative.Assign(shape);
  TImagingProc proc;
  proc.SetAttachedBitmap(&negative);
  proc.Negative();
  proc.SetAttachedBitmap(nullptr);
  TAlphaEffect e;
  e.Effect = 2;
  e.Strength = 50;
  e.HalfWidth = 6;
  e.HalfHeight = 6;
  e.TextureLike = true;
  e.Invert = true;
  e.Shape = &shape;
  // a takes the shape with Invert on, b its negative with Invert off, both texture-like at
  // strength 50; the two planes must match byte for byte.
  ComputeAlphaMask(e, 1, current, a);
  e.Invert = false;
  e.Shape = &negative;
  ComputeAlphaMask(e, 1, current, b);
  EXPECT_TRUE(SamePlane(a, b)) << "Invert and Texture-like together cancel out";

  // Drawn on white around its centre, a black left half keeps the layer there.
  TAlphaEffect drawn;
  drawn.Effect = 2;
  drawn.Strength = 0;  // the strongest contrast: black and white stay apart
  drawn.HalfWidth = 6;
  drawn.HalfHeight = 6;
  drawn.CentreX = 12;
  drawn.CentreY = 8;
  drawn.Shape = &shape;
  // The box for half size 6 around (12, 8) covers x 6 to 17 and y 2 to 13; the shape's black left
  // half falls on x 6 to 11, so (9, 8) stays visible, (14, 8) lies under its white half and (2, 2)
  // is outside the box.
  ComputeAlphaMask(drawn, 1, current, a);
  EXPECT_EQ(At(a, 9, 8), 0);
  EXPECT_EQ(At(a, 14, 8), 255);
  EXPECT_EQ(At(a, 2, 2), 255) << "outside the shape the layer is invisible";

  // "Adapt" on a shape without content keeps the whole picture.
  TBitmap white(4, 4, pf24bit);
  drawn.Adapt = true;
  drawn.Shape = &white;
  ComputeAlphaMask(drawn, 1, current, a);
  EXPECT_EQ(At(a, 12, 8), 255);
}

class AlphaEditorTest : public ::testing::Test {
 protected:
  // A layer of w x h: opaque red, its right third invisible.
  void OpenEditor(int w, int h) {
    // The layer is the picture's second, Layers[1], placed at (2, 3); alpha is byte 3 of each
    // 4-byte pixel, so a 9-wide layer has columns 6 to 8 (from 2 * 9 / 3) made invisible.
    host.MakePicture(40, 30);
    host.AddLayer(2, 3, w, h, RGB(200, 0, 0), 0);
    TBitmap& layer = *host.Layers[1];
    for (int y = 0; y < h; ++y)
      for (int x = 2 * w / 3; x < w; ++x) layer.ScanLine(y)[x * 4 + 3] = 255;
    editor = new TAlphaChannelEditor(host);
    // Without this a close would delete the editor and TearDown's delete would then run on a freed
    // object.
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    TBitmap sideBySide;
    // The editor reads its input from two streams: the side-by-side layer bitmap whole, then the
    // same bitmap cut to (width + 1) / 2 columns.
    host.LoadLayerBitmap(true, 1, sideBySide);
    sideBySide.SaveToStream(editor->LayerStream);
    sideBySide.SetSize((sideBySide.Width() + 1) / 2, sideBySide.Height());
    sideBySide.SaveToStream(editor->ColorStream);
  }
  void SetUp() override {
    // Message boxes are answered and kept.
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return int(mrOk);
    });
  }
  void TearDown() override {
    delete editor;
    // The hook captures this fixture, so it is taken away before the fixture and its message list
    // are gone.
    SetMessageHook(nullptr);
  }
  TFakeDialogHost host;
  TAlphaChannelEditor* editor = nullptr;
  std::vector<std::string> messages;
};

TEST_F(AlphaEditorTest, ApplyWritesTheLayerWithOneUndoStep) {
  OpenEditor(9, 6);
  bool applied = false;
  editor->OnApplied = [&] { applied = true; };
  editor->show();
  // While the editor is open the host's windows are disabled; Apply enables them again.
  EXPECT_FALSE(host.WindowsEnabled);
  EXPECT_EQ(editor->PreviewScale(), 1) << "a layer smaller than the box is previewed as it is";
  EXPECT_EQ(editor->PreviewPicture().Width(), 9);
  editor->ComboBox1->setCurrentIndex(4);  // Invert
  editor->BitBtn2->click();
  // Exactly one undo step is recorded, for layer 1.
  EXPECT_EQ(host.Undos, std::vector<int>{1});
  EXPECT_TRUE(applied);
  EXPECT_TRUE(host.WindowsEnabled);
  EXPECT_GE(host.Refreshes, 1);
  const TBitmap& layer = *host.Layers[1];
  ASSERT_EQ(layer.PixelFormat(), pf32bit);
  // Invert maps the alpha 0 of column 0 to 255 and the 255 of column 8, in the invisible third, to
  // 0.
  EXPECT_EQ(layer.ScanLine(0)[0 * 4 + 3], 255) << "the opaque part became invisible";
  EXPECT_EQ(layer.ScanLine(0)[8 * 4 + 3], 0) << "the invisible part became opaque";
  EXPECT_EQ(layer.ScanLine(0)[0 * 4 + 2], 200) << "colours stay";
}

TEST_F(AlphaEditorTest, ControlsFollowTheEffectAndDirectionButtonsSetTheAngle) {
  OpenEditor(9, 6);
  editor->show();
  struct {
    int effect;
    bool strength, sizes, geom, file, angle;
  } cases[] = {{0, true, false, false, false, false},
               {1, true, true, true, false, false},
               {2, true, true, false, true, false},
               {3, true, false, false, false, true},
               {4, false, false, false, false, false}};
  // Each row lists which controls an effect shows: strength slider, size sliders, shape list, file
  // button and angle box.
  for (const auto& c : cases) {
    editor->ComboBox1->setCurrentIndex(c.effect);
    EXPECT_EQ(editor->rxSlider1->isVisible(), c.strength) << c.effect;
    EXPECT_EQ(editor->rxSlider2->isVisible(), c.sizes) << c.effect;
    EXPECT_EQ(editor->ComboBox_GeomShape->isVisible(), c.geom) << c.effect;
    EXPECT_EQ(editor->BitBtn3->isVisible(), c.file) << c.effect;
    EXPECT_EQ(editor->SpinEdit1->isVisible(), c.angle) << c.effect;
  }
  // The loop leaves effect 4 selected, so this checks the label it shows before effect 0 changes
  // it.
  EXPECT_EQ(editor->Label1->text().toStdString(), "- Fade +");
  editor->ComboBox1->setCurrentIndex(0);
  EXPECT_EQ(editor->Label1->text().toStdString(), "- Feather +");
  const std::pair<QPushButton*, int> buttons[] = {
      {editor->TopToBottom, 90}, {editor->BottomToTop, -90}, {editor->LeftToRight, 0}, {editor->RightToLeft, 180}};
  // Each button sets its angle in the spin box whatever the previous value was; the order here
  // goes from 90 through -90 and 0 to 180.
  for (const auto& [button, angle] : buttons) {
    button->click();
    EXPECT_EQ(editor->SpinEdit1->value(), angle) << button->text().toStdString();
  }
}

// The preview follows a slider when its thumb is let go, not while it is
// dragged.
TEST_F(AlphaEditorTest, ADraggedSliderRedrawsWhenItIsLetGo) {
  OpenEditor(30, 20);
  editor->show();
  editor->ComboBox1->setCurrentIndex(1);  // Geometric Shape
  TLSlider& slider = *editor->rxSlider2;   // half width, 1..15, at 15
  const auto pixels = [&] {
    const TBitmap& p = editor->PreviewPicture();
    std::vector<uint8_t> all;
    for (int y = 0; y < p.Height(); ++y) all.insert(all.end(), p.ScanLine(y), p.ScanLine(y) + p.Width() * 3);
    return all;
  };
  // Sends a mouse event at height 2 in the slider's own coordinates; a move names no single
  // button, only the buttons held.
  const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF at(x, 2);
    QMouseEvent e(type, at, slider.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(&slider, &e);
  };
  const std::vector<uint8_t> before = pixels();
  SliderChangingAllowed = true;
  // The press lands on the thumb's current place, so the move that follows drags it to x = 0, the
  // value 1.
  send(QEvent::MouseButtonPress, slider.ValueToPos(), Qt::LeftButton);
  send(QEvent::MouseMove, 0, Qt::LeftButton);
  EXPECT_EQ(slider.SliderPos(), 1);
  EXPECT_EQ(pixels(), before) << "no redraw while the thumb is held";
  send(QEvent::MouseButtonRelease, 0, Qt::NoButton);
  EXPECT_NE(pixels(), before) << "the narrower shape is shown once the thumb is let go";
  // The tooltip shows the value the thumb was let go at.
  EXPECT_EQ(slider.toolTip().toStdString(), "1");
}

// "Angle:" takes what is typed: a number beyond -180..180 is set to the
// range's end, text that is no number counts as 0; each change redraws.
TEST_F(AlphaEditorTest, TheTypedAngleIsLimitedAndNoNumberCountsAsZero) {
  OpenEditor(30, 20);
  editor->show();
  editor->ComboBox1->setCurrentIndex(3);  // "Transparence Gradient"
  editor->rxSlider1->SetSliderPos(0);     // a fade across the whole layer
  const auto preview = [&] {
    const TBitmap& p = editor->PreviewPicture();
    std::vector<uint8_t> bytes;
    const int row = p.Width() * (p.PixelFormat() == pf32bit ? 4 : 3);
    for (int y = 0; y < p.Height(); ++y) bytes.insert(bytes.end(), p.ScanLine(y), p.ScanLine(y) + row);
    return bytes;
  };
  // Previews at 180, 0 and 90 are kept; 90 must differ from both so each case's change away from
  // 90 can be seen.
  editor->RightToLeft->click();
  const std::vector<uint8_t> at180 = preview();
  editor->LeftToRight->click();
  const std::vector<uint8_t> at0 = preview();
  editor->TopToBottom->click();
  const std::vector<uint8_t> at90 = preview();
  ASSERT_TRUE(at90 != at0 && at90 != at180) << "the angle shows in the preview";
  const struct {
    const char* typed;
    const char* shown;
    int angle;
    const std::vector<uint8_t>* picture;
  } cases[] = {{"500", "180", 180, &at180}, {"-", "-", 0, &at0}, {"", "", 0, &at0}, {"-900", "-180", -180, nullptr}};
  for (const auto& c : cases) {
    editor->TopToBottom->click();  // 90 between the cases
    ASSERT_TRUE(preview() == at90);
    // Selecting all makes the typed text replace the old value; in the empty case Backspace clears
    // the selection.
    editor->SpinEdit1->selectAll();
    if (*c.typed)
      QTest::keyClicks(editor->SpinEdit1, c.typed);
    else
      QTest::keyClick(editor->SpinEdit1, Qt::Key_Backspace);
    EXPECT_EQ(editor->SpinEdit1->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(editor->Settings().Angle, c.angle) << c.typed;
    if (c.picture) {
      EXPECT_TRUE(preview() == *c.picture) << "redrawn at the angle, " << c.typed;
    }
  }
  // Letters are not taken.
  editor->SpinEdit1->selectAll();
  QTest::keyClicks(editor->SpinEdit1, "4x5");
  // The x is refused and the digits on each side of it are kept.
  EXPECT_EQ(editor->SpinEdit1->text().toStdString(), "45");
}

TEST_F(AlphaEditorTest, SliderRangesFollowTheLayer) {
  OpenEditor(60, 40);
  editor->show();
  // Half-size maxima are half the layer's sides and centre maxima its full sides: 60 x 40 gives
  // 30, 20, 60 and 40.
  EXPECT_EQ(editor->rxSlider2->MaxValue(), 30);
  EXPECT_EQ(editor->rxSlider3->MaxValue(), 20);
  EXPECT_EQ(editor->rxSlider4->MaxValue(), 60);
  EXPECT_EQ(editor->rxSlider5->MaxValue(), 40);
}

TEST_F(AlphaEditorTest, OnALayerOfOnePixelTheSliderMaximaStayAtTheirMinima) {
  OpenEditor(1, 1);
  editor->show();
  EXPECT_EQ(editor->rxSlider2->MaxValue(), 1) << "1 div 2 is 0, below the minimum 1";
  EXPECT_EQ(editor->rxSlider3->MaxValue(), 1);
  EXPECT_GE(editor->rxSlider4->MaxValue(), editor->rxSlider4->MinValue());
}

// A layer exactly as large as the box, or a pixel larger in its longer side,
// is previewed as it is only when it fits the box.
TEST(AlphaEditorBox, TheLayerIsPreviewedAsItIsExactlyWhenItFitsTheBox) {
  struct Case {
    int dw, dh;
    bool asItIs;
  };
  // Offsets from the box size: the box exactly, one pixel wider, 100 narrower but one taller, and
  // one smaller each way; only the first and last fit.
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{-100, 1, false}, Case{-1, -1, true}}) {
    TFakeDialogHost host;
    auto editor = std::make_unique<TAlphaChannelEditor>(host);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    // The box is measured before any layer is made, so the cases follow whatever size the box has.
    const int bw = editor->ScrollBox1->width(), bh = editor->ScrollBox1->height();
    const int w = bw + c.dw, h = bh + c.dh;
    SCOPED_TRACE(testing::Message() << "layer " << w << " x " << h << " in a box " << bw << " x " << bh);
    host.MakePicture(40, 30);
    host.AddLayer(0, 0, w, h, RGB(200, 0, 0), 0);
    TBitmap sideBySide;
    host.LoadLayerBitmap(true, 1, sideBySide);
    sideBySide.SaveToStream(editor->LayerStream);
    sideBySide.SetSize(w, h);
    sideBySide.SaveToStream(editor->ColorStream);
    editor->show();
    EXPECT_EQ(editor->PreviewScale() == 1, c.asItIs);
    EXPECT_LE(editor->PreviewPicture().Width(), bw);
    EXPECT_LE(editor->PreviewPicture().Height(), bh);
    if (c.asItIs) EXPECT_EQ(editor->PreviewPicture().Width(), w);
    // With delete-on-close off, close hides the editor and the unique_ptr frees it at the end of
    // the iteration.
    editor->close();
  }
}

TEST_F(AlphaEditorTest, ALargeLayerIsPreviewedAtTheBoxSize) {
  OpenEditor(1000, 500);
  editor->show();
  const int box = editor->ScrollBox1->width();
  EXPECT_EQ(editor->PreviewPicture().Width(), box);
  // The longer side sets one scale for both: box / 1000, so the height is the box width times 500
  // / 1000, rounded.
  EXPECT_EQ(editor->PreviewPicture().Height(), Round(box * 500.0 / 1000));
  EXPECT_DOUBLE_EQ(editor->PreviewScale(), box / 1000.0);
  editor->close();
  EXPECT_TRUE(host.Undos.empty()) << "closing without Apply writes nothing";
  EXPECT_TRUE(host.WindowsEnabled);
}

TEST_F(AlphaEditorTest, AVeryThinLayerStillHasAPreviewRow) {
  // Fitted to the box, 2000 x 1 would be 420 x 0.21 pixels: rounded to no
  // row at all, the preview would show nothing.
  OpenEditor(2000, 1);
  editor->show();
  const int box = editor->ScrollBox1->width();
  ASSERT_EQ(editor->PreviewPicture().Width(), box);
  ASSERT_EQ(editor->PreviewPicture().Height(), 1);
  // Byte 2 of a preview pixel is red here, as the 200 of RGB(200, 0, 0) shows.
  EXPECT_EQ(editor->PreviewPicture().ScanLine(0)[2], 200) << "the layer's opaque red shows in the preview";
}

// The shape of "Pick a Shape from any File" comes from the main window's
// open-picture dialog: a black file there keeps the layer visible where the
// shape is drawn, the white "brush1.bmp" fallback leaves it invisible.
class AlphaShapeFileTest : public AlphaEditorTest {
 protected:
  void SetUp() override {
    AlphaEditorTest::SetUp();
    // Both shapes go into the host's folder, which also serves as the brushes folder for the
    // brush1.bmp fallback.
    const std::string folder = host.Folder();
    Solid(folder + "black.bmp", RGB(0, 0, 0));
    Solid(folder + "brush1.bmp", RGB(255, 255, 255));
    black = folder + "black.bmp";
    brushes = folder;
  }
  static void Solid(const std::string& file, TColor colour) {
    TBitmap b(12, 12, pf24bit);
    b.Canvas().Brush.Color = colour;
    b.Canvas().FillRect(TRect{0, 0, 12, 12});
    b.SaveToFile(file);
  }
  // A fresh editor on a 40 x 30 layer, the shape 10 x 8 around (20, 15);
  // "Apply", and the layer's transparency at that centre.
  int ApplyShapeAtCentre() {
    // The old editor goes, and with Layers and LayerCount cleared OpenEditor builds the picture
    // again, so the new layer is again Layers[1].
    delete editor;
    host.Layers.clear();
    host.LayerCount = 0;
    OpenEditor(40, 30);
    editor->BrushesFolder = brushes;
    editor->show();
    editor->ComboBox1->setCurrentIndex(2);
    editor->rxSlider2->SetSliderPos(10);
    editor->rxSlider3->SetSliderPos(8);
    editor->rxSlider4->SetSliderPos(20);
    editor->rxSlider5->SetSliderPos(15);
    editor->BitBtn2->click();
    // Alpha byte of layer pixel (20, 15): it started at 0, being left of the invisible third that
    // begins at x = 26.
    return host.Layers[1]->ScanLine(15)[20 * 4 + 3];
  }
  std::string black, brushes;
};

TEST_F(AlphaShapeFileTest, TheShapeIsTheOpenPictureDialogsFileElseBrush1) {
  const struct {
    std::string dialogFile;
    int transparency;
  } cases[] = {{"black", 0}, {"", 255}, {"gone.bmp", 255}};
  for (const auto& c : cases) {
    // Case names become paths in the host's folder; black points at the file SetUp wrote.
    host.OpenPictureFile = c.dialogFile == "black" ? black : c.dialogFile.empty() ? "" : host.Folder() + c.dialogFile;
    EXPECT_EQ(ApplyShapeAtCentre(), c.transparency) << "dialog file '" << c.dialogFile << "'";
  }
}

// A shape file that cannot be read (the chosen one, or "brush1.bmp" when none
// is chosen) is reported; the preview keeps what it showed and "Apply" writes
// nothing and leaves the editor open.
TEST_F(AlphaShapeFileTest, AShapeFileThatCannotBeReadIsReportedAndNothingIsWritten) {
  const std::string broken = host.Folder() + "broken.bmp";
  std::ofstream(broken) << "BM not a picture";
  const std::string garbageBrushes = host.Folder() + "garbage/";
  std::filesystem::create_directories(garbageBrushes);
  // A folder whose brush1.bmp is not a picture either, for the case where no file is chosen.
  std::ofstream(garbageBrushes + "brush1.bmp") << "neither is this";
  const struct {
    const char* what;
    std::string dialogFile, brushesFolder;
  } cases[] = {{"the chosen file", broken, brushes}, {"brush1.bmp", "", garbageBrushes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete editor;
    editor = nullptr;
    host.Layers.clear();
    host.LayerCount = 0;
    host.Undos.clear();
    OpenEditor(40, 30);
    host.OpenPictureFile = c.dialogFile;
    editor->BrushesFolder = c.brushesFolder;
    editor->show();
    const auto preview = [&] {
      const TBitmap& p = editor->PreviewPicture();
      std::vector<uint8_t> bytes;
      for (int y = 0; y < p.Height(); ++y) bytes.insert(bytes.end(), p.ScanLine(y), p.ScanLine(y) + p.Width() * 3);
      return bytes;
    };
    const std::vector<uint8_t> before = preview();
    // Messages are cleared before each step so each count holds only that step's reports.
    messages.clear();
    editor->ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(messages.size(), 1u) << "the redraw reports the file";
    EXPECT_TRUE(preview() == before) << "and shows what it showed";
    messages.clear();
    editor->BitBtn2->click();
    EXPECT_EQ(messages.size(), 1u) << "\"Apply\" reports the file";
    EXPECT_TRUE(host.Undos.empty()) << "no undo step";
    // 0 is the alpha OpenEditor gave that pixel, so the layer is untouched.
    EXPECT_EQ(host.Layers[1]->ScanLine(15)[20 * 4 + 3], 0) << "the layer is as it was";
    EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
    // The editor is still open, so the host's windows stay disabled.
    EXPECT_FALSE(host.WindowsEnabled);
    editor->close();
  }
}

TEST_F(AlphaShapeFileTest, FromFileRunsTheOpenPictureDialogAndItsFileStaysForTheNextEditor) {
  // The open-picture dialog answers Cancel first, then the black file.
  host.OpenPictureAnswers = {"", black};
  OpenEditor(40, 30);
  editor->show();
  editor->ComboBox1->setCurrentIndex(2);
  editor->BitBtn3->click();
  EXPECT_EQ(host.OpenPictureRuns, 1);
  EXPECT_EQ(host.OpenPictureFile, "") << "Cancel chooses nothing";
  editor->BitBtn3->click();
  EXPECT_EQ(host.OpenPictureRuns, 2);
  EXPECT_EQ(host.OpenPictureFile, black);
  // A new editor, made after this one closed, takes the same shape without
  // the dialog being run again.
  EXPECT_EQ(ApplyShapeAtCentre(), 0);
  // ApplyShapeAtCentre replaced the editor, and the count still stands at the two runs from the
  // file button.
  EXPECT_EQ(host.OpenPictureRuns, 2);
}

}  // namespace
