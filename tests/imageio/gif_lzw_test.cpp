// The GIF LZW coder: what the encoder writes decodes to the same indices,
// code streams built here code by code (deferred clear, codes past the
// table, bad minimum code sizes), sub-block framing and interlace order, and
// the measure of what data decodes to against the decoder itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imageio/gif_lzw.h"
#include "imageio/synthetic_gifs.h"
#include "platform/streams.h"

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int bits, bool interlaced) {
  TMemoryStream s;
  GIFLZWCompress(s, height, width, bits, pixels.data(), interlaced);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Decodes; positionMoved tells whether the decoder accepted the data.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                            bool* positionMoved = nullptr, int64_t* endPosition = nullptr) {
  TMemoryStream s;
  s.WriteBuffer(data.data(), int64_t(data.size()));
  s.SetPosition(0);
  std::vector<uint8_t> out(size_t(width) * height, 0xEE);
  GIFLZWDecompress(s, height, width, out.data(), interlaced);
  if (positionMoved) *positionMoved = s.Position() != 0;
  if (endPosition) *endPosition = s.Position();
  return out;
}

using gifs::CodePacker;

TEST(GifLzw, EncodedIndicesDecodeToTheSame) {
  struct Case {
    int width, height, bits;
    bool interlaced;
    const char* pattern;  // "random", "flat", "ramp"
  };
  const Case cases[] = {
      {1, 1, 1, false, "random"},   {9, 5, 1, false, "random"},   {9, 5, 2, true, "random"},
      {33, 17, 4, false, "ramp"},   {300, 200, 8, false, "random"}, {300, 200, 8, true, "random"},
      {640, 480, 8, false, "flat"}, {257, 3, 7, false, "ramp"},     {2000, 40, 8, false, "ramp"},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(size_t(c.width) * c.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const std::string p = c.pattern;
      uint32_t v = p == "random" ? rng() : (p == "flat" ? 3u : uint32_t(i % 97 + i / 251));
      pixels[i] = uint8_t(v & ((1u << c.bits) - 1));
    }
    const std::vector<uint8_t> data = Encode(pixels, c.width, c.height, c.bits, c.interlaced);
    int64_t end = 0;
    EXPECT_EQ(Decode(data, c.width, c.height, c.interlaced, nullptr, &end), pixels)
        << c.width << "x" << c.height << " " << c.bits << " bits " << c.pattern << (c.interlaced ? " interlaced" : "");
    EXPECT_EQ(end, int64_t(data.size())) << "the decoder stops after the terminator";
  }
}

TEST(GifLzw, EncoderFramesDataInSubBlocksOf254) {
  std::mt19937 rng(3);
  std::vector<uint8_t> pixels(200 * 200);
  for (uint8_t& p : pixels) p = uint8_t(rng());
  const std::vector<uint8_t> data = Encode(pixels, 200, 200, 8, false);
  ASSERT_EQ(data[0], 8);
  size_t at = 1;
  std::vector<int> lengths;
  while (at < data.size() && data[at] != 0) {
    lengths.push_back(data[at]);
    at += 1 + data[at];
  }
  ASSERT_EQ(at, data.size() - 1) << "a 0 length ends the data";
  ASSERT_GT(lengths.size(), 2u);
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 254) << "sub-block " << i;
  EXPECT_LE(lengths.back(), 254);
  EXPECT_GT(lengths.back(), 0);
}

TEST(GifLzw, OneBitPicturesUseMinimumCodeSizeTwo) {
  const std::vector<uint8_t> pixels = {0, 1, 1, 0, 1, 0};
  const std::vector<uint8_t> data = Encode(pixels, 3, 2, 1, false);
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(Decode(data, 3, 2, false), pixels);
}

// Bits of 1 or less count as 2; 9 to 11 bits are written as asked (indices
// below 256 leave the codes above them unused); from 12 bits, whose clear
// code would not fit 12-bit codes, 11.
TEST(GifLzw, TheMinimumCodeSizeWrittenForEachBits) {
  const std::vector<uint8_t> pixels = {0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0};
  const struct {
    int bits, codeSize;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {8, 8}, {9, 9}, {11, 11}, {12, 11}, {16, 11}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> data = Encode(pixels, 4, 3, c.bits, false);
    EXPECT_EQ(data[0], c.codeSize) << c.bits << " bits";
    if (c.codeSize <= 9) { EXPECT_EQ(Decode(data, 4, 3, false), pixels) << c.bits << " bits"; }
  }
}

