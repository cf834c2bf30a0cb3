/*
 * Carries out the dialog protocol declared in the header. PrepareDialogPictures copies the current
 * image layer, or the background when no layer is current, into full-size 24-bit working pictures.
 * For a layer it also makes a grey transparency picture. It fits previews into the box through
 * FitPreviewBitmapFrom and FitPreviewBitmap, which both take their size from FittedSize.
 * Write-back goes the other way: PushWriteBackUndo must run before WriteBackComputedResult, so the
 * undo step holds the picture as it was. The selection helpers feed the mask into results and the
 * selection's bounds into EffectExtentBox.
 */
#include "dialogs/dialog_protocol.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "imaging/imaging_proc.h"
#include "pixel/pixlib.h"
#include "pixel/resize_crop.h"
#include "pixel/selection_blend.h"
#include "platform/notice.h"
#include "platform/ui/message_box.h"

// A current number of 0 or less, or a host with no image layers, means the background is the
// target.
bool ImageLayerIsCurrent(const TDialogHost& host) {
  return host.ImageLayerCount() > 0 && host.CurrentImageLayer() > 0;
}

// The bitmap is attached only for the one Resample call and is detached before proc goes out of
// scope. The closing format reset gives the 24-bit, 3-bytes-per-pixel layout that the scan-line
// loops of the dialogs write.
void ResampleBitmap(TBitmap& bitmap, int width, int height, int filter) {
  TImagingProc proc;
  proc.SetAttachedBitmap(&bitmap);
  proc.Resample(width, height, TResampleFilter(filter));
  proc.SetAttachedBitmap(nullptr);
  bitmap.SetPixelFormat(pf24bit);
}

namespace {

// The largest size with the picture's aspect ratio that fits the box.
bool FittedSize(int w, int h, int boxWidth, int boxHeight, int& nw, int& nh) {
  // Any zero or negative side gives no size, so callers leave the bitmap as it is.
  if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  // The axis whose ratio to the box is larger limits the fit. Example: 400x200 into 100x100 gives
  // 4 > 2, so nw = 100 and nh = round(100 x 200 / 400) = 50.
  if (double(w) / boxWidth > double(h) / boxHeight) {
    nw = boxWidth;
    nh = Round(double(boxWidth) * h / w);
  } else {
    nw = Round(double(boxHeight) * w / h);
    nh = boxHeight;
  }
  // A very thin picture can round one side to 0, so both sides are kept at least 1. Example:
  // 1000x1 into 100x100 gives nh = round(0.1) = 0, which is raised to 1.
  nw = std::max(1, nw);
  nh = std::max(1, nh);
  return true;
}

}  // namespace

void FitPreviewBitmap(TBitmap& bitmap, int boxWidth, int boxHeight) {
  int nw, nh;
  if (!FittedSize(bitmap.Width(), bitmap.Height(), boxWidth, boxHeight, nw, nh)) return;
  // When the whole picture already fits inside the box, the fitted size is an enlargement done by
  // ResampleBitmap. Otherwise it is a shrink done in place by the pixel library.
  if (boxWidth >= bitmap.Width() && boxHeight >= bitmap.Height()) {
    ResampleBitmap(bitmap, nw, nh, rfBilinear);
  } else {
    Tmypix pix;
    pix.ResizeBilinear(bitmap, nw, nh);
  }
}

void FitPreviewBitmapFrom(const TBitmap& source, TBitmap& preview, int boxWidth, int boxHeight) {
  int nw, nh;
  // True only when a fitted size exists and the source exceeds the box on at least one side, the
  // same test that sends FitPreviewBitmap to its shrinking branch.
  const bool shrinks = FittedSize(source.Width(), source.Height(), boxWidth, boxHeight, nw, nh) &&
                       !(boxWidth >= source.Width() && boxHeight >= source.Height());
  // Enlargements, rejected sizes and sources that are not 24-bit go through a full copy and the
  // in-place fit, so both paths give the same size and format.
  if (!shrinks || source.PixelFormat() != pf24bit) {
    preview.Assign(source);
    preview.SetPixelFormat(pf24bit);
    FitPreviewBitmap(preview, boxWidth, boxHeight);
    return;
  }
  // The pixel library's bilinear resize, read straight from the source.
  TBitmap fitted;
  // Only the small target is allocated; BilinearScale fills it straight from the source, and
  // TakeOver hands it to preview.
  fitted.AllocateUninitialised(nw, nh, pf24bit);
  pixel::BilinearScale(source, fitted, 3);
  preview.TakeOver(fitted);
}

