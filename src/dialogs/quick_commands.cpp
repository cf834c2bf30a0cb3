/*
 * Runs one-click picture corrections on the background or on the current image layer.
 * RunQuickCommand saves undo and takes either the background or the layer's colour with its
 * transparency split off. It hands that to RotateQuarter for the turn codes and to
 * ApplyQuickCommand for the rest. ApplyQuickCommand works out the processing area (the work area
 * narrowed to the selected cells, moved into layer coordinates and clipped) and the work-area copy
 * rectangle. Operate then dispatches on the command code, and when there is a selection the result
 * is blended with the unchanged picture through the selection mask.
 */
#include "dialogs/quick_commands.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "batch/corrections.h"
#include "batch/watermark.h"
#include "dialogs/command_codes.h"
#include "dialogs/dialog_protocol.h"
#include "imageio/format_registry.h"
#include "imageio/imaging_io.h"
#include "imaging/imaging_proc.h"
#include "pixel/be_mask.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "pixel/selection_blend.h"

namespace {

// The editor's areas are right and bottom inclusive.
TbeArea EditorArea(const TRect& r) { return {r.Left, r.Top, r.Right - 1, r.Bottom - 1}; }

// Clips each edge separately: {-5, 10, 900, 700} on an 800 by 600 bitmap becomes {0, 10, 800,
// 600}. A rectangle lying outside the bitmap can come out empty.
TRect ClampToBitmap(TRect r, const TBitmap& bitmap) {
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, bitmap.Width());
  r.Bottom = std::min(r.Bottom, bitmap.Height());
  return r;
}

// The part of the bitmap a work-area operation runs on, as a 24-bit copy.
void CopyPart(const TBitmap& bitmap, const TRect& r, TBitmap& part) {
  // The part is emptied before its format is set, so it ends as a fresh 24-bit bitmap of the
  // rectangle's size. Rows are copied at 3 bytes per pixel, so the source must be 24-bit and r
  // must lie within it.
  part.SetSize(0, 0);
  part.SetPixelFormat(pf24bit);
  part.SetSize(r.Width(), r.Height());
  for (int y = r.Top; y < r.Bottom; ++y)
    std::copy_n(bitmap.ScanLine(y) + size_t(r.Left) * 3, size_t(r.Width()) * 3, part.ScanLine(y - r.Top));
  part.Changed();
}

// Puts a processed part back where it was taken.
void PutPartBack(TBitmap& bitmap, const TBitmap& part, int x, int y) {
  // Clipped to the bitmap's right and bottom edges: a part 100 pixels wide put at x = 750 on a
  // bitmap 800 wide copies only 50 columns. x and y are expected not to be negative.
  const int w = std::min(part.Width(), bitmap.Width() - x);
  const int h = std::min(part.Height(), bitmap.Height() - y);
  if (w <= 0 || h <= 0) return;
  for (int row = 0; row < h; ++row)
    std::copy_n(part.ScanLine(row), size_t(w) * 3, bitmap.ScanLine(y + row) + size_t(x) * 3);
  bitmap.Changed();
}

// The processing component run on a picture of its own.
template <typename Operation>
void WithImagingProc(TBitmap& picture, Operation operation) {
  // Undo is left off here; RunQuickCommand pushes its own undo before any command runs.
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture);
  operation(proc);
  // The picture is detached before proc goes out of scope, then forced back to 24 bits because
  // CopyPart and PutPartBack work at 3 bytes per pixel.
  proc.SetAttachedBitmap(nullptr);
  picture.SetPixelFormat(pf24bit);
}

// The codes that work on a copy of the whole work area (Auto Colors for its
// grey-world half) rather than on the processing area.
bool WorksOnWorkAreaCopy(int code) {
  // ApplyQuickCommand lets these codes run even when the selection leaves the processing area
  // empty.
  return code == qcAutoColors || code == qcRemoveLuminanceNoise || code == qcEqualize || code == qcAutoWhiteBalance ||
         code == qcSetAsWhitePoint;
}

