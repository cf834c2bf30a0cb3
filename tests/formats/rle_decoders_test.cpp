// The run-length decoders: packet rules of each, packets that cross the end
// of the target or of the data, and the Targa encoder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/rle_decoders.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Written after each target; any other value there afterwards means a decoder wrote past its room.
constexpr uint8_t kGuard = 0xA5;

struct Decoded {
  Bytes out;             // the target, guard bytes removed
  int64_t sourceMoved;   // how far the source pointer was written back
  bool guardIntact;
};

// Decodes into a target of `room` bytes followed by guard bytes.
Decoded DecodeInto(TDecoder& d, const Bytes& packed, int64_t room, int64_t unpackedSize, uint8_t fill = 0) {
  // Sixteen guard bytes follow the `room` target bytes. The target itself starts as `fill`, so
  // bytes the decoder never writes show as that value (0 by default).
  Bytes target(size_t(room) + 16, kGuard);
  std::fill(target.begin(), target.begin() + room, fill);
  const uint8_t* s = packed.data();
  uint8_t* t = target.data();
  // DecodeData takes both pointers by reference. `s` shows how far the source was consumed, and
  // `t` is checked below to still be where it was.
  d.DecodeData(s, t, int64_t(packed.size()), unpackedSize);
  Decoded r;
  r.sourceMoved = s - packed.data();
  r.guardIntact = std::all_of(target.begin() + room, target.end(), [](uint8_t b) { return b == kGuard; });
  EXPECT_EQ(t, target.data()) << "no decoder of this family writes the target pointer back";
  // The guard bytes are cut off only after they have been checked.
  target.resize(size_t(room));
  r.out = target;
  return r;
}

struct PacketCase {
  const char* what;
  std::function<std::unique_ptr<TDecoder>()> make;
  Bytes packed;
  int64_t room;      // target bytes
  int64_t unpacked;  // the unpacked size passed (pixels for Targa)
  Bytes expected;
  int64_t sourceMoved;  // -1: the pointer is not written back
};

// The constructor arguments are captured by value, so each call of the returned function builds a
// fresh decoder and the cases share no state.
template <class D, class... A>
std::function<std::unique_ptr<TDecoder>()> Make(A... a) {
  return [=] { return std::make_unique<D>(a...); };
}

