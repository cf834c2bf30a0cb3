// The family's PNG reader: pictures of every colour type against libpng's
// own reading, interlaced against plain, image data over many chunks, the
// gamma and transparency rules, and damaged files refused with their
// messages.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/png_reader.h"
#include "formats/preview_test_files.h"
#include "platform/limits.h"
#include "platform/streams.h"
#include "png_test_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> Chunks(const Bytes& png) {
  std::vector<Chunk> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    out.push_back({std::string(png.begin() + long(at + 4), png.begin() + long(at + 8)),
                   Bytes(png.begin() + long(at + 8), png.begin() + long(at + 8 + n))});
    at += 12 + n;
  }
  return out;
}

Bytes Assemble(const std::vector<Chunk>& chunks) {
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Chunk& c : chunks) {
    previewfiles::Put32BE(out, uint32_t(c.data.size()));
    const size_t start = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    previewfiles::Put32BE(out, uint32_t(crc32(0, out.data() + start, uInt(c.data.size() + 4))));
  }
  return out;
}

// A picture whose samples vary in both directions.
pngtest::Spec Picture(int colourType, int depth, int width = 13, int height = 11) {
  pngtest::Spec s;
  s.width = width;
  s.height = height;
  s.bitDepth = depth;
  s.colorType = colourType;
  const int samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const int maxValue = (1 << depth) - 1;
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> values;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < samples; ++c) values.push_back(uint32_t((x * 7 + y * 13 + c * 29) * (maxValue / 15 + 1)) % (maxValue + 1));
    Bytes row((size_t(width) * samples * depth + 7) / 8, 0);
    for (size_t i = 0; i < values.size(); ++i) {
      if (depth == 16) {
        row[2 * i] = uint8_t(values[i] >> 8);
        row[2 * i + 1] = uint8_t(values[i]);
      } else if (depth == 8) {
        row[i] = uint8_t(values[i]);
      } else {
        const size_t bit = i * depth;
        row[bit / 8] |= uint8_t(values[i] << (8 - depth - bit % 8));
      }
    }
    s.rows.push_back(row);
  }
  if (colourType == 3)
    for (int i = 0; i <= maxValue; ++i) s.palette.push_back(png_color{uint8_t(i * 17), uint8_t(255 - i * 9), uint8_t(i * 3)});
  return s;
}

void Load(TPNGGraphic& reader, const Bytes& file) {
  TMemoryStream s;
  previewfiles::Fill(s, file);
  reader.LoadFromStream(s);
}

std::string LoadError(const Bytes& file) {
  try {
    TPNGGraphic reader;
    Load(reader, file);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "loaded";
}

// The reader's colours and alpha as RGBA, for comparison with libpng's reading.
Bytes Rgba(const TBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      out.insert(out.end(), {GetRValue(c), GetGValue(c), GetBValue(c),
                             b.PixelFormat() == pf32bit ? b.ScanLine(y)[4 * x + 3] : uint8_t(255)});
    }
  return out;
}

// libpng's reading reduced as the reader does: 16-bit samples truncated to 8
// bits (libpng rounds), grey with alpha without its alpha.
Bytes Expected(const pngtest::Spec& s) {
  Bytes out;
  const int samples = s.colorType == 2 ? 3 : s.colorType == 4 ? 2 : s.colorType == 6 ? 4 : 1;
  const int maxValue = (1 << s.bitDepth) - 1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint32_t v[4] = {0, 0, 0, 255};
      for (int c = 0; c < samples; ++c) {
        const size_t i = size_t(x) * samples + c;
        uint32_t raw;
        if (s.bitDepth == 16)
          raw = uint32_t(s.rows[size_t(y)][2 * i]) << 8 | s.rows[size_t(y)][2 * i + 1];
        else if (s.bitDepth == 8)
          raw = s.rows[size_t(y)][i];
        else
          raw = (s.rows[size_t(y)][i * s.bitDepth / 8] >> (8 - s.bitDepth - i * s.bitDepth % 8)) & uint32_t(maxValue);
        v[c] = raw * 255 / uint32_t(maxValue);
        if (s.colorType == 3) {
          const png_color& e = s.palette[raw];
          v[0] = e.red;
          v[1] = e.green;
          v[2] = e.blue;
        }
      }
      if (s.colorType == 0 || s.colorType == 4) v[1] = v[2] = v[0];
      if (s.colorType == 4) v[3] = 255;
      out.insert(out.end(), {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])});
    }
  return out;
}

