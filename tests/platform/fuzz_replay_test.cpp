// Inputs the fuzz targets once failed on (tests/data/<target>/), replayed
// against the platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

class SettingsReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("VARDO_CONFIG_DIR");
    saved_ = old ? old : "";
    folder_ = testsupport::MakeTempDir("settings");
    setenv("VARDO_CONFIG_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    registry_testing::ReloadFromDisk();
    setenv("VARDO_CONFIG_DIR", saved_.c_str(), 1);
  }
  // The settings file becomes `name` from tests/data/settings_file/.
  void UseSettingsFile(const std::string& name) {
    fs::copy_file(testsupport::DataDir() / "settings_file" / name, folder_ / "settings.ini",
                  fs::copy_options::overwrite_existing);
    registry_testing::ReloadFromDisk();
  }

  fs::path folder_;
  std::string saved_;
};

// "[a%5Cb]": the escaped backslash separates the parts like a plain one, so
// the key is b below a, reachable from the root, and the same after the
// store has written the file out and read it again.
TEST_F(SettingsReplay, EscapedBackslashInAKeyNameSeparatesParts) {
  UseSettingsFile("escaped_backslash_in_key_name.ini");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as read" : "after a save and a reload");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\")) << "the root";
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"a"});
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\a"));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"b"});
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\a\\b"));
    EXPECT_EQ(reg.ReadInteger("x", -1), 1);
    reg.CloseKey();
    if (pass == 0) {
      TRegistry writer;
      writer.OpenKey("\\", true);
      writer.WriteInteger("marker", 1);  // makes the store write the whole file
      ASSERT_TRUE(writer.DeleteValue("marker"));
      writer.CloseKey();
      registry_testing::ReloadFromDisk();
    }
  }
}

}  // namespace
