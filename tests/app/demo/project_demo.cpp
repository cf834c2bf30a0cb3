// Not a test: the editor with a layered project saved and opened again from
// its ".vds", the current object made by "Copy" shown in the side panel, and
// (argument "menu") the Layer menu or (argument "object") the Object menu open.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <string>

#include "app/core_services_setup.h"
#include "app/layer_commands.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "imageio/imageio_init.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string what = argc > 1 ? argv[1] : "";
  IEInitialize();
  InstallCoreServices();
  SetupProgramFolders(nullptr);
  auto* form = new TFormMain_Vardo;
  FormMain_Vardo = form;
  form->InitializeEditor({});
  form->CreateToolWindows();
  form->resize(1000, 720);
  form->move(0, 0);
  form->show();
  TBitmap picture(600, 400, pf24bit);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) picture.SetPixel(x, y, RGB(80 + x / 5, 120 + y / 5, 200 - x / 6));
  const std::string file = (QDir::tempPath() + "/project_demo.bmp").toStdString();
  picture.SaveToFile(file);
  std::vector<std::string> list = {file};
  form->OpenFileList(list);
  const TColor colours[3] = {RGB(220, 40, 40), RGB(30, 60, 200), RGB(250, 220, 30)};
  for (int i = 0; i < 3; ++i) {
    TBitmap b(180, 130, pf32bit);
    for (int y = 0; y < 130; ++y)
      for (int x = 0; x < 180; ++x) {
        uint8_t* p = b.ScanLine(y) + x * 4;
        p[0] = GetBValue(colours[i]), p[1] = GetGValue(colours[i]), p[2] = GetRValue(colours[i]);
        p[3] = uint8_t(std::min(255, x + y));  // fading towards the bottom right
      }
    CreateImageLayer(form->Document, b, -1, "layer " + std::to_string(i + 1));
    form->Document.State.ImageLayers[size_t(i + 1)].X = 60 + 150 * i;
    form->Document.State.ImageLayers[size_t(i + 1)].Y = 50 + 80 * i;
  }
  form->Document.State.ImageLayers[3].BlendMode = 4;
  form->Document.State.ImageLayers[2].Transparency = 30;
  const std::string project = (QDir::tempPath() + "/project_demo.vds").toStdString();
  form->Document.SaveProject(project);
  // The saved project opens as a second tab.
  std::vector<std::string> again = {project};
  form->OpenFileList(again);
  form->Document.State.WorkArea = Rect(40, 30, 400, 300);
  form->Commands->Run("Copia1");
  form->ShowLayersWindow(0);
  if (what == "menu" || what == "object")
    QTimer::singleShot(500, form, [form, what] {
      if (QMenu* m = form->Commands->Menu(what == "menu" ? "Layer" : "Object")) m->popup(form->mapToGlobal(QPoint(300, 30)));
    });
  return app.exec();
}
