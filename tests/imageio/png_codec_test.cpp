// The PNG codec: files made here with libpng for every colour type, bit
// depth, interlace and transparency, what the writer makes for every layout
// and depth (header, packing, palette, transparency, chunks), and damaged
// files ending with the abort flag.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/png_codec.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// ---------------------------------------------------------------- fixtures made with libpng

struct PngSpec {
  // The defaults give a 7 x 5 RGB picture at 8 bits, non-interlaced, with no optional chunks.
  int width = 7, height = 5;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> transAlpha;  // palette transparency
  bool transColour = false;          // a tRNS colour for grey / RGB
  // The tRNS colour, read only when transColour is set: gray for grey files, red/green/blue for
  // RGB, compared at the file's own depth.
  png_color_16 trans{};
  bool phys = false;
  // Pixels per unit for pHYs; with the metre unit, 2835 corresponds to 72 dpi and 11811 to 300
  // dpi.
  png_uint_32 ppmX = 0, ppmY = 0;
  int physUnit = PNG_RESOLUTION_METER;
  // These texts are set before png_write_info and so precede the image data.
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, std::string>> textsAfterImage;  // tEXt after IDAT
  bool background = false;  // a bKGD chunk of grey 0 / index 0 / black
  // Values from PNG_ITXT_COMPRESSION_NONE upward make iTXt chunks; lower ones make tEXt or zTXt.
  // This applies to texts only; textsAfterImage are always plain tEXt.
  int textCompression = PNG_TEXT_COMPRESSION_NONE;
  // samples[y][x * channels + c] at the file's depth
  std::vector<std::vector<uint16_t>> samples;
};

int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
  }
}

void WriteToVector(png_structp png, png_bytep data, size_t length) {
  // png_set_write_fn stored the output vector as libpng's io pointer; each block libpng emits is
  // appended to it.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

// Builds a PNG in memory with libpng from the spec. Header and every pre-image chunk are set
// before png_write_info, rows are packed to the file's depth, and late texts are added before
// png_write_end. On a libpng error it records a test failure and returns an empty vector.
std::vector<uint8_t> MakePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point, so it must run before any call that can
  // fail; the structures are then freed here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "fixture not written";
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.transAlpha.empty()) png_set_tRNS(png, info, s.transAlpha.data(), int(s.transAlpha.size()), nullptr);
  if (s.transColour) {
    // A local copy, because png_set_tRNS takes a non-const pointer.
    png_color_16 t = s.trans;
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  if (s.phys) png_set_pHYs(png, info, s.ppmX, s.ppmY, s.physUnit);
  if (s.background) {
    png_color_16 b{};
    png_set_bKGD(png, info, &b);
  }
  std::vector<png_text> texts;
  for (const auto& [k, v] : s.texts) {
    png_text t{};
    t.compression = s.textCompression;
    t.key = const_cast<char*>(k.c_str());
    t.text = const_cast<char*>(v.c_str());
    // libpng reads itxt_length for iTXt entries and text_length for tEXt and zTXt ones, so only
    // the field for the chosen chunk kind holds the length.
    t.text_length = s.textCompression >= PNG_ITXT_COMPRESSION_NONE ? 0 : v.size();
    t.itxt_length = s.textCompression >= PNG_ITXT_COMPRESSION_NONE ? v.size() : 0;
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
  // Writes the signature, IHDR and every chunk set so far, all ahead of the image data.
  png_write_info(png, info);
  const int channels = ChannelsOf(s.colorType);
  // For example, 13 pixels of one channel at depth 2 need (26 + 7) / 8 = 4 bytes.
  const size_t rowBytes = (size_t(s.width) * channels * s.depth + 7) / 8;
  // Rows start zeroed because sub-byte samples are ORed into place.
  std::vector<std::vector<uint8_t>> rows(size_t(s.height), std::vector<uint8_t>(rowBytes, 0));
  for (int y = 0; y < s.height; ++y)
    for (int i = 0; i < s.width * channels; ++i) {
      const uint16_t v = s.samples[size_t(y)][size_t(i)];
      uint8_t* r = rows[size_t(y)].data();
      if (s.depth == 16) {
        // 16-bit samples are stored big-endian, high byte first, as PNG requires.
        r[2 * i] = uint8_t(v >> 8);
        r[2 * i + 1] = uint8_t(v);
      } else if (s.depth == 8) {
        r[i] = uint8_t(v);
      } else {
        const int per = 8 / s.depth;
        // The first sample of a byte takes its top bits. At depth 2, per is 4, so sample i = 1
        // shifts by 8 - 2 x 2 = 4 and lands in bits 5 and 4.
        r[i / per] |= uint8_t(v << (8 - s.depth * (i % per + 1)));
      }
    }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // png_write_image writes every row, handling the Adam7 passes itself when the header says
  // interlaced.
  png_write_image(png, pointers.data());
  std::vector<png_text> after;
  for (const auto& [k, v] : s.textsAfterImage) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(k.c_str());
    t.text = const_cast<char*>(v.c_str());
    t.text_length = v.size();
    after.push_back(t);
  }
  // Texts set after the image go out in png_write_end, after IDAT. That is how textsAfterImage
  // reach the file's end.
  if (!after.empty()) png_set_text(png, info, after.data(), int(after.size()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Samples by a formula that reaches both ends of the range.
void FillSamples(PngSpec& s, int seed) {
  const int channels = ChannelsOf(s.colorType);
  // The largest value a sample may take: the last palette index for palette files, or 2^depth - 1
  // otherwise (15 at depth 4).
  const uint32_t most = s.colorType == PNG_COLOR_TYPE_PALETTE ? uint32_t(s.palette.size() - 1) : (1u << s.depth) - 1;
  // The seeded generator makes each spec's samples the same on every run.
  std::mt19937 rng{uint32_t(seed)};
  s.samples.assign(size_t(s.height), std::vector<uint16_t>(size_t(s.width) * channels));
  for (int y = 0; y < s.height; ++y)
    for (int i = 0; i < s.width * channels; ++i) {
      uint32_t v = rng() % (most + 1);
      // Forcing the first sample of row 0 to 0 and the first channel of the second pixel to the
      // maximum makes both ends of the range appear. Tests also rely on sample [0][0] being 0.
      if (y == 0 && i == 0) v = 0;
      if (y == 0 && i == channels) v = most;
      s.samples[size_t(y)][size_t(i)] = uint16_t(v);
    }
}

std::vector<png_color> ColourPalette(int n) {
  std::vector<png_color> p;
  // The uint8_t casts wrap modulo 256. For example, i = 10 gives red 375 -> 119, green 255 - 190 =
  // 65, blue 710 -> 198.
  for (int i = 0; i < n; ++i) p.push_back(png_color{uint8_t(i * 37 + 5), uint8_t(255 - i * 19), uint8_t(i * 71)});
  return p;
}

// What a pixel should read as: red, green, blue, alpha in 8 bits.
struct RGBA {
  int r, g, b, a;
};

int To8(int v, int depth) {
  // 16-bit samples keep their high byte. Lower depths scale to 0..255 with truncation, so depth 2
  // value 1 gives 85 and depth 4 value 7 gives 119.
  if (depth == 16) return v >> 8;
  return v * 255 / ((1 << depth) - 1);
}

// Predicts the reader's result from the spec alone. Palette alpha comes from transAlpha, with
// indices past its end opaque. A grey or RGB pixel is transparent only when its samples at file
// depth equal the tRNS colour exactly.
RGBA Expected(const PngSpec& s, int x, int y) {
  const int c = ChannelsOf(s.colorType);
  const uint16_t* p = &s.samples[size_t(y)][size_t(x * c)];
  switch (s.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const png_color& e = s.palette[p[0]];
      const int a = p[0] < s.transAlpha.size() ? s.transAlpha[p[0]] : 255;
      return {e.red, e.green, e.blue, a};
    }
    case PNG_COLOR_TYPE_GRAY: {
      const int v = To8(p[0], s.depth);
      return {v, v, v, s.transColour && p[0] == s.trans.gray ? 0 : 255};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const int v = To8(p[0], s.depth);
      return {v, v, v, To8(p[1], s.depth)};
    }
    case PNG_COLOR_TYPE_RGB: {
      const bool clear = s.transColour && p[0] == s.trans.red && p[1] == s.trans.green && p[2] == s.trans.blue;
      return {To8(p[0], s.depth), To8(p[1], s.depth), To8(p[2], s.depth), clear ? 0 : 255};
    }
    default: return {To8(p[0], s.depth), To8(p[1], s.depth), To8(p[2], s.depth), To8(p[3], s.depth)};
  }
}

using Decoded = TCodecRun;

Decoded Decode(const std::vector<uint8_t>& bytes, bool native = false, bool paramsOnly = false) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    // Set on the parameters before DecodePNG runs, so the flag can change the layout the reader
    // chooses.
    r.params->ISNATIVEPIXELFORMAT = native;
    DecodePNG(s, *r.bitmap, *r.params, paramsOnly, progress);
  });
}

