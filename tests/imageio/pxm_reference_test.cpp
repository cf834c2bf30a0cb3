// Portable maps and wireless bitmaps against netpbm: P1 to P6 files at every
// maxval, with comments, made by netpbm here, read as netpbm reads them; our
// files read back identically by netpbm; WBMP through pbmtowbmp and wbmptopbm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/pxm_codec.h"
#include "imageio/wbmp_codec.h"
#include "codec_test_util.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// Fixture shared by the netpbm comparisons: SetUp checks for the tools and makes a scratch
// directory, Netpbm runs a pipeline over a file into that directory, AsPixmap turns netpbm's
// output into a Pixmap for comparing, and Ours decodes bytes with our reader.
class PXMReference : public ::testing::Test {
 protected:
  // GTEST_SKIP here stops the test before its body, so a test never runs on a missing tool or
  // without dir_.
  void SetUp() override {
    for (const char* tool : {"pamdepth", "pnmtoplainpnm", "pamtopam", "ppmtopgm", "pgmtopbm"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << "netpbm (" << tool << ") is not installed; skipping";
    dir_ = testsupport::MakeTempDir("pxmref");
  }
  // Runs a shell pipeline over the source picture and returns its output.
  std::vector<uint8_t> Netpbm(const std::string& pipeline, const fs::path& in) {
    // Every call writes the same output file, so each result must be read before the next call.
    const fs::path out = dir_ / "out.pnm";
    // Errors are sent to /dev/null; the status checked is the pipeline's, which the shell takes
    // from its last command. A nonzero status gives an empty vector, and callers catch it through
    // the size or width they assert on.
    if (testsupport::RunCommand("(cat " + Quote(in) + " | " + pipeline + ") > " + Quote(out) + " 2>/dev/null") != 0)
      return {};
    return ReadFileBytes(out);
  }
  Pixmap AsPixmap(const std::vector<uint8_t>& bytes) {
    // The picture is always written to the same file, px.pnm, and is only valid until the next
    // call.
    const fs::path p = dir_ / "px.pnm";
    WriteFileBytes(p, bytes);
    return ReadNetpbm(p);
  }
  // With native set, a 16-bit pixmap comes back as ieRGB48 instead of being brought down to 24
  // bits.
  std::unique_ptr<Result> Ours(const std::vector<uint8_t>& bytes, bool native = false) {
    return Decode(
        bytes, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { DecodePXM(s, b, p, false, r); },
        [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = native; });
  }
  fs::path dir_;
};

// Samples brought from their maxval to `to`, the fraction dropped.
Pixmap ScaledDown(Pixmap p, int to) {
  // 64-bit arithmetic, because 65535 times 65535 does not fit in an int. For example, maxval 1000,
  // sample 500 and to 255 give 127500 / 1000 = 127, with the fraction dropped as the reader drops
  // it.
  for (auto& v : p.data) v = uint16_t(uint64_t(v) * uint64_t(to) / uint64_t(p.maxval));
  p.maxval = to;
  return p;
}

// Two comment lines put after the magic number.
std::vector<uint8_t> WithComments(std::vector<uint8_t> file) {
  // The leading newline ends the magic's line; the trailing spaces check that comments are trimmed
  // to "second one".
  const std::string c = "\n# made by netpbm\n#second one  ";
  // Offset 2 is just past the two-byte magic, so the comments are the header's first tokens after
  // it.
  file.insert(file.begin() + 2, c.begin(), c.end());
  return file;
}

TEST_F(PXMReference, EveryMagicAndMaxvalReadsAsNetpbmReadsIt) {
  auto src = Gradient(23, 9);
  const fs::path ppm = dir_ / "src.ppm";
  WritePPM(*src, ppm);
  struct Kind {
    const char* what;
    const char* toKind;  // the pipeline from the 8-bit colour source
  } kinds[] = {
      {"pixmap", "cat"},
      {"greymap", "ppmtopgm"},
  };
  for (const auto& k : kinds) {
    // Five maxvals, two kinds and two encodings give 20 files, e.g. "ppmtopgm | pamdepth 1000 |
    // pnmtoplainpnm".
    for (int maxval : {1, 15, 255, 1000, 65535}) {
      for (bool plain : {false, true}) {
        const std::string what = std::string(k.what) + " maxval " + std::to_string(maxval) + (plain ? " plain" : " raw");
        const std::string pipeline =
            std::string(k.toKind) + " | pamdepth " + std::to_string(maxval) + (plain ? " | pnmtoplainpnm" : "");
        const auto file = WithComments(Netpbm(pipeline, ppm));
        ASSERT_GT(file.size(), 10u) << what;
        // The reference comes from the raw file in both cases, because plain and raw hold the same
        // samples.
        const Pixmap ref = ScaledDown(AsPixmap(Netpbm(std::string(k.toKind) + " | pamdepth " + std::to_string(maxval), ppm)), 255);
        ASSERT_GT(ref.width, 0) << what;
        auto ours = Ours(file);
        ASSERT_FALSE(ours->aborted) << what;
        EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << what;
        ASSERT_EQ(ours->params->PXM_COMMENTS.Count(), 2) << what;
        EXPECT_EQ(ours->params->PXM_COMMENTS[0], "made by netpbm");
        EXPECT_EQ(ours->params->PXM_COMMENTS[1], "second one");
      }
    }
  }
}

TEST_F(PXMReference, BitmapsReadAsNetpbmReadsThem) {
  auto src = Gradient(23, 9);
  const fs::path ppm = dir_ / "src.ppm";
  WritePPM(*src, ppm);
  for (bool plain : {false, true}) {
    const std::string pipeline = std::string("ppmtopgm | pgmtopbm -threshold") + (plain ? " | pnmtoplainpnm" : "");
    const auto file = WithComments(Netpbm(pipeline, ppm));
    // pamdepth 255 turns the bits into samples of 0 and 255 that SameAsPixmap can compare against
    // an ieBW1 picture.
    const Pixmap ref = AsPixmap(Netpbm(pipeline + " | pamdepth 255 | pamtopam", ppm));
    ASSERT_GT(ref.width, 0);
    auto ours = Ours(file);
    ASSERT_FALSE(ours->aborted) << plain;
    EXPECT_EQ(ours->bmp->GetPixelFormat(), ieBW1);
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << (plain ? "P1" : "P4");
  }
}

TEST_F(PXMReference, SixteenBitPixmapKeepsItsSamplesWhenNative) {
  auto src = Gradient(23, 9);
  const fs::path ppm = dir_ / "src.ppm";
  WritePPM(*src, ppm);
  for (int maxval : {1000, 65535}) {
    const std::string pipeline = "pamdepth " + std::to_string(maxval);
    // At 65535 the scaling changes nothing; at 1000 a sample of 500 becomes 32767, the value the
    // reader is expected to give.
    const Pixmap ref = ScaledDown(AsPixmap(Netpbm(pipeline, ppm)), 65535);
    ASSERT_GT(ref.width, 0);
    auto ours = Ours(Netpbm(pipeline, ppm), true);
    ASSERT_FALSE(ours->aborted);
    ASSERT_EQ(ours->bmp->GetPixelFormat(), ieRGB48);
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const TIERGB48 c = ours->bmp->GetPixelRGB48(x, y);
        ASSERT_EQ(c, (TIERGB48{ref.At(x, y, 0), ref.At(x, y, 1), ref.At(x, y, 2)})) << maxval << " at " << x << "," << y;
      }
  }
}

TEST_F(PXMReference, OurFilesReadIdenticallyInNetpbm) {
  auto src = Gradient(23, 9);
  struct Case {
    const char* what;
    int bits, samples;
    const char* toEight;  // netpbm's way to 8-bit colour for comparing
  } cases[] = {
      {"P6 255", 8, 3, "pamtopam"},
      {"P6 65535", 16, 3, "pamdepth 255 | pamtopam"},
      {"P5 255", 8, 1, "pamtopam"},
  };
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.PXM_COMMENTS.Add("from the editor");
    const fs::path f = dir_ / "ours.pnm";
    // The comment checks that a header carrying it is still accepted by netpbm.
    WriteFileBytes(f, Encode(*src, p, EncodePXM));
    const Pixmap ref = AsPixmap(Netpbm(c.toEight, f));
    ASSERT_GT(ref.width, 0) << c.what << ": netpbm refused our file";
    auto ours = Ours(ReadFileBytes(f));
    ASSERT_FALSE(ours->aborted);
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << c.what;
    // Only colour files are compared with the source; the greymap differs from it by the grey
    // conversion.
    if (c.samples == 3) { EXPECT_TRUE(SameAsPixmap(*src, ref)) << c.what; }
  }
  auto two = FewColours(23, 9, 2);
  TIOParamsVals p;
  p.BITSPERSAMPLE = 1;
  p.SAMPLESPERPIXEL = 1;
  const fs::path f = dir_ / "ours.pbm";
  WriteFileBytes(f, Encode(*two, p, EncodePXM));
  const Pixmap ref = AsPixmap(Netpbm("pamdepth 255 | pamtopam", f));
  ASSERT_GT(ref.width, 0) << "netpbm refused our bitmap";
  EXPECT_TRUE(SameAsPixmap(*two, ref));
}

