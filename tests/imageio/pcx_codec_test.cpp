// The PCX and DCX codecs: files built here byte by byte at every layout, runs
// across lines, the writer's run-length coding and depths, round trips, the
// DCX page table, and refused files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "common/test_support.h"
#include "imageio/dcx_codec.h"
#include "imageio/imaging_io.h"
#include "imageio/pcx_codec.h"
#include "imaging/ie_routines.h"
#include "codec_test_util.h"
#include "imageio_fixture.h"

using namespace codectest;

namespace {

// Describes a PCX file for Build. The defaults are version 5, encoding 1, one 8-bit plane at 72
// dpi and a 1 x 1 picture, since the width is xmax - xmin + 1 and the height is ymax - ymin + 1.
struct PCXFixture {
  int version = 5, encoding = 1, bits = 8, planes = 1;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  int dpiX = 72, dpiY = 72;
  int bytesPerLine = -1;  // -1: what the width needs, made even
  std::vector<TIERGB> headerPalette;
  std::vector<uint8_t> data;       // the pixel data as stored
  std::vector<TIERGB> tailPalette;  // 256 entries after a 12, when given
};

// Lays out the 128-byte header. Byte 0 is 10 (the reader refuses 11), then come version, encoding
// and bits; corners and dpi are six 16-bit words at bytes 4 to 15; 16 palette colours fill bytes
// 16 to 63; then a 0 at 64, planes at 65, bytes per line at 66 and 67, and 1 at 68.
std::vector<uint8_t> Build(const PCXFixture& f) {
  std::vector<uint8_t> b = {10, uint8_t(f.version), uint8_t(f.encoding), uint8_t(f.bits)};
  Le16(b, uint32_t(f.xmin));
  Le16(b, uint32_t(f.ymin));
  Le16(b, uint32_t(f.xmax));
  Le16(b, uint32_t(f.ymax));
  Le16(b, uint32_t(f.dpiX));
  Le16(b, uint32_t(f.dpiY));
  for (int i = 0; i < 16; ++i) {
    // Header palette entries that are not given are written as black.
    const TIERGB c = i < int(f.headerPalette.size()) ? f.headerPalette[size_t(i)] : TIERGB{};
    b.insert(b.end(), {c.r, c.g, c.b});
  }
  b.push_back(0);
  b.push_back(uint8_t(f.planes));
  int bpl = f.bytesPerLine;
  if (bpl < 0) {
    // Bytes per plane line come from the width alone. For example, 13 pixels at 1 bit give (13 +
    // 7) / 8 = 2, and 3 pixels at 8 bits give 3, made even to 4.
    bpl = ((f.xmax - f.xmin + 1) * f.bits + 7) / 8;
    bpl += bpl & 1;
  }
  Le16(b, uint32_t(bpl));
  Le16(b, 1);
  b.resize(128, 0);
  b.insert(b.end(), f.data.begin(), f.data.end());
  // The 12 and the 256 colours make the last 769 bytes of the file, the offset the first reading
  // test reaches back to.
  if (!f.tailPalette.empty()) {
    b.push_back(12);
    for (const TIERGB& c : f.tailPalette) b.insert(b.end(), {c.r, c.g, c.b});
  }
  return b;
}

std::vector<TIERGB> Ramp256() {
  std::vector<TIERGB> p;
  // Entry i is (i, 255 - i, i / 2), so a pixel's colour names its index: 7 gives (7, 248, 3) and
  // 200 gives (200, 55, 100).
  for (int i = 0; i < 256; ++i) p.push_back(Rgb(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)));
  return p;
}

std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
  // With paramsOnly the reader is asked for the header's parameters alone; the parameters test
  // compares this against a full read of the same bytes.
  return Decode(bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
    ReadPCXStream(s, b, p, paramsOnly, r);
  });
}

std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  return Encode(b, p, EncodePCX, aborted);
}

// ---------------------------------------------------------------- reading

