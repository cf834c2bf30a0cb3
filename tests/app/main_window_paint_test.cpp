// Painting in the main window (offscreen) with a scripted brush cursor: the
// paint, erase/restore, history and clone brushes on the background and on
// a layer, inside a selection, with one undo step each; and the colour
// panel, the palette pop-up commands and the texture panel.
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QComboBox>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QSpinBox>
#include <QToolButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <filesystem>
#include <fstream>

#include "app/brushes_textures.h"
#include "app/dialog_support.h"
#include "app/open_picture_dialog.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "common/spin_arrows.h"
#include "dialogs/clone_source_window.h"
#include "dialogs/color_swatch.h"
#include "dialogs/dialog_host.h"
#include "dialogs/gradients_window.h"
#include "dialogs/hsv_box.h"
#include "dialogs/line_input_form.h"
#include "dialogs/lslider.h"
#include "dialogs/palette_grid.h"
#include "dialogs/texture_window.h"
#include "dialogs/up_down.h"
#include "pixel/pixlib.h"
#include "layers_fixture.h"
#include "paint_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using layertest::Fill32;
using layertest::PixelAt;
using layertest::Rgb;
using painttest::PaintWindowTest;

class MainWindowPaintTest : public PaintWindowTest {
 protected:
  void SetUp() override {
    PaintWindowTest::SetUp();
    panel = form->PaintPanel;
    ASSERT_NE(panel, nullptr);
  }
  // A brush of radius r at full strength, the built-in soft brush.
  void Brush(int r) {
    TRollUp& tools = *form->RollUp;
    tools.TrackBar2->setValue(r);
    tools.TrackBar1->setValue(0);
    tools.TrackBar3->setValue(100);
    tools.CurrentBrush = -1;
  }
  Rgb Pixel(int x, int y) { return PixelAt(*State().Background, x, y); }
  // Opens a 60 x 40 picture whose pixel (x, y) is (x, y, 50) and Shift+clicks
  // the clone source at `source` with a full-strength clone brush of radius r.
  void CloneFrom(TPoint source, int r) {
    TBitmap b(60, 40, pf24bit);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) b.SetPixel(x, y, RGB(uint8_t(x), uint8_t(y), 50));
    b.SaveToFile(files / "clone.bmp");
    std::vector<std::string> list = {(files / "clone.bmp").string()};
    form->OpenFileList(list);
    Brush(r);
    form->RollUp->LSlider1->SetSliderPos(100);
    ASSERT_TRUE(Run("speedbutton_Clone"));
    Press(source, Qt::ShiftModifier);
    Release(source, Qt::ShiftModifier);
  }
  // A 6 x 6 picture of one colour.
  static void WritePlainPicture(const fs::path& file, TColor c) {
    TBitmap b(6, 6, pf24bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel(x, y, c);
    b.SaveToFile(file);
  }
  // A textures folder with the one category "Stone" holding plain pictures
  // of these colours ("0.bmp", "1.bmp", ...), listed by the Texture window,
  // which shows the first; the folders go back as they were after the test.
  void UseStoneCategory(const std::vector<TColor>& colours) {
    const fs::path stone = files / "textures" / "Stone";
    fs::create_directories(stone);
    for (size_t i = 0; i < colours.size(); ++i) WritePlainPicture(stone / (std::to_string(i) + ".bmp"), colours[i]);
    savedFolders_ = {TexturesFolder, ActualTextureFile};
    TexturesFolder = (files / "textures").string() + "/";
    ActualTextureFile = (files / "actualtexture.bmp").string();
    TTextureWindow& window = *form->form18;
    window.ListCategories();
    window.ListCategoryFiles();
    window.ShowCurrentTexture();
  }
  // The colour of the texture the painting tools load.
  static TColor TextureInUse() {
    TBitmap b;
    b.LoadFromFile(ActualTextureFile);
    return b.GetPixel(3, 3);
  }
  void TearDown() override {
    if (!savedFolders_.empty()) {
      TexturesFolder = savedFolders_[0];
      ActualTextureFile = savedFolders_[1];
    }
    PaintWindowTest::TearDown();
  }
  TPaintPanel* panel = nullptr;

 private:
  std::vector<std::string> savedFolders_;
};

TEST_F(MainWindowPaintTest, ThePaintBrushPaintsTheBackgroundAsOneUndoStep) {
  OpenPicture(60, 40);
  Brush(3);
  panel->SetCurrentColor(RGB(255, 0, 0));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 0) << "the paint brush's page";
  Stroke({{10, 20}, {40, 20}});
  EXPECT_EQ(Pixel(10, 20), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(40, 20), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(26, 20), (Rgb{255, 0, 0})) << "a dab between the points (one every 2 pixels)";
  EXPECT_EQ(Pixel(26, 30), (Rgb{100, 100, 100}));
  EXPECT_FALSE(form->RetouchThread) << "the release ended the thread";
  EXPECT_EQ(panel->PaletteGrid2->Colors()[0], RGB(255, 0, 0)) << "the stroke put its colour first among the recent ones";
  ASSERT_TRUE(form->Document.Ring.CanUndo());
  Run("Undo2");
  EXPECT_EQ(Pixel(26, 20), (Rgb{100, 100, 100}));
  EXPECT_FALSE(form->Document.Ring.CanUndo()) << "one stroke, one step";
}

TEST_F(MainWindowPaintTest, TheRecentAndCustomColourCellsStartInTheBlankGrey) {
  struct Case {
    const char* grid;
    TPaletteGrid* cells;
    int count;  // 0: whatever count the grid has
  };
  const Case cases[] = {{"Last Colors", panel->PaletteGrid2, 6}, {"Custom Palette", panel->PaletteGrid1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    ASSERT_NE(c.cells, nullptr);
    if (c.count > 0) {
      EXPECT_EQ(c.cells->NumberOfColors(), c.count);
    }
    ASSERT_GT(c.cells->NumberOfColors(), 0);
    for (int i = 0; i < c.cells->NumberOfColors(); ++i)
      EXPECT_EQ(c.cells->Colors()[size_t(i)], RGB(127, 127, 127)) << "cell " << i;
  }
  panel->AddRecentColor(RGB(255, 0, 0));
  EXPECT_EQ(panel->PaletteGrid2->Colors()[0], RGB(255, 0, 0));
  EXPECT_EQ(panel->PaletteGrid2->Colors()[1], RGB(127, 127, 127)) << "the grey moved up one place";
}

TEST_F(MainWindowPaintTest, ASelectionKeepsTheStrokeInside) {
  OpenPicture(60, 40);
  State().SetWorkArea(Rect(20, 0, 60, 40));
  ASSERT_TRUE(Run("SelectAll1"));
  Brush(3);
  panel->SetCurrentColor(RGB(0, 0, 255));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{10, 20}, {30, 20}});
  EXPECT_EQ(Pixel(15, 20), (Rgb{100, 100, 100})) << "outside the selection";
  EXPECT_EQ(Pixel(26, 20), (Rgb{0, 0, 255}));
}

TEST_F(MainWindowPaintTest, OnALayerTheStrokeLandsInTheLayerOnlyWhereItIsVisible) {
  OpenPicture(60, 40);
  const int n = AddLayer(20, 20, RGB(0, 200, 0), 0, 10, 10);
  {
    // Its left column is fully transparent: nothing may be painted there.
    auto l = Layer(n);
    for (int y = 0; y < 20; ++y) l->ScanLine(y)[3] = 255;
    form->Document.Layers.SaveLayerBitmap(n, *l);
  }
  Brush(3);
  panel->SetCurrentColor(RGB(255, 255, 0));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{5, 15}, {25, 15}});
  auto l = Layer(n);
  EXPECT_EQ(PixelAt(*l, 11, 5), (Rgb{255, 255, 0})) << "picture (21, 15), a dab's centre";
  EXPECT_EQ(PixelAt(*l, 0, 5), (Rgb{0, 200, 0})) << "a fully transparent pixel is not painted";
  EXPECT_EQ(Pixel(5, 15), (Rgb{100, 100, 100})) << "the background stays as it was";
  Run("Undo2");
  EXPECT_EQ(PixelAt(*Layer(n), 11, 5), (Rgb{0, 200, 0}));
}

