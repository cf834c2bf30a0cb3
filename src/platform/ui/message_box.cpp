// Message boxes over QMessageBox (see message_box.h).
#include "platform/ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "platform/ui/window_stacking.h"

namespace {

std::mutex gHookMutex;
// SetMessageHook may run on any thread, so the hook is read and written only under the mutex.
// CurrentHook returns a copy, so the hook then runs without the lock held.
TMessageHook gHook;

TMessageHook CurrentHook() {
  std::lock_guard lock(gHookMutex);
  return gHook;
}

// The answer of a box that is closed without choosing a button.
int EscapeAnswer(TMsgDlgButtons buttons) {
  // For example, mbYesNo answers mrNo, while mbAbortRetryIgnore (with neither Cancel nor No)
  // answers mrOk.
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  return mrOk;
}

struct ButtonSpec {
  TMsgDlgBtn flag;
  QMessageBox::StandardButton standard;  // NoButton: a button of our own
  const char* text;                        // its caption when our own
  int result;
};

// In the order the buttons are shown.
const ButtonSpec kButtons[] = {
    {mbYes, QMessageBox::Yes, nullptr, mrYes},
    {mbNo, QMessageBox::No, nullptr, mrNo},
    {mbOK, QMessageBox::Ok, nullptr, mrOk},
    {mbCancel, QMessageBox::Cancel, nullptr, mrCancel},
    {mbAbort, QMessageBox::Abort, nullptr, mrAbort},
    {mbRetry, QMessageBox::Retry, nullptr, mrRetry},
    {mbIgnore, QMessageBox::Ignore, nullptr, mrIgnore},
    {mbAll, QMessageBox::NoButton, "&All", mrAll},
    {mbNoToAll, QMessageBox::NoToAll, nullptr, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, nullptr, mrYesToAll},
    {mbHelp, QMessageBox::Help, nullptr, mrNone},
};

QString Caption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    default: break;
  }
  // mtCustom and any other type take the display name, or the application name when the display
  // name is empty.
  QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

int ShowBox(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  // Widgets need a QApplication; a plain QCoreApplication or no instance at all ends up here.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return EscapeAnswer(buttons);
  }
  // Owned by the window the user is in (a modal one first), and above the
  // stay-on-top tool windows, so that the question is always seen.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(IconOf(type), Caption(type), QString::fromUtf8(message.data(), qsizetype(message.size())),
                  QMessageBox::NoButton, owner);
  MarkStayOnTop(&box);
  std::vector<std::pair<QAbstractButton*, int>> answers;
  QAbstractButton* ok = nullptr;
  QAbstractButton* yes = nullptr;
  QAbstractButton* escape = nullptr;
  for (const ButtonSpec& spec : kButtons) {
    // Buttons are added in kButtons order, each paired with the answer it returns.
    if (!(buttons & spec.flag)) continue;
    QAbstractButton* b = spec.standard != QMessageBox::NoButton
                             ? static_cast<QAbstractButton*>(box.addButton(spec.standard))
                             : static_cast<QAbstractButton*>(box.addButton(QString::fromUtf8(spec.text),
                                                                          QMessageBox::YesRole));
    answers.emplace_back(b, spec.result);
    if (spec.flag == mbOK) ok = b;
    if (spec.flag == mbYes) yes = b;
    if (spec.flag == mbCancel) escape = b;
  }
  QAbstractButton* def = ok ? ok : yes ? yes : answers.front().first;
  // setDefaultButton accepts only push buttons, hence the cast.
  if (auto* push = qobject_cast<QPushButton*>(def)) box.setDefaultButton(push);
  // Without a Cancel button, choosing the escape button is left to QMessageBox.
  if (escape) box.setEscapeButton(escape);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // The clicked button is matched against the recorded pairs; the Help button maps to mrNone this
  // way.
  for (const auto& [b, result] : answers)
    if (b == clicked) return result;
  // Reached when the clicked button is none of those added.
  return mrCancel;
}

}  // namespace

int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/) {
  // Zero buttons become a single OK button, so at least one flag is set before ShowBox.
  if (buttons == 0) buttons = mbOK;
  int answer = mrNone;
  // Synchronize runs the lambda on the main thread and waits, so answer is written before this
  // function returns it.
  Synchronize([&] {
    // The hook is read on the main thread at the moment the box would show, so a hook set or
    // cleared meanwhile takes effect from the next box.
    if (TMessageHook hook = CurrentHook())
      answer = hook(message, type, buttons);
    else
      answer = ShowBox(message, type, buttons);
  });
  return answer;
}

// mtCustom gives no icon and the application's name as the caption.
void ShowMessage(const std::string& message) { MessageDlg(message, mtCustom, mbOK); }

void SetMessageHook(TMessageHook hook) {
  std::lock_guard lock(gHookMutex);
  // Setting an empty function (nullptr) turns windows back on.
  gHook = std::move(hook);
}
