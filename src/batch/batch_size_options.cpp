/*
 * Converts batch lengths between pixels, centimetres, millimetres and inches, going through inches
 * at a given dpi. It rounds the results the way the dialog boxes show them. It also holds the
 * table of standard formats, the model's format and pixel computations, and the reading and
 * writing of the model's settings keys. The dialogs call ConvertLength on a unit change,
 * ApplyFormat on a format choice, and ComputePixels and WriteBatchSizeModel on OK.
 */
#include "batch/batch_size_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/settings.h"
#include "platform/types.h"

namespace {

// Callers pass a dpi of at least 1, so the pixel case never divides by zero.
double InchesPerUnit(TBatchLengthUnit unit, int dpi) {
  switch (unit) {
    case luPixels: return 1.0 / dpi;
    case luCm: return 1.0 / 2.54;
    case luMm: return 1.0 / 25.4;
    case luInch: break;
  }
  return 1.0;
}

double UnitsPerInch(TBatchLengthUnit unit, int dpi) {
  switch (unit) {
    case luPixels: return dpi;
    case luCm: return 2.54;
    case luMm: return 25.4;
    case luInch: break;
  }
  return 1.0;
}

// Index order is left, top, right, bottom, matching TBatchSizeModel::Margins.
const char* const kMarginNames[4] = {"Margin_L", "Margin_T", "Margin_R", "Margin_B"};
const char* const kPixelMarginNames[4] = {"Margin_inpixels_L", "Margin_inpixels_T", "Margin_inpixels_R",
                                          "Margin_inpixels_B"};

// A length as the "###0.##" format shows it and it is read back: rounded to
// two decimals from its 15 significant digits, halves away from zero (so
// 0.125 shows as 0.13, and 8.265 as 8.27 although the double lies below it).
double ShownWithTwoDecimals(double v) {
  // Infinity and NaN have no digits to round and are returned as they are.
  if (!std::isfinite(v)) return v;
  char text[40];
  // With 0.125 the text is 1.25000000000000e-01. The digits string becomes "125000000000000", the
  // exponent is -1 and kept is 2. Digits "12" plus a '5' after them round up to 13 hundredths,
  // giving 0.13.
  std::snprintf(text, sizeof text, "%.14e", std::fabs(v));  // d.dddddddddddddde+XX
  std::string digits(1, text[0]);
  digits.append(text + 2, 14);
  const int exponent = std::atoi(std::strchr(text, 'e') + 1);
  const int kept = exponent + 3;  // digits down to the hundredths
  // From about 1e12 upward the hundredths lie beyond the 15 digits, so the value is already as
  // shown.
  if (kept >= int(digits.size())) return v;
  // Below 0.001 (exponent -4 or less) the value shows as 0. At exponent -3, kept is 0, so 0.005
  // rounds up to 0.01.
  if (kept < 0) return 0.0;
  int64_t hundredths = kept > 0 ? std::stoll(digits.substr(0, size_t(kept))) : 0;
  if (digits[size_t(kept)] >= '5') ++hundredths;
  return std::copysign(double(hundredths) / 100.0, v);
}

}  // namespace

double ConvertLength(TBatchLengthUnit from, TBatchLengthUnit to, double value, int dpi) {
  // A dpi of 0 or below counts as 1.
  dpi = std::max(dpi, 1);
  const double inches = value * InchesPerUnit(from, dpi);
  const double result = inches * UnitsPerInch(to, dpi);
  // Pixels come out whole: 10 cm at 120 dpi is 472.44, giving 472.
  if (to == luPixels) return std::nearbyint(result);
  return ShownWithTwoDecimals(result);
}

int32_t LengthInPixels(TBatchLengthUnit unit, double value, int dpi, int32_t minimum) {
  const double pixels = ConvertLength(unit, luPixels, value, dpi);
  // The negated comparison also catches NaN, which then gives the minimum.
  if (!(pixels >= minimum)) return minimum;
  // The cap keeps the cast within int32_t.
  return pixels > 1e9 ? int32_t(1e9) : int32_t(pixels);
}

