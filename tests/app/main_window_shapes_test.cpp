// Shapes, the paint bucket, the deformer and text layers in the main window
// (offscreen) with scripted presses, ticks and releases: what lands in the
// background, a layer or its transparency, which presses make selections,
// one undo step each; and the "Text Layer" commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form_shapes.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "app/tool_windows.h"
#include "common/screen_area.h"
#include "dialogs/lslider.h"
#include "dialogs/up_down.h"
#include "dialogs/objects_repository_window.h"
#include "dialogs/palette_grid.h"
#include "layers_fixture.h"
#include "paint_window_fixture.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

using layertest::Fill32;
using layertest::PixelAt;
using layertest::Rgb;
using painttest::PaintWindowTest;

class MainWindowShapesTest : public PaintWindowTest {
 protected:
  void SetUp() override {
    PaintWindowTest::SetUp();
    SetMessageHook([this](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(m);
      return answer;
    });
  }
  void TearDown() override {
    SetMessageHook(nullptr);
    PaintWindowTest::TearDown();
  }
  void Tool(int code) { ASSERT_TRUE(Run(ToolInfo(code).Button)) << code; }
  void Options(bool filled, bool antialias, int pen = 1) {
    TGeometricOptions o = form->RollUp->GeometricOptions();
    o.Filled = filled;
    o.Antialias = antialias;
    o.UseBrush = false;
    o.PenSize = pen;
    o.FillMode = 0;
    form->RollUp->SetGeometricOptions(o);
  }
  void Drag(TPoint a, TPoint b) {
    Press(a);
    Tick(b);
    Release(b);
  }
  void Click(TPoint p) {
    Press(p);
    Release(p);
  }
  Rgb Pixel(int x, int y) { return PixelAt(*State().Background, x, y); }
  Rgb Shown(int x, int y) { return PixelAt(*State().Composite, x, y); }
  // What the view shows of the picture's top-left w x h pixels, row by row.
  std::vector<Rgb> ShownArea(int w, int h) {
    std::vector<Rgb> shown;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) shown.push_back(Shown(x, y));
    return shown;
  }
  // A text layer through the text tool's "Insert text" window.
  void InsertText(TPoint at, const std::string& text, int height = 20) {
    Tool(tcText);
    Click(at);
    TInsertTextForm* w = form->ShapeTools->Form17;
    ASSERT_NE(w, nullptr) << "the release opened \"Insert text\"";
    w->Edit_Text->setText(QString::fromStdString(text));
    w->SpinEdit_height->setValue(height);
    w->SpinEdit_angle->setValue(0);
    w->SpinEdit_amount->setValue(100);
    w->BitBtn4Click();
  }
  void ClearUndo() {
    while (form->Document.Ring.CanUndo()) Run("Undo2");
  }
  std::vector<std::string> messages;
  int answer = mrYes;
};

TEST_F(MainWindowShapesTest, EveryShapeAndFillToolCanBeChosen) {
  OpenPicture(20, 20);
  // (The geometric selections 10 .. 17 share one drop-down button, which
  // selects the shape of its checked item.)
  form->Commands->Action("Bezier1")->setChecked(true);
  for (int code : {7, 8, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 34}) {
    QAction* button = form->Commands->Action(ToolInfo(code).Button);
    ASSERT_NE(button, nullptr) << code;
    EXPECT_TRUE(button->isEnabled()) << code;
    Tool(code);
    EXPECT_EQ(State().CurrentTool, code);
  }
}

// The drag's figure is drawn with the tool's own pen and brush in an
// inverting mode: where it passes, the grey picture shows (155, 155, 155).
// Each tick draws the previous figure again (which erases it) and then the
// new one, and the view is refreshed over the previous figure's box, so a
// figure shows one tick after it was drawn. The picture is not touched.
TEST_F(MainWindowShapesTest, TheDragFeedbackIsTheInvertedFigureOfThePenAndBrush) {
  OpenPicture(60, 40);
  const auto inverted = [&](int x, int y) {
    const QPoint v = View({x, y});
    return PixelAt(form->Zoom.ShownBitmap, v.x(), v.y()) == (Rgb{155, 155, 155});
  };
  // A rounded rectangle without fill: its edges, not its box corners.
  Options(false, false);
  Tool(tcRoundRect);
  Press({6, 4});
  Tick({54, 34});
  EXPECT_FALSE(inverted(30, 4)) << "shown one tick later";
  Tick({54, 34});
  EXPECT_TRUE(inverted(30, 4)) << "the middle of the top edge";
  EXPECT_TRUE(inverted(6, 19)) << "the middle of the left edge";
  EXPECT_FALSE(inverted(6, 4)) << "the rounded corner cuts the box's corner";
  EXPECT_FALSE(inverted(30, 19)) << "no fill";
  EXPECT_EQ(Pixel(30, 4), (Rgb{100, 100, 100}));
  Release({54, 34});

  // Filled: the brush inverts the inside too.
  Options(true, false);
  Tool(tcRectangle);
  Press({6, 4});
  Tick({30, 20});
  Tick({30, 20});
  EXPECT_TRUE(inverted(15, 10)) << "the inside";
  EXPECT_FALSE(inverted(40, 10));
  EXPECT_EQ(Pixel(15, 10), (Rgb{100, 100, 100}));
  Release({30, 20});

  // A line of pen size 3 is drawn with that pen.
  Options(false, false, 3);
  Tool(tcLine);
  Press({5, 20});
  Tick({25, 20});
  Tick({25, 20});
  const auto across = [&] {
    int n = 0;
    for (int y = 14; y <= 26; ++y) n += inverted(15, y);
    return n;
  };
  EXPECT_GT(across(), 1) << "the pen size, not a hairline";
  EXPECT_TRUE(inverted(15, 20));
  // The next sample elsewhere: the previous figure goes.
  Tick({25, 38});
  EXPECT_EQ(across(), 0);
  Release({25, 38});

  // An arrow: besides its line, the head at the end.
  Options(false, false);
  Tool(tcArrow);
  Press({5, 20});
  Tick({50, 20});
  Tick({50, 20});
  EXPECT_TRUE(inverted(25, 20)) << "the line";
  int head = 0;
  for (int y = 10; y <= 30; ++y)
    for (int x = 35; x <= 55; ++x) head += y != 20 && inverted(x, y);
  EXPECT_GT(head, 6) << "the head's sides off the line";
  Release({50, 20});
}