TEST(RunLengthDecoders, PacketRules) {
  // Targa: 0x82 is a run of 3 pixels (low 7 bits + 1) and 0x00 a literal of 1, so 4 pixels fill 12
  // bytes and all 8 source bytes are used. A Targa run cut at the row end leaves the source just
  // after the run's value (2). A cut literal leaves it after all of its bytes (6).
  const std::vector<PacketCase> cases = {
      {"Targa 24-bit run then literal", Make<TTargaRLEDecoder>(24),
       {0x82, 1, 2, 3, 0x00, 4, 5, 6}, 12, 4, {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}, 8},
      {"Targa 16-bit keeps the byte order", Make<TTargaRLEDecoder>(15), {0x81, 0x34, 0x12}, 4, 2, {0x34, 0x12, 0x34, 0x12}, 3},
      {"Targa run across the row end", Make<TTargaRLEDecoder>(8), {0x85, 7, 0x00, 9}, 3, 3, {7, 7, 7}, 2},
      {"Targa literal across the row end", Make<TTargaRLEDecoder>(8), {0x04, 1, 2, 3, 4, 5}, 3, 3, {1, 2, 3}, 6},
      {"Targa data cut short", Make<TTargaRLEDecoder>(24), {0x01, 1, 2, 3, 4}, 6, 2, {1, 2, 3, 0, 0, 0}, 5},
      {"PackBits literal, skip, literal", Make<TPackbitsRLEDecoder>(), {0x02, 1, 2, 3, 0x80, 0x01, 4, 5}, 5, 5,
       {1, 2, 3, 4, 5}, -1},
      {"PackBits run cut to the output", Make<TPackbitsRLEDecoder>(), {0xFD, 9, 0x00, 8}, 2, 2, {9, 9}, -1},
      {"PackBits literal longer than the data", Make<TPackbitsRLEDecoder>(), {0x05, 1, 2}, 6, 6, {1, 2, 0, 0, 0, 0}, -1},
      {"PackBits run without its byte", Make<TPackbitsRLEDecoder>(), {0x01, 1, 2, 0xFE}, 5, 5, {1, 2, 0, 0, 0}, -1},
      {"PCX run", Make<TPCXRLEDecoder>(), {0xC3, 0x55}, 3, 3, {0x55, 0x55, 0x55}, -1},
      {"PCX empty run and a plain byte", Make<TPCXRLEDecoder>(), {0xC0, 0x55, 0x3F}, 2, 2, {0x3F, 0}, -1},
      {"PCX run cut to the output", Make<TPCXRLEDecoder>(), {0xFF, 0x11}, 4, 4, {0x11, 0x11, 0x11, 0x11}, -1},
      {"PCX run header at the end", Make<TPCXRLEDecoder>(), {0x01, 0xC5}, 3, 3, {1, 0, 0}, -1},
      {"SGI 8-bit", Make<TSGIRLEDecoder>(8), {0x83, 'a', 'b', 'c', 0x02, 'd', 0x00}, 5, 5, {'a', 'b', 'c', 'd', 'd'}, -1},
      {"SGI 16-bit literal then run", Make<TSGIRLEDecoder>(16),
       {0x00, 0x82, 0x01, 0x02, 0x03, 0x04, 0x00, 0x02, 0x05, 0x06, 0x00, 0x00}, 8, 8,
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x05, 0x06}, -1},
      {"SGI run across the end", Make<TSGIRLEDecoder>(8), {0x7F, 3, 0x00}, 4, 4, {3, 3, 3, 3}, -1},
      {"SGI literal across the end", Make<TSGIRLEDecoder>(8), {0x86, 1, 2, 3, 4, 5, 6, 0x00}, 3, 3, {1, 2, 3}, -1},
      {"SGI without terminator", Make<TSGIRLEDecoder>(8), {0x82, 1}, 3, 3, {1, 0, 0}, -1},
      {"Dr. Halo row", Make<TCUTRLEDecoder>(), {0x07, 0x00, 0x03, 1, 2, 3, 0x82, 7, 0x00, 0xEE}, 5, 5, {1, 2, 3, 7, 7},
       9},
      {"Dr. Halo run past the row", Make<TCUTRLEDecoder>(), {0x04, 0x00, 0x8A, 5, 0x00, 0xEE}, 4, 4, {5, 5, 5, 5}, 5},
      {"Dr. Halo literal past the row", Make<TCUTRLEDecoder>(), {0x06, 0x00, 0x05, 1, 2, 3, 4, 5, 0x00}, 2, 2, {1, 2}, 9},
      {"Dr. Halo without terminator", Make<TCUTRLEDecoder>(), {0x03, 0x00, 0x03, 1}, 3, 3, {1, 0, 0}, 4},
      {"Paint Shop Pro", Make<TPSPRLEDecoder>(), {0x83, 9, 0x02, 1, 2}, 5, 5, {9, 9, 9, 1, 2}, -1},
      {"Paint Shop Pro run past the end", Make<TPSPRLEDecoder>(), {0xFF, 9}, 3, 3, {9, 9, 9}, -1},
      {"Paint Shop Pro literal cut short", Make<TPSPRLEDecoder>(), {0x05, 1, 2}, 4, 4, {1, 2, 0, 0}, -1},
      {"RLA", Make<TRLADecoder>(), {0x02, 7, 0xFE, 1, 2}, 5, 5, {7, 7, 7, 1, 2}, -1},
      {"RLA run past the end", Make<TRLADecoder>(), {0x7F, 7}, 3, 3, {7, 7, 7}, -1},
      {"RLA literal cut short", Make<TRLADecoder>(), {0x80, 1, 2}, 4, 4, {1, 2, 0, 0}, -1},
  };
  // PackBits: n below 128 copies n + 1 bytes, 0x80 is skipped, and 0xFD repeats the next byte 4
  // times. PCX: a byte with both top bits set repeats the next byte by its low 6 bits (0xC0 none,
  // 0xFF 63). SGI: high bit set means a literal, else a run, and 0 ends; 16-bit counts are
  // big-endian words. Dr. Halo: a 2-byte row length, then SGI-like packets; the source stops just
  // after the row's 0x00, or at the data's end. PSP: above 0x80, a run of count − 0x80. RLA:
  // signed, non-negative runs of count + 1, negative literals of −count.
  for (const PacketCase& c : cases) {
    auto d = c.make();
    const Decoded r = DecodeInto(*d, c.packed, c.room, c.unpacked);
    EXPECT_EQ(r.out, c.expected) << c.what;
    EXPECT_TRUE(r.guardIntact) << c.what << ": wrote past the target";
    // Decoders that do not write the source back must leave it where it started.
    EXPECT_EQ(r.sourceMoved, c.sourceMoved < 0 ? 0 : c.sourceMoved) << c.what;
  }
}

