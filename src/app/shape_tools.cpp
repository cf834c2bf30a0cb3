/*
 * Turns the drag of a shape or selection tool into a 24-bit mask, white where the shape covers and
 * black elsewhere, and applies a paint source to the picture or a layer's alpha through that mask;
 * it also holds the paint bucket, the colour replacement and the deformer. BuildShapeMask runs the
 * steps in order: PrepareShapeMask sets up the canvas, DrawShapeMask draws the shape and returns
 * its bounds, StrokeShapeWithBrush stamps a brush along the outline, and GrowShapeBounds widens
 * the bounds by the outline. DrawShapeOnly rewrites the shape's point list, and ShapeBrushPath
 * reads it back, so drawing must come before building the brush path. Every pixel operation keeps
 * the selection cells: with no cell array, every pixel counts as selected.
 */
#include "app/shape_tools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/canvas_mouse.h"
#include "app/canvas_tools.h"
#include "app/paint_engine.h"
#include "app/picture_load_save.h"
#include "app/retouch_operations.h"
#include "dialogs/bezier.h"
#include "dialogs/resample32.h"
#include "platform/canvas_pixels.h"
#include "platform/parallel.h"

namespace {

// Channel sums and scaled values can leave the byte range, for example brightness 200 × 1.5 = 300,
// which becomes 255.
inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The sources from the local gradient to the right emboss form one range that is processed over an
// area instead of pixel by pixel.
bool KernelOrGradient(int source) { return source >= psLocalGradient && source <= psEmbossRight; }

// Built once on the first call and kept for the rest of the run. It is used wherever a texture or
// pattern is missing or empty, so texel lookups always have a picture to read.
const TBitmap& BlackTexture() {
  static const TBitmap* black = [] {
    auto* b = new TBitmap(100, 100, pf24bit);
    for (int y = 0; y < 100; ++y) std::fill_n(b->ScanLine(y), 300, uint8_t(0));
    return b;
  }();
  return *black;
}

const TBitmap& TextureOf(const TPaintSourceSetup& src) {
  return src.Texture && !src.Texture->Empty() ? *src.Texture : BlackTexture();
}

// Coordinates wrap by modulo, so the texture tiles across the picture; x and y must be
// non-negative. The bytes are read in stored order (blue first), and the stride follows the
// texture's 24- or 32-bit format.
TRGBTriple Texel(const TBitmap& t, int x, int y) {
  const int bpp = t.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = t.ScanLine(y % t.Height()) + size_t(x % t.Width()) * size_t(bpp);
  return TRGBTriple{p[0], p[1], p[2]};
}

TRect Extent(const std::vector<TPoint>& pts) {
  TRect r = PolygonBounds(pts);
  return r;
}

// Right and bottom are the larger coordinates themselves, not one past them.
TRect ExtentOf(TPoint a, TPoint b) {
  return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

TRect Grow(const TRect& r, int by) { return TRect{r.Left - by, r.Top - by, r.Right + by, r.Bottom + by}; }

// Sources 13 to 20 process a copy of the picture over an area.
void ProcessArea(TBitmap& picture, const TRect& box, const TRect& workArea, const TPaintSourceSetup& src, Tmypix& pix) {
  // The local gradient fills only the given box and the global one fills the whole work area.
  // Without a DrawGradient callback, nothing is drawn.
  if (src.Source == psLocalGradient || src.Source == psGlobalGradient) {
    if (src.DrawGradient) src.DrawGradient(picture, src.Source == psLocalGradient ? box : workArea);
  } else if (KernelPaintSource(src.Source)) {
    // The box's right and bottom are exclusive here, which is why the callers pass the inclusive
    // edge plus one. Sources that are neither gradient nor kernel leave the picture untouched.
    const TRetouchKernel& k = RetouchKernel(src.Source);
    pix.Convolve3x3(picture, box.Left, box.Top, box.Right, box.Bottom, k.Weights, uint16_t(k.Divisor));
  }
}

// A null cell array means there is no selection limit. Cells are indexed [x][y], and a point past
// the array's width or height counts as unselected. Negative coordinates are not checked, so
// callers pass points within the picture.
bool Selected(const tmaskarray* cells, int x, int y) {
  return !cells || (x < cells->Width() && y < cells->Height() && (*cells)[x][y]);
}

}  // namespace

// Works on signed channel copies and clamps only at the end, repacking blue first. `a` is the
// signed amount of the adjustments, and `w` (0..1) is handed to the blend as a percentage. For
// brightness with a = 0.5, a channel of 100 becomes 150. Saturation pushes each channel away from
// the pixel's grey mean, and contrast pushes it away from 127. With RoundWithPixel the sum with
// the channel is rounded; otherwise only the change is rounded, and the two results can differ by
// one at a half. An unknown source returns the pixel unchanged.
TRGBTriple PaintSourcePixel(const TPaintSourceSetup& src, TRGBTriple p, double a, double w, TRGBTriple texel,
                            Tmypix& pix) {
  int r = p.rgbtRed, g = p.rgbtGreen, b = p.rgbtBlue;
  const int grey = (r + g + b) / 3;
  int o[3] = {r, g, b};
  const auto scale = [](int c, double k) { return Round(k * c); };
  switch (src.Source) {
    case psColor:
      pix.BlendPixel(TPixelBlendMode(src.BlendMode), Round(w * 100), GetRValue(src.Color), GetGValue(src.Color),
                     GetBValue(src.Color), r, g, b, o[0], o[1], o[2]);
      break;
    case psTexture:
      pix.BlendPixel(TPixelBlendMode(src.TextureBlendMode), Round(w * 100), texel.rgbtRed, texel.rgbtGreen,
                     texel.rgbtBlue, r, g, b, o[0], o[1], o[2]);
      break;
    case psRedEye: {
      const TRetouchPixel e = RedEyePixel({r, g, b}, src.EyeColor);
      o[0] = e.R, o[1] = e.G, o[2] = e.B;
      break;
    }
    case psBrightness:
      for (int& c : o) c = scale(c, 1 + a);
      break;
    case psSaturation:
      for (int& c : o) c = src.RoundWithPixel ? Round((c - grey) * a + c) : c + Round(a * (c - grey));
      break;
    case psContrast:
      for (int& c : o) c = src.RoundWithPixel ? Round((c - 127) * a + c) : c + Round(a * (c - 127));
      break;
    case psRed: o[0] = scale(r, 1 + a); break;
    case psGreen: o[1] = scale(g, 1 + a); break;
    case psBlue: o[2] = scale(b, 1 + a); break;
    // Yellow, magenta and cyan each scale their two component channels by half the amount.
    case psYellow: o[0] = scale(r, 1 + a / 2), o[1] = scale(g, 1 + a / 2); break;
    case psMagenta: o[0] = scale(r, 1 + a / 2), o[2] = scale(b, 1 + a / 2); break;
    case psCyan: o[1] = scale(g, 1 + a / 2), o[2] = scale(b, 1 + a / 2); break;
    case psGradientReplace:
      if (src.Ramp) {
        // The ramp is indexed by the grey mean 0..255, so it needs 256 entries.
        const TRGBTriple t = (*src.Ramp)[size_t(grey)];
        pix.BlendPixel(TPixelBlendMode(src.GradientBlendMode), Round(w * 100), t.rgbtRed, t.rgbtGreen, t.rgbtBlue, r,
                       g, b, o[0], o[1], o[2]);
      }
      break;
    default: break;
  }
  return TRGBTriple{Clamp255(o[2]), Clamp255(o[1]), Clamp255(o[0])};
}

// --- Shapes --------------------------------------------------------------------------------------

bool IsSelectionShape(int tool) { return tool == tcLasso || tool == tcPolygonLasso || (tool >= 10 && tool <= 17); }
bool IsDrawingShape(int tool) { return tool >= tcPencil && tool <= tcBezier; }

// Antialiasing applies only to pen outlines, because the brush stroke paints the outline itself.
bool ShapeAntialias(const TShapeOptions& o) { return o.Antialias && !o.UseBrush; }

// The limit is twice the picture's perimeter sides (2 × (w + h)), and it is computed in 64 bits so
// that large typed values cannot overflow. For an 800×600 picture the limit is 2800, so a typed
// 10000 becomes 2800. Negative sizes count as 0.
int PenSizeForPicture(int64_t typed, int pictureWidth, int pictureHeight) {
  const int64_t limit = 2 * (int64_t(std::max(pictureWidth, 0)) + std::max(pictureHeight, 0));
  return int(std::clamp(typed, -limit, limit));
}

// Caps the side count from above only; small or negative counts pass through unchanged.
int PolygonSidesWithinLimit(int64_t typed) { return int(std::min<int64_t>(typed, kMaxPolygonSides)); }

// This width is added to the shape's bounds by GrowShapeBounds. A brush of size 10 gives 21; a pen
// of width 3 gives 6, and a negative pen width gives 0.
int ShapeOutlineWidth(const TShapeOptions& o) {
  return o.UseBrush ? Round(o.BrushSize * 2.1) : 2 * std::max(o.PenWidth, 0);
}

// Clears the mask to black, then sets a white brush with a hatch style taken from FillMode,
// falling back to solid outside the table. An unfilled shape gets a clear brush. In brush mode the
// pen is black, width 1, so the canvas draws only the fill, and the outline comes later from
// StrokeShapeWithBrush.
void PrepareShapeMask(TBitmap& mask, int width, int height, const TShapeOptions& o) {
  mask.SetPixelFormat(pf24bit);
  mask.SetSize(width, height);
  for (int y = 0; y < height; ++y) std::fill_n(mask.ScanLine(y), size_t(width) * 3, uint8_t(0));
  mask.Changed();
  TCanvas& c = mask.Canvas();
  c.Brush.Color = clWhite;
  if (o.Filled) {
    static constexpr TBrushStyle kStyles[kFillModeItems] = {bsSolid, bsBDiagonal, bsFDiagonal, bsCross, bsDiagCross};
    c.Brush.Style = o.FillMode >= 0 && o.FillMode < kFillModeItems ? kStyles[o.FillMode] : bsSolid;
  } else {
    c.Brush.Style = bsClear;
  }
  c.Pen.Mode = pmCopy;
  c.Pen.Style = psSolid;
  if (o.UseBrush) {
    c.Pen.Color = clBlack;
    c.Pen.Width = 1;
  } else {
    c.Pen.Color = clWhite;
    c.Pen.Width = o.PenWidth;
  }
}

namespace {
TRect DrawShapeOnly(TBitmap& mask, const TShapeOptions& o, TShapePoints& pts, const TRect& workArea, Tmypix& pix);
}  // namespace

// Reads the brush style that PrepareShapeMask left on the canvas, so that call must come first. A
// solid or clear style is done after one drawing. A hatched fill is drawn a second time, outline
// only, into a separate mask.
TRect DrawShapeMask(TBitmap& mask, const TShapeOptions& o, TShapePoints& pts, const TRect& workArea, Tmypix& pix) {
  const TBrushStyle style = mask.Canvas().Brush.Style;
  const TRect bounds = DrawShapeOnly(mask, o, pts, workArea, pix);
  if (style == bsSolid || style == bsClear) return bounds;
  // The platform paints a hatch's gaps white, which would make every fill
  // style solid on the mask: the gaps take the outline-only drawing instead.
  TShapeOptions open = o;
  open.Filled = false;
  // The second drawing works on a copy of the points, so pts keeps what the first drawing wrote
  // into it.
  TShapePoints again = pts;
  TBitmap outline;
  PrepareShapeMask(outline, mask.Width(), mask.Height(), open);
  DrawShapeOnly(outline, open, again, workArea, pix);
  // Wherever the hatch bit is clear, the pixel is taken from the outline-only drawing, so the
  // hatch's gaps show only the outline. Rows are independent, so they can run in parallel.
  ParallelRows(0, mask.Height(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* m = mask.ScanLine(y);
      const uint8_t* l = outline.ScanLine(y);
      for (int x = 0; x < mask.Width(); ++x)
        if (!canvas_detail::HatchBit(style, x, y)) std::copy_n(l + size_t(x) * 3, 3, m + size_t(x) * 3);
    }
  });
  mask.Changed();
  return bounds;
}

