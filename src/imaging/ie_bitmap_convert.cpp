// TIEBitmap: conversion between pixel layouts, conversion of a platform
// bitmap in place, copies to and from platform bitmaps, and the CIELab pair.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "imaging/cmyk_conversion.h"
#include "imaging/quantiser.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

namespace {

// The ordered-dither matrix, read as kDither[x mod 8][y mod 8].
constexpr uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// ---- cell readers ----------------------------------------------------------
inline uint16_t Word(const uint8_t* p, int i) {
  // memcpy reads the two bytes at any alignment, in the machine's own byte order. Widening i to 64
  // bits keeps 2*i from overflowing int on very wide rows.
  uint16_t v;
  std::memcpy(&v, p + 2 * int64_t(i), 2);
  return v;
}
inline void PutWord(uint8_t* p, int i, uint16_t v) { std::memcpy(p + 2 * int64_t(i), &v, 2); }
inline float Float(const uint8_t* p, int i) {
  float v;
  std::memcpy(&v, p + 4 * int64_t(i), 4);
  return v;
}
inline void PutFloat(uint8_t* p, int i, float v) { std::memcpy(p + 4 * int64_t(i), &v, 4); }
inline TIERGB RGB24At(const uint8_t* p, int i) {
  p += 3 * int64_t(i);
  return TIERGB{p[0], p[1], p[2]};
}
inline void PutRGB24(uint8_t* p, int i, TIERGB c) {
  p += 3 * int64_t(i);
  // The cell's bytes go out in blue, green, red order.
  p[0] = c.b, p[1] = c.g, p[2] = c.r;
}
inline void PutRGB48(uint8_t* p, int i, uint16_t r, uint16_t g, uint16_t b) {
  // The three 16-bit words are stored red, green, blue, which is the order Lum48 and ColourOfCell
  // read back with Word(row, 3x), Word(row, 3x+1) and Word(row, 3x+2).
  const uint16_t w[3] = {r, g, b};
  std::memcpy(p + 6 * int64_t(i), w, 6);
}

// Float to integer cells: trunc(v x scale), clamped to 0 .. scale (NaN gives 0).
inline int FloatToLevel(float v, int scale) {
  // With scale 255, v = 0.5 gives 127.5, truncated to 127. v = 1.2 gives 255. A negative v or NaN
  // fails x > 0 and gives 0.
  const double x = double(v) * scale;
  if (!(x > 0)) return 0;
  if (x >= scale) return scale;
  return static_cast<int>(x);
}

// Each channel is multiplied by its GrayWeight constant and the sum is divided by 100.
inline int Lum(TIERGB c) { return (c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100; }
inline int Lum48(uint16_t r, uint16_t g, uint16_t b) {
  // Each 16-bit channel is cut to its high byte first, so the result is on the same 0..255 scale
  // as Lum.
  return ((r / 256) * GrayWeightRed + (g / 256) * GrayWeightGreen + (b / 256) * GrayWeightBlue) / 100;
}
// The three weights add up to 257000, so a white cell gives 255 * 257000 / 1000 = 65535. The
// products are taken in 64 bits.
inline int Grey16Of(TIERGB c) { return int((int64_t(c.r) * 54484 + int64_t(c.g) * 183241 + int64_t(c.b) * 19275) / 1000); }
// The weights add up to 1, so white maps to 1.0 and black to 0.0.
inline float FloatOf(TIERGB c) { return float((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255); }

// True when the pair is converted through an intermediate ieRGB24 picture.
bool ConvertsViaRGB24(TIEPixelLayout s, TIEPixelLayout t) {
  // A pair with ieRGB24 at either end is converted directly. For example, ieGray8 to ieCMYK goes
  // through RGB24, while ieRGB24 to ieCMYK does not.
  if (s == ieRGB24 || t == ieRGB24) return false;
  if (t == ieCMYK || t == ieCIELab) return true;
  if (s == ieCMYK || s == ieCIELab) return true;
  // RGB48 to an 8-bit palette goes through RGB24 so the quantiser in ConvertPixelsFrom sees 24-bit
  // colour.
  return s == ieRGB48 && t == iePalette8;
}

// Colour of one cell of any layout (the rule of GetPixelAsRGB).
TIERGB ColourOfCell(TIEPixelLayout l, const uint8_t* row, int x, const TIERGB* pal) {
  switch (l) {
    case ieBW1: {
      const uint8_t v = GetPixelBit(row, x) ? 255 : 0;
      return TIERGB{v, v, v};
    }
    // Without a palette, a palette cell reads as a default-constructed TIERGB.
    case iePalette8: return pal ? pal[row[x]] : TIERGB{};
    case ieGray8: return TIERGB{row[x], row[x], row[x]};
    case ieGray16: {
      // A 16-bit grey keeps only its high byte.
      const uint8_t v = uint8_t(Word(row, x) >> 8);
      return TIERGB{v, v, v};
    }
    case ieRGB24: return RGB24At(row, x);
    case ie32f: {
      const uint8_t v = uint8_t(FloatToLevel(Float(row, x), 255));
      return TIERGB{v, v, v};
    }
    case ieCMYK: return IECMYKToRGB(IEReadCMYKCell(row + 4 * int64_t(x)));
    case ieRGB48: return MakeRGB(uint8_t(Word(row, 3 * x) >> 8), uint8_t(Word(row, 3 * x + 1) >> 8),
                                 uint8_t(Word(row, 3 * x + 2) >> 8));
    case ieCIELab: {
      const uint8_t* p = row + 3 * int64_t(x);
      // The a and b bytes are stored unsigned in the cell and reinterpreted as signed here.
      return CIELabToRGB(p[0], int8_t(p[1]), int8_t(p[2]));
    }
    default: return TIERGB{};
  }
}

// Grey level 0..255 of a cell for the ordered dither to black and white,
// which compares its quarter with the matrix.
int BWGreyOfCell(TIEPixelLayout l, const uint8_t* row, int x, const TIERGB* pal) {
  // The grey layouts give their level directly, without the luminance weighting. Every other
  // layout goes through ColourOfCell and Lum.
  switch (l) {
    case ieGray8: return row[x];
    case ieGray16: return Word(row, x) >> 8;
    case ie32f: return FloatToLevel(Float(row, x), 255);
    case ieRGB48: return Lum48(Word(row, 3 * x), Word(row, 3 * x + 1), Word(row, 3 * x + 2));
    default: return Lum(ColourOfCell(l, row, x, pal));
  }
}

std::vector<TRGBQuad> GreyQuads() {
  std::vector<TRGBQuad> pal(256);
  // This is a 256-entry grey ramp, where entry i has all three channels equal to i and the
  // reserved byte 0.
  for (int i = 0; i < 256; ++i) pal[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return pal;
}

// A 1-bit palette of black and white (or none) is a monochrome bitmap.
bool IsMonochrome(const std::vector<TRGBQuad>& pal) {
  // An empty palette counts as monochrome. Otherwise the two entries must be exactly black then
  // white, so a white-then-black palette does not qualify.
  return pal.empty() ||
         (pal.size() == 2 && pal[0] == TRGBQuad{0, 0, 0, 0} && pal[1] == TRGBQuad{255, 255, 255, 0});
}

}  // namespace

// ===========================================================================
// CIELab

void RGBToCIELab(uint32_t packed, uint8_t& L, int8_t& a, int8_t& b) {
  // This is the sRGB transfer curve, which turns a 0..255 channel into linear light 0..1.
  auto lin = [](int byte) {
    const double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : double(RealPower((c + 0.055) / 1.055, 2.4L));
  };
  // The packed value carries red in bits 16..23, green in bits 8..15 and blue in bits 0..7.
  const double R = lin((packed >> 16) & 0xFF), G = lin((packed >> 8) & 0xFF), B = lin(packed & 0xFF);
  // X and Z are divided by the reference white's X and Z, so white gives X = Y = Z close to 1.
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
  auto f = [](double t) { return t > 0.008856 ? double(RealPower(t, 1.0L / 3.0L)) : 7.787 * t + 16.0 / 116.0; };
  // Ls is L* on 0..100. It is stored scaled to 0..255, so L* = 50 becomes 127 (127.5 truncated).
  const double Ls = Y > 0.008856 ? 116 * f(Y) - 16 : 903.3 * Y;
  const double as = 500 * (f(X) - f(Y));
  const double bs = 200 * (f(Y) - f(Z));
  // Stored truncated and kept within the cells' ranges.
  L = uint8_t(std::clamp(static_cast<int>(Ls * 255 / 100), 0, 255));
  // a* and b* are truncated toward zero, so -3.7 is stored as -3, and anything beyond -128..127 is
  // pinned.
  a = int8_t(std::clamp(static_cast<int>(as), -128, 127));
  b = int8_t(std::clamp(static_cast<int>(bs), -128, 127));
}

TIERGB CIELabToRGB(uint8_t L, int8_t a, int8_t b) {
  // 0.39215686275 is 100/255, which undoes the 0..255 scaling of L before the usual (L* + 16) /
  // 116.
  const double fy = (L * 0.39215686275 + 16) / 116;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  auto t = [](double f) {
    const double f3 = f * f * f;
    // 0.13793103448 is 16/116, so the linear branch inverts 7.787t + 16/116 from RGBToCIELab.
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
  };
  const double Y = t(fy), X = t(fx) * 0.95047, Z = t(fz) * 1.08883;
  const double lin[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                         0.0557 * X - 0.204 * Y + 1.057 * Z};
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    double c = lin[i];
    c = c > 0.0031308 ? 1.055 * double(RealPower(c, 1.0L / 2.4L)) - 0.055 : 12.92 * c;
    // The rounded 64-bit value is held to -1..256 before the int cast, so colours far outside the
    // gamut cannot overflow the cast.
    out[i] = ClampToByte(static_cast<int>(std::clamp(Round64(c * 255), int64_t(-1), int64_t(256))));
  }
  return MakeRGB(out[0], out[1], out[2]);
}

bool IsGrayScaleImage(TIEBitmap* image) {
  // A null image and every layout other than iePalette8 and ieRGB24 answer true without reading
  // any pixel.
  if (image == nullptr) return true;
  switch (image->GetPixelFormat()) {
    case iePalette8:
      // Only the GetPaletteLength() entries are checked, not the palette indices the pixels
      // actually use.
      for (int i = 0; i < image->GetPaletteLength(); ++i) {
        const TIERGB c = image->GetPaletteEntry(i);
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case ieRGB24: {
      TIEAccessGuard g(image, 1);
      const int w = image->GetWidth(), h = image->GetHeight();
      bool grey = true;
      for (int y = 0; y < h && grey; ++y) {
        const uint8_t* row = image->GetScanline(y);
        // A pixel is grey only when all three of its bytes are equal. The first other pixel ends
        // both loops.
        for (int x = 0; x < w; ++x, row += 3)
          if (row[0] != row[1] || row[1] != row[2]) {
            grey = false;
            break;
          }
      }
      image->ReleaseMappedRows();
      return grey;
    }
    default: return true;
  }
}

// ===========================================================================
// Layout conversion

void TIEBitmap::SetPixelFormat(TIEPixelLayout target) {
  // Asking for the current layout does nothing, even for ieNoFormat.
  if (GetPixelFormat() == target) return;
  if (location_ == ieTBitmap) {
    if (target == ieNoFormat) return;  // a platform bitmap always has a format
    ConvertAtTBitmap(target);
    return;
  }
  // The picture is moved out to tmp and a fresh one is allocated in the target layout. If
  // allocation or conversion throws, tmp is moved back, so the bitmap keeps its old layout and
  // pixels.
  ReleaseMappedRows();
  TIEBitmap tmp;
  MoveImageTo(tmp);
  try {
    Allocate(tmp.width_, tmp.height_, target);
    // A picture with no pixels, or one that had no layout, is only reallocated in the new layout.
    if (tmp.layout_ != ieNoFormat && !IsEmpty()) ConvertPixelsFrom(tmp);
  } catch (...) {
    tmp.MoveImageTo(*this);
    throw;
  }
  // The alpha channel went into tmp with the image and is taken back unchanged.
  alpha_ = std::move(tmp.alpha_);
  SyncPalette();
}

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* source) {
  // A null source, the same bitmap or one held in a platform bitmap makes this do nothing.
  if (source == nullptr || source == this || location_ == ieTBitmap) return;
  // Sizes that differ make this return silently, without converting anything or touching alpha.
  if (GetWidth() != source->GetWidth() || GetHeight() != source->GetHeight()) return;
  // An empty picture has no pixels to convert but still takes the alpha channel.
  if (!IsEmpty()) ConvertPixelsFrom(*source);
  // When isAlpha_ is set, the alpha channel is left as it is. Otherwise it follows the source's,
  // and is dropped when the source has none.
  if (!isAlpha_) {
    if (source->HasAlphaChannel())
      GetAlphaChannel()->Assign(source->alpha_.get());
    else
      alpha_.reset();
  }
  SyncPalette();
}

void TIEBitmap::ConvertPixelsFrom(TIEBitmap& src) {
  const TIEPixelLayout S = src.GetPixelFormat(), T = layout_;
  // With no layout on either side there is nothing to convert, and the destination is left as
  // allocated.
  if (S == ieNoFormat || T == ieNoFormat) return;
  if (S == T) {
    CopyRowsFrom(src);
    // Only the entries both palettes have are copied, so a shorter source palette leaves the rest
    // as they were.
    for (int i = 0; i < paletteLength_ && i < src.paletteLength_; ++i) palette_[i] = src.palette_[i];
    return;
  }
  // Pairs that need RGB24 in the middle are converted twice, source to mid and mid to this. The
  // second call always has ieRGB24 as its source, so it never takes this branch again. BW1 from
  // CMYK or CIELab, and BW1 from RGB48 under rule 1, also pass through RGB24.
  if (ConvertsViaRGB24(S, T) || (T == ieBW1 && bwConversion_ == 1 && S == ieRGB48) ||
      (T == ieBW1 && (S == ieCMYK || S == ieCIELab))) {
    TIEBitmap mid;
    mid.SetFileThreshold(fileThreshold_);
    // mid is kept in a temporary file only when this picture is, and in memory otherwise.
    mid.location_ = location_ == ieTempFile ? ieTempFile : ieInMemory;
    mid.Allocate(width_, height_, ieRGB24);
    mid.ConvertPixelsFrom(src);
    ConvertPixelsFrom(mid);
    return;
  }
  if (T == ieBW1) {
    ConvertToBW(src);
    return;
  }

  const int w = width_, h = height_;
  const TIERGB* spal = src.PaletteData();

  if (T == iePalette8) {
    if (S == ieRGB24) {
      // Reduce to ConversionColors colours and index each pixel.
      std::span<TIERGB> map(palette_.get(), 256);
      // The quantizer fills palette_ through map with at most 256 colours, since conversionColors_
      // is capped. Each index it returns is held to 0..255.
      TIEQuantizer quantizer(src, map, std::min(conversionColors_, 256));
      TIEAccessGuard gs(&src, 1), gd(this, 2);
      for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.GetScanline(y);
        uint8_t* d = GetScanline(y);
        for (int x = 0; x < w; ++x) d[x] = uint8_t(std::clamp(quantizer.ColorIndex(RGB24At(s, x)), 0, 255));
      }
      src.ReleaseMappedRows();
      ReleaseMappedRows();
      return;
    }
    if (S == ieBW1) {
      // From black and white, index 0 is black and 1 is white. The other 254 entries are left
      // untouched.
      palette_[0] = TIERGB{0, 0, 0};
      palette_[1] = TIERGB{255, 255, 255};
    } else {
      // From grey layouts the palette is a grey ramp, so each pixel's index is its grey level.
      for (int i = 0; i < 256; ++i) palette_[i] = TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
  }

  TIEAccessGuard gs(&src, 1), gd(this, 2);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.GetScanline(y);
    uint8_t* d = GetScanline(y);
    for (int x = 0; x < w; ++x) {
      switch (T) {
        case iePalette8:
          switch (S) {
            case ieBW1: d[x] = GetPixelBit(s, x) ? 1 : 0; break;
            case ieGray8: d[x] = s[x]; break;
            case ieGray16: d[x] = uint8_t(Word(s, x) >> 8); break;
            case ie32f: d[x] = uint8_t(FloatToLevel(Float(s, x), 255)); break;
            // Sources that reach iePalette8 through RGB24 (or ieRGB24 itself, handled above) never
            // get here, and their cells stay as allocated.
            default: break;
          }
          break;
        case ieGray8:
          switch (S) {
            case ieBW1: d[x] = GetPixelBit(s, x) ? 255 : 0; break;
            // A palette source is read through spal, the source's own palette.
            case iePalette8: d[x] = uint8_t(Lum(spal[s[x]])); break;
            case ieGray16: d[x] = uint8_t(Word(s, x) >> 8); break;
            case ieRGB24: d[x] = uint8_t(Lum(RGB24At(s, x))); break;
            case ie32f: d[x] = uint8_t(FloatToLevel(Float(s, x), 255)); break;
            case ieRGB48: d[x] = uint8_t(Lum48(Word(s, 3 * x), Word(s, 3 * x + 1), Word(s, 3 * x + 2))); break;
            default: break;
          }
          break;
        case ieGray16: {
          int v = 0;
          switch (S) {
            case ieBW1: v = GetPixelBit(s, x) ? 65535 : 0; break;
            case iePalette8: v = Grey16Of(spal[s[x]]); break;
            // Multiplying by 257 maps 0..255 onto 0..65535 exactly, since 255 * 257 = 65535.
            case ieGray8: v = s[x] * 257; break;
            case ieRGB24: v = Grey16Of(RGB24At(s, x)); break;
            case ie32f: v = FloatToLevel(Float(s, x), 65535); break;
            case ieRGB48:
              // The weights add up to 1000, so white 65535 stays 65535.
              v = int((int64_t(Word(s, 3 * x)) * 212 + int64_t(Word(s, 3 * x + 1)) * 713 + int64_t(Word(s, 3 * x + 2)) * 75) /
                      1000);
              break;
            default: break;
          }
          PutWord(d, x, uint16_t(std::clamp(v, 0, 65535)));
          break;
        }
        case ieRGB24:
          PutRGB24(d, x, ColourOfCell(S, s, x, spal));
          break;
        case ie32f: {
          float v = 0;
          switch (S) {
            // Float cells hold 0..1 for these sources.
            case ieBW1: v = GetPixelBit(s, x) ? 1.0f : 0.0f; break;
            case iePalette8: v = FloatOf(spal[s[x]]); break;
            case ieGray8: v = float(s[x] / 255.0); break;
            case ieGray16: v = float(Word(s, x) / 65535.0); break;
            case ieRGB24: v = FloatOf(RGB24At(s, x)); break;
            case ieRGB48:
              // Each word is scaled down by 256 and then 255, and the result is not pinned to
              // 0..1.
              v = float((Word(s, 3 * x) * 0.2126 / 256 + Word(s, 3 * x + 1) * 0.7152 / 256 +
                         Word(s, 3 * x + 2) * 0.0722 / 256) /
                        255);
              break;
            default: break;
          }
          PutFloat(d, x, v);
          break;
        }
        case ieRGB48:
          switch (S) {
            case ieBW1: {
              const uint16_t v = GetPixelBit(s, x) ? 65535 : 0;
              PutRGB48(d, x, v, v, v);
              break;
            }
            case iePalette8: {
              const TIERGB c = spal[s[x]];
              // Multiplying by 257 turns each 8-bit channel into the full 16-bit range.
              PutRGB48(d, x, uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257));
              break;
            }
            case ieGray8: {
              const uint16_t v = uint16_t(s[x] * 257);
              PutRGB48(d, x, v, v, v);
              break;
            }
            case ieGray16: {
              const uint16_t v = Word(s, x);
              PutRGB48(d, x, v, v, v);
              break;
            }
            case ieRGB24: {
              const TIERGB c = RGB24At(s, x);
              PutRGB48(d, x, uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257));
              break;
            }
            case ie32f: {
              const uint16_t v = uint16_t(FloatToLevel(Float(s, x), 65535));
              PutRGB48(d, x, v, v, v);
              break;
            }
            default: break;
          }
          break;
        case ieCMYK:  // from ieRGB24 only (others come through it)
          // Every other source reaches CMYK through the RGB24 picture built above.
          IEWriteCMYKCell(d + 4 * int64_t(x), IERGBToCMYK(RGB24At(s, x)));
          break;
        case ieCIELab: {  // from ieRGB24 only
          uint8_t L;
          int8_t a, b;
          RGBToCIELab(RGB24At(s, x).Packed(), L, a, b);
          uint8_t* p = d + 3 * int64_t(x);
          // a and b are stored as their raw bytes, and ColourOfCell reads them back as signed.
          p[0] = L, p[1] = uint8_t(a), p[2] = uint8_t(b);
          break;
        }
        default: break;
      }
    }
  }
  src.ReleaseMappedRows();
  ReleaseMappedRows();
}

