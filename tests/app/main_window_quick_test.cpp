// The one-click commands and the gamma conversions reached through the main
// window's menus, on a real document: every item runs as one undo step, the
// turns give the picture its new size, and the conversions change the tones
// the right way or refuse while layers exist.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "batch/batch_watermark_dialog.h"
#include "platform/ui/message_box.h"
#include "shell_fixture.h"

namespace {

using shelltest::EditorWindowTest;

// Runs the main window's menu commands on freshly opened pictures and checks the outcome through
// the document state: undo position, picture size, work area and pixel bytes. Pixel points into
// the background's 24-bit scan line, three bytes per pixel; the negative test shows that byte 2 of
// the opened picture holds x and byte 1 holds y, which the other checks rely on. Each test opens
// its own picture first, because the commands act on the current document.
class QuickMenuTest : public EditorWindowTest {
 protected:
  const uint8_t* Pixel(int x, int y) { return State().Background->ScanLine(y) + x * 3; }
};

TEST_F(QuickMenuTest, EveryOneClickItemRunsAsOneUndoStep) {
  Open("quick.bmp", 40, 30);
  int runs = 0;
  for (const TCommandItem& item : MainCommandTable()) {
    // Remove Red Eye asks for a colour first (its engine test answers it).
    if (item.Family != TCommandFamily::QuickCommand || item.Code == qcRemoveRedEye) continue;
    // The position is read again for each item, so every item has to add exactly one step on top
    // of all the steps before it.
    const int before = State().UndoPosition;
    ASSERT_TRUE(form->Commands->Run(item.Name)) << item.Name << " is not wired";
    ++runs;
    EXPECT_EQ(State().UndoPosition, before + 1) << item.Name;
  }
  // Without this, a table with no quick commands would let the loop pass without checking
  // anything.
  EXPECT_GT(runs, 0);
  EXPECT_TRUE(form->Document.Ring.CanUndo());
}

TEST_F(QuickMenuTest, AddWatermarkAsksForItsOptionsAndDrawsOnOk) {
  Open("mark.bmp", 300, 200);
  ASSERT_TRUE(form->Commands->Run("AddWatermark1"));
  auto* options = form->findChild<TBatchWatermarkDLG*>();
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isVisible());
  EXPECT_TRUE(options->isModal());
  EXPECT_EQ(options->windowTitle().toStdString(), "Watermark Options");
  EXPECT_EQ(State().UndoPosition, 0) << "nothing happens before OK";
  TBitmap before;
  before.Assign(*State().Background);
  // The field code is expected to come back as the opened file's name, "mark.bmp", as checked
  // below.
  options->Line1->setText("<<filename>>");
  options->Line2->setText("by me");
  options->BitBtn1->click();
  EXPECT_EQ(State().UndoPosition, 1);
  EXPECT_FALSE(doctest::SamePixels(*State().Background, before)) << "the watermark was drawn";
  EXPECT_EQ(options->Watermark1.WatermarkLines()[0], "mark.bmp") << "the field code became the file's name";
  // The window is released when it closes; the next one starts from the
  // stored options, never from what a cancelled window held.
  const QPointer<TBatchWatermarkDLG> first(options);
  // This flushes pending deleteLater calls; until they run, the closed window still exists and the
  // QPointer would not be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "the window was kept after OK";
  // A second round matters: it proves that the text typed and then cancelled in round 0 was not
  // carried into round 1.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(form->Commands->Run("AddWatermark1"));
    const QPointer<TBatchWatermarkDLG> next(form->findChild<TBatchWatermarkDLG*>());
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(next->Line1->text().toStdString(), "<<filename>>") << "round " << round;
    EXPECT_EQ(next->Line2->text().toStdString(), "by me") << "round " << round;
    next->Line1->setText("typed, then cancelled");
    next->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(next.isNull()) << "round " << round;
  }
  EXPECT_EQ(State().UndoPosition, 1) << "a cancelled window draws nothing";
}

