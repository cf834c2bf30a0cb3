// Packed DIBs, YUV frames and the row bit-depth converter.
#include "imaging/packed_dib.h"

#include <gtest/gtest.h>

#include "imaging/quantiser.h"
#include "imaging/dib_containers.h"
#include "proc_fixtures.h"

using namespace procfix;

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8));
}

std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression = kBI_RGB,
                            uint32_t clrUsed = 0, uint32_t size = 40) {
  std::vector<uint8_t> v;
  Put32(v, size);
  Put32(v, uint32_t(w));
  Put32(v, uint32_t(h));
  Put16(v, 1);
  Put16(v, bits);
  Put32(v, compression);
  for (int i = 0; i < 3; ++i) Put32(v, 0);
  Put32(v, clrUsed);
  Put32(v, 0);
  while (v.size() < size) v.push_back(0);
  return v;
}

void Append(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); }

TIERGB Yuv(int y, int u, int v) {
  uint8_t o[3];
  YUVToRGB(y, u, v, o);
  return TIERGB{o[0], o[1], o[2]};
}

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}

}  // namespace

// ---------------------------------------------------------------------------
// Container to DIB

TEST(PackedDib, OneBitPictureGivesHeaderTableAndBottomRowFirst) {
  auto pic = Make(10, 2, ieBW1);
  pic->GetScanline(0)[0] = 0xFF, pic->GetScanline(0)[1] = 0xC0;  // top row white
  const auto dib = TIEBitmapToDIB(*pic, 0, 0, 0, 0);
  ASSERT_EQ(dib.size(), 40u + 8 + 2 * 4 + 4);
  EXPECT_EQ(Le32(dib, 0), 40u);
  EXPECT_EQ(Le32(dib, 4), 10u);
  EXPECT_EQ(Le32(dib, 8), 2u);
  EXPECT_EQ(dib[14], 1);
  EXPECT_EQ(Le32(dib, 40), 0x00000000u);
  EXPECT_EQ(Le32(dib, 44), 0xFFFFFFFFu);
  EXPECT_EQ(dib[48], 0x00) << "the bottom (black) row first";
  EXPECT_EQ(dib[52], 0xFF);
  EXPECT_EQ(dib[53] & 0xC0, 0xC0);
}

TEST(PackedDib, RectangleOfAnRGBPictureRoundTrips) {
  auto pic = MakeRGB(3, 2, {C(1, 2, 3), C(4, 5, 6), C(7, 8, 9), C(10, 11, 12), C(13, 14, 15), C(16, 17, 18)});
  const auto dib = TIEBitmapToDIB(*pic, 1, 0, 3, 2);  // columns 1 and 2
  ASSERT_EQ(dib.size(), 40u + 2 * 8 + 4);
  TIEBitmap back;
  EXPECT_EQ(DecodeDIBFrame(dib, back), 24);
  ASSERT_EQ(back.GetWidth(), 2);
  EXPECT_EQ(PixelsRGB(back), (std::vector<TIERGB>{C(4, 5, 6), C(7, 8, 9), C(13, 14, 15), C(16, 17, 18)}));
}

TEST(PackedDib, EightBitTablesFromPaletteOrGreyRamp) {
  auto grey = MakeGray(1, 1, {77});
  auto dib = TIEBitmapToDIB(*grey, 0, 0, 0, 0);
  ASSERT_EQ(dib.size(), 40u + 1024 + 4 + 4);
  EXPECT_EQ(Le32(dib, 40 + 4 * 200), 0x00C8C8C8u);
  EXPECT_EQ(dib[40 + 1024], 77);

  auto pal = Make(1, 1, iePalette8);
  pal->SetPaletteEntry(3, C(10, 20, 30).Packed());
  pal->SetPixelByte(0, 0, 3);
  dib = TIEBitmapToDIB(*pal, 0, 0, 0, 0);
  EXPECT_EQ(Le32(dib, 40 + 12), 0x000A141Eu) << "blue, green, red, 0";
  TIEBitmap back;
  EXPECT_EQ(DecodeDIBFrame(dib, back), 8);
  EXPECT_EQ(back.GetPixelRGB24(0, 0), C(10, 20, 30));
}