TEST(PCXRead, TwoHundredFiftySixColoursWithPaletteAtTheEnd) {
  PCXFixture f;
  f.xmax = 2;  // 3 x 2, lines of 4 bytes
  f.ymax = 1;
  f.data = {0xC4, 7, 1, 0xC1, 200, 0, 0};  // 7 7 7 7 | 1 200 0 0
  f.tailPalette = Ramp256();
  // 0xC4 has its top two bits set, so it is a count of 4 for the next byte and fills the whole
  // first line. 200 is itself at or above 0xC0, so it is stored as a run of one, 0xC1 200.
  auto bytes = Build(f);
  auto r = Read(bytes);
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->bmp->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(r->At(0, 0), Rgb(7, 248, 3));
  EXPECT_EQ(r->At(2, 0), Rgb(7, 248, 3));
  EXPECT_EQ(r->At(0, 1), Rgb(1, 254, 0));
  EXPECT_EQ(r->At(1, 1), Rgb(200, 55, 100));
  EXPECT_EQ(r->params->COLORMAPCOUNT, 256);
  EXPECT_EQ(r->params->GetColorMapItem(200), Rgb(200, 55, 100));
  EXPECT_EQ(r->params->BITSPERSAMPLE, 8);
  EXPECT_EQ(r->params->SAMPLESPERPIXEL, 1);

  // The byte before the palette need not be 12.
  bytes[bytes.size() - 769] = 0;
  auto r2 = Read(bytes);
  ASSERT_FALSE(r2->aborted);
  EXPECT_EQ(r2->At(1, 1), Rgb(200, 55, 100));
}

TEST(PCXRead, RunsCarryOnFromRedIntoGreen) {
  PCXFixture f;
  f.planes = 3;
  f.xmax = 3;  // 4 x 1, lines of 4 bytes
  // A run of 6 fills the red line and the first two green bytes.
  f.data = {0xC6, 50, 60, 61, 0xC4, 90};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  // Red is 50 throughout, from the run. Green is 50, 50 from the run's last two bytes, then the
  // literals 60 and 61. Blue is the run of four 90s.
  EXPECT_EQ(r->At(0, 0), Rgb(50, 50, 90));
  EXPECT_EQ(r->At(1, 0), Rgb(50, 50, 90));
  EXPECT_EQ(r->At(2, 0), Rgb(50, 60, 90));
  EXPECT_EQ(r->At(3, 0), Rgb(50, 61, 90));
}

TEST(PCXRead, SixteenColourPlanesAndNibbles) {
  std::vector<TIERGB> ega;
  for (int i = 0; i < 16; ++i) ega.push_back(Rgb(uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)));
  // Four planes of one bit: pixel x takes bit k of its index from plane k.
  PCXFixture f;
  // Each plane line is 2 bytes: 4 pixels at 1 bit fill one byte, made even. Plane k's first byte
  // carries pixels 0 to 3 in its high bits, left pixel first, so plane 0 = 1010 gives bit 0 to
  // pixels 0 and 2.
  f.bits = 1;
  f.planes = 4;
  f.encoding = 0;
  f.xmax = 3;  // 4 x 1, lines of 2 bytes
  f.headerPalette = ega;
  // indices 0b0101 = 5, 0b1010 = 10, 15, 0
  f.data = {0b10100000, 0, 0b01100000, 0, 0b10100000, 0, 0b01100000, 0};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->At(0, 0), ega[5]);
  EXPECT_EQ(r->At(1, 0), ega[10]);
  EXPECT_EQ(r->At(2, 0), ega[15]);
  EXPECT_EQ(r->At(3, 0), ega[0]);
  // Four 1-bit planes are reported as one 4-bit sample with a 16-entry map.
  EXPECT_EQ(r->params->BITSPERSAMPLE, 4);
  EXPECT_EQ(r->params->SAMPLESPERPIXEL, 1);
  EXPECT_EQ(r->params->COLORMAPCOUNT, 16);

  // One plane of 4-bit and of 2-bit indices, high bits first.
  PCXFixture n;
  n.bits = 4;
  n.encoding = 0;
  n.xmax = 2;
  n.headerPalette = ega;
  // 0x3C holds indices 3 and 12, and 0x70 holds 7 and a pad nibble; three 4-bit pixels need 2
  // bytes.
  n.data = {0x3C, 0x70};
  auto r4 = Read(Build(n));
  ASSERT_FALSE(r4->aborted);
  EXPECT_EQ(r4->At(0, 0), ega[3]);
  EXPECT_EQ(r4->At(1, 0), ega[12]);
  EXPECT_EQ(r4->At(2, 0), ega[7]);
  n.bits = 2;
  n.xmax = 4;
  // 0b11100100 holds 3, 2, 1, 0, and 0b10000000 gives pixel 4 index 2; five 2-bit pixels need (10
  // + 7) / 8 = 2 bytes.
  n.data = {0b11100100, 0b10000000};
  auto r2 = Read(Build(n));
  ASSERT_FALSE(r2->aborted);
  EXPECT_EQ(r2->At(0, 0), ega[3]);
  EXPECT_EQ(r2->At(1, 0), ega[2]);
  EXPECT_EQ(r2->At(3, 0), ega[0]);
  EXPECT_EQ(r2->At(4, 0), ega[2]);
}

