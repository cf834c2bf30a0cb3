// TIEBitmap: alpha channel, pixel accessors, whole-image and rectangle
// copies, copies with masks and DIB containers, size changes and fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/cmyk_conversion.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace {

// trunc(value) without undefined behaviour for huge or NaN values.
int64_t TruncValue(double value) {
  // 9.2e18 lies just under 2^63 (about 9.22e18), so every value that reaches the cast fits in
  // int64_t; NaN becomes 0 and anything beyond the bounds saturates.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The cell bytes that Fill and FillRect store for a colour layout.
struct FillCell {
  // Large enough for the widest cell built here, the 6 bytes of RGB48; size stays 0 for layouts
  // without a case.
  uint8_t bytes[8] = {};
  int size = 0;
  // Set when the colour is exactly 0xFFFFFF; Fill uses it as the full mark for colour layouts.
  bool white = false;
};

// Reads n as a TColor, converts it to RGB and lays out the bytes one pixel of that layout stores,
// e.g. RGB24 keeps blue, green, red at offsets 0, 1, 2.
FillCell ColourCell(TIEPixelLayout layout, int64_t n) {
  FillCell c;
  const TIERGB rgb = ColorToTIERGB(static_cast<TColor>(n));
  c.white = rgb.Packed() == 0xFFFFFF;
  switch (layout) {
    case ieRGB24:
      c.bytes[0] = rgb.b, c.bytes[1] = rgb.g, c.bytes[2] = rgb.r, c.size = 3;
      break;
    case ieCMYK:
      IEWriteCMYKCell(c.bytes, IERGBToCMYK(rgb));
      c.size = 4;
      break;
    case ieRGB48: {
      // Scaling by 257 maps 0..255 onto 0..65535 exactly: 255 * 257 = 65535 and 128 * 257 = 32896.
      const uint16_t w[3] = {uint16_t(rgb.r * 257), uint16_t(rgb.g * 257), uint16_t(rgb.b * 257)};
      std::memcpy(c.bytes, w, 6);
      c.size = 6;
      break;
    }
    case ieCIELab: {
      uint8_t L;
      int8_t a, b;
      RGBToCIELab(rgb.Packed(), L, a, b);
      c.bytes[0] = L, c.bytes[1] = uint8_t(a), c.bytes[2] = uint8_t(b), c.size = 3;
      break;
    }
    default: break;
  }
  return c;
}

void FillCells(uint8_t* row, int x1, int x2, const uint8_t* cell, int size) {
  // Writes the cell at every column from x1 through x2 inclusive; the offset is widened to 64 bits
  // so x * size cannot overflow int. A cell of size 0, as ColourCell leaves for layouts it does
  // not handle, writes nothing.
  for (int x = x1; x <= x2; ++x) std::memcpy(row + int64_t(x) * size, cell, size_t(size));
}

}  // namespace

// ===========================================================================
// Alpha channel

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlphaPlane(int width, int height, TIEStorageLocation location) {
  auto plane = std::make_unique<TIEBitmap>();
  // A plane is marked so that it never gets an alpha channel of its own and GetAlphaChannel on it
  // returns nullptr.
  plane->isAlpha_ = true;
  // A plane is never held as a platform bitmap; that location falls back to memory.
  plane->location_ = location == ieTBitmap ? ieInMemory : location;
  plane->Allocate(width, height, ieGray8);
  // 255 everywhere is fully opaque, and Fill(255) on a Gray8 picture also sets the full mark.
  plane->Fill(255);
  return plane;
}

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (isAlpha_) return nullptr;
  // The channel is created on first request with this picture's current size, so later reads see
  // 255 until something is written.
  if (!alpha_) alpha_ = CreateAlphaPlane(GetWidth(), GetHeight(), location_);
  return alpha_.get();
}

void TIEBitmap::RemoveAlphaChannel() {
  if (!isAlpha_) alpha_.reset();
}

void TIEBitmap::TakeAlphaChannel(TIEBitmap& source) {
  // Refused when either side is a plane or both are the same object; otherwise source is left
  // without alpha and this image's old channel is dropped.
  if (isAlpha_ || source.isAlpha_ || &source == this) return;
  alpha_ = std::move(source.alpha_);
}

uint8_t TIEBitmap::GetAlphaAt(int x, int y) {
  if (isAlpha_) return GetPixelByte(x, y);
  // On an ordinary image this creates the channel if it is missing, so a fresh picture reads 255.
  return GetAlphaChannel()->GetPixelByte(x, y);
}

void TIEBitmap::SetAlphaAt(int x, int y, uint8_t value) {
  TIEBitmap* plane = isAlpha_ ? this : GetAlphaChannel();
  plane->SetPixelByte(x, y, value);
  // A value below 255 clears the full mark on the plane and on this image; writing 255 never sets
  // them again, SyncAlphaFull or Fill does that.
  if (value != 255) {
    plane->full_ = false;
    full_ = false;
  }
}

