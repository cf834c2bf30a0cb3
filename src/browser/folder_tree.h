#pragma once
// TFolderTree: the folder tree of the browser windows, a tree of the
// machine's folders (no files) over its own QFileSystemModel.
//
// The model lists folders in the background, so rows above a folder the
// program chose keep arriving, late when the program is busy (a new process
// opening its first window): after GoTo the tree keeps that folder in view
// as they come, however late, until the user takes the tree over (a click,
// a key, the wheel or the scroll bars).
//
// Only names and folders are looked at, never what a file holds: a file this
// program keeps open (the thumbnail cache) loses its locks when anyone in the
// process opens and closes it.
//
// Its context menu does what a desktop's folder menu does for the folder
// under the mouse: make a new folder inside it, rename it, or send it to the
// trash, each with its question and a message naming what went wrong.
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>

class QAbstractFileIconProvider;
class QFileSystemModel;

class TFolderTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TFolderTree(QWidget* parent = nullptr);
  ~TFolderTree() override;

  QFileSystemModel* Model() const { return model_; }
  // The current folder ("" when none).
  std::string Folder() const;
  // Makes the folder current and brings it into view; false when the model
  // does not know it.
  bool GoTo(const std::string& folder);

  // The commands of the context menu, on the current folder. Each asks for
  // what it needs, refuses bad names with a message, and on success makes
  // the resulting folder current and reports it through OnFolderChosen.
  // True when the disk was changed.
  bool NewFolder();
  bool RenameFolder();
  bool TrashFolder();
  // After a command changed the folders: the folder the tree now shows.
  std::function<void(const std::string& folder)> OnFolderChosen;
  // Any mouse button released over the tree, on an item or not.
  std::function<void()> OnMouseUp;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowCurrent();
  void Chosen(const std::string& folder);
  QFileSystemModel* model_ = nullptr;
  std::unique_ptr<QAbstractFileIconProvider> icons_;  // outlives model_
  bool following_ = false;  // since GoTo, until the user takes the tree over
};
