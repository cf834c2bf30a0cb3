/*
 * Checks the settings store's round trips: each value type reads back what was written, doubles
 * bit for bit, and a missing value or one stored as another type reads as the caller's default.
 * Booleans share the integer form, so each reads the other. Reading a section creates its key,
 * while SettingsSectionExists does not. ReadRegistryString is checked against a key written
 * directly through TRegistry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/settings.h"
#include "app_fixtures.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Every test starts from empty settings, so a section left by another test cannot make
  // SettingsSectionExists true or hide a default.
  void SetUp() override { apptest::ClearProgramSettings(); }
};

// Compares doubles by their bit patterns, so -0.0 coming back as 0.0, or any last-bit difference,
// fails the test.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST_F(SettingsTest, EachTypeReadsBackWhatWasWritten) {
  WriteSettingBool("s1", "b", true);
  WriteSettingInteger("s1", "i", -123456);
  WriteSettingString("s1", "t", "C:/x y;z");
  EXPECT_TRUE(ReadSettingBool("s1", "b", false));
  EXPECT_EQ(ReadSettingInteger("s1", "i", 0), -123456);
  EXPECT_EQ(ReadSettingString("s1", "t", ""), "C:/x y;z");
  WriteSettingBool("s1", "b", false);
  EXPECT_FALSE(ReadSettingBool("s1", "b", true));
}

TEST_F(SettingsTest, DoublesReadBackBitForBit) {
  const double cases[] = {0.1 + 0.2, -0.0, 4278190080.0, 4294967295.0, std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(), 1.0 / 3.0};
  for (double v : cases) {
    WriteSettingFloat("floats", "v", v);
    // The default 7.0 differs from every case, so a value that failed to read would show.
    EXPECT_EQ(Bits(ReadSettingFloat("floats", "v", 7.0)), Bits(v)) << "value " << v;
  }
}

TEST_F(SettingsTest, MissingValuesReadAsTheDefault) {
  EXPECT_TRUE(ReadSettingBool("nothing", "b", true));
  EXPECT_EQ(ReadSettingInteger("nothing", "i", 42), 42);
  EXPECT_EQ(Bits(ReadSettingFloat("nothing", "f", 2.5)), Bits(2.5));
  EXPECT_EQ(ReadSettingString("nothing", "s", "dflt"), "dflt");
}

TEST_F(SettingsTest, AValueOfAnotherTypeReadsAsTheDefault) {
  WriteSettingString("mixed", "str", "12");
  WriteSettingInteger("mixed", "int", 12);
  WriteSettingFloat("mixed", "dbl", 12.0);
  struct Case {
    const char* name;
    const char* readAs;
  } cases[] = {{"str", "integer"}, {"str", "bool"}, {"str", "float"}, {"int", "string"},
               {"int", "float"},   {"dbl", "integer"}, {"dbl", "bool"}, {"dbl", "string"}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " read as " + c.readAs;
    const std::string as = c.readAs;
    if (as == "integer") {
      EXPECT_EQ(ReadSettingInteger("mixed", c.name, -5), -5) << what;
    } else if (as == "bool") {
      EXPECT_TRUE(ReadSettingBool("mixed", c.name, true)) << what;
    } else if (as == "float") {
      EXPECT_EQ(ReadSettingFloat("mixed", c.name, -5.5), -5.5) << what;
    } else {
      EXPECT_EQ(ReadSettingString("mixed", c.name, "d"), "d") << what;
    }
  }
}

TEST_F(SettingsTest, BooleansAreIntegersAndAnyNonZeroIsTrue) {
  WriteSettingInteger("bools", "v", 7);
  EXPECT_TRUE(ReadSettingBool("bools", "v", false));
  WriteSettingBool("bools", "w", true);
  EXPECT_EQ(ReadSettingInteger("bools", "w", 0), 1);
}

TEST_F(SettingsTest, ReadingASectionCreatesItsKeyButTheExistenceTestDoesNot) {
  EXPECT_FALSE(SettingsSectionExists("fresh"));
  EXPECT_FALSE(SettingsSectionExists("fresh")) << "the test itself created the key";
  // A read of a value the section lacks still leaves the section behind.
  ReadSettingInteger("fresh", "x", 0);
  EXPECT_TRUE(SettingsSectionExists("fresh"));
}

TEST_F(SettingsTest, SectionsMayHoldASeparator) {
  WriteSettingInteger("Batch\\TForm3", "v", 9);
  EXPECT_EQ(ReadSettingInteger("Batch\\TForm3", "v", 0), 9);
  // The backslash makes a nested key, so the outer section exists by itself.
  EXPECT_TRUE(SettingsSectionExists("Batch"));
}

TEST_F(SettingsTest, ReadRegistryStringReadsAnyRootAndGivesEmptyWhenMissing) {
  {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    // Removes a key left by an earlier run, so the missing-key precondition holds.
    reg.DeleteKey("\\NoSuch");
    ASSERT_FALSE(reg.KeyExists("\\NoSuch\\key"));
    ASSERT_TRUE(reg.OpenKey("\\Photoshop.AdobePlugin\\shell\\open\\command", true));
    reg.WriteString("", "/opt/ps/ps.exe %1");
  }
  // The third argument names the value inside the key; the empty name is the key's unnamed value,
  // which WriteString set above.
  EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "\\Photoshop.AdobePlugin\\shell\\open\\command", ""),
            "/opt/ps/ps.exe %1");
  EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "\\NoSuch\\key", "x"), "");
  // A value name the key lacks gives an empty string, just as a key that does not exist does.
  EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, "\\Photoshop.AdobePlugin\\shell\\open\\command", "none"), "");
  // Reading opened the missing key with creation allowed, as every read does.
  TRegistry reg;
  reg.RootKey = HKEY_CLASSES_ROOT;
  EXPECT_TRUE(reg.KeyExists("\\NoSuch\\key"));
  reg.DeleteKey("\\NoSuch");
}

}  // namespace