TEST(PngReader, EveryColourTypeAndDepthPlainAndInterlaced) {
  struct Case {
    int colourType, depth;
    TPixelFormat format;
  };
  const std::vector<Case> cases = {
      {0, 1, pf1bit}, {0, 2, pf4bit}, {0, 4, pf4bit},  {0, 8, pf8bit},  {0, 16, pf8bit},  {2, 8, pf24bit},
      {2, 16, pf24bit}, {3, 1, pf1bit}, {3, 2, pf4bit}, {3, 4, pf4bit}, {3, 8, pf8bit}, {4, 8, pf8bit},
      {4, 16, pf8bit}, {6, 8, pf32bit}, {6, 16, pf32bit},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      pngtest::Spec s = Picture(c.colourType, c.depth);
      s.interlaced = interlaced;
      TPNGGraphic reader;
      Load(reader, pngtest::Write(s));
      const std::string name = "type " + std::to_string(c.colourType) + ", depth " + std::to_string(c.depth) +
                               (interlaced ? ", interlaced" : "");
      EXPECT_EQ(reader.PixelFormat(), c.format) << name;
      EXPECT_EQ(Rgba(reader), Expected(s)) << name;
      EXPECT_FALSE(reader.Damaged()) << name;
    }
}

TEST(PngReader, InterlacedPicturesOfOddSizesFillEveryPixel) {
  // Sizes below the Adam7 block leave passes empty.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {5, 1}, {1, 7}, {9, 9}}) {
    pngtest::Spec s = Picture(2, 8, w, h);
    pngtest::Spec i = s;
    i.interlaced = true;
    TPNGGraphic plain, interlaced;
    Load(plain, pngtest::Write(s));
    Load(interlaced, pngtest::Write(i));
    EXPECT_EQ(Rgba(interlaced), Rgba(plain)) << w << " x " << h;
  }
}

TEST(PngReader, ImageDataOverManyChunksAndEmptyOnes) {
  pngtest::Spec s = Picture(3, 4, 40, 30);
  const Bytes file = pngtest::Write(s);
  std::vector<Chunk> split;
  for (const Chunk& c : Chunks(file)) {
    if (c.type != "IDAT") {
      split.push_back(c);
      continue;
    }
    for (size_t i = 0; i < c.data.size(); i += 5) {
      split.push_back({"IDAT", Bytes(c.data.begin() + long(i), c.data.begin() + long(std::min(c.data.size(), i + 5)))});
      if (i == 10) split.push_back({"IDAT", {}});
    }
  }
  TPNGGraphic reader;
  Load(reader, Assemble(split));
  EXPECT_EQ(Rgba(reader), Expected(s));
}

