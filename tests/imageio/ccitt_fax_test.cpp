// The CCITT fax codec: code words of T.4/T.6 for known rows, the
// two-dimensional modes on hand-made rows, round trips in every scheme and
// fill order, and damaged data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/ccitt_fax.h"
#include "platform/streams.h"
#include "tiff_test_util.h"

using tifftest::BitReader;
using tifftest::BitWriter;

namespace {

// A row from text: 'X' black, anything else white. black1 true gives the
// encoders' convention (1 black), false the decoders' (1 white).
std::vector<uint8_t> Row(const std::string& text, bool black1) {
  std::vector<uint8_t> r((text.size() + 7) / 8, black1 ? 0x00 : 0xFF);
  for (size_t x = 0; x < text.size(); ++x)
    if ((text[x] == 'X') == black1) r[x / 8] |= uint8_t(0x80 >> (x % 8));
    else r[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  return r;
}

// A decoded row as text ('X' black, '.' white).
std::string Text(const uint8_t* row, int width) {
  std::string s;
  for (int x = 0; x < width; ++x) s.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? '.' : 'X');
  return s;
}

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

// One 8-pixel row decoded in two dimensions from the bits given as text,
// against a reference row; the reference as the decoder leaves it.
struct Decoded2D {
  std::string row, reference;
  int64_t end;
};
Decoded2D Decode2DRow(const std::string& bits, const std::string& referenceText, bool eolMode) {
  BitWriter w;
  w.Put(bits);
  const auto data = w.Bytes();
  auto reference = Row(referenceText, false);
  std::vector<uint8_t> row(reference.size());
  const int64_t end =
      CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), eolMode, 1, 0, reference.data(), 8);
  return {Text(row.data(), 8), Text(reference.data(), 8), end};
}

enum class Scheme { Huffman, G3, G3_2D, G4 };
const char* Name(Scheme s) {
  switch (s) {
    case Scheme::Huffman: return "modified Huffman";
    case Scheme::G3: return "Group 3 1-D";
    case Scheme::G3_2D: return "Group 3 2-D";
    case Scheme::G4: return "Group 4";
  }
  return "";
}

// Rows given in the decoders' convention are inverted for the encoders.
std::vector<uint8_t> EncodeRows(Scheme scheme, const std::vector<std::string>& rows, int fillOrder,
                                bool* abort = nullptr) {
  TMemoryStream s;
  TCCITTEncoder state;
  const int width = int(rows.empty() ? 0 : rows[0].size());
  for (const std::string& text : rows) {
    const auto r = Row(text, true);
    switch (scheme) {
      case Scheme::Huffman: CCITTHuffmanEncodeRow(r.data(), width, s, fillOrder, abort); break;
      case Scheme::G3: CCITTG3EncodeRow(r.data(), width, s, fillOrder, abort, state); break;
      case Scheme::G3_2D: CCITTG3EncodeRow2D(r.data(), width, s, fillOrder, abort, state); break;
      case Scheme::G4: CCITTG4EncodeRow(r.data(), width, s, fillOrder, abort, state); break;
    }
  }
  switch (scheme) {
    case Scheme::Huffman: break;
    case Scheme::G3: CCITTG3EncodeRow(nullptr, 0, s, fillOrder, abort, state); break;
    case Scheme::G3_2D: CCITTG3EncodeRow2D(nullptr, 0, s, fillOrder, abort, state); break;
    case Scheme::G4: CCITTG4EncodeRow(nullptr, 0, s, fillOrder, abort, state); break;
  }
  EXPECT_EQ(state.PendingBits, 0) << "nothing stays pending after the finish";
  EXPECT_TRUE(state.Reference.empty()) << "the finish frees the reference";
  return tifftest::StreamBytes(s);
}

