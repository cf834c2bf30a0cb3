/*
 * Parses a raw tag directory held in a memory stream into entries and keeps the two in step.
 * ReadTagTable reads the little-endian entry count and the 12-byte entries into the shared
 * context, taking only complete entries. It then leaves the stream positioned just past them.
 * Assign copies the source's bytes and re-parses them, and Clear empties both the stream and the
 * parsed entries.
 */
#include "imaging/exif_tags.h"

#include <algorithm>

int TIFFTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

void TIETagsHandler::ReadTagTable() {
  std::vector<TIETagEntry>& tags = context_.Tags;
  tags.clear();
  context_.TagCount = 0;
  const int64_t size = data_.Size();
  if (size < 2) return;
  const uint8_t* p = data_.Memory();
  const int64_t declared = int64_t(p[0]) | (int64_t(p[1]) << 8);
  // Example: a 30-byte stream declaring 5 entries gives (30 - 2) / 12 = 2, so only two entries are
  // read.
  const int64_t count = std::min(declared, (size - 2) / 12);
  tags.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 2 + i * 12;
    TIETagEntry t;
    t.Tag = uint16_t(e[0] | (e[1] << 8));
    t.Type = uint16_t(e[2] | (e[3] << 8));
    t.Count = uint32_t(e[4]) | (uint32_t(e[5]) << 8) | (uint32_t(e[6]) << 16) | (uint32_t(e[7]) << 24);
    t.Value = uint32_t(e[8]) | (uint32_t(e[9]) << 8) | (uint32_t(e[10]) << 16) | (uint32_t(e[11]) << 24);
    tags.push_back(t);
  }
  context_.TagCount = int(count);
  // With 2 entries the position becomes 2 + 24 = 26, the first byte after the table.
  data_.SetPosition(2 + count * 12);
}

void TIETagsHandler::Clear() {
  data_.Clear();
  context_.Tags.clear();
  context_.TagCount = 0;
}

void TIETagsHandler::Assign(const TIETagsHandler& source) {
  if (&source == this) return;
  data_.Clear();
  // An empty source leaves the stream empty, so the re-parse finds fewer than 2 bytes and yields
  // no tags.
  if (source.data_.Size() > 0) data_.WriteBuffer(source.data_.Memory(), source.data_.Size());
  ReadTagTable();
}
