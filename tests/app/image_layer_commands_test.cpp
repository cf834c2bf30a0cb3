// The Layer menu's image-layer and group commands on a document.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/image_layer_commands.h"
#include "app/projects.h"
#include "document_fixture.h"

namespace {

namespace fs = std::filesystem;
using doctest::DocumentTest;

// A solid 32-bit picture; the 4th byte is the transparency (0 opaque).
void Solid32(TBitmap& b, int w, int h, uint8_t r, uint8_t g, uint8_t bl, uint8_t t = 0) {
  // Pixels are written in blue, green, red, transparency byte order, so byte 2 of a pixel is its
  // red and byte 3 its transparency, as RedOfLayer and the flatten test read them back.
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 4) p[0] = bl, p[1] = g, p[2] = r, p[3] = t;
  }
  b.Changed();
}

// Each helper writes layer records and layer files straight into the document's state, so a test
// sets up a stack of layers without running any Layer menu command.
class LayerCommandsTest : public DocumentTest {
 protected:
  // Opens a w x h picture with `count` layers "L1".."Ln", layer i a solid
  // (10 i, 0, 0) picture of (i + 1) x 2 pixels at (i, 0).
  void OpenWithLayers(int count, int w = 20, int h = 10) {
    OpenPattern("base.bmp", w, h, 1);
    for (int n = 1; n <= count; ++n) SetLayer(n, 10 * n, n + 1, 2, n, 0);
    // Clearing the boxes here lets a test's messages.boxes.back() refer only to the command it
    // runs.
    messages.boxes.clear();
  }
  // Slot n gets a fresh record, so values left by an earlier use (Transparency, BlendMode,
  // Visible) do not carry over. For example, SetLayer(3, 30, 4, 3, 70, 12) makes "L3", a 4 x 3
  // picture of red 30 placed at (70, 12).
  void SetLayer(int n, int red, int w, int h, int x, int y) {
    TBitmap picture;
    Solid32(picture, w, h, uint8_t(red), 0, 0);
    TImageLayerInfo& l = doc.State.ImageLayers[size_t(n)];
    l = TImageLayerInfo{};
    l.Name = "L" + std::to_string(n);
    l.X = x;
    l.Y = y;
    l.Width = w;
    l.Height = h;
    // The count only ever grows, so setting a lower slot again (as the group test's reset does)
    // keeps the layers above it.
    doc.State.ImageLayerCount = std::max(doc.State.ImageLayerCount, n);
    doc.Layers.SaveLayerBitmap(n, picture);
  }
  // Slots are read from 1 to the count in order, so the names show the stacking order after a
  // reorder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int n = 1; n <= doc.State.ImageLayerCount; ++n) names.push_back(doc.State.ImageLayers[size_t(n)].Name);
    return names;
  }
  // SetLayer fills each layer with red 10 n, so the red byte of pixel (0, 0) tells whose picture
  // now sits in slot n.
  int RedOfLayer(int n) {
    TBitmap picture;
    doc.Layers.LoadLayerBitmap(false, n, picture);
    return picture.ScanLine(0)[2];
  }
};

