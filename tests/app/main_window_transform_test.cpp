// The Transform menu, "Light Studio..", the work-area items and the fills
// reached through the main window: each Transform item opens the
// Transformations dialog at its own transformation, the dialogs switch the
// main window off while they show and write one undo step, and the fills
// read the Gradients window and the Layers window's alpha-editing switch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/layers_window.h"
#include "app/tool_windows.h"
#include "dialogs/gradients_window.h"
#include "dialogs/lslider.h"
#include "dialogs/light_studio_dialog.h"
#include "dialogs/transformations_dialog.h"
#include "layers_fixture.h"
#include "pixel/pixlib.h"
#include "shell_fixture.h"

namespace {

using layertest::PixelAt;
using layertest::Rgb;
using shelltest::EditorWindowTest;

// Sends the posted DeferredDelete events, so dialogs released with deleteLater are destroyed now;
// the tests rely on this to see the dialog pointers read as empty afterwards.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Adds nothing to EditorWindowTest; the tests use its Open, form and State.
class TransformMenuTest : public EditorWindowTest {};

TEST_F(TransformMenuTest, EveryTransformItemOpensTheDialogAtItsTransformation) {
  Open("transform.bmp", 40, 30);
  // Each row pairs a command name with the code the dialog's Code() must report and the title its
  // Label6 must show. The codes run 0 to 9 in the order of the rows.
  const struct {
    const char* item;
    int code;
    const char* title;
  } cases[] = {{"FlipHorizontal1", 0, "Flip Horizontal"}, {"FlipVertical1", 1, "Flip Vertical"},
               {"Wave1", 2, "Wave"},                       {"Whirlpool1", 3, "Wirlpool"},
               {"skew1", 4, "Skew"},                       {"AddBorders1", 5, "Add Borders"},
               {"Rotate1", 6, "Rotate"},                   {"N3DBevel1", 7, "3D Bevel"},
               {"MakeSeamless1", 8, "Make Seamless"},      {"DropShadows1", 9, "Drop Shadow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(form->Commands->Run(c.item));
    ASSERT_TRUE(form->Form35);
    EXPECT_EQ(form->Form35->Code(), c.code);
    EXPECT_EQ(form->Form35->Label6->text().toStdString(), c.title);
    EXPECT_TRUE(form->Form35->isVisible());
    // Run returns false while the dialog shows, so a second Transform item cannot open a second
    // dialog over the first.
    EXPECT_FALSE(form->Commands->Run("Rotate1")) << "the menus are off while the dialog shows";
    // Closing the dialog and flushing the deferred delete leaves Form35 empty, so each row opens a
    // fresh dialog.
    form->Form35->BitBtn1Click();
    FlushDeletes();
    EXPECT_FALSE(form->Form35);
  }
}

TEST_F(TransformMenuTest, RotatingTheBackgroundThroughTheDialogGivesThePictureItsNewSizeInOneStep) {
  Open("rotate.bmp", 40, 30);
  ASSERT_TRUE(form->Commands->Run("Rotate1"));
  TTransformationsDialog& d = *form->Form35;
  d.Sliders[0]->SetSliderPos(-900);
  // The change handler is called by hand after the position is set, so the dialog takes the -900
  // value before Apply.
  d.rxSlider1Change(d.Sliders[0]);
  d.btnApply->click();
  // The undo position is read after Apply, so the count below measures only the step that BitBtn2
  // writes.
  const int before = State().UndoPosition;
  d.BitBtn2->click();
  FlushDeletes();
  EXPECT_EQ(State().PictureWidth, 30);
  EXPECT_EQ(State().PictureHeight, 40);
  // The 40 x 30 picture becomes 30 x 40, and the work area is reset to cover the whole new
  // picture.
  EXPECT_EQ(State().WorkArea, (TRect{0, 0, 30, 40}));
  EXPECT_EQ(State().UndoPosition, before + 1);
  // A quarter turn to the left: the top-right pixel is now the top-left one.
  EXPECT_EQ(PixelAt(*State().Background, 0, 0), (Rgb{39, 0, 1}));
  EXPECT_TRUE(form->Commands->Run("Rotate1")) << "the menus are back";
  form->Form35->BitBtn1Click();
  FlushDeletes();
}

TEST_F(TransformMenuTest, LightStudioOpensAtTheDoubleRayAndAppliesInOneStep) {
  Open("light.bmp", 60, 40);
  State().CurrentColor = RGB(250, 240, 10);
  ASSERT_TRUE(form->Commands->Run("MenuStudioLuci1"));
  ASSERT_TRUE(form->Form33);
  TLightStudioDialog& d = *form->Form33;
  EXPECT_EQ(d.windowTitle().toStdString(), "Light studio");
  EXPECT_EQ(d.Effect(), 0);
  // Sliders 0 and 1 take 30 and 20, the same point (60 x 40 halved) whose pixel is compared after
  // the apply.
  d.Sliders[0]->SetSliderPos(30);
  d.Sliders[1]->SetSliderPos(20);
  d.Sliders[5]->SetSliderPos(200);
  d.rxSlider1Change(d.Sliders[5]);
  const int before = State().UndoPosition;
  const Rgb centre = PixelAt(*State().Background, 30, 20);
  d.BitBtn2->click();
  FlushDeletes();
  EXPECT_FALSE(form->Form33);
  EXPECT_EQ(State().UndoPosition, before + 1);
  EXPECT_NE(PixelAt(*State().Background, 30, 20), centre);
}

TEST_F(TransformMenuTest, CropAndResizeToTheWorkAreaRunFromTheMenus) {
  Open("crop.bmp", 60, 40);
  // Cropping to {10, 5, 40, 25} keeps 40 - 10 = 30 columns, and the new pixel (0, 0) is the old
  // (10, 5).
  State().SetWorkArea({10, 5, 40, 25});
  ASSERT_TRUE(form->Commands->Run("CropBackground1"));
  EXPECT_EQ(State().PictureWidth, 30);
  EXPECT_EQ(PixelAt(*State().Background, 0, 0), (Rgb{10, 5, 1}));
  State().SetWorkArea({0, 0, 15, 10});
  ASSERT_TRUE(form->Commands->Run("ResizetoWorkArea2"));
  EXPECT_EQ(State().PictureWidth, 15);
  EXPECT_EQ(State().PictureHeight, 10);
  form->Document.Undo();
  // Waits for the document's writers before reading the state after Undo.
  form->Document.WaitForWriters();
  EXPECT_EQ(State().PictureWidth, 30) << "each command is one undo step";
}

TEST_F(TransformMenuTest, TheGradientFillDrawsTheGradientsWindowsGradientOverTheWorkArea) {
  Open("gradient.bmp", 50, 30);
  TGradientsWindow& g = *form->gradientform;
  ASSERT_GE(g.FStopCount(), 2);
  State().SetWorkArea({10, 5, 40, 25});
  TBitmap expected;
  // The expected picture is a copy of the background with the same gradient drawn from the
  // Gradients window's current fields. Gradient type 1 maps to circular and any other value to
  // linear.
  expected.Assign(*State().Background);
  Tmypix().DrawMultiGradient(expected, 10, 5, 40, 25, 10, 5, 40, 25, g.FGradient, g.FCenterX, g.FCenterY, g.FAngle,
                             TPixelBlendMode(g.FBlendMode), 0, g.FGradientType == 1 ? gtcircular : gtlinear);
  ASSERT_TRUE(form->Commands->Run("FillwithGradient"));
  EXPECT_TRUE(layertest::SamePixels(*State().Background, expected));
  // Columns 10 and 39 are both inside the work area, at its two ends.
  EXPECT_NE(PixelAt(*State().Background, 10, 10), PixelAt(*State().Background, 39, 10)) << "a gradient, not one colour";
}

TEST_F(TransformMenuTest, TheFillsFollowTheLayersWindowsAlphaEditingButton) {
  Open("alpha.bmp", 40, 30);
  TBitmap layer;
  // A 20 x 20 layer of colour (5, 6, 7) with alpha 180. It is added above the background as layer
  // 1.
  layertest::Fill32(layer, 20, 20, 5, 6, 7, 180);
  ASSERT_TRUE(form->Document.Layers.AddImageLayer(layer, -1, "alpha"));
  ASSERT_TRUE(form->Form22 && form->Form22->EditAlphaButton);
  EXPECT_FALSE(form->Form22->EditAlphaButton->isChecked()) << "up at start";
  State().SetWorkArea({0, 0, 10, 10});
  ASSERT_TRUE(form->Commands->Run("Fill1"));
  TBitmap file;
  form->Document.Layers.LoadLayerBitmap(false, 1, file);
  // In a 32-bit row each pixel takes 4 bytes and the alpha is the fourth, so this reads the alpha
  // of pixel (5, 5).
  EXPECT_EQ(file.ScanLine(5)[5 * 4 + 3], 180);
  // With alpha editing on, the fill writes alpha 0 inside the 10 x 10 work area and leaves the
  // rest of the layer at 180.
  form->Form22->EditAlphaButton->click();
  ASSERT_TRUE(form->Commands->Run("Fill1"));
  form->Document.Layers.LoadLayerBitmap(false, 1, file);
  EXPECT_EQ(file.ScanLine(5)[5 * 4 + 3], 0);
  EXPECT_EQ(file.ScanLine(15)[15 * 4 + 3], 180) << "outside the work area";
}

}  // namespace
