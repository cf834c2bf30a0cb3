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
#include "imageio/codec_support.h"
#include "imageio/gif_codec.h"
#include "imageio/gif_lzw.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imageio/returned_mask.h"
#include "imageio/synthetic_gifs.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace {

using gifs::RGB;
using GifSpec = gifs::Spec;
using FrameSpec = gifs::Frame;
using gifs::Solid;
bool Same(TIERGB c, RGB e) { return c.r == e.r && c.g == e.g && c.b == e.b; }
std::vector<uint8_t> BuildGif(const GifSpec& spec) { return gifs::Build(spec); }

using Decoded = TCodecRun;

Decoded DecodeFrame(const std::vector<uint8_t>& bytes, int index, bool native = false, bool paramsOnly = false) {
  return ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->GIF_IMAGEINDEX = index;
    r.params->ISNATIVEPIXELFORMAT = native;
    std::unique_ptr<TIEMask> mask;
    DecodeGIF(s, *r.bitmap, r.frames, false, mask, paramsOnly, progress, *r.params);
    // As the load/save component does: the mask becomes the alpha channel.
    IECopyMaskToAlpha(*r.bitmap, mask.get());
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

// A frame with neither a local nor a global table takes its depth from the
// table size bits of the header, which are there even without the table.
TEST_F(GifCodecTest, AFrameWithoutAnyTableTakesTheHeadersSizeBits) {
  struct Case {
    int sizeBits;  // header flags bits 0-2, the global table flag clear
    int bits;
  };
  const Case cases[] = {{0, 1}, {2, 3}, {7, 8}};
  for (const Case& c : cases) {
    GifSpec spec{3, 1, {}, 0, {}, {}};
    FrameSpec f = Solid(0, 0, 3, 1, 0);
    f.indices = {0, 1, 1};
    f.bits = 2;
    spec.frames.push_back(f);
    std::vector<uint8_t> bytes = BuildGif(spec);
    ASSERT_EQ(bytes[10] & 0x80, 0);
    bytes[10] = uint8_t(c.sizeBits);
    for (bool native : {false, true}) {
      const Decoded d = DecodeFrame(bytes, 0, native);
      ASSERT_FALSE(d.aborted) << c.sizeBits;
      EXPECT_EQ(d.params->BITSPERSAMPLE, c.bits) << c.sizeBits;
      EXPECT_EQ(d.params->COLORMAPCOUNT, 1 << c.bits) << c.sizeBits;
      ASSERT_EQ(d.bitmap->GetPixelFormat(), native ? iePalette8 : ieRGB24) << c.sizeBits;
      if (native) {
        EXPECT_EQ(d.bitmap->ConversionColors(), 1 << c.bits) << c.sizeBits;
        EXPECT_EQ(d.bitmap->GetScanline(0)[1], 1) << c.sizeBits;
      }
    }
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

// The reader hands the transparency back as a mask, not as an alpha channel
// of the bitmap: 8 bits at the picture's size, 0 at the transparent index and
// 255 elsewhere; no mask when nothing is transparent or alpha is not wanted.
TEST_F(GifCodecTest, TransparencyComesBackAsAMask) {
  const std::vector<RGB> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    const char* name;
    std::vector<RGB> table;
    bool native, transparent;
    int transparentIndex;
    bool noAlpha;
    bool expectMask;
  };
  const Case cases[] = {
      {"colour, index 3 transparent", kFour, false, true, 3, false, true},
      {"palette, index 3 transparent", kFour, true, true, 3, false, true},
      {"black and white, white transparent", blackWhite, false, true, 1, false, true},
      {"transparent index no pixel uses", kFour, false, true, 2, false, false},
      {"no transparency", kFour, false, false, 3, false, false},
      {"transparency, alpha not wanted", kFour, false, true, 3, true, false},
  };
  const int w = 4, h = 3;
  for (const Case& c : cases) {
    for (const bool given : {false, true}) {
      const std::string what = std::string(c.name) + (given ? ", mask given" : "");
      GifSpec spec{w, h, c.table, 0, {}, {}};
      FrameSpec f = Solid(0, 0, w, h, 0);
      for (int i = 0; i < w * h; ++i)
        f.indices[size_t(i)] = uint8_t(c.table.size() == 2 ? (i % 3 == 0) : (i % 3 == 0 ? 3 : i % 2));
      f.control = true;
      f.transparent = c.transparent;
      f.transparentIndex = c.transparentIndex;
      spec.frames.push_back(f);
      const std::vector<uint8_t> bytes = BuildGif(spec);
      std::unique_ptr<TIEMask> mask;
      if (given) {
        mask = std::make_unique<TIEMask>();
        mask->AllocBits(7, 5, 1);
      }
      const TIEMask* before = mask.get();
      const Decoded d = ReadBytes(bytes, [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
        r.params->ISNATIVEPIXELFORMAT = c.native;
        DecodeGIF(s, *r.bitmap, r.frames, c.noAlpha, mask, false, progress, *r.params);
      });
      ASSERT_FALSE(d.aborted) << what;
      EXPECT_FALSE(d.bitmap->HasAlphaChannel()) << what << ": the bitmap gets no alpha channel of its own";
      std::vector<int> alphas;
      if (c.expectMask)
        for (int i = 0; i < w * h; ++i) alphas.push_back(f.indices[size_t(i)] == c.transparentIndex ? 0 : 255);
      ExpectReturnedMask(mask, before, c.noAlpha, w, h, alphas, what);
    }
  }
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
  cases.push_back({"minimum code size 12", b, 0, "bad LZW minimum code size 12 in frame 0, whose data begins near byte 35"});
  b = ok;
  b[13 + 12 + 12] = 0xFF;  // the first codes point past the table
  b[13 + 12 + 13] = 0xFF;
  cases.push_back({"code not yet in the table", b, 0, "GIF: bad LZW code in frame 0, whose data begins near byte 35"});
  {
    GifSpec huge{8, 8, kFour, 0, {}, {Solid(0, 0, 8, 8, 1)}};
    std::vector<uint8_t> h = BuildGif(huge);
    // Frame of 65535 x 65535 pixels: above the shared limit.
    h[13 + 12 + 5] = 0xFF, h[13 + 12 + 6] = 0xFF, h[13 + 12 + 7] = 0xFF, h[13 + 12 + 8] = 0xFF;
    cases.push_back({"frame above the pixel limit", h, 0, "larger than the pixel limit: frame 0, whose data begins near byte 35"});
    // 10000 x 10000 pixels (within the limit) from a few bytes of data.
    h[13 + 12 + 5] = 0x10, h[13 + 12 + 6] = 0x27, h[13 + 12 + 7] = 0x10, h[13 + 12 + 8] = 0x27;
    cases.push_back({"frame larger than its data can hold", h, 0,
                     "truncated: an image of 10000 x 10000 has too little data (frame 0, whose data begins near byte 35)"});
    h[13 + 12 + 5] = 0, h[13 + 12 + 6] = 0;
    cases.push_back({"empty frame", h, 0, "has no size: frame 0, whose data begins near byte 35"});
  }
  for (const Case& c : cases) {
    const Decoded d = DecodeFrame(c.bytes, c.index);
    EXPECT_TRUE(d.aborted) << c.name;
    EXPECT_NE(d.reason.find(c.reason), std::string::npos) << c.name << ": said \"" << d.reason << "\"";
    EXPECT_EQ(d.reason.rfind("GIF: ", 0), 0u) << c.name << ": said \"" << d.reason << "\"";
  }
}

// A frame index past the frames still counts them.
TEST_F(GifCodecTest, AMissingFrameStillGivesTheImageCount) {
  GifSpec spec{6, 4, kFour, 0, {}, {}};
  for (int i = 0; i < 3; ++i) spec.frames.push_back(Solid(0, 0, 6, 4, uint8_t(1 + i)));
  const Decoded d = DecodeFrame(BuildGif(spec), 7);
  EXPECT_TRUE(d.aborted);
  EXPECT_EQ(d.params->GIF_IMAGECOUNT, 3);
}

// A read that fails still gives what it met: the header's values when the
// stream ends with the header or inside its colour table, and the image
// blocks met up to a frame that cannot be decoded, that one included.
TEST_F(GifCodecTest, AFailedReadKeepsTheHeaderAndTheBlocksMet) {
  GifSpec spec{9, 7, kFour, 2, {}, {}};
  for (int i = 0; i < 3; ++i) spec.frames.push_back(Solid(0, 0, 9, 7, uint8_t(1 + i)));
  std::vector<uint8_t> ok = BuildGif(spec);
  ok[4] = '7';  // "GIF87a", not the parameter's default
  struct Case {
    const char* name;
    size_t keep;  // bytes kept of the file
    RGB background;
  } cases[] = {
      {"header and colour table only", 13 + 12, {0, 255, 0}},
      {"cut inside the colour table", 13 + 7, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Decoded d = DecodeFrame(std::vector<uint8_t>(ok.begin(), ok.begin() + int64_t(c.keep)), 0);
    EXPECT_TRUE(d.aborted) << c.name;
    EXPECT_EQ(d.params->GIF_VERSION, "GIF87a") << c.name;
    EXPECT_EQ(d.params->GIF_WINWIDTH, 9) << c.name;
    EXPECT_EQ(d.params->GIF_WINHEIGHT, 7) << c.name;
    EXPECT_TRUE(Same(d.params->GIF_BACKGROUND, c.background)) << c.name;
    EXPECT_EQ(d.params->SAMPLESPERPIXEL, 1) << c.name;
    EXPECT_EQ(d.frames, 0) << c.name;
    EXPECT_EQ(d.params->GIF_IMAGECOUNT, 0) << c.name;
  }
  // Frame 1's minimum code size damaged: frames 0 and 1 were met.
  GifSpec first = spec;
  first.frames.resize(1);
  std::vector<uint8_t> damaged = ok;
  const size_t data = BuildGif(first).size() - 1 + 10;
  ASSERT_EQ(damaged[data - 10], 0x2C);
  damaged[data] = 12;
  const Decoded d = DecodeFrame(damaged, 1);
  EXPECT_TRUE(d.aborted);
  EXPECT_EQ(d.frames, 2);
  EXPECT_EQ(d.params->GIF_IMAGECOUNT, 2);
  EXPECT_EQ(d.params->IMAGECOUNT, 2);
}

// A damaged frame deep in an animation is named with the byte its data
// begins at, by both readers and whichever later page is asked for.
TEST_F(GifCodecTest, RefusalsNameTheFrameAndWhereItsDataBegins) {
  GifSpec spec{6, 4, kFour, 0, {}, {}};
  for (int i = 0; i < 6; ++i) spec.frames.push_back(Solid(0, 0, 6, 4, uint8_t(1 + i % 3)));
  // Frame 3 starts where a file of frames 0 to 2 has its trailer; its data
  // after the 10 bytes of its descriptor.
  GifSpec firstThree = spec;
  firstThree.frames.resize(3);
  const size_t data = BuildGif(firstThree).size() - 1 + 10;
  std::vector<uint8_t> bytes = BuildGif(spec);
  ASSERT_EQ(bytes[data - 10], 0x2C);
  const std::string where = "frame 3, whose data begins near byte " + std::to_string(data);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&, size_t);
    std::string said;
  };
  const Case cases[] = {
      {"a code not yet in the table", [](std::vector<uint8_t>& b, size_t at) { b[at + 2] = b[at + 3] = 0xFF; },
       "GIF: bad LZW code in " + where},
      {"a minimum code size of 12", [](std::vector<uint8_t>& b, size_t at) { b[at] = 12; },
       "GIF: bad LZW minimum code size 12 in " + where},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged, data);
    for (int page : {3, 5}) {
      const Decoded composed = ReadComposedFrame(damaged, page);
      EXPECT_TRUE(composed.aborted) << c.name << ", page " << page;
      EXPECT_EQ(composed.reason, c.said) << c.name << ", page " << page;
    }
    const Decoded alone = DecodeFrame(damaged, 3);
    EXPECT_TRUE(alone.aborted) << c.name;
    EXPECT_EQ(alone.reason, c.said) << c.name;
    // The frames before it still open.
    EXPECT_FALSE(ReadComposedFrame(damaged, 2).aborted) << c.name;
  }
}

