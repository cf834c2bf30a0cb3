// The TIFF codec: what the writer produces reads back through the reader in
// every layout and compression; hand-made files show the reader's
// conversions, the strip and tile geometry and its refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/ccitt_fax.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_codec.h"
#include "imageio/tiff_codec.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_lzw.h"
#include "imageio/tiff_reader.h"
#include "imageio/format_registry.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "imaging/icc_test_profiles.h"
#include "imaging/ie_icc.h"
#include "imaging/iptc_info.h"
#include "platform/parallel.h"
#include "platform/streams.h"
#include "tiff_test_util.h"

using tifftest::E;
using tifftest::TiffBuilder;

namespace {

// IEInitialize runs before each test and IEFinalize after it.
class TIFFCodec : public ::testing::Test {
 protected:
  void SetUp() override { IEInitialize(); }
  void TearDown() override { IEFinalize(); }
};

// ---- pictures ----------------------------------------------------------------------

std::unique_ptr<TIEBitmap> ColourPicture(int w, int h, int colours = 0) {
  // With colours > 0 each pixel takes one of `colours` colours, chosen by k = (3x + 5y) mod
  // colours; pixel (1, 1) with 11 colours, for example, gets k = 8. With colours 0 the channels
  // are gradients with a little noise.
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  // The noise seed depends only on the size, so two calls with the same size give the same
  // picture.
  const auto noise = tifftest::Noise(size_t(w) * size_t(h) * 3, uint32_t(w * 7 + h));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + 3 * x;
      if (colours > 0) {
        const int k = (x * 3 + y * 5) % colours;
        // 61 is odd, so k x 61 + 7 is different mod 256 for every k below 256, and the red channel
        // alone keeps the colours apart.
        p[0] = uint8_t(k * 61 + 7), p[1] = uint8_t(k * 23 + 100), p[2] = uint8_t(k * 97 + 3);
      } else {
        // Smooth gradients with some noise: LZW and the predictor have work to do.
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        // The gradient tops out at 250, so adding at most 3 of noise stays below 256. max(1, w -
        // 1) keeps a one-pixel-wide picture from dividing by zero.
        p[0] = uint8_t(x * 250 / std::max(1, w - 1) + noise[i] % 4);
        p[1] = uint8_t(y * 255 / std::max(1, h - 1));
        // (x + y) x 250 / (w + h) stays below 250, so the extra 0 or 1 of noise cannot wrap.
        p[2] = uint8_t((x + y) * 250 / (w + h) + noise[i + 2] % 2);
      }
    }
  }
  return b;
}

std::unique_ptr<TIEBitmap> TwoColourPicture(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      // Only pure black or white: diagonal bands from x / 3 + y / 2, plus every seventh row dark
      // on the right half. This gives the fax coders runs of many lengths.
      const bool dark = ((x / 3 + y / 2) % 3 == 0) || (x > w / 2 && y % 7 == 0);
      std::memset(row + 3 * x, dark ? 0 : 255, 3);
    }
  }
  return b;
}

std::unique_ptr<TIEBitmap> Convert(const TIEBitmap& source, TIEPixelLayout layout) {
  auto b = std::make_unique<TIEBitmap>();
  // Assign takes a non-const pointer, hence the const_cast; SetPixelFormat then converts the copy.
  b->Assign(const_cast<TIEBitmap*>(&source));
  b->SetPixelFormat(layout);
  return b;
}

// ---- coding ------------------------------------------------------------------------

struct Coded {
  std::vector<uint8_t> bytes;
  int pages = 0;
  bool aborted = false;
};

// Writes a new file into memory; the second argument false is the one InsertedPagesTakeTheirPlace
// sets to true to add pages to an existing stream.
Coded Encode(TIEBitmap& picture, TIOParamsVals& params) {
  TMemoryStream s;
  Coded c;
  TIEProgressRec rec;
  // The record's abort pointer goes to the result, so a writer failure shows up in c.aborted and
  // not just in the return value.
  rec.Aborting = &c.aborted;
  // EncodeTIFF returns the page count of the file written, and 0 after an abort, as the abort and
  // short-write tests expect.
  c.pages = EncodeTIFF(s, false, &picture, rec, params);
  c.bytes = tifftest::StreamBytes(s);
  return c;
}

struct Decoded {
  TIEBitmap bmp;
  TIOParamsVals params;
  bool aborted = false;
  int pages = 0;
};

std::unique_ptr<Decoded> Decode(const std::vector<uint8_t>& bytes, bool native = false, int page = 0,
                                bool ignoreAlpha = false) {
  auto d = std::make_unique<Decoded>();
  TIEMemStream s(bytes.data(), int64_t(bytes.size()));
  // With ISNATIVEPIXELFORMAT set, the stored layout is kept and not converted to RGB24. SameBytes
  // relies on this to compare stored values.
  d->params.ISNATIVEPIXELFORMAT = native;
  d->params.TIFF_IMAGEINDEX = page;
  TIEProgressRec rec;
  rec.Aborting = &d->aborted;
  // The fourth argument (false here) is the one MissingAndTruncatedStripsLeaveWhiteRows sets to
  // read a thumbnail, and the eighth is the parameters-only flag that
  // CallFreesTheCachedTransformOfTheInputProfile sets.
  DecodeTIFF(&d->bmp, s, d->pages, false, ignoreAlpha, true, false, rec, &d->params);
  return d;
}

// The directory of page 0 of coded bytes.
struct Dir {
  TMemoryStream s;
  TTIFFDirectory d;
  // Copies the bytes into a stream and walks the directory chain to the page asked for. If the
  // header is not TIFF or the page is missing, d stays empty, so Int returns its default: the -1
  // that the progress test uses to prove no directory was written.
  explicit Dir(const std::vector<uint8_t>& bytes, int page = 0) {
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    int64_t base;
    bool intel;
    uint32_t first;
    bool found = false;
    if (ReadTIFFHeader(s, true, base, intel, first)) WalkTIFFDirectories(s, base, intel, first, page, d, found);
  }
  int64_t Int(uint16_t tag, int64_t def = -1) const { return d.GetInteger(tag, def); }
  // Arrays are read up to 1 << 20 values, far more than any strip or tile list these tests build.
  std::vector<int64_t> Ints(uint16_t tag) const { return d.GetIntegerArray(tag, 1 << 20); }
};

// Largest channel difference between two pictures seen as colours.
int MaxDifference(TIEBitmap& a, TIEBitmap& b) {
  // 999 is above every tolerance used, so pictures of different sizes always fail an EXPECT_LE.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 999;
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

bool SameBytes(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  // Only a row's stored bytes are compared. Bilevel rows pack 8 pixels a byte, rounded up (61
  // pixels take 8 bytes); other layouts take the width times the cell size.
  const int64_t bytes = a.GetPixelFormat() == ieBW1 ? (int64_t(a.GetWidth()) + 7) / 8
                                                    : int64_t(a.GetWidth()) * IELayoutCellSize(a.GetPixelFormat());
  for (int y = 0; y < a.GetHeight(); ++y) {
    std::vector<uint8_t> ra(a.GetScanline(y), a.GetScanline(y) + bytes);
    if (std::memcmp(ra.data(), b.GetScanline(y), size_t(bytes)) != 0) return false;
  }
  return true;
}

// A little-endian 16-bit array of values.
std::vector<uint8_t> LE16s(const std::vector<int>& v) {
  std::vector<uint8_t> out;
  // Low byte first, as in an Intel-order file.
  for (int x : v) out.insert(out.end(), {uint8_t(x), uint8_t(x >> 8)});
  return out;
}

// A 100 x 100 RGB picture written as four 64 x 64 tiles (the parts past the
// picture left black); `redBits` is or-ed into every red sample.
std::vector<uint8_t> FourTileRgb(TIEBitmap& source, uint8_t redBits = 0) {
  // An Intel-order builder; each Data call returns the offset where its bytes land, and those
  // offsets go into TileOffsets.
  TiffBuilder t(true);
  std::vector<uint32_t> offsets, counts;
  for (int ty = 0; ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      // Two tiles across and two down cover 128 x 128, so the 28 columns and rows past the
      // 100-pixel picture stay zero.
      std::vector<uint8_t> tile(64 * 64 * 3, 0);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int px = tx * 64 + x, py = ty * 64 + y;
          if (px >= 100 || py >= 100) continue;
          const TIERGB c = source.GetPixelAsRGB(px, py);
          uint8_t* q = &tile[size_t((y * 64 + x) * 3)];
          q[0] = uint8_t(c.r | redBits), q[1] = c.g, q[2] = c.b;
        }
      offsets.push_back(t.Data(tile));
      counts.push_back(uint32_t(tile.size()));
    }
  // Width and length 100, three 8-bit samples, RGB photometric, TileWidth and TileLength 64 (322,
  // 323), and TileOffsets and TileByteCounts (324, 325) with four LONG values each.
  t.Dir({{256, 3, 1, {100}}, {257, 3, 1, {100}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}}, {277, 3, 1, {3}},
         {322, 3, 1, {64}}, {323, 3, 1, {64}}, {324, 4, 4, offsets}, {325, 4, 4, counts}});
  return t.Bytes();
}

}  // namespace

// ---- round trips -------------------------------------------------------------------

TEST_F(TIFFCodec, WhatIsWrittenReadsBackInEveryCompression) {
  // picture selects the source in the switch below. bits through fillOrder are the writer
  // parameters asked for, native reads back without conversion, tolerance bounds MaxDifference,
  // and the expect fields are the values the written tags must hold.
  struct Case {
    const char* name;
    int picture;  // 0 colour, 1 two colours, 2 grey, 3 palette, 4 RGB48, 5 CMYK, 6 few colours,
                  // 7 colour, compared with the container's own CIELab round trip, 10 seven colours
    int bits, samples, photometric, compression, fillOrder;
    bool native;
    int tolerance;
    // The writer's compression codes are not the tag's: in the table, 0 is written as 1, 1 as 2, 2
    // and 3 both as 3, and 8 as 32773 (PackBits), while 4 to 7 keep their numbers. For bilevel,
    // photometric 2 becomes 1 when uncompressed and 0 with a fax code.
    int expectBits, expectSamples, expectPhotometric, expectCompression;
  };
  // Some cases lose detail by design: 4-bit grey keeps 16 levels, so a level may be off by up to
  // 15; 5-bit grey by up to 7; the JPEG cases by 12; RGB through CMYK by 2.
  const Case cases[] = {
      {"RGB, none", 0, 8, 3, 2, 0, 1, false, 0, 8, 3, 2, 1},
      {"RGB, LZW with predictor", 0, 8, 3, 2, 5, 1, false, 0, 8, 3, 2, 5},
      {"RGB, PackBits", 0, 8, 3, 2, 8, 1, false, 0, 8, 3, 2, 32773},
      {"bilevel, none", 1, 1, 1, 2, 0, 1, false, 0, 1, 1, 1, 1},
      {"bilevel, modified Huffman", 1, 1, 1, 2, 1, 1, false, 0, 1, 1, 0, 2},
      {"bilevel, Group 3", 1, 1, 1, 2, 2, 1, false, 0, 1, 1, 0, 3},
      {"bilevel, Group 3 2-D, fill order 2", 1, 1, 1, 2, 3, 2, false, 0, 1, 1, 0, 3},
      {"bilevel, Group 4", 1, 1, 1, 2, 4, 1, false, 0, 1, 1, 0, 4},
      {"bilevel, Group 4, fill order 2", 1, 1, 1, 2, 4, 2, false, 0, 1, 1, 0, 4},
      {"grey 8 bits, LZW", 2, 8, 1, 1, 5, 1, true, 0, 8, 1, 1, 5},
      {"grey 16 bits, PackBits", 2, 16, 1, 1, 8, 1, false, 0, 16, 1, 1, 32773},
      {"grey 4 bits", 2, 4, 1, 1, 0, 1, false, 15, 4, 1, 1, 1},
      {"palette 8 bits, LZW", 3, 8, 1, 3, 5, 1, true, 0, 8, 1, 3, 5},
      {"few colours to a 4-bit palette", 6, 4, 1, 3, 0, 1, false, 0, 4, 1, 3, 1},
      {"seven colours to a 3-bit palette, samples across bytes", 10, 3, 1, 3, 5, 1, false, 0, 3, 1, 3, 5},
      {"grey 5 bits, samples across bytes", 2, 5, 1, 1, 8, 1, false, 7, 5, 1, 1, 32773},
      {"48-bit, LZW", 4, 16, 3, 2, 5, 1, true, 0, 16, 3, 2, 5},
      {"CMYK, none", 5, 8, 4, 5, 0, 1, true, 0, 8, 4, 5, 1},
      // One sample asked: 48-bit and CMYK pictures keep their own samples;
      // the compression is one of those one-sample files take.
      {"48-bit asked as 8-bit palette, JPEG", 4, 8, 1, 3, 7, 1, true, 0, 16, 3, 2, 1},
      {"CMYK asked as 16-bit grey, PackBits", 5, 16, 1, 1, 8, 1, true, 0, 8, 4, 5, 32773},
      {"RGB as CMYK", 0, 8, 4, 5, 5, 1, false, 2, 8, 4, 5, 5},
      {"RGB as CIELab", 7, 8, 3, 7, 0, 1, false, 0, 8, 3, 8, 1},
      // More than 8 bits in several samples: 3 samples of 8 bits, RGB, also
      // where CMYK or CIELab was asked.
      {"16-bit CMYK asked of RGB", 0, 16, 4, 5, 0, 1, false, 0, 8, 3, 2, 1},
      {"16-bit CIELab asked of RGB", 0, 16, 3, 7, 0, 1, false, 0, 8, 3, 2, 1},
      {"12-bit CMYK asked of RGB, LZW", 0, 12, 4, 5, 5, 1, false, 0, 8, 3, 2, 5},
      {"12 bits in one sample stay CIELab", 7, 12, 1, 7, 0, 1, false, 0, 8, 3, 8, 1},
      {"JPEG YCbCr", 0, 8, 3, 2, 7, 1, false, 12, 8, 3, 6, 7},
      {"old-style JPEG", 0, 8, 3, 2, 6, 1, false, 12, 8, 3, 6, 6},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> source;
    switch (c.picture) {
      case 1: source = TwoColourPicture(61, 37); break;
      case 2: source = Convert(*ColourPicture(61, 37), ieGray8); break;
      case 3: source = Convert(*ColourPicture(61, 37, 40), iePalette8); break;
      case 4: source = Convert(*ColourPicture(61, 37), ieRGB48); break;
      case 5: source = Convert(*ColourPicture(61, 37), ieCMYK); break;
      case 6: source = ColourPicture(61, 37, 11); break;
      case 7: source = ColourPicture(61, 37); break;
      case 10: source = ColourPicture(61, 37, 7); break;
      // Pictures 0 and 7 are the same gradient; 7 differs only in the reference it is compared
      // with below.
      default: source = ColourPicture(61, 37); break;
    }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.SAMPLESPERPIXEL = c.samples;
    params.TIFF_PHOTOMETINTEPRET = uint8_t(c.photometric);
    params.TIFF_COMPRESSION = uint8_t(c.compression);
    params.TIFF_FILLORDER = c.fillOrder;
    params.TIFF_JPEGQUALITY = 95;
    const Coded coded = Encode(*source, params);
    ASSERT_FALSE(coded.aborted) << c.name << ": " << IETIFFLastError();
    EXPECT_EQ(coded.pages, 1) << c.name;
    const Dir dir(coded.bytes);
    // BitsPerSample (258), SamplesPerPixel (277), PhotometricInterpretation (262) and Compression
    // (259) as read from the written directory.
    EXPECT_EQ(dir.Int(258), c.expectBits) << c.name;
    EXPECT_EQ(dir.Int(277), c.expectSamples) << c.name;
    EXPECT_EQ(dir.Int(262), c.expectPhotometric) << c.name;
    EXPECT_EQ(dir.Int(259), c.expectCompression) << c.name;
    // FillOrder (266) is checked only where 2 was asked for, since other cases may leave the tag
    // out.
    if (c.fillOrder == 2) { EXPECT_EQ(dir.Int(266), 2) << c.name; }
    const auto back = Decode(coded.bytes, c.native);
    ASSERT_FALSE(back->aborted) << c.name << ": " << IETIFFLastError();
    // Byte identity is checked only for native reads without loss; converted reads are compared as
    // colours below.
    if (c.native && c.tolerance == 0) {
      EXPECT_TRUE(SameBytes(*source, back->bmp)) << c.name << ": the stored values come back";
    }
    // For the CIELab case the reference is the source sent through the container's own CIELab
    // conversion and back. The tolerance of 0 then measures what the file keeps, not the rounding
    // of the colour space.
    auto reference = c.picture == 7 ? Convert(*Convert(*source, ieCIELab), ieRGB24) : nullptr;
    EXPECT_LE(MaxDifference(reference ? *reference : *source, back->bmp), c.tolerance) << c.name;
  }
}

