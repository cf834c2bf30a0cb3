// Rendering of TIEBitmap pictures into 24-bit destinations and onto canvases.
#include "imaging/ie_render.h"

#include <cmath>
#include <cstring>

#include "imaging/cmyk_conversion.h"
#include "imaging/ie_routines.h"
#include "imaging/packed_dib.h"
#include "imaging/resamplers.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// ---- per-layout pixel formulas: source row and column to a colour ----------

inline TIERGB PixelRGB24(const uint8_t* row, int c) { return TIERGB{row[3 * c], row[3 * c + 1], row[3 * c + 2]}; }
// A set bit becomes white (255 on all three channels) and a clear bit black.
inline TIERGB PixelBW1(const uint8_t* row, int c) {
  const uint8_t v = GetPixelBit(row, c) ? 255 : 0;
  return TIERGB{v, v, v};
}
inline TIERGB PixelGray8(const uint8_t* row, int c) { return TIERGB{row[c], row[c], row[c]}; }
// Only the high byte of each 16-bit sample is kept, so 4660 (0x1234) renders as 18 on every
// channel.
inline TIERGB PixelGray16(const uint8_t* row, int c) {
  uint16_t w;
  std::memcpy(&w, row + 2 * c, 2);
  const uint8_t v = uint8_t(w >> 8);
  return TIERGB{v, v, v};
}
inline TIERGB PixelFloat(const uint8_t* row, int c) {
  float f;
  std::memcpy(&f, row + 4 * c, 4);
  // The exact product (a float product rounds 1.0078431 x 255 up to 257),
  // truncated to 64 bits, then its low byte; beyond that range (or NaN) the
  // value has no integer and the render stops with an error.
  const double p = double(f) * 255;
  // The negated test also rejects NaN, because every comparison with NaN is false; 0.5, for
  // example, gives 127.5 and renders as 127.
  if (!(std::fabs(p) < 9.2e18)) throw EConvertError("Floating point pixel out of range");
  const uint8_t v = uint8_t(static_cast<int64_t>(p));
  return TIERGB{v, v, v};
}
// The four bytes are read as one 32-bit value in host byte order and converted by IECMYKToRGB.
inline TIERGB PixelCMYK(const uint8_t* row, int c) {
  uint32_t v;
  std::memcpy(&v, row + 4 * c, 4);
  return IECMYKToRGB(v);
}
// L is taken as an unsigned byte, a and b as signed bytes.
inline TIERGB PixelCIELab(const uint8_t* row, int c) {
  const uint8_t* p = row + 3 * c;
  return CIELabToRGB(p[0], int8_t(p[1]), int8_t(p[2]));
}
// Each channel keeps the high byte of its word, and the words are placed in reverse order: the
// third word goes into the first member, as the third byte does not in PixelRGB24, giving the
// blue-green-red order RenderRows writes.
inline TIERGB PixelRGB48(const uint8_t* row, int c) {
  uint16_t w[3];
  std::memcpy(w, row + 6 * c, 6);  // red word first
  return TIERGB{uint8_t(w[2] >> 8), uint8_t(w[1] >> 8), uint8_t(w[0] >> 8)};
}

// The caller's row table is used for row y only when it reaches y and holds a non-null pointer
// there; the size_t cast makes a negative y fail the bound test.
uint8_t* DestRow(const TIERowRenderArgs& a, int y) {
  if (a.DestRows != nullptr && size_t(y) < a.DestRows->size() && (*a.DestRows)[size_t(y)] != nullptr)
    return (*a.DestRows)[size_t(y)];
  return IERowOf(*a.Dest, y);
}