TEST_F(LayerCommandsTest, DeletingLayerTwoOfFourMovesTheLayersAboveDownWithTheirRecordsAndGroupPlaces) {
  OpenWithLayers(4);
  doc.State.CurrentImageLayer = 3;
  // The undo step keeps layer 3's picture of red 30 before it is overwritten with 99, so undoing
  // after the deletion shows where that record went.
  doc.PushUndo(3);  // layer 3's picture as it is now
  doc.WaitAllUndoSlots();
  TBitmap changed;
  Solid32(changed, 4, 2, 99, 99, 99);
  doc.Layers.SaveLayerBitmap(3, changed);
  // Records for layers 2 and 4 let the test see both cases: the deleted layer's record is marked
  // deleted and layer 4's is renumbered to 3.
  doc.State.UndoSlots[2].LayerIndex = 2;
  doc.State.UndoSlots[3].LayerIndex = 4;
  // The group holds the layer to be deleted: {4, 2, 1} must become {3, 1}.
  doc.State.LayerGroup = {4, 2, 1};
  doc.State.CurrentImageLayer = 2;

  // No is answered first, to show a refusal leaves all four layers.
  messages.answer = mrNo;
  EXPECT_FALSE(DeleteImageLayer(doc));
  EXPECT_EQ(doc.State.ImageLayerCount, 4) << "No keeps the layer";

  messages.answer = mrYes;
  ASSERT_TRUE(DeleteImageLayer(doc));
  EXPECT_EQ(messages.boxes.back().text, kDeleteLayerQuestion);
  EXPECT_EQ(Names(), (std::vector<std::string>{"L1", "L3", "L4"}));
  // Layer 3 was placed at x 3 by OpenWithLayers, so an X of 3 in slot 2 shows the record moved
  // down with the layer.
  EXPECT_EQ(doc.State.ImageLayers[2].X, 3) << "layer 3's place moved down with it";
  EXPECT_FALSE(fs::exists(run / "layer_L2.bmp"));
  EXPECT_EQ(doc.State.UndoSlots[1].LayerIndex, 2) << "layer 3's record follows it to slot 2";
  EXPECT_EQ(doc.State.UndoSlots[2].LayerIndex, kDeletedLayerIndex);
  EXPECT_EQ(doc.State.UndoSlots[3].LayerIndex, 3);
  EXPECT_EQ(doc.State.LayerGroup, (Tgrouparray{3, 1})) << "renumbered, the deleted member gone";
  EXPECT_EQ(doc.State.CurrentImageLayer, 1);

  // The record now says slot 2, where layer 3 went, so the undo puts red 30 back there rather than
  // into slot 3.
  doc.Undo();
  doc.WaitAllUndoSlots();
  EXPECT_EQ(RedOfLayer(2), 30) << "undo brings back the picture of the layer now in slot 2";
}

TEST_F(LayerCommandsTest, DeleteAllEmptiesTablesGroupAndRecords) {
  OpenWithLayers(3);
  doc.State.TextLayerCount = 1;
  doc.State.TextLayers[1].Text = "t";
  doc.State.LayerGroup = {1, 2};
  // Index 0 is the background's record, which must survive; index 3 must become the deleted
  // marker.
  doc.State.UndoSlots[1].LayerIndex = 0;
  doc.State.UndoSlots[2].LayerIndex = 3;
  messages.answer = mrYes;
  ASSERT_TRUE(DeleteAllLayers(doc));
  EXPECT_EQ(messages.boxes.back().text, kDeleteAllLayersQuestion);
  EXPECT_EQ(doc.State.ImageLayerCount, 0);
  EXPECT_EQ(doc.State.TextLayerCount, 0);
  EXPECT_EQ(doc.State.TextLayers[1].Text, "");
  EXPECT_TRUE(doc.State.LayerGroup.empty());
  EXPECT_EQ(doc.State.UndoSlots[1].LayerIndex, 0) << "the background's record stays";
  EXPECT_EQ(doc.State.UndoSlots[2].LayerIndex, kDeletedLayerIndex);
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(fs::exists(run / ("layer_L" + std::to_string(n) + ".bmp")));
}

TEST_F(LayerCommandsTest, SendToBackAndBringToFrontExchangeWithTheEnds) {
  OpenWithLayers(4);
  doc.State.CurrentImageLayer = 4;
  // The current layer is exchanged with slot 1, not shifted: L4 and L1 trade places, L2 and L3
  // stay, and the current slot follows to 1.
  SendLayerToBack(doc);
  EXPECT_EQ(Names(), (std::vector<std::string>{"L4", "L2", "L3", "L1"}));
  EXPECT_EQ(doc.State.CurrentImageLayer, 1);
  doc.State.CurrentImageLayer = 2;
  // From L4 L2 L3 L1 with L2 current, bringing it to the front exchanges it with L1 in slot 4, so
  // slot 4 then holds L2's picture of red 20.
  BringLayerToFront(doc);
  EXPECT_EQ(Names(), (std::vector<std::string>{"L4", "L1", "L3", "L2"}));
  EXPECT_EQ(RedOfLayer(4), 20) << "the pictures travel with the names";
}

