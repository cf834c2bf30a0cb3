// The buffered read stream and the Base64 text lines.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "imaging/base64.h"
#include "imaging/read_stream.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

// A read-only source of any size whose byte at p is a function of p, so that
// positions beyond 4 GB can be checked without memory. Counts reads.
class PatternStream : public TStream {
 public:
  explicit PatternStream(int64_t size) : size_(size) {}
  // A byte depends only on its position, so tests can predict any byte without storing the source;
  // the product is taken in 64 bits, so positions past 4 GB do not wrap.
  static uint8_t ByteAt(int64_t p) { return static_cast<uint8_t>((uint64_t(p) * 2654435761u) >> 13); }
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t n = 0;
    // Stops at the end of the source and returns fewer bytes than count, or 0 there; reads is
    // incremented even then.
    for (; n < count && pos_ < size_; ++n) out[n] = ByteAt(pos_++);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) pos_ = offset;
    if (origin == TSeekOrigin::soCurrent) pos_ += offset;
    // Positions are not clamped to the source's range.
    if (origin == TSeekOrigin::soEnd) pos_ = size_ + offset;
    return pos_;
  }
  int64_t Size() const override { return size_; }
  void SetSize(int64_t) override {}
  int reads = 0;

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  int64_t size_;
  int64_t pos_ = 0;
};

// Byte i holds i modulo 256; the stream is rewound to 0 so a reader starts at the first byte.
TMemoryStream Numbered(int n) {
  TMemoryStream s;
  for (int i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    s.Write(&b, 1);
  }
  s.SetPosition(0);
  return s;
}

TEST(BufferedReadStream, ReadsTheSourceBytesAcrossRefills) {
  TMemoryStream src = Numbered(100);
  TIEBufferedReadStream s(src, 8);
  std::vector<uint8_t> got;
  uint8_t b;
  while (s.Read(&b, 1) == 1) got.push_back(b);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i) << "byte " << i;
  // One fill at creation, then one for every further 8 bytes.
  EXPECT_EQ(s.FillCount(), 13);
}

TEST(BufferedReadStream, ReadNearTheEndReturnsWhatIsLeft) {
  TMemoryStream src = Numbered(100);
  TIEBufferedReadStream s(src, 16);
  s.Seek(97, TSeekOrigin::soBeginning);
  uint8_t buf[10] = {};
  // From 97 only three bytes remain, so 3 is returned instead of 10 and the position ends at the
  // size.
  EXPECT_EQ(s.Read(buf, 10), 3);
  EXPECT_EQ(buf[0], 97);
  EXPECT_EQ(buf[2], 99);
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(s.Read(buf, 10), 0);
}

TEST(BufferedReadStream, SeekOriginsAndRefills) {
  TMemoryStream src = Numbered(100);
  TIEBufferedReadStream s(src, 16);
  // Origin end counts back from the end.
  EXPECT_EQ(s.Seek(10, TSeekOrigin::soEnd), 90);
  uint8_t b = 0;
  ASSERT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, 90);
  // Staying in place does not refill.
  const int64_t fills = s.FillCount();
  // Reading byte 90 left the position at 91.
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soCurrent), 91);
  EXPECT_EQ(s.FillCount(), fills);
  // Any move refills, also to a place inside the current buffer.
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 90);
  EXPECT_EQ(s.FillCount(), fills + 1);
  ASSERT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, 90);
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soBeginning), 5);
  EXPECT_EQ(s.FillCount(), fills + 2);
  ASSERT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, 5);
}

TEST(BufferedReadStream, StartsAtTheSourcePosition) {
  TMemoryStream src = Numbered(100);
  src.SetPosition(50);
  TIEBufferedReadStream s(src, 16);
  EXPECT_EQ(s.Position(), 50);
  EXPECT_EQ(s.Size(), 100);
  uint8_t b = 0;
  ASSERT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, 50);
}

TEST(BufferedReadStream, LargeReadEnlargesTheBufferAndUsesOneSourceRead) {
  TMemoryStream src = Numbered(200);
  TIEBufferedReadStream s(src, 4);
  std::vector<uint8_t> buf(150);
  EXPECT_EQ(s.Read(buf.data(), 150), 150);
  // One 150-byte read on a 4-byte buffer grows the buffer to at least 150 instead of refilling it
  // again and again.
  EXPECT_GE(s.BufferSize(), 150);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(buf[i], i);
  // A count far beyond the source does not make a buffer of that size.
  std::vector<uint8_t> big(1 << 20);
  // Only the 50 bytes left are delivered, and the buffer stays within the source's size of 200.
  EXPECT_EQ(s.Read(big.data(), int64_t(1) << 20), 50);
  EXPECT_LE(s.BufferSize(), 200);
  EXPECT_EQ(big[0], 150);
}

