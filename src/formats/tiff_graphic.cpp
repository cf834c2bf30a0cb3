/*
 * Reads the first image of a TIFF stream into a palette or true-colour bitmap, and the TIFF
 * preview inside a binary EPS file. ReadProperties parses the 8-byte header and loads the first
 * directory into FEntries, sorted by tag. The Entry and Get helpers fetch values from it and put
 * big-endian data into host order. FStartPosition anchors every file offset, so a TIFF that starts
 * partway through a stream resolves correctly. LoadFromStream calls ReadProperties, reloads the
 * directory, then checks the size, coding and colour layout, sets up FConverter and the palette
 * and picks a decoder. It checks every strip against the stream size before SetSize, then decodes
 * strip by strip, undoing the horizontal predictor and converting each row into its scan line.
 * TEPSGraphic moves the stream to the preview offset and hands off to the TIFF loader.
 */
#include "formats/tiff_graphic.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/fax_decoders.h"
#include "formats/lz77_decoder.h"
#include "formats/reader_support.h"
#include "formats/rle_decoders.h"
#include "formats/thunder_decoder.h"
#include "formats/tiff_jpeg_decoder.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// Both EPS methods read this many header bytes; the preview offset sits at bytes 20 to 23 and its
// length at 24 to 27, both little-endian.
constexpr int kEPSHeaderSize = 30;
// Compared with the first four header bytes by both EPS methods.
constexpr uint8_t kEPSMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// Bytes of one value by type; 0 for types without a size here.
int ValueSize(uint16_t type) {
  // Unknown types give 0. LoadDirectory then treats their field as an offset, and GetByteList and
  // GetCardinalList return nothing for them.
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// Bytes of one component of a value (rationals are two 32-bit numbers).
int ComponentSize(uint16_t type) {
  const int size = ValueSize(type);
  // A RATIONAL is byte-swapped as two 4-byte halves, so its component is 4 bytes. DOUBLE stays 8,
  // and ReadValues swaps only 2- and 4-byte components.
  return (type == 5 || type == 10) ? 4 : size;
}

struct TTIFFHeader {
  bool bigEndian = false;
  uint16_t version = 0;
  uint32_t firstDirectory = 0;
  bool valid = false;  // byte order mark "II" or "MM"
};

// "MM" is big-endian; any other mark reads little-endian (only the stream
// test insists on "II" or "MM").
TTIFFHeader ParseHeader(const uint8_t* h) {
  TTIFFHeader r;
  // Only "MM" selects big-endian; valid stays false for other marks, but the fields are still
  // parsed, little-endian.
  r.bigEndian = h[0] == 'M' && h[1] == 'M';
  r.valid = r.bigEndian || (h[0] == 'I' && h[1] == 'I');
  if (r.bigEndian) {
    r.version = BigEndian16(h + 2);
    r.firstDirectory = BigEndian32(h + 4);
  } else {
    // Built byte by byte, so the result does not depend on host byte order.
    r.version = uint16_t(h[2] | h[3] << 8);
    r.firstDirectory = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
  }
  return r;
}

// Horizontal differencing undone in place over a row of `pixels` pixels of
// `step` samples of 8 bits.
void UndoPredictor8(uint8_t* row, int64_t pixels, int step) {
  // The first pixel's samples are absolute; each later sample adds the same sample of the previous
  // pixel, modulo 256. Example with step 3: bytes 10,20,30,1,2,3 become 10,20,30,11,22,33.
  for (int64_t i = step; i < pixels * step; ++i) row[i] = uint8_t(row[i] + row[i - step]);
}
// The same for 16-bit samples stored in the file's byte order.
void UndoPredictor16(uint8_t* row, int64_t pixels, int step, bool bigEndian) {
  // Each 16-bit sum wraps and is stored back in the same byte order it was read. Example
  // (little-endian): a previous sample of 0xFFFF plus a stored 2 gives 1.
  auto load = [&](const uint8_t* p) { return bigEndian ? BigEndian16(p) : LittleEndian16(p); };
  for (int64_t i = step; i < pixels * step; ++i) {
    const uint16_t v = uint16_t(load(row + 2 * i) + load(row + 2 * (i - step)));
    row[2 * i] = uint8_t(bigEndian ? v >> 8 : v);
    row[2 * i + 1] = uint8_t(bigEndian ? v : v >> 8);
  }
}

// Maps the Compression value to a coding. LZW, OJPEG, Group 4, NeXT, IT8, Pixar, DCS and JBIG get
// a coding here but have no decoder in LoadFromStream, so they are refused there, as is ctUnknown
// for unlisted values.
TImageCoding CodingOf(uint32_t compression) {
  switch (compression) {
    case 1: return ctNone;
    case 2: return ctFaxRLE;
    case 3: return ctFax3;
    case 4: return ctFax4;
    case 5: return ctLZW;
    case 6: return ctOJPEG;
    case 7: return ctJPEG;
    case 8:
    case 32946: return ctLZ77;
    case 32766: return ctNext;
    case 32771: return ctFaxRLEW;
    case 32773: return ctPackedBits;
    case 32809: return ctThunderscan;
    case 32895: return ctIT8CTPAD;
    case 32896: return ctIT8LW;
    case 32897: return ctIT8MP;
    case 32898: return ctIT8BL;
    case 32908: return ctPixarFilm;
    case 32909: return ctPixarLog;
    case 32947: return ctDCS;
    case 34661: return ctJBIG;
    default: return ctUnknown;
  }
}

// A structure the file does not hold: what it is, where it was to be and
// where the file ends.
[[noreturn]] void RaiseTIFFReadError(const std::string& what, int64_t at, int64_t size) {
  // Always throws through RaiseShortData, naming the structure, its byte position through AtByte
  // and the stream size.
  RaiseShortData(kTIFFLabel, what + " " + AtByte(at) + " runs past the end of the file at byte " + std::to_string(size));
}

}  // namespace

