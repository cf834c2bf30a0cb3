#include "imaging/ie_mask.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "imaging/ie_bitmap.h"
#include "imaging/value_senses.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace {

constexpr uint8_t BitOf(int x) { return uint8_t(0x80u >> (x & 7)); }

// Sets (or clears) bits x1..x2 of a 1-bit row.
void WriteBitSpan(uint8_t* row, int x1, int x2, bool set) {
  int firstByte = x1 >> 3, lastByte = x2 >> 3;
  uint8_t firstMask = uint8_t(0xFFu >> (x1 & 7));
  uint8_t lastMask = uint8_t(0xFFu << (7 - (x2 & 7)));
  auto apply = [set](uint8_t& b, uint8_t m) { b = set ? uint8_t(b | m) : uint8_t(b & ~m); };
  if (firstByte == lastByte) {
    apply(row[firstByte], uint8_t(firstMask & lastMask));
    return;
  }
  apply(row[firstByte], firstMask);
  if (lastByte - firstByte > 1) std::memset(row + firstByte + 1, set ? 0xFF : 0x00, size_t(lastByte - firstByte - 1));
  apply(row[lastByte], lastMask);
}

int64_t RowLengthFor(int64_t width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// Floor of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

TIEMask::TIEMask() = default;
TIEMask::~TIEMask() = default;

void TIEMask::EmptyBox() {
  FLeft = FTop = kEmptyBoxLeft;
  FRight = FBottom = 0;
}

void TIEMask::GrowBox(int x, int y) {
  FLeft = std::min(FLeft, x);
  FTop = std::min(FTop, y);
  if (IsEmpty()) return;
  FRight = std::max(FRight, x);
  FBottom = std::max(FBottom, y);
}

// Clamps the four sides into the mask; an empty box stays empty.
void TIEMask::ClampBox() {
  if (IsEmpty()) return;
  auto clamp = [](int v, int hi) { return std::max(0, std::min(v, hi)); };
  FLeft = clamp(FLeft, FWidth - 1);
  FRight = clamp(FRight, FWidth - 1);
  FTop = clamp(FTop, FHeight - 1);
  FBottom = clamp(FBottom, FHeight - 1);
}

TRect TIEMask::BoundingRect() const {
  if (IsEmpty()) return TRect{};
  return Rect(FLeft, FTop, FRight + 1, FBottom + 1);
}

void TIEMask::AllocBits(int width, int height, int bitsPerPixel) {
  if (bitsPerPixel != 1 && bitsPerPixel != 8) throw std::invalid_argument("TIEMask: bits per pixel must be 1 or 8");
  FreeBits();
  EmptyBox();
  FFull = false;
  if (width <= 0 || height <= 0) return;
  if (!PictureSizeAllowed(width, height)) throw EOutOfResources("Mask too large");
  FWidth = width;
  FHeight = height;
  FBitsPerPixel = bitsPerPixel;
  FRowLength = static_cast<int>(RowLengthFor(width, bitsPerPixel));
  FBits.assign(size_t(FRowLength) * size_t(FHeight), 0);
}

void TIEMask::FreeBits() {
  FCache.clear();
  FCacheWidth = FCacheHeight = 0;
  FBits.clear();
  FBits.shrink_to_fit();
  FWidth = FHeight = FBitsPerPixel = FRowLength = 0;
}

uint8_t* TIEMask::GetScanline(int y) { return &FBits[size_t(FHeight - 1 - y) * size_t(FRowLength)]; }
const uint8_t* TIEMask::GetScanline(int y) const { return &FBits[size_t(FHeight - 1 - y) * size_t(FRowLength)]; }

void TIEMask::Resize(int width, int height) {
  if (FBitsPerPixel == 0) return;
  // A size that cannot be held is refused before anything changes, so the
  // mask keeps its rows instead of being left half resized.
  if (width > 0 && height > 0 && !PictureSizeAllowed(width, height)) throw EOutOfResources("Mask too large");
  const int bpp = FBitsPerPixel;
  std::vector<uint8_t> old;
  old.swap(FBits);
  const int oldW = FWidth, oldH = FHeight, oldRow = FRowLength;
  const bool wasFull = FFull;
  FCache.clear();
  FWidth = std::max(0, width);
  FHeight = std::max(0, height);
  if (FWidth == 0 || FHeight == 0) {
    FWidth = FHeight = FRowLength = 0;
    EmptyBox();
    FFull = false;
    return;
  }
  FRowLength = static_cast<int>(RowLengthFor(FWidth, bpp));
  FBits.assign(size_t(FRowLength) * size_t(FHeight), 0);
  // Only the old width's pixels travel: row padding (which Fill also writes)
  // must not turn into selected pixels when the mask grows.
  const int keepW = std::min(oldW, FWidth);
  const int keepBytes = (keepW * bpp + 7) / 8;
  const int rows = std::min(oldH, FHeight);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = &old[size_t(oldH - 1 - y) * size_t(oldRow)];
    uint8_t* dst = GetScanline(y);
    std::memcpy(dst, src, size_t(keepBytes));
    if (bpp == 1 && (keepW & 7) != 0) dst[keepBytes - 1] &= uint8_t(0xFFu << (8 - (keepW & 7)));
  }
  if (!IsEmpty()) {
    FLeft = std::min(FLeft, FWidth - 1);
    FTop = std::min(FTop, FHeight - 1);
    FRight = std::min(FRight, FWidth - 1);
    FBottom = std::min(FBottom, FHeight - 1);
  }
  FFull = wasFull && FWidth <= oldW && FHeight <= oldH;
}