// An exchange moves every value of the two slots but their sizes, which
// the next recomposition reads from the layer files again.
TEST_F(LayerCommandsTest, AnExchangeLeavesTheSizesUntilTheFilesAreReadAgain) {
  OpenWithLayers(3);
  TImageLayerInfo& one = doc.State.ImageLayers[1];
  TImageLayerInfo& three = doc.State.ImageLayers[3];
  // Only slot 1 gets these values, so they can be seen arriving in slot 3 while slot 1 takes slot
  // 3's defaults.
  one.Transparency = 30;
  one.BlendMode = 4;
  one.Visible = false;
  SwapImageLayerSlots(doc.State, 1, 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"L3", "L2", "L1"}));
  EXPECT_EQ(three.X, 1);
  EXPECT_EQ(three.Transparency, 30);
  EXPECT_EQ(three.BlendMode, 4);
  EXPECT_FALSE(three.Visible);
  EXPECT_EQ(one.X, 3);
  EXPECT_EQ(one.Transparency, 0);
  EXPECT_TRUE(one.Visible);
  EXPECT_EQ(one.Width, 2) << "slot 1 keeps its size";
  EXPECT_EQ(three.Width, 4);
  // The picture is marked changed so that RefreshPicture recomposes it, and the recomposition
  // reads the widths from the exchanged files: L3's picture is 4 wide, L1's is 2.
  doc.SetPictureUnchanged(false);
  doc.RefreshPicture();
  EXPECT_EQ(one.Width, 4) << "read from L3's file";
  EXPECT_EQ(three.Width, 2);
}

TEST_F(LayerCommandsTest, AlignmentsPlaceTheLayerInTheWorkArea) {
  OpenPattern("wide.bmp", 300, 100, 1);
  SetLayer(1, 50, 101, 21, 7, 9);
  // The work area runs from x 0 to 200 and from y 10 to 90. For the 101 x 21 layer, Bottom gives
  // 90 - 21 = 69 and Right gives 200 - 101 = 99.
  doc.State.WorkArea = Rect(0, 10, 200, 90);
  const struct {
    TLayerAlignment alignment;
    int x, y;
  } cases[] = {
      {TLayerAlignment::Center, 49, 39},  // 0 + (200 - 101) div 2, 10 + (80 - 21) div 2
      {TLayerAlignment::Top, 7, 10},
      {TLayerAlignment::Bottom, 7, 69},
      {TLayerAlignment::Right, 99, 9},
      {TLayerAlignment::Left, 0, 9},
      {TLayerAlignment::CenterHorizontally, 49, 9},
      {TLayerAlignment::CenterVertically, 7, 39},
  };
  for (const auto& c : cases) {
    // Each case starts from (7, 9), so an axis the alignment leaves alone shows 7 or 9.
    doc.State.ImageLayers[1].X = 7;
    doc.State.ImageLayers[1].Y = 9;
    doc.State.CurrentImageLayer = 1;
    AlignImageLayer(doc, c.alignment);
    EXPECT_EQ(doc.State.ImageLayers[1].X, c.x) << int(c.alignment);
    EXPECT_EQ(doc.State.ImageLayers[1].Y, c.y) << int(c.alignment);
  }
  // This area would put a Left alignment at x -10, so a changed X would show; with no current
  // layer, X must stay at 7.
  doc.State.WorkArea = Rect(-10, 0, 200, 100);
  doc.State.CurrentImageLayer = 0;
  AlignImageLayer(doc, TLayerAlignment::Left);
  EXPECT_EQ(doc.State.ImageLayers[1].X, 7) << "nothing moves without a current layer";
}

TEST_F(LayerCommandsTest, MergeWithBackgroundDrawsInsideTheWorkAreaAndHidesTheLayer) {
  OpenPattern("m.bmp", 6, 2, 1);
  TBitmap before;
  before.Assign(*doc.State.Background);
  SetLayer(1, 200, 6, 2, 0, 0);
  // The work area covers columns 2 to 5 of the 6-wide background, so columns 0 and 1 keep their
  // colour while the red 200 layer covers the rest.
  doc.State.WorkArea = Rect(2, 0, 6, 2);
  doc.State.CurrentImageLayer = 1;
  ASSERT_TRUE(MergeWithBackground(doc));
  for (int x = 0; x < 6; ++x) {
    const TColor c = doc.State.Background->GetPixel(x, 1);
    if (x < 2)
      EXPECT_EQ(c, before.GetPixel(x, 1)) << "outside the work area, x " << x;
    else
      EXPECT_EQ(c, RGB(200, 0, 0)) << "inside, x " << x;
  }
  EXPECT_FALSE(doc.State.ImageLayers[1].Visible);
  EXPECT_EQ(doc.State.ImageLayerCount, 1) << "hidden, not removed";
  EXPECT_EQ(doc.State.CurrentImageLayer, 0);
  doc.State.CurrentImageLayer = 1;
  EXPECT_FALSE(MergeWithBackground(doc)) << "a hidden layer is not merged";
}