// ---- stream test and directory ---------------------------------------------------------------------

bool TTIFFGraphic::IsValidStream(TStream& stream) {
  // A stream of exactly 8 remaining bytes fails. After the read, the position is restored before
  // any return.
  if (stream.Remaining() <= 8) return false;
  const int64_t position = stream.Position();
  uint8_t h[8];
  const bool read = stream.Read(h, 8) == 8;
  // left counts bytes from the TIFF start to the stream's end. The first directory offset, which
  // is relative to that start, must fall below it; whether the whole directory fits is not checked
  // here.
  const int64_t left = stream.Size() - position;
  stream.SetPosition(position);
  if (!read) return false;
  const TTIFFHeader header = ParseHeader(h);
  return header.valid && header.version == 42 && int64_t(header.firstDirectory) < left;
}

void TTIFFGraphic::LoadDirectory(TStream& stream, uint32_t offset) {
  FEntries.clear();
  const bool bigEndian = FProperties.Flags & flBigEndian;
  // The offset is relative to FStartPosition, so a TIFF inside an EPS resolves against the
  // preview's start. The two-byte entry count must lie in the stream before it is read.
  const int64_t at = FStartPosition + offset;
  if (at + 2 > stream.Size()) RaiseTIFFReadError("the image file directory", at, stream.Size());
  stream.SetPosition(at);
  uint8_t c[2];
  stream.ReadBuffer(c, 2);
  const int count = bigEndian ? BigEndian16(c) : LittleEndian16(c);
  // Each entry is 12 bytes, and the whole table must fit in what remains after the count. A count
  // of 0 leaves FEntries empty without a read.
  if (int64_t(count) * 12 > stream.Remaining())
    RaiseTIFFReadError("the image file directory of " + std::to_string(count) + " entries", at, stream.Size());
  std::vector<uint8_t> raw(size_t(count) * 12);
  if (count > 0) stream.ReadBuffer(raw.data(), int64_t(raw.size()));
  FEntries.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + 12 * i;
    TDirectoryEntry& d = FEntries[size_t(i)];
    if (!bigEndian) {
      d.TagCode = LittleEndian16(e);
      d.ValueType = LittleEndian16(e + 2);
      d.ValueCount = uint32_t(e[4]) | uint32_t(e[5]) << 8 | uint32_t(e[6]) << 16 | uint32_t(e[7]) << 24;
      // Inline values keep the file's little-endian layout, which ReadValues and
      // EntryValueAndCount read directly as host data.
      std::memcpy(&d.ValueOrOffset, e + 8, 4);  // file order = host order (little-endian)
      continue;
    }
    d.TagCode = BigEndian16(e);
    d.ValueType = BigEndian16(e + 2);
    d.ValueCount = BigEndian32(e + 4);
    // Values that fit are swapped in place by their own size; an offset as a 32-bit value.
    uint8_t field[4];
    std::memcpy(field, e + 8, 4);
    const int size = ComponentSize(d.ValueType);
    const int64_t bytes = int64_t(d.ValueCount) * ValueSize(d.ValueType);
    // Example: a SHORT count of 2 with field bytes 01 02 03 04 becomes 02 01 04 03, so on a
    // little-endian host the two halves read as 0x0102 and 0x0304. One-byte values need no swap.
    // Unknown types (size 0) and values over four bytes are offsets, converted as one 32-bit
    // number.
    if (size > 0 && bytes <= 4) {
      if (size == 2) {
        std::swap(field[0], field[1]);
        std::swap(field[2], field[3]);
      } else if (size == 4) {
        std::swap(field[0], field[3]);
        std::swap(field[1], field[2]);
      }
      std::memcpy(&d.ValueOrOffset, field, 4);
    } else {
      d.ValueOrOffset = BigEndian32(field);
    }
  }
  // Sorting lets FindEntry binary-search. stable_sort keeps duplicate tags in file order, and
  // lower_bound then finds the first of them.
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const TDirectoryEntry& a, const TDirectoryEntry& b) { return a.TagCode < b.TagCode; });
}

const TTIFFGraphic::TDirectoryEntry* TTIFFGraphic::FindEntry(uint16_t tag) const {
  // Binary search over the sorted FEntries; null when the tag is absent.
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), tag,
                             [](const TDirectoryEntry& e, uint16_t t) { return e.TagCode < t; });
  return it != FEntries.end() && it->TagCode == tag ? &*it : nullptr;
}