void TIEBitmap::ConvertToBW(TIEBitmap& src) {
  const TIEPixelLayout S = src.GetPixelFormat();
  const int w = width_, h = height_;
  const TIERGB* spal = src.PaletteData();
  // Any rule other than 0 or 1 leaves the destination rows untouched.
  if (bwConversion_ != 0 && bwConversion_ != 1) return;  // no rule: the bits stay as allocated
  if (bwConversion_ == 1) {
    // The threshold operation itself, at the mean luminance, reading each
    // pixel's level as that operation does (floats not pinned to 0..1).
    TIEAccessGuard gs(&src, 1);
    TIEProgressRec quiet;
    // -1 is passed through to ConvertToBWByThreshold unchanged.
    ConvertToBWByThreshold(src, *this, -1, quiet);
    return;
  }
  TIEAccessGuard gs(&src, 1), gd(this, 2);
  // A row of w pixels needs (w + 7) / 8 bytes. For example, w = 10 needs 2 bytes.
  const int bytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.GetScanline(y);
    uint8_t* d = GetScanline(y);
    // Bits are only ever ORed in below, so each row is cleared first.
    std::memset(d, 0, size_t(bytes));
    // Grey >> 2 is 0..63, the same range as kDither. Grey 128 gives 32, which sets the 32 cells
    // whose matrix value is below 32. Grey 255 gives 63, which sets 63 of the 64 cells. Grey 0
    // sets none. A set bit is index 1, which is white in PlatformPalette.
    for (int x = 0; x < w; ++x)
      if (kDither[x & 7][y & 7] < (BWGreyOfCell(S, s, x, spal) >> 2)) d[x >> 3] |= IEBitMask[x & 7];
  }
  src.ReleaseMappedRows();
  ReleaseMappedRows();
}

