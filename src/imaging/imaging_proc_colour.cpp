// Colour and tone operations of TImagingProc and the plain routines behind
// them: grey conversion, per-channel threshold, negative, histogram
// equalisation, histograms, colour counting, optimal palettes, colour
// reduction and the 1-bit helpers.
#include <algorithm>
#include <cstring>
#include <span>

#include "imaging/cmyk_conversion.h"
#include "imaging/quantiser.h"
#include "imaging/colour_hash.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_routines.h"
#include "imaging/imaging_proc.h"
#include "platform/bitmap.h"

namespace {

// ---- per-pixel formulas --------------------------------------------------------

inline int Luminance(int r, int g, int b) { return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100; }
inline int Luminance(TIERGB c) { return Luminance(c.r, c.g, c.b); }

// Pixel bytes lie blue, green, red in memory: WriteRGB stores c.b at p[0], and ThresholdCore
// handles p[2] as the red channel.
inline TIERGB ReadRGB(const uint8_t* p) { return TIERGB{p[0], p[1], p[2]}; }
inline void WriteRGB(uint8_t* p, TIERGB c) { p[0] = c.b, p[1] = c.g, p[2] = c.r; }

// Both tests can fire on one value. With lowLimit 100, highLimit 200, lowValue 250 and highValue
// 255, an input of 50 first becomes 250 and then, being above 200, ends as 255.
inline uint8_t ThresholdChannel(uint8_t c, uint8_t lowLimit, uint8_t highLimit, uint8_t lowValue, uint8_t highValue) {
  if (c <= lowLimit) c = lowValue;
  if (c > highLimit) c = highValue;  // tested on the possibly changed value
  return c;
}

inline TIERGB NegativeRGB(TIERGB c) { return TIERGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)}; }

// Reads a 16-bit sample stored low byte first; PutWord writes it back in the same order.
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

// Channel levels of one pixel for the mean colour.
TIERGB MeanLevel(TIEPixelLayout l, const uint8_t* row, int x, TIEBitmap& bitmap) {
  // Brings every layout to 8-bit levels. A 16-bit sample is scaled by 255/65535, so 32768 gives
  // 127. A float is multiplied by 255, truncated and clamped to a byte. Layouts not listed give
  // black.
  switch (l) {
    case ieBW1: {
      const uint8_t v = GetPixelBit(row, x) ? 255 : 0;
      return TIERGB{v, v, v};
    }
    case iePalette8: return bitmap.GetPaletteEntry(row[x]);
    case ieGray8: return TIERGB{row[x], row[x], row[x]};
    case ieGray16: {
      const uint8_t v = uint8_t(uint32_t(Word(row + 2 * x)) * 255 / 65535);
      return TIERGB{v, v, v};
    }
    case ieRGB24: return ReadRGB(row + 3 * x);
    case ie32f: {
      float f;
      std::memcpy(&f, row + 4 * x, 4);
      const uint8_t v = ClampToByte(Trunc(double(f) * 255));
      return TIERGB{v, v, v};
    }
    case ieCMYK: return IECMYKToRGB(IEReadCMYKCell(row + 4 * x));
    case ieRGB48: {
      const uint8_t* p = row + 6 * x;
      return MakeRGB(uint8_t(uint32_t(Word(p)) * 255 / 65535), uint8_t(uint32_t(Word(p + 2)) * 255 / 65535),
                     uint8_t(uint32_t(Word(p + 4)) * 255 / 65535));
    }
    case ieCIELab: return CIELabToRGB(row[3 * x], int8_t(row[3 * x + 1]), int8_t(row[3 * x + 2]));
    default: return TIERGB{};
  }
}

// A rectangle clipped to the picture.
struct TClip {
  int x1, y1, x2, y2;
  // The upper bounds are exclusive, so a box with x2 equal to x1 covers no pixel.
  bool Empty() const { return x2 <= x1 || y2 <= y1; }
};
TClip Clip(TIEBitmap& b, int x1, int y1, int x2, int y2) {
  // The box is only cut at the picture's edges. For example, x1 = -5 and x2 = 1000 on a 640-wide
  // picture give columns 0 up to but not including 640.
  return TClip{std::max(x1, 0), std::max(y1, 0), std::min(x2, b.GetWidth()), std::min(y2, b.GetHeight())};
}

