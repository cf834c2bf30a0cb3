/*
 * Finds the EXIF block of a JPEG, reads the TIFF structure inside it for the orientation tag and
 * the embedded thumbnail, and rewrites both. FindExif walks the segments either in memory or
 * straight from the file; TExifLayout parses a copy of the block's TIFF data, and the edit
 * routines change that copy and rebuild the block from it. RewriteExifBlock is the common write
 * path: it reads the whole file, hands its first EXIF block to a change function, splices the
 * result back as a new APP1 segment and saves the file once.
 */
#include "browser/exif_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <QString>

#include "browser/browser_picture_io.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "imaging/imaging_proc.h"
#include "imaging/imaging_proc_geometry.h"
#include "imaging/resample_filters.h"
#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

// A segment's 16-bit length counts its own two bytes, so a payload holds at most 65533 bytes; a
// bigger block is refused rather than split.
constexpr size_t kMaxSegmentPayload = 65533;  // 65535 minus the length field
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// An EXIF payload begins with these six bytes; anything shorter is not one.
bool IsExifPayload(const uint8_t* p, size_t n) { return n >= 6 && std::memcmp(p, kExifId, 6) == 0; }

// Walks the segments of a JPEG from SOI to the first scan. read(pos, buf, n)
// gives n bytes at pos (false past the end).
template <class Reader>
bool FindExif(Reader read, TJpegExifSegment& segment) {
  uint8_t b[4];
  // A JPEG must start with the SOI marker FF D8; nothing else is searched.
  if (!read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  int64_t pos = 2;
  for (;;) {
    if (!read(pos, b, 1)) return false;
    // Between segments only a marker may follow; any other byte ends the search with false.
    if (b[0] != 0xFF) return false;
    int64_t at = pos;
    uint8_t marker = 0xFF;
    // Extra FF bytes before a marker are fill; the marker is the first byte after them that is not
    // FF.
    while (marker == 0xFF) {  // fill bytes
      if (!read(++at, &marker, 1)) return false;
    }
    // The segment begins at the FF just before the marker byte, so fill bytes ahead of it stay
    // outside the range that is later replaced.
    const int64_t segmentStart = at - 1;
    pos = at + 1;
    // SOI, TEM and the restart markers stand alone with no length field, so the walk moves on to
    // the next byte.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // Reaching the scan or the end of the image means no EXIF segment came before the picture
    // data.
    if (marker == 0xDA || marker == 0xD9) return false;
    if (!read(pos, b, 2)) return false;
    // Big-endian length that includes its own two bytes; below 2 the stream is treated as broken.
    const int length = (b[0] << 8) | b[1];
    if (length < 2) return false;
    // Only APP1 segments long enough for the six-byte identifier are read; an APP1 of another
    // kind, such as XMP, is skipped and the search goes on.
    if (marker == 0xE1 && length >= 8) {
      std::vector<uint8_t> payload(size_t(length - 2));
      if (!read(pos + 2, payload.data(), int64_t(payload.size()))) return false;
      if (IsExifPayload(payload.data(), payload.size())) {
        segment.Start = segmentStart;
        // End is one past the segment: for FF E1 at offset 2, pos is 4, and a length of 100 gives
        // End 104 with the payload at 6..103.
        segment.End = pos + length;
        segment.Block = std::move(payload);
        return true;
      }
    }
    pos += length;
  }
}

// Reads and writes numbers of a TIFF structure in its byte order, refusing
// anything outside the data.
struct TTiff {
  // The bytes are referenced, not held: Put16 and Put32 change the referenced vector.
  std::vector<uint8_t>& d;
  // Byte order: true for "II" (little-endian), false for "MM" (big-endian), as ReadHeader sets it.
  bool intel = true;

  // U16, U32, Put16 and Put32 do no checks of their own; In must already have covered the bytes
  // they touch.
  bool In(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at + n <= int64_t(d.size()); }
  uint32_t U16(int64_t at) const {
    // Bytes 34 12 read as 0x1234 in Intel order and 0x3412 in Motorola order.
    return intel ? uint32_t(d[size_t(at)] | d[size_t(at) + 1] << 8) : uint32_t(d[size_t(at)] << 8 | d[size_t(at) + 1]);
  }
  uint32_t U32(int64_t at) const {
    const uint32_t a = U16(at), b = U16(at + 2);
    return intel ? (a | b << 16) : (a << 16 | b);
  }
  void Put16(int64_t at, uint32_t v) {
    const uint8_t lo = uint8_t(v), hi = uint8_t(v >> 8);
    d[size_t(at)] = intel ? lo : hi;
    d[size_t(at) + 1] = intel ? hi : lo;
  }
  void Put32(int64_t at, uint32_t v) {
    // Little-endian puts the low half first, big-endian the high half; each half keeps the same
    // byte order inside.
    Put16(at + (intel ? 0 : 2), v & 0xFFFF);
    Put16(at + (intel ? 2 : 0), v >> 16);
  }
};

struct TIfd {
  int64_t at = -1;  // offset of the entry count
  int count = 0;
  // Offset of the entry of a tag, -1 when none.
  int64_t Entry(const TTiff& t, uint32_t tag) const {
    // Entries are 12 bytes each after the two-byte count, with the tag in their first two bytes;
    // the first match wins.
    for (int i = 0; i < count; ++i)
      if (t.U16(at + 2 + 12 * int64_t(i)) == tag) return at + 2 + 12 * int64_t(i);
    return -1;
  }
  // The four-byte offset of the next directory follows the last entry: for 3 entries at 8 it sits
  // at 8 + 2 + 36 = 46.
  int64_t NextField() const { return at + 2 + 12 * int64_t(count); }
};

bool ReadHeader(TTiff& t, uint32_t& first) {
  if (!t.In(0, 8)) return false;
  if (t.d[0] == 'I' && t.d[1] == 'I')
    t.intel = true;
  else if (t.d[0] == 'M' && t.d[1] == 'M')
    t.intel = false;
  else
    return false;
  // After the byte-order mark comes 42 in that order and, at offset 4, the first directory's
  // offset.
  if (t.U16(2) != 42) return false;
  first = t.U32(4);
  return true;
}

bool ReadIfd(const TTiff& t, int64_t at, TIfd& ifd) {
  // Offsets below 8 would point into the header. The count is read first, then the whole directory
  // and its next-offset field must lie inside the data, which keeps every later Entry, EntryValue
  // and NextField read in bounds.
  if (at < 8 || !t.In(at, 2)) return false;
  ifd.at = at;
  ifd.count = int(t.U16(at));
  return t.In(at, 2 + 12 * int64_t(ifd.count) + 4);
}

// The value of a SHORT or LONG entry of count 1.
bool EntryValue(const TTiff& t, int64_t entry, uint32_t& value) {
  // Each entry is tag, type, count and a four-byte value field; only a count of 1 with type 3
  // (SHORT, in the field's first two bytes) or 4 (LONG) gives a value.
  if (entry < 0 || t.U32(entry + 4) != 1) return false;
  const uint32_t type = t.U16(entry + 2);
  if (type == 3) value = t.U16(entry + 8);
  else if (type == 4) value = t.U32(entry + 8);
  else return false;
  return true;
}

// A missing entry, a count other than 1 or another type leaves the data untouched with no report;
// a SHORT also zeroes the unused second half of the field.
void SetEntryValue(TTiff& t, int64_t entry, uint32_t value) {
  if (entry < 0 || t.U32(entry + 4) != 1) return;
  const uint32_t type = t.U16(entry + 2);
  if (type == 3) {
    t.Put16(entry + 8, value);
    t.Put16(entry + 10, 0);
  } else if (type == 4) {
    t.Put32(entry + 8, value);
  }
}

// The TIFF structure of an EXIF block (a copy), its first two directories
// and the thumbnail's place.
struct TExifLayout {
  std::vector<uint8_t> tiff;
  // Bound to this object's tiff, which is declared first and so built first; a copied layout would
  // still point at the original's bytes.
  TTiff t{tiff};
  TIfd ifd0, ifd1;
  bool hasIfd1 = false;
  int64_t thumbOffset = -1, thumbLength = 0;

  bool Parse(const std::vector<uint8_t>& block) {
    if (!IsExifPayload(block.data(), block.size())) return false;
    // TIFF offsets count from the TIFF header, so the identifier is dropped from the copy.
    tiff.assign(block.begin() + 6, block.end());
    uint32_t first = 0;
    if (!ReadHeader(t, first) || !ReadIfd(t, first, ifd0)) return false;
    const uint32_t next = t.U32(ifd0.NextField());
    // A next offset of 0 ends the chain, one equal to the first would lead back to IFD0, and an
    // unreadable one fails ReadIfd; in each case there is no second directory.
    hasIfd1 = next != 0 && next != first && ReadIfd(t, next, ifd1);
    if (hasIfd1) {
      uint32_t offset = 0, length = 0;
      // Tags 513 and 514 give the thumbnail's offset and length; it is kept only when both are
      // present, the length is non-zero and the bytes lie inside the data.
      if (EntryValue(t, ifd1.Entry(t, 513), offset) && EntryValue(t, ifd1.Entry(t, 514), length) && length > 0 &&
          t.In(offset, length)) {
        thumbOffset = offset;
        thumbLength = length;
      }
    }
    // A block without a second directory or thumbnail still parses, with thumbOffset left at -1.
    return true;
  }
};

// ok is false when the file cannot be opened or a read error occurs; reaching the end is not an
// error.
std::vector<uint8_t> ReadFileBytes(const std::string& fileName, bool& ok) {
  std::ifstream in(fileName, std::ios::binary);
  ok = bool(in);
  if (!ok) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = !in.bad();
  return bytes;
}

bool WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  try {
    SaveFileSafely(fileName, bytes.data(), int64_t(bytes.size()));
    return true;
  } catch (const EStreamError&) {
    // Only stream errors become false; any other exception of the save reaches the caller.
    return false;
  }
}

