// PCX codec.
#include "imageio/pcx_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/quantiser.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr int kHeaderSize = 128;
constexpr int kPaletteSize = 768;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMark = 12;

struct TPCXHeader {
  int version = 0;
  int encoding = 0;
  int bits = 0;
  int planes = 0;
  int64_t width = 0, height = 0;
  int bytesPerLine = 0;
  int dpiX = 0, dpiY = 0;
  std::array<TIERGB, 16> palette{};
};

// The header's own refusals: another manufacturer or encoding, more than 8
// bits; and 5 to 7 bits, whose 2^bits colour-map entries would be taken from
// far past the 16 of the header palette.
bool ParseHeader(const uint8_t* b, TPCXHeader& h) {
  if (b[0] != kManufacturer || b[2] > 1) return false;
  h.version = b[1];
  h.encoding = b[2];
  h.bits = b[3];
  if (h.bits > 8 || (h.bits > 4 && h.bits < 8)) return false;
  const int xmin = IEGetLE16(b + 4), ymin = IEGetLE16(b + 6), xmax = IEGetLE16(b + 8), ymax = IEGetLE16(b + 10);
  h.width = int64_t(xmax) - xmin + 1;
  h.height = int64_t(ymax) - ymin + 1;
  h.dpiX = IEGetLE16(b + 12);
  h.dpiY = IEGetLE16(b + 14);
  for (int i = 0; i < 16; ++i) h.palette[size_t(i)] = MakeRGB(b[16 + 3 * i], b[17 + 3 * i], b[18 + 3 * i]);
  h.planes = b[65];
  h.bytesPerLine = IEGetLE16(b + 66);
  return true;
}

// Lines that a picture can be decoded from: a size, planes, and lines long
// enough for the width. Only the pixels need them; the parameters do not.
bool LinesSound(const TPCXHeader& h) {
  if (h.width < 1 || h.height < 1 || h.planes < 1) return false;
  return int64_t(h.bytesPerLine) * 8 >= h.width * h.bits;
}

// The layouts this reader decodes.
bool Decodable(const TPCXHeader& h) {
  if (h.planes == 1) return h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
  if (h.bits == 1) return h.planes <= 4;
  return h.bits == 8 && (h.planes == 3 || h.planes == 4);
}

