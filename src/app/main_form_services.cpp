// The main window's one-shot services: the file associations of the Options
// menu and the File- and Help-menu services around the picture.
#include <QCoreApplication>

#include "app/associations.h"
#include "app/main_form.h"
#include "platform/ui/message_box.h"

void TFormMain_Vardo::FileAssociations1Click() {
  if (MessageDlg(kAssociateQuestion, mtConfirmation, mbYesNo) != mrYes) return;
  std::string error;
  switch (RegisterFileAssociations(UserIsAdministrator, QCoreApplication::applicationFilePath().toStdString(),
                                   UserAssociationFolders(), &error)) {
    case TAssociationResult::Refused: MessageDlg(kAssociateRefused, mtWarning, mbOK); break;
    case TAssociationResult::Done: MessageDlg(kAssociateDone, mtInformation, mbOK); break;
    case TAssociationResult::Failed: MessageDlg(kAssociateFailed + error, mtError, mbOK); break;
  }
}

void TFormMain_Vardo::ConnectServiceCommands() {
  TMainCommands& c = *Commands;
  c.Connect("FileAssociations1", [this] { FileAssociations1Click(); });
}
