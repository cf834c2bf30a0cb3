// The preview readers against independent tools: TIFF files made by tiffcp
// against tiff2rgba, the TIFF preview of ImageMagick's EPS files, SGI files
// of netpbm and ImageMagick against sgitopnm and ImageMagick, Targa files of netpbm and of the family's writer against
// tgatoppm, PCX files of netpbm against pcxtoppm, and PNG files of every
// kind made by ImageMagick against pngtopam.
#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/magick_test_util.h"
#include "formats/netpbm_test_util.h"
#include "formats/pcx_reader.h"
#include "formats/png_reader.h"
#include "formats/preview_test_files.h"
#include "formats/rla_reader.h"
#include "formats/sgi_reader.h"
#include "formats/targa_reader.h"
#include "formats/tiff_graphic.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using Bytes = std::vector<uint8_t>;

// Reads the whole file into bytes. A file that cannot be opened gives an empty vector, which the
// callers treat as failure.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}
// The stream is a temporary, so it is closed and flushed by the end of this statement and the file
// is complete when the function returns.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}
// Wraps a path in single quotes so that the shell passes a path with spaces as one argument to the
// commands built below.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// ImageMagick's reading of a file as 8-bit samples ("rgb" or "rgba").
Bytes MagickSamples(const fs::path& file, const std::string& layout) {
  // The output name is the input name with the layout appended, e.g. "x.tif" becomes "x.tif.rgba".
  // "[0]" makes ImageMagick read only the first image of the file. A failed command gives an empty
  // result, which callers check for.
  const fs::path out = file.string() + "." + layout;
  if (RunCommand("convert-im6.q16 " + Q(file) + "[0] -depth 8 " + layout + ":" + Q(out) + " 2>/dev/null") != 0)
    return {};
  return ReadFile(out);
}

// Every 4th byte of RGBA samples.
Bytes AlphaOf(const Bytes& rgba) {
  // Starts at index 3 and steps by 4, so 8 bytes of RGBA give the bytes at 3 and 7.
  Bytes a;
  for (size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
  return a;
}
// Keeps the first three bytes of each 4-byte pixel. The i + 3 bound drops a trailing partial
// pixel.
Bytes RgbOf(const Bytes& rgba) {
  Bytes c;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) c.insert(c.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return c;
}

// Forwards to the reader's own LoadFromFile for any reader type.
template <class Reader>
void LoadFile(Reader& reader, const fs::path& file) {
  reader.LoadFromFile(file);
}

// Each test gets a fresh temporary directory holding one source picture, and Make derives every
// other format from that picture. SetUp skips the test when ImageMagick is absent, so the test
// bodies assume it is present.
class PreviewReference : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops the test body from running, so no test reaches dir_ or source_
    // without them being set.
    if (!magick::Available()) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is missing";
    dir_ = testsupport::MakeTempDir("previewref");
    source_ = dir_ / "source.png";
    // The fixed seed makes the plasma picture the same on every run. With a width of 61, a packed
    // 1-bit row ends part-way through its eighth byte (7 bytes and 5 bits).
    ASSERT_EQ(RunCommand("convert-im6.q16 -seed 11 -size 61x37 plasma:fractal -depth 8 " + Q(source_)), 0);
  }
  // The source picture in another form made by ImageMagick.
  fs::path Make(const std::string& name, const std::string& options) {
    // EXPECT rather than ASSERT lets the test go on and name the failing case. The path is
    // returned even when the command failed, and the later load then fails.
    const fs::path p = dir_ / name;
    EXPECT_EQ(RunCommand("convert-im6.q16 " + Q(source_) + " " + options + " " + Q(p) + " 2>/dev/null"), 0) << name;
    return p;
  }
  // Both paths are valid only after SetUp has run.
  fs::path dir_, source_;
};

// ---- TIFF and EPS -----------------------------------------------------------------------------

// tiff2rgba's reading of a TIFF as 8-bit RGBA samples.
Bytes Tiff2Rgba(const fs::path& tiff) {
  // tiff2rgba writes an uncompressed RGBA TIFF, and ImageMagick then turns that into raw 8-bit
  // RGBA bytes. A failure at either step gives an empty vector.
  const fs::path out = tiff.string() + ".rgba.tif";
  if (RunCommand("tiff2rgba -c none " + Q(tiff) + " " + Q(out) + " 2>/dev/null") != 0) return {};
  return MagickSamples(out, "rgba");
}