// An empty rectangle or picture gives the header, the colour table and the
// spare bytes, with no rows; a rectangle whose right edge lies left of its
// left edge gives nothing.
TEST(PackedDib, EmptyRectanglesGiveAHeaderWithoutRows) {
  auto rgb = MakeRGB(3, 2, {C(1, 2, 3), C(4, 5, 6), C(7, 8, 9), C(10, 11, 12), C(13, 14, 15), C(16, 17, 18)});
  auto grey = MakeGray(2, 2, {1, 2, 3, 4});
  TIEBitmap empty;
  struct Case {
    const char* name;
    TIEBitmap* picture;
    int x1, y1, x2, y2;
    uint32_t width, height;
    int bits;
    size_t table;
  } cases[] = {
      {"no columns", rgb.get(), 2, 0, 2, 0, 0, 2, 24, 0},
      {"no rows", rgb.get(), 1, 1, 3, 1, 2, 0, 24, 0},
      {"grey, no columns", grey.get(), 1, 0, 1, 0, 0, 2, 8, 1024},
      {"empty picture", &empty, 0, 0, 0, 0, 0, 0, 24, 0},
  };
  for (const auto& c : cases) {
    const auto dib = TIEBitmapToDIB(*c.picture, c.x1, c.y1, c.x2, c.y2);
    ASSERT_EQ(dib.size(), 40 + c.table + 4) << c.name;
    EXPECT_EQ(Le32(dib, 0), 40u) << c.name;
    EXPECT_EQ(Le32(dib, 4), c.width) << c.name;
    EXPECT_EQ(Le32(dib, 8), c.height) << c.name;
    EXPECT_EQ(dib[14], c.bits) << c.name;
  }
  EXPECT_TRUE(TIEBitmapToDIB(*rgb, 2, 0, 1, 0).empty()) << "right edge left of the left one";
}

TEST(PackedDib, OtherLayoutsAreWrittenAsRGB) {
  auto pic = Make(1, 1, ieGray16);
  pic->SetPixelWord(0, 0, 0xFFFF);
  const auto dib = TIEBitmapToDIB(*pic, 0, 0, 0, 0);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(pic->GetPixelFormat(), ieGray16) << "converted on a copy";
}

// ---------------------------------------------------------------------------
// Decoding DIBs