TEST(PngReader, GammaAndTransparencyRules) {
  // A gAMA chunk: colours pass pow(v / 255, 1 / (gamma x 2.2)).
  pngtest::Spec s = Picture(2, 8);
  s.gamma = 0.8;
  TPNGGraphic reader;
  Load(reader, pngtest::Write(s));
  EXPECT_TRUE(reader.ImageProperties().Flags & flGammaSet);
  EXPECT_NEAR(reader.ImageProperties().Gamma, 0.8, 1e-5);
  const Bytes plain = Expected(s);
  const Bytes got = Rgba(reader);
  for (size_t i = 0; i < got.size(); ++i) {
    if (i % 4 == 3) continue;
    const int want = int(std::nearbyint(std::pow(plain[i] / 255.0, 1 / (0.8 * 2.2)) * 255));
    ASSERT_EQ(int(got[i]), want) << "sample " << i;
  }
  // A gAMA of 0 corrects as a file gamma of 1.0.
  std::vector<Chunk> zero = Chunks(pngtest::Write(Picture(2, 8)));
  zero.insert(zero.begin() + 1, Chunk{"gAMA", {0, 0, 0, 0}});
  TPNGGraphic z;
  Load(z, Assemble(zero));
  EXPECT_TRUE(z.ImageProperties().Flags & flGammaSet);
  const Bytes zeroGot = Rgba(z);
  for (size_t i = 0; i < zeroGot.size(); ++i) {
    if (i % 4 == 3) continue;
    const int want = int(std::nearbyint(std::pow(plain[i] / 255.0, 1 / 2.2) * 255));
    ASSERT_EQ(int(zeroGot[i]), want) << "sample " << i;
  }
  // A gAMA after the palette of a palette picture changes no colour; the
  // picture still says it has a gamma.
  pngtest::Spec late = Picture(3, 8);
  std::vector<Chunk> lateChunks = Chunks(pngtest::Write(late));
  const auto plte = std::find_if(lateChunks.begin(), lateChunks.end(), [](const Chunk& k) { return k.type == "PLTE"; });
  ASSERT_NE(plte, lateChunks.end());
  lateChunks.insert(plte + 1, Chunk{"gAMA", {0, 0, 0x9C, 0x40}});  // 0.4
  TPNGGraphic l;
  Load(l, Assemble(lateChunks));
  EXPECT_TRUE(l.ImageProperties().Flags & flGammaSet);
  EXPECT_EQ(Rgba(l), Expected(late));
  // The tRNS colour of grey and RGB pictures becomes the bitmap's
  // transparent colour, with transparency on; palette entries are read.
  pngtest::Spec grey = Picture(0, 8);
  grey.hasTrnsColour = true;
  grey.trnsColour.gray = 77;
  TPNGGraphic g;
  Load(g, pngtest::Write(grey));
  ASSERT_TRUE(g.Transparent());
  EXPECT_EQ(g.TransparentColor(), RGB(77, 77, 77));
  // The same reader loading a picture without tRNS is opaque again.
  Load(g, pngtest::Write(Picture(0, 8)));
  EXPECT_FALSE(g.Transparent());
  // A copy keeps the transparency.
  Load(g, pngtest::Write(grey));
  TPNGGraphic copy;
  copy.Assign(g);
  EXPECT_TRUE(copy.Transparent());
  EXPECT_EQ(copy.TransparentColor(), RGB(77, 77, 77));
  pngtest::Spec rgb16 = Picture(2, 16);
  rgb16.hasTrnsColour = true;
  rgb16.trnsColour.red = 65535;
  rgb16.trnsColour.green = 257 * 10;
  rgb16.trnsColour.blue = 0;
  TPNGGraphic c;
  Load(c, pngtest::Write(rgb16));
  EXPECT_TRUE(c.Transparent());
  EXPECT_EQ(c.TransparentColor(), RGB(255, 10, 0));
  pngtest::Spec palette = Picture(3, 2);
  palette.trnsAlpha = {0, 128};
  TPNGGraphic p;
  Load(p, pngtest::Write(palette));
  EXPECT_FALSE(p.Transparent());
  EXPECT_EQ(p.PaletteAlpha(), (Bytes{0, 128}));
  EXPECT_EQ(Rgba(p), Expected(palette));
}

