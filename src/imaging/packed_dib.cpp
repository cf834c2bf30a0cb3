// Packed DIBs, YUV video frames and the row bit-depth converter.
#include "imaging/packed_dib.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/quantiser.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace {

// DIB headers store every multi-byte field low byte first, so these read and write in that order.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// ---- YUV frame layouts -------------------------------------------------------

enum class TYUVKind { None, I420, YV12, YVU9, YUY2, UYVY, YVYU, Y211, IYU1, IYU2, Y41P, CLJR };

struct TYUVFormat {
  uint32_t code;
  TYUVKind kind;
};

// Several codes map to the same layout; YUVKindOf returns the kind of the first matching code and
// None for any other code.
constexpr TYUVFormat kYUVFormats[] = {
    {IEFourCC("I420"), TYUVKind::I420}, {IEFourCC("IYUV"), TYUVKind::I420}, {IEFourCC("YV12"), TYUVKind::YV12},
    {IEFourCC("YVU9"), TYUVKind::YVU9}, {IEFourCC("YUY2"), TYUVKind::YUY2}, {IEFourCC("YUNV"), TYUVKind::YUY2},
    {IEFourCC("UYVY"), TYUVKind::UYVY}, {IEFourCC("UYNV"), TYUVKind::UYVY}, {IEFourCC("cyuv"), TYUVKind::UYVY},
    {IEFourCC("YVYU"), TYUVKind::YVYU}, {IEFourCC("Y211"), TYUVKind::Y211}, {IEFourCC("IYU1"), TYUVKind::IYU1},
    {IEFourCC("IYU2"), TYUVKind::IYU2}, {IEFourCC("Y41P"), TYUVKind::Y41P}, {IEFourCC("CLJR"), TYUVKind::CLJR},
};

TYUVKind YUVKindOf(uint32_t code) {
  for (const auto& f : kYUVFormats)
    if (f.code == code) return f.kind;
  return TYUVKind::None;
}

// Pixels and bytes of one group of a packed YUV layout (0 for planar ones).
void PackedGroup(TYUVKind k, int& pixels, int& bytes) {
  // The group size sets how far DecodePacked steps and, in ParseDIBHeader, the row length; Y41P,
  // for example, packs 8 pixels into 12 bytes, so a 10-pixel row takes 2 groups, 24 bytes.
  switch (k) {
    case TYUVKind::YUY2:
    case TYUVKind::UYVY:
    case TYUVKind::YVYU: pixels = 2, bytes = 4; return;
    case TYUVKind::Y211: pixels = 4, bytes = 4; return;
    case TYUVKind::IYU1: pixels = 4, bytes = 6; return;
    case TYUVKind::IYU2: pixels = 1, bytes = 3; return;
    case TYUVKind::Y41P: pixels = 8, bytes = 12; return;
    case TYUVKind::CLJR: pixels = 4, bytes = 4; return;
    default: pixels = 0, bytes = 0; return;
  }
}

// ---- pixel formulas ----------------------------------------------------------

inline void PutBGR(uint8_t* d, const uint8_t c[3]) {
  d[0] = c[0];
  d[1] = c[1];
  d[2] = c[2];
}

// Each table entry is 4 bytes wide and its first three bytes fill the colour in table order; an
// index at or past count gives a zeroed colour instead of reading beyond the table.
inline TIERGB TableColour(const uint8_t* table, int count, int index) {
  if (index >= count) return TIERGB{};
  const uint8_t* e = table + 4 * index;
  return TIERGB{e[0], e[1], e[2]};
}

// Shifts right by n, or left by -n where the mask widths make n negative;
// shifts past the value's bits give 0.
inline uint32_t ShiftRight(uint32_t v, int n) {
  // The bound keeps the builtin shift defined, since shifting a 32-bit value by 32 or more is
  // undefined in C++.
  if (n >= 32 || n <= -32) return 0;
  return n >= 0 ? v >> n : v << -n;
}