TEST(GifLzw, InterlacedRowsFollowTheFourPasses) {
  std::vector<int> order;
  int pass = 0;
  for (int row = 0; row < 10; row = GIFNextInterlacedRow(row, pass, 10)) order.push_back(row);
  EXPECT_EQ(order, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  pass = 0;
  EXPECT_GE(GIFNextInterlacedRow(0, pass, 1), 1) << "a one-row picture ends after its row";

  // One pixel per row holding its row number: stored in pass order, read back in place.
  std::vector<uint8_t> rows(10);
  for (int i = 0; i < 10; ++i) rows[size_t(i)] = uint8_t(i);
  const std::vector<uint8_t> data = Encode(rows, 1, 10, 4, true);
  EXPECT_EQ(Decode(data, 1, 10, true), rows);
  EXPECT_NE(Decode(data, 1, 10, false), rows) << "the same data read without interlace comes in pass order";
}

TEST(GifLzw, KnownCodeStreams) {
  // m = 2: clear, 1, 1, 6 (= "1 1" added as 6), 2, end -> pixels 1 1 1 1 2.
  CodePacker p(2);
  p.Clear();
  p.Code(1);
  p.Code(1);
  p.Code(6);
  p.Code(2);
  p.End();
  EXPECT_EQ(Decode(p.Data(), 5, 1, false), (std::vector<uint8_t>{1, 1, 1, 1, 2}));

  // The code equal to the next free one: "previous + its first pixel".
  CodePacker q(2);
  q.Clear();
  q.Code(3);
  q.Code(6);  // 3 3
  q.Code(7);  // 3 3 3
  q.End();
  EXPECT_EQ(Decode(q.Data(), 6, 1, false), (std::vector<uint8_t>{3, 3, 3, 3, 3, 3}));
}

TEST(GifLzw, FullTableWithoutClearKeepsDecoding) {
  // 8-bit literal codes until the table is full, then more literals without
  // a clear code: the format allows the encoder to defer the clear.
  CodePacker p(8);
  p.Clear();
  std::vector<uint8_t> expected;
  int i = 0;
  while (p.Next() < 4096) {
    p.Code(i % 256);
    expected.push_back(uint8_t(i % 256));
    ++i;
  }
  for (int k = 0; k < 500; ++k) {
    p.Code((k * 7) % 256);
    expected.push_back(uint8_t((k * 7) % 256));
  }
  p.End();
  bool moved = false;
  EXPECT_EQ(Decode(p.Data(), int(expected.size()), 1, false, &moved), expected);
  EXPECT_TRUE(moved);
}

// An end code right after a clear ends the data quietly when nothing follows
// it; without any data nothing is written.
TEST(GifLzw, AnEndAfterAClearAtTheVeryEndJustEnds) {
  CodePacker p(2);
  p.Code(1);
  p.Clear();
  p.End();
  bool moved = false;
  std::vector<uint8_t> out = Decode(p.Data(), 3, 1, false, &moved);
  EXPECT_TRUE(moved);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0}));
  out = Decode(gifs::NoData(), 3, 1, false, &moved);
  EXPECT_TRUE(moved);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE})) << "no data: the output is not touched";
}

// A slot of the encoder's table that holds the key 0 ends a probe like an
// empty one, and the new string takes it: after "16 1", "0 0" (probed past
// the first), "32 2" takes the slot of "0 0", so the last "0 0" is sent as
// two codes.
TEST(GifLzw, EncoderProbesStopAtTheKeyZero) {
  const std::vector<uint8_t> pixels = {16, 1, 0, 0, 32, 2, 0, 0};
  const std::vector<uint8_t> data = Encode(pixels, int(pixels.size()), 1, 8, false);
  ASSERT_GE(data.size(), 3u);
  // Codes of 9 bits, least significant bit first, in the first sub-block.
  std::vector<int> codes;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 2; i < size_t(2 + data[1]); ++i) {
    bits |= uint32_t(data[i]) << count;
    count += 8;
    while (count >= 9) {
      codes.push_back(int(bits & 511));
      bits >>= 9;
      count -= 9;
    }
  }
  EXPECT_EQ(codes, (std::vector<int>{256, 16, 1, 0, 0, 32, 2, 0, 0, 257}));
  EXPECT_EQ(Decode(data, int(pixels.size()), 1, false), pixels);
}

TEST(GifLzw, BadDataSetsThePositionBack) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  CodePacker past(2);
  past.Clear();
  past.Code(1);
  past.Code(7);  // the next free code is 6
  past.End();
  CodePacker afterLast(2);  // four pixels, then a code not in the table
  afterLast.Clear();
  for (int i = 0; i < 4; ++i) afterLast.Code(1);
  afterLast.Code(15);  // the next free code is 9
  afterLast.End();
  CodePacker endedEarly(2);  // an end right after a clear, with codes after it
  endedEarly.Clear();
  endedEarly.End();
  for (int i = 0; i < 8; ++i) endedEarly.Code(1);
  const Case cases[] = {
      {"minimum code size 10", {10, 2, 0x00, 0x01, 0}},
      {"minimum code size 1", {1, 2, 0x00, 0x01, 0}},
      {"code past the table", past.Data()},
      {"empty stream", {}},
      {"end code after a clear with data left", endedEarly.Data()},
      {"code past the table after the picture's last pixel", afterLast.Data()},
  };
  for (const Case& c : cases) {
    bool moved = true;
    Decode(c.data, 4, 1, false, &moved);
    EXPECT_FALSE(moved) << c.name;
  }
}

