#include "app/canvas_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pixel/pixlib.h"

namespace {

// The queue drops processed points only once it is this long.
constexpr size_t kQueueCompactionSize = 98000;
// The wand's fixed queue held this many points; a front of unprocessed
// points beyond it grows the queue instead.
constexpr size_t kQueueCapacity = 100001;

// The distance at which the magic wand's "Limit" leaves no allowance.
constexpr double kWandLimitDistance = 100;
// A tolerance of 100 accepts this many levels of difference.
constexpr double kWandLevels = 150;

bool Near(int a, int b, int t) { return std::abs(a - b) < t; }

// A rectangle from two corner points, right and bottom made exclusive; the
// whole picture when it has no width or no height.
TRect SpanRect(TPoint a, TPoint b, int width, int height) {
  TRect r{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
  if (r.Right == r.Left || r.Bottom == r.Top) return TRect{0, 0, width, height};
  ++r.Right;
  ++r.Bottom;
  return r;
}

// Keeps the ratio of a corner drag that sticks out of the picture: the side
// with the larger overshoot comes back to the edge and the side on K's row
// (or column) moves inwards by the same share.
void PullRatioRectInside(TRect& r, TPoint k, TPoint p, int width, int height) {
  const int ox = r.Left < 0 ? r.Left : r.Right > width ? width - r.Right : 0;
  const int oy = r.Top < 0 ? r.Top : r.Bottom > height ? height - r.Bottom : 0;
  if (ox == 0 && oy == 0) return;
  const double w = std::max(1, r.Right - r.Left), h = std::max(1, r.Bottom - r.Top);
  if (ox < oy) {
    if (r.Left < 0) {
      r.Left = 0;
    } else {
      r.Right = width;
    }
    const int d = Round(h / w * -ox);
    if (k.Y < p.Y) {
      r.Top += d;
    } else {
      r.Bottom -= d;
    }
  } else {
    if (r.Top < 0) {
      r.Top = 0;
    } else {
      r.Bottom = height;
    }
    const int d = Round(w / h * -oy);
    if (k.X < p.X) {
      r.Left += d;
    } else {
      r.Right -= d;
    }
  }
}

}  // namespace

TPoint SnapToGrid(TPoint p, int stepX, int stepY) {
  // One rounding rule for every snapped point: the pixel routine's.
  Tmypix pix;
  pix.SnapToGrid(p.X, p.Y, stepX, stepY);
  return p;
}

TWorkAreaHandle WorkAreaHoverTest(const TRect& wa, TPoint p, double zoom, TShiftState shift) {
  const int L = wa.Left, T = wa.Top, R = wa.Right, B = wa.Bottom;
  const int x = p.X, y = p.Y;
  const int t = Round(7 / zoom) + 1;
  TWorkAreaHandle h;
  h.Ratio = float(R - L) / float(std::max(1, B - T));
  h.InverseRatio = 1 / std::max(h.Ratio, 1.0f);
  h.Landscape = R - L >= B - T;
  const auto take = [&](int code, int cursor, bool anchored, TPoint anchor) {
    h.Code = code;
    h.Cursor = cursor;
    h.HasAnchor = anchored;
    h.Anchor = anchor;
  };
  take(0, 53, false, {});
  const bool inRows = T < y && y < B, inColumns = L < x && x < R;
  if (inRows && Near(x, L, t)) take(3, 50, true, {R - 1, B - 1});
  if (inRows && Near(x, R - 1, t)) take(4, 50, true, {L, T});
  if (inColumns && Near(y, T, t)) take(1, 51, true, {R - 1, B - 1});
  if (inColumns && Near(y, B - 1, t)) take(2, 51, true, {L, T});
  if (inRows && inColumns && OnlyShiftKey(shift)) take(13, 54, false, {});
  const struct {
    int code, cursor, x, y;
    TPoint fixed, grabbed;
  } corners[] = {{12, 59, R - 1, B - 1, {L, T}, {R - 1, B - 1}},
                 {9, 59, L - 1, T - 1, {R - 1, B - 1}, {L, T}},
                 {10, 58, R - 1, T - 1, {L, B - 1}, {R - 1, T}},
                 {11, 58, L - 1, B - 1, {R - 1, T}, {L, B - 1}}};
  for (const auto& c : corners) {
    if (!Near(x, c.x, t) || !Near(y, c.y, t)) continue;
    take(c.code, c.cursor, true, c.fixed);
    h.FixedCorner = c.fixed;
    h.GrabbedCorner = c.grabbed;
  }
  return h;
}

TPoint WorkAreaRatioCorner(const TWorkAreaHandle& h, TPoint c) {
  const TPoint g = h.GrabbedCorner;
  int dx, dy;
  if (h.Landscape) {
    dx = c.X - g.X;
    dy = Round(dx * double(h.InverseRatio));
    if (h.Code == 10 || h.Code == 11) dy = -dy;
  } else {
    dy = c.Y - g.Y;
    dx = Round(dy * double(h.Ratio));
    if (h.Code == 10 || h.Code == 11) dx = -dx;
  }
  return TPoint{g.X + dx, g.Y + dy};
}

TRect NewWorkAreaAtRelease(int handle, TPoint c, TPoint p, TPoint k, const TRect& wa, int W, int H) {
  TRect r = wa;
  switch (handle) {
    case 1:
    case 2:
      if (c.Y == p.Y) {
        r = TRect{0, 0, W, H};
      } else {
        r.Top = std::min(c.Y, p.Y);
        r.Bottom = std::max(c.Y, p.Y) + 1;
      }
      break;
    case 3:
    case 4:
      if (c.X == p.X) {
        r = TRect{0, 0, W, H};
      } else {
        r.Left = std::min(c.X, p.X);
        r.Right = std::max(c.X, p.X) + 1;
      }
      break;
    case 9:
    case 10:
    case 11:
    case 12:
      r = SpanRect(k, p, W, H);
      PullRatioRectInside(r, k, p, W, H);
      break;
    case 13: {
      const int w = wa.Right - wa.Left, h = wa.Bottom - wa.Top;
      r.Left = std::max(0, std::min(W - w, wa.Left + c.X - p.X));
      r.Top = std::max(0, std::min(H - h, wa.Top + c.Y - p.Y));
      r.Right = r.Left + w;
      r.Bottom = r.Top + h;
      break;
    }
    default: r = SpanRect(c, p, W, H); break;
  }
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, W);
  r.Bottom = std::min(r.Bottom, H);
  if (r.Right <= r.Left || r.Bottom <= r.Top) r = TRect{0, 0, W, H};
  return r;
}

