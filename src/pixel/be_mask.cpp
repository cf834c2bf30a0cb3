// Weight masks: building them from a picture, refining them and merging a
// processed copy back into the picture through them.
#include "pixel/be_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/be_color.h"
#include "pixel/be_walk.h"
#include "pixel/gaussian_blur.h"
#include "platform/parallel.h"

namespace {

// Round(byte * weight) for each weight, exactly (no value lands on a half).
struct TGreyTables {
  // The three tables hold byte·0.04, byte·0.64 and byte·0.32 for bytes 0, 1 and 2. These add to at
  // most 10+163+82 = 255 at 255, so the sum fits a byte.
  std::array<std::array<uint8_t, 256>, 3> T{};
  TGreyTables() {
    const int hundredths[3] = {4, 64, 32};
    for (int i = 0; i < 3; ++i)
      for (int v = 0; v < 256; ++v) T[size_t(i)][size_t(v)] = uint8_t(be::RoundDiv(v * hundredths[i], 100));
  }
};
// The tables are built on first use and shared afterwards.
const TGreyTables& GreyTables() {
  static const TGreyTables t;
  return t;
}

int ColourBytes(const TBitmap& bmp) {
  return GetPixelLayout(GetPixelFormatCode(bmp), true).LastByte + 1;
}

// An 8-bit grey picture of nw x nh sampled nearest-neighbour from the area
// (left, top, sw x sh) of src: an 8-bit byte is copied, other pixels give
// their grey value.
void SampleGrey(const TBitmap& src, int left, int top, int sw, int sh, int nw, int nh, TBitmap& out) {
  // bpp steps across source pixels, while n tells MaskGreyValue how many colour bytes to weigh.
  const int bpp = GetPixelLayout(GetPixelFormatCode(src), false).BytesPerPixel, n = ColourBytes(src);
  // The output is emptied before its format and grey palette are set, then sized.
  out.SetSize(0, 0);
  out.SetPixelFormat(pf8bit);
  SetGreyPalette(out);
  out.SetSize(nw, nh);
  // fx and fy are source pixels per output pixel.
  const double fx = double(sw) / nw, fy = double(sh) / nh;
  std::vector<int> column(static_cast<size_t>(nw));
  // Byte offsets of the sampled columns are computed once for all rows. For example, sw=1000 and
  // nw=300 send column 3 to source column left+10.
  for (int c = 0; c < nw; ++c) column[size_t(c)] = (left + Trunc(c * fx)) * bpp;
  ParallelRowsByPixels(0, nh, nw, [&](int y0, int y1) {
    for (int r = y0; r < y1; ++r) {
      const uint8_t* s = src.ScanLine(top + Trunc(r * fy));
      uint8_t* d = out.ScanLine(r);
      // Each output byte is the grey value of the nearest source pixel.
      for (int c = 0; c < nw; ++c) d[c] = MaskGreyValue(s + column[size_t(c)], n);
    }
  });
}

void SampleGrey(const TBitmap& src, int nw, int nh, TBitmap& out) {
  SampleGrey(src, 0, 0, src.Width(), src.Height(), nw, nh, out);
}

// The grey working copy of an area (see TBEMask::ReduceToGrey).
void ReduceAreaToGrey(const TBitmap& source, const TbeArea& a, TBitmap& dest) {
  const int w = a.Right - a.Left + 1, h = a.Bottom - a.Top + 1, longer = std::max(w, h);
  // The longer side becomes half its length but no less than 300. Areas whose longer side is at
  // most 300 are only greyed at full size.
  const int c = std::max(Round(longer / 2.0), 300);
  if (c >= w && c >= h) {
    SampleGrey(source, a.Left, a.Top, w, h, w, h, dest);
    return;
  }
  // Example: 1000×600 gives c=500 and 500×300, while 500×400 gives c=300 and 300×240.
  const int nw = w >= h ? c : Round(double(w) / longer * c);
  const int nh = w >= h ? Round(double(h) / longer * c) : c;
  // The floor of 1 keeps very thin areas at least one pixel across.
  SampleGrey(source, a.Left, a.Top, w, h, std::max(1, nw), std::max(1, nh), dest);
}

}  // namespace