TEST_F(PreviewReference, TIFFPreviewsMatchTiff2rgba) {
  if (!testsupport::HaveTool("tiffcp") || !testsupport::HaveTool("tiff2rgba")) GTEST_SKIP() << "libtiff-tools is missing";
  const fs::path rgb = Make("rgb.tif", "-depth 8 -type TrueColor -compress none");
  const fs::path rgb16 = Make("rgb16.tif", "-depth 16 -type TrueColor -compress none");
  const fs::path rgba = Make("rgba.tif", "-alpha set -channel A -fx 'i/w' +channel -depth 8 -type TrueColorAlpha -compress none");
  const fs::path grey = Make("grey.tif", "-colorspace gray -depth 8 -compress none");
  // The "!" forces exactly 203x61, ignoring the aspect ratio, so each 1-bit row is 25 bytes and 3
  // bits.
  const fs::path bw = Make("bw.tif", "-resize 203x61! -monochrome -depth 1 -type bilevel -compress none");
  const fs::path palette = Make("palette.tif", "-colors 40 -type Palette -depth 8 -compress none");
  // tolerance is the largest per-sample difference allowed between our colours and tiff2rgba's.
  // Only the 16-bit cases allow 1.
  struct Case {
    const char* name;
    fs::path source;
    const char* options;
    int tolerance;
  };
  const std::vector<Case> cases = {
      {"uncompressed", rgb, "-c none", 0},
      {"PackBits", rgb, "-c packbits", 0},
      {"deflate", rgb, "-c zip", 0},
      {"deflate with predictor", rgb, "-c zip:2", 0},
      {"deflate with predictor, big-endian", rgb, "-c zip:2 -B", 0},
      {"16-bit deflate with predictor", rgb16, "-c zip:2", 1},
      {"16-bit big-endian", rgb16, "-c none -B", 1},
      {"RGBA PackBits", rgba, "-c packbits", 0},
      {"grey deflate", grey, "-c zip:2", 0},
      {"palette", palette, "-c none", 0},
      {"palette big-endian", palette, "-c packbits -B", 0},
      {"Group 3", bw, "-c g3:1d", 0},
      {"Group 3 with fill bits", bw, "-c g3:1d:fill", 0},
      {"Group 3 in reversed bit order", bw, "-c g3:1d -f lsb2msb", 0},
      {"JPEG YCbCr", rgb, "-c jpeg -r 16", 0},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file, so each case must finish with it before the next one
    // starts.
    const fs::path coded = dir_ / "coded.tif";
    // "-r 5" asks for strips of 5 rows, so 37 rows become 7 strips of 5 and one of 2. The JPEG
    // case passes its own "-r 16" after this.
    ASSERT_EQ(RunCommand(std::string("tiffcp -r 5 ") + c.options + " " + Q(c.source) + " " + Q(coded) + " 2>/dev/null"), 0)
        << c.name;
    const Bytes theirs = Tiff2Rgba(coded);
    ASSERT_FALSE(theirs.empty()) << c.name;
    TTIFFGraphic ours;
    ours.LoadFromFile(coded);
    ASSERT_FALSE(ours.Empty()) << c.name;
    // Without an alpha channel, only the colours are compared, within the case's tolerance.
    if (ours.PixelFormat() != pf32bit) {
      EXPECT_LE(netpbm::LargestDifference(netpbm::Rgb8(ours), RgbOf(theirs)), c.tolerance) << c.name;
      continue;
    }
    // tiff2rgba premultiplies the colours by the alpha: compare them so.
    const Bytes alpha = netpbm::Alpha8(ours);
    // Alpha must match exactly. Premultiplying does not change it.
    EXPECT_EQ(alpha, AlphaOf(theirs)) << c.name;
    Bytes ourColours = netpbm::Rgb8(ours), theirColours = RgbOf(theirs);
    // Both sides are scaled by the same alpha from our reader, with integer division. For example,
    // 200 with alpha 128 becomes 200*128/255 = 100. i/3 finds the pixel of channel i, so i = 5
    // uses pixel 1. The loop stops at the shorter of the two lengths.
    for (size_t i = 0; i < ourColours.size() && i / 3 < alpha.size(); ++i) {
      ourColours[i] = uint8_t(ourColours[i] * alpha[i / 3] / 255);
      theirColours[i] = uint8_t(theirColours[i] * alpha[i / 3] / 255);
    }
    // The integer scaling can leave rounding differences of one step.
    EXPECT_LE(netpbm::LargestDifference(ourColours, theirColours), 1) << c.name;
  }
  // JPEG strips that are not YCbCr reach the library as an unknown colour
  // space, which it refuses to convert.
  for (const auto& [name, source, options] :
       {std::tuple{"JPEG RGB", rgb, "-c jpeg:r -r 16"}, std::tuple{"JPEG grey", grey, "-c jpeg -r 16"}}) {
    // Only these two kinds of JPEG strip are expected to fail. The loop reuses the same coded
    // file.
    const fs::path coded = dir_ / "coded.tif";
    ASSERT_EQ(RunCommand(std::string("tiffcp -r 5 ") + options + " " + Q(source) + " " + Q(coded) + " 2>/dev/null"), 0)
        << name;
    TTIFFGraphic ours;
    // Loading must throw EInvalidGraphic. Reaching ADD_FAILURE means the file loaded, and any
    // other exception type escapes and fails the test.
    try {
      ours.LoadFromFile(coded);
      ADD_FAILURE() << name << ": loaded";
    } catch (const EInvalidGraphic& e) {
      // rfind with position 0 only tests whether the message begins with "JPEG error #".
      EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << name << ": " << e.what();
    }
  }
}

