// The EXIF thumbnail turned in place, checked with exiftool: a file written by
// ImageMagick and exiftool (orientation 6, GPS, XMP, a 160 x 120 thumbnail)
// keeps every tag, gets a turned thumbnail and orientation 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "browser/exif_thumbnail.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// "[Group] Name : value" lines of exiftool -a -G1 -s -n, without the file's
// own facts and the thumbnail's place.
std::map<std::string, std::string> Tags(const fs::path& file) {
  // Runs exiftool with -n so values print as numbers (Orientation reads "6", not a description)
  // and -a so repeated tags are kept; the listing is captured into out.
  std::string out;
  testsupport::RunCommand("exiftool -a -G1 -s -n '" + file.string() + "'", &out);
  std::map<std::string, std::string> tags;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A tag line is split at its first " : "; a line without that separator is skipped.
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::istringstream head(line.substr(0, colon));
    std::string group, name;
    // Reading two words drops the padding that aligns the columns, so the key is just "[Group]
    // Name".
    head >> group >> name;
    const std::string key = group + " " + name;
    // Groups that start "[System]", "[File]" or "[ExifTool]" describe the file on disk and the
    // tool rather than the picture's metadata, and they are left out of the map.
    if (key.rfind("[System]", 0) == 0 || key.rfind("[File]", 0) == 0 || key.rfind("[ExifTool]", 0) == 0) continue;
    // The value is everything after the three-character separator; if a key repeats, the later
    // line's value wins.
    tags[key] = line.substr(colon + 3);
  }
  return tags;
}

}  // namespace

TEST(ExifThumbnailReference, TurnedThumbnailKeepsEveryOtherTag) {
  // Both external tools are needed to build and check the file; without them the test is skipped,
  // not failed.
  if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "exiftool or convert-im6.q16 is not installed";
  // The guard keeps the library from being initialised a second time when another test in the run
  // has already done it.
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("exifref");
  const fs::path pic = dir / "pic.jpg", thumb = dir / "thumb.jpg", out = dir / "out.jpg";
  // Four quadrants make every corner recognisable after a turn: red top-left, green top-right,
  // blue bottom-left and the yellow background bottom-right.
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 -size 400x300 xc:yellow -fill red -draw 'rectangle 0,0 199,149' "
                                    "-fill green -draw 'rectangle 200,0 399,149' -fill blue "
                                    "-draw 'rectangle 0,150 199,299' '" + pic.string() + "'"),
            0);
  // 160 x 120 keeps the 4:3 shape of the 400 x 300 picture.
  ASSERT_EQ(testsupport::RunCommand("convert-im6.q16 '" + pic.string() + "' -resize 160x120 '" + thumb.string() + "'"),
            0);
  // Orientation#=6 writes the raw number, and ThumbnailImage<= embeds the small JPEG as the
  // thumbnail.
  ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Orientation#=6 -Make=RefCam -Model=M1 "
                                    "-Artist=Someone '-DateTimeOriginal=2004:05:06 12:34:56' -GPSLatitude=48.5 "
                                    "-GPSLatitudeRef=N -GPSLongitude=9.1 -GPSLongitudeRef=E -XMP-dc:Title=Kept "
                                    "'-ThumbnailImage<=" + thumb.string() + "' '" + pic.string() + "'"),
            0);
  std::map<std::string, std::string> before = Tags(pic);
  // These preconditions make sure the file really starts with orientation 6 and a thumbnail;
  // without them the checks after the turn would prove nothing.
  ASSERT_EQ(before["[IFD0] Orientation"], "6");
  ASSERT_EQ(before["[IFD1] ThumbnailLength"].empty(), false);
  std::string warningsBefore;
  // Warnings are recorded before the turn, so only warnings the turn adds can fail the test.
  testsupport::RunCommand("exiftool -validate -warning -a '" + pic.string() + "'", &warningsBefore);

  ASSERT_TRUE(RotateExifThumbnail(pic.string(), 270));

  std::map<std::string, std::string> after = Tags(pic);
  EXPECT_EQ(after["[IFD0] Orientation"], "1");
  // Four tags are expected to change: the orientation, the thumbnail's offset, its length and its
  // bytes. Every other tag must match exactly.
  for (const char* moved : {"[IFD0] Orientation", "[IFD1] ThumbnailOffset", "[IFD1] ThumbnailLength",
                            "[IFD1] ThumbnailImage"}) {
    before.erase(moved);
    after.erase(moved);
  }
  EXPECT_EQ(after, before) << "every other tag, GPS and XMP included, is kept";
  std::string warningsAfter;
  testsupport::RunCommand("exiftool -validate -warning -a '" + pic.string() + "'", &warningsAfter);
  EXPECT_EQ(warningsAfter, warningsBefore) << "no new structural warnings";

  // The thumbnail exiftool finds is turned a quarter clockwise.
  ASSERT_EQ(testsupport::RunCommand("exiftool -b -ThumbnailImage '" + pic.string() + "' > '" + out.string() + "'"), 0);
  const std::string bytes = ReadFile(out);
  TIEBitmap t;
  ASSERT_TRUE(DecodeExifThumbnail(std::vector<uint8_t>(bytes.begin(), bytes.end()), t));
  // A quarter turn swaps 160 x 120 into 120 x 160.
  ASSERT_EQ(t.GetWidth(), 120);
  ASSERT_EQ(t.GetHeight(), 160);
  // A tolerance of 60 per channel absorbs JPEG loss. The expected green is (0, 128, 0) because
  // that is the value of the named colour green the picture was drawn with.
  EXPECT_TRUE(Near(PixelAt(t, 10, 10), {0, 0, 255}, 60)) << "top-left: the old bottom-left";
  EXPECT_TRUE(Near(PixelAt(t, 110, 10), {255, 0, 0}, 60)) << "top-right: the old top-left";
  EXPECT_TRUE(Near(PixelAt(t, 110, 150), {0, 128, 0}, 60)) << "bottom-right: the old top-right";
  std::string identify;
  // The main picture is still reported as 400 x 300, so it was not turned along with its
  // thumbnail.
  testsupport::RunCommand("identify-im6.q16 -format '%wx%h' '" + pic.string() + "'", &identify);
  EXPECT_EQ(identify, "400x300") << "the picture itself is not touched";
}
