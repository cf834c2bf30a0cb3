// The canvas tools in the main window (offscreen), driven by synthetic mouse
// events on the canvas and injected ticks of the paint-engine timer: the
// tool buttons, the Tools window's pages and remembered options, the cursors,
// the work-area tool with its rubber band, moving and resizing layers, the
// magic wand and selection by colour, the canvas menu, and the pointer's
// confinement.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/canvas_tools.h"
#include "app/dialog_support.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/retouch_operations.h"
#include "platform/settings.h"
#include "platform/ui/cursor_clip.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/up_down.h"
#include "document_fixture.h"
#include "paint_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

class MainWindowToolsTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    LoadCursors();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(640, 480);
    form->show();
    form->CreateToolWindows();
    form->CanvasCursorPosition = [this] { return cursor; };
  }
  void TearDown() override {
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  // Opens a w x h picture: left half grey (100, 100, 100), right half blue,
  // with a red square (4 x 4) at (2, 2).
  void OpenPicture(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, x < w / 2 ? RGB(100, 100, 100) : RGB(0, 0, 200));
    for (int y = 2; y < 6; ++y)
      for (int x = 2; x < 6; ++x) b.SetPixel(x, y, RGB(220, 0, 0));
    const fs::path file = files / "tools.bmp";
    b.SaveToFile(file);
    std::vector<std::string> list = {file.string()};
    form->OpenFileList(list);
    ASSERT_TRUE(State().ProjectLoaded);
  }
  TDocumentState& State() { return form->Document.State; }
  QPoint View(TPoint p) const { return painttest::ViewPoint(*form, p); }
  void Mouse(QEvent::Type type, TPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers keys = Qt::NoModifier) {
    painttest::SendCanvasMouse(*form, type, p, button, buttons, keys);
  }
  void Hover(TPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    cursor = View(p);
    Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, keys);
  }
  void Press(TPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    cursor = View(p);
    Mouse(QEvent::MouseButtonPress, p, button, button, keys);
  }
  // The pointer moves to p and the paint-engine timer ticks once.
  void Tick(TPoint p) {
    cursor = View(p);
    form->Timer1Timer();
  }
  void Release(TPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    cursor = View(p);
    Mouse(QEvent::MouseButtonRelease, p, button, Qt::NoButton, keys);
  }
  void Drag(TPoint from, TPoint to, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    Hover(from, keys);
    Press(from, keys);
    Tick(to);
    Release(to, keys);
  }
  bool Choose(const char* button) { return form->Commands->Run(button); }
  QImage CanvasCursor() const { return form->ViewCanvas->cursor().pixmap().toImage(); }
  int SelectedCells() {
    int n = 0;
    for (int x = 0; x < State().PictureWidth; ++x)
      for (int y = 0; y < State().PictureHeight; ++y) n += State().SelectionMask[x][y] ? 1 : 0;
    return n;
  }
  TRect WorkArea() { return State().WorkArea; }

  apptest::ScreenOverride screen{1024, 768};
  std::unique_ptr<TFormMain_Vardo> form;
  QPoint cursor;
};

void ExpectRect(const TRect& r, int l, int t, int rr, int b, const char* what) {
  EXPECT_EQ(r.Left, l) << what;
  EXPECT_EQ(r.Top, t) << what;
  EXPECT_EQ(r.Right, rr) << what;
  EXPECT_EQ(r.Bottom, b) << what;
}

