#pragma once
// The processing component's resampling, rotation, skew detection and white
// balance operations, written against its public protocol so that each
// TImagingProc method is one call: TImagingProc::Resample(w, h, f) is
// ProcResample(*this, w, h, f), and so on.
#include <cstdint>
#include <string>

#include "imaging/imaging_proc.h"
#include "imaging/resample_filters.h"

// Background argument of ProcRotate meaning the component's Background.
constexpr TColor kProcBackground = TColor(0xFFFFFFFF);

// Resamples the working image to the size ResolveResampleSize gives (both
// sizes negative: the picture stays as it was); refreshes and notifies.
void ProcResample(TImagingProc& proc, int newWidth, int newHeight, TResampleFilter filter);
// The resampled picture into dest (left empty when both sizes are negative);
// undo caption "Resample <w>,<h>".
void ProcResampleToBitmap(TImagingProc& proc, TIEBitmap& dest, int newWidth, int newHeight, TResampleFilter filter);
// Rotation of the whole picture with its alpha channel (undo caption
// "Rotate <angle>"). quality 0 none, 1 bilinear, 2 bicubic (used with smooth
// for ieRGB24 pictures and angles that are no multiple of 90).
void ProcRotate(TImagingProc& proc, double angle, bool smooth, uint8_t quality, TColor background);
// Skew angle of the picture (or of the selection's box), 0 without one.
double ProcDetectSkewAngle(TImagingProc& proc, int resampleWidth, int angleRange, bool edgeDetect, double precision);
void ProcWhiteBalance_GrayWorld(TImagingProc& proc);
void ProcWhiteBalance_WhiteAt(TImagingProc& proc, TColor whiteColor);
void ProcWhiteBalance_AutoWhite(TImagingProc& proc);

// "Resample " + width + "," + height, and "Rotate " + angle.
std::string ResampleUndoCaption(int newWidth, int newHeight);
std::string RotateUndoCaption(double angle);