TEST(PCXRead, OneBitGoesStraightIntoABitmap) {
  PCXFixture f;
  f.bits = 1;
  f.encoding = 0;
  f.xmax = 9;
  f.ymax = 1;
  // Ten pixels take 2 bytes per line. Read high bit first, 0xA5 0x40 give row 0, and 0xFF 0x80
  // give 1 up to pixel 8 and 0 at pixel 9.
  f.data = {0xA5, 0x40, 0xFF, 0x80};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  // The header palette is left all black, yet the expected values equal the stored bits: the bits
  // go into the 1-bit bitmap as they are.
  ASSERT_EQ(r->bmp->GetPixelFormat(), ieBW1);
  const bool row0[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(r->bmp->GetPixelBW(x, 0), row0[x]) << x;
  EXPECT_TRUE(r->bmp->GetPixelBW(8, 1));
  EXPECT_FALSE(r->bmp->GetPixelBW(9, 1));
}

TEST(PCXRead, FourthPlaneIsAlpha) {
  PCXFixture f;
  f.planes = 4;
  f.encoding = 0;
  f.xmax = 1;  // 2 x 1
  // Planes follow each other within a line: red 10 20, green 30 40, blue 50 60, then the fourth
  // plane 255 128, which becomes alpha.
  f.data = {10, 20, 30, 40, 50, 60, 255, 128};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->At(1, 0), Rgb(20, 40, 60));
  ASSERT_TRUE(r->bmp->HasAlphaChannel());
  EXPECT_EQ(r->bmp->GetAlphaAt(0, 0), 255);
  EXPECT_EQ(r->bmp->GetAlphaAt(1, 0), 128);
  f.data = {10, 20, 30, 40, 50, 60, 255, 255};
  EXPECT_FALSE(Read(Build(f))->bmp->HasAlphaChannel()) << "a fully opaque plane hides nothing";
}

TEST(PCXRead, ResolutionAndCorners) {
  PCXFixture f;
  f.planes = 3;
  f.encoding = 0;
  // Corners at 10..11 and 5..5 give a 2 x 1 picture; the 6 bytes are its three plane lines of 2.
  f.xmin = 10;
  f.xmax = 11;
  f.ymin = 5;
  f.ymax = 5;
  f.dpiX = 150;
  f.dpiY = 75;
  f.data.assign(6, 9);
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->bmp->GetWidth(), 2);
  EXPECT_EQ(r->bmp->GetHeight(), 1);
  EXPECT_EQ(r->params->DPIX, 150);
  EXPECT_EQ(r->params->DPIY, 75);
  EXPECT_EQ(r->params->PCX_VERSION, 5);
  f.dpiX = 72;
  // With dpiY 0, both resolutions read as 300, including the valid 72 across.
  f.dpiY = 0;
  auto d = Read(Build(f));
  EXPECT_EQ(d->params->DPIX, 300);
  EXPECT_EQ(d->params->DPIY, 300);
}

// A 4 x 2 colour picture stored plainly, every byte 7.
PCXFixture PlainColour4x2() {
  PCXFixture f;
  f.planes = 3;
  f.encoding = 0;
  f.xmax = 3;
  f.ymax = 1;
  // Three planes of 4-byte lines over 2 rows give 3 x 4 x 2 = 24 bytes.
  f.data.assign(24, 7);
  return f;
}