namespace {

// Returns the box of what was drawn, or the whole work area when the tool draws nothing or leaves
// its box unknown; the curve keeps the work area. It also rewrites pts.Points for the ellipse, the
// rectangles and the polygon, which ShapeBrushPath relies on.
TRect DrawShapeOnly(TBitmap& mask, const TShapeOptions& o, TShapePoints& pts, const TRect& workArea, Tmypix& pix) {
  TCanvas& c = mask.Canvas();
  const bool aa = ShapeAntialias(o);
  // A typed pen width of 0 stays 0 here: it widens neither the smoothing
  // nor the ellipse's bounds. A negative one counts as 0, or the bounds
  // would shrink and cut the shape off (as the outline width does).
  const int pw = std::max(c.Pen.Width, 0);
  const TPoint p0 = pts.Press, p1 = pts.Current;
  TRect bounds = workArea;
  const int tool = o.Tool >= 20 ? o.Tool - 10 : o.Tool;  // the drawing tools mirror the selection shapes
  switch (tool) {
    case tcLasso:
    case tcPolygonLasso:
      if (pts.Points.empty()) break;
      bounds = Extent(pts.Points);
      if (aa) {
        // The antialiased polygon comes from the pixel library. The canvas polygon uses the pen
        // for the outline and the brush for the fill.
        pix.DrawPolygon(mask, pts.Points);
      } else {
        c.Polygon(pts.Points);
      }
      break;
    case 10: {  // free hand
      if (pts.Points.empty()) break;
      const std::vector<TPoint>& v = pts.Points;
      // The pencil marks its first point too, so a click without a drag still leaves one white
      // pixel. The last point is set after the loop.
      if (o.Tool == tcPencil) c.SetPixel(v.front().X, v.front().Y, clWhite);
      for (size_t i = 1; i < v.size(); ++i) {
        if (aa) {
          pix.DrawLine(mask, v[i - 1].X, v[i - 1].Y, v[i].X, v[i].Y);
        } else {
          c.MoveTo(v[i - 1].X, v[i - 1].Y);
          c.LineTo(v[i].X, v[i].Y);
        }
      }
      c.SetPixel(v.back().X, v.back().Y, clWhite);
      bounds = Extent(v);
      // Small strokes, 2 pixels or less in either direction, are not smoothed. The strength is 6 ×
      // pen width + 6, capped at 10: pen width 0 gives 6, and pen width 1 gives 10.
      if (aa && bounds.Right - bounds.Left > 2 && bounds.Bottom - bounds.Top > 2) {
        // Both rectangles exclude their right and bottom edge: the work area's
        // last column and row are smoothed too.
        const TRect g = IntersectRect(Grow(bounds, pw + 2), workArea);
        pix.SmoothNeighbours(mask, std::min(10, 6 * pw + 6), g.Left, g.Top, g.Right, g.Bottom);
      }
      break;
    }
    case 11:
    case 12:
      if (aa) {
        if (pw > 1) {
          pix.DrawSmoothLine(mask, p0.X, p0.Y, p1.X, p1.Y);
        } else {
          pix.DrawLine(mask, p0.X, p0.Y, p1.X, p1.Y);
        }
      } else {
        // The canvas line leaves out its end point, so the end point is set separately.
        c.MoveTo(p0.X, p0.Y);
        c.LineTo(p1.X, p1.Y);
        c.SetPixel(p1.X, p1.Y, c.Pen.Color);
      }
      bounds = ExtentOf(p0, p1);
      if (tool == 12) {
        if (aa) {
          if (pw > 1) {
            pix.DrawSmoothArrow(mask, p0.X, p0.Y, p1.X, p1.Y);
          } else {
            pix.DrawThickArrow(mask, p0.X, p0.Y, p1.X, p1.Y);
          }
        } else {
          pix.DrawArrow(mask, p0.X, p0.Y, p1.X, p1.Y);
        }
        // Grows the box by the arrow head's size, so the head stays inside the returned bounds.
        bounds = Grow(bounds, pix.ArrowHeadSize(mask));
      }
      break;
    case 13: {
      const TRect box = ExtentOf(p0, p1);
      if (aa) {
        pix.DrawEllipse(mask, box.Left, box.Top, box.Right, box.Bottom, c.Brush.Style, clWhite, clBlack);
        // The antialiased outline can reach beyond the box, so the bounds grow by twice the pen
        // width.
        bounds = Grow(box, 2 * pw);
      } else {
        c.Ellipse(box.Left, box.Top, box.Right, box.Bottom);
        bounds = box;
      }
      // The segment count comes from the half width plus the half height (integer halves) divided
      // by 1.9, with at least 10. A 200×100 drag gives 150 / 1.9 ≈ 79. The points are only a
      // count: ShapeBrushPath reads back size − 1 as the ellipse's segment count.
      const int n = std::max(Round((std::abs(p1.X - p0.X) / 2 + std::abs(p1.Y - p0.Y) / 2) / 1.9), 10);
      pts.Points.assign(size_t(n) + 1, p0);
      break;
    }
    case 14:
    case 15: {
      // Records the corners as a closed five-point path that starts and ends at the press point.
      pts.Points = {p0, {p0.X, p1.Y}, p1, {p1.X, p0.Y}, p0};
      const TRect box = ExtentOf(p0, p1);
      if (tool == 14) {
        c.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
      } else {
        // The corner ellipse is a third of the box's width and height.
        c.RoundRect(box.Left, box.Top, box.Right, box.Bottom, std::abs(p1.X - p0.X) / 3, std::abs(p1.Y - p0.Y) / 3);
      }
      bounds = box;
      break;
    }
    case 16: {
      const double radius = std::hypot(double(p1.X - p0.X), double(p1.Y - p0.Y));
      std::vector<TPoint> v;
      // When the polygon points cannot be made, the point list is emptied and nothing is drawn,
      // but the drag's box is still returned.
      if (!pix.OrientedPolygonPoints(v, o.PolygonSides, p0, Round(radius), p0, p1)) {
        pts.Points.clear();
        bounds = ExtentOf(p0, p1);
        break;
      }
      pts.Points = v;
      bounds = Extent(v);
      if (aa) {
        pix.DrawPolygon(mask, v);
      } else {
        c.Polygon(v);
      }
      break;
    }
    case 17: {
      TMyBezierPointArray v;
      BezierToPolyline(v, pts.Bezier[0], pts.Bezier[1], pts.Bezier[2], pts.Bezier[3], aa ? 7 : 3);
      if (aa) {
        for (size_t i = 1; i < v.size(); ++i) pix.DrawLine(mask, v[i - 1].X, v[i - 1].Y, v[i].X, v[i].Y);
      } else {
        c.Polyline(v);
      }
      break;
    }
    default: break;
  }
  mask.Changed();
  return bounds;
}

}  // namespace

