#pragma once
// What the canvas tools that are not brush strokes do to the picture: the
// geometric shapes and selection shapes finished at the release (drawn into
// a white-on-black mask, then applied with the paint source or turned into
// a selection), the paint bucket, the colour replacement and one step of the
// deformer.
//
// Everything here is a plain routine on bitmaps and the selection cells, so
// it runs in tests without a window; the main window gathers the options
// from its controls (main_form_shapes.cpp). All points are picture points;
// rectangles named "bounds" are inclusive, work areas exclusive on the right
// and bottom.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/document_state.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"
#include "platform/streams.h"
#include "platform/types.h"

// The paint source a shape or a fill applies, with the amount A and the
// transparency T taken from the source's slider (A = p / 100, T = 1 - A).
struct TPaintSourceSetup {
  int Source = 0;  // EditMode: 0 colour .. 20 emboss right
  double Amount = 1;
  double Transparency = 0;
  TColor Color = 0;
  int BlendMode = 0;                 // the painting blend mode (colour)
  const TBitmap* Texture = nullptr;  // source 1; empty or null: a black 100 x 100 texture
  int TextureBlendMode = 0;
  TColor EyeColor = 0;
  const TGradientRamp* Ramp = nullptr;  // the Gradients window's colour map (source 12)
  int GradientBlendMode = 0;
  // Sources 13 and 14: draws the Gradients window's gradient over a rectangle
  // (exclusive) of the picture. Unset: the picture stays as it is.
  std::function<void(TBitmap& picture, const TRect& area)> DrawGradient;
  // Saturation and contrast as Round(change + c) instead of c + Round(change).
  bool RoundWithPixel = false;
};

// The finished result of one pixel under paint sources 0 .. 12: the amount a
// and the transparency w (0 .. 1) of that pixel; clamped to 0 .. 255.
// `texel` is the texture's pixel for source 1.
TRGBTriple PaintSourcePixel(const TPaintSourceSetup& src, TRGBTriple p, double a, double w, TRGBTriple texel,
                            Tmypix& pix);

// --- Shapes --------------------------------------------------------------------------------------

// The geometric options and the brush of a shape.
struct TShapeOptions {
  int Tool = 0;             // 7, 8, 10 .. 17, 20 .. 27
  bool Antialias = true;    // "Antialias"; off with "Use Brush"
  bool UseBrush = false;    // "Use Brush"
  bool Filled = false;      // "Filled"
  int FillMode = 0;         // "Fill 1" .. "Fill 5" (0 .. 4); others are solid
  int PenWidth = 1;         // the picture pen's width
  int PolygonSides = 3;
  // "Use Brush": the size s (brush 2s x 2s), its "-Transp.+" o (0 .. 1), the
  // chosen brush picture (null: the computed soft disc), the step slider and
  // "Large Steps", the density and the pattern (a texture, null when off).
  int BrushSize = 0;
  double BrushOpacity = 0;
  const TBitmap* BrushPicture = nullptr;
  int StepPosition = 0;
  int StepMaximum = 1;
  bool LargeSteps = false;
  double Density = 1;
  const TBitmap* Pattern = nullptr;
};

// A pen size as typed, kept within twice the picture's width plus height
// either way: a pen that wide covers the whole picture from any point in it,
// so a wider one paints nothing more, while its tip (a row per pixel of
// width) and the sizes computed from it would take gigabytes or overflow.
int PenSizeForPicture(int64_t typed, int pictureWidth, int pictureHeight);
// Polygon sides as typed, at most kMaxPolygonSides (the freehand path's own
// point count): with as many sides a vertex lies on every pixel of the outline
// of any radius below 15,000, while 2,000,000,000 would take 16 GB of points.
constexpr int kMaxPolygonSides = 100000;
int PolygonSidesWithinLimit(int64_t typed);

// The points the canvas collected for a shape.
struct TShapePoints {
  TPoint Press{0, 0};
  TPoint Current{0, 0};
  std::vector<TPoint> Points;  // lasso, polygon lasso, free hand: the path; others fill it
  std::array<TPoint, 4> Bezier{};
};

bool IsSelectionShape(int tool);
bool IsDrawingShape(int tool);

// The brush's antialias switch and the outline width of a shape.
bool ShapeAntialias(const TShapeOptions& o);
int ShapeOutlineWidth(const TShapeOptions& o);

