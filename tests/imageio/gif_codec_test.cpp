// The GIF codec: files built here block by block (frames, local and global
// tables, control blocks, comments, interlace), the composition of animated
// frames, what the writer makes, frame deletion, and bad files ending with
// the abort flag.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
};
bool Same(TIERGB c, RGB e) { return c.r == e.r && c.g == e.g && c.b == e.b; }

struct FrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<RGB> local;
  bool control = false;
  int disposal = 0;
  bool transparent = false;
  int delay = 0;
  int transparentIndex = 0;
  std::vector<uint8_t> indices;
  int bits = 0;  // 0: from the table in use
};

struct GifSpec {
  int screenWidth = 0, screenHeight = 0;
  std::vector<RGB> global;
  int background = 0;
  std::vector<std::string> comments;
  std::vector<FrameSpec> frames;
};

void Put16(std::vector<uint8_t>& v, int x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }

int TableBits(size_t entries) {
  int bits = 1;
  while ((size_t(1) << bits) < entries) ++bits;
  return bits;
}

void PutTable(std::vector<uint8_t>& v, const std::vector<RGB>& table) {
  const size_t n = size_t(1) << TableBits(table.size());
  for (size_t i = 0; i < n; ++i) {
    const RGB c = i < table.size() ? table[i] : RGB{};
    v.insert(v.end(), {c.r, c.g, c.b});
  }
}

std::vector<uint8_t> BuildGif(const GifSpec& spec) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(v, spec.screenWidth);
  Put16(v, spec.screenHeight);
  const int gbits = spec.global.empty() ? 0 : TableBits(spec.global.size());
  v.push_back(uint8_t(spec.global.empty() ? 0 : (0x80 | (gbits - 1))));
  v.push_back(uint8_t(spec.background));
  v.push_back(0);
  if (!spec.global.empty()) PutTable(v, spec.global);
  for (const std::string& c : spec.comments) {
    v.insert(v.end(), {0x21, 0xFE, uint8_t(c.size())});
    v.insert(v.end(), c.begin(), c.end());
    v.push_back(0);
  }
  for (const FrameSpec& f : spec.frames) {
    if (f.control) {
      v.insert(v.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent ? 1 : 0))});
      Put16(v, f.delay);
      v.insert(v.end(), {uint8_t(f.transparentIndex), 0});
    }
    v.push_back(0x2C);
    Put16(v, f.left);
    Put16(v, f.top);
    Put16(v, f.width);
    Put16(v, f.height);
    const int lbits = f.local.empty() ? 0 : TableBits(f.local.size());
    v.push_back(uint8_t((f.local.empty() ? 0 : (0x80 | (lbits - 1))) | (f.interlaced ? 0x40 : 0)));
    if (!f.local.empty()) PutTable(v, f.local);
    TMemoryStream data;
    const int bits = f.bits ? f.bits : (lbits ? lbits : std::max(gbits, 2));
    GIFLZWCompress(data, f.height, f.width, bits, f.indices.data(), f.interlaced);
    v.insert(v.end(), data.Memory(), data.Memory() + data.Size());
  }
  v.push_back(0x3B);
  return v;
}

using Decoded = TCodecRun;

Decoded DecodeFrame(const std::vector<uint8_t>& bytes, int index, bool native = false, bool paramsOnly = false) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->GIF_IMAGEINDEX = index;
    r.params->ISNATIVEPIXELFORMAT = native;
    DecodeGIF(s, *r.bitmap, r.frames, false, paramsOnly, progress, *r.params);
  });
}

// The composing reader of the load/save component.
Decoded ReadComposedFrame(const std::vector<uint8_t>& bytes, int index) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->GIF_IMAGEINDEX = index;
    ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
  });
}

std::vector<uint8_t> Encode(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  return WriteBytes([&](TStream& s, TIEProgressRec& progress) { EncodeGIF(s, bitmap, params, progress); }, aborted);
}

FrameSpec Solid(int left, int top, int w, int h, uint8_t index) {
  FrameSpec f;
  f.left = left, f.top = top, f.width = w, f.height = h;
  f.indices.assign(size_t(w) * h, index);
  return f;
}

const std::vector<RGB> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

class GifCodecTest : public IOFrameTest {};

TEST_F(GifCodecTest, FrameOfThreeWithItsControlValues) {
  GifSpec spec{40, 30, kFour, 0, {}, {}};
  spec.frames.push_back(Solid(0, 0, 40, 30, 1));
  FrameSpec second = Solid(3, 4, 10, 6, 2);
  second.control = true;
  second.delay = 25;
  second.disposal = 3;
  spec.frames.push_back(second);
  spec.frames.push_back(Solid(0, 0, 5, 5, 3));
  const Decoded d = DecodeFrame(BuildGif(spec), 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.frames, 3);
  EXPECT_EQ(d.params->GIF_IMAGECOUNT, 3);
  EXPECT_EQ(d.params->IMAGECOUNT, 3);
  EXPECT_EQ(d.bitmap->GetWidth(), 10);
  EXPECT_EQ(d.bitmap->GetHeight(), 6);
  EXPECT_EQ(d.params->GIF_XPOS, 3);
  EXPECT_EQ(d.params->GIF_YPOS, 4);
  EXPECT_EQ(d.params->GIF_DELAYTIME, 25);
  EXPECT_EQ(d.params->GIF_DISPOSAL, 3);
  EXPECT_EQ(d.params->GIF_WINWIDTH, 40);
  EXPECT_EQ(d.params->GIF_WINHEIGHT, 30);
  EXPECT_EQ(d.params->GIF_VERSION, "GIF89a");
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(9, 5), kFour[2]));
  EXPECT_FALSE(d.bitmap->HasAlphaChannel());
}

