// Targa codec.
#include "imageio/targa_codec.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/packed_dib.h"
#include "imaging/quantiser.h"
#include "imaging/read_stream.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// The footer always sits in the last 26 bytes of the stream. A non-zero offset in it leads to the
// extension area of 495 bytes.
constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
constexpr int kReadBuffer = 8192;
// The signature is 17 characters plus its closing zero, 18 bytes that fill the footer from byte 8
// to its end (8 + 18 = 26).
constexpr char kSignature[] = "TRUEVISION-XFILE.";
constexpr int kTextField = 41;  // author and job name, the closing zero included

// ---------------------------------------------------------------- dates
// TGA_DATE counts days since 1899-12-30, the time of day as the fraction.

constexpr std::chrono::sys_days kDateEpoch{std::chrono::year{1899} / std::chrono::December / 30};

// The result is the number of days since the epoch plus the fraction of the day. For example,
// 1900-01-01 at 12:00:00 is 2 days plus 43200 / 86400, which gives 2.5. An impossible day such as
// 31 February fails ymd.ok() and gives nothing.
std::optional<double> DateOfFields(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  if (!ymd.ok()) return std::nullopt;
  return double((sys_days{ymd} - kDateEpoch).count()) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// Month, day, year, hour, minute, second of a date.
std::array<int, 6> FieldsOfDate(double date) {
  using namespace std::chrono;
  // Non-finite values, and values more than about 8200 years from the epoch, become the epoch
  // itself, so the chrono arithmetic stays in range.
  if (!std::isfinite(date) || std::fabs(date) > 3e6) date = 0;
  double whole = std::floor(date);
  // The time of day to the millisecond (so that a stored 18:00 is not read as
  // 17:59:59.999...), then its whole seconds.
  int64_t ms = std::llround((date - whole) * 86400000.0);
  // Rounding can reach a whole day: a fraction of 0.9999999999 rounds to 86400000 ms. That carries
  // into the next day at 00:00:00.
  if (ms >= 86400000) {
    whole += 1;
    ms -= 86400000;
  }
  const int64_t secs = ms / 1000;
  // For example, 2.5 gives 1900-01-01 and 43200 seconds, so the result is {1, 1, 1900, 12, 0, 0}.
  // For -0.25, floor gives day -1 and 18:00, so 1899-12-29.
  const year_month_day ymd{kDateEpoch + days{int64_t(whole)}};
  return {int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(ymd.year()), int(secs / 3600),
          int(secs / 60 % 60), int(secs % 60)};
}

// ---------------------------------------------------------------- reading

struct TTGAHeader {
  int idLength = 0;
  int mapType = 0;
  int imageType = 0;
  int mapFirst = 0, mapLength = 0, mapEntryBits = 0;
  int xOrigin = 0, yOrigin = 0;
  int width = 0, height = 0;
  int depth = 0;
  int descriptor = 0;
};

// Every multi-byte field is a little-endian 16-bit value, so width and height range from 0 to
// 65535.
TTGAHeader ParseHeader(const uint8_t* b) {
  TTGAHeader h;
  h.idLength = b[0];
  h.mapType = b[1];
  h.imageType = b[2];
  h.mapFirst = IEGetLE16(b + 3);
  h.mapLength = IEGetLE16(b + 5);
  h.mapEntryBits = b[7];
  h.xOrigin = IEGetLE16(b + 8);
  h.yOrigin = IEGetLE16(b + 10);
  h.width = IEGetLE16(b + 12);
  h.height = IEGetLE16(b + 14);
  h.depth = b[16];
  h.descriptor = b[17];
  return h;
}

// Types 1 to 3 are the mapped, true-colour and grey forms the writer emits, and 9 to 11 are their
// run-length coded forms. The codec tells them apart with imageType >= 9.
bool KnownImageType(int t) { return (t >= 1 && t <= 3) || (t >= 9 && t <= 11); }
// Depth 4 passes here so that its parameters can be read; DecodeTGAImpl refuses its pixels later.
bool KnownDepth(int d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// Each five-bit field is shifted left by 3 without filling the low bits, and bit 15 is ignored.
// For example, 0x7FFF gives 248 in all three, not 255.
TIERGB From555(uint16_t v) {
  return MakeRGB(uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3));
}

// The text stops at the first zero or after n bytes, so a field filled to the end without a zero
// is still read in full.
std::string FieldText(const uint8_t* p, int n) {
  std::string s;
  for (int i = 0; i < n && p[i] != 0; ++i) s.push_back(char(p[i]));
  return s;
}

// The footer and, when it names one, the extension area, straight from the stream.
void ReadExtension(TStream& stream, int64_t start, TIOParamsVals& params) {
  // The defaults are set first, so a file without a footer or with a zero offset still leaves
  // every TGA_ value defined. The date defaults to today.
  params.TGA_AUTHOR.clear();
  params.TGA_IMAGENAME.clear();
  params.TGA_DATE = IETodayDate();
  params.TGA_BACKGROUND = TIERGB{0, 0, 0};
  params.TGA_ASPECTRATIO = 1.0;
  params.TGA_GAMMA = 2.2;
  const int64_t size = stream.Size();
  if (size < kFooterSize) return;
  uint8_t f[kFooterSize];
  stream.SetPosition(size - kFooterSize);
  // When the last 26 bytes do not hold the signature, there is no extension area and the defaults
  // stand.
  if (!IEReadExact(stream, f, kFooterSize) || FieldText(f + 8, 18) != kSignature) return;
  const uint32_t offset = IEGetLE32(f);
  if (offset == 0) return;
  // An area that runs past the end of the file gives the bytes that are there;
  // the rest reads as zeros.
  uint8_t e[kExtensionSize] = {};
  // The offset counts from start, where the picture begins in the stream, not from the stream's
  // first byte. WriteExtensionAndFooter stores it the same way.
  const int64_t at = start + int64_t(offset);
  if (at < size) {
    stream.SetPosition(at);
    // Only a read error keeps the defaults. A short read keeps the bytes it got, and the zeros
    // after them.
    if (stream.Read(e, std::min<int64_t>(kExtensionSize, size - at)) < 0) return;
  }
  params.TGA_AUTHOR = FieldText(e + 2, kTextField);
  const int mo = IEGetLE16(e + 367), d = IEGetLE16(e + 369), y = IEGetLE16(e + 371);
  const int hh = IEGetLE16(e + 373), mi = IEGetLE16(e + 375), ss = IEGetLE16(e + 377);
  // The ranges are checked before chrono sees the fields. A day that passes them but does not
  // exist, such as 31 April, still fails in DateOfFields, and today's date stays.
  if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && y >= 1 && y <= 2499 && hh < 24 && mi < 60 && ss < 60)
    if (const auto date = DateOfFields(y, mo, d, hh, mi, ss)) params.TGA_DATE = *date;
  params.TGA_IMAGENAME = FieldText(e + 379, kTextField);
  params.TGA_BACKGROUND = MakeRGB(e[471], e[472], e[473]);
  // Both parts of each ratio must be non-zero, otherwise the default 1.0 or 2.2 stays; a zero
  // denominator therefore never divides.
  if (IEGetLE16(e + 474) && IEGetLE16(e + 476)) params.TGA_ASPECTRATIO = double(IEGetLE16(e + 474)) / IEGetLE16(e + 476);
  if (IEGetLE16(e + 478) && IEGetLE16(e + 480)) params.TGA_GAMMA = double(IEGetLE16(e + 478)) / IEGetLE16(e + 480);
}

