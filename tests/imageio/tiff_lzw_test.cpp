// The TIFF LZW codec: hand-made code streams, the encoder's code sequence,
// round trips over table clears, damaged data and short writes.
#include <gtest/gtest.h>

#include <vector>

#include "imageio/tiff_lzw.h"
#include "platform/streams.h"
#include "tiff_test_util.h"

using tifftest::BitReader;
using tifftest::BitWriter;

namespace {

struct CodeCase {
  const char* name;
  std::vector<std::pair<int, int>> codes;  // (code, width)
  int rowLength;
  std::vector<uint8_t> expected;  // empty: the row cannot be completed
};

std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>>& codes) {
  BitWriter w;
  for (auto [c, width] : codes) w.Put(uint32_t(c), width);
  return w.Bytes();
}

// All rows of a strip, decoded one by one; stops at the first row the decoder
// cannot deliver.
std::vector<std::vector<uint8_t>> DecodeRows(const std::vector<uint8_t>& data, int rowLength, int rows) {
  std::vector<std::vector<uint8_t>> out;
  void* state = nullptr;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = TIFFLZWDecompress(data.data(), int64_t(data.size()), rowLength, state);
    if (row == nullptr) break;
    out.emplace_back(row, row + rowLength);
  }
  TIFFLZWDecompress(nullptr, 0, 0, state);
  EXPECT_EQ(state, nullptr);
  return out;
}

std::vector<uint8_t> Encode(const std::vector<std::vector<uint8_t>>& rows, bool* abort = nullptr) {
  TMemoryStream s;
  void* state = nullptr;
  for (const auto& r : rows) TIFFLZWCompress(r.data(), int(r.size()), s, state, abort);
  TIFFLZWCompress(nullptr, 0, s, state, abort);
  EXPECT_EQ(state, nullptr);
  return tifftest::StreamBytes(s);
}

}  // namespace

TEST(TIFFLZW, HandMadeCodeStreams) {
  std::vector<std::pair<int, int>> widthChange = {{256, 9}};
  std::vector<uint8_t> widthExpected;
  // 254 literals add 253 entries: the next free entry is 511 and codes grow to 10 bits.
  for (int i = 0; i < 254; ++i) {
    widthChange.push_back({i, 9});
    widthExpected.push_back(uint8_t(i));
  }
  widthChange.push_back({258, 10});  // the first entry made: 0, 1
  widthChange.push_back({257, 10});
  widthExpected.push_back(0);
  widthExpected.push_back(1);

  const std::vector<CodeCase> cases = {
      {"known entry", {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, 4, {65, 66, 65, 66}},
      {"entry not yet in the table", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, 3, {65, 65, 65}},
      {"no clear code first", {{65, 9}, {66, 9}, {258, 9}, {257, 9}}, 4, {65, 66, 65, 66}},
      {"clear in the middle", {{256, 9}, {65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}}, 4, {65, 66, 67, 67}},
      {"width grows one code early", widthChange, 256, widthExpected},
      {"code beyond the next free entry", {{256, 9}, {65, 9}, {300, 9}, {257, 9}}, 3, {}},
      {"clear then a table code", {{256, 9}, {258, 9}, {257, 9}}, 2, {}},
      {"end code before the row is full", {{256, 9}, {65, 9}, {257, 9}}, 2, {}},
      {"data end before the row is full", {{256, 9}, {65, 9}, {66, 9}}, 3, {}},
  };
  for (const CodeCase& c : cases) {
    const auto rows = DecodeRows(Pack(c.codes), c.rowLength, 1);
    if (c.expected.empty()) {
      EXPECT_TRUE(rows.empty()) << c.name;
    } else {
      ASSERT_EQ(rows.size(), 1u) << c.name;
      EXPECT_EQ(rows[0], c.expected) << c.name;
    }
  }
}

TEST(TIFFLZW, ARowOfNoBytesIsThereAtOnceANegativeLengthIsNot) {
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    int64_t size;  // coded bytes given (a null pointer would end the strip)
    int rowLength;
    bool row;  // a row pointer comes back
  } cases[] = {
      {"empty row over codes", Pack({{256, 9}, {65, 9}, {257, 9}}), 4, 0, true},
      {"empty row over no bytes", {0}, 0, 0, true},
      {"negative row length", Pack({{256, 9}, {65, 9}, {257, 9}}), 4, -1, false},
  };
  for (const auto& c : cases) {
    void* state = nullptr;
    const uint8_t* row = TIFFLZWDecompress(c.data.data(), c.size, c.rowLength, state);
    EXPECT_EQ(row != nullptr, c.row) << c.name;
    EXPECT_EQ(state != nullptr, c.row) << c.name;
    EXPECT_EQ(TIFFLZWDecodeFault(state), -1) << c.name;
    TIFFLZWDecompress(nullptr, 0, 0, state);
    EXPECT_EQ(state, nullptr) << c.name;
  }
}

