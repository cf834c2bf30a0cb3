// Layers on a full disk (the main window, offscreen): every command that
// makes or rewrites a layer file and cannot write it says so once, naming the
// file and the reason, and leaves the document as it was: the layer and text
// tables, the current layer, the group, the layer files, the Layers window
// and the enabled commands. Afterwards the picture still composes and the
// tools still work.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/program_startup.h"
#include "common/file_size_limit.h"
#include "paint_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using painttest::PaintWindowTest;

// Files of this process may not grow past this while the disk is "full": the
// 60 x 40 layers made beforehand fit, every picture the commands write
// (120 x 90 layers, objects, the 200 x 150 flattened group) does not.
constexpr rlim_t kRoomPerFile = 20000;

// The commands whose state must not follow a layer that was never made.
const char* const kLayerCommands[] = {"Rename1",       "Duplicate1",     "OpenEditor1",          "MergewithBackground1",
                                      "Delete1",       "CopytoObject1",  "SendtoBack1",          "AlignCenter1",
                                      "FlattenGroup1", "MergeAllwithBackground1", "ConverttoImageLayer1"};

struct TLayerSlot {
  std::string Name;
  int X = 0, Y = 0, Transparency = 0, BlendMode = 0;
  bool Visible = false;
  bool operator==(const TLayerSlot&) const = default;
};

// What a failed command must leave as it was.
struct TLayersState {
  int Count = 0, Current = 0, TextCount = 0, CurrentText = 0;
  int Tool = 0;
  int Page = 0;  // the Layers window's page
  bool WindowShown = false;
  std::vector<TLayerSlot> Slots;
  std::vector<bool> TextVisible;
  std::vector<int32_t> Group;
  std::map<std::string, std::string> LayerFiles;  // name -> bytes
  std::vector<std::string> Rows;                  // the Layers window's list
  std::map<std::string, bool> Enabled;
  bool Saved = false;
  bool operator==(const TLayersState&) const = default;
};

class LayersOnFullDiskTest : public PaintWindowTest {
 protected:
  void SetUp() override {
    PaintWindowTest::SetUp();
    OpenPicture(200, 150);
    form->ShowLayersWindow(0);
  }
  TLayersState Now() {
    form->UpdateCommands();
    TLayersState s;
    const TDocumentState& d = State();
    s.Count = d.ImageLayerCount;
    s.Current = d.CurrentImageLayer;
    s.TextCount = d.TextLayerCount;
    s.CurrentText = d.CurrentTextLayer;
    s.Tool = d.CurrentTool;
    if (form->Form22) {
      s.Page = form->Form22->PageControl1->currentIndex();
      s.WindowShown = form->Form22->isVisible();
    }
    for (int i = 1; i <= d.ImageLayerCount; ++i) {
      const TImageLayerInfo& l = d.ImageLayers[size_t(i)];
      s.Slots.push_back({l.Name, l.X, l.Y, l.Transparency, l.BlendMode, l.Visible});
    }
    for (int i = 1; i <= d.TextLayerCount; ++i) s.TextVisible.push_back(d.TextLayers[size_t(i)].Visible);
    s.Group = d.LayerGroup;
    for (const auto& e : fs::directory_iterator(run))
      if (e.path().filename().string().rfind("layer_", 0) == 0)
        s.LayerFiles[e.path().filename().string()] = doctest::ReadFileText(e.path());
    if (form->Form22)
      for (int r = 0; r < form->Form22->ListBox1->count(); ++r)
        s.Rows.push_back(form->Form22->ListBox1->item(r)->text().toStdString());
    for (const char* c : kLayerCommands) s.Enabled[c] = form->Commands->Action(c)->isEnabled();
    s.Saved = d.PictureSaved;
    return s;
  }
  // A text layer of a few words, current.
  void AddText() {
    TDocumentState& d = State();
    const int t = ++d.TextLayerCount;
    TTextLayerInfo& text = d.TextLayers[size_t(t)];
    text = TTextLayerInfo{};
    text.Text = "Hello layers";
    text.FontName = "DejaVu Sans";
    text.FontHeight = 60;
    text.Color = RGB(200, 0, 0);
    text.X = 10;
    text.Y = 20;
    text.Visible = true;
    d.CurrentTextLayer = t;
  }
  // The one box of a file that could not be written: its name and the reason.
  void ExpectOneBoxNamingAFileAndTheReason(const std::string& what, const std::string& file) {
    ASSERT_EQ(messages.boxes.size(), 1u) << what;
    const std::string& text = messages.boxes[0].text;
    EXPECT_NE(text.find(run.string()), std::string::npos) << what << ": " << text;
    EXPECT_NE(text.find(file), std::string::npos) << what << ", the file: " << text;
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << what << ", the reason: " << text;
  }
};

