// The Targa picture class: the bytes of its uncompressed and run-length
// files, and files of the common types read back into its two bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "common/test_support.h"
#include "formats/targa_image.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

std::vector<uint8_t> Save(TTarga& t) {
  TMemoryStream s;
  t.SaveToStream(s);
  return {s.Memory(), s.Memory() + s.Size()};
}

void Load(TTarga& t, const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  // Writing leaves the position at the end, so the stream is rewound before LoadFromStream; an
  // empty vector leaves the stream empty.
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  t.LoadFromStream(s);
}

// Builds the 18-byte header: image type at byte 2, width and height little-endian at bytes 12–15,
// bits per pixel at 16 and the descriptor at 17. For example, width 60000 becomes 0x60, 0xEA.
std::vector<uint8_t> Header(int type, int w, int h, int depth, int descriptor = 0) {
  return {0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
          uint8_t(depth), uint8_t(descriptor)};
}

// Gives each pixel its own colour from its coordinates; (2,3) is RGB(21, 122, 9).
void Pattern(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(uint8_t(10 * x + 1), uint8_t(40 * y + 2), uint8_t(x * y + 3)));
}

TEST(Targa, ATwentyFourBitPictureIsWrittenBottomRowFirst) {
  TBitmap picture;
  Pattern(picture, 3, 2);
  TTarga targa;
  // With no alpha mask the default save is 24-bit, uncompressed type 2.
  targa.SetAlphaMask(nullptr);
  targa.Image().Assign(picture);
  EXPECT_EQ(targa.Image().PixelFormat(), pf32bit) << "the image stays 32 bits deep";
  EXPECT_EQ(targa.Width(), 0) << "the size is that of the last file read";
  std::vector<uint8_t> expected = Header(2, 3, 2, 24);
  // The file stores the bottom row first, and each pixel as blue, green, red.
  for (int y : {1, 0})
    for (int x = 0; x < 3; ++x) {
      const TColor c = picture.GetPixel(x, y);
      expected.insert(expected.end(), {GetBValue(c), GetGValue(c), GetRValue(c)});
    }
  EXPECT_EQ(Save(targa), expected);
  // 18 header bytes plus 3 × 2 pixels × 3 bytes.
  EXPECT_EQ(expected.size(), 36u);
}

TEST(Targa, SixteenAndThirtyTwoBitDepths) {
  TTarga targa;
  TBitmap picture(2, 1, pf24bit);
  picture.SetPixel(0, 0, RGB(255, 128, 8));
  picture.SetPixel(1, 0, RGB(7, 15, 250));
  targa.Image().Assign(picture);
  TBitmap mask(2, 1, pf24bit);
  mask.SetPixel(0, 0, RGB(0, 0, 99));
  mask.SetPixel(1, 0, RGB(0, 0, 200));
  targa.SetAlphaMask(&mask);

  // SaveDepth 1 writes 16 bits, 2 writes 24 and 3 writes 32, matching what a read sets.
  targa.SaveDepth = 1;
  std::vector<uint8_t> expected16 = Header(2, 2, 1, 16);
  // (blue >> 3) | (green >> 3) << 5 | (red >> 3) << 10
  const int a = (8 >> 3) | (128 >> 3) << 5 | (255 >> 3) << 10, b = (250 >> 3) | (15 >> 3) << 5 | (7 >> 3) << 10;
  // a is 1 | 16<<5 | 31<<10 = 0x7E01, stored low byte first; b is 31 | 1<<5 = 0x003F.
  expected16.insert(expected16.end(), {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)});
  EXPECT_EQ(Save(targa), expected16);

  targa.SaveDepth = 3;
  std::vector<uint8_t> expected32 = Header(2, 2, 1, 32);
  // Blue, green and red, then the alpha byte taken from the mask pixel (99, then 200).
  expected32.insert(expected32.end(), {8, 128, 255, 99, 250, 15, 7, 200});
  EXPECT_EQ(Save(targa), expected32);
}

