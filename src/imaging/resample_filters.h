#pragma once
// Resampling: the filter type shared by the container and the processing
// component, the eight convolution kernels, the two-pass kernel resampler with
// integer weights (8 fractional bits), the plain stretch, and the dispatch by
// filter and layout with the alpha channel.
//
// Every routine fills a target that the caller has allocated at the target
// size; none changes the target's size. Rows are reached through the
// container's row access, so every storage place works.
#include <cstdint>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"

// The one numbering of resampling filters (stored in one byte). The Resize
// dialog's combo indices and the 32-bit layer resampler's table are separate
// tables and are never cast into this one.
enum TResampleFilter : uint8_t {
  rfNone = 0,        // plain stretch: each target pixel copies one source pixel
  rfTriangle = 1,    // kernel, support 1
  rfHermite = 2,     // kernel, support 1
  rfBell = 3,        // kernel, support 1.5
  rfBSpline = 4,     // kernel, support 2
  rfLanczos3 = 5,    // kernel, support 3
  rfMitchell = 6,    // kernel, support 2
  rfNearest = 7,     // box kernel, support 1
  rfLinear = 8,      // kernel, support 1
  rfFastLinear = 9,  // fixed-point linear interpolation / box averaging
  rfBilinear = 10,   // area coverage with linear interpolation
  rfBicubic = 11,    // area coverage with cubic interpolation
  rfProjectBW = 12,  // black-and-white projection, black wins
  rfProjectWB = 13,  // black-and-white projection, white wins
};
constexpr int kResampleFilterCount = 14;

// True for the filters 1 .. 8 that run the kernel resampler.
constexpr bool IsKernelFilter(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// ---- kernels ----------------------------------------------------------------
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double BSplineFilter(double x);
double Sinc(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);
double BoxFilter(double x);
double LinearFilter(double x);

struct TResampleKernel {
  double (*Filter)(double) = nullptr;
  double Support = 0;
};
// The kernel row of a filter 1 .. 8 (an empty row for the others).
const TResampleKernel& ResampleKernel(TResampleFilter filter);

// ---- contributors -----------------------------------------------------------
struct TContributor {
  int32_t Pixel = 0;   // source index, reflected and clamped into the source
  int32_t Weight = 0;  // 256 = 1.0
};
struct TContributorList {
  std::vector<TContributor> Entries;  // non-zero weights only
  int32_t WeightSum() const;
};
// One list per target index, for a source of srcSize and a target of dstSize
// (corner pixels of both coincide).
std::vector<TContributorList> BuildContributors(int srcSize, int dstSize, TResampleFilter filter);

// ---- rows ------------------------------------------------------------------
// Row y of a picture; throws EReadError when the picture cannot hand it out.
uint8_t* IERowOf(TIEBitmap& bitmap, int y);

// ---- target size -------------------------------------------------------------
// The target size of a resample of a w x h picture (integer divisions): -1
// keeps the aspect ratio from the other argument as passed, 0 keeps the side,
// other values give their absolute value; each side at least 1.
void ResolveResampleSize(int w, int h, int newWidth, int newHeight, int& width, int& height);

// ---- routines ----------------------------------------------------------------
// Colour under fully transparent pixels of an ieRGB24 picture with an alpha
// channel becomes `colour` (packed $RRGGBB); other layouts are left alone.
void PaintTransparentPixels(TIEBitmap& bitmap, uint32_t colour);

// Resamples Source into Dest (allocated at the target size) with its alpha
// channel. Transparent pixels of Source are first painted middle grey, so they
// do not bleed their colour into neighbours (this changes Source). An ieBW1
// Source makes Dest ieBW1 for the projections and ieRGB24 otherwise.
void ResampleWithAlpha(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress);

// Filtered resampling into an allocated Dest of the source's layout. ieRGB24
// and ieGray8 are filtered directly; a 1 x 1 source is replicated; iePalette8
// is stretched (indices do not mix); the other layouts are filtered as ieRGB24
// and converted back into Dest's layout. rfNone stretches.
void ResampleIEBitmap(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProgressRec& progress);

// ieBW1 source. Projections give an ieBW1 Dest; every other filter writes the
// grey result into all three channels of an ieRGB24 Dest.
void ResampleBWFiltered(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);

// 8-bit planes (alpha channels): kernel filters on one channel, filters 9 .. 13
// by the fast linear resampler, rfNone by the plain stretch.
void ResampleGray8Plane(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);

// Nearest stretch of any layout into an allocated Dest of the same layout
// (iePalette8 also takes the palette).
void StretchIEBitmap(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRec& progress);