std::vector<std::string> DecodeRows(Scheme scheme, const std::vector<uint8_t>& data, int width, int rows,
                                    int fillOrder) {
  std::vector<std::string> out;
  std::vector<uint8_t> row(size_t((width + 7) / 8)), reference(row.size(), 0xFF);
  int64_t pos = 0;
  for (int y = 0; y < rows; ++y) {
    const int64_t n = int64_t(data.size());
    switch (scheme) {
      case Scheme::Huffman: {
        const int64_t at = pos / 8;
        pos += 8 * CCITTHuffmanDecodeRow(row.data(), data.data() + std::min(at, n), std::max<int64_t>(0, n - at),
                                         fillOrder, width);
        break;
      }
      case Scheme::G3: pos = CCITTG3DecodeRow(row.data(), data.data(), n, fillOrder, pos, width); break;
      case Scheme::G3_2D:
        pos = CCITT2DDecodeRow(row.data(), data.data(), n, true, fillOrder, pos, reference.data(), width);
        break;
      case Scheme::G4:
        pos = CCITT2DDecodeRow(row.data(), data.data(), n, false, fillOrder, pos, reference.data(), width);
        break;
    }
    out.push_back(Text(row.data(), width));
  }
  return out;
}

// Rows with runs of every length class: short, make-up, extended make-up and
// runs longer than 2560, edges at byte and non-byte positions.
std::vector<std::string> Pattern(int width, int rows, uint32_t seed) {
  std::vector<std::string> out;
  const auto noise = tifftest::Noise(size_t(width) * size_t(rows), seed);
  for (int y = 0; y < rows; ++y) {
    std::string r(size_t(width), '.');
    switch (y % 6) {
      case 0: break;  // all white
      case 1: r.assign(size_t(width), 'X'); break;
      case 2:
        for (int x = 0; x < width; ++x) r[size_t(x)] = ((x / (1 + y % 13)) % 2) ? 'X' : '.';
        break;
      case 3:
        for (int x = 0; x < width; ++x) r[size_t(x)] = noise[size_t(y) * size_t(width) + size_t(x)] < 40 ? 'X' : '.';
        break;
      case 4:
        for (int x = width / 3; x < width; ++x) r[size_t(x)] = 'X';
        break;
      default:
        if (!out.empty()) {
          r = out.back();  // close to the row above: vertical and pass modes
          for (int x = 1; x + 1 < width; x += 17) std::swap(r[size_t(x)], r[size_t(x + 1)]);
        }
        break;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

TEST(CCITTFax, OneDimensionalRowsUseTheT4Codes) {
  struct Case {
    const char* name;
    std::string row;
    std::string bits;  // expected code bits, before padding
  };
  const Case cases[] = {
      {"1728 white", Repeat('.', 1728), "010011011" "00110101"},
      {"2600 black", Repeat('X', 2600), "00110101" "000000011111" "000001101100"},
      {"3 white 2 black 1 white", "...XX.", "1000" "11" "000111"},
      {"a row that begins black", "XX", "00110101" "11"},
      {"64 white then 1 black", Repeat('.', 64) + "X", "11011" "00110101" "010"},
  };
  for (const Case& c : cases) {
    const auto bytes = EncodeRows(Scheme::Huffman, {c.row}, 1);
    BitReader r(bytes);
    EXPECT_EQ(r.Text(int(c.bits.size())), c.bits) << c.name;
    EXPECT_EQ(bytes.size(), (c.bits.size() + 7) / 8) << c.name << ": padded to a whole byte";
    EXPECT_EQ(DecodeRows(Scheme::Huffman, bytes, int(c.row.size()), 1, 1)[0], c.row) << c.name;
  }
}

TEST(CCITTFax, ModifiedHuffmanRowsStartOnByteBoundaries) {
  // Row 1 codes in 4 + 2 + 6 = 12 bits: row 2 starts at byte 2.
  const auto bytes = EncodeRows(Scheme::Huffman, {"...XX.", "X....."}, 1);
  EXPECT_EQ(bytes.size(), 4u);
  std::vector<uint8_t> out(1);
  EXPECT_EQ(CCITTHuffmanDecodeRow(out.data(), bytes.data(), int64_t(bytes.size()), 1, 6), 2);
  EXPECT_EQ(Text(out.data(), 6), "...XX.");
  EXPECT_EQ(DecodeRows(Scheme::Huffman, bytes, 6, 2, 1)[1], "X.....");
}

TEST(CCITTFax, GroupFourAndGroupThreeFraming) {
  // One all-white row of 8 pixels: V0, then the end-of-facsimile block.
  auto g4 = EncodeRows(Scheme::G4, {Repeat('.', 8)}, 1);
  BitReader r4(g4);
  EXPECT_EQ(r4.Text(32), "1" "000000000001" "000000000001" "0000000");
  EXPECT_EQ(g4.size(), 4u);

  // Three rows in Group 3 two-dimensional: EOL+1 and a 1-D row, then EOL+0 and 2-D rows.
  const auto g3 = EncodeRows(Scheme::G3_2D, {"....", "....", "...."}, 1);
  BitReader r3(g3);
  EXPECT_EQ(r3.Text(12 + 1 + 4), "000000000001" "1" "1011") << "white run of 4";
  EXPECT_EQ(r3.Text(13 + 1), "000000000001" "0" "1") << "V0 against the row above";
  EXPECT_EQ(r3.Text(13 + 1), "000000000001" "0" "1");
  EXPECT_EQ(r3.Text(12), "000000000001") << "the finish writes one end of line";

  // Group 3 one-dimensional rows each follow an end of line.
  const auto g31 = EncodeRows(Scheme::G3, {"XX", ".."}, 1);
  BitReader r31(g31);
  EXPECT_EQ(r31.Text(12 + 10 + 12 + 4), "000000000001" "00110101" "11" "000000000001" "0111");
}

TEST(CCITTFax, TwoDimensionalModesDecodeAgainstTheReferenceRow) {
  struct Case {
    const char* name;
    std::string reference, bits, expected;
  };
  const Case cases[] = {
      {"two VR1 and V0", "....XXXX........", "011" "011" "1", ".....XXXX......."},
      {"two passes, horizontal, V0", "..XX..XX........", "0001" "0001" "001" "0111" "11" "1", "..........XX...."},
      {"VL2, VL1, V0", "......XX........", "000010" "010" "1", "....XXX........."},
      {"VL3, VL1, V0", "......XX........", "0000010" "010" "1", "...XXXX........."},
      {"VR3, VR2, V0", "..XXXX..........", "0000011" "000011" "1", ".....XXX........"},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(c.bits);
    const int width = int(c.reference.size());
    auto reference = Row(c.reference, false);
    std::vector<uint8_t> row(reference.size());
    const auto data = w.Bytes();
    const int64_t end = CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), false, 1, 0,
                                         reference.data(), width);
    EXPECT_EQ(Text(row.data(), width), c.expected) << c.name;
    EXPECT_EQ(end, int64_t(c.bits.size())) << c.name;
    EXPECT_EQ(reference, row) << c.name << ": the reference receives the new row";
    // The encoder codes the same row the same way.
    TMemoryStream s;
    TCCITTEncoder state;
    const auto ref1 = Row(c.reference, true), row1 = Row(c.expected, true);
    state.Reference = ref1;
    CCITTG4EncodeRow(row1.data(), width, s, 1, nullptr, state);
    CCITTG4EncodeRow(nullptr, 0, s, 1, nullptr, state);
    const auto coded = tifftest::StreamBytes(s);
    BitReader r(coded);
    EXPECT_EQ(r.Text(int(c.bits.size())), c.bits) << c.name << " (encoder)";
  }
}

// Without EOL mode: six zeros and a 1 are the uncompressed-mode extension
// only when 111 follows (else a 12-bit fill entry passed over), and an end of
// line at a row's start is followed by its tag bit (1: a one-dimensional row).
TEST(CCITTFax, ExtensionCodesAndTagBitsOutsideEOLMode) {
  struct Case {
    const char* name;
    std::string bits, expected;
    int64_t end;
  };
  const Case cases[] = {
      {"six zeros, a 1 and 000: a fill entry, then V0", "000000100000" "1", "........", 13},
      {"EOL, tag 1, one-dimensional row of white 0 and black 8", "000000000001" "1" "00110101" "000101", "XXXXXXXX", 27},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(c.bits);
    const auto data = w.Bytes();
    auto reference = Row("........", false);
    std::vector<uint8_t> row(reference.size());
    const int64_t end = CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), false, 1, 0, reference.data(), 8);
    EXPECT_EQ(Text(row.data(), 8), c.expected) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

// Data that end in a run of zeros still give a finished row, and that row
// becomes the reference, as every decoded row does.
TEST(CCITTFax, ARowEndingInTheDataBecomesTheReference) {
  struct Case {
    const char* what;
    const char* bits;
    bool eolMode;
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"zeros only, EOL mode", "0000000000000000", true, "XXXXXXXX", "........"},
      // Five V0 modes: a0 = 4, black; then an end of line cut off at its 1.
      {"eleven zeros at the end", "11111" "00000000000", false, "X.X.X.X.", "X.X....."},
      // VL1 against a black reference: a0 = 0, black; then the data run out.
      {"zeros inside a row, EOL mode", "010" "0000000000000", true, "XXXXXXXX", "........"},
      // Horizontal white 2, black 2, then the data run out.
      {"zeros after a horizontal run", "001" "0111" "11" "0000000", true, "..X.....", "..XX...."},
  };
  for (const Case& c : cases) {
    const Decoded2D d = Decode2DRow(c.bits, c.reference, c.eolMode);
    EXPECT_EQ(d.row, c.expected) << c.what;
    EXPECT_EQ(d.reference, c.expected) << c.what << ": the reference is the new row";
  }
}

