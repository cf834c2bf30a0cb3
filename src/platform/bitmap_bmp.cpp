// The platform bitmap's own BMP file images.
//
// Written: "BM" file header (14 bytes), BITMAPINFOHEADER (40 bytes), bottom-up
// rows padded to 4 bytes. 1/4/8 bits carry their palette (biClrUsed = its
// length); 15 bits are 16-bit BI_RGB (5-5-5); 16 bits are 16-bit BI_BITFIELDS
// with the three masks red 0xF800, green 0x07E0, blue 0x001F stored right after
// the 40-byte header; 32 bits are BI_RGB with the 4th byte stored as it is.
// An empty bitmap writes nothing, and nothing reads back as an empty bitmap.
//
// Read: the same, plus OS/2 1.x core headers (12 bytes), top-down rows
// (negative height), bit fields of any contiguous masks (BITFIELDS and
// ALPHABITFIELDS, masks after the header or inside V2..V5 headers) and V4/V5
// headers, and RLE8/RLE4 run-length data (bottom-up only). Embedded JPEG/PNG
// is left to the full BMP codec of the image input/output and refused here.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/safe_file.h"
#include "platform/streams.h"

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr int64_t kFileHeaderSize = 14;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;

  static Field Of(uint32_t mask) {
    Field f;
    f.mask = mask;
    if (mask == 0) return f;
    f.shift = std::countr_zero(mask);
    f.width = std::popcount(mask);
    // Masks are runs of set bits; anything else is not a pixel layout.
    if ((mask >> f.shift) != (f.width == 32 ? 0xFFFFFFFFu : ((1u << f.width) - 1))) Invalid();
    return f;
  }

  uint8_t Extract(uint32_t pixel) const {
    if (width == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return uint8_t(v >> (width - 8));
    uint32_t max = (1u << width) - 1;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

// Expands RLE8 / RLE4 data into bottom-up rows of palette indices. Pixels
// the data skips (deltas, early ends of lines) keep index 0; runs past the
// right edge are clipped. Data that ends before its end-of-picture mark
// while rows remain is a truncated file.
void DecodeRle(const std::vector<uint8_t>& data, int bpp, int width, int height, int64_t stride, uint8_t* block) {
  auto put = [&](int64_t x, int64_t y, uint8_t index) {
    if (x >= width || y >= height) return;
    uint8_t* row = block + stride * y;
    if (bpp == 8)
      row[x] = index;
    else if (x & 1)
      row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F));
    else
      row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (index << 4));
  };
  size_t i = 0;
  int64_t x = 0, y = 0;
  const size_t n = data.size();
  while (y < height) {
    if (i + 2 > n) Invalid();
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {  // a run of one value (RLE4: two alternating nibbles)
      for (int k = 0; k < count && x < width; ++k, ++x)
        put(x, y, bpp == 8 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4)));
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return;
      case 2:  // move right and up
        if (i + 2 > n) Invalid();
        x += data[i];
        y += data[i + 1];
        i += 2;
        break;
      default: {  // `value` literal pixels, padded to a 16-bit boundary
        const size_t bytes = bpp == 8 ? value : (size_t(value) + 1) / 2;
        if (i + bytes > n) Invalid();
        for (int k = 0; k < value; ++k, ++x) {
          uint8_t b = bpp == 8 ? data[i + k] : data[i + k / 2];
          put(x, y, bpp == 8 ? b : ((k & 1) ? (b & 0x0F) : (b >> 4)));
        }
        i += (bytes + 1) & ~size_t(1);
        break;
      }
    }
  }
}

// Reads exactly n bytes or reports the picture as truncated.
void ReadExact(TStream& stream, void* buffer, int64_t n) {
  if (n > 0 && stream.Read(buffer, n) != n) Invalid();
}

}  // namespace

void TBitmap::SaveToStream(TStream& stream) const {
  if (Empty()) return;

  const int bpp = BitsPerPixelOf(format_);
  const bool hasPalette = format_ == pf1bit || format_ == pf4bit || format_ == pf8bit;
  const int64_t paletteBytes = hasPalette ? int64_t(palette_.size()) * 4 : 0;
  const int64_t maskBytes = format_ == pf16bit ? 12 : 0;
  const int64_t offBits = kFileHeaderSize + 40 + maskBytes + paletteBytes;
  const int64_t fileSize = offBits + ImageSize();
  if (fileSize > 0xFFFFFFFFLL) throw EInvalidGraphicOperation("Bitmap too large for a BMP file image");

  std::vector<uint8_t> head(static_cast<size_t>(offBits), 0);
  uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, uint32_t(fileSize));
  Put32(p + 10, uint32_t(offBits));
  uint8_t* info = p + kFileHeaderSize;
  Put32(info + 0, 40);
  Put32(info + 4, uint32_t(width_));
  Put32(info + 8, uint32_t(height_));  // positive: bottom-up, as kept in memory
  Put16(info + 12, 1);
  Put16(info + 14, uint32_t(bpp));
  Put32(info + 16, format_ == pf16bit ? kBiBitfields : kBiRgb);
  Put32(info + 20, uint32_t(ImageSize()));
  Put32(info + 32, hasPalette ? uint32_t(palette_.size()) : 0);
  uint8_t* after = info + 40;
  if (format_ == pf16bit) {
    Put32(after + 0, 0xF800);
    Put32(after + 4, 0x07E0);
    Put32(after + 8, 0x001F);
    after += 12;
  }
  for (const TRGBQuad& q : hasPalette ? palette_ : std::vector<TRGBQuad>{}) {
    after[0] = q.rgbBlue;
    after[1] = q.rgbGreen;
    after[2] = q.rgbRed;
    after[3] = 0;
    after += 4;
  }
  stream.WriteBuffer(head.data(), offBits);
  stream.WriteBuffer(pixels_.Data(), ImageSize());
}