void TIEBitmap::ConvertAtTBitmap(TIEPixelLayout target) {
  // Without a platform bitmap there is nothing to convert.
  if (tbitmap_ == nullptr) return;
  if (target == ieGray16) target = ieGray8;  // the platform bitmap holds grey in 8 bits
  // Layouts the platform bitmap cannot hold throw before anything is changed.
  if (const char* msg = IENotAtTBitmapMessage(target)) throw EInvalidGraphicOperation(msg);
  SyncTBitmap();
  if (layout_ == ieNoFormat) {
    // 4, 15, 16 or 32 bits: the platform converts to 24 bits itself.
    tbitmap_->SetPixelFormat(pf24bit);
    SyncTBitmap();
    if (target == ieRGB24) return;
  }
  if (layout_ == target) return;
  // An empty picture has no pixels, so only the platform format, layout and geometry are changed.
  if (width_ == 0 || height_ == 0) {
    SetPlatformFormatFor(target);
    if (target == ieGray8) tbitmap_->SetPalette(GreyQuads());
    layout_ = target;
    RecomputeGeometry();
    SyncTBitmap();
    return;
  }
  // Convert a copy in memory with the container's own rules and write it back
  // into the platform bitmap.
  TIEBitmap work;
  work.SetFileThreshold(fileThreshold_);
  work.location_ = ieInMemory;
  work.bwConversion_ = bwConversion_;
  work.conversionColors_ = conversionColors_;
  // work carries the same conversion rules, so the result matches what a bitmap in memory would
  // give.
  work.AssignImage(this);
  if (target == ieBW1 && work.GetPixelFormat() == ieRGB24 && bwConversion_ == 0) {
    // A platform bitmap dithers as the ordered-dither operation does (near
    // white stays white), not with the container's own level.
    TIEProgressRec quiet;
    OrderedDitherToBW(work, quiet);
  } else {
    work.SetPixelFormat(target);
  }
  // Shrinking to one pixel first means the platform's own format change has only one pixel of old
  // data to convert.
  tbitmap_->SetSize(1, 1);
  SetPlatformFormatFor(target);
  tbitmap_->SetSize(work.width_, work.height_);
  if (target == ieGray8) tbitmap_->SetPalette(GreyQuads());
  layout_ = target;
  RecomputeGeometry();
  // Only an 8-bit palette picture keeps a palette here. It is the 256 entries the in-memory
  // conversion built.
  if (target == iePalette8) {
    if (!palette_) palette_.reset(new TIERGB[256]());
    paletteLength_ = 256;
    for (int i = 0; i < 256; ++i) palette_[i] = work.palette_[i];
  } else {
    palette_.reset();
    paletteLength_ = 0;
  }
  // The rows are rebuilt for the resized platform bitmap before CopyRowsFrom writes into them.
  BuildRowCache();
  SyncPalette();
  platformPalette_ = tbitmap_->Palette();
  CopyRowsFrom(work);
  tbitmap_->Changed();
  SyncTBitmap();
}

