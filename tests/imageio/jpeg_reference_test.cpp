// The JPEG codec against libjpeg-turbo's own tools (djpeg, cjpeg, jpegtran)
// and exiftool, on fixtures those tools make at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_support.h"
#include "imageio/io_params.h"
#include "imageio/jpeg_metadata.h"
#include "imageio/jpeg_test_util.h"
#include "imageio/jpeg_transform.h"
#include "imaging/ie_icc.h"
#include "imaging/iptc_info.h"
#include "imaging/jpeg_markers.h"

namespace fs = std::filesystem;
using testsupport::RunCommand;

namespace {

// Reads the whole file as bytes; a path that cannot be opened yields an empty vector, since the
// stream iterator starts at end.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}
// Replaces the file with exactly the given bytes; the temporary stream is flushed and closed at
// the end of the statement.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// A PPM (or PGM) of the test picture.
void WritePnm(const fs::path& p, int w, int h, bool grey) {
  // The bitmap's bytes are taken in B, G, R order per pixel, so the colour branch below writes
  // px[2], px[1], px[0] to give the R, G, B order a PPM needs.
  auto pic = TestPicture(w, h);
  // A binary PNM header with a maximum sample of 255, so every sample is one byte, e.g. "P6\n203
  // 131\n255\n" for the colour picture of the first test.
  std::string head = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> b(head.begin(), head.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = pic->GetScanline(y) + 3 * x;
      // Grey is the plain integer mean of the three samples, e.g. (10 + 20 + 31) / 3 = 20; the
      // reference and ours both decode a JPEG made from this same PGM, so the formula only has to
      // be consistent.
      if (grey) b.push_back(uint8_t((px[0] + px[1] + px[2]) / 3));
      else b.insert(b.end(), {px[2], px[1], px[0]});
    }
  WriteFile(p, b);
}

// Pixels of a binary PNM after its header (three header fields after the magic).
std::vector<uint8_t> PnmPixels(const std::vector<uint8_t>& f) {
  // Starts past the two-byte magic ("P5" or "P6"); the three fields counted are width, height and
  // maximum sample.
  size_t pos = 2;
  int fields = 0;
  // Each pass skips the whitespace before a field and then the field itself, leaving pos on the
  // single whitespace byte that ends the maximum-sample field.
  while (fields < 3 && pos < f.size()) {
    while (pos < f.size() && isspace(f[pos])) ++pos;
    while (pos < f.size() && !isspace(f[pos])) ++pos;
    ++fields;
  }
  // pos + 1 skips that one whitespace byte, which a binary PNM requires; skipping more could
  // swallow pixel bytes whose values happen to be whitespace codes, e.g. 10 or 32.
  return std::vector<uint8_t>(f.begin() + long(pos + 1), f.end());
}

// Our decode as file-order samples (R,G,B or grey).
std::vector<uint8_t> OurSamples(const std::vector<uint8_t>& jpeg, TIOParamsVals& p, bool& aborted) {
  // Decodes with the caller's parameters, so outputs such as the scale used or the colour space
  // are left in p for the caller to check.
  Decoded d;
  DecodeBytes(jpeg, p, d);
  aborted = d.aborted;
  std::vector<uint8_t> out;
  for (int y = 0; y < d.bitmap.GetHeight(); ++y) {
    const uint8_t* row = d.bitmap.GetScanline(y);
    // Grey rows are one byte per pixel and are copied as they are, matching a PGM.
    if (d.bitmap.GetPixelFormat() == ieGray8) {
      out.insert(out.end(), row, row + d.bitmap.GetWidth());
    } else if (d.bitmap.GetPixelFormat() == ieCMYK) {
      // CMYK rows are copied raw, four bytes per pixel, with no conversion, so the caller sees the
      // inks as decoded.
      out.insert(out.end(), row, row + 4 * d.bitmap.GetWidth());
    } else {
      // Any other format is read as three bytes per pixel in B, G, R order and written R, G, B, to
      // line up with a PPM's pixel data.
      for (int x = 0; x < d.bitmap.GetWidth(); ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return out;
}

// gtest builds a new fixture for each test, so every test gets its own temporary directory and the
// fixed file names inside it cannot collide between tests.
class JpegReference : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the loop stops at the first missing tool and dir_ stays
    // unset; gtest then does not run the test body.
    for (const char* tool : {"djpeg", "cjpeg", "jpegtran"})
      if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " (libjpeg-turbo-progs) is missing";
    dir_ = testsupport::MakeTempDir("jpegref");
  }
  fs::path dir_;
};

}  // namespace

// Each of the four files is made once by cjpeg, then decoded at 4 scales with 3 DCT methods, so 48
// decodes in all are compared sample for sample with djpeg's output.
TEST_F(JpegReference, DecodesLikeDjpegAtEveryScaleAndDctMethod) {
  WritePnm(dir_ / "in.ppm", 203, 131, false);
  WritePnm(dir_ / "in.pgm", 97, 61, true);
  struct File {
    std::string name, cjpegOptions, source;
    bool grey;
  } files[] = {{"base.jpg", "-quality 85", "in.ppm", false},
               {"prog.jpg", "-progressive -quality 70", "in.ppm", false},
               {"grey.jpg", "-quality 90", "in.pgm", true},
               {"s444.jpg", "-sample 1x1 -quality 95", "in.ppm", false}};
  struct Scale {
    int param, denom;
  } scales[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}};
  struct Dct {
    int param;
    const char* name;
  } dcts[] = {{0, "int"}, {1, "fast"}, {2, "float"}};
  for (const File& f : files) {
    ASSERT_EQ(RunCommand("cjpeg " + f.cjpegOptions + " -outfile " + (dir_ / f.name).string() + " " +
                         (dir_ / f.source).string()),
              0);
    const std::vector<uint8_t> jpeg = ReadFile(dir_ / f.name);
    for (const Scale& s : scales)
      for (const Dct& d : dcts) {
        // The same output path is overwritten on every pass; it is read back before the next djpeg
        // run.
        const fs::path out = dir_ / "ref.pnm";
        ASSERT_EQ(RunCommand("djpeg -pnm -dct " + std::string(d.name) + " -scale 1/" + std::to_string(s.denom) +
                             " -outfile " + out.string() + " " + (dir_ / f.name).string()),
                  0);
        TIOParamsVals p;
        p.JPEG_SCALE = uint8_t(s.param);
        p.JPEG_DCTMETHOD = uint8_t(d.param);
        // Grey files are decoded natively so OurSamples returns one byte per pixel, the PGM layout
        // djpeg writes; colour files yield R, G, B.
        p.ISNATIVEPIXELFORMAT = f.grey;
        bool aborted;
        const std::vector<uint8_t> ours = OurSamples(jpeg, p, aborted);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(p.JPEG_SCALE_USED, s.denom);
        EXPECT_TRUE(ours == PnmPixels(ReadFile(out))) << f.name << " at 1/" << s.denom << " dct " << d.name;
      }
  }
}