TEST_F(LayersOnFullDiskTest, EveryRoadThatCannotWriteALayerLeavesTheDocumentAsItWas) {
  QImage clip(120, 90, QImage::Format_RGB32);
  clip.fill(QColor(0, 128, 255));
  QImage png(120, 90, QImage::Format_ARGB32);
  png.fill(QColor(10, 200, 30, 128));
  ASSERT_TRUE(png.save(QString::fromStdString((files / "alpha.png").string())));
  TBitmap picture(120, 90, pf24bit);
  picture.SaveToFile(files / "white.bmp");
  std::vector<std::string> chosen;
  form->OpenLayerFilesChooser = [&](const std::string&) { return chosen; };
  form->OpenPngLayersChooser = [&](const std::string&) { return chosen; };
  auto object = [] {
    TBitmap o(120, 90, pf24bit);
    MakeOpaqueObject(o);
    SaveObjectClipboard(o);
  };
  // The layer commands that end on the move-layer tool and the Layers
  // window's image page start from another tool and page, the window hidden.
  auto objectElsewhere = [&] {
    object();
    form->ShowLayersWindow(1);
    form->Form22->hide();
    form->PressToolButton(tcPaintBrush);
    ASSERT_EQ(State().CurrentTool, tcPaintBrush);
  };

  struct Case {
    const char* what;
    const char* file;  // a part of the name of the file that cannot be written
    std::function<void()> prepare;  // runs before the disk fills
    std::function<void()> run;
  };
  const Case cases[] = {
      // What the "New Layer :" window's "Create" runs.
      {"Blank Layer", "layer_newlayer", {}, [&] { form->NewLayerFormCreate(120, 90, false); }},
      {"Paste Object as new layer", "layer_newlayer", objectElsewhere, [&] { EXPECT_TRUE(Run("Pasteasnewlayer1")); }},
      {"From Current Object", "layer_newlayer", objectElsewhere, [&] { EXPECT_TRUE(Run("FromCurrentObject1")); }},
      // The object the clipboard picture becomes is written first; on a disk
      // that is full already, that is the file that cannot be written.
      {"Paste from Clipboard as new Layer", "oggetto.bmp", [&] { QGuiApplication::clipboard()->setImage(clip); },
       [&] { EXPECT_TRUE(Run("PastefromClipboard1")); }},
      {"From any File", "oggetto.bmp", [&] { chosen = {(files / "white.bmp").string()}; },
       [&] { EXPECT_TRUE(Run("FromFile1")); }},
      {"From 32 bit PNG", "layer_alpha", [&] { chosen = {(files / "alpha.png").string()}; },
       [&] { EXPECT_TRUE(Run("From32bitPNGwithalphachannel1")); }},
      {"Duplicate", "layer_L1", [&] { AddLayer(120, 90, RGB(1, 2, 3), 0, 5, 6); },
       [&] { EXPECT_TRUE(Run("Duplicate1")); }},
      {"Convert Text to Image Layer", "oggetto.bmp", [&] { AddText(); },
       [&] { EXPECT_TRUE(Run("ConverttoImageLayer1")); }},
      {"Flatten Group", "layer_L", [&] {
         const int a = AddLayer(60, 40, RGB(9, 9, 9), 0, 30, 40);
         const int b = AddLayer(60, 40, RGB(7, 7, 7), 0, 50, 20);
         State().LayerGroup = {a, b};
       },
       [&] { EXPECT_TRUE(Run("FlattenGroup1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prepare) c.prepare();
    form->Document.RefreshPicture();
    messages.boxes.clear();
    const TLayersState before = Now();
    {
      testsupport::FileSizeLimit full(kRoomPerFile);
      // As a menu click comes: through the application's event delivery.
      DeliverGuarded([&] {
        c.run();
        return true;
      });
    }
    ExpectOneBoxNamingAFileAndTheReason(c.what, c.file);
    EXPECT_TRUE(Now() == before) << c.what << " changed the layers, their files, the window or the commands";
    // Room again: the picture composes from the layers that exist.
    messages.boxes.clear();
    State().PictureUnchanged = false;
    form->Document.RefreshPicture();
    EXPECT_TRUE(messages.boxes.empty()) << c.what << ": " << messages.boxes[0].text;
  }
}

// The road the user met: with the full disk the paste fails; once there is
// room, Select All and a brush stroke work and a paste makes the layer.
TEST_F(LayersOnFullDiskTest, AfterAFailedPasteTheToolsWorkAndTheNextPasteMakesTheLayer) {
  TBitmap o(60, 90, pf24bit);
  MakeOpaqueObject(o);
  SaveObjectClipboard(o);
  {
    testsupport::FileSizeLimit full(kRoomPerFile);
    DeliverGuarded([&] { return Run("Pasteasnewlayer1"); });
  }
  ExpectOneBoxNamingAFileAndTheReason("paste", "layer_newlayer.bmp");
  EXPECT_EQ(State().ImageLayerCount, 0);
  EXPECT_EQ(State().CurrentImageLayer, 0);
  messages.boxes.clear();

  ASSERT_TRUE(Run("SelectAll1"));
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_TRUE(RedStrokePaints()) << "the stroke painted the background";
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;

  ASSERT_TRUE(Run("Pasteasnewlayer1"));
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  ASSERT_EQ(State().ImageLayerCount, 1);
  EXPECT_EQ(State().ImageLayers[1].Name, "newlayer") << "the failed attempt took no name";
  EXPECT_TRUE(fs::exists(run / "layer_newlayer.bmp"));
}

}  // namespace