TEST_F(MainWindowPaintTest, TheEraseToolErasesAndRestoresTheLayersTransparency) {
  OpenPicture(60, 40);
  EXPECT_FALSE(form->Commands->Action("speedbutton_EraseLayer")->isEnabled()) << "no layer";
  const int n = AddLayer(30, 20, RGB(0, 0, 200), 0, 10, 10);
  ASSERT_TRUE(Run("speedbutton_EraseLayer"));
  Brush(4);
  SetSliderPos(form->RollUp->rxSlider15, 100);
  form->RollUp->RadioErase->setChecked(true);
  Stroke({{20, 20}});
  EXPECT_EQ(Layer(n)->ScanLine(10)[10 * 4 + 3], 255) << "erased where the brush is strongest";
  EXPECT_EQ(Layer(n)->ScanLine(0)[3], 0);
  form->RollUp->RadioRestore->setChecked(true);
  Stroke({{20, 20}});
  EXPECT_EQ(Layer(n)->ScanLine(10)[10 * 4 + 3], 0) << "restored";
  Run("Undo2");
  EXPECT_EQ(Layer(n)->ScanLine(10)[10 * 4 + 3], 255) << "the restore was one step";
}

TEST_F(MainWindowPaintTest, TheEraseToolUnderASelectionKeepsTheBackgroundAndTheLayerOutsideIt) {
  OpenPicture(60, 40);
  // An earlier stroke on the background: the press copy it leaves behind is
  // older than the picture the erase starts from.
  Brush(3);
  panel->SetCurrentColor(RGB(0, 0, 255));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{5, 5}});
  ASSERT_EQ(Pixel(5, 5), (Rgb{0, 0, 255}));
  const int n = AddLayer(60, 40, RGB(0, 200, 0), 0, 0, 0);
  State().SetWorkArea(Rect(20, 0, 60, 40));
  ASSERT_TRUE(Run("SelectAll1"));
  TBitmap before;
  before.Assign(*State().Background);
  ASSERT_TRUE(Run("speedbutton_EraseLayer"));
  Brush(4);
  SetSliderPos(form->RollUp->rxSlider15, 100);
  form->RollUp->RadioErase->setChecked(true);
  Stroke({{20, 20}});
  const auto layer = Layer(n);
  EXPECT_GT(layer->ScanLine(20)[22 * 4 + 3], 0) << "erased inside the selection";
  EXPECT_EQ(layer->ScanLine(20)[17 * 4 + 3], 0) << "left of the selection the layer stays opaque";
  const struct {
    int x, y;
  } points[] = {{5, 5}, {17, 20}, {22, 20}, {40, 30}};
  for (const auto& p : points)
    EXPECT_EQ(Pixel(p.x, p.y), PixelAt(before, p.x, p.y)) << "the erase never touches the background at " << p.x
                                                          << ", " << p.y;
}

TEST_F(MainWindowPaintTest, TheEraseToolRestsWhileNoImageLayerIsCurrent) {
  OpenPicture(60, 40);
  const int n = AddLayer(30, 20, RGB(0, 0, 200), 0, 10, 10);
  QAction* erase = form->Commands->Action("speedbutton_EraseLayer");
  ASSERT_TRUE(Run("speedbutton_EraseLayer"));
  ASSERT_EQ(State().CurrentTool, tcEraseLayer);

  // The background made current: the button is disabled and tool 0 stored.
  form->Document.Layers.SetCurrentLayer(0);
  EXPECT_EQ(State().CurrentTool, tcNone);
  EXPECT_FALSE(erase->isEnabled());
  EXPECT_EQ(form->ViewCanvas->cursor().shape(), Qt::ArrowCursor) << "no tool's cursor";
  Press({20, 20});
  Release({20, 20});
  EXPECT_FALSE(form->RetouchThread);
  EXPECT_EQ(Layer(n)->ScanLine(10)[10 * 4 + 3], 0) << "a press erases nothing";

  // The layer current again while the button is down: the tool comes back.
  form->Document.Layers.SetCurrentLayer(n);
  EXPECT_TRUE(erase->isEnabled());
  EXPECT_EQ(State().CurrentTool, tcEraseLayer);
  EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 5) << "Erase/Restore Layer";

  // The last layer deleted: no image layer is left.
  messages.answer = mrYes;
  ASSERT_TRUE(Run("Delete1"));
  ASSERT_EQ(State().ImageLayerCount, 0);
  EXPECT_EQ(State().CurrentTool, tcNone);
  EXPECT_FALSE(erase->isEnabled());
}

// What applies the resting "no tool" again leaves the erase button down: the
// tool still comes back with the layer.
TEST_F(MainWindowPaintTest, TheRestingEraseToolComesBackAfterTheToolIsAppliedAgain) {
  OpenPicture(60, 40);
  const int n = AddLayer(30, 20, RGB(0, 0, 200), 0, 10, 10);
  QAction* erase = form->Commands->Action("speedbutton_EraseLayer");
  const struct {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"Precise Cursor toggled", [&] { Run("PreciseCursor1"); }},
      {"Layers window's pages switched",
       [&] {
         Run("SpeedButton33");
         Run("SpeedButton23");
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Run("speedbutton_EraseLayer")) << c.what;
    form->Document.Layers.SetCurrentLayer(0);
    ASSERT_EQ(State().CurrentTool, tcNone) << c.what;
    c.run();
    EXPECT_EQ(State().CurrentTool, tcNone) << c.what;
    EXPECT_TRUE(erase->isChecked()) << c.what;
    form->Document.Layers.SetCurrentLayer(n);
    EXPECT_EQ(State().CurrentTool, tcEraseLayer) << c.what;
    EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 5) << c.what;
  }
}

TEST_F(MainWindowPaintTest, TheCloneBrushCopiesFromTheShiftClickedSource) {
  CloneFrom({10, 10}, 3);
  EXPECT_FALSE(form->RetouchThread) << "choosing the source paints nothing";
  Stroke({{40, 30}});
  EXPECT_EQ(Pixel(40, 30), (Rgb{10, 10, 50})) << "the start point takes the source point's pixel";
  EXPECT_EQ(Pixel(30, 30), (Rgb{30, 30, 50}));
}

TEST_F(MainWindowPaintTest, ABrushCircleFollowsTheHoveringCursor) {
  OpenPicture(60, 40);
  Brush(5);
  // The circle's view pixels: those the canvas shows differently from the view bitmap.
  const auto circle = [&](TPoint centre, int reach) {
    const QPoint c = View(centre);
    int inside = 0, outside = 0;
    const TBitmap& view = *State().ViewBitmap;
    const TBitmap& shown = form->Zoom.ShownBitmap;
    for (int y = 0; y < view.Height(); ++y)
      for (int x = 0; x < view.Width(); ++x)
        if (view.GetPixel(x, y) != shown.GetPixel(x, y))
          ++(std::abs(x - c.x()) <= reach && std::abs(y - c.y()) <= reach ? inside : outside);
    return std::pair{inside, outside};
  };
  const int r = form->Zoom.PictureToViewX(5) - form->Zoom.PictureToViewX(0);
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Hover({20, 20});
  auto [in1, out1] = circle({20, 20}, r + 1);
  EXPECT_GT(in1, 4 * r) << "a circle of the brush's size";
  EXPECT_EQ(out1, 0);
  EXPECT_EQ(form->Zoom.ShownBitmap.GetPixel(View({20, 20}).x(), View({20, 20}).y()),
            State().ViewBitmap->GetPixel(View({20, 20}).x(), View({20, 20}).y()))
      << "only the rim is drawn";
  Hover({40, 25});
  auto [in2, out2] = circle({40, 25}, r + 1);
  EXPECT_GT(in2, 4 * r);
  EXPECT_EQ(out2, 0) << "the previous circle went";
  ASSERT_TRUE(Run("speedbutton_Rect"));
  form->Zoom.ShowViewBitmap();
  Hover({20, 20});
  EXPECT_EQ(circle({20, 20}, r + 1).first, 0) << "a shape tool shows no circle";
}

