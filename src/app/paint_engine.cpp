/*
 * Plain computations for the paint timer's tick. ConstrainWithShift, AutoScrollZone and
 * ToolAutoScrolls shape the sampled point and the scrolling. The work-area functions turn a drag
 * into closed point lists and readout strings, and DrawInvertingOutline draws such lists in view
 * coordinates. TFreehandPath keeps a growing buffer of samples between Start (or the first Add)
 * and Clear. TObjectStamp keeps a copy of the picture from Start, which StampAt needs: before
 * Start, or after Clear, StampAt draws nothing and returns an empty rectangle.
 */
#include "app/paint_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdlib>
#include <new>

#include "app/canvas_tools.h"
#include "app/picture_load_save.h"
#include "dialogs/redefine_object_window.h"
#include "imaging/resample_filters.h"
#include "pixel/pixlib.h"

TPoint ConstrainWithShift(int tool, int handle, TPoint p, TPoint c, const TRect& wa) {
  // dx and dy run from the press to the sample; m is the larger of their sizes.
  const int dx = c.X - p.X, dy = c.Y - p.Y;
  const int m = std::max(std::abs(dx), std::abs(dy));
  if (tool == tcWorkArea && handle == 0) {
    // Example: a frame of 200 x 100 and a drag of dx = 40, dy = 10 give m = 40 and a height of
    // Round(40 * 100 / 200) = 20.
    const double w = wa.Right - wa.Left + 1, h = wa.Bottom - wa.Top + 1;
    if (m == std::abs(dx)) {
      const int s = Round(m * h / w);
      c.Y = c.Y > p.Y ? p.Y + s : p.Y - s;
    } else {
      const int s = Round(m * w / h);
      c.X = c.X > p.X ? p.X + s : p.X - s;
    }
    return c;
  }
  // The box tools take m on both axes; a sample level with P on the shorter axis goes to the
  // negative side.
  const bool box = (tool >= 13 && tool <= 15) || (tool >= 23 && tool <= 25);
  if (box) {
    if (m == std::abs(dx)) {
      c.Y = c.Y <= p.Y ? p.Y - m : p.Y + m;
    } else {
      c.X = c.X <= p.X ? p.X - m : p.X + m;
    }
  }
  // The straight tools keep only the longer axis. On a tie (|dx| == |dy|) the move is vertical,
  // since dy is checked first.
  const bool straight = tool == 11 || tool == 12 || tool == 16 || tool == 21 || tool == 22 || tool == 26;
  if (straight) {
    if (m == std::abs(dy)) {
      c.X = p.X;
    } else {
      c.Y = p.Y;
    }
  }
  return c;
}

// 20 / zoom, held from 8 to 12: zoom 1 gives 12, zoom 2 gives 10, zoom 4 gives 8.
int AutoScrollZone(double zoom) { return std::min(std::max(Round(20 / zoom), 8), 12); }

bool ToolAutoScrolls(int tool) {
  switch (tool) {
    case tcMoveLayer:
    case tcMoveSelection:
    case tcSelectByPainting:
    case tcFirstGeometricSelection:
    case tcPencil:
    case tcObjectStamp: return false;
    default: return true;
  }
}

std::vector<TPoint> WorkAreaOutline(const TRect& wa) {
  // Right and Bottom are exclusive, so the outline runs along the last pixels inside.
  const int L = wa.Left, T = wa.Top, R = wa.Right - 1, B = wa.Bottom - 1;
  return {{L, T}, {R, T}, {R, B}, {L, B}, {L, T}};
}

std::vector<TPoint> WorkAreaRubberBand(int handle, TPoint p, TPoint c, TPoint k, const TRect& wa) {
  const int L = wa.Left, T = wa.Top, R = wa.Right - 1, B = wa.Bottom - 1;
  switch (handle) {
    // Handles 1 and 2 span from P's column to the frame's left or right edge, between P's and C's
    // rows. Handles 3 and 4 span from P's row to the top or bottom edge, between P's and C's
    // columns.
    case 1: return {p, {L, p.Y}, {L, c.Y}, {p.X, c.Y}, p};
    case 2: return {p, {R, p.Y}, {R, c.Y}, {p.X, c.Y}, p};
    case 3: return {p, {c.X, p.Y}, {c.X, T}, {p.X, T}, p};
    case 4: return {p, {c.X, p.Y}, {c.X, B}, {p.X, B}, p};
    case 9:
    case 10:
    case 11:
    // The corner handles use K, not C, as the far corner.
    case 12: return {p, {k.X, p.Y}, k, {p.X, k.Y}, p};
    case 13: {
      // Handle 13 moves the whole frame by the drag vector.
      const int dx = c.X - p.X, dy = c.Y - p.Y;
      return {{L + dx, T + dy}, {R + dx, T + dy}, {R + dx, B + dy}, {L + dx, B + dy}, {L + dx, T + dy}};
    }
    default: return {p, {c.X, p.Y}, c, {p.X, c.Y}, p};
  }
}