// Between the clicks of the polygon lasso each tick draws the rubber line
// from the last vertex, inverted; a placed edge stays. The lines are drawn
// into a copy of the picture: the picture itself, what a save between the
// clicks would write, is untouched.
TEST_F(MainWindowShapesTest, ThePolygonLassosRubberLineShowsOnTheViewOnly) {
  OpenPicture(60, 40);
  const auto inverted = [&](int x, int y) {
    const QPoint v = View({x, y});
    return PixelAt(form->Zoom.ShownBitmap, v.x(), v.y()) == (Rgb{155, 155, 155});
  };
  Tool(tcPolygonLasso);
  Click({5, 5});
  Tick({25, 5});
  EXPECT_FALSE(inverted(15, 5)) << "the view is refreshed over the vertices and the previous sample";
  Tick({25, 5});
  EXPECT_TRUE(inverted(15, 5)) << "the rubber line";
  Click({25, 5});
  Tick({25, 30});
  Tick({25, 30});
  EXPECT_TRUE(inverted(25, 18)) << "the new rubber line";
  EXPECT_TRUE(inverted(15, 5)) << "the placed edge";
  EXPECT_EQ(Pixel(15, 5), (Rgb{100, 100, 100}));
  EXPECT_EQ(Pixel(25, 18), (Rgb{100, 100, 100}));
  Tick({45, 30});
  EXPECT_FALSE(inverted(25, 18)) << "the previous line went";
  Tick({25, 30});
  Click({25, 30});
  Tick({5, 6});
  Click({5, 6});
  EXPECT_EQ(form->Press.PolygonPointCount, 0);
  EXPECT_EQ(State().SelectionMask[20][10], 1);
  EXPECT_EQ(Pixel(15, 5), (Rgb{100, 100, 100}));
}

