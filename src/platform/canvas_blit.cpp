// Block copies: a source rectangle onto a destination rectangle through the
// copy mode (a ternary raster operation of brush pattern, source and
// destination), stretched by nearest neighbour: destination column i of a
// w-wide copy reads source column i * sourceWidth / w, rows likewise. Opposite
// signs of the widths (or heights) mirror the copy. Pixels whose source falls
// outside the source bitmap are left alone.
//
// Between two 32-bit bitmaps all four bytes go through the operation (a plain
// copy keeps the 4th byte); from any other source the 4th byte becomes 0.
#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/canvas_pixels.h"

using namespace canvas_detail;

namespace {

using i64 = int64_t;

// Any ternary raster operation from its truth table: bit (P*4 + S*2 + D).
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

bool UsesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

// Source index for each destination index of a clipped range, -1 outside.
std::vector<int> AxisMap(i64 destStart, i64 destLen, i64 srcStart, i64 srcLen, bool mirror, int destLimit,
                         int srcLimit, i64& first) {
  i64 lo = std::max<i64>(destStart, 0), hi = std::min<i64>(destStart + destLen, destLimit);
  first = lo;
  std::vector<int> map;
  if (lo >= hi) return map;
  map.resize(size_t(hi - lo));
  for (i64 d = lo; d < hi; ++d) {
    i64 i = d - destStart;
    i64 j = i64(__int128(i) * srcLen / destLen);
    if (mirror) j = srcLen - 1 - j;
    i64 src = srcStart + j;
    map[size_t(d - lo)] = (src >= 0 && src < srcLimit) ? int(src) : -1;
  }
  return map;
}

}  // namespace

