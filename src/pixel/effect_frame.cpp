// The effect dialogs' post-processing: the directional applying methods that
// fade a filtered picture into the unfiltered one, restoring channels, and
// restoring everything outside a rectangle.
#include "pixel/effect_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel/pixlib.h"

using namespace pixel;

namespace pixel {

// Copies each row of the rectangle into the buffer at offset (y - Top) times the row's bytes, so
// At can address it by picture coordinates. The rectangle must already lie inside the picture, as
// PrepareEffect leaves it.
AreaCopy::AreaCopy(const TBitmap& picture, const EffectArea& a)
    : rect_(a.rect), bpp_(a.bpp), data_(new uint8_t[size_t(a.rect.Width()) * size_t(a.rect.Height()) * size_t(a.bpp)]) {
  const size_t rowBytes = size_t(rect_.Width()) * bpp_;
  ParallelRowsByPixels(rect_.Top, rect_.Bottom, rect_.Width(), [&](int first, int last) {
    for (int y = first; y < last; ++y)
      std::memcpy(data_.get() + size_t(y - rect_.Top) * rowBytes, picture.ScanLine(y) + size_t(rect_.Left) * bpp_,
                  rowBytes);
  });
}

}  // namespace pixel

// Square root of (a - b) / c, or 0 when the point lies before the ramp's start. For example, a =
// 30, b = 10, c = 80 gives sqrt(0.25) = 0.5.
float Tmypix::RampFactor(double a, double b, double c) {
  const float q = float((a - b) / c);
  return q >= 0 ? std::sqrt(q) : 0.0f;
}

void Tmypix::ApplyMethodDirectional(TPixelBlendMode mode, const TBitmap& unfiltered, TBitmap& filtered, double x,
                                    int areaLeft, int areaTop, int areaRight, int areaBottom, int filterLeft,
                                    int filterTop, int filterRight, int filterBottom, int direction) {
  // The ramp lengths come from the filter rectangle as given, before it is
  // clamped to the picture.
  const double g = std::max(1, filterRight - filterLeft), h = std::max(1, filterBottom - filterTop);
  // The ramps start and end at the clamped edges, while their lengths g and h stay unclamped.
  const int fTop = std::max(filterTop, 0), fLeft = std::max(filterLeft, 0);
  const int fBottom = std::min(filterBottom, unfiltered.Height()), fRight = std::min(filterRight, unfiltered.Width());
  // l scales every ramp. Any direction outside 0 to 7 uses l itself as a constant share.
  const double l = x + 0.5;

  const ColourReader base(unfiltered);
  EffectArea a = PrepareEffect(filtered, areaLeft, areaTop, areaRight, areaBottom);
  // Intersecting with the unfiltered picture's bounds keeps base.Pixel inside it when that picture
  // is smaller.
  a.rect = IntersectRect(a.rect, base.Bounds());

  // The share of the unfiltered picture at (u, y): 0 where the direction starts.
  const auto share = [&](int u, int y) -> double {
    // With fTop = 0, h = 100, y = 25 and x = 0.5, l is 1 and top is 1 * sqrt(0.25) = 0.5.
    const double top = l * RampFactor(y, fTop, h), bottom = l * RampFactor(fBottom, y, h);
    const double leftSide = l * RampFactor(u, fLeft, g), rightSide = l * RampFactor(fRight, u, g);
    switch (direction) {
      case 0: return top;
      case 1: return bottom;
      case 2: return leftSide;
      case 3: return rightSide;
      // The diagonal directions average the two ramps that meet at their starting corner.
      case 4: return (leftSide + top) / 2;
      case 5: return (rightSide + bottom) / 2;
      case 6: return (leftSide + bottom) / 2;
      case 7: return (rightSide + top) / 2;
      default: return l;
    }
  };
  ForEachPixelAt(filtered, a, [&](uint8_t* p, int u, int y) {
    // The share is clamped to 0..1 and then turned into a transparency percent, so 0.5 becomes 50.
    const double m = std::clamp(share(u, y), 0.0, 1.0);
    WriteRgb(p, Blend(*this, mode, Round(m * 100), ReadRgb(p), ReadRgb(base.Pixel(u, y))));
  });
}

void Tmypix::RestoreChannels(TBitmap& filtered, const TBitmap& unfiltered, int left, int top, int right, int bottom,
                             bool restoreRed, bool restoreGreen, bool restoreBlue) {
  const ColourReader source(unfiltered);
  EffectArea a = PrepareEffect(filtered, left, top, right, bottom);
  // The same intersection keeps source.Pixel inside the unfiltered picture.
  a.rect = IntersectRect(a.rect, source.Bounds());
  ForEachPixelAt(filtered, a, [&](uint8_t* p, int x, int y) {
    const uint8_t* s = source.Pixel(x, y);
    // Bytes are stored blue, green, red, so the red flag writes byte 2.
    if (restoreBlue) p[0] = s[0];
    if (restoreGreen) p[1] = s[1];
    if (restoreRed) p[2] = s[2];
  });
}

void Tmypix::CopyOutsideRect(TBitmap& picture, const TBitmap& source, TRect rect) {
  const int w = source.Width(), h = source.Height();
  // The left and right strips span the full height, so the corners are copied twice with the same
  // bytes. An empty strip is skipped, for example the top strip when rect.Top is 0 or less.
  for (const TRect& strip : {TRect{0, 0, w, rect.Top}, TRect{0, rect.Bottom, w, h}, TRect{0, 0, rect.Left, h},
                             TRect{rect.Right, 0, w, h}})
    if (!strip.IsEmpty()) CopyRectOffset(source, picture, strip, strip);
}