std::vector<uint8_t> Encode(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  return WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodePNG(s, bitmap, params, progress); }, aborted);
}

// The picture's pixel as read (alpha 255 without an alpha channel).
RGBA At(TIEBitmap& b, int x, int y) {
  const TIERGB c = b.GetPixelAsRGB(x, y);
  // Pictures without an alpha channel compare as fully opaque.
  return {c.r, c.g, c.b, b.HasAlphaChannel() ? b.GetAlphaAt(x, y) : 255};
}

std::string Show(RGBA p) {
  return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a) + ")";
}

// Compares channel by channel within a tolerance; returns the first mismatch or "".
std::string ComparePixels(TIEBitmap& b, const std::function<RGBA(int, int)>& expected, int tolerance) {
  // Walks row by row and stops at the first pixel where any channel, alpha included, differs by
  // more than the tolerance. The message gives both pixels; an empty string means every pixel
  // matched.
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const RGBA got = At(b, x, y), want = expected(x, y);
      if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
          std::abs(got.b - want.b) > tolerance || std::abs(got.a - want.a) > tolerance)
        return "at " + std::to_string(x) + "," + std::to_string(y) + " got " + Show(got) + " want " + Show(want);
    }
  return "";
}

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& png) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  // Chunks start after the 8-byte signature. Each has 4 length bytes, 4 type bytes, the data and a
  // 4-byte CRC, so IHDR (13 bytes) at 8 is followed by the next chunk at 8 + 12 + 13 = 33. Parsing
  // stops at a chunk that runs past the end, and CRCs are not checked.
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = uint32_t(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    if (at + 12 + len > png.size()) break;
    out.emplace_back(std::string(png.begin() + int64_t(at + 4), png.begin() + int64_t(at + 8)),
                     std::vector<uint8_t>(png.begin() + int64_t(at + 8), png.begin() + int64_t(at + 8 + len)));
    at += 12 + len;
  }
  return out;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]); }

class PngCodecTest : public IOFrameTest {};

// ---------------------------------------------------------------- reading

TEST_F(PngCodecTest, EveryColourTypeDepthAndInterlaceReads) {
  struct Case {
    int colorType, depth;
    int paletteSize = 0;
    bool trns = false;
  };
  const Case cases[] = {
      {PNG_COLOR_TYPE_GRAY, 1},          {PNG_COLOR_TYPE_GRAY, 2},          {PNG_COLOR_TYPE_GRAY, 4},
      {PNG_COLOR_TYPE_GRAY, 8},          {PNG_COLOR_TYPE_GRAY, 16},         {PNG_COLOR_TYPE_GRAY, 8, 0, true},
      {PNG_COLOR_TYPE_GRAY, 2, 0, true}, {PNG_COLOR_TYPE_GRAY, 1, 0, true}, {PNG_COLOR_TYPE_GRAY, 16, 0, true},
      {PNG_COLOR_TYPE_RGB, 8},           {PNG_COLOR_TYPE_RGB, 16},          {PNG_COLOR_TYPE_RGB, 8, 0, true},
      {PNG_COLOR_TYPE_PALETTE, 1, 2},    {PNG_COLOR_TYPE_PALETTE, 2, 4},    {PNG_COLOR_TYPE_PALETTE, 4, 11},
      {PNG_COLOR_TYPE_PALETTE, 8, 200},  {PNG_COLOR_TYPE_PALETTE, 8, 7, true}, {PNG_COLOR_TYPE_PALETTE, 4, 16, true},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},    {PNG_COLOR_TYPE_GRAY_ALPHA, 16},   {PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {PNG_COLOR_TYPE_RGB_ALPHA, 16},
  };
  // ++seed happens before the first use, so the first file gets seed 2 and each case-interlace
  // pair a new one.
  int seed = 1;
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      PngSpec s;
      s.width = 13;
      s.height = 11;
      s.colorType = c.colorType;
      s.depth = c.depth;
      s.interlaced = interlaced;
      if (c.paletteSize) s.palette = ColourPalette(c.paletteSize);
      FillSamples(s, ++seed);
      if (c.trns) {
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
          // Index 0 transparent, 1 half, 2 opaque, 3 nearly clear; indices past 3 are opaque.
          s.transAlpha = {0, 128, 255, 7};
        } else {
          // The colour of a pixel of the picture becomes the transparent one.
          s.transColour = true;
          // FillSamples forces sample [0][0] to 0, so pixel (0,0) of a grey file is always among
          // the transparent ones. For RGB the colour of the first pixel of row 1 is used instead.
          s.trans.gray = s.samples[0][0];
          if (c.colorType == PNG_COLOR_TYPE_RGB) {
            s.trans.red = s.samples[1][0];
            s.trans.green = s.samples[1][1];
            s.trans.blue = s.samples[1][2];
          }
        }
      }
      const std::string name = "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) +
                               (c.trns ? " tRNS" : "") + (interlaced ? " interlaced" : "");
      const Decoded d = Decode(MakePng(s));
      ASSERT_FALSE(d.aborted) << name;
      ASSERT_EQ(d.bitmap->GetWidth(), 13) << name;
      ASSERT_EQ(d.bitmap->GetHeight(), 11) << name;
      // The parameters report the file's depth and channel count, not the layout of the decoded
      // bitmap.
      EXPECT_EQ(d.params->BITSPERSAMPLE, c.depth) << name;
      EXPECT_EQ(d.params->SAMPLESPERPIXEL, ChannelsOf(c.colorType)) << name;
      EXPECT_EQ(d.params->PNG_INTERLACED, interlaced) << name;
      const std::string wrong =
          ComparePixels(*d.bitmap, [&](int x, int y) { return Expected(s, x, y); }, c.depth == 16 ? 1 : 0);
      EXPECT_EQ(wrong, "") << name;
    }
}

