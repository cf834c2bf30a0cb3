#include "app/open_picture_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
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
    const QString pattern = entry.mid(open + 1, entry.size() - open - 2);
    if (!patterns.contains(pattern, Qt::CaseInsensitive)) patterns << pattern;
  }
  QStringList filters{"All pictures (" + patterns.join(' ') + ")"};
  filters << registry.mid(1);
  filters << "All files (*)";
  return filters;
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
  return pane;
}

void TPicturePreviewPane::ShowPreview(const QString& fileName) {
  picture_->clear();
  info_->clear();
  if (fileName.isEmpty() || QFileInfo(fileName).isDir()) return;
  const TPicturePreview preview = ReadPicturePreview(fileName.toStdString(), kSide);
  info_->setText(QString::fromStdString(PreviewText(preview)));
  if (!preview.Loaded) return;
  const QImage image = BitmapToQImage(*preview.Picture);
  const QSize fit = image.size().boundedTo(picture_->size());
  picture_->setPixmap(QPixmap::fromImage(image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent, const std::string& folder, const std::string& mask)
    : QFileDialog(parent, "Open Picture from File", QString::fromStdString(folder)) {
  pane_ = TPicturePreviewPane::Attach(*this);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  setNameFilters(OpenPictureFilters(mask));
  resize(900, 540);
}

void TOpenPictureDialog::accept() {
  // A web address is no file of the list: it is taken as typed.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
    const std::string typed = name->text().trimmed().toStdString();
    if (IsWebAddress(typed)) {
      address_ = typed;
      QDialog::accept();
      return;
    }
  }
  address_.clear();
  QFileDialog::accept();
}

std::vector<std::string> TOpenPictureDialog::ChosenFiles() const {
  if (result() != QDialog::Accepted) return {};
  if (!address_.empty()) return {address_};
  std::vector<std::string> files;
  for (const QString& f : selectedFiles()) files.push_back(f.toStdString());
  return files;
}
