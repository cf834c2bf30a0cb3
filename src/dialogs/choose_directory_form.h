#pragma once
// "Choose directory :": the modal folder chooser of the main window (the
// brushes folder, the plug-in folder). A tree of the file system's folders;
// a click on a folder makes it the current one, which the label above the
// tree shows; "Ok" takes it, "Cancel" does not. Without a start folder, or
// with one that does not exist, it starts at the program's current folder.
//
// Callers go through ChooseDirectory, which tests can answer through a hook.
#include <QDialog>
#include <functional>
#include <string>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class Tchoosedirectoryform : public QDialog {
  Q_OBJECT
 public:
  explicit Tchoosedirectoryform(QWidget* owner = nullptr);

  QLabel* Label1 = nullptr;              // the current folder
  QTreeView* DirectoryListBox1 = nullptr;  // the folders
  QPushButton* BitBtn1 = nullptr;        // "Ok"
  QPushButton* BitBtn2 = nullptr;        // "Cancel"

  // Opens the folder (the current folder when it is empty or does not exist).
  void SetDirectory(const std::string& folder);
  // The current folder, without a trailing separator (but "/" for the root).
  std::string Directory() const { return directory_; }

  void BitBtn1Click();
  void BitBtn2Click();
  // A click on a folder of the tree.
  void DirectoryListBox1Click(const QModelIndex& index);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Selects the current folder and scrolls it into the middle of the tree.
  void ShowCurrentFolder();
  QFileSystemModel* model_ = nullptr;
  std::string directory_;
  bool following_ = true;  // the tree keeps the current folder in view
};

// Shows the chooser with the caption, starting at `folder`; on "Ok" returns
// true with the chosen folder in `folder`, ending with the separator.
bool ChooseDirectory(QWidget* owner, const std::string& caption, std::string& folder);

// When set, ChooseDirectory calls the hook instead of showing a window (it
// gets the caption and the start folder and answers as the window would).
using TChooseDirectoryHook = std::function<bool(const std::string& caption, std::string& folder)>;
void SetChooseDirectoryHook(TChooseDirectoryHook hook);
