// The SGI, Autodesk, RLA, Targa, PCX and Paint Shop Pro preview readers on
// hand-made files: row order, channel layouts, palettes, gamma, and the
// files they refuse. Also the family's Targa writer and the picture classes
// that load through these readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/autodesk_reader.h"
#include "formats/colour_manager.h"
#include "formats/file_format_list.h"
#include "formats/pcx_reader.h"
#include "formats/picture_registry.h"
#include "formats/preview_test_files.h"
#include "formats/psp_reader.h"
#include "formats/rla_reader.h"
#include "formats/sgi_reader.h"
#include "formats/targa_reader.h"
#include "platform/streams.h"
#include "platform/system_palette.h"

namespace {

using previewfiles::Bytes;
namespace fs = std::filesystem;

// The stream lives only for this call and is filled from the start, so each load reads exactly the
// bytes of `file` from byte 0.
template <class Reader>
void Load(Reader& reader, const Bytes& file) {
  TMemoryStream s;
  previewfiles::Fill(s, file);
  reader.LoadFromStream(s);
}

// Folds the three possible outcomes of a load into one string a test can compare: the exception
// text if the reader throws, "empty" if it loads without error but holds no picture, and "loaded"
// otherwise. The reader is built inside the try, so a throwing constructor is reported the same
// way.
template <class Reader>
std::string LoadError(const Bytes& file) {
  try {
    Reader reader;
    Load(reader, file);
    if (reader.Empty()) return "empty";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "loaded";
}

// ---- SGI --------------------------------------------------------------------------------------

previewfiles::SgiSpec SgiPicture(int channels, int bytes, bool rle) {
  // Builds a 6 x 3 picture of `channels` planes, stored as 16-bit values even for one-byte
  // samples, so the tests can read the expected samples straight from `planes`.
  previewfiles::SgiSpec s;
  s.width = 6;
  s.height = 3;
  s.channels = channels;
  s.bytesPerSample = bytes;
  s.rle = rle;
  for (int z = 0; z < channels; ++z) {
    std::vector<uint16_t> plane;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        // The left three pixels of each row share one value, which gives the run-length coder runs
        // to make. For example plane 0, row 0 reads 0, 0, 0, 60, 80, 100; plane 2, row 2 at x = 5
        // gives (140 + 80 + 100) % 256 = 64.
        const int v = (z * 70 + y * 40 + (x < 3 ? 0 : x * 20)) % 256;  // runs in the left half
        // Two-byte samples are the byte value times 257, so scaling back by 255 / 65535 returns
        // the byte exactly: 257 * 255 = 65535.
        plane.push_back(uint16_t(bytes == 2 ? v * 257 : v));
      }
    s.planes.push_back(plane);
  }
  return s;
}

// Each case gives a channel count, a sample size and run-length or plain storage, together with
// the pixel format the reader must pick.
TEST(SgiReader, RowOrderChannelsAndDepths) {
  struct Case {
    int channels, bytes;
    bool rle;
    TPixelFormat format;
  };
  // The two-channel case still expects an 8-bit picture. Only the first plane is checked below, as
  // grey, so its second plane is not compared.
  for (const Case& c : {Case{3, 1, false, pf24bit}, Case{3, 1, true, pf24bit}, Case{4, 1, true, pf32bit},
                        Case{1, 1, true, pf8bit}, Case{1, 2, false, pf8bit}, Case{1, 2, true, pf8bit},
                        Case{3, 2, true, pf24bit}, Case{2, 1, false, pf8bit}}) {
    // The same spec both builds the file and supplies the expected samples, so file and
    // expectation cannot drift apart.
    const previewfiles::SgiSpec s = SgiPicture(c.channels, c.bytes, c.rle);
    TSGIGraphic reader;
    Load(reader, previewfiles::MakeSgi(s));
    const std::string name = std::to_string(c.channels) + " channels of " + std::to_string(c.bytes) + " bytes" +
                             (c.rle ? ", run-length" : "");
    ASSERT_EQ(reader.PixelFormat(), c.format) << name;
    // The first stored row is the bottom row.
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        // Display row y comes from stored row height - 1 - y. For y = 0 the index is 12 + x, the
        // third stored row.
        const size_t i = size_t(s.height - 1 - y) * s.width + x;
        // Divides 16-bit samples back to bytes with integer division. Given how the planes were
        // made, this reproduces the original byte values exactly.
        auto v = [&](int z) { return uint8_t(c.bytes == 2 ? s.planes[size_t(z)][i] * 255 / 65535 : s.planes[size_t(z)][i]); };
        // Pictures of fewer than three channels are expected as grey: the first plane's value in
        // all three colour components.
        const TColor want = c.channels >= 3 ? RGB(v(0), v(1), v(2)) : RGB(v(0), v(0), v(0));
        ASSERT_EQ(reader.GetPixel(x, y), want) << name << " at " << x << ", " << y;
        // In a 32-bit scan line the fourth byte of each pixel holds the fourth plane.
        if (c.channels == 4) { ASSERT_EQ(reader.ScanLine(y)[4 * x + 3], v(3)) << name; }
      }
  }
}

// Each damaged copy starts from a good file and changes one thing, so each expected message points
// at one header field or one size.
TEST(SgiReader, BadFilesAreRefused) {
  Bytes outside = previewfiles::MakeSgi(SgiPicture(3, 1, true));
  // This byte falls in the row-offset table of the run-length file. The offset it produces lies
  // far beyond the 647-byte file, as the expected message states.
  outside[512 + 4 * 2 + 1] = 0x7F;  // a row offset far past the end
  Bytes noChannel = previewfiles::MakeSgi(SgiPicture(3, 1, false));
  // Clearing this header byte must give the colour manager's sample-count message, the same one a
  // five-channel picture gets.
  noChannel[11] = 0;
  Bytes threeBytes = previewfiles::MakeSgi(SgiPicture(3, 1, false));
  // With this byte set to 3, loading is refused with the colour-depth message, and the stream test
  // refuses the file as well.
  threeBytes[3] = 3;
  Bytes cut = previewfiles::MakeSgi(SgiPicture(3, 1, false));
  // The plain planes take 6 * 3 * 3 = 54 bytes from byte 512. After cutting 5, only 49 are left,
  // which are the numbers the message reports.
  cut.resize(cut.size() - 5);
  Bytes magic = previewfiles::MakeSgi(SgiPicture(3, 1, false));
  // Raising the second magic byte turns 474 into 475, as the expected message reads it.
  magic[1] = 0xDB;
  EXPECT_EQ(LoadError<TSGIGraphic>(outside), "Stream read error in SGI file: row 2 of channel 0 (7 bytes at byte 8323670) runs past the end at byte 647.");
  // Bits and channel counts the colour manager cannot take: its messages.
  Bytes fiveChannels = previewfiles::MakeSgi(SgiPicture(5, 1, false));
  EXPECT_EQ(LoadError<TSGIGraphic>(noChannel), "Sample count per pixel does not correspond to the given color scheme.");
  EXPECT_EQ(LoadError<TSGIGraphic>(fiveChannels), "Sample count per pixel does not correspond to the given color scheme.");
  EXPECT_EQ(LoadError<TSGIGraphic>(threeBytes), "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.");
  EXPECT_EQ(LoadError<TSGIGraphic>(cut), "Stream read error in SGI file: its channel planes from byte 512 take at least 54 bytes, 49 are left.");
  EXPECT_EQ(LoadError<TSGIGraphic>(magic), "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format: the magic number at byte 0 is 475, not 474.");
  // IsValidStream is static and reads only the stream. The same stream is filled again for the
  // second check.
  TMemoryStream s;
  previewfiles::Fill(s, previewfiles::MakeSgi(SgiPicture(3, 1, true)));
  EXPECT_TRUE(TSGIGraphic::IsValidStream(s));
  previewfiles::Fill(s, threeBytes);
  EXPECT_FALSE(TSGIGraphic::IsValidStream(s));
}

// ---- Autodesk ---------------------------------------------------------------------------------