// A colour frame over 65000 pixels wide with under 2000 bytes after its data
// is refused; black and white frames, and files with more after them, open.
TEST_F(GifCodecTest, VeryWideColourFramesNeedDataAfterThem) {
  const std::vector<RGB> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    const char* name;
    std::vector<RGB> table;
    size_t after;  // comment bytes after the frame
    bool refused;
  };
  const Case cases[] = {
      {"colour, nothing after", kFour, 0, true},
      {"colour, 1980 bytes of comment after (1992 in all)", kFour, 1980, true},
      {"colour, 2100 bytes after", kFour, 2100, false},
      {"black and white, nothing after", blackWhite, 0, false},
  };
  for (const Case& c : cases) {
    GifSpec spec{65001, 1, c.table, 0, {}, {Solid(0, 0, 65001, 1, 1)}};
    if (c.after > 0) spec.commentsAfter.push_back(std::string(c.after, 'x'));
    const std::vector<uint8_t> bytes = BuildGif(spec);
    const Decoded d = DecodeFrame(bytes, 0);
    EXPECT_EQ(d.aborted, c.refused) << c.name << ": " << d.reason;
    if (c.refused) {
      EXPECT_NE(d.reason.find("an image of 65001 x 1 is followed by only"), std::string::npos) << d.reason;
    }
    if (!c.refused) { EXPECT_EQ(d.bitmap->GetWidth(), 65001) << c.name; }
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
  std::unique_ptr<TIEMask> mask;
  DecodeGIF(s, bitmap, frames, false, mask, false, progress, params);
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

// A logical screen of a huge size around whole frames: the frames in its
// corner make the picture, as far as they reach, and the note says so; the
// file is not damaged. An ordinary screen stays whole however small its
// frames.
TEST_F(GifCodecTest, HugeScreenAroundSmallFramesCostsWhatTheFramesNeed) {
  const struct {
    int screenW, screenH, expectW, expectH;
    const char* note;
  } cases[] = {
      {641, 64984, 30, 20,
       "The GIF declares a screen of 641 x 64984 pixels, far more than its frames paint: only the 30 x 20 pixels at "
       "(0, 0) are shown"},
      {2000, 2000, 2000, 2000, ""},
      {65535, 65535, 30, 20,
       "The GIF declares a screen of 65535 x 65535 pixels, far more than its frames paint: only the 30 x 20 pixels "
       "at (0, 0) are shown"},
  };
  for (const auto& c : cases) {
    GifSpec spec{c.screenW, c.screenH, kFour, 0, {}, {}};
    FrameSpec f0 = Solid(0, 0, 20, 10, 1);
    f0.control = true;
    spec.frames = {f0, Solid(10, 5, 20, 15, 2)};
    const Decoded d = ReadComposedFrame(BuildGif(spec), 1);
    ASSERT_FALSE(d.aborted) << c.screenW << "x" << c.screenH << ": " << d.reason;
    EXPECT_EQ(d.bitmap->GetWidth(), c.expectW) << c.screenW << "x" << c.screenH;
    EXPECT_EQ(d.bitmap->GetHeight(), c.expectH) << c.screenW << "x" << c.screenH;
    EXPECT_FALSE(d.damaged) << c.screenW << "x" << c.screenH << ": its frames are whole";
    EXPECT_EQ(d.note, c.note) << c.screenW << "x" << c.screenH;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 2), {255, 0, 0}));
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(29, 19), {0, 255, 0}));
  }
  // The second frame's data ending after 12 pixels: the file is damaged, and
  // the note still says what part of the screen is shown (the first row the
  // data reaches).
  std::vector<int> codes = {4};
  codes.insert(codes.end(), 12, 2);
  codes.push_back(5);
  FrameSpec f0 = Solid(0, 0, 20, 10, 1), cut = Solid(10, 5, 20, 15, 2);
  cut.data = gifs::Codes(2, codes);
  const Decoded d = ReadComposedFrame(BuildGif(GifSpec{641, 64984, kFour, 0, {}, {f0, cut}}), 1);
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_TRUE(d.damaged);
  EXPECT_EQ(d.note,
            "The GIF declares a screen of 641 x 64984 pixels, far more than its frames paint: only the 30 x 10 "
            "pixels at (0, 0) are shown");
}

