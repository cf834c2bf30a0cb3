#pragma once
// The pixel library: Tmypix, a class without fields whose operations change,
// convert, blend and draw into platform bitmaps that the caller owns.
//
// Conventions every operation keeps:
// - pf24bit pixels are blue, green, red; pf32bit pixels add a 4th byte that is
//   the pixel's TRANSPARENCY (0 opaque, 255 invisible), not an alpha.
// - The side-by-side layout is a 24-bit picture of width 2W: columns 0..W-1
//   the colour, column W + x the transparency of column x in all three
//   channels (readers take the red byte).
// - Rectangles are Left, Top, Right, Bottom with Right and Bottom exclusive.
// - "Rounded" is halves to even (Round of platform/types.h); channel values
//   are clamped to 0..255 before they are stored.
// - Colours passed as TColor are red in the low byte; a packed triple
//   (TPackedBGR) is three pixel bytes read as one integer, blue low.
//
// The module files: pixel_conventions.cpp and transparency_layouts.cpp (small
// shared operations, the layout conversions), colour_models.cpp,
// blend_modes.cpp and layer_drawing.cpp, gradients.cpp, resize_crop.cpp (with
// fit_into_box.cpp and frame_drawing.cpp), gaussian_blur.cpp, and the effects:
// effect_frame.cpp (the frame they share), colour_effects.cpp,
// tone_adjustments.cpp, light_effects.cpp, film_filters.cpp and
// geometric_transforms.cpp.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------
// Blend modes
// ---------------------------------------------------------------------------

// 0..25; numbers above 25 blend nothing (the caller's preloaded top colour
// stands, so they act like Normal).
using TPixelBlendMode = int;

enum : TPixelBlendMode {
  pbmNormal = 0, pbmAverage = 1, pbmDifference = 2, pbmMultiply = 3, pbmScreen = 4,
  pbmOverlay = 5, pbmCOverlay = 6, pbmHue = 7, pbmHueSat = 8, pbmHardLight = 9,
  pbmSoftLight = 10, pbmDodge = 11, pbmBurn = 12, pbmBoost = 13, pbmReflect = 14,
  pbmGlow = 15, pbmHeat = 16, pbmFreeze = 17, pbmStamp = 18, pbmAdditive = 19,
  pbmDarker = 20, pbmLighter = 21, pbmColorize1 = 22, pbmColorize2 = 23,
  pbmColorize3 = 24, pbmColorizeLuma = 25
};
constexpr int kPixelBlendModeCount = 26;

// The entries of every blend-mode list, indexed by mode (mode 25 has none).
extern const std::array<const char*, 25> PixelBlendModeNames;

// A 256 x 256 byte table indexed [base][top]: a per-channel mode's result at
// transparency 0. Empty until MakeBlendTable sizes it.
struct tblendarray {
  std::vector<uint8_t> Cells;  // base * 256 + top
  bool Empty() const { return Cells.empty(); }
  uint8_t* operator[](int base) { return Cells.data() + base * 256; }
  const uint8_t* operator[](int base) const { return Cells.data() + base * 256; }
};

// The 16 shared slots indexed by mode; 0-4, 6 and 9-14 are built by
// BuildBlendTables at start-up and never change afterwards.
extern std::array<tblendarray, 16> BlendTables;
// Builds the start-up slots (main thread, before any layer is drawn).
void BuildBlendTables();
// Releases the slots (program end).
void ReleaseBlendTables();

// A caller's 256 x 256 table of 32-bit integers indexed [top][base].
using TBlendIntTable = std::array<std::array<int32_t, 256>, 256>;

// ---------------------------------------------------------------------------
// Gradients
// ---------------------------------------------------------------------------

enum Tgradienttype { gtlinear = 0, gtcircular = 1 };

