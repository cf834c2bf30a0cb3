/*
 * Decodes one-dimensional CCITT fax strips into rows of 1-bit pixels. Code trees are built once
 * from the T.4 bit-string tables, and each tree maps a code to its run length. DecodeRun walks a
 * tree bit by bit through a reader whose state (current byte, bit mask, bits and bytes left) it
 * shares with ReadBit and the modified Huffman row padding. PutRun writes black runs as set bits
 * into a target that StartWriting has cleared, while white runs only move the write position. Each
 * DecodeData calls StartWriting, then ReversePackedBytes, then StartReading, so that the reader
 * only ever sees bytes already in the right bit order.
 */
#include "formats/fax_decoders.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/reader_support.h"
#include "platform/exceptions.h"

namespace {

// The run-length codes of ITU-T T.4, as bit strings.
constexpr std::array<std::string_view, 64> kWhiteTerminating = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Make-up codes for 64, 128, ..., 1728.
constexpr std::array<std::string_view, 27> kWhiteMakeUp = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr std::array<std::string_view, 64> kBlackTerminating = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

constexpr std::array<std::string_view, 27> kBlackMakeUp = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

// Make-up codes for 1792 ... 2560, shared by both colours.
constexpr std::array<std::string_view, 13> kExtendedMakeUp = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Follows the code one state per bit from the root (state 0), adding a state wherever a bit has no
// child yet, and stores the value in the state where the code ends. A child index of 0 can mean
// "none" because the root is never anyone's child. For example, inserting "11" with value 2 into a
// one-state tree adds state 1 and state 2 and sets state 2's RunLength to 2.
void InsertCode(TStateArray& tree, std::string_view code, int32_t value) {
  size_t state = 0;
  for (char c : code) {
    const int bit = c == '1';
    // tree[state] is indexed again after push_back rather than held as a reference, because
    // push_back may reallocate the vector.
    if (tree[state].NewState[bit] == 0) {
      tree.push_back({});
      tree[state].NewState[bit] = int32_t(tree.size() - 1);
    }
    state = size_t(tree[state].NewState[bit]);
  }
  tree[state].RunLength = value;
}

// Values are assigned by position. Terminating code i gets i (0..63). Make-up codes get 64*k for k
// = 1..27 (64..1728), and the shared extended codes go on with k = 28..40 (1792..2560). EOL gets
// -1 and the listed invalid codes get -2, which DecodeRun uses to tell them apart from runs.
TStateArray BuildTree(const std::array<std::string_view, 64>& terminating,
                      const std::array<std::string_view, 27>& makeUp) {
  // The root state exists before any insert, so InsertCode can start at index 0.
  TStateArray tree(1);
  for (size_t i = 0; i < terminating.size(); ++i) InsertCode(tree, terminating[i], int32_t(i));
  int32_t k = 1;
  for (std::string_view code : makeUp) InsertCode(tree, code, 64 * k++);
  for (std::string_view code : kExtendedMakeUp) InsertCode(tree, code, 64 * k++);
  InsertCode(tree, "000000000001", -1);  // EOL
  for (std::string_view invalid : {"000000001", "0000000001", "00000000001", "000000000000"})
    InsertCode(tree, invalid, -2);
  return tree;
}

// Maps each byte to its bit-reversed value; for example 0x01 gives 0x80 and 0x06 gives 0x60. The
// function-local static is built once, on first use.
const std::array<uint8_t, 256>& ReversedBits() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= uint8_t(0x80 >> b);
      t[size_t(i)] = r;
    }
    return t;
  }();
  return table;
}

}  // namespace

TCCITTDecoder::TCCITTDecoder(uint32_t t4Options, bool reverseBits, bool wordAligned, uint32_t rowWidth)
    : FT4Options(t4Options), FReverseBits(reverseBits), FRowWidth(rowWidth), FEvenRowStart(wordAligned) {
  if (t4Options & 1)
    throw EInvalidGraphic(WithDetail(NotSupportedFor("TIF/TIFF", "Two-dimensional fax coding is").Message(),
                                     "T4Options " + std::to_string(t4Options) + " sets bit 0"));
}

// Built on first call and shared by every decoder; BlackTree works the same way.
const TStateArray& TCCITTDecoder::WhiteTree() {
  static const TStateArray tree = BuildTree(kWhiteTerminating, kWhiteMakeUp);
  return tree;
}

const TStateArray& TCCITTDecoder::BlackTree() {
  static const TStateArray tree = BuildTree(kBlackTerminating, kBlackMakeUp);
  return tree;
}

// ---- bit reader -------------------------------------------------------------------------------------