TEST_F(TIFFCodec, AlphaIsWrittenAsAnExtraSampleAndReadBack) {
  auto source = ColourPicture(20, 9);
  TIEBitmap* alpha = source->GetAlphaChannel();
  // The alpha values x x 12 + y are all different within a row, so a shifted or swapped alpha
  // sample shows up.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 20; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 12 + y);
  // A fax code asked for a colour picture becomes none, and the alpha stays.
  for (int compression : {0, 5, 8, 1, 2, 3, 4}) {
    SCOPED_TRACE(compression);
    TIOParamsVals params;
    params.TIFF_COMPRESSION = uint8_t(compression);
    const Coded coded = Encode(*source, params);
    ASSERT_FALSE(coded.aborted);
    const Dir dir(coded.bytes);
    // Four samples, all of 8 bits, for the colour and the alpha.
    EXPECT_EQ(dir.Int(277), 4);
    EXPECT_EQ(dir.Ints(258), (std::vector<int64_t>{8, 8, 8, 8}));
    // ExtraSamples (338) is expected to be 2.
    EXPECT_EQ(dir.Int(338), 2) << "unassociated alpha";
    // The Predictor tag (317) may be absent, in which case Int returns its default of 1; either
    // way the value must be 1.
    EXPECT_EQ(dir.Int(317, 1), 1) << "no predictor with alpha";
    const auto back = Decode(coded.bytes);
    ASSERT_FALSE(back->aborted);
    ASSERT_TRUE(back->bmp.HasAlphaChannel());
    EXPECT_EQ(MaxDifference(*source, back->bmp), 0);
    // Row 4 of the alpha read back must hold exactly the values set above.
    for (int x = 0; x < 20; ++x) EXPECT_EQ(back->bmp.GetAlphaAt(x, 4), uint8_t(x * 12 + 4));
    // With ignoreAlpha the reader drops the channel, even though the file holds the fourth sample.
    const auto ignored = Decode(coded.bytes, false, 0, true);
    EXPECT_FALSE(ignored->bmp.HasAlphaChannel()) << "alpha ignored on request";
  }
  // A full alpha channel is not written.
  auto opaque = ColourPicture(5, 5);
  // GetAlphaChannel gives the picture an alpha channel without changing any of its values; the
  // file must still have three samples.
  opaque->GetAlphaChannel();
  TIOParamsVals params;
  EXPECT_EQ(Dir(Encode(*opaque, params).bytes).Int(277), 3);
}

TEST_F(TIFFCodec, ParallelCodingGivesTheSameBytesAsOneThread) {
  auto source = ColourPicture(700, 800);  // 1.68 MB of rows: several strips
  std::vector<uint8_t> threaded, single;
  {
    TIOParamsVals params;
    params.TIFF_COMPRESSION = 5;
    // No limit here: the writer may use as many threads as the platform gives it.
    threaded = Encode(*source, params).bytes;
  }
  {
    // The TParallelLimit lasts only for this block, so this encoding runs on one thread.
    TParallelLimit one(1);
    TIOParamsVals params;
    params.TIFF_COMPRESSION = 5;
    single = Encode(*source, params).bytes;
  }
  // Equal bytes show that strips coded in parallel are put back in the same order and form as one
  // thread would write them.
  EXPECT_EQ(threaded, single);
  // More than one StripOffsets (273) value proves there were strips to share among threads.
  EXPECT_GT(Dir(threaded).Ints(273).size(), 1u);
  auto a = Decode(threaded);
  std::unique_ptr<Decoded> b;
  {
    TParallelLimit one(1);
    // The same file decoded under the one-thread limit, to compare with the threaded decoding just
    // above.
    b = Decode(threaded);
  }
  EXPECT_TRUE(SameBytes(a->bmp, b->bmp));
  // LZW is lossless, so the decoding must also equal the source byte for byte.
  EXPECT_TRUE(SameBytes(a->bmp, *source));
}

// ---- the writer's layout -----------------------------------------------------------

TEST_F(TIFFCodec, StripsHoldAtMostHalfAMegabyteOfRowsAndAtLeastOneRow) {
  struct Case {
    int width, height;
    int rowsPerStrip, strips;
  };
  const Case cases[] = {
      {1000, 1000, 200, 5},   // 3,000,000 bytes: five strips
      {300000, 2, 1, 2},      // one row of 900,000 bytes is more than 512 KB: still one row a strip
      {10, 10, 10, 1},
  };
  // RowsPerStrip (278) and the strip count must match the table. 1000 rows of 3000 bytes go out as
  // 200-row strips, 5 in all; a row of 900,000 bytes still gets a strip of its own; 10 rows of 30
  // bytes fit in one strip.
  for (const Case& c : cases) {
    TIEBitmap picture(c.width, c.height, ieRGB24);
    picture.Fill(0x336699);
    TIOParamsVals params;
    const Coded coded = Encode(picture, params);
    ASSERT_FALSE(coded.aborted);
    const Dir dir(coded.bytes);
    EXPECT_EQ(dir.Int(278), c.rowsPerStrip) << c.width << " x " << c.height;
    const auto offsets = dir.Ints(273), counts = dir.Ints(279);
    ASSERT_EQ(offsets.size(), size_t(c.strips)) << c.width << " x " << c.height;
    ASSERT_EQ(counts.size(), offsets.size());
    // Each strip starts exactly where the previous one's byte count ends.
    for (size_t i = 1; i < offsets.size(); ++i)
      EXPECT_EQ(offsets[i], offsets[i - 1] + counts[i - 1]) << "strips follow one another without gaps";
  }
  // An odd row length: the second strip starts at an odd offset.
  TIEBitmap odd(3, 100003, ieRGB24);
  // Rows of 9 bytes: an odd number of rows per strip gives an odd first byte count, and the
  // 900,027 bytes in all need at least two strips.
  odd.Fill(0x102030);
  TIOParamsVals params;
  const Dir dir(Encode(odd, params).bytes);
  const auto offsets = dir.Ints(273), counts = dir.Ints(279);
  ASSERT_GE(offsets.size(), 2u);
  EXPECT_EQ(counts[0] % 2, 1);
  // The second strip follows at once, on an odd offset, with no padding byte.
  EXPECT_EQ(offsets[1], offsets[0] + counts[0]);
}

// Values too long for their entry are written where the stream stands, one
// after another; only the directory starts on a word boundary.
TEST_F(TIFFCodec, EntryValuesFollowOneAnotherAndOnlyTheDirectoryIsAligned) {
  auto picture = ColourPicture(4, 4);
  TIOParamsVals params;
  params.TIFF_IMAGEDESCRIPTION = "abcdef";  // 7 bytes with its zero: the next value starts at an odd offset
  params.TIFF_DOCUMENTNAME = "document";
  params.TIFF_PAGENAME = "page one";
  const Coded coded = Encode(*picture, params);
  ASSERT_FALSE(coded.aborted);
  const Dir dir(coded.bytes);
  // Returns a copy of the entry; an absent tag records a failure and returns an empty entry, so
  // the checks below still run.
  auto entry = [&](uint16_t tag) {
    for (const TTIFFEntry& e : dir.d.Entries)
      if (e.Tag == tag) return e;
    ADD_FAILURE() << "no entry " << tag;
    return TTIFFEntry{};
  };
  // Written in this order: the description, the two resolutions, the names.
  const TTIFFEntry description = entry(270), xres = entry(282), yres = entry(283), document = entry(269),
                   page = entry(285);
  // Seven bytes: six characters and the terminating zero.
  EXPECT_EQ(description.Count, 7u);
  EXPECT_EQ(xres.Value, description.Value + 7) << "no padding byte after an odd value";
  // Each RATIONAL takes 8 bytes, two LONGs.
  EXPECT_EQ(yres.Value, xres.Value + 8);
  // "document" with its zero is 9 bytes, so the page name starts at an odd offset.
  EXPECT_EQ(document.Value, yres.Value + 8);
  EXPECT_EQ(page.Value, document.Value + 9) << "nor after the odd document name";
  EXPECT_EQ(dir.d.Position % 2, 0) << "the directory is on a word boundary";
  // The strings written at these odd offsets must still read back whole.
  const auto back = Decode(coded.bytes);
  EXPECT_EQ(back->params.TIFF_IMAGEDESCRIPTION, "abcdef");
  EXPECT_EQ(back->params.TIFF_DOCUMENTNAME, "document");
  EXPECT_EQ(back->params.TIFF_PAGENAME, "page one");
}

TEST_F(TIFFCodec, ProgressIsReportedBeforeEveryRowAndAnAbortEndsTheWriting) {
  TIEBitmap picture(1000, 1000, ieRGB24);  // five strips of 200 rows
  picture.Fill(0x336699);
  struct Case {
    const char* name;
    int abortAt;  // the report after which the caller aborts; -1 never
  };
  for (const Case& c : {Case{"whole", -1}, Case{"aborted in the third strip", 450}}) {
    TIOParamsVals params;
    TMemoryStream s;
    bool aborted = false;
    std::vector<int> reports;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    rec.OnProgress = [&](void*, int percent) {
      reports.push_back(percent);
      // reports.size() - 1 is the index of the report just added, so the flag is set inside report
      // 450, that is in row 450, which lies in the third 200-row strip.
      if (int(reports.size()) - 1 == c.abortAt) aborted = true;
    };
    const int pages = EncodeTIFF(s, false, &picture, rec, params);
    if (c.abortAt < 0) {
      EXPECT_EQ(pages, 1) << c.name;
      ASSERT_EQ(reports.size(), 1000u) << c.name;
      // Report y comes before row y and equals y x 100 / 1000: row 0 reports 0 and row 999 reports
      // 99; no report of 100 follows.
      for (int y = 0; y < 1000; ++y) EXPECT_EQ(reports[size_t(y)], y * 100 / 1000) << c.name << " row " << y;
    } else {
      EXPECT_TRUE(aborted) << c.name;
      EXPECT_EQ(pages, 0) << c.name;
      // 451 reports, indexes 0 to 450: no report follows the one whose handler set the flag.
      EXPECT_EQ(reports.size(), size_t(c.abortAt) + 1) << c.name;
      const Dir dir(tifftest::StreamBytes(s));
      // -1 means Dir found no directory in what was written.
      EXPECT_EQ(dir.Int(256), -1) << "no directory is written after an abort";
    }
  }
}

// Grey pictures below 8 bits store each level's place in a grey ramp of
// 2^bits entries: Trunc(level x 2^bits / 256).
TEST_F(TIFFCodec, GreyLevelsBelowEightBitsAreTheirGreyRampIndex) {
  const std::vector<uint8_t> levels = {0, 15, 16, 31, 127, 128, 255, 0};
  struct Case {
    TIEPixelLayout layout;
    int bits;
    std::vector<uint8_t> strip;
  };
  // At 4 bits each level becomes Trunc(level x 16 / 256) = level / 16, giving 0, 0, 1, 1, 7, 8,
  // 15, 0, packed high nibble first as 0x00, 0x11, 0x78, 0xF0. At 2 bits level / 64 gives 0, 0, 0,
  // 0, 1, 2, 3, 0, packed as 0x00 and 0x6C.
  const Case cases[] = {
      {ieRGB24, 4, {0x00, 0x11, 0x78, 0xF0}},
      {ieGray8, 4, {0x00, 0x11, 0x78, 0xF0}},
      {ieRGB24, 2, {0x00, 0x6C}},  // 0 0 0 0 | 1 2 3 0
  };
  for (const Case& c : cases) {
    TIEBitmap grey(int(levels.size()), 1, ieRGB24);
    for (size_t x = 0; x < levels.size(); ++x) grey.SetPixelRGB24(int(x), 0, TIERGB{levels[x], levels[x], levels[x]});
    // The same grey levels in RGB24 and in Gray8 must give the same strip.
    auto picture = Convert(grey, c.layout);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.SAMPLESPERPIXEL = 1;
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted);
    const Dir dir(coded.bytes);
    // Photometric 1, BlackIsZero, so index 0 is black and the top index white.
    ASSERT_EQ(dir.Int(262), 1) << c.bits;
    const auto offsets = dir.Ints(273);
    ASSERT_EQ(offsets.size(), 1u);
    // Only the leading bytes of the single strip are compared, as many as the case lists.
    const std::vector<uint8_t> strip(coded.bytes.begin() + offsets[0],
                                     coded.bytes.begin() + offsets[0] + int64_t(c.strip.size()));
    EXPECT_EQ(strip, c.strip) << "layout " << int(c.layout) << ", " << c.bits << " bits";
  }
}

// Resolutions and positions as whole rationals over 1 and 10,000.
TEST_F(TIFFCodec, ResolutionAndPositionRationals) {
  struct Case {
    const char* name;
    int dpiX;
    bool exif;
    double exifX;
    int xpos;
    std::vector<uint32_t> x;    // numerator, denominator of 282; empty: no tag
    std::vector<uint32_t> pos;  // of 286
  };
  // Traced: 300 dpi is written as 300/1. The EXIF resolution 72.7 replaces the dpi and is
  // truncated to 72/1. An EXIF resolution of 0 leaves both resolution tags out. A position of 5 is
  // written over 10,000 as 50000/10000.
  const Case cases[] = {
      {"300 dpi", 300, false, 0, 0, {300, 1}, {}},
      {"0 dpi is written too", 0, false, 0, 0, {0, 1}, {}},
      {"EXIF resolution truncated", 300, true, 72.7, 0, {72, 1}, {}},
      {"EXIF resolution 0 leaves the tag out", 300, true, 0, 0, {}, {}},
      {"position", 96, false, 0, 5, {96, 1}, {50000, 10000}},
  };
  // Reads the 8 raw bytes of a RATIONAL as two little-endian LONGs. A missing tag or a different
  // size gives an empty vector, which is what the cases expect when no tag is written.
  auto rational = [](const Dir& d, uint16_t tag) {
    std::vector<uint8_t> b;
    if (!d.d.GetRawBytes(tag, b) || b.size() != 8) return std::vector<uint32_t>{};
    auto le = [&](size_t i) { return uint32_t(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24)); };
    return std::vector<uint32_t>{le(0), le(4)};
  };
  for (const Case& c : cases) {
    auto picture = ColourPicture(8, 8);
    TIOParamsVals params;
    // The same value goes to both axes, so XResolution (282) and YResolution (283) are checked
    // against one expectation.
    params.SetDPIX(c.dpiX);
    params.SetDPIY(c.dpiX);
    params.EXIF_HASEXIF = c.exif;
    params.EXIF_XRESOLUTION = c.exifX;
    params.EXIF_YRESOLUTION = c.exifX;
    params.TIFF_XPOS = c.xpos;
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted) << c.name;
    const Dir dir(coded.bytes);
    EXPECT_EQ(rational(dir, 282), c.x) << c.name;
    EXPECT_EQ(rational(dir, 283), c.x) << c.name;
    // XPosition (286), empty unless a position was set.
    EXPECT_EQ(rational(dir, 286), c.pos) << c.name;
  }
}

