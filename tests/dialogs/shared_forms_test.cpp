/*
 * Tests three small shared windows and how each is adjusted to the screen. TFrameButtons keeps a
 * Position code from 0 to 8, each code tied to one checkable button in a 3×3 grid; setting a code
 * checks its button, and a click sets the code and emits PositionClicked. TFilterProgressForm
 * lives behind the global FilterProgressForm: ShowProgressWindow creates the window or returns the
 * existing one, close clears the global at once, and SetProgress repaints waiting windows without
 * dispatching queued input. Each small window is then checked for a single adjustment at its
 * 800x600 design size.
 */
#include <gtest/gtest.h>

#include <QMainWindow>

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "common/adjust_recorder.h"
#include "dialogs/choose_directory_form.h"
#include "dialogs/line_input_form.h"
#include "dialogs/task_wizard_form.h"
#include "platform/core_services.h"
#include "platform/ui/filter_progress_form.h"
#include "platform/ui/frame_buttons.h"

TEST(FrameButtons, CodesPressTheirButtonsAndClicksReportThem) {
  TFrameButtons frame;
  // A new frame starts at code 2, the centre button, already checked.
  EXPECT_EQ(frame.Position, 2);
  EXPECT_TRUE(frame.SpeedButton_Center->isChecked());
  // Each code presses exactly its own button.
  QToolButton* byCode[9] = {frame.SpeedButton_TL, frame.SpeedButton_TR, frame.SpeedButton_Center,
                            frame.SpeedButton_BL, frame.SpeedButton_BR, frame.SpeedButton_T,
                            frame.SpeedButton_B,  frame.SpeedButton_R,  frame.SpeedButton_L};
  for (int code = 0; code < 9; ++code) {
    frame.SetPosition(code);
    EXPECT_EQ(frame.Position, code);
    for (int other = 0; other < 9; ++other) EXPECT_EQ(byCode[other]->isChecked(), other == code) << code << other;
  }
  // A click sets the position and says so.
  int clicked = -1;
  QObject::connect(&frame, &TFrameButtons::PositionClicked, [&](int code) { clicked = code; });
  // Clicking the bottom-left button sets Position to 3 and reports 3 through PositionClicked.
  QTest::mouseClick(frame.SpeedButton_BL, Qt::LeftButton);
  EXPECT_EQ(frame.Position, 3);
  EXPECT_EQ(clicked, 3);
  // A code without a button keeps the code and presses none: the button
  // that was down stays down.
  frame.SetPosition(9);
  EXPECT_EQ(frame.Position, 9);
  for (int other = 0; other < 9; ++other) EXPECT_EQ(byCode[other]->isChecked(), other == 3) << other;
}

TEST(FrameButtons, GridPlacesMatchTheDirections) {
  TFrameButtons frame;
  // Showing the frame and processing events lets the layout assign geometries before the centres
  // are compared.
  frame.show();
  QApplication::processEvents();
  const auto at = [](QToolButton* b) { return b->geometry().center(); };
  // Columns: left, middle, right; rows: top, middle, bottom.
  EXPECT_LT(at(frame.SpeedButton_TL).x(), at(frame.SpeedButton_T).x());
  EXPECT_LT(at(frame.SpeedButton_T).x(), at(frame.SpeedButton_TR).x());
  EXPECT_EQ(at(frame.SpeedButton_L).x(), at(frame.SpeedButton_BL).x());
  EXPECT_EQ(at(frame.SpeedButton_R).x(), at(frame.SpeedButton_BR).x());
  EXPECT_EQ(at(frame.SpeedButton_B).x(), at(frame.SpeedButton_Center).x());
  EXPECT_LT(at(frame.SpeedButton_T).y(), at(frame.SpeedButton_Center).y());
  EXPECT_LT(at(frame.SpeedButton_Center).y(), at(frame.SpeedButton_B).y());
  EXPECT_EQ(at(frame.SpeedButton_L).y(), at(frame.SpeedButton_R).y());
}

TEST(FrameButtons, LoadedTakesTheButtonThatIsDown) {
  TFrameButtons frame;
  frame.SpeedButton_R->setChecked(true);
  // Loaded reads Position back from whichever button is checked: the right button gives 7, the
  // top-left gives 0.
  frame.Loaded();
  EXPECT_EQ(frame.Position, 7);
  frame.SpeedButton_TL->setChecked(true);
  frame.Loaded();
  EXPECT_EQ(frame.Position, 0);
}

