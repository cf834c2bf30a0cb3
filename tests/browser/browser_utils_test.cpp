/*
 * Tests the browser's file and small-utility routines: extension tables, picture listing,
 * write-bit clearing, NUL-separated shell name lists, moving files to the XDG trash, and percent,
 * size, caption and cache-key arithmetic. File tests work in fresh temporary folders from
 * MakeTempDir, using one-byte placeholder files except where the trash tests check that contents
 * arrive whole. The trash tests point XDG_DATA_HOME at a scratch folder through TEnvGuard, so the
 * user's own trash is never touched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser_dates.h"
#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "browser_fixtures.h"
#include "common/test_support.h"

namespace fs = std::filesystem;
using namespace browsertest;

// Matching ignores case and surrounding blanks but needs the leading point. The tables differ:
// ".orf" counts as a picture but not as raw, and ".pdf" is writable but no picture.
TEST(BrowserExtensions, TablesAnswerByCaseAndPoint) {
  struct Case {
    const char* ext;
    bool jpeg, gif, tiff, raw, picture, writable;
  };
  const Case cases[] = {
      {".jpe", true, false, false, false, true, true},
      {".JPEG", true, false, false, false, true, true},
      {" .jpg ", true, false, false, false, true, true},  // trimmed
      {".x3f", false, false, false, true, true, false},
      {"X3F", false, false, false, false, false, false},  // no point
      {".Gif", false, true, false, false, true, true},
      {".tiff", false, false, true, false, true, true},
      {".fax", false, false, false, false, true, false},
      {".orf", false, false, false, false, true, false},   // listed, but not among the raw table
      {".pdd", false, false, false, false, true, false},
      {".pdf", false, false, false, false, false, true},
      {".txt", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsJpegExt(c.ext), c.jpeg) << c.ext;
    EXPECT_EQ(IsGifExt(c.ext), c.gif) << c.ext;
    EXPECT_EQ(IsTiffExt(c.ext), c.tiff) << c.ext;
    EXPECT_EQ(IsRawExt(c.ext), c.raw) << c.ext;
    EXPECT_EQ(ExtensionInTable(c.ext, PictureExtensions), c.picture) << c.ext;
    EXPECT_EQ(ExtensionInTable(c.ext, WritableExtensions), c.writable) << c.ext;
  }
}

// The last index limits the search to entries 0..last: a negative one looks
// at none, one past the table at all of them.
TEST(BrowserExtensions, LastIndexLimitsTheSearch) {
  struct Case {
    const char* ext;
    int last;
    bool found;
  };
  // The cases show .jpg at entry 0, .jpeg at 1 and .jpe at 2. A last index of 0 finds only .jpg,
  // while 9 reaches past the end and finds all three.
  const Case cases[] = {
      {".jpg", 0, true},  {".jpeg", 0, false}, {".jpeg", 1, true}, {".jpe", 1, false}, {".jpe", 2, true},
      {".jpg", -1, false}, {".JPE", -1, false}, {".jpg", -5, false}, {".jpe", 9, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtensionInTable(c.ext, JpegExtTable, c.last), c.found) << c.ext << " up to " << c.last;
}

// Only the part after the last point of the final path component counts. So a point in a folder
// name gives "", and "archive.tar.gz" gives ".gz".
TEST(BrowserExtensions, ExtensionOfAFileName) {
  EXPECT_EQ(ExtractFileExt("/a/b/photo.JPG"), ".JPG");
  EXPECT_EQ(ExtractFileExt("/a/b.d/photo"), "");
  EXPECT_EQ(ExtractFileExt("archive.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileExt("noext"), "");
}

// Results are appended after "kept" rather than replacing the list, each as the folder with a
// trailing separator plus the name. A folder that does not exist adds nothing.
TEST(BrowserFiles, ListingKeepsPicturesOnly) {
  const fs::path dir = testsupport::MakeTempDir("list");
  WriteFile(dir / "b.JPG", "x");
  WriteFile(dir / "notes.txt", "x");
  WriteFile(dir / "a.pdd", "x");
  WriteFile(dir / "sub.png" / "inner.png", "x");  // a folder named like a picture is listed as the system lists it
  std::vector<std::string> list{"kept"};
  ListPictureFiles(list, dir.string());
  const std::string d = WithTrailingBackslash(dir.string());
  EXPECT_EQ(list, (std::vector<std::string>{"kept", d + "a.pdd", d + "b.JPG", d + "sub.png"}));
  std::vector<std::string> none;
  ListPictureFiles(none, (dir / "missing").string());
  EXPECT_TRUE(none.empty());
}

TEST(BrowserFiles, TrailingSeparator) {
  // A separator is added only when missing, and an empty path stays empty.
  EXPECT_EQ(WithTrailingBackslash(""), "");
  EXPECT_EQ(WithTrailingBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(WithTrailingBackslash("/tmp/"), "/tmp/");
}

// True only when a missing owner write bit was actually put back. A writable file or a missing one
// gives false.
TEST(BrowserFiles, ClearReadOnlyOnlyChangesProtectedFiles) {
  const fs::path dir = testsupport::MakeTempDir("ro");
  WriteFile(dir / "ro.jpg", "x");
  WriteFile(dir / "rw.jpg", "x");
  fs::permissions(dir / "ro.jpg", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(ClearReadOnly((dir / "ro.jpg").string()));
  EXPECT_NE(fs::status(dir / "ro.jpg").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(ClearReadOnly((dir / "rw.jpg").string()));
  EXPECT_FALSE(ClearReadOnly((dir / "missing.jpg").string()));
}

TEST(BrowserFiles, ShellListGoesBackwardsAndSkipsMissingFiles) {
  const fs::path dir = testsupport::MakeTempDir("join");
  WriteFile(dir / "1.jpg", "x");
  WriteFile(dir / "3.jpg", "x");
  const std::string a = (dir / "1.jpg").string(), b = (dir / "2.jpg").string(), c = (dir / "3.jpg").string();
  // Existing files come in reverse order, each ended by a NUL, with the 2.jpg that does not exist
  // dropped. Two more NULs end the list, so c, NUL, a and three NULs. An empty list is just the
  // two closing NULs.
  const std::string expected = c + std::string(1, '\0') + a + std::string(3, '\0');
  EXPECT_EQ(JoinFileNamesForShell({a, b, c}), expected);
  EXPECT_EQ(JoinFileNamesForShell({}), std::string(2, '\0'));
}

// Files land under $XDG_DATA_HOME/Trash/files with unchanged contents, and each gets an info entry
// named after it plus ".trashinfo".
TEST(BrowserFiles, RecycleBinMovesToTheTrashAndNeverDeletes) {
  const fs::path dir = testsupport::MakeTempDir("bin");
  const fs::path data = dir / "data";
  fs::create_directories(data);
  TEnvGuard xdg("XDG_DATA_HOME", data.string());
  WriteFile(dir / "pics" / "a.jpg", "alpha");
  WriteFile(dir / "pics" / "b.jpg", "beta");
  const std::string names =
      JoinFileNamesForShell({(dir / "pics" / "a.jpg").string(), (dir / "pics" / "b.jpg").string()});
  std::vector<std::string> failed;
  EXPECT_EQ(SendFilesToRecycleBin(names, &failed), kRecycleBinOk);
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(fs::exists(dir / "pics" / "a.jpg"));
  EXPECT_EQ(ReadFile(data / "Trash" / "files" / "a.jpg"), "alpha");
  EXPECT_EQ(ReadFile(data / "Trash" / "files" / "b.jpg"), "beta");
  EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "b.jpg.trashinfo"));
}

TEST(BrowserFiles, RecycleBinReportsWhatTheTrashRefused) {
  const fs::path dir = testsupport::MakeTempDir("bin2");
  WriteFile(dir / "blocker", "not a folder");  // no trash can be made under a file
  // XDG_DATA_HOME lies below a regular file, so no trash folder can be created there.
  TEnvGuard xdg("XDG_DATA_HOME", (dir / "blocker" / "share").string());
  WriteFile(dir / "pics" / "a.jpg", "alpha");
  const std::string name = (dir / "pics" / "a.jpg").string();
  std::vector<std::string> failed;
  EXPECT_EQ(SendFilesToRecycleBin(JoinFileNamesForShell({name}), &failed), kRecycleBinFailed);
  EXPECT_EQ(failed, std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(name), "alpha") << "a file the trash refuses stays whole where it was";
}

// The cases fit 100 x (position - low + 1) / (high - low + 1). A high below low gives 0.
TEST(BrowserSmallRoutines, ProgressPercent) {
  struct Case {
    int position, low, high, expected;
  };
  // Halves go to the even neighbour: 1 of 8 is 12.5 -> 12, 3 of 8 is 37.5 -> 38.
  const Case cases[] = {{5, 1, 10, 50}, {1, 1, 1, 100}, {3, 5, 4, 0}, {10, 1, 10, 100}, {0, 0, 7, 12}, {2, 0, 7, 38}};
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.position, c.low, c.high), c.expected) << c.position << " " << c.low << " " << c.high;
}

TEST(BrowserSmallRoutines, FitSizeScalesBothWays) {
  struct Case {
    int w, h, maxW, maxH, ew, eh;
  };
  // The box is filled in the limiting direction, and small pictures are enlarged too. 3 by 2 into
  // 5 by 5 has the ratio 1.5, so the width becomes 5 and the height 5 / 1.5 = 3.33, rounded to 3.
  const Case cases[] = {
      {400, 300, 100, 100, 100, 75}, {30, 60, 100, 100, 50, 100}, {10, 5, 100, 100, 100, 50},  // enlarged
      {100, 100, 50, 80, 50, 50},    {3, 2, 5, 5, 5, 3},  // 5 / 1.5 = 3.33 -> 3
      // A zero width has the ratio 0: the height is fitted, the width stays 0.
      {0, 30, 400, 300, 0, 300},     {0, 500, 40, 20, 0, 20},
      // What would divide by zero is left as it is.
      {30, 0, 100, 100, 30, 0},      {0, 0, 100, 100, 0, 0},     {40, 30, 0, 100, 40, 30}, {40, 30, 100, 0, 40, 30},
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    FitSize(w, h, c.maxW, c.maxH);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

TEST(BrowserSmallRoutines, ListsRectsAndColours) {
  std::vector<std::string> list{"/Pics"};
  // "/pics" is not added because "/Pics" is already there, so the comparison ignores case.
  AddUniqueString("/pics", list);
  AddUniqueString("/other", list);
  EXPECT_EQ(list, (std::vector<std::string>{"/Pics", "/other"}));

  EXPECT_EQ(CountCaptionLines(0), 0);
  EXPECT_EQ(CountCaptionLines(cap_ShowFileName | cap_ShowDateTime), 2);
  // The count is the number of set bits, so all eight bits give 8.
  EXPECT_EQ(CountCaptionLines(0xFF), 8);

  const TRect r{10, 20, 30, 40};
  EXPECT_TRUE(PointInRect({10, 20}, r));
  EXPECT_TRUE(PointInRect({30, 40}, r)) << "both edges count";
  EXPECT_FALSE(PointInRect({31, 40}, r));
  EXPECT_FALSE(PointInRect({9, 25}, r));

  // Each channel becomes 255 minus itself.
  EXPECT_EQ(InverseColor(RGB(0, 128, 255)), RGB(255, 127, 0));
  EXPECT_EQ(InverseColor(clWhite), clBlack);

  std::vector<int> v{1, 2, 3};
  EXPECT_TRUE(IsValidListIndex(&v, 2));
  EXPECT_FALSE(IsValidListIndex(&v, 3));
  EXPECT_FALSE(IsValidListIndex(&v, -1));
  EXPECT_FALSE(IsValidListIndex<std::vector<int>>(nullptr, 0));

  std::vector<std::string> copy{"old"};
  CopyStringList({"a", "b"}, copy);
  EXPECT_EQ(copy, (std::vector<std::string>{"a", "b"}));
}

TEST(BrowserSmallRoutines, CacheKeyIsTheSameUnderEveryLocale) {
  double date = 0;
  TBrowserLocale de{'.', ':', "dd.mm.yyyy", ','};
  ASSERT_TRUE(TextToDateTime("06.05.2004 12:34:56", de, date));
  // The key is the path, the ISO date-time with milliseconds, then the size in decimal. 5368709120
  // needs more than 32 bits.
  const std::string key = MakeIDString("/p/a.jpg", 5368709120LL, date);
  EXPECT_EQ(key, "/p/a.jpg2004-05-06T12:34:56.0005368709120") << "64-bit sizes are written whole";
  // The same moment read under another locale gives the same key.
  TBrowserLocale us{'/', ':', "m/d/yyyy", '.'};
  double same = 0;
  ASSERT_TRUE(TextToDateTime("5/6/2004 12:34:56", us, same));
  EXPECT_EQ(MakeIDString("/p/a.jpg", 5368709120LL, same), key);
}

TEST(BrowserSmallRoutines, FileSizeCaptions) {
  struct Case {
    int64_t size;
    const char* text;
  };
  // Sizes up to exactly 1048576 bytes are shown in Kb and larger ones in Mb, with one decimal that
  // is dropped when it is zero. 1280 / 1024 = 1.25 gives 1.3, and 1075 / 1024 = 1.05 gives 1.
  const Case cases[] = {{1048576, "1024 Kb"}, {1048577, "1 Mb"}, {1536, "1.5 Kb"}, {0, "0 Kb"},
                        {3 * 1048576 + 524288, "3.5 Mb"}, {5368709120LL, "5120 Mb"},
                        // Halves go away from zero, as "0.#" formats them.
                        {1280, "1.3 Kb"}, {3328, "3.3 Kb"}, {1310720, "1.3 Mb"}, {1075, "1 Kb"}};
  for (const Case& c : cases) EXPECT_EQ(FileSizeCaption(c.size, '.'), c.text) << c.size;
  // The second argument is the decimal separator written into the caption.
  EXPECT_EQ(FileSizeCaption(1536, ','), "1,5 Kb");
}
