// Base64 groups and lines.
#include "imaging/base64.h"

#include "platform/streams.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void Base64EncodeGroup(const uint8_t* source, char* dest, int count) {
  const uint8_t b0 = source[0];
  const uint8_t b1 = count > 1 ? source[1] : 0;
  const uint8_t b2 = count > 2 ? source[2] : 0;
  dest[0] = kAlphabet[b0 >> 2];
  dest[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
  dest[2] = count <= 1 ? '=' : kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
  dest[3] = count <= 2 ? '=' : kAlphabet[b2 & 63];
}

void Base64EncodeStreamToText(TStream& stream, std::ostream& text, int lineLength) {
  // The division is real, so the int count is compared with a fraction: a lineLength of 0 gives
  // 0.0 and puts every group on its own line.
  const double groupsPerLine = lineLength / 4.0;
  int groupsOnLine = 0;
  while (stream.Position() < stream.Size()) {
    uint8_t group[3] = {0, 0, 0};
    // A read of 1 or 2 bytes at the end leaves the rest of group as zeros, and the encoder turns
    // the missing positions into "=".
    const int count = static_cast<int>(stream.Read(group, 3));
    if (count <= 0) break;  // the stream gave less than its size said
    char chars[4];
    Base64EncodeGroup(group, chars, count);
    text.write(chars, 4);
    ++groupsOnLine;
    if (groupsOnLine >= groupsPerLine) {
      text << "\r\n";
      groupsOnLine = 0;
    }
  }
  // An empty stream writes nothing, not even CR LF.
  if (groupsOnLine > 0) text << "\r\n";
}