// Coded as the EXIF block writer codes a thumbnail (a JPEG page of a TIFF
// structure): with the TIFF writer's JPEG quality.
bool EncodeThumbnail(TIEBitmap& picture, std::vector<uint8_t>& jpeg) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  // The quality comes from a fresh parameter set, so it is the default TIFF JPEG quality, not one
  // changed elsewhere.
  io.Params().JPEG_QUALITY = TIOParamsVals().TIFF_JPEGQUALITY;
  TMemoryStream stream;
  io.SaveToStreamFormat(stream, ioJPEG);
  if (io.Aborting || stream.Size() <= 0) return false;
  jpeg.assign(stream.Memory(), stream.Memory() + stream.Size());
  return true;
}

// The block with a new thumbnail made from the whole picture of `jpeg` (as
// stored: no turn by its orientation); false when none is needed (unless
// forced: the thumbnail is missing or has the wrong shape) or none can be made.
bool RebuiltBlock(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block, bool force, int orientation,
                  std::vector<uint8_t>& out) {
  TMemoryStream stream;
  stream.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  stream.SetPosition(0);
  TImagingIO params;
  // With orientation adjustment off the width and height are read as stored, matching the picture
  // loaded below.
  params.Params().JPEG_ENABLEADJUSTORIENTATION = false;
  params.ReadParamsFromStream(stream);
  const int W = params.Params().WIDTH, H = params.Params().HEIGHT;
  if (W <= 0 || H <= 0) return false;
  TIEBitmap old;
  const std::vector<uint8_t> oldBytes = ExifThumbnailBytes(block);
  const bool hasOld = !oldBytes.empty() && DecodeExifThumbnail(oldBytes, old);
  const int tw = hasOld ? old.GetWidth() : 0, th = hasOld ? old.GetHeight() : 0;
  const double c = tw > 0 && th > 0 ? double(tw) / th : -1;
  // The new thumbnail's longer side equals the old one's, or 150 when there was none.
  int e = std::max(tw, th);
  if (e == 0) e = 150;
  const double f = double(W) / H;
  // Rebuilt when forced, when there is no decodable thumbnail, or when the aspect ratios differ by
  // more than 0.3: a 4000 × 3000 picture (1.333) with a 160 × 160 thumbnail (1.0) differs by
  // 0.333.
  if (!(force || c < 0 || std::fabs(f - c) > 0.3)) return false;

  // The whole picture as stored, reduced by the resampling alone.
  TIEBitmap picture;
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.Params().JPEG_ENABLEADJUSTORIENTATION = false;
  io.LoadFromBuffer(jpeg.data(), int64_t(jpeg.size()), ioJPEG);
  if (io.Aborting || picture.IsEmpty()) return false;
  picture.SetPixelFormat(ieRGB24);
  // Continuing that case: f > 1, so the width is 160 and the height round(160 / 1.333) = 120; a
  // square or upright picture takes e as its height instead.
  const int nw = f > 1 ? e : std::max(1, Round(f * e));
  const int nh = f > 1 ? std::max(1, Round(e / f)) : e;
  TIEBitmap thumb(nw, nh, ieRGB24);
  ResampleIEBitmap(picture, thumb, rfLanczos3, TIEProgressRec{});
  std::vector<uint8_t> encoded;
  if (!EncodeThumbnail(thumb, encoded)) return false;
  // The orientation is passed on; 0 leaves the orientation tags as they were.
  return ReplaceExifThumbnail(block, encoded, nw, nh, orientation, out);
}

