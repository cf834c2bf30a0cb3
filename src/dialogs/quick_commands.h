#pragma once
// The one-click commands: automatic corrections, quick gamma steps, noise
// removal, colour and tone corrections, quarter turns, a white point and the
// quick watermark. Each runs at once on the current image layer or the
// background, over the work area or the selection, as one undo step.
//
// TQuickCommands is the engine; it reaches the document only through the
// dialog host, so the same code runs in the editor and in tests.
#include <functional>
#include <string>

#include "dialogs/dialog_host.h"
#include "platform/bitmap.h"
#include "platform/types.h"

class TBEMask;
class TWatermark;

// The block size of the Smart Flash and Reduce Hilights masks for a picture
// of width x height: min(7, max(1, (width + height) div 850)).
int QuickMaskRadius(int width, int height);

// A weight mask of a tone type built from the bitmap (or, with crop, from
// its part left..bottom, right and bottom exclusive): type 3 soft shadows,
// type 5 contours; its radius is min(7, max(1, (width + height) div 550)) of
// the bitmap passed in. The mask is then placed at (left, top).
void MakeToneMask(TBEMask& mask, const TBitmap& bitmap, bool crop, int maskType, int left, int top, int right,
                  int bottom);

// The exposure time of the watermark's EXIF summary: at most four decimals,
// trailing zeros dropped, at least one integer digit ("##0.####").
std::string FormatExposure(double value);

class TQuickCommands {
 public:
  explicit TQuickCommands(TDialogHost& host);

  // The current picture's file (the watermark fields read it).
  std::function<std::string()> PictureFile;
  // The background changed size (after a turn): the main window takes the
  // new size, resets the work area and clears the selection.
  std::function<void()> BackgroundSizeChanged;
  // The hourglass around a command.
  std::function<void(bool busy)> BusyCursor;
  // The component of the watermark options dialog; null while that dialog
  // does not exist (then "Add Watermark" does nothing).
  TWatermark* Watermark = nullptr;
  // Whether Quick Fix and Quick Enhance show their notice window.
  bool ShowNotice = true;

  // The command entry: one undo step, the layer or background processed,
  // written back, redrawn (also when the command throws).
  void RunQuickCommand(int code);
  // Applies one code to a 24-bit bitmap in place: the background or the
  // colour part of the current image layer.
  void ApplyQuickCommand(TBitmap& bitmap, bool isLayer, int code);
  // Codes 16, 17, 18: a quarter turn left, right, or a half turn; a layer's
  // 8-bit transparency picture turns with it.
  void RotateQuarter(TBitmap& bitmap, TBitmap* transparency, int code, bool isLayer);
  // The watermark line with a whole-line field code replaced (case does not
  // matter): "<<FILENAME>>", "<<FILEDATE>>", "<<EXIFSUMMARY>>".
  std::string ReplaceWatermarkField(const std::string& line) const;

  // The rectangle a code works on in the bitmap's own coordinates (right and
  // bottom exclusive): the work area or the selection's bounds in it,
  // shifted by the layer's position and clamped to the bitmap.
  TRect ProcessingArea(const TBitmap& bitmap, bool isLayer) const;

  static bool IsTurn(int code) { return code >= 16 && code <= 18; }

 private:
  void Operate(TBitmap& bitmap, int code, const TRect& area, const TRect& copyArea);
  void ImproveTones(TBitmap& bitmap, const TRect& area, int a0, int a1, int a2, int a3, double hue,
                    double saturationReference, double tolerance);
  void RemoveShadowsNoise(TBitmap& bitmap, const TRect& area);
  void AddWatermark(TBitmap& bitmap);
  void MergeWithSelection(TBitmap& bitmap, const TBitmap& unchanged, const TBitmap& mask, const TRect& area,
                          bool isLayer, TPoint offset);
  TPoint LayerOffset(bool isLayer) const;

  TDialogHost& host_;
};
