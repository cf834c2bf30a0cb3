/*
 * Checks moving files to the user's trash with XDG_DATA_HOME pointed at a test folder for each
 * case. Several names are moved at once and the ones that fail are reported. A file whose trash
 * cannot be created stays in place. File lists are joined and split back, and a home without
 * ~/.local/share gets a 0700 trash holding the file and its .trashinfo record.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/trash.h"

namespace fs = std::filesystem;

namespace {

// The parent folders are made first so the nested paths of the tests can be written. Binary mode
// writes the bytes exactly.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file gives an empty string, so a content check fails instead of stopping the test.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// XDG_DATA_HOME pointed at a folder of the test for the lifetime of the guard.
struct DataHome {
  // The guard remembers whether the variable was set at all. The destructor can then unset it
  // rather than leave it empty.
  explicit DataHome(const fs::path& p) {
    if (const char* v = std::getenv("XDG_DATA_HOME")) old = v, had = true;
    setenv("XDG_DATA_HOME", p.c_str(), 1);
  }
  ~DataHome() {
    if (had)
      setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string old;
  bool had = false;
};

}  // namespace

// Of the three names, only the missing one fails, and the call as a whole returns false. The
// folder moves whole, its file included.
TEST(Trash, MovesEveryFileAndReportsTheOnesThatDidNotGo) {
  const fs::path dir = testsupport::MakeTempDir("trash");
  fs::create_directories(dir / "data");
  DataHome home(dir / "data");
  Write(dir / "a.jpg", "alpha");
  Write(dir / "folder" / "b.jpg", "beta");
  std::vector<std::string> failed;
  const std::vector<std::string> names{(dir / "a.jpg").string(), (dir / "missing.jpg").string(),
                                       (dir / "folder").string()};
  EXPECT_FALSE(MoveFilesToTrash(names, &failed)) << "one name was missing";
  EXPECT_EQ(failed, std::vector<std::string>{(dir / "missing.jpg").string()});
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  EXPECT_EQ(Read(dir / "data" / "Trash" / "files" / "a.jpg"), "alpha");
  EXPECT_EQ(Read(dir / "data" / "Trash" / "files" / "folder" / "b.jpg"), "beta");
  // An empty name is refused.
  EXPECT_FALSE(MoveToTrash(""));
}

// The trash would go under a regular file, so it cannot be created, and the source file must keep
// its place and content.
TEST(Trash, ARefusedFileStaysWhereItWas) {
  const fs::path dir = testsupport::MakeTempDir("trash2");
  Write(dir / "blocker", "a file where the trash would go");
  DataHome home(dir / "blocker" / "share");
  Write(dir / "a.jpg", "alpha");
  EXPECT_FALSE(MoveToTrash((dir / "a.jpg").string()));
  EXPECT_EQ(Read(dir / "a.jpg"), "alpha");
}

// The name that does not exist is dropped, and the split returns the names in reverse order. Two
// NUL bytes alone give an empty list.
TEST(Trash, ShellListsRoundTrip) {
  const fs::path dir = testsupport::MakeTempDir("lists");
  Write(dir / "1.jpg", "x");
  Write(dir / "2.jpg", "x");
  const std::string a = (dir / "1.jpg").string(), b = (dir / "2.jpg").string();
  EXPECT_EQ(SplitShellFileList(JoinExistingFileNames({a, (dir / "none").string(), b})),
            (std::vector<std::string>{b, a}));
  EXPECT_TRUE(SplitShellFileList(std::string(2, '\0')).empty());
}

// A new account has no ~/.local/share yet: the home trash is made, user-only,
// and the file lands there with the record that can put it back.
TEST(Trash, AFreshHomeGetsItsTrashFolders) {
  // HOME is restored right after the move, before the ASSERT, which could otherwise leave it
  // pointing at the test folder. With XDG_DATA_HOME unset, the trash falls back to
  // HOME/.local/share.
  const fs::path home = testsupport::MakeTempDir("freshhome");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  DataHome noDataHome(home / "unused");
  unsetenv("XDG_DATA_HOME");  // the guard puts the old value back
  Write(home / "photos" / "a.jpg", "alpha");
  const bool moved = MoveToTrash((home / "photos" / "a.jpg").string());
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");

  const fs::path trash = home / ".local" / "share" / "Trash";
  ASSERT_TRUE(moved);
  EXPECT_FALSE(fs::exists(home / "photos" / "a.jpg"));
  EXPECT_EQ(Read(trash / "files" / "a.jpg"), "alpha");
  const std::string info = Read(trash / "info" / "a.jpg.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path=" + (home / "photos" / "a.jpg").string()), std::string::npos) << info;
  // Only the permission bits are compared, and only the owner may have any.
  EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}