TEST_F(PXMReference, WirelessBitmapsThroughNetpbm) {
  // These two tools are not in SetUp's list, so this test checks for them itself.
  if (!testsupport::HaveTool("pbmtowbmp") || !testsupport::HaveTool("wbmptopbm"))
    GTEST_SKIP() << "netpbm (pbmtowbmp, wbmptopbm) is not installed; skipping";
  for (int w : {23, 130, 300}) {
    auto src = Gradient(w, 9);
    const fs::path ppm = dir_ / "src.ppm";
    WritePPM(*src, ppm);
    const std::string toBits = "ppmtopgm | pgmtopbm -threshold";
    const auto wbmp = Netpbm(toBits + " | pbmtowbmp", ppm);
    const Pixmap ref = AsPixmap(Netpbm(toBits + " | pamdepth 255 | pamtopam", ppm));
    ASSERT_GT(ref.width, 0);
    auto ours = Decode(wbmp, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
      DecodeWBMP(s, b, p, false, r);
    });
    ASSERT_FALSE(ours->aborted) << w;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << "pbmtowbmp file of width " << w;

    // Ours through wbmptopbm (up to 255 pixels a side).
    if (w > 255) continue;
    TIOParamsVals p;
    const fs::path f = dir_ / "ours.wbmp";
    // EncodeWBMP takes no parameters, so the lambda drops them and p only satisfies Encode.
    WriteFileBytes(f, Encode(*ours->bmp, p, [](TStream& s, TIEBitmap& b, TIOParamsVals&, TIEProgressRec& r) {
      EncodeWBMP(s, b, r);
    }));
    const Pixmap back = AsPixmap(Netpbm("wbmptopbm | pamdepth 255 | pamtopam", f));
    ASSERT_GT(back.width, 0) << "wbmptopbm refused our file of width " << w;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, back)) << "our file of width " << w;
  }
}

}  // namespace
