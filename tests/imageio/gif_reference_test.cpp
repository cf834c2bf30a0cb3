// The GIF codec against ImageMagick and giflib's tools: GIFs ImageMagick
// writes (single frames, interlaced, transparent, animations placed with
// offsets and every disposal; made here at test time) read as ImageMagick
// reads them, frame by frame and composed; what the writer makes is read
// identically by giflib's gif2rgb and giftext and by ImageMagick.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/codec_run.h"
#include "imageio/codec_support.h"
#include "imageio/gif_codec.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/rgba_pictures.h"
#include "imageio/synthetic_gifs.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_progress.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

class GifReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 (imagemagick) is not installed";
    IEInitialize();
    dir_ = testsupport::MakeTempDir("gifref");
  }
  void TearDown() override { IEFinalize(); }
  fs::path dir_;
};

// w x h pixels of `colours` colours (0: every pixel its own); alphaKind 1
// makes every fifth pixel transparent.
rgba::Picture Source(int w, int h, int colours, int alphaKind, int seed = 0) {
  rgba::Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = colours ? (x * 3 + y * 7 + seed) % colours : x * 13 + y * 3 + seed;
      uint8_t* o = p.At(x, y);
      o[0] = uint8_t(k * 37 + 11 + seed), o[1] = uint8_t(k * 91 + 5), o[2] = uint8_t(k * 53 + 200);
      if (colours == 2) o[0] = o[1] = o[2] = k ? 255 : 0;
      o[3] = alphaKind && (x + 2 * y) % 5 == 0 ? 0 : 255;
    }
  return p;
}

using Decoded = TCodecRun;

// One frame as the reader gives it (composed: as the load/save component reads it).
Decoded ReadFrame(const fs::path& file, int index, bool composed) {
  return ReadBytes(FileBytes(file), [&](TStream& s, TCodecRun& r, TIEProgressRec& progress) {
    r.params->GIF_IMAGEINDEX = index;
    if (composed)
      ReadGIFStream(s, *r.bitmap, *r.params, false, progress);
    else {
      std::unique_ptr<TIEMask> mask;
      DecodeGIF(s, *r.bitmap, r.frames, false, mask, false, progress, *r.params);
      IECopyMaskToAlpha(*r.bitmap, mask.get());
    }
  });
}

// The frames of a file as ImageMagick's -coalesce composes them on the
// logical screen (`count` expected).
std::vector<rgba::Picture> Coalesced(const fs::path& file, int count, const fs::path& dir) {
  const fs::path coalesced = dir / "coalesced.pam";
  if (testsupport::RunCommand("convert-im6.q16 " + rgba::Quote(file) + " -coalesce -depth 8 " + rgba::Quote(coalesced) +
                              " 2>/dev/null") != 0)
    return {};
  // ImageMagick writes one PAM per frame: coalesced-0.pam ... or all in one.
  std::vector<rgba::Picture> frames = rgba::ReadNetpbm(coalesced);
  for (int i = 0; int(frames.size()) < count && i < count; ++i) {
    const std::vector<rgba::Picture> one = rgba::ReadNetpbm(dir / ("coalesced-" + std::to_string(i) + ".pam"));
    if (!one.empty()) frames.push_back(one.front());
  }
  for (int i = 0; i < count; ++i) fs::remove(dir / ("coalesced-" + std::to_string(i) + ".pam"));
  fs::remove(coalesced);
  return frames;
}

TEST_F(GifReferenceTest, SingleFramesReadAsImageMagickReadsThem) {
  struct Case {
    const char* name;
    int colours, alphaKind;
    const char* options;
  };
  const Case cases[] = {
      {"few colours", 60, 0, ""},
      {"interlaced", 60, 0, "-interlace GIF"},
      {"transparent pixels", 60, 1, ""},
      {"many colours, dithered by ImageMagick", 0, 0, ""},
      {"black and white", 2, 0, ""},
      {"sixteen colours", 16, 0, ""},
  };
  for (const Case& c : cases) {
    const fs::path source = dir_ / "source.pam", file = dir_ / "im.gif";
    rgba::WritePam(Source(41, 27, c.colours, c.alphaKind), source);
    fs::remove(file);
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 " + rgba::Quote(source) + " " + c.options + " " +
                                      rgba::Quote(file) + " 2>/dev/null"),
              0)
        << c.name;
    const Decoded d = ReadFrame(file, 0, false);
    ASSERT_FALSE(d.aborted) << c.name;
    EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*d.bitmap), rgba::ImageMagick(file.string(), dir_), 0, true), "") << c.name;
  }
}