TEST_F(MainWindowToolsTest, OnlyToolsWhoseWorkIsThereCanBeChosen) {
  OpenPicture(40, 30);
  const struct {
    const char* button;
    bool enabled;
  } buttons[] = {{"speedbutton_none", true},          {"speedbutton_CropMode", true},
                 {"speedbutton_movelayer", true},      {"speedbutton_SelectbyColor", true},
                 {"speedbutton_SelectbyMagicWand", true}, {"speedbutton_EraseLayer", false},
                 {"SpeedButton_GeomSelections", true}, {"speedbutton_Rect", true},
                 {"speedbutton_Paint", true},         {"speedbutton_Text", true}};
  for (const auto& b : buttons) EXPECT_EQ(form->Commands->Action(b.button)->isEnabled(), b.enabled) << b.button;
  EXPECT_TRUE(form->Commands->Action("speedbutton_CropMode")->isChecked()) << "a new project starts with the work area";

  ASSERT_TRUE(Choose("speedbutton_SelectbyMagicWand"));
  EXPECT_EQ(State().CurrentTool, tcMagicWand);
  EXPECT_TRUE(form->Commands->Action("speedbutton_SelectbyMagicWand")->isChecked());
  EXPECT_FALSE(form->Commands->Action("speedbutton_CropMode")->isChecked());
  EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 1) << "Magic wand/Color Selection";
  EXPECT_EQ(CanvasCursor(), ToolCursor(13).pixmap().toImage());
  ASSERT_TRUE(Choose("speedbutton_movelayer"));
  EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), kToolInfoPage);
  EXPECT_EQ(CanvasCursor(), ToolCursor(15).pixmap().toImage());
  ASSERT_TRUE(Choose("speedbutton_none"));
  EXPECT_EQ(form->ViewCanvas->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowToolsTest, EachShapeFamilyKeepsItsOwnOptions) {
  // Every start resets both sections to the defaults.
  WriteSettingInteger("Drawing_Tools_Options", "Pen_Size", 9);
  WriteSettingInteger("Drawing_Selections_Options", "Pen_Size", 9);
  form->InitializeEditor({});
  EXPECT_EQ(ReadSettingInteger("Drawing_Tools_Options", "Pen_Size", 0), 1);
  EXPECT_EQ(ReadSettingInteger("Drawing_Selections_Options", "Pen_Size", 0), 1);
  OpenPicture(20, 20);
  TRollUp& tools = *form->RollUp;

  form->SelectTool(tcRectangle);
  EXPECT_EQ(tools.TabbedNotebook1->tabText(2), "Geometric Drawing" + QString(26, ' '));
  tools.UpDown_pensize->setValue(7);
  tools.PopupMenu2->actions()[3]->setChecked(true);
  form->SelectTool(14);
  EXPECT_EQ(tools.TabbedNotebook1->tabText(2), "Geometric Selection" + QString(25, ' '));
  EXPECT_EQ(tools.UpDown_pensize->value(), 1) << "the selection family's own options";
  EXPECT_EQ(tools.FillMode(), 0);
  tools.UpDown_pensize->setValue(3);
  form->SelectTool(tcEllipse);
  EXPECT_EQ(tools.UpDown_pensize->value(), 7) << "back to the drawing family's options";
  EXPECT_EQ(tools.FillMode(), 3);
  form->SelectTool(tcLine);
  EXPECT_EQ(tools.UpDown_pensize->value(), 7) << "within one family nothing changes";
  EXPECT_FALSE(tools.sCheckBox2->isEnabled()) << "a line cannot be filled";
  EXPECT_FALSE(tools.UpDown_Sides->isEnabled());
  form->SelectTool(tcRegularPolygon);
  EXPECT_TRUE(tools.sCheckBox2->isEnabled());
  EXPECT_TRUE(tools.UpDown_Sides->isEnabled());
  form->SelectTool(14);
  EXPECT_EQ(tools.UpDown_pensize->value(), 3);
  EXPECT_EQ(ReadSettingInteger("Drawing_Tools_Options", "Pen_Size", 0), 7) << "written when the family was left";
  EXPECT_EQ(ReadSettingInteger("Drawing_Tools_Options", "Fill_Mode", 0), 3);
  // The "Fill" items are radio items: a click on the checked one keeps it.
  QAction* third = tools.PopupMenu2->actions()[2];
  third->trigger();
  EXPECT_EQ(tools.FillMode(), 2);
  third->trigger();
  EXPECT_TRUE(third->isChecked());
  EXPECT_EQ(tools.FillMode(), 2);
}

TEST_F(MainWindowToolsTest, PreciseCursorGivesTheCrossAtOnceAndTheToolsMenuFollows) {
  OpenPicture(20, 20);
  QAction* precise = form->Commands->Action("PreciseCursor1");
  form->SelectTool(tcCloneBrush);
  if (precise->isChecked()) precise->trigger();
  EXPECT_EQ(CanvasCursor(), ToolCursor(12).pixmap().toImage());
  precise->trigger();
  ASSERT_TRUE(precise->isChecked());
  EXPECT_EQ(form->ViewCanvas->cursor().shape(), Qt::CrossCursor);
  EXPECT_TRUE(form->RollUp->PreciseCursor1->isChecked());
  form->RollUp->PreciseCursor1->trigger();  // from the Tools window's menu
  EXPECT_FALSE(precise->isChecked());
  EXPECT_EQ(CanvasCursor(), ToolCursor(12).pixmap().toImage());
  EXPECT_EQ(form->Settings.PreciseCursors, 0);
}