void TIEMask::SetPixel(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  if (value != 0) {
    GrowBox(x, y);
    ClampBox();
  }
  // Like Fill, the mark follows the value asked for, not its low byte.
  if (FFull) FFull = FBitsPerPixel == 8 ? value == kSelectionFull : value != 0;
  uint8_t* row = GetScanline(y);
  if (FBitsPerPixel == 1) {
    if (value != 0)
      row[x >> 3] |= BitOf(x);
    else
      row[x >> 3] &= uint8_t(~BitOf(x));
  } else {
    row[x] = uint8_t(value & 0xFF);
  }
}

int TIEMask::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  const uint8_t* row = GetScanline(y);
  if (FBitsPerPixel == 1) return row[x >> 3] & BitOf(x);
  return row[x];
}

void TIEMask::Fill(int value) {
  if (!FBits.empty()) std::memset(FBits.data(), value & 0xFF, FBits.size());
  FFull = value == kSelectionFull;
}

void TIEMask::Clear() {
  Fill(0);
  EmptyBox();
}

void TIEMask::SyncBoundingBox() {
  EmptyBox();
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    int first = -1, last = -1;
    if (FBitsPerPixel == 1) {
      for (int x = 0; x < FWidth; ++x) {
        if ((x & 7) == 0 && row[x >> 3] == 0) {  // skip empty bytes
          x += 7;
          continue;
        }
        if (row[x >> 3] & BitOf(x)) {
          if (first < 0) first = x;
          last = x;
        }
      }
    } else {
      for (int x = 0; x < FWidth; ++x)
        if (row[x] != 0) {
          if (first < 0) first = x;
          last = x;
        }
    }
    if (first >= 0) {
      GrowBox(first, y);
      GrowBox(last, y);
    }
  }
  ClampBox();
}

void TIEMask::SyncFull() {
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    if (FBitsPerPixel == 1) {
      const int whole = FWidth / 8;
      for (int i = 0; i < whole; ++i)
        if (row[i] != 0xFF) {
          FFull = false;
          return;
        }
      for (int x = whole * 8; x < FWidth; ++x)
        if ((row[x >> 3] & BitOf(x)) == 0) {
          FFull = false;
          return;
        }
    } else {
      for (int x = 0; x < FWidth; ++x)
        if (row[x] != kSelectionFull) {
          FFull = false;
          return;
        }
    }
  }
  FFull = true;
}

