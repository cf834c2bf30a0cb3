#pragma once
// Tbitmapeditor: tone, colour, convolution, blend and automatic-correction
// operations on an area of a platform bitmap, in place.
//
// Conventions of every operation:
// - Bitmaps of 8, 16, 24 and 32 bits are taken (8 and 16 bits as one or two
//   plain bytes); any other format, or an empty bitmap, changes nothing.
// - The colour bytes of a pixel are all of its bytes except the 4th byte of
//   32-bit pixels, which colour operations leave alone.
// - An area is Left, Top, Right, Bottom with Right and Bottom INCLUSIVE,
//   clipped to the bitmap; (0, 0, width, height) means the whole bitmap.
//   The few operations that take an exclusive rectangle take a TRect.
// - OnProgress, when set, hears the percentage of rows done every 50 rows and
//   0 when the operation ends; it is always called on the caller's thread.
// - Rows run in parallel bands where the result does not depend on order.
//
// Module files: bitmap_editor.cpp (walking, tables, blend modes),
// be_curves.cpp, be_convolution.cpp, be_autocorrect.cpp, be_blend.cpp;
// the weight masks in be_mask.h and the histogram in be_histogram.h.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pixel/curve_spline.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------
// Shared types and routines
// ---------------------------------------------------------------------------

// Right and Bottom inclusive.
struct TbeArea {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TbeArea&, const TbeArea&) = default;
};
// The area callers pass for a whole bitmap.
inline TbeArea WholeArea(const TBitmap& bmp) { return {0, 0, bmp.Width(), bmp.Height()}; }

// 0 for pf8bit, 1 pf16bit, 2 pf24bit, 3 pf32bit, 4 any other format.
using TbePixelFormatCode = int;
constexpr TbePixelFormatCode kbeUnsupported = 4;
TbePixelFormatCode GetPixelFormatCode(const TBitmap& bmp);

struct TbePixelLayout {
  int BytesPerPixel = 0;
  int LastByte = -1;  // index of the last byte an operation touches
};
// With colourBytesOnly the 4th byte of 32-bit pixels is left out.
TbePixelLayout GetPixelLayout(TbePixelFormatCode code, bool colourBytesOnly);

TbeArea ClipAreaToBitmap(const TbeArea& area, int width, int height);

// Dest takes Source's format and palette and the pixels of the clipped area.
void CopyAreaToBitmap(TBitmap& dest, const TBitmap& source, const TbeArea& area);

// Entry v: the new value of a byte whose value is v.
using TbeLUT = std::array<uint8_t, 256>;

// A 256 x 256 byte table, row-major: T[i][j] = Cells[i * 256 + j].
struct TbeTable256 {
  std::vector<uint8_t> Cells = std::vector<uint8_t>(65536);
  uint8_t* operator[](int i) { return Cells.data() + i * 256; }
  const uint8_t* operator[](int i) const { return Cells.data() + i * 256; }
};

// The weights by which the tint overlay (blend mode 2) turns the first pixel
// into a grey, one per pixel byte (blue, green, red, 4th).
struct TbeTintWeights {
  std::array<float, 4> W{};
};
inline constexpr TbeTintWeights kTintWeightsW1{{0.33f, 0.56f, 0.11f, 0.0f}};
inline constexpr TbeTintWeights kTintWeightsW2{{0.36f, 0.52f, 0.12f, 0.0f}};
// The weights every mode-2 blend uses: one set for the whole process, W1 at
// start, changed by every tint (Tbitmapeditor::SetTintWeights) and kept
// until the next one.
TbeTintWeights CurrentTintWeights();

// The bitmap editor's own blend modes 0..16 (see BlendBytes and BlendColors);
// unrelated to the pixel library's TPixelBlendMode.
using TBEBlendMode = int;
enum : TBEBlendMode {
  bebNormal = 0, bebOverlay = 1, bebTint = 2, bebAverage = 3, bebSoftLight = 4, bebMultiply = 5, bebScreen = 6,
  bebDifference = 7, bebSaturationHSV = 8, bebHalfSaturationHSV = 9, bebColorHSL = 10, bebHueHSL = 11,
  bebLuminance = 12, bebHueLuma = 13, bebSoftColorLuma = 14, bebDarken = 15, bebLighten = 16
};
// Modes computed from whole pixels rather than byte by byte.
constexpr bool IsWholePixelMode(TBEBlendMode m) { return m == 2 || (m >= 8 && m <= 14); }