// The alpha values start at zero and are filled with 255 by LoadDefaultPalette. hasAlpha is set
// only by a colour map with 4-byte entries.
struct TPalette {
  std::array<TIERGB, 256> colour{};
  std::array<uint8_t, 256> alpha{};
  bool hasAlpha = false;
};

// The palette has 8 x 8 x 4 = 256 entries at index j*32 + k*4 + l. For example, index 0 gets 28,
// 28, 60 and index 255 gets 252, 252, 252. Every entry is fully opaque.
void LoadDefaultPalette(TPalette& p) {
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 8; ++k)
      for (int l = 0; l < 4; ++l)
        p.colour[size_t(j * 32 + k * 4 + l)] = MakeRGB(uint8_t(j * 32 + 28), uint8_t(k * 32 + 28), uint8_t(l * 64 + 60));
  p.alpha.fill(255);
}

// Reads the colour map into the working palette; entries past 256 are read
// and dropped, entry sizes without a reading are skipped by their bytes.
bool ReadColourMap(TStream& in, const TTGAHeader& h, TPalette& p) {
  // The entry size is the bits rounded up to whole bytes: 15 bits take 2 bytes and 24 take 3. For
  // example, 256 entries of 24 bits make 768 bytes.
  const int bytes = (h.mapEntryBits + 7) / 8;
  const int64_t total = int64_t(bytes) * h.mapLength;
  const bool readable = h.mapEntryBits == 15 || h.mapEntryBits == 16 || h.mapEntryBits == 24 || h.mapEntryBits == 32;
  // Entry sizes without a reading are skipped by seeking. The skip succeeds only when the position
  // after it is still within the stream.
  if (!readable) return total == 0 || in.Seek(total, TSeekOrigin::soCurrent) <= in.Size();
  std::vector<uint8_t> raw(static_cast<size_t>(total));
  if (!IEReadExact(in, raw.data(), total)) return false;
  for (int i = 0; i < h.mapLength; ++i) {
    const int index = h.mapFirst + i;
    // mapFirst shifts where the entries land. With mapFirst 250, only the first 6 entries fit; the
    // rest were read and are dropped.
    if (index > 255) break;
    const uint8_t* e = &raw[size_t(i) * size_t(bytes)];
    // Entries of 15 and 16 bits both take 2 bytes and are read as 5-5-5. Entries of 3 and 4 bytes
    // copy their first three bytes as they stand, and a fourth byte is alpha.
    if (bytes == 2) {
      p.colour[size_t(index)] = From555(IEGetLE16(e));
    } else {
      p.colour[size_t(index)] = TIERGB{e[0], e[1], e[2]};
      if (bytes == 4) {
        p.alpha[size_t(index)] = e[3];
        p.hasAlpha = true;
      }
    }
  }
  return true;
}

