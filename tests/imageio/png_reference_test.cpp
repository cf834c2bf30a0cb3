// The PNG codec against ImageMagick, vips and pngcheck: files ImageMagick
// writes in every colour type, bit depth, interlace and transparency (made
// here at test time) read as ImageMagick and vips read them, and what the
// writer makes passes pngcheck and reads identically in ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imageio/rgba_pictures.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// Fixture for both tests: each test is skipped unless the ImageMagick 6 converter is on the path,
// because every case compares against how ImageMagick reads the file.
class PngReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
    // The codec library is initialised here and finalised in TearDown, so the pair brackets each
    // test body.
    IEInitialize();
    // Each test gets a fresh scratch directory; PAM sources, converted files, raw dumps and
    // written PNGs all go there and are overwritten case by case.
    dir_ = testsupport::MakeTempDir("pngref");
  }
  void TearDown() override { IEFinalize(); }
  fs::path dir_;
};

// 23 x 17 pixels: `colours` distinct colours (0: every pixel its own), alpha
// of every level (2), one level per colour (3), of two levels (1) or none (0).
rgba::Picture Source(int colours, int alphaKind, bool grey) {
  rgba::Picture p{23, 17, {}};
  // Pixels are four bytes, RGBA, row after row, so the buffer holds 23 * 17 * 4 = 1564 bytes.
  p.data.resize(23 * 17 * 4);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      // With a colour count, k cycles through (x*3 + y*7) mod colours: x = 1, y = 1, colours = 4
      // gives 10 mod 4 = 2. With 0, k is x*17 + y, distinct for every pixel up to 390, and the
      // byte casts below then wrap it.
      const int k = colours ? (x * 3 + y * 7) % colours : x * 17 + y;
      uint8_t* o = p.At(x, y);
      // For k = 2: red is 2*37 + 11 = 85, green 2*91 + 5 = 187, and blue 2*53 + 200 = 306, which
      // wraps to 50.
      o[0] = uint8_t(k * 37 + 11), o[1] = uint8_t(k * 91 + 5), o[2] = uint8_t(k * 53 + 200);
      // Grey copies red into green and blue, so a grey picture has only as many distinct levels as
      // red has.
      if (grey) o[1] = o[2] = o[0];
      switch (alphaKind) {
        case 0: o[3] = 255; break;
        // Kind 1 makes every pixel whose x + y is divisible by 4 fully transparent and leaves the
        // rest opaque.
        case 1: o[3] = (x + y) % 4 ? 255 : 0; break;
        case 2: o[3] = uint8_t(x * 11 + y * 3); break;
        // Any other kind (3 in the cases) gives alpha 6k. Alpha then follows the colour index, so
        // each palette entry has one alpha level.
        default: o[3] = uint8_t(k * 6); break;
      }
    }
  return p;
}

using Decoded = TCodecRun;

// Reads a file with the project's own PNG decoder and returns the bitmap, parameters and abort
// state that ReadBytes gathers.
Decoded DecodeFile(const fs::path& path) {
  return ReadBytes(FileBytes(path), [](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    DecodePNG(s, *r.bitmap, *r.params, false, progress);
  });
}

// vips' reading of a file: size, bands and format from vipsheader
// ("name: WxH uchar, 4 bands, ..."), pixels from rawsave.
rgba::Picture Vips(const fs::path& file, const fs::path& scratch) {
  std::string header;
  testsupport::RunCommand("vipsheader " + rgba::Quote(file) + " 2>/dev/null", &header);
  // The size, format and band count follow the last ": " in the header line. If any of the four
  // fields fails to scan, an empty picture is returned and the comparison reports it.
  const size_t colon = header.rfind(": ");
  int w = 0, h = 0, bands = 0;
  char format[32] = {};
  if (colon == std::string::npos ||
      std::sscanf(header.c_str() + colon + 2, "%dx%d %31[a-z], %d bands", &w, &h, format, &bands) != 4)
    return {};
  // Only "ushort" is read as two bytes per sample; every other format name is taken as one byte.
  const bool shorts = std::string(format) == "ushort";
  const fs::path raw = scratch / "vips.raw";
  // The old dump is removed first, so a failed rawsave cannot leave a dump from an earlier case to
  // be read.
  fs::remove(raw);
  // Band counts outside 1..4 are refused because the loop below maps at most four bands into RGBA.
  if (w <= 0 || h <= 0 || bands < 1 || bands > 4 ||
      testsupport::RunCommand("vips rawsave " + rgba::Quote(file) + " " + rgba::Quote(raw) + " 2>/dev/null") != 0)
    return {};
  std::ifstream in(raw, std::ios::binary);
  const int bytes = shorts ? 2 : 1;
  std::vector<uint8_t> data(size_t(w) * h * bands * bytes);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  rgba::Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    int v[4] = {0, 0, 0, 255};
    for (int c = 0; c < bands; ++c) {
      const size_t at = (i * bands + c) * bytes;
      // 16-bit samples are assembled low byte first and scaled to 8 bits with rounding. 65535
      // gives 255, and 32768 gives (32768*255 + 32767) / 65535 = 128.
      v[c] = shorts ? ((data[at] | data[at + 1] << 8) * 255 + 32767) / 65535 : data[at];
    }
    uint8_t* o = &p.data[i * 4];
    // One band is grey and two are grey plus alpha. Grey fills all three colour channels, and a
    // picture without an alpha band gets 255.
    if (bands <= 2) {
      o[0] = o[1] = o[2] = uint8_t(v[0]);
      o[3] = uint8_t(bands == 2 ? v[1] : 255);
    } else {
      o[0] = uint8_t(v[0]), o[1] = uint8_t(v[1]), o[2] = uint8_t(v[2]);
      o[3] = uint8_t(bands == 4 ? v[3] : 255);
    }
  }
  return p;
}