// Four pixel bytes in scan-line order (byte 0 blue). Not a TColor, which has
// red in its low byte.
struct TbePixel {
  std::array<uint8_t, 4> B{};
  uint8_t& operator[](int i) { return B[size_t(i)]; }
  uint8_t operator[](int i) const { return B[size_t(i)]; }
  friend bool operator==(const TbePixel&, const TbePixel&) = default;
};
TbePixel ColorToBePixel(TColor c);  // blue, green, red, 0

// Colour recombinations of two pixels (bytes 0..2 blue, green, red).
TbePixel PreserveLuminance(const TbePixel& original, const TbePixel& changed);
TbePixel MixSaturationHSV(const TbePixel& a, const TbePixel& b, float x);
TbePixel BlendColorHSL(const TbePixel& a, const TbePixel& b);
TbePixel BlendHueHSL(const TbePixel& a, const TbePixel& b);
TbePixel BlendSoftColorHSL(const TbePixel& a, const TbePixel& b);

// Luminance Round(.3 red + .6 green + .1 blue), computed exactly.
int BeLuminance(int red, int green, int blue);

// ---------------------------------------------------------------------------
// Tone curves and value functions
// ---------------------------------------------------------------------------

// A tone curve as a function of a byte value 0..255. An empty function stands
// for the identity where an operation takes one.
using TbeFloatFunction = std::function<float(float)>;
// A tone curve that is a method of an object, bound to it (empty: no code).
using TbeFloatMethod = std::function<float(float)>;
using TbeDpointarray = TCurveDoublePointsarray;

// Type 0 toward white, 1 midtone lift, 2 proportional, 3 offset.
float ToneFormula(int type, float x, float amount);
float GammaValue(float x, float amount);
float GammaValueOrIdentity(float x, float amount);
float ContrastCurveValue(float x, float amount);
float ShadowCurveMix(float x, float amount);
float HighlightCurveMix(float x, float amount);
TColor GrayFromColor(TColor c);
TColor GrayFromColorAverage(TColor c);

// The preset curves (natural cubic splines through fixed points, built once).
float ContrastRaiseCurve(float x);
float ContrastLowerCurve(float x);
float ShadowDeepenCurve(float x);
float HighlightLiftCurve(float x);
float StrongLiftCurve(float x);
float ShadowLiftCurve(float x);  // already multiplied by 1.11
float FlashCurve(float x);
float HighlightDarkenCurve(float x);
float FillLightCurve25(float x);
float FillLightCurve35(float x);
float FillLightCurve55(float x);
float FillLightCurve72(float x);
float FillLightCurve80(float x);

// ---------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------

// 25 weights row-major (position 12 the centre); a 3x3 kernel uses positions
// 6-8, 11-13 and 16-18.
using TbeKernel = std::array<int32_t, 25>;
// The number of one of the fourteen preset kernels, 0 to 13.
using TbeKernelPreset = int;

// Edge strength per pixel, [column][row].
struct TbeTreshtable {
  int Columns = 0, Rows = 0;
  std::vector<int32_t> Cells;  // column * Rows + row
  int32_t At(int column, int row) const { return Cells[size_t(column) * Rows + row]; }
  int32_t& At(int column, int row) { return Cells[size_t(column) * Rows + row]; }
};

// ---------------------------------------------------------------------------
// Levels
// ---------------------------------------------------------------------------

// Columns 0 blue, 1 green, 2 red, 3 the 4th byte, 4 luminance.
struct TbeLevels {
  std::array<int, 5> Low{}, High{}, Mean{};
};

// ---------------------------------------------------------------------------
// The component
// ---------------------------------------------------------------------------

class Tbitmapeditor {
 public:
  using TProgressEvent = std::function<void(Tbitmapeditor* sender, int percent)>;
  TProgressEvent OnProgress;