TEST(PngReader, DamagedFilesAreRefusedWithTheirMessages) {
  const Bytes good = pngtest::Write(Picture(2, 8));
  const std::vector<Chunk> chunks = Chunks(good);
  auto with = [&](auto change) {
    std::vector<Chunk> c = chunks;
    change(c);
    return Assemble(c);
  };
  auto idat = [](std::vector<Chunk>& c) -> Chunk& {
    for (Chunk& k : c)
      if (k.type == "IDAT") return k;
    return c.back();
  };
  Bytes badCrc = good;
  badCrc[good.size() - 20] ^= 0x40;  // inside the last IDAT's data
  Bytes lengthPastEnd = good;
  lengthPastEnd[33] = 0x7F;  // the first chunk after IHDR claims 2 GB
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bad CRC", badCrc, "Cannot load image. CRC error found in PNG file: chunk \"IDAT\" at byte 33 stores CRC 1409581690, its data gives 3473988167."},
      {"unknown critical chunk", with([](auto& c) { c.insert(c.end() - 1, Chunk{"XYZW", {1, 2}}); }),
       "Cannot load PNG image. Unexpected but critical chunk detected: chunk \"XYZW\" at byte 103."},
      // Stepped over while the properties look for a gAMA: the next header is missing.
      {"chunk length past the end", lengthPastEnd, "Stream read error in PNG file: the file ends at byte 115, where a chunk header was due."},
      {"palette of 4 bytes", with([](auto& c) { c.insert(c.begin() + 1, Chunk{"PLTE", {1, 2, 3, 4}}); }),
       "Cannot load image. Palette in PNG file is invalid: chunk \"PLTE\" at byte 33 holds 4 bytes, not a multiple of 3."},
      {"colour type 5", with([](auto& c) { c[0].data[9] = 5; }), "Invalid color format in PNG file: colour type 5 with bit depth 8 in the header at byte 24."},
      {"RGB of 4 bits", with([](auto& c) { c[0].data[8] = 4; }), "Invalid color format in PNG file: colour type 2 with bit depth 4 in the header at byte 24."},
      {"compression method 1", with([](auto& c) { c[0].data[10] = 1; }),
       "Cannot load image. The compression scheme is not supported for PNG files: compression method 1 in the header at byte 26."},
      {"zero width", with([](auto& c) { c[0].data[0] = c[0].data[1] = c[0].data[2] = c[0].data[3] = 0; }),
       "Cannot load image. Invalid or unexpected PNG image format: the header at byte 16 gives 0 x 11 pixels."},
      {"above the pixel limit", with([](auto& c) { c[0].data[0] = 0x40; c[0].data[4] = 0x40; }),
       "Cannot load image. The picture size is not supported for PNG files: the header claims 1073741837 x 1073741835 pixels, above the limit of 178956970."},
      {"cut after the image data", with([](auto& c) { c.pop_back(); }),
       "Stream read error in PNG file: the file ends at byte 103, where a chunk header was due."},
      {"damaged deflate data", with([&](auto& c) { idat(c).data[2] = 0xFF; idat(c).data[3] = 0xFF; }),
       "Cannot load image. Compression error found in PNG file: inflating the IDAT chunk ending at byte 103 gives zlib result -3."},
      {"data after the zlib stream",
       with([&](auto& c) { idat(c).data.insert(idat(c).data.end(), {1, 2, 3}); }),
       "Cannot load image. Extra compressed data found in PNG file: 3 bytes follow the end of the image data, in the IDAT chunk ending at byte 106."},
      {"zlib stream ending before the rows",
       with([&](auto& c) {
         // Five whole rows and part of the sixth, then the end of the zlib stream.
         Bytes raw;
         const std::vector<Bytes> rows = Picture(2, 8).rows;
         for (size_t y = 0; y < 6; ++y) {
           raw.push_back(0);
           raw.insert(raw.end(), rows[y].begin(), rows[y].begin() + long(y < 5 ? rows[y].size() : 20));
         }
         uLongf size = compressBound(uLong(raw.size()));
         Bytes packed(size);
         compress(packed.data(), &size, raw.data(), uLong(raw.size()));
         packed.resize(size);
         idat(c).data = packed;
       }),
       "Cannot load image. Extra compressed data found in PNG file: the image data ends before the rows do, in the IDAT chunk ending at byte 277."},
      {"not a PNG", Bytes(40, 'x'), "Cannot load image. Invalid or unexpected PNG image format: the signature at byte 0 is \"xxxxxxxx\", not \"\\x89PNG\\r\\n\\x1A\\n\"."},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.name;
  // A palette picture without its palette keeps the bitmap's own palette
  // and its indices.
  pngtest::Spec palette = Picture(3, 8);
  std::vector<Chunk> noPalette = Chunks(pngtest::Write(palette));
  std::erase_if(noPalette, [](const Chunk& k) { return k.type == "PLTE"; });
  TPNGGraphic unpainted;
  Load(unpainted, Assemble(noPalette));
  ASSERT_EQ(unpainted.PixelFormat(), pf8bit);
  EXPECT_EQ(unpainted.Palette(), TBitmap(1, 1, pf8bit).Palette());
  for (size_t y = 0; y < palette.rows.size(); ++y)
    EXPECT_EQ(Bytes(unpainted.ScanLine(int(y)), unpainted.ScanLine(int(y)) + palette.rows[y].size()), palette.rows[y]) << y;
  // An empty PLTE makes no palette either.
  std::vector<Chunk> emptyPalette = Chunks(pngtest::Write(palette));
  for (Chunk& k : emptyPalette)
    if (k.type == "PLTE") k.data.clear();
  TPNGGraphic unpainted2;
  Load(unpainted2, Assemble(emptyPalette));
  ASSERT_EQ(unpainted2.PixelFormat(), pf8bit);
  EXPECT_EQ(unpainted2.Palette(), TBitmap(1, 1, pf8bit).Palette());
  EXPECT_EQ(unpainted2.ScanLine(0)[1], palette.rows[0][1]);
  // Without image data the bitmap stays empty.
  std::vector<Chunk> noImage = chunks;
  std::erase_if(noImage, [](const Chunk& k) { return k.type == "IDAT"; });
  TPNGGraphic empty;
  Load(empty, Assemble(noImage));
  EXPECT_TRUE(empty.Empty());
  // A cut inside the chunks before the image data: the stream read error.
  Bytes cutEarly = good;
  cutEarly.resize(37);
  EXPECT_EQ(LoadError(cutEarly), "Stream read error in PNG file: the file ends at byte 37, where a chunk header was due.");
  // An unknown ancillary chunk is skipped.
  std::vector<Chunk> ancillary = chunks;
  ancillary.insert(ancillary.begin() + 1, Chunk{"abCd", {9, 9, 9}});
  EXPECT_EQ(LoadError(Assemble(ancillary)), "loaded");
}

