// The reader family against independent decoders: Photoshop files made by
// ImageMagick against ImageMagick's and psd-tools' reading of them, Photo-CD
// and Dr. Halo against ImageMagick, portable maps made by netpbm against
// pamtopam, and fax, deflate and JPEG TIFF strips made by tiffcp against
// tiff2rgba.
#include <gtest/gtest.h>

#include <tuple>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/drhalo_reader.h"
#include "formats/extra_read_formats.h"
#include "formats/fax_decoders.h"
#include "formats/lz77_decoder.h"
#include "formats/photocd_reader.h"
#include "formats/photoshop_reader.h"
#include "formats/pxm_reader.h"
#include "formats/tiff_jpeg_decoder.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/tiff_directory.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::RunCommand;

// A file that cannot be read gives an empty vector, which Compare then scores as 999.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}
// The stream is a temporary, so it is flushed and closed before the function returns, and callers
// can hand the file to a tool straight away.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// A picture as red, green, blue(, alpha) bytes, row after row.
struct Raster {
  int width = 0, height = 0, channels = 3;
  Bytes pixels;
};

// 24- and 32-bit scan lines hold blue, green, red (and alpha) per pixel, so their bytes are
// swapped into red, green, blue. Other pixel formats go through GetPixel. With `alpha`, every
// pixel gets a fourth byte: the stored one for 32-bit, otherwise 255.
Raster RasterOf(const TBitmap& b, bool alpha = false) {
  Raster r{b.Width(), b.Height(), alpha ? 4 : 3, {}};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelFormat() == pf24bit || b.PixelFormat() == pf32bit) {
        const int n = b.PixelFormat() == pf32bit ? 4 : 3;
        const uint8_t* p = b.ScanLine(y) + n * x;
        r.pixels.insert(r.pixels.end(), {p[2], p[1], p[0]});
        if (alpha) r.pixels.push_back(n == 4 ? p[3] : 255);
      } else {
        const TColor c = b.GetPixel(x, y);
        r.pixels.insert(r.pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        if (alpha) r.pixels.push_back(255);
      }
    }
  return r;
}

// Largest and mean difference of two rasters of the same layout.
struct Difference {
  int largest = 0;
  double mean = 0;
};
// Rasters of different lengths, or with no pixels, score 999 on both measures. That is far above
// any tolerance used here, so a failed decode or a failed external tool fails the check instead of
// passing on an empty comparison.
Difference Compare(const Bytes& a, const Bytes& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return {999, 999};
  int64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int e = std::abs(int(a[i]) - int(b[i]));
    d.largest = std::max(d.largest, e);
    sum += e;
  }
  // The mean is per byte, so for RGB it averages over three times the pixel count.
  d.mean = double(sum) / double(a.size());
  return d;
}

// ImageMagick's reading of a file as 8-bit samples ("rgb" or "rgba"); the
// first frame unless `frame` says otherwise.
Bytes MagickPixels(const fs::path& file, const std::string& layout, const std::string& options = "",
                   const std::string& frame = "[0]") {
  // The pixels are written next to the input, under its name with the layout as extension. A
  // failing convert run gives an empty result.
  const fs::path out = file.string() + "." + layout;
  // The frame suffix sits inside the quotes right after the file name, where ImageMagick reads it
  // as a frame selector. Callers pass an empty frame to leave it off.
  const std::string cmd = "convert-im6.q16 '" + file.string() + frame + "' " + options + " -depth 8 " + layout +
                          ":'" + out.string() + "' 2>/dev/null";
  if (RunCommand(cmd) != 0) return {};
  return ReadFile(out);
}

class ReaderReference : public ::testing::Test {
 protected:
  // Tests skip when ImageMagick is absent. Otherwise each test gets a fresh temporary directory
  // and a 61 x 37 source picture, and the fixed seed makes the plasma the same on every run, so
  // the tolerances keep holding.
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is missing";
    dir_ = testsupport::MakeTempDir("readref");
    // A picture with smooth and sharp parts, odd sizes.
    source_ = dir_ / "source.png";
    ASSERT_EQ(RunCommand("convert-im6.q16 -seed 7 -size 61x37 plasma:fractal -depth 8 '" + source_.string() + "'"), 0);
  }
  fs::path dir_, source_;
};

