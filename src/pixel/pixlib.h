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
// geometric_transforms.cpp, sharpen_noise.cpp, distortions.cpp and
// relief_texture.cpp; the drawing: lines_shapes.cpp (over the antialiased
// drawing component of smooth_line.h) and text_rendering.cpp.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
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

  // --- Sharpening, smoothing and noise filters (sharpen_noise.cpp) -------------
  // The 3 x 3 filters change only the inside of the rectangle (its one-pixel
  // ring stays) and read the neighbours from a copy made before the pass.
  // Grey is (R + G + B) div 3.

  // Blends the sharpening kernel's result into each pixel with the weight
  // min(255, round(base + |grey - mean grey of the 8 neighbours| x gain / 30)).
  void Sharpen(TBitmap& picture, int left, int top, int right, int bottom, int base, int edgeGain);
  // strength percent of the mean of the 8 neighbours.
  void SmoothNeighbours(TBitmap& picture, int strength, int left, int top, int right, int bottom);
  // amount percent of the 3 x 3 mean.
  void Soften(TBitmap& picture, int left, int top, int right, int bottom, int amount);
  // Mode 0 median, 1 minimum, 2 maximum of each channel's 3 x 3
  // neighbourhood, blended in at the strength percent.
  void MorphologyFilter(int mode, int strength, TBitmap& picture, int left, int top, int right, int bottom);
  // Each pixel takes the whole colour of the neighbour whose grey is the
  // median (mode 0), darkest (1) or lightest (2) of the 3 x 3 neighbourhood.
  void OilPaint(int mode, TBitmap& picture, int left, int top, int right, int bottom);
  // Pushes the lightly blurred picture away from the one blurred at the
  // radius, on the luminance only; below the threshold's edge strength the
  // change fades out.
  void UnsharpMask(TBitmap& picture, int left, int top, int right, int bottom, double radius, float amount,
                   uint8_t threshold, bool adaptive);
  void AutoSharpen(TBitmap& picture, int left, int top, int right, int bottom);
  // Kinds 0-3: a smoothed copy mixed in where a pixel does not stand out
  // from its neighbours.
  void RemoveNoise(TBitmap& picture, int left, int top, int right, int bottom, int kind);
  void RemovePixelNoise(TBitmap& picture, int left, int top, int right, int bottom, int count, bool smoothReference);
  void RemoveChromaNoise(TBitmap& picture, int left, int top, int right, int bottom);
  // Random(n) - n div 2 added to each channel (colour noise) or to all three
  // alike (mono noise), from the seedable generator of platform/types.h.
  void AddColorNoise(TBitmap& picture, int left, int top, int right, int bottom, int n);
  void AddMonoNoise(TBitmap& picture, int left, int top, int right, int bottom, int n);

  // --- Distortions and tilings (distortions.cpp) ----------------------------------
  // Sizes the picture cache (picture_cache.h) to (width + 5) x (height + 5)
  // and stores the picture's first width x height pixels in it; the cells
  // beyond them hold 0.
  void CachePicture(const TBitmap& picture, int width, int height);
  // Displacement by each pixel's own grey: dx[g] = round(-a sin(g / period)),
  // dy[g] = round(a cos(g / period)); amplitude at least 5, period at least 10.
  void Glass(TBitmap& picture, int left, int top, int right, int bottom, double amplitude, double period);
  // A sawtooth of vertical shifts along each row: kind 0 down, 1 up.
  void Ripple(TBitmap& picture, int amplitude, int left, int top, int right, int bottom, int kind);
  // Random shifts down (the generator is seeded from the clock first).
  void RippleRandom(TBitmap& picture, int left, int top, int right, int bottom, int amplitude);
  // Column x reads rows shifted by amplitude x sin(x / period); sources
  // outside the window (exclusive of its first and last column and row)
  // give white. Period 0 changes nothing.
  void Wave(TBitmap& picture, int left, int top, int right, int bottom, double amplitude, double period,
            bool smooth);
  // The same in both directions; either period 0 changes nothing.
  void WaveXY(TBitmap& picture, int left, int top, int right, int bottom, double amplitude, double columnPeriod,
              double rowPeriod, bool smooth);
  // The picture becomes a square of its larger side and is turned most at
  // the centre, by the factor (radians) times 1 - (distance / (side / 2))^2.
  void Whirlpool(TBitmap& picture, bool smooth, double angleFactor);
  // A lens of radius strength x width; 0 or less changes nothing.
  void FishEye(TBitmap& picture, double strength);
  void Spray(TBitmap& picture, int left, int top, int right, int bottom, int radius);
  // Blends the rectangle's content shifted by (dx, dy) over it in a mode;
  // mode 100 or more embosses by the brightness difference ("Bumping").
  void PixelShift(TPixelBlendMode mode, int dx, int dy, TBitmap& picture, int left, int top, int right, int bottom,
                  double depth);
  // Blocks of size x size from the rectangle's corner take their top-left
  // pixel's colour; size 0 or 1 changes nothing.
  void Mosaic(TBitmap& picture, int size, int left, int top, int right, int bottom);
  // (count + 1)^2 shrunk copies of the picture with white gaps; coloured
  // tiles are recoloured by random three-colour gradients.
  void Tiles(TBitmap& picture, int count, bool coloured, int gap);
  // Scales the source into the target's size (15-bit fixed point).
  void StretchBilinear(const TBitmap& source, TBitmap& target);
  // Blends the right and bottom edges with the strips amount / 2 percent
  // wide at the left and top, then cuts those strips off.
  void MakeSeamless(TBitmap& picture, double amount);

  // --- Relief, texture and drawing routines (relief_texture.cpp) -------------------
  // Each channel ((255 - partner) + pixel) shr 1, the partner (stepX, stepY)
  // away (the pixel itself where that leaves the rectangle).
  void Emboss(TBitmap& picture, int stepX, int stepY, int left, int top, int right, int bottom);
  // Kinds 0 mean, 1 and 4 edge enhancement, 2 and 5 darkening (horizontal,
  // vertical); amount 0..100.
  void Erosion(int kind, TBitmap& picture, int left, int top, int right, int bottom, int amount);
  // Darkens pixels whose grey (after pass-count median passes) differs from
  // the right or lower neighbour's by more than the threshold.
  void Trace(TBitmap& picture, int left, int top, int right, int bottom, int darkening, int threshold,
             int passCount);
  // The texture, anchored at the picture's origin, blended over the
  // rectangle at the strength percent.
  void Texturize(TPixelBlendMode mode, TBitmap& picture, const TBitmap& texture, int strength, int left, int top,
                 int right, int bottom);
  // Embosses, greys and contrasts the texture in place, then texturizes the
  // rectangle with it in Stamp mode at the amount.
  void PaperCanvas(TBitmap& picture, TBitmap& texture, int amount, int left, int top, int right, int bottom,
                   int stepX, int stepY);
  // Paints white through a brush mask (black paints fully) in dabs along a
  // polyline; density below 1 paints a random share of the pixels.
  void PaintBrushStroke(const std::vector<TPoint>& points, int spacing, double density, const TBitmap& brush,
                        bool useTexture, const TBitmap& texture, TBitmap& target);
  // n + 1 points of an ellipse-inscribed regular polygon turned by the
  // angle (degrees); the last equals the first. Nothing for n below 1.
  void RegularPolygonPoints(std::vector<TPoint>& points, double angle, int n, int centreX, int centreY,
                            double radiusX, double radiusY);
  // The box of a w x h text turned by the angle (degrees, positive
  // clockwise) and where the text's own top-left corner falls in it.
  void RotatedTextBounds(double angle, int width, int height, int& boxWidth, int& boxHeight, int& originX,
                         int& originY);
  // Rounds to the nearest multiple of the steps (halves to even); a step
  // of 0 snaps to 0 (the position is divided by 0.001 and multiplied by 0).
  void SnapToGrid(int& x, int& y, int stepX, int stepY);

  // --- Lines, arrows, polygons and ellipses (lines_shapes.cpp) ----------------------
  // All draw with the picture canvas's pen (colour, width, style, mode) and brush.
  // A Wu line (or band for pen widths of 2 and more) under the canvas's own line.
  void DrawLine(TBitmap& picture, int x0, int y0, int x1, int y1);
  // A line of the antialiased drawing component, round at both ends.
  void DrawSmoothLine(TBitmap& picture, int x0, int y0, int x1, int y1);
  // max(3, (width + height) div 300 + round(1.25 x pen width)).
  int ArrowHeadSize(TBitmap& picture);
  // count points of a regular polygon around the centre whose point 0 lies
  // radius pixels ahead along the direction from tail to tip. False (and
  // nothing computed) for fewer than 3 points or radius 0; false with every
  // point the tail when tip and tail coincide.
  bool OrientedPolygonPoints(std::vector<TPoint>& points, int count, TPoint centre, double radius, TPoint tail,
                             TPoint tip);
  // The head triangle centred on (x1, y1), one corner ahead of it.
  bool ArrowHeadPoints(std::vector<TPoint>& points, TBitmap& picture, int x0, int y0, int x1, int y1);
  void DrawArrow(TBitmap& picture, int x0, int y0, int x1, int y1);
  void DrawThickArrow(TBitmap& picture, int x0, int y0, int x1, int y1);
  void DrawSmoothArrow(TBitmap& picture, int x0, int y0, int x1, int y1);
  // Outline (smooth for pen widths above 1), then filled unless the brush is clear.
  void DrawPolygon(TBitmap& picture, const std::vector<TPoint>& points);
  // Smooth ellipse with an outline of the pen width in the outline colour,
  // filled with the brush style; the background colour is what the picture
  // holds outside the figure (the drawing tools draw on a mask).
  void DrawEllipse(TBitmap& picture, int x1, int y1, int x2, int y2, TBrushStyle brushStyle, TColor outline,
                   TColor background);

  // --- Text rendering (text_rendering.cpp) ----------------------------------------
  // The canvas font takes the font's name, style and colour with the height
  // and width given, turned by the angle (degrees, positive clockwise) when
  // rotated is set.
  void SetRotatedFont(TCanvas& canvas, double angle, int height, int width, bool rotated, const TFont& font);
  // The size of the text's box; for an angle the box of the turned rectangle.
  void MeasureRotatedText(int& width, int& height, const std::string& text, double angle, int fontWidth,
                          int fontHeight, const std::string& fontName);
  // Renders a text layer onto a picture: black text on white in a work
  // picture (rotated, waved, antialiased by method 0 or 1), blended in the
  // colour at the transparency (a fraction 0..1). Returns the box size.
  void DrawTextLayer(TBitmap& picture, int& boxWidth, int& boxHeight, int antialiasMode, bool antialias,
                     const std::string& text, const std::string& fontName, unsigned fontStyle, TColor color, int x,
                     int y, int fontHeight, int fontWidth, double angle, int waveAmplitude, int wavePeriod,
                     double transparency);
  void RenderTextLayer(TBitmap& picture, int antialiasMode, bool antialias, const std::string& text,
                       const std::string& fontName, unsigned fontStyle, TColor color, int x, int y, int fontHeight,
                       int fontWidth, double angle, int waveAmplitude, int wavePeriod, double transparency);
};

// The shared instance; created by the main window at start-up, empty before.
extern Tmypix* PixelLib;
// The shared instance, or before start-up one of this module's own: the
// library keeps no state, so either gives the same results.
Tmypix& Pix();
