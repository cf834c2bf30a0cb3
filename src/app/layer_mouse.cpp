/*
 * Draws mouse feedback for moving and resizing layers on the view and turns the finished drag into
 * table changes. Free functions give handle points, hit-test them under zoom, and recompute a
 * resize rectangle from its starting sides. TLayerDrag must be driven as StartMove or StartResize,
 * then Tick for each mouse sample, then Commit or Cancel; active_ ignores calls outside that
 * order. Feedback uses an inverting pen and XOR copies, so drawing it twice removes it, and each
 * Tick erases the previous frame by drawing it again. Commit writes the new position, and for a
 * resize also resizes the layer file through TLayerOps.
 */
#include "app/layer_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "pixel/pixlib.h"

namespace {

// The Layers window's position controls hold -10000 .. 10000.
constexpr int kPositionLimit = 10000;

// Both distances must be strictly below t, so the hit area is a square 2t - 1 pixels across.
bool IsNear(TPoint a, TPoint b, int t) { return std::abs(a.X - b.X) < t && std::abs(a.Y - b.Y) < t; }

// The view's drawing modes of a drag: the pen and the brush invert, block
// copies XOR.
void InvertingModes(TCanvas& c) {
  // The inverting pen and the XOR copy make a second identical draw restore the view, which Tick
  // relies on.
  c.Brush.Style = bsSolid;
  c.Pen.Mode = pmNot;
  c.Pen.Width = 0;
  c.Pen.Style = psSolid;
  c.CopyMode = cmSrcInvert;
}

}  // namespace

// Handles 1-4 are the midpoints of the left, right, top and bottom sides, and 5-8 are the corners
// top-left, top-right, bottom-left and bottom-right. Right and bottom use the last pixel inside
// the layer: X=10, Y=20, W=100, H=50 gives handle 8 at (109, 69).
TPoint LayerHandlePoint(const TImageLayerInfo& l, int handle) {
  const int X = l.X, Y = l.Y, W = l.Width, H = l.Height;
  switch (handle) {
    case 1: return {X, Y + H / 2};
    case 2: return {X + W - 1, Y + H / 2};
    case 3: return {X + W / 2, Y};
    case 4: return {X + W / 2, Y + H - 1};
    case 5: return {X, Y};
    case 6: return {X + W - 1, Y};
    case 7: return {X, Y + H - 1};
    case 8: return {X + W - 1, Y + H - 1};
    default: return {X, Y};
  }
}

int LayerResizeHoverTest(const TImageLayerInfo& layer, TPoint p, double zoom) {
  // The tolerance is 4 view pixels in picture units, clamped to 1..10: zoom 2 gives 2, zoom 0.25
  // gives 16 and so 10, and zoom 10 gives 1.
  const int t = std::min(std::max(Round(4 / zoom), 1), 10);
  // Handles are tried in order, so where they overlap on a small layer the lower number wins.
  for (int handle = 1; handle <= 8; ++handle)
    if (IsNear(p, LayerHandlePoint(layer, handle), t)) return handle;
  return 0;
}

// The sides are inclusive: X=10 with Width 100 gives L=10 and R=109.
TResizeRect StartResizeRect(const TImageLayerInfo& l) {
  TResizeRect r;
  r.L0 = r.L = l.X;
  r.T0 = r.T = l.Y;
  r.R0 = r.R = l.X + l.Width - 1;
  r.B0 = r.B = l.Y + l.Height - 1;
  return r;
}

// The rectangle is rebuilt from the starting sides each time, so the offset is measured from the
// press and never accumulates.
void UpdateResizeRect(TResizeRect& r, int handle, TPoint press, TPoint point) {
  const int dx = point.X - press.X, dy = point.Y - press.Y;
  r.L = r.L0;
  r.T = r.T0;
  r.R = r.R0;
  r.B = r.B0;
  const bool left = handle == 1 || handle == 5 || handle == 7;
  const bool right = handle == 2 || handle == 6 || handle == 8;
  const bool top = handle == 3 || handle == 5 || handle == 6;
  const bool bottom = handle == 4 || handle == 7 || handle == 8;
  // A side stops at the opposite starting side: L0=10, R0=109 and dx=150 on handle 1 give
  // L=min(109, 160)=109.
  if (left) r.L = std::min(r.R0, r.L0 + dx);
  if (right) r.R = std::max(r.L0, r.R0 + dx);
  if (top) r.T = std::min(r.B0, r.T0 + dy);
  if (bottom) r.B = std::max(r.T0, r.B0 + dy);
}

