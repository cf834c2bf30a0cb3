// The selection commands on the document without a window: the undo ring
// across its wrap, "Select All" with its modes, the drawn-shape combination,
// moving, feathering, imports, the picture-property selections, fitting to
// the work area, the layer's alpha, memory, and the blends that keep edits
// inside the selection; and where the work-area commands put the work area.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/picture_load_save.h"
#include "app/selection_commands.h"
#include "app/work_area_rules.h"
#include "document_fixture.h"
#include "layers_fixture.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"

namespace {

namespace fs = std::filesystem;
using layertest::Fill24;
using layertest::Fill32;
using layertest::LayersTest;

// All three helpers share the one document state. As members they are built in declaration order,
// so ops and layers exist before cmd is given them.
class SelectionCommandsTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    // The mask files and imported pictures are read and written as picture files, so the codecs
    // are set up before any test touches a file.
    doctest::EnsureCodecs();
    // Every test starts from a 20 x 10 black background whose size becomes the picture's, the size
    // the cell array and the mask files use.
    Fill24(*state.Background, 20, 10, 0, 0, 0);
    state.TakeBackgroundSize();
  }
  // Reads the mask file back on every call, so it checks what was written to disk rather than the
  // cells. In these files 0 is fully selected and 255 is not selected.
  int MaskByte(int x, int y) {
    TBitmap mask;
    LoadMaskPicture(ops.MaskFileName(), mask);
    return mask.ScanLine(y)[x];
  }
  // A mask file with the given selected rectangle (byte `level` inside).
  void WriteMask(const TRect& r, uint8_t level = 0, int w = 20, int h = 10) {
    // The file is saved first and the cells are then built from the same bitmap, so both agree.
    // Nothing here pushes an undo step.
    TBitmap mask;
    MakeGrayMask(mask, w, h, 255);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) mask.ScanLine(y)[x] = level;
    mask.SaveToFile(ops.MaskFileName());
    ops.MaskArrayFromBitmap(mask, kMaskThresholdDefault);
    ops.EnableSelection();
  }
  // Counts only the picture's cells. The spare column and row that the array holds past the
  // picture's edge are left out.
  int SelectedCells() {
    int n = 0;
    for (int x = 0; x < state.PictureWidth; ++x)
      for (int y = 0; y < state.PictureHeight; ++y) n += state.SelectionMask[x][y] ? 1 : 0;
    return n;
  }
  TSelectionOps ops{state};
  TLayerOps layers{state};
  TSelectionCommands cmd{state, ops, layers};
};

// --- Undo ring ----------------------------------------------------------------------------

TEST_F(SelectionCommandsTest, UndoWalksBackToTheFirstFileAndRedoForwardAgain) {
  // Twelve changes, change i selecting the column i: the ring wraps to slot 2.
  WriteMask(Rect(0, 0, 1, 10));
  // Each push keeps the current mask before the next WriteMask replaces it, so change i's undo
  // file holds column i - 1.
  for (int i = 1; i <= 12; ++i) {
    ops.PushSelectionUndo();
    WriteMask(Rect(i, 0, i + 1, 10));
  }
  ASSERT_EQ(state.SelectionUndoPosition, 2);
  // Twelve pushes that leave the position at 2 mean the ring wrapped, and every one of slots 1 to
  // 10 holds a file.
  for (int k = 1; k <= 10; ++k) EXPECT_TRUE(fs::exists(ops.UndoMaskFileName(k))) << k;
  // Two steps back (files 2 and 1), each bringing the previous column; the
  // way back ends at position 0 although the files 3 to 10 are still there.
  for (int i = 11; i >= 10; --i) {
    ASSERT_TRUE(cmd.CanUndoSelection()) << "step back to column " << i;
    ASSERT_TRUE(cmd.UndoSelection());
    EXPECT_EQ(MaskByte(i, 0), 0) << "column " << i;
    EXPECT_EQ(MaskByte(i + 1, 0), 255);
    EXPECT_EQ(state.SelectionMask[i][5], 1);
    EXPECT_EQ(SelectedCells(), 10);
  }
  EXPECT_EQ(state.SelectionUndoPosition, 0);
  EXPECT_FALSE(cmd.CanUndoSelection());
  EXPECT_FALSE(cmd.UndoSelection());
  // A refused undo leaves the mask as the last undo made it.
  EXPECT_EQ(MaskByte(10, 0), 0);
  // And forward again to the twelfth change; the file after it is older.
  for (int i = 11; i <= 12; ++i) {
    ASSERT_TRUE(cmd.RedoSelection()) << i;
    EXPECT_EQ(MaskByte(i, 0), 0) << i;
    EXPECT_EQ(MaskByte(i - 1, 0), 255) << i;
  }
  EXPECT_FALSE(cmd.CanRedoSelection());
  // Redo returns exactly to where the twelfth change left the ring.
  EXPECT_EQ(state.SelectionUndoPosition, 2);
}

