// Turning marked JPEG files, checked with independent tools: the picture must
// equal what "jpegtran -rotate 90 -perfect" makes of the same file, and the
// EXIF thumbnail (read back with exiftool) must be turned with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "browser_fixtures.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

std::unique_ptr<TIEBitmap> Decode(const fs::path& file) {
  auto b = std::make_unique<TIEBitmap>();
  TImagingIO io;
  io.SetAttachedIEBitmap(b.get());
  io.LoadFromFile(file);
  io.SetAttachedIEBitmap(nullptr);
  return b;
}

int Orientation(const fs::path& file) {
  std::string out;
  testsupport::RunCommand("exiftool -s3 -n -IFD0:Orientation '" + file.string() + "'", &out);
  return out.empty() ? 0 : std::stoi(out);
}

}  // namespace

TEST(ShellReference, AMarkedJpegIsTurnedLikeJpegtranAndItsThumbnailFollows) {
  if (!testsupport::HaveTool("jpegtran") || !testsupport::HaveTool("exiftool"))
    GTEST_SKIP() << "jpegtran or exiftool is not installed";
  if (!IEInitialized()) IEInitialize();
  const fs::path dir = testsupport::MakeTempDir("shellref");
  const fs::path file = dir / "photo.jpg", expected = dir / "expected.jpg", thumbFile = dir / "thumb.jpg";
  // 64 x 48: whole 16-pixel blocks both ways, so the turn is perfect.
  auto picture = Quadrants(64, 48);
  auto thumb = Quadrants(32, 24);
  ASSERT_TRUE(WriteJpegWithExif(file, *picture, thumb.get(), 1));
  ASSERT_EQ(testsupport::RunCommand("jpegtran -copy all -rotate 90 -perfect -outfile '" + expected.string() + "' '" +
                                    file.string() + "'"),
            0);

  TThumbsBrowser browser;
  browser.UpdateTemplate();
  TThumbEx* item = browser.InsertThumb(0);
  item->SetFileName(file.string());
  browser.SortAndFilter(browser.SortType());
  item->SetRotation(kMarkClockwise);
  const TRotateReport report = browser.ShellProcessor().RotateMarkedPictures(3, 2);
  ASSERT_TRUE(report.Failed.empty()) << report.Failed[0];
  EXPECT_EQ(report.Turned, 1);

  auto ours = Decode(file), theirs = Decode(expected);
  ASSERT_EQ(ours->GetWidth(), 48);
  ASSERT_EQ(ours->GetHeight(), 64);
  ASSERT_EQ(theirs->GetWidth(), 48);
  bool same = true;
  for (int y = 0; y < 64 && same; ++y)
    for (int x = 0; x < 48 && same; ++x) {
      const RGB3 a = PixelAt(*ours, x, y), b = PixelAt(*theirs, x, y);
      same = a.r == b.r && a.g == b.g && a.b == b.b;
    }
  EXPECT_TRUE(same) << "the same coefficients as jpegtran's lossless turn";

  ASSERT_EQ(testsupport::RunCommand("exiftool -b -ThumbnailImage '" + file.string() + "' > '" +
                                    thumbFile.string() + "'"),
            0);
  auto t = Decode(thumbFile);
  ASSERT_EQ(t->GetWidth(), 24) << "the thumbnail is turned with the picture";
  ASSERT_EQ(t->GetHeight(), 32);
  // Clockwise: red (top left) goes to the top right, blue (bottom left) to the top left.
  EXPECT_TRUE(Near(PixelAt(*t, 20, 4), {220, 20, 20}));
  EXPECT_TRUE(Near(PixelAt(*t, 3, 4), {20, 20, 220}));
  EXPECT_EQ(Orientation(file), 1);
}
