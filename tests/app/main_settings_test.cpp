/*
 * Checks that the main window's settings are read from and written to the program's settings store
 * with the right values and stored types. SetUp empties the stored program settings and the
 * PluginFolder global before each test. Some tests store raw values with the WriteSetting* calls
 * and then read them through ReadMainWindowSettings and ReadMainWindowPlacement with fixed
 * defaults. Others fill a TMainWindowSettings, write it with WriteMainWindowSettings, and inspect
 * each entry through TRegistry. Doubles are always compared by bit pattern.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "app/form_scaling.h"
#include "app/main_form.h"
#include "app/main_settings.h"
#include "app/program_folders.h"
#include "platform/settings.h"
#include "app_fixtures.h"

namespace {

using Expected = std::variant<int32_t, bool, double, std::string>;

// One expected stored entry. The alternative held by the variant decides which data type and which
// read call ExpectStored uses to check it.
struct SettingCase {
  const char* section;
  const char* name;
  Expected value;
};

// Copies the double's bytes into an integer so that EXPECT_EQ compares exact bit patterns. 0.0 and
// -0.0 compare equal as doubles but differ here.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Checks one stored value against the expectation, type included.
void ExpectStored(const SettingCase& c) {
  const std::string what = std::string(c.section) + "/" + c.name;
  TRegistry reg;
  // A failed ASSERT here returns from this helper only, so the calling test goes on and checks its
  // remaining entries.
  ASSERT_TRUE(reg.OpenKey(std::string(kProgramSettingsKey) + c.section, false)) << what;
  ASSERT_TRUE(reg.ValueExists(c.name)) << what << " was not written";
  if (auto* i = std::get_if<int32_t>(&c.value)) {
    EXPECT_EQ(reg.GetDataType(c.name), TRegDataType::rdInteger) << what;
    // The fallback ~*i differs from the expected value in every bit, so a fallback read can never
    // pass by chance. For an expected 4, the fallback is -5.
    EXPECT_EQ(reg.ReadInteger(c.name, ~*i), *i) << what;
  } else if (auto* b = std::get_if<bool>(&c.value)) {
    EXPECT_EQ(reg.GetDataType(c.name), TRegDataType::rdInteger) << what;
    // Bools are kept as integers. The fallback 99 is neither 0 nor 1, so a missing value cannot
    // pass as either bool.
    EXPECT_EQ(reg.ReadInteger(c.name, 99), *b ? 1 : 0) << what;
  } else if (auto* d = std::get_if<double>(&c.value)) {
    // Doubles are expected as binary data rather than as text, so they can round-trip bit for bit.
    EXPECT_EQ(reg.GetDataType(c.name), TRegDataType::rdBinary) << what;
    EXPECT_EQ(Bits(reg.ReadFloat(c.name, 0.5)), Bits(*d)) << what;
  } else {
    EXPECT_EQ(reg.GetDataType(c.name), TRegDataType::rdString) << what;
    // The fallback "?" differs from every expected string in the table, including the empty ones.
    EXPECT_EQ(reg.ReadString(c.name, "?"), std::get<std::string>(c.value)) << what;
  }
}

class MainSettingsTest : public ::testing::Test {
 protected:
  // Every test starts with nothing stored and an empty PluginFolder, so any value seen comes from
  // that test's own reads and writes.
  void SetUp() override {
    apptest::ClearProgramSettings();
    PluginFolder.clear();
  }
  // Builds the defaults the reads fall back to. Only the screen width varies, and its 1024 is at
  // most 1080, so CenterPicture defaults to 0.
  TMainSettingsDefaults Defaults(int screenWidth = 1024) {
    TMainSettingsDefaults d;
    d.ScreenWidth = screenWidth;
    d.ScreenHeight = 768;
    d.InterfaceColor = RGB(160, 190, 210);
    d.SelectionFramesFolder = "/p/selection frames/";
    d.PictureFramesFolder = "/p/picture frames/";
    d.ObjectsFolder = "/p/objects/";
    return d;
  }
};

TEST_F(MainSettingsTest, ACleanAccountGivesEveryDefault) {
  TMainWindowSettings s;
  s.GridStepX = s.GridStepY = 77;  // proves the read, not the initialiser, sets them
  s.SkinEnabled = false;
  s.PluginForeColor = s.PluginBackColor = 0.25;
  // Both reads take the same defaults. The placement read gives the MainForm fields that are
  // checked last.
  ReadMainWindowSettings(s, Defaults());
  ReadMainWindowPlacement(s, Defaults());
  EXPECT_EQ(PluginFolder, "");
  EXPECT_EQ(s.WorkColor, clBlack);
  EXPECT_EQ(Bits(s.PluginForeColor), Bits(4278190080.0));
  EXPECT_EQ(Bits(s.PluginBackColor), Bits(4294967295.0));
  // Folders with no default stay empty. Only the three folders below take their values from the
  // defaults.
  for (const std::string* f : {&s.LastFolder_Texture, &s.LastFolder_Gradients, &s.LastFolder_Brushes,
                               &s.LastFolder_Projects, &s.LastFolder_Files, &s.LastFolder_Objects})
    EXPECT_EQ(*f, "");
  EXPECT_EQ(s.LastFolder_Selections, "/p/selection frames/");
  EXPECT_EQ(s.LastFolder_Frames, "/p/picture frames/");
  EXPECT_EQ(s.LastFolder_PNGLayers, "/p/objects/");
  EXPECT_EQ(s.LastEditMode, 0);
  EXPECT_EQ(s.TextAntialiasMode, 0);
  EXPECT_EQ(s.SmoothZoom, 1);
  EXPECT_EQ(s.PreciseCursors, 1);
  EXPECT_EQ(s.GridStepX, 20);
  EXPECT_EQ(s.GridStepY, 20);
  EXPECT_EQ(s.StopWhenStill, 1);
  EXPECT_EQ(s.EnvironmentBackColor, RGB(160, 190, 210));
  EXPECT_EQ(s.CenterPicture, 0) << "1024 is not wider than 1080";
  EXPECT_EQ(s.ShowProjectPreviews, 1);
  EXPECT_TRUE(s.SidePanelLeft);
  EXPECT_EQ(s.SaveDialogStyle, 0);
  EXPECT_EQ(s.CustomPaletteColors, 32);
  EXPECT_FALSE(s.HasRulers);
  EXPECT_TRUE(s.SkinEnabled);
  EXPECT_TRUE(s.MainFormMaximized);
  // With nothing stored, the form is maximized at the defaults' screen size of 1024 by 768 and
  // placed at 0,0.
  EXPECT_EQ(s.MainFormW, 1024);
  EXPECT_EQ(s.MainFormH, 768);
  EXPECT_EQ(s.MainFormX, 0);
  EXPECT_EQ(s.MainFormY, 0);
}

TEST_F(MainSettingsTest, TheFirstReadCreatesEachSection) {
  TMainWindowSettings s;
  ReadMainWindowSettings(s, Defaults());
  // Reading alone makes every section, even though nothing was stored in any of them.
  for (const char* section : {"PHP_Plugins", "layout", "general_settings", "Text_antialias", "painting"})
    EXPECT_TRUE(SettingsSectionExists(section)) << section;
}

TEST_F(MainSettingsTest, PictureCenteredDefaultsOnOnScreensWiderThan1080) {
  const struct {
    int width;
    int expected;
  } cases[] = {{1080, 0}, {1081, 1}, {1920, 1}, {800, 0}};
  for (const auto& c : cases) {
    TMainWindowSettings s;
    ReadMainWindowSettings(s, Defaults(c.width));
    EXPECT_EQ(s.CenterPicture, c.expected) << "screen width " << c.width;
  }
}

TEST_F(MainSettingsTest, GridStepsReadAsAtLeastOne) {
  const struct {
    int32_t stored, expected;
  } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {35, 35}};
  for (const auto& c : cases) {
    WriteSettingInteger("painting", "gridstepx", c.stored);
    WriteSettingInteger("painting", "gridstepy", c.stored);
    TMainWindowSettings s;
    ReadMainWindowSettings(s, Defaults());
    EXPECT_EQ(s.GridStepX, c.expected) << "stored " << c.stored;
    EXPECT_EQ(s.GridStepY, c.expected) << "stored " << c.stored;
  }
}

TEST_F(MainSettingsTest, OneByteValuesKeepTheLowByteAndOtherAlignValuesMirror) {
  // 0x102 is 258. Only its low byte, 2, is expected back as SmoothZoom.
  WriteSettingInteger("layout", "smoothedzoom", 0x102);
  WriteSettingInteger("painting", "stoppainting", 0);
  WriteSettingInteger("layout", "SaveDialog_Style", 2);
  // An align value of 5 reads as SidePanelLeft false. The write test shows that false is stored as
  // 0.
  WriteSettingInteger("layout", "colorpanelalign", 5);
  TMainWindowSettings s;
  ReadMainWindowSettings(s, Defaults());
  EXPECT_EQ(s.SmoothZoom, 2);
  EXPECT_EQ(s.StopWhenStill, 0);
  EXPECT_EQ(s.SaveDialogStyle, 2);
  EXPECT_FALSE(s.SidePanelLeft);
}

// Each value is stored with a type other than the one the read expects, and each reads as its
// default. The plugin folder names a folder that does not exist, so PluginFolder stays empty.
TEST_F(MainSettingsTest, WrongTypesReadAsDefaultsAndAMissingPluginFolderIsEmptied) {
  WriteSettingString("layout", "Plugin_forecolor", "red");
  WriteSettingFloat("painting", "gridstepx", 5.0);
  WriteSettingString("layout", "HasRulers", "yes");
  WriteSettingString("PHP_Plugins", "Folder", "/no/such/folder/at/all");
  TMainWindowSettings s;
  ReadMainWindowSettings(s, Defaults());
  EXPECT_EQ(Bits(s.PluginForeColor), Bits(4278190080.0));
  EXPECT_EQ(s.GridStepX, 20);
  EXPECT_FALSE(s.HasRulers);
  EXPECT_EQ(PluginFolder, "");
}

TEST_F(MainSettingsTest, WritingStoresEveryValueWithItsType) {
  TMainWindowSettings s;
  // Every field is set away from its default, so each stored entry can only have come from s.
  s.WorkColor = RGB(1, 2, 3);
  // 0.1 + 0.2 is not exactly 0.3, and -0.0 differs from 0.0 only in its sign bit. Storing either
  // one through rounded text would lose the exact bits that ExpectStored compares.
  s.PluginForeColor = 0.1 + 0.2;
  s.PluginBackColor = -0.0;
  s.LastFolder_Texture = "/t";
  s.LastFolder_PNGLayers = "/png";
  s.LastEditMode = 4;
  s.TextAntialiasMode = 1;
  s.SmoothZoom = 0;
  s.PreciseCursors = 0;
  s.GridStepX = 8;
  s.GridStepY = 9;
  s.StopWhenStill = 0;
  s.EnvironmentBackColor = RGB(9, 9, 9);
  s.CenterPicture = 1;
  s.ShowProjectPreviews = 0;
  s.SidePanelLeft = false;
  s.SaveDialogStyle = 1;
  s.CustomPaletteColors = 48;
  s.HasRulers = true;
  s.SkinEnabled = false;
  s.MainFormMaximized = false;
  s.MainFormX = 11;
  s.MainFormY = 12;
  s.MainFormW = 640;
  s.MainFormH = 480;
  PluginFolder = "/plugins";
  WriteMainWindowSettings(s);
  // LastFolder_Selections and LastFolder_Frames are expected empty. The write stores the fields as
  // they are and puts no defaults in their place. Bools are expected as integer entries, colours
  // as int32.
  const SettingCase expected[] = {
      {"PHP_Plugins", "Folder", std::string("/plugins")},
      {"general_settings", "LastFolder_Texture", std::string("/t")},
      {"general_settings", "LastFolder_Gradients", std::string("")},
      {"general_settings", "LastFolder_Brushes", std::string("")},
      {"general_settings", "LastFolder_Projects", std::string("")},
      {"general_settings", "LastFolder_Files", std::string("")},
      {"general_settings", "LastFolder_Objects", std::string("")},
      {"general_settings", "LastFolder_Selections", std::string("")},
      {"general_settings", "LastFolder_Frames", std::string("")},
      {"general_settings", "LastFolder_PNGLayers", std::string("/png")},
      {"general_settings", "Last_EditMode", int32_t(4)},
      {"Text_antialias", "value", int32_t(1)},
      {"painting", "precise_cursors", int32_t(0)},
      {"painting", "gridstepx", int32_t(8)},
      {"painting", "gridstepy", int32_t(9)},
      {"painting", "stoppainting", int32_t(0)},
      {"layout", "workcolor", int32_t(RGB(1, 2, 3))},
      {"layout", "Plugin_forecolor", 0.1 + 0.2},
      {"layout", "Plugin_backcolor", -0.0},
      {"layout", "SkinEnabled", false},
      {"layout", "picturecentered", int32_t(1)},
      {"layout", "smoothedzoom", int32_t(0)},
      {"layout", "show_projectspreviews", int32_t(0)},
      {"layout", "colorpanelalign", int32_t(0)},
      {"layout", "SaveDialog_Style", int32_t(1)},
      {"layout", "Environment_BackColor", int32_t(RGB(9, 9, 9))},
      {"layout", "MainForm_maximized", false},
      {"layout", "MainForm_x", int32_t(11)},
      {"layout", "MainForm_y", int32_t(12)},
      {"layout", "MainForm_w", int32_t(640)},
      {"layout", "MainForm_h", int32_t(480)},
      {"layout", "custom_palette_colors", int32_t(48)},
      {"layout", "HasRulers", true},
  };
  // Each entry is checked on its own, and failures name their section and value.
  for (const SettingCase& c : expected) ExpectStored(c);
}

TEST_F(MainSettingsTest, WhatIsWrittenReadsBackTheSame) {
  TMainWindowSettings s;
  // 123.456e-7 has no exact binary form, so equal bits after the round trip show that nothing was
  // rounded along the way.
  s.PluginForeColor = 123.456e-7;
  s.GridStepX = 3;
  s.LastFolder_Files = "/home/u/pics";
  s.HasRulers = true;
  WriteMainWindowSettings(s);
  TMainWindowSettings r;
  ReadMainWindowSettings(r, Defaults());
  EXPECT_EQ(Bits(r.PluginForeColor), Bits(s.PluginForeColor));
  EXPECT_EQ(r.GridStepX, 3);
  EXPECT_EQ(r.LastFolder_Files, "/home/u/pics");
  EXPECT_TRUE(r.HasRulers);
}

}  // namespace