// Makes a square grey brush, 2s pixels on each side. Without a brush picture, each pixel's value
// is op + (1 − op) × √(d / s), capped at 1, where d is the distance from the centre. The centre is
// op × 255 and the rim is white. For example, op 0.2, s 10 and d 5 give about 0.77, or 195. With s
// = 0 the brush is empty; StrokeShapeWithBrush never asks for that size.
void BuildShapeBrush(TBitmap& brush, const TShapeOptions& o) {
  const int s = std::max(o.BrushSize, 0);
  brush.SetPixelFormat(pf24bit);
  const double op = o.BrushOpacity;
  if (o.BrushPicture && !o.BrushPicture->Empty()) {
    brush.Assign(*o.BrushPicture);
    // The format is set again around the resampling so that the loop's 3-byte stride holds.
    brush.SetPixelFormat(pf24bit);
    Resample32(brush, 2 * s, 2 * s, resample32::MitchellFilter, 2.0f);
    brush.SetPixelFormat(pf24bit);
    for (int y = 0; y < brush.Height(); ++y) {
      uint8_t* p = brush.ScanLine(y);
      for (int x = 0; x < brush.Width(); ++x, p += 3) {
        // Only the red byte of the resampled picture is read. It is mapped into op..1 the same way
        // as the radial brush and written to all three channels.
        const uint8_t v = uint8_t(Round((op + (1 - op) * p[2] / 255.0) * 255));
        p[0] = p[1] = p[2] = v;
      }
    }
  } else {
    brush.SetSize(2 * s, 2 * s);
    for (int y = 0; y < 2 * s; ++y) {
      uint8_t* p = brush.ScanLine(y);
      for (int x = 0; x < 2 * s; ++x, p += 3) {
        const double d = std::hypot(double(x - s), double(y - s));
        const double h = std::min(1.0, op + (1 - op) * std::sqrt(d / s));
        p[0] = p[1] = p[2] = uint8_t(Round(h * 255));
      }
    }
  }
  brush.Changed();
}