TEST(AutodeskReader, SixBitPaletteAndRows) {
  // A 256-entry palette of three bytes each. Only entries 5 and 9 are set; every other entry stays
  // black.
  Bytes palette(768, 0);
  palette[3 * 5] = 63;
  palette[3 * 5 + 1] = 32;
  palette[3 * 5 + 2] = 1;
  palette[3 * 9 + 2] = 63;
  // Six index bytes for the 3 x 2 picture. The first stored row is the top row: GetPixel(0, 1)
  // reads pixels[3], which is 9.
  const Bytes pixels = {5, 9, 0, 9, 5, 5};
  TAutodeskGraphic reader;
  Load(reader, previewfiles::MakeAutodesk(3, 2, palette, pixels));
  ASSERT_EQ(reader.PixelFormat(), pf8bit);
  // The six-bit values are multiplied by 4: 63 becomes 252, 32 becomes 128 and 1 becomes 4.
  EXPECT_EQ(reader.GetPixel(0, 0), RGB(252, 128, 4));
  EXPECT_EQ(reader.GetPixel(1, 0), RGB(0, 0, 252));
  EXPECT_EQ(reader.GetPixel(2, 0), RGB(0, 0, 0));
  EXPECT_EQ(reader.GetPixel(0, 1), RGB(0, 0, 252));
  Bytes cut = previewfiles::MakeAutodesk(3, 2, palette, pixels);
  cut.pop_back();
  // From byte 32 the reader needs 768 palette bytes plus 6 pixel bytes, 774 in all. Dropping the
  // last byte leaves 773.
  EXPECT_EQ(LoadError<TAutodeskGraphic>(cut), "Stream read error in Autodesk file: its palette and pixel rows from byte 32 take at least 774 bytes, 773 are left.");
  Bytes compressed = previewfiles::MakeAutodesk(3, 2, palette, pixels);
  compressed[11] = 1;
  EXPECT_EQ(LoadError<TAutodeskGraphic>(compressed), "Invalid color format in Autodesk file: the compression at byte 11 is 1, not 0.");
  // This copy has both a bad magic number and a bad compression byte. The magic number is the one
  // reported, so it is checked first.
  Bytes magic = compressed;
  magic[0] = 0x18;
  EXPECT_EQ(LoadError<TAutodeskGraphic>(magic), "Cannot load image. Invalid or unexpected Autodesk image format: the magic number at byte 0 is \"\\x18\\x91\", not \"\\x19\\x91\".");
  Bytes empty = previewfiles::MakeAutodesk(0, 2, palette, {});
  // A zero width is refused before any pixel bytes are read, even though none are stored.
  EXPECT_EQ(LoadError<TAutodeskGraphic>(empty), "Cannot load image. The picture size is not supported for Autodesk files: the header claims 0 x 2 pixels, an empty picture.");
}

// ---- RLA --------------------------------------------------------------------------------------

previewfiles::RlaSpec RlaPicture(bool matte, int bits = 8) {
  // A 7 x 3 picture whose channels vary in a known way. Red ramps with x from 0 to `top`, green
  // with y, blue is full in the left four columns, and the matte is 0 only in column 0.
  previewfiles::RlaSpec s;
  s.width = 7;
  s.height = 3;
  s.matte = matte;
  s.bits = bits;
  // `top` is the largest sample for `bits`: 255 for 8 bits, 1023 for 10 and 15 for 4.
  const int top = (1 << bits) - 1;
  s.channels.assign(matte ? 4 : 3, {});
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // At 8 bits, x = 3 gives red 3 * 255 / 6 = 127.
      s.channels[0].push_back(uint16_t(x * top / 6));
      s.channels[1].push_back(uint16_t(y * top / 2));
      s.channels[2].push_back(uint16_t(x < 4 ? top : 0));
      if (matte) s.channels[3].push_back(uint16_t(x == 0 ? 0 : top));
    }
  return s;
}

// Each combination of row order and channel size must load as a 32-bit picture whose samples are
// scaled down to bytes.
TEST(RlaReader, RowOrderMatteAndChannelSizes) {
  for (bool bottomUp : {true, false})
    for (int bits : {8, 16, 10, 4}) {
      previewfiles::RlaSpec s = RlaPicture(true, bits);
      s.bottomUp = bottomUp;
      TRLAGraphic reader;
      Load(reader, previewfiles::MakeRla(s));
      ASSERT_EQ(reader.PixelFormat(), pf32bit);
      const int top = (1 << bits) - 1;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
          // A bottom-up file stores display row 0 last.
          const int stored = bottomUp ? 2 - y : y;
          const size_t i = size_t(stored) * 7 + x;
          // Expected bytes are stored / top * 255 with integer division. At 10 bits, x = 3 stores
          // 511, which reads 127; at 4 bits it stores 7, which reads 119.
          auto v = [&](int c) { return uint8_t(s.channels[size_t(c)][i] * 255 / top); };
          ASSERT_EQ(reader.GetPixel(x, y), RGB(v(0), v(1), v(2))) << bits << " bits at " << x << ", " << y;
          // The matte is checked as the fourth byte of each 32-bit pixel.
          ASSERT_EQ(reader.ScanLine(y)[4 * x + 3], v(3));
        }
    }
  // The same picture without a matte gives a 24-bit bitmap.
  TRLAGraphic plain;
  Load(plain, previewfiles::MakeRla(RlaPicture(false)));
  EXPECT_EQ(plain.PixelFormat(), pf24bit);
}

TEST(RlaReader, GammaTextInTheProgramsNumberFormat) {
  // A file gamma of 2.2 must correct by the exponent 1 / (2.2 * 2.2). For red 127 that is about
  // 221.
  auto expected = [](uint8_t v) { return uint8_t(std::nearbyint(std::pow(v / 255.0, 1 / (2.2 * 2.2)) * 255)); };
  // The program writes numbers with a point: under a locale that writes a
  // comma the point still reads, and the comma does not.
  const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Surrounding spaces and exponent notation are both accepted as 2.2.
  for (const char* text : {"2.2", " 2.2  ", "22e-1"}) {
    previewfiles::RlaSpec s = RlaPicture(false);
    s.gamma = text;
    TRLAGraphic reader;
    Load(reader, previewfiles::MakeRla(s));
    EXPECT_TRUE(reader.ImageProperties().Flags & flGammaSet) << text;
    EXPECT_NEAR(reader.ImageProperties().Gamma, 2.2, 1e-6) << text;
    EXPECT_EQ(GetRValue(reader.GetPixel(3, 0)), expected(uint8_t(3 * 255 / 6))) << text;
  }
  if (locale) std::setlocale(LC_NUMERIC, "C");
  // These texts set no gamma: empty, not a number, trailing characters, exactly 1.0, and a decimal
  // comma. Red then stays at the raw 127.
  for (const char* text : {"", "gamma", "2.2x", "1.0", "2,2"}) {
    previewfiles::RlaSpec s = RlaPicture(false);
    s.gamma = text;
    TRLAGraphic reader;
    Load(reader, previewfiles::MakeRla(s));
    EXPECT_FALSE(reader.ImageProperties().Flags & flGammaSet) << text;
    EXPECT_EQ(GetRValue(reader.GetPixel(3, 0)), uint8_t(3 * 255 / 6)) << text;
  }
  // A gamma of 0 or below is not 1.0: the colour manager corrects with a
  // file gamma of 1.0 in its place.
  for (const char* text : {"0", "-2"}) {
    // Gamma texts of 0 or below still set the flag, but correction uses exponent 1 / 2.2, so red
    // 127 becomes about 186.
    previewfiles::RlaSpec s = RlaPicture(false);
    s.gamma = text;
    TRLAGraphic reader;
    Load(reader, previewfiles::MakeRla(s));
    EXPECT_TRUE(reader.ImageProperties().Flags & flGammaSet) << text;
    EXPECT_EQ(GetRValue(reader.GetPixel(3, 0)),
              uint8_t(std::nearbyint(std::pow((3 * 255 / 6) / 255.0, 1 / 2.2) * 255)))
        << text;
  }
  // A decimal comma does not parse, and ParseGamma then returns 1.0.
  EXPECT_FLOAT_EQ(TRLAGraphic::ParseGamma("1,8"), 1.0f);
  EXPECT_FLOAT_EQ(TRLAGraphic::ParseGamma("0.45"), 0.45f);
}

TEST(RlaReader, OnlyAReadThatGetsToItsEndReportsTheEndingStage) {
  // Returns the stage changes one load reports. A run of calls with the same stage is kept once,
  // and any exception is swallowed, so a failed load still returns what it reported.
  const auto stages = [](const Bytes& file) {
    std::vector<TProgressStage> seen;
    TRLAGraphic reader;
    reader.OnProgress = [&](TProgressStage stage, int, bool, const TRect&, const std::string&) {
      if (seen.empty() || seen.back() != stage) seen.push_back(stage);
    };
    try {
      Load(reader, file);
    } catch (const std::exception&) {
    }
    return seen;
  };
  const Bytes whole = previewfiles::MakeRla(RlaPicture(false));
  // Each call to `stages` loads a new reader, so the two whole-file loads are independent.
  ASSERT_FALSE(stages(whole).empty());
  EXPECT_EQ(stages(whole).back(), psEnding);
  Bytes cut = whole;
  // Cutting 20 bytes leaves the header and row table whole but starves the last row, so the read
  // starts and then raises.
  cut.resize(cut.size() - 20);  // the last row runs past the end
  const std::vector<TProgressStage> failed = stages(cut);
  ASSERT_FALSE(failed.empty()) << "the read started";
  EXPECT_EQ(failed.front(), psStarting);
  EXPECT_NE(failed.back(), psEnding) << "a read that raised reports no ending";
}