// One 16-bit pixel by the bit-field rule: with wr, wg, wb the mask widths,
// red shifted right by wr + wg + wb - 8, green by wg + wb - 8, blue left by
// 8 - wb; each result keeps its low byte.
struct TBitFields16 {
  uint32_t rm, gm, bm;
  int rs, gs, bs;
  // Worked for 5-6-5 masks (F800, 07E0, 001F): rs = 8, gs = 3 and bs = 3. Red is 0xF800 >> 8 =
  // 0xF8, green is 0x07E0 >> 3 = 0xFC and blue is 0x1F << 3 = 0xF8. The first member, copied first
  // into the row, gets blue.
  TIERGB Decode(uint32_t v) const {
    return TIERGB{uint8_t(ShiftRight(v & bm, -bs)), uint8_t(ShiftRight(v & gm, gs)), uint8_t(ShiftRight(v & rm, rs))};
  }
};

TBitFields16 MakeBitFields16(const uint32_t masks[3]) {
  const int wr = GetBitFieldWidth(masks[0]), wg = GetBitFieldWidth(masks[1]), wb = GetBitFieldWidth(masks[2]);
  return TBitFields16{masks[0], masks[1], masks[2], wr + wg + wb - 8, wg + wb - 8, 8 - wb};
}

// ---- YUV decoding ------------------------------------------------------------

// Destination row for source row i of a frame.
inline int FrameRow(int i, int h, bool fromTop) { return fromTop ? i : h - 1 - i; }

void DecodePlanar(const uint8_t* src, TIEBitmap& dst, TYUVKind k, int w, int h, bool fromTop) {
  // The chroma planes are subsampled by div in both directions (2 for I420 and YV12, 4 for YVU9).
  // Their sizes round down, so w = 5 gives cw = 2.
  const int div = k == TYUVKind::YVU9 ? 4 : 2;
  const int cw = w / div, ch = h / div;
  const uint8_t* yPlane = src;
  const uint8_t* first = src + int64_t(w) * h;
  const uint8_t* second = first + int64_t(cw) * ch;
  // I420: U then V; YV12 and YVU9: V then U.
  const uint8_t* uPlane = k == TYUVKind::I420 ? first : second;
  const uint8_t* vPlane = k == TYUVKind::I420 ? second : first;
  for (int i = 0; i < h; ++i) {
    uint8_t* d = dst.GetScanline(FrameRow(i, h, fromTop));
    // Clamping to the last chroma row and column covers the pixels a rounded-down plane has no
    // sample for: with w = 5 and div = 2, x = 4 gives 2, which is clamped to 1.
    const int cy = std::min(i / div, ch - 1);
    for (int x = 0; x < w; ++x) {
      const int cx = std::min(x / div, cw - 1);
      const int64_t ci = int64_t(cy) * cw + cx;
      YUVToRGB(yPlane[int64_t(i) * w + x], uPlane[ci], vPlane[ci], d + 3 * int64_t(x));
    }
  }
}

// Decodes one group of a packed layout; writes the pixels below w.
void DecodeGroup(TYUVKind k, const uint8_t* s, uint8_t* row, int x, int w) {
  // Pixels at or past the width are skipped, because the last group of a row may reach beyond it.
  auto put = [&](int px, int Y, int U, int V) {
    if (px < w) YUVToRGB(Y, U, V, row + 3 * int64_t(px));
  };
  switch (k) {
    case TYUVKind::YUY2: put(x, s[0], s[1], s[3]), put(x + 1, s[2], s[1], s[3]); break;
    case TYUVKind::UYVY: put(x, s[1], s[0], s[2]), put(x + 1, s[3], s[0], s[2]); break;
    case TYUVKind::YVYU: put(x, s[0], s[3], s[1]), put(x + 1, s[2], s[3], s[1]); break;
    case TYUVKind::Y211:
      put(x, s[0], s[1], s[3]), put(x + 1, s[0], s[1], s[3]);
      put(x + 2, s[2], s[1], s[3]), put(x + 3, s[2], s[1], s[3]);
      break;
    case TYUVKind::IYU1:
      put(x, s[1], s[0], s[3]), put(x + 1, s[2], s[0], s[3]);
      put(x + 2, s[4], s[0], s[3]), put(x + 3, s[5], s[0], s[3]);
      break;
    case TYUVKind::IYU2: put(x, s[1], s[0], s[2]); break;
    case TYUVKind::Y41P:
      put(x, s[1], s[0], s[2]), put(x + 1, s[3], s[0], s[2]);
      put(x + 2, s[5], s[0], s[2]), put(x + 3, s[7], s[0], s[2]);
      put(x + 4, s[8], s[4], s[6]), put(x + 5, s[9], s[4], s[6]);
      put(x + 6, s[10], s[4], s[6]), put(x + 7, s[11], s[4], s[6]);
      break;
    case TYUVKind::CLJR: {
      // The samples are taken as they are, without scaling to 8 bits.
      const uint32_t v = Le32(s);
      // The group is one little-endian 32-bit word: V in bits 0-5, U in bits 6-11, then four 5-bit
      // luma fields from bit 12 up, one per pixel.
      const int V = int(v & 0x3F), U = int((v >> 6) & 0x3F);
      put(x, int((v >> 12) & 0x1F), U, V), put(x + 1, int((v >> 17) & 0x1F), U, V);
      put(x + 2, int((v >> 22) & 0x1F), U, V), put(x + 3, int((v >> 27) & 0x1F), U, V);
      break;
    }
    default: break;
  }
}

