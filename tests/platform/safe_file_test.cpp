// Files replaced by rename: links are kept, temporary files of dead writers
// are cleared, and a write that fails leaves the old file and nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/test_support.h"
#include "platform/exceptions.h"
#include "platform/file_writeback.h"
#include "platform/safe_file.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A process id that no process has now: a child that has already been reaped.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

const TSaveFlush kModes[] = {TSaveFlush::Disk, TSaveFlush::Background, TSaveFlush::None};

const char* ModeName(TSaveFlush m) {
  return m == TSaveFlush::Disk ? "disk" : m == TSaveFlush::Background ? "background" : "none";
}

class SafeFileTest : public ::testing::Test {
 protected:
  fs::path dir = testsupport::MakeTempDir("safefile");
};

TEST_F(SafeFileTest, ASaveOverASymbolicLinkKeepsTheLinkAndReplacesItsTarget) {
  fs::create_directories(dir / "real");
  struct TCase {
    const char* what;
    fs::path link;
    fs::path linkText;  // what the link says
    fs::path file;      // the file it ends at
    std::set<fs::path> hops;  // links on the way, kept as they are
  };
  const TCase cases[] = {
      {"relative link", dir / "rel.png", "real/a.png", dir / "real/a.png", {}},
      {"absolute link", dir / "abs.png", dir / "real/b.png", dir / "real/b.png", {}},
      {"link to a link", dir / "chain.png", "middle.png", dir / "real/c.png", {dir / "middle.png"}},
      {"link to a file not there yet", dir / "dangling.png", "real/new.png", dir / "real/new.png", {}},
  };
  fs::create_symlink("real/c.png", dir / "middle.png");
  for (const TSaveFlush mode : kModes) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode));
      std::error_code ec;
      fs::remove(c.link, ec);
      fs::remove(c.file, ec);
      if (std::string(c.what) != "link to a file not there yet") WriteFileBytes(c.file, "old");
      fs::create_symlink(c.linkText, c.link);

      EXPECT_EQ(SafeSaveTarget(c.link), c.file.lexically_normal());
      SaveFileSafely(c.link, std::string("new contents"), mode);
      WaitBackgroundCloses();

      EXPECT_TRUE(fs::is_symlink(c.link)) << "the link became a plain file";
      EXPECT_EQ(fs::read_symlink(c.link), c.linkText);
      for (const fs::path& hop : c.hops) EXPECT_TRUE(fs::is_symlink(hop)) << hop;
      EXPECT_EQ(ReadFileBytes(c.file), "new contents");
    }
  }
  for (const auto& name : Entries(dir / "real")) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // A loop of links is refused, and nothing is written.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  const auto before = Entries(dir);
  EXPECT_THROW(SaveFileSafely(dir / "loop1", std::string("x")), EFCreateError);
  EXPECT_EQ(Entries(dir), before);
}