// JPEG in TIFF: the colour space asked, YCbCrSubSampling only with old-style
// JPEG, and a datastream made from the quality and colour space alone.
TEST_F(TIFFCodec, JpegColourSpacesAndSubsampling) {
  struct Case {
    int compression, colourSpace;
    int photometric;
    std::vector<int64_t> subsampling;
  };
  // With compression 7, colour spaces 0 and 4 keep RGB photometric 2 and 2 gives YCbCr (6).
  // Old-style JPEG (6) writes YCbCrSubSampling (530) as 2, 2 both with YCbCr and with grey
  // photometric 1.
  const Case cases[] = {
      {7, 0, 2, {}}, {7, 2, 6, {}}, {7, 4, 2, {}}, {6, 2, 6, {2, 2}}, {6, 1, 1, {2, 2}},
  };
  for (const Case& c : cases) {
    auto picture = ColourPicture(32, 16);
    TIOParamsVals params;
    params.TIFF_COMPRESSION = uint8_t(c.compression);
    params.TIFF_JPEGCOLORSPACE = c.colourSpace;
    params.TIFF_JPEGQUALITY = 95;
    // 72 dpi differs from the density checked in the datastream below, which shows the picture's
    // resolution does not reach the JPEG data.
    params.SetDPIX(72);
    params.SetDPIY(72);
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted) << c.compression << "/" << c.colourSpace;
    const Dir dir(coded.bytes);
    EXPECT_EQ(dir.Int(262), c.photometric) << c.compression << "/" << c.colourSpace;
    EXPECT_EQ(dir.Ints(530), c.subsampling) << c.compression << "/" << c.colourSpace;
    if (c.compression == 7) {
      // The JFIF density of the datastream is the writer's default, not the picture's.
      const auto offsets = dir.Ints(273);
      ASSERT_EQ(offsets.size(), 1u);
      // The strip begins with the JPEG datastream. Bytes 2-3 are the APP0 marker, and bytes 14-15
      // are its X density, after the length, "JFIF\0", the version and the units byte.
      const uint8_t* j = coded.bytes.data() + offsets[0];
      if (c.colourSpace != 0 && c.colourSpace != 4) {  // RGB datastreams carry no JFIF header
        ASSERT_EQ(j[3], 0xE0);
        EXPECT_EQ(j[14] << 8 | j[15], 300) << c.compression << "/" << c.colourSpace;
      }
      const auto back = Decode(coded.bytes);
      ASSERT_FALSE(back->aborted);
      // 24 levels allow for JPEG loss at quality 95.
      EXPECT_LE(MaxDifference(*picture, back->bmp), 24) << c.compression << "/" << c.colourSpace;
    }
  }
}

// Reading reports after every row: Trunc(rows done x 100 / height).
TEST_F(TIFFCodec, ReadingReportsEveryRow) {
  for (int compression : {0, 5, 8}) {
    auto picture = ColourPicture(20, 37);
    TIOParamsVals wp;
    wp.TIFF_COMPRESSION = uint8_t(compression);
    const Coded coded = Encode(*picture, wp);
    ASSERT_FALSE(coded.aborted);
    TIEBitmap back;
    TIOParamsVals params;
    bool aborted = false;
    int pages = 0;
    std::vector<int> reports;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    rec.OnProgress = [&](void*, int percent) { reports.push_back(percent); };
    TIEMemStream s(coded.bytes.data(), int64_t(coded.bytes.size()));
    DecodeTIFF(&back, s, pages, false, false, true, false, rec, &params);
    ASSERT_FALSE(aborted);
    ASSERT_EQ(reports.size(), 37u) << compression;
    // The report after row y is (y + 1) x 100 / 37, so row 0 reports 2 and row 36 reports 100, in
    // each compression.
    for (int y = 0; y < 37; ++y) EXPECT_EQ(reports[size_t(y)], (y + 1) * 100 / 37) << compression << " row " << y;
  }
}

// A progress handler that sets the abort flag gets no report after that
// row's, in one strip or in many.
TEST_F(TIFFCodec, AnAbortFromTheProgressHandlerEndsTheRowReports) {
  std::vector<uint8_t> manyStrips;
  {
    TiffBuilder t(true);
    std::vector<uint32_t> offsets, counts;
    for (int y = 0; y < 12; ++y) {
      offsets.push_back(t.Data({uint8_t(y), uint8_t(y + 1), uint8_t(y + 2), uint8_t(y + 3)}));
      counts.push_back(4);
    }
    // A 4 x 12 grey picture with RowsPerStrip 1: twelve strips of 4 bytes, one per row.
    t.Dir({{256, 3, 1, {4}}, {257, 3, 1, {12}}, {258, 3, 1, {8}}, {262, 3, 1, {1}}, {273, 4, 12, offsets},
           {277, 3, 1, {1}}, {278, 3, 1, {1}}, {279, 4, 12, counts}});
    manyStrips = t.Bytes();
  }
  // The hand-made file plus one written file per compression: none, LZW and PackBits.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"12 strips of one row", manyStrips}};
  for (int compression : {0, 5, 8}) {
    auto picture = ColourPicture(20, 37);
    TIOParamsVals wp;
    wp.TIFF_COMPRESSION = uint8_t(compression);
    const Coded coded = Encode(*picture, wp);
    ASSERT_FALSE(coded.aborted);
    files.push_back({"compression " + std::to_string(compression), coded.bytes});
  }
  for (const auto& [name, bytes] : files)
    for (size_t stopAt : {1u, 3u, 10u}) {
      TIEBitmap back;
      TIOParamsVals params;
      bool aborted = false;
      int pages = 0;
      std::vector<int> reports;
      TIEProgressRec rec;
      rec.Aborting = &aborted;
      rec.OnProgress = [&](void*, int percent) {
        reports.push_back(percent);
        // The handler sets the flag on its stopAt-th call; the count must then stay at stopAt.
        if (reports.size() == stopAt) aborted = true;
      };
      TIEMemStream s(bytes.data(), int64_t(bytes.size()));
      DecodeTIFF(&back, s, pages, false, false, true, false, rec, &params);
      EXPECT_TRUE(aborted) << name;
      EXPECT_EQ(reports.size(), stopAt) << name << ", stopped at report " << stopAt;
    }
}

// An abort from the progress handler at a row's (or a tile's) report leaves
// everything after it as the allocation left it, zero bytes and opaque
// alpha, though strips and tiles are decoded ahead of their reports.
TEST_F(TIFFCodec, AnAbortLeavesTheRowsAfterItAsAllocated) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int tile;                     // 0: strips, reports by rows; else tile side
    std::vector<size_t> stopAts;  // the report whose handler aborts
  };
  std::vector<Case> cases;
  {
    // Twelve one-row grey strips, uncompressed.
    TiffBuilder t(true);
    std::vector<uint32_t> offsets, counts;
    for (int y = 0; y < 12; ++y) {
      offsets.push_back(t.Data({uint8_t(y + 1), uint8_t(y + 2), uint8_t(y + 3), uint8_t(y + 4)}));
      counts.push_back(4);
    }
    t.Dir({{256, 3, 1, {4}}, {257, 3, 1, {12}}, {258, 3, 1, {8}}, {262, 3, 1, {1}}, {273, 4, 12, offsets},
           {277, 3, 1, {1}}, {278, 3, 1, {1}}, {279, 4, 12, counts}});
    // Report n covers row n - 1, so stopping at 1, 5 and 11 leaves 11, 7 and 1 rows unreached.
    // Every stored byte is 1 or more, so unreached rows differ from the zero allocation.
    cases.push_back({"12 one-row grey strips", t.Bytes(), 0, {1, 5, 11}});
  }
  for (const auto& [compression, name] : std::vector<std::pair<int, std::string>>{
           {0, "one RGB strip, none"}, {5, "one RGB strip, LZW"}, {8, "one RGB strip, PackBits"}}) {
    auto picture = ColourPicture(20, 37);
    TIOParamsVals wp;
    wp.TIFF_COMPRESSION = uint8_t(compression);
    const Coded coded = Encode(*picture, wp);
    ASSERT_FALSE(coded.aborted);
    cases.push_back({name, coded.bytes, 0, {1, 3, 20}});
  }
  {
    auto picture = TwoColourPicture(45, 30);
    TIOParamsVals wp;
    wp.BITSPERSAMPLE = 1;
    wp.SAMPLESPERPIXEL = 1;
    wp.TIFF_PHOTOMETINTEPRET = 2;
    wp.TIFF_COMPRESSION = 4;
    const Coded coded = Encode(*picture, wp);
    ASSERT_FALSE(coded.aborted);
    cases.push_back({"one bilevel strip, Group 4", coded.bytes, 0, {1, 2, 17}});
  }
  {
    // 7 x 10 RGBA in strips of three rows, alpha below 255 everywhere.
    TiffBuilder t(true);
    std::vector<uint32_t> offsets, counts;
    // Strips hold rows 0-2, 3-5, 6-8 and 9: four in all, as the offset count in the directory
    // says.
    for (int y0 = 0; y0 < 10; y0 += 3) {
      std::vector<uint8_t> data;
      // Alpha 5 + 7x + 11y is at most 146, so every pixel's alpha is below 255 and an unreached
      // pixel's alpha of 255 can only come from the allocation.
      for (int y = y0; y < std::min(10, y0 + 3); ++y)
        for (int x = 0; x < 7; ++x)
          for (uint8_t v : {uint8_t(10 + x * 20), uint8_t(200 - y * 9), uint8_t(30 + x + y), uint8_t(5 + x * 7 + y * 11)})
            data.push_back(v);
      offsets.push_back(t.Data(data));
      counts.push_back(uint32_t(data.size()));
    }
    t.Dir({{256, 3, 1, {7}}, {257, 3, 1, {10}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {2}}, {273, 4, 4, offsets},
           {277, 3, 1, {4}}, {278, 3, 1, {3}}, {279, 4, 4, counts}, {338, 3, 1, {2}}});
    cases.push_back({"RGBA in strips of three rows", t.Bytes(), 0, {1, 4, 8}});
  }
  {
    // 16 x 12 RGB in separate planes, strips of four rows, PackBits literals.
    TiffBuilder t(true);
    std::vector<uint32_t> offsets, counts;
    for (int plane = 0; plane < 3; ++plane)
      for (int y0 = 0; y0 < 12; y0 += 4) {
        std::vector<uint8_t> data;
        for (int y = y0; y < y0 + 4; ++y) {
          data.push_back(15);  // the next 16 bytes as they stand
          // The values run from 1 to 212 and are never 0, so every unreached byte differs from the
          // allocation.
          for (int x = 0; x < 16; ++x) data.push_back(uint8_t(1 + plane * 70 + x * 4 + y));
        }
        offsets.push_back(t.Data(data));
        counts.push_back(uint32_t(data.size()));
      }
    // Nine strips, three per plane, PackBits coded (32773), with PlanarConfiguration (284) 2.
    t.Dir({{256, 3, 1, {16}}, {257, 3, 1, {12}}, {258, 3, 3, {8, 8, 8}}, {259, 3, 1, {32773}}, {262, 3, 1, {2}},
           {273, 4, 9, offsets}, {277, 3, 1, {3}}, {278, 3, 1, {4}}, {279, 4, 9, counts}, {284, 3, 1, {2}}});
    cases.push_back({"RGB in separate planes, PackBits", t.Bytes(), 0, {2, 6, 9}});
  }
  {
    // 100 x 100 RGB in four 64 x 64 tiles.
    cases.push_back({"RGB in 64 x 64 tiles", FourTileRgb(*ColourPicture(100, 100), 1), 64, {1, 2, 3}});
  }

  for (const Case& c : cases) {
    // The uninterrupted read is the reference for both the reached and the unreached units.
    const auto whole = Decode(c.bytes);
    ASSERT_FALSE(whole->aborted) << c.name << ": " << IETIFFLastError();
    TIEBitmap& full = whole->bmp;
    const int w = full.GetWidth(), h = full.GetHeight();
    const int bpp = IELayoutBitsPerPixel(full.GetPixelFormat());
    const bool alpha = full.HasAlphaChannel();
    // Tiles across: (100 + 63) / 64 = 2 for the tiled case; strips count as 1.
    const int across = c.tile > 0 ? (w + c.tile - 1) / c.tile : 1;
    // Bytes of a row in units that belong to one pixel (bilevel: 8 pixels).
    const int unitBytes = bpp >= 8 ? bpp / 8 : 1;
    const int units = bpp >= 8 ? w : (w + 7) / 8;
    const auto reached = [&](int unit, int y, size_t stopAt) {
      const int x = bpp >= 8 ? unit : unit * 8;
      // For strips a unit's report index is its row; for tiles it is its tile in row-major order.
      // Pixel (70, 10), for example, lies in tile 0 x 2 + 1 = 1.
      const size_t index = c.tile == 0 ? size_t(y) : size_t((y / c.tile) * across + x / c.tile);
      // Report k, counted from 1, covers index k - 1, so indexes below stopAt were reported before
      // the handler set the flag.
      return index < stopAt;
    };
    for (size_t stopAt : c.stopAts) {
      const std::string what = c.name + ", aborted at report " + std::to_string(stopAt);
      TIEBitmap back;
      TIOParamsVals params;
      bool aborted = false;
      int pages = 0, reports = 0;
      TIEProgressRec rec;
      rec.Aborting = &aborted;
      rec.OnProgress = [&](void*, int) {
        // Reports are counted from 1, matching the numbering in reached.
        if (++reports == int(stopAt)) aborted = true;
      };
      TIEMemStream s(c.bytes.data(), int64_t(c.bytes.size()));
      DecodeTIFF(&back, s, pages, false, false, true, false, rec, &params);
      ASSERT_TRUE(aborted) << what;
      // Geometry, layout and alpha must match the whole read despite the abort.
      ASSERT_EQ(back.GetWidth(), w) << what;
      ASSERT_EQ(back.GetHeight(), h) << what;
      ASSERT_EQ(back.GetPixelFormat(), full.GetPixelFormat()) << what;
      ASSERT_EQ(back.HasAlphaChannel(), alpha) << what;
      int unreached = 0, unreachedDecoded = 0, wrong = 0;
      for (int y = 0; y < h; ++y) {
        const uint8_t* got = back.GetScanline(y);
        const uint8_t* want = full.GetScanline(y);
        const uint8_t* gotAlpha = alpha ? back.GetAlphaChannel()->GetScanline(y) : nullptr;
        const uint8_t* wantAlpha = alpha ? full.GetAlphaChannel()->GetScanline(y) : nullptr;
        for (int u = 0; u < units; ++u) {
          const uint8_t* g = got + size_t(u) * unitBytes;
          const uint8_t* f = want + size_t(u) * unitBytes;
          if (reached(u, y, stopAt)) {
            // Reported before the abort: decoded as in the whole read.
            if (std::memcmp(g, f, size_t(unitBytes)) != 0 || (alpha && gotAlpha[u] != wantAlpha[u])) ++wrong;
            continue;
          }
          ++unreached;
          bool decodedNonZero = false;
          for (int b = 0; b < unitBytes; ++b) decodedNonZero = decodedNonZero || f[b] != 0;
          // Counts the unreached units that the whole read fills with something other than zero
          // bytes or opaque alpha.
          if (decodedNonZero || (alpha && wantAlpha[u] != 255)) ++unreachedDecoded;
          bool allocated = true;
          for (int b = 0; b < unitBytes; ++b) allocated = allocated && g[b] == 0;
          if (alpha && gotAlpha[u] != 255) allocated = false;
          // Unreached units must still be zero with alpha 255; anything else counts as wrong.
          if (!allocated) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << what;
      // The fixture must make a difference: something to leave out, and the
      // whole read gives it other values than the allocation's.
      EXPECT_GT(unreached, 0) << what;
      EXPECT_GT(unreachedDecoded, unreached / 2) << what;
    }
  }
}

TEST_F(TIFFCodec, FaxOptionTagsByCompression) {
  struct Case {
    int compression;       // TIFF_COMPRESSION asked
    int written;           // the Compression tag
    int64_t t4, t6;        // -1: no tag
  };
  // Each option tag only with its own fax coding (other programs warn of
  // an unknown field elsewhere).
  const Case cases[] = {
      {0, 1, -1, -1}, {1, 2, -1, -1}, {2, 3, 0, -1},   {3, 3, 1, -1},
      {4, 4, -1, 0},  {5, 5, -1, -1}, {6, 6, -1, -1}, {7, 7, -1, -1}, {8, 32773, -1, -1},
  };
  // Traced: 2 (Group 3 one-dimensional) writes T4Options (292) 0, 3 (two-dimensional) writes
  // T4Options 1, and 4 writes T6Options (293) 0. No other compression writes either tag.
  for (const Case& c : cases) {
    const bool fax = c.compression >= 1 && c.compression <= 4;
    auto picture = fax ? TwoColourPicture(30, 10) : ColourPicture(30, 10);
    TIOParamsVals params;
    // Fax codings need one 1-bit sample; the two-colour picture can take it.
    if (fax) params.BITSPERSAMPLE = params.SAMPLESPERPIXEL = 1;
    params.TIFF_COMPRESSION = c.compression;
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted) << c.compression;
    const Dir dir(coded.bytes);
    EXPECT_EQ(dir.Int(259), c.written) << c.compression;
    EXPECT_EQ(dir.Int(292, -1), c.t4) << "T4Options, compression " << c.compression;
    EXPECT_EQ(dir.Int(293, -1), c.t6) << "T6Options, compression " << c.compression;
  }
}

