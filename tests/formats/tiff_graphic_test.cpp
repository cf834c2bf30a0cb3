// The family's TIFF and EPS readers on hand-made files: byte orders,
// palettes, defaults of absent tags, the predictor, strips of several rows,
// pictures the reader leaves alone, and lists and strips that do not lie in
// the file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "formats/netpbm_test_util.h"
#include "formats/preview_test_files.h"
#include "formats/tiff_graphic.h"
#include "platform/streams.h"

namespace {

using previewfiles::Bytes;
using previewfiles::TiffEntry;
using previewfiles::TiffSpec;

constexpr int kW = 5, kH = 4;

// RGB samples of a 5 x 4 picture.
Bytes RgbPixels() {
  Bytes b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.insert(b.end(), {uint8_t(x * 50), uint8_t(y * 60), uint8_t(x * 10 + y)});
  return b;
}

TiffSpec RgbSpec(bool bigEndian, uint32_t compression, const std::vector<Bytes>& strips, uint32_t rowsPerStrip = kH) {
  TiffSpec t;
  t.bigEndian = bigEndian;
  t.entries = {{256, 3, {kW}}, {257, 3, {kH}}, {258, 3, {8, 8, 8}}, {262, 3, {2}}, {277, 3, {3}}, {278, 3, {rowsPerStrip}}};
  if (compression != 0) t.entries.push_back({259, 3, {compression}});
  t.strips = strips;
  return t;
}

void Load(TTIFFGraphic& reader, const Bytes& file) {
  TMemoryStream s;
  previewfiles::Fill(s, file);
  reader.LoadFromStream(s);
}

std::string LoadError(const Bytes& file) {
  try {
    TTIFFGraphic reader;
    Load(reader, file);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "loaded";
}

TEST(TiffGraphic, UncompressedInBothByteOrdersAndStripSizes) {
  const Bytes pixels = RgbPixels();
  for (bool bigEndian : {false, true}) {
    // Without a Compression entry the data is uncompressed; strips of 3 rows
    // and a last one of 1.
    const size_t row = kW * 3;
    TTIFFGraphic reader;
    Load(reader, previewfiles::MakeTiff(RgbSpec(bigEndian, 0,
                                                {Bytes(pixels.begin(), pixels.begin() + 3 * row),
                                                 Bytes(pixels.begin() + 3 * row, pixels.end())},
                                                3)));
    EXPECT_EQ(reader.PixelFormat(), pf24bit);
    EXPECT_EQ(netpbm::Rgb8(reader), pixels) << (bigEndian ? "MM" : "II");
    EXPECT_EQ(bool(reader.ImageProperties().Flags & flBigEndian), bigEndian);
  }
}

TEST(TiffGraphic, DeflateWithPredictorEqualsUncompressed) {
  const Bytes pixels = RgbPixels();
  // Horizontal differencing per row, then deflate.
  Bytes predicted = pixels;
  for (int y = 0; y < kH; ++y)
    for (int x = kW - 1; x >= 1; --x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y) * kW + x) * 3 + c;
        predicted[i] = uint8_t(pixels[i] - pixels[i - 3]);
      }
  uLongf size = compressBound(uLong(predicted.size()));
  Bytes packed(size);
  compress(packed.data(), &size, predicted.data(), uLong(predicted.size()));
  packed.resize(size);
  TiffSpec t = RgbSpec(false, 8, {packed});
  t.entries.push_back({317, 3, {2}});
  TTIFFGraphic reader;
  Load(reader, previewfiles::MakeTiff(t));
  EXPECT_EQ(netpbm::Rgb8(reader), pixels);
  // Damaged deflate data (a broken zlib header) shows what was decoded:
  // nothing, so every row stays zero.
  packed[0] = 0x00;
  TTIFFGraphic damaged;
  Load(damaged, previewfiles::MakeTiff(RgbSpec(false, 8, {packed})));
  ASSERT_EQ(damaged.Width(), kW);
  EXPECT_EQ(netpbm::Rgb8(damaged), Bytes(pixels.size(), 0));
}