TEST(RlaReader, BadFilesAndTheXyzType) {
  // A picture of type "xyz" loads without an exception but holds no picture.
  previewfiles::RlaSpec xyz = RlaPicture(false);
  xyz.type = "xyz";
  EXPECT_EQ(LoadError<TRLAGraphic>(previewfiles::MakeRla(xyz)), "empty");
  Bytes reversed = previewfiles::MakeRla(RlaPicture(false));
  reversed[8] = 0x00;
  // The reader takes the reversed window as width 0 and reports 0 x 3, not a negative width.
  reversed[9] = 0x09;  // active left 9 beyond right 6
  EXPECT_EQ(LoadError<TRLAGraphic>(reversed),
            "Cannot load image. The picture size is not supported for RLA files: the header claims 0 x 3 pixels, an empty picture.");
  Bytes offset = previewfiles::MakeRla(RlaPicture(false));
  // The row-offset table starts right after the 740-byte header. The changed byte lands in the
  // second row's entry.
  offset[740 + 4] = 0x7F;  // the second row's offset far past the end
  EXPECT_EQ(LoadError<TRLAGraphic>(offset), "Stream read error in RLA file: row 1 is said to start at byte 2130707204, the file ends at byte 812.");
  Bytes wide = previewfiles::MakeRla(RlaPicture(false));
  wide[658] = 0;
  wide[659] = 32;
  // Bits, channel counts and channel types the colour manager cannot take:
  // its messages.
  EXPECT_EQ(LoadError<TRLAGraphic>(wide), "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.");
  Bytes wideMatte = previewfiles::MakeRla(RlaPicture(true));
  wideMatte[662] = 0;
  wideMatte[663] = 20;
  EXPECT_EQ(LoadError<TRLAGraphic>(wideMatte), "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.");
  // Colour-channel counts other than the three this picture has must all be refused with the same
  // colour-manager message.
  for (int colourChannels : {0, 1, 4, 5}) {
    Bytes channels = previewfiles::MakeRla(RlaPicture(false));
    channels[21] = uint8_t(colourChannels);
    EXPECT_EQ(LoadError<TRLAGraphic>(channels), "Sample count per pixel does not correspond to the given color scheme.")
        << colourChannels << " colour channels";
  }
  previewfiles::RlaSpec other = RlaPicture(false);
  // Unlike "xyz", a "cmy" type raises: the colour manager finds no conversion.
  other.type = "cmy";
  EXPECT_EQ(LoadError<TRLAGraphic>(previewfiles::MakeRla(other)), "Color conversion failed. Could not find a proper method.");
  TMemoryStream s;
  previewfiles::Fill(s, previewfiles::MakeRla(RlaPicture(false)));
  EXPECT_TRUE(TRLAGraphic::IsValidStream(s));
  previewfiles::Fill(s, previewfiles::MakeRla(xyz));
  // The stream test accepts an "xyz" file, even though loading it gives an empty picture.
  EXPECT_TRUE(TRLAGraphic::IsValidStream(s));
  // A file shorter than the fixed header is refused before any field is interpreted.
  EXPECT_EQ(LoadError<TRLAGraphic>(Bytes(100, 0)),
            "Stream read error in RLA file: the file ends inside its 740-byte header, after 100 bytes.");
}

// ---- Targa ------------------------------------------------------------------------------------

Bytes TargaHeader(int mapType, int imageType, int mapLength, int entryBits, int w, int h, int pixelBits, int descriptor) {
  // The standard 18-byte Targa header: id length, map type and image type; map start, length and
  // entry size; x and y origin, width and height; pixel size and descriptor. Multi-byte fields are
  // little-endian, and the id field and origin stay zero.
  Bytes b = {0, uint8_t(mapType), uint8_t(imageType), 0, 0};
  previewfiles::Put16LE(b, uint32_t(mapLength));
  b.push_back(uint8_t(entryBits));
  previewfiles::Put16LE(b, 0);
  previewfiles::Put16LE(b, 0);
  previewfiles::Put16LE(b, uint32_t(w));
  previewfiles::Put16LE(b, uint32_t(h));
  b.push_back(uint8_t(pixelBits));
  b.push_back(uint8_t(descriptor));
  return b;
}

TEST(TargaReader, RowOrderColourMapsAndRunLength) {
  // Type 2, 24 bits, descriptor 0: the first stored row is the bottom row.
  Bytes bottomUp = TargaHeader(0, 2, 0, 0, 2, 2, 24, 0);
  bottomUp.insert(bottomUp.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  TTargaGraphic a;
  Load(a, bottomUp);
  EXPECT_EQ(a.GetPixel(0, 1), RGB(3, 2, 1));
  EXPECT_EQ(a.GetPixel(1, 0), RGB(12, 11, 10));
  // Type 1 with 16 map entries of 16 bits: a 16-entry palette, pixels right after the map.
  Bytes mapped = TargaHeader(1, 1, 16, 16, 3, 1, 8, 32);
  // Map entries are 5-5-5: 0x7C00 is full red and 0x001F full blue, and every other entry i holds
  // green i.
  for (int i = 0; i < 16; ++i) previewfiles::Put16LE(mapped, uint32_t(i == 2 ? 0x7C00 : i == 3 ? 0x001F : i << 5));
  mapped.insert(mapped.end(), {2, 3, 1});
  TTargaGraphic b;
  Load(b, mapped);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Palette().size(), 16u);
  // Palette entries from five bits are shifted by 3: 31 becomes 248, not 255, and entry 1's green
  // of 1 becomes 8.
  EXPECT_EQ(b.GetPixel(0, 0), RGB(248, 0, 0));
  EXPECT_EQ(b.GetPixel(1, 0), RGB(0, 0, 248));
  EXPECT_EQ(b.GetPixel(2, 0), RGB(0, 8, 0));
  // Run-length packets running across the row end, 32 bits with alpha.
  Bytes rle = TargaHeader(0, 10, 0, 0, 3, 2, 32, 32 | 8);
  // 0x83 is a run packet of 3 + 1 pixels. It fills row 0 and continues into the first pixel of row
  // 1, so packets are not cut at row ends.
  rle.insert(rle.end(), {0x83, 10, 20, 30, 40});          // 4 pixels: a row and one more
  // 0x01 is a raw packet of 1 + 1 pixels, four bytes each: blue, green, red, alpha.
  rle.insert(rle.end(), {0x01, 1, 2, 3, 4, 5, 6, 7, 8});  // 2 literal pixels
  TTargaGraphic c;
  Load(c, rle);
  ASSERT_EQ(c.PixelFormat(), pf32bit);
  EXPECT_EQ(c.GetPixel(2, 0), RGB(30, 20, 10));
  EXPECT_EQ(c.GetPixel(0, 1), RGB(30, 20, 10));
  EXPECT_EQ(c.GetPixel(2, 1), RGB(7, 6, 5));
  EXPECT_EQ(c.ScanLine(1)[4 * 2 + 3], 8);
  // 16-bit pixels become a 5-5-5 bitmap.
  Bytes sixteen = TargaHeader(0, 2, 0, 0, 1, 1, 16, 32);
  // A 16-bit pixel 0x7C00 becomes a 15-bit bitmap. There full red reads 255, unlike the 248 of a
  // 5-5-5 palette entry.
  previewfiles::Put16LE(sixteen, 0x7C00);
  TTargaGraphic d;
  Load(d, sixteen);
  EXPECT_EQ(d.PixelFormat(), pf15bit);
  EXPECT_EQ(d.GetPixel(0, 0), RGB(255, 0, 0));
}

TEST(TargaReader, HeadersLoadAsTheyDescribe) {
  // A map of 300 entries: the 256 that 8-bit pixels reach, pixels after the whole map.
  Bytes bigMap = TargaHeader(1, 1, 300, 24, 2, 1, 8, 32);
  for (int i = 0; i < 300; ++i) bigMap.insert(bigMap.end(), {uint8_t(i), 7, uint8_t(255 - i % 256)});
  bigMap.insert(bigMap.end(), {255, 1});
  TTargaGraphic a;
  Load(a, bigMap);
  ASSERT_EQ(a.Palette().size(), 256u);
  // Pixel 255 uses entry 255: blue 255, green 7, red 255 - 255 = 0.
  EXPECT_EQ(a.GetPixel(0, 0), RGB(0, 7, 255));
  EXPECT_EQ(a.GetPixel(1, 0), RGB(254, 7, 1));
  // Colour-mapped pixels without a map keep the bitmap's own palette.
  Bytes noMap = TargaHeader(0, 1, 0, 0, 1, 1, 8, 32);
  noMap.push_back(9);
  TTargaGraphic b;
  Load(b, noMap);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Palette(), TBitmap(1, 1, pf8bit).Palette());
  EXPECT_EQ(b.ScanLine(0)[0], 9);
  // Type 1 with 24-bit pixels and a map: the map is stepped over, the pixels read as they are.
  Bytes trueColour = TargaHeader(1, 1, 2, 24, 1, 1, 24, 32);
  trueColour.insert(trueColour.end(), {1, 1, 1, 2, 2, 2, 30, 20, 10});
  TTargaGraphic c;
  Load(c, trueColour);
  ASSERT_EQ(c.PixelFormat(), pf24bit);
  EXPECT_EQ(c.GetPixel(0, 0), RGB(10, 20, 30));
  // A colour map of no entries makes no palette: the bitmap's own stays.
  Bytes emptyMap = TargaHeader(1, 1, 0, 24, 1, 1, 8, 32);
  emptyMap.push_back(5);
  TTargaGraphic d;
  Load(d, emptyMap);
  ASSERT_EQ(d.PixelFormat(), pf8bit);
  EXPECT_EQ(d.Palette(), TBitmap(1, 1, pf8bit).Palette());
  EXPECT_EQ(d.ScanLine(0)[0], 5);
  // Type 0 stores no pixels: the picture takes its size and stays blank,
  // and the stream test takes it.
  Bytes none = TargaHeader(0, 0, 0, 0, 2, 3, 24, 32);
  none.push_back(0);
  TTargaGraphic e;
  Load(e, none);
  ASSERT_EQ(e.Width(), 2);
  ASSERT_EQ(e.Height(), 3);
  EXPECT_EQ(e.GetPixel(1, 2), TBitmap(2, 3, pf24bit).GetPixel(1, 2));
  TMemoryStream s;
  previewfiles::Fill(s, none);
  EXPECT_TRUE(TTargaGraphic::IsValidStream(s));
}

