/*
 * Tests the program's folder setup and error log. The cases cover the trailing-separator helper
 * and the case-insensitive extension tables. They cover picking the first numbered run folder that
 * does not yet exist, and SetupProgramFolders under a TMPDIR where the run folder or the base
 * cannot be made. A base folder open to other users must stop the start. The remaining cases check
 * the folder paths it fills in, LogException appending two lines per call while always showing a
 * message box, and FirstPatternFile. Tests that redirect TMPDIR or TempBaseFolder set them back
 * before returning.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/program_folders.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty list.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty path stays empty, and a path already ending in '/' gets no second one.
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
  // The mask ends in an extension letter, so it has no trailing ';'.
  EXPECT_EQ(OpenableFileMask.back(), 'd');
}

TEST(RunFolderTest, TakesTheFirstNumberWithoutAFolder) {
  // Folders left behind stay; a plain file of a run folder's name does not
  // count as taken.
  const fs::path base = testsupport::MakeTempDir("runbase");
  // With folders 1 and 3 present, 2 is chosen; a plain file named like a run folder leaves that
  // number free.
  const struct {
    std::vector<const char*> folders, files;
    const char* chosen;
  } cases[] = {
      {{}, {}, "vardo5redivivaroz1"},
      {{"vardo5redivivaroz1", "vardo5redivivaroz3"}, {}, "vardo5redivivaroz2"},
      {{"vardo5redivivaroz1", "vardo5redivivaroz2"}, {}, "vardo5redivivaroz3"},
      {{}, {"vardo5redivivaroz1"}, "vardo5redivivaroz1"},
      {{"vardo5redivivaroz1"}, {"vardo5redivivaroz2"}, "vardo5redivivaroz2"},
  };
  for (const auto& c : cases) {
    fs::remove_all(base);
    fs::create_directories(base);
    for (const char* f : c.folders) {
      fs::create_directories(base / f);
      // A file inside each folder shows afterwards whether choosing a number deleted anything.
      std::ofstream(base / f / "$undu1.bmp") << "left behind";
    }
    for (const char* f : c.files) std::ofstream(base / f) << "not a folder";
    EXPECT_EQ(ChooseRunFolder(base), base / c.chosen) << c.chosen;
    for (const char* f : c.folders) EXPECT_TRUE(fs::exists(base / f / "$undu1.bmp")) << f << " was cleaned up";
  }
}

// Sets TMPDIR for the life of the object.
struct TmpDirOverride {
  std::string saved;
  // Keeps the previous TMPDIR, or an empty string when it was unset, for the destructor to put
  // back.
  explicit TmpDirOverride(const fs::path& dir) : saved(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirOverride() { ::setenv("TMPDIR", saved.c_str(), 1); }
};

TEST(ProgramFoldersTest, ARunFolderThatCannotBeMadeDoesNotStopTheStart) {
  const fs::path tmp = testsupport::MakeTempDir("blocked");
  // The base folder name carries the effective user id, as SetupProgramFolders is expected to
  // build it under TMPDIR.
  const fs::path base = tmp / ("vardotempdir-" + std::to_string(::geteuid()));
  const struct {
    const char* what;
    std::function<void()> arrange;
    fs::path runFolder;
  } cases[] = {
      {"a file in the way of run folder 1",
       [&] {
         fs::create_directories(base);
         // The base is made private to its owner so that only the file at run folder 1 is in the
         // way.
         fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
         std::ofstream(base / "vardo5redivivaroz1") << "x";
       },
       base / "vardo5redivivaroz1"},
      {"a file in the way of the base folder", [&] { std::ofstream(base) << "x"; }, base / "vardo5redivivaroz1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    c.arrange();
    TmpDirOverride tmpDir(tmp);
    std::string error = "untouched";
    // In both cases the start succeeds: the run folder's name is still recorded with its '/',
    // though no directory exists, and the later folder paths are still filled.
    EXPECT_TRUE(SetupProgramFolders(&error)) << error;
    EXPECT_EQ(InstanceTempFolder, c.runFolder.string() + "/");
    EXPECT_FALSE(fs::is_directory(c.runFolder));
    EXPECT_EQ(BrushesFolder, ProgramFolder + "brushes/") << "the start stopped half way";
  }
}

TEST(ProgramFoldersTest, ABaseFolderOthersMayUseStopsTheStart) {
  const fs::path tmp = testsupport::MakeTempDir("openbase");
  const fs::path base = tmp / ("vardotempdir-" + std::to_string(::geteuid()));
  fs::create_directories(base);
  // perms::all lets group and others in, which must make setup fail with a message and create no
  // run folder.
  fs::permissions(base, fs::perms::all, fs::perm_options::replace);
  TmpDirOverride tmpDir(tmp);
  std::string error;
  EXPECT_FALSE(SetupProgramFolders(&error));
  EXPECT_NE(error.find("Cannot use the temporary folder"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(base / "vardo5redivivaroz1"));
}

TEST(ProgramFoldersTest, SetupFillsTheFoldersAndMakesThePrivateRunFolder) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  const fs::path base = UserBaseFolder();
  EXPECT_EQ(TempBaseFolder, AddTrailingBackslash(base.string()));
  // The base folder's permissions must be exactly the owner's read, write and search bits.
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
}

TEST(ErrorLogTest, EachExceptionAddsTwoLinesAndShowsTheMessage) {
  std::string error;
  ASSERT_TRUE(SetupProgramFolders(&error)) << error;
  const fs::path log = TempBaseFolder + "errors.txt";
  // The log is removed first so that only this test's lines are counted.
  fs::remove(log);
  apptest::MessageRecorder boxes;
  LogException(std::runtime_error("Access violation"));
  LogException(std::string("Division by zero"));
  const std::vector<std::string> lines = ReadLines(log);
  // Each entry's first line is the program name, the version twice and ErrorLogDate(); the second
  // line is the message.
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
}

TEST(ErrorLogTest, ALogThatCannotBeWrittenStillShowsTheMessage) {
  const std::string saved = TempBaseFolder;
  const fs::path base = testsupport::MakeTempDir("nolog");
  // A directory at the log's path makes writing the log fail, yet the message box must still
  // appear.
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
  // An empty folder and a missing folder both give an empty string.
  EXPECT_EQ(FirstPatternFile(dir.string()), "") << "empty folder";
  EXPECT_EQ(FirstPatternFile((dir / "missing").string()), "") << "missing folder";
  std::ofstream(dir / "a.txt") << "x";
  EXPECT_EQ(FirstPatternFile(dir.string()), "");
  std::ofstream(dir / "zz.PDD") << "x";
  // The picture extension is matched regardless of letter case, and a non-picture file is passed
  // over.
  EXPECT_EQ(FirstPatternFile(dir.string()), (dir / "zz.PDD").string()) << "capital extension";
  // (Which of several comes first is the file system's listing order.)
  fs::remove(dir / "zz.PDD");
  std::ofstream(dir / "m.TIFF") << "x";
  EXPECT_EQ(FirstPatternFile(dir.string()), (dir / "m.TIFF").string());
}

}  // namespace