uint32_t TTIFFGraphic::EntryValueAndCount(uint16_t tag, uint32_t defaultValue, uint32_t& count) const {
  const TDirectoryEntry* e = FindEntry(tag);
  count = 0;
  if (!e) return defaultValue;
  count = e->ValueCount;
  // Any count other than 1, including 0, returns the raw field, which is an offset or packed
  // inline values.
  if (count != 1) return e->ValueOrOffset;
  switch (e->ValueType) {
    case 1:
      return e->ValueOrOffset & 0xFF;
    // Masked to the low 16 bits, so an SSHORT of -1 comes back as 65535.
    case 3:
    case 8:
      return e->ValueOrOffset & 0xFFFF;
    case 4:
    case 9:
      return e->ValueOrOffset;
    default:
      // SBYTE, ASCII, RATIONAL and every other type give the default even when present.
      return defaultValue;
  }
}

uint32_t TTIFFGraphic::EntryValue(uint16_t tag, uint32_t defaultValue) const {
  uint32_t count;
  return EntryValueAndCount(tag, defaultValue, count);
}

std::vector<uint8_t> TTIFFGraphic::ReadValues(TStream& stream, const TDirectoryEntry& entry, int size) const {
  // When count times size fits in four bytes, the entry's own field holds the values.
  const int64_t bytes = int64_t(entry.ValueCount) * size;
  std::vector<uint8_t> data;
  if (bytes == 0) return data;
  if (bytes <= 4) {
    data.resize(size_t(bytes));
    // Copied from the field, which LoadDirectory has already put in host order.
    std::memcpy(data.data(), &entry.ValueOrOffset, size_t(bytes));
    return data;  // already in host order
  }
  // Otherwise the field is an offset from FStartPosition, and the whole range is checked against
  // the stream size before reading.
  const int64_t at = FStartPosition + entry.ValueOrOffset;
  if (at + bytes > stream.Size())
    RaiseTIFFReadError("the values of tag " + std::to_string(entry.TagCode), at, stream.Size());
  data.resize(size_t(bytes));
  stream.SetPosition(at);
  stream.ReadBuffer(data.data(), bytes);
  const bool bigEndian = FProperties.Flags & flBigEndian;
  const int component = ComponentSize(entry.ValueType);
  // Rationals are swapped as pairs of 32-bit halves. One-byte data and 8-byte doubles are left as
  // read.
  if (bigEndian && component == 2) ReverseWords(data.data(), data.size() / 2);
  if (bigEndian && component == 4) ReverseLongs(data.data(), data.size() / 4);
  return data;
}

std::vector<uint8_t> TTIFFGraphic::GetByteList(TStream& stream, uint16_t tag) const {
  const TDirectoryEntry* e = FindEntry(tag);
  // Only BYTE, ASCII, SBYTE and UNDEFINED are accepted; any other type gives an empty list.
  if (!e || ValueSize(e->ValueType) != 1) return {};
  return ReadValues(stream, *e, 1);
}

std::vector<uint32_t> TTIFFGraphic::GetCardinalList(TStream& stream, uint16_t tag) const {
  const TDirectoryEntry* e = FindEntry(tag);
  if (!e) return {};
  const int size = ValueSize(e->ValueType);
  // Only 1-, 2- and 4-byte types widen to uint32_t; rationals, doubles and unknown types give an
  // empty list. Signed values keep their unsigned bit pattern.
  if (size != 1 && size != 2 && size != 4) return {};
  const std::vector<uint8_t> data = ReadValues(stream, *e, size);
  std::vector<uint32_t> values(e->ValueCount);
  for (size_t i = 0; i < values.size(); ++i) {
    if (size == 1) {
      values[i] = data[i];
    } else if (size == 2) {
      uint16_t v;
      std::memcpy(&v, data.data() + 2 * i, 2);
      values[i] = v;
    } else {
      std::memcpy(&values[i], data.data() + 4 * i, 4);
    }
  }
  return values;
}

std::vector<float> TTIFFGraphic::GetFloatList(TStream& stream, uint16_t tag) const {
  const TDirectoryEntry* e = FindEntry(tag);
  if (!e) return {};
  const uint16_t type = e->ValueType;
  // Each 8-byte rational is a numerator and a denominator, both read as uint32_t; a zero
  // denominator gives 0. Example: 72/1 gives 72.0f. Other types are converted from
  // GetCardinalList.
  if (type == 5 || type == 10) {
    const std::vector<uint8_t> data = ReadValues(stream, *e, 8);
    std::vector<float> values(e->ValueCount);
    for (size_t i = 0; i < values.size(); ++i) {
      uint32_t n, d;
      std::memcpy(&n, data.data() + 8 * i, 4);
      std::memcpy(&d, data.data() + 8 * i + 4, 4);
      values[i] = d == 0 ? 0.0f : float(double(n) / double(d));
    }
    return values;
  }
  std::vector<float> values;
  for (uint32_t v : GetCardinalList(stream, tag)) values.push_back(float(v));
  return values;
}

float TTIFFGraphic::GetFloatValue(TStream& stream, uint16_t tag, float defaultValue) const {
  const TDirectoryEntry* e = FindEntry(tag);
  // An absent tag, or one with a count other than 1, gives the default.
  if (!e || e->ValueCount != 1) return defaultValue;
  switch (e->ValueType) {
    case 1:
    case 3:
    case 4:
    case 8:
    case 9:
      // The integer types EntryValue answers, converted from its result.
      return float(EntryValue(tag, 0));
    case 6:  // SBYTE converts too, though EntryValue does not answer it
      return float(e->ValueOrOffset & 0xFF);
    case 5:
    case 10: {
      const std::vector<float> v = GetFloatList(stream, tag);
      return v.empty() ? defaultValue : v[0];
    }
    default:
      return defaultValue;
  }
}

