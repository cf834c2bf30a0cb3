// Flips, quarter turns, three-shear rotation and nearest rotation.
#include "imaging/flip_rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/ie_routines.h"
#include "imaging/resample_filters.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// All rows of a picture in one block (row-length bytes each), so that columns
// can be read whatever the storage place.
std::vector<uint8_t> ReadAllRows(TIEBitmap& bitmap) {
  TIEAccessGuard access(&bitmap, 1);
  const size_t rl = size_t(bitmap.GetRowLength());
  std::vector<uint8_t> flat(rl * size_t(bitmap.GetHeight()));
  for (int y = 0; y < bitmap.GetHeight(); ++y) std::memcpy(flat.data() + rl * size_t(y), IERowOf(bitmap, y), rl);
  return flat;
}

void CopyPalette(TIEBitmap& source, TIEBitmap& dest) {
  if (source.GetPixelFormat() == iePalette8 && dest.PaletteData() != nullptr)
    for (int i = 0; i < 256; ++i) dest.SetPaletteEntry(i, source.GetPaletteEntry(i).Packed());
}

// A new picture of the layout and palette of `like`.
std::unique_ptr<TIEBitmap> NewLike(TIEBitmap& like, int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, like.GetPixelFormat());
  CopyPalette(like, *b);
  return b;
}

// Copies pixel (sx) of a flat source row to pixel (dx) of a target row.
inline void CopyCell(uint8_t* dst, int dx, const uint8_t* src, int sx, int cell) {
  if (cell == 0)
    SetPixelBit(dst, dx, GetPixelBit(src, sx));
  else
    std::memcpy(dst + size_t(dx) * cell, src + size_t(sx) * cell, size_t(cell));
}

// The pixels of the picture mirrored (no alpha).
void FlipPixels(TIEBitmap& bitmap, int direction) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  const size_t rl = size_t(bitmap.GetRowLength());
  const int cell = IELayoutCellSize(bitmap.GetPixelFormat());
  if (direction == 1) {
    std::vector<uint8_t> a(rl), b(rl);
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(a.data(), IERowOf(bitmap, y), rl);
      std::memcpy(b.data(), IERowOf(bitmap, h - 1 - y), rl);
      std::memcpy(IERowOf(bitmap, y), b.data(), rl);
      std::memcpy(IERowOf(bitmap, h - 1 - y), a.data(), rl);
    }
    return;
  }
  std::vector<uint8_t> src(rl), line(rl);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = IERowOf(bitmap, y);
    std::memcpy(src.data(), row, rl);
    std::memset(line.data(), 0, rl);
    for (int x = 0; x < w; ++x) CopyCell(line.data(), x, src.data(), w - 1 - x, cell);
    std::memcpy(row, line.data(), rl);
  }
}

// Takes the alpha channel off a picture (nullptr when it has none).
std::unique_ptr<TIEBitmap> DetachAlpha(TIEBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return nullptr;
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(bitmap.GetAlphaChannel());
  bitmap.RemoveAlphaChannel();
  return copy;
}

void AttachAlpha(TIEBitmap& bitmap, TIEBitmap& alpha) {
  TIEBitmap* target = bitmap.GetAlphaChannel();
  if (target != nullptr) target->Assign(&alpha);
}

// Turns the picture by whole quarter turns (exact) until the remaining angle
// lies within -45 .. 45 and returns it. The angle is used to thousandths.
double TurnQuarters(TIEBitmap& bitmap, double angle) {
  const int64_t a = int64_t(angle * 1000) % 360000;
  double c = double(a) / 1000.0;
  while (c > 45 || c < -45) {
    const bool ccw = c > 45;
    auto turned = std::make_unique<TIEBitmap>();
    Rotate90IEBitmap(bitmap, *turned, ccw);
    bitmap.AssignImage(turned.get());
    c += ccw ? -90 : 90;
  }
  return c;
}

// round((q + 2048) / 4096) with halves to even. The 2048 is added before the
// rounding as well, so the result lies half a step above the plain quotient.
inline int64_t BlendQuotient(int64_t q) {
  q += 2048;
  int64_t whole = q >> 12;  // floor, also for a negative q
  const int64_t rest = q - (whole << 12);
  if (rest > 2048 || (rest == 2048 && (whole & 1) != 0)) ++whole;
  return whole;
}

