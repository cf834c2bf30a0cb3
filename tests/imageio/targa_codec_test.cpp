// The Targa codec: files built here byte by byte (every depth, colour maps,
// row orders, run-length packets across rows, extension areas), what the
// writer makes, round trips, and refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imageio/targa_codec.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_routines.h"
#include "codec_test_util.h"
#include "imageio_fixture.h"

using namespace codectest;

namespace {

// Describes one Targa file field by field; the defaults give a 2 x 2 uncompressed true-colour
// picture (image type 2) at 24 bits, stored top row first (descriptor 0x20), so each test changes
// only the fields its case needs.
struct TGAFixture {
  std::string id;
  int mapType = 0, imageType = 2;
  int mapFirst = 0, mapEntryBits = 0;
  // Written right after the identification text, so a reader must skip or read exactly these bytes
  // to find the first pixel.
  std::vector<uint8_t> map;  // entries as stored
  // With -1 the count is derived: 8 bytes of 32-bit entries give 2. An explicit value lets a
  // header claim more entries than are stored, as the refused-file cases need.
  int mapLength = -1;        // -1: from the map's bytes
  int x = 0, y = 0, width = 2, height = 2, depth = 24, descriptor = 0x20;
  std::vector<uint8_t> pixels;
  // When not empty, Build appends it after the pixels, followed by a 26-byte footer whose first
  // four bytes hold its offset.
  std::vector<uint8_t> extension;  // 495 bytes, with a footer pointing at it
};

// Lays out the 18-byte header in little-endian order: id length, map type, image type, first
// entry, map length, entry bits, x, y, width, height, depth, descriptor. The id text, map and
// pixels follow, so the header offsets 1, 2, 5-6, 16 and 17 that later tests read back are fixed.
std::vector<uint8_t> Build(const TGAFixture& f) {
  std::vector<uint8_t> b = {uint8_t(f.id.size()), uint8_t(f.mapType), uint8_t(f.imageType)};
  // Rounds entry bits up to whole bytes: 16 gives 2, 24 gives 3, 32 gives 4. Zero bits give 0,
  // which the next line checks before dividing.
  const int entryBytes = (f.mapEntryBits + 7) / 8;
  Le16(b, uint32_t(f.mapFirst));
  Le16(b, uint32_t(f.mapLength >= 0 ? f.mapLength : (entryBytes ? int(f.map.size()) / entryBytes : 0)));
  b.push_back(uint8_t(f.mapEntryBits));
  Le16(b, uint32_t(f.x));
  Le16(b, uint32_t(f.y));
  Le16(b, uint32_t(f.width));
  Le16(b, uint32_t(f.height));
  b.push_back(uint8_t(f.depth));
  b.push_back(uint8_t(f.descriptor));
  Append(b, f.id);
  b.insert(b.end(), f.map.begin(), f.map.end());
  b.insert(b.end(), f.pixels.begin(), f.pixels.end());
  if (!f.extension.empty()) {
    // The offset counts from the first byte of the file, which is also where the extension area
    // begins.
    const uint32_t at = uint32_t(b.size());
    b.insert(b.end(), f.extension.begin(), f.extension.end());
    // Footer: the extension offset, a zero developer-directory offset, then the signature and its
    // closing zero. That is 4 + 4 + 17 + 1 = 26 bytes, which is why tests find the footer at
    // b.size() - 26.
    Le32(b, at);
    Le32(b, 0);
    Append(b, "TRUEVISION-XFILE.");
    b.push_back(0);
  }
  return b;
}

// Runs DecodeTGA through the Decode helper. The mask starts null, so the decoder makes one
// whenever the file carries alpha; paramsOnly and noAlpha are passed through unchanged.
std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool paramsOnly = false, bool noAlpha = false) {
  return Decode(bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
    std::unique_ptr<TIEMask> mask;
    DecodeTGA(s, b, p, r, paramsOnly, mask, noAlpha);
    // As the load/save component does: the mask becomes the alpha channel.
    if (mask) b.GetAlphaChannel()->CopyFromTIEMask(mask.get());
  });
}

// Through the registry's writer: the alpha channel goes over as a mask.
std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  // Tests that must know whether the write finished pass the address of a local flag as aborted.
  return Encode(b, p, WriteTGAStream, aborted);
}

// ---------------------------------------------------------------- reading

TEST(TGARead, EightBitWithoutMapIsGrey) {
  // Image type 3 with depth 8 and no map: each byte is a grey level copied to all three channels,
  // so 77 reads as (77, 77, 77).
  TGAFixture f;
  f.imageType = 3;
  f.depth = 8;
  f.pixels = {0, 77, 128, 255};
  // A colour map is set on the parameters before reading, so the test can see that a grey read
  // neither clears nor replaces it.
  auto r = Decode(Build(f), [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& rec) {
    const TIERGB keep[2] = {Rgb(1, 2, 3), Rgb(4, 5, 6)};
    p.SetColorMap(keep, 2);
    ReadTGAStream(s, b, p, false, rec);
  });
  ASSERT_FALSE(r->aborted);
  // Descriptor 0x20 stores the top row first, so the second file byte is pixel (1, 0).
  EXPECT_EQ(r->At(1, 0), Rgb(77, 77, 77));
  EXPECT_EQ(r->At(1, 1), Rgb(255, 255, 255));
  EXPECT_TRUE(r->params->TGA_GRAYLEVEL);
  EXPECT_EQ(r->params->COLORMAPCOUNT, 2) << "the colour map is left alone";
  EXPECT_EQ(r->params->BITSPERSAMPLE, 8);
  EXPECT_EQ(r->params->SAMPLESPERPIXEL, 1);
}

// Each 16-bit pixel holds three 5-bit channels scaled up by three bits: 31 becomes 31 << 3 = 248.
TEST(TGARead, SixteenBitPixels) {
  TGAFixture f;
  f.depth = 16;
  f.height = 1;
  // 0x7FFF and 0xFFFF differ only in bit 15; the two reads must match.
  for (uint32_t v : {0x7FFFu, 0xFFFFu}) Le16(f.pixels, v);
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->At(0, 0), Rgb(248, 248, 248));
  EXPECT_EQ(r->At(1, 0), Rgb(248, 248, 248)) << "bit 15 changes nothing";
  f.pixels.clear();
  // 0x7C00 sets only bits 10-14 (red) and 0x001F only bits 0-4 (blue), showing which field goes to
  // which channel.
  for (uint32_t v : {0x7C00u, 0x001Fu}) Le16(f.pixels, v);
  auto c = Read(Build(f));
  EXPECT_EQ(c->At(0, 0), Rgb(248, 0, 0));
  EXPECT_EQ(c->At(1, 0), Rgb(0, 0, 248));
  // The reported layout is three samples of 5 bits, not the 8 bits of the decoded bitmap.
  EXPECT_EQ(c->params->BITSPERSAMPLE, 5);
  EXPECT_EQ(c->params->SAMPLESPERPIXEL, 3);
}

