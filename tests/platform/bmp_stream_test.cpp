/*
 * Tests how TBitmap reads and writes BMP data through memory streams and files. BmpFile assembles
 * a file image field by field. StreamOf and Load feed those bytes to LoadFromStream from position
 * 0, and Saved returns what SaveToStream wrote. Read tests can therefore use header kinds the
 * writer never emits, and write tests can check raw header bytes. The write tests cover round
 * trips for each pixel format, stream positions, streams that are reused or shared, and peak
 * memory use while saving. The read tests cover header variants, bit fields, palettes and
 * run-length data, and require that damaged input raises EInvalidGraphic and leaves the target
 * bitmap as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <random>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// Stores the low 16 bits of x little-endian at at and at+1; v must already be long enough, as
// operator[] does not grow it.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Both readers assemble little-endian values; Get32 widens the top byte to uint32_t before
// shifting it by 24, so a byte of 0x80 or more does not pass through a signed int shift.
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// A BMP file image put together by hand, field by field.
struct BmpFile {
  // An infoSize of 12 selects the OS/2 core layout with 16-bit width and height; any other value
  // uses the 40-byte field positions, and bytes past them in larger headers stay zero.
  uint32_t infoSize = 40;
  int32_t width = 1, height = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks;   // after a 40-byte header, inside larger ones
  std::vector<uint8_t> palette;  // raw entries
  std::vector<uint8_t> pixels;   // raw rows as stored

  std::vector<uint8_t> Bytes() const {
    const bool core = infoSize == 12;
    // Masks take extra room only after a 40-byte header; larger headers hold them at offset 54
    // within their own size. Example: a 40-byte header with three masks and no palette gives off =
    // 14 + 40 + 12 = 66, the offset the writer test expects for pf16bit.
    const size_t maskBytes = infoSize == 40 ? masks.size() * 4 : 0;
    const size_t off = 14 + infoSize + maskBytes + palette.size();
    // The zero fill leaves every field not set below as 0, including the image size, resolutions,
    // important colours and the spare V4/V5 bytes.
    std::vector<uint8_t> v(off, 0);
    v[0] = 'B';
    v[1] = 'M';
    // The file size counts the pixel bytes as well, while the offset at 10 points just past the
    // header, masks and palette.
    Put32(v, 2, uint32_t(off + pixels.size()));
    Put32(v, 10, uint32_t(off));
    Put32(v, 14, infoSize);
    if (core) {
      // Core headers hold width and height in 16 bits, so larger or negative values are cut to
      // their low 16 bits here.
      Put16(v, 18, uint32_t(width));
      Put16(v, 20, uint32_t(height));
      Put16(v, 22, 1);
      Put16(v, 24, bpp);
    } else {
      Put32(v, 18, uint32_t(width));
      Put32(v, 22, uint32_t(height));
      Put16(v, 26, 1);
      Put16(v, 28, bpp);
      Put32(v, 30, compression);
      // The mask loop below stops at the header's end in larger headers. With a 52-byte header, i
      // = 0..2 give 40, 44 and 48, which are all below 52, so three masks fit; a fourth would be
      // dropped.
      Put32(v, 46, clrUsed);
      // Masks follow the 40 standard bytes: after the header or inside it.
      for (size_t i = 0; i < masks.size() && (infoSize == 40 || 40 + 4 * i < infoSize); ++i) Put32(v, 54 + 4 * i, masks[i]);
    }
    // Palette entries are copied raw, so core-header tests pass 3-byte entries and others 4-byte
    // ones.
    std::copy(palette.begin(), palette.end(), v.begin() + long(14 + infoSize + maskBytes));
    // Pixel rows are appended unchanged, so any row padding has to be included in pixels.
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
  }
};

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Rewinding is needed because WriteBuffer leaves the position at the end, where the loader would
  // find nothing to read.
  s.SetPosition(0);
  return s;
}

std::unique_ptr<TBitmap> Load(const std::vector<uint8_t>& bytes) {
  TMemoryStream s = StreamOf(bytes);
  auto b = std::make_unique<TBitmap>();
  b->LoadFromStream(s);
  return b;
}

// Copies the whole buffer from 0 to Size, whatever position SaveToStream left.
std::vector<uint8_t> Saved(const TBitmap& b) {
  TMemoryStream s;
  b.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// A bitmap whose every pixel byte (and palette entry) is pseudo-random.
void FillRandom(TBitmap& b, uint32_t seed) {
  // The fixed seed makes every run produce the same pixels, so a failure can be reproduced.
  std::mt19937 rng(seed);
  // Bitmaps with a palette get random entries too, which makes the palette part of each round
  // trip; the fourth byte of each entry is 0.
  if (!b.Palette().empty()) {
    std::vector<TRGBQuad> pal(b.Palette().size());
    for (auto& q : pal) q = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    b.SetPalette(pal);
  }
  // used counts only the bytes that carry pixels, leaving row padding untouched. Example: 13
  // pixels at 4 bits give (52 + 7) / 8 = 7 bytes.
  const int64_t used = (int64_t(b.Width()) * BitsPerPixelOf(b.PixelFormat()) + 7) / 8;
  for (int y = 0; y < b.Height(); ++y)
    for (int64_t i = 0; i < used; ++i) b.ScanLine(y)[i] = uint8_t(rng());
}

// A small valid 8-bit file: 3 x 2 pixels, 4 palette entries.
std::vector<uint8_t> Valid8Bit() {
  // The layout is relied on by the corruption patches: the palette is 4 × 4 = 16 bytes, so pixels
  // start at 14 + 40 + 16 = 70. Each 3-index row is padded to 4 bytes, giving 8 pixel bytes and a
  // 78-byte file.
  BmpFile f;
  f.width = 3;
  f.height = 2;
  f.bpp = 8;
  f.clrUsed = 4;
  f.palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  f.pixels = {0, 1, 2, 0, 3, 2, 1, 0};
  return f.Bytes();
}

}  // namespace

TEST(BmpWrite, EveryDepthRoundTripsBitForBit) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  uint32_t seed = 1;
  for (TPixelFormat pf : formats) {
    // Width 1, 13 and 32 mix rows that end mid-byte or mid-padding with rows that need no padding
    // at all.
    for (int width : {1, 13, 32}) {
      TBitmap src(width, 5, pf);
      FillRandom(src, seed++);
      TBitmap back;
      TMemoryStream s;
      src.SaveToStream(s);
      s.SetPosition(0);
      back.LoadFromStream(s);
      SCOPED_TRACE(testing::Message() << "format " << pf << ", width " << width);
      ASSERT_EQ(back.PixelFormat(), pf);
      ASSERT_EQ(back.Width(), width);
      ASSERT_EQ(back.Height(), 5);
      EXPECT_EQ(back.Palette(), src.Palette());
      ASSERT_EQ(back.ImageSize(), src.ImageSize());
      // Comparing all ImageSize bytes includes row padding and the fourth byte of 32-bit pixels,
      // so the writer has to store them and the reader has to restore them.
      EXPECT_EQ(std::memcmp(back.Bits(), src.Bits(), size_t(src.ImageSize())), 0) << "pixels (and 4th bytes) differ";
      // The loader has to consume exactly the bytes of the image and nothing past them.
      EXPECT_EQ(s.Position(), s.Size()) << "the position ends after the image";
    }
  }
}

TEST(BmpWrite, HeadersFollowTheStandardLayout) {
  struct Case { TPixelFormat pf; uint16_t bits; uint32_t compression, offBits, clrUsed; };
  // offBits is 54 (14 + 40) plus 4 bytes per palette entry: 2, 16 or 256 entries give 8, 64 or
  // 1024. pf15bit is written as plain 16-bit data, while pf16bit uses bit fields (compression 3)
  // with 12 bytes of masks, giving 66.
  for (Case c : {Case{pf1bit, 1, 0, 54 + 8, 2}, {pf4bit, 4, 0, 54 + 64, 16}, {pf8bit, 8, 0, 54 + 1024, 256},
                 {pf15bit, 16, 0, 54, 0}, {pf16bit, 16, 3, 66, 0}, {pf24bit, 24, 0, 54, 0}, {pf32bit, 32, 0, 54, 0}}) {
    TBitmap b(3, 2, c.pf);
    std::vector<uint8_t> f = Saved(b);
    SCOPED_TRACE(testing::Message() << "format " << c.pf);
    ASSERT_GE(f.size(), 54u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Get32(&f[2]), f.size()) << "file size";
    EXPECT_EQ(Get32(&f[10]), c.offBits);
    EXPECT_EQ(Get32(&f[14]), 40u) << "information header size";
    EXPECT_EQ(int32_t(Get32(&f[18])), 3);
    EXPECT_EQ(int32_t(Get32(&f[22])), 2) << "positive height: bottom-up";
    EXPECT_EQ(Get16(&f[26]), 1u);
    EXPECT_EQ(Get16(&f[28]), c.bits);
    EXPECT_EQ(Get32(&f[30]), c.compression);
    EXPECT_EQ(Get32(&f[34]), uint32_t(b.ImageSize()));
    EXPECT_EQ(Get32(&f[46]), c.clrUsed);
    // The file has to end exactly where the pixel data ends, with no trailing bytes.
    EXPECT_EQ(f.size(), c.offBits + size_t(b.ImageSize()));
    if (c.pf == pf16bit) {
      EXPECT_EQ(Get32(&f[54]), 0xF800u);
      EXPECT_EQ(Get32(&f[58]), 0x07E0u);
      EXPECT_EQ(Get32(&f[62]), 0x001Fu);
    }
  }

  TBitmap b(2, 2, pf24bit);
  // Row 1 of a 2-row bitmap is the bottom row, which a bottom-up file stores first, at offset 54
  // in blue, green, red order.
  b.SetPixel(0, 1, RGB(1, 2, 3));  // bottom-left: first in the file
  std::vector<uint8_t> f = Saved(b);
  EXPECT_EQ(f[54], 3);
  EXPECT_EQ(f[55], 2);
  EXPECT_EQ(f[56], 1);
}

TEST(BmpWrite, AReusedStreamIsNeitherShortenedNorMisread) {
  TBitmap big(40, 30, pf24bit);
  TBitmap small(3, 2, pf24bit);
  small.SetPixel(2, 1, clRed);

  TMemoryStream s;
  big.SaveToStream(s);
  const int64_t bigSize = s.Size();
  s.SetPosition(0);
  // Writing small at position 0 overwrites big's first bytes only, so the stream keeps big's
  // length and the old bytes stay after small's image.
  small.SaveToStream(s);
  EXPECT_EQ(s.Size(), bigSize) << "writing starts at the position and never shortens";
  // 54 + ImageSize is small's own file size (no palette at 24 bits). The reader relies on it, so
  // the position after loading stops there and does not reach the stream's end.
  EXPECT_EQ(Get32(s.Memory() + 2), uint32_t(54 + small.ImageSize())) << "the header gives the image's own size";

  s.SetPosition(0);
  TBitmap back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.GetPixel(2, 1), clRed);
  EXPECT_EQ(s.Position(), 54 + small.ImageSize());
}

TEST(BmpWrite, ImagesFollowEachOtherInOneStream) {
  TMemoryStream s;
  // The 6-byte prefix and the 4-byte tail check that saving and loading start at the current
  // position and stop at the image's end.
  s.WriteBuffer("prefix", 6);
  TBitmap a(2, 2, pf32bit), b(5, 1, pf8bit);
  // Byte 3 of a 32-bit row is the first pixel's fourth byte, which the round trip must keep.
  a.ScanLine(0)[3] = 99;
  b.SetPixel(4, 0, clRed);
  a.SaveToStream(s);
  b.SaveToStream(s);
  s.WriteBuffer("tail", 4);

  s.SetPosition(6);
  TBitmap first, second;
  first.LoadFromStream(s);
  second.LoadFromStream(s);
  EXPECT_EQ(first.Width(), 2);
  EXPECT_EQ(first.ScanLine(0)[3], 99);
  EXPECT_EQ(second.Width(), 5);
  EXPECT_EQ(second.GetPixel(4, 0), clRed);
  EXPECT_EQ(s.Remaining(), 4);
}

TEST(BmpWrite, AnEmptyBitmapWritesNothingAndNothingReadsEmpty) {
  TBitmap empty;
  TMemoryStream s;
  // An empty bitmap writes nothing, so the stream stays at size 0 and position 0 for the load that
  // follows.
  empty.SaveToStream(s);
  EXPECT_EQ(s.Size(), 0);

  TBitmap b(4, 4);
  int calls = 0;
  b.OnChange = [&](TBitmap&) { ++calls; };
  // Loading from a stream with no bytes left empties the bitmap instead of throwing, and it
  // reports exactly one change.
  b.LoadFromStream(s);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(calls, 1);
}

TEST(BmpWrite, FilesRoundTripThroughATemporaryFile) {
  auto dir = testsupport::MakeTempDir("bmp");
  TBitmap b(7, 3, pf16bit);
  FillRandom(b, 77);
  b.SaveToFile(dir / "a.bmp");
  // Saving a second time replaces the file, and the directory count below requires that no other
  // file is left behind.
  b.SaveToFile(dir / "a.bmp");  // over an existing file
  TBitmap back;
  back.LoadFromFile(dir / "a.bmp");
  EXPECT_EQ(back.PixelFormat(), pf16bit);
  EXPECT_EQ(std::memcmp(back.Bits(), b.Bits(), size_t(b.ImageSize())), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "only the target is left";
  // A path that cannot be opened raises EFOpenError, not EInvalidGraphic.
  EXPECT_THROW(back.LoadFromFile(dir / "missing.bmp"), EFOpenError);
}

namespace {

// The highest resident size of this process so far, in bytes.
int64_t PeakResidentBytes() {
  // VmHWM in /proc/self/status is the peak resident set size in kB, which is specific to Linux.
  std::ifstream status("/proc/self/status");
  std::string key;
  int64_t kb = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kb;
      break;
    }
  }
  // If no VmHWM line is found, kb stays -1 and the result is -1024; the caller treats any value
  // that is not positive as a failure.
  return kb * 1024;
}

}  // namespace

// Closing a big picture writes it to a file: a BMP image of it in memory
// first would cost a second picture for a moment.
TEST(BmpWrite, AFileIsWrittenWithoutASecondCopyOfThePicture) {
  auto dir = testsupport::MakeTempDir("bmp");
  // 4000 × 3000 pixels × 3 bytes is 36,000,000 bytes, and each 12,000-byte row needs no padding.
  TBitmap b(4000, 3000, pf24bit);  // 36 MB
  FillRandom(b, 5);
  // In a child of its own, so that nothing else this process did counts.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int64_t before = PeakResidentBytes();
    // Exit codes report to the parent: 2 if the save threw, 1 if memory could not be read or grew
    // too much, 0 otherwise. _exit skips destructors and atexit handlers in the forked copy.
    try {
      b.SaveToFile(dir / "big.bmp");
    } catch (...) {
      ::_exit(2);
    }
    // The growth limit is ImageSize / 4 = 9,000,000 bytes, so SaveToFile may not buffer the whole
    // encoded picture in memory.
    const int64_t grown = PeakResidentBytes() - before;
    ::_exit(before > 0 && grown < b.ImageSize() / 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the write failed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write held more than a quarter of the picture in memory";
  // The parent reloads the file to check the content the child wrote.
  TBitmap back;
  back.LoadFromFile(dir / "big.bmp");
  ASSERT_EQ(back.ImageSize(), b.ImageSize());
  EXPECT_EQ(std::memcmp(back.Bits(), b.Bits(), size_t(b.ImageSize())), 0);
  std::filesystem::remove_all(dir);
}

TEST(BmpRead, TopDownRowsAndV4V5Headers) {
  for (uint32_t infoSize : {40u, 108u, 124u}) {
    BmpFile f;
    f.infoSize = infoSize;
    f.width = 2;
    // A negative height marks the data as top-down. The loaded bitmap still reports a height of 2,
    // with the file's first row as y = 0.
    f.height = -2;  // first row in the file is the top row
    // Each row holds two 3-byte BGR pixels plus 2 bytes of padding; the bytes 0,0,255 are blue,
    // green, red, which makes red.
    f.pixels = {0, 0, 255, 0, 255, 0, 0, 0, /* row 2 */ 255, 0, 0, 255, 255, 255, 0, 0};
    auto b = Load(f.Bytes());
    SCOPED_TRACE(infoSize);
    ASSERT_EQ(b->Height(), 2);
    EXPECT_EQ(b->GetPixel(0, 0), clRed);
    EXPECT_EQ(b->GetPixel(1, 0), clLime);
    EXPECT_EQ(b->GetPixel(0, 1), clBlue);
    EXPECT_EQ(b->GetPixel(1, 1), clWhite);
  }
}

