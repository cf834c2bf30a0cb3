#include "app/project_commands.h"

#include <QFileDialog>
#include <filesystem>

#include "app/program_folders.h"
#include "app/projects.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

bool SaveProjectWithDialog(TDocument& document, const TSaveFileChooser& chooser, std::string& lastFolder) {
  TDocumentState& state = document.State;
  if (!state.ProjectLoaded || !chooser) return false;
  document.Layers.CommitLayerResize();
  TSaveDialogRequest request;
  request.DefaultExtension = ".vds";
  request.FileName = fs::path(PictureFileName).stem().string();
  request.InitialFolder = FileDialogFolder(lastFolder);
  request.FilterIndex = 1;
  const std::string chosen = chooser(request);
  if (chosen.empty()) return false;
  const fs::path chosenPath = chosen;
  const fs::path vds = fs::path(chosenPath).replace_extension(".vds");
  const fs::path dat = fs::path(chosenPath).replace_extension(".dat");
  std::error_code ec;
  if ((fs::exists(chosenPath, ec) || fs::exists(vds, ec) || fs::exists(dat, ec)) &&
      MessageDlg(kProjectFileExistsQuestion, mtInformation, mbYes | mbNo) != mrYes)
    return false;
  // The picture counts as saved only once the pair is written; the name
  // and the folder are taken whether or not the save went through.
  const bool saved = document.SaveProject(vds.string());
  if (saved) document.ProjectFileSaved();
  PictureFileName = chosenPath.filename().string();
  const int tab = state.CurrentProject - 1;
  if (tab >= 0 && size_t(tab) < document.TabCaptions.size())
    document.TabCaptions[size_t(tab)] = PictureFileName;  // the name as typed, whole
  if (document.View) {
    document.View->CaptionChanged();
    document.View->TabsChanged();
  }
  lastFolder = chosenPath.parent_path().string();
  return saved;
}

TSaveFileChooser PlatformProjectSaveChooser(QWidget* parent) {
  return [parent](TSaveDialogRequest& request) -> std::string {
    QFileDialog dialog(parent, "Save Vardo Project");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(kProjectSaveFilter);
    dialog.setDefaultSuffix("vds");
    // The overwrite question covers both files of the pair and is asked by
    // the command itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QString::fromStdString(request.InitialFolder));
    dialog.selectFile(QString::fromStdString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
  };
}