// Each packed row starts stride bytes after the previous one; the caller passes the whole-group
// row length from ParseDIBHeader.
void DecodePacked(const uint8_t* src, TIEBitmap& dst, TYUVKind k, int w, int h, int64_t stride, bool fromTop) {
  int groupPixels, groupBytes;
  PackedGroup(k, groupPixels, groupBytes);
  for (int i = 0; i < h; ++i) {
    uint8_t* d = dst.GetScanline(FrameRow(i, h, fromTop));
    // With YUY2 and w = 5, groups start at x = 0 and x = 2. At x = 4 the test 4 < 4 fails, so the
    // fifth pixel keeps the black that DecodeDIBFrame filled in.
    const uint8_t* s = src + int64_t(i) * stride;
    // A group is decoded while its first pixel lies below width - 1 (it needs
    // its partner pixel); one-pixel groups have no partner and always decode.
    for (int x = 0; groupPixels == 1 ? x < w : x < w - 1; x += groupPixels, s += groupBytes)
      DecodeGroup(k, s, d, x, w);
  }
}

// ---- DIB decoding --------------------------------------------------------------

void DecodeRows(const TIEDibLayout& L, const uint8_t* block, const uint8_t* data, TIEBitmap& dst) {
  const int w = L.width, h = L.height;
  const int bits = L.header.biBitCount;
  // The colour table is read from the header block even when the pixels come from a separate span.
  const uint8_t* table = block + L.tableOffset;
  const TBitFields16 f16 = MakeBitFields16(L.masks);
  const int64_t dstLen = dst.GetRowLength();
  for (int i = 0; i < h; ++i) {
    // Source rows in order, into destination rows from the bottom up (top-down
    // DIBs from the top).
    const uint8_t* s = data + int64_t(i) * L.rowLength;
    uint8_t* d = dst.GetScanline(L.topDown ? i : h - 1 - i);
    switch (bits) {
      // 1-bit rows keep their bits packed for the one-bit destination, and only the shorter of the
      // two row lengths is copied.
      case 1: std::memcpy(d, s, size_t(std::min(dstLen, L.rowLength))); break;
      case 4:
        for (int x = 0; x < w; ++x) {
          // The high nibble holds the left pixel of each byte.
          const int idx = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
          const TIERGB c = TableColour(table, L.colourCount, idx);
          std::memcpy(d + 3 * int64_t(x), &c, 3);
        }
        break;
      case 8:
        for (int x = 0; x < w; ++x) {
          const TIERGB c = TableColour(table, L.colourCount, s[x]);
          std::memcpy(d + 3 * int64_t(x), &c, 3);
        }
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          const TIERGB c = f16.Decode(Le16(s + 2 * int64_t(x)));
          std::memcpy(d + 3 * int64_t(x), &c, 3);
        }
        break;
      case 24: std::memcpy(d, s, size_t(3 * int64_t(w))); break;
      case 32:
        // Each 32-bit pixel loses its fourth byte.
        for (int x = 0; x < w; ++x) std::memcpy(d + 3 * int64_t(x), s + 4 * int64_t(x), 3);
        break;
      default: break;
    }
  }
}

}  // namespace

