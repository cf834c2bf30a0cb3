#pragma once
// Moving and resizing layers with the mouse (the move tool). While no button
// is held, the handle of the current image layer's frame under the cursor is
// found; a press on a handle resizes the layer, any other press moves the
// current image layer, or the current text layer when the Layers window shows
// its text page. During the drag a ghost of the layer (or the text box) and
// its frame move over the view in inverting modes, so that drawing them again
// at the same place erases them; the release writes the new place or size.
#include "app/document_state.h"
#include "app/image_layers.h"
#include "app/zoom_view.h"
#include "platform/bitmap.h"
#include "platform/types.h"

// Handle points of a layer: 1 left, 2 right, 3 top, 4 bottom (the middles of
// the sides), 5 top left, 6 top right, 7 bottom left, 8 bottom right.
TPoint LayerHandlePoint(const TImageLayerInfo& layer, int handle);
// The handle of the layer at picture point p (sides before corners), 0 for
// none; the tolerance is min(max(Round(4 / zoom), 1), 10) picture pixels.
int LayerResizeHoverTest(const TImageLayerInfo& layer, TPoint p, double zoom);

// The sides of a layer being resized (inclusive): the starting sides and the
// current ones.
struct TResizeRect {
  int L0 = 0, T0 = 0, R0 = 0, B0 = 0;
  int L = 0, T = 0, R = 0, B = 0;
  int Width() const { return R - L + 1; }
  int Height() const { return B - T + 1; }
};
TResizeRect StartResizeRect(const TImageLayerInfo& layer);
// Moves the sides of the grabbed handle by the drag from `press` to `point`;
// a side never passes the opposite starting side.
void UpdateResizeRect(TResizeRect& r, int handle, TPoint press, TPoint point);

class TLayerDrag {
 public:
  TLayerDrag(TDocumentState& state, TLayerOps& layers, TZoomView& zoom);

  // The press starts a move of the current image layer (or of the current
  // text layer on the text page) and draws its ghost; false when there is
  // nothing to move.
  bool StartMove(bool textPage);
  // The press on handle 1 .. 8 starts a resize and draws its frame.
  void StartResize(int handle);
  // One tick: erases the feedback of the previous sample and draws that of
  // the present one (press P, previous L, present C) on the view bitmap.
  void Tick(TPoint press, TPoint last, TPoint current);
  // The release: the moved layer takes its new position (press P, release
  // R), the resized layer its new sides and size, smoothly resampled.
  void Commit(TPoint press, TPoint release);
  // Drops a drag without changing anything (the view is redrawn by the caller).
  void Cancel();

  bool Active() const { return active_; }
  bool Resizing() const { return handle_ > 0; }
  bool MovingText() const { return movingText_; }
  int Handle() const { return handle_; }
  TPoint MoveStart() const { return moveStart_; }
  TPoint MoveSize() const { return moveSize_; }
  const TResizeRect& Resize() const { return resize_; }
  const TBitmap& Ghost() const { return ghost_; }

  // The feedback of a move offset or of the resize rectangle, drawn (or,
  // drawn again, erased) on a canvas of the view.
  void DrawMoveFeedback(TCanvas& canvas, int dx, int dy);
  void DrawResizeFrame(TCanvas& canvas);

 private:
  TDocumentState& State;
  TLayerOps& Layers;
  TZoomView& Zoom;
  bool active_ = false;
  bool movingText_ = false;
  int handle_ = 0;
  TPoint moveStart_{0, 0};
  TPoint moveSize_{0, 0};
  TResizeRect resize_;
  TBitmap ghost_;
};

// The text layer's position through the Layers window's position controls:
// computed in 16 bits and kept within -10000 .. 10000.
int TextLayerPositionFromDrag(int start, int offset);