TEST_F(QuickMenuTest, TheAutoButtonsGiveTheSamePixelsAsTheirMenuItems) {
  const struct {
    const char* button;
    const char* item;
  } cases[] = {{"ToolButton_whitebalance", "AutoWhiteBalance1"}, {"ToolButton_autocontrast", "AutoLevels1"}};
  for (const auto& c : cases) {
    Open(std::string(c.item) + ".bmp", 60, 40, 3);
    TBitmap original;
    original.Assign(*State().Background);
    QToolButton* button = form->CommandButton(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    ASSERT_TRUE(button->isVisibleTo(form.get())) << c.button << " hidden on a wide screen";
    ASSERT_TRUE(button->isEnabled()) << c.button;
    button->click();
    TBitmap byButton;
    byButton.Assign(*State().Background);
    EXPECT_FALSE(doctest::SamePixels(byButton, original)) << c.button << " changed nothing";
    // The undo is awaited before comparing pixels, so the menu item then runs on the same original
    // the button started from.
    form->Document.Undo();
    form->Document.WaitForWriters();
    ASSERT_TRUE(doctest::SamePixels(*State().Background, original));
    A(c.item)->trigger();
    EXPECT_TRUE(doctest::SamePixels(*State().Background, byButton)) << c.button << " differs from " << c.item;
  }
}

TEST_F(QuickMenuTest, NegativeThenUndoGivesThePictureBack) {
  Open("negative.bmp", 40, 30);
  ASSERT_TRUE(form->Commands->Run("InvertColors1"));
  EXPECT_EQ(Pixel(7, 3)[2], 255 - 7);
  EXPECT_EQ(Pixel(7, 3)[1], 255 - 3);
  form->Document.Undo();
  form->Document.WaitForWriters();
  EXPECT_EQ(Pixel(7, 3)[2], 7);
}

TEST_F(QuickMenuTest, TurningTheBackgroundGivesThePictureItsNewSizeAndAWholeWorkArea) {
  Open("turn.bmp", 40, 30);
  // The work area is first made smaller than the picture, so the check below shows that the turn
  // resets it to the whole new picture.
  State().SetWorkArea({5, 5, 20, 20});
  ASSERT_TRUE(form->Commands->Run("RotateLeft1"));
  // A 40x30 picture turned left becomes 30 wide and 40 high.
  EXPECT_EQ(State().PictureWidth, 30);
  EXPECT_EQ(State().PictureHeight, 40);
  EXPECT_EQ(State().WorkArea, (TRect{0, 0, 30, 40}));
  // The top-right pixel (x 39, y 0) is now the top-left one.
  EXPECT_EQ(Pixel(0, 0)[2], 39);
  EXPECT_EQ(Pixel(0, 0)[1], 0);
}

TEST_F(QuickMenuTest, GammaConversionsLightenForThePCAndDarkenOtherwise) {
  const struct {
    const char* item;
    int sign;  // of the change of a middle grey
  } cases[] = {{"ConverttoPCScreen1", +1}, {"Print1", -1}, {"MacintoshScreen1", -1}};
  for (const auto& c : cases) {
    Open(std::string(c.item) + ".bmp", 200, 30);
    const int before = Pixel(120, 5)[2];
    ASSERT_TRUE(form->Commands->Run(c.item));
    const int after = Pixel(120, 5)[2];
    // This gives the sign of the change: 120 becoming 140 yields 1 - 0 = +1, and an unchanged
    // value yields 0, which matches no case.
    EXPECT_EQ((after > before) - (after < before), c.sign) << c.item << ": " << before << " -> " << after;
    EXPECT_TRUE(form->Document.Ring.CanUndo());
  }
}

TEST_F(QuickMenuTest, GammaConversionRefusesWhileLayersExist) {
  Open("layers.bmp", 40, 30);
  std::vector<std::string> messages;
  SetMessageHook([&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    messages.push_back(m);
    return int(mrOk);
  });
  // One text layer is enough to make the conversion refuse. It is cleared right after the run, so
  // a failed check below does not leave it set for later code.
  State().TextLayerCount = 1;
  const int before = Pixel(20, 5)[2];
  // Run still returns true: the command is wired and handled, even though it only shows the
  // message.
  EXPECT_TRUE(form->Commands->Run("Print1"));
  State().TextLayerCount = 0;
  SetMessageHook(nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "To adjust gamma you have to merge all layers : save your project and then merge all the layers to the "
            "background");
  EXPECT_EQ(Pixel(20, 5)[2], before);
  // A refused conversion records no undo step at all.
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

}  // namespace