// With a selection whose mask picture cannot be read the merge stops with the
// file's error: nothing outside the selection is painted over.
TEST_F(LayerCommandsTest, AMergeThroughAnUnreadableSelectionMaskChangesNoPixel) {
  OpenPattern("mask.bmp", 6, 2, 1);
  TBitmap before;
  before.Assign(*doc.State.Background);
  SetLayer(1, 200, 6, 2, 0, 0);
  doc.State.CurrentImageLayer = 1;
  doc.State.SelectionActive = true;
  std::error_code ec;
  // The error_code overload keeps the removal from throwing if the mask is already gone; with the
  // selection active, the merge then has to read this missing file.
  fs::remove(fs::path(doc.Layers.RunFolder()) / kMaskFileName, ec);
  EXPECT_ANY_THROW(MergeWithBackground(doc));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(doc.State.Background->GetPixel(x, 1), before.GetPixel(x, 1)) << "x " << x;
  EXPECT_TRUE(doc.State.ImageLayers[1].Visible) << "the layer was not merged";
}

TEST_F(LayerCommandsTest, MergeAllSkipsHiddenLayersAndNoKeepsThem) {
  OpenPattern("all.bmp", 4, 1, 1);
  // The three 1 x 1 layers sit at columns 0, 1 and 2, so each column of the one-row background
  // shows whether its layer was merged.
  SetLayer(1, 100, 1, 1, 0, 0);
  SetLayer(2, 150, 1, 1, 1, 0);
  SetLayer(3, 250, 1, 1, 2, 0);
  doc.State.ImageLayers[2].Visible = false;
  doc.State.CurrentImageLayer = 3;
  const TColor hiddenSpot = doc.State.Background->GetPixel(1, 0);
  // The No answers the question of also deleting the layers, so the merged layers stay in the
  // table, hidden.
  messages.answer = mrNo;
  MergeAllWithBackground(doc);
  EXPECT_EQ(doc.State.Background->GetPixel(0, 0), RGB(100, 0, 0));
  EXPECT_EQ(doc.State.Background->GetPixel(1, 0), hiddenSpot);
  EXPECT_EQ(doc.State.Background->GetPixel(2, 0), RGB(250, 0, 0));
  EXPECT_EQ(messages.boxes.back().text, kDeleteLayersToo);
  EXPECT_EQ(doc.State.ImageLayerCount, 3);
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(doc.State.ImageLayers[size_t(n)].Visible);
  EXPECT_EQ(doc.State.CurrentImageLayer, 3) << "the current layer comes back";
}

TEST_F(LayerCommandsTest, DuplicateCopiesThePictureAtItsPlaceOpaqueAndNormal) {
  OpenWithLayers(2);
  // The source is made translucent, blended and hidden, so the copy's opaque, normal, visible
  // values show that they were reset rather than copied.
  doc.State.ImageLayers[2].Transparency = 40;
  doc.State.ImageLayers[2].BlendMode = 5;
  doc.State.ImageLayers[2].Visible = false;
  doc.State.CurrentImageLayer = 2;
  ASSERT_EQ(DuplicateImageLayer(doc), 3);
  const TImageLayerInfo& copy = doc.State.ImageLayers[3];
  EXPECT_EQ(copy.Name, "L21");
  EXPECT_EQ(copy.X, 2);
  EXPECT_EQ(copy.Transparency, 0);
  EXPECT_EQ(copy.BlendMode, 0);
  EXPECT_TRUE(copy.Visible);
  EXPECT_EQ(RedOfLayer(3), 20);
  EXPECT_EQ(doc.State.CurrentImageLayer, 3);
}