// ---- Photoshop ----------------------------------------------------------------------------------

struct PsdCase {
  const char* name;
  const char* options;  // ImageMagick options that make the colour mode and depth
  // Header values the written file must have; `channels` counts the alpha channel too.
  uint16_t mode, depth, channels;
  bool alpha;
  int tolerance;  // against ImageMagick
};

// The list is a function-local static, so it is built once and shared by both Photoshop tests. Its
// mode values are the Photoshop colour modes the options produce: 0 bitmap, 1 grey, 2 indexed, 3
// RGB, 4 CMYK.
const std::vector<PsdCase>& PsdCases() {
  static const std::vector<PsdCase> cases = {
      {"rgb8", "-type TrueColor -depth 8", 3, 8, 3, false, 0},
      {"rgb16", "-type TrueColor -depth 16", 3, 16, 3, false, 1},
      {"grey8", "-colorspace gray -depth 8", 1, 8, 1, false, 0},
      {"grey16", "-colorspace gray -depth 16", 1, 16, 1, false, 1},
      {"cmyk8", "-colorspace cmyk -depth 8", 4, 8, 4, false, 1},
      {"cmyk16", "-colorspace cmyk -depth 16", 4, 16, 4, false, 1},
      {"rgba8", "-alpha set -channel A -fx 'i<30?1:i/w' +channel -depth 8", 3, 8, 4, true, 0},
      {"bitmap", "-monochrome -depth 1", 0, 1, 1, false, 0},
      {"indexed", "-colors 16 -depth 8", 2, 8, 1, false, 0},
  };
  return cases;
}

// Each case is written twice, run-length coded and uncompressed, so that both of the reader's row
// codings are compared.
TEST_F(ReaderReference, PhotoshopFilesDecodeLikeImageMagick) {
  for (const PsdCase& c : PsdCases())
    for (const char* compression : {"RLE", "None"}) {
      const fs::path file = dir_ / (std::string(c.name) + "_" + compression + ".psd");
      ASSERT_EQ(RunCommand("convert-im6.q16 '" + source_.string() + "' " + c.options + " -compress " + compression +
                           " '" + file.string() + "'"),
                0);
      const Bytes bytes = ReadFile(file);
      ASSERT_GT(bytes.size(), 26u);
      // The file has the mode and depth the case is about.
      ASSERT_EQ(bytes[25], c.mode) << c.name;
      ASSERT_EQ(bytes[23], c.depth) << c.name;
      ASSERT_EQ(bytes[13], c.channels) << c.name;

      TPSDGraphic psd;
      psd.LoadFromFile(file);
      // The raster is made before the indexed case is skipped, so ImageMagick's indexed file still
      // goes through the reader.
      const Raster ours = RasterOf(psd, c.alpha);
      // ImageMagick refuses its own indexed files ("improper image header");
      // psd-tools checks them below.
      if (c.mode == 2) continue;
      const std::string layout = c.alpha ? "rgba" : "rgb";
      // CMYK files are turned into sRGB by ImageMagick, so that both sides give red, green and
      // blue.
      Bytes theirs = MagickPixels(file, layout, c.mode == 4 ? "-colorspace sRGB" : "");
      Bytes mine = ours.pixels;
      if (c.alpha) {
        // ImageMagick blends the colours of translucent pixels; opaque ones and
        // the alpha channel itself are as stored.
        ASSERT_EQ(theirs.size(), mine.size()) << c.name;
        // The size check must come first, or indexing `theirs` could run past its end. For
        // example, a pixel with alpha 128 has its three colour bytes zeroed on both sides while
        // its alpha byte stays. The comparison then covers only the colours of opaque pixels and
        // every alpha value.
        for (size_t i = 0; i < mine.size(); i += 4)
          if (mine[i + 3] != 255) mine[i] = mine[i + 1] = mine[i + 2] = theirs[i] = theirs[i + 1] = theirs[i + 2] = 0;
      }
      const Difference d = Compare(mine, theirs);
      EXPECT_LE(d.largest, c.tolerance) << c.name << " " << compression << " (mean " << d.mean << ")";
      EXPECT_EQ(ours.width, 61);
      EXPECT_EQ(ours.height, 37);
    }
}