// A gradient's colour stops, in stop order: colours in pixel byte order,
// for each stop the distance to the next in percent of the ramp, and the
// transparency percent at the stop. The stop count is Colors.size().
struct Tmultigradient {
  std::vector<TRGBTriple> Colors;
  std::vector<int> Positions;
  std::vector<int> Transparencies;
};

// ---------------------------------------------------------------------------
// Effects and adjustments
// ---------------------------------------------------------------------------

// 256 colours in pixel byte order, indexed by luminance (Colorize by Gradient).
using TGradientRamp = std::array<TRGBTriple, 256>;

// Low and high points and means of a rectangle's histograms (luminance is
// round(0.3 R + 0.6 G + 0.1 B)).
struct THistogramPercentiles {
  int32_t LumLow = 0, LumHigh = 0, RedLow = 0, RedHigh = 0, GreenLow = 0, GreenHigh = 0, BlueLow = 0, BlueHigh = 0;
  int32_t MeanLum = 0, MeanRed = 0, MeanGreen = 0, MeanBlue = 0;
  friend bool operator==(const THistogramPercentiles&, const THistogramPercentiles&) = default;
};

// ---------------------------------------------------------------------------
// The library class
// ---------------------------------------------------------------------------

class Tmypix {
 public:
  // --- Conventions and transparency layouts --------------------------------
  void ResetBitmap24(TBitmap& bmp);
  void ClearAlphaRect(TBitmap& bmp, int left, int top, int right, int bottom);
  void MakeRGBTriple(uint8_t red, uint8_t green, uint8_t blue, TRGBTriple& triple);
  void ClampRGB(int& red, int& green, int& blue);
  // Rounded (k1 p1 + ... + k9 p9) / divisor, clamped to 0..255.
  int KernelSum3x3(const std::array<int, 9>& k, const std::array<uint8_t, 9>& p, int divisor);
  // table[i] = rounded (i - low) x 255 / (high - low, or 1); not clamped.
  void MakeLevelsTable(int low, int high, std::array<int, 256>& table);
  void SetGrayPalette(TBitmap& bmp);
  void GrayToRGB24(TBitmap& bmp);
  void ToGrayMask8(TBitmap& bmp);
  void AlphaToGray(TBitmap& source, TBitmap& dest);
  void SplitAlpha(TBitmap& source, TBitmap& dest);
  void MergeAlpha(TBitmap& picture, TBitmap& mask);
  void AlphaToSideBySide(TBitmap& picture);
  void SideBySideToAlpha(TBitmap& picture);
  void DrawCheckerboard(TBitmap& bmp, int left, int top, int right, int bottom);
  // Weights row by row from the upper left; divisor as a 16-bit unsigned value.
  void Convolve3x3(TBitmap& bmp, int left, int top, int right, int bottom, const std::array<int, 9>& k,
                   uint16_t divisor);

  // --- Colour models (double precision) ------------------------------------
  void RGBToHSL(double red, double green, double blue, double& h, double& l, double& s);
  void HSLToRGB(double h, double l, double s, double& red, double& green, double& blue);
  void HSVToRGB(double h, double s, double v, TRGBTriple& triple);
  void ColorToHSV(TPackedBGR color, double& h, double& s, double& v);
  void RGBToYCbCr(int red, int green, int blue, double& y, double& cr, double& cb);
  void YCbCrToRGB(double y, double cr, double cb, int& red, int& green, int& blue);
  void RGBToCMYK(int red, int green, int blue, int& c, int& m, int& y, int& k);
  void CMYKToRGB(int c, int m, int y, int k, int& red, int& green, int& blue);
  double HueSelectivityWeight(int red, int green, int blue, double targetHue, double targetSaturation,
                              double tolerance, bool useSaturation);
  void Negative(TBitmap& picture, int left, int top, int right, int bottom);

