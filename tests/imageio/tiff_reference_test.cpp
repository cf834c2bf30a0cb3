// The TIFF codec against libtiff's tools and ImageMagick: files they make
// (here, at test time) read as tiff2rgba or ImageMagick read them; files
// written here pass tiffinfo and tiffdump and read identically in tiff2rgba
// and ImageMagick; pages inserted here are where tiffinfo sees them; the
// broken files of checkit-tiff are refused or read without harm; libtiff's
// files cut short keep the rows tifftopnm decodes from what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/ccitt_fax.h"
#include "imageio/every_cut.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_reader.h"
#include "imageio/tiff_writer.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_lists.h"
#include "platform/streams.h"
#include "tiff_cut_files.h"
#include "tiff_test_util.h"

namespace fs = std::filesystem;

namespace {

// The ImageMagick converter, called under this name both to make test files and to read files as a
// reference.
const char* kConvert = "convert-im6.q16";

// Wraps a path in single quotes so the shell takes it as one word, spaces included.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A reference picture: RGBA rows from the top.
struct Rgba {
  int width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> px;  // 4 bytes a pixel
  // Pixel (x, y) starts at byte (y × width + x) × 4; with width 10, pixel (2, 1) starts at 48.
  const uint8_t* At(int x, int y) const { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// The PAM ImageMagick writes for a file (any depth reduced to 8 bits).
bool ImageMagickRead(const fs::path& file, const fs::path& dir, Rgba& out, const std::string& page = "[0]") {
  // ImageMagick converts one page, chosen by the "[n]" suffix on the file name, to an 8-bit sRGB
  // PAM file that is then parsed here.
  const fs::path pam = dir / "im.pam";
  if (testsupport::RunCommand(std::string(kConvert) + " " + Q(file.string() + page) + " -colorspace sRGB -depth 8 " + Q("pam:" + pam.string())) != 0)
    return false;
  std::ifstream in(pam, std::ios::binary);
  std::string key, tuple;
  int depth = 0, maxval = 0;
  in >> key;
  if (key != "P7") return false;
  // Header keys are read until ENDHDR; keys not named here are skipped.
  while (in >> key && key != "ENDHDR") {
    if (key == "WIDTH") in >> out.width;
    else if (key == "HEIGHT") in >> out.height;
    else if (key == "DEPTH") in >> depth;
    else if (key == "MAXVAL") in >> maxval;
    else if (key == "TUPLTYPE") in >> tuple;
  }
  // Consumes the newline after ENDHDR, so the read that follows starts at the first sample.
  in.get();
  // Only 8-bit samples with 1 to 4 channels are accepted.
  if (maxval != 255 || depth < 1 || depth > 4 || out.width <= 0) return false;
  std::vector<uint8_t> raw(size_t(out.width) * size_t(out.height) * size_t(depth));
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  // Depth 2 is grey with alpha and depth 4 is RGBA; both carry alpha.
  out.alpha = depth == 2 || depth == 4;
  out.px.resize(size_t(out.width) * size_t(out.height) * 4);
  for (size_t i = 0; i < size_t(out.width) * size_t(out.height); ++i) {
    const uint8_t* s = &raw[i * size_t(depth)];
    uint8_t* d = &out.px[i * 4];
    // Grey is copied into all three colour bytes; without an alpha channel, alpha is 255.
    if (depth <= 2) d[0] = d[1] = d[2] = s[0];
    else d[0] = s[0], d[1] = s[1], d[2] = s[2];
    d[3] = depth == 2 ? s[1] : depth == 4 ? s[3] : 255;
  }
  return true;
}

// tiff2rgba's reading of a file (colour only), through ImageMagick to PAM.
bool Tiff2rgbaRead(const fs::path& file, const fs::path& dir, Rgba& out) {
  const fs::path rgba = dir / "rgba.tif";
  // tiff2rgba decodes the file with libtiff into its own RGBA TIFF, which ImageMagick then reads,
  // so the pixels compared are libtiff's. Its error output is discarded.
  if (testsupport::RunCommand("tiff2rgba -n " + Q(file) + " " + Q(rgba) + " 2>/dev/null") != 0) return false;
  return ImageMagickRead(rgba, dir, out);
}

struct Ours {
  TIEBitmap bmp;
  TIOParamsVals params;
  bool aborted = false;
  int pages = 0;
};

// Picks the page through TIFF_IMAGEINDEX and ties the abort flag to the record. The file's bytes
// live until the call returns, and the result comes back on the heap.
std::unique_ptr<Ours> ReadOurs(const fs::path& file, int page = 0) {
  auto o = std::make_unique<Ours>();
  const auto bytes = ReadFile(file);
  TIEMemStream s(bytes.data(), int64_t(bytes.size()));
  o->params.TIFF_IMAGEINDEX = page;
  TIEProgressRec rec;
  rec.Aborting = &o->aborted;
  DecodeTIFF(&o->bmp, s, o->pages, false, false, true, false, rec, &o->params);
  return o;
}

// Our picture against a reference: colour channels (and alpha, when the
// reference has it) within tolerance.
void Compare(TIEBitmap& ours, const Rgba& ref, int tolerance, const std::string& what) {
  ASSERT_EQ(ours.GetWidth(), ref.width) << what;
  ASSERT_EQ(ours.GetHeight(), ref.height) << what;
  // worst holds the largest channel difference so far. The first pixel beyond the tolerance is
  // reported once and ends the comparison, so a bad picture gives one message instead of
  // thousands.
  int worst = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const TIERGB c = ours.GetPixelAsRGB(x, y);
      const uint8_t* r = ref.At(x, y);
      worst = std::max({worst, std::abs(c.r - r[0]), std::abs(c.g - r[1]), std::abs(c.b - r[2])});
      if (ref.alpha) {
        // When our picture has no alpha, it counts as opaque (255) against a reference that has
        // alpha.
        const int a = ours.HasAlphaChannel() ? ours.GetAlphaAt(x, y) : 255;
        ASSERT_LE(std::abs(a - int(r[3])), tolerance) << what << ": alpha at " << x << "," << y;
      }
      if (worst > tolerance) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is (" << int(c.r) << "," << int(c.g) << ","
                      << int(c.b) << "), reference (" << int(r[0]) << "," << int(r[1]) << "," << int(r[2]) << ")";
        return;
      }
    }
}

// ---- sources ----------------------------------------------------------------------

// A colour picture with smooth areas and edges, as a PPM.
void WriteColourPpm(const fs::path& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool box = x > w / 3 && x < w / 2 && y > h / 4 && y < h * 3 / 4;
      // Inside the box the pixel is 250, 20 and a blue gradient; for 150 × 97 the box covers
      // columns 51 to 74 and rows 25 to 71. Elsewhere red grows with x, green with y and blue with
      // x + y, starting from 20.
      const uint8_t px[3] = {uint8_t(box ? 250 : x * 240 / w), uint8_t(box ? 20 : y * 240 / h),
                             uint8_t((x + y) * 200 / (w + h) + 20)};
      out.write(reinterpret_cast<const char*>(px), 3);
    }
}

// A bilevel picture of letters-like strokes, as a PBM (1 is black).
void WriteBilevelPbm(const fs::path& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << w << " " << h << "\n";
  for (int y = 0; y < h; ++y) {
    // Rows are packed most significant bit first in (w + 7) / 8 bytes; 1728 pixels take 216 bytes.
    std::vector<uint8_t> row(size_t((w + 7) / 8), 0);
    for (int x = 0; x < w; ++x) {
      // Black is drawn where three patterns meet: vertical bars 5 columns wide every 35 columns,
      // skipping every third 9-row band; 60-pixel dashes on one row in 23; and a slanted line
      // every 41 columns.
      const bool black = ((x / 5) % 7 == 0 && (y / 9) % 3 != 2) || (y % 23 == 4 && x % 97 < 60) ||
                         ((x - y / 2) % 41 == 0);
      if (black) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
}

class TIFFReference : public ::testing::Test {
 protected:
  // Each test initialises the library and gets its own temporary folder; TearDown finalises the
  // library.
  void SetUp() override {
    IEInitialize();
    dir_ = testsupport::MakeTempDir("tiffref");
  }
  void TearDown() override { IEFinalize(); }
  // Keeps the name of the first tool not found for the skip message; tifftopnm is checked only by
  // the test that uses it.
  bool HaveTools() {
    for (const char* t : {"tiffcp", "tiff2rgba", "tiffinfo", "tiffdump", "fax2tiff", "ppm2tiff", kConvert})
      if (!testsupport::HaveTool(t)) {
        missing_ = t;
        return false;
      }
    return true;
  }
  fs::path dir_;
  std::string missing_;
};

// Uses the fixture's members, so it works only inside a TEST_F body.
#define REQUIRE_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << missing_ << " is not installed; skipping"

}  // namespace

// ---- files made by libtiff ---------------------------------------------------------

TEST_F(TIFFReference, LibtiffCompressionsReadAsTiff2rgbaReadsThem) {
  REQUIRE_TOOLS();
  const fs::path ppm = dir_ / "src.ppm", base = dir_ / "base.tif";
  WriteColourPpm(ppm, 150, 97);
  // The uncompressed base file, which each case re-encodes with tiffcp.
  ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(ppm) + " " + Q(base)), 0);
  struct Case {
    const char* name;
    const char* options;
    int tolerance;
  };
  // Only the JPEG cases allow a difference of one level.
  const Case cases[] = {
      {"none", "-c none", 0},
      {"LZW", "-c lzw", 0},
      {"LZW with predictor", "-c lzw:2", 0},
      {"PackBits, one row a strip", "-c packbits -r 1", 0},
      {"JPEG YCbCr", "-c jpeg:90", 1},
      {"JPEG RGB", "-c jpeg:r:90", 1},
      {"tiles 64 x 64, LZW", "-t -w 64 -l 64 -c lzw:2", 0},
      {"tiles, JPEG", "-t -w 64 -l 64 -c jpeg:90", 1},
      {"separate planes", "-p separate", 0},
      {"separate planes, LZW with predictor", "-p separate -c lzw:2 -r 16", 0},
      {"big-endian", "-B -c lzw:2", 0},
  };
  for (const Case& c : cases) {
    // Every case overwrites the same file.
    const fs::path file = dir_ / "v.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string("tiffcp ") + c.options + " " + Q(base) + " " + Q(file)), 0) << c.name;
    Rgba ref;
    ASSERT_TRUE(Tiff2rgbaRead(file, dir_, ref)) << c.name;
    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << c.name << ": " << IETIFFLastError();
    Compare(ours->bmp, ref, c.tolerance, c.name);
  }
}