TEST_F(TIFFCodec, MakerNoteOffsetsPointAtTheirDataWhereverTheBlockLands) {
  // One UNDEFINED entry of 8 bytes after its one-entry directory.
  std::vector<uint8_t> note = {1, 0, 1, 0, 7, 0, 8, 0, 0, 0, 14, 0, 0, 0};
  // The note is an entry count of 1, then tag 1, type 7, count 8 and offset 14 (2 count bytes plus
  // 12 entry bytes), with no next-directory link, so the 8 data bytes appended here follow the
  // directory at once.
  for (char ch : std::string("ABCDEFGH")) note.push_back(uint8_t(ch));
  for (const std::string comment : {"abcdef", "abcdefg"}) {  // the user comment leaves the position odd or even
    TIOParamsVals params;
    params.EXIF_HASEXIF = true;
    // An 8-byte character code, "ASCII" and three zeros, of the kind EXIF puts in front of a user
    // comment.
    params.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
    params.EXIF_USERCOMMENT = comment;
    TIETagsHandler& h = params.EXIF_MAKERNOTE.Obtain();
    h.Data().WriteBuffer(note.data(), int64_t(note.size()));
    // ReadTagTable parses the bytes just written into the handler's entries before the save.
    h.ReadTagTable();
    auto picture = ColourPicture(4, 4);
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted);
    const auto back = Decode(coded.bytes);
    ASSERT_TRUE(back->params.EXIF_MAKERNOTE) << comment;
    const TMemoryStream& d = back->params.EXIF_MAKERNOTE->Data();
    // 22 bytes: 14 for the directory and 8 for the data.
    ASSERT_GE(d.Size(), 22) << comment;
    const uint8_t* m = d.Memory();
    // The entry's offset, at bytes 10 to 13, read little-endian.
    const uint32_t at = uint32_t(m[10] | (m[11] << 8) | (m[12] << 16) | (m[13] << 24));
    ASSERT_LE(int64_t(at) + 8, d.Size()) << comment;
    // The offset, taken relative to the block, must still reach the data wherever the writer
    // placed the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + at), 8), "ABCDEFGH") << comment;
  }
}

TEST_F(TIFFCodec, FaxCompressionsNeedBilevelPictures) {
  // A 24-bit picture asked for Group 4 is written uncompressed.
  auto colour = ColourPicture(30, 10);
  // Group 4 asked of a 24-bit picture with no bilevel request.
  TIOParamsVals p1;
  p1.TIFF_COMPRESSION = 4;
  const Dir d1(Encode(*colour, p1).bytes);
  EXPECT_EQ(d1.Int(259), 1);
  EXPECT_EQ(p1.TIFF_COMPRESSION, 4) << "the parameters keep the compression asked";
  EXPECT_EQ(d1.Int(284, -1), -1) << "the planar configuration goes with the fax tags only";
  // A two-colour 24-bit picture with 1 bit per sample is Group 4, WhiteIsZero.
  auto two = TwoColourPicture(30, 10);
  TIOParamsVals p2;
  p2.BITSPERSAMPLE = 1;
  p2.SAMPLESPERPIXEL = 1;
  p2.TIFF_COMPRESSION = 4;
  const Coded coded = Encode(*two, p2);
  const Dir d2(coded.bytes);
  EXPECT_EQ(d2.Int(259), 4);
  // Photometric 0, WhiteIsZero, with T6Options (293) 0.
  EXPECT_EQ(d2.Int(262), 0);
  EXPECT_EQ(d2.Int(293), 0);
  EXPECT_EQ(d2.Int(292, -1), -1) << "no T4Options in a Group 4 file";
  // PlanarConfiguration (284) 1 is written along with the fax tags.
  EXPECT_EQ(d2.Int(284), 1);
  const auto back = Decode(coded.bytes);
  // Group 4 is lossless, and the two-colour picture has nothing to lose at 1 bit.
  EXPECT_EQ(MaxDifference(*two, back->bmp), 0);
}

TEST_F(TIFFCodec, ParametersKeepWhatWasAskedMadeConsistent) {
  // After the save the parameters hold the asked depth, samples, photometric
  // and compression, reconciled with each other and the picture; how the file
  // was then coded (fax dropped, JPEG colour space, alpha sample) stays out.
  struct Case {
    const char* name;
    int picture;  // 0 colour, 1 colour with transparency, 2 eleven colours, 3 two colours, 4 48-bit
    int bits, samples, photometric, compression, jpegColorSpace;
    int expectBits, expectSamples, expectPhotometric, expectCompression;
  };
  // Traced: one 8-bit sample asked of an eleven-colour picture becomes palette (3) and its JPEG
  // becomes 0; one 16-bit sample becomes 8 bits; a 48-bit picture asked for 8 bits reports 16; RGB
  // asked as palette or grey with three samples stays photometric 2.
  const Case cases[] = {
      {"Group 4 asked of colour", 0, 8, 3, 2, 4, 2, 8, 3, 2, 4},
      {"Group 3 two-dimensional asked of colour", 0, 8, 3, 2, 3, 2, 8, 3, 2, 3},
      {"alpha written as a fourth sample", 1, 8, 3, 2, 5, 2, 8, 3, 2, 5},
      {"JPEG in YCbCr", 0, 8, 3, 2, 7, 2, 8, 3, 2, 7},
      {"JPEG in grey", 0, 8, 3, 2, 7, 1, 8, 3, 2, 7},
      {"YCbCr asked with JPEG", 0, 8, 3, 6, 7, 2, 8, 3, 6, 7},
      {"YCbCr asked without JPEG", 0, 8, 3, 6, 5, 2, 8, 3, 2, 5},
      {"one sample: JPEG becomes none, palette", 2, 8, 1, 2, 7, 2, 8, 1, 3, 0},
      {"one sample of 16 bits: 8-bit palette", 2, 16, 1, 2, 8, 2, 8, 1, 3, 8},
      {"16-bit CMYK asked of RGB", 0, 16, 4, 5, 0, 2, 8, 3, 2, 0},
      {"palette photometric with three samples", 0, 8, 3, 3, 0, 2, 8, 3, 2, 0},
      {"grey photometric with three samples", 0, 8, 3, 1, 0, 2, 8, 3, 2, 0},
      {"bilevel asked as RGB", 3, 1, 1, 2, 0, 2, 1, 1, 1, 0},
      {"CIELab kept", 0, 8, 3, 7, 0, 2, 8, 3, 7, 0},
      {"48-bit picture", 4, 8, 3, 2, 0, 2, 16, 3, 2, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> source;
    switch (c.picture) {
      case 1: {
        source = ColourPicture(16, 8);
        TIEBitmap* alpha = source->GetAlphaChannel();
        // One alpha value below 255 gives the picture alpha to write as a fourth sample, while the
        // parameters must still say 3 samples.
        alpha->GetScanline(3)[5] = 10;
        break;
      }
      case 2: source = ColourPicture(16, 8, 11); break;
      case 3: source = TwoColourPicture(16, 8); break;
      case 4: source = Convert(*ColourPicture(16, 8), ieRGB48); break;
      default: source = ColourPicture(16, 8); break;
    }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.SAMPLESPERPIXEL = c.samples;
    params.TIFF_PHOTOMETINTEPRET = uint8_t(c.photometric);
    params.TIFF_COMPRESSION = uint8_t(c.compression);
    params.TIFF_JPEGCOLORSPACE = uint8_t(c.jpegColorSpace);
    const Coded coded = Encode(*source, params);
    ASSERT_FALSE(coded.aborted) << c.name << ": " << IETIFFLastError();
    // Encode takes the parameters by reference, so the writer's reconciliation shows up here.
    EXPECT_EQ(params.BITSPERSAMPLE, c.expectBits) << c.name;
    EXPECT_EQ(params.SAMPLESPERPIXEL, c.expectSamples) << c.name;
    EXPECT_EQ(int(params.TIFF_PHOTOMETINTEPRET), c.expectPhotometric) << c.name;
    EXPECT_EQ(int(params.TIFF_COMPRESSION), c.expectCompression) << c.name;
  }
}

TEST_F(TIFFCodec, IPTCDataArePaddedToTheirLongCount) {
  // The record-version dataset (7 bytes) and one dataset of 5 + L bytes.
  struct Case {
    int textLength;
    uint32_t count;
  } cases[] = {{1, 4}, {4, 4}, {5, 5}};
  // The data are 7 + 5 + L bytes, padded to whole LONGs. L = 1 gives 13 bytes, padded to 16, count
  // 4; L = 4 gives 16, count 4; L = 5 gives 17, padded to 20, count 5.
  for (const Case& c : cases) {
    TIOParamsVals params;
    const std::string text(size_t(c.textLength), 'a');
    // Record 2, dataset 5, holding the text of the case's length.
    params.IPTC_INFO.Obtain().AddItem(2, 5, c.textLength, text.data());
    auto picture = ColourPicture(4, 4);
    const Coded coded = Encode(*picture, params);
    const Dir dir(coded.bytes);
    const TTIFFEntry* e = dir.d.Entry(33723);
    ASSERT_NE(e, nullptr);
    // IPTC is stored as LONGs (type 4), which is why its count is in units of 4 bytes.
    EXPECT_EQ(e->Type, 4);
    EXPECT_EQ(e->Count, c.count) << (12 + c.textLength) << " bytes";
    std::vector<uint8_t> stored;
    ASSERT_TRUE(dir.d.GetRawBytes(33723, stored));
    EXPECT_EQ(stored.size(), size_t(c.count) * 4) << "the data fill what the count announces";
    const auto back = Decode(coded.bytes);
    ASSERT_TRUE(back->params.IPTC_INFO);
    // Two items come back: the record-version dataset and the one added.
    EXPECT_EQ(back->params.IPTC_INFO->GetCount(), 2);
  }
}

TEST_F(TIFFCodec, InsertedPagesTakeTheirPlace) {
  struct Case {
    int index;
    std::vector<int> widths;  // page widths afterwards
  } cases[] = {{0, {7, 3, 4}}, {1, {3, 7, 4}}, {2, {3, 4, 7}}, {5, {3, 4, 7}}};
  // A 7-wide page inserted among pages of widths 3 and 4 at index 0, 1 or 2 lands at that place.
  // Index 5, past the end, is placed last, as 2 is.
  for (const Case& c : cases) {
    TMemoryStream file;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    {
      auto a = ColourPicture(3, 2), b = ColourPicture(4, 2);
      TIOParamsVals p;
      // A new file with one page, the 3-wide picture.
      EXPECT_EQ(EncodeTIFF(file, false, a.get(), rec, p), 1);
      // Every insertion is given the stream rewound to the start of the file.
      file.SetPosition(0);
      p.TIFF_IMAGEINDEX = 1;
      // true inserts into the existing file; index 1 puts the 4-wide page after the first, and the
      // return is the new page count.
      EXPECT_EQ(EncodeTIFF(file, true, b.get(), rec, p), 2);
    }
    auto n = ColourPicture(7, 2);
    TIOParamsVals p;
    p.TIFF_IMAGEINDEX = c.index;
    file.SetPosition(0);
    EXPECT_EQ(EncodeTIFF(file, true, n.get(), rec, p), 3) << "index " << c.index;
    ASSERT_FALSE(abort);
    const auto bytes = tifftest::StreamBytes(file);
    // Each page is read from the same bytes, and each read must report 3 pages.
    for (int page = 0; page < 3; ++page) {
      const auto d = Decode(bytes, false, page);
      ASSERT_FALSE(d->aborted) << "index " << c.index << ", page " << page;
      EXPECT_EQ(d->pages, 3);
      EXPECT_EQ(d->bmp.GetWidth(), c.widths[size_t(page)]) << "index " << c.index << ", page " << page;
    }
  }
  // Only Intel-order files take pages.
  TiffBuilder mm(false);
  // A minimal Motorola-order directory to insert into.
  mm.Dir({{256, 3, 1, {1}}});
  TMemoryStream s;
  s.CopyFrom(mm.Stream(), 0);
  s.SetPosition(0);
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  auto pic = ColourPicture(2, 2);
  TIOParamsVals p;
  // Inserting into it returns 0 pages and sets the abort flag.
  EXPECT_EQ(EncodeTIFF(s, true, pic.get(), rec, p), 0);
  EXPECT_TRUE(abort);
}

TEST_F(TIFFCodec, AShortWriteSetsTheAbortFlagInEveryCompression) {
  auto picture = ColourPicture(300, 200);
  auto two = TwoColourPicture(300, 200);
  for (int compression : {0, 4, 5, 7, 8}) {
    // The limits 0, 8 and 100 are all far below the size of a 300 x 200 picture. In every case
    // EncodeTIFF must return 0 and set the flag.
    for (int64_t limit : {0, 8, 100}) {
      tifftest::ShortStream s(limit);
      TIOParamsVals params;
      params.TIFF_COMPRESSION = uint8_t(compression);
      // Group 4 needs a bilevel request, paired below with the two-colour picture.
      if (compression == 4) params.BITSPERSAMPLE = params.SAMPLESPERPIXEL = 1;
      bool abort = false;
      TIEProgressRec rec;
      rec.Aborting = &abort;
      EXPECT_EQ(EncodeTIFF(s, false, compression == 4 ? two.get() : picture.get(), rec, params), 0);
      EXPECT_TRUE(abort) << "compression " << compression << ", limit " << limit;
    }
  }
}

// ---- the reader on hand-made files -------------------------------------------------

namespace {

// A one-strip file of the given tags and pixel data (Intel order).
std::vector<uint8_t> OneStrip(std::vector<E> tags, const std::vector<uint8_t>& data, bool intel = true) {
  TiffBuilder t(intel);
  // The data go in before the directory; Data returns their offset for StripOffsets.
  const uint32_t at = t.Data(data);
  tags.push_back({273, 4, 1, {at}});
  tags.push_back({279, 4, 1, {uint32_t(data.size())}});
  // TIFF directory entries go in ascending tag order, and the strip tags (273, 279) appended above
  // would otherwise come last.
  std::sort(tags.begin(), tags.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
  t.Dir(tags);
  return t.Bytes();
}

// A picture stored in separate planes (planar configuration 2), one strip each.
std::vector<uint8_t> PlaneStrips(std::vector<E> tags, const std::vector<std::vector<uint8_t>>& planes) {
  TiffBuilder t(true);
  std::vector<uint32_t> offsets, counts;
  for (const auto& plane : planes) {
    offsets.push_back(t.Data(plane));
    counts.push_back(uint32_t(plane.size()));
  }
  // One offset and one byte count per plane, each plane held in a single strip.
  tags.push_back({273, 4, uint32_t(planes.size()), offsets});
  tags.push_back({279, 4, uint32_t(planes.size()), counts});
  tags.push_back({284, 3, 1, {2}});
  std::sort(tags.begin(), tags.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
  t.Dir(tags);
  return t.Bytes();
}

}  // namespace

// TIFF_ENABLEADJUSTORIENTATION turns the picture by its orientation tag
// after the decoding, also when the decoding was stopped.
TEST_F(TIFFCodec, OrientationTurnsThePictureAfterTheDecoding) {
  // 3 x 2 grey with rows (10, 20, 30) and (40, 50, 60), and Orientation (274) 6.
  const std::vector<uint8_t> file = OneStrip({{256, 3, 1, {3}}, {257, 3, 1, {2}}, {258, 3, 1, {8}}, {262, 3, 1, {1}},
                                              {274, 3, 1, {6}}},
                                             {10, 20, 30, 40, 50, 60});
  for (bool turn : {false, true})
    for (bool stop : {false, true}) {
      TIEBitmap bmp;
      TIOParamsVals params;
      params.ISNATIVEPIXELFORMAT = true;
      params.TIFF_ENABLEADJUSTORIENTATION = turn;
      bool aborted = false;
      TIEProgressRec rec;
      rec.Aborting = &aborted;
      // The handler sets the flag on the first report, so the stopped reads see at most one
      // report.
      if (stop) rec.OnProgress = [&aborted](void*, int) { aborted = true; };
      TIEMemStream s(file.data(), int64_t(file.size()));
      int pages = 0;
      DecodeTIFF(&bmp, s, pages, false, false, true, false, rec, &params);
      EXPECT_EQ(aborted, stop);
      // The turn is applied even to a stopped read: its size is turned too.
      EXPECT_EQ(bmp.GetWidth(), turn ? 2 : 3) << turn << stop;
      EXPECT_EQ(bmp.GetHeight(), turn ? 3 : 2) << turn << stop;
      // The 3 x 2 picture becomes 2 x 3: stored row 0 runs down column 1 from 10 to 30, and stored
      // row 1 down column 0, starting with 40.
      if (turn && !stop) {
        // Orientation 6: the first stored row becomes the right column.
        EXPECT_EQ(bmp.GetScanline(0)[1], 10);
        EXPECT_EQ(bmp.GetScanline(2)[1], 30);
        EXPECT_EQ(bmp.GetScanline(0)[0], 40);
      }
    }
}

TEST_F(TIFFCodec, RGBAWithAlphaGivesColoursAndAlpha) {
  // Unassociated (2) and associated (1) alpha alike: colours and alpha as they stand.
  for (uint32_t extra : {2u, 1u}) {
  SCOPED_TRACE("ExtraSamples " + std::to_string(extra));
  // Three RGBA pixels with alpha 10, 128 and 255.
  const auto file = OneStrip({{256, 3, 1, {3}}, {257, 3, 1, {1}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {2}},
                              {277, 3, 1, {4}}, {338, 3, 1, {extra}}},
                             {1, 2, 3, 10, 4, 5, 6, 128, 7, 8, 9, 255});
  const auto d = Decode(file);
  ASSERT_FALSE(d->aborted) << IETIFFLastError();
  EXPECT_EQ(d->bmp.GetPixelFormat(), ieRGB24);
  const TIERGB c = d->bmp.GetPixelAsRGB(1, 0);
  EXPECT_EQ(c.r, 4);
  EXPECT_EQ(c.g, 5);
  EXPECT_EQ(c.b, 6);
  ASSERT_TRUE(d->bmp.HasAlphaChannel());
  EXPECT_EQ(d->bmp.GetAlphaAt(0, 0), 10);
  EXPECT_EQ(d->bmp.GetAlphaAt(1, 0), 128);
  EXPECT_EQ(d->bmp.GetAlphaAt(2, 0), 255);
  // Full is false while any alpha value is below 255.
  EXPECT_FALSE(d->bmp.GetAlphaChannel()->Full());
  const auto ignored = Decode(file, false, 0, true);
  EXPECT_FALSE(ignored->bmp.HasAlphaChannel());
  // Dropping the alpha leaves the colours as stored.
  EXPECT_EQ(ignored->bmp.GetPixelAsRGB(1, 0).g, 5);
  }
  // Alpha stored from the file counts even when every value is 255.
  const auto opaque = Decode(OneStrip({{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {2}},
                                       {277, 3, 1, {4}}, {338, 3, 1, {2}}},
                                      {1, 2, 3, 255, 4, 5, 6, 255}));
  ASSERT_FALSE(opaque->aborted);
  ASSERT_TRUE(opaque->bmp.HasAlphaChannel());
  // Even with every value 255, Full is false for alpha taken from the file.
  EXPECT_FALSE(opaque->bmp.GetAlphaChannel()->Full());
}

// The second sample of 8-bit grey and palette pixels and the fourth of 8-bit
// RGB pixels go to the alpha channel whatever value the extra-samples tag
// holds, also one the tag does not define.
TEST_F(TIFFCodec, AlphaSamplesByLayoutWhateverTheExtraSamplesTag) {
  std::vector<uint32_t> map(768);
  // ColorMap (320) holds 256 reds, then 256 greens, then 256 blues. Index i maps to (255 - i) x
  // 257 in all three, a 16-bit grey of level 255 - i, so index 90 reads as 165.
  for (uint32_t i = 0; i < 256; ++i) map[i] = map[256 + i] = map[512 + i] = (255 - i) * 257;
  struct Case {
    const char* name;
    std::vector<E> tags;
    std::vector<uint8_t> data;
    uint8_t grey1;  // red of the second pixel
  };
  const std::vector<E> rgba = {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {2}},
                               {277, 3, 1, {4}}};
  const std::vector<E> greyA = {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 2, {8, 8}}, {262, 3, 1, {1}},
                                {277, 3, 1, {2}}};
  std::vector<E> paletteA = {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 2, {8, 8}}, {262, 3, 1, {3}},
                             {277, 3, 1, {2}}, {320, 3, 768, map}};
  // 0 adds no ExtraSamples tag; 3 and 7 are values the tag does not define.
  for (uint32_t extra : {0u, 3u, 7u}) {
    const auto with = [extra](std::vector<E> tags) {
      if (extra != 0) tags.push_back({338, 3, 1, {extra}});
      return tags;
    };
    // In each case pixel 0 has alpha 10 and pixel 1 alpha 128. The grey and palette pixels are (7,
    // 10) and (90, 128): 90 reads as grey 90, or as 165 through the map.
    const Case cases[] = {
        {"RGB with a fourth sample", with(rgba), {1, 2, 3, 10, 90, 5, 6, 128}, 90},
        {"grey with a second sample", with(greyA), {7, 10, 90, 128}, 90},
        {"palette with a second sample", with(paletteA), {7, 10, 90, 128}, 165},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", ExtraSamples " + std::to_string(extra));
      const auto d = Decode(OneStrip(c.tags, c.data));
      ASSERT_FALSE(d->aborted) << IETIFFLastError();
      EXPECT_EQ(d->bmp.GetPixelAsRGB(1, 0).r, c.grey1);
      ASSERT_TRUE(d->bmp.HasAlphaChannel());
      EXPECT_EQ(d->bmp.GetAlphaAt(0, 0), 10);
      EXPECT_EQ(d->bmp.GetAlphaAt(1, 0), 128);
      EXPECT_FALSE(d->bmp.GetAlphaChannel()->Full());
    }
  }
}