// A resize preview still pending on the source (the Layers window's popup
// offers "Duplicate" meanwhile) is applied to the source before it is copied:
// the resize and its undo step belong to the source, not to the copy that
// becomes current.
TEST_F(LayerCommandsTest, DuplicateAppliesAPendingResizeToTheSourceFirst) {
  OpenWithLayers(2);
  doc.State.CurrentImageLayer = 2;
  TBitmap unresized;
  // The saved unresized picture, the resize to 6 x 4 and the flag set the state a resize preview
  // leaves behind.
  doc.Layers.LoadLayerBitmap(false, 2, unresized);
  unresized.SaveToFile(doc.Layers.LayerResizeTempFile());
  doc.Layers.ResizeLayer(2, 6, 4, false);
  doc.Layers.LayerResizePending = true;
  // Exactly one new undo step is expected, and it must carry layer 2's index rather than the
  // copy's index 3.
  const int before = doc.State.UndoPosition;

  ASSERT_EQ(DuplicateImageLayer(doc), 3);
  EXPECT_FALSE(doc.Layers.LayerResizePending);
  EXPECT_FALSE(fs::exists(doc.Layers.LayerResizeTempFile()));
  ASSERT_EQ(doc.State.UndoPosition, before + 1);
  EXPECT_EQ(doc.State.UndoSlots[size_t(doc.State.UndoPosition)].LayerIndex, 2) << "the resize's step is the source's";
  TBitmap source, copy;
  doc.Layers.LoadLayerBitmap(false, 2, source);
  doc.Layers.LoadLayerBitmap(false, 3, copy);
  EXPECT_EQ(source.Width(), 6);
  EXPECT_EQ(copy.Width(), source.Width());
  EXPECT_EQ(copy.Height(), source.Height());
}

TEST_F(LayerCommandsTest, FlattenGroupPutsTheResultIntoTheFirstMemberAndUndoBringsItBack) {
  OpenPattern("f.bmp", 8, 4, 1);
  SetLayer(1, 10, 2, 1, 0, 0);
  SetLayer(2, 20, 2, 1, 2, 1);
  SetLayer(3, 30, 2, 1, 5, 2);
  // Member 3 is listed first, so it receives the flattened picture, at the size of the whole 8 x 4
  // picture and placed at (0, 0).
  doc.State.LayerGroup = {3, 1, 2};
  RunGroupCommand(doc, gcFlatten);
  const TImageLayerInfo& f = doc.State.ImageLayers[3];
  EXPECT_EQ(f.X, 0);
  EXPECT_EQ(f.Y, 0);
  EXPECT_FALSE(doc.State.ImageLayers[1].Visible);
  EXPECT_FALSE(doc.State.ImageLayers[2].Visible);
  EXPECT_TRUE(f.Visible);
  EXPECT_TRUE(doc.State.LayerGroup.empty());
  EXPECT_EQ(doc.State.CurrentImageLayer, 3);
  TBitmap result;
  doc.Layers.LoadLayerBitmap(false, 3, result);
  ASSERT_EQ(result.Width(), 8);
  ASSERT_EQ(result.Height(), 4);
  // The lambda returns the red byte and the transparency byte. Point (3, 1) lies inside L2, which
  // is 2 wide at (2, 1), and (6, 2) lies inside L3 at (5, 2).
  auto at = [&](int x, int y) { return std::vector<int>{result.ScanLine(y)[x * 4 + 2], result.ScanLine(y)[x * 4 + 3]}; };
  EXPECT_EQ(at(0, 0), (std::vector<int>{10, 0})) << "member 1 at its place";
  EXPECT_EQ(at(3, 1), (std::vector<int>{20, 0})) << "member 2 at its place";
  EXPECT_EQ(at(6, 2), (std::vector<int>{30, 0})) << "member 3 at its place";
  EXPECT_EQ(at(7, 0)[1], 255) << "elsewhere invisible";

  doc.Undo();
  doc.WaitAllUndoSlots();
  TBitmap back;
  doc.Layers.LoadLayerBitmap(false, 3, back);
  EXPECT_EQ(back.Width(), 2);
  EXPECT_EQ(back.ScanLine(0)[2], 30);
  EXPECT_EQ(doc.State.ImageLayers[3].X, 5);
  EXPECT_EQ(doc.State.ImageLayers[3].Y, 2);
}