TEST_F(TIFFReference, LibtiffFaxFilesReadAsTiff2rgbaReadsThem) {
  REQUIRE_TOOLS();
  const fs::path pbm = dir_ / "src.pbm", base = dir_ / "bw.tif";
  // 1728 pixels wide; every case must decode to 1-bit pixels and match exactly.
  WriteBilevelPbm(pbm, 1728, 300);
  ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(pbm) + " " + Q(base)), 0);
  const char* options[] = {"-c g3",          "-c g3:2d",           "-c g3:2d:fill", "-c g4",
                           "-c g4 -f lsb2msb", "-c g3 -f lsb2msb -r 7", "-c none",     "-c lzw"};
  for (const char* o : options) {
    const fs::path file = dir_ / "v.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string("tiffcp ") + o + " " + Q(base) + " " + Q(file)), 0) << o;
    Rgba ref;
    ASSERT_TRUE(Tiff2rgbaRead(file, dir_, ref)) << o;
    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << o << ": " << IETIFFLastError();
    EXPECT_EQ(ours->bmp.GetPixelFormat(), ieBW1) << o;
    Compare(ours->bmp, ref, 0, o);
  }
  // BlackIsZero fax files, as ImageMagick makes them: the photometric
  // interpretation turns the coded colours round.
  for (const char* compression : {"Group4", "Fax"}) {
    const fs::path file = dir_ / "b.tif";
    // Made with the min-is-black polarity, so Photometric must read as 1 and the colours must
    // still match tiff2rgba.
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(pbm) +
                                      " -define quantum:polarity=min-is-black -compress " + compression + " " + Q(file)),
              0);
    Rgba ref;
    ASSERT_TRUE(Tiff2rgbaRead(file, dir_, ref)) << compression;
    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << compression << ": " << IETIFFLastError();
    EXPECT_EQ(ours->params.TIFF_PHOTOMETINTEPRET, 1) << compression;
    Compare(ours->bmp, ref, 0, std::string("BlackIsZero ") + compression);
  }
}