TEST_F(GifReferenceTest, AnimationsReadFrameByFrameAndComposed) {
  // Three frames on a 30 x 20 screen: the whole screen, then smaller frames
  // placed with offsets, some with transparent pixels.
  const fs::path a = dir_ / "a.pam", b = dir_ / "b.pam", c = dir_ / "c.pam";
  rgba::WritePam(Source(30, 20, 40, 0, 1), a);
  rgba::WritePam(Source(12, 9, 20, 1, 2), b);
  rgba::WritePam(Source(10, 6, 25, 1, 3), c);
  for (const char* dispose : {"None", "Background", "Previous"}) {
    const fs::path file = dir_ / "anim.gif";
    fs::remove(file);
    // The first frame stays; the disposal applies to the two after it.
    // "Previous" brings back what lay under a frame, as the format and
    // ImageMagick mean it (the composition keeps that besides "Background").
    const std::string cmd = "convert-im6.q16 -delay 7 -dispose None -page 30x20+0+0 " + rgba::Quote(a) +
                            " -dispose " + std::string(dispose) + " -page 12x9+5+4 " + rgba::Quote(b) +
                            " -page 10x6+18+12 " + rgba::Quote(c) + " " + rgba::Quote(file) + " 2>/dev/null";
    ASSERT_EQ(testsupport::RunCommand(cmd), 0) << dispose;
    EXPECT_EQ(CountGIFFileFrames(file), 3) << dispose;

    const std::vector<rgba::Picture> frames = Coalesced(file, 3, dir_);
    ASSERT_EQ(frames.size(), 3u) << dispose;

    for (int i = 0; i < 3; ++i) {
      const std::string name = std::string(dispose) + " frame " + std::to_string(i);
      const Decoded raw = ReadFrame(file, i, false);
      ASSERT_FALSE(raw.aborted) << name;
      EXPECT_EQ(raw.params->GIF_DELAYTIME, 7) << name;
      EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*raw.bitmap),
                              rgba::ImageMagick(file.string() + "[" + std::to_string(i) + "]", dir_), 0, true),
                "")
          << name << " as stored";
      const Decoded composed = ReadFrame(file, i, true);
      ASSERT_FALSE(composed.aborted) << name;
      EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*composed.bitmap), frames[size_t(i)], 0, true), "") << name << " composed";
    }
  }
}