// Two 8 x 8 frames in opposite corners of a 2657 x 63488 screen (80 bytes of
// file): each frame is shown on its own, whichever comes first, and the note
// says which part of the screen that is.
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
      EXPECT_FALSE(d.damaged) << what;
      const std::string shown = showsFar ? "only the 8 x 8 pixels at (2649, 63480) are shown"
                                         : "only the 8 x 8 pixels at (0, 0) are shown";
      EXPECT_NE(d.note.find("a screen of 2657 x 63488 pixels"), std::string::npos) << what << ": " << d.note;
      EXPECT_NE(d.note.find(shown), std::string::npos) << what << ": " << d.note;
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
    bool cut;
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
      // Frames painting the same pixels count them once: 525 x 300 = 157,500
      // is under 1/16 of the screen, though the two frames add up to more.
      {"overlaps once", 2600, 1700, {{0, 0, 525, 300}, {0, 0, 525, 300}}, 1, {0, 0, 525, 300}, true},
      {"overlapping in part", 2600, 1700, {{0, 0, 525, 300}, {0, 250, 525, 300}}, 0, {0, 0, 2600, 1700}, false},
      // Frames whose data paints nothing (no rows): nothing to show.
      {"no frame paints", 13000, 13000, {{0, 0, 1024, 0}, {3000, 0, 1024, 0}}, 1, {0, 0, 0, 0}, true},
      // The wanted frame paints nothing: the nearest before it that does,
      // else the nearest after it.
      {"nearest before", 2657, 63488, {{2649, 63480, 8, 8}, {0, 0, 8, 8}, {100, 100, 50, 0}}, 2, {0, 0, 8, 8}, true},
      {"nearest after", 2657, 63488, {{100, 100, 50, 0}, {2649, 63480, 8, 8}, {0, 0, 8, 8}}, 0,
       {2649, 63480, 8, 8}, true},
  };
  for (const Case& c : cases) {
    const TGIFCanvasPlan plan = PlanGIFCanvas(c.screenW, c.screenH, c.frames, c.wanted);
    EXPECT_EQ(plan.area, c.area) << c.name << ": got " << plan.area.left << "," << plan.area.top << " "
                                 << plan.area.width << " x " << plan.area.height;
    EXPECT_EQ(plan.cut, c.cut) << c.name;
  }
}