TEST_F(TIFFReference, Fax2tiffTakesOurRowsAndWeReadItsFiles) {
  REQUIRE_TOOLS();
  // Raw Group 3 data from our coder (fill order 2 is fax2tiff's default input).
  const int width = 1728, height = 120;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < height; ++y) {
    // One byte per 8 pixels; a set bit is black.
    std::vector<uint8_t> r(size_t(width / 8), 0);  // 1 black
    for (int x = 0; x < width; ++x)
      if ((x / 7 + y / 5) % 9 == 0 || (y % 30 < 3 && x > 200 && x < 900)) r[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    rows.push_back(r);
  }
  TMemoryStream raw;
  TCCITTEncoder st;
  // Codes every row with fill order 2; the null call flushes the coder's last bits.
  for (const auto& r : rows) CCITTG3EncodeRow(r.data(), width, raw, 2, nullptr, st);
  CCITTG3EncodeRow(nullptr, 0, raw, 2, nullptr, st);
  WriteFile(dir_ / "in.raw", tifftest::StreamBytes(raw));
  // The empty option is fax2tiff's default output.
  for (const char* out : {"", "-8", "-5 -m", "-6 -p"}) {
    const fs::path file = dir_ / "fax.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string("fax2tiff ") + out + " -o " + Q(file) + " " + Q(dir_ / "in.raw") +
                                      " 2>&1"),
              0)
        << out;
    Rgba ref;
    ASSERT_TRUE(Tiff2rgbaRead(file, dir_, ref)) << out;
    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << out << ": " << IETIFFLastError();
    // The file must hold all 120 rows that were coded.
    ASSERT_EQ(ours->bmp.GetHeight(), height) << out << ": fax2tiff read every row we coded";
    Compare(ours->bmp, ref, 0, std::string("fax2tiff ") + out);
    // Samples every 17th row and 13th column against the rows as coded: a set bit must read back
    // as GetPixelBW false.
    for (int y = 0; y < height; y += 17)
      for (int x = 0; x < width; x += 13)
        ASSERT_EQ(!ours->bmp.GetPixelBW(x, y), bool(rows[size_t(y)][size_t(x / 8)] & (0x80 >> (x % 8))))
            << out << ": pixel " << x << "," << y;
  }
}

TEST_F(TIFFReference, MultiPageFilesReadPageByPage) {
  REQUIRE_TOOLS();
  const fs::path a = dir_ / "a.ppm", b = dir_ / "b.ppm";
  WriteColourPpm(a, 40, 30);
  WriteColourPpm(b, 55, 20);
  // tiffcp joins a 40 × 30 and a 55 × 20 picture into one two-page LZW file.
  ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(a) + " " + Q(dir_ / "a.tif") + " && ppm2tiff " + Q(b) + " " +
                                    Q(dir_ / "b.tif") + " && tiffcp -c lzw " + Q(dir_ / "a.tif") + " " +
                                    Q(dir_ / "b.tif") + " " + Q(dir_ / "ab.tif")),
            0);
  for (int page = 0; page < 2; ++page) {
    const auto ours = ReadOurs(dir_ / "ab.tif", page);
    ASSERT_FALSE(ours->aborted);
    EXPECT_EQ(ours->pages, 2);
    Rgba ref;
    ASSERT_TRUE(ImageMagickRead(dir_ / "ab.tif", dir_, ref, "[" + std::to_string(page) + "]"));
    Compare(ours->bmp, ref, 0, "page " + std::to_string(page));
  }
}

// ---- files made by ImageMagick -------------------------------------------------------