// Both rows sit in one buffer. The first call leaves `s` at the second row's length bytes, so the
// second call is given only the bytes left. Row 2 is a literal of 4, 5 and a run of one 6.
TEST(RunLengthDecoders, DrHaloWalksConsecutiveRows) {
  const Bytes rows = {0x05, 0x00, 0x03, 1, 2, 3, 0x82, 7, 0x00,  // row 1
                      0x04, 0x00, 0x02, 4, 5, 0x81, 6, 0x00};     // row 2
  TCUTRLEDecoder d;
  const uint8_t* s = rows.data();
  Bytes first(5), second(3);
  uint8_t* t = first.data();
  d.DecodeData(s, t, int64_t(rows.size()), 5);
  t = second.data();
  d.DecodeData(s, t, int64_t(rows.data() + rows.size() - s), 3);
  EXPECT_EQ(first, (Bytes{1, 2, 3, 7, 7}));
  EXPECT_EQ(second, (Bytes{4, 5, 6}));
  EXPECT_EQ(s, rows.data() + rows.size());
}

// Random packed bytes never make a decoder write past its target.
TEST(RunLengthDecoders, RandomDataStaysInsideTheTarget) {
  // The fixed seed makes each failing round reproducible.
  std::mt19937 rng(7);
  const std::vector<std::function<std::unique_ptr<TDecoder>()>> makers = {
      Make<TTargaRLEDecoder>(8),  Make<TTargaRLEDecoder>(16), Make<TTargaRLEDecoder>(24), Make<TTargaRLEDecoder>(32),
      Make<TPackbitsRLEDecoder>(), Make<TPCXRLEDecoder>(),    Make<TSGIRLEDecoder>(8),    Make<TSGIRLEDecoder>(16),
      Make<TCUTRLEDecoder>(),     Make<TPSPRLEDecoder>(),     Make<TRLADecoder>()};
  for (size_t m = 0; m < makers.size(); ++m)
    for (int round = 0; round < 200; ++round) {
      Bytes packed(size_t(rng() % 64));
      for (auto& b : packed) b = uint8_t(rng());
      // Room is a multiple of 4 from 0 to 156 bytes.
      const int64_t room = int64_t(rng() % 40) * 4;
      auto d = makers[m]();
      // The Targa decoder counts pixels: pass as many as the room holds.
      const int64_t unpacked = m < 4 ? room / static_cast<TTargaRLEDecoder&>(*d).PixelBytes() : room;
      const Decoded r = DecodeInto(*d, packed, room, unpacked);
      ASSERT_TRUE(r.guardIntact) << "decoder " << m << " round " << round;
      // The source may not be moved beyond the data it was given.
      ASSERT_LE(r.sourceMoved, int64_t(packed.size())) << "decoder " << m << " round " << round;
    }
}