namespace {
// Calls f(row bytes, pixel byte count) for every row of an image (the pixel
// bytes, not the row padding; a last partial byte of a 1-bit row is passed as
// the count of its bits through bitsInLastByte).
template <typename F>
bool AllRows(TIEBitmap* image, F f) {
  TIEAccessGuard guard(image, 1);
  const int w = image->GetWidth(), h = image->GetHeight();
  const int bpp = image->GetBitCount();
  // Bits are counted in 64 bits so width * depth cannot overflow. Width 10 at 1 bit gives 10 bits:
  // whole 1, rest 2; width 5 at 24 bits gives 120 bits: whole 15, rest 0.
  const int64_t bits = int64_t(w) * bpp;
  const int whole = static_cast<int>(bits / 8);
  const int rest = static_cast<int>(bits % 8);
  for (int y = 0; y < h; ++y)
    if (!f(image->GetScanline(y), whole, rest)) return false;
  return true;
}
}  // namespace

// Sets the full mark true only when every pixel byte of every row is 255, and false on the first
// byte that is not.
void SyncAlphaFull(TIEBitmap* image) {
  if (image == nullptr) return;
  if (image->IsEmpty()) {  // no byte that is not 255
    image->SetFull(true);
    return;
  }
  image->SetFull(AllRows(image, [](const uint8_t* row, int whole, int rest) {
    for (int i = 0; i < whole; ++i)
      if (row[i] != 255) return false;
    if (rest != 0) {
      // Pixels sit in the high bits first: rest 2 gives 0xFF00 >> 2 = 0x3FC0, kept as 0xC0, the
      // two leftmost pixels of the last byte.
      const uint8_t mask = uint8_t(0xFF00 >> rest);
      if ((row[whole] & mask) != mask) return false;
    }
    return true;
  }));
}

bool IsAllZeroImage(TIEBitmap* image) {
  // Null and empty pictures count as all zero.
  if (image == nullptr || image->IsEmpty()) return true;
  return AllRows(image, [](const uint8_t* row, int whole, int rest) {
    for (int i = 0; i < whole; ++i)
      if (row[i] != 0) return false;
    return rest == 0 || (row[whole] & uint8_t(0xFF00 >> rest)) == 0;
  });
}

// ===========================================================================
// Pixel accessors

uint8_t TIEBitmap::GetPixelByte(int x, int y) { return GetScanline(y)[x]; }
void TIEBitmap::SetPixelByte(int x, int y, uint8_t v) {
  GetScanline(y)[x] = v;
  if (v != 255) full_ = false;
}
// memcpy allows unaligned rows and reads the two bytes in host byte order.
uint16_t TIEBitmap::GetPixelWord(int x, int y) {
  uint16_t v;
  std::memcpy(&v, GetScanline(y) + int64_t(x) * 2, 2);
  return v;
}
void TIEBitmap::SetPixelWord(int x, int y, uint16_t v) {
  std::memcpy(GetScanline(y) + int64_t(x) * 2, &v, 2);
  if (v != 65535) full_ = false;
}
float TIEBitmap::GetPixelFloat(int x, int y) {
  float v;
  std::memcpy(&v, GetScanline(y) + int64_t(x) * 4, 4);
  return v;
}
void TIEBitmap::SetPixelFloat(int x, int y, float v) {
  std::memcpy(GetScanline(y) + int64_t(x) * 4, &v, 4);
  // Only values below 1.0 clear the mark; NaN compares false and leaves it.
  if (v < 1.0f) full_ = false;
}
// The CMYK accessors go through the cell helpers and leave the full mark alone.
uint32_t TIEBitmap::GetPixelDWord(int x, int y) { return IEReadCMYKCell(GetScanline(y) + int64_t(x) * 4); }
void TIEBitmap::SetPixelDWord(int x, int y, uint32_t v) { IEWriteCMYKCell(GetScanline(y) + int64_t(x) * 4, v); }
TIERGB TIEBitmap::GetPixelRGB24(int x, int y) {
  // Set stores blue, green, red at offsets 0, 1, 2; Get passes the same three bytes in memory
  // order to TIERGB's initializer.
  const uint8_t* p = GetScanline(y) + int64_t(x) * 3;
  return TIERGB{p[0], p[1], p[2]};
}
void TIEBitmap::SetPixelRGB24(int x, int y, TIERGB v) {
  uint8_t* p = GetScanline(y) + int64_t(x) * 3;
  p[0] = v.b, p[1] = v.g, p[2] = v.r;
}
void TIEBitmap::SetPixelRGB24(int x, int y, uint32_t packed) { SetPixelRGB24(x, y, TIERGB::FromPacked(packed)); }
TIERGB48 TIEBitmap::GetPixelRGB48(int x, int y) {
  TIERGB48 v;
  std::memcpy(&v, GetScanline(y) + int64_t(x) * 6, 6);
  return v;
}
void TIEBitmap::SetPixelRGB48(int x, int y, TIERGB48 v) {
  std::memcpy(GetScanline(y) + int64_t(x) * 6, &v, 6);
  // Any channel below 65535 clears the mark.
  if (v.r != 65535 || v.g != 65535 || v.b != 65535) full_ = false;
}
bool TIEBitmap::GetPixelBW(int x, int y) { return GetPixelBit(GetScanline(y), x); }
void TIEBitmap::SetPixelBW(int x, int y, bool white) {
  SetPixelBit(GetScanline(y), x, white);
  // A black pixel clears the mark; writing white leaves it unchanged.
  if (!white) full_ = false;
}

