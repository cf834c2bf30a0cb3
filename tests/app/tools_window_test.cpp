// The Tools window on its own and in the main window (offscreen): rolling up,
// the brush selector and the built-in brush, the pages' panels and size range,
// the brush size preview, the stored brush settings, the history slot, the
// work-area edges of the "Info" page and the painting options shared with
// the main menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/canvas_tools.h"
#include "app/main_form.h"
#include "app/program_folders.h"
#include "platform/settings.h"
#include "app/tool_windows.h"
#include "app/value_queries.h"
#include "dialogs/lslider.h"
#include "dialogs/up_down.h"
#include "document_fixture.h"
#include "platform/ui/window_placement.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

// Delivers only a left-button release, with no press before it, at local point (2,2), with the
// global position mapped from it. The edge labels and the history up-down in the main-window tests
// act on this release alone.
void Release(QWidget* w) {
  const QPointF at(2, 2);
  QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Each test gets a fresh TRollUp built after the base fixture's setup. TearDown destroys the
// TRollUp before the base teardown, because its destructor writes the brush settings, which
// TheFourBrushSettingsAreKeptAcrossRuns reads back.
class ToolsWindowTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    tools = std::make_unique<TRollUp>();
  }
  void TearDown() override {
    tools.reset();
    DocumentTest::TearDown();
  }
  // Writes a w x h 24-bit bitmap filled with a single colour into the test's files folder. The
  // tests tell the brushes apart only by these dimensions, read back through BrushShown.
  fs::path Brush(const std::string& name, int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(10, 20, 30));
    const fs::path file = files / name;
    b.SaveToFile(file);
    return file;
  }
  // The size of the pixmap in Image_brush. A size of 162 x 162 marks the built-in brush, since no
  // brush file in these tests has that size.
  QSize BrushShown() const { return tools->Image_brush->pixmap().size(); }

  // A member initialiser, so the 1024 x 768 screen is in force before SetUp creates the window.
  apptest::ScreenOverride screen{1024, 768};
  std::unique_ptr<TRollUp> tools;
};

// Up to a screen width of 910 the height is kept as given; from 911 it shrinks. For example, 300
// becomes 290 on 1024, and 400 becomes 386 on 1280.
TEST(ToolsWindowRulesTest, RolledHeightAndHistorySlot) {
  struct {
    int height, screenWidth, expected;
  } heights[] = {{300, 800, 300}, {300, 910, 300}, {300, 911, 290}, {300, 1024, 290}, {400, 1280, 386},
                 // halves go to the even neighbour
                 {500, 1024, 482}, {100, 1024, 96}, {900, 1024, 868}};
  for (const auto& c : heights)
    EXPECT_EQ(RolledClientHeight(c.height, c.screenWidth), c.expected) << c.height << " on " << c.screenWidth;

  // The run folder holds only $undu3.bmp. So slot 3 is kept, while slots 4 and 12, which have no
  // file, come back as 7, the second argument. Slots -1 and 0 come back unchanged without any
  // file.
  const fs::path run = testsupport::MakeTempDir("history");
  std::ofstream(run / "$undu3.bmp") << "x";
  struct {
    int slot, expected;
  } slotCases[] = {{-1, -1}, {0, 0}, {3, 3}, {4, 7}, {12, 7}};
  for (const auto& c : slotCases)
    EXPECT_EQ(CheckedHistorySlot(c.slot, 7, run.string()), c.expected) << "slot " << c.slot;
}