TEST_F(GifCodecTest, FrameWithoutControlBlockHasNoDelayDisposalOrTransparency) {
  GifSpec spec{4, 4, kFour, 0, {}, {}};
  FrameSpec first = Solid(0, 0, 4, 4, 1);
  first.control = true;
  first.delay = 90;
  first.disposal = 2;
  first.transparent = true;
  first.transparentIndex = 1;
  spec.frames = {first, Solid(0, 0, 4, 4, 0)};
  const Decoded d = DecodeFrame(BuildGif(spec), 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params->GIF_DELAYTIME, 0);
  EXPECT_EQ(d.params->GIF_DISPOSAL, 0);
  EXPECT_FALSE(d.params->GIF_TRANSPARENT);
  EXPECT_FALSE(d.bitmap->HasAlphaChannel());
}

TEST_F(GifCodecTest, BlackAndWhiteFramesReadAsOneBit) {
  // Width 9: the last pixel of each row lies in the second byte.
  GifSpec spec{9, 2, {{0, 0, 0}, {255, 255, 255}}, 0, {}, {}};
  FrameSpec f = Solid(0, 0, 9, 2, 1);
  f.indices[9] = 0;  // first pixel of row 1 black
  f.control = true;  // no transparency flag: index 0 stays opaque
  spec.frames.push_back(f);
  const Decoded d = DecodeFrame(BuildGif(spec), 0);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap->GetPixelFormat(), ieBW1);
  for (int x = 0; x < 9; ++x) EXPECT_TRUE(d.bitmap->GetPixelBW(x, 0)) << "pixel " << x;
  EXPECT_FALSE(d.bitmap->GetPixelBW(0, 1));
  EXPECT_TRUE(d.bitmap->GetPixelBW(8, 1));
  EXPECT_FALSE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.params->BITSPERSAMPLE, 1);
}

TEST_F(GifCodecTest, LocalTableWinsOverGlobal) {
  GifSpec spec{2, 1, kFour, 0, {}, {}};
  FrameSpec f = Solid(0, 0, 2, 1, 0);
  f.indices = {0, 1};
  f.local = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {11, 12, 13}, {14, 15, 16},
             {17, 18, 19}, {20, 21, 22}, {23, 24, 25}, {26, 27, 28}, {29, 30, 31}, {32, 33, 34}, {35, 36, 37},
             {38, 39, 40}};
  spec.frames.push_back(f);
  for (bool native : {false, true}) {
    const Decoded d = DecodeFrame(BuildGif(spec), 0, native);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.bitmap->GetPixelFormat(), native ? iePalette8 : ieRGB24);
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(0, 0), {10, 20, 30})) << native;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(1, 0), {40, 50, 60})) << native;
    EXPECT_EQ(d.params->BITSPERSAMPLE, 4);
    EXPECT_EQ(d.params->COLORMAPCOUNT, 16);
    EXPECT_TRUE(Same(d.params->GetColorMapItem(15), {38, 39, 40}));
  }
}

TEST_F(GifCodecTest, TransparentIndexBecomesAlphaZero) {
  GifSpec spec{3, 1, kFour, 2, {}, {}};
  FrameSpec f = Solid(0, 0, 3, 1, 0);
  f.indices = {1, 3, 1};
  f.control = true;
  f.transparent = true;
  f.transparentIndex = 3;
  spec.frames.push_back(f);
  const Decoded d = DecodeFrame(BuildGif(spec), 0);
  ASSERT_FALSE(d.aborted);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.bitmap->GetAlphaAt(0, 0), 255);
  EXPECT_EQ(d.bitmap->GetAlphaAt(1, 0), 0);
  EXPECT_TRUE(d.params->GIF_TRANSPARENT);
  EXPECT_TRUE(Same(d.params->GIF_TRANSPCOLOR, kFour[3]));
  EXPECT_TRUE(Same(d.params->GIF_BACKGROUND, kFour[2]));
}

TEST_F(GifCodecTest, CommentsAndInterlaceAreRead) {
  GifSpec spec{3, 10, kFour, 0, {"first line", "", "second"}, {}};
  FrameSpec f = Solid(0, 0, 3, 10, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x) f.indices[size_t(y * 3 + x)] = uint8_t(y % 4);
  f.interlaced = true;
  spec.frames.push_back(f);
  const Decoded d = DecodeFrame(BuildGif(spec), 0, true);
  ASSERT_FALSE(d.aborted);
  EXPECT_TRUE(d.params->GIF_INTERLACED);
  ASSERT_EQ(d.params->GIF_COMMENTS.Count(), 2);
  EXPECT_EQ(d.params->GIF_COMMENTS[0], "first line");
  EXPECT_EQ(d.params->GIF_COMMENTS[1], "second");
  for (int y = 0; y < 10; ++y) EXPECT_EQ(d.bitmap->GetScanline(y)[1], y % 4) << "row " << y;
}