// With colour management on, a picture's profile (tag 34675) converts its
// colours, except those of a picture whose fourth sample goes to its alpha
// and those gathered from separate planes.
TEST_F(TIFFCodec, ColourManagementLeavesColoursWithAlphaAlone) {
  const std::vector<uint8_t> wide = AdobeLikeProfileBytes();
  // The ICC profile tag (34675) as UNDEFINED (type 7), one value per profile byte.
  const E profile{34675, 7, uint32_t(wide.size()), std::vector<uint32_t>(wide.begin(), wide.end())};
  const std::vector<E> rgb = {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}},
                              {277, 3, 1, {3}}, profile};
  const std::vector<E> rgba = {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {2}},
                               {277, 3, 1, {4}}, {338, 3, 1, {2}}, profile};
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool ignoreAlpha;
    bool converted;
    bool alpha;  // the first pixel's alpha, 99, comes with the picture
  } cases[] = {
      {"RGB", OneStrip(rgb, {0, 200, 0, 200, 30, 40}), false, true, false},
      {"RGBA", OneStrip(rgba, {0, 200, 0, 99, 200, 30, 40, 255}), false, false, true},
      {"RGBA, alpha ignored", OneStrip(rgba, {0, 200, 0, 99, 200, 30, 40, 255}), true, true, false},
      {"RGB in separate planes", PlaneStrips(rgb, {{0, 200}, {200, 30}, {0, 40}}), false, false, false},
  };
  // Only plain RGB, and RGBA read with its alpha ignored, are converted. RGBA with its alpha, and
  // RGB gathered from planes, keep their stored values.
  for (const auto& c : cases) {
    Decoded d;
    TIEMemStream s(c.file.data(), int64_t(c.file.size()));
    // Colour management is on in every case, so the differences come from the layout alone.
    d.params.ColorManagement = true;
    TIEProgressRec rec;
    rec.Aborting = &d.aborted;
    DecodeTIFF(&d.bmp, s, d.pages, false, c.ignoreAlpha, true, false, rec, &d.params);
    ASSERT_FALSE(d.aborted) << c.name << ": " << IETIFFLastError();
    // The profile from the tag is loaded in every case, whether or not it is applied.
    ASSERT_TRUE(d.params.INPUT_ICC && d.params.INPUT_ICC->IsValid()) << c.name;
    const TIERGB a = d.bmp.GetPixelAsRGB(0, 0), b = d.bmp.GetPixelAsRGB(1, 0);
    // Any change from the stored values counts as converted.
    const bool asStored = a.r == 0 && a.g == 200 && a.b == 0 && b.r == 200 && b.g == 30 && b.b == 40;
    EXPECT_EQ(asStored, !c.converted) << c.name << ": " << int(a.r) << "," << int(a.g) << "," << int(a.b);
    EXPECT_EQ(d.bmp.HasAlphaChannel(), c.alpha) << c.name;
    if (c.alpha) { EXPECT_EQ(d.bmp.GetAlphaAt(0, 0), 99) << c.name; }
  }
}

namespace {

// A flat orange 16 x 8 picture as a JPEG datastream of quality 100.
std::vector<uint8_t> OrangeJpegBytes() {
  TIEBitmap orange(16, 8, ieRGB24);
  // Designated initializers must follow declaration order, so TIERGB declares b, g and r in that
  // order.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) orange.SetPixelRGB24(x, y, TIERGB{.b = 60, .g = 120, .r = 180});
  TIOParamsVals jp;
  jp.JPEG_QUALITY = 100;
  bool encodeFailed = false;
  std::vector<uint8_t> bytes =
      WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeJpeg(s, orange, jp, progress); }, &encodeFailed);
  EXPECT_FALSE(encodeFailed);
  // An empty vector on failure, which every caller asserts against.
  return encodeFailed ? std::vector<uint8_t>{} : bytes;
}

}  // namespace

// JPEG strips are read with the picture's own parameters: the JPEG values
// come back, and the picture's profile applies with colour management on;
// the scale is always full, and the size and resolution stay the file's.
TEST_F(TIFFCodec, JpegStripsAreReadWithThePicturesParameters) {
  const std::vector<uint8_t> strip = OrangeJpegBytes();
  ASSERT_FALSE(strip.empty());
  const std::vector<uint8_t> wide = AdobeLikeProfileBytes();
  // JPEG compression (259 = 7), YCbCr photometric (262 = 6), 150/1 resolution with ResolutionUnit
  // (296) 2, and the wide-gamut profile.
  const std::vector<E> tags = {{256, 3, 1, {16}}, {257, 3, 1, {8}}, {258, 3, 3, {8, 8, 8}}, {259, 3, 1, {7}},
                               {262, 3, 1, {6}}, {277, 3, 1, {3}}, {282, 5, 1, {150, 1}}, {283, 5, 1, {150, 1}},
                               {296, 3, 1, {2}}, {34675, 7, uint32_t(wide.size()), std::vector<uint32_t>(wide.begin(), wide.end())}};
  const std::vector<uint8_t> file = OneStrip(tags, strip);
  TIERGB seen[2] = {};
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "colour management on" : "colour management off");
    Decoded d;
    TIEMemStream s(file.data(), int64_t(file.size()));
    d.params.ColorManagement = managed;
    d.params.JPEG_SCALE = 2;  // a half-size read would leave most of the picture unfilled
    TIEProgressRec rec;
    rec.Aborting = &d.aborted;
    DecodeTIFF(&d.bmp, s, d.pages, false, false, true, false, rec, &d.params);
    ASSERT_FALSE(d.aborted) << IETIFFLastError();
    EXPECT_EQ(d.params.JPEG_ORIGINALWIDTH, 16) << "the strip's JPEG values";
    EXPECT_EQ(d.params.JPEG_ORIGINALHEIGHT, 8);
    // Decoding the strip leaves the caller's JPEG_SCALE in place.
    EXPECT_EQ(d.params.JPEG_SCALE, 2) << "the caller's scale is kept";
    EXPECT_EQ(d.params.WIDTH, 16);
    EXPECT_EQ(d.params.HEIGHT, 8);
    EXPECT_EQ(d.params.DPIX, 150);
    EXPECT_EQ(d.params.DPIY, 150);
    ASSERT_EQ(d.bmp.GetWidth(), 16);
    ASSERT_EQ(d.bmp.GetHeight(), 8);
    // seen[0] holds the read without colour management, seen[1] the read with it.
    seen[managed] = d.bmp.GetPixelAsRGB(15, 7);
  }
  // Without colour management the stored colour comes back; with it, the
  // wide-gamut orange becomes a more saturated one in sRGB.
  EXPECT_NEAR(int(seen[0].r), 180, 3);
  EXPECT_NEAR(int(seen[0].g), 120, 3);
  EXPECT_NEAR(int(seen[0].b), 60, 3);
  // The largest channel change between the two reads must be at least 10.
  const int moved = std::max({std::abs(seen[1].r - seen[0].r), std::abs(seen[1].g - seen[0].g), std::abs(seen[1].b - seen[0].b)});
  EXPECT_GE(moved, 10) << "the profile was applied: " << int(seen[1].r) << "," << int(seen[1].g) << "," << int(seen[1].b);
}

TEST_F(TIFFCodec, SampleConversionsByPhotometricInterpretation) {
  struct Case {
    const char* name;
    std::vector<E> tags;
    std::vector<uint8_t> data;
    bool native;
    TIEPixelLayout layout;
    std::vector<uint8_t> grey;  // expected grey levels of the first pixels
  };
  // Traced: 4-bit BlackIsZero bytes 0xF8, 0x00 hold 15, 8, 0, read as 240, 128, 0. WhiteIsZero
  // bytes 0xF1, 0x00 hold 15, 1, 0, read as 255 - 16 x sample: 15, 239, 255. 2-bit byte 0x1B holds
  // 0, 1, 2, 3, read in steps of 85.
  const Case cases[] = {
      {"4-bit BlackIsZero: each sample times 16", {{256, 3, 1, {3}}, {257, 3, 1, {1}}, {258, 3, 1, {4}}, {262, 3, 1, {1}}},
       {0xF8, 0x00}, false, ieRGB24, {240, 128, 0}},
      {"4-bit WhiteIsZero", {{256, 3, 1, {3}}, {257, 3, 1, {1}}, {258, 3, 1, {4}}, {262, 3, 1, {0}}},
       {0xF1, 0x00}, false, ieRGB24, {15, 239, 255}},
      {"2-bit grey", {{256, 3, 1, {4}}, {257, 3, 1, {1}}, {258, 3, 1, {2}}, {262, 3, 1, {1}}},
       {0x1B}, false, ieRGB24, {0, 85, 170, 255}},
      {"WhiteIsZero read natively", {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 1, {8}}, {262, 3, 1, {0}}},
       {0, 200}, true, ieGray8, {255, 55}},
      {"16-bit grey, Look@Molli", {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 1, {16}}, {262, 3, 1, {1}},
                                   {305, 2, 16, {'L', 'o', 'o', 'k', '@', 'M', 'o', 'l', 'l', 'i', ' ', 'v', '1', '.', '1', 0}}},
       LE16s({4095, 2048}), false, ieRGB24, {255, 128}},
      {"16-bit grey", {{256, 3, 1, {2}}, {257, 3, 1, {1}}, {258, 3, 1, {16}}, {262, 3, 1, {1}}},
       LE16s({65535, 0x8000}), false, ieRGB24, {255, 128}},
  };
  // Natively read WhiteIsZero still inverts: 0 and 200 give 255 and 55 in Gray8. With the
  // Look@Molli Software tag (305), 4095 and 2048 give 255 and 128; plain 16-bit samples need 65535
  // and 0x8000 for the same levels.
  for (const Case& c : cases) {
    const auto d = Decode(OneStrip(c.tags, c.data), c.native);
    ASSERT_FALSE(d->aborted) << c.name << ": " << IETIFFLastError();
    EXPECT_EQ(d->bmp.GetPixelFormat(), c.layout) << c.name;
    for (size_t x = 0; x < c.grey.size(); ++x) {
      const TIERGB p = d->bmp.GetPixelAsRGB(int(x), 0);
      EXPECT_EQ(int(p.r), int(c.grey[x])) << c.name << ", pixel " << x;
      // A grey result has equal red and blue.
      EXPECT_EQ(p.r, p.b) << c.name;
    }
  }
}