// Colours asked of the quantiser: at least one, and no picture has more
// than 2^24 of them (larger counts would only allocate).
int PaletteCountFor(int asked) { return std::clamp(asked, 1, 1 << 24); }

// Each byte value maps to 24 bytes, three per pixel for its eight pixels, with bit 7 as the
// leftmost pixel. For example, 0xA0 makes pixels 0 and 2 white (all three bytes 255) and the
// others 0.
std::array<std::array<uint8_t, 24>, 256> MakeExpandTable() {
  std::array<std::array<uint8_t, 24>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) {
      const uint8_t level = (v & (0x80 >> bit)) ? 255 : 0;
      t[size_t(v)][size_t(3 * bit)] = t[size_t(v)][size_t(3 * bit + 1)] = t[size_t(v)][size_t(3 * bit + 2)] = level;
    }
  return t;
}

// Conversion progress: per = 100 / (height + 0.5), trunc((row + 1) x per) after each row.
struct TConversionProgress {
  TIEProgressRec& rec;
  // The 0.5 keeps a height of 0 from dividing by zero. For a height of 9, Per is 100 / 9.5 =
  // 10.526, and the last row reports trunc(9 x 10.526) = 94.
  TConversionProgress(TIEProgressRec& r, int height) : rec(r) { rec.Per = 100.0 / (height + 0.5); }
  void Row(int y) const {
    if (rec.Assigned()) rec.Report(std::min(100, Trunc((y + 1) * rec.Per)));
  }
};

}  // namespace

// Built once at static initialisation; BuildBWExpandTable fills it again with the same contents.
std::array<std::array<uint8_t, 24>, 256> IEBWExpandTable = MakeExpandTable();

void BuildBWExpandTable() { IEBWExpandTable = MakeExpandTable(); }

// Ordered-dither thresholds from 0 to 63, indexed [x & 7][y & 7] by OrderedDitherToBW against a
// level of 0..64.
const int32_t IEDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// ===========================================================================
// Cores

void ConvertToGrayCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  // Any layout other than ieRGB24 is left untouched without notice.
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  const TIERowProgress rows(progress, c.y1, c.y2);
  for (int y = c.y1; y < c.y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      const uint8_t l = uint8_t(Luminance(ReadRGB(row + 3 * x)));
      // All three channels get the truncated weighted luminance.
      WriteRGB(row + 3 * x, TIERGB{l, l, l});
    }
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
}

void ThresholdCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIERGB lowLimit, TIERGB highLimit,
                   TIERGB lowValue, TIERGB highValue, const TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  if (lowLimit == TIERGB{0, 0, 0} && highLimit == TIERGB{255, 255, 255}) return;
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  const TIERowProgress rows(progress, c.y1, c.y2);
  for (int y = c.y1; y < c.y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      uint8_t* p = row + 3 * x;
      // Byte offsets 2, 1 and 0 are red, green and blue, and each channel has its own limits and
      // values.
      p[2] = ThresholdChannel(p[2], lowLimit.r, highLimit.r, lowValue.r, highValue.r);
      p[1] = ThresholdChannel(p[1], lowLimit.g, highLimit.g, lowValue.g, highValue.g);
      p[0] = ThresholdChannel(p[0], lowLimit.b, highLimit.b, lowValue.b, highValue.b);
    }
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
}

void NegativeCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  // Negating the palette changes every pixel that uses an entry, including pixels outside the
  // given area.
  if (l == iePalette8) {
    // The whole palette, whatever the area; no progress.
    for (int i = 0; i < bitmap.GetPaletteLength(); ++i)
      bitmap.SetPaletteEntry(i, NegativeRGB(bitmap.GetPaletteEntry(i)).Packed());
    return;
  }
  if (l == ieNoFormat) return;
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  const TIERowProgress rows(progress, c.y1, c.y2);
  for (int y = c.y1; y < c.y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      switch (l) {
        // A 1-bit pixel is flipped in place by XOR with its mask bit.
        case ieBW1: row[x >> 3] ^= IEBitMask[x & 7]; break;
        case ieGray8: row[x] = uint8_t(255 - row[x]); break;
        case ieGray16: PutWord(row + 2 * x, uint16_t(65535 - Word(row + 2 * x))); break;
        case ieRGB24: WriteRGB(row + 3 * x, NegativeRGB(ReadRGB(row + 3 * x))); break;
        case ie32f: {
          float f;
          std::memcpy(&f, row + 4 * x, 4);
          // Values outside 0..1 are mirrored as well: 1.5 becomes -0.5.
          f = 1.0f - f;
          std::memcpy(row + 4 * x, &f, 4);
          break;
        }
        case ieCMYK: {
          // CMYK is negated through RGB and converted back, so the result depends on the two
          // conversions as well as on the negation.
          const TIERGB n = NegativeRGB(IECMYKToRGB(IEReadCMYKCell(row + 4 * x)));
          IEWriteCMYKCell(row + 4 * x, IERGBToCMYK(n));
          break;
        }
        case ieRGB48:
          for (int k = 0; k < 3; ++k) PutWord(row + 6 * x + 2 * k, uint16_t(65535 - Word(row + 6 * x + 2 * k)));
          break;
        case ieCIELab: {
          uint8_t* p = row + 3 * x;
          // The L byte is written through the reference p[0] that RGBToCIELab receives; a and b
          // come back as signed bytes.
          const TIERGB n = NegativeRGB(CIELabToRGB(p[0], int8_t(p[1]), int8_t(p[2])));
          int8_t a, b;
          RGBToCIELab(n.Packed(), p[0], a, b);
          p[1] = uint8_t(a), p[2] = uint8_t(b);
          break;
        }
        default: break;
      }
    }
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
}

void HistAutoEqualizeCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieRGB24 || bitmap.IsEmpty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // The picture as it was before the operation, for the neighbourhoods.
  std::vector<uint8_t> src(size_t(w) * 3 * size_t(h));
  // A full copy is made so that each neighbourhood mean reads the original pixels and not ones
  // this loop has already rewritten.
  for (int y = 0; y < h; ++y) std::memcpy(src.data() + size_t(y) * 3 * w, bitmap.GetScanline(y), size_t(3 * w));
  auto at = [&](int x, int y) { return src.data() + (size_t(y) * w + size_t(x)) * 3; };

  // 1. Luminance histogram of the whole picture.
  std::array<uint32_t, 256> count{};
  // The histogram covers the whole picture, even when only part of it is mapped.
  for (size_t i = 0; i < src.size(); i += 3) ++count[size_t(Luminance(ReadRGB(src.data() + i)))];
  // 2. Start and end output level of every input level.
  const double S = double(w) * double(h) / 256.0;
  int start[256], end[256];
  double A = 0;
  int level = 0;
  // For each input level, start and end record the output levels its pixels span. With S =
  // 39.0625, a first level holding 100 pixels moves the running sum 100 -> 60.94 -> 21.88, so
  // start = 0 and end = 2.
  for (int l = 0; l < 256; ++l) {
    start[l] = std::min(level, 255);
    A += count[size_t(l)];
    while (A > S) {
      A -= S;
      ++level;
    }
    end[l] = std::min(level, 255);
  }
  // 3. Each channel mapped by the pixel's level and its neighbourhood's mean.
  auto mapChannel = [&](int c, int l, int m) {
    // The span of the pixel's luminance l decides the case, while start and end of the channel
    // value c give the output. A single-level span, or a neighbourhood mean m outside the span,
    // picks an end of c's span; otherwise the midpoint is used.
    if (start[l] == end[l]) return start[c];
    if (m > end[l]) return end[c];
    if (m < start[l]) return start[c];
    return (start[c] + end[c]) / 2;
  };
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  const TIERowProgress rows(progress, c.y1, c.y2);
  for (int y = c.y1; y < c.y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Neighbours are clamped to the picture, so edge pixels repeat themselves in their own 3
          // x 3 block.
          const TIERGB n = ReadRGB(at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)));
          sr += n.r, sg += n.g, sb += n.b;
        }
      // The mean uses integer division per channel before taking the luminance.
      const int m = Luminance(sr / 9, sg / 9, sb / 9);
      const TIERGB p = ReadRGB(at(x, y));
      const int l = Luminance(p);
      WriteRGB(row + 3 * x, MakeRGB(uint8_t(mapChannel(p.r, l, m)), uint8_t(mapChannel(p.g, l, m)),
                                    uint8_t(mapChannel(p.b, l, m))));
    }
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
}