TEST_F(SelectionCommandsTest, ANewChangeDropsTheStepsThatCouldBeRedone) {
  WriteMask(Rect(0, 0, 1, 10));
  for (int i = 1; i <= 4; ++i) {
    ops.PushSelectionUndo();
    WriteMask(Rect(i, 0, i + 1, 10));
  }
  ASSERT_TRUE(cmd.UndoSelection());
  ASSERT_TRUE(cmd.UndoSelection());
  EXPECT_TRUE(cmd.CanRedoSelection());
  // At position 2 this push stores the column-2 mask and moves to position 3, while slot 4 keeps a
  // file from before the undos.
  ops.PushSelectionUndo();
  WriteMask(Rect(9, 0, 10, 10));
  EXPECT_FALSE(cmd.CanRedoSelection()) << "the undo file after the position is stale";
  EXPECT_TRUE(fs::exists(ops.UndoMaskFileName(state.SelectionUndoPosition + 1)));
  ASSERT_TRUE(cmd.UndoSelection());
  EXPECT_EQ(MaskByte(2, 0), 0) << "the way back leads through the change made after the undos";
}

TEST_F(SelectionCommandsTest, UndoAfterSelectAllBringsTheOldMaskAndRedoTheSelectAll) {
  WriteMask(Rect(2, 2, 4, 4));
  state.SetWorkArea(Rect(5, 1, 9, 3));
  // Without plus, the old 2 x 2 selection is replaced, not kept.
  cmd.SelectAll(false);
  EXPECT_EQ(MaskByte(5, 1), 0);
  EXPECT_EQ(MaskByte(2, 2), 255);
  ASSERT_TRUE(cmd.UndoSelection());
  EXPECT_EQ(MaskByte(2, 2), 0);
  EXPECT_EQ(MaskByte(5, 1), 255);
  EXPECT_EQ(SelectedCells(), 4);
  EXPECT_TRUE(cmd.CanRedoSelection());
  ASSERT_TRUE(cmd.RedoSelection());
  EXPECT_EQ(MaskByte(5, 1), 0);
  // The count is 5 x 3 rather than 4 x 2 because Select All takes one column and one row past the
  // work area's right and bottom edges.
  EXPECT_EQ(SelectedCells(), 5 * 3);
}

// --- Select All, combine, move --------------------------------------------------------------

TEST_F(SelectionCommandsTest, SelectAllSelectsExactlyTheWorkAreaAndAddsWithPlus) {
  // Byte 100 still counts as selected in the cells under the default threshold, so the old
  // selection is four cells.
  WriteMask(Rect(0, 0, 2, 2), 100);  // a soft selection
  state.SetWorkArea(Rect(5, 1, 9, 3));
  cmd.SelectAll(true);
  EXPECT_EQ(SelectedCells(), 4 + 5 * 3) << "old cells kept, the work area and one column and row more added";
  EXPECT_EQ(MaskByte(0, 0), 0) << "the old selection survives only as its cells: hard";
  EXPECT_EQ(MaskByte(9, 3), 0) << "the column and row of the right and bottom edges";
  EXPECT_EQ(MaskByte(10, 2), 255);
  EXPECT_EQ(MaskByte(8, 4), 255);
  EXPECT_EQ(state.WorkArea, Rect(0, 0, 20, 10)) << "afterwards the work area is the whole picture";
  // Select All left the work area at the whole picture, so it is set again for the plain mode.
  state.SetWorkArea(Rect(5, 1, 9, 3));
  cmd.SelectAll(false);
  EXPECT_EQ(SelectedCells(), 15);
  EXPECT_EQ(MaskByte(0, 0), 255);
  // At the picture's edges the column and row past the work area are the
  // cell array's spare ones; the mask file holds the picture only.
  cmd.SelectAll(false);
  // The previous Select All again widened the work area to the whole picture. So this call selects
  // all 200 cells and also marks the spare column at index 20 and the spare row at index 10.
  EXPECT_EQ(SelectedCells(), 20 * 10);
  EXPECT_EQ(state.SelectionMask[20][5], 1);
  EXPECT_EQ(state.SelectionMask[5][10], 1);
  EXPECT_EQ(state.SelectionMask[20][10], 1);
  EXPECT_EQ(state.SelectionMask[21][5], 0) << "only one column past the work area";
}