uint8_t MaskGreyValue(const uint8_t* p, int colourBytes) {
  // A single colour byte is taken as the grey value itself.
  if (colourBytes == 1) return p[0];
  const TGreyTables& g = GreyTables();
  int sum = 0;
  // Only the first three colour bytes are weighed, each through its rounded table.
  for (int i = 0; i < std::min(colourBytes, 3); ++i) sum += g.T[size_t(i)][p[i]];
  return uint8_t(sum);
}

// ---------------------------------------------------------------------------
// Bitmap exchange
// ---------------------------------------------------------------------------

void BitmapToMaskArray(TbeMaskarray& cells, const TBitmap& bmp) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  // An unsupported bitmap leaves the cells as they were.
  if (code == kbeUnsupported) return;
  // Rows are copied raw, with bytes per pixel equal to the format code plus one.
  const size_t rowBytes = size_t(bmp.Width()) * size_t(code + 1);
  cells.assign(size_t(bmp.Height()), std::vector<uint8_t>(rowBytes));
  for (int y = 0; y < bmp.Height(); ++y) std::memcpy(cells[size_t(y)].data(), bmp.ScanLine(y), rowBytes);
}

void MaskArrayToBitmap(TBitmap& bmp, const TbeMaskarray& cells) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  if (code == kbeUnsupported) return;
  const int bpp = code + 1;
  // The width comes from the first row's length divided by bpp, and an empty array gives a 0×0
  // bitmap.
  const int h = int(cells.size()), w = cells.empty() ? 0 : int(cells[0].size()) / bpp;
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(bmp.ScanLine(y), cells[size_t(y)].data(), std::min(cells[size_t(y)].size(), size_t(w) * bpp));
  bmp.Changed();
}

void SetGreyPalette(TBitmap& bmp) {
  std::vector<TRGBQuad> palette(256);
  // Index i is grey i, so an 8-bit mask bitmap shows its cell values as brightness.
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  bmp.SetPalette(palette);
}

void ConvertToGrey8(TBitmap& bmp) {
  // Only 24- and 32-bit bitmaps are converted; others stay as they are.
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) return;
  TBitmap grey;
  // Sampling at the same size maps each pixel to itself, so only the grey conversion happens.
  SampleGrey(bmp, bmp.Width(), bmp.Height(), grey);
  bmp.Assign(grey);
}

// ---------------------------------------------------------------------------
// Position and exchange with bitmaps
// ---------------------------------------------------------------------------

void TBEMask::SetLeft(int value) {
  // Right is inclusive and follows the width, so an empty mask has Right = Left−1.
  FLeft = value;
  FRight = value + FWidth - 1;
}

void TBEMask::SetTop(int value) {
  // Bottom follows the height the same way.
  FTop = value;
  FBottom = value + FHeight - 1;
}

void TBEMask::SizeTo(int width, int height) {
  // Negative sizes count as 0, and every cell starts at 0. Left and top are kept.
  FMask.assign(size_t(std::max(0, height)), std::vector<uint8_t>(size_t(std::max(0, width)), 0));
  FWidth = std::max(0, width);
  FHeight = std::max(0, height);
  FDepth = 8;
  FRight = FLeft + FWidth - 1;
  FBottom = FTop + FHeight - 1;
}

void TBEMask::LoadFromBitmap(const TBitmap& bmp) {
  // Only 8-bit bitmaps load, and their bytes are copied raw regardless of the palette.
  if (bmp.PixelFormat() != pf8bit) return;
  SizeTo(bmp.Width(), bmp.Height());
  for (int y = 0; y < FHeight; ++y) std::memcpy(FMask[size_t(y)].data(), bmp.ScanLine(y), size_t(FWidth));
}

void TBEMask::SaveToBitmap(TBitmap& bmp) const {
  bmp.SetSize(0, 0);
  bmp.SetPixelFormat(pf8bit);
  SetGreyPalette(bmp);
  bmp.SetSize(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y) std::memcpy(bmp.ScanLine(y), FMask[size_t(y)].data(), size_t(FWidth));
  bmp.Changed();
}

// ---------------------------------------------------------------------------
// Builders from pixels
// ---------------------------------------------------------------------------

