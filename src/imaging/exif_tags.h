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

class TIETagsHandler {
 public:
  TIETagsHandler() = default;
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  TMemoryStream& Data() { return data_; }
  const TMemoryStream& Data() const { return data_; }
  const std::vector<TIETagEntry>& Tags() const { return tags_; }
  int TagCount() const { return static_cast<int>(tags_.size()); }

  // Parses the directory of the data stream. The entry count is bounded by the
  // bytes the stream holds: a count that promises more entries than there are
  // reads only the complete ones.
  void ReadTagTable();
  void Clear();
  // Copies the source's data stream and parses it.
  void Assign(const TIETagsHandler& source);

 private:
  TMemoryStream data_;
  std::vector<TIETagEntry> tags_;
};

// Bytes of one element of a TIFF entry type (1..12), 0 for unknown types.
int TIFFTypeSize(uint16_t type);
