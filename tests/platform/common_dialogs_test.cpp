/*
 * Checks which folder a file dialog starts in when no usable remembered folder is given, and that
 * this folder reaches the dialog's request. HomeOverride points HOME and XDG_CONFIG_HOME at a
 * scratch home for the test's lifetime, so Pictures is looked up there. A lambda given to
 * SetCurrentPictureFolderSource reports the picture's folder from a local string that each case
 * rewrites. Both hooks are set before use and cleared before the locals they capture go away.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/ui/common_dialogs.h"

namespace {

namespace fs = std::filesystem;

// HOME and XDG_CONFIG_HOME of a folder of the test's own, for the life of the object.
class HomeOverride {
 public:
  explicit HomeOverride(const fs::path& home) {
    Save("HOME", home_);
    Save("XDG_CONFIG_HOME", config_);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  }
  ~HomeOverride() {
    Restore("HOME", home_);
    Restore("XDG_CONFIG_HOME", config_);
  }

 private:
  // An unset variable leaves the optional empty, and Restore turns that back into unsetenv rather
  // than an empty value.
  static void Save(const char* name, std::optional<std::string>& into) {
    if (const char* v = std::getenv(name)) into = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> home_, config_;
};

// A file dialog without a remembered folder never opens in the program's
// working folder: beside the picture, else in Pictures, else at home.
TEST(FileDialogFolderTest, TheRememberedFolderThenThePicturesThenPicturesThenHome) {
  // The process id keeps parallel runs apart, and remove_all clears leftovers of an earlier run
  // with the same id.
  const fs::path root = fs::temp_directory_path() / ("vardo_dialog_folder_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home", remembered = root / "kept", picture = root / "trip";
  for (const fs::path& p : {home, remembered, picture}) fs::create_directories(p);
  HomeOverride env(home);
  std::string pictureFolder;
  SetCurrentPictureFolderSource([&] { return pictureFolder; });
  const fs::path pictures = home / "Pictures";
  // Each row falls one step further: "gone" and "gone too" are never created. A missing remembered
  // folder therefore yields the picture's folder, a missing picture folder yields home/Pictures,
  // and without Pictures the home itself.
  const struct {
    std::string remembered, picture;
    bool picturesFolder;
    fs::path expected;
  } cases[] = {
      {remembered.string(), picture.string(), true, remembered},
      {(root / "gone").string(), picture.string(), true, picture},
      {"", picture.string(), true, picture},
      {"", (root / "gone too").string(), true, pictures},
      {"", "", true, pictures},
      {"", "", false, home},
  };
  for (const auto& c : cases) {
    // Pictures must exist for every row but the last, which needs it removed.
    if (c.picturesFolder) {
      fs::create_directories(pictures);
    } else {
      fs::remove_all(pictures);
    }
    pictureFolder = c.picture;
    EXPECT_EQ(fs::path(FileDialogFolder(c.remembered)), c.expected)
        << "remembered \"" << c.remembered << "\", picture \"" << c.picture << "\"";
    EXPECT_NE(fs::path(FileDialogFolder(c.remembered)), fs::current_path());
  }
  // The dialogs' request carries the folder chosen so.
  TFileDialogRequest seen;
  SetFileDialogHook([&](const TFileDialogRequest& r) {
    seen = r;
    return std::string();
  });
  pictureFolder = picture.string();
  TFileDialogRequest request;
  ChooseFileDialog(request);
  EXPECT_EQ(seen.Folder, picture.string());
  SetFileDialogHook(nullptr);
  SetCurrentPictureFolderSource(nullptr);
  fs::remove_all(root);
}

}  // namespace
