// The BMP codec: fixtures built here byte by byte (every depth, RLE4/RLE8,
// bit fields, OS/2 and large headers, top-down rows), what the writer makes
// read back, and bad files ending with the abort flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/bmp_codec.h"
#include "imageio/codec_support.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/returned_mask.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

// ---------------------------------------------------------------- fixture files

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

struct Fixture {
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;
  uint16_t bits = 24;
  uint32_t compression = 0;
  std::vector<TIERGB> palette;
  int64_t paletteUsedField = -1;        // -1: the palette's size (0 when empty)
  std::vector<uint32_t> masksAfter;     // written after the palette
  std::vector<uint8_t> headerExtra;     // header bytes from 40 (zero-padded to the size)
  std::vector<uint8_t> pixels;          // the data as stored
  int32_t ppmX = 11811, ppmY = 2835;
  bool fileHeader = true;
  int64_t dataOffset = -1;              // -1: right after the palette and masks
  int64_t fileSize = -1;                // -1: the real size
};

std::vector<uint8_t> Build(const Fixture& f) {
  std::vector<uint8_t> info;
  Put32(info, f.headerSize);
  if (f.headerSize == 12) {
    Put16(info, uint32_t(f.width));
    Put16(info, uint32_t(f.height));
    Put16(info, 1);
    Put16(info, f.bits);
  } else {
    Put32(info, uint32_t(f.width));
    Put32(info, uint32_t(f.height));
    Put16(info, 1);
    Put16(info, f.bits);
    Put32(info, f.compression);
    Put32(info, uint32_t(f.pixels.size()));
    Put32(info, uint32_t(f.ppmX));
    Put32(info, uint32_t(f.ppmY));
    Put32(info, uint32_t(f.paletteUsedField >= 0 ? f.paletteUsedField : int64_t(f.palette.size())));
    Put32(info, 0);
    info.insert(info.end(), f.headerExtra.begin(), f.headerExtra.end());
    info.resize(std::max<size_t>(info.size(), f.headerSize), 0);
    info.resize(f.headerSize);
  }
  for (const TIERGB& c : f.palette) {
    info.insert(info.end(), {c.b, c.g, c.r});
    if (f.headerSize != 12) info.push_back(0);
  }
  for (uint32_t m : f.masksAfter) Put32(info, m);
  std::vector<uint8_t> out;
  if (f.fileHeader) {
    const size_t total = 14 + info.size() + f.pixels.size();
    out.push_back('B');
    out.push_back('M');
    Put32(out, uint32_t(f.fileSize >= 0 ? f.fileSize : int64_t(total)));
    Put32(out, 0);
    Put32(out, uint32_t(f.dataOffset >= 0 ? f.dataOffset : int64_t(14 + info.size())));
  }
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  return out;
}

// Rows of values (one per pixel) packed at `bits` bits, each padded to 4 bytes;
// rows given in stored order.
std::vector<uint8_t> Pack(const std::vector<std::vector<uint32_t>>& rows, int bits) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    std::vector<uint8_t> r;
    if (bits < 8) {
      r.assign((row.size() * size_t(bits) + 7) / 8, 0);
      for (size_t x = 0; x < row.size(); ++x) {
        const size_t bit = x * size_t(bits);
        r[bit / 8] |= uint8_t(row[x] << (8 - bits - int(bit % 8)));
      }
    } else {
      for (uint32_t v : row)
        for (int b = 0; b < bits / 8; ++b) r.push_back(uint8_t(v >> (8 * b)));
    }
    while (r.size() % 4) r.push_back(0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

struct Decoded {
  bool aborted = false;
  bool damaged = false;
  std::string reason;
  std::unique_ptr<TIEBitmap> bmp = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>();
  std::vector<int> percents;
  TIERGB At(int x, int y) const { return bmp->GetPixelAsRGB(x, y); }
};

// The mask goes to *maskOut when given, else into the picture's alpha channel.
Decoded Decode(const std::vector<uint8_t>& bytes, bool native = false, bool paramsOnly = false, bool noAlpha = false,
               bool noFileHeader = false, std::unique_ptr<TIEMask>* maskOut = nullptr) {
  Decoded d;
  d.params->ISNATIVEPIXELFORMAT = native;
  TMemoryStream s;
  if (!bytes.empty()) s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEProgressRec progress;
  progress.Aborting = &d.aborted;
  progress.Damaged = &d.damaged;
  progress.Reason = &d.reason;
  progress.OnProgress = [&d](void*, int p) { d.percents.push_back(p); };
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(s, *d.bmp, 0, noAlpha, maskOut != nullptr ? *maskOut : mask, noFileHeader, paramsOnly, progress, *d.params);
  // As the load/save component does: the mask becomes the alpha channel.
  IECopyMaskToAlpha(*d.bmp, mask.get());
  return d;
}

constexpr TIERGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TIERGB{b, g, r}; }

std::string Show(TIERGB c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Expected picture, rows from the top.
void ExpectPixels(const Decoded& d, const std::vector<std::vector<TIERGB>>& rows, const std::string& what) {
  ASSERT_FALSE(d.aborted) << what;
  ASSERT_EQ(d.bmp->GetHeight(), int(rows.size())) << what;
  ASSERT_EQ(d.bmp->GetWidth(), int(rows[0].size())) << what;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      EXPECT_EQ(d.At(int(x), int(y)), rows[y][x])
          << what << ": pixel " << x << "," << y << " is " << Show(d.At(int(x), int(y))) << ", expected "
          << Show(rows[y][x]);
}

const std::vector<TIERGB> kPal16 = {Rgb(0, 0, 0),     Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
                                    Rgb(0, 0, 128),   Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(192, 192, 192),
                                    Rgb(128, 128, 128), Rgb(255, 0, 0), Rgb(0, 255, 0),   Rgb(255, 255, 0),
                                    Rgb(0, 0, 255),   Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};

// ---------------------------------------------------------------- reading

TEST(BMPRead, EveryUncompressedDepthBottomUpAndTopDown) {
  // A 3 x 2 picture; the file stores the bottom row first unless top-down.
  const std::vector<std::vector<uint32_t>> idx = {{1, 9, 15}, {12, 0, 7}};  // top row, bottom row
  const std::vector<std::vector<TIERGB>> want = {{kPal16[1], kPal16[9], kPal16[15]}, {kPal16[12], kPal16[0], kPal16[7]}};
  auto bgr = [](TIERGB c) { return uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16); };
  for (bool topDown : {false, true}) {
    auto stored = [&](auto conv) {
      std::vector<std::vector<uint32_t>> rows;
      for (int i = 0; i < 2; ++i) {
        const auto& src = idx[size_t(topDown ? i : 1 - i)];
        std::vector<uint32_t> r;
        for (uint32_t v : src) r.push_back(conv(v));
        rows.push_back(r);
      }
      return rows;
    };
    const std::string dir = topDown ? " top-down" : " bottom-up";
    for (int bits : {4, 8, 24, 32}) {
      Fixture f;
      f.width = 3;
      f.height = topDown ? -2 : 2;
      f.bits = uint16_t(bits);
      if (bits <= 8) {
        f.palette = kPal16;
        f.pixels = Pack(stored([](uint32_t v) { return v; }), bits);
      } else {
        f.pixels = Pack(stored([&](uint32_t v) { return bgr(kPal16[v]); }), bits);
      }
      Decoded d = Decode(Build(f));
      ExpectPixels(d, want, std::to_string(bits) + " bits" + dir);
      EXPECT_EQ(d.params->WIDTH, 3);
      EXPECT_EQ(d.params->HEIGHT, 2);
      EXPECT_EQ(d.params->BMP_VERSION, 1);
      EXPECT_EQ(d.params->DPIX, 300);
      EXPECT_EQ(d.params->DPIY, 72);
      EXPECT_FALSE(d.bmp->HasAlphaChannel()) << bits << dir;
    }
    // 16 bits, 5-5-5 without masks: each field's top bit on bit 7 (31 -> 248).
    Fixture f;
    f.width = 2;
    f.height = topDown ? -1 : 1;
    f.bits = 16;
    f.pixels = Pack({{0x7C00, 0x03FF}}, 16);
    Decoded d = Decode(Build(f));
    ExpectPixels(d, {{Rgb(248, 0, 0), Rgb(0, 248, 248)}}, "16 bits" + dir);
    EXPECT_EQ(d.params->BITSPERSAMPLE, 5);
    EXPECT_EQ(d.params->SAMPLESPERPIXEL, 3);
  }
}