TEST(Targa, RunLengthPacketsStopAt128PixelsAndAtRowEnds) {
  struct Case {
    std::vector<TColor> row;
    std::vector<int> packetHeaders;
  } cases[] = {
      {{1, 1, 1, 2, 3, 3}, {128 + 2, 0, 128 + 1}},
      {{1, 2, 3, 3}, {1, 128 + 1}},
      {{5}, {0}},
  };
  // A header with bit 7 set is a run of (low seven bits + 1) copies of one 3-byte pixel; otherwise
  // (low seven bits + 1) raw pixels follow. {1,1,1,2,3,3} gives a run of 3 (130), one raw pixel
  // (0) and a run of 2 (129). A single differing pixel is written raw.
  for (const Case& c : cases) {
    TTarga targa;
    TBitmap picture(int(c.row.size()), 1, pf24bit);
    for (size_t x = 0; x < c.row.size(); ++x) picture.SetPixel(int(x), 0, c.row[x]);
    targa.Image().Assign(picture);
    targa.SaveKind = 5;
    const std::vector<uint8_t> bytes = Save(targa);
    // SaveKind 5 writes type 10, run-length true colour.
    ASSERT_EQ(bytes[2], 10);
    ASSERT_EQ(bytes[16], 24);
    std::vector<int> headers;
    for (size_t at = 18; at < bytes.size();) {
      headers.push_back(bytes[at]);
      // Skips one pixel after a run header, or count pixels after a raw header.
      at += 1 + 3 * ((bytes[at] & 128) ? 1 : (bytes[at] & 127) + 1);
    }
    EXPECT_EQ(headers, c.packetHeaders);
  }
  // 300 distinct colours: raw packets of 128, 128 and 44.
  TTarga targa;
  TBitmap wide(300, 2, pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 300; ++x) wide.SetPixel(x, y, RGB(uint8_t(x), uint8_t(x >> 8), uint8_t(y)));
  targa.Image().Assign(wide);
  targa.SaveKind = 5;
  const std::vector<uint8_t> bytes = Save(targa);
  std::vector<int> sizes;
  // Neighbouring colours always differ, so every packet is raw and is skipped by its full count.
  for (size_t at = 18; at < bytes.size();) {
    sizes.push_back((bytes[at] & 127) + 1);
    at += 1 + 3 * size_t((bytes[at] & 127) + 1);
  }
  // Raw packets hold at most 128 pixels, and no packet spans two rows: 128 + 128 + 44 = 300 for
  // each row.
  EXPECT_EQ(sizes, (std::vector<int>{128, 128, 44, 128, 128, 44}));
}

TEST(Targa, WhatItWritesReadsBack) {
  TBitmap picture;
  Pattern(picture, 5, 4);
  // Two equal neighbours give the run-length case an actual run.
  picture.SetPixel(0, 0, RGB(9, 9, 9));
  picture.SetPixel(1, 0, RGB(9, 9, 9));
  TBitmap mask(5, 4, pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) mask.SetPixel(x, y, RGB(0, 0, uint8_t(x * 50 + y)));
  struct Case {
    uint8_t depth, kind;
    int mask;  // 1: the read mask holds the alpha
  } cases[] = {{2, 0, 0}, {0, 5, 0}, {3, 0, 1}};
  for (const Case& c : cases) {
    TTarga out;
    out.Image().Assign(picture);
    out.SetAlphaMask(&mask);
    out.SaveDepth = c.depth;
    out.SaveKind = c.kind;
    TTarga in;
    int changes = 0;
    // The change handler must fire once for each completed load.
    in.OnTargaChange = [&](TTarga&) { ++changes; };
    Load(in, Save(out));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(in.Width(), 5);
    EXPECT_EQ(in.Height(), 4);
    // A kind other than 5 reads back as 2, the type that was written.
    EXPECT_EQ(in.SaveKind, c.kind == 5 ? 5 : 2);
    // The mask reaches the file only at depth 3. Depth 2 drops it even though a mask was set.
    EXPECT_EQ(in.HasAlpha(), c.mask == 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(in.Image().GetPixel(x, y), picture.GetPixel(x, y)) << int(c.depth) << "/" << int(c.kind);
        if (c.mask) {
          // Read alpha lands in the mask's red component; at (4,3) it is 203.
          EXPECT_EQ(GetRValue(in.AlphaMask().GetPixel(x, y)), x * 50 + y);
        }
      }
  }
  // Sixteen bits keep the top five bits of each component.
  TTarga out16;
  out16.Image().Assign(picture);
  out16.SaveDepth = 1;
  TTarga in16;
  Load(in16, Save(out16));
  // Pixel (2,3) is RGB(21, 122, 9), which reads back as RGB(16, 120, 8).
  EXPECT_EQ(in16.Image().GetPixel(2, 3), picture.GetPixel(2, 3) & 0xF8F8F8);
}

TEST(Targa, OtherTypesAndLayoutsRead) {
  // Top-to-bottom colour-mapped (24-bit map starting at 1), grey, and a
  // run-length packet that runs on into the next row.
  std::vector<uint8_t> mapped = {0, 1, 1, 1, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20};
  mapped.insert(mapped.end(), {10, 20, 30, 40, 50, 60});  // entries 1 and 2 (blue, green, red)
  // Indices: row 0 is 1, 2 and row 1 is 2, 1.
  mapped.insert(mapped.end(), {1, 2, 2, 1});
  std::vector<uint8_t> grey = Header(3, 2, 1, 8);
  grey.insert(grey.end(), {77, 200});
  std::vector<uint8_t> rle = Header(10, 2, 2, 24);
  // Rows are stored bottom first, so the run fills row 1 and then (0,0); (1,0) gets the raw pixel.
  rle.insert(rle.end(), {128 + 2, 1, 2, 3, 0, 4, 5, 6});  // three of (1,2,3) then one (4,5,6)
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int x, y;
    TColor colour;
  } cases[] = {
      {"mapped", &mapped, 0, 0, RGB(30, 20, 10)}, {"mapped", &mapped, 1, 0, RGB(60, 50, 40)},
      {"mapped", &mapped, 1, 1, RGB(30, 20, 10)}, {"grey", &grey, 1, 0, RGB(200, 200, 200)},
      {"rle", &rle, 0, 0, RGB(3, 2, 1)},          {"rle", &rle, 0, 1, RGB(3, 2, 1)},
      {"rle", &rle, 1, 0, RGB(6, 5, 4)},
  };
  for (const Case& c : cases) {
    TTarga t;
    Load(t, *c.bytes);
    EXPECT_EQ(t.Image().GetPixel(c.x, c.y), c.colour) << c.name << " " << c.x << "," << c.y;
  }
}

