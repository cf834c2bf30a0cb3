// The main window's zoomed view (offscreen): the view of an opened picture,
// the zoom commands with their limits, the rulers, and the Undo and Redo
// items following the undo ring.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <memory>

#include "app/main_form.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;
using doctest::WritePatternBmp;

class MainWindowViewTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(640, 480);
    form->show();
  }
  void TearDown() override {
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  void Open(const std::string& name, int w, int h, uint8_t tag) {
    std::vector<std::string> list = {WritePatternBmp(files / name, w, h, tag).string()};
    form->OpenFileList(list);
  }
  // True when the view shows picture pixel (x, y) at view pixel (ox + x, oy + y).
  bool ViewShowsPictureAt(int x, int y) const {
    const TDocumentState& s = form->Document.State;
    return s.ViewBitmap->GetPixel(form->Zoom.ViewOffsetX + x, form->Zoom.ViewOffsetY + y) ==
           s.Background->GetPixel(x, y);
  }
  apptest::ScreenOverride screen{1024, 768};
  std::unique_ptr<TFormMain_Vardo> form;
};

TEST_F(MainWindowViewTest, AnOpenedPictureShowsInTheZoomedViewPixelForPixel) {
  Open("view.bmp", 40, 30, 9);
  const TDocumentState& s = form->Document.State;
  ASSERT_TRUE(s.ProjectLoaded);
  EXPECT_EQ(s.ZoomFactor, 1.0) << "a picture that fits keeps zoom 1";
  ASSERT_GT(form->Panel_PicBackground->width(), 40);
  EXPECT_EQ(s.ViewBitmap->Width(), form->Panel_PicBackground->width()) << "the view fills the panel";
  EXPECT_EQ(form->ViewCanvas->size(), QSize(s.ViewBitmap->Width(), s.ViewBitmap->Height()));
  EXPECT_EQ(form->Zoom.ViewRectWidth, 40);
  EXPECT_EQ(form->Zoom.ViewRectHeight, 30);
  // Inside the work-area frame of tool 1 every pixel is the picture's.
  int differing = 0;
  for (int y = 1; y < 29; ++y)
    for (int x = 1; x < 39; ++x) differing += ViewShowsPictureAt(x, y) ? 0 : 1;
  EXPECT_EQ(differing, 0);

  // Another tool hides the frame: the whole picture shows, the panel colour around it.
  form->Document.State.CurrentTool = 2;
  form->Document.RefreshPicture();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) differing += ViewShowsPictureAt(x, y) ? 0 : 1;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(s.ViewBitmap->GetPixel(form->Zoom.ViewOffsetX - 1, form->Zoom.ViewOffsetY), form->Zoom.PanelColor);
}

TEST_F(MainWindowViewTest, ZoomInStopsAtItsLimitAndZoomOutGoesBelowTheSlider) {
  Open("zoom.bmp", 40, 30, 2);
  const TDocumentState& s = form->Document.State;
  const struct {
    QAction* action;
    double zoom;
    const char* combo;
    int slider;
  } steps[] = {
      {form->ZoomIn1, 2, "200%", 110},     {form->ZoomIn1, 4, "400%", 130},   {form->ZoomIn1, 8, "800%", 170},
      {form->ZoomIn1, 16, "1600%", 250},   {form->ZoomIn1, 32, "3200%", 410}, {form->ZoomIn1, 40, "4000%", 490},
      {form->ZoomIn1, 40, "4000%", 490},   {form->ZoomOut1, 20, "2000%", 290}, {form->ZoomOut1, 10, "1000%", 190},
      {form->ZoomOut1, 5, "500%", 140},    {form->ZoomOut1, 2.5, "250%", 115}, {form->ZoomOut1, 1.25, "125%", 102},
      {form->ZoomOut1, 0.625, "62%", 62},  {form->ZoomOut1, 0.3125, "31%", 31}, {form->ZoomOut1, 0.15625, "16%", 16},
      {form->ZoomOut1, 0.078125, "8%", 8}, {form->ZoomOut1, 0.0390625, "4%", 5}, {form->ZoomOut1, 0.01953125, "2%", 5},
  };
  int i = 0;
  for (const auto& step : steps) {
    step.action->trigger();
    EXPECT_FLOAT_EQ(float(s.ZoomFactor), float(step.zoom)) << "step " << i;
    EXPECT_EQ(form->ComboBox_Zoom->currentText().toStdString(), step.combo) << "step " << i;
    EXPECT_EQ(form->Slider_Zoom->value(), step.slider) << "step " << i;
    ++i;
  }
}

