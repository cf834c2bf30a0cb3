// The main window's Histogram window, Transform Selection dialog and desktop
// colour pick on a real document (offscreen): the histogram follows every
// change, takes no editing and comes back fresh; the selection transform
// previews live without piling up and is undone by closing; the pick takes
// the captured pixel under the click, also on a screen of two device pixels
// per logical pixel, reads the primary screen wherever the main window
// stands, and a screen that cannot be read is reported.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/paint_panel.h"
#include "app/screen_info.h"
#include "app/screen_color_pick.h"
#include "app/tool_windows.h"
#include "dialogs/color_swatch.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/hsv_box.h"
#include "dialogs/histogram_window.h"
#include "dialogs/lslider.h"
#include "dialogs/palette_grid.h"
#include "dialogs/rgb_curves.h"
#include "dialogs/transform_selection_dialog.h"
#include "shell_fixture.h"

namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class AdjustWindowsTest : public shelltest::EditorWindowTest {
 protected:
  void TearDown() override {
    if (form && form->Form9) form->Form9->close();
    if (form && form->Form6) form->Form6->close();
    FlushDeletes();
    shelltest::EditorWindowTest::TearDown();
  }
  // Selects the rectangle: cells, mask file and the selection switched on.
  void SelectRect(const TRect& r) {
    tmaskarray& m = State().SelectionMask;
    for (int x = 0; x < m.Width(); ++x)
      for (int y = 0; y < m.Height(); ++y) m[x][y] = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    form->Selection.WriteSelectionFile(0);
    form->Selection.EnableSelection();
    form->Document.RefreshPicture();
  }
  TRect Selected() {
    const tmaskarray& m = State().SelectionMask;
    return SelectionBounds({m[0], m.Width(), m.Height()}, State().PictureWidth, State().PictureHeight);
  }
};

// --- Histogram ---------------------------------------------------------------------------------

// Drawn 197 x 184 for a 1024 x 768 screen, the window takes the screen's
// scale times the form factor (0.88 on a screen past 1750 pixels across
// and down together, 1 on one barely larger than the design).
TEST_F(AdjustWindowsTest, TheHistogramWindowScalesWithTheScreen) {
  Open("size.bmp", 40, 30);
  const struct {
    int w, h;
    QSize size;
  } cases[] = {{1366, 768, {231, 162}}, {1024, 768, {197, 184}}, {800, 600, {154, 144}}};
  for (const auto& c : cases) {
    TScreenInfo screen;
    screen.Width = c.w;
    screen.Height = c.h;
    SetScreenInfoOverride(screen);
    ASSERT_TRUE(form->Commands->Run("Histogram1"));
    ASSERT_FALSE(form->Histogram_Form.isNull());
    EXPECT_EQ(form->Histogram_Form->size(), c.size) << c.w << " x " << c.h;
    form->Histogram_Form->close();
    FlushDeletes();
  }
  SetScreenInfoOverride(std::nullopt);
}

TEST_F(AdjustWindowsTest, TheHistogramFollowsEveryChangeAndComesBackFresh) {
  Open("histogram.bmp", 40, 30);  // red = x: 30 pixels of each red 0..39
  ASSERT_TRUE(form->Commands->Run("Histogram1"));
  ASSERT_FALSE(form->Histogram_Form.isNull());
  THistogram_Form& h = *form->Histogram_Form;
  EXPECT_TRUE(h.isVisible());
  EXPECT_EQ(h.windowTitle().toStdString(), "Histogram");
  EXPECT_EQ(h.RGBCurves1->BorderFixed(), 50);
  EXPECT_EQ(h.RGBCurves1->CurveFont().pixelSize(), 11) << "captions 11 pixels high";
  EXPECT_FALSE(h.RGBCurves1->SplineMode());
  EXPECT_EQ(h.RGBCurves1->cursor().shape(), Qt::ArrowCursor) << "a display takes the default cursor";
  EXPECT_EQ(h.RGBCurves1->Histogram(0)[5], 30u);
  EXPECT_EQ(h.RGBCurves1->Histogram(0)[250], 0u);

  ASSERT_TRUE(form->Commands->Run("InvertColors1"));
  EXPECT_EQ(h.RGBCurves1->Histogram(0)[5], 0u) << "the negative's histogram";
  EXPECT_EQ(h.RGBCurves1->Histogram(0)[250], 30u);

  h.close();
  FlushDeletes();
  EXPECT_TRUE(form->Histogram_Form.isNull());
  ASSERT_TRUE(form->Commands->Run("InvertColors1"));  // no window to feed
  ASSERT_TRUE(form->Commands->Run("Histogram1"));
  ASSERT_FALSE(form->Histogram_Form.isNull());
  EXPECT_EQ(form->Histogram_Form->RGBCurves1->Histogram(0)[5], 30u) << "a fresh window with the present picture";
}