// The top-left width x height of a picture.
rgba::Picture TopLeft(const rgba::Picture& p, int width, int height) {
  rgba::Picture part{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  for (int y = 0; y < height; ++y) std::copy(p.At(0, y), p.At(0, y) + width * 4, part.At(0, y));
  return part;
}

// An animation's frames composed on its logical screen, against ImageMagick's
// -coalesce. They agree where every frame lies on the screen, a large screen
// whose first frame is a small patch included. They part where a frame is
// larger than the screen: ImageMagick keeps the screen and cuts the frame,
// ours grows the canvas to hold it (the content staying at the top left, the
// new part opaque background), so there the screen-sized top left of ours is
// compared. What no frame covers is the background colour, which ours leaves
// transparent; colours are compared everywhere.
TEST_F(GifReferenceTest, FramesAreComposedOnTheirLogicalScreenAsImageMagickDoes) {
  using gifs::Solid;
  const std::vector<gifs::RGB> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  gifs::Spec bigFirst{100, 100, four, 0, {}, {Solid(50, 50, 3000, 3000, 1), Solid(0, 0, 10, 10, 2)}};
  gifs::Spec widerLater{100, 100, four, 0, {}, {Solid(0, 0, 10, 10, 1), Solid(0, 0, 300, 50, 2)}};
  for (gifs::Spec* s : {&bigFirst, &widerLater})
    for (gifs::Frame& f : s->frames) f.control = true, f.disposal = 1;
  struct Case {
    const char* name;
    const char* frames;           // ImageMagick's arguments making the frames, or
    std::vector<uint8_t> built;   // the file made here
    int count;
    int screenW, screenH;
    std::vector<std::pair<int, int>> ours;  // our size at each frame
  };
  const Case cases[] = {
      {"600 x 600 patch, then the whole 2600 x 1700 screen",
       "-dispose None \\( -size 600x600 xc:red -repage 2600x1700+0+0 \\) "
       "\\( -size 2600x1700 gradient:blue-yellow -colors 64 -repage 2600x1700+0+0 \\)",
       {}, 2, 2600, 1700, {{2600, 1700}, {2600, 1700}}},
      {"3000 x 3000 frame at 50,50 of a 100 x 100 screen, then 10 x 10", nullptr, gifs::Build(bigFirst), 2, 100, 100,
       {{3000, 3000}, {3000, 3000}}},
      {"10 x 10, then 300 x 50 on a 100 x 100 screen", nullptr, gifs::Build(widerLater), 2, 100, 100,
       {{100, 100}, {300, 100}}},
  };
  for (const Case& c : cases) {
    const fs::path file = dir_ / "screen.gif";
    fs::remove(file);
    if (c.frames) {
      ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 " + std::string(c.frames) + " " + rgba::Quote(file) + " 2>/dev/null"), 0) << c.name;
    } else {
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.built.data()), std::streamsize(c.built.size()));
    }
    ASSERT_EQ(CountGIFFileFrames(file), c.count) << c.name;
    const std::vector<rgba::Picture> frames = Coalesced(file, c.count, dir_);
    ASSERT_EQ(int(frames.size()), c.count) << c.name;
    for (int i = 0; i < c.count; ++i) {
      const std::string what = std::string(c.name) + ", frame " + std::to_string(i);
      const Decoded composed = ReadFrame(file, i, true);
      ASSERT_FALSE(composed.aborted) << what << ": " << composed.reason;
      EXPECT_FALSE(composed.damaged) << what;
      EXPECT_EQ(composed.bitmap->GetWidth(), c.ours[size_t(i)].first) << what;
      EXPECT_EQ(composed.bitmap->GetHeight(), c.ours[size_t(i)].second) << what;
      ASSERT_EQ(frames[size_t(i)].width, c.screenW) << what << ": ImageMagick keeps the screen";
      rgba::Picture ours = TopLeft(rgba::FromBitmap(*composed.bitmap), c.screenW, c.screenH), theirs = frames[size_t(i)];
      for (rgba::Picture* p : {&ours, &theirs})
        for (size_t k = 3; k < p->data.size(); k += 4) p->data[k] = 255;
      EXPECT_EQ(rgba::Compare(ours, theirs, 0), "") << what;
    }
  }
}

// A file of one frame: ImageMagick's -coalesce places it on its logical
// screen, ours reads the frame alone, as ImageMagick reads the frame itself.
TEST_F(GifReferenceTest, ASingleFrameReadsAsImageMagickReadsTheFrame) {
  const fs::path file = dir_ / "single.gif";
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 20x10 gradient:red-blue -colors 16 -repage 200x100+5+5 " +
                                    rgba::Quote(file) + " 2>/dev/null"),
            0);
  const Decoded d = ReadFrame(file, 0, true);
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_FALSE(d.damaged);
  EXPECT_EQ(d.params->GIF_XPOS, 5);
  EXPECT_EQ(d.params->GIF_WINWIDTH, 200);
  EXPECT_EQ(rgba::Compare(rgba::FromBitmap(*d.bitmap), rgba::ImageMagick(file.string(), dir_), 0), "");
  const std::vector<rgba::Picture> coalesced = Coalesced(file, 1, dir_);
  ASSERT_EQ(coalesced.size(), 1u);
  EXPECT_EQ(coalesced[0].width, 200) << "ImageMagick places it on the screen";
}

