// The Photoshop reader on files made in the test: every colour mode, raw and
// PackBits data, 8 and 16 bits, extra channels, bad files; and the
// "Photoshop" record of the format registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/extra_read_formats.h"
#include "formats/photoshop_reader.h"
#include "formats/psd_test_writer.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/parallel.h"
#include "platform/streams.h"

namespace {

using psdtest::Bytes;
using psdtest::Plane;
using psdtest::Spec;

// Rewinds to 0 after the write because the write leaves the position at the end of the data.
void LoadBytes(TPSDGraphic& psd, const Bytes& file) {
  TMemoryStream s;
  s.Write(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  psd.LoadFromStream(s);
}

// Pixel (x, y) of a 24- or 32-bit bitmap as blue, green, red(, alpha).
std::vector<int> Pixel(const TBitmap& b, int x, int y) {
  // Only pf32bit gives 4 bytes per pixel; every other format is read as 3. The bytes are returned
  // in storage order, so callers expect blue first.
  const int n = b.PixelFormat() == pf32bit ? 4 : 3;
  const uint8_t* p = b.ScanLine(y) + n * x;
  return std::vector<int>(p, p + n);
}

// Builds a picture spec with one plane per channel. The first 10 columns hold 200 in every
// channel, which gives runs for PackBits. The rest vary with x, y and the channel, so the channels
// differ and literal stretches appear.
Spec Colour(uint16_t mode, uint16_t channels, uint16_t depth, bool rle) {
  Spec s;
  s.mode = mode;
  s.channels = channels;
  s.depth = depth;
  s.rle = rle;
  s.width = 37;  // odd, and long enough for runs and literals
  s.height = 5;
  // At 16 bits each value is the 8-bit one times 257, plus 3 on odd columns, so the two bytes of a
  // sample differ there. The tests divide by 257 to get the 8-bit value they expect back.
  const int scale = depth == 16 ? 257 : 1;
  for (int c = 0; c < channels; ++c)
    s.planes.push_back(Plane(s.width, s.height, [&](uint32_t x, uint32_t y) {
      return ((x < 10 ? 200 : (x * 7 + y * 31 + c * 50) % 256)) * scale + (depth == 16 ? (x & 1) * 3 : 0);
    }));
  return s;
}

// Covers RGB (mode 3, three channels) at 8 and 16 bits, raw and PackBits, and checks every pixel.
TEST(PSDReader, RGBFilesRawAndRunLength) {
  for (uint16_t depth : {8, 16})
    for (bool rle : {false, true}) {
      const Spec s = Colour(3, 3, depth, rle);
      TPSDGraphic psd;
      LoadBytes(psd, psdtest::Make(s));
      ASSERT_EQ(psd.PixelFormat(), pf24bit);
      ASSERT_EQ(psd.Width(), 37);
      ASSERT_EQ(psd.Height(), 5);
      const int scale = depth == 16 ? 257 : 1;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
          const size_t i = size_t(y * 37 + x);
          // Planes are red, green, blue, and bitmap bytes run blue, green, red, so the expected
          // order is planes 2, 1, 0.
          const std::vector<int> want = {s.planes[2][i] / scale, s.planes[1][i] / scale, s.planes[0][i] / scale};
          ASSERT_EQ(Pixel(psd, x, y), want) << depth << " bits, rle " << rle << " at " << x << "," << y;
        }
      EXPECT_EQ(psd.ImageProperties().Coding, rle ? ctPackedBits : ctNone);
      EXPECT_EQ(psd.ImageProperties().SampleBits, depth);
    }
}

TEST(PSDReader, AlphaAndExtraChannels) {
  // Four channels: 32-bit with alpha; five: the fifth is ignored. With 259
  // the stored count's low byte says 3, but the row-length table and the
  // data still hold 259 channels: the colours come from the first four.
  for (uint16_t channels : {4, 5, 259}) {
    const Spec s = Colour(3, channels, 8, true);
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf32bit) << channels;
    EXPECT_EQ(psd.ImageProperties().SampleCount, 4);
    // The expected channel count is the stored low byte: 4 stays 4, 5 stays 5, and 259 = 0x103
    // gives 3. SampleCount is 4 in all three cases.
    EXPECT_EQ(psd.ImageProperties().ChannelCount, channels & 0xFF);
    const size_t i = 3 * 37 + 20;
    // The fourth plane becomes the fourth byte of the 32-bit pixel, after blue, green and red.
    EXPECT_EQ(Pixel(psd, 20, 3), (std::vector<int>{s.planes[2][i], s.planes[1][i], s.planes[0][i], s.planes[3][i]}));
  }
}

