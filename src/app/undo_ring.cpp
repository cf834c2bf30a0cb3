/*
 * Keeps the undo ring: numbered slot files in the run folder, each holding one picture (the
 * background or one image layer) and written by writer threads. Recording (PushUndo,
 * FlushStrokeUndo) advances the position and copies the picture on the main thread; a TWriterPool
 * thread then writes it to a temporary file and renames that over the slot file. Each writer keeps
 * its slot marked busy in the document state until its completion runs on the main thread, and
 * every read or exchange of a slot first waits for that flag. Undo and Redo both exchange the
 * slot's file with the present picture.
 */
#include "app/undo_ring.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/file_copy.h"
#include "app/picture_load_save.h"
#include "app/value_queries.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

// --- Files -------------------------------------------------------------------------

std::string UndoSlotFileName(const std::string& runFolder, int slot) {
  // For example, slot 3 gives the run folder, a separator if it has none, then "$undu3.bmp".
  return WithTrailingSeparator(runFolder) + "$undu" + std::to_string(slot) + ".bmp";
}

void WriteStreamToFile(const TMemoryStream& stream, int64_t length, const std::string& fileName) {
  // The picture goes to "<name>.part" first and is renamed only once it is wholly written, so the
  // slot name never holds a half-written file.
  const std::string temp = fileName + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  // A negative length writes nothing, and a length past the stream's size writes only what the
  // stream holds; an empty write skips fwrite but still flushes.
  const size_t n = size_t(std::clamp<int64_t>(length, 0, stream.Size()));
  const bool written = (n == 0 || std::fwrite(stream.Memory(), 1, n, f) == n) && std::fflush(f) == 0;
  // errno is kept before fclose can overwrite it, so the message names the write's own failure.
  const int writeErrno = errno;
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed) {
    fs::remove(temp, ec);
    throw EWriteError("Stream write error: " + fileName + ". " + std::strerror(writeErrno));
  }
  // The rename replaces an existing slot file; if it fails, the temporary file is removed as well
  // so no ".part" file is left behind.
  fs::rename(temp, fileName, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw EWriteError("Stream write error: " + fileName + ". " + ec.message());
  }
}

// --- Writer threads ----------------------------------------------------------------

bool TWriterPool::Start(std::shared_ptr<TMemoryStream> data, const std::string& fileName, int message, int value,
                        TWriterDone done) {
  // Finished writers are joined and dropped first, so the list holds only writers still running or
  // not yet reaped.
  Reap();
  try {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own reference to the stream, so the data outlives the caller's copy for
    // as long as the write runs.
    std::thread t([data = std::move(data), fileName, message, value, done = std::move(done), finished] {
      LowerThreadPriority();  // the disk may wait; the user should not
      TWriterResult result{message, value, true, {}};
      try {
        WriteStreamToFile(*data, data->Size(), fileName);
      } catch (const std::exception& e) {
        result.Ok = false;
        result.Error = e.what();
      } catch (...) {
        result.Ok = false;
        result.Error = "unknown error";
      }
      // Sent, not posted: the writer ends only once the main thread has
      // handled its completion.
      try {
        // Synchronize runs `done` on the main thread and returns only after it has run; this is
        // why every wait for a busy flag must keep the main thread's messages moving.
        Synchronize([&done, &result] { done(result); });
      } catch (...) {
        // A completion that raises is passed over: the writer still ends.
      }
      // Set last, so Reap joins only threads that are past their completion and about to end.
      finished->store(true);
    });
    writers_.push_back(Entry{std::move(t), std::move(finished)});
    return true;
  } catch (const std::exception&) {
    // A thread that cannot be created throws from the std::thread constructor; the entry is never
    // added.
    return false;  // no thread: nothing will be reported
  }
}

void TWriterPool::Reap() {
  for (auto it = writers_.begin(); it != writers_.end();) {
    if (it->finished->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = writers_.erase(it);
    } else {
      ++it;
    }
  }
}

void TWriterPool::JoinAll() {
  for (Entry& e : writers_)
    if (e.thread.joinable()) WaitForThread(e.thread);
  writers_.clear();
}

int TWriterPool::Running() {
  Reap();
  return int(writers_.size());
}