TEST_F(PreviewReference, TIFFModifiedHuffmanOfTheEditorsWriterMatchesTiff2rgba) {
  if (!testsupport::HaveTool("tiff2rgba")) GTEST_SKIP() << "libtiff-tools is missing";
  // tiffcp cannot write modified Huffman: the editor's own TIFF writer does.
  IEInitialize();
  TBitmap bitmap(77, 23, pf1bit);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 77; ++x) bitmap.SetPixel(x, y, ((x / 3 + y / 2) % 3 == 0 || x == y) ? clBlack : clWhite);
  const fs::path file = dir_ / "mh.tif";
  {
    TImagingIO io;
    io.SetAttachedBitmap(&bitmap);
    // The parameters ask for one 1-bit sample per pixel with the given compression setting. The
    // Coding assertion below confirms which coding the reader found.
    io.Params().TIFF_COMPRESSION = 1;
    io.Params().BITSPERSAMPLE = 1;
    io.Params().SAMPLESPERPIXEL = 1;
    io.SaveTIFFFile(file);
    // The writer reports failure through Aborting and AbortReason rather than by throwing, so both
    // are checked here.
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
  }
  IEFinalize();
  TTIFFGraphic ours;
  ours.LoadFromFile(file);
  // Checking the coding first means a file written with another coding fails here instead of
  // passing the pixel comparison.
  ASSERT_EQ(ours.ImageProperties().Coding, ctFaxRLE);
  const Bytes theirs = Tiff2Rgba(file);
  // Two-level pictures must match exactly: there is no tolerance.
  EXPECT_EQ(netpbm::Rgb8(ours), RgbOf(theirs));
}

TEST_F(PreviewReference, TIFFCodingsTheReaderLeavesAlone) {
  if (!testsupport::HaveTool("tiffcp")) GTEST_SKIP() << "libtiff-tools is missing";
  const fs::path rgb = Make("rgb.tif", "-depth 8 -type TrueColor -compress none");
  const fs::path lzw = dir_ / "lzw.tif", tiled = dir_ / "tiled.tif";
  ASSERT_EQ(RunCommand("tiffcp -c lzw " + Q(rgb) + " " + Q(lzw)), 0);
  // Tiles of 16x16 cover 61x37 as a 4 by 3 grid, with partial tiles at the right and bottom edges.
  ASSERT_EQ(RunCommand("tiffcp -t -w 16 -l 16 " + Q(rgb) + " " + Q(tiled)), 0);
  TTIFFGraphic reader;
  try {
    reader.LoadFromFile(lzw);
    ADD_FAILURE() << "an LZW file loaded";
  } catch (const EInvalidGraphic& e) {
    // The directory's byte offset in the message depends on where the pixels end, so only the
    // message's start and the Compression value are checked.
    const std::string said = e.what();
    // The directory lies behind the pixels, so only its setting is fixed.
    EXPECT_EQ(said.rfind("Cannot load image. The compression scheme is not supported for TIF/TIFF files: the directory at byte ", 0), 0u) << said;
    EXPECT_NE(said.find(" sets Compression 5."), std::string::npos) << said;
  }
  // A tiled file loads without throwing, but the graphic stays empty while Tiled() reports it.
  reader.LoadFromFile(tiled);
  EXPECT_TRUE(reader.Tiled());
  EXPECT_TRUE(reader.Empty());
}

