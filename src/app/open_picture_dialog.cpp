/*
 * Builds the open-picture dialog on Qt's own file dialog, with a preview pane added to its grid
 * and a proxy model that gives picture files thumbnail icons. The filter list joins the caller's
 * mask to the picture registry's entries, and the first filter's patterns decide which suffixes
 * get thumbnails. Thumbnails are made on demand: data() queues a path the first time the view asks
 * for its icon, and a single-shot timer makes one per turn, then emits dataChanged for that row.
 * accept() catches web addresses typed into the name box, and ChosenFiles returns such an address
 * in place of the selected files.
 */
#include "app/open_picture_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/picture_preview.h"
#include "app/zoom_view.h"
#include "formats/picture_registry.h"

QStringList TOpenPictureDialog::OpenPictureFilters(const std::string& mask) {
  // The registry's filter: "All (...)" and then one entry per extension.
  const QStringList registry = QString::fromStdString(PictureFilter()).split(";;", Qt::SkipEmptyParts);
  QStringList patterns = QString::fromStdString(mask).split(';', Qt::SkipEmptyParts);
  for (qsizetype i = 1; i < registry.size(); ++i) {
    const QString& entry = registry[i];
    const qsizetype open = entry.lastIndexOf('(');
    // The text between the last "(" and the final character is taken, so "SGI images (*.sgi)"
    // gives "*.sgi".
    const QString pattern = entry.mid(open + 1, entry.size() - open - 2);
    if (!patterns.contains(pattern, Qt::CaseInsensitive)) patterns << pattern;
  }
  QStringList filters{"All pictures (" + patterns.join(' ') + ")"};
  filters << registry.mid(1);
  filters << "All files (*)";
  return filters;
}

namespace {

// The patterns ("*.jpg") of the "All pictures" entry of the file-type list.
QStringList PicturePatterns(const QStringList& filters) {
  // Only the first filter is read, with its patterns split on spaces.
  if (filters.isEmpty()) return {};
  const QString& all = filters.first();
  const qsizetype open = all.indexOf('(');
  return all.mid(open + 1, all.size() - open - 2).split(' ', Qt::SkipEmptyParts);
}

}  // namespace

TThumbnailIconModel::TThumbnailIconModel(const QStringList& patterns, QObject* parent) : QIdentityProxyModel(parent) {
  // Only "*.ext" patterns give suffixes, kept in lower case: "*.JPG" becomes "jpg".
  for (const QString& p : patterns)
    if (p.startsWith("*.")) suffixes_ << p.mid(2).toLower();
  // With a zero interval, MakeNext runs on the next turn of the event loop, and each run makes one
  // thumbnail.
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { MakeNext(); });
}

QFileSystemModel* TThumbnailIconModel::Files() const { return qobject_cast<QFileSystemModel*>(sourceModel()); }

bool TThumbnailIconModel::IsPicture(const QString& fileName) const {
  const QFileInfo info(fileName);
  return info.isFile() && suffixes_.contains(info.suffix().toLower());
}

// data() is const, but it queues work through mutable members and a const_cast timer. asked_ makes
// sure each path is queued only once, and a stored null icon falls back to the file's own icon.
QVariant TThumbnailIconModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DecorationRole && index.column() == 0 && Files()) {
    const QString path = Files()->filePath(mapToSource(index));
    const auto made = done_.constFind(path);
    if (made != done_.constEnd()) {
      if (!made->isNull()) return *made;
    } else if (!asked_.contains(path) && IsPicture(path)) {
      asked_.insert(path);
      pending_.append(path);
      const_cast<QTimer&>(timer_).start();
    }
  }
  return QIdentityProxyModel::data(index, role);
}