void TCCITTDecoder::StartReading(const uint8_t* source, int64_t packedSize) {
  FSourceStart = FSourcePos = source;
  // A negative size counts as empty, and FBitsInByte = 0 makes the first read load a byte.
  FBytesLeft = packedSize > 0 ? packedSize : 0;
  FBitsInByte = 0;
  FBitMask = 0;
  FCurrentByte = 0;
}

void TCCITTDecoder::ReversePackedBytes(const uint8_t* source, int64_t packedSize) {
  if (!FReverseBits || !source) return;
  // FillOrder 2: the strip's bytes are turned round once, where they lie (the
  // reader hands over its own scratch copy of the strip).
  uint8_t* bytes = const_cast<uint8_t*>(source);
  const auto& table = ReversedBits();
  // Reversing twice restores the original order, so this must run exactly once per strip, before
  // StartReading.
  for (int64_t i = 0; i < packedSize; ++i) bytes[i] = table[bytes[i]];
}

// Does no bounds check of its own: every caller first makes sure FBytesLeft > 0.
void TCCITTDecoder::LoadByte() {
  FCurrentByte = *FSourcePos;
  ++FSourcePos;
  --FBytesLeft;
  FBitMask = 0x80;
  FBitsInByte = 8;
}

bool TCCITTDecoder::PeekBit() { return (FCurrentByte & FBitMask) != 0; }

// Once the data is used up, the mask has been shifted to 0, so further calls yield 0 bits; callers
// stop on NoBitsLeft.
bool TCCITTDecoder::ReadBit() {
  if (FBitsInByte == 0 && FBytesLeft > 0) LoadByte();
  const bool bit = (FCurrentByte & FBitMask) != 0;
  FBitMask >>= 1;
  if (FBitsInByte > 0) --FBitsInByte;
  return bit;
}

// The bit is only peeked, not consumed, when it leads nowhere from the current state. That bit
// then ends the code and becomes the first bit of the next code. A make-up value (64 or more) is
// added and decoding restarts from the root with that same bit. For example, a white make-up 64
// followed by terminating 3 returns 67.
int64_t TCCITTDecoder::DecodeRun(const TStateArray& tree) {
  int64_t sum = 0;
  size_t state = 0;
  for (;;) {
    if (FBitsInByte == 0) {
      if (FBytesLeft <= 0) {
        // The data ends right after a code: it counts.
        const TCCITTState& s = tree[state];
        // Only a complete code counts: the state must be a leaf that is not the root, so a partial
        // code at the end of the data adds nothing.
        if (state != 0 && s.NewState[0] == 0 && s.NewState[1] == 0) sum += s.RunLength;
        return sum;
      }
      LoadByte();
    }
    const int bit = PeekBit();
    int32_t next = tree[state].NewState[bit];
    if (next == 0) {
      // A code ended here: terminating codes, EOL and invalid codes end the
      // run, make-up codes go on with the next code.
      const int32_t value = tree[state].RunLength;
      sum += value;
      if (value < 64) return sum;
      next = tree[0].NewState[bit];
      if (next == 0) return sum;
    }
    FBitMask >>= 1;
    --FBitsInByte;
    state = size_t(next);
  }
}

// ---- target writing ---------------------------------------------------------------------------------

void TCCITTDecoder::StartWriting(uint8_t* target, int64_t unpackedSize) {
  // White is 0, so clearing the target makes every pixel white and lets PutRun touch only black
  // bits; a negative size gives an empty target.
  const int64_t size = unpackedSize > 0 ? unpackedSize : 0;
  if (size > 0) std::memset(target, 0, size_t(size));
  FTargetPos = target;
  FTargetEnd = target + size;
  FRowStart = target;
  FFreeBits = 8;
  FPixelsLeft = FRowWidth;
}

// Clamps the run to the pixels left in the row, then fills the partly used byte, then whole bytes,
// then a leading remainder. For example, with FFreeBits = 5 and a black run of 14: mask 0x1F is
// set in the current byte, one byte becomes 0xFF, 0x80 is set in the next, and FFreeBits becomes
// 7.
bool TCCITTDecoder::PutRun(int64_t length) {
  const int64_t n = length < int64_t(FPixelsLeft) ? length : int64_t(FPixelsLeft);
  // A zero-length run, or one in a row that is already full, writes nothing; the result still
  // reports whether the row is complete.
  if (n <= 0) return FPixelsLeft == 0;
  FPixelsLeft -= uint32_t(n);
  const bool black = !FIsWhiteRun;
  int64_t left = n;
  if (FFreeBits < 8) {
    const int offset = 8 - FFreeBits;
    const int k = left < FFreeBits ? int(left) : FFreeBits;
    if (black && FTargetPos < FTargetEnd) *FTargetPos |= uint8_t((0xFF >> offset) & (0xFF << (8 - offset - k)));
    FFreeBits = uint8_t(FFreeBits - k);
    left -= k;
    if (FFreeBits == 0) {
      ++FTargetPos;
      FFreeBits = 8;
    }
  }
  if (left > 0) {
    int64_t whole = left / 8;
    const int64_t room = FTargetEnd - FTargetPos;
    // Whole bytes are clamped to the room left, so neither the memset nor FTargetPos goes past
    // FTargetEnd.
    if (whole > room) whole = room > 0 ? room : 0;
    if (black && whole > 0) std::memset(FTargetPos, 0xFF, size_t(whole));
    FTargetPos += whole;
    const int rest = int(left % 8);
    if (rest > 0) {
      if (black && FTargetPos < FTargetEnd) *FTargetPos |= uint8_t(0xFF << (8 - rest));
      FFreeBits = uint8_t(8 - rest);
    }
  }
  return FPixelsLeft == 0;
}