// Applying a tool ends with the Tools window fitting its panels to the page,
// after the canvas has taken the tool's cursor.
TEST_F(MainWindowToolsTest, TheToolsWindowFitsItsPageAfterTheCursorIsSet) {
  OpenPicture(20, 20);
  ASSERT_EQ(State().CurrentTool, tcWorkArea);
  ASSERT_NE(CanvasCursor(), ToolCursor(8).pixmap().toImage());
  QImage cursorWhenFitted;
  form->RollUp->CloseCloneSource = [&] { cursorWhenFitted = CanvasCursor(); };
  form->SelectTool(tcFill);
  EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), 6);
  EXPECT_EQ(cursorWhenFitted, ToolCursor(8).pixmap().toImage()) << "the paint bucket's cursor was already set";
}

// Choosing a tool, also again through "Precise Cursor", brings a hidden
// Tools window back at its place, with or without a picture open.
TEST_F(MainWindowToolsTest, PreciseCursorShowsAHiddenToolsWindow) {
  for (const bool picture : {false, true}) {
    if (picture) OpenPicture(20, 20);
    ASSERT_EQ(State().ProjectLoaded, picture);
    form->RollUp->hide();
    form->Commands->Action("PreciseCursor1")->trigger();
    EXPECT_TRUE(form->RollUp->isVisible()) << (picture ? "with a picture" : "without a picture");
  }
}

// "History Undo:" and its slot come with the history brush and stay: its
// page chosen by hand later still shows them.
TEST_F(MainWindowToolsTest, TheHistorySlotControlsStayOnceTheHistoryBrushShowedThem) {
  OpenPicture(20, 20);
  TRollUp& tools = *form->RollUp;
  tools.TabbedNotebook1->setCurrentIndex(7);
  EXPECT_FALSE(tools.Label22->isVisibleTo(&tools)) << "hidden until the history brush is chosen";
  form->SelectTool(tcHistoryBrush);
  EXPECT_TRUE(tools.Label22->isVisibleTo(&tools));
  EXPECT_TRUE(tools.UpDown2->isVisibleTo(&tools));
  form->SelectTool(tcPaintBrush);
  tools.TabbedNotebook1->setCurrentIndex(7);
  EXPECT_TRUE(tools.Label22->isVisibleTo(&tools));
  EXPECT_TRUE(tools.UpDown2->isVisibleTo(&tools));
}

// The paint-source pages change the paint source only; the paint brush's
// cursor follows at the next tool change or release.
TEST_F(MainWindowToolsTest, APaintSourcePageLeavesTheCursorToTheNextRelease) {
  OpenPicture(20, 20);
  QAction* precise = form->Commands->Action("PreciseCursor1");
  if (precise->isChecked()) precise->trigger();
  form->PaintPanel->SetEditMode(psColor);
  form->SelectTool(tcPaintBrush);
  ASSERT_EQ(form->ViewCanvas->cursor().shape(), Qt::CrossCursor);
  form->PaintPanel->PageControl_EditMode->setCurrentIndex(kPageTexture);
  EXPECT_EQ(State().EditMode, psTexture);
  EXPECT_EQ(form->ViewCanvas->cursor().shape(), Qt::CrossCursor);
  form->SetToolCursor();
  EXPECT_EQ(CanvasCursor(), ToolCursor(31).pixmap().toImage());
}

TEST_F(MainWindowToolsTest, TheWorkAreaToolDrawsAndSetsTheFrame) {
  OpenPicture(100, 80);
  ASSERT_EQ(State().CurrentTool, tcWorkArea);
  Drag({10, 10}, {50, 40});
  ExpectRect(WorkArea(), 10, 10, 51, 41, "a new frame");
  EXPECT_FALSE(State().MouseIsDown);
  EXPECT_FALSE(form->Timer1->isActive());

  // The top edge, grabbed at its middle, dragged down by 10.
  Hover({30, 10});
  EXPECT_EQ(form->Press.WorkArea.Code, 1);
  EXPECT_EQ(CanvasCursor(), ToolCursor(51).pixmap().toImage());
  Drag({30, 10}, {30, 20});
  ExpectRect(WorkArea(), 10, 20, 51, 41, "the top edge moved");

  // Shift inside moves the frame and stops at the picture's edge.
  Hover({30, 30}, Qt::ShiftModifier);
  EXPECT_EQ(form->Press.WorkArea.Code, 13);
  Drag({30, 30}, {-100, 35}, Qt::ShiftModifier);
  ExpectRect(WorkArea(), 0, 25, 41, 46, "moved without changing size");

  // A click without a drag takes the whole picture.
  Drag({60, 60}, {60, 60});
  ExpectRect(WorkArea(), 0, 0, 100, 80, "a click");
}