TEST(PackedDib, DecodesEachDepth) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    std::vector<TIERGB> expected;  // top row first
  };
  std::vector<Case> cases;
  {  // 4 bits, two colours used, odd width: the last byte gives only its high nibble
    auto d = Header(3, 1, 4, kBI_RGB, 2);
    Append(d, {0, 0, 255, 0, 0, 255, 0, 0});  // 0 red, 1 green
    Append(d, {0x10, 0x10, 0, 0});
    cases.push_back({"4 bits", d, {C(0, 255, 0), C(255, 0, 0), C(0, 255, 0)}});
  }
  {  // 8 bits, indices past the table read black
    auto d = Header(2, 1, 8, kBI_RGB, 1);
    Append(d, {1, 2, 3, 0});
    Append(d, {0, 9, 0, 0});
    cases.push_back({"8 bits", d, {C(3, 2, 1), C(0, 0, 0)}});
  }
  {  // 16 bits 5-5-5: 0x7C00 red, 0x03E0 green, 0x001F blue
    auto d = Header(3, 1, 16);
    Append(d, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0});
    cases.push_back({"16 bits 555", d, {C(248, 0, 0), C(0, 248, 0), C(0, 0, 248)}});
  }
  {  // 16 bits with 5-6-5 fields after the header
    auto d = Header(2, 1, 16, kBI_BITFIELDS);
    Put32(d, 0xF800), Put32(d, 0x07E0), Put32(d, 0x001F);
    Append(d, {0x00, 0xF8, 0xE0, 0x07});
    cases.push_back({"16 bits 565", d, {C(248, 0, 0), C(0, 252, 0)}});
  }
  {  // 8 bits with more colours used than indexes: the table is skipped whole
    auto d = Header(2, 1, 8, kBI_RGB, 300);
    for (int i = 0; i < 300; ++i) Append(d, {uint8_t(i), 0, uint8_t(255 - i), 0});
    Append(d, {7, 200, 0, 0});
    cases.push_back({"300 colours", d, {C(248, 0, 7), C(55, 0, 200)}});
  }
  {  // RLE8 coding on a 4-bit DIB: the bytes are read as 4-bit rows
    auto d = Header(2, 1, 4, kBI_RLE8, 2);
    Append(d, {0, 0, 255, 0, 0, 255, 0, 0});
    Append(d, {0x01, 0, 0, 0});
    cases.push_back({"RLE8 code on 4 bits", d, {C(255, 0, 0), C(0, 255, 0)}});
  }
  {  // bit fields on an 8-bit DIB: the colour table decides
    auto d = Header(1, 1, 8, kBI_BITFIELDS, 1);
    Append(d, {10, 20, 30, 0});
    Append(d, {0, 0, 0, 0});
    cases.push_back({"bit fields on 8 bits", d, {C(30, 20, 10)}});
  }
  {  // a zero red mask has width 0: red 0, green 6 bits, blue 5 bits
    auto d = Header(1, 1, 16, kBI_BITFIELDS);
    Put32(d, 0), Put32(d, 0x07E0), Put32(d, 0x001F);
    Append(d, {0xFF, 0xFF, 0, 0});
    cases.push_back({"zero mask", d, {C(0, 252, 248)}});
  }
  {  // a mask with a gap counts its lowest run only (width 1): red shifted by
     // 1 + 6 + 5 - 8 = 4 keeps the low byte of 0xF100 >> 4; the masks overlap,
     // so green takes bit 8 too (0x0100 >> 3)
    auto d = Header(1, 1, 16, kBI_BITFIELDS);
    Put32(d, 0xF100), Put32(d, 0x07E0), Put32(d, 0x001F);
    Append(d, {0x00, 0xF1, 0, 0});
    cases.push_back({"mask with a gap", d, {C(0x10, 0x20, 0)}});
  }
  {  // widths 2, 1, 1: the right shifts of red (-4) and green (-6) become left shifts
    auto d = Header(1, 1, 16, kBI_BITFIELDS);
    Put32(d, 0x0C), Put32(d, 0x02), Put32(d, 0x01);
    Append(d, {0x0F, 0x00, 0, 0});
    cases.push_back({"narrow masks", d, {C(0xC0, 0x80, 0x80)}});
  }
  {  // 32 bits: the first three bytes of each pixel
    auto d = Header(1, 2, 32);
    Append(d, {1, 2, 3, 4, 5, 6, 7, 8});  // bottom row, top row
    cases.push_back({"32 bits", d, {C(7, 6, 5), C(3, 2, 1)}});
  }
  {  // negative height: top-down rows
    auto d = Header(1, -2, 24);
    Append(d, {1, 2, 3, 0, 5, 6, 7, 0});
    cases.push_back({"top-down", d, {C(3, 2, 1), C(7, 6, 5)}});
  }
  for (const auto& c : cases) {
    TIEBitmap out;
    EXPECT_GT(DecodeDIBFrame(c.dib, out), 0) << c.name;
    EXPECT_EQ(PixelsRGB(out), c.expected) << c.name;
  }
}

