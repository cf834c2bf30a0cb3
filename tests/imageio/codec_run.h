#pragma once
// One run of a reader or writer under test: the bytes in a memory stream, a
// fresh picture and parameters, and the abort flag the codec sets.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

struct TCodecRun {
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  bool aborted = false;
  bool damaged = false;  // the reader delivered a picture with part of it missing
  int frames = -1;       // the frame count a GIF reader gives
  std::string reason;    // why the codec gave up, when it says
  std::string note;      // how the reader showed a whole file otherwise than it declares
  TIEProgressRec Progress() {
    TIEProgressRec p;
    p.Aborting = &aborted;
    p.Reason = &reason;
    p.Damaged = &damaged;
    p.Note = &note;
    return p;
  }
};

// read(stream, run, progress) over the bytes; the run's parameters can be set
// in it before the codec is called.
template <class Read>
TCodecRun ReadBytes(const std::vector<uint8_t>& bytes, Read&& read) {
  TCodecRun run;
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEProgressRec progress = run.Progress();
  read(s, run, progress);
  return run;
}

// write(stream, progress) into memory; the bytes written.
template <class Write>
std::vector<uint8_t> WriteBytes(Write&& write, bool* aborted = nullptr) {
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec progress;
  progress.Aborting = &abort;
  write(s, progress);
  if (aborted) *aborted = abort;
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& file) {
  TMemoryStream m;
  m.LoadFromFile(file);
  return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

// A stream that takes only its first `room` bytes, like a full disk.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, room_ - Position()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t room_;
};