// The low nibble of the descriptor gives the alpha bits. 0x28 is top-down with 8 alpha bits; 0x20
// declares none, so the fourth bytes are ignored.
TEST(TGARead, AlphaOfThirtyTwoBitPixels) {
  struct Case {
    const char* what;
    int descriptor;
    std::vector<uint8_t> alphas;
    bool wantChannel;
  } cases[] = {
      {"alpha bits 8, every alpha 255", 0x28, {255, 255, 255, 255}, true},
      {"alpha bits 8, every alpha 0", 0x28, {0, 0, 0, 0}, false},
      {"alpha bits 8, mixed", 0x28, {0, 10, 200, 255}, true},
      {"alpha bits 0", 0x20, {0, 10, 200, 255}, false},
  };
  for (const auto& c : cases) {
    TGAFixture f;
    f.depth = 32;
    f.descriptor = c.descriptor;
    // Pixel i is stored as blue, green, red, alpha = i, i + 1, i + 2, alpha. Pixel 3 at (1, 1)
    // therefore reads as Rgb(5, 4, 3), which shows the blue-first byte order.
    for (int i = 0; i < 4; ++i) f.pixels.insert(f.pixels.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), c.alphas[size_t(i)]});
    auto r = Read(Build(f));
    ASSERT_FALSE(r->aborted) << c.what;
    EXPECT_EQ(r->At(1, 1), Rgb(5, 4, 3)) << c.what;
    ASSERT_EQ(r->bmp->HasAlphaChannel(), c.wantChannel) << c.what;
    if (c.wantChannel) {
      // With width 2 and rows stored top first, alpha i belongs to pixel (i % 2, i / 2).
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r->bmp->GetAlphaAt(i % 2, i / 2), c.alphas[size_t(i)]) << c.what;
      // A channel read from the file is left unmarked even when every alpha is 255.
      EXPECT_FALSE(r->bmp->GetAlphaChannel()->Full()) << c.what << ": the channel is not marked opaque";
    }
    // With noAlpha set, no case produces a channel, whatever its descriptor or bytes.
    EXPECT_FALSE(Read(Build(f), false, true)->bmp->HasAlphaChannel()) << c.what << " with noAlpha";
  }
}

// The mask argument itself: made when null, reused when given, freed when no
// byte is non-zero, and left alone (but for that test) when the file has no alpha.
TEST(TGARead, AlphaMaskArgument) {
  TGAFixture f;
  f.depth = 32;
  f.descriptor = 0x28;
  const uint8_t alphas[4] = {0, 10, 200, 255};
  for (int i = 0; i < 4; ++i) f.pixels.insert(f.pixels.end(), {1, 2, 3, alphas[i]});
  // Calls DecodeTGA directly with a mask the caller owns, so the test can see what the decoder
  // does to the unique_ptr itself.
  auto decode = [](const std::vector<uint8_t>& bytes, std::unique_ptr<TIEMask>& mask) {
    TMemoryStream s;
    Load(s, bytes);
    TIEBitmap b;
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRec r;
    // The progress record points at a local flag, so returning it reports whether the decode
    // aborted.
    r.Aborting = &aborted;
    DecodeTGA(s, b, p, r, false, mask, false);
    return aborted;
  };

  // A null mask: the decoder allocates an 8-bit mask the size of the picture, holding the alphas
  // in pixel order, with bounds 0..1 on both axes.
  std::unique_ptr<TIEMask> made;
  ASSERT_FALSE(decode(Build(f), made));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->BitsPerPixel(), 8);
  EXPECT_EQ(made->Width(), 2);
  EXPECT_EQ(made->Height(), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(made->GetPixel(i % 2, i / 2), alphas[i]) << i;
  EXPECT_FALSE(made->Full());
  EXPECT_EQ(made->Left(), 0);
  EXPECT_EQ(made->Top(), 0);
  EXPECT_EQ(made->Right(), 1);
  EXPECT_EQ(made->Bottom(), 1);

  // A 5 x 5 one-bit mask is kept as the same object but reallocated at 8 bits; its pixel (0, 1)
  // holds the third alpha, 200.
  auto given = std::make_unique<TIEMask>();
  given->AllocBits(5, 5, 1);
  const TIEMask* before = given.get();
  ASSERT_FALSE(decode(Build(f), given));
  ASSERT_EQ(given.get(), before) << "a given mask is reused";
  EXPECT_EQ(given->BitsPerPixel(), 8);
  EXPECT_EQ(given->GetPixel(0, 1), 200);

  TGAFixture clear = f;
  // Every fourth byte from index 3 is an alpha, so this zeroes all of them.
  for (size_t i = 3; i < clear.pixels.size(); i += 4) clear.pixels[i] = 0;
  auto freed = std::make_unique<TIEMask>();
  ASSERT_FALSE(decode(Build(clear), freed));
  EXPECT_FALSE(freed) << "every alpha 0: no mask";

  // The default fixture is 24-bit; 12 bytes fill its 2 x 2 pixels.
  TGAFixture plain;
  plain.pixels.assign(12, 7);
  auto kept = std::make_unique<TIEMask>();
  kept->AllocBits(3, 3, 8);
  kept->SetPixel(2, 1, 99);
  ASSERT_FALSE(decode(Build(plain), kept));
  // A 24-bit file carries no alpha, so a mask with a non-zero pixel survives with its size and
  // content.
  ASSERT_TRUE(kept) << "a 24-bit file leaves a mask with content";
  EXPECT_EQ(kept->Width(), 3);
  EXPECT_EQ(kept->GetPixel(2, 1), 99);
  // The same mask size with no pixel set is released even though the file gives no alpha at all.
  auto empty = std::make_unique<TIEMask>();
  empty->AllocBits(3, 3, 8);
  ASSERT_FALSE(decode(Build(plain), empty));
  EXPECT_FALSE(empty) << "an empty mask is freed on every path";
}

