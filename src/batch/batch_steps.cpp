/*
 * Holds the batch steps as parallel tables indexed by step number: the names, the actions, whether
 * a step needs a sample, and the synchronized flag. It also holds the geometry helpers that the
 * resize, crop and drop-shadow actions use. Each action takes the step's sample, the bitmap and
 * its parameter arrays, and it returns at once when there is no picture. Several actions work on a
 * copy of the bitmap and blend or merge it back into the original. Only the save action throws, to
 * report failed or partial writes.
 */
#include "batch/batch_steps.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numbers>

#include "batch/corrections.h"
#include "batch/watermark.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_render.h"
#include "imaging/imaging_proc.h"
#include "pixel/be_mask.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "platform/core_services.h"
#include "platform/text_utils.h"

namespace {

// Steps do nothing without a picture.
bool HasPicture(const TBitmap* b) { return b && b->Width() > 0 && b->Height() > 0; }

// Extensions are compared in lower case, so ".JPG" and ".Png" match too.
std::string LowerExtension(const std::string& fileName) {
  std::string e = FileExtension(fileName);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e;
}

bool IsJpegName(const std::string& fileName) {
  const std::string e = LowerExtension(fileName);
  return e == ".jpg" || e == ".jpeg" || e == ".jpe";
}

// ---------------------------------------------------------------------------
// The actions, in table order

void AutoContrast(const TBatchSample& s, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // Levels come from the sample's luminance bounds, which is why this step is marked as needing a
  // sample.
  Tmypix().ApplyLevelsCommon(*b, 0, 0, b->Width(), b->Height(), s.LumLow, s.LumHigh, 0);
}

void AutoStretch(const TBatchSample& s, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // The sample's channel 2 bounds are passed first, then channel 1, then channel 0.
  Tmypix().ApplyLevelsPerChannel(*b, 0, 0, b->Width(), b->Height(), s.ChannelLow[2], s.ChannelHigh[2],
                                 s.ChannelLow[1], s.ChannelHigh[1], s.ChannelLow[0], s.ChannelHigh[0]);
}

void AutoColors(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  TBitmap copy;
  copy.Assign(*b);
  Tmypix pix;
  // Auto colours and a gray-world white balance both act on the copy. The original stays intact
  // until the 50 percent blend at the end.
  pix.AutoColors(copy, 0, 0, copy.Width(), copy.Height(), 100, true, &copy);
  {
    TImagingProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(&copy);
    proc.WhiteBalance_GrayWorld();
  }
  pix.BlendBitmap(pbmNormal, copy, *b, 0, 0, 50);
}

void Nothing(const TBatchSample&, TBitmap*, const TBatchParamsBGRA&) {}

// The radius grows with picture size, clamped to 1..7: 3000 x 2000 gives 5000 / 800 = 6, and 640 x
// 480 gives 1.
int SmartFlashRadius(const TBitmap& b) { return std::min(7, std::max(1, (b.Width() + b.Height()) / 800)); }
int ReduceHilightsRadius(const TBitmap& b) { return std::min(7, std::max(1, (b.Width() + b.Height()) / 750)); }

template <int Strength>
void SmartFlash(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // The template argument is the strength: 255, 150 and 80 for the Strong, Normal and Faint table
  // entries.
  ApplySmartFlash(b, WholeArea(*b), 0, SmartFlashRadius(*b), Strength);
}

template <int Strength>
void ReduceHilights(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  ApplyReduceHilights(b, WholeArea(*b), Strength, ReduceHilightsRadius(*b));
}

void Rotate90Right(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // A negative angle turns right, about the picture's centre.
  Tmypix().Rotate(*b, true, -std::numbers::pi / 2, b->Width() / 2, b->Height() / 2);
}

void Rotate90Left(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  Tmypix().Rotate(*b, true, std::numbers::pi / 2, b->Width() / 2, b->Height() / 2);
}

void SaveToFile(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA& params) {
  if (!HasPicture(b)) return;
  const TCoreServices& services = CoreServices();
  if (!services.SavePictureFile) throw EWriteError("Saving pictures is not available");
  // params[0] holds the target names; params[1], when not empty, holds the source file name.
  const std::string source = params[1].empty() ? std::string() : BatchToString(params[1][0]);
  // Every name is tried; what went wrong is said once, with the system's reasons.
  std::string failed, lost;
  for (const TBatchValue& value : params[0]) {
    const std::string name = BatchToString(value);
    int bits = 8;
    if (LowerExtension(name) == ".png") {
      TImagingProc proc;
      proc.AutoUndo = false;
      proc.SetAttachedBitmap(b);
      // PNG is saved with 8 bits when the colour count fits kSavePaletteColourLimit and with 24
      // otherwise; every other format gets 8.
      bits = proc.CountImageColors() <= kSavePaletteColourLimit ? 8 : 24;
    }
    // The source's metadata is passed on only from a JPEG name to a JPEG name; otherwise an empty
    // string goes through.
    const std::string metadata = !source.empty() && IsJpegName(name) && IsJpegName(source) ? source : std::string();
    try {
      const std::string left = services.SavePictureFile(*b, name, kBatchJpegQuality, true, true, false, bits, metadata);
      // A non-empty return is a report of something lost while saving. Each report is collected on
      // its own line.
      if (!left.empty()) lost += (lost.empty() ? "" : "\n") + left;
    } catch (const std::exception& e) {
      failed += (failed.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  // Any exception makes the step fail after all names were tried, with the reports of lost data
  // added. Lost data alone is reported as a note.
  if (!failed.empty()) throw EWriteError(failed + (lost.empty() ? "" : "\n" + lost));
  if (!lost.empty()) throw EBatchStepNote(lost);
}

template <int Mode>
void QuickFix(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // Mode 0 is the "Quick Fix" entry and 1 is "Quick Enhance".
  Tbitmapeditor().QuickFix(*b, WholeArea(*b), false, Mode);
}

void AutoSharpen(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  Tmypix().AutoSharpen(*b, 0, 0, b->Width(), b->Height());
}

void RemoveJpgNoise(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  Tmypix().RemoveNoise(*b, 0, 0, b->Width(), b->Height(), 2);
}

void RemoveRGBNoise(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  Tbitmapeditor().RemoveRGBNoise(*b, WholeArea(*b), 127);
}

void Clarify(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  ApplyClarify(b, WholeArea(*b), 60);
}

void Resize(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA& params) {
  if (!HasPicture(b)) return;
  // params[0] holds width, height and percent; params[1][0] is the mode, with 0 percent, 1 fixed,
  // 2 fit, 3 fit and fill.
  const int mode = BatchToInt(BatchParam(params[1], 0));
  const TBatchResizeGeometry g =
      BatchResizeGeometry(b->Width(), b->Height(), BatchToInt(BatchParam(params[0], 0)),
                          BatchToInt(BatchParam(params[0], 1)), BatchToFloat(BatchParam(params[0], 2)), mode);
  {
    TImagingProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(b);
    // The processor is in its own block so its use of b ends before the fill-mode canvas is drawn.
    proc.Resample(g.Width, g.Height, rfLanczos3);
  }
  // Fit and fill always ends on a new 24-bit picture of the box, even when
  // the fitted picture fills the box already.
  if (mode == 3) {
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(g.CanvasWidth, g.CanvasHeight);
    // The fitted picture is centred. For example, 4000 x 3000 into an 800 x 800 box fits as 800 x
    // 600 and is drawn at (0, 100).
    canvas.Canvas().Draw((g.CanvasWidth - g.Width) / 2, (g.CanvasHeight - g.Height) / 2, *b);
    b->Assign(canvas);
  }
}

void Crop(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA& params) {
  if (!HasPicture(b)) return;
  // params[0] holds width, height, percent and the left, top, right and bottom margins in that
  // order; params[1][0] is the crop mode.
  const TBatchparamArray& p = params[0];
  const TRect r = BatchCropRect(b->Width(), b->Height(), BatchToInt(BatchParam(p, 0)), BatchToInt(BatchParam(p, 1)),
                                BatchToFloat(BatchParam(p, 2)), BatchToInt(BatchParam(p, 3)),
                                BatchToInt(BatchParam(p, 4)), BatchToInt(BatchParam(p, 5)),
                                BatchToInt(BatchParam(p, 6)), BatchToInt(BatchParam(params[1], 0)));
  Tmypix().CropToRect(*b, r.Left, r.Top, r.Right, r.Bottom);
}

void AddWatermark(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA& params) {
  if (!HasPicture(b)) return;
  const TBatchparamArray& p = params[0];
  TWatermark w;
  w.SetXMargin(4);
  w.SetYMargin(4);
  w.SetAlignedto(waBottomCenter);
  w.BlendMode = wbwatercolor;
  w.ShadowPercent = 7;
  // The parameter layout is: two text lines, colour, font name, transparence, size, then bold,
  // italic, underline and strikeout flags, autoscale and shadow.
  w.SetWatermarkLines({BatchToString(BatchParam(p, 0)), BatchToString(BatchParam(p, 1))});
  // The watermark's own font is the base, so any property not set here keeps its value, and style
  // flags are only added.
  TFont font = w.WatermarkFont();
  font.Color = TColor(BatchToInt(BatchParam(p, 2)));
  font.Name = BatchToString(BatchParam(p, 3));
  w.Transparence = unsigned(std::clamp(BatchToInt(BatchParam(p, 4)), 0, 100));
  font.Size = BatchToInt(BatchParam(p, 5));
  static const unsigned styles[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  for (int i = 0; i < 4; ++i)
    if (BatchToBool(BatchParam(p, size_t(6 + i)))) font.Style |= styles[i];
  w.SetWatermarkFont(font);
  w.Autoscale = BatchToBool(BatchParam(p, 10));
  w.Shadowmode = BatchToBool(BatchParam(p, 11)) ? wsbottomright : wsnone;
  w.FBitmap = b;
  w.SetNumberofPasses(1);
  w.Apply();
}

// Natural tones: a colour-calibrated copy put back where the hue is near the target.
void NaturalTones(TBitmap& b, const std::array<int, 4>& amounts, double hue, double tolerance) {
  TBitmap copy;
  copy.Assign(b);
  Tbitmapeditor().CalibrateColors(copy, WholeArea(copy), 3, amounts);
  // Only pixels whose hue lies within tolerance of the target take the calibrated colours: 300 for
  // skin, 84 for green and 166 for sky.
  Tmypix().BlendBitmapByHue(pbmNormal, copy, b, TRect{0, 0, b.Width(), b.Height()}, 0, 0, tolerance, hue, 1.0);
}

void NaturalSkinTones(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) NaturalTones(*b, {0, 12, 0, 0}, 300.0, 0.25);
}
void NaturalGreenTones(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) NaturalTones(*b, {-16, 0, 0, 0}, 84.0, 0.2);
}
void NaturalSkyTones(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) NaturalTones(*b, {-2, 6, 0, 0}, 166.0, 0.25);
}

void AutoWhiteBalance(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  TImagingProc proc;
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(b);
  proc.WhiteBalance_AutoWhite();
}

void ImproveByEqualization(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  TBitmap copy;
  copy.Assign(*b);
  {
    TImagingProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedBitmap(&copy);
    proc.HistAutoEqualize();
  }
  // The equalised copy is blended back at 80 with the overlay mode instead of replacing the
  // picture.
  Tmypix().BlendBitmap(pbmCOverlay, copy, *b, 0, 0, 80);
}

void ConvertToMacScreen(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tmypix().GammaRGB(*b, 0, 0, b->Width(), b->Height(), 1.6, 2.2, 2.2, 2.2);
}
void ConvertToPcScreen(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tmypix().GammaRGB(*b, 0, 0, b->Width(), b->Height(), 2.2, 1.6, 1.6, 1.6);
}

void AddDropShadow(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA& params) {
  if (!HasPicture(b)) return;
  const TColor background = TColor(BatchToInt(BatchParam(params[0], 0)));
  const int w = b->Width(), h = b->Height();
  // params[0][0] is the background colour; params[1] holds the size percent and direction.
  const TBatchDropShadowGeometry g = BatchDropShadowGeometry(w, h, BatchToInt(BatchParam(params[1], 0)),
                                                             BatchToInt(BatchParam(params[1], 1)));
  TIEBitmap shadowed;
  shadowed.CopyFromTBitmap(b);
  {
    TImagingProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedIEBitmap(&shadowed);
    // The soft shadow is added to the copy, whose size may then differ from the picture's.
    proc.AddSoftShadow(g.Radius, g.Dx, g.Dy, true, clBlack);
  }
  b->SetPixelFormat(pf24bit);
  b->Canvas().Brush.Style = bsSolid;
  b->Canvas().Brush.Color = background;
  b->Canvas().FillRect({0, 0, w, h});
  // The picture is refilled with the background and the whole shadowed copy is drawn into the
  // original w by h area, so the picture keeps its size.
  RenderToTBitmap(shadowed, *b, 0, 0, w, h, 0, 0, shadowed.GetWidth(), shadowed.GetHeight(), 255, rfNone);
}

void SmartContrast(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tbitmapeditor().SmartContrast(*b, WholeArea(*b), 255);
}
void SmartDecontrast(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tbitmapeditor().SmartDecontrast(*b, WholeArea(*b), 255);
}
void SmartExposureCompensation(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tbitmapeditor().SmartExposureCompensation(*b, WholeArea(*b), 255);
}
void CompressMidtones(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tbitmapeditor().CompressMidtones(*b, WholeArea(*b), 40);
}

void RemoveLuminanceNoise(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (!HasPicture(b)) return;
  // Flat areas smoothed, contours kept.
  TBEMask mask;
  // The contour mask decides where the denoised copy replaces the original, and the merge takes
  // the original elsewhere.
  mask.MakeContourMask(*b, true);
  TBitmap copy;
  copy.Assign(*b);
  Tmypix().RemoveNoise(copy, 0, 0, copy.Width(), copy.Height(), 2);
  mask.MergeThroughMask(*b, copy, false, 0, 255);
}

void RemoveChromaNoise(const TBatchSample&, TBitmap* b, const TBatchParamsBGRA&) {
  if (HasPicture(b)) Tmypix().RemoveChromaNoise(*b, 0, 0, b->Width(), b->Height());
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

const std::array<const char*, kBatchStepCount> BatchStepNames = {
    "Auto Contrast", "Auto Stretch", "Auto Colors", "Auto Enhance", "Smart Flash Strong", "Smart Flash Normal",
    "Smart Flash Faint", "Reduce Hilights Strong", "Reduce Hilights Normal", "Reduce Hilights Faint",
    "Rotate 90 Right", "Rotate 90 Left", "SAVE TO FILE", "Quick Fix", "Auto Sharpen", "Remove JPG Noise",
    "Remove RGB Noise", "Clarify", "Resize", "Crop", "Add Watermark", "Quick Enhance", "Natural Skin Tones",
    "Natural Green Tones", "Auto White Balance", "Improve by Equalization", "Convert to Mac Screen",
    "Convert to Pc Screen", "Natural Sky Tones", "Add Drop Shadow", "Smart Contrast", "Smart Decontrast",
    "Smart Exposure Compensation", "Compress Midtones", "Remove Luminance Noise", "Remove Chroma Noise",
    "Auto Rotate"};

// Each entry must stay at the same index as its name in BatchStepNames. "Auto Enhance" and "Auto
// Rotate" map to Nothing and leave the picture unchanged.
const std::array<TBatchAction, kBatchStepCount> BatchStepActions = {
    AutoContrast, AutoStretch, AutoColors, Nothing, SmartFlash<255>, SmartFlash<150>, SmartFlash<80>,
    ReduceHilights<255>, ReduceHilights<150>, ReduceHilights<80>, Rotate90Right, Rotate90Left, SaveToFile,
    QuickFix<0>, AutoSharpen, RemoveJpgNoise, RemoveRGBNoise, Clarify, Resize, Crop, AddWatermark, QuickFix<1>,
    NaturalSkinTones, NaturalGreenTones, AutoWhiteBalance, ImproveByEqualization, ConvertToMacScreen,
    ConvertToPcScreen, NaturalSkyTones, AddDropShadow, SmartContrast, SmartDecontrast, SmartExposureCompensation,
    CompressMidtones, RemoveLuminanceNoise, RemoveChromaNoise, Nothing};

const std::array<bool, kBatchStepCount> BatchStepRequireSample = [] {
  std::array<bool, kBatchStepCount> a{};
  // Only Auto Contrast and Auto Stretch read the sample.
  a[0] = a[1] = true;
  return a;
}();

const std::array<bool, kBatchStepCount> BatchStepSynchronized = [] {
  std::array<bool, kBatchStepCount> a{};
  // Every step from index 14 ("Auto Sharpen") to the end is marked.
  for (int i = 14; i < kBatchStepCount; ++i) a[size_t(i)] = true;
  return a;
}();

int FindDefaultScriptIndex(const std::string& name) {
  // Only A..Z fold, whatever the locale says about other letters (a Turkish
  // locale would lower "I" to a dotless i and miss every name with an "i").
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // For example, "save to file" matches "SAVE TO FILE" and gives 12. Names of different length
  // never match, and an unknown name gives -1.
  const auto same = [&lower](const std::string& a, const char* b) {
    const std::string_view v(b);
    if (a.size() != v.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(v[i])) return false;
    return true;
  };
  for (int i = 0; i < kBatchStepCount; ++i)
    if (same(name, BatchStepNames[size_t(i)])) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Geometry

TBatchResizeGeometry BatchResizeGeometry(int pictureWidth, int pictureHeight, int width, int height, double percent,
                                         int mode) {
  int w = width, h = height;
  // Percent mode scales both sides, so 1000 x 750 at 50 gives 500 x 375. Fixed and fit modes start
  // from the requested box.
  if (mode == 0) {
    w = Round(pictureWidth * percent / 100);
    h = Round(pictureHeight * percent / 100);
  }
  // A picture is never asked to become narrower or lower than one pixel.
  w = std::max(1, w);
  h = std::max(1, h);
  const int w0 = w, h0 = h;
  // Fit keeps the picture's aspect ratio. The side with the smaller scale wins and the other side
  // is recomputed from it, never below 1.
  if ((mode == 2 || mode == 3) && pictureWidth > 0 && pictureHeight > 0) {
    if (double(w) / pictureWidth >= double(h) / pictureHeight)
      w = std::max(1, Round(double(pictureWidth) * h / pictureHeight));
    else
      h = std::max(1, Round(double(pictureHeight) * w / pictureWidth));
  }
  // Fit and fill returns the requested box as the canvas, so Resize can centre the fitted picture
  // on it.
  if (mode == 3) return {w, h, w0, h0};
  return {w, h, w, h};
}

TRect BatchCropRect(int pictureWidth, int pictureHeight, int width, int height, double percent, int left, int top,
                    int right, int bottom, int mode) {
  TRect r;
  if (mode == 2) {
    // Margins mode cuts each margin from its side. Other modes centre a w by h rectangle, so 1000
    // x 800 at 50 percent gives 250, 200, 750, 600.
    r = {left, top, pictureWidth - right, pictureHeight - bottom};
  } else {
    int w = width, h = height;
    if (mode == 0) {
      w = Round(pictureWidth * percent / 100);
      h = Round(pictureHeight * percent / 100);
    }
    r.Left = (pictureWidth - w) / 2;
    r.Top = (pictureHeight - h) / 2;
    r.Right = r.Left + w;
    r.Bottom = r.Top + h;
  }
  // Passed on as it is: a rectangle reaching past the picture is the pixel
  // library's to handle.
  return r;
}

TBatchDropShadowGeometry BatchDropShadowGeometry(int pictureWidth, int pictureHeight, int sizePercent, int direction) {
  TBatchDropShadowGeometry g;
  // The offset is half the size percent of width plus height: 800 x 600 at 5 gives 35.
  g.Offset = Round((pictureWidth + pictureHeight) * (sizePercent / 100.0) / 2);
  // Direction 0 is left and up, 1 right and up, 2 left and down; 3 or any other value is right and
  // down.
  g.Dx = (direction == 0 || direction == 2) ? -g.Offset : g.Offset;
  g.Dy = (direction == 0 || direction == 1) ? -g.Offset : g.Offset;
  // The blur radius is 1.6 times the offset, which is 56 for that example.
  g.Radius = g.Offset * 1.6;
  return g;
}
