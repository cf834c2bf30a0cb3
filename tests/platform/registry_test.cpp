/*
 * Tests the registry-style settings store. TRegistry objects open backslash-separated key paths,
 * read and write typed values, and share one in-memory model per hive, which is saved to a text
 * file in the settings folder when a key closes, a setting function writes or the outermost save
 * hold ends. The fixture points the folder at a fresh temporary directory through an environment
 * variable and drops the models before and after each test, so a Reload in mid-test proves what
 * reached the file. The tests cover value types and bit patterns, case, relative paths, a second
 * hive, when the file is written, merging with another process's saves, damaged files, read-only
 * keys, deletes and concurrent writers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "common/test_support.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

// The leading backslash makes the path absolute from the hive root, and the trailing one lets a
// subkey name be appended directly.
const std::string kProgramKey = "\\Software\\Kelvara_software\\Vardo_5_0\\";

// Every test works in a settings folder of its own, with models read afresh.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the variable was unset, saved_ holds an empty string, and TearDown sets the variable to
    // that.
    const char* old = std::getenv("VARDO_CONFIG_DIR");
    saved_ = old ? old : "";
    folder_ = testsupport::MakeTempDir("settings");
    setenv("VARDO_CONFIG_DIR", folder_.c_str(), 1);
    // Dropping the models after the variable changes makes the next access read the new, empty
    // folder, not state left by an earlier test.
    registry_testing::ReloadFromDisk();
  }
  void TearDown() override {
    // Done before the variable is restored, so this test's models are not carried into the next
    // test.
    registry_testing::ReloadFromDisk();
    setenv("VARDO_CONFIG_DIR", saved_.c_str(), 1);
  }
  // Forgets the in-memory models: what follows reads the files.
  static void Reload() { registry_testing::ReloadFromDisk(); }

  std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path folder_;
  std::string saved_;
};

// Compares doubles by bit pattern, so -0.0 differs from 0.0 and a NaN equals itself, which ==
// cannot show.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

TEST_F(RegistryTest, ValuesKeepTypeAndBitsAcrossAReload) {
  const double nanWithPayload = std::bit_cast<double>(uint64_t(0x7FF4000000ABCDEFull));
  // Signed zero, a denormal, infinity, a NaN with payload bits and 0.1, which binary cannot hold
  // exactly, must all come back bit for bit.
  const std::vector<double> doubles = {0.0,
                                       -0.0,
                                       4278190080.0,
                                       4294967295.0,
                                       std::numeric_limits<double>::denorm_min(),
                                       -std::numeric_limits<double>::infinity(),
                                       nanWithPayload,
                                       0.1};
  const std::vector<int32_t> ints = {0, 1, -1, INT32_MIN, INT32_MAX, 0x00FF00FF};
  // Each string holds what a line-based name=value file could mangle: '=', line breaks and a lone
  // CR, '%', section and comment look-alikes, an embedded NUL (length 10 given so the literal is
  // not cut there), high bytes, backslashes and edge blanks.
  const std::vector<std::string> strings = {"",
                                            "plain",
                                            "a=b=c",
                                            "two\nlines\r\nand a CR\r",
                                            "%41 is not A",
                                            "[not a section]",
                                            "; not a comment",
                                            std::string("nul\0inside", 10),
                                            "\x7f\xff\xfe bytes",
                                            "\xc3\xa4rger \\ back\\slash ",
                                            "  leading and trailing blanks  "};
  std::vector<uint8_t> allBytes(256);
  for (int i = 0; i < 256; ++i) allBytes[size_t(i)] = uint8_t(i);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "types", true));
    for (size_t i = 0; i < doubles.size(); ++i) reg.WriteFloat("d" + std::to_string(i), doubles[i]);
    for (size_t i = 0; i < ints.size(); ++i) reg.WriteInteger("i" + std::to_string(i), ints[i]);
    for (size_t i = 0; i < strings.size(); ++i) reg.WriteString("s" + std::to_string(i), strings[i]);
    reg.WriteBinaryData("empty", {});
    reg.WriteBinaryData("all", allBytes);
    reg.WriteBool("yes", true);
    reg.WriteBool("no", false);
    // The name itself carries '=', brackets, ';' and '%', and must come back as written.
    reg.WriteString("name = with [odd]; %chars", "v");
    // The empty name is the key's default value.
    reg.WriteString("", "the default value");
  }
  // The writer's scope has ended, so the reads below come from the file, not the model it filled.
  Reload();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "types", false));
  for (size_t i = 0; i < doubles.size(); ++i) {
    std::string name = "d" + std::to_string(i);
    // Floats are stored as 8 raw bytes, so they report rdBinary and size 8, not a type of their
    // own.
    EXPECT_EQ(reg.GetDataType(name), TRegDataType::rdBinary) << name;
    EXPECT_EQ(reg.GetDataSize(name), 8) << name;
    EXPECT_EQ(Bits(reg.ReadFloat(name, 42.0)), Bits(doubles[i])) << name << " = " << doubles[i];
  }
  for (size_t i = 0; i < ints.size(); ++i) {
    std::string name = "i" + std::to_string(i);
    EXPECT_EQ(reg.GetDataType(name), TRegDataType::rdInteger) << name;
    EXPECT_EQ(reg.ReadInteger(name, 12345), ints[i]) << name;
  }
  for (size_t i = 0; i < strings.size(); ++i) {
    std::string name = "s" + std::to_string(i);
    EXPECT_EQ(reg.GetDataType(name), TRegDataType::rdString) << name;
    EXPECT_EQ(reg.ReadString(name, "default"), strings[i]) << name;
  }
  EXPECT_EQ(reg.GetDataType("empty"), TRegDataType::rdBinary);
  EXPECT_TRUE(reg.ReadBinaryData("empty").empty());
  EXPECT_EQ(reg.ReadBinaryData("all"), allBytes);
  EXPECT_TRUE(reg.ReadBool("yes", false));
  EXPECT_FALSE(reg.ReadBool("no", true));
  // A bool is stored as an integer: true reads back as 1.
  EXPECT_EQ(reg.ReadInteger("yes"), 1);
  EXPECT_EQ(reg.ReadString("name = with [odd]; %chars"), "v");
  EXPECT_EQ(reg.ReadString(""), "the default value");
}

TEST_F(RegistryTest, EmptyKeysExistAndSurviveAReload) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "Batch\\TForm7", true));
    // CurrentPath drops the leading backslash.
    EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvara_software\\Vardo_5_0\\Batch\\TForm7");
  }
  Reload();
  TRegistry reg;
  EXPECT_TRUE(reg.KeyExists(kProgramKey + "Batch\\TForm7"));
  // Creating a nested key also creates its parents, and both exist after a reload though neither
  // holds a value.
  EXPECT_TRUE(reg.KeyExists(kProgramKey + "Batch"));
  EXPECT_FALSE(reg.KeyExists(kProgramKey + "Batch\\TForm8"));
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "Batch", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"TForm7"});
  EXPECT_TRUE(reg.HasSubKeys());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey + "Batch\\TForm7"));
  EXPECT_TRUE(reg.GetValueNames().empty());
  EXPECT_FALSE(reg.HasSubKeys());
}

TEST_F(RegistryTest, OpeningWithoutCreateLeavesAMissingKeyMissing) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(kProgramKey + "nothing", false));
  EXPECT_FALSE(reg.OpenKeyReadOnly(kProgramKey + "nothing"));
  EXPECT_FALSE(reg.KeyExists(kProgramKey + "nothing"));
  // Failed opens create nothing, not even the first path component.
  EXPECT_FALSE(reg.KeyExists("\\Software"));
}

TEST_F(RegistryTest, AValueOfAnotherTypeReadsAsTheDefault) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "layout", true));
  reg.WriteInteger("int", 7);
  reg.WriteString("str", "8");
  reg.WriteFloat("float", 9.5);
  reg.WriteBinaryData("four", {1, 2, 3, 4});
  for (const char* name : {"str", "float", "four", "missing"}) {
    // A value of another type is never converted: "str" holding "8" still reads as the default.
    // Both ReadBool defaults come back, which proves nothing stored was read.
    EXPECT_EQ(reg.ReadInteger(name, -3), -3) << name;
    EXPECT_TRUE(reg.ReadBool(name, true)) << name;
    EXPECT_FALSE(reg.ReadBool(name, false)) << name;
  }
  for (const char* name : {"int", "str", "four", "missing"})
    EXPECT_EQ(Bits(reg.ReadFloat(name, -2.25)), Bits(-2.25)) << name;
  for (const char* name : {"int", "float", "four", "missing"})
    EXPECT_EQ(reg.ReadString(name, "dflt"), "dflt") << name;
  for (const char* name : {"int", "str", "missing"}) EXPECT_TRUE(reg.ReadBinaryData(name).empty()) << name;
  EXPECT_EQ(reg.GetDataType("missing"), TRegDataType::rdUnknown);
  EXPECT_EQ(reg.GetDataSize("missing"), -1);
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndKeepTheFirstCase) {
  {
    TRegistry reg;
    // With no key open, a path without a leading backslash resolves from the hive root.
    ASSERT_TRUE(reg.OpenKey("Software\\Kelvara_software\\Vardo_5_0\\layout", true));  // no leading "\"
    reg.WriteInteger("SmoothedZoom", 1);
  }
  for (bool reload : {false, true}) {
    if (reload) Reload();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\kelvara_SOFTWARE\\vardo_5_0\\LAYOUT", false)) << "reload " << reload;
    EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvara_software\\Vardo_5_0\\layout");
    // The first pass reads the 1 written above; its own write of 2 is what the pass after the
    // reload reads.
    EXPECT_EQ(reg.ReadInteger("smoothedzoom", 0), reload ? 2 : 1);
    reg.WriteInteger("SMOOTHEDZOOM", 2);  // the same value, its name keeps its first spelling
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"SmoothedZoom"});
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("\\software\\kelvara_software\\vardo_5_0", false));
    // Key names also keep the spelling they were created with, though they are looked up in
    // another case.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"layout"});
  }
}

TEST_F(RegistryTest, APathWithoutLeadingBackslashIsRelativeToTheOpenKey) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
  ASSERT_TRUE(reg.OpenKey("Batch\\TForm7", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvara_software\\Vardo_5_0\\Batch\\TForm7");
  // A leading backslash starts again from the hive root, replacing the open path instead of
  // appending to it.
  ASSERT_TRUE(reg.OpenKey("\\Other", true));
  EXPECT_EQ(reg.CurrentPath(), "Other");
  reg.CloseKey();
  // After CloseKey, a relative path resolves from the root again.
  ASSERT_TRUE(reg.OpenKey("Software", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");
}

TEST_F(RegistryTest, ClassesRootIsAHiveOfItsOwn) {
  {
    TRegistry reg;
    // This hive has its own file and its own keys: the default root does not see them, and its
    // file is never created.
    reg.RootKey = HKEY_CLASSES_ROOT;
    ASSERT_TRUE(reg.OpenKey("Photoshop.AdobePlugin\\shell\\open\\command", true));
    reg.WriteString("", "/opt/ps/plugin.exe \"%1\"");
  }
  {
    TRegistry user;
    EXPECT_FALSE(user.KeyExists("Photoshop.AdobePlugin"));
  }
  EXPECT_TRUE(fs::exists(folder_ / "classes_root.ini"));
  EXPECT_FALSE(fs::exists(folder_ / "settings.ini"));
  Reload();
  TRegistry reg;
  reg.RootKey = HKEY_CLASSES_ROOT;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Photoshop.AdobePlugin\\shell\\open\\command"));
  EXPECT_EQ(reg.ReadString(""), "/opt/ps/plugin.exe \"%1\"");
}

TEST_F(RegistryTest, SettingsGoToTheConfiguredFolderWhenTheKeyCloses) {
  EXPECT_EQ(fs::path(SettingsFolder()), folder_);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "painting", true));
  reg.WriteInteger("gridstepx", 20);
  // The write sits in the shared model; the file is first written when the key is closed.
  EXPECT_FALSE(fs::exists(folder_ / "settings.ini")) << "saved before the key closed";
  reg.CloseKey();
  ASSERT_TRUE(fs::exists(folder_ / "settings.ini"));
  struct stat st {};
  ASSERT_EQ(stat((folder_ / "settings.ini").c_str(), &st), 0);
  // The file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the settings file is left behind: no temporary files.
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    ++files;
    EXPECT_EQ(e.path().filename(), "settings.ini");
  }
  EXPECT_EQ(files, 1);
  // Values are stored one per line as name=type:value.
  EXPECT_NE(ReadFile(folder_ / "settings.ini").find("gridstepx=int:20"), std::string::npos);
}

// The settings file is written when something changed, and once for a run
// of writes under a hold. A comment line is added to the file between the
// steps: whether it is still there tells whether the file was written.
TEST_F(RegistryTest, TheFileIsWrittenOnlyForChangesAndOnceUnderAHold) {
  const fs::path file = folder_ / "settings.ini";
  WriteSettingInteger("painting", "gridstepx", 20);
  WriteSettingBool("painting", "stop", true);
  WriteSettingFloat("layout", "fore", -0.0);
  WriteSettingString("general_settings", "LastFolder_Files", "/a b");
  ASSERT_TRUE(fs::exists(file));
  // A save rewrites the whole file from the model and so drops the appended comment line; its
  // absence means a write took place.
  const auto mark = [&] { std::ofstream(file, std::ios::app) << "; not written since\n"; };
  const auto written = [&] { return ReadFile(file).find("; not written since") == std::string::npos; };
  // Sameness is judged by type and bits: +0.0 over -0.0 saves, and the string "21" over the
  // integer 21 saves because the type changes.
  const struct {
    const char* what;
    std::function<void()> write;
    bool written;
  } cases[] = {
      {"the same integer", [] { WriteSettingInteger("painting", "gridstepx", 20); }, false},
      {"the same bool", [] { WriteSettingBool("painting", "stop", true); }, false},
      {"the same double, bit for bit", [] { WriteSettingFloat("layout", "fore", -0.0); }, false},
      {"the same string", [] { WriteSettingString("general_settings", "LastFolder_Files", "/a b"); }, false},
      {"another integer", [] { WriteSettingInteger("painting", "gridstepx", 21); }, true},
      {"another bool", [] { WriteSettingBool("painting", "stop", false); }, true},
      {"+0.0 over -0.0", [] { WriteSettingFloat("layout", "fore", 0.0); }, true},
      {"another string", [] { WriteSettingString("general_settings", "LastFolder_Files", "/a"); }, true},
      {"the same number as a string", [] { WriteSettingString("painting", "gridstepx", "21"); }, true},
      {"a new section, even empty-valued", [] { WriteSettingString("new_section", "v", ""); }, true},
  };
  // Each case marks the file first, so each verdict is about that one write alone.
  for (const auto& c : cases) {
    mark();
    c.write();
    EXPECT_EQ(written(), c.written) << c.what;
  }
  EXPECT_EQ(ReadSettingString("painting", "gridstepx", "?"), "21");

  mark();
  {
    // Holds nest: the inner hold ending saves nothing while the outer one lives, and only the
    // outer end writes, once, for all three changes.
    const TRegistrySaveHold hold;
    WriteSettingInteger("painting", "gridstepy", 5);
    {
      const TRegistrySaveHold inner;
      WriteSettingInteger("painting", "gridstepx", 6);
    }
    EXPECT_FALSE(written()) << "written while a hold lives";
    WriteSettingString("layout", "x", "y");
  }
  ASSERT_TRUE(written()) << "not written when the hold ended";
  // Reading after a reload proves the held writes reached the file.
  Reload();
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepy", 0), 5);
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepx", 0), 6);
  EXPECT_EQ(ReadSettingString("layout", "x", ""), "y");
}

// Another process saves the settings file while this one runs: its values
// are read at once, and a save of this process keeps them, replacing only
// what this process changed (also for writes held back meanwhile).
TEST_F(RegistryTest, ValuesAnotherProcessSavedAreSeenAndKept) {
  const fs::path file = folder_ / "settings.ini";
  WriteSettingInteger("painting", "gridstepx", 20);
  WriteSettingInteger("painting", "gridstepy", 20);
  // The -1 default shows the value is missing before the other process supplies it.
  EXPECT_EQ(ReadSettingInteger("layout", "smoothedzoom", -1), -1);
  // The other process's save: a whole new file put in place.
  const auto otherSaves = [&](const std::string& text) {
    const fs::path other = folder_ / "other.tmp";
    std::ofstream(other, std::ios::binary) << text;
    // The rename swaps the whole file in one step, like a save through a temporary file.
    fs::rename(other, file);
  };
  otherSaves("[Software\\Kelvara_software\\Vardo_5_0\\painting]\ngridstepx=int:20\ngridstepy=int:33\n"
             "[Software\\Kelvara_software\\Vardo_5_0\\layout]\nsmoothedzoom=int:0\n");
  // The read must notice the replaced file and load it instead of answering from the model loaded
  // earlier.
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepy", -1), 33) << "a stale copy was read";
  EXPECT_EQ(ReadSettingInteger("layout", "smoothedzoom", -1), 0);
  // Only gridstepx changes; the save it causes must merge into the file and keep gridstepy = 33
  // from the other process.
  WriteSettingInteger("painting", "gridstepx", 7);
  {
    const TRegistrySaveHold hold;
    WriteSettingString("general_settings", "LastFolder_Files", "/mine");
    // This save by the other process lands while this process's write is held back, so when the
    // hold ends the merge must keep the new Interface section and add LastFolder_Files.
    otherSaves(ReadFile(file) + "[Software\\Kelvara_software\\Vardo_5_0\\Interface]\nskin_color=int:5\n");
  }
  Reload();
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepx", -1), 7);
  EXPECT_EQ(ReadSettingInteger("painting", "gridstepy", -1), 33) << "the other process's value was overwritten";
  EXPECT_EQ(ReadSettingInteger("layout", "smoothedzoom", -1), 0);
  EXPECT_EQ(ReadSettingString("general_settings", "LastFolder_Files", ""), "/mine");
  EXPECT_EQ(ReadSettingInteger("Interface", "skin_color", -1), 5) << "a value saved during a hold was lost";
}

TEST_F(RegistryTest, ObjectsShareOneModel) {
  // Two objects on the same key see each other's writes and deletes at once, with no reload
  // between.
  TRegistry writer, reader;
  ASSERT_TRUE(writer.OpenKey(kProgramKey + "general_settings", true));
  ASSERT_TRUE(reader.OpenKey(kProgramKey + "general_settings", false));
  writer.WriteString("LastFolder_Files", "/home/me/pictures");
  EXPECT_EQ(reader.ReadString("LastFolder_Files"), "/home/me/pictures");
  EXPECT_TRUE(reader.DeleteValue("LastFolder_Files"));
  EXPECT_FALSE(writer.ValueExists("LastFolder_Files"));
}

TEST_F(RegistryTest, ADamagedFileLoadsWhatItCanAndNeverThrows) {
  // Lines end in CRLF and LF. Each bad line is skipped on its own: no '=', an integer past 32
  // bits, trailing junk, hex of odd length or with non-hex digits, an unknown type tag. %0A in a
  // string value decodes to a line feed.
  std::ofstream(folder_ / "settings.ini", std::ios::binary)
      << "; comment\r\n"
         "[Software\\Kelvara_software\\Vardo_5_0\\layout]\r\n"
         "workcolor=int:255\r\n"
         "a line without equals sign\n"
         "toolarge=int:99999999999\n"
         "notanumber=int:12abc\n"
         "oddhex=bin:abc\n"
         "badhex=bin:zz\n"
         "unknown=qword:1\n"
         "text=str:ok%0Aline\n"
         "[unterminated\n"
         "after=int:5\n";
  Reload();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "layout", false));
  EXPECT_EQ(reg.ReadInteger("workcolor", 0), 255);
  EXPECT_EQ(reg.ReadString("text"), "ok\nline");
  for (const char* name : {"toolarge", "notanumber", "oddhex", "badhex", "unknown"})
    EXPECT_FALSE(reg.ValueExists(name)) << name;
  // A broken section line starts nothing new: the value stays in the last good key.
  EXPECT_EQ(reg.ReadInteger("after", 0), 5);
}

TEST_F(RegistryTest, WritesToAReadOnlyKeyAreRefused) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "form5", true));
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey + "form5"));
  // Writes under OpenKeyReadOnly throw ERegistryException and leave no value behind.
  EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
  EXPECT_THROW(reg.WriteString("x", "s"), ERegistryException);
  EXPECT_FALSE(reg.ValueExists("x"));
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubKeysAlong) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "Batch\\TForm7", true));
    reg.WriteInteger("a", 1);
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "BatchOther", true));
    reg.WriteInteger("b", 2);
    reg.CloseKey();
    // Deletion matches the name regardless of case and removes TForm7 with it; the second call
    // returns false because the key is gone. BatchOther only shares the prefix and survives.
    EXPECT_TRUE(reg.DeleteKey(kProgramKey + "batch"));
    EXPECT_FALSE(reg.DeleteKey(kProgramKey + "batch"));
    reg.CloseKey();
  }
  Reload();
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kProgramKey + "Batch"));
  EXPECT_FALSE(reg.KeyExists(kProgramKey + "Batch\\TForm7"));
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "BatchOther", false));
  EXPECT_EQ(reg.ReadInteger("b"), 2);
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 4, kValues = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i) {
        TRegistry reg;
        // Each write uses a new TRegistry on the same key, so four threads write into one shared
        // model at once; all 800 names must reach the file, and the -1 default marks a lost one.
        reg.OpenKey(kProgramKey + "threads", true);
        reg.WriteInteger("t" + std::to_string(t) + "_" + std::to_string(i), t * 1000 + i);
      }
    });
  for (auto& th : threads) th.join();
  Reload();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kProgramKey + "threads", false));
  EXPECT_EQ(reg.GetValueNames().size(), size_t(kThreads * kValues));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(reg.ReadInteger("t" + std::to_string(t) + "_" + std::to_string(i), -1), t * 1000 + i);
}

}  // namespace