TEST_F(MainWindowToolsTest, TheRubberBandInvertsTheViewAndTheNextTickPutsItBack) {
  OpenPicture(100, 80);
  Hover({10, 10});
  Press({10, 10});
  Tick({50, 40});
  const TBitmap& shown = form->Zoom.ShownBitmap;
  const TBitmap& view = *State().ViewBitmap;
  const QPoint corner = View({50, 40});
  const TColor under = view.GetPixel(corner.x(), corner.y());
  EXPECT_EQ(shown.GetPixel(corner.x(), corner.y()),
            RGB(255 - GetRValue(under), 255 - GetGValue(under), 255 - GetBValue(under)))
      << "the band's corner is the inverse of the picture";
  const QPoint inside = View({30, 25});
  EXPECT_EQ(shown.GetPixel(inside.x(), inside.y()), view.GetPixel(inside.x(), inside.y()));
  EXPECT_EQ(form->RollUp->Label2->text(), "Work Area = 41 x 31");
  EXPECT_EQ(form->RollUp->Label_Right->text(), "Right: 50");
  // The next sample elsewhere: the old band is gone.
  Tick({20, 60});
  EXPECT_EQ(shown.GetPixel(corner.x(), corner.y()), under);
  Release({20, 60});
  ExpectRect(WorkArea(), 10, 10, 21, 61, "released at the last sample");
}

TEST_F(MainWindowToolsTest, TheTimerScrollsTheViewNearItsEdge) {
  OpenPicture(2000, 1500);
  form->Zoom.ZoomAt(1000, 750, 1, form->ViewSource());
  ASSERT_TRUE(form->Zoom.HorzBar.Visible);
  const int before = State().ScrollX;
  Hover({1000, 750});
  Press({1000, 750});
  cursor = QPoint(form->Zoom.Wv() - 3, 100);
  form->Timer1Timer();
  EXPECT_EQ(State().ScrollX, before + 12) << "zoom 1: a zone of 12 view pixels, one zone per tick";
  cursor = QPoint(200, 100);
  form->Timer1Timer();
  EXPECT_EQ(State().ScrollX, before + 12) << "away from the edge nothing scrolls";
  Release({1000, 750});
}

// The left and top zones scroll back whether or not the bar shows: on a
// picture that fits, the scroll handler still redraws the view (and the
// position stays 0).
TEST_F(MainWindowToolsTest, TheLeftAndTopEdgeZonesRedrawTheViewAlsoWithoutBars) {
  OpenPicture(100, 80);
  ASSERT_FALSE(form->Zoom.HorzBar.Visible);
  ASSERT_FALSE(form->Zoom.VertBar.Visible);
  const QPoint mark = View({50, 40});
  for (const QPoint edge : {QPoint(3, 150), QPoint(150, 3)}) {
    SCOPED_TRACE(edge.x());
    Hover({30, 30});
    Press({30, 30});
    TBitmap& view = *State().ViewBitmap;
    const TColor picture = view.GetPixel(mark.x(), mark.y());
    view.SetPixel(mark.x(), mark.y(), RGB(1, 2, 3));
    cursor = edge;
    form->Timer1Timer();
    EXPECT_EQ(State().ViewBitmap->GetPixel(mark.x(), mark.y()), picture) << "the whole view was drawn again";
    EXPECT_EQ(State().ScrollX, 0);
    EXPECT_EQ(State().ScrollY, 0);
    Release({30, 30});
  }
}

