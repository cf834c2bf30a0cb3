/*
 * Checks where temporary folders go and what EnsurePrivateFolder accepts on a POSIX system. The
 * temporary folder follows TMPDIR, and the per-user base folder under it is named after the
 * effective user ID. A missing folder is created with mode 0700 whatever the umask. Folders with
 * any group or other bits, symbolic links, plain files, the empty path and another user's folder
 * are refused with an error text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits. If lstat fails, the test records a failure and the zeroed stat gives 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(TempFolder, FollowsTMPDIR) {
  const char* tmp = std::getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);  // the test main gives every test program its own
  EXPECT_EQ(fs::weakly_canonical(TempFolder()), fs::weakly_canonical(tmp));
}

TEST(TempFolder, UserBaseFolderIsPerUserUnderTheTemporaryFolder) {
  fs::path base = UserBaseFolder();
  EXPECT_EQ(base.parent_path(), TempFolder());
  EXPECT_EQ(base.filename().string(), "vardotempdir-" + std::to_string(geteuid()));
}

// With umask 0, a folder made with mode 0777 would stay open to everyone, so 0700 here shows the
// mode is set explicitly. The mask is restored before the ASSERT, which could otherwise return
// early with it still changed. The missing parent "deeper" is created too.
TEST(TempFolder, CreatesAMissingFolderPrivate) {
  fs::path dir = testsupport::MakeTempDir("priv");
  const mode_t oldMask = umask(0);  // even a permissive umask gives 0700
  std::string error;
  bool ok = EnsurePrivateFolder(dir / "deeper" / "vardotempdir-x", &error);
  umask(oldMask);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(fs::is_directory(dir / "deeper" / "vardotempdir-x"));
  EXPECT_EQ(ModeOf(dir / "deeper" / "vardotempdir-x"), 0700u);
  // A second call accepts the folder it made.
  EXPECT_TRUE(EnsurePrivateFolder(dir / "deeper" / "vardotempdir-x", &error)) << error;
}

TEST(TempFolder, TheUserBaseFolderCanBeMade) {
  std::string error;
  ASSERT_TRUE(EnsurePrivateFolder(UserBaseFolder(), &error)) << error;
  EXPECT_EQ(ModeOf(UserBaseFolder()), 0700u);
}

// Each of these modes gives a group or other bit. The folder is refused, and its mode is checked
// unchanged, so EnsurePrivateFolder does not chmod a folder it refuses.
TEST(TempFolder, RefusesFoldersOthersCouldUse) {
  fs::path dir = testsupport::MakeTempDir("priv");
  for (mode_t mode : {0777, 0750, 0701, 0710, 0702}) {
    fs::path p = dir / ("m" + std::to_string(mode));
    ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
    std::string error;
    EXPECT_FALSE(EnsurePrivateFolder(p, &error)) << "mode " << std::oct << mode;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ModeOf(p), mode) << "the refused folder was changed";
  }
}

// The link points at a folder that passes on its own, yet the link is still refused.
TEST(TempFolder, RefusesLinksAndFiles) {
  fs::path dir = testsupport::MakeTempDir("priv");
  ASSERT_TRUE(EnsurePrivateFolder(dir / "real"));
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::string error;
  EXPECT_FALSE(EnsurePrivateFolder(dir / "link", &error));
  EXPECT_FALSE(error.empty());
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(EnsurePrivateFolder(dir / "file", &error));
  EXPECT_FALSE(EnsurePrivateFolder("", &error));
}

// Only root can chown a folder to user 65534, and the error text must mention "another user".
TEST(TempFolder, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  fs::path dir = testsupport::MakeTempDir("priv");
  fs::path p = dir / "foreign";
  ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
  ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(EnsurePrivateFolder(p, &error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

}  // namespace