TEST(PSDReader, GreyWithExtraChannelsAndBitmapModeAtEightBits) {
  // A grey picture with an alpha channel: its first channel as 8-bit grey.
  const Spec grey = Colour(1, 2, 8, true);
  TPSDGraphic a;
  LoadBytes(a, psdtest::Make(grey));
  ASSERT_EQ(a.PixelFormat(), pf8bit);
  for (int x = 0; x < 37; ++x) ASSERT_EQ(a.ScanLine(3)[x], grey.planes[0][size_t(3 * 37 + x)]) << x;
  // Bitmap mode stored at 8 bits: grey with white first.
  const Spec bitmap = Colour(0, 1, 8, false);
  TPSDGraphic b;
  LoadBytes(b, psdtest::Make(bitmap));
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Palette()[0], (TRGBQuad{255, 255, 255, 0}));
  EXPECT_EQ(b.Palette()[255], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(b.ScanLine(4)[20], bitmap.planes[0][4 * 37 + 20]);
}

TEST(PSDReader, GreyAndIndexedPicturesReadOnlyTheirFirstChannel) {
  // The data of the channels after the first is not read: a file cut inside
  // them still gives the whole picture.
  struct Case {
    uint16_t mode;
    bool rle;
  };
  for (const Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
    Spec s = Colour(c.mode, 2, 8, c.rle);
    if (c.mode == 2) {
      // Indexed mode gets a 768-byte colour table. Only the index plane is compared below, so the
      // table's contents do not matter here.
      for (int i = 0; i < 768; ++i) s.colourData.push_back(uint8_t(255 - i / 3));
    }
    Bytes file = psdtest::Make(s);
    // Dropping the last 10 bytes cuts into the second channel only. The load must still succeed
    // with the first plane whole.
    file.resize(file.size() - 10);
    TPSDGraphic psd;
    ASSERT_NO_THROW(LoadBytes(psd, file)) << "mode " << c.mode << (c.rle ? " packed" : " raw");
    ASSERT_EQ(psd.PixelFormat(), pf8bit);
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x)
        ASSERT_EQ(psd.ScanLine(int(y))[x], s.planes[0][y * s.width + x]) << "mode " << c.mode << " at " << x << "," << y;
  }
}

TEST(PSDReader, PicturesWithoutRowsOrColumnsLoadEmpty) {
  struct Case {
    uint32_t width, height;
    uint16_t mode, channels;
    bool rle;
  };
  const std::vector<Case> cases = {
      {0, 5, 3, 3, false}, {0, 5, 3, 3, true}, {7, 0, 3, 3, false}, {7, 0, 3, 3, true},
      {0, 5, 1, 1, true},  {7, 0, 1, 1, false}, {0, 0, 4, 4, false},
  };
  for (const Case& c : cases) {
    Spec s = Colour(c.mode, c.channels, 8, c.rle);
    s.width = c.width;
    s.height = c.height;
    // With no rows or no columns there are no pixels, so the planes are emptied before the file is
    // made.
    for (auto& plane : s.planes) plane.clear();
    TPSDGraphic psd;
    ASSERT_NO_THROW(LoadBytes(psd, psdtest::Make(s))) << c.width << " x " << c.height << " mode " << c.mode;
    EXPECT_TRUE(psd.Empty()) << c.width << " x " << c.height;
    // The header's sizes are still reported in the properties, though the bitmap is empty.
    EXPECT_EQ(psd.ImageProperties().Width, c.width);
    EXPECT_EQ(psd.ImageProperties().Height, c.height);
  }
}

TEST(PSDReader, PackedColourDataRunsOnAcrossRowEnds) {
  // 2 x 2 RGB whose channels each hold one run of four bytes, the table
  // giving the first row all of it and the second none: the data is decoded
  // in one pass, so the run fills both rows.
  Spec s = Colour(3, 3, 8, false);
  s.width = s.height = 2;
  s.planes.assign(3, std::vector<uint16_t>(4, 0));
  Bytes file = psdtest::Make(s);
  // The file is kept up to the 26-byte header and the three 4-byte section lengths, and the rest
  // is written by hand. The new part is compression word 1, a row-length table of 2 then 0 for
  // each channel, and one PackBits run per channel. The control byte 0xFD is -3, which repeats the
  // next byte 1 - (-3) = 4 times.
  file.resize(26 + 12);
  psdtest::Put16(file, 1);
  for (int c = 0; c < 3; ++c) {
    psdtest::Put16(file, 2);
    psdtest::Put16(file, 0);
  }
  file.insert(file.end(), {0xFD, 10, 0xFD, 20, 0xFD, 30});
  TPSDGraphic psd;
  LoadBytes(psd, file);
  ASSERT_EQ(psd.PixelFormat(), pf24bit);
  // Red is 10, green 20 and blue 30 in both rows. Bitmap order makes that {30, 20, 10} at (0, 0)
  // and at (1, 1), the second row getting its bytes from the run.
  EXPECT_EQ(Pixel(psd, 0, 0), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(Pixel(psd, 1, 1), (std::vector<int>{30, 20, 10}));
}

TEST(PSDReader, VersionWordsOtherThanTheLargeDocumentsReadAsVersionOne) {
  // Version words 0 and 3 both load like version 1. The refusal cases show that version 2 is
  // refused.
  for (uint16_t version : {0, 3}) {
    Spec s = Colour(3, 3, 8, false);
    s.version = version;
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf24bit) << version;
    const size_t i = 2 * 37 + 9;
    EXPECT_EQ(Pixel(psd, 9, 2), (std::vector<int>{s.planes[2][i], s.planes[1][i], s.planes[0][i]})) << version;
  }
}