TEST_F(MainWindowToolsTest, DraggingALayerMovesItAndAHandleResizesThroughTheLayersWindow) {
  OpenPicture(100, 60);
  TBitmap picture(30, 20, pf32bit);
  ASSERT_EQ(CreateImageLayer(form->Document, picture, -1, "box"), 1);
  TImageLayerInfo& layer = State().ImageLayers[1];
  ASSERT_TRUE(Choose("speedbutton_movelayer"));
  const int steps = form->Document.State.UndoPosition;
  Drag({12, 9}, {32, 19});
  EXPECT_EQ(layer.X, 20);
  EXPECT_EQ(layer.Y, 10);
  EXPECT_EQ(form->Document.State.UndoPosition, steps + 1);
  EXPECT_FALSE(State().PictureSaved);
  form->Undo2->trigger();
  EXPECT_EQ(layer.X, 0);
  EXPECT_EQ(layer.Y, 0);
  form->Redo2->trigger();
  EXPECT_EQ(layer.X, 20);

  // The left side's handle, grabbed at its middle, dragged 10 pixels left:
  // the size goes to the Layers window's resize, which stays pending there
  // and records its own step (the unresized picture at the new place) when
  // it is applied; the press recorded the layer as it was.
  Hover({20, 20});
  ASSERT_EQ(form->Press.LayerResizeHandle, 1);
  EXPECT_EQ(CanvasCursor(), ToolCursor(57).pixmap().toImage());
  const int before = form->Document.State.UndoPosition;
  Drag({20, 20}, {10, 20});
  EXPECT_EQ(layer.X, 10);
  EXPECT_EQ(layer.Y, 10);
  EXPECT_TRUE(form->Form22->isVisible());
  EXPECT_TRUE(form->Document.Layers.LayerResizePending);
  EXPECT_EQ(form->Form22->UpDown1->value(), 10);
  EXPECT_EQ(form->Form22->UpDown_Layerwidth->value(), 40);
  EXPECT_TRUE(form->Form22->CheckBox_PreserveLayerRatio->isChecked()) << "the box gets its state back";
  EXPECT_EQ(form->Document.State.UndoPosition, before + 1) << "the press's step";
  form->Document.Layers.CommitLayerResize();
  int w = 0, h = 0;
  ASSERT_TRUE(form->Document.Layers.ReadLayerFileSize(1, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20) << "the dragged size, without the aspect ratio";
  EXPECT_EQ(form->Document.State.UndoPosition, before + 2) << "the applied resize records its own step";
  form->Undo2->trigger();
  ASSERT_TRUE(form->Document.Layers.ReadLayerFileSize(1, w, h));
  EXPECT_EQ(w, 30);
  EXPECT_EQ(layer.X, 10) << "first back: the unresized picture at the new place";
  form->Undo2->trigger();
  EXPECT_EQ(layer.X, 20) << "then the place before the drag";
}

// The handles belong to the current image layer whatever page the Layers
// window shows: on the text page a press on one resizes the image layer and
// leaves the text layer where it is.
TEST_F(MainWindowToolsTest, AHandleResizesTheImageLayerAlsoOnTheTextPage) {
  OpenPicture(100, 60);
  TBitmap picture(30, 20, pf32bit);
  ASSERT_EQ(CreateImageLayer(form->Document, picture, -1, "box"), 1);
  State().TextLayerCount = 1;
  State().CurrentTextLayer = 1;
  State().TextLayers[1].Text = "t";
  State().TextLayers[1].X = 40;
  State().TextLayers[1].Y = 30;
  ASSERT_TRUE(Choose("speedbutton_movelayer"));
  ASSERT_TRUE(Choose("SpeedButton33"));  // "Show Text Layers"
  ASSERT_TRUE(form->Form22->TextPageShown());
  Hover({29, 10});
  ASSERT_EQ(form->Press.LayerResizeHandle, 2);
  Drag({29, 10}, {39, 10});
  EXPECT_TRUE(form->Form22->TextPageShown()) << "the page stays";
  form->Document.Layers.CommitLayerResize();
  int w = 0, h = 0;
  ASSERT_TRUE(form->Document.Layers.ReadLayerFileSize(1, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(State().TextLayers[1].X, 40) << "the text layer stays";
  EXPECT_EQ(State().TextLayers[1].Y, 30);
}

TEST_F(MainWindowToolsTest, ShiftClickOnEmptyCanvasMakesTheBackgroundCurrent) {
  OpenPicture(60, 40);
  TBitmap picture(10, 8, pf32bit);
  ASSERT_EQ(CreateImageLayer(form->Document, picture, -1, "box"), 1);
  ASSERT_TRUE(Choose("speedbutton_movelayer"));
  ASSERT_EQ(State().CurrentImageLayer, 1);
  Drag({40, 30}, {45, 35}, Qt::ShiftModifier);
  EXPECT_EQ(State().CurrentImageLayer, 0);
  EXPECT_EQ(State().ImageLayers[1].X, 0) << "nothing moves";
  Drag({5, 5}, {6, 6}, Qt::ShiftModifier);
  EXPECT_EQ(State().CurrentImageLayer, 1) << "a Shift+click on the layer picks it";
  EXPECT_EQ(State().ImageLayers[1].X, 1);
}

TEST_F(MainWindowToolsTest, TheMagicWandSelectsAndCtrlAddsForOnePress) {
  OpenPicture(40, 30);
  ASSERT_TRUE(Choose("speedbutton_SelectbyMagicWand"));
  SetSliderPos(form->RollUp->rxSlider3, 0);
  Drag({10, 10}, {10, 10});
  EXPECT_TRUE(State().SelectionActive);
  EXPECT_EQ(SelectedCells(), 20 * 30 - 16) << "the grey half without the red square";
  EXPECT_TRUE(fs::exists(form->Selection.MaskFileName()));
  EXPECT_TRUE(form->Timer_Selections->isActive()) << "the outline marches";

  // Ctrl: the mode list shows "+" during the press and "=" again after it.
  Press({30, 10}, Qt::ControlModifier);
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 1);
  Release({30, 10}, Qt::ControlModifier);
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 0);
  EXPECT_EQ(SelectedCells(), 40 * 30 - 16);
  EXPECT_EQ(State().SelectionUndoPosition, 1) << "the first mask went into an undo file";

  // A curve's point with Ctrl: "+" for that press only, the curve goes on.
  form->SelectTool(tcBezierSelection);
  Press({5, 5}, Qt::ControlModifier);
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 1);
  Release({5, 5}, Qt::ControlModifier);
  EXPECT_EQ(form->ComboBox_SelMode->currentIndex(), 0) << "the first point's release";
  EXPECT_EQ(form->Press.PolygonPointCount, 1);
  form->Press.PolygonPointCount = 0;  // the curve given up
  ASSERT_TRUE(Choose("speedbutton_SelectbyMagicWand"));

  // A plain click replaces.
  Drag({3, 3}, {3, 3});
  EXPECT_EQ(SelectedCells(), 16);
  EXPECT_EQ(State().SelectionUndoPosition, 2);

  // A click the wand ignores (right of the work area, below the picture)
  // keeps the selection.
  State().WorkArea = TRect{0, 0, 20, 30};
  for (const TPoint p : {TPoint{25, 10}, TPoint{10, 35}}) {
    Drag(p, p);
    EXPECT_EQ(SelectedCells(), 16) << p.X << ", " << p.Y;
    EXPECT_TRUE(State().SelectionActive);
  }
}