TEST(BMPRead, NativePaletteKeepsIndices) {
  for (int bits : {4, 8}) {
    Fixture f;
    f.width = 3;
    f.height = 1;
    f.bits = uint16_t(bits);
    f.palette = kPal16;
    f.pixels = Pack({{3, 14, 5}}, bits);
    Decoded d = Decode(Build(f), /*native=*/true);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(d.bmp->GetPixelFormat(), iePalette8) << bits;
    EXPECT_EQ(d.bmp->GetScanline(0)[0], 3);
    EXPECT_EQ(d.bmp->GetScanline(0)[1], 14);
    EXPECT_EQ(d.bmp->GetPaletteEntry(14), kPal16[14]);
    EXPECT_EQ(d.bmp->ConversionColors(), bits == 4 ? 16 : 256);
    EXPECT_EQ(d.params->COLORMAPCOUNT, 16);
    EXPECT_EQ(d.params->GetColorMapItem(9), kPal16[9]);
  }
}

// A memory stream that remembers how many bytes each read asked for.
class ReadLog : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    asked.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<int64_t> asked;
};

// Uncompressed 8-bit rows come in one read of the whole pixel data, both
// into colours and as native indices.
TEST(BMPRead, EightBitDataIsReadInOneBlock) {
  Fixture f;
  f.width = 3;
  f.height = 3;
  f.bits = 8;
  f.palette = kPal16;
  f.pixels = Pack({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 8);
  for (bool native : {false, true}) {
    const auto bytes = Build(f);
    ReadLog s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    TIEBitmap bmp;
    TIOParamsVals params;
    params.ISNATIVEPIXELFORMAT = native;
    std::unique_ptr<TIEMask> mask;
    DecodeBMP(s, bmp, 0, false, mask, false, false, progress, params);
    ASSERT_FALSE(aborted) << native;
    EXPECT_EQ(s.asked.back(), 12) << "three rows of 4 bytes in one read (native " << native << ")";
    // Bottom-up: the first stored row is the picture's last.
    EXPECT_EQ(bmp.GetPixelAsRGB(0, 2), kPal16[1]);
    EXPECT_EQ(bmp.GetPixelAsRGB(2, 0), kPal16[9]);
  }
  // A file cut inside the last stored row keeps the rows before it.
  f.pixels.resize(10);
  Decoded d = Decode(Build(f));
  ASSERT_FALSE(d.aborted);
  EXPECT_TRUE(d.damaged);
  EXPECT_EQ(d.At(0, 1), kPal16[4]);
  EXPECT_EQ(d.At(0, 0), Rgb(0, 0, 0)) << "the row the file does not hold";
}

TEST(BMPRead, OneBitPalettes) {
  struct Case {
    std::vector<TIERGB> palette;
    TIERGB bit0, bit1;
  } cases[] = {
      {{Rgb(0, 0, 0), Rgb(255, 255, 255)}, Rgb(0, 0, 0), Rgb(255, 255, 255)},
      {{Rgb(255, 255, 255), Rgb(0, 0, 0)}, Rgb(255, 255, 255), Rgb(0, 0, 0)},  // inverted on reading
      // More entries than two: the first two are the bits' colours.
      {{Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0)}, Rgb(255, 255, 255), Rgb(0, 0, 0)},
      {{Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(0, 0, 255)}, Rgb(0, 0, 0), Rgb(255, 255, 255)},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.width = 10;
    f.height = 1;
    f.bits = 1;
    f.palette = c.palette;
    f.pixels = Pack({{0, 1, 1, 0, 0, 0, 0, 0, 1, 0}}, 1);
    Decoded d = Decode(Build(f));
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.bmp->GetPixelFormat(), ieBW1);
    const std::vector<TIERGB> want = {c.bit0, c.bit1, c.bit1, c.bit0, c.bit0, c.bit0, c.bit0, c.bit0, c.bit1, c.bit0};
    ExpectPixels(d, {want}, "1 bit, palette " + Show(c.palette[0]) + Show(c.palette[1]));
  }
}