TEST(PCXRead, BadFilesAreRefused) {
  // Each case starts from a fresh PlainColour4x2 and applies one change, so every case differs
  // from a good file in one field.
  auto base = PlainColour4x2;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, const std::function<void(PCXFixture&)>& change) {
    PCXFixture f = base();
    change(f);
    cases.push_back({what, Build(f)});
  };
  add("xmax below xmin", [](PCXFixture& f) { f.xmin = 5; });
  add("ymax below ymin", [](PCXFixture& f) { f.ymin = 2; });
  // Four 8-bit pixels need 4 bytes per plane line; 2 is too few.
  add("lines too short", [](PCXFixture& f) { f.bytesPerLine = 2; });
  add("encoding 2", [](PCXFixture& f) { f.encoding = 2; });
  add("16 bits", [](PCXFixture& f) { f.bits = 16; });
  add("2 planes of 8 bits", [](PCXFixture& f) { f.planes = 2; });
  // One 8-bit plane takes the 256-colour layout, here with just its 8 line bytes and no palette
  // after them.
  add("tiny 256-colour file", [](PCXFixture& f) {
    f.planes = 1;
    f.data.assign(8, 1);
  });
  add("no planes", [](PCXFixture& f) { f.planes = 0; });
  std::vector<uint8_t> wrongMaker = Build(base());
  wrongMaker[0] = 11;
  cases.push_back({"manufacturer 11", wrongMaker});
  // 100 bytes stop short of the 128-byte header.
  cases.push_back({"header cut", std::vector<uint8_t>(wrongMaker.begin(), wrongMaker.begin() + 100)});
  for (const auto& c : cases) EXPECT_TRUE(Read(c.bytes)->aborted) << c.what;
}

// The parameters of a header come whatever its lines: only the pixels need a
// size, planes and long enough lines, or a layout this reader decodes. A header
// of 5 to 7 bits is refused even so (its colour map would lie past the header
// palette).
TEST(PCXRead, ParametersOfHeadersWhosePixelsAreNotRead) {
  // The expected values are what a parameters-only read must report. mapCount is 8 for 3 bits, 1
  // for 0 bits, 16 for 4 bits and 0 for the 8-bit headers; width is xmax - xmin + 1, so xmin 5
  // over xmax 3 gives -1.
  struct Case {
    const char* what;
    std::function<void(PCXFixture&)> change;
    int bits, samples, width, mapCount;
  } cases[] = {
      {"3 bits in 1 plane", [](PCXFixture& f) { f.bits = 3, f.planes = 1, f.bytesPerLine = 2; }, 3, 1, 4, 8},
      {"0 bits in 1 plane", [](PCXFixture& f) { f.bits = 0, f.planes = 1, f.bytesPerLine = 2; }, 0, 1, 4, 1},
      {"4 bits in 3 planes", [](PCXFixture& f) { f.bits = 4, f.bytesPerLine = 2; }, 4, 3, 4, 16},
      {"no planes", [](PCXFixture& f) { f.planes = 0; }, 8, 0, 4, 0},
      {"xmax below xmin", [](PCXFixture& f) { f.xmin = 5; }, 8, 3, -1, 0},
      {"lines too short", [](PCXFixture& f) { f.bytesPerLine = 2; }, 8, 3, 4, 0},
  };
  for (const auto& c : cases) {
    PCXFixture f = PlainColour4x2();
    c.change(f);
    const auto bytes = Build(f);
    auto r = Read(bytes, true);
    ASSERT_FALSE(r->aborted) << c.what << ": " << r->reason;
    EXPECT_EQ(r->params->BITSPERSAMPLE, c.bits) << c.what;
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, c.samples) << c.what;
    EXPECT_EQ(r->params->WIDTH, c.width) << c.what;
    EXPECT_EQ(r->params->COLORMAPCOUNT, c.mapCount) << c.what;
    EXPECT_TRUE(Read(bytes)->aborted) << c.what << ": the pixels are not read";
  }
  PCXFixture six = PlainColour4x2();
  six.bits = 6;
  six.planes = 1;
  EXPECT_TRUE(Read(Build(six), true)->aborted);
}

// A file that ends inside its lines is read as far as its data goes: the rows
// read are the picture, the rest black, and the picture is marked damaged.
TEST(PCXRead, DataEndingEarlyGivesTheRowsReadMarkedDamaged) {
  PCXFixture f = PlainColour4x2();
  const auto whole = Read(Build(f));
  ASSERT_FALSE(whole->aborted) << whole->reason;
  EXPECT_FALSE(whole->damaged);
  f.data.resize(18);  // the second row: red, then half of green
  auto r = Read(Build(f));
  EXPECT_FALSE(r->aborted) << r->reason;
  EXPECT_TRUE(r->damaged);
  EXPECT_EQ(r->bmp->GetWidth(), 4);
  EXPECT_EQ(r->bmp->GetHeight(), 2);
  // Row 0's 12 bytes are whole. Row 1 keeps its red 7s, green 7 for pixels 0 and 1 only, and no
  // blue, so pixel 0 is (7, 7, 0) and pixel 3 is (7, 0, 0).
  EXPECT_EQ(r->At(0, 0), Rgb(7, 7, 7));
  EXPECT_EQ(r->At(0, 1), Rgb(7, 7, 0));
  EXPECT_EQ(r->At(3, 1), Rgb(7, 0, 0));

  // A 256-colour picture cut inside its palette: the lines take palette bytes
  // and the palette comes from the lines, so it is damaged too.
  PCXFixture g;
  g.xmax = 29;  // 30 x 2, lines of 30 bytes, stored plainly
  g.ymax = 1;
  g.encoding = 0;
  g.data.assign(60, 5);
  g.tailPalette = Ramp256();
  auto bytes = Build(g);
  ASSERT_FALSE(Read(bytes)->damaged);
  // Cutting 20 bytes leaves 749 of the 769 bytes taken by the 12 and the palette.
  bytes.resize(bytes.size() - 20);
  auto cut = Read(bytes);
  EXPECT_FALSE(cut->aborted) << cut->reason;
  EXPECT_TRUE(cut->damaged);
}

