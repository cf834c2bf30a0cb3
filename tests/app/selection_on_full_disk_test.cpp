// Selection commands on a full disk (the main window, offscreen): a command
// whose mask file cannot be written says so once, naming the file and the
// reason, and leaves the selection exactly as it was: its switch, cells,
// mask file, undo files and place in the undo ring, and the work area.
#include <gtest/gtest.h>

#include <QAction>
#include <QSlider>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/canvas_tools.h"
#include "app/paint_panel.h"
#include "app/selection_commands.h"
#include "app/tool_windows.h"
#include "common/file_size_limit.h"
#include "dialogs/transform_selection_dialog.h"
#include "paint_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using painttest::PaintWindowTest;

// Files of this process may not grow past this while the disk is "full": a
// mask of the 200 x 150 picture (more than 30,000 bytes) does not fit, a
// 20 x 15 one does.
constexpr rlim_t kRoomPerFile = 20000;

// What a failed command must leave as it was.
struct TSelectionState {
  bool Active = false;
  std::vector<uint8_t> Cells;
  std::string Mask, Undo1, Undo2;
  int Position = 0, Steps = 0, RedoSteps = 0;
  TRect WorkArea{};
  bool operator==(const TSelectionState&) const = default;
};

class SelectionOnFullDiskTest : public PaintWindowTest {
 protected:
  void SetUp() override {
    PaintWindowTest::SetUp();
    OpenPicture(200, 150);
    State().SetWorkArea(Rect(5, 5, 120, 90));
  }
  // An 8-bit grey mask of w x h with the box selected, saved as `file`.
  static void WriteMask(const std::string& file, int w, int h, TRect box) {
    TBitmap mask;
    MakeGrayMask(mask, w, h, 255);
    for (int y = box.Top; y < box.Bottom; ++y)
      for (int x = box.Left; x < box.Right; ++x) mask.ScanLine(y)[x] = 0;
    mask.Changed();
    mask.SaveToFile(file);
  }
  // A selection in force with one step to undo and one to redo. A small mask
  // file (cut into the picture) lets its undo copy fit on the full disk;
  // `wholeSize` gives it the picture's size instead.
  void EarlierSelection(bool wholeSize = false) {
    TSelectionOps& ops = form->Selection;
    WriteMask(ops.MaskFileName(), wholeSize ? 200 : 20, wholeSize ? 150 : 15, Rect(2, 2, 10, 8));
    WriteMask(ops.UndoMaskFileName(1), 20, 15, Rect(1, 1, 4, 4));
    WriteMask(ops.UndoMaskFileName(2), 20, 15, Rect(5, 5, 9, 9));
    State().SelectionUndoPosition = 1;
    State().SelectionUndoSteps = 1;
    State().SelectionRedoSteps = 1;
    TBitmap sized;
    form->SelectionCommands.LoadMaskSized(sized);
    ops.MaskArrayFromBitmap(sized, kMaskThresholdDefault);
    ops.EnableSelection();
    ASSERT_EQ(SelectedCells(), 8 * 6);
  }
  TSelectionState Now() {
    TSelectionState s;
    s.Active = State().SelectionActive;
    for (int x = 0; x <= State().PictureWidth; ++x)
      for (int y = 0; y <= State().PictureHeight; ++y) s.Cells.push_back(State().SelectionMask[x][y]);
    s.Mask = doctest::ReadFileText(form->Selection.MaskFileName());
    s.Undo1 = doctest::ReadFileText(form->Selection.UndoMaskFileName(1));
    s.Undo2 = doctest::ReadFileText(form->Selection.UndoMaskFileName(2));
    s.Position = State().SelectionUndoPosition;
    s.Steps = State().SelectionUndoSteps;
    s.RedoSteps = State().SelectionRedoSteps;
    s.WorkArea = State().WorkArea;
    return s;
  }
  void Drag(TPoint a, TPoint b) {
    Press(a);
    Tick(b);
    Release(b);
  }
  void FilledRectangleSelection() {
    form->SelectTool(14);
    TGeometricOptions o = form->RollUp->GeometricOptions();
    o.Filled = true;
    o.Antialias = false;
    form->RollUp->SetGeometricOptions(o);
  }
  // The one box of a mask file that could not be written.
  void ExpectOneBoxNamingTheMaskFile(const std::string& what) {
    ASSERT_EQ(messages.boxes.size(), 1u) << what;
    const std::string& text = messages.boxes[0].text;
    EXPECT_NE(text.find(form->Selection.MaskFileName()), std::string::npos) << what << ": " << text;
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << what << ", the reason: " << text;
    EXPECT_EQ(text.find("Unexpected Error"), std::string::npos) << what << ": " << text;
  }
};

// The first selection of a picture drawn on a full disk: before, the
// selection was switched on without its mask file, so that no outline
// showed and every brush stroke painted nothing until it was disabled.
TEST_F(SelectionOnFullDiskTest, AFirstSelectionThatCannotBeWrittenStaysOffAndBrushesStillPaint) {
  FilledRectangleSelection();
  {
    testsupport::FileSizeLimit full(kRoomPerFile);
    Drag({10, 10}, {50, 50});
  }
  ExpectOneBoxNamingTheMaskFile("the drawn selection");
  EXPECT_FALSE(State().SelectionActive);
  EXPECT_FALSE(form->Selection.MaskFileExists());
  EXPECT_EQ(SelectedCells(), 0);
  EXPECT_TRUE(form->Commands->Action("SpeedButton_HideSelection")->isChecked()) << "no selection: the button is down";

  // Room again: a stroke paints where the failed selection would have been.
  EXPECT_TRUE(RedStrokePaints());
}