TEST_F(MainWindowShapesTest, AFilledRectangleLandsInTheBackgroundAsOneUndoStep) {
  OpenPicture(40, 30);
  form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
  Tool(tcRectangle);
  Options(true, false);
  Drag({30, 20}, {10, 5});  // right to left
  EXPECT_EQ(Pixel(10, 5), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(20, 12), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(29, 19), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(30, 20), (Rgb{100, 100, 100})) << "the box is exclusive on the right and bottom";
  EXPECT_EQ(Pixel(5, 5), (Rgb{100, 100, 100}));
  ASSERT_TRUE(form->Document.Ring.CanUndo());
  Run("Undo2");
  EXPECT_EQ(Pixel(20, 12), (Rgb{100, 100, 100}));
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(MainWindowShapesTest, SelectionShapesSelectUnlessMerelyClicked) {
  OpenPicture(40, 30);
  form->SelectTool(14);  // the rectangle selection, from the drop-down
  Options(true, false);
  Click({10, 10});
  EXPECT_EQ(SelectedCells(), 0) << "a click without a drag selects nothing";
  Drag({10, 10}, {20, 15});
  EXPECT_EQ(SelectedCells(), 10 * 5);
  EXPECT_EQ(State().SelectionMask[10][10], 1);
  EXPECT_EQ(State().SelectionMask[20][15], 0);

  // The polygon lasso closes on a click near its first vertex.
  Tool(tcPolygonLasso);
  Click({2, 2});
  Click({30, 2});
  Click({30, 25});
  EXPECT_EQ(form->Press.PolygonPointCount, 3) << "the polygon stays open";
  Click({2, 3});
  EXPECT_EQ(form->Press.PolygonPointCount, 0);
  EXPECT_EQ(State().SelectionMask[25][8], 1);
  EXPECT_EQ(State().SelectionMask[5][20], 0);
}

// The polygon lasso selects its polygon with a one-pixel outline: the pen
// size of the shapes does not widen it.
TEST_F(MainWindowShapesTest, ThePolygonLassoSelectsItsPolygonWhateverThePenSize) {
  for (const int pen : {1, 9}) {
    OpenPicture(40, 30);
    Tool(tcPolygonLasso);
    Options(true, false, pen);
    Click({5, 5});
    Click({30, 5});
    Click({30, 25});
    Click({5, 25});
    Click({5, 6});
    ASSERT_EQ(form->Press.PolygonPointCount, 0) << pen;
    const tmaskarray& m = State().SelectionMask;
    EXPECT_EQ(m[30][15], 1) << pen << ": the right edge";
    EXPECT_EQ(m[5][15], 1) << pen << ": the left edge";
    for (const int x : {3, 31, 33}) EXPECT_EQ(m[x][15], 0) << pen << ": column " << x;
    EXPECT_EQ(m[15][27], 0) << pen << ": below the bottom edge";
  }
}

// The shapes take the pen size and the sides typed into the Tools window's
// edits, past the arrows' range too (the text left in the edit after the
// focus went elsewhere); a text that is no number reads as the up-down's
// position. Numbers far past what a picture can show are held: a pen wider
// than twice the picture's width plus height paints nothing more, and more
// than 100000 sides only cost memory.
TEST_F(MainWindowShapesTest, TheShapesTakeThePenSizeAndSidesTypedIntoTheToolsWindow) {
  const auto type = [](TEditSpinBox* box, const char* text) {
    box->Edit()->selectAll();
    box->Edit()->del();
    QTest::keyClicks(box, text);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(box, &out);
  };
  const Rgb grey{100, 100, 100}, red{255, 0, 0};
  const struct {
    const char* pen;
    const char* sides;
    int tool;
    int penWidth, polygonSides;  // the shape's options (sides typed for the polygon only)
    std::vector<std::pair<TPoint, bool>> painted;
  } cases[] = {
      // A pen 600 wide reaches 300 pixels beyond the line's end, one of 500 only 250.
      {"600", nullptr, tcLine, 600, 0, {{{420, 10}, true}, {{480, 10}, false}, {{0, 0}, true}}},
      {"abc", nullptr, tcLine, 3, 0, {{{125, 11}, true}, {{125, 12}, false}, {{160, 10}, false}}},
      {"2000000000", nullptr, tcLine, 2 * (800 + 20), 0, {{{799, 19}, true}, {{0, 0}, true}}},
      {"1", "1000", tcRegularPolygon, 1, 1000, {{{170, 10}, true}, {{150, 10}, false}}},
      {"1", "2000000000", tcRegularPolygon, 1, 100000, {{{170, 10}, true}, {{150, 10}, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pen '") + c.pen + "', sides '" + (c.sides ? c.sides : "-") + "'");
    OpenPicture(800, 20);
    form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
    Tool(c.tool);
    Options(false, false, 3);  // the pen's up-down at 3
    type(form->RollUp->UpDown_pensize, c.pen);
    if (c.sides) type(form->RollUp->UpDown_Sides, c.sides);  // enabled for the polygon only
    const TShapeOptions o = form->ShapeTools->ShapeOptions(c.tool);
    EXPECT_EQ(o.PenWidth, c.penWidth);
    if (c.sides) {
      EXPECT_EQ(o.PolygonSides, c.polygonSides);
    }
    if (c.tool == tcLine) {
      Drag({100, 10}, {150, 10});
    } else {
      Drag({150, 10}, {170, 10});  // a polygon of radius 20 around (150, 10)
    }
    for (const auto& [at, painted] : c.painted)
      EXPECT_EQ(Pixel(at.X, at.Y), painted ? red : grey) << at.X << ", " << at.Y;
  }
}

TEST_F(MainWindowShapesTest, ABezierCurveNeedsFourPressesAndIsOneUndoStep) {
  OpenPicture(40, 30);
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 255));
  Tool(tcBezier);
  Options(false, false);
  Click({2, 15});
  Click({12, 15});
  Click({26, 15});
  EXPECT_EQ(Pixel(20, 15), (Rgb{100, 100, 100})) << "three points draw nothing yet";
  Click({37, 15});
  EXPECT_EQ(Pixel(20, 15), (Rgb{0, 0, 255}));
  Run("Undo2");
  EXPECT_EQ(Pixel(20, 15), (Rgb{100, 100, 100}));
  EXPECT_FALSE(form->Document.Ring.CanUndo()) << "the four presses made one step";
}

TEST_F(MainWindowShapesTest, ThePencilShowsItsLineInThePaintingColourWhileDrawn) {
  OpenPicture(30, 20);
  form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
  Tool(tcPencil);
  Options(false, false, 1);
  Press({5, 5});
  Tick({20, 5});
  const QPoint mid = View({12, 5});
  EXPECT_EQ(form->Zoom.ShownBitmap.GetPixel(mid.x(), mid.y()), RGB(255, 0, 0)) << "not an inverted rubber line";
  Tick({20, 5});  // the pointer rests before the release
  Release({20, 5});
  EXPECT_EQ(Pixel(12, 5), (Rgb{255, 0, 0}));
}

// Of the freehand tools only the pencil changes Background during the
// ticks; the lasso's inverted line stays out of the picture. Either way the
// release leaves the finished shape alone.
TEST_F(MainWindowShapesTest, OnlyThePencilPaintsBackgroundWhileDragged) {
  const struct {
    int tool;
    Rgb during, after;
  } cases[] = {{tcPencil, {255, 0, 0}, {255, 0, 0}}, {tcLasso, {100, 100, 100}, {100, 100, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    OpenPicture(30, 20);
    form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
    Tool(c.tool);
    Options(false, false, 1);
    Press({5, 5});
    Tick({20, 5});
    EXPECT_EQ(Pixel(12, 5), c.during);
    EXPECT_EQ(Pixel(5, 12), (Rgb{100, 100, 100}));
    Tick({20, 5});
    Release({20, 5});
    EXPECT_EQ(Pixel(12, 5), c.after);
  }
}

TEST_F(MainWindowShapesTest, TheFreehandToolsFinishWithoutTheLatestSample) {
  OpenPicture(40, 30);
  form->PaintPanel->SetCurrentColor(RGB(255, 0, 0));
  Tool(tcPencil);
  Options(false, false, 1);
  Press({5, 5});
  Tick({12, 5});
  Tick({20, 5});
  Release({20, 5});
  EXPECT_EQ(Pixel(8, 5), (Rgb{255, 0, 0})) << "the first segment is drawn";
  EXPECT_EQ(Pixel(16, 5), (Rgb{100, 100, 100})) << "the segment to the latest sample is not";

  // Released before the first sample: a dot at the press.
  Press({30, 20});
  Release({30, 20});
  EXPECT_EQ(Pixel(30, 20), (Rgb{255, 0, 0}));

  // The lasso's polygon ends at the sample before the latest one: a triangle, not the quadrangle.
  Tool(tcLasso);
  Options(true, false);
  Press({2, 2});
  Tick({30, 2});
  Tick({30, 25});
  Tick({2, 25});
  Release({2, 25});
  EXPECT_EQ(State().SelectionMask[25][8], 1);
  EXPECT_EQ(State().SelectionMask[5][20], 0) << "the corner of the latest sample lies outside";
}

TEST_F(MainWindowShapesTest, WithGuidesTheCrossFollowsTheDraggedCursor) {
  OpenPicture(30, 20);
  ASSERT_TRUE(Run("ShowGuides1"));
  Tool(tcRectangle);
  Press({5, 5});
  Tick({15, 12});
  const QPoint c = View({15, 12});
  const TBitmap& view = *State().ViewBitmap;
  const TBitmap& shown = form->Zoom.ShownBitmap;
  EXPECT_NE(shown.GetPixel(c.x(), 0), view.GetPixel(c.x(), 0)) << "the vertical line runs over the full height";
  EXPECT_NE(shown.GetPixel(view.Width() - 1, c.y()), view.GetPixel(view.Width() - 1, c.y()))
      << "the horizontal line over the full width";
  Release({15, 12});
}

TEST_F(MainWindowShapesTest, AFreehandSampleOutsideTheWorkAreaIsKeptOnItsBorderCrossIncluded) {
  OpenPicture(30, 20);
  ASSERT_TRUE(Run("ShowGuides1"));
  State().SetWorkArea(TRect{5, 4, 20, 15});
  const TPoint outside{27, 18}, border{19, 14};
  for (int tool : {int(tcPencil), int(tcLasso), int(tcFirstGeometricSelection)}) {
    SCOPED_TRACE(tool);
    // The free-hand selection is the first item of the geometric selections' button.
    if (tool == tcFirstGeometricSelection) {
      ASSERT_TRUE(Run("PencilFreeHand1"));
    } else {
      Tool(tool);
    }
    ASSERT_EQ(State().CurrentTool, tool);
    Options(false, false, 1);
    Press({10, 8});
    Tick(outside);
    EXPECT_EQ(form->Press.CurrentPoint, border) << "the sample itself is kept inside";
    EXPECT_EQ(form->Press.LastPoint, border) << "the next tick goes on from the border";
    const TBitmap& view = *State().ViewBitmap;
    const TBitmap& shown = form->Zoom.ShownBitmap;
    const int onBorder = View(border).x(), atPointer = View(outside).x();
    EXPECT_NE(shown.GetPixel(onBorder, 0), view.GetPixel(onBorder, 0)) << "the cross runs along the border";
    EXPECT_EQ(shown.GetPixel(atPointer, 0), view.GetPixel(atPointer, 0)) << "not under the pointer";
    Release(outside);
  }
}

TEST_F(MainWindowShapesTest, EveryPressPutsTheCurrentColourFirstAmongTheRecentOnes) {
  OpenPicture(30, 20);
  const struct {
    int tool;
    TColor colour;
  } cases[] = {{tcRectangle, RGB(1, 2, 3)}, {tcLine, RGB(4, 5, 6)}, {tcSelectByColor, RGB(7, 8, 9)}};
  for (const auto& c : cases) {
    form->PaintPanel->SetCurrentColor(c.colour);
    Tool(c.tool);
    Drag({3, 3}, {12, 9});
    EXPECT_EQ(form->PaintPanel->PaletteGrid2->Colors()[0], c.colour) << "tool " << c.tool;
  }
}

TEST_F(MainWindowShapesTest, TheBucketFillsTheBackgroundOrTheLayer) {
  OpenPicture(30, 20);
  form->PaintPanel->SetCurrentColor(RGB(0, 255, 0));
  Tool(tcFill);
  Click({5, 5});
  EXPECT_EQ(Pixel(0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(Pixel(29, 19), (Rgb{0, 255, 0}));
  Run("Undo2");
  EXPECT_EQ(Pixel(29, 19), (Rgb{100, 100, 100}));

  const int n = AddLayer(10, 10, RGB(200, 0, 0), 0, 10, 5);
  Click({12, 7});
  EXPECT_EQ(PixelAt(*Layer(n), 3, 3), (Rgb{0, 255, 0})) << "the fill lands in the layer";
  EXPECT_EQ(Pixel(2, 2), (Rgb{100, 100, 100})) << "the background stays";
}

// With the Layers window's alpha editing on, only brush strokes paint into
// the layer itself: the bucket and the colour replacement still work on the
// working picture of the layer over the background, which then goes, so the
// background keeps its own pixels under the layer.
TEST_F(MainWindowShapesTest, TheFillsOnALayerWithAlphaEditingLeaveTheBackground) {
  for (const int tool : {tcFill, tcReplaceColor}) {
    OpenPicture(30, 20);
    const int n = AddLayer(10, 10, RGB(200, 0, 0), 0, 10, 5);
    form->Form22->SetAlphaEditing(true);
    form->PaintPanel->SetCurrentColor(RGB(0, 255, 0));
    Tool(tool);
    Click({12, 7});
    EXPECT_EQ(PixelAt(*Layer(n), 3, 3), (Rgb{0, 255, 0})) << tool << ": the change lands in the layer";
    EXPECT_EQ(Pixel(12, 7), (Rgb{100, 100, 100})) << tool << ": the background under the layer stays";
    form->Form22->SetAlphaEditing(false);
  }
}

TEST_F(MainWindowShapesTest, AlphaEditingMakesTheShapeOpaqueInTheLayer) {
  OpenPicture(30, 20);
  const int n = AddLayer(20, 10, RGB(0, 0, 0), 255, 5, 5);  // fully transparent
  form->Form22->SetAlphaEditing(true);
  form->PaintPanel->SetCurrentColor(RGB(255, 255, 0));
  Tool(tcRectangle);
  Options(true, false);
  Drag({8, 7}, {14, 12});
  auto l = Layer(n);
  EXPECT_EQ(l->ScanLine(5)[6 * 4 + 3], 0) << "inside the shape the layer became opaque";
  EXPECT_EQ(PixelAt(*l, 6, 5), (Rgb{255, 255, 0}));
  EXPECT_EQ(l->ScanLine(1)[1 * 4 + 3], 255) << "outside it stays transparent";
  EXPECT_EQ(Pixel(10, 9), (Rgb{100, 100, 100})) << "the background stays";
  EXPECT_EQ(Shown(10, 9), (Rgb{255, 255, 0}));
}

// The shape acts on what the user saw: a retouch shape over an invisible
// layer with alpha editing starts from the background showing through, not
// from the layer's hidden colour made opaque by the same shape.
TEST_F(MainWindowShapesTest, AlphaEditingRetouchesWhatWasShownBeforeTheLayerBecameOpaque) {
  OpenPicture(30, 20);
  const int n = AddLayer(20, 10, RGB(0, 0, 0), 255, 5, 5);  // black, fully transparent
  form->Form22->SetAlphaEditing(true);
  form->PaintPanel->SetEditMode(6);  // "+/- Red"
  form->PaintPanel->Slider_RetouchIntensity->SetSliderPos(50);
  Tool(tcRectangle);
  Options(true, false);
  Drag({8, 7}, {14, 12});
  auto l = Layer(n);
  EXPECT_EQ(l->ScanLine(5)[6 * 4 + 3], 0) << "inside the shape the layer became opaque";
  EXPECT_EQ(PixelAt(*l, 6, 5), (Rgb{150, 100, 100})) << "the grey the user saw, half again as red";
  EXPECT_EQ(Shown(11, 10), (Rgb{150, 100, 100}));
}

// A shape outlined with the brush and its pattern takes the pattern at the
// texture panel's size, as a texture is.
TEST_F(MainWindowShapesTest, TheShapesBrushPatternFollowsTheTextureSize) {
  const std::string saved = DefaultPatternFile;
  DefaultPatternFile = (files / "pattern.bmp").string();
  TBitmap picture(40, 24, pf24bit);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) picture.SetPixel(x, y, (x / 4 + y / 4) % 2 ? clWhite : clBlack);
  picture.SaveToFile(DefaultPatternFile);
  const struct {
    int size, width, height;
  } cases[] = {{100, 40, 24}, {50, 20, 12}, {200, 80, 48}};
  for (const auto& c : cases) {
    form->PaintPanel->UpDown2->setValue(c.size);
    TBitmap pattern;
    form->ShapeTools->LoadShapePattern(pattern);
    EXPECT_EQ(pattern.Width(), c.width) << c.size << " percent";
    EXPECT_EQ(pattern.Height(), c.height) << c.size << " percent";
  }
  DefaultPatternFile = saved;
}

TEST_F(MainWindowShapesTest, TheDeformerChangesThePictureWhileHeldAsOneUndoStep) {
  TBitmap b(60, 60, pf24bit);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) b.SetPixel(x, y, RGB(x * 4, y * 4, (x / 5 + y / 5) % 2 * 255));
  b.SaveToFile(files / "deform.bmp");
  std::vector<std::string> list = {(files / "deform.bmp").string()};
  form->OpenFileList(list);
  Tool(tcDeformer);
  form->RollUp->TrackBar2->setValue(20);
  Press({30, 30});
  Tick({30, 30});
  Tick({31, 30});
  Release({31, 30});
  int changed = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) changed += State().Background->GetPixel(x, y) != b.GetPixel(x, y);
  EXPECT_GT(changed, 50);
  Run("Undo2");
  EXPECT_EQ(State().Background->GetPixel(28, 30), b.GetPixel(28, 30));
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(MainWindowShapesTest, TheDeformersAmountGrowsAtEveryTickFromThePressCopy) {
  // A ramp: red 4 x column, green 4 x row, so a source point reads back as its place.
  TBitmap b(60, 60, pf24bit);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) b.SetPixel(x, y, RGB(x * 4, y * 4, 0));
  b.SaveToFile(files / "ramp.bmp");
  std::vector<std::string> list = {(files / "ramp.bmp").string()};
  form->OpenFileList(list);
  Tool(tcDeformer);
  form->RollUp->ComboBox3->setCurrentIndex(dtPinch);
  form->RollUp->TrackBar2->setValue(20);
  SetSliderPos(form->RollUp->rxslider19, 7);
  // Held still for 11 ticks: 7 + 10 x (20 x 6 / 150) = 15 at the last one.
  Press({30, 30});
  for (int i = 0; i < 11; ++i) Tick({30, 30});
  // Five pixels right of the centre: D = 15 / 2 x (1 - sqrt(5 / 20)) = 3.75, so the pixel
  // reads the press copy 8.75 pixels right of the centre: red 4 x 38.75.
  EXPECT_EQ(Pixel(35, 30), (Rgb{155, 120, 0})) << "amount 15; a constant 7 gives red 147";
  TBitmap expected;
  expected.Assign(b);
  DeformAt(expected, b, {30, 30}, 15, 20, dtPinch, nullptr);
  EXPECT_TRUE(doctest::SamePixels(*State().Background, expected))
      << "every tick reads the copy taken at the press, not its own earlier result";
  Release({30, 30});

  // The next press starts again from the slider's intensity.
  TBitmap pressed;
  pressed.Assign(*State().Background);
  Press({30, 30});
  Tick({30, 30});
  Release({30, 30});
  TBitmap once;
  once.Assign(pressed);
  DeformAt(once, pressed, {30, 30}, 7, 20, dtPinch, nullptr);
  EXPECT_TRUE(doctest::SamePixels(*State().Background, once));
}

// --- Text layers ------------------------------------------------------------------------------

TEST_F(MainWindowShapesTest, TheTextToolMakesATextLayerShownInTheLayersWindowAndDrawn) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  InsertText({10, 10}, "Hello", 30);
  ASSERT_EQ(State().TextLayerCount, 1);
  EXPECT_EQ(State().CurrentTextLayer, 1);
  const TTextLayerInfo& t = State().TextLayers[1];
  EXPECT_EQ(t.Text, "Hello");
  EXPECT_EQ(t.X, 10);
  EXPECT_EQ(t.Color, RGB(0, 0, 0));
  EXPECT_TRUE(form->Form22->TextPageShown());
  EXPECT_EQ(form->Form22->StringGrid1->item(1, 0)->text(), "Hello");
  // The text is drawn into the composite, not the background.
  int dark = 0, darkBackground = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      dark += Shown(x, y).r < 128;
      darkBackground += Pixel(x, y).r < 128;
    }
  EXPECT_GT(dark, 50);
  EXPECT_EQ(darkBackground, 0);
}

TEST_F(MainWindowShapesTest, TheTextFrameIsMeasuredInTheLayersFontAndTurnedByItsAngle) {
  OpenPicture(300, 300, RGB(255, 255, 255));
  InsertText({10, 10}, "Hello", 30);
  ASSERT_EQ(State().TextLayerCount, 1);
  ASSERT_TRUE(form->Form22->TextPageShown());
  TTextLayerInfo& t = State().TextLayers[1];
  Tmypix pix;
  for (const int angle : {0, 90, 30}) {
    t.Angle = angle;
    form->Document.RefreshPicture();
    int w = 0, h = 0;
    pix.MeasureRotatedText(w, h, "Hellog", angle, t.FontWidth, t.FontHeight, t.FontName);
    EXPECT_EQ(form->Zoom.MovingTextWidth, w) << "angle " << angle;
    EXPECT_EQ(form->Zoom.MovingTextHeight, h) << "angle " << angle;
  }
  t.Angle = 0;
  form->Document.RefreshPicture();
  const int flatW = form->Zoom.MovingTextWidth, flatH = form->Zoom.MovingTextHeight;
  t.Angle = 90;
  form->Document.RefreshPicture();
  EXPECT_GT(flatW, flatH) << "a line of text is wider than high";
  EXPECT_EQ(form->Zoom.MovingTextWidth, flatH) << "turned upright, the frame swaps its sides";
  EXPECT_EQ(form->Zoom.MovingTextHeight, flatW);
}

TEST_F(MainWindowShapesTest, TheLimitMessagesAt29TextLayers) {
  OpenPicture(100, 40);
  InsertText({1, 1}, "a");
  State().TextLayerCount = 29;
  State().CurrentTextLayer = 1;
  messages.clear();
  ASSERT_TRUE(Run("Duplicate2"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kTextLayerDuplicateLimitMessage);
  messages.clear();
  InsertText({1, 1}, "b");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kTextLayerLimitMessage);
  EXPECT_EQ(State().TextLayerCount, 29);
}

TEST_F(MainWindowShapesTest, DeletingTheSecondOfThreeMovesTheThirdUp) {
  OpenPicture(100, 40);
  InsertText({1, 1}, "one");
  InsertText({1, 1}, "two");
  InsertText({1, 1}, "three");
  ASSERT_EQ(State().TextLayerCount, 3);
  form->Form22->StringGrid1->setCurrentCell(2, 0);
  answer = mrNo;
  Run("Delete2");
  EXPECT_EQ(State().TextLayerCount, 3) << "the question was answered No";
  answer = mrYes;
  Run("Delete2");
  ASSERT_EQ(State().TextLayerCount, 2);
  EXPECT_EQ(State().TextLayers[2].Text, "three");
  EXPECT_EQ(form->Form22->StringGrid1->rowCount(), 3);
  EXPECT_EQ(form->Form22->StringGrid1->item(2, 0)->text(), "three");
  EXPECT_EQ(State().CurrentTextLayer, 1);
  form->Form22->StringGrid1->setCurrentCell(1, 0);
  Run("Delete2");
  Run("Delete2");
  EXPECT_EQ(State().TextLayerCount, 0);
  EXPECT_EQ(State().CurrentTextLayer, 0) << "no slot past the count";
}

TEST_F(MainWindowShapesTest, AfterADeleteTheLayerLabelNamesTheTextLayerThatBecameCurrent) {
  // The deleted row, and the layer that then is current and named.
  const struct {
    int row;
    int current;
    const char* label;
  } cases[] = {{3, 2, "two"}, {2, 1, "one"}, {1, 1, "two"}};
  for (const auto& c : cases) {
    OpenPicture(100, 40, RGB(100, 100, 100), "delete" + std::to_string(c.row) + ".bmp");
    InsertText({1, 1}, "one");
    InsertText({1, 1}, "two");
    InsertText({1, 1}, "three");
    ASSERT_EQ(State().TextLayerCount, 3);
    form->Form22->StringGrid1->setCurrentCell(c.row, 0);
    ASSERT_TRUE(form->Form22->TextPageShown());
    answer = mrYes;
    Run("Delete2");
    ASSERT_EQ(State().TextLayerCount, 2) << "row " << c.row;
    EXPECT_EQ(State().CurrentTextLayer, c.current) << "row " << c.row;
    EXPECT_EQ(form->Form22->StringGrid1->currentRow(), c.current) << "row " << c.row;
    EXPECT_EQ(form->Label_layer->text().toStdString(), c.label) << "row " << c.row;
  }
}

TEST_F(MainWindowShapesTest, ConvertingGivesAFlatColourAndAntialiasedTransparency) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(200, 30, 40));
  InsertText({5, 5}, "Wo", 30);
  ASSERT_TRUE(Run("ConverttoImageLayer1"));
  ASSERT_EQ(State().ImageLayerCount, 1);
  EXPECT_FALSE(State().TextLayers[1].Visible) << "hidden, not removed";
  EXPECT_EQ(State().TextLayerCount, 1);
  EXPECT_EQ(State().ImageLayers[1].X, 5);
  TBitmap side;
  form->Document.Layers.LoadLayerBitmap(true, 1, side);
  side.SetPixelFormat(pf24bit);
  const int w = side.Width() / 2;
  int opaque = 0, partial = 0, other = 0;
  for (int y = 0; y < side.Height(); ++y)
    for (int x = 0; x < w; ++x) {
      const int t = side.ScanLine(y)[(x + w) * 3 + 2];
      if (t == 255) continue;
      t == 0 ? ++opaque : ++partial;
      other += PixelAt(side, x, y) != (Rgb{200, 30, 40});
    }
  EXPECT_GT(opaque, 20);
  EXPECT_GT(partial, 5) << "the letters' edges are antialiased in the transparency half";
  EXPECT_EQ(other, 0) << "the colour half is one flat colour under the letters";
}

