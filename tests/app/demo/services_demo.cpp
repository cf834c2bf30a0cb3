// Not a test: the main window with a picture and one of the services' windows
// or menus open, for a look on a screen.
//   services_demo picture [file|objectpopup|scanner|calendar|memo|feedback|labelmenu]
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>

#include "app/calendar_form.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "imageio/imageio_init.h"

// Builds the editor window on the picture named by the first argument, then after a delay opens
// the window or menu named by the second argument; "help" also works, and an unknown name opens
// nothing.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  IEInitialize();
  std::string error;
  // Without the program folders the demo quits with 1 before any window is made, and the error
  // text is never shown.
  if (!SetupProgramFolders(&error)) return 1;
  std::vector<std::string> files;
  if (argc > 1) files.push_back(argv[1]);
  const std::string what = argc > 2 ? argv[2] : "file";
  auto* form = new TFormMain_Vardo;
  form->InitializeEditor(files);
  form->CreateToolWindows();
  form->show();
  // The 2.5 second delay lets the window show and the picture load before anything pops up; the
  // timer's context is form, so it is dropped if form is gone.
  QTimer::singleShot(2500, form, [form, what] {
    if (what == "file" || what == "help") {
      QMenu* menu = form->Commands->Menu(what == "file" ? "File" : "Help");
      menu->popup(form->mapToGlobal(QPoint(10, 30)));
    } else if (what == "objectpopup") {
      form->PopupMenu_Object->popup(form->mapToGlobal(QPoint(300, 200)));
    } else if (what == "labelmenu") {
      Label_layerClick(*form);
    } else if (what == "scanner") {
      auto* d = new TScannerSourceDialog(form);
      d->show();
    } else if (what == "calendar" || what == "memo") {
      auto* c = new TCalendarform(1, nullptr, form);
      // One form serves both names; "memo" only turns it to its second page before it shows.
      if (what == "memo") c->PageControl1->setCurrentIndex(1);
      c->show();
    } else if (what == "feedback") {
      auto* f = new TFeedbackForm(form);
      f->show();
    }
  });
  // The demo runs until the application quits, by default when its last window closes.
  return app.exec();
}