TEST(ToolsWindowRulesTest, TheBuiltInBrushIsGreyAtTheCentreAndWhiteAtTheRim) {
  TBitmap b;
  std::minstd_rand random(5);
  // The fixed seed 5 makes the noise repeatable, so the bounds and the "noisy" check below give
  // the same answer on every run.
  MakeDefaultBrush(b, random);
  ASSERT_EQ(b.Width(), 162);
  ASSERT_EQ(b.Height(), 162);
  EXPECT_EQ(b.GetPixel(80, 80), RGB(128, 128, 128)) << "no noise at the centre";
  EXPECT_EQ(b.GetPixel(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(b.GetPixel(161, 80), RGB(255, 255, 255));
  // Forty pixels out: 0.5 + 0.55 x 40 / 81, plus up to a quarter of 40 / 81 of noise.
  const double low = 0.5 + 0.55 * 40 / 81, high = low + 0.25 * 40 / 81;
  bool noisy = false;
  // This samples x = 40 and x = 120, both forty pixels from the centre column 80. With the bounds
  // above, the channel must lie in [196, 229], since low x 255 = 196.8 and high x 255 = 228.2,
  // plus one.
  for (int x = 40; x <= 120; x += 80) {
    const TColor c = b.GetPixel(x, 80);
    EXPECT_EQ(GetRValue(c), GetGValue(c));
    EXPECT_EQ(GetGValue(c), GetBValue(c));
    EXPECT_GE(GetRValue(c), int(low * 255)) << x;
    EXPECT_LE(GetRValue(c), int(high * 255) + 1) << x;
    // Only a value above 197, past the noise-free level plus rounding, counts as noise. At least
    // one of the two samples must show it.
    noisy |= GetRValue(c) > int(low * 255) + 1;
  }
  EXPECT_TRUE(noisy) << "the grey rises with noise";
}

TEST_F(ToolsWindowTest, TheFillMenuIsFilledsOwnAndTheFrameHasNoButtons) {
  tools->show();
  EXPECT_TRUE(tools->windowFlags() & Qt::CustomizeWindowHint);
  EXPECT_FALSE(tools->windowFlags() & Qt::WindowCloseButtonHint);
  // A right click elsewhere on the window opens no menu.
  QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(5, 5), tools->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(tools.get(), &elsewhere);
  EXPECT_FALSE(tools->PopupMenu1->isVisible());
  // "Filled" (enabled for the shapes that can be filled) carries the fill menu.
  tools->sCheckBox2->setEnabled(true);
  ASSERT_EQ(tools->sCheckBox2->contextMenuPolicy(), Qt::CustomContextMenu);
  // The signal is emitted directly, as the custom context menu policy would emit it on a right
  // click.
  emit tools->sCheckBox2->customContextMenuRequested(QPoint(2, 2));
  EXPECT_TRUE(tools->PopupMenu2->isVisible());
  // The popup is closed so that no open menu outlives the test's window.
  tools->PopupMenu2->close();
}

TEST_F(ToolsWindowTest, APaintingOptionsClickOpensTheMenuWhereItWasMade) {
  tools->show();
  // At the screen's top-left corner the popup has room and is not pushed back from an edge. Its
  // position can then equal the click point exactly.
  tools->move(0, 0);  // room for the menu to the right of and below the click
  tools->SetupToolPage(0);  // the brush panel with the button shows
  ASSERT_TRUE(tools->Image2->isVisible());
  // One click near the top-left corner and one near the bottom-right corner of Image2. The menu
  // opens at each click, not at a fixed spot.
  for (const QPoint at : {QPoint(3, 4), QPoint(tools->Image2->width() - 3, tools->Image2->height() - 2)}) {
    QTest::mouseClick(tools->Image2, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(tools->PopupMenu1->isVisible()) << at.x();
    EXPECT_EQ(tools->PopupMenu1->pos(), tools->Image2->mapToGlobal(at)) << at.x();
    tools->PopupMenu1->close();
  }
  QTest::mouseClick(tools->Image2, Qt::RightButton, Qt::NoModifier, QPoint(3, 4));
  EXPECT_FALSE(tools->PopupMenu1->isVisible()) << "only the left button opens it";
}

TEST_F(ToolsWindowTest, RollingUpKeepsTheCaptionBarAndRollingDownGivesTheHeightBack) {
  tools->show();
  // A freshly shown window is unrolled at its full RolledHeight.
  EXPECT_EQ(tools->height(), tools->RolledHeight);
  EXPECT_FALSE(tools->RolledUp());
  QTest::mouseClick(tools->RollButton, Qt::LeftButton);
  EXPECT_TRUE(tools->RolledUp());
  EXPECT_TRUE(tools->CaptionPanel->isVisible());
  EXPECT_FALSE(tools->TabbedNotebook1->isVisible());
  // Only the caption bar is left, well under a third of the full height.
  EXPECT_LT(tools->height(), tools->RolledHeight / 3);
  QTest::mouseClick(tools->RollButton, Qt::LeftButton);
  EXPECT_FALSE(tools->RolledUp());
  // Rolling down gives back exactly the height the window had before, not an approximation.
  EXPECT_EQ(tools->height(), tools->RolledHeight);
}

TEST_F(ToolsWindowTest, TheBrushSelectorStepsBetweenTheBuiltInBrushAndTheLastFile) {
  EXPECT_EQ(tools->CurrentBrush, -1);
  EXPECT_EQ(BrushShown(), QSize(162, 162)) << "the built-in brush at creation";
  Brush("a.bmp", 7, 5);
  Brush("b.bmp", 9, 11);
  // The text file sits beside the two bitmaps and is not counted among the brushes.
  std::ofstream(files / "notes.txt") << "not a brush";
  tools->LoadBrushFileList(files.string());
  ASSERT_EQ(tools->BrushFiles.size(), 2u);
  EXPECT_EQ(tools->CurrentBrush, 0);
  // Position -1 stands for the built-in brush and 0..count-1 for the files, so two files give the
  // range -1..1. Loading the list selects file 0.
  EXPECT_EQ(tools->UpDown1->minimum(), -1);
  EXPECT_EQ(tools->UpDown1->maximum(), 1);
  EXPECT_EQ(BrushShown(), QSize(7, 5));
  EXPECT_TRUE(tools->Image_brush->hasScaledContents());

  struct {
    bool up;
    int brush;
    QSize shown;
  } steps[] = {{false, -1, {162, 162}}, {false, -1, {162, 162}}, {true, 0, {7, 5}},
               {true, 1, {9, 11}},     {true, 1, {9, 11}}};
  for (const auto& s : steps) {
    s.up ? tools->UpDown1->stepUp() : tools->UpDown1->stepDown();
    EXPECT_EQ(tools->CurrentBrush, s.brush);
    EXPECT_EQ(BrushShown(), s.shown) << "brush " << s.brush;
  }

  // A damaged brush file is reported like any error, once; the box keeps
  // the brush it showed.
  std::ofstream(files / "c.bmp", std::ios::binary) << "BM this is no bitmap";
  // After reloading there are three files and brush 0 is selected again. The first step selects
  // brush 1 (b.bmp, 9 x 11). The messages are cleared before the next step, so only the failing
  // load to brush 2 is counted.
  tools->LoadBrushFileList(files.string());
  ASSERT_EQ(tools->BrushFiles.size(), 3u);
  tools->UpDown1->stepUp();
  messages.boxes.clear();
  tools->UpDown1->stepUp();
  EXPECT_EQ(tools->CurrentBrush, 2);
  ASSERT_EQ(messages.boxes.size(), 1u);
  // rfind with position 0 checks that the message text starts with kUnexpectedErrorMessage.
  EXPECT_EQ(messages.boxes[0].text.rfind(kUnexpectedErrorMessage, 0), 0u) << messages.boxes[0].text;
  EXPECT_EQ(BrushShown(), QSize(9, 11));
  fs::remove(files / "c.bmp");
  // With the damaged file gone, the reload selects brush 0 and the step moves to brush 1, b.bmp.
  // That is the file removed next.
  tools->LoadBrushFileList(files.string());
  tools->UpDown1->stepUp();

  // A brush file that went away shows nothing.
  fs::remove(files / "b.bmp");
  // The file behind the current brush no longer exists. The label is left empty, and with scaling
  // switched off, instead of keeping the old picture.
  tools->ShowCurrentBrush();
  EXPECT_TRUE(tools->Image_brush->pixmap().isNull());
  EXPECT_FALSE(tools->Image_brush->hasScaledContents());

  const fs::path empty = testsupport::MakeTempDir("nobrushes");
  // An empty folder leaves only the built-in brush. The range collapses to -1..-1, and the 162 x
  // 162 picture comes back.
  tools->LoadBrushFileList(empty.string());
  EXPECT_EQ(tools->CurrentBrush, -1);
  EXPECT_EQ(tools->UpDown1->maximum(), -1);
  EXPECT_EQ(BrushShown(), QSize(162, 162));
}

TEST_F(ToolsWindowTest, ShowingTheWindowDrawsTheBuiltInBrushOnly) {
  Brush("a.bmp", 7, 5);
  struct {
    bool builtIn;
    bool drawn;
  } cases[] = {{true, true}, {false, false}};
  // Each pass reloads the list, so it starts at brush 0. Only the built-in case steps down to -1
  // first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builtIn ? "built-in brush" : "brush file");
    tools->LoadBrushFileList(files.string());
    if (c.builtIn) tools->UpDown1->stepDown();
    ASSERT_EQ(tools->CurrentBrush, c.builtIn ? -1 : 0);
    tools->hide();
    // The label is cleared while the window is hidden. Any picture seen after show() must then
    // come from showing the window.
    tools->Image_brush->clear();
    tools->show();
    EXPECT_EQ(!tools->Image_brush->pixmap().isNull(), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(BrushShown(), QSize(162, 162));
    }
  }
}

TEST_F(ToolsWindowTest, EachPageShowsThePanelsItNeedsAndTheDeformerTakesLargeSizes) {
  int tool = 0, closed = 0;
  // CurrentTool and CloseCloneSource are callbacks. Here lambdas replace them so the test can
  // choose the tool and count the closings.
  tools->CurrentTool = [&] { return tool; };
  tools->CloseCloneSource = [&] { ++closed; };
  struct {
    int page, tool;
    bool useBrush, panels;
  } cases[] = {{0, 30, false, true},  {1, 5, false, false}, {2, 20, false, false}, {2, 20, true, true},
               {3, 33, false, false}, {4, 34, false, true}, {5, 3, false, true},   {6, 28, false, false},
               {7, 31, false, true},  {8, 32, false, true}, {9, 9, false, true},   {9, 1, false, false}};
  for (const auto& c : cases) {
    tool = c.tool;
    tools->CheckBox_UseBrush->setChecked(c.useBrush);
    const int before = closed;
    tools->SetupToolPage(c.page);
    // isVisibleTo is used because the window is never shown in this test, so isVisible would
    // always be false.
    EXPECT_EQ(tools->Panel1->isVisibleTo(tools.get()), c.panels) << "page " << c.page << " tool " << c.tool;
    EXPECT_EQ(tools->Panel4->isVisibleTo(tools.get()), c.panels) << "page " << c.page << " tool " << c.tool;
    // Every SetupToolPage call closes the Clone Source window exactly once, whatever the page.
    EXPECT_EQ(closed, before + 1) << "an open Clone Source window closes";
  }

  tools->TabbedNotebook1->setCurrentIndex(4);
  // Page 4 (the Deformer) widens the size range to 900.
  EXPECT_EQ(tools->TrackBar2->maximum(), 900);
  SetSliderPos(tools->TrackBar2, 600);
  EXPECT_EQ(SliderPos(tools->TrackBar2), 600);
  tools->TabbedNotebook1->setCurrentIndex(0);
  EXPECT_EQ(tools->TrackBar2->maximum(), 150);
  // Leaving the Deformer narrows the range back to 150, and the 600 drops to that new end.
  EXPECT_EQ(SliderPos(tools->TrackBar2), 150);

  // "Use Brush" shows the panels and leaves the pen size aside.
  tools->CheckBox_UseBrush->setChecked(false);
  tools->TabbedNotebook1->setCurrentIndex(kToolGeometricPage);
  EXPECT_FALSE(tools->Panel1->isVisibleTo(tools.get()));
  tools->CheckBox_UseBrush->setChecked(true);
  EXPECT_TRUE(tools->Panel1->isVisibleTo(tools.get()));
  EXPECT_FALSE(tools->UpDown_pensize->isEnabled());
  tools->CheckBox_UseBrush->setChecked(false);
  EXPECT_FALSE(tools->Panel4->isVisibleTo(tools.get()));
  EXPECT_TRUE(tools->UpDown_pensize->isEnabled());
}

TEST_F(ToolsWindowTest, TheSizeShowsItsBrushPreviewBesideTheSizePanel) {
  double zoom = 2.0;
  // The preview's side follows Round(size x 2 x zoom). Size 8 at zoom 2 gives 32, and later size 9
  // at zoom 1 gives 18.
  tools->ZoomFactor = [&] { return zoom; };
  tools->move(100, 100);  // room beside it
  tools->show();
  tools->SetupToolPage(0);
  SetSliderPos(tools->TrackBar2, 8);
  ASSERT_FALSE(tools->BrushPreview.isNull());
  EXPECT_TRUE(tools->BrushPreview->isVisible());
  EXPECT_EQ(tools->BrushPreview->size(), QSize(32, 32));
  // The preview's top-left corner sits at Panel4's top-right corner, in global coordinates.
  EXPECT_EQ(tools->BrushPreview->pos(), tools->Panel4->mapToGlobal(QPoint(tools->Panel4->width(), 0)));
  EXPECT_EQ(tools->TrackBar2->toolTip(), "8");
  zoom = 1.0;
  // The zoom change shows only with the next size change, which the More button makes here.
  QTest::mouseClick(tools->Panel_ButtonMoreRadius, Qt::LeftButton);
  EXPECT_EQ(SliderPos(tools->TrackBar2), 9);
  EXPECT_EQ(tools->BrushPreview->size(), QSize(18, 18));
  QTest::mouseClick(tools->Panel_ButtonLessRadius, Qt::LeftButton);
  QTest::mouseClick(tools->Panel_ButtonLessRadius, Qt::LeftButton);
  EXPECT_EQ(SliderPos(tools->TrackBar2), 7);
  SetSliderPos(tools->TrackBar2, 1);
  QTest::mouseClick(tools->Panel_ButtonLessRadius, Qt::LeftButton);
  // At size 1 the Less button does not go below the range's minimum.
  EXPECT_EQ(SliderPos(tools->TrackBar2), 1) << "the size stays in its range";

  // Beside a Tools window at the screen's right edge it stays on the screen.
  const QRect area = ScreenAreaOf(tools.get());
  // The frame's right edge now touches the screen's right edge, so there is no room on the right
  // for the preview.
  tools->move(area.right() + 1 - tools->frameGeometry().width(), 100);
  SetSliderPos(tools->TrackBar2, 20);
  ASSERT_FALSE(tools->BrushPreview.isNull());
  EXPECT_TRUE(area.contains(tools->BrushPreview->frameGeometry()))
      << "at " << tools->BrushPreview->x() << ", " << tools->BrushPreview->width() << " wide";
}

// Dragging the size of a large brush: the preview stays within the screen
// and never covers the slider being dragged, wherever the Tools window stands.
TEST_F(ToolsWindowTest, TheBrushPreviewStaysOnTheScreenAndOffTheSizeSlider) {
  double zoom = 1.0;
  tools->ZoomFactor = [&] { return zoom; };
  tools->show();
  // Page 4 is chosen so that sizes of 560 and 900 are within the slider's range.
  tools->TabbedNotebook1->setCurrentIndex(4);  // the Deformer: sizes up to 900
  const QRect area = ScreenAreaOf(tools.get());
  const int frameWidth = tools->frameGeometry().width();
  const struct {
    const char* where;
    int left, size;
    double zoom;
  } cases[] = {
      {"left edge", area.left(), 560, 1.0},
      {"right edge", area.right() + 1 - frameWidth, 560, 1.0},
      {"middle", area.left() + 300, 900, 1.0},
      {"right edge", area.right() + 1 - frameWidth, 150, 4.0},
      {"right edge", area.right() + 1 - frameWidth, 20, 1.0},
  };
  for (const auto& c : cases) {
    tools->move(c.left, 100);
    zoom = c.zoom;
    SetSliderPos(tools->TrackBar2, c.size - 1);  // the drag's last steps
    SetSliderPos(tools->TrackBar2, c.size);
    ASSERT_FALSE(tools->BrushPreview.isNull());
    const QRect preview = tools->BrushPreview->frameGeometry();
    // Built from mapToGlobal and the slider's size, so it is in the same global coordinates as the
    // preview's frame.
    const QRect slider(tools->TrackBar2->mapToGlobal(QPoint(0, 0)), tools->TrackBar2->size());
    const std::string label = std::string(c.where) + ", size " + std::to_string(c.size);
    EXPECT_TRUE(area.contains(preview)) << label << ": " << preview.x() << "," << preview.y() << " "
                                        << preview.width() << "x" << preview.height();
    EXPECT_FALSE(preview.intersects(slider)) << label << ": over the size slider";
    // Never larger than the brush, and made smaller only as far as the room asks.
    const int brush = Round(c.size * 2 * c.zoom);
    EXPECT_LE(preview.width(), brush) << label;
    // The preview shrinks no further than 300 pixels, or to the brush itself when the brush is
    // smaller than that.
    EXPECT_GE(preview.width(), std::min(brush, 300)) << label;
  }
}

TEST_F(ToolsWindowTest, TheFourBrushSettingsAreKeptAcrossRuns) {
  // These are the start values: size 16, step 22, transparency 0 and density 100.
  EXPECT_EQ(SliderPos(tools->TrackBar2), 16);
  EXPECT_EQ(SliderPos(tools->rxslider16), 22);
  EXPECT_EQ(SliderPos(tools->TrackBar1), 0);
  EXPECT_EQ(SliderPos(tools->TrackBar3), 100);
  SetSliderPos(tools->TrackBar2, 40);
  SetSliderPos(tools->rxslider16, 5);
  SetSliderPos(tools->TrackBar1, 30);
  SetSliderPos(tools->TrackBar3, 45);
  EXPECT_EQ(tools->TrackBar3->toolTip(), "Brush Density = 45");
  // Both read as the slider's position over 100, so 30 gives 0.30 and 45 gives 0.45.
  EXPECT_DOUBLE_EQ(tools->BrushTransparency(), 0.30);
  EXPECT_DOUBLE_EQ(tools->BrushDensity(), 0.45);
  // Destroying the window stores its four settings. The read that follows sees the 40 set above.
  tools.reset();
  EXPECT_EQ(ReadSettingInteger("TRollUp", "BrushSize", 0), 40);
  tools = std::make_unique<TRollUp>();
  EXPECT_EQ(SliderPos(tools->TrackBar2), 40);
  EXPECT_EQ(SliderPos(tools->rxslider16), 5);
  EXPECT_EQ(SliderPos(tools->TrackBar1), 30);
  EXPECT_EQ(SliderPos(tools->TrackBar3), 45);
  EXPECT_TRUE(tools->BrushPreview.isNull()) << "reading the settings shows no preview";
}

// A brush setting stored beyond its control's range (a deformer size of up
// to 900 kept at exit) comes back at the nearer end of the range, not as the
// start value.
TEST_F(ToolsWindowTest, StoredBrushSettingsOutsideTheirRangeStopAtItsEnds) {
  struct {
    const char* key;
    int stored, expected;
  } cases[] = {{"BrushSize", 500, 150}, {"BrushSize", 0, 1},      {"BrushSize", 150, 150},
               {"BrushStep", 250, 100}, {"BrushStep", 0, 1},      {"BrushTransp", -5, 0},
               {"BrushTransp", 101, 100}, {"BrushDensity", 130, 100}};
  for (const auto& c : cases) {
    // The old window is destroyed first, because its destructor writes its own values. Only after
    // that do the writes below set the stored values the new window reads.
    tools.reset();
    // The others at their start values: the window wrote its own at destruction.
    const std::pair<const char*, int> starts[] = {{"BrushSize", 16}, {"BrushStep", 22}, {"BrushTransp", 0}, {"BrushDensity", 100}};
    for (const auto& [key, start] : starts) WriteSettingInteger("TRollUp", key, start);
    WriteSettingInteger("TRollUp", c.key, c.stored);
    tools = std::make_unique<TRollUp>();
    const std::pair<const char*, TToolSlider*> sliders[] = {{"BrushSize", tools->TrackBar2},
                                                            {"BrushStep", tools->rxslider16},
                                                            {"BrushTransp", tools->TrackBar1},
                                                            {"BrushDensity", tools->TrackBar3}};
    for (const auto& [key, slider] : sliders)
      if (std::string(key) == c.key) {
        EXPECT_EQ(SliderPos(slider), c.expected) << c.key << " stored " << c.stored;
      }
  }
}

// The clone brush's intensity slider shows its position as its hint, from
// the start and after every move.
TEST_F(ToolsWindowTest, TheCloneIntensitySliderShowsItsPositionAsItsHint) {
  TLSlider& slider = *tools->LSlider1;
  EXPECT_EQ(slider.toolTip(), "50");
  // At 250 pixels wide, x = 249 lies right of the thumb and x = 0 lies left of it.
  slider.resize(250, 32);
  const auto release = [&slider](int x) {
    const QPointF at(x, 2);
    QMouseEvent e(QEvent::MouseButtonRelease, at, slider.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &e);
  };
  // A click beside the thumb steps the position by one toward the click.
  struct {
    int x, expected;
  } cases[] = {{249, 51}, {249, 52}, {0, 51}};
  for (const auto& c : cases) {
    release(c.x);
    EXPECT_EQ(slider.SliderPos(), c.expected);
    EXPECT_EQ(slider.toolTip(), QString::number(c.expected)) << "click at " << c.x;
  }
}

// The pen size and the polygon's sides are edits with their up-downs: what is
// typed stays in the edit when it is left, a number past the arrows' range
// too, and that number is read; a text that is no number reads as the
// up-down's position. The arrows step the position within the range.
TEST_F(ToolsWindowTest, ThePenSizeAndSidesReadTheNumberTypedIntoTheEdit) {
  tools->TabbedNotebook1->setCurrentIndex(kToolGeometricPage);
  tools->show();
  const struct {
    const char* name;
    TEditSpinBox* box;
    int position;  // set before the typing
  } boxes[] = {{"pen size", tools->UpDown_pensize, 4}, {"sides", tools->UpDown_Sides, 5}};
  const struct {
    const char* how;
    std::function<void(TEditSpinBox*)> leave;
  } leavings[] = {
      {"focus out", [](TEditSpinBox* b) {
         QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
         QCoreApplication::sendEvent(b, &out);
       }},
      {"Enter", [](TEditSpinBox* b) { QTest::keyClick(b, Qt::Key_Return); }},
      {"another page", [this](TEditSpinBox*) {
         tools->TabbedNotebook1->setCurrentIndex(0);
         tools->TabbedNotebook1->setCurrentIndex(kToolGeometricPage);
       }},
  };
  const struct {
    const char* typed;
    bool isNumber;
    int number;
  } cases[] = {{"7", true, 7},           {"900", true, 900}, {"2000000000", true, 2000000000},
               {"0", true, 0},           {"-3", true, -3},   {"", false, 0},
               {"x12", false, 0}};
  for (const auto& b : boxes) {
    for (const auto& l : leavings) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(b.name) + ", " + l.how + ", typed '" + c.typed + "'");
        // Each case starts from a known position and an empty edit, so text left over from the
        // previous case cannot mix in.
        b.box->setValue(b.position);
        b.box->Edit()->selectAll();
        b.box->Edit()->del();
        QTest::keyClicks(b.box, c.typed);
        l.leave(b.box);
        EXPECT_EQ(b.box->Edit()->text().toStdString(), c.typed) << "the edit keeps what was typed";
        const int position = b.box->value();
        EXPECT_GE(position, b.box->minimum());
        EXPECT_LE(position, b.box->maximum());
        if (c.isNumber && c.number >= b.box->minimum() && c.number <= b.box->maximum()) {
          EXPECT_EQ(position, c.number) << "a number within the range is the position too";
        }
        // Number() gives the typed number when the text is one, even outside the range. Otherwise
        // it gives the up-down's position.
        EXPECT_EQ(b.box->Number(), c.isNumber ? c.number : position);
        // The arrow steps the position, not the typed number, and stays in the range.
        QTest::keyClick(b.box, Qt::Key_Up);
        // The arrow steps from the position, not from the typed number. At the maximum it stays
        // there, and the edit then shows the new number.
        EXPECT_EQ(b.box->Number(), std::min(position + 1, b.box->maximum()));
        EXPECT_EQ(b.box->Edit()->text(), QString::number(b.box->Number()));
      }
    }
  }
  // The program's own setting (a stored option) replaces a typed number.
  tools->UpDown_pensize->Edit()->selectAll();
  QTest::keyClicks(tools->UpDown_pensize, "900");
  ASSERT_EQ(tools->UpDown_pensize->Number(), 900);
  tools->UpDown_pensize->setValue(12);
  EXPECT_EQ(tools->UpDown_pensize->Number(), 12);
}

