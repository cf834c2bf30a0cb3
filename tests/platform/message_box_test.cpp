/*
 * Checks MessageDlg and ShowMessage in two ways. With a hook installed, every question goes to the
 * hook, which records message, type, buttons and whether it ran on the main thread, and returns a
 * preset answer; this shows the arguments pass through unchanged, no buttons become an OK button,
 * and a worker's question is answered on the main thread. Without a hook a real QMessageBox is
 * shown, and a polling timer reads its caption, icon, buttons and default button and then presses
 * one, so flags are checked to map to buttons and presses to map back to results.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <bit>
#include <QTimer>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "platform/ui/message_box.h"

namespace {

// One call the hook received.
struct Asked {
  std::string message;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
  // IsMainThread() at the moment the hook ran.
  bool onMainThread;
};

// Installs a hook that records every question and gives a fixed answer.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHook([this](const std::string& m, TMsgDlgType t, TMsgDlgButtons b) {
      asked_.push_back({m, t, b, IsMainThread()});
      return answer_;
    });
  }
  // Clearing the hook keeps a later test from being answered by this fixture's lambda, which
  // captures this.
  void TearDown() override { SetMessageHook(nullptr); }

  std::vector<Asked> asked_;
  // What the hook returns; each test sets it before asking.
  int answer_ = mrNone;
};

TEST_F(MessageBoxTest, TheHookGetsTheQuestionAndGivesTheAnswer) {
  struct Case {
    const char* message;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    int answer;
  };
  const Case cases[] = {
      {"There are unsaved files, do you really want to exit?", mtConfirmation, mbYesNo, mrNo},
      {"File already exists: do you want to overwrite it?", mtInformation, mbYesNo, mrYes},
      {"Gradients must have at least 2 colors", mtInformation, mbOK, mrOk},
      {"Sorry - At least one unit is necessary! Use ShowUnits() to disable units", mtError, mbOK, mrOk},
      {"Overwrite?", mtWarning, mbYesAllNoAllCancel, mrYesToAll},
      {"Retry?", mtCustom, mbAbortRetryIgnore, mrIgnore},
  };
  for (const Case& c : cases) {
    // Cleared per case so each case checks that exactly one question was asked.
    asked_.clear();
    answer_ = c.answer;
    EXPECT_EQ(MessageDlg(c.message, c.type, c.buttons), c.answer) << c.message;
    ASSERT_EQ(asked_.size(), 1u) << c.message;
    EXPECT_EQ(asked_[0].message, c.message);
    EXPECT_EQ(asked_[0].type, c.type) << c.message;
    EXPECT_EQ(asked_[0].buttons, c.buttons) << c.message;
  }
}

TEST_F(MessageBoxTest, NoButtonsMeansAnOKButton) {
  answer_ = mrOk;
  // A button mask of 0 reaches the hook as mbOK.
  MessageDlg("Version 5.2.1", mtInformation, 0);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].buttons, TMsgDlgButtons(mbOK));
}

TEST_F(MessageBoxTest, ShowMessageIsAPlainOKBox) {
  answer_ = mrOk;
  // ShowMessage asks with type mtCustom and an OK button.
  ShowMessage("Error Opening File");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].message, "Error Opening File");
  EXPECT_EQ(asked_[0].type, mtCustom);
  EXPECT_EQ(asked_[0].buttons, TMsgDlgButtons(mbOK));
}

TEST_F(MessageBoxTest, AWorkerIsAnsweredOnTheMainThread) {
  answer_ = mrYes;
  int got = mrNone;
  // got is written on the worker and read only after WaitForThread has joined it.
  std::thread t([&] { got = MessageDlg("Batch Thread still running, now aborting..", mtWarning, mbYesNo); });
  // WaitForThread serves the question the worker sends to the main thread, so the hook runs there
  // and its answer goes back to the worker.
  WaitForThread(t);
  EXPECT_EQ(got, mrYes);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].onMainThread);
}

// Without a hook a real box is shown; a timer plays the user and presses a
// button, so the button mapping and the captions are checked end to end.
class RealBoxTest : public ::testing::Test {
 protected:
  // No hook, so MessageDlg shows a real box.
  void SetUp() override { SetMessageHook(nullptr); }

  // Shows a box and presses the button with `pressText` (empty: Escape).
  int ShowAndPress(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, const QString& pressText) {
    // MessageDlg blocks while the box runs its own event loop; a 10 ms timer ticks inside that
    // loop and plays the user.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Until the box is the active modal widget a tick does nothing.
      if (!box) return;
      // Stopped at once so a later tick cannot act on the same box again.
      poll.stop();
      caption_ = box->windowTitle();
      icon_ = box->icon();
      shown_.clear();
      // The '&' mnemonic markers are removed so a caption such as "&Yes" compares equal to "Yes".
      for (QAbstractButton* b : box->buttons()) shown_.push_back(b->text().remove('&'));
      defaultText_ = box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
      if (pressText.isEmpty()) {
        // reject() stands for pressing Escape.
        box->reject();
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == pressText) {
          b->click();
          return;
        }
      // No button has the wanted text: reject, so the box closes instead of leaving the test
      // hanging.
      box->reject();
    });
    poll.start();
    // The timer is started before MessageDlg, whose call returns only once a tick has closed the
    // box.
    return MessageDlg(message, type, buttons);
  }

  QString caption_;
  QMessageBox::Icon icon_ = QMessageBox::NoIcon;
  QStringList shown_;
  QString defaultText_;
};

TEST_F(RealBoxTest, ButtonsMapBothWays) {
  struct Case {
    TMsgDlgButtons buttons;
    QString press;
    int expected;
  };
  const Case cases[] = {
      {mbYesNo, "Yes", mrYes},
      {mbYesNo, "No", mrNo},
      {mbOKCancel, "OK", mrOk},
      {mbOKCancel, "Cancel", mrCancel},
      {mbOKCancel, "", mrCancel},  // Escape
      {mbAbortRetryIgnore, "Retry", mrRetry},
      {mbAbortRetryIgnore, "Ignore", mrIgnore},
      {mbYes | mbAll | mbNo, "All", mrAll},
      {mbYesAllNoAllCancel, "No to All", mrNoToAll},
      {mbYesAllNoAllCancel, "Yes to All", mrYesToAll},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowAndPress("question", mtConfirmation, c.buttons, c.press), c.expected)
        << "buttons " << c.buttons << " pressing '" << c.press.toStdString() << "'";
    // One shown button per set flag: mbYes | mbAll | mbNo has three bits set, so three buttons.
    EXPECT_EQ(shown_.size(), qsizetype(std::popcount(c.buttons))) << "buttons " << c.buttons;
  }
}

TEST_F(RealBoxTest, CaptionIconAndDefaultButtonFollowTheType) {
  ShowAndPress("q", mtConfirmation, mbYesNo, "No");
  EXPECT_EQ(caption_, "Confirm");
  EXPECT_EQ(icon_, QMessageBox::Question);
  // For a Yes/No confirmation the default is Yes, whatever button is then pressed.
  EXPECT_EQ(defaultText_, "Yes");
  ShowAndPress("w", mtWarning, mbOKCancel, "OK");
  EXPECT_EQ(caption_, "Warning");
  EXPECT_EQ(icon_, QMessageBox::Warning);
  EXPECT_EQ(defaultText_, "OK");
  ShowAndPress("e", mtError, mbOK, "OK");
  EXPECT_EQ(caption_, "Error");
  EXPECT_EQ(icon_, QMessageBox::Critical);
  ShowAndPress("i", mtCustom, mbOK, "OK");
  // mtCustom shows no icon; its caption is not checked.
  EXPECT_EQ(icon_, QMessageBox::NoIcon);
}

}  // namespace