void TBEMask::MakeFromBrightness(const TBitmap& bmp, int invert) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  if (code == kbeUnsupported) return;
  SizeTo(bmp.Width(), bmp.Height());
  // An invert other than 0 or 1 still sizes the mask, leaving it all zero.
  if (invert != 0 && invert != 1) return;
  const int bpp = code + 1;
  ParallelRowsByPixels(0, FHeight, FWidth, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = bmp.ScanLine(y);
      uint8_t* c = FMask[size_t(y)].data();
      for (int x = 0; x < FWidth; ++x, p += bpp) {
        int sum = 0;
        // Every byte of the pixel is averaged, including a fourth byte. For example, (10,20,30)
        // gives 20, or 235 with invert.
        for (int i = 0; i < bpp; ++i) sum += p[i];
        c[x] = uint8_t(invert == 1 ? 255 - sum / bpp : sum / bpp);
      }
    }
  });
}

void TBEMask::MakeContourMask(const TBitmap& bmp, int invert) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported) return;
  TBitmap copy;
  copy.Assign(bmp);
  Tbitmapeditor editor;
  // The convolution runs before the blur on a copy, so bmp itself is never changed.
  editor.ConvolvePreset(copy, WholeArea(copy), 13);
  GaussianBlurBitmap(copy, 2);
  MakeFromBrightness(copy, invert);
}

namespace {

// Cells from each pixel's red, green and blue: cell(red, green, blue) 0..255,
// complemented with invert.
template <typename Cell>
void CellsFromColours(TBEMask& m, const TBitmap& bmp, bool invert, Cell cell) {
  // The mask must already have the bitmap's size, because rows and columns are read from bmp by
  // the mask's dimensions.
  const int bpp = GetPixelLayout(GetPixelFormatCode(bmp), false).BytesPerPixel;
  ParallelRowsByPixels(0, m.FHeight, m.FWidth, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = bmp.ScanLine(y);
      uint8_t* c = m.FMask[size_t(y)].data();
      for (int x = 0; x < m.FWidth; ++x, p += bpp) {
        int red, green, blue;
        be::PixelRGB(p, bpp, red, green, blue);
        const int v = cell(red, green, blue);
        c[x] = uint8_t(invert ? 255 - v : v);
      }
    }
  });
}

}  // namespace

void TBEMask::MakeFromColor(const TBitmap& bmp, TColor colour, bool invert, bool useSaturation, double tolerance) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported) return;
  // Position is reset to the origin before sizing to the bitmap, unlike MakeFromBrightness.
  FLeft = FTop = 0;
  SizeTo(bmp.Width(), bmp.Height());
  float th, tl, ts;
  // The target colour is converted from 0..1 components, and its hue and saturation set the
  // selection.
  RGBToHSL(GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f, GetBValue(colour) / 255.0f, th, tl, ts);
  CellsFromColours(*this, bmp, invert, [&](int red, int green, int blue) {
    // The 0..1 selectivity becomes a cell: scaled by 255, rounded and clamped.
    return Tbitmapeditor::ClampByte(Round(255 * HueSelectivity(red, green, blue, th, ts, tolerance, useSaturation)));
  });
}

void TBEMask::MakeFromSaturation(const TBitmap& bmp, bool invert) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported) return;
  FLeft = FTop = 0;
  SizeTo(bmp.Width(), bmp.Height());
  CellsFromColours(*this, bmp, invert, [](int red, int green, int blue) {
    float h, s, v;
    // PackBGR takes the components blue first.
    PackedToHSV(h, s, v, PackBGR(uint8_t(blue), uint8_t(green), uint8_t(red)));
    // Saturation 0..1 becomes 0..255, so fully saturated pixels give 255.
    return Tbitmapeditor::ClampByte(Round(255 * s));
  });
}

// ---------------------------------------------------------------------------
// Block statistics
// ---------------------------------------------------------------------------

void TBEMask::ReduceToGrey(TBitmap& dest, const TBitmap& source) {
  if (GetPixelFormatCode(source) == kbeUnsupported || source.Empty()) {
    // Nothing to reduce: the copy as it is (an empty 24- or 32-bit one greyed).
    dest.Assign(source);
    ConvertToGrey8(dest);
    return;
  }
  const int longer = std::max(source.Width(), source.Height());
  if (source.PixelFormat() == pf8bit && std::max(Round(longer / 2.0), 300) >= longer) {
    // Small enough to analyse as it is: the copy keeps its bytes and palette.
    dest.Assign(source);
    return;
  }
  // Small pictures are only converted; a 16-bit one gets grey values too.
  ReduceAreaToGrey(source, ClipAreaToBitmap(WholeArea(source), source.Width(), source.Height()), dest);
}

