// The notice window: its timer, its global instance and the notice hook.
#include "platform/ui/notice_window.h"

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "common/adjust_recorder.h"
#include "platform/core_services.h"
#include "platform/notice.h"

namespace {

// Runs pending deferred deletions at once, so a notice that frees itself on closing is gone before
// the next check and a QPointer to it reads null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class NoticeWindowTest : public ::testing::Test {
 protected:
  // Each test ends with no hook and no live notice: closing the global instance and flushing its
  // deletion makes the next test's CreateTimeForm build a new window.
  void TearDown() override {
    SetNoticeHook(nullptr);
    if (Time_Form) Time_Form->close();
    FlushDeletes();
  }
};

TEST_F(NoticeWindowTest, CreatedWithItsLabelAndAStoppedTimer) {
  // CreateTimeForm stores the window in the global Time_Form and returns that same instance on a
  // second call.
  TTime_Form* f = CreateTimeForm();
  ASSERT_EQ(f, Time_Form);
  EXPECT_EQ(CreateTimeForm(), f) << "one instance";
  EXPECT_EQ(f->Label1->text(), "Saved");
  EXPECT_TRUE(f->Label1->font().bold());
  // With a 500 ms step and a total of 600, a notice without a duration stays open after the first
  // tick and closes at the second.
  EXPECT_EQ(f->FStep, 500);
  EXPECT_EQ(f->FTotal, 600u);
  EXPECT_EQ(f->Timer1->interval(), 500);
  EXPECT_FALSE(f->Timer1->isActive());
  EXPECT_TRUE(f->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Scaled like every window when it is made, then centred on the screen at
// the size the scaling gave it.
TEST_F(NoticeWindowTest, ScaledAtCreationAndCentredOnTheScreen) {
  // The recorder checks the scaling call made when the form is created.
  testsupport::AdjustRecorder adjusted;
  TTime_Form* f = CreateTimeForm();
  adjusted.ExpectOnceAt800x600(f, "notice");
  // Closed and freed so the next CreateTimeForm builds a new window and scales it again.
  f->close();
  FlushDeletes();
  const auto kept = CoreServices().AdjustFormToScreen;
  // A replacement scaler forces a known 230x30 size; the kept one is restored right after creation
  // so other tests are unaffected.
  CoreServices().AdjustFormToScreen = [](QWidget* form, int, int) { form->resize(230, 30); };
  f = CreateTimeForm();
  CoreServices().AdjustFormToScreen = kept;
  const QRect s = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(f->size(), QSize(230, 30));
  // Centred from the scaled size: on a 1920x1080 screen at the origin the position is
  // ((1920-230)/2, (1080-30)/2) = (845, 525).
  EXPECT_EQ(f->pos(), QPoint(s.left() + (s.width() - 230) / 2, s.top() + (s.height() - 30) / 2));
}

// The width a caller gives stands; a text longer than it is cut.
TEST_F(NoticeWindowTest, ALongTextKeepsTheWidthItWasGiven) {
  InstallNoticeWindow();
  // 120 wide characters need more than 300 pixels, yet the window must stay 300 wide.
  ShowNotice(std::string(120, 'W'), 300);
  ASSERT_NE(Time_Form, nullptr);
  // Events are processed so any pending resize has happened before the width is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(Time_Form->width(), 300);
  SetNoticeText(std::string(200, 'M'));
  // A longer text set later does not widen the window either.
  EXPECT_EQ(Time_Form->width(), 300);
  CloseNotice();
}

TEST_F(NoticeWindowTest, WithoutADurationItClosesAtTheSecondTick) {
  QPointer<TTime_Form> f = CreateTimeForm();
  // ShowAt without a parent shows the window and starts its timer.
  f->ShowAt(nullptr, 20, 30);
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->Timer1->isActive());
  // After the first tick 500 ms have passed, below the total of 600: still open.
  f->Timer1Timer();  // 500 < 600
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(Time_Form, f.data());
  // The second tick brings the count to 1000, at least 600: the window closes and Time_Form is
  // cleared before its deletion runs.
  f->Timer1Timer();  // 1000
  EXPECT_EQ(Time_Form, nullptr);
  FlushDeletes();
  EXPECT_TRUE(f.isNull()) << "closing frees the window";
}

TEST_F(NoticeWindowTest, ADurationClosesItAtTheFirstTick) {
  QPointer<TTime_Form> f = CreateTimeForm();
  // The duration becomes the timer interval, so the first tick already reaches 600 and closes the
  // window.
  f->SetDuration(600);
  EXPECT_EQ(f->Timer1->interval(), 600);
  f->ShowAt(nullptr, 0, 0);
  f->Timer1Timer();
  EXPECT_EQ(Time_Form, nullptr);
  FlushDeletes();
  EXPECT_TRUE(f.isNull());
  // Time_Form was cleared, so the next creation builds a new window.
  EXPECT_NE(CreateTimeForm(), nullptr) << "the next use makes a new one";
}

TEST_F(NoticeWindowTest, ShowingAgainRestartsTheCount) {
  TTime_Form* f = CreateTimeForm();
  f->ShowAt(nullptr, 0, 0);
  f->Timer1Timer();
  EXPECT_EQ(f->FElapsed, 500);
  f->ShowAt(nullptr, 5, 5);
  // ShowAt resets the count, so the following tick gives 500 again, below 600.
  EXPECT_EQ(f->FElapsed, 0);
  f->Timer1Timer();
  EXPECT_EQ(Time_Form, f) << "500 again: still open";
}

TEST_F(NoticeWindowTest, WithAParentItIsAControlPlacedInsideIt) {
  QWidget parent;
  parent.setGeometry(200, 150, 400, 300);
  parent.show();
  QPointer<TTime_Form> f = CreateTimeForm();
  f->ShowAt(&parent, 10, 20);
  // With a parent the notice is a child widget; (10, 20) is taken in the parent's coordinates even
  // though the parent sits at (200, 150).
  EXPECT_FALSE(f->isWindow());
  EXPECT_EQ(f->parentWidget(), &parent);
  EXPECT_EQ(f->pos(), QPoint(10, 20)) << "in the parent's coordinates";
  EXPECT_EQ(f->mapTo(&parent, QPoint(0, 0)), QPoint(10, 20));
  EXPECT_TRUE(f->isVisible());
  // Shown again without a parent it is a window of its own on the screen.
  f->ShowAt(nullptr, 30, 40);
  EXPECT_TRUE(f->isWindow());
  EXPECT_EQ(f->parentWidget(), nullptr);
  EXPECT_EQ(f->pos(), QPoint(30, 40));
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(NoticeWindowTest, AParentThatGoesAwayLeavesNoInstance) {
  auto* parent = new QWidget;
  CreateTimeForm()->ShowAt(parent, 0, 0);
  // Deleting the parent deletes the child notice and clears Time_Form, so no pointer to a freed
  // window remains.
  delete parent;
  EXPECT_EQ(Time_Form, nullptr);
  EXPECT_NE(CreateTimeForm(), nullptr) << "the next use makes a new one";
}

TEST_F(NoticeWindowTest, AProgressNoticeRunsPendingEventsOnlyWhenItsTextChanges) {
  InstallNoticeWindow();
  bool ran = false;
  // A zero-delay timer queued before the notice shows whether pending events were run.
  QTimer::singleShot(0, [&] { ran = true; });
  ShowNotice("Analyzing picture..", 300);
  // ShowNotice itself runs no pending events.
  EXPECT_FALSE(ran) << "showing the notice lets nothing run";
  SetNoticeText("Applying Histogram Stretch..");
  // Changing the text ran the pending events once, so the queued timer fired.
  EXPECT_TRUE(ran) << "each later stage lets the queue run once";
  CloseNotice();
}

TEST_F(NoticeWindowTest, AProgressNoticeIsCentredOnTheScreenWhateverItsWidth) {
  InstallNoticeWindow();
  const QRect s = QGuiApplication::primaryScreen()->geometry();
  // The second width is wider than the screen, so centring gives a negative x: on a 1920-wide
  // screen a 2320 width gives x = -200, with no clamping to the screen edge.
  for (const int width : {300, s.width() + 400}) {
    ShowNotice("Analyzing picture..", width);
    ASSERT_NE(Time_Form, nullptr);
    // The height is the window's own, since only the width is given.
    EXPECT_EQ(Time_Form->pos(), QPoint(s.left() + (s.width() - width) / 2, s.top() + (s.height() - Time_Form->height()) / 2))
        << "width " << width;
    CloseNotice();
    FlushDeletes();
  }
}

TEST_F(NoticeWindowTest, TheHookShowsChangesAndClosesTheNotice) {
  InstallNoticeWindow();
  ShowNotice("Analyzing picture..", 300);
  ASSERT_NE(Time_Form, nullptr);
  QPointer<TTime_Form> f = Time_Form;
  EXPECT_EQ(f->width(), 300);
  EXPECT_TRUE(f->isVisible());
  // A progress notice has no running timer; it stays until CloseNotice.
  EXPECT_FALSE(f->Timer1->isActive()) << "a progress notice does not close itself";
  EXPECT_EQ(f->Label1->text(), "Analyzing picture..");
  SetNoticeText("Applying Gamma Correction..");
  EXPECT_EQ(f->Label1->text(), "Applying Gamma Correction..");
  // SetBusyCursor(true) sets a wait override cursor and false removes it again.
  SetBusyCursor(true);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetBusyCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  CloseNotice();
  // CloseNotice clears Time_Form at once; the window itself is freed when deferred deletions run.
  EXPECT_EQ(Time_Form, nullptr);
  FlushDeletes();
  EXPECT_TRUE(f.isNull());
}

}  // namespace