// The row loop around one pixel formula; blended (the Alpha renderers) with
// a = min(transparency, alpha byte) where the alpha channel is in use.
template <class Pixel>
void RenderRows(TIEBitmap& source, const TIERowRenderArgs& a, Pixel pixel, bool blend, bool repeatRows) {
  // The alpha plane is read only when blending and the caller marked it in use.
  TIEBitmap* alpha = blend && a.AlphaInUse ? source.GetAlphaChannel() : nullptr;
  const size_t rowBytes = size_t(a.Dest->GetRowLength());
  // The last rendered destination row and the source row it came from; -1 means no row matches
  // yet.
  std::vector<uint8_t> previous;
  int previousSource = -1;
  for (int y = a.FirstRow; y <= a.LastRow; ++y) {
    const int r = a.Rows[y];
    // When enlarging, consecutive destination rows map to the same source row, so the previous
    // output row is copied instead of being sampled again; only BW1 and RGB24 ask for this, and
    // only with RowCopy.
    if (repeatRows && a.RowCopy && r == previousSource) {
      std::memcpy(DestRow(a, y), previous.data(), rowBytes);
      continue;
    }
    const uint8_t* alphaRow = nullptr;
    // The alpha row is copied into a local buffer for each rendered row.
    std::vector<uint8_t> alphaCopy;
    if (alpha != nullptr) {
      const uint8_t* ar = IERowOf(*alpha, r);
      alphaCopy.assign(ar, ar + alpha->GetWidth());
      alphaRow = alphaCopy.data();
    }
    const uint8_t* src = IERowOf(source, r);
    uint8_t* out = DestRow(a, y);
    for (int x = a.FirstCol; x <= a.LastCol; ++x) {
      const int c = a.Columns[x];
      const TIERGB s = pixel(src, c);
      // Three bytes per destination pixel, stored blue, green, red.
      uint8_t* d = out + 3 * x;
      if (!blend) {
        d[0] = s.b;
        d[1] = s.g;
        d[2] = s.r;
      } else {
        // The per-column transparency table is indexed by source column; without it the single
        // transparency applies.
        const int t = a.TransparencyRow != nullptr ? a.TransparencyRow[c] : a.Transparency;
        // The weight is the smaller of transparency and alpha: transparency 128 with alpha 200
        // blends at 128.
        const int w = alphaRow != nullptr ? IntMin(t, alphaRow[c]) : t;
        d[0] = RenderBlend(d[0], s.b, w);
        d[1] = RenderBlend(d[1], s.g, w);
        d[2] = RenderBlend(d[2], s.r, w);
      }
    }
    // Kept so that a following destination row with the same source row can reuse it.
    if (repeatRows && a.RowCopy) {
      previous.assign(out, out + rowBytes);
      previousSource = r;
    }
  }
}

// The renderer of the source's layout: the Alpha variant when the
// transparency is below 255 or the alpha channel is in use.
void RenderByLayout(TIEBitmap& s, const TIERowRenderArgs& a) {
  // An opaque render (255) without alpha uses the plain renderer; anything else uses the Alpha
  // variant.
  const bool blend = a.Transparency < 255 || a.AlphaInUse;
  switch (s.GetPixelFormat()) {
    case ieRGB24: blend ? s.RenderRowRGB24Alpha(a) : s.RenderRowRGB24(a); break;
    case ieBW1: blend ? s.RenderRowBW1Alpha(a) : s.RenderRowBW1(a); break;
    case ieGray8: blend ? s.RenderRowGray8Alpha(a) : s.RenderRowGray8(a); break;
    case iePalette8: blend ? s.RenderRowPalette8Alpha(a) : s.RenderRowPalette8(a); break;
    case ieGray16: blend ? s.RenderRowGray16Alpha(a) : s.RenderRowGray16(a); break;
    case ie32f: blend ? s.RenderRowFloatAlpha(a) : s.RenderRowFloat(a); break;
    case ieCMYK: blend ? s.RenderRowCMYKAlpha(a) : s.RenderRowCMYK(a); break;
    case ieCIELab: blend ? s.RenderRowCIELabAlpha(a) : s.RenderRowCIELab(a); break;
    case ieRGB48: blend ? s.RenderRowRGB48Alpha(a) : s.RenderRowRGB48(a); break;
    // Layouts not listed draw nothing.
    default: break;
  }
}