int TIEMask::FillRowSpan(int value, int x1, int x2, int y) {
  if (FBits.empty()) return 0;
  // A row off the mask writes the nearest edge row; the polygon fill never
  // asks for one.
  y = std::max(0, std::min(y, FHeight - 1));
  x1 = std::max(x1, 0);
  x2 = std::min(x2, FWidth - 1);
  if (x2 < x1) return 0;
  // Like Fill, the mark follows the value asked for, not its low byte.
  if (FFull) FFull = FBitsPerPixel == 8 ? value == kSelectionFull : value != 0;
  uint8_t* row = GetScanline(y);
  if (FBitsPerPixel == 1)
    WriteBitSpan(row, x1, x2, value != 0);
  else
    std::memset(row + x1, value & 0xFF, size_t(x2 - x1 + 1));
  return x2 - x1 + 1;
}

// One polygon, closed from the last point to the first, even-odd rule: a row
// y covers x from an edge's current x up to (not including) the next edge's x.
// Returns the number of pixels written.
int TIEMask::FillPolygon(int value, const TPoint* points, int count) {
  if (count <= 0) return 0;
  int ymin = points[0].Y, ymax = points[0].Y;
  for (int i = 0; i < count; ++i) {
    const int x = points[i].X, y = points[i].Y;
    if (value != 0) {
      FLeft = std::min(FLeft, x);
      if (x > FRight) FRight = x - 1;
      FTop = std::min(FTop, y);
      if (y > FBottom) FBottom = y - 1;
    }
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  ClampBox();

  struct Edge {
    int64_t x, yBottom, dx, dy, error;
    int64_t yTop;
  };
  std::vector<Edge> edges;
  edges.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    TPoint a = points[i], b = points[(i + 1) % count];
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    edges.push_back(Edge{a.X, b.Y, int64_t(b.X) - a.X, int64_t(b.Y) - a.Y, 0, a.Y});
  }
  // Edges in order of their top row stand in for the per-row buckets.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.yTop < q.yTop; });

  std::vector<Edge> active;
  size_t next = 0;
  int written = 0;
  const int64_t lastRow = std::min<int64_t>(ymax, int64_t(FHeight) - 1);
  for (int64_t y = ymin; y <= lastRow; ++y) {
    // Drop the edges that end here and step the others one row down.
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      Edge e = active[i];
      if (e.yBottom == y) continue;
      if (e.dx != 0) {
        const int64_t q = e.dx / e.dy;
        e.x += q;
        e.error += 2 * e.dx - q * 2 * e.dy;
        if (e.error > e.dy || e.error < -e.dy) {
          if (e.dx > 0) {
            e.x += 1;
            e.error -= 2 * e.dy;
          } else {
            e.x -= 1;
            e.error += 2 * e.dy;
          }
        }
      }
      active[keep++] = e;
    }
    active.resize(keep);
    // Edges of a self-crossing polygon swap places; keep the list in x order.
    std::stable_sort(active.begin(), active.end(), [](const Edge& p, const Edge& q) { return p.x < q.x; });
    // New edges go in order of x, and among equal x in order of slope.
    for (; next < edges.size() && edges[next].yTop <= y; ++next) {
      const Edge& n = edges[next];
      if (n.yBottom <= y) continue;  // wholly above the rows walked (never for rows from ymin)
      auto pos = active.begin();
      while (pos != active.end() &&
             (pos->x < n.x || (pos->x == n.x && pos->dx * n.dy < n.dx * pos->dy)))
        ++pos;
      active.insert(pos, n);
    }
    if (y < 0) continue;
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      const int64_t x1 = active[i].x, x2 = active[i + 1].x - 1;
      if (x2 < x1 || x2 < 0 || x1 >= FWidth) continue;
      written += FillRowSpan(value, int(std::max<int64_t>(x1, 0)), int(std::min<int64_t>(x2, FWidth - 1)), int(y));
    }
  }
  return written;
}