// A file cut at its end: the chunks that are stepped over are not measured
// against what is left, so an IEND that lost its CRC still ends a whole
// picture; a cut anywhere before that is refused by what is missing first.
TEST(PngReader, FilesCutAtTheirEnd) {
  const pngtest::Spec picture = Picture(2, 8);
  const Bytes good = pngtest::Write(picture);
  ASSERT_EQ(Chunks(good).back().type, "IEND");
  for (size_t cut = 1; cut <= 4; ++cut) {
    const Bytes file(good.begin(), good.end() - long(cut));
    TPNGGraphic reader;
    TMemoryStream s;
    previewfiles::Fill(s, file);
    ASSERT_NO_THROW(reader.LoadFromStream(s)) << "IEND without " << cut << " bytes of its CRC";
    EXPECT_EQ(Rgba(reader), Expected(picture)) << cut;
    EXPECT_FALSE(reader.Damaged()) << cut;
  }
  const std::vector<Chunk> chunks = Chunks(good);
  // IHDR, a gAMA (where the properties stop looking), then `last` with only
  // `keep` bytes of its data.
  auto endingWith = [&](const Chunk& last, size_t keep) {
    Bytes out = Assemble({chunks[0], Chunk{"gAMA", {0, 0, 0xB1, 0x8F}}, last});
    out.resize(out.size() - 4 - last.data.size() + keep);
    return out;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"cut inside IEND's header", Bytes(good.begin(), good.end() - 6),
       "Stream read error in PNG file: the file ends at byte " + std::to_string(good.size() - 6) +
           ", where a chunk header was due."},
      // Stepped over: the header that should follow is what is missing.
      {"ancillary chunk cut short", endingWith(Chunk{"tEXt", Bytes(20, 'a')}, 5),
       "Stream read error in PNG file: the file ends at byte 62, where a chunk header was due."},
      // The palette's length is judged before its data is read.
      {"palette of 7 bytes cut short", endingWith(Chunk{"PLTE", Bytes(7, 1)}, 3),
       "Cannot load image. Palette in PNG file is invalid: chunk \"PLTE\" at byte 49 holds 7 bytes, not a multiple of 3."},
      {"palette cut short", endingWith(Chunk{"PLTE", Bytes(9, 1)}, 3),
       "Stream read error in PNG file: chunk \"PLTE\" at byte 49 claims 9 bytes, 0 are left."},
  };
  // A chunk whose data is read is measured before anything is sized from it.
  Bytes hugeGamma = Assemble({chunks[0], Chunk{"gAMA", {0, 0, 0xB1, 0x8F}}});
  hugeGamma[33] = 0x7F;
  EXPECT_EQ(LoadError(hugeGamma), "Stream read error in PNG file: chunk \"gAMA\" at byte 33 claims 2130706436 bytes, 4 are left.");
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.name;
}

TEST(PngReader, ImageDataThatStopsEarlyKeepsTheRowsItHas) {
  // Noise, so that the first half of the compressed data holds rows.
  pngtest::Spec s = Picture(2, 8, 64, 64);
  uint32_t seed = 12345;
  for (Bytes& row : s.rows)
    for (uint8_t& v : row) v = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  std::vector<Chunk> chunks = Chunks(pngtest::Write(s));
  for (Chunk& c : chunks)
    if (c.type == "IDAT") c.data.resize(c.data.size() / 2);
  TPNGGraphic reader;
  Load(reader, Assemble(chunks));
  ASSERT_EQ(reader.Height(), 64);
  EXPECT_TRUE(reader.Damaged());
  const Bytes want = Expected(s), got = Rgba(reader);
  // The first rows are the picture's, the last are the white background.
  const size_t twoRows = 2 * 64 * 4;
  EXPECT_EQ(Bytes(got.begin(), got.begin() + twoRows), Bytes(want.begin(), want.begin() + twoRows));
  EXPECT_EQ(reader.GetPixel(63, 63), clWhite);
  EXPECT_EQ(reader.GetPixel(0, 63), clWhite);
}