// The resampled path: the source rectangle filtered to the destination size
// into a temporary picture, then rendered 1:1.
void RenderResampled(TIEBitmap& source, TIEBitmap& dest, const TIERenderParams& p, int dx, int dy, int dw, int dh,
                     int sx, int sy, int sw, int sh) {
  const TIEPixelLayout layout = source.GetPixelFormat();
  const bool projection = p.Filter == rfProjectBW || p.Filter == rfProjectWB;
  const bool alphaUsed = p.UseAlpha && source.HasAlphaChannel();
  TIEBitmap target;
  // Only BW1 and RGB24 arrive here; BW1 being reduced, without alpha or a projection filter, takes
  // the gray reduction of the else branch instead.
  if (layout == ieRGB24 || sw < dw || alphaUsed || projection) {
    if (sw <= 0 || sh <= 0) return;
    TIEBitmap crop;
    crop.Allocate(sw, sh, layout);
    // The source rectangle is copied to the origin of a crop of its own size, so the filters see
    // only that rectangle.
    source.CopyRectTo(&crop, sx, sy, 0, 0, sw, sh);
    if (alphaUsed) {
      TIEBitmap* sourceAlpha = source.GetAlphaChannel();
      sourceAlpha->CopyRectTo(crop.GetAlphaChannel(), sx, sy, 0, 0, sw, sh);
      // The full mark is copied so the second pass can still skip an opaque alpha plane.
      crop.GetAlphaChannel()->SetFull(sourceAlpha->Full());
    }
    // Projection filters keep a 1-bit result; other filters produce 24-bit.
    if (layout == ieBW1) {
      target.Allocate(dw, dh, projection ? ieBW1 : ieRGB24);
      ResampleBWFiltered(crop, target, p.Filter);
    } else {
      target.Allocate(dw, dh, ieRGB24);
      ResampleIEBitmap(crop, target, p.Filter, TIEProgressRec{});
    }
    // The alpha plane is resampled with the same filter to the same size as the picture.
    if (alphaUsed) {
      TIEBitmap* targetAlpha = target.GetAlphaChannel();
      ResampleGray8Plane(*crop.GetAlphaChannel(), *targetAlpha, p.Filter);
      targetAlpha->SetFull(crop.GetAlphaChannel()->Full());
    }
  } else {
    target.Allocate(dw, dh, ieRGB24);
    // The last two arguments are the inclusive last row and last column of the source rectangle.
    ReduceBWRectToGray(source, sx, sy, target, sy + sh - 1, sx + sw - 1);
  }
  // The second pass has equal sizes and rfNone, so it takes the unscaled path and never comes back
  // here; the caller's tables are not passed on.
  TIERenderParams q;
  q.DestX = dx;
  q.DestY = dy;
  q.DestWidth = q.SourceWidth = dw;
  q.DestHeight = q.SourceHeight = dh;
  q.UseAlpha = p.UseAlpha;
  q.RowCopy = p.RowCopy;
  q.Transparency = p.Transparency;
  q.Filter = rfNone;
  q.Update = p.Update;
  RenderToTIEBitmap(target, dest, q);
}

}  // namespace

// ---- the row renderers of TIEBitmap ------------------------------------------