// ===========================================================================

bool ParseDIBHeader(std::span<const uint8_t> dib, std::span<const uint8_t> bits, TIEDibLayout& L) {
  // The layout is reset first, so a refused header leaves defaults rather than half-filled fields.
  L = TIEDibLayout{};
  if (dib.size() < 40) return false;
  const uint8_t* p = dib.data();
  TIEDibInfoHeader& H = L.header;
  H.biSize = Le32(p);
  H.biWidth = int32_t(Le32(p + 4));
  H.biHeight = int32_t(Le32(p + 8));
  H.biPlanes = Le16(p + 12);
  H.biBitCount = Le16(p + 14);
  H.biCompression = Le32(p + 16);
  H.biSizeImage = Le32(p + 20);
  H.biXPelsPerMeter = int32_t(Le32(p + 24));
  H.biYPelsPerMeter = int32_t(Le32(p + 28));
  H.biClrUsed = Le32(p + 32);
  H.biClrImportant = Le32(p + 36);

  // A biSize past the given bytes would send the later reads of the colour table and masks beyond
  // the buffer.
  if (H.biSize < 40 || H.biSize > dib.size()) return false;
  // INT32_MIN is refused because negating it for the height would overflow.
  if (H.biWidth < 0 || H.biHeight == INT32_MIN) return false;
  L.width = H.biWidth;
  L.height = H.biHeight < 0 ? -H.biHeight : H.biHeight;
  // A negative height marks rows stored top row first.
  L.topDown = H.biHeight < 0;
  const int w = L.width, h = L.height;
  if (w > 0 && h > 0 && !PictureSizeAllowed(w, h)) return false;
  int64_t offset = H.biSize;
  // A picture without pixels reads nothing: whatever else the header says,
  // it gives its empty size.
  if (w == 0 || h == 0) {
    L.bitsOffset = offset;
    return true;
  }
  int64_t need = 0;

  // Compression codes above kBI_BITFIELDS are read as FourCC video codes.
  const TYUVKind yuv = H.biCompression > kBI_BITFIELDS ? YUVKindOf(H.biCompression) : TYUVKind::None;
  if (H.biCompression > kBI_BITFIELDS) {
    if (yuv == TYUVKind::None) return false;  // unknown compression: nothing would be decoded
    L.yuv = true;
    if (yuv == TYUVKind::I420 || yuv == TYUVKind::YV12 || yuv == TYUVKind::YVU9) {
      const int div = yuv == TYUVKind::YVU9 ? 4 : 2;
      if (w < div || h < div) return false;  // no chroma sample to take
      const int64_t chroma = int64_t(w / div) * (h / div);
      // Worked for a 4x4 I420 frame: 16 luma bytes plus two 2x2 chroma planes make 24 bytes.
      need = int64_t(w) * h + 2 * chroma;
      L.rowLength = w;
    } else {
      int gp, gb;
      PackedGroup(yuv, gp, gb);
      // Rows hold whole groups, rounding up: YUY2 with w = 5 gives (5 + 1) / 2 * 4 = 12 bytes.
      L.rowLength = (int64_t(w) + gp - 1) / gp * gb;
      if (!CheckedMul(L.rowLength, h, need)) return false;
    }
  } else {
    const int bc = H.biBitCount;
    const uint32_t c = H.biCompression;
    // The rows are read as they stand whatever the compression (RLE data is
    // not expanded), except 24 bits, which only uncompressed rows give. A
    // header whose rows nothing decodes is refused rather than shown black.
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 32 && !(bc == 24 && c == kBI_RGB)) return false;
    if (bc <= 8) {
      // Colours used, or all 2 / 16 / 256 when 0.
      const int64_t colours = H.biClrUsed != 0 ? int64_t(H.biClrUsed) : int64_t(1) << bc;
      if (offset + 4 * colours > int64_t(dib.size())) return false;
      L.colourCount = int(colours);
      L.tableOffset = offset;
      offset += 4 * colours;
    } else if (c == kBI_BITFIELDS) {
      // The masks stand inside a longer header, or after a 40-byte one.
      int64_t maskAt = 40;
      // A header of at least 52 bytes (40 plus three 4-byte masks) holds the masks at byte 40. A
      // shorter header is followed by the masks, and then the pixels start 12 bytes later.
      if (H.biSize < 52) {
        maskAt = offset;
        offset += 12;
        if (offset > int64_t(dib.size())) return false;
      }
      for (int i = 0; i < 3; ++i) L.masks[i] = Le32(p + maskAt + 4 * i);
    } else if (bc == 16) {
      // 16-bit pixels without bit fields use 5 bits per channel, red highest.
      L.masks[0] = 0x7C00, L.masks[1] = 0x03E0, L.masks[2] = 0x001F;
    }
    L.rowLength = CalcRowLength(w, bc, 32);
    if (!CheckedMul(L.rowLength, h, need)) return false;
  }
  L.bitsOffset = offset;
  L.dataLength = need;
  // With a separate bits span its size counts; otherwise only the bytes after bitsOffset in dib
  // count. Too few bytes refuses the header, but L stays filled.
  const int64_t available = bits.empty() ? int64_t(dib.size()) - offset : int64_t(bits.size());
  return available >= need;
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> TIEBitmapToDIB(TIEBitmap& bitmap, int x1, int y1, int x2, int y2) {
  const int bw = bitmap.GetWidth(), bh = bitmap.GetHeight();
  // An x2 or y2 of 0 stands for the full width or height.
  if (x2 == 0) x2 = bw;
  if (y2 == 0) y2 = bh;
  // Rows and columns outside the picture are not there to be read.
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, bw), y2 = std::min(y2, bh);
  // A rectangle left reversed after clamping gives an empty vector, without even a header.
  if (x2 < x1 || y2 < y1) return {};
  // An empty rectangle gives the header, its colour table and no rows.
  const bool noPixels = x2 == x1 || y2 == y1;

  TIEBitmap* src = &bitmap;
  std::unique_ptr<TIEBitmap> converted;
  TIEPixelLayout l = bitmap.GetPixelFormat();
  // For an empty rectangle no copy is made, and any format other than the three indexed ones only
  // selects the 24-bit header.
  if (noPixels && l != ieBW1 && l != iePalette8 && l != ieGray8) {
    l = ieRGB24;
  } else if (l != ieBW1 && l != iePalette8 && l != ieGray8 && l != ieRGB24) {
    // Other pixel formats are converted on an in-memory copy, so the caller's bitmap keeps its
    // format.
    converted = std::make_unique<TIEBitmap>();
    converted->SetLocation(ieInMemory);
    converted->Assign(&bitmap);
    converted->SetPixelFormat(ieRGB24);
    src = converted.get();
    l = ieRGB24;
  }
  const int w = x2 - x1, h = y2 - y1;
  const int bits = l == ieBW1 ? 1 : (l == ieRGB24 ? 24 : 8);
  const int tableEntries = bits == 1 ? 2 : (bits == 8 ? 256 : 0);
  const int64_t rowLength = CalcRowLength(w, bits, 32);
  const int64_t headerBytes = 40 + 4 * int64_t(tableEntries);
  // Header fields not written below stay 0, so the compression reads as BI_RGB and the colour
  // counts as 0.
  std::vector<uint8_t> out(size_t(headerBytes + rowLength * h + 4), 0);
  uint8_t* p = out.data();
  PutLe32(p, 40);
  PutLe32(p + 4, uint32_t(w));
  PutLe32(p + 8, uint32_t(h));
  PutLe16(p + 12, 1);
  PutLe16(p + 14, uint16_t(bits));
  uint8_t* table = p + 40;
  if (bits == 1) {
    // Entry 0 stays zero (black), and entry 1 gets 0xFF in all four bytes.
    std::memset(table + 4, 0xFF, 4);
  } else if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      // 8-bit rows get the bitmap's palette, or for grey pixels a ramp whose entry i is (i, i, i).
      const TIERGB c = l == iePalette8 ? src->GetPaletteEntry(i) : TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      table[4 * i] = c.b, table[4 * i + 1] = c.g, table[4 * i + 2] = c.r;
    }
  }
  if (noPixels) return out;
  uint8_t* rows = p + headerBytes;
  const int srcRowLength = src->GetRowLength();
  TIEAccessGuard guard(src, 1);
  // Rows are written from the bottom of the rectangle up, as a DIB with a positive height stores
  // them.
  for (int y = y2 - 1; y >= y1; --y, rows += rowLength) {
    const uint8_t* s = src->GetScanline(y);
    if (bits == 1)
      CopyBitRun(rows, s, 0, x1, w, srcRowLength);
    else
      std::memcpy(rows, s + int64_t(x1) * (bits / 8), size_t(int64_t(w) * (bits / 8)));
  }
  src->ReleaseMappedRows();
  return out;
}