  // --- Blend modes and layer drawing ---------------------------------------
  int BlendChannel(TPixelBlendMode mode, int transparency, int top, int base);
  void BlendPixel(TPixelBlendMode mode, int transparency, int topRed, int topGreen, int topBlue, int baseRed,
                  int baseGreen, int baseBlue, int& outRed, int& outGreen, int& outBlue);
  void FillBlendTable(TPixelBlendMode mode, TBlendIntTable& table);
  void MakeBlendTable(TPixelBlendMode mode, tblendarray& table);
  void DrawLayer(TBitmap& picture, const TBitmap& layer, int transparencyPercent, int x, int y,
                 TPixelBlendMode mode, bool usePixelTransparency);
  void DrawSideBySideLayer(TBitmap& picture, const TBitmap& layer, int transparencyPercent, int x, int y,
                           TPixelBlendMode mode, bool usePixelTransparency);
  void MergeLayers32(TBitmap& target, const TBitmap& source, int targetX, int targetY, int sourceX, int sourceY,
                     int opacityPercent, TPixelBlendMode mode);
  void BlendBitmap(TPixelBlendMode mode, const TBitmap& source, TBitmap& picture, int x, int y,
                   int transparencyPercent);
  void BlendBitmapClipped(TPixelBlendMode mode, const TBitmap& source, TBitmap& picture, int offsetX, int offsetY,
                          int clipLeft, int clipTop, int clipRight, int clipBottom, double transparencyFraction);
  void BlendBitmapByHue(TPixelBlendMode mode, const TBitmap& processed, TBitmap& picture, const TRect& rect,
                        int offsetX, int offsetY, double tolerance, double hue, double saturation);
  // Mode 0 or above: "Average" (blend at Percent); negative: "Dissolve".
  void ApplyMethodUniform(TPixelBlendMode mode, const TBitmap& filtered, TBitmap& picture, int left, int top,
                          int right, int bottom, int percent);

  // --- Gradients and gradient files -----------------------------------------
  void DrawMultiGradient(TBitmap& picture, int x1, int y1, int x2, int y2, int clipLeft, int clipTop, int clipRight,
                         int clipBottom, const Tmultigradient& gradient, double centreXPercent,
                         double centreYPercent, double angle, TPixelBlendMode mode, int rampKind,
                         Tgradienttype gradientType);
  // Writes a ".gdt" file (CR LF lines), replacing it through a temporary file.
  void SaveGradient(const std::filesystem::path& fileName, int stopCount, int blendMode,
                    const std::vector<TRGBTriple>& colors, const std::vector<int>& positions,
                    const std::vector<int>& transparencies);
  // Reads a ".gdt" file into the caller's arrays, which must hold at least as
  // many entries as the file has stops (see ReadGradientStopCount). A bad file
  // throws and leaves every output unchanged.
  void LoadGradient(const std::filesystem::path& fileName, int& stopCount, int& blendMode,
                    std::vector<TRGBTriple>& colors, std::vector<int>& positions,
                    std::vector<int>& transparencies);

  // --- Resizing, fitting, cropping and canvas size ---------------------------
  void ResizeBilinear(TBitmap& picture, int newWidth, int newHeight);
  void ResizeBilinear32(TBitmap& picture, int newWidth, int newHeight);
  void ResizeNearest(TBitmap& picture, int newWidth, int newHeight);
  // Needs the processing component (Lanczos resampling); see processing_calls.h.
  void FitIntoBox(TBitmap& picture, int boxWidth, int boxHeight, bool centre, TColor color);
  // The control is given by its size; imagePicture is the image control's
  // picture, which receives a copy of the fitted picture.
  void FitToImage(int controlWidth, int controlHeight, TBitmap& picture, TBitmap& imagePicture, int margin);
  // Parts of the source rectangle outside the source show the source
  // canvas's brush colour.
  void StretchCopyRect(bool bilinear, TBitmap& source, TBitmap& target, const TRect& sourceRect,
                       const TRect& destRect);
  // Right and Bottom come back inclusive.
  void FindContentBounds(TBitmap& picture, TColor color, int& left, int& top, int& right, int& bottom);
  void CropToRect(TBitmap& picture, int left, int top, int right, int bottom);
  void ResizeCanvas(TBitmap& picture, int newWidth, int newHeight, int anchor);
  void AddBorders(TBitmap& picture, int left, int top, int right, int bottom, TColor color);
  // The three-dimensional flag needs Buttonize of the light effects.
  void DrawFrame(TBitmap& picture, TColor color, int frameWidth, int frameHeight, const TBitmap& texture,
                 double transparencyFraction, TPixelBlendMode mode, bool threeDimensional, bool style);
  void FillWithTexture(TBitmap& picture, int left, int top, int right, int bottom, TBitmap& texture);
  void CopyRectOffset(const TBitmap& source, TBitmap& target, const TRect& sourceRect, const TRect& targetRect);

