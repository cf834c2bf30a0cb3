// The JPEG 2000 codec against the OpenJPEG tools: files opj_compress makes
// (grey, colour, 16-bit, tiles, image offsets, lossy) and subsampled YCbCr
// files made with the library here decode as opj_decompress decodes them;
// files written here decode in opj_decompress to the same picture, and
// opj_dump shows the progression and wavelet asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/jpeg2000_codec.h"
#include "codec_test_util.h"
#include "jpeg2000_test_util.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// Fixture that skips every test unless all three OpenJPEG tools are on the path, and gives each
// test a fresh temporary directory for its files.
class J2000Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp stops the test body from running as well.
    for (const char* tool : {"opj_compress", "opj_decompress", "opj_dump"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " (libopenjp2-tools) is not installed; skipping";
    // Every case in a test writes to the same few file names here, so each case overwrites the
    // previous one's files.
    dir_ = testsupport::MakeTempDir("j2kref");
  }
  // opj_decompress's picture of a file, as a PNM of the file's own precision.
  Pixmap Reference(const fs::path& file, bool grey) {
    // opj_decompress picks its output format from the extension, so a grey reference comes out as
    // PGM and a colour one as PPM.
    const fs::path out = dir_ / (grey ? "ref.pgm" : "ref.ppm");
    // A failing run gives an empty Pixmap; callers detect it by asserting a width above 0.
    if (testsupport::RunCommand("opj_decompress -quiet -i " + Quote(file) + " -o " + Quote(out) + " > /dev/null 2>&1") != 0)
      return {};
    return ReadNetpbm(out);
  }
  // Decodes the whole byte buffer through DecodeJ2000; callers check aborted first and then read
  // params and bmp.
  std::unique_ptr<Result> Ours(const std::vector<uint8_t>& bytes) {
    return Decode(bytes, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
      DecodeJ2000(s, b, p, false, r);
    });
  }
  fs::path dir_;
};

// Our 8-bit picture against a reference of any precision: its samples keep
// their top 8 bits (above 8) or are scaled up (below), as our reader does.
// `from` skips that many first rows and columns.
::testing::AssertionResult SameAsReference(TIEBitmap& ours, Pixmap ref, int tolerance = 0, int from = 0) {
  // bits is the smallest count with 2^bits - 1 >= maxval: maxval 255 gives 8, 4095 gives 12 and
  // 65535 gives 16.
  int bits = 0;
  while ((1 << bits) - 1 < ref.maxval) ++bits;
  // With 16 bits, 0xABCD becomes 0xAB; with maxval 15 (4 bits), 15 becomes 15 * 255 / 15 = 255.
  for (uint16_t& v : ref.data) v = uint16_t(bits >= 8 ? v >> (bits - 8) : v * 255 / ref.maxval);
  ref.maxval = 255;
  // With no rows or columns to skip, the whole picture is compared by the shared helper.
  if (from == 0) return SameAsPixmap(ours, ref, tolerance);
  // The sizes must match before the loop, because ref.At is indexed with our bitmap's coordinates.
  if (ref.width != ours.GetWidth() || ref.height != ours.GetHeight()) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = from; y < ref.height; ++y)
    for (int x = from; x < ref.width; ++x) {
      // Each pixel is read as RGB and all three channels are compared, each within tolerance.
      const TIERGB c = ours.GetPixelAsRGB(x, y);
      const int ch[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k)
        if (std::abs(ch[k] - ref.At(x, y, k)) > tolerance)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << k << " is " << ch[k]
                                               << ", reference " << ref.At(x, y, k);
    }
  return ::testing::AssertionSuccess();
}