// In EOL mode a pattern that matches no mode (six zeros and a 1 not followed
// by 111) is the fill entry taken as an end of line: inside a row the rest
// takes the current colour and the position goes back to it.
TEST(CCITTFax, UnmatchedPatternInEOLModeEndsTheRow) {
  BitWriter w;
  // Horizontal: white 2, black 2; then 0000001 and zeros; then V0.
  w.Put("001" "0111" "11" "0000001" "00000" "1");
  const auto data = w.Bytes();
  auto reference = Row("........", false);
  std::vector<uint8_t> row(reference.size());
  const int64_t end = CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), true, 1, 0, reference.data(), 8);
  EXPECT_EQ(Text(row.data(), 8), "..XX....");
  EXPECT_EQ(end, 9) << "the next row starts at the pattern";
  // Outside EOL mode the same 12 bits are passed over and V0 ends the row.
  reference = Row("........", false);
  std::vector<uint8_t> plain(reference.size());
  const int64_t plainEnd = CCITT2DDecodeRow(plain.data(), data.data(), int64_t(data.size()), false, 1, 0, reference.data(), 8);
  EXPECT_EQ(Text(plain.data(), 8), "..XX....");
  EXPECT_EQ(plainEnd, 22);
}

TEST(CCITTFax, EverySchemeRoundTripsInBothFillOrders) {
  for (Scheme scheme : {Scheme::Huffman, Scheme::G3, Scheme::G3_2D, Scheme::G4})
    for (int fillOrder : {1, 2})
      for (int width : {1, 8, 13, 1728, 2600, 5000}) {
        const auto rows = Pattern(width, 24, uint32_t(width));
        bool abort = false;
        const auto coded = EncodeRows(scheme, rows, fillOrder, &abort);
        EXPECT_FALSE(abort);
        const auto back = DecodeRows(scheme, coded, width, int(rows.size()), fillOrder);
        for (size_t y = 0; y < rows.size(); ++y)
          ASSERT_EQ(back[y], rows[y]) << Name(scheme) << ", fill order " << fillOrder << ", width " << width
                                      << ", row " << y;
      }
}