TEST_F(MainWindowToolsTest, SelectionByColourTakesTheWholeWorkArea) {
  OpenPicture(40, 30);
  ASSERT_TRUE(Choose("speedbutton_SelectbyColor"));
  State().WorkArea = TRect{0, 0, 30, 30};
  SetSliderPos(form->RollUp->rxSlider3, 5);
  Drag({30, 20}, {30, 20});  // blue, outside the work area: nothing matches inside
  EXPECT_EQ(SelectedCells(), 10 * 30) << "the blue columns 20 .. 29";
  form->ComboBox_SelMode->setCurrentIndex(1);
  Drag({3, 3}, {3, 3});
  EXPECT_EQ(SelectedCells(), 10 * 30 + 16) << "added the red square";
}

TEST_F(MainWindowToolsTest, TheMagicWandOnALayerSeesTheLayerAndLeavesTheBackground) {
  OpenPicture(40, 30);
  // A green opaque layer of 10 x 10 at (0, 0) over the grey.
  TBitmap picture(10, 10, pf32bit);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.ScanLine(y)[4 * x + 1] = 255;
  ASSERT_EQ(CreateImageLayer(form->Document, picture, -1, "green"), 1);
  TBitmap background;
  background.Assign(*State().Background);
  ASSERT_TRUE(Choose("speedbutton_SelectbyMagicWand"));
  SetSliderPos(form->RollUp->rxSlider3, 0);
  Drag({1, 1}, {1, 1});
  EXPECT_EQ(SelectedCells(), 100) << "the layer's square";
  EXPECT_TRUE(doctest::SamePixels(*State().Background, background));
}

TEST_F(MainWindowToolsTest, TheRightButtonOpensTheCanvasMenuWithoutAPress) {
  OpenPicture(40, 30);
  Press({12, 7}, Qt::NoModifier, Qt::RightButton);
  EXPECT_FALSE(State().MouseIsDown);
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(form->PopupPoint, (TPoint{12, 7}));
  EXPECT_TRUE(form->PopupMenu6->isVisible());
  form->PopupMenu6->hide();
  Release({12, 7}, Qt::NoModifier, Qt::RightButton);
  ExpectRect(WorkArea(), 0, 0, 40, 30, "the release does nothing");
}