TEST_F(TIFFCodec, FaxDataFollowThePhotometricInterpretation) {
  // One row of 16 pixels: 4 black in the middle, coded in Group 3 and 4.
  const std::string row = "......XXXX......";
  std::vector<uint8_t> bits(2, 0);
  for (int x = 0; x < 16; ++x)
    if (row[size_t(x)] == 'X') bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  for (int compression : {3, 4}) {
    TMemoryStream s;
    TCCITTEncoder st;
    if (compression == 3) {
      // The call without data ends the coded strip.
      CCITTG3EncodeRow(bits.data(), 16, s, 1, nullptr, st);
      CCITTG3EncodeRow(nullptr, 0, s, 1, nullptr, st);
    } else {
      CCITTG4EncodeRow(bits.data(), 16, s, 1, nullptr, st);
      CCITTG4EncodeRow(nullptr, 0, s, 1, nullptr, st);
    }
    for (int photometric : {0, 1}) {
      const auto d = Decode(OneStrip({{256, 3, 1, {16}}, {257, 3, 1, {1}}, {258, 3, 1, {1}},
                                      {259, 3, 1, {uint32_t(compression)}}, {262, 3, 1, {uint32_t(photometric)}}},
                                     tifftest::StreamBytes(s)));
      ASSERT_FALSE(d->aborted) << IETIFFLastError();
      ASSERT_EQ(d->bmp.GetPixelFormat(), ieBW1);
      // WhiteIsZero: the coded black pixels are black. BlackIsZero turns them
      // round, as every reader of the format does (in Group 3 and Group 4).
      const bool middleBlack = photometric == 0;
      // GetPixelBW false is black. Pixel 7 is one of the marked pixels; pixel 1 is not.
      EXPECT_EQ(!d->bmp.GetPixelBW(7, 0), middleBlack) << "compression " << compression << ", photometric "
                                                         << photometric;
      EXPECT_EQ(!d->bmp.GetPixelBW(1, 0), !middleBlack);
    }
  }
}

TEST_F(TIFFCodec, PredictorAndPackBitsRows) {
  // LZW with the horizontal predictor: (10,20,30),(1,1,1),(1,1,1).
  TMemoryStream lzw;
  // Coder state starts null and is carried between the two calls.
  void* state = nullptr;
  const uint8_t row[9] = {10, 20, 30, 1, 1, 1, 1, 1, 1};
  // After the first pixel the samples are differences. Undone, (10, 20, 30) + (1, 1, 1) + (1, 1,
  // 1) gives (12, 22, 32).
  TIFFLZWCompress(row, 9, lzw, state, nullptr);
  TIFFLZWCompress(nullptr, 0, lzw, state, nullptr);
  const auto d = Decode(OneStrip({{256, 3, 1, {3}}, {257, 3, 1, {1}}, {258, 3, 3, {8, 8, 8}}, {259, 3, 1, {5}},
                                  {262, 3, 1, {2}}, {277, 3, 1, {3}}, {317, 3, 1, {2}}},
                                 tifftest::StreamBytes(lzw)));
  ASSERT_FALSE(d->aborted) << IETIFFLastError();
  const TIERGB last = d->bmp.GetPixelAsRGB(2, 0);
  EXPECT_EQ(last.r, 12);
  EXPECT_EQ(last.g, 22);
  EXPECT_EQ(last.b, 32);

  // PackBits: a literal, a no-op code, a run of six that overruns the first
  // row (its last four bytes are consumed and dropped), then the second row's
  // own codes: a run of two and a literal of two that overruns it too.
  const auto p = Decode(OneStrip({{256, 3, 1, {4}}, {257, 3, 1, {2}}, {258, 3, 1, {8}}, {259, 3, 2, {0x8005}},
                                  {262, 3, 1, {1}}},
                                 {1, 9, 8, 0x80, 0xFB, 7, 0xFF, 5, 2, 3, 4, 6}),
                        true);
  // Compression is given as 0x8005, which is 32773, PackBits; the 4 x 2 strip is decoded row by
  // row.
  ASSERT_FALSE(p->aborted) << IETIFFLastError();
  const std::vector<uint8_t> row0(p->bmp.GetScanline(0), p->bmp.GetScanline(0) + 4);
  const std::vector<uint8_t> row1(p->bmp.GetScanline(1), p->bmp.GetScanline(1) + 4);
  // Row 0: 1 copies 9, 8; 0x80 does nothing; 0xFB repeats 7 six times, of which two fill the row.
  // Row 1: 0xFF repeats 5 twice; 2 copies 3, 4, 6, of which 3 and 4 fit.
  EXPECT_EQ(row0, (std::vector<uint8_t>{9, 8, 7, 7}));
  EXPECT_EQ(row1, (std::vector<uint8_t>{5, 5, 3, 4}));
}

namespace {

// An LZW procedure that keeps its decoder to itself and leaves the caller's
// state alone: only the call without data tells it that a strip has ended.
void* g_ownLZW = nullptr;
// Calls without data seen by SelfKeepingLZW; g_ownLZW holds its decoder state.
int g_lzwReleases = 0;
// The state argument is ignored. With data it decodes through g_ownLZW; without data it counts a
// release and ends its own decoder, which the test expects to leave g_ownLZW null.
uint8_t* SelfKeepingLZW(const uint8_t* data, int64_t size, int rowLength, void*&) {
  if (data == nullptr) {
    ++g_lzwReleases;
    if (g_ownLZW != nullptr) TIFFLZWDecompress(nullptr, 0, 0, g_ownLZW);
    return nullptr;
  }
  return TIFFLZWDecompress(data, size, rowLength, g_ownLZW);
}

}  // namespace

TEST_F(TIFFCodec, EveryLZWStripEndsWithTheCallWithoutData) {
  // Grey 3 x 2 in two LZW strips of one row each, rows of different values.
  const uint8_t rows[2][3] = {{10, 20, 30}, {200, 150, 100}};
  TiffBuilder t(true);
  std::vector<uint32_t> offsets, counts;
  for (const auto& row : rows) {
    TMemoryStream coded;
    void* state = nullptr;
    // Each row is coded as an LZW strip of its own and ended with the call without data.
    TIFFLZWCompress(row, 3, coded, state, nullptr);
    TIFFLZWCompress(nullptr, 0, coded, state, nullptr);
    const std::vector<uint8_t> bytes = tifftest::StreamBytes(coded);
    offsets.push_back(t.Data(bytes));
    counts.push_back(uint32_t(bytes.size()));
  }
  t.Dir({{256, 3, 1, {3}}, {257, 3, 1, {2}}, {258, 3, 1, {8}}, {259, 3, 1, {5}}, {262, 3, 1, {1}},
         {273, 4, 2, offsets}, {277, 3, 1, {1}}, {278, 3, 1, {1}}, {279, 4, 2, counts}});
  const std::vector<uint8_t> file = t.Bytes();
  // Reset so that the counts below belong to this decoding alone.
  g_ownLZW = nullptr;
  g_lzwReleases = 0;
  TIEMemStream s(file.data(), int64_t(file.size()));
  TIEBitmap bmp;
  TIOParamsVals params;
  params.ISNATIVEPIXELFORMAT = true;
  // The reader uses this procedure in place of its own LZW decoder.
  params.TIFF_LZWDECOMPRESS = SelfKeepingLZW;
  bool aborted = false;
  TIEProgressRec rec;
  rec.Aborting = &aborted;
  int pages = 0;
  DecodeTIFF(&bmp, s, pages, false, false, true, false, rec, &params);
  ASSERT_FALSE(aborted) << IETIFFLastError();
  // One release per strip: the reader ends each strip with a call without data.
  EXPECT_EQ(g_lzwReleases, 2);
  EXPECT_EQ(g_ownLZW, nullptr);
  ASSERT_EQ(bmp.GetPixelFormat(), ieGray8);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(std::vector<uint8_t>(bmp.GetScanline(y), bmp.GetScanline(y) + 3), std::vector<uint8_t>(rows[y], rows[y] + 3))
        << "row " << y;
}

// LZW needs its decoder even where the data are an old-style JPEG datastream.
TEST_F(TIFFCodec, LZWWithoutADecoderIsRefusedWhateverTheData) {
  TIEBitmap grey(8, 8, ieRGB24);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) grey.SetPixelRGB24(x, y, TIERGB{.b = 128, .g = 128, .r = 128});
  TIOParamsVals jp;
  bool encodeFailed = false;
  const std::vector<uint8_t> jpeg =
      WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeJpeg(s, grey, jp, progress); }, &encodeFailed);
  ASSERT_FALSE(encodeFailed);
  TiffBuilder t(true);
  const uint32_t at = t.Data(jpeg);
  // LZW compression (5) on a strip that is a JPEG datastream, with JPEGInterchangeFormat (513) and
  // its length (514) pointing at the same bytes.
  t.Dir({{256, 3, 1, {8}}, {257, 3, 1, {8}}, {258, 3, 3, {8, 8, 8}}, {259, 3, 1, {5}}, {262, 3, 1, {2}},
         {273, 4, 1, {at}}, {277, 3, 1, {3}}, {279, 4, 1, {uint32_t(jpeg.size())}}, {513, 4, 1, {at}},
         {514, 4, 1, {uint32_t(jpeg.size())}}});
  for (bool withDecoder : {true, false}) {
    // Clearing the global decoder makes LZW unavailable to this decoding.
    if (!withDecoder) TIFFLZWDecompressProc = nullptr;
    const auto d = Decode(t.Bytes());
    // Restored straight after the decoding, before any check, so later cases and tests have the
    // decoder.
    IERegisterTIFFLZWCodec();
    EXPECT_EQ(d->aborted, !withDecoder) << IETIFFLastError();
    if (withDecoder) EXPECT_EQ(d->bmp.GetWidth(), 8);
    else EXPECT_NE(IETIFFLastError().find("LZW"), std::string::npos) << IETIFFLastError();
  }
}

TEST_F(TIFFCodec, TilesAndSeparatePlanes) {
  // 100 x 100 RGB in 64 x 64 tiles: four tiles, cut back to the picture.
  auto source = ColourPicture(100, 100);
  const std::vector<uint8_t> tiles = FourTileRgb(*source);
  const auto tiled = Decode(tiles);
  ASSERT_FALSE(tiled->aborted) << IETIFFLastError();
  EXPECT_EQ(tiled->bmp.GetWidth(), 100);
  EXPECT_EQ(tiled->bmp.GetHeight(), 100);
  EXPECT_EQ(MaxDifference(*source, tiled->bmp), 0);
  // Progress: one step of 100 / tiles per tile.
  {
    TIEMemStream s(tiles.data(), int64_t(tiles.size()));
    TIEBitmap bmp;
    TIOParamsVals params;
    bool aborted = false;
    std::vector<int> reports;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    rec.OnProgress = [&reports](void*, int percent) { reports.push_back(percent); };
    int pages = 0;
    DecodeTIFF(&bmp, s, pages, false, false, true, false, rec, &params);
    ASSERT_FALSE(aborted);
    // One report per tile, each step 100 / 4 = 25.
    EXPECT_EQ(reports, (std::vector<int>{25, 50, 75, 100}));
  }

  // The same picture in separate planes, two strips a plane.
  TiffBuilder s(true);
  std::vector<uint32_t> so, sc;
  for (int plane = 0; plane < 3; ++plane)
    for (int strip = 0; strip < 2; ++strip) {
      std::vector<uint8_t> data;
      // Plane 0 holds red, 1 green and 2 blue, each in two strips of 50 rows.
      for (int y = strip * 50; y < strip * 50 + 50; ++y)
        for (int x = 0; x < 100; ++x) {
          const TIERGB c = source->GetPixelAsRGB(x, y);
          data.push_back(plane == 0 ? c.r : plane == 1 ? c.g : c.b);
        }
      so.push_back(s.Data(data));
      sc.push_back(uint32_t(data.size()));
    }
  s.Dir({{256, 3, 1, {100}}, {257, 3, 1, {100}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}}, {273, 4, 6, so},
         {277, 3, 1, {3}}, {278, 3, 1, {50}}, {279, 4, 6, sc}, {284, 3, 1, {2}}});
  const auto planes = Decode(s.Bytes());
  ASSERT_FALSE(planes->aborted) << IETIFFLastError();
  EXPECT_EQ(MaxDifference(*source, planes->bmp), 0);

  // Tiles in separate planes, and tiles of layouts the tile placing does
  // not know (CMYK and 48-bit RGB read natively), are refused.
  struct Refused {
    const char* name;
    std::vector<E> tags;
    bool native;
  };
  // One tile with a byte count of 64 x 64 x 8, shared by all three refusal cases.
  const std::vector<uint32_t> one = {8}, size = {64 * 64 * 8};
  const Refused refused[] = {
      {"separate planes",
       {{256, 3, 1, {64}}, {257, 3, 1, {64}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}}, {277, 3, 1, {3}},
        {284, 3, 1, {2}}, {322, 3, 1, {64}}, {323, 3, 1, {64}}, {324, 4, 1, one}, {325, 4, 1, size}},
       false},
      {"CMYK read natively",
       {{256, 3, 1, {64}}, {257, 3, 1, {64}}, {258, 3, 4, {8, 8, 8, 8}}, {262, 3, 1, {5}}, {277, 3, 1, {4}},
        {322, 3, 1, {64}}, {323, 3, 1, {64}}, {324, 4, 1, one}, {325, 4, 1, size}},
       true},
      {"48-bit RGB read natively",
       {{256, 3, 1, {64}}, {257, 3, 1, {64}}, {258, 3, 3, {16, 16, 16}}, {262, 3, 1, {2}}, {277, 3, 1, {3}},
        {322, 3, 1, {64}}, {323, 3, 1, {64}}, {324, 4, 1, one}, {325, 4, 1, size}},
       true},
  };
  for (const Refused& r : refused) {
    TiffBuilder b(true);
    // The tile data, 0x40 throughout, so each refusal comes from the tags and not from missing
    // data.
    b.Data(std::vector<uint8_t>(64 * 64 * 8, 0x40));
    b.Dir(r.tags);
    const auto d = Decode(b.Bytes(), r.native);
    EXPECT_TRUE(d->aborted) << r.name;
  }
  // The CMYK tiles read as colour are placed.
  TiffBuilder cmyk(true);
  // Zero CMYK samples under the tags of the refused native case.
  cmyk.Data(std::vector<uint8_t>(64 * 64 * 4, 0));
  cmyk.Dir(refused[1].tags);
  // The same CMYK tags read as colour are accepted, not refused.
  EXPECT_FALSE(Decode(cmyk.Bytes(), false)->aborted);
}

// Separate planes: with N strip offsets each plane has N / 3 strips, plane k
// starting at offset k x N / 3; offsets left over are not read.
TEST_F(TIFFCodec, SeparatePlanesStartAtTheirShareOfTheOffsets) {
  auto source = ColourPicture(20, 10);
  // Plane k starts at offset k x n / 3. n = 6 gives 0, 2, 4; n = 7 gives 0, 2, 4 and leaves index
  // 6 unused; n = 8 gives 0, 2, 5 and leaves 4 and 7 unused.
  for (uint32_t n : {6u, 7u, 8u}) {
    SCOPED_TRACE("offsets: " + std::to_string(n));
    TiffBuilder t(true);
    // Unused offsets point at 0x5A filler, which would show in the picture if it were read.
    const uint32_t junk = t.Data(std::vector<uint8_t>(100, 0x5A));
    std::vector<uint32_t> offsets(n, junk), counts(n, 100);
    for (uint32_t plane = 0; plane < 3; ++plane)
      for (int strip = 0; strip < 2; ++strip) {
        std::vector<uint8_t> data;
        for (int y = strip * 5; y < strip * 5 + 5; ++y)
          for (int x = 0; x < 20; ++x) {
            const TIERGB c = source->GetPixelAsRGB(x, y);
            data.push_back(plane == 0 ? c.r : plane == 1 ? c.g : c.b);
          }
        const size_t index = size_t(plane * n / 3 + uint32_t(strip));
        offsets[index] = t.Data(data);
        counts[index] = uint32_t(data.size());
      }
    t.Dir({{256, 3, 1, {20}}, {257, 3, 1, {10}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}}, {273, 4, n, offsets},
           {277, 3, 1, {3}}, {278, 3, 1, {5}}, {279, 4, n, counts}, {284, 3, 1, {2}}});
    const auto d = Decode(t.Bytes());
    ASSERT_FALSE(d->aborted) << IETIFFLastError();
    EXPECT_EQ(MaxDifference(*source, d->bmp), 0);
  }
}

