// Test entry point: every test program runs with a Qt application object (the
// main-thread dispatcher, fonts and widgets need one) and with a home, settings,
// data, cache, pictures, temporary and runtime folders of its own, so that tests
// never read or touch the user's files (a home full of pictures would
// otherwise show up in every window that starts in the home folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  ::testing::InitGoogleTest(&argc, argv);
  // CTest lists the tests without the test environment: no application needed.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  const char* tmp = std::getenv("TMPDIR");
  fs::path base = fs::path(tmp ? tmp : "/tmp") / ("vardo_test_" + std::to_string(getpid()));
  const fs::path home = base / "home";
  const struct {
    const char* name;
    fs::path folder;
  } folders[] = {
      {"VARDO_CONFIG_DIR", base / "config"},
      {"TMPDIR", base / "tmp"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_PICTURES_DIR", home / "Pictures"},
  };
  for (const auto& f : folders) {
    fs::create_directories(f.folder);
    setenv(f.name, f.folder.c_str(), 1);
  }
  // The single-instance lock and socket live in the user's runtime folder:
  // each test program has its own, so that parallel runs never meet.
  fs::create_directories(base / "run");
  fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);

  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return rc;
}