bool SameText(const std::string& a, const char* b) {
  // The comparison goes through QString and ignores case, so "<<filename>>" matches
  // "<<FILENAME>>".
  return QString::fromStdString(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The radius grows with picture size and is clamped to 1 through 7: 1024 + 768 = 1792, and 1792 /
// 850 gives 2; 4000 + 3000 gives 8, clamped to 7.
int QuickMaskRadius(int width, int height) { return std::min(7, std::max(1, (width + height) / 850)); }

void MakeToneMask(TBEMask& mask, const TBitmap& bitmap, bool crop, int maskType, int left, int top, int right,
                  int bottom) {
  // Uses its own divisor of 550, so a 1024 by 768 picture gets 1792 / 550 = 3.
  const int radius = std::min(7, std::max(1, (bitmap.Width() + bitmap.Height()) / 550));
  TBitmap cropped;
  const TBitmap* source = &bitmap;
  if (crop) {
    cropped.Assign(bitmap);
    Tmypix().CropToRect(cropped, left, top, right, bottom);
    source = &cropped;
  }
  // Mask types other than 3 and 5 build no mask, but the position is still set.
  if (maskType == 3)
    mask.MakeSoftShadowsMask(*source, radius, false);
  else if (maskType == 5)
    mask.MakeContourMask(*source, 0);
  // Placing the mask at left and top lines it up with the full bitmap when it is merged, including
  // when it was built on a cropped copy.
  mask.SetLeft(left);
  mask.SetTop(top);
}

// Four decimals, with trailing zeros and a bare dot dropped: 2.5 becomes "2.5000" and then "2.5",
// 1.0 becomes "1", and 0.0125 stays. A tiny negative that prints as "-0.0000" ends as "-0", which
// is written "0".
std::string FormatExposure(double value) {
  QString text = QString::number(value, 'f', 4);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  if (text == "-0") text = "0";
  return text.toStdString();
}

TQuickCommands::TQuickCommands(TDialogHost& host) : host_(host) {}

// The background has no offset; a layer's offset is the top-left of its bounds in picture
// coordinates.
TPoint TQuickCommands::LayerOffset(bool isLayer) const {
  if (!isLayer) return {0, 0};
  const TRect b = host_.LayerBounds(host_.CurrentImageLayer());
  return {b.Left, b.Top};
}

TRect TQuickCommands::ProcessingArea(const TBitmap& bitmap, bool isLayer) const {
  TRect r = host_.WorkArea();
  if (host_.SelectionActive()) {
    // Only the selected cells inside the work area shape the area, so the
    // corrections measure the part that they change.
    const TSelectionCells cells = host_.SelectionMask();
    // With no cell data the area stays the whole work area.
    if (cells.Cells) r = SelectionBoundsWithin(cells, r);
  }
  const TPoint o = LayerOffset(isLayer);
  // The area is moved from picture coordinates into the bitmap's own: a work area {100, 100, 300,
  // 300} on a layer at (50, 20) becomes {50, 80, 250, 280}, which is then clipped.
  return ClampToBitmap({r.Left - o.X, r.Top - o.Y, r.Right - o.X, r.Bottom - o.Y}, bitmap);
}

void TQuickCommands::RunQuickCommand(int code) {
  // With no image layers the target is the background, layer 0.
  const int layer = host_.ImageLayerCount() > 0 ? host_.CurrentImageLayer() : 0;
  // Undo is recorded before any change, even for a command that then changes nothing, such as a
  // cancelled red-eye colour.
  host_.PushUndo(layer);
  if (BusyCursor) BusyCursor(true);
  // The cursor and the picture come back also when a command throws.
  struct TFinish {
    TQuickCommands& self;
    // Runs on every exit from RunQuickCommand, including the early return for the background.
    ~TFinish() {
      if (self.BusyCursor) self.BusyCursor(false);
      self.host_.RefreshPicture(true);
    }
  } finish{*this};

  if (layer == 0) {
    TBitmap& background = host_.Background();
    if (IsTurn(code))
      RotateQuarter(background, nullptr, code, false);
    else
      ApplyQuickCommand(background, false, code);
    return;
  }
  Tmypix& pix = host_.PixelLib();
  TBitmap colour, transparency;
  host_.LoadLayerBitmap(false, layer, colour);
  // The alpha is split off so that corrections see colour only; it is merged back afterwards, and
  // a turn rotates it along with the colour.
  pix.SplitAlpha(colour, transparency);
  if (IsTurn(code))
    RotateQuarter(colour, &transparency, code, true);
  else
    ApplyQuickCommand(colour, true, code);
  pix.MergeAlpha(colour, transparency);
  // The layer is stored back even when the command changed nothing.
  host_.SaveLayerBitmap(layer, colour);
}

void TQuickCommands::RotateQuarter(TBitmap& bitmap, TBitmap* transparency, int code, bool isLayer) {
  double angle = 0;
  // Any code other than the three turns returns with nothing done.
  switch (code) {
    case qcRotateLeft: angle = std::numbers::pi / 2; break;
    case qcRotateRight: angle = -std::numbers::pi / 2; break;
    case qcRotate180: angle = std::numbers::pi; break;
    default: return;
  }
  Tmypix& pix = host_.PixelLib();
  pix.Rotate(bitmap, true, angle, bitmap.Width() / 2, bitmap.Height() / 2);
  if (isLayer && transparency) {
    // The 8-bit transparency is widened to 24 bits so it can be rotated like the colour, then
    // brought back to an 8-bit mask.
    pix.GrayToRGB24(*transparency);
    pix.Rotate(*transparency, true, angle, transparency->Width() / 2, transparency->Height() / 2);
    pix.ToGrayMask8(*transparency);
  }
  // Only a background turn reports through BackgroundSizeChanged, and it does so for each of the
  // three angles.
  if (!isLayer && BackgroundSizeChanged) BackgroundSizeChanged();
}

void TQuickCommands::ApplyQuickCommand(TBitmap& bitmap, bool isLayer, int code) {
  bitmap.SetPixelFormat(pf24bit);
  // A selection counts only when it has cell data; in that case the picture before the change and
  // the selection mask bitmap are kept for the merge.
  const bool selection = host_.SelectionActive() && host_.SelectionMask().Cells;
  TBitmap unchanged, mask;
  if (selection) {
    unchanged.Assign(bitmap);
    LoadSelectionMaskBitmap(host_, mask);
  }
  const TRect area = ProcessingArea(bitmap, isLayer);
  // The work-area operations take the work area itself (not narrowed to the
  // selection), in the same coordinates as the area, so that on a layer away
  // from the origin the result lands where it was computed.
  const TPoint o = LayerOffset(isLayer);
  // copyArea uses the whole work area, not narrowed to the selection, shifted by the same layer
  // offset as the processing area.
  const TRect work = host_.WorkArea();
  const TRect copyArea = ClampToBitmap({work.Left - o.X, work.Top - o.Y, work.Right - o.X, work.Bottom - o.Y}, bitmap);
  // With nothing to process the pixel work has nothing to do; the red-eye
  // colour is still asked for and the watermark, which covers the whole
  // picture, still drawn. An empty area (no selected cell in the work area,
  // or a layer beside the selection) leaves the codes that work on the
  // work-area copy running: the selection merge decides what of their
  // change stays.
  const bool always = code == qcRemoveRedEye || code == qcAddWatermark;
  // Red-eye and watermark run even when both rectangles are empty. Every other code stops on an
  // empty copy area, and codes outside WorksOnWorkAreaCopy also stop on an empty processing area.
  if (copyArea.IsEmpty() && !always) return;
  if (area.IsEmpty() && !always && !WorksOnWorkAreaCopy(code)) return;

  Operate(bitmap, code, area, copyArea);

  // An empty mask bitmap skips the merge, so the change stands over the whole area.
  if (selection && !mask.Empty()) MergeWithSelection(bitmap, unchanged, mask, copyArea, isLayer, o);
}

void TQuickCommands::MergeWithSelection(TBitmap& bitmap, const TBitmap& unchanged, const TBitmap& mask,
                                        const TRect& area, bool isLayer, TPoint offset) {
  TSelectionBlend how;
  how.Area = area;
  how.MaskOffset = offset;
  // The background keeps TSelectionBlend's defaults; a layer also gets the cell grid and its own
  // Rule and Rounded settings.
  if (isLayer) {
    // A selected cell keeps the change whatever its mask byte; beyond the
    // picture nothing is selected and the layer keeps its pixel. The
    // layer's division truncates.
    const TSelectionCells cells = host_.SelectionMask();
    how.Cells = cells.Cells;
    how.CellsWidth = cells.Width;
    how.CellsHeight = cells.Height;
    how.Rule = TCellRule::SetTakesChanged;
    how.Rounded = false;
  }
  // bitmap is both the changed input and the output; the unchanged copy supplies what the mask
  // takes back.
  BlendThroughSelectionMask(bitmap, unchanged, bitmap, mask, how);
}

void TQuickCommands::Operate(TBitmap& bitmap, int code, const TRect& area, const TRect& copyArea) {
  Tmypix& pix = host_.PixelLib();
  // l, t, r and b are right and bottom exclusive; editorArea is the same rectangle made inclusive,
  // for the calls that take a TbeArea.
  const int l = area.Left, t = area.Top, r = area.Right, b = area.Bottom;
  const TbeArea editorArea = EditorArea(area);
  const int radius = QuickMaskRadius(bitmap.Width(), bitmap.Height());
  auto workCopy = [&](TBitmap& part) { CopyPart(bitmap, copyArea, part); };
  Tbitmapeditor editor;

  switch (code) {
    case qcAutoContrast:
      pix.AutoContrast(bitmap, l, t, r, b, 100, false, nullptr);
      break;
    case qcAutoColors: {
      // The stretch runs only on a non-empty processing area; a grey-world balanced copy of the
      // work area is then blended over the picture at 45.
      if (!area.IsEmpty()) pix.AutoColors(bitmap, l, t, r, b, 100, false, nullptr);
      TBitmap part;
      workCopy(part);
      WithImagingProc(part, [](TImagingProc& proc) { proc.WhiteBalance_GrayWorld(); });
      pix.BlendBitmap(pbmNormal, part, bitmap, copyArea.Left, copyArea.Top, 45);
      break;
    }
    case qcAutoSharpen:
      pix.AutoSharpen(bitmap, l, t, r, b);
      break;
    case qcDecreaseGamma10:
    case qcDecreaseGamma20:
    case qcIncreaseGamma10:
    case qcIncreaseGamma20: {
      static constexpr std::array<double, 4> kExponent{2.4, 2.6, 1.8, 1.6};
      // The four gamma codes are indexed from qcDecreaseGamma10, so they must be consecutive in
      // the order of the cases: qcIncreaseGamma10 is index 2 and gets exponent 1.8 against a base
      // of 2.2.
      const double e = kExponent[size_t(code - qcDecreaseGamma10)];
      pix.GammaRGB(bitmap, l, t, r, b, 2.2, e, e, e);
      break;
    }
    case qcRemoveRGBNoise:
      // The noise removal blends within the rectangle as it is (right and
      // bottom exclusive).
      editor.RemoveRGBNoise(bitmap, {l, t, r, b}, 127);
      break;
    case qcRemovePixelNoise:
      pix.RemovePixelNoise(bitmap, l, t, r, b, 3, true);
      break;
    case qcRemoveRedEye: {
      const TColor old = host_.CurrentColor();
      TColor colour = old;
      // A cancelled colour dialog ends the command with nothing changed. The old colour goes to
      // the recent list only when a different one was picked.
      if (!host_.ChooseColor(colour)) break;
      if (colour != old) host_.AddRecentColor(old);
      host_.SetCurrentColor(colour);
      // On an empty area the chosen colour still becomes current, but no pixel changes.
      if (!area.IsEmpty()) pix.TintByLuminance(colour, bitmap, l, t, r, b);
      break;
    }
    case qcNegative:
      pix.Negative(bitmap, l, t, r, b);
      break;
    case qcQuickGrayscale:
      pix.Grayscale(bitmap, l, t, r, b, 0.3, 0.6);
      break;
    case qcAutoStretch:
      pix.AutoColors(bitmap, l, t, r, b, 100, false, nullptr);
      break;
    case qcRemoveLuminanceNoise: {
      TBitmap part;
      workCopy(part);
      TBEMask mask;
      // The contour mask is made from the part before its noise is removed and placed at the
      // copy's origin, so it lines up with the full bitmap in the merge.
      mask.MakeContourMask(part, 1);
      mask.SetLeft(copyArea.Left);
      mask.SetTop(copyArea.Top);
      pix.RemoveNoise(part, 0, 0, part.Width(), part.Height(), 2);
      mask.MergeThroughMask(bitmap, part, true, bebNormal, 255);
      break;
    }
    case qcSmartFlashStrong:
    case qcSmartFlashNormal:
    case qcSmartFlashFaint: {
      static constexpr std::array<int, 3> kStrength{255, 150, 80};
      // The strengths are indexed from qcSmartFlashStrong, so the three codes must be consecutive:
      // Strong gets 255, Normal 150 and Faint 80.
      ApplySmartFlash(&bitmap, editorArea, 0, radius, kStrength[size_t(code - qcSmartFlashStrong)]);
      break;
    }
    case qcReduceHilightsStrong:
    case qcReduceHilightsNormal:
    case qcReduceHilightsFaint: {
      static constexpr std::array<int, 3> kStrength{255, 150, 80};
      // Indexed the same way from qcReduceHilightsStrong, with the same three strengths.
      ApplyReduceHilights(&bitmap, editorArea, kStrength[size_t(code - qcReduceHilightsStrong)], radius);
      break;
    }
    case qcClarify:
      ApplyClarify(&bitmap, editorArea, 60);
      break;
    case qcQuickFix:
      editor.QuickFix(bitmap, editorArea, ShowNotice, 0);
      break;
    case qcQuickEnhance:
      // Quick Enhance is QuickFix run with mode 1, where Quick Fix uses mode 0.
      editor.QuickFix(bitmap, editorArea, ShowNotice, 1);
      break;
    case qcEqualize:
    case qcAutoWhiteBalance:
    case qcSetAsWhitePoint: {
      TBitmap part;
      workCopy(part);
      // The current colour is read before the proc runs; only Set As White Point uses it.
      const TColor white = host_.CurrentColor();
      WithImagingProc(part, [&](TImagingProc& proc) {
        if (code == qcEqualize)
          proc.HistAutoEqualize();
        else if (code == qcAutoWhiteBalance)
          proc.WhiteBalance_AutoWhite();
        else
          proc.WhiteBalance_WhiteAt(white);
      });
      // The whole processed copy replaces the work area, where Auto Colors blends its copy
      // instead.
      PutPartBack(bitmap, part, copyArea.Left, copyArea.Top);
      break;
    }
    case qcAddWatermark:
      AddWatermark(bitmap);
      break;
    case qcSkinTones:
      ImproveTones(bitmap, area, 0, 12, 0, 0, 300, 1.0, 0.23);
      break;
    case qcGreenTones:
      ImproveTones(bitmap, area, -16, 0, 0, 0, 84, 0.7, 0.18);
      break;
    case qcSkyTones:
      ImproveTones(bitmap, area, -2, 6, 0, 0, 166, 0.8, 0.15);
      break;
    case qcRemoveShadowsNoise:
      RemoveShadowsNoise(bitmap, area);
      break;
    case qcRemoveChromaNoise:
      pix.RemoveChromaNoise(bitmap, l, t, r, b);
      break;
    default:
      break;
  }
}

void TQuickCommands::ImproveTones(TBitmap& bitmap, const TRect& area, int a0, int a1, int a2, int a3, double hue,
                                  double saturationReference, double tolerance) {
  // The calibration runs on a whole-picture copy inside the area; BlendBitmapByHue then brings it
  // back into the picture using the given hue, tolerance and saturation reference.
  TBitmap calibrated;
  calibrated.Assign(bitmap);
  Tbitmapeditor().CalibrateColors(calibrated, EditorArea(area), 3, {a0, a1, a2, a3});
  host_.PixelLib().BlendBitmapByHue(pbmNormal, calibrated, bitmap, area, 0, 0, tolerance, hue, saturationReference);
}

void TQuickCommands::RemoveShadowsNoise(TBitmap& bitmap, const TRect& area) {
  Tmypix& pix = host_.PixelLib();
  const int l = area.Left, t = area.Top, r = area.Right, b = area.Bottom;
  TBitmap copy, work;
  // copy is the base that each step starts from, and work is refilled from it before each use.
  copy.Assign(bitmap);
  // Contours found on a lightened copy, so that they show in the shadows too.
  work.Assign(copy);
  Tbitmapeditor().GammaLighten(work, EditorArea(area), 50);
  TBEMask contours;
  MakeToneMask(contours, work, true, 5, l, t, r, b);
  contours.Invert();
  work.Assign(copy);
  pix.CropToRect(work, l, t, r, b);
  TBEMask shadows;
  // work is already cut to the area, so this mask is made with crop off; its position still comes
  // from l and t.
  MakeToneMask(shadows, work, false, 3, l, t, r, b);
  work.Assign(copy);
  pix.RemovePixelNoise(work, l, t, r, b, 3, false);
  // The denoised pixels go into copy through the shadow mask; copy then goes into the picture
  // twice through the inverted contour mask, once as HSL colour at 210 and once as normal at 180.
  shadows.MergeThroughMask(copy, work, false, bebNormal, 255);
  contours.MergeThroughMask(bitmap, copy, false, bebColorHSL, 210);
  contours.MergeThroughMask(bitmap, copy, false, bebNormal, 180);
}

void TQuickCommands::AddWatermark(TBitmap& bitmap) {
  // With no watermark set, nothing is drawn.
  if (!Watermark) return;
  // FBitmap points at the picture only while Apply runs and is cleared afterwards.
  Watermark->FBitmap = &bitmap;
  std::vector<std::string> lines = Watermark->WatermarkLines();
  // Only the first two watermark lines are checked for a field.
  for (size_t i = 0; i < lines.size() && i < 2; ++i) lines[i] = ReplaceWatermarkField(lines[i]);
  Watermark->SetWatermarkLines(lines);
  Watermark->Apply();
  Watermark->FBitmap = nullptr;
}

std::string TQuickCommands::ReplaceWatermarkField(const std::string& line) const {
  const std::string file = PictureFile ? PictureFile() : std::string();
  // A field must fill the whole line (in any case); any other line comes back unchanged.
  if (SameText(line, "<<FILENAME>>")) return std::filesystem::path(file).filename().string();
  if (SameText(line, "<<FILEDATE>>")) {
    const QFileInfo info(QString::fromStdString(file));
    // With no file name, or a file that no longer exists, the date is the current time, written in
    // the locale's short format.
    const QDateTime when = !file.empty() && info.exists() ? info.lastModified() : QDateTime::currentDateTime();
    return QLocale().toString(when, QLocale::ShortFormat).toStdString();
  }
  if (SameText(line, "<<EXIFSUMMARY>>")) {
    // Every extension the reader takes for JPEG (".jif" too).
    if (FormatIdOfExtension(QFileInfo(QString::fromStdString(file)).suffix().toStdString()) != ioJPEG) return {};
    TImagingIO io;
    try {
      io.ReadParamsFromFile(file);
    } catch (const std::exception&) {
      return {};
    }
    const auto& p = io.Params();
    if (!p.EXIF_HASEXIF) return {};
    // The F-number is written with up to 15 significant digits and the exposure time through
    // FormatExposure.
    return p.EXIF_DATETIME + " " + p.EXIF_COPYRIGHT + " " + p.EXIF_IMAGEDESCRIPTION + " " + p.EXIF_MAKE + " " +
           p.EXIF_MODEL + " FNumber: " + QString::number(p.EXIF_FNUMBER, 'g', 15).toStdString() + " " +
           FormatExposure(p.EXIF_EXPOSURETIME);
  }
  return line;
}