// ===========================================================================
// Platform bitmaps

namespace {

// The platform format and palette that hold a layout (pfCustom for layouts
// that have none).
TPixelFormat PlatformFormatOf(TIEPixelLayout l) {
  switch (l) {
    case ieBW1: return pf1bit;
    case iePalette8:
    case ieGray8:
    case ieGray16:
    // Grey16 and float layouts map to 8 bits, because copying to the platform narrows them to one
    // byte per pixel.
    case ie32f: return pf8bit;
    case ieRGB24: return pf24bit;
    default: return pfCustom;
  }
}

void RefuseAtTBitmap(TIEPixelLayout l) {
  if (l == ieCMYK) throw EInvalidGraphicOperation("CMYK to TBitmap not supported");
  if (l == ieRGB48) throw EInvalidGraphicOperation("RGB48 to TBitmap not supported");
  if (l == ieCIELab) throw EInvalidGraphicOperation("CIELab to TBitmap not supported");
}

}  // namespace

std::vector<TRGBQuad> TIEBitmap::PlatformPalette() {
  switch (GetPixelFormat()) {
    // In the 1-bit palette, index 0 is black and index 1 is white.
    case ieBW1: return {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    case iePalette8: {
      std::vector<TRGBQuad> pal(256);
      for (int i = 0; i < 256; ++i) {
        const TIERGB c = GetPaletteEntry(i);
        // TRGBQuad takes blue, green, red and a reserved 0, in that order.
        pal[size_t(i)] = TRGBQuad{c.b, c.g, c.r, 0};
      }
      return pal;
    }
    case ieGray8:
    case ieGray16:
    // Every grey layout is shown through the 256-step ramp. RGB24 and the rest get no palette.
    case ie32f: return GreyQuads();
    default: return {};
  }
}

void TIEBitmap::CopyToTBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) return;
  const TIEPixelLayout l = GetPixelFormat();
  // Copying a bitmap onto the platform bitmap it already holds is skipped.
  if (bitmap == tbitmap_) return;  // it is already this picture
  bitmap->SetSize(1, 1);
  // The target is set to 1x1 before the check, so a refused or pfCustom layout leaves it at one
  // pixel.
  RefuseAtTBitmap(l);
  const TPixelFormat pf = PlatformFormatOf(l);
  if (pf == pfCustom) return;
  const int w = GetWidth(), h = GetHeight();
  // Every row is written below: no fill pass.
  bitmap->AllocateUninitialised(w, h, pf);
  bitmap->SetPalette(PlatformPalette());
  TIEAccessGuard g(this, 1);
  // The bytes that hold pixels; row padding stays 0.
  const size_t used = size_t((int64_t(w) * BitsPerPixelOf(pf) + 7) / 8);
  const auto copyRow = [&](const uint8_t* s, uint8_t* d) {
    if (l == ieGray16) {
      // Each 16-bit grey is cut to its high byte, and each float is scaled and clamped by
      // FloatToLevel.
      for (int x = 0; x < w; ++x) d[x] = uint8_t(Word(s, x) >> 8);
    } else if (l == ie32f) {
      for (int x = 0; x < w; ++x) d[x] = uint8_t(FloatToLevel(Float(s, x), 255));
    } else {
      std::memcpy(d, s, used);
    }
  };
  if (location_ == ieTempFile) {
    // For a picture in a temporary file, rows are fetched and copied one at a time on this thread.
    for (int y = 0; y < h; ++y) copyRow(GetScanline(y), bitmap->ScanLine(y));
  } else {
    // Rows in memory: their addresses are taken first, then copied in bands.
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = GetScanline(y);
    // Only this thread calls GetScanline. The worker bands just read the collected addresses and
    // write their own rows of bitmap.
    ParallelRowsByPixels(0, h, w, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) copyRow(rows[size_t(y)], bitmap->ScanLine(y));
    });
  }
  ReleaseMappedRows();
  bitmap->Changed();
}

