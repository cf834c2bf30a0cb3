// Pictures saved through TImagingIO replace their file whole: a link stays a
// link, what killed saves left beside the file goes, and a save that fails
// halfway leaves the old picture and nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/test_support.h"
#include "imageio/imaging_io.h"
#include "imageio_fixture.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

// Direct entries of a directory by name, to check that a save left no other files.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Fills an RGB24 picture with a byte pattern of x, y and `base`, wrapping modulo 256; the
// different sizes let a later load tell two pictures apart.
void Paint(TIEBitmap& picture, int width, int height, uint8_t base) {
  picture.Allocate(width, height, ieRGB24);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < 3 * width; ++x) row[x] = uint8_t(base + x * 7 + y * 13);
  }
}

// Loads `file` and gives its size, or 0 x 0 when it does not load.
std::pair<int, int> LoadedSize(const fs::path& file) {
  TIEBitmap picture;
  TImagingIO io;
  io.SetAttachedIEBitmap(&picture);
  io.LoadFromFile(file);
  if (io.Aborting) return {0, 0};
  return {picture.GetWidth(), picture.GetHeight()};
}

class SafePictureSaveTest : public IOFrameTest {
 protected:
  fs::path dir = testsupport::MakeTempDir("picsave");
  const char* extensions[4] = {".png", ".jpg", ".tif", ".bmp"};
};

TEST_F(SafePictureSaveTest, SavesOverLinksReplaceTheLinkedPictureAndClearDeadWritersFiles) {
  fs::create_directories(dir / "photos");
  // The child exits at once and is waited for, so its pid names a writer that is no longer
  // running.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  for (const char* ext : extensions) {
    SCOPED_TRACE(ext);
    const std::string name = std::string("pic") + ext;
    TIEBitmap first, second;
    Paint(first, 40, 30, 1);
    Paint(second, 64, 16, 90);
    TImagingIO io;
    io.SetAttachedIEBitmap(&first);
    io.SaveToFile(dir / "photos" / name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    // The relative link in `dir` points to the picture under photos, the file a save through the
    // link must replace.
    fs::create_symlink(fs::path("photos") / name, dir / name);
    // What saves killed earlier left: this writer's names and the older ones.
    const std::string stale[] = {"." + name + ".~" + dead + "-3-00c0ffee.tmp", name + ".~" + dead + "-0-4711.tmp"};
    // The stale names carry the dead pid in both forms, one hidden with a leading dot and one
    // plain. They sit beside the linked target, not beside the link.
    for (const std::string& s : stale) testsupport::WriteFileBytes(dir / "photos" / s, "half a picture");

    io.SetAttachedIEBitmap(&second);
    io.SaveToFile(dir / name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << "the link was replaced by a plain file";
    EXPECT_EQ(LoadedSize(dir / "photos" / name), std::make_pair(64, 16)) << "the linked picture is the new one";
    for (const std::string& s : stale) EXPECT_FALSE(fs::exists(dir / "photos" / s)) << "a dead writer's file stayed: " << s;
    EXPECT_TRUE(fs::exists(dir / "photos" / name));
  }
}

TEST_F(SafePictureSaveTest, PagesAddedToATiffReadTheFileBeingWritten) {
  TIEBitmap page;
  Paint(page, 12, 8, 5);
  uintmax_t size = 0;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    TImagingIO io;
    io.SetAttachedIEBitmap(&page);
    // Each call appends one page; the file must grow each time and no temporary file may remain in
    // the directory.
    io.Params().TIFF_IMAGEINDEX = 99;  // appended
    EXPECT_GT(io.InsertTIFFFile(dir / "pages.tif"), 0) << io.AbortReason;
    EXPECT_GT(fs::file_size(dir / "pages.tif"), size) << "the page was not added";
    size = fs::file_size(dir / "pages.tif");
  }
  EXPECT_EQ(Entries(dir), std::set<std::string>{"pages.tif"});
}

TEST_F(SafePictureSaveTest, ASaveStoppedByTheFileSizeLimitKeepsTheOldPicture) {
  // The limit is saved so it can be restored after each limited save.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail instead of ending the test process.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  for (const char* ext : extensions) {
    SCOPED_TRACE(ext);
    const fs::path file = dir / (std::string("keep") + ext);
    TIEBitmap small, big;
    Paint(small, 20, 10, 3);
    Paint(big, 600, 400, 7);
    TImagingIO io;
    io.SetAttachedIEBitmap(&small);
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    const std::string old = testsupport::ReadFileBytes(file);

    struct rlimit limit = saved;
    // The limit leaves 2000 bytes over the old file, which the 600 x 400 picture's larger file is
    // expected to exceed, so the save stops partway.
    limit.rlim_cur = old.size() + 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    io.SetAttachedIEBitmap(&big);
    bool threw = false;
    try {
      io.SaveToFile(file);
    } catch (const std::exception&) {
      threw = true;
    }
    // The limit is restored before any check, so that later writes are not cut short.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_TRUE(threw || io.Aborting) << "a save cut short by the file-size limit was reported as done";
    EXPECT_EQ(testsupport::ReadFileBytes(file), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>{file.filename().string()});
    // Removing the file keeps the next extension's directory check down to its own file.
    fs::remove(file);
  }
  ::signal(SIGXFSZ, previous);
}

}  // namespace