TEST_F(GifCodecTest, HeaderWithoutScreenSizeTakesTheFirstFrameAsTheScreen) {
  GifSpec spec{0, 0, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(40000, 1, 4, 3, 1);  // far from the origin: the canvas starts there
  f0.control = true;
  FrameSpec f1 = Solid(40003, 2, 9, 9, 2);  // larger than that screen: the canvas grows to 9 x 9
  spec.frames = {f0, f1};
  const Decoded d = ReadComposedFrame(BuildGif(spec), 1);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.bitmap->GetWidth(), 9);
  EXPECT_EQ(d.bitmap->GetHeight(), 9);
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 1), {255, 0, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 1), {0, 255, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(3, 0), {255, 0, 0}));
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(8, 8), {0, 255, 0})) << "the frame at its own size, to the canvas edge";
  EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(1, 6), {0, 0, 0}));
  EXPECT_EQ(d.bitmap->GetAlphaAt(1, 6), 255) << "the part the canvas grew by is opaque background";
}

// A frame larger than the screen widens and heightens the canvas, which
// keeps its content at the top left and gets opaque background in its new
// part; frames are painted at their place at their own size.
TEST_F(GifCodecTest, FramesLargerThanTheScreenEnlargeTheCanvas) {
  struct Expect {
    int x, y;
    RGB colour;
    int alpha;
  };
  struct Case {
    const char* name;
    std::vector<FrameSpec> frames;  // on a 100 x 100 screen
    int index, width, height;
    std::vector<Expect> pixels;
  };
  const RGB red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
  const std::vector<FrameSpec> first = {Solid(50, 50, 3000, 3000, 1), Solid(0, 0, 10, 10, 2)};
  const std::vector<FrameSpec> wider = {Solid(0, 0, 10, 10, 1), Solid(0, 0, 300, 50, 2)};
  const std::vector<FrameSpec> taller = {Solid(0, 0, 100, 100, 1), Solid(0, 0, 20, 250, 3)};
  const Case cases[] = {
      {"3000 x 3000 first frame at 50,50", first, 0, 3000, 3000,
       {{49, 49, black, 0}, {50, 50, red, 255}, {2999, 2999, red, 255}}},
      {"then a 10 x 10 frame", first, 1, 3000, 3000, {{5, 5, green, 255}, {49, 49, black, 0}, {60, 60, red, 255}}},
      {"a screen-sized canvas first", wider, 0, 100, 100, {{5, 5, red, 255}, {50, 75, black, 0}}},
      {"a wider frame later", wider, 1, 300, 100,
       {{5, 5, green, 255}, {299, 49, green, 255}, {50, 75, black, 0}, {150, 75, black, 255}}},
      {"a taller frame later", taller, 1, 100, 250,
       {{50, 50, red, 255}, {10, 200, blue, 255}, {50, 200, black, 255}}},
  };
  for (const Case& c : cases) {
    GifSpec spec{100, 100, kFour, 0, {}, c.frames};
    const Decoded d = ReadComposedFrame(BuildGif(spec), c.index);
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    EXPECT_FALSE(d.damaged) << c.name;
    ASSERT_EQ(d.bitmap->GetWidth(), c.width) << c.name;
    ASSERT_EQ(d.bitmap->GetHeight(), c.height) << c.name;
    for (const Expect& e : c.pixels) {
      EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(e.x, e.y), e.colour)) << c.name << " at " << e.x << "," << e.y;
      const int alpha = d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(e.x, e.y) : 255;
      EXPECT_EQ(alpha, e.alpha) << c.name << " at " << e.x << "," << e.y;
    }
  }
}

// A frame paints only the pixels its data gives: where the data ends early
// (also in an interlaced frame), what lay below stays, and the picture is
// marked damaged; a single frame read alone keeps its size, the rest index 0.
TEST_F(GifCodecTest, AFrameWhoseDataEndsEarlyPaintsWhatItHolds) {
  // Twelve codes of one pixel each of index 2 (green): 12 pixels.
  std::vector<int> codes = {4};
  codes.insert(codes.end(), 12, 2);
  codes.push_back(5);
  const std::vector<uint8_t> twelvePixels = gifs::Codes(2, codes);
  struct Case {
    const char* name;
    bool interlaced;
    std::vector<std::pair<int, int>> green;  // rows and the pixels of each the data reaches
  };
  // 8 x 9 frames: row by row, 8 pixels of row 0 and 4 of row 1; interlaced,
  // rows 0 and 8 come first.
  const Case cases[] = {
      {"rows in order", false, {{0, 8}, {1, 4}}},
      {"interlaced", true, {{0, 8}, {8, 4}}},
  };
  for (const Case& c : cases) {
    FrameSpec under = Solid(0, 0, 8, 9, 1);  // red
    under.control = true;
    under.disposal = 1;
    FrameSpec cut;
    cut.width = 8, cut.height = 9, cut.interlaced = c.interlaced;
    cut.data = twelvePixels;
    GifSpec spec{8, 9, kFour, 0, {}, {under, cut}};
    const std::vector<uint8_t> bytes = BuildGif(spec);
    const Decoded d = ReadComposedFrame(bytes, 1);
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    EXPECT_TRUE(d.damaged) << c.name;
    EXPECT_EQ(d.note, "") << c.name << ": the screen is shown whole";
    ASSERT_EQ(d.bitmap->GetWidth(), 8) << c.name;
    ASSERT_EQ(d.bitmap->GetHeight(), 9) << c.name;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 8; ++x) {
        int reached = 0;
        for (const auto& [row, count] : c.green)
          if (row == y) reached = count;
        const RGB expected = x < reached ? RGB{0, 255, 0} : RGB{255, 0, 0};
        EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(x, y), expected)) << c.name << " at " << x << "," << y;
      }
    EXPECT_FALSE(d.bitmap->HasAlphaChannel()) << c.name << ": every pixel is painted by one frame or the other";

    // The frame alone, as a file of one frame.
    GifSpec alone{8, 9, kFour, 0, {}, {cut}};
    const Decoded single = ReadComposedFrame(BuildGif(alone), 0);
    ASSERT_FALSE(single.aborted) << c.name << ": " << single.reason;
    EXPECT_TRUE(single.damaged) << c.name << ", alone";
    ASSERT_EQ(single.bitmap->GetHeight(), 9) << c.name << ", alone";
    EXPECT_TRUE(Same(single.bitmap->GetPixelAsRGB(7, 0), {0, 255, 0})) << c.name << ", alone";
    EXPECT_TRUE(Same(single.bitmap->GetPixelAsRGB(7, 4), kFour[0])) << c.name << ", alone: the rest is index 0";
  }
  // A whole frame is not damaged.
  GifSpec whole{8, 9, kFour, 0, {}, {Solid(0, 0, 8, 9, 1), Solid(0, 0, 8, 9, 2)}};
  EXPECT_FALSE(ReadComposedFrame(BuildGif(whole), 1).damaged);
}