// An edge tile is coded whole: LZW codes that fail in its rows below the
// picture fail the picture; codes that end there leave it whole.
TEST_F(TIFFCodec, EdgeTilesAreDecodedWholeBelowThePicture) {
  struct Case {
    const char* name;
    uint32_t tail;  // the code after the picture's 8 rows
    bool aborted;
  };
  const Case cases[] = {{"an invalid code below the picture", 500, true}, {"the end code below the picture", 257, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 16 x 8 grey picture in one 16 x 16 tile: a clear code, 128 literal
    // bytes for the rows inside the picture (9-bit codes while the table
    // stays below 510), then the tail.
    tifftest::BitWriter w;
    w.Put(256, 9);
    // The 128 literals i x 2 fill the 8 rows of 16 pixels, so pixel (x, y) is (16y + x) x 2, and
    // (5, 7) is 234. Each literal after the first adds a table entry, reaching 384 with 385 next:
    // 500 is undefined and 257 ends the data.
    for (int i = 0; i < 128; ++i) w.Put(uint32_t(i * 2), 9);
    w.Put(c.tail, 9);
    // A final end code after the tail.
    w.Put(257, 9);
    TiffBuilder t(true);
    const uint32_t at = t.Data(w.Bytes());
    t.Dir({{256, 3, 1, {16}}, {257, 3, 1, {8}}, {258, 3, 1, {8}}, {259, 3, 1, {5}}, {262, 3, 1, {1}},
           {277, 3, 1, {1}}, {322, 3, 1, {16}}, {323, 3, 1, {16}}, {324, 4, 1, {at}},
           {325, 4, 1, {uint32_t(w.Bytes().size())}}});
    const auto d = Decode(t.Bytes());
    EXPECT_EQ(d->aborted, c.aborted) << IETIFFLastError();
    ASSERT_EQ(d->bmp.GetWidth(), 16);
    ASSERT_EQ(d->bmp.GetHeight(), 8);
    // The rows inside the picture are read either way.
    EXPECT_EQ(d->bmp.GetPixelAsRGB(5, 7).g, uint8_t((7 * 16 + 5) * 2));
  }
}

// The old form of JPEG is read only when the JPEG process tag is absent or
// names the baseline process (1); any other process, including a LONG value
// that does not fit a signed number, leaves the compression to the strips,
// where compression 6 has no decoder.
TEST_F(TIFFCodec, OldStyleJpegOnlyForTheBaselineProcess) {
  const std::vector<uint8_t> stream = OrangeJpegBytes();
  ASSERT_FALSE(stream.empty());
  struct Case {
    const char* name;
    std::vector<E> process;  // the JPEG process tag, or none
    bool oldStyle;
  };
  const Case cases[] = {
      {"no process tag", {}, true},
      {"baseline process", {{512, 3, 1, {1}}}, true},
      {"lossless process", {{512, 3, 1, {14}}}, false},
      {"process 0xFFFFFFFF", {{512, 4, 1, {0xFFFFFFFFu}}}, false},
      {"process 0x80000000", {{512, 4, 1, {0x80000000u}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<E> tags = {{256, 3, 1, {16}}, {257, 3, 1, {8}}, {258, 3, 3, {8, 8, 8}}, {259, 3, 1, {6}},
                           {262, 3, 1, {6}}, {277, 3, 1, {3}}};
    // JPEGProc (512), as SHORT 1 or 14 or as one of the two LONG values.
    tags.insert(tags.end(), c.process.begin(), c.process.end());
    const auto d = Decode(OneStrip(tags, stream));
    if (c.oldStyle) {
      ASSERT_FALSE(d->aborted) << IETIFFLastError();
      ASSERT_EQ(d->bmp.GetWidth(), 16);
      ASSERT_EQ(d->bmp.GetHeight(), 8);
      EXPECT_NEAR(int(d->bmp.GetPixelAsRGB(15, 7).r), 180, 3);
    } else {
      EXPECT_TRUE(d->aborted) << "read as an old-style JPEG datastream";
      // The refusal names compression 6, the strips' own coding.
      EXPECT_NE(IETIFFLastError().find("compression 6"), std::string::npos) << IETIFFLastError();
    }
  }
}

// A JPEG datastream in the file, new style in one strip or old style, stops
// when the caller's progress handler sets the abort flag: the rest of the
// picture is not decoded.
TEST_F(TIFFCodec, JpegDataStopWhenTheCallerAborts) {
  TIEBitmap orange(16, 64, ieRGB24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 16; ++x) orange.SetPixelRGB24(x, y, TIERGB{.b = 60, .g = 120, .r = 180});
  TIOParamsVals jp;
  jp.JPEG_QUALITY = 100;
  bool encodeFailed = false;
  const std::vector<uint8_t> stream =
      WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeJpeg(s, orange, jp, progress); }, &encodeFailed);
  ASSERT_FALSE(encodeFailed);
  // 16 x 64 YCbCr with three 8-bit samples; only the compression differs between the two files.
  const std::vector<E> common = {{256, 3, 1, {16}}, {257, 3, 1, {64}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {6}},
                                 {277, 3, 1, {3}}};
  auto with = [&](std::vector<E> extra) {
    std::vector<E> tags = common;
    tags.insert(tags.end(), extra.begin(), extra.end());
    return tags;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {{"JPEG strip", OneStrip(with({{259, 3, 1, {7}}}), stream)},
                        {"old-style JPEG", OneStrip(with({{259, 3, 1, {6}}}), stream)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read whole first: the file is sound.
    const auto whole = Decode(c.file);
    ASSERT_FALSE(whole->aborted) << IETIFFLastError();
    ASSERT_EQ(whole->bmp.GetHeight(), 64);
    EXPECT_NEAR(int(whole->bmp.GetPixelAsRGB(15, 63).r), 180, 3);

    Decoded d;
    TIEMemStream s(c.file.data(), int64_t(c.file.size()));
    int reports = 0;
    TIEProgressRec rec;
    rec.Aborting = &d.aborted;
    rec.OnProgress = [&](void*, int) {
      ++reports;
      // The handler sets the flag on the first report.
      d.aborted = true;
    };
    DecodeTIFF(&d.bmp, s, d.pages, false, false, true, false, rec, &d.params);
    EXPECT_TRUE(d.aborted);
    EXPECT_EQ(reports, 1) << "the decoding goes on after the abort";
    // A picture that kept its full height must not have its last row decoded to the orange.
    if (d.bmp.GetHeight() == 64) {
      const TIERGB last = d.bmp.GetPixelAsRGB(15, 63);
      EXPECT_FALSE(std::abs(last.r - 180) <= 3 && std::abs(last.g - 120) <= 3 && std::abs(last.b - 60) <= 3)
          << "the last row was decoded";
    }
  }
}

TEST_F(TIFFCodec, BadInputIsRefusedWithAReason) {
  const std::vector<E> rgb = {{256, 3, 1, {4}}, {257, 3, 1, {4}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}},
                              {277, 3, 1, {3}}};
  // Each extra tag replaces any tag with the same number and is then appended; OneStrip sorts the
  // result.
  auto with = [&](std::vector<E> tags, std::vector<E> extra) {
    for (const E& e : extra) {
      tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const E& x) { return x.tag == e.tag; }), tags.end());
      tags.push_back(e);
    }
    return tags;
  };
  // 48 bytes: exactly 4 x 4 pixels of 3 samples.
  const std::vector<uint8_t> pixels(48, 100);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;  // part of the expected reason
  };
  // A directory whose next-directory link points back at itself.
  TiffBuilder loop(true);
  const uint32_t d0 = loop.Dir(with(rgb, {{273, 4, 1, {8}}}));
  loop.LinkLastTo(d0);
  // The directory at byte 56 in the pixel-limit message is the 8 header bytes plus the 48 of strip
  // data, since OneStrip places the data before the directory.
  const Case cases[] = {
      {"Deflate", OneStrip(with(rgb, {{259, 3, 1, {8}}}), pixels), "Deflate"},
      {"unknown compression", OneStrip(with(rgb, {{259, 3, 1, {34712}}}), pixels), "compression 34712"},
      {"YCbCr without JPEG", OneStrip(with(rgb, {{262, 3, 1, {6}}}), pixels), "YCbCr"},
      {"no size", OneStrip(with(rgb, {{256, 3, 1, {0}}}), pixels), "size"},
      {"above the pixel limit", OneStrip(with(rgb, {{256, 4, 1, {100000}}, {257, 4, 1, {100000}}}), pixels),
       "the directory claims 100000 x 100000 pixels, more than the limit of 178,956,970 pixels (page 0, directory at "
       "byte 56)"},
      {"huge tiles", OneStrip(with(rgb, {{322, 4, 1, {1u << 20}}, {323, 4, 1, {1u << 20}}}), pixels), "tiles"},
      {"1-bit tiles 12 wide",
       OneStrip({{256, 3, 1, {24}}, {257, 3, 1, {24}}, {262, 3, 1, {1}}, {322, 3, 1, {12}}, {323, 3, 1, {16}}},
                pixels),
       "multiple of 8"},
      {"planes that do not divide", OneStrip(with(rgb, {{284, 3, 1, {2}}}), pixels), "planes"},
      {"palette without colour map", OneStrip(with(rgb, {{262, 3, 1, {3}}, {277, 3, 1, {1}}, {258, 3, 1, {8}}}), pixels),
       "colour map"},
      {"no LZW decoder", {}, "LZW"},
      {"garbage LZW", OneStrip(with(rgb, {{259, 3, 1, {5}}}), tifftest::Noise(40, 3)), "damaged"},
      {"bits per sample 32", OneStrip(with(rgb, {{258, 3, 3, {32, 32, 32}}}), pixels), "not supported"},
      {"16-bit floating-point samples", OneStrip(with(rgb, {{258, 3, 3, {16, 16, 16}}, {339, 3, 3, {3, 3, 3}}}), pixels),
       "floating-point"},
      {"not TIFF", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0}, "not a TIFF"},
      {"BigTIFF, Intel order", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "is a BigTIFF, which is not read"},
      {"BigTIFF, Motorola order", {'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}, "BigTIFF"},
      {"13000 x 13000 from a strip of 48 bytes",
       OneStrip(with(rgb, {{256, 4, 1, {13000}}, {257, 4, 1, {13000}}}), pixels), "truncated"},
      {"the same in PackBits", OneStrip(with(rgb, {{256, 4, 1, {13000}}, {257, 4, 1, {13000}}, {259, 3, 1, {32773}}}), pixels),
       "truncated"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Decoded> d;
    // This case needs the global decoder cleared during the read, so it builds its file here and
    // restores the decoder right after.
    if (std::string(c.name) == "no LZW decoder") {
      TIFFLZWDecompressProc = nullptr;
      d = Decode(OneStrip(with(rgb, {{259, 3, 1, {5}}}), pixels));
      IERegisterTIFFLZWCodec();
    } else {
      d = Decode(c.file);
    }
    EXPECT_TRUE(d->aborted) << c.name;
    EXPECT_NE(IETIFFLastError().find(c.reason), std::string::npos)
        << c.name << ": reason \"" << IETIFFLastError() << "\"";
  }
  // A directory that links to itself ends the chain; the picture still reads.
  const auto looped = Decode(loop.Bytes());
  // The looping directory is read once: one page.
  EXPECT_EQ(looped->pages, 1);
}

// A refusal says where: where the directory chain ends when the page asked
// for is not there (a cut file), and which directory holds a picture of no size.
TEST_F(TIFFCodec, RefusalsSayWhereTheChainEndsAndWhichDirectoryIsWrong) {
  const std::vector<E> rgb = {{256, 3, 1, {4}}, {257, 3, 1, {4}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}},
                              {277, 3, 1, {3}}};
  const std::vector<uint8_t> whole = OneStrip(rgb, std::vector<uint8_t>(48, 100));  // its directory at byte 56
  // 56 is the 8-byte header plus 48 bytes of strip data; byte 4 is the low byte of the
  // first-directory offset.
  ASSERT_EQ(whole[4], 56);
  std::vector<uint8_t> noSize = OneStrip({{256, 3, 1, {0}}, {257, 3, 1, {4}}, {258, 3, 3, {8, 8, 8}}, {262, 3, 1, {2}},
                                          {277, 3, 1, {3}}},
                                         std::vector<uint8_t>(48, 100));
  // The 7-entry directory (five tags plus the two strip tags) starts at 56. Its count ends at 58
  // and the first entry, the width, at 70; the second would end at 82, past 80, so only 1 of 7
  // entries is read: width 4 and no height.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 80);
  // 57 bytes end inside the 2-byte entry count.
  const std::vector<uint8_t> cutAtCount(whole.begin(), whole.begin() + 57);
  // The first-directory offset bytes 0xE8, 0x03 give 1000, in a file of 20 bytes.
  const std::vector<uint8_t> farOff = {'I', 'I', 42, 0, 0xE8, 0x03, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    int page;
    std::string reason;
  } cases[] = {
      {"cut inside the entry count", cutAtCount, 0,
       "page 0 not found (0 pages): directory 0, at byte 56, is cut off by the end of the file (57 bytes)"},
      {"the page after a directory cut short", cut, 1,
       "page 1 not found (0 pages): directory 0, at byte 56, holds 7 entries and runs past the end of the file "
       "(80 bytes)"},
      {"first directory past the end", farOff, 0,
       "page 0 not found (0 pages): directory 0 would be at byte 1000, past the end of the file (20 bytes)"},
      {"a page after the last", whole, 2, "page 2 not found (1 pages): the chain ends after directory 0, at byte 56"},
      {"no size", noSize, 0, "the picture has no size: width 0, height 4 (page 0, directory at byte 56)"},
      {"directory cut short", cut, 0,
       "the picture has no size: width 4, height 0 (page 0, directory at byte 56, cut off by the end of the file "
       "after 1 of its 7 entries)"},
  };
  for (const auto& c : cases) {
    const auto d = Decode(c.file, false, c.page);
    EXPECT_TRUE(d->aborted) << c.name;
    // The whole message must match, not just a part of it.
    EXPECT_EQ(IETIFFLastError(), c.reason) << c.name;
  }
}

