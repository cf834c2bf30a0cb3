// The Targa codec against netpbm: files ppmtotga writes, and files of the
// other depths, colour maps and row orders built here, read as tgatoppm reads
// them; files written here read identically in tgatoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/targa_codec.h"
#include "codec_test_util.h"

using namespace codectest;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory. Netpbm reads a byte vector with tgatoppm and Ours
// reads the same bytes with ReadTGAStream, so every case compares two readings of one file.
class TGAReference : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test needs both tools, so a missing one skips the test instead of failing it;
    // GTEST_SKIP in SetUp keeps the test body from running.
    if (!testsupport::HaveTool("ppmtotga") || !testsupport::HaveTool("tgatoppm"))
      GTEST_SKIP() << "netpbm (ppmtotga, tgatoppm) is not installed; skipping";
    dir_ = testsupport::MakeTempDir("tgaref");
  }
  // tgatoppm's reading, scaled to maxval 255 (16-bit files come as maxval 31).
  Pixmap Netpbm(const std::vector<uint8_t>& tga) {
    // Both file names are the same on every call, so each call overwrites the fixture and the
    // reference left by the previous one.
    const fs::path in = dir_ / "in.tga", out = dir_ / "ref.ppm";
    WriteFileBytes(in, tga);
    // pamdepth brings every reading to maxval 255 so it compares directly with 8-bit channels. A
    // nonzero command status returns an empty Pixmap, which callers catch by asserting a width
    // above 0.
    if (testsupport::RunCommand("tgatoppm " + Quote(in) + " 2>/dev/null | pamdepth 255 > " + Quote(out)) != 0) return {};
    return ReadNetpbm(out);
  }
  std::unique_ptr<Result> Ours(const std::vector<uint8_t>& bytes) {
    // The lambda adapts ReadTGAStream to the callback Decode expects; the Result it returns
    // carries the bitmap and the abort flag the tests check.
    return Decode(bytes, [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) {
      ReadTGAStream(s, b, p, false, r);
    });
  }
  fs::path dir_;
};

TEST_F(TGAReference, PpmtotgaFilesReadAsTgatoppmReadsThem) {
  // options go to ppmtotga unchanged and colours picks the source picture. wantType and wantDepth
  // are the image-type byte (offset 2) and the pixel-depth byte (offset 16) that ppmtotga's
  // 18-byte header should hold.
  struct Case {
    const char* options;
    int colours;
    int wantType, wantDepth;
  } cases[] = {
      {"-rgb", 1000, 10, 24}, {"-rgb -norle", 1000, 2, 24}, {"-cmap", 40, 9, 8},
      {"-cmap -norle", 40, 1, 8}, {"-mono", 2, 11, 8},       {"-mono -norle", 2, 3, 8},
  };
  // TGA types 1, 2 and 3 are uncompressed colour-mapped, true-colour and grey, and 9, 10 and 11
  // are their run-length forms, so each pair of options also checks that -norle drops the coding.
  for (const auto& c : cases) {
    // More than 256 colours takes the gradient, which no map could hold; otherwise FewColours
    // keeps within what -cmap or -mono can store. 37 x 11 gives odd row lengths.
    auto src = c.colours > 256 ? Gradient(37, 11) : FewColours(37, 11, c.colours);
    const fs::path ppm = dir_ / "src.ppm", tga = dir_ / "nb.tga";
    WritePPM(*src, ppm);
    ASSERT_EQ(testsupport::RunCommand("ppmtotga " + std::string(c.options) + " " + Quote(ppm) + " > " + Quote(tga) +
                                      " 2>/dev/null"),
              0)
        << c.options;
    const auto bytes = ReadFileBytes(tga);
    // A file of 18 bytes or fewer has no pixel data after its header, and the two byte reads below
    // need at least 17 bytes.
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes[2], c.wantType) << c.options << ": ppmtotga chose another type";
    EXPECT_EQ(bytes[16], c.wantDepth) << c.options;
    const Pixmap ref = Netpbm(bytes);
    ASSERT_GT(ref.width, 0) << c.options;
    auto ours = Ours(bytes);
    ASSERT_FALSE(ours->aborted) << c.options;
    // Two checks: the two readers agree, and our reading matches the picture ppmtotga was given.
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << c.options;
    EXPECT_TRUE(SamePixels(*ours->bmp, *src)) << c.options << ": the source's colours";
  }
}