// Run-length or plain lines from the picture's data; a run left over at the
// end of a line carries on into the next.
class TLineSource {
 public:
  TLineSource(const uint8_t* data, size_t n, bool coded) : p_(data), end_(data + n), coded_(coded) {}
  // Fills count bytes; false when the data ended first (the rest is 0).
  bool Next(uint8_t* out, int count) {
    int i = 0;
    while (i < count) {
      if (runLeft_ > 0) {
        const int k = std::min(runLeft_, count - i);
        std::memset(out + i, runValue_, size_t(k));
        i += k;
        runLeft_ -= k;
        continue;
      }
      if (p_ >= end_) break;
      const uint8_t b = *p_++;
      if (coded_ && b >= 0xC0) {
        if (p_ >= end_) break;
        runLeft_ = b & 0x3F;
        runValue_ = *p_++;
      } else {
        out[i++] = b;
      }
    }
    if (i < count) std::memset(out + i, 0, size_t(count - i));
    return i == count;
  }
  // Bytes of the data taken so far.
  size_t Consumed(const uint8_t* data) const { return size_t(p_ - data); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool coded_;
  int runLeft_ = 0;
  uint8_t runValue_ = 0;
};

void PutColour(uint8_t* px, TIERGB c) {
  px[0] = c.b;
  px[1] = c.g;
  px[2] = c.r;
}

void DecodePCXImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressRec& progress, int64_t size) {
  const int64_t start = stream.Position();
  size = std::min(size, stream.Size() - start);
  uint8_t hb[kHeaderSize];
  TPCXHeader h;
  if (size < kHeaderSize || !IEReadExact(stream, hb, kHeaderSize) || !ParseHeader(hb, h)) {
    progress.Abort(size < kHeaderSize ? "PCX: the file is shorter than its header" : "PCX: the header is damaged");
    return;
  }
  params.FreeColorMap();
  if (h.dpiX == 0 || h.dpiY == 0) {
    params.SetDPIX(params.DefaultResolutionX());
    params.SetDPIY(params.DefaultResolutionY());
  } else {
    params.SetDPIX(h.dpiX);
    params.SetDPIY(h.dpiY);
  }

  std::array<TIERGB, 256> palette{};
  std::copy(h.palette.begin(), h.palette.end(), palette.begin());
  if (h.planes == 1 && h.bits == 8) {
    // The palette is the last 768 bytes of the picture (the 12 before them is not required).
    if (size - kPaletteSize < kHeaderSize) {
      progress.Abort("PCX: the file is too short for its 256-colour palette");
      return;
    }
    uint8_t raw[kPaletteSize];
    stream.SetPosition(start + size - kPaletteSize);
    if (!IEReadExact(stream, raw, kPaletteSize)) {
      progress.Abort("PCX: the file is truncated inside its 256-colour palette");
      return;
    }
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = MakeRGB(raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]);
    stream.SetPosition(start + kHeaderSize);
  }

  params.BITSPERSAMPLE = h.bits;
  params.SAMPLESPERPIXEL = h.planes;
  params.WIDTH = int32_t(h.width);
  params.HEIGHT = int32_t(h.height);
  params.PCX_VERSION = h.version;
  if (h.bits == 8 && h.planes == 1) {
    params.SetColorMap(palette.data(), 256);
  } else if (h.bits == 1 && h.planes > 1 && h.planes <= 4) {
    params.SetColorMap(palette.data(), 1 << h.planes);
    params.BITSPERSAMPLE = h.planes;
    params.SAMPLESPERPIXEL = 1;
  } else if (h.bits < 8) {
    params.SetColorMap(palette.data(), 1 << h.bits);
  }
  if (paramsOnly) return;
  if (!LinesSound(h)) {
    progress.Abort("PCX: the header is damaged");
    return;
  }
  if (!Decodable(h)) {
    progress.Abort("PCX: " + std::to_string(h.bits) + "-bit pixels in " + std::to_string(h.planes) +
                   " planes are not read");
    return;
  }
  if (!PictureSizeAllowed(h.width, h.height)) {
    progress.Abort("PCX: the header " + PictureSizeOverLimit(h.width, h.height));
    return;
  }
  // Data too short for the lines is read as far as it goes only while the
  // lines it misses cost little (a run of two bytes stands for at most 63).
  const int64_t dataBytes = size - kHeaderSize;
  const int64_t lineBytes = int64_t(h.bytesPerLine) * h.planes * h.height;
  const bool mono = h.bits == 1 && h.planes == 1;
  const int64_t pictureBytes = IEHeldPictureBytes(h.width, h.height);
  if (IEShortDataTooCostly(h.encoding == 1 ? (lineBytes + 62) / 63 * 2 : lineBytes, dataBytes, pictureBytes)) {
    progress.Abort("PCX: the file is truncated: " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels need far more data than its " + std::to_string(dataBytes) + " bytes");
    return;
  }

  std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
  const int64_t got = data.empty() ? 0 : std::max<int64_t>(stream.Read(data.data(), int64_t(data.size())), 0);
  TLineSource lines(data.data(), size_t(got), h.encoding == 1);

  const int w = int(h.width), height = int(h.height);
  const int bpl = h.bytesPerLine;
  bitmap.Allocate(w, height, mono ? ieBW1 : ieRGB24);
  TIEBitmap* alpha = (h.bits == 8 && h.planes == 4) ? bitmap.GetAlphaChannel() : nullptr;
  bool opaque = true;
  std::vector<uint8_t> planeLines(size_t(bpl) * size_t(h.planes));
  int y = 0;
  bool complete = true;
  for (; y < height; ++y) {
    IEReportRows(progress, y, height);
    if (progress.Aborted()) break;
    for (int p = 0; p < h.planes; ++p) complete = lines.Next(&planeLines[size_t(p) * size_t(bpl)], bpl) && complete;
    const uint8_t* l0 = planeLines.data();
    uint8_t* row = bitmap.GetScanline(y);
    if (mono) {
      std::memcpy(row, l0, size_t(w + 7) / 8);
    } else if (h.planes == 1) {
      const int perByte = 8 / h.bits;
      const int mask = (1 << h.bits) - 1;
      for (int x = 0; x < w; ++x) {
        const int shift = 8 - h.bits * (x % perByte + 1);
        PutColour(row + 3 * size_t(x), palette[size_t((l0[x / perByte] >> shift) & mask)]);
      }
    } else if (h.bits == 1) {
      for (int x = 0; x < w; ++x) {
        int index = 0;
        for (int p = 0; p < h.planes; ++p)
          if (l0[size_t(p) * size_t(bpl) + size_t(x >> 3)] & IEBitMask[x & 7]) index |= 1 << p;
        PutColour(row + 3 * size_t(x), palette[size_t(index)]);
      }
    } else {
      const uint8_t* red = l0;
      const uint8_t* green = l0 + bpl;
      const uint8_t* blue = l0 + 2 * size_t(bpl);
      for (int x = 0; x < w; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
      }
      if (alpha) {
        const uint8_t* a = l0 + 3 * size_t(bpl);
        std::memcpy(alpha->GetScanline(y), a, size_t(w));
        opaque = opaque && std::all_of(a, a + w, [](uint8_t v) { return v == 255; });
      }
    }
    if (!complete) {
      ++y;
      break;
    }
  }
  IEClearRows(bitmap, y, height);
  if (alpha) {
    IEClearRows(*alpha, y, height);
    if (opaque && complete) bitmap.RemoveAlphaChannel();  // a fourth plane that hides nothing
  }
  // Decoding stops where the data ends: the rows read are the picture, marked
  // as damaged, like any picture whose file ends early. A 256-colour picture
  // whose lines reach into the palette behind them was cut as well: its
  // palette is then some of its lines.
  const bool intoPalette = h.bits == 8 && h.planes == 1 &&
                           int64_t(lines.Consumed(data.data())) > dataBytes - 1 - kPaletteSize;
  if (!complete || intoPalette) progress.MarkDamaged();
}