TEST(PSDReader, IndexedWithoutAColourTableKeepsTheBitmapsPalette) {
  Spec s = Colour(2, 1, 8, false);
  s.planes.resize(1);
  TPSDGraphic psd;
  LoadBytes(psd, psdtest::Make(s));
  ASSERT_EQ(psd.PixelFormat(), pf8bit);
  // With no colour table the palette must equal that of a freshly made 8-bit bitmap. The index
  // bytes are still copied as stored.
  EXPECT_EQ(psd.Palette(), TBitmap(1, 1, pf8bit).Palette());
  EXPECT_EQ(psd.ScanLine(2)[5], s.planes[0][2 * 37 + 5]);
}

TEST(PSDReader, CMYKIsStoredInverted) {
  Spec s;
  s.mode = 4;
  s.channels = 4;
  s.width = 3;
  s.height = 1;
  // Stored values are 255 minus the ink: no ink, full cyan, a mix.
  s.planes = {{255, 0, 127}, {255, 255, 191}, {255, 255, 223}, {255, 255, 155}};
  // Take the third pixel, with inks 128, 64, 32 and 100 (so 255 - K = 155). Red = 127 x 155 / 255
  // = 77 and green = 191 x 155 / 255 = 116. Blue = 223 x 155 / 255 = 135.5, kept as 135, so the
  // division truncates.
  for (bool rle : {false, true}) {
    s.rle = rle;
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf24bit);
    EXPECT_EQ(Pixel(psd, 0, 0), (std::vector<int>{255, 255, 255})) << "no ink is white";
    EXPECT_EQ(Pixel(psd, 1, 0), (std::vector<int>{255, 255, 0})) << "cyan";
    // Inks 128, 64, 32, 100: (255 - X)(255 - K) / 255 each.
    EXPECT_EQ(Pixel(psd, 2, 0), (std::vector<int>{135, 116, 77}));
  }
}