TEST_F(SafeFileTest, TemporaryNamesAreKnownByTheirShapeAndTarget) {
  struct TCase {
    const char* entry;
    const char* target;
    pid_t owner;
  };
  const TCase cases[] = {
      {".a.png.~4242-7-0badf00d.tmp", "a.png", 4242},        // this writer
      {"a.png.~4242-7-31337.tmp", "a.png", 4242},             // pictures, earlier
      {".a.vds.tmp4242_3", "a.vds", 4242},                    // projects, earlier
      {"settings.ini.tmp-4242-0", "settings.ini", 4242},      // settings, earlier
      {".a.png.~4242-7-0badf00d.tmp.png", "a.png", 4242},    // with the target's extension
      {".a.png.~4242-7-0badf00d.dir", "a.png", 4242},        // a folder copied whole
      {".a.png.part4242_3", "a.png", 4242},                   // copies, earlier
      {".a.png.~4242-7-0badf00d.tmp.jpg", "a.png", 0},        // with another extension
      {".a.png.~4242-7-0badf00d.tmp", "b.png", 0},            // another target's
      {".a.png.~4242-7-0badf00d.tmp", "a", 0},                // a shorter name is no prefix match
      {".a.png.~-7-0badf00d.tmp", "a.png", 0},                // no process id
      {".a.png.~4242-7-0badf00d.tmp.bak", "a.png", 0},        // something after the shape
      {".a.png.~4242-7-.tmp", "a.png", 0},                    // missing number
      {".a.png.~99999999999-7-1.tmp", "a.png", 0},            // not a process id
      {"a.png", "a.png", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SafeSaveTemporaryOwner(c.entry, c.target), c.owner) << c.entry << " for " << c.target;

  // A very long name is cut in the temporary name, and still recognised.
  const std::string longName(250, 'n');
  WriteFileBytes(dir / longName, "old");
  TSafeFile file(dir / longName);
  const std::string temp = file.TemporaryName().filename().string();
  EXPECT_LE(temp.size(), 255u);
  EXPECT_EQ(SafeSaveTemporaryOwner(temp, longName), ::getpid());
}

TEST_F(SafeFileTest, TemporaryFilesOfDeadWritersGoOnTheNextSaveAndOthersStay) {
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  for (const TSaveFlush mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    const std::set<std::string> gone = {
        ".pic.png.~" + dead + "-0-1a2b3c4d.tmp",
        "pic.png.~" + dead + "-5-12345.tmp",
        ".pic.png.tmp" + dead + "_2",
        "pic.png.tmp-" + dead + "-9",
    };
    const std::set<std::string> kept = {
        "pic.png",
        ".pic.png.~" + live + "-0-1a2b3c4d.tmp",  // a save still running elsewhere
        ".pic.png.~" + self + "-99-1a2b3c4d.tmp",  // one of this process's own
        ".other.png.~" + dead + "-0-1a2b3c4d.tmp",  // another file's
        "pic.png.~" + dead + "-1-2.tmp.txt",        // not a temporary name
    };
    for (const auto& name : gone) WriteFileBytes(dir / name, "stale");
    for (const auto& name : kept) WriteFileBytes(dir / name, "keep");
    // A folder with such a name is not a temporary file.
    const std::string folder = ".pic.png.~" + dead + "-3-ffff.tmp";
    fs::create_directory(dir / folder);

    SaveFileSafely(dir / "pic.png", std::string("picture"), mode);
    WaitBackgroundCloses();

    std::set<std::string> expected = kept;
    expected.insert(folder);
    EXPECT_EQ(Entries(dir), expected);
    EXPECT_EQ(ReadFileBytes(dir / "pic.png"), "picture");
    for (const auto& name : kept) {
      if (name != "pic.png") {
        EXPECT_EQ(ReadFileBytes(dir / name), "keep") << name;
      }
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

// Copies written whole under a temporary name (a file, or a folder with all
// it holds) that a killed process left go with the next write of the same
// target, as the safe writer's own leftovers do; so do the ".part" names of
// earlier copies. What a running process writes, and what only looks like
// such a name, stays.
TEST_F(SafeFileTest, CopiesLeftByDeadProcessesGoWithTheNextWrite) {
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(::getppid());
  const fs::path outside = testsupport::MakeTempDir("outside");
  WriteFileBytes(outside / "keep.txt", "not ours");
  auto folderCopy = [&](const std::string& name) {
    fs::create_directories(dir / name / "sub");
    WriteFileBytes(dir / name / "sub" / "photo.jpg", "half copied");
    fs::create_symlink(outside, dir / name / "link");
  };
  const std::set<std::string> gone = {".pics.~" + dead + "-0-0000ffff.dir", ".pics.part" + dead + "_1",
                                      ".pics.part" + dead + "_2"};
  folderCopy(".pics.~" + dead + "-0-0000ffff.dir");
  folderCopy(".pics.part" + dead + "_1");
  WriteFileBytes(dir / (".pics.part" + dead + "_2"), "a file copy");
  const std::set<std::string> kept = {
      ".pics.~" + live + "-0-0000ffff.dir",  // a copy still running
      ".pics.~" + dead + "-1-0000ffff.dir",  // a file under a folder's name: not ours
      ".other.~" + dead + "-0-0000ffff.dir",  // another target's
  };
  folderCopy(".pics.~" + live + "-0-0000ffff.dir");
  WriteFileBytes(dir / (".pics.~" + dead + "-1-0000ffff.dir"), "keep");
  folderCopy(".other.~" + dead + "-0-0000ffff.dir");

  RemoveStaleSaveTemporaries(dir / "pics");
  EXPECT_EQ(Entries(dir), kept);
  EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "not ours") << "links inside are removed, never followed";

  // The names this process hands out for copies are its own and never repeat.
  const fs::path a = SafeSaveTemporaryName(dir / "pics", TTemporaryName::Folder);
  const fs::path b = SafeSaveTemporaryName(dir / "pics", TTemporaryName::Folder);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_EQ(SafeSaveTemporaryOwner(a.filename().string(), "pics"), ::getpid());
  EXPECT_EQ(SafeSaveTemporaryOwner(SafeSaveTemporaryName(dir / "pics").filename().string(), "pics"), ::getpid());
}

TEST_F(SafeFileTest, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path target = dir / "keep.bin";
  const std::string old = "the old file";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);

  for (const TSaveFlush mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    WriteFileBytes(target, old);

    // A file-size limit stops the write halfway.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      SaveFileSafely(target, std::string(100000, 'x'), mode);
      ADD_FAILURE() << "a write past the file-size limit was reported as done";
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("keep.bin"), std::string::npos) << e.what();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"keep.bin"});

    // A writer that gives up before Commit.
    {
      TSafeFile file(target, mode);
      file.Write("half", 4);
      EXPECT_TRUE(fs::exists(file.TemporaryName()));
    }
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"keep.bin"});

    // A folder is not replaced by a file, nor is a file in a missing folder made.
    EXPECT_THROW(SaveFileSafely(dir, std::string("x"), mode), EFCreateError);
    EXPECT_THROW(SaveFileSafely(dir / "missing" / "a.bin", std::string("x"), mode), EFCreateError);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"keep.bin"});
  }
  ::signal(SIGXFSZ, previous);
}