TIERGB TIEBitmap::GetPixelAsRGB(int x, int y) {
  switch (GetPixelFormat()) {
    case ieBW1: {
      const uint8_t v = GetPixelBW(x, y) ? 255 : 0;
      return TIERGB{v, v, v};
    }
    case iePalette8: return GetPaletteEntry(GetPixelByte(x, y));
    case ieGray8: {
      const uint8_t v = GetPixelByte(x, y);
      return TIERGB{v, v, v};
    }
    case ieGray16: {
      // Gray16 keeps its high byte: 0x8040 becomes 0x80, i.e. 128.
      const uint8_t v = uint8_t(GetPixelWord(x, y) >> 8);
      return TIERGB{v, v, v};
    }
    case ieRGB24: return GetPixelRGB24(x, y);
    case ie32f: {
      const float f = GetPixelFloat(x, y);
      // Clamped to 0..255 and truncated: 0.5 gives 127 (127.5 cut down), NaN fails both tests and
      // gives 0.
      const uint8_t v = f >= 1.0f ? 255 : (f > 0.0f ? uint8_t(f * 255) : 0);
      return TIERGB{v, v, v};
    }
    case ieCMYK: return IECMYKToRGB(GetPixelDWord(x, y));
    case ieRGB48: {
      const TIERGB48 w = GetPixelRGB48(x, y);
      return MakeRGB(uint8_t(w.r >> 8), uint8_t(w.g >> 8), uint8_t(w.b >> 8));
    }
    case ieCIELab: {
      const uint8_t* p = GetScanline(y) + int64_t(x) * 3;
      return CIELabToRGB(p[0], int8_t(p[1]), int8_t(p[2]));
    }
    // Layouts without a case yield a zero-initialised TIERGB.
    default: return TIERGB{};
  }
}

// ===========================================================================
// Whole-image copies