int TextLayerPositionFromDrag(int start, int offset) {
  // The sum wraps to 16-bit signed, then clamps: 9000 + 2000 gives 10000, and 40000 wraps to
  // -25536 and gives -10000.
  return std::clamp(int(int16_t(uint16_t(start + offset))), -kPositionLimit, kPositionLimit);
}

TLayerDrag::TLayerDrag(TDocumentState& state, TLayerOps& layers, TZoomView& zoom)
    : State(state), Layers(layers), Zoom(zoom) {}

bool TLayerDrag::StartMove(bool textPage) {
  // Reset first, so a refused start leaves the drag inactive and Tick and Commit do nothing.
  active_ = false;
  handle_ = 0;
  movingText_ = textPage;
  if (!State.ViewBitmap) return false;
  if (movingText_) {
    const int t = State.CurrentTextLayer;
    if (!ValidTextLayerSlot(t) || t > State.TextLayerCount) return false;
    const TTextLayerInfo& text = State.TextLayers[size_t(t)];
    moveStart_ = {text.X, text.Y};
    moveSize_ = {Zoom.MovingTextWidth, Zoom.MovingTextHeight};
  } else {
    const int n = State.CurrentImageLayer;
    if (n < 1 || n > State.ImageLayerCount) return false;
    TBitmap gray;
    // The move size comes from the layer file's picture, not from the table's Width and Height.
    Layers.LayerTransparencyToGray(gray, n);
    const TImageLayerInfo& layer = State.ImageLayers[size_t(n)];
    moveStart_ = {layer.X, layer.Y};
    moveSize_ = {gray.Width(), gray.Height()};
    // The ghost: white where the layer is opaque, black where it is fully
    // transparent, so that XOR-ing it inverts the layer's shape only.
    ghost_.SetSize(0, 0);
    ghost_.SetPixelFormat(pf24bit);
    ghost_.SetSize(gray.Width(), gray.Height());
    for (int y = 0; y < gray.Height(); ++y) {
      const uint8_t* s = gray.ScanLine(y);
      uint8_t* d = ghost_.ScanLine(y);
      // Transparency 0 (opaque) gives white, and 255 gives black, which leaves the view unchanged
      // under XOR.
      for (int x = 0; x < gray.Width(); ++x, d += 3) d[0] = d[1] = d[2] = uint8_t(255 - s[x]);
    }
    ghost_.Changed();
    // Below zoom 1 the ghost takes the layer's size on the view; a side that
    // rounds to nothing leaves an empty ghost, which draws nothing.
    const double z = State.ZoomFactor;
    if (z < 1 && !ghost_.Empty()) Pix().ResizeNearest(ghost_, Round(z * ghost_.Width()), Round(z * ghost_.Height()));
  }
  active_ = true;
  TCanvas& c = State.ViewBitmap->Canvas();
  InvertingModes(c);
  // The first feedback is drawn at zero offset; the first Tick erases it with last equal to the
  // press.
  DrawMoveFeedback(c, 0, 0);
  return true;
}

void TLayerDrag::StartResize(int handle) {
  active_ = false;
  movingText_ = false;
  handle_ = 0;
  const int n = State.CurrentImageLayer;
  if (n < 1 || n > State.ImageLayerCount || !State.ViewBitmap) return;
  // A handle above 0 selects the resize branch in Tick and Commit.
  handle_ = handle;
  resize_ = StartResizeRect(State.ImageLayers[size_t(n)]);
  active_ = true;
  DrawResizeFrame(State.ViewBitmap->Canvas());
}