namespace {

std::shared_ptr<TMemoryStream> CopyBitmapImage(const TBitmap& bitmap) {
  auto data = std::make_shared<TMemoryStream>();
  BitmapToStream(bitmap, *data);
  return data;
}

// The whole stream: a reused one keeps an older image's tail after the
// picture, which readers pass over.
std::shared_ptr<TMemoryStream> CopyStreamImage(const TMemoryStream& stream) {
  auto data = std::make_shared<TMemoryStream>();
  if (stream.Size() > 0) data->WriteBuffer(stream.Memory(), stream.Size());
  return data;
}

// The copy runs in the main thread (a synchronous call when made elsewhere).
template <typename Copy>
bool StartCopied(TWriterPool& pool, Copy copy, const std::string& fileName, int message, int value,
                 TWriterDone done) {
  std::shared_ptr<TMemoryStream> data;
  try {
    // The copy lambdas take the source by reference; because the copy is complete before
    // StartCopied returns, the caller may change or clear the source right afterwards. A copy that
    // throws starts no writer.
    Synchronize([&] { data = copy(); });
  } catch (const std::exception&) {
    return false;
  }
  return pool.Start(std::move(data), fileName, message, value, std::move(done));
}

}  // namespace

bool TVardoUndoSaveThread::SaveBitmap(TWriterPool& pool, const TBitmap& bitmap, const std::string& fileName,
                                      int slot, TWriterDone done) {
  return StartCopied(pool, [&] { return CopyBitmapImage(bitmap); }, fileName, kUndoSavedMessage, slot,
                     std::move(done));
}

bool TVardoUndoSaveThread::SaveStream(TWriterPool& pool, const TMemoryStream& stream, const std::string& fileName,
                                      int slot, TWriterDone done) {
  return StartCopied(pool, [&] { return CopyStreamImage(stream); }, fileName, kUndoSavedMessage, slot,
                     std::move(done));
}

bool TVardoUndoSwapThread::SaveStream(TWriterPool& pool, const TMemoryStream& stream, const std::string& fileName,
                                      int slot, TWriterDone done) {
  return StartCopied(pool, [&] { return CopyStreamImage(stream); }, fileName, kUndoSwappedMessage, slot,
                     std::move(done));
}

bool TVardoUndoSwapThread::SaveOwnedStream(TWriterPool& pool, std::shared_ptr<TMemoryStream> stream,
                                           const std::string& fileName, int slot, TWriterDone done) {
  // An owned stream is handed to the writer as it is, with no copy; a null stream starts nothing.
  if (!stream) return false;
  return pool.Start(std::move(stream), fileName, kUndoSwappedMessage, slot, std::move(done));
}

bool TVardoSaveThread::SaveBitmap(TWriterPool& pool, const TBitmap& bitmap, const std::string& fileName, int value,
                                  TWriterDone done) {
  return StartCopied(pool, [&] { return CopyBitmapImage(bitmap); }, fileName, kInitialSavedMessage, value,
                     std::move(done));
}

// --- The ring ------------------------------------------------------------------------

void TUndoRingView::UndoStepLost(const std::string& message) { MessageDlg(message, mtWarning, mbOK); }

TUndoRing::TUndoRing(TDocumentState& state, TLayerOps& layers, TUndoRingView* view)
    : State(state), Layers(layers), View(view) {}

TUndoRing::~TUndoRing() {
  try {
    // All writers are waited for so that none completes against a destroyed ring; a destructor
    // must not throw, so any failure is swallowed.
    WaitAllWriters();
  } catch (...) {
  }
}

std::string TUndoRing::SlotFileName(int slot) const { return UndoSlotFileName(Layers.RunFolder(), slot); }

bool TUndoRing::SlotFileExists(int slot) {
  if (slot < 1 || slot > kUndoSlots) return false;
  WaitUndoSlot(slot);  // a file being written counts once it is there
  std::error_code ec;
  return fs::is_regular_file(SlotFileName(slot), ec);
}

void TUndoRing::ResetRing() {
  undoEnabled_ = redoEnabled_ = false;
  lossReported_ = false;
}

void TUndoRing::RestoreRingButtons() {
  const int p = State.UndoPosition, size = State.UndoSize;
  // The neighbours wrap: with size 10 and position 10, redo looks at slot 1 and undo at slot 10;
  // with position 0, undo looks at slot 10 (the wrapped-round end) and redo at slot 1.
  redoEnabled_ = SlotFileExists(p == size ? 1 : p + 1);
  undoEnabled_ = SlotFileExists(p == 0 ? size : p);
  lossReported_ = false;
}

void TUndoRing::ShowRing() const {
  if (View) View->UndoStateChanged(CanUndo(), CanRedo(), State.UndoPosition, State.UndoSize);
}

