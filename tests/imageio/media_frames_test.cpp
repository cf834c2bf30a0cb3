// Frames of AVI files: the count and rate of the stream, frame N in any
// order, the ".avi" path of LoadFromFile, an index past the end, a codec no
// decoder knows, data that is no video, and frame counts by extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/media_frames.h"
#include "imageio/multi_frame.h"
#include "imageio/synthetic_avi.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

class MediaFramesTest : public IOFrameTest {
 protected:
  void SetUp() override {
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("media");
  }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  fs::path dir_;
};

const std::vector<avi::Colour> kFrames = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 80, 120}};

TEST_F(MediaFramesTest, FramesInAnyOrderWithCountAndDelay) {
  const fs::path file = Write("four.avi", avi::File(10, 6, kFrames, 25, 2));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  ASSERT_EQ(io.OpenAVIFile(file), 4);
  EXPECT_EQ(io.Params().AVI_FRAMECOUNT, 4);
  for (int index : {2, 0, 3, 1, 1}) {
    io.LoadAVIFrame(index);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    ASSERT_EQ(image.GetWidth(), 10);
    ASSERT_EQ(image.GetHeight(), 6);
    const avi::Colour c = kFrames[size_t(index)];
    for (TIERGB got : {image.GetPixelRGB24(0, 0), image.GetPixelRGB24(9, 5)}) {
      EXPECT_EQ(got.r, c.r) << "frame " << index;
      EXPECT_EQ(got.g, c.g) << "frame " << index;
      EXPECT_EQ(got.b, c.b) << "frame " << index;
    }
  }
  EXPECT_EQ(io.Params().AVI_FRAMEDELAYTIME, 80) << "2 / 25 s";
  EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
  EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 3);
  io.CloseAVIFile();
}

TEST_F(MediaFramesTest, AnIndexPastTheEndLoadsNothingAndStillFinishes) {
  const fs::path file = Write("two.avi", avi::File(4, 4, {{1, 2, 3}, {4, 5, 6}}));
  TIEBitmap image(3, 3, ieRGB24);
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  int finished = 0;
  io.OnFinishWork = [&](TImagingIO*) { ++finished; };
  ASSERT_EQ(io.OpenAVIFile(file), 2);
  io.LoadAVIFrame(2);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(image.GetWidth(), 3);
  io.CloseAVIFile();
  io.LoadAVIFrame(0);
  EXPECT_TRUE(io.Aborting) << "no file open";
}

// The open clip's frame count and delay are given also when there is no
// picture to load the frame into.
TEST_F(MediaFramesTest, CountAndDelayAreGivenWithoutAWorkingImage) {
  const fs::path file = Write("four.avi", avi::File(4, 4, kFrames, 25, 2));
  TImagingIO io;
  io.SetAttachedIEBitmap(nullptr);
  ASSERT_EQ(io.OpenAVIFile(file), 4);
  io.Params().AVI_FRAMECOUNT = 0;
  io.Params().AVI_FRAMEDELAYTIME = 0;
  int finished = 0;
  io.OnFinishWork = [&](TImagingIO*) { ++finished; };
  io.LoadAVIFrame(1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.Params().AVI_FRAMECOUNT, 4);
  EXPECT_EQ(io.Params().AVI_FRAMEDELAYTIME, 80) << "2 / 25 s";
  io.CloseAVIFile();
}

TEST_F(MediaFramesTest, LoadFromFileTakesFrameImageIndex) {
  const fs::path file = Write("clip.avi", avi::File(8, 8, kFrames));
  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.Params().IMAGEINDEX = 3;
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  EXPECT_EQ(image.GetPixelRGB24(4, 4).r, 40);
  EXPECT_EQ(io.Params().FILETYPE, ioAVI);
  EXPECT_EQ(io.Params().FILENAME, file.string());
  EXPECT_EQ(CountFileImages(file), 4);
  EXPECT_EQ(CountMediaFrames(file), 4);
}

TEST_F(MediaFramesTest, UnknownCodecsAndOtherDataAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"a codec no decoder knows", avi::File(8, 8, kFrames, 25, 1, "ZQX9"), "no decoder"},
      {"no video at all", Bytes("RIFF\x10\0\0\0AVI nothing in here", 64), ""},
      {"text", Bytes("just some words", 40), ""},
  };
  for (const Case& c : cases) {
    const fs::path file = Write("bad.avi", c.bytes);
    TIEBitmap image(2, 2, ieRGB24);
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    EXPECT_EQ(io.OpenAVIFile(file), 0) << c.name;
    EXPECT_TRUE(io.Aborting) << c.name;
    EXPECT_NE(io.AbortReason.find(c.reason), std::string::npos) << c.name << ": " << io.AbortReason;
    int finished = 0;
    io.OnFinishWork = [&](TImagingIO*) { ++finished; };
    io.LoadFromFile(file);
    EXPECT_TRUE(io.Aborting) << c.name;
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_NE(io.AbortReason.find(c.reason), std::string::npos) << c.name << ": " << io.AbortReason;
    // The ".avi" road names the file and its format also when the clip cannot be read.
    EXPECT_EQ(io.Params().FILETYPE, ioAVI) << c.name;
    EXPECT_EQ(io.Params().FILENAME, file.string()) << c.name;
    EXPECT_EQ(image.GetWidth(), 2) << c.name;
    EXPECT_EQ(CountFileImages(file), 0) << c.name;
  }
}

// Headers the frame loader's fuzz target met that promise lists of about
// 1.5 GB in a few hundred bytes; FFmpeg once set aside and cleared that much
// for them. They are refused as files without video.
TEST_F(MediaFramesTest, FuzzedHeadersWithHugeListsAreRefused) {
  for (const char* name : {"huge_list_size.avi", "huge_list_size_2.avi"}) {
    TIEMediaReader reader;
    EXPECT_FALSE(reader.OpenFile(testsupport::DataDir() / "avi_frames" / name)) << name;
    EXPECT_FALSE(reader.Error().empty()) << name;
  }
}

}  // namespace
