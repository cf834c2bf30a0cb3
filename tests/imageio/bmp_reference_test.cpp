// The BMP codec against ImageMagick and netpbm: files they write (made here at
// test time) read as their own decoders read them, and files written here
// read identically in ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/bmp_codec.h"
#include "imageio/codec_support.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_render.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// The ImageMagick program that every test here runs through the shell; each test that needs it
// skips when testsupport::HaveTool does not find it.
const char* kConvert = "convert-im6.q16";

// Pixels row by row from the top, red, green, blue(, alpha) bytes.
struct Picture {
  // The defaults describe an empty three-channel picture; ReadPnm returns exactly this for any
  // header it rejects, so a width of 0 marks failure.
  int width = 0, height = 0, channels = 3;
  std::vector<uint8_t> data;
  // Offset of pixel (x, y) in data, with no bounds check: for width 9 and 3 channels, pixel (2, 1)
  // starts at (1 * 9 + 2) * 3 = 33.
  const uint8_t* At(int x, int y) const { return &data[(size_t(y) * width + x) * channels]; }
};

// `colours` distinct colours over 9 x 5 pixels (odd width: rows need padding).
// Two colours are black and white.
Picture Fixture(int colours, bool withAlpha = false) {
  // Width 9 at 3 bytes per pixel gives 27-byte rows, which a BMP pads to 28; 45 is 9 times 5.
  Picture p{9, 5, withAlpha ? 4 : 3, {}};
  for (int i = 0; i < 45; ++i) {
    // Stepping by 7 modulo the colour count scatters the colour indices over the picture: for 40
    // colours, pixel 6 gets k = 42 % 40 = 2, so red 85, green 187 and blue 2 * 53 + 200 = 306,
    // stored as 50.
    const int k = (i * 7) % colours;
    uint8_t r = uint8_t(k * 37 + 11), g = uint8_t(k * 91 + 5), b = uint8_t(k * 53 + 200);
    // With two colours k is i % 2, so the pixels alternate between black and white, as a 1-bit BMP
    // needs.
    if (colours == 2) r = g = b = k ? 255 : 0;
    p.data.insert(p.data.end(), {r, g, b});
    // Alpha runs 3, 8, 13, ... up to 223 over the 45 pixels, so no pixel is fully transparent or
    // fully opaque.
    if (withAlpha) p.data.push_back(uint8_t(i * 5 + 3));
  }
  return p;
}

// Writes binary PPM (P6) for three channels and PAM (P7) with an RGB_ALPHA tuple type for four,
// both with maxval 255, followed by the raw bytes of data.
void WritePnm(const Picture& p, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  if (p.channels == 3)
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
  else
    out << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(p.data.data()), std::streamsize(p.data.size()));
}

// Reads P6 and P7 (RGB or RGB_ALPHA, maxval 255).
Picture ReadPnm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  Picture p;
  int maxval = 0;
  if (magic == "P6") {
    in >> p.width >> p.height >> maxval;
    // Consumes the single whitespace byte after maxval; without this step the pixel bytes would be
    // read one byte early.
    in.get();
  } else if (magic == "P7") {
    std::string key;
    int depth = 0;
    // Reads header tokens up to ENDHDR; for unknown keys such as TUPLTYPE, the rest of the line is
    // skipped.
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> p.width;
      else if (key == "HEIGHT") in >> p.height;
      else if (key == "DEPTH") in >> depth;
      else if (key == "MAXVAL") in >> maxval;
      else std::getline(in, key);
    }
    // Skips the newline after ENDHDR.
    in.get();
    p.channels = depth;
  }
  // Anything else gives an empty Picture, including a magic other than P6 or P7 (maxval stays 0);
  // the callers check its width.
  if (maxval != 255 || p.width <= 0 || (p.channels != 3 && p.channels != 4)) return {};
  p.data.resize(size_t(p.width) * p.height * p.channels);
  // A short file leaves the tail of data as the zeros that resize put there.
  in.read(reinterpret_cast<char*>(p.data.data()), std::streamsize(p.data.size()));
  return p;
}

// Returns the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What our decoder produced: the abort flag its progress record points at, the bitmap, and the
// parameters it fills in.
struct Ours {
  bool aborted = false;
  TIEBitmap bmp;
  TIOParamsVals params;
};