// A frame larger than 4 megapixels whose data ends early costs what its
// data gives: it is cut to the rows the data reaches, or refused when that
// is under a sixteenth of it, however much file follows its data.
TEST_F(GifCodecTest, ALargeFrameIsReadAsFarAsItsOwnDataGoes) {
  // 3000 x 2000 = 6 megapixels; a solid run of 600,000 pixels (200 rows) is a
  // tenth of it, of 200,000 pixels a thirtieth.
  auto frameOf = [](int pixels, bool interlaced) {
    FrameSpec f;
    f.width = 3000, f.height = 2000, f.interlaced = interlaced;
    const std::vector<uint8_t> run(size_t(pixels), 1);
    TMemoryStream data;
    GIFLZWCompress(data, 1, pixels, 2, run.data(), false);
    f.data.assign(data.Memory(), data.Memory() + data.Size());
    return f;
  };
  struct Case {
    const char* name;
    int pixels;
    bool interlaced;
    int rows;  // 0: refused
  };
  const Case cases[] = {
      {"a tenth, rows in order", 600000, false, 200},
      // Interlaced, 200 rows of the first pass reach row 8 x 199.
      {"a tenth, interlaced", 600000, true, 8 * 199 + 1},
      {"a thirtieth", 200000, false, 0},
  };
  for (const Case& c : cases) {
    GifSpec spec{3000, 2000, kFour, 0, {}, {frameOf(c.pixels, c.interlaced)}};
    spec.commentsAfter.push_back(std::string(200000, 'x'));  // more file than the frame's data
    const Decoded d = ReadComposedFrame(BuildGif(spec), 0);
    if (c.rows == 0) {
      EXPECT_TRUE(d.aborted) << c.name;
      EXPECT_NE(d.reason.find("an image of 3000 x 2000 has too little data"), std::string::npos)
          << c.name << ": " << d.reason;
      continue;
    }
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    EXPECT_TRUE(d.damaged) << c.name;
    EXPECT_EQ(d.bitmap->GetWidth(), 3000) << c.name;
    EXPECT_EQ(d.bitmap->GetHeight(), c.rows) << c.name;
    EXPECT_EQ(d.params->HEIGHT, c.rows) << c.name;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2999, 0), kFour[1])) << c.name;
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2999, c.rows - 1), kFour[1])) << c.name;
  }
}

// A file of one frame is read as it is, in the reader's own pixel layout,
// whatever its screen: smaller than the frame, larger than it or missing.
TEST_F(GifCodecTest, ASingleFrameIsReadUnchangedWhateverItsScreen) {
  const struct {
    const char* name;
    int screenW, screenH;
    FrameSpec frame;
  } cases[] = {
      {"inside a larger screen", 200, 100, Solid(5, 5, 20, 10, 3)},
      {"fills the screen", 3, 2, Solid(0, 0, 3, 2, 3)},
      {"reaches past the screen", 20, 20, Solid(5, 5, 30, 2, 3)},
      {"no screen", 0, 0, Solid(5, 5, 3, 2, 3)},
  };
  for (const auto& c : cases) {
    GifSpec spec{c.screenW, c.screenH, kFour, 2, {}, {c.frame}};
    for (bool native : {false, true}) {
      const std::string what = std::string(c.name) + (native ? ", native" : "");
      const Decoded d = ReadBytes(BuildGif(spec), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
        r.params->GIF_IMAGEINDEX = 0;
        r.params->ISNATIVEPIXELFORMAT = native;
        ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
      });
      ASSERT_FALSE(d.aborted) << what << ": " << d.reason;
      EXPECT_EQ(d.bitmap->GetWidth(), c.frame.width) << what;
      EXPECT_EQ(d.bitmap->GetHeight(), c.frame.height) << what;
      EXPECT_EQ(d.bitmap->GetPixelFormat(), native ? iePalette8 : ieRGB24) << what;
      EXPECT_FALSE(d.bitmap->HasAlphaChannel()) << what << ": nothing around the frame to make transparent";
      EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(0, 0), kFour[3])) << what;
      EXPECT_EQ(d.params->GIF_XPOS, c.frame.left) << what;
      EXPECT_EQ(d.params->GIF_YPOS, c.frame.top) << what;
      EXPECT_EQ(d.params->GIF_IMAGECOUNT, 1) << what;
      EXPECT_FALSE(d.damaged) << what;
    }
  }
}