TEST_F(MainWindowShapesTest, TheConvertedTextBecomesTheCurrentObjectAndTheMoveToolIsChosen) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 90, 200));
  InsertText({7, 4}, "Ab", 30);
  ASSERT_NE(State().CurrentTool, tcMoveLayer);
  ASSERT_TRUE(Run("ConverttoImageLayer1"));
  ASSERT_EQ(State().ImageLayerCount, 1);
  EXPECT_EQ(State().ImageLayers[1].Name, "Ab");
  EXPECT_EQ(State().ImageLayers[1].X, 7);
  EXPECT_EQ(State().ImageLayers[1].Y, 4);
  TBitmap layer, object;
  form->Document.Layers.LoadLayerBitmap(true, 1, layer);
  layer.SetPixelFormat(pf24bit);
  LoadObjectClipboard(object);
  EXPECT_TRUE(layertest::SamePixels(object, layer)) << "the object clipboard holds the converted text";
  EXPECT_EQ(form->PaintPanel->PageControl_EditMode->currentIndex(), kPageObject) << "its preview is shown";
  EXPECT_FALSE(form->PaintPanel->Image_Object->pixmap().isNull());
  EXPECT_EQ(State().CurrentTool, tcMoveLayer);
  EXPECT_TRUE(form->Commands->Action("speedbutton_movelayer")->isChecked());

  // A later paste of the object pastes the text once more.
  ASSERT_TRUE(Run("Pasteasnewlayer1"));
  ASSERT_EQ(State().ImageLayerCount, 2);
  TBitmap pasted;
  form->Document.Layers.LoadLayerBitmap(true, 2, pasted);
  pasted.SetPixelFormat(pf24bit);
  EXPECT_TRUE(layertest::SamePixels(pasted, layer));
}