TEST_F(TIFFReference, ImageMagickLayoutsReadAsTheReferenceReadsThem) {
  REQUIRE_TOOLS();
  const fs::path ppm = dir_ / "src.ppm";
  WriteColourPpm(ppm, 90, 61);
  struct Case {
    const char* name;
    const char* options;
    bool viaTiff2rgba;  // else ImageMagick is the reference
    int tolerance;
  };
  // viaTiff2rgba chooses libtiff or ImageMagick as the reference; the zip case expects a refusal
  // instead of a picture.
  const Case cases[] = {
      {"16-bit RGB", "-depth 16 -compress lzw", true, 1},
      {"CMYK", "-colorspace CMYK -depth 8", true, 0},
      {"16-bit CMYK", "-colorspace CMYK -depth 16", false, 2},
      {"palette", "-colors 60 -type Palette -depth 8", true, 0},
      {"4-bit palette", "-colors 12 -type Palette -depth 4", true, 0},
      {"grey", "-colorspace Gray -depth 8 -compress lzw", true, 0},
      {"grey in Deflate (refused)", "-colorspace Gray -depth 8 -compress zip", true, 0},
      {"grey with alpha", "-colorspace Gray -alpha set -channel A -fx 'i/w' +channel -depth 8", false, 0},
      {"16-bit grey with alpha", "-colorspace Gray -alpha set -channel A -fx 'j/h' +channel -depth 16", false, 1},
      {"RGB with alpha", "-alpha set -channel A -fx '(i+j)/(w+h)' +channel -depth 8 -compress lzw", false, 0},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_ / "im.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(ppm) + " " + c.options + " " + Q(file)), 0)
        << c.name;
    const auto ours = ReadOurs(file);
    // Deflate is recognised from the options: the read must abort, and its reason must name
    // Deflate.
    if (std::string(c.options).find("zip") != std::string::npos) {
      // Deflate is not among the compressions: refused with the reason.
      EXPECT_TRUE(ours->aborted) << c.name;
      EXPECT_NE(IETIFFLastError().find("Deflate"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_FALSE(ours->aborted) << c.name << ": " << IETIFFLastError();
    Rgba ref;
    ASSERT_TRUE(c.viaTiff2rgba ? Tiff2rgbaRead(file, dir_, ref) : ImageMagickRead(file, dir_, ref)) << c.name;
    Compare(ours->bmp, ref, c.tolerance, c.name);
  }
}

// ImageMagick and libtiff each turn CIELab into RGB their own way (white
// points, clipping), more than 15 levels apart; the reference here is the CIE
// formula (D65, sRGB) computed from the samples of the file.
TEST_F(TIFFReference, CIELabFilesFollowTheCIEFormula) {
  REQUIRE_TOOLS();
  const fs::path ppm = dir_ / "src.ppm";
  WriteColourPpm(ppm, 90, 61);
  // Clamps negatives to 0, applies the sRGB curve, then rounds and clamps to 0 to 255.
  auto srgb = [](double c) {
    c = std::max(0.0, c);
    c = c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c;
    return int(std::clamp(std::lround(c * 255), 0L, 255L));
  };
  // Cubes t above the 0.008856 threshold and uses the linear part below it.
  auto f = [](double t) { return t * t * t > 0.008856 ? t * t * t : (t - 16.0 / 116) / 7.787; };
  for (int depth : {8, 16}) {
    const fs::path file = dir_ / "lab.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(ppm) + " -colorspace Lab -depth " +
                                      std::to_string(depth) + " -compress none " + Q(file)),
              0);
    const auto bytes = ReadFile(file);
    TIEMemStream s(bytes.data(), int64_t(bytes.size()));
    int64_t base;
    bool intel;
    uint32_t first;
    // Gets the base offset, the byte order and the first directory's offset, then walks to page 0
    // to read its tags directly.
    ASSERT_TRUE(ReadTIFFHeader(s, true, base, intel, first));
    TTIFFDirectory dir;
    bool found = false;
    WalkTIFFDirectories(s, base, intel, first, 0, dir, found);
    ASSERT_TRUE(found);
    // Photometric (262) must be 8, CIELab.
    ASSERT_EQ(dir.GetInteger(262, 0), 8) << "ImageMagick wrote CIELab";
    const std::vector<int64_t> offsets = dir.GetIntegerArray(273, 1 << 20);
    // Without RowsPerStrip, all 61 rows are taken as one strip.
    const int64_t rowsPerStrip = dir.GetInteger(278, 61);
    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << IETIFFLastError();
    const int step = depth / 8;
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 90; ++x) {
        // For 8-bit samples, row 20 with 16 rows a strip lies in strip 1 as its row 4, so pixel x
        // starts at that strip's offset + (4 × 90 + x) × 3. For 16-bit little-endian samples, the
        // high byte is one further.
        const uint8_t* p = bytes.data() + offsets[size_t(y / rowsPerStrip)] +
                           ((y % rowsPerStrip) * 90 + x) * 3 * step + (step == 2 && intel ? 1 : 0);
        // The first byte of 8-bit samples, the high byte of 16-bit ones.
        const double L = p[0] * 100.0 / 255, a = int8_t(p[step]), b = int8_t(p[2 * step]);
        const double fy = (L + 16) / 116;
        // Worked example: L = 100 with a = b = 0 gives X 0.95047, Y 1 and Z 1.08883, which the
        // matrix turns into about 1.0 for each channel, so 255, 255, 255.
        const double X = f(fy + a / 500) * 0.95047, Y = f(fy), Z = f(fy - b / 200) * 1.08883;
        const int r = srgb(3.2406 * X - 1.5372 * Y - 0.4986 * Z), g = srgb(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
                  bl = srgb(0.0557 * X - 0.204 * Y + 1.057 * Z);
        const TIERGB c = ours->bmp.GetPixelAsRGB(x, y);
        ASSERT_LE(std::max({std::abs(c.r - r), std::abs(c.g - g), std::abs(c.b - bl)}), 1)
            << depth << " bits, pixel " << x << "," << y << ": (" << int(c.r) << "," << int(c.g) << "," << int(c.b)
            << "), formula (" << r << "," << g << "," << bl << ")";
      }
  }
}

// ---- files written here --------------------------------------------------------------

namespace {

// Gradients; with stripes, unless smooth (chroma upsampling differs between
// JPEG decoders at sharp colour edges).
std::unique_ptr<TIEBitmap> Gradient(int w, int h, bool smooth = false) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b->GetScanline(y) + 3 * x;
      p[0] = uint8_t(x * 200 / w + 30), p[1] = uint8_t(y * 220 / h);
      // Without smooth, blue alternates between 60 and 180 in 10-column stripes.
      p[2] = uint8_t(smooth ? (x + y) * 150 / (w + h) + 40 : ((x / 10) % 2) * 120 + 60);
    }
  return b;
}