// For each case, plain and interlaced: a PAM source is written, converted to PNG, checked in its
// IHDR, decoded by the codec and compared with ImageMagick and, when present, vips.
TEST_F(PngReferenceTest, ImageMagickFilesReadAsImageMagickAndVipsReadThem) {
  struct Case {
    int colorType, depth;
    int colours;    // of the source picture
    int alphaKind;  // see Source
    bool grey;
    bool netpbm = false;  // made by pnmtopng (ImageMagick writes small palettes at 4 bits)
  };
  // The low-depth grey and palette cases limit the colour count to what the depth holds: 2 at 1
  // bit, 4 at 2 bits, 16 at 4 bits.
  const Case cases[] = {
      {0, 1, 2, 0, true},   {0, 2, 4, 0, true},    {0, 4, 16, 0, true},    {0, 8, 0, 0, true},
      {0, 16, 0, 0, true},  {0, 8, 0, 1, true},    {2, 8, 0, 0, false},    {2, 16, 0, 0, false},
      {2, 8, 30, 1, false}, {3, 1, 2, 0, false, true}, {3, 2, 4, 0, false, true}, {3, 4, 12, 0, false},
      {3, 8, 200, 0, false}, {3, 8, 40, 1, false}, {3, 8, 40, 3, false},   {4, 8, 0, 2, true},
      {4, 16, 0, 2, true},  {6, 8, 0, 2, false},   {6, 16, 0, 2, false},
  };
  // A missing vips only narrows the comparison to ImageMagick; a missing ImageMagick was handled
  // by skipping in SetUp.
  const bool haveVips = testsupport::HaveTool("vips") && testsupport::HaveTool("vipsheader");
  if (!haveVips) std::cout << "vips is not installed: ImageMagick only\n";
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      const std::string name = "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) +
                               " alpha " + std::to_string(c.alphaKind) + (interlaced ? " interlaced" : "");
      const fs::path source = dir_ / "source.pam", file = dir_ / "made.png";
      rgba::WritePam(Source(c.colours, c.alphaKind, c.grey), source);
      // The old PNG is removed so that the previous case's output cannot be decoded in place of
      // this one.
      fs::remove(file);
      std::string cmd;
      if (c.netpbm) {
        // Cases made by pnmtopng are skipped without a message when that tool is absent.
        if (!testsupport::HaveTool("pnmtopng")) continue;
        // pamtopnm drops the alpha channel, which matches these cases because both have alpha kind
        // 0.
        cmd = "pamtopnm " + rgba::Quote(source) + " 2>/dev/null | pnmtopng" + (interlaced ? " -interlace" : "") + " > " +
              rgba::Quote(file) + " 2>/dev/null";
      } else {
        // For opaque sources, "-alpha off" keeps ImageMagick from writing an alpha channel. The
        // png:color-type and png:bit-depth defines force the exact form under test.
        cmd = "convert-im6.q16 " + rgba::Quote(source) + (c.alphaKind == 0 ? " -alpha off" : "") +
              " -define png:color-type=" + std::to_string(c.colorType) + " -define png:bit-depth=" +
              std::to_string(c.depth) + (interlaced ? " -interlace PNG " : " ") + rgba::Quote(file) + " 2>/dev/null";
      }
      ASSERT_EQ(testsupport::RunCommand(cmd), 0) << name;
      std::vector<uint8_t> bytes;
      {
        TMemoryStream m;
        m.LoadFromFile(file);
        bytes.assign(m.Memory(), m.Memory() + m.Size());
      }
      // IHDR follows the 8-byte signature and the chunk's length and type fields. Bit depth is
      // therefore byte 24, colour type byte 25 and interlace method byte 28, so at least 29 bytes
      // are needed.
      ASSERT_GT(bytes.size(), 28u);
      // These checks confirm that the tool really produced the form the case names, so each case
      // exercises the intended decoder path.
      EXPECT_EQ(bytes[25], c.colorType) << name << ": the fixture has another colour type";
      EXPECT_EQ(bytes[24], c.depth) << name << ": the fixture has another depth";
      EXPECT_EQ(bytes[28], interlaced ? 1 : 0) << name;

      const Decoded d = DecodeFile(file);
      ASSERT_FALSE(d.aborted) << name;
      const rgba::Picture ours = rgba::FromBitmap(*d.bitmap);
      // 16-bit cases allow one step, because the pictures are compared at 8 bits and the readers
      // may round a 16-bit sample differently.
      const int tolerance = c.depth == 16 ? 1 : 0;
      const rgba::Picture im = rgba::ImageMagick(file.string(), dir_);
      // Compare returns an empty string on a match, and otherwise a description that is printed
      // with the case name.
      EXPECT_EQ(rgba::Compare(ours, im, tolerance), "") << name << " against ImageMagick";
      if (haveVips) {
        EXPECT_EQ(rgba::Compare(ours, Vips(file, dir_), tolerance), "") << name << " against vips";
      }
    }
}