TEST_F(MainWindowShapesTest, AHugeTextBoxIsRefusedWithAMessage) {
  OpenPicture(100, 40);
  InsertText({1, 1}, "x");
  State().TextLayers[1].WaveAmplitude = 20000;
  ClearUndo();
  messages.clear();
  Run("ConverttoImageLayer1");
  Run("MergewithcurrentImageLayer1");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find(kTextBoxTooLargeMessage), std::string::npos);
  EXPECT_EQ(State().ImageLayerCount, 0);
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(MainWindowShapesTest, MergingIntoTheBackgroundKeepsUnselectedPixelsAndIsOneStep) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  InsertText({5, 5}, "MMMM", 40);
  // Select the left half only.
  form->SelectTool(14);
  Options(true, false);
  Drag({0, 0}, {40, 60});
  ClearUndo();
  ASSERT_TRUE(Run("MergewithcurrentImageLayer1"));
  int darkInside = 0, darkOutside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) (x < 40 ? darkInside : darkOutside) += Pixel(x, y).r < 128;
  EXPECT_GT(darkInside, 20);
  EXPECT_EQ(darkOutside, 0);
  EXPECT_TRUE(State().TextLayers[1].Visible) << "the text layer stays";
  Run("Undo2");
  darkInside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) darkInside += Pixel(x, y).r < 128;
  EXPECT_EQ(darkInside, 0);
  EXPECT_FALSE(form->Document.Ring.CanUndo());
}