void DecodeFile(const fs::path& path, Ours& o) {
  const auto bytes = ReadFile(path);
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  // Write leaves the position at the end, but the decoder must start at byte 0.
  s.SetPosition(0);
  TIEProgressRec progress;
  // The decoder reports a refusal through this flag; callers assert that it stayed false.
  progress.Aborting = &o.aborted;
  std::unique_ptr<TIEMask> mask;
  DecodeBMP(s, o.bmp, 0, false, mask, false, false, progress, o.params);
  // Any mask the decoder hands back is copied into the bitmap's alpha, where Compare and the alpha
  // test read transparency.
  IECopyMaskToAlpha(o.bmp, mask.get());
}

// Our picture against the reference, channel by channel; `tolerance` for
// formats whose channels have fewer than 8 bits.
void Compare(TIEBitmap& ours, const Picture& ref, int tolerance, const std::string& what) {
  // An ASSERT in a helper returns only from Compare, so a mismatch ends this comparison while the
  // calling loop goes on to its next case.
  ASSERT_EQ(ours.GetWidth(), ref.width) << what;
  ASSERT_EQ(ours.GetHeight(), ref.height) << what;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const TIERGB c = ours.GetPixelAsRGB(x, y);
      const uint8_t* r = ref.At(x, y);
      const int ch[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k)
        ASSERT_LE(std::abs(ch[k] - int(r[k])), tolerance)
            << what << ": pixel " << x << "," << y << " channel " << k << " is " << ch[k] << ", reference " << int(r[k]);
      // Alpha is checked only when the reference has it; a picture without an alpha channel counts
      // as fully opaque, 255.
      if (ref.channels == 4) {
        const int a = ours.HasAlphaChannel() ? ours.GetAlphaAt(x, y) : 255;
        ASSERT_EQ(a, int(r[3])) << what << ": alpha at " << x << "," << y;
      }
    }
}

// Single quotes keep a path with spaces as one shell argument.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

class BMPReference : public ::testing::Test {
 protected:
  // Each test gets a fresh directory; the cases of one test reuse and overwrite the same file
  // names in it.
  void SetUp() override { dir_ = testsupport::MakeTempDir("bmpref"); }
  fs::path dir_;
};

// Files made by ImageMagick's BMP2 (OS/2 1.x), BMP3 (Windows 3) and BMP (V5)
// writers, read as ImageMagick reads them.
TEST_F(BMPReference, ImageMagickFilesReadAsImageMagickReadsThem) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  // tolerance is passed to Compare; wantBits is the bit count that the produced file must declare.
  struct Case {
    const char* name;
    int colours;
    bool alpha;
    const char* options;
    const char* format;
    int tolerance;
    int wantBits;
  } cases[] = {
      {"24-bit OS/2", 1000, false, "", "BMP2", 0, 24},
      {"24-bit Windows 3", 1000, false, "", "BMP3", 0, 24},
      {"24-bit V5", 1000, false, "", "BMP", 0, 24},
      {"8-bit palette", 40, false, "-type Palette", "BMP3", 0, 8},
      {"8-bit palette OS/2", 40, false, "-type Palette", "BMP2", 0, 8},
      {"4-bit palette", 12, false, "-type Palette", "BMP3", 0, 4},
      {"RLE8", 40, false, "-type Palette -compress RLE", "BMP3", 0, 8},
      {"1-bit", 2, false, "-type Bilevel", "BMP3", 0, 1},
      {"32-bit with alpha", 1000, true, "", "BMP", 0, 32},
      // 16-bit fields are moved up to the byte's top bits, the low bits 0:
      // up to 7 below a reader that widens them.
      {"16-bit 5-6-5", 1000, false, "-define bmp:subtype=RGB565", "BMP", 7, 16},
      {"16-bit 5-5-5", 1000, false, "-define bmp:subtype=RGB555", "BMP", 7, 16},
  };
  for (const auto& c : cases) {
    const Picture src = Fixture(c.colours, c.alpha);
    // PPM has no alpha, so the alpha cases go through PAM.
    const fs::path in = dir_ / (std::string("src") + (c.alpha ? ".pam" : ".ppm"));
    const fs::path bmp = dir_ / "im.bmp";
    const fs::path back = dir_ / (c.alpha ? "back.pam" : "back.ppm");
    WritePnm(src, in);
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(in) + " " + c.options + " " + c.format + ":" +
                                      Q(bmp)),
              0)
        << c.name;
    const auto bytes = ReadFile(bmp);
    // More than 30 bytes, so that offsets 24 and 28 below exist.
    ASSERT_GT(bytes.size(), 30u) << c.name;
    // Offset 14 holds the info header's size. A size of 12 is the OS/2 1.x header, whose bit count
    // sits at 14 + 10 = 24; the larger headers keep it at 14 + 14 = 28. Only the low byte of the
    // two-byte field is read, which is enough for 32 and below.
    const int bits = (bytes[14] == 12) ? bytes[24] : bytes[28];
    // EXPECT rather than ASSERT: a different depth is reported, but the decoded picture is still
    // compared.
    EXPECT_EQ(bits, c.wantBits) << c.name << ": ImageMagick chose another depth";
    // -depth 8 makes ImageMagick write maxval 255, the only maxval ReadPnm accepts.
    ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(bmp) + " -depth 8 " +
                                      (c.alpha ? "pam:" : "ppm:") + Q(back)),
              0)
        << c.name;
    const Picture ref = ReadPnm(back);
    ASSERT_GT(ref.width, 0) << c.name;
    Ours o;
    // Our decoder reads the same file ImageMagick just decoded, and its result must match
    // ImageMagick's within the case's tolerance.
    DecodeFile(bmp, o);
    ASSERT_FALSE(o.aborted) << c.name;
    Compare(o.bmp, ref, c.tolerance, c.name);
  }
}