TEST(PackedDib, OneBitRowsAreCopied) {
  auto d = Header(4, 2, 1);
  Append(d, {9, 9, 9, 0, 9, 9, 9, 0});  // the table is ignored
  Append(d, {0x50, 0, 0, 0, 0xA0, 0, 0, 0});
  TIEBitmap out;
  EXPECT_EQ(DecodeDIBFrame(d, out), 1);
  ASSERT_EQ(out.GetPixelFormat(), ieBW1);
  EXPECT_EQ(PixelsBW(out), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST(PackedDib, SeparateBitsBuffer) {
  const auto header = Header(1, 1, 24);
  const std::vector<uint8_t> bits{9, 8, 7, 0};
  TIEBitmap out;
  EXPECT_EQ(DecodeDIBFrame(header, out, bits), 24);
  EXPECT_EQ(out.GetPixelRGB24(0, 0), C(7, 8, 9));
}

TEST(PackedDib, BrokenHeadersAreRefusedWithoutReadingPastTheData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
  };
  std::vector<Case> cases;
  auto withRows = [](std::vector<uint8_t> d, size_t bytes) {
    d.resize(d.size() + bytes, 0);
    return d;
  };
  cases.push_back({"shorter than a header", std::vector<uint8_t>(39, 0)});
  cases.push_back({"header size 39", withRows(Header(1, 1, 24, 0, 0, 40), 4)});
  cases.back().dib[0] = 39;
  cases.push_back({"header size past the data", withRows(Header(1, 1, 24), 4)});
  cases.back().dib[0] = 200;
  cases.push_back({"negative width", withRows(Header(-1, 1, 24), 4)});
  cases.push_back({"too many pixels", withRows(Header(100000, 100000, 1), 4)});
  cases.push_back({"bit count 7", withRows(Header(1, 1, 7), 4)});
  cases.push_back({"colour table cut", withRows(Header(1, 1, 8), 100)});
  cases.push_back({"pixel data one byte short", withRows(Header(2, 2, 24), 15)});
  cases.push_back({"bit-field masks cut", withRows(Header(1, 1, 16, kBI_BITFIELDS), 8)});
  cases.push_back({"300 colours for 8 bits, table cut", withRows(Header(1, 1, 8, 0, 300), 1100)});
  // Nothing would be decoded from these: refused rather than shown black.
  cases.push_back({"bit fields with 24 bits", withRows(Header(1, 1, 24, kBI_BITFIELDS), 16)});
  cases.push_back({"unknown compression", withRows(Header(1, 1, 24, IEFourCC("ABCD")), 16)});
  cases.push_back({"I420 one pixel wide", withRows(Header(1, 2, 12, IEFourCC("I420")), 16)});
  cases.push_back({"YUY2 data short", withRows(Header(4, 2, 16, IEFourCC("YUY2")), 15)});
  cases.push_back({"I420 data short", withRows(Header(4, 4, 12, IEFourCC("I420")), 23)});
  for (const auto& c : cases) {
    TIEBitmap out;
    out.Allocate(1, 1, ieGray8);
    out.SetPixelByte(0, 0, 42);
    // Each case sits in its own exactly sized vector: a read past it would be
    // caught by the library assertions and the sanitizers.
    EXPECT_EQ(DecodeDIBFrame(c.dib, out), 0) << c.name;
    EXPECT_EQ(out.GetPixelFormat(), ieGray8) << c.name << ": the destination is left alone";
    EXPECT_EQ(out.GetPixelByte(0, 0), 42) << c.name;
    TIEDibbitmap dib;
    EXPECT_EQ(DrawDIBToDibbitmap(c.dib, dib), 0) << c.name;
  }
}

// A header of width or height 0 has no pixels to read: the destination takes
// that empty size and the result is the bit count.
TEST(PackedDib, HeadersWithoutPixelsGiveAnEmptyPicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    int width, height, bits;
  };
  const std::vector<Case> cases = {
      {"width 0, 24 bits", Header(0, 3, 24), 0, 3, 24},
      {"height 0, 8 bits without a table", Header(5, 0, 8), 5, 0, 8},
      {"width 0, 1 bit", Header(0, 2, 1), 0, 2, 1},
      {"width 0, I420", Header(0, 4, 12, IEFourCC("I420")), 0, 4, 12},
  };
  for (const auto& c : cases) {
    TIEBitmap out;
    out.Allocate(2, 2, ieGray8);
    EXPECT_EQ(DecodeDIBFrame(c.dib, out), c.bits) << c.name;
    EXPECT_EQ(out.GetWidth(), c.width) << c.name;
    EXPECT_EQ(out.GetHeight(), c.height) << c.name;
    EXPECT_EQ(out.GetPixelFormat(), c.bits == 1 ? ieBW1 : ieRGB24) << c.name;
    TIEDibbitmap drawn;
    drawn.AllocDIB(2, 2, 24);
    EXPECT_EQ(DrawDIBToDibbitmap(c.dib, drawn), c.bits) << c.name;
    EXPECT_EQ(drawn.Bits(), nullptr) << c.name << ": nothing to draw into";
  }
}