void TThumbnailIconModel::MakeNext() {
  if (pending_.isEmpty()) return;
  const QString path = pending_.takeFirst();
  QIcon icon;
  const TPicturePreview preview = ReadPicturePreview(path.toStdString(), kSide);
  // A file that cannot be read is stored with a null icon, so it is never tried again.
  if (preview.Loaded && preview.Picture) {
    const QImage image = BitmapToQImage(*preview.Picture);
    // The image is never enlarged: 40 × 30 stays as it is, and 400 × 200 becomes 96 × 48, drawn at
    // (0, 24).
    const QImage fitted = image.scaled(image.size().boundedTo(QSize(kSide, kSide)), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    // Centred in a clear square: every item keeps the size it had with the
    // file's own icon, so the list neither moves nor leaves traces behind.
    QPixmap square(kSide, kSide);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((kSide - fitted.width()) / 2, (kSide - fitted.height()) / 2, fitted);
    painter.end();
    icon = QIcon(square);
  }
  done_.insert(path, icon);
  if (!icon.isNull() && Files()) {
    const QModelIndex at = mapFromSource(Files()->index(path));
    // The row may no longer exist in the view, so an invalid index emits nothing.
    if (at.isValid()) emit dataChanged(at, at, {Qt::DecorationRole});
  }
  // The timer is restarted while work remains, which drains the queue one file per turn.
  if (!pending_.isEmpty()) timer_.start();
}

TPicturePreviewPane::TPicturePreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(kObjectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 0, 0, 0);
  picture_ = new QLabel(this);
  picture_->setFixedSize(kSide, kSide);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setFrameShape(QFrame::StyledPanel);
  info_ = new QLabel(this);
  info_->setWordWrap(true);
  info_->setFixedWidth(kSide);
  info_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  column->addWidget(picture_);
  column->addWidget(info_);
  column->addStretch(1);
}

TPicturePreviewPane* TPicturePreviewPane::Attach(QFileDialog& dialog) {
  // Qt's own dialog, so that the pane can sit beside the file list.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  auto* pane = new TPicturePreviewPane(&dialog);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, pane, [pane](const QString& path) { pane->ShowPreview(path); });
  // A name typed into the name box shows the file it names (or clears the
  // pane while it names none); an address shows that it is one.
  if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit")) {
    QObject::connect(name, &QLineEdit::textEdited, pane, [pane, &dialog](const QString& text) {
      const QString typed = text.trimmed();
      // The address itself goes to ShowPreview, which reads whatever preview and text it gives.
      if (IsWebAddress(typed.toStdString())) {
        pane->ShowPreview(typed);
        return;
      }
      // A typed name is resolved against the dialog's current folder; an empty name or one that is
      // not a file clears the pane.
      const QFileInfo file(QDir(dialog.directory()).filePath(typed));
      pane->ShowPreview(!typed.isEmpty() && file.isFile() ? file.absoluteFilePath() : QString());
    });
  }
  return pane;
}

void TPicturePreviewPane::ShowPreview(const QString& fileName) {
  // Both labels are cleared first, so a failed read leaves only its explanation text.
  picture_->clear();
  info_->clear();
  if (fileName.isEmpty() || QFileInfo(fileName).isDir()) return;
  const TPicturePreview preview = ReadPicturePreview(fileName.toStdString(), kSide);
  info_->setText(QString::fromStdString(PreviewText(preview)));
  if (!preview.Loaded) return;
  const QImage image = BitmapToQImage(*preview.Picture);
  // The picture is reduced to fit 200 × 200 and never enlarged.
  const QSize fit = image.size().boundedTo(picture_->size());
  picture_->setPixmap(QPixmap::fromImage(image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent, const std::string& folder, const std::string& mask)
    : QFileDialog(parent, "Open Picture from File", QString::fromStdString(folder)) {
  // Attach turns off the native dialog before it looks for the grid layout, which is why it comes
  // first.
  pane_ = TPicturePreviewPane::Attach(*this);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = OpenPictureFilters(mask);
  setNameFilters(filters);
  // The file list shows the pictures as thumbnails.
  thumbnails_ = new TThumbnailIconModel(PicturePatterns(filters), this);
  setProxyModel(thumbnails_);
  setViewMode(QFileDialog::List);
  if (auto* list = findChild<QListView*>("listView")) {
    const int side = TThumbnailIconModel::kSide;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(side, side));
    // The cell adds 32 pixels of width and 40 of height to the 96-pixel icon, giving 128 × 136,
    // room for the wrapped name.
    list->setGridSize(QSize(side + 32, side + 40));
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setWordWrap(true);
  }
  resize(900, 540);
}

void TOpenPictureDialog::accept() {
  // A web address is no file of the list: it is taken as typed.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
    const std::string typed = name->text().trimmed().toStdString();
    // QDialog::accept closes the dialog without QFileDialog's check that the name is an existing
    // file.
    if (IsWebAddress(typed)) {
      address_ = typed;
      QDialog::accept();
      return;
    }
  }
  // Clearing the address makes ChosenFiles return the selected files after a normal accept.
  address_.clear();
  QFileDialog::accept();
}

std::vector<std::string> TOpenPictureDialog::ChosenFiles() const {
  // Cancel, or a dialog never accepted, gives an empty list.
  if (result() != QDialog::Accepted) return {};
  if (!address_.empty()) return {address_};
  std::vector<std::string> files;
  for (const QString& f : selectedFiles()) files.push_back(f.toStdString());
  return files;
}