// Returns biBitCount on success and 0 when ParseDIBHeader refuses the header.
int DecodeDIBFrame(std::span<const uint8_t> dib, TIEBitmap& destination, std::span<const uint8_t> bits) {
  TIEDibLayout L;
  if (!ParseDIBHeader(dib, bits, L)) return 0;
  const uint8_t* data = bits.empty() ? dib.data() + L.bitsOffset : bits.data();
  const int w = L.width, h = L.height;
  if (w == 0 || h == 0) {
    // An empty size only allocates, and the return still reports the header's depth.
    destination.Allocate(w, h, L.header.biBitCount == 1 ? ieBW1 : ieRGB24);
    return L.header.biBitCount;
  }
  if (L.yuv) {
    destination.Allocate(w, h, ieRGB24);
    // The frame is cleared first, so pixels that no group decodes stay black.
    destination.Fill(0);
    const TYUVKind k = YUVKindOf(L.header.biCompression);
    // These two codes read the height sign the opposite way from the other video codes, for which
    // a positive height already means rows from the top.
    const bool flipped = L.header.biCompression == IEFourCC("Y41P") || L.header.biCompression == IEFourCC("cyuv");
    const bool fromTop = flipped ? L.header.biHeight < 0 : L.header.biHeight > 0;
    TIEAccessGuard guard(&destination, 2);
    if (k == TYUVKind::I420 || k == TYUVKind::YV12 || k == TYUVKind::YVU9)
      DecodePlanar(data, destination, k, w, h, fromTop);
    else
      DecodePacked(data, destination, k, w, h, L.rowLength, fromTop);
    destination.ReleaseMappedRows();
    return L.header.biBitCount;
  }
  destination.Allocate(w, h, L.header.biBitCount == 1 ? ieBW1 : ieRGB24);
  {
    TIEAccessGuard guard(&destination, 2);
    DecodeRows(L, dib.data(), data, destination);
    destination.ReleaseMappedRows();
  }
  return L.header.biBitCount;
}