TEST_F(SelectionCommandsTest, ADrawnShapeReplacesAddsOrSubtractsByItsCoverage) {
  // The shape: white (full) at (1, 1), grey 127 (half) at (2, 1), black elsewhere.
  auto shape = [] {
    // Replace turns a shape pixel p into mask byte 255 - p: white 255 gives 0, grey 127 gives 128
    // and black gives 255.
    TBitmap b;
    Fill24(b, 20, 10, 0, 0, 0);
    b.SetPixel(1, 1, RGB(255, 255, 255));
    b.SetPixel(2, 1, RGB(127, 127, 127));
    auto stream = std::make_unique<TMemoryStream>();
    BitmapToStream(b, *stream);
    return stream;
  };
  // Let w be the shape's mask weight (0 full, 128 half) and m the old byte. Add keeps min(m, w),
  // and subtract gives 255 - w + Round(w m / 255). For half over 100 that is 127 + Round(50.2) =
  // 177.
  const struct {
    int mode;
    int before;  // mask byte before at (1, 1) and (2, 1); -1: no mask file
    int full, half;
  } cases[] = {
      {0, -1, 0, 128},   // replace: the shape's own weights
      {1, 200, 0, 128},  // add: the smaller of the two
      {1, 50, 0, 50},
      {2, 0, 255, 127},  // subtract: 255 - v + Round(v m / 255)
      {2, 100, 255, 177},
      {2, 255, 255, 255},  // over an unselected area nothing changes
  };
  for (const auto& c : cases) {
    fs::remove(ops.MaskFileName());
    // The old selection covers only (1, 1) and (2, 1), the two shape pixels that are not black.
    if (c.before >= 0) WriteMask(Rect(1, 1, 3, 2), uint8_t(c.before));
    auto stream = shape();
    cmd.CombineDrawnSelection(c.mode, *stream);
    EXPECT_EQ(stream->Size(), 0) << "the shared stream is emptied";
    EXPECT_EQ(MaskByte(1, 1), c.full) << "mode " << c.mode << " over " << c.before;
    EXPECT_EQ(MaskByte(2, 1), c.half) << "mode " << c.mode << " over " << c.before;
    // A black shape pixel leaves an unselected byte unselected in every mode.
    EXPECT_EQ(MaskByte(5, 5), 255);
  }
  fs::remove(ops.MaskFileName());
  auto stream = shape();
  cmd.CombineDrawnSelection(2, *stream);
  EXPECT_FALSE(ops.MaskFileExists()) << "nothing to subtract from";
}

TEST_F(SelectionCommandsTest, AMovedSelectionLosesWhatLeftThePicture) {
  // The selection is columns 2..5 and rows 2..3: eight cells at weight 40.
  WriteMask(Rect(2, 2, 6, 4), 40);
  // Pressed at (3, 3) and released at (18, 4): moved by (15, 1).
  cmd.MoveSelection({3, 3}, {18, 4});
  EXPECT_EQ(SelectedCells(), 3 * 2) << "columns 17..19 stay inside";
  EXPECT_EQ(state.SelectionMask[17][3], 1);
  EXPECT_EQ(state.SelectionMask[2][2], 0);
  EXPECT_EQ(MaskByte(17, 3), 40) << "the file moves with the cells, its weights kept";
  EXPECT_EQ(MaskByte(19, 4), 40);
  EXPECT_EQ(MaskByte(17, 2), 255);
  // Moved by (-15, -1), the six surviving cells land on columns 2..4 and rows 2..3.
  cmd.MoveSelection({18, 4}, {3, 3});
  EXPECT_EQ(SelectedCells(), 6) << "moving back does not restore the lost part";
  EXPECT_EQ(state.SelectionMask[2][2], 1);
  EXPECT_EQ(state.SelectionMask[5][2], 0);
  EXPECT_EQ(MaskByte(4, 3), 40);
  EXPECT_EQ(MaskByte(5, 3), 255);
}