void TBEMask::ResampleToGrey(TBitmap& bmp, int newWidth, int newHeight) {
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty() || newWidth < 1 || newHeight < 1) return;
  // A same-size request returns at once, so the bitmap keeps its format even if it is not grey.
  if (newWidth == bmp.Width() && newHeight == bmp.Height()) return;
  TBitmap grey;
  SampleGrey(bmp, newWidth, newHeight, grey);
  bmp.Assign(grey);
}

namespace {

// What one value adds to the dark, mid, bright and deviation sums.
struct TBlockTerms {
  std::array<float, 256> L{}, Mi{}, Hi{};
};

// Each value splits a weight of 1 between dark and mid (below 128) or mid and bright (128 and up).
// Mode 2 fills only the mid column.
TBlockTerms BlockTerms(int mode) {
  TBlockTerms t;
  for (int v = 0; v < 256; ++v) {
    if (mode == 2) {
      // Mode 2 mid weight peaks at 127 (1) and falls to ≈0.5 at 0 and 255.
      t.Mi[size_t(v)] = 1 - std::fabs(float(v) - 127) / 255;
    } else if (v < 128) {
      // Mode 1 is linear, and the other modes use the square root. For example, v=32 gives u≈0.25
      // linear or ≈0.50 with the root.
      const float u = mode == 1 ? float(v) / 127 : std::sqrt(float(v) / 127);
      t.Mi[size_t(v)] = u;
      t.L[size_t(v)] = 1 - u;
    } else {
      // Example: v=192 gives bright 0.5 and mid 0.5, and v=255 gives bright ≈0.99.
      const float w = (float(v) - 128) / 128;
      t.Hi[size_t(v)] = w;
      t.Mi[size_t(v)] = 1 - w;
    }
  }
  return t;
}

// The block value 0..1 from the sums divided by the full block count.
float BlockValue(int mode, float a, float b, float c, float e) {
  switch (mode) {
    // a, b and c are the dark, mid and bright shares. For example, 0.3, 0.5 and 0.2 give
    // 0.72+0.025−0.07 = 0.675.
    case 0: return std::clamp(2.4f * a + 0.05f * b - 0.35f * c, 0.0f, 1.0f);
    case 1: return std::clamp(1.2f * c - 0.2f * b - 0.6f * a, 0.0f, 1.0f);
    case 2: return b;
    case 3: return std::clamp(1.6f * a + 0.25f * b - 0.15f * c, 0.0f, 1.0f);
    // Mode 4, and any mode not listed, uses the deviation share e, clamped to 0..1.
    default: return std::min(std::max(e, 0.0f), 1.0f);
  }
}

}  // namespace

void TBEMask::BlockStatistics(TBeMaskCoeffArray& coefficients, int& side, bool invert, int mode, int size,
                              const TBitmap& bmp) {
  // Other formats leave the caller's coefficients and side as they were.
  if (bmp.PixelFormat() != pf8bit) return;
  // Blocks are twice the size argument, at least one pixel. For example, size 8 gives 16-pixel
  // blocks.
  side = std::max(1, Round(2.0 * size));
  const int w = bmp.Width(), h = bmp.Height();
  // This is ceiling division: width 100 with side 16 gives 7 block columns.
  const int bw = w / side + (w % side ? 1 : 0), bh = h / side + (h % side ? 1 : 0);
  // Coefficients are indexed [block column][block row].
  coefficients.assign(size_t(bw), std::vector<uint8_t>(size_t(bh)));
  // The full block area divides every sum, so a partial edge block reads lower. For example, an
  // all-dark 4×16 edge block gives a=0.25.
  const float count = float(side) * float(side);
  const TBlockTerms terms = BlockTerms(mode);
  // Block rows run in parallel, each writing only its own coefficients.
  ParallelRows(0, bh, [&](int b0, int b1) {
    for (int by = b0; by < b1; ++by) {
      // The last block row stops at the bitmap's last row.
      const int y0 = by * side, y1 = std::min(h - 1, (by + 1) * side - 1);
      for (int bx = 0; bx < bw; ++bx) {
        const int x0 = bx * side, x1 = std::min(w - 1, (bx + 1) * side - 1);
        float l = 0, mi = 0, hi = 0, dv = 0;
        if (mode == 4) {
          int sum = 0;
          for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = bmp.ScanLine(y);
            for (int x = x0; x <= x1; ++x) sum += p[x];
          }
          // The integer mean also divides by the full block count.
          const int m = sum / int(count);
          for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = bmp.ScanLine(y);
            for (int x = x0; x <= x1; ++x)
              dv += std::sqrt(float(std::abs(p[x] - m)) / 255) * float(p[x]) / 255;
          }
        } else {
          for (int y = y0; y <= y1; ++y) {
            const uint8_t* p = bmp.ScanLine(y);
            for (int x = x0; x <= x1; ++x) {
              l += terms.L[p[x]];
              mi += terms.Mi[p[x]];
              hi += terms.Hi[p[x]];
            }
          }
        }
        const int v = Round(255 * BlockValue(mode, l / count, mi / count, hi / count, dv / count));
        // Complementing here is the only invert BlockStatistics applies.
        coefficients[size_t(bx)][size_t(by)] = uint8_t(invert ? 255 - v : v);
      }
    }
  }, 1);
}