void TIEBitmap::Assign(TIEBaseBitmap* source) {
  auto* src = dynamic_cast<TIEBitmap*>(source);
  // Sources that are not TIEBitmap, and self-assignment, are ignored.
  if (src == nullptr || src == this) return;

  if (location_ == ieTBitmap) {
    // On a platform bitmap an empty source leaves this picture as it is, while the memory path
    // below frees it.
    if (src->IsEmpty()) return;
    const TIEPixelLayout sl = src->GetPixelFormat();
    // As allocation does: what a platform bitmap cannot hold is refused, and
    // 16-bit grey is held in 8 bits.
    if (const char* msg = IENotAtTBitmapMessage(sl)) throw EInvalidGraphicOperation(msg);
    if (sl == ieGray16) {
      // The grey copy carries source pixels and alpha; reducing it to 8 bits and assigning it
      // again reaches the branch below with Gray8.
      TIEBitmap grey;
      grey.SetFileThreshold(src->FileThreshold());
      grey.Assign(src);
      grey.SetPixelFormat(ieGray8);
      Assign(&grey);
      full_ = src->full_;
      bwConversion_ = src->bwConversion_;
      return;
    }
    ReleaseMappedRows();
    width_ = src->width_;
    height_ = src->height_;
    layout_ = sl;
    rowAlign_ = src->rowAlign_;
    if (tbitmap_ == nullptr) {
      tbitmap_ = new TBitmap();
      tbitmapNotOwned_ = false;
    }
    // Shrinking to 1 x 1 first means the format switch works on a single pixel before the full
    // size is set.
    tbitmap_->SetSize(1, 1);
    SetPlatformFormatFor(layout_);
    tbitmap_->SetSize(width_, height_);
    // Grey 8 is held as a paletted platform bitmap whose entry i is (i, i, i).
    if (layout_ == ieGray8) {
      std::vector<TRGBQuad> pal(256);
      for (int i = 0; i < 256; ++i) pal[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      tbitmap_->SetPalette(pal);
    }
    if (layout_ == iePalette8) {
      // A zeroed 256-entry table is kept only for paletted pictures; its entries come from the
      // source at the end of Assign.
      if (!palette_) palette_.reset(new TIERGB[256]());
      paletteLength_ = 256;
    } else {
      palette_.reset();
      paletteLength_ = 0;
    }
    // Geometry, the platform palette pointer and the row cache are read only after the final
    // SetSize, so they describe the new bitmap.
    RecomputeGeometry();
    platformPalette_ = tbitmap_->Palette();
    BuildRowCache();
  } else {
    if (src->IsEmpty()) {
      FreeImage(true);
      return;
    }
    FreeImage(true);
    width_ = src->GetWidth();
    height_ = src->GetHeight();
    layout_ = src->GetPixelFormat();
    rowAlign_ = src->rowAlign_;
    AllocateStep();
  }

  // With both pictures in temp files of equal row length and height, the rowLength_ * height_
  // bytes are copied file to file from offset 0 after both release their mapped rows; any other
  // pairing copies row by row.
  if (location_ == ieTempFile && src->location_ == ieTempFile && rowLength_ == src->rowLength_ &&
      height_ == src->height_) {
    src->ReleaseMappedRows();
    ReleaseMappedRows();
    src->fileBuffer_->CopyTo(*fileBuffer_, int64_t(rowLength_) * height_, 0);
  } else {
    CopyRowsFrom(*src);
  }
  full_ = src->full_;

  // A plane never receives alpha; an ordinary image gets a copy of the source channel or loses its
  // own.
  if (!isAlpha_) {
    if (src->alpha_)
      GetAlphaChannel()->Assign(src->alpha_.get());
    else
      alpha_.reset();
  }
  // Only the entries both palettes hold are copied.
  for (int i = 0; i < paletteLength_ && i < src->paletteLength_; ++i) palette_[i] = src->palette_[i];
  SyncPalette();
  bwConversion_ = src->bwConversion_;
}

void TIEBitmap::Assign(TBitmap* source) {
  if (source != nullptr) CopyFromTBitmap(source);
}

void TIEBitmap::TakeImage(TIEBitmap& src) {
  if (&src == this || src.IsEmpty()) return;
  // Source byte count, compared with the file threshold to decide where the picture would live.
  const int64_t size = int64_t(src.rowLength_) * src.height_;
  // In memory here: where the picture is, or where Allocate would put it (a
  // new picture waits in ieTempFile until its size is known).
  const bool memoryHere = location_ == ieInMemory || (location_ == ieTempFile && size < fileThreshold_);
  // The block is handed over only when this picture would be in memory and the source owns an
  // in-memory block starting at its aligned start within the threshold; in every case the source
  // ends freed.
  const bool handOver = memoryHere && src.location_ == ieInMemory && !src.memoryNotOwned_ && !src.block_.Empty() &&
                        src.alignedStart_ == src.block_.Data() && size <= fileThreshold_;
  if (!handOver) {
    AssignImage(&src);
    src.FreeImage(true);
    return;
  }
  // AssignImage's steps, with the block taken instead of a new one filled.
  FreeImage(false);
  location_ = ieInMemory;
  width_ = src.width_;
  height_ = src.height_;
  layout_ = src.layout_;
  rowAlign_ = src.rowAlign_;
  RecomputeGeometry();
  if (layout_ == iePalette8) {
    palette_.reset(new TIERGB[256]());
    paletteLength_ = 256;
    for (int i = 0; i < 256 && i < src.paletteLength_; ++i) palette_[i] = src.palette_[i];
  }
  block_ = std::move(src.block_);
  alignedStart_ = block_.Data();
  memoryNotOwned_ = false;
  // After a hand-over the full mark is not carried across; it reads false.
  full_ = false;
  src.FreeImage(true);
}

void TIEBitmap::ReleaseRowMemory(int first, int last) {
  // Only an owned in-memory block whose data starts at the aligned start is touched; out-of-range
  // bounds are clamped and an empty range does nothing.
  if (location_ != ieInMemory || memoryNotOwned_ || block_.Empty() || alignedStart_ != block_.Data()) return;
  first = std::max(first, 0);
  last = std::min(last, height_);
  if (first >= last) return;
  // Rows lie bottom-up: rows first .. last - 1 from the top are one range.
  block_.ReleasePages(size_t(rowLength_) * size_t(height_ - last), size_t(rowLength_) * size_t(last - first));
}

void TIEBitmap::AssignImage(TIEBitmap* src) {
  // Copies pixels and palette but never alpha, and the result's full mark is false.
  if (src == nullptr || src == this || src->IsEmpty()) return;
  if (location_ == ieTBitmap) {
    if (const char* msg = IENotAtTBitmapMessage(src->GetPixelFormat())) throw EInvalidGraphicOperation(msg);
    // The platform-bitmap path of Assign, keeping this image's alpha channel.
    std::unique_ptr<TIEBitmap> keptAlpha = std::move(alpha_);
    const uint8_t keptBW = bwConversion_;
    TIEBitmap plain;
    plain.SetFileThreshold(src->FileThreshold());
    plain.AssignImage(src);  // a copy without alpha
    Assign(&plain);
    alpha_ = std::move(keptAlpha);
    bwConversion_ = keptBW;
    full_ = false;
    return;
  }
  FreeImage(false);
  width_ = src->GetWidth();
  height_ = src->GetHeight();
  layout_ = src->GetPixelFormat();
  rowAlign_ = src->rowAlign_;
  AllocateStep();
  // height_ was just set from the source, so equal row lengths mean equal file sizes for the
  // direct copy.
  if (location_ == ieTempFile && src->location_ == ieTempFile && rowLength_ == src->rowLength_) {
    src->ReleaseMappedRows();
    src->fileBuffer_->CopyTo(*fileBuffer_, int64_t(rowLength_) * height_, 0);
  } else {
    CopyRowsFrom(*src);
  }
  full_ = false;
  for (int i = 0; i < paletteLength_ && i < src->paletteLength_; ++i) palette_[i] = src->palette_[i];
  SyncPalette();
}

// ===========================================================================
// Rectangle copies

namespace {

struct ClippedRect {
  // Source start, destination start and the copied size after clipping.
  int sx, sy, dx, dy, w, h;
};

// Clips a copy of w x h from (sx, sy) of a sw x sh source to (dx, dy) of a
// dw x dh destination: the destination start is moved into the destination
// (onto its last column or row when beyond it), a negative destination start
// skips as many source columns or rows, and the size is cut to what both
// pictures hold. False when nothing is left to copy.
bool ClipCopy(int sw, int sh, int dw, int dh, int sx, int sy, int dx, int dy, int w, int h, ClippedRect& r) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  // Computed in 64 bits so sx - dx and w + dx cannot overflow int.
  const int64_t x1 = std::min<int64_t>(std::max(dx, 0), dw - 1);
  const int64_t y1 = std::min<int64_t>(std::max(dy, 0), dh - 1);
  const int64_t x0 = std::min<int64_t>(std::max<int64_t>(int64_t(sx) + (dx < 0 ? -int64_t(dx) : 0), 0), sw - 1);
  const int64_t y0 = std::min<int64_t>(std::max<int64_t>(int64_t(sy) + (dy < 0 ? -int64_t(dy) : 0), 0), sh - 1);
  // Example with both widths 100, sx 10, dx -5, w 20: x1 0, x0 15, ww 15, so 15 columns from 15
  // land at 0. With dx 150 instead, x1 is 99 and ww is cut to 1.
  int64_t ww = int64_t(w) + (dx < 0 ? dx : 0);
  int64_t hh = int64_t(h) + (dy < 0 ? dy : 0);
  if (sw < ww + x0) ww = sw - x0;
  if (sh < hh + y0) hh = sh - y0;
  if (dw < x1 + ww) ww = dw - x1;
  if (dh < y1 + hh) hh = dh - y1;
  if (ww <= 0 || hh <= 0) return false;
  r = ClippedRect{int(x0), int(y0), int(x1), int(y1), int(ww), int(hh)};
  return true;
}

}  // namespace