// 16-bit samples read as 8 bits keep their high byte.
TEST_F(PngCodecTest, SixteenBitSamplesKeepTheirHighByte) {
  PngSpec s;
  s.width = 3;
  s.height = 1;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  s.depth = 16;
  // The samples tell truncation from rounding: rounding would read 0x01FF as 2 and 0xFF00 as 254,
  // while keeping the high byte gives 1, 128 and 255.
  s.samples = {{0x01FF, 0x80FF, 0xFF00}};
  const Decoded d = Decode(MakePng(s));
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(0, 0), (TIERGB{1, 1, 1}));
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(1, 0), (TIERGB{128, 128, 128}));
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(2, 0), (TIERGB{255, 255, 255}));
}

TEST_F(PngCodecTest, LayoutsTheReaderChooses) {
  struct Case {
    const char* name;
    int colorType, depth, paletteSize;
    std::vector<png_color> palette;
    bool native;
    TIEPixelLayout layout;
  };
  // A two-entry palette of black and white reads as bilevel in either order, while a colour pair
  // does not. The native flag keeps 8-bit grey and 8-bit palettes as they are, but not 4-bit
  // palettes or 16-bit grey.
  const Case cases[] = {
      {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, 0, {}, false, ieBW1},
      {"1-bit palette black, white", PNG_COLOR_TYPE_PALETTE, 1, 2, {{0, 0, 0}, {255, 255, 255}}, false, ieBW1},
      {"1-bit palette white, black", PNG_COLOR_TYPE_PALETTE, 1, 2, {{255, 255, 255}, {0, 0, 0}}, false, ieBW1},
      {"1-bit palette of colours", PNG_COLOR_TYPE_PALETTE, 1, 2, {{255, 0, 0}, {0, 0, 255}}, false, ieRGB24},
      {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8, 0, {}, false, ieRGB24},
      {"8-bit grey native", PNG_COLOR_TYPE_GRAY, 8, 0, {}, true, ieGray8},
      {"8-bit palette native", PNG_COLOR_TYPE_PALETTE, 8, 0, ColourPalette(30), true, iePalette8},
      {"4-bit palette native", PNG_COLOR_TYPE_PALETTE, 4, 0, ColourPalette(16), true, ieRGB24},
      {"16-bit grey native", PNG_COLOR_TYPE_GRAY, 16, 0, {}, true, ieRGB24},
  };
  for (const Case& c : cases) {
    PngSpec s;
    s.colorType = c.colorType;
    s.depth = c.depth;
    s.palette = c.palette;
    FillSamples(s, 3);
    const Decoded d = Decode(MakePng(s), c.native);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.bitmap->GetPixelFormat(), c.layout) << c.name;
    EXPECT_EQ(ComparePixels(*d.bitmap, [&](int x, int y) { return Expected(s, x, y); }, 0), "") << c.name;
    if (c.layout == iePalette8) {
      // In the native palette layout the scanline holds the file's indices unchanged, and
      // COLORMAPCOUNT gives the palette's 30 entries.
      EXPECT_EQ(d.bitmap->GetScanline(0)[1], s.samples[0][1]) << "indices as stored";
      EXPECT_EQ(d.params->COLORMAPCOUNT, 30);
    }
  }
}

// Native layouts keep transparency. The palette file keeps iePalette8 with an alpha channel. For
// grey, pixel (0,0) equals the tRNS grey, so the comparison passes only if the ieGray8 bitmap also
// carries alpha.
TEST_F(PngCodecTest, NativePicturesKeepTheirTransparency) {
  PngSpec s;
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.depth = 8;
  s.palette = ColourPalette(5);
  s.transAlpha = {255, 0, 90};
  FillSamples(s, 8);
  Decoded d = Decode(MakePng(s), true);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap->GetPixelFormat(), iePalette8);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(ComparePixels(*d.bitmap, [&](int x, int y) { return Expected(s, x, y); }, 0), "");

  PngSpec g;
  g.colorType = PNG_COLOR_TYPE_GRAY;
  g.depth = 8;
  FillSamples(g, 9);
  g.transColour = true;
  g.trans.gray = g.samples[0][0];
  d = Decode(MakePng(g), true);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap->GetPixelFormat(), ieGray8);
  EXPECT_EQ(ComparePixels(*d.bitmap, [&](int x, int y) { return Expected(g, x, y); }, 0), "");
}

// Reads parameters only, so the bitmap stays empty. 2835 and 11811 pixels per metre give 72 and
// 300 dpi, and a Latin-1 tEXt value comes back as UTF-8. A compressed iTXt is then read without
// pHYs.
TEST_F(PngCodecTest, ResolutionTextsAndBackgroundAreRead) {
  PngSpec s;
  FillSamples(s, 4);
  s.phys = true;
  s.ppmX = 2835;
  s.ppmY = 11811;
  s.texts = {{"Title", "A caf\xE9"}, {"Author", "me"}};
  std::vector<uint8_t> bytes = MakePng(s);
  Decoded d = Decode(bytes, false, true);
  EXPECT_FALSE(d.aborted);
  EXPECT_TRUE(d.bitmap->IsEmpty()) << "parameters only";
  EXPECT_EQ(d.params->DPIX, 72);
  EXPECT_EQ(d.params->DPIY, 300);
  ASSERT_EQ(d.params->PNG_TEXTKEYS.Count(), 2);
  EXPECT_EQ(d.params->PNG_TEXTKEYS[0], "Title");
  EXPECT_EQ(d.params->PNG_TEXTVALUES[0], "A caf\xC3\xA9") << "Latin-1 text comes as UTF-8";
  EXPECT_EQ(d.params->PNG_TEXTVALUES[1], "me");

  s.phys = false;
  // UTF-8 text that does not fit Latin-1, sent through a compressed iTXt chunk, must come back
  // unchanged.
  s.texts = {{"Comment", "z\xC3\xBC\xE2\x82\xAC"}};
  s.textCompression = PNG_ITXT_COMPRESSION_zTXt;
  d = Decode(MakePng(s));
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params->DPIX, 300) << "no pHYs: the default";
  ASSERT_EQ(d.params->PNG_TEXTVALUES.Count(), 1);
  EXPECT_EQ(d.params->PNG_TEXTVALUES[0], "z\xC3\xBC\xE2\x82\xAC");
}

// Decoded rows of four channels give an alpha channel whose full flag is
// cleared, even when every pixel is opaque.
TEST_F(PngCodecTest, AlphaFromTheFileIsNeverMarkedFull) {
  // Opaque and half-transparent files both leave the full flag cleared; the flag does not depend
  // on the alpha values.
  for (int alpha : {255, 128}) {
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    FillSamples(s, 7);
    for (auto& row : s.samples)
      for (size_t i = 3; i < row.size(); i += 4) row[i] = uint16_t(alpha);
    const Decoded d = Decode(MakePng(s));
    ASSERT_FALSE(d.aborted);
    ASSERT_TRUE(d.bitmap->HasAlphaChannel()) << alpha;
    EXPECT_FALSE(d.bitmap->GetAlphaChannel()->Full()) << alpha;
    EXPECT_EQ(d.bitmap->GetAlphaAt(2, 1), alpha);
  }
  // A file cut inside its image data keeps the rows read so far, and their
  // transparency still counts.
  PngSpec s;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  s.width = 64;
  s.height = 64;
  FillSamples(s, 8);
  for (auto& row : s.samples)
    for (size_t i = 3; i < row.size(); i += 4) row[i] = 40;
  std::vector<uint8_t> bytes = MakePng(s);
  // Keeping two thirds of the file cuts it inside the image data of a 64 x 64 picture, after the
  // first rows.
  bytes.resize(bytes.size() * 2 / 3);
  const Decoded d = Decode(bytes);
  ASSERT_TRUE(d.aborted);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_FALSE(d.bitmap->GetAlphaChannel()->Full());
  EXPECT_EQ(d.bitmap->GetAlphaAt(5, 0), 40) << "the first row was read";
}