namespace {

// RLE8 and RLE4 DIBs are expanded by the platform's bitmap reader, as the
// platform's drawing of a DIB does: the DIB becomes a BMP file in memory.
// 0 when the header or the run-length data is refused.
int DrawRunLengthDIB(std::span<const uint8_t> dib, TIEDibbitmap& destination, std::span<const uint8_t> bits) {
  // These fields are read without a size check here, because DrawDIBToDibbitmap calls this only
  // after seeing at least 40 bytes.
  const uint32_t headerSize = Le32(dib.data());
  const int bitCount = Le16(dib.data() + 14);
  const uint32_t used = Le32(dib.data() + 32);
  const int64_t colours = used != 0 ? int64_t(used) : int64_t(1) << bitCount;
  const int64_t tableEnd = int64_t(headerSize) + 4 * colours;
  if (headerSize < 40 || tableEnd > int64_t(dib.size())) return 0;
  const std::span<const uint8_t> data = bits.empty() ? dib.subspan(size_t(tableEnd)) : bits;
  TMemoryStream file;
  const int64_t fileSize = 14 + tableEnd + int64_t(data.size());
  if (fileSize > INT32_MAX) return 0;
  // The 14-byte file header holds "BM", the file size at byte 2 and, at byte 10, the pixel offset
  // just past the table; its other bytes stay 0.
  uint8_t fileHeader[14] = {'B', 'M'};
  PutLe32(fileHeader + 2, uint32_t(fileSize));
  PutLe32(fileHeader + 10, uint32_t(14 + tableEnd));
  file.WriteBuffer(fileHeader, 14);
  file.WriteBuffer(dib.data(), tableEnd);
  file.WriteBuffer(data.data(), int64_t(data.size()));
  file.SetPosition(0);
  TBitmap picture;
  try {
    // A load that throws is reported as 0.
    picture.LoadFromStream(file);
  } catch (const std::exception&) {
    return 0;
  }
  if (picture.Empty()) return 0;
  // Converting to 24 bits lets every row copy as 3 bytes per pixel.
  picture.SetPixelFormat(pf24bit);
  const int w = picture.Width(), h = picture.Height();
  destination.AllocDIB(w, h, 24);
  if (destination.Bits() == nullptr) return 0;
  for (int y = 0; y < h; ++y) std::memcpy(destination.GetScanline(y), picture.ScanLine(y), size_t(3 * int64_t(w)));
  return bitCount;
}

}  // namespace