// How a file that cannot be written back is reported.
enum class TWriteFailure { ReturnFalse, Raise };

// The file's bytes with its EXIF segment's block replaced by what `change`
// makes of it, written back once; false (the file untouched) when it has no
// EXIF segment or `change` makes nothing. A file that cannot be written gives
// false, or with TWriteFailure::Raise the save's exception (the file untouched).
template <class Change>
bool RewriteExifBlock(const std::string& fileName, Change change,
                      TWriteFailure onWriteFailure = TWriteFailure::ReturnFalse) {
  bool ok = false;
  std::vector<uint8_t> file = ReadFileBytes(fileName, ok);
  TJpegExifSegment segment;
  std::vector<uint8_t> block;
  // change receives the whole file, the current block and the block to fill; an unreadable file, a
  // missing segment or change returning false leaves the file unwritten.
  if (!ok || !FindJpegExifSegment(file, segment) || !change(file, segment.Block, block)) return false;
  // Fails when the new block is over the segment limit.
  if (!ReplaceJpegExifSegment(file, block)) return false;
  if (onWriteFailure == TWriteFailure::Raise) {
    // Saved directly, so the save's exception reaches the caller.
    SaveFileSafely(fileName, file.data(), int64_t(file.size()));
    return true;
  }
  return WriteFileBytes(fileName, file);
}

}  // namespace