// pHYs counts whatever its unit; only the texts before the image data are
// taken; the background chunk does not change PNG_BACKGROUND.
TEST_F(PngCodecTest, WhatTheReaderTakesFromTheChunks) {
  struct Case {
    const char* name;
    int unit;
    png_uint_32 ppm;
    int dpi;
  };
  // The unit is ignored and the number is taken as per metre: 11811 and 3937 with unknown unit
  // give 300 and 100 dpi, just as 2835 per metre gives 72.
  const Case cases[] = {
      {"metre", PNG_RESOLUTION_METER, 2835, 72},
      {"unknown unit", PNG_RESOLUTION_UNKNOWN, 11811, 300},
      {"unknown unit, another number", PNG_RESOLUTION_UNKNOWN, 3937, 100},
  };
  for (const Case& c : cases) {
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    FillSamples(s, 3);
    s.phys = true;
    s.physUnit = c.unit;
    s.ppmX = s.ppmY = c.ppm;
    s.texts = {{"Title", "before"}};
    s.textsAfterImage = {{"Comment", "after"}};
    s.background = true;
    const std::vector<uint8_t> bytes = MakePng(s);
    // DecodePNG is called directly rather than through Decode, so that PNG_BACKGROUND can be
    // preset and its survival checked.
    auto r = std::make_unique<TCodecRun>();
    r->params->PNG_BACKGROUND = TIERGB{10, 20, 30};
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    TIEProgressRec progress;
    progress.Aborting = &r->aborted;
    DecodePNG(m, *r->bitmap, *r->params, false, progress);
    ASSERT_FALSE(r->aborted) << c.name;
    EXPECT_EQ(r->params->DPIX, c.dpi) << c.name;
    EXPECT_EQ(r->params->DPIY, c.dpi) << c.name;
    ASSERT_EQ(r->params->PNG_TEXTKEYS.Count(), 1) << c.name;
    EXPECT_EQ(r->params->PNG_TEXTVALUES[0], "before") << c.name;
    EXPECT_TRUE(r->params->PNG_BACKGROUND == (TIERGB{10, 20, 30})) << c.name;
  }
}

// ---------------------------------------------------------------- writing

// A picture of the layout with `colours` distinct colours (or grey levels).
std::unique_ptr<TIEBitmap> MakePicture(TIEPixelLayout layout, int w, int h, int colours, bool alpha) {
  // Pixel (x, y) takes colour k = (x * 7 + y * 5) % colours. For Gray8 and Palette8 the byte is k
  // * 255 / (colours - 1), an index for palettes: with 12 colours, k = 1 gives 23 and k = 11 gives
  // 255. std::max keeps colours = 1 from dividing by zero.
  auto b = std::make_unique<TIEBitmap>(w, h, layout);
  if (layout == iePalette8)
    for (int i = 0; i < 256; ++i) b->SetPaletteEntry(i, (uint32_t(i) * 0x0B0713 + 0x204060) & 0xFFFFFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x * 7 + y * 5) % colours;
      switch (layout) {
        case ieBW1: b->SetPixelBW(x, y, k == 1); break;
        case ieRGB24: b->SetPixelRGB24(x, y, TIERGB{uint8_t(k * 13), uint8_t(k * 29 + 7), uint8_t(255 - k * 3)}); break;
        case ieGray16: b->SetPixelWord(x, y, uint16_t(k * 257 + (k % 3))); break;
        default: b->GetScanline(y)[x] = uint8_t(k * 255 / std::max(1, colours - 1)); break;
      }
    }
  if (alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->SetAlphaAt(x, y, (x + 2 * y) % 4 == 0 ? 0 : ((x + y) % 3 == 0 ? 128 : 255));
  return b;
}