// Files made by netpbm's ppmtobmp, read as bmptoppm reads them.
TEST_F(BMPReference, NetpbmFilesReadAsNetpbmReadsThem) {
  if (!testsupport::HaveTool("ppmtobmp") || !testsupport::HaveTool("bmptoppm"))
    GTEST_SKIP() << "netpbm (ppmtobmp, bmptoppm) is not installed; skipping";
  struct Case {
    int bpp;
    int colours;
  } cases[] = {{1, 2}, {4, 16}, {4, 5}, {8, 200}, {8, 40}, {24, 1000}};
  for (const auto& c : cases) {
    // Every case is written in both the Windows and the OS/2 form.
    for (const char* kind : {"-windows", "-os2"}) {
      const std::string what = std::to_string(c.bpp) + " bits " + kind + ", " + std::to_string(c.colours) + " colours";
      const Picture src = Fixture(c.colours);
      const fs::path in = dir_ / "src.ppm", bmp = dir_ / "nb.bmp", back = dir_ / "back.ppm";
      WritePnm(src, in);
      ASSERT_EQ(testsupport::RunCommand("ppmtobmp -quiet -bpp " + std::to_string(c.bpp) + " " + kind + " " + Q(in) +
                                        " > " + Q(bmp)),
                0)
          << what;
      // ppmtoppm rewrites netpbm's output as PPM, so ReadPnm gets P6 whatever format bmptoppm
      // chose.
      ASSERT_EQ(testsupport::RunCommand("bmptoppm -quiet " + Q(bmp) + " | ppmtoppm > " + Q(back)), 0) << what;
      const Picture ref = ReadPnm(back);
      ASSERT_GT(ref.width, 0) << what;
      Ours o;
      DecodeFile(bmp, o);
      ASSERT_FALSE(o.aborted) << what;
      // The decoder's BMP_VERSION tells the two forms apart: 2 for the OS/2 file, 1 for the
      // Windows one.
      EXPECT_EQ(o.params.BMP_VERSION, std::string(kind) == "-os2" ? 2 : 1) << what;
      Compare(o.bmp, ref, 0, what);
    }
  }
}

