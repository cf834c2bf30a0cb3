// Not a test: the main window with a picture, a feathered elliptic
// selection (its marching outline running), a painted stroke and the side
// panel on a chosen page, for a look on a screen.
//   paint_demo [picture] [color|palette|texture|retouch|brushes]
#include <QApplication>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "app/tool_windows.h"
#include "imageio/imageio_init.h"
#include "platform/main_thread.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  IEInitialize();
  std::string error;
  if (!SetupProgramFolders(&error)) return 1;
  std::vector<std::string> files;
  if (argc > 1) files.push_back(argv[1]);
  const std::string page = argc > 2 ? argv[2] : "color";
  auto* form = new TFormMain_Vardo;
  form->InitializeEditor(files);
  form->CreateToolWindows();
  form->show();
  QTimer::singleShot(1500, form, [form, page] {
    TDocumentState& s = form->Document.State;
    if (!s.ProjectLoaded) return;
    // An elliptic selection in the middle, feathered.
    form->Selection.ClearSelectionMask();
    const int w = s.PictureWidth, h = s.PictureHeight;
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) {
        const double u = (x - w / 2.0) / (w * 0.3), v = (y - h / 2.0) / (h * 0.3);
        if (u * u + v * v < 1) s.SelectionMask[x][y] = 1;
      }
    form->Selection.PushSelectionUndo();
    form->Selection.WriteSelectionFile(0);
    form->SelectionCommands.FeatherSelection(4);
    // A red stroke across the picture, kept inside the selection.
    form->PaintPanel->SetCurrentColor(RGB(220, 30, 30));
    form->RollUp->TrackBar2->setValue(std::max(4, w / 40));
    form->Commands->Run("speedbutton_Paint");
    std::vector<TPoint> path;
    for (int i = 0; i <= 20; ++i) path.push_back({w / 10 + i * (w * 8 / 10) / 20, h / 2 + (i % 2 ? h / 10 : -h / 10)});
    size_t next = 0;
    form->StrokeCursor = [&] { return path[std::min(next++, path.size() - 1)]; };
    form->Image1MouseDown(Qt::LeftButton, 0, form->Zoom.PictureToViewX(path[0].X), form->Zoom.PictureToViewY(path[0].Y));
    WaitPumping([&] { return next > path.size() + 2; }, 5);
    form->Image1MouseUp(Qt::LeftButton, 0, 0, 0);
    form->StrokeCursor = nullptr;
    TPaintPanel& panel = *form->PaintPanel;
    if (page == "palette") {
      form->Commands->Run("createpalettefromcurrentpicture1");
      panel.PageControl2->setCurrentIndex(1);
    } else if (page == "texture") {
      panel.PageControl_EditMode->setCurrentIndex(kPageTexture);
    } else if (page == "retouch") {
      panel.SetEditMode(psRedEye);
    } else if (page == "brushes") {
      // The Tools window's "Brushes.." button opens the brush folder chooser.
      QTimer::singleShot(0, form, [form] { form->RollUp->BitBtn1->click(); });
    }
  });
  const int result = app.exec();
  delete form;
  return result;
}
