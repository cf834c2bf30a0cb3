// The default row colour converter: colour management first when asked for,
// else one formula per pair of colour kinds.
#include "imageio/row_conversion.h"

#include <cstring>

#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"

// Every reader and writer converts through this pointer, and it starts at the default converter,
// so whatever is stored here applies to the whole process.
TIEConvertColorRowFunc IEConvertColorRow = IEDefaultConvertColorRow;
std::atomic<bool> IEEnableColorManagement{false};
// While this stays nullptr, the converter skips colour management even for loads that ask for it.
TIEProfileRowTransform IEProfileRowTransform = nullptr;

namespace {

// ---- one pixel each --------------------------------------------------------------

inline void BGRToCMYK(const uint8_t* s, uint8_t* d) { IEWriteCMYKCell(d, IERGBToCMYK(TIERGB{s[0], s[1], s[2]})); }

inline void CMYKToBGR(const uint8_t* s, uint8_t* d) {
  const TIERGB c = IECMYKToRGB(IEReadCMYKCell(s));
  d[0] = c.b;
  d[1] = c.g;
  d[2] = c.r;
}

inline void BGRToLab(const uint8_t* s, uint8_t* d) {
  uint8_t L;
  int8_t a, b;
  RGBToCIELab(TIERGB{s[0], s[1], s[2]}.Packed(), L, a, b);
  d[0] = L;
  d[1] = uint8_t(a);
  d[2] = uint8_t(b);
}

inline void LabToBGR(const uint8_t* s, uint8_t* d) {
  const TIERGB c = CIELabToRGB(s[0], int8_t(s[1]), int8_t(s[2]));
  d[0] = c.b;
  d[1] = c.g;
  d[2] = c.r;
}

// (red x 21 + green x 71 + blue x 8) / 100, the process-wide grey weights.
inline void BGRToGray(const uint8_t* s, uint8_t* d) {
  // The sum is divided by 100, so the three weights are read as hundredths; source byte 2 is red
  // and byte 0 is blue.
  d[0] = uint8_t((s[2] * GrayWeightRed + s[1] * GrayWeightGreen + s[0] * GrayWeightBlue) / 100);
}

// Samples red, green, blue of 16 bits; `high` is the offset of the high byte.
template <int high>
inline void RGB48ToBGR(const uint8_t* s, uint8_t* d) {
  // Only the high byte of each sample is kept. For example, a 16-bit red of 0x1234 stored
  // little-endian as 34 12 uses high = 1 and gives 0x12.
  d[0] = s[4 + high];
  d[1] = s[2 + high];
  d[2] = s[0 + high];
}

// The template walks both rows at fixed strides, for example 3 bytes in and 4 out for
// blue-green-red to CMYK, and calls Pixel once per pixel.
template <int srcSize, int dstSize, void (*Pixel)(const uint8_t*, uint8_t*)>
void Row(const uint8_t* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += srcSize, dst += dstSize) Pixel(src, dst);
}

}  // namespace

void IEDefaultConvertColorRow(uint8_t* src, TIEColorKind srcKind, uint8_t* dst, TIOParamsVals* params, int count,
                              TIEColorKind dstKind) {
  // Null rows or a count of zero or less leave the destination untouched.
  if (!src || !dst || count <= 0) return;
  // The profile transform gets the first try. Only when it returns false do the per-kind formulas
  // below run.
  if (params && params->ColorManagement && IEProfileRowTransform &&
      IEProfileRowTransform(*params, src, srcKind, dst, count, dstKind))
    return;
  switch (srcKind) {
    // A red-green-blue source has a formula only towards blue-green-red; any other destination is
    // left alone.
    case iecRGB:
      if (dstKind == iecBGR) CopySwapRB(dst, src, count);
      return;
    case iecBGR:
      switch (dstKind) {
        // memmove copes with src and dst being the same or overlapping row.
        case iecBGR: std::memmove(dst, src, size_t(count) * 3); return;
        case iecCMYK: Row<3, 4, BGRToCMYK>(src, dst, count); return;
        case iecCIELab: Row<3, 3, BGRToLab>(src, dst, count); return;
        case iecGray8: Row<3, 1, BGRToGray>(src, dst, count); return;
        default: return;
      }
    case iecCMYK:
      if (dstKind == iecBGR) Row<4, 3, CMYKToBGR>(src, dst, count);
      return;
    case iecCMYK6:
      // The stride of 6 steps over the two extra bytes of each pixel. A caller that reads the
      // source row after this call sees the inverted ink bytes.
      if (dstKind == iecBGR) {
        // The ink bytes are inverted in the source row itself first.
        for (int i = 0; i < count; ++i)
          for (int k = 0; k < 4; ++k) src[size_t(i) * 6 + size_t(k)] = uint8_t(255 - src[size_t(i) * 6 + size_t(k)]);
        Row<6, 3, CMYKToBGR>(src, dst, count);
      }
      return;
    case iecCIELab:
      if (dstKind == iecBGR) Row<3, 3, LabToBGR>(src, dst, count);
      return;
    case iecRGB48LE:
      if (dstKind == iecBGR) Row<6, 3, RGB48ToBGR<1>>(src, dst, count);
      return;
    case iecRGB48BE:
      if (dstKind == iecBGR) Row<6, 3, RGB48ToBGR<0>>(src, dst, count);
      return;
    // A grey source has no formula, so the destination is left alone.
    case iecGray8:
      return;
  }
}
