// The selection's mask file and cells as the canvas's selection tools write
// them, the selection undo copies, and the work area's clipping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/document_state.h"
#include "app_fixtures.h"
#include "layers_fixture.h"

namespace {

namespace fs = std::filesystem;
using layertest::LayersTest;

class SelectionMaskTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    layertest::Fill24(*state.Background, 6, 4, 0, 0, 0);
    state.TakeBackgroundSize();
  }
  // The mask file's byte at (x, y).
  int MaskByte(int x, int y) {
    TBitmap mask;
    LoadMaskPicture(selection.MaskFileName(), mask);
    return mask.ScanLine(y)[x];
  }
  void SetCells(std::initializer_list<TPoint> points) {
    selection.ClearSelectionMask();
    for (TPoint p : points) state.SelectionMask[p.X][p.Y] = 1;
  }
  TSelectionOps selection{state};
};

TEST_F(SelectionMaskTest, ModesReplaceAddAndSubtract) {
  EXPECT_FALSE(selection.MaskFileExists());
  SetCells({{1, 1}});
  selection.WriteSelectionFile(2);
  EXPECT_FALSE(selection.MaskFileExists()) << "nothing to subtract from";
  selection.WriteSelectionFile(1);
  ASSERT_TRUE(selection.MaskFileExists()) << "adding to nothing replaces";
  EXPECT_EQ(MaskByte(1, 1), 0);
  EXPECT_EQ(MaskByte(0, 0), 255);

  SetCells({{2, 1}, {3, 2}});
  selection.WriteSelectionFile(1);
  EXPECT_EQ(MaskByte(1, 1), 0) << "kept";
  EXPECT_EQ(MaskByte(2, 1), 0) << "added";

  SetCells({{1, 1}});
  selection.WriteSelectionFile(2);
  EXPECT_EQ(MaskByte(1, 1), 255) << "taken away";
  EXPECT_EQ(MaskByte(3, 2), 0);
  EXPECT_EQ(state.SelectionMask[1][1], 0) << "after a subtraction the cells follow the file";
  EXPECT_EQ(state.SelectionMask[2][1], 1);
  EXPECT_EQ(state.SelectionMask[3][2], 1);

  SetCells({{5, 3}});
  selection.WriteSelectionFile(0);
  EXPECT_EQ(MaskByte(2, 1), 255) << "replaced";
  EXPECT_EQ(MaskByte(5, 3), 0);
  TBitmap mask;
  LoadMaskPicture(selection.MaskFileName(), mask);
  EXPECT_EQ(mask.Width(), 6);
  EXPECT_EQ(mask.Height(), 4);
  EXPECT_EQ(mask.PixelFormat(), pf8bit);
}

TEST_F(SelectionMaskTest, CellsComeFromTheMaskBelowTheThreshold) {
  TBitmap mask;
  MakeGrayMask(mask, 6, 4, 255);
  mask.ScanLine(0)[0] = 251;
  mask.ScanLine(0)[1] = 252;
  mask.ScanLine(3)[5] = 0;
  state.SelectionMask[2][2] = 1;
  selection.MaskArrayFromBitmap(mask, 252);
  EXPECT_EQ(state.SelectionMask[0][0], 1);
  EXPECT_EQ(state.SelectionMask[1][0], 0);
  EXPECT_EQ(state.SelectionMask[5][3], 1);
  EXPECT_EQ(state.SelectionMask[2][2], 0) << "the cells are cleared first";
}

TEST_F(SelectionMaskTest, TwelveChangesFillTheTenUndoFilesAndWrapToTwo) {
  SetCells({{0, 0}});
  selection.WriteSelectionFile(0);
  for (int i = 0; i < 12; ++i) {
    selection.PushSelectionUndo();
    EXPECT_TRUE(state.SelectionActive);
    SetCells({{i % 6, 1}});
    selection.WriteSelectionFile(0);
  }
  EXPECT_EQ(state.SelectionUndoPosition, 2);
  for (int k = 1; k <= 10; ++k) EXPECT_TRUE(fs::exists(selection.UndoMaskFileName(k))) << k;
  EXPECT_FALSE(fs::exists(selection.UndoMaskFileName(11)));
  // Undo file 2 holds the mask before the twelfth change (the eleventh's cell).
  TBitmap older;
  LoadMaskPicture(selection.UndoMaskFileName(2), older);
  EXPECT_EQ(older.ScanLine(1)[4], 0);
}