int ShapeBrushSpacing(const TShapeOptions& o) {
  // The step is StepPosition / StepMaximum of the brush size. Position 5 of 10 with size 20 gives
  // 10, and with large steps 30. A step maximum below 1 counts as 1, which avoids a division by
  // zero.
  int spacing = Round(double(o.StepPosition) / std::max(o.StepMaximum, 1) * o.BrushSize);
  if (o.LargeSteps) spacing *= 3;
  // A spacing of 0 would never move along the outline.
  return std::max(spacing, 1);
}

// Lassos and the polygon are closed by repeating the first point, while the freehand path stays
// open. The arrow adds three head points and returns to the first of them. The ellipse becomes a
// regular polygon with the half width and half height as radii. The curve is sampled at the brush
// spacing. An unknown tool gives an empty path.
std::vector<TPoint> ShapeBrushPath(const TShapeOptions& o, const TShapePoints& pts, TBitmap& mask, Tmypix& pix) {
  const TPoint p0 = pts.Press, p1 = pts.Current;
  std::vector<TPoint> path;
  const int tool = o.Tool >= 20 ? o.Tool - 10 : o.Tool;
  switch (tool) {
    case tcLasso:
    case tcPolygonLasso:
    case 16:
      path = pts.Points;
      if (!path.empty()) path.push_back(path.front());
      break;
    case 10: path = pts.Points; break;
    case 11: path = {p0, p1}; break;
    case 12: {
      path = {p0, p1};
      std::vector<TPoint> head;
      if (pix.ArrowHeadPoints(head, mask, p0.X, p0.Y, p1.X, p1.Y) && head.size() >= 3) {
        path.insert(path.end(), head.begin(), head.begin() + 3);
        path.push_back(head.front());
      }
      break;
    }
    case 13: {
      // Reads the segment count that DrawShapeOnly stored in the point list. When the list is
      // shorter, 10 is used.
      const int n = std::max(int(pts.Points.size()) - 1, 10);
      pix.RegularPolygonPoints(path, 0, n, (p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2, std::abs(p1.X - p0.X) / 2,
                               std::abs(p1.Y - p0.Y) / 2);
      break;
    }
    case 14:
    case 15: path = {p0, {p0.X, p1.Y}, p1, {p1.X, p0.Y}, p0}; break;
    case 17: {
      TMyBezierPointArray v;
      BezierToPolyline(v, pts.Bezier[0], pts.Bezier[1], pts.Bezier[2], pts.Bezier[3], ShapeBrushSpacing(o));
      path = v;
      break;
    }
    default: break;
  }
  return path;
}

void StrokeShapeWithBrush(TBitmap& mask, const TShapeOptions& o, const TShapePoints& pts, Tmypix& pix) {
  if (!o.UseBrush || o.BrushSize <= 0) return;
  TBitmap brush;
  BuildShapeBrush(brush, o);
  const std::vector<TPoint> path = ShapeBrushPath(o, pts, mask, pix);
  // A null pattern means no pattern. An empty pattern still turns the pattern on, and then it uses
  // the black texture.
  const bool pattern = o.Pattern != nullptr;
  pix.PaintBrushStroke(path, ShapeBrushSpacing(o), o.Density, brush, pattern,
                       pattern && !o.Pattern->Empty() ? *o.Pattern : BlackTexture(), mask);
}

// Grows the bounds by the outline width plus 2 and clips them to the work area, with right and
// bottom becoming inclusive. For example, 10..50 with width 4 becomes 4..56 in a 0..100 area,
// because the right edge is capped at 99.
TRect GrowShapeBounds(const TRect& b, int width, const TRect& wa) {
  const int g = width + 2;
  return TRect{std::max(b.Left - g, wa.Left), std::max(b.Top - g, wa.Top), std::min(b.Right + g, wa.Right - 1),
               std::min(b.Bottom + g, wa.Bottom - 1)};
}

// The polygon lasso and the curve selection always make one. The freehand lasso needs more than
// one point, and every other shape needs the release to differ from the press, so a plain click
// makes no selection.
bool ShapeMakesSelection(int tool, const TShapePoints& pts, TPoint release) {
  if (tool == tcPolygonLasso || tool == tcBezierSelection) return true;
  if (tool == tcLasso && pts.Points.size() > 1) return true;
  return !(release.X == pts.Press.X && release.Y == pts.Press.Y);
}

TRect BuildShapeMask(TBitmap& mask, int width, int height, const TShapeOptions& o, TShapePoints& pts,
                     const TRect& workArea, Tmypix& pix) {
  PrepareShapeMask(mask, width, height, o);
  const TRect bounds = DrawShapeMask(mask, o, pts, workArea, pix);
  StrokeShapeWithBrush(mask, o, pts, pix);
  // The order matters: the canvas setup first, then the drawing (which rewrites the points), then
  // the brush stroke along them.
  return GrowShapeBounds(bounds, ShapeOutlineWidth(o), workArea);
}

void ShapeMaskToStream(const TBitmap& mask, TMemoryStream& stream) {
  stream.Clear();
  BitmapToStream(mask, stream);
  // Rewinds the stream so that the reader starts at the picture.
  stream.SetPosition(0);
}

// Clips the bounds to the picture and the mask, keeping them inclusive, and reads the mask's red
// byte. `mv` is 0 on white and 255 on black. The weight w = T + (1 − T) × mv / 255 is T on white
// and 1 on black, while the amount a = (1 − mv / 255) × A is A on white and about A / 2 on mid
// grey.
void ApplyShapeMask(TBitmap& picture, const TBitmap& mask, const TRect& bounds, const TPaintSourceSetup& src,
                    const tmaskarray* cells, const TRect& workArea, Tmypix& pix) {
  const TRect b{std::max(bounds.Left, 0), std::max(bounds.Top, 0),
                std::min({bounds.Right, picture.Width() - 1, mask.Width() - 1}),
                std::min({bounds.Bottom, picture.Height() - 1, mask.Height() - 1})};
  if (b.Left > b.Right || b.Top > b.Bottom) return;
  const double T = src.Transparency, A = src.Amount;
  TBitmap copy;
  copy.Assign(picture);
  const TBitmap& texture = TextureOf(src);
  const bool processed = KernelOrGradient(src.Source);
  // Area sources process the picture itself over the clipped box. Each pixel is then mixed back
  // with the untouched copy, with w as the copy's share, so black keeps the original.
  if (processed) ProcessArea(picture, TRect{b.Left, b.Top, b.Right + 1, b.Bottom + 1}, workArea, src, pix);
  ParallelRowsByPixels(b.Top, b.Bottom + 1, b.Right - b.Left + 1, [&](int first, int last) {
    // Each worker has its own pixel helper for the blends; the shared one is used only outside the
    // parallel loop.
    Tmypix local;
    for (int y = first; y < last; ++y) {
      const uint8_t* m = mask.ScanLine(y);
      const uint8_t* c = copy.ScanLine(y);
      uint8_t* p = picture.ScanLine(y);
      for (int x = b.Left; x <= b.Right; ++x) {
        const size_t i = size_t(x) * 3;
        const int mv = 255 - m[i + 2];
        const double w = T + (1 - T) * mv / 255.0;
        if (processed) {
          for (int k = 0; k < 3; ++k) p[i + k] = uint8_t(Round((1 - w) * p[i + k] + w * c[i + k]));
          continue;
        }
        // Black mask pixels keep the picture's value for the per-pixel sources.
        if (mv >= 255) continue;
        const double a = (1 - mv / 255.0) * A;
        const TRGBTriple texel = src.Source == psTexture ? Texel(texture, x, y) : TRGBTriple{};
        const TRGBTriple out = PaintSourcePixel(src, TRGBTriple{c[i], c[i + 1], c[i + 2]}, a, w, texel, local);
        p[i] = out.rgbtBlue, p[i + 1] = out.rgbtGreen, p[i + 2] = out.rgbtRed;
      }
      // Pixels outside the work area or outside the selection are put back from the copy, after
      // any processing.
      if (cells) {
        for (int x = b.Left; x <= b.Right; ++x) {
          const bool inside = x >= workArea.Left && x < workArea.Right && y >= workArea.Top && y < workArea.Bottom;
          if (!inside || !Selected(cells, x, y)) std::copy_n(c + size_t(x) * 3, 3, p + size_t(x) * 3);
        }
      }
    }
  });
  // The global gradient is drawn over the whole work area so that the shape
  // takes its part of one gradient; what lies outside the shape's bounds is
  // put back, or the shape would paint the gradient over the whole area.
  if (src.Source == psGlobalGradient) {
    // The global gradient's restore is clipped to the picture, so a work area larger than the
    // picture cannot reach past its rows.
    const int top = std::max(workArea.Top, 0), bottom = std::min(workArea.Bottom, picture.Height());
    const int left = std::max(workArea.Left, 0), right = std::min(workArea.Right, picture.Width());
    ParallelRowsByPixels(top, bottom, right - left, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        const uint8_t* c = copy.ScanLine(y);
        uint8_t* p = picture.ScanLine(y);
        const bool rowInside = y >= b.Top && y <= b.Bottom;
        for (int x = left; x < right; ++x)
          if (!rowInside || x < b.Left || x > b.Right) std::copy_n(c + size_t(x) * 3, 3, p + size_t(x) * 3);
      }
    });
  }
  picture.Changed();
}

