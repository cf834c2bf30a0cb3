#pragma once
// The effects of the Filters/Effects dialog: for every effect code 0..63 its
// name, the captions and ranges of its three sliders, whether the
// convolution grid shows, and the pixel routines it runs with the values of
// the dialog's controls. The dialog gathers the values into TEffectInputs;
// RunEffect computes the effect on the working picture at a place (the
// rectangle, the scale k of the preview, the layer's position).
//
// An effect whose pixel routine the program lacks keeps its row, captions
// and sliders, with the reason it cannot run; the dialog shows it disabled.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/image_dialog_base.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/types.h"

inline constexpr int kEffectCount = 64;

// A slider limit that depends on the picture's size.
enum class TRangeKind : unsigned char {
  Fixed,       // the number itself
  HalfWidth,   // PictureWidth div 2
  HalfHeight,  // PictureHeight div 2
  Diagonal12,  // max(1, round(sqrt(W x W + H x H) / 12))
  Diagonal6,   // max(1, round(sqrt(W x W + H x H) / 6))
};

struct TSliderRange {
  int Min = 0;
  int Max = 100;
  TRangeKind MaxKind = TRangeKind::Fixed;
};

// The control values an effect reads.
struct TEffectInputs {
  int S1 = 0, S2 = 0, S3 = 0;  // the three sliders
  double Radius = 1.55;        // "Unsharp Mask" radius (first spin edit)
  double Amount = 3.5;         // "Unsharp Mask" amount (second spin edit)
  TColor Color = 0;            // the dialog's colour
  int Blend = 0;               // blend list item (-1 none chosen)
  int Preserve = 0;            // "No Preserve", "Preserve lum. 1", "Preserve lum. 2 "
  int PhotoFilter = 0;         // 0 "Custom", i >= 1 filter i - 1
  int SepiaStyle = 0;          // "Sepia 1" .. "Sepia 5" (-1 none chosen)
  int ColorizeMode = 0;        // "Colorize HLS" .. "Colorize 4 colors"
  bool Warhol = false;         // "Tiles" coloured
  bool BlackWhite = false;     // "Filter SIM" greys the result
  int NoiseType = 0;           // 0 colour, 1 mono
  int RippleType = 0;          // 0 decreasing, 1 increasing, 2 random
  int ButtonLight = 0;         // "No Light" .. "B. Left"
  int FrameLight = 0;          // "Top Right", "Top Left"
  std::array<int, 9> Matrix{255, 0, 0, 0, 255, 0, 0, 0, 255};  // rows red, green, blue
  std::array<int, 25> Kernel{};                                 // 5 x 5, row by row
  // The Gradients window's gradient, blend mode and ramp (null: none).
  const Tmultigradient* Gradient = nullptr;
  int GradientBlend = 0;
  const TGradientRamp* Ramp = nullptr;
  // The box of gradients and of the applying method in document pixels: the
  // selection's bounds when there is a selection, else the work area.
  TRect ExtentBox;
  // The current texture file exists ("Texturize" and "Paper Canvas" need
  // one); LoadTexture loads it, or the built-in texture when it is missing.
  bool TextureFileExists = false;
  std::function<void(TBitmap&)> LoadTexture;
};

// What an effect reports back to the dialog.
struct TEffectOutputs {
  bool NoTexture = false;  // "Texturize"/"Paper Canvas" found no texture file
  // "Filter SIM" with a filter chosen: its colour and texts.
  bool FilterChosen = false;
  TColor FilterColor = 0;
  std::string FilterName, FilterClass, FilterDescription;
  // The gradients set the Gradients window's geometry.
  bool GradientGeometry = false;
  int GradientType = 0;  // 0 linear, 1 circular
  double GradientAngle = 0;
  int GradientCentreX = 0, GradientCentreY = 0;
};

using TEffectProc = std::function<void(TBitmap& b, const TPreviewPlace& place, const TEffectInputs& in,
                                       TEffectOutputs& out, Tmypix& pix)>;

struct TEffectRow {
  int Code = -1;
  const char* Name = "";
  std::array<const char*, 3> Captions{"", "", ""};  // "" = slider hidden
  std::array<TSliderRange, 3> Ranges{};
  bool Grid = false;        // the convolution grid shows
  bool KeepRanges = false;  // the sliders keep the ranges they had
  TEffectProc Process;      // empty only for codes outside the table
  bool SliderShown(int i) const { return Captions[size_t(i)][0] != '\0'; }
  bool Available() const { return bool(Process); }
};

// The table's columns by code, as the dialog shows them: the name, the
// three slider captions ("" where the slider is hidden), and the flags of
// the shown sliders (bit i for slider i + 1) with the convolution grid.
inline constexpr uint8_t kEffectSlider1 = 1, kEffectSlider2 = 2, kEffectSlider3 = 4, kEffectGrid = 8;
extern const std::array<const char*, kEffectCount> EffectNames;
extern const std::array<std::array<const char*, 3>, kEffectCount> EffectSliderCaptions;
extern const std::array<uint8_t, kEffectCount> EffectSliderFlags;

// The row of a code; codes outside 0..63 give an empty row that processes
// nothing.
const TEffectRow& EffectRow(int code);
// The slider's range of the row for a W x H picture.
void SliderRangeFor(const TEffectRow& row, int slider, int pictureWidth, int pictureHeight, int& minValue,
                    int& maxValue);

// Runs the effect of the code on the working picture. Codes outside the
// table, code 60 and effects that cannot run change nothing.
void RunEffect(int code, TBitmap& b, const TPreviewPlace& place, const TEffectInputs& in, TEffectOutputs& out,
               Tmypix& pix);

// The 14 convolution presets: divisor, then 25 weights row by row.
struct TConvolutionPreset {
  const char* Name;
  int Divisor;
  std::array<int, 25> Kernel;
};
extern const std::array<TConvolutionPreset, 14> ConvolutionPresets;

// The item lists of the dialog's option controls.
extern const std::array<const char*, 66> PhotoFilterItems;
extern const std::array<const char*, 9> ColorizeItems;
extern const std::array<const char*, 11> ApplyingMethodItems;
extern const std::array<const char*, 7> ChannelItems;