// The selection is switched on by its mask file, not by the undo copy before it.
TEST_F(SelectionMaskTest, AFirstUndoCopyNeedsAMaskFileAndTheWrittenMaskSwitchesTheSelectionOn) {
  ASSERT_TRUE(selection.PushSelectionUndo());
  EXPECT_EQ(state.SelectionUndoPosition, 0);
  EXPECT_FALSE(state.SelectionActive) << "no mask file yet";
  SetCells({{1, 1}});
  ASSERT_TRUE(selection.WriteSelectionFile(0));
  EXPECT_TRUE(state.SelectionActive);
  selection.DisableSelection();
  EXPECT_FALSE(state.SelectionActive);
}

// A change put back before its mask file was written: the cells, the switch,
// the undo ring and the undo file that the copy replaced are as before it.
TEST_F(SelectionMaskTest, ACancelledChangePutsBackCellsSwitchAndTheReplacedUndoFile) {
  SetCells({{0, 0}});
  ASSERT_TRUE(selection.WriteSelectionFile(0));
  { std::ofstream(selection.UndoMaskFileName(1)) << "a step to redo"; }
  state.SelectionRedoSteps = 1;
  ASSERT_TRUE(selection.PushSelectionUndo());
  EXPECT_EQ(state.SelectionUndoPosition, 1);
  SetCells({{3, 3}, {4, 3}});
  selection.DisableSelection();
  selection.CancelSelectionChange();
  EXPECT_TRUE(state.SelectionActive);
  EXPECT_EQ(state.SelectionMask[0][0], 1);
  EXPECT_EQ(state.SelectionMask[3][3], 0);
  EXPECT_EQ(state.SelectionUndoPosition, 0);
  EXPECT_EQ(state.SelectionUndoSteps, 0);
  EXPECT_EQ(state.SelectionRedoSteps, 1);
  std::ifstream step(selection.UndoMaskFileName(1));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(step), {}), "a step to redo");
  // Without an open change there is nothing to put back.
  SetCells({{5, 3}});
  selection.CancelSelectionChange();
  EXPECT_EQ(state.SelectionMask[5][3], 1);
}

// The undo copy goes through the file-copy component: it replaces an old
// undo file without asking, and a copy that fails says so and does not count
// as an undo step.
TEST_F(SelectionMaskTest, UndoCopiesReplaceSilentlyAndAFailedOneIsReported) {
  apptest::MessageRecorder messages;
  SetCells({{0, 0}});
  selection.WriteSelectionFile(0);
  { std::ofstream(selection.UndoMaskFileName(1)) << "an old step"; }
  selection.PushSelectionUndo();
  EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
  EXPECT_EQ(state.SelectionUndoPosition, 1);
  TBitmap copy;
  LoadMaskPicture(selection.UndoMaskFileName(1), copy);
  EXPECT_EQ(copy.ScanLine(0)[0], 0) << "the old undo file was replaced by the mask";

  // Undo file 2 cannot be written (a folder stands in its place).
  fs::create_directories(selection.UndoMaskFileName(2));
  selection.PushSelectionUndo();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_NE(messages.boxes[0].text.find(selection.UndoMaskFileName(2)), std::string::npos) << messages.boxes[0].text;
  EXPECT_EQ(state.SelectionUndoPosition, 1) << "no step was recorded";
}

TEST_F(SelectionMaskTest, TheWorkAreaIsClippedToThePicture) {
  state.SetWorkArea(TRect{-5, 1, 50, 3});
  EXPECT_EQ(state.WorkArea.Left, 0);
  EXPECT_EQ(state.WorkArea.Top, 1);
  EXPECT_EQ(state.WorkArea.Right, 6);
  EXPECT_EQ(state.WorkArea.Bottom, 3);
  EXPECT_FALSE(state.WorkAreaIsWholePicture());
  state.SetWorkArea(TRect{0, 0, 6, 4});
  EXPECT_TRUE(state.WorkAreaIsWholePicture());
}

}  // namespace