// --- Feather, invert, fill holes ----------------------------------------------------------

TEST_F(SelectionCommandsTest, FeatherBlursOnlyTheBoxWidenedByTwoAndAHalfRadii) {
  // The picture is widened so that the feather's reach of 25 columns stays inside it to the right
  // of the box.
  Fill24(*state.Background, 120, 30, 0, 0, 0);
  state.TakeBackgroundSize();
  WriteMask(Rect(10, 0, 20, 30), 0, 120, 30);  // box columns 10..19
  TBitmap before;
  LoadMaskPicture(ops.MaskFileName(), before);
  ASSERT_TRUE(cmd.FeatherSelection(10));
  // WriteMask pushes no step, so the feather's own step is the first.
  EXPECT_EQ(state.SelectionUndoPosition, 1);
  EXPECT_GT(MaskByte(10, 15), 0) << "the edge softens inside";
  EXPECT_LT(MaskByte(30, 15), 255) << "and outside";
  EXPECT_EQ(MaskByte(44, 15), 255) << "from column 19 + 25 on nothing is touched";
  // The same as blurring the 24-bit grey copy over that box, on any number of threads.
  TBitmap reference;
  reference.Assign(before);
  Tmypix pix;
  pix.GrayToRGB24(reference);
  // Columns 10..19 widened by 25 on each side and clipped give columns 0..44. The box already
  // spans all 30 rows, so rows 0..29.
  pix.GaussianBlurRect(reference, 0, 0, 44, 29, 10);
  pix.ToGrayMask8(reference);
  TBitmap after;
  LoadMaskPicture(ops.MaskFileName(), after);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(after.ScanLine(y)[x], reference.ScanLine(y)[x]) << x << "," << y;
  // Now holds the result made with the default number of threads, to compare with the one-thread
  // run below.
  LoadMaskPicture(ops.MaskFileName(), before);
  {
    // The limit lasts only for this block, so the undo and the second feather run on a single
    // thread.
    TParallelLimit one(1);
    cmd.UndoSelection();
    cmd.FeatherSelection(10);
  }
  LoadMaskPicture(ops.MaskFileName(), after);
  for (int y = 0; y < 30; ++y) ASSERT_EQ(std::memcmp(after.ScanLine(y), before.ScanLine(y), 120), 0);
}

TEST_F(SelectionCommandsTest, FeatheringASelectionWithoutCellsIsAStepThatKeepsTheMask) {
  // An empty rectangle leaves every byte at 255 and no cell selected, yet the selection is
  // enabled.
  WriteMask(Rect(0, 0, 0, 0));
  const int position = state.SelectionUndoPosition;
  EXPECT_TRUE(cmd.FeatherSelection(10));
  EXPECT_EQ(state.SelectionUndoPosition, position + 1) << "an undo step";
  EXPECT_TRUE(state.SelectionActive);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(MaskByte(x, y), 255) << x << "," << y;
}

TEST_F(SelectionCommandsTest, InvertAndFillHolesRewriteTheFileAndItsCells) {
  // A ring of selected cells around an unselected hole at (5..6, 4..5).
  WriteMask(Rect(3, 2, 9, 8));
  // The 6 x 6 square's middle 2 x 2 is set back to 255 and the cells are rebuilt from the edited
  // bitmap, so the file and the cells both show the hole.
  TBitmap mask;
  LoadMaskPicture(ops.MaskFileName(), mask);
  for (int y = 4; y < 6; ++y)
    for (int x = 5; x < 7; ++x) mask.ScanLine(y)[x] = 255;
  mask.SaveToFile(ops.MaskFileName());
  ops.MaskArrayFromBitmap(mask, kMaskThresholdDefault);
  cmd.FillSelectionHoles();
  EXPECT_EQ(MaskByte(5, 4), 0) << "the enclosed hole is selected";
  EXPECT_EQ(state.SelectionMask[6][5], 1);
  EXPECT_EQ(MaskByte(0, 0), 255);
  cmd.InvertSelection();
  EXPECT_EQ(MaskByte(0, 0), 0);
  EXPECT_EQ(MaskByte(5, 4), 255);
  // After filling, the square's 36 cells are selected, and inverting leaves the other 164.
  EXPECT_EQ(SelectedCells(), 200 - 36);
  // With the selection off, the command returns before making an undo step.
  ops.DisableSelection();
  const int position = state.SelectionUndoPosition;
  cmd.FillSelectionHoles();
  EXPECT_EQ(state.SelectionUndoPosition, position) << "does nothing while the selection is off";
}

