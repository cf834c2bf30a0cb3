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
class QString;
class QWidget;

// The colour dialog starting at `color`; true with the chosen colour on OK.
bool ChooseColorDialog(TColor& color, QWidget* parent = nullptr);
using TColorDialogHook = std::function<bool(TColor& color)>;
void SetColorDialogHook(TColorDialogHook hook);

// The folder a file dialog opens in: `remembered` when it names an existing
// folder, else the current picture's folder, else the user's Pictures
// folder, else the home folder; never the program's working folder, where a
// first project would land beside the program.
std::string FileDialogFolder(const std::string& remembered = {});
// The same as the directory argument of the platform's file dialogs.
QString FileDialogDirectory(const std::string& remembered = {});
// Tells the dialogs the current picture's folder (empty when none).
void SetCurrentPictureFolderSource(std::function<std::string()> source);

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
// The chosen file; empty for Cancel. The dialog (or the hook) gets the
// request with its folder made a FileDialogFolder.
std::string ChooseFileDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);
// The same dialog with several files chosen at once (an open dialog); the
// hook answers it with one file.
std::vector<std::string> ChooseFilesDialog(const TFileDialogRequest& request, QWidget* parent = nullptr);
using TFileDialogHook = std::function<std::string(const TFileDialogRequest& request)>;
void SetFileDialogHook(TFileDialogHook hook);

// A one-line text query (title, label, proposed text); true with the text on OK.
bool InputTextDialog(const std::string& title, const std::string& label, std::string& text, QWidget* parent = nullptr);
using TTextDialogHook = std::function<bool(const std::string& title, const std::string& label, std::string& text)>;
void SetTextDialogHook(TTextDialogHook hook);