void TBEMask::MakeBlockMask(const TBitmap& bmp, const TbeArea& area, int mode, int blockSize, bool invert) {
  const TbePixelFormatCode code = GetPixelFormatCode(bmp);
  if (code == kbeUnsupported || bmp.Empty()) return;
  // The area is clipped to the bitmap, and an area left empty returns without touching the mask.
  const TbeArea a = ClipAreaToBitmap(area, bmp.Width(), bmp.Height());
  const int aw = a.Right - a.Left + 1, ah = a.Bottom - a.Top + 1;
  if (aw < 1 || ah < 1) return;
  TBitmap r;
  ReduceAreaToGrey(bmp, a, r);
  // The block size is scaled to the reduced copy. For example, blockSize 20 with a 1000-pixel area
  // reduced to 500 gives 10, which BlockStatistics doubles to side 20.
  const int s0 = std::max(1, Round(double(blockSize) * r.Width() / aw));
  TBeMaskCoeffArray coefficients;
  int side = 1;
  // invert reaches BlockStatistics only in mode 4. Other modes complement afterwards, after the
  // tone scaling.
  BlockStatistics(coefficients, side, mode == 4 ? invert : false, mode, s0, r);
  // The reduced copy is overwritten with its block values, giving a blocky picture of the
  // coefficients.
  for (int y = 0; y < r.Height(); ++y) {
    uint8_t* p = r.ScanLine(y);
    for (int x = 0; x < r.Width(); ++x) p[x] = coefficients[size_t(x / side)][size_t(y / side)];
  }
  // The radius follows the block side within fixed caps. For example, side 10 gives 24 in mode 0
  // (36 capped) and 15 in mode 4.
  const double radius = mode == 4 ? std::min(15.0, 2.0 * side)
                        : mode == 0 ? std::min(3.6 * side, 24.0)
                                    : std::min(3.2 * side, 24.0);
  // The blur smooths the block edges before sampling back to the area size.
  GaussianBlurBitmap(r, radius);

  // Shadows fade with the pixel's brightness and highlights with its
  // darkness: value x factor(grey), as a table over (grey, value).
  const bool shadows = mode == 0 || mode == 3, highlights = mode == 1;
  std::vector<uint8_t> scale;
  if (shadows || highlights) {
    scale.resize(65536);
    for (int g = 0; g < 256; ++g) {
      double f;
      if (shadows) {
        // The shadow factor uses darkness hh: grey 0 gives 1, grey 255 gives 0, and grey 128 gives
        // ≈0.48.
        const double hh = (255 - g) / 255.0;
        f = hh * hh * (1 - hh) + hh * std::sqrt(hh);
      } else {
        const double hh = g / 255.0;
        // The highlight factor uses brightness: grey 255 gives 1, grey 0 gives 0, and grey 128
        // gives ≈0.48.
        f = std::sqrt(hh) * (1 - hh) + hh * hh * hh;
      }
      // The table is indexed [grey·256 + value], with each entry rounded to factor·value.
      for (int v = 0; v < 256; ++v) scale[size_t(g) * 256 + v] = Tbitmapeditor::ClampByte(Round(f * v));
    }
  }
  // The grey copy goes back to the area's size nearest-neighbour (read in
  // place rather than resampled into a full-size picture).
  FLeft = FTop = 0;
  // The mask takes the area's size but sits at the origin, not at the area's corner.
  SizeTo(aw, ah);
  const bool complement = invert && mode != 4;
  const int bpp = code + 1, n = ColourBytes(bmp);
  // fx and fy map area coordinates into the reduced copy, and equal sizes skip the mapping.
  const double fx = double(r.Width()) / aw, fy = double(r.Height()) / ah;
  const bool same = r.Width() == aw && r.Height() == ah;
  std::vector<int> column(static_cast<size_t>(aw));
  for (int x = 0; x < aw; ++x) column[size_t(x)] = same ? x : Trunc(x * fx);
  ParallelRowsByPixels(0, ah, aw, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* v = r.ScanLine(same ? y : Trunc(y * fy));
      // The source pixel is read at full resolution inside the area, so the scaling uses each
      // pixel's own grey.
      const uint8_t* p = bmp.ScanLine(a.Top + y) + size_t(a.Left) * bpp;
      uint8_t* c = FMask[size_t(y)].data();
      for (int x = 0; x < aw; ++x, p += bpp) {
        int value = v[column[size_t(x)]];
        // With no scale table (mode 2, mode 4) the blurred block value is used as it is.
        if (!scale.empty()) value = scale[size_t(MaskGreyValue(p, n)) * 256 + value];
        c[x] = uint8_t(complement ? 255 - value : value);
      }
    }
  });
}