TEST_F(GifCodecTest, ParamsOnlyReadsNoPixels) {
  GifSpec spec{5, 5, kFour, 0, {}, {Solid(1, 1, 4, 3, 2)}};
  const Decoded d = DecodeFrame(BuildGif(spec), 0, false, true);
  EXPECT_FALSE(d.aborted);
  EXPECT_TRUE(d.bitmap->IsEmpty());
  EXPECT_EQ(d.params->WIDTH, 4);
  EXPECT_EQ(d.params->HEIGHT, 3);
  EXPECT_EQ(d.frames, 1);
}

TEST_F(GifCodecTest, BadFilesEndWithTheAbortFlag) {
  GifSpec good{8, 8, kFour, 0, {}, {Solid(0, 0, 8, 8, 1)}};
  const std::vector<uint8_t> ok = BuildGif(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int index = 0;
    const char* reason = "";  // what the refusal must say
  };
  std::vector<Case> cases;
  std::vector<uint8_t> b = ok;
  b[0] = 'J';
  cases.push_back({"no signature", b, 0, "does not start with \"GIF\""});
  cases.push_back({"cut inside the header", std::vector<uint8_t>(ok.begin(), ok.begin() + 9), 0, "truncated inside its header"});
  cases.push_back({"cut inside the colour table", std::vector<uint8_t>(ok.begin(), ok.begin() + 20), 0,
                   "truncated inside its global colour table"});
  cases.push_back({"header only", std::vector<uint8_t>(ok.begin(), ok.begin() + 13 + 12), 0, "holds no image"});
  cases.push_back({"descriptor cut short", std::vector<uint8_t>(ok.begin(), ok.begin() + 13 + 12 + 5), 0,
                   "truncated inside an image descriptor"});
  cases.push_back({"frame index past the frames", ok, 1, "no image 1 (the file holds 1)"});
  cases.push_back({"negative frame index", ok, -1, "no image -1"});
  b = ok;
  b[13 + 12 + 10] = 12;  // minimum code size 12
  cases.push_back({"minimum code size 12", b, 0, "bad LZW minimum code size 12"});
  b = ok;
  b[13 + 12 + 12] = 0xFF;  // the first codes point past the table
  b[13 + 12 + 13] = 0xFF;
  cases.push_back({"code not yet in the table", b, 0, "bad LZW code"});
  {
    GifSpec huge{8, 8, kFour, 0, {}, {Solid(0, 0, 8, 8, 1)}};
    std::vector<uint8_t> h = BuildGif(huge);
    // Frame of 65535 x 65535 pixels: above the shared limit.
    h[13 + 12 + 5] = 0xFF, h[13 + 12 + 6] = 0xFF, h[13 + 12 + 7] = 0xFF, h[13 + 12 + 8] = 0xFF;
    cases.push_back({"frame above the pixel limit", h, 0, "larger than the pixel limit"});
    // 10000 x 10000 pixels (within the limit) from a few bytes of data.
    h[13 + 12 + 5] = 0x10, h[13 + 12 + 6] = 0x27, h[13 + 12 + 7] = 0x10, h[13 + 12 + 8] = 0x27;
    cases.push_back({"frame larger than its data can hold", h, 0, "truncated: an image of 10000 x 10000"});
    h[13 + 12 + 5] = 0, h[13 + 12 + 6] = 0;
    cases.push_back({"empty frame", h, 0, "has no size"});
  }
  for (const Case& c : cases) {
    const Decoded d = DecodeFrame(c.bytes, c.index);
    EXPECT_TRUE(d.aborted) << c.name;
    EXPECT_NE(d.reason.find(c.reason), std::string::npos) << c.name << ": said \"" << d.reason << "\"";
    EXPECT_EQ(d.reason.rfind("GIF: ", 0), 0u) << c.name << ": said \"" << d.reason << "\"";
  }
}