TEST_F(TIFFCodec, MissingAndTruncatedStripsLeaveWhiteRows) {
  const std::vector<E> grey = {{256, 3, 1, {4}}, {257, 3, 1, {4}}, {258, 3, 1, {8}}, {262, 3, 1, {1}}, {278, 3, 1, {2}}};
  // Two strips of two rows; the second lies past the end of the file.
  TiffBuilder t(true);
  const uint32_t first = t.Data(std::vector<uint8_t>(8, 40));
  auto tags = grey;
  // The second strip's offset, 100000, lies past the end of the file.
  tags.push_back({273, 4, 2, {first, 100000}});
  tags.push_back({279, 4, 2, {8, 8}});
  t.Dir(tags);
  const auto d = Decode(t.Bytes(), true);
  ASSERT_FALSE(d->aborted) << IETIFFLastError();
  EXPECT_EQ(d->bmp.GetScanline(1)[3], 40);
  // Row 2 starts the strip with no data, which a full read fills with white.
  EXPECT_EQ(d->bmp.GetScanline(2)[0], 255) << "rows without data are white";
  // Read as a thumbnail the same rows stay black.
  {
    TIEBitmap thumb;
    TIOParamsVals params;
    params.ISNATIVEPIXELFORMAT = true;
    bool aborted = false;
    int pages = 0;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    TIEMemStream s(t.Bytes().data(), int64_t(t.Bytes().size()));
    // The fourth argument true reads the file as a thumbnail.
    DecodeTIFF(&thumb, s, pages, true, false, true, false, rec, &params);
    ASSERT_FALSE(aborted) << IETIFFLastError();
    EXPECT_EQ(thumb.GetScanline(1)[3], 40);
    EXPECT_EQ(thumb.GetScanline(2)[0], 0) << "a thumbnail's rows without data are black";
  }
  // One strip after the directory whose byte count runs past the end of the
  // file: the rows present are read. (Built twice: the first build tells
  // where the data will start.)
  std::vector<uint8_t> cut;
  uint32_t dataAt = 0;
  // Pass 1 writes a placeholder offset of 0 and learns where Data places the strip. Pass 2 writes
  // a directory of the same size with that offset, so the data land where the offset says.
  for (int pass = 0; pass < 2; ++pass) {
    TiffBuilder b(true);
    auto stripTags = grey;
    stripTags.push_back({273, 4, 1, {dataAt}});
    stripTags.push_back({279, 4, 1, {16}});
    b.Dir(stripTags);
    dataAt = b.Data(std::vector<uint8_t>(16, 70));
    cut = b.Bytes();
  }
  // Keeps 10 of the 16 bytes: rows 0 and 1 whole, 2 bytes of row 2, none of row 3.
  cut.resize(size_t(dataAt) + 10);
  const auto c = Decode(cut, true);
  ASSERT_FALSE(c->aborted);
  EXPECT_EQ(c->bmp.GetScanline(1)[3], 70);
  EXPECT_EQ(c->bmp.GetScanline(3)[0], 255);
}

// Counts that do not fit the picture: a rows-per-strip of 0 reads the one
// strip as the whole picture, and tile offsets past the picture's tiles are
// not read (they would land below it).
TEST_F(TIFFCodec, StripAndTileCountsOutsideThePicture) {
  std::vector<uint8_t> pixels(16);
  // Sixteen different values, 5 to 155, so any misplaced or junk byte shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 10 + 5);
  const std::vector<E> grey = {{256, 3, 1, {4}}, {257, 3, 1, {4}}, {258, 3, 1, {8}}, {262, 3, 1, {1}}};
  struct Case {
    const char* name;
    std::vector<E> (*layout)(uint32_t at, uint32_t junk);
  };
  const Case cases[] = {
      {"rows per strip 0",
       [](uint32_t at, uint32_t) {
         // RowsPerStrip 0 with one 16-byte strip holding all four rows.
         return std::vector<E>{{273, 4, 1, {at}}, {278, 3, 1, {0}}, {279, 4, 1, {16}}};
       }},
      {"three tile offsets more than the picture has tiles",
       [](uint32_t at, uint32_t junk) {
         // 4 x 4 tiles on a 4 x 4 picture make one tile; the three 0xEE offsets would fall below
         // the picture.
         return std::vector<E>{{322, 3, 1, {4}}, {323, 3, 1, {4}}, {324, 4, 4, {at, junk, junk, junk}},
                               {325, 4, 4, {16, 16, 16, 16}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t(true);
    const uint32_t at = t.Data(pixels);
    const uint32_t junk = t.Data(std::vector<uint8_t>(16, 0xEE));
    auto tags = grey;
    for (const E& e : c.layout(at, junk)) tags.push_back(e);
    t.Dir(tags);
    const auto d = Decode(t.Bytes(), true);
    ASSERT_FALSE(d->aborted) << IETIFFLastError();
    ASSERT_EQ(d->bmp.GetPixelFormat(), ieGray8);
    ASSERT_EQ(d->bmp.GetWidth(), 4);
    ASSERT_EQ(d->bmp.GetHeight(), 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(d->bmp.GetScanline(y)[x], pixels[size_t(y * 4 + x)]) << x << "," << y;
  }
}

// ---- through the load/save component ----------------------------------------------------

TEST_F(TIFFCodec, FilesAndStreamsThroughTheLoadSaveComponent) {
  const auto folder = testsupport::MakeTempDir("tiffio");
  auto picture = ColourPicture(33, 21);
  {
    // A file by extension, and back by content.
    TImagingIO io;
    io.SetAttachedIEBitmap(picture.get());
    io.Params().TIFF_COMPRESSION = 5;
    // The extension picks TIFF; the reader below finds the format from the content alone.
    io.SaveToFile(folder / "a.tif");
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    TIEBitmap back;
    TImagingIO reader;
    reader.SetAttachedIEBitmap(&back);
    reader.LoadFromFileDetected(folder / "a.tif");
    ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
    EXPECT_EQ(reader.Params().FILETYPE, ioTIFF);
    EXPECT_EQ(MaxDifference(*picture, back), 0);
  }
  {
    // Two pictures back to back in one stream with stream headers: the
    // offsets of each count from its own header.
    auto second = TwoColourPicture(17, 9);
    TMemoryStream s;
    TImagingIO io;
    io.StreamHeaders = true;
    io.SetAttachedIEBitmap(picture.get());
    io.SaveTIFFStream(s);
    io.SetAttachedIEBitmap(second.get());
    io.Params().TIFF_COMPRESSION = 4;
    io.Params().BITSPERSAMPLE = io.Params().SAMPLESPERPIXEL = 1;
    io.SaveTIFFStream(s);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    s.SetPosition(0);
    TIEBitmap a, b;
    TImagingIO reader;
    reader.StreamHeaders = true;
    reader.SetAttachedIEBitmap(&a);
    // LoadTIFFStream returns the page count of the picture it read and leaves the stream after it,
    // so the second call reads the second picture.
    EXPECT_EQ(reader.LoadTIFFStream(s), 1) << "the page count of the picture read";
    ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
    reader.SetAttachedIEBitmap(&b);
    EXPECT_EQ(reader.LoadTIFFStream(s), 1);
    ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
    // Both pictures are consumed, leaving the stream at its end.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(MaxDifference(*picture, a), 0);
    EXPECT_EQ(MaxDifference(*second, b), 0);
  }
  {
    // A file the codec refuses says why.
    const std::vector<uint8_t> deflate = OneStrip({{256, 3, 1, {2}}, {257, 3, 1, {2}}, {259, 3, 1, {8}}}, {1, 2, 3, 4});
    // The 2 x 2 file's directory lies at byte 12: 8 header bytes and 4 data bytes.
    std::ofstream(folder / "d.tif", std::ios::binary).write(reinterpret_cast<const char*>(deflate.data()), 
                                                            std::streamsize(deflate.size()));
    TIEBitmap back;
    TImagingIO reader;
    reader.SetAttachedIEBitmap(&back);
    reader.LoadFromFile(folder / "d.tif");
    EXPECT_TRUE(reader.Aborting);
    EXPECT_EQ(reader.AbortReason, "TIFF: Deflate compression is not supported (page 0, directory at byte 12)");
    EXPECT_EQ(reader.LoadTIFFFile(folder / "d.tif"), 0) << "a file that cannot be read has no pages to tell of";
  }
  {
    // Loading a page tells how many pages the file has.
    TImagingIO writer;
    writer.SetAttachedIEBitmap(picture.get());
    // Each InsertTIFFFile call adds one page and returns the new count.
    for (int page = 0; page < 3; ++page) ASSERT_EQ(writer.InsertTIFFFile(folder / "pages.tif"), page + 1);
    TIEBitmap back;
    TImagingIO reader;
    reader.SetAttachedIEBitmap(&back);
    // Index 1 reads the second of the three identical pages.
    reader.Params().SetImageIndex(1);
    EXPECT_EQ(reader.LoadTIFFFile(folder / "pages.tif"), 3);
    ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
    EXPECT_EQ(MaxDifference(*picture, back), 0);
    reader.Params().SetImageIndex(0);
    // Index 0 again for the one-page file.
    EXPECT_EQ(reader.LoadTIFFFile(folder / "a.tif"), 1);
  }
}

TEST_F(TIFFCodec, FloatAndCIELabPicturesAreWrittenAsColour) {
  auto source = ColourPicture(16, 8);
  // Float and CIELab layouts, converted from the same gradient.
  for (TIEPixelLayout layout : {ie32f, ieCIELab}) {
    auto picture = Convert(*source, layout);
    TIOParamsVals params;
    const Coded coded = Encode(*picture, params);
    ASSERT_FALSE(coded.aborted);
    const Dir dir(coded.bytes);
    // RGB photometric with three samples for both layouts.
    EXPECT_EQ(dir.Int(262), 2);
    EXPECT_EQ(dir.Int(277), 3);
    const auto back = Decode(coded.bytes);
    // Compared with the picture converted to RGB24, not with the original gradient.
    EXPECT_EQ(MaxDifference(*Convert(*picture, ieRGB24), back->bmp), 0) << "layout " << int(layout);
  }
}

// Small files of every kind and the inputs the fuzz target once failed on
// (tests/data/tiff_reader): each reads without harm and writes again.
TEST_F(TIFFCodec, FuzzSeedsAndReproducersReadAndWriteAgain) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::DataDir() / "tiff_reader")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto d = Decode(bytes, true);
    ++files;
    // A refused file must leave a reason.
    if (d->aborted) {
      EXPECT_FALSE(IETIFFLastError().empty()) << entry.path().filename();
      continue;
    }
    EXPECT_FALSE(d->bmp.IsEmpty()) << entry.path().filename();
    // Written again with the parameters the reading left.
    const Coded again = Encode(d->bmp, d->params);
    EXPECT_FALSE(again.aborted) << entry.path().filename() << ": " << IETIFFLastError();
    const auto back = Decode(again.bytes);
    ASSERT_FALSE(back->aborted) << entry.path().filename();
    EXPECT_EQ(back->bmp.GetWidth(), d->bmp.GetWidth()) << entry.path().filename();
  }
  // More than 10 files proves the data directory was found and walked.
  EXPECT_GT(files, 10);
}

// ---- detection -----------------------------------------------------------------------

TEST_F(TIFFCodec, DetectionAndCameraRawFiles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tiff, raw;
  };
  TiffBuilder plain(true);
  plain.Dir({{256, 3, 1, {640}}, {257, 3, 1, {480}}, {262, 3, 1, {2}}});
  // Motorola order with the CFA photometric 32803.
  TiffBuilder cfa(false);
  cfa.Dir({{256, 3, 1, {640}}, {257, 3, 1, {480}}, {262, 3, 1, {32803}}});
  TiffBuilder dng(true);
  // DNGVersion (50706).
  dng.Dir({{256, 3, 1, {256}}, {50706, 1, 4, {1, 4, 0, 0}}});
  TiffBuilder ep(true);
  // SubIFDs (330) and TIFF/EPStandardID (37398).
  ep.Dir({{256, 3, 1, {160}}, {257, 3, 1, {120}}, {330, 4, 1, {8}}, {37398, 1, 4, {1, 0, 0, 0}}});
  // The first-directory offset 0xFF is 255, beyond the 10 bytes; eight bytes hold a header and
  // nothing after it.
  const Case cases[] = {
      {"Intel TIFF", plain.Bytes(), true, false},
      {"CFA photometric", cfa.Bytes(), true, true},
      {"DNG version", dng.Bytes(), true, true},
      {"TIFF/EP with a small preview", ep.Bytes(), true, true},
      {"first directory beyond the data", {'I', 'I', 42, 0, 0xFF, 0, 0, 0, 0, 0}, false, false},
      {"Motorola with 0xBA", {'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA, 0}, false, false},
      {"eight bytes only", {'I', 'I', 42, 0, 8, 0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    TIEMemStream s(c.bytes.data(), int64_t(c.bytes.size()));
    EXPECT_EQ(DetectTIFF(s), c.tiff) << c.name;
    EXPECT_EQ(s.Position(), 0) << c.name;
    EXPECT_EQ(DetectRawCameraTIFF(s), c.raw) << c.name;
    EXPECT_EQ(s.Position(), 0) << c.name;
    // DetectStreamFormat names TIFF only for TIFF files that are not camera raw.
    EXPECT_EQ(DetectStreamFormat(s) == ioTIFF, c.tiff && !c.raw) << c.name;
  }
  // From a position inside the stream: the header is read there, but the
  // first-directory offset is held against the whole stream's size, the
  // Motorola test byte is the stream's ninth, and the camera-raw directory
  // offset counts from the stream's start.
  struct AtCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tiff, raw;
  };
  const std::vector<uint8_t> junk = {'j', 'u', 'n', 'k'};
  auto after = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> b = junk;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // Read from position 4. The Motorola header fills bytes 4 to 11 with 0xBA at byte 12, while the
  // stream's ninth byte is 0. Offset 10 is below the stream's 14 bytes, but counted from the
  // header it would fall at their end. The CFA directory at offset 12 from the stream's start
  // follows the header: one entry, 262 SHORT 32803.
  const AtCase atCases[] = {
      {"Motorola with 0xBA right after its header", after({'M', 'M', 0, 42, 0, 0, 0, 8, 0xBA, 0, 0, 0}), true, false},
      {"offset below the stream's size only", after({'I', 'I', 42, 0, 10, 0, 0, 0, 0, 0}), true, false},
      {"CFA directory at a stream offset",
       after({'I', 'I', 42, 0, 12, 0, 0, 0, 1, 0, 6, 1, 3, 0, 1, 0, 0, 0, 0x23, 0x80, 0, 0, 0, 0, 0, 0}), true, true},
  };
  for (const AtCase& c : atCases) {
    TIEMemStream s(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(4);
    EXPECT_EQ(DetectTIFF(s), c.tiff) << c.name;
    // Detection restores the starting position 4, not position 0.
    EXPECT_EQ(s.Position(), 4) << c.name;
    EXPECT_EQ(DetectRawCameraTIFF(s), c.raw) << c.name;
    EXPECT_EQ(s.Position(), 4) << c.name;
  }
}

// A transform cached on the file's profile by an earlier conversion is freed
// when the call ends, also when no pixels are decoded: the next conversion
// creates a new one instead of reusing it.
TEST_F(TIFFCodec, CallFreesTheCachedTransformOfTheInputProfile) {
  struct Case {
    const char* name;
    bool paramsOnly, withBitmap;
  } cases[] = {
      {"parameters only", true, true},
      {"no picture to fill", false, false},
      {"pixels decoded", false, true},
  };
  for (const Case& c : cases) {
    TiffBuilder t(true);
    // A 1 x 1 RGB picture of black, with no photometric tag.
    const uint32_t strip = t.Data({0, 0, 0});
    t.Dir({{256, 3, 1, {1}}, {257, 3, 1, {1}}, {258, 3, 3, {8, 8, 8}}, {277, 3, 1, {3}},
           {273, 4, 1, {strip}}, {279, 4, 1, {3}}});
    TIOParamsVals params;
    TIEICC& input = params.GetInputICC();
    input.LoadSRGBProfile();
    const auto wide = AdobeLikeProfileBytes();
    ASSERT_TRUE(params.DEFAULT_ICC.Obtain().LoadFromBuffer(wide.data(), int32_t(wide.size())));
    uint8_t in[3] = {0, 255, 0}, out[3] = {};
    // One transform from sRGB to the wide profile is created and cached on the input profile.
    ASSERT_TRUE(input.TransformPixels(params.DEFAULT_ICC.Obtain(), kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
    ASSERT_EQ(input.TransformsCreated(), 1) << c.name;

    TIEBitmap bmp;
    int pages = 0;
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    // A null pointer when no bitmap is to be filled; paramsOnly is the eighth argument.
    DecodeTIFF(c.withBitmap ? &bmp : nullptr, t.Stream(), pages, false, false, true, c.paramsOnly, rec, &params);
    ASSERT_FALSE(aborted) << c.name << ": " << IETIFFLastError();
    EXPECT_EQ(pages, 1) << c.name;

    ASSERT_TRUE(input.TransformPixels(params.DEFAULT_ICC.Obtain(), kICCRGB24, 1, out, in, 0, 0, kICCRGB24));
    // A count of 2 means the call freed the cached transform and a new one was made.
    EXPECT_EQ(input.TransformsCreated(), 2) << c.name;
  }
}
