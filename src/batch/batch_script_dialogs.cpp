/*
 * Builds and runs the modal open or save dialog for batch script files, using the program's
 * remembered dialog folder and the script file filter and extension.
 */
#include "batch/batch_script_dialogs.h"

#include <QFileDialog>

#include "batch/batch_script_file.h"
#include "platform/ui/common_dialogs.h"

std::unique_ptr<QFileDialog> MakeBatchScriptDialog(QWidget* parent, bool save, const QString& folder) {
  auto dialog = std::make_unique<QFileDialog>(parent, save ? QString() : QString(kBatchScriptOpenTitle), folder,
                                              kBatchScriptDialogFilter);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // ".vdb" becomes "vdb".
  dialog->setDefaultSuffix(QString(kBatchScriptExtension).mid(1));
  // The list of file types names the script files, not their pattern.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  return dialog;
}

bool RunBatchScriptDialog(QWidget* parent, bool save, std::filesystem::path& fileName) {
  const std::unique_ptr<QFileDialog> dialog = MakeBatchScriptDialog(parent, save, FileDialogDirectory());
  // A cancel, or an accept with no file chosen, returns false and leaves fileName unchanged.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
  fileName = dialog->selectedFiles().front().toStdString();
  return true;
}