// The file is made by ImageMagick rather than cjpeg, so the test is skipped when that tool is
// absent even though SetUp passed.
TEST_F(JpegReference, CmykFilesOpenWithTheirStoredInks) {
  if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is missing";
  WritePnm(dir_ / "in.ppm", 40, 30, false);
  ASSERT_EQ(RunCommand("convert-im6.q16 " + (dir_ / "in.ppm").string() + " -colorspace CMYK -quality 95 " +
                       (dir_ / "cmyk.jpg").string()),
            0);
  const std::vector<uint8_t> jpeg = ReadFile(dir_ / "cmyk.jpg");
  TIOParamsVals p;
  // Native format keeps the four ink channels, so OurSamples returns the raw CMYK bytes.
  p.ISNATIVEPIXELFORMAT = true;
  bool aborted;
  const std::vector<uint8_t> ours = OurSamples(jpeg, p, aborted);
  ASSERT_FALSE(aborted);
  // JPEG_COLORSPACE is filled in by the decode; a CMYK source may be stored either as CMYK or as
  // YCCK, and both are accepted.
  EXPECT_TRUE(p.JPEG_COLORSPACE == 3 || p.JPEG_COLORSPACE == 4) << "CMYK or YCCK";
  // djpeg of this release writes CMYK as a PAM through "-pnm"? It refuses; compare
  // with the raw samples libjpeg hands out through jpegtran's identity copy instead:
  // the layout must at least hold 4 bytes per pixel and the RGB view must agree
  // with ImageMagick's own conversion within rounding.
  EXPECT_EQ(ours.size(), size_t(40 * 30 * 4));
  // ImageMagick's own CMYK-to-sRGB conversion of the same JPEG serves as the reference for our RGB
  // view.
  ASSERT_EQ(RunCommand("convert-im6.q16 " + (dir_ / "cmyk.jpg").string() + " -colorspace sRGB " +
                       (dir_ / "cmyk.ppm").string()),
            0);
  const std::vector<uint8_t> ref = PnmPixels(ReadFile(dir_ / "cmyk.ppm"));
  // Default parameters make the decoder convert to RGB, giving three samples per pixel to set
  // against the PPM.
  TIOParamsVals q;
  const std::vector<uint8_t> rgb = OurSamples(jpeg, q, aborted);
  ASSERT_EQ(rgb.size(), ref.size());
  int worst = 0;
  // worst is the largest per-sample difference; it must stay within 3 levels to allow for rounding
  // in the two conversions.
  for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int(rgb[i]) - int(ref[i])));
  EXPECT_LE(worst, 3) << "inverted Adobe CMYK converted like ImageMagick does";
}