TEST(BmpRead, BitFieldsOfAnyLayout) {
  // 16 bits, 5-6-5 masks after the header: kept as a 16-bit bitmap.
  BmpFile f565;
  f565.bpp = 16;
  f565.compression = 3;
  f565.masks = {0xF800, 0x07E0, 0x001F};
  // Read little-endian, 0x00,0xF8 is 0xF800, which fills the red mask completely. A 5-6-5 layout
  // maps directly onto pf16bit.
  f565.pixels = {0x00, 0xF8, 0, 0};  // pure red
  auto b = Load(f565.Bytes());
  EXPECT_EQ(b->PixelFormat(), pf16bit);
  EXPECT_EQ(b->GetPixel(0, 0), clRed);

  // 16 bits, 5-5-5 masks inside a V2 (52-byte) header: a 15-bit bitmap.
  BmpFile f555;
  f555.infoSize = 52;
  f555.bpp = 16;
  f555.compression = 3;
  f555.masks = {0x7C00, 0x03E0, 0x001F};
  // 0x03E0 fills the 5-bit green mask. A 5-5-5 layout in a 52-byte header maps onto pf15bit, with
  // the masks taken from inside the header.
  f555.pixels = {0xE0, 0x03, 0, 0};  // pure green
  b = Load(f555.Bytes());
  EXPECT_EQ(b->PixelFormat(), pf15bit);
  EXPECT_EQ(b->GetPixel(0, 0), clLime);

  // 16 bits, 4-4-4 masks: decoded to 24 bits, fields scaled to 0..255.
  BmpFile f444;
  f444.bpp = 16;
  f444.width = 2;
  f444.compression = 3;
  f444.masks = {0x0F00, 0x00F0, 0x000F};
  // The first pixel is 0x0F80: red 15 scales to 255, and green 8 scales to 8 × 255 / 15 = 136.
  // Since 4-4-4 is neither pf16bit layout, the loader decodes it to pf24bit.
  f444.pixels = {0x80, 0x0F, 0x0F, 0x00};  // red 15, green 8, blue 0 | blue 15
  b = Load(f444.Bytes());
  EXPECT_EQ(b->PixelFormat(), pf24bit);
  EXPECT_EQ(b->GetPixel(0, 0), RGB(255, 136, 0));
  EXPECT_EQ(b->GetPixel(1, 0), RGB(0, 0, 255));

  // 32 bits, red lowest, alpha mask in an ALPHABITFIELDS header: the 4th
  // byte is the alpha field.
  BmpFile frgba;
  frgba.bpp = 32;
  // Compression 6 with four masks after a 40-byte header gives a pixel offset of 14 + 40 + 16. The
  // masks put red in the lowest byte, so the bytes have to be reordered into the bitmap's blue,
  // green, red order.
  frgba.compression = 6;
  frgba.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  frgba.pixels = {10, 20, 30, 40};
  b = Load(frgba.Bytes());
  EXPECT_EQ(b->PixelFormat(), pf32bit);
  EXPECT_EQ(b->GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(b->ScanLine(0)[3], 40);

  // 32 bits, the standard masks in a V5 header: stored as they are.
  BmpFile fv5;
  fv5.infoSize = 124;
  fv5.bpp = 32;
  fv5.compression = 3;
  // All four masks fit inside the 124-byte header (40 + 12 < 124). Because they match the bitmap's
  // own byte order, bytes 1,2,3 read as blue, green, red, giving RGB(3, 2, 1).
  fv5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  fv5.pixels = {1, 2, 3, 4};
  b = Load(fv5.Bytes());
  EXPECT_EQ(b->GetPixel(0, 0), RGB(3, 2, 1));
  EXPECT_EQ(b->ScanLine(0)[3], 4);
}

TEST(BmpRead, Os2CoreHeaders) {
  BmpFile f;
  f.infoSize = 12;
  f.width = 9;
  f.height = 1;
  // Core headers carry no colour count, so 1 bit implies two 3-byte palette entries. Nine pixels
  // take 2 bytes per row, padded to 4.
  f.bpp = 1;
  f.palette = {255, 0, 0, /* */ 0, 255, 255};  // 3-byte entries: blue, yellow
  // 0x55 is 01010101 with the leftmost pixel in the high bit, so pixel 0 is entry 0 and pixel 1 is
  // entry 1. In 0x80 only the high bit is set, which makes pixel 8 entry 1.
  f.pixels = {0x55, 0x80, 0, 0};
  auto b = Load(f.Bytes());
  EXPECT_EQ(b->PixelFormat(), pf1bit);
  ASSERT_EQ(b->Palette().size(), 2u);
  EXPECT_EQ(b->GetPixel(0, 0), clBlue);
  EXPECT_EQ(b->GetPixel(1, 0), clYellow);
  EXPECT_EQ(b->GetPixel(8, 0), clYellow);

  BmpFile g;
  g.infoSize = 12;
  g.width = 1;
  g.bpp = 24;
  // A core 24-bit pixel is stored as blue, green, red (9, 8, 7), followed by one padding byte.
  g.pixels = {9, 8, 7, 0};
  b = Load(g.Bytes());
  EXPECT_EQ(b->GetPixel(0, 0), RGB(7, 8, 9));
}

TEST(BmpRead, ShortPalettesReadIndicesPastThemAsBlack) {
  BmpFile f;
  f.width = 2;
  f.bpp = 8;
  f.clrUsed = 1;
  f.palette = {0, 0, 255, 0};
  // Index 200 lies past the single palette entry and has to read as black; the palette is not
  // padded out to 256 entries.
  f.pixels = {0, 200, 0, 0};
  auto b = Load(f.Bytes());
  EXPECT_EQ(b->Palette().size(), 1u);
  EXPECT_EQ(b->GetPixel(0, 0), clRed);
  EXPECT_EQ(b->GetPixel(1, 0), clBlack);
}

TEST(BmpRead, RunLengthData) {
  // RLE8, 5 x 3: a run, an end of line, literal pixels (odd count, padded),
  // a delta, a run past the right edge (clipped), end of picture.
  BmpFile f8;
  f8.width = 5;
  f8.height = 3;
  f8.bpp = 8;
  f8.compression = 1;
  f8.clrUsed = 4;
  f8.palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black, red, lime, blue
  // Rows start at the bottom (y = 2). After the end of line, the absolute run fills x 0..2 of y =
  // 1 and needs a pad byte to end on an even length. The delta then moves from x 3 to x 4 one row
  // up, and the run of 9 covers only x 4. Pixels that are never written keep index 0.
  f8.pixels = {3, 1, 0, 0,                // bottom row: red red red, rest index 0
               0, 3, 2, 3, 1, 0,          // middle row: lime blue red (+ pad)
               0, 2, 1, 1,                // delta: right 1, up 1 (to the top row, x 4)
               9, 3,                      // blue from x 4 on, clipped at the edge
               0, 1};
  auto b = Load(f8.Bytes());
  ASSERT_EQ(b->PixelFormat(), pf8bit);
  const TColor expected[3][5] = {{clBlack, clBlack, clBlack, clBlack, clBlue},
                                 {clLime, clBlue, clRed, clBlack, clBlack},
                                 {clRed, clRed, clRed, clBlack, clBlack}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixel(x, y), expected[y][x]) << "RLE8 pixel " << x << "," << y;

  // RLE4, 4 x 1: a run of alternating nibbles, then 3 literal pixels (the
  // last one past the edge).
  BmpFile f4 = f8;
  f4.width = 4;
  f4.height = 1;
  f4.bpp = 4;
  f4.compression = 2;
  // The run 2,0x12 alternates the nibbles 1 and 2. The absolute run of 3 reads the nibbles 3, 0
  // and 2 from 0x30 and 0x20, and the third lands past the 4-pixel row. Its two data bytes already
  // make an even length, so no pad byte follows.
  f4.pixels = {2, 0x12, 0, 3, 0x30, 0x20, 0, 1};
  b = Load(f4.Bytes());
  ASSERT_EQ(b->PixelFormat(), pf4bit);
  EXPECT_EQ(b->GetPixel(0, 0), clRed);
  EXPECT_EQ(b->GetPixel(1, 0), clLime);
  EXPECT_EQ(b->GetPixel(2, 0), clBlue);
  EXPECT_EQ(b->GetPixel(3, 0), clBlack);

  // Cut before its end-of-picture mark, or written top-down: refused.
  BmpFile cut = f8;
  // Six bytes end inside the absolute run, and {3,1,0} ends in the middle of an escape; Bytes
  // recomputes the file size, so only the RLE data is short.
  cut.pixels.resize(6);
  EXPECT_THROW(Load(cut.Bytes()), EInvalidGraphic);
  cut.pixels = {3, 1, 0};
  EXPECT_THROW(Load(cut.Bytes()), EInvalidGraphic);
  BmpFile topDown = f8;
  // Run-length data has to be bottom-up; a negative height is refused.
  topDown.height = -3;
  EXPECT_THROW(Load(topDown.Bytes()), EInvalidGraphic);
}

TEST(BmpRead, CorruptStreamsAreRefused) {
  const std::vector<uint8_t> valid = Valid8Bit();
  ASSERT_NO_THROW(Load(valid));

  struct Patch { const char* what; size_t at; int size; uint32_t value; };
  // The offsets follow Valid8Bit's layout: 10 pixel offset, 14 header size, 18 width, 22 height,
  // 28 bits, 30 compression, 46 colour count. Each value is written little-endian over size bytes,
  // and the file, 78 bytes long, makes 1000 an offset beyond it.
  const Patch patches[] = {
      {"magic", 1, 1, 'N'},
      {"info size 0", 14, 4, 0},
      {"info size 41", 14, 4, 41},
      {"info size huge", 14, 4, 0xFFFFFFFF},
      {"width 0", 18, 4, 0},
      {"height 0", 22, 4, 0},
      {"negative width", 18, 4, uint32_t(-3)},
      {"height INT_MIN", 22, 4, 0x80000000},
      {"width larger than data", 18, 4, 100},
      {"height larger than data", 22, 4, 100},
      {"width beyond the pixel limit", 18, 4, 0x7FFFFFFF},
      {"bits 0", 28, 2, 0},
      {"bits 7", 28, 2, 7},
      {"bits 2", 28, 2, 2},
      {"bits 48", 28, 2, 48},
      {"RLE4 on 8 bits", 30, 4, 2},
      {"JPEG", 30, 4, 4},
      {"bit fields on 8 bits", 30, 4, 3},
      {"unknown compression", 30, 4, 99},
      {"offset 0", 10, 4, 0},
      {"offset into the header", 10, 4, 20},
      {"offset beyond the file", 10, 4, 1000},
      {"offset huge", 10, 4, 0xFFFFFFFF},
      {"palette longer than the file", 46, 4, 1000},
      {"palette count huge", 46, 4, 0xFFFFFFFF},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = valid;
    for (int i = 0; i < p.size; ++i) bad[p.at + i] = uint8_t(p.value >> (8 * i));
    // The bitmap starts as 2 × 2 with one red pixel, so any partial change made by a refused load
    // would show.
    TBitmap b(2, 2, pf24bit);
    b.SetPixel(0, 0, clRed);
    TMemoryStream s = StreamOf(bad);
    EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic) << p.what;
    EXPECT_EQ(b.Width(), 2) << p.what << ": a refused picture leaves the bitmap alone";
    EXPECT_EQ(b.GetPixel(0, 0), clRed) << p.what;
  }

  // 50000 x 50000 lies about its size and is above the pixel limit: refused
  // before anything is allocated.
  std::vector<uint8_t> bomb = valid;
  // 50000 × 50000 at 8 bits would need about 2.5 GB, while the file holds only 8 pixel bytes.
  Put32(bomb, 18, 50000);
  Put32(bomb, 22, 50000);
  EXPECT_THROW(Load(bomb), EInvalidGraphic);

  // Every prefix, from the magic byte alone up to one byte short of the pixel data, has to be
  // refused.
  for (size_t n = 1; n < valid.size(); ++n)
    EXPECT_THROW(Load(std::vector<uint8_t>(valid.begin(), valid.begin() + long(n))), EInvalidGraphic)
        << "truncated to " << n << " bytes";

  BmpFile holes;
  holes.bpp = 16;
  holes.compression = 3;
  // The red mask 0x0F0F has its set bits split in two groups.
  holes.masks = {0x0F0F, 0x00F0, 0x0000};
  holes.pixels = {0, 0, 0, 0};
  EXPECT_THROW(Load(holes.Bytes()), EInvalidGraphic) << "a mask with a gap";
  std::vector<uint8_t> noMasks = holes.Bytes();
  // The header ends at 54, so 60 bytes keep only 6 of the 12 mask bytes, while the header's file
  // size still claims the full length.
  noMasks.resize(60);
  EXPECT_THROW(Load(noMasks), EInvalidGraphic) << "masks cut off";
}