void TIEBitmap::RenderRowRGB24(const TIERowRenderArgs& a) {
  // With both tables the generic row loop runs; without them the source is assumed to be at 1:1.
  if (a.Rows != nullptr && a.Columns != nullptr) {
    RenderRows(*this, a, PixelRGB24, false, true);
    return;
  }
  // 1:1 without tables: one span per row, up to the source's right edge.
  const int sourceX = a.FirstCol - a.DestX + a.SourceX;
  // The span is cut at the source's right edge.
  const int count = IntMin(a.LastCol - a.FirstCol + 1, GetWidth() - sourceX);
  if (count <= 0 || sourceX < 0) return;
  for (int y = a.FirstRow; y <= a.LastRow; ++y) {
    const int r = y - a.DestY + a.SourceY;
    // Destination rows whose source row falls outside the picture are skipped.
    if (r < 0 || r >= GetHeight()) continue;
    std::memcpy(DestRow(a, y) + size_t(a.FirstCol) * 3, IERowOf(*this, r) + size_t(sourceX) * 3, size_t(count) * 3);
  }
}
void TIEBitmap::RenderRowRGB24Alpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelRGB24, true, true); }
void TIEBitmap::RenderRowBW1(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelBW1, false, true); }
void TIEBitmap::RenderRowBW1Alpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelBW1, true, true); }
// Formats other than BW1 and RGB24 never reuse the previous row.
void TIEBitmap::RenderRowGray8(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelGray8, false, false); }
void TIEBitmap::RenderRowGray8Alpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelGray8, true, false); }
void TIEBitmap::RenderRowPalette8(const TIERowRenderArgs& a) {
  const TIERGB* palette = PaletteData();
  // A palette picture without a palette renders nothing.
  if (palette == nullptr || GetPaletteLength() == 0) return;  // nothing without a palette
  RenderRows(*this, a, [palette](const uint8_t* row, int c) { return palette[row[c]]; }, false, false);
}
void TIEBitmap::RenderRowPalette8Alpha(const TIERowRenderArgs& a) {
  const TIERGB* palette = PaletteData();
  if (palette == nullptr || GetPaletteLength() == 0) return;
  RenderRows(*this, a, [palette](const uint8_t* row, int c) { return palette[row[c]]; }, true, false);
}
void TIEBitmap::RenderRowGray16(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelGray16, false, false); }
void TIEBitmap::RenderRowGray16Alpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelGray16, true, false); }
void TIEBitmap::RenderRowFloat(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelFloat, false, false); }
void TIEBitmap::RenderRowFloatAlpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelFloat, true, false); }
void TIEBitmap::RenderRowCMYK(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelCMYK, false, false); }
void TIEBitmap::RenderRowCMYKAlpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelCMYK, true, false); }
void TIEBitmap::RenderRowCIELab(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelCIELab, false, false); }
void TIEBitmap::RenderRowCIELabAlpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelCIELab, true, false); }
void TIEBitmap::RenderRowRGB48(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelRGB48, false, false); }
void TIEBitmap::RenderRowRGB48Alpha(const TIERowRenderArgs& a) { RenderRows(*this, a, PixelRGB48, true, false); }