TEST(TargaReader, BadHeadersAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // Each case changes one thing in a minimal header. "pixels missing" needs 4 * 4 * 3 = 48 bytes
  // after the 18-byte header and finds none.
  const std::vector<Case> cases = {
      {"zero width", TargaHeader(0, 2, 0, 0, 0, 5, 24, 0),
       "Cannot load image. The picture size is not supported for TGA files: the header claims 0 x 5 pixels, an empty "
       "picture."},
      {"pixel size 12", TargaHeader(0, 2, 0, 0, 1, 1, 12, 0),
       "Sample count per pixel does not correspond to the given color scheme."},
      {"type 4", TargaHeader(0, 4, 0, 0, 1, 1, 24, 0),
       "Cannot load image. Invalid or unexpected TGA image format: the image type at byte 2 is 4, not 0 to 3 or 9 to "
       "11."},
      {"pixels missing", TargaHeader(0, 2, 0, 0, 4, 4, 24, 0),
       "Stream read error in TGA file: its pixel data from byte 18 take at least 48 bytes, 0 are left."},
      {"header cut", Bytes(10, 0), "Stream read error in TGA file: the file ends inside its 18-byte header, after 10 bytes."},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError<TTargaGraphic>(c.file), c.message) << c.name;
  // The stream test asks an entry size only of files with a map.
  TMemoryStream s;
  Bytes noMap = TargaHeader(0, 2, 0, 0, 1, 1, 24, 0);
  noMap.insert(noMap.end(), {1, 2, 3});
  previewfiles::Fill(s, noMap);
  EXPECT_TRUE(TTargaGraphic::IsValidStream(s));
  // A file with a map and 8-bit map entries: the stream test refuses it, while the same test
  // passes the map-less file.
  Bytes badEntry = TargaHeader(1, 1, 1, 8, 1, 1, 8, 0);
  badEntry.insert(badEntry.end(), {1, 2});
  previewfiles::Fill(s, badEntry);
  EXPECT_FALSE(TTargaGraphic::IsValidStream(s));
}

TEST(TargaWriter, HeaderAndPixels) {
  // A 3 x 2 picture with its first and last pixels set, to check both the header fields and a
  // round trip.
  TBitmap picture(3, 2, pf24bit);
  picture.SetPixel(0, 0, RGB(1, 2, 3));
  picture.SetPixel(2, 1, RGB(200, 100, 50));
  TMemoryStream s;
  // With true, a 24-bit bitmap is written as image type 10.
  WriteTarga(picture, s, true);
  const uint8_t* h = s.Memory();
  ASSERT_GE(s.Size(), 18);
  // Type 10, no colour map but the map fields 256 x 24, 24 bits, rows from the top.
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[2], 10);
  // The map fields are 256 entries of 24 bits even though the map type is 0.
  EXPECT_EQ(h[5] | h[6] << 8, 256);
  EXPECT_EQ(h[7], 24);
  EXPECT_EQ(h[12] | h[13] << 8, 3);
  EXPECT_EQ(h[14] | h[15] << 8, 2);
  EXPECT_EQ(h[16], 24);
  EXPECT_EQ(h[17], 32);
  TTargaGraphic back;
  // Rewinds the stream written above, so the reader starts at the header.
  s.SetPosition(0);
  back.LoadFromStream(s);
  EXPECT_EQ(back.GetPixel(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(back.GetPixel(2, 1), RGB(200, 100, 50));
  // Palette bitmaps: type 1, a 256-entry map written blue, green, red.
  TBitmap indexed(2, 1, pf4bit);
  indexed.SetPalette({TRGBQuad{1, 2, 3, 0}, TRGBQuad{4, 5, 6, 0}});
  indexed.ScanLine(0)[0] = 0x10;
  TMemoryStream m;
  WriteTarga(indexed, m, false);
  // The map is always 256 entries of three bytes even for two colours, and each index takes one
  // whole byte: 18 + 768 + 2.
  ASSERT_EQ(m.Size(), 18 + 768 + 2);
  EXPECT_EQ(m.Memory()[1], 1);
  EXPECT_EQ(m.Memory()[2], 1);
  EXPECT_EQ(m.Memory()[16], 8);
  // The map entry for index 1 starts at byte 18 + 3, with the quad's first field, 4.
  EXPECT_EQ(m.Memory()[18 + 3], 4);
  // The two index bytes follow the full map: 1 for pixel 0, then 0.
  EXPECT_EQ(m.Memory()[18 + 768], 1);
  EXPECT_EQ(m.Memory()[18 + 769], 0);
  // An empty bitmap writes nothing.
  TMemoryStream e;
  WriteTarga(TBitmap(), e, true);
  EXPECT_EQ(e.Size(), 0);
}

TEST(TargaWriter, SavingReportsItsPhasesAndRows) {
  // A 2 x 4 picture saved with no pixels set, so only the progress reports are checked.
  TTargaGraphic picture;
  picture.SetSize(2, 4);
  std::vector<std::string> seen;
  picture.OnProgress = [&](TProgressStage stage, int percent, bool redraw, const TRect& r, const std::string& message) {
    seen.push_back(std::to_string(int(stage)) + " " + std::to_string(percent) + (redraw ? " redraw " : " ") +
                   std::to_string(r.Top) + " " + message);
  };
  TMemoryStream s;
  picture.SaveToStream(s);
  // Saving reports two starting phases, then one redrawing running report per row. The percentage
  // is row * 100 / 4 and the rectangle's top is the row. The ending report carries the top 4, the
  // height.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 0 0 Preparing...", "0 0 0 Transfering...", "1 0 redraw 0 ",
                                            "1 25 redraw 1 ", "1 50 redraw 2 ", "1 75 redraw 3 ", "2 0 4 "}));
  EXPECT_GT(s.Size(), 18);
}

// ---- PCX --------------------------------------------------------------------------------------

Bytes PcxHeader(int version, int bits, int planes, int w, int h, int bytesPerLine, int encoding = 0, int paletteType = 1) {
  // The fixed 128-byte PCX header: manufacturer 10, version, encoding and bits per pixel. Only the
  // low bytes of x max and y max are set, so a width or height above 256 cannot be made. Byte 65
  // holds the plane count, byte 66 the bytes per plane line and byte 68 the palette type.
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = uint8_t(version);
  b[2] = uint8_t(encoding);
  b[3] = uint8_t(bits);
  b[8] = uint8_t(w - 1);
  b[10] = uint8_t(h - 1);
  b[65] = uint8_t(planes);
  b[66] = uint8_t(bytesPerLine);
  b[68] = uint8_t(paletteType);
  return b;
}

