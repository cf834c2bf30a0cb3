// The PCX and DCX codecs against netpbm and ImageMagick: files they write
// (made here at test time) read as pcxtoppm reads them, and files written
// here read identically in pcxtoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/dcx_codec.h"
#include "imageio/pcx_codec.h"
#include "codec_test_util.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// Command name of the ImageMagick converter, run through the shell; every test that calls it first
// asks HaveTool and skips when the command is missing.
const char* kConvert = "convert-im6.q16";

// Each test gets its own temporary directory from SetUp. Netpbm and Magick write into it under
// fixed names, so every call replaces the previous reference picture, and the returned Pixmap is
// read before the next call.
class PCXReference : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the whole test body, so dir_ is made only when both netpbm tools are
  // present.
  void SetUp() override {
    if (!testsupport::HaveTool("ppmtopcx") || !testsupport::HaveTool("pcxtoppm"))
      GTEST_SKIP() << "netpbm (ppmtopcx, pcxtoppm) is not installed; skipping";
    dir_ = testsupport::MakeTempDir("pcxref");
  }
  // pcxtoppm's reading of a file (it reads run-length coded files only).
  Pixmap Netpbm(const fs::path& pcx) {
    const fs::path out = dir_ / "ref.ppm";
    // A failing run returns a default Pixmap instead of throwing; callers catch that by asserting
    // a positive width. pcxtoppm's diagnostics are thrown away.
    if (testsupport::RunCommand("pcxtoppm " + Quote(pcx) + " > " + Quote(out) + " 2>/dev/null") != 0) return {};
    return ReadNetpbm(out);
  }
  // ImageMagick's reading, for uncoded files (not 1-bit ones: it inverts them).
  Pixmap Magick(const fs::path& pcx) {
    const fs::path out = dir_ / "im.ppm";
    // "-depth 8" makes ImageMagick write 8-bit PPM samples, the depth the comparison works at.
    if (testsupport::RunCommand(std::string(kConvert) + " " + Quote(pcx) + " -depth 8 ppm:" + Quote(out)) != 0) return {};
    return ReadNetpbm(out);
  }
  std::unique_ptr<Result> Ours(const std::vector<uint8_t>& bytes) {
    // Runs ReadPCXStream through codec_test_util's Decode; the result carries the aborted flag and
    // the decoded bitmap.
    return Decode(bytes, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
      ReadPCXStream(s, b, p, false, r);
    });
  }
  fs::path dir_;
};

// More than 256 colours gives a 23 x 9 gradient; otherwise a 23 x 9 picture of that many colours.
// For example, 1000 gives the gradient and 200 gives FewColours(23, 9, 200).
std::unique_ptr<TIEBitmap> Source(int colours) { return colours > 256 ? Gradient(23, 9) : FewColours(23, 9, colours); }

// For each layout, ppmtopcx writes the file. The header bytes show whether it chose the intended
// layout: byte 3 is bits per pixel per plane and byte 65 is the plane count. Our decoding must
// then match both pcxtoppm's reading and the source picture.
TEST_F(PCXReference, NetpbmFilesReadAsPcxtoppmReadsThem) {
  struct Case {
    const char* what;
    int colours;
    const char* options;
    int wantBits, wantPlanes;
  } cases[] = {
      {"1 bit", 2, "", 1, 1},
      {"4 planes of 1 bit", 12, "", 1, 4},
      {"2 planes of 1 bit", 4, "", 1, 2},
      {"4-bit packed", 12, "-packed", 4, 1},
      {"8-bit", 40, "-8bit", 8, 1},
      {"8-bit, many colours", 200, "-8bit", 8, 1},
      {"24-bit", 1000, "-24bit", 8, 3},
  };
  for (const auto& c : cases) {
    auto src = Source(c.colours);
    // The same two paths serve every case and are overwritten each time.
    const fs::path ppm = dir_ / "src.ppm", pcx = dir_ / "nb.pcx";
    WritePPM(*src, ppm);
    ASSERT_EQ(testsupport::RunCommand("ppmtopcx " + std::string(c.options) + " " + Quote(ppm) + " > " + Quote(pcx) +
                                      " 2>/dev/null"),
              0)
        << c.what;
    const auto bytes = ReadFileBytes(pcx);
    // A PCX header is 128 bytes, so a larger file has pixel data, and the reads of bytes 3 and 65
    // stay in range.
    ASSERT_GT(bytes.size(), 128u) << c.what;
    EXPECT_EQ(bytes[3], c.wantBits) << c.what << ": ppmtopcx chose another layout";
    EXPECT_EQ(bytes[65], c.wantPlanes) << c.what << ": ppmtopcx chose another layout";
    const Pixmap ref = Netpbm(pcx);
    ASSERT_GT(ref.width, 0) << c.what;
    auto ours = Ours(bytes);
    ASSERT_FALSE(ours->aborted) << c.what;
    // Matching pcxtoppm alone could hide a shared error, so the source colours are checked as
    // well.
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << c.what;
    EXPECT_TRUE(SamePixels(*ours->bmp, *src)) << c.what << ": the source's colours";
  }
}

// The header layout is not checked here; ImageMagick picks it from the picture and the -type
// option.
TEST_F(PCXReference, ImageMagickFilesReadAsPcxtoppmReadsThem) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  struct Case {
    const char* what;
    int colours;
    const char* options;
  } cases[] = {
      {"24-bit", 1000, ""},
      {"8-bit palette", 60, "-type Palette"},
  };
  for (const auto& c : cases) {
    auto src = Source(c.colours);
    const fs::path ppm = dir_ / "src.ppm", pcx = dir_ / "im.pcx";
    WritePPM(*src, ppm);
    // The "PCX:" prefix forces the output format, whatever the file name. The options are pasted
    // in unquoted.
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Quote(ppm) + " " + c.options + " PCX:" + Quote(pcx)),
              0)
        << c.what;
    const Pixmap ref = Netpbm(pcx);
    ASSERT_GT(ref.width, 0) << c.what;
    auto ours = Ours(ReadFileBytes(pcx));
    ASSERT_FALSE(ours->aborted) << c.what;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << c.what;
  }
}

