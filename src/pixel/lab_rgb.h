#pragma once
// CIE L*a*b* <-> RGB in single precision, for primaries (0.64, 0.33),
// (0.30, 0.60), (0.15, 0.06), white point (0.95, 1.0, 1.09) and gamma 1 / 0.45.

// RGB fractions 0..1 -> L (0..100), a, b.
void RGBToLab(float red, float green, float blue, float& l, float& a, float& b);
// L, a, b -> RGB fractions, each clamped to 0..1.
void LabToRGB(float l, float a, float b, float& red, float& green, float& blue);