TEST(PackedDib, RunLengthDIBsAreDrawnExpanded) {
  // 4 x 2, RLE8: bottom row a run of three of colour 1 and one of colour 0;
  // top row one pixel of colour 1 and one of colour 0, then end of picture.
  auto rle8 = Header(4, 2, 8, kBI_RLE8, 2);
  Append(rle8, {0, 0, 255, 0, 0, 255, 0, 0});  // 0 red, 1 green
  Append(rle8, {3, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1});
  TIEDibbitmap d;
  ASSERT_EQ(DrawDIBToDibbitmap(rle8, d), 8);
  ASSERT_EQ(d.GetBitCount(), 24);
  const auto px = [&](int x, int y) {
    const uint8_t* p = d.GetScanline(y) + 3 * x;
    return C(p[2], p[1], p[0]);
  };
  EXPECT_EQ(px(0, 1), C(0, 255, 0));
  EXPECT_EQ(px(2, 1), C(0, 255, 0));
  EXPECT_EQ(px(3, 1), C(255, 0, 0));
  EXPECT_EQ(px(0, 0), C(0, 255, 0));
  EXPECT_EQ(px(1, 0), C(255, 0, 0));

  // RLE4: one row of 4 pixels, a run of 4 alternating nibbles 1, 0.
  auto rle4 = Header(4, 1, 4, kBI_RLE4, 2);
  Append(rle4, {0, 0, 255, 0, 0, 255, 0, 0});
  Append(rle4, {4, 0x10, 0, 1});
  TIEDibbitmap d4;
  ASSERT_EQ(DrawDIBToDibbitmap(rle4, d4), 4);
  const uint8_t* row = d4.GetScanline(0);
  EXPECT_EQ(C(row[2], row[1], row[0]), C(0, 255, 0));
  EXPECT_EQ(C(row[5], row[4], row[3]), C(255, 0, 0));
  EXPECT_EQ(C(row[8], row[7], row[6]), C(0, 255, 0));

  // Run-length data that ends before its picture does is refused.
  auto cut = Header(4, 2, 8, kBI_RLE8, 2);
  Append(cut, {0, 0, 255, 0, 0, 255, 0, 0});
  Append(cut, {3});
  TIEDibbitmap dc;
  EXPECT_EQ(DrawDIBToDibbitmap(cut, dc), 0);
}

TEST(PackedDib, DrawToDibbitmap) {
  auto one = Header(2, 1, 1);
  Append(one, {0, 0, 0, 0, 255, 255, 255, 0, 0x80, 0, 0, 0});
  TIEDibbitmap d1;
  EXPECT_EQ(DrawDIBToDibbitmap(one, d1), 1);
  EXPECT_EQ(d1.GetBitCount(), 1);
  EXPECT_EQ(d1.GetScanline(0)[0] & 0xC0, 0x80);

  auto eight = Header(1, 1, 8, kBI_RGB, 1);
  Append(eight, {30, 20, 10, 0, 0, 0, 0, 0});
  TIEDibbitmap d8;
  EXPECT_EQ(DrawDIBToDibbitmap(eight, d8), 8);
  EXPECT_EQ(d8.GetBitCount(), 24);
  EXPECT_EQ(d8.GetScanline(0)[0], 30);
  EXPECT_EQ(d8.GetScanline(0)[2], 10);
}

