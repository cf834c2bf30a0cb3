#include "browser/folder_tree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent) {
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] { FollowCurrent(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { FollowCurrent(); });
}

std::string TFolderTree::Folder() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? model_->filePath(i).toStdString() : std::string();
}

bool TFolderTree::GoTo(const std::string& folder) {
  const QModelIndex i = model_->index(QString::fromStdString(folder));
  if (!i.isValid()) return false;
  setCurrentIndex(i);
  scrollTo(i, QAbstractItemView::PositionAtCenter);
  follow_.start();
  return true;
}

void TFolderTree::FollowCurrent() {
  if (!follow_.isValid() || follow_.hasExpired(1500)) return;
  // The view lays the new rows out first.
  QTimer::singleShot(0, this, [this] {
    const QModelIndex current = currentIndex();
    for (QModelIndex i = current.parent(); i.isValid(); i = i.parent()) expand(i);
    scrollTo(current, QAbstractItemView::PositionAtCenter);
  });
}

void TFolderTree::mousePressEvent(QMouseEvent* event) {
  follow_.invalidate();  // the user took the tree over
  QTreeView::mousePressEvent(event);
}

void TFolderTree::wheelEvent(QWheelEvent* event) {
  follow_.invalidate();
  QTreeView::wheelEvent(event);
}
