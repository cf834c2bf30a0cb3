// The builder's window and the description window.
#include "webalbum/web_gallery_form.h"

#include <filesystem>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/core_services.h"
#include "platform/settings.h"
#include "webalbum/web_text.h"
#include "platform/ui/dialog_keys.h"

namespace fs = std::filesystem;

TWebMemoForm::TWebMemoForm(QWidget* parent) : QDialog(parent) {
  setObjectName("WebMemoForm");
  setWindowTitle("Memo");
  auto* layout = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  layout->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  OkButton = new QPushButton("Ok", this);
  CancelButton = new QPushButton("Cancel", this);
  SetDialogButtons(this, OkButton, CancelButton);
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  resize(420, 300);
  AdjustFormThroughCoreServices(this);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

// ===========================================================================

TWebGalleryForm::TWebGalleryForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("WebGalleryForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Vardo Web Album Builder v. 1.5");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Frame = new TWebGalleryFrame(this);
  layout->addWidget(Frame);
  setFixedSize(900, 640);
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  AdjustFormThroughCoreServices(this);

  // An empty string means no folder was stored, so the frame keeps its own starting folder for the
  // open dialog.
  const std::string last = ReadSettingString(kSection, "LastProjectDir", "");
  if (!last.empty()) Frame->InitialProjectFolder = last;
  const TCoreServices& services = CoreServices();
  // New albums go under DefaultAlbumRoot() with a trailing slash, plus "QZ_albums/".
  Frame->SetTargetFolder(IncludeTrailingSlash(DefaultAlbumRoot()) + "QZ_albums/");
  Frame->Gallery.ProgramText = kProgramText;
  // The main windows stay disabled while the builder is open; closeEvent or the destructor enables
  // them again.
  if (services.DisableMainWindows) services.DisableMainWindows();
}

std::string DefaultAlbumRoot() {
  const TCoreServices& services = CoreServices();
  const std::string documents = services.DocumentsFolder ? services.DocumentsFolder() : std::string();
  const std::string program = services.ProgramFolder ? services.ProgramFolder() : std::string();
  // Two paths match only when both are non-empty and equal after cleanPath, so "a/b/" and "a/b"
  // count as the same folder.
  const auto same = [](const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && QDir::cleanPath(QString::fromStdString(a)) == QDir::cleanPath(QString::fromStdString(b));
  };
  // Without a documents folder the core names the program's own folder,
  // which a user cannot (and should not) fill with albums.
  const QFileInfo info(QString::fromStdString(documents));
  // A documents folder that does not exist yet still counts as usable; one that exists must be
  // writable. Otherwise the home folder is used.
  const bool usable = !documents.empty() && !same(documents, program) && (!info.exists() || info.isWritable());
  return usable ? documents : QDir::homePath().toStdString();
}

TWebGalleryForm::~TWebGalleryForm() {
  // The frame's browser waits for its loader and serves events meanwhile: it
  // goes while this window is still whole.
  delete Frame;
  Frame = nullptr;
  // Covers a window destroyed without being closed. When closeEvent has already enabled the main
  // windows, enabledBack_ keeps this from happening twice.
  if (!enabledBack_ && CoreServices().EnableMainWindows) CoreServices().EnableMainWindows();
}

void TWebGalleryForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // showEvent runs on every show, but the columns are sized only on the first one.
  if (columnsSized_) return;
  // The grid has its size only once the window is laid out: each column then
  // gets half of it less 14.
  columnsSized_ = true;
  QHeaderView* header = Frame->StringGrid1->horizontalHeader();
  // A 600 pixel grid gives 600 / 2 - 14 = 286 per column; max(1, …) keeps the width positive for a
  // very narrow grid. The frame's event filter takes this default width as the left edge of the
  // title column.
  header->setDefaultSectionSize(std::max(1, Frame->StringGrid1->width() / 2 - 14));
  // Column 0 is resized explicitly to the new default; the last column stretches over the rest.
  header->resizeSection(0, header->defaultSectionSize());
}

void TWebGalleryForm::closeEvent(QCloseEvent* event) {
  if (!enabledBack_) {
    // Set before the call so that the destructor does not enable the main windows again.
    enabledBack_ = true;
    if (CoreServices().EnableMainWindows) CoreServices().EnableMainWindows();
  }
  const std::string opened = Frame->LastOpenedProjectFolder();
  // Only a non-empty folder is written, so a session that opened no project keeps the folder
  // stored earlier.
  if (!opened.empty()) WriteSettingString(kSection, "LastProjectDir", opened);
  QWidget::closeEvent(event);
}