void TIEBitmap::CopyRectTo(TIEBitmap* dest, int sx, int sy, int dx, int dy, int width, int height) {
  if (dest == nullptr) return;
  const TIEPixelLayout sl = GetPixelFormat(), dl = dest->GetPixelFormat();
  const bool bwToRGB = sl == ieBW1 && dl == ieRGB24;
  // Only equal layouts, or 1-bit into RGB24, are copied; any other pairing returns with dest
  // unchanged.
  if (sl == ieNoFormat || (sl != dl && !bwToRGB)) return;
  ClippedRect r;
  if (!ClipCopy(GetWidth(), GetHeight(), dest->GetWidth(), dest->GetHeight(), sx, sy, dx, dy, width, height, r))
    return;
  TIEAccessGuard gs(this, 1), gd(dest, 3);
  const int cell = IELayoutCellSize(sl);
  const int srcLen = GetRowLength();
  std::vector<uint8_t> rowCopy;
  for (int y = 0; y < r.h; ++y) {
    const uint8_t* s = GetScanline(r.sy + y);
    if (dest == this) {  // the next GetScanline may unmap s
      rowCopy.assign(s, s + srcLen);
      s = rowCopy.data();
    }
    uint8_t* d = dest->GetScanline(r.dy + y);
    // Rows without a scanline are skipped.
    if (s == nullptr || d == nullptr) continue;
    if (sl == ieBW1 && dl == ieBW1) {
      CopyBitRun(d, s, r.dx, r.sx, r.w, srcLen);
    } else if (bwToRGB) {
      for (int x = 0; x < r.w; ++x) {
        // A set bit becomes a white pixel (255, 255, 255), a clear bit black.
        const uint8_t v = GetPixelBit(s, r.sx + x) ? 255 : 0;
        uint8_t* p = d + int64_t(r.dx + x) * 3;
        p[0] = p[1] = p[2] = v;
      }
    } else {
      std::memmove(d + int64_t(r.dx) * cell, s + int64_t(r.sx) * cell, size_t(r.w) * size_t(cell));
    }
  }
  // Mapped rows of both pictures are released once every row is written.
  ReleaseMappedRows();
  if (dest != this) dest->ReleaseMappedRows();
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* dest, int sx, int sy, int dx, int dy, int width, int height) {
  if (dest == nullptr) return;
  // Both channels are created if missing, so the merge always has two planes unless one side is
  // itself a plane owner's nullptr.
  TIEBitmap* sa = isAlpha_ ? this : GetAlphaChannel();
  TIEBitmap* da = dest->isAlpha_ ? dest : dest->GetAlphaChannel();
  if (sa == nullptr || da == nullptr) return;
  ClippedRect r;
  if (!ClipCopy(sa->GetWidth(), sa->GetHeight(), da->GetWidth(), da->GetHeight(), sx, sy, dx, dy, width, height, r))
    return;
  TIEAccessGuard gs(sa, 1), gd(da, 3);
  std::vector<uint8_t> srcRow(size_t(r.w));
  for (int y = 0; y < r.h; ++y) {
    const uint8_t* s = sa->GetScanline(r.sy + y);
    // The source row is copied before the destination row is fetched, for the same reason as in
    // CopyRectTo when both are one plane.
    std::memcpy(srcRow.data(), s + r.sx, size_t(r.w));
    uint8_t* d = da->GetScanline(r.dy + y) + r.dx;
    // Each cell keeps the larger value, so source 100 over destination 200 stays 200; no byte ever
    // goes down, and a plane that was all 255 stays so.
    for (int x = 0; x < r.w; ++x) d[x] = std::max(d[x], srcRow[size_t(x)]);
  }
  sa->ReleaseMappedRows();
  if (da != sa) da->ReleaseMappedRows();
}