TEST_F(AdjustWindowsTest, ClickingOrDraggingInTheHistogramChangesNoCurve) {
  Open("clicks.bmp", 40, 30);
  ASSERT_TRUE(form->Commands->Run("Histogram1"));
  TRGBCurves& curves = *form->Histogram_Form->RGBCurves1;
  const TCurveSets before = curves.Sets();
  const QPoint middle(curves.width() / 2, curves.height() / 2);
  QTest::mouseClick(&curves, Qt::LeftButton, {}, middle);
  QTest::mousePress(&curves, Qt::LeftButton, {}, QPoint(curves.width() / 3, curves.height() / 3));
  QTest::mouseMove(&curves, QPoint(curves.width() / 2, curves.height() / 4));
  QTest::mouseRelease(&curves, Qt::LeftButton, {}, QPoint(curves.width() / 2, curves.height() / 4));
  QTest::mouseClick(&curves, Qt::RightButton, {}, middle);
  for (int channel = 0; channel < 4; ++channel) {
    const TCurveDoublePointsarray& now = curves.StoredPoints(channel);
    ASSERT_EQ(now.size(), before[size_t(channel)].size()) << "channel " << channel;
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].x, before[size_t(channel)][i].x);
      EXPECT_EQ(now[i].y, before[size_t(channel)][i].y);
    }
  }
  EXPECT_EQ(curves.CurrentPoints().size(), 2u);
}

// --- Transform Selection -----------------------------------------------------------------------

TEST_F(AdjustWindowsTest, TransformSelectionPreviewsLiveAndClosingRestoresTheSelection) {
  Open("select.bmp", 40, 30);
  EXPECT_FALSE(form->Commands->CanRun("Ridefinisci1", form->CommandState())) << "no selection yet";
  SelectRect({10, 5, 20, 15});
  ASSERT_TRUE(form->Commands->Run("Ridefinisci1"));
  ASSERT_FALSE(form->Form9.isNull());
  TTransformSelectionDialog& d = *form->Form9;
  EXPECT_EQ(d.windowTitle().toStdString(), "Transform Selection");
  EXPECT_FALSE(form->menuBar()->isEnabled()) << "the main windows are off while it shows";
  EXPECT_EQ(State().SelectionUndoPosition, 1) << "the selection before went into its undo ring";

  const size_t outlineBefore = form->Zoom.SelectionOutline.size();
  for (int run = 0; run < 2; ++run) {
    d.LSlider1->SetSliderPos(200);
    d.LSliderChange(d.LSlider1);
    EXPECT_EQ(Selected(), (TRect{19, 5, 39, 15})) << "run " << run << " starts again from the file";
  }
  EXPECT_GT(form->Zoom.SelectionOutline.size(), outlineBefore) << "the view outlines the wider selection";
  d.close();
  FlushDeletes();
  EXPECT_TRUE(form->Form9.isNull());
  EXPECT_TRUE(form->menuBar()->isEnabled());
  EXPECT_EQ(Selected(), (TRect{10, 5, 20, 15})) << "the cells follow the untouched file again";
  EXPECT_EQ(form->Zoom.SelectionOutline.size(), outlineBefore);
}

TEST_F(AdjustWindowsTest, TransformSelectionOkReplacesTheMaskFile) {
  Open("commit.bmp", 40, 30);
  SelectRect({10, 5, 20, 15});
  ASSERT_TRUE(form->Commands->Run("Ridefinisci1"));
  TTransformSelectionDialog& d = *form->Form9;
  d.LSlider3->SetSliderPos(180);
  d.BitBtn1->click();
  FlushDeletes();
  EXPECT_EQ(Selected(), (TRect{20, 15, 30, 25})) << "half a turn about the centre";
  TBitmap mask;
  LoadMaskPicture(form->Selection.MaskFileName(), mask);
  EXPECT_EQ(mask.ScanLine(20)[25], 0) << "selected in the file";
  EXPECT_EQ(mask.ScanLine(10)[15], 255) << "no longer selected in the file";
}