TEST_F(PreviewReference, EPSFilesShowTheirTIFFPreview) {
  if (!testsupport::HaveTool("tiff2rgba")) GTEST_SKIP() << "libtiff-tools is missing";
  // "ept2" is ImageMagick's binary EPS with a TIFF preview.
  const fs::path made = dir_ / "picture.eps";
  ASSERT_EQ(RunCommand("convert-im6.q16 " + Q(source_) + " ept2:" + Q(made) + " 2>/dev/null"), 0);
  const Bytes file = ReadFile(made);
  // The binary EPS header fields read below lie at bytes 20 to 27, so the file must be longer than
  // that.
  ASSERT_GT(file.size(), 30u);
  TMemoryStream s;
  // IsValidStream is given a memory stream filled from the bytes, not the file on disk.
  previewfiles::Fill(s, file);
  ASSERT_TRUE(TEPSGraphic::IsValidStream(s));
  // In the binary EPS header, the TIFF section's offset and length are little-endian 32-bit words
  // at bytes 20 and 24. Bytes 1E 00 00 00 give 30. The top byte is widened to 32 bits first,
  // because shifting a promoted int value of 128 or more left by 24 would overflow int.
  const uint32_t offset = file[20] | file[21] << 8 | file[22] << 16 | uint32_t(file[23]) << 24;
  const uint32_t length = file[24] | file[25] << 8 | file[26] << 16 | uint32_t(file[27]) << 24;
  // Checked before slicing, so a bad header cannot read past the end of the file.
  ASSERT_LE(size_t(offset) + length, file.size());
  const fs::path preview = dir_ / "preview.tif";
  // The TIFF preview is cut out and written as its own file, so that tiff2rgba can read it.
  WriteFile(preview, Bytes(file.begin() + offset, file.begin() + offset + length));
  TEPSGraphic ours;
  ours.LoadFromFile(made);
  // The preview has the source's width of 61, which shows the reader used the TIFF section.
  ASSERT_EQ(ours.Width(), 61);
  // The preview's colour map has 16-bit entries that tiff2rgba cuts to their
  // high byte and the reader scales: one step apart at most.
  EXPECT_LE(netpbm::LargestDifference(netpbm::Rgb8(ours), RgbOf(Tiff2Rgba(preview))), 1);
}

// ---- SGI and RLA -------------------------------------------------------------------------------

TEST_F(PreviewReference, SGIFilesMatchSgitopnmAndImageMagick) {
  if (!testsupport::HaveTool("pnmtosgi") || !testsupport::HaveTool("sgitopnm")) GTEST_SKIP() << "netpbm is missing";
  // Empty options let ImageMagick pick the format from the .ppm extension.
  const fs::path ppm = Make("source.ppm", "");
  const fs::path pgm = Make("source.pgm", "-colorspace gray");
  struct Case {
    std::string name;
    fs::path file;
    bool alpha;
  };
  std::vector<Case> cases;
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"netpbm-rle.sgi", "pnmtosgi -rle " + Q(ppm)},
           {"netpbm-verbatim.sgi", "pnmtosgi -verbatim " + Q(ppm)},
           {"netpbm-grey.sgi", "pnmtosgi " + Q(pgm)}}) {
    // pnmtosgi writes to standard output, which is redirected into the case's file.
    ASSERT_EQ(RunCommand(command + " > " + Q(dir_ / name) + " 2>/dev/null"), 0) << name;
    cases.push_back({name, dir_ / name, false});
  }
  cases.push_back({"magick RLE", Make("magick-rle.sgi", "-compress RLE"), false});
  cases.push_back({"magick 16-bit", Make("magick16.sgi", "-depth 16 -compress RLE"), false});
  cases.push_back({"magick 16-bit plain", Make("magick16-plain.sgi", "-depth 16 -compress none"), false});
  // 'j/h' makes alpha a vertical ramp from 0 at the top row. This is the only case with alpha.
  cases.push_back({"magick RGBA", Make("magick-rgba.sgi", "-alpha set -channel A -fx 'j/h' +channel -compress RLE"), true});
  for (const Case& c : cases) {
    TSGIGraphic ours;
    ours.LoadFromFile(c.file);
    // netpbm::Run writes sgitopnm's output to out.pnm and parses it.
    const netpbm::Image theirs = netpbm::Run("sgitopnm " + Q(c.file), dir_ / "out.pnm");
    ASSERT_TRUE(theirs.Valid()) << c.name;
    EXPECT_EQ(netpbm::Rgb8(ours), netpbm::Rgb8(theirs)) << c.name;
    if (c.alpha) {
      ASSERT_EQ(ours.PixelFormat(), pf32bit) << c.name;
      // sgitopnm writes PNM, which has no alpha channel, so alpha is compared with ImageMagick's
      // reading instead.
      EXPECT_EQ(netpbm::Alpha8(ours), AlphaOf(MagickSamples(c.file, "rgba"))) << c.name;
    }
  }
}