TEST(BufferedReadStream, PositionsTheSourceBeyondFourGigabytes) {
  // 5 GB plus 17 bytes, so targets lie both above and below 4 GB, and the last target seeks back
  // down to 3 GB.
  const int64_t size = (int64_t(5) << 30) + 17;
  PatternStream src(size);
  TIEBufferedReadStream s(src, 64);
  const int64_t targets[] = {(int64_t(4) << 30) + 3, (int64_t(1) << 32), size - 5, (int64_t(3) << 30)};
  for (int64_t t : targets) {
    ASSERT_EQ(s.Seek(t, TSeekOrigin::soBeginning), t);
    uint8_t buf[5];
    ASSERT_EQ(s.Read(buf, 5), 5) << "at " << t;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(buf[i], PatternStream::ByteAt(t + i)) << "at " << t << "+" << i;
    EXPECT_EQ(s.Position(), t + 5);
  }
}

TEST(BufferedReadStream, RefusesToWriteAndIgnoresSetSize) {
  TMemoryStream src = Numbered(10);
  TIEBufferedReadStream s(src, 4);
  uint8_t b = 1;
  try {
    s.Write(&b, 1);
    FAIL() << "Write must throw";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "TIEBufferedReadStream cannot write!");
  }
  s.SetSize(3);
  // SetSize changes neither the wrapper's size nor the source's.
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(src.Size(), 10);
}

TEST(BufferedReadStream, PositionsOutsideTheSourceDeliverNothing) {
  TMemoryStream src = Numbered(10);
  TIEBufferedReadStream s(src, 4);
  uint8_t buf[4];
  // Positions before the start and past the end both give a zero-length read.
  s.Seek(-3, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.Seek(20, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Read(buf, 4), 0);
}

// ---------------------------------------------------------------- Base64

std::string Encode(const std::string& bytes, int lineLength, int64_t startAt = 0) {
  TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(startAt);
  std::ostringstream out;
  // Encodes from the stream's current position to its end, ending every line with CR LF, as the
  // expected texts show.
  Base64EncodeStreamToText(s, out, lineLength);
  return out.str();
}

TEST(Base64, GroupsAndPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"M", "TQ==\r\n"},
      {"Ma", "TWE=\r\n"},
      {"Man", "TWFu\r\n"},
      {std::string("\0", 1), "AA==\r\n"},
      {"\xFF\xFF\xFF", "////\r\n"},
      {"\xFB\xEF", "++8=\r\n"},
      {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4=\r\n"},
  };
  // Empty input yields no text, not even a line break; any other input is padded with = to whole
  // groups of four and ends with CR LF.
  for (const auto& c : cases) EXPECT_EQ(Encode(c.bytes, 76), c.text) << "bytes \"" << c.bytes << "\"";
}

TEST(Base64, LineLengthIsARealDivisionByFour) {
  const std::string bytes(60, 'a');  // 20 groups
  for (int lineLength : {76, 75}) {
    // 60 bytes make 20 groups; 75/4 = 18.75 rounds up to 19 groups, the same as 76, so both break
    // after 76 characters and put one group on the second line.
    const std::string text = Encode(bytes, lineLength);
    const size_t firstBreak = text.find("\r\n");
    EXPECT_EQ(firstBreak, 76u) << "line length " << lineLength;  // 19 groups
    EXPECT_EQ(text.size(), 76u + 2 + 4 + 2) << "line length " << lineLength;
  }
  // 8 gives two groups a line, 9 (2.25) three.
  EXPECT_EQ(Encode("abcdefghi", 8), "YWJj" "ZGVm\r\nZ2hp\r\n");
  // Nine bytes make three groups, and 9/4 = 2.25 rounds up to 3, so all of them fit on one line.
  EXPECT_EQ(Encode("abcdefghi", 9), "YWJjZGVmZ2hp\r\n");
}

// Starting at position 2 skips the first two bytes, leaving three that encode to a single group.
TEST(Base64, StartsAtTheStreamPosition) { EXPECT_EQ(Encode("xxMan", 76, 2), "TWFu\r\n"); }

}  // namespace