TEST_F(PngCodecTest, WriterHeaderAndPixelsForEveryLayoutAndDepth) {
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    int colours;
    bool alpha;
    int samples, bits;
    int colorType, depth;
    // How the read-back picture relates to the original: exact, binary
    // alpha (palette transparency), grey levels at the file's depth, grey
    // levels through the 255-entry grey palette with binary alpha, the
    // darker of two colours black and the other white, the picture made
    // black and white by the container's own conversion.
    enum { Exact, BinaryAlpha, GreyLevels, GreyPaletteAlpha, TwoColours, Bilevel } check;
  };
  // samples and bits are the request made of the writer; colorType and depth are what IHDR must
  // then declare. For example, grey with alpha becomes an 8-bit palette even when 16 bits were
  // asked.
  const Case cases[] = {
      {"RGB", ieRGB24, 300, false, 3, 8, PNG_COLOR_TYPE_RGB, 8, Case::Exact},
      {"RGB with alpha", ieRGB24, 300, true, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, Case::Exact},
      {"palette of 8 bits", ieRGB24, 200, false, 1, 8, PNG_COLOR_TYPE_PALETTE, 8, Case::Exact},
      {"palette of 4 bits", ieRGB24, 16, false, 1, 4, PNG_COLOR_TYPE_PALETTE, 4, Case::Exact},
      {"palette of 2 bits", ieRGB24, 4, false, 1, 2, PNG_COLOR_TYPE_PALETTE, 2, Case::Exact},
      {"palette with transparency", ieRGB24, 100, true, 1, 8, PNG_COLOR_TYPE_PALETTE, 8, Case::BinaryAlpha},
      {"palette picture as it is", iePalette8, 140, false, 1, 8, PNG_COLOR_TYPE_PALETTE, 8, Case::Exact},
      {"palette picture in 4 bits", iePalette8, 12, false, 1, 4, PNG_COLOR_TYPE_PALETTE, 4, Case::Exact},
      {"grey 8", ieGray8, 256, false, 1, 8, PNG_COLOR_TYPE_GRAY, 8, Case::Exact},
      {"grey 4", ieGray8, 16, false, 1, 4, PNG_COLOR_TYPE_GRAY, 4, Case::GreyLevels},
      {"grey 2", ieGray8, 4, false, 1, 2, PNG_COLOR_TYPE_GRAY, 2, Case::GreyLevels},
      {"grey with alpha", ieGray8, 256, true, 1, 8, PNG_COLOR_TYPE_PALETTE, 8, Case::GreyPaletteAlpha},
      {"grey 16 with alpha", ieGray16, 256, true, 1, 16, PNG_COLOR_TYPE_PALETTE, 8, Case::GreyPaletteAlpha},
      {"grey 16", ieGray16, 256, false, 1, 16, PNG_COLOR_TYPE_GRAY, 16, Case::GreyLevels},
      {"grey RGB picture", ieRGB24, 1, false, 1, 8, PNG_COLOR_TYPE_GRAY, 8, Case::Exact},
      {"black and white", ieBW1, 2, false, 1, 1, PNG_COLOR_TYPE_GRAY, 1, Case::Exact},
      {"two colours in one bit", ieRGB24, 2, false, 1, 1, PNG_COLOR_TYPE_GRAY, 1, Case::TwoColours},
      {"black and white as RGB", ieBW1, 2, false, 3, 8, PNG_COLOR_TYPE_RGB, 8, Case::Exact},
      {"two colours in one bit as RGB", ieRGB24, 2, false, 3, 1, PNG_COLOR_TYPE_RGB, 8, Case::TwoColours},
      {"colours in one bit as RGB with alpha", ieRGB24, 300, true, 4, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, Case::Bilevel},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      std::unique_ptr<TIEBitmap> picture = MakePicture(c.layout, 29, 17, c.colours, c.alpha);
      if (std::string(c.name) == "grey RGB picture")
        for (int y = 0; y < 17; ++y)
          for (int x = 0; x < 29; ++x) picture->SetPixelRGB24(x, y, TIERGB{uint8_t(x * 8), uint8_t(x * 8), uint8_t(x * 8)});
      const std::string name = std::string(c.name) + (interlaced ? " interlaced" : "");
      TIOParamsVals params;
      params.SAMPLESPERPIXEL = c.samples;
      params.BITSPERSAMPLE = c.bits;
      params.PNG_INTERLACED = interlaced;
      bool aborted = false;
      const std::vector<uint8_t> bytes = Encode(*picture, params, &aborted);
      ASSERT_FALSE(aborted) << name;
      const auto chunks = Chunks(bytes);
      ASSERT_FALSE(chunks.empty()) << name;
      ASSERT_EQ(chunks[0].first, "IHDR") << name;
      // IHDR data: 4 bytes width and 4 height, then depth at offset 8, colour type at 9,
      // compression, filter, and interlace at 12.
      EXPECT_EQ(chunks[0].second[8], c.depth) << name << ": declared depth";
      EXPECT_EQ(chunks[0].second[9], c.colorType) << name << ": colour type";
      EXPECT_EQ(chunks[0].second[12], interlaced ? 1 : 0) << name;
      EXPECT_EQ(chunks.back().first, "IEND") << name;

      const Decoded d = Decode(bytes);
      ASSERT_FALSE(d.aborted) << name;
      EXPECT_EQ(d.params->BITSPERSAMPLE, c.depth) << name;
      // The top level at the file's depth, capped at 8 bits, so 16-bit files use 255.
      const int most = (1 << std::min(c.depth, 8)) - 1;
      // With k = (x * 7) % 2 in row 0, pixels (0,0) and (1,0) are the two colours of the
      // two-colour pictures.
      const RGBA dark = At(*picture, 0, 0), other = At(*picture, 1, 0);
      const auto luminance = [](RGBA q) { return 299 * q.r + 587 * q.g + 114 * q.b; };
      TIEBitmap bilevel;
      // The expected bilevel picture is made by the container's own conversion: a copy without
      // alpha is set to ieBW1.
      if (c.check == Case::Bilevel) {
        bilevel.Assign(picture.get());
        bilevel.RemoveAlphaChannel();
        bilevel.SetPixelFormat(ieBW1);
      }
      const std::string wrong = ComparePixels(
          *d.bitmap,
          [&](int x, int y) {
            RGBA p = At(*picture, x, y);
            // Only fully opaque pixels stay opaque; the 128 level becomes transparent.
            if (c.check == Case::BinaryAlpha || c.check == Case::GreyPaletteAlpha) p.a = p.a == 255 ? 255 : 0;
            // The grey ramp's index of a level: Trunc(level x entries / 256).
            if (c.check == Case::GreyLevels && c.depth < 8) p.r = p.g = p.b = (p.r * (most + 1) / 256) * 255 / most;
            // For example, level 200 maps to entry 199, which reads as 199 x 256 / 255 = 199, and
            // level 255 reads as 254.
            if (c.check == Case::GreyPaletteAlpha) p.r = p.g = p.b = (p.r * 255 / 256) * 256 / 255;
            if (c.check == Case::TwoColours) {
              // The darker colour by luminance becomes black and the other white; equal luminance
              // counts the first pixel as the dark one.
              const bool darkIsBlack = luminance(dark) <= luminance(other);
              const bool isDark = p.r == dark.r && p.g == dark.g && p.b == dark.b;
              const uint8_t v = isDark == darkIsBlack ? 0 : 255;
              return RGBA{v, v, v, 255};
            }
            if (c.check == Case::Bilevel) {
              const RGBA q = At(bilevel, x, y);
              return RGBA{q.r, q.g, q.b, p.a};
            }
            if (p.a == 0 && c.check != Case::Exact) return RGBA{0, 0, 0, 0};
            return p;
          },
          c.depth == 16 ? 1 : 0);
      // Transparent pixels of a palette show entry 0 (PNG_BACKGROUND, black by default).
      EXPECT_EQ(wrong, "") << name;
    }
}

TEST_F(PngCodecTest, PaletteWithTransparencyStartsWithTheBackground) {
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 40, 40, 400, true);
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = 1;
  params.BITSPERSAMPLE = 8;
  params.PNG_BACKGROUND = TIERGB{10, 20, 30};
  const auto chunks = Chunks(Encode(*picture, params));
  std::vector<uint8_t> plte, trns, bkgd;
  for (const auto& [type, data] : chunks) {
    if (type == "PLTE") plte = data;
    if (type == "tRNS") trns = data;
    if (type == "bKGD") bkgd = data;
  }
  // The expected bytes show the brace order of TIERGB reversed in the file: {10, 20, 30} gives red
  // 30, green 20, blue 10. A one-byte tRNS makes only entry 0 transparent, the other entries being
  // opaque, and bKGD holds a single palette index.
  ASSERT_EQ(plte.size(), 256u * 3) << "256 entries: the background and 255 colours";
  EXPECT_EQ(plte[0], 30);
  EXPECT_EQ(plte[1], 20);
  EXPECT_EQ(plte[2], 10);
  EXPECT_EQ(trns, (std::vector<uint8_t>{0}));
  ASSERT_EQ(bkgd.size(), 1u);
}

// Writes the picture into s; the text of the EInvalidGraphic raised ("" when
// none) and whether the abort flag was set.
namespace {
// Only EInvalidGraphic becomes a returned message; any other exception passes through. The abort
// flag is reset first, so it reflects this write alone.
std::string EncodeRefusal(TMemoryStream& s, TIEBitmap& picture, TIOParamsVals& params, bool& aborted) {
  aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  try {
    EncodePNG(s, picture, params, progress);
  } catch (const EInvalidGraphic& e) {
    return e.what();
  }
  return "";
}
}  // namespace

// A picture without pixels is refused like any other header the library
// cannot write.
TEST_F(PngCodecTest, APictureWithoutPixelsIsRefused) {
  TIEBitmap empty;
  TIOParamsVals params;
  TMemoryStream s;
  bool aborted = false;
  EXPECT_EQ(EncodeRefusal(s, empty, params, aborted), "Error on creating PNG");
  // The refusal is the exception; the abort flag tells of short writes only.
  EXPECT_FALSE(aborted);
}