void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, const TIERenderParams& p) {
  // Access to the source is held for the whole call.
  TIEAccessGuard sourceAccess(&source, 1);
  int dx = p.DestX, dy = p.DestY, dw = p.DestWidth, dh = p.DestHeight;
  int sx = p.SourceX, sy = p.SourceY, sw = p.SourceWidth, sh = p.SourceHeight;
  // Any zero size is a no-op, and only 24-bit destinations are drawn on.
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  if (dest.GetPixelFormat() != ieRGB24) return;
  const int W = dest.GetWidth(), H = dest.GetHeight();
  const int SW = source.GetWidth(), SH = source.GetHeight();
  if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return;
  // A start beyond the right or bottom edge draws nothing.
  if (dy > H - 1 || dx > W - 1) return;

  // Clipping against the destination, the source following by the scale.
  const double scaleY = double(sh) / dh, scaleX = double(sw) / dw;
  // A part cut off at the top removes its scaled share of source rows: dy -10 with scale 2 moves
  // sy down 20, shortens sh by 20 and dh by 10.
  if (dy < 0) {
    const int d = Trunc(-dy * scaleY);
    sy += d;
    sh -= d;
    dh += dy;
    dy = 0;
  }
  if (dx < 0) {
    const int d = Trunc(-dx * scaleX);
    sx += d;
    sw -= d;
    dw += dx;
    dx = 0;
  }
  // Overflow at the bottom: dy 90, dh 30 on a 100-row target shortens sh by 20 x scaleY and sets
  // dh to 10.
  if (dy + dh > H) {
    sh -= Trunc((dy + dh - H) * scaleY);
    dh = H - dy;
  }
  if (dx + dw > W) {
    sw -= Trunc((dx + dw - W) * scaleX);
    dw = W - dx;
  }
  // The clamps keep every coordinate inside both pictures after the scaled adjustments.
  dx = IntClamp(dx, 0, W - 1);
  dy = IntClamp(dy, 0, H - 1);
  dw = IntClamp(dw, 0, W);
  dh = IntClamp(dh, 0, H);
  sx = IntClamp(sx, 0, SW - 1);
  sy = IntClamp(sy, 0, SH - 1);
  sw = IntClamp(sw, 0, SW);
  sh = IntClamp(sh, 0, SH);

  const TIEPixelLayout layout = source.GetPixelFormat();
  // Filtered resampling covers only BW1 and RGB24 with different sizes; other layouts fall through
  // to nearest sampling.
  if (p.Filter != rfNone && (sw != dw || sh != dh) && (layout == ieBW1 || layout == ieRGB24)) {
    RenderResampled(source, dest, p, dx, dy, dw, dh, sx, sy, sw, sh);
    return;
  }
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;

  // Destination rows: the caller's table; rows it does not hold are taken
  // from the destination itself.
  std::vector<uint8_t*>* destRows = p.Tables.DestRows;

  // Steps in units of 1/16384 of a source pixel; both equal 16384 exactly when the sizes match.
  const int stepY = Trunc(double(sh) / dh * 16384), stepX = Trunc(double(sw) / dw * 16384);
  int lastRow = IntMin(dy + dh - 1, H - 1), lastCol = IntMin(dx + dw - 1, W - 1);
  int firstCol = dx, firstRow = dy;
  // The update rectangle narrows the range; its Right and Bottom are treated as the last column
  // and row drawn.
  if (p.Update != nullptr) {
    firstCol = IntMax(p.Update->Left, firstCol);
    lastCol = IntMin(p.Update->Right, lastCol);
    firstRow = IntMax(p.Update->Top, firstRow);
    lastRow = IntMin(p.Update->Bottom, lastRow);
  }
  firstCol = IntClamp(firstCol, 0, W - 1);
  lastCol = IntClamp(lastCol, 0, W - 1);
  firstRow = IntClamp(firstRow, 0, H - 1);
  lastRow = IntClamp(lastRow, 0, H - 1);
  if (firstCol > lastCol || firstRow > lastRow) return;

  std::vector<int32_t>* callerRows = p.Tables.Rows;
  std::vector<int32_t>* callerCols = p.Tables.Columns;
  // The caller's tables are used only when they reach the last row or column; trailing entries
  // that point past the source then shrink the range.
  const bool keptRows = callerRows != nullptr && callerRows->size() >= size_t(lastRow + 1);
  const bool keptCols = callerCols != nullptr && callerCols->size() >= size_t(lastCol + 1);
  if (keptRows)
    while (lastRow >= firstRow && (*callerRows)[size_t(lastRow)] >= SH) --lastRow;
  if (keptCols)
    while (lastCol >= firstCol && (*callerCols)[size_t(lastCol)] >= SW) --lastCol;
  if (firstCol > lastCol || firstRow > lastRow) return;

  TIEBitmap* alpha = nullptr;
  // A full alpha plane is opaque everywhere, so it is left out and no blending is done for it.
  if (p.UseAlpha && source.HasAlphaChannel() && !source.GetAlphaChannel()->Full()) alpha = source.GetAlphaChannel();

  TIERowRenderArgs args;
  args.DestRows = destRows;
  args.Dest = &dest;
  args.RowCopy = p.RowCopy;
  args.FirstRow = firstRow;
  args.LastRow = lastRow;
  args.FirstCol = firstCol;
  args.LastCol = lastCol;
  args.DestX = dx;
  args.DestY = dy;
  args.SourceX = sx;
  args.SourceY = sy;
  args.AlphaInUse = alpha != nullptr;
  args.Transparency = p.Transparency;

  // 1:1 opaque 24-bit: no tables, the renderer copies row spans.
  if (stepX == 16384 && stepY == 16384 && layout == ieRGB24 && p.Transparency == 255 && alpha == nullptr) {
    source.RenderRowRGB24(args);
    return;
  }

  // Tables the caller keeps are used as they are; the others are built for
  // this call only and the caller's own stay untouched.
  std::vector<int32_t> localRows, localCols;
  // The references bind to the caller's table when it is kept, otherwise to the local one.
  std::vector<int32_t>& rowTable = keptRows ? *callerRows : localRows;
  std::vector<int32_t>& colTable = keptCols ? *callerCols : localCols;
  if (!keptRows) {
    // Sized to the whole destination height with zeros outside the range: dy 0, sy 0, scale 2 map
    // row 3 to source row 6.
    rowTable.assign(size_t(H), 0);
    for (int y = firstRow; y <= lastRow; ++y)
      rowTable[size_t(y)] = IntClamp(Trunc((y - dy) * scaleY + sy), 0, SH - 1);
  }
  if (!keptCols) {
    colTable.assign(size_t(W), 0);
    for (int x = firstCol; x <= lastCol; ++x)
      colTable[size_t(x)] = IntClamp(Trunc((x - dx) * scaleX + sx), 0, SW - 1);
  }
  args.Rows = rowTable.data();
  args.Columns = colTable.data();
  // One transparency per source column when the source is not opaque.
  std::vector<uint8_t> transparencyRow;
  if (p.Transparency < 255) {
    // One entry per source column, all equal, read by RenderRows through the source column.
    transparencyRow.assign(size_t(SW), p.Transparency);
    args.TransparencyRow = transparencyRow.data();
  }
  // The alpha plane is held only while the row renderer runs; a null alpha holds nothing.
  TIEAccessGuard alphaAccess(alpha, 1);
  RenderByLayout(source, args);
}