TEST(TGARead, ColourMaps) {
  // 32-bit entries bring their fourth bytes as alpha.
  TGAFixture f;
  f.mapType = 1;
  f.imageType = 1;
  f.depth = 8;
  f.mapEntryBits = 32;
  // Two 32-bit entries stored blue, green, red, alpha: entry 1 is Rgb(60, 50, 40) with alpha 7.
  f.map = {10, 20, 30, 255, 40, 50, 60, 7};
  // Indexes into the map; pixel (1, 0) takes entry 1 and pixel (0, 0) takes entry 0.
  f.pixels = {0, 1, 1, 0};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->At(1, 0), Rgb(60, 50, 40));
  ASSERT_TRUE(r->bmp->HasAlphaChannel());
  EXPECT_EQ(r->bmp->GetAlphaAt(0, 0), 255);
  EXPECT_EQ(r->bmp->GetAlphaAt(1, 0), 7);
  // The count is the number of entries the file supplied, here 2.
  EXPECT_EQ(r->params->COLORMAPCOUNT, 2);
  EXPECT_FALSE(r->params->TGA_GRAYLEVEL);

  // 16-bit entries from a first entry of 2; index 0 keeps the default palette.
  TGAFixture g;
  g.mapType = 1;
  g.imageType = 1;
  g.depth = 8;
  g.mapEntryBits = 16;
  // The single entry is index 2, so indexes 0 and 1 are not covered by the file's map.
  g.mapFirst = 2;
  Le16(g.map, 0x7C00);
  g.pixels = {2, 0, 0, 2};
  auto m = Read(Build(g));
  ASSERT_FALSE(m->aborted);
  EXPECT_EQ(m->At(0, 0), Rgb(248, 0, 0));
  // Pixel (1, 0) holds index 0, which no stored entry covers; the expected value is what the
  // reader's default palette holds there.
  EXPECT_EQ(m->At(1, 0), Rgb(28, 28, 60)) << "default palette entry 0";

  // Entries past 256 are read and dropped; the pixels follow the map.
  TGAFixture big;
  big.mapType = 1;
  big.imageType = 1;
  big.depth = 8;
  big.mapEntryBits = 24;
  // Ten entries from first entry 250 cover indexes 250..259; the four past 255 are read so the
  // pixels start in the right place, then dropped.
  big.mapFirst = 250;
  for (int i = 0; i < 10; ++i) big.map.insert(big.map.end(), {uint8_t(i), uint8_t(i), uint8_t(100 + i)});
  big.pixels = {255, 250, 250, 250};
  auto b = Read(Build(big));
  ASSERT_FALSE(b->aborted);
  // Index 255 is stored entry 5: blue 5, green 5, red 105. Index 250 is entry 0: blue 0, green 0,
  // red 100.
  EXPECT_EQ(b->At(0, 0), Rgb(105, 5, 5));
  EXPECT_EQ(b->At(1, 0), Rgb(100, 0, 0));

  // An entry size without a reading is skipped by its bytes.
  TGAFixture odd;
  odd.mapType = 1;
  odd.depth = 24;
  // A map on a true-colour picture with 8-bit entries: the three map bytes are skipped. The first
  // pixel byte, 9, then lands in blue, which shows the pixels were found after them.
  odd.mapEntryBits = 8;
  odd.map = {1, 2, 3};
  odd.pixels.assign(12, 0);
  odd.pixels[0] = 9;
  auto o = Read(Build(odd));
  ASSERT_FALSE(o->aborted);
  EXPECT_EQ(o->At(0, 0), Rgb(0, 0, 9));

  // A 32-bit map gives an alpha channel whatever the pixel depth: a 24-bit
  // picture carrying one is opaque everywhere, a 32-bit one without alpha
  // bits in its descriptor takes its pixels' fourth bytes.
  TGAFixture mapped24;
  // Image type 2 stays the default, so the 24-bit pixels are true colour and the one-entry 32-bit
  // map only brings in alpha.
  mapped24.mapType = 1;
  mapped24.mapEntryBits = 32;
  mapped24.map = {1, 2, 3, 0};
  mapped24.pixels.assign(12, 9);
  auto a24 = Read(Build(mapped24));
  ASSERT_FALSE(a24->aborted);
  ASSERT_TRUE(a24->bmp->HasAlphaChannel());
  // The map's alpha of 0 is not applied to these pixels; every pixel reads as opaque.
  EXPECT_EQ(a24->bmp->GetAlphaAt(1, 1), 255);
  TGAFixture mapped32 = mapped24;
  mapped32.depth = 32;
  mapped32.descriptor = 0x20;
  // The fourth bytes in pixel order: pixel 1 at (1, 0) carries 40, and pixel 2 at (0, 1) carries
  // 0.
  mapped32.pixels = {1, 1, 1, 0, 2, 2, 2, 40, 3, 3, 3, 0, 4, 4, 4, 0};
  auto a32 = Read(Build(mapped32));
  ASSERT_FALSE(a32->aborted);
  ASSERT_TRUE(a32->bmp->HasAlphaChannel());
  EXPECT_EQ(a32->bmp->GetAlphaAt(1, 0), 40);
  EXPECT_EQ(a32->bmp->GetAlphaAt(0, 1), 0);
  EXPECT_FALSE(Read(Build(mapped24), false, true)->bmp->HasAlphaChannel()) << "no alpha when asked for none";
}

// Descriptor bit 5 (0x20) stores the top row first, and bit 4 (0x10) stores each row right to
// left. The four cases cover every combination.
TEST(TGARead, RowOrderAndMirroring) {
  // 3 x 2 pixels stored in file order 1..6.
  auto pixels24 = [] {
    std::vector<uint8_t> p;
    // The pixel's number goes in its first byte, which is blue, so the cases compare the .b
    // channel.
    for (int i = 1; i <= 6; ++i) p.insert(p.end(), {uint8_t(i), 0, 0});
    return p;
  };
  struct Case {
    int descriptor;
    int topLeft, topRight, bottomLeft;
  } cases[] = {{0x00, 4, 6, 1}, {0x20, 1, 3, 4}, {0x10, 6, 4, 3}, {0x30, 3, 1, 6}};
  for (const auto& c : cases) {
    TGAFixture f;
    f.width = 3;
    f.descriptor = c.descriptor;
    f.pixels = pixels24();
    auto r = Read(Build(f));
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->At(0, 0).b, c.topLeft) << c.descriptor;
    EXPECT_EQ(r->At(2, 0).b, c.topRight) << c.descriptor;
    EXPECT_EQ(r->At(0, 1).b, c.bottomLeft) << c.descriptor;
  }
  // 16-bit, 1-bit and alpha rows are mirrored too.
  TGAFixture s;
  s.depth = 16;
  s.width = 3;
  s.height = 1;
  s.descriptor = 0x30;
  // Blue, green and red in file order; mirrored, red lands at x 0 and blue at x 2.
  for (uint32_t v : {0x001Fu, 0x03E0u, 0x7C00u}) Le16(s.pixels, v);
  auto r16 = Read(Build(s));
  EXPECT_EQ(r16->At(0, 0), Rgb(248, 0, 0));
  EXPECT_EQ(r16->At(2, 0), Rgb(0, 0, 248));

  TGAFixture bw;
  bw.imageType = 3;
  bw.depth = 1;
  bw.width = 10;
  bw.height = 1;
  bw.descriptor = 0x30;
  // With the most significant bit first, 0xC0 sets file pixels 0 and 1 and 0x40 sets file pixel 9.
  // Mirroring sends file pixel i to x = 9 - i, giving x 9, 8 and 0.
  bw.pixels = {0xC0, 0x40};  // pixels 0, 1 and 9 set
  auto r1 = Read(Build(bw));
  ASSERT_FALSE(r1->aborted);
  ASSERT_EQ(r1->bmp->GetPixelFormat(), ieBW1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(r1->bmp->GetPixelBW(x, 0), x == 0 || x == 8 || x == 9) << x;

  TGAFixture a;
  a.depth = 32;
  a.width = 2;
  a.height = 1;
  // 0x38 is top-down, right to left, with 8 alpha bits; the alphas must move with their pixels, so
  // 20 ends up at x 0.
  a.descriptor = 0x38;
  a.pixels = {1, 1, 1, 10, 2, 2, 2, 20};
  auto ra = Read(Build(a));
  EXPECT_EQ(ra->At(0, 0), Rgb(2, 2, 2));
  EXPECT_EQ(ra->bmp->GetAlphaAt(0, 0), 20);
  EXPECT_EQ(ra->bmp->GetAlphaAt(1, 0), 10);
}

TEST(TGARead, RunLengthPacketsRunAcrossRows) {
  // 8 x 2 at 8 bits grey: a raw packet of 4, a run of 10 starting 4 before
  // the end of row 0, then a raw packet of 2 ending row 1.
  TGAFixture f;
  f.imageType = 11;
  f.depth = 8;
  f.width = 8;
  f.descriptor = 0x20;
  // A packet header with the high bit set is a run, and its low 7 bits are the count minus one.
  // 0x03 is 4 raw pixels, 0x89 is a run of 10 of value 50, and 0x01 is 2 raw pixels: 16 in all,
  // filling 8 x 2.
  f.pixels = {0x03, 1, 2, 3, 4, 0x89, 50, 0x01, 60, 61};
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  const int want[2][8] = {{1, 2, 3, 4, 50, 50, 50, 50}, {50, 50, 50, 50, 50, 50, 60, 61}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r->At(x, y).g, want[y][x]) << x << "," << y;
  EXPECT_TRUE(r->params->TGA_COMPRESSED);

  // A raw packet crossing a row end, 24 bits.
  TGAFixture g;
  g.imageType = 10;
  g.width = 2;
  g.descriptor = 0x20;
  // 0x02 is 3 raw pixels: the whole of row 0 plus (0, 1). 0x80 is a run of one, for (1, 1).
  g.pixels = {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x80, 4, 4, 4};
  auto q = Read(Build(g));
  ASSERT_FALSE(q->aborted);
  EXPECT_EQ(q->At(0, 1), Rgb(3, 3, 3));
  EXPECT_EQ(q->At(1, 1), Rgb(4, 4, 4));
}

