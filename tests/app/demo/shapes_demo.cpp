// Not a test: the main window with shapes drawn on the picture (a filled
// antialiased ellipse, a hatched rectangle, a curve, an arrow, a bucket
// fill), a text layer shown on the Layers window's text page, and a
// rectangle being dragged (its inverting outline), for a look on a screen.
//   shapes_demo [picture] [rectangle|roundrect|arrow]  (the dragged shape)
#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "app/canvas_tools.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/main_form_shapes.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "imageio/imageio_init.h"

namespace {

QPoint cursorAt;

void Drag(TFormMain_Vardo& f, const std::vector<TPoint>& pts, bool release = true) {
  const auto view = [&](TPoint p) { return QPoint(f.Zoom.PictureToViewX(p.X), f.Zoom.PictureToViewY(p.Y)); };
  cursorAt = view(pts.front());
  f.Image1MouseDown(Qt::LeftButton, ssLeft, cursorAt.x(), cursorAt.y());
  for (size_t i = 1; i < pts.size(); ++i) {
    cursorAt = view(pts[i]);
    f.Timer1Timer();
  }
  if (release) f.Image1MouseUp(Qt::LeftButton, 0, cursorAt.x(), cursorAt.y());
}

void Options(TFormMain_Vardo& f, bool filled, bool antialias, int pen, int fill = 0) {
  TGeometricOptions o = f.RollUp->GeometricOptions();
  o.Filled = filled;
  o.Antialias = antialias;
  o.PenSize = pen;
  o.FillMode = fill;
  o.UseBrush = false;
  f.RollUp->SetGeometricOptions(o);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  IEInitialize();
  std::string error;
  if (!SetupProgramFolders(&error)) return 1;
  std::vector<std::string> files;
  if (argc > 1) files.push_back(argv[1]);
  const std::string shape = argc > 2 ? argv[2] : "rectangle";
  const int dragged = shape == "arrow" ? tcArrow : shape == "roundrect" ? tcRoundRect : tcRectangle;
  auto* form = new TFormMain_Vardo;
  form->InitializeEditor(files);
  form->CreateToolWindows();
  form->show();
  QTimer::singleShot(1500, form, [form, dragged] {
    TFormMain_Vardo& f = *form;
    TDocumentState& s = f.Document.State;
    if (!s.ProjectLoaded) return;
    f.CanvasCursorPosition = [] { return cursorAt; };
    const int w = s.PictureWidth, h = s.PictureHeight;
    const auto at = [&](double u, double v) { return TPoint{int(u * w), int(v * h)}; };
    f.PaintPanel->SetCurrentColor(RGB(230, 40, 40));
    f.Commands->Run(ToolInfo(tcEllipse).Button);
    Options(f, true, true, 3);
    Drag(f, {at(0.05, 0.1), at(0.35, 0.45)});
    f.PaintPanel->SetCurrentColor(RGB(40, 60, 220));
    f.Commands->Run(ToolInfo(tcRectangle).Button);
    Options(f, true, false, 2, 3);
    Drag(f, {at(0.45, 0.1), at(0.75, 0.45)});
    f.PaintPanel->SetCurrentColor(RGB(20, 160, 60));
    f.Commands->Run(ToolInfo(tcArrow).Button);
    Options(f, false, true, 4);
    Drag(f, {at(0.1, 0.9), at(0.4, 0.6)});
    f.Commands->Run(ToolInfo(tcBezier).Button);
    Options(f, false, true, 2);
    for (TPoint p : {at(0.5, 0.9), at(0.6, 0.5), at(0.8, 0.95), at(0.95, 0.6)}) Drag(f, {p});
    f.PaintPanel->SetCurrentColor(RGB(250, 220, 0));
    f.Commands->Run(ToolInfo(tcFill).Button);
    Drag(f, {at(0.2, 0.28)});
    // A text layer through "Insert text".
    f.PaintPanel->SetCurrentColor(RGB(0, 0, 0));
    f.Commands->Run(ToolInfo(tcText).Button);
    Drag(f, {at(0.08, 0.5)});
    if (TInsertTextForm* t = f.ShapeTools->Form17) {
      t->Edit_Text->setText("Vardo text layer");
      t->SpinEdit_height->setValue(std::max(12, h / 12));
      t->BitBtn4Click();
    }
    // A shape being dragged: the outline follows the cursor.
    f.Commands->Run(ToolInfo(dragged).Button);
    Drag(f, {at(0.55, 0.55), at(0.7, 0.65), at(0.9, 0.8)}, false);
    f.PaintEngineTick();
  });
  const int result = app.exec();
  return result;
}