TEST(BMPRead, OneAndTwoBitColourPalettesKeepTheirColours) {
  // Pictures that other programs write: 1 bit with a red and blue palette, and
  // 2 bits (four palette entries). 6 pixels each.
  struct Case {
    uint16_t bits;
    std::vector<TIERGB> palette;
    std::vector<uint32_t> indices;
  } cases[] = {
      {1, {Rgb(255, 0, 0), Rgb(0, 0, 255)}, {0, 1, 1, 0, 1, 0}},
      {1, {Rgb(30, 60, 90), Rgb(30, 60, 90)}, {0, 0, 0, 0, 0, 0}},  // a one-colour picture
      {2, {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}, {3, 2, 1, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    for (bool native : {false, true}) {
      Fixture f;
      f.width = 6;
      f.height = 1;
      f.bits = c.bits;
      f.palette = c.palette;
      f.pixels = Pack({c.indices}, c.bits);
      Decoded d = Decode(Build(f), native);
      const std::string what = std::to_string(c.bits) + " bits" + (native ? ", native" : "");
      std::vector<TIERGB> want;
      for (uint32_t i : c.indices) want.push_back(c.palette[i]);
      ExpectPixels(d, {want}, what);
      EXPECT_EQ(d.bmp->GetPixelFormat(), native ? iePalette8 : ieRGB24) << what;
      EXPECT_EQ(d.params->BITSPERSAMPLE, c.bits) << what;
    }
  }
}

TEST(BMPRead, RLE8WithRunsAbsoluteRunsDeltasAndEnds) {
  // 6 x 4, bottom-up. Stored row 0 (bottom): run of 3 x index 1, absolute 2 3 4;
  // stored row 1: delta (2, 1) to stored row 2 col 2, run 2 x 5, end of row;
  // stored row 3: run 6 x 6, end of bitmap.
  const std::vector<uint8_t> code = {3, 1, 0, 3, 2, 3, 4, 0,  // absolute run padded to even
                                     0, 0,                     // end of row
                                     0, 2, 2, 1,               // delta: 2 right, 1 up
                                     2, 5, 0, 0,               // run, end of row
                                     6, 6, 0, 1};
  Fixture f;
  f.width = 6;
  f.height = 4;
  f.bits = 8;
  f.compression = 1;
  f.palette = kPal16;
  f.pixels = code;
  Decoded d = Decode(Build(f));
  const TIERGB z = kPal16[0];  // skipped pixels take palette entry 0
  ExpectPixels(d,
               {
                   {kPal16[6], kPal16[6], kPal16[6], kPal16[6], kPal16[6], kPal16[6]},
                   {z, z, kPal16[5], kPal16[5], z, z},
                   {z, z, z, z, z, z},
                   {kPal16[1], kPal16[1], kPal16[1], kPal16[2], kPal16[3], kPal16[4]},
               },
               "RLE8");
  EXPECT_EQ(d.params->BMP_COMPRESSION, 1);
}

TEST(BMPRead, PixelsSkippedByRunLengthCodesTakePaletteEntryZeroInEveryLayout) {
  // 4 x 2, entry 0 red: a delta skips the rest of the bottom row and the start
  // of the top one, and the data ends before the top row is full.
  const std::vector<TIERGB> pal = {Rgb(200, 10, 10), Rgb(0, 0, 255)};
  Fixture f;
  f.width = 4;
  f.height = 2;
  f.bits = 8;
  f.compression = 1;
  f.palette = pal;
  f.pixels = {1, 1, 0, 2, 1, 1, 1, 1};  // one blue pixel, delta (1, 1), one blue pixel
  for (bool native : {false, true}) {
    Decoded d = Decode(Build(f), native);
    ExpectPixels(d, {{pal[0], pal[0], pal[1], pal[0]}, {pal[1], pal[0], pal[0], pal[0]}},
                 native ? "palette layout" : "24-bit layout");
  }
}

TEST(BMPRead, RLE4WithAlternatingNibblesAndOddAbsoluteRuns) {
  // 7 x 2 top-down. Row 0: run of 5 alternating 1,2; absolute 3 pixels 7,8,9
  // cut to the 2 that fit the row... the third is dropped; row 1: absolute 5
  // pixels (3 bytes + pad), run of 2 x 15.
  const std::vector<uint8_t> code = {5, 0x12, 0, 3, 0x78, 0x90, 0, 0,
                                     0, 5, 0xAB, 0xCD, 0xE0, 0, 2, 0xFF, 0, 1};
  Fixture f;
  f.width = 7;
  f.height = -2;
  f.bits = 4;
  f.compression = 2;
  f.palette = kPal16;
  f.pixels = code;
  Decoded d = Decode(Build(f));
  const auto& p = kPal16;
  ExpectPixels(d,
               {
                   {p[1], p[2], p[1], p[2], p[1], p[7], p[8]},
                   {p[10], p[11], p[12], p[13], p[14], p[15], p[15]},
               },
               "RLE4");
}

TEST(BMPRead, RLEWritesAreClippedToThePicture) {
  // Runs past the row end, a delta far past the right edge and above the top,
  // an absolute run longer than the row: nothing outside the 3 x 2 picture.
  struct Case {
    const char* what;
    uint32_t compression;
    uint16_t bits;
    std::vector<uint8_t> code;
    std::vector<std::vector<TIERGB>> want;  // rows from the top
  } cases[] = {
      {"RLE8 run past the row end", 1, 8, {255, 9, 0, 0, 2, 10, 0, 1},
       {{kPal16[10], kPal16[10], kPal16[0]}, {kPal16[9], kPal16[9], kPal16[9]}}},
      {"RLE8 delta past the edge", 1, 8, {0, 2, 200, 0, 1, 11, 0, 2, 0, 200, 1, 12, 0, 1},
       {{kPal16[0], kPal16[0], kPal16[0]}, {kPal16[0], kPal16[0], kPal16[0]}}},
      {"RLE8 absolute past the row end", 1, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1},
       {{kPal16[0], kPal16[0], kPal16[0]}, {kPal16[1], kPal16[2], kPal16[3]}}},
      // A run over the row's padding after its last pixel (as common writers make).
      {"RLE8 padding run after the row is full", 1, 8, {3, 7, 1, 0, 0, 1},
       {{kPal16[0], kPal16[0], kPal16[0]}, {kPal16[7], kPal16[7], kPal16[7]}}},
      {"RLE4 run past the row end", 2, 4, {200, 0x9A, 0, 0, 0, 4, 0x12, 0x34, 0, 1},
       {{kPal16[1], kPal16[2], kPal16[3]}, {kPal16[9], kPal16[10], kPal16[9]}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.width = 3;
    f.height = 2;
    f.bits = c.bits;
    f.compression = c.compression;
    f.palette = kPal16;
    f.pixels = c.code;
    ExpectPixels(Decode(Build(f)), c.want, c.what);
  }
}

TEST(BMPRead, RunLengthDataEndingEarlyStops) {
  // Codes cut in the middle of an absolute run and of a delta.
  for (const auto& code : {std::vector<uint8_t>{2, 4, 0, 9, 1, 2}, std::vector<uint8_t>{2, 4, 0, 2, 1}}) {
    Fixture f;
    f.width = 4;
    f.height = 1;
    f.bits = 8;
    f.compression = 1;
    f.palette = kPal16;
    f.pixels = code;
    ExpectPixels(Decode(Build(f)), {{kPal16[4], kPal16[4], kPal16[0], kPal16[0]}}, "short RLE data");
  }
}

TEST(BMPRead, BitFields) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t masks[3];
    uint32_t pixel;
    TIERGB want;
  } cases[] = {
      // 16 bits: each field moved up so that its top bit is bit 7 of the byte.
      {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 0xF81F, Rgb(248, 0, 248)},
      {"5-6-5 green", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, Rgb(0, 252, 0)},
      {"5-6-5 middle", 16, {0xF800, 0x07E0, 0x001F}, 0x8410, Rgb(128, 128, 128)},
      {"5-5-5 masks", 16, {0x7C00, 0x03E0, 0x001F}, 0x4631, Rgb(136, 136, 136)},
      {"4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, 0x0F5A, Rgb(240, 0x50, 0xA0)},
      {"zero masks", 16, {0, 0, 0}, 0xFFFF, Rgb(0, 0, 0)},
      // Masks whose widths add up to 32 bits or more shift every bit out.
      {"red shifted by 32", 16, {0x00FF, 0xFFFF0000, 0x0000FFFF}, 0x00AB, Rgb(0, 0, 0)},
      {"green shifted by 32", 16, {0, 0x00FF, 0xFFFFFFFF}, 0x00CD, Rgb(0, 0, 0)},
      {"32-bit standard", 32, {0xFF0000, 0xFF00, 0xFF}, 0x00102030, Rgb(0x10, 0x20, 0x30)},
      {"32-bit red low", 32, {0xFF, 0xFF00, 0xFF0000}, 0x00102030, Rgb(0x30, 0x20, 0x10)},
      {"32-bit full-width mask", 32, {0xFFFFFFFF, 0, 0}, 0xAB000000, Rgb(0xAB, 0, 0)},
      {"32-bit 10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF003FF, Rgb(255, 0, 255)},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.width = 1;
    f.height = 1;
    f.bits = c.bits;
    f.compression = 3;
    f.masksAfter = {c.masks[0], c.masks[1], c.masks[2]};
    f.pixels = Pack({{c.pixel}}, c.bits);
    Decoded d = Decode(Build(f));
    ExpectPixels(d, {{c.want}}, c.what);
  }
}

TEST(BMPRead, LargeHeadersTakeMasksFromTheHeaderAndThePaletteAfterIt) {
  for (uint32_t size : {108u, 124u}) {
    // 8 bits with a palette right after the header.
    Fixture f;
    f.headerSize = size;
    f.width = 2;
    f.height = 1;
    f.bits = 8;
    f.palette = kPal16;
    f.pixels = Pack({{13, 2}}, 8);
    Decoded d = Decode(Build(f));
    ExpectPixels(d, {{kPal16[13], kPal16[2]}}, "palette after a large header");
    EXPECT_EQ(d.params->BMP_VERSION, 0);

    // 16-bit 5-6-5 with the masks inside the header.
    Fixture g;
    g.headerSize = size;
    g.width = 1;
    g.height = 1;
    g.bits = 16;
    g.compression = 3;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu, 0u}) Put32(g.headerExtra, m);
    g.pixels = Pack({{0x07E0}}, 16);
    ExpectPixels(Decode(Build(g)), {{Rgb(0, 252, 0)}}, "masks inside the header");
  }
}

TEST(BMPRead, OS2Headers) {
  Fixture v1;
  v1.headerSize = 12;
  v1.width = 3;
  v1.height = 1;
  v1.bits = 4;
  v1.palette = kPal16;
  v1.pixels = Pack({{9, 10, 11}}, 4);
  Decoded d = Decode(Build(v1));
  ExpectPixels(d, {{kPal16[9], kPal16[10], kPal16[11]}}, "OS/2 1.x");
  EXPECT_EQ(d.params->BMP_VERSION, 2);
  EXPECT_EQ(d.params->DPIX, DefaultDPIX);
  EXPECT_EQ(d.params->COLORMAPCOUNT, 16);

  Fixture v2;
  v2.headerSize = 64;
  v2.width = 2;
  v2.height = 1;
  v2.bits = 24;
  v2.pixels = Pack({{0x112233, 0x445566}}, 24);
  d = Decode(Build(v2));
  ExpectPixels(d, {{Rgb(0x11, 0x22, 0x33), Rgb(0x44, 0x55, 0x66)}}, "OS/2 2.x");
  EXPECT_EQ(d.params->BMP_VERSION, 3);
}

TEST(BMPRead, PaletteEntriesAboveTwoHundredFiftySixMeanAll) {
  Fixture f;
  f.width = 1;
  f.height = 1;
  f.bits = 4;
  f.palette = kPal16;
  f.paletteUsedField = 300;
  f.pixels = Pack({{15}}, 4);
  Decoded d = Decode(Build(f));
  ExpectPixels(d, {{kPal16[15]}}, "palette used 300");
  EXPECT_EQ(d.params->COLORMAPCOUNT, 16);
}

// A 32-bit file of width x height whose pixel (x, y from the top) has blue
// 10 x + y and fourth byte alphas[width y + x].
std::vector<uint8_t> ThirtyTwoBitFile(int width, int height, bool topDown, const std::vector<uint8_t>& alphas) {
  Fixture f;
  f.width = width;
  f.height = topDown ? -height : height;
  f.bits = 32;
  std::vector<std::vector<uint32_t>> rows;
  for (int s = 0; s < height; ++s) {
    const int y = topDown ? s : height - 1 - s;
    std::vector<uint32_t> r;
    for (int x = 0; x < width; ++x)
      r.push_back(uint32_t(10 * x + y) | (uint32_t(alphas[size_t(width * y + x)]) << 24));
    rows.push_back(r);
  }
  f.pixels = Pack(rows, 32);
  return Build(f);
}

TEST(BMPRead, ThirtyTwoBitsAlpha) {
  struct Case {
    const char* what;
    std::vector<uint8_t> alphas;
    bool noAlpha;
    bool hasAlpha;
  } cases[] = {{"all 0", {0, 0, 0, 0}, false, false},
               {"all 255", {255, 255, 255, 255}, false, false},
               {"mixed", {0, 128, 255, 7}, false, true},
               {"mixed, not collected", {0, 128, 255, 7}, true, false}};
  for (const auto& c : cases) {
    for (bool topDown : {false, true}) {
      Decoded d = Decode(ThirtyTwoBitFile(2, 2, topDown, c.alphas), false, false, c.noAlpha);
      const std::string what = std::string(c.what) + (topDown ? " top-down" : " bottom-up");
      ExpectPixels(d, {{Rgb(0, 0, 0), Rgb(0, 0, 10)}, {Rgb(0, 0, 1), Rgb(0, 0, 11)}}, what);
      ASSERT_EQ(d.bmp->HasAlphaChannel(), c.hasAlpha) << what;
      if (c.hasAlpha) { EXPECT_FALSE(d.bmp->GetAlphaChannel()->Full()) << what << ": render and composite use it"; }
      if (c.hasAlpha) {
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x) EXPECT_EQ(d.bmp->GetAlphaAt(x, y), c.alphas[size_t(2 * y + x)]) << what;
      }
    }
  }
}