// The chunk right after the image data is stepped over unread (no CRC check,
// no effect); handling resumes with the chunk after it.
TEST(PngReader, TheChunkAfterTheImageDataIsSteppedOver) {
  const pngtest::Spec palette = Picture(3, 2);
  const std::vector<Chunk> chunks = Chunks(pngtest::Write(palette));
  const Chunk gamma{"gAMA", {0, 0, 0x9C, 0x40}};
  // Chunks placed after the last IDAT; a damaged CRC is made on the first.
  struct Case {
    const char* name;
    std::vector<Chunk> after;
    bool badCrc;
    bool gammaSet;
    Bytes paletteAlpha;
  };
  const std::vector<Case> cases = {
      {"gAMA", {gamma}, false, false, {}},
      {"tRNS with a bad CRC", {Chunk{"tRNS", {0, 9}}}, true, false, {}},
      {"tRNS", {Chunk{"tRNS", {0, 9}}}, false, false, {}},
      {"PLTE of 4 bytes", {Chunk{"PLTE", {1, 2, 3, 4}}}, false, false, {}},
      {"gAMA second", {Chunk{"tEXt", {'a', 0, 'b'}}, gamma}, false, true, {}},
      {"tRNS second", {Chunk{"tEXt", {'a', 0, 'b'}}, Chunk{"tRNS", {0, 9}}}, false, false, {0, 9}},
  };
  for (const Case& c : cases) {
    std::vector<Chunk> file = chunks;
    file.insert(file.end() - 1, c.after.begin(), c.after.end());
    Bytes bytes = Assemble(file);
    if (c.badCrc) {
      const size_t iend = bytes.size() - 12;
      size_t at = iend;
      for (auto k = c.after.rbegin(); k != c.after.rend(); ++k) at -= 12 + k->data.size();
      bytes[at + 8 + c.after.front().data.size()] ^= 0x01;
    }
    TPNGGraphic reader;
    TMemoryStream s;
    previewfiles::Fill(s, bytes);
    ASSERT_NO_THROW(reader.LoadFromStream(s)) << c.name;
    EXPECT_EQ(Rgba(reader), Expected(palette)) << c.name;
    EXPECT_EQ(bool(reader.ImageProperties().Flags & flGammaSet), c.gammaSet) << c.name;
    EXPECT_EQ(reader.PaletteAlpha(), c.paletteAlpha) << c.name;
    // The loop ends after IEND's CRC.
    EXPECT_EQ(s.Position(), int64_t(bytes.size())) << c.name;
  }
  // The stepped-over chunk is still refused when it is critical and unknown.
  std::vector<Chunk> critical = chunks;
  critical.insert(critical.end() - 1, Chunk{"QRST", {}});
  EXPECT_EQ(LoadError(Assemble(critical)).rfind("Cannot load PNG image. Unexpected but critical chunk detected:", 0), 0u);
}

// The file gamma is read as every chunk is: a first gAMA whose CRC does not
// match refuses the picture, wherever it stands, even when the load itself
// would only step over it.
TEST(PngReader, AFirstGammaWithABadCrcIsRefused) {
  const std::vector<Chunk> chunks = Chunks(pngtest::Write(Picture(2, 8)));
  const long firstImage =
      std::find_if(chunks.begin(), chunks.end(), [](const Chunk& k) { return k.type == "IDAT"; }) - chunks.begin();
  const Chunk gamma{"gAMA", {0, 0, 0x9C, 0x40}};
  struct Case {
    const char* name;
    long at;  // insert before this chunk
  };
  const std::vector<Case> cases = {
      {"before the image data", firstImage},
      {"right after the image data", long(chunks.size()) - 1},
  };
  const std::string crcError = "Cannot load image. CRC error found in PNG file: chunk \"gAMA\"";
  for (const Case& c : cases) {
    std::vector<Chunk> file = chunks;
    file.insert(file.begin() + c.at, gamma);
    Bytes bytes = Assemble(file);
    size_t at = 8;
    for (long i = 0; i < c.at; ++i) at += 12 + file[size_t(i)].data.size();
    bytes[at + 8 + 3] ^= 0x01;  // the gamma's last byte
    TMemoryStream s;
    previewfiles::Fill(s, bytes);
    TPNGGraphic reader;
    std::string error = "read";
    try {
      reader.ReadProperties(s, 0);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error.rfind(crcError, 0), 0u) << c.name << ": " << error;
    const std::string loadError = LoadError(bytes);
    EXPECT_EQ(loadError.rfind(crcError, 0), 0u) << c.name << ": " << loadError;
  }
}