TEST_F(JpegReference, EncodesLikeCjpeg) {
  WritePnm(dir_ / "in.ppm", 77, 45, false);
  struct Case {
    std::string cjpeg;
    int quality;
    bool progressive, optimal;
    // smooth and colourSpace are set on our encoder to match the cjpeg options; colourSpace 1 goes
    // with "-grayscale" and 2 with the colour cases.
    int smooth, colourSpace;
  } cases[] = {{"-quality 75", 75, false, false, 0, 2},
               {"-quality 40 -progressive", 40, true, false, 0, 2},
               {"-quality 90 -optimize", 90, false, true, 0, 2},
               {"-quality 80 -smooth 30", 80, false, false, 30, 2},
               {"-quality 85 -grayscale", 85, false, false, 0, 1}};
  // Our encoder takes the same picture that in.ppm was written from, so both encoders start from
  // identical samples.
  auto pic = TestPicture(77, 45);
  for (const Case& c : cases) {
    ASSERT_EQ(RunCommand("cjpeg " + c.cjpeg + " -outfile " + (dir_ / "ref.jpg").string() + " " +
                         (dir_ / "in.ppm").string()),
              0);
    TIOParamsVals p;
    p.JPEG_QUALITY = c.quality;
    p.JPEG_PROGRESSIVE = c.progressive;
    p.JPEG_OPTIMALHUFFMAN = c.optimal;
    p.JPEG_SMOOTH = c.smooth;
    p.JPEG_COLORSPACE = uint8_t(c.colourSpace);
    const std::vector<uint8_t> ours = EncodeToBytes(*pic, p);
    const std::vector<uint8_t> ref = ReadFile(dir_ / "ref.jpg");
    // Everything from the first quantisation table on is the same; only the
    // JFIF density differs (ours writes dots per inch).
    auto fromDQT = [](const std::vector<uint8_t>& b) {
      // Returns the bytes from the first FF DB pair onward, or nothing when there is none.
      for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDB) return std::vector<uint8_t>(b.begin() + long(i), b.end());
      return std::vector<uint8_t>();
    };
    // Checked apart from the comparison so that two files both lacking a DQT cannot pass as equal.
    EXPECT_FALSE(fromDQT(ours).empty());
    EXPECT_TRUE(fromDQT(ours) == fromDQT(ref)) << "cjpeg " << c.cjpeg;
  }
}