// ---------------------------------------------------------------- writing

TEST(PCXWrite, RunLengthCoding) {
  // A byte below 0xC0 on its own stays literal, while a repeat, or any byte at or above 0xC0,
  // becomes 0xC0 + count followed by the byte. Runs stop at 63 (0xFF), and odd-length lines gain a
  // 0, as for {200} and {5, 6, 7}.
  struct Case {
    std::vector<uint8_t> line;
    std::vector<uint8_t> code;
  } cases[] = {
      {{200}, {0xC1, 200, 0}},
      {{5, 6, 7}, {5, 6, 7, 0}},
      {{9, 9, 9, 9}, {0xC4, 9}},
      {{1, 1, 0xC0, 2}, {0xC2, 1, 0xC1, 0xC0, 2}},
      {std::vector<uint8_t>(70, 3), {0xFF, 3, 0xC7, 3}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    PCXEncodeRLE(c.line.data(), int(c.line.size()), out);
    EXPECT_EQ(out, c.code) << c.line.size();
  }
}

// The picture is 13 x 5, so bytes 8 to 11 hold xmax 12 and ymax 4. Uncompressed, the file is 128 +
// bytes per line x planes x 5 rows, plus 769 for a 256-colour palette.
TEST(PCXWrite, HeaderOfEachDepth) {
  struct Case {
    int bits, samples;
    int wantBits, wantPlanes, wantBytesPerLine, wantPaletteInfo;
    size_t tail;  // 769 for the 256-colour palette
  } cases[] = {
      {1, 1, 1, 1, 2, 1, 0},   // width 13: 2 bytes
      {4, 1, 4, 1, 8, 1, 0},   // 7 bytes, made even
      {8, 1, 8, 1, 14, 1, 769},
      {8, 3, 8, 3, 14, 0, 0},
      {8, 4, 8, 3, 14, 0, 0},  // 32 has no writer: 24 bits
      {2, 1, 8, 3, 14, 0, 0},  // 2 has no writer: 24 bits
  };
  auto pic = FewColours(13, 5, 12);
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.PCX_COMPRESSION = 0;
    p.DPIX = 96;
    p.DPIY = 120;
    bool aborted = false;
    const auto b = Write(*pic, p, &aborted);
    ASSERT_FALSE(aborted);
    ASSERT_GT(b.size(), 128u);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], c.wantBits) << c.bits << "/" << c.samples;
    EXPECT_EQ(b[8] | b[9] << 8, 12);
    EXPECT_EQ(b[10] | b[11] << 8, 4);
    EXPECT_EQ(b[12] | b[13] << 8, 96);
    EXPECT_EQ(b[14] | b[15] << 8, 120);
    // Indexed depths write one plane with palette info 1; 24 bits write three planes of 8 bits
    // with palette info 0.
    EXPECT_EQ(b[65], c.wantPlanes) << c.bits << "/" << c.samples;
    EXPECT_EQ(b[66] | b[67] << 8, c.wantBytesPerLine) << c.bits << "/" << c.samples;
    EXPECT_EQ(b[68], c.wantPaletteInfo);
    EXPECT_EQ(b.size(), 128u + size_t(c.wantBytesPerLine) * c.wantPlanes * 5 + c.tail) << c.bits << "/" << c.samples;
  }
}