void HistogramCore(TIEBitmap& bitmap, TIEHistogram& histogram, int x1, int y1, int x2, int y2, TIEMask* mask) {
  // The histogram is cleared first, so a picture that is not ieRGB24 returns all zeros.
  histogram.fill(TIEHistogramEntry{});
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  // A null or empty mask counts every pixel in the box. Otherwise pixels whose mask value is 0 are
  // skipped, using the same coordinates as the bitmap.
  const bool all = mask == nullptr || mask->IsEmpty();
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  for (int y = c.y1; y < c.y2; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      if (!all && mask->GetPixel(x, y) == 0) continue;
      const TIERGB p = ReadRGB(row + 3 * x);
      ++histogram[p.r].r;
      ++histogram[p.g].g;
      ++histogram[p.b].b;
      ++histogram[size_t(Luminance(p))].gray;
    }
  }
  bitmap.ReleaseMappedRows();
}

int CountColorsCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2) {
  if (bitmap.GetPixelFormat() != ieRGB24) return 0;
  THash1 hash(13);
  const TClip c = Clip(bitmap, x1, y1, x2, y2);
  for (int y = c.y1; y < c.y2; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = c.x1; x < c.x2; ++x) {
      const TIERGB p = ReadRGB(row + 3 * x);
      // Each colour is packed into one 24-bit key; (r, g, b) = (1, 2, 3) becomes 66051.
      hash.AddKey(int32_t(p.r) * 65536 + int32_t(p.g) * 256 + p.b);
    }
  }
  bitmap.ReleaseMappedRows();
  return hash.Count();
}

// The result is the mean of the row means, and each of those is truncated. For example, a 3-wide
// row with levels 0, 0, 1 adds 0. An empty picture returns 0, 0, 0.
void GetAverageColor(TIEBitmap& bitmap, int& r, int& g, int& b) {
  r = g = b = 0;
  if (bitmap.IsEmpty()) return;
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  int64_t sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    int64_t rr = 0, rg = 0, rb = 0;
    for (int x = 0; x < w; ++x) {
      const TIERGB c = MeanLevel(l, row, x, bitmap);
      rr += c.r, rg += c.g, rb += c.b;
    }
    sr += rr / w, sg += rg / w, sb += rb / w;
  }
  bitmap.ReleaseMappedRows();
  r = int(sr / h), g = int(sg / h), b = int(sb / h);
}

// The method argument is ignored. The palette is filled by the quantiser constructed on its span,
// and q itself is then discarded.
void CalcOptimalPaletteCore(TIEBitmap& bitmap, std::vector<TIERGB>& palette, int /*method*/, int count) {
  // An empty picture still gets the quantiser's palette of `count` entries.
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  // A count of 0 or less still asks for one colour.
  count = PaletteCountFor(count);
  palette.assign(size_t(count), TIERGB{});
  TIEQuantizer q(bitmap, std::span<TIERGB>(palette), count);
}

// The distance is the sum of the absolute channel differences, at most 765, so a start of 1000
// lets entry 0 win first. Ties keep the lower index, and a count of 0 returns 0.
int FindNearestColorIndex(const TIERGB* palette, int count, TIERGB colour) {
  int best = 1000, result = 0;
  for (int k = 0; k < count; ++k) {
    const int d = std::abs(int(palette[k].r) - colour.r) + std::abs(int(palette[k].g) - colour.g) +
                  std::abs(int(palette[k].b) - colour.b);
    if (d < best) best = d, result = k;
  }
  return result;
}