// The main form is shown at 640 x 480 before its tool windows are made. TearDown clears the
// value-query runner, whose lambdas capture test locals. It also waits for the document's writers
// before the form is destroyed.
class ToolsWindowInMainTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    form = std::make_unique<TFormMain_Vardo>();
    form->resize(640, 480);
    form->show();
    form->CreateToolWindows();
  }
  void TearDown() override {
    SetValueQueryRunner(nullptr);
    form->Document.WaitForWriters();
    form.reset();
    DocumentTest::TearDown();
  }
  // The picture is a blank w x h bitmap opened as a one-file list. The ASSERT ends only this
  // helper, so the test would go on with no project.
  void OpenPicture(int w, int h) {
    const fs::path file = files / "edges.bmp";
    TBitmap(w, h, pf24bit).SaveToFile(file);
    std::vector<std::string> list = {file.string()};
    form->OpenFileList(list);
    ASSERT_TRUE(form->Document.State.ProjectLoaded);
  }
  apptest::ScreenOverride screen{1024, 768};
  std::unique_ptr<TFormMain_Vardo> form;
};

// The right and bottom edges are shown one less than the stored, exclusive coordinate. Right shows
// 99 for a width of 100, and typing 49 gives Right 50.
TEST_F(ToolsWindowInMainTest, AClickOnAnEdgeAsksForItAndMovesTheWorkArea) {
  OpenPicture(100, 80);
  TRollUp& tools = *form->RollUp;
  struct {
    QLabel* label;
    const char* caption;
    double shown, typed, maximum;
    bool ok;
    TRect expected;
  } cases[] = {{tools.Label_Right, "Right:", 99, 99, 100, true, {0, 0, 100, 80}},
               {tools.Label_Right, "Right:", 99, 49, 100, true, {0, 0, 50, 80}},
               {tools.Label_Left, "Left:", 0, 10, 100, true, {10, 0, 50, 80}},
               {tools.Label_Bottom, "Bottom:", 79, 59, 80, true, {10, 0, 50, 60}},
               {tools.Label_Top, "Top:", 0, 30, 80, false, {10, 0, 50, 60}}};
  for (const auto& c : cases) {
    std::string caption;
    double shown = -1, maximum = -1;
    // The runner stands in for running the modal dialog. It records the caption, the shown value
    // and the maximum, types the case's value, and returns 1 for OK or 2 for cancel.
    SetValueQueryRunner([&](QDialog& w) {
      auto& f = static_cast<TModalform1&>(w);
      caption = w.windowTitle().toStdString();
      shown = f.SpinEdit1->value();
      maximum = f.SpinEdit1->maximum();
      f.SpinEdit1->setValue(c.typed);
      return c.ok ? 1 : 2;
    });
    Release(c.label);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(shown, c.shown) << c.caption;
    EXPECT_EQ(maximum, c.maximum) << c.caption;
    const TRect& r = form->Document.State.WorkArea;
    EXPECT_EQ(r.Left, c.expected.Left) << c.caption << " " << c.typed;
    EXPECT_EQ(r.Top, c.expected.Top) << c.caption << " " << c.typed;
    EXPECT_EQ(r.Right, c.expected.Right) << c.caption << " " << c.typed;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.caption << " " << c.typed;
  }
  // The final area is 10..50 by 0..60, that is 40 x 60.
  EXPECT_EQ(tools.Label2->text(), "Work Area = 40 x 60") << "the readouts follow";
}