// ---- Targa and PCX -----------------------------------------------------------------------------

TEST_F(PreviewReference, TargaFilesOfNetpbmMatchTgatoppm) {
  if (!testsupport::HaveTool("ppmtotga") || !testsupport::HaveTool("tgatoppm")) GTEST_SKIP() << "netpbm is missing";
  const fs::path ppm = Make("source.ppm", "");
  const fs::path pgm = Make("source.pgm", "-colorspace gray");
  // A reduced palette of 60 colours for the colour-map cases.
  const fs::path few = Make("few.ppm", "-colors 60");
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"rgb rle", "ppmtotga -rgb " + Q(ppm)},
           {"rgb plain", "ppmtotga -rgb -norle " + Q(ppm)},
           {"grey rle", "ppmtotga -mono " + Q(pgm)},
           {"grey plain", "ppmtotga -mono -norle " + Q(pgm)},
           {"colour map", "ppmtotga -cmap " + Q(few)},
           {"colour map plain", "ppmtotga -cmap -norle " + Q(few)},
           {"16-bit colour map", "ppmtotga -cmap16 " + Q(few)}}) {
    const fs::path tga = dir_ / "x.tga";
    ASSERT_EQ(RunCommand(command + " > " + Q(tga) + " 2>/dev/null"), 0) << name;
    TTargaGraphic ours;
    ours.LoadFromFile(tga);
    const netpbm::Image theirs = netpbm::Run("tgatoppm " + Q(tga), dir_ / "out.ppm");
    ASSERT_TRUE(theirs.Valid()) << name;
    // 5-bit map entries widen differently: ours keep the low bits clear.
    const int tolerance = name == "16-bit colour map" ? 7 : 0;
    EXPECT_LE(netpbm::LargestDifference(netpbm::Rgb8(ours), netpbm::Rgb8(theirs)), tolerance) << name;
  }
}

TEST_F(PreviewReference, TargaWriterFilesReadBackInTgatoppm) {
  if (!testsupport::HaveTool("tgatoppm")) GTEST_SKIP() << "netpbm is missing";
  TTargaGraphic source;
  // "-compress none" gives an uncompressed Targa, which must load as 24-bit as asserted below.
  source.LoadFromFile(Make("source.tga", "-compress none"));
  ASSERT_EQ(source.PixelFormat(), pf24bit);
  TBitmap palette8;
  // Each copy is converted to the pixel format under test, so its own colours, not the source's,
  // are what the written file must reproduce.
  palette8.Assign(source);
  palette8.SetPixelFormat(pf8bit);
  TBitmap thirtyTwo;
  thirtyTwo.Assign(source);
  thirtyTwo.SetPixelFormat(pf32bit);
  TBitmap fifteen;
  fifteen.Assign(source);
  fifteen.SetPixelFormat(pf15bit);
  TBitmap sixteen;
  sixteen.Assign(source);
  sixteen.SetPixelFormat(pf16bit);
  TBitmap mono;
  mono.Assign(source);
  mono.SetPixelFormat(pf1bit);
  struct Case {
    const char* name;
    const TBitmap* bitmap;
  };
  for (const Case& c : {Case{"24 bits", &source}, Case{"8 bits", &palette8}, Case{"32 bits", &thirtyTwo},
                        Case{"15 bits", &fifteen}, Case{"16 bits (5-6-5)", &sixteen}, Case{"1 bit", &mono}}) {
    // Each pixel format is written twice, with and without RLE.
    for (bool compressed : {true, false}) {
      TMemoryStream s;
      WriteTarga(*c.bitmap, s, compressed);
      const fs::path tga = dir_ / "written.tga";
      // The same bytes go to a file for tgatoppm and stay in memory for the round trip through our
      // reader.
      s.SaveToFile(tga);
      const netpbm::Image theirs = netpbm::Run("tgatoppm " + Q(tga), dir_ / "out.ppm");
      ASSERT_TRUE(theirs.Valid()) << c.name << (compressed ? " compressed" : "");
      // Five-bit channels come back widened by tgatoppm's own rule.
      const int tolerance = c.bitmap->PixelFormat() == pf15bit || c.bitmap->PixelFormat() == pf16bit ? 7 : 0;
      EXPECT_LE(netpbm::LargestDifference(netpbm::Rgb8(theirs), netpbm::Rgb8(*c.bitmap)), tolerance)
          << c.name << (compressed ? " compressed" : "");
      // And the family's reader reads it back.
      TTargaGraphic back;
      // Rewinds so that LoadFromStream starts at the header, whatever position writing and saving
      // left behind.
      s.SetPosition(0);
      back.LoadFromStream(s);
      EXPECT_LE(netpbm::LargestDifference(netpbm::Rgb8(back), netpbm::Rgb8(*c.bitmap)), tolerance) << c.name;
    }
  }
}