// Converts the whole picture to a new 1-bit bitmap, ignoring any selection.
void OrderedDitherToBW(TIEBitmap& bitmap, TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const TConversionProgress rows(progress, h);
  TIEBitmap bw;
  bw.SetFileThreshold(bitmap.FileThreshold());
  bw.Allocate(w, h, ieBW1);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.GetScanline(y);
    uint8_t* d = bw.GetScanline(y);
    // The row is cleared because the loop below only sets bits.
    std::memset(d, 0, size_t(bw.GetRowLength()));
    for (int x = 0; x < w; ++x) {
      const TIERGB p = ReadRGB(s + 3 * x);
      // A level is luminance / 4, from 0 to 63. Near-white pixels (all channels above 250) get 64,
      // which beats every matrix entry, so they are always set. Level 0 never beats an entry of 0,
      // so those pixels stay clear.
      const int level = (p.r > 250 && p.g > 250 && p.b > 250) ? 64 : Luminance(p) / 4;
      if (level > IEDitherMatrix[x & 7][y & 7]) d[x >> 3] |= IEBitMask[x & 7];
    }
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
  bw.ReleaseMappedRows();
  // The picture is replaced by the 1-bit result; the source scanlines were released just before.
  bitmap.AssignImage(&bw);
}

// A threshold of -1 uses the mean colour's luminance and -2 the maximum-entropy level, as resolved
// in ConvertToBWByThreshold.
void ThresholdToBWCore(TIEBitmap& bitmap, int threshold, TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieRGB24 || bitmap.IsEmpty()) return;
  TIEBitmap bw;
  bw.SetFileThreshold(bitmap.FileThreshold());
  bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ieBW1);
  ConvertToBWByThreshold(bitmap, bw, threshold, progress);
  bitmap.AssignImage(&bw);
}

// Replaces each pixel by the quantiser's palette colour for it. The picture stays 24-bit, and
// pixels are visited across the whole picture.
void QuantizeRGB24(TIEBitmap& bitmap, int count, std::vector<TIERGB>* palette, TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieRGB24) return;
  // The picture stays 24-bit, so the colours are not bound to a 256-entry palette.
  count = PaletteCountFor(count);
  std::vector<TIERGB> pal(static_cast<size_t>(count));
  TIEQuantizer q(bitmap, std::span<TIERGB>(pal), count);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const TConversionProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x) WriteRGB(row + 3 * x, pal[size_t(q.ColorIndex(ReadRGB(row + 3 * x)))]);
    rows.Row(y);
  }
  bitmap.ReleaseMappedRows();
  // The palette is copied out only when the caller asks for it.
  if (palette != nullptr) *palette = pal;
}

