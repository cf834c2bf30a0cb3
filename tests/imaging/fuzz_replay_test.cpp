// Inputs the fuzz targets once crashed on (tests/data/<target>/), replayed
// against the container's streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/test_support.h"
#include "imaging/ie_lists.h"

namespace {

std::vector<uint8_t> ReadData(const char* relative) {
  std::ifstream in(testsupport::DataDir() / relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A detector read 16 bytes and moved on by the 8-byte offset after the first
// byte (first byte mod 3 = 1: from the current position). The offset is so
// large that the sum leaves the int64 range: the stream must end up past its
// data, not wrap round to the start.
TEST(FuzzReplay, MemoryStreamSeekPastTheInt64Range) {
  const std::vector<uint8_t> data = ReadData("format_detection/seek_offset_past_int64_range.bin");
  ASSERT_EQ(data.size(), 11u);
  TIEMemStream s(data.data(), int64_t(data.size()));
  uint8_t head[16] = {};
  ASSERT_EQ(s.Read(head, sizeof head), 11);
  ASSERT_EQ(head[0] % 3, 1);
  int64_t offset;
  std::memcpy(&offset, head + 1, sizeof offset);
  EXPECT_GE(s.Seek(offset, TSeekOrigin::soCurrent), s.Size());
  uint8_t c = 0;
  EXPECT_EQ(s.Read(&c, 1), 0) << "a read past the data gives nothing";
}

TEST(FuzzReplay, MemoryStreamSeekStaysInTheInt64Range) {
  const uint8_t data[4] = {1, 2, 3, 4};
  TIEMemStream s(data, 4);
  uint8_t c = 0;
  EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soEnd), INT64_MAX);
  EXPECT_EQ(s.Seek(INT64_MIN, TSeekOrigin::soEnd), INT64_MIN + 4);
  EXPECT_EQ(s.Read(&c, 1), 0) << "nothing before the block";
  s.SetPosition(-2);
  EXPECT_EQ(s.Seek(INT64_MIN, TSeekOrigin::soCurrent), INT64_MIN) << "held at the end of the range";
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(s.Read(&c, 1), 1);
  EXPECT_EQ(c, 4);
}

}  // namespace