TWriterDone TUndoRing::Completion() {
  // The completion holds only a weak reference, so one arriving after alive_ is gone does nothing
  // instead of touching the ring.
  std::weak_ptr<int> alive = alive_;
  return [this, alive](const TWriterResult& r) {
    if (alive.expired()) return;
    WriterDone(r);
  };
}

void TUndoRing::WriterDone(const TWriterResult& r) {
  switch (r.Message) {
    case kUndoSavedMessage: WMUndoSaved(r.Value); break;
    case kUndoSwappedMessage: WMUndoSwapped(r.Value); break;
    // The initial save only clears its flag; it has no slot, so no slot file is removed and no
    // loss is reported.
    case kInitialSavedMessage: WMInitialSaved(r.Value); return;
    default: return;
  }
  if (r.Value < 1 || r.Value > kUndoSlots) return;
  if (r.Ok) {
    // A successful write re-arms the loss warning, so a later failure is reported again.
    lossReported_ = false;
  } else {
    SlotWriteFailed(r.Value, r.Error);
  }
}

void TUndoRing::WMUndoSaved(int slot) {
  if (slot >= 1 && slot <= kUndoSlots) State.UndoSlots[size_t(slot)].SaveBusy = false;
}

void TUndoRing::WMUndoSwapped(int slot) {
  if (slot >= 1 && slot <= kUndoSlots) State.UndoSlots[size_t(slot)].SwapBusy = false;
}

void TUndoRing::WMInitialSaved(int value) {
  // Without the revert copy "Revert to Original" reports the missing file.
  if (value == 1) State.InitialSaveBusy = false;
}

void TUndoRing::SlotWriteFailed(int slot, const std::string& error) {
  // The slot's older file does not hold this step: without it the slot's
  // exchange does nothing, where the older picture would come back as if it
  // were the step.
  std::error_code ec;
  if (fs::is_regular_file(SlotFileName(slot), ec)) fs::remove(SlotFileName(slot), ec);
  // Only the first failure of a run of failures is shown; a success, ResetRing or
  // RestoreRingButtons clears lossReported_.
  if (!lossReported_) {
    lossReported_ = true;
    if (View) {
      View->UndoStepLost(kUndoStepLostMessage + error);
    } else {
      MessageDlg(kUndoStepLostMessage + error, mtWarning, mbOK);
    }
  }
}

// --- Writers -------------------------------------------------------------------------

bool TUndoRing::StartUndoSave(const std::string& fileName, int slot, const TBitmap& bitmap) {
  if (slot < 1 || slot > kUndoSlots) return false;
  // The flag is set before the writer starts and only its completion clears it; when no writer
  // starts, no completion will ever come, so it is cleared here or every wait on the slot would
  // never end.
  State.UndoSlots[size_t(slot)].SaveBusy = true;
  const bool ok = TVardoUndoSaveThread::SaveBitmap(pool_, bitmap, fileName, slot, Completion());
  if (!ok) State.UndoSlots[size_t(slot)].SaveBusy = false;
  return ok;
}

bool TUndoRing::StartUndoSaveStream(const std::string& fileName, int slot, const TMemoryStream& stream) {
  if (slot < 1 || slot > kUndoSlots) return false;
  State.UndoSlots[size_t(slot)].SaveBusy = true;
  const bool ok = TVardoUndoSaveThread::SaveStream(pool_, stream, fileName, slot, Completion());
  if (!ok) State.UndoSlots[size_t(slot)].SaveBusy = false;
  return ok;
}

bool TUndoRing::StartUndoSwap(const std::string& fileName, int slot, const TMemoryStream& stream) {
  if (slot < 1 || slot > kUndoSlots) return false;
  State.UndoSlots[size_t(slot)].SwapBusy = true;
  const bool ok = TVardoUndoSwapThread::SaveStream(pool_, stream, fileName, slot, Completion());
  if (!ok) State.UndoSlots[size_t(slot)].SwapBusy = false;
  return ok;
}

bool TUndoRing::StartUndoSwap(const std::string& fileName, int slot, std::shared_ptr<TMemoryStream> stream) {
  if (slot < 1 || slot > kUndoSlots) return false;
  State.UndoSlots[size_t(slot)].SwapBusy = true;
  const bool ok = TVardoUndoSwapThread::SaveOwnedStream(pool_, std::move(stream), fileName, slot, Completion());
  if (!ok) State.UndoSlots[size_t(slot)].SwapBusy = false;
  return ok;
}