std::unique_ptr<TIEBitmap> Bilevel(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ieBW1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelBW(x, y, !((x / 3 + y / 4) % 5 == 0 || (y % 19 == 2 && x < w / 2)));
  return b;
}

}  // namespace

TEST_F(TIFFReference, WhatWeWritePassesTheToolsAndReadsAlike) {
  REQUIRE_TOOLS();
  struct Case {
    const char* name;
    // picture selects the source in the switch below. compression and the other numbers are this
    // library's parameter values, not TIFF codes: modified Huffman is 1 here but 2 in tiffdump's
    // listing.
    int picture;  // 0 colour, 1 bilevel, 2 grey, 3 palette, 4 grey 16, 5 CMYK, 6 RGB48, 7 alpha, 8 few
                  // colours, 9 smooth colour
    int bits, samples, compression, fillOrder, jpegColorSpace;
    int tolerance;
    std::vector<std::string> dump;  // lines tiffdump must show
    bool imageMagick = false;       // ImageMagick is the reference (alpha)
  };
  const Case cases[] = {
      {"modified Huffman", 1, 1, 1, 1, 1, 2, 0, {"Compression (259) SHORT (3) 1<2>", "FillOrder (266) SHORT (3) 1<1>"}},
      {"Group 3 1-D, fill order 2", 1, 1, 1, 2, 2, 2, 0,
       {"Compression (259) SHORT (3) 1<3>", "FillOrder (266) SHORT (3) 1<2>", "Group3Options (292) LONG (4) 1<0>"}},
      {"Group 3 2-D", 1, 1, 1, 3, 1, 2, 0, {"Group3Options (292) LONG (4) 1<1>", "Photometric (262) SHORT (3) 1<0>"}},
      {"Group 3 2-D, fill order 2", 1, 1, 1, 3, 2, 2, 0, {"FillOrder (266) SHORT (3) 1<2>"}},
      {"Group 4", 1, 1, 1, 4, 1, 2, 0, {"Compression (259) SHORT (3) 1<4>", "Group4Options (293) LONG (4) 1<0>"}},
      {"Group 4, fill order 2", 1, 1, 1, 4, 2, 2, 0, {"FillOrder (266) SHORT (3) 1<2>"}},
      {"bilevel PackBits", 1, 1, 1, 8, 1, 2, 0, {"Photometric (262) SHORT (3) 1<1>", "BitsPerSample (258) SHORT (3) 1<1>"}},
      {"grey, LZW", 2, 8, 1, 5, 1, 2, 0, {"Photometric (262) SHORT (3) 1<1>"}},
      {"grey 16", 4, 16, 1, 0, 1, 2, 1, {"BitsPerSample (258) SHORT (3) 1<16>"}},
      {"palette", 3, 8, 1, 5, 1, 2, 0, {"Colormap (320) SHORT (3) 768<", "Photometric (262) SHORT (3) 1<3>"}},
      {"4-bit palette", 8, 4, 1, 8, 1, 2, 0, {"Colormap (320) SHORT (3) 48<", "BitsPerSample (258) SHORT (3) 1<4>"}},
      {"CMYK", 5, 8, 4, 5, 1, 2, 0, {"Photometric (262) SHORT (3) 1<5>", "BitsPerSample (258) SHORT (3) 4<8 8 8 8>"}},
      {"48-bit", 6, 16, 3, 5, 1, 2, 1, {"BitsPerSample (258) SHORT (3) 3<16 16 16>"}},
      {"alpha", 7, 8, 3, 5, 1, 2, 0,
       {"BitsPerSample (258) SHORT (3) 4<8 8 8 8>", "ExtraSamples (338) SHORT (3) 1<2>", "SamplesPerPixel (277) SHORT (3) 1<4>"},
       true},
      {"RGB, LZW with predictor", 0, 8, 3, 5, 1, 2, 0, {"Predictor (317) SHORT (3) 1<2>"}},
      {"RGB, PackBits", 0, 8, 3, 8, 1, 2, 0, {"Compression (259) SHORT (3) 1<32773>"}},
      {"JPEG YCbCr", 0, 8, 3, 7, 1, 2, 2, {"Compression (259) SHORT (3) 1<7>", "Photometric (262) SHORT (3) 1<6>"}},
      {"JPEG RGB", 0, 8, 3, 7, 1, 0, 2, {"Photometric (262) SHORT (3) 1<2>"}},
      {"JPEG grey", 2, 8, 3, 7, 1, 1, 2, {"Photometric (262) SHORT (3) 1<1>"}},
      {"old-style JPEG", 9, 8, 3, 6, 1, 2, 6, {"Compression (259) SHORT (3) 1<6>", "JPEGProcessingMode (512) SHORT (3) 1<1>", "YCbCrSubsampling (530) SHORT (3) 2<2 2>"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> pic;
    switch (c.picture) {
      case 1: pic = Bilevel(203, 77); break;
      case 2: pic = Gradient(203, 77); pic->SetPixelFormat(ieGray8); break;
      case 3: pic = Gradient(203, 77); pic->SetPixelFormat(iePalette8); break;
      case 4: pic = Gradient(203, 77); pic->SetPixelFormat(ieGray16); break;
      case 5: pic = Gradient(203, 77); pic->SetPixelFormat(ieCMYK); break;
      case 6: pic = Gradient(203, 77); pic->SetPixelFormat(ieRGB48); break;
      case 7: {
        pic = Gradient(203, 77);
        TIEBitmap* a = pic->GetAlphaChannel();
        for (int y = 0; y < 77; ++y)
          for (int x = 0; x < 203; ++x) a->GetScanline(y)[x] = uint8_t((x + 2 * y) % 256);
        break;
      }
      case 8: {
        pic = std::make_unique<TIEBitmap>(203, 77, ieRGB24);
        for (int y = 0; y < 77; ++y)
          for (int x = 0; x < 203; ++x) pic->SetPixelRGB24(x, y, uint32_t(((x / 20 + y / 20) % 9) * 0x1C3A47 + 0x102030));
        break;
      }
      // 80 rows, a multiple of 16, for the old-style JPEG case.
      case 9: pic = Gradient(203, 80, true); break;
      default: pic = Gradient(203, 77); break;
    }
    TImagingIO io;
    io.SetAttachedIEBitmap(pic.get());
    io.Params().BITSPERSAMPLE = c.bits;
    io.Params().SAMPLESPERPIXEL = c.samples;
    io.Params().TIFF_COMPRESSION = uint8_t(c.compression);
    io.Params().TIFF_FILLORDER = c.fillOrder;
    io.Params().TIFF_JPEGCOLORSPACE = uint8_t(c.jpegColorSpace);
    io.Params().TIFF_JPEGQUALITY = 92;
    io.Params().TIFF_DOCUMENTNAME = "reference";
    const fs::path file = dir_ / "ours.tif";
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;

    std::string info, dump;
    // tiffinfo -D decodes the data. With its listing sent to /dev/null, anything it reports must
    // be empty, except for old-style JPEG.
    EXPECT_EQ(testsupport::RunCommand("tiffinfo -D " + Q(file) + " >/dev/null", &info), 0) << c.name << ": " << info;
    const bool oldJpeg = c.compression == 6;
    // libtiff warns about every old-style JPEG file, whoever wrote it (and reads
    // only those whose height is a multiple of the 16-row blocks: 80 here).
    if (!oldJpeg) { EXPECT_EQ(info, "") << c.name << ": tiffinfo -D says " << info; }
    ASSERT_EQ(testsupport::RunCommand("tiffdump " + Q(file), &dump), 0) << c.name;
    for (const std::string& line : c.dump) EXPECT_NE(dump.find(line), std::string::npos) << c.name << ": " << line << "\n" << dump;
    // "reference" is 9 letters plus the final zero, so 10 ASCII bytes.
    EXPECT_NE(dump.find("DocumentName (269) ASCII (2) 10<reference\\0>"), std::string::npos) << c.name << "\n" << dump;

    const auto ours = ReadOurs(file);
    ASSERT_FALSE(ours->aborted) << c.name << ": " << IETIFFLastError();
    Rgba ref, im;
    // For alpha, ImageMagick's reading is compared with the source picture, not with our decode.
    if (c.imageMagick) {
      ASSERT_TRUE(ImageMagickRead(file, dir_, ref)) << c.name;
      Compare(*pic, ref, 0, std::string(c.name) + " (ImageMagick, against the picture)");
    } else {
      ASSERT_TRUE(Tiff2rgbaRead(file, dir_, ref)) << c.name;
      Compare(ours->bmp, ref, c.tolerance, std::string(c.name) + " (tiff2rgba)");
      // Lossless cases other than CMYK must also match the source picture exactly.
      if (c.tolerance == 0 && c.picture != 5) Compare(*pic, ref, 0, std::string(c.name) + " (tiff2rgba, against the picture)");
      // ImageMagick serves as a second reference, allowing one level more; old-style JPEG and CMYK
      // are left out of it.
      if (!oldJpeg && c.picture != 5) {
        ASSERT_TRUE(ImageMagickRead(file, dir_, im)) << c.name;
        Compare(ours->bmp, im, c.tolerance + 1, std::string(c.name) + " (ImageMagick)");
      }
    }
  }
}

TEST_F(TIFFReference, InsertedPagesStandWhereTiffinfoFindsThem) {
  REQUIRE_TOOLS();
  const fs::path a = dir_ / "a.ppm", b = dir_ / "b.ppm";
  WriteColourPpm(a, 11, 5);
  WriteColourPpm(b, 22, 5);
  struct Case {
    int index;
    std::string widths;
  } cases[] = {{0, "33 11 22"}, {1, "11 33 22"}, {2, "11 22 33"}, {7, "11 22 33"}};
  for (const Case& c : cases) {
    const fs::path file = dir_ / "pages.tif";
    // The two-page file is rebuilt for each case, since the insertion changes it.
    ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(a) + " " + Q(dir_ / "a.tif") + " && ppm2tiff " + Q(b) + " " +
                                      Q(dir_ / "b.tif") + " && tiffcp -c lzw " + Q(dir_ / "a.tif") + " " +
                                      Q(dir_ / "b.tif") + " " + Q(file)),
              0);
    auto pic = Gradient(33, 5);
    TImagingIO io;
    io.SetAttachedIEBitmap(pic.get());
    io.Params().TIFF_IMAGEINDEX = c.index;
    io.Params().TIFF_COMPRESSION = 5;
    // The return value is the page count after the insertion.
    EXPECT_EQ(io.InsertTIFFFile(file), 3) << "index " << c.index;
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    std::string info;
    ASSERT_EQ(testsupport::RunCommand("tiffinfo " + Q(file), &info), 0);
    std::string widths;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("Image Width: ");
      if (at != std::string::npos) {
        if (!widths.empty()) widths += " ";
        // 13 is the length of "Image Width: ", so the number after it is parsed.
        widths += std::to_string(std::stoi(line.substr(at + 13)));
      }
    }
    EXPECT_EQ(widths, c.widths) << "index " << c.index << "\n" << info;
  }
  // A big-endian file cannot take a page: refused, and the file stays as it was.
  const fs::path be = dir_ / "be.tif";
  ASSERT_EQ(testsupport::RunCommand("tiffcp -B " + Q(dir_ / "a.tif") + " " + Q(be)), 0);
  const auto before = ReadFile(be);
  auto pic = Gradient(9, 9);
  TImagingIO io;
  io.SetAttachedIEBitmap(pic.get());
  // The big-endian file must be refused with a reason naming Intel, left byte for byte as it was,
  // and no ".tmp" file may remain in the folder.
  EXPECT_EQ(io.InsertTIFFFile(be), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(io.AbortReason.find("Intel"), std::string::npos) << io.AbortReason;
  EXPECT_EQ(ReadFile(be), before);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file left: " << entry.path();
}