// While the clone brush paints, a second circle marks where it copies from:
// only once a source was chosen, and around the source of the segment's last
// dab (not of the cursor).
TEST_F(MainWindowPaintTest, TheCloneOutlineMarksTheSourceOfTheLastDabOnceASourceWasChosen) {
  OpenPicture(60, 40);
  Brush(2);
  form->RollUp->LSlider1->SetSliderPos(100);
  ASSERT_TRUE(Run("speedbutton_Clone"));
  // View pixels around a picture point that the canvas shows differently from the view bitmap.
  const auto marked = [&](TPoint p, int reach) {
    const QPoint c = View(p);
    const TBitmap& view = *State().ViewBitmap;
    const TBitmap& shown = form->Zoom.ShownBitmap;
    int n = 0;
    for (int y = std::max(0, c.y() - reach); y <= std::min(view.Height() - 1, c.y() + reach); ++y)
      for (int x = std::max(0, c.x() - reach); x <= std::min(view.Width() - 1, c.x() + reach); ++x)
        n += view.GetPixel(x, y) != shown.GetPixel(x, y) ? 1 : 0;
    return n;
  };
  const int reach = form->Zoom.PictureToViewX(3) - form->Zoom.PictureToViewX(0);

  // No source chosen yet: the brush's circle only.
  TCloneSourceState& clone = form->DialogHost->CloneSource();
  ASSERT_FALSE(clone.SourceSet);
  clone.SourcePoint = {10, 5};
  form->StrokeCursor = [] { return TPoint{40, 30}; };
  Press({40, 30});
  ASSERT_TRUE(apptest::PumpUntil([&] { return marked({40, 30}, reach) > 0; }, 10000));
  for (int i = 0; i < 5; ++i) ProcessMessages();
  EXPECT_EQ(marked({50, 35}, reach), 0) << "no source circle before a source was chosen";
  Release({40, 30});

  // Source (10, 10) chosen, the stroke starts at (20, 20) and jumps to (40, 20).
  Press({10, 10}, Qt::ShiftModifier);
  Release({10, 10}, Qt::ShiftModifier);
  ASSERT_TRUE(clone.SourceSet);
  const std::vector<TPoint> path = {{20, 20}, {40, 20}};
  size_t next = 0;
  form->StrokeCursor = [&] { return path[std::min(next++, path.size() - 1)]; };
  Press(path[0]);
  ASSERT_TRUE(apptest::PumpUntil([&] { return next > path.size() + 2 && marked({40, 20}, reach) > 0; }, 10000));
  for (int i = 0; i < 5; ++i) ProcessMessages();
  const int step = std::max(1, form->Press.Step);
  const int n = std::max(Round(20.0 / step), 1);
  ASSERT_GT(n, 1) << "the jump is several dabs long";
  const int lastDab = 20 + Round(20.0 / n);  // one step after the previous point
  EXPECT_GT(marked({10 + lastDab - 20, 10}, 1), 0) << "the source of the last dab, " << lastDab;
  EXPECT_EQ(marked({30, 10}, 1), 0) << "not the source of the cursor";
  Release(path.back());
  form->StrokeCursor = nullptr;
}

TEST_F(MainWindowPaintTest, AStrokeReleasedWithShiftMakesTheNextPressTheCloneStart) {
  CloneFrom({10, 10}, 2);
  // A stroke pressed plainly and released with Shift still paints.
  bool read = false;
  form->StrokeCursor = [&] {
    read = true;
    return TPoint{40, 30};
  };
  Press({40, 30});
  ASSERT_TRUE(apptest::PumpUntil([&] { return read; }));
  for (int i = 0; i < 5; ++i) ProcessMessages();
  Release({40, 30}, Qt::ShiftModifier);
  form->StrokeCursor = nullptr;
  EXPECT_EQ(Pixel(40, 30), (Rgb{10, 10, 50}));
  // The next press is the new start: it takes the source point's pixel again.
  Stroke({{50, 35}});
  EXPECT_EQ(Pixel(50, 35), (Rgb{10, 10, 50}));
}

TEST_F(MainWindowPaintTest, TheCloneButtonBringsUpTheCloneSourceWindowAndParkingClosesIt) {
  OpenPicture(30, 20, RGB(10, 20, 30), "first.bmp");
  OpenPicture(40, 30, RGB(200, 100, 50), "second.bmp");
  ASSERT_TRUE(form->Form8.isNull());
  ASSERT_TRUE(Run("speedbutton_Clone"));
  ASSERT_FALSE(form->Form8.isNull()) << "the button brings the window up";
  TCloneSourceWindow* window = form->Form8;
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->ShownPicture().Width(), 40) << "the current picture is the source";
  EXPECT_EQ(window->Label7->text(), "Source Pt: (0,0)   Target Pt: (0,0)");

  // Clicked again: the Tools window's page closed it; until its release
  // comes it writes the points anew, then it is gone.
  TCloneSourceState& clone = form->DialogHost->CloneSource();
  clone.SourcePoint = {5, 6};
  ASSERT_TRUE(Run("speedbutton_Clone"));
  ASSERT_EQ(form->Form8.data(), window);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->Label7->text(), "Source Pt: (5,6)   Target Pt: (0,0)");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form->Form8.isNull()) << "closed, the window is released";

  // The palette's "Set Current Color as Clone color" makes a new window and
  // shows it with the colour.
  panel->SetCurrentColor(RGB(1, 2, 3));
  panel->PaletteSourceIsSwatch = true;
  ASSERT_TRUE(Run("SetCurrentColorasClonecolor1"));
  ASSERT_FALSE(form->Form8.isNull());
  EXPECT_TRUE(form->Form8->isVisible());
  EXPECT_EQ(form->Form8->Shape1->Color(), RGB(1, 2, 3));

  // Another tab parks this project: the window closes.
  form->TabPageControlChange(0);
  ASSERT_EQ(State().CurrentProject, 1);
  EXPECT_TRUE(form->Form8.isNull() || !form->Form8->isVisible());
}

// "Set Current Color as Clone color" called before any picture is open
// brings the window up with the colour and an empty source; the window takes
// the picture as its source once the clone tool is chosen on one.
TEST_F(MainWindowPaintTest, TheCloneColourCanBeSetBeforeAPictureIsOpen) {
  ASSERT_FALSE(State().ProjectLoaded);
  ASSERT_TRUE(form->Form8.isNull());
  panel->SetCurrentColor(RGB(7, 8, 9));
  panel->PaletteSourceIsSwatch = true;
  panel->SetCurrentColorasClonecolor1Click();
  ASSERT_FALSE(form->Form8.isNull()) << "the window is made without a project";
  TCloneSourceWindow* window = form->Form8;
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Shape1->Color(), RGB(7, 8, 9));
  EXPECT_EQ(window->ShownPicture().Width(), 0) << "no picture to take a source from";

  OpenPicture(40, 30, RGB(200, 100, 50), "later.bmp");
  ASSERT_TRUE(Run("speedbutton_Clone"));
  EXPECT_EQ(form->Form8.data(), window);
  EXPECT_EQ(window->ShownPicture().Width(), 40) << "the picture opened since is the source";
  EXPECT_EQ(window->Shape1->Color(), RGB(7, 8, 9));
}

// "Select Clone Source from File.." opens the open-picture dialog with its
// preview; the file chosen becomes the source, and one that cannot be read
// raises its error with the source as it was.
TEST_F(MainWindowPaintTest, TheCloneSourceFileButtonOpensThePictureDialog) {
  OpenPicture(30, 20, RGB(10, 20, 30), "first.bmp");
  ASSERT_TRUE(Run("speedbutton_Clone"));
  ASSERT_FALSE(form->Form8.isNull());
  TCloneSourceWindow* window = form->Form8;
  TBitmap source(12, 8, pf24bit);
  source.SaveToFile(files / "source.bmp");
  {
    std::ofstream broken(files / "broken.bmp", std::ios::binary);
    broken << "BM not a picture";
  }
  const auto choose = [&](const fs::path& file) {
    bool previewed = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      previewed = dialog->findChild<QWidget*>(TPicturePreviewPane::kObjectName) != nullptr;
      dialog->selectFile(QString::fromStdString(file.string()));
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    window->SpeedButton1->click();
    return previewed;
  };
  EXPECT_TRUE(choose(files / "source.bmp")) << "the picture dialog with its preview";
  EXPECT_EQ(window->CloneSourcePicture.Width(), 12);
  EXPECT_THROW(choose(files / "broken.bmp"), std::exception);
  EXPECT_EQ(window->CloneSourcePicture.Width(), 12) << "the source stays";
}

// A parked project comes back with its paint source shown: the panel's page
// and retouch item are the project's, not those of the project left.
TEST_F(MainWindowPaintTest, AParkedProjectBringsItsPaintSourceBackIntoThePanel) {
  OpenPicture(30, 20, RGB(10, 20, 30), "first.bmp");
  panel->SetEditMode(16);  // "Blur"
  OpenPicture(40, 30, RGB(200, 100, 50), "second.bmp");
  panel->SetEditMode(psColor);
  ASSERT_EQ(panel->PageControl_EditMode->currentIndex(), kPageColor);
  form->TabPageControlChange(0);
  ASSERT_EQ(State().CurrentProject, 1) << "the first tab's project";
  EXPECT_EQ(State().EditMode, 16);
  EXPECT_EQ(panel->PageControl_EditMode->currentIndex(), kPageRetouch);
  EXPECT_EQ(panel->ComboBox_Retouch->currentText(), "Blur");
  EXPECT_EQ(panel->Slider_RetouchIntensity->MinValue(), 0) << "the item's own amount range";
  form->TabPageControlChange(1);
  ASSERT_EQ(State().CurrentProject, 2);
  EXPECT_EQ(State().EditMode, psColor);
  EXPECT_EQ(panel->PageControl_EditMode->currentIndex(), kPageColor);
}

