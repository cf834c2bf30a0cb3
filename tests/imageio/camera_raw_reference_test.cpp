// The camera-raw reader and the raw plug-in against LibRaw's own tools: the
// camera and size raw-identify reports for synthetic DNG files, the linear
// picture dcraw_emu writes with the same settings (16-bit, linear, bilinear
// interpolation), and our output step worked out here from dcraw_emu's
// linear picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/camera_raw.h"
#include "imageio/codec_run.h"
#include "imageio/format_plugins.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/raw_driver.h"
#include "imageio/synthetic_dng.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

// Skips the whole fixture when LibRaw's command-line tools are absent, before the base SetUp runs;
// every test writes into its own temporary directory.
class CameraRawReferenceTest : public IOFrameTest {
 protected:
  void SetUp() override {
    if (!testsupport::HaveTool("dcraw_emu") || !testsupport::HaveTool("raw-identify"))
      GTEST_SKIP() << "dcraw_emu / raw-identify (libraw-bin) are not installed";
    IOFrameTest::SetUp();
    dir_ = testsupport::MakeTempDir("rawref");
  }
  fs::path dir_;
};

// A 16-bit RGB picture with three values per pixel, rows from the top.
struct Ppm16 {
  int width = 0, height = 0;
  std::vector<uint16_t> rgb;
  const uint16_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// Reads a binary P6 with maxval 65535, whose samples are two bytes with the high byte first: 0x12,
// 0x34 gives 4660. Anything else returns an empty Ppm16.
Ppm16 ReadPpm16(const fs::path& file) {
  Ppm16 p;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  // Consumes the whitespace byte before the samples.
  in.get();
  if (magic != "P6" || maxval != 65535) return Ppm16{};
  std::vector<uint8_t> bytes(size_t(p.width) * size_t(p.height) * 6);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  p.rgb.resize(bytes.size() / 2);
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return p;
}

// The file name comes from the size, for example 64x48.dng; dcraw_emu writes its output beside it
// with .ppm appended.
fs::path WriteDng(const fs::path& dir, const dng::Options& o) {
  const fs::path file = dir / (std::to_string(o.width) + "x" + std::to_string(o.height) + ".dng");
  const std::vector<uint8_t> bytes = dng::Build(o);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file;
}

TEST_F(CameraRawReferenceTest, CameraAndSizeAreThoseRawIdentifyReports) {
  const dng::Options cases[] = {{64, 48, "Vardotest", "Sensor One", 1, 1}, {81, 57, "Acme", "Mark II", 7, 1}};
  for (const dng::Options& o : cases) {
    const fs::path file = WriteDng(dir_, o);
    std::string out;
    // Parses raw-identify's verbose report: the text between "Camera: " and " ID:", and the two
    // numbers after "Image size:".
    ASSERT_EQ(testsupport::RunCommand("raw-identify -v " + file.string(), &out), 0);
    const size_t camera = out.find("Camera: ");
    ASSERT_NE(camera, std::string::npos) << out;
    const std::string reported = out.substr(camera + 8, out.find(" ID:", camera) - camera - 8);
    int w = 0, h = 0;
    const size_t size = out.find("Image size:");
    ASSERT_NE(size, std::string::npos);
    ASSERT_EQ(std::sscanf(out.c_str() + size, "Image size: %d x %d", &w, &h), 2);

    TIOParamsVals params;
    TImagingIO io;
    io.ReadParamsFromFileFormat(file, ioRAW);
    ASSERT_EQ(io.Params().FILETYPE, ioRAW);
    // Our camera text is the reported one plus a trailing space.
    EXPECT_EQ(io.Params().RAW_CAMERA, reported + " ");
    // Our picture is two pixels smaller than the reported size in each direction.
    EXPECT_EQ(io.Params().WIDTH, w - 2);
    EXPECT_EQ(io.Params().HEIGHT, h - 2);
  }
}

TEST_F(CameraRawReferenceTest, LinearPictureEqualsDcrawEmu) {
  const dng::Options cases[] = {{64, 48, "Vardotest", "Sensor One", 3, 1}, {90, 70, "Acme", "Mark II", 5, 1}};
  for (const dng::Options& o : cases) {
    const fs::path file = WriteDng(dir_, o);
    // -4 and -q 0 select 16-bit linear output and bilinear interpolation, the settings that our
    // decoder's defaults must match.
    ASSERT_EQ(testsupport::RunCommand("dcraw_emu -4 -q 0 " + file.string() + " 2>/dev/null"), 0);
    const Ppm16 ref = ReadPpm16(file.string() + ".ppm");
    ASSERT_EQ(ref.width, o.width);

    const std::vector<uint8_t> bytes = FileBytes(file);
    rawdrv::TMemoryRawSource source(bytes.data(), int64_t(bytes.size()));
    rawdrv::TRawDecoder decoder;
    rawdrv::TRawIdentity id;
    ASSERT_TRUE(decoder.Identify(source, id));
    ASSERT_TRUE(decoder.DecodeLinear(rawdrv::TRawSettings{}));
    ASSERT_EQ(decoder.LinearWidth(), ref.width);
    ASSERT_EQ(decoder.LinearHeight(), ref.height);
    // Counts the pixels where any of the three values differs; the decoder's picture must equal
    // dcraw_emu's exactly.
    int differ = 0;
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const uint16_t* ours = decoder.LinearPixels()[size_t(y) * size_t(ref.width) + size_t(x)];
        const uint16_t* theirs = ref.At(x, y);
        differ += ours[0] != theirs[0] || ours[1] != theirs[1] || ours[2] != theirs[2];
      }
    EXPECT_EQ(differ, 0) << o.width << " x " << o.height;
  }
}