TEST_F(ReaderReference, PhotoshopFilesDecodeLikePsdTools) {
  // psd-tools is only imported here, to find out whether it is installed.
  if (RunCommand("/usr/bin/python3 -c 'import psd_tools' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-psd-tools is missing";
  for (const PsdCase& c : PsdCases()) {
    const fs::path file = dir_ / (std::string(c.name) + "_pt.psd");
    // psd-tools refuses ImageMagick's run-length rows of 1-bit pictures of odd width.
    const char* compression = c.depth == 1 ? "None" : "RLE";
    ASSERT_EQ(RunCommand("convert-im6.q16 '" + source_.string() + "' " + c.options + " -compress " + compression + " '" +
                         file.string() + "'"),
              0);
    // psd-tools' merged image: its picture (CMYK as inks, turned into colours
    // here), or for translucent pictures the stored channels themselves, which
    // its picture would take as matted on white.
    const fs::path raw = file.string() + ".raw";
    // The script writes psd-tools' result as raw bytes. For 4-channel RGB files that is the stored
    // planes interleaved pixel by pixel; otherwise it is its PIL picture in CMYK or RGB layout.
    const std::string script =
        "import sys\n"
        "from psd_tools import PSDImage\n"
        "psd = PSDImage.open(sys.argv[1])\n"
        "if psd.channels == 4 and psd.color_mode == 3:\n"
        "    planes = psd._record.image_data.get_data(psd._record.header, split=True)\n"
        "    out = bytes(v for px in zip(*planes) for v in px)\n"
        "else:\n"
        "    im = psd.topil()\n"
        "    out = im.convert('CMYK' if im.mode == 'CMYK' else 'RGB').tobytes()\n"
        "open(sys.argv[2], 'wb').write(out)\n";
    const fs::path py = dir_ / "merged.py";
    std::ofstream(py) << script;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + py.string() + "' '" + file.string() + "' '" + raw.string() +
                         "' 2>/dev/null"),
              0)
        << c.name;
    Bytes theirs = ReadFile(raw);
    // Turns the CMYK bytes into RGB as (255 − ink) × (255 − k) / 255, truncating. Ink 0 with k 0
    // gives 255, and ink 0 with k 128 gives 255 × 127 / 255 = 127.
    if (c.mode == 4) {
      Bytes rgb;
      for (size_t i = 0; i + 3 < theirs.size(); i += 4) {
        const int k = theirs[i + 3];
        for (int j = 0; j < 3; ++j) rgb.push_back(uint8_t((255 - theirs[i + size_t(j)]) * (255 - k) / 255));
      }
      theirs = rgb;
    }
    TPSDGraphic psd;
    psd.LoadFromFile(file);
    const Difference d = Compare(RasterOf(psd, c.alpha).pixels, theirs);
    // psd-tools rounds 16-bit samples to 8 bits; the reader truncates.
    EXPECT_LE(d.largest, c.depth == 16 ? 1 : 0) << c.name << " (mean " << d.mean << ")";
  }
}