TEST(PSDReader, GreyBitmapIndexedDuotoneAndLab) {
  {  // grey, 8 and 16 bits: an 8-bit grey palette picture
    for (uint16_t depth : {8, 16}) {
      Spec s = Colour(1, 1, depth, true);
      TPSDGraphic psd;
      LoadBytes(psd, psdtest::Make(s));
      ASSERT_EQ(psd.PixelFormat(), pf8bit) << depth;
      ASSERT_EQ(psd.Palette().size(), 256u);
      // Grey pictures get a 256-entry grey ramp, so entry 77 is (77, 77, 77). Each pixel byte is
      // the grey level itself, divided by 257 for 16-bit files.
      EXPECT_EQ(psd.Palette()[77], (TRGBQuad{77, 77, 77, 0}));
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(psd.ScanLine(4)[x], s.planes[0][size_t(4 * 37 + x)] / (depth == 16 ? 257 : 1)) << depth << " " << x;
    }
  }
  {  // bitmap mode: 1 bit, white first
    Spec s;
    s.mode = 0;
    s.channels = 1;
    s.depth = 1;
    s.width = 10;
    s.height = 2;
    // A plane value of 1 marks black, because palette entry 1 is black and entry 0 white in bitmap
    // mode.
    s.planes = {Plane(10, 2, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; })};
    for (bool rle : {false, true}) {
      s.rle = rle;
      TPSDGraphic psd;
      LoadBytes(psd, psdtest::Make(s));
      ASSERT_EQ(psd.PixelFormat(), pf1bit);
      ASSERT_EQ(psd.Palette().size(), 2u);
      EXPECT_EQ(psd.Palette()[0], (TRGBQuad{255, 255, 255, 0}));
      EXPECT_EQ(psd.Palette()[1], (TRGBQuad{0, 0, 0, 0}));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
          EXPECT_EQ(psd.GetPixel(x, y), (x + y) % 3 == 0 ? clBlack : clWhite) << x << "," << y;
    }
  }
  {  // indexed, with a colour table longer than 768 bytes
    Spec s;
    s.mode = 2;
    s.channels = 1;
    s.width = 4;
    s.height = 1;
    s.planes = {{0, 1, 255, 7}};
    // The table holds 256 reds, then 256 greens, then 256 blues, followed by 12 more bytes. Only
    // the first 768 bytes count. For example, index 255 gives red 255, green 255 - 255 = 0 and
    // blue 255 / 2 = 127, and index 7 gives (7, 248, 3).
    s.colourData.assign(768 + 12, 0xEE);
    for (int i = 0; i < 256; ++i) {
      s.colourData[size_t(i)] = uint8_t(i);
      s.colourData[size_t(256 + i)] = uint8_t(255 - i);
      s.colourData[size_t(512 + i)] = uint8_t(i / 2);
    }
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf8bit);
    ASSERT_EQ(psd.Palette().size(), 256u);
    EXPECT_EQ(psd.GetPixel(2, 0), RGB(255, 0, 127));
    EXPECT_EQ(psd.GetPixel(3, 0), RGB(7, 248, 3));
  }
  {  // duotone: grey, its duotone settings skipped
    Spec s = Colour(8, 1, 8, false);
    // The 150 bytes of duotone data are passed over by their length, and the picture reads as
    // plain grey.
    s.colourData.assign(150, 0x42);
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf8bit);
    EXPECT_EQ(psd.ScanLine(2)[30], s.planes[0][2 * 37 + 30]);
  }
  {  // L*a*b*: lightness 255 is white, 0 black
    Spec s;
    s.mode = 9;
    s.channels = 3;
    s.width = 2;
    s.height = 1;
    // Lightness 255 and 0 with both colour channels at 128 must give exact white and black.
    s.planes = {{255, 0}, {128, 128}, {128, 128}};
    TPSDGraphic psd;
    LoadBytes(psd, psdtest::Make(s));
    ASSERT_EQ(psd.PixelFormat(), pf24bit);
    EXPECT_EQ(psd.GetPixel(0, 0), clWhite);
    EXPECT_EQ(psd.GetPixel(1, 0), clBlack);
  }
}

TEST(PSDReader, SectionsAreSkippedByTheirLengths) {
  Spec s = Colour(3, 3, 8, true);
  // A 1000-byte resources section and a 333-byte layers section lie between the header and the
  // pixels. The last pixel of the last row only matches if both are skipped by their declared
  // lengths.
  s.resources.assign(1000, 0x38);
  s.layers.assign(333, 0x42);
  TPSDGraphic psd;
  LoadBytes(psd, psdtest::Make(s));
  const size_t i = 4 * 37 + 36;
  EXPECT_EQ(Pixel(psd, 36, 4), (std::vector<int>{s.planes[2][i], s.planes[1][i], s.planes[0][i]}));
}

TEST(PSDReader, StreamTestAndSignature) {
  Spec s = Colour(3, 3, 8, false);
  Bytes good = psdtest::Make(s);
  TMemoryStream m;
  m.Write(good.data(), int64_t(good.size()));
  m.SetPosition(0);
  EXPECT_TRUE(TPSDGraphic::IsValidStream(m));
  EXPECT_EQ(m.Position(), 0);
  // A lower-case signature passes the stream test but does not load.
  s.signature = "8bps";
  const Bytes lower = psdtest::Make(s);
  TMemoryStream l;
  l.Write(lower.data(), int64_t(lower.size()));
  l.SetPosition(0);
  EXPECT_TRUE(TPSDGraphic::IsValidStream(l));
  TPSDGraphic psd;
  try {
    psd.LoadFromStream(l);
    ADD_FAILURE() << "a lower-case signature loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected PSD or PDD image format: the signature at byte 0 is \"8bps\", not \"8BPS\".");
  }
  // 26 bytes or fewer: no, and the position stays.
  TMemoryStream shortStream;
  // Exactly the 26 header bytes is still too short for the stream test. The test also leaves the
  // position where it was.
  shortStream.Write(good.data(), 26);
  shortStream.SetPosition(0);
  EXPECT_FALSE(TPSDGraphic::IsValidStream(shortStream));
  EXPECT_EQ(shortStream.Position(), 0);
}