// Each of these wrappers runs MakeBlockMask over the whole bitmap with its own mode constant.
void TBEMask::MakeFlatAreasMask(const TBitmap& bmp, int blockSize, bool invert) {
  MakeBlockMask(bmp, WholeArea(bmp), kbmFlatAreas, blockSize, invert);
}
void TBEMask::MakeShadowsMask(const TBitmap& bmp, int blockSize, bool invert) {
  MakeBlockMask(bmp, WholeArea(bmp), kbmShadows, blockSize, invert);
}
void TBEMask::MakeMidtonesMask(const TBitmap& bmp, int blockSize, bool invert) {
  MakeBlockMask(bmp, WholeArea(bmp), kbmMidtones, blockSize, invert);
}
void TBEMask::MakeHighlightsMask(const TBitmap& bmp, int blockSize, bool invert) {
  MakeBlockMask(bmp, WholeArea(bmp), kbmHighlights, blockSize, invert);
}
void TBEMask::MakeSoftShadowsMask(const TBitmap& bmp, int blockSize, bool invert) {
  MakeBlockMask(bmp, WholeArea(bmp), kbmSoftShadows, blockSize, invert);
}

// ---------------------------------------------------------------------------
// Refinement
// ---------------------------------------------------------------------------

void TBEMask::Invert() {
  // A depth-1 mask swaps 0 and 1; otherwise each cell becomes 255 minus itself.
  const int top = FDepth == 1 ? 1 : 255;
  for (auto& row : FMask)
    for (uint8_t& c : row) c = uint8_t(top - c);
}

// The blur round-trips through an 8-bit grey bitmap of the mask's size, and empty masks are
// skipped.
void TBEMask::Blur(double radius) {
  if (FWidth < 1 || FHeight < 1) return;
  TBitmap work;
  SaveToBitmap(work);
  GaussianBlurBitmap(work, radius);
  for (int y = 0; y < FHeight; ++y) std::memcpy(FMask[size_t(y)].data(), work.ScanLine(y), size_t(FWidth));
}

namespace {

// Marks the cells of one line that lie after the end of a run of set cells
// and before the start of the next (cells 1 to the last set cell - 1).
template <typename Get>
void MarkLine(int length, Get set, std::vector<uint8_t>& marks) {
  // last is the final set cell, or the line's end if none is set. Only cells before it can be
  // marked.
  int last = length - 1;
  while (last >= 0 && !set(last)) --last;
  if (last < 0) last = length - 1;
  // n counts run starts and ends, so a run begun at cell 0 counts as started.
  int n = set(0) ? 1 : 0;
  for (int i = 1; i < last; ++i) {
    if (set(i)) {
      if (n % 2 == 0 && !set(i - 1)) ++n;  // a run starts
      if (n % 2 == 1 && !set(i + 1)) ++n;  // a run ends
    }
    // Example: cells 0110010 mark 2, 3 and 4, so the last cell of a run is marked with the gap
    // after it.
    marks[size_t(i)] = n > 0 && n % 2 == 0;
  }
}

}  // namespace

