// Not a test: the editor with a picture, three layers and a text layer, and
// the Layers window and one of the windows around it open, for looking at
// them. The argument names the window: "layers" (both pages in turn),
// "alpha" (the alpha channel editor on a feathered layer), "text" ("Insert
// text"), "group" ("Group Layers") or "objects" (the Objects Repository).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <string>

#include "app/core_services_setup.h"
#include "app/dialog_support.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "app/program_startup.h"
#include "dialogs/alpha_channel_editor.h"
#include "dialogs/text_layer_dialogs.h"
#include "imageio/imageio_init.h"

namespace {

// Fills a 32-bit layer with one colour in blue, green, red order; with softEdge, pixels outside
// the ellipse get 255 in the fourth byte, inside 0.
int AddLayer(TFormMain_Vardo& form, int w, int h, TColor c, bool softEdge, const std::string& name) {
  TBitmap b(w, h, pf32bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.ScanLine(y) + x * 4;
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
      const int dx = x - w / 2, dy = y - h / 2;
      // Integer division decides the edge: for 240 x 180 at (0, 90), 57600 / 14401 = 3 and 0 give
      // 3, not over 3, so 0; at (0, 0) 3 + 3 = 6, so 255.
      p[3] = softEdge && dx * dx * 4 / (w * w / 4 + 1) + dy * dy * 4 / (h * h / 4 + 1) > 3 ? 255 : 0;
    }
  return CreateImageLayer(form.Document, b, -1, name);
}

// The text tool's side for the demo: the background as it is.
class DemoTextTool : public TTextToolHost {
 public:
  // Both snapshots hold the background as it is when the tool is made, so the text dialog starts
  // from the current picture.
  explicit DemoTextTool(TFormMain_Vardo& f) : form(f) {
    f.Document.State.Background->SaveToStream(snapshot);
    f.Document.State.Background->SaveToStream(clean);
  }
  TFormMain_Vardo& form;
  TMemoryStream snapshot, clean;
  TMemoryStream* TextToolSnapshot() override { return &snapshot; }
  void FreeTextToolSnapshot() override {}
  TMemoryStream& CleanBackgroundSnapshot() override { return clean; }
  TPoint TextAnchor() const override { return {40, 60}; }
  int TextAntialiasMode() const override { return 0; }
  void DrawView(const TBitmap& picture) override { form.DrawView(picture); }
  void CopyBackgroundIntoLayer() override {}
  // Adding a text layer reports failure and undo does nothing, so the dialog can be shown and used
  // without changing the document.
  bool AddTextLayer(const TTextLayerValues&) override { return false; }
  void Undo() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string what = argc > 1 ? argv[1] : "layers";
  IEInitialize();
  InstallCoreServices();
  SetupProgramFolders(nullptr);
  auto* form = new TFormMain_Vardo;
  FormMain_Vardo = form;
  form->InitializeEditor({});
  form->CreateToolWindows();
  form->resize(900, 650);
  form->move(0, 0);
  form->show();
  // A picture of soft colour bands.
  TBitmap picture(600, 400, pf24bit);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) picture.SetPixel(x, y, RGB(80 + x / 5, 120 + y / 5, 200 - x / 6));
  const std::string file = (QDir::tempPath() + "/layers_demo.bmp").toStdString();
  picture.SaveToFile(file);
  std::vector<std::string> list = {file};
  // The picture is written to a temporary file and opened through the file list, like any file the
  // editor opens.
  form->OpenFileList(list);
  AddLayer(*form, 200, 150, RGB(220, 40, 40), false, "red square");
  AddLayer(*form, 240, 180, RGB(30, 60, 200), true, "blue ellipse");
  AddLayer(*form, 120, 90, RGB(250, 220, 30), false, "yellow");
  TDocumentState& s = form->Document.State;
  // Slot 2 is the blue ellipse; slot 3, the yellow layer, gets transparency 40 and blend mode 4,
  // which is screen in the compositing tests.
  s.ImageLayers[2].X = 250;
  s.ImageLayers[2].Y = 120;
  s.ImageLayers[3].Transparency = 40;
  s.ImageLayers[3].BlendMode = 4;
  s.TextLayerCount = 2;
  s.TextLayers[1] = TTextLayerInfo{"Hello", "DejaVu Sans", RGB(255, 255, 0), 40, 0, 1, 30, 300};
  s.TextLayers[2] = TTextLayerInfo{"Vardo", "Liberation Serif", RGB(0, 200, 90), 60, 20, 2, 200, 40};
  form->Document.Layers.SetCurrentLayer(2);
  // Marking the picture changed makes the refresh below recompose it with the layers.
  form->Document.SetPictureUnchanged(false);
  form->Document.RefreshPicture();
  // "texts" opens the window's second page (index 1); any other argument opens the first.
  form->ShowLayersWindow(what == "texts" ? 1 : 0);
  form->Form22->move(920, 10);
  if (what == "alpha") {
    form->Form22->SpeedButton13Click();
    if (form->Form22->AlphaEditor) form->Form22->AlphaEditor->move(120, 120);
  } else if (what == "text") {
    // Static, so the host outlives this block while the dialog it was given stays open.
    static DemoTextTool tool(*form);
    auto* t = new TInsertTextForm(*form->DialogHost, tool);
    t->ShowAtPoint();
    t->move(150, 150);
  } else if (what == "group") {
    form->Commands->Run("grouplayers1");
  } else if (what == "objects") {
    TBitmap object(160, 60, pf24bit);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 160; ++x) object.SetPixel(x, y, x < 80 ? RGB(200, 80 + y, 40) : RGB(x % 40 < 20 ? 0 : 255, 0, 0));
    // The same bitmap is stored three times, each in its own stream, so the repository window has
    // three entries to show.
    for (int i = 0; i < 3; ++i) {
      auto stream = std::make_unique<TMemoryStream>();
      object.SaveToStream(*stream);
      form->DialogHost->ObjectsRepository().push_back(std::move(stream));
    }
    form->Commands->Run("ObjectsWindow1");
  }
  return app.exec();
}