// The mouse over either swatch names its colour's channels, also before the
// colour ever changed.
TEST_F(MainWindowPaintTest, TheSwatchesNameTheirColourToTheMouseOverThem) {
  auto hover = [](QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(w->mapToGlobal(QPoint(3, 3))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    return w->toolTip().toStdString();
  };
  EXPECT_EQ(hover(panel->Shape_eyecolor), "RGB (128,128,128)");
  panel->Shape_eyecolor->SetColor(RGB(160, 125, 80));
  EXPECT_EQ(hover(panel->Shape_eyecolor), "RGB (160,125,80)");
  panel->Shape1->SetColor(RGB(1, 22, 255));
  EXPECT_EQ(hover(panel->Shape1), "RGB (1,22,255)");
}

// A release of the left or middle button on the HSV box makes the box's
// colour the current colour and the swatch's; the right button opens the
// palette menu and leaves the colour alone.
TEST_F(MainWindowPaintTest, ALeftOrMiddleReleaseOnTheHSVBoxTakesItsColour) {
  struct Case {
    Qt::MouseButton button;
    bool taken;
  };
  for (const Case& c : {Case{Qt::LeftButton, true}, Case{Qt::MiddleButton, true}, Case{Qt::RightButton, false}}) {
    SCOPED_TRACE(int(c.button));
    panel->HSVBox1->SetColor(RGB(30, 140, 220));
    // The current colour set elsewhere without the box.
    State().CurrentColor = RGB(5, 6, 7);
    panel->Shape1->SetColor(RGB(5, 6, 7));
    QWidget* box = panel->HSVBox1;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-5, -5), QPointF(box->mapToGlobal(QPoint(-5, -5))),
                        c.button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &release);
    if (QMenu* menu = form->Commands->Menu("#PopupMenu3")) menu->hide();
    const TColor expected = c.taken ? RGB(30, 140, 220) : RGB(5, 6, 7);
    EXPECT_EQ(State().CurrentColor, expected);
    EXPECT_EQ(panel->Shape1->Color(), expected);
    EXPECT_EQ(panel->HSVBox1->Color(), RGB(30, 140, 220)) << "the box keeps its colour";
  }
}

// A parked project left with the clone brush comes back with the clone
// brush's source window, made from its own picture once it is composed.
TEST_F(MainWindowPaintTest, AParkedProjectWithTheCloneBrushBringsUpItsSourceWindow) {
  OpenPicture(30, 20, RGB(10, 20, 30), "first.bmp");
  form->SelectTool(tcCloneBrush);
  ASSERT_TRUE(form->Form8.isNull());
  OpenPicture(40, 30, RGB(200, 100, 50), "second.bmp");
  form->TabPageControlChange(0);
  ASSERT_EQ(State().CurrentProject, 1);
  EXPECT_EQ(State().CurrentTool, tcCloneBrush);
  for (int i = 0; i < 5; ++i) ProcessMessages();
  ASSERT_FALSE(form->Form8.isNull()) << "the clone button's window came up";
  EXPECT_TRUE(form->Form8->isVisible());
  EXPECT_EQ(form->Form8->ShownPicture().Width(), 30) << "the restored project's picture";
}

TEST_F(MainWindowPaintTest, TheHistoryBrushPaintsThePictureBack) {
  OpenPicture(60, 40);
  form->Document.WaitForWriters();
  Brush(3);
  panel->SetCurrentColor(RGB(255, 0, 0));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{10, 20}, {40, 20}});
  ASSERT_EQ(Pixel(30, 20), (Rgb{255, 0, 0}));
  ASSERT_TRUE(Run("speedbutton_HistoryBrush"));
  form->RollUp->UpDown2->setValue(-1);  // the picture as first loaded
  form->RollUp->TrackBar1->setValue(0);
  Stroke({{30, 20}});
  EXPECT_EQ(Pixel(30, 20), (Rgb{100, 100, 100}));
  EXPECT_EQ(Pixel(20, 20), (Rgb{255, 0, 0})) << "only under the brush";
}

// Each change shows its slot on the history brush's selector; "Undo Buffer.."
// then changes only how far the selector reaches.
TEST_F(MainWindowPaintTest, TheUndoBufferSizeKeepsTheHistorySlotChosen) {
  OpenPicture(60, 40);
  for (int i = 0; i < 3; ++i) form->Document.Ring.PushUndo(0);
  form->Document.WaitForWriters();
  QSpinBox* selector = form->RollUp->UpDown2;
  ASSERT_EQ(selector->value(), 3);
  selector->setValue(1);
  form->Document.Ring.SetUndoSize(10);
  EXPECT_EQ(selector->maximum(), 10);
  EXPECT_EQ(selector->value(), 1) << "the slot the user chose stays";
}

// An undo picture smaller than the background on either axis becomes a
// source of exactly the background's size.
TEST_F(MainWindowPaintTest, AHistorySourceSmallerThanThePictureTakesThePicturesSize) {
  OpenPicture(60, 40);
  form->Document.WaitForWriters();
  const struct {
    int w, h, sourceW, sourceH;
  } cases[] = {{100, 20, 60, 40}, {30, 90, 60, 40}, {30, 20, 60, 40}, {80, 50, 80, 50}};
  for (const auto& c : cases) {
    TBitmap slot(c.w, c.h, pf24bit);
    slot.SaveToFile(form->Document.Layers.RunFolder() + "$undu1.bmp");
    form->RollUp->UpDown2->setValue(1);
    TBitmap source;
    form->LoadHistorySource(source, false);
    EXPECT_EQ(source.Width(), c.sourceW) << c.w << " x " << c.h;
    EXPECT_EQ(source.Height(), c.sourceH) << c.w << " x " << c.h;
  }
}

TEST_F(MainWindowPaintTest, AnUnreadableBrushFileFallsBackToTheComputedBrush) {
  OpenPicture(40, 30);
  const fs::path brushes = files / "brushes";
  fs::create_directories(brushes);
  std::ofstream(brushes / "broken.bmp") << "BM broken";
  form->RollUp->LoadBrushFileList(brushes.string());
  ASSERT_EQ(form->RollUp->CurrentBrush, 0);
  form->RollUp->TrackBar2->setValue(3);
  form->RollUp->TrackBar1->setValue(0);
  panel->SetCurrentColor(RGB(0, 255, 0));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{20, 15}});
  EXPECT_EQ(Pixel(20, 15), (Rgb{0, 255, 0}));
  form->RollUp->LoadBrushFileList((files / "nothing").string());
  EXPECT_EQ(form->RollUp->CurrentBrush, -1) << "a folder without pictures makes the built-in brush current";
}

TEST_F(MainWindowPaintTest, TheTextureSourcePaintsTheBlackTextureWhenItsFileIsMissing) {
  OpenPicture(40, 30, RGB(200, 200, 200));
  Brush(10);  // the retouch brush's ragged edge stays far from its centre
  SetRandSeed(3);
  ActualTextureFile = (files / "no-texture.bmp").string();
  panel->SetEditMode(psTexture);
  SetSliderPos(form->RollUp->TrackBar1, 0);
  panel->Slider_TextureIntensity->SetSliderPos(100);
  ASSERT_TRUE(Run("speedbutton_Paint"));
  Stroke({{20, 15}});
  const Rgb painted = Pixel(20, 15);
  EXPECT_LT(painted.r, 100) << "the black texture darkens the picture";
  EXPECT_EQ(painted.r, painted.b);
  TBitmap texture(5, 5, pf24bit);  // the last texture loaded goes
  panel->LoadTexture(texture);
  EXPECT_TRUE(texture.Empty()) << "a missing texture file leaves the tools' texture empty";
  ActualTextureFile.clear();
}

// --- The colour panel --------------------------------------------------------------------------