TEST_F(SafeFileTest, AReadOnlyFolderRefusesTheSaveAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string old = "the old file";
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  WriteFileBytes(locked / "a.bin", old);
  ::chmod(locked.c_str(), 0500);
  EXPECT_THROW(SaveFileSafely(locked / "a.bin", std::string("x")), EFCreateError);
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(ReadFileBytes(locked / "a.bin"), old);
  EXPECT_EQ(Entries(locked), std::set<std::string>{"a.bin"});
}

TEST_F(SafeFileTest, AFileWrittenByNameUnderTheTemporaryNameTakesTheTargetsPlace) {
  const fs::path target = dir / "photo.jpg";
  WriteFileBytes(target, "old");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink("photo.jpg", dir / "link.jpg");
  {
    TSafeFile file(dir / "link.jpg", TSaveFlush::Disk, 0666, TTemporaryName::WithExtension);
    EXPECT_EQ(file.TemporaryName().extension(), ".jpg") << "writers choose the format by the extension";
    EXPECT_EQ(file.Target(), target);
    // A writer that replaces the file it is given, as the picture writers do.
    SaveFileSafely(file.TemporaryName(), std::string("written by name"));
    file.CommitWrittenByName();
  }
  EXPECT_EQ(ReadFileBytes(target), "written by name");
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"photo.jpg", "link.jpg"}));

  // Given up before the commit, it leaves the target alone.
  {
    TSafeFile file(target, TSaveFlush::Disk, 0666, TTemporaryName::WithExtension);
    SaveFileSafely(file.TemporaryName(), std::string("abandoned"));
  }
  EXPECT_EQ(ReadFileBytes(target), "written by name");
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"photo.jpg", "link.jpg"}));
}

TEST_F(SafeFileTest, ModesOfNewAndReplacedFiles) {
  const mode_t umask = ::umask(022);
  struct TCase {
    const char* what;
    bool existing;
    mode_t oldMode;
    unsigned newFileMode;
    mode_t expected;
  };
  const TCase cases[] = {
      {"new file, default mode less the umask", false, 0, 0666, 0644},
      {"new private file", false, 0, 0600, 0600},
      {"replaced file keeps its mode", true, 0640, 0600, 0640},
      {"replaced executable stays executable", true, 0755, 0666, 0755},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "m.txt";
    std::error_code ec;
    fs::remove(target, ec);
    if (c.existing) {
      WriteFileBytes(target, "old");
      ::chmod(target.c_str(), c.oldMode);
    }
    SaveFileSafely(target, std::string("new"), TSaveFlush::Disk, c.newFileMode);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(umask);
}

}  // namespace