// The rows of one picture: each is gathered as the file's pixel values,
// mirrored when asked, then turned into picture pixels.
class TTGARowReader {
 public:
  // pixelBytes_ is 0 at depth 1, whose row packs 8 pixels into a byte; a width of 10 gives a
  // 2-byte row.
  TTGARowReader(TStream& in, const TTGAHeader& h, const TPalette& p)
      : in_(in), h_(h), pal_(p), pixelBytes_(h.depth / 8), coded_(h.imageType >= 9) {
    const size_t raw = h.depth == 1 ? (size_t(h.width) + 7) / 8 : size_t(h.width) * size_t(pixelBytes_);
    raw_.resize(raw);
  }

  // Decodes the next stored row into the picture row (and the alpha row when
  // given); false when the data ended in it.
  bool Next(uint8_t* out, uint8_t* alpha) {
    // The row is mirrored and converted even when its data failed, so a short row still lands,
    // with zeros in the pixels it missed.
    const bool ok = coded_ ? ReadCoded() : ReadPlain();
    // Descriptor bit 0x10 marks pixels stored right to left.
    if ((h_.descriptor & 0x10) != 0) Mirror();
    Convert(out, alpha);
    return ok;
  }

 private:
  bool ReadPlain() {
    const int64_t got = std::max<int64_t>(in_.Read(raw_.data(), int64_t(raw_.size())), 0);
    std::memset(raw_.data() + got, 0, raw_.size() - size_t(got));
    return got == int64_t(raw_.size());
  }

  // A packet may run past the end of the row. What is left of it is kept in pendingLeft_ and
  // pendingRun_ and finished first by the next call. For example, at width 100 with 90 pixels
  // done, a run of 20 writes 10 pixels here and 10 at the start of the next row, taking its pixel
  // from runValue_.
  bool ReadCoded() {
    const int w = h_.width, pb = pixelBytes_;
    int done = 0;
    while (done < w) {
      int count;
      bool run;
      if (pendingLeft_ > 0) {
        count = pendingLeft_;
        run = pendingRun_;
        pendingLeft_ = 0;
      } else {
        uint8_t head;
        if (in_.Read(&head, 1) != 1) return Fail(done);
        run = (head & 0x80) != 0;
        // The low 7 bits hold the count minus one, so a packet covers 1 to 128 pixels. The top bit
        // chooses one repeated pixel over literal pixels.
        count = (head & 0x7F) + 1;
        if (run && !IEReadExact(in_, runValue_, pb)) return Fail(done);
      }
      if (done + count > w) {
        pendingLeft_ = done + count - w;
        pendingRun_ = run;
        count = w - done;
      }
      uint8_t* dst = raw_.data() + size_t(done) * size_t(pb);
      if (run) {
        for (int i = 0; i < count; ++i) std::memcpy(dst + size_t(i) * size_t(pb), runValue_, size_t(pb));
      } else if (!IEReadExact(in_, dst, int64_t(count) * pb)) {
        return Fail(done);
      }
      done += count;
    }
    return true;
  }

  // The rest of the row is zeroed from the pixel where the data ended, and the caller gets false
  // for this row.
  bool Fail(int done) {
    std::memset(raw_.data() + size_t(done) * size_t(pixelBytes_), 0, raw_.size() - size_t(done) * size_t(pixelBytes_));
    return false;
  }

  void Mirror() {
    const int w = h_.width;
    if (h_.depth == 1) {
      // A fresh zeroed row collects the bits, because pixels move between bytes when mirrored.
      std::vector<uint8_t> bits(raw_.size(), 0);
      for (int x = 0; x < w; ++x) SetPixelBit(bits.data(), w - 1 - x, GetPixelBit(raw_.data(), x));
      raw_.swap(bits);
      return;
    }
    const size_t pb = size_t(pixelBytes_);
    uint8_t tmp[4];
    // Pixels are swapped from both ends towards the middle. At the depths that reach here, pb is
    // at most 4, the size of tmp.
    for (size_t a = 0, b = size_t(w) - 1; a < b; ++a, --b) {
      std::memcpy(tmp, &raw_[a * pb], pb);
      std::memcpy(&raw_[a * pb], &raw_[b * pb], pb);
      std::memcpy(&raw_[b * pb], tmp, pb);
    }
  }