// Each case fills a bitmap, encodes it with the project's writer, has pngcheck verify the file,
// then requires the codec and ImageMagick to read identical pixels.
TEST_F(PngReferenceTest, WrittenFilesPassPngcheckAndReadIdenticallyInImageMagick) {
  if (!testsupport::HaveTool("pngcheck")) GTEST_SKIP() << "pngcheck is not installed";
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    int colours, alphaKind;
    // samples and bits choose the output form. One sample on an RGB bitmap asks for a palette,
    // with bits as its index depth.
    int samples, bits;
  };
  const Case cases[] = {
      {"RGB", ieRGB24, 0, 0, 3, 8},
      {"RGB with alpha", ieRGB24, 0, 2, 3, 8},
      {"palette 8 bits", ieRGB24, 0, 0, 1, 8},
      {"palette 4 bits", ieRGB24, 16, 0, 1, 4},
      {"palette 2 bits", ieRGB24, 4, 0, 1, 2},
      {"palette with transparency", ieRGB24, 0, 2, 1, 8},
      {"grey 8", ieGray8, 0, 0, 1, 8},
      {"grey 4", ieGray8, 0, 0, 1, 4},
      {"grey 16", ieGray16, 0, 0, 1, 16},
      {"grey with alpha", ieGray8, 0, 2, 1, 8},
      {"one bit", ieBW1, 2, 0, 1, 1},
      {"two colours in one bit", ieRGB24, 2, 0, 1, 1},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      const std::string name = std::string(c.name) + (interlaced ? " interlaced" : "");
      // Every layout other than RGB gets a grey source, so the later grey and 1-bit conversions
      // start from equal channels.
      const rgba::Picture src = Source(c.colours, c.alphaKind, c.layout != ieRGB24);
      TIEBitmap picture(src.width, src.height, ieRGB24);
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
          const uint8_t* p = src.At(x, y);
          // The picture's channels are passed to TIERGB in reverse order.
          picture.SetPixelRGB24(x, y, TIERGB{p[2], p[1], p[0]});
          // Alpha is set only for cases that have it.
          if (c.alphaKind) picture.SetAlphaAt(x, y, p[3]);
        }
      // The conversion comes after filling because the pixels are written through RGB setters.
      if (c.layout != ieRGB24) picture.SetPixelFormat(c.layout);
      TIOParamsVals params;
      params.SAMPLESPERPIXEL = c.samples;
      params.BITSPERSAMPLE = c.bits;
      params.PNG_INTERLACED = interlaced;
      // A text key and value are added so that pngcheck also checks the text chunk the writer
      // emits.
      params.PNG_TEXTKEYS.Add("Comment");
      params.PNG_TEXTVALUES.Add("written by the test");
      TMemoryStream s;
      bool aborted = false;
      TIEProgressRec progress;
      // The encoder reports failures through this flag, which is checked right after encoding.
      progress.Aborting = &aborted;
      EncodePNG(s, picture, params, progress);
      ASSERT_FALSE(aborted) << name;
      const fs::path file = dir_ / "ours.png";
      s.SaveToFile(file);

      std::string report;
      // Both the exit status and the report text are checked, and the full report is printed on
      // failure.
      EXPECT_EQ(testsupport::RunCommand("pngcheck -v " + rgba::Quote(file) + " 2>&1", &report), 0) << name << "\n" << report;
      EXPECT_NE(report.find("No errors detected"), std::string::npos) << name << "\n" << report;

      const Decoded d = DecodeFile(file);
      ASSERT_FALSE(d.aborted) << name;
      // The tolerance is 0: the codec and ImageMagick must agree exactly on every channel, alpha
      // included.
      EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*d.bitmap), rgba::ImageMagick(file.string(), dir_), 0), "") << name;
    }
}

}  // namespace