TWorkAreaReadouts WorkAreaDragReadouts(int handle, TPoint p, TPoint c, TPoint k, const TRect& wa, int W, int H) {
  const auto s = [](int v) { return std::to_string(v); };
  TWorkAreaReadouts r;
  const auto margins = [&](int l, int rr, int t, int b) {
    r.Margins = " Margins: L=" + s(l) + " R=" + s(rr) + " T=" + s(t) + " B=" + s(b);
  };
  const auto size = [&](int w, int h) { r.Size = "Work Area = " + s(w) + " x " + s(h); };
  // A ratio-keeping corner drag reads like a new frame from the anchor to K.
  if (handle >= 9 && handle <= 12) {
    c = k;
    handle = 0;
  }
  // Ordering the corners makes every drag direction give the same readouts.
  const int x0 = std::min(p.X, c.X), x1 = std::max(p.X, c.X);
  const int y0 = std::min(p.Y, c.Y), y1 = std::max(p.Y, c.Y);
  switch (handle) {
    case 1:
    case 2:
      r.Top = "Top: " + s(y0);
      r.Bottom = "Bottom: " + s(y1);
      // The width comes from the frame (Right exclusive) and the height from the dragged rows
      // (both inclusive). Example: W = 640, H = 480 and rows 100 to 399 give height 300, top
      // margin 100 and bottom margin 480 - 399 - 1 = 80.
      size(wa.Right - wa.Left, y1 - y0 + 1);
      margins(wa.Left, W - wa.Right, y0, H - y1 - 1);
      break;
    case 3:
    case 4:
      r.Left = "Left: " + s(x0);
      r.Right = "Right: " + s(x1);
      size(x1 - x0 + 1, wa.Bottom - wa.Top);
      margins(x0, W - x1 - 1, wa.Top, H - wa.Bottom);
      break;
    case 13: {
      const int dx = c.X - p.X, dy = c.Y - p.Y;
      r.Left = "Left: " + s(wa.Left + dx);
      // The Right and Bottom readouts name the last pixel inside, hence the - 1.
      r.Right = "Right: " + s(wa.Right + dx - 1);
      r.Top = "Top: " + s(wa.Top + dy);
      r.Bottom = "Bottom: " + s(wa.Bottom + dy - 1);
      size(wa.Right - wa.Left, wa.Bottom - wa.Top);
      margins(wa.Left + dx, W - wa.Right - dx, wa.Top + dy, H - wa.Bottom - dy);
      break;
    }
    default:
      r.Left = "Left: " + s(x0);
      r.Right = "Right: " + s(x1);
      r.Top = "Top: " + s(y0);
      r.Bottom = "Bottom: " + s(y1);
      size(x1 - x0 + 1, y1 - y0 + 1);
      margins(x0, W - x1 - 1, y0, H - y1 - 1);
      break;
  }
  return r;
}

void DrawInvertingOutline(TCanvas& canvas, const TZoomView& zoom, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  std::vector<TPoint> view;
  view.reserve(points.size());
  for (const TPoint& p : points) view.push_back(TPoint{zoom.PictureToViewX(p.X), zoom.PictureToViewY(p.Y)});
  canvas.Pen.Mode = pmNot;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = zoom.OverlayPenWidth();
  canvas.Brush.Style = bsClear;
  canvas.Polyline(view);
  // The pen and brush go back to copy mode, width 1 and a solid brush, so later drawing on this
  // canvas is not inverted.
  canvas.Pen.Mode = pmCopy;
  canvas.Pen.Width = 1;
  canvas.Brush.Style = bsSolid;
}

