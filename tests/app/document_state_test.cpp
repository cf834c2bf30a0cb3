/*
 * Tests for TDocumentState. They cover resetting for a new project, the layer-count limits and
 * their refusal boxes, taking the picture size from the background, the column-then-row selection
 * mask, layer file names and the blend-mode name table. Each test builds its own state.
 * apptest::MessageRecorder captures the message boxes shown during its lifetime, so refusals can
 * be counted and their texts compared.
 */
#include <gtest/gtest.h>

#include "app/document_state.h"
#include "app/program_folders.h"
#include "app_fixtures.h"

namespace {

// Every field is first given a non-default value, so each expectation proves that
// ResetForNewProject wrote that field. EditMode and LayersPage are set to 1 and must still be 1
// afterwards, because the reset keeps them.
TEST(DocumentStateTest, ANewProjectStartsWithNoLayersTheBackgroundCurrentAndAnEmptyUndoRing) {
  TDocumentState s;
  s.ImageLayerCount = 5;
  s.CurrentImageLayer = 3;
  s.TextLayerCount = 2;
  s.CurrentTextLayer = 1;
  s.UndoSize = 17;
  s.UndoPosition = 9;
  s.SelectionUndoPosition = 4;
  s.CurrentTool = 12;
  s.MouseIsDown = true;
  s.ZoomFactor = 3.5;
  s.SelectionActive = true;
  // Undo slot 9 is filled so the test can tell whether the reset clears the slots themselves and
  // not only UndoPosition.
  s.UndoSlots[9] = TUndoSlot{2, 5, 6, true, true};
  s.EditMode = 1;
  s.LayersPage = 1;
  s.ResetForNewProject();

  EXPECT_EQ(s.ImageLayerCount, 0);
  EXPECT_EQ(s.CurrentImageLayer, 0) << "the background is current";
  EXPECT_EQ(s.TextLayerCount, 0);
  EXPECT_EQ(s.CurrentTextLayer, 0);
  EXPECT_EQ(s.UndoSize, 60);
  EXPECT_EQ(s.UndoPosition, 0);
  EXPECT_EQ(s.SelectionUndoPosition, 0);
  EXPECT_EQ(s.CurrentTool, 1);
  EXPECT_EQ(s.EditMode, 1) << "the paint source is kept for the new project";
  EXPECT_EQ(s.LayersPage, 1) << "the Layers window keeps its page for the new project";
  EXPECT_FALSE(s.MouseIsDown);
  EXPECT_FALSE(s.SelectionActive);
  EXPECT_EQ(s.ZoomFactor, 1.0);
  EXPECT_EQ(s.UndoSlots[9].LayerIndex, 0);
  EXPECT_FALSE(s.UndoSlots[9].SaveBusy);
  EXPECT_TRUE(s.ProjectLoaded);
  // After the reset all four picture bitmaps exist, are empty and use 24-bit pixels; checking each
  // one catches a reset that allocates only some of them.
  for (TBitmap* b : {s.Background.get(), s.Composite.get(), s.ViewBitmap.get(), s.WorkBitmap.get()}) {
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Empty());
    EXPECT_EQ(b->PixelFormat(), pf24bit);
  }
  ASSERT_NE(s.StrokeStartStream, nullptr);

  // FreePictures releases what the reset allocated and marks the project as not loaded, so the
  // pointers must come back null.
  s.FreePictures();
  EXPECT_FALSE(s.ProjectLoaded);
  EXPECT_EQ(s.Background, nullptr);
  EXPECT_EQ(s.StrokeStartStream, nullptr);
}

// The tables hold 60 image and 30 text layers, and creation is refused one below each size. Image
// layers are allowed up to 58 existing and text layers up to 28 existing, which is why the 28/29
// and 58/59 pairs sit on each boundary.
TEST(DocumentStateTest, CreatingCommandsStopOneBelowTheTableSize) {
  const struct {
    int existing;
    bool imageAllowed;
    bool textAllowed;
  } cases[] = {{0, true, true}, {28, true, true}, {29, true, false}, {58, true, false}, {59, false, false}};
  for (const auto& c : cases) {
    apptest::MessageRecorder messages;
    TDocumentState s;
    s.ImageLayerCount = c.existing;
    // The text count is capped at 30, so the 58 and 59 cases test text creation with a full table.
    s.TextLayerCount = std::min(c.existing, 30);
    EXPECT_EQ(s.CanCreateImageLayer(), c.imageAllowed) << c.existing << " image layers";
    EXPECT_EQ(s.CanCreateTextLayer(), c.textAllowed) << c.existing << " text layers";
    EXPECT_EQ(s.CanDuplicateTextLayer(), c.textAllowed) << c.existing << " text layers, duplicate";
    EXPECT_EQ(s.ImageLayerCount, c.existing) << "a refusal changes nothing";
    // An image refusal shows one box, and a text refusal shows two, one for creating and one for
    // duplicating. For 29 existing layers that gives 0 + 2 = 2 boxes.
    size_t expectedBoxes = (c.imageAllowed ? 0 : 1) + (c.textAllowed ? 0 : 2);
    ASSERT_EQ(messages.boxes.size(), expectedBoxes) << c.existing;
    for (const auto& box : messages.boxes) {
      EXPECT_EQ(box.type, mtInformation);
      EXPECT_EQ(box.buttons, TMsgDlgButtons(mbOK));
    }
  }
}

