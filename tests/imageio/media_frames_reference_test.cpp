// Video frames and page counts against FFmpeg's tools, libtiff's tiffinfo and
// ImageMagick: AVI files ffmpeg writes in several codecs decode to ffmpeg's
// own frames (palette frames too); frame counts equal ffprobe -count_frames; page and frame counts
// of TIFF, GIF, ICO and DCX files equal tiffinfo's and identify's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/media_frames.h"
#include "imageio/multi_frame.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

// Wraps a path in single quotes so the shell takes it as one word, spaces included.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

class MediaReferenceTest : public IOFrameTest {
 protected:
  // The tools are checked before the base fixture's SetUp and before the temporary folder is made,
  // so a machine without ffmpeg skips with nothing created.
  void SetUp() override {
    if (!testsupport::HaveTool("ffmpeg") || !testsupport::HaveTool("ffprobe"))
      GTEST_SKIP() << "ffmpeg / ffprobe are not installed";
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("mediaref");
  }
  fs::path dir_;
};

// ffmpeg's decode of frame n as rows of red, green, blue.
std::vector<uint8_t> FfmpegFrame(const fs::path& file, int n, const fs::path& out) {
  // select=eq(n\,N) keeps only the frame with index N; the comma is escaped so the filter parser
  // does not read it as a separator. rgb24 rawvideo gives exactly w*h*3 bytes per frame, red
  // first. On failure the result is empty, and the size check in the test catches it.
  const std::string cmd = "ffmpeg -v error -y -i " + Q(file) + " -vf 'select=eq(n\\," + std::to_string(n) +
                          ")' -vframes 1 -pix_fmt rgb24 -f rawvideo " + Q(out);
  if (testsupport::RunCommand(cmd) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MediaReferenceTest, FramesOfEveryCodecEqualFfmpegsDecode) {
  const int w = 64, h = 48, frames = 6;
  struct Case {
    const char* codec;
    const char* options;
  };
  const Case cases[] = {
      {"uncompressed", "-c:v rawvideo -pix_fmt bgr24"},
      {"MJPEG", "-c:v mjpeg -q:v 3"},
      {"MS Video-1", "-c:v msvideo1"},
      {"Cinepak", "-c:v cinepak"},
      // The colours ride on the first packet only: frame 1 after frame 5
      // decodes again from the start and needs them too.
      {"palette frames", "-c:v rawvideo -pix_fmt pal8"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const fs::path file = dir_ / ("clip" + std::to_string(k++) + ".avi");
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                                      std::to_string(h) + ":rate=10 -frames:v " + std::to_string(frames) + " " +
                                      c.options + " " + Q(file)),
              0)
        << c.codec;
    std::string probe;
    // -count_frames makes ffprobe decode the stream and print nb_read_frames alone (csv p=0), such
    // as "6\n"; std::stoi reads the digits and stops at the newline.
    ASSERT_EQ(testsupport::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " + Q(file), &probe), 0);
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    ASSERT_EQ(io.OpenAVIFile(file), std::stoi(probe)) << c.codec;
    EXPECT_EQ(CountFileImages(file), std::stoi(probe)) << c.codec;
    // The order steps forward to the last frame and then back to frame 1, so each clip is also
    // loaded backwards.
    for (int n : {0, 3, frames - 1, 1}) {
      io.LoadAVIFrame(n);
      ASSERT_FALSE(io.Aborting) << c.codec << " frame " << n << ": " << io.AbortReason;
      const std::vector<uint8_t> ref = FfmpegFrame(file, n, dir_ / "frame.rgb");
      ASSERT_EQ(ref.size(), size_t(w) * h * 3) << c.codec;
      // far counts pixels where any channel is more than 2 away from ffmpeg's value: got r=130
      // against 127 counts, 129 does not.
      int far = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TIERGB got = image.GetPixelRGB24(x, y);
          const uint8_t* r = &ref[(size_t(y) * w + size_t(x)) * 3];
          far += std::abs(got.r - r[0]) > 2 || std::abs(got.g - r[1]) > 2 || std::abs(got.b - r[2]) > 2;
        }
      EXPECT_EQ(far, 0) << c.codec << " frame " << n;
    }
  }
}

TEST_F(MediaReferenceTest, PageAndFrameCountsEqualTheTools) {
  if (!testsupport::HaveTool("convert-im6.q16") || !testsupport::HaveTool("identify-im6.q16") ||
      !testsupport::HaveTool("tiffinfo"))
    GTEST_SKIP() << "ImageMagick or tiffinfo is not installed";
  // Five flat 32 x 32 PNGs with red 0, 40, 80, 120 and 160, so no two pages are alike.
  std::vector<std::string> pictures;
  for (int i = 0; i < 5; ++i) {
    const fs::path p = dir_ / ("p" + std::to_string(i) + ".png");
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 32x32 xc:'rgb(" + std::to_string(40 * i) + ",90,200)' " + Q(p)), 0);
    pictures.push_back(Q(p));
  }
  // join(n) gives the first n quoted paths, each followed by a space, so the output path can be
  // appended directly.
  auto join = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += pictures[size_t(i)] + " ";
    return s;
  };
  struct Case {
    const char* name;
    int pictures;
    const char* options;
  };
  // The counts run from 1 to 5 over four formats; one.tif covers a single page.
  const Case cases[] = {{"three.tif", 3, ""}, {"four.gif", 4, "-delay 10"}, {"two.ico", 2, ""},
                        {"five.dcx", 5, ""},  {"one.tif", 1, ""}};
  for (const Case& c : cases) {
    const fs::path file = dir_ / c.name;
    ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 " + std::string(c.options) + " " + join(c.pictures) + Q(file)), 0)
        << c.name;
    std::string out;
    int expected = 0;
    if (file.extension() == ".tif") {
      ASSERT_EQ(testsupport::RunCommand("tiffinfo " + Q(file) + " 2>/dev/null", &out), 0);
      // Each directory tiffinfo lists starts with a "TIFF Directory" heading; searching again from
      // at + 1 counts each heading once.
      for (size_t at = out.find("TIFF Directory"); at != std::string::npos; at = out.find("TIFF Directory", at + 1))
        ++expected;
    } else {
      // identify prints one line per frame, so newlines count frames; stderr goes to /dev/null so
      // warnings add no lines.
      ASSERT_EQ(testsupport::RunCommand("identify-im6.q16 " + Q(file) + " 2>/dev/null", &out), 0);
      for (char ch : out) expected += ch == '\n';
    }
    // This checks that the tool saw every picture written, so the count compared next is one the
    // tool confirms.
    EXPECT_EQ(expected, c.pictures) << c.name << ": the tool's count";
    EXPECT_EQ(CountFileImages(file), expected) << c.name;
  }
}

}  // namespace