// Video frames drawn into a device-independent bitmap: only the depths whose
// pixel start is known are drawn, and frames of 8 bits or fewer keep their
// pixels after the colour table unless the caller passes them.
TEST(PackedDib, DrawingVideoFrames) {
  const uint32_t cljr = 3u | (5u << 6) | (1u << 12) | (2u << 17) | (3u << 22) | (4u << 27);
  const std::vector<TIERGB> cljrPixels{Yuv(1, 5, 3), Yuv(2, 5, 3), Yuv(3, 5, 3), Yuv(4, 5, 3)};
  std::vector<uint8_t> cljrBits;
  Put32(cljrBits, cljr);
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    std::vector<uint8_t> bits;
    int result;                     // 0: refused
    std::vector<TIERGB> expected;   // first row, when drawn
  };
  std::vector<Case> cases;
  {
    auto d = Header(2, 2, 12, IEFourCC("I420"));
    Append(d, {81, 126, 16, 235, 90, 240});
    cases.push_back({"I420 at 12 bits", d, {}, 0, {}});
    cases.push_back({"I420 at 12 bits, caller's bits", Header(2, 2, 12, IEFourCC("I420")),
                     {81, 126, 16, 235, 90, 240}, 0, {}});
  }
  {
    auto d = Header(4, 4, 9, IEFourCC("YVU9"));
    d.resize(d.size() + 18, 126);
    cases.push_back({"YVU9 at 9 bits", d, {}, 0, {}});
  }
  {
    // One table entry of white, then the frame.
    auto d = Header(4, 1, 8, IEFourCC("CLJR"), 1);
    Append(d, {255, 255, 255, 255});
    Put32(d, cljr);
    cases.push_back({"CLJR after its one-entry table", d, {}, 8, cljrPixels});
  }
  {
    // No colours-used count: 256 entries, and the frame is not after them.
    auto d = Header(4, 1, 8, IEFourCC("CLJR"));
    Put32(d, cljr);
    cases.push_back({"CLJR without room for its table", d, {}, 0, {}});
    cases.push_back({"CLJR, caller's bits", Header(4, 1, 8, IEFourCC("CLJR")), cljrBits, 8, cljrPixels});
  }
  {
    auto d = Header(2, 1, 16, IEFourCC("YUY2"));
    Append(d, {81, 90, 126, 240});
    cases.push_back({"YUY2 at 16 bits, after the header", d, {}, 16, {Yuv(81, 90, 240), Yuv(126, 90, 240)}});
  }
  for (const auto& c : cases) {
    TIEDibbitmap drawn;
    drawn.AllocDIB(1, 1, 24);
    drawn.GetScanline(0)[0] = 42;
    EXPECT_EQ(DrawDIBToDibbitmap(c.dib, drawn, c.bits), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(drawn.GetWidth(), 1) << c.name << ": the destination is left alone";
      EXPECT_EQ(drawn.GetScanline(0)[0], 42) << c.name;
      continue;
    }
    ASSERT_EQ(drawn.GetWidth(), int(c.expected.size())) << c.name;
    ASSERT_EQ(drawn.GetBitCount(), 24) << c.name;
    const uint8_t* row = drawn.GetScanline(0);
    for (size_t x = 0; x < c.expected.size(); ++x)
      EXPECT_EQ((TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), c.expected[x]) << c.name << " pixel " << x;
  }
  // The container decoder still takes the 12-bit frame.
  TIEBitmap out;
  EXPECT_EQ(DecodeDIBFrame(cases[0].dib, out), 12);
}

// ---------------------------------------------------------------------------
// YUV

TEST(PackedDib, YUVToRGBFormula) {
  struct Case {
    int y, u, v;
    TIERGB rgb;
  } cases[] = {
      {16, 128, 128, C(0, 0, 0)},
      {235, 128, 128, C(255, 255, 255)},  // 219 x 1.164 = 254.9
      {81, 90, 240, C(254, 0, 0)},        // red 75.66 + 112 x 1.596 = 254.4; blue and green below 0
      {126, 128, 128, C(128, 128, 128)},  // 110 x 1.164 = 128.04
  };
  for (const auto& c : cases) EXPECT_EQ(Yuv(c.y, c.u, c.v), c.rgb) << c.y << " " << c.u << " " << c.v;
}

TEST(PackedDib, PackedYUVFrames) {
  struct Case {
    const char* code;
    int width;
    std::vector<uint8_t> row;  // one row
    std::vector<TIERGB> expected;
  };
  const std::vector<Case> cases = {
      {"UYVY", 4, {90, 81, 240, 126, 128, 16, 128, 235},
       {Yuv(81, 90, 240), Yuv(126, 90, 240), Yuv(16, 128, 128), Yuv(235, 128, 128)}},
      {"YUY2", 2, {81, 90, 126, 240}, {Yuv(81, 90, 240), Yuv(126, 90, 240)}},
      {"YVYU", 2, {81, 240, 126, 90}, {Yuv(81, 90, 240), Yuv(126, 90, 240)}},
      {"Y211", 4, {81, 90, 126, 240}, {Yuv(81, 90, 240), Yuv(81, 90, 240), Yuv(126, 90, 240), Yuv(126, 90, 240)}},
      {"IYU1", 4, {90, 16, 50, 240, 100, 235},
       {Yuv(16, 90, 240), Yuv(50, 90, 240), Yuv(100, 90, 240), Yuv(235, 90, 240)}},
      {"IYU2", 2, {90, 81, 240, 128, 16, 128}, {Yuv(81, 90, 240), Yuv(16, 128, 128)}},
      {"Y41P", 8, {90, 10, 240, 20, 128, 30, 128, 40, 50, 60, 70, 80},
       {Yuv(10, 90, 240), Yuv(20, 90, 240), Yuv(30, 90, 240), Yuv(40, 90, 240), Yuv(50, 128, 128),
        Yuv(60, 128, 128), Yuv(70, 128, 128), Yuv(80, 128, 128)}},
  };
  for (const auto& c : cases) {
    // Y41P fills from the top when the height is negative; the others when positive.
    const bool flipped = std::string(c.code) == "Y41P";
    auto d = Header(c.width, flipped ? -1 : 1, 16, IEFourCC(c.code));
    d.insert(d.end(), c.row.begin(), c.row.end());
    TIEBitmap out;
    EXPECT_EQ(DecodeDIBFrame(d, out), 16) << c.code;
    EXPECT_EQ(PixelsRGB(out), c.expected) << c.code;
  }
}