  // Every depth but 1 writes 3 bytes per pixel. Alpha is written only when the caller passes a row
  // and the source carries alpha.
  void Convert(uint8_t* out, uint8_t* alpha) {
    const int w = h_.width;
    const uint8_t* s = raw_.data();
    switch (h_.depth) {
      // The 1-bit picture row takes the packed bits as read; the palette is not used.
      case 1: std::memcpy(out, s, raw_.size()); break;
      case 8:
        // Each index is looked up in the palette DecodeTGAImpl prepared: the file's map, the grey
        // ramp or the default palette.
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * size_t(x), &pal_.colour[s[x]], 3);
        if (alpha && pal_.hasAlpha)
          for (int x = 0; x < w; ++x) alpha[x] = pal_.alpha[s[x]];
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          const TIERGB c = From555(IEGetLE16(s + 2 * x));
          std::memcpy(out + 3 * size_t(x), &c, 3);
        }
        break;
      case 24: std::memcpy(out, s, raw_.size()); break;
      case 32:
        // Of each 4-byte pixel, three bytes are kept and the fourth goes to the alpha row.
        for (int x = 0; x < w; ++x, s += 4, out += 3) {
          out[0] = s[0];
          out[1] = s[1];
          out[2] = s[2];
          if (alpha) alpha[x] = s[3];
        }
        break;
    }
  }

  TStream& in_;
  const TTGAHeader& h_;
  const TPalette& pal_;
  int pixelBytes_;
  bool coded_;
  std::vector<uint8_t> raw_;
  // This is the state of a packet carried from one row into the next. It lives as long as the
  // reader, so one reader must decode all rows of a picture in stored order.
  int pendingLeft_ = 0;
  bool pendingRun_ = false;
  uint8_t runValue_[4] = {0, 0, 0, 0};
};

// The fewest bytes of pixel data that can hold the picture: plain rows take
// their bytes; a run-length packet of 1 + pixel bytes stands for at most 128 pixels.
int64_t LeastDataBytes(const TTGAHeader& h) {
  // For example, 1000 x 1000 pixels at 24 bits need 3000000 bytes plain. Run-length coded, they
  // need only 7813 packets of 4 bytes, 31252 bytes. Depth 1 counts whole bytes per row.
  const int64_t pixels = int64_t(h.width) * h.height;
  if (h.depth == 1) return (int64_t(h.width) + 7) / 8 * h.height;
  const int64_t pixelBytes = h.depth / 8;
  if (h.imageType >= 9) return (pixels + 127) / 128 * (1 + pixelBytes);
  return pixels * pixelBytes;
}

void DecodeTGAImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                   bool paramsOnly, std::unique_ptr<TIEMask>& alphaMask, bool noAlpha) {
  const int64_t start = stream.Position();
  // The extension is read through the stream itself before the buffered reader exists, and then
  // the stream is set back to the header.
  ReadExtension(stream, start, params);
  stream.SetPosition(start);
  TIEBufferedReadStream in(stream, kReadBuffer);

  uint8_t hb[kHeaderSize];
  if (!IEReadExact(in, hb, kHeaderSize)) {
    progress.Abort("TGA: the file is shorter than its header");
    return;
  }
  const TTGAHeader h = ParseHeader(hb);
  // The origin is stored even when the rest of the header is refused.
  params.TGA_XPOS = h.xOrigin;
  params.TGA_YPOS = h.yOrigin;
  if (!KnownImageType(h.imageType)) {
    progress.Abort("TGA: image type " + std::to_string(h.imageType) + " is not a Targa picture");
    return;
  }
  if (!KnownDepth(h.depth)) {
    progress.Abort("TGA: " + std::string(h.imageType >= 9 ? "run-length coded " : "") + std::to_string(h.depth) +
                   "-bit pixels are not read");
    return;
  }
  // idLength is one byte, so the text holds at most 255 characters; it is kept as read, zeros
  // included.
  std::string id(size_t(h.idLength), '\0');
  if (!IEReadExact(in, id.data(), h.idLength)) {
    progress.Abort("TGA: the file is truncated inside its identification text");
    return;
  }
  params.TGA_DESCRIPTOR = id;

  TPalette pal;
  LoadDefaultPalette(pal);
  // A map is loaded over the default palette, so entries it does not reach keep their default
  // colours. Without a map, 8-bit pictures use a grey ramp and 1-bit ones black and white.
  if (h.mapType == 1) {
    if (!ReadColourMap(in, h, pal)) {
      progress.Abort("TGA: the colour map of " + std::to_string(h.mapLength) +
                     " entries is missing or cut short");
      return;
    }
    // The caller's colour map always starts at entry 0, whatever mapFirst is, and is capped at 256
    // entries.
    const int count = std::min(h.mapLength, 256);
    params.SetColorMap(pal.colour.data(), count);
    params.TGA_GRAYLEVEL = false;
  } else if (h.depth == 8) {
    for (int i = 0; i < 256; ++i) pal.colour[size_t(i)] = MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i));
    params.TGA_GRAYLEVEL = true;
  } else if (h.depth == 1) {
    pal.colour[0] = MakeRGB(0, 0, 0);
    pal.colour[1] = MakeRGB(255, 255, 255);
  }
  params.TGA_COMPRESSED = h.imageType >= 9;

  params.WIDTH = h.width;
  params.HEIGHT = h.height;
  params.SetDPIX(params.DefaultResolutionX());
  params.SetDPIY(params.DefaultResolutionY());
  // Depth 16 is reported as three samples of 5 bits each. Depth 4 sets neither field.
  switch (h.depth) {
    case 1: params.BITSPERSAMPLE = 1, params.SAMPLESPERPIXEL = 1; break;
    case 8: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 1; break;
    case 16: params.BITSPERSAMPLE = 5, params.SAMPLESPERPIXEL = 3; break;
    case 24: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 3; break;
    case 32: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 4; break;
  }
  // With parameters only, the stream is left just after the header, the identification text and
  // the colour map.
  if (paramsOnly) {
    stream.SetPosition(in.Position());
    return;
  }
  // Depth 4 has no pixel form here, and the run-length packets have no 1-bit
  // form: their parameters are read, their pixels are not.
  if (h.depth == 4 || (h.depth == 1 && h.imageType >= 9)) {
    progress.Abort("TGA: " + std::string(h.imageType >= 9 ? "run-length coded " : "") + std::to_string(h.depth) +
                   "-bit pixels are not read");
    return;
  }
  if (h.width <= 0 || h.height <= 0) {
    progress.Abort("TGA: the picture has no size: its header says " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels");
    return;
  }
  if (!PictureSizeAllowed(h.width, h.height)) {
    progress.Abort("TGA: the header " + PictureSizeOverLimit(h.width, h.height));
    return;
  }
  // Data too short for the rows is read as far as it goes only while the
  // rows it misses cost little.
  if (IEShortDataTooCostly(LeastDataBytes(h), stream.Size() - in.Position(), IEHeldPictureBytes(h.width, h.height))) {
    progress.Abort("TGA: the file is truncated: " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels need far more data than it holds");
    return;
  }
  // 1-bit pictures stay packed as ieBW1. Every other depth is expanded to 24 bits from the palette
  // or from the 5-5-5 values.
  bitmap.Allocate(h.width, h.height, h.depth == 1 ? ieBW1 : ieRGB24);
  // Alpha comes from 32-bit pixels with descriptor bit 0x08 set, or from 32-bit colour map
  // entries; noAlpha turns both off.
  const bool wantAlpha = !noAlpha && ((h.depth == 32 && (h.descriptor & 0x08) != 0) || h.mapEntryBits == 32);
  TIEMask* alpha = nullptr;
  if (wantAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    alpha = alphaMask.get();
    alpha->AllocBits(h.width, h.height, 8);
    alpha->Fill(255);
    // The file carries alpha: the mask is not marked full, even when every
    // value turns out 255, so that it is written again with the picture.
    alpha->SetFull(false);
  }
  // alphaRow starts at 255 and Convert overwrites it only from palette alpha or 32-bit pixels.
  // Otherwise its 255s are copied into each mask row.
  std::vector<uint8_t> alphaRow(alpha ? size_t(h.width) : 0, 255);

  // Descriptor bit 0x20 puts the first stored row at the top. Without it the file runs bottom to
  // top, so stored row i becomes picture row height - 1 - i.
  const bool topDown = (h.descriptor & 0x20) != 0;
  TTGARowReader reader(in, h, pal);
  int i = 0;
  bool complete = true;
  // The loop stops after the row in which the data ended. That row keeps its decoded part and
  // zeros.
  for (; i < h.height && complete; ++i) {
    const int y = topDown ? i : h.height - 1 - i;
    complete = reader.Next(bitmap.GetScanline(y), alpha ? alphaRow.data() : nullptr);
    if (alpha) std::memcpy(alpha->GetScanline(y), alphaRow.data(), alphaRow.size());
    IEReportRows(progress, i + 1, h.height);
    if (progress.Aborted()) {
      // The row just written is counted before leaving, so i is the first unwritten row, as it is
      // when the loop ends by itself.
      ++i;
      break;
    }
  }
  // Rows never reached are black. Those the data did not reach are
  // transparent; those left by an abort keep the mask's opaque filling.
  const uint8_t unread = complete ? 255 : 0;
  for (; i < h.height; ++i) {
    const int y = topDown ? i : h.height - 1 - i;
    std::memset(bitmap.GetScanline(y), 0, size_t(bitmap.GetRowLength()));
    if (alpha) std::memset(alpha->GetScanline(y), unread, size_t(h.width));
  }
  // The shared stream is set to where the row reader stopped, clamped to the stream's size.
  stream.SetPosition(std::min(in.Position(), stream.Size()));
  // A file that ends inside the rows gives the rows it holds, marked damaged.
  if (!complete) progress.MarkDamaged();
}

// ---------------------------------------------------------------- writing

// The numerator over the denominator 10000, or a smaller power of ten when
// the value needs it to fit 16 bits.
void Ratio16(double value, uint8_t* at) {
  // For example, 2.2 gives 22000 over 10000. 10 would need 100000, so the denominator drops to
  // 1000 and gives 10000 over 1000. Zero, negative or non-finite values give 0 over 10000.
  uint32_t den = 10000;
  if (!(value > 0) || !std::isfinite(value)) value = 0;
  while (den > 1 && value * den > 65535.0) den /= 10;
  IEPutLE16(at, uint32_t(std::min(std::trunc(value * den), 65535.0)));
  IEPutLE16(at + 2, den);
}

// At most 40 bytes are copied, so the 41st byte keeps the zero from the zero-filled area.
void PutText(uint8_t* at, const std::string& text) {
  const size_t n = std::min(text.size(), size_t(kTextField - 1));
  std::memcpy(at, text.data(), n);
}

void WriteExtensionAndFooter(TIECheckedWriter& out, int64_t start, const TIOParamsVals& params) {
  uint8_t e[kExtensionSize] = {};
  IEPutLE16(e, kExtensionSize);
  PutText(e + 2, params.TGA_AUTHOR);
  const auto f = FieldsOfDate(params.TGA_DATE);
  // The fields go out as month, day, year, hour, minute, second, the order ReadExtension reads
  // them back, each clamped to 16 bits.
  for (int k = 0; k < 6; ++k) IEPutLE16(e + 367 + 2 * k, uint32_t(std::clamp(f[size_t(k)], 0, 65535)));
  PutText(e + 379, params.TGA_IMAGENAME);
  e[471] = params.TGA_BACKGROUND.r;
  e[472] = params.TGA_BACKGROUND.g;
  e[473] = params.TGA_BACKGROUND.b;
  Ratio16(params.TGA_ASPECTRATIO, e + 474);
  Ratio16(params.TGA_GAMMA, e + 478);
  // The offset is measured from the picture's start, matching the start + offset that
  // ReadExtension uses.
  const int64_t extensionAt = out.Stream().Position() - start;
  out.Write(e, kExtensionSize);
  uint8_t footer[kFooterSize] = {};
  IEPutLE32(footer, uint32_t(extensionAt));
  // sizeof includes the closing zero, so 18 bytes fill the footer from byte 8 to byte 25.
  std::memcpy(footer + 8, kSignature, sizeof kSignature);
  out.Write(footer, kFooterSize);
}

void EncodeTGAImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, const TIEMask* alphaMask,
                   TIEProgressRec& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // The header stores width and height in 16 bits, so each can be at most 65535.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  std::unique_ptr<TIEBitmap> holder;
  TIEBitmap* src = &bitmap;
  TPalette pal;
  std::unique_ptr<TIEQuantizer> quantizer;
  int depth;
  // With one sample per pixel, 1 bit stays black and white. 4 bits become 16 quantised colours,
  // and any other count becomes 256.
  if (params.SAMPLESPERPIXEL == 1) {
    depth = params.BITSPERSAMPLE == 1 ? 1 : params.BITSPERSAMPLE == 4 ? 4 : 8;
    if (depth == 1) {
      TIERGB c0, c1;
      src = &IEPictureAsBW(bitmap, holder, c0, c1);
    } else {
      src = &IEPictureAs(bitmap, ieRGB24, holder);
      const int n = 1 << depth;
      std::vector<TIERGB> map(static_cast<size_t>(n));
      // The quantiser is built over map; map is then stored as the parameters' colour map and
      // copied into pal, and the quantiser turns each pixel into an index during row conversion.
      quantizer = std::make_unique<TIEQuantizer>(*src, std::span<TIERGB>(map), n);
      params.SetColorMap(map.data(), n);
      std::copy(map.begin(), map.end(), pal.colour.begin());
    }
    // Only 8-bit indices are run-length coded on this path; 1-bit and 16-colour pictures are
    // written uncoded.
    if (depth != 8) params.TGA_COMPRESSED = false;
  } else {
    src = &IEPictureAs(bitmap, ieRGB24, holder);
    // The mask's full flag says whether it holds transparency. A mask that
    // does not match the picture (size, depth) is not read.
    const bool usable = alphaMask != nullptr && alphaMask->BitsPerPixel() == 8 && alphaMask->Width() == w &&
                        alphaMask->Height() == h;
    // A mask marked full holds no transparency, so the picture goes out at 24 bits. A usable mask
    // that is not full makes it 32 bits, always uncoded.
    depth = usable && !alphaMask->Full() ? 32 : 24;
    if (depth == 32) params.TGA_COMPRESSED = false;
  }
  // Sixteen colours are stored as 8-bit indices with a 16-entry map: a 4-bit
  // pixel form has no reader (this codec refuses it too).
  const int mapLength = depth == 4 ? 16 : 256;
  if (depth == 4) depth = 8;
  // Grey output needs TGA_GRAYLEVEL and 256 colours. Each pixel's index is then replaced by the
  // luminance of its palette colour.
  const bool grey8 = depth == 8 && params.TGA_GRAYLEVEL && mapLength == 256;
  const bool mapped = depth == 8 && !grey8;
  const bool coded = params.TGA_COMPRESSED && (depth == 8 || depth == 24);

  // The identification text and a closing zero; its length must fit the
  // header's byte, so a longer text is cut.
  std::string id = params.TGA_DESCRIPTOR.substr(0, 254);
  // The header byte counts the closing zero too, so 254 characters make 255.
  id.push_back('\0');

  uint8_t hb[kHeaderSize] = {};
  hb[0] = uint8_t(id.size());
  hb[1] = mapped ? 1 : 0;
  // For example, coded 24-bit output gives type 2 + 8 = 10, a grey picture gives 3, and a
  // 16-colour picture gives type 1 with a 16-entry map.
  hb[2] = uint8_t((depth == 1 || grey8 ? 3 : mapped ? 1 : 2) + (coded ? 8 : 0));
  // The map length and 24-bit entry size are set for every 8-bit picture. The map type byte
  // decides whether a map follows.
  if (depth == 8) {
    IEPutLE16(hb + 5, uint32_t(mapLength));
    hb[7] = 24;
  }
  IEPutLE16(hb + 8, uint32_t(params.TGA_XPOS) & 0xFFFF);
  IEPutLE16(hb + 10, uint32_t(params.TGA_YPOS) & 0xFFFF);
  IEPutLE16(hb + 12, uint32_t(w));
  IEPutLE16(hb + 14, uint32_t(h));
  hb[16] = uint8_t(depth);
  // Rows are written from the top, hence bit 0x20. The value 40 adds bit 0x08, which the reader
  // checks at depth 32 before it reads alpha.
  hb[17] = depth == 32 ? 40 : 32;

  const int64_t start = stream.Position();
  // A short write sets the abort flag as it happens; writing goes on.
  TIECheckedWriter out(stream, &progress);
  out.Write(hb, kHeaderSize);
  out.Write(id.data(), int64_t(id.size()));
  if (mapped) {
    const size_t n = size_t(mapLength);
    std::vector<uint8_t> map(3 * n);
    // Each entry is the first three bytes of its palette colour, so a 16-entry map takes 48 bytes.
    for (size_t i = 0; i < n; ++i) std::memcpy(&map[3 * i], &pal.colour[i], 3);
    out.Write(map.data(), int64_t(map.size()));
  }

  TIEAccessGuard guard(src, 1);
  const TIEMask* alpha = depth == 32 ? alphaMask : nullptr;
  // The source is 1-bit only for black-and-white output; every other depth converts from the
  // 24-bit picture.
  const int srcBits = src->GetPixelFormat() == ieBW1 ? 1 : 24;
  // 32-bit output converts to 24 bits first, and the alpha byte of each pixel is added below.
  const int convBits = depth == 32 ? 24 : depth;
  std::vector<uint8_t> row(3 * size_t(w) + 8), line(4 * size_t(w) + 8), code;
  for (int y = 0; y < h; ++y) {
    // n is the converted row's byte count, used for uncoded rows without alpha.
    const int n = ConvertRowBits(src->GetScanline(y), row.data(), srcBits, convBits, w,
                                 std::span<const TIERGB>(pal.colour), quantizer.get());
    if (grey8)
      for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t(RGBLuminance(pal.colour[row[size_t(x)]]));
    if (coded) {
      code.clear();
      // Each row is coded on its own, so no packet spans two rows, although the reader would
      // accept one.
      TGAEncodeRLERow(row.data(), w, depth / 8, code);
      out.Write(code.data(), int64_t(code.size()));
    } else if (alpha) {
      const uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < w; ++x) {
        std::memcpy(&line[4 * size_t(x)], &row[3 * size_t(x)], 3);
        line[4 * size_t(x) + 3] = a[x];
      }
      out.Write(line.data(), 4 * int64_t(w));
    } else {
      out.Write(row.data(), n);
    }
    IEReportRows(progress, y + 1, h);
  }
  // The extension area and footer follow the pixels even after a failed write.
  WriteExtensionAndFooter(out, start, params);
  if (out.Failed()) progress.Abort();
}

}  // namespace

