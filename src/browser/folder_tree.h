#pragma once
// TFolderTree: the folder tree of the browser windows, a tree of the
// machine's folders (no files) over its own QFileSystemModel.
//
// The model lists folders in the background, so rows above a folder the
// program chose keep arriving for a moment: after GoTo the tree keeps that
// folder in view while the listing goes on, until the user clicks or scrolls
// the tree (a second and a half at most).
#include <QElapsedTimer>
#include <QTreeView>
#include <string>

class QFileSystemModel;

class TFolderTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TFolderTree(QWidget* parent = nullptr);

  QFileSystemModel* Model() const { return model_; }
  // The current folder ("" when none).
  std::string Folder() const;
  // Makes the folder current and brings it into view; false when the model
  // does not know it.
  bool GoTo(const std::string& folder);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void FollowCurrent();
  QFileSystemModel* model_ = nullptr;
  QElapsedTimer follow_;  // since GoTo (invalid: not following)
};