// ---- broken files --------------------------------------------------------------------

TEST_F(TIFFReference, CheckitTiffFailingExamplesAreRefusedOrReadWithoutHarm) {
  // If checkit-tiff's failing examples are not installed, the test is skipped.
  const fs::path folder = "/usr/share/checkit_tiff/tiffs_should_fail";
  if (!fs::exists(folder)) GTEST_SKIP() << "checkit-tiff is not installed; skipping";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = ReadFile(entry.path());
    TIEMemStream s(bytes.data(), int64_t(bytes.size()));
    TIEBitmap bmp;
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    int pages = 0;
    DecodeTIFF(&bmp, s, pages, false, false, true, false, rec, &params);
    ++files;
    // Each file must either be refused with a reason or give a bitmap whose size matches the
    // parameters read.
    if (aborted) {
      EXPECT_FALSE(IETIFFLastError().empty()) << entry.path().filename() << ": refused without a reason";
    } else {
      EXPECT_EQ(bmp.GetWidth(), params.WIDTH) << entry.path().filename();
      EXPECT_EQ(bmp.GetHeight(), params.HEIGHT) << entry.path().filename();
    }
  }
  // At least one file must have been tried.
  EXPECT_GT(files, 0);
}

// ---- files cut short ---------------------------------------------------------------

