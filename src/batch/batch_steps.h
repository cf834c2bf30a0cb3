#pragma once
// The 37 built-in batch steps: for each an index (its Id), a display name,
// whether it needs the sample statistics, whether it runs on the main thread
// by default, and one action. Almost every step is a thin call into the pixel
// library, the processing component or the corrections with fixed constants.
//
// Steps 12 "SAVE TO FILE", 18 "Resize", 19 "Crop", 20 "Add Watermark" and
// 29 "Add Drop Shadow" read their parameters (see the tables by each); the
// others read none. A parameter of the wrong type raises EBatchParamError.
#include <array>
#include <string>

#include "batch/batch_script.h"

constexpr int kBatchStepCount = 37;

extern const std::array<const char*, kBatchStepCount> BatchStepNames;
extern const std::array<TBatchAction, kBatchStepCount> BatchStepActions;
extern const std::array<bool, kBatchStepCount> BatchStepRequireSample;
extern const std::array<bool, kBatchStepCount> BatchStepSynchronized;

// The first index whose name equals `name` ignoring case, or -1.
int FindDefaultScriptIndex(const std::string& name);

// ---------------------------------------------------------------------------
// Geometry of the steps that take options

// "Resize": array 0 width (int), height (int), percent (real); array 1 mode
// (int): 0 percentage, 1 fixed size, 2 fit, 3 fit and fill. Width x Height is
// the resampled size, CanvasWidth x CanvasHeight the final picture (the
// requested box in mode 3). No side is ever below 1.
struct TBatchResizeGeometry {
  int Width = 0, Height = 0, CanvasWidth = 0, CanvasHeight = 0;
  friend bool operator==(const TBatchResizeGeometry&, const TBatchResizeGeometry&) = default;
};
TBatchResizeGeometry BatchResizeGeometry(int pictureWidth, int pictureHeight, int width, int height, double percent,
                                         int mode);

// "Crop": array 0 width, height (int), percent (real), left, top, right and
// bottom margins (int); array 1 mode (int): 0 percent of the size, centred;
// 1 fixed size, centred; 2 margins. The rectangle (right and bottom
// exclusive) may reach past the picture; CropToRect decides what that gives.
TRect BatchCropRect(int pictureWidth, int pictureHeight, int width, int height, double percent, int left, int top,
                    int right, int bottom, int mode);

// "Add Drop Shadow": array 0 background colour (int, a TColor); array 1
// shadow size (int, percent) and direction (int): 0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right.
struct TBatchDropShadowGeometry {
  int Offset = 0, Dx = 0, Dy = 0;
  double Radius = 0;
};
TBatchDropShadowGeometry BatchDropShadowGeometry(int pictureWidth, int pictureHeight, int sizePercent, int direction);

// "SAVE TO FILE": array 0 the target names (text), array 1 empty or the JPEG
// file whose EXIF and IPTC are copied into JPEG targets. PNG targets of at
// most this many colours are written as palette pictures.
constexpr int kSavePaletteColourLimit = 400;
// JPEG quality of the pictures "SAVE TO FILE" writes.
constexpr int kBatchJpegQuality = 92;

// "Add Watermark": array 0 line 1, line 2 (text), colour (int, a TColor),
// font name (text), transparence (int, percent), font size (int), bold,
// italic, underline, strikeout, autosize, shadow (Boolean each).