// Three 8-bit pixels make lines of 4 bytes. The codes 1, 2, 3, 0 take the same 4 bytes whether
// coded or not, so the file is 128 + 4 + 769 = 901 bytes, with the 12 at byte 132.
TEST(PCXWrite, ThreePixelLineIsPaddedWithAZero) {
  TIEBitmap b(3, 1, ieRGB24);
  b.SetPixelRGB24(0, 0, Rgb(1, 1, 1));
  b.SetPixelRGB24(1, 0, Rgb(2, 2, 2));
  b.SetPixelRGB24(2, 0, Rgb(3, 3, 3));
  TIOParamsVals p;
  p.BITSPERSAMPLE = 8;
  p.SAMPLESPERPIXEL = 1;
  const auto bytes = Write(b, p);
  ASSERT_EQ(bytes.size(), 128u + 4 + 769);
  EXPECT_EQ(bytes[128 + 3], 0);
  EXPECT_EQ(bytes[128 + 4], 12);
}

TEST(PCXWrite, RoundTripsAtEveryDepth) {
  struct Case {
    int bits, samples, colours, compression;
  } cases[] = {
      {8, 3, 1000, 1}, {8, 3, 1000, 0}, {8, 1, 200, 1}, {8, 1, 40, 0}, {4, 1, 16, 1}, {4, 1, 9, 0}, {1, 1, 2, 1},
  };
  for (const auto& c : cases) {
    // A colours value of 1000 selects the gradient for the 24-bit cases; the others get FewColours
    // with no more colours than their depth's palette holds.
    auto pic = c.colours == 1000 ? Gradient(21, 7) : FewColours(21, 7, c.colours);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.PCX_COMPRESSION = uint8_t(c.compression);
    auto r = Read(Write(*pic, p));
    ASSERT_FALSE(r->aborted) << c.bits << "/" << c.samples;
    EXPECT_TRUE(SamePixels(*r->bmp, *pic)) << c.bits << "/" << c.samples << " coded " << c.compression;
  }
}

// Reading leaves the compression choice alone: the file's encoding byte is
// not taken into the parameters.
TEST(PCXRead, TheEncodingIsNotTakenIntoTheParameters) {
  auto pic = FewColours(9, 3, 40);
  for (int coded : {0, 1}) {
    TIOParamsVals p;
    p.BITSPERSAMPLE = 8;
    p.SAMPLESPERPIXEL = 1;
    p.PCX_COMPRESSION = uint8_t(coded);
    const auto file = Write(*pic, p);
    // Each file is read with PCX_COMPRESSION preset to 0 and to 1, and the preset must survive
    // whichever encoding byte the file carries.
    for (int preset : {0, 1}) {
      auto r = Decode(file, [&](TStream& s, TIEBitmap& b, TIOParamsVals& params, TIEProgressRec& rec) {
        params.PCX_COMPRESSION = uint8_t(preset);
        ReadPCXStream(s, b, params, false, rec);
      });
      ASSERT_FALSE(r->aborted);
      EXPECT_EQ(r->params->PCX_COMPRESSION, preset) << "file coded " << coded;
    }
  }
}

TEST(PCXWrite, TwoColoursOtherThanBlackAndWhiteKeepTheirColours) {
  TIEBitmap b(10, 2, ieRGB24);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 2; ++y) b.SetPixelRGB24(x, y, (x + y) % 3 ? Rgb(250, 240, 10) : Rgb(10, 20, 120));
  TIOParamsVals p;
  p.BITSPERSAMPLE = 1;
  const auto bytes = Write(b, p);
  // Bytes 16 to 21 are the first two header palette entries, the two colours the picture uses,
  // with (10, 20, 120) first.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 22),
            (std::vector<uint8_t>{10, 20, 120, 250, 240, 10}));
}

// Bytes per line are a 16-bit header field: a line that needs more is
// refused before anything is written, a line that fits is written as it is.
TEST(PCXWrite, LinesBeyondSixteenBitsAreRefused) {
  struct Case {
    int width, bits, samples;
    int bytesPerLine;  // 0: refused
  } cases[] = {
      {65535, 8, 1, 0},       // 65535 made even: 65536
      {65535, 8, 3, 0},
      {65534, 8, 3, 65534},
      {65535, 4, 1, 32768},
      {65536, 1, 1, 8192},
  };
  for (const auto& c : cases) {
    TIEBitmap pic(c.width, 1, ieRGB24);
    pic.SetPixelRGB24(1, 0, Rgb(200, 10, 10));
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    bool aborted = false;
    // 65535 pixels at 8 bits is 65535 bytes, made even to 65536, one too many. 65535 at 4 bits is
    // (262140 + 7) / 8 = 32768, and 65536 at 1 bit is 8192.
    const auto b = Write(pic, p, &aborted);
    EXPECT_EQ(aborted, c.bytesPerLine == 0) << c.width << " " << c.bits << "/" << c.samples;
    if (c.bytesPerLine == 0) {
      // A refused line leaves nothing written, not even the header.
      EXPECT_TRUE(b.empty()) << c.width << " " << c.bits << "/" << c.samples;
    } else {
      ASSERT_GT(b.size(), 128u);
      EXPECT_EQ(b[66] | b[67] << 8, c.bytesPerLine) << c.width << " " << c.bits << "/" << c.samples;
    }
  }
}