// Returns null for an empty picture, for a single colour, or as soon as a third colour is met.
// Otherwise pixels of colour0 are clear bits and those of colour1 are set bits.
std::unique_ptr<TIEBitmap> ConvertToBWIfTwoColors(TIEBitmap& bitmap, TIERGB& colour0, TIERGB& colour1) {
  if (bitmap.IsEmpty()) return nullptr;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  auto bw = std::make_unique<TIEBitmap>();
  bw->SetFileThreshold(bitmap.FileThreshold());
  bw->Allocate(w, h, ieBW1);
  // The colours are handed out as they are met, so after a nil result they
  // still name the first (and second) colour of the scan.
  int found = 0;
  // The references write straight into the caller's arguments as colours are found.
  TIERGB& c0 = colour0;
  TIERGB& c1 = colour1;
  for (int y = 0; y < h; ++y) {
    // Each row is built in a buffer and copied in whole, so the early null return leaves no partly
    // written row behind.
    std::vector<uint8_t> bits(size_t(bw->GetRowLength()), 0);
    for (int x = 0; x < w; ++x) {
      const TIERGB c = bitmap.GetPixelAsRGB(x, y);
      if (found == 0) c0 = c, found = 1;
      if (c == c0) continue;  // bit 0
      if (found == 1) {
        c1 = c, found = 2;
      } else if (!(c == c1)) {
        bitmap.ReleaseMappedRows();
        return nullptr;  // a third colour
      }
      bits[size_t(x >> 3)] |= IEBitMask[x & 7];
    }
    std::memcpy(bw->GetScanline(y), bits.data(), bits.size());
  }
  bitmap.ReleaseMappedRows();
  bw->ReleaseMappedRows();
  if (found != 2) return nullptr;
  const auto level = [](TIERGB c) {
    // Rounds the weighted sum, where Luminance truncates it.
    return uint8_t(Round((c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100.0));
  };
  // When colour1 is the darker one, the bits are inverted and the colours swapped, so set bits
  // always mark the lighter colour.
  if (level(c1) < level(c0)) {
    InvertBitmapBits(*bw);
    std::swap(c0, c1);
  }
  return bw;
}

void InvertBitmapBits(TIEBitmap& bitmap) {
  const int h = bitmap.GetHeight(), n = bitmap.GetRowLength();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // Whole bytes are inverted, padding bits at the end of a row included.
    for (int i = 0; i < n; ++i) row[i] = uint8_t(~row[i]);
  }
  bitmap.ReleaseMappedRows();
}

namespace {
// Full bytes copy 24 table bytes each; a partial last byte copies 3 bytes per pixel left. A width
// of 10 copies 24 + 6 bytes.
void ExpandRow(const uint8_t* s, uint8_t* d, int w) {
  const int full = w / 8, rest = w % 8;
  for (int i = 0; i < full; ++i) std::memcpy(d + 24 * i, IEBWExpandTable[s[i]].data(), 24);
  if (rest) std::memcpy(d + 24 * full, IEBWExpandTable[s[full]].data(), size_t(3 * rest));
}
}  // namespace

void ExpandBWToRGB24(TIEBitmap& source, TIEBitmap& destination, TIEProgressRec& progress) {
  if (source.GetPixelFormat() != ieBW1) return;
  const int w = source.GetWidth(), h = source.GetHeight();
  // The destination is reallocated to the source's size as ieRGB24.
  destination.Allocate(w, h, ieRGB24);
  const TConversionProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    ExpandRow(source.GetScanline(y), destination.GetScanline(y), w);
    rows.Row(y);
  }
  source.ReleaseMappedRows();
  destination.ReleaseMappedRows();
}

void ExpandBWBitmapToRGB24(TBitmap& source, TBitmap& destination, TIEProgressRec& progress) {
  // Returns when source and destination are the same bitmap, because expanding would write over
  // rows it still has to read.
  if (source.PixelFormat() != pf1bit || &source == &destination) return;
  const int w = source.Width(), h = source.Height();
  destination.SetSize(1, 1);
  destination.SetPixelFormat(pf24bit);
  destination.SetSize(w, h);
  const TConversionProgress rows(progress, h);
  for (int y = 0; y < h; ++y) {
    ExpandRow(source.ScanLine(y), destination.ScanLine(y), w);
    rows.Row(y);
  }
  destination.Changed();
}

// ===========================================================================
// Operations

void TImagingProc::ConvertToGray() {
  RunOperation(TIELayoutSet{}, "ConvertToGray", [](TIEBitmap& b, int x1, int y1, int x2, int y2,
                                                   const TIEProgressRec& p) { ConvertToGrayCore(b, x1, y1, x2, y2, p); });
}

void TImagingProc::Threshold(TIERGB lowLimit, TIERGB highLimit, TIERGB lowValue, TIERGB highValue) {
  RunOperation(TIELayoutSet{ieRGB24}, "Threshold",
               [&](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                 ThresholdCore(b, x1, y1, x2, y2, lowLimit, highLimit, lowValue, highValue, p);
               });
}

void TImagingProc::Negative() {
  RunOperation(TIELayoutSet{}, "Negative", [](TIEBitmap& b, int x1, int y1, int x2, int y2,
                                              const TIEProgressRec& p) { NegativeCore(b, x1, y1, x2, y2, p); });
}

