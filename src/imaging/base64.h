#pragma once
// Base64 text (standard alphabet, "=" padding) written from a stream into lines
// of a text file.
#include <cstdint>
#include <ostream>

class TStream;

// Encodes count (1..3) bytes of source into four characters of dest; missing
// bytes count as 0 and the characters they alone make are "=".
void Base64EncodeGroup(const uint8_t* source, char* dest, int count);

// Writes the bytes from the stream's position to its end as Base64 lines: a
// line holds the groups until their count reaches lineLength / 4 (a real
// division: 76 and 75 both give 19 groups) and ends with CR LF, as does the
// last, shorter line.
void Base64EncodeStreamToText(TStream& stream, std::ostream& text, int lineLength);
