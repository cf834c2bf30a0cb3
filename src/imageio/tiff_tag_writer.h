#pragma once
// The tag-laying half of the TIFF writer: TIFF entries and directories, the
// tags every directory of a parameter set carries, the EXIF sub-directory and
// the directory chain walk of page insertion. EncodeTIFF (tiff_writer.h) lays
// out a whole page with them; the EXIF block builder calls it without a
// picture to lay out the EXIF tags alone.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ie_progress.h"

class TStream;
class TIOParamsVals;

// Collects the entries of one directory; values longer than four bytes are
// written to the stream (at an even offset) when the entry is made, so they
// precede the directory. Offsets are stream positions minus `base`. Short
// writes set the abort flag.
class TTIFFTagWriter {
 public:
  TTIFFTagWriter(TStream& stream, int64_t base, bool* abortFlag) : stream_(stream), base_(base), abort_(abortFlag) {}

  void AddShort(uint16_t tag, uint16_t value);
  void AddLong(uint16_t tag, uint32_t value);
  void AddShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void AddLongs(uint16_t tag, const std::vector<uint32_t>& values);
  // RATIONAL (type 5) or SRATIONAL (type 10) of real numbers.
  void AddRationals(uint16_t tag, const std::vector<double>& values, bool isSigned = false);
  void AddRational(uint16_t tag, double value, bool isSigned = false) { AddRationals(tag, {value}, isSigned); }
  // One RATIONAL of the numerator and denominator given.
  void AddRationalParts(uint16_t tag, uint32_t numerator, uint32_t denominator);
  // ASCII: up to four characters held in the entry without a zero (count =
  // length), longer texts written with their zero; empty texts make no entry.
  void AddAscii(uint16_t tag, const std::string& text);
  // UTF-16 little-endian with a terminating zero character, as BYTE; empty: no entry.
  void AddWide(uint16_t tag, const std::u16string& text);
  // Any bytes under a type (count = bytes / element size).
  void AddBytes(uint16_t tag, uint16_t type, const uint8_t* data, uint32_t bytes);
  // Writes the directory at an even position: count, entries sorted by tag,
  // next offset. Returns the directory's offset (from base).
  uint32_t WriteDirectory(uint32_t nextOffset);
  // One zero byte when the position (from base) is odd: directories start
  // on word boundaries (values are written where the stream stands).
  void PadToEven();
  // Position of the next byte written, from base.
  uint32_t Offset() const;
  bool Has(uint16_t tag) const;

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint8_t value[4];
  };
  void Add(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data, uint32_t bytes);
  void Write(const void* data, int64_t bytes);

  TStream& stream_;
  int64_t base_;
  bool* abort_;
  std::vector<Entry> entries_;
};

// Real number to TIFF rational: the denominator starts at 1,000,000 and is
// divided by 10 while denominator x |value| exceeds 2,147,483,640.
void TIFFRational(double value, int32_t& numerator, int32_t& denominator);

// The EXIF sub-directory of the parameters, written at the stream position
// as a complete directory with a next offset of 0; returns its offset (from base).
uint32_t WriteTIFFExifDirectory(TStream& stream, int64_t base, bool* abortFlag, TIOParamsVals& params);

// The tags every directory of these parameters carries: the description and
// the resolution, the EXIF fields of the main directory when EXIF_HASEXIF, the
// IPTC records and the imaging annotations; with `image` also the document
// and page names and the page number.
void AddTIFFCommonTags(TTIFFTagWriter& writer, TIOParamsVals& params, bool image);

// Follows the chain of the Intel-order TIFF whose header is at `start`: the
// stream position of the link that should point to a page inserted as page
// `index` (or the last link when the file has fewer pages), that link's old
// value, and the number of pages. False when the data there are not an
// Intel-order TIFF.
bool FindTIFFInsertLink(TStream& stream, int64_t start, int index, int64_t& linkPos, uint32_t& oldValue,
                        int& pages);

#include "imageio/tiff_writer.h"  // EncodeTIFF, for the callers that lay out EXIF tags