namespace {

// A PNM that tifftopnm writes: rows of packed bits (P4, 1 black) or of
// samples (P5, P6), top first.
struct Pnm {
  int width = 0, height = 0;
  bool bits = false;  // P4
  int cell = 3;       // bytes a pixel otherwise
  int64_t rowBytes = 0;
  std::vector<uint8_t> data;
  // The bytes of columns x0 .. x0 + count - 1 of row y (x0 and count whole bytes of bits).
  std::vector<uint8_t> Part(int x0, int count, int y) const {
    // For P6, columns 10 to 13 start at byte 30 and take 12 bytes. For P4, 256 columns from x0 =
    // 64 start at byte 8 and take 32 bytes.
    const int64_t from = bits ? x0 / 8 : int64_t(x0) * cell, bytes = bits ? count / 8 : int64_t(count) * cell;
    const uint8_t* row = data.data() + rowBytes * y;
    return std::vector<uint8_t>(row + from, row + from + bytes);
  }
};

bool TifftopnmRead(const std::vector<uint8_t>& tiff, const fs::path& dir, Pnm& out) {
  WriteFile(dir / "in.tif", tiff);
  const fs::path pnm = dir / "out.pnm";
  if (testsupport::RunCommand("tifftopnm " + Q(dir / "in.tif") + " > " + Q(pnm) + " 2>/dev/null") != 0) return false;
  const std::vector<uint8_t> bytes = ReadFile(pnm);
  size_t at = 0;
  // Returns the next header word, skipping '#' comments. The whitespace ending a word is consumed,
  // so after the last header word at is on the first data byte.
  auto token = [&]() {
    std::string t;
    while (at < bytes.size()) {
      const char c = char(bytes[at]);
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at;
        if (!t.empty()) return t;
      } else {
        t.push_back(c);
        ++at;
      }
    }
    return t;
  };
  const std::string magic = token();
  out.width = std::stoi(token());
  out.height = std::stoi(token());
  // P4 has no maxval, so the && skips that read for it; every other type must have 255.
  if (magic != "P4" && std::stoi(token()) != 255) return false;
  out.bits = magic == "P4";
  out.cell = magic == "P6" ? 3 : 1;
  // P4 rows round up to whole bytes; P5 and P6 rows take 1 or 3 bytes a pixel.
  out.rowBytes = out.bits ? (int64_t(out.width) + 7) / 8 : int64_t(out.width) * out.cell;
  out.data.assign(bytes.begin() + long(at), bytes.end());
  // Succeeds only when all rows are present.
  return int64_t(out.data.size()) >= out.rowBytes * out.height;
}

}  // namespace