// Depths, colour maps, origins and codings ppmtotga does not write, built here.
TEST_F(TGAReference, OtherFilesReadAsTgatoppmReadsThem) {
  const int w = 5, h = 3;
  // Builds the 18-byte header: ID length 3, map type, image type, first map index 0, map length,
  // entry size, x and y origin 0, width, height, depth and descriptor. The three ID characters
  // that the length byte announces follow it.
  auto header = [&](int mapType, int type, int mapLength, int entryBits, int depth, int descriptor) {
    std::vector<uint8_t> b = {3, uint8_t(mapType), uint8_t(type), 0, 0};
    Le16(b, uint32_t(mapLength));
    b.push_back(uint8_t(entryBits));
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, uint32_t(w));
    Le16(b, uint32_t(h));
    b.push_back(uint8_t(depth));
    b.push_back(uint8_t(descriptor));
    Append(b, "id!");
    return b;
  };
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    // Passed to SameAsPixmap: 7 for the cases with 5-bit channels, where two readers can round the
    // scaling of 0..31 to 0..255 differently, and 0 where every channel is stored with 8 bits.
    int tolerance;
  };
  std::vector<Case> cases;
  // Descriptor bit 0x20 puts the origin at the top and 0 leaves it at the bottom, so every fixture
  // below is read in both row orders.
  for (int descriptor : {0x00, 0x20}) {
    const std::string order = descriptor ? " from the top" : " from the bottom";
    // 16-bit pixels.
    auto b16 = header(0, 2, 0, 0, 16, descriptor);
    // Fifteen pixels of 15 significant bits, the mask clearing the top one. The multiplier spreads
    // the values over all three 5-bit fields: pixel 1, for example, is 2220.
    for (int i = 0; i < w * h; ++i) Le16(b16, uint32_t(i * 2203 + 17) & 0x7FFF);
    cases.push_back({"16 bits" + order, b16, 7});
    // 32-bit pixels with alpha.
    auto b32 = header(0, 2, 0, 0, 32, descriptor | 8);
    for (int i = 0; i < w * h; ++i) b32.insert(b32.end(), {uint8_t(i * 9), uint8_t(i * 13), uint8_t(i * 17), uint8_t(i)});
    cases.push_back({"32 bits" + order, b32, 0});
    // A colour map of 16-bit entries, 8-bit indices, run-length coded.
    auto m16 = header(1, 9, 4, 16, 8, descriptor);
    // Entries with 5 bits per channel: full red, full green, full blue, and 16 of 31 in every
    // channel.
    for (uint32_t v : {0x7C00u, 0x03E0u, 0x001Fu, 0x4210u}) Le16(m16, v);
    // 0x86 is a run packet of 7 copies of index 1 and 0x07 a raw packet of 8 indices, 15 pixels in
    // all. The run crosses the end of the first 5-pixel row.
    m16.insert(m16.end(), {0x86, 1, 0x07, 0, 1, 2, 3, 0, 1, 2, 3});
    cases.push_back({"map of 16-bit entries, coded" + order, m16, 7});
    // A colour map of 32-bit entries.
    auto m32 = header(1, 1, 3, 32, 8, descriptor);
    // Three entries stored blue, green, red, alpha, all fully opaque.
    m32.insert(m32.end(), {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255});
    for (int i = 0; i < w * h; ++i) m32.push_back(uint8_t(i % 3));
    cases.push_back({"map of 32-bit entries" + order, m32, 0});
    // 24 bits, run-length packets running over row ends.
    auto c24 = header(0, 10, 0, 0, 24, descriptor);
    // 0x87 repeats one pixel 8 times, through row 0 and into row 1; 0x06 is a raw packet of 7
    // pixels (21 bytes), bringing the total to 15.
    c24.insert(c24.end(), {0x87, 9, 99, 199, 0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    cases.push_back({"24 bits, coded" + order, c24, 0});
  }
  for (const auto& c : cases) {
    // A width of 0 means the tgatoppm pipeline failed, so the fixture itself is suspect and
    // nothing further is compared.
    const Pixmap ref = Netpbm(c.bytes);
    ASSERT_GT(ref.width, 0) << c.what << ": tgatoppm refused the fixture";
    auto ours = Ours(c.bytes);
    ASSERT_FALSE(ours->aborted) << c.what;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref, c.tolerance)) << c.what;
  }
}

TEST_F(TGAReference, OurFilesReadIdenticallyInTgatoppm) {
  struct Case {
    const char* what;
    int bits, samples, colours;
    bool compressed, grey, alpha;
  } cases[] = {
      {"24 bits coded", 8, 3, 1000, true, false, false},
      {"24 bits", 8, 3, 1000, false, false, false},
      {"32 bits", 8, 4, 1000, false, false, true},
      {"256 colours coded", 8, 1, 200, true, false, false},
      {"256 colours", 8, 1, 200, false, false, false},
      {"16 colours", 4, 1, 16, false, false, false},
      {"grey coded", 8, 1, 1000, true, true, false},
  };
  for (const auto& c : cases) {
    auto src = c.colours > 256 ? Gradient(37, 11) : FewColours(37, 11, c.colours);
    // One transparent pixel means the alpha channel holds more than one value, so the 32-bit case
    // has alpha to write.
    if (c.alpha) src->GetAlphaChannel()->SetPixelByte(4, 4, 0);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    p.TGA_COMPRESSED = c.compressed;
    p.TGA_GRAYLEVEL = c.grey;
    // Encode runs WriteTGAStream with these parameters and returns the bytes, which both readers
    // then read.
    const auto bytes = Encode(*src, p, WriteTGAStream);
    const Pixmap ref = Netpbm(bytes);
    ASSERT_GT(ref.width, 0) << c.what << ": tgatoppm refused our file";
    auto ours = Ours(bytes);
    ASSERT_FALSE(ours->aborted) << c.what;
    EXPECT_TRUE(SameAsPixmap(*ours->bmp, ref)) << c.what;
    // A grey file cannot keep a colour source's colours, so grey cases check only that tgatoppm
    // and our reader agree.
    if (!c.grey) { EXPECT_TRUE(SameAsPixmap(*src, ref)) << c.what << ": the source's colours"; }
  }
}

}  // namespace