void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t avail = stream.Size() - start;
  if (avail <= 0) {
    // The mirror of writing an empty bitmap.
    pixels_.Reset();
    width_ = height_ = 0;
    stride_ = 0;
    ++changeCounter_;
    Changed();
    return;
  }

  // File header and the size of the information header.
  uint8_t head[kFileHeaderSize + 124 + 16] = {};
  if (avail < kFileHeaderSize + 12) Invalid();
  ReadExact(stream, head, kFileHeaderSize + 4);
  if (head[0] != 'B' || head[1] != 'M') Invalid();
  const int64_t fileSize = Get32(head + 2);
  const int64_t offBits = Get32(head + 10);
  const uint32_t infoSize = Get32(head + 14);
  const bool core = infoSize == 12;
  if (!(core || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
        infoSize == 124))
    Invalid();
  if (kFileHeaderSize + int64_t(infoSize) > avail) Invalid();
  uint8_t* info = head + kFileHeaderSize;
  ReadExact(stream, info + 4, infoSize - 4);

  int64_t width, height;
  int bpp;
  uint32_t compression = kBiRgb, clrUsed = 0;
  if (core) {
    width = Get16(info + 4);
    height = Get16(info + 6);
    bpp = int(Get16(info + 10));
  } else {
    width = int32_t(Get32(info + 4));
    height = int32_t(Get32(info + 8));
    bpp = int(Get16(info + 14));
    compression = Get32(info + 16);
    clrUsed = Get32(info + 32);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) Invalid();
  if (!PictureSizeAllowed(width, height)) throw EInvalidGraphic("Bitmap image is too large");

  const bool validDepth = core ? (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24)
                               : (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
  if (!validDepth) Invalid();
  // OS/2 2.x headers (64 bytes) use 3 for Huffman coding, not bit fields.
  const bool fields = (compression == kBiBitfields && infoSize != 64) || compression == kBiAlphaBitfields;
  const bool rle = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
  if (compression != kBiRgb && !fields && !rle) Invalid();
  if (fields && bpp != 16 && bpp != 32) Invalid();
  if (rle && topDown) Invalid();  // run-length rows are bottom-up by definition
  const int64_t sizeImage = core ? 0 : int64_t(Get32(info + 20));

  // Bit-field masks: inside V2 and later headers, else right after the header.
  int64_t pos = kFileHeaderSize + infoSize;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (fields) {
    int count = compression == kBiAlphaBitfields ? 4 : 3;
    if (infoSize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = Get32(info + 40 + 4 * i);
      if (infoSize >= 56) masks[3] = Get32(info + 52);
    } else {
      if (pos + 4 * count > avail) Invalid();
      uint8_t raw[16];
      ReadExact(stream, raw, 4 * count);
      for (int i = 0; i < count; ++i) masks[i] = Get32(raw + 4 * i);
      pos += 4 * count;
    }
  } else if (bpp == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }

  if (offBits < pos || offBits > avail) Invalid();

  // Palette: biClrUsed entries (all 2^bpp when 0), never more than lie
  // before the pixels; entries past 2^bpp are skipped.
  std::vector<TRGBQuad> palette;
  if (bpp <= 8) {
    const int64_t entrySize = core ? 3 : 4;
    int64_t count = clrUsed ? int64_t(clrUsed) : (int64_t(1) << bpp);
    int64_t bytes;
    // A declared palette must lie in the data; the implied full one may be
    // shorter in files whose pixels follow fewer entries.
    if (clrUsed && (!CheckedMul(count, entrySize, bytes) || pos + bytes > avail)) Invalid();
    count = std::min(count, (offBits - pos) / entrySize);
    count = std::min<int64_t>(count, int64_t(1) << bpp);
    if (count <= 0) Invalid();
    std::vector<uint8_t> raw(static_cast<size_t>(count * entrySize));
    ReadExact(stream, raw.data(), count * entrySize);
    palette.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* e = raw.data() + i * entrySize;
      palette[i] = TRGBQuad{e[0], e[1], e[2], 0};
    }
  }

  // Pixels: whole rows, or for run-length data biSizeImage bytes (the rest
  // of the data when that is missing or lies).
  const int64_t fileStride = BytesPerScanLine(int(width), bpp);
  int64_t pixelBytes, pixelEnd;
  if (rle)
    pixelBytes = sizeImage > 0 && sizeImage <= avail - offBits ? sizeImage : avail - offBits;
  else if (!CheckedMul(fileStride, height, pixelBytes))
    Invalid();
  if (!CheckedAdd(offBits, pixelBytes, pixelEnd) || pixelEnd > avail) Invalid();

  TPixelFormat pf;
  bool raw = true;  // rows stored exactly as the bitmap keeps them
  switch (bpp) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    case 24: pf = pf24bit; break;
    case 16:
      if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
        pf = pf15bit;
      } else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
        pf = pf16bit;
      } else {
        pf = pf24bit;
        raw = false;
      }
      break;
    default:  // 32
      pf = pf32bit;
      raw = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
      break;
  }

  const int64_t stride = BytesPerScanLine(int(width), BitsPerPixelOf(pf));
  // A new block reads 0: what run-length data skips is index 0 and row
  // padding is 0.
  TPixelMemory block(static_cast<size_t>(stride * height));

  stream.SetPosition(start + offBits);
  const int w = int(width), h = int(height);
  if (rle) {
    std::vector<uint8_t> data(static_cast<size_t>(pixelBytes));
    ReadExact(stream, data.data(), pixelBytes);
    DecodeRle(data, bpp, w, h, stride, block.Data());
  } else if (raw) {
    ReadExact(stream, block.Data(), pixelBytes);
    if (topDown)
      for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(block.Data() + stride * y, block.Data() + stride * (y + 1),
                         block.Data() + stride * (h - 1 - y));
  } else {
    const Field r = Field::Of(masks[0]), g = Field::Of(masks[1]), b = Field::Of(masks[2]), a = Field::Of(masks[3]);
    std::vector<uint8_t> row(static_cast<size_t>(fileStride));
    const int bytes = bpp / 8;
    for (int i = 0; i < h; ++i) {
      ReadExact(stream, row.data(), fileStride);
      // File row i is the i-th from the bottom, or from the top when top-down.
      uint8_t* dst = block.Data() + stride * (topDown ? h - 1 - i : i);
      for (int x = 0; x < w; ++x) {
        uint32_t v = bytes == 2 ? Get16(row.data() + 2 * x) : Get32(row.data() + 4 * x);
        uint8_t* d = dst + x * (pf == pf32bit ? 4 : 3);
        d[0] = b.Extract(v);
        d[1] = g.Extract(v);
        d[2] = r.Extract(v);
        if (pf == pf32bit) d[3] = a.Extract(v);
      }
    }
  }

  // Everything read: the bitmap takes the picture as a whole.
  pixels_ = std::move(block);
  palette_ = std::move(palette);
  width_ = w;
  height_ = h;
  format_ = pf;
  stride_ = stride;
  ++changeCounter_;
  // The next image of a stream of images starts where this file says it ends.
  stream.SetPosition(start + (fileSize >= pixelEnd && fileSize <= avail ? fileSize : pixelEnd));
  Changed();
}