bool IsPolygonClosed(const std::vector<TPoint>& v, double zoom) {
  if (v.size() < 2) return false;
  const int m = std::min(std::max(Round(3 / zoom), 2), 4);
  return std::abs(v.back().X - v.front().X) < m && std::abs(v.back().Y - v.front().Y) < m;
}

void TPointQueue::Compact() {
  if (points_.size() <= kQueueCompactionSize || head_ == 0) return;
  // A front the fixed queue could not hold is moved only once half of the
  // queue is processed, so that it is not moved at every step.
  if (Pending() > kQueueCapacity && head_ * 2 < points_.size()) return;
  points_.erase(points_.begin(), points_.begin() + std::ptrdiff_t(head_));
  head_ = 0;
}

void SelectByColorRange(const TBitmap& picture, const TRect& wa, TPoint press, int tolerance, tmaskarray& cells) {
  const int W = picture.Width(), H = picture.Height();
  if (press.X < 0 || press.Y < 0 || press.X >= W || press.Y >= H) return;
  const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* seed = picture.ScanLine(press.Y) + size_t(press.X) * bpp;
  const int left = std::max(wa.Left, 0), right = std::min({wa.Right, W, cells.Width()});
  const int top = std::max(wa.Top, 0), bottom = std::min({wa.Bottom, H, cells.Height()});
  for (int y = top; y < bottom; ++y) {
    const uint8_t* s = picture.ScanLine(y);
    for (int x = left; x < right; ++x) {
      const uint8_t* q = s + size_t(x) * bpp;
      if (std::abs(q[0] - seed[0]) < tolerance && std::abs(q[1] - seed[1]) < tolerance &&
          std::abs(q[2] - seed[2]) < tolerance)
        cells[x][y] = 1;
    }
  }
}

bool MagicWandTakesPress(const TBitmap& picture, const TRect& wa, TPoint press, const tmaskarray& cells) {
  const int W = std::min(picture.Width(), cells.Width()), H = std::min(picture.Height(), cells.Height());
  if (press.X < 0 || press.X >= wa.Right || press.Y < 0 || press.Y >= wa.Bottom) return false;
  return press.X < W && press.Y < H;
}

void MagicWand(const TBitmap& picture, const TRect& wa, TPoint press, int tolerance, bool limit, tmaskarray& cells) {
  const int W = std::min(picture.Width(), cells.Width()), H = std::min(picture.Height(), cells.Height());
  if (!MagicWandTakesPress(picture, wa, press, cells)) return;
  const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* s = picture.ScanLine(press.Y) + size_t(press.X) * bpp;
  const int sb = s[0], sg = s[1], sr = s[2];
  const double f = tolerance / 100.0;
  TPointQueue queue;
  // A candidate inside the picture whose cell is not set is taken when each
  // channel is within the allowance.
  const auto consider = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= W || y >= H || cells[x][y]) return;
    double j = f;
    if (limit) {
      const double d = std::hypot(double(x - press.X), double(y - press.Y));
      j = std::max(0.0, (1 - d / kWandLimitDistance) * f);
    }
    const double allowance = j * kWandLevels;
    const uint8_t* q = picture.ScanLine(y) + size_t(x) * bpp;
    if (std::abs(q[0] - sb) > allowance || std::abs(q[1] - sg) > allowance || std::abs(q[2] - sr) > allowance) return;
    cells[x][y] = 1;
    queue.Push(TPoint{x, y});
  };
  const auto grow = [&](TPoint p) {
    consider(p.X + 1, p.Y);
    consider(p.X - 1, p.Y);
    consider(p.X, p.Y + 1);
    consider(p.X, p.Y - 1);
    consider(p.X, p.Y);
    queue.Compact();
  };
  queue.Push(press);
  grow(press);
  while (!queue.Empty()) grow(queue.Pop());
}

void CopyBackgroundIntoLayer(const TBitmap& picture, TBitmap& layer, int X, int Y) {
  if (layer.PixelFormat() != pf32bit) layer.SetPixelFormat(pf32bit);
  const int bpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  const int x0 = std::max(X, 0), x1 = std::min(X + layer.Width() - 1, picture.Width() - 1);
  const int y0 = std::max(Y, 0), y1 = std::min(Y + layer.Height() - 1, picture.Height() - 1);
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* s = picture.ScanLine(y);
    uint8_t* d = layer.ScanLine(y - Y);
    for (int x = x0; x <= x1; ++x) {
      uint8_t* q = d + size_t(x - X) * 4;
      if (q[3] == 255) continue;  // fully transparent: a tool cannot paint outside the layer's shape
      const uint8_t* p = s + size_t(x) * bpp;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  }
  layer.Changed();
}