void TCanvas::Draw(int x, int y, const TBitmap& source) {
  CopyRect(Bounds(x, y, source.Width(), source.Height()), source, Rect(0, 0, source.Width(), source.Height()));
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source) {
  CopyRect(dest, source, Rect(0, 0, source.Width(), source.Height()));
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
  Surface ds(owner_);
  const uint8_t code = uint8_t((uint32_t(CopyMode) >> 16) & 0xFF);
  const bool useSrc = UsesSource(code);
  const int sbpp = source.PixelFormat() == pfCustom ? 0 : BitsPerPixelOf(source.PixelFormat());
  if (!ds.Drawable() || (useSrc && (source.Empty() || sbpp == 0))) return;

  i64 dw = i64(dest.Right) - dest.Left, dh = i64(dest.Bottom) - dest.Top;
  i64 sw = i64(sourceRect.Right) - sourceRect.Left, sh = i64(sourceRect.Bottom) - sourceRect.Top;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  const bool mirrorX = (dw < 0) != (sw < 0), mirrorY = (dh < 0) != (sh < 0);
  i64 dl = dw < 0 ? dest.Right : dest.Left, dt = dh < 0 ? dest.Bottom : dest.Top;
  i64 sl = sw < 0 ? sourceRect.Right : sourceRect.Left, st = sh < 0 ? sourceRect.Bottom : sourceRect.Top;
  dw = std::abs(dw), dh = std::abs(dh), sw = std::abs(sw), sh = std::abs(sh);

  i64 x0 = 0, y0 = 0;
  const std::vector<int> mapX = AxisMap(dl, dw, sl, sw, mirrorX, ds.Width(), source.Width(), x0);
  const std::vector<int> mapY = AxisMap(dt, dh, st, sh, mirrorY, ds.Height(), source.Height(), y0);
  if (mapX.empty() || mapY.empty()) return;

  const bool sameBitmap = &source == &owner_;
  const bool keepFourth = ds.Bpp() == 32 && sbpp == 32;

  // Plain unstretched copy between equal 24- or 32-bit layouts: whole rows.
  if (code == 0xCC && dw == sw && dh == sh && !mirrorX && !mirrorY && sbpp == ds.Bpp() &&
      (sbpp == 24 || sbpp == 32) && std::find(mapX.begin(), mapX.end(), -1) == mapX.end() &&
      std::find(mapY.begin(), mapY.end(), -1) == mapY.end()) {
    const size_t bytes = size_t(sbpp / 8) * mapX.size(), srcOff = size_t(sbpp / 8) * size_t(mapX[0]),
                 dstOff = size_t(sbpp / 8) * size_t(x0);
    const int n = int(mapY.size());
    const bool upward = sameBitmap && y0 > mapY[0];  // rows move down: copy from the bottom
    for (int k = 0; k < n; ++k) {
      int i = upward ? n - 1 - k : k;
      std::memmove(owner_.ScanLine(int(y0) + i) + dstOff, source.ScanLine(mapY[size_t(i)]) + srcOff, bytes);
    }
    owner_.Changed();
    return;
  }

  // Source pixels as packed values over the columns in use; a copy within one
  // bitmap takes a snapshot of the source area first.
  int sx0 = 0, sx1 = -1, sy0 = 0, sy1 = -1;
  if (useSrc) {
    sx0 = source.Width(), sy0 = source.Height();
    for (int v : mapX)
      if (v >= 0) sx0 = std::min(sx0, v), sx1 = std::max(sx1, v);
    for (int v : mapY)
      if (v >= 0) sy0 = std::min(sy0, v), sy1 = std::max(sy1, v);
    if (sx1 < sx0 || sy1 < sy0) return;
  }
  const size_t spanW = size_t(sx1 - sx0 + 1);
  std::vector<uint32_t> snapshot, rowBuf(useSrc ? spanW : 0);
  auto convertRow = [&](int sy, uint32_t* out) {
    const uint8_t* row = source.ScanLine(sy);
    for (int sx = sx0; sx <= sx1; ++sx) {
      uint32_t v = ReadPixel(source, sbpp, row, sx);
      out[sx - sx0] = sbpp == 32 ? v : (v & kRgbMask);
    }
  };
  if (useSrc && sameBitmap) {
    snapshot.resize(spanW * size_t(sy1 - sy0 + 1));
    for (int sy = sy0; sy <= sy1; ++sy) convertRow(sy, snapshot.data() + spanW * size_t(sy - sy0));
  }
  int cachedRow = -1;
  auto sourceRow = [&](int sy) -> const uint32_t* {
    if (!snapshot.empty()) return snapshot.data() + spanW * size_t(sy - sy0);
    if (sy != cachedRow) convertRow(sy, rowBuf.data()), cachedRow = sy;
    return rowBuf.data();
  };

  auto run = [&](auto op) {
    for (size_t iy = 0; iy < mapY.size(); ++iy) {
      const int sy = mapY[iy];
      if (useSrc && sy < 0) continue;
      const int y = int(y0) + int(iy);
      const uint32_t* srow = useSrc ? sourceRow(sy) : nullptr;
      uint8_t* drow = ds.Row(y);
      for (size_t ix = 0; ix < mapX.size(); ++ix) {
        const int sx = mapX[ix];
        if (useSrc && sx < 0) continue;
        const int x = int(x0) + int(ix);
        const uint32_t s = useSrc ? srow[sx - sx0] : 0;
        const uint32_t p = BrushBgrAt(Brush, x, y);
        const uint32_t r = op(p, s, ds.Get(drow, x));
        ds.PutRaw(drow, x, keepFourth ? r : (r & kRgbMask));
      }
    }
  };
  switch (code) {
    case 0xCC: run([](uint32_t, uint32_t s, uint32_t) { return s; }); break;
    case 0x88: run([](uint32_t, uint32_t s, uint32_t d) { return s & d; }); break;
    case 0xEE: run([](uint32_t, uint32_t s, uint32_t d) { return s | d; }); break;
    case 0x66: run([](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }); break;
    case 0x33: run([](uint32_t, uint32_t s, uint32_t) { return ~s; }); break;
    case 0x44: run([](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }); break;
    case 0x11: run([](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }); break;
    case 0xBB: run([](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }); break;
    case 0x55: run([](uint32_t, uint32_t, uint32_t d) { return ~d; }); break;
    case 0x00: run([](uint32_t, uint32_t, uint32_t) { return 0u; }); break;
    case 0xFF: run([](uint32_t, uint32_t, uint32_t) { return ~0u; }); break;
    case 0xF0: run([](uint32_t p, uint32_t, uint32_t) { return p; }); break;
    case 0xC0: run([](uint32_t p, uint32_t s, uint32_t) { return p & s; }); break;
    case 0x5A: run([](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }); break;
    case 0xFB: run([](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }); break;
    default: run([code](uint32_t p, uint32_t s, uint32_t d) { return Rop3(code, p, s, d); }); break;
  }
  owner_.Changed();
}