TEST_F(MainWindowPaintTest, ChoosingAColourFollowsThePaintSource) {
  OpenPicture(20, 20);
  panel->SetEditMode(psTexture);
  panel->SetCurrentColor(RGB(1, 2, 3));
  EXPECT_EQ(State().EditMode, psColor) << "a colour chosen with the texture source switches to colour";
  EXPECT_EQ(panel->PageControl_EditMode->currentIndex(), kPageColor);
  panel->SetEditMode(psRedEye);
  EXPECT_EQ(panel->PageControl_EditMode->currentIndex(), kPageRetouch);
  EXPECT_TRUE(panel->GroupBox_EyeColor->isVisibleTo(panel));
  panel->SetCurrentColor(RGB(200, 40, 40));
  EXPECT_EQ(State().EditMode, psRedEye) << "the red-eye source stays";
  Tmypix pix;
  EXPECT_EQ(panel->EyeColor, EyeColorFromColor(RGB(200, 40, 40), pix)) << "and the eye colour follows";
  EXPECT_EQ(panel->Shape1->Color(), RGB(200, 40, 40));
  // The swatch's hint names the colour when the mouse moves over it, not
  // when the colour is chosen.
  EXPECT_NE(panel->Shape1->toolTip().toStdString(), "RGB (200,40,40)");
  QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(panel->Shape1->mapToGlobal(QPoint(3, 3))), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel->Shape1, &move);
  EXPECT_EQ(panel->Shape1->toolTip().toStdString(), "RGB (200,40,40)");

  // The swatch opens the colour dialog at the current colour.
  colorAnswer = RGB(9, 8, 7);
  panel->Shape1->OnMouseUp(Qt::LeftButton, QPoint());
  ASSERT_EQ(colorAsked.size(), 1u);
  EXPECT_EQ(colorAsked[0], RGB(200, 40, 40));
  EXPECT_EQ(State().CurrentColor, RGB(9, 8, 7));
  // Retouch items: "+/- Red" runs from -50 to 50, the global gradient hides the amount.
  panel->ComboBox_Retouch->setCurrentIndex(4);
  panel->ComboBox_RetouchClick();
  EXPECT_EQ(State().EditMode, psRed);
  EXPECT_EQ(panel->Slider_RetouchIntensity->MinValue(), -50);
  panel->ComboBox_Retouch->setCurrentIndex(12);
  panel->ComboBox_RetouchClick();
  EXPECT_FALSE(panel->Slider_RetouchIntensity->isVisibleTo(panel));
  EXPECT_TRUE(form->gradientform->isVisible()) << "the gradient items show the Gradients window";
}

// "Last_EditMode" is read into the one-byte paint source: a value outside
// 0 .. 127 (a hand-edited or foreign settings file) wraps as a byte does and
// the panel shows the page and retouch item of the paint source it became.
TEST_F(MainWindowPaintTest, AStoredPaintSourceIsTakenAsOneByte) {
  struct TCase {
    int stored;
    int mode;
    int page;
    int item;  // the retouch item shown, -1 when the page is not the retouch one
  };
  const TCase cases[] = {
      {-1, 20, kPageRetouch, 18},             // 255 -> 127: clamped to the last item, "Emboss Right"
      {-127, psTexture, kPageTexture, -1},    // 129 -> 1
      {-254, psRedEye, kPageRetouch, 0},      // 2
      {130, psRedEye, kPageRetouch, 0},       // 130 -> 2
      {256 + 133, psContrast, kPageRetouch, 3},  // 133 -> 5
      {7, psGreen, kPageRetouch, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    form->Settings.LastEditMode = c.stored;
    panel->ReadSettings();
    EXPECT_EQ(State().EditMode, c.mode);
    EXPECT_EQ(panel->PageControl_EditMode->currentIndex(), c.page);
    if (c.item >= 0) {
      EXPECT_EQ(panel->ComboBox_Retouch->currentIndex(), c.item);
    }
    panel->WriteSettings();
    EXPECT_EQ(form->Settings.LastEditMode, c.mode) << "a valid paint source is stored back";
  }
}

TEST_F(MainWindowPaintTest, ThePaletteCommandsChangeTheCustomPaletteAndTheGradient) {
  OpenPicture(20, 20);
  AnswerQueries({40});
  ASSERT_TRUE(Run("ChangenumberofColors1"));
  EXPECT_EQ(queryTitles.back(), "Palette Colors");
  EXPECT_EQ(panel->PaletteGrid1->NumberOfColors(), 40);
  panel->SetCurrentColor(RGB(5, 6, 7));
  ASSERT_TRUE(Run("ReplacecolorinPalette1"));
  EXPECT_EQ(panel->PaletteGrid1->Colors()[0], RGB(5, 6, 7)) << "no cell was selected: the first takes the colour";
  EXPECT_EQ(panel->PaletteGrid1->SelectedIndex(), 1) << "and the next is selected";
  EXPECT_EQ(panel->PageControl2->currentIndex(), 1);
  ASSERT_TRUE(Run("createpalettefromcurrentpicture1"));
  EXPECT_EQ(panel->PaletteGrid1->NumberOfColors(), 12) << "a 20 x 20 picture gives the fixed colours";
  ASSERT_TRUE(Run("MakeGradientfrompalettecolors1"));
  EXPECT_EQ(form->gradientform->FStopCount(), 12);
  EXPECT_EQ(form->gradientform->SpinEdit1->value(), 12);
  EXPECT_TRUE(form->gradientform->isVisible());
  panel->PaletteGrid1->SetColors({clRed});
  messages.boxes.clear();
  ASSERT_TRUE(Run("MakeGradientfrompalettecolors1"));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kTwoColorsMessage);
  EXPECT_EQ(form->gradientform->FStopCount(), 12) << "the gradient stays";
  // The swatch is the source of the gradient commands when their menu came from it.
  panel->PaletteSourceIsSwatch = true;
  ASSERT_TRUE(Run("AddCurrentcolortoGradient1"));
  EXPECT_EQ(form->gradientform->FGradient.Colors.back(), ColorToTriple(RGB(5, 6, 7)));
}