// The reader hands the fourth bytes back as a mask, not as an alpha channel
// of the bitmap: 8 bits at the picture's size, row for row with the colours;
// no mask when they are all 0 or all 255, or when alpha is not wanted.
TEST(BMPRead, ThirtyTwoBitsAlphaComesBackAsAMask) {
  struct Case {
    const char* what;
    std::vector<uint8_t> alphas;  // pixel (x, y from the top) at 3 y + x
    bool noAlpha;
    bool expectMask;
  } cases[] = {{"mixed", {0, 128, 255, 7, 255, 1}, false, true},
               {"one below 255", {255, 255, 255, 255, 254, 255}, false, true},
               {"all 0", {0, 0, 0, 0, 0, 0}, false, false},
               {"all 255", {255, 255, 255, 255, 255, 255}, false, false},
               {"mixed, not collected", {0, 128, 255, 7, 255, 1}, true, false}};
  for (const auto& c : cases) {
    for (const bool topDown : {false, true}) {
      for (const bool given : {false, true}) {
        const std::string what = std::string(c.what) + (topDown ? ", top-down" : ", bottom-up") +
                                 (given ? ", mask given" : "");
        std::unique_ptr<TIEMask> mask;
        if (given) {
          mask = std::make_unique<TIEMask>();
          mask->AllocBits(9, 4, 1);
        }
        const TIEMask* before = mask.get();
        const Decoded d = Decode(ThirtyTwoBitFile(3, 2, topDown, c.alphas), false, false, c.noAlpha, false, &mask);
        ASSERT_FALSE(d.aborted) << what;
        EXPECT_FALSE(d.bmp->HasAlphaChannel()) << what << ": the bitmap gets no alpha channel of its own";
        EXPECT_EQ(d.At(2, 1), Rgb(0, 0, 21)) << what;
        const std::vector<int> alphas =
            c.expectMask ? std::vector<int>(c.alphas.begin(), c.alphas.end()) : std::vector<int>{};
        ExpectReturnedMask(mask, before, c.noAlpha, 3, 2, alphas, what);
      }
    }
  }
}