TEST(CCITTFax, FillOrderTwoReversesTheBitsOfEveryByte) {
  const auto rows = Pattern(40, 6, 3);
  const auto msb = EncodeRows(Scheme::G4, rows, 1), lsb = EncodeRows(Scheme::G4, rows, 2);
  ASSERT_EQ(msb.size(), lsb.size());
  for (size_t i = 0; i < msb.size(); ++i) {
    uint8_t reversed = 0;
    for (int b = 0; b < 8; ++b)
      if (msb[i] & (1 << b)) reversed |= uint8_t(0x80 >> b);
    EXPECT_EQ(lsb[i], reversed) << "byte " << i;
  }
}

TEST(CCITTFax, DamagedDataLeaveWhiteRowsAndStayInsideTheData) {
  const int width = 300;
  const auto rows = Pattern(width, 30, 7);
  const std::string white = Repeat('.', width);
  for (Scheme scheme : {Scheme::G3, Scheme::G3_2D, Scheme::G4}) {
    const auto coded = EncodeRows(scheme, rows, 1);
    std::vector<uint8_t> cut(coded.begin(), coded.begin() + long(coded.size() / 2));
    cut.shrink_to_fit();  // the sanitizers see a read past the kept bytes
    const auto back = DecodeRows(scheme, cut, width, int(rows.size()), 1);
    // The first rows decode as they were; the rows after the data are white.
    EXPECT_EQ(back[0], rows[0]) << Name(scheme);
    EXPECT_EQ(back.back(), white) << Name(scheme) << ": rows past the data are white";
    // Garbage decodes to complete rows without a crash.
    const auto garbage = tifftest::Noise(400, 11);
    const auto junk = DecodeRows(scheme, garbage, width, 40, 2);
    EXPECT_EQ(junk.size(), 40u) << Name(scheme);
  }
  // Nothing at all: white.
  EXPECT_EQ(DecodeRows(Scheme::Huffman, {}, 20, 1, 1)[0], Repeat('.', 20));
}

