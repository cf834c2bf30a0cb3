// The platform bitmap: storage, pixel formats, size and format changes,
// palettes and per-pixel access. BMP file images are in bitmap_bmp.cpp.
#include "platform/bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace {

bool IsPaletteFormat(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

// 8-bit channel from an n-bit field by repeating its high bits, so that the
// largest field value reads as 255 (white stays white through 15/16 bits).
inline uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
inline uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

std::vector<TRGBQuad> DefaultPalette(TPixelFormat pf) {
  auto q = [](uint8_t r, uint8_t g, uint8_t b) { return TRGBQuad{b, g, r, 0}; };
  std::vector<TRGBQuad> p;
  if (pf == pf1bit) return {q(0, 0, 0), q(255, 255, 255)};
  // The sixteen standard colours, in the order of the classic 16-colour palette.
  for (TColor c : {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver, clGray, clRed, clLime,
                   clYellow, clBlue, clFuchsia, clAqua, clWhite})
    p.push_back(q(GetRValue(c), GetGValue(c), GetBValue(c)));
  if (pf == pf4bit) return p;
  // 8 bits: the standard colours first (so a 4-bit picture maps onto them
  // exactly), then a 6 x 6 x 6 colour cube and 24 greys between its levels.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back(q(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)));
  for (int i = 0; i < 24; ++i) {
    auto v = uint8_t(8 + 10 * i);
    p.push_back(q(v, v, v));
  }
  return p;
}

int NearestIndex(const std::vector<TRGBQuad>& pal, TColor c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int best = 0;
  int bestDist = 1 << 30;
  for (size_t i = 0; i < pal.size(); ++i) {
    int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

// The stored value of a colour in one format: palette index, 15/16-bit word,
// or blue, green, red with blue low (the 4th byte of 32 bits is written 0).
uint32_t EncodeColor(TColor c, TPixelFormat pf, const std::vector<TRGBQuad>& pal) {
  switch (pf) {
    case pf1bit:
    case pf4bit:
    case pf8bit: return uint32_t(NearestIndex(pal, c));
    case pf15bit:
      return (uint32_t(GetRValue(c) >> 3) << 10) | (uint32_t(GetGValue(c) >> 3) << 5) | (GetBValue(c) >> 3);
    case pf16bit:
      return (uint32_t(GetRValue(c) >> 3) << 11) | (uint32_t(GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3);
    default: return uint32_t(ColorToPacked(c));
  }
}

// EncodeColor for whole pictures: palette searches are cached, since a
// picture converted to a palette format repeats its colours a lot.
class PixelEncoder {
 public:
  PixelEncoder(TPixelFormat pf, const std::vector<TRGBQuad>& pal) : pf_(pf), pal_(pal) { keys_.fill(kEmpty); }

  uint32_t Encode(TColor c) {
    c &= 0xFFFFFF;
    if (pf_ != pf1bit && pf_ != pf4bit && pf_ != pf8bit) return EncodeColor(c, pf_, pal_);
    size_t slot = ((c * 2654435761u) >> 20) & (kSlots - 1);
    if (keys_[slot] != c) {
      keys_[slot] = c;
      values_[slot] = uint8_t(NearestIndex(pal_, c));
    }
    return values_[slot];
  }

 private:
  static constexpr size_t kSlots = 4096;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has its top byte set
  TPixelFormat pf_;
  const std::vector<TRGBQuad>& pal_;
  std::array<uint32_t, kSlots> keys_;
  std::array<uint8_t, kSlots> values_{};
};

// The stored value of pixel x of a row (palette index, 15/16-bit word, or the
// blue-green-red bytes with blue low).
uint32_t LoadValue(const uint8_t* row, int x, TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case pf8bit: return row[x];
    case pf15bit:
    case pf16bit: return uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
    case pf32bit: return uint32_t(ReadPackedBGR(row + 4 * x));
    default: return uint32_t(ReadPackedBGR(row + 3 * x));
  }
}

void StoreValue(uint8_t* row, int x, TPixelFormat pf, uint32_t v) {
  switch (pf) {
    case pf1bit: {
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case pf4bit:
      if (x & 1)
        row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
      else
        row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case pf8bit: row[x] = uint8_t(v); break;
    case pf15bit:
    case pf16bit:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case pf32bit:
      row[4 * x] = uint8_t(v);
      row[4 * x + 1] = uint8_t(v >> 8);
      row[4 * x + 2] = uint8_t(v >> 16);
      row[4 * x + 3] = 0;
      break;
    default:
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(v >> 8);
      row[3 * x + 2] = uint8_t(v >> 16);
      break;
  }
}

TColor DecodeValue(uint32_t v, TPixelFormat pf, const std::vector<TRGBQuad>& pal) {
  switch (pf) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      // An index past a short palette (possible in files) reads as black.
      return v < pal.size() ? RGB(pal[v].rgbRed, pal[v].rgbGreen, pal[v].rgbBlue) : clBlack;
    case pf15bit: return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    case pf16bit: return RGB(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
    default: return PackedToColor(TPackedBGR(v & 0xFFFFFF));
  }
}

std::vector<uint8_t> AllocateBlock(int64_t bytes) {
  try {
    return std::vector<uint8_t>(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources("Out of system resources");
  } catch (const std::length_error&) {
    throw EOutOfResources("Out of system resources");
  }
}

}  // namespace

int BitsPerPixelOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit:
    case pfDevice: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

int64_t BytesPerScanLine(int width, int bitsPerPixel) {
  if (width <= 0 || bitsPerPixel <= 0) return 0;
  return ((int64_t(width) * bitsPerPixel + 31) / 32) * 4;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat pf) { Reallocate(width, height, pf); }

TBitmap::~TBitmap() = default;

void TBitmap::Reallocate(int w, int h, TPixelFormat pf) {
  if (pf == pfDevice) pf = pf24bit;  // the device format here is 24-bit colour
  if (BitsPerPixelOf(pf) == 0) throw EInvalidGraphicOperation("Invalid pixel format");
  if (w < 0 || h < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
  if (w > 0 && h > 0 && !PictureSizeAllowed(w, h)) throw EOutOfResources("Out of system resources");
  if (w == width_ && h == height_ && pf == format_ && !(IsPaletteFormat(pf) && palette_.empty())) return;

  const int bpp = BitsPerPixelOf(pf);
  const int64_t stride = BytesPerScanLine(w, bpp);
  const int64_t bytes = (w > 0 && h > 0) ? stride * h : 0;  // within limits: checked above

  // A palette survives into a palette format that can hold it, so that no
  // colour changes; otherwise the new format starts from its default palette.
  std::vector<TRGBQuad> palette;
  bool sameIndices = false;
  if (IsPaletteFormat(pf)) {
    if (IsPaletteFormat(format_) && !palette_.empty() && palette_.size() <= (size_t(1) << bpp)) {
      palette = palette_;
      sameIndices = true;
    } else {
      palette = DefaultPalette(pf);
    }
  }

  std::vector<uint8_t> block = AllocateBlock(bytes);
  PixelEncoder encoder(pf, palette);

  if (bytes > 0) {
    // New pixels take the brush colour (white unless a caller set one).
    uint32_t fill = encoder.Encode(canvas_ ? canvas_->Brush.Color : clWhite);
    uint8_t* first = block.data();
    for (int x = 0; x < w; ++x) StoreValue(first, x, pf, fill);
    for (int y = 1; y < h; ++y) std::memcpy(first + stride * y, first, static_cast<size_t>(stride));

    const int keepW = std::min(w, width_), keepH = std::min(h, height_);
    for (int y = 0; y < keepH; ++y) {
      const uint8_t* src = pixels_.data() + stride_ * (height_ - 1 - y);
      uint8_t* dst = block.data() + stride * (h - 1 - y);
      if (pf == format_ && bpp >= 8) {
        std::memcpy(dst, src, static_cast<size_t>(keepW) * (bpp / 8));
      } else if (sameIndices) {
        for (int x = 0; x < keepW; ++x) StoreValue(dst, x, pf, LoadValue(src, x, format_));
      } else {
        for (int x = 0; x < keepW; ++x)
          StoreValue(dst, x, pf, encoder.Encode(DecodeValue(LoadValue(src, x, format_), format_, palette_)));
      }
    }
  }

  pixels_ = std::move(block);
  palette_ = std::move(palette);
  width_ = w;
  height_ = h;
  format_ = pf;
  stride_ = stride;
  ++changeCounter_;
  Changed();
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  std::vector<uint8_t> block = AllocateBlock(source.ImageSize());
  if (!block.empty()) std::memcpy(block.data(), source.pixels_.data(), block.size());
  pixels_ = std::move(block);
  palette_ = source.palette_;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  stride_ = source.stride_;
  ++changeCounter_;
  Changed();
}

void TBitmap::SetWidth(int w) { Reallocate(w, height_, format_); }
void TBitmap::SetHeight(int h) { Reallocate(width_, h, format_); }
void TBitmap::SetSize(int w, int h) { Reallocate(w, h, format_); }
void TBitmap::SetPixelFormat(TPixelFormat pf) { Reallocate(width_, height_, pf); }

uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.data() + stride_ * (height_ - 1 - y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.data() + stride_ * (height_ - 1 - y);
}

void TBitmap::SetPalette(const std::vector<TRGBQuad>& palette) {
  if (!IsPaletteFormat(format_)) return;  // colour formats have no palette to set
  if (palette.empty() || palette.size() > (size_t(1) << BitsPerPixelOf(format_)))
    throw EInvalidGraphicOperation("Invalid palette");
  palette_ = palette;
  Changed();
}

int TBitmap::NearestPaletteIndex(TColor c) const { return NearestIndex(palette_, c); }

TColor TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return TColor(-1);
  return DecodeValue(LoadValue(ScanLine(y), x, format_), format_, palette_);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  StoreValue(ScanLine(y), x, format_, EncodeColor(c & 0xFFFFFF, format_, palette_));
  Changed();
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

void TBitmap::Changed() {
  if (OnChange) OnChange(*this);
}