// A critical chunk the reader knows is stepped over wherever it stands: a
// repeated IHDR (even one naming another size) leaves the picture as the
// first header made it. Only unknown critical chunks are refused.
TEST(PngReader, ARepeatedHeaderIsSteppedOver) {
  const pngtest::Spec s = Picture(2, 8);
  const std::vector<Chunk> chunks = Chunks(pngtest::Write(s));
  ASSERT_EQ(chunks.front().type, "IHDR");
  Chunk other = chunks.front();
  other.data[3] = 3;  // 3 pixels wide
  other.data[9] = 0;  // grey
  const auto firstImage = [&] {
    return std::find_if(chunks.begin(), chunks.end(), [](const Chunk& k) { return k.type == "IDAT"; }) - chunks.begin();
  }();
  struct Case {
    const char* name;
    long at;  // insert before this chunk
    Chunk chunk;
  };
  const std::vector<Case> cases = {
      {"same header right after the first", 1, chunks.front()},
      {"another size before the image data", firstImage, other},
      {"another size right after the image data", long(chunks.size()) - 1, other},
  };
  for (const Case& c : cases) {
    std::vector<Chunk> file = chunks;
    file.insert(file.begin() + c.at, c.chunk);
    TPNGGraphic reader;
    ASSERT_NO_THROW(Load(reader, Assemble(file))) << c.name;
    EXPECT_EQ(reader.Width(), s.width) << c.name;
    EXPECT_EQ(reader.PixelFormat(), pf24bit) << c.name;
    EXPECT_EQ(Rgba(reader), Expected(s)) << c.name;
  }
  std::vector<Chunk> unknown = chunks;
  unknown.insert(unknown.begin() + 1, Chunk{"IHDX", other.data});
  EXPECT_EQ(LoadError(Assemble(unknown)).rfind("Cannot load PNG image. Unexpected but critical chunk detected:", 0), 0u);
}

// Stages of a load: preparing, its end, transferring with row reports, one end.
TEST(PngReader, ReportsEachStageOnce) {
  TPNGGraphic reader;
  std::vector<std::string> stages;
  reader.OnProgress = [&](TProgressStage stage, int, bool, const TRect&, const std::string& message) {
    if (stage == psRunning) {
      if (stages.back() != "rows") stages.push_back("rows");
      return;
    }
    stages.push_back((stage == psStarting ? "start " : "end") + message);
  };
  Load(reader, pngtest::Write(Picture(2, 8)));
  EXPECT_EQ(stages, (std::vector<std::string>{"start Preparing...", "end", "start Transfering...", "rows", "end"}));
}

TEST(PngReader, StreamTestAndProperties) {
  const Bytes file = pngtest::Write(Picture(6, 16, 7, 5));
  TMemoryStream s;
  previewfiles::Fill(s, file);
  EXPECT_TRUE(TPNGGraphic::IsValidStream(s));
  EXPECT_EQ(s.Position(), 0);
  TPNGGraphic reader;
  ASSERT_TRUE(reader.ReadProperties(s, 0));
  const TImageProperties& p = reader.ImageProperties();
  EXPECT_EQ(p.Width, 7u);
  EXPECT_EQ(p.Height, 5u);
  EXPECT_EQ(p.Scheme, ssRGBA);
  EXPECT_EQ(p.SampleBits, 16);
  EXPECT_EQ(p.SampleCount, 4);
  EXPECT_TRUE(p.HasAlphaChannel);
  EXPECT_EQ(p.Coding, ctLZ77);
  TMemoryStream shortStream;
  previewfiles::Fill(shortStream, Bytes(file.begin(), file.begin() + 8));
  EXPECT_FALSE(TPNGGraphic::IsValidStream(shortStream));
}

}  // namespace
