#include "dialogs/choose_directory_form.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include "platform/core_services.h"
#include "platform/ui/dialog_keys.h"

namespace {

TChooseDirectoryHook& Hook() {
  static TChooseDirectoryHook hook;
  return hook;
}

}  // namespace

Tchoosedirectoryform::Tchoosedirectoryform(QWidget* owner) : QDialog(owner) {
  setObjectName("choosedirectoryform");
  setWindowTitle("Choose directory :");
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  DirectoryListBox1 = new QTreeView(this);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DirectoryListBox1->setModel(model_);
  // The folder names only: size, type and date say nothing about a folder.
  for (int column = 1; column < model_->columnCount(); ++column) DirectoryListBox1->hideColumn(column);
  // Deep folders scroll sideways rather than losing the end of their names.
  DirectoryListBox1->header()->hide();
  DirectoryListBox1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  DirectoryListBox1->header()->setStretchLastSection(false);
  DirectoryListBox1->setMinimumSize(400, 340);
  BitBtn1 = new QPushButton("Ok", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  SetDialogButtons(this, BitBtn1, BitBtn2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(DirectoryListBox1, 1);
  layout->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(DirectoryListBox1, &QTreeView::clicked, this, [this](const QModelIndex& i) { DirectoryListBox1Click(i); });
  // The folders come in from the model's own thread and are sorted after
  // they arrive: until the user takes over, the current folder is kept open
  // and in view as the tree fills.
  auto follow = [this] {
    if (following_) QTimer::singleShot(0, this, [this] { ShowCurrentFolder(); });
  };
  connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
  connect(model_, &QFileSystemModel::rowsInserted, this, follow);
  connect(model_, &QFileSystemModel::layoutChanged, this, follow);
  DirectoryListBox1->installEventFilter(this);
  DirectoryListBox1->viewport()->installEventFilter(this);
  SetDirectory({});
  AdjustFormThroughCoreServices(this);
}

void Tchoosedirectoryform::SetDirectory(const std::string& folder) {
  QString path = QString::fromStdString(folder);
  // Without a usable start folder the list shows the program's current folder.
  if (path.isEmpty() || !QFileInfo(path).isDir()) path = QDir::currentPath();
  path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  directory_ = path.toStdString();
  following_ = true;
  Label1->setText(path);
  const QModelIndex index = model_->index(path);
  if (!index.isValid()) return;
  DirectoryListBox1->setCurrentIndex(index);
  DirectoryListBox1->expand(index);
  DirectoryListBox1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void Tchoosedirectoryform::ShowCurrentFolder() {
  const QModelIndex index = model_->index(QString::fromStdString(directory_));
  if (!index.isValid()) return;
  DirectoryListBox1->setCurrentIndex(index);
  DirectoryListBox1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

bool Tchoosedirectoryform::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
      following_ = false;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

void Tchoosedirectoryform::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The rows may all have come in while the window was not yet laid out.
  QTimer::singleShot(0, this, [this] { ShowCurrentFolder(); });
}

void Tchoosedirectoryform::DirectoryListBox1Click(const QModelIndex& index) {
  if (!index.isValid()) return;
  SetDirectory(model_->filePath(index).toStdString());
  following_ = false;  // the folder clicked is in view; the user leads now
}

void Tchoosedirectoryform::BitBtn1Click() { done(QDialog::Accepted); }

void Tchoosedirectoryform::BitBtn2Click() { done(QDialog::Rejected); }

bool ChooseDirectory(QWidget* owner, const std::string& caption, std::string& folder) {
  if (Hook()) return Hook()(caption, folder);
  // Made for this one question and gone with it.
  const std::unique_ptr<Tchoosedirectoryform> form = std::make_unique<Tchoosedirectoryform>(owner);
  form->setWindowTitle(QString::fromStdString(caption));
  form->SetDirectory(folder);
  const bool ok = form->exec() == QDialog::Accepted;
  if (ok) {
    folder = form->Directory() + '/';
  }
  return ok;
}

void SetChooseDirectoryHook(TChooseDirectoryHook hook) { Hook() = std::move(hook); }