namespace {

// A write-only stream straight into a file that replaces its target only once
// whole: the BMP image goes from the pixel block to the disk, never through a
// second copy of the picture in memory.
class TSafeFileStream : public TStream {
 public:
  TSafeFileStream(const std::filesystem::path& path, TSaveFlush flush) : file_(path, flush) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    file_.Write(buffer, count);
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t Size() const override { return size_; }
  void SetSize(int64_t) override {}
  void Commit() { file_.Commit(); }

 protected:
  int64_t GetPosition() const override { return size_; }

 private:
  TSafeFile file_;
  int64_t size_ = 0;
};

}  // namespace

void TBitmap::SaveToFile(const std::filesystem::path& path, bool scratch) const {
  TSafeFileStream file(path, scratch ? TSaveFlush::None : TSaveFlush::Disk);
  SaveToStream(file);
  file.Commit();
}

bool BmpFileDimensions(const std::filesystem::path& path, int& width, int& height) {
  try {
    TFileStream file(path, fmOpenRead);
    uint8_t head[kFileHeaderSize + 12] = {};
    if (file.Read(head, int64_t(sizeof head)) != int64_t(sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
    const uint8_t* info = head + kFileHeaderSize;
    const uint32_t infoSize = Get32(info);
    if (infoSize == 12) {
      width = int(Get16(info + 4));
      height = int(Get16(info + 6));
      return true;
    }
    if (infoSize < 40) return false;
    const int32_t h = int32_t(Get32(info + 8));
    if (h == INT32_MIN) return false;
    width = int32_t(Get32(info + 4));
    height = h < 0 ? -h : h;  // top-down pictures store it negative
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TBitmap::LoadFromFile(const std::filesystem::path& path) {
  TFileStream file(path, fmOpenRead);
  LoadFromStream(file);
}