// A group whose first pixel still lies inside the row but whose last ones do
// not: only the pixels inside the row are written, so a neighbouring row keeps
// its own pixels whichever order the rows are filled in.
TEST(PackedDib, GroupsReachingPastTheRowWriteOnlyItsPixels) {
  struct Case {
    const char* code;
    int width;
    std::vector<uint8_t> row0, row1;  // source rows, one group reaching past the width
  };
  const std::vector<Case> cases = {
      // Y211: groups at 0 and 4, the second one's pixels 6 and 7 lie outside.
      {"Y211", 6, {16, 128, 16, 128, 16, 128, 16, 128}, {235, 128, 235, 128, 235, 128, 235, 128}},
      // IYU1: groups at 0 and 4 of a 6-pixel row.
      {"IYU1", 6, {128, 16, 16, 128, 16, 16, 128, 16, 16, 128, 16, 16},
       {128, 235, 235, 128, 235, 235, 128, 235, 235, 128, 235, 235}},
  };
  for (const auto& c : cases) {
    for (int sign : {1, -1}) {
      auto d = Header(c.width, 2 * sign, 16, IEFourCC(c.code));
      d.insert(d.end(), c.row0.begin(), c.row0.end());
      d.insert(d.end(), c.row1.begin(), c.row1.end());
      TIEBitmap out;
      ASSERT_EQ(DecodeDIBFrame(d, out), 16) << c.code;
      // Positive heights fill from the top: source row 0 is the top row.
      const int darkRow = sign > 0 ? 0 : 1;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < c.width; ++x)
          EXPECT_EQ(out.GetPixelRGB24(x, y), y == darkRow ? Yuv(16, 128, 128) : Yuv(235, 128, 128))
              << c.code << " height sign " << sign << " at " << x << "," << y;
    }
  }
}

TEST(PackedDib, CLJRSamplesAreUsedUnscaled) {
  // V 3, U 5, Y0..Y3 1, 2, 3, 4
  const uint32_t v = 3u | (5u << 6) | (1u << 12) | (2u << 17) | (3u << 22) | (4u << 27);
  auto d = Header(4, 1, 8, IEFourCC("CLJR"));
  Put32(d, v);
  TIEBitmap out;
  EXPECT_EQ(DecodeDIBFrame(d, out), 8);
  EXPECT_EQ(PixelsRGB(out), (std::vector<TIERGB>{Yuv(1, 5, 3), Yuv(2, 5, 3), Yuv(3, 5, 3), Yuv(4, 5, 3)}));
}

TEST(PackedDib, RowOrderFollowsTheHeightSign) {
  // Two rows of YUY2: positive height fills from the top, negative from the bottom.
  const std::vector<uint8_t> rows{16, 128, 16, 128, 235, 128, 235, 128};
  for (int sign : {1, -1}) {
    auto d = Header(2, 2 * sign, 16, IEFourCC("YUY2"));
    d.insert(d.end(), rows.begin(), rows.end());
    TIEBitmap out;
    ASSERT_EQ(DecodeDIBFrame(d, out), 16);
    ASSERT_EQ(out.GetHeight(), 2);
    const TIERGB top = out.GetPixelRGB24(0, 0);
    EXPECT_EQ(top, sign > 0 ? C(0, 0, 0) : C(255, 255, 255)) << sign;
  }
}

