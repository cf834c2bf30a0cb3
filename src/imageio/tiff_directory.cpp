/*
 * Reads the structure of a TIFF file and turns one page's directory into decoding state and
 * parameters. ReadTIFFHeader finds the byte order, the base and the first directory offset.
 * WalkTIFFDirectories then follows the chain, counts the pages and copies the wanted page's
 * 12-byte entries into a TTIFFDirectory; this also sets its Stream, Base and Intel, which every
 * accessor needs. The accessors take a value either from the four-byte field itself or from an
 * offset counted from Base, and bound every read by the stream's size. DecodeTIFFDirectory runs
 * these steps in order and fills TTIFFVars and TIOParamsVals. A per-thread text records why
 * reading stopped.
 */
#include "imageio/tiff_directory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "imageio/io_params.h"
#include "imaging/exif_tags.h"
#include "imaging/ie_icc.h"
#include "imaging/imaging_annot.h"
#include "imaging/iptc_info.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// These are byte-order readers over raw bytes; Get16 and Get32 pick the little- or big-endian form
// from the directory's Intel flag.
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// These are the TIFF signed types SBYTE, SSHORT, SLONG and SRATIONAL. The readers below
// sign-extend their values, so an SSHORT 0xFFFF gives -1 where a SHORT gives 65535.
bool IsSigned(uint16_t type) { return type == 6 || type == 8 || type == 9 || type == 10; }

}  // namespace

// ---------------------------------------------------------------- directory access

uint16_t TTIFFDirectory::Get16(const uint8_t* p) const { return Intel ? LE16(p) : BE16(p); }
uint32_t TTIFFDirectory::Get32(const uint8_t* p) const { return Intel ? LE32(p) : BE32(p); }

// Linear scan over the entries. When a tag appears twice, the first entry wins; -1 means the tag
// is absent.
int TTIFFDirectory::FindTag(uint16_t tag) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Tag == tag) return static_cast<int>(i);
  return -1;
}

// The pointer points into Entries, so it is valid only until the next walk clears or resizes that
// vector.
const TTIFFEntry* TTIFFDirectory::Entry(uint16_t tag) const {
  const int i = FindTag(tag);
  return i < 0 ? nullptr : &Entries[size_t(i)];
}

// The offset is relative to Base. CheckedAdd rejects an overflowing sum, and the bounds test
// subtracts instead of adding, so it cannot overflow either. Example: Base 100, offset 20, stream
// size 130 and 12 bytes give pos 120; 12 > 10, so it fails. A zero-byte read succeeds without
// moving the stream.
bool TTIFFDirectory::ReadAt(int64_t offset, void* buffer, int64_t bytes) const {
  if (Stream == nullptr || offset < 0 || bytes < 0) return false;
  int64_t pos;
  if (!CheckedAdd(Base, offset, pos)) return false;
  const int64_t size = Stream->Size();
  if (pos > size || bytes > size - pos) return false;
  if (bytes == 0) return true;
  Stream->SetPosition(pos);
  return Stream->Read(buffer, bytes) == bytes;
}

// Item i of an integer entry, read from the value field or from the offset.
static bool ReadIntegerItem(const TTIFFDirectory& dir, const TTIFFEntry& e, int index, int64_t& out) {
  // Only types of 1, 2 or 4 bytes are read here; rationals and doubles are refused. Values that
  // fit in four bytes are taken from Raw in file order, so a SHORT array of count 2 has item 1 at
  // Raw[2..3]. Larger values are read one item at Value + index * size.
  const int size = TIFFTypeSize(e.Type);
  if (size == 0 && index == 0 && e.Count == 1) {
    // A type outside the table (such as 13, the sub-directory offset some
    // writers use for the EXIF pointer): its one value is the value field.
    out = int64_t(e.Value);
    return true;
  }
  if (size == 0 || size > 4 || index < 0 || uint32_t(index) >= e.Count) return false;
  uint8_t b[4] = {0, 0, 0, 0};
  // Count times size is computed in 64 bits, so a count near 2^32 cannot wrap around and look
  // small.
  const int64_t total = int64_t(e.Count) * size;
  if (total <= 4) {
    std::copy(e.Raw + index * size, e.Raw + index * size + size, b);
  } else if (!dir.ReadAt(int64_t(e.Value) + int64_t(index) * size, b, size)) {
    return false;
  }
  switch (size) {
    case 1: out = IsSigned(e.Type) ? int64_t(int8_t(b[0])) : int64_t(b[0]); break;
    case 2: out = IsSigned(e.Type) ? int64_t(int16_t(dir.Get16(b))) : int64_t(dir.Get16(b)); break;
    default: out = IsSigned(e.Type) ? int64_t(int32_t(dir.Get32(b))) : int64_t(dir.Get32(b)); break;
  }
  return true;
}

int64_t TTIFFDirectory::GetInteger(uint16_t tag, int64_t def) const { return GetArrayItem(tag, 0, def); }

// def comes back both for an absent tag and for an item that cannot be read or lies past Count.
int64_t TTIFFDirectory::GetArrayItem(uint16_t tag, int index, int64_t def) const {
  const TTIFFEntry* e = Entry(tag);
  if (e == nullptr) return def;
  int64_t v;
  return ReadIntegerItem(*this, *e, index, v) ? v : def;
}