// The palette's size, the background chunk and the refusals the library
// makes for what PNG cannot hold.
TEST_F(PngCodecTest, PaletteSizesBackgroundAndRefusedRequests) {
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    int colours;
    bool alpha;
    int bits;
    int compression;
    bool refused;          // "Error on creating PNG"
    size_t entries;        // PLTE entries, 0 none
    std::vector<uint8_t> background;
  };
  // With transparency the entry count is 1 for the background plus 2^bits, up to 256. For example,
  // 2 bits give 5, 3 bits give 9 and 5 bits give 33. Without transparency a palette file gets all
  // 2^bits entries, and 5 bits get 256.
  const Case cases[] = {
      {"three colours in 8 bits", ieRGB24, 3, false, 8, 5, false, 256, {}},
      {"three colours in 4 bits", ieRGB24, 3, false, 4, 5, false, 16, {}},
      {"palette picture", iePalette8, 12, false, 8, 5, false, 256, {}},
      {"three colours with transparency in 2 bits", ieRGB24, 3, true, 2, 5, false, 5, {}},
      {"grey 8", ieGray8, 256, false, 8, 5, false, 0, {0, 0}},
      {"grey RGB in 4 bits", ieRGB24, 1, false, 4, 5, false, 0, {0, 0}},
      {"black and white", ieBW1, 2, false, 1, 5, false, 0, {0, 0}},
      {"colours in 16 bits", ieRGB24, 40, false, 16, 5, true, 0, {}},
      {"colours with transparency in 16 bits", ieRGB24, 40, true, 16, 5, false, 256, {}},
      {"compression level 10", ieRGB24, 40, false, 8, 10, true, 0, {}},
      // A GIF of 32 colours leaves 5 bits in the parameters: PNG has no such
      // depth, and the browser's conversion to PNG must still write the file.
      {"colours in 5 bits", ieRGB24, 20, false, 5, 5, false, 256, {}},
      // With transparency the file is 8 bits deep whatever was asked, and
      // the asked depth still says how many colours follow the background.
      {"colours with transparency in 3 bits", ieRGB24, 40, true, 3, 5, false, 9, {}},
      {"colours with transparency in 5 bits", ieRGB24, 40, true, 5, 5, false, 33, {}},
      {"colours with transparency in 12 bits", ieRGB24, 40, true, 12, 5, false, 256, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> picture = MakePicture(c.layout, 21, 9, c.colours, c.alpha);
    // Filled with one grey, so the RGB picture can be written as a grey file.
    if (std::string(c.name) == "grey RGB in 4 bits") picture->Fill(0x808080);
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = 1;
    params.BITSPERSAMPLE = c.bits;
    params.PNG_COMPRESSION = c.compression;
    // Set for every case; the grey cases still expect the two-byte bKGD of grey 0.
    params.PNG_BACKGROUND = TIERGB{10, 20, 30};
    TMemoryStream s;
    bool aborted = false;
    const std::string error = EncodeRefusal(s, *picture, params, aborted);
    if (c.refused) {
      EXPECT_EQ(error, "Error on creating PNG") << c.name;
      EXPECT_FALSE(aborted) << c.name;
      continue;
    }
    ASSERT_EQ(error, "") << c.name;
    ASSERT_FALSE(aborted) << c.name;
    std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
    std::vector<uint8_t> plte, bkgd;
    bool phys = false;
    for (const auto& [type, data] : Chunks(bytes)) {
      if (type == "PLTE") plte = data;
      if (type == "bKGD") bkgd = data;
      if (type == "pHYs") phys = true;
    }
    EXPECT_EQ(plte.size(), c.entries * 3) << c.name;
    if (!c.background.empty()) {
      EXPECT_EQ(bkgd, c.background) << c.name << ": grey pictures have a black background";
    }
    // Every case that is not refused writes a pHYs chunk, and its file must read back without the
    // abort flag.
    EXPECT_TRUE(phys) << c.name;
    EXPECT_FALSE(Decode(bytes).aborted) << c.name;
  }
  // A resolution of 0 is written as it is; the reader takes 0 for its default.
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 4, 4, 3, false);
  TIOParamsVals params;
  params.SetDPIX(0);
  params.SetDPIY(0);
  std::vector<uint8_t> phys;
  for (const auto& [type, data] : Chunks(Encode(*picture, params)))
    if (type == "pHYs") phys = data;
  // Zero pixels per unit on both axes and unit byte 1, the metre.
  EXPECT_EQ(phys, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// 300 dpi is written as 11811 pixels per metre and 72 as 2835, with unit 1. Text that fits Latin-1
// goes to tEXt and other text to iTXt. The background is written as a 16-bit RGB bKGD. Each filter
// choice must give a file that reads back pixel for pixel.
TEST_F(PngCodecTest, ResolutionTextsAndFiltersAreWritten) {
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 16, 8, 50, false);
  TIOParamsVals params;
  params.SetDPIX(300);
  params.SetDPIY(72);
  params.PNG_TEXTKEYS.Add("Title");
  params.PNG_TEXTVALUES.Add("Caf\xC3\xA9");  // Latin-1 fits: tEXt
  params.PNG_TEXTKEYS.Add("Comment");
  params.PNG_TEXTVALUES.Add("\xE2\x82\xAC 5");  // beyond Latin-1: iTXt
  params.PNG_BACKGROUND = TIERGB{1, 2, 3};
  for (int filter : {0, 1, 2, 5}) {
    params.PNG_FILTER = uint8_t(filter);
    const std::vector<uint8_t> bytes = Encode(*picture, params);
    int tEXt = 0, iTXt = 0;
    for (const auto& [type, data] : Chunks(bytes)) {
      if (type == "pHYs") {
        EXPECT_EQ(Be32(data.data()), 11811u);
        EXPECT_EQ(Be32(data.data() + 4), 2835u);
        EXPECT_EQ(data[8], 1);
      }
      if (type == "tEXt") ++tEXt;
      if (type == "iTXt") ++iTXt;
      if (type == "bKGD") {
        // Two bytes per channel: red 3, green 2, blue 1, from TIERGB{1, 2, 3}.
        EXPECT_EQ(data, (std::vector<uint8_t>{0, 3, 0, 2, 0, 1}));
      }
    }
    EXPECT_EQ(tEXt, 1);
    EXPECT_EQ(iTXt, 1);
    const Decoded d = Decode(bytes);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params->DPIX, 300);
    EXPECT_EQ(d.params->DPIY, 72);
    ASSERT_EQ(d.params->PNG_TEXTVALUES.Count(), 2);
    EXPECT_EQ(d.params->PNG_TEXTVALUES[0], "Caf\xC3\xA9");
    EXPECT_EQ(d.params->PNG_TEXTVALUES[1], "\xE2\x82\xAC 5");
    EXPECT_TRUE(d.params->PNG_BACKGROUND == TIOParamsVals().PNG_BACKGROUND) << "the reader leaves the background";
    EXPECT_EQ(ComparePixels(*d.bitmap, [&](int x, int y) { return At(*picture, x, y); }, 0), "") << "filter " << filter;
  }
}

// Keywords go to the library as they are: one it refuses fails the save like
// any other refusal of the library.
TEST_F(PngCodecTest, AKeywordTheLibraryRefusesFailsTheSave) {
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 16, 8, 50, false);
  TIOParamsVals params;
  params.PNG_TEXTKEYS.Add("Title");
  params.PNG_TEXTVALUES.Add("kept");
  // An empty keyword is passed to libpng as it stands.
  params.PNG_TEXTKEYS.Add("");
  params.PNG_TEXTVALUES.Add("no keyword");
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  bool thrown = false;
  try {
    EncodePNG(s, *picture, params, progress);
  } catch (const std::exception&) {
    thrown = true;
  }
  // Either a thrown exception or the abort flag counts as a failed save.
  EXPECT_TRUE(thrown || aborted) << "the save fails";
}