TEST_F(GifCodecTest, MissingDecoderAborts) {
  GifSpec spec{2, 2, kFour, 0, {}, {Solid(0, 0, 2, 2, 1)}};
  const std::vector<uint8_t> bytes = BuildGif(spec);
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.GIF_LZWDECOMPRESS = nullptr;
  GIFLZWDecompressProc = nullptr;
  bool aborted = false;
  TIEProgressRec progress;
  progress.Aborting = &aborted;
  int frames = 0;
  DecodeGIF(s, bitmap, frames, false, false, progress, params);
  EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------- composition

TEST_F(GifCodecTest, AnimatedFramesAreComposedWithTheirDisposals) {
  // Screen 6 x 4, background index 0 (black).
  GifSpec spec{6, 4, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(0, 0, 6, 4, 1);  // all red
  f0.control = true;
  f0.disposal = 1;  // keep
  FrameSpec f1 = Solid(1, 1, 2, 2, 2);  // green square, then restored to background
  f1.control = true;
  f1.disposal = 2;
  FrameSpec f2 = Solid(4, 0, 2, 2, 3);  // blue square with a transparent pixel
  f2.indices[0] = 0;
  f2.control = true;
  f2.transparent = true;
  f2.transparentIndex = 0;
  FrameSpec f3 = Solid(0, 3, 1, 1, 2);
  spec.frames = {f0, f1, f2, f3};
  const std::vector<uint8_t> bytes = BuildGif(spec);

  struct Expect {
    int x, y;
    RGB colour;
    int alpha;
  };
  struct Case {
    int index;
    std::vector<Expect> pixels;
  };
  const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const Case cases[] = {
      {0, {{0, 0, red, 255}, {2, 2, red, 255}}},
      {1, {{1, 1, green, 255}, {2, 2, green, 255}, {0, 0, red, 255}, {3, 3, red, 255}}},
      // Frame 1's area went back to the background (transparent); frame 2's
      // transparent pixel shows the red below.
      {2, {{1, 1, black, 0}, {2, 2, black, 0}, {4, 0, red, 255}, {5, 0, blue, 255}, {5, 1, blue, 255}}},
      {3, {{0, 3, green, 255}, {1, 1, black, 0}, {5, 1, blue, 255}}},
  };
  for (const Case& c : cases) {
    const Decoded d = ReadComposedFrame(bytes, c.index);
    ASSERT_FALSE(d.aborted) << c.index;
    ASSERT_EQ(d.bitmap->GetWidth(), 6) << c.index;
    ASSERT_EQ(d.bitmap->GetHeight(), 4) << c.index;
    EXPECT_EQ(d.params->GIF_IMAGEINDEX, c.index);
    EXPECT_EQ(d.params->GIF_IMAGECOUNT, 4);
    EXPECT_EQ(d.params->GIF_XPOS, 0);
    EXPECT_EQ(d.params->GIF_YPOS, 0);
    EXPECT_EQ(d.params->GIF_DISPOSAL, 2);
    for (const Expect& e : c.pixels) {
      EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(e.x, e.y), e.colour)) << "frame " << c.index << " at " << e.x << "," << e.y;
      const int alpha = d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(e.x, e.y) : 255;
      EXPECT_EQ(alpha, e.alpha) << "frame " << c.index << " at " << e.x << "," << e.y;
    }
  }
}

TEST_F(GifCodecTest, RestoreToPreviousBringsBackWhatWasUnder) {
  GifSpec spec{4, 1, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(0, 0, 4, 1, 1);
  f0.control = true;
  FrameSpec f1 = Solid(1, 0, 2, 1, 2);
  f1.control = true;
  f1.disposal = 3;
  FrameSpec f2 = Solid(3, 0, 1, 1, 3);
  spec.frames = {f0, f1, f2};
  const Decoded d = ReadComposedFrame(BuildGif(spec), 2);
  ASSERT_FALSE(d.aborted);
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(1, 0), {255, 0, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 0), {255, 0, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 0), {0, 0, 255}));
}

TEST_F(GifCodecTest, FramesOutsideTheScreenAreClipped) {
  GifSpec spec{4, 4, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(0, 0, 4, 4, 1);
  f0.control = true;
  FrameSpec f1 = Solid(3, 3, 3, 3, 3);  // reaches two pixels past the screen
  FrameSpec f2 = Solid(60000, 60000, 2, 2, 2);  // entirely outside
  spec.frames = {f0, f1, f2};
  for (int index : {1, 2}) {
    const Decoded d = ReadComposedFrame(BuildGif(spec), index);
    ASSERT_FALSE(d.aborted) << index;
    EXPECT_EQ(d.bitmap->GetWidth(), 4);
    EXPECT_EQ(d.bitmap->GetHeight(), 4);
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 3), {0, 0, 255})) << index;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 2), {255, 0, 0})) << index;
  }
}

// A logical screen damaged to a huge size: the frames in its corner make the
// picture, as far as they reach, with the damaged mark; an ordinary screen
// stays whole however small its frames.
TEST_F(GifCodecTest, HugeScreenAroundSmallFramesCostsWhatTheFramesNeed) {
  const struct {
    int screenW, screenH, expectW, expectH;
    bool damaged;
  } cases[] = {{641, 64984, 30, 20, true}, {2000, 2000, 2000, 2000, false}, {65535, 65535, 30, 20, true}};
  for (const auto& c : cases) {
    GifSpec spec{c.screenW, c.screenH, kFour, 0, {}, {}};
    FrameSpec f0 = Solid(0, 0, 20, 10, 1);
    f0.control = true;
    spec.frames = {f0, Solid(10, 5, 20, 15, 2)};
    const Decoded d = ReadComposedFrame(BuildGif(spec), 1);
    ASSERT_FALSE(d.aborted) << c.screenW << "x" << c.screenH << ": " << d.reason;
    EXPECT_EQ(d.bitmap->GetWidth(), c.expectW) << c.screenW << "x" << c.screenH;
    EXPECT_EQ(d.bitmap->GetHeight(), c.expectH) << c.screenW << "x" << c.screenH;
    EXPECT_EQ(d.damaged, c.damaged) << c.screenW << "x" << c.screenH;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 2), {255, 0, 0}));
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(29, 19), {0, 255, 0}));
  }
}