// A black 24-bit mask of the size with the mask canvas's pen and brush set.
void PrepareShapeMask(TBitmap& mask, int width, int height, const TShapeOptions& o);
// Draws the shape in white and returns its bounds (inclusive); starts from
// the work area. Fills the point list for the brush outline.
TRect DrawShapeMask(TBitmap& mask, const TShapeOptions& o, TShapePoints& pts, const TRect& workArea, Tmypix& pix);
// The brush picture of "Use Brush" (2s x 2s, 24-bit grey; black paints fully).
void BuildShapeBrush(TBitmap& brush, const TShapeOptions& o);
// The brush's spacing: Round(position / maximum x s), three times with large
// steps, at least 1.
int ShapeBrushSpacing(const TShapeOptions& o);
// The outline polyline the brush follows.
std::vector<TPoint> ShapeBrushPath(const TShapeOptions& o, const TShapePoints& pts, TBitmap& mask, Tmypix& pix);
// Paints the brush along the outline (only with "Use Brush" and a size above 0).
void StrokeShapeWithBrush(TBitmap& mask, const TShapeOptions& o, const TShapePoints& pts, Tmypix& pix);
// The bounds grown by width + 2 and clipped to the work area (right and
// bottom to its last column and row).
TRect GrowShapeBounds(const TRect& bounds, int width, const TRect& workArea);
// Whether the release makes a selection (selection shapes) - codes 8 and 17
// always, 7 with more than one point, the others when the mouse moved.
bool ShapeMakesSelection(int tool, const TShapePoints& pts, TPoint release);
// The whole mask as built for the release: prepare, draw, brush stroke and
// grown bounds.
TRect BuildShapeMask(TBitmap& mask, int width, int height, const TShapeOptions& o, TShapePoints& pts,
                     const TRect& workArea, Tmypix& pix);
// The mask as a BMP image in the stream (for the selection's combination).
void ShapeMaskToStream(const TBitmap& mask, TMemoryStream& stream);

// Applies the mask to the 24-bit picture with the paint source over the
// bounds: m = 255 - red is the weight that keeps the old pixel. With a
// selection (`cells` not null) unselected pixels and those outside the work
// area are restored.
void ApplyShapeMask(TBitmap& picture, const TBitmap& mask, const TRect& bounds, const TPaintSourceSetup& src,
                    const tmaskarray* cells, const TRect& workArea, Tmypix& pix);
// Layer alpha editing: each layer pixel of the bounds that the selection
// allows becomes at least as opaque as the mask says (t := min(t, 255 - red)).
void ApplyShapeMaskToLayerAlpha(TBitmap& layer, TPoint layerPos, const TBitmap& mask, const TRect& bounds,
                                const tmaskarray* cells);

// --- Paint bucket and colour replacement ------------------------------------------------------

struct TFillOptions {
  double Tolerance = 0;  // "- Tolerance +" / 100
  bool Limit = false;    // the tolerance falls to 0 at 100 pixels from the press
  bool Antialias = false;
};

// Fills the connected area of the press colour; false (nothing changes)
// when the press lies outside the work area. `filled` receives the fill
// mask (row-major, width x height) when not null.
bool FloodFill(TBitmap& picture, TPoint press, const TRect& workArea, const TFillOptions& o,
               const TPaintSourceSetup& src, const tmaskarray* cells, Tmypix& pix,
               std::vector<uint8_t>* filled = nullptr);
// The same for every pixel of the work area within the tolerance (without
// adaptation), connected or not.
bool ReplaceColor(TBitmap& picture, TPoint press, const TRect& workArea, const TFillOptions& o,
                  const TPaintSourceSetup& src, const tmaskarray* cells, Tmypix& pix);

// --- Deformer ---------------------------------------------------------------------------------

enum TDeformType : int { dtPinch = 0, dtBulge = 1, dtWhirlAnticlockwise = 2, dtWhirlClockwise = 3 };
// One step of the deformer around `centre` from the copy `source` taken at
// the press, into `picture` (both 24-bit, same size); returns the changed
// square (exclusive), empty for radius 0.
TRect DeformAt(TBitmap& picture, const TBitmap& source, TPoint centre, int intensity, int radius, int type,
               const tmaskarray* cells);
