#pragma once
// The values of the batch "Resize" and "Crop" option windows without the
// windows: length units, the standard formats, and the model each window
// keeps in the settings section "Batch\" + its class name.
#include <array>
#include <cstdint>
#include <string>

enum TBatchLengthUnit : uint8_t { luPixels = 0, luCm = 1, luMm = 2, luInch = 3 };

inline constexpr std::array<const char*, 4> kBatchUnitNames = {"pix.", "cm", "mm", "inch"};

// Converts a length between units at `dpi` pixels per inch. Into pixels the
// result is a whole number (halves to even); into the other units it is the
// value as shown with two decimals (halves away from zero) and read back.
double ConvertLength(TBatchLengthUnit from, TBatchLengthUnit to, double value, int dpi);
// The pixel count a length stands for; never below `minimum`, so that a
// step is not asked for an empty size.
int32_t LengthInPixels(TBatchLengthUnit unit, double value, int dpi, int32_t minimum);

struct TBatchFormat {
  const char* Text;
  double Width, Height;
  TBatchLengthUnit Unit;
};
// Entry 0 "Custom" changes nothing; the others set width, height and unit.
inline constexpr int kBatchFormatCount = 29;
extern const std::array<TBatchFormat, kBatchFormatCount> kBatchFormats;

// The model of one window. The crop window uses the margins; the resize
// window leaves them alone.
struct TBatchSizeModel {
  uint8_t Mode = 0;
  int32_t Format = 0;
  double Width = 640, Height = 480;
  std::array<double, 4> Margins{0, 0, 0, 0};  // left, top, right, bottom
  int32_t PixelWidth = 640, PixelHeight = 480;
  std::array<int32_t, 4> PixelMargins{0, 0, 0, 0};
  double Percent = 100;
  TBatchLengthUnit Unit = luPixels;
  int32_t Dpi = 120;

  // Sets width, height and unit from format `index` (0 changes nothing);
  // margins are converted to the format's unit.
  void ApplyFormat(int index);
  // The pixel values of the lengths (width and height at least 1 pixel).
  void ComputePixels(bool margins);
  friend bool operator==(const TBatchSizeModel&, const TBatchSizeModel&) = default;
};

inline constexpr const char* kBatchResizeSection = "Batch\\TBatchResizeDLG";
inline constexpr const char* kBatchCropSection = "Batch\\TBatchCropDLG";

// Reads the stored values, each with the model's current value as default,
// when the section exists; "dpi" is read only when the stored unit is not
// pixels. `crop` selects "Crop_mode" and the margins over "Resize_mode".
void ReadBatchSizeModel(TBatchSizeModel& model, const std::string& section, bool crop);
void WriteBatchSizeModel(const TBatchSizeModel& model, const std::string& section, bool crop);