// A palette file with a line that is no integer, or a place the control
// cannot write to: the control's error reaches the program's error report
// (its box and errors.txt). The load keeps the cells it read before the bad
// line; the save leaves the palette as it was.
TEST_F(MainWindowPaintTest, PaletteFileErrorsGoToTheErrorReport) {
  OpenPicture(20, 20);
  struct TBaseFolder {
    std::string saved = TempBaseFolder;
    ~TBaseFolder() { TempBaseFolder = saved; }
  } restore;
  const fs::path base = testsupport::MakeTempDir("base");
  TempBaseFolder = base.string() + "/";
  const fs::path bad = files / "bad.vdl";
  std::ofstream(bad, std::ios::binary) << "255\r\nred\r\n";
  struct TCase {
    const char* command;
    fs::path file;
    tcolorarray palette;
  };
  const TCase cases[] = {{"LoadPalette1", bad, {TColor(255), RGB(4, 5, 6)}},
                         {"SavePalette1", files / "no such folder" / "p.vdl", {RGB(1, 2, 3), RGB(4, 5, 6)}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    panel->PaletteGrid1->SetColors({RGB(1, 2, 3), RGB(4, 5, 6)});
    messages.boxes.clear();
    fs::remove(base / "errors.txt");
    fileAnswer = c.file.string();
    ASSERT_TRUE(Run(c.command));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
    const std::string log = doctest::ReadFileText(base / "errors.txt");
    EXPECT_NE(log.find(messages.boxes[0].text.substr(std::string(kUnexpectedErrorMessage).size())), std::string::npos)
        << log;
    EXPECT_EQ(panel->PaletteGrid1->Colors(), c.palette);
  }
  EXPECT_FALSE(fs::exists(files / "no such folder" / "p.vdl"));
}

// The palette files are chosen in the palettes folder under the palette
// filter; only the open dialog has a title of its own, the save dialog keeps
// the platform's and asks before it replaces a file.
TEST_F(MainWindowPaintTest, ThePaletteFileDialogsAskAsTheirCommandsSay) {
  OpenPicture(20, 20);
  struct TPalettes {
    std::string saved = PalettesFolder;
    ~TPalettes() { PalettesFolder = saved; }
  } restore;
  PalettesFolder = testsupport::MakeTempDir("palettes").string() + "/";
  struct TCase {
    const char* command;
    bool save;
    const char* title;
  };
  const TCase cases[] = {{"LoadPalette1", false, "Load a Color Palette"}, {"SavePalette1", true, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    fileRequests.clear();
    fileAnswer.clear();  // Cancel
    panel->PaletteGrid1->SetColors({RGB(1, 2, 3), RGB(4, 5, 6)});
    ASSERT_TRUE(Run(c.command));
    ASSERT_EQ(fileRequests.size(), 1u);
    const TFileDialogRequest& r = fileRequests[0];
    EXPECT_EQ(r.Save, c.save);
    EXPECT_EQ(r.Title, c.title);
    EXPECT_EQ(r.Filters, std::vector<std::string>{"Vardo Palette Files (*.vdl)"});
    EXPECT_EQ(r.DefaultExtension, "vdl");
    EXPECT_EQ(r.Folder, PalettesFolder);
    EXPECT_TRUE(r.OverwritePrompt);
    EXPECT_EQ(panel->PaletteGrid1->Colors(), (tcolorarray{RGB(1, 2, 3), RGB(4, 5, 6)})) << "Cancel changes nothing";
  }
}

// "Make Gradient from Palette" gives the Gradients window the palette's
// stops; the stop the user had selected stays selected while the new
// gradient has it, else the last stop is.
TEST_F(MainWindowPaintTest, AGradientFromThePaletteKeepsTheSelectedStop) {
  OpenPicture(20, 20);
  TGradientsWindow* window = form->gradientform;
  ASSERT_NE(window, nullptr);
  const auto palette = [](int n) {
    tcolorarray colours;
    for (int i = 0; i < n; ++i) colours.push_back(RGB(uint8_t(10 * i), uint8_t(255 - 10 * i), 7));
    return colours;
  };
  struct TCase {
    int stopsBefore, selected, paletteColours, selectedAfter;
  };
  const TCase cases[] = {{12, 3, 16, 3}, {16, 15, 12, 11}, {20, 0, 16, 0}, {16, 9, 11, 9}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stopsBefore << " stops, stop " << c.selected << " selected, "
                                    << c.paletteColours << " colours");
    panel->PaletteGrid1->SetColors(palette(c.stopsBefore));
    ASSERT_TRUE(Run("MakeGradientfrompalettecolors1"));
    ASSERT_EQ(window->FStopCount(), c.stopsBefore);
    window->FSelectedStop = c.selected;
    panel->PaletteGrid1->SetColors(palette(c.paletteColours));
    ASSERT_TRUE(Run("MakeGradientfrompalettecolors1"));
    EXPECT_EQ(window->FStopCount(), c.paletteColours);
    EXPECT_EQ(window->SpinEdit1->value(), c.paletteColours);
    EXPECT_EQ(window->FSelectedStop, c.selectedAfter);
    EXPECT_EQ(window->FGradient.Colors[size_t(c.selectedAfter)],
              ColorToTriple(palette(c.paletteColours)[size_t(c.selectedAfter)]));
  }
  // Sixteen colours: stops 0 to 4 at 6 percent, 5 to 14 at 7, the last at 0.
  std::vector<int> spacing(16, 7);
  for (int i = 0; i < 5; ++i) spacing[size_t(i)] = 6;
  spacing[15] = 0;
  panel->PaletteGrid1->SetColors(palette(16));
  ASSERT_TRUE(Run("MakeGradientfrompalettecolors1"));
  EXPECT_EQ(window->FGradient.Positions, spacing);
}

TEST_F(MainWindowPaintTest, PickingAColourTakesThePixelUnderTheCursor) {
  OpenPicture(20, 20, RGB(30, 60, 90));
  Hover({5, 5});
  EXPECT_EQ(panel->Shape3->Color(), RGB(30, 60, 90));
  EXPECT_EQ(panel->Label_Green->text().toStdString(), " G: 60");
  ASSERT_TRUE(Run("speedbutton_pickColor"));
  Press({5, 5});
  Release({5, 5});
  EXPECT_EQ(State().CurrentColor, RGB(30, 60, 90));
  EXPECT_EQ(panel->PaletteGrid2->Colors()[0], RGB(30, 60, 90));
  Hover({6, 6});
  ASSERT_TRUE(Run("MakeSelectionbyColor1"));
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(SelectedCells(), 400) << "the whole picture has the colour";
}

// The three gradient rows of the retouch list bring up the Gradients window
// (the main window's ShowGradientWindow); the other rows leave it as it is.
TEST_F(MainWindowPaintTest, TheGradientRetouchRowsShowTheGradientsWindow) {
  TGradientsWindow& g = *form->gradientform;
  for (int item : {0, 1, 9, 10, 11, 12, 13, 18}) {
    g.hide();
    panel->ComboBox_Retouch->setCurrentIndex(item);
    panel->ComboBox_RetouchClick();
    EXPECT_EQ(g.isVisible(), item >= 10 && item <= 12) << panel->ComboBox_Retouch->itemText(item).toStdString();
  }
  form->ShowGradientWindow();
  const QPoint place = g.pos();
  form->ShowGradientWindow();
  EXPECT_TRUE(g.isVisible());
  EXPECT_EQ(g.pos(), place) << "a shown window stays where it is";
}

// --- The texture panel ------------------------------------------------------------------------

namespace {

// Answers the program's one-line name window with `answer` (closing it by
// "Ok" when `ok`); a general text question instead of it is a fault.
void AnswerCategoryName(std::string answer, bool ok = true, std::vector<std::string>* asked = nullptr) {
  SetTextDialogHook([](const std::string& title, const std::string&, std::string&) {
    ADD_FAILURE() << "a general text question was asked: " << title;
    return false;
  });
  SetLineInputRunner([answer, ok, asked](TLineInputForm& window) {
    if (asked) {
      asked->push_back(window.windowTitle().toStdString());
      asked->push_back(window.Label1->text().toStdString());
      asked->push_back(window.Edit2->text().toStdString());
      for (QPushButton* b : window.findChildren<QPushButton*>()) asked->push_back("button " + b->text().toStdString());
      EXPECT_TRUE(window.Edit2->isVisibleTo(&window));
      EXPECT_FALSE(window.UpDown1->isVisibleTo(&window));
    }
    window.Edit2->setText(QString::fromStdString(answer));
    return ok ? 1 : 2;
  });
}

}  // namespace

TEST_F(MainWindowPaintTest, TexturesAreSavedIntoACategoryUnderNumberedNames) {
  const fs::path textures = files / "textures";
  fs::create_directories(textures);
  const std::string saved = TexturesFolder;
  TexturesFolder = textures.string() + "/";
  form->form18->ListCategories();
  form->form18->UpdateMainTexturePanel();
  OpenPicture(20, 20, RGB(10, 20, 30), "stone.bmp");
  messages.boxes.clear();
  panel->button_PickTextureClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kNoTextureCategoryMessage);

  std::vector<std::string> asked;
  AnswerCategoryName("Rock/Granite", true, &asked);
  messages.boxes.clear();
  panel->button_AddTextureCategoryClick();
  // Caption, label and proposed name, and "Ok" as the window's only button.
  EXPECT_EQ(asked, (std::vector<std::string>{"New Texture Category", "Name", "NewCategory", "button Ok"}));
  EXPECT_TRUE(fs::is_directory(textures / "Rock" / "Granite")) << "the missing parent is made too";
  EXPECT_TRUE(messages.boxes.empty());
  fs::remove_all(textures / "Rock");
  // Closed otherwise than by "Ok", or left empty, the window makes no folder.
  for (const auto& [answer, ok] : {std::pair{"Closed", false}, std::pair{"", true}}) {
    AnswerCategoryName(answer, ok);
    panel->button_AddTextureCategoryClick();
    EXPECT_TRUE(fs::is_empty(textures)) << answer;
  }
  AnswerCategoryName("Stones");
  panel->button_AddTextureCategoryClick();
  ASSERT_TRUE(fs::is_directory(textures / "Stones"));
  ASSERT_EQ(panel->ComboBox_TextureFolders->count(), 1);
  panel->ComboBox_TextureFolders->setCurrentIndex(0);
  messages.boxes.clear();
  panel->button_PickTextureClick();
  panel->button_PickTextureClick();
  EXPECT_TRUE(fs::exists(textures / "Stones" / "stone.bmp"));
  EXPECT_TRUE(fs::exists(textures / "Stones" / "stone1.bmp"));
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(messages.boxes[1].text, kTextureSavedMessage);
  TexturesFolder = saved;
}