  // --- Gaussian blur ----------------------------------------------------------
  void GaussianBlurRect(TBitmap& picture, int left, int top, int right, int bottom, double radius);

  // --- Effect frame (effect_frame.cpp) ----------------------------------------
  // Effects change a rectangle (Left, Top, Right, Bottom, exclusive) of a
  // 24-bit picture in place; a 32-bit picture keeps its 4th byte, other
  // formats become pf24bit first. Rectangles are clipped to the picture.

  // sqrt((a - b) / c) when that is not negative, else 0 (single precision).
  float RampFactor(double a, double b, double c);
  // Fades the filtered picture into the unfiltered one from the side named by
  // direction 0-7 ("Applying Method"); x = 1 - percent / 100.
  void ApplyMethodDirectional(TPixelBlendMode mode, const TBitmap& unfiltered, TBitmap& filtered, double x,
                              int areaLeft, int areaTop, int areaRight, int areaBottom, int filterLeft,
                              int filterTop, int filterRight, int filterBottom, int direction);
  // Copies the flagged channels back from the unfiltered picture ("Channels").
  void RestoreChannels(TBitmap& filtered, const TBitmap& unfiltered, int left, int top, int right, int bottom,
                       bool restoreRed, bool restoreGreen, bool restoreBlue);
  // Copies everything outside the rectangle from source into picture.
  void CopyOutsideRect(TBitmap& picture, const TBitmap& source, TRect rect);

  // --- Colour effects (colour_effects.cpp) -------------------------------------
  // "Color Filter": the colour blended over the rectangle at a strength 0-100;
  // with preserve, the brightness of luminance kind 0 (L*), 1 (Y), 2 (HSL
  // lightness), 3 (HSV value) is put back, kind 4 protects highlights.
  void ColorOverlay(TBitmap& picture, int left, int top, int right, int bottom, TColor color, int strength,
                    TPixelBlendMode mode, bool preserve, int kind);
  // "Enhance Light" (0), "Enhance Contrast 1" (1), "Enhance Contrast 2" (2),
  // "Enhance Colors" (3): the picture blended with itself.
  void EnhanceImage(int kind, int amount, TBitmap& picture, int left, int top, int right, int bottom);
  void BoostColors(TPixelBlendMode mode, TBitmap& picture, double mixX, int left, int top, int right, int bottom,
                   int amount);
  // "Colorize HLS" ... "Colorize Boost": kinds 0-7.
  void Colorize(int kind, int strength, TBitmap& picture, int left, int top, int right, int bottom, TColor color);
  void GrayscaleBlend(int percent, TBitmap& picture, int left, int top, int right, int bottom, double redWeight,
                      double greenWeight);
  // The gradient drawn left to right over 256 pixels (the middle row of a
  // 256 x 3 picture), in pixel byte order.
  void GradientToRamp(TGradientRamp& ramp, const Tmultigradient& gradient);
  void ColorizeFourColors(TBitmap& picture, int left, int top, int right, int bottom, TColor color);
  void ColorizeByGradient(TBitmap& picture, TPixelBlendMode mode, int transparency, int left, int top, int right,
                          int bottom, const TGradientRamp& ramp);
  void SepiaClassic(TBitmap& picture, int left, int top, int right, int bottom);
  // Styles 0-4 ("Sepia 1" ... "Sepia 5").
  void SepiaStudio(int style, int strength, int saturationOffset, int lightnessOffset, TBitmap& picture, int left,
                   int top, int right, int bottom);
  // Kind 0 all channels, 1 red, 2 green, 3 blue, 4 red and green, 5 red and
  // blue, 6 green and blue.
  void InvertChannels(int kind, TBitmap& picture, int left, int top, int right, int bottom);
  // R' = (R m0 + G m1 + B m2) div 255 and so on; 255 on the diagonal is the identity.
  void ColorTwisting(TBitmap& picture, int left, int top, int right, int bottom, const std::array<int, 9>& matrix);
  void TintByLuminance(TColor color, TBitmap& picture, int left, int top, int right, int bottom);
  void ColoredPrint(TBitmap& picture, int left, int top, int right, int bottom, int amount);
  // An elliptical vignette of the overlay (placed at X, Y) over the picture.
  // Overlays narrower or lower than 2 pixels are refused (no change).
  void Dissolvence(const TBitmap& overlay, TBitmap& picture, int x, int y, int left, int top, int right, int bottom,
                   double offset, double scale, TPixelBlendMode mode);

