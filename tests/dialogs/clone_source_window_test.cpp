// The Clone Source window: the source taken from the picture or a file, its
// recolouring into the clone stream, the points, the blend mode and scaling.
#include "dialogs/clone_source_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QSlider>
#include <QPointer>
#include <QToolButton>
#include <fstream>
#include <memory>

#include "dialogs/color_swatch.h"
#include "dialogs/fake_dialog_host.h"
#include "common/screen_area.h"

namespace {

// The picture held by the clone stream.
void StreamPicture(TCloneSourceState& s, TBitmap& b) {
  // Rewinds first so the read starts at the picture's first byte, whatever position the last write
  // left.
  s.Stream.SetPosition(0);
  b.LoadFromStream(s.Stream);
}

// Each mode in the table is checked against the model CloneLuminanceModel returns: 22, 23 and 24
// give 1, and the others give 2 or 4.
TEST(CloneLuminanceModel, ToneModesKeepModelFourColorizesOneOthersTwo) {
  const struct {
    int mode, model;
  } cases[] = {{1, 2}, {3, 4}, {4, 2}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 2},
               {10, 4}, {11, 2}, {12, 4}, {13, 4}, {21, 2}, {22, 1}, {23, 1}, {24, 1}};
  for (const auto& c : cases) EXPECT_EQ(CloneLuminanceModel(c.mode), c.model) << "mode " << c.mode;
}

class CloneSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    // A 40 x 30 picture; the tests read byte x * 3 + 2 of row y as x, e.g. 7 at (7, 3) and 20 at
    // (20, 10), so that byte shows whether a pixel was recoloured or moved.
    host.MakePicture(40, 30);
    // Pure blue as the main window's colour; multiplying by it leaves 0 in that byte.
    host.Colour = RGB(0, 0, 255);
  }
  TFakeDialogHost host;
};

TEST_F(CloneSourceTest, TheSourceStartsAsThePictureWithoutColour) {
  TCloneSourceWindow w(host);
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  ASSERT_EQ(b.Width(), 40);
  EXPECT_EQ(b.ScanLine(3)[7 * 3 + 2], 7);
  EXPECT_EQ(w.Shape1->Color(), RGB(0, 0, 255)) << "the main window's colour";
  EXPECT_EQ(w.Label7->text(), "Source Pt: (0,0)   Target Pt: (0,0)");
  EXPECT_EQ(host.CloneSource().BlendMode, 0);
  // The check box stays hidden while no colour mode is chosen.
  EXPECT_FALSE(w.sCheckBox1->isVisibleTo(&w));
}

TEST_F(CloneSourceTest, AColourModeRecoloursTheStreamButNotTheSource) {
  TCloneSourceWindow w(host);
  // The handlers are called directly after each index change, so the results do not depend on a
  // signal reaching them.
  w.ComboBox3->setCurrentIndex(3);  // Multiply
  w.ColorModeChange();
  EXPECT_TRUE(w.sCheckBox1->isVisibleTo(&w));
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.ScanLine(10)[20 * 3 + 2], 0) << "multiplied by blue: no red left";
  EXPECT_EQ(w.CloneSourcePicture.ScanLine(10)[20 * 3 + 2], 20) << "the source itself stays";
  // Index 0, no colour mode, writes the unrecoloured source back to the stream.
  w.ComboBox3->setCurrentIndex(0);
  w.ColorModeChange();
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.ScanLine(10)[20 * 3 + 2], 20);
  // Blend mode 21 is stored in the shared clone state.
  w.ComboBox1->setCurrentIndex(21);
  w.SourceBlendModeChange();
  EXPECT_EQ(host.CloneSource().BlendMode, 21);
}

TEST_F(CloneSourceTest, AClickOnTheViewSetsTheSourcePoint) {
  TCloneSourceWindow w(host);
  host.CloneSource().SourceMarker = true;
  const QPointF at(120, 90);  // the middle of the 240 x 180 view: pixel (20, 15)
  // The view scales 40 x 30 by 6, so 120 / 6 = 20 and 90 / 6 = 15.
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Image1, &press);
  // The press alone clears the marker; the point itself is taken on release.
  EXPECT_FALSE(host.CloneSource().SourceMarker);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.Image1, &release);
  EXPECT_TRUE(host.CloneSource().SourceSet);
  EXPECT_EQ(host.CloneSource().SourcePoint, (TPoint{20, 15}));
  EXPECT_EQ(w.Label7->text(), "Source Pt: (20,15)   Target Pt: (0,0)");
  // ResetPoints clears the flag and returns the point to (0, 0).
  w.ResetPoints();
  EXPECT_FALSE(host.CloneSource().SourceSet);
  EXPECT_EQ(host.CloneSource().SourcePoint, (TPoint{0, 0}));
}