// Each case compresses with opj_compress and decodes the file both here and with opj_decompress;
// the two pictures must match exactly.
TEST_F(J2000Reference, OpjCompressFilesDecodeAsOpjDecompressDecodesThem) {
  auto src = Gradient(70, 45);
  const fs::path ppm = dir_ / "src.ppm", pgm = dir_ / "src.pgm", ppm16 = dir_ / "src16.ppm";
  WritePPM(*src, ppm);
  // The netpbm tools are not checked in SetUp, so if one is missing this assertion fails instead
  // of the test being skipped.
  ASSERT_EQ(testsupport::RunCommand("ppmtopgm " + Quote(ppm) + " > " + Quote(pgm)), 0);
  ASSERT_EQ(testsupport::RunCommand("pamdepth 65535 " + Quote(ppm) + " > " + Quote(ppm16)), 0);
  struct Case {
    const char* what;
    const fs::path* input;
    const char* options;
    const char* ext;
    bool grey;
    // bits is the BITSPERSAMPLE our reader must report; 16-bit files are still compared at 8 bits.
    int bits;
  } cases[] = {
      {"RGB JP2", &ppm, "", "jp2", false, 8},
      {"RGB J2K", &ppm, "", "j2k", false, 8},
      {"grey JP2", &pgm, "", "jp2", true, 8},
      {"grey J2K", &pgm, "", "j2k", true, 8},
      {"16-bit RGB", &ppm16, "", "jp2", false, 16},
      {"tiles", &ppm, "-t 16,16 -n 3", "j2k", false, 8},
      {"image offset", &ppm, "-d 5,7", "j2k", false, 8},
      {"image offset, tiles from 3,2", &ppm, "-d 13,6 -T 3,2 -t 20,20 -n 3", "jp2", false, 8},
      {"lossy 9/7", &ppm, "-r 20 -I", "jp2", false, 8},
      {"lossy RLCP", &ppm, "-r 8 -p RLCP", "j2k", false, 8},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / (std::string("opj.") + c.ext);
    ASSERT_EQ(testsupport::RunCommand("opj_compress -i " + Quote(*c.input) + " -o " + Quote(file) + " " + c.options +
                                      " > /dev/null 2>&1"),
              0)
        << c.what;
    const Pixmap ref = Reference(file, c.grey);
    ASSERT_GT(ref.width, 0) << c.what;
    auto ours = Ours(ReadFileBytes(file));
    ASSERT_FALSE(ours->aborted) << c.what << ": " << IEJ2000LastError();
    EXPECT_EQ(ours->params->BITSPERSAMPLE, c.bits) << c.what;
    EXPECT_EQ(ours->params->SAMPLESPERPIXEL, c.grey ? 1 : 3) << c.what;
    EXPECT_TRUE(SameAsReference(*ours->bmp, ref)) << c.what;
  }
}

// Subsampled YCbCr (4:2:0 and 4:2:2, even and odd sizes) made with the
// library: opj_decompress converts it with its own formula, which rounds
// differently from ours by at most one step.
TEST_F(J2000Reference, SubsampledYCbCrDecodesAsOpjDecompressDecodesIt) {
  struct Case {
    // dx and dy are the chroma sampling steps; x0 and y0 are the image offset on the reference
    // grid.
    int width, height, dx, dy, x0, y0;
    OPJ_COLOR_SPACE space;
    int codec;  // 0 JP2, 1 code stream
  } cases[] = {
      {40, 30, 2, 2, 0, 0, OPJ_CLRSPC_SYCC, 0},
      {41, 31, 2, 2, 0, 0, OPJ_CLRSPC_SYCC, 0},
      {40, 30, 2, 1, 0, 0, OPJ_CLRSPC_SYCC, 0},
      {40, 30, 2, 2, 0, 0, OPJ_CLRSPC_UNSPECIFIED, 1},
      {40, 30, 2, 2, 3, 1, OPJ_CLRSPC_SYCC, 0},
      {41, 31, 2, 2, 4, 2, OPJ_CLRSPC_SYCC, 0},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                             std::to_string(c.x0) + "," + std::to_string(c.y0) + " steps " + std::to_string(c.dx) +
                             "," + std::to_string(c.dy) + " space " + std::to_string(c.space);
    TLibraryImage li;
    li.x0 = c.x0;
    li.y0 = c.y0;
    li.width = c.width;
    li.height = c.height;
    li.space = c.space;
    // Luma is at full resolution and both chroma planes use the case's steps; chroma stays between
    // 83 and 172 around 128, because (..) % 90 gives 0..89 and 128 - 45 + that range gives
    // 83..172.
    li.comps = {{1, 1, 8, false, false, [](int x, int y) { return (x * 5 + y * 3) % 256; }},
                {c.dx, c.dy, 8, false, false, [](int x, int y) { return 128 + (x * 11 + y * 7) % 90 - 45; }},
                {c.dx, c.dy, 8, false, false, [](int x, int y) { return 128 + (x * 11 + y * 14) % 90 - 45; }}};
    const fs::path file = dir_ / (c.codec == 0 ? "ycc.jp2" : "ycc.j2k");
    const auto bytes = WriteWithLibrary(li, c.codec);
    ASSERT_FALSE(bytes.empty()) << what;
    WriteFileBytes(file, bytes);
    const Pixmap ref = Reference(file, false);
    ASSERT_GT(ref.width, 0) << what;
    auto ours = Ours(ReadFileBytes(file));
    ASSERT_FALSE(ours->aborted) << what;
    // With an odd offset opj_decompress fills its first row and column
    // from no chroma sample at all; the rest must agree.
    const int from = (c.x0 % c.dx || c.y0 % c.dy) ? 1 : 0;
    EXPECT_TRUE(SameAsReference(*ours->bmp, ref, 1, from)) << what;
  }
}