void ApplyShapeMaskToLayerAlpha(TBitmap& layer, TPoint pos, const TBitmap& mask, const TRect& bounds,
                                const tmaskarray* cells) {
  // Only 32-bit layers have an alpha to change; any other layer is left as it is. The mask is in
  // picture coordinates, and the layer sits at pos.
  if (layer.PixelFormat() != pf32bit) return;
  const int y0 = std::max({bounds.Top, pos.Y, 0}), y1 = std::min({bounds.Bottom, pos.Y + layer.Height() - 1, mask.Height() - 1});
  const int x0 = std::max({bounds.Left, pos.X, 0}), x1 = std::min({bounds.Right, pos.X + layer.Width() - 1, mask.Width() - 1});
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* m = mask.ScanLine(y);
    uint8_t* l = layer.ScanLine(y - pos.Y);
    for (int x = x0; x <= x1; ++x) {
      if (!Selected(cells, x, y)) continue;
      uint8_t& t = l[size_t(x - pos.X) * 4 + 3];
      // Alpha can only fall, down to 255 minus the mask's red byte. Alpha 200 under mask value 100
      // becomes 155, and a white mask pixel makes the layer pixel fully transparent.
      t = std::min<uint8_t>(t, uint8_t(255 - m[size_t(x) * 3 + 2]));
    }
  }
  layer.Changed();
}

