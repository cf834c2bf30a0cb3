// The Exposure and Color menus and the view pop-up's colour items on a real
// document (offscreen): each item opens the Regulations dialog at its row,
// Smart Flash / Reduce Highlights runs, an adjustment applied to a layer
// through a selection changes only the selected part of its colour with one
// undo step, and the pop-up items hand over the colour under the click.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPushButton>

#include "app/paint_panel.h"
#include "dialogs/color_swatch.h"
#include "dialogs/lslider.h"
#include "dialogs/picture_combo_box.h"
#include "dialogs/regulations_dialog.h"
#include "shell_fixture.h"

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class RegulationsMenuTest : public shelltest::EditorWindowTest {
 protected:
  void TearDown() override {
    if (form && form->Form20) {
      form->Form20->PendingApplyCount = 0;
      form->Form20->BitBtn1Click();
    }
    FlushDeletes();
    shelltest::EditorWindowTest::TearDown();
  }
  TRegulationsDialog& Dialog() {
    EXPECT_FALSE(form->Form20.isNull());
    return *form->Form20;
  }
  void Close() {
    Dialog().BitBtn1Click();
    FlushDeletes();
    EXPECT_TRUE(form->Form20.isNull());
  }
  void Slide(int i, int v) {
    TLSlider* s = Dialog().Sliders[size_t(i)];
    s->SetSliderPos(v);
    Dialog().rxSlider1Changing(s, true);
  }
  const uint8_t* Pixel(const TBitmap& b, int x, int y) { return b.ScanLine(y) + x * (b.PixelFormat() == pf32bit ? 4 : 3); }
};

TEST_F(RegulationsMenuTest, EveryExposureAndColorItemOpensTheDialogAtItsRow) {
  Open("rows.bmp", 40, 30);
  int items = 0;
  for (const TCommandItem& item : MainCommandTable()) {
    if (item.Family != TCommandFamily::Adjustment || item.Menu[0] == '#') continue;
    ++items;
    ASSERT_TRUE(form->Commands->Run(item.Name)) << item.Name;
    TRegulationsDialog& d = Dialog();
    EXPECT_EQ(d.AdjustmentCode, item.Code) << item.Name;
    EXPECT_EQ(d.ComboBox1->currentIndex(), AdjustmentRowOf(item.Code)) << item.Name;
    EXPECT_EQ(d.windowTitle().toStdString(), "Regulations");
    EXPECT_FALSE(form->menuBar()->isEnabled()) << item.Name;
    EXPECT_FALSE(form->Commands->Run("Curves1")) << "no second dialog from the menus";
    Close();
    EXPECT_TRUE(form->menuBar()->isEnabled());
  }
  EXPECT_EQ(items, 20);
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(RegulationsMenuTest, SmartFlashAndReduceHighlightsRun) {
  Open("flash.bmp", 60, 40);
  // A dark left half and a bright right half.
  TBitmap& bg = *State().Background;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      uint8_t* p = bg.ScanLine(y) + x * 3;
      p[0] = p[1] = p[2] = x < 30 ? 30 : 240;
    }
  bg.Changed();
  ASSERT_TRUE(form->Commands->Run("SmartFlashReduceHilights1"));
  TRegulationsDialog& d = Dialog();
  for (TLSlider* s : d.Sliders) EXPECT_TRUE(s->isVisibleTo(&d));
  Slide(0, 200);
  Slide(1, 200);
  d.btnApply->click();
  EXPECT_GT(Pixel(d.Pictures.Full, 10, 20)[1], 30) << "the flash lifts the shadows";
  Slide(2, 255);
  d.btnApply->click();
  EXPECT_LT(Pixel(d.Pictures.Full, 50, 20)[1], 240) << "reducing the highlights darkens them";
  d.BitBtn2->click();
  FlushDeletes();
  EXPECT_GT(Pixel(*State().Background, 10, 20)[1], 30);
  EXPECT_LT(Pixel(*State().Background, 50, 20)[1], 240);
  EXPECT_EQ(State().UndoPosition, 1) << "two Applies, one undo step";
}

TEST_F(RegulationsMenuTest, ALayerChangesThroughTheSelectionWithOneUndoStep) {
  Open("layer.bmp", 60, 40);
  ASSERT_TRUE(AddHalfTransparentLayer("adjust"));
  // The selection covers the layer's left half only (the layer stands at 0, 0).
  tmaskarray& m = State().SelectionMask;
  for (int x = 0; x < m.Width(); ++x)
    for (int y = 0; y < m.Height(); ++y) m[x][y] = x < 10;
  form->Selection.WriteSelectionFile(0);
  form->Selection.EnableSelection();
  const int before = State().UndoPosition;
  ASSERT_TRUE(form->Commands->Run("InvertColors2"));  // "Negative.."
  TRegulationsDialog& d = Dialog();
  EXPECT_EQ(d.Pictures.FullWidth, 20);
  d.btnApply->click();
  d.BitBtn2->click();
  FlushDeletes();
  TBitmap after;
  form->Document.Layers.LoadLayerBitmap(false, 1, after);
  EXPECT_EQ(Pixel(after, 3, 3)[2], 255 - 30) << "selected: inverted";
  EXPECT_EQ(Pixel(after, 15, 3)[2], 30) << "not selected: kept";
  EXPECT_EQ(Pixel(after, 15, 3)[3], 200) << "the transparency stays";
  EXPECT_EQ(Pixel(*State().Background, 3, 3)[2], 3) << "the background stays";
  EXPECT_EQ(State().UndoPosition, before + 1);
  EXPECT_EQ(State().UndoSlots[size_t(State().UndoPosition)].LayerIndex, 1);
}

TEST_F(RegulationsMenuTest, ThePopUpItemsHandOverTheColourUnderTheClick) {
  Open("popup.bmp", 40, 30);  // pixel (x, y) is red x, green y, blue 1
  // The side panel's readout swatch holds the view's pixel under the mouse.
  form->PaintPanel->Shape3->SetColor(RGB(30, 12, 1));
  State().CurrentColor = RGB(200, 100, 50);
  ASSERT_TRUE(form->Commands->Run("RemoveColorCast1"));
  EXPECT_EQ(Dialog().ComboBox1->currentIndex(), 17);
  EXPECT_EQ(Dialog().Shape2->Color(), RGB(30, 12, 1));
  EXPECT_EQ(Dialog().Shape3->Color(), RGB(14, 14, 14)) << "(30 + 12 + 1) div 3";
  EXPECT_EQ(State().CurrentColor, RGB(30, 12, 1));
  Close();

  State().CurrentColor = RGB(200, 100, 50);
  form->PaintPanel->Shape3->SetColor(RGB(7, 3, 1));
  ASSERT_TRUE(form->Commands->Run("ReplaceColor1"));
  EXPECT_EQ(Dialog().ComboBox1->currentIndex(), 18);
  EXPECT_EQ(Dialog().Shape2->Color(), RGB(7, 3, 1));
  EXPECT_EQ(Dialog().Shape3->Color(), RGB(200, 100, 50)) << "the colour current before";
  EXPECT_EQ(State().CurrentColor, RGB(7, 3, 1));
}

}  // namespace