bool PrepareDialogPictures(TDialogHost& host, int boxWidth, int boxHeight, TDialogPictures& pictures) {
  // The 5-pixel margin is taken off once here; every later fit uses BoxWidth and BoxHeight.
  pictures.BoxWidth = boxWidth - 5;
  pictures.BoxHeight = boxHeight - 5;
  SetBusyCursor(true);
  // Read before the try, so the error message can name the layer even when loading throws.
  const int layer = host.CurrentImageLayer();
  try {
    if (!ImageLayerIsCurrent(host)) {
      pictures.HasTransparency = false;
      pictures.Full.Assign(host.Background());
      pictures.Full.SetPixelFormat(pf24bit);
    } else {
      pictures.HasTransparency = true;
      TBitmap layerBitmap;
      host.LoadLayerBitmap(false, layer, layerBitmap);
      // grey is set to 24 bits and sized to the layer before AlphaToGray writes the layer's
      // transparency into it.
      TBitmap& grey = pictures.FullTransparency;
      grey.SetPixelFormat(pf24bit);
      grey.SetSize(layerBitmap.Width(), layerBitmap.Height());
      host.PixelLib().AlphaToGray(layerBitmap, grey);
      // Full is a 24-bit copy, so from here on the transparency exists only in the grey pictures.
      pictures.Full.Assign(layerBitmap);
      pictures.Full.SetPixelFormat(pf24bit);
      pictures.PreviewTransparency.Assign(grey);
      // Fitted on its own copy, which keeps the full-size grey picture for full-size results.
      FitPreviewBitmap(pictures.PreviewTransparency, pictures.BoxWidth, pictures.BoxHeight);
    }
    // An empty picture takes the same failure path as an exception thrown while loading.
    if (pictures.Full.Empty()) throw std::runtime_error("no picture");
    pictures.FullWidth = pictures.Full.Width();
    pictures.FullHeight = pictures.Full.Height();
    // Preview sizes are read back after fitting because FittedSize's rounding decides them. The
    // transparency preview comes from the same source size and box, so it gets the same size.
    FitPreviewBitmapFrom(pictures.Full, pictures.Preview, pictures.BoxWidth, pictures.BoxHeight);
    pictures.PreviewWidth = pictures.Preview.Width();
    pictures.PreviewHeight = pictures.Preview.Height();
  } catch (const std::exception&) {
    SetBusyCursor(false);
    MessageDlg(kErrorReadingStream + std::to_string(layer), mtInformation, mbOK);
    host.RefreshPicture(true);
    return false;
  }
  SetBusyCursor(false);
  return true;
}

void LoadSelectionMaskBitmap(const TDialogHost& host, TBitmap& mask) {
  // Cleared first, so a missing file and a failed load both leave an empty mask, which
  // BlendThroughSelection treats as no selection.
  mask.SetSize(0, 0);
  const std::filesystem::path file = host.InstanceTempFolder() + kSelectionMaskFile;
  try {
    // The error_code overload keeps is_regular_file from throwing; an error counts as no file.
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) mask.LoadFromFile(file);
  } catch (const std::exception&) {
    // Cleared again so that a load that throws part-way leaves no sized mask behind.
    mask.SetSize(0, 0);
  }
}

void PushWriteBackUndo(TDialogHost& host) { host.PushUndo(host.CurrentImageLayer()); }

void WriteBackComputedResult(TDialogHost& host, const TBitmap& result) {
  if (ImageLayerIsCurrent(host)) {
    const int layer = host.CurrentImageLayer();
    TBitmap sideBySide;
    // With true the layer comes as one side-by-side picture: colour on the left half, transparency
    // on the right, as the width / 2 below assumes.
    host.LoadLayerBitmap(true, layer, sideBySide);
    // The result covers the colour half from (0, 0); the transparency half stays.
    const int w = std::min(result.Width(), sideBySide.Width() / 2);
    const int h = std::min(result.Height(), sideBySide.Height());
    TBitmap colour;
    colour.Assign(result);
    colour.SetPixelFormat(pf24bit);
    sideBySide.SetPixelFormat(pf24bit);
    for (int y = 0; y < h; ++y) std::copy_n(colour.ScanLine(y), size_t(w) * 3, sideBySide.ScanLine(y));
    // Called after writing through ScanLine so that the bitmap registers the direct edit before it
    // is saved.
    sideBySide.Changed();
    host.SaveLayerBitmap(layer, sideBySide);
  } else {
    // The background takes the whole result, size included.
    host.Background().Assign(result);
    host.Background().SetPixelFormat(pf24bit);
  }
  host.RefreshPicture(true);
}