TEST_F(ToolsWindowInMainTest, TheHistoryBrushShowsItsSlotAndAMissingUndoFileSnapsBack) {
  OpenPicture(20, 20);
  TRollUp& tools = *form->RollUp;
  // The slot up-down stays hidden until the History Brush options are shown.
  EXPECT_FALSE(tools.UpDown2->isVisibleTo(&tools));
  form->ShowToolOptions(tcHistoryBrush);
  EXPECT_EQ(tools.TabbedNotebook1->currentIndex(), 7);
  EXPECT_TRUE(tools.UpDown2->isVisibleTo(&tools));
  EXPECT_TRUE(tools.Panel1->isVisibleTo(&tools));
  form->Document.State.UndoPosition = 2;
  tools.UpDown2->setValue(5);
  Release(tools.UpDown2);
  // With UndoPosition at 2 and no $undu5.bmp in the run folder, the release moves slot 5 back to
  // 2. This follows the same rule as the CheckedHistorySlot table above.
  EXPECT_EQ(tools.UpDown2->value(), 2) << "no $undu5.bmp in the run folder";
  // Once $undu6.bmp exists in the run folder, slot 6 is kept.
  std::ofstream(fs::path(form->Document.Layers.RunFolder()) / "$undu6.bmp") << "x";
  tools.UpDown2->setValue(6);
  Release(tools.UpDown2);
  EXPECT_EQ(tools.UpDown2->value(), 6);
  form->ShowToolOptions(tcMagicWand);
  EXPECT_FALSE(tools.UpDown2->isVisibleTo(&tools));
  // Tool 34 opens the Deformer page, as in the page table above, with its range of 900.
  form->ShowToolOptions(34);
  EXPECT_EQ(tools.TrackBar2->maximum(), 900) << "the deformer";
}

