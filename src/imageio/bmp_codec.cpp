// BMP and DIB codec.
#include "imageio/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imageio/codec_support.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/png_codec.h"
#include "imaging/quantiser.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

constexpr uint16_t kBMType = 0x4D42;  // "BM"
constexpr int kFileHeaderSize = 14;
constexpr uint32_t kOS2V1HeaderSize = 12;
// Rows a short file does not hold are given to the picture (filled) only
// while they cost no more than this; beyond it the picture is the rows there are.

enum : uint32_t {
  kBI_RGB = 0,
  kBI_RLE8 = 1,
  kBI_RLE4 = 2,
  kBI_BITFIELDS = 3,
  kBI_JPEG = 4,
  kBI_PNG = 5,
  kBI_ALPHABITFIELDS = 6,  // bit fields with an alpha mask after the three colour masks
};

const char* CompressionName(uint32_t c) {
  switch (c) {
    case kBI_RGB: return "no compression";
    case kBI_RLE8: return "RLE8";
    case kBI_RLE4: return "RLE4";
    case kBI_BITFIELDS: return "bit fields";
    case kBI_JPEG: return "JPEG";
    case kBI_PNG: return "PNG";
    case kBI_ALPHABITFIELDS: return "bit fields with alpha";
    default: return "an unknown compression";
  }
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool ReadExact(TStream& s, void* buffer, int64_t count) { return count <= 0 || s.Read(buffer, count) == count; }

// ---------------------------------------------------------------- bit fields

// One channel of a bit-field pixel: the run of set bits starting at the mask's
// lowest set bit, scaled to 8 bits by its top bits. Any mask is safe: a zero
// mask gives 0, a 32-bit mask its top byte, a non-contiguous mask its lowest run.
struct TBitField {
  int shift = 0;
  int width = 0;
};

TBitField MakeBitField(uint32_t mask) {
  TBitField f;
  if (mask == 0) return f;
  f.shift = std::countr_zero(mask);
  f.width = GetBitFieldWidth(mask);
  return f;
}

// Narrow channels are widened by repeating their bits from the top, so that
// the largest value of any width is 255 (5 bits: 31 -> 255, not 248).
uint8_t ExtractField(uint32_t pixel, TBitField f) {
  if (f.width == 0) return 0;
  const uint64_t v = (uint64_t(pixel) >> f.shift) & ((uint64_t(1) << f.width) - 1);
  if (f.width >= 8) return uint8_t(v >> (f.width - 8));
  uint32_t wide = 0;
  int bits = 0;
  while (bits < 8) {
    wide = (wide << f.width) | uint32_t(v);
    bits += f.width;
  }
  return uint8_t(wide >> (bits - 8));
}

// A 16-bit pixel's channels, the masks taken to lie blue lowest, then green,
// then red: each field moved so that its top bit lands on bit 7 of a byte.
// Wide masks can ask for shifts of 32 bits or more: every bit is gone then.
uint8_t ShiftToByte(uint32_t v, int right) {
  if (right >= 32) return 0;
  return uint8_t(right >= 0 ? v >> right : v << -right);
}
void Split16(uint32_t p, const uint32_t masks[3], uint8_t* bgr) {
  const int wR = GetBitFieldWidth(masks[0]), wG = GetBitFieldWidth(masks[1]), wB = GetBitFieldWidth(masks[2]);
  bgr[2] = ShiftToByte(p & masks[0], wG + wB - (8 - wR));
  bgr[1] = ShiftToByte(p & masks[1], wB - (8 - wG));
  bgr[0] = ShiftToByte(p & masks[2] & 0xFF, -(8 - wB));
}

// ---------------------------------------------------------------- reading

struct TBMPHeader {
  uint32_t headerSize = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint32_t paletteUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool masksInHeader = false;
};

// Writes decoded pixels into the picture: stored row y (0 = first in the
// file) goes to the picture row its direction gives; indices become palette
// indices (native) or colours of the colour map.
class TRowSink {
 public:
  TRowSink(TIEBitmap& bmp, const TBMPHeader& h, const std::vector<TIERGB>& cmap, bool native)
      : bmp_(bmp), width_(int(h.width)), height_(int(h.height)), topDown_(h.topDown), native_(native) {
    std::copy(cmap.begin(), cmap.begin() + std::min<size_t>(cmap.size(), 256), cmap_.begin());
  }
  int PictureRow(int stored) const { return topDown_ ? stored : height_ - 1 - stored; }
  uint8_t* Row(int stored) {
    if (stored != current_) {
      row_ = bmp_.GetScanline(PictureRow(stored));
      current_ = stored;
    }
    return row_;
  }
  // Clipped to the picture.
  void PutIndex(int64_t x, int stored, uint8_t index) {
    if (x < 0 || x >= width_ || stored < 0 || stored >= height_) return;
    uint8_t* row = Row(stored);
    if (native_) {
      row[x] = index;
    } else {
      const TIERGB c = cmap_[index];
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  void Forget() { current_ = -1; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  TIEBitmap& bmp_;
  int width_, height_;
  bool topDown_;
  bool native_;
  std::array<TIERGB, 256> cmap_{};
  int current_ = -1;
  uint8_t* row_ = nullptr;
};

void FillRows(TIEBitmap& bmp, int fromPictureRow, int toPictureRow) {
  const int len = bmp.GetRowLength();
  for (int r = fromPictureRow; r < toPictureRow; ++r) std::memset(bmp.GetScanline(r), 0, size_t(len));
}

// Fills the picture rows of stored rows from..height-1.
void FillStoredRowsFrom(TIEBitmap& bmp, const TBMPHeader& h, int fromStored) {
  const int height = int(h.height);
  if (fromStored >= height) return;
  if (h.topDown)
    FillRows(bmp, fromStored, height);
  else
    FillRows(bmp, 0, height - fromStored);
}

void ReportRow(TIEProgressRec& progress, int64_t done, int64_t total) {
  if (progress.Assigned() && total > 0) progress.Report(int(done * 100 / total));
}

// Run-length data (RLE8 or RLE4) into the picture. Pixels that would fall
// past a row's end are dropped, in RLE8 too: common writers code the row's
// padding as a run, which must not land on the last pixel. Ends at the end of the
// bitmap, at an end of row on the last row, when a delta leaves the picture,
// when the data is used up, or when the abort flag is set. False when the
// data was used up (or cut inside a code) before the picture was complete.
bool DecodeRLE(const uint8_t* data, int64_t n, bool rle4, TRowSink& sink, TIEProgressRec& progress) {
  const int64_t width = sink.Width();
  const int height = sink.Height();
  int64_t x = 0;
  int y = 0;
  int64_t i = 0;
  while (i + 1 < n) {
    const uint8_t a = data[i], b = data[i + 1];
    i += 2;
    if (a > 0) {
      for (int k = 0; k < a && x + k < width; ++k) {
        const uint8_t v = rle4 ? uint8_t((k & 1) ? (b & 15) : (b >> 4)) : b;
        sink.PutIndex(x + k, y, v);
      }
      x = std::min<int64_t>(x + a, width);
    } else if (b == 0) {  // end of row
      x = 0;
      ++y;
      if (y >= height) return true;
      ReportRow(progress, y, height);
      if (progress.Aborted()) return true;
    } else if (b == 1) {  // end of bitmap
      return true;
    } else if (b == 2) {  // delta
      if (i + 2 > n) return false;
      x = std::min<int64_t>(x + data[i], width);
      y += data[i + 1];
      i += 2;
      if (y >= height) return true;
    } else {  // absolute run of b pixels
      const int64_t bytes = rle4 ? (b + 1) / 2 : b;
      if (i + bytes > n) return false;
      for (int k = 0; k < b && x + k < width; ++k) {
        const uint8_t v = rle4 ? uint8_t((k & 1) ? (data[i + k / 2] & 15) : (data[i + k / 2] >> 4)) : data[i + k];
        sink.PutIndex(x + k, y, v);
      }
      x = std::min<int64_t>(x + b, width);
      i += bytes + (bytes & 1);
    }
  }
  // The data is used up: complete only when it ended on the last row's end.
  return y >= height - 1 && x >= width;
}

// Reads the info header after the file header. False when it is refused.
bool ReadInfoHeader(TStream& stream, TBMPHeader& h, TIOParamsVals& params) {
  uint8_t sizeBytes[4];
  if (!ReadExact(stream, sizeBytes, 4)) return false;
  stream.Seek(-4, TSeekOrigin::soCurrent);
  h.headerSize = Le32(sizeBytes);

  if (h.headerSize == kOS2V1HeaderSize) {
    uint8_t b[12];
    if (!ReadExact(stream, b, 12)) return false;
    params.BMP_VERSION = 2;
    h.width = Le16(b + 4);
    h.height = Le16(b + 6);
    h.bits = Le16(b + 10);
    h.compression = kBI_RGB;
    params.SetDPIX(params.DefaultResolutionX());
    params.SetDPIY(params.DefaultResolutionY());
    return true;
  }

  // Any other size: its first 64 bytes at most, over a zeroed header; the
  // rest of a larger one is skipped.
  uint8_t b[64] = {};
  if (!ReadExact(stream, b, std::min<uint32_t>(64, h.headerSize))) return false;
  if (h.headerSize > 64) {
    if (int64_t(h.headerSize - 64) > stream.Size() - stream.Position()) return false;
    stream.Seek(int64_t(h.headerSize - 64), TSeekOrigin::soCurrent);
  }
  params.BMP_VERSION = h.headerSize == 64 ? 3 : (h.headerSize == 40 ? 1 : 0);
  const int32_t width = int32_t(Le32(b + 4));
  const int32_t height = int32_t(Le32(b + 8));
  if (width < 0 || height == INT32_MIN) return false;
  h.width = width;
  h.height = height < 0 ? -int64_t(height) : height;
  h.topDown = height < 0;
  h.bits = Le16(b + 14);
  h.compression = Le32(b + 16);
  h.imageSize = Le32(b + 20);
  h.paletteUsed = Le32(b + 32);
  const int32_t ppmX = int32_t(Le32(b + 24));
  const int32_t ppmY = int32_t(Le32(b + 28));
  int dpiX = Round(ppmX / 100.0 * 2.54);
  int dpiY = Round(ppmY / 100.0 * 2.54);
  params.SetDPIX(dpiX > 0 ? dpiX : params.DefaultResolutionX());
  params.SetDPIY(dpiY > 0 ? dpiY : params.DefaultResolutionY());
  // Windows V2 and later headers (52 bytes and more, but not the 64-byte OS/2
  // 2.x header, whose fields there mean other things) carry the colour masks.
  if (h.headerSize >= 52 && h.headerSize != 64) {
    for (int i = 0; i < 3; ++i) h.masks[i] = Le32(b + 40 + 4 * i);
    if (h.headerSize >= 56) h.masks[3] = Le32(b + 52);
    h.masksInHeader = true;
  }
  return true;
}

// Bytes of the pixels of one stored row (without the padding).
int64_t PixelBytes(int64_t width, int bits) { return (width * bits + 7) / 8; }

// Index x of a row of 1, 2 or 4-bit indices, the first pixel in the high bits.
inline uint8_t IndexAt(const uint8_t* row, int64_t x, int bits) {
  const int64_t bit = x * bits;
  return uint8_t((row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1));
}

struct TDecodeResult {
  int rowsDone = 0;
  bool truncated = false;
};

TDecodeResult DecodeUncompressed(TStream& stream, TIEBitmap& bmp, const TBMPHeader& h, const std::vector<TIERGB>& cmap,
                                 bool native, bool bitmap1, bool invertBits, TIEMask* alpha, bool& alphaAll0,
                                 bool& alphaAll255, TIEProgressRec& progress) {
  TDecodeResult res;
  const int64_t width = h.width;
  const int height = int(h.height);
  const int64_t rowLength = CalcRowLength(width, h.bits, 32);
  const int64_t needed = PixelBytes(width, h.bits);
  std::vector<uint8_t> buf(static_cast<size_t>(rowLength));
  TRowSink sink(bmp, h, cmap, native);

  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  const bool bitFields = h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS;
  if (bitFields) std::copy(h.masks, h.masks + 3, masks);
  const TBitField fr = MakeBitField(masks[0]), fg = MakeBitField(masks[1]), fb = MakeBitField(masks[2]);
  const TBitField fa = MakeBitField(h.masks[3]);
  // 32-bit pixels with masks other than the usual byte positions go through the fields.
  const bool fields32 = h.bits == 32 && bitFields &&
                        !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                          (h.masks[3] == 0 || h.masks[3] == 0xFF000000));

  // Uncompressed 8-bit data is read in one block (as much of it as the file holds).
  std::vector<uint8_t> block;
  int64_t blockGot = 0;
  if (h.bits == 8) {
    block.resize(size_t(std::clamp<int64_t>(stream.Size() - stream.Position(), 0, rowLength * height)));
    blockGot = block.empty() ? 0 : std::max<int64_t>(stream.Read(block.data(), int64_t(block.size())), 0);
  }

  for (int y = 0; y < height; ++y) {
    ReportRow(progress, y, height);
    if (progress.Aborted()) break;
    const uint8_t* data = buf.data();
    if (h.bits == 8) {
      if (int64_t(y) * rowLength + needed > blockGot) {
        res.truncated = true;
        break;
      }
      data = block.data() + size_t(y) * size_t(rowLength);
    } else if (stream.Read(buf.data(), rowLength) < needed) {
      res.truncated = true;
      break;
    }
    uint8_t* row = sink.Row(y);
    switch (h.bits) {
      case 1:
        if (bitmap1) {
          const size_t n = size_t((width + 7) / 8);
          std::memcpy(row, data, n);
          if (invertBits)
            for (size_t i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
        } else {
          for (int64_t x = 0; x < width; ++x) sink.PutIndex(x, y, IndexAt(data, x, 1));
        }
        break;
      case 2:
      case 4:
        for (int64_t x = 0; x < width; ++x) sink.PutIndex(x, y, IndexAt(data, x, h.bits));
        break;
      case 8:
        if (native)
          std::memcpy(row, data, size_t(width));
        else
          for (int64_t x = 0; x < width; ++x) sink.PutIndex(x, y, data[size_t(x)]);
        break;
      case 16:
        for (int64_t x = 0; x < width; ++x) {
          Split16(Le16(&data[size_t(2 * x)]), masks, row + 3 * x);
        }
        break;
      case 24: std::memcpy(row, data, size_t(3 * width)); break;
      case 32: {
        uint8_t* arow = alpha != nullptr ? alpha->GetScanline(sink.PictureRow(y)) : nullptr;
        for (int64_t x = 0; x < width; ++x) {
          const uint8_t* p = &data[size_t(4 * x)];
          uint8_t a = p[3];
          if (fields32) {
            const uint32_t v = Le32(p);
            row[3 * x] = ExtractField(v, fb);
            row[3 * x + 1] = ExtractField(v, fg);
            row[3 * x + 2] = ExtractField(v, fr);
            a = fa.width > 0 ? ExtractField(v, fa) : 255;
          } else {
            row[3 * x] = p[0];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[2];
          }
          if (arow != nullptr) {
            arow[x] = a;
            alphaAll0 = alphaAll0 && a == 0;
            alphaAll255 = alphaAll255 && a == 255;
          }
        }
        break;
      }
    }
    res.rowsDone = y + 1;
  }
  sink.Forget();
  return res;
}

// Every pixel of the picture set to one colour (an index 0 in palette layouts).
void FillRowsWith(TIEBitmap& bmp, TIERGB colour) {
  const int w = bmp.GetWidth(), hgt = bmp.GetHeight();
  const bool rgb = bmp.GetPixelFormat() == ieRGB24;
  for (int y = 0; y < hgt; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    if (!rgb) {
      std::memset(row, 0, size_t(bmp.GetRowLength()));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      row[3 * x] = colour.b;
      row[3 * x + 1] = colour.g;
      row[3 * x + 2] = colour.r;
    }
  }
}

// A JPEG or PNG file stored as the pixel data (compressions 4 and 5), read by
// its own codec; it must have the bitmap's size.
void DecodeEmbedded(TStream& stream, TIEBitmap& bitmap, const TBMPHeader& h, int64_t dataSize, bool png,
                    TIEProgressRec& progress, TIOParamsVals& params) {
  TMemoryStream data;
  data.SetSize(std::max<int64_t>(dataSize, 0));
  data.SetPosition(0);
  const int64_t got = dataSize > 0 ? stream.Read(data.Memory(), dataSize) : 0;
  data.SetSize(std::max<int64_t>(got, 0));
  data.SetPosition(0);
  TIOParamsVals inner;
  bool aborted = false;
  std::string reason;
  TIEProgressRec rec = progress;
  rec.Aborting = &aborted;
  rec.Reason = &reason;
  const char* kind = png ? "PNG" : "JPEG";
  if (png)
    DecodePNG(data, bitmap, inner, false, rec);
  else
    DecodeJpeg(data, nullptr, bitmap, inner, rec, true, false, false, false, false);
  if (aborted) {
    progress.Abort(std::string("BMP: the ") + kind + " picture inside cannot be read" +
                   (reason.empty() ? std::string() : ": " + reason));
    return;
  }
  if (bitmap.GetWidth() != h.width || bitmap.GetHeight() != h.height) {
    bitmap.FreeImage(true);
    progress.Abort(std::string("BMP: the ") + kind + " picture inside does not have the size of the bitmap");
    return;
  }
  params.BITSPERSAMPLE = inner.BITSPERSAMPLE;
  params.SAMPLESPERPIXEL = inner.SAMPLESPERPIXEL;
}

void DecodeBMPImpl(TStream& stream, TIEBitmap& bitmap, int64_t size, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask,
                   bool noFileHeader, bool paramsOnly, TIEProgressRec& progress, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  uint16_t type = kBMType;
  int64_t fileSize = 0;
  uint32_t dataOffset = 0;
  if (noFileHeader) {
    fileSize = stream.Size();
  } else {
    uint8_t fh[kFileHeaderSize];
    if (!ReadExact(stream, fh, kFileHeaderSize)) {
      progress.Abort("BMP: the file is shorter than its header");
      return;
    }
    type = Le16(fh);
    fileSize = Le32(fh + 2);
    dataOffset = Le32(fh + 10);
  }
  if (fileSize > 0 && size <= 0) size = fileSize;
  if (type != kBMType) {
    progress.Abort("BMP: the file does not start with \"BM\"");
    return;
  }

  params.FreeColorMap();
  TBMPHeader h;
  if (!ReadInfoHeader(stream, h, params)) {
    progress.Abort("BMP: the information header is damaged or of an unknown size");
    return;
  }

  // The palette, straight after the header.
  std::vector<TIERGB> cmap;
  if (h.headerSize == kOS2V1HeaderSize) {
    if (h.bits <= 8) {
      const int count = 1 << h.bits;
      std::vector<uint8_t> raw(size_t(count) * 3);
      if (!ReadExact(stream, raw.data(), int64_t(raw.size()))) {
        progress.Abort("BMP: the file ends inside its palette");
        return;
      }
      for (int i = 0; i < count; ++i) cmap.push_back(TIERGB{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]});
    }
  } else {
    uint32_t count = h.paletteUsed;
    if (count > 256) count = 0;
    if (count == 0 && h.bits <= 8) count = 1u << h.bits;
    if (count > 0) {
      std::vector<uint8_t> raw(size_t(count) * 4);
      if (!ReadExact(stream, raw.data(), int64_t(raw.size()))) {
        progress.Abort("BMP: the file ends inside its palette");
        return;
      }
      for (uint32_t i = 0; i < count; ++i) cmap.push_back(TIERGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]});
    }
    if ((h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS) && !h.masksInHeader) {
      const int n = h.compression == kBI_ALPHABITFIELDS ? 4 : 3;
      uint8_t m[16];
      if (!ReadExact(stream, m, 4 * n)) {
        progress.Abort("BMP: the file ends inside its colour masks");
        return;
      }
      for (int i = 0; i < n; ++i) h.masks[i] = Le32(m + 4 * i);
    }
  }
  if (!cmap.empty()) params.SetColorMap(cmap.data(), int(cmap.size()));
  params.BMP_COMPRESSION = (h.compression == kBI_RLE8 || h.compression == kBI_RLE4) ? 1 : 0;

  if (dataOffset > 0) {
    if (start + int64_t(dataOffset) > stream.Size()) {
      progress.Abort("BMP: the pixel data would start beyond the end of the file");
      return;
    }
    stream.Seek(start + int64_t(dataOffset), TSeekOrigin::soBeginning);
  }
  const int64_t pos = stream.Position();
  const int64_t remaining = stream.Size() - pos;
  int64_t rleSize = size > 0 ? size - (pos - start) : int64_t(h.imageSize);
  if (rleSize <= 0 || rleSize > remaining) rleSize = remaining;

  params.WIDTH = int32_t(std::min<int64_t>(h.width, INT32_MAX));
  params.HEIGHT = int32_t(std::min<int64_t>(h.height, INT32_MAX));
  switch (h.bits) {
    case 1: params.BITSPERSAMPLE = 1, params.SAMPLESPERPIXEL = 1; break;
    case 2: params.BITSPERSAMPLE = 2, params.SAMPLESPERPIXEL = 1; break;
    case 4: params.BITSPERSAMPLE = 4, params.SAMPLESPERPIXEL = 1; break;
    case 8: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 1; break;
    case 16: params.BITSPERSAMPLE = 5, params.SAMPLESPERPIXEL = 3; break;
    case 24: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 3; break;
    case 32: params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 4; break;
    default: break;
  }
  if (paramsOnly) return;
  // The header's size is all a parameter read asks for; a picture of no
  // size is no picture.
  if (h.width == 0 || h.height == 0) {
    progress.Abort("BMP: the picture has no size: its header says " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels");
    return;
  }

  // What the file's bit count and compression say, decoded or refused with a reason.
  const bool indices = h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
  const bool fields = h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS;
  const bool decodable = (indices && h.compression == kBI_RGB) || (h.bits == 8 && h.compression == kBI_RLE8) ||
                         (h.bits == 4 && h.compression == kBI_RLE4) ||
                         (h.bits == 16 && (h.compression == kBI_RGB || fields)) ||
                         h.bits == 24 || h.bits == 32;  // rows read as they stand whatever the compression says
  const bool rleCoded = (h.bits == 8 && h.compression == kBI_RLE8) || (h.bits == 4 && h.compression == kBI_RLE4);
  if (h.compression == kBI_JPEG) {
    DecodeEmbedded(stream, bitmap, h, rleSize, false, progress, params);
    return;
  }
  if (h.compression == kBI_PNG) {
    DecodeEmbedded(stream, bitmap, h, rleSize, true, progress, params);
    return;
  }
  if (!decodable) {
    progress.Abort("BMP: " + std::to_string(h.bits) + "-bit pixels with " + CompressionName(h.compression) +
                   " are not a bitmap this reader knows");
    return;
  }
  if (!PictureSizeAllowed(h.width, h.height)) {
    progress.Abort("BMP: the info header " + PictureSizeOverLimit(h.width, h.height));
    return;
  }
  // Uncompressed rows are counted against the bytes the file holds before
  // anything is allocated: a file that cannot hold one row is refused; a
  // short one gives the rows it holds, marked damaged (and when the missing
  // rows would cost much memory, the picture is cut to the rows there are).
  bool rowsMissing = false;
  if (!rleCoded) {
    const int64_t rowLength = CalcRowLength(h.width, h.bits, 32);
    const int64_t needed = PixelBytes(h.width, h.bits);
    const int64_t rowsThere = remaining < needed ? 0 : 1 + (remaining - needed) / rowLength;
    if (rowsThere <= 0) {
      progress.Abort("BMP: the file holds no row of the picture");
      return;
    }
    if (rowsThere < h.height) {
      rowsMissing = true;
      const int64_t missingBytes = IEHeldPictureBytes(h.width, h.height - rowsThere);
      if (missingBytes > kIEMaxMissingBytes) {
        h.height = rowsThere;
        params.HEIGHT = int32_t(rowsThere);
      }
    }
  }

  // A 1-bit file is a black-and-white picture when its palette is black and
  // white (either way round); other colours are kept as colours.
  const bool black0 = cmap.size() >= 2 && cmap[0] == TIERGB{0, 0, 0} && cmap[1] == TIERGB{255, 255, 255};
  const bool white0 = cmap.size() >= 2 && cmap[0] == TIERGB{255, 255, 255} && cmap[1] == TIERGB{0, 0, 0};
  const bool bitmap1 = h.bits == 1 && (cmap.size() < 2 || black0 || white0);
  const bool native = params.ISNATIVEPIXELFORMAT && indices && !bitmap1;
  const TIEPixelLayout layout = bitmap1 ? ieBW1 : (native ? iePalette8 : ieRGB24);
  bitmap.Allocate(int(h.width), int(h.height), layout);
  if (native) {
    for (int i = 0; i < 256; ++i)
      bitmap.SetPaletteEntry(i, i < int(cmap.size()) ? cmap[size_t(i)].Packed() : 0);
    bitmap.SetConversionColors(1 << h.bits);
  }

  if (rleCoded) {
    // Pixels the codes skip (deltas, short rows) take colour-map entry 0,
    // whichever layout holds them.
    FillRowsWith(bitmap, cmap.empty() ? TIERGB{} : cmap[0]);
    std::vector<uint8_t> data(size_t(std::max<int64_t>(rleSize, 0)));
    const int64_t got = data.empty() ? 0 : stream.Read(data.data(), int64_t(data.size()));
    TRowSink sink(bitmap, h, cmap, native);
    ReportRow(progress, 0, h.height);
    if (!progress.Aborted() && !DecodeRLE(data.data(), got, h.compression == kBI_RLE4, sink, progress))
      progress.MarkDamaged();  // the codes end before the picture does
    return;
  }

  // The fourth bytes of 32-bit pixels go to the mask, 255 where no row is read.
  TIEMask* alpha = nullptr;
  bool all0 = true, all255 = true;
  if (h.bits == 32 && !noAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TIEMask>();
    alpha = alphaMask.get();
    alpha->AllocBits(bitmap.GetWidth(), bitmap.GetHeight(), 8);
    alpha->Fill(255);
  }
  const TDecodeResult res =
      DecodeUncompressed(stream, bitmap, h, cmap, native, bitmap1, white0, alpha, all0, all255, progress);
  FillStoredRowsFrom(bitmap, h, res.rowsDone);
  if (alpha != nullptr) {
    if (all0 || all255)
      alphaMask.reset();  // no alpha in the picture
    else
      alpha->SetFull(false);  // real transparency: render and composite use it
  }
  if (res.truncated || rowsMissing) progress.MarkDamaged();
}

// ---------------------------------------------------------------- writing

// Flushes a literal stretch in pieces of at most 255 pixels.
void FlushLiteral(const uint8_t* p, int n, bool rle4, std::vector<uint8_t>& out) {
  while (n > 0) {
    const int piece = std::min(n, 255);
    if (piece == 1) {
      out.insert(out.end(), {1, uint8_t(rle4 ? p[0] << 4 : p[0])});
    } else if (piece == 2) {
      if (rle4)
        out.insert(out.end(), {2, uint8_t((p[0] << 4) | (p[1] & 15))});
      else
        out.insert(out.end(), {1, p[0], 1, p[1]});
    } else {
      out.push_back(0);
      out.push_back(uint8_t(piece));
      size_t bytes = 0;
      if (rle4) {
        for (int k = 0; k < piece; k += 2) {
          const uint8_t hi = uint8_t(p[k] << 4);
          const uint8_t lo = k + 1 < piece ? uint8_t(p[k + 1] & 15) : 0;
          out.push_back(hi | lo);
          ++bytes;
        }
      } else {
        out.insert(out.end(), p, p + piece);
        bytes = size_t(piece);
      }
      if (bytes & 1) out.push_back(0);
    }
    p += piece;
    n -= piece;
  }
}

}  // namespace

void BMPEncodeRLERow(const uint8_t* indices, int count, bool rle4, std::vector<uint8_t>& out) {
  int i = 0;
  int litStart = 0, litLen = 0;
  while (i < count) {
    if (i + 1 < count && indices[i] == indices[i + 1]) {
      FlushLiteral(indices + litStart, litLen, rle4, out);
      litLen = 0;
      int run = 2;
      while (i + run < count && run < 255 && indices[i + run] == indices[i]) ++run;
      out.push_back(uint8_t(run));
      out.push_back(rle4 ? uint8_t((indices[i] & 15) * 17) : indices[i]);
      i += run;
    } else {
      if (litLen == 0) litStart = i;
      ++litLen;
      ++i;
      if (litLen > 255) {
        FlushLiteral(indices + litStart, litLen, rle4, out);
        litLen = 0;
      }
    }
  }
  FlushLiteral(indices + litStart, litLen, rle4, out);
  out.push_back(0);
  out.push_back(0);
}

namespace {

void EncodeBMPImpl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width <= 0 || height <= 0 || bitmap.GetPixelFormat() == ieNoFormat) {
    progress.Abort();
    return;
  }
  int bits;
  if (params.BITSPERSAMPLE == 1 || params.BITSPERSAMPLE == 4)
    bits = params.BITSPERSAMPLE;
  else if (params.SAMPLESPERPIXEL == 1)
    bits = 8;
  else if (bitmap.HasAlphaChannel())
    bits = 32;
  else
    bits = 24;
  const int version = params.BMP_VERSION;
  const bool os2v1 = version == 2;
  if (os2v1 && (width > 0xFFFF || height > 0xFFFF)) {
    progress.Abort();
    return;
  }
  const uint32_t headerSize = os2v1 ? 12 : (version == 3 ? 64 : 40);
  const bool rle = !os2v1 && params.BMP_COMPRESSION == 1 && (bits == 4 || bits == 8);
  const uint32_t compression = rle ? (bits == 4 ? kBI_RLE4 : kBI_RLE8) : kBI_RGB;

  // The picture the rows come from, converted where the depth needs it.
  TIEBitmap* src = &bitmap;
  std::unique_ptr<TIEBitmap> work;
  auto toRGB24 = [&]() {
    if (src->GetPixelFormat() == ieRGB24) return;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Allocate(width, height, ieRGB24);
    copy->CopyAndConvertFormat(src);
    work = std::move(copy);
    src = work.get();
  };

  std::vector<TIERGB> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  bool ownIndices = false;
  if (bits == 1) {
    palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
    if (src->GetPixelFormat() != ieBW1) {
      TIERGB c0, c1;
      // Two colours keep them as the palette.
      if (auto bw = ConvertToBWIfTwoColors(*src, c0, c1)) {
        palette = {c0, c1};
        work = std::move(bw);
      } else {
        auto copy = std::make_unique<TIEBitmap>();
        copy->AssignImage(src);
        copy->SetPixelFormat(ieBW1);
        work = std::move(copy);
      }
      src = work.get();
    }
  } else if (bits == 4 || bits == 8) {
    const int n = 1 << bits;
    if (src->GetPixelFormat() == iePalette8 && bits == 4) {
      // Indices above 15 do not fit a nibble: such pictures are quantised anew.
      bool fits = true;
      for (int y = 0; y < height && fits; ++y) {
        const uint8_t* row = src->GetScanline(y);
        for (int x = 0; x < width; ++x)
          if (row[x] > 15) {
            fits = false;
            break;
          }
      }
      if (!fits) toRGB24();
    }
    if (src->GetPixelFormat() != iePalette8) toRGB24();
    ownIndices = src->GetPixelFormat() == iePalette8;
    palette.assign(size_t(n), TIERGB{});
    quantizer = std::make_unique<TIEQuantizer>(*src, std::span<TIERGB>(palette), n);
  } else {
    toRGB24();
  }
  if (!palette.empty()) params.SetColorMap(palette.data(), int(palette.size()));

  // A short write sets the abort flag as it happens: the report before the
  // next row sees it and the writing stops there.
  TIECheckedWriter out(stream, &progress);
  const int64_t start = stream.Position();
  uint8_t fileHeader[kFileHeaderSize] = {};
  Put16(fileHeader, kBMType);
  out.Write(fileHeader, kFileHeaderSize);

  uint8_t info[64] = {};
  Put32(info, headerSize);
  if (os2v1) {
    Put16(info + 4, uint32_t(width));
    Put16(info + 6, uint32_t(height));
    Put16(info + 8, 1);
  } else {
    Put32(info + 4, uint32_t(width));
    Put32(info + 8, uint32_t(height));
    Put16(info + 12, 1);
    Put32(info + 16, compression);
    Put32(info + 24, uint32_t(Round(params.DPIX / 2.54 * 100)));
    Put32(info + 28, uint32_t(Round(params.DPIY / 2.54 * 100)));
    Put32(info + 32, bits <= 8 ? (1u << bits) : 0);
    Put32(info + 36, 1u << (bits % 32));
  }
  out.Write(info, headerSize);

  for (const TIERGB& c : palette) {
    const uint8_t entry[4] = {c.b, c.g, c.r, 0};
    out.Write(entry, os2v1 ? 3 : 4);
  }
  const int64_t dataStart = stream.Position();

  const int64_t rowLength = CalcRowLength(width, bits, 32);
  std::vector<uint8_t> rowBuf(static_cast<size_t>(rowLength));
  std::vector<uint8_t> indices(bits <= 8 ? size_t(width) : 0);
  std::vector<uint8_t> code;
  TIEBitmap* alpha = bits == 32 ? bitmap.GetAlphaChannel() : nullptr;

  for (int i = 0; i < height; ++i) {
    ReportRow(progress, i, height);
    if (out.Failed() || progress.Aborted()) break;
    const int y = height - 1 - i;
    const uint8_t* row = src->GetScanline(y);
    std::fill(rowBuf.begin(), rowBuf.end(), 0);
    if (bits == 1) {
      std::memcpy(rowBuf.data(), row, size_t((width + 7) / 8));
    } else if (bits == 4 || bits == 8) {
      for (int x = 0; x < width; ++x) {
        if (ownIndices)
          indices[size_t(x)] = row[x];
        else
          indices[size_t(x)] = uint8_t(quantizer->ColorIndex(TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
      }
      if (bits == 4)
        for (uint8_t& v : indices) v &= 15;
      if (rle) {
        code.clear();
        BMPEncodeRLERow(indices.data(), width, bits == 4, code);
        out.Write(code.data(), int64_t(code.size()));
        continue;
      }
      if (bits == 8) {
        std::memcpy(rowBuf.data(), indices.data(), size_t(width));
      } else {
        for (int x = 0; x < width; ++x)
          rowBuf[size_t(x / 2)] |= (x & 1) ? indices[size_t(x)] : uint8_t(indices[size_t(x)] << 4);
      }
    } else if (bits == 24) {
      std::memcpy(rowBuf.data(), row, size_t(3) * size_t(width));
    } else {
      const uint8_t* arow = alpha->GetScanline(y);
      for (int x = 0; x < width; ++x) {
        rowBuf[size_t(4 * x)] = row[3 * x];
        rowBuf[size_t(4 * x + 1)] = row[3 * x + 1];
        rowBuf[size_t(4 * x + 2)] = row[3 * x + 2];
        rowBuf[size_t(4 * x + 3)] = arow[x];
      }
    }
    out.Write(rowBuf.data(), rowLength);
  }
  if (out.Failed() || progress.Aborted()) return;
  if (rle) {
    const uint8_t endOfBitmap[2] = {0, 1};
    out.Write(endOfBitmap, 2);
  }

  const int64_t end = stream.Position();
  Put32(fileHeader + 2, uint32_t(end - start));
  Put32(fileHeader + 10, uint32_t(dataStart - start));
  if (os2v1) {
    Put16(info + 10, uint32_t(bits));
  } else {
    Put16(info + 14, uint32_t(bits));
    Put32(info + 20, uint32_t(end - dataStart));
  }
  stream.Seek(start, TSeekOrigin::soBeginning);
  out.Write(fileHeader, kFileHeaderSize);
  out.Write(info, headerSize);
  stream.Seek(end, TSeekOrigin::soBeginning);
}

}  // namespace

void DecodeBMP(TStream& stream, TIEBitmap& bitmap, int64_t size, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask,
               bool noFileHeader, bool paramsOnly, TIEProgressRec& progress, TIOParamsVals& params) {
  IERunReader(progress, "BMP", [&] {
    DecodeBMPImpl(stream, bitmap, size, noAlpha, alphaMask, noFileHeader, paramsOnly, progress, params);
  });
}

void EncodeBMP(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
  try {
    EncodeBMPImpl(stream, bitmap, params, progress);
  } catch (...) {
    progress.Abort();
  }
}

bool DetectBMP(TStream& stream, TIEFormatId) {
  uint8_t b[14];
  if (stream.Size() - stream.Position() <= 14) return false;
  return ReadExact(stream, b, 14) && Le16(b) == kBMType;
}

void ReadBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress) {
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(stream, bitmap, 0, false, mask, false, preview, progress, params);
  IECopyMaskToAlpha(bitmap, mask.get());
}

void IERegisterBMPCodec() { IESetInternalCodec(ioBMP, {ReadBMPStream, EncodeBMP, DetectBMP}); }