// Two 8 x 8 frames in opposite corners of a 2657 x 63488 screen (80 bytes of
// file): each frame is shown on its own, marked damaged, whichever comes first.
TEST_F(GifCodecTest, FramesInOppositeCornersOfAHugeScreenAreShownAlone) {
  for (bool farFirst : {true, false}) {
    FrameSpec far = Solid(2649, 63480, 8, 8, 1);
    FrameSpec near = Solid(0, 0, 8, 8, 2);
    far.control = near.control = true;
    far.disposal = near.disposal = 1;
    GifSpec spec{2657, 63488, kFour, 0, {}, {}};
    spec.frames = farFirst ? std::vector<FrameSpec>{far, near} : std::vector<FrameSpec>{near, far};
    const std::vector<uint8_t> bytes = BuildGif(spec);
    ASSERT_LT(bytes.size(), 100u);
    for (int index : {0, 1}) {
      const bool showsFar = (index == 0) == farFirst;
      const std::string what = std::string(farFirst ? "far corner first" : "origin first") + ", frame " +
                               std::to_string(index);
      const Decoded d = ReadComposedFrame(bytes, index);
      ASSERT_FALSE(d.aborted) << what << ": " << d.reason;
      EXPECT_TRUE(d.damaged) << what;
      EXPECT_EQ(d.bitmap->GetWidth(), 8) << what;
      EXPECT_EQ(d.bitmap->GetHeight(), 8) << what;
      EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(7, 7), showsFar ? RGB{255, 0, 0} : RGB{0, 255, 0})) << what;
      EXPECT_EQ(d.params->GIF_IMAGECOUNT, 2) << what;
    }
  }
}

// A large screen is kept whole when its frames cover enough of it, even if
// the first frame is a small patch; such files are not damaged.
TEST_F(GifCodecTest, LargeScreensTheFramesUseAreComposedWhole) {
  GifSpec spec{2600, 1700, kFour, 0, {}, {}};
  FrameSpec patch = Solid(0, 0, 600, 600, 1);
  patch.control = true;
  patch.disposal = 1;
  spec.frames = {patch, Solid(0, 0, 2600, 1700, 2)};
  const std::vector<uint8_t> bytes = BuildGif(spec);
  for (int index : {0, 1}) {
    const Decoded d = ReadComposedFrame(bytes, index);
    ASSERT_FALSE(d.aborted) << index << ": " << d.reason;
    EXPECT_FALSE(d.damaged) << index;
    EXPECT_EQ(d.bitmap->GetWidth(), 2600) << index;
    EXPECT_EQ(d.bitmap->GetHeight(), 1700) << index;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(599, 599), index == 0 ? RGB{255, 0, 0} : RGB{0, 255, 0})) << index;
    // Frame 0 leaves the rest of the screen to the background, transparent.
    const int alpha = d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(2599, 1699) : 255;
    EXPECT_EQ(alpha, index == 0 ? 0 : 255) << index;
  }
}

// Where frames are composed, worked out by hand for each step of the rule.
TEST(GifCanvasPlan, TheScreenUnlessItIsHugeAroundFewFramePixels) {
  struct Case {
    const char* name;
    int screenW, screenH;
    std::vector<TGIFArea> frames;
    int wanted;
    TGIFArea area;
    bool damaged;
  };
  const Case cases[] = {
      {"ordinary screen, small frame", 200, 100, {{5, 5, 20, 10}}, 0, {0, 0, 200, 100}, false},
      // 4,194,304 pixels is always kept; one more and the frames decide.
      {"4 megapixels exactly", 2048, 2048, {{0, 0, 1, 1}}, 0, {0, 0, 2048, 2048}, false},
      {"just over 4 megapixels", 2049, 2048, {{3, 4, 1, 1}}, 0, {3, 4, 1, 1}, true},
      // Kept when the frames put 1/16 of its pixels on it: 2600 x 1700 =
      // 4,420,000, 1/16 of it 276,250 = 525 x 526.2.
      {"1/16 covered", 2600, 1700, {{0, 0, 525, 527}}, 0, {0, 0, 2600, 1700}, false},
      {"less than 1/16", 2600, 1700, {{0, 0, 525, 525}}, 0, {0, 0, 525, 525}, true},
      // Parts off the screen do not count.
      {"cover off the screen", 2600, 1700, {{2300, 1400, 1000, 1000}}, 0, {2300, 1400, 300, 300}, true},
      // The box around the frames, when it is within the bound.
      {"box around frames", 60000, 60000, {{100, 200, 50, 50}, {300, 250, 10, 10}}, 1, {100, 200, 210, 60}, true},
      // Opposite corners: the box is the screen; the wanted frame alone.
      {"corners, first", 2657, 63488, {{2649, 63480, 8, 8}, {0, 0, 8, 8}}, 0, {2649, 63480, 8, 8}, true},
      {"corners, second", 2657, 63488, {{2649, 63480, 8, 8}, {0, 0, 8, 8}}, 1, {0, 0, 8, 8}, true},
      // A wanted frame wholly off the screen is taken as it is.
      {"wanted off the screen", 2657, 63488, {{0, 0, 8, 8}, {2649, 63480, 8, 8}, {65000, 10, 4, 4}}, 2,
       {65000, 10, 4, 4}, true},
      // No screen in the header: the first frame stands for it.
      {"no screen", 0, 0, {{40, 50, 6, 7}, {0, 0, 100, 100}}, 1, {40, 50, 6, 7}, false},
  };
  for (const Case& c : cases) {
    const TGIFCanvasPlan plan = PlanGIFCanvas(c.screenW, c.screenH, c.frames, c.wanted);
    EXPECT_EQ(plan.area, c.area) << c.name << ": got " << plan.area.left << "," << plan.area.top << " "
                                 << plan.area.width << " x " << plan.area.height;
    EXPECT_EQ(plan.damaged, c.damaged) << c.name;
  }
}