// The alpha channel goes to the writer as a mask whose full flag, as the
// picture holds it, decides: a full mask is no mask, any other is written.
TEST_F(PngCodecTest, TheAlphaChannelsFullFlagDecidesWhetherItIsWritten) {
  const struct {
    const char* name;
    bool transparentPixels;  // some alpha values below 255
    bool full;               // the flag the alpha channel carries
    int samples;
    int colorType;
  } cases[] = {
      {"opaque alpha not marked full", false, false, 3, PNG_COLOR_TYPE_RGB_ALPHA},
      {"opaque alpha not marked full, palette", false, false, 1, PNG_COLOR_TYPE_PALETTE},
      {"alpha marked full", true, true, 3, PNG_COLOR_TYPE_RGB},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 12, 9, 40, c.transparentPixels);
    TIEBitmap* alpha = picture->GetAlphaChannel();
    // SetFull overrides whatever the picture's alpha values would suggest.
    alpha->SetFull(c.full);
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = c.samples;
    params.BITSPERSAMPLE = 8;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Encode(*picture, params, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    const auto chunks = Chunks(bytes);
    ASSERT_FALSE(chunks.empty()) << c.name;
    EXPECT_EQ(chunks[0].second[9], c.colorType) << c.name;
    const bool transparency = std::any_of(chunks.begin(), chunks.end(), [](const auto& k) { return k.first == "tRNS"; });
    EXPECT_EQ(transparency, c.colorType == PNG_COLOR_TYPE_PALETTE) << c.name;
    const Decoded d = Decode(bytes);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.bitmap->HasAlphaChannel(), !c.full) << c.name;
  }
}

namespace {
// A stream whose reads fail with the platform's read error after a number
// of good ones.
class TFailingReadStream : public TMemoryStream {
 public:
  explicit TFailingReadStream(int goodReads) : goodReads_(goodReads) {}
  int64_t Read(void* buffer, int64_t count) override {
    // The counter is decremented after the test, so goodReads reads succeed and the next one
    // throws. With 0 the first read fails, and with 12 the thirteenth.
    if (goodReads_-- <= 0) throw EReadError("the disk went away");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int goodReads_;
};
// A type of its own, apart from the library's and the platform's exceptions, so the test can see
// that it passes through unchanged.
struct TProgressStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};
}  // namespace

// The library's own errors end a read quietly with the abort flag; any
// other exception - the stream's, the progress handler's - reaches the caller.
TEST_F(PngCodecTest, ExceptionsOtherThanTheLibrarysReachTheCaller) {
  PngSpec spec;
  spec.colorType = PNG_COLOR_TYPE_RGB;
  FillSamples(spec, 3);
  const std::vector<uint8_t> png = MakePng(spec);
  const struct {
    const char* name;
    int goodReads;          // -1: a stream that never fails
    bool progressThrows;
    const char* message;
  } cases[] = {
      {"the stream fails at once", 0, false, "the disk went away"},
      {"the stream fails in the image data", 12, false, "the disk went away"},
      {"the progress handler throws", -1, true, "stopped"},
  };
  for (const auto& c : cases) {
    // 1 << 30 good reads is more than a decode of this file makes, so that stream never fails.
    TFailingReadStream s(c.goodReads < 0 ? 1 << 30 : c.goodReads);
    s.TMemoryStream::Write(png.data(), int64_t(png.size()));
    s.SetPosition(0);
    TIEBitmap b;
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    // The handler throws on its first call, whatever the percentage.
    if (c.progressThrows) progress.OnProgress = [](void*, int) { throw TProgressStop("stopped"); };
    std::string message;
    try {
      DecodePNG(s, b, p, false, progress);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.name;
  }
  // A file cut short is the library's error: the abort flag, no exception.
  const Decoded cut = Decode(std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
  EXPECT_TRUE(cut.aborted);
}

TEST_F(PngCodecTest, FullStreamAborts) {
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 64, 64, 5000, true);
  // Each room size, from inside the signature to inside the image data, must end a save with the
  // abort flag and no exception. Compression level 0 keeps the output large.
  for (int64_t room : {int64_t(4), int64_t(40), int64_t(2000)}) {
    TFullStream s(room);
    TIOParamsVals params;
    params.PNG_COMPRESSION = 0;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EXPECT_NO_THROW(EncodePNG(s, *picture, params, progress));
    EXPECT_TRUE(aborted) << room;
  }
}

// Only the library's errors become "Error on creating PNG" or the abort flag;
// a progress handler that stops the save is heard by the caller.
TEST_F(PngCodecTest, ExceptionsOtherThanTheLibrarysReachTheSavesCaller) {
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 40, 30, 5000, false);
  const struct {
    bool interlaced;
    int stopAt;  // the percentage at which the handler throws
  } cases[] = {{false, 0}, {false, 50}, {true, 0}, {true, 90}};
  for (const auto& c : cases) {
    TMemoryStream s;
    TIOParamsVals params;
    params.PNG_INTERLACED = c.interlaced;
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    // A static, because a lambda without captures must read the threshold when passed as
    // OnProgress.
    static int stopAt;
    stopAt = c.stopAt;
    progress.OnProgress = [](void*, int percent) {
      if (percent >= stopAt) throw TProgressStop("stopped");
    };
    std::string message;
    try {
      EncodePNG(s, *picture, params, progress);
    } catch (const EInvalidGraphic& e) {
      // A message prefixed "library: " would show the stop was caught and rewrapped as the
      // library's error; the test expects plain "stopped" for plain and interlaced saves.
      message = std::string("library: ") + e.what();
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "stopped") << c.interlaced << " " << c.stopAt;
  }
}

// ---------------------------------------------------------------- detection and damage

TEST_F(PngCodecTest, DetectionComparesTheFirstFourSignatureBytes) {
  PngSpec s;
  FillSamples(s, 2);
  const std::vector<uint8_t> good = MakePng(s);
  for (size_t i = 0; i < 9; ++i) {
    std::vector<uint8_t> b = good;
    // Bytes 0 to 7 are damaged in turn, and i == 8 leaves the file intact as the control. Only
    // damage in bytes 0 to 3 must stop detection, and the stream position must be back at 0 each
    // time.
    if (i < 8) b[i] ^= 0x20;
    TMemoryStream m;
    m.WriteBuffer(b.data(), int64_t(b.size()));
    m.SetPosition(0);
    EXPECT_EQ(DetectPNG(m), i >= 4) << "damaged byte " << i;
    EXPECT_EQ(m.Position(), 0);
    m.SetPosition(0);
    EXPECT_EQ(DetectStreamFormat(m) == ioPNG, i >= 4) << "damaged byte " << i;
  }
  // Shorter than the signature: the first four bytes still decide, and the
  // position stays where it was.
  const struct {
    std::vector<uint8_t> bytes;
    bool png;
  } shortOnes[] = {
      {{137, 80, 78, 71, 13}, true},
      {{137, 80, 78, 71}, true},
      {{137, 80, 78}, false},
      {{137, 80, 78, 72, 13}, false},
  };
  for (const auto& c : shortOnes) {
    TMemoryStream m;
    m.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    m.SetPosition(0);
    EXPECT_EQ(DetectPNG(m), c.png) << c.bytes.size() << " bytes";
    EXPECT_EQ(m.Position(), 0) << c.bytes.size() << " bytes";
  }
}