// The output has room for twice the row plus two bytes. EncodeRow takes the row in pixels and sets
// `stored` to the bytes written, which trims the output.
Bytes Encode(int bits, const Bytes& row) {
  TTargaRLEDecoder d(bits);
  const int p = d.PixelBytes();
  Bytes out(row.size() * 2 + 2);
  uint32_t stored = 0;
  d.EncodeRow(row.data(), out.data(), uint32_t(row.size() / p), stored);
  out.resize(stored);
  return out;
}

TEST(TargaEncoder, PacketsOfKnownRows) {
  EXPECT_EQ(Encode(24, {1, 2, 3}), (Bytes{0x00, 1, 2, 3}));
  Bytes same;
  for (int i = 0; i < 300; ++i) same.insert(same.end(), {9, 8, 7});
  // 300 equal pixels need runs of at most 128: 0xFF twice makes 256, and 0xAB (43 + 1) covers the
  // 44 left.
  EXPECT_EQ(Encode(24, same), (Bytes{0xFF, 9, 8, 7, 0xFF, 9, 8, 7, 0xAB, 9, 8, 7}));
  // 1, 2 is a literal of two (0x01), the three 3s a run (0x82), and 4 a literal of one (0x00).
  EXPECT_EQ(Encode(8, {1, 2, 3, 3, 3, 4}), (Bytes{0x01, 1, 2, 0x82, 3, 0x00, 4}));
  // At 16 bits the row is two equal pixels, so it packs as a run of two.
  EXPECT_EQ(Encode(16, {1, 0, 1, 0}), (Bytes{0x81, 1, 0}));
  Bytes distinct;
  for (int i = 0; i < 130; ++i) distinct.push_back(uint8_t(i));
  const Bytes enc = Encode(8, distinct);
  // 130 distinct bytes give a literal of 128 (header 127), then at index 129 a literal of the last
  // 2 (header 1): 1 + 128 + 1 + 2 = 132.
  ASSERT_EQ(enc.size(), 132u);
  EXPECT_EQ(enc[0], 127);
  EXPECT_EQ(enc[129], 1);
}

// The encoder's measures. Pixels of a case differ only in their last byte, so
// a comparison of fewer bytes than the pixel's would find false runs.
TEST(TargaEncoder, RunMeasuresOverWholePixels) {
  struct Case {
    const char* what;
    int pixelSize;
    std::vector<uint8_t> lastBytes;  // one per pixel
    uint32_t raw, equal;
  };
  const std::vector<Case> cases = {
      {"one pixel left", 3, {5}, 1, 1},
      {"no equal neighbours", 3, {1, 2, 3, 2}, 4, 1},
      {"equal pair after two", 3, {1, 2, 3, 3, 4}, 2, 1},
      {"starts with a run", 4, {7, 7, 7, 8}, 0, 3},
      {"run to the end", 2, {6, 6}, 0, 2},
      {"one byte pixels", 1, {1, 2, 2}, 1, 1},
  };
  for (const Case& c : cases) {
    Bytes pixels;
    for (uint8_t last : c.lastBytes) {
      // Every byte but the last of a pixel is 0x11, so only a whole-pixel comparison can tell the
      // pixels apart.
      for (int k = 0; k + 1 < c.pixelSize; ++k) pixels.push_back(0x11);
      pixels.push_back(last);
    }
    const auto n = uint32_t(c.lastBytes.size());
    // RawRunLength counts the pixels before the first pair of equal neighbours ({1, 2, 3, 3, 4}
    // gives 2). EqualRunLength counts the equal pixels at the start ({7, 7, 7, 8} gives 3).
    EXPECT_EQ(RawRunLength(pixels.data(), n, c.pixelSize), c.raw) << c.what;
    EXPECT_EQ(EqualRunLength(pixels.data(), n, c.pixelSize), c.equal) << c.what;
  }
  const uint8_t pixel[4] = {0x78, 0x56, 0x34, 0x12};
  // ReadPixelValue reads the first `size` bytes, low byte first.
  EXPECT_EQ(ReadPixelValue(pixel, 4), 0x12345678u);
  EXPECT_EQ(ReadPixelValue(pixel, 3), 0x345678u);
  EXPECT_EQ(ReadPixelValue(pixel, 2), 0x5678u);
  EXPECT_EQ(ReadPixelValue(pixel, 1), 0x78u);
}