TEST(TGARead, ExtensionAreaAndFooter) {
  TGAFixture f;
  f.id = "hello";
  f.x = 12;
  f.y = 34;
  f.pixels.assign(12, 0);
  f.extension.assign(495, 0);
  // Extension fields are little-endian 16-bit values at fixed offsets within the area.
  auto put16 = [&](size_t at, uint32_t v) {
    f.extension[at] = uint8_t(v);
    f.extension[at + 1] = uint8_t(v >> 8);
  };
  // The area's first field is its own size, 495.
  put16(0, 495);
  const std::string author = "A. Painter";
  // The author text starts at byte 2 of the area, and the job name at byte 379.
  std::copy(author.begin(), author.end(), f.extension.begin() + 2);
  const std::string job = "Harbour";
  std::copy(job.begin(), job.end(), f.extension.begin() + 379);
  // The date stamp is six 16-bit fields from byte 367: month, day, year, hour, minute, second.
  put16(367, 2);   // month
  put16(369, 29);  // day
  put16(371, 2024);
  put16(373, 12);
  put16(375, 30);
  put16(377, 0);
  // Bytes 471..473 come back as the red, green and blue of TGA_BACKGROUND.
  f.extension[471] = 200;
  f.extension[472] = 100;
  f.extension[473] = 50;
  // Aspect ratio 3 / 2 = 1.5 from bytes 474 and 476, and gamma 18 / 10 = 1.8 from bytes 478 and
  // 480.
  put16(474, 3);
  put16(476, 2);
  put16(478, 18);
  put16(480, 10);
  auto r = Read(Build(f));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->TGA_DESCRIPTOR, "hello");
  EXPECT_EQ(r->params->TGA_XPOS, 12);
  EXPECT_EQ(r->params->TGA_YPOS, 34);
  EXPECT_EQ(r->params->TGA_AUTHOR, author);
  EXPECT_EQ(r->params->TGA_IMAGENAME, job);
  // 2024-02-29 12:30 is 45351.5208... days after 1899-12-30.
  EXPECT_NEAR(r->params->TGA_DATE, 45351 + 12.5 / 24, 1e-6);
  EXPECT_EQ(r->params->TGA_BACKGROUND, Rgb(200, 100, 50));
  EXPECT_DOUBLE_EQ(r->params->TGA_ASPECTRATIO, 1.5);
  EXPECT_DOUBLE_EQ(r->params->TGA_GAMMA, 1.8);

  // A day the calendar does not have leaves today; a zero denominator the default.
  put16(371, 2023);
  put16(476, 0);
  auto d = Read(Build(f));
  EXPECT_EQ(d->params->TGA_DATE, IETodayDate());
  EXPECT_DOUBLE_EQ(d->params->TGA_ASPECTRATIO, 1.0);
}

// An extension area that runs past the end of the file gives the bytes that
// are there; the rest reads as zeros (and so leaves those fields' defaults).
TEST(TGARead, ExtensionAreaCutByTheEndOfTheFile) {
  std::vector<uint8_t> area(495, 0);
  const std::string author = "A. Painter", job = "Harbour";
  std::copy(author.begin(), author.end(), area.begin() + 2);
  std::copy(job.begin(), job.end(), area.begin() + 379);
  // Written as little-endian pairs from byte 367, the same layout the reader decodes.
  const uint32_t date[6] = {2, 29, 2024, 12, 30, 0};  // month, day, year, hour, minute, second
  for (int k = 0; k < 6; ++k) {
    area[367 + 2 * size_t(k)] = uint8_t(date[k]);
    area[368 + 2 * size_t(k)] = uint8_t(date[k] >> 8);
  }
  // Set so the test can show that fields beyond the bytes kept fall back to black and 1.0.
  area[471] = 200;  // key colour red
  area[474] = 3;    // aspect 3 / 2
  area[476] = 2;
  struct Case {
    size_t kept;  // bytes of the area in the file before the footer
    std::string author, job;
    bool dated;
  } cases[] = {
      {200, author, "", false},  // the author only
      {420, author, job, true},  // up to the job name: the date too
  };
  for (const Case& c : cases) {
    TGAFixture f;
    f.pixels.assign(12, 0);
    auto b = Build(f);
    // The footer is built by hand because Build always appends the full 495-byte area.
    const uint32_t at = uint32_t(b.size());
    // Only c.kept bytes of the area come before the footer, so an area of the 495 bytes its size
    // field gives runs past the end of the file.
    b.insert(b.end(), area.begin(), area.begin() + long(c.kept));
    Le32(b, at);
    Le32(b, 0);
    Append(b, "TRUEVISION-XFILE.");
    b.push_back(0);
    auto r = Read(b);
    ASSERT_FALSE(r->aborted) << c.kept;
    EXPECT_EQ(r->params->TGA_AUTHOR, c.author) << c.kept;
    EXPECT_EQ(r->params->TGA_IMAGENAME, c.job) << c.kept;
    if (c.dated) {
      EXPECT_NEAR(r->params->TGA_DATE, 45351 + 12.5 / 24, 1e-6) << c.kept;
    } else {
      EXPECT_EQ(r->params->TGA_DATE, IETodayDate()) << c.kept;
    }
    EXPECT_EQ(r->params->TGA_BACKGROUND, Rgb(0, 0, 0)) << c.kept;
    EXPECT_DOUBLE_EQ(r->params->TGA_ASPECTRATIO, 1.0) << c.kept;
  }
}

TEST(TGARead, WithoutFooterTheDefaultsHold) {
  TGAFixture f;
  f.pixels.assign(12, 0);
  auto r = Decode(Build(f), [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& rec) {
    // Values set before the read must be replaced by the defaults when the file has no footer.
    p.TGA_AUTHOR = "old";
    p.TGA_GAMMA = 1.0;
    ReadTGAStream(s, b, p, false, rec);
  });
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->TGA_AUTHOR, "");
  EXPECT_EQ(r->params->TGA_IMAGENAME, "");
  // 2.2 is the default gamma, replacing the 1.0 set before the read.
  EXPECT_DOUBLE_EQ(r->params->TGA_GAMMA, 2.2);
  EXPECT_DOUBLE_EQ(r->params->TGA_ASPECTRATIO, 1.0);
  EXPECT_EQ(r->params->TGA_BACKGROUND, Rgb(0, 0, 0));
  EXPECT_EQ(r->params->TGA_DATE, IETodayDate());
}

