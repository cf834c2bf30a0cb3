// The picture classes against independent tools: GIF files checked by
// giftext and decoded by ImageMagick, PNG files checked by pngcheck, and PNG,
// Targa and icon files in both directions against ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/color_reduction.h"
#include "formats/gif_image.h"
#include "formats/icon_writer.h"
#include "formats/png_image.h"
#include "formats/targa_image.h"
#include "magick_test_util.h"

namespace {

namespace fs = std::filesystem;

// Every test of this fixture writes its files into dir, a temporary folder made here. When the
// ImageMagick tools are missing, GTEST_SKIP in SetUp skips the test body, so no test runs with dir
// unset.
class FormatsReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!magick::Available()) GTEST_SKIP() << "convert-im6.q16 and identify-im6.q16 are needed";
    dir = testsupport::MakeTempDir("fref");
  }
  fs::path dir;
};

// A picture of many colours with flat areas, 37 x 23 (odd sizes: padded rows).
void Picture(TBitmap& b, TPixelFormat pf = pf24bit) {
  b.SetPixelFormat(pf);
  b.SetSize(37, 23);
  // Bytes per pixel: 4 for pf32bit and 3 for every other format. The loop below steps p by this
  // amount along each scan line.
  const int bytes = pf == pf32bit ? 4 : 3;
  for (int y = 0; y < 23; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < 37; ++x, p += bytes) {
      // The flat block covers x 26..36 and y 11..22. That is 11 x 12 = 132 pixels of one colour,
      // set among the gradients.
      const bool flat = x > 25 && y > 10;
      p[0] = flat ? 30 : uint8_t(x * 7);
      p[1] = flat ? 200 : uint8_t(y * 11);
      // Only this channel wraps. At (36, 22) the product is 792, and 792 & 0xFF gives 24. The
      // other two channels stay below 256: at most 252 and 242.
      p[2] = flat ? 90 : uint8_t((x * y) & 0xFF);
      // The fourth byte is written only for 32-bit pictures. For example, at (20, 2) it is (260 +
      // 6) & 0xFF = 10.
      if (bytes == 4) p[3] = uint8_t((x * 13 + y * 3) & 0xFF);
    }
  }
  b.Changed();
}

// ImageMagick pixels from magick::Read carry alpha in the top byte. This sets that byte to 0xFF so
// a TColor can be compared with them directly.
uint32_t Opaque(TColor c) { return c | 0xFF000000u; }

TEST_F(FormatsReference, GifFilesReadInGiftextAndImageMagick) {
  if (!testsupport::HaveTool("giftext")) GTEST_SKIP() << "giftext is needed";
  struct Case {
    int bits;
    uint8_t encoding, dither;
    bool interlaced;
  } cases[] = {{8, 0, 0, false}, {3, 0, 1, false}, {8, 1, 1, false}, {5, 1, 0, true}, {8, 0, 1, true}};
  for (const Case& c : cases) {
    TBitmap picture;
    Picture(picture);
    TGIFImage gif;
    gif.SetColorReductionBits(c.bits);
    gif.ReductionMode = rmQuantize;
    gif.DitherKind = c.dither;
    gif.Encoding = c.encoding;
    gif.Assign(picture);
    // The interlace flag goes on frame 0 after Assign has given the image its frame.
    gif.Images()[0]->SetInterlaced(c.interlaced);
    const std::string tag = std::to_string(c.bits) + "-" + std::to_string(c.encoding) + "-" +
                            std::to_string(c.dither) + (c.interlaced ? "-i" : "");
    const fs::path file = dir / ("g" + tag + ".gif");
    gif.SaveToFile(file);

    std::string text;
    EXPECT_EQ(testsupport::RunCommand("giftext '" + file.string() + "'", &text), 0) << tag;
    EXPECT_NE(text.find("Image Size - Left = 0, Top = 0, Width = 37, Height = 23."), std::string::npos) << text;
    // giftext must report the same bits per pixel that SetColorReductionBits asked for, e.g.
    // "BitsPerPixel = 3." for the 3-bit case.
    const std::string layout = std::string(c.interlaced ? "Image is Interlaced" : "Image is Non Interlaced") +
                               ", BitsPerPixel = " + std::to_string(c.bits) + ".";
    EXPECT_NE(text.find(layout), std::string::npos) << text;
    EXPECT_NE(text.find("GIF file terminated normally."), std::string::npos) << text;

    const magick::Rgba im = magick::Read(file);
    ASSERT_EQ(im.width, 37) << tag;
    // The expected colours come from the frame's reduced bitmap, not from the picture. Reduction
    // to c.bits changes colours, e.g. to at most 8 at 3 bits.
    const TBitmap& reduced = *gif.Images()[0]->Bitmap();
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(im.At(x, y), Opaque(reduced.GetPixel(x, y))) << tag << " " << x << "," << y;
  }
}