bool FindJpegExifSegment(const std::vector<uint8_t>& jpeg, TJpegExifSegment& segment) {
  // Reads outside the vector give false, which ends the walk.
  auto read = [&](int64_t pos, uint8_t* buf, int64_t n) {
    if (pos < 0 || n < 0 || pos + n > int64_t(jpeg.size())) return false;
    std::memcpy(buf, jpeg.data() + pos, size_t(n));
    return true;
  };
  return FindExif(read, segment);
}

bool ReadJpegExifSegment(const std::string& fileName, TJpegExifSegment& segment) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  auto read = [&](int64_t pos, uint8_t* buf, int64_t n) {
    // A read that ran short sets eof and fail, which would block every later seek; clearing first
    // lets each call start afresh, and the gcount test rejects a short read.
    in.clear();
    in.seekg(pos);
    in.read(reinterpret_cast<char*>(buf), n);
    return bool(in) && in.gcount() == n;
  };
  return FindExif(read, segment);
}

std::vector<uint8_t> ExifThumbnailBytes(const std::vector<uint8_t>& block) {
  TExifLayout layout;
  // Empty when the block does not parse or has no thumbnail inside its data.
  if (!layout.Parse(block) || layout.thumbOffset < 0) return {};
  const auto begin = layout.tiff.begin() + layout.thumbOffset;
  return std::vector<uint8_t>(begin, begin + layout.thumbLength);
}

std::vector<uint8_t> ReadExifThumbnailBytes(const std::string& fileName) {
  TJpegExifSegment segment;
  if (!ReadJpegExifSegment(fileName, segment)) return {};
  return ExifThumbnailBytes(segment.Block);
}