// A frame index outside the file composes every frame: the picture is the
// last frame over the others, nothing fails, and the index stays as asked.
TEST_F(GifCodecTest, AFrameIndexOutsideTheFileComposesEveryFrame) {
  GifSpec spec{6, 4, kFour, 0, {}, {}};
  FrameSpec f0 = Solid(0, 0, 6, 4, 1);  // all red, kept
  f0.control = true;
  f0.disposal = 1;
  FrameSpec f1 = Solid(1, 1, 2, 2, 2);  // a green square
  FrameSpec f2 = Solid(4, 0, 2, 2, 3);  // a blue square, last
  spec.frames = {f0, f1, f2};
  const std::vector<uint8_t> animated = BuildGif(spec);
  const Decoded all = ReadComposedFrame(animated, 2);
  ASSERT_FALSE(all.aborted) << all.reason;
  GifSpec alone{6, 4, kFour, 0, {}, {Solid(1, 0, 3, 2, 2)}};
  const std::vector<uint8_t> single = BuildGif(alone);
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
    int index, frames, width, height;
  } cases[] = {
      {"animation, the frame count", animated, 3, 3, 6, 4},
      {"animation, far past the frames", animated, 9, 3, 6, 4},
      {"animation, negative", animated, -1, 3, 6, 4},
      {"one frame, index 1", single, 1, 1, 3, 2},
      {"one frame, negative", single, -4, 1, 3, 2},
  };
  for (const auto& c : cases) {
    const Decoded d = ReadComposedFrame(c.bytes, c.index);
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    EXPECT_EQ(d.params->GIF_IMAGEINDEX, c.index) << c.name;
    EXPECT_EQ(d.params->GIF_IMAGECOUNT, c.frames) << c.name;
    ASSERT_EQ(d.bitmap->GetWidth(), c.width) << c.name;
    ASSERT_EQ(d.bitmap->GetHeight(), c.height) << c.name;
    if (c.frames == 1) {
      EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(2, 1), kFour[2])) << c.name;
      continue;
    }
    // Every pixel as in the composition up to the last frame.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const TIERGB got = d.bitmap->GetPixelAsRGB(x, y), want = all.bitmap->GetPixelAsRGB(x, y);
        EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << c.name << " at " << x << "," << y;
      }
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(5, 0), kFour[3])) << c.name << ": the last frame is on top";
    EXPECT_TRUE(Same(d.bitmap->GetPixelAsRGB(1, 2), kFour[2])) << c.name << ": over the frames before it";
  }
}

// Progress while frames are composed: after frame i of N, i x (100 / N)
// percent; the reading of the frame itself is told only when frame 0 is
// asked for.
TEST_F(GifCodecTest, ComposingReportsTheShareOfFramesDone) {
  GifSpec five{6, 4, kFour, 0, {}, {}};
  for (int i = 0; i < 5; ++i) five.frames.push_back(Solid(i, 0, 1, 4, uint8_t(1 + i % 3)));
  GifSpec three{6, 4, kFour, 0, {}, {}};
  for (int i = 0; i < 3; ++i) three.frames.push_back(Solid(0, i, 6, 1, uint8_t(1 + i)));
  GifSpec one{6, 4, kFour, 0, {}, {Solid(0, 0, 6, 4, 1)}};
  const struct {
    const char* name;
    GifSpec spec;
    int index;
    std::vector<int> reported;
  } cases[] = {
      {"5 frames, frame 2", five, 2, {0, 20, 40}},
      {"5 frames, frame 4", five, 4, {0, 20, 40, 60, 80}},
      {"5 frames, past the end", five, 8, {0, 20, 40, 60, 80}},
      {"3 frames, frame 2", three, 2, {0, 33, 66}},
      {"5 frames, frame 0", five, 0, {0, 30, 70, 100, 0}},
      {"1 frame, frame 0", one, 0, {0, 30, 70, 100, 0}},
      {"1 frame, frame 3", one, 3, {0}},
  };
  for (const auto& c : cases) {
    std::vector<int> reported;
    const Decoded d = ReadBytes(BuildGif(c.spec), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
      progress.OnProgress = [&](void*, int percent) { reported.push_back(percent); };
      r.params->GIF_IMAGEINDEX = c.index;
      ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
    });
    ASSERT_FALSE(d.aborted) << c.name << ": " << d.reason;
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST_F(GifCodecTest, AReadStoppedByTheCallerKeepsWhatIsComposedSoFar) {
  // Frame i paints row i; the caller stops the read at the first report,
  // which comes after frame 0.
  GifSpec three{6, 4, kFour, 0, {}, {}};
  for (int i = 0; i < 3; ++i) three.frames.push_back(Solid(0, i, 6, 1, uint8_t(1 + i)));
  const Decoded d = ReadBytes(BuildGif(three), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    progress.OnProgress = [&](void*, int) { r.aborted = true; };
    r.params->GIF_IMAGEINDEX = 2;
    ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
  });
  EXPECT_TRUE(d.aborted);
  ASSERT_EQ(d.bitmap->GetWidth(), 6);
  ASSERT_EQ(d.bitmap->GetHeight(), 4);
  EXPECT_TRUE(Same(d.bitmap->GetPixelRGB24(3, 0), kFour[1])) << "frame 0 is on the canvas";
  ASSERT_TRUE(d.bitmap->HasAlphaChannel());
  EXPECT_EQ(d.bitmap->GetAlphaChannel()->GetScanline(0)[3], 255);
  EXPECT_EQ(d.bitmap->GetAlphaChannel()->GetScanline(2)[3], 0) << "frame 2 was never painted";
  EXPECT_EQ(d.params->GIF_IMAGEINDEX, 2);
}

// ---------------------------------------------------------------- writing

// A 40 x 30 picture of random colours.
void FillRandom(TIEBitmap& picture, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < 30; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < 120; ++x) row[x] = uint8_t(rng());
  }
}