TEST_F(GifReferenceTest, WrittenFilesReadIdenticallyInGiflibAndImageMagick) {
  const bool giflib = testsupport::HaveTool("gif2rgb") && testsupport::HaveTool("giftext");
  if (!giflib) std::cout << "giflib-tools are not installed: ImageMagick only\n";
  struct Case {
    const char* name;
    int colours, alphaKind, bits;
    bool interlaced;
  };
  const Case cases[] = {
      {"8 bits", 200, 0, 8, false},       {"8 bits, many colours", 0, 0, 8, false},
      {"interlaced", 200, 0, 8, true},    {"transparent pixels", 100, 1, 8, false},
      {"4 bits", 16, 0, 4, false},        {"2 bits", 4, 0, 2, true},
      {"1 bit", 2, 0, 1, false},          {"1 bit with transparency", 2, 1, 1, false},
  };
  for (const Case& c : cases) {
    const rgba::Picture src = Source(53, 31, c.colours, c.alphaKind);
    TIEBitmap picture(src.width, src.height, ieRGB24);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        const uint8_t* p = src.At(x, y);
        picture.SetPixelRGB24(x, y, TIERGB{p[2], p[1], p[0]});
        if (c.alphaKind) picture.SetAlphaAt(x, y, p[3]);
      }
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.bits;
    params.GIF_INTERLACED = c.interlaced;
    // The last cases have no comment: their comment block holds one empty
    // text, which giftext must take.
    if (c.bits > 1) params.GIF_COMMENTS.Add("written by the test");
    const fs::path file = dir_ / "ours.gif";
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodeGIFFile(file, picture, params, progress);
    ASSERT_FALSE(aborted) << c.name;

    const Decoded d = ReadFrame(file, 0, false);
    ASSERT_FALSE(d.aborted) << c.name;
    const rgba::Picture ours = rgba::FromBitmap(*d.bitmap);
    EXPECT_EQ(rgba::Compare(ours, rgba::ImageMagick(file.string(), dir_), 0, true), "") << c.name << " in ImageMagick";
    if (!giflib) continue;

    std::string text;
    EXPECT_EQ(testsupport::RunCommand("giftext " + rgba::Quote(file) + " 2>&1", &text), 0) << c.name << "\n" << text;
    EXPECT_NE(text.find("Width = 53, Height = 31"), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.interlaced ? "Image is Interlaced" : "Image is Non Interlaced"), std::string::npos) << c.name;
    const fs::path rgb = dir_ / "giflib.rgb";
    fs::remove(rgb);
    ASSERT_EQ(testsupport::RunCommand("gif2rgb -1 -o " + rgba::Quote(rgb) + " " + rgba::Quote(file) + " 2>/dev/null"), 0)
        << c.name;
    std::ifstream in(rgb, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(53 * 31 * 3)) << c.name;
    rgba::Picture g{53, 31, std::vector<uint8_t>(53 * 31 * 4)};
    for (size_t i = 0; i < size_t(53 * 31); ++i) {
      std::copy(&bytes[i * 3], &bytes[i * 3] + 3, &g.data[i * 4]);
      g.data[i * 4 + 3] = ours.data[i * 4 + 3];  // gif2rgb gives colours only
    }
    EXPECT_EQ(rgba::Compare(ours, g, 0, true), "") << c.name << " in gif2rgb";
  }
}

// The logical screen written is the picture's size, reaching on to hold the
// frame where GIF_XPOS / GIF_YPOS place it; a screen asked for in
// GIF_WINWIDTH / GIF_WINHEIGHT does not count. ImageMagick's page geometry
// ("%g": screen size and frame offset) shows what the header says.
TEST_F(GifReferenceTest, TheLogicalScreenIsThePicturesReachingToItsPlace) {
  const struct {
    int winWidth, winHeight, x, y;
    const char* geometry;
  } cases[] = {
      {120, 90, 0, 0, "53x31+0+0"},     // a larger screen asked for
      {120, 90, 10, 20, "63x51+10+20"},
      {0, 0, 0, 0, "53x31+0+0"},
      {40, 20, 5, 7, "58x38+5+7"},      // a smaller one asked for
  };
  const rgba::Picture src = Source(53, 31, 16, 0);
  TIEBitmap picture(src.width, src.height, ieRGB24);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const uint8_t* p = src.At(x, y);
      picture.SetPixelRGB24(x, y, TIERGB{p[2], p[1], p[0]});
    }
  for (const auto& c : cases) {
    TIOParamsVals params;
    params.GIF_WINWIDTH = c.winWidth;
    params.GIF_WINHEIGHT = c.winHeight;
    params.GIF_XPOS = c.x;
    params.GIF_YPOS = c.y;
    const fs::path file = dir_ / "screen.gif";
    bool aborted = false;
    TIEProgressRec progress;
    progress.Aborting = &aborted;
    EncodeGIFFile(file, picture, params, progress);
    ASSERT_FALSE(aborted) << c.geometry;
    std::string geometry;
    ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 -format %g " + rgba::Quote(file), &geometry), 0);
    EXPECT_EQ(geometry, c.geometry);
  }
}

}  // namespace