void TBEMask::FillHoles() {
  if (FWidth < 1 || FHeight < 1) return;
  std::vector<std::vector<uint8_t>> rowMarks(size_t(FHeight), std::vector<uint8_t>(size_t(FWidth), 0));
  // Column marks are indexed [x][y], the transpose of the row marks.
  std::vector<std::vector<uint8_t>> columnMarks(size_t(FWidth), std::vector<uint8_t>(size_t(FHeight), 0));
  for (int y = 0; y < FHeight; ++y) {
    const std::vector<uint8_t>& row = FMask[size_t(y)];
    MarkLine(FWidth, [&](int x) { return row[size_t(x)] != 0; }, rowMarks[size_t(y)]);
  }
  for (int x = 0; x < FWidth; ++x)
    MarkLine(FHeight, [&](int y) { return FMask[size_t(y)][size_t(x)] != 0; }, columnMarks[size_t(x)]);
  const uint8_t full = FDepth == 1 ? 1 : 255;
  // A cell marked in both its row and its column becomes full. Row 0 and column 0 are never
  // filled.
  for (int y = 1; y < FHeight; ++y)
    for (int x = 1; x < FWidth; ++x)
      if (rowMarks[size_t(y)][size_t(x)] && columnMarks[size_t(x)][size_t(y)]) FMask[size_t(y)][size_t(x)] = full;
}

// ---------------------------------------------------------------------------
// Merging
// ---------------------------------------------------------------------------

namespace {

// One pixel of a merge: target t blended with source s through a cell.
inline void MergePixel(uint8_t* t, const uint8_t* s, int bpp, int cell, int opacity, TBEBlendMode mode, bool whole) {
  // The share of the target kept.
  const int weight = ((255 - cell) * opacity + (255 - opacity) * 255) / 255;
  // Whole-pixel modes blend up to three colour bytes together, then mix the result into the target
  // by weight.
  if (whole) {
    TbePixel tp, sp;
    for (int i = 0; i < bpp; ++i) {
      tp[i] = t[i];
      sp[i] = s[i];
    }
    const TbePixel xp = Tbitmapeditor::BlendColors(tp, sp, bpp < 3 ? bpp : 3, mode, 0);
    for (int i = 0; i < bpp; ++i) t[i] = Tbitmapeditor::BlendBytes(tp[i], xp[i], 0, weight);
  } else {
    // Other modes blend each byte separately through the mode with the same weight.
    for (int i = 0; i < bpp; ++i) t[i] = Tbitmapeditor::BlendBytes(t[i], s[i], mode, weight);
  }
}

}  // namespace

void TBEMask::MergeThroughMask(TBitmap& target, const TBitmap& source, bool relative, TBEBlendMode mode,
                               int opacity) const {
  const TbePixelFormatCode code = GetPixelFormatCode(source);
  if (code == kbeUnsupported) return;
  // The target's format follows the source's even when the mask is empty.
  if (target.PixelFormat() != source.PixelFormat()) target.SetPixelFormat(source.PixelFormat());
  if (FWidth < 1 || FHeight < 1) return;
  const int bpp = code + 1;
  // Mask cells at negative target coordinates are skipped.
  const int x0 = std::max(0, FLeft), y0 = std::max(0, FTop);
  int x1 = std::min(target.Width() - 1, FRight), y1 = std::min(target.Height() - 1, FBottom);
  // Source is read where it has pixels only.
  const int sx = relative ? x0 : 0, sy = relative ? y0 : 0;
  x1 = std::min(x1, sx + source.Width() - 1);
  y1 = std::min(y1, sy + source.Height() - 1);
  // Nothing overlaps, so the target is left untouched apart from its format.
  if (x1 < x0 || y1 < y0) return;
  const bool whole = IsWholePixelMode(mode);
  ParallelRowsByPixels(y0, y1 + 1, x1 - x0 + 1, [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y) {
      uint8_t* t = target.ScanLine(y) + size_t(x0) * bpp;
      const uint8_t* s = source.ScanLine(y - sy) + size_t(x0 - sx) * bpp;
      // x0−FLeft is never negative. For example, FLeft=−10 gives x0=0, and reading starts at cell
      // 10.
      const uint8_t* cell = FMask[size_t(y - FTop)].data() + (x0 - FLeft);
      for (int x = x0; x <= x1; ++x, t += bpp, s += bpp, ++cell) MergePixel(t, s, bpp, *cell, opacity, mode, whole);
    }
  });
  target.Changed();
}