// Each row takes whole bytes: a width of 1728 gives 216 bytes, and a width of 10 gives 2. The step
// is clamped to the room left, so FRowStart stops at FTargetEnd and TargetFull becomes true.
void TCCITTDecoder::StartNextRow() {
  // Rows start on byte boundaries; a row cut short keeps the rest of its
  // bytes white and the next one starts where it belongs.
  const int64_t rowBytes = (int64_t(FRowWidth) + 7) / 8;
  const int64_t room = FTargetEnd - FRowStart;
  FRowStart += rowBytes < room ? rowBytes : room;
  FTargetPos = FRowStart;
  FFreeBits = 8;
  FPixelsLeft = FRowWidth;
}

// ---- Group 3 ----------------------------------------------------------------------------------------

void TCCITTFax3Decoder::SkipToEOL(int& eolCount) {
  // When no EOL has just been decoded, it first reads until 11 zero bits in a row; it then reads
  // bits up to and including the next 1. The row's codes start right after that bit.
  if (eolCount == 0) {
    int zeros = 0;
    while (zeros < 11 && !NoBitsLeft()) zeros = ReadBit() ? 0 : zeros + 1;
  }
  while (!NoBitsLeft() && !ReadBit()) {
  }
  eolCount = 0;
}

void TCCITTFax3Decoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                   int64_t unpackedSize) {
  StartWriting(target, unpackedSize);
  ReversePackedBytes(source, packedSize);
  StartReading(source, packedSize);
  // A zero-width row has nothing to decode, so the cleared target is left as it is.
  if (FRowWidth == 0) return;
  int eolCount = 0;
  while (!NoBitsLeft() && !TargetFull()) {
    SkipToEOL(eolCount);
    FIsWhiteRun = true;
    while (!NoBitsLeft()) {
      const int64_t run = FIsWhiteRun ? DecodeWhiteRun() : DecodeBlackRun();
      if (run == -1) {
        ++eolCount;
        break;
      }
      // An invalid code (-2) ends the row without counting an EOL, so the rest of the row stays
      // white and the next SkipToEOL searches again.
      if (run < 0) break;
      if (PutRun(run)) break;
      FIsWhiteRun = !FIsWhiteRun;
    }
    // Runs after every row, however it ended, so the next row starts on its own byte boundary.
    StartNextRow();
  }
}

// ---- modified Huffman -------------------------------------------------------------------------------

void TCCITTMHDecoder::StartNextRowMH() {
  // The colour is set to black so that the caller's flip makes the new row start white.
  StartNextRow();
  FIsWhiteRun = false;  // flipped to white by the caller
  FBitsInByte = 0;      // the rest of the packed byte is padding
  FBitMask = 0;
  // FSourcePos points just past the byte whose padding was dropped. If that offset is odd (for
  // example 5), one byte is skipped so the next row starts at an even offset (6).
  if (FEvenRowStart && ((FSourcePos - FSourceStart) & 1) && FBytesLeft > 0) {
    ++FSourcePos;
    --FBytesLeft;
  }
}

void TCCITTMHDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                 int64_t unpackedSize) {
  StartWriting(target, unpackedSize);
  ReversePackedBytes(source, packedSize);
  StartReading(source, packedSize);
  if (FRowWidth == 0) return;
  FIsWhiteRun = true;
  while (!NoBitsLeft() && !TargetFull()) {
    const int64_t run = FIsWhiteRun ? DecodeWhiteRun() : DecodeBlackRun();
    // Only positive runs are written, but the colour still flips. In T.4 a row that begins black
    // starts with a white run of length 0, and the flip handles it.
    if (run > 0 && PutRun(run)) StartNextRowMH();
    FIsWhiteRun = !FIsWhiteRun;
  }
}
