#pragma once
// Byte encoders of PostScript and PDF picture data: ASCII base-85, the
// RunLengthDecode filter's run-length coding, lines with CR LF, and the size
// of a picture fitted into a box.
#include <cstdint>
#include <string>

class TStream;

// The text with fill prepended until it is at least length characters long.
std::string PadLeft(const std::string& text, int length, char fill);
// The text followed by CR LF (short writes are not checked).
void WriteLineCRLF(TStream& stream, const std::string& text);

// ASCII base-85 of one group of count (1..4) bytes, the missing bytes counting
// as zero: "z" for a full group of zeros, else the first count + 1 of its five
// digits. Advances source by count and dest by the characters written, and
// returns them.
int ASCII85EncodeGroup(const uint8_t*& source, int count, char*& dest);
// ASCII base-85 of a buffer: its groups, CR LF whenever the line counter
// (advanced by each group's characters, kept across calls) exceeds 74, and
// "~>" CR LF at the end. Returns every character written.
int ASCII85EncodeBuffer(const uint8_t*& source, int length, char*& dest, int& counter);
// Characters ASCII85EncodeBuffer may write for length bytes.
int64_t ASCII85EncodedBound(int64_t length);

// Run-length coding for the RunLengthDecode filter: runs of 2..128 equal bytes
// as (257 - length, byte), literal stretches of up to 128 bytes as
// (length - 1, bytes), then the end-of-data byte 128. A literal stretch takes
// the first byte of a following run as its last byte. Returns the bytes
// written; dest must hold RLEEncodePSBound(length) bytes.
int RLEEncodePS(const uint8_t* source, int length, uint8_t* dest);
// The most RLEEncodePS writes for length bytes. Literal stretches that end in
// the first byte of a run can be as short as two bytes, so this is
// length + (length + 1) / 2 + 2, not length + length / 128 + 2.
int64_t RLEEncodePSBound(int64_t length);

// The picture's size scaled by min(maxWidth / width, maxHeight / height),
// truncated and at least 1, enlarging or reducing. Nothing changes when width
// or height is 0.
void ScaleToFit(int width, int height, int maxWidth, int maxHeight, int& newWidth, int& newHeight);