// A header of no width or no height holds no picture: the read is refused
// with the size it found, after the header and palette went to the
// parameters; a parameter read reports them without refusing.
TEST(BMPRead, ZeroSizeIsRefusedAfterTheParametersAreRead) {
  const struct {
    int32_t width, height;
    const char* says;
  } cases[] = {{0, 5, "BMP: the picture has no size: its header says 0 x 5 pixels"},
               {4, 0, "BMP: the picture has no size: its header says 4 x 0 pixels"}};
  for (const auto& c : cases) {
    Fixture f;
    f.width = c.width;
    f.height = c.height;
    f.bits = 8;
    f.palette = kPal16;
    const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
    Decoded d = Decode(Build(f));
    EXPECT_TRUE(d.aborted) << what;
    EXPECT_EQ(d.reason, c.says) << what;
    EXPECT_TRUE(d.bmp->IsEmpty()) << what;
    EXPECT_EQ(d.params->WIDTH, c.width) << what;
    EXPECT_EQ(d.params->HEIGHT, c.height) << what;
    EXPECT_EQ(d.params->BITSPERSAMPLE, 8) << what;
    EXPECT_EQ(d.params->COLORMAPCOUNT, 16) << what;

    d = Decode(Build(f), false, /*paramsOnly=*/true);
    EXPECT_FALSE(d.aborted) << what;
    EXPECT_TRUE(d.bmp->IsEmpty()) << what;
    EXPECT_EQ(d.params->WIDTH, c.width) << what;
    EXPECT_EQ(d.params->HEIGHT, c.height) << what;
  }
}

TEST(BMPRead, BareDIBWithoutFileHeader) {
  Fixture f;
  f.fileHeader = false;
  f.width = 2;
  f.height = 1;
  f.bits = 8;
  f.palette = kPal16;
  f.pixels = Pack({{4, 5}}, 8);
  ExpectPixels(Decode(Build(f), false, false, false, /*noFileHeader=*/true), {{kPal16[4], kPal16[5]}}, "bare DIB");
}

TEST(BMPRead, CompressionsThatDoNotFitTheBitCountAreRefusedWithAReason) {
  struct Case {
    uint16_t bits;
    uint32_t compression;
    const char* says;  // part of the reason
  } cases[] = {{1, 1, "RLE8"},  {4, 1, "RLE8"},       {4, 3, "bit fields"}, {8, 2, "RLE4"},
               {8, 3, "bit fields"}, {16, 1, "RLE8"},
               {2, 2, "RLE4"},  {64, 0, "64-bit"},    {32, 5, "PNG picture inside cannot be read"}};
  for (const auto& c : cases) {
    Fixture f;
    f.width = 5;
    f.height = 3;
    f.bits = c.bits;
    f.compression = c.compression;
    if (c.bits <= 8) f.palette.assign(size_t(1) << c.bits, Rgb(255, 255, 255));
    f.pixels.assign(64, 0xAB);
    TMemoryStream s;
    const auto bytes = Build(f);
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    Decoded d;
    std::string reason;
    TIEProgressRec progress;
    progress.Aborting = &d.aborted;
    progress.Reason = &reason;
    std::unique_ptr<TIEMask> mask;
    DecodeBMP(s, *d.bmp, 0, false, mask, false, false, progress, *d.params);
    const std::string what = std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression);
    EXPECT_TRUE(d.aborted) << what << " is refused, not shown black";
    EXPECT_NE(reason.find(c.says), std::string::npos) << what << ": " << reason;
    EXPECT_EQ(d.params->WIDTH, 5) << what << ": the parameters are read";
  }
}

// 24- and 32-bit rows are read as they stand whatever compression the header
// names (bit fields with the usual byte masks included); a 32-bit row keeps
// its fourth bytes as alpha.
TEST(BMPRead, TwentyFourAndThirtyTwoBitRowsIgnoreTheCompressionField) {
  struct Case {
    uint16_t bits;
    std::vector<uint8_t> pixels;
  } cases[] = {{24, {1, 2, 3, 4, 5, 6, 0, 0}}, {32, {1, 2, 3, 9, 4, 5, 6, 200}}};
  for (const auto& c : cases) {
    for (uint32_t compression : {1u, 2u, 3u, 9u}) {
      Fixture f;
      f.width = 2;
      f.height = 1;
      f.bits = c.bits;
      f.compression = compression;
      if (compression == 3) f.masksAfter = {0xFF0000, 0xFF00, 0xFF};
      f.pixels = c.pixels;
      const std::string what = std::to_string(c.bits) + " bits, compression " + std::to_string(compression);
      Decoded d = Decode(Build(f));
      EXPECT_FALSE(d.aborted) << what;
      ExpectPixels(d, {{Rgb(3, 2, 1), Rgb(6, 5, 4)}}, what);
      if (c.bits == 32) {
        ASSERT_TRUE(d.bmp->HasAlphaChannel()) << what;
        EXPECT_EQ(d.bmp->GetAlphaAt(0, 0), 9) << what;
        EXPECT_EQ(d.bmp->GetAlphaAt(1, 0), 200) << what;
      }
    }
  }
}

TEST(BMPRead, AJpegInsideABitmapIsDecoded) {
  // Compression 4: the pixel data is a JPEG file of the bitmap's size.
  TIEBitmap picture(16, 8, ieRGB24);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) picture.SetPixelRGB24(x, y, Rgb(uint8_t(16 * x), uint8_t(30 * y), 90));
  TMemoryStream js;
  TIOParamsVals jp;
  jp.JPEG_QUALITY = 100;
  bool jabort = false;
  TIEProgressRec jrec;
  jrec.Aborting = &jabort;
  EncodeJpeg(js, picture, jp, jrec);
  ASSERT_FALSE(jabort);
  Fixture f;
  f.width = 16;
  f.height = 8;
  f.bits = 0;
  f.compression = 4;
  f.pixels.assign(js.Memory(), js.Memory() + js.Size());
  Decoded d = Decode(Build(f));
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bmp->GetWidth(), 16);
  js.SetPosition(0);
  TIEBitmap direct;
  TIOParamsVals dp;
  DecodeJpeg(js, nullptr, direct, dp, jrec, true, false, false, false, false);
  ASSERT_FALSE(jabort);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.At(x, y), direct.GetPixelAsRGB(x, y)) << "the JPEG's own pixels";
  // A bitmap whose JPEG has another size is refused.
  f.width = 17;
  EXPECT_TRUE(Decode(Build(f)).aborted);
}

