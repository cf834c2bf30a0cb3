#pragma once
// The tone and colour adjustments of the Regulations dialog: the rows of its
// adjustment list, the captions and ranges of its three sliders per
// adjustment, and the pixel routines each adjustment runs with the values of
// the dialog's controls. The dialog gathers the values into
// TAdjustmentInputs; RunAdjustment computes the adjustment on the working
// picture at a place (the rectangle, the preview's scale k).
#include <array>
#include <functional>

#include "dialogs/command_codes.h"
#include "dialogs/image_dialog_base.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/types.h"

inline constexpr int kAdjustmentCount = 21;
inline constexpr int kAdjustmentNone = 9;
inline constexpr int kAdjustmentRowCount = 24;

// The rows of the adjustment list ("caption|image index"); their codes are
// kAdjustmentRowCodes, the row of a code AdjustmentRowOf.
extern const std::array<const char*, kAdjustmentRowCount> AdjustmentRowItems;
// The row's caption without its "|n" suffix.
std::string AdjustmentRowCaption(int row);

struct TAdjustmentSlider {
  const char* Caption = nullptr;  // null: hidden
  int Min = -100, Max = 100;
};
// The three sliders of a code; an unknown code has them all hidden.
const std::array<TAdjustmentSlider, 3>& AdjustmentSliders(int code);

// Colour balance ranges in RadioGroup1's order.
enum TBalanceRange { brShadows, brMidtones, brHighlights, brAll };

struct TAdjustmentInputs {
  int S1 = 0, S2 = 0, S3 = 0;
  bool PreserveLuminosity = false;  // RGB Channels
  int ColorSpace = 1;               // Hue / Saturation: 0 HLS, 1 HVS
  // Colour balance: per range the three slider values (first, second, third).
  std::array<std::array<int, 3>, 4> Balance{};
  // Histogram stretch: (low, high) of master, red, green, blue.
  std::array<std::array<int, 2>, 4> Levels{{{0, 255}, {0, 255}, {0, 255}, {0, 255}}};
  TColor Source = 0, Destination = 0;  // calibration and replacement
  int CalibrateMode = 0;               // 0 "Global", 1 "Target Range"
  // The size of the document picture (the mask radius of codes 0 and 2).
  int FullWidth = 0, FullHeight = 0;
  // The picture whole-picture values (the contrast pivot) come from.
  const TBitmap* Reference = nullptr;
  // Curves: passes a picture through the curves.
  std::function<void(TBitmap&)> ApplyCurves;
};

// The mask radius of Smart Flash and Fill Light for the picture and scale.
int AdjustmentMaskRadius(int fullWidth, int fullHeight, double k);
// Grey of "Copy to Gray >": (30 R + 60 G + 10 B) div 100.
TColor CopyToGray(TColor source);
// Grayscale weights of red and green (blue takes the rest): S / (S1+S2+S3+1).
void GrayscaleWeights(int s1, int s2, int s3, double& red, double& green);
// Colour Temperature's channel exponents (red, green, blue) for the slider.
std::array<double, 3> ColorTemperatureExponents(int s1);
// Gamma & Levels' tone curves: shadows deepened, highlights lifted.
void GammaAndLevels(TBitmap& b, const TRect& r, int shadows, int highlights);

// Runs the adjustment on the working picture within place.R. Code 9 and
// codes outside 0..20 change nothing.
void RunAdjustment(int code, TBitmap& b, const TPreviewPlace& place, const TAdjustmentInputs& in, Tmypix& pix);
