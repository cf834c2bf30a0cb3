#pragma once
// The undo ring and its writer threads. Before every change to the background
// or an image layer, the picture as it was is written to a numbered slot file
// of the run folder ("$undu" + slot + ".bmp"), and the slot's record remembers
// the layer and where it stood. Undo and redo exchange a slot's file with the
// present state of the same layer, so one ring of files serves both ways.
//
// The files are written by short-lived writer threads at a lower priority:
// the source is copied in the main thread before the writer starts, the
// writer writes one file (temporary file, then rename) and reports its
// completion, with success or failure, to the main thread, where the slot's
// busy mark is cleared. The main thread waits, pumping events, before it
// reads or rewrites a busy slot.
//
// Which way the ring can go is told by its slot files: Redo is offered while
// the slot after the position holds a file, Undo past slot 1 goes round to
// the last slot when that holds one. A slot whose file could not be written
// loses its file (its exchange then does nothing), and the user is told once.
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

  // Writes the image of `data` to the file on a new thread, then runs `done`
  // on the main thread and waits for it (a sent message). False when the
  // thread cannot be started.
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
  // Only the selector's maximum (the ring's size changed).
  virtual void HistorySlotLimitChanged(int /*size*/) {}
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
  // The revert copy: waits for the flag, sets it, starts the writer;
  // WMInitialSaved clears InitialSaveBusy when value 1 completes.
  bool StartInitialSave(std::atomic<bool>& busyFlag, const std::string& fileName, const TBitmap& bitmap, int value);

  // --- Completion messages of the writers (main thread)
  // WM_USER+145: the save writer of the slot has ended.
  void WMUndoSaved(int slot);
  // WM_USER+146: the swap writer of the slot has ended.
  void WMUndoSwapped(int slot);
  // WM_USER+147: the revert-copy writer has ended; value 1 clears InitialSaveBusy.
  void WMInitialSaved(int value);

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
  // The enabled states of "Undo" and "Redo" (menu items and buttons).
  bool CanUndo() const { return undoEnabled_; }
  bool CanRedo() const { return redoEnabled_; }
  // "Undo Buffer..": asks for the size; true when it was changed.
  bool NumberofUndo();
  // Sets UndoSize (1..120); UndoPosition is not changed.
  void SetUndoSize(int size);
  // Whether slot n's file exists (after waiting for its writer).
  bool SlotFileExists(int slot);

  // A new project: "Undo" and "Redo" disabled.
  void ResetRing();
  // A restored project: "Redo" while the slot after the position holds a
  // file (slot 1 after the last), "Undo" while the position's slot does
  // (the last slot at position 0).
  void RestoreRingButtons();
  // Shows the ring's state on the interface.
  void ShowRing() const;

 private:
  TWriterDone Completion();
  void WriterDone(const TWriterResult& result);
  // A slot file that could not be written.
  void SlotWriteFailed(int slot, const std::string& error);

  TWriterPool pool_;
  bool undoEnabled_ = false;
  bool redoEnabled_ = false;
  bool lossReported_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