TEST(PSDReader, FilesItCannotReadAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Spec&)> change;
    std::function<void(Bytes&)> damage;
    std::string message;  // how the message begins; the stream read error says where the file ends
  };
  // A stream read error's message always starts with this prefix. The cases below that use it give
  // only how the message begins, because the rest says how much of the file is left.
  const std::string read = "Stream read error in PSD or PDD file: ";
  // Bits and channels the colour manager cannot take are refused in its
  // own words; a channel count that gives no bitmap format, in the
  // platform's.
  const std::vector<Case> cases = {
      {"unknown colour mode", [](Spec& s) { s.mode = 5; }, nullptr, "Color conversion failed. Could not find a proper method."},
      {"RGB with two channels", [](Spec& s) { s.channels = 2; s.planes.resize(2); }, nullptr, "Invalid pixel format"},
      {"CMYK with three channels", [](Spec& s) { s.mode = 4; }, nullptr,
       "Color conversion failed. The row has fewer sample planes than the color scheme needs."},
      {"CMYK with one channel", [](Spec& s) { s.mode = 4; s.channels = 1; s.planes.resize(1); }, nullptr,
       "Color conversion failed. The row has fewer sample planes than the color scheme needs."},
      {"32-bit samples", [](Spec& s) { s.depth = 32; }, nullptr, "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16."},
      {"1-bit RGB", [](Spec& s) { s.depth = 1; }, nullptr, "Color conversion failed. Could not find a proper method."},
      {"no channels", [](Spec& s) { s.channels = 0; s.planes.clear(); }, nullptr,
       "Sample count per pixel does not correspond to the given color scheme."},
      {"depth 0", [](Spec& s) { s.depth = 0; }, nullptr, "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16."},
      {"packed rows too short for the picture", [](Spec& s) { s.rle = true; },
       [](Bytes& b) { b[19] = 0x7F; }, read + "its table of packed row lengths at byte 40 gives 450 bytes, too few for 8323109 x 5 pixels."},  // 8 million pixels wide
      // About 1 KB that declares 13000 x 13000 pixels: refused before the picture is made.
      {"13000 x 13000 raw from 1 KB", nullptr,
       [](Bytes& b) {
         // Bytes 16-17 and 20-21 are the low halves of the height (bytes 14-17) and the width
         // (bytes 18-21). Setting them to 0x32C8 = 13000 gives 13000 x 13000 in a file cut to 1000
         // bytes. Raw data would need 13000 x 13000 x 3 = 507000000 bytes. The refusal must come
         // from comparing that with what is left, not from making the picture.
         b[16] = b[20] = 0x32, b[17] = b[21] = 0xC8;
         b.resize(1000, 0);
       },
       read + "the file ends inside its pixel data at byte 40: 13000 x 13000 pixels in 3 channels take 507000000 bytes, "},
      {"13000 x 13000 packed from 1 KB", [](Spec& s) { s.rle = true; },
       [](Bytes& b) {
         // The same size, packed. The row table alone would need 13000 rows x 3 channels x 2 bytes
         // = 78000 bytes, so the table is refused first.
         b[16] = b[20] = 0x32, b[17] = b[21] = 0xC8;
         b.resize(1000, 0);
       },
       read + "the file ends inside its table of packed row lengths at byte 40: 13000 rows in 3 channels take 78000 bytes, "},
      {"zero width, 2^31 rows", [](Spec& s) { s.width = 0; s.planes.assign(3, {}); },
       [](Bytes& b) { b[14] = 0x80; },
       "Cannot load image. The picture size is not supported for PSD or PDD files: the header claims 0 x 2147483653 pixels, an empty picture."},
      {"above the pixel limit", nullptr,
       [](Bytes& b) { b[14] = 0x7F; b[18] = 0x7F; },
       "Cannot load image. The picture size is not supported for PSD or PDD files: the header claims 2130706469 x 2130706437 pixels, above the limit of 178956970."},
      {"large document version", [](Spec& s) { s.version = 2; }, nullptr,
       "Cannot load image. The large document format is not supported for PSD or PDD files: version 2 at byte 4."},
      {"cut in an extra channel, raw", [](Spec& s) { s.channels = 5; s.planes.resize(5, s.planes[0]); },
       [](Bytes& b) { b.resize(b.size() - 10); },
       read + "the file ends inside its pixel data at byte 40: 37 x 5 pixels in 5 channels take 925 bytes, 915 are left."},
      {"cut in an extra channel, packed",
       [](Spec& s) {
         // With five channels, the PackBits data of the fifth channel ends 3 bytes early. Unlike
         // grey and indexed pictures, a colour picture needs every channel's data.
         s.rle = true;
         s.channels = 5;
         s.planes.resize(5, s.planes[0]);
       },
       [](Bytes& b) { b.resize(b.size() - 3); }, read + "the file ends inside its packed pixel data at byte 90: the rows take "},
      {"cut in the pixel data", nullptr, [](Bytes& b) { b.resize(b.size() - 10); },
       read + "the file ends inside its pixel data at byte 40: 37 x 5 pixels in 3 channels take 555 bytes, 545 are left."},
      {"cut in the row table", [](Spec& s) { s.rle = true; }, [](Bytes& b) { b.resize(26 + 12 + 2 + 5); },
       read + "the file ends inside its table of packed row lengths at byte 40: 5 rows in 3 channels take 30 bytes, 5 are left."},
      {"section longer than the file", nullptr, [](Bytes& b) { b[26 + 4 + 0] = 0x7F; },
       read + "the file ends inside its image resources section at byte 34: it declares 2130706432 bytes, "},
      {"packed rows longer than the file", [](Spec& s) { s.rle = true; },
       [](Bytes& b) { b[26 + 12 + 2] = 0xFF; }, read + "the file ends inside its packed pixel data at byte 70: the rows take 65730 bytes, 450 are left."},
      {"cut in the colour mode data length", nullptr, [](Bytes& b) { b.resize(28); },
       read + "the file ends inside the length of its colour mode data section (4 bytes at byte 26)."},
      {"cut before the compression code", nullptr, [](Bytes& b) { b.resize(26 + 12 + 1); },
       read + "the file ends inside its compression code (2 bytes at byte 38)."},
  };
  // Each case starts from the raw 8-bit RGB spec and applies its change to the spec before the
  // bytes are made. Its damage is applied to the bytes afterwards.
  for (const Case& c : cases) {
    Spec s = Colour(3, 3, 8, false);
    if (c.change) c.change(s);
    Bytes file = psdtest::Make(s);
    if (c.damage) c.damage(file);
    TPSDGraphic psd;
    try {
      LoadBytes(psd, file);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EReadError& e) {
      // EReadError is caught first and accepted only when the expected message is a stream read
      // error. Its text is then compared only up to the length of the expected beginning.
      EXPECT_EQ(c.message.rfind(read, 0), 0u) << c.what << ": stream read error instead of " << c.message;
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.what << ": " << e.what();
    } catch (const std::exception& e) {
      // Any other exception's message must match the case in full.
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(PSDReader, ProgressPhasesAndRows) {
  const Spec s = Colour(3, 3, 8, true);
  TPSDGraphic psd;
  std::vector<std::string> phases;
  std::vector<int> percents;
  std::vector<TRect> rects;
  // The reporter's stages are indexed as 0 to 2, one list each, recording whether every call asked
  // for a redraw.
  std::vector<bool> redraws[3];  // per stage
  psd.OnProgress = [&](TProgressStage stage, int percent, bool redraw, const TRect& r, const std::string& msg) {
    redraws[int(stage)].push_back(redraw);
    if (stage == psStarting) phases.push_back(msg);
    if (stage == psRunning) {
      percents.push_back(percent);
      rects.push_back(r);
    }
  };
  LoadBytes(psd, psdtest::Make(s));
  EXPECT_EQ(phases, (std::vector<std::string>{"Preparing...", "Loading data...", "Transfering..."}));
  // One running report per row of the 5 rows: row y gives y x 100 / 5 percent, from 0 to 80.
  EXPECT_EQ(percents, (std::vector<int>{0, 20, 40, 60, 80}));
  ASSERT_EQ(rects.size(), 5u);
  // Each running report covers the one row just read, from column 0 to the width 37.
  EXPECT_EQ(rects[0], Rect(0, 0, 37, 1));
  EXPECT_EQ(rects[4], Rect(0, 4, 37, 5));
  // Rows ask for a redraw; the starts and ends of phases do not.
  EXPECT_EQ(redraws[int(psRunning)], std::vector<bool>(5, true));
  EXPECT_EQ(redraws[int(psStarting)], std::vector<bool>(3, false));
  EXPECT_EQ(redraws[int(psEnding)], std::vector<bool>(3, false));
}

TEST(PSDReader, SameResultOnOneThread) {
  Spec s = Colour(4, 4, 8, true);
  s.width = 300;
  s.height = 300;
  // A 300 x 300 PackBits CMYK picture, with the same plane in all four channels.
  for (auto& p : s.planes) p = Plane(300, 300, [&](uint32_t x, uint32_t y) { return (x * y + x / 7) % 256; });
  const Bytes file = psdtest::Make(s);
  TPSDGraphic many, one;
  LoadBytes(many, file);
  {
    // The second load runs while a TParallelLimit of 1 is in scope. Each row must then be byte for
    // byte the same as the first load's, over BytesPerLine bytes.
    TParallelLimit limit(1);
    LoadBytes(one, file);
  }
  for (int y = 0; y < 300; ++y)
    ASSERT_EQ(std::memcmp(many.ScanLine(y), one.ScanLine(y), size_t(many.BytesPerLine())), 0) << y;
}

// ---- the "Photoshop" record ---------------------------------------------------------------------

class PSDFormatRecord : public ::testing::Test {
 protected:
  // Each test initialises the I/O layer, registers the extra read formats and gets its own
  // temporary directory. TearDown undoes the initialisation.
  void SetUp() override {
    IEInitialize();
    RegisterExtraReadFormats();
    dir_ = testsupport::MakeTempDir("psd");
  }
  void TearDown() override { IEFinalize(); }
  // Writes the bytes as a file in the test's directory and returns its path. A later write under
  // the same name replaces the file.
  std::filesystem::path Write(const std::string& name, const Bytes& b) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(PSDFormatRecord, RecordsOfTheThreeFormats) {
  struct Want {
    TIEFormatId id;
    const char* name;
    const char* extensions;
  };
  // The Photoshop, Photo-CD and Dr. Halo records all read and detect but do not write, and none is
  // internal.
  for (const Want& w : {Want{ioPSD, "Photoshop", "psd;pdd"}, Want{ioPCD, "Kodak Photo-CD", "pcd"},
                        Want{ioCUT, "Dr. Halo", "cut"}}) {
    const TIEFormatRecord* r = GetFormatRecord(w.id);
    ASSERT_NE(r, nullptr) << w.name;
    EXPECT_EQ(r->FullName, w.name);
    EXPECT_EQ(r->Extensions, w.extensions);
    EXPECT_FALSE(r->Internal);
    EXPECT_EQ(r->DialogPage, 0);
    EXPECT_TRUE(bool(r->ReadFunction));
    EXPECT_FALSE(bool(r->WriteFunction));
    EXPECT_TRUE(bool(r->DetectFunction));
  }
  // The extension lookup gives the same answer with or without the leading dot.
  EXPECT_EQ(FormatIdOfExtension(".pdd"), ioPSD);
  EXPECT_EQ(FormatIdOfExtension("cut"), ioCUT);
  const int before = FormatRecordCount();
  // Registering a second time must leave the record count unchanged.
  RegisterExtraReadFormats();
  EXPECT_EQ(FormatRecordCount(), before) << "registered once";
}

// The content test reads up to 26 bytes and looks at the first four only, so
// a header cut short is still recognised by its signature.
TEST_F(PSDFormatRecord, ContentTestLooksAtTheSignatureOnly) {
  struct Case {
    std::string head;
    bool photoshop;
  } cases[] = {{"8BPS", true},
               {std::string("8BPS\0\1", 6), true},
               {"8BPS" + std::string(40, 'x'), true},
               {"8BP", false},
               {"", false},
               {"8BPX" + std::string(40, '\0'), false},
               {"x8BPS" + std::string(40, '\0'), false}};
  for (const Case& c : cases) {
    TMemoryStream s;
    // The empty case writes nothing, so detection sees a stream with no bytes.
    if (!c.head.empty()) s.WriteBuffer(c.head.data(), int64_t(c.head.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectPSDFormat(s, ioPSD), c.photoshop) << c.head.size() << " bytes";
  }
}

TEST_F(PSDFormatRecord, OpensThroughTheComponentWithItsParameters) {
  // The .pdd extension opens through the Photoshop record. The parameters report 4 samples per
  // pixel and 8 bits, while the bitmap the component gets is 24-bit RGB.
  Spec s = Colour(4, 5, 8, true);  // CMYK with an extra channel
  const auto file = Write("cmyk.pdd", psdtest::Make(s));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetPixelFormat(), ieRGB24);
  EXPECT_EQ(image.GetWidth(), 37);
  EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
  EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 4);
  EXPECT_EQ(io.Params().WIDTH, 37);
  EXPECT_EQ(io.Params().HEIGHT, 5);
  EXPECT_EQ(io.Params().FILETYPE, ioPSD);
  // Renamed, the file is still found by its content.
  const auto renamed = Write("picture.bin", psdtest::Make(s));
  // The .bin name has no record, so this detection relies on the file's first bytes alone.
  EXPECT_EQ(DetectFileFormat(renamed, false), ioPSD);
  TIEBitmap again;
  TImagingIO io2;
  io2.SetAttachedIEBitmap(&again);
  io2.LoadFromFileDetected(renamed);
  ASSERT_FALSE(io2.Aborting) << io2.AbortReason;
  // Both loads must give the same 37 x 3 bytes in every row.
  for (int y = 0; y < 5; ++y) ASSERT_EQ(std::memcmp(again.GetScanline(y), image.GetScanline(y), 37 * 3), 0) << y;
}

// Every refusal of a cut or damaged file says what is wrong and where, never
// only that the format is unexpected; header fields the colour manager
// cannot take are refused with its own messages.
TEST_F(PSDFormatRecord, CutAndDamagedFilesSayWhatAndWhere) {
  // The generic refusal text. No damaged file below may be refused with only this.
  const std::string bare = "Cannot load image. Invalid or unexpected PSD or PDD image format.";
  Spec packed = Colour(3, 3, 8, false);
  packed.rle = true;
  Spec indexed = Colour(2, 1, 8, false);
  indexed.colourData.assign(768, 40);
  const Bytes sources[] = {psdtest::Make(Colour(3, 3, 8, false)), psdtest::Make(packed), psdtest::Make(indexed)};
  std::vector<Bytes> files;
  for (const Bytes& whole : sources) {
    // Every prefix of each file in steps of 7 bytes, from the empty file up to one short of the
    // whole.
    for (size_t size = 0; size < whole.size(); size += 7) files.emplace_back(whole.begin(), whole.begin() + long(size));
    // Each byte of the header and the section lengths set to 0xFF in turn.
    for (size_t at = 0; at < 40 && at < whole.size(); ++at) {
      Bytes damaged = whole;
      damaged[at] = 0xFF;
      files.push_back(damaged);
    }
  }
  int refused = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(Write("damaged.psd", files[i]));
    // Damage that still loads is not counted; only refusals are checked.
    if (!io.Aborting) continue;
    ++refused;
    EXPECT_NE(io.AbortReason, bare) << "file " << i << " of " << files[i].size() << " bytes";
    // Where: a byte of the file, or the header's size claim.
    const bool placed = io.AbortReason.find(" byte") != std::string::npos ||
                        io.AbortReason.find("the header claims") != std::string::npos;
    // Messages from the colour manager, or about the pixel format, carry no byte position and are
    // accepted as they stand.
    const bool colourManager = io.AbortReason.rfind("Color ", 0) == 0 || io.AbortReason.rfind("Sample count", 0) == 0 ||
                               io.AbortReason == "Invalid pixel format";
    EXPECT_TRUE(placed || colourManager) << io.AbortReason;
  }
  // At least one file of the set must be refused, or the checks above would have tested nothing.
  EXPECT_GT(refused, 0);
}

TEST_F(PSDFormatRecord, BadFilesAbortWithTheReadersMessage) {
  Spec s = Colour(5, 3, 8, false);  // unknown colour mode
  const auto file = Write("bad.psd", psdtest::Make(s));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(file);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.AbortReason, "Color conversion failed. Could not find a proper method.");
  // A cut file says where it ends.
  Bytes cut = psdtest::Make(Colour(3, 3, 8, false));
  // Half of an 8-bit RGB file keeps the 40 bytes before the pixel data whole, so the cut falls in
  // the pixel data.
  cut.resize(cut.size() / 2);
  io.LoadFromFile(Write("cut.psd", cut));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.AbortReason.rfind("Stream read error in PSD or PDD file: the file ends inside its pixel data at byte 40: ", 0), 0u)
      << io.AbortReason;
}