TEST(FilterProgressForm, OneWindowThatClosingForgets) {
  // The global must start empty, or ShowProgressWindow would hand back a window left over from
  // earlier.
  ASSERT_EQ(FilterProgressForm, nullptr);
  TFilterProgressForm* first = TFilterProgressForm::ShowProgressWindow();
  EXPECT_EQ(FilterProgressForm, first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "Plugin Progress:");
  // A second call returns the same window instead of creating another.
  EXPECT_EQ(TFilterProgressForm::ShowProgressWindow(), first);
  // SetProgress(30, 60) sets the bar's range to 0..60 and its value to 30.
  first->SetProgress(30, 60);
  EXPECT_EQ(first->ProgressBar1->minimum(), 0);
  EXPECT_EQ(first->ProgressBar1->maximum(), 60);
  EXPECT_EQ(first->ProgressBar1->value(), 30);
  first->close();
  // Cleared at once, before the old window is deleted: the next report makes a new one.
  EXPECT_EQ(FilterProgressForm, nullptr);
  TFilterProgressForm* second = TFilterProgressForm::ShowProgressWindow();
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  second->close();
  // Processing events lets the closed window be removed; the global stays empty afterwards.
  QApplication::processEvents();
  EXPECT_EQ(FilterProgressForm, nullptr);
}

TEST(FilterProgressForm, OnePlainBarFillsTheWindow) {
  TFilterProgressForm* form = TFilterProgressForm::ShowProgressWindow();
  form->SetProgress(30, 60);
  QApplication::processEvents();
  // The window keeps a fixed 295×22 size, with the bar covering its whole client area.
  EXPECT_EQ(form->size(), QSize(295, 22));
  EXPECT_EQ(form->ProgressBar1->geometry(), form->rect());
  // The bar alone tells the progress: no "50%" beside or on it.
  EXPECT_FALSE(form->ProgressBar1->isTextVisible());
  form->close();
  QApplication::processEvents();
}

TEST(FilterProgressForm, AProgressReportLeavesInputQueued) {
  TFilterProgressForm* form = TFilterProgressForm::ShowProgressWindow();
  QWidget target;
  int keys = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++*n;
      return false;
    }
  } counter(&keys);
  target.installEventFilter(&counter);
  // The key is posted, not sent, so it sits in the queue; SetProgress must not deliver it, and
  // only processEvents does.
  QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  form->SetProgress(50, 100);
  EXPECT_EQ(keys, 0);
  QApplication::processEvents();
  EXPECT_EQ(keys, 1);
  form->close();
}

// A report repaints the program's windows that wait for it, and the window
// stands centred on the main window whichever window reports.
TEST(FilterProgressForm, AReportRepaintsTheWaitingWindowsAndStandsOverTheMainWindow) {
  QMainWindow main;
  main.setGeometry(100, 100, 600, 400);
  main.show();
  QWidget other;
  other.setGeometry(700, 500, 200, 150);
  other.show();
  QApplication::processEvents();
  int paints = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*n;
      return false;
    }
  } counter(&paints);
  other.installEventFilter(&counter);
  TFilterProgressForm* form = TFilterProgressForm::ShowProgressWindow(&other);
  // Although the other window asked for the progress form, it is centred on the main window,
  // within 2 pixels.
  EXPECT_LE((form->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
  // update() only marks the window as needing a repaint; the paint must come from SetProgress,
  // since no events are processed in between.
  other.update();
  form->SetProgress(10, 100);
  EXPECT_GT(paints, 0) << "the other window was not repainted";
  form->close();
  QApplication::processEvents();
}

// The small shared windows take the interface's look like every other
// window, through the services the main window fills.
TEST(SmallSharedWindows, AreAdjustedToTheScreenAtTheirDesignSize) {
  testsupport::AdjustRecorder adjusted;
  {
    TLineInputForm input;
    // Each window must be adjusted exactly once, at the 800x600 design size, and carry the given
    // caption.
    adjusted.ExpectOnceAt800x600(&input, "one-line input");
  }
  {
    Tchoosedirectoryform chooser;
    adjusted.ExpectOnceAt800x600(&chooser, "Choose directory :");
  }
  {
    TTaskWizardForm wizard;
    adjusted.ExpectOnceAt800x600(&wizard, "Task Wizard");
  }
  {
    ASSERT_EQ(FilterProgressForm, nullptr);
    TFilterProgressForm* progress = TFilterProgressForm::ShowProgressWindow();
    adjusted.ExpectOnceAt800x600(progress, "Plugin Progress:");
    delete progress;
  }
}
