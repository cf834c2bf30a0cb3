#pragma once
// What one dab of a brush stroke does to a pixel: the brush mask (a square
// of 2r x 2r values, 0 the full effect, 255 none) built from a brush picture
// or computed as a soft disc, its rotation, the layer-transparency curve of
// the restoring brushes, the per-pixel retouch operations of the paint
// sources 1 to 14 and the 3 x 3 kernels of the paint sources 15 to 20.
//
// Every routine here is a plain function of its arguments (random numbers
// come from the seedable generator of the calling thread), so the
// brush-stroke thread may call them.
#include <array>
#include <cstdint>
#include <vector>

#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// The paint sources (EditMode) that a brush paints with.
enum TPaintSource : int {
  psColor = 0,
  psTexture = 1,
  psRedEye = 2,
  psBrightness = 3,
  psSaturation = 4,
  psContrast = 5,
  psRed = 6,
  psGreen = 7,
  psBlue = 8,
  psYellow = 9,
  psMagenta = 10,
  psCyan = 11,
  psGradientReplace = 12,
  psLocalGradient = 13,
  psGlobalGradient = 14,
  psSharpen = 15,
  psBlur = 16,
  psEmbossUp = 17,
  psEmbossDown = 18,
  psEmbossLeft = 19,
  psEmbossRight = 20,
};
inline bool KernelPaintSource(int source) { return source >= psSharpen && source <= psEmbossRight; }

// The brush mask: Side x Side values in rows, [row][column].
struct TBrushMask {
  int Side = 0;  // 2r
  std::vector<int> Cells;
  double Mean = 0;  // the average value (the selection painting's threshold)
  int* Row(int i) { return Cells.data() + size_t(i) * size_t(Side); }
  const int* Row(int i) const { return Cells.data() + size_t(i) * size_t(Side); }
  int At(int i, int j) const { return Cells[size_t(i) * size_t(Side) + size_t(j)]; }
  bool Empty() const { return Side <= 0; }
};

// How a stroke's mask is made.
struct TBrushMaskOptions {
  int Radius = 0;
  double Opacity = 0;   // o: 0 paints fully at the centre
  double Amount = 1;    // A, for the erase/restore and clone brushes
  bool UsesAmount = false;  // the erase/restore and clone brushes: v = m + d (1 - m)
  bool Jitter = false;  // ragged edges (the paint brush with a paint source other than colour)
  // The brush picture (24-bit), resampled to 2r x 2r; null or empty: the computed disc.
  const TBitmap* Brush = nullptr;
};
// Radius 0 gives an empty mask (nothing is painted).
void BuildBrushMask(TBrushMask& mask, const TBrushMaskOptions& options);
// The master mask turned by an angle (radians) into `mask` (same side).
void RotateBrush(const TBrushMask& master, TBrushMask& mask, double angle);

// [t][b]: the new transparency of a layer pixel of transparency t under the
// brush value b: max(0, t - Round(t ((255 - b) / 255)^(1.2 + sqrt(t / 350)))).
using TRestoreCurveTable = std::vector<uint8_t>;  // 256 x 256, t * 256 + b
void BuildRestoreCurveTable(TRestoreCurveTable& table);

// A pixel's three channels as integers.
struct TRetouchPixel {
  int R = 0, G = 0, B = 0;
  friend bool operator==(const TRetouchPixel&, const TRetouchPixel&) = default;
};

// What the table-driven operations need besides the pixel.
struct TRetouchContext {
  double Amount = 0;
  TColor EyeColor = 0;
  // The texture's blend mode and the texel of the pixel (paint source 1).
  int TextureBlendMode = 0;
  TRetouchPixel Texel;
  int BrushValue = 0;  // b of the pixel (paint source 1)
  // The gradient window's colour map and blend mode (paint sources 12 to 14).
  const TGradientRamp* Ramp = nullptr;
  int GradientBlendMode = 0;
  Tmypix* Pix = nullptr;
};

// One retouch operation: the pixel's red, green and blue in and out (clamped
// to 0..255), with the amount and the second colour taken from the context.
using TRetouchOperation = void (*)(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchTexture(int& red, int& green, int& blue, const TRetouchContext& context);
void RedEyePixel(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchBrightness(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchSaturation(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchContrast(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchRed(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchGreen(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchBlue(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchYellow(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchMagenta(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchCyan(int& red, int& green, int& blue, const TRetouchContext& context);
void RetouchGradient(int& red, int& green, int& blue, const TRetouchContext& context);
// The operations indexed by the paint source; the colour source (0) has none.
extern const std::array<TRetouchOperation, psGlobalGradient + 1> RetouchOperations;

// The result of paint source 1 .. 14 for a pixel through `RetouchOperations`.
TRetouchPixel RetouchPixel(int source, TRetouchPixel p, const TRetouchContext& context);
// The anti red-eye operation with the eye colour.
TRetouchPixel RedEyePixel(TRetouchPixel p, TColor eye);

// The 3 x 3 kernel (weights in reading order) and divisor of paint sources 15 to 20.
struct TRetouchKernel {
  std::array<int, 9> Weights{};
  int Divisor = 1;
};
const TRetouchKernel& RetouchKernel(int source);

// Recomputes the colour of the work copy's pixels around (cx, cy) (target
// coordinates) within `area` from the 3 x 3 neighbourhood of the source
// copy (the first and last rows repeat themselves); columns whose neighbours
// leave the source keep the work copy's value. 24- or 32-bit pictures (a
// 32-bit pixel keeps its transparency byte).
void ApplyKernelAt(TBitmap& work, const TBitmap& source, int radius, int cy, int cx, const TRect& area,
                   const TRetouchKernel& kernel, Tmypix& pix);