int DrawDIBToDibbitmap(std::span<const uint8_t> dib, TIEDibbitmap& destination, std::span<const uint8_t> bits) {
  TIEDibLayout layout;
  // The empty-size case is checked first, so an empty DIB returns its depth even when its
  // compression or depth would be refused below.
  if (ParseDIBHeader(dib, bits, layout) && (layout.width == 0 || layout.height == 0)) {
    // Allocated at the DIB's empty size: no pixels, nothing drawn.
    destination.FreeDIB();
    return layout.header.biBitCount;
  }
  if (dib.size() >= 40) {
    const uint32_t compression = Le32(dib.data() + 16);
    const int bitCount = Le16(dib.data() + 14);
    // Only RLE codes paired with their matching depth go to the platform reader; any other code
    // falls through to the row decoder.
    if ((compression == kBI_RLE8 && bitCount == 8) || (compression == kBI_RLE4 && bitCount == 4))
      return DrawRunLengthDIB(dib, destination, bits);
  }
  if (dib.size() < 40) return 0;
  const int depth = Le16(dib.data() + 14);
  // Only these depths say where their pixels start; a frame of any other
  // depth has nothing to draw, and that is reported rather than a blank
  // picture.
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
  std::span<const uint8_t> pixels = bits;
  if (pixels.empty() && Le32(dib.data() + 16) > kBI_BITFIELDS && depth <= 8) {
    // A video frame of 8 bits or fewer keeps its pixels after the colour
    // table, as any DIB of that depth.
    const uint32_t headerSize = Le32(dib.data());
    // ParseDIBHeader places video pixels right after the header with no table, so for these frames
    // the bytes past the table are passed as a separate span.
    const uint32_t used = Le32(dib.data() + 32);
    const int64_t tableEnd = int64_t(headerSize) + 4 * (used != 0 ? int64_t(used) : int64_t(1) << depth);
    // tableEnd must leave at least one byte, since DecodeDIBFrame reads an empty span as no
    // separate bits.
    if (headerSize < 40 || tableEnd >= int64_t(dib.size())) return 0;
    pixels = dib.subspan(size_t(tableEnd));
  }
  TIEBitmap decoded;
  decoded.SetLocation(ieInMemory);
  decoded.SetFileThreshold(INT64_MAX);
  const int bitCount = DecodeDIBFrame(dib, decoded, pixels);
  if (bitCount == 0) return 0;
  const int w = decoded.GetWidth(), h = decoded.GetHeight();
  const bool oneBit = decoded.GetPixelFormat() == ieBW1;
  destination.AllocDIB(w, h, oneBit ? 1 : 24);
  if (destination.Bits() == nullptr) return 0;
  // Each row copies the shorter of the two row lengths, row y into row y.
  const int64_t n = std::min<int64_t>(decoded.GetRowLength(), destination.GetRowLength());
  for (int y = 0; y < h; ++y) std::memcpy(destination.GetScanline(y), decoded.GetScanline(y), size_t(n));
  return bitCount;
}

