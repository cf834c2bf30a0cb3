#pragma once
// One function for every message box of the program, over QMessageBox.
// Tests install a hook that answers without a window.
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

// Shows the message and returns the button chosen.
int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// An information box with an OK button.
void ShowMessage(const std::string& message);

// When set, every message box calls the hook instead of showing a window and
// returns its answer. Tests set it and clear it (set to nullptr) when done.
using TMessageHook = std::function<int(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons)>;
void SetMessageHook(TMessageHook hook);
