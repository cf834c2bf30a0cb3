#pragma once
// Small pieces that the single-picture codecs share: little-endian fields, a
// writer that remembers short writes, row progress, and the copies of a
// picture converted to the layout a writer needs.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/ie_progress.h"
#include "imaging/ie_types.h"

class TStream;
class TIEBitmap;
class TIEMask;

inline uint16_t IEGetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t IEGetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void IEPutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void IEPutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly count bytes; false when the stream has fewer.
bool IEReadExact(TStream& stream, void* buffer, int64_t count);

// A file whose data cannot hold the picture it declares is read as far as
// it goes, with the rows it misses left blank, only while those rows cost
// little beside the data the file holds: this many bytes of picture at
// least, and for a file that holds more data than that allows for, this many
// bytes of picture for each byte of its data (so a photo cut anywhere costs
// what a whole one costs, while a small file that declares a huge picture
// costs little).
constexpr int64_t kIEMaxMissingBytes = int64_t(64) << 20;
constexpr int64_t kIEMissingBytesPerDataByte = 1024;

// What the rows a file's data cannot reach may cost, for a file that holds
// dataBytes of data.
inline int64_t IEMissingBytesAllowed(int64_t dataBytes) {
  const int64_t most = INT64_MAX / kIEMissingBytesPerDataByte;
  return std::max(kIEMaxMissingBytes, std::clamp<int64_t>(dataBytes, 0, most) * kIEMissingBytesPerDataByte);
}

// What a picture of width x height pixels costs once opened: the editor
// holds it at 24 bits a pixel and its layers at 32, whatever depth the file
// has; a reader whose own layout takes more bytes a pixel (readerPixelBytes)
// costs that. Readers weigh the rows a file's data cannot reach in these
// bytes, so that a small file that declares a large picture of few bits a
// pixel costs no more than one of many bits.
constexpr int kIEHeldPixelBytes = 4;
inline int64_t IEHeldPictureBytes(int64_t width, int64_t height, int readerPixelBytes = 0) {
  const int64_t w = std::max<int64_t>(width, 0), h = std::max<int64_t>(height, 0);
  const int64_t cell = std::max(kIEHeldPixelBytes, readerPixelBytes);
  if (w == 0 || h == 0) return 0;
  return h > INT64_MAX / w / cell ? INT64_MAX : w * h * cell;
}

// Whether a picture of pictureBytes, which takes at least `least` units of
// data of which `available` are there, would spend more on rows the data
// cannot reach than IEMissingBytesAllowed(dataBytes) (dataBytes 0: the least
// allowance, whatever the file holds). Readers ask before they allocate, so
// that a small file cannot make a huge picture; pictureBytes is what the
// picture costs once opened (IEHeldPictureBytes).
inline bool IEShortDataTooCostly(int64_t least, int64_t available, int64_t pictureBytes, int64_t dataBytes = 0) {
  if (least <= available || least <= 0) return false;
  const double missing = double(least - std::max<int64_t>(available, 0)) / double(least);
  return missing * double(pictureBytes) > double(IEMissingBytesAllowed(dataBytes));
}

// Sends every block through SafeStreamWrite and remembers a short write.
// Given a progress record, a short write also sets its abort flag at once.
class TIECheckedWriter {
 public:
  explicit TIECheckedWriter(TStream& stream, const TIEProgressRec* progress = nullptr)
      : stream_(stream), progress_(progress) {}
  void Write(const void* data, int64_t count);
  void Byte(uint8_t b) { Write(&b, 1); }
  bool Failed() const { return failed_; }
  TStream& Stream() { return stream_; }

 private:
  TStream& stream_;
  const TIEProgressRec* progress_;
  bool failed_ = false;
};

// Runs a reader; whatever it throws becomes the abort flag with a reason
// that names the format: "<format>: out of memory", or "<format>: " and the
// exception's own text.
void IERunReader(const TIEProgressRec& progress, const char* format, const std::function<void()>& read);

// Progress after `done` of `total` rows: Trunc(done x 100 / total), when an
// event is assigned.
void IEReportRows(const TIEProgressRec& progress, int64_t done, int64_t total);

// The picture in the given layout: the source itself when it already has it,
// otherwise a converted copy kept in `holder` (the source is not changed).
TIEBitmap& IEPictureAs(TIEBitmap& source, TIEPixelLayout layout, std::unique_ptr<TIEBitmap>& holder);

// The picture as ieBW1 for a 1-bit writer: an ieBW1 source as it stands with
// the colours black and white; a picture of exactly two colours as its two
// colours (the darker one is bit 0); any other a converted copy, black and
// white. colour0 and colour1 receive the colours of bits 0 and 1.
TIEBitmap& IEPictureAsBW(TIEBitmap& source, std::unique_ptr<TIEBitmap>& holder, TIERGB& colour0, TIERGB& colour1);

// What a reader that hands back an alpha mask leaves to its caller: a mask,
// when there is one, becomes the picture's alpha channel (with its full
// mark); without one the picture is left as it is.
void IECopyMaskToAlpha(TIEBitmap& bitmap, TIEMask* mask);

// Zero-fills rows from..to-1 (black in every layout but ieCMYK).
void IEClearRows(TIEBitmap& bitmap, int from, int to);