// --- Paint bucket and colour replacement ------------------------------------------------------

namespace {

// Recolours the marked pixels with the paint source (sources 0 .. 12 per
// pixel; 13 .. 20 from a processed copy over the marks' box), then softens
// the fill's edge when asked.
void ApplyFillMarks(TBitmap& picture, const std::vector<uint8_t>& marks, const TRect& wa, const TFillOptions& o,
                    const TPaintSourceSetup& src, const tmaskarray* cells, Tmypix& pix, bool processWholeArea) {
  // The marks are row-major, one byte per picture pixel, with W as the row length.
  const int W = picture.Width();
  const auto marked = [&](int x, int y) { return marks[size_t(y) * size_t(W) + size_t(x)] != 0; };
  if (KernelOrGradient(src.Source)) {
    // Starts as an inverted box, so it stays empty when there is no mark. In that case the
    // function returns before any processing or softening.
    TRect box{wa.Right, wa.Bottom, wa.Left - 1, wa.Top - 1};
    for (int y = wa.Top; y < wa.Bottom; ++y)
      for (int x = wa.Left; x < wa.Right; ++x)
        if (marked(x, y)) {
          box.Left = std::min(box.Left, x), box.Right = std::max(box.Right, x);
          box.Top = std::min(box.Top, y), box.Bottom = std::max(box.Bottom, y);
        }
    if (box.Left > box.Right) return;
    TBitmap copy;
    copy.Assign(picture);
    // Colour replacement processes the whole work area; the bucket processes only the box of its
    // marks.
    ProcessArea(picture, processWholeArea ? wa : TRect{box.Left, box.Top, box.Right + 1, box.Bottom + 1}, wa, src, pix);
    ParallelRows(wa.Top, wa.Bottom, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        const uint8_t* c = copy.ScanLine(y);
        uint8_t* p = picture.ScanLine(y);
        for (int x = wa.Left; x < wa.Right; ++x)
          if (!marked(x, y) || !Selected(cells, x, y)) std::copy_n(c + size_t(x) * 3, 3, p + size_t(x) * 3);
      }
    });
  } else {
    const TBitmap& texture = TextureOf(src);
    ParallelRowsByPixels(wa.Top, wa.Bottom, wa.Right - wa.Left, [&](int first, int last) {
      Tmypix local;
      for (int y = first; y < last; ++y) {
        uint8_t* p = picture.ScanLine(y);
        for (int x = wa.Left; x < wa.Right; ++x) {
          if (!marked(x, y) || !Selected(cells, x, y)) continue;
          uint8_t* q = p + size_t(x) * 3;
          const TRGBTriple texel = src.Source == psTexture ? Texel(texture, x, y) : TRGBTriple{};
          const TRGBTriple out =
              PaintSourcePixel(src, TRGBTriple{q[0], q[1], q[2]}, src.Amount, src.Transparency, texel, local);
          q[0] = out.rgbtBlue, q[1] = out.rgbtGreen, q[2] = out.rgbtRed;
        }
      }
    });
  }
  // Softens only marked pixels that have at least one unmarked four-neighbour, replacing them with
  // the mean of their four neighbours. The outermost row and column of the work area are skipped,
  // so every neighbour read stays inside the area.
  if (o.Antialias && wa.Right - wa.Left > 2 && wa.Bottom - wa.Top > 2) {
    // In place, row by row: a softened pixel is the neighbour of the next
    // ones. Only the fill's edge is touched, so one pass is cheap.
    for (int y = wa.Top + 1; y < wa.Bottom - 1; ++y) {
      const uint8_t* up = picture.ScanLine(y - 1);
      const uint8_t* down = picture.ScanLine(y + 1);
      uint8_t* p = picture.ScanLine(y);
      for (int x = wa.Left + 1; x < wa.Right - 1; ++x) {
        if (!marked(x, y)) continue;
        if (marked(x - 1, y) && marked(x + 1, y) && marked(x, y - 1) && marked(x, y + 1)) continue;
        const size_t i = size_t(x) * 3;
        for (int k = 0; k < 3; ++k)
          p[i + k] = uint8_t(Round((up[i + k] + down[i + k] + p[i + k - 3] + p[i + k + 3]) / 4.0));
      }
    }
  }
  picture.Changed();
}

