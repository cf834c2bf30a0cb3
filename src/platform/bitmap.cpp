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
#include "platform/parallel.h"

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

TPixelFormat TBitmap::CheckedFormat(int w, int h, TPixelFormat pf) {
  if (pf == pfDevice) pf = pf24bit;  // the device format here is 24-bit colour
  if (BitsPerPixelOf(pf) == 0) throw EInvalidGraphicOperation("Invalid pixel format");
  if (w < 0 || h < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
  if (w > 0 && h > 0 && !PictureSizeAllowed(w, h)) throw EOutOfResources("Out of system resources");
  return pf;
}

void TBitmap::Install(TPixelMemory&& block, std::vector<TRGBQuad>&& palette, int w, int h, TPixelFormat pf) {
  pixels_ = std::move(block);
  palette_ = std::move(palette);
  width_ = w;
  height_ = h;
  format_ = pf;
  stride_ = BytesPerScanLine(w, BitsPerPixelOf(pf));
  ++changeCounter_;
  Changed();
}

void TBitmap::Reallocate(int w, int h, TPixelFormat pf) {
  pf = CheckedFormat(w, h, pf);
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

  // Every row is written below: a reused block needs no clearing first.
  TPixelMemory block = TPixelMemory::Uninitialised(static_cast<size_t>(bytes));
  if (bytes > 0) {
    // New pixels take the brush colour (white unless a caller set one); the
    // row padding is 0. Each row starts as a copy of that filled row, and the
    // pixels that still fit are written over it.
    std::vector<uint8_t> filled(static_cast<size_t>(stride), 0);
    {
      PixelEncoder encoder(pf, palette);
      const uint32_t fill = encoder.Encode(canvas_ ? canvas_->Brush.Color : clWhite);
      for (int x = 0; x < w; ++x) StoreValue(filled.data(), x, pf, fill);
    }
    const int keepW = std::min(w, width_), keepH = std::min(h, height_);
    const bool plainCopy = pf == format_ && bpp >= 8;
    ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
      // The palette search cache of each band: the results are the same.
      PixelEncoder encoder(pf, palette);
      for (int y = y0; y < y1; ++y) {
        uint8_t* dst = block.Data() + stride * (h - 1 - y);
        std::memcpy(dst, filled.data(), static_cast<size_t>(stride));
        if (y >= keepH) continue;
        const uint8_t* src = pixels_.Data() + stride_ * (height_ - 1 - y);
        if (plainCopy) {
          std::memcpy(dst, src, static_cast<size_t>(keepW) * (bpp / 8));
        } else if (sameIndices) {
          for (int x = 0; x < keepW; ++x) StoreValue(dst, x, pf, LoadValue(src, x, format_));
        } else {
          for (int x = 0; x < keepW; ++x)
            StoreValue(dst, x, pf, encoder.Encode(DecodeValue(LoadValue(src, x, format_), format_, palette_)));
        }
      }
    });
  }
  Install(std::move(block), std::move(palette), w, h, pf);
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  const size_t bytes = static_cast<size_t>(source.ImageSize());
  // A block of the very size is written over: its pages are in memory
  // already (a composite refreshed from its background, say).
  TPixelMemory block =
      pixels_.Size() == bytes && bytes > 0 ? std::move(pixels_) : TPixelMemory::Uninitialised(bytes);
  ParallelCopy(block.Data(), source.pixels_.Data(), bytes);
  std::vector<TRGBQuad> palette = source.palette_;
  Install(std::move(block), std::move(palette), source.width_, source.height_, source.format_);
}

void TBitmap::TakeOver(TBitmap& source) {
  if (&source == this) return;
  std::vector<TRGBQuad> palette = source.palette_;
  const int w = source.width_, h = source.height_;
  const TPixelFormat pf = source.format_;
  TPixelMemory block = source.ReleasePixels();
  Install(std::move(block), std::move(palette), w, h, pf);
}

void TBitmap::AllocateUninitialised(int width, int height, TPixelFormat pf) { AllocateBlock(width, height, pf, false); }

void TBitmap::AllocateZeroed(int width, int height, TPixelFormat pf) { AllocateBlock(width, height, pf, true); }

void TBitmap::AllocateBlock(int width, int height, TPixelFormat pf, bool zeroed) {
  pf = CheckedFormat(width, height, pf);
  const int bpp = BitsPerPixelOf(pf);
  const int64_t stride = BytesPerScanLine(width, bpp);
  const int64_t bytes = (width > 0 && height > 0) ? stride * height : 0;
  std::vector<TRGBQuad> palette;
  if (IsPaletteFormat(pf))
    palette = IsPaletteFormat(format_) && !palette_.empty() && palette_.size() <= (size_t(1) << bpp)
                  ? palette_
                  : DefaultPalette(pf);
  // The old block goes first, so both are never held at once (should the
  // new one fail, the bitmap is left empty).
  pixels_.Reset();
  width_ = height_ = 0;
  stride_ = 0;
  TPixelMemory block = zeroed ? TPixelMemory(size_t(bytes)) : TPixelMemory::Uninitialised(size_t(bytes));
  if (!zeroed) {
    // The caller writes the pixels, not the padding past them: clear that,
    // so that rows compare and stream the same whatever the block held.
    const size_t used = size_t((int64_t(width) * bpp + 7) / 8);
    if (bytes > 0 && used < size_t(stride)) {
      uint8_t* data = block.Data();
      for (int64_t y = 0; y < height; ++y) std::memset(data + y * stride + used, 0, size_t(stride) - used);
    }
  }
  Install(std::move(block), std::move(palette), width, height, pf);
}

void TBitmap::AdoptPixels(TPixelMemory&& block, int width, int height, TPixelFormat pf,
                          const std::vector<TRGBQuad>& palette) {
  pf = CheckedFormat(width, height, pf);
  const int bpp = BitsPerPixelOf(pf);
  const int64_t bytes = (width > 0 && height > 0) ? BytesPerScanLine(width, bpp) * height : 0;
  if (int64_t(block.Size()) < bytes) throw EInvalidGraphicOperation("Pixel block too small");
  std::vector<TRGBQuad> pal;
  if (IsPaletteFormat(pf)) {
    if (palette.size() > (size_t(1) << bpp)) throw EInvalidGraphicOperation("Invalid palette");
    pal = palette.empty() ? DefaultPalette(pf) : palette;
  }
  Install(std::move(block), std::move(pal), width, height, pf);
}

TPixelMemory TBitmap::ReleasePixels() {
  TPixelMemory block = std::move(pixels_);
  width_ = height_ = 0;
  stride_ = 0;
  ++changeCounter_;
  Changed();
  return block;
}

void TBitmap::SetWidth(int w) { Reallocate(w, height_, format_); }
void TBitmap::SetHeight(int h) { Reallocate(width_, h, format_); }
void TBitmap::SetSize(int w, int h) { Reallocate(w, h, format_); }
void TBitmap::SetPixelFormat(TPixelFormat pf) { Reallocate(width_, height_, pf); }

uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.Data() + stride_ * (height_ - 1 - y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.Data() + stride_ * (height_ - 1 - y);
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