  // --- Tone and colour adjustments (tone_adjustments.cpp) ----------------------
  // Per-channel power curves with the exponents red / divisor, green /
  // divisor, blue / divisor.
  void GammaRGB(TBitmap& picture, int left, int top, int right, int bottom, double divisor, double red, double green,
                double blue);
  void Grayscale(TBitmap& picture, int left, int top, int right, int bottom, double redWeight, double greenWeight);
  void GrayscaleAverage(TBitmap& picture, int left, int top, int right, int bottom);
  void HistogramPercentiles(const TBitmap& picture, int left, int top, int right, int bottom,
                            THistogramPercentiles& result);
  void SoftenLevels(int& low, int& high, int strength);
  void ApplyLevelsPerChannel(TBitmap& picture, int left, int top, int right, int bottom, int redLow, int redHigh,
                             int greenLow, int greenHigh, int blueLow, int blueHigh);
  // Selector 0 all channels; 1, 2, 3 red, green, blue; 4, 5, 6 the cyan,
  // yellow or magenta of the CMYK split.
  void ApplyLevelsCommon(TBitmap& picture, int left, int top, int right, int bottom, int low, int high, int selector);
  // Automatic levels from the percentiles of the whole reference picture
  // (useReference) or of the whole picture, weakened by the strength.
  void AutoColors(TBitmap& picture, int left, int top, int right, int bottom, int strength, bool useReference,
                  const TBitmap* reference);
  void AutoContrast(TBitmap& picture, int left, int top, int right, int bottom, int strength, bool useReference,
                    const TBitmap* reference);
  int MeanBrightness(const TBitmap& picture, int left, int top, int right, int bottom);
  // Kind 0 RGB, 1 YCbCr, 2 HSL. With hueSelective, each pixel's amounts are
  // scaled by its hue-selectivity weight for the reference hue.
  void Contrast(int kind, int pivot, TBitmap& picture, int left, int top, int right, int bottom, int amount,
                bool hueSelective = false, double referenceHue = 0, double referenceSaturation = 0,
                double tolerance = 0);
  void Brightness(int kind, int variant, TBitmap& picture, int left, int top, int right, int bottom, int amount,
                  bool hueSelective = false, double referenceHue = 0, double referenceSaturation = 0,
                  double tolerance = 0);
  void ShadowsMidtonesHighlights(int formulaSet, TBitmap& picture, int left, int top, int right, int bottom,
                                 int shadows, int midtones, int highlights, bool hueSelective = false,
                                 double referenceHue = 0, double referenceSaturation = 0, double tolerance = 0);
  void Saturation(TBitmap& picture, int left, int top, int right, int bottom, int redPercent, int greenPercent,
                  int bluePercent, bool hueSelective = false, double referenceHue = 0,
                  double referenceSaturation = 0, double tolerance = 0);
  void HueSaturation(TBitmap& picture, int left, int top, int right, int bottom, int hueShift, int lightnessPercent,
                     int saturationPercent, bool hueSelective = false, double referenceHue = 0,
                     double referenceSaturation = 0, double tolerance = 0);
  void ReplaceColor(TBitmap& picture, int left, int top, int right, int bottom, TColor source, TColor target,
                    double tolerance);
  // The channel becomes 255 strictly between low and high, else 0; the two
  // other channels become 0.
  void ThresholdRed(TBitmap& picture, int low, int high, int left, int top, int right, int bottom);
  void ThresholdGreen(TBitmap& picture, int low, int high, int left, int top, int right, int bottom);
  void ThresholdBlue(TBitmap& picture, int low, int high, int left, int top, int right, int bottom);
  // Kinds 1-17 (lighten, contrast, saturation, ... hue rotation); others change nothing.
  void PixelOperation(int kind, TBitmap& picture, int left, int top, int right, int bottom, int amount);
  // pf1bit, pf4bit or pf8bit with the optimal palette of 2^bits colours.
  void ReduceColors(TBitmap& picture, int bits);