// "-compress None" asks for an uncoded file, and pcxtoppm reads only coded ones. So the reference
// here is ImageMagick's own reading, which is used only after byte 2, the encoding byte, proves
// the file is uncoded.
TEST_F(PCXReference, UncodedImageMagickFilesReadAsImageMagickReadsThem) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  for (const char* type : {"", "-type Palette"}) {
    // An empty type string gives the 1000-colour gradient; "-type Palette" gives 60 colours that
    // fit a palette.
    auto src = Source(type[0] ? 60 : 1000);
    const fs::path ppm = dir_ / "src.ppm", pcx = dir_ / "im.pcx";
    WritePPM(*src, ppm);
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Quote(ppm) + " " + type + " -compress None PCX:" +
                                      Quote(pcx)),
              0);
    const auto bytes = ReadFileBytes(pcx);
    ASSERT_EQ(bytes[2], 0) << "ImageMagick coded the file after all";
    const Pixmap ref = Magick(pcx);
    ASSERT_GT(ref.width, 0);
    auto ours = Ours(bytes);
    ASSERT_FALSE(ours->aborted) << type;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << type;
    EXPECT_TRUE(SamePixels(*ours->bmp, *src)) << type;
  }
}

// Every bit and sample combination is written uncoded and coded. Coded files are checked with
// pcxtoppm. Uncoded ones are checked with ImageMagick, but only above 1 bit, since ImageMagick
// inverts 1-bit files. Uncoded 1-bit output is therefore written but not compared.
TEST_F(PCXReference, OurFilesReadIdenticallyInPcxtoppm) {
  struct Case {
    int bits, samples, colours;
  } cases[] = {{1, 1, 2}, {4, 1, 16}, {8, 1, 100}, {8, 3, 1000}};
  for (const auto& c : cases) {
    for (int coded : {0, 1}) {
      const std::string what = std::to_string(c.bits) + "x" + std::to_string(c.samples) + " coded " + std::to_string(coded);
      auto src = Source(c.colours);
      TIOParamsVals p;
      p.BITSPERSAMPLE = c.bits;
      p.SAMPLESPERPIXEL = c.samples;
      // 0 writes uncoded rows and 1 writes run-length coded rows; this is the byte the uncoded
      // test above reads as the encoding.
      p.PCX_COMPRESSION = uint8_t(coded);
      const auto bytes = Encode(*src, p, EncodePCX);
      const fs::path pcx = dir_ / "ours.pcx";
      WriteFileBytes(pcx, bytes);
      if (coded) {
        const Pixmap ref = Netpbm(pcx);
        ASSERT_GT(ref.width, 0) << what << ": pcxtoppm refused our file";
        EXPECT_TRUE(SameAsPixmap(*src, ref)) << what;
      } else if (c.bits > 1 && testsupport::HaveTool(kConvert)) {
        const Pixmap ref = Magick(pcx);
        ASSERT_GT(ref.width, 0) << what << ": ImageMagick refused our file";
        EXPECT_TRUE(SameAsPixmap(*src, ref)) << what;
      }
    }
  }
}

// Two pages of different sizes and kinds go into one DCX file: a 23 x 9 gradient and a 17 x 6
// picture of 30 colours. Each page is decoded by index and compared with its source. It is also
// compared with pcxtoppm's reading of the same page extracted by ImageMagick.
TEST_F(PCXReference, ImageMagickDCXPagesReadAsItsPCXPages) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  auto a = Gradient(23, 9), b = FewColours(17, 6, 30);
  const fs::path pa = dir_ / "a.ppm", pb = dir_ / "b.ppm", dcx = dir_ / "im.dcx";
  WritePPM(*a, pa);
  WritePPM(*b, pb);
  ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Quote(pa) + " " + Quote(pb) + " DCX:" + Quote(dcx)), 0);
  const auto bytes = ReadFileBytes(dcx);
  TMemoryStream s;
  // CountDCXPages gets its own stream holding the file, separate from the per-page decodes.
  Load(s, bytes);
  ASSERT_EQ(CountDCXPages(s), 2);
  // Indexed alike with DCX_IMAGEINDEX, so page i is checked against the picture that went in i-th.
  TIEBitmap* pages[] = {a.get(), b.get()};
  for (int i = 0; i < 2; ++i) {
    auto r = Decode(
        bytes, [](TStream& st, TIEBitmap& bm, TIOParamsVals& p, TIEProgressRec& rec) { DecodeDCX(st, bm, p, false, rec); },
        [&](TIOParamsVals& p) { p.DCX_IMAGEINDEX = i; });
    ASSERT_FALSE(r->aborted) << "page " << i;
    EXPECT_TRUE(SamePixels(*r->bmp, *pages[i])) << "page " << i;
    // The page as ImageMagick extracts it with pcxtoppm reading it.
    const fs::path page = dir_ / "page.pcx";
    // The "[i]" suffix is ImageMagick's frame selector, quoted together with the path, so only
    // page i is converted to a single PCX.
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Quote(dcx.string() + "[" + std::to_string(i) + "]") +
                                      " PCX:" + Quote(page)),
              0);
    const Pixmap ref = Netpbm(page);
    ASSERT_GT(ref.width, 0);
    EXPECT_TRUE(SameAsPixmap(*r->bmp, ref)) << "page " << i;
  }
}

}  // namespace
