// The pixel library's colour models in double precision, and the negative.
#include "pixel/colour_models.h"

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"

using namespace pixel;

void Tmypix::RGBToHSL(double red, double green, double blue, double& h, double& l, double& s) {
  colour::RgbToHsl<double>(red, green, blue, h, l, s);
}

void Tmypix::HSLToRGB(double h, double l, double s, double& red, double& green, double& blue) {
  colour::HslToRgb<double>(h, l, s, red, green, blue);
}

void Tmypix::HSVToRGB(double h, double s, double v, TRGBTriple& triple) {
  colour::HsvToTriple<double>(h, s, v, triple);
}

void Tmypix::ColorToHSV(TPackedBGR color, double& h, double& s, double& v) {
  colour::PackedToHsv<double>(color, h, s, v);
}

// Cr comes before Cb, both here and in the arguments of YCbCrToRGB.
void Tmypix::RGBToYCbCr(int red, int green, int blue, double& y, double& cr, double& cb) {
  colour::RgbToYCbCr<double>(red, green, blue, y, cr, cb);
}

void Tmypix::YCbCrToRGB(double y, double cr, double cb, int& red, int& green, int& blue) {
  colour::YCbCrToRgb<double>(y, cr, cb, red, green, blue);
}

// Takes out the shared black part: (200, 100, 50) gives c 55, m 155, y 205, then k 55 and c 0, m
// 100, y 150. Only a positive k is subtracted.
void Tmypix::RGBToCMYK(int red, int green, int blue, int& c, int& m, int& y, int& k) {
  c = 255 - red;
  m = 255 - green;
  y = 255 - blue;
  k = std::min(c, std::min(m, y));
  if (k > 0) {
    c -= k;
    m -= k;
    y -= k;
  }
}

// Each channel is 255 minus its ink and the black, held at 0 once their sum reaches 255: c 0 and k
// 55 give red 200.
void Tmypix::CMYKToRGB(int c, int m, int y, int k, int& red, int& green, int& blue) {
  red = c + k > 254 ? 0 : 255 - c - k;
  green = m + k > 254 ? 0 : 255 - m - k;
  blue = y + k > 254 ? 0 : 255 - y - k;
}

// The hue window's half-width runs from 141 degrees at tolerance 0 down to 1 degree at tolerance
// 1.
double Tmypix::HueSelectivityWeight(int red, int green, int blue, double targetHue, double targetSaturation,
                                    double tolerance, bool useSaturation) {
  return colour::HueSelectivity<double>(red, green, blue, targetHue, targetSaturation, tolerance, useSaturation);
}

void Tmypix::Negative(TBitmap& picture, int left, int top, int right, int bottom) {
  const int bpp = EnsureColorFormat(picture);
  // Columns are kept inside the row (beyond it lies other memory); a row
  // outside the picture raises the bitmap's exception, after the rows before it.
  const int l = std::max(left, 0), r = std::min(right, picture.Width());
  WalkRows(picture, top, bottom, l < r, [&](uint8_t* row) {
    for (int x = l; x < r; ++x) {
      uint8_t* p = row + size_t(x) * bpp;
      // Only the first three bytes of a pixel are inverted; at 4 bytes per pixel the fourth keeps
      // its value.
      p[0] = uint8_t(255 - p[0]);
      p[1] = uint8_t(255 - p[1]);
      p[2] = uint8_t(255 - p[2]);
    }
  });
}