TEST(TargaEncoder, RoundTripsThroughTheDecoder) {
  std::mt19937 rng(3);
  for (int bits : {8, 15, 24, 32})
    for (int round = 0; round < 50; ++round) {
      TTargaRLEDecoder d(bits);
      const int p = d.PixelBytes();
      // Rows run from 1 to 400 pixels, so many are longer than a 128-pixel packet.
      const uint32_t n = 1 + rng() % 400;
      Bytes row(size_t(n) * p);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = uint8_t(rng() % 3);  // few values: many runs
        // Adding k makes the bytes within one pixel differ, so runs can come only from equal whole
        // pixels.
        for (int k = 0; k < p; ++k) row[size_t(i) * p + k] = uint8_t(v * 40 + k);
      }
      const Bytes packed = Encode(bits, row);
      ASSERT_LE(packed.size(), row.size() * 2);
      // The decoder gets the row's pixel count and must consume exactly the packed bytes.
      const Decoded r = DecodeInto(d, packed, int64_t(row.size()), n);
      ASSERT_EQ(r.out, row) << bits << " bits, round " << round;
      ASSERT_EQ(r.sourceMoved, int64_t(packed.size()));
    }
}

}  // namespace

// Only the Targa decoder encodes: the others leave both the target and the
// caller's count as they were, and Targa's count replaces what it held.
TEST(TargaEncoder, OnlyTargaStoresBytes) {
  // Declared outside the anonymous namespace but in the same file, so it still reaches Make and
  // kGuard.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TDecoder>()> make;
    uint32_t expectedStored;  // kUntouched: the caller's value stays
    Bytes expectedTarget;     // the first bytes of the target
  };
  // 77 is a count no case expects from encoding, so an unchanged count is visible.
  constexpr uint32_t kUntouched = 77;
  const Bytes row = {5, 5, 5, 6};
  const Bytes unchanged(4, kGuard);
  // {5, 5, 5, 6} at 8 bits packs as a run of three 5s (0x82) and a literal of one 6: 4 bytes.
  const std::vector<Case> cases = {
      {"Targa 8-bit", Make<TTargaRLEDecoder>(8), 4, {0x82, 5, 0x00, 6}},
      {"PackBits", Make<TPackbitsRLEDecoder>(), kUntouched, unchanged},
      {"PCX", Make<TPCXRLEDecoder>(), kUntouched, unchanged},
      {"SGI", Make<TSGIRLEDecoder>(8), kUntouched, unchanged},
      {"Dr. Halo", Make<TCUTRLEDecoder>(), kUntouched, unchanged},
      {"Paint Shop Pro", Make<TPSPRLEDecoder>(), kUntouched, unchanged},
      {"RLA", Make<TRLADecoder>(), kUntouched, unchanged},
  };
  for (const Case& c : cases) {
    auto d = c.make();
    Bytes target(16, kGuard);
    uint32_t stored = kUntouched;
    // The row is passed as 4 pixels, which for the 8-bit Targa is also 4 bytes.
    d->EncodeRow(row.data(), target.data(), uint32_t(row.size()), stored);
    EXPECT_EQ(stored, c.expectedStored) << c.what;
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 4), c.expectedTarget) << c.what;
  }
}