TEST(CCITTFax, AShortWriteSetsTheAbortFlag) {
  const auto rows = Pattern(1000, 40, 5);
  for (Scheme scheme : {Scheme::Huffman, Scheme::G3, Scheme::G3_2D, Scheme::G4}) {
    tifftest::ShortStream s(10);
    bool abort = false;
    TCCITTEncoder state;
    for (const std::string& text : rows) {
      const auto r = Row(text, true);
      switch (scheme) {
        case Scheme::Huffman: CCITTHuffmanEncodeRow(r.data(), 1000, s, 1, &abort); break;
        case Scheme::G3: CCITTG3EncodeRow(r.data(), 1000, s, 1, &abort, state); break;
        case Scheme::G3_2D: CCITTG3EncodeRow2D(r.data(), 1000, s, 1, &abort, state); break;
        case Scheme::G4: CCITTG4EncodeRow(r.data(), 1000, s, 1, &abort, state); break;
      }
    }
    EXPECT_TRUE(abort) << Name(scheme);
  }
}

// Eight to ten zeros and a 1 are skip entries: passed over without a colour
// change, and unlike bits that match no code they leave the row's start mark
// where it is, so an end of line after them ends the row.
TEST(CCITTFax, SkipEntriesInOneDimensionalRows) {
  struct Case {
    const char* name;
    std::string bits, first, second;
    int64_t firstEnd;
  };
  const std::string eol = "000000000001", black8 = "00110101" "000101";
  const Case cases[] = {
      {"skip entry, then an end of line: an empty row", "000000001" + eol + black8, "........", "XXXXXXXX", 21},
      {"end of line, skip entry, end of line: an empty row", eol + "0000000001" + eol + black8, "........",
       "XXXXXXXX", 34},
      {"skip entry inside a row keeps the colour", "0111" "00000000001" "0010" + eol + black8, "..XXXXXX",
       "XXXXXXXX", 19},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(c.bits);
    const auto data = w.Bytes();
    std::vector<uint8_t> row(1);
    const int64_t end = CCITTG3DecodeRow(row.data(), data.data(), int64_t(data.size()), 1, 0, 8);
    EXPECT_EQ(Text(row.data(), 8), c.first) << c.name;
    EXPECT_EQ(end, c.firstEnd) << c.name;
    CCITTG3DecodeRow(row.data(), data.data(), int64_t(data.size()), 1, end, 8);
    EXPECT_EQ(Text(row.data(), 8), c.second) << c.name << ": the next row";
  }
}