// --- Colour from the desktop -------------------------------------------------------------------

class ScreenPickTest : public AdjustWindowsTest {
 protected:
  // A capture of the screen at `ratio` device pixels per logical pixel whose
  // pixel (x, y) is (x, y, 77) as red, green, blue.
  void InjectCapture(double ratio) {
    form->ScreenGrabber = [ratio, this](QScreen* screen, TScreenCapture& capture) {
      ++grabs;
      const QRect g = screen ? screen->geometry() : QRect(0, 0, 320, 200);
      capture.Picture.SetPixelFormat(pf24bit);
      capture.Picture.SetSize(int(g.width() * ratio), int(g.height() * ratio));
      for (int y = 0; y < capture.Picture.Height(); ++y) {
        uint8_t* p = capture.Picture.ScanLine(y);
        for (int x = 0; x < capture.Picture.Width(); ++x, p += 3) {
          p[0] = 77;
          p[1] = uint8_t(y);
          p[2] = uint8_t(x);
        }
      }
      capture.Ratio = ratio;
      mainVisibleAtGrab = form->isVisible();
      grabbedScreen = screen;
      return true;
    };
  }
  // Presses the button and waits for the picture window.
  TScreenColorPickWindow* StartPick() {
    EXPECT_TRUE(form->Commands->Run("SpeedButton17"));
    EXPECT_FALSE(form->isVisible()) << "the main window steps aside";
    EXPECT_FALSE(form->RollUp->isVisible()) << "and so does the Tools window";
    apptest::PumpUntil([&] { return !form->ScreenPickWaiting; });
    return form->Form6;
  }
  int grabs = 0;
  bool mainVisibleAtGrab = true;
  QScreen* grabbedScreen = nullptr;
};

TEST_F(ScreenPickTest, TheClickTakesTheCapturedPixelAlsoAtTwoDevicePixels) {
  Open("pick.bmp", 40, 30);
  form->RollUp->show();
  const struct {
    double ratio;
    QPoint click;
    TColor expected;
  } cases[] = {{1.0, {10, 7}, RGB(10, 7, 77)}, {2.0, {10, 7}, RGB(20, 14, 77)}, {2.0, {33, 41}, RGB(66, 82, 77)}};
  for (const auto& c : cases) {
    InjectCapture(c.ratio);
    State().CurrentColor = RGB(1, 2, 3);
    TScreenColorPickWindow* window = StartPick();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(mainVisibleAtGrab) << "the screen is read with the main window away";
    EXPECT_EQ(window->windowTitle().toStdString(), "Screenshot");
    EXPECT_EQ(window->PickMode, kPickColorMode);
    QTest::mouseClick(window, Qt::LeftButton, {}, c.click);
    EXPECT_EQ(State().CurrentColor, c.expected) << "ratio " << c.ratio;
    FlushDeletes();
    EXPECT_TRUE(form->Form6.isNull()) << "one click ends it";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->RollUp->isVisible());
  }
  EXPECT_EQ(grabs, 3);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(ScreenPickTest, APickBringsTheToolsWindowAndTheRecentColours) {
  Open("tools.bmp", 40, 30);
  InjectCapture(1.0);
  form->RollUp->hide();
  form->PaintPanel->PageControl2->setCurrentIndex(0);
  TScreenColorPickWindow* window = StartPick();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 7));
  // The pick itself brings the main window back, before the picture window
  // has gone and before the Tools window.
  EXPECT_FALSE(form->Form6.isNull()) << "the picture window is still there";
  EXPECT_TRUE(form->isVisible()) << "the main window is back with the picked colour";
  FlushDeletes();
  EXPECT_EQ(State().CurrentColor, RGB(10, 7, 77));
  EXPECT_TRUE(form->RollUp->isVisible()) << "the Tools window is shown again";
  EXPECT_EQ(form->PaintPanel->PageControl2->currentIndex(), 1) << "the colour panel shows its palette page";
  const tcolorarray& recent = form->PaintPanel->PaletteGrid2->Colors();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent[0], RGB(10, 7, 77)) << "the picked colour leads the recent colours";
}

