// The canvas tools' table, cursors and the shape families' remembered
// options.
#include <gtest/gtest.h>

#include <QPixmap>

#include "app/canvas_tools.h"
#include "platform/settings.h"
#include "app_fixtures.h"

namespace {

// Each row pairs a tool code with the page, family, engine and options section the four lookups
// must return, and the code is streamed into every failure message so a broken row names itself.
// Only the selection and drawing shape families carry a section name; every other family expects
// an empty string.
TEST(CanvasTools, EachToolHasItsPageFamilyAndEngine) {
  const struct {
    int code;
    int page;
    TToolFamily family;
    TToolEngine engine;
    const char* section;
  } cases[] = {
      {tcNone, 9, TToolFamily::None, TToolEngine::Release, ""},
      {tcWorkArea, 9, TToolFamily::None, TToolEngine::Timer, ""},
      {tcMoveLayer, 9, TToolFamily::None, TToolEngine::Timer, ""},
      {tcEraseLayer, 5, TToolFamily::BrushStroke, TToolEngine::BrushThread, ""},
      {tcMagicWand, 1, TToolFamily::None, TToolEngine::Release, ""},
      {tcLasso, 2, TToolFamily::SelectionShape, TToolEngine::Timer, "Drawing_Selections_Options"},
      {14, 2, TToolFamily::SelectionShape, TToolEngine::Timer, "Drawing_Selections_Options"},
      {tcBezierSelection, 2, TToolFamily::SelectionShape, TToolEngine::Release, "Drawing_Selections_Options"},
      {tcRectangle, 2, TToolFamily::DrawingShape, TToolEngine::Timer, "Drawing_Tools_Options"},
      {tcFill, 6, TToolFamily::None, TToolEngine::Release, ""},
      {tcPaintBrush, 0, TToolFamily::BrushStroke, TToolEngine::BrushThread, ""},
      {tcObjectStamp, 3, TToolFamily::None, TToolEngine::Timer, ""},
      {tcDeformer, 4, TToolFamily::None, TToolEngine::Timer, ""},
  };
  // Every row is checked against all four lookups, so a table change in one lookup alone fails
  // here.
  for (const auto& c : cases) {
    EXPECT_EQ(ToolInfo(c.code).Page, c.page) << c.code;
    EXPECT_EQ(ToolFamily(c.code), c.family) << c.code;
    EXPECT_EQ(ToolEngine(c.code), c.engine) << c.code;
    EXPECT_EQ(ToolOptionsSection(c.code), c.section) << c.code;
  }
  // Padded with blanks to 44 and 43 characters.
  EXPECT_EQ(std::string(ToolPageCaption(12)), "Geometric Selection" + std::string(25, ' '));
  // Comparing as std::string keeps the trailing blanks significant: "Geometric Drawing" is 17
  // characters, and 26 blanks make 43. Likewise 19 + 25 = 44 for the selection page.
  EXPECT_EQ(std::string(ToolPageCaption(tcBezier)), "Geometric Drawing" + std::string(26, ' '));
  EXPECT_STREQ(ToolPageCaption(tcMagicWand), "");
  // A code outside the table, such as 99, still yields a button name, so callers get a string back
  // rather than nothing.
  EXPECT_STREQ(ToolInfo(99).Button, "speedbutton_none");
}

// The precise flag gives crCross only to some tools: CloneBrush and ObjectStamp switch to it,
// while WorkArea keeps 53 and MagicWand keeps 13 even when precise. The text-page flag moves
// MoveLayer from 15 to 52.
TEST(CanvasTools, PreciseCursorsGiveTheCrossOnlyWhereTheToolAllowsIt) {
  const struct {
    int code;
    bool precise;
    bool textPage;
    int cursor;
  } cases[] = {
      {tcWorkArea, false, false, 53}, {tcWorkArea, true, false, 53},  {tcMoveLayer, false, false, 15},
      {tcMoveLayer, false, true, 52}, {tcMagicWand, true, false, 13}, {tcSelectByColor, false, false, 32},
      {tcCloneBrush, false, false, 12}, {tcCloneBrush, true, false, crCross}, {tcObjectStamp, true, false, crCross},
      {tcMoveSelection, false, false, crHandPoint}, {tcNone, false, false, crArrow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToolCursorId(c.code, c.precise, c.textPage), c.cursor) << c.code << " precise " << c.precise;
}

TEST(CanvasTools, EveryCustomCursorSlotGetsItsDrawing) {
  // The cursors are loaded first so that every custom slot has a bitmap before ToolCursor is asked
  // for it.
  LoadCursors();
  for (int slot = kFirstCustomCursor; slot <= kLastCustomCursor; ++slot) {
    const QCursor cursor = ToolCursor(slot);
    // Each custom slot must be a 32×32 bitmap cursor with its hot spot at the centre, (16, 16).
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << CursorResourceName(slot);
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32)) << CursorResourceName(slot);
    EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16)) << CursorResourceName(slot);
  }
  EXPECT_STREQ(CursorResourceName(5), "MYPENNA");
  EXPECT_STREQ(CursorResourceName(59), "MYDIAGONALRESIZE2K");
  // Slot 4 lies below the custom range and has no resource name.
  EXPECT_STREQ(CursorResourceName(4), "");
  // Standard Qt cursor ids pass through as their own shapes instead of being looked up among the
  // custom slots.
  EXPECT_EQ(ToolCursor(crCross).shape(), Qt::CrossCursor);
  EXPECT_EQ(ToolCursor(3).shape(), Qt::ArrowCursor) << "slots 0 to 4 have no cursor of their own";
}