// A run of 2 to 128 equal pixels becomes a head of 0x80 + count - 1 and one pixel. Other pixels go
// out literally with a head of count - 1, stopping before any pair of equal neighbours. For
// example, A A A B C gives 0x82 A, then 0x01 B C.
void TGAEncodeRLERow(const uint8_t* pixels, int n, int pixelBytes, std::vector<uint8_t>& out) {
  const size_t pb = size_t(pixelBytes);
  auto same = [&](int a, int b) { return std::memcmp(pixels + size_t(a) * pb, pixels + size_t(b) * pb, pb) == 0; };
  int i = 0;
  while (i < n) {
    const int first = i++;
    int count = 1;
    while (i < n && same(i, first) && count < 128) ++i, ++count;
    if (count >= 2) {
      out.push_back(uint8_t((count - 1) | 0x80));
      out.insert(out.end(), pixels + size_t(first) * pb, pixels + size_t(first + 1) * pb);
      continue;
    }
    // When there is no run, counting restarts at the same pixel as a literal packet of up to 127
    // pixels, plus the row's last pixel when the count reaches it.
    i = first;
    count = 0;
    while (i < n - 1 && !same(i, i + 1) && count < 127) ++i, ++count;
    // The row's last pixel joins the literal packet when nothing follows it, so it is never left
    // over.
    if (i == n - 1) ++i, ++count;
    out.push_back(uint8_t(count - 1));
    out.insert(out.end(), pixels + size_t(first) * pb, pixels + size_t(first + count) * pb);
  }
}