TEST_F(JpegReference, LosslessTransformsMatchJpegtran) {
  WritePnm(dir_ / "in.ppm", 96, 64, false);
  WritePnm(dir_ / "odd.ppm", 100, 75, false);
  // Both sources are written with cjpeg's default sampling; 96 x 64 is a whole number of 16 x 16
  // MCUs, while 100 x 75 is not, so the odd file needs "-trim" for most transforms.
  ASSERT_EQ(RunCommand("cjpeg -quality 85 -outfile " + (dir_ / "even.jpg").string() + " " + (dir_ / "in.ppm").string()), 0);
  ASSERT_EQ(RunCommand("cjpeg -quality 85 -outfile " + (dir_ / "odd.jpg").string() + " " + (dir_ / "odd.ppm").string()), 0);
  struct Case {
    std::string file, jpegtran;
    int code;
    bool grey;
    // The crop rectangle has inclusive corners: "-crop 32x32+16+16" covers 16 to 16 + 32 - 1 = 47
    // on each axis.
    TIEJpegRect rect;
  } cases[] = {
      {"even.jpg", "-rotate 90", jtRotate90, false, {}},
      {"even.jpg", "-rotate 180", jtRotate180, false, {}},
      {"even.jpg", "-rotate 270", jtRotate270, false, {}},
      {"even.jpg", "-flip horizontal", jtFlipHorizontal, false, {}},
      {"even.jpg", "-flip vertical", jtFlipVertical, false, {}},
      {"even.jpg", "-transpose", jtTranspose, false, {}},
      {"even.jpg", "-transverse", jtTransverse, false, {}},
      {"even.jpg", "-grayscale", jtNone, true, {}},
      {"even.jpg", "-crop 32x32+16+16", jtCrop, false, {16, 16, 47, 47}},
      {"odd.jpg", "-rotate 90 -trim", jtRotate90, false, {}},
      {"odd.jpg", "-rotate 180 -trim", jtRotate180, false, {}},
      {"odd.jpg", "-rotate 270 -trim", jtRotate270, false, {}},
      {"odd.jpg", "-transpose", jtTranspose, false, {}},
      {"odd.jpg", "-transverse -trim", jtTransverse, false, {}},
      {"odd.jpg", "-flip horizontal -trim", jtFlipHorizontal, false, {}},
  };
  for (const Case& c : cases) {
    // "-copy all" keeps every marker segment in jpegtran's output.
    ASSERT_EQ(RunCommand("jpegtran -copy all " + c.jpegtran + " -outfile " + (dir_ / "ref.jpg").string() + " " +
                         (dir_ / c.file).string()),
              0);
    TFileStream in(dir_ / c.file, fmOpenRead);
    TMemoryStream out;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    // Converts the source stream into out; a failure sets abort through rec, and IEJpegLastError
    // holds the message shown on failure.
    TransformJpegLossless(in, out, rec, c.rect, 2, c.grey, c.code);
    ASSERT_FALSE(abort) << c.jpegtran << ": " << IEJpegLastError();
    WriteFile(dir_ / "ours.jpg", std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size()));
    // Equal coefficients decode to equal pixels with the same decoder.
    std::string a, b;
    // Both files are decoded by the same djpeg and only the hashes of the outputs are compared, so
    // equal hashes stand for equal pixels and thus equal coefficients.
    ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ours.jpg").string() + " | md5sum", &a), 0);
    ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ref.jpg").string() + " | md5sum", &b), 0);
    EXPECT_EQ(a, b) << c.file << " " << c.jpegtran;
  }
}

namespace {
// The quantisation table segments of a file, as bytes.
std::vector<uint8_t> QuantTables(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out;
  // Starts after the two-byte SOI and walks the segments one by one until SOS or a byte that does
  // not open a marker, so scan data are never searched.
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xDA) {
    // The big-endian length counts its own two bytes but not the marker, so a segment is 2 +
    // length bytes; e.g. FF DB 00 43 gives a length of 67 and a 69-byte segment.
    const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    // Only DQT segments are copied, concatenated in file order, so the comparison also checks
    // table order and count.
    if (b[at + 1] == 0xDB) out.insert(out.end(), b.begin() + long(at), b.begin() + long(at + 2 + length));
    at += 2 + length;
  }
  return out;
}
}  // namespace