class ToolOptionsTest : public ::testing::Test {
 protected:
  // Settings are cleared before each case, so values written by one case never leak into another
  // case's reads.
  void SetUp() override { apptest::ClearProgramSettings(); }
};

TEST_F(ToolOptionsTest, OptionsRoundTripThroughTheirSection) {
  // Every field is moved off its default, so a field dropped by either the write or the read
  // breaks the equality.
  TGeometricOptions o;
  o.UsePattern = true;
  o.UseBrush = true;
  o.Antialias = false;
  o.Filled = false;
  o.PenSize = 7;
  o.PolygonSides = 9;
  o.FillMode = 3;
  WriteToolOptions("Drawing_Tools_Options", o);
  EXPECT_EQ(ReadToolOptions("Drawing_Tools_Options", TGeometricOptions{}), o);
  // The other family's section is apart: missing values keep what is shown.
  TGeometricOptions shown;
  shown.PenSize = 4;
  shown.FillMode = 2;
  // The selections section was never written here: PenSize keeps the 4 passed in, but FillMode
  // comes back 0 rather than the 2 passed in, because that key is read with a fixed default.
  const TGeometricOptions other = ReadToolOptions("Drawing_Selections_Options", shown);
  EXPECT_EQ(other.PenSize, 4);
  EXPECT_EQ(other.FillMode, 0) << "\"Fill_Mode\" is read with default 0";
}

TEST_F(ToolOptionsTest, AFillModeOfNoCheckedItemReadsBackAsTheLastItem) {
  // kFillModeItems is one past the last valid index, and reading clamps it to kFillModeItems - 1.
  WriteSettingInteger("Drawing_Tools_Options", "Fill_Mode", kFillModeItems);
  EXPECT_EQ(ReadToolOptions("Drawing_Tools_Options", {}).FillMode, kFillModeItems - 1);
  // A negative stored mode such as -3 reads back as 0, the first item.
  WriteSettingInteger("Drawing_Tools_Options", "Fill_Mode", -3);
  EXPECT_EQ(ReadToolOptions("Drawing_Tools_Options", {}).FillMode, 0);
}

}  // namespace