void TFreehandPath::Start(TPoint press) {
  // The buffer is made one step long at once; count_ 0 means the press alone.
  buffer_.assign(size_t(kFreehandBufferStep), TPoint{0, 0});
  buffer_[0] = press;
  count_ = 0;
}

bool TFreehandPath::Add(TPoint c) {
  // An Add with no Start begins the path at c, which is then also stored as slot 1.
  if (buffer_.empty()) Start(c);
  // The buffer grows once fewer than five free slots remain; a growth that fails leaves the buffer
  // as it was.
  if (count_ >= int(buffer_.size()) - 5) {
    try {
      buffer_.resize(buffer_.size() + size_t(kFreehandBufferStep), TPoint{0, 0});
    } catch (const std::bad_alloc&) {
      // No room for more: the path stops taking points.
    }
  }
  // A full buffer that could not grow drops the sample.
  if (count_ + 1 >= int(buffer_.size())) return false;
  // Example: with slots P, A, B and count_ 2, a sample A is refused while a second B is kept.
  if (count_ >= 2 && c == buffer_[size_t(count_ - 1)]) return false;
  ++count_;
  buffer_[size_t(count_)] = c;
  return true;
}

std::vector<TPoint> TFreehandPath::Points() const {
  if (buffer_.empty()) return {};
  // Gives count_ + 1 points, slots 0 to count_.
  return std::vector<TPoint>(buffer_.begin(), buffer_.begin() + count_ + 1);
}

std::vector<TPoint> TFreehandPath::FinishedPath() const {
  if (buffer_.empty()) return {};
  // At least one slot is taken, so count_ 0 still gives the press.
  return std::vector<TPoint>(buffer_.begin(), buffer_.begin() + std::max(count_, 1));
}

void TFreehandPath::Clear() {
  // Swapping with an empty vector gives the memory back, which clear() would keep.
  std::vector<TPoint>().swap(buffer_);
  count_ = 0;
}

