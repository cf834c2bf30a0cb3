#pragma once
// The undo ring and its writer threads. Before every change to the background
// or an image layer, the picture as it was is written to a numbered slot file
// of the run folder ("$undu" + slot + ".bmp"), and the slot's record remembers
// the layer and where it stood. Undo and redo exchange a slot's file with the
// present state of the same layer, so one ring of files serves both ways.
//
// The files are written by short-lived writer threads: the source is copied
// in the main thread before the writer starts, the writer writes one file
// (temporary file, then rename) and reports its completion, with success or
// failure, to the main thread, where the slot's busy mark is cleared. The
// main thread waits, pumping events, before it reads or rewrites a busy slot.
//
// The ring keeps its oldest and newest valid steps: a new change drops the
// redo steps, Undo stops at the oldest kept step and Redo is offered only
// while a newer step exists. A step whose file could not be written is
// forgotten together with the steps beyond it, and the user is told once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/document_state.h"
#include "app/image_layers.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

// The completion messages of the three writers (their numbers as the main
// window knows them).
inline constexpr int kUndoSavedMessage = 1024 + 145;
inline constexpr int kUndoSwappedMessage = 1024 + 146;
inline constexpr int kInitialSavedMessage = 1024 + 147;
// The message shown once when a slot file could not be written.
inline constexpr const char* kUndoStepLostMessage = "An undo step could not be kept: ";
// The title of the "Undo Buffer.." query.
inline constexpr const char* kUndoBufferQueryCaption = "Change Undo Buffer size for current project";

// The slot file of slot n in a run folder.
std::string UndoSlotFileName(const std::string& runFolder, int slot);
// The number of bytes of the BMP image at the start of a stream: the file
// size of its header when that lies within the stream (a reused stream keeps
// an older, longer image's tail), else the whole stream.
int64_t BmpImageLength(const TMemoryStream& stream);
// Writes the first `length` bytes of the stream to the file through a
// temporary file beside it and a rename; throws EWriteError / EFCreateError.
void WriteStreamToFile(const TMemoryStream& stream, int64_t length, const std::string& fileName);

// --- Writer threads ------------------------------------------------------------

// What a writer reports when it ends.
struct TWriterResult {
  int Message = 0;  // kUndoSavedMessage, kUndoSwappedMessage or kInitialSavedMessage
  int Value = 0;    // the slot number, or the value given
  bool Ok = true;
  std::string Error;
};
using TWriterDone = std::function<void(const TWriterResult&)>;

// The threads of the writers that have not been joined yet. Finished threads
// are joined at the next start and by JoinAll.
class TWriterPool {
 public:
  TWriterPool() = default;
  ~TWriterPool() { JoinAll(); }
  TWriterPool(const TWriterPool&) = delete;
  TWriterPool& operator=(const TWriterPool&) = delete;

  // Writes the image of `data` to the file on a new thread, then posts
  // `done` to the main thread. False when the thread cannot be started.
  bool Start(std::shared_ptr<TMemoryStream> data, const std::string& fileName, int message, int value,
             TWriterDone done);
  // Joins every writer (pumping the main thread's calls while it waits).
  void JoinAll();
  int Running();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void Reap();
  std::vector<Entry> writers_;
};

// The three writer kinds. Each start operation copies its source at once (the
// caller may change or free it when the call returns) and starts one writer;
// false when that failed (nothing is written and nothing reported).
class TVardoUndoSaveThread {
 public:
  static bool SaveBitmap(TWriterPool& pool, const TBitmap& bitmap, const std::string& fileName, int slot,
                         TWriterDone done);
  static bool SaveStream(TWriterPool& pool, const TMemoryStream& stream, const std::string& fileName, int slot,
                         TWriterDone done);
};
class TVardoUndoSwapThread {
 public:
  static bool SaveStream(TWriterPool& pool, const TMemoryStream& stream, const std::string& fileName, int slot,
                         TWriterDone done);
  // The same with a stream the caller hands over (no copy is made).
  static bool SaveOwnedStream(TWriterPool& pool, std::shared_ptr<TMemoryStream> stream, const std::string& fileName,
                              int slot, TWriterDone done);
};
class TVardoSaveThread {
 public:
  static bool SaveBitmap(TWriterPool& pool, const TBitmap& bitmap, const std::string& fileName, int value,
                         TWriterDone done);
};