// The size's arrows copy the size into the Texture window's field and, when
// let go, make that window show its texture again: a texture loaded from a
// single file gives way to the category's current one. A size typed into the
// edit only goes into the field.
TEST_F(MainWindowPaintTest, LettingGoOfTheSizeArrowsShowsTheCategorysTextureAgain) {
  const TColor granite = RGB(200, 30, 40), single = RGB(10, 20, 230);
  UseStoneCategory({granite});
  ASSERT_EQ(TextureInUse(), granite);
  WritePlainPicture(files / "single.bmp", single);
  TTextureWindow& window = *form->form18;
  ASSERT_TRUE(window.LoadSingleTexture((files / "single.bmp").string()));
  ASSERT_EQ(TextureInUse(), single);
  OpenPicture(20, 20);
  panel->SetEditMode(psTexture);
  QApplication::processEvents();
  ASSERT_TRUE(panel->UpDown2->isVisible() && panel->UpDown2->isEnabled());

  panel->UpDown2->setValue(120);  // typed
  EXPECT_EQ(window.UpDown1->value(), 120);
  EXPECT_EQ(TextureInUse(), single) << "typing only sets the size";
  testsupport::ClickSpinArrow(panel->UpDown2, true);
  EXPECT_EQ(panel->UpDown2->value(), 121);
  EXPECT_EQ(window.UpDown1->value(), 121);
  EXPECT_EQ(panel->UpDown2->text().toStdString(), "121") << "the size text is the number alone";
  EXPECT_EQ(TextureInUse(), granite) << "the arrows' release shows the category's texture again";
}

// The texture number's arrows act when they are let go: the Texture window
// takes the number and shows that texture. The number cannot be typed.
TEST_F(MainWindowPaintTest, LettingGoOfTheTextureArrowsShowsTheTextureOfTheNumber) {
  const std::vector<TColor> colours = {RGB(200, 30, 40), RGB(20, 190, 40), RGB(10, 20, 230)};
  UseStoneCategory(colours);
  TTextureWindow& window = *form->form18;
  ASSERT_EQ(TextureInUse(), colours[0]);
  OpenPicture(20, 20);
  panel->SetEditMode(psTexture);
  QApplication::processEvents();
  ASSERT_TRUE(panel->UpDown_Texture->isVisible() && panel->UpDown_Texture->isEnabled());
  EXPECT_TRUE(panel->UpDown_Texture->Edit()->isReadOnly());

  panel->UpDown_Texture->setValue(1);  // a step while the arrow is held
  EXPECT_EQ(window.UpDown2->value(), 0);
  EXPECT_EQ(TextureInUse(), colours[0]) << "nothing before the arrow is let go";
  testsupport::ClickSpinArrow(panel->UpDown_Texture, true);
  EXPECT_EQ(window.UpDown2->value(), 2);
  EXPECT_EQ(TextureInUse(), colours[2]);
}

// Another category on the side panel starts both texture numbers over at
// its first texture, the panel's and the Texture window's, also when the
// category holds no texture at all.
TEST_F(MainWindowPaintTest, AnotherTextureCategoryStartsBothTextureNumbersAtItsFirst) {
  const fs::path textures = files / "textures";
  fs::create_directories(textures / "Tiles");
  fs::create_directories(textures / "Wood");  // empty
  WritePlainPicture(textures / "Tiles" / "a.bmp", RGB(90, 90, 20));
  WritePlainPicture(textures / "Tiles" / "b.bmp", RGB(20, 90, 90));
  UseStoneCategory({RGB(200, 30, 40), RGB(20, 190, 40), RGB(10, 20, 230)});
  TTextureWindow& window = *form->form18;
  OpenPicture(20, 20);
  panel->SetEditMode(psTexture);
  QApplication::processEvents();
  QComboBox& categories = *panel->ComboBox_TextureFolders;
  for (const char* category : {"Wood", "Tiles"}) {
    // The third texture of "Stone" first.
    categories.setCurrentIndex(categories.findText("Stone"));
    panel->ComboBox_TextureFoldersChange();
    testsupport::ClickSpinArrow(panel->UpDown_Texture, true, 2);
    ASSERT_EQ(panel->UpDown_Texture->value(), 2) << category;
    ASSERT_EQ(window.UpDown2->value(), 2) << category;

    const int index = categories.findText(category);
    ASSERT_GE(index, 0) << category;
    categories.setCurrentIndex(index);
    panel->ComboBox_TextureFoldersChange();
    EXPECT_EQ(window.ComboBox1->currentText().toStdString(), category);
    EXPECT_EQ(panel->UpDown_Texture->value(), 0) << category;
    EXPECT_EQ(window.UpDown2->value(), 0) << category;
  }
}

// A category folder that cannot be made is not listed, and nothing is said.
TEST_F(MainWindowPaintTest, ACategoryThatCannotBeMadeIsSimplyNotListed) {
  const fs::path blocker = files / "textures";
  std::ofstream(blocker) << "a file where the folder would go";
  const std::string saved = TexturesFolder;
  TexturesFolder = blocker.string() + "/";
  AnswerCategoryName("Stones");
  messages.boxes.clear();
  panel->button_AddTextureCategoryClick();
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  EXPECT_EQ(panel->ComboBox_TextureFolders->count(), 0);
  EXPECT_FALSE(fs::exists(blocker / "Stones"));
  TexturesFolder = saved;
}

// A texture file that cannot be written is an error for the program's error
// display: no box of the panel's own, nothing copied, no "Texture Saved".
TEST_F(MainWindowPaintTest, ATextureThatCannotBeWrittenRaisesAndSavesNothing) {
  const fs::path textures = files / "textures";
  fs::create_directories(textures / "Stones");
  const std::string savedFolder = TexturesFolder, savedTexture = ActualTextureFile;
  TexturesFolder = textures.string() + "/";
  // The run folder's texture file in a folder that is not there.
  ActualTextureFile = (files / "gone" / "actualtexture.bmp").string();
  form->form18->ListCategories();
  form->form18->UpdateMainTexturePanel();
  ASSERT_EQ(panel->ComboBox_TextureFolders->count(), 1);
  panel->ComboBox_TextureFolders->setCurrentIndex(0);
  OpenPicture(20, 20, RGB(10, 20, 30), "stone.bmp");
  messages.boxes.clear();
  bool raised = false;
  try {
    panel->button_PickTextureClick();
  } catch (const std::exception& e) {
    raised = true;
    EXPECT_NE(std::string(e.what()).find("actualtexture.bmp"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(raised) << "the failed write reaches the program's error display";
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  EXPECT_TRUE(fs::is_empty(textures / "Stones")) << "nothing was copied into the category";
  TexturesFolder = savedFolder;
  ActualTextureFile = savedTexture;
}

// At start the side panel lists the category folders the textures folder
// holds, with the first chosen, and "Save" writes into the category chosen.
TEST_F(MainWindowPaintTest, AFreshStartListsTheTextureCategoriesAndSaveWritesIntoTheChosenOne) {
  const fs::path textures = files / "textures";
  for (const char* category : {"Wood", "Paper", "Stone"}) fs::create_directories(textures / category);
  doctest::WritePatternBmp(textures / "Stone" / "granite.bmp", 8, 8, 1);
  const std::string saved = TexturesFolder;
  TexturesFolder = textures.string() + "/";
  // A fresh start with these folders: the window and its tool windows made anew.
  form.reset();
  form = std::make_unique<TFormMain_Vardo>();
  form->resize(900, 700);
  form->show();
  form->CreateToolWindows();
  form->CanvasCursorPosition = [this] { return cursor; };
  panel = form->PaintPanel;
  std::vector<std::string> listed;
  for (int i = 0; i < panel->ComboBox_TextureFolders->count(); ++i)
    listed.push_back(panel->ComboBox_TextureFolders->itemText(i).toStdString());
  EXPECT_EQ(listed, (std::vector<std::string>{"Paper", "Stone", "Wood"}));
  EXPECT_EQ(panel->ComboBox_TextureFolders->currentIndex(), 0);

  OpenPicture(20, 20, RGB(10, 20, 30), "bark.bmp");
  panel->ComboBox_TextureFolders->setCurrentIndex(2);
  messages.boxes.clear();
  panel->button_PickTextureClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kTextureSavedMessage);
  EXPECT_TRUE(fs::exists(textures / "Wood" / "bark.bmp"));
  EXPECT_FALSE(fs::exists(textures / "Paper" / "bark.bmp"));
  TexturesFolder = saved;
}

}  // namespace

namespace {

using painttest::PaintWindowTest;

class MainWindowStrokeViewTest : public PaintWindowTest {
 protected:
  // A cursor resting at `at` whose first read, before any dab, fills the
  // whole view with `marker`.
  std::function<TPoint()> MarkingCursor(bool& marked, TColor marker, TPoint at) {
    return [this, &marked, marker, at] {
      if (!marked) {
        TBitmap& view = *State().ViewBitmap;
        for (int y = 0; y < view.Height(); ++y)
          for (int x = 0; x < view.Width(); ++x) view.SetPixel(x, y, marker);
        marked = true;
      }
      return at;
    };
  }
};

TEST_F(MainWindowStrokeViewTest, TheViewShowsTheStrokeBeforeTheRelease) {
  OpenPicture(60, 40);
  TRollUp& tools = *form->RollUp;
  tools.TrackBar2->setValue(3);
  tools.TrackBar1->setValue(0);
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 255));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  const std::vector<TPoint> path = {{10, 20}, {30, 20}};
  size_t next = 0;
  form->StrokeCursor = [&] { return path[std::min(next++, path.size() - 1)]; };
  Press(path[0]);
  ASSERT_TRUE(apptest::PumpUntil([&] { return next > path.size() + 2; }));
  // The view's update reaches the main thread on its own hand-over, which a
  // loaded machine may serve after a few more cursor reads: wait for it, with
  // the button still down.
  const QPoint v = View({30, 20});
  EXPECT_TRUE(apptest::PumpUntil([&] { return State().ViewBitmap->GetPixel(v.x(), v.y()) == RGB(0, 0, 255); }, 10000))
      << "the segment is on the view";
  Release(path.back());
  form->StrokeCursor = nullptr;
}