TEST(TiffGraphic, BigEndianPaletteFromSixteenBitColourMap) {
  TiffSpec t;
  t.bigEndian = true;
  std::vector<uint32_t> map(3 * 256, 0);
  for (int i = 0; i < 256; ++i) {
    map[size_t(i)] = uint32_t(i) * 257;               // red
    map[256 + size_t(i)] = uint32_t(255 - i) * 257;   // green
    map[512 + size_t(i)] = uint32_t(i / 2) * 257;     // blue
  }
  t.entries = {{256, 3, {4}}, {257, 3, {2}}, {258, 3, {8}}, {262, 3, {3}}, {320, 3, map}};
  t.strips = {{0, 1, 128, 255, 7, 8, 9, 10}};
  TTIFFGraphic reader;
  Load(reader, previewfiles::MakeTiff(t));
  ASSERT_EQ(reader.PixelFormat(), pf8bit);
  EXPECT_EQ(reader.Palette().size(), 256u);
  EXPECT_EQ(reader.GetPixel(2, 0), RGB(128, 127, 64));
  EXPECT_EQ(reader.GetPixel(3, 0), RGB(255, 0, 127));
  EXPECT_EQ(reader.GetPixel(0, 1), RGB(7, 248, 3));
  // Without a ColorMap the palette has no entries: the bitmap keeps its own.
  t.entries.pop_back();
  TTIFFGraphic noMap;
  Load(noMap, previewfiles::MakeTiff(t));
  ASSERT_EQ(noMap.PixelFormat(), pf8bit);
  EXPECT_EQ(noMap.Palette(), TBitmap(1, 1, pf8bit).Palette());
  EXPECT_EQ(noMap.ScanLine(0)[2], 128);
}