TEST_F(GifCodecTest, HeaderWithoutScreenSizeTakesTheFirstFrameAsTheScreen) {
  GifSpec spec{0, 0, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(40000, 1, 4, 3, 1);  // far from the origin: the canvas starts there
  f0.control = true;
  FrameSpec f1 = Solid(40003, 2, 9, 9, 2);  // reaches past the canvas: clipped
  spec.frames = {f0, f1};
  const Decoded d = ReadComposedFrame(BuildGif(spec), 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.bitmap->GetWidth(), 4);
  EXPECT_EQ(d.bitmap->GetHeight(), 3);
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 1), {255, 0, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 1), {0, 255, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 0), {255, 0, 0}));
}

// A single frame smaller than its screen is placed on it, the rest being the
// background, transparent.
TEST_F(GifCodecTest, ASingleFrameIsPlacedOnItsScreen) {
  GifSpec spec{200, 100, kFour, 2, {}, {Solid(5, 5, 20, 10, 3)}};
  const Decoded d = ReadComposedFrame(BuildGif(spec), 0);
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_FALSE(d.damaged);
  ASSERT_EQ(d.bitmap->GetWidth(), 200);
  ASSERT_EQ(d.bitmap->GetHeight(), 100);
  EXPECT_EQ(d.params->GIF_XPOS, 0);
  EXPECT_EQ(d.params->GIF_IMAGECOUNT, 1);
  const struct {
    int x, y;
    RGB colour;
    int alpha;
  } pixels[] = {{5, 5, {0, 0, 255}, 255}, {24, 14, {0, 0, 255}, 255}, {4, 5, {0, 255, 0}, 0}, {25, 14, {0, 255, 0}, 0},
                {199, 99, {0, 255, 0}, 0}};
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  for (const auto& p : pixels) {
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(p.x, p.y), p.colour)) << p.x << "," << p.y;
    EXPECT_EQ(d.bitmap->GetAlphaAt(p.x, p.y), p.alpha) << p.x << "," << p.y;
  }
}

// A single frame that fills its screen, reaches past it or has no screen
// is read as it is, in the reader's own pixel layout.
TEST_F(GifCodecTest, SingleFramesWithNothingToPlaceReadUnchanged) {
  const struct {
    const char* name;
    int screenW, screenH;
    FrameSpec frame;
  } cases[] = {
      {"fills the screen", 3, 2, Solid(0, 0, 3, 2, 3)},
      {"reaches past the screen", 20, 20, Solid(5, 5, 30, 2, 3)},
      {"no screen", 0, 0, Solid(5, 5, 3, 2, 3)},
  };
  for (const auto& c : cases) {
    GifSpec spec{c.screenW, c.screenH, kFour, 0, {}, {c.frame}};
    const Decoded d = ReadBytes(BuildGif(spec), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
      r.params->GIF_IMAGEINDEX = 0;
      r.params->ISNATIVEPIXELFORMAT = true;
      ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
    });
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.bitmap->GetWidth(), c.frame.width) << c.name;
    EXPECT_EQ(d.bitmap->GetHeight(), c.frame.height) << c.name;
    EXPECT_EQ(d.bitmap->GetPixelFormat(), iePalette8) << c.name;
    EXPECT_EQ(d.params->GIF_XPOS, c.frame.left) << c.name;
    EXPECT_FALSE(d.damaged) << c.name;
  }
}

// ---------------------------------------------------------------- writing

TEST_F(GifCodecTest, ColourPictureWithAlphaKeepsASlotForTransparency) {
  TIEBitmap picture(40, 30, ieRGB24);
  std::mt19937 rng(5);
  for (int y = 0; y < 30; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < 120; ++x) row[x] = uint8_t(rng());
  }
  TIEBitmap* alpha = picture.GetAlphaChannel();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) alpha->GetScanline(y)[x] = (x + y) % 5 == 0 ? 0 : 255;
  TIOParamsVals params;
  params.BITSPERSAMPLE = 8;
  bool aborted = false;
  const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(bytes[10] & 0x87, 0x87) << "a global table of 256 entries";
  EXPECT_TRUE(params.GIF_TRANSPARENT);
  const Decoded d = DecodeFrame(bytes, 0, true);
  ASSERT_FALSE(d.aborted);
  EXPECT_TRUE(d.params->GIF_TRANSPARENT);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool clear = (x + y) % 5 == 0;
      ASSERT_EQ(d.bitmap->GetAlphaAt(x, y), clear ? 0 : 255) << x << "," << y;
      ASSERT_EQ(d.bitmap->GetScanline(y)[x] == 255, clear) << "index 255 is the transparent one, at " << x << "," << y;
    }
}