void TIEBitmap::MoveToTBitmap(TBitmap& bitmap) {
  const TIEPixelLayout l = GetPixelFormat();
  // Unlike CopyToTBitmap, a refused layout throws here before the bitmap is checked against
  // tbitmap_.
  RefuseAtTBitmap(l);
  if (&bitmap == tbitmap_) return;
  const TPixelFormat pf = PlatformFormatOf(l);
  // Rows of the same length in a block of its own: the block changes hands.
  // Its row padding is cleared first, as a copy would leave it.
  const bool sameRows = location_ == ieInMemory && !memoryNotOwned_ && !block_.Empty() &&
                        alignedStart_ == block_.Data() && (l == ieRGB24 || l == ieGray8 || l == iePalette8 || l == ieBW1) &&
                        rowLength_ == BytesPerScanLine(width_, BitsPerPixelOf(pf)) && width_ > 0 && height_ > 0;
  // Pictures whose block cannot be handed over (file-backed, borrowed memory, offset data, Grey16
  // or float cells, or a different stride) are copied instead, and then freed.
  if (!sameRows) {
    CopyToTBitmap(&bitmap);
    FreeImage(true);
    return;
  }
  const size_t used = size_t((int64_t(width_) * bitsPerPixel_ + 7) / 8);
  // For example, a 24-bit row of width 10 uses 30 bytes. If rowLength_ is 32, the last 2 bytes of
  // each row are zeroed.
  if (used < size_t(rowLength_)) {
    const int64_t stride = rowLength_;
    uint8_t* base = alignedStart_;
    ParallelRowsByPixels(0, height_, width_, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) std::memset(base + stride * y + used, 0, size_t(stride) - used);
    });
  }
  // The palette is built before FreeImage, while the layout and palette are still present.
  std::vector<TRGBQuad> palette = PlatformPalette();
  const int w = width_, h = height_;
  // The block is moved out before FreeImage, so freeing the picture does not release the pixels
  // the bitmap adopts.
  TPixelMemory block = std::move(block_);
  FreeImage(true);
  bitmap.AdoptPixels(std::move(block), w, h, pf, palette);
}