// Every item is decoded at once. An absent tag, a type other than 1, 2 or 4 bytes, a zero count or
// more than maxCount items gives an empty vector.
std::vector<int64_t> TTIFFDirectory::GetIntegerArray(uint16_t tag, int64_t maxCount) const {
  std::vector<int64_t> out;
  const TTIFFEntry* e = Entry(tag);
  if (e == nullptr) return out;
  const int size = TIFFTypeSize(e->Type);
  if (size == 0 || size > 4 || e->Count == 0 || int64_t(e->Count) > maxCount) return out;
  const int64_t total = int64_t(e->Count) * size;
  // The buffer holds at least four bytes, so the inline branch can copy the whole raw field even
  // when fewer bytes are in use.
  std::vector<uint8_t> bytes(size_t(total > 4 ? total : 4));
  if (total <= 4) {
    std::copy(e->Raw, e->Raw + 4, bytes.begin());
  } else if (Stream == nullptr || int64_t(e->Value) > Stream->Size() || total > Stream->Size() ||
             !ReadAt(e->Value, bytes.data(), total)) {
    return out;  // checked against the stream before the buffer grew past its size
  }
  out.reserve(e->Count);
  for (uint32_t i = 0; i < e->Count; ++i) {
    const uint8_t* p = bytes.data() + size_t(i) * size;
    switch (size) {
      case 1: out.push_back(IsSigned(e->Type) ? int64_t(int8_t(p[0])) : int64_t(p[0])); break;
      case 2: out.push_back(IsSigned(e->Type) ? int64_t(int16_t(Get16(p))) : int64_t(Get16(p))); break;
      default: out.push_back(IsSigned(e->Type) ? int64_t(int32_t(Get32(p))) : int64_t(Get32(p))); break;
    }
  }
  return out;
}

// Returns 0 for an absent tag or an index outside Count. A RATIONAL or SRATIONAL is 8 bytes, so it
// is always read at the offset. A zero denominator counts as 1, so 72/0 gives 72.0.
double TTIFFDirectory::GetRationalItem(uint16_t tag, int index) const {
  const TTIFFEntry* e = Entry(tag);
  if (e == nullptr || index < 0 || uint32_t(index) >= e->Count) return 0;
  if (e->Type == 5 || e->Type == 10) {
    uint8_t b[8];
    if (!ReadAt(int64_t(e->Value) + int64_t(index) * 8, b, 8)) return 0;
    const uint32_t n = Get32(b), d = Get32(b + 4);
    if (e->Type == 10) {
      const int32_t sd = int32_t(d);
      return double(int32_t(n)) / double(sd == 0 ? 1 : sd);
    }
    return double(n) / double(d == 0 ? 1 : d);
  }
  if (e->Type == 11 || e->Type == 12) {
    uint8_t b[8];
    const int size = TIFFTypeSize(e->Type);
    // An inline FLOAT has count 1, and index is below Count, so copying Raw from its start gives
    // item 0.
    if (int64_t(e->Count) * size <= 4) {
      std::copy(e->Raw, e->Raw + 4, b);
    } else if (!ReadAt(int64_t(e->Value) + int64_t(index) * size, b, size)) {
      return 0;
    }
    // A NaN or infinite FLOAT or DOUBLE becomes 0, so later arithmetic and integer conversions
    // only see finite values.
    if (size == 4) {
      const uint32_t v = Get32(b);
      float f;
      std::memcpy(&f, &v, 4);
      return std::isfinite(f) ? f : 0;
    }
    // A DOUBLE is rebuilt from its two 32-bit halves in file order. Little-endian files keep the
    // high half in the second word, big-endian files in the first.
    const uint64_t v = Intel ? (uint64_t(LE32(b + 4)) << 32 | LE32(b)) : (uint64_t(BE32(b)) << 32 | BE32(b + 4));
    double d;
    std::memcpy(&d, &v, 8);
    return std::isfinite(d) ? d : 0;
  }
  // Types that are neither rational nor floating fall back to the integer reader, so a SHORT
  // resolution of 300 gives 300.0.
  int64_t v;
  return ReadIntegerItem(*this, *e, index, v) ? double(v) : 0;
}

// The value bytes come back as they stand in the file, not swapped. A total above maxBytes, a type
// of unknown size, or data that cannot fit in the stream makes it fail and leaves out untouched.
bool TTIFFDirectory::GetRawBytes(uint16_t tag, std::vector<uint8_t>& out, int64_t maxBytes) const {
  const TTIFFEntry* e = Entry(tag);
  if (e == nullptr) return false;
  const int size = TIFFTypeSize(e->Type);
  if (size == 0) return false;
  const int64_t total = int64_t(e->Count) * size;
  if (total > maxBytes) return false;
  if (total <= 4) {
    out.assign(e->Raw, e->Raw + total);
    return true;
  }
  if (Stream == nullptr || total > Stream->Size()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(total));
  if (!ReadAt(e->Value, bytes.data(), total)) return false;
  out = std::move(bytes);
  return true;
}