// A preview reads the whole picture as a load does: the target gets it, and
// a file whose pixel data cannot be read gives no parameters.
TEST_F(PSDFormatRecord, APreviewReadsTheWholePicture) {
  // A 16-bit RGB picture with a fourth channel, packed.
  const Bytes b = psdtest::Make(Colour(3, 4, 16, true));
  TMemoryStream m;
  m.Write(b.data(), int64_t(b.size()));
  m.SetPosition(0);
  TIEBitmap image;
  TIOParamsVals params;
  TIEProgressRec progress;
  // Called directly with true, the read still fills the target with the whole picture and fills
  // the parameters.
  ReadPSDFormat(m, image, params, true, progress);
  EXPECT_EQ(image.GetWidth(), 37);
  EXPECT_EQ(image.GetPixelFormat(), ieRGB24) << "the fourth channel is dropped";
  EXPECT_EQ(params.BITSPERSAMPLE, 16);
  EXPECT_EQ(params.SAMPLESPERPIXEL, 4);
  EXPECT_EQ(params.WIDTH, 37);

  Bytes cut = b;
  cut.resize(cut.size() / 2);  // the header whole, the pixel data cut
  const struct {
    const char* what;
    const Bytes& file;
    TIEFormatId type;
    int width;
  } cases[] = {{"whole", b, ioPSD, 37}, {"pixel data cut", cut, ioUnknown, 0}};
  for (const auto& c : cases) {
    TImagingIO io;
    io.ReadParamsFromFile(Write("params.psd", c.file));
    EXPECT_EQ(io.Params().FILETYPE, c.type) << c.what;
    EXPECT_EQ(io.Params().WIDTH, c.width) << c.what;
  }
}

}  // namespace