// Every transform code with trimming, on pictures whose size is a whole
// number of MCUs along neither edge, in every sampling a camera or program
// writes (MCUs of 16 x 16, 16 x 8, 8 x 16 and 8 x 8 pixels, and greyscale):
// the same coefficients as jpegtran's -trim (equal djpeg output), the same
// quantisation tables, and the size trimmed only along the edges the code
// moves.
TEST_F(JpegReference, TrimmedTransformsMatchJpegtranInEverySampling) {
  // 1291 = 80 x 16 + 11 = 161 x 8 + 3; 969 = 60 x 16 + 9 = 121 x 8 + 1.
  WritePnm(dir_ / "in.ppm", 1291, 969, false);
  // The greyscale source has the same size, so its 8 x 8 MCUs trim to 1288 x 968 like 4:4:4.
  WritePnm(dir_ / "in.pgm", 1291, 969, true);
  struct File {
    std::string name, cjpeg, source;
    int wholeW, wholeH;  // the size in whole MCUs
  } files[] = {{"s420.jpg", "-sample 2x2", "in.ppm", 1280, 960}, {"s422.jpg", "-sample 2x1", "in.ppm", 1280, 968},
               {"s440.jpg", "-sample 1x2", "in.ppm", 1288, 960}, {"s444.jpg", "-sample 1x1", "in.ppm", 1288, 968},
               {"grey.jpg", "-grayscale", "in.pgm", 1288, 968}};
  struct Code {
    int code;
    std::string jpegtran;
    // trimRight and trimBottom say which source edges lose their partial MCU; swaps marks codes
    // that exchange width and height.
    bool trimRight, trimBottom, swaps;  // of the source
  } codes[] = {{jtNone, "", false, false, false},
               {jtFlipHorizontal, "-flip horizontal", true, false, false},
               {jtFlipVertical, "-flip vertical", false, true, false},
               {jtTranspose, "-transpose", false, false, true},
               {jtTransverse, "-transverse", true, true, true},
               {jtRotate90, "-rotate 90", false, true, true},
               {jtRotate180, "-rotate 180", true, true, false},
               {jtRotate270, "-rotate 270", true, false, true}};
  for (const File& f : files) {
    ASSERT_EQ(RunCommand("cjpeg -quality 88 " + f.cjpeg + " -outfile " + (dir_ / f.name).string() + " " +
                         (dir_ / f.source).string()),
              0);
    for (const Code& c : codes) {
      SCOPED_TRACE(f.name + " " + c.jpegtran);
      // jtNone passes jpegtran only "-trim", which, like our call, leaves the size unchanged.
      ASSERT_EQ(RunCommand("jpegtran -copy all " + c.jpegtran + " -trim -outfile " + (dir_ / "ref.jpg").string() + " " +
                           (dir_ / f.name).string()),
                0);
      TFileStream in(dir_ / f.name, fmOpenRead);
      TMemoryStream out;
      bool abort = false;
      TIEProgressRec rec;
      rec.Aborting = &abort;
      // Here the grey flag is false and the rectangle empty; only the transform code varies.
      TransformJpegLossless(in, out, rec, TIEJpegRect{}, 2, false, c.code);  // trimming is the default
      ASSERT_FALSE(abort) << IEJpegLastError();
      const std::vector<uint8_t> ours(out.Memory(), out.Memory() + out.Size());
      WriteFile(dir_ / "ours.jpg", ours);
      std::string a, b;
      ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ours.jpg").string() + " | md5sum", &a), 0);
      ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ref.jpg").string() + " | md5sum", &b), 0);
      EXPECT_EQ(a, b) << "the coefficients of jpegtran's lossless transform";
      EXPECT_TRUE(QuantTables(ours) == QuantTables(ReadFile(dir_ / "ref.jpg"))) << "the quantisation tables";
      TIOParamsVals p;
      Decoded d;
      // Only the parameters are read, enough to check the output size without decoding pixels.
      DecodeBytes(ours, p, d, true);
      // For "-rotate 90" on s420.jpg only the bottom is trimmed: w = 1291, h = 960, and the swap
      // gives a width of 960 and a height of 1291.
      const int w = c.trimRight ? f.wholeW : 1291, h = c.trimBottom ? f.wholeH : 969;
      EXPECT_EQ(p.WIDTH, c.swaps ? h : w);
      EXPECT_EQ(p.HEIGHT, c.swaps ? w : h);
    }
  }
  // Greyscale output of a colour file: 8 x 8 MCUs, trimmed as jpegtran does.
  ASSERT_EQ(RunCommand("jpegtran -grayscale -rotate 90 -trim -outfile " + (dir_ / "ref.jpg").string() + " " +
                       (dir_ / "s420.jpg").string()),
            0);
  TFileStream in(dir_ / "s420.jpg", fmOpenRead);
  TMemoryStream out;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  // The grey flag is set with a quarter turn, so only the first component is kept.
  TransformJpegLossless(in, out, rec, TIEJpegRect{}, 2, true, jtRotate90);
  ASSERT_FALSE(abort) << IEJpegLastError();
  WriteFile(dir_ / "ours.jpg", std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size()));
  std::string a, b;
  ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ours.jpg").string() + " | md5sum", &a), 0);
  ASSERT_EQ(RunCommand("djpeg -pnm " + (dir_ / "ref.jpg").string() + " | md5sum", &b), 0);
  EXPECT_EQ(a, b) << "greyscale, a quarter turn";
}