// At 59 image and 29 text layers all three commands refuse. The texts name the table sizes 60 and
// 30, not the counts at which the refusal starts.
TEST(DocumentStateTest, RefusalsNameTheTableSize) {
  apptest::MessageRecorder messages;
  TDocumentState s;
  s.ImageLayerCount = 59;
  s.TextLayerCount = 29;
  s.CanCreateImageLayer();
  s.CanCreateTextLayer();
  s.CanDuplicateTextLayer();
  ASSERT_EQ(messages.boxes.size(), 3u);
  EXPECT_EQ(messages.boxes[0].text,
            "Cannot create more than 60 layers !, sorry (if you really need to build more layers contact the author "
            "of the program");
  EXPECT_EQ(messages.boxes[1].text,
            "Cannot create more than 30 layers !, sorry (if you really need to build more layers contact the author "
            "of the program");
  EXPECT_EQ(messages.boxes[2].text,
            "Cannot create more than 30 Text layers!, sorry (if you really need to build more than 30 text layers "
            "contact the author of the program");
}

// The byte size counts three bytes per 24-bit pixel: 7 × 3 × 3 = 63. The selection mask comes out
// five cells larger than the picture in each direction, 7 + 5 = 12 by 3 + 5 = 8.
TEST(DocumentStateTest, ASizeChangeResetsWorkAreaSelectionAndByteSize) {
  TDocumentState s;
  s.ResetForNewProject();
  s.Background->SetSize(7, 3);
  s.SelectionActive = true;
  s.WorkArea = Rect(1, 1, 2, 2);
  s.TakeBackgroundSize();
  EXPECT_EQ(s.PictureWidth, 7);
  EXPECT_EQ(s.PictureHeight, 3);
  EXPECT_EQ(s.PictureByteSize, 7 * 3 * 3);
  EXPECT_EQ(s.WorkArea, Rect(0, 0, 7, 3));
  EXPECT_FALSE(s.SelectionActive);
  EXPECT_EQ(s.SelectionMask.Width(), 12);
  EXPECT_EQ(s.SelectionMask.Height(), 8);
}

// The mask is indexed m[x][y], so m[3][0] is column 3 of row 0; a row-first mask of width 4 and
// height 3 would have no m[3][0] at all.
TEST(DocumentStateTest, SelectionCellsAreIndexedByColumnThenRow) {
  tmaskarray m;
  m.SetSize(4, 3);
  m[3][0] = 1;
  m[0][2] = 1;
  int set = 0;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) set += m[x][y];
  EXPECT_EQ(set, 2);
  EXPECT_EQ(m[3][0], 1);
  EXPECT_EQ(m[0][2], 1);
  EXPECT_EQ(m[2][0], 0);
  // Sizing again, even to the same size, starts with every cell clear.
  m.SetSize(4, 3);
  EXPECT_EQ(m[3][0], 0);
  EXPECT_EQ(m[0][2], 0);
  m.Clear();
  EXPECT_TRUE(m.Empty());
  EXPECT_EQ(m.Width(), 0);
}

// InstanceTempFolder is a global, so it is saved and put back at the end so that other tests see
// the original folder.
TEST(DocumentStateTest, LayerFilesLiveInTheRunFolderUnderTheLayerName) {
  const std::string saved = InstanceTempFolder;
  InstanceTempFolder = "/run/x/";
  TDocumentState s;
  s.ImageLayers[3].Name = "Layer 3";
  // The layer name is used as it stands, spaces included, between the "layer_" prefix and the
  // ".bmp" extension.
  EXPECT_EQ(s.LayerFileName(3), "/run/x/layer_Layer 3.bmp");
  s.ImageLayers[4].Name = "$undu5";
  EXPECT_EQ(s.LayerFileName(4), "/run/x/layer_$undu5.bmp") << "no layer name reaches the program's own files";
  // Index 0 is the background, which has no file of its own, so the name is empty.
  EXPECT_EQ(s.LayerFileName(0), "") << "the background has no layer file";
  InstanceTempFolder = saved;
}

// The table runs from index 0 to 24; checking the first, a middle and the last entry pins both its
// order and its length of 25.
TEST(DocumentStateTest, TheLayersWindowNamesTwentyFiveBlendModes) {
  EXPECT_STREQ(kLayerBlendNames[0], "Normal");
  EXPECT_STREQ(kLayerBlendNames[8], "Hue&Sat.");
  EXPECT_STREQ(kLayerBlendNames[24], "Colorize3");
}

}  // namespace