// Video-range Y (16 is black) goes through the usual BT.601 coefficients. out receives blue, green
// and red in that order, each rounded and clamped to 0..255.
void YUVToRGB(int Y, int U, int V, uint8_t out[3]) {
  const double d = (Y - 16) * 1.164;
  out[0] = ClampToByte(Round(d + (U - 128) * 2.018));
  out[1] = ClampToByte(Round(d - (V - 128) * 0.813 - (U - 128) * 0.391));
  out[2] = ClampToByte(Round(d + (V - 128) * 1.596));
}

// ---------------------------------------------------------------------------

int ConvertRowBits(const uint8_t* s, uint8_t* d, int sourceBits, int destinationBits, int width,
                   std::span<const TIERGB> palette, const TIEQuantizer* quantizer) {
  // The result is the destination row's byte count for width, with a negative width taken as 0;
  // for example, w = 10 gives 2 bytes at 1 bit and 5 bytes at 4 bits. Destination depths other
  // than 1, 4, 8 and 24 return 0 and write nothing.
  const int w = std::max(width, 0);
  int result;
  switch (destinationBits) {
    case 1: result = (w + 7) / 8; break;
    case 4: result = (w + 1) / 2; break;
    case 8: result = w; break;
    case 24: result = 3 * w; break;
    default: return 0;
  }
  // An index past the palette gives a zeroed colour.
  auto entry = [&](int index) { return size_t(index) < palette.size() ? palette[size_t(index)] : TIERGB{}; };
  // Bits are read most significant first, and nibbles high first.
  auto bit = [&](int x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nibble = [&](int x) { return (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4); };
  // orNibble only ORs into the existing bytes of d.
  auto orNibble = [&](int x, int v) { d[x >> 1] |= uint8_t((x & 1) ? (v & 0x0F) : ((v & 0x0F) << 4)); };
  auto put24 = [&](int x, TIERGB c) { std::memcpy(d + 3 * int64_t(x), &c, 3); };

  // Equal supported depths copy the row unchanged.
  if (sourceBits == destinationBits && (sourceBits == 1 || sourceBits == 4 || sourceBits == 8 || sourceBits == 24)) {
    std::memcpy(d, s, size_t(result));
    return result;
  }
  switch (sourceBits) {
    case 1:
      if (destinationBits == 4)
        for (int x = 0; x < w; ++x) orNibble(x, bit(x));
      else if (destinationBits == 8)
        for (int x = 0; x < w; ++x) d[x] = uint8_t(bit(x));
      else if (destinationBits == 24)
        for (int x = 0; x < w; ++x) put24(x, entry(bit(x)));
      break;
    case 4:
      if (destinationBits == 8)
        for (int x = 0; x < w; ++x) d[x] = uint8_t(nibble(x));
      else if (destinationBits == 24)
        for (int x = 0; x < w; ++x) put24(x, entry(nibble(x)));
      break;
    case 8:
      // The low bit of each 8-bit index becomes the pixel's bit, packed most significant bit
      // first.
      if (destinationBits == 1) {
        std::memset(d, 0, size_t(result));
        for (int x = 0; x < w; ++x)
          if (s[x] & 1) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
      } else if (destinationBits == 24) {
        for (int x = 0; x < w; ++x) put24(x, entry(s[x]));
      }
      break;
    case 24:
      // 24-bit rows are reduced only through a quantizer; without one, d is not written but the
      // byte count is still returned.
      if (quantizer == nullptr) break;
      if (destinationBits == 4)
        for (int x = 0; x < w; ++x) orNibble(x, quantizer->ColorIndex(TIERGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
      else if (destinationBits == 8)
        for (int x = 0; x < w; ++x)
          d[x] = uint8_t(quantizer->ColorIndex(TIERGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
      break;
    case 32:
      // Each 32-bit pixel loses its fourth byte.
      if (destinationBits == 24)
        for (int x = 0; x < w; ++x) std::memcpy(d + 3 * int64_t(x), s + 4 * int64_t(x), 3);
      break;
    default: break;
  }
  return result;
}
