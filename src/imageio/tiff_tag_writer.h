#pragma once
// The tag-laying half of the TIFF writer: TIFF entries, directories, the EXIF
// sub-directory and page insertion into an Intel-order TIFF.
//
// EncodeTIFF here writes the tags of the parameters without an image (the EXIF
// block builder's first call) and a page holding a picture as old-style JPEG
// (compression 6: the EXIF thumbnail). Other pictures need the strip writer,
// which is not part of this module: for them the abort flag is set.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ie_progress.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Collects the entries of one directory; values longer than four bytes are
// written to the stream when the entry is made, so they precede the directory.
// Offsets are stream positions minus `base`.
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

// Writes the parameters' tags as a TIFF at the stream position (insert false),
// or, with insert true, appends a page to the Intel-order TIFF there, placed
// as page TIFF_IMAGEINDEX (or last). bitmap nullptr: tags only; with a bitmap
// only TIFF_COMPRESSION 6 (old-style JPEG) is written here. Returns the
// number of pages after the call, 0 on a refused insert or failure.
int EncodeTIFF(TStream& stream, bool insert, TIEBitmap* bitmap, TIEProgressRec& progress, TIOParamsVals& params);
