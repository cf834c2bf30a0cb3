// The Transform menu's dialog items and "Light Studio..": each opens its
// dialog at the item's transformation (or the first light effect).
#include <QCoreApplication>

#include "app/dialog_support.h"
#include "app/main_form.h"
#include "dialogs/light_studio_dialog.h"
#include "dialogs/transformations_dialog.h"

void TFormMain_Vardo::OpenTransformDialog(int code) {
  if (Form35 || !Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  auto* dialog = new TTransformationsDialog(*DialogHost, this);
  // Working copies that could not be made were reported; nothing opens.
  if (!dialog->Ready()) {
    delete dialog;
    return;
  }
  dialog->PictureSizeChanged = [this] { Document.PictureSizeChanged(); };
  Form35 = dialog;
  dialog->LoadZoomSetting();
  dialog->ShowTransformation(code);
  QCoreApplication::processEvents();
}

void TFormMain_Vardo::MenuStudioLuci1Click() {
  if (Form33 || !Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  auto* dialog = new TLightStudioDialog(*DialogHost, this);
  if (!dialog->Ready()) {
    delete dialog;
    return;
  }
  Form33 = dialog;
  dialog->LoadSettings();
  dialog->ShowEffect(0);
}

void TFormMain_Vardo::ConnectTransformCommands() {
  Commands->ConnectFamily(TCommandFamily::Transformation, [this](int code) { OpenTransformDialog(code); });
  Commands->Connect("MenuStudioLuci1", [this] { MenuStudioLuci1Click(); });
}
