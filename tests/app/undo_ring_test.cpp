// The undo ring: each change pushes a step written by a writer thread; undo
// and redo exchange the slot files with the present pictures, going round
// the ring as its files allow; failing writers still complete.
#include "app/undo_ring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/app_fixtures.h"
#include "app/picture_load_save.h"
#include "common/file_size_limit.h"
#include "platform/main_thread.h"
#include "layers_fixture.h"

using namespace layertest;
namespace fs = std::filesystem;

namespace {

struct RecordingRingView : TUndoRingView {
  bool canUndo = false, canRedo = false;
  int lost = 0;
  std::string lastLost;
  int sizeChanges = 0;
  int historySlot = -1, historyMax = -1;  // the history brush's selector
  void UndoStateChanged(bool u, bool r, int, int) override { canUndo = u, canRedo = r; }
  void HistorySlotChanged(int slot, int size) override { historySlot = slot, historyMax = size; }
  void HistorySlotLimitChanged(int size) override { historyMax = size; }
  int busy = 0;  // hourglass depth
  void BusyCursor(bool on) override { busy += on ? 1 : -1; }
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
  // Redo follows the slot after the position: offered at the ring's end and
  // once the ring has gone round, where the next slot holds a file.
  const struct {
    int position;
    bool redo;
  } expected[] = {{1, false}, {2, false}, {3, true}, {1, true}, {2, true}};
  for (int i = 0; i < 5; ++i) {
    ChangeBackground(40 + i);
    EXPECT_EQ(state.UndoPosition, expected[i].position) << "change " << i + 1;
    EXPECT_EQ(ring.CanRedo(), expected[i].redo) << "change " << i + 1;
    EXPECT_EQ(view.canRedo, expected[i].redo) << "change " << i + 1;
    EXPECT_TRUE(ring.CanUndo());
  }
  ring.WaitAllUndoSlots();
  for (int s = 1; s <= 3; ++s) EXPECT_TRUE(fs::exists(ring.SlotFileName(s))) << "slot " << s;
  EXPECT_FALSE(fs::exists(ring.SlotFileName(4)));
}

TEST_F(UndoRingTest, UndoAndRedoGoRoundTheRingAsItsFilesAllow) {
  ring.SetUndoSize(3);
  Fill24(*state.Background, 8, 6, 0, 1, 2);
  // No waits between the changes and the undos: the ring waits for its writers.
  // Slots after the five changes: 1 = 30, 2 = 40, 3 = 20; the picture is 50.
  for (int k = 1; k <= 5; ++k) ChangeBackground(k * 10);
  ASSERT_EQ(Shade(), 50);
  ASSERT_EQ(state.UndoPosition, 2);
  enum Action { U, R };
  const struct {
    Action action;
    int shade, position;
    bool canUndo, canRedo;
  } steps[] = {
      {U, 40, 1, true, true},
      {U, 30, 0, true, true},  // slot 3 holds a file: Undo stays on
      {U, 30, 3, true, true},  // at 0 the press only goes round to the last slot
      {U, 20, 2, true, true},  // the next press exchanges it
      {U, 50, 1, true, true},  // past the oldest step the newest comes back
      {R, 20, 2, true, true},
      {R, 30, 3, true, true},
      {R, 40, 1, true, true},  // Redo goes round to slot 1 as well
      {R, 50, 2, true, true},
  };
  int i = 0;
  for (const auto& s : steps) {
    ++i;
    s.action == U ? ring.Undo() : ring.Redo();
    EXPECT_EQ(Shade(), s.shade) << "step " << i;
    EXPECT_EQ(state.UndoPosition, s.position) << "step " << i;
    EXPECT_EQ(ring.CanUndo(), s.canUndo) << "step " << i;
    EXPECT_EQ(ring.CanRedo(), s.canRedo) << "step " << i;
  }
  // Every pixel came back, not only one.
  TBitmap expected;
  Fill24(expected, 8, 6, 50, 51, 52);
  EXPECT_TRUE(SamePixels(*state.Background, expected));
}

TEST_F(UndoRingTest, UndoStopsAtPositionZeroOfARingThatHasNotGoneRound) {
  ChangeBackground(20);
  ChangeBackground(30);
  ring.Undo();
  ASSERT_TRUE(ring.CanUndo());
  ring.Undo();
  EXPECT_EQ(Shade(), 10);
  EXPECT_EQ(state.UndoPosition, 0);
  EXPECT_FALSE(ring.CanUndo()) << "the last slot holds no file";
  EXPECT_TRUE(ring.CanRedo());
  const int refreshed = refreshes;
  ring.Undo();
  EXPECT_EQ(Shade(), 10);
  EXPECT_EQ(state.UndoPosition, 0);
  EXPECT_EQ(refreshes, refreshed) << "nothing was exchanged";
}

TEST_F(UndoRingTest, ANewChangeKeepsRedoWhileTheNextSlotHoldsAFile) {
  for (int k = 1; k <= 4; ++k) ChangeBackground(k * 10);
  ring.Undo();
  ring.Undo();
  ASSERT_EQ(Shade(), 20);
  ChangeBackground(99);
  EXPECT_EQ(state.UndoPosition, 3);
  EXPECT_TRUE(ring.CanRedo()) << "slot 4 still holds a file";
  ring.Redo();
  EXPECT_EQ(Shade(), 40) << "the picture of slot 4 comes back";
  EXPECT_FALSE(ring.CanRedo()) << "slot 5 holds no file";
  ring.Undo();
  EXPECT_EQ(Shade(), 99);
  ring.Undo();
  EXPECT_EQ(Shade(), 20);
}

TEST_F(UndoRingTest, UndoOfAFreshRingDoesNothing) {
  const int before = Shade();
  EXPECT_FALSE(ring.CanUndo());
  EXPECT_FALSE(ring.CanRedo());
  ring.Undo();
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

// When the slot's picture cannot be copied over the layer file (a full disk),
// the copy says so and nothing is exchanged: the layer keeps its picture and
// place, and the slot keeps the earlier picture for the next try.
TEST_F(UndoRingTest, ALayerExchangeThatCannotCopyReportsAndExchangesNothing) {
  apptest::MessageRecorder messages;
  TBitmap big;
  Fill32(big, 120, 100, 100, 0, 0, 0);
  ASSERT_TRUE(layers.AddImageLayer(big, -1, "big"));
  ring.PushUndo(1);
  Fill32(big, 120, 100, 200, 0, 0, 0);
  layers.SaveLayerBitmap(1, big);
  state.ImageLayers[1].X = 7;
  ring.WaitAllUndoSlots();
  {
    testsupport::FileSizeLimit full(20000);
    ring.Undo();
    ring.WaitAllUndoSlots();
  }
  ASSERT_EQ(messages.boxes.size(), 1u) << "the copy's failure is shown";
  EXPECT_EQ(LayerShade(1), 200);
  EXPECT_EQ(state.ImageLayers[1].X, 7);
  EXPECT_EQ(view.lost, 0) << "no writer ran";
  TBitmap slot;
  slot.LoadFromFile(ring.SlotFileName(1));
  EXPECT_EQ(PixelAt(slot, 1, 1).r, 100) << "the slot kept the earlier picture";
  EXPECT_EQ(state.UndoSlots[1].X, 0);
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
  // Now background 50, layer 60; the slots hold 1 = background 30, 2 = layer
  // 40, 3 = background 10, 4 = layer 20.
  struct Expect {
    int background, layer;
  };
  const Expect undo[] = {{50, 40}, {30, 40}, {30, 40}, {30, 20}};
  for (const Expect& e : undo) {
    ring.Undo();
    EXPECT_EQ(Shade(), e.background);
    EXPECT_EQ(LayerShade(1), e.layer);
  }
  EXPECT_EQ(state.UndoPosition, 3);
  const Expect redo[] = {{30, 40}, {50, 40}, {50, 60}};
  for (const Expect& e : redo) {
    ring.Redo();
    EXPECT_EQ(Shade(), e.background);
    EXPECT_EQ(LayerShade(1), e.layer);
  }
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

// A layer step is exchanged while the layer file and the slot file are
// there, whatever the layer count says.
TEST_F(UndoRingTest, ALayerStepIsExchangedWhileBothFilesExist) {
  AddLayer("low", 40, 0, 0);
  AddLayer("high", 60, 0, 0);
  ring.PushUndo(2);
  TBitmap changed;
  Fill32(changed, 4, 3, 90, 0, 0, 0);
  layers.SaveLayerBitmap(2, changed);
  state.ImageLayerCount = 1;  // the second layer's file is still in the run folder
  ring.Undo();
  EXPECT_EQ(LayerShade(2), 60) << "the slot's picture came back into the layer file";
  TBitmap slot;
  ring.WaitAllUndoSlots();
  slot.LoadFromFile(ring.SlotFileName(1));
  EXPECT_EQ(PixelAt(slot, 1, 1).r, 90) << "the slot holds the picture it replaced";
}

// A layer picture that cannot be read stops the undo with its error: the
// position stays, the slot keeps its picture, the hourglass goes.
TEST_F(UndoRingTest, AnUnreadableLayerPictureStopsTheUndo) {
  AddLayer("sky", 100, 0, 0);
  ring.PushUndo(1);
  ring.WaitAllUndoSlots();
  {
    std::FILE* f = std::fopen(layers.LayerFileName(1).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
  }
  EXPECT_ANY_THROW(ring.Undo());
  EXPECT_EQ(state.UndoPosition, 1) << "the position did not move";
  EXPECT_EQ(view.busy, 0) << "the hourglass is gone";
  EXPECT_EQ(refreshes, 0);
  TBitmap slot;
  slot.LoadFromFile(ring.SlotFileName(1));
  EXPECT_EQ(PixelAt(slot, 1, 1).r, 100) << "the slot kept the earlier picture";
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
  for (int k = 1; k <= 5; ++k) ChangeBackground(k);  // slots 1..5 hold 10, 1, 2, 3, 4
  ASSERT_EQ(state.UndoPosition, 5);
  ring.SetUndoSize(3);
  EXPECT_EQ(state.UndoPosition, 5) << "the position is not changed";
  ChangeBackground(77);
  EXPECT_EQ(state.UndoPosition, 1);
  ring.Undo();
  EXPECT_EQ(Shade(), 5);
  EXPECT_EQ(state.UndoPosition, 0);
  EXPECT_TRUE(ring.CanUndo()) << "slot 3 holds a file";
}

TEST_F(UndoRingTest, AfterTheSizeShrankBelowThePositionUndoStillExchangesThatSlot) {
  for (int k = 1; k <= 5; ++k) ChangeBackground(k);
  ring.SetUndoSize(3);
  ASSERT_TRUE(ring.CanUndo());
  ring.Undo();
  EXPECT_EQ(Shade(), 4);
  EXPECT_EQ(state.UndoPosition, 4);
}

TEST_F(UndoRingTest, TheBufferSizeChangesOnlyTheSize) {
  for (int k = 1; k <= 3; ++k) ChangeBackground(k * 10 + 1);
  ASSERT_EQ(view.historySlot, 3) << "each change shows its slot to the history brush";
  view.historySlot = 1;  // the user paints from an earlier step
  ring.SetUndoSize(10);
  EXPECT_EQ(state.UndoSize, 10);
  EXPECT_EQ(state.UndoPosition, 3);
  EXPECT_EQ(view.historyMax, 10) << "the history brush's selector reaches as far as the ring";
  EXPECT_EQ(view.historySlot, 1) << "the slot the user chose stays";
  for (int i = 0; i < 3; ++i) ring.Undo();
  EXPECT_EQ(Shade(), 10) << "the fixture's picture before the first change";
  EXPECT_FALSE(ring.CanUndo()) << "slot 10 holds no file";
}

TEST_F(UndoRingTest, AFailingWriterStillCompletesAndTheUserHearsOnce) {
  apptest::MessageRecorder messages;
  ChangeBackground(20);
  ring.WaitAllUndoSlots();
  // Slots 2 and 3 cannot be written: a folder stands where their files go.
  fs::create_directories(ring.SlotFileName(2) + "/inside");
  fs::create_directories(ring.SlotFileName(3));
  ChangeBackground(30);
  ChangeBackground(40);
  ring.WaitAllUndoSlots();  // returns: the failures completed
  EXPECT_FALSE(ring.AnyUndoSlotBusy());
  EXPECT_EQ(view.lost, 1) << "one message for the lost steps";
  EXPECT_NE(view.lastLost.find(kUndoStepLostMessage), std::string::npos);
  // The slots without their steps exchange nothing; the step before them does.
  const int shades[] = {40, 40, 10};
  for (int shade : shades) {
    ring.Undo();
    EXPECT_EQ(Shade(), shade);
  }
  EXPECT_TRUE(fs::is_directory(ring.SlotFileName(2))) << "what stands there is not the ring's to delete";
}

// A slot whose new file could not be written keeps no older file: that older
// picture is not the step and would come back in its place.
TEST_F(UndoRingTest, ASlotThatCouldNotBeWrittenKeepsNoOlderPicture) {
  apptest::MessageRecorder messages;
  ring.SetUndoSize(2);
  ChangeBackground(20);  // slot 1 = 10
  ChangeBackground(30);  // slot 2 = 20
  ring.WaitAllUndoSlots();
  // The next write of slot 1 fails: a folder stands where its temporary file goes.
  fs::create_directories(ring.SlotFileName(1) + ".part");
  ChangeBackground(40);  // slot 1 should take 30
  ring.WaitAllUndoSlots();
  EXPECT_EQ(view.lost, 1);
  EXPECT_FALSE(fs::exists(ring.SlotFileName(1)));
  ring.Undo();
  EXPECT_EQ(Shade(), 40) << "the first change's picture came back as the step before 40";
  // The same for an exchange whose writer fails: the slot keeps no picture.
  fs::remove_all(ring.SlotFileName(1) + ".part");
  fs::create_directories(ring.SlotFileName(2) + ".part");
  ring.Undo();  // position 0 goes round to slot 2
  ring.Undo();  // exchanges slot 2: the picture 20 comes, 40 goes to the slot
  ring.WaitAllUndoSlots();
  EXPECT_EQ(Shade(), 20);
  EXPECT_FALSE(fs::exists(ring.SlotFileName(2))) << "slot 2 would give 20 again as the redo of 40";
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

// The completion is sent, not posted: while it runs its writer has not ended.
TEST(UndoFiles, AWriterEndsOnlyAfterItsCompletionHasRun) {
  TBitmap picture;
  Fill24(picture, 8, 6, 1, 2, 3);
  auto data = std::make_shared<TMemoryStream>();
  BitmapToStream(picture, *data);
  const std::string file = (fs::temp_directory_path() / "undo_sent_completion.bmp").string();
  TWriterPool pool;
  int runningInside = -1;
  ASSERT_TRUE(pool.Start(data, file, kUndoSavedMessage, 1, [&](const TWriterResult& r) {
    EXPECT_TRUE(r.Ok) << r.Error;
    runningInside = pool.Running();
  }));
  WaitPumping([&] { return runningInside >= 0; }, 5);
  EXPECT_EQ(runningInside, 1) << "the writer still waited for its completion";
  pool.JoinAll();
  EXPECT_EQ(pool.Running(), 0);
  std::error_code ec;
  fs::remove(file, ec);
}

// A stream written over with a smaller picture keeps the older picture's
// tail; the stream writers copy the stream whole, and the slot still reads
// back as the smaller picture.
TEST_F(UndoRingTest, AStreamWriterCopiesAReusedStreamWhole) {
  TBitmap big, small;
  Fill24(big, 40, 40, 1, 2, 3);
  Fill24(small, 2, 2, 9, 9, 9);
  TMemoryStream stream;
  BitmapToStream(big, stream);
  const int64_t bigSize = stream.Size();
  BitmapToStream(small, stream);
  ASSERT_EQ(stream.Size(), bigSize) << "the stream keeps the older tail";
  for (bool swap : {false, true}) {
    const std::string file = ring.SlotFileName(5);
    ASSERT_TRUE(swap ? ring.StartUndoSwap(file, 5, stream) : ring.StartUndoSaveStream(file, 5, stream));
    ring.WaitUndoSlot(5);
    EXPECT_EQ(int64_t(fs::file_size(file)), bigSize) << (swap ? "swap" : "save") << " writer: the whole stream";
    TBitmap back;
    back.LoadFromFile(file);
    EXPECT_TRUE(SamePixels(back, small)) << (swap ? "swap" : "save") << " writer";
  }
}

// The completion messages: 1169 ends the save of its slot, 1170 the exchange
// of its slot, 1171 the revert copy only when its value is 1.
TEST_F(UndoRingTest, EachCompletionClearsItsOwnMark) {
  struct Case {
    const char* name;
    std::function<void()> message;
    bool save3, swap3, save4, initial;  // marks left afterwards
  };
  const std::vector<Case> cases = {
      {"saved 3", [this] { ring.WMUndoSaved(3); }, false, true, true, true},
      {"swapped 3", [this] { ring.WMUndoSwapped(3); }, true, false, true, true},
      {"saved 121", [this] { ring.WMUndoSaved(121); }, true, true, true, true},
      {"initial 2", [this] { ring.WMInitialSaved(2); }, true, true, true, true},
      {"initial 1", [this] { ring.WMInitialSaved(1); }, true, true, true, false},
  };
  for (const Case& c : cases) {
    state.UndoSlots[3].SaveBusy = state.UndoSlots[3].SwapBusy = state.UndoSlots[4].SaveBusy = true;
    state.InitialSaveBusy = true;
    c.message();
    EXPECT_EQ(state.UndoSlots[3].SaveBusy, c.save3) << c.name;
    EXPECT_EQ(state.UndoSlots[3].SwapBusy, c.swap3) << c.name;
    EXPECT_EQ(state.UndoSlots[4].SaveBusy, c.save4) << c.name;
    EXPECT_EQ(state.InitialSaveBusy.load(), c.initial) << c.name;
  }
  state.UndoSlots[3].SaveBusy = state.UndoSlots[3].SwapBusy = state.UndoSlots[4].SaveBusy = false;
  state.InitialSaveBusy = false;
}

}  // namespace