// Between the clicks of a shape the pointer cannot leave the view panel
// `Panel_Window`: moved past its edge (over another window or none) it comes
// back to the edge; let go, it moves freely again.
TEST_F(MainWindowToolsTest, AConfinedPointerIsHeldInsideTheViewPanel) {
  OpenPicture(40, 30);
  // The main window has the keyboard (losing it lets the pointer go).
  form->activateWindow();
  ASSERT_TRUE(apptest::PumpUntil([&] { return QApplication::activeWindow() == form.get(); }, 2000));
  form->ConfineCursorToView();
  QWidget* panel = form->findChild<QWidget*>("Panel_Window");
  ASSERT_NE(panel, nullptr);
  const QRect view(panel->mapToGlobal(QPoint(0, 0)), panel->size());
  ASSERT_EQ(CursorClipRect(), view);
  const QPoint outside = view.bottomRight() + QPoint(150, 120);
  QCursor::setPos(outside);
  EXPECT_TRUE(apptest::PumpUntil([&] { return view.contains(QCursor::pos()); }, 2000))
      << "the pointer stayed at " << QCursor::pos().x() << "," << QCursor::pos().y();
  EXPECT_EQ(QCursor::pos(), view.bottomRight());
  EXPECT_TRUE(form->CursorConfined);
  form->ReleaseCursorConfinement();
  QCursor::setPos(outside);
  apptest::PumpUntil([] { return false; }, 60);
  EXPECT_EQ(QCursor::pos(), outside) << "let go";
}

TEST_F(MainWindowToolsTest, ThePointerIsLetGoOnToolChangeEscapeFocusLossAndProjectChange) {
  OpenPicture(40, 30);
  form->ConfineCursorToView();
  form->SelectTool(tcMagicWand);
  EXPECT_FALSE(form->CursorConfined) << "tool change";

  form->ConfineCursorToView();
  form->Press.PolygonPointCount = 2;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &escape);
  EXPECT_FALSE(form->CursorConfined) << "Escape";
  EXPECT_EQ(form->Press.PolygonPointCount, 2) << "the open shape stays open";
  form->Press.PolygonPointCount = 0;

  form->ConfineCursorToView();
  QWidget other;
  other.show();
  other.activateWindow();
  QEvent activation(QEvent::ActivationChange);
  QCoreApplication::sendEvent(form.get(), &activation);
  ASSERT_FALSE(form->isActiveWindow());
  EXPECT_FALSE(form->CursorConfined) << "focus loss";

  form->ConfineCursorToView();
  OpenPicture(20, 20);
  EXPECT_FALSE(form->CursorConfined) << "another project";
}

TEST_F(MainWindowToolsTest, TheGeometricSelectionButtonSelectsTheShapeOfItsCheckedItem) {
  OpenPicture(40, 30);
  const char* items[] = {"PencilFreeHand1", "Linear1",           "Arrow1",      "Elliptical1",
                         "Rectangular1",    "RoundRectangular1", "RegPolygon1", "Bezier1"};
  QToolButton* button = form->CommandButton("SpeedButton_GeomSelections");
  ASSERT_NE(button, nullptr);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Choose("speedbutton_CropMode"));
    form->Commands->Action(items[i])->setChecked(true);
    button->click();
    EXPECT_EQ(State().CurrentTool, 10 + i) << items[i];
    EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), kToolGeometricPage) << items[i];
  }
  // Choosing an item checks it and clicks the button.
  ASSERT_TRUE(Choose("speedbutton_CropMode"));
  ASSERT_TRUE(Choose("Elliptical1"));
  EXPECT_TRUE(form->Commands->Action("Elliptical1")->isChecked());
  EXPECT_EQ(State().CurrentTool, 13);

  // Pressed for a stored code (a parked project's), the checked item decides as well.
  form->Commands->Action("Rectangular1")->setChecked(true);
  form->PressToolButton(13);
  EXPECT_EQ(State().CurrentTool, 14);

  // With no item checked the button changes nothing, its own check mark included.
  ASSERT_TRUE(Choose("speedbutton_SelectbyMagicWand"));
  for (const char* item : items) form->Commands->Action(item)->setChecked(false);
  button->click();
  EXPECT_EQ(State().CurrentTool, tcMagicWand);
  EXPECT_TRUE(form->Commands->Action("speedbutton_SelectbyMagicWand")->isChecked());
  EXPECT_FALSE(form->Commands->Action("SpeedButton_GeomSelections")->isChecked());
}

