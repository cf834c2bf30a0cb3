#pragma once
// One function for every message box of the program, over QMessageBox.
// Tests install a hook that answers without a window.
//
// Boxes always run on the main thread: a call from another thread goes there
// through Synchronize and waits for the answer. The hook runs there too.
// Captions follow the dialog type: "Warning", "Error", "Information",
// "Confirm", and the application's name for mtCustom. The default button is
// OK, else Yes, else the first one. Escape or the window's close button
// choose Cancel when it is shown, else the button QMessageBox takes for
// escape (No in a Yes/No box); a box left with no button answers mrCancel.
// Without a QApplication (no
// widgets possible) and without a hook, the message goes to stderr and the
// answer is the box's escape answer: mrCancel, else mrNo, else mrOk.
#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
  mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
  mbAll = 128, mbNoToAll = 256, mbYesToAll = 512, mbHelp = 1024
};
using TMsgDlgButtons = unsigned;
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };

// The usual button sets.
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;
constexpr TMsgDlgButtons mbYesAllNoAllCancel = mbYes | mbYesToAll | mbNo | mbNoToAll | mbCancel;

// Shows the message and returns the button chosen (an mr* value). No buttons
// at all shows an OK button. The help button shows but answers nothing of
// its own: choosing it closes the box with mrNone.
int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// A box without icon, captioned with the application's name, with an OK button.
void ShowMessage(const std::string& message);

// When set, every message box calls the hook instead of showing a window and
// returns its answer. Tests set it and clear it (set to nullptr) when done.
using TMessageHook = std::function<int(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)>;
void SetMessageHook(TMessageHook hook);