// The short forms' arguments as one parameter record.
static TIERenderParams MakeRenderParams(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                                        uint8_t transparency, TResampleFilter filter) {
  // Fields not set here keep their defaults, so UseAlpha, RowCopy, Update and the tables are off.
  TIERenderParams p;
  p.DestX = dx;
  p.DestY = dy;
  p.DestWidth = dw;
  p.DestHeight = dh;
  p.SourceX = sx;
  p.SourceY = sy;
  p.SourceWidth = sw;
  p.SourceHeight = sh;
  p.Transparency = transparency;
  p.Filter = filter;
  return p;
}

void RenderToTIEBitmap(TIEBitmap& source, TIEBitmap& dest, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                       int sh, uint8_t transparency, TResampleFilter filter) {
  RenderToTIEBitmap(source, dest, MakeRenderParams(dx, dy, dw, dh, sx, sy, sw, sh, transparency, filter));
}

void RenderToTBitmap(TIEBitmap& source, TBitmap& bitmap, const TIERenderParams& params) {
  // RenderToTIEBitmap draws only into 24-bit destinations, so the bitmap is converted first.
  if (bitmap.PixelFormat() != pf24bit) bitmap.SetPixelFormat(pf24bit);
  TIEBitmap view;
  view.EncapsulateTBitmap(&bitmap, true);
  RenderToTIEBitmap(source, view, params);
  // The bitmap is told its pixels changed after the render wrote through the view.
  bitmap.Changed();
}

void RenderToTBitmap(TIEBitmap& source, TBitmap& bitmap, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                     int sh, uint8_t transparency, TResampleFilter filter) {
  RenderToTBitmap(source, bitmap, MakeRenderParams(dx, dy, dw, dh, sx, sy, sw, sh, transparency, filter));
}

// ===========================================================================
// Canvas drawing

void BuildGammaTable(double gamma, uint8_t table[256]) {
  // Each entry is 255 x (i/255)^(1/gamma), rounded and clamped: gamma 2 maps 64 to 128.
  for (int i = 0; i < 256; ++i) table[i] = ClampToByte(Round(255 * FloatPower(i / 255.0, 1 / gamma)));
}