// What we write, ImageMagick reads as we do.
TEST_F(BMPReference, WhatWeWriteImageMagickReadsIdentically) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  struct Case {
    int bitsPerSample, samples, colours;
    bool alpha;
  } cases[] = {{1, 1, 2, false}, {4, 1, 16, false}, {8, 1, 40, false}, {8, 3, 1000, false}, {8, 4, 1000, true}};
  for (const auto& c : cases) {
    // 1, 2 and 3 are passed to the encoder as BMP_VERSION; 3 is the form with the 64-byte OS/2 2.x
    // header described below.
    for (int version : {1, 2, 3}) {
      // ImageMagick reads the palette after a 64-byte OS/2 2.x header as 3-byte
      // entries; the format has 4-byte entries there, as we write them. Only
      // the depths without a palette are compared in that form.
      if (version == 3 && c.samples == 1) continue;
      // Each form is written with BMP_COMPRESSION 0 and with 1.
      for (int compression : {0, 1}) {
        const std::string what = std::to_string(c.bitsPerSample) + "/" + std::to_string(c.samples) + ", version " +
                                 std::to_string(version) + ", compression " + std::to_string(compression);
        // The picture, through our own reader of a PNM copy: 24-bit, alpha apart.
        const Picture src = Fixture(c.colours, c.alpha);
        // The source always goes in as 24-bit RGB, with alpha set separately; the encoder reduces
        // it to the depth given in params.
        TIEBitmap pic(src.width, src.height, ieRGB24);
        for (int y = 0; y < src.height; ++y)
          for (int x = 0; x < src.width; ++x) {
            const uint8_t* p = src.At(x, y);
            // The PNM bytes are red, green, blue, and TIERGB is filled blue first, as Compare's
            // reading of c.r, c.g and c.b requires.
            pic.SetPixelRGB24(x, y, TIERGB{p[2], p[1], p[0]});
            if (c.alpha) pic.SetAlphaAt(x, y, p[3]);
          }
        TIOParamsVals params;
        params.BITSPERSAMPLE = c.bitsPerSample;
        params.SAMPLESPERPIXEL = c.samples;
        params.BMP_VERSION = uint8_t(version);
        params.BMP_COMPRESSION = uint8_t(compression);
        params.DPIX = params.DPIY = 96;
        TMemoryStream s;
        bool aborted = false;
        TIEProgressRec progress;
        progress.Aborting = &aborted;
        // Writes into memory; the abort flag reports a refusal of the chosen combination.
        EncodeBMP(s, pic, params, progress);
        ASSERT_FALSE(aborted) << what;
        const fs::path bmp = dir_ / "ours.bmp", back = dir_ / (c.alpha ? "back.pam" : "back.ppm");
        s.SaveToFile(bmp);
        ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(bmp) + " -depth 8 " +
                                          (c.alpha ? "pam:" : "ppm:") + Q(back)),
                  0)
            << what;
        const Picture ref = ReadPnm(back);
        ASSERT_GT(ref.width, 0) << what;
        // First the source picture is compared, with tolerance 0, against ImageMagick's reading of
        // our file, so a lossy or wrong encoding fails here.
        Compare(pic, ref, 0, what);
        Ours o;
        DecodeFile(bmp, o);
        ASSERT_FALSE(o.aborted) << what;
        // Then our decoder must agree with ImageMagick on the same bytes.
        Compare(o.bmp, ref, 0, what + ", read back here");
      }
    }
  }
}

}  // namespace

// A 32-bit BMP with alpha written by ImageMagick shows its transparency:
// rendered over white it looks as ImageMagick flattens it over white.
TEST_F(BMPReference, ThirtyTwoBitAlphaRendersWithItsTransparency) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  const fs::path bmp = dir_ / "alpha.bmp", flat = dir_ / "flat.ppm";
  // A 7 x 4 gradient from opaque red to blue at alpha 0.2, written as a BMP with its alpha.
  ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) +
                                    " -size 7x4 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.2)' " + Q(bmp)),
            0);
  // The reference is ImageMagick's own composite over white, at 8 bits.
  ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " " + Q(bmp) + " -background white -flatten -depth 8 ppm:" +
                                    Q(flat)),
            0);
  const Picture ref = ReadPnm(flat);
  ASSERT_EQ(ref.width, 7);
  Ours o;
  DecodeFile(bmp, o);
  ASSERT_FALSE(o.aborted);
  // Without an alpha channel, the render would cover the white with plain colour and the
  // comparison would fail.
  ASSERT_TRUE(o.bmp.HasAlphaChannel());
  EXPECT_FALSE(o.bmp.GetAlphaChannel()->Full()) << "the alpha channel is not marked opaque";
  TIEBitmap white(7, 4, ieRGB24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) white.SetPixelRGB24(x, y, TIERGB{255, 255, 255});
  // Draws the decoded picture over the canvas from source rectangle 0, 0, 7, 4 into the same
  // destination rectangle, so no scaling is involved.
  RenderToTIEBitmap(o.bmp, white, 0, 0, 7, 4, 0, 0, 7, 4, 255, rfNone);
  // The render blends with a shift by 8 bits, ImageMagick divides by 255.
  Compare(white, ref, 2, "rendered over white");
}

