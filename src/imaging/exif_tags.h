#pragma once
// TIETagsHandler: a raw TIFF tag directory that the EXIF fields have no place
// for (the camera's maker note). Its data stream holds, in Intel byte order, a
// 16-bit entry count, the 12-byte entries (tag, type, count, value or offset)
// and the values too long for an entry after them; offsets count from the
// start of the stream.
#include <cstdint>
#include <vector>

#include "platform/streams.h"

struct TIETagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // value or offset, as stored (Intel order)
};

// What the TIFF routines need to read a directory: byte order, stream, the
// base its offsets count from, a 32-bit value and the parsed entries.
struct TIETagsContext {
  bool Intel = true;
  TStream* Stream = nullptr;
  int64_t Base = 0;
  uint32_t Value = 0;
  int TagCount = 0;
  std::vector<TIETagEntry> Tags;
};

class TIETagsHandler {
 public:
  TIETagsHandler() { context_.Stream = &data_; }
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  TMemoryStream& Data() { return data_; }
  const TMemoryStream& Data() const { return data_; }
  const std::vector<TIETagEntry>& Tags() const { return context_.Tags; }
  int TagCount() const { return context_.TagCount; }
  // The reading context over the data stream: Intel order, base 0.
  const TIETagsContext& Context() const { return context_; }

  // Parses the directory of the data stream. The entry count is bounded by the
  // bytes the stream holds: a count that promises more entries than there are
  // reads only the complete ones.
  void ReadTagTable();
  void Clear();
  // Copies the source's data stream and parses it.
  void Assign(const TIETagsHandler& source);

 private:
  TMemoryStream data_;
  TIETagsContext context_;
};

// Bytes of one element of a TIFF entry type (1..12), 0 for unknown types.
int TIFFTypeSize(uint16_t type);