TEST_F(GifCodecTest, ColourPictureWithAlphaKeepsASlotForTransparency) {
  TIEBitmap picture(40, 30, ieRGB24);
  FillRandom(picture, 5);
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
  EXPECT_EQ(bytes[13 + 768 + 3] & 1, 1) << "the control block's transparency flag";
  EXPECT_EQ(bytes[13 + 768 + 6], 255) << "the transparent index";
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

// An alpha channel keeps the transparent slot even when nothing is clear.
TEST_F(GifCodecTest, OpaqueAlphaChannelStillTakesTheTransparentSlot) {
  TIEBitmap picture(40, 30, ieRGB24);
  FillRandom(picture, 7);
  TIEBitmap* alpha = picture.GetAlphaChannel();
  for (int y = 0; y < 30; ++y) std::memset(alpha->GetScanline(y), 255, 40);
  TIOParamsVals params;
  params.BITSPERSAMPLE = 8;
  bool aborted = false;
  const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(params.GIF_TRANSPARENT);
  ASSERT_GT(bytes.size(), size_t(13 + 768 + 8));
  EXPECT_EQ(bytes[13 + 768], 0x21);
  EXPECT_EQ(bytes[13 + 768 + 1], 0xF9);
  EXPECT_EQ(bytes[13 + 768 + 3] & 1, 1) << "the control block's transparency flag";
  EXPECT_EQ(bytes[13 + 768 + 6], 255) << "the transparent index";
  const Decoded d = DecodeFrame(bytes, 0, true);
  ASSERT_FALSE(d.aborted);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_LT(d.bitmap->GetScanline(y)[x], 255) << "255 quantised colours, at " << x << "," << y;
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

// The blocks after the image data of a written file: each block as its label
// and the lengths of its sub-blocks.
struct WrittenBlock {
  uint8_t label;
  std::vector<int> subBlocks;
};
std::vector<WrittenBlock> BlocksAfterTheImage(const std::vector<uint8_t>& bytes) {
  size_t at = 13 + ((bytes[10] & 0x80) ? 3u << ((bytes[10] & 7) + 1) : 0);
  std::vector<WrittenBlock> blocks;
  bool image = false;
  auto skipSubBlocks = [&](std::vector<int>* lengths) {
    while (at < bytes.size() && bytes[at] != 0) {
      if (lengths) lengths->push_back(bytes[at]);
      at += size_t(bytes[at]) + 1;
    }
    ++at;
  };
  while (at < bytes.size() && bytes[at] != 0x3B) {
    if (bytes[at] == 0x21) {
      WrittenBlock block{bytes[at + 1], {}};
      at += 2;
      skipSubBlocks(&block.subBlocks);
      if (image) blocks.push_back(block);
    } else if (bytes[at] == 0x2C) {
      at += 10 + ((bytes[at + 9] & 0x80) ? 3u << ((bytes[at + 9] & 7) + 1) : 0) + 1;
      skipSubBlocks(nullptr);
      image = true;
    } else {
      break;
    }
  }
  return blocks;
}

// One comment block is written, also without comments: a sub-block per
// line; a line longer than a sub-block goes on in the next ones (its text
// reads back in pieces, none of it lost); an empty line is left out, since
// its 0 length would end the block.
TEST_F(GifCodecTest, CommentsGoInOneBlockASubBlockPerLine) {
  const std::string longLine = std::string(255, 'a') + std::string(45, 'b');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> subBlocks;
    std::vector<std::string> readBack;
  };
  const Case cases[] = {
      // An empty text (one NUL): giflib refuses a comment block without a sub-block.
      {"no comments", {}, {1}, {}},
      {"empty lines only", {"", ""}, {1}, {}},
      {"two lines", {"first", "second line"}, {5, 11}, {"first", "second line"}},
      {"a 300-byte line and an empty one", {"x", longLine, "", "last"}, {1, 255, 45, 4},
       {"x", std::string(255, 'a'), std::string(45, 'b'), "last"}},
      {"a 256-byte line", {std::string(256, 'c')}, {255, 1}, {std::string(255, 'c'), "c"}},
  };
  for (const Case& c : cases) {
    TIEBitmap picture(2, 2, ieRGB24);
    for (int y = 0; y < 2; ++y) std::memset(picture.GetScanline(y), 90, 6);
    TIOParamsVals params;
    for (const std::string& line : c.lines) params.GIF_COMMENTS.Add(line);
    const std::vector<uint8_t> bytes = Encode(picture, params);
    const std::vector<WrittenBlock> blocks = BlocksAfterTheImage(bytes);
    ASSERT_EQ(blocks.size(), 1u) << c.name;
    EXPECT_EQ(blocks[0].label, 0xFE) << c.name;
    EXPECT_EQ(blocks[0].subBlocks, c.subBlocks) << c.name;
    const Decoded d = DecodeFrame(bytes, 0);
    ASSERT_FALSE(d.aborted) << c.name;
    std::vector<std::string> read;
    for (int i = 0; i < d.params->GIF_COMMENTS.Count(); ++i) read.push_back(d.params->GIF_COMMENTS[i]);
    EXPECT_EQ(read, c.readBack) << c.name;
  }
}

// A palette picture whose indices fit the depth is written as it stands:
// its table, its indices and, when its transparent pixels share an index no
// opaque pixel uses, that index as the transparent one. Other pictures
// still take a slot of their own for transparency.
TEST_F(GifCodecTest, APalettePictureKeepsItsTableIndicesAndTransparentIndex) {
  struct Case {
    const char* name;
    TIEPixelLayout layout;
    int bits;
    int colours;      // indices used: 0 .. colours - 1
    int transparent;  // the index of the transparent pixels, -1 without
    int tableBits, transparentIndex;  // what the file gets
    bool keepsIndices;
  };
  const Case cases[] = {
      {"two colours, magenta and transparent", iePalette8, 1, 2, 1, 1, 1, true},
      // The lighter colour at index 0: written darker first (OnePaletteOfTwoColours...).
      {"two colours, no transparency", iePalette8, 1, 2, -1, 1, -1, false},
      {"sixteen colours, index 5 transparent", iePalette8, 4, 16, 5, 4, 5, true},
      {"256 colours, index 0 transparent", iePalette8, 8, 256, 0, 8, 0, true},
      {"black and white, white transparent", ieBW1, 1, 2, 1, 1, 1, true},
      // Index 3 is both transparent and opaque: a slot of its own (2 bits, slot 3 of 4 - 1).
      {"transparent index also opaque", iePalette8, 2, 3, -2, 2, 3, false},
  };
  for (const Case& c : cases) {
    const int w = 17, h = 5;
    TIEBitmap picture(w, h, c.layout);
    if (c.layout == iePalette8)
      for (int i = 0; i < 256; ++i) picture.SetPaletteEntry(i, i == 0 ? 0xFF00FFu : uint32_t(i * 0x030507) & 0xFFFFFF);
    auto indexAt = [&](int x, int y) { return (x * 3 + y * 7) % c.colours; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int k = indexAt(x, y);
        if (c.layout == ieBW1)
          picture.SetPixelBW(x, y, k == 1);
        else
          picture.GetScanline(y)[x] = uint8_t(k);
        // -2: some pixels of index 2 transparent, some opaque.
        const bool clear = c.transparent >= 0 ? k == c.transparent : (c.transparent == -2 && k == 2 && x % 2 == 0);
        if (clear) picture.SetAlphaAt(x, y, 0);
      }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    EXPECT_EQ(bytes[10] & 7, c.tableBits - 1) << c.name << ": table size";
    // The control block comes right after the global table.
    const size_t control = 13 + (3u << c.tableBits);
    ASSERT_EQ(bytes[control], 0x21) << c.name;
    EXPECT_EQ(bytes[control + 3] & 1, c.transparentIndex >= 0 ? 1 : 0) << c.name;
    if (c.transparentIndex >= 0) {
      EXPECT_EQ(bytes[control + 6], c.transparentIndex) << c.name;
    }
    const Decoded d = DecodeFrame(bytes, 0, true);
    ASSERT_FALSE(d.aborted) << c.name;
    if (!c.keepsIndices) continue;
    for (int i = 0; i < (1 << c.tableBits); ++i) {
      const TIERGB expected = c.layout == ieBW1 ? (i ? TIERGB{255, 255, 255} : TIERGB{}) : picture.GetPaletteEntry(i);
      EXPECT_TRUE(d.params->GetColorMapItem(i) == expected) << c.name << ": table entry " << i;
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int read = d.bitmap->GetPixelFormat() == ieBW1 ? int(d.bitmap->GetPixelBW(x, y)) : d.bitmap->GetScanline(y)[x];
        ASSERT_EQ(read, indexAt(x, y)) << c.name << " at " << x << "," << y;
        const int alpha = d.bitmap->HasAlphaChannel() ? d.bitmap->GetAlphaAt(x, y) : 255;
        ASSERT_EQ(alpha, indexAt(x, y) == c.transparent ? 0 : 255) << c.name << " at " << x << "," << y;
      }
  }
}

// At one bit an opaque palette picture of two colours goes the way of every
// two-colour picture: the darker colour is index 0, whatever the order of
// its own table. A palette of one colour keeps its colour.
TEST_F(GifCodecTest, OnePaletteOfTwoColoursIsWrittenDarkerFirst) {
  struct Case {
    const char* name;
    uint32_t entry0, entry1;  // the picture's table, packed
    int used;                 // indices used: 0 .. used - 1
    TIERGB first, second;     // the file's table
  };
  const TIERGB magenta{255, 0, 255}, darkRed{10, 20, 90}, white{255, 255, 255};
  const Case cases[] = {
      {"lighter first", magenta.Packed(), darkRed.Packed(), 2, darkRed, magenta},
      {"darker first", darkRed.Packed(), white.Packed(), 2, darkRed, white},
      {"one colour", magenta.Packed(), darkRed.Packed(), 1, magenta, darkRed},
  };
  for (const Case& c : cases) {
    const int w = 11, h = 3;
    TIEBitmap picture(w, h, iePalette8);
    picture.SetPaletteEntry(0, c.entry0);
    picture.SetPaletteEntry(1, c.entry1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) picture.GetScanline(y)[x] = uint8_t((x + y) % c.used);
    TIOParamsVals params;
    params.BITSPERSAMPLE = 1;
    bool aborted = false;
    const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
    ASSERT_FALSE(aborted) << c.name;
    EXPECT_EQ(bytes[10] & 7, 0) << c.name << ": a two-entry table";
    EXPECT_TRUE(bytes[13] == c.first.r && bytes[14] == c.first.g && bytes[15] == c.first.b)
        << c.name << ": entry 0 is " << int(bytes[13]) << "," << int(bytes[14]) << "," << int(bytes[15]);
    EXPECT_TRUE(bytes[16] == c.second.r && bytes[17] == c.second.g && bytes[18] == c.second.b)
        << c.name << ": entry 1 is " << int(bytes[16]) << "," << int(bytes[17]) << "," << int(bytes[18]);
    const Decoded d = DecodeFrame(bytes, 0);
    ASSERT_FALSE(d.aborted) << c.name;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(d.bitmap->GetPixelAsRGB(x, y), picture.GetPixelAsRGB(x, y)) << c.name << " at " << x << "," << y;
  }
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
  const std::vector<uint8_t> bytes = Encode(picture, params, &aborted);
  EXPECT_TRUE(aborted);
  // Without an encoder the file stops after the image descriptor, which
  // follows the header, the colour table and the control block.
  ASSERT_GE(bytes.size(), size_t(13 + 8 + 10));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "GIF");
  const size_t d = bytes.size() - 10;
  EXPECT_EQ(bytes[d - 8], 0x21);
  EXPECT_EQ(bytes[d - 7], 0xF9);
  EXPECT_EQ(bytes[d], 0x2C);
  EXPECT_EQ(bytes[d + 5] | bytes[d + 6] << 8, 64);
  EXPECT_EQ(bytes[d + 7] | bytes[d + 8] << 8, 64);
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
}

// A file that is no GIF is left alone with no frame kept; one that cannot be
// read raises its error instead of a count that looks like a result.
TEST_F(GifCodecTest, DeletingAFrameFromAFileThatIsNoGifOrCannotBeRead) {
  const std::filesystem::path dir = testsupport::MakeTempDir("gifdelbad");
  const std::filesystem::path text = dir / "text.gif";
  const std::string words = "no picture here";
  {
    TMemoryStream m;
    m.WriteBuffer(words.data(), int64_t(words.size()));
    m.SaveToFile(text);
  }
  EXPECT_EQ(DeleteGIFFrame(text, 0, true), 0);
  EXPECT_EQ(std::filesystem::file_size(text), words.size()) << "a file that is no GIF is not written";

  std::filesystem::create_directory(dir / "folder.gif");
  for (const std::filesystem::path& unreadable : {dir / "missing.gif", dir / "folder.gif"})
    for (bool save : {false, true}) EXPECT_ANY_THROW(DeleteGIFFrame(unreadable, 0, save)) << unreadable << save;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.gif")) << "nothing is created for a missing file";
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