void TIEMask::FillPolygons(int value, const TPoint* points, int count) {
  if (points == nullptr) count = 0;
  bool resync = false;
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    if (i == count || points[i].X == kPolygonSeparator) {
      // A piece without points is a polygon that writes nothing.
      if (i == start || FBits.empty() || FillPolygon(value, points + start, i - start) == 0) resync = true;
      start = i + 1;
    }
  }
  // A polygon that wrote nothing still grew the box by its points; the box
  // follows the selected pixels instead.
  if (resync) SyncBoundingBox();
  SyncFull();
}

void TIEMask::Translate(int& dx, int& dy, bool clip) {
  if (FBits.empty() || IsEmpty()) return;
  const int oldTop = FTop, oldBottom = FBottom;
  int64_t l = FLeft, t = FTop, r = FRight, b = FBottom;
  if (clip) {
    if (l + dx < 0) l = -int64_t(dx);
    if (t + dy < 0) t = -int64_t(dy);
    if (r + dx >= FWidth) r = int64_t(FWidth) - 1 - dx;
    if (b + dy >= FHeight) b = int64_t(FHeight) - 1 - dy;
  } else {
    if (l + dx < 0) dx = -FLeft;
    if (r + dx >= FWidth) dx = FWidth - 1 - FRight;
    if (t + dy < 0) dy = -FTop;
    if (b + dy >= FHeight) dy = FHeight - 1 - FBottom;
  }
  if (dx == 0 && dy == 0) return;

  const bool anythingStays = l <= r && t <= b;
  const int bw = anythingStays ? int(r - l + 1) : 0, bh = anythingStays ? int(b - t + 1) : 0;
  // Save the pixels that move (one byte each), clear the whole old box, write them back moved.
  std::vector<uint8_t> saved(size_t(bw) * size_t(bh));
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const int v = GetPixel(int(l) + x, int(t) + y);
      saved[size_t(y) * bw + x] = FBitsPerPixel == 1 ? uint8_t(v != 0) : uint8_t(v);
    }
  if (FBitsPerPixel == 1) {
    for (int y = oldTop; y <= oldBottom; ++y) std::memset(GetScanline(y), 0, size_t(FRowLength));
  } else {
    std::fill(FBits.begin(), FBits.end(), uint8_t(0));
  }
  if (!anythingStays) {
    EmptyBox();
    FFull = false;
    return;
  }
  for (int y = 0; y < bh; ++y) {
    uint8_t* row = GetScanline(int(t) + y + dy);
    const int tx = int(l) + dx;
    for (int x = 0; x < bw; ++x) {
      const uint8_t v = saved[size_t(y) * bw + x];
      if (FBitsPerPixel == 1) {
        // The run is written as it was: its clear bits clear the target too.
        if (v)
          row[(tx + x) >> 3] |= BitOf(tx + x);
        else
          row[(tx + x) >> 3] &= uint8_t(~BitOf(tx + x));
      } else {
        row[tx + x] = v;
      }
    }
  }
  FLeft = int(l) + dx;
  FTop = int(t) + dy;
  FRight = int(r) + dx;
  FBottom = int(b) + dy;
  ClampBox();
  FFull = false;  // moved content leaves unselected pixels behind
}

// ---------------------------------------------------------------------------
// Writing a processed picture back through the mask.