TEST_F(J2000Reference, OurFilesDecodeInOpjDecompress) {
  auto src = Gradient(70, 45);
  struct Case {
    const char* what;
    // format 0 writes JP2 and 1 writes a code stream; colourSpace 0 is grey, which the reference
    // read below relies on.
    int format, colourSpace, bits;
    double rate;
    int scalable;
    const char* wantPrg;
    const char* wantWavelet;
  } cases[] = {
      {"JP2 RGB lossless LRCP", 0, 1, 8, 1.0, 0, "prg=0\n", "qmfbid=1"},
      {"J2K RGB lossless RLCP", 1, 2, 8, 1.0, 1, "prg=0x1", "qmfbid=1"},
      {"JP2 grey", 0, 0, 8, 1.0, 0, "prg=0\n", "qmfbid=1"},
      {"J2K 16-bit", 1, 1, 16, 1.0, 0, "prg=0\n", "qmfbid=1"},
      {"JP2 lossy RLCP", 0, 1, 8, 0.25, 1, "prg=0x1", "qmfbid=0"},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.J2000_COLORSPACE = uint8_t(c.colourSpace);
    p.BITSPERSAMPLE = c.bits;
    p.J2000_RATE = c.rate;
    p.J2000_SCALABLEBY = uint8_t(c.scalable);
    const auto bytes = Encode(*src, p, [&](TStream& s, TIEBitmap& b, TIOParamsVals& prm, TIEProgressRec& r) {
      EncodeJ2000(s, b, prm, c.format, r);
    });
    const fs::path file = dir_ / (c.format == 0 ? "ours.jp2" : "ours.j2k");
    WriteFileBytes(file, bytes);
    const Pixmap ref = Reference(file, c.colourSpace == 0);
    ASSERT_GT(ref.width, 0) << c.what << ": opj_decompress refused our file";
    auto ours = Ours(bytes);
    ASSERT_FALSE(ours->aborted) << c.what;
    EXPECT_TRUE(SameAsReference(*ours->bmp, ref)) << c.what;
    // Only lossless colour files must equal the RGB source exactly; a grey file has lost its
    // colour.
    if (c.rate >= 1 && c.colourSpace != 0) { EXPECT_TRUE(SamePixels(*ours->bmp, *src)) << c.what; }
    std::string dump;
    ASSERT_EQ(testsupport::RunCommand("opj_dump -i " + Quote(file) + " 2>/dev/null", &dump), 0) << c.what;
    EXPECT_NE(dump.find(c.wantPrg), std::string::npos) << c.what;
    EXPECT_NE(dump.find(c.wantWavelet), std::string::npos) << c.what;
    // Each file must have exactly one quality layer.
    EXPECT_NE(dump.find("numlayers=1"), std::string::npos) << c.what;
    if (c.rate < 1) {
      // For rate 0.25: 70 * 45 * 3 = 9450 bytes of samples, times 0.25 gives 2362.5, times 1.05
      // gives about 2480.6, and adding 400 for headers allows about 2881 bytes.
      EXPECT_LE(double(bytes.size()), c.rate * 70 * 45 * 3 * 1.05 + 400) << c.what << ": the rate asked";
    }
  }
}

}  // namespace