TEST(GifLzw, MorePixelsThanThePictureKeepsTheFirst) {
  std::vector<uint8_t> pixels(30);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4);
  const std::vector<uint8_t> data = Encode(pixels, 30, 1, 2, false);
  const std::vector<uint8_t> out = Decode(data, 4, 3, false);
  EXPECT_EQ(out, std::vector<uint8_t>(pixels.begin(), pixels.begin() + 12));
}

TEST(GifLzw, DataCutShortLeavesTheRestZero) {
  std::vector<uint8_t> pixels(64 * 64);
  std::mt19937 rng(11);
  for (uint8_t& p : pixels) p = uint8_t(rng() % 200 + 1);
  std::vector<uint8_t> data = Encode(pixels, 64, 64, 8, false);
  data.resize(data.size() / 2);
  bool moved = false;
  const std::vector<uint8_t> out = Decode(data, 64, 64, false, &moved);
  EXPECT_TRUE(moved) << "what was there is taken";
  EXPECT_EQ(out[0], pixels[0]);
  EXPECT_EQ(out.back(), 0) << "pixels the data does not reach are 0";
}

// The measure counts the pixels the decoder stores, without storing them:
// pictures whose indices are never 0, whole or cut short, decode into a
// buffer longer than they are to as many non-zero pixels as it counts; a
// limit caps the count; data a decoder refuses is said to be so.
TEST(GifLzw, TheMeasureCountsWhatTheDecoderStores) {
  std::mt19937 rng(5);
  std::vector<uint8_t> noisy(64 * 64), solid(300 * 300, 3);
  for (uint8_t& p : noisy) p = uint8_t(rng() % 200 + 1);
  const std::vector<uint8_t> noisyData = Encode(noisy, 64, 64, 8, false), solidData = Encode(solid, 300, 300, 2, false);
  auto cut = [](std::vector<uint8_t> data, size_t bytes) {
    data.resize(bytes);
    return data;
  };
  CodePacker past(2);
  past.Clear();
  past.Code(1);
  past.Code(7);  // the next free code is 6
  past.End();
  CodePacker afterLimit(2);  // four pixels, then a code not in the table
  afterLimit.Clear();
  for (int i = 0; i < 4; ++i) afterLimit.Code(1);
  afterLimit.Code(15);
  afterLimit.End();
  CodePacker deferred(8);  // a full table that goes on without a clear
  deferred.Clear();
  int count = 0;
  for (; deferred.Next() < 4096; ++count) deferred.Code(count % 255 + 1);
  for (int k = 0; k < 500; ++k, ++count) deferred.Code(k % 255 + 1);
  deferred.End();
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int64_t limit;
    bool decodable;
    int64_t pixels;  // -1: what the decoder stores
  };
  const Case cases[] = {
      {"whole", noisyData, 1 << 20, true, -1},
      {"cut to half", cut(noisyData, noisyData.size() / 2), 1 << 20, true, -1},
      {"cut to 100 bytes", cut(noisyData, 100), 1 << 20, true, -1},
      {"long strings", solidData, 1 << 20, true, -1},
      {"long strings cut short", cut(solidData, solidData.size() / 3), 1 << 20, true, -1},
      {"full table without a clear", deferred.Data(), 1 << 20, true, -1},
      {"capped", noisyData, 100, true, 100},
      {"no code at all", gifs::NoData(), 1 << 20, true, 0},
      {"a code past the table", past.Data(), 1 << 20, false, 1},
      {"a code past the table after the limit", afterLimit.Data(), 4, false, 4},
      {"minimum code size 10", {10, 2, 0x00, 0x01, 0}, 1 << 20, false, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    s.WriteBuffer(c.data.data(), int64_t(c.data.size()));
    s.SetPosition(0);
    const TGIFLZWExtent extent = GIFLZWMeasure(s, c.limit);
    EXPECT_EQ(extent.decodable, c.decodable) << c.name;
    int64_t expected = c.pixels;
    if (expected < 0) {
      const std::vector<uint8_t> out = Decode(c.data, 200000, 1, false);
      expected = std::count_if(out.begin(), out.end(), [](uint8_t v) { return v != 0; });
    }
    EXPECT_EQ(extent.pixels, expected) << c.name;
    EXPECT_EQ(s.Position(), int64_t(c.data.size())) << c.name << ": the stream is left after the data";
  }
}

}  // namespace