void CopyThroughMask(const TIEMask& mask, TIEBitmap& destination, TIEBitmap& source, bool destinationIsBoxCopy,
                     bool sourceIsBoxCopy) {
  if (mask.IsEmpty() || !mask.HasBits()) return;
  const TIEPixelLayout layout = destination.GetPixelFormat();
  if (layout != source.GetPixelFormat() || layout == ieNoFormat) return;
  const int sox = sourceIsBoxCopy ? mask.Left() : 0, soy = sourceIsBoxCopy ? mask.Top() : 0;
  const int dox = destinationIsBoxCopy ? mask.Left() : 0, doy = destinationIsBoxCopy ? mask.Top() : 0;
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int dw = destination.GetWidth(), dh = destination.GetHeight();
  const bool oneBit = mask.BitsPerPixel() == 1;
  if (!oneBit && layout != ieRGB24 && layout != ieGray8 && layout != iePalette8 && layout != ieBW1) return;

  TIEAccessGuard sourceAccess(&source, 1);
  TIEAccessGuard destinationAccess(&destination, 3);
  const bool byRows = layout == ieRGB24 || layout == ieGray8 || layout == iePalette8 || layout == ieBW1;
  const int cell = IELayoutCellSize(layout);
  for (int y = mask.Top(); y <= mask.Bottom(); ++y) {
    const int sy = y - soy, dy = y - doy;
    if (sy < 0 || sy >= sh || dy < 0 || dy >= dh) continue;  // outside one of the pictures
    const uint8_t* mrow = mask.GetScanline(y);
    const uint8_t* srow = nullptr;
    uint8_t* drow = nullptr;
    if (byRows) {
      srow = source.GetScanline(sy);
      drow = destination.GetScanline(dy);
    }
    for (int x = mask.Left(); x <= mask.Right(); ++x) {
      const int sx = x - sox, dx = x - dox;
      if (sx < 0 || sx >= sw || dx < 0 || dx >= dw) continue;
      const int m = oneBit ? ((mrow[x >> 3] & BitOf(x)) ? kSelectionFull : 0) : mrow[x];
      if (m == 0) continue;
      if (layout == ieBW1) {
        const bool bit = (srow[sx >> 3] & BitOf(sx)) != 0;
        if (bit)
          drow[dx >> 3] |= BitOf(dx);
        else
          drow[dx >> 3] &= uint8_t(~BitOf(dx));
        continue;
      }
      if (byRows) {
        const uint8_t* s = srow + size_t(sx) * cell;
        uint8_t* d = drow + size_t(dx) * cell;
        for (int c = 0; c < cell; ++c) {
          if (oneBit)
            d[c] = s[c];
          else
            d[c] = uint8_t(d[c] + FloorDiv((int(s[c]) - int(d[c])) * m, 256));
        }
        continue;
      }
      // The wider layouts (1-bit masks only) go through the pixel accessors.
      switch (layout) {
        case ieGray16: destination.SetPixelWord(dx, dy, source.GetPixelWord(sx, sy)); break;
        case ie32f: destination.SetPixelFloat(dx, dy, source.GetPixelFloat(sx, sy)); break;
        case ieCMYK: destination.SetPixelDWord(dx, dy, source.GetPixelDWord(sx, sy)); break;
        case ieRGB48: destination.SetPixelRGB48(dx, dy, source.GetPixelRGB48(sx, sy)); break;
        case ieCIELab: destination.SetPixelRGB24(dx, dy, source.GetPixelRGB24(sx, sy)); break;
        default: break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing for an image view.

void TIEMask::DrawInverted(TBitmap& target, const TRect& dest, const TRect& source) const {
  if (FBitsPerPixel != 1 || IsEmpty() || dest.IsEmpty() || source.IsEmpty()) return;
  const TRect clip = IntersectRect(dest, Rect(0, 0, target.Width(), target.Height()));
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    const int my = source.Top + int(int64_t(y - dest.Top) * source.Height() / dest.Height());
    for (int x = clip.Left; x < clip.Right; ++x) {
      const int mx = source.Left + int(int64_t(x - dest.Left) * source.Width() / dest.Width());
      if (GetPixel(mx, my) != 0) target.SetPixel(x, y, target.GetPixel(x, y) ^ 0xFFFFFFu);
    }
  }
  target.Changed();
}

// The box region of the mask sampled at the view's size: `view` is where the
// whole mask lies on the target; nearest sampling with 14-bit fixed-point
// steps. FCacheBox is the part of the target whose samples fall in the box,
// one cache byte per pixel of it, non-zero where selected.
void TIEMask::BuildViewCache(const TRect& view) {
  FCache.clear();
  FCacheWidth = FCacheHeight = 0;
  FCacheBox = Rect(0, 0, 0, 0);
  const int vw = std::max(0, view.Width()), vh = std::max(0, view.Height());
  if (FBits.empty() || IsEmpty() || vw == 0 || vh == 0) return;
  const int64_t stepX = (int64_t(FWidth) << 14) / vw;
  const int64_t stepY = (int64_t(FHeight) << 14) / vh;
  auto sampleX = [&](int cx) { return int(std::min<int64_t>((cx * stepX) >> 14, FWidth - 1)); };
  auto sampleY = [&](int cy) { return int(std::min<int64_t>((cy * stepY) >> 14, FHeight - 1)); };
  int x0 = 0, x1 = vw - 1, y0 = 0, y1 = vh - 1;
  while (x0 < vw && sampleX(x0) < FLeft) ++x0;
  while (x1 >= x0 && sampleX(x1) > FRight) --x1;
  while (y0 < vh && sampleY(y0) < FTop) ++y0;
  while (y1 >= y0 && sampleY(y1) > FBottom) --y1;
  if (x1 < x0 || y1 < y0) return;
  FCacheWidth = x1 - x0 + 1;
  FCacheHeight = y1 - y0 + 1;
  FCacheBox = Rect(view.Left + x0, view.Top + y0, view.Left + x1 + 1, view.Top + y1 + 1);
  FCache.assign(size_t(FCacheWidth) * size_t(FCacheHeight), 0);
  for (int cy = 0; cy < FCacheHeight; ++cy) {
    const int my = sampleY(y0 + cy);
    for (int cx = 0; cx < FCacheWidth; ++cx)
      FCache[size_t(cy) * FCacheWidth + cx] = GetPixel(sampleX(x0 + cx), my) != 0 ? 1 : 0;
  }
}

bool TIEMask::CacheSelected(int x, int y) const {
  if (x < 0 || y < 0 || x >= FCacheWidth || y >= FCacheHeight) return false;
  return FCache[size_t(y) * FCacheWidth + x] != 0;
}

void TIEMask::DrawUnselectedShade(TBitmap& target, const TRect& view) {
  BuildViewCache(view);
  const TRect clip = IntersectRect(FCacheBox, Rect(0, 0, target.Width(), target.Height()));
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    const int cy = y - FCacheBox.Top;
    for (int x = clip.Left; x < clip.Right; ++x) {
      const int cx = x - FCacheBox.Left;
      if (((cx ^ cy) & 1) == 0 && !CacheSelected(cx, cy)) target.SetPixel(x, y, RGB(97, 97, 97));
    }
  }
  target.Changed();
}

void TIEMask::DrawOutline(TBitmap& target, TColor color1, TColor color2, int phase, const TRect& view) {
  BuildViewCache(view);
  const TRect clip = IntersectRect(FCacheBox, Rect(0, 0, target.Width(), target.Height()));
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    const int cy = y - FCacheBox.Top;
    for (int x = clip.Left; x < clip.Right; ++x) {
      const int cx = x - FCacheBox.Left;
      if (!CacheSelected(cx, cy)) continue;
      bool edge = cx == 0 || cy == 0 || cx == FCacheWidth - 1 || cy == FCacheHeight - 1;
      for (int ny = -1; ny <= 1 && !edge; ++ny)
        for (int nx = -1; nx <= 1 && !edge; ++nx)
          if ((nx != 0 || ny != 0) && !CacheSelected(cx + nx, cy + ny)) edge = true;
      if (!edge) continue;
      const int run = (((cx + cy + phase) % 8) + 8) % 8;
      target.SetPixel(x, y, run < 4 ? color1 : color2);
    }
  }
  target.Changed();
}