TEST(TGARead, RefusedFiles) {
  struct Case {
    const char* what;
    std::function<void(TGAFixture&)> change;
    // Matched as a substring, so a message may carry more than these words.
    const char* reason;  // what the refusal says
  } cases[] = {
      {"depth 15", [](TGAFixture& f) { f.depth = 15; }, "15-bit pixels are not read"},
      {"depth 4", [](TGAFixture& f) { f.depth = 4; }, "4-bit pixels are not read"},
      {"run-length 1-bit", [](TGAFixture& f) { f.depth = 1, f.imageType = 11; }, "run-length coded 1-bit"},
      {"image type 4", [](TGAFixture& f) { f.imageType = 4; }, "image type 4 is not a Targa picture"},
      {"empty picture", [](TGAFixture& f) { f.width = 0; }, "the picture has no size"},
      {"too large", [](TGAFixture& f) { f.width = 65535, f.height = 65535; }, "header claims 65535 x 65535 pixels, more than the limit"},
      {"colour map cut", [](TGAFixture& f) { f.mapType = 1, f.mapEntryBits = 24, f.mapLength = 300, f.pixels.clear(); },
       "colour map of 300 entries is missing or cut short"},
      {"colour map missing", [](TGAFixture& f) { f.mapType = 1, f.imageType = 1, f.depth = 8, f.mapEntryBits = 24, f.mapLength = 16, f.pixels.clear(); },
       "colour map of 16 entries is missing"},
  };
  for (const auto& c : cases) {
    TGAFixture f;
    // A full 2 x 2 x 3 block of pixels, so each case is refused for its one change and not for
    // missing data.
    f.pixels.assign(12, 5);
    c.change(f);
    const auto r = Read(Build(f));
    EXPECT_TRUE(r->aborted) << c.what;
    EXPECT_NE(r->reason.find(c.reason), std::string::npos) << c.what << ": said \"" << r->reason << "\"";
    // rfind from position 0 checks that the message begins with the prefix.
    EXPECT_EQ(r->reason.rfind("TGA: ", 0), 0u) << c.what << ": said \"" << r->reason << "\"";
  }
  // Their parameters are read all the same when only those are asked for.
  struct Params {
    const char* what;
    int imageType, depth, bits, samples;
  } paramsCases[] = {
      {"depth 4", 1, 4, 3, 2},  // bits and samples stay as they were
      {"run-length 1-bit", 11, 1, 1, 1},
  };
  for (const auto& c : paramsCases) {
    TGAFixture f;
    f.id = "made";
    f.imageType = c.imageType;
    f.depth = c.depth;
    f.width = 7;
    f.height = 5;
    // paramsOnly is true: the header and identification text are read, and the depth is not
    // refused.
    const auto r = Decode(Build(f), [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& rec) {
      p.BITSPERSAMPLE = 3;
      p.SAMPLESPERPIXEL = 2;
      ReadTGAStream(s, b, p, true, rec);
    });
    EXPECT_FALSE(r->aborted) << c.what << ": " << r->reason;
    EXPECT_EQ(r->params->WIDTH, 7) << c.what;
    EXPECT_EQ(r->params->HEIGHT, 5) << c.what;
    EXPECT_EQ(r->params->TGA_DESCRIPTOR, "made") << c.what;
    // Of these image types, only those from 9 up are run-length coded.
    EXPECT_EQ(r->params->TGA_COMPRESSED, c.imageType >= 9) << c.what;
    EXPECT_EQ(r->params->BITSPERSAMPLE, c.bits) << c.what;
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, c.samples) << c.what;
  }
  TGAFixture f15;
  f15.depth = 15;
  TMemoryStream s;
  Load(s, Build(f15));
  // Detection rejects the depth on its own; nothing else in the file is changed.
  EXPECT_FALSE(DetectTGA(s)) << "depth 15 is not detected";
}

// Pixels that end early, plain or run-length coded: the rows read are the
// picture, the rest black, and the picture is marked damaged.
TEST(TGARead, DataEndingEarlyGivesTheRowsReadMarkedDamaged) {
  TGAFixture cut;
  // Seven bytes: pixels (0, 0) and (1, 0) are whole, and the third pixel has only its blue byte 3,
  // giving Rgb(0, 0, 3) at (0, 1). Everything after it is black.
  cut.pixels = {1, 1, 1, 2, 2, 2, 3};
  auto r = Read(Build(cut));
  EXPECT_FALSE(r->aborted) << r->reason;
  EXPECT_TRUE(r->damaged);
  EXPECT_EQ(r->At(1, 0), Rgb(2, 2, 2));
  EXPECT_EQ(r->At(0, 1), Rgb(0, 0, 3));
  EXPECT_EQ(r->At(1, 1), Rgb(0, 0, 0));
  TGAFixture coded;
  coded.imageType = 10;
  // 0x83 is a run of 4, but its pixel has only 2 of its 3 bytes.
  coded.pixels = {0x83, 1, 2};
  auto rc = Read(Build(coded));
  EXPECT_FALSE(rc->aborted) << rc->reason;
  EXPECT_TRUE(rc->damaged);
  TGAFixture whole;
  // The same picture with all its bytes is not marked damaged.
  whole.pixels.assign(12, 5);
  EXPECT_FALSE(Read(Build(whole))->damaged);
}

// A read stopped through the abort flag leaves its unread rows black under
// an opaque mask; rows a short file does not reach are transparent.
TEST(TGARead, AnAbortLeavesTheUnreadRowsOpaque) {
  TGAFixture f;
  f.depth = 32;
  f.descriptor = 0x28;  // 8 alpha bits, rows from the top
  f.height = 4;
  // Two pixels per row for four rows, every alpha 0.
  for (int i = 0; i < 8; ++i) f.pixels.insert(f.pixels.end(), {9, 9, 9, 0});
  auto r = std::make_unique<Result>();
  // The first progress report sets the flag the record points at, so reading stops after row 0.
  r->progress.OnProgress = [&r](void*, int) { *r->progress.Aborting = true; };
  TMemoryStream s;
  Load(s, Build(f));
  // Called directly on r's own bitmap, parameters and record, so the reader reports to the handler
  // set above.
  ReadTGAStream(s, *r->bmp, *r->params, false, r->progress);
  ASSERT_TRUE(r->aborted);
  ASSERT_TRUE(r->bmp->HasAlphaChannel()) << "the unread rows keep their opaque filling";
  EXPECT_EQ(r->At(0, 0), Rgb(9, 9, 9));
  // Row 0 was read, so it keeps the file's alpha of 0, while the unread rows below show 255.
  EXPECT_EQ(r->bmp->GetAlphaAt(0, 0), 0);
  for (int y = 1; y < 4; ++y) {
    EXPECT_EQ(r->At(1, y), Rgb(0, 0, 0)) << y;
    EXPECT_EQ(r->bmp->GetAlphaAt(1, y), 255) << y;
  }
  // Every alpha 0 in a file read to its end: no mask at all.
  EXPECT_FALSE(Read(Build(f))->bmp->HasAlphaChannel());
}

// ---------------------------------------------------------------- writing

TEST(TGAWrite, RunLengthRows) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    int pixelBytes;
    std::vector<uint8_t> code;
  } cases[] = {
      {"a b b", {1, 2, 2}, 1, {0, 1, 129, 2}},
      {"one pixel", {9}, 1, {0, 9}},
      {"a b c d", {1, 2, 3, 4}, 1, {3, 1, 2, 3, 4}},
      {"a a b", {5, 5, 6}, 1, {129, 5, 0, 6}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    TGAEncodeRLERow(c.pixels.data(), int(c.pixels.size()) / c.pixelBytes, c.pixelBytes, out);
    EXPECT_EQ(out, c.code) << c.what;
  }
  std::vector<uint8_t> px;
  // 200 equal 3-byte pixels: a run of 128 (header 255), then the remaining 72 (header 128 + 71 =
  // 199).
  for (int i = 0; i < 200; ++i) px.insert(px.end(), {7, 8, 9});
  std::vector<uint8_t> out;
  TGAEncodeRLERow(px.data(), 200, 3, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 7, 8, 9, 199, 7, 8, 9}));
  // 300 pixels, each unlike its neighbours: raw packets of 127, 127 and 46.
  std::vector<uint8_t> diff;
  // Neighbours differ by 7 modulo 256, so no two are ever equal and every packet is raw.
  for (int i = 0; i < 300; ++i) diff.push_back(uint8_t(i * 7));
  out.clear();
  TGAEncodeRLERow(diff.data(), 300, 1, out);
  // Three headers plus the 300 pixel bytes.
  ASSERT_EQ(out.size(), 3u + 300);
  EXPECT_EQ(out[0], 126);
  EXPECT_EQ(out[128], 126);
  EXPECT_EQ(out[256], 45);
  // The third packet starts at pixel 254, so its first byte is uint8_t(254 * 7).
  EXPECT_EQ(out[257], uint8_t(254 * 7));
}