TEST_F(LayerCommandsTest, GroupPositionsMoveEveryMember) {
  OpenPattern("g.bmp", 100, 50, 1);
  // Members: widths 10, 20, 4 (heights 5, 6, 3).
  auto reset = [&] {
    SetLayer(1, 10, 10, 5, 10, 5);
    SetLayer(2, 20, 20, 6, 30, 20);
    SetLayer(3, 30, 4, 3, 70, 12);
    doc.State.LayerGroup = {1, 2, 3};
  };
  // Right and bottom edges count their last pixel: L3 ends at 70 + 4 - 1 = 73, and L2 ends at 20 +
  // 6 - 1 = 25.
  doc.State.WorkArea = Rect(2, 3, 90, 40);
  // Edges: leftmost 10, rightmost 73, topmost 5, bottommost 25.
  const struct {
    int command;
    std::array<int, 3> x, y;
  } cases[] = {
      {gcAlignLeft, {2, 22, 62}, {5, 20, 12}},
      {gcAlignRight, {26, 46, 86}, {5, 20, 12}},     // dx = 90 - 73 - 1
      {gcAlignTop, {10, 30, 70}, {3, 18, 10}},
      {gcAlignBottom, {10, 30, 70}, {19, 34, 26}},   // dy = 40 - 25 - 1
      {gcCenterHorizontally, {15, 35, 75}, {5, 20, 12}},  // 2 + 44 - 10 - 31
      {gcCenterVertically, {10, 30, 70}, {11, 26, 18}},  // 3 + 18 - 5 - 10
      {gcCenter, {15, 35, 75}, {11, 26, 18}},
      {gcEdgesLeftmost, {10, 10, 10}, {5, 20, 12}},
      {gcEdgesRightmost, {64, 54, 70}, {5, 20, 12}},
      {gcEdgesTopmost, {10, 30, 70}, {5, 5, 5}},
      {gcEdgesBottommost, {10, 30, 70}, {21, 20, 23}},
  };
  for (const auto& c : cases) {
    // Every command starts from the same places, so its expected values depend on no earlier case.
    reset();
    // The Edges commands line one side up with the group's extreme. Rightmost gives X = 73 - Width
    // + 1 (64, 54, 70), and bottommost gives Y = 25 - Height + 1 (21, 20, 23).
    RunGroupCommand(doc, c.command);
    for (int m = 1; m <= 3; ++m) {
      EXPECT_EQ(doc.State.ImageLayers[size_t(m)].X, c.x[size_t(m - 1)]) << "command " << c.command << " member " << m;
      EXPECT_EQ(doc.State.ImageLayers[size_t(m)].Y, c.y[size_t(m - 1)]) << "command " << c.command << " member " << m;
    }
  }
}

TEST_F(LayerCommandsTest, SpacingFourMembersPutsTheMiddleCentresEquallyApart) {
  OpenPattern("s.bmp", 200, 200, 1);
  // Centres: 0 (member 4), 90 (member 1); members 2 and 3 in between, out of order.
  SetLayer(1, 10, 10, 10, 85, 0);
  SetLayer(2, 20, 6, 10, 70, 0);
  SetLayer(3, 30, 8, 10, 10, 0);
  SetLayer(4, 40, 10, 10, -5, 0);
  doc.State.LayerGroup = {1, 2, 3, 4};
  // Centres are X + Width / 2: 90, 73, 14 and 0. The ends at 0 and 90 stay, and the middle two,
  // ordered by centre (L3, then L2), go to 30 and 60.
  RunGroupCommand(doc, gcSpaceHorizontally);
  EXPECT_EQ(doc.State.ImageLayers[3].X + 8 / 2, 30);
  EXPECT_EQ(doc.State.ImageLayers[2].X + 6 / 2, 60);
  EXPECT_EQ(doc.State.ImageLayers[1].X, 85) << "the ends stay";
  EXPECT_EQ(doc.State.ImageLayers[4].X, -5);
  // With only two members both are ends, so X 3 stays as set.
  doc.State.LayerGroup = {1, 2};
  doc.State.ImageLayers[2].X = 3;
  RunGroupCommand(doc, gcSpaceHorizontally);
  EXPECT_EQ(doc.State.ImageLayers[2].X, 3) << "two members: nothing to space";
}

TEST_F(LayerCommandsTest, HideAllAndShowAllReachTextLayersToo) {
  OpenWithLayers(2);
  doc.State.TextLayerCount = 1;
  doc.State.TextLayers[1].Visible = true;
  // Text layer 1 is counted by TextLayerCount, so it is reached by both the hiding and the
  // showing.
  SetAllLayersVisible(doc, false);
  EXPECT_FALSE(doc.State.ImageLayers[1].Visible);
  EXPECT_FALSE(doc.State.ImageLayers[2].Visible);
  EXPECT_FALSE(doc.State.TextLayers[1].Visible);
  SetAllLayersVisible(doc, true);
  EXPECT_TRUE(doc.State.ImageLayers[2].Visible);
  EXPECT_TRUE(doc.State.TextLayers[1].Visible);
}

}  // namespace