// Cells of the sheared layouts and how two of them blend with 12-bit weights
// f + g = 4096 (f may be negative where a shift was rounded up). Grey and RGB
// samples take BlendQuotient(a x f + b x g), as the editor's rotation always
// has; the deeper layouts take the plain (a x f + b x g + 2048) shr 12, so an
// even area keeps its exact value. Each is clamped to its range.
template <int C>
struct ByteCells {  // ieGray8, ieRGB24, ieCMYK
  static constexpr int kBytes = C;
  static void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, int f, int g) {
    for (int ch = 0; ch < C; ++ch) {
      const int q = a[ch] * f + b[ch] * g;
      out[ch] = ClampToByte(C == 4 ? (q + 2048) >> 12 : int(BlendQuotient(q)));
    }
  }
};
template <int C>
struct WordCells {  // ieGray16, ieRGB48
  static constexpr int kBytes = 2 * C;
  static void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, int f, int g) {
    for (int ch = 0; ch < C; ++ch) {
      uint16_t va, vb;
      std::memcpy(&va, a + 2 * ch, 2);
      std::memcpy(&vb, b + 2 * ch, 2);
      const int64_t v = (int64_t(va) * f + int64_t(vb) * g + 2048) >> 12;
      const uint16_t r = uint16_t(std::clamp<int64_t>(v, 0, 65535));
      std::memcpy(out + 2 * ch, &r, 2);
    }
  }
};
struct LabCells {  // ieCIELab: L unsigned, a and b signed bytes
  static constexpr int kBytes = 3;
  static void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, int f, int g) {
    out[0] = ClampToByte((a[0] * f + b[0] * g + 2048) >> 12);
    for (int ch = 1; ch < 3; ++ch) {
      const int v = (int8_t(a[ch]) * f + int8_t(b[ch]) * g + 2048) >> 12;
      out[ch] = uint8_t(int8_t(std::clamp(v, -128, 127)));
    }
  }
};
struct FloatCells {  // ie32f
  static constexpr int kBytes = 4;
  static void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, int f, int g) {
    float va, vb;
    std::memcpy(&va, a, 4);
    std::memcpy(&vb, b, 4);
    // In double every product and the sum are exact: equal samples stay equal.
    const float r = float((double(va) * f + double(vb) * g) / 4096.0);
    std::memcpy(out, &r, 4);
  }
};