// --- Imports and loads ----------------------------------------------------------------------

TEST_F(SelectionCommandsTest, ABlackAndWhiteImportOfRedGivesLevel85Selected) {
  TBitmap red;
  Fill24(red, 20, 10, 255, 0, 0);
  red.SaveToFile(Run("red.bmp"));
  // Red is 255 + 0 + 0 over three channels, which gives 85. Likewise grey 30, 60, 90 gives (30 +
  // 60 + 90) / 3 = 60.
  cmd.ImportSelectionPicture(Run("red.bmp"), true);
  EXPECT_EQ(MaskByte(0, 0), 85);
  EXPECT_EQ(MaskByte(19, 9), 85);
  EXPECT_EQ(SelectedCells(), 200) << "85 is below 250";
  // Grey: the average of the channels.
  TBitmap grey;
  Fill24(grey, 20, 10, 30, 60, 90);
  grey.SaveToFile(Run("grey.bmp"));
  cmd.ImportSelectionPicture(Run("grey.bmp"), false);
  EXPECT_EQ(MaskByte(3, 3), 60);
}

TEST_F(SelectionCommandsTest, ImportsLargerThanThePictureAreResampledSmallerOnesKeptAndBadOnesRefused) {
  TBitmap big;
  Fill24(big, 40, 20, 255, 255, 255);
  big.SaveToFile(Run("big.bmp"));
  // Both sizes are checked against the 20 x 10 picture. 40 x 20 is brought down to it, while 4 x 3
  // stays as it is and selects only its own 12 black cells.
  cmd.ImportSelectionPicture(Run("big.bmp"), true);
  TBitmap mask;
  LoadMaskPicture(ops.MaskFileName(), mask);
  EXPECT_EQ(mask.Width(), 20);
  EXPECT_EQ(mask.Height(), 10);
  TBitmap small;
  Fill24(small, 4, 3, 0, 0, 0);
  small.SaveToFile(Run("small.bmp"));
  cmd.ImportSelectionPicture(Run("small.bmp"), true);
  LoadMaskPicture(ops.MaskFileName(), mask);
  EXPECT_EQ(mask.Width(), 4);
  EXPECT_EQ(SelectedCells(), 12) << "only the small picture's part is selected";

  std::ofstream(Run("broken.bmp")) << "BM not a picture";
  // An unreadable file throws before any undo step is pushed, and the cells keep the 12 from the
  // small import.
  const int position = state.SelectionUndoPosition;
  EXPECT_ANY_THROW(cmd.ImportSelectionPicture(Run("broken.bmp"), true));
  EXPECT_EQ(state.SelectionUndoPosition, position) << "no undo step for an unread file";
  EXPECT_EQ(SelectedCells(), 12) << "the selection stays";
  EXPECT_ANY_THROW(cmd.ImportSelectionPicture(Run("missing.bmp"), false));
}

TEST_F(SelectionCommandsTest, ALoadedSelectionFileIsResampledAndReadWithThreshold254) {
  TBitmap mask;
  // A 10 x 5 file is stretched to 20 x 10 when kept. With threshold 254, even the weak byte 253
  // selects every cell.
  MakeGrayMask(mask, 10, 5, 253);  // half the picture's size, weak weights everywhere
  mask.SaveToFile(Run("half.bmp"));
  ASSERT_TRUE(cmd.LoadSelectionFile(Run("half.bmp"), false));
  EXPECT_EQ(SelectedCells(), 200) << "253 is below 254";
  EXPECT_FALSE(ops.MaskFileExists()) << "without keep the mask file is not written";
  ASSERT_TRUE(cmd.LoadSelectionFile(Run("half.bmp"), true));
  LoadMaskPicture(ops.MaskFileName(), mask);
  EXPECT_EQ(mask.Width(), 20);
  EXPECT_EQ(mask.Height(), 10);
  // A file that cannot be read returns false and leaves the 200 cells as they were.
  std::ofstream(Run("junk.bmp")) << "junk";
  EXPECT_FALSE(cmd.LoadSelectionFile(Run("junk.bmp"), true));
  EXPECT_EQ(SelectedCells(), 200);
}