TEST(BMPRead, ProgressAndAbort) {
  Fixture f;
  f.width = 2;
  f.height = 4;
  f.bits = 24;
  f.pixels.assign(8 * 4, 0x40);
  Decoded d = Decode(Build(f));
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.percents, (std::vector<int>{0, 25, 50, 75}));

  // The flag set during the second row stops the read; the rows not read are black.
  Decoded e;
  TMemoryStream s;
  const auto bytes = Build(f);
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEProgressRec progress;
  progress.Aborting = &e.aborted;
  progress.OnProgress = [&e](void*, int p) {
    if (p >= 25) e.aborted = true;
  };
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(s, *e.bmp, 0, false, mask, false, false, progress, *e.params);
  EXPECT_TRUE(e.aborted);
  EXPECT_EQ(e.At(0, 3), Rgb(0x40, 0x40, 0x40)) << "the bottom row was read";
  EXPECT_EQ(e.At(0, 0), Rgb(0, 0, 0)) << "the top row was not";
}

// Corrupt headers: each ends with the abort flag, reading nothing outside the data.
// Files that end early: a file that holds no row is refused before anything
// is allocated; one that holds some rows gives them, marked damaged.
TEST(BMPRead, ShortFilesAreCheckedBeforeAllocatingAndMarkedDamaged) {
  struct Case {
    const char* what;
    int32_t width, height;
    uint32_t compression;
    std::vector<uint8_t> pixels;
    bool refused;
    int pictureHeight;  // when read
  } cases[] = {
      {"4 x 3, two rows there", 4, 3, 0, Pack({{0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}, {0x00FF00, 0, 0, 0}}, 24),
       false, 3},
      {"13000 x 13000, no data", 13000, 13000, 0, {}, true, 0},
      {"13000 x 13000, one row there", 13000, 13000, 0, std::vector<uint8_t>(13000 * 3, 0x40), false, 1},
      {"RLE8 ending inside a run", 4, 2, 1, {2, 1, 0, 5, 1}, false, 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.width = c.width;
    f.height = c.height;
    f.bits = c.compression == 1 ? 8 : 24;
    f.compression = c.compression;
    if (c.compression == 1) f.palette = kPal16;
    f.pixels = c.pixels;
    Decoded d = Decode(Build(f));
    EXPECT_EQ(d.aborted, c.refused) << c.what;
    if (c.refused) {
      EXPECT_TRUE(d.bmp->IsEmpty()) << c.what << ": nothing allocated";
      continue;
    }
    EXPECT_TRUE(d.damaged) << c.what << ": part of the picture is missing";
    ASSERT_EQ(d.bmp->GetHeight(), c.pictureHeight) << c.what;
    EXPECT_EQ(d.bmp->GetWidth(), c.width) << c.what;
  }
  // The rows that are there are the bottom ones of a bottom-up file.
  Fixture f;
  f.width = 4;
  f.height = 3;
  f.bits = 24;
  f.pixels = Pack({{0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}, {0x00FF00, 0, 0, 0}}, 24);
  Decoded d = Decode(Build(f));
  EXPECT_EQ(d.At(0, 2), Rgb(0, 0, 255));
  EXPECT_EQ(d.At(0, 1), Rgb(0, 255, 0));
  EXPECT_EQ(d.At(0, 0), Rgb(0, 0, 0));
  // A whole file is not damaged.
  f.pixels = Pack({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 24);
  EXPECT_FALSE(Decode(Build(f)).damaged);
}

TEST(BMPRead, CorruptHeadersSetTheAbortFlag) {
  auto base = [] {
    Fixture f;
    f.width = 4;
    f.height = 2;
    f.bits = 8;
    f.palette = kPal16;
    f.pixels = Pack({{1, 2, 3, 4}, {5, 6, 7, 8}}, 8);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = Build(base());
    b[0] = 'P';
    cases.push_back({"not BM", b});
  }
  cases.push_back({"empty", {}});
  {
    const auto whole = Build(base());
    cases.push_back({"file header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 14)});
    cases.push_back({"header cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 30)});
  }
  // Sizes that leave no picture size, or a header running past the file's end.
  for (uint32_t size : {0u, 4u, 2000u, 0xFFFFFFFFu}) {
    auto b = Build(base());
    b[14] = uint8_t(size), b[15] = uint8_t(size >> 8), b[16] = uint8_t(size >> 16), b[17] = uint8_t(size >> 24);
    cases.push_back({"header size", b});
  }
  {
    Fixture f = base();
    f.width = -4;
    cases.push_back({"negative width", Build(f)});
    f = base();
    f.height = INT32_MIN;
    cases.push_back({"height -2^31", Build(f)});
    f = base();
    f.width = 20000;
    f.height = 20000;
    cases.push_back({"above the pixel limit", Build(f)});
    f = base();
    f.width = 0x7FFFFFFF;
    f.height = -0x7FFFFFFF;
    cases.push_back({"largest sizes", Build(f)});
    f = base();
    f.dataOffset = 1 << 30;
    cases.push_back({"data offset past the end", Build(f)});
    f = base();
    f.headerSize = 12;
    f.bits = 24;
    f.palette.clear();
    f.width = 0xFFFF;
    f.height = 0xFFFF;
    cases.push_back({"OS/2 above the pixel limit", Build(f)});
  }
  {
    auto b = Build(base());
    b.resize(14 + 40 + 20);
    cases.push_back({"palette cut", b});
  }
  {
    auto b = Build(base());
    b.resize(b.size() - 6);
    cases.push_back({"pixel data cut", b});
  }
  {
    Fixture f = base();
    f.bits = 16;
    f.compression = 3;
    f.palette.clear();
    f.pixels.clear();
    auto b = Build(f);
    cases.push_back({"masks missing", b});
  }
  for (const auto& c : cases) {
    Decoded d = Decode(c.bytes);
    EXPECT_TRUE(d.aborted) << c.what;
  }
}

// An info header of any size is read: its first 64 bytes at most over a
// zeroed header, the rest of a larger one skipped.
TEST(BMPRead, InfoHeadersOfEverySizeAreRead) {
  Fixture large;
  large.headerSize = 1100;
  large.width = 2;
  large.height = 1;
  large.pixels = Pack({{0x010203, 0x040506}}, 24);
  Decoded d = Decode(Build(large));
  ASSERT_FALSE(d.aborted) << "1100-byte header";
  ExpectPixels(d, {{Rgb(1, 2, 3), Rgb(4, 5, 6)}}, "1100-byte header");
  EXPECT_EQ(d.params->BMP_VERSION, 0);

  // An 8-byte header holds the width only: the parameters are read.
  Fixture small = large;
  small.headerSize = 8;
  small.width = 7;
  const auto bytes = Build(small);
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  Decoded p;
  TIEProgressRec progress;
  progress.Aborting = &p.aborted;
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(s, *p.bmp, 0, true, mask, false, true, progress, *p.params);
  EXPECT_FALSE(p.aborted) << "8-byte header";
  EXPECT_EQ(p.params->WIDTH, 7);
  EXPECT_EQ(p.params->HEIGHT, 0);
  EXPECT_EQ(p.params->BMP_VERSION, 0);
}

// Files the fuzzer found are kept under tests/data/bmp, its seeds under
// tests/data/bmp_reader; all are read here.
TEST(BMPRead, KeptFuzzerInputsReadWithoutCrashing) {
  int files = 0;
  for (const char* folder : {"bmp", "bmp_reader"}) {
    const auto dir = testsupport::DataDir() / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (bool native : {false, true}) {
        Decoded d = Decode(bytes, native);
        // Either refused, or a picture of the size the parameters report.
        if (!d.aborted && !d.bmp->IsEmpty()) {
          EXPECT_EQ(d.bmp->GetWidth(), d.params->WIDTH) << entry.path();
          EXPECT_EQ(d.bmp->GetHeight(), d.params->HEIGHT) << entry.path();
        }
      }
      ++files;
    }
  }
  EXPECT_GT(files, 0) << "no kept inputs under " << testsupport::DataDir();
}

// ---------------------------------------------------------------- writing

std::vector<uint8_t> Encode(TIEBitmap& bmp, TIOParamsVals& params, bool* aborted = nullptr) {
  TMemoryStream s;
  bool ab = false;
  TIEProgressRec progress;
  progress.Aborting = &ab;
  EncodeBMP(s, bmp, params, progress);
  if (aborted) *aborted = ab;
  EXPECT_EQ(s.Position(), s.Size()) << "the position is left at the end";
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// A 13 x 5 picture (odd width: rows need padding) of `colours` colours.
std::unique_ptr<TIEBitmap> Picture(int colours) {
  auto b = std::make_unique<TIEBitmap>(13, 5, ieRGB24);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      const int k = (x * 3 + y * 7 + (x * y) % 5) % colours;
      if (colours == 2)  // black and white
        b->SetPixelRGB24(x, y, k ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
      else
        b->SetPixelRGB24(x, y, Rgb(uint8_t(k * 37 + 11), uint8_t(k * 91 + 5), uint8_t(200 - k * 13)));
    }
  return b;
}

void ExpectSamePicture(TIEBitmap& a, TIEBitmap& b, const std::string& what) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth()) << what;
  ASSERT_EQ(a.GetHeight(), b.GetHeight()) << what;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      ASSERT_EQ(a.GetPixelAsRGB(x, y), b.GetPixelAsRGB(x, y))
          << what << " at " << x << "," << y << ": " << Show(a.GetPixelAsRGB(x, y)) << " vs " << Show(b.GetPixelAsRGB(x, y));
}

TEST(BMPWrite, EveryDepthReadsBackIdentically) {
  struct Case {
    int bitsPerSample, samples, colours;
    bool alpha;
    int wantBits;
  } cases[] = {{1, 1, 2, false, 1}, {4, 1, 16, false, 4}, {4, 1, 5, false, 4}, {8, 1, 256, false, 8},
               {8, 1, 40, false, 8}, {8, 3, 1000, false, 24}, {8, 4, 1000, true, 32}};
  for (const auto& c : cases) {
    for (int version : {0, 1, 2, 3}) {
      for (int compression : {0, 1}) {
        auto pic = Picture(c.colours);
        if (c.alpha)
          for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) pic->SetAlphaAt(x, y, uint8_t(x * 19 + y));
        TIOParamsVals params;
        params.BITSPERSAMPLE = c.bitsPerSample;
        params.SAMPLESPERPIXEL = c.samples;
        params.BMP_VERSION = uint8_t(version);
        params.BMP_COMPRESSION = uint8_t(compression);
        params.DPIX = 300;
        params.DPIY = 150;
        bool aborted = true;
        const auto bytes = Encode(*pic, params, &aborted);
        const std::string what = std::to_string(c.wantBits) + " bits, " + std::to_string(c.colours) +
                                 " colours, version " + std::to_string(version) + ", compression " +
                                 std::to_string(compression);
        ASSERT_FALSE(aborted) << what;
        // Header facts: file size, bit count, compression.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(uint32_t(bytes[2] | bytes[3] << 8 | bytes[4] << 16 | bytes[5] << 24), bytes.size()) << what;
        const int bitsField = version == 2 ? bytes[24] : bytes[28];
        EXPECT_EQ(bitsField, c.wantBits) << what;
        const bool rle = version != 2 && compression == 1 && (c.wantBits == 4 || c.wantBits == 8);
        if (version != 2) { EXPECT_EQ(bytes[30], rle ? (c.wantBits == 4 ? 2 : 1) : 0) << what; }

        Decoded d = Decode(bytes);
        ASSERT_FALSE(d.aborted) << what;
        ExpectSamePicture(*pic, *d.bmp, what);
        EXPECT_EQ(d.params->BMP_VERSION, version == 0 ? 1 : version) << what;
        if (version != 2) {
          EXPECT_EQ(d.params->DPIX, 300) << what;
          EXPECT_EQ(d.params->DPIY, 150) << what;
        }
        ASSERT_EQ(d.bmp->HasAlphaChannel(), c.alpha) << what;
        if (c.alpha) {
          for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(d.bmp->GetAlphaAt(x, y), uint8_t(x * 19 + y)) << what;
        }
      }
    }
  }
}

TEST(BMPWrite, PaletteAndBlackWhitePictures) {
  // A palette picture at 8 bits keeps its indices and palette.
  TIEBitmap pal(7, 3, iePalette8);
  for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, uint32_t(i * 0x010203) & 0xFFFFFF);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) pal.GetScanline(y)[x] = uint8_t(x * 40 + y);
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = 1;
  auto bytes = Encode(pal, params);
  Decoded d = Decode(bytes, /*native=*/true);
  ASSERT_FALSE(d.aborted);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(d.bmp->GetScanline(y)[x], uint8_t(x * 40 + y));
  ExpectSamePicture(pal, *d.bmp, "palette picture");

  // A 1-bit picture at 1 bit: palette black, white; bits as they stand.
  TIEBitmap bw(11, 2, ieBW1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 11; ++x) bw.SetPixelBW(x, y, (x + y) % 3 == 0);
  TIOParamsVals p1;
  p1.BITSPERSAMPLE = 1;
  bytes = Encode(bw, p1);
  EXPECT_EQ(bytes[54], 0);
  EXPECT_EQ(bytes[58], 255);
  Decoded e = Decode(bytes);
  ExpectSamePicture(bw, *e.bmp, "black and white");
  // And at 24 and 8 bits.
  for (int spp : {3, 1}) {
    TIOParamsVals p;
    p.SAMPLESPERPIXEL = spp;
    Decoded f = Decode(Encode(bw, p));
    ExpectSamePicture(bw, *f.bmp, "black and white at " + std::to_string(spp == 1 ? 8 : 24) + " bits");
  }

  // Two colours at 1 bit: the darker is bit 0 and the palette holds both,
  // and the reader gives them back.
  const TIERGB dark = Rgb(120, 0, 0), light = Rgb(250, 240, 100);
  TIEBitmap two(9, 2, ieRGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) two.SetPixelRGB24(x, y, (x * y + x) % 3 ? light : dark);
  const auto twoBytes = Encode(two, p1);
  EXPECT_EQ(twoBytes[54 + 2], 120) << "palette entry 0 is the darker colour";
  EXPECT_EQ(twoBytes[58 + 1], 240) << "palette entry 1 is the lighter colour";
  Decoded t = Decode(twoBytes);
  ASSERT_FALSE(t.aborted);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(t.At(x, y), two.GetPixelAsRGB(x, y)) << x << "," << y;
  EXPECT_EQ(t.params->GetColorMapItem(0), dark);
  EXPECT_EQ(t.params->GetColorMapItem(1), light);

  // One colour is not two: the container's conversion, palette black, white.
  const TIERGB teal = Rgb(30, 160, 150);
  TIEBitmap one(5, 3, ieRGB24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) one.SetPixelRGB24(x, y, teal);
  TIEBitmap converted;
  converted.AssignImage(&one);
  converted.SetPixelFormat(ieBW1);
  Decoded o = Decode(Encode(one, p1));
  ASSERT_FALSE(o.aborted);
  EXPECT_EQ(o.params->GetColorMapItem(0), Rgb(0, 0, 0));
  EXPECT_EQ(o.params->GetColorMapItem(1), Rgb(255, 255, 255));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(o.At(x, y), converted.GetPixelAsRGB(x, y)) << "one colour at " << x << "," << y;
}

TEST(BMPWrite, FourBitFilesNeverHoldIndicesAboveFifteen) {
  // A palette picture using indices 200..205: they do not fit a nibble.
  TIEBitmap pal(6, 2, iePalette8);
  for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, 0);
  for (int i = 0; i < 6; ++i) pal.SetPaletteEntry(200 + i, Rgb(uint8_t(40 * i), uint8_t(255 - 30 * i), 77).Packed());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) pal.GetScanline(y)[x] = uint8_t(200 + (x + y) % 6);
  for (int compression : {0, 1}) {
    TIOParamsVals params;
    params.BITSPERSAMPLE = 4;
    params.BMP_COMPRESSION = uint8_t(compression);
    const auto bytes = Encode(pal, params);
    // 16 palette entries, then the data: every nibble indexes them.
    const size_t dataStart = bytes[10] | bytes[11] << 8;
    ASSERT_EQ(dataStart, 14u + 40 + 16 * 4);
    Decoded d = Decode(bytes, /*native=*/true);
    ASSERT_FALSE(d.aborted);
    ExpectSamePicture(pal, *d.bmp, compression ? "RLE4 re-quantised" : "4 bits re-quantised");
  }
}