TEST(BmpRead, RandomDamageGivesAPictureOrAnInvalidGraphicError) {
  BmpFile fields;
  fields.width = 5;
  fields.height = -3;
  fields.bpp = 16;
  fields.compression = 3;
  fields.masks = {0x0F00, 0x00F0, 0x000F};
  // A 5-pixel row at 16 bits is 10 bytes plus 2 of padding, and there are three top-down rows.
  fields.pixels.assign(12 * 3, 0x5A);
  BmpFile core;
  core.infoSize = 12;
  core.width = 4;
  core.height = 2;
  core.bpp = 4;
  // 16 core entries of 3 bytes make 48 palette bytes; each 4-pixel row at 4 bits is 2 bytes plus 2
  // of padding.
  core.palette.assign(48, 0x33);
  core.pixels.assign(8, 0x12);
  const std::vector<std::vector<uint8_t>> seeds = {Valid8Bit(), fields.Bytes(), core.Bytes(), Saved(TBitmap(6, 2, pf32bit))};

  std::mt19937 rng(12345);
  int decoded = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes = seeds[size_t(i) % seeds.size()];
    // One to four random bytes within the first 70, which is mostly headers, masks and palettes,
    // are overwritten.
    for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) bytes[rng() % std::min<size_t>(bytes.size(), 70)] = uint8_t(rng());
    // One case in four is also cut to a random shorter length, which may be zero bytes.
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    try {
      auto b = Load(bytes);
      decoded += b->Empty() ? 0 : 1;
    } catch (const EInvalidGraphic&) {
      ++refused;
    }
  }
  // Both outcomes must occur, so the damage neither always breaks the data nor always leaves it
  // readable.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}