TEST_F(FormatsReference, PngFilesPassPngcheckAndReadInImageMagick) {
  if (!testsupport::HaveTool("pngcheck")) GTEST_SKIP() << "pngcheck is needed";
  struct Case {
    const char* name;
    TPixelFormat pf;
    bool grey;
  } cases[] = {{"rgb", pf24bit, false}, {"rgba", pf32bit, false}, {"palette", pf8bit, false}, {"grey", pf8bit, true}};
  for (const Case& c : cases) {
    TBitmap picture;
    if (c.pf == pf8bit) {
      picture.SetPixelFormat(pf8bit);
      picture.SetSize(37, 23);
      std::vector<TRGBQuad> palette;
      // Grey entries are i, i, i. The coloured ones are i*3, 255-i and i^0x55; for example, index
      // 10 gives 30, 245, 95.
      for (int i = 0; i < 256; ++i)
        palette.push_back(c.grey ? TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}
                                 : TRGBQuad{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i ^ 0x55), 0});
      picture.SetPalette(palette);
      // Indices x*5 + y*3 run from 0 to 36*5 + 22*3 = 246. Every pixel therefore names one of the
      // 256 entries.
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) picture.ScanLine(y)[x] = uint8_t(x * 5 + y * 3);
    } else {
      Picture(picture, c.pf);
    }
    TPngImage png;
    png.CopyFromBitmap(picture);
    png.Title = "reference";
    const fs::path file = dir / (std::string(c.name) + ".png");
    png.SaveToFile(file);
    std::string out;
    // pngcheck -q prints only errors. A zero exit status with empty output is the pass.
    EXPECT_EQ(testsupport::RunCommand("pngcheck -q '" + file.string() + "'", &out), 0) << c.name << ": " << out;
    const magick::Rgba im = magick::Read(file);
    ASSERT_EQ(im.width, 37) << c.name;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        uint32_t expected = Opaque(picture.GetPixel(x, y));
        // The picture's fourth byte is the inverse of ImageMagick's alpha. For example, a stored
        // 10 must come back as alpha 245, and a stored 0 as fully opaque.
        if (c.pf == pf32bit)
          expected = (expected & 0xFFFFFF) | uint32_t(255 - picture.ScanLine(y)[4 * x + 3]) << 24;
        ASSERT_EQ(im.At(x, y), expected) << c.name << " " << x << "," << y;
      }
  }
}

// RGBA test pixels with every kind of alpha.
std::vector<uint8_t> RgbaPixels(int w, int h, bool alpha) {
  std::vector<uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v.insert(v.end(), {uint8_t(x * 9), uint8_t(y * 17), uint8_t(x * y), uint8_t(alpha ? (x * 31 + y) & 0xFF : 255)});
  return v;
}

TEST_F(FormatsReference, PngFilesOfImageMagickReadAsImageMagickReadsThem) {
  struct Case {
    const char* name;
    bool alpha;
    const char* options;
  } cases[] = {{"rgba", true, ""},
               {"rgb", false, "-alpha off"},
               {"rgb16", false, "-alpha off -depth 16"},
               {"rgba16", true, "-depth 16"},
               {"interlaced", true, "-interlace PNG"},
               {"palette", false, "-alpha off -colors 20 -type Palette"},
               {"grey", false, "-alpha off -colorspace Gray -type Grayscale"},
               {"greyalpha", true, "-colorspace Gray -type GrayscaleAlpha"}};
  for (const Case& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".png");
    ASSERT_TRUE(magick::Write(RgbaPixels(19, 13, c.alpha), 19, 13, file, c.options)) << c.name;
    const magick::Rgba im = magick::Read(file);
    ASSERT_EQ(im.width, 19) << c.name;
    TPngImage png;
    png.LoadFromFile(file);
    TBitmap b;
    png.CopyToBitmap(b, 0, 0);
    // Palette and grey files written by ImageMagick must still come out as 3 or 4 channels. The
    // reader widens them rather than keeping indices.
    ASSERT_EQ(png.Channels(), c.alpha ? 4 : 3) << c.name;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) {
        const uint8_t* p = b.ScanLine(y) + x * png.Channels();
        // As in the PNG writer test, the bitmap's fourth byte is 255 minus the alpha that
        // ImageMagick reports.
        const uint32_t alpha = c.alpha ? uint32_t(255 - p[3]) : 255u;
        // The scan line holds the three colours in the order p[2], p[1], p[0] of RGB's arguments.
        ASSERT_EQ(RGB(p[2], p[1], p[0]) | alpha << 24, im.At(x, y)) << c.name << " " << x << "," << y;
      }
  }
}