void TImagingProc::HistAutoEqualize() {
  RunOperation(TIELayoutSet{ieRGB24}, "HistAutoEqualize",
               [](TIEBitmap& b, int x1, int y1, int x2, int y2, const TIEProgressRec& p) {
                 HistAutoEqualizeCore(b, x1, y1, x2, y2, p);
               });
}

void TImagingProc::GetHistogram(TIEHistogram& histogram) {
  histogram.fill(TIEHistogramEntry{});
  if (!SyncAttachedBitmap(TIELayoutSet{ieRGB24})) return;
  int x1, y1, x2, y2;
  TIEMask* mask;
  // The output arguments come in the order x1, y1, mask, x2, y2.
  GetSelectionArea(x1, y1, mask, x2, y2);
  HistogramCore(*work_, histogram, x1, y1, x2, y2, mask);
}

int64_t TImagingProc::CountImageColors() {
  if (!SyncAttachedBitmap(TIELayoutSet{})) return 0;
  int x1, y1, x2, y2;
  TIEMask* mask;
  GetSelectionArea(x1, y1, mask, x2, y2);
  // A 1-bit picture reports 2 without scanning, even if it holds one colour.
  if (work_->GetPixelFormat() == ieBW1) return 2;
  return CountColorsCore(*work_, x1, y1, x2, y2);
}

void TImagingProc::CalcOptimalPalette(std::vector<TIERGB>& palette, int method, int numColors) {
  // The whole protocol without an undo entry: the selection's box, the
  // refresh and the finishing events; the picture itself stays as it was.
  TIEOperation op;
  // Runs the operation protocol without changing the picture; FinishOperation and NotifyWorkDone
  // follow only when StartAnalysis succeeded.
  if (!StartAnalysis(TIELayoutSet{ieRGB24}, op)) return;
  CalcOptimalPaletteCore(*op.bitmap, palette, method, numColors);
  FinishOperation(op);
  NotifyWorkDone();
}

void TImagingProc::ConvertTo(int numColors, int ditherMethod) {
  // Below 3 colours the picture goes to 1 bit, by ordered dither for method 0 and otherwise by
  // mean-luminance threshold. From 3 to kConvertToMaxColors it is quantised. Above that nothing
  // changes, yet the start and finish steps still run.
  if (!StartWholeConversion(TIELayoutSet{ieRGB24}, "ConvertTo " + std::to_string(numColors))) return;
  TIEProgressRec progress = ProgressRecord();
  if (numColors < 3) {
    if (ditherMethod == 0)
      OrderedDitherToBW(*work_, progress);
    else
      ThresholdToBWCore(*work_, -1, progress);
  } else if (numColors <= kConvertToMaxColors) {
    QuantizeRGB24(*work_, numColors, nullptr, progress);
  }
  FinishWholeConversion();
}

void TImagingProc::ConvertToPalette(int numColors, std::vector<TIERGB>& palette, int ditherMethod) {
  // Only 0 returns before starting; a negative count takes the 1-bit branch.
  if (numColors == 0) return;
  if (!StartWholeConversion(TIELayoutSet{ieRGB24}, "ConvertToPalette")) return;
  TIEProgressRec progress = ProgressRecord();
  if (numColors < 3) {
    if (ditherMethod == 0)
      OrderedDitherToBW(*work_, progress);
    else
      ThresholdToBWCore(*work_, -1, progress);
    // The two-entry palette lists black first, matching clear bits.
    palette = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  } else if (numColors <= kConvertToMaxColors) {
    QuantizeRGB24(*work_, numColors, &palette, progress);
  }
  FinishWholeConversion();
}

void TImagingProc::ConvertToBWThreshold(int threshold) {
  if (!StartWholeConversion(TIELayoutSet{ieRGB24}, "ConvertToBWThreshold " + std::to_string(threshold))) return;
  TIEProgressRec progress = ProgressRecord();
  ThresholdToBWCore(*work_, threshold, progress);
  FinishWholeConversion();
}