// Variants other programs write that ImageMagick may not read: a 2-bit
// palette (Windows CE) and a PNG inside a BMP. Each is decoded as its bytes
// say or refused with a reason, never shown black.
TEST_F(BMPReference, TwoBitPalettesAndPngInsideEitherDecodeOrSayWhy) {
  if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed; skipping";
  // Appends x as n little-endian bytes: le(v, 0x1234, 2) appends 0x34, then 0x12.
  auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
  };
  // Builds a whole BMP: a 14-byte file header, a 40-byte Windows info header, the palette at 4
  // bytes per entry, and then the pixel data.
  auto file = [&](int w, int h, int bits, uint32_t compression, const std::vector<uint8_t>& palette,
                  const std::vector<uint8_t>& data) {
    std::vector<uint8_t> info;
    // Info header fields in order: header size 40, width, height (positive, so rows are stored
    // bottom first), one plane, and the bit count.
    le(info, 40, 4), le(info, uint32_t(w), 4), le(info, uint32_t(h), 4), le(info, 1, 2), le(info, uint32_t(bits), 2);
    // Compression, data size, and 2835 pixels per metre both ways (about 72 dpi).
    le(info, compression, 4), le(info, uint32_t(data.size()), 4), le(info, 2835, 4), le(info, 2835, 4);
    // Colours used is the palette's entry count; important colours is 0.
    le(info, uint32_t(palette.size() / 4), 4), le(info, 0, 4);
    std::vector<uint8_t> f = {'B', 'M'};
    // Pixel data start after both headers and the palette: 14 + 40 + 16 = 70 for the four-entry
    // palette below, and 54 for the PNG.
    const uint32_t offset = uint32_t(14 + info.size() + palette.size());
    // File size, the two reserved words written as one zero, then the data offset.
    le(f, offset + uint32_t(data.size()), 4), le(f, 0, 4), le(f, offset, 4);
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), palette.begin(), palette.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
  };
  // 2 bits, 6 x 2: stored bottom row 0 1 2 3 3 3, top row 3 2 1 0 1 3.
  const std::vector<uint8_t> palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black red green blue
  // 6 pixels at 2 bits make 12 bits, padded to 4 bytes per row, so two rows take 8 bytes.
  const std::vector<uint8_t> twoBitData = {0x1B, 0xF0, 0, 0, 0xE4, 0x70, 0, 0};
  const fs::path png = dir_ / "inner.png";
  // A 4 x 3 solid red PNG, wrapped whole as the pixel data of a BMP with compression 5 and bit
  // count 0, the BMP form for an embedded PNG.
  ASSERT_EQ(testsupport::RunCommand(std::string(kConvert) + " -size 4x3 xc:red " + Q(png)), 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<TIERGB>> expected;  // rows from the top; empty: refusal expected
  } cases[] = {
      {"2-bit palette", file(6, 2, 2, 0, palette, twoBitData),
       {{TIERGB{255, 0, 0}, TIERGB{0, 255, 0}, TIERGB{0, 0, 255}, TIERGB{0, 0, 0}, TIERGB{0, 0, 255}, TIERGB{255, 0, 0}},
        {TIERGB{0, 0, 0}, TIERGB{0, 0, 255}, TIERGB{0, 255, 0}, TIERGB{255, 0, 0}, TIERGB{255, 0, 0}, TIERGB{255, 0, 0}}}},
      {"PNG inside", file(4, 3, 0, 5, {}, ReadFile(png)),
       std::vector<std::vector<TIERGB>>(3, std::vector<TIERGB>(4, TIERGB{0, 0, 255}))},
  };
  for (const Case& c : cases) {
    const fs::path bmp = dir_ / "variant.bmp", back = dir_ / "variant.ppm";
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    // Only ImageMagick's exit status decides which reference is used; its messages are discarded.
    const bool theyRead = testsupport::RunCommand(std::string(kConvert) + " " + Q(bmp) + " -depth 8 ppm:" + Q(back) +
                                                  " 2>/dev/null") == 0;
    TMemoryStream s;
    s.Write(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(0);
    Ours o;
    std::string reason;
    TIEProgressRec progress;
    progress.Aborting = &o.aborted;
    // Reason receives the decoder's explanation when it aborts.
    progress.Reason = &reason;
    std::unique_ptr<TIEMask> mask;
    DecodeBMP(s, o.bmp, 0, false, mask, false, false, progress, o.params);
    IECopyMaskToAlpha(o.bmp, mask.get());
    // A refusal passes only if it gives a reason and the case is listed with no expected rows.
    if (o.aborted) {
      EXPECT_FALSE(reason.empty()) << c.what << ": refused, and says why";
      EXPECT_TRUE(c.expected.empty()) << c.what << " should decode: " << reason;
      continue;
    }
    // When ImageMagick decodes the file, its output is the reference; otherwise the hand-written
    // rows are.
    if (theyRead) {
      Compare(o.bmp, ReadPnm(back), 0, c.what);
    } else {
      ASSERT_FALSE(c.expected.empty()) << c.what << " decoded where a refusal was expected";
      // The expected rows run from the top, so a row-order mistake shows up as wrong pixels here.
      ASSERT_EQ(o.bmp.GetHeight(), int(c.expected.size())) << c.what;
      for (size_t y = 0; y < c.expected.size(); ++y)
        for (size_t x = 0; x < c.expected[y].size(); ++x)
          EXPECT_EQ(o.bmp.GetPixelAsRGB(int(x), int(y)), c.expected[y][x]) << c.what << " at " << x << "," << y;
    }
  }
}
