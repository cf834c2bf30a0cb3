#pragma once
// The bitmap editor's colour conversions, in single precision. They compute
// the same formulas as the pixel library's double-precision Tmypix versions
// (colour_models.h).
#include <cstdint>

#include "platform/types.h"

// RGB fractions 0..1 -> hue (degrees), lightness, saturation (in that order).
void RGBToHSL(float red, float green, float blue, float& h, float& l, float& s);
// Hue, lightness, saturation -> RGB fractions 0..1.
void HSLToRGB(float h, float l, float s, float& red, float& green, float& blue);
// RGB bytes -> hue, saturation, value (packs them and calls PackedToHSV).
void RGBToHSV(int red, int green, int blue, float& h, float& s, float& v);
void PackedToHSV(float& h, float& s, float& v, TPackedBGR packed);
// Hue, saturation, value -> RGB bytes in pixel order (nothing for a hue
// outside 0..360 with a saturation).
void HSVToTriple(float h, float s, float v, TRGBTriple& triple);
void HSVToRGB(uint8_t& red, uint8_t& green, uint8_t& blue, float h, float s, float v);
void RGBToYCbCr(int red, int green, int blue, float& y, float& cr, float& cb);
// Each output clamped to 0..255.
void YCbCrToRGB(float y, float cr, float cb, int& red, int& green, int& blue);
// Weight 0..1 of a colour for an adjustment limited to hues near a target.
double HueSelectivity(int red, int green, int blue, double targetHue, double targetSaturation, double tolerance,
                      bool useSaturation);