TEST_F(MainWindowShapesTest, MergingIntoALayerWritesOnlyInsideTheLayerAndTheWorkArea) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  InsertText({0, 0}, "MMMMMMMM", 40);
  const int n = AddLayer(100, 60, RGB(255, 255, 255), 0, 50, 0);
  State().SetWorkArea(Rect(0, 0, 100, 60));
  ClearUndo();
  ASSERT_TRUE(Run("MergewithcurrentImageLayer1"));
  auto l = Layer(n);
  int darkInArea = 0, darkOutside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) (x + 50 < 100 ? darkInArea : darkOutside) += PixelAt(*l, x, y).r < 128;
  EXPECT_GT(darkInArea, 20);
  EXPECT_EQ(darkOutside, 0) << "past the work area the layer stays";
  int darkBackground = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) darkBackground += Pixel(x, y).r < 128;
  EXPECT_EQ(darkBackground, 0);
  Run("Undo2");
  int after = 0;
  auto u = Layer(n);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) after += PixelAt(*u, x, y).r < 128;
  EXPECT_EQ(after, 0);
}

// --- Layers made from the object clipboard ------------------------------------------------------

// Every command that makes a layer from an object leaves the Layers window on
// its image page and the move tool chosen, whichever tool was chosen before:
// the next drag moves the new layer.
TEST_F(MainWindowShapesTest, EveryRoadFromAnObjectToALayerEndsOnTheImagePageWithTheMoveTool) {
  OpenPicture(80, 60, RGB(255, 255, 255));
  // The current object: a small red picture, opaque.
  TBitmap object(6, 4, pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) object.SetPixel(x, y, RGB(200, 0, 0));
  MakeOpaqueObject(object);
  SaveObjectClipboard(object);
  const std::string pictureFile = (files / "leaf.bmp").string();
  TBitmap(5, 5, pf24bit).SaveToFile(pictureFile);
  form->OpenLayerFilesChooser = [&](const std::string&) { return std::vector<std::string>{pictureFile}; };
  ASSERT_TRUE(Run("AddCurrentObjecttoObjectsRepository1"));
  TObjectsform* repository = form->findChild<TObjectsform*>();
  ASSERT_NE(repository, nullptr);

  const struct {
    const char* road;
    std::function<void()> run;
  } roads[] = {
      {"Paste Object as new layer (Ctrl+V)", [&] { EXPECT_TRUE(Run("Pasteasnewlayer1")); }},
      {"its tool button", [&] { form->CommandButton("toolbutton_paste")->click(); }},
      {"Promote to Layer", [&] { EXPECT_TRUE(Run("Creanuovolivello1")); }},
      {"From Current Object", [&] { EXPECT_TRUE(Run("FromCurrentObject1")); }},
      {"Paste from Clipboard as new Layer (Ctrl+W)",
       [&] {
         QImage image(7, 3, QImage::Format_RGB32);
         image.fill(QColor(0, 0, 250));
         QGuiApplication::clipboard()->setImage(image);
         QCoreApplication::processEvents();
         EXPECT_TRUE(Run("PastefromClipboard1"));
       }},
      {"From any File..", [&] { EXPECT_TRUE(Run("FromFile1")); }},
      {"the Objects Repository's promote",
       [&] {
         repository->ListView1->clearSelection();
         repository->ListView1->item(0)->setSelected(true);
         repository->SpeedButton5->click();
       }},
      {"Convert to Image Layer",
       [&] {
         const int tool = State().CurrentTool;
         InsertText({2, 2}, "t");
         form->PressToolButton(tool);
         EXPECT_TRUE(Run("ConverttoImageLayer1"));
       }},
  };
  const int startingTools[] = {tcWorkArea, 14 /* rectangular selection */, tcPaintBrush, tcMoveLayer};
  for (const auto& road : roads) {
    for (const int tool : startingTools) {
      form->PressToolButton(tool);
      ASSERT_EQ(State().CurrentTool, tool);
      form->Form22->PageControl1->setCurrentIndex(1);
      form->Form22->hide();
      const int layers = State().ImageLayerCount;
      road.run();
      const std::string what = std::string(road.road) + " from tool " + std::to_string(tool);
      EXPECT_EQ(State().ImageLayerCount, layers + 1) << what;
      EXPECT_EQ(State().CurrentImageLayer, State().ImageLayerCount) << what;
      EXPECT_EQ(State().CurrentTool, tcMoveLayer) << what;
      EXPECT_TRUE(form->Commands->Action("speedbutton_movelayer")->isChecked()) << what;
      EXPECT_TRUE(form->Form22->isVisible()) << what << ": the Layers window is shown";
      EXPECT_EQ(form->Form22->PageControl1->currentIndex(), 0) << what << ": on its image page";
      EXPECT_TRUE(form->Commands->Action("SpeedButton23")->isChecked()) << what << ": \"Show Image Layers\"";
    }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(MainWindowShapesTest, APastedObjectIsMovedByTheNextDragNotSelectedOver) {
  OpenPicture(60, 40, RGB(255, 255, 255));
  TBitmap object(30, 20, pf24bit);
  MakeOpaqueObject(object);
  SaveObjectClipboard(object);
  form->SelectTool(14);
  ASSERT_TRUE(Run("Pasteasnewlayer1"));
  Drag({12, 9}, {22, 14});
  EXPECT_EQ(State().ImageLayers[1].X, 10);
  EXPECT_EQ(State().ImageLayers[1].Y, 5);
  EXPECT_FALSE(State().SelectionActive) << "the drag drew a selection";
}

TEST_F(MainWindowShapesTest, WithoutAnObjectTheMessageStillLeadsToTheMoveTool) {
  OpenPicture(20, 20);
  std::filesystem::remove(ObjectClipboardFile());
  form->SelectTool(14);
  form->FromCurrentObject1Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kNoObjectMessage);
  EXPECT_EQ(State().ImageLayerCount, 0);
  EXPECT_EQ(State().CurrentTool, tcMoveLayer);
}

// The conversion, like every new layer, records no undo step: Undo takes
// back the changes before it and leaves the converted text whole where it
// was.
TEST_F(MainWindowShapesTest, UndoAfterAConversionLeavesTheConvertedTextWhole) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  Tool(24);
  Options(true, false);
  Drag({150, 10}, {190, 50});
  ASSERT_EQ(Pixel(170, 30), (Rgb{0, 0, 0})) << "a recorded change first";
  InsertText({5, 5}, "Wo", 30);
  const int steps = form->Document.State.UndoPosition;
  ASSERT_TRUE(Run("ConverttoImageLayer1"));
  EXPECT_EQ(form->Document.State.UndoPosition, steps) << "the conversion recorded a step";
  const std::vector<Rgb> converted = ShownArea(120, 60);
  const int dark = int(std::count_if(converted.begin(), converted.end(), [](Rgb c) { return c.r < 128; }));
  ASSERT_GT(dark, 20) << "the converted text shows";

  while (form->Document.Ring.CanUndo()) ASSERT_TRUE(Run("Undo2"));
  EXPECT_EQ(Pixel(170, 30), (Rgb{255, 255, 255})) << "the change before the conversion is undone";
  EXPECT_TRUE(ShownArea(120, 60) == converted) << "the converted text is gone from the picture";
  ASSERT_EQ(State().ImageLayerCount, 1);
  EXPECT_TRUE(State().ImageLayers[1].Visible);
  EXPECT_EQ(State().TextLayerCount, 1);
  EXPECT_FALSE(State().TextLayers[1].Visible);
}

