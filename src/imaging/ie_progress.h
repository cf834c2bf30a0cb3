#pragma once
// The progress record that conversions, processing operations, readers and
// writers receive from their caller.
#include <cstdint>
#include <functional>
#include <string>

// Called with the sender and a percentage. Counts as assigned when it holds a
// callable.
using TIEProgressEvent = std::function<void(void* Sender, int Percent)>;

struct TIEProgressRec {
  TIEProgressEvent OnProgress;  // the event to call; unassigned when empty
  void* Sender = nullptr;       // handed to the event (processing component, I/O component)
  int32_t RowCount = 0;         // running row count (readers and writers)
  double RowFactor = 0;         // per-row percent factor of readers and writers (100 / rows)
  double Per = 0;               // percent factor of the current job (conversions, processing)
  double StripFactor = 0;       // per-strip factor (TIFF reader)
  bool* Aborting = nullptr;     // the caller's abort flag; readers and writers set it on failure
  std::string* Reason = nullptr;  // where a reader or writer says why it gave up (nullptr: nobody asks)
  bool* Damaged = nullptr;        // set by a reader that delivered a picture with part of it missing
  std::string* Note = nullptr;    // where a reader says how a whole file was shown otherwise than it declares

  bool Assigned() const { return static_cast<bool>(OnProgress); }
  void Report(int percent) const {
    if (OnProgress) OnProgress(Sender, percent);
  }
  bool Aborted() const { return Aborting != nullptr && *Aborting; }
  void Abort() const {
    if (Aborting != nullptr) *Aborting = true;
  }
  // The picture was read, but its data ended early or was corrupt: part of it
  // is missing.
  void MarkDamaged() const {
    if (Damaged != nullptr) *Damaged = true;
  }
  // The file is whole, but the picture delivered is not what its header
  // declares (what was shown instead, and why): for the user, not a failure.
  void Tell(const std::string& note) const {
    if (Note != nullptr) *Note = note;
  }
  // Gives up with a reason; the first reason given stays.
  void Abort(const std::string& why) const {
    Abort();
    if (Reason != nullptr && Reason->empty()) *Reason = why;
  }
};
