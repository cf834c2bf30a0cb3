// Starts the editor on the given pictures and, a second later, runs the
// batch panel over all of them, so that the window and the notice of a run
// can be looked at on a screen:
//   batch_run_demo [--dropdown] picture...
// --dropdown opens the step list instead of running. Run it with
// VARDO_CONFIG_DIR set to a scratch folder.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch_driver.h"
#include "app/core_services_setup.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "dialogs/checked_combo_box.h"
#include "imageio/imageio_init.h"
#include "platform/ui/notice_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  IEInitialize();
  InstallNoticeWindow();
  InstallCoreServices();
  bool dropDown = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dropdown"))
      dropDown = true;
    else
      files.push_back(argv[i]);
  }
  if (!SetupProgramFolders(nullptr)) return 1;
  auto* form = new TFormMain_Vardo;
  FormMain_Vardo = form;
  form->InitializeEditor(files);
  form->CreateToolWindows();
  // Wide enough for the whole row of command panels.
  form->resize(1560, 900);
  form->show();
  QObject::connect(form, &TFormMain_Vardo::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QTimer::singleShot(1000, form, [form, dropDown] {
    TBatchDriver* driver = BatchDriverOf(*form);
    for (int i : {2, 25, 0}) driver->BatchScriptCombo->SetItemChecked(i, true);  // Auto Contrast, Clarify, Rotate
    if (dropDown) {
      // The Tools window would stand over the panel row.
      if (form->RollUp) form->RollUp->hide();
      driver->BatchScriptCombo->DropDown();
    }
    else
      form->Commands->Run("BtnBatchProcess");
  });
  const int result = app.exec();
  delete form;
  return result;
}
