#include "browser/folder_tree.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QMimeDatabase>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "platform/trash.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// A name for a new entry of a folder: not empty, no separator, not "." or "..".
bool ValidFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Asks for the name of a new entry of `parent`; false when cancelled or
// refused (the user was told). When renaming, `renamed` is the folder that
// gets the name: its own name unchanged is a cancel, and a name that differs
// only in case may name it.
bool AskFolderName(const std::string& title, const fs::path& parent, std::string& name, QWidget* owner,
                   const fs::path& renamed = {}) {
  const std::string proposed = name;
  if (!InputTextDialog(title, "Folder name:", name, owner)) return false;
  if (!renamed.empty() && name == proposed) return false;
  if (!ValidFolderName(name)) {
    MessageDlg("\"" + name + "\" cannot be a folder name.", mtError, mbOK);
    return false;
  }
  std::error_code ec;
  if (Exists(parent / name) && (renamed.empty() || !fs::equivalent(parent / name, renamed, ec))) {
    MessageDlg("A file or folder named \"" + name + "\" already exists in " + parent.string() + ".", mtError, mbOK);
    return false;
  }
  return true;
}

// The current folder when it may be renamed or trashed (not a root).
fs::path MovableFolder(const std::string& current) {
  const fs::path folder = current;
  if (folder.empty() || !folder.has_parent_path() || folder == folder.root_path()) return {};
  return folder;
}

// Icons and type names by name alone. The model asks about every entry of
// a folder, files too, and the default provider reads the start of each file
// to tell its type; opening and closing a file drops every lock this process
// holds on it, so a database kept open there (the thumbnail cache) would be
// left unprotected against other programs.
class TNameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return info.isDir() ? QFileIconProvider::icon(info) : QFileIconProvider::icon(File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileIconProvider::type(info);
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }
};

}  // namespace

TFolderTree::TFolderTree(QWidget* parent)
    : QTreeView(parent), icons_(std::make_unique<TNameOnlyIconProvider>()) {
  model_ = new QFileSystemModel(this);
  model_->setIconProvider(icons_.get());
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] { FollowCurrent(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { FollowCurrent(); });
  // The model sorts the rows it added a moment later, which moves them too.
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { FollowCurrent(); });
  // The scroll bars are the user's too.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) bar->installEventFilter(this);
}

TFolderTree::~TFolderTree() {
  // The model goes before the icon provider it asks.
  setModel(nullptr);
  delete model_;
  model_ = nullptr;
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
  following_ = true;
  return true;
}

void TFolderTree::FollowCurrent() {
  if (!following_) return;
  // The view lays the new rows out first.
  QTimer::singleShot(0, this, [this] {
    if (!following_) return;
    const QModelIndex current = currentIndex();
    for (QModelIndex i = current.parent(); i.isValid(); i = i.parent()) expand(i);
    scrollTo(current, QAbstractItemView::PositionAtCenter);
  });
}

void TFolderTree::mousePressEvent(QMouseEvent* event) {
  following_ = false;  // the user took the tree over
  QTreeView::mousePressEvent(event);
}

void TFolderTree::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  if (OnMouseUp) OnMouseUp();
}

void TFolderTree::wheelEvent(QWheelEvent* event) {
  following_ = false;
  QTreeView::wheelEvent(event);
}

void TFolderTree::keyPressEvent(QKeyEvent* event) {
  following_ = false;
  QTreeView::keyPressEvent(event);
}

bool TFolderTree::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) following_ = false;
  return QTreeView::eventFilter(watched, event);
}

void TFolderTree::Chosen(const std::string& folder) {
  GoTo(folder);
  if (OnFolderChosen) OnFolderChosen(folder);
}

bool TFolderTree::NewFolder() {
  const fs::path parent = Folder();
  if (parent.empty()) return false;
  std::string name = "New Folder";
  if (!AskFolderName("New Folder", parent, name, this)) return false;
  std::error_code ec;
  if (!fs::create_directory(parent / name, ec)) {
    MessageDlg("The folder " + (parent / name).string() + " cannot be made: " +
                   (ec ? ec.message() : std::string("it already exists")),
               mtError, mbOK);
    return false;
  }
  Chosen((parent / name).string());
  return true;
}

bool TFolderTree::RenameFolder() {
  const fs::path folder = MovableFolder(Folder());
  if (folder.empty()) return false;
  const fs::path parent = folder.parent_path();
  std::string name = folder.filename().string();
  if (!AskFolderName("Rename Folder", parent, name, this, folder)) return false;
  std::error_code ec;
  fs::rename(folder, parent / name, ec);
  if (ec) {
    MessageDlg("The folder " + folder.string() + " cannot be renamed: " + ec.message(), mtError, mbOK);
    return false;
  }
  Chosen((parent / name).string());
  return true;
}

bool TFolderTree::TrashFolder() {
  const fs::path folder = MovableFolder(Folder());
  if (folder.empty()) return false;
  if (MessageDlg("Send the folder \"" + folder.string() + "\" and everything in it to the Recycle Bin?",
                 mtConfirmation, mbYesNo) != mrYes)
    return false;
  if (!MoveToTrash(folder.string())) {
    MessageDlg("The folder " + folder.string() + " could not be moved to the trash and was left where it is.",
               mtError, mbOK);
    return false;
  }
  Chosen(folder.parent_path().string());
  return true;
}

void TFolderTree::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(event->pos());
  if (!at.isValid()) return;
  setCurrentIndex(at);
  const bool top = model_->filePath(at) == QDir::rootPath();
  QMenu menu(this);
  menu.addAction("New Folder", this, [this] { NewFolder(); });
  menu.addAction("Rename", this, [this] { RenameFolder(); })->setEnabled(!top);
  menu.addSeparator();
  menu.addAction("Delete", this, [this] { TrashFolder(); })->setEnabled(!top);
  menu.exec(event->globalPos());
}