TEST_F(CloneSourceTest, ScalingPreviewsThenAppliesOnceAndResetsTheTrackBar) {
  TCloneSourceWindow w(host);
  // At 50 the preview is 20 wide, Apply is enabled, the file button is disabled and the main
  // windows stay disabled until Apply.
  w.TrackBar1->setValue(50);
  EXPECT_FALSE(host.WindowsEnabled) << "the main windows wait for Apply";
  EXPECT_TRUE(w.SpeedButton2->isEnabled());
  EXPECT_FALSE(w.SpeedButton1->isEnabled());
  EXPECT_EQ(w.ShownPicture().Width(), 20);
  EXPECT_EQ(w.CloneSourcePicture.Width(), 40) << "only a preview so far";
  // A second change while a size waits does not disable the main windows again.
  w.TrackBar1->setValue(25);
  EXPECT_EQ(host.Disables, 1);
  w.TrackBar1->setValue(50);
  // Apply turns 40 x 30 into 20 x 15, enables the main windows and moves the track bar back to 100
  // without a second resize.
  w.SpeedButton2->click();
  EXPECT_TRUE(host.WindowsEnabled);
  EXPECT_EQ(w.CloneSourcePicture.Width(), 20);
  EXPECT_EQ(w.CloneSourcePicture.Height(), 15);
  EXPECT_EQ(w.TrackBar1->value(), 100);
  EXPECT_EQ(w.CloneSourcePicture.Width(), 20) << "returning to 100 does not resize again";
  EXPECT_FALSE(w.SpeedButton2->isEnabled());
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.Width(), 20);
}

// While a new size waits, "Apply" blinks: each tick inverts its caption
// colour and leaves the button's face as it is.
TEST_F(CloneSourceTest, ApplyBlinksByItsCaptionColourAlone) {
  TCloneSourceWindow w(host);
  w.TrackBar1->setValue(50);
  const QColor text = w.SpeedButton2->palette().color(QPalette::ButtonText);
  const QColor face = w.SpeedButton2->palette().color(QPalette::Button);
  // For example, black text (0, 0, 0) inverts to (255, 255, 255); three ticks go inverse,
  // original, inverse.
  const QColor inverse(255 - text.red(), 255 - text.green(), 255 - text.blue());
  for (const QColor& caption : {inverse, text, inverse}) {
    w.TimerTick();
    EXPECT_EQ(w.SpeedButton2->palette().color(QPalette::ButtonText), caption);
    EXPECT_EQ(w.SpeedButton2->palette().color(QPalette::Button), face);
    // No style sheet is involved; only the palette changes.
    EXPECT_TRUE(w.SpeedButton2->styleSheet().isEmpty());
  }
}

TEST_F(CloneSourceTest, AFileOrTheProjectBecomesTheSource) {
  TCloneSourceWindow w(host);
  TBitmap file(12, 8, pf24bit);
  for (int y = 0; y < 8; ++y) std::fill_n(file.ScanLine(y), 36, uint8_t(77));
  file.SaveToFile(host.Folder() + "source.bmp");
  // Points set beforehand show that loading a file clears them.
  host.CloneSource().SourcePoint = {5, 5};
  host.CloneSource().SourceSet = true;
  w.SelectSourceFile(host.Folder() + "source.bmp");
  EXPECT_EQ(w.CloneSourcePicture.Width(), 12);
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.Width(), 12);
  EXPECT_EQ(b.ScanLine(0)[0], 77);
  EXPECT_FALSE(host.CloneSource().SourceSet);
  EXPECT_EQ(host.CloneSource().SourcePoint, (TPoint{0, 0}));
  // The 40-wide project replaces the 12-wide file as the source.
  w.SetCurrentProjectAsSource();
  EXPECT_EQ(w.CloneSourcePicture.Width(), 40);
}

// The pop-up menu chooses a file also while a new size waits, when the
// button is off; the button asks for the same file.
TEST_F(CloneSourceTest, ThePopupChoosesAFileAlsoWhileAScaleWaits) {
  TCloneSourceWindow w(host);
  TBitmap file(12, 8, pf24bit);
  for (int y = 0; y < 8; ++y) std::fill_n(file.ScanLine(y), 36, uint8_t(77));
  file.SaveToFile(host.Folder() + "source.bmp");
  // The host answers the file dialog with this file.
  host.ChosenPictureFile = host.Folder() + "source.bmp";
  w.TrackBar1->setValue(50);
  ASSERT_FALSE(w.SpeedButton1->isEnabled());
  QAction* choose = nullptr;
  for (QAction* a : w.PopupMenu1->actions())
    if (a->text() == "Choose Clone Source from file") choose = a;
  ASSERT_NE(choose, nullptr);
  // The menu action works even though SpeedButton1 is disabled.
  choose->trigger();
  EXPECT_EQ(w.CloneSourcePicture.Width(), 12);
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.Width(), 12);
  // The pending 50 now applies to the new 12-wide source, giving 6.
  w.SpeedButton2->click();
  EXPECT_EQ(w.CloneSourcePicture.Width(), 6) << "Apply scales the new source";
  // The host now returns no file, as a cancelled dialog would.
  host.ChosenPictureFile.clear();
  w.SpeedButton1->click();
  EXPECT_EQ(w.CloneSourcePicture.Width(), 6) << "a cancelled choice keeps the source";
}