// Every project starts with the work-area tool applied, a parked one coming
// back too before its own tool is pressed: the Tools window turns to its
// Info page also when the work-area button is down already.
TEST_F(MainWindowToolsTest, ANewOrRestoredProjectAppliesTheWorkAreaTool) {
  OpenPicture(40, 30);
  const struct {
    const char* road;
    std::function<void()> start;
  } roads[] = {
      {"a new picture", [this] { OpenPicture(20, 20); }},
      {"a parked project coming back", [this] { form->TabPageControlChange(0); }},
  };
  for (const auto& r : roads) {
    ASSERT_EQ(State().CurrentTool, tcWorkArea) << r.road;
    ASSERT_TRUE(form->Commands->Action("speedbutton_CropMode")->isChecked()) << r.road;
    // The user looks at another page of the Tools window.
    form->RollUp->TabbedNotebook1->setCurrentIndex(0);
    r.start();
    EXPECT_EQ(State().CurrentTool, tcWorkArea) << r.road;
    EXPECT_TRUE(form->Commands->Action("speedbutton_CropMode")->isChecked()) << r.road;
    EXPECT_EQ(form->RollUp->TabbedNotebook1->currentIndex(), kToolInfoPage) << r.road;
  }
  EXPECT_EQ(State().CurrentProject, 1) << "the first project came back";
}

TEST_F(MainWindowToolsTest, PaintingToolsBringThePaintSourcePageBack) {
  OpenPicture(40, 30);
  QTabWidget* pages = form->PaintPanel->PageControl_EditMode;
  const struct {
    int tool;
    int page;  // the page shown after the stamp showed " Object"
  } cases[] = {{tcPencil, kPageColor}, {tcBezier, kPageColor}, {tcFill, kPageColor}, {tcPaintBrush, kPageColor},
               {tcMagicWand, kPageObject}, {tcDeformer, kPageObject}};
  for (const auto& c : cases) {
    form->SelectTool(tcObjectStamp);
    ASSERT_EQ(pages->currentIndex(), kPageObject);
    form->SelectTool(c.tool);
    EXPECT_EQ(pages->currentIndex(), c.page) << "tool " << c.tool;
  }
  EXPECT_EQ(State().EditMode, psColor);
}

TEST_F(MainWindowToolsTest, SetExactSizeKeepsTheWorkAreasCentre) {
  OpenPicture(100, 80);
  State().WorkArea = TRect{10, 10, 61, 41};  // 51 x 31
  double maxWidth = 0, maxHeight = 0;
  apptest::QueryAnswer answer(
      [&](QDialog& w) {
        auto& f = static_cast<TModalform2&>(w);
        EXPECT_EQ(f.SpinEdit1->value(), 51);
        EXPECT_EQ(f.SpinEdit2->value(), 31);
        maxWidth = f.SpinEdit1->maximum();
        maxHeight = f.SpinEdit2->maximum();
        f.SpinEdit1->setValue(20);
        f.SpinEdit2->setValue(30);
      },
      1);
  ASSERT_TRUE(form->Commands->Run("SetSize1"));
  EXPECT_EQ(answer.title, "Set Work Area Size ");
  EXPECT_EQ(maxWidth, 100);
  EXPECT_EQ(maxHeight, 80);
  ExpectRect(WorkArea(), 25, 10, 45, 40, "(51 - 20) div 2 = 15 to the right, (31 - 30) div 2 = 0 down");
}

// While an image dialog holds the main windows the view takes no mouse:
// a drag with the work-area tool sets nothing until the dialog has gone.
TEST_F(MainWindowToolsTest, TheViewTakesNoMouseWhileADialogHoldsTheMainWindows) {
  OpenPicture(100, 80);
  ASSERT_EQ(State().CurrentTool, tcWorkArea);
  const TRect before = WorkArea();
  if (!form->DialogHost) form->DialogHost = new TMainDialogHost(*form);
  form->DialogHost->DisableMainWindows();
  Drag({10, 10}, {50, 40});
  EXPECT_EQ(WorkArea(), before) << "the tool acted behind the dialog";
  EXPECT_FALSE(State().MouseIsDown);
  form->DialogHost->EnableMainWindows();
  Drag({10, 10}, {50, 40});
  ExpectRect(WorkArea(), 10, 10, 51, 41, "the frame once the dialog has gone");
}

}  // namespace