TEST_F(CameraRawReferenceTest, PluginPictureIsTheOutputStepOfDcrawEmusLinearPicture) {
  // Replaces the built-in raw reader with the plug-in, so LoadFromFile goes through it; a nonzero
  // return marks success.
  RemoveFileFormat(ioRAW);
  ASSERT_NE(RegisterIEXPlugin(VARDO_RAW_PLUGIN), 0);
  dng::Options o;
  o.width = 72, o.height = 54;
  const fs::path file = WriteDng(dir_, o);
  ASSERT_EQ(testsupport::RunCommand("dcraw_emu -4 -q 0 " + file.string() + " 2>/dev/null"), 0);
  const Ppm16 ref = ReadPpm16(file.string() + ".ppm");
  ASSERT_EQ(ref.width, 72);

  // The output step worked out from the linear picture: brightness is the
  // largest channel; white where the brightest 1% begin; gamma 0.6.
  std::vector<int64_t> histogram(8192, 0);
  for (int i = 0; i < ref.width * ref.height; ++i) {
    const uint16_t* p = &ref.rgb[size_t(i) * 3];
    // Brightness is the largest channel; shifting right by 4 puts 16 values in each bin, so 65535
    // lands in bin 4095.
    ++histogram[size_t(std::max({p[0], p[1], p[2]}) >> 4)];
  }
  // For 72 x 54 = 3888 pixels the limit is 38. Counting down from the top bin, white is set at the
  // first bin where the running count passes 38, and takes that bin's lowest value.
  const int64_t limit = int64_t(0.01 * ref.width * ref.height);
  int64_t sum = 0;
  int white = 0;
  for (int i = 8191; i > 0 && white == 0; --i)
    if ((sum += histogram[size_t(i)]) > limit) white = 16 * i;
  // Zero means no bin passed the limit.
  ASSERT_GT(white, 0);

  TIEBitmap image;
  TImagingIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting) << io.AbortReason;
  ASSERT_EQ(image.GetWidth(), ref.width - 2);
  ASSERT_EQ(image.GetHeight(), ref.height - 2);
  int far = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      // Offset by one, because the loaded picture drops one pixel at each edge, as its size of two
      // less shows.
      const uint16_t* p = ref.At(x + 1, y + 1);
      const int b = std::max({p[0], p[1], p[2]});
      // Each channel is scaled by the same factor k. At b = white / 2 the power is 1 and k = 442 /
      // white, so a channel equal to b becomes 221. A black pixel gets k = 0, which avoids raising
      // 0 to a negative power.
      const double k = b == 0 ? 0 : std::pow(2.0 * b / white, 0.6 - 1) * 442.0 / white;
      const TIERGB got = image.GetPixelRGB24(x, y);
      const int expected[3] = {std::min(255, int(p[0] * k)), std::min(255, int(p[1] * k)), std::min(255, int(p[2] * k))};
      // A pixel counts as far when any of its channels is more than 1 from the expected value.
      far += std::abs(got.r - expected[0]) > 1 || std::abs(got.g - expected[1]) > 1 || std::abs(got.b - expected[2]) > 1;
    }
  EXPECT_EQ(far, 0);
}

}  // namespace