TEST(BMPWrite, OtherLayoutsAreConverted) {
  TIEBitmap grey(5, 2, ieGray8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) grey.GetScanline(y)[x] = uint8_t(x * 60 + y);
  TIOParamsVals params;
  Decoded d = Decode(Encode(grey, params));
  ASSERT_FALSE(d.aborted);
  ExpectSamePicture(grey, *d.bmp, "grey at 24 bits");
}

TEST(BMPWrite, RunLengthRows) {
  struct Case {
    const char* what;
    std::vector<uint8_t> row;
    bool rle4;
    std::vector<uint8_t> code;
  } cases[] = {
      {"three different, RLE8", {1, 2, 3}, false, {0, 3, 1, 2, 3, 0, 0, 0}},
      {"two different, RLE8", {1, 2}, false, {1, 1, 1, 2, 0, 0}},
      {"one, RLE8", {9}, false, {1, 9, 0, 0}},
      {"literal then run", {1, 2, 3, 4, 4, 4}, false, {0, 3, 1, 2, 3, 0, 3, 4, 0, 0}},
      {"last pixel alone", {5, 5, 6}, false, {2, 5, 1, 6, 0, 0}},
      {"two different, RLE4", {1, 2}, true, {2, 0x12, 0, 0}},
      {"one, RLE4", {7}, true, {1, 0x70, 0, 0}},
      {"five different, RLE4", {1, 2, 3, 4, 5}, true, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"run, RLE4", {3, 3, 3}, true, {3, 0x33, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    BMPEncodeRLERow(c.row.data(), int(c.row.size()), c.rle4, out);
    EXPECT_EQ(out, c.code) << c.what;
  }
  std::vector<uint8_t> same(300, 8), out;
  BMPEncodeRLERow(same.data(), 300, false, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 8, 45, 8, 0, 0}));

  // A literal stretch of 300 different pixels goes in pieces of at most 255.
  std::vector<uint8_t> ramp(300);
  for (int i = 0; i < 300; ++i) ramp[size_t(i)] = uint8_t(i % 7);
  out.clear();
  BMPEncodeRLERow(ramp.data(), 300, false, out);
  // The stretch is flushed when it grows past 255: 255 + 1, then the rest.
  ASSERT_EQ(out.size(), size_t(2 + 255 + 1 + 2 + 2 + 44 + 2));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2 + 254], 254 % 7);
  EXPECT_EQ(out[258], 1);
  EXPECT_EQ(out[259], 255 % 7);
  EXPECT_EQ(out[260], 0);
  EXPECT_EQ(out[261], 44);
  EXPECT_EQ(out[262], 256 % 7);
}