TEST(TIFFLZW, StringsSpanningRowsAreHandedOutRowByRow) {
  // clear, 65, 66, 258 (65 66), 259 (66 65), end: 65 66 65 66 66 65 in rows of 4 and 2
  // cannot be split evenly by codes; rows of 3 take strings across the boundary.
  const auto data = Pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {259, 9}, {257, 9}});
  const auto rows = DecodeRows(data, 3, 3);
  ASSERT_EQ(rows.size(), 2u) << "six bytes make two rows of three; the third cannot be completed";
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{65, 66, 65}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{66, 66, 65}));
}

TEST(TIFFLZW, TenEqualBytesCodeAsTheGrowingStrings) {
  const auto bytes = Encode({std::vector<uint8_t>(10, 7)});
  BitReader r(bytes);
  std::vector<int> codes;
  for (int i = 0; i < 6; ++i) codes.push_back(r.Get(9));
  EXPECT_EQ(codes, (std::vector<int>{256, 7, 258, 259, 260, 257}));
  EXPECT_EQ(bytes.size(), 7u) << "54 bits padded with zeros to 7 bytes";
  EXPECT_EQ(bytes.back() & 0x03, 0) << "padding bits are zero";
}

TEST(TIFFLZW, RoundTripsOverTableClearsAndWidths) {
  struct Case {
    const char* name;
    int rowLength, rows, levels;
  };
  const Case cases[] = {
      {"noise, many table clears", 1000, 60, 256},
      {"few levels, long strings", 777, 40, 3},
      {"single-byte rows", 1, 500, 256},
      {"one long row", 200000, 1, 16},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < c.rows; ++y) rows.push_back(tifftest::Noise(size_t(c.rowLength), uint32_t(y * 31 + 5), c.levels));
    bool abort = false;
    const auto coded = Encode(rows, &abort);
    EXPECT_FALSE(abort) << c.name;
    const auto back = DecodeRows(coded, c.rowLength, c.rows);
    ASSERT_EQ(back.size(), rows.size()) << c.name;
    for (size_t y = 0; y < rows.size(); ++y) ASSERT_EQ(back[y], rows[y]) << c.name << ", row " << y;
  }
}

TEST(TIFFLZW, DamagedStripsGiveNoRowAndNeverReadPastTheirEnd) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 20; ++y) rows.push_back(tifftest::Noise(300, uint32_t(y + 1), 5));
  const auto coded = Encode(rows);
  // Cut short (3 bytes are more than the end code and its padding): the rows
  // the remaining codes hold come back, then nothing.
  for (size_t keep : {size_t(0), size_t(1), coded.size() / 3, coded.size() - 3}) {
    std::vector<uint8_t> cut(coded.begin(), coded.begin() + long(keep));
    cut.shrink_to_fit();  // the sanitizers see any read past the kept bytes
    const auto back = DecodeRows(cut, 300, 20);
    EXPECT_LT(back.size(), rows.size()) << "kept " << keep;
    for (size_t y = 0; y < back.size(); ++y) EXPECT_EQ(back[y], rows[y]) << "kept " << keep << ", row " << y;
  }
  // Garbage codes end the strip without a crash.
  const auto garbage = tifftest::Noise(5000, 99);
  const auto back = DecodeRows(garbage, 64, 100);
  EXPECT_LT(back.size(), 100u);
}

TEST(TIFFLZW, AShortWriteSetsTheAbortFlag) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 50; ++y) rows.push_back(tifftest::Noise(2000, uint32_t(y)));
  for (int64_t limit : {0, 100, 20000}) {
    tifftest::ShortStream s(limit);
    bool abort = false;
    void* state = nullptr;
    for (const auto& r : rows) TIFFLZWCompress(r.data(), int(r.size()), s, state, &abort);
    TIFFLZWCompress(nullptr, 0, s, state, &abort);
    EXPECT_TRUE(abort) << "limit " << limit;
  }
}

namespace {
// Keeps the size of every write it is given.
class WriteLog : public TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    sizes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> sizes;
};
}  // namespace

TEST(TIFFLZW, CodedBytesReachTheStreamIn254ByteBlocks) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 20; ++y) rows.push_back(tifftest::Noise(1500, uint32_t(100 + y)));
  const std::vector<uint8_t> whole = Encode(rows);
  WriteLog log;
  void* state = nullptr;
  for (const auto& r : rows) TIFFLZWCompress(r.data(), int(r.size()), log, state, nullptr);
  // Nothing is written before a block is full.
  EXPECT_TRUE(log.sizes.empty() || log.sizes.front() == 254);
  TIFFLZWCompress(nullptr, 0, log, state, nullptr);
  ASSERT_GT(whole.size(), 254u * 10);
  ASSERT_EQ(log.sizes.size(), (whole.size() + 253) / 254);
  for (size_t i = 0; i + 1 < log.sizes.size(); ++i) EXPECT_EQ(log.sizes[i], 254) << "write " << i;
  EXPECT_EQ(log.sizes.back(), int64_t(whole.size() - 254 * (log.sizes.size() - 1)));
  EXPECT_EQ(tifftest::StreamBytes(log), whole);
}