// Three shears by c degrees (-45 .. 45, not 0) of a picture of Cell cells.
template <class Cell>
void ShearRotate(TIEBitmap& bitmap, bool smooth, double c, const uint8_t* bg, const TIEProgressRec& progress) {
  constexpr int C = Cell::kBytes;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w <= 0 || h <= 0) return;
  const std::vector<uint8_t> flat = ReadAllRows(bitmap);
  const size_t srl = size_t(bitmap.GetRowLength());
  const double rad = c * kPi / 180;
  const double t = std::fabs(std::tan(rad / 2)), s = std::fabs(std::sin(rad));
  const int W1 = Round(h * t + w + 1);
  const int off1 = Round((W1 - w) * s);
  const int H2 = Round(s * W1 + h + 1);
  const int off2 = Round(t * (H2 - h - off1));
  const int H3 = Round(H2 - 2.0 * off1);
  const int W3 = Round(t * H3 + W1 + 1 - 2.0 * off2);
  if (W3 <= 0 || H3 <= 0) return;
  const double per = 100.0 / (h + W1 + H3);

  auto fill = [&](std::vector<uint8_t>& v) {
    for (size_t i = 0; i < v.size(); i += C) std::memcpy(v.data() + i, bg, C);
  };

  // Pass 1: rows shifted into a W1 x h plane.
  std::vector<uint8_t> p1(size_t(W1) * h * C);
  fill(p1);
  for (int y = 0; y < h; ++y) {
    const double skew = c > 0 ? t * y : t * (h - y);
    const int shift = Round(skew);
    const uint8_t* src = flat.data() + srl * size_t(y);
    uint8_t* out = p1.data() + size_t(y) * W1 * C;
    if (smooth) {
      const int f = Trunc((skew - shift) * 4096), g = Trunc(4096.0 - f);
      const uint8_t* prev = bg;
      for (int x = 0; x < w; ++x) {
        Cell::Blend(out + size_t(shift + x) * C, prev, src + size_t(x) * C, f, g);
        prev = src + size_t(x) * C;
      }
      if (f > 0 && shift + w < W1) Cell::Blend(out + size_t(shift + w) * C, prev, bg, f, g);
    } else {
      std::memcpy(out + size_t(shift) * C, src, size_t(w) * C);
    }
    progress.Report(Trunc(y * per));
  }

  // Pass 2: columns shifted into a W1 x H3 plane.
  std::vector<uint8_t> p2(size_t(W1) * H3 * C);
  fill(p2);
  for (int x = 0; x < W1; ++x) {
    const double skew = c > 0 ? s * (W1 - x) : s * x;
    int shift = Round(skew);
    const int f = Round((skew - shift) * 4096), g = 4096 - f;
    shift -= off1;
    const uint8_t* prev = bg;
    for (int k = 0; k < h; ++k) {
      const int row = shift + k;
      if (row < 0 || row >= H3) continue;
      const uint8_t* p = p1.data() + (size_t(k) * W1 + x) * C;
      uint8_t* out = p2.data() + (size_t(row) * W1 + x) * C;
      if (smooth) {
        Cell::Blend(out, prev, p, f, g);
        prev = p;
      } else {
        std::memcpy(out, p, C);
      }
    }
    if (smooth && f > 0 && shift + h >= 0 && shift + h < H3)
      Cell::Blend(p2.data() + (size_t(shift + h) * W1 + x) * C, prev, bg, f, g);
    progress.Report(Trunc((h + x) * per));
  }

  // Pass 3: rows shifted into the W3 x H3 result.
  auto result = NewLike(bitmap, W3, H3);
  std::vector<uint8_t> line(size_t(W3) * C);
  for (int y = 0; y < H3; ++y) {
    const double skew = c > 0 ? t * y : t * (H3 - y);
    int shift = Round(skew);
    const int f = Round((skew - shift) * 4096), g = 4096 - f;
    shift -= off2;
    fill(line);
    const uint8_t* src = p2.data() + size_t(y) * W1 * C;
    const uint8_t* prev = bg;
    for (int x = 0; x < W1; ++x) {
      const int col = shift + x;
      if (col < 0 || col >= W3) continue;
      if (smooth) {
        Cell::Blend(line.data() + size_t(col) * C, prev, src + size_t(x) * C, f, g);
        prev = src + size_t(x) * C;
      } else {
        std::memcpy(line.data() + size_t(col) * C, src + size_t(x) * C, C);
      }
    }
    if (smooth && f > 0 && shift + W1 >= 0 && shift + W1 < W3)
      Cell::Blend(line.data() + size_t(shift + W1) * C, prev, bg, f, g);
    std::memcpy(IERowOf(*result, y), line.data(), line.size());
    progress.Report(Trunc((h + W1 + y) * per));
  }
  bitmap.AssignImage(result.get());
}

// Inverse nearest mapping of 1-bit (cell 0) or 8-bit pictures.
void NearestRotate(TIEBitmap& bitmap, double angle, uint8_t background, const TIEProgressRec& progress) {
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W <= 0 || H <= 0) return;
  const int cell = IELayoutCellSize(bitmap.GetPixelFormat());
  const double r = -angle * kPi / 180;
  const double cs = Trunc(std::cos(r) * 10000) / 10000.0, sn = Trunc(std::sin(r) * 10000) / 10000.0;
  const int W2 = Trunc(std::fabs(W * cs) + std::fabs(H * sn));
  const int H2 = Trunc(std::fabs(W * sn) + std::fabs(H * cs));
  if (W2 <= 0 || H2 <= 0) return;
  const std::vector<uint8_t> flat = ReadAllRows(bitmap);
  const size_t srl = size_t(bitmap.GetRowLength());
  auto result = NewLike(bitmap, W2, H2);
  std::vector<uint8_t> line(size_t(result->GetRowLength()));
  const double cx = W / 2.0 - 0.5, cy = H / 2.0 - 0.5, ncx = W2 / 2.0 - 0.5, ncy = H2 / 2.0 - 0.5;
  for (int y = 0; y < H2; ++y) {
    std::memset(line.data(), cell == 0 ? 0 : background, line.size());
    const double ty = y - ncy;
    for (int x = 0; x < W2; ++x) {
      const double tx = x - ncx;
      const int sx = Trunc(cx + sn * ty) + Trunc(cs * tx);
      const int sy = Trunc(cy + cs * ty) + Trunc(-sn * tx);
      const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
      if (cell == 0) {
        SetPixelBit(line.data(), x, inside ? GetPixelBit(flat.data() + srl * size_t(sy), sx) : background != 0);
      } else if (inside) {
        line[size_t(x)] = flat[srl * size_t(sy) + size_t(sx)];
      }
    }
    std::memcpy(IERowOf(*result, y), line.data(), line.size());
    progress.Report(Trunc(y * 100.0 / H2));
  }
  // The turned picture replaces the old one whole: an alpha channel of the
  // old size must not stay behind a picture of another size.
  bitmap.Assign(result.get());
}

