#pragma once
// Lengths and pixels; resolution in pixels per inch (below 1 counts as 1 when
// dividing by it). Lengths in millimetres, centimetres and inches come back
// in single precision, as the sizes shown in the dialogs are.
float PixelsToMillimetres(int pixels, int resolution);
float PixelsToCentimetres(int pixels, int resolution);
float PixelsToInches(int pixels, int resolution);
int MillimetresToPixels(int resolution, double length);
int CentimetresToPixels(int resolution, double length);
int InchesToPixels(int resolution, double length);