TEST(TGAWrite, HeaderOfEachDepth) {
  struct Case {
    const char* what;
    int bits, samples;
    bool compressed, alpha, grey;
    int mapType, imageType, mapLength, depth, descriptor;
    bool compressedAfter;
  } cases[] = {
      {"1 bit", 1, 1, true, false, false, 0, 3, 0, 1, 32, false},
      {"16 colours", 4, 1, true, false, false, 1, 1, 16, 8, 32, false},
      {"256 colours", 8, 1, true, false, false, 1, 9, 256, 8, 32, true},
      {"256 colours uncoded", 8, 1, false, false, false, 1, 1, 256, 8, 32, false},
      {"grey", 8, 1, true, false, true, 0, 11, 256, 8, 32, true},
      {"24 bits", 8, 3, true, false, false, 0, 10, 0, 24, 32, true},
      {"32 bits", 8, 4, true, true, false, 0, 2, 0, 32, 40, false},
      {"24 bits, opaque alpha", 8, 4, false, false, false, 0, 2, 0, 24, 32, false},
  };
  for (const auto& c : cases) {
    auto pic = FewColours(9, 4, 12);
    if (c.alpha) pic->GetAlphaChannel()->SetPixelByte(3, 2, 90);
    // GetAlphaChannel is called only to create the channel, whose bytes are left untouched.
    if (!c.alpha && c.samples == 4) pic->GetAlphaChannel();
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.TGA_COMPRESSED = c.compressed;
    p.TGA_GRAYLEVEL = c.grey;
    bool aborted = false;
    const auto b = Write(*pic, p, &aborted);
    ASSERT_FALSE(aborted) << c.what;
    EXPECT_EQ(b[1], c.mapType) << c.what;
    EXPECT_EQ(b[2], c.imageType) << c.what;
    // The map length is a little-endian 16-bit value at header bytes 5 and 6.
    EXPECT_EQ(b[5] | b[6] << 8, c.mapLength) << c.what;
    EXPECT_EQ(b[16], c.depth) << c.what;
    EXPECT_EQ(b[17], c.descriptor) << c.what;
    // Afterwards the writer's parameters say whether the file really was compressed.
    EXPECT_EQ(p.TGA_COMPRESSED, c.compressedAfter) << c.what;
    // Read back: the same picture, apart from the colours the depth cannot hold.
    auto r = Read(b);
    ASSERT_FALSE(r->aborted) << c.what;
    // 1-bit and grey output cannot keep every colour, so only the other cases compare pixels.
    if (c.bits != 1 && !c.grey) { EXPECT_TRUE(SamePixels(*r->bmp, *pic)) << c.what; }
    EXPECT_EQ(r->bmp->HasAlphaChannel(), c.alpha) << c.what;
    if (c.alpha) { EXPECT_EQ(r->bmp->GetAlphaAt(3, 2), 90); }
  }
}

// 32 bits are written when the alpha channel's full flag is clear, whatever
// its bytes hold.
TEST(TGAWrite, TheFullFlagOfTheAlphaChannelChoosesThirtyTwoBits) {
  struct Case {
    const char* what;
    uint8_t alphaAt00;
    bool full;
    int depth, descriptor;
  } cases[] = {
      {"every alpha 255, full flag clear", 255, false, 32, 40},
      {"an alpha of 0, full flag set", 0, true, 24, 32},
      {"every alpha 255, full flag set", 255, true, 24, 32},
      {"an alpha of 0, full flag clear", 0, false, 32, 40},
  };
  for (const auto& c : cases) {
    auto pic = FewColours(5, 3, 6);
    TIEBitmap* alpha = pic->GetAlphaChannel();
    // Writes straight into the scanline, leaving the full flag to the SetFull call that follows.
    alpha->GetScanline(0)[0] = c.alphaAt00;
    alpha->SetFull(c.full);
    TIOParamsVals p;
    // Three samples are asked for, yet a clear full flag still gives 32 bits.
    p.SAMPLESPERPIXEL = 3;
    p.TGA_COMPRESSED = false;
    bool aborted = false;
    const auto b = Write(*pic, p, &aborted);
    ASSERT_FALSE(aborted) << c.what;
    EXPECT_EQ(b[16], c.depth) << c.what;
    EXPECT_EQ(b[17], c.descriptor) << c.what;
    auto r = Read(b);
    ASSERT_FALSE(r->aborted) << c.what;
    EXPECT_TRUE(SamePixels(*r->bmp, *pic)) << c.what;
    EXPECT_EQ(r->bmp->HasAlphaChannel(), c.depth == 32) << c.what;
    if (c.depth == 32) { EXPECT_EQ(r->bmp->GetAlphaAt(0, 0), c.alphaAt00) << c.what; }
  }
}

TEST(TGAWrite, GreyAndOneBitRoundTrips) {
  TIEBitmap grey(7, 3, ieRGB24);
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 3; ++y) {
      // The largest value is 6 * 30 + 2 * 5 = 190, well within a byte.
      const uint8_t v = uint8_t(x * 30 + y * 5);
      grey.SetPixelRGB24(x, y, Rgb(v, v, v));
    }
  TIOParamsVals p;
  p.BITSPERSAMPLE = 8;
  p.SAMPLESPERPIXEL = 1;
  p.TGA_GRAYLEVEL = true;
  auto g = Read(Write(grey, p));
  ASSERT_FALSE(g->aborted);
  EXPECT_TRUE(SamePixels(*g->bmp, grey));

  auto two = FewColours(11, 3, 2);
  TIOParamsVals q;
  q.BITSPERSAMPLE = 1;
  q.SAMPLESPERPIXEL = 1;
  auto b = Read(Write(*two, q));
  ASSERT_FALSE(b->aborted);
  ASSERT_EQ(b->bmp->GetPixelFormat(), ieBW1);
  EXPECT_TRUE(SamePixels(*b->bmp, *two));

  // A picture in another layout is converted first.
  TIEBitmap pal(5, 2, iePalette8);
  // Entry i is Rgb(i, i / 2, 9), so each index the pixels use has its own colour.
  for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, Rgb(uint8_t(i), uint8_t(i / 2), 9).Packed());
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 2; ++y) pal.SetPixelByte(x, y, uint8_t(x * 40 + y));
  // Default parameters, so the writer picks the layout itself after converting the palette
  // picture.
  TIOParamsVals c;
  bool aborted = false;
  auto bytes = Write(pal, c, &aborted);
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(SamePixels(*Read(bytes)->bmp, pal));
}

TEST(TGAWrite, ExtensionAreaAndFooter) {
  auto pic = Gradient(3, 2);
  TIOParamsVals p;
  p.TGA_COMPRESSED = false;
  TMemoryStream s;
  // Ten bytes ahead of the picture show that the stored offsets count from where the picture
  // starts, not from the start of the stream.
  s.WriteBuffer("0123456789", 10);  // the picture starts at 10
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  WriteTGAStream(s, *pic, p, r);
  ASSERT_FALSE(aborted);
  const auto b = StreamBytes(s);
  const size_t footer = b.size() - 26;
  const uint32_t ext = b[footer] | b[footer + 1] << 8 | b[footer + 2] << 16 | uint32_t(b[footer + 3]) << 24;
  // 18 + 1 + 18 = 37.
  EXPECT_EQ(ext, 18u + 1 + 3 * 2 * 3);  // header, the empty text's zero, 3 x 2 pixels
  EXPECT_EQ(std::string(b.begin() + long(footer) + 8, b.begin() + long(footer) + 25), "TRUEVISION-XFILE.");
  // The area sits at its offset from the picture's start, which is 10 bytes into the stream.
  const uint8_t* e = &b[10 + ext];
  EXPECT_EQ(e[0] | e[1] << 8, 495);
  // Default aspect ratio 1.0 and gamma 2.2 are written over a denominator of 10000.
  EXPECT_EQ(e[474] | e[475] << 8, 10000) << "aspect numerator";
  EXPECT_EQ(e[476] | e[477] << 8, 10000);
  EXPECT_EQ(e[478] | e[479] << 8, 22000) << "gamma numerator";
  EXPECT_EQ(e[480] | e[481] << 8, 10000);
  EXPECT_EQ(b[10], 1) << "an empty text is one zero byte";
  EXPECT_EQ(b[10 + 18], 0);
}