TEST(PcxReader, PlanesPalettesAndVersions) {
  // Sixteen colours in four 1-bit planes: a 4-bit bitmap with the header palette.
  Bytes sixteen = PcxHeader(5, 1, 4, 8, 1, 1);
  for (int i = 0; i < 16; ++i) {
    sixteen[16 + 3 * size_t(i)] = uint8_t(i * 16);
    sixteen[17 + 3 * size_t(i)] = uint8_t(i);
    sixteen[18 + 3 * size_t(i)] = uint8_t(255 - i);
  }
  // Plane n gives bit n of each pixel's index. Pixel 0 has bits 0 and 3 (index 9), pixel 1 bit 1,
  // pixel 2 bit 2 and pixel 3 bit 3. Pixels 4 to 7 are index 0.
  sixteen.insert(sixteen.end(), {0x80, 0x40, 0x20, 0x10 | 0x80});  // planes 0..3 of pixel 0 and others
  TPCXGraphic a;
  Load(a, sixteen);
  ASSERT_EQ(a.PixelFormat(), pf4bit);
  EXPECT_EQ(a.GetPixel(0, 0), RGB(9 * 16, 9, 255 - 9));  // bits 0 and 3
  EXPECT_EQ(a.GetPixel(1, 0), RGB(2 * 16, 2, 253));      // bit 1
  EXPECT_EQ(a.GetPixel(3, 0), RGB(8 * 16, 8, 247));      // bit 3
  EXPECT_EQ(a.GetPixel(7, 0), RGB(0, 0, 255));
  // 256 colours without the palette marker and palette type 1: no palette
  // is assigned (the bitmap keeps its default one).
  Bytes eight = PcxHeader(5, 8, 1, 2, 1, 2, 1);
  eight.insert(eight.end(), {0xC1, 3, 4});
  eight.resize(eight.size() + 769, 0);
  TPCXGraphic b;
  Load(b, eight);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  TBitmap fresh(1, 1, pf8bit);
  EXPECT_EQ(b.Palette(), fresh.Palette());
  EXPECT_EQ(b.ScanLine(0)[0], 3);
  // With the marker the 256 colours follow it.
  Bytes marked = eight;
  // Byte 12 marks the 256-colour palette in the last 769 bytes. Entry 3 gets red 77, and pixel 0
  // has index 3.
  marked[marked.size() - 769] = 12;
  marked[marked.size() - 768 + 3 * 3] = 77;
  TPCXGraphic c;
  Load(c, marked);
  EXPECT_EQ(c.GetPixel(0, 0), RGB(77, 0, 0));
  // Version 3 keeps no palette: the VGA system colours.
  Bytes v3 = PcxHeader(3, 4, 1, 2, 1, 1);
  // Two 4-bit pixels in one byte: 0x1E is index 1 then index 14, looked up in the 16 system
  // colours.
  v3.push_back(0x1E);
  TPCXGraphic d;
  Load(d, v3);
  EXPECT_EQ(d.Palette(), SystemPalette16());
  EXPECT_EQ(d.GetPixel(0, 0), RGB(0, 0, 0xAA));
  EXPECT_EQ(d.GetPixel(1, 0), RGB(0xFF, 0xFF, 0x55));
  // Two bits in one plane: a 4-bit bitmap of 16 entries whose indices are
  // scaled to 4 bits, each pixel still showing its header colour.
  Bytes two = PcxHeader(5, 2, 1, 4, 1, 1);
  for (int i = 0; i < 16; ++i) two[16 + 3 * size_t(i)] = uint8_t(i * 10 + 5);
  // 0x1B holds the two-bit indices 00, 01, 10, 11 from the high bits down.
  two.push_back(0x1B);  // pixels 0, 1, 2, 3
  TPCXGraphic t;
  Load(t, two);
  ASSERT_EQ(t.PixelFormat(), pf4bit);
  ASSERT_EQ(t.Palette().size(), 16u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.GetPixel(i, 0), RGB(i * 10 + 5, 0, 0)) << i;
  // 24 bits in three planes.
  Bytes rgb = PcxHeader(5, 8, 3, 2, 1, 2);
  // Each plane line holds one colour for both pixels: red 10, 11, then green 20, 21, then blue 30,
  // 31.
  rgb.insert(rgb.end(), {10, 11, 20, 21, 30, 31});
  TPCXGraphic e;
  Load(e, rgb);
  EXPECT_EQ(e.PixelFormat(), pf24bit);
  EXPECT_EQ(e.GetPixel(1, 0), RGB(11, 21, 31));
  // One bit: black and white, whatever two colours the header holds.
  Bytes mono = PcxHeader(5, 1, 1, 2, 1, 1);
  // The header colours are set to red and blue to show that one-bit pictures ignore them.
  mono[16] = 200, mono[17] = 10, mono[18] = 10;  // colour 0: red
  mono[19] = 10, mono[20] = 10, mono[21] = 200;  // colour 1: blue
  mono.push_back(0x40);
  TPCXGraphic f;
  Load(f, mono);
  ASSERT_EQ(f.PixelFormat(), pf1bit);
  EXPECT_EQ(f.GetPixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(f.GetPixel(1, 0), RGB(255, 255, 255));
}

TEST(PcxReader, PlaneLinesLongerThanTheirPixelsAreSteppedOver) {
  // 10 x 2 pictures whose plane lines carry far more bytes than the pixels
  // need: each row starts a whole row size after the one before.
  struct Case {
    const char* name;
    int bits, planes, bytesPerLine;
  };
  for (const Case& c : {Case{"256 colours, 28 bytes", 8, 1, 28}, Case{"256 colours, 40 bytes", 8, 1, 40},
                        Case{"24 bits, 40 bytes", 8, 3, 40}, Case{"2 colours, 30 bytes", 1, 1, 30}}) {
    // Each plane line carries `bytesPerLine` bytes. The first ten hold the data, and the rest are
    // 0xEE, which must never show.
    Bytes file = PcxHeader(5, c.bits, c.planes, 10, 2, c.bytesPerLine);
    for (int y = 0; y < 2; ++y)
      for (int plane = 0; plane < c.planes; ++plane)
        for (int i = 0; i < c.bytesPerLine; ++i)
          file.push_back(i < 10 ? uint8_t(c.bits == 1 ? (y == 0 ? 0xFF : 0x00) : 20 * y + 50 * plane + i) : 0xEE);
    if (c.planes == 1 && c.bits == 8) {
      file.push_back(12);
      // After the marker 12, palette entry i is (i, 255 - i, 7).
      for (int i = 0; i < 256; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(255 - i), 7});
    }
    TPCXGraphic reader;
    Load(reader, file);
    ASSERT_EQ(reader.Width(), 10) << c.name;
    ASSERT_EQ(reader.Height(), 2) << c.name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 10; ++x) {
        // Example: row 1, x = 9 gives v = 29. That is RGB(29, 226, 7) through the palette, or
        // RGB(29, 79, 129) from three planes.
        const int v = 20 * y + x;
        const TColor want = c.bits == 1 ? (y == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0))
                            : c.planes == 1 ? RGB(uint8_t(v), uint8_t(255 - v), 7)
                                            : RGB(uint8_t(v), uint8_t(v + 50), uint8_t(v + 100));
        ASSERT_EQ(reader.GetPixel(x, y), want) << c.name << " at " << x << ", " << y;
      }
  }
}

TEST(PcxReader, BadFilesAreRefused) {
  // Four bytes per plane line cannot hold ten 8-bit pixels, and loading is refused before the data
  // is read.
  Bytes shortLines = PcxHeader(5, 8, 1, 10, 1, 4);
  shortLines.resize(shortLines.size() + 20 + 769);
  Bytes threePlanes = PcxHeader(5, 1, 3, 8, 1, 1);
  threePlanes.resize(threePlanes.size() + 8);
  // Four rows of three 4-byte plane lines need 48 bytes after the header; only 10 are given.
  Bytes cut = PcxHeader(5, 8, 3, 4, 4, 4);
  cut.resize(cut.size() + 10);
  Bytes maker = PcxHeader(5, 8, 3, 4, 1, 4);
  maker[0] = 11;
  maker.resize(maker.size() + 12);
  Bytes inverted = PcxHeader(5, 8, 1, 4, 1, 4);
  inverted[8] = 0;
  // x min 5 and x max 3 give width 0, reported as 0 x 1 rather than a negative width.
  inverted[4] = 5;  // x max before x min
  inverted.resize(inverted.size() + 800);
  EXPECT_EQ(LoadError<TPCXGraphic>(shortLines), "Invalid color format in PCX file: the bytes per plane line at byte 66 are 4, for 10 pixels of 8 bits.");
  EXPECT_EQ(LoadError<TPCXGraphic>(threePlanes), "Invalid color format in PCX file: 3 planes at byte 65 of 1 bits at byte 3 are not read.");
  EXPECT_EQ(LoadError<TPCXGraphic>(cut), "Stream read error in PCX file: its pixel data from byte 128 take at least 48 bytes, 10 are left.");
  // Another manufacturer: the reader loads nothing and says why.
  TPCXGraphic other;
  // Another manufacturer byte raises nothing. The picture stays empty and Refusal() gives the
  // reason.
  Load(other, maker);
  EXPECT_TRUE(other.Empty());
  EXPECT_EQ(other.Refusal(), "the manufacturer byte at byte 0 is 11, not 10 or 205");
  EXPECT_EQ(LoadError<TPCXGraphic>(inverted), "Cannot load image. The picture size is not supported for PCX files: the header claims 0 x 1 pixels, an empty picture.");
}

// The stages a Targa or PCX load reports: "<stage> <message>" for phase
// starts and ends, one "1" for a run of rows.
template <class Reader>
std::vector<std::string> LoadStages(const Bytes& file) {
  // Repeated running reports collapse into one "1" entry. Every other report is kept, even when it
  // repeats the last one.
  std::vector<std::string> seen;
  Reader reader;
  reader.OnProgress = [&](TProgressStage stage, int, bool, const TRect&, const std::string& message) {
    const std::string entry = stage == psRunning ? "1" : std::to_string(int(stage)) + " " + message;
    if (stage != psRunning || seen.empty() || seen.back() != entry) seen.push_back(entry);
  };
  try {
    Load(reader, file);
  } catch (const std::exception&) {
  }
  return seen;
}