  // --- Light effects (light_effects.cpp) and film filters (film_filters.cpp) ---
  // Kind 0 an elliptic light spot, 1 a double ray through the centre.
  void LightEffect(int kind, TBitmap& picture, int left, int top, int right, int bottom, int whiteIntensity,
                   double centreX, double centreY, double secondHalfAxis, double firstHalfAxis, double rayWidth,
                   double raySpread, double angleDegrees, TColor color, double colorFactor);
  // "Filter SIM": index 0-64 into FilmFilters, or the custom colour. Returns
  // the colour used and the filter's texts (the first filter's when custom).
  void FilterSim(std::string& description, std::string& name, std::string& filterClass, TColor& color,
                 TBitmap& picture, int left, int top, int right, int bottom, int strength, bool custom,
                 TColor customColor, int filterIndex);
  void SplitLight(TBitmap& picture, int left, int top, int right, int bottom, int passCount, double x);
  // round(sin(i / 255 x pi / 2) x 255).
  int SineTable(int i);
  // Bevel bands along the rectangle's edges; light position 0 ("No Light")
  // to 4 ("B. Left"). Band widths below 2 and other positions change nothing.
  void Buttonize(TBitmap& picture, const TRect& rect, int bandWidth, int lightPosition, TColor color);
  void MakeBevelMask(TBitmap& relief, const TBitmap& mask, int dx, int dy, double blurPercent);
  // Side 0 lightens, side 1 darkens by the relief's red byte.
  void ShadeByMask(TBitmap& picture, const TBitmap& relief, int amount, int side);

  // --- Geometric transforms (geometric_transforms.cpp) --------------------------
  // Angles in radians, positive counter-clockwise on screen; uncovered areas white.
  void FlipHorizontal(TBitmap& picture);
  void FlipVertical(TBitmap& picture);
  void MirrorLeftToRight(TBitmap& picture);
  void MirrorRightToLeft(TBitmap& picture);
  void MirrorTopToBottom(TBitmap& picture);
  void MirrorBottomToTop(TBitmap& picture);
  // Quarter turns (and half turns about the middle) exactly; other angles by
  // nearest neighbour.
  void Rotate(TBitmap& picture, bool enlarge, double angle, int centreX, int centreY);
  void RotateSmooth(TBitmap& picture, bool enlarge, double angle, int centreX, int centreY);
  void Skew(TBitmap& picture, bool smooth, double angle);
};

// The shared instance; created by the main window at start-up, empty before.
extern Tmypix* PixelLib;
