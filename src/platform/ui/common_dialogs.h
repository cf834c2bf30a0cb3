#pragma once
// The common dialogs the editor's commands open: the colour dialog (full,
// over QColorDialog) and the open and save file dialogs (over QFileDialog).
// Tests install hooks that answer without a window, as they do for message
// boxes. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class QFileDialog;
class QWidget;

// The colour dialog starting at `color`; true with the chosen colour on OK.
bool ChooseColorDialog(TColor& color, QWidget* parent = nullptr);
using TColorDialogHook = std::function<bool(TColor& color)>;
void SetColorDialogHook(TColorDialogHook hook);

// One file dialog: its title, its filters ("Selections (*.bmp)", one per
// entry), the filter shown first (1-based), the start folder and name, and
// for a save the extension added to a name without one.
struct TFileDialogRequest {
  bool Save = false;
  std::string Title;
  std::vector<std::string> Filters;
  int FilterIndex = 1;
  std::string Folder;
  std::string FileName;
  std::string DefaultExtension;  // without the dot
  bool OverwritePrompt = true;
  // Called on the dialog before it shows (to add a preview pane, say).
  std::function<void(QFileDialog&)> Prepare;
};
// The chosen file; empty for Cancel.
std::string ChooseFileDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);
using TFileDialogHook = std::function<std::string(const TFileDialogRequest& request)>;
void SetFileDialogHook(TFileDialogHook hook);

// A one-line text query (title, label, proposed text); true with the text on OK.
bool InputTextDialog(const std::string& title, const std::string& label, std::string& text, QWidget* parent = nullptr);
using TTextDialogHook = std::function<bool(const std::string& title, const std::string& label, std::string& text)>;
void SetTextDialogHook(TTextDialogHook hook);