bool TUndoRing::StartInitialSave(std::atomic<bool>& busyFlag, const std::string& fileName, const TBitmap& bitmap,
                                 int value) {
  // The same flag serves one save at a time: an earlier save using it is waited for before the
  // next one begins.
  WaitForFlag(busyFlag);
  busyFlag = true;
  const bool ok = TVardoSaveThread::SaveBitmap(pool_, bitmap, fileName, value, Completion());
  if (!ok) busyFlag = false;
  return ok;
}

// --- Waits ---------------------------------------------------------------------------

void TUndoRing::WaitUndoSlot(int slot) {
  if (slot < 1 || slot > kUndoSlots) return;
  const TUndoSlot& s = State.UndoSlots[size_t(slot)];
  if (!s.SaveBusy && !s.SwapBusy) return;
  // The wait runs WaitPumping with a condition rather than blocking, because the flag is cleared
  // only by a completion that has to run on the main thread.
  WaitPumping([&s] { return !s.SaveBusy && !s.SwapBusy; }, 20);
}

bool TUndoRing::AnyUndoSlotBusy() const {
  for (int k = 1; k <= kUndoSlots; ++k)
    if (State.UndoSlots[size_t(k)].SaveBusy || State.UndoSlots[size_t(k)].SwapBusy) return true;
  return false;
}

void TUndoRing::WaitAllUndoSlots() {
  if (AnyUndoSlotBusy()) WaitPumping([this] { return !AnyUndoSlotBusy(); }, 20);
}

void TUndoRing::WaitForFlag(const std::atomic<bool>& busyFlag) {
  if (busyFlag) WaitPumping([&busyFlag] { return !busyFlag.load(); }, 15);
}

void TUndoRing::WaitAllWriters() {
  WaitAllUndoSlots();
  WaitForFlag(State.InitialSaveBusy);
  pool_.JoinAll();
  ProcessMessages();  // completions posted by the last writers
}

// --- Recording -------------------------------------------------------------------------

void TUndoRing::WriteUndoBitmap(const TBitmap& bitmap, int slot) {
  WaitUndoSlot(slot);
  // The file and the busy flag are those of the current undo position; PushUndo passes that same
  // position as `slot`.
  StartUndoSave(SlotFileName(State.UndoPosition), State.UndoPosition, bitmap);
}

void TUndoRing::RecordUndoLayer(int layer) {
  const int p = State.UndoPosition;
  if (p < 1 || p > kUndoSlots) return;
  TUndoSlot& slot = State.UndoSlots[size_t(p)];
  // The background, and any layer outside the valid image-layer slots, are recorded as layer 0
  // with no offset.
  if (State.ImageLayerCount == 0 || layer == 0 || !ValidImageLayerSlot(layer)) {
    slot.LayerIndex = 0;
    slot.X = slot.Y = 0;
  } else {
    slot.LayerIndex = layer;
    slot.X = State.ImageLayers[size_t(layer)].X;
    slot.Y = State.ImageLayers[size_t(layer)].Y;
  }
}

