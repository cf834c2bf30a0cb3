#pragma once
// Rendering of a TIEBitmap of any layout into 24-bit pixels: a source
// rectangle scaled into a destination rectangle through nearest-pixel tables,
// optionally resampled with a filter, blended by the alpha channel and a
// uniform transparency, clipped to the destination and to an update
// rectangle; and drawing onto a platform canvas through packed DIBs.
//
// Errors while rows are rendered (a temporary file that cannot be read...)
// reach the caller as exceptions; what was rendered until then stays.
#include <cstdint>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "imaging/resample_filters.h"

class TBitmap;
class TCanvas;

// Destination rectangle that may change, inclusive on all four sides.
struct TIEUpdateRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Tables a caller may keep between renders: the destination rows, and the
// source column / row of each destination column / row (indexed by
// destination coordinate). A table that is missing or too short for the
// rendered range is built by the render for that call only; the caller's
// vector is left as it was.
struct TIERenderTables {
  std::vector<uint8_t*>* DestRows = nullptr;
  std::vector<int32_t>* Columns = nullptr;
  std::vector<int32_t>* Rows = nullptr;
};

struct TIERenderParams {
  int DestX = 0, DestY = 0, DestWidth = 0, DestHeight = 0;
  int SourceX = 0, SourceY = 0, SourceWidth = 0, SourceHeight = 0;
  bool UseAlpha = true;
  // Set only when destination rows that take the same source row are
  // identical before the call (a uniformly filled destination).
  bool RowCopy = false;
  uint8_t Transparency = 255;  // 255 opaque
  TResampleFilter Filter = rfNone;
  const TIEUpdateRect* Update = nullptr;
  TIERenderTables Tables;
};

// One rendered pixel over the destination pixel: a = min(transparency, alpha),
// d + floor(a x (s - d) / 256). 0 keeps the destination; 255 still leaves a
// one-step remainder of it, as the blending has always done.
inline uint8_t RenderBlend(uint8_t d, uint8_t s, int a) {
  return uint8_t(d + ((a * (int(s) - int(d))) >> 8));
}

// The destination must be ieRGB24 in memory or over a platform bitmap.
void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, const TIERenderParams& params);
// The short form: alpha on, no row copy, no update rectangle, tables per call.
void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                       int sh, uint8_t transparency, TResampleFilter filter);
// Into a 24-bit platform bitmap (other formats are made 24-bit first).
void RenderToTBitmap(TIEBitmap& source, TBitmap& bitmap, const TIERenderParams& params);
void RenderToTBitmap(TIEBitmap& source, TBitmap& bitmap, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                     int sh, uint8_t transparency, TResampleFilter filter);

// Draws the picture scaled into (x, y, w, h) of a canvas, resampled with the
// filter and gamma-corrected (gamma 0 or 1: none), in bands below the
// picture's memory threshold. Without filter and gamma a negative width or
// height mirrors the picture; with them it draws nothing.
void StretchDrawToCanvas(TIEBitmap& source, TCanvas& canvas, int x, int y, int w, int h, TResampleFilter filter,
                         double gamma);
void DrawToCanvas(TIEBitmap& source, TCanvas& canvas, int x, int y);

// Draws the source rectangle of a packed DIB into the destination rectangle of
// a canvas (nearest stretch, source copy); source coordinates from the top.
// Widths (or heights) of opposite signs mirror the copy.
void DrawPackedDIB(TCanvas& canvas, const std::vector<uint8_t>& dib, int dx, int dy, int dw, int dh, int sx, int sy,
                   int sw, int sh);

// The gamma table: entry i = 255 x (i / 255) ^ (1 / gamma), rounded, clamped.
void BuildGammaTable(double gamma, uint8_t table[256]);
