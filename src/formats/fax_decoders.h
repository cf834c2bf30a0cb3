#pragma once
// The CCITT fax decoders of TIFF strips: one-dimensional Group 3 rows (found
// at their EOL codes) and modified Huffman rows (compression 2 and, with word
// alignment, 32771). The target is cleared and filled with whole rows of
// 1-bit pixels, 1 = black, each row starting on a byte boundary; decoding
// never raises on bad codes: an invalid code ends its row, whose rest stays
// white, and packed data that runs out leaves the rest of the target white.
// The pointers passed to DecodeData are not written back; with reversed bit
// order (FillOrder 2) the packed bytes are reversed in place first.
#include <cstdint>
#include <vector>

#include "formats/decoder.h"

// One state of a code tree: the next state for a 0 and a 1 bit (0 = none)
// and the run value of a code that ends here.
struct TCCITTState {
  int32_t NewState[2] = {0, 0};
  int32_t RunLength = 0;
};
using TStateArray = std::vector<TCCITTState>;

class TCCITTDecoder : public TDecoder {
 public:
  // T4 options bit 0 (two-dimensional coding) cannot be decoded here: such a
  // strip is refused with EInvalidGraphic rather than misread row by row.
  TCCITTDecoder(uint32_t t4Options, bool reverseBits, bool wordAligned, uint32_t rowWidth);
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only

  // The code trees (the same for every decoder, built once).
  static const TStateArray& WhiteTree();
  static const TStateArray& BlackTree();

 protected:
  // With reversed bit order, reverses every packed byte where it lies.
  void ReversePackedBytes(const uint8_t* source, int64_t packedSize);
  // Bit reader over the packed bytes of one DecodeData call.
  void StartReading(const uint8_t* source, int64_t packedSize);
  bool NoBitsLeft() const { return FBitsInByte == 0 && FBytesLeft <= 0; }
  bool ReadBit();
  // The next run of the current colour: its length, -1 for EOL, -2 for an
  // invalid code; the sum so far when the data runs out.
  int64_t DecodeRun(const TStateArray& tree);
  int64_t DecodeWhiteRun() { return DecodeRun(WhiteTree()); }
  int64_t DecodeBlackRun() { return DecodeRun(BlackTree()); }
  // Target writing: true when the run completed the row.
  void StartWriting(uint8_t* target, int64_t unpackedSize);
  bool PutRun(int64_t length);
  void StartNextRow();
  bool TargetFull() const { return FTargetPos >= FTargetEnd; }

  uint32_t FT4Options;
  bool FIsWhiteRun = true;
  bool FReverseBits;
  uint32_t FRowWidth;
  uint8_t FBitsInByte = 0;
  uint8_t FBitMask = 0;
  uint8_t FCurrentByte = 0;
  int64_t FBytesLeft = 0;
  uint32_t FPixelsLeft = 0;
  const uint8_t* FSourceStart = nullptr;
  const uint8_t* FSourcePos = nullptr;
  uint8_t* FTargetPos = nullptr;
  uint8_t* FTargetEnd = nullptr;
  uint8_t* FRowStart = nullptr;
  uint8_t FFreeBits = 8;
  bool FEvenRowStart;

 private:
  bool PeekBit();
  void LoadByte();
};

// Group 3, one-dimensional: every row is found by searching its EOL.
class TCCITTFax3Decoder : public TCCITTDecoder {
 public:
  using TCCITTDecoder::TCCITTDecoder;
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;

 private:
  void SkipToEOL(int& eolCount);
};

// Modified Huffman: rows follow each other without EOLs; a row ends when its
// runs fill it, and the next starts on a fresh byte (an even one when word
// aligned).
class TCCITTMHDecoder : public TCCITTDecoder {
 public:
  using TCCITTDecoder::TCCITTDecoder;
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;

 private:
  void StartNextRowMH();
};