bool InsideArea(const TRect& wa, TPoint p) { return p.X >= wa.Left && p.X < wa.Right && p.Y >= wa.Top && p.Y < wa.Bottom; }

// The work area is cut to the picture, so the scans below never step outside it.
TRect ClipArea(const TRect& wa, const TBitmap& picture) {
  return IntersectRect(wa, TRect{0, 0, picture.Width(), picture.Height()});
}

}  // namespace

// Returns false and changes nothing when the press lies outside the clipped work area or the
// picture is not 24-bit. Each pixel's three channels may each differ from the seed by up to
// tolerance × 150: a tolerance of 0.2 allows 30. The fill spreads through four-neighbours, using
// the filled array as the visited mark. When filledOut is given, it receives the marks.
bool FloodFill(TBitmap& picture, TPoint press, const TRect& workArea, const TFillOptions& o,
               const TPaintSourceSetup& source, const tmaskarray* cells, Tmypix& pix, std::vector<uint8_t>* filledOut) {
  // The bucket rounds saturation and contrast with the pixel's own value inside.
  TPaintSourceSetup src = source;
  src.RoundWithPixel = true;
  const TRect wa = ClipArea(workArea, picture);
  if (!InsideArea(wa, press) || picture.PixelFormat() != pf24bit) return false;
  const int W = picture.Width();
  std::vector<uint8_t> filled(size_t(W) * size_t(picture.Height()), 0);
  const uint8_t* seedPixel = picture.ScanLine(press.Y) + size_t(press.X) * 3;
  const int sb = seedPixel[0], sg = seedPixel[1], sr = seedPixel[2];
  const double t0 = o.Tolerance;
  TPointQueue queue;
  // Neighbours right, left, down, up, then the point itself when not yet
  // filled; each accepted point adapts the tolerance for the ones after it.
  const auto FloodFillStep = [&](TPoint at, double t) {
    const TPoint visit[5] = {{at.X + 1, at.Y}, {at.X - 1, at.Y}, {at.X, at.Y + 1}, {at.X, at.Y - 1}, at};
    for (const TPoint& q : visit) {
      if (q.X < wa.Left || q.X >= wa.Right || q.Y < wa.Top || q.Y >= wa.Bottom) continue;
      uint8_t& f = filled[size_t(q.Y) * size_t(W) + size_t(q.X)];
      if (f) continue;
      double tt = t;
      // With Limit the tolerance falls linearly with the distance from the press. At 100 pixels
      // only exact matches pass, and beyond that the allowance is negative, so nothing passes.
      if (o.Limit) tt = t * (1 - std::hypot(double(q.X - press.X), double(q.Y - press.Y)) / 100);
      const uint8_t* p = picture.ScanLine(q.Y) + size_t(q.X) * 3;
      const int dr = std::abs(p[2] - sr), dg = std::abs(p[1] - sg), db = std::abs(p[0] - sb);
      const double allowed = tt * 150;
      if (dr > allowed || dg > allowed || db > allowed) continue;
      // Moves the tolerance halfway toward the accepted pixel's mean difference. With t = 0.2 and
      // differences 30, 0, 0, the result is (0.2 + 30 / 150 / 3) / 2 ≈ 0.133. `t` is a copy, so
      // the change lasts only for the remaining visits of this step.
      t = (t + (dr + dg + db) / 150.0 / 3) / 2;
      f = 1;
      queue.Push(q);
      queue.Compact();
    }
  };
  // The first step also visits the press point itself, so the seed is filled and queued.
  FloodFillStep(press, t0);
  while (!queue.Empty()) FloodFillStep(queue.Pop(), t0);
  ApplyFillMarks(picture, filled, wa, o, src, cells, pix, false);
  if (filledOut) *filledOut = std::move(filled);
  return true;
}

