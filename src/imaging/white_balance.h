#pragma once
// White balance by per-channel gains (grey world, white at a colour, auto
// white) and histogram matching of a picture to a reference.
//
// Areas are x1, y1 (inclusive) .. x2, y2 (exclusive), clipped to the picture,
// as the processing component's operation protocol hands them out; routines
// given a layout they do not handle change nothing.
#include <array>
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/types.h"

// Gains and channel averages in the order blue, green, red.
using TIEGains = std::array<double, 3>;

// Applies gains to an ieRGB24 area and restores each pixel's luminance
// (0.3 R + 0.6 G + 0.1 B), fully at strength 255, partly below.
void ApplyGainsKeepLuminance(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, uint8_t strength,
                             const TIEGains& gains, const TIEProgressRec& progress);
// Applies gains keeping the hue before the gains, the gained saturation and a
// value blended between before (strength 255) and after (strength 0).
void ApplyGainsKeepValue(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, uint8_t strength,
                         const TIEGains& gains, const TIEProgressRec& progress);

// Channel averages of the moderately coloured and dark saturated pixels
// (green and red weighted 0.97); 1.0 each when no pixel qualifies.
void SampleGrayWorld(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIEGains& averages);
// Channel averages of the bright, nearly neutral pixels; 255.0 each when none.
void SampleBrightNeutral(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TIEGains& averages);
// Smallest and largest value per channel (ieRGB24 bytes, ieRGB48 words).
void ChannelMinMax(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, std::array<int, 3>& minimum,
                   std::array<int, 3>& maximum);

// The cores of the three white-balance operations on an ieRGB24 area.
void WhiteBalanceGrayWorldCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);
void WhiteBalanceWhiteAtCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, TColor whiteColor,
                             const TIEProgressRec& progress);
void WhiteBalanceAutoWhiteCore(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressRec& progress);

// Reshapes each channel of Target (ieRGB24 or ieRGB48) so that its histogram
// follows that of Reference (ieRGB24).
void MatchHistograms(TIEBitmap& reference, TIEBitmap& target);
// One channel (0 blue, 1 green, 2 red) of Target to a reference histogram.
void MatchChannel(TIEBitmap& target, int channel, const std::array<uint32_t, 256>& referenceHistogram,
                  int64_t referenceCount);
