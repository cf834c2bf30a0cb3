#pragma once
// Row-by-row coding of bilevel pictures in the CCITT schemes TIFF uses:
// modified Huffman (TIFF compression 2), Group 3 one- and two-dimensional
// (compression 3) and Group 4 (compression 4), with the code words of ITU-T
// T.4 and T.6. The caller keeps the coder's state between rows.
//
// Bit conventions. Rows are bit strings, most significant bit first, one bit
// per pixel. Decoders produce rows in which 1 is white and 0 is black (the
// ieBW1 convention); encoders take rows in which 0 is white and 1 is black.
// Fill order 1: code bits fill each byte from its most significant bit; 2:
// from its least significant bit (it applies to the coded data only).
//
// Damaged data never stop decoding with an error: rows are completed white,
// black runs are clipped to the row, unknown bits are skipped, and nothing is
// read past the data's end.
#include <cstdint>
#include <vector>

class TStream;

// ---- decoders (row: (width + 7) / 8 bytes, filled completely) ----------------------
// One modified-Huffman row from the start of data; the number of whole bytes
// used (each such row starts on a byte boundary).
int64_t CCITTHuffmanDecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, int fillOrder, int width);
// One Group 3 one-dimensional row from bitPos; the new bit position. End of
// line codes before the row are passed over.
int64_t CCITTG3DecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, int fillOrder, int64_t bitPos,
                         int width);
// One two-dimensional row (Group 3 two-dimensional with eolMode, Group 4
// without) from bitPos against `reference` (the previous row, all white at
// the start of a strip), which receives a copy of the new row. The new bit
// position.
int64_t CCITT2DDecodeRow(uint8_t* row, const uint8_t* data, int64_t dataSize, bool eolMode, int fillOrder,
                         int64_t bitPos, uint8_t* reference, int width);

// ---- encoders (row: width pixels, 1 black; nullptr finishes) -------------------------
// What an encoder keeps between the rows of a strip.
struct TCCITTEncoder {
  int PendingBits = 0;       // 0..7 bits not yet written
  uint8_t PendingByte = 0;   // those bits, from the most significant end
  std::vector<uint8_t> Reference;  // the previous row of the two-dimensional coders; empty: none yet
};

// One modified-Huffman row, padded with zero bits to a whole byte.
void CCITTHuffmanEncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag);
// One Group 3 one-dimensional row, after an end-of-line code, continuing the
// bit string of the previous rows. row nullptr: pads the last byte and writes it.
void CCITTG3EncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                      TCCITTEncoder& state);
// Group 3 two-dimensional: the first row after a finish as end of line, tag
// bit 1 and a one-dimensional row; later rows as end of line, tag bit 0 and a
// two-dimensional row. row nullptr: one end of line, padding, reference freed.
void CCITTG3EncodeRow2D(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                        TCCITTEncoder& state);
// Group 4: every row two-dimensional against the previous one (all white at
// first). row nullptr: the end-of-facsimile block (two end of line codes),
// padding, reference freed.
void CCITTG4EncodeRow(const uint8_t* row, int width, TStream& stream, int fillOrder, bool* abortFlag,
                      TCCITTEncoder& state);