// Marks every selected pixel of the clipped work area whose colour is close to the seed, connected
// or not, using the same tolerance and distance rule as the bucket. Each row writes only its own
// marks, so the rows can run in parallel.
bool ReplaceColor(TBitmap& picture, TPoint press, const TRect& workArea, const TFillOptions& o,
                  const TPaintSourceSetup& src, const tmaskarray* cells, Tmypix& pix) {
  const TRect wa = ClipArea(workArea, picture);
  if (!InsideArea(wa, press) || picture.PixelFormat() != pf24bit) return false;
  const int W = picture.Width();
  std::vector<uint8_t> marks(size_t(W) * size_t(picture.Height()), 0);
  const uint8_t* seedPixel = picture.ScanLine(press.Y) + size_t(press.X) * 3;
  const int sb = seedPixel[0], sg = seedPixel[1], sr = seedPixel[2];
  ParallelRowsByPixels(wa.Top, wa.Bottom, wa.Right - wa.Left, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* p = picture.ScanLine(y);
      for (int x = wa.Left; x < wa.Right; ++x) {
        double t = o.Tolerance;
        if (o.Limit) t *= 1 - std::hypot(double(x - press.X), double(y - press.Y)) / 100;
        const double allowed = t * 150;
        const uint8_t* q = p + size_t(x) * 3;
        if (std::abs(q[2] - sr) > allowed || std::abs(q[1] - sg) > allowed || std::abs(q[0] - sb) > allowed) continue;
        if (!Selected(cells, x, y)) continue;
        marks[size_t(y) * size_t(W) + size_t(x)] = 1;
      }
    }
  });
  ApplyFillMarks(picture, marks, wa, o, src, cells, pix, true);
  return true;
}

// --- Deformer ---------------------------------------------------------------------------------

TRect DeformAt(TBitmap& picture, const TBitmap& source, TPoint centre, int intensity, int radius, int type,
               const tmaskarray* cells) {
  // Works over the overlap of the two pictures, which must be at least 3×3 with a positive radius;
  // otherwise it returns an empty rectangle. Each target pixel is written from `source` while the
  // rows run in parallel, so the result depends on source staying unchanged during the call. Only
  // the first three channels are written.
  const int W = std::min(picture.Width(), source.Width()), H = std::min(picture.Height(), source.Height());
  if (radius <= 0 || W < 3 || H < 3) return TRect{};
  const int u = centre.X, v = centre.Y;
  const double a = intensity, b = radius;
  const int x0 = std::max(0, u - radius), x1 = std::min(W - 1, u + radius);
  const int y0 = std::max(0, v - radius), y1 = std::min(H - 1, v + radius);
  if (x0 > x1 || y0 > y1) return TRect{};
  const int sbpp = source.PixelFormat() == pf32bit ? 4 : 3;
  const int pbpp = picture.PixelFormat() == pf32bit ? 4 : 3;
  ParallelRows(y0, y1 + 1, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* out = picture.ScanLine(y);
      for (int x = x0; x <= x1; ++x) {
        const double dx = x - u, dy = y - v;
        const double d = std::sqrt(dx * dx + dy * dy);
        // For the bulge, the shift rises linearly from 0 at the centre to a peak at half the
        // radius, then falls to 0 at the rim. With radius 40 and intensity 20, the peak at
        // distance 20 is 20 × 10 / 40 = 5. For the other types, the shift is (a / 2)(1 − √(d /
        // b)), which is largest at the centre and 0 at the rim.
        const double D = type == dtBulge ? (b / 2 - std::abs(b / 2 - d)) * (a / 2) / b : (a / 2) * (1 - std::sqrt(d / b));
        // A zero or negative shift, which includes every pixel beyond the radius, leaves the pixel
        // as it is.
        if (D <= 0) continue;
        double sx, sy;
        if (type == dtPinch || type == dtBulge) {
          // The centre has no direction: it keeps its value.
          if (d == 0) continue;
          // Pinch samples from farther out along the same direction, and bulge from nearer in,
          // never past the centre. The direction comes from the angle of |dy / dx|, and the signs
          // of dx and dy pick the quadrant.
          const double E = type == dtPinch ? d + D : std::max(d - D, 0.0);
          const double t = dx == 0 ? std::numbers::pi / 2 : std::abs(std::atan(dy / dx));
          sy = dy <= 0 ? v - std::sin(t) * E : v + std::sin(t) * E;
          sx = dx <= 0 ? u - std::cos(t) * E : u + std::cos(t) * E;
        } else {
          // The whirl turns the sample point about the centre by shift × 7 / 360 radians; the
          // clockwise type turns the other way.
          double e = D * 7 / 360;
          if (type == dtWhirlClockwise) e = -e;
          sy = std::cos(e) * dy + std::sin(e) * dx + v;
          sx = std::cos(e) * dx - std::sin(e) * dy + u;
        }
        const int ix = int(std::trunc(sx)), iy = int(std::trunc(sy));
        // The sample must lie one pixel inside the border so that the bilinear read of ix + 1 and
        // iy + 1 stays in range. Samples that land on the border or outside leave the pixel
        // unchanged.
        if (!(ix > 0 && ix < W - 1 && iy > 0 && iy < H - 1)) continue;
        if (!Selected(cells, x, y)) continue;
        const double fx = sx - ix, fy = sy - iy;
        const uint8_t* r0 = source.ScanLine(iy) + size_t(ix) * size_t(sbpp);
        const uint8_t* r1 = source.ScanLine(iy + 1) + size_t(ix) * size_t(sbpp);
        uint8_t* q = out + size_t(x) * size_t(pbpp);
        for (int k = 0; k < 3; ++k) {
          const double top = r0[k] * (1 - fx) + r0[k + sbpp] * fx;
          const double bottom = r1[k] * (1 - fx) + r1[k + sbpp] * fx;
          q[k] = Clamp255(Round(top * (1 - fy) + bottom * fy));
        }
      }
    }
  });
  picture.Changed();
  // The box of the radius square, clipped to the pictures, with right and bottom exclusive.
  return TRect{x0, y0, x1 + 1, y1 + 1};
}