void TUndoRing::PushUndo(int layer) {
  if (!State.ProjectLoaded || !State.Background) return;
  const int tool = State.CurrentTool;
  // A tool-2 drag with the mouse still down keeps its pending layer resize; every other call
  // commits it before the picture is taken.
  if (!(State.MouseIsDown && tool == 2)) Layers.CommitLayerResize();
  // Tools from 4 up, except 18, take the stroke's start copy of the background on every call, also
  // when the mouse is down.
  if (tool >= 4 && tool != 18 && State.StrokeStartStream) {
    BitmapToStream(*State.Background, *State.StrokeStartStream);
    State.StrokeStartValid = true;
  }
  // While the mouse is down, tools 0, 1 and 4 to 18 record nothing further here; tool 2 records
  // only when the image-layers page is shown and no resize is pending; tool 3 and tools above 18
  // go on.
  if (State.MouseIsDown) {
    if (tool == 2) {
      const bool imagePage = View ? View->ImageLayersPageShown() : true;
      if (!imagePage || Layers.LayerResizePending) return;
    } else if (tool <= 1 || (tool >= 4 && tool <= 18)) {
      return;
    }
  }

  if (MarkChanged) {
    MarkChanged();
  } else {
    State.MarkChanged();
  }
  State.StrokeUndoPending = State.MouseIsDown;

  undoEnabled_ = true;
  // The position advances and wraps: with size 10, position 3 becomes 4 and position 10 becomes 1.
  State.UndoPosition = State.UndoSize > State.UndoPosition ? State.UndoPosition + 1 : 1;
  const int p = State.UndoPosition;
  // At the ring's end, or while the next slot still holds a file, the step after this one can be
  // redone.
  redoEnabled_ = p == State.UndoSize || SlotFileExists(p + 1);
  ShowRing();

  // A layer above the image-layer count is treated as the background too.
  const bool background = State.ImageLayerCount == 0 || layer == 0 || !ValidImageLayerSlot(layer) ||
                          layer > State.ImageLayerCount;
  if (background) {
    if (!State.StrokeUndoPending) {
      WriteUndoBitmap(*State.Background, p);
    } else if (!State.StrokeStartValid && State.StrokeStartStream) {
      // The stroke's start copy is taken here when the tool did not take it.
      BitmapToStream(*State.Background, *State.StrokeStartStream);
      State.StrokeStartValid = true;
    }
  } else {
    TBitmap picture;
    Layers.LoadLayerBitmap(false, layer, picture);
    // During a stroke the layer picture is only kept in StrokeUndoStream; FlushStrokeUndo writes
    // it once the stroke ends.
    if (State.StrokeUndoPending) {
      BitmapToStream(picture, State.StrokeUndoStream);
    } else {
      WriteUndoBitmap(picture, p);
    }
  }
  RecordUndoLayer(background ? 0 : layer);
  // Tool 31 leaves the history-brush slot as it was.
  if (tool != 31 && View) View->HistorySlotChanged(p, State.UndoSize);
}

void TUndoRing::FlushStrokeUndo(int layer) {
  const int p = State.UndoPosition;
  if (p < 1 || p > kUndoSlots) return;
  // Any earlier writer of this slot must finish first, or two writers would rename onto the same
  // file.
  WaitUndoSlot(p);
  const bool background = State.ImageLayerCount == 0 || layer == 0;
  if (background) {
    if (State.StrokeStartStream) StartUndoSaveStream(SlotFileName(p), p, *State.StrokeStartStream);
  } else {
    // Unlike PushUndo, this choice tests only the layer count and layer 0.
    StartUndoSaveStream(SlotFileName(p), p, State.StrokeUndoStream);
  }
  // Clearing is harmless to the writer: StartUndoSaveStream copied the whole stream before
  // returning.
  State.StrokeUndoStream.Clear();
  State.StrokeUndoPending = false;
}

// --- Undo and redo ---------------------------------------------------------------------

namespace {

// The hourglass while an exchange runs, gone again however it ends.
class THourglass {
 public:
  explicit THourglass(TUndoRingView* view) : view_(view) {
    if (view_) view_->BusyCursor(true);
  }
  ~THourglass() {
    if (view_) view_->BusyCursor(false);
  }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;

 private:
  TUndoRingView* view_;
};

}  // namespace

