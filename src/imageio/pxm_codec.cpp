// Portable bitmap, greymap and pixmap codec.
#include "imageio/pxm_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imageio/row_conversion.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/read_stream.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// Longer tokens are consumed but cut: no number or magic is that long. A
// comment is kept whole; only detection, which throws the text away, keeps
// no more of it than this, so that a file of one endless line costs no memory.
constexpr size_t kMaxTokenLength = 64;
constexpr size_t kDetectCommentLength = 4096;
constexpr int kDetectTokens = 501;
constexpr int kReadBuffer = 1 << 16;

bool IsTokenChar(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int NextByte(TStream& s) {
  uint8_t b;
  return s.Read(&b, 1) == 1 ? b : -1;
}

std::string TrimBlanks(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A token as a number; -1 when it is not one (or does not fit 32 bits).
// Leading zeros add nothing to its size.
int64_t TokenNumber(const std::string& t) {
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return -1;
  const size_t first = std::min(t.find_first_not_of('0'), t.size() - 1);
  if (t.size() - first > 10) return -1;
  int64_t v = 0;
  for (size_t i = first; i < t.size(); ++i) v = v * 10 + (t[i] - '0');
  return v > INT32_MAX ? -1 : v;
}

// The next header token (see ReadPXMToken); comments past `commentLength`
// characters are read to their end but not kept. The header's last token is
// followed by a single separator, a "#" too, and the data starts after it.
std::string ReadToken(TStream& s, size_t commentLength = std::string::npos, bool lastOfHeader = false) {
  int c = NextByte(s);
  while (c >= 0 && !IsTokenChar(c) && c != '#') c = NextByte(s);
  if (c < 0) return {};
  if (c == '#') {
    std::string text;
    for (c = NextByte(s); c >= 0 && c != '\r' && c != '\n'; c = NextByte(s))
      if (text.size() < commentLength) text.push_back(char(c));
    return "#" + TrimBlanks(text);
  }
  std::string t;
  for (; c >= 0 && IsTokenChar(c); c = NextByte(s)) {
    // A long run of leading zeros shrinks to one, so that the number after
    // it still reads whole.
    if (t.size() == kMaxTokenLength && t.find_first_not_of('0') == std::string::npos) t.assign("0");
    if (t.size() < kMaxTokenLength) t.push_back(char(c));
  }
  if (c == '#' && !lastOfHeader) s.Seek(-1, TSeekOrigin::soCurrent);
  return t;
}

// 0..maxval to 0..255 and 0..65535, the fraction dropped; samples above
// maxval count as maxval (a larger value would not fit the byte).
uint8_t ScaleTo8(uint32_t v, uint32_t maxval) {
  if (v >= maxval) return 255;
  return uint8_t(uint64_t(v) * 255u / maxval);
}
uint16_t ScaleTo16(uint32_t v, uint32_t maxval) {
  if (v >= maxval) return 65535;
  return uint16_t(uint64_t(v) * 65535u / maxval);
}

struct TPXMHeader {
  char kind = 0;  // '1'..'6'
  int64_t width = -1, height = -1, maxval = -1;
  // Bytes per binary sample: two for 16-bit samples (maxval 256 to 65535);
  // a greymap whose maxval is larger still than 16 bits holds one byte each.
  int SampleBytes() const { return maxval > 255 && maxval <= 65535 ? 2 : 1; }
};

// Reads the header; "" when it is whole and sound, else why not. A minus sign
// is a separator like any other character outside a token.
std::string ReadHeader(TStream& in, TIOParamsVals& params, TPXMHeader& h) {
  static const char* const kFields[] = {"magic", "width", "height", "maximum sample value"};
  std::string magic;
  bool badMagic = false;
  int got = 0;
  while (in.Position() < in.Size()) {
    const bool bitmap = !badMagic && magic.size() == 2 && (magic[1] == '1' || magic[1] == '4');
    const std::string t = ReadToken(in, std::string::npos, got == 3 || (got == 2 && bitmap));
    if (t.empty()) break;
    if (t[0] == '#') {
      params.PXM_COMMENTS.Add(t.substr(1));
      continue;
    }
    if (got > 0) {
      const int64_t n = TokenNumber(t);
      const std::string field = std::string("PXM: the header's ") + kFields[got];
      const bool digits = t.find_first_not_of("0123456789") == std::string::npos;
      // A pixmap whose maximum is a word holds bytes that stand as they are;
      // the greymaps would scale by it, so they are refused instead.
      if (n < 0 && !digits && got == 3 && magic == "P6") {
        h.maxval = 255;
        got = 4;
        break;
      }
      // After an unknown magic the size is still read; the magic is the fault.
      if (n < 0 && !badMagic) return field + " \"" + t + (digits ? "\" is too large" : "\" is not a number");
    }
    switch (got++) {
      case 0: magic = t; break;
      case 1: h.width = TokenNumber(t); break;
      case 2: h.height = TokenNumber(t); break;
      default: h.maxval = TokenNumber(t); break;
    }
    if (got == 1) badMagic = !(magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6');
    if (got == 3 && !badMagic && (magic[1] == '1' || magic[1] == '4')) {
      h.maxval = 1;
      break;
    }
    if (got == 4) break;
  }
  if (got == 0) return "PXM: the file holds no header";
  if (badMagic) return "PXM: the file does not start with a magic number from \"P1\" to \"P6\"";
  if (h.maxval < 0) return std::string("PXM: the file is truncated inside its header, before its ") + kFields[got];
  h.kind = magic[1];
  if (h.width == 0 || h.height == 0)
    return "PXM: the picture has no size: its header says " + std::to_string(h.width) + " x " +
           std::to_string(h.height) + " pixels";
  if (h.maxval == 0 || (h.kind == '6' && h.maxval > 65535))
    return "PXM: the header's maximum sample value " + std::to_string(h.maxval) + " is outside 1 to 65535";
  return {};
}

class TPXMReader {
 public:
  TPXMReader(TStream& in, TIEBitmap& bmp, const TPXMHeader& h) : in_(in), bmp_(bmp), h_(h) {
    width_ = int(h.width);
    maxval_ = uint32_t(h.maxval);
    if (h.kind == '5' && h.maxval > 65535) {
      // One byte per sample, standing as it is.
      lut_.resize(256);
      for (uint32_t v = 0; v < 256; ++v) lut_[v] = uint8_t(v);
    } else if (h.maxval <= 255 || ((h.kind == '2' || h.kind == '3') && h.maxval <= 65535)) {
      lut_.resize(size_t(maxval_) + 1);
      for (uint32_t v = 0; v <= maxval_; ++v) lut_[v] = ScaleTo8(v, maxval_);
    }
  }

  // Decodes row y; false when the data ended in it.
  bool Row(int y) {
    uint8_t* row = bmp_.GetScanline(y);
    switch (h_.kind) {
      case '1': return PlainBits(row);
      case '2': return PlainSamples(row, 1);
      case '3': return PlainSamples(row, 3);
      case '4': return RawBits(row);
      default: return RawSamples(row, h_.kind == '5' ? 1 : 3);
    }
  }

 private:
  uint8_t Sample8(uint32_t v) const { return v >= maxval_ ? 255 : (lut_.empty() ? ScaleTo8(v, maxval_) : lut_[v]); }

  bool PlainBits(uint8_t* row) {
    std::memset(row, 0, size_t(bmp_.GetRowLength()));
    for (int x = 0; x < width_;) {
      const int c = NextByte(in_);
      if (c < 0) return false;
      if (c == '0')
        SetPixelBit(row, x++, true);
      else if (c == '1')
        ++x;
    }
    return true;
  }

  bool PlainSamples(uint8_t* row, int channels) {
    uint8_t v[3] = {0, 0, 0};
    for (int x = 0; x < width_; ++x) {
      for (int k = 0; k < channels; ++k) {
        // Every token counts, a comment too (as a sample of 0).
        const std::string t = ReadToken(in_);
        if (t.empty()) {
          std::memset(row + 3 * size_t(x), 0, 3 * size_t(width_ - x));
          return false;
        }
        const int64_t n = TokenNumber(t);
        v[k] = n < 0 ? 0 : Sample8(uint32_t(std::min<int64_t>(n, maxval_)));
      }
      uint8_t* p = row + 3 * size_t(x);
      if (channels == 1) {
        p[0] = p[1] = p[2] = v[0];
      } else {
        p[0] = v[2];
        p[1] = v[1];
        p[2] = v[0];
      }
    }
    return true;
  }

  bool RawBits(uint8_t* row) {
    const int64_t n = (int64_t(width_) + 7) / 8;
    const int64_t got = std::max<int64_t>(in_.Read(row, n), 0);
    std::memset(row + got, 0xFF, size_t(n - got));  // inverted below: missing bits are black
    for (int64_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
    return got == n;
  }

  bool RawSamples(uint8_t* row, int channels) {
    const int bytes = h_.SampleBytes();
    const size_t n = size_t(width_) * size_t(channels) * size_t(bytes);
    buf_.resize(n);
    const int64_t got = std::max<int64_t>(in_.Read(buf_.data(), int64_t(n)), 0);
    std::memset(buf_.data() + got, 0, n - size_t(got));
    const uint8_t* s = buf_.data();
    if (bmp_.GetPixelFormat() == ieRGB48) {
      auto* out = reinterpret_cast<uint16_t*>(row);
      for (size_t i = 0; i < size_t(width_) * 3; ++i, s += 2) out[i] = ScaleTo16(uint32_t(s[0] << 8 | s[1]), maxval_);
    } else if (bytes == 1) {
      for (int x = 0; x < width_; ++x, row += 3, s += channels) {
        row[0] = lut_[std::min<uint32_t>(s[channels - 1], maxval_)];
        row[1] = lut_[std::min<uint32_t>(s[channels == 3 ? 1 : 0], maxval_)];
        row[2] = lut_[std::min<uint32_t>(s[0], maxval_)];
      }
    } else {
      for (int x = 0; x < width_; ++x, row += 3, s += 2 * channels) {
        // At the full 16-bit range the high byte itself; smaller ranges are
        // first brought to it, or their white would stay dark.
        auto at = [&](int k) {
          const uint32_t v = uint32_t(s[2 * k] << 8 | s[2 * k + 1]);
          return maxval_ == 65535 ? uint8_t(v >> 8) : Sample8(v);
        };
        row[0] = at(channels - 1);
        row[1] = at(channels == 3 ? 1 : 0);
        row[2] = at(0);
      }
    }
    return size_t(got) == n;
  }

  TStream& in_;
  TIEBitmap& bmp_;
  TPXMHeader h_;
  int width_ = 0;
  uint32_t maxval_ = 1;
  std::vector<uint8_t> lut_;
  std::vector<uint8_t> buf_;
};

// The fewest bytes of data that can hold the picture: raw samples take their
// bytes; a plain sample takes a digit and a separator (a plain bit only its digit).
int64_t LeastDataBytes(const TPXMHeader& h) {
  const int64_t pixels = h.width * h.height;
  switch (h.kind) {
    case '1': return pixels;
    case '2': return 2 * pixels - 1;
    case '3': return 6 * pixels - 1;
    case '4': return (h.width + 7) / 8 * h.height;
    case '5': return pixels * h.SampleBytes();
    default: return pixels * 3 * h.SampleBytes();
  }
}

void DecodePXMImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressRec& progress) {
  params.PXM_COMMENTS.Clear();
  TIEBufferedReadStream in(stream, kReadBuffer);
  TPXMHeader h;
  const std::string fault = ReadHeader(in, params, h);
  stream.SetPosition(in.Position());
  // A header with a size gives the size and resolution even when the file
  // is refused for its magic or its maximum sample value.
  if (h.width > 0 && h.height > 0) {
    params.FreeColorMap();
    params.WIDTH = int32_t(h.width);
    params.HEIGHT = int32_t(h.height);
    params.SetDPIX(params.DefaultResolutionX());
    params.SetDPIY(params.DefaultResolutionY());
  }
  if (!fault.empty()) {
    progress.Abort(fault);
    return;
  }
  const bool twoByte = h.SampleBytes() == 2;
  switch (h.kind) {
    case '1':
    case '4': params.BITSPERSAMPLE = 1, params.SAMPLESPERPIXEL = 1; break;
    case '2': params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 1; break;
    case '3': params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 3; break;
    // A greymap is read as 8-bit grey whatever its maximum, and saved so again.
    case '5': params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 1; break;
    case '6': params.BITSPERSAMPLE = twoByte ? 16 : 8, params.SAMPLESPERPIXEL = 3; break;
  }
  if (paramsOnly) return;
  if (!PictureSizeAllowed(h.width, h.height)) {
    progress.Abort("PXM: the header " + PictureSizeOverLimit(h.width, h.height));
    return;
  }
  // Data too short for the rows is read as far as it goes only while the
  // rows it misses cost little.
  const int readerPixelBytes = h.kind == '6' && twoByte && params.ISNATIVEPIXELFORMAT ? 6 : 3;
  if (IEShortDataTooCostly(LeastDataBytes(h), stream.Size() - in.Position(),
                           IEHeldPictureBytes(h.width, h.height, readerPixelBytes))) {
    progress.Abort("PXM: the file is truncated: " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels need far more data than it holds");
    return;
  }
  TIEPixelLayout layout = ieRGB24;
  if (h.kind == '1' || h.kind == '4') layout = ieBW1;
  if (h.kind == '6' && twoByte && params.ISNATIVEPIXELFORMAT) layout = ieRGB48;
  bitmap.Allocate(int(h.width), int(h.height), layout);

  TPXMReader reader(in, bitmap, h);
  const int height = int(h.height);
  int y = 0;
  for (; y < height; ++y) {
    if (progress.Aborted()) break;
    if (!reader.Row(y)) {
      // The data ends here: the rows read are the picture, marked damaged.
      progress.MarkDamaged();
      ++y;
      break;
    }
    IEReportRows(progress, y + 1, height);
  }
  IEClearRows(bitmap, y, height);
  stream.SetPosition(in.Position());
}

// ---------------------------------------------------------------- writing

enum class TPXMRule { Bits, Grey8, RGB16From24, RGB48, RGB8 };

TPXMRule ChooseRule(TIEPixelLayout layout, int bits, int samples) {
  if ((bits == 1 && samples == 1) || layout == ieBW1) return TPXMRule::Bits;
  if (bits == 8 && samples == 1) return TPXMRule::Grey8;
  if (bits == 16 && samples == 3 && layout != ieRGB48) return TPXMRule::RGB16From24;
  if (layout == ieRGB48) return TPXMRule::RGB48;
  if ((bits == 8 && samples == 3) || layout == ieRGB24) return TPXMRule::RGB8;
  // No rule by the parameters: the picture's own kind decides.
  if (layout == ieGray8 || layout == ieGray16 || layout == ie32f) return TPXMRule::Grey8;
  return TPXMRule::RGB8;
}

void EncodePXMImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  const TPXMRule rule = ChooseRule(bitmap.GetPixelFormat(), params.BITSPERSAMPLE, params.SAMPLESPERPIXEL);
  std::unique_ptr<TIEBitmap> holder;
  TIERGB c0, c1;
  TIEBitmap& src = rule == TPXMRule::Bits    ? IEPictureAsBW(bitmap, holder, c0, c1)
                   : rule == TPXMRule::RGB48 ? bitmap
                                             : IEPictureAs(bitmap, ieRGB24, holder);
  TIEAccessGuard guard(&src, 1);

  std::string comments;
  for (int i = 0; i < params.PXM_COMMENTS.Count(); ++i) comments += "\n# " + params.PXM_COMMENTS[i] + "\n";
  const char* magic = rule == TPXMRule::Bits ? "P4 " : rule == TPXMRule::Grey8 ? "P5 " : "P6 ";
  std::string header = magic + comments + std::to_string(w) + " " + std::to_string(h);
  if (rule == TPXMRule::Grey8 || rule == TPXMRule::RGB8) header += " 255";
  if (rule == TPXMRule::RGB16From24 || rule == TPXMRule::RGB48) header += " 65535";
  header += "\n";

  // A short write sets the abort flag as it happens: the report after that
  // row sees it and no further row is written.
  TIECheckedWriter out(stream, &progress);
  out.Write(header.data(), int64_t(header.size()));
  std::vector<uint8_t> line(size_t(w) * 6 + 8);
  for (int y = 0; y < h && !progress.Aborted(); ++y) {
    uint8_t* row = src.GetScanline(y);
    uint8_t* o = line.data();
    size_t n = 0;
    switch (rule) {
      case TPXMRule::Bits:
        n = size_t(w + 7) / 8;
        for (size_t i = 0; i < n; ++i) o[i] = uint8_t(~row[i]);
        break;
      case TPXMRule::Grey8:
        IEConvertColorRow(row, iecBGR, o, &params, w, iecGray8);
        n = size_t(w);
        break;
      case TPXMRule::RGB16From24:
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k) o[6 * x + 2 * k] = o[6 * x + 2 * k + 1] = row[3 * x + 2 - k];  // x 257
        n = 6 * size_t(w);
        break;
      case TPXMRule::RGB48: {
        const auto* s = reinterpret_cast<const uint16_t*>(row);
        for (size_t i = 0; i < size_t(w) * 3; ++i) {
          o[2 * i] = uint8_t(s[i] >> 8);
          o[2 * i + 1] = uint8_t(s[i]);
        }
        n = 6 * size_t(w);
        break;
      }
      case TPXMRule::RGB8:
        CopySwapRB(o, row, w);
        n = 3 * size_t(w);
        break;
    }
    out.Write(o, int64_t(n));
    IEReportRows(progress, y + 1, h);
  }
}

}  // namespace

std::string ReadPXMToken(TStream& s) { return ReadToken(s); }

bool DetectPXM(TStream& stream, TIEFormatId) {
  const int64_t p = stream.Position();
  bool ok = false;
  try {
    TIEBufferedReadStream in(stream, 4096);
    int count = 0;
    auto next = [&](std::string& t) {
      while (count < kDetectTokens) {
        t = ReadToken(in, kDetectCommentLength);
        ++count;
        if (t.empty()) return false;
        if (t[0] != '#') return true;
      }
      return false;
    };
    std::string magic, tw, th;
    if (next(magic) && magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6' && next(tw) &&
        next(th)) {
      ok = TokenNumber(tw) > 0 && TokenNumber(th) > 0;  // the maxval is not looked at
    }
  } catch (...) {
    ok = false;
  }
  stream.SetPosition(p);
  return ok;
}

void DecodePXM(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress) {
  IERunReader(progress, "PXM", [&] { DecodePXMImpl(stream, bitmap, params, paramsOnly, progress); });
}

void EncodePXM(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  try {
    EncodePXMImpl(stream, bitmap, params, progress);
  } catch (...) {
    progress.Abort();
  }
}

void IERegisterPXMCodec() { IESetInternalCodec(ioPXM, {DecodePXM, EncodePXM, DetectPXM}); }