// Before any dialog was opened the main window has no dialog host yet; the
// picked colour still leads the recent colours.
TEST_F(ScreenPickTest, APickBeforeAnyDialogLeadsTheRecentColours) {
  Open("first.bmp", 40, 30);
  // The windows made with the host keep it; it only steps aside for the pick.
  TMainDialogHost* host = std::exchange(form->DialogHost, nullptr);
  InjectCapture(1.0);
  TScreenColorPickWindow* window = StartPick();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(12, 9));
  FlushDeletes();
  EXPECT_EQ(State().CurrentColor, RGB(12, 9, 77));
  EXPECT_EQ(form->DialogHost, nullptr);
  form->DialogHost = host;
  const tcolorarray& recent = form->PaintPanel->PaletteGrid2->Colors();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent[0], RGB(12, 9, 77));
}

// The picked colour goes to the swatch, the HSV box and the current colour;
// a texture chosen as paint source stays the paint source.
TEST_F(ScreenPickTest, APickKeepsThePaintSource) {
  Open("source.bmp", 40, 30);
  InjectCapture(1.0);
  form->PaintPanel->SetEditMode(psTexture);
  TScreenColorPickWindow* window = StartPick();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(12, 5));
  FlushDeletes();
  EXPECT_EQ(State().CurrentColor, RGB(12, 5, 77));
  EXPECT_EQ(form->PaintPanel->Shape1->Color(), RGB(12, 5, 77));
  EXPECT_EQ(form->PaintPanel->HSVBox1->Color(), RGB(12, 5, 77));
  EXPECT_EQ(State().EditMode, psTexture);
}

// The pick reads and covers the primary screen, whose corner is the
// desktop's origin, also when the main window stands on another screen. The
// test needs two screens: with one it runs itself again in a child process
// whose offscreen platform has two.
TEST_F(ScreenPickTest, ThePrimaryScreenIsReadWhereverTheMainWindowStands) {
  const char* kChild = "VARDO_TWO_SCREEN_CHILD";
  if (QGuiApplication::screens().size() < 2) {
    ASSERT_EQ(std::getenv(kChild), nullptr) << "the offscreen platform gave the child one screen";
    const std::string config = (std::filesystem::path(std::getenv("TMPDIR")) / "two_screens.json").string();
    {
      std::ofstream out(config);
      out << R"({"screens": [)"
             R"({"name": "First", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "dpr": 1},)"
             R"({"name": "Second", "x": 640, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1}]})";
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
    env.insert(kChild, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ScreenPickTest.ThePrimaryScreenIsReadWhereverTheMainWindowStands"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  Open("screens.bmp", 40, 30);
  QScreen* primary = QGuiApplication::primaryScreen();
  QScreen* other = QGuiApplication::screens()[1];
  ASSERT_NE(other, primary);
  form->move(other->geometry().topLeft() + QPoint(20, 20));
  ASSERT_EQ(form->screen(), other) << "the main window stands on the second screen";
  InjectCapture(1.0);
  TScreenColorPickWindow* window = StartPick();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(grabbedScreen, primary);
  EXPECT_EQ(window->geometry(), primary->geometry());
  EXPECT_EQ(window->Capture().Picture.Width(), primary->geometry().width());
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(30, 9));
  EXPECT_EQ(State().CurrentColor, RGB(30, 9, 77));
}

TEST_F(ScreenPickTest, OtherModesOnlyClose) {
  Open("mode.bmp", 40, 30);
  InjectCapture(1.0);
  State().CurrentColor = RGB(1, 2, 3);
  TScreenColorPickWindow* window = StartPick();
  ASSERT_NE(window, nullptr);
  window->PickMode = "screenshot";
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 7));
  FlushDeletes();
  EXPECT_EQ(State().CurrentColor, RGB(1, 2, 3));
  EXPECT_TRUE(form->isVisible());
}

TEST_F(ScreenPickTest, AScreenThatCannotBeReadIsReportedAndChangesNothing) {
  Open("refused.bmp", 40, 30);
  form->RollUp->show();
  State().CurrentColor = RGB(1, 2, 3);
  for (bool empty : {false, true}) {
    // Refused outright, or "read" as nothing at all.
    form->ScreenGrabber = [empty](QScreen*, TScreenCapture& capture) {
      capture.Picture.SetSize(0, 0);
      return empty;
    };
    messages.boxes.clear();
    EXPECT_EQ(StartPick(), nullptr) << "no full-screen window";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, kScreenNotReadMessage);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->RollUp->isVisible());
    EXPECT_EQ(State().CurrentColor, RGB(1, 2, 3));
  }
}

}  // namespace