TEST_F(ReaderReference, PhotoshopFilesOpenThroughTheFormatRegistry) {
  // The registry must be set up, and the extra read formats added, before LoadFromFileDetected
  // picks a reader from the file. The FILETYPE check shows that it chose the Photoshop one.
  IEInitialize();
  RegisterExtraReadFormats();
  const fs::path file = dir_ / "registry.psd";
  ASSERT_EQ(RunCommand("convert-im6.q16 '" + source_.string() + "' -colorspace cmyk -depth 8 -compress RLE '" +
                       file.string() + "'"),
            0);
  TIEBitmap image;
  TImagingIO io;
  // The load writes into the attached TIEBitmap, so the bitmap must be attached first.
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFileDetected(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(io.Params().FILETYPE, ioPSD);
  TBitmap bitmap;
  image.CopyToTBitmap(&bitmap);
  const Difference d = Compare(RasterOf(bitmap).pixels, MagickPixels(file, "rgb", "-colorspace sRGB"));
  EXPECT_LE(d.largest, 1);
  // Pairs with the IEInitialize at the start of the test.
  IEFinalize();
}

// ---- Photo-CD -----------------------------------------------------------------------------------

// ImageMagick writes Photo YCC with white at luma 255. It reads chroma back
// with Kodak's matrix, the reader with the YCbCr tables of its luma weights, so
// only grey pictures (chroma at the centres) can be compared; they differ only
// in rounding.
TEST_F(ReaderReference, PhotoCDCloseToImageMagick) {
  const fs::path src = dir_ / "pcd_source.png";
  // The rose is resized to 768 x 512 and made grey, so the chroma sits at the centres and the two
  // sides' different chroma matrices drop out.
  ASSERT_EQ(RunCommand("convert-im6.q16 rose: -resize 768x512! -depth 8 -colorspace gray -colorspace sRGB '" +
                       src.string() + "'"),
            0);
  const fs::path file = dir_ / "grey.pcd";
  ASSERT_EQ(RunCommand("convert-im6.q16 '" + src.string() + "' '" + file.string() + "'"), 0);
  TPCDGraphic pcd;
  pcd.LoadFromFile(file);
  ASSERT_EQ(pcd.Width(), 768);
  ASSERT_EQ(pcd.Height(), 512);
  const Difference d = Compare(RasterOf(pcd).pixels, MagickPixels(file, "rgb", "-colorspace sRGB", ""));
  EXPECT_LT(d.mean, 1.0) << "largest " << d.largest;
  EXPECT_LE(d.largest, 2);

  // Orientation codes patched into the file turn the picture.
  struct Turn {
    int code;
    const char* rotate;  // ImageMagick's turn of the stored picture
  };
  for (const Turn& t : {Turn{1, "-rotate -90"}, Turn{3, "-rotate 90"}}) {
    Bytes b = ReadFile(file);
    // Only the low two bits of that byte are replaced by the code; its other bits stay as written.
    b[3586] = uint8_t((b[3586] & ~3) | t.code);
    const fs::path turned = dir_ / ("turned" + std::to_string(t.code) + ".pcd");
    WriteFile(turned, b);
    TPCDGraphic p;
    p.LoadFromFile(turned);
    // Either turn swaps the sides, so the 768 x 512 picture comes back as 512 x 768.
    ASSERT_EQ(p.Width(), 512);
    ASSERT_EQ(p.Height(), 768);
    // The reference is ImageMagick's reading of the untouched file, turned by ImageMagick. The
    // check therefore covers the direction of the turn as well as the pixels.
    const Difference r = Compare(RasterOf(p).pixels, MagickPixels(file, "rgb", std::string("-colorspace sRGB ") + t.rotate, ""));
    EXPECT_LT(r.mean, 1.0) << "code " << t.code << " largest " << r.largest;
    EXPECT_LE(r.largest, 2) << "code " << t.code;
  }
}

// ---- Dr. Halo -----------------------------------------------------------------------------------

TEST_F(ReaderReference, DrHaloLikeImageMagick) {
  // 9 x 4, coded by hand: runs and literals of indices 0..15.
  Bytes cut = {9, 0, 4, 0, 0, 0};
  // Each row is its byte count as a little-endian 16-bit number, then a run of 4 copies of y
  // (0x84), a literal of 5 indices (0x05), and the 0x00 that ends the row. That is 4 + 5 = 9
  // pixels, the width; row 0 gives 0, 0, 0, 0, 1, 3, 7, 8, 15.
  for (int y = 0; y < 4; ++y) {
    const Bytes row = {0x84, uint8_t(y), 0x05, uint8_t(y + 1), uint8_t(y + 3), 7, 8, uint8_t(15 - y), 0x00};
    cut.push_back(uint8_t(row.size()));
    cut.push_back(0);
    cut.insert(cut.end(), row.begin(), row.end());
  }
  Bytes pal(40, 0);
  pal[0] = 'A';
  pal[1] = 'H';
  pal[2] = 0x0A;  // version
  pal[6] = 'P';   // a palette file
  pal[12] = 15;   // highest index
  for (int o : {14, 16, 18}) pal[size_t(o)] = 255;  // largest red, green, blue
  std::memcpy(&pal[20], "Dr. Halo", 8);
  // Sixteen entries follow, each component a 16-bit little-endian value below 256; entry 1, for
  // instance, is 16, 239, 40.
  for (int i = 0; i < 16; ++i)
    for (int v : {i * 16, 255 - i * 16, (i * 40) % 256}) pal.insert(pal.end(), {uint8_t(v), 0});
  // Each run uses its own subdirectory, so the run without a palette cannot find the halo.pal
  // written for the other.
  for (bool withPalette : {true, false}) {
    const fs::path sub = dir_ / (withPalette ? "with" : "without");
    fs::create_directories(sub);
    WriteFile(sub / "halo.cut", cut);
    if (withPalette) WriteFile(sub / "halo.pal", pal);
    TCUTGraphic ours;
    ours.LoadFromFile(sub / "halo.cut");
    const Bytes theirs = MagickPixels(sub / "halo.cut", "rgb");
    // Without a palette file both show the indices as greys.
    const Difference d = Compare(RasterOf(ours).pixels, theirs);
    EXPECT_EQ(d.largest, 0) << (withPalette ? "with" : "without") << " the palette file";
  }
}

// ---- portable maps ------------------------------------------------------------------------------

// pamtopam's tuples, scaled to 8 bits, and whether the map is black and white.
struct Pam {
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<int> samples;
};

// Header words are read one at a time, and the number after each known key is taken. Other words,
// such as the magic number and the tuple type, match no key and pass by. Samples start after the 7
// characters of ENDHDR and its newline: one byte each up to maxval 255, else two bytes with the
// high byte first. A file without ENDHDR gives an empty Pam.
Pam ReadPam(const Bytes& b) {
  Pam p;
  std::string text(b.begin(), b.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return p;
  std::istringstream header(text.substr(0, end));
  std::string key;
  while (header >> key) {
    if (key == "WIDTH") header >> p.width;
    if (key == "HEIGHT") header >> p.height;
    if (key == "DEPTH") header >> p.depth;
    if (key == "MAXVAL") header >> p.maxval;
  }
  size_t at = end + 7;
  const int bytes = p.maxval > 255 ? 2 : 1;
  while (at + bytes <= b.size()) {
    p.samples.push_back(bytes == 2 ? b[at] << 8 | b[at + 1] : b[at]);
    at += size_t(bytes);
  }
  return p;
}

TEST_F(ReaderReference, PortableMapsLikePamtopam) {
  if (!testsupport::HaveTool("pamtopam") || !testsupport::HaveTool("pngtopnm"))
    GTEST_SKIP() << "netpbm is missing";
  const std::string s = "'" + source_.string() + "'";
  const fs::path d = dir_;
  // Quotes a file name in the temporary directory for use in shell commands.
  auto at = [&](const char* n) { return "'" + (d / n).string() + "'"; };
  struct Make {
    const char* name;
    std::string command;
  };
  // Plain (P1–P3) and raw (P4–P6) maps of each kind, plus maxvals 15, 1000 and 65535. These cover
  // one- and two-byte samples and scaling by maxvals that are not 255.
  const std::vector<Make> makes = {
      {"p6.ppm", "pngtopnm " + s + " > " + at("p6.ppm")},
      {"p5.pgm", "pngtopnm " + s + " | ppmtopgm > " + at("p5.pgm")},
      {"p4.pbm", "pngtopnm " + s + " | ppmtopgm | pgmtopbm -threshold > " + at("p4.pbm")},
      {"p3.ppm", "pngtopnm " + s + " | pnmtoplainpnm > " + at("p3.ppm")},
      {"p2.pgm", "pngtopnm " + s + " | ppmtopgm | pnmtoplainpnm > " + at("p2.pgm")},
      {"p1.pbm", "pngtopnm " + s + " | ppmtopgm | pgmtopbm -threshold | pnmtoplainpnm > " + at("p1.pbm")},
      {"p6_15.ppm", "pngtopnm " + s + " | pnmdepth 15 > " + at("p6_15.ppm")},
      {"p5_1000.pgm", "pngtopnm " + s + " | ppmtopgm | pnmdepth 1000 > " + at("p5_1000.pgm")},
      {"p6_65535.ppm", "pngtopnm " + s + " | pnmdepth 65535 > " + at("p6_65535.ppm")},
      {"p3_1000.ppm", "pngtopnm " + s + " | pnmdepth 1000 | pnmtoplainpnm > " + at("p3_1000.ppm")},
  };
  for (const Make& m : makes) {
    ASSERT_EQ(RunCommand(m.command + " 2>/dev/null"), 0) << m.name;
    const fs::path file = d / m.name;
    const fs::path pam = d / (std::string(m.name) + ".pam");
    // pamtopam rewrites every kind of map as PAM, so one parser reads all the references.
    ASSERT_EQ(RunCommand("pamtopam < '" + file.string() + "' > '" + pam.string() + "'"), 0);
    const Pam ref = ReadPam(ReadFile(pam));
    // 61 is the source's width, so any other value means the netpbm pipeline failed.
    ASSERT_EQ(ref.width, 61) << m.name;
    TPPMGraphic ours;
    ours.LoadFromFile(file);
    ASSERT_EQ(ours.Width(), ref.width) << m.name;
    ASSERT_EQ(ours.Height(), ref.height) << m.name;
    EXPECT_EQ(int(ours.MaxValue()), ref.maxval) << m.name;
    const Raster r = RasterOf(ours);
    int mismatches = 0;
    // Each reference sample is scaled to 8 bits with rounding: maxval 15 and value 7 give (1785 +
    // 7) / 15 = 119, and maxval 1000 and value 500 give 128. Grey maps have depth 1, so the one
    // sample serves red, green and blue.
    for (int i = 0; i < ref.width * ref.height; ++i)
      for (int c = 0; c < 3; ++c) {
        const int v = ref.samples[size_t(i * ref.depth + (ref.depth == 3 ? c : 0))];
        const int want = int((int64_t(v) * 255 + ref.maxval / 2) / ref.maxval);
        if (r.pixels[size_t(3 * i + c)] != want) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << m.name;
  }
}

// ---- TIFF strips --------------------------------------------------------------------------------

// A TIFF's first directory and its strips decoded with the family's decoders
// into 8-bit RGBA rows (fax, deflate and JPEG; uncompressed for the output
// of tiff2rgba).
Raster DecodeTiff(const fs::path& file, std::vector<std::string>* warnings = nullptr) {
  // The whole file is held in memory, so strip offsets can index Memory() directly.
  TMemoryStream s;
  s.LoadFromFile(file);
  int64_t base;
  bool intel;
  uint32_t first;
  Raster out;
  // A file that is not TIFF, or has no first directory, gives an empty raster, which Compare
  // scores as 999.
  if (!ReadTIFFHeader(s, true, base, intel, first)) return out;
  TTIFFDirectory dir;
  bool found = false;
  WalkTIFFDirectories(s, base, intel, first, 0, dir, found);
  if (!found) return out;
  // These are standard TIFF tags, each with the default used when it is missing: 256 width, 257
  // height, 258 bits per sample, 277 samples per pixel, 259 compression, 262 photometric
  // interpretation.
  const int width = int(dir.GetInteger(256, 0)), height = int(dir.GetInteger(257, 0));
  const int bits = int(dir.GetInteger(258, 1)), spp = int(dir.GetInteger(277, 1));
  const int compression = int(dir.GetInteger(259, 1)), photometric = int(dir.GetInteger(262, 0));
  // Without tag 278 the whole picture is one strip. Tags 273 and 279 give the strip offsets and
  // byte counts.
  const int64_t rowsPerStrip = dir.GetInteger(278, height);
  const auto offsets = dir.GetIntegerArray(273, 100000), counts = dir.GetIntegerArray(279, 100000);
  // JPEG strips decode to one byte per sample. Others keep the stored bit packing, with each row
  // rounded up to whole bytes: 203 pixels at 1 bit give (203 + 7) / 8 = 26 bytes.
  const int64_t rowBytes = compression == 7 ? int64_t(width) * spp : (int64_t(width) * bits * spp + 7) / 8;
  Bytes rows(size_t(rowBytes * height));

  // The JPEG decoder is given a pointer to these properties, and the row counter and strip index
  // in them change before each strip. They must therefore outlive decoding.
  TImageProperties props;
  props.Width = uint32_t(width);
  props.Height = uint32_t(height);
  props.SampleBits = uint8_t(bits);
  props.SampleCount = uint8_t(spp);
  props.PlanarLayout = 1;
  props.Scheme = photometric == 6 ? ssYCbCr : (spp == 3 ? ssRGB : ssGray);
  props.StripRows = {uint32_t(rowsPerStrip)};
  // Tag 347 holds the JPEG tables that the strips share.
  dir.GetRawBytes(347, props.JPEGTableData);
  // As the TIFF reader does: YCbCr without the tag is subsampled 2 x 2.
  if (dir.Has(530))
    props.ChromaSubsampling = {uint8_t(dir.GetArrayItem(530, 0, 2)), uint8_t(dir.GetArrayItem(530, 1, 2))};
  else if (photometric == 6)
    props.ChromaSubsampling = {2, 2};
  props.StripTotal = uint32_t(offsets.size());

  std::unique_ptr<TDecoder> decoder;
  // Tag 266 with value 2 fills each byte from its low bit, as tiffcp's lsb2msb case writes.
  const bool reversed = dir.GetInteger(266, 1) == 2;
  // TIFF compression codes: 2 is modified Huffman, 3 is Group 3 fax with its options from tag 292,
  // 8 and 32946 are deflate, and 7 is JPEG. Code 1 and any other code get no decoder, and their
  // strips are copied as stored.
  switch (compression) {
    case 2: decoder = std::make_unique<TCCITTMHDecoder>(0, reversed, false, width); break;
    case 3: decoder = std::make_unique<TCCITTFax3Decoder>(uint32_t(dir.GetInteger(292, 0)), reversed, false, width); break;
    case 8:
    case 32946: decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, true); break;
    case 7: {
      auto jpeg = std::make_unique<TTIFFJPEGDecoder>(&props);
      // Warnings reach the caller's list only from the JPEG decoder. The lambda keeps the list
      // pointer, so the list must outlive the decoder.
      if (warnings) jpeg->OnWarning = [warnings](const std::string& m) { warnings->push_back(m); };
      decoder = std::move(jpeg);
      break;
    }
    default: break;
  }
  // A single BeginDecoding and EndDecoding bracket all strips, so the decoder is set up once per
  // picture, not once per strip.
  if (decoder) decoder->BeginDecoding();
  for (size_t i = 0; i < offsets.size(); ++i) {
    const int64_t row0 = int64_t(i) * rowsPerStrip;
    // The last strip can be short: 61 rows in strips of 16 give four strips, the last with 61 − 48
    // = 13 rows.
    const int64_t n = std::min<int64_t>(rowsPerStrip, height - row0);
    uint8_t* target = rows.data() + row0 * rowBytes;
    const uint8_t* source = s.Memory() + offsets[i];
    if (!decoder) {
      std::memcpy(target, source, size_t(n * rowBytes));
      continue;
    }
    props.RowCounter = uint32_t(row0);
    // Strip indices given to the decoder count from 1.
    props.StripIndex = uint32_t(i + 1);
    // The decoder gets the strip's stored byte count and the unpacked size it must fill.
    decoder->DecodeData(source, target, counts[i], n * rowBytes);
  }
  if (decoder) decoder->EndDecoding();

  out.width = width;
  out.height = height;
  out.channels = 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* row = rows.data() + y * rowBytes;
      if (bits == 1) {
        const bool bit = row[x / 8] & (0x80 >> (x % 8));
        // A set bit is white only for photometric 1 (black is zero); with 0 (white is zero) it is
        // black.
        const uint8_t v = (bit == (photometric == 1)) ? 255 : 0;
        out.pixels.insert(out.pixels.end(), {v, v, v, 255});
      } else if (compression == 7 && spp == 3) {  // blue, green, red from the JPEG decoder
        out.pixels.insert(out.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255});
      } else if (spp >= 3) {
        const uint8_t* p = row + spp * x;
        out.pixels.insert(out.pixels.end(), {p[0], p[1], p[2], spp == 4 ? p[3] : uint8_t(255)});
      } else {
        // Photometric 0 stores white as zero, so grey samples are inverted.
        const uint8_t v = photometric == 0 ? uint8_t(255 - row[x]) : row[x];
        out.pixels.insert(out.pixels.end(), {v, v, v, 255});
      }
    }
  return out;
}