// ---- properties --------------------------------------------------------------------------------------

bool TTIFFGraphic::ReadProperties(TStream& stream, int imageIndex) {
  TGraphicReaderGraphic::ReadProperties(stream, imageIndex);
  // Every later offset is relative to this position. LoadFromStream sets it as well before
  // calling.
  FStartPosition = stream.Position();
  uint8_t h[8];
  // Read is used rather than ReadBuffer so that a short read can be counted and reported.
  const int64_t got = stream.Read(h, 8);
  // A file cut inside its header is a truncated file, not another format.
  if (got != 8)
    RaiseStreamReadError(kTIFFLabel, "the file ends inside its 8-byte header, after " +
                                         std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  const TTIFFHeader header = ParseHeader(h);
  TImageProperties& p = FProperties;
  // Refusals return false with a reason instead of throwing; LoadFromStream turns that false into
  // RaiseRefusal.
  if (header.version != 42)
    return Refuse("the version " + AtByte(FStartPosition + 2) + " is " + std::to_string(header.version) + ", not 42");
  // An offset of 0 would put the directory on the header itself.
  if (header.firstDirectory == 0) return Refuse("the first directory's offset " + AtByte(FStartPosition + 4) + " is 0");
  p.FormatVersion = 42;
  p.IFDOffset = header.firstDirectory;
  // Set before LoadDirectory, which reads this flag to choose its byte order.
  if (header.bigEndian) p.Flags |= flBigEndian;
  LoadDirectory(stream, header.firstDirectory);

  // Width and height default to 0 and are checked only at the end, so every other property is
  // filled first.
  p.Width = EntryValue(256, 0);
  p.Height = EntryValue(257, 0);
  const std::vector<uint32_t> bits = GetCardinalList(stream, 258);
  // Only the first sample's bits are used. An absent tag gives 1, and values are clamped to fit
  // uint8_t.
  p.SampleBits = uint8_t(bits.empty() ? 1 : std::min<uint32_t>(bits[0], 255));
  // Without a Compression tag the data counts as uncompressed (value 1).
  p.Coding = CodingOf(EntryValue(259, 1));
  const uint32_t photometric = EntryValue(262, 0);
  // A value of 2 sets flReversedBits, which the fax decoders are given.
  if (EntryValue(266, 1) == 2) p.Flags |= flReversedBits;
  p.SampleCount = uint8_t(std::min<uint32_t>(EntryValue(277, 1), 255));
  p.StripRows = GetCardinalList(stream, 278);
  // An absent tag or an all-ones value becomes one strip covering the whole height. Strips past
  // the end of the list reuse its last value in LoadFromStream.
  if (p.StripRows.empty() || p.StripRows[0] == 0xFFFFFFFFu) p.StripRows = {p.Height};
  p.ResolutionX = GetFloatValue(stream, 282, 0);
  p.ResolutionY = GetFloatValue(stream, 283, 0);
  p.PlanarLayout = EntryValue(284, 1);
  // A unit value of 3 scales both resolutions by 2.54.
  if (EntryValue(296, 2) == 3) {
    p.ResolutionX *= 2.54f;
    p.ResolutionY *= 2.54f;
  }
  p.PredictorKind = EntryValue(317, 0);
  p.TileW = EntryValue(322, 0);
  p.TileH = EntryValue(323, 0);
  // Only when both tile sizes are non-zero; LoadFromStream then returns at once with an empty
  // bitmap.
  if (p.TileW > 0 && p.TileH > 0) p.Flags |= flTiled;
  const std::vector<uint32_t> extra = GetCardinalList(stream, 338);
  // Alpha is assumed when extra samples are listed and none of their values exceeds 2.
  p.HasAlphaChannel = !extra.empty() && std::none_of(extra.begin(), extra.end(), [](uint32_t v) { return v > 2; });

  // A missing photometric tag defaults to 0, which is grey with the minimum shown as white.
  switch (photometric) {
    case 0:
      p.Scheme = ssGray;
      p.Flags |= flMinIsWhite;
      break;
    case 1:
      p.Scheme = ssGray;
      break;
    case 2:
      // RGB with four or more samples per pixel is treated as RGBA.
      p.Scheme = p.SampleCount >= 4 ? ssRGBA : ssRGB;
      break;
    case 3:
      p.Scheme = ssIndexed;
      break;
    case 5:
      p.Scheme = ssCMYK;
      break;
    case 6:
      p.Scheme = ssYCbCr;
      break;
    case 8:
      p.Scheme = ssCIELab;
      break;
    default:
      p.Scheme = ssUnknown;
      break;
  }
  // Reset on every call so values from an earlier file do not carry over; only YCbCr pictures read
  // these tags.
  FLumaCoefficients = {0.299f, 0.587f, 0.114f};
  FPositioning = 1;
  if (p.Scheme == ssYCbCr) {
    const std::vector<float> luma = GetFloatList(stream, 529);
    if (luma.size() >= 3) FLumaCoefficients = {luma[0], luma[1], luma[2]};
    const std::vector<uint32_t> sub = GetCardinalList(stream, 530);
    if (sub.size() >= 2)
      p.ChromaSubsampling = {uint8_t(std::min<uint32_t>(sub[0], 255)), uint8_t(std::min<uint32_t>(sub[1], 255))};
    else
      p.ChromaSubsampling = {2, 2};
    FPositioning = EntryValue(531, 1);
  }
  // Clamped to uint8_t; for example, 16 bits times 4 samples gives 64.
  p.PixelBits = uint8_t(std::min(255, p.SampleBits * p.SampleCount));
  p.JPEGMode = 0;
  p.JPEGTableMode = 3;
  if (p.Width == 0 || p.Height == 0)
    return Refuse("the directory " + AtByte(FStartPosition + header.firstDirectory) + " gives " +
                  std::to_string(p.Width) + " x " + std::to_string(p.Height) + " pixels");
  return true;
}

// ---- loading -----------------------------------------------------------------------------------------

void TTIFFGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStartPosition = stream.Position();
  if (!ReadProperties(stream, 0)) RaiseRefusal(kTIFFLabel);
  TImageProperties& p = FProperties;
  // Tiled pictures return here without reading pixels or raising, and before any Progress call.
  if (p.Flags & flTiled) return;

  std::unique_ptr<TDecoder> decoder;
  // The destructor runs on every exit after this point, thrown or not. It ends progress, calls
  // EndDecoding with its exceptions swallowed so none escapes a destructor during unwinding, and
  // frees the decoder. Declared after decoder, it is destroyed before it.
  struct TFinally {
    TTIFFGraphic* self;
    std::unique_ptr<TDecoder>& decoder;
    ~TFinally() {
      self->Progress(psEnding, 0);
      if (decoder) {
        try {
          decoder->EndDecoding();
        } catch (...) {
        }
      }
      decoder.reset();
    }
  } finally{this, decoder};

  Progress(psStarting, 0, reader_messages::kPreparing);
  // The directory is reloaded from the stored offset, and the strip offset and byte count tags are
  // read from it.
  LoadDirectory(stream, p.IFDOffset);
  std::vector<uint32_t> offsets = GetCardinalList(stream, 273);
  std::vector<uint32_t> byteCounts = GetCardinalList(stream, 279);

  const std::string directory = "the directory " + AtByte(FStartPosition + p.IFDOffset);
  if (p.Width == 0 || p.Height == 0)
    RaiseInvalidFormat(kTIFFLabel, directory + " gives " + std::to_string(p.Width) + " x " + std::to_string(p.Height) +
                                       " pixels");
  // Applies the shared pixel limit.
  CheckPictureSize(p.Width, p.Height, kTIFFLabel);
  const bool bigEndian = p.Flags & flBigEndian;
  const bool jpeg = p.Coding == ctJPEG || p.Coding == ctOJPEG;
  // Separate planes matter only with more than one sample; a single-sample picture in layout 2
  // reads like one with interleaved samples.
  if (p.SampleCount > 1 && p.PlanarLayout == 2)
    RaiseNotSupported(kTIFFLabel, "Separate colour planes are", directory + " sets PlanarConfiguration 2");
  // Uncompressed YCbCr keeps its subsampled chroma in blocks the row
  // converter does not read.
  if (p.Scheme == ssYCbCr && !jpeg && p.ChromaSubsampling.size() >= 2 &&
      (p.ChromaSubsampling[0] != 1 || p.ChromaSubsampling[1] != 1))
    RaiseNotSupported(kTIFFLabel, "Subsampled YCbCr is",
                      directory + " sets YCbCrSubSampling " + std::to_string(p.ChromaSubsampling[0]) + " x " +
                          std::to_string(p.ChromaSubsampling[1]) + " without JPEG coding");
  // Bits and sample counts the colour manager cannot take, schemes it has
  // no converter for, are refused in its words. So are colour pictures
  // whose pixels hold fewer samples than their scheme reads (the rows would
  // be read past their end) and colour samples of other than 8 or 16 bits
  // (the converter would write nothing and an empty picture would show).
  if (p.SampleBits == 0 || p.SampleBits > 16) throw EColorConversionError(colour_messages::kBadColorDepth);
  if (p.SampleCount == 0 || p.SampleCount > 4) throw EColorConversionError(colour_messages::kBadSampleCount);
  if (p.Scheme == ssUnknown) throw EColorConversionError(colour_messages::kNoConverter);
  // Components per pixel that the scheme reads. For example, RGB with SampleCount 2 is refused
  // below.
  const int componentsRead = p.Scheme == ssCMYK || p.Scheme == ssRGBA ? 4
                             : p.Scheme == ssRGB || p.Scheme == ssCIELab || p.Scheme == ssYCbCr ? 3
                                                                                               : 1;
  if (p.SampleCount < componentsRead) throw EColorConversionError(colour_messages::kBadSampleCount);
  if (p.Scheme != ssGray && p.Scheme != ssIndexed && p.SampleBits != 8 && p.SampleBits != 16)
    throw EColorConversionError(colour_messages::kNoConverter);

  // Colour manager.
  TColorManager& cm = FConverter;
  // For big-endian files the converter swaps the bytes of their 16-bit samples.
  cm.SourceFlags = bigEndian ? coNeedByteSwap : 0;
  cm.TargetFlags = 0;
  // Grey or palette pictures with alpha and at least two samples are converted as grey with alpha
  // and a single target sample, into an 8-bit bitmap.
  const bool alphaIndex = (p.Scheme == ssIndexed || p.Scheme == ssGray) && p.HasAlphaChannel && p.SampleCount >= 2;
  TSampleScheme source = p.Scheme, target;
  // Three-sample JPEG data is given to the converter as BGR.
  if (jpeg && p.SampleCount == 3) source = ssBGR;
  switch (p.Scheme) {
    case ssIndexed:
    case ssGray:
      target = p.Scheme;
      if (alphaIndex) source = ssGrayAlpha;
      break;
    case ssRGB:
      target = ssBGR;
      break;
    case ssRGBA:
      target = ssBGRA;
      break;
    case ssCMYK:
    case ssCIELab:
    case ssYCbCr:
      target = ssBGR;
      break;
    default:
      target = p.Scheme;
      break;
  }
  if (p.Scheme == ssCIELab) cm.SourceFlags |= coLabByteRange;
  cm.SetSourceSampleBits(p.SampleBits);
  // 2-bit samples widen to the 4 bits a palette bitmap holds.
  cm.SetTargetSampleBits(p.SampleBits == 16 ? 8 : p.SampleBits == 2 ? 4 : p.SampleBits);
  cm.SetSourceSampleCount(alphaIndex ? 1 : p.SampleCount);
  // CMYK is written as three samples, matching its BGR target.
  cm.SetTargetSampleCount(alphaIndex ? 1 : p.Scheme == ssCMYK ? 3 : p.SampleCount);
  cm.SetSourceScheme(source);
  cm.SetTargetScheme(target);
  if (p.Scheme == ssYCbCr && !jpeg) {
    const uint8_t h = p.ChromaSubsampling.size() >= 2 ? p.ChromaSubsampling[0] : 1;
    const uint8_t v = p.ChromaSubsampling.size() >= 2 ? p.ChromaSubsampling[1] : 1;
    cm.SetYCbCrSetup(FLumaCoefficients, h, v);
  }
  cm.SetupConverter();
  if (!cm.HasConverter()) throw EColorConversionError(colour_messages::kNoConverter);
  // A sample count without a bitmap format is refused by the bitmap.
  const TPixelFormat format = alphaIndex ? pf8bit : cm.GetPixelFormatFor(1);
  SetPixelFormat(format);

  // Palettes.
  const bool indexedTarget = target == ssIndexed || target == ssGray;
  if (indexedTarget) {
    std::vector<TRGBQuad> palette;
    if (source == ssIndexed) {
      const TDirectoryEntry* map = FindEntry(320);
      // Without a ColorMap there are no entries: the bitmap keeps its own palette.
      if (map && map->ValueCount >= 3) {
        // ColorMap values must be 2 bytes each; any other size is raised as an invalid palette.
        if (ValueSize(map->ValueType) != 2)
          RaiseInvalidPalette(kTIFFLabel, directory + " has a ColorMap of " + std::to_string(map->ValueCount) +
                                              " values of type " + std::to_string(map->ValueType));
        // At most 256 entries are used; the map must still lie in the file.
        const int64_t perPlane = map->ValueCount / 3;
        // The three planes lie one after another, each perPlane values of 2 bytes. Example: a
        // count of 1536 gives perPlane 512 and used 256, and the second plane is read from at +
        // 1024.
        const int64_t at = FStartPosition + map->ValueOrOffset;
        if (int64_t(map->ValueCount) * 2 > 4 && at + int64_t(map->ValueCount) * 2 > stream.Size())
          RaiseTIFFReadError("the ColorMap", at, stream.Size());
        const int64_t used = std::min<int64_t>(perPlane, 256);
        // Holds three runs of `used` 16-bit entries, red, green and blue order as in the file,
        // back to back.
        FColorMapData.assign(size_t(3 * used), 0);
        for (int plane = 0; plane < 3; ++plane) {
          stream.SetPosition(at + plane * perPlane * 2);
          stream.ReadBuffer(FColorMapData.data() + plane * used, used * 2);
        }
        const void* planes[3] = {FColorMapData.data(), FColorMapData.data() + used, FColorMapData.data() + 2 * used};
        palette = cm.MakeColorPalette(planes, false, uint32_t(used), plPlanar16Triple);
      }
    } else {
      // A grey ramp, inverted when the minimum is white.
      palette = cm.MakeGreyPalette(p.Flags & flMinIsWhite);
    }
    // The palette is cut to what the pixel format holds; for example, a 1-bit format keeps 2
    // entries.
    const size_t room = size_t(1) << BitsPerPixelOf(format);
    if (palette.size() > room) palette.resize(room);
    if (!palette.empty()) SetPalette(palette);
  }

  // Rounded up to whole bytes, so each row starts on a byte boundary. Example: 1 bit per pixel and
  // width 10 gives 2 bytes.
  p.RowBytes = uint32_t((int64_t(p.PixelBits) * p.Width + 7) / 8);
  const int64_t rowBytes = p.RowBytes;
  // Uncompressed strips ignore predictor 2.
  const bool predictor = p.Coding != ctNone && p.PredictorKind == 2;

  switch (p.Coding) {
    case ctNone:
      break;
    case ctPackedBits:
      decoder = std::make_unique<TPackbitsRLEDecoder>();
      break;
    case ctFax3:
      // A missing T4 options tag gives 0; the bit order comes from the fill order flag.
      decoder = std::make_unique<TCCITTFax3Decoder>(EntryValue(292, 0), (p.Flags & flReversedBits) != 0, false, p.Width);
      break;
    case ctFaxRLE:
    case ctFaxRLEW:
      decoder = std::make_unique<TCCITTMHDecoder>(0, (p.Flags & flReversedBits) != 0, p.Coding == ctFaxRLEW, p.Width);
      break;
    case ctLZ77:
      // The deflate decoder, set to Z_PARTIAL_FLUSH.
      decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, true);
      break;
    case ctJPEG:
      // The JPEG tables go into FProperties before the decoder is made, and the decoder is given a
      // pointer to FProperties.
      p.JPEGTableData = GetByteList(stream, 347);
      decoder = std::make_unique<TTIFFJPEGDecoder>(&FProperties);
      break;
    case ctThunderscan:
      decoder = std::make_unique<TThunderDecoder>(p.Width);
      break;
    // Reached by ctUnknown and by every coding that has no decoder here.
    default:
      RaiseNotSupported(kTIFFLabel, graphic_messages::kCompressionSchemeIs,
                        directory + " sets Compression " + std::to_string(EntryValue(259, 1)));
  }
  {
    // The strips the rows take must lie in the file, plain ones with all
    // their rows: checked before the picture is sized, as the reading below
    // would find it only after.
    int64_t done = 0, held = 0;
    // Stops once the rows cover the height, so extra strips are not checked. A strip past the end
    // of the rows list uses the list's last value, and 0 counts as 1.
    for (size_t i = 0; i < offsets.size() && done < int64_t(p.Height); ++i) {
      const uint32_t stripRows = p.StripRows.empty() ? p.Height : p.StripRows[std::min(i, p.StripRows.size() - 1)];
      // Example: height 100 with 30 rows per strip gives strips of 30, 30, 30 and 10 rows.
      const int64_t rows = std::min<int64_t>(std::max<uint32_t>(stripRows, 1), int64_t(p.Height) - done);
      const int64_t at = FStartPosition + offsets[i];
      if (at > stream.Size()) RaiseTIFFReadError("strip " + std::to_string(i), at, stream.Size());
      // Coded strips need a byte count; plain strips need only their rows times rowBytes.
      if (decoder && i >= byteCounts.size())
        RaiseInvalidFormat(kTIFFLabel, directory + " gives no byte count for strip " + std::to_string(i));
      const int64_t need = decoder ? int64_t(byteCounts[i]) : rows * rowBytes;
      if (need > stream.Size() - at)
        RaiseTIFFReadError("strip " + std::to_string(i) + " of " + std::to_string(need) + " bytes", at, stream.Size());
      done += rows;
      held += need;
    }
    // Plain and PackBits strips hold at least a known share of their rows'
    // bytes: strips that stop far short of the rows the picture declares
    // leave it mostly blank, and are refused when that would cost much.
    if (p.Coding == ctNone || p.Coding == ctPackedBits) {
      // A PackBits repeat run writes up to 128 bytes from 2 bytes, so a row needs at least two
      // bytes per 128. Example: rowBytes 300 gives (300 + 127) / 128 = 3 runs, or 6 bytes.
      const int64_t leastRow = p.Coding == ctNone ? rowBytes : (rowBytes + 127) / 128 * 2;
      // The least data the declared height could come from is compared with the bytes the strips
      // hold; the first strip's position is the one reported.
      CheckShortDataCost(leastRow * p.Height, held, p.Width, p.Height, int((p.PixelBits + 7) / 8), kTIFFLabel,
                         "the strips of " + directory,
                         FStartPosition + (offsets.empty() ? 0 : offsets[0]));
    }
  }
  // Sized only after every strip check, so a file whose strips fail never gets its bitmap
  // allocated.
  SetSize(int(p.Width), int(p.Height));
  // One BeginDecoding for all strips; the matching EndDecoding runs in TFinally.
  if (decoder) decoder->BeginDecoding();
  Progress(psEnding, 0);
  Progress(psStarting, 0, reader_messages::kTransfering);

  // Strips: never more than the picture has rows.
  const int height = int(p.Height);
  // Raised only here, after the bitmap is sized, because the check loop above does nothing with an
  // empty list.
  if (offsets.empty()) RaiseInvalidFormat(kTIFFLabel, directory + " has no StripOffsets");
  // Each strip gives at least one row, so no more strips than rows are needed.
  if (offsets.size() > size_t(height)) offsets.resize(size_t(height));
  p.RowCounter = 0;
  p.StripIndex = 0;
  p.StripTotal = uint32_t(offsets.size());
  std::vector<uint8_t> packed, strip;
  for (size_t i = 0; i < offsets.size() && int(p.RowCounter) < height; ++i) {
    p.StripIndex = uint32_t(i);
    const uint32_t stripRows = p.StripRows.empty() ? p.Height : p.StripRows[std::min(i, p.StripRows.size() - 1)];
    const int64_t rows = std::min<int64_t>(std::max<uint32_t>(stripRows, 1), int64_t(height) - p.RowCounter);
    const int64_t unpacked = rows * rowBytes;
    const int64_t at = FStartPosition + offsets[i];
    if (at > stream.Size()) RaiseTIFFReadError("strip " + std::to_string(i), at, stream.Size());
    stream.SetPosition(at);
    // Both buffers only grow and are reused across strips.
    if (strip.size() < size_t(unpacked)) strip.resize(size_t(unpacked));
    if (decoder) {
      if (i >= byteCounts.size())
        RaiseInvalidFormat(kTIFFLabel, directory + " gives no byte count for strip " + std::to_string(i));
      const int64_t count = byteCounts[i];
      // The count is checked against what remains after the strip's position.
      if (count > stream.Remaining())
        RaiseTIFFReadError("strip " + std::to_string(i) + " of " + std::to_string(count) + " bytes", at, stream.Size());
      if (packed.size() < size_t(count)) packed.resize(size_t(count));
      stream.ReadBuffer(packed.data(), count);
      // Zeroed so that rows a decoder leaves short stay zero instead of keeping an earlier strip's
      // data.
      std::memset(strip.data(), 0, size_t(unpacked));
      // The decoders take these pointers by reference; local copies keep the buffers themselves
      // unchanged.
      const uint8_t* s = packed.data();
      uint8_t* t = strip.data();
      // The decoders' messages say what; the strip says where.
      const std::string where = "strip " + std::to_string(i) + " " + AtByte(at) + " of the TIF/TIFF file";
      try {
        decoder->DecodeData(s, t, count, unpacked);
      } catch (const EGraphicCompression& e) {
        throw EGraphicCompression(WithDetail(e.what(), where));
      } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(WithDetail(e.what(), where));
      }
    } else {
      if (unpacked > stream.Remaining())
        RaiseTIFFReadError("strip " + std::to_string(i) + " of " + std::to_string(unpacked) + " bytes", at, stream.Size());
      stream.ReadBuffer(strip.data(), unpacked);
    }
    for (int64_t r = 0; r < rows; ++r) {
      uint8_t* row = strip.data() + r * rowBytes;
      if (predictor) {
        // The step is the number of samples per pixel.
        const int step = p.SampleCount;
        if (p.SampleBits == 16)
          UndoPredictor16(row, p.Width, step, bigEndian);
        else if (p.SampleBits == 8)
          UndoPredictor8(row, p.Width, step);
        else  // packed samples: byte by byte, within the row's own bytes
          UndoPredictor8(row, std::min<int64_t>(p.Width, rowBytes), 1);
      }
      // Converts one row into the bitmap's scan line at the current row.
      cm.ConvertSamples(row, ScanLine(int(p.RowCounter)), p.Width);
      RowDone(p.RowCounter, height);
      ++p.RowCounter;
    }
  }
  Changed();
}

