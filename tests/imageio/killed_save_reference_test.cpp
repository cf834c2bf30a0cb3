// Saves killed with SIGKILL at random moments: the picture under the user's
// name is always whole to ImageMagick, and the next save of the same name
// leaves no temporary file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "common/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentify = "identify-im6.q16";

int TemporaryFiles(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp";
  return n;
}

// Runs the probe: `saves` saves of an 800 x 600 picture (0: until killed).
// With `started`, returns once the probe says its saves have begun.
pid_t StartProbe(const fs::path& file, int saves, bool started = false) {
  const std::string count = std::to_string(saves);
  int out[2] = {-1, -1};
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Unwatched, its line goes nowhere: a closed pipe would kill it.
    const int quiet = started ? out[1] : ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(VARDO_SAVE_PROBE, VARDO_SAVE_PROBE, file.c_str(), count.c_str(), "800", "600", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char c = 0;
  while (started && said.find("saving") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  // The probe writes that one line only: it never writes to the closed pipe.
  ::close(out[0]);
  return pid;
}

int WaitProbe(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool Whole(const fs::path& file) {
  return testsupport::RunCommand(std::string(kIdentify) + " -regard-warnings '" + file.string() + "' >/dev/null 2>&1") ==
         0;
}

TEST(KilledSaveReference, TheTargetStaysWholeAndTheNextSaveClearsWhatTheKilledOneLeft) {
  if (!testsupport::HaveTool(kIdentify)) GTEST_SKIP() << kIdentify << " is missing";
  const fs::path dir = testsupport::MakeTempDir("killedsave");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 300);
  int caught = 0;
  for (const char* ext : {"png", "jpg", "tif", "bmp"}) {
    const fs::path file = dir / (std::string("picture.") + ext);
    ASSERT_EQ(WaitProbe(StartProbe(file, 1)), 0) << ext << ": the first save failed";
    for (int kill = 0; kill < 4; ++kill) {
      const int ms = delay(random);
      SCOPED_TRACE(std::string(ext) + ", killed " + std::to_string(ms) + " ms into the saves");
      const pid_t pid = StartProbe(file, 0, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, SIGKILL);
      const int status = WaitProbe(pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the probe ended before it was killed";
      caught += TemporaryFiles(dir) > 0;
      EXPECT_TRUE(Whole(file)) << "the picture under the user's name is damaged";
      ASSERT_EQ(WaitProbe(StartProbe(file, 1)), 0);
      EXPECT_EQ(TemporaryFiles(dir), 0) << "the next save left a temporary file";
      EXPECT_TRUE(Whole(file));
    }
  }
  // Not asserted: how many kills land mid-write depends on the machine.
  std::printf("kills that left a temporary file: %d of 16\n", caught);
}

}  // namespace