int ExifBlockOrientation(const std::vector<uint8_t>& block) {
  TExifLayout layout;
  uint32_t value = 0;
  // Tag 274 of IFD0; 0 when the block or the tag is missing or is not one SHORT or LONG. The value
  // is not checked against 1..8.
  if (!layout.Parse(block) || !EntryValue(layout.t, layout.ifd0.Entry(layout.t, 274), value)) return 0;
  return int(value);
}

int ReadJpegExifOrientation(const std::string& fileName) {
  TJpegExifSegment segment;
  return ReadJpegExifSegment(fileName, segment) ? ExifBlockOrientation(segment.Block) : 0;
}

bool DecodeExifThumbnail(const std::vector<uint8_t>& jpeg, TIEBitmap& picture) {
  if (jpeg.empty()) return false;
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.Params().JPEG_ENABLEADJUSTORIENTATION = false;
  // Decoder exceptions become false here; the thumbnail is decoded as stored, with no turn by any
  // tag.
  try {
    io.LoadFromBuffer(jpeg.data(), int64_t(jpeg.size()), ioJPEG);
  } catch (const std::exception&) {
    return false;
  }
  if (io.Aborting || picture.IsEmpty()) return false;
  picture.SetPixelFormat(ieRGB24);
  return true;
}

bool ReplaceExifThumbnail(const std::vector<uint8_t>& block, const std::vector<uint8_t>& jpeg, int width,
                          int height, int orientation, std::vector<uint8_t>& out) {
  TExifLayout x;
  if (jpeg.empty() || !x.Parse(block)) return false;
  TTiff& t = x.t;
  auto align = [&] {
    // Pads the data to an even length, since TIFF offsets to data are kept on word boundaries.
    if (x.tiff.size() % 2) x.tiff.push_back(0);
  };
  // Orientation 0 leaves both orientation tags alone.
  if (orientation != 0) {
    SetEntryValue(t, x.ifd0.Entry(t, 274), uint32_t(orientation));
    if (x.hasIfd1) SetEntryValue(t, x.ifd1.Entry(t, 274), uint32_t(orientation));
  }
  if (x.thumbOffset >= 0) {
    // The thumbnail's bytes are replaced where they lie, or moved to the end.
    int64_t at = x.thumbOffset;
    // A larger thumbnail does not fit in place: if the old one ends the data it is cut off and the
    // new one written from there (after padding); otherwise the new bytes go to the end and the
    // old ones stay unused. A smaller or equal one overwrites the old bytes from the same offset.
    if (int64_t(jpeg.size()) > x.thumbLength) {
      if (x.thumbOffset + x.thumbLength == int64_t(x.tiff.size())) x.tiff.resize(size_t(x.thumbOffset));
      align();
      at = int64_t(x.tiff.size());
      x.tiff.resize(x.tiff.size() + jpeg.size());
    }
    std::copy(jpeg.begin(), jpeg.end(), x.tiff.begin() + at);
    SetEntryValue(t, x.ifd1.Entry(t, 513), uint32_t(at));
    SetEntryValue(t, x.ifd1.Entry(t, 514), uint32_t(jpeg.size()));
    // Width and height tags change only when IFD1 has them with a count of 1.
    SetEntryValue(t, x.ifd1.Entry(t, 256), uint32_t(width));
    SetEntryValue(t, x.ifd1.Entry(t, 257), uint32_t(height));
  } else {
    // A second directory of its own: JPEG compression, 72 dpi, the data.
    align();
    const int64_t ifd = int64_t(x.tiff.size());
    constexpr int kEntries = 6;
    // Count (2), six entries (72) and the next offset (4) make 78 bytes, then two 8-byte
    // rationals, then the JPEG: with 1000 bytes of data, the directory is at 1000, the rationals
    // at 1078 and the thumbnail at 1094.
    const int64_t rationals = ifd + 2 + 12 * kEntries + 4;
    const int64_t data = rationals + 16;
    x.tiff.resize(size_t(data) + jpeg.size(), 0);
    t.Put16(ifd, kEntries);
    auto entry = [&](int i, uint32_t tag, uint32_t type, uint32_t value) {
      const int64_t e = ifd + 2 + 12 * int64_t(i);
      t.Put16(e, tag);
      t.Put16(e + 2, type);
      t.Put32(e + 4, 1);
      if (type == 3) t.Put16(e + 8, value); else t.Put32(e + 8, value);
    };
    // Tags in ascending order: compression 6 (JPEG), X and Y resolution as rationals, resolution
    // unit 2 (inch), then the thumbnail's offset and length.
    entry(0, 259, 3, 6);
    entry(1, 282, 5, uint32_t(rationals));
    entry(2, 283, 5, uint32_t(rationals + 8));
    entry(3, 296, 3, 2);
    entry(4, 513, 4, uint32_t(data));
    entry(5, 514, 4, uint32_t(jpeg.size()));
    // Zero: no directory follows this one.
    t.Put32(ifd + 2 + 12 * kEntries, 0);
    for (int64_t r : {rationals, rationals + 8}) {
      t.Put32(r, 72);
      t.Put32(r + 4, 1);
    }
    std::copy(jpeg.begin(), jpeg.end(), x.tiff.begin() + data);
    // IFD0's next offset is redirected here, so an earlier second directory that had no usable
    // thumbnail is no longer reached.
    t.Put32(x.ifd0.NextField(), uint32_t(ifd));
  }
  // The finished block, with its identifier, must fit one segment; otherwise false with out
  // untouched.
  if (x.tiff.size() + 6 > kMaxSegmentPayload) return false;
  out.assign(kExifId, kExifId + 6);
  out.insert(out.end(), x.tiff.begin(), x.tiff.end());
  return true;
}