bool TTIFFDirectory::GetString(uint16_t tag, std::string& out) const {
  const TTIFFEntry* e = Entry(tag);
  if (e == nullptr) return false;
  std::vector<uint8_t> bytes;
  // The unknown-size case is counted as 1 here only to choose the branch; GetRawBytes then refuses
  // it.
  if (int64_t(e->Count) * std::max(1, TIFFTypeSize(e->Type)) <= 4) {
    // Short texts stand in the value field as they are, zero byte included.
    if (!GetRawBytes(tag, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // Longer texts are capped at kTIFFMaxStringBytes - 1 bytes, and one trailing zero byte is
  // removed.
  if (!GetRawBytes(tag, bytes, kTIFFMaxStringBytes - 1)) return false;
  if (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// Reads UTF-16 with the low byte first, whatever the file's byte order. An odd last byte is
// dropped, and so are all trailing zero characters. The tag's presence is not tested here: callers
// check Has first.
bool TTIFFDirectory::GetWideString(uint16_t tag, std::u16string& out) const {
  std::vector<uint8_t> bytes;
  if (!GetRawBytes(tag, bytes, kTIFFMaxStringBytes - 1)) return false;
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
  while (!text.empty() && text.back() == 0) text.pop_back();
  out = std::move(text);
  return true;
}

// Rebuilds a maker note that is laid out as a TIFF directory into a self-contained little-endian
// block in handler.Data(), then lets the handler parse it. The handler is cleared first, so any
// early return leaves it empty.
void TTIFFDirectory::GetTagsHandler(uint16_t tag, TIETagsHandler& handler) const {
  handler.Clear();
  const TTIFFEntry* e = Entry(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr) return;
  {
    // A note cut by the end of the file keeps the entries its bytes still hold.
    const int size = TIFFTypeSize(e->Type);
    const int64_t total = int64_t(e->Count) * size;
    const int64_t streamSize = Stream != nullptr ? Stream->Size() : 0;
    int64_t at = 0;
    // Notes above 16 MiB, or of a type without a size, are ignored.
    if (size == 0 || total > 16 * 1048576) return;
    if (total <= 4) {
      bytes.assign(e->Raw, e->Raw + total);
    } else {
      // at includes Base, matching what ReadAt adds to e->Value. A note that starts at or past the
      // end gives nothing.
      if (!CheckedAdd(Base, int64_t(e->Value), at) || at >= streamSize) return;
      // The read is clipped to the bytes left in the stream, so a cut-off note still yields the
      // entries that fit.
      bytes.resize(size_t(std::min(total, streamSize - at)));
      if (!ReadAt(e->Value, bytes.data(), int64_t(bytes.size()))) return;
    }
  }
  if (bytes.size() < 2) return;
  const uint32_t n = Get16(bytes.data());
  // The note must declare 1 to 256 entries, and all of them must be present. Example: n = 3 needs
  // 2 + 3 * 12 = 38 bytes.
  if (n == 0 || n > 256 || bytes.size() < 2 + size_t(n) * 12) return;
  struct Kept {
    TIETagEntry entry;
    std::vector<uint8_t> data;  // values above four bytes, converted to Intel order
  };
  std::vector<Kept> kept;
  // Entries may all name the same large block: what is copied stays within
  // the size of the file itself.
  const int64_t streamSize = Stream != nullptr ? Stream->Size() : 0;
  int64_t copied = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + 2 + size_t(i) * 12;
    Kept k;
    k.entry.Tag = Get16(p);
    k.entry.Type = Get16(p + 2);
    k.entry.Count = Get32(p + 4);
    // The first entry with a type above 12 ends the scan, and every entry after it is dropped.
    if (k.entry.Type > 12) break;
    const int size = TIFFTypeSize(k.entry.Type);
    const int64_t total = int64_t(k.entry.Count) * size;
    auto convert = [&](uint8_t* d, int64_t length) {
      if (Intel) return;
      // Reverse every element of the value into Intel order (rationals: each half).
      const int unit = (k.entry.Type == 5 || k.entry.Type == 10) ? 4 : size;
      if (unit < 2) return;
      for (int64_t j = 0; j + unit <= length; j += unit) std::reverse(d + j, d + j + unit);
    };
    if (total <= 4) {
      uint8_t v[4];
      std::copy(p + 8, p + 12, v);
      // Inline values are turned into Intel order and read as little-endian. A big-endian SHORT
      // 0x0102 stored as 01 02 00 00 becomes 02 01 00 00, and LE32 gives 0x0102 again.
      convert(v, total);
      k.entry.Value = LE32(v);
    } else {
      const uint32_t offset = Get32(p + 8);
      int64_t at;
      // Pointing outside the file: left out.
      if (!CheckedAdd(Base, int64_t(offset), at) || at > streamSize || total > streamSize - at) continue;
      // The running total stays within the file size. In a 1,000-byte file, two entries that each
      // name the same 600 bytes keep only the first.
      if (total > streamSize - copied) continue;
      k.data.resize(size_t(total));
      if (!ReadAt(offset, k.data.data(), total)) continue;
      copied += total;
      convert(k.data.data(), total);
    }
    kept.push_back(std::move(k));
  }
  if (kept.empty()) return;
  TMemoryStream& s = handler.Data();
  const uint16_t count = uint16_t(kept.size());
  // The value bytes start right after the count and the entries; with three kept entries that is
  // byte 38.
  uint32_t dataPos = 2 + uint32_t(count) * 12;
  std::vector<uint8_t> dir(dataPos);
  dir[0] = uint8_t(count);
  dir[1] = uint8_t(count >> 8);
  std::vector<uint8_t> tail;
  for (size_t i = 0; i < kept.size(); ++i) {
    Kept& k = kept[i];
    if (!k.data.empty()) {
      // Offsets are rewritten relative to the start of the block, and the values follow one
      // another in entry order.
      k.entry.Value = dataPos + uint32_t(tail.size());
      tail.insert(tail.end(), k.data.begin(), k.data.end());
    }
    uint8_t* d = dir.data() + 2 + i * 12;
    d[0] = uint8_t(k.entry.Tag), d[1] = uint8_t(k.entry.Tag >> 8);
    d[2] = uint8_t(k.entry.Type), d[3] = uint8_t(k.entry.Type >> 8);
    for (int b = 0; b < 4; ++b) d[4 + b] = uint8_t(k.entry.Count >> (8 * b));
    for (int b = 0; b < 4; ++b) d[8 + b] = uint8_t(k.entry.Value >> (8 * b));
  }
  s.WriteBuffer(dir.data(), int64_t(dir.size()));
  if (!tail.empty()) s.WriteBuffer(tail.data(), int64_t(tail.size()));
  handler.ReadTagTable();
}

// ---------------------------------------------------------------- header and chain

bool ReadTIFFHeader(TStream& stream, bool headerAtPosition, int64_t& base, bool& intel, uint32_t& firstIFD) {
  // Sets base to the current position when headerAtPosition is set, and to 0 otherwise. It reads 8
  // bytes: II or MM picks the byte order, and bytes 4 to 7 give the first directory offset. Bytes
  // 2 and 3 are not checked, and the stream is left just after the header.
  const int64_t pos = stream.Position();
  base = headerAtPosition ? pos : 0;
  uint8_t h[8];
  if (stream.Read(h, 8) != 8) return false;
  if (h[0] == 'I' && h[1] == 'I')
    intel = true;
  else if (h[0] == 'M' && h[1] == 'M')
    intel = false;
  else
    return false;
  firstIFD = intel ? LE32(h + 4) : BE32(h + 4);
  return true;
}

// Follows the chain from firstIFD and returns how many directories it counted. It copies the
// entries of directory number wanted into out; -1 never matches, so the walk only counts. out is
// reset before the walk, and chainEnd receives a text saying why the chain stopped.
int WalkTIFFDirectories(TStream& stream, int64_t base, bool intel, uint32_t firstIFD, int wanted, TTIFFDirectory& out,
                        bool& found, std::string* chainEnd) {
  found = false;
  out.Stream = &stream;
  out.Base = base;
  out.Intel = intel;
  out.Position = -1;
  out.DeclaredEntries = 0;
  out.Entries.clear();
  const int64_t size = stream.Size();
  const std::string fileSize = " (" + std::to_string(size) + " bytes)";
  std::string end;
  int pages = 0;
  std::set<uint32_t> visited;
  uint32_t offset = firstIFD;
  while (offset != 0) {
    const int64_t pos = base + int64_t(offset);
    const std::string at = "directory " + std::to_string(pages) + ", at byte " + std::to_string(pos) + ",";
    // Offsets already visited are remembered, so a chain that points backwards ends instead of
    // looping forever.
    if (!visited.insert(offset).second) {  // a loop back to a visited directory
      end = "the directory chain loops back to byte " + std::to_string(pos);
      break;
    }
    uint8_t c[2];
    // The comma operator seeks before the read. A directory whose two-byte count lies outside the
    // file ends the chain.
    if (pos < 0 || pos + 2 > size || (stream.SetPosition(pos), stream.Read(c, 2)) != 2) {
      end = pos >= 0 && pos < size ? at + " is cut off by the end of the file" + fileSize
                                   : "directory " + std::to_string(pages) + " would be at byte " + std::to_string(pos) +
                                         ", past the end of the file" + fileSize;
      break;
    }
    const uint32_t count = intel ? LE16(c) : BE16(c);
    // A directory with zero entries ends the chain and is not counted.
    if (count == 0) {
      end = at + " holds no entries";
      break;
    }
    const int64_t entriesBytes = int64_t(count) * 12;
    if (pages == wanted) {
      // Only the complete entries the stream holds are taken.
      const int64_t avail = std::min<int64_t>(entriesBytes, size - (pos + 2));
      const int64_t n = avail / 12;
      std::vector<uint8_t> raw(size_t(n * 12));
      if (n > 0 && stream.Read(raw.data(), n * 12) != n * 12) {
        end = at + " cannot be read";
        break;
      }
      out.Entries.resize(size_t(n));
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        TTIFFEntry& e = out.Entries[size_t(i)];
        e.Tag = intel ? LE16(p) : BE16(p);
        e.Type = intel ? LE16(p + 2) : BE16(p + 2);
        e.Count = intel ? LE32(p + 4) : BE32(p + 4);
        e.Value = intel ? LE32(p + 8) : BE32(p + 8);
        std::copy(p + 8, p + 12, e.Raw);
      }
      out.Position = pos;
      out.DeclaredEntries = int(count);
      found = true;
    }
    const int64_t nextPos = pos + 2 + entriesBytes;
    // When fewer than four bytes of the next pointer remain, the read below fails, next stays 0,
    // and this directory is still counted.
    if (nextPos >= size) {  // the directory runs to (or past) the end: not counted
      end = at + " holds " + std::to_string(count) + " entries and runs past the end of the file" + fileSize;
      break;
    }
    stream.SetPosition(nextPos);
    uint8_t nb[4];
    uint32_t next = 0;
    if (stream.Read(nb, 4) == 4) next = intel ? LE32(nb) : BE32(nb);
    // This default text cuts the trailing comma from at, and the checks below may replace it.
    end = "the chain ends after " + at.substr(0, at.size() - 1);
    if (next == offset)
      end = at + " names itself as the next", next = 0;
    else if (next != 0 && (int32_t(next) < 0 || next < 8 || base + int64_t(next) >= size))
      end = at + " names the next at byte " + std::to_string(base + int64_t(next)) + ", outside the file" + fileSize,
      next = 0;
    ++pages;
    offset = next;
  }
  if (chainEnd) *chainEnd = end;
  return pages;
}

// ---------------------------------------------------------------- parameters

namespace {

// The first 2^bits values are red, the next green, then blue; values beyond
// those three runs are not colours but still decide whether levels are 16-bit.
void ReadColorMap(const TTIFFDirectory& dir, int bits, int64_t maxItems, TTIFFVars& vars) {
  // Example: 8 bits need 256 entries, so 768 values. If any value is above 255 the levels are
  // taken as 16-bit and the high byte is used, so 65535 gives 255. Otherwise the low byte is used
  // as it is. Too few values leave the map empty.
  vars.ColorMap.clear();
  if (!dir.Has(320) || bits < 1 || bits > 16) return;
  const int64_t entries = int64_t(1) << bits;
  const std::vector<int64_t> v = dir.GetIntegerArray(320, maxItems);
  if (int64_t(v.size()) < 3 * entries) return;
  const bool wide = std::any_of(v.begin(), v.end(), [](int64_t x) { return x > 255; });
  auto level = [&](int64_t x) { return uint8_t(wide ? (x >> 8) & 0xFF : x & 0xFF); };
  vars.ColorMap.resize(size_t(entries));
  for (int64_t i = 0; i < entries; ++i)
    vars.ColorMap[size_t(i)] = TIERGB{level(v[size_t(2 * entries + i)]), level(v[size_t(entries + i)]), level(v[size_t(i)])};
}

// The transfer table: 2^bits triples, each one group of three values in the
// order they stand; items past the tag's count are 0.
void ReadTransferTable(const TTIFFDirectory& dir, int bits, int64_t maxItems, TTIFFVars& vars) {
  vars.TransferTable.clear();
  if (!dir.Has(301) || bits < 1 || bits > 16) return;
  const int64_t entries = int64_t(1) << bits;
  const std::vector<int64_t> v = dir.GetIntegerArray(301, maxItems);
  if (v.empty()) return;
  // The table always has 3 * 2^bits slots; a short tag fills only its first slots, and extra
  // values are dropped.
  vars.TransferTable.assign(size_t(3 * entries), 0);
  for (size_t i = 0; i < v.size() && i < vars.TransferTable.size(); ++i) vars.TransferTable[i] = uint16_t(v[i]);
}

// An absent tag gives an empty text. A present tag that cannot be read keeps the caller's current
// value.
std::string Text(const TTIFFDirectory& dir, uint16_t tag, const std::string& keep) {
  if (!dir.Has(tag)) return std::string();
  std::string s = keep;  // an entry too long to read keeps the old value
  dir.GetString(tag, s);
  return s;
}

}  // namespace

// Clears vars and pageCount, then reads the header, turns away BigTIFF, and walks to page
// TIFF_IMAGEINDEX. It then loads that page's tags into vars, and into params when they are given.
// On failure it sets the error text, and in most cases also aborts progress.
bool DecodeTIFFDirectory(TStream& stream, bool headerAtPosition, TIOParamsVals* params, TIEProgressRec& progress,
                         int& pageCount, TTIFFVars& vars, TTIFFDirectory& dir) {
  pageCount = 0;
  vars = TTIFFVars();
  int64_t base;
  bool intel;
  uint32_t first;
  const int64_t headerPos = stream.Position();
  if (!ReadTIFFHeader(stream, headerAtPosition, base, intel, first)) {
    IETIFFSetLastError("not a TIFF file");
    progress.Abort();
    return false;
  }
  // The 64-bit form of the format marks itself with 43 where TIFF has 42;
  // its directories are laid out differently and are not read.
  uint8_t magic[4] = {};
  // The magic number is checked from the header's start, and the stream then goes back to just
  // after the header.
  const int64_t after = stream.Position();
  stream.SetPosition(headerPos);
  if (stream.Read(magic, 4) == 4 && (intel ? LE16(magic + 2) : BE16(magic + 2)) == 43) {
    IETIFFSetLastError("the file is a BigTIFF, which is not read");
    progress.Abort();
    return false;
  }
  stream.SetPosition(after);
  vars.Intel = intel;
  vars.Base = base;
  // A header with a zero first offset returns false with no error text and no abort; pageCount
  // stays 0.
  if (first == 0) return false;
  const int wanted = params ? params->TIFF_IMAGEINDEX : -1;
  bool found;
  std::string chainEnd;
  pageCount = WalkTIFFDirectories(stream, base, intel, first, wanted, dir, found, &chainEnd);
  if (!found) {
    // Also when only counting (no page wanted): the count is in pageCount.
    if (params)
      IETIFFSetLastError("page " + std::to_string(wanted) + " not found (" + std::to_string(pageCount) +
                         " pages): " + chainEnd);
    progress.Abort();
    return false;
  }
  if (params == nullptr) return true;
  TIOParamsVals& p = *params;

  // EXIF sub-directory.
  TTIFFDirectory exif;
  exif.Stream = &stream;
  exif.Base = base;
  exif.Intel = intel;
  const int64_t exifOffset = dir.GetInteger(34665, 0);
  if (exifOffset > 0) {
    bool exifFound;
    WalkTIFFDirectories(stream, base, intel, uint32_t(exifOffset), 0, exif, exifFound);
    // EXIF_HASEXIF is set whenever the pointer is positive, even if no directory is found there.
    p.EXIF_HASEXIF = true;
  }

  // The decoding state.
  vars.ImageWidth = int32_t(dir.GetInteger(256, 0));
  vars.ImageHeight = int32_t(dir.GetInteger(257, 0));
  vars.SamplesPerPixel = int32_t(dir.GetInteger(277, 1));
  // Arrays: never more items than the stream could describe.
  const int64_t maxItems = stream.Size() / 2 + 1;
  const std::vector<int64_t> bps = dir.GetIntegerArray(258, maxItems);
  if (bps.empty()) {
    vars.BitsPerSample = int32_t(dir.GetInteger(258, 1));
  } else {
    // Per-sample depths must all be equal; 8, 8, 16 is refused.
    if (std::any_of(bps.begin(), bps.end(), [&](int64_t b) { return b != bps[0]; })) {
      IETIFFSetLastError("samples of different bit depths");
      progress.Abort();
      return false;
    }
    vars.BitsPerSample = int32_t(bps[0]);
  }
  const int64_t rps = dir.GetInteger(278, -1);
  // An absent or negative RowsPerStrip, or 0xFFFFFFFF, means one strip covering the whole height.
  vars.RowsPerStrip = (rps < 0 || rps == 0xFFFFFFFFLL) ? vars.ImageHeight : rps;
  vars.TileWidth = int32_t(dir.GetInteger(322, -1));
  vars.TileLength = int32_t(dir.GetInteger(323, -1));
  vars.Photometric = uint16_t(dir.GetInteger(262, 2));
  vars.PlanarConfiguration = uint16_t(dir.GetInteger(284, 1));
  vars.Orientation = uint16_t(dir.GetInteger(274, 1));
  vars.Compression = uint16_t(dir.GetInteger(259, 1));
  vars.StripOffsets = dir.GetIntegerArray(273, maxItems);
  vars.StripByteCounts = dir.GetIntegerArray(279, maxItems);
  vars.TileOffsets = dir.GetIntegerArray(324, maxItems);
  vars.TileByteCounts = dir.GetIntegerArray(325, maxItems);
  // Both tables take their size from BitsPerSample, so they must come after it is settled.
  ReadColorMap(dir, vars.BitsPerSample, maxItems, vars);
  ReadTransferTable(dir, vars.BitsPerSample, maxItems, vars);
  vars.ResolutionUnit = int32_t(dir.GetInteger(296, 2));
  vars.XResolution = dir.GetRational(282);
  vars.YResolution = dir.GetRational(283);
  vars.Predictor = int32_t(dir.GetInteger(317, 1));
  dir.GetRawBytes(347, vars.JPEGTables, 16 * 1048576);
  vars.T4Options = dir.GetInteger(292, 0);
  vars.T6Options = dir.GetInteger(293, 0);
  vars.FillOrder = int32_t(dir.GetInteger(266, 1));
  vars.XPosition = dir.GetRational(286);
  vars.YPosition = dir.GetRational(287);
  dir.GetString(269, vars.DocumentName);
  dir.GetString(270, vars.ImageDescription);
  dir.GetString(285, vars.PageName);
  vars.PageNumber = int32_t(dir.GetArrayItem(297, 0, 0));
  vars.PageCount = int32_t(dir.GetArrayItem(297, 1, 0));
  dir.GetString(305, vars.Software);
  vars.InkSet = int32_t(dir.GetInteger(332, 1));
  vars.NumberOfInks = int32_t(dir.GetInteger(334, 4));
  for (int i = 0; i < 8; ++i) vars.DotRange[i] = int32_t(dir.GetArrayItem(336, i, 0));
  dir.GetString(315, vars.Artist);
  vars.JPEGProc = int32_t(dir.GetInteger(512, 0));
  vars.JPEGInterchangeFormat = dir.GetInteger(513, 0);
  vars.JPEGInterchangeFormatLength = dir.GetInteger(514, 0);
  vars.JPEGRestartInterval = int32_t(dir.GetInteger(515, 0));
  for (int i = 0; i < 7; ++i) {
    vars.JPEGLosslessPredictors[i] = int32_t(dir.GetArrayItem(517, i, 0));
    vars.JPEGPointTransforms[i] = int32_t(dir.GetArrayItem(518, i, 0));
    vars.JPEGQTables[i] = dir.GetArrayItem(519, i, 0);
    vars.JPEGDCTables[i] = dir.GetArrayItem(520, i, 0);
    vars.JPEGACTables[i] = dir.GetArrayItem(521, i, 0);
  }
  // Only the first ExtraSamples item is kept.
  vars.ExtraSamples = int32_t(dir.GetInteger(338, 0));

  // A bilevel picture wrongly marked RGB.
  if (vars.SamplesPerPixel == 1 && vars.BitsPerSample == 1 && vars.Compression >= 1 && vars.Compression <= 4 &&
      vars.Photometric == 2)
    vars.Photometric = 0;

  // Metadata blocks.
  {
    std::vector<uint8_t> bytes;
    // Each block is capped at 64 MiB. When there is no IPTC tag, the old IPTC content is cleared.
    if (dir.GetRawBytes(33723, bytes, 64 * 1048576))
      p.IPTC_INFO.Obtain().LoadFromBuffer(bytes.data(), int64_t(bytes.size()));
    else
      p.IPTC_INFO.ClearContents();
    bytes.clear();
    if (dir.GetRawBytes(32932, bytes, 64 * 1048576))
      ReadWangAnnotations(p.GetImagingAnnot(), bytes.data(), int64_t(bytes.size()));
    bytes.clear();
    if (dir.GetRawBytes(34675, bytes, 64 * 1048576))
      p.GetInputICC().LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  }

  p.BITSPERSAMPLE = vars.BitsPerSample;
  p.SAMPLESPERPIXEL = vars.SamplesPerPixel;
  p.WIDTH = vars.ImageWidth;
  p.HEIGHT = vars.ImageHeight;
  p.SetImageCount(pageCount);
  p.SetTIFF_ORIENTATION(vars.Orientation);

  // Maps the file's compression code to the parameter's numbering. Code 3 becomes 3 when bit 0 of
  // T4Options (2-D coding) is set and 2 otherwise; 32773 becomes 8, and any other unknown code
  // becomes 9.
  switch (vars.Compression) {
    case 1: p.TIFF_COMPRESSION = 0; break;
    case 2: p.TIFF_COMPRESSION = 1; break;
    case 3: p.TIFF_COMPRESSION = (vars.T4Options & 1) ? 3 : 2; break;
    case 4: p.TIFF_COMPRESSION = 4; break;
    case 5: p.TIFF_COMPRESSION = 5; break;
    case 6: p.TIFF_COMPRESSION = 6; break;
    case 7: p.TIFF_COMPRESSION = 7; break;
    case 32773: p.TIFF_COMPRESSION = 8; break;
    default: p.TIFF_COMPRESSION = 9; break;
  }
  // Photometric 7 and values above 8 leave the parameter as it was.
  if (vars.Photometric <= 6)
    p.TIFF_PHOTOMETINTEPRET = uint8_t(vars.Photometric);
  else if (vars.Photometric == 8)
    p.TIFF_PHOTOMETINTEPRET = 7;
  p.TIFF_PLANARCONF = vars.PlanarConfiguration;

  p.TIFF_DOCUMENTNAME = vars.DocumentName;
  p.TIFF_IMAGEDESCRIPTION = vars.ImageDescription;
  p.TIFF_PAGENAME = vars.PageName;
  p.TIFF_PAGENUMBER = vars.PageNumber;
  p.TIFF_PAGECOUNT = vars.PageCount;
  p.TIFF_FILLORDER = vars.FillOrder;
  p.EXIF_MAKE = Text(dir, 271, p.EXIF_MAKE);
  p.EXIF_MODEL = Text(dir, 272, p.EXIF_MODEL);
  p.EXIF_DATETIME = Text(dir, 306, p.EXIF_DATETIME);
  p.SetEXIF_ORIENTATION(vars.Orientation);
  p.SetEXIF_XRESOLUTION(vars.XResolution);
  p.SetEXIF_YRESOLUTION(vars.YResolution);
  p.EXIF_RESOLUTIONUNIT = vars.ResolutionUnit;
  p.EXIF_SOFTWARE = vars.Software;
  std::u16string* xp[5] = {&p.EXIF_XPTITLE, &p.EXIF_XPCOMMENT, &p.EXIF_XPAUTHOR, &p.EXIF_XPKEYWORDS,
                           &p.EXIF_XPSUBJECT};
  for (int i = 0; i < 5; ++i) {
    // Tags 40091 to 40095 go, in order, to title, comment, author, keywords and subject. An absent
    // tag clears its text.
    const uint16_t tag = uint16_t(40091 + i);
    if (!dir.Has(tag))
      xp[i]->clear();
    else
      dir.GetWideString(tag, *xp[i]);
  }
  p.EXIF_ARTIST = vars.Artist;
  for (int i = 0; i < 2; ++i) p.SetEXIF_WHITEPOINT(i, dir.GetRationalItem(318, i));
  p.EXIF_YCBCRPOSITIONING = int32_t(dir.GetInteger(531, 0));
  for (int i = 0; i < 6; ++i) p.SetEXIF_PRIMARYCHROMATICITIES(i, dir.GetRationalItem(319, i));
  for (int i = 0; i < 3; ++i) p.SetEXIF_YCBCRCOEFFICIENTS(i, dir.GetRationalItem(529, i));
  for (int i = 0; i < 6; ++i) p.SetEXIF_REFERENCEBLACKWHITE(i, dir.GetRationalItem(532, i));
  p.EXIF_COPYRIGHT = Text(dir, 33432, p.EXIF_COPYRIGHT);

  // From the EXIF sub-directory (absent entries give 0 or empty).
  auto fourBytes = [&](uint16_t tag) {
    const TTIFFEntry* e = exif.Entry(tag);
    if (e == nullptr) return std::string();
    std::string s(reinterpret_cast<const char*>(e->Raw), 4);
    return s;
  };
  p.EXIF_EXPOSURETIME = exif.GetRational(33434);
  p.EXIF_FNUMBER = exif.GetRational(33437);
  p.EXIF_EXPOSUREPROGRAM = int32_t(exif.GetInteger(34850, 0));
  for (int i = 0; i < 2; ++i) p.SetEXIF_ISOSPEEDRATINGS(i, int32_t(exif.GetArrayItem(34855, i, 0)));
  p.EXIF_EXIFVERSION = fourBytes(36864);
  p.EXIF_DATETIMEORIGINAL = Text(exif, 36867, p.EXIF_DATETIMEORIGINAL);
  p.EXIF_DATETIMEDIGITIZED = Text(exif, 36868, p.EXIF_DATETIMEDIGITIZED);
  p.EXIF_COMPRESSEDBITSPERPIXEL = exif.GetRational(37122);
  p.EXIF_SHUTTERSPEEDVALUE = exif.GetRational(37377);
  p.EXIF_APERTUREVALUE = exif.GetRational(37378);
  p.EXIF_BRIGHTNESSVALUE = exif.GetRational(37379);
  p.EXIF_EXPOSUREBIASVALUE = exif.GetRational(37380);
  p.EXIF_MAXAPERTUREVALUE = exif.GetRational(37381);
  p.EXIF_SUBJECTDISTANCE = exif.GetRational(37382);
  p.EXIF_METERINGMODE = int32_t(exif.GetInteger(37383, 0));
  p.EXIF_LIGHTSOURCE = int32_t(exif.GetInteger(37384, 0));
  p.EXIF_FLASH = int32_t(exif.GetInteger(37385, 0));
  p.EXIF_FOCALLENGTH = exif.GetRational(37386);
  p.EXIF_SUBSECTIME = Text(exif, 37520, p.EXIF_SUBSECTIME);
  p.EXIF_SUBSECTIMEORIGINAL = Text(exif, 37521, p.EXIF_SUBSECTIMEORIGINAL);
  p.EXIF_SUBSECTIMEDIGITIZED = Text(exif, 37522, p.EXIF_SUBSECTIMEDIGITIZED);
  p.EXIF_FLASHPIXVERSION = fourBytes(40960);
  p.EXIF_COLORSPACE = int32_t(exif.GetInteger(40961, 0));
  p.EXIF_EXIFIMAGEWIDTH = int32_t(exif.GetInteger(40962, 0));
  p.EXIF_EXIFIMAGEHEIGHT = int32_t(exif.GetInteger(40963, 0));
  p.EXIF_RELATEDSOUNDFILE = Text(exif, 40964, p.EXIF_RELATEDSOUNDFILE);
  p.EXIF_FOCALPLANEXRESOLUTION = exif.GetRational(41486);
  p.EXIF_FOCALPLANEYRESOLUTION = exif.GetRational(41487);
  p.EXIF_FOCALPLANERESOLUTIONUNIT = int32_t(exif.GetInteger(41488, 0));
  p.EXIF_EXPOSUREINDEX = exif.GetRational(41493);
  p.EXIF_SENSINGMETHOD = int32_t(exif.GetInteger(41495, 0));
  p.EXIF_FILESOURCE = int32_t(exif.GetInteger(41728, 0));
  p.EXIF_SCENETYPE = int32_t(exif.GetInteger(41729, 0));
  {
    std::string comment;
    p.EXIF_USERCOMMENTCODE.clear();
    p.EXIF_USERCOMMENT.clear();
    if (exif.GetString(37510, comment) && !comment.empty()) {
      // The first 8 bytes are the character code and the rest is the comment. A 20-byte entry
      // gives 8 and 12; a text shorter than 8 is all code, with an empty comment.
      const size_t codeLength = std::min<size_t>(8, comment.size());
      p.EXIF_USERCOMMENTCODE = comment.substr(0, codeLength);
      p.EXIF_USERCOMMENT = comment.substr(codeLength);
    }
  }
  if (exif.Has(37500))
    exif.GetTagsHandler(37500, p.EXIF_MAKERNOTE.Obtain());
  else
    p.EXIF_MAKERNOTE.ClearContents();

  // Palette.
  p.FreeColorMap();
  if (!vars.ColorMap.empty()) p.SetColorMap(vars.ColorMap.data(), int(vars.ColorMap.size()));

  // Resolution.
  const double f = vars.ResolutionUnit == 3 ? 2.54 : 1.0;
  auto dpi = [](double v) {
    if (!std::isfinite(v) || v <= 0 || v > 2147483647.0) return 0;
    return int32_t(std::trunc(v));
  };
  int32_t dx = dpi(vars.XResolution * f), dy = dpi(vars.YResolution * f);
  p.SetDPIX(dx == 0 ? 300 : dx);
  p.SetDPIY(dy == 0 ? 300 : dy);
  // A position may lie left of or above the page (a signed rational); only a
  // value that an integer cannot hold is dropped.
  auto position = [](double v) {
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) return 0;
    return int32_t(std::trunc(v));
  };
  // Positions use the same factor, so they follow the same unit as the resolution.
  p.TIFF_XPOS = position(vars.XPosition * f);
  p.TIFF_YPOS = position(vars.YPosition * f);
  return true;
}

namespace {
// Each thread keeps its own error text, so decoding on one thread does not overwrite another
// thread's message.
thread_local std::string g_lastError;
}

std::string IETIFFLastError() { return g_lastError; }
void IETIFFSetLastError(const std::string& text) { g_lastError = text; }

// The header is taken at the position (base = position), and wanted is -1, so directories are only
// counted and no entries are copied. The position is restored, and a file that is not a TIFF
// counts 0.
int CountTIFFPages(TStream& stream) {
  const int64_t pos = stream.Position();
  int64_t base;
  bool intel;
  uint32_t first;
  int pages = 0;
  if (ReadTIFFHeader(stream, true, base, intel, first) && first != 0) {
    TTIFFDirectory dir;
    bool found;
    pages = WalkTIFFDirectories(stream, base, intel, first, -1, dir, found);
  }
  stream.SetPosition(pos);
  return pages;
}