// ---------------------------------------------------------------- writing

void EncodePCXImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  int depth = params.BITSPERSAMPLE == 1 ? 1 : params.BITSPERSAMPLE * params.SAMPLESPERPIXEL;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) depth = 24;
  int bpl = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
  const int n = bpl;  // bytes of a line before the even padding
  bpl += bpl & 1;
  if (bpl > 65535) {
    // The header holds bytes per line in 16 bits: a wrapped value would make
    // the file unreadable.
    progress.Abort();
    return;
  }

  std::unique_ptr<TIEBitmap> holder;
  std::vector<TIERGB> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  TIEBitmap* src = nullptr;
  if (depth == 1) {
    TIERGB c0, c1;
    src = &IEPictureAsBW(bitmap, holder, c0, c1);
    palette = {c0, c1};
  } else {
    src = &IEPictureAs(bitmap, ieRGB24, holder);
    if (depth <= 8) {
      palette.assign(size_t(1) << depth, TIERGB{});
      quantizer = std::make_unique<TIEQuantizer>(*src, std::span<TIERGB>(palette), 1 << depth);
    }
  }
  TIEAccessGuard guard(src, 1);

  const bool coded = params.PCX_COMPRESSION != 0;

  uint8_t hb[kHeaderSize] = {};
  hb[0] = kManufacturer;
  hb[1] = uint8_t(params.PCX_VERSION);
  hb[2] = coded ? 1 : 0;
  hb[3] = uint8_t(depth == 24 ? 8 : depth);
  IEPutLE16(hb + 8, uint32_t(w - 1));
  IEPutLE16(hb + 10, uint32_t(h - 1));
  IEPutLE16(hb + 12, uint32_t(std::clamp(params.DPIX, 0, 65535)));
  IEPutLE16(hb + 14, uint32_t(std::clamp(params.DPIY, 0, 65535)));
  if (depth <= 4)
    for (size_t i = 0; i < palette.size() && i < 16; ++i) {
      hb[16 + 3 * i] = palette[i].r;
      hb[17 + 3 * i] = palette[i].g;
      hb[18 + 3 * i] = palette[i].b;
    }
  hb[65] = uint8_t(depth == 24 ? 3 : 1);
  IEPutLE16(hb + 66, uint32_t(bpl));
  IEPutLE16(hb + 68, depth == 24 ? 0 : 1);
  // A short write sets the abort flag as it happens, so the next row's abort
  // test stops the writing.
  TIECheckedWriter out(stream, &progress);
  out.Write(hb, kHeaderSize);

  const int planes = depth == 24 ? 3 : 1;
  std::vector<uint8_t> line(size_t(bpl) * size_t(planes));
  std::vector<uint8_t> code;
  for (int y = 0; y < h; ++y) {
    IEReportRows(progress, y, h);
    if (progress.Aborted()) break;
    std::fill(line.begin(), line.end(), 0);
    const uint8_t* row = src->GetScanline(y);
    switch (depth) {
      case 1: std::memcpy(line.data(), row, size_t(n)); break;
      case 4:
        for (int x = 0; x < w; ++x) {
          const int i = quantizer->ColorIndex(TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}) & 15;
          line[size_t(x / 2)] |= uint8_t((x & 1) ? i : i << 4);
        }
        break;
      case 8:
        for (int x = 0; x < w; ++x)
          line[size_t(x)] = uint8_t(quantizer->ColorIndex(TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
        break;
      default:
        for (int x = 0; x < w; ++x) {
          line[size_t(x)] = row[3 * x + 2];
          line[size_t(bpl) + size_t(x)] = row[3 * x + 1];
          line[2 * size_t(bpl) + size_t(x)] = row[3 * x];
        }
        break;
    }
    if (coded) {
      code.clear();
      for (int p = 0; p < planes; ++p) PCXEncodeRLE(&line[size_t(p) * size_t(bpl)], n, code);
      out.Write(code.data(), int64_t(code.size()));
    } else {
      out.Write(line.data(), int64_t(line.size()));
    }
  }
  // An abort, a short write in the last row included, leaves the palette out.
  if (depth == 8 && !progress.Aborted()) {
    uint8_t tail[1 + kPaletteSize] = {kPaletteMark};
    for (size_t i = 0; i < 256; ++i) {
      tail[1 + 3 * i] = palette[i].r;
      tail[2 + 3 * i] = palette[i].g;
      tail[3 + 3 * i] = palette[i].b;
    }
    out.Write(tail, sizeof tail);
  }
}

}  // namespace

void PCXEncodeRLE(const uint8_t* line, int n, std::vector<uint8_t>& out) {
  for (int i = 0; i < n;) {
    const uint8_t b = line[i];
    int run = 1;
    while (i + run < n && run < 63 && line[i + run] == b) ++run;
    if (run > 1 || b >= 0xC0)
      out.insert(out.end(), {uint8_t(0xC0 | run), b});
    else
      out.push_back(b);
    i += run;
  }
  if (n & 1) out.push_back(0);
}

void DecodePCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressRec& progress,
               int64_t size) {
  IERunReader(progress, "PCX", [&] { DecodePCXImpl(stream, bitmap, params, paramsOnly, progress, size); });
}

void EncodePCX(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  try {
    EncodePCXImpl(stream, bitmap, params, progress);
  } catch (...) {
    progress.Abort();
  }
}

void ReadPCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  DecodePCX(stream, bitmap, params, preview, progress, stream.Size() - stream.Position());
}

void IERegisterPCXCodec() { IESetInternalCodec(ioPCX, {ReadPCXStream, EncodePCX, {}}); }