// An end of line has at most 20 fill zeros before it. A longer run of zeros
// matches no code: its bits are passed over and the row's start mark moves
// with them, so the end of line after them does not end the row.
TEST(CCITTFax, LongZeroRunsInOneDimensionalRowsAreNoEndOfLine) {
  struct Case {
    const char* name;
    std::string bits, row;
    int64_t end;
  };
  const std::string w4b2 = "1011" "11", w3b7 = "1000" "00011";
  const Case cases[] = {
      {"12 zeros ending a row", w4b2 + Repeat('0', 12) + "1" + w3b7, "....XX..........", 19},
      {"31 zeros ending a row", w4b2 + Repeat('0', 31) + "1" + w3b7, "....XX..........", 38},
      {"32 zeros inside a row", w4b2 + Repeat('0', 32) + "1" + w3b7, "....XX...XXXXXXX", 48},
      {"45 zeros inside a row", w4b2 + Repeat('0', 45) + "1" + w3b7, "....XX...XXXXXXX", 61},
      {"45 zeros before a row", Repeat('0', 45) + "1" + "1011" "0000111", "....XXXXXXXXXXXX", 57},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(c.bits);
    const auto data = w.Bytes();
    std::vector<uint8_t> row(2);
    const int64_t end = CCITTG3DecodeRow(row.data(), data.data(), int64_t(data.size()), 1, 0, 16);
    EXPECT_EQ(Text(row.data(), 16), c.row) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

// Both extension codes enter uncompressed mode, whose patterns are read up to
// the exit pattern (also past the row's width); its pixels stay white and
// the exit's colour bit gives the colour that follows.
TEST(CCITTFax, UncompressedModeIsReadToItsExitPattern) {
  struct Case {
    const char* name;
    std::string extension, patterns, rest;
    int width;
    std::string first, second;
    int64_t firstEnd;
  };
  // After the exit: V0 in black (first row); the second row, against the
  // first, is horizontal white 1, black 3.
  const Case cases[] = {
      {"short extension, exit to black", "0000001111", "00001" "00000001" "1", "1", 8, "......XX", "", 25},
      {"long extension, exit to black", "000000001111", "00001" "00000001" "1", "1", 8, "......XX", "", 27},
      {"patterns past the width, then the exit", "0000001111", "00001" "0000001" "0", "001" "000111" "10", 4, "....",
       ".XXX", 23},
  };
  for (bool eolMode : {false, true})
    for (const Case& c : cases) {
      BitWriter w;
      w.Put(c.extension + c.patterns + c.rest);
      const auto data = w.Bytes();
      const std::string label = std::string(c.name) + (eolMode ? " (EOL mode)" : "");
      auto reference = Row(std::string(size_t(c.width), '.'), false);
      std::vector<uint8_t> row(reference.size());
      const int64_t end =
          CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), eolMode, 1, 0, reference.data(), c.width);
      EXPECT_EQ(Text(row.data(), c.width), c.first) << label;
      EXPECT_EQ(end, c.firstEnd) << label;
      EXPECT_EQ(reference, row) << label << ": the reference receives the row";
      if (c.second.empty()) continue;
      CCITT2DDecodeRow(row.data(), data.data(), int64_t(data.size()), eolMode, 1, end, reference.data(), c.width);
      EXPECT_EQ(Text(row.data(), c.width), c.second) << label << ": the next row";
    }
}

// The runs of horizontal mode pass skip entries over; an end of line among
// them ends the row as one met in place of a mode code does (the rest in the
// current colour, the next row starting at it). Neither gives up the strip.
TEST(CCITTFax, DamageInsideHorizontalModeStaysInItsRow) {
  struct Case {
    const char* name;
    std::string reference, bits, expected;
    int64_t end;
  };
  const Case cases[] = {
      {"skip entry inside the white run", "........", "001" "000000001" "0111" "11" "1" "00000", "..XX....", 19},
      {"skip entry between the runs", "........", "001" "0111" "0000000001" "11" "1" "0000", "..XX....", 20},
      {"end of line in the second run, colour black", "....XXXX", "1" "001" "010" "000000000001" "1" "0000",
       "....XXXX", 7},
      {"end of line in the first run, colour white", "........", "001" "0000000000001" "1" "0000000", "........",
       3},
  };
  for (const Case& c : cases) {
    const Decoded2D d = Decode2DRow(c.bits, c.reference, false);
    EXPECT_EQ(d.row, c.expected) << c.name;
    EXPECT_EQ(d.end, c.end) << c.name;
    EXPECT_EQ(d.reference, d.row) << c.name << ": the reference receives the row";
  }
}