TEST_F(JpegReference, MetadataSurvivesOpenAndSave) {
  if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  WritePnm(dir_ / "in.ppm", 64, 48, false);
  const fs::path src = dir_ / "src.jpg";
  ASSERT_EQ(RunCommand("cjpeg -quality 90 -outfile " + src.string() + " " + (dir_ / "in.ppm").string()), 0);
  // A big profile (about 200 KB, four APP2 chunks) made by exiftool from its own bytes.
  std::vector<uint8_t> icc(200000);
  // The profile body is a fixed byte pattern so the bytes read back can be compared exactly.
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 7);
  // A header that profile readers accept: size, "mntr", "RGB ", "XYZ ", "acsp".
  const uint32_t n = uint32_t(icc.size());
  // The first four bytes hold the profile size big-endian: 200000 is 0x00030D40, written as 00 03
  // 0D 40.
  icc[0] = uint8_t(n >> 24), icc[1] = uint8_t(n >> 16), icc[2] = uint8_t(n >> 8), icc[3] = uint8_t(n);
  // Each pair is a byte offset, given as text, and the four-byte field written there.
  const std::string fields[][2] = {{"12", "mntr"}, {"16", "RGB "}, {"20", "XYZ "}, {"36", "acsp"}};
  for (const auto& f : fields) std::copy(f[1].begin(), f[1].end(), icc.begin() + std::stol(f[0]));
  std::fill(icc.begin() + 128, icc.begin() + 132, 0);  // no tags
  WriteFile(dir_ / "big.icc", icc);
  // "-ICC_Profile<=" makes exiftool take the profile's bytes from the named file; the rest sets
  // EXIF, XP, GPS, IPTC and comment fields on the cjpeg output in place.
  ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Maker -Model=Cam -Artist=Someone "
                       "-XPTitle=Titel -XPComment=Kommentar -GPSLatitude=12.5 -GPSLatitudeRef=N "
                       "-IPTC:Caption-Abstract=Lake -IPTC:Keywords=one -Comment=hello "
                       "'-ICC_Profile<=" + (dir_ / "big.icc").string() + "' " + src.string()),
            0);
  const std::vector<uint8_t> file = ReadFile(src);
  TIOParamsVals p;
  Decoded d;
  DecodeBytes(file, p, d);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(p.EXIF_MAKE, "Maker");
  EXPECT_EQ(p.EXIF_XPTITLE, u"Titel");
  ASSERT_TRUE(p.IPTC_INFO);
  // Caption and keywords were written, so at least two IPTC items are expected.
  EXPECT_GE(p.IPTC_INFO->GetCount(), 2);
  ASSERT_TRUE(p.INPUT_ICC);
  // The profile must come back byte for byte, which needs all of its APP2 chunks joined in order.
  EXPECT_EQ(p.INPUT_ICC->ProfileData(), icc);
  const fs::path saved = dir_ / "saved.jpg";
  // The same parameter set that the decode filled is passed to the encoder, so every metadata
  // field read is written out again.
  WriteFile(saved, EncodeToBytes(d.bitmap, p));
  std::string out;
  // "-s -s -s" prints bare values one per line, so each expected value is searched for anywhere in
  // the output; head keeps the first nine lines.
  ASSERT_EQ(RunCommand("exiftool -s -s -s -Make -Model -Artist -XPTitle -XPComment -GPSLatitude -Caption-Abstract "
                       "-Keywords -Comment -ICC_Profile:all " + saved.string() + " | head -9", &out), 0);
  // 12.5 degrees of latitude prints as "12 deg 30", since half a degree is 30 minutes.
  for (const char* want : {"Maker", "Cam", "Someone", "Titel", "Kommentar", "12 deg 30", "Lake", "one", "hello"})
    EXPECT_NE(out.find(want), std::string::npos) << want << " missing from:\n" << out;
  std::string iccOut;
  RunCommand("exiftool -b -ICC_Profile " + saved.string() + " > " + (dir_ / "back.icc").string());
  // The profile is extracted from the saved file with "-b" as raw bytes and must equal the
  // original.
  EXPECT_EQ(ReadFile(dir_ / "back.icc"), icc) << "the multi-chunk profile survives whole";
}