// --- The ring ------------------------------------------------------------------

// What the ring asks of the interface. Every call has a default that does
// nothing.
class TUndoRingView {
 public:
  virtual ~TUndoRingView() = default;
  // The Undo and Redo items and buttons, the gauge (position of size).
  virtual void UndoStateChanged(bool /*canUndo*/, bool /*canRedo*/, int /*position*/, int /*size*/) {}
  // The history brush's slot selector (position, and its maximum).
  virtual void HistorySlotChanged(int /*slot*/, int /*size*/) {}
  // The Layers window shows its image-layer page.
  virtual bool ImageLayersPageShown() const { return true; }
  virtual void BusyCursor(bool /*busy*/) {}
  // An undo or redo changed the background's size (the state's size fields
  // are already updated): caption, zoom limits.
  virtual void PictureSizeChanged() {}
  // A slot file could not be written; shown once until a write succeeds again.
  virtual void UndoStepLost(const std::string& message);
};

class TUndoRing {
 public:
  TUndoRing(TDocumentState& state, TLayerOps& layers, TUndoRingView* view = nullptr);
  // Waits for every writer.
  ~TUndoRing();
  TUndoRing(const TUndoRing&) = delete;
  TUndoRing& operator=(const TUndoRing&) = delete;

  TDocumentState& State;
  TLayerOps& Layers;
  TUndoRingView* View;
  // Set by the owner: the common redraw (Activate) and the change mark
  // (SetPictureUnchanged False); the mark defaults to the state's own.
  std::function<void(bool)> RefreshPicture;
  std::function<void()> MarkChanged;

  std::string SlotFileName(int slot) const;

  // --- Recording
  void PushUndo(int layer);
  void RecordUndoLayer(int layer);
  void WriteUndoBitmap(const TBitmap& bitmap, int slot);
  void FlushStrokeUndo(int layer);

  // --- Writers (each sets the busy mark first and clears it when it cannot start)
  bool StartUndoSave(const std::string& fileName, int slot, const TBitmap& bitmap);
  bool StartUndoSaveStream(const std::string& fileName, int slot, const TMemoryStream& stream);
  bool StartUndoSwap(const std::string& fileName, int slot, const TMemoryStream& stream);
  bool StartUndoSwap(const std::string& fileName, int slot, std::shared_ptr<TMemoryStream> stream);
  // The revert copy: waits for the flag, sets it, starts the writer; the
  // flag is cleared when value 1 completes.
  bool StartInitialSave(std::atomic<bool>& busyFlag, const std::string& fileName, const TBitmap& bitmap, int value);

  // --- Waits (pumping events)
  void WaitUndoSlot(int slot);
  void WaitAllUndoSlots();
  bool AnyUndoSlotBusy() const;
  void WaitForFlag(const std::atomic<bool>& busyFlag);
  // Waits for every slot and the revert copy, then joins every writer
  // (shutdown, parking).
  void WaitAllWriters();

  // --- Undo and redo
  void SwapUndoSlot();
  void Undo();  // Undo2Click
  void Redo();  // Redo2Click
  bool CanUndo() const { return undoCount_ > 0; }
  bool CanRedo() const { return redoCount_ > 0; }
  // "Undo Buffer..": asks for the size; true when it was changed.
  bool NumberofUndo();
  // Sets UndoSize (1..120); the steps that no longer follow each other in the
  // smaller or larger ring are forgotten. UndoPosition is not changed.
  void SetUndoSize(int size);

  // --- The ring's extent (travels with a parked project)
  int UndoSteps() const { return undoCount_; }
  int RedoSteps() const { return redoCount_; }
  // The oldest and newest valid slots; 0 when the ring holds no step.
  int OldestSlot() const;
  int NewestSlot() const;
  // A new or restored project: the steps the ring holds around UndoPosition.
  void ResetRing(int undoSteps = 0, int redoSteps = 0);
  // Shows the ring's state on the interface.
  void ShowRing() const;

 private:
  int NextSlot(int slot) const;
  int PrevSlot(int slot) const;
  TWriterDone Completion();
  void WriterDone(const TWriterResult& result);
  void ForgetStep(int slot);
  void Normalise();

  TWriterPool pool_;
  int undoCount_ = 0;  // steps at UndoPosition and before it
  int redoCount_ = 0;  // steps after UndoPosition
  bool lossReported_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