  static uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
  static TColor SwapRedBlue(TColor c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

  // --- Tables and blending ------------------------------------------------
  void ApplyLUT(const TbeLUT& lut, TBitmap& bmp, const TbeArea& area);
  // One table per byte position (the 4th included), then the master table.
  void ApplyChannelLUTs(const std::array<TbeLUT, 4>& channels, const TbeLUT& master, const TbeArea& area,
                        TBitmap& bmp);
  void Invert(TBitmap& bmp, const TbeArea& area);
  // Nothing for an empty bitmap, a side below 1 or an unchanged size.
  void ResizeNearest(TBitmap& bmp, int newWidth, int newHeight);
  // The per-byte modes; Weight > 0 keeps Weight/255 of the base a.
  static uint8_t BlendBytes(int a, int b, TBEBlendMode mode, int weight);
  // Whole-pixel modes (2, 8-14) from the pixels, the others byte by byte over
  // byteCount bytes; bytes not computed keep a's values. Modes 8-14 compute
  // the three colour bytes and mix a weight into the first byteCount of them.
  static TbePixel BlendColors(const TbePixel& a, const TbePixel& b, int byteCount, TBEBlendMode mode, int weight,
                              const TbeTintWeights& tint = CurrentTintWeights());
  // Sets the process's tint weights for a colour (a mix of W1 and W2 by its
  // blue share) and returns them; they stay until set again.
  static TbeTintWeights SetTintWeights(TColor colour);

  // --- Tone curves, levels and colour balance -------------------------------
  static TbeLUT IdentityLUT();
  static TbeLUT PowerLUT(double a, double b);
  static TbeLUT ToneFormulaLUT(float amount, int type);
  static TbeLUT LevelsLUT(int low, int high);
  static TbeLUT ContrastCurveLUT(float amount);
  static TbeLUT ShadowCurveLUT(float amount);
  static TbeLUT HighlightCurveLUT(float amount);
  static TbeLUT CurveLUTFromPoints(const TbeDpointarray& points);
  static TbeLUT LUTFromFunction(const std::function<double(double)>& f);
  static TbeLUT LUTFromFloatFunction(const TbeFloatFunction& f);
  static TbeTable256 SaturationTable(int amount);  // T[c][m]

  void Gamma(TBitmap& bmp, const TbeArea& area, double a, double b);
  void GammaLighten(TBitmap& bmp, const TbeArea& area, double amount);
  void ApplyToneFormula(TBitmap& bmp, const TbeArea& area, int amount, int type);
  void ApplyToneFormulaChannels(TBitmap& bmp, const TbeArea& area, int type, const std::array<int, 4>& amounts);
  void AdjustShadowsHighlights(TBitmap& bmp, const TbeArea& area, int shadowAmount, int highlightAmount);
  void ApplyContrastCurve(TBitmap& bmp, const TbeArea& area, int amount);
  void StretchLuminance(TBitmap& bmp, const TbeArea& area, int low, int high);
  // Lows and Highs hold one byte per byte position (byte 0 for pixel byte 0).
  void StretchColors(TBitmap& bmp, const TbeArea& area, uint32_t lows, uint32_t highs);
  // Arrays of fewer than two points are the identity.
  void ApplyCurve(TBitmap& bmp, const TbeArea& area, const TbeDpointarray& red, const TbeDpointarray& green,
                  const TbeDpointarray& blue, const TbeDpointarray& master);
  void ApplyCurveFunctions(TBitmap& bmp, const TbeArea& area, const TbeFloatFunction& red,
                           const TbeFloatFunction& green, const TbeFloatFunction& blue,
                           const TbeFloatFunction& master);
  // The form for curves that are methods of an object (bound into the
  // function values); a method without code is the identity.
  void ApplyCurveMethods(TBitmap& bmp, const TbeArea& area, const TbeFloatMethod& red, const TbeFloatMethod& green,
                         const TbeFloatMethod& blue, const TbeFloatMethod& master) {
    ApplyCurveFunctions(bmp, area, red, green, blue, master);
  }
  // Four values per record, element i for pixel byte i (the 4th is not read).
  void ColorBalance(TBitmap& bmp, const TbeArea& area, const std::array<int, 4>& shadows,
                    const std::array<int, 4>& midtones, const std::array<int, 4>& highlights,
                    const std::array<int, 4>& allTones);
  void CalibrateColors(TBitmap& bmp, const TbeArea& area, int type, const std::array<int, 4>& amounts);
  void AdjustRGBChannels(TBitmap& bmp, const TbeArea& area, bool keepLuminance, const std::array<int, 4>& offsets);
  void Saturate(TBitmap& bmp, const TbeArea& area, int amount);
  void HueSaturation(TBitmap& bmp, const TbeArea& area, float hueShift, float saturationFactor, float valueOffset);

  // --- Convolution, sharpening and smoothing --------------------------------
  // Ten values: a 3x3 kernel and its divisor; otherwise 25 weights and the
  // divisor (missing values count as 0).
  static void LoadKernel(TbeKernel& kernel, int& divisor, const std::vector<int>& values);
  // False for a preset outside 0..13 (kernel and divisor untouched).
  static bool LoadPresetKernel(TbeKernel& kernel, int& divisor, TbeKernelPreset preset);
  void Convolve(TBitmap& bmp, const TbeArea& area, int divisor, const TbeKernel& kernel);
  void ConvolvePreset(TBitmap& bmp, const TbeArea& area, TbeKernelPreset preset);
  static TbeTable256 UnsharpTable(float amount);  // T[i][j]
  static void BuildThresholdTable(TbeTreshtable& table, const TBitmap& bmp);
  void UnsharpMask(TBitmap& bmp, const TbeArea& area, double radius, float amount, int threshold);
  void SelectiveSmooth(TBitmap& bmp, const TbeArea& area, float limit);
  void RemoveRGBNoise(TBitmap& bmp, const TbeArea& area, int opacity);
  // Strength 0 strong, 1 light; the rectangle is right/bottom exclusive.
  void SmoothShadows(TBitmap& bmp, const TRect& rect, int strength);

  // --- Automatic corrections -------------------------------------------------
  // Low, High and the low byte of Mean of the luminance and of columns 0-3
  // (those 0 with luminanceOnly).
  TbeLevels GetLevels(const TBitmap& bmp, const TbeArea& area, bool luminanceOnly);
  void GetLuminanceLevels(const TBitmap& bmp, const TbeArea& area, int& mean, int& high, int& low);
  // False (outputs untouched) for an unsupported or empty bitmap.
  bool EstimateSaturation(const TBitmap& bmp, const TbeArea& area, int& amount, int& meanDifference);
  TColor DetectColorCast(const TBitmap& bmp, const TbeArea& area);
  // Mode 0 "Quick Fix", 1 "Quick Enhance" (no colour stretch).
  void QuickFix(TBitmap& bmp, const TbeArea& area, bool showNotice, int mode);
  void QuickFixWithSettings(TBitmap& bmp, const TbeArea& area, bool analyse, bool showNotice, int& histoStretch,
                            int& gamma, int& contrast, int& saturation, int& colorCast, int& smartFlash,
                            int& reduceHilights);
  void FillLight(TBitmap& bmp, const TbeArea& area, int curveType, int blockSize, int fill, int back);
  void SmartContrast(TBitmap& bmp, const TbeArea& area, int strength);
  void SmartDecontrast(TBitmap& bmp, const TbeArea& area, int strength);
  void SmartExposureCompensation(TBitmap& bmp, const TbeArea& area, int strength);
  void CompressMidtones(TBitmap& bmp, const TbeArea& area, int amount);

  // --- Blending, colour variations and text watermark ------------------------
  // Top placed at pos in Dest, blended within the exclusive rectangle.
  void BlendBitmap(const TBitmap& top, TBitmap& dest, TPoint pos, const TRect& rect, int opacity, TBEBlendMode mode);
  void BlendColor(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity, TColor colour);
  void TintWithColor(TBitmap& bmp, const TbeArea& area, int opacity, TColor colour);
  void ColorVariation(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity, TColor colour);
  void NegativeVariations(TBitmap& bmp, const TbeArea& area, TBEBlendMode mode, int opacity, TColor colour);
  // Transparency in per cent (0 opaque, 100 invisible); style 0 to 3.
  void DrawTextWatermark(TBitmap& bmp, TPoint pos, int transparency, int style, const TFont& font,
                         const std::string& text);

  // --- Walking (shared by the module files) ---------------------------------
  // Runs rows(first, last) over rows top..bottom in parallel bands, reporting
  // progress every 50 rows on this thread, and 0 at the end.
  void WalkRows(int top, int bottom, int64_t rowWidth, const std::function<void(int first, int last)>& rows);
  // The same for rows inside an area whose own top and bottom the progress
  // counts from (an operation that leaves the area's edge rows alone).
  void WalkRows(int top, int bottom, int64_t rowWidth, const std::function<void(int first, int last)>& rows,
                int areaTop, int areaBottom);
  void Progress(int percent) {
    if (OnProgress) OnProgress(this, percent);
  }

 private:
  void ApplyCombinedLUTs(TBitmap& bmp, const TbeArea& area, const std::array<const TbeLUT*, 4>& luts, int lastByte);
  // Whole-pixel blend of every pixel of the area with a colour; only the
  // colour bytes are written.
  void BlendColorPixels(TBitmap& bmp, const TbeArea& area, const TbePixel& colour, TBEBlendMode mode, int weight,
                        const TbeTintWeights& tint);
  void SmartCurve(TBitmap& bmp, const TbeArea& area, int strength, const TbeDpointarray& curve, bool highlights);
};
