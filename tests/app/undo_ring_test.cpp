// The undo ring: each change pushes a step written by a writer thread; undo
// and redo give back exactly the earlier pixels across the ring's wrap; the
// ring keeps its oldest and newest steps; failing writers still complete.
#include "app/undo_ring.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_fixtures.h"
#include "app/picture_load_save.h"
#include "layers_fixture.h"

using namespace layertest;
namespace fs = std::filesystem;

namespace {

struct RecordingRingView : TUndoRingView {
  bool canUndo = false, canRedo = false;
  int lost = 0;
  std::string lastLost;
  int sizeChanges = 0;
  void UndoStateChanged(bool u, bool r, int, int) override { canUndo = u, canRedo = r; }
  void UndoStepLost(const std::string& m) override { ++lost, lastLost = m; }
  void PictureSizeChanged() override { ++sizeChanges; }
};

class UndoRingTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    state.CurrentTool = 1;
    ring.RefreshPicture = [this](bool) { ++refreshes; };
  }
  // One change of the background: a step, then the new picture of shade k.
  void ChangeBackground(int k) {
    ring.PushUndo(0);
    Fill24(*state.Background, 8, 6, k, k + 1, k + 2);
  }
  int Shade() const { return PixelAt(*state.Background, 3, 3).r; }
  void AddLayer(const std::string& name, int r, int x, int y) {
    TBitmap b;
    Fill32(b, 4, 3, r, 0, 0, 0);
    ASSERT_TRUE(layers.AddImageLayer(b, -1, name));
    state.ImageLayers[size_t(state.ImageLayerCount)].X = x;
    state.ImageLayers[size_t(state.ImageLayerCount)].Y = y;
  }
  int LayerShade(int n) const {
    TBitmap b;
    layers.LoadLayerBitmap(false, n, b);
    return PixelAt(b, 1, 1).r;
  }

  TLayerOps layers{state};
  RecordingRingView view;
  TUndoRing ring{state, layers, &view};
  int refreshes = 0;
};

TEST_F(UndoRingTest, ChangesUseTheSlotsInTurnAndWrapToSlotOne) {
  ring.SetUndoSize(3);
  const int expected[] = {1, 2, 3, 1, 2};
  for (int i = 0; i < 5; ++i) {
    ChangeBackground(40 + i);
    EXPECT_EQ(state.UndoPosition, expected[i]) << "change " << i + 1;
    EXPECT_FALSE(ring.CanRedo()) << "no newer step exists after change " << i + 1;
    EXPECT_TRUE(ring.CanUndo());
    EXPECT_EQ(view.canRedo, false);
  }
  ring.WaitAllUndoSlots();
  for (int s = 1; s <= 3; ++s) EXPECT_TRUE(fs::exists(ring.SlotFileName(s))) << "slot " << s;
  EXPECT_EQ(ring.UndoSteps(), 3);
  EXPECT_EQ(ring.OldestSlot(), 3);
  EXPECT_EQ(ring.NewestSlot(), 2);
}

TEST_F(UndoRingTest, UndoAndRedoGiveBackTheEarlierPicturesAcrossTheWrap) {
  ring.SetUndoSize(3);
  Fill24(*state.Background, 8, 6, 0, 1, 2);
  // No waits between the changes and the undos: the ring waits for its writers.
  for (int k = 1; k <= 5; ++k) ChangeBackground(k * 10);
  ASSERT_EQ(Shade(), 50);
  const int undone[] = {40, 30, 20};
  for (int expect : undone) {
    ring.Undo();
    EXPECT_EQ(Shade(), expect);
  }
  EXPECT_FALSE(ring.CanUndo()) << "the oldest kept step was reached";
  ring.Undo();
  EXPECT_EQ(Shade(), 20) << "Undo stops at the oldest kept step";
  const int redone[] = {30, 40, 50};
  for (int expect : redone) {
    ASSERT_TRUE(ring.CanRedo());
    ring.Redo();
    EXPECT_EQ(Shade(), expect);
  }
  EXPECT_FALSE(ring.CanRedo());
  ring.Redo();
  EXPECT_EQ(Shade(), 50) << "Redo without a newer step changes nothing";
  // Every pixel came back, not only one.
  TBitmap expected;
  Fill24(expected, 8, 6, 50, 51, 52);
  EXPECT_TRUE(SamePixels(*state.Background, expected));
}