TEST(TGAWrite, FieldsRoundTripAndFitTheirSizes) {
  auto pic = Gradient(2, 2);
  TIOParamsVals p;
  // 60 characters, more than the 40 kept.
  p.TGA_AUTHOR = std::string(60, 'a');
  p.TGA_IMAGENAME = "Night";
  p.TGA_DESCRIPTOR = std::string(300, 'd');
  p.TGA_DATE = 40000 + 0.75;  // 2009-07-06 18:00
  p.TGA_BACKGROUND = Rgb(1, 2, 3);
  // 12.5 * 10000 does not fit 16 bits, yet the value reads back exactly.
  p.TGA_ASPECTRATIO = 12.5;   // does not fit 16 bits over 10000
  p.TGA_GAMMA = 1.25;
  p.TGA_XPOS = 70000;
  p.TGA_YPOS = 9;
  auto r = Read(Write(*pic, p));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->TGA_AUTHOR, std::string(40, 'a'));
  EXPECT_EQ(r->params->TGA_IMAGENAME, "Night");
  // 300 characters are cut to 254 plus a closing zero, and the reader keeps that zero, giving 255
  // bytes.
  EXPECT_EQ(r->params->TGA_DESCRIPTOR, std::string(254, 'd') + std::string(1, '\0'));
  EXPECT_NEAR(r->params->TGA_DATE, 40000.75, 1e-6);
  EXPECT_EQ(r->params->TGA_BACKGROUND, Rgb(1, 2, 3));
  EXPECT_DOUBLE_EQ(r->params->TGA_ASPECTRATIO, 12.5);
  EXPECT_DOUBLE_EQ(r->params->TGA_GAMMA, 1.25);
  // Only the low 16 bits are kept: 70000 & 0xFFFF = 4464.
  EXPECT_EQ(r->params->TGA_XPOS, 70000 & 0xFFFF);
  EXPECT_EQ(r->params->TGA_YPOS, 9);
  // A text read from a file keeps its single closing zero when written again.
  TIOParamsVals again;
  again.TGA_DESCRIPTOR = r->params->TGA_DESCRIPTOR;
  // The 255-byte text already ends in a zero, so it is not given another and its length still fits
  // the byte.
  EXPECT_EQ(Write(*pic, again)[0], 255);
}

// The identification text is written as it stands with one zero after it,
// also when it already ends in one (as a text read from a file does), cut to
// 254 characters so that its length fits the header's byte.
TEST(TGAWrite, IdentificationTextTakesOneMoreZero) {
  auto pic = Gradient(2, 2);
  const std::string z(1, '\0');
  const struct {
    const char* what;
    std::string text, stored;
  } cases[] = {
      {"empty", "", z},
      {"plain", "hello", "hello" + z},
      {"read from a file", "made" + z, "made" + z + z},
      {"two zeros already", "made" + z + z, "made" + z + z + z},
      {"254 characters", std::string(254, 'd'), std::string(254, 'd') + z},
      {"255 ending in zero", std::string(254, 'd') + z, std::string(254, 'd') + z},
      {"300 characters", std::string(300, 'd'), std::string(254, 'd') + z},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.TGA_DESCRIPTOR = c.text;
    const auto bytes = Write(*pic, p);
    // Ensures the substring compare below stays within the file's bytes.
    ASSERT_GT(bytes.size(), 18 + c.stored.size()) << c.what;
    // Header byte 0 is the stored length; the text starts at byte 18.
    EXPECT_EQ(bytes[0], c.stored.size()) << c.what;
    EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 18 + long(c.stored.size())), c.stored) << c.what;
    const auto r = Read(bytes);
    ASSERT_FALSE(r->aborted) << c.what;
    EXPECT_EQ(r->params->TGA_DESCRIPTOR, c.stored) << c.what;
    // The pixels start at 18 plus the stored length, so a wrong length byte would shift every
    // pixel.
    EXPECT_TRUE(SamePixels(*r->bmp, *pic)) << c.what << ": the pixels start after the text";
  }
}

// The stamp holds the whole seconds of TGA_DATE's time of day, not the
// nearest second.
TEST(TGAWrite, DateStampTakesTheWholeSeconds) {
  auto pic = Gradient(2, 2);
  struct Case {
    const char* what;
    double seconds;  // time of day on 2009-07-06 (day 40000)
    int day, hour, minute, second;
  } cases[] = {
      {"afternoon", 12 * 3600 + 34 * 60 + 56.7, 6, 12, 34, 56},
      {"last second", 86399.6, 6, 23, 59, 59},
      {"six o'clock", 18 * 3600, 6, 18, 0, 0},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.TGA_DATE = 40000 + c.seconds / 86400;
    const auto b = Write(*pic, p);
    const size_t footer = b.size() - 26;
    // The extension offset from the first four footer bytes; this file starts at byte 0.
    const size_t ext = size_t(b[footer] | b[footer + 1] << 8 | b[footer + 2] << 16 | b[footer + 3] << 24);
    // Field k is the k-th 16-bit value from byte 367: month, day, year, hour, minute, second.
    auto field = [&](int k) { return b[ext + 367 + 2 * size_t(k)] | b[ext + 368 + 2 * size_t(k)] << 8; };
    EXPECT_EQ(field(0), 7) << c.what;
    EXPECT_EQ(field(1), c.day) << c.what;
    EXPECT_EQ(field(2), 2009) << c.what;
    EXPECT_EQ(field(3), c.hour) << c.what;
    EXPECT_EQ(field(4), c.minute) << c.what;
    EXPECT_EQ(field(5), c.second) << c.what;
  }
}

// The writer's mask: 32 bits only for a mask whose full mark is clear and
// that matches the picture; its bytes are the pixels' alpha.
TEST(TGAWrite, AlphaMaskArgument) {
  auto pic = Gradient(3, 2);
  struct Case {
    const char* what;
    // A mask is kept only if it is full-size, not marked full, and of matching dimensions.
    int width, height;  // 0: no mask
    bool full;
    int depth;
  } cases[] = {
      {"mask, not full", 3, 2, false, 32},
      {"mask marked full", 3, 2, true, 24},
      {"mask of another size", 4, 2, false, 24},
      {"no mask", 0, 0, false, 24},
  };
  for (const auto& c : cases) {
    TIEMask mask;
    if (c.width > 0) {
      mask.AllocBits(c.width, c.height, 8);
      // Every byte is 255 but for pixel (1, 0), so the output shows that the mask's bytes, not the
      // picture's, become the alpha.
      mask.Fill(255);
      mask.SetPixel(1, 0, 77);
      mask.SetFull(c.full);
    }
    TIOParamsVals p;
    p.SAMPLESPERPIXEL = 4;
    p.TGA_COMPRESSED = false;
    TMemoryStream s;
    bool aborted = false;
    TIEProgressRec r;
    r.Aborting = &aborted;
    // EncodeTGA takes the mask as a raw pointer, null for none.
    EncodeTGA(s, *pic, p, c.width > 0 ? &mask : nullptr, r);
    ASSERT_FALSE(aborted) << c.what;
    const auto b = StreamBytes(s);
    EXPECT_EQ(b[16], c.depth) << c.what;
    if (c.depth == 32) {
      // The empty id text takes one byte, and pixels are blue, green, red, alpha, so the first
      // alpha is at 18 + 1 + 3 and the next is 4 bytes on.
      EXPECT_EQ(b[18 + 1 + 3], 255) << c.what;      // pixel (0, 0)
      EXPECT_EQ(b[18 + 1 + 4 + 3], 77) << c.what;  // pixel (1, 0)
    }
  }
}