// Every command that writes the mask file, from the menu, the tool bar and
// the canvas, with an earlier selection whose undo copy fits.
TEST_F(SelectionOnFullDiskTest, EveryCommandThatCannotWriteTheMaskKeepsTheEarlierSelectionExactly) {
  TBitmap red(200, 150, pf24bit);
  red.Canvas().Brush.Color = RGB(255, 0, 0);
  red.Canvas().FillRect(Rect(0, 0, 200, 150));
  red.SaveToFile(files / "red.bmp");

  struct Case {
    const char* what;
    std::function<void()> prepare;  // runs before the disk fills
    std::function<void()> run;
    bool wholeSizeMask = false;
  };
  const Case cases[] = {
      {"Select All", {}, [&] { EXPECT_TRUE(Run("SelectAll1")); }},
      {"Invert Selection", {}, [&] { EXPECT_TRUE(Run("Inverti1")); }},
      {"Fill Holes", {}, [&] { EXPECT_TRUE(Run("FillHoles1")); }},
      {"Fit to Work Area", {}, [&] { EXPECT_TRUE(Run("FittoWorkArea1")); }},
      {"Select Picture Shades of Gray", {}, [&] { EXPECT_TRUE(Run("SelectPictureShadesofGray1")); }},
      {"Apply Feather", [&] { AnswerQueries({2}); }, [&] { EXPECT_TRUE(Run("Applicasfumatura1")); }},
      {"Load Selection from Memory", [&] { ASSERT_TRUE(Run("SavetoMemory1")); },
       [&] { EXPECT_TRUE(Run("ReadfromMemory1")); }},
      {"Import Selection", [&] { fileAnswer = (files / "red.bmp").string(); },
       [&] { EXPECT_TRUE(Run("AsBlackWhiteSelection1")); }},
      {"drawn rectangle", [&] { FilledRectangleSelection(); }, [&] { Drag({30, 30}, {90, 70}); }},
      {"Magic Wand", [&] { form->SelectTool(tcMagicWand); }, [&] { Drag({60, 60}, {60, 60}); }},
      {"painted selection", [&] { form->SelectTool(tcSelectByPainting); }, [&] { Drag({60, 60}, {90, 60}); }},
      // Pressed outside the selection, the move takes no undo copy: only the
      // moved mask, of the picture's size, meets the full disk.
      {"moved selection", [&] { form->SelectTool(tcMoveSelection); }, [&] { Drag({100, 100}, {130, 120}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierSelection(c.wholeSizeMask);
    if (c.prepare) c.prepare();
    const TSelectionState before = Now();
    messages.boxes.clear();
    {
      testsupport::FileSizeLimit full(kRoomPerFile);
      c.run();
    }
    ExpectOneBoxNamingTheMaskFile(c.what);
    EXPECT_TRUE(Now() == before) << c.what << " changed the selection, its files or the work area";
    EXPECT_TRUE(State().SelectionActive);
    EXPECT_EQ(SelectedCells(), 8 * 6) << c.what;
    EXPECT_FALSE(fs::exists(form->Selection.RunFolder() + "$undumask_kept.bmp")) << c.what;
    EXPECT_EQ(form->Form9, nullptr) << "no window to place an import that failed";
    form->SelectTool(tcNone);
    fileAnswer.clear();
  }
}

// Undo and redo trade the mask file with an undo file by renaming them: they
// need no room on the disk.
TEST_F(SelectionOnFullDiskTest, UndoAndRedoOfASelectionWorkOnAFullDisk) {
  TSelectionOps& ops = form->Selection;
  WriteMask(ops.MaskFileName(), 200, 150, Rect(0, 0, 50, 40));
  WriteMask(ops.UndoMaskFileName(1), 200, 150, Rect(0, 0, 10, 10));
  State().SelectionUndoPosition = 1;
  State().SelectionUndoSteps = 1;
  TBitmap mask;
  LoadMaskPicture(ops.MaskFileName(), mask);
  ops.MaskArrayFromBitmap(mask, kMaskThresholdDefault);
  ops.EnableSelection();
  const std::string present = doctest::ReadFileText(ops.MaskFileName());
  const std::string step = doctest::ReadFileText(ops.UndoMaskFileName(1));
  {
    testsupport::FileSizeLimit full(kRoomPerFile);
    ASSERT_TRUE(Run("UndoSelection"));
    EXPECT_EQ(SelectedCells(), 100);
    EXPECT_EQ(doctest::ReadFileText(ops.MaskFileName()), step);
    EXPECT_EQ(doctest::ReadFileText(ops.UndoMaskFileName(1)), present);
    ASSERT_TRUE(Run("RedoSelection"));
  }
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  EXPECT_EQ(SelectedCells(), 2000);
  EXPECT_EQ(doctest::ReadFileText(ops.MaskFileName()), present);
  EXPECT_EQ(doctest::ReadFileText(ops.UndoMaskFileName(1)), step);
}

}  // namespace