TEST(TargaPcxReaders, OnlyALoadThatReachesItsRowsEndsItsStage) {
  Bytes tga = TargaHeader(0, 2, 0, 0, 2, 2, 24, 0);
  // A whole 2 x 2 24-bit file; its cut copy lacks the last 3 pixel bytes.
  tga.resize(tga.size() + 12, 7);
  Bytes tgaCut = tga;
  tgaCut.resize(tgaCut.size() - 3);
  // The map needs 4 entries of 3 bytes, but only 5 bytes follow the header.
  Bytes tgaMapCut = TargaHeader(1, 1, 4, 24, 1, 1, 8, 0);
  tgaMapCut.resize(tgaMapCut.size() + 5);
  Bytes pcx = PcxHeader(5, 8, 3, 2, 2, 2);
  pcx.resize(pcx.size() + 12, 9);
  Bytes pcxCut = pcx;
  pcxCut.resize(pcxCut.size() - 4);
  Bytes pcxOther = pcx;
  pcxOther[0] = 11;
  // A whole load opens and closes a preparing phase, then opens the transferring phase and runs
  // rows before ending.
  const std::vector<std::string> whole = {"0 Preparing...", "2 ", "0 Transfering...", "1", "2 "};
  // A load that raises reports only the start of preparing and never an ending.
  const std::vector<std::string> raised = {"0 Preparing..."};
  struct Case {
    const char* name;
    std::vector<std::string> seen, want;
  };
  const std::vector<Case> cases = {
      {"whole Targa", LoadStages<TTargaGraphic>(tga), whole},
      {"Targa short of its pixels", LoadStages<TTargaGraphic>(tgaCut), raised},
      {"Targa short of its colour map", LoadStages<TTargaGraphic>(tgaMapCut), raised},
      {"whole PCX", LoadStages<TPCXGraphic>(pcx), whole},
      {"PCX short of its pixels", LoadStages<TPCXGraphic>(pcxCut), raised},
      {"PCX of another manufacturer", LoadStages<TPCXGraphic>(pcxOther), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.seen, c.want) << c.name;
}

TEST(TargaPcxReaders, PicturesOfNoRowsLoadEmpty) {
  // A height of 0 in both Targa codings, with one stray byte after the header.
  Bytes tga = TargaHeader(0, 2, 0, 0, 5, 0, 24, 0);
  tga.push_back(0);
  Bytes tgaRle = TargaHeader(0, 10, 0, 0, 5, 0, 32, 32);
  tgaRle.push_back(0);
  Bytes pcx = PcxHeader(5, 8, 1, 4, 1, 4, 1);
  // y min 1 above y max 0 gives a PCX picture of no rows.
  pcx[6] = 1;  // y min 1, y max 0: no rows
  pcx[10] = 0;
  pcx.resize(pcx.size() + 769);
  EXPECT_EQ(LoadError<TTargaGraphic>(tga), "empty");
  EXPECT_EQ(LoadError<TTargaGraphic>(tgaRle), "empty");
  EXPECT_EQ(LoadError<TPCXGraphic>(pcx), "empty");
  // Rows of no width are still refused (their scan lines do not exist).
  EXPECT_NE(LoadError<TTargaGraphic>(TargaHeader(0, 2, 0, 0, 0, 5, 24, 0)), "empty");
}

TEST(TargaPcxReaders, PropertiesAndColourManagerAsTheHeaderGives) {
  struct Case {
    const char* name;
    Bytes file;
    bool targa;
    TSampleScheme scheme;
    int sampleBits, sampleCount, pixelBits;
    TImageCoding coding;
    float resolution;
    TPixelFormat format;
  };
  // Two 3-byte map entries and one index byte follow the header.
  Bytes indexed = TargaHeader(1, 1, 2, 24, 1, 1, 8, 0);
  indexed.resize(indexed.size() + 7);
  Bytes grey = TargaHeader(0, 11, 0, 0, 1, 1, 8, 0);
  // 0x00 is a raw packet of one grey pixel, 5.
  grey.insert(grey.end(), {0x00, 5});
  Bytes sixteen = TargaHeader(0, 2, 0, 0, 1, 1, 16, 0);
  sixteen.resize(sixteen.size() + 2);
  // Descriptor 8 gives an RGBA scheme, yet HasAlphaChannel stays false below.
  Bytes alpha = TargaHeader(0, 2, 0, 0, 1, 1, 32, 8);  // 8 alpha bits
  alpha.resize(alpha.size() + 4);
  Bytes pcx = PcxHeader(5, 8, 1, 2, 1, 2, 1);
  // Bytes 12 to 15 hold the horizontal and vertical dots per inch, 0x012C = 300 each.
  pcx[12] = 44, pcx[13] = 1;  // 300 dpi
  pcx[14] = 44, pcx[15] = 1;
  pcx.insert(pcx.end(), {0xC2, 1});
  pcx.resize(pcx.size() + 769);
  const std::vector<Case> cases = {
      {"Targa colour-mapped", indexed, true, ssIndexed, 8, 1, 8, ctNone, 0, pf8bit},
      {"Targa grey RLE", grey, true, ssGray, 8, 1, 8, ctRLE, 0, pf8bit},
      {"Targa 16 bits", sixteen, true, ssRGB, 5, 3, 15, ctNone, 0, pf15bit},
      {"Targa 32 bits with alpha bits", alpha, true, ssRGBA, 8, 4, 32, ctNone, 0, pf32bit},
      {"PCX version 5, 256 colours", pcx, false, ssIndexed, 8, 1, 8, ctRLE, 300, pf8bit},
  };
  for (const Case& c : cases) {
    // Both readers are used through their shared base, so the same checks run on either.
    std::unique_ptr<TGraphicReaderGraphic> reader;
    if (c.targa) reader = std::make_unique<TTargaGraphic>();
    else reader = std::make_unique<TPCXGraphic>();
    Load(*reader, c.file);
    const TImageProperties& p = reader->ImageProperties();
    EXPECT_EQ(p.Scheme, c.scheme) << c.name;
    EXPECT_EQ(p.SampleBits, c.sampleBits) << c.name;
    EXPECT_EQ(p.SampleCount, c.sampleCount) << c.name;
    EXPECT_EQ(p.PixelBits, c.pixelBits) << c.name;
    EXPECT_EQ(p.Coding, c.coding) << c.name;
    EXPECT_FLOAT_EQ(p.ResolutionX, c.resolution) << c.name;
    EXPECT_FLOAT_EQ(p.ResolutionY, c.resolution) << c.name;
    // Neither header fills the version or the alpha flag of the record.
    EXPECT_EQ(p.FormatVersion, 0u) << c.name;
    EXPECT_FALSE(p.HasAlphaChannel) << c.name;
    EXPECT_EQ(reader->PixelFormat(), c.format) << c.name;
    // Targa rows are copied as stored; the manager is set for blue-green-red.
    if (c.targa) {
      EXPECT_EQ(reader->ColorManager().SourceScheme(), c.scheme) << c.name;
      EXPECT_EQ(reader->ColorManager().TargetScheme(), ssBGR) << c.name;
    }
  }
}

// ---- Paint Shop Pro ---------------------------------------------------------------------------

previewfiles::PspSpec PspRgb(int major, int compression, bool alpha) {
  // A 4 x 3 raster layer of red, green and blue channels, types 1, 2 and 3. Channel type t holds t
  // * 60 for the first six pixels and t * 60 + i after. Pixel 11 is therefore RGB(71, 131, 191).
  previewfiles::PspSpec s;
  s.major = major;
  s.width = 4;
  s.height = 3;
  s.compression = compression;
  previewfiles::PspLayer layer;
  layer.type = 1;
  for (uint16_t type : {1, 2, 3}) {
    previewfiles::PspChannel c;
    c.type = type;
    for (int i = 0; i < 12; ++i) c.data.push_back(uint8_t(type * 60 + (i < 6 ? 0 : i)));
    layer.channels.push_back(c);
  }
  if (alpha) {
    previewfiles::PspChannel a;
    a.type = 0;
    a.bitmapType = 1;
    // The optional fourth channel is 0, 20, ... 220 across the twelve pixels.
    for (int i = 0; i < 12; ++i) a.data.push_back(uint8_t(i * 20));
    layer.channels.push_back(a);
  }
  s.layers.push_back(layer);
  return s;
}

TEST(PspReader, RasterLayersInEveryCoding) {
  // Compressions 0, 1 and 2 in both major versions 3 and 5 must all decode to the same pixels.
  for (int major : {3, 5})
    for (int compression : {0, 1, 2})
      for (bool alpha : {false, true}) {
        TPSPGraphic reader;
        Load(reader, previewfiles::MakePsp(PspRgb(major, compression, alpha)));
        const std::string name = "version " + std::to_string(major) + ", compression " + std::to_string(compression) +
                                 (alpha ? ", four channels" : "");
        ASSERT_EQ(reader.PixelFormat(), alpha ? pf32bit : pf24bit) << name;
        for (int i = 0; i < 12; ++i) {
          const int v = i < 6 ? 0 : i;
          ASSERT_EQ(reader.GetPixel(i % 4, i / 4), RGB(uint8_t(60 + v), uint8_t(120 + v), uint8_t(180 + v))) << name;
          if (alpha) { ASSERT_EQ(reader.ScanLine(i / 4)[4 * (i % 4) + 3], uint8_t(i * 20)) << name; }
        }
      }
}

TEST(PspReader, LayerBankStageBeginsOnceItsFirstBlockHeaderIsRead) {
  // Collects the non-empty messages of one load, swallowing any exception so the messages of a
  // failed load still come back.
  const auto messages = [](const Bytes& file) {
    std::vector<std::string> seen;
    TPSPGraphic reader;
    reader.OnProgress = [&](TProgressStage, int, bool, const TRect&, const std::string& message) {
      if (!message.empty()) seen.push_back(message);
    };
    try {
      Load(reader, file);
    } catch (const std::exception&) {
    }
    return seen;
  };
  for (int major : {3, 5}) {
    const Bytes whole = previewfiles::MakePsp(PspRgb(major, 0, false));
    // A block header: "~BK", a zero byte and the block id 3, little-endian. find_end takes the
    // last occurrence in the file.
    const Bytes bankMark = {'~', 'B', 'K', 0, 3, 0};
    const auto bank = std::find_end(whole.begin(), whole.end(), bankMark.begin(), bankMark.end());
    ASSERT_NE(bank, whole.end());
    // The bank's own block header is 14 bytes in version 3 and 10 in version 5. The cut then keeps
    // just 3 bytes of the first layer header.
    const size_t bankHeader = major == 3 ? 14 : 10;
    // Three bytes of the bank's first layer header: reading it fails.
    const Bytes cut(whole.begin(), bank + std::ptrdiff_t(bankHeader + 3));
    previewfiles::PspSpec empty = PspRgb(major, 0, false);
    empty.layers.clear();
    const struct {
      const char* name;
      Bytes file;
      bool loadingData;
    } cases[] = {
        {"a whole file", whole, true},
        {"a bank cut inside its first layer header", cut, false},
        {"an empty bank at the end of the file", previewfiles::MakePsp(empty), true},
    };
    // "Loading data..." must appear once for a whole file and for an empty bank, but never when
    // the first layer header cannot be read.
    for (const auto& c : cases) {
      const std::vector<std::string> seen = messages(c.file);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string("Loading data...")), c.loadingData ? 1 : 0)
          << c.name << ", version " << major;
      ASSERT_FALSE(seen.empty()) << c.name;
      EXPECT_EQ(seen.front(), "Preparing...") << c.name;
    }
  }
}