// ---- EPS -----------------------------------------------------------------------------------------------

bool TEPSGraphic::IsValidStream(TStream& stream) {
  // Streams of 30 bytes or fewer remaining fail. The position is restored before any result after
  // the read.
  if (stream.Remaining() <= kEPSHeaderSize) return false;
  const int64_t position = stream.Position();
  uint8_t h[kEPSHeaderSize];
  const bool read = stream.Read(h, kEPSHeaderSize) == kEPSHeaderSize;
  stream.SetPosition(position);
  if (!read || std::memcmp(h, kEPSMagic, 4) != 0) return false;
  // The preview offset and length are read little-endian.
  const uint32_t offset = uint32_t(h[20]) | uint32_t(h[21]) << 8 | uint32_t(h[22]) << 16 | uint32_t(h[23]) << 24;
  const uint32_t length = uint32_t(h[24]) | uint32_t(h[25]) << 8 | uint32_t(h[26]) << 16 | uint32_t(h[27]) << 24;
  // Accepts when the offset exceeds the stream position plus the header size and the length is
  // non-zero.
  return int64_t(offset) > position + kEPSHeaderSize && length > 0;
}

void TEPSGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  // The preview offset is taken from this header start.
  const int64_t start = stream.Position();
  uint8_t h[kEPSHeaderSize];
  const int64_t got = stream.Read(h, kEPSHeaderSize);
  if (got != kEPSHeaderSize)
    RaiseStreamReadError(kEPSLabel, "the file ends inside its 30-byte header, after " +
                                        std::to_string(std::max<int64_t>(got, 0)) + " bytes");
  if (std::memcmp(h, kEPSMagic, 4) != 0)
    RaiseInvalidFormat(kEPSLabel, "the magic " + AtByte(start) + " is " + QuotedBytes(h, 4) +
                                      ", not \"\\xC5\\xD0\\xD3\\xC6\"");
  // Only the offset is used here; the length is not read.
  const uint32_t offset = uint32_t(h[20]) | uint32_t(h[21]) << 8 | uint32_t(h[22]) << 16 | uint32_t(h[23]) << 24;
  // The TIFF reader says what it finds where the preview should start
  // (an EPS file without a preview has offset 0: the EPS header).
  stream.SetPosition(start + offset);
  // The TIFF loader takes the new position as its FStartPosition, so the preview's own offsets
  // resolve from the preview's start.
  TTIFFGraphic::LoadFromStream(stream);
}