TEST_F(ReaderReference, TIFFStripsDecodeLikeTiff2rgba) {
  if (!testsupport::HaveTool("tiffcp") || !testsupport::HaveTool("tiff2rgba"))
    GTEST_SKIP() << "libtiff-tools is missing";
  const fs::path bw = dir_ / "bw.tif", rgb = dir_ / "rgb.tif", grey = dir_ / "grey.tif";
  const std::string s = "'" + source_.string() + "'";
  // Three 203 x 61 sources are made: bilevel, 8-bit RGB and 8-bit grey. All are uncompressed, so
  // that tiffcp does all the coding.
  ASSERT_EQ(RunCommand("convert-im6.q16 " + s + " -resize 203x61! -monochrome -depth 1 -type bilevel -compress none '" +
                       bw.string() + "'"),
            0);
  ASSERT_EQ(RunCommand("convert-im6.q16 " + s + " -resize 203x61! -depth 8 -type TrueColor -compress none '" +
                       rgb.string() + "'"),
            0);
  ASSERT_EQ(RunCommand("convert-im6.q16 " + s + " -resize 203x61! -colorspace gray -depth 8 -compress none '" +
                       grey.string() + "'"),
            0);
  struct Case {
    const char* name;
    fs::path source;
    const char* options;
  };
  const std::vector<Case> cases = {
      {"group 3", bw, "-c g3:1d"},
      {"group 3 with fill bits", bw, "-c g3:1d:fill"},
      {"group 3 in reversed bit order", bw, "-c g3:1d -f lsb2msb"},
      {"deflate, bilevel", bw, "-c zip"},
      {"deflate, colour", rgb, "-c zip"},
      {"JPEG YCbCr", rgb, "-c jpeg"},
  };
  for (const Case& c : cases) {
    const fs::path coded = dir_ / "coded.tif", reference = dir_ / "reference.tif";
    // -r 16 makes strips of 16 rows, so each picture has several strips and a short last one.
    ASSERT_EQ(RunCommand(std::string("tiffcp ") + c.options + " -r 16 '" + c.source.string() + "' '" + coded.string() +
                         "' 2>/dev/null"),
              0)
        << c.name;
    // tiff2rgba writes uncompressed RGBA, which DecodeTiff copies without a decoder; that copy is
    // the reference.
    ASSERT_EQ(RunCommand("tiff2rgba -c none '" + coded.string() + "' '" + reference.string() + "' 2>/dev/null"), 0)
        << c.name;
    std::vector<std::string> warnings;
    const Raster ours = DecodeTiff(coded, &warnings);
    const Raster theirs = DecodeTiff(reference);
    ASSERT_EQ(ours.width, 203) << c.name;
    ASSERT_EQ(theirs.width, 203) << c.name;
    const Difference d = Compare(ours.pixels, theirs.pixels);
    // Every case must match to the byte, the JPEG one included, and the JPEG decoder must not
    // warn.
    EXPECT_EQ(d.largest, 0) << c.name << " (mean " << d.mean << ")";
    EXPECT_TRUE(warnings.empty()) << c.name << ": " << (warnings.empty() ? "" : warnings[0]);
  }
  // JPEG strips in RGB or grey are refused by the library's colour conversion.
  for (const auto& [name, source, options] : {std::tuple{"JPEG RGB", rgb, "-c jpeg:r"}, std::tuple{"JPEG grey", grey, "-c jpeg"}}) {
    const fs::path coded = dir_ / "coded.tif";
    ASSERT_EQ(RunCommand(std::string("tiffcp ") + options + " -r 16 '" + source.string() + "' '" + coded.string() +
                         "' 2>/dev/null"),
              0)
        << name;
    std::vector<std::string> warnings;
    EXPECT_THROW(DecodeTiff(coded, &warnings), EInvalidGraphic) << name;
  }
  // A two-dimensional Group 3 strip is refused, not misread.
  const fs::path twoD = dir_ / "g3_2d.tif";
  // No -r is given, so the strip layout is tiffcp's own; only the refusal is checked.
  ASSERT_EQ(RunCommand("tiffcp -c g3:2d '" + bw.string() + "' '" + twoD.string() + "' 2>/dev/null"), 0);
  EXPECT_THROW(DecodeTiff(twoD), EInvalidGraphic);
}

}  // namespace