// The CRC of a chunk at `at` made right again after its data changed.
void FixCrc(std::vector<uint8_t>& png, size_t at) {
  const uint32_t len = Be32(&png[at]);
  // The CRC covers the type and data, len + 4 bytes from at + 4, and is stored big-endian just
  // after the data. at points at the chunk's length field, so IHDR is at 8.
  const uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(len + 4)));
  for (int i = 0; i < 4; ++i) png[at + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// Each refusal says what is wrong: where a cut file ends, which chunk claims
// too much, or what the library found, in its words after ours.
TEST_F(PngCodecTest, DamagedFilesEndWithTheAbortFlagAndSayWhy) {
  PngSpec s;
  s.width = 40;
  s.height = 30;
  FillSamples(s, 6);
  const std::vector<uint8_t> good = MakePng(s);
  ASSERT_FALSE(Decode(good).aborted);
  // Positions: IHDR data at 16, its CRC at 29; the first IDAT after it.
  size_t idat = 8;
  // Skips whole chunks by their length until the type is IDAT, leaving idat at that chunk's length
  // field.
  while (std::string(good.begin() + int64_t(idat + 4), good.begin() + int64_t(idat + 8)) != "IDAT")
    idat += 12 + Be32(&good[idat]);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;  // how the reason begins
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "PNG: the file is truncated inside its signature"});
  cases.push_back({"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8),
                   "PNG: the file is truncated right after its signature"});
  // 20 bytes leave 4 after IHDR's length and type, and those are set against the 4-byte CRC, so 0
  // are left for its data.
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
                   "PNG: chunk IHDR claims 13 bytes, more than the 0 left in the file"});
  cases.push_back({"cut in the image data", std::vector<uint8_t>(good.begin(), good.begin() + int64_t(idat) + 30),
                   "PNG: the file is truncated inside chunk IDAT, at row "});
  // Dropping the last 12 bytes removes the empty IEND chunk: length, type and CRC.
  cases.push_back({"no end chunk", std::vector<uint8_t>(good.begin(), good.end() - 12),
                   "PNG: the file is truncated right after chunk IDAT"});
  std::vector<uint8_t> b = good;
  b[29] ^= 1;
  cases.push_back({"bad header CRC", b, "PNG: the chunks before the image data cannot be read (IHDR: CRC error)"});
  b = good;
  // The first byte of IDAT's CRC, just past its data.
  b[idat + 8 + Be32(&good[idat])] ^= 1;
  cases.push_back({"bad image data CRC", b, "PNG: the image data cannot be read, at row "});
  b = good;
  // The fifth byte of the IDAT data lies inside the zlib stream. Recomputing the CRC makes the
  // decompressor, not the CRC check, report the damage.
  b[idat + 12] ^= 0x55;
  FixCrc(b, idat);
  cases.push_back({"damaged compressed data", b, "PNG: the image data cannot be read, at row 0 of 30 ("});
  b = good;
  b[16] = 0, b[17] = 0, b[18] = 0x4E, b[19] = 0x20;  // width 20000
  // 0x4E20 is 20000, and 20000 x 20000 = 400,000,000 pixels, above the limit.
  b[20] = 0, b[21] = 0, b[22] = 0x4E, b[23] = 0x20;  // height 20000: above the pixel limit
  FixCrc(b, 8);
  cases.push_back({"picture above the pixel limit", b,
                   "PNG: the IHDR chunk claims 20000 x 20000 pixels, more than the limit of 178,956,970 pixels"});
  // 0x2710 is 10000, and 100,000,000 pixels is below the limit, so the refusal comes from the data
  // being far too short.
  b[18] = 0x27, b[19] = 0x10, b[22] = 0x27, b[23] = 0x10;  // 10000 x 10000: within the limit
  FixCrc(b, 8);
  cases.push_back({"picture larger than its data can hold", b,
                   "PNG: the file is truncated: 10000 x 10000 pixels need far more data than it holds"});
  b = good;
  // IHDR's depth byte, 16 + 8.
  b[24] = 3;  // RGB at 3 bits does not exist
  FixCrc(b, 8);
  cases.push_back({"impossible depth", b, "PNG: the chunks before the image data cannot be read (Invalid IHDR data)"});
  b = good;
  b[0] = 0x88;
  cases.push_back({"damaged signature", b, "PNG: the file does not start with the PNG signature"});
  // A text chunk whose length field claims a megabyte, before the image data.
  b = std::vector<uint8_t>(good.begin(), good.begin() + int64_t(idat));
  // A tEXt length of 0x00100000 = 1048576, followed by only 3 data bytes and then the original
  // IDAT onward. What is left is the 3 + (size - idat) bytes after the type, less 4 for the CRC,
  // which gives size - idat - 1.
  b.insert(b.end(), {0x00, 0x10, 0x00, 0x00, 't', 'E', 'X', 't', 'a', 0, 'b'});
  b.insert(b.end(), good.begin() + int64_t(idat), good.end());
  cases.push_back({"chunk longer than the file", b,
                   "PNG: chunk tEXt claims 1048576 bytes, more than the " + std::to_string(good.size() - idat - 1) +
                       " left in the file"});
  for (const Case& c : cases) {
    const Decoded d = Decode(c.bytes);
    EXPECT_TRUE(d.aborted) << c.name;
    // Only the start of each reason is compared, since several end in row numbers or the library's
    // own words.
    EXPECT_EQ(d.reason.substr(0, c.reason.size()), c.reason) << c.name << ": " << d.reason;
  }
}

// The reader clears the alpha channel's full mark of an RGBA file; through
// the load/save component it stays cleared, also when every alpha value is
// 255, so that a re-save writes RGBA again.
TEST_F(PngCodecTest, AnOpaqueAlphaChannelStaysNotFullThroughTheComponent) {
  PngSpec spec;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  FillSamples(spec, 5);
  for (auto& row : spec.samples)
    for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
  const std::vector<uint8_t> png = MakePng(spec);
  TIEBitmap loaded;
  TImagingIO io;
  io.SetAttachedIEBitmap(&loaded);
  // Loads into the attached bitmap. An alpha channel of all 255 must stay not full through the
  // component, so the re-save keeps four channels.
  io.LoadFromBuffer(png.data(), int64_t(png.size()), ioPNG);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  ASSERT_TRUE(loaded.HasAlphaChannel());
  EXPECT_FALSE(loaded.GetAlphaChannel()->Full());
  TMemoryStream again;
  io.SaveToStreamFormat(again, ioPNG);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  ASSERT_GT(again.Size(), 26);
  // Byte 25 is IHDR's colour type: 8 signature bytes, 8 of length and type, then offset 9 of the
  // data.
  EXPECT_EQ(again.Memory()[25], PNG_COLOR_TYPE_RGB_ALPHA) << "the colour type in IHDR";
}

TEST_F(PngCodecTest, TheLoadSaveComponentReadsAndWritesPng) {
  const std::filesystem::path dir = testsupport::MakeTempDir("pngio");
  std::unique_ptr<TIEBitmap> picture = MakePicture(ieRGB24, 33, 21, 500, true);
  TImagingIO io;
  io.SetAttachedIEBitmap(picture.get());
  // Saved through the component with the format taken from the ".png" extension. The file is then
  // detected, reloaded and compared pixel for pixel, including the picture's three alpha levels.
  io.SaveToFile(dir / "saved.png");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(DetectFileFormat(dir / "saved.png", true), ioPNG);

  TIEBitmap loaded;
  TImagingIO reader;
  reader.SetAttachedIEBitmap(&loaded);
  reader.LoadFromFile(dir / "saved.png");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(reader.Params().FILETYPE, ioPNG);
  EXPECT_EQ(ComparePixels(loaded, [&](int x, int y) { return At(*picture, x, y); }, 0), "");

  // Parameters only.
  TImagingIO params;
  params.ReadParamsFromFile(dir / "saved.png");
  EXPECT_EQ(params.Params().WIDTH, 33);
  // The picture has an alpha channel, so reading parameters alone must report four samples per
  // pixel.
  EXPECT_EQ(params.Params().SAMPLESPERPIXEL, 4);
}

}  // namespace