void TIEBitmap::MoveRect(int x1, int y1, int x2, int y2, int dx, int dy, double fillValue) {
  // Corners are inclusive: x1 0, x2 9 is 10 columns.
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0 || IsEmpty()) return;
  TIEBitmap tmp;
  tmp.SetFileThreshold(fileThreshold_);
  // The saved block is never a platform bitmap.
  tmp.location_ = location_ == ieTBitmap ? ieInMemory : location_;
  const TIEPixelLayout l = GetPixelFormat();
  tmp.Allocate(w, h, l);
  CopyRectTo(&tmp, x1, y1, 0, 0, w, h);
  // The old area is filled before the paste, so overlapping cells keep the moved pixels: moving
  // columns 0..9 by dx 5 leaves columns 0..4 at fillValue and 5..14 with the old 0..9.
  FillRect(x1, y1, x2, y2, fillValue);
  // A corner beyond the last column or row moves the rectangle off the
  // picture: CopyRectTo would set it down on that edge instead.
  if (dx < GetWidth() && dy < GetHeight()) tmp.CopyRectTo(this, 0, 0, dx, dy, w, h);
}

// ===========================================================================
// Masks and DIB containers

void TIEBitmap::CopyFromTIEMask(TIEMask* mask) {
  if (mask == nullptr) {
    // Without a mask the current picture is filled with 255 and keeps its size.
    Fill(255);
    return;
  }
  // Mask depths other than 1 and 8 leave this picture unchanged.
  if (mask->BitsPerPixel() == 1)
    Allocate(mask->Width(), mask->Height(), ieBW1);
  else if (mask->BitsPerPixel() == 8)
    Allocate(mask->Width(), mask->Height(), ieGray8);
  else
    return;
  TIEAccessGuard g(this, 2);
  // Only the bytes both row lengths hold are copied per row.
  const int n = std::min(GetRowLength(), mask->RowLength());
  for (int y = 0; y < height_; ++y) std::memcpy(GetScanline(y), mask->GetScanline(y), size_t(n));
  ReleaseMappedRows();
  full_ = mask->Full();
}

void TIEBitmap::CopyToTIEMask(TIEMask* mask) {
  if (mask == nullptr) return;
  const TIEPixelLayout l = GetPixelFormat();
  // Layouts other than BW1 and Gray8 leave the mask untouched.
  if (l == ieBW1)
    mask->AllocBits(GetWidth(), GetHeight(), 1);
  else if (l == ieGray8)
    mask->AllocBits(GetWidth(), GetHeight(), 8);
  else
    return;
  TIEAccessGuard g(this, 1);
  const int n = std::min(GetRowLength(), mask->RowLength());
  for (int y = 0; y < height_; ++y) std::memcpy(mask->GetScanline(y), GetScanline(y), size_t(n));
  ReleaseMappedRows();
  mask->SetFull(full_);
}