TEST_F(FormatsReference, TargaFilesBothWays) {
  // Written here, read by ImageMagick.
  TBitmap picture;
  Picture(picture);
  TBitmap mask(37, 23, pf24bit);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) mask.SetPixel(x, y, RGB(uint8_t(x * 6), 0, 0) * 0 + RGB(0, 0, uint8_t(x * 6 + y)));
  struct Out {
    const char* name;
    uint8_t depth, kind;
  } outs[] = {{"t24", 2, 0}, {"t16", 1, 0}, {"t32", 3, 0}, {"trle", 0, 5}};
  for (const Out& o : outs) {
    TTarga targa;
    targa.Image().Assign(picture);
    targa.SetAlphaMask(&mask);
    targa.SaveDepth = o.depth;
    targa.SaveKind = o.kind;
    const fs::path file = dir / (std::string(o.name) + ".tga");
    targa.SaveToFile(file);
    const magick::Rgba im = magick::Read(file);
    ASSERT_EQ(im.width, 37) << o.name;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        TColor expected = picture.GetPixel(x, y);
        // Masking with 0xF8F8F8 keeps the top five bits of each channel, so 0x4D becomes 0x48.
        if (o.depth == 1) expected &= 0xF8F8F8;
        const uint32_t colour = im.At(x, y) & 0xFFFFFF;
        if (o.depth == 1) {
          // Five-bit fields may be widened with their top bits by the reader.
          ASSERT_EQ(colour & 0xF8F8F8, expected) << o.name << " " << x << "," << y;
        } else {
          ASSERT_EQ(colour, expected) << o.name << " " << x << "," << y << " " << file;
        }
        if (o.depth == 3) {
          ASSERT_EQ(im.At(x, y) >> 24, uint32_t(x * 6 + y)) << "alpha from the mask";
        }
      }
  }
  // Written by ImageMagick, read here.
  struct In {
    const char* name;
    const char* options;
    bool alpha;
  } ins[] = {{"im24", "-alpha off", false},
             {"imrle", "-alpha off -compress RLE", false},
             {"im32", "", true},
             {"imrle32", "-compress RLE", true},
             {"imgrey", "-alpha off -colorspace Gray -type Grayscale", false},
             {"impalette", "-alpha off -colors 30 -type Palette", false}};
  for (const In& c : ins) {
    const fs::path file = dir / (std::string(c.name) + ".tga");
    ASSERT_TRUE(magick::Write(RgbaPixels(19, 13, c.alpha), 19, 13, file, c.options)) << c.name;
    const magick::Rgba im = magick::Read(file);
    ASSERT_EQ(im.width, 19) << c.name;
    TTarga targa;
    targa.LoadFromFile(file);
    ASSERT_EQ(targa.Image().Width(), 19) << c.name;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x) {
        // The loaded TColor must equal the low 24 bits of ImageMagick's pixel.
        ASSERT_EQ(targa.Image().GetPixel(x, y), im.At(x, y) & 0xFFFFFF) << c.name << " " << x << "," << y;
        if (c.alpha) {
          // Unlike the PNG reader, the Targa mask holds alpha uninverted: its blue equals
          // ImageMagick's alpha byte.
          ASSERT_EQ(GetBValue(targa.AlphaMask().GetPixel(x, y)), im.At(x, y) >> 24) << c.name;
        }
      }
  }
}

TEST_F(FormatsReference, IconsReadInImageMagick) {
  TBitmap picture;
  Picture(picture);
  // The 37 x 23 picture is resized to 32 x 32, the size checked after ImageMagick reads the icon.
  picture.SetSize(32, 32);
  TIcon icon;
  std::unique_ptr<TBitmap> reduced = ReduceBitmapColors(picture, rmQuantize, dmFloydSteinberg, 8);
  icon.Color.Assign(*reduced);
  icon.Mask.SetSize(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) icon.Mask.SetPixel(x, y, x < 4 ? clWhite : clBlack);
  const fs::path file = dir / "icon.ico";
  TIconWriter().SaveIconToFile(icon, file);
  const magick::Rgba im = magick::Read(file);
  ASSERT_EQ(im.width, 32);
  ASSERT_EQ(im.height, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 4; x < 32; ++x) ASSERT_EQ(im.At(x, y), Opaque(icon.Color.GetPixel(x, y))) << x << "," << y;
  EXPECT_EQ(im.At(1, 1) >> 24, 0u) << "the white mask part is transparent";
}

}  // namespace