void TIEBitmap::CopyFromTBitmap(TBitmap* bitmap) {
  // A null bitmap, or the one this already wraps, is ignored.
  if (bitmap == nullptr || bitmap == tbitmap_) return;
  const TPixelFormat pf = bitmap->PixelFormat();
  if (location_ == ieTBitmap) {
    ReleaseMappedRows();
    if (tbitmap_ == nullptr) {
      tbitmap_ = new TBitmap();
      tbitmapNotOwned_ = false;
    }
    CopyTBitmapPixels(*bitmap, *tbitmap_);
    // Only the indexed formats carry a palette over.
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) tbitmap_->SetPalette(bitmap->Palette());
    // Formats without a container layout change as they do in memory: 1 bit
    // with colours and 4 bits to 8-bit palette pictures, the rest to 24 bits.
    if ((pf == pf1bit && !IsMonochrome(bitmap->Palette())) || pf == pf4bit)
      tbitmap_->SetPixelFormat(pf8bit);
    else if (pf != pf1bit && pf != pf8bit && pf != pf24bit)
      tbitmap_->SetPixelFormat(pf24bit);
    alpha_.reset();
    // The bitwise complement always differs from the current counter, so the row cache is rebuilt
    // on the next access.
    rowCacheCounter_ = ~tbitmap_->ChangeCounter();
    SyncTBitmap();
    full_ = false;
    return;
  }

  const auto& pal = bitmap->Palette();
  const bool monochrome = pf == pf1bit && IsMonochrome(pal);
  TIEPixelLayout l;
  switch (pf) {
    case pf1bit: l = monochrome ? ieBW1 : iePalette8; break;
    case pf4bit:
    case pf8bit: l = iePalette8; break;
    case pf15bit:
    case pf16bit:
    case pf24bit:
    case pf32bit: l = ieRGB24; break;
    // A format outside this list leaves the picture untouched.
    default: return;  // device-dependent or custom: nothing
  }
  const int w = bitmap->Width(), h = bitmap->Height();
  Allocate(w, h, l);
  if (l == iePalette8) {
    // Palette entries past the bitmap's own palette are filled with a default TIERGB. Each
    // platform quad is read blue, green, red.
    for (int i = 0; i < 256; ++i)
      palette_[i] = i < int(pal.size()) ? TIERGB{pal[size_t(i)].rgbBlue, pal[size_t(i)].rgbGreen, pal[size_t(i)].rgbRed}
                                        : TIERGB{};
  }
  TIEAccessGuard g(this, 2);
  // Only the bytes both rows hold are copied, the shorter of the two strides.
  const int n = static_cast<int>(std::min<int64_t>(rowLength_, bitmap->BytesPerLine()));
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = bitmap->ScanLine(y);
    uint8_t* d = GetScanline(y);
    switch (pf) {
      case pf1bit:
        if (monochrome) {
          std::memcpy(d, s, size_t(n));
        } else {
          // A coloured 1-bit bitmap becomes indices 0 and 1 into the palette copied above.
          for (int x = 0; x < w; ++x) d[x] = GetPixelBit(s, x) ? 1 : 0;
        }
        break;
      case pf4bit:
        // The even pixel is the high nibble. For example, x = 3 reads the low nibble of s[1].
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case pf8bit:
      case pf24bit: std::memcpy(d, s, size_t(n)); break;
      case pf15bit:
        for (int x = 0; x < w; ++x) {
          const uint16_t v = Word(s, x);
          // 15-bit cells are 5:5:5 with red highest. Each channel is shifted left by 3, so 31
          // becomes 248.
          PutRGB24(d, x, MakeRGB(uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t((v & 31) << 3)));
        }
        break;
      case pf16bit:
        for (int x = 0; x < w; ++x) {
          const uint16_t v = Word(s, x);
          // 16-bit cells are 5:6:5, with green shifted left by 2, so 63 becomes 252.
          PutRGB24(d, x, MakeRGB(uint8_t(((v >> 11) & 31) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)));
        }
        break;
      case pf32bit:
        // Only the first three bytes of each 4-byte cell are kept, and the fourth is dropped.
        for (int x = 0; x < w; ++x) std::memcpy(d + 3 * int64_t(x), s + 4 * int64_t(x), 3);
        break;
      default: break;
    }
  }
  ReleaseMappedRows();
  full_ = false;
}