TEST_F(UndoRingTest, ANewChangeDropsTheRedoSteps) {
  for (int k = 1; k <= 4; ++k) ChangeBackground(k * 10);
  ring.Undo();
  ring.Undo();
  ASSERT_EQ(Shade(), 20);
  ASSERT_TRUE(ring.CanRedo());
  ChangeBackground(99);
  EXPECT_FALSE(ring.CanRedo());
  ring.Redo();
  EXPECT_EQ(Shade(), 99);
  ring.Undo();
  EXPECT_EQ(Shade(), 20);
  ring.Undo();
  EXPECT_EQ(Shade(), 10);
}

TEST_F(UndoRingTest, UndoOfAFreshRingDoesNothing) {
  const int before = Shade();
  ring.Undo();
  ring.Redo();
  EXPECT_EQ(Shade(), before);
  EXPECT_EQ(state.UndoPosition, 0);
  EXPECT_EQ(refreshes, 0);
}

TEST_F(UndoRingTest, LayerStepRestoresPicturesAndPositionBothWays) {
  AddLayer("sky", 100, 2, 1);
  ring.PushUndo(1);
  TBitmap changed;
  Fill32(changed, 5, 2, 200, 0, 0, 0);
  layers.SaveLayerBitmap(1, changed);
  state.ImageLayers[1].X = 7;
  state.ImageLayers[1].Y = -3;
  ring.Undo();
  EXPECT_EQ(LayerShade(1), 100);
  EXPECT_EQ(state.ImageLayers[1].X, 2);
  EXPECT_EQ(state.ImageLayers[1].Y, 1);
  int w = 0, h = 0;
  ASSERT_TRUE(layers.ReadLayerFileSize(1, w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  ring.Redo();
  EXPECT_EQ(LayerShade(1), 200);
  EXPECT_EQ(state.ImageLayers[1].X, 7);
  EXPECT_EQ(state.ImageLayers[1].Y, -3);
}

TEST_F(UndoRingTest, StepsOfBackgroundAndLayersInterleaveAcrossTheWrap) {
  ring.SetUndoSize(4);
  AddLayer("a", 1, 0, 0);
  Fill24(*state.Background, 8, 6, 5, 5, 5);
  TBitmap layer;
  // Six changes alternating background and layer: shade k each time.
  for (int k = 1; k <= 6; ++k) {
    if (k % 2) {
      ChangeBackground(10 * k);
    } else {
      ring.PushUndo(1);
      Fill32(layer, 4, 3, 10 * k, 0, 0, 0);
      layers.SaveLayerBitmap(1, layer);
    }
  }
  // Now background 50, layer 60. Four steps kept: changes 3..6.
  struct Expect {
    int background, layer;
  };
  const Expect undo[] = {{50, 40}, {30, 40}, {30, 20}, {10, 20}};
  for (const Expect& e : undo) {
    ring.Undo();
    EXPECT_EQ(Shade(), e.background);
    EXPECT_EQ(LayerShade(1), e.layer);
  }
  EXPECT_FALSE(ring.CanUndo());
  for (int i = 0; i < 4; ++i) ring.Redo();
  EXPECT_EQ(Shade(), 50);
  EXPECT_EQ(LayerShade(1), 60);
}

TEST_F(UndoRingTest, ABackgroundStepTakenBeforeAResizeRestoresTheOldSize) {
  state.WorkArea = Rect(1, 1, 8, 6);
  ring.PushUndo(0);
  Fill24(*state.Background, 20, 10, 1, 2, 3);
  state.TakeBackgroundSize();
  ring.Undo();
  EXPECT_EQ(state.Background->Width(), 8);
  EXPECT_EQ(state.Background->Height(), 6);
  EXPECT_EQ(state.PictureWidth, 8);
  EXPECT_EQ(state.SelectionMask.Width(), 13);
  EXPECT_EQ(state.WorkArea.Right, 8);
  EXPECT_EQ(view.sizeChanges, 1);
  ring.Redo();
  EXPECT_EQ(state.Background->Width(), 20);
  EXPECT_EQ(view.sizeChanges, 2);
}

TEST_F(UndoRingTest, AStepOfADeletedLayerIsPassedOver) {
  AddLayer("gone", 30, 0, 0);
  ring.PushUndo(1);
  state.UndoSlots[size_t(state.UndoPosition)].LayerIndex = kDeletedLayerIndex;
  const int before = Shade();
  ring.Undo();
  EXPECT_EQ(Shade(), before);
  EXPECT_EQ(refreshes, 1) << "the refresh still runs";
  ring.Redo();
  EXPECT_EQ(Shade(), before);
}

TEST_F(UndoRingTest, ReducingTheSizeBelowThePositionWrapsTheNextChangeToSlotOne) {
  for (int k = 1; k <= 5; ++k) ChangeBackground(k);
  ASSERT_EQ(state.UndoPosition, 5);
  ring.SetUndoSize(3);
  EXPECT_EQ(state.UndoPosition, 5) << "the position is not changed";
  EXPECT_FALSE(ring.CanUndo()) << "the steps outside the smaller ring are gone";
  ChangeBackground(77);
  EXPECT_EQ(state.UndoPosition, 1);
  ring.Undo();
  EXPECT_EQ(Shade(), 5);
  EXPECT_FALSE(ring.CanUndo());
}

TEST_F(UndoRingTest, ResizingKeepsTheStepsThatStillFollowEachOther) {
  for (int k = 1; k <= 3; ++k) ChangeBackground(k * 10 + 1);
  ring.SetUndoSize(10);
  EXPECT_EQ(ring.UndoSteps(), 3);
  for (int i = 0; i < 3; ++i) ring.Undo();
  EXPECT_EQ(Shade(), 10) << "the fixture's picture before the first change";
  EXPECT_FALSE(ring.CanUndo());
}

TEST_F(UndoRingTest, AFailingWriterStillCompletesAndTheUserHearsOnce) {
  apptest::MessageRecorder messages;
  ChangeBackground(10);
  ring.WaitAllUndoSlots();
  // Slots 2 and 3 cannot be written: a folder stands where their files go.
  fs::create_directories(ring.SlotFileName(2));
  fs::create_directories(ring.SlotFileName(3));
  fs::create_directories(ring.SlotFileName(2) + "/inside");
  ChangeBackground(20);
  ChangeBackground(30);
  ring.WaitAllUndoSlots();  // returns: the failures completed
  EXPECT_FALSE(ring.AnyUndoSlotBusy());
  EXPECT_EQ(view.lost, 1) << "one message for the lost steps";
  EXPECT_NE(view.lastLost.find(kUndoStepLostMessage), std::string::npos);
  EXPECT_FALSE(ring.CanUndo()) << "undo cannot pass a step that was not kept";
  ring.Undo();
  EXPECT_EQ(Shade(), 30);
  // A later step that is kept can be undone again.
  ChangeBackground(40);
  ring.Undo();
  EXPECT_EQ(Shade(), 30);
}

TEST_F(UndoRingTest, AFailedExchangeForgetsTheRedoStep) {
  ChangeBackground(10);
  ChangeBackground(20);
  ring.WaitAllUndoSlots();
  // The exchange cannot write slot 2 again: a folder stands where its
  // temporary file goes.
  fs::create_directories(ring.SlotFileName(2) + ".part");
  ring.Undo();
  ring.WaitAllUndoSlots();
  EXPECT_EQ(Shade(), 10);
  EXPECT_FALSE(ring.CanRedo()) << "the slot still holds the undone picture, not the newer one";
  EXPECT_EQ(view.lost, 1);
}

TEST_F(UndoRingTest, ShutdownWaitsForEveryWriter) {
  TBitmap big;
  Pattern24(big, 600, 400, 3);
  {
    TUndoRing local(state, layers);
    for (int k = 0; k < 6; ++k) {
      state.Background->Assign(big);
      Pattern24(big, 600, 400, k + 10);
      local.PushUndo(0);
    }
  }
  EXPECT_FALSE([this] {
    for (int s = 1; s <= kUndoSlots; ++s)
      if (state.UndoSlots[size_t(s)].SaveBusy || state.UndoSlots[size_t(s)].SwapBusy) return true;
    return false;
  }());
  for (int s = 1; s <= 6; ++s) {
    TBitmap file, expected;
    file.LoadFromFile(UndoSlotFileName(folder_.string(), s));
    Pattern24(expected, 600, 400, s == 1 ? 3 : s + 8);
    EXPECT_TRUE(SamePixels(file, expected)) << "slot " << s;
    EXPECT_FALSE(fs::exists(UndoSlotFileName(folder_.string(), s) + ".part"));
  }
}

TEST_F(UndoRingTest, AStrokeIsWrittenOnceAtMouseUp) {
  state.CurrentTool = 20;
  state.MouseIsDown = true;
  ring.PushUndo(0);
  EXPECT_TRUE(state.StrokeUndoPending);
  Fill24(*state.Background, 8, 6, 90, 90, 90);
  ring.WaitAllUndoSlots();
  EXPECT_FALSE(fs::exists(ring.SlotFileName(1))) << "nothing is written during the stroke";
  state.MouseIsDown = false;
  ring.FlushStrokeUndo(0);
  ring.Undo();
  EXPECT_EQ(Shade(), 10);
}

TEST_F(UndoRingTest, ToolsThatDoNotRecordDuringAStrokeRecordNothing) {
  const int tools[] = {0, 1, 4, 10, 18};
  state.MouseIsDown = true;
  for (int tool : tools) {
    state.CurrentTool = uint8_t(tool);
    ring.PushUndo(0);
    EXPECT_EQ(state.UndoPosition, 0) << "tool " << tool;
  }
}

TEST_F(UndoRingTest, AnInteractiveResizeUndoesToTheUnresizedPicture) {
  AddLayer("r", 70, 0, 0);
  layers.PushUndo = [this](int n) { ring.PushUndo(n); };
  TBitmap original;
  layers.LoadLayerBitmap(false, 1, original);
  original.SaveToFile(layers.LayerResizeTempFile());
  TBitmap preview;
  Fill32(preview, 9, 5, 70, 0, 0, 0);
  layers.SaveLayerBitmap(1, preview);
  layers.LayerResizePending = true;
  layers.CommitLayerResize();
  EXPECT_FALSE(layers.LayerResizePending);
  EXPECT_FALSE(fs::exists(layers.LayerResizeTempFile()));
  int w = 0, h = 0;
  layers.ReadLayerFileSize(1, w, h);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 5);
  ring.Undo();
  TBitmap back;
  layers.LoadLayerBitmap(false, 1, back);
  EXPECT_TRUE(SamePixels(back, original));
}

TEST_F(UndoRingTest, TheRevertCopyWriterClearsItsFlag) {
  ring.StartInitialSave(state.InitialSaveBusy, Run("$initial.bmp"), *state.Background, 1);
  ring.WaitForFlag(state.InitialSaveBusy);
  EXPECT_FALSE(state.InitialSaveBusy.load());
  TBitmap file;
  file.LoadFromFile(Run("$initial.bmp"));
  EXPECT_TRUE(SamePixels(file, *state.Background));
}

TEST(UndoFiles, TheWriterCopiesOnlyTheImageOfAReusedStream) {
  TBitmap big, small;
  Fill24(big, 40, 40, 1, 2, 3);
  Fill24(small, 2, 2, 9, 9, 9);
  TMemoryStream stream;
  BitmapToStream(big, stream);
  const int64_t bigSize = stream.Size();
  BitmapToStream(small, stream);
  ASSERT_EQ(stream.Size(), bigSize) << "the stream keeps the older tail";
  EXPECT_LT(BmpImageLength(stream), bigSize);
  const std::string file = (fs::temp_directory_path() / "undo_reused_stream.bmp").string();
  WriteStreamToFile(stream, BmpImageLength(stream), file);
  EXPECT_EQ(int64_t(fs::file_size(file)), BmpImageLength(stream));
  TBitmap back;
  back.LoadFromFile(file);
  EXPECT_TRUE(SamePixels(back, small));
  fs::remove(file);
}

}  // namespace