TEST_F(PreviewReference, PCXFilesOfNetpbmMatchPcxtoppm) {
  if (!testsupport::HaveTool("ppmtopcx") || !testsupport::HaveTool("pcxtoppm")) GTEST_SKIP() << "netpbm is missing";
  const fs::path ppm = Make("source.ppm", "");
  // Reduced palettes so that each ppmtopcx mode below has few enough colours.
  const fs::path sixteen = Make("sixteen.ppm", "-colors 16");
  const fs::path two = Make("two.ppm", "-colors 2");
  const fs::path four = Make("four.ppm", "-colors 4");
  const fs::path many = Make("many.ppm", "-colors 200");
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"24 bits", "ppmtopcx -24bit " + Q(ppm)},
           {"256 colours", "ppmtopcx -8bit " + Q(many)},
           {"16 colours in planes", "ppmtopcx -planes=4 " + Q(sixteen)},
           {"16 colours packed", "ppmtopcx -packed " + Q(sixteen)},
           {"4 colours packed", "ppmtopcx -packed " + Q(four)},
           {"2 colours", "ppmtopcx " + Q(two)}}) {
    // Every case overwrites the same x.pcx.
    const fs::path pcx = dir_ / "x.pcx";
    ASSERT_EQ(RunCommand(command + " > " + Q(pcx) + " 2>/dev/null"), 0) << name;
    TPCXGraphic ours;
    ours.LoadFromFile(pcx);
    const netpbm::Image theirs = netpbm::Run("pcxtoppm " + Q(pcx), dir_ / "out.ppm");
    ASSERT_TRUE(theirs.Valid()) << name;
    std::vector<uint8_t> want = netpbm::Rgb8(theirs);
    if (name == "2 colours") {
      // One-bit pictures show black and white: pcxtoppm's header colours 0
      // and 1 become black and white.
      const Bytes file = ReadFile(pcx);
      // The header colour map starts at byte 16. Entries 0 and 1 are bytes 16 to 18 and 19 to 21,
      // so at least 22 bytes are needed.
      ASSERT_GE(file.size(), 22u);
      // Each pixel of pcxtoppm's output must equal exactly one of the two header colours. first !=
      // second also fails when both header entries are the same colour. A pixel matching entry 0
      // becomes 0 (black) and one matching entry 1 becomes 255 (white).
      for (size_t i = 0; i + 2 < want.size(); i += 3) {
        const bool first = std::equal(want.begin() + long(i), want.begin() + long(i) + 3, file.begin() + 16);
        const bool second = std::equal(want.begin() + long(i), want.begin() + long(i) + 3, file.begin() + 19);
        ASSERT_TRUE(first != second) << "pixel " << i / 3;
        std::fill(want.begin() + long(i), want.begin() + long(i) + 3, first ? 0 : 255);
      }
    }
    EXPECT_EQ(netpbm::Rgb8(ours), want) << name;
  }
}

// ---- PNG ---------------------------------------------------------------------------------------

// The reader's gamma rule: colours through a table of the file gamma against
// a display gamma of 2.2, indexed by 8-bit values.
uint8_t Gamma(uint8_t v, double fileGamma) {
  // The exponent is 1/(fileGamma*2.2). With a file gamma of 1.0, 64 gives (64/255)^0.4545, about
  // 0.534, times 255 rounds to 136. A file gamma near 1/2.2 leaves values almost unchanged.
  return uint8_t(std::nearbyint(std::pow(v / 255.0, 1.0 / (fileGamma * 2.2)) * 255));
}