// The slider stands on its designed range before the first picture, and a
// press held on its groove steps it without zooming: the zoom follows once,
// when the button comes up.
TEST_F(MainWindowViewTest, TheZoomSliderZoomsOnceWhenTheLeftButtonComesUp) {
  EXPECT_EQ(form->Slider_Zoom->minimum(), 5);
  EXPECT_EQ(form->Slider_Zoom->maximum(), 2000);
  EXPECT_EQ(form->Slider_Zoom->value(), 100);
  EXPECT_TRUE(form->ComboBox_Zoom->toolTip().isEmpty());
  Open("slider.bmp", 40, 30, 4);
  const TDocumentState& s = form->Document.State;
  ASSERT_EQ(s.ZoomFactor, 1.0);
  ASSERT_EQ(form->Slider_Zoom->maximum(), 490) << "the picture's limits";
  QSlider* slider = form->Slider_Zoom;
  const QPoint groove(slider->width() - 3, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, groove);
  ASSERT_GT(slider->value(), 100) << "the press stepped the slider";
  EXPECT_EQ(s.ZoomFactor, 1.0) << "no zoom while the button is held";
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, groove);
  EXPECT_FLOAT_EQ(float(s.ZoomFactor), float(TZoomView::SliderPositionToZoom(slider->value())));
  EXPECT_GT(s.ZoomFactor, 1.0);
}

// A 3000-pixel-wide picture at 100 %: the bar spans -1500 .. 4500 with the
// view's width as its page, so the thumb goes as far as 4500 less the page
// plus one; a click in the trough moves by the large step, 150.
TEST_F(MainWindowViewTest, TheTroughMovesByTheLargeStepAndTheThumbStopsAPageShort) {
  Open("wide.bmp", 3000, 40, 5);
  const TDocumentState& s = form->Document.State;
  form->Zoom.ZoomAt(1500, 20, 1, form->ViewSource());
  ASSERT_TRUE(form->Zoom.HorzBar.Visible);
  QScrollBar* bar = form->ScrollBar1;
  const int page = form->Zoom.HorzBar.Page;
  EXPECT_EQ(bar->minimum(), -1500);
  EXPECT_EQ(bar->maximum(), 4500 - page + 1);
  EXPECT_EQ(bar->pageStep(), page);
  const int before = s.ScrollX;
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(s.ScrollX, before + 150);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(s.ScrollX, before - 150);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(s.ScrollX, before - 150 + 60) << "the small step";
}

TEST_F(MainWindowViewTest, TheRulersTakeTheirRoomFromTheView) {
  Open("rulers.bmp", 20, 10, 3);
  const int height = form->Document.State.ViewBitmap->Height();
  form->Rulers1->trigger();
  ASSERT_TRUE(form->Rulers1->isChecked());
  EXPECT_EQ(form->Document.State.ViewBitmap->Height(), height - form->Zoom.RulerThicknessH);
  EXPECT_GT(form->Zoom.RulerThicknessH, 0);
  form->Rulers1->trigger();
  EXPECT_EQ(form->Document.State.ViewBitmap->Height(), height);
}

TEST_F(MainWindowViewTest, UndoAndRedoItemsFollowTheRingAcrossTabs) {
  Open("first.bmp", 8, 6, 1);
  TDocument& doc = form->Document;
  struct Expect {
    bool undo, redo;
  };
  auto check = [&](Expect e, const char* when) {
    EXPECT_EQ(form->Undo2->isEnabled(), e.undo) << when;
    EXPECT_EQ(form->Redo2->isEnabled(), e.redo) << when;
  };
  check({false, false}, "a new project");
  const TColor before = doc.State.Background->GetPixel(2, 2);
  doc.PushUndo(0);
  doc.State.Background->SetPixel(2, 2, clBlack);
  doc.RefreshPicture();
  check({true, false}, "after a change");
  form->Undo2->trigger();
  check({false, true}, "after undoing the only step");
  EXPECT_EQ(doc.State.Background->GetPixel(2, 2), before);
  form->Redo2->trigger();
  check({true, false}, "after redoing it");
  EXPECT_EQ(doc.State.Background->GetPixel(2, 2), clBlack);

  Open("second.bmp", 5, 5, 2);
  check({false, false}, "the second project has no history");
  form->TabPageControlChange(0);
  ASSERT_EQ(doc.State.CurrentProject, 1);
  check({true, false}, "the first project's history came back");
}

}  // namespace