void DrawPackedDIB(TCanvas& canvas, const std::vector<uint8_t>& dib, int dx, int dy, int dw, int dh, int sx, int sy,
                   int sw, int sh) {
  // A block too short for its header (the empty block of an inverted
  // rectangle) draws nothing. Sides of opposite signs mirror the picture.
  if (dib.size() < 40 || dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  // The 16-bit bit count sits 14 bytes into the 40-byte info header.
  uint16_t bits;
  std::memcpy(&bits, dib.data() + 14, 2);
  // The pixel data follows both headers and, at 8 bits or fewer, a palette of 2^bits four-byte
  // entries: 8 bits give 1078, 24 bits give 54.
  const uint32_t offset = 14 + 40 + (bits <= 8 ? (1u << bits) * 4 : 0);
  // The block as a BMP file image, read by the platform bitmap.
  TMemoryStream stream;
  const uint32_t fileSize = uint32_t(14 + dib.size());
  const uint32_t zero = 0;
  // A BMP file header: the signature, the file size, four reserved zero bytes and the offset to
  // the pixel data.
  stream.Write("BM", 2);
  stream.Write(&fileSize, 4);
  stream.Write(&zero, 4);
  stream.Write(&offset, 4);
  stream.Write(dib.data(), int64_t(dib.size()));
  // Rewound so the bitmap reads the image from its start.
  stream.Seek(0, TSeekOrigin::soBeginning);
  TBitmap picture;
  picture.LoadFromStream(stream);
  // The canvas's copy mode is restored after the copy.
  const TCopyMode saved = canvas.CopyMode;
  canvas.CopyMode = cmSrcCopy;
  canvas.CopyRect(Rect(dx, dy, dx + dw, dy + dh), picture, Rect(sx, sy, sx + sw, sy + sh));
  canvas.CopyMode = saved;
}

void StretchDrawToCanvas(TIEBitmap& source, TCanvas& canvas, int x, int y, int w, int h, TResampleFilter filter,
                         double gamma) {
  // An empty picture or a zero size draws nothing.
  if (source.IsEmpty() || w == 0 || h == 0) return;
  const int W = source.GetWidth(), H = source.GetHeight();
  // Without a filter and with gamma 0 or 1 the whole picture goes as one DIB and the canvas does
  // the stretching.
  if (filter == rfNone && (gamma == 0 || gamma == 1)) {
    // A negative width or height draws the picture mirrored.
    DrawPackedDIB(canvas, TIEBitmapToDIB(source, 0, 0, 0, 0), x, y, w, h, 0, 0, W, H);
    return;
  }
  // Only the direct path above can mirror.
  if (w < 0 || h < 0) return;  // no temporary picture of a negative size
  const int64_t rowBytes = CalcRowLength(w, 24, 32);
  // Rows per band, chosen so that each band's DIB stays near the file threshold, at least 1 and at
  // most h: a threshold of 1000000 at width 1000 (3000-byte rows) gives 333 rows.
  const int band = int(std::min<int64_t>(h, std::max<int64_t>(1, source.FileThreshold() / rowBytes)));

  const TIEPixelLayout layout = source.GetPixelFormat();
  TIEBitmap picture;
  // Without a filter, or for layouts other than BW1 and RGB24, the picture is stretched in its own
  // layout.
  if (filter == rfNone || (layout != ieBW1 && layout != ieRGB24)) {
    picture.Allocate(w, h, layout);
    StretchIEBitmap(source, picture, TIEProgressRec{});
  } else if (layout == ieBW1) {
    picture.Allocate(w, h, (filter == rfProjectBW || filter == rfProjectWB) ? ieBW1 : ieRGB24);
    ResampleBWFiltered(source, picture, filter);
  } else {
    picture.Allocate(w, h, ieRGB24);
    ResampleIEBitmap(source, picture, filter, TIEProgressRec{});
  }
  canvas.CopyMode = cmSrcCopy;
  // Gamma is applied only to 24-bit pictures, and only for a positive gamma other than 1.
  if (picture.GetPixelFormat() == ieRGB24 && gamma != 1 && gamma > 0) {
    uint8_t table[256];
    BuildGammaTable(gamma, table);
    for (int r = 0; r < h; ++r) {
      uint8_t* row = IERowOf(picture, r);
      // Only the w x 3 pixel bytes are mapped; row padding is untouched.
      for (int i = 0; i < w * 3; ++i) row[i] = table[row[i]];
    }
  }
  for (int top = 0; top < h; top += band) {
    const int count = IntMin(band, h - top);
    // Each band is converted and drawn on its own at its offset below the top.
    DrawPackedDIB(canvas, TIEBitmapToDIB(picture, 0, top, w, top + count), x, y + top, w, count, 0, 0, w, count);
  }
}

void DrawToCanvas(TIEBitmap& source, TCanvas& canvas, int x, int y) {
  // Natural size, no filter and gamma 0 select the direct single-DIB path.
  StretchDrawToCanvas(source, canvas, x, y, source.GetWidth(), source.GetHeight(), rfNone, 0);
}