// A chosen file that cannot be read raises its error (to the program's error
// display); the source, the stream and the points stay as they were.
TEST_F(CloneSourceTest, AFileThatCannotBeReadRaisesItsErrorAndChangesNothing) {
  TCloneSourceWindow w(host);
  {
    std::ofstream broken(host.Folder() + "broken.bmp", std::ios::binary);
    // A file that starts like a bitmap but holds no picture; missing.bmp does not exist at all.
    broken << "BM not a picture";
  }
  host.CloneSource().SourcePoint = {5, 6};
  host.CloneSource().SourceSet = true;
  // Both failures throw and leave the 40-wide source, the stream and the point (5, 6) as they
  // were.
  for (const std::string name : {"broken.bmp", "missing.bmp"}) {
    EXPECT_THROW(w.SelectSourceFile(host.Folder() + name), std::exception) << name;
    EXPECT_EQ(w.CloneSourcePicture.Width(), 40) << name;
    TBitmap b;
    StreamPicture(host.CloneSource(), b);
    EXPECT_EQ(b.Width(), 40) << name;
    EXPECT_TRUE(host.CloneSource().SourceSet) << name;
    EXPECT_EQ(host.CloneSource().SourcePoint, (TPoint{5, 6})) << name;
  }
}

// Closing releases the window; the next one starts anew: the picture as its
// source (not the file chosen before), no colour mode, the current colour and
// blend mode 0.
TEST_F(CloneSourceTest, ClosingReleasesTheWindowAndTheNextStartsAnew) {
  TBitmap file(12, 8, pf24bit);
  file.SaveToFile(host.Folder() + "source.bmp");
  // The QPointer turns null when the window is deleted, which shows that closing released it.
  QPointer<TCloneSourceWindow> w = new TCloneSourceWindow(host);
  w->show();
  w->SelectSourceFile(host.Folder() + "source.bmp");
  w->ComboBox3->setCurrentIndex(3);
  w->ColorModeChange();
  w->ComboBox1->setCurrentIndex(21);
  w->SourceBlendModeChange();
  ASSERT_EQ(host.CloneSource().BlendMode, 21);
  w->close();
  // Runs the deferred deletion that closing posted, so the check does not have to wait for the
  // event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(w.isNull()) << "closed, the window is released";

  // A new colour shows that the next window reads the host's current colour.
  host.Colour = RGB(0, 255, 0);
  std::unique_ptr<TCloneSourceWindow> again(new TCloneSourceWindow(host));
  EXPECT_EQ(again->CloneSourcePicture.Width(), 40);
  TBitmap b;
  StreamPicture(host.CloneSource(), b);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.ScanLine(10)[20 * 3 + 2], 20) << "not recoloured";
  EXPECT_EQ(again->ComboBox3->currentIndex(), 0);
  EXPECT_EQ(again->Shape1->Color(), RGB(0, 255, 0));
  EXPECT_EQ(host.CloneSource().BlendMode, 0);
}

// The window opens where it was left ("TForm8"), wholly on the screen even
// when that place was kept on a larger one; the first time, in the middle.
TEST_F(CloneSourceTest, TheWindowOpensAtItsKeptPlaceWhollyOnTheScreen) {
  // A fixed 1024 x 768 screen, so placement does not depend on the machine.
  testsupport::ScreenAreaOverride screen(QRect(0, 0, 1024, 768));
  const QRect area(0, 0, 1024, 768);
  {
    TCloneSourceWindow w(host);
    // The window lives on the stack, so Qt must not delete it on close.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    EXPECT_TRUE(area.contains(w.frameGeometry()));
    EXPECT_LE(std::abs(w.frameGeometry().center().x() - area.center().x()), 2) << "first in the middle";
    // Moved, then hidden; once this window is gone its place is kept under "TForm8".
    w.move(120, 80);
    w.hide();
  }
  EXPECT_EQ(host.ReadSettingInteger("TForm8", "xpos", -1), 120);
  EXPECT_EQ(host.ReadSettingInteger("TForm8", "ypos", -1), 80);
  {
    TCloneSourceWindow w(host);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(w.pos(), QPoint(120, 80));
  }
  // A place kept for a larger screen, outside 1024 x 768; the window must still be pulled wholly
  // onto this one.
  host.WriteSettingInteger("TForm8", "xpos", 1650);
  host.WriteSettingInteger("TForm8", "ypos", 900);
  TCloneSourceWindow w(host);
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.show();
  EXPECT_TRUE(area.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
}

}  // namespace
