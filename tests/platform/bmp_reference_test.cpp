// BMP file images checked against ImageMagick: files it writes are read here
// pixel for pixel, and files written here read the same in ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/test_support.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

const char* kConvert = "convert-im6.q16";

struct Picture {
  int width = 0, height = 0;
  std::vector<TColor> pixels;  // row by row from the top
  TColor At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A picture of `colours` distinct colours spread over 9 x 5 pixels (odd width,
// so that rows need padding). With `fiveBits` every channel is a value that
// 5-bit fields (6 bits for green) hold exactly.
Picture Fixture(int colours, bool fiveBits = false) {
  Picture p{9, 5, {}};
  auto five = [](int v) { v &= 31; return (v << 3) | (v >> 2); };
  auto six = [](int v) { v &= 63; return (v << 2) | (v >> 4); };
  for (int i = 0; i < p.width * p.height; ++i) {
    int k = (i * 7) % colours;
    int r = (k * 37 + 11) % 256, g = (k * 91 + 5) % 256, b = (k * 53 + 200) % 256;
    if (colours == 2) r = g = b = k ? 255 : 0;
    if (fiveBits) r = five(r >> 3), g = six(g >> 2), b = five(b >> 3);
    p.pixels.push_back(RGB(uint8_t(r), uint8_t(g), uint8_t(b)));
  }
  return p;
}

void WritePpm(const Picture& p, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  for (TColor c : p.pixels) out << char(GetRValue(c)) << char(GetGValue(c)) << char(GetBValue(c));
}

Picture ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return {};
  for (int i = 0; i < p.width * p.height; ++i) {
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    p.pixels.push_back(RGB(rgb[0], rgb[1], rgb[2]));
  }
  return in ? p : Picture{};
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class BmpReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    dir_ = testsupport::MakeTempDir("bmpref");
  }

  // Runs ImageMagick; fails the test with its output when it fails.
  bool Convert(const std::string& args) {
    std::string out;
    int rc = testsupport::RunCommand(std::string(kConvert) + " " + args, &out);
    EXPECT_EQ(rc, 0) << args << "\n" << out;
    return rc == 0;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(BmpReference, ReadsWhatImageMagickWrites) {
  struct Case {
    const char* name;
    int colours;
    bool fiveBits;
    const char* options;  // ImageMagick options and output format
    int bits;             // expected bits per pixel in the file
    uint32_t infoSize;    // expected header size
    int compression;      // expected compression (-1: none in OS/2 headers)
    TPixelFormat pf;
  };
  const Case cases[] = {
      {"1-bit", 2, false, "-type Palette BMP3:", 1, 40, 0, pf1bit},
      {"4-bit", 16, false, "-type Palette BMP3:", 4, 40, 0, pf4bit},
      {"8-bit", 40, false, "-type Palette -compress none BMP3:", 8, 40, 0, pf8bit},
      {"8-bit RLE8", 40, false, "-type Palette BMP3:", 8, 40, 1, pf8bit},
      {"24-bit", 45, false, "-type TrueColor BMP3:", 24, 40, 0, pf24bit},
      {"OS/2 4-bit", 16, false, "-type Palette BMP2:", 4, 12, -1, pf4bit},
      {"OS/2 24-bit", 45, false, "-type TrueColor BMP2:", 24, 12, -1, pf24bit},
      {"V5 8-bit", 40, false, "-type Palette -compress none BMP:", 8, 124, 0, pf8bit},
      {"V5 32-bit bit fields", 45, false, "-alpha set BMP:", 32, 124, 3, pf32bit},
      {"V5 16-bit 5-6-5", 45, true, "-define bmp:subtype=RGB565 BMP:", 16, 124, 3, pf16bit},
      {"V5 16-bit 5-5-5", 45, true, "-define bmp:subtype=RGB555 BMP:", 16, 124, 3, pf15bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = Fixture(c.colours, c.fiveBits);
    if (c.pf == pf15bit)  // 5-bit green: drop its 6th bit
      for (TColor& px : pic.pixels) {
        int g = GetGValue(px) >> 3;
        px = RGB(GetRValue(px), uint8_t((g << 3) | (g >> 2)), GetBValue(px));
      }
    WritePpm(pic, dir_ / "in.ppm");
    fs::path bmp = dir_ / "im.bmp";
    if (!Convert((dir_ / "in.ppm").string() + " " + c.options + bmp.string())) continue;

    std::vector<uint8_t> file = FileBytes(bmp);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[14] | (file[15] << 8), int(c.infoSize)) << "ImageMagick wrote another header";
    const int bits = c.infoSize == 12 ? file[24] : file[28];
    EXPECT_EQ(bits, c.bits) << "ImageMagick wrote another depth";
    if (c.compression >= 0) {
      EXPECT_EQ(file[30], c.compression) << "ImageMagick used another compression";
    }

    TBitmap b;
    ASSERT_NO_THROW(b.LoadFromFile(bmp));
    EXPECT_EQ(b.PixelFormat(), c.pf);
    ASSERT_EQ(b.Width(), pic.width);
    ASSERT_EQ(b.Height(), pic.height);
    // ImageMagick truncates v * 31 / 255 when it packs 5-bit fields, one step
    // below the field we would write for some values: allow one step there.
    const int slack = c.bits == 16 ? 8 : 0;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        TColor got = b.GetPixel(x, y), want = pic.At(x, y);
        for (int shift : {0, 8, 16})
          ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), slack)
              << "pixel " << x << "," << y << ": " << std::hex << got << " instead of " << want;
      }
    if (c.pf == pf32bit) {
      EXPECT_EQ(b.ScanLine(0)[3], 255) << "the alpha byte is kept as stored";
    }
  }
}

TEST_F(BmpReference, ImageMagickReadsWhatWeWrite) {
  struct Case { const char* name; TPixelFormat pf; int colours; bool fiveBits; };
  const Case cases[] = {
      {"1-bit", pf1bit, 2, false},   {"4-bit", pf4bit, 16, false},   {"8-bit", pf8bit, 40, false},
      {"15-bit", pf15bit, 45, true}, {"16-bit", pf16bit, 45, true},  {"24-bit", pf24bit, 45, false},
      {"32-bit", pf32bit, 45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture pic = Fixture(c.colours, c.fiveBits);
    TBitmap b(pic.width, pic.height, c.pf);
    if (c.pf == pf1bit || c.pf == pf4bit || c.pf == pf8bit) {
      // The fixture's own colours as the palette, so every pixel is exact.
      std::vector<TRGBQuad> pal;
      for (TColor px : pic.pixels) {
        TRGBQuad q{GetBValue(px), GetGValue(px), GetRValue(px), 0};
        if (std::find(pal.begin(), pal.end(), q) == pal.end()) pal.push_back(q);
      }
      b.SetPalette(pal);
    }
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) b.SetPixel(x, y, pic.At(x, y));
    // Reading back through ours gives the colours written; ImageMagick must agree.
    Picture expected = pic;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) expected.pixels[size_t(y) * pic.width + x] = b.GetPixel(x, y);

    fs::path bmp = dir_ / "ours.bmp", ppm = dir_ / "back.ppm";
    b.SaveToFile(bmp);
    // -alpha off: the 4th byte of 32-bit pixels is ours, not ImageMagick's alpha.
    if (!Convert(bmp.string() + " -alpha off -depth 8 " + ppm.string())) continue;
    Picture back = ReadPpm(ppm);
    ASSERT_EQ(back.width, pic.width);
    ASSERT_EQ(back.height, pic.height);
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        ASSERT_EQ(back.At(x, y), expected.At(x, y)) << "pixel " << x << "," << y;
  }
}