// libtiff's files (the directory moved before the data, as a cut leaves it
// readable) cut at the start of a strip or tile, inside one, and at 90 to 1 %
// of their bytes: each opens with the damaged mark, and in each strip or
// tile we keep the rows that tifftopnm decodes from the same bytes (told
// how many are left: libtiff refuses a strip whose byte count runs past the
// end of the file); the rows past the data are white. (Uncoded strips are
// left out: libtiff takes a byte count too short for their rows for a wrong
// one and guesses all the counts again.)
TEST_F(TIFFReference, CutFilesKeepTheRowsTifftopnmDecodesFromTheirData) {
  REQUIRE_TOOLS();
  if (!testsupport::HaveTool("tifftopnm")) GTEST_SKIP() << "tifftopnm is not installed; skipping";
  // A 400 × 300 colour picture and a 1728 × 320 bilevel one.
  WriteColourPpm(dir_ / "colour.ppm", 400, 300);
  WriteBilevelPbm(dir_ / "bw.pbm", 1728, 320);
  ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(dir_ / "colour.ppm") + " " + Q(dir_ / "colour.tif")), 0);
  ASSERT_EQ(testsupport::RunCommand("ppm2tiff " + Q(dir_ / "bw.pbm") + " " + Q(dir_ / "bw.tif")), 0);
  const struct {
    const char* name;
    const char* options;
    bool bilevel;
  } cases[] = {
      {"LZW, strips", "-c lzw -r 16", false},
      // (Not with the predictor: libtiff leaves a strip or tile whose
      // differences it could not add up whole as it was coded.)
      {"LZW, tiles", "-c lzw -t -w 64 -l 32", false},
      {"PackBits, strips", "-c packbits -r 16", false},
      {"PackBits, tiles", "-c packbits -t -w 64 -l 32", false},
      // (RGB: tifftopnm does not convert YCbCr.)
      {"JPEG, strips", "-c jpeg:r:90 -r 16", false},
      {"JPEG, tiles", "-c jpeg:r:90 -t -w 64 -l 64", false},
      {"Group 3, strips", "-c g3 -r 32", true},
      {"Group 3 2-D, strips", "-c g3:2d -r 32", true},
      {"Group 4, strips", "-c g4 -r 32", true},
      {"Group 4, tiles", "-c g4 -t -w 256 -l 64", true},
  };
  for (const auto& c : cases) {
    const fs::path made = dir_ / "made.tif";
    ASSERT_EQ(testsupport::RunCommand(std::string("tiffcp ") + c.options + " " + Q(dir_ / (c.bilevel ? "bw.tif" : "colour.tif")) +
                                      " " + Q(made)),
              0)
        << c.name;
    const std::vector<uint8_t> file = ReadFile(made);
    const std::vector<uint8_t> front = tiffcut::DirectoryFirst(file);
    ASSERT_FALSE(front.empty()) << c.name;
    const std::vector<tiffcut::Chunk> chunks = tiffcut::ChunksOf(front);
    // More than four strips or tiles, so the cuts fall among them.
    ASSERT_GT(chunks.size(), 4u) << c.name;
    const everycut::Outcome whole = everycut::Load(front.data(), front.size(), ioTIFF);
    ASSERT_FALSE(whole.aborted) << c.name << ": " << whole.reason;
    // The uncut file must load undamaged, and tifftopnm's width must match ours.
    EXPECT_FALSE(whole.damaged) << c.name << ": the whole file";
    Pnm theirsWhole;
    ASSERT_TRUE(TifftopnmRead(front, dir_, theirsWhole)) << c.name;
    ASSERT_EQ(theirsWhole.width, whole.picture->GetWidth()) << c.name;
    const tiffcut::Chunk& middle = chunks[chunks.size() / 2];
    std::vector<std::pair<std::string, int64_t>> cuts = {{"at the start of a chunk", middle.offset},
                                                         {"inside a chunk", middle.offset + middle.count * 3 / 5}};
    for (const int percent : {90, 75, 50, 25, 10, 5, 1})
      cuts.push_back({std::to_string(percent) + " %", int64_t(front.size()) * percent / 100});
    for (const auto& [where, size] : cuts) {
      const std::string what = std::string(c.name) + ", cut " + where + " (" + std::to_string(size) + " of " +
                               std::to_string(front.size()) + " bytes)";
      // No cut inside the directory is compared.
      if (size < chunks.front().offset) continue;  // inside the directory: nothing to compare
      const everycut::Outcome ours = everycut::Load(front.data(), size_t(size), ioTIFF);
      ASSERT_FALSE(ours.aborted) << what << ": " << ours.reason;
      EXPECT_TRUE(ours.damaged) << what;
      Pnm theirs;
      // tifftopnm gets the same number of bytes, in its own directory-first form.
      ASSERT_TRUE(TifftopnmRead(tiffcut::DirectoryFirst(file, size), dir_, theirs)) << what;
      for (const tiffcut::Chunk& k : chunks) {
        const int64_t held = k.Held(size);
        const std::string chunk = what + ", the chunk at " + std::to_string(k.x0) + "," + std::to_string(k.y0) +
                                  " holding " + std::to_string(held) + " of its " + std::to_string(k.count) + " bytes";
        // A chunk with none of its bytes left must come back as white rows.
        if (held == 0) {
          for (int r = 0; r < k.rows; ++r)
            ASSERT_TRUE(tiffcut::White(tiffcut::ChunkRow(*ours.picture, k, r))) << chunk << ": row " << r;
          continue;
        }
        // Counts our leading rows of the chunk that equal the whole file's decode, and tifftopnm's
        // rows that equal its reading of the whole file.
        const int ourRows = tiffcut::RowsKept(*ours.picture, *whole.picture, k);
        int theirRows = 0;
        while (theirRows < k.rows && theirs.Part(k.x0, k.width, k.y0 + theirRows) ==
                                         theirsWhole.Part(k.x0, k.width, k.y0 + theirRows))
          ++theirRows;
        // A row cut off inside: libtiff shows what it decoded of it, which in
        // a tile at the picture's edge can be all its part inside the
        // picture, where we leave it white; a fax row is ended by either
        // decoder's own way.
        EXPECT_LE(ourRows, theirRows + (c.bilevel ? 1 : 0)) << chunk;
        // Ours may be one row fewer than libtiff's, and for fax one more.
        EXPECT_GE(ourRows, theirRows - 1) << chunk;
      }
    }
  }
}
