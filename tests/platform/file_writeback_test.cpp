// Renames that leave freeing and flushing to a worker: the new file takes
// the name at once, a failed rename changes nothing, and every descriptor
// handed to the worker is closed in the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "platform/file_writeback.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class FileWritebackTest : public ::testing::Test {
 protected:
  fs::path dir = testsupport::MakeTempDir("writeback");
};

TEST_F(FileWritebackTest, TheNewFileTakesTheNameAndTheWorkerClosesEverything) {
  WaitBackgroundCloses();
  const int before = OpenDescriptors();
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed" : "scratch");
    WriteFileBytes(dir / "target", "old contents");
    WriteFileBytes(dir / "new.tmp", "new contents");
    // Somebody still reading the old file keeps reading the old contents.
    const int reader = ::open((dir / "target").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(RenameReleasingInBackground(dir / "new.tmp", dir / "target", flush));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "new contents");
    EXPECT_FALSE(fs::exists(dir / "new.tmp"));
    char buffer[32] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer), "old contents");
    ::close(reader);
    // A rename onto a name that does not exist yet works the same.
    WriteFileBytes(dir / "fresh.tmp", "fresh");
    ASSERT_TRUE(RenameReleasingInBackground(dir / "fresh.tmp", dir / "fresh", flush));
    EXPECT_EQ(ReadFileBytes(dir / "fresh"), "fresh");
    fs::remove(dir / "fresh");
  }
  WaitBackgroundCloses();
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor handed to the worker stayed open";
}

TEST_F(FileWritebackTest, AFailedRenameReportsWhyAndLeavesTheTarget) {
  WaitBackgroundCloses();
  const int before = OpenDescriptors();
  WriteFileBytes(dir / "target", "kept");
  errno = 0;
  EXPECT_FALSE(RenameReleasingInBackground(dir / "missing.tmp", dir / "target", true));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadFileBytes(dir / "target"), "kept");
  WaitBackgroundCloses();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileWritebackTest, ClosingInTheBackgroundFlushesAndCloses) {
  WaitBackgroundCloses();
  const int before = OpenDescriptors();
  const int fd = ::open((dir / "written").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  StartWriteback(fd, 0, 3);
  CloseInBackground(fd, true);
  WaitBackgroundCloses();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFileBytes(dir / "written"), "abc");
}

}  // namespace
