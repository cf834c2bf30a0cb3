#pragma once
// Cuts of small valid files read as the editor reads them: each is refused
// with a reason that says what is wrong (never the bare "reader gave up"), or
// read with the damaged mark, or - when only bytes after the picture were
// lost - read as the very picture of the whole file.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imageio/codec_test_util.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"

namespace everycut {

// What a load made.
struct Outcome {
  bool aborted = false, damaged = false;
  std::string reason;
  std::unique_ptr<TIEBitmap> picture = std::make_unique<TIEBitmap>();
};

namespace detail {
template <class F>
Outcome Run(F&& load) {
  Outcome o;
  TImagingIO io;
  io.SetAttachedIEBitmap(o.picture.get());
  // A reader's error that reaches the caller (an outside record by id) is a
  // refusal with its text, as the editor shows it.
  try {
    load(io);
    o.aborted = io.Aborting;
    o.reason = io.AbortReason;
  } catch (const std::exception& e) {
    o.aborted = true;
    o.reason = e.what();
  }
  o.damaged = io.Damaged;
  io.SetAttachedIEBitmap(nullptr);
  return o;
}
}  // namespace detail

// `size` bytes read from memory as format `id`.
inline Outcome Load(const uint8_t* data, size_t size, TIEFormatId id) {
  return detail::Run([&](TImagingIO& io) { io.LoadFromBuffer(data, int64_t(size), id); });
}

// A file read as the editor opens one: by content, else by extension.
inline Outcome LoadFile(const std::filesystem::path& file) {
  return detail::Run([&](TImagingIO& io) { io.LoadFromFileDetected(file); });
}

struct Tally {
  int refused = 0, damaged = 0;
};

// Judges the outcome of one cut (named `what`); a refusal must begin with
// `label` and go on to say what is wrong.
inline void Judge(const Outcome& cut, const Outcome& whole, const std::string& what, const std::string& label,
                  Tally& tally) {
  if (cut.aborted) {
    ++tally.refused;
    EXPECT_EQ(cut.reason.rfind(label, 0), 0u) << what << ": " << cut.reason;
    EXPECT_GT(cut.reason.size(), label.size() + 8) << what << ": the refusal says nothing more: " << cut.reason;
    EXPECT_EQ(cut.reason.find("gave up"), std::string::npos) << what << ": " << cut.reason;
  } else if (cut.damaged) {
    ++tally.damaged;
  } else {
    EXPECT_TRUE(codectest::SamePixels(*cut.picture, *whole.picture)) << what << ": read as whole, but not the same";
  }
}

inline std::string CutName(const char* what, size_t n, size_t size) {
  return std::string(what) + " cut to " + std::to_string(n) + " of " + std::to_string(size) + " bytes";
}

// Reads from memory the cuts of `file` to 1 .. its size - 1 bytes: every one
// up to `everyUpTo` bytes, every step-th after that, and the last ones.
// Cutting into the pixels always costs something.
inline void ExpectEveryCutSaysSo(const char* what, const std::vector<uint8_t>& file, TIEFormatId id,
                                 const std::string& label, size_t everyUpTo = SIZE_MAX, size_t step = 1) {
  const Outcome whole = Load(file.data(), file.size(), id);
  ASSERT_FALSE(whole.aborted) << what << ": " << whole.reason;
  ASSERT_FALSE(whole.damaged) << what << ": the whole file";
  Tally tally;
  for (size_t n = 1; n < file.size(); n = n < everyUpTo || n + step >= file.size() - 1 ? n + 1 : n + step)
    Judge(Load(file.data(), n, id), whole, CutName(what, n, file.size()), label, tally);
  EXPECT_GT(tally.refused + tally.damaged, 0) << what;
}

}  // namespace everycut