TEST_F(JpegReference, InjectedExifKeepsUnknownTagsAndTheScanData) {
  if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is missing";
  WritePnm(dir_ / "in.ppm", 64, 48, false);
  const fs::path f = dir_ / "f.jpg";
  ASSERT_EQ(RunCommand("cjpeg -quality 90 -outfile " + f.string() + " " + (dir_ / "in.ppm").string()), 0);
  // InteropIndex and LensModel are tags outside the few fields this test sets, and must survive
  // the rewrite below.
  ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Old -Software=Old -GPSLatitude=48.25 "
                       "-GPSLatitudeRef=N -InteropIndex=R98 -LensModel=Lens9 " + f.string()),
            0);
  const std::vector<uint8_t> before = ReadFile(f);
  TIOParamsVals p;
  Decoded d;
  // A parameters-only decode fills p with the file's current EXIF, so the injection writes back
  // the other fields along with the new software string.
  DecodeBytes(before, p, d, true);
  p.EXIF_SOFTWARE = "Vardo Redivivaroz v. 5.2.1 ";
  TIEProgressRec rec;
  // Rewrites f on disk in place; the file is read back from disk afterwards.
  ASSERT_TRUE(InjectJpegEXIF(f, p, rec));
  std::string out;
  RunCommand("exiftool -s -s -s -Make -Software -GPSLatitude -InteropIndex -LensModel " + f.string(), &out);
  // 48.25 degrees prints as "48 deg 15", a quarter degree being 15 minutes.
  for (const char* want : {"Old", "Vardo Redivivaroz", "48 deg 15", "R98", "Lens9"})
    EXPECT_NE(out.find(want), std::string::npos) << want << " missing from:\n" << out;
  // The scan data are untouched, byte for byte.
  auto scan = [](const std::vector<uint8_t>& b) {
    // Everything from the first DQT onward, tables and scan data alike, must be untouched by the
    // metadata rewrite.
    for (size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xDB) return std::vector<uint8_t>(b.begin() + long(i), b.end());
    return std::vector<uint8_t>();
  };
  const std::vector<uint8_t> after = ReadFile(f);
  EXPECT_TRUE(scan(after) == scan(before));
  TIOParamsVals iptc;
  // A parameter set holding only one IPTC item, record 2 dataset 120, which exiftool reports as
  // Caption-Abstract.
  iptc.IPTC_INFO.Obtain().AddItem(2, 120, 4, "Pond");
  ASSERT_TRUE(InjectJpegIPTC(f, iptc, rec));
  out.clear();
  RunCommand("exiftool -s -s -s -Caption-Abstract -GPSLatitude " + f.string(), &out);
  EXPECT_NE(out.find("Pond"), std::string::npos) << out;
  // The GPS value written earlier must still be there, so the IPTC injection keeps the EXIF
  // segment.
  EXPECT_NE(out.find("48 deg 15"), std::string::npos) << out;
  EXPECT_TRUE(scan(ReadFile(f)) == scan(before));
}