// Exact turns of the nearest rotations (any whole multiple of 90 degrees,
// 450 as 90 and so on); false for other angles.
bool ExactTurn(TIEBitmap& bitmap, double angle) {
  if (!IsMultipleOf90(angle)) return false;
  const int quarters = int((int64_t(angle) / 90 % 4 + 4) % 4);  // counter-clockwise
  // As the inverse mapping, the result replaces the picture whole: no alpha
  // channel of the old picture stays behind it.
  if (quarters == 1 || quarters == 3) {
    auto turned = std::make_unique<TIEBitmap>();
    Rotate90IEBitmap(bitmap, *turned, quarters == 1);
    bitmap.Assign(turned.get());
    return true;
  }
  if (quarters == 2) {
    FlipPixels(bitmap, 0);
    FlipPixels(bitmap, 1);
  }
  bitmap.RemoveAlphaChannel();
  return true;
}

int NearestPaletteIndex(TIEBitmap& bitmap, TIERGB colour) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < bitmap.GetPaletteLength(); ++i) {
    const TIERGB p = bitmap.GetPaletteEntry(i);
    const int d = std::abs(p.r - colour.r) + std::abs(p.g - colour.g) + std::abs(p.b - colour.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// The background colour as one cell of the picture's layout (a palette
// picture: the nearest entry's index).
std::vector<uint8_t> BackgroundCell(TIEBitmap& bitmap, TIERGB background) {
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  if (layout == iePalette8) return {uint8_t(NearestPaletteIndex(bitmap, background))};
  if (layout == ieGray8) return {uint8_t(RGBLuminance(background))};
  TIEBitmap one(1, 1, ieRGB24);
  one.SetPixelRGB24(0, 0, background);
  if (layout != ieRGB24) one.SetPixelFormat(layout);
  const uint8_t* cell = one.GetScanline(0);
  return std::vector<uint8_t>(cell, cell + IELayoutCellSize(layout));
}

}  // namespace

bool IsMultipleOf90(double angle) { return angle == std::trunc(angle) && std::fmod(angle, 90.0) == 0; }

void FlipIEBitmap(TIEBitmap& bitmap, int direction) {
  // The flipped picture counts as a new one: neither it nor its alpha channel
  // keeps the full mark.
  FlipPixels(bitmap, direction);
  bitmap.SetFull(false);
  if (bitmap.HasAlphaChannel()) {
    FlipPixels(*bitmap.GetAlphaChannel(), direction);
    bitmap.GetAlphaChannel()->SetFull(false);
  }
}

void Rotate90IEBitmap(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise) {
  const int W = source.GetWidth(), H = source.GetHeight();
  if (W <= 0 || H <= 0) return;
  const std::vector<uint8_t> flat = ReadAllRows(source);
  const size_t srl = size_t(source.GetRowLength());
  const int cell = IELayoutCellSize(source.GetPixelFormat());
  dest.Allocate(H, W, source.GetPixelFormat());
  CopyPalette(source, dest);
  TIEAccessGuard access(&dest, 2);
  std::vector<uint8_t> line(size_t(dest.GetRowLength()));
  for (int y = 0; y < W; ++y) {
    std::memset(line.data(), 0, line.size());
    for (int x = 0; x < H; ++x) {
      const int sx = counterClockwise ? W - 1 - y : y;
      const int sy = counterClockwise ? x : H - 1 - x;
      CopyCell(line.data(), x, flat.data() + srl * size_t(sy), sx, cell);
    }
    std::memcpy(IERowOf(dest, y), line.data(), line.size());
  }
}

void Rotate90RGB(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise) {
  if (source.GetPixelFormat() == ieRGB24) Rotate90IEBitmap(source, dest, counterClockwise);
}

void Rotate90Gray8(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise) {
  if (IELayoutCellSize(source.GetPixelFormat()) == 1) Rotate90IEBitmap(source, dest, counterClockwise);
}

void RotateGray8(TIEBitmap& bitmap, bool smooth, double angle, uint8_t background, const TIEProgressRec& progress) {
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  if ((l != ieGray8 && l != iePalette8) || bitmap.IsEmpty() || angle == 0) return;
  const double c = TurnQuarters(bitmap, angle);
  if (c != 0) ShearRotate<ByteCells<1>>(bitmap, smooth && l == ieGray8, c, &background, progress);
}

void RotateBW(TIEBitmap& bitmap, double angle, bool whiteBackground, const TIEProgressRec& progress) {
  if (bitmap.GetPixelFormat() != ieBW1 || bitmap.IsEmpty()) return;
  if (!ExactTurn(bitmap, angle)) NearestRotate(bitmap, angle, whiteBackground ? 255 : 0, progress);
}

void RotateGray8Nearest(TIEBitmap& bitmap, double angle, uint8_t background) {
  const TIEPixelLayout l = bitmap.GetPixelFormat();
  if ((l != ieGray8 && l != iePalette8) || bitmap.IsEmpty()) return;
  if (!ExactTurn(bitmap, angle)) NearestRotate(bitmap, angle, background, TIEProgressRec{});
}

void RotateIEBitmap(TIEBitmap& bitmap, bool smooth, double angle, TIERGB background, const TIEProgressRec& progress) {
  if (angle == 0 || bitmap.IsEmpty()) return;
  std::unique_ptr<TIEBitmap> alpha = DetachAlpha(bitmap);
  const TIEPixelLayout layout = bitmap.GetPixelFormat();
  if (layout == ieBW1) {
    const bool white = background.r != 0 && background.g != 0 && background.b != 0;
    RotateBW(bitmap, angle, white, progress);
    if (alpha) RotateGray8Nearest(*alpha, angle, 0);
  } else {
    const double c = TurnQuarters(bitmap, angle);
    if (c != 0) {
      // Every layout is sheared in its own cells, so that deep and signed
      // samples keep their values.
      const std::vector<uint8_t> bg = BackgroundCell(bitmap, background);
      switch (layout) {
        case iePalette8: ShearRotate<ByteCells<1>>(bitmap, false, c, bg.data(), progress); break;
        case ieGray8: ShearRotate<ByteCells<1>>(bitmap, smooth, c, bg.data(), progress); break;
        case ieCMYK: ShearRotate<ByteCells<4>>(bitmap, smooth, c, bg.data(), progress); break;
        case ieGray16: ShearRotate<WordCells<1>>(bitmap, smooth, c, bg.data(), progress); break;
        case ieRGB48: ShearRotate<WordCells<3>>(bitmap, smooth, c, bg.data(), progress); break;
        case ieCIELab: ShearRotate<LabCells>(bitmap, smooth, c, bg.data(), progress); break;
        case ie32f: ShearRotate<FloatCells>(bitmap, smooth, c, bg.data(), progress); break;
        default: ShearRotate<ByteCells<3>>(bitmap, smooth, c, bg.data(), progress); break;
      }
    }
    if (alpha) RotateGray8(*alpha, smooth, angle, 0, TIEProgressRec{});
  }
  if (alpha) AttachAlpha(bitmap, *alpha);
}

void ApplyEXIFOrientation(TIEBitmap& bitmap, int orientation) {
  const TIERGB black{};
  const TIEProgressRec none;
  switch (orientation) {
    case 2: FlipIEBitmap(bitmap, 0); break;
    case 3:
      FlipIEBitmap(bitmap, 1);
      FlipIEBitmap(bitmap, 0);
      break;
    case 4: FlipIEBitmap(bitmap, 1); break;
    case 5:  // transpose: the stored rows are the picture's columns
      RotateIEBitmap(bitmap, false, -90, black, none);
      FlipIEBitmap(bitmap, 0);
      break;
    case 6: RotateIEBitmap(bitmap, false, -90, black, none); break;
    case 7:  // transverse: the same across the other diagonal
      RotateIEBitmap(bitmap, false, 90, black, none);
      FlipIEBitmap(bitmap, 0);
      break;
    case 8: RotateIEBitmap(bitmap, false, 90, black, none); break;
    default: break;
  }
}

int InverseEXIFOrientation(int orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation;
}
