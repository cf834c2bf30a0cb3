// Test entry point: every test program runs with a Qt application object (the
// main-thread dispatcher, fonts and widgets need one) and with its own settings,
// temporary and runtime folders, so tests never touch the user's files.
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
  fs::create_directories(base / "config");
  fs::create_directories(base / "tmp");
  setenv("VARDO_CONFIG_DIR", (base / "config").c_str(), 1);
  setenv("TMPDIR", (base / "tmp").c_str(), 1);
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