TEST(PCXWrite, ShortWriteSetsTheAbortFlag) {
  auto pic = Gradient(30, 30);
  TIOParamsVals p;
  TShortStream s(300);
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  // The stream is a TShortStream of 300; the failed write is expected to show through the flag
  // that r.Aborting points at.
  EncodePCX(s, *pic, p, r);
  EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------- DCX

// A DCX file of pages of one colour each, as the writer builds it.
std::vector<uint8_t> MakeDCX(const std::vector<TIERGB>& colours) {
  // Each page goes into the same stream with DCX_IMAGEINDEX set to its position, so page i becomes
  // the i-th entry of the page table.
  TMemoryStream s;
  for (size_t i = 0; i < colours.size(); ++i) {
    TIEBitmap b(4, 3, ieRGB24);
    b.Fill(double(TIERGBToColor(colours[i])));
    TIOParamsVals p;
    p.DCX_IMAGEINDEX = int(i);
    bool aborted = false;
    TIEProgressRec r;
    r.Aborting = &aborted;
    EncodeDCX(s, b, p, r);
    EXPECT_FALSE(aborted);
  }
  return StreamBytes(s);
}

// The second lambda sets the page index in the parameters before DecodeDCX runs.
std::unique_ptr<Result> ReadPage(const std::vector<uint8_t>& bytes, int index) {
  return Decode(
      bytes, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { DecodeDCX(s, b, p, false, r); },
      [&](TIOParamsVals& p) { p.DCX_IMAGEINDEX = index; });
}

// Reads the page table as 32-bit little-endian offsets from byte 4, after the leading 4-byte
// value, up to and including the first 0 that ends it.
std::vector<uint32_t> Table(const std::vector<uint8_t>& f) {
  std::vector<uint32_t> t;
  for (size_t i = 4; i + 4 <= f.size(); i += 4) {
    const uint32_t v = f[i] | f[i + 1] << 8 | f[i + 2] << 16 | uint32_t(f[i + 3]) << 24;
    t.push_back(v);
    if (v == 0) break;
  }
  return t;
}

TEST(DCX, PagesAreWrittenCountedAndRead) {
  const std::vector<TIERGB> colours = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  const auto f = MakeDCX(colours);
  TMemoryStream s;
  Load(s, f);
  EXPECT_TRUE(DetectDCX(s));
  EXPECT_EQ(CountDCXPages(s), 3);
  EXPECT_EQ(s.Position(), 0);
  for (int i = 0; i < 3; ++i) {
    auto r = ReadPage(f, i);
    ASSERT_FALSE(r->aborted) << i;
    EXPECT_EQ(r->At(3, 2), colours[size_t(i)]) << i;
  }
  // The index is clamped to the pages there are, and all indexes follow it.
  auto last = ReadPage(f, 7);
  // Index 7 on three pages reads page 2, and -3 reads page 0. The clamped index is written back to
  // both DCX_IMAGEINDEX and TIFF_IMAGEINDEX.
  EXPECT_EQ(last->At(0, 0), colours[2]);
  EXPECT_EQ(last->params->DCX_IMAGEINDEX, 2);
  EXPECT_EQ(last->params->TIFF_IMAGEINDEX, 2);
  EXPECT_EQ(ReadPage(f, -3)->At(0, 0), colours[0]);
}

TEST(DCX, InsertingAtEachPosition) {
  const std::vector<TIERGB> colours = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  const TIERGB grey = Rgb(90, 90, 90);
  struct Case {
    int index;
    int wantAt;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {-5, 0}, {9, 3}};
  // Each case inserts the grey page into a fresh three-page file. Index 0 and -5 put it first, 2
  // puts it before the blue page, and 3 and 9 put it at the end, as wantAt gives.
  for (const auto& c : cases) {
    TMemoryStream s;
    Load(s, MakeDCX(colours));
    TIEBitmap b(4, 3, ieRGB24);
    b.Fill(double(TIERGBToColor(grey)));
    TIOParamsVals p;
    p.DCX_IMAGEINDEX = c.index;
    bool aborted = false;
    TIEProgressRec r;
    r.Aborting = &aborted;
    EncodeDCX(s, b, p, r);
    ASSERT_FALSE(aborted) << c.index;
    const auto f = StreamBytes(s);
    const auto table = Table(f);
    ASSERT_EQ(table.size(), 5u) << "four offsets and a 0";
    EXPECT_EQ(table[4], 0u);
    std::vector<TIERGB> want = colours;
    want.insert(want.begin() + c.wantAt, grey);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadPage(f, i)->At(1, 1), want[size_t(i)]) << c.index << " page " << i;
  }
}