TEST(PspReader, OnlyALoadThatReachesItsRowsEndsItsLastStage) {
  for (int major : {3, 5}) {
    const Bytes whole = previewfiles::MakePsp(PspRgb(major, 0, false));
    previewfiles::PspSpec sixteen = PspRgb(major, 0, false);
    // Depth 16 with greyscale fails during preparing. The preparing phase reports no ending.
    sixteen.depth = 16;
    sixteen.greyscale = true;
    previewfiles::PspSpec empty = PspRgb(major, 0, false);
    empty.layers.clear();
    const Bytes bankMark = {'~', 'B', 'K', 0, 3, 0};
    const auto bank = std::find_end(whole.begin(), whole.end(), bankMark.begin(), bankMark.end());
    ASSERT_NE(bank, whole.end());
    const Bytes cut(whole.begin(), bank + std::ptrdiff_t((major == 3 ? 14 : 10) + 3));
    const struct {
      const char* name;
      Bytes file;
      std::vector<std::string> want;
    } cases[] = {
        {"a whole file", whole,
         {"0 Preparing...", "2 ", "0 Loading data...", "2 ", "0 Transfering...", "1", "2 "}},
        {"a bit depth without a channel row length", previewfiles::MakePsp(sixteen), {"0 Preparing..."}},
        {"a bank cut inside its first layer header", cut, {"0 Preparing...", "2 "}},
        {"a bank without a raster layer", previewfiles::MakePsp(empty),
         {"0 Preparing...", "2 ", "0 Loading data...", "2 "}},
    };
    for (const auto& c : cases)
      EXPECT_EQ(LoadStages<TPSPGraphic>(c.file), c.want) << c.name << ", version " << major;
  }
}

TEST(PspReader, FirstRasterLayerPaletteAndSkippedChannels) {
  // A vector layer first: the raster layer after it is shown.
  previewfiles::PspSpec s = PspRgb(5, 0, false);
  previewfiles::PspLayer vector;
  vector.type = 2;
  previewfiles::PspChannel junk;
  junk.type = 1;
  junk.data.assign(12, 9);
  vector.channels.push_back(junk);
  s.layers.insert(s.layers.begin(), vector);
  // A channel of an unknown type inside the raster layer is stepped over.
  previewfiles::PspChannel unknown;
  unknown.type = 7;
  unknown.data.assign(12, 99);
  // A channel of type 7 ahead of the colour channels must be skipped without shifting them.
  s.layers[1].channels.insert(s.layers[1].channels.begin(), unknown);
  TPSPGraphic reader;
  Load(reader, previewfiles::MakePsp(s));
  EXPECT_EQ(reader.GetPixel(0, 0), RGB(60, 120, 180));
  // A 256-colour picture takes the palette block's colours.
  previewfiles::PspSpec p;
  p.depth = 8;
  p.width = 3;
  p.height = 1;
  // Palette entries are four bytes, read as blue, green, red and one unused byte. Entry 10 is
  // stored 10, 245, 5 and shows RGB(5, 245, 10).
  for (int i = 0; i < 256; ++i) p.palette.insert(p.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  previewfiles::PspLayer layer;
  previewfiles::PspChannel composite;
  // Indices 0, 10 and 255 pick the first, eleventh and last entries.
  composite.data = {0, 10, 255};
  layer.channels.push_back(composite);
  p.layers.push_back(layer);
  TPSPGraphic indexed;
  Load(indexed, previewfiles::MakePsp(p));
  ASSERT_EQ(indexed.PixelFormat(), pf8bit);
  EXPECT_EQ(indexed.GetPixel(1, 0), RGB(5, 245, 10));
  EXPECT_EQ(indexed.GetPixel(2, 0), RGB(127, 0, 255));
}

TEST(PspReader, DamagedFilesShowWhatTheyHold) {
  // Pixel i lies at column i % 4, row i / 4 of the 4 x 3 picture.
  auto green = [](const TPSPGraphic& r, int i) { return int(GetGValue(r.GetPixel(i % 4, i / 4))); };
  // A channel of 5 bytes: the rest of its plane stays zero.
  previewfiles::PspSpec shortPlane = PspRgb(5, 0, false);
  // The green channel keeps 5 of its 12 bytes. Pixels 0 to 4 keep green 120; later pixels read 0.
  shortPlane.layers[0].channels[1].data.resize(5);
  TPSPGraphic a;
  Load(a, previewfiles::MakePsp(shortPlane));
  EXPECT_EQ(green(a, 4), 120);
  EXPECT_EQ(green(a, 5), 0);
  EXPECT_EQ(green(a, 11), 0);
  // Damaged deflate data in the red channel: its plane keeps what was decoded (nothing).
  Bytes deflate = previewfiles::MakePsp(PspRgb(5, 2, false));
  size_t z = 0;
  while (z + 1 < deflate.size() && !(deflate[z] == 0x78 && (deflate[z] * 256 + deflate[z + 1]) % 31 == 0)) ++z;
  ASSERT_LT(z + 1, deflate.size());
  // Clearing the header byte breaks only red's stream. Green and blue still decode to 120 and 180.
  deflate[z] = 0;
  TPSPGraphic b;
  Load(b, deflate);
  EXPECT_EQ(b.GetPixel(0, 0), RGB(0, 120, 180));
  // A trailing block said to run past the file's end ends the walk.
  Bytes trailing = previewfiles::MakePsp(PspRgb(5, 0, false));
  // A trailing block header whose size reaches far past the two bytes that follow. The walk stops
  // there, and the pixels already read stay.
  trailing.insert(trailing.end(), {'~', 'B', 'K', 0, 9, 0, 0xFF, 0xFF, 0, 0, 1, 2});
  TPSPGraphic c;
  Load(c, trailing);
  EXPECT_EQ(c.GetPixel(3, 2), RGB(71, 131, 191));
}

TEST(PspReader, BadFilesAreRefused) {
  // Compression 3, refused with the attributes' offset, 46.
  previewfiles::PspSpec jpeg = PspRgb(5, 3, false);
  previewfiles::PspSpec depth = PspRgb(5, 0, false);
  depth.depth = 16;
  previewfiles::PspSpec noRaster = PspRgb(5, 0, false);
  noRaster.layers[0].type = 3;
  Bytes cut = previewfiles::MakePsp(PspRgb(5, 0, false));
  cut.resize(cut.size() - 6);
  Bytes version2 = previewfiles::MakePsp(PspRgb(5, 0, false));
  // Byte 32 holds the major version. Version 2 is refused by both the load and the stream test.
  version2[32] = 2;
  EXPECT_EQ(LoadError<TPSPGraphic>(previewfiles::MakePsp(jpeg)),
            "Cannot load image. The compression scheme is not supported for PSP files: compression 3 in the image "
            "attributes at byte 46.");
  EXPECT_EQ(LoadError<TPSPGraphic>(previewfiles::MakePsp(depth)), "Invalid color format in PSP file: the bit depth in the image attributes at byte 46 is 16.");
  // A depth the colour manager cannot take: its message.
  depth.depth = 32;
  EXPECT_EQ(LoadError<TPSPGraphic>(previewfiles::MakePsp(depth)), "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.");
  EXPECT_EQ(LoadError<TPSPGraphic>(previewfiles::MakePsp(noRaster)),
            "Cannot load image. Invalid or unexpected PSP image format: the file holds no raster layer.");
  // The last channel needs 12 bytes from byte 348, and the cut leaves 6.
  EXPECT_EQ(LoadError<TPSPGraphic>(cut), "Stream read error in PSP file: channel 3 from byte 348 take at least 12 bytes, 6 are left.");
  EXPECT_EQ(LoadError<TPSPGraphic>(version2), "Cannot load image. Invalid or unexpected PSP image format: the major version at byte 32 is 2, not 3 or later.");
  TMemoryStream s;
  previewfiles::Fill(s, previewfiles::MakePsp(PspRgb(5, 0, false)));
  EXPECT_TRUE(TPSPGraphic::IsValidStream(s));
  TPSPGraphic props;
  // ReadProperties reads the header fields from the same stream without loading pixels.
  ASSERT_TRUE(props.ReadProperties(s, 0));
  EXPECT_EQ(props.ImageProperties().FormatVersion, 5u);
  EXPECT_EQ(props.ImageProperties().Width, 4u);
  EXPECT_FLOAT_EQ(props.ImageProperties().ResolutionX, 72);
  previewfiles::Fill(s, version2);
  EXPECT_FALSE(TPSPGraphic::IsValidStream(s));
}

// Byte offset of the n-th block header (counting from 0) whose identifier is `id`.
size_t PspBlockAt(const Bytes& file, uint16_t id, int n = 0) {
  // The scan starts at byte 36, where the first block header sits: the attributes are reported at
  // 36 + 10. Each match on "~BK" and the little-endian id counts n down, and the n-th match is
  // returned. When nothing matches, a failure is recorded and 0 comes back.
  for (size_t i = 36; i + 6 <= file.size(); ++i)
    if (file[i] == '~' && file[i + 1] == 'B' && file[i + 2] == 'K' && file[i + 4] == (id & 0xFF) &&
        file[i + 5] == (id >> 8) && n-- == 0)
      return i;
  ADD_FAILURE() << "no block " << id;
  return 0;
}

TEST(PspReader, BlocksAreReadAsTheFileHoldsThem) {
  // The first block and a channel block whose signatures are damaged are
  // still read as what they stand for.
  Bytes unsigned_ = previewfiles::MakePsp(PspRgb(5, 0, false));
  // The second block of id 5 and the first of id 0 have their '~' replaced.
  unsigned_[PspBlockAt(unsigned_, 5, 1)] = 'x';
  unsigned_[PspBlockAt(unsigned_, 0)] = 'x';
  TPSPGraphic a;
  Load(a, unsigned_);
  EXPECT_EQ(a.GetPixel(0, 0), RGB(60, 120, 180));
  EXPECT_EQ(a.GetPixel(3, 2), RGB(71, 131, 191));
  // A palette count past its block takes the bytes that follow it: the third
  // entry is the layer bank's header "~BK\0" read as blue, green, red.
  previewfiles::PspSpec p;
  p.depth = 8;
  p.width = 3;
  // Two four-byte entries, read blue, green, red: entry 1 shows RGB(60, 50, 40).
  p.palette = {10, 20, 30, 0, 40, 50, 60, 0};
  previewfiles::PspLayer layer;
  previewfiles::PspChannel composite;
  composite.data = {0, 1, 2};
  layer.channels.push_back(composite);
  p.layers.push_back(layer);
  Bytes counted = previewfiles::MakePsp(p);
  // A count of 3 makes the reader take a third entry from the four bytes after the block, which
  // here are the layer bank's header.
  counted[PspBlockAt(counted, 2) + 14] = 3;  // after the block header and the chunk size
  TPSPGraphic b;
  Load(b, counted);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.GetPixel(1, 0), RGB(60, 50, 40));
  EXPECT_EQ(b.GetPixel(2, 0), RGB('K', 'B', '~'));
}