void TLayerDrag::DrawMoveFeedback(TCanvas& c, int dx, int dy) {
  const int X = moveStart_.X + dx, Y = moveStart_.Y + dy;
  const int w = moveSize_.X, h = moveSize_.Y;
  InvertingModes(c);
  if (movingText_) {
    c.Rectangle(Zoom.PictureToViewX(X), Zoom.PictureToViewY(Y), Zoom.PictureToViewX(X + w),
                Zoom.PictureToViewY(Y + h));
    return;
  }
  // The frame is shifted back half a view pixel, the same as the resize frame.
  const int hp = Zoom.HalfPixel();
  const TRect frame{Zoom.PictureToViewX(X) - hp, Zoom.PictureToViewY(Y) - hp, Zoom.PictureToViewX(X + w) - hp,
                    Zoom.PictureToViewY(Y + h) - hp};
  c.Brush.Style = bsClear;
  c.Rectangle(frame);
  c.Brush.Style = bsSolid;
  if (ghost_.Empty()) return;
  // Below zoom 1 the ghost is already scaled to view size and is drawn whole.
  if (State.ZoomFactor < 1) {
    c.Draw(Zoom.PictureToViewX(X), Zoom.PictureToViewY(Y), ghost_);
    return;
  }
  // At zoom 1 or more, only the part inside the view bitmap is copied. The destination is clipped
  // to the view, and its sides are mapped back to ghost pixels.
  const TBitmap& view = c.Bitmap();
  const TRect dest{std::max(frame.Left, 0), std::max(frame.Top, 0), std::min(frame.Right, view.Width()),
                   std::min(frame.Bottom, view.Height())};
  if (dest.Right <= dest.Left || dest.Bottom <= dest.Top) return;
  const TRect source{Zoom.ViewToLayerX(X, dest.Left), Zoom.ViewToLayerY(Y, dest.Top), Zoom.ViewToLayerX(X, dest.Right),
                     Zoom.ViewToLayerY(Y, dest.Bottom)};
  if (source.Right <= source.Left || source.Bottom <= source.Top) return;
  c.CopyRect(dest, ghost_, source);
}

void TLayerDrag::DrawResizeFrame(TCanvas& c) {
  const int hp = Zoom.HalfPixel();
  InvertingModes(c);
  c.Brush.Style = bsClear;
  c.Rectangle(Zoom.PictureToViewX(resize_.L) - hp, Zoom.PictureToViewY(resize_.T) - hp,
              Zoom.PictureToViewX(resize_.R) - hp, Zoom.PictureToViewY(resize_.B) - hp);
  c.Brush.Style = bsSolid;
  // The copy mode goes back to plain copy after each frame, because the frame is drawn with the
  // pen alone.
  c.CopyMode = cmSrcCopy;
}

// The first draw must land exactly on the feedback already shown, so `last` has to be the point of
// the previous Tick (the press on the first one).
void TLayerDrag::Tick(TPoint press, TPoint last, TPoint current) {
  if (!active_ || !State.ViewBitmap) return;
  TCanvas& c = State.ViewBitmap->Canvas();
  if (handle_ > 0) {
    UpdateResizeRect(resize_, handle_, press, last);
    DrawResizeFrame(c);
    UpdateResizeRect(resize_, handle_, press, current);
    DrawResizeFrame(c);
  } else {
    DrawMoveFeedback(c, last.X - press.X, last.Y - press.Y);
    DrawMoveFeedback(c, current.X - press.X, current.Y - press.Y);
  }
  // The view is shown once, after both draws.
  Zoom.ShowViewBitmap();
}

void TLayerDrag::Commit(TPoint press, TPoint release) {
  if (!active_) return;
  active_ = false;
  if (State.ViewBitmap) State.ViewBitmap->Canvas().CopyMode = cmSrcCopy;
  const int n = State.CurrentImageLayer;
  if (handle_ > 0) {
    // The sides of the last sample: the frame the user saw.
    if (n < 1 || n > State.ImageLayerCount) return;
    TImageLayerInfo& layer = State.ImageLayers[size_t(n)];
    const int w = resize_.Width(), h = resize_.Height();
    // The file is resampled only when the size changed; the position is updated either way.
    if (w != layer.Width || h != layer.Height) Layers.ResizeLayer(n, w, h, true);
    layer.X = resize_.L;
    layer.Y = resize_.T;
    layer.Width = w;
    layer.Height = h;
    return;
  }
  const int dx = release.X - press.X, dy = release.Y - press.Y;
  if (movingText_) {
    const int t = State.CurrentTextLayer;
    if (!ValidTextLayerSlot(t) || t > State.TextLayerCount) return;
    // Text positions wrap and clamp to the Layers window's range; image positions are stored
    // without a limit.
    State.TextLayers[size_t(t)].X = TextLayerPositionFromDrag(moveStart_.X, dx);
    State.TextLayers[size_t(t)].Y = TextLayerPositionFromDrag(moveStart_.Y, dy);
  } else {
    if (n < 1 || n > State.ImageLayerCount) return;
    State.ImageLayers[size_t(n)].X = moveStart_.X + dx;
    State.ImageLayers[size_t(n)].Y = moveStart_.Y + dy;
  }
}

void TLayerDrag::Cancel() {
  // The table is left untouched; only the copy mode is restored.
  active_ = false;
  if (State.ViewBitmap) State.ViewBitmap->Canvas().CopyMode = cmSrcCopy;
}