TEST_F(GifCodecTest, TwoColourPictureAtOneBitKeepsItsColours) {
  TIEBitmap picture(5, 3, ieRGB24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.SetPixelRGB24(x, y, (x + y) % 2 ? TIERGB{255, 0, 0} : TIERGB{0, 0, 255});
  TIOParamsVals params;
  params.BITSPERSAMPLE = 1;
  const Decoded d = DecodeFrame(Encode(picture, params), 0);
  ASSERT_FALSE(d.aborted);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(d.bitmap->GetPixelAsRGB(x, y), picture.GetPixelAsRGB(x, y)) << x << "," << y;
  EXPECT_EQ(d.params->BITSPERSAMPLE, 1);
}

TEST_F(GifCodecTest, OneBitPictureWithTransparencyUsesATransparentSlot) {
  TIEBitmap picture(8, 2, ieBW1);
  for (int x = 0; x < 8; ++x) {
    picture.SetPixelBW(x, 0, x % 2 == 0);
    picture.SetPixelBW(x, 1, true);
  }
  picture.GetAlphaChannel()->GetScanline(1)[3] = 0;
  TIOParamsVals params;
  params.BITSPERSAMPLE = 1;
  const Decoded d = DecodeFrame(Encode(picture, params), 0);
  ASSERT_FALSE(d.aborted);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(d.bitmap->GetPixelAsRGB(x, 0).r, x % 2 == 0 ? 255 : 0) << x;
  EXPECT_EQ(d.bitmap->GetPixelAsRGB(2, 1).r, 255);
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.bitmap->GetAlphaAt(3, 1), 0);
  EXPECT_EQ(d.bitmap->GetAlphaAt(2, 1), 255);
}

TEST_F(GifCodecTest, WrittenPicturesReadBackAsTheirQuantisedSelves) {
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    int bits;
    bool interlaced;
    int colours;  // distinct colours in the picture
  };
  const Case cases[] = {
      {"few colours at 8 bits", ieRGB24, 8, false, 50},
      {"few colours interlaced", ieRGB24, 8, true, 50},
      {"few colours at 4 bits", ieRGB24, 4, false, 16},
      {"palette picture", iePalette8, 8, false, 200},
      {"grey picture", ieGray8, 8, false, 256},
      {"one-bit picture", ieBW1, 1, false, 2},
  };
  for (const Case& c : cases) {
    TIEBitmap picture(37, 23, c.layout);
    if (c.layout == iePalette8)
      for (int i = 0; i < 256; ++i) picture.SetPaletteEntry(i, uint32_t(i * 0x010307 + 0x102030) & 0xFFFFFF);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const int k = (x * 7 + y * 13) % c.colours;
        switch (c.layout) {
          case ieRGB24: picture.SetPixelRGB24(x, y, TIERGB{uint8_t(k * 5), uint8_t(255 - k * 3), uint8_t(k * 11)}); break;
          case ieBW1: picture.SetPixelBW(x, y, k == 1); break;
          default: picture.GetScanline(y)[x] = uint8_t(k); break;
        }
      }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.GIF_INTERLACED = c.interlaced;
    params.GIF_DELAYTIME = 33;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    const Decoded d = DecodeFrame(bytes, 0);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(d.params->GIF_INTERLACED, c.interlaced) << c.name;
    EXPECT_EQ(d.params->GIF_DELAYTIME, 33) << c.name;
    EXPECT_EQ(d.params->BITSPERSAMPLE, c.bits) << c.name;
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        if (!(d.bitmap->GetPixelAsRGB(x, y) == picture.GetPixelAsRGB(x, y))) ++wrong;
    EXPECT_EQ(wrong, 0) << c.name << ": no more colours than the depth holds, so nothing changes";
  }
}

TEST_F(GifCodecTest, LongCommentsSurviveAndEmptyLinesAreSkipped) {
  TIEBitmap picture(2, 2, ieRGB24);
  for (int y = 0; y < 2; ++y) std::memset(picture.GetScanline(y), 90, 6);
  TIOParamsVals params;
  const std::string longLine(300, 'x');
  params.GIF_COMMENTS.Add(longLine);
  params.GIF_COMMENTS.Add("");
  params.GIF_COMMENTS.Add("short");
  const std::vector<uint8_t> bytes = Encode(picture, params);
  const Decoded d = DecodeFrame(bytes, 0);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.params->GIF_COMMENTS.Count(), 2);
  EXPECT_EQ(d.params->GIF_COMMENTS[0], longLine);
  EXPECT_EQ(d.params->GIF_COMMENTS[1], "short");
}