// Splits a PNG's image data into IDAT chunks of at most `size` bytes.
Bytes SplitIdat(const Bytes& png, size_t size) {
  // The 8-byte signature is copied as is. IDAT data is gathered into data and written back as new
  // chunks in front of the first chunk that follows the IDATs.
  Bytes out(png.begin(), png.begin() + 8), data;
  size_t at = 8;
  bool written = false;
  // Appends a chunk with its length, type, data and a zlib CRC over the type and data, which start
  // at `start`.
  auto chunk = [&](const char* type, const uint8_t* d, size_t n) {
    previewfiles::Put32BE(out, uint32_t(n));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), d, d + n);
    previewfiles::Put32BE(out, uint32_t(crc32(0, out.data() + start, uInt(n + 4))));
  };
  // Twelve bytes are needed for a chunk's length, type and CRC, so a shorter tail is not read.
  while (at + 12 <= png.size()) {
    const uint32_t n = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
    if (type == "IDAT") {
      data.insert(data.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + n));
    } else {
      // written makes the gathered data go out once only. For example, 1000 bytes with a size of
      // 97 give ten IDATs of 97 and one of 30.
      if (!data.empty() && !written) {
        for (size_t i = 0; i < data.size(); i += size) chunk("IDAT", data.data() + i, std::min(size, data.size() - i));
        written = true;
      }
      // Copies other chunks whole: the 8-byte length and type, n bytes of data and the 4-byte CRC,
      // which is 12 + n in all.
      out.insert(out.end(), png.begin() + long(at), png.begin() + long(at + 12 + n));
    }
    at += 12 + n;
  }
  return out;
}