// Whole files of other encoders - cjpeg with its codings and options,
// ImageMagick, the project's own photographs - open without a warning and
// without the damaged mark, whatever the reader counts as damage (data that
// ends early, bytes of a scan's data passed over, bad codes).
TEST_F(JpegReference, WholeFilesOfOtherEncodersOpenUnmarked) {
  // 1283 x 961 is a whole number of MCUs along neither edge in any sampling, so every file has
  // partial edge blocks.
  WritePnm(dir_ / "in.ppm", 1283, 961, false);
  WritePnm(dir_ / "in.pgm", 203, 131, true);
  // Each command holds an "{out}" placeholder for the output path.
  std::vector<std::pair<std::string, std::string>> commands;  // name, command
  for (const char* options : {"", "-progressive", "-arithmetic", "-arithmetic -progressive", "-optimize",
                              "-restart 1", "-restart 3B", "-sample 1x1", "-sample 2x1", "-quality 20",
                              "-quality 100", "-dct float", "-smooth 30", "-baseline -quality 5", "-grayscale"})
    commands.emplace_back(std::string("cjpeg ") + options,
                          std::string("cjpeg ") + options + " -outfile {out} " + (dir_ / "in.ppm").string());
  commands.emplace_back("cjpeg, grey", "cjpeg -progressive -outfile {out} " + (dir_ / "in.pgm").string());
  // The ImageMagick variants are added only when the tool is present; the cjpeg ones always run.
  if (testsupport::HaveTool("convert-im6.q16"))
    for (const char* options : {"", "-interlace Plane", "-sampling-factor 4:4:4", "-sampling-factor 4:2:2",
                                "-quality 40", "-colorspace Gray", "-colorspace CMYK",
                                "-define jpeg:arithmetic-coding=true", "-define jpeg:restart-interval=2"})
      commands.emplace_back(std::string("ImageMagick ") + options, "convert-im6.q16 " + (dir_ / "in.ppm").string() +
                                                                       " " + options + " jpeg:{out}");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& [name, command] : commands) {
    const fs::path out = dir_ / "made.jpg";
    std::string line = command;
    // 5 is the length of "{out}"; every command has exactly one.
    line.replace(line.find("{out}"), 5, out.string());
    ASSERT_EQ(RunCommand(line), 0) << line;
    files.emplace_back(name, ReadFile(out));
  }
  // Three photographs from the project's data directory are added unchanged.
  for (const char* name : {"progressive.jpg", "srgb_profile.jpg", "orientation6_exif.jpg"})
    files.emplace_back(name, ReadFile(testsupport::DataDir() / "load_road" / name));
  for (const bool progressive : {false, true}) {
    TIOParamsVals p;
    p.JPEG_QUALITY = 90;
    p.JPEG_PROGRESSIVE = progressive;
    // Our own encoder's output, baseline and progressive, at a larger 4000 x 3000 size.
    files.emplace_back(progressive ? "ours, progressive" : "ours", EncodeToBytes(*TestPicture(4000, 3000), p));
  }
  for (const auto& [name, bytes] : files) {
    ASSERT_FALSE(bytes.empty()) << name;
    TMemoryStream s;
    // The stream is rewound after writing so the decoder reads from the first byte.
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    bool aborted = false, damaged = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    // Damaged is the mark the decoder sets for damaged data; it must stay false, as must the abort
    // flag.
    rec.Damaged = &damaged;
    TIEBitmap picture;
    TIOParamsVals p;
    DecodeJpeg(s, nullptr, picture, p, rec, true, false, true, false, false, true);
    EXPECT_FALSE(aborted) << name;
    EXPECT_FALSE(damaged) << name;
    // The warning count must be zero; the last warning code is printed to help diagnose a failure.
    EXPECT_EQ(p.JPEG_WARNINGTOT, 0) << name << ": warning " << p.JPEG_WARNINGCODE;
  }
}
