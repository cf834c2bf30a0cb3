// The GIF image data encoders: code sizes, clear codes, sub-block packing,
// interlaced pixel order, and pixels that decode back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/gif_encoders.h"
#include "formats/gif_types.h"
#include "gif_test_decoder.h"
#include "platform/streams.h"

namespace {

// Copies everything the stream holds, from its start to its size, whatever its current position.
std::vector<uint8_t> Bytes(const TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

// Chooses the encoder that RoundTrip and the tests run, through the shared TGIFEncoder interface.
enum class Kind { LZW, RLE };

// Encodes and decodes again; the frame holds the codes read and the pixels.
giftest::Frame RoundTrip(Kind kind, const std::vector<uint8_t>& pixels, int width, int height, int bits,
                         bool interlaced = false, int colours = -1) {
  TMemoryStream stream;
  TLZWEncoder lzw;
  TRLEEncoder rle;
  // Both encoders are built on the stack, so the base reference stays valid for the whole Encode
  // call, whichever one is picked.
  TGIFEncoder& encoder = kind == Kind::LZW ? static_cast<TGIFEncoder&>(lzw) : rle;
  // When no colour count is given it is 1 << max(bits, 1): bits 0 or 1 give 2 colours, bits 8 give
  // 256. Encode takes the height before the width.
  encoder.Encode(stream, uint8_t(bits), colours < 0 ? 1 << std::max(bits, 1) : colours, pixels.data(), interlaced,
                 height, width);
  giftest::Frame frame;
  frame.width = width;
  frame.height = height;
  // 0x40 is the interlace bit of the image descriptor's packed field, so the decoder reads the
  // rows in pass order.
  frame.flags = interlaced ? 0x40 : 0;
  const std::vector<uint8_t> data = Bytes(stream);
  const int used = giftest::DecodeImageData(data, 0, frame);
  // Checks that the decoder stopped exactly at the end of the encoded bytes, which means the block
  // ended with its zero-length terminator.
  EXPECT_EQ(used, int(data.size())) << "the block decodes and ends with its terminator";
  return frame;
}

// Gives the same indices for the same seed, each below `colours` through the modulo, so a failure
// can be repeated.
std::vector<uint8_t> Noise(size_t n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& p : v) p = uint8_t(rng() % unsigned(colours));
  return v;
}

TEST(GIFEncoders, TwoColoursUseMinimumCodeSizeTwoAndThreeBitCodes) {
  const std::vector<uint8_t> pixels = {0, 1, 1, 0};
  for (Kind kind : {Kind::LZW, Kind::RLE}) {
    const giftest::Frame f = RoundTrip(kind, pixels, 4, 1, 1, false, 2);
    // A one-bit picture still gets the smallest code size GIF allows, 2. That makes the clear code
    // 4, the end code 5 and the first codes 3 bits wide.
    EXPECT_EQ(f.minCodeSize, 2);
    ASSERT_FALSE(f.codes.empty());
    EXPECT_EQ(f.codes.front().code, 4) << "clear code";
    EXPECT_EQ(f.codes.front().width, 3);
    EXPECT_EQ(f.codes.back().code, 5) << "end code";
    // codes[1] is the first pixel code. It is still 3 bits because the table has not grown past 8
    // entries.
    EXPECT_EQ(f.codes[1].width, 3);
    EXPECT_EQ(f.pixels, pixels);
  }
}

TEST(GIFEncoders, CodeSizesUpToElevenAreWrittenAsGiven) {
  // Nine to eleven bits still leave room for the 12-bit codes; above that the
  // clear code would not fit and eleven is used.
  const std::vector<uint8_t> pixels = Noise(2000, 256, 3);
  struct Case {
    int bits, written;
  };
  // For 11 bits the clear code is 1 << 11 = 2048. For 12 bits it is checked against 1 << 11 as
  // well, since 11 is written instead.
  for (const Case& c : {Case{9, 9}, Case{11, 11}, Case{12, 11}}) {
    for (Kind kind : {Kind::LZW, Kind::RLE}) {
      const giftest::Frame f = RoundTrip(kind, pixels, 50, 40, c.bits, false, 256);
      EXPECT_EQ(f.minCodeSize, c.written) << c.bits;
      ASSERT_FALSE(f.codes.empty());
      EXPECT_EQ(f.codes.front().code, 1 << c.written) << "clear code";
      EXPECT_EQ(f.pixels, pixels) << c.bits << " " << int(kind);
    }
  }
}

TEST(GIFEncoders, OnePixelIsClearPixelEnd) {
  for (Kind kind : {Kind::LZW, Kind::RLE}) {
    const giftest::Frame f = RoundTrip(kind, {3}, 1, 1, 2);
    // Exactly three codes: a single pixel never makes a string-table entry worth sending.
    ASSERT_EQ(f.codes.size(), 3u);
    EXPECT_EQ(f.codes[0].code, 4);
    EXPECT_EQ(f.codes[1].code, 3);
    EXPECT_EQ(f.codes[2].code, 5);
    // 3-bit codes 100, 011, 101 least significant first: 0b01_011_100, 0b1.
    ASSERT_EQ(f.subBlocks.size(), 1u);
    EXPECT_EQ(f.subBlocks[0], (std::vector<uint8_t>{0x5C, 0x01}));
  }
}

TEST(GIFEncoders, LongVariedFrameClearsAtTheLastCodeAndStaysAtTwelveBits) {
  const int w = 300, h = 200;
  // 60,000 noisy pixels fill the 4,096-entry table many times over, so there must be clears
  // part-way through.
  const std::vector<uint8_t> pixels = Noise(size_t(w) * h, 256, 7);
  const giftest::Frame f = RoundTrip(Kind::LZW, pixels, w, h, 8);
  EXPECT_EQ(f.pixels, pixels);
  int clears = 0, widest = 0;
  // Starts at 1 to skip the clear code that opens the stream, so codes[i - 1] is always valid.
  for (size_t i = 1; i < f.codes.size(); ++i) {
    widest = std::max(widest, f.codes[i].width);
    if (f.codes[i].code == 256) {
      ++clears;
      EXPECT_EQ(f.codes[i].width, 12) << "a clear in mid-stream comes at 12 bits";
      EXPECT_EQ(f.codes[i - 1].width, 12);
      if (i + 1 < f.codes.size()) {
        EXPECT_EQ(f.codes[i + 1].width, 9) << "and the width starts again";
      }
    }
  }
  EXPECT_GT(clears, 0);
  // The widest code must be exactly 12: the width grows up to the GIF limit and never past it.
  EXPECT_EQ(widest, 12);
}

TEST(GIFEncoders, DecodedPixelsMatchForManyShapes) {
  struct Case {
    int w, h, bits, colours;
    bool interlaced;
    unsigned seed;
  } cases[] = {{1, 1, 2, 4, false, 1},   {7, 3, 2, 4, true, 2},    {64, 64, 3, 8, false, 3},
               {33, 17, 4, 16, true, 4}, {128, 90, 8, 256, false, 5}, {5, 5, 8, 2, true, 6}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels = Noise(size_t(c.w) * c.h, c.colours, c.seed);
    // Some long runs between the noise.
    for (size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = uint8_t(c.colours - 1);
    for (Kind kind : {Kind::LZW, Kind::RLE}) {
      // The colour count is not passed, so RoundTrip uses a table of 1 << bits entries. The {5, 5,
      // 8, 2} case encodes two-colour noise against 256 entries.
      const giftest::Frame f = RoundTrip(kind, pixels, c.w, c.h, c.bits, c.interlaced);
      EXPECT_EQ(f.pixels, pixels) << c.w << "x" << c.h << " bits " << c.bits << (kind == Kind::LZW ? " LZW" : " RLE");
    }
  }
}

TEST(GIFEncoders, RunLengthDataDecodesForLongAndRepeatedRuns) {
  // Runs long enough to need several clears and the reuse of run codes.
  struct Case {
    int bits;
    std::vector<std::pair<int, int>> runs;  // value, length
    bool longRuns;                          // mostly long runs: far fewer codes than pixels
  } cases[] = {
      {8, {{5, 100000}}, true},
      {2, {{1, 5000}, {2, 3}, {1, 5000}, {1, 1}, {3, 7}, {1, 12345}}, true},
      {4, {{0, 2}, {0, 0}, {9, 300}, {2, 1}, {9, 299}, {9, 1}, {2, 90000}}, true},
      {3, {{7, 1}, {6, 2}, {5, 3}, {4, 4}, {3, 50}, {4, 4}, {3, 50}}, false},
      // 1 + 2 + ... + 4,089 pixels: the last run code of the build forces a
      // clear, so the run codes are gone when the value comes back.
      {2, {{1, 4089 * 4090 / 2}, {2, 1}, {1, 5}}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    // A run of length 0, as in {0, 0}, adds nothing, so two runs of the same value around it join
    // into one.
    for (auto [v, n] : c.runs) pixels.insert(pixels.end(), size_t(n), uint8_t(v));
    const int w = 100;
    // Pads with zeros to whole 100-pixel rows. The second case has 22,356 pixels and becomes
    // 22,400, so h = 224.
    pixels.resize((pixels.size() + w - 1) / w * w, 0);
    const int h = int(pixels.size()) / w;
    const giftest::Frame f = RoundTrip(Kind::RLE, pixels, w, h, c.bits);
    EXPECT_EQ(f.pixels, pixels) << "bits " << c.bits;
    for (const auto& code : f.codes) EXPECT_LE(code.width, 12);
    if (c.longRuns) {
      // Long runs must cost fewer than one code per 50 pixels. Without reused run codes this bound
      // fails.
      EXPECT_LT(f.codes.size(), pixels.size() / 50) << "bits " << c.bits;
    }
  }
}

TEST(GIFEncoders, InterlacedRowsComeInPassOrder) {
  struct Case {
    int height;
    std::vector<int> rows;
  } cases[] = {{1, {0}}, {2, {0, 1}}, {5, {0, 4, 2, 1, 3}}, {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}};
  for (const Case& c : cases) {
    // Each row holds its own number: the data order shows the row order.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < c.height; ++y) pixels.insert(pixels.end(), 3, uint8_t(y));
    TMemoryStream stream;
    TLZWEncoder encoder;
    // Bits 4 and 16 colours, interlaced, then height and a width of 3. Every row number below 9
    // fits in the table.
    encoder.Encode(stream, 4, 16, pixels.data(), true, c.height, 3);
    giftest::Frame f;
    f.width = 3;
    f.height = c.height;
    const std::vector<uint8_t> data = Bytes(stream);
    ASSERT_GT(giftest::DecodeImageData(data, 0, f), 0);  // decoded as not interlaced: data order
    std::vector<int> order;
    // Reads the first pixel of each row in data order. Since it holds the source row number,
    // `order` lists the rows in the order they were written.
    for (int r = 0; r < c.height; ++r) order.push_back(f.pixels[size_t(r) * 3]);
    EXPECT_EQ(order, c.rows) << "height " << c.height;
  }
}

TEST(GIFEncoders, APixelOutsideTheTableIsRefused) {
  const std::vector<uint8_t> pixels = {0, 1, 2, 5};
  for (Kind kind : {Kind::LZW, Kind::RLE}) {
    TMemoryStream stream;
    TLZWEncoder lzw;
    TRLEEncoder rle;
    TGIFEncoder& encoder = kind == Kind::LZW ? static_cast<TGIFEncoder&>(lzw) : rle;
    try {
      // Index 5 does not fit a 4-entry table, so both encoders must throw before the call returns.
      encoder.Encode(stream, 2, 4, pixels.data(), false, 1, 4);
      ADD_FAILURE() << "no error";
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "Color not in color table");
    }
  }
}

TEST(GIFEncoders, SubBlocksHoldAtMost255Bytes) {
  struct Case {
    int bytes;
    std::vector<int> blocks;  // length bytes as written, the terminator not counted
  } cases[] = {{1, {1}}, {255, {255}}, {256, {255, 1}}, {600, {255, 255, 90}}};
  for (const Case& c : cases) {
    TMemoryStream target;
    {
      TGIFWriter writer(target);
      for (int i = 0; i < c.bytes; ++i) writer.PutByte(uint8_t(i));
      // Flush writes the partly filled last sub-block. The scope then ends the writer before the
      // bytes are inspected.
      writer.Flush();
    }
    std::vector<int> blocks;
    const uint8_t* p = target.Memory();
    int64_t at = 0, data = 0;
    // Walks length byte by length byte. `data` carries on across blocks, so a byte lost or
    // repeated at a block boundary breaks the count. A zero terminator would show up in `blocks`,
    // so the expected lists show that Flush writes none.
    while (at < target.Size()) {
      blocks.push_back(p[at]);
      for (int i = 0; i < p[at]; ++i) EXPECT_EQ(p[at + 1 + i], uint8_t(data++));
      at += 1 + p[at];
    }
    EXPECT_EQ(blocks, c.blocks) << c.bytes << " bytes";
  }
}

TEST(GIFEncoders, TheBareStreamRefusesEveryOperationButTheWriterWrites) {
  // Only the writer's own write works; position and size are seeks too.
  TMemoryStream target;
  // A bare TGIFStream and a writer share one target. Every stream operation except the writer's
  // Write is expected to throw.
  TGIFStream bare(target);
  TGIFWriter writer(target);
  uint8_t b = 0;
  struct Case {
    const char* name;
    std::function<void(TStream&)> op;
  } cases[] = {
      {"read", [&](TStream& s) { s.Read(&b, 1); }},
      {"write", [&](TStream& s) { s.Write(&b, 1); }},
      {"seek", [](TStream& s) { s.Seek(0, TSeekOrigin::soBeginning); }},
      {"set position", [](TStream& s) { s.SetPosition(0); }},
      {"position", [](TStream& s) { (void)s.Position(); }},
      {"size", [](TStream& s) { (void)s.Size(); }},
      {"set size", [](TStream& s) { s.SetSize(0); }},
  };
  for (const Case& c : cases) {
    for (TStream* s : {static_cast<TStream*>(&bare), static_cast<TStream*>(&writer)}) {
      const bool isWriter = s == &writer;
      if (isWriter && std::string(c.name) == "write") {
        // The only call allowed to succeed. It takes the one byte.
        EXPECT_EQ(s->Write(&b, 1), 1);
        continue;
      }
      try {
        c.op(*s);
        ADD_FAILURE() << c.name << (isWriter ? " on the writer" : " on the bare stream");
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid stream operation") << c.name;
      }
    }
  }
  // The writer is still alive here, so the byte it accepted sits in its buffer and the target is
  // still empty.
  EXPECT_EQ(target.Size(), 0) << "nothing reaches the target before the sub-block is full or flushed";
}

TEST(GIFEncoders, AnEmptyFrameIsJustTheEndCode) {
  TMemoryStream stream;
  TLZWEncoder encoder;
  // No pixels and a zero size, so a null pixel pointer is passed.
  encoder.Encode(stream, 2, 4, nullptr, false, 0, 0);
  // Code size 2, one sub-block with the 3-bit end code 5, terminator.
  EXPECT_EQ(Bytes(stream), (std::vector<uint8_t>{2, 1, 5, 0}));
}

}  // namespace

namespace {

// Keys (prefix shl 8 or pixel, 20 bits) whose chain starts at `slot`.
std::vector<uint32_t> KeysStartingAt(int slot, size_t count) {
  std::vector<uint32_t> keys;
  // Searches the whole 20-bit key space in order and stops after `count` matches. It returns fewer
  // if the slot has fewer keys.
  for (uint32_t key = 0; key < (1u << 20) && keys.size() < count; ++key)
    if (THashTable::FirstSlot(key) == slot) keys.push_back(key);
  return keys;
}

}  // namespace

TEST(GIFEncoders, StringTableChainsStepBackByTheDistanceToTheEnd) {
  struct Case {
    uint32_t key;
    int first;
  };
  // (key xor (key shr 4)) mod 8,009.
  for (const Case& c : {Case{0, 0}, Case{0x12345, 6112}, Case{0xFFFFF, 5942}, Case{8009, 7869}})
    EXPECT_EQ(THashTable::FirstSlot(c.key), c.first) << c.key;
  struct Step {
    int from, to;
  };
  // h - (8,009 - h), wrapping below 0: from slot 0 the next is 8,008.
  for (const Step& s : {Step{0, 8008}, Step{1, 2}, Step{100, 200}, Step{4004, 8008}, Step{5000, 1991},
                        Step{8008, 8007}})
    EXPECT_EQ(THashTable::NextSlot(s.from), s.to) << s.from;
}

TEST(GIFEncoders, StringTableKeysThatMeetTakeTheNextSlotsOfTheirChain) {
  for (const int start : {0, 100, 5000, 8008}) {
    THashTable table;
    // Four keys whose chains all begin at `start`, so each insert after the first meets an
    // occupied slot.
    const std::vector<uint32_t> keys = KeysStartingAt(start, 4);
    ASSERT_EQ(keys.size(), 4u);
    int slot = start;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(table.Lookup(keys[i]), -1) << "not inserted yet";
      // Codes from 258 onward are used here, the first that follow an 8-bit table's clear and end
      // codes.
      ASSERT_TRUE(table.Insert(keys[i], int(258 + i)));
      // Each key lands one chain step further than the last. The slot packs the 20-bit key above a
      // 12-bit code, and 20 + 12 fills 32 bits.
      EXPECT_EQ(table.Slot(slot), (keys[i] << 12) | uint32_t(258 + i)) << "start " << start << ", key " << i;
      slot = THashTable::NextSlot(slot);
    }
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.Lookup(keys[i]), int(258 + i));
    table.Clear();
    for (uint32_t key : keys) EXPECT_EQ(table.Lookup(key), -1) << "cleared";
    // Clear must leave the start slot reading as empty, not just make lookups miss.
    EXPECT_TRUE(THashTable::Empty(table.Slot(start)));
  }
}
