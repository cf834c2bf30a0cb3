// Single-precision colour conversions of the bitmap editor.
#include "pixel/be_color.h"

#include "pixel/colour_models.h"

// The outputs come in the order hue, lightness, saturation, not the H-S-L order of the name. The
// same order holds for HSLToRGB's inputs.
void RGBToHSL(float red, float green, float blue, float& h, float& l, float& s) {
  colour::RgbToHsl<float>(red, green, blue, h, l, s);
}

void HSLToRGB(float h, float l, float s, float& red, float& green, float& blue) {
  colour::HslToRgb<float>(h, l, s, red, green, blue);
}

void RGBToHSV(int red, int green, int blue, float& h, float& s, float& v) {
  // The bytes are packed blue first. Each int is cast to uint8_t, so a value outside 0..255 wraps
  // modulo 256 instead of being clamped.
  PackedToHSV(h, s, v, PackBGR(uint8_t(blue), uint8_t(green), uint8_t(red)));
}

void PackedToHSV(float& h, float& s, float& v, TPackedBGR packed) { colour::PackedToHsv<float>(packed, h, s, v); }

void HSVToTriple(float h, float s, float v, TRGBTriple& triple) { colour::HsvToTriple<float>(h, s, v, triple); }

// The triple is seeded with the caller's current bytes, so any byte HSVToTriple leaves unwritten
// comes back as it was passed.
void HSVToRGB(uint8_t& red, uint8_t& green, uint8_t& blue, float h, float s, float v) {
  TRGBTriple t{blue, green, red};
  HSVToTriple(h, s, v, t);
  red = t.rgbtRed;
  green = t.rgbtGreen;
  blue = t.rgbtBlue;
}

// The outputs are ordered luma, then cr before cb.
void RGBToYCbCr(int red, int green, int blue, float& y, float& cr, float& cb) {
  colour::RgbToYCbCr<float>(red, green, blue, y, cr, cb);
}

void YCbCrToRGB(float y, float cr, float cb, int& red, int& green, int& blue) {
  colour::YCbCrToRgb<float>(y, cr, cb, red, green, blue);
}

// The double arguments go to the float instantiation, like every other wrapper here.
double HueSelectivity(int red, int green, int blue, double targetHue, double targetSaturation, double tolerance,
                      bool useSaturation) {
  return colour::HueSelectivity<float>(red, green, blue, targetHue, targetSaturation, tolerance, useSaturation);
}
