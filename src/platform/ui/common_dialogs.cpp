/*
 * Sends each common dialog to its test hook when one is set, else to the Qt dialog. The hooks and
 * the picture-folder source live in function-local statics, so a setter may run before any dialog,
 * and an empty std::function means there is none. Every file dialog starts from FileDialogFolder,
 * and the hook sees that folder as well.
 */
#include "platform/ui/common_dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>

#include "platform/qt_colour.h"

namespace {

std::function<std::string()>& PictureFolderSource() {
  static std::function<std::string()> source;
  return source;
}

bool IsFolder(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

TColorDialogHook& ColorHook() {
  static TColorDialogHook hook;
  return hook;
}

TFileDialogHook& FileHook() {
  static TFileDialogHook hook;
  return hook;
}

TTextDialogHook& TextHook() {
  static TTextDialogHook hook;
  return hook;
}

}  // namespace

void SetCurrentPictureFolderSource(std::function<std::string()> source) { PictureFolderSource() = std::move(source); }

// The picture source is asked anew on each call, so the folder follows the current picture. A
// source that returns a missing folder falls through to the next choice.
std::string FileDialogFolder(const std::string& remembered) {
  if (IsFolder(remembered)) return remembered;
  if (PictureFolderSource()) {
    const std::string picture = PictureFolderSource()();
    if (IsFolder(picture)) return picture;
  }
  const std::string pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
  if (IsFolder(pictures)) return pictures;
  return QDir::homePath().toStdString();
}

QString FileDialogDirectory(const std::string& remembered) {
  return QString::fromStdString(FileDialogFolder(remembered));
}

void SetTextDialogHook(TTextDialogHook hook) { TextHook() = std::move(hook); }

bool InputTextDialog(const std::string& title, const std::string& label, std::string& text, QWidget* parent) {
  // A set hook replaces the dialog entirely, so parent goes unused, and text holds whatever the
  // hook left in it.
  if (TextHook()) return TextHook()(title, label, text);
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, QString::fromStdString(title), QString::fromStdString(label),
                                               QLineEdit::Normal, QString::fromStdString(text), &ok);
  // On Cancel the proposed text stays in text untouched.
  if (!ok) return false;
  text = answer.toStdString();
  return true;
}

void SetColorDialogHook(TColorDialogHook hook) { ColorHook() = std::move(hook); }
void SetFileDialogHook(TFileDialogHook hook) { FileHook() = std::move(hook); }

bool ChooseColorDialog(TColor& color, QWidget* parent) {
  if (ColorHook()) return ColorHook()(color);
  const QColor chosen = QColorDialog::getColor(ToQColor(color), parent);
  // QColorDialog answers Cancel with an invalid colour, and color then stays as it was. The alpha
  // of the chosen colour is dropped, since TColor has no alpha byte.
  if (!chosen.isValid()) return false;
  color = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
  return true;
}

namespace {

std::vector<std::string> RunFileDialog(const TFileDialogRequest& asked, QWidget* parent, bool multiple) {
  // The copy keeps the caller's request unchanged; only its Folder is replaced by the fallback
  // folder.
  TFileDialogRequest request = asked;
  request.Folder = FileDialogFolder(asked.Folder);
  if (FileHook()) {
    const std::string file = FileHook()(request);
    // The hook answers with one name and "" for Cancel, so ChooseFilesDialog gets at most one file
    // through it.
    return file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file};
  }
  QFileDialog dialog(parent, QString::fromStdString(request.Title));
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save      ? QFileDialog::AnyFile
                     : multiple ? QFileDialog::ExistingFiles
                                : QFileDialog::ExistingFile);
  if (!request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  QStringList filters;
  for (const std::string& f : request.Filters) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex is 1-based, so 2 selects filters[1]. A value out of range leaves Qt's own first
    // filter shown.
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[request.FilterIndex - 1]);
  }
  if (!request.DefaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExtension));
  dialog.setDirectory(QString::fromStdString(request.Folder));
  if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
  // Prepare runs after every setting above, so it can change any of them.
  if (request.Prepare) request.Prepare(dialog);
  std::vector<std::string> files;
  if (dialog.exec() != QDialog::Accepted) return files;
  for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  return files;
}

}  // namespace

std::string ChooseFileDialog(const TFileDialogRequest& request, QWidget* parent) {
  const std::vector<std::string> files = RunFileDialog(request, parent, false);
  return files.empty() ? std::string() : files.front();
}

std::vector<std::string> ChooseFilesDialog(const TFileDialogRequest& request, QWidget* parent) {
  return RunFileDialog(request, parent, true);
}