TEST(Targa, ShortOrUnknownDataIsHandledWithoutHarm) {
  TBitmap picture(3, 3, pf24bit);
  picture.SetPixel(1, 1, RGB(1, 2, 3));
  std::vector<uint8_t> truncated = Header(2, 100, 100, 24);
  // 100×100×24 needs 30000 pixel bytes, but only 50 follow the header.
  truncated.resize(18 + 50);
  std::vector<uint8_t> hugeRle = Header(10, 60000, 60000, 24);
  // One run of 128 pixels (255), far short of 60000×60000.
  hugeRle.insert(hugeRle.end(), {255, 1, 2, 3});
  for (const auto* bytes : {&truncated, &hugeRle}) {
    TTarga t;
    t.Image().Assign(picture);
    EXPECT_THROW(Load(t, *bytes), EReadError);
    // A failed load leaves the earlier image untouched.
    EXPECT_EQ(t.Image().GetPixel(1, 1), RGB(1, 2, 3)) << "nothing changed";
  }
  TTarga t;
  Load(t, Header(7, 4, 2, 24));  // unknown type: blank at the header's size
  EXPECT_EQ(t.Image().Width(), 4);
  EXPECT_EQ(t.Image().Height(), 2);
  // Three bytes cannot hold the 18-byte header.
  EXPECT_THROW(Load(t, {1, 2, 3}), EReadError);
}

// Alpha comes from a 32-bit depth in types 2 and 10, even when the width or height is zero.
TEST(Targa, ThirtyTwoBitTrueColourFilesHaveAlphaEvenWithoutPixels) {
  std::vector<uint8_t> onePixel = Header(2, 1, 1, 32);
  onePixel.insert(onePixel.end(), {1, 2, 3, 200});
  struct Case {
    std::vector<uint8_t> bytes;
    bool alpha;
  } cases[] = {
      {onePixel, true},          {Header(2, 0, 3, 32), true}, {Header(10, 4, 0, 32), true},
      {Header(2, 0, 3, 24), false}, {Header(3, 0, 0, 8), false},
  };
  for (const Case& c : cases) {
    TTarga t;
    Load(t, c.bytes);
    EXPECT_EQ(t.HasAlpha(), c.alpha) << "type " << int(c.bytes[2]) << " depth " << int(c.bytes[16]);
    // SaveDepth follows the file depth: 32 gives 3, 24 gives 2, and 8 gives 0.
    EXPECT_EQ(t.SaveDepth, c.bytes[16] == 32 ? 3 : c.bytes[16] == 24 ? 2 : 0);
  }
}

TEST(Targa, BmpNamesWriteABitmapAndOthersATarga) {
  const auto dir = testsupport::MakeTempDir("tga");
  TBitmap picture;
  Pattern(picture, 4, 3);
  TTarga targa;
  targa.Image().Assign(picture);
  for (const char* name : {"a.BMP", "b.bmp", "c.tga", "d.xyz"}) {
    targa.SaveToFile(dir / name);
    TFileStream f(dir / name, fmOpenRead);
    uint8_t head[3] = {};
    f.ReadBuffer(head, 3);
    // The extension test ignores case: .BMP and .bmp both give a bitmap with the "BM" signature,
    // and any other name gives a Targa with type byte 2.
    const bool bmp = std::string(name).find("mp") != std::string::npos || std::string(name).find("MP") != std::string::npos;
    if (bmp) {
      EXPECT_TRUE(head[0] == 'B' && head[1] == 'M') << name;
    } else {
      EXPECT_EQ(head[2], 2) << name;
    }
  }
}

TEST(Targa, ClipboardBlockCarriesTheStreamWithItsLength) {
  TBitmap picture;
  Pattern(picture, 2, 2);
  TTarga targa;
  targa.Image().Assign(picture);
  int format = 0;
  std::vector<uint8_t> block;
  targa.SaveToClipboardFormat(format, block);
  EXPECT_EQ(format, 20);
  // A 4-byte length, then the 18-byte header and 2×2×3 pixel bytes.
  ASSERT_EQ(block.size(), 4u + 18 + 12);
  // The length prefix holds the stream size, 18 + 12 = 30, with its low byte first.
  EXPECT_EQ(block[0], 30);
  TTarga back;
  // The block is rejected unless the format matches the one SaveToClipboardFormat returned.
  EXPECT_FALSE(back.LoadFromClipboardFormat(2, block));
  EXPECT_TRUE(back.LoadFromClipboardFormat(format, block));
  EXPECT_EQ(back.Image().GetPixel(1, 1), picture.GetPixel(1, 1));
}

}  // namespace