// The entry order is the stored Format_id and the combo order, so entries can only be added at the
// end without changing saved choices.
const std::array<TBatchFormat, kBatchFormatCount> kBatchFormats = {{
    {"Custom", 0, 0, luPixels},
    {"Windows Icon 32 x 32", 32, 32, luPixels},
    {"Internet Micro Banner 88 x 31", 88, 31, luPixels},
    {"Internet Banner 234 X 60 ", 234, 60, luPixels},
    {"Internet Maxi Banner 468 X 60 ", 468, 60, luPixels},
    {"Internet Vertical Banner 120 x 240", 120, 240, luPixels},
    {"Internet Ad Button Small 120 x 60", 120, 60, luPixels},
    {"Internet Ad Button Big 120 x 90", 120, 90, luPixels},
    {"Internet Square Ad Box  125 x 125", 125, 125, luPixels},
    {"Video 320 x 240 ", 320, 240, luPixels},
    {"Video 640 x 480", 640, 480, luPixels},
    {"Video 800 x 600", 800, 600, luPixels},
    {"Video 1024 x 768", 1024, 768, luPixels},
    {"Video 1152 x 864", 1152, 864, luPixels},
    {"Video 1280 x 960", 1280, 960, luPixels},
    {"Video 1280 x 1024", 1280, 1024, luPixels},
    {"Video 1400 x 1040", 1400, 1040, luPixels},
    {"Video 1600 x 1200", 1600, 1200, luPixels},
    {"Video 2048 x 1536", 2048, 1536, luPixels},
    {"Video 3200 x 2400", 3200, 2400, luPixels},
    {"Printing A4 Document  (21x 30 cm)", 21, 29.7, luCm},
    {"Printing Small Card (10 x 15 cm)", 10, 15, luCm},
    {"Printing MC Cover (9,4 x 10,1 cm)", 9.4, 10.1, luCm},
    {"Printing CD Front (12,5 x 12 cm)", 12.5, 12, luCm},
    {"Printing CD Back (15.2 x 12 cm)", 15.2, 11.9, luCm},
    {"Printing CD Disk Label", 11.7, 11.7, luCm},
    {"Printing Business Card (8.5 x 5.5 cm)", 8.5, 5.5, luCm},
    {"Printing Greetings Card (4 x 6'')", 4, 6, luInch},
    {"Printing Greetings Card (5 x 7'')", 5, 7, luInch},
}};

void TBatchSizeModel::ApplyFormat(int index) {
  // An out-of-range index, such as a stored Format_id beyond the table, leaves the model
  // untouched.
  if (index < 0 || index >= kBatchFormatCount) return;
  Format = index;
  // Custom records the choice but keeps the entered lengths and unit.
  if (index == 0) return;
  const TBatchFormat& f = kBatchFormats[size_t(index)];
  // The margins keep their length in the format's unit.
  if (f.Unit != Unit)
    for (double& m : Margins) m = ConvertLength(Unit, f.Unit, m, Dpi);
  // Width and height are replaced, not converted, so they take the format's numbers in its unit.
  Width = f.Width;
  Height = f.Height;
  Unit = f.Unit;
}

void TBatchSizeModel::ComputePixels(bool margins) {
  // A width or height that rounds below one pixel still gives 1, while margins may be 0.
  PixelWidth = LengthInPixels(Unit, Width, Dpi, 1);
  PixelHeight = LengthInPixels(Unit, Height, Dpi, 1);
  if (margins)
    for (size_t i = 0; i < 4; ++i) PixelMargins[i] = LengthInPixels(Unit, Margins[i], Dpi, 0);
}

void ReadBatchSizeModel(TBatchSizeModel& m, const std::string& section, bool crop) {
  // Without the section every field keeps its default.
  if (!SettingsSectionExists(section)) return;
  const char* modeName = crop ? "Crop_mode" : "Resize_mode";
  // Crop modes are clamped to 0 to 2 (three tabs) and resize modes to 0 to 3 (four buttons).
  m.Mode = uint8_t(std::clamp(ReadSettingInteger(section, modeName, m.Mode), 0, crop ? 2 : 3));
  m.Format = ReadSettingInteger(section, "Format_id", m.Format);
  m.Width = ReadSettingFloat(section, "Size_W", m.Width);
  m.Height = ReadSettingFloat(section, "Size_H", m.Height);
  m.Percent = ReadSettingFloat(section, "Percent_Size", m.Percent);
  m.Unit = TBatchLengthUnit(std::clamp(ReadSettingInteger(section, "Unit_Length_id", m.Unit), 0, 3));
  // A pixel unit needs no resolution, so the model's dpi stays as it was.
  if (m.Unit != luPixels) m.Dpi = std::clamp(ReadSettingInteger(section, "dpi", m.Dpi), 1, 400);
  m.PixelWidth = ReadSettingInteger(section, "Size_inpixels_W", m.PixelWidth);
  m.PixelHeight = ReadSettingInteger(section, "Size_inpixels_H", m.PixelHeight);
  if (crop)
    for (size_t i = 0; i < 4; ++i) {
      m.Margins[i] = ReadSettingFloat(section, kMarginNames[i], m.Margins[i]);
      m.PixelMargins[i] = ReadSettingInteger(section, kPixelMarginNames[i], m.PixelMargins[i]);
    }
}

void WriteBatchSizeModel(const TBatchSizeModel& m, const std::string& section, bool crop) {
  WriteSettingInteger(section, crop ? "Crop_mode" : "Resize_mode", m.Mode);
  WriteSettingInteger(section, "Format_id", m.Format);
  WriteSettingFloat(section, "Size_W", m.Width);
  WriteSettingFloat(section, "Size_H", m.Height);
  WriteSettingFloat(section, "Percent_Size", m.Percent);
  WriteSettingInteger(section, "Unit_Length_id", m.Unit);
  // dpi is written whatever the unit, even though it is read back only for other units.
  WriteSettingInteger(section, "dpi", m.Dpi);
  WriteSettingInteger(section, "Size_inpixels_W", m.PixelWidth);
  WriteSettingInteger(section, "Size_inpixels_H", m.PixelHeight);
  if (crop)
    for (size_t i = 0; i < 4; ++i) {
      WriteSettingFloat(section, kMarginNames[i], m.Margins[i]);
      WriteSettingInteger(section, kPixelMarginNames[i], m.PixelMargins[i]);
    }
}