TEST(PackedDib, PlanarYUVFrames) {
  // 2 x 2: Y plane, then one chroma sample per plane.
  for (const char* code : {"I420", "YV12"}) {
    auto d = Header(2, 2, 12, IEFourCC(code));
    Append(d, {81, 126, 16, 235});
    const bool i420 = std::string(code) == "I420";
    Append(d, {uint8_t(i420 ? 90 : 240), uint8_t(i420 ? 240 : 90)});
    TIEBitmap out;
    EXPECT_EQ(DecodeDIBFrame(d, out), 12) << code;
    EXPECT_EQ(PixelsRGB(out),
              (std::vector<TIERGB>{Yuv(81, 90, 240), Yuv(126, 90, 240), Yuv(16, 90, 240), Yuv(235, 90, 240)}))
        << code;
  }
  auto d = Header(4, 4, 9, IEFourCC("YVU9"));
  d.resize(d.size() + 16, 126);
  Append(d, {240, 90});  // V, then U
  TIEBitmap out;
  EXPECT_EQ(DecodeDIBFrame(d, out), 9);
  EXPECT_EQ(out.GetPixelRGB24(3, 3), Yuv(126, 90, 240));
}

// ---------------------------------------------------------------------------
// Row conversion

TEST(PackedDib, ConvertRowBits) {
  const std::vector<TIERGB> pal{C(0, 0, 0), C(255, 255, 255), C(10, 20, 30)};
  struct Case {
    const char* name;
    int from, to, width;
    std::vector<uint8_t> src, expected;
    int result;
  };
  const std::vector<Case> cases = {
      {"1 to 8", 1, 8, 3, {0xA0}, {1, 0, 1}, 3},
      {"1 to 4", 1, 4, 3, {0xA0}, {0x10, 0x10}, 2},
      {"1 to 1", 1, 1, 9, {0xA5, 0x80}, {0xA5, 0x80}, 2},
      {"4 to 8", 4, 8, 3, {0x2F, 0x10}, {2, 15, 1}, 3},
      {"8 to 1", 8, 1, 3, {1, 0, 1}, {0xA0}, 1},
      {"4 to 24", 4, 24, 1, {0x20}, {30, 20, 10}, 3},
      {"8 to 24, past the palette", 8, 24, 2, {1, 200}, {255, 255, 255, 0, 0, 0}, 6},
      {"32 to 24", 32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 6},
      {"4 to 1: nothing", 4, 1, 3, {0xFF, 0xFF}, {0}, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dst(c.expected.size(), 0);
    EXPECT_EQ(ConvertRowBits(c.src.data(), dst.data(), c.from, c.to, c.width, pal, nullptr), c.result) << c.name;
    EXPECT_EQ(dst, c.expected) << c.name;
  }
  uint8_t none[4] = {};
  const uint8_t src[4] = {};
  EXPECT_EQ(ConvertRowBits(src, none, 8, 16, 4, pal, nullptr), 0) << "no 16-bit destinations";

  // A negative width is an empty row: no bytes, nothing written.
  const uint8_t row[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const auto& [from, to] : {std::pair{1, 1}, {1, 4}, {4, 8}, {8, 8}, {8, 24}, {24, 24}, {32, 24}}) {
    uint8_t out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ConvertRowBits(row, out, from, to, -3, pal, nullptr), 0) << from << " to " << to;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 7)) << from << " to " << to;
  }
}

TEST(PackedDib, ConvertRowBitsThroughTheQuantiser) {
  auto pic = MakeRGB(2, 1, {C(200, 0, 0), C(0, 0, 200)});
  std::vector<TIERGB> pal(2);
  TIEQuantizer q(*pic, pal, 2);
  const uint8_t row[6] = {0, 0, 200, 200, 0, 0};
  uint8_t idx[2] = {};
  EXPECT_EQ(ConvertRowBits(row, idx, 24, 8, 2, pal, &q), 2);
  EXPECT_EQ(pal[idx[0]], C(200, 0, 0));
  EXPECT_EQ(pal[idx[1]], C(0, 0, 200));
  uint8_t nib[1] = {};
  EXPECT_EQ(ConvertRowBits(row, nib, 24, 4, 2, pal, &q), 1);
  EXPECT_EQ(nib[0] >> 4, idx[0]);
  EXPECT_EQ(nib[0] & 15, idx[1]);
}
