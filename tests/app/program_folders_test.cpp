#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program_folders.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A run folder held by a living process: its lock file, locked.
struct LiveFolder {
  int fd = -1;
  explicit LiveFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fd = ::open((folder / kRunFolderLockName).c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~LiveFolder() { ::close(fd); }
};

// A run folder left by a process that has ended: its lock file, not locked.
void DeadFolder(const fs::path& folder, bool withLockFile = true) {
  fs::create_directories(folder);
  if (withLockFile) std::ofstream(folder / kRunFolderLockName) << "99999\n";
  std::ofstream(folder / "$undu1.bmp") << "x";
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ProgramFoldersTest, AddTrailingBackslash) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"a b", "a b/"}};
  for (const auto& c : cases) EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << "\"" << c.in << "\"";
}

TEST(ProgramFoldersTest, ExtensionTablesCompareWithoutLetterCase) {
  EXPECT_EQ(PictureReadExtensions.size(), 50u);
  EXPECT_EQ(PictureWriteExtensions.size(), 28u);
  EXPECT_EQ(PictureMailExtensions.size(), 8u);
  const struct {
    const char* name;
    bool read, write, mail;
  } cases[] = {{"a.PDD", true, false, false}, {"a.TIFF", true, true, true}, {"x.jpg", true, true, true},
               {"x.pdf", false, true, false}, {"x.txt", false, false, false}, {"noext", false, false, false},
               {"dir.d/x.Nef", true, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(HasExtensionIn(c.name, PictureReadExtensions), c.read) << c.name;
    EXPECT_EQ(HasExtensionIn(c.name, PictureWriteExtensions), c.write) << c.name;
    EXPECT_EQ(HasExtensionIn(c.name, PictureMailExtensions), c.mail) << c.name;
  }
  EXPECT_EQ(OpenableFileMask.substr(0, 13), "*.tif;*.tiff;");
  EXPECT_NE(OpenableFileMask.find("*.dcr;*.avi;*.mpg;*.pcd;*.cut;*.psd;*.pdd"), std::string::npos);
  EXPECT_EQ(OpenableFileMask.back(), 'd');
}

TEST(RunFolderTest, TakesTheFirstFreeNumberAndLocksIt) {
  const fs::path base = testsupport::MakeTempDir("runbase");
  LiveFolder one(base / "vardo5redivivaroz1");
  LiveFolder three(base / "vardo5redivivaroz3");
  TRunFolderLock lock;
  std::string error;
  ASSERT_TRUE(CreateRunFolder(base, lock, &error)) << error;
  EXPECT_EQ(lock.Folder(), base / "vardo5redivivaroz2");
  EXPECT_TRUE(fs::is_directory(lock.Folder()));
  EXPECT_TRUE(fs::exists(lock.Folder() / kRunFolderLockName));
  EXPECT_TRUE(fs::exists(base / "vardo5redivivaroz1")) << "a living instance's folder was removed";
  EXPECT_TRUE(fs::exists(base / "vardo5redivivaroz3"));
  // The next process sees this one as living.
  TRunFolderLock next;
  ASSERT_TRUE(CreateRunFolder(base, next, &error)) << error;
  EXPECT_EQ(next.Folder(), base / "vardo5redivivaroz4");
  EXPECT_TRUE(fs::exists(base / "vardo5redivivaroz2"));
}

TEST(RunFolderTest, AFileOfTheSameNameIsPassedOver) {
  const fs::path base = testsupport::MakeTempDir("runbase");
  std::ofstream(base / "vardo5redivivaroz1") << "not a folder";
  TRunFolderLock lock;
  std::string error;
  ASSERT_TRUE(CreateRunFolder(base, lock, &error)) << error;
  EXPECT_EQ(lock.Folder(), base / "vardo5redivivaroz2");
  EXPECT_TRUE(fs::is_regular_file(base / "vardo5redivivaroz1")) << "a file that is not ours was touched";
}

TEST(RunFolderTest, FoldersOfEndedProcessesAreRemoved) {
  const fs::path base = testsupport::MakeTempDir("runbase");
  DeadFolder(base / "vardo5redivivaroz1");
  DeadFolder(base / "vardo5redivivaroz2", false);
  LiveFolder live(base / "vardo5redivivaroz3");
  DeadFolder(base / "vardo5redivivaroz7");
  fs::create_directories(base / "vardo5redivivarozX");  // not a run folder name
  fs::create_directories(base / "other");
  EXPECT_EQ(RemoveStaleRunFolders(base), 3);
  EXPECT_FALSE(fs::exists(base / "vardo5redivivaroz1"));
  EXPECT_FALSE(fs::exists(base / "vardo5redivivaroz2"));
  EXPECT_TRUE(fs::exists(base / "vardo5redivivaroz3"));
  EXPECT_FALSE(fs::exists(base / "vardo5redivivaroz7"));
  EXPECT_TRUE(fs::exists(base / "vardo5redivivarozX"));
  EXPECT_TRUE(fs::exists(base / "other"));
}

TEST(RunFolderTest, CreationRemovesStaleFoldersFirst) {
  const fs::path base = testsupport::MakeTempDir("runbase");
  DeadFolder(base / "vardo5redivivaroz1");
  TRunFolderLock lock;
  std::string error;
  ASSERT_TRUE(CreateRunFolder(base, lock, &error)) << error;
  EXPECT_EQ(lock.Folder(), base / "vardo5redivivaroz1");
  EXPECT_FALSE(fs::exists(lock.Folder() / "$undu1.bmp")) << "the old folder's files survived";
}

TEST(RunFolderTest, AReleasedLockMarksTheFolderAsLeftBehind) {
  const fs::path base = testsupport::MakeTempDir("runbase");
  TRunFolderLock lock;
  ASSERT_TRUE(CreateRunFolder(base, lock, nullptr));
  EXPECT_EQ(RemoveStaleRunFolders(base), 0);
  lock.Release();
  EXPECT_EQ(RemoveStaleRunFolders(base), 1);
}

TEST(RunFolderTest, ABaseThatIsNoFolderGivesAReason) {
  const fs::path file = testsupport::MakeTempDir("runbase") / "plainfile";
  std::ofstream(file) << "x";
  TRunFolderLock lock;
  std::string error;
  EXPECT_FALSE(CreateRunFolder(file, lock, &error));
  EXPECT_FALSE(lock.Held());
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
}

TEST(ProgramFoldersTest, StartUpStopsWhenThereIsNoPrivateBaseFolder) {
  const fs::path file = testsupport::MakeTempDir("badtmp") / "plainfile";
  std::ofstream(file) << "x";
  const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", file.c_str(), 1);
  std::string error;
  const bool made = SetupProgramFolders(&error);
  ::setenv("TMPDIR", savedTmp.c_str(), 1);
  EXPECT_FALSE(made);
  EXPECT_NE(error.find("Cannot use the temporary folder"), std::string::npos) << error;
}

TEST(ProgramFoldersTest, SetupFillsTheFoldersAndMakesThePrivateRunFolder) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  const fs::path base = UserBaseFolder();
  EXPECT_EQ(TempBaseFolder, AddTrailingBackslash(base.string()));
  EXPECT_EQ((fs::status(base).permissions() & fs::perms::all), fs::perms::owner_all);
  const std::string prefix = TempBaseFolder + "vardo5redivivaroz";
  EXPECT_EQ(InstanceTempFolder.compare(0, prefix.size(), prefix), 0) << InstanceTempFolder;
  EXPECT_EQ(InstanceTempFolder.back(), '/');
  EXPECT_TRUE(fs::is_directory(InstanceTempFolder));
  EXPECT_EQ(BrushesFolder, ProgramFolder + "brushes/");
  EXPECT_EQ(PatternsFolder, ProgramFolder + "textures/patterns/");
  EXPECT_EQ(GradientPresetsFolder, ProgramFolder + "gradients/Presets/");
  EXPECT_EQ(PalettesFolder, ProgramFolder + "Palettes");
  EXPECT_EQ(ActualTextureFile, InstanceTempFolder + "actualtexture.bmp");
  EXPECT_EQ(MyDocumentsFolder.back(), '/');
  fs::remove_all(InstanceTempFolder);
  InstanceRunFolderLock().Release();
}

