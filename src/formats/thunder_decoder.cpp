/*
 * Decodes rows of 4-bit pixels, two per byte with the high nibble first, from a code stream whose
 * top two bits select a run of the last value, three 2-bit deltas, two 3-bit deltas, or a literal.
 * Each row starts with last at 0 and fills ceil(width/2) bytes. Decoding stops when either the
 * target or the source runs out.
 */
#include "formats/thunder_decoder.h"

#include <initializer_list>

namespace {

// Deltas of the 2-bit and 3-bit codes; kSkip writes no pixel.
constexpr int kSkip = 100;
constexpr int kTwoBitDelta[4] = {0, 1, kSkip, -1};
constexpr int kThreeBitDelta[8] = {0, 1, 2, 3, kSkip, -3, -2, -1};

}  // namespace

void TThunderDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                 int64_t unpackedSize) {
  // Example: width 5 gives 3 bytes.
  const int64_t rowBytes = (int64_t(FRowWidth) + 1) / 2;
  if (rowBytes == 0) return;
  const uint8_t* s = source;
  const uint8_t* const end = source + (packedSize > 0 ? packedSize : 0);
  uint8_t* row = target;
  int64_t left = unpackedSize;
  while (left > 0 && s < end) {
    // A last row cut short by the target holds what fits.
    const uint32_t width = left >= rowBytes ? FRowWidth : uint32_t(left * 2);
    unsigned last = 0;
    uint32_t count = 0;  // pixels written in this row
    auto put = [&](unsigned v) {
      uint8_t& b = row[count / 2];
      if (count % 2 == 0)
        b = uint8_t(v << 4);
      else
        b = uint8_t(b | v);
      ++count;
      last = v;
    };
    while (count < width && s < end) {
      const uint8_t code = *s++;
      switch (code >> 6) {
        case 0: {  // run of the last value
          uint32_t n = code & 63;
          // Runs are clipped at the row end.
          if (n > width - count) n = width - count;
          for (uint32_t i = 0; i < n; ++i) put(last);
          break;
        }
        case 1:
          // Code 0x5B holds deltas +1, skip and -1; starting from last 7 it writes 8 then 7.
          for (int shift : {4, 2, 0}) {
            const int d = kTwoBitDelta[(code >> shift) & 3];
            // The mask 15 wraps, so 0 - 1 gives 15.
            if (d != kSkip && count < width) put((last + unsigned(d)) & 15);
          }
          break;
        case 2:
          for (int shift : {3, 0}) {
            const int d = kThreeBitDelta[(code >> shift) & 7];
            if (d != kSkip && count < width) put((last + unsigned(d)) & 15);
          }
          break;
        default:
          put(code & 15);
          break;
      }
    }
    // The row advances a full row even when the source ends mid-row.
    row += rowBytes;
    left -= rowBytes;
  }
}