bool ReplaceJpegExifSegment(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block) {
  TJpegExifSegment segment;
  // The segment replaced is found again in this buffer: the first EXIF one.
  if (block.size() > kMaxSegmentPayload || !FindJpegExifSegment(jpeg, segment)) return false;
  std::vector<uint8_t> result(jpeg.begin(), jpeg.begin() + segment.Start);
  const size_t length = block.size() + 2;
  // The length counts itself: a 1000-byte block gives 1002, written 03 EA.
  result.insert(result.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
  result.insert(result.end(), block.begin(), block.end());
  result.insert(result.end(), jpeg.begin() + segment.End, jpeg.end());
  jpeg = std::move(result);
  return true;
}

// The new block replaces the old as it is; a file that cannot be written gives false.
bool WriteJpegExifBlock(const std::string& fileName, const std::vector<uint8_t>& block) {
  return RewriteExifBlock(fileName, [&](const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                                        std::vector<uint8_t>& out) {
    out = block;
    return true;
  });
}

// Puts the turned thumbnail into the block, marked upright; false leaves the
// block as it was.
static bool PutThumbnail(TIEBitmap& thumb, std::vector<uint8_t>& block) {
  std::vector<uint8_t> encoded, replaced;
  if (!EncodeThumbnail(thumb, encoded) ||
      !ReplaceExifThumbnail(block, encoded, thumb.GetWidth(), thumb.GetHeight(), 1, replaced))
    return false;
  block = std::move(replaced);
  return true;
}

bool RotateExifThumbnail(const std::string& fileName, double angle) {
  // Brings the angle into 0..360: -90 becomes 270 and 450 becomes 90.
  const double a = std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
  // Quarter turns move whole pixels; a whole turn only sets the tags.
  const int operation = a == 0 ? 1 : a == 270 ? 6 : a == 90 ? 8 : a == 180 ? 3 : 0;
  // 0 becomes operation 1, 270 becomes 6, 90 becomes 8 and 180 becomes 3; any other angle gives 0
  // and takes the smooth path below.
  if (operation != 0)
    return RewriteExifBlock(
        fileName,
        [&](const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block, std::vector<uint8_t>& out) {
          return UprightExifBlockOf(jpeg, block, operation, 0, 0, out);
        },
        TWriteFailure::Raise);
  // Any other angle turns the thumbnail smoothly on the processing
  // component's background; the picture grows to hold the turned one.
  return RewriteExifBlock(fileName, [&](const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block,
                                        std::vector<uint8_t>& out) {
    out = block;
    // The tags are set upright first, so even when no thumbnail can be turned the rewritten block
    // shows the picture upright.
    if (!SetUprightExifTags(out, 0, 0)) return false;
    TIEBitmap thumb;
    const std::vector<uint8_t> bytes = ExifThumbnailBytes(out);
    std::vector<uint8_t> turned;
    if (!bytes.empty() && DecodeExifThumbnail(bytes, thumb)) {
      TImagingProc proc(nullptr);
      // No undo copy is kept; the bitmap is detached before coding and brought back to RGB24 when
      // the turn changed its format.
      proc.AutoUndo = false;
      proc.SetAttachedIEBitmap(&thumb);
      proc.Rotate(angle, true, 1, kProcBackground);
      proc.SetAttachedIEBitmap(nullptr);
      if (thumb.GetPixelFormat() != ieRGB24) thumb.SetPixelFormat(ieRGB24);
      if (PutThumbnail(thumb, out)) return true;
    }
    // When the thumbnail cannot be turned or stored, one is made anew from the picture as stored;
    // if that fails too, the tag change alone is written.
    if (RebuiltBlock(jpeg, out, true, 1, turned)) out = std::move(turned);
    return true;
  }, TWriteFailure::Raise);
}

bool UprightExifBlockOf(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block, int operation, int width,
                        int height, std::vector<uint8_t>& out) {
  // Works on a copy: out starts as the block, so false means nothing was changed.
  out = block;
  if (!SetUprightExifTags(out, width, height)) return false;
  if (operation == 1) return true;  // the thumbnail stands as the picture does
  TIEBitmap thumb;
  const std::vector<uint8_t> bytes = ExifThumbnailBytes(out);
  std::vector<uint8_t> turned;
  // Operation 0, a missing or undecodable thumbnail, or one that cannot be stored falls through to
  // a thumbnail rebuilt from the picture.
  if (operation != 0 && !bytes.empty() && DecodeExifThumbnail(bytes, thumb)) {
    ApplyExifOrientation(thumb, operation);
    if (PutThumbnail(thumb, out)) return true;
  }
  // A thumbnail made anew from the picture; the tags alone when none can be
  // made, so that the picture shows upright all the same.
  if (RebuiltBlock(jpeg, out, true, 1, turned)) out = std::move(turned);
  return true;
}

bool UprightExifBlock(const std::string& fileName, int operation, int width, int height) {
  // Uses the default failure mode: a file that cannot be written gives false instead of raising.
  return RewriteExifBlock(fileName, [&](const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block,
                                        std::vector<uint8_t>& out) {
    return UprightExifBlockOf(jpeg, block, operation, width, height, out);
  });
}

bool SetUprightExifTags(std::vector<uint8_t>& block, int width, int height) {
  TExifLayout x;
  if (!x.Parse(block)) return false;
  // Both directories' orientation tags become 1 where present as one SHORT or LONG.
  SetEntryValue(x.t, x.ifd0.Entry(x.t, 274), 1);
  if (x.hasIfd1) SetEntryValue(x.t, x.ifd1.Entry(x.t, 274), 1);
  uint32_t at = 0;
  TIfd exif;
  // Tag 34665 points to the EXIF directory, whose tags 0xA002 and 0xA003 hold the picture's pixel
  // width and height; they change only when both sizes are positive.
  if (width > 0 && height > 0 && EntryValue(x.t, x.ifd0.Entry(x.t, 34665), at) && ReadIfd(x.t, at, exif)) {
    SetEntryValue(x.t, exif.Entry(x.t, 0xA002), uint32_t(width));
    SetEntryValue(x.t, exif.Entry(x.t, 0xA003), uint32_t(height));
  }
  // Keeps the six-byte identifier and puts the edited TIFF data after it.
  block.resize(6);
  block.insert(block.end(), x.tiff.begin(), x.tiff.end());
  return true;
}

bool RebuildExifThumbnail(const std::string& fileName, bool force) {
  // Orientation 0 keeps the tags; without force only a missing or misshaped thumbnail is rebuilt;
  // a failed write raises.
  return RewriteExifBlock(fileName, [&](const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block,
                                        std::vector<uint8_t>& out) { return RebuiltBlock(jpeg, block, force, 0, out); },
                           TWriteFailure::Raise);
}