TEST_F(GifCodecTest, FramePlacedInsideItsScreen) {
  TIEBitmap picture(6, 4, ieRGB24);
  for (int y = 0; y < 4; ++y) std::memset(picture.GetScanline(y), 200, 18);
  TIOParamsVals params;
  params.GIF_XPOS = 10;
  params.GIF_YPOS = 2;
  const std::vector<uint8_t> bytes = Encode(picture, params);
  EXPECT_EQ(bytes[6] | (bytes[7] << 8), 16) << "screen width";
  EXPECT_EQ(bytes[8] | (bytes[9] << 8), 6) << "screen height";
  const Decoded d = DecodeFrame(bytes, 0);
  EXPECT_EQ(d.params->GIF_XPOS, 10);
  EXPECT_EQ(d.params->GIF_YPOS, 2);
}

TEST_F(GifCodecTest, BackgroundAndTransparentColoursMapToTheNearestEntry) {
  TIEBitmap picture(2, 1, ieRGB24);
  picture.SetPixelRGB24(0, 0, TIERGB{0, 0, 250});    // red 250
  picture.SetPixelRGB24(1, 0, TIERGB{240, 0, 0});    // blue 240
  TIOParamsVals params;
  params.GIF_BACKGROUND = TIERGB{200, 10, 10};       // bluish, not in the picture
  params.GIF_TRANSPCOLOR = TIERGB{5, 5, 255};        // reddish, not in the picture
  params.GIF_TRANSPARENT = true;
  const Decoded d = DecodeFrame(Encode(picture, params), 0);
  ASSERT_FALSE(d.aborted);
  EXPECT_TRUE(Same(d.params->GIF_BACKGROUND, {0, 0, 240}));
  EXPECT_TRUE(Same(d.params->GIF_TRANSPCOLOR, {250, 0, 0}));
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.bitmap->GetAlphaAt(0, 0), 0);
  EXPECT_EQ(d.bitmap->GetAlphaAt(1, 0), 255);
}

TEST_F(GifCodecTest, FullStreamAndMissingEncoderAbort) {
  TIEBitmap picture(64, 64, ieRGB24);
  std::mt19937 rng(9);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 192; ++x) picture.GetScanline(y)[x] = uint8_t(rng());
  for (int64_t room : {int64_t(5), int64_t(600), int64_t(3000)}) {
    TIOParamsVals params;
    TFullStream s(room);
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodeGIF(s, picture, params, progress);
    EXPECT_TRUE(aborted) << "room for " << room << " bytes";
  }
  TIOParamsVals params;
  params.GIF_LZWCOMPRESS = nullptr;
  GIFLZWCompressProc = nullptr;
  bool aborted = false;
  Encode(picture, params, &aborted);
  EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------- files

TEST_F(GifCodecTest, DeletingAFrameKeepsTheOthers) {
  const std::filesystem::path dir = testsupport::MakeTempDir("gifdel");
  GifSpec spec{4, 4, kFour, 0, {"kept comment"}, {}};
  FrameSpec f0 = Solid(0, 0, 4, 4, 1);
  f0.control = true;
  f0.delay = 11;
  FrameSpec f1 = Solid(0, 0, 2, 2, 2);
  f1.control = true;
  f1.delay = 22;
  spec.frames = {f0, f1};
  const std::vector<uint8_t> bytes = BuildGif(spec);
  for (int drop : {0, 1}) {
    const std::filesystem::path file = dir / ("two" + std::to_string(drop) + ".gif");
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SaveToFile(file);
    EXPECT_EQ(DeleteGIFFrame(file, drop, false), 1);
    EXPECT_EQ(CountGIFFileFrames(file), 2) << "not saved";
    EXPECT_EQ(DeleteGIFFrame(file, drop, true), 1);
    EXPECT_EQ(CountGIFFileFrames(file), 1);
    TMemoryStream back;
    back.LoadFromFile(file);
    const Decoded d = DecodeFrame(std::vector<uint8_t>(back.Memory(), back.Memory() + back.Size()), 0);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params->GIF_DELAYTIME, drop == 0 ? 22 : 11) << "the dropped frame's control block goes with it";
    EXPECT_EQ(d.bitmap->GetWidth(), drop == 0 ? 2 : 4);
    EXPECT_EQ(d.params->GIF_COMMENTS.Count(), 1);
  }
  EXPECT_EQ(DeleteGIFFrame(dir / "missing.gif", 0, true), 0);
}

TEST_F(GifCodecTest, TheLoadSaveComponentReadsAndWritesGif) {
  const std::filesystem::path dir = testsupport::MakeTempDir("gifio");
  TIEBitmap picture(30, 20, ieRGB24);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) picture.SetPixelRGB24(x, y, TIERGB{uint8_t(x / 3 * 8), uint8_t(y / 2 * 12), 77});
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.SaveToFile(dir / "saved.gif");
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(DetectFileFormat(dir / "saved.gif", true), ioGIF);

  TIEBitmap loaded;
  TImagingIO reader;
  reader.SetAttachedIEBitmap(&loaded);
  reader.LoadFromFile(dir / "saved.gif");
  ASSERT_FALSE(reader.Aborting) << reader.AbortReason;
  EXPECT_EQ(reader.Params().FILETYPE, ioGIF);
  ASSERT_EQ(loaded.GetWidth(), 30);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(loaded.GetPixelAsRGB(x, y), picture.GetPixelAsRGB(x, y)) << x << "," << y;
}

}  // namespace