// The live preview of "Insert text" shows the picture alone: no work-area
// frame, guides or grid over it.
TEST_F(MainWindowShapesTest, TheTextPreviewLeavesTheFramesOut) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  ASSERT_TRUE(Run("ShowGuides1"));
  const QPoint edge = View({0, 50});
  ASSERT_NE(State().ViewBitmap->GetPixel(edge.x(), edge.y()), RGB(255, 255, 255)) << "the frame at the left edge";
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  Tool(tcText);
  Click({100, 5});
  TInsertTextForm* w = form->ShapeTools->Form17;
  ASSERT_NE(w, nullptr);
  w->Edit_Text->setText("Wo");
  w->Preview();
  EXPECT_EQ(State().ViewBitmap->GetPixel(edge.x(), edge.y()), RGB(255, 255, 255));
  w->close();
}

// Shift+click with the move tool on another text layer: the Layers
// window's text grid takes its row as if clicked, so the main window's layer
// label and the text panels follow the picked layer.
TEST_F(MainWindowShapesTest, ShiftClickingATextLayerActsAsAClickInTheTextGrid) {
  OpenPicture(200, 80, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  InsertText({5, 5}, "FIRST", 20);
  InsertText({5, 45}, "SECOND", 20);
  ASSERT_EQ(State().CurrentTextLayer, 2);
  Tool(tcMoveLayer);
  ASSERT_TRUE(form->Form22->TextPageShown());
  ASSERT_EQ(form->Label_layer->text().toStdString(), "SECOND");
  Press({10, 12}, Qt::ShiftModifier);
  Release({10, 12}, Qt::ShiftModifier);
  EXPECT_EQ(State().CurrentTextLayer, 1);
  EXPECT_EQ(form->Form22->StringGrid1->currentRow(), 1);
  EXPECT_EQ(form->Label_layer->text().toStdString(), "FIRST");
  EXPECT_TRUE(form->Form22->Panel5->isEnabled());
}

// A tab change brings back the project's current text layer as a click in
// the text grid would: its row is selected and the text panels can be used.
TEST_F(MainWindowShapesTest, ATabChangeSelectsTheProjectsCurrentTextLayerInTheGrid) {
  const struct {
    int texts;
    int row;
    bool panels;
  } cases[] = {{2, 2, true}, {0, 0, false}};
  for (const auto& c : cases) {
    OpenPicture(200, 80, RGB(255, 255, 255), "texts" + std::to_string(c.texts) + ".bmp");
    form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
    for (int t = 0; t < c.texts; ++t) InsertText({5, 5 + 40 * t}, "T" + std::to_string(t), 20);
    ASSERT_EQ(State().CurrentTextLayer, c.texts);
    const int tab = State().CurrentProject - 1;
    OpenPicture(50, 50, RGB(255, 255, 255), "other" + std::to_string(c.texts) + ".bmp");
    ASSERT_FALSE(form->Form22->Panel5->isEnabled());
    form->TabPageControlChange(tab);
    ASSERT_EQ(State().CurrentProject - 1, tab);
    EXPECT_EQ(State().CurrentTextLayer, c.row) << c.texts;
    EXPECT_EQ(form->Form22->StringGrid1->currentRow(), c.row) << c.texts;
    EXPECT_EQ(form->Form22->StringGrid1->currentColumn(), 0) << c.texts;
    EXPECT_EQ(form->Form22->Panel5->isEnabled(), c.panels) << c.texts;
    EXPECT_EQ(form->Form22->Panel6->isEnabled(), c.panels) << c.texts;
  }
}

// The conversion hides the text behind the Layers window's back. The Texts
// page shows it hidden, so that one click on a position arrow moves the
// hidden text and does not show it again over its image layer; so do the
// other commands that show or hide text layers.
TEST_F(MainWindowShapesTest, TheTextsPageShowsAConvertedTextHiddenAndAnArrowClickKeepsItHidden) {
  OpenPicture(200, 60, RGB(255, 255, 255));
  form->PaintPanel->SetCurrentColor(RGB(0, 0, 0));
  InsertText({5, 5}, "Wo", 30);
  TLayersWindow& w = *form->Form22;
  ASSERT_TRUE(w.CheckBox3->isChecked());
  ASSERT_TRUE(Run("ConverttoImageLayer1"));
  ASSERT_FALSE(State().TextLayers[1].Visible);
  ASSERT_TRUE(Run("SpeedButton33"));  // "Show Text Layers": the Texts page
  ASSERT_TRUE(w.TextPageShown());
  EXPECT_FALSE(w.CheckBox3->isChecked()) << "the Visible box shows the text hidden";

  const std::vector<Rgb> before = ShownArea(120, 60);
  // One click on the up arrow of X.
  TUpDown* x = w.UpDown7;
  QStyleOptionSpinBox option;
  option.initFrom(x);
  option.rect = x->rect();
  option.subControls = QStyle::SC_SpinBoxUp;
  const QRect up = x->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, x);
  QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, up.center());
  EXPECT_EQ(State().TextLayers[1].X, 6) << "the arrow moved the text";
  EXPECT_FALSE(State().TextLayers[1].Visible) << "the click showed the text again over its image layer";
  EXPECT_TRUE(ShownArea(120, 60) == before) << "the picture changed: the text shows twice";

  // "Show All" and "Hide All" change the text layers behind the window's back too.
  ASSERT_TRUE(Run("ShowAll1"));
  EXPECT_TRUE(w.CheckBox3->isChecked());
  ASSERT_TRUE(Run("HideAll1"));
  EXPECT_FALSE(w.CheckBox3->isChecked());
  QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, up.center());
  EXPECT_FALSE(State().TextLayers[1].Visible);
}