TEST_F(ToolsWindowInMainTest, PaintingOptionsFollowTheMainMenu) {
  TRollUp& tools = *form->RollUp;
  // Each option exists twice: as a main menu command and as an action of the same name in the
  // Tools window's menu.
  for (const char* name : {"LargeSteps1", "ContinuePainting1", "Rotatebrushes1"}) {
    QAction* main = form->Commands->Action(name);
    QAction* mine = tools.findChild<QAction*>(name);
    ASSERT_TRUE(main && mine) << name;
    // aboutToShow copies the main menu's checked and enabled state into the Tools menu's copy.
    emit tools.PopupMenu1->aboutToShow();
    EXPECT_EQ(mine->isChecked(), main->isChecked()) << name << ": the menu shows the main menu's state";
    EXPECT_EQ(mine->isEnabled(), main->isEnabled()) << name;
    // A disabled main command is compared but not toggled.
    if (!main->isEnabled()) continue;
    const bool before = main->isChecked();
    mine->trigger();
    EXPECT_NE(mine->isChecked(), before) << name;
    EXPECT_EQ(main->isChecked(), mine->isChecked()) << name << ": the main menu follows";
    // Toggling the main command back reaches the Tools menu's copy only when that menu is about to
    // show again.
    main->trigger();
    emit tools.PopupMenu1->aboutToShow();
    EXPECT_EQ(mine->isChecked(), before) << name;
  }
  EXPECT_FALSE(tools.PaintOnlyOnce1->isVisible());
  tools.paintstyle_1->trigger();
  // The two paint styles exclude each other: choosing style 1 unchecks style 0.
  EXPECT_EQ(tools.PaintStyle, 1);
  EXPECT_FALSE(tools.paintstyle_0->isChecked());
  tools.paintstyle_0->trigger();
  EXPECT_EQ(tools.PaintStyle, 0);
}

}  // namespace
