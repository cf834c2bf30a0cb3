/*
 * Computes the new work-area rectangle for each canvas-menu command from the current area and the
 * picture size W x H. The functions only return a rectangle, change nothing and clip nothing.
 * Centring uses half the spare room, (W - width) / 2. SpansPicture decides when the square and
 * aspect-ratio results are centred on the picture rather than kept at the area's own corner.
 */
#include "app/work_area_rules.h"

#include <algorithm>

namespace {

// The area spans the picture's whole height or whole width.
bool SpansPicture(const TRect& wa, int W, int H) { return wa.Top + H == wa.Bottom || wa.Left + W == wa.Right; }

}  // namespace

TRect PlaceWorkArea(TWorkAreaPlace place, const TRect& wa, int W, int H) {
  const int w = wa.Right - wa.Left, h = wa.Bottom - wa.Top;
  // The centred corner is half the picture's spare room, e.g. W 800 and an area from 100 to 300:
  // (800 + 100 - 300) / 2 = 300, so the area moves to 300..500.
  const int left = (W + wa.Left - wa.Right) / 2, top = (H + wa.Top - wa.Bottom) / 2;
  switch (place) {
    case TWorkAreaPlace::Center: return Rect(left, top, left + w, top + h);
    case TWorkAreaPlace::CenterHorizontally: return Rect(left, wa.Top, left + w, wa.Bottom);
    case TWorkAreaPlace::CenterVertically: return Rect(wa.Left, top, wa.Right, top + h);
    case TWorkAreaPlace::AlignLeft: return Rect(0, wa.Top, w, wa.Bottom);
    case TWorkAreaPlace::AlignRight: return Rect(wa.Left + W - wa.Right, wa.Top, W, wa.Bottom);
    case TWorkAreaPlace::AlignTop: return Rect(wa.Left, 0, wa.Right, h);
    case TWorkAreaPlace::AlignBottom: return Rect(wa.Left, wa.Top + H - wa.Bottom, wa.Right, H);
  }
  return wa;
}

TRect GrowWorkArea(const TRect& wa, int a, int b) { return Rect(wa.Left - a, wa.Top - b, wa.Right + a, wa.Bottom + b); }

TRect SquareWorkArea(const TRect& wa, int W, int H) {
  const int s = std::min(wa.Right - wa.Left, wa.Bottom - wa.Top);
  int left = wa.Left, top = wa.Top;
  if (SpansPicture(wa, W, H)) {
    left = (W - s) / 2;
    top = (H - s) / 2;
  }
  return Rect(left, top, left + s, top + s);
}

TRect ApplyAspectRatio(const TRect& wa, float r, int W, int H) {
  // c is at least 1 whichever way the ratio is given (0.5 gives 2). If the new side runs past the
  // picture, it is cut at the picture's edge and the other side is recomputed from it. E.g. an
  // area 400 x 100 at the top, r 2, H 150: h = 200 is too tall, so h = 150 and w = 300.
  const double c = r >= 1 ? double(r) : 1.0 / double(r);
  int w = wa.Right - wa.Left, h = wa.Bottom - wa.Top;
  if (h < w) {
    h = Round(w / c);
    if (wa.Top + h > H) {
      h = H - wa.Top;
      w = Round(h * c);
    }
  } else {
    w = Round(h / c);
    if (wa.Left + w > W) {
      w = W - wa.Left;
      h = Round(w * c);
    }
  }
  int left = wa.Left, top = wa.Top;
  if (SpansPicture(wa, W, H)) {
    left = (W - w) / 2;
    top = (H - h) / 2;
  }
  return Rect(left, top, left + w, top + h);
}

TRect AdoptRatioWorkArea(const TRect& wa, double r) {
  int w = wa.Right - wa.Left, h = wa.Bottom - wa.Top;
  if (r > 1) {
    // With r 1.5 a 300 x 200 area becomes 300 x 200; with r 0.5 it becomes 100 x 200. The corner
    // stays where it was.
    h = Round(w / r);
  } else {
    w = Round(r * h);
  }
  return Rect(wa.Left, wa.Top, wa.Left + w, wa.Top + h);
}