TEST(DCX, RefusedStreams) {
  // An empty table reads nothing.
  std::vector<uint8_t> empty;
  // This holds only the leading value and the 0 that ends an empty page table. It is detected and
  // counted as 0 pages, but there is no page to read.
  Le32(empty, 0x3ADE68B1);
  Le32(empty, 0);
  EXPECT_TRUE(ReadPage(empty, 0)->aborted);
  TMemoryStream s;
  Load(s, empty);
  EXPECT_TRUE(DetectDCX(s));
  EXPECT_EQ(CountDCXPages(s), 0);
  // Offsets past the end, no magic.
  std::vector<uint8_t> past = empty;
  // Byte 4 becomes 200, an offset far past the 8-byte file, and detection refuses it.
  past[4] = 200;
  Load(s, past);
  EXPECT_FALSE(DetectDCX(s));
  EXPECT_TRUE(ReadPage(past, 0)->aborted);
  // Writing into a stream that holds something else leaves it alone.
  const std::vector<uint8_t> other = {1, 2, 3, 4, 5, 6, 7, 8};
  Load(s, other);
  TIEBitmap b(2, 2, ieRGB24);
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  // The stream holds 8 bytes that are no DCX file, so the encode must abort rather than add a page
  // to them.
  EncodeDCX(s, b, p, r);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(StreamBytes(s), other);
}

class DCXFiles : public IOFrameTest {};

// A saved file is new: an existing file of the name, DCX or not, is replaced
// by a file of the one page.
TEST_F(DCXFiles, SavingToAnExistingFileWritesANewFile) {
  const auto dir = testsupport::MakeTempDir("dcx");
  TIEBitmap b(4, 3, ieRGB24);
  b.Fill(double(TIERGBToColor(Rgb(1, 2, 3))));
  TImagingIO io;
  io.SetAttachedIEBitmap(&b);
  // With index 1, inserting into the existing two-page file would give three pages; the count of 1
  // shows that a new file was written instead.
  io.Params().DCX_IMAGEINDEX = 1;
  const auto file = dir / "pages.dcx";
  const auto notDCX = dir / "text.dcx";
  WriteFileBytes(file, MakeDCX({Rgb(255, 0, 0), Rgb(0, 255, 0)}));
  WriteFileBytes(notDCX, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  for (const auto& target : {file, notDCX}) {
    io.SaveToFile(target);
    ASSERT_FALSE(io.Aborting) << target << ": " << io.AbortReason;
    const auto f = ReadFileBytes(target);
    TMemoryStream s;
    s.WriteBuffer(f.data(), int64_t(f.size()));
    s.SetPosition(0);
    EXPECT_EQ(CountDCXPages(s), 1) << target;
    EXPECT_EQ(ReadPage(f, 0)->At(0, 0), Rgb(1, 2, 3)) << target;
  }
  int leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) leftovers += e.path().extension() == ".tmp";
  EXPECT_EQ(leftovers, 0);
}

TEST_F(DCXFiles, LoadingByContentAndExtension) {
  const auto dir = testsupport::MakeTempDir("dcx");
  const auto file = dir / "pages.dcx";
  WriteFileBytes(file, MakeDCX({Rgb(255, 0, 0), Rgb(0, 0, 255)}));
  TImagingIO io;
  io.Params().DCX_IMAGEINDEX = 1;
  // The format is chosen from the file's content and extension, and index 1 picks the second page,
  // the blue one.
  io.LoadFromFileDetected(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioDCX);
  EXPECT_EQ(io.IEBitmap()->GetPixelAsRGB(2, 2), Rgb(0, 0, 255));
}

}  // namespace