TEST(ErrorLogTest, EachExceptionAddsTwoLinesAndShowsTheMessage) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  const fs::path log = TempBaseFolder + "errors.txt";
  fs::remove(log);
  apptest::MessageRecorder boxes;
  LogException(std::runtime_error("Access violation"));
  LogException(std::string("Division by zero"));
  const std::vector<std::string> lines = ReadLines(log);
  const std::string head = std::string("Vardo Redivivaroz v. 5.2.1  5.2.1           ") + ErrorLogDate();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], head);
  EXPECT_EQ(lines[1], "Access violation");
  EXPECT_EQ(lines[2], head);
  EXPECT_EQ(lines[3], "Division by zero");
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text,
            "An Unexpected Error occurred: Please Send us a Report to help to improve the program; Error: "
            "Access violation");
  EXPECT_EQ(boxes.boxes[0].type, mtCustom);
  EXPECT_EQ(boxes.boxes[0].buttons, TMsgDlgButtons(mbOK));
  fs::remove_all(InstanceTempFolder);
  InstanceRunFolderLock().Release();
}

TEST(ErrorLogTest, ALogThatCannotBeWrittenStillShowsTheMessage) {
  const std::string saved = TempBaseFolder;
  const fs::path base = testsupport::MakeTempDir("nolog");
  fs::create_directories(base / "errors.txt");  // a folder where the log should be
  TempBaseFolder = AddTrailingBackslash(base.string());
  apptest::MessageRecorder boxes;
  LogException(std::string("Out of memory"));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find("Error: Out of memory"), std::string::npos);
  TempBaseFolder = saved;
}

}  // namespace

namespace {

TEST(ProgramFoldersTest, TheDefaultPatternIsTheFirstPictureFileOfThePatternsFolder) {
  const fs::path dir = testsupport::MakeTempDir("patterns");
  EXPECT_EQ(FirstPatternFile(dir.string()), "") << "empty folder";
  EXPECT_EQ(FirstPatternFile((dir / "missing").string()), "") << "missing folder";
  std::ofstream(dir / "a.txt") << "x";
  EXPECT_EQ(FirstPatternFile(dir.string()), "");
  std::ofstream(dir / "zz.PDD") << "x";
  EXPECT_EQ(FirstPatternFile(dir.string()), (dir / "zz.PDD").string()) << "capital extension";
  std::ofstream(dir / "m.TIFF") << "x";
  EXPECT_EQ(FirstPatternFile(dir.string()), (dir / "m.TIFF").string());
}

}  // namespace