TEST(PspReader, CutAndUnconvertibleFilesFail) {
  Bytes partialHeader = previewfiles::MakePsp(PspRgb(5, 0, false));
  // Five bytes of a block header at the end, too few for its full length.
  partialHeader.insert(partialHeader.end(), {'~', 'B', 'K', 0, 9});
  // Cut two bytes into the graphic contents, the last field of the attributes.
  Bytes attributesCut = previewfiles::MakePsp(PspRgb(5, 0, false));
  // 36 header bytes, a 10-byte block header, a 4-byte chunk size and 40 attribute bytes.
  attributesCut.resize(36 + 10 + 4 + 40);
  // A grey layer of four channels: its target is 32-bit colour.
  previewfiles::PspSpec grey;
  grey.depth = 8;
  grey.greyscale = true;
  grey.width = 2;
  previewfiles::PspLayer four;
  // Four channels in a greyscale picture, two bytes each, with no channel type set.
  for (int i = 0; i < 4; ++i) {
    previewfiles::PspChannel c;
    c.data = {uint8_t(i), 7};
    four.channels.push_back(c);
  }
  grey.layers.push_back(four);
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"block header cut short", partialHeader, "Stream read error"},
      {"attributes cut short", attributesCut, "Stream read error"},
      {"grey layer of four channels", previewfiles::MakePsp(grey), colour_messages::kIndexedMismatch},
  };
  // The two cut files fail with exactly the bare read-error text, with no details after it.
  for (const auto& c : cases) EXPECT_EQ(LoadError<TPSPGraphic>(c.file), c.error) << c.name;
}

TEST(PspReader, ResolutionAsStored) {
  const struct {
    double stored;
    int unit;
    float expected;
  } cases[] = {
      {300, 1, 300}, {100, 2, 254}, {-300, 1, -300}, {3e7, 1, 3e7f}, {1e300, 1, HUGE_VALF}, {-1e300, 2, -HUGE_VALF},
  };
  for (const auto& c : cases) {
    previewfiles::PspSpec s = PspRgb(5, 0, false);
    s.resolution = c.stored;
    s.resolutionUnit = c.unit;
    TMemoryStream stream;
    previewfiles::Fill(stream, previewfiles::MakePsp(s));
    TPSPGraphic reader;
    ASSERT_TRUE(reader.ReadProperties(stream, 0));
    EXPECT_FLOAT_EQ(reader.ImageProperties().ResolutionX, c.expected) << c.stored;
    EXPECT_FLOAT_EQ(reader.ImageProperties().ResolutionY, c.expected) << c.stored;
  }
}

// ---- the picture classes --------------------------------------------------------------------------

TEST(PreviewClasses, EveryFamilyExtensionOpensThroughItsReader) {
  // The formats are registered first so that LoadPictureFile picks a reader by extension, and they
  // are unregistered at the end.
  RegisterGraphicReaderFormats();
  const fs::path dir = testsupport::MakeTempDir("previewclasses");
  auto write = [&](const char* name, const Bytes& b) {
    // Each file is written whole and closed before it is loaded.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    return dir / name;
  };
  Bytes tga = TargaHeader(0, 2, 0, 0, 1, 1, 24, 0);
  tga.insert(tga.end(), {3, 2, 1});
  Bytes pcx = PcxHeader(5, 8, 3, 1, 1, 1);
  pcx.insert(pcx.end(), {1, 2, 3});
  previewfiles::SgiSpec sgi = SgiPicture(3, 1, false);
  struct Case {
    fs::path file;
    TColor colour;
  };
  const std::vector<Case> cases = {
      {write("a.tga", tga), RGB(1, 2, 3)},
      {write("a.pcx", pcx), RGB(1, 2, 3)},
      {write("a.rgb", previewfiles::MakeSgi(sgi)), RGB(sgi.planes[0][12], sgi.planes[1][12], sgi.planes[2][12])},
      {write("a.rla", previewfiles::MakeRla(RlaPicture(false))), RGB(0, 255, 255)},
      {write("a.psp", previewfiles::MakePsp(PspRgb(5, 1, false))), RGB(60, 120, 180)},
  };
  for (const Case& c : cases) {
    auto picture = LoadPictureFile(c.file);
    EXPECT_EQ(picture->GetPixel(0, 0), c.colour) << c.file.filename();
  }
  // A file cut short names its format.
  Bytes cutTga = TargaHeader(0, 2, 0, 0, 5, 5, 24, 0);
  try {
    LoadPictureFile(write("cut.tga", cutTga));
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    // The error comes back as an EInvalidGraphic and keeps the reader's message, which names the
    // format.
    EXPECT_STREQ(e.what(), "Stream read error in TGA file: its pixel data from byte 18 take at least 75 bytes, 0 are left.");
  }
  UnregisterGraphicReaderFormats();
}

}  // namespace