TEST_F(PreviewReference, PNGPreviewsMatchPngtopam) {
  if (!testsupport::HaveTool("pngtopam")) GTEST_SKIP() << "netpbm is missing";
  // colourType and depth are the PNG header values that the file must end up with. Only depth is
  // checked directly below.
  struct Case {
    const char* name;
    const char* options;
    int colourType, depth;
  };
  const std::vector<Case> cases = {
      {"grey 1", "-colorspace gray -type bilevel -define png:color-type=0 -define png:bit-depth=1", 0, 1},
      {"grey 2", "-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", 0, 2},
      {"grey 4", "-colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", 0, 4},
      {"grey 8", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", 0, 8},
      {"grey 16", "-colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", 0, 16},
      {"RGB 8", "-define png:color-type=2 -define png:bit-depth=8", 2, 8},
      {"RGB 16", "-depth 16 -define png:color-type=2 -define png:bit-depth=16", 2, 16},
      {"palette 1", "|2", 3, 1},
      {"palette 2", "|4", 3, 2},
      {"palette 4", "|16", 3, 4},
      {"palette 8", "-colors 200 -define png:color-type=3 -define png:bit-depth=8", 3, 8},
      {"grey with alpha 8", "-colorspace gray -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 -define png:bit-depth=8", 4, 8},
      {"grey with alpha 16", "-colorspace gray -depth 16 -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 -define png:bit-depth=16", 4, 16},
      {"RGBA 8", "-alpha set -channel A -fx 'i/w' +channel -define png:color-type=6 -define png:bit-depth=8", 6, 8},
      {"RGBA 16", "-depth 16 -alpha set -channel A -fx 'j/h' +channel -define png:color-type=6 -define png:bit-depth=16", 6, 16},
      {"RGB interlaced", "-interlace PNG -define png:color-type=2", 2, 8},
      {"palette 4 interlaced", "|16i", 3, 4},
      {"palette 2 interlaced", "|3i", 3, 2},
      {"RGBA 16 interlaced", "-interlace PNG -depth 16 -alpha set -channel A -fx 'i/w' +channel -define png:color-type=6 -define png:bit-depth=16", 6, 16},
      {"grey 1 interlaced", "-interlace PNG -colorspace gray -type bilevel -define png:color-type=0 -define png:bit-depth=1", 0, 1},
      {"gamma 1.0", "-define png:color-type=2 -define png:exclude-chunk=sRGB,cHRM -set gamma 1.0", 2, 8},
      {"palette with gamma 0.7", "-colors 30 -define png:color-type=3 -define png:exclude-chunk=sRGB,cHRM -set gamma 0.7", 3, 8},
  };
  for (const Case& c : cases) {
    const fs::path png = dir_ / "x.png";
    // Options beginning with '|' give a colour count for pnmtopng, with a trailing 'i' for
    // interlace. "|3i" means 3 colours, interlaced.
    if (c.options[0] == '|') {
      // ImageMagick writes small palettes with 4 bits at least: pnmtopng
      // makes the 1- and 2-bit ones.
      const fs::path ppm = dir_ / "two.ppm";
      std::string colours = c.options + 1;
      const bool interlace = colours.back() == 'i';
      if (interlace) colours.pop_back();
      ASSERT_EQ(RunCommand("convert-im6.q16 " + Q(source_) + " -colors " + colours + " " + Q(ppm)), 0);
      ASSERT_EQ(RunCommand(std::string("pnmtopng ") + (interlace ? "-interlace " : "") + Q(ppm) + " > " + Q(png) +
                           " 2>/dev/null"),
                0);
    } else {
      ASSERT_EQ(RunCommand("convert-im6.q16 " + Q(source_) + " " + c.options + " " + Q(png) + " 2>/dev/null"), 0)
          << c.name;
    }
    // Each file is read twice: once as written, and once with its image data cut into 97-byte
    // IDATs, so the reader must join data across chunks.
    for (bool split : {false, true}) {
      const fs::path file = split ? dir_ / "split.png" : png;
      if (split) WriteFile(file, SplitIdat(ReadFile(png), 97));
      TPNGGraphic ours;
      ours.LoadFromFile(file);
      const TImageProperties& p = ours.ImageProperties();
      // Stops the case if ImageMagick did not honour the requested depth, since the comparison
      // would then test another kind of file.
      ASSERT_EQ(p.SampleBits, c.depth) << c.name << ": ImageMagick wrote another depth";
      // "-alphapam" puts alpha in the last plane of the PAM, which the alpha check below reads.
      const netpbm::Image theirs = netpbm::Run("pngtopam -alphapam " + Q(file), dir_ / "out.pam");
      ASSERT_TRUE(theirs.Valid()) << c.name;
      // Expected: pngtopam's samples, 16 bits scaled to 8, through the gamma
      // table when the file has a gamma.
      Bytes expected = netpbm::Rgb8(theirs);
      // pngtopam's samples carry no gamma, so the expected colours go through Gamma only when the
      // reader says the file set one, using the reader's own value.
      const bool gamma = (p.Flags & flGammaSet) != 0;
      if (gamma)
        for (uint8_t& v : expected) v = Gamma(v, p.Gamma);
      EXPECT_EQ(netpbm::Rgb8(ours), expected) << c.name << (split ? " (split image data)" : "");
      // Only colour type 6 has its alpha checked. Grey with alpha is compared on colours alone.
      if (c.colourType == 6) {
        ASSERT_EQ(ours.PixelFormat(), pf32bit) << c.name;
        Bytes alpha;
        for (int y = 0; y < theirs.height; ++y)
          for (int x = 0; x < theirs.width; ++x)
            alpha.push_back(uint8_t(uint32_t(theirs.At(x, y, theirs.depth - 1)) * 255 / uint32_t(theirs.maxval)));
        EXPECT_EQ(netpbm::Alpha8(ours), alpha) << c.name;
      }
    }
  }
}

TEST_F(PreviewReference, PNGTransparentGreyAndRGBKeepTheirColour) {
  const fs::path grey = dir_ / "grey-trns.png", rgb = dir_ / "rgb-trns.png";
  // An 8x4 grey picture with a single grey-40 pixel at (1,1), which becomes the transparent
  // colour.
  ASSERT_EQ(RunCommand("convert-im6.q16 -size 8x4 xc:'gray(128)' -fill 'gray(40)' -draw 'point 1,1' -transparent 'gray(40)' "
                       "-define png:color-type=0 " + Q(grey)),
            0);
  ASSERT_EQ(RunCommand("convert-im6.q16 -size 8x4 xc:'rgb(10,200,30)' -fill 'rgb(1,2,3)' -draw 'point 1,1' -transparent 'rgb(1,2,3)' "
                       "-define png:color-type=2 " + Q(rgb)),
            0);
  TPNGGraphic g;
  g.LoadFromFile(grey);
  ASSERT_TRUE(g.Transparent());
  // The transparent colour reported is the file's key grey, widened to equal R, G and B.
  EXPECT_EQ(g.TransparentColor(), RGB(40, 40, 40));
  TPNGGraphic c;
  c.LoadFromFile(rgb);
  ASSERT_TRUE(c.Transparent());
  EXPECT_EQ(c.TransparentColor(), RGB(1, 2, 3));
  // The transparent pixel keeps its own colour, while the other pixels keep the fill colour.
  EXPECT_EQ(c.GetPixel(1, 1), RGB(1, 2, 3));
  EXPECT_EQ(c.GetPixel(0, 0), RGB(10, 200, 30));
}

}  // namespace