void WriteBackResult(TDialogHost& host, const TBitmap& result) {
  PushWriteBackUndo(host);
  WriteBackComputedResult(host, result);
}

void BlendThroughSelection(TBitmap& changed, const TBitmap& unchanged, const TRect& r, double k, int offsetX,
                           int offsetY, const TSelectionCells& cells, const TBitmap& mask) {
  // Without a mask, a cell buffer or a positive scale, nothing is blended and changed stays fully
  // as computed.
  if (mask.Empty() || !cells.Cells || k <= 0) return;
  TSelectionBlend how;
  how.Area = r;
  how.MaskScale = k;
  how.MaskOffset = {offsetX, offsetY};
  how.Cells = cells.Cells;
  how.CellsWidth = cells.Width;
  how.CellsHeight = cells.Height;
  how.Rule = TCellRule::UnsetKeepsUnchanged;
  // changed is passed both as the computed input and as the output, so the blend is done in place.
  BlendThroughSelectionMask(changed, unchanged, changed, mask, how);
}

void ShowOverCheckerboard(Tmypix& pix, TBitmap& picture, const TBitmap& transparency, const TRect& r) {
  TBitmap grey;
  // MergeAlpha is handed a copy, and the caller's const transparency is left as passed.
  grey.Assign(transparency);
  pix.MergeAlpha(picture, grey);
  TBitmap layer;
  // The merged picture is kept as the layer to draw. picture itself is then cleared to white and
  // becomes the backdrop: the checkerboard over r, then the layer drawn at (0, 0).
  layer.Assign(picture);
  picture.SetPixelFormat(pf24bit);
  for (int y = 0; y < picture.Height(); ++y) std::fill_n(picture.ScanLine(y), size_t(picture.Width()) * 3, uint8_t(255));
  picture.Changed();
  pix.DrawCheckerboard(picture, r.Left, r.Top, r.Right, r.Bottom);
  pix.DrawLayer(picture, layer, 0, 0, 0, pbmNormal, true);
}

TRect SelectionBoundsWithin(const TSelectionCells& cells, const TRect& range) {
  // The range is clamped to the cell grid first, so any part of it that lies outside the grid is
  // cut.
  const int x0 = std::max(0, range.Left), y0 = std::max(0, range.Top);
  const int x1 = std::min(cells.Width, range.Right), y1 = std::min(cells.Height, range.Bottom);
  // The start values lie beyond any hit. If right is still below 0 after the scan, no cell was
  // selected.
  int left = x1, top = y1, right = -1, bottom = -1;
  for (int x = x0; x < x1; ++x) {
    // Cells are stored column by column: cell (x, y) sits at x x Height + y, so the inner loop
    // walks one contiguous column.
    const uint8_t* column = cells.Cells + size_t(x) * size_t(cells.Height);
    for (int y = y0; y < y1; ++y) {
      if (!column[y]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0, 0, 0};
  // Right and bottom become exclusive. Example: if only cells (2, 3) and (4, 5) are set, the
  // result is {2, 3, 5, 6}.
  return {left, top, right + 1, bottom + 1};
}

TRect SelectionBounds(const TSelectionCells& cells, int width, int height) {
  return SelectionBoundsWithin(cells, {0, 0, width, height});
}

TRect EffectExtentBox(const TDialogHost& host) {
  // An active selection without a cell buffer falls back to the work area. A buffer with no set
  // cell gives the all-zero box instead.
  if (host.SelectionActive()) {
    const TSelectionCells cells = host.SelectionMask();
    if (cells.Cells) return SelectionBounds(cells, host.PictureWidth(), host.PictureHeight());
  }
  return host.WorkArea();
}
