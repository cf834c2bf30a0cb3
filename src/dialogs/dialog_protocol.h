#pragma once
// The protocol every image dialog follows with the main window: it takes
// working copies of the current layer (or the background) at full and at
// preview size, shows previews built from them, computes full-size results
// ("Apply", which stack), and on "Ok" records one undo step, writes the last
// result back into the layer or the background and redraws. Where a
// selection exists, every result is blended with the unchanged picture
// through the selection mask.
#include <string>

#include "dialogs/dialog_host.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// The message when the working copies cannot be made; the current layer's
// number follows.
inline constexpr const char* kErrorReadingStream = "Error reading stream: layer number: ";
// The selection file of the run folder.
inline constexpr const char* kSelectionMaskFile = "maskobj.bmp";

// The working copies of one dialog. The transparency copies exist only while
// an image layer is current: its transparency as a 24-bit grey picture.
struct TDialogPictures {
  TBitmap Full;
  TBitmap Preview;
  TBitmap FullTransparency;
  TBitmap PreviewTransparency;
  TBitmap Result;
  int FullWidth = 0;
  int FullHeight = 0;
  int PreviewWidth = 0;
  int PreviewHeight = 0;
  // The preview box the previews are fitted into: the dialog's box less 5
  // pixels each way.
  int BoxWidth = 0;
  int BoxHeight = 0;
  bool HasTransparency = false;
};

// True when an image layer is current (the dialogs work on it), false when
// the background is.
bool ImageLayerIsCurrent(const TDialogHost& host);

// Resizes the bitmap in place to the largest size with its aspect ratio that
// fits the box: enlarged by the processing component's bilinear resampling
// when it fits the box already, else shrunk by the pixel library's bilinear
// resize.
void FitPreviewBitmap(TBitmap& bitmap, int boxWidth, int boxHeight);
// The same fit of `source` into `preview`, without a full-size copy of it
// when it shrinks.
void FitPreviewBitmapFrom(const TBitmap& source, TBitmap& preview, int boxWidth, int boxHeight);

// Resamples the bitmap in place with the processing component's filter
// (a TResampleFilter value); it stays 24-bit.
void ResampleBitmap(TBitmap& bitmap, int width, int height, int filter);

// Fills the working copies for a preview box of boxWidth x boxHeight. On a
// failure (a layer file that cannot be read) shows "Error reading stream:
// layer number: N", redraws the picture and returns false; the dialog then
// closes without writing anything.
bool PrepareDialogPictures(TDialogHost& host, int boxWidth, int boxHeight, TDialogPictures& pictures);

// The selection mask file of the run folder as loaded by a dialog (empty
// when there is none or it cannot be read).
void LoadSelectionMaskBitmap(const TDialogHost& host, TBitmap& mask);

// "Ok": records the undo step of the current layer (0 the background) and
// writes the result back: over the colour half of the layer's side-by-side
// picture at (0, 0), keeping its transparency, or as the new background;
// then the common redraw with activation.
void WriteBackResult(TDialogHost& host, const TBitmap& result);

// The two halves of WriteBackResult, for a dialog that records the undo step
// before it computes the full-size result.
void PushWriteBackUndo(TDialogHost& host);
void WriteBackComputedResult(TDialogHost& host, const TBitmap& result);

// Blends a computed picture with the unchanged one through the selection,
// over the rectangle R of the picture (right and bottom exclusive). Pixel
// (x, y) of the picture stands at document cell (round(x / k + offsetX),
// round(y / k + offsetY)); cells outside the mask are left as computed,
// unselected cells take the unchanged pixel, selected ones
// p + (o - p) x m / 255 (rounded) with m the mask byte (0 = fully selected).
void BlendThroughSelection(TBitmap& changed, const TBitmap& unchanged, const TRect& r, double k, int offsetX,
                           int offsetY, const TSelectionCells& cells, const TBitmap& mask);

// The bounding box of the selected cells within 0..width, 0..height: first
// column, first row, last column + 1, last row + 1; empty (all 0) when no
// cell is selected.
TRect SelectionBounds(const TSelectionCells& cells, int width, int height);
// The same, counting only the cells inside `range` (right and bottom
// exclusive); empty when none of them is set.
TRect SelectionBoundsWithin(const TSelectionCells& cells, const TRect& range);
// The box that gradients and applying methods span, in document pixels: the
// selection's bounds when a selection is in force, else the work area.
TRect EffectExtentBox(const TDialogHost& host);

// The preview of a layer: the picture shown over a grey checkerboard through
// the layer's transparency (a 24-bit grey picture, 255 invisible). The
// checkerboard covers R; outside it the picture stands over white.
void ShowOverCheckerboard(Tmypix& pix, TBitmap& picture, const TBitmap& transparency, const TRect& r);