// A segment brings its dirty rectangle to the view: the rectangle's corners
// in view pixels, no wider.
TEST_F(MainWindowStrokeViewTest, ASegmentRefreshesTheViewFromItsDirtyRectanglesCorners) {
  OpenPicture(60, 40);
  form->Zoom.ZoomAt(30, 20, 4, form->ViewSource());
  ASSERT_EQ(State().ZoomFactor, 4);
  TRollUp& tools = *form->RollUp;
  tools.TrackBar2->setValue(3);
  tools.TrackBar1->setValue(0);
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 255));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  const TColor marker = RGB(1, 2, 3);
  bool marked = false;
  // The first cursor read comes before any dab: the whole view is marked.
  form->StrokeCursor = MarkingCursor(marked, marker, {30, 20});
  Press({30, 20});
  const QPoint centre = View({30, 20});
  ASSERT_TRUE(apptest::PumpUntil(
      [&] { return marked && State().ViewBitmap->GetPixel(centre.x(), centre.y()) == RGB(0, 0, 255); }, 10000));
  // The dab of radius 3 at (30, 20): the dirty rectangle is (27, 17) - (33, 23).
  const TBitmap& view = *State().ViewBitmap;
  const int left = form->Zoom.PictureToViewX(27), right = form->Zoom.PictureToViewX(33);
  const int top = form->Zoom.PictureToViewY(17), bottom = form->Zoom.PictureToViewY(23);
  EXPECT_NE(view.GetPixel(left, centre.y()), marker) << "the left corner is refreshed";
  EXPECT_NE(view.GetPixel(right, centre.y()), marker);
  EXPECT_NE(view.GetPixel(centre.x(), top), marker);
  EXPECT_NE(view.GetPixel(centre.x(), bottom), marker);
  EXPECT_EQ(view.GetPixel(left - 1, centre.y()), marker) << "nothing left of it";
  EXPECT_EQ(view.GetPixel(right + 1, centre.y()), marker) << "nothing right of it";
  EXPECT_EQ(view.GetPixel(centre.x(), top - 1), marker);
  EXPECT_EQ(view.GetPixel(centre.x(), bottom + 1), marker);
  Release({30, 20});
  form->StrokeCursor = nullptr;
}

// A dab on the picture's first column and row: at zoom 4 the first picture
// pixel begins two view pixels before the view position of its centre, and
// those view pixels are refreshed with the rest of the segment.
TEST_F(MainWindowStrokeViewTest, ASegmentAtThePicturesTopLeftRefreshesTheViewFromItsEdge) {
  OpenPicture(20, 10);
  form->Zoom.ZoomAt(10, 5, 4, form->ViewSource());
  ASSERT_EQ(State().ZoomFactor, 4);
  const TRect& shownPart = form->Zoom.ViewRect;
  ASSERT_EQ(form->Zoom.PictureToViewX(0) - shownPart.Left, 2) << "the first column's centre";
  ASSERT_EQ(form->Zoom.PictureToViewY(0) - shownPart.Top, 2) << "the first row's centre";
  TRollUp& tools = *form->RollUp;
  tools.TrackBar2->setValue(3);
  tools.TrackBar1->setValue(0);
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 255));
  ASSERT_TRUE(Run("speedbutton_Paint"));
  const TColor marker = RGB(1, 2, 3);
  // Dabs on the first column and row, on the first column, on the first row.
  for (const TPoint at : {TPoint{1, 1}, TPoint{0, 5}, TPoint{8, 0}}) {
    bool marked = false;
    form->StrokeCursor = MarkingCursor(marked, marker, at);
    Press(at);
    const QPoint centre = View(at);
    ASSERT_TRUE(apptest::PumpUntil([&] { return marked && State().ViewBitmap->GetPixel(centre.x(), centre.y()) != marker; },
                                   10000));
    const TBitmap& view = *State().ViewBitmap;
    for (int v = 0; v < 2; ++v) {
      if (at.X <= 1) {
        EXPECT_NE(view.GetPixel(shownPart.Left + v, centre.y()), marker)
            << "dab at " << at.X << "," << at.Y << ": view column " << shownPart.Left + v;
      }
      if (at.Y <= 1) {
        EXPECT_NE(view.GetPixel(centre.x(), shownPart.Top + v), marker)
            << "dab at " << at.X << "," << at.Y << ": view row " << shownPart.Top + v;
      }
    }
    Release(at);
    form->StrokeCursor = nullptr;
  }
}

// Below zoom 1 the segment is scaled onto the view; where its rectangle runs
// past the view's edge, the part shown keeps the view's scale.
TEST_F(MainWindowStrokeViewTest, BelowZoomOneASegmentCutByTheViewsEdgeKeepsItsScale) {
  OpenPicture(3000, 200);
  // Vertical stripes 16 pixels wide, black and white.
  TBitmap& bg = *State().Background;
  for (int y = 0; y < bg.Height(); ++y)
    for (int x = 0; x < bg.Width(); ++x) bg.SetPixel(x, y, (x / 16) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
  form->Zoom.ZoomAt(100, 50, 0.5, form->ViewSource());
  ASSERT_EQ(State().ZoomFactor, 0.5);
  ASSERT_TRUE(form->Zoom.HorzScrolling) << "the picture is wider than the view";
  form->ScrollBarScroll(true, TScrollCode::Position, 1000);
  ASSERT_EQ(form->Zoom.ViewToPictureX(0), 1000);
  form->Zoom.SmoothZoom = false;
  TRollUp& tools = *form->RollUp;
  tools.TrackBar2->setValue(20);
  tools.TrackBar1->setValue(100);  // the dab changes nothing: the view shows the picture as it is
  ASSERT_TRUE(Run("speedbutton_Paint"));
  // A dab whose rectangle reaches 10 view pixels past the view's left edge.
  const TPoint at{form->Zoom.ViewToPictureX(5), 100};
  const TColor marker = RGB(1, 2, 3);
  bool marked = false;
  form->StrokeCursor = MarkingCursor(marked, marker, at);
  Press(at);
  const QPoint centre = View(at);
  ASSERT_TRUE(apptest::PumpUntil(
      [&] { return marked && State().ViewBitmap->GetPixel(centre.x(), centre.y()) != marker; }, 10000));
  const TBitmap& view = *State().ViewBitmap;
  int checked = 0;
  for (int vx = 0; vx <= form->Zoom.PictureToViewX(at.X + 20); ++vx) {
    const int px = form->Zoom.ViewToPictureX(vx);
    if (px % 16 < 3 || px % 16 > 12) continue;  // near a stripe's side
    ++checked;
    EXPECT_EQ(view.GetPixel(vx, centre.y()), bg.GetPixel(px, at.Y)) << "view column " << vx << ", picture column " << px;
  }
  EXPECT_GE(checked, 8);
  Release(at);
  form->StrokeCursor = nullptr;
}

TEST_F(MainWindowStrokeViewTest, AReleaseRightAfterThePressNeverDeadlocks) {
  OpenPicture(40, 30);
  form->RollUp->TrackBar2->setValue(5);
  ASSERT_TRUE(Run("speedbutton_Paint"));
  form->StrokeCursor = [] { return TPoint{20, 15}; };
  for (int i = 0; i < 10; ++i) {
    // The thread's first cursor read is still waiting for the main thread
    // when the release comes; the release's wait serves it.
    Press({20, 15});
    Release({20, 15});
    EXPECT_FALSE(form->RetouchThread);
  }
  form->StrokeCursor = nullptr;
}

}  // namespace