void TIEBitmap::CopyFromTIEDibbitmap(TIEDibbitmap* dib) {
  if (dib == nullptr || dib->Bits() == nullptr) return;
  TIEPixelLayout l;
  // An 8-bit DIB is read as Gray8 bytes; other depths than 1, 8 and 24 are ignored.
  switch (dib->GetBitCount()) {
    case 1: l = ieBW1; break;
    case 8: l = ieGray8; break;
    case 24: l = ieRGB24; break;
    default: return;
  }
  Allocate(dib->GetWidth(), dib->GetHeight(), l);
  TIEAccessGuard g(this, 2);
  const int n = std::min(GetRowLength(), dib->GetRowLength());
  for (int y = 0; y < height_; ++y) std::memcpy(GetScanline(y), dib->GetScanline(y), size_t(n));
  ReleaseMappedRows();
}

// ===========================================================================
// Size changes

void TIEBitmap::ResizeDimension(int nw, int nh) {
  // Syncing first makes width_ and height_ match the platform bitmap before they are compared.
  if (location_ == ieTBitmap) SyncTBitmap();
  if (nw == width_ && nh == height_) return;
  // The size limit is checked only when both new sizes are positive.
  if (nw > 0 && nh > 0 && !PictureSizeAllowed(nw, nh)) throw EOutOfResources("Picture too large");
  // The alpha plane is resized first, by the same rules, through its own call.
  if (alpha_) alpha_->ResizeDimension(nw, nh);

  if (location_ == ieTBitmap) {
    if (tbitmap_ == nullptr) {
      tbitmap_ = new TBitmap();
      tbitmapNotOwned_ = false;
    }
    tbitmap_->SetSize(std::max(nw, 0), std::max(nh, 0));
    SyncTBitmap();
    full_ = false;
    return;
  }
  // Pixels are kept only when there is a layout and the dimension that stays unchanged is
  // positive; a 0 x 50 picture widened to 100 only takes the new numbers and allocates nothing.
  const bool keep = layout_ != ieNoFormat && (nw != width_ ? height_ > 0 : width_ > 0);
  if (!keep) {
    width_ = nw;
    height_ = nh;
    return;
  }
  ReleaseMappedRows();
  TIEBitmap tmp;
  MoveImageTo(tmp);
  // On any failure the old picture is moved back and the exception goes on.
  try {
    location_ = tmp.location_;
    Allocate(nw, nh, tmp.layout_);
    CopyRowsFrom(tmp);
  } catch (...) {
    tmp.MoveImageTo(*this);
    throw;
  }
  for (int i = 0; i < paletteLength_ && i < tmp.paletteLength_; ++i) palette_[i] = tmp.palette_[i];
  // tmp's alpha plane is taken back into this image.
  alpha_ = std::move(tmp.alpha_);
  full_ = false;
}

// On a platform bitmap the other side is read through the getter, since the fields may not yet
// match it.
void TIEBitmap::SetWidth(int width) { ResizeDimension(width, location_ == ieTBitmap ? GetHeight() : height_); }
void TIEBitmap::SetHeight(int height) { ResizeDimension(location_ == ieTBitmap ? GetWidth() : width_, height); }

// hAlign and vAlign 1 centre and 2 push to the right or bottom edge; any other value keeps the
// top-left corner.
void TIEBitmap::Resize(int nw, int nh, double background, int alphaValue, int hAlign, int vAlign) {
  const int ow = GetWidth(), oh = GetHeight();
  TIEBitmap* alpha = isAlpha_ ? nullptr : alpha_.get();

  // Shrinking: bring the part that stays to the top-left corner first.
  auto before = [&](TIEBitmap* img, double value) {
    if (nw < ow) {
      const int d = ow - nw;
      // Example ow 100, nw 60, centred: d 40, so columns 20..79 move to 0..59 before the width is
      // cut.
      if (hAlign == 1) img->MoveRect(d / 2, 0, d / 2 + nw - 1, oh - 1, 0, 0, value);
      if (hAlign == 2) img->MoveRect(ow - nw, 0, ow - 1, oh - 1, 0, 0, value);
    }
    if (nh < oh) {
      const int d = oh - nh;
      if (vAlign == 1) img->MoveRect(0, d / 2, ow - 1, d / 2 + nh - 1, 0, 0, value);
      if (vAlign == 2) img->MoveRect(0, oh - nh, ow - 1, oh - 1, 0, 0, value);
    }
  };
  // Growing: fill the new area and move the old block into place.
  auto after = [&](TIEBitmap* img, double value) {
    const int keptH = std::min(oh, nh);
    if (ow < nw) {
      img->FillRect(ow, 0, nw - 1, nh - 1, value);
      // Example ow 60, nw 100, centred: columns 60..99 are filled, then 0..59 move to 20..79 and
      // the vacated 0..19 take the fill value.
      if (hAlign == 1) img->MoveRect(0, 0, ow - 1, keptH - 1, (nw - ow) / 2, 0, value);
      if (hAlign == 2) img->MoveRect(0, 0, ow - 1, keptH - 1, nw - ow, 0, value);
    }
    if (oh < nh) {
      // Width is already nw here, so the vertical steps span the new width.
      img->FillRect(0, oh, nw - 1, nh - 1, value);
      if (vAlign == 1) img->MoveRect(0, 0, nw - 1, oh - 1, 0, (nh - oh) / 2, value);
      if (vAlign == 2) img->MoveRect(0, 0, nw - 1, oh - 1, 0, nh - oh, value);
    }
  };

  before(this, background);
  if (alpha) before(alpha, alphaValue);
  SetWidth(nw);
  SetHeight(nh);
  // Read again after SetWidth and SetHeight, which reassign alpha_ inside ResizeDimension.
  alpha = isAlpha_ ? nullptr : alpha_.get();
  after(this, background);
  if (alpha) {
    after(alpha, alphaValue);
    // Only a grown canvas gets cells of the alpha value; an unchanged size
    // leaves the channel, and its full mark, as they were.
    if (alphaValue != 255 && (nw > ow || nh > oh)) alpha->full_ = false;
  }
}