TEST_F(SelectionCommandsTest, MemoryKeepsAMaskToLoadLater) {
  // Saving needs a mask file on disk, and loading needs something saved.
  EXPECT_FALSE(cmd.SaveToMemory()) << "no mask file yet";
  EXPECT_FALSE(cmd.LoadFromMemory());
  WriteMask(Rect(1, 1, 3, 3));
  ASSERT_TRUE(cmd.SaveToMemory());
  WriteMask(Rect(10, 5, 12, 7));
  ASSERT_TRUE(cmd.LoadFromMemory());
  EXPECT_EQ(MaskByte(1, 1), 0);
  EXPECT_EQ(MaskByte(10, 5), 255);
  // WriteMask pushes no step, so this undo step comes from LoadFromMemory itself.
  EXPECT_TRUE(cmd.CanUndoSelection());
}

// --- Picture properties, the layer's alpha, fitting ------------------------------------------

TEST_F(SelectionCommandsTest, PicturePropertiesSelectTheirPartsWhateverTheMode) {
  TBitmap picture;
  Fill24(picture, 20, 10, 0, 0, 255);  // blue
  for (int y = 0; y < 10; ++y)
    for (int x = 10; x < 20; ++x) picture.SetPixel(x, y, RGB(255, 0, 0));  // red right half
  // Everything is selected first, yet the red test still leaves the blue half unselected: the
  // property's result replaces the old selection.
  WriteMask(Rect(0, 0, 20, 10));
  cmd.SelectByPictureProperty(spRed, picture, clBlack);
  EXPECT_EQ(state.SelectionMask[15][5], 1) << "red is selected";
  EXPECT_EQ(state.SelectionMask[2][5], 0) << "blue is not";
  Fill24(picture, 20, 10, 0, 0, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.SetPixel(x, y, clWhite);
  cmd.SelectByPictureProperty(spShadesOfGray, picture, clBlack);
  EXPECT_EQ(MaskByte(3, 3), 0) << "white is selected fully";
  EXPECT_EQ(MaskByte(15, 3), 255) << "black not at all";
}

TEST_F(SelectionCommandsTest, TheLayersAlphaSelectsItsOpaquePixelsAtItsPlace) {
  TBitmap layer;
  // Every pixel's fourth byte is 0 except pixel (0, 0), which is set to 255 below.
  Fill32(layer, 4, 3, 9, 9, 9, 0);
  uint8_t* p = layer.ScanLine(0);
  p[3] = 255;  // (0, 0) transparent
  state.ImageLayerCount = 1;
  state.CurrentImageLayer = 1;
  // Placed at (18, -1), the 4 x 3 layer covers columns 18..21 and rows -1..1. Pixel (0, 0) lands
  // on row -1, outside the picture, so it does not change the count.
  state.ImageLayers[1] = TImageLayerInfo{"alpha", 18, -1, 4, 3, 0, 0, true};
  layers.SaveLayerBitmap(1, layer);
  ASSERT_TRUE(cmd.SelectCurrentLayerMask());
  EXPECT_EQ(SelectedCells(), 2 * 2) << "columns 18, 19 and rows 0, 1 are inside the picture";
  EXPECT_EQ(MaskByte(18, 0), 0);
  EXPECT_EQ(MaskByte(17, 0), 255) << "outside the layer: not selected";
  // At layer index 0 the command returns false.
  state.CurrentImageLayer = 0;
  EXPECT_FALSE(cmd.SelectCurrentLayerMask());
}

TEST_F(SelectionCommandsTest, FitToWorkAreaScalesTheSelectedPartIntoIt) {
  // A 2 x 2 block at columns and rows 1..2.
  WriteMask(Rect(1, 1, 3, 3));
  state.SetWorkArea(Rect(10, 2, 18, 10));
  ASSERT_TRUE(cmd.FitToWorkArea());
  EXPECT_EQ(MaskByte(10, 2), 0) << "the 2 x 2 block fills the 8 x 8 area";
  EXPECT_EQ(MaskByte(17, 9), 0);
  EXPECT_EQ(MaskByte(1, 1), 255) << "the old place is empty";
  EXPECT_EQ(MaskByte(9, 5), 255);
  EXPECT_EQ(SelectedCells(), 64);
  fs::remove(ops.MaskFileName());
  EXPECT_FALSE(cmd.FitToWorkArea()) << "nothing without a mask file";
}

// --- Keeping edits inside the selection ----------------------------------------------------

TEST(SelectionBlendTest, TheMaskWeightsNewAgainstOldValues) {
  // One row of four pixels: fresh 200, old 100, and mask weights 0, 255, 128 and 1.
  TBitmap fresh, old, mask;
  Fill24(fresh, 4, 1, 200, 200, 200);
  Fill24(old, 4, 1, 100, 100, 100);
  MakeGrayMask(mask, 4, 1, 0);
  const uint8_t weights[4] = {0, 255, 128, 1};
  for (int x = 0; x < 4; ++x) mask.ScanLine(0)[x] = weights[x];
  TBitmap target;
  target.Assign(old);
  // Only columns 0..2 lie in the work area Rect(0, 0, 3, 1).
  ApplyInsideSelection(fresh, target, mask, Rect(0, 0, 3, 1));
  // Round((1 - m / 255) 200 + m 100 / 255): 200, 100, 149.8 -> 150; column 3 is outside the work area.
  EXPECT_EQ(GetRValue(target.GetPixel(0, 0)), 200);
  EXPECT_EQ(GetRValue(target.GetPixel(1, 0)), 100);
  EXPECT_EQ(GetRValue(target.GetPixel(2, 0)), 150);
  EXPECT_EQ(GetRValue(target.GetPixel(3, 0)), 100);
  TBitmap changed;
  changed.Assign(fresh);
  // The same weighting is written into the changed copy. The wider work area now reaches column 3,
  // where weight 1 gives 199.6.
  RestoreOutsideSelection(old, changed, mask, Rect(0, 0, 4, 1));
  EXPECT_EQ(GetRValue(changed.GetPixel(0, 0)), 200);
  EXPECT_EQ(GetRValue(changed.GetPixel(1, 0)), 100);
  EXPECT_EQ(GetRValue(changed.GetPixel(2, 0)), 150);
  EXPECT_EQ(GetRValue(changed.GetPixel(3, 0)), 200) << "199.6 rounds to 200";

  // Layers: integer division, all four bytes, placed at the layer's position.
  TBitmap lfresh, lold;
  Fill32(lfresh, 2, 1, 200, 200, 200, 0);
  Fill32(lold, 2, 1, 100, 100, 100, 255);
  TBitmap ltarget;
  ltarget.Assign(lold);
  ApplyLayerInsideSelection(lfresh, ltarget, mask, 1, 0);  // layer columns 0, 1 over mask columns 1, 2
  const uint8_t* q = ltarget.ScanLine(0);
  EXPECT_EQ(q[2], 100) << "mask 255 keeps";
  EXPECT_EQ(q[3], 255);
  // (127 * 200 + 128 * 100) / 255 = 38200 / 255 = 149.8, cut to 149. The fourth byte mixes fresh 0
  // with old 255 the same way, giving 128.
  EXPECT_EQ(q[6], (127 * 200 + 128 * 100) / 255) << "149, not rounded";
  EXPECT_EQ(q[7], (128 * 255) / 255);
  TBitmap lchanged;
  lchanged.Assign(lfresh);
  // With offset -1, layer column 0 falls before the mask and is left alone, while layer column 1
  // meets mask weight 0.
  RestoreLayerOutsideSelection(lold, lchanged, mask, -1, 0);  // layer columns 0, 1 over mask columns -1, 0
  EXPECT_EQ(lchanged.ScanLine(0)[2], 200) << "outside the mask: unchanged";
  EXPECT_EQ(lchanged.ScanLine(0)[6], 200) << "mask 0 keeps the changed value";
}

TEST(SelectionBlendTest, CellsRestoreTheUnselectedPixelsOfTheWorkArea) {
  tmaskarray cells;
  cells.SetSize(4, 2);
  // Indexed [x][y], this selects only pixel (1, 0).
  cells[1][0] = 1;
  TBitmap before, target;
  Fill24(before, 4, 2, 1, 2, 3);
  Fill24(target, 4, 2, 9, 9, 9);
  // Only row 0, columns 0..2, is in the work area. There the unselected pixels get the old 1, 2, 3
  // back.
  RestoreOutsideSelectionCells(cells, before, target, Rect(0, 0, 3, 1));
  EXPECT_EQ(target.GetPixel(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(target.GetPixel(1, 0), RGB(9, 9, 9)) << "selected";
  EXPECT_EQ(target.GetPixel(3, 0), RGB(9, 9, 9)) << "outside the work area";
  EXPECT_EQ(target.GetPixel(0, 1), RGB(9, 9, 9));
}

// --- The work area's commands -----------------------------------------------------------------

TEST(WorkAreaRulesTest, CommandsPlaceAndSizeTheWorkArea) {
  const int W = 800, H = 600;
  const TRect whole = Rect(0, 0, W, H);
  // The largest square, 600 x 600, is centred across: (800 - 600) / 2 = 100.
  EXPECT_EQ(SquareWorkArea(whole, W, H), Rect(100, 0, 700, 600));
  // The height is 800 / 1.5 = 533, centred at (600 - 533) / 2 = 33, so the bottom is 566.
  EXPECT_EQ(ApplyAspectRatio(whole, 1.5f, W, H), Rect(0, 33, 800, 566));
  EXPECT_EQ(ApplyAspectRatio(Rect(10, 20, 210, 320), 4.0f / 3.0f, W, H), Rect(10, 20, 235, 320))
      << "a portrait area keeps its height: Round(300 / 1.3333334) = 225";
  EXPECT_EQ(ApplyAspectRatio(Rect(0, 500, 400, 550), 0.5f, W, H), Rect(0, 500, 200, 600))
      << "the ratio's inverse counts the same; cut at the bottom, the width follows";
  EXPECT_EQ(PlaceWorkArea(TWorkAreaPlace::AlignRight, Rect(10, 10, 110, 60), W, H), Rect(700, 10, 800, 60));
  // A 101 x 51 area centred gives (800 - 101) / 2 = 349.5 and (600 - 51) / 2 = 274.5, which go
  // down to 349 and 274.
  EXPECT_EQ(PlaceWorkArea(TWorkAreaPlace::Center, Rect(10, 10, 111, 61), W, H), Rect(349, 274, 450, 325));
  EXPECT_EQ(PlaceWorkArea(TWorkAreaPlace::AlignBottom, Rect(10, 10, 110, 60), W, H), Rect(10, 550, 110, 600));
  // The ratio is width over height: 2.0 keeps the width and halves the height, and 0.5 does the
  // reverse.
  EXPECT_EQ(AdoptRatioWorkArea(Rect(0, 0, 300, 300), 2.0), Rect(0, 0, 300, 150));
  EXPECT_EQ(AdoptRatioWorkArea(Rect(0, 0, 300, 300), 0.5), Rect(0, 0, 150, 300));
}

TEST_F(SelectionCommandsTest, SetWorkAreaClipsAndKeepsTheOldAreaWhenNothingIsLeft) {
  state.SetWorkArea(GrowWorkArea(state.WorkArea, 50, 50));
  EXPECT_EQ(state.WorkArea, Rect(0, 0, 20, 10)) << "Increase by 50, 50 on the whole picture changes nothing";
  // Bounds(-2, 3, 10, 5) spans columns -2..7 and rows 3..7. Clipped to the picture, it becomes
  // Rect(0, 3, 8, 8).
  state.SetWorkArea(Bounds(-2, 3, 10, 5));
  EXPECT_EQ(state.WorkArea, Rect(0, 3, 8, 8)) << "a frame around a layer partly outside";
  // Shrinking the 8 x 5 area by 5 on each side leaves no width or height.
  state.SetWorkArea(GrowWorkArea(state.WorkArea, -5, -5));
  EXPECT_EQ(state.WorkArea, Rect(0, 3, 8, 8)) << "a decrease that leaves nothing keeps the old area";
  state.SetWorkArea(Bounds(30, 30, 5, 5));
  EXPECT_EQ(state.WorkArea, Rect(0, 3, 8, 8)) << "a layer wholly outside keeps the old area";
}

}  // namespace