TEST(BMPWrite, OS2VersionOneNeverCompresses) {
  auto pic = Picture(30);
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = 1;
  params.BMP_VERSION = 2;
  params.BMP_COMPRESSION = 1;
  const auto bytes = Encode(*pic, params);
  // 14 + 12 + 256 x 3 palette + 5 rows of 16 bytes.
  EXPECT_EQ(bytes.size(), 14u + 12 + 768 + 5 * 16);
  Decoded d = Decode(bytes);
  ExpectSamePicture(*pic, *d.bmp, "OS/2 1.x, 8 bits");
}

// A stream that takes only so many bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, limit_ - Position()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  int64_t limit_;
};

TEST(BMPWrite, AShortStreamSetsTheAbortFlag) {
  auto pic = Picture(1000);
  for (int64_t limit : {0, 10, 60, 100}) {
    ShortStream s(limit);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodeBMP(s, *pic, params, progress);
    EXPECT_TRUE(aborted) << "limit " << limit;
  }
}

TEST(BMPWrite, OversizedOS2AndEmptyPicturesAreRefused) {
  TIEBitmap empty;
  TIOParamsVals params;
  bool aborted = false;
  Encode(empty, params, &aborted);
  EXPECT_TRUE(aborted);

  TIEBitmap wide(70000, 1, ieBW1);
  TIOParamsVals os2;
  os2.BMP_VERSION = 2;
  os2.BITSPERSAMPLE = 1;
  aborted = false;
  const auto bytes = Encode(wide, os2, &aborted);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