bool DetectTGA(TStream& stream, TIEFormatId) {
  // The position is restored whether or not the header could be read, so detection consumes
  // nothing.
  const int64_t p = stream.Position();
  uint8_t b[kHeaderSize];
  const bool got = IEReadExact(stream, b, kHeaderSize);
  stream.SetPosition(p);
  if (!got) return false;
  const TTGAHeader h = ParseHeader(b);
  // The map type must be 0 or 1 and neither size may be zero; depth 4 still counts as detected.
  return KnownImageType(h.imageType) && (h.mapType == 0 || h.mapType == 1) && KnownDepth(h.depth) && h.width != 0 &&
         h.height != 0;
}

void DecodeTGA(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool paramsOnly,
               std::unique_ptr<TIEMask>& alphaMask, bool noAlpha) {
  IERunReader(progress, "TGA",
              [&] { DecodeTGAImpl(stream, bitmap, params, progress, paramsOnly, alphaMask, noAlpha); });
  // On every path: a mask without a non-zero byte is no mask.
  if (alphaMask) {
    alphaMask->SyncBoundingBox();
    if (alphaMask->IsEmpty()) alphaMask.reset();
  }
}

void EncodeTGA(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, const TIEMask* alphaMask,
               TIEProgressRec& progress) {
  // Any exception while encoding, such as a failed allocation, ends as an abort and does not leave
  // the call.
  try {
    EncodeTGAImpl(stream, bitmap, params, alphaMask, progress);
  } catch (...) {
    progress.Abort();
  }
}

void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  std::unique_ptr<TIEMask> mask;
  // A preview reads the parameters only, and no alpha.
  DecodeTGA(stream, bitmap, params, progress, preview, mask, preview);
  // Only a mask that survived DecodeTGA's emptiness test still exists to be copied into the
  // picture's alpha channel.
  IECopyMaskToAlpha(bitmap, mask.get());
}

void WriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  // Without an alpha channel no mask is passed, so the picture is written at 24 bits or fewer.
  if (!bitmap.HasAlphaChannel()) {
    EncodeTGA(stream, bitmap, params, nullptr, progress);
    return;
  }
  TIEMask mask;
  // The copied mask's full flag then decides between 24 and 32 bits in EncodeTGAImpl.
  bitmap.GetAlphaChannel()->CopyToTIEMask(&mask);
  EncodeTGA(stream, bitmap, params, &mask, progress);
}

// ioTGA gets this file's reader, writer and detector.
void IERegisterTGACodec() { IESetInternalCodec(ioTGA, {ReadTGAStream, WriteTGAStream, DetectTGA}); }