TEST(TiffGraphic, GreyDepthsAndMinimumIsWhite) {
  struct Case {
    const char* name;
    uint32_t bits, photometric;
    Bytes strip;
    TPixelFormat format;
    TColor first, second;
  };
  const std::vector<Case> cases = {
      {"1 bit, black is zero", 1, 1, {0x40}, pf1bit, clBlack, clWhite},
      {"1 bit, white is zero", 1, 0, {0x40}, pf1bit, clWhite, clBlack},
      {"2 bits widen to 4", 2, 1, {0x1B}, pf4bit, RGB(0, 0, 0), RGB(85, 85, 85)},
      {"4 bits", 4, 1, {0x0F, 0x00}, pf4bit, RGB(0, 0, 0), RGB(255, 255, 255)},
      {"8 bits", 8, 1, {10, 200, 0, 0}, pf8bit, RGB(10, 10, 10), RGB(200, 200, 200)},
      {"16 bits", 16, 1, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, pf8bit, RGB(0, 0, 0), RGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    TiffSpec t;
    t.entries = {{256, 3, {4}}, {257, 3, {1}}, {258, 3, {c.bits}}, {262, 3, {c.photometric}}};
    t.strips = {c.strip};
    TTIFFGraphic reader;
    Load(reader, previewfiles::MakeTiff(t));
    EXPECT_EQ(reader.PixelFormat(), c.format) << c.name;
    EXPECT_EQ(reader.GetPixel(0, 0), c.first) << c.name;
    EXPECT_EQ(reader.GetPixel(1, 0), c.second) << c.name;
  }
}

// Packed samples are un-predicted byte by byte, each row within its own bytes.
TEST(TiffGraphic, PredictorOnFourBitGreyAddsBytesWithinEachRow) {
  // Rows of 4 pixels in 2 bytes: (0, 15, 0, 0) and (1, 0, 1, 15), differenced by byte.
  const Bytes predicted = {0x0F, 0xF1, 0x10, 0x0F};
  uLongf size = compressBound(uLong(predicted.size()));
  Bytes packed(size);
  compress(packed.data(), &size, predicted.data(), uLong(predicted.size()));
  packed.resize(size);
  TiffSpec t;
  t.entries = {{256, 3, {4}}, {257, 3, {2}}, {258, 3, {4}}, {259, 3, {8}}, {262, 3, {1}}, {317, 3, {2}}};
  t.strips = {packed};
  TTIFFGraphic reader;
  Load(reader, previewfiles::MakeTiff(t));
  ASSERT_EQ(reader.PixelFormat(), pf4bit);
  const TColor grey1 = RGB(17, 17, 17);
  const TColor want[2][4] = {{clBlack, clWhite, clBlack, clBlack}, {grey1, clBlack, grey1, clWhite}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(reader.GetPixel(x, y), want[y][x]) << x << "," << y;
}

TEST(TiffGraphic, PicturesTheReaderLeavesAlone) {
  const Bytes pixels = RgbPixels();
  // Tiled: the bitmap stays empty and nothing is raised.
  TiffSpec tiled = RgbSpec(false, 1, {pixels});
  tiled.entries.push_back({322, 3, {16}});
  tiled.entries.push_back({323, 3, {16}});
  TTIFFGraphic reader;
  Load(reader, previewfiles::MakeTiff(tiled));
  EXPECT_TRUE(reader.Tiled());
  EXPECT_TRUE(reader.Empty());
  TiffSpec planar = RgbSpec(false, 1, {pixels});
  planar.entries.push_back({284, 3, {2}});
  TiffSpec subsampled = RgbSpec(false, 1, {pixels});
  subsampled.entries[3] = {262, 3, {6}};
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"LZW", previewfiles::MakeTiff(RgbSpec(false, 5, {pixels})),
       "Cannot load image. The compression scheme is not supported for TIF/TIFF files: the directory at byte 68 sets Compression 5."},
      {"Group 4", previewfiles::MakeTiff(RgbSpec(false, 4, {pixels})),
       "Cannot load image. The compression scheme is not supported for TIF/TIFF files: the directory at byte 68 sets Compression 4."},
      {"separate planes", previewfiles::MakeTiff(planar),
       "Cannot load image. Separate colour planes are not supported for TIF/TIFF files: the directory at byte 68 sets PlanarConfiguration 2."},
      {"subsampled YCbCr", previewfiles::MakeTiff(subsampled),
       "Cannot load image. Subsampled YCbCr is not supported for TIF/TIFF files: the directory at byte 68 sets YCbCrSubSampling 2 x 2 without JPEG coding."},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.name;
}

// Pictures the colour manager cannot convert are refused with its messages:
// bits and sample counts outside its range, schemes it has no converter for,
// colour pixels holding fewer samples than their scheme reads (the rows would
// be read past their end) and colour samples it would not write.
TEST(TiffGraphic, PicturesTheColourManagerCannotTakeAreRefusedInItsWords) {
  struct Case {
    const char* name;
    uint32_t photometric, samples, bits;
    const char* message;
  };
  const char* const samples = "Sample count per pixel does not correspond to the given color scheme.";
  const char* const depth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
  const char* const none = "Color conversion failed. Could not find a proper method.";
  const Case cases[] = {
      {"RGB, one sample", 2, 1, 8, samples},
      {"RGB, two samples", 2, 2, 8, samples},
      {"CMYK, three samples", 5, 3, 8, samples},
      {"L*a*b*, two samples", 8, 2, 8, samples},
      {"YCbCr, one sample", 6, 1, 8, samples},
      {"RGB, five samples", 2, 5, 8, samples},
      {"grey, 32 bits", 1, 1, 32, depth},
      {"Photometric 4", 4, 1, 8, none},
      {"RGB of 4 bits", 2, 3, 4, none}};
  for (const Case& c : cases) {
    TiffSpec t;
    t.entries = {{256, 3, {kW}}, {257, 3, {kH}}, {258, 3, {c.bits}}, {262, 3, {c.photometric}}, {277, 3, {c.samples}},
                 {530, 3, {1, 1}}};
    t.strips = {Bytes(size_t((kW * kH * c.samples * c.bits + 7) / 8), 0x80)};
    EXPECT_EQ(LoadError(previewfiles::MakeTiff(t)), c.message) << c.name;
  }
  // The same rows with the samples the scheme needs load.
  TiffSpec rgb;
  rgb.entries = {{256, 3, {kW}}, {257, 3, {kH}}, {258, 3, {8}}, {262, 3, {2}}, {277, 3, {3}}};
  rgb.strips = {RgbPixels()};
  EXPECT_EQ(LoadError(previewfiles::MakeTiff(rgb)), "loaded");
}

TEST(TiffGraphic, ListsAndStripsOutsideTheFileAreRefused) {
  const Bytes pixels = RgbPixels();
  const Bytes good = previewfiles::MakeTiff(RgbSpec(false, 1, {pixels}));
  ASSERT_EQ(LoadError(good), "loaded");
  // The strip offset lies past the end.
  TiffSpec farStrip = RgbSpec(false, 1, {});
  farStrip.entries.push_back({273, 4, {100000}});
  farStrip.entries.push_back({279, 4, {60}});
  // A colour map of 3 x 60000 entries in a file of a few hundred bytes.
  TiffSpec hugeMap;
  hugeMap.entries = {{256, 3, {2}}, {257, 3, {1}}, {258, 3, {8}}, {262, 3, {3}}, {320, 3, {1, 2, 3, 4, 5, 6}}};
  hugeMap.strips = {{0, 1}};
  Bytes hugeMapFile = previewfiles::MakeTiff(hugeMap);
  // Patch the ColorMap count (the last entry written before the strips' two).
  for (size_t at = 0; at + 12 < hugeMapFile.size(); ++at)
    if (hugeMapFile[at] == 0x40 && hugeMapFile[at + 1] == 0x01 && hugeMapFile[at + 2] == 3) {
      previewfiles::Set32LE(hugeMapFile, at + 4, 180000);
      break;
    }
  // A directory that claims more entries than the file holds.
  Bytes manyEntries = good;
  const uint32_t dir = good[4] | good[5] << 8;
  manyEntries[dir] = 0xFF;
  manyEntries[dir + 1] = 0x7F;
  // Uncompressed strip data that runs past the end of the file.
  Bytes shortStrip = good;
  for (size_t at = 8; at + 12 < shortStrip.size(); ++at)
    if (shortStrip[at] == 0x11 && shortStrip[at + 1] == 0x01 && shortStrip[at + 2] == 4) {
      previewfiles::Set32LE(shortStrip, at + 8, uint32_t(shortStrip.size() - 20));
      break;
    }
  struct Case {
    const char* name;
    Bytes file;
    const char* where;
  };
  const Case cases[] = {
      {"strip past the end", previewfiles::MakeTiff(farStrip), "strip 0 at byte 100000 runs past the end of the file at byte 128"},
      {"huge colour map", hugeMapFile, "the ColorMap at byte 100 runs past the end of the file at byte 112"},
      {"too many entries", manyEntries,
       "the image file directory of 32767 entries at byte 68 runs past the end of the file at byte 188"},
      {"strip data cut short", shortStrip, "strip 0 of 60 bytes at byte 168 runs past the end of the file at byte 188"},
      // A file cut inside its header is truncated, not of another format.
      {"header cut short", Bytes(good.begin(), good.begin() + 5), "the file ends inside its 8-byte header, after 5 bytes"},
      {"nothing but the byte order", Bytes(good.begin(), good.begin() + 2),
       "the file ends inside its 8-byte header, after 2 bytes"}};
  for (const Case& c : cases)
    EXPECT_EQ(LoadError(c.file), std::string("Stream read error in TIF/TIFF file: ") + c.where + ".") << c.name;
}

// RowsPerStrip: absent, or a first value of 4294967295, is one strip of the
// picture's height; other values are taken as they stand.
TEST(TiffGraphic, RowsPerStripOfTheWholePicture) {
  struct Case {
    const char* what;
    std::vector<uint32_t> values;  // none: the tag is absent
    std::vector<uint32_t> rows;
  } cases[] = {
      {"absent", {}, {kH}},
      {"one value of 4294967295", {0xFFFFFFFFu}, {kH}},
      {"4294967295 first of two values", {0xFFFFFFFFu, 2}, {kH}},
      {"two values", {3, 1}, {3, 1}},
  };
  for (const Case& c : cases) {
    TiffSpec t = RgbSpec(false, 1, {RgbPixels()});
    std::erase_if(t.entries, [](const TiffEntry& e) { return e.tag == 278; });
    if (!c.values.empty()) t.entries.push_back({278, 4, c.values});
    TMemoryStream s;
    previewfiles::Fill(s, previewfiles::MakeTiff(t));
    TTIFFGraphic reader;
    ASSERT_TRUE(reader.ReadProperties(s, 0)) << c.what;
    EXPECT_EQ(reader.ImageProperties().StripRows, c.rows) << c.what;
  }
}

TEST(TiffGraphic, StreamTestAndProperties) {
  TiffSpec t = RgbSpec(true, 1, {RgbPixels()});
  t.entries.push_back({282, 5, {300, 1}});
  t.entries.push_back({283, 5, {150, 2}});
  t.entries.push_back({296, 3, {3}});
  const Bytes file = previewfiles::MakeTiff(t);
  TMemoryStream s;
  previewfiles::Fill(s, file);
  EXPECT_TRUE(TTIFFGraphic::IsValidStream(s));
  EXPECT_EQ(s.Position(), 0);
  TTIFFGraphic reader;
  ASSERT_TRUE(reader.ReadProperties(s, 0));
  const TImageProperties& p = reader.ImageProperties();
  EXPECT_EQ(p.Width, unsigned(kW));
  EXPECT_EQ(p.SampleBits, 8);
  EXPECT_EQ(p.SampleCount, 3);
  EXPECT_EQ(p.Scheme, ssRGB);
  EXPECT_EQ(p.Coding, ctNone);
  EXPECT_FLOAT_EQ(p.ResolutionX, 300 * 2.54f);
  EXPECT_FLOAT_EQ(p.ResolutionY, 75 * 2.54f);
  EXPECT_EQ(p.FormatVersion, 42u);
  Bytes notTiff = file;
  notTiff[2] = 43;
  previewfiles::Fill(s, notTiff);
  EXPECT_FALSE(TTIFFGraphic::IsValidStream(s));
  EXPECT_EQ(LoadError(notTiff), "Cannot load image. Invalid or unexpected TIF/TIFF image format: the version at byte 2 is 11050, not 42.");
}

// Only "MM" means big-endian: a file with any other byte order mark is read
// little-endian, though the stream test does not recognise it.
TEST(TiffGraphic, AnyByteOrderMarkButMMReadsLittleEndian) {
  Bytes file = previewfiles::MakeTiff(RgbSpec(false, 1, {RgbPixels()}));
  for (const char* mark : {"XY", "MI", "IM"}) {
    file[0] = uint8_t(mark[0]);
    file[1] = uint8_t(mark[1]);
    TMemoryStream s;
    previewfiles::Fill(s, file);
    EXPECT_FALSE(TTIFFGraphic::IsValidStream(s)) << mark;
    TTIFFGraphic reader;
    reader.LoadFromStream(s);
    EXPECT_FALSE(reader.ImageProperties().Flags & flBigEndian) << mark;
    EXPECT_EQ(netpbm::Rgb8(reader), RgbPixels()) << mark;
  }
}

// A single value answers by its type: BYTE, SHORT, SSHORT, LONG and SLONG
// give their value, other types (SBYTE among them) the tag's default.
TEST(TiffGraphic, SingleTagValuesByType) {
  struct Case {
    uint16_t type;
    TImageCoding coding;  // Compression 5 (LZW), or the default 1 (none)
  } cases[] = {{1, ctLZW}, {3, ctLZW}, {4, ctLZW}, {8, ctLZW}, {9, ctLZW}, {6, ctNone}, {7, ctNone}, {2, ctNone}};
  for (const Case& c : cases) {
    TiffSpec t = RgbSpec(false, 0, {RgbPixels()});
    t.entries.push_back({259, c.type, {5}});
    TMemoryStream s;
    previewfiles::Fill(s, previewfiles::MakeTiff(t));
    TTIFFGraphic reader;
    ASSERT_TRUE(reader.ReadProperties(s, 0)) << c.type;
    EXPECT_EQ(reader.ImageProperties().Coding, c.coding) << "type " << c.type;
  }
  // The SBYTE Compression is absent to the loader: the strip loads plain.
  TiffSpec t = RgbSpec(false, 0, {RgbPixels()});
  t.entries.push_back({259, 6, {5}});
  EXPECT_EQ(LoadError(previewfiles::MakeTiff(t)), "loaded");
}

// The readers only read: saving a loaded TIFF or EPS picture through its
// class writes no bytes.
TEST(TiffGraphic, SavingThroughTheClassWritesNothing) {
  const Bytes tiff = previewfiles::MakeTiff(RgbSpec(false, 1, {RgbPixels()}));
  Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
  for (uint32_t v : {0u, 0u, 0u, 0u, 30u, uint32_t(tiff.size())}) previewfiles::Put32LE(eps, v);
  previewfiles::Put16LE(eps, 0xFFFF);
  eps.insert(eps.end(), tiff.begin(), tiff.end());
  TTIFFGraphic tiffReader;
  TEPSGraphic epsReader;
  struct Case {
    const char* name;
    TTIFFGraphic& reader;
    const Bytes& file;
  };
  const Case cases[] = {{"TIFF", tiffReader, tiff}, {"EPS", epsReader, eps}};
  for (const Case& c : cases) {
    TMemoryStream in;
    previewfiles::Fill(in, c.file);
    c.reader.LoadFromStream(in);
    ASSERT_EQ(netpbm::Rgb8(c.reader), RgbPixels()) << c.name;
    TMemoryStream out;
    c.reader.SaveToStream(out);
    EXPECT_EQ(out.Size(), 0) << c.name;
    // What the picture holds is untouched.
    EXPECT_EQ(netpbm::Rgb8(c.reader), RgbPixels()) << c.name;
  }
}

TEST(EpsGraphic, LoadsTheTIFFPreviewBehindTheHeader) {
  const Bytes tiff = previewfiles::MakeTiff(RgbSpec(false, 1, {RgbPixels()}));
  const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 5 4\nshowpage\n";
  Bytes eps = {0xC5, 0xD0, 0xD3, 0xC6};
  previewfiles::Put32LE(eps, 30);
  previewfiles::Put32LE(eps, uint32_t(postscript.size()));
  previewfiles::Put32LE(eps, 0);
  previewfiles::Put32LE(eps, 0);
  previewfiles::Put32LE(eps, uint32_t(30 + postscript.size()));
  previewfiles::Put32LE(eps, uint32_t(tiff.size()));
  previewfiles::Put16LE(eps, 0xFFFF);
  eps.insert(eps.end(), postscript.begin(), postscript.end());
  eps.insert(eps.end(), tiff.begin(), tiff.end());
  TMemoryStream s;
  previewfiles::Fill(s, eps);
  EXPECT_TRUE(TEPSGraphic::IsValidStream(s));
  TEPSGraphic reader;
  reader.LoadFromStream(s);
  EXPECT_EQ(netpbm::Rgb8(reader), RgbPixels());
  // Another magic, and a file without a preview.
  Bytes wrong = eps;
  wrong[0] = 0x25;
  previewfiles::Fill(s, wrong);
  EXPECT_FALSE(TEPSGraphic::IsValidStream(s));
  try {
    reader.LoadFromStream(s);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected EPS image format: the magic at byte 0 is \"%\\xD0\\xD3\\xC6\", not \"\\xC5\\xD0\\xD3\\xC6\".");
  }
  // Without a preview (offset 0) the TIFF reader finds the EPS header.
  Bytes none = eps;
  for (int i = 20; i < 28; ++i) none[size_t(i)] = 0;
  previewfiles::Fill(s, none);
  EXPECT_FALSE(TEPSGraphic::IsValidStream(s));
  try {
    reader.LoadFromStream(s);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    // Not "MM": read little-endian, where the version is 0xC6D3.
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected TIF/TIFF image format: the version at byte 2 is "
                           "50899, not 42.");
  }
  // The stream test wants the TIFF to start past the 30-byte header and a
  // length above 0; where the TIFF ends is not its concern.
  struct Case {
    uint32_t offset, length;
    bool valid;
  } cases[] = {{30, 100, false}, {31, 100, true}, {31, 0, false}, {31, 1u << 30, true}};
  for (const Case& c : cases) {
    Bytes e = eps;
    for (int i = 0; i < 4; ++i) {
      e[size_t(20 + i)] = uint8_t(c.offset >> (8 * i));
      e[size_t(24 + i)] = uint8_t(c.length >> (8 * i));
    }
    previewfiles::Fill(s, e);
    EXPECT_EQ(TEPSGraphic::IsValidStream(s), c.valid) << c.offset << " / " << c.length;
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
