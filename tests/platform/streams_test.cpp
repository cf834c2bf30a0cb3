/*
 * Checks the stream classes against file-like behaviour: TMemoryStream's positions, sizes, short
 * and whole reads, growth and copying, TFileStream's open modes and errors, and SaveToFile's
 * whole-file replacement. Memory streams are read back through Memory() and Size(), and files
 * through the shared test helpers. Each failure case checks the exception type that separates
 * opening, creating, reading and writing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace fs = std::filesystem;

namespace {

// Copies exactly Size() bytes from Memory(), so embedded zero bytes stay in the string.
std::string Contents(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

std::string FileText(const fs::path& p) { return testsupport::ReadFileBytes(p); }
void WriteText(const fs::path& p, const std::string& text) { testsupport::WriteFileBytes(p, text); }

}  // namespace

TEST(MemoryStream, WritesReadsAndSeeksLikeAFile) {
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);

  // Overwriting in the middle neither grows nor shortens.
  s.SetPosition(6);
  s.WriteBuffer("WORLD", 5);
  EXPECT_EQ(Contents(s), "hello WORLD");

  // Seeking past the end and writing there zero-fills the gap.
  EXPECT_EQ(s.Seek(2, TSeekOrigin::soEnd), 13);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()) + 11, 3), std::string("\0\0!", 3));

  // Short reads at the end, zero reads past it.
  char buf[8] = {};
  s.SetPosition(10);
  // From position 10 of 14 only 4 bytes remain, so Read returns a short count instead of throwing.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(s.Read(buf, 8), 0);
  // The reads left the position at 14, so stepping back 3 lands at 11, with 3 bytes remaining.
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 11);
  EXPECT_EQ(s.Remaining(), 3);
}

TEST(MemoryStream, RefusesPositionsBeforeTheStartAndShortWholeReads) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_THROW(s.Seek(-4, TSeekOrigin::soCurrent), EStreamError);
  EXPECT_THROW(s.SetPosition(-1), EStreamError);
  EXPECT_EQ(s.Position(), 3) << "a refused seek leaves the position";
  s.SetPosition(1);
  char buf[4];
  // Unlike Read, ReadBuffer needs the whole count: only 2 of the 3 bytes remain after position 1,
  // so it throws.
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(MemoryStream, SetSizeKeepsBytesAndPullsThePositionBack) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  // Shrinking below the position (6) pulls the position back to the new end (3); growing later
  // leaves it where it is.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(Contents(s), "abc");
  s.SetSize(5);
  EXPECT_EQ(Contents(s), std::string("abc\0\0", 5));
  EXPECT_EQ(s.Position(), 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, BytesAGrowingStreamTakesBackReadZero) {
  // The block keeps its room when the stream shrinks: what grows back into
  // it, by SetSize or by a write past the end, must not show the old bytes.
  TMemoryStream s;
  std::vector<uint8_t> ones(300, 1);
  s.WriteBuffer(ones.data(), 300);
  s.SetSize(10);
  s.SetSize(100);
  // Bytes 10 to 99 held ones before the shrink and must now read as zero.
  for (int64_t i = 10; i < 100; ++i) ASSERT_EQ(s.Memory()[i], 0) << "byte " << i << " after SetSize";
  s.SetSize(20);
  // The position goes far past the size of 20, so the write leaves a gap of 180 bytes that must be
  // zeros.
  s.SetPosition(200);
  const uint8_t two = 2;
  s.WriteBuffer(&two, 1);
  EXPECT_EQ(s.Size(), 201);
  for (int64_t i = 20; i < 200; ++i) ASSERT_EQ(s.Memory()[i], 0) << "byte " << i << " of the gap before a write";
  EXPECT_EQ(s.Memory()[200], 2);
  EXPECT_EQ(s.Memory()[9], 1) << "bytes kept through the changes stay";

  // A picture-sized stream grows past its first block and keeps every byte.
  TMemoryStream big;
  // Four 3 MiB parts make 12 MiB; the byte pattern repeats every 256 bytes, so a misplaced copy
  // shows up in memcmp.
  std::vector<uint8_t> part(3 << 20);
  for (size_t i = 0; i < part.size(); ++i) part[i] = uint8_t(i * 13);
  for (int k = 0; k < 4; ++k) big.WriteBuffer(part.data(), int64_t(part.size()));
  ASSERT_EQ(big.Size(), int64_t(4 * part.size()));
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(std::memcmp(big.Memory() + k * part.size(), part.data(), part.size()), 0) << "part " << k;
}

TEST(MemoryStream, CopyFromTakesAWholeSourceForCountZero) {
  TMemoryStream src, dst;
  src.WriteBuffer("0123456789", 10);
  src.SetPosition(7);
  dst.WriteBuffer(">", 1);
  // A count of zero copies the whole source from its start, whatever its position of 7, and
  // appends after the ">" already written.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);
  EXPECT_EQ(Contents(dst), ">0123456789");

  src.SetPosition(2);
  dst.Clear();
  // A nonzero count copies from the source's current position, here bytes 2 to 4.
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(Contents(dst), "234");
  // After the last copy the source sits at 5, so 100 bytes cannot be had and the whole read fails.
  EXPECT_THROW(dst.CopyFrom(src, 100), EReadError) << "more than the source holds";
}

TEST(MemoryStream, LoadAndSaveStreamsCopyEverything) {
  TMemoryStream a, b, c;
  a.WriteBuffer("payload", 7);
  // LoadFromStream takes all of the source and rewinds the destination to 0.
  b.LoadFromStream(a);
  EXPECT_EQ(Contents(b), "payload");
  EXPECT_EQ(b.Position(), 0);
  c.WriteBuffer("<", 1);
  b.SetPosition(4);
  b.SaveToStream(c);  // the whole contents, whatever the position
  EXPECT_EQ(Contents(c), "<payload");
}

TEST(FileStream, CreatesWritesAndReopensFiles) {
  fs::path dir = testsupport::MakeTempDir("fs");
  fs::path p = dir / "data.bin";
  {
    TFileStream f(p, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Seek(-4, TSeekOrigin::soEnd), 6);
    char buf[4];
    f.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // Truncating below the position (10) pulls the position back to 5, as for memory streams.
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Position(), 5);
  }
  EXPECT_EQ(FileText(p), "01234");
  {
    TFileStream f(p, fmOpenReadWrite);
    f.SetPosition(2);
    f.WriteBuffer("xy", 2);
  }
  EXPECT_EQ(FileText(p), "01xy4");
  {
    TFileStream f(p, fmOpenRead);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 5);
    // A stream opened only for reading refuses writes with a write error, not an open error.
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
  }
  {
    TFileStream f(p, fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }
}

TEST(FileStream, ReportsFilesThatCannotBeOpened) {
  fs::path dir = testsupport::MakeTempDir("fs");
  EXPECT_THROW((TFileStream{dir / "missing.bin", fmOpenRead}), EFOpenError);
  // A missing folder fails as a create error under fmCreate, while a missing file fails as an open
  // error under fmOpenRead.
  EXPECT_THROW((TFileStream{dir / "no" / "such" / "folder.bin", fmCreate}), EFCreateError);
  EXPECT_THROW((TFileStream{dir, fmOpenRead}), EFOpenError) << "a folder is not a file";
  try {
    TFileStream f(dir / "missing.bin", fmOpenRead);
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << "message names the file";
  }
  TMemoryStream m;
  EXPECT_THROW(m.LoadFromFile(dir / "missing.bin"), EFOpenError);
}

TEST(MemoryStreamSaveToFile, ReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
  // A file flushed to the disk and a scratch file are replaced alike.
  for (const bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "scratch" : "durable");
    fs::path dir = testsupport::MakeTempDir("save");
    fs::path p = dir / "picture.bmp";
    WriteText(p, "old content that is longer");
    ::chmod(p.c_str(), 0640);
    // A reader of the old file keeps reading the old contents.
    std::ifstream reader(p, std::ios::binary);

    TMemoryStream s;
    s.WriteBuffer("new", 3);
    s.SaveToFile(p, scratch);
    EXPECT_EQ(FileText(p), "new");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old content that is longer");

    int entries = 0;
    for (auto& e : fs::directory_iterator(dir)) {
      (void)e;
      ++entries;
    }
    // Only the target may remain, so any temporary file from the save is gone.
    EXPECT_EQ(entries, 1) << "no temporary file is left beside the target";

    TMemoryStream back;
    back.LoadFromFile(p);
    EXPECT_EQ(Contents(back), "new");
  }
}

TEST(MemoryStreamSaveToFile, FailureLeavesTheOldFileAndReportsIt) {
  fs::path dir = testsupport::MakeTempDir("save");
  TMemoryStream s;
  s.WriteBuffer("x", 1);
  for (const bool scratch : {false, true}) {
    EXPECT_THROW(s.SaveToFile(dir / "missing" / "a.bin", scratch), EFCreateError);
    EXPECT_THROW(s.SaveToFile(dir, scratch), EFCreateError) << "a folder cannot be replaced by a file";
  }

  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  fs::path locked = dir / "locked";
  fs::create_directories(locked);
  WriteText(locked / "a.bin", "keep me");
  ::chmod(locked.c_str(), 0500);
  // Mode 0500 forbids new entries in the folder, so no temporary file can be made and the old file
  // must stay.
  EXPECT_THROW(s.SaveToFile(locked / "a.bin"), EFCreateError);
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(FileText(locked / "a.bin"), "keep me");
}