// The "Insert text" window opens beside the text it previews, wholly on the
// screen and off the main window's menu bar.
TEST_F(MainWindowShapesTest, InsertTextOpensNearThePressOnTheScreenAndOffTheMenuBar) {
  const QRect area(0, 0, 1366, 768);
  testsupport::ScreenAreaOverride screenArea(area);
  form->setGeometry(area);
  OpenPicture(200, 100);
  for (const TPoint at : {TPoint{20, 30}, TPoint{190, 95}}) {
    Tool(tcText);
    Click(at);
    TInsertTextForm* w = form->ShapeTools->Form17;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    const QRect placed = w->frameGeometry();
    const QRect bar(form->menuBar()->mapToGlobal(QPoint(0, 0)), form->menuBar()->size());
    const QPoint press = form->ViewCanvas->mapToGlobal(View(at));
    EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_FALSE(placed.intersects(bar)) << "over the menu bar at " << placed.x() << "," << placed.y();
    EXPECT_LE(std::abs(placed.left() - press.x()), 40) << "beside the press at x " << press.x();
    EXPECT_FALSE(placed.contains(press)) << "over the text it previews";
    EXPECT_LE(std::min(std::abs(placed.top() - press.y()), std::abs(placed.bottom() - press.y())), 120)
        << "near the press at y " << press.y() << ": " << placed.top() << ".." << placed.bottom();
    w->BitBtn1->click();
  }
}

}  // namespace