// Exchanges the picture at the current position with slot's file: the slot's picture is put in
// place and the present one is written back into the slot, so the same exchange at the same slot
// reverses it.
void TUndoRing::SwapUndoSlot() {
  if (MarkChanged) {
    MarkChanged();
  } else {
    State.MarkChanged();
  }
  Layers.CommitLayerResize();
  const int p = State.UndoPosition;
  if (p < 1 || p > kUndoSlots || !State.Background) return;
  TUndoSlot& record = State.UndoSlots[size_t(p)];
  const int L = record.LayerIndex;
  const std::string slotFile = SlotFileName(p);
  bool sizeChanged = false;
  std::error_code ec;

  if (L == 0) {
    WaitUndoSlot(p);
    if (fs::is_regular_file(slotFile, ec)) {
      try {
        // The size is taken before the exchange so that a picture of another size can be noticed.
        const int w = State.Background->Width(), h = State.Background->Height();
        auto present = std::make_shared<TMemoryStream>();
        BitmapToStream(*State.Background, *present);
        TBitmap earlier;
        earlier.LoadFromFile(slotFile);
        // Whatever the stored format, the background is kept at 24 bits.
        if (earlier.PixelFormat() != pf24bit) earlier.SetPixelFormat(pf24bit);
        State.Background->Assign(earlier);
        sizeChanged = w != State.Background->Width() || h != State.Background->Height();
        // The present picture goes to the writer without a second copy; the slot stays busy until
        // it is written.
        StartUndoSwap(slotFile, p, std::move(present));
      } catch (const std::exception&) {
        // The exchange is left out; the refresh still runs.
      }
    }
  } else if (L >= 1 && L < kImageLayerSlots) {
    WaitUndoSlot(p);
    const std::string layerFile = Layers.LayerFileName(L);
    if (fs::is_regular_file(layerFile, ec) && fs::is_regular_file(slotFile, ec)) {
      // A layer picture that cannot be read raises to the user: the position
      // stays where it was.
      TBitmap present;
      Layers.LoadLayerBitmap(false, L, present);
      auto image = std::make_shared<TMemoryStream>();
      BitmapToStream(present, *image);
      // The slot's picture replaces the layer file; the copy reports its own
      // failure, and then nothing is exchanged: the slot still holds the
      // earlier picture, which would be lost to the present one.
      TFileCopy copy;
      copy.SetShowOverwrite(false);
      copy.SetSourceFile(slotFile);
      copy.SetTargetFile(layerFile);
      if (copy.Copy()) {
        StartUndoSwap(slotFile, p, std::move(image));
        TImageLayerInfo& layer = State.ImageLayers[size_t(L)];
        // The slot's recorded offset and the layer's offset are exchanged along with the pictures,
        // so undoing a move puts the layer back where it was.
        std::swap(record.X, layer.X);
        std::swap(record.Y, layer.Y);
      }
    }
  }
  // A LayerIndex of 60 or more (61: deleted since) exchanges nothing.

  if (sizeChanged) {
    State.TakeBackgroundSize();
    if (View) View->PictureSizeChanged();
  }
  // A smaller restored picture pulls the work area's right and bottom edges in to its size.
  State.WorkArea.Right = std::min<int>(State.WorkArea.Right, State.Background->Width());
  State.WorkArea.Bottom = std::min<int>(State.WorkArea.Bottom, State.Background->Height());
  if (RefreshPicture) RefreshPicture(true);
  // The current layer is set again so that it takes up its exchanged picture.
  if (L >= 1 && L == State.CurrentImageLayer) Layers.SetCurrentLayer(L);
}

void TUndoRing::Undo() {
  const int size = State.UndoSize;
  // For example, with size 10, position 1 exchanges slot 1 and moves to 0; the next press moves to
  // 10 without exchanging, if slot 10 has ever been written.
  if (State.UndoPosition == 0) {
    // Below slot 1 the ring goes round to its last slot once it has been
    // written; this press only moves there.
    if (!SlotFileExists(size)) return;
    State.UndoPosition = size;
    undoEnabled_ = redoEnabled_ = true;
    ShowRing();
    return;
  }
  {
    const THourglass busy(View);
    SwapUndoSlot();
    // The exchange comes before the step back: undoing step p uses slot p, and Redo returns to p
    // before exchanging the same slot.
    State.UndoPosition = std::max(0, State.UndoPosition - 1);
    redoEnabled_ = true;
    // Undo stays enabled at position 0 only when the ring has wrapped, that is, when the last slot
    // holds a file.
    if (State.UndoPosition == 0 && !SlotFileExists(size)) undoEnabled_ = false;
  }
  ShowRing();
}

void TUndoRing::Redo() {
  undoEnabled_ = true;
  // The same wrap as PushUndo: at the ring's end redo goes to slot 1.
  State.UndoPosition = State.UndoSize > State.UndoPosition ? State.UndoPosition + 1 : 1;
  ShowRing();
  {
    const THourglass busy(View);
    SwapUndoSlot();
  }
  // Redo goes off when the next slot has no file; at the ring's end it stays as it was.
  if (State.UndoSize > State.UndoPosition && !SlotFileExists(State.UndoPosition + 1)) redoEnabled_ = false;
  ShowRing();
}

void TUndoRing::SetUndoSize(int size) {
  // Sizes outside 1..kUndoSlots are pulled to the nearest end.
  State.UndoSize = std::clamp(size, 1, kUndoSlots);
  ShowRing();
  // The slot the history brush paints from stays as the user set it.
  if (View) View->HistorySlotLimitChanged(State.UndoSize);
}

bool TUndoRing::NumberofUndo() {
  TInputQueryOptions options;
  options.MinValue = 1;
  options.MaxValue = kUndoSlots;
  options.Increment = 1;
  options.Value = State.UndoSize;
  options.Caption = kUndoBufferQueryCaption;
  if (!InputQueryValue(options)) return false;
  // A cancelled query changes nothing and returns false; the value entered is rounded to a whole
  // number of slots.
  SetUndoSize(Round(options.Value));
  return true;
}