TRect PolygonBounds(const std::vector<TPoint>& points) {
  if (points.empty()) return TRect{0, 0, 0, 0};
  TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

// --- The object stamp ----------------------------------------------------------------------

namespace {

// The "Decreasing" order lowers the size by a fifth of the step per stamp.
constexpr double kSizeStepShare = 5;
// A varied size never falls below this percentage.
constexpr int kSmallestStampPercent = 10;

}  // namespace

bool ObjectStampSkips(int distance, TPoint last, TPoint c) {
  // A distance of 0 or less never waits. Example: with distance 50, last (100, 100) and cursor
  // (140, 160), the y move of 60 lets the stamp through.
  return distance > 0 && std::abs(last.X - c.X) <= distance && std::abs(last.Y - c.Y) <= distance;
}

void TObjectStamp::Start(const TBitmap& picture, const TBitmap& object, const TObjectStampOptions& options) {
  source_.Assign(picture);
  source_.SetPixelFormat(pf24bit);
  object_.Assign(object);
  // An empty object stays as it is, and MakeStamp later finds it too small.
  if (!object_.Empty()) object_.SetPixelFormat(pf24bit);
  options_ = options;
  size_ = 100;
  // Example: Graduality 20 gives a step of 80, so each "Decreasing" stamp lowers the size by
  // Round(80 / 5) = 16.
  sizeStep_ = 100 - options.Graduality;
  const double w = object_.Width(), h = object_.Height();
  // Half the diagonal of one half of the side-by-side object: 200 x 100 gives Round(sqrt(50² +
  // 50²)) = 71.
  radius_ = Round(std::sqrt((w / 4) * (w / 4) + (h / 2) * (h / 2)));
  started_ = true;
}

void TObjectStamp::Clear() {
  source_.SetSize(0, 0);
  object_.SetSize(0, 0);
  started_ = false;
}

bool TObjectStamp::MakeStamp(TBitmap& stamp, const TStampObjects* objects) {
  stamp.SetSize(0, 0);
  if (options_.UseAll && objects && objects->size() > 1) {
    // A random object of the repository is taken; a null stream, or one that throws, leaves the
    // stamp empty for the fallback below.
    const int index = Round(RandomFloat() * double(objects->size() - 1));
    TMemoryStream* stream = (*objects)[size_t(index)].get();
    try {
      if (stream) StreamToBitmap(stamp, *stream);
    } catch (const std::exception&) {
      stamp.SetSize(0, 0);  // an object that does not decode: the clipboard's object stands in
    }
  }
  // Fewer than two columns cannot hold the side-by-side halves, so the clipboard's object is used.
  // If that is too small as well, nothing is stamped.
  if (stamp.Width() < 2 || stamp.Height() < 1) stamp.Assign(object_);
  if (stamp.Width() < 2 || stamp.Height() < 1) return false;
  stamp.SetPixelFormat(pf24bit);

  const TObjectStampOptions& o = options_;
  // With no variation the stamp goes out unchanged and the size is not lowered.
  if (!o.VaryHue && !o.VaryLum && !o.VarySize) return true;
  const int sign = RandomFloat() >= 0.5 ? 1 : -1;
  // The size is lowered at every stamp, whichever variations are on. The clamps below keep the hue
  // angle within ±180 and the size at 10 percent or more.
  if (o.Decreasing) size_ -= Round(sizeStep_ / kSizeStepShare);
  Tmypix& pix = Pix();
  // Hue and light change only the left half (0 .. half) of the side-by-side picture.
  const int half = stamp.Width() / 2, h = stamp.Height();
  if (o.VaryHue) {
    // Example: size 84 in the "Decreasing" order turns the hue by 168.
    const int angle = o.Decreasing ? Round(size_ * 2.0) : Random(Round(size_ * 1.8)) * sign;
    pix.PixelOperation(17, stamp, 0, 0, half, h, std::clamp(angle, -180, 180));
  }
  if (o.VaryLum) {
    const int amount = o.Decreasing ? Round(size_ / 3.0) : Random(Round(size_ / 3.0)) * sign;
    pix.ShadowsMidtonesHighlights(0, stamp, 0, 0, half, h, 0, amount, 0);
  }
  if (o.VarySize) {
    const int percent = std::max(o.Decreasing ? size_ : Random(size_), kSmallestStampPercent);
    const int w = stamp.Width();
    // ResizeObject gets half the stamp's width and its full height, each scaled by the percentage
    // and each at least 1.
    ResizeObject(stamp, std::max(1, Round(w / 2.0 * percent / 100)), std::max(1, Round(percent * double(h) / 100)),
                 orTriangle);
  }
  return true;
}

TRect TObjectStamp::StampAt(TBitmap& picture, TPoint c, const TRect& wa, const tmaskarray* selection,
                            const TStampObjects* objects) {
  if (!started_) return TRect{0, 0, 0, 0};
  TBitmap stamp;
  if (!MakeStamp(stamp, objects)) return TRect{0, 0, 0, 0};
  const int w = stamp.Width(), h = stamp.Height();
  // The stamp is centred on c. Its left half is w / 2 wide, so the centre lies w / 4 in.
  const int left = c.X - Round(w / 4.0), top = c.Y - Round(h / 2.0);
  Tmypix& pix = Pix();
  pix.DrawSideBySideLayer(picture, stamp, options_.Transparency, left, top, pbmNormal, true);

  // What fell outside the work area or the selection takes back its value of the press.
  const TRect drawn = IntersectRect(TRect{left, top, left + w / 2, top + h},
                                    TRect{0, 0, std::min(picture.Width(), source_.Width()),
                                          std::min(picture.Height(), source_.Height())});
  // source_ was made 24-bit at Start, so 3 bytes are read per pixel; a 32-bit picture keeps its
  // fourth byte when a pixel is restored.
  const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = drawn.Top; y < drawn.Bottom; ++y) {
    uint8_t* d = picture.ScanLine(y);
    const uint8_t* s = source_.ScanLine(y);
    for (int x = drawn.Left; x < drawn.Right; ++x) {
      const bool outside = x < wa.Left || x >= wa.Right || y < wa.Top || y >= wa.Bottom;
      // A pixel beyond the mask's size counts as unselected.
      const bool unselected =
          selection && (x >= selection->Width() || y >= selection->Height() || !(*selection)[x][y]);
      if (!outside && !unselected) continue;
      std::copy_n(s + size_t(x) * 3, 3, d + size_t(x) * bpp);
    }
  }
  picture.Changed();
  // The refresh radius follows the stamp just drawn, whose size may have been varied.
  radius_ = std::max(w / 2, h / 2) + 1;
  return drawn;
}