// ===========================================================================
// Fills

void TIEBitmap::Fill(double value) {
  const bool empty = IsEmpty();
  const int64_t n = TruncValue(value);
  const TIEPixelLayout l = GetPixelFormat();
  bool full = false;
  FillCell cell;
  switch (l) {
    // Full marks per layout: any non-zero for BW1, 255 for 8-bit (palette ignored), 65535 for
    // Gray16, exactly 1.0 for float, white for colour cells.
    case ieBW1: full = n != 0; break;
    case iePalette8:
    case ieGray8: full = n == 255; break;
    case ieGray16: full = n == 65535; break;
    case ie32f: full = value == 1.0; break;
    default:
      cell = ColourCell(l, n);
      full = cell.white;
      break;
  }
  // A picture without pixels has none below the maximum: the mark still
  // follows the fill value (a 0 x 0 alpha plane is full).
  if (empty) {
    // Without a layout the mark is left alone.
    if (l != ieNoFormat) full_ = full;
    return;
  }
  const int w = GetWidth(), h = GetHeight(), len = GetRowLength();
  TIEAccessGuard g(this, 2);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = GetScanline(y);
    switch (l) {
      case ieBW1: std::memset(row, n != 0 ? 255 : 0, size_t(len)); break;
      case iePalette8:
      // Only the low byte is stored: Fill(256) writes 0 and the full mark is false.
      case ieGray8: std::memset(row, int(n & 0xFF), size_t(len)); break;
      case ieGray16: {
        const uint16_t v = uint16_t(n & 0xFFFF);
        for (int x = 0; x < w; ++x) std::memcpy(row + 2 * int64_t(x), &v, 2);
        break;
      }
      case ie32f: {
        // The float fill uses the untruncated value, so 0.5 stores 0.5.
        const float v = static_cast<float>(value);
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * int64_t(x), &v, 4);
        break;
      }
      default: FillCells(row, 0, w - 1, cell.bytes, cell.size); break;
    }
  }
  ReleaseMappedRows();
  // The mark is set only after every row is written.
  full_ = full;
}

void TIEBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  // Corners are inclusive and clamped to the picture; a rectangle wholly outside does nothing, and
  // the full mark is never changed here.
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, GetWidth() - 1);
  y2 = std::min(y2, GetHeight() - 1);
  if (y2 < y1 || x2 < x1) return;
  const int64_t n = TruncValue(value);
  const TIEPixelLayout l = GetPixelFormat();
  // The colour cell is built for every layout but used only by the default case.
  const FillCell cell = ColourCell(l, n);
  TIEAccessGuard g(this, 3);
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = GetScanline(y);
    switch (l) {
      case ieBW1:
        for (int x = x1; x <= x2; ++x) SetPixelBit(row, x, n != 0);
        break;
      case iePalette8:
      case ieGray8: std::memset(row + x1, int(n & 0xFF), size_t(x2 - x1 + 1)); break;
      case ieGray16: {
        const uint16_t v = uint16_t(n & 0xFFFF);
        for (int x = x1; x <= x2; ++x) std::memcpy(row + 2 * int64_t(x), &v, 2);
        break;
      }
      case ie32f: {
        // FillRect stores the truncated value, so 0.5 stores 0.0.
        const float v = static_cast<float>(n);
        for (int x = x1; x <= x2; ++x) std::memcpy(row + 4 * int64_t(x), &v, 4);
        break;
      }
      default: FillCells(row, x1, x2, cell.bytes, cell.size); break;
    }
  }
  ReleaseMappedRows();
}