TEST(TGAWrite, ShortWriteSetsTheAbortFlag) {
  auto pic = Gradient(20, 20);
  TIOParamsVals p;
  // Room for only 200 bytes, far less than a 20 x 20 picture needs.
  TShortStream s(200);
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  WriteTGAStream(s, *pic, p, r);
  EXPECT_TRUE(aborted);
}

// The abort flag is set at the write the stream cuts short, so the progress
// report after that row already sees it; a cut in the closing blocks sets it
// after the last row.
TEST(TGAWrite, AShortWriteSetsTheAbortFlagWhenItHappens) {
  const int w = 20, h = 20;
  // 18 + 1 + 20 * 20 * 3 = 1219 bytes up to the end of the last row.
  const int64_t pixelsEnd = 18 + 1 + int64_t(w) * h * 3;  // header, id text, 24-bit rows
  struct Case {
    const char* what;
    int64_t room;
    int firstAbortedRow;  // 1-based row whose report first sees the flag; 0: none
  };
  const Case cases[] = {
      {"cut in the header", 10, 1},
      {"cut in row 4", 18 + 1 + 3 * w * 3 + 7, 4},
      {"cut at the end of row 19", pixelsEnd - 1, 20},
      {"cut in the extension area", pixelsEnd + 5, 0},
  };
  for (const Case& c : cases) {
    auto pic = Gradient(w, h);
    TIOParamsVals p;
    p.TGA_COMPRESSED = false;
    TShortStream s(c.room);
    bool aborted = false;
    // Records the flag at each progress report; the writer reports once per row.
    const std::vector<bool> seen = FlagAtEachReport(aborted, [&](TIEProgressRec& r) { WriteTGAStream(s, *pic, p, r); });
    EXPECT_TRUE(aborted) << c.what;
    ASSERT_EQ(seen.size(), size_t(h)) << c.what << ": a report after each row";
    for (int row = 1; row <= h; ++row)
      EXPECT_EQ(seen[size_t(row - 1)], c.firstAbortedRow != 0 && row >= c.firstAbortedRow)
          << c.what << ", report after row " << row;
  }
}

// Runs these tests with the IOFrameTest fixture.
class TGAThroughComponent : public IOFrameTest {};

TEST_F(TGAThroughComponent, AlphaChannelSurvivesFileSaveAndLoad) {
  const auto dir = testsupport::MakeTempDir("tga");
  auto pic = Gradient(6, 5);
  // One alpha differs; every other stays 255, which the load must keep too.
  pic->GetAlphaChannel()->SetPixelByte(2, 3, 17);
  TImagingIO out;
  out.SetAttachedIEBitmap(pic.get());
  out.SaveToFile(dir / "a.tga");
  ASSERT_FALSE(out.Aborting) << out.AbortReason;
  TImagingIO in;
  // Detection must recognise the saved file as Targa.
  in.LoadFromFileDetected(dir / "a.tga");
  ASSERT_FALSE(in.Aborting) << in.AbortReason;
  EXPECT_EQ(in.Params().FILETYPE, ioTGA);
  EXPECT_TRUE(SamePixels(*in.IEBitmap(), *pic));
  ASSERT_TRUE(in.IEBitmap()->HasAlphaChannel());
  EXPECT_EQ(in.IEBitmap()->GetAlphaAt(2, 3), 17);
  EXPECT_EQ(in.IEBitmap()->GetAlphaAt(0, 0), 255);
}

// A 32-bit file whose alpha values are all 255 still carries alpha: opened
// and saved again, it is written at 32 bits with its alpha.
TEST_F(TGAThroughComponent, AlphaOfAFileIsWrittenAgainEvenWhenOpaque) {
  const auto dir = testsupport::MakeTempDir("tga-opaque");
  TGAFixture f;
  f.depth = 32;
  f.descriptor = 0x28;
  // Every alpha is 255, yet the loaded channel is not marked full, so it is written again.
  for (int i = 0; i < 4; ++i) f.pixels.insert(f.pixels.end(), {uint8_t(10 * i), 20, 30, 255});
  WriteFileBytes(dir / "in.tga", Build(f));
  TImagingIO io;
  TIEBitmap pic;
  io.SetAttachedIEBitmap(&pic);
  io.LoadFromFile(dir / "in.tga");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  ASSERT_TRUE(pic.HasAlphaChannel());
  EXPECT_FALSE(pic.GetAlphaChannel()->Full());
  io.SaveToFile(dir / "out.tga");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  const auto b = ReadFileBytes(dir / "out.tga");
  ASSERT_GT(b.size(), 18u);
  EXPECT_EQ(b[16], 32) << "pixel depth";
  EXPECT_EQ(b[17], 40) << "8 alpha bits, top-down";
  // The first pixel's alpha follows the one-byte empty id text and three colour bytes.
  EXPECT_EQ(b[18 + 1 + 3], 255) << "the first pixel's alpha";
}

// The date stamp of a saved file: the day and the time of day of TGA_DATE,
// which a fresh component sets to today at 00:00:00 (a date without a time);
// the stamp reads back as the same moment.
TEST_F(TGAThroughComponent, DateStampHoldsTheDayAndTheTimeOfDay) {
  const auto dir = testsupport::MakeTempDir("tga-date");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Today's local date, which is what the "today" case expects the component to stamp.
  localtime_r(&now, &local);
  const struct {
    const char* name;
    double date;  // days since 1899-12-30; -1: the component's own
    int month, day, year, hour, minute, second;
  } cases[] = {
      {"today", -1, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, 0, 0, 0},
      {"leap day afternoon", 45351 + (13 * 3600 + 45 * 60 + 56) / 86400.0, 2, 29, 2024, 13, 45, 56},
      {"last second of a year", 44926 + 86399 / 86400.0, 12, 31, 2022, 23, 59, 59},
  };
  auto pic = Gradient(3, 2);
  for (const auto& c : cases) {
    TImagingIO out;
    out.SetAttachedIEBitmap(pic.get());
    if (c.date >= 0) out.Params().TGA_DATE = c.date;
    // Kept for comparison, so the "today" case compares against whatever the component set.
    const double written = out.Params().TGA_DATE;
    const auto file = dir / (std::string(c.name) + ".tga");
    out.SaveToFile(file);
    ASSERT_FALSE(out.Aborting) << c.name << ": " << out.AbortReason;
    const auto b = ReadFileBytes(file);
    // The file must hold at least the footer and a whole extension area.
    ASSERT_GT(b.size(), 26u + 495u) << c.name;
    const size_t footer = b.size() - 26;
    const size_t ext = size_t(b[footer] | b[footer + 1] << 8 | b[footer + 2] << 16 | b[footer + 3] << 24);
    auto field = [&](int k) { return b[ext + 367 + 2 * size_t(k)] | b[ext + 368 + 2 * size_t(k)] << 8; };
    EXPECT_EQ(field(0), c.month) << c.name;
    EXPECT_EQ(field(1), c.day) << c.name;
    EXPECT_EQ(field(2), c.year) << c.name;
    EXPECT_EQ(field(3), c.hour) << c.name;
    EXPECT_EQ(field(4), c.minute) << c.name;
    EXPECT_EQ(field(5), c.second) << c.name;
    TImagingIO in;
    in.LoadFromFile(file);
    ASSERT_FALSE(in.Aborting) << c.name << ": " << in.AbortReason;
    // Half a second, expressed in days, so the loaded value must match to the second.
    EXPECT_NEAR(in.Params().TGA_DATE, written, 0.5 / 86400) << c.name << ": the same moment to the second";
  }
}

}  // namespace
