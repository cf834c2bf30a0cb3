/*
 * Decodes the run-length packet schemes of several picture formats into buffers the caller
 * supplies, and encodes Targa rows. Each DecodeData walks its packed bytes with a local cursor and
 * a count of room left, stops when either runs out, and clips each packet to that room, so output
 * never passes the unpacked size. Copy, Fill and FillPixels do the writes and skip zero or
 * negative counts. The Targa encoder uses ReadPixelValue, RawRunLength and EqualRunLength to
 * choose between literal and run packets, and only the CUT decoder records anything (FRowCutShort)
 * from a call.
 */
#include "formats/rle_decoders.h"

#include <algorithm>
#include <cstring>

namespace {

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

// Block copies and fills of n bytes; nothing for n <= 0 (the target may be
// an empty buffer without storage).
inline void Copy(uint8_t* target, const uint8_t* source, int64_t n) {
  if (n > 0) std::memcpy(target, source, size_t(n));
}
inline void Fill(uint8_t* target, uint8_t value, int64_t n) {
  if (n > 0) std::memset(target, value, size_t(n));
}

// Writes `n` copies of a `size`-byte value.
inline void FillPixels(uint8_t* target, const uint8_t* value, int64_t n, int size) {
  if (size == 1) {
    Fill(target, *value, n);
    return;
  }
  for (int64_t i = 0; i < n; ++i) std::memcpy(target + i * size, value, size_t(size));
}

}  // namespace

// ---- Targa ------------------------------------------------------------------------------------------

void TTargaRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                  int64_t unpackedSize) {
  // Pixel bytes come from FPixelBits; a depth under 8 gives 0, and then nothing is decoded.
  const int p = PixelBytes();
  if (p <= 0) return;
  const uint8_t* s = source;
  // A negative packed size counts as no packed bytes at all.
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = unpackedSize;
  while (left > 0 && s < end) {
    const uint8_t h = *s++;
    // The low 7 bits hold the count minus one: header 0x83 is a run of 4 pixels, and header 0x02
    // is 3 literal pixels.
    const int64_t count = (h & 127) + 1;
    if (h & 128) {
      // A run needs one whole pixel value; a partial one ends decoding with the source moved to
      // the end.
      if (end - s < p) {
        s = end;
        break;
      }
      const int64_t n = Min(count, left);
      FillPixels(t, s, n, p);
      s += p;
      t += n * p;
      left -= n;
    } else {
      const int64_t avail = (end - s) / p;  // whole pixels left in the packed bytes
      const int64_t n = Min(Min(count, left), avail);
      Copy(t, s, n * p);
      t += n * p;
      left -= n;
      if (avail < count) {  // a packet cut short by the end of the data
        s = end;
        break;
      }
      // The source steps over the whole packet, even the pixels clipped away by `left`, so the
      // next header lines up.
      s += count * p;
    }
  }
  // The cursor is handed back so the caller sees how far the packets were consumed.
  source = s;
}

// The first byte is lowest, so bytes {0x01, 0x02} give 0x0201. The encoder's measures only compare
// these values for equality.
uint64_t ReadPixelValue(const uint8_t* pixel, int pixelSize) {
  uint64_t value = 0;
  for (int i = pixelSize - 1; i >= 0; --i) value = (value << 8) | pixel[i];
  return value;
}

// Pixel values A B C C give 2, A B C gives 3, and A A gives 0.
uint32_t RawRunLength(const uint8_t* pixels, uint32_t count, int pixelSize) {
  if (count <= 1) return count;
  for (uint32_t d = 0; d + 1 < count; ++d)
    if (ReadPixelValue(pixels + size_t(d) * pixelSize, pixelSize) ==
        ReadPixelValue(pixels + size_t(d + 1) * pixelSize, pixelSize))
      return d;
  return count;
}

// Pixel values A A A B give 3.
uint32_t EqualRunLength(const uint8_t* pixels, uint32_t count, int pixelSize) {
  if (count == 0) return 0;
  const uint64_t first = ReadPixelValue(pixels, pixelSize);
  uint32_t e = 1;
  while (e < count && ReadPixelValue(pixels + size_t(e) * pixelSize, pixelSize) == first) ++e;
  return e;
}

void TTargaRLEDecoder::EncodeRow(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& stored) {
  stored = 0;
  const int p = PixelBytes();
  if (p <= 0) return;
  uint32_t i = 0;
  while (i < count) {
    const uint8_t* at = source + size_t(i) * p;
    // Both lengths are capped at 128, the largest count a 7-bit field holding count minus one can
    // store.
    const uint32_t d = std::min<uint32_t>(RawRunLength(at, count - i, p), 128);
    const uint32_t e = std::min<uint32_t>(EqualRunLength(at, count - i, p), 128);
    // d > 0 means the first two pixels differ (e = 1): one packet per pass.
    if (d > 0) {
      // A literal packet is the header d-1 followed by d raw pixels: d=3 with 3-byte pixels stores
      // 10 bytes.
      target[stored] = uint8_t(d - 1);
      std::memcpy(target + stored + 1, at, size_t(d) * p);
      stored += d * p + 1;
      i += d;
    } else if (e >= 2) {
      // A run packet is the header (e-1)|128 followed by one pixel: e=5 gives header 0x84.
      target[stored] = uint8_t((e - 1) | 128);
      std::memcpy(target + stored + 1, at + size_t(e - 1) * p, size_t(p));
      stored += p + 1;
      i += e;
    }
  }
}

// ---- PackBits ---------------------------------------------------------------------------------------

void TPackbitsRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                     int64_t unpackedSize) {
  const uint8_t* s = source;
  uint8_t* t = target;
  int64_t packed = packedSize, unpacked = unpackedSize;
  while (unpacked > 0 && packed > 0) {
    // The header is signed. Values 0..127 are literals of h+1 bytes, values -127..-1 are runs of
    // 1-h copies (-3 gives 4), and -128 is skipped.
    const int h = int8_t(*s++);
    --packed;
    if (h == -128) continue;
    if (h >= 0) {
      // A literal is cut to the packed bytes left; all `len` bytes are skipped even when fewer fit
      // the target.
      const int64_t len = Min(h + 1, packed);
      const int64_t n = Min(len, unpacked);
      Copy(t, s, n);
      t += n;
      unpacked -= n;
      s += len;
      packed -= len;
    } else {
      // A run header with no value byte after it ends decoding.
      if (packed <= 0) break;
      const int64_t n = Min(1 - h, unpacked);
      Fill(t, *s++, n);
      --packed;
      t += n;
      unpacked -= n;
    }
  }
}

// ---- PCX --------------------------------------------------------------------------------------------

void TPCXRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                int64_t unpackedSize) {
  const uint8_t* s = source;
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = unpackedSize;
  while (left > 0 && s < end) {
    const uint8_t h = *s++;
    // Headers from 192 up carry a count in their low 6 bits: 0xC5 repeats the next byte 5 times.
    if (h >= 192) {
      if (s == end) break;
      const int64_t n = Min(h & 63, left);
      Fill(t, *s++, n);
      t += n;
      left -= n;
    } else {
      *t++ = h;
      --left;
    }
  }
}

// ---- SGI --------------------------------------------------------------------------------------------

void TSGIRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                int64_t unpackedSize) {
  // With 16-bit samples, each header and each run value is two bytes. `left` counts samples, so
  // 100 bytes of room give 50 samples.
  const int size = FSampleBits == 16 ? 2 : 1;
  const uint8_t* s = source;
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = unpackedSize / size;  // samples of room
  while (end - s >= size) {
    const unsigned h = size == 2 ? s[1] : s[0];  // a 16-bit header's low byte holds flag and count
    s += size;
    // Bit 7 set means `count` literal samples follow; clear means one sample repeated `count`
    // times.
    const int64_t count = h & 127;
    if (count == 0) break;
    if (h & 128) {
      const int64_t n = Min(Min(count, left), (end - s) / size);
      Copy(t, s, n * size);
      t += n * size;
      left -= n;
      // The source steps over the whole literal that is present, including samples clipped by
      // `left`.
      s += Min(count, (end - s) / size) * size;
    } else {
      if (end - s < size) break;
      const int64_t n = Min(count, left);
      FillPixels(t, s, n, size);
      s += size;
      t += n * size;
      left -= n;
    }
    // Decoding stops as soon as the room is filled, without reading further headers.
    if (left <= 0) break;
  }
}

// ---- Dr. Halo ---------------------------------------------------------------------------------------

void TCUTRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                int64_t unpackedSize) {
  const uint8_t* s = source;
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = std::max<int64_t>(unpackedSize, 0);
  s += Min(2, end - s);  // the row's stored length
  // The flag stays set unless the zero terminator is seen, so a row whose packed bytes run out
  // first reports being cut short.
  FRowCutShort = true;
  while (s < end) {
    const uint8_t h = *s++;
    if (h == 0) {
      FRowCutShort = false;
      break;
    }
    // Unlike the other decoders, this loop does not stop when the room is full. It keeps consuming
    // packets up to the terminator, so `source` ends just after it.
    const int64_t count = h & 127;
    if (h & 128) {
      if (s == end) break;
      const int64_t n = Min(count, left);
      Fill(t, *s++, n);
      t += n;
      left -= n;
    } else {
      const int64_t avail = Min(count, end - s);
      const int64_t n = Min(avail, left);
      Copy(t, s, n);
      t += n;
      left -= n;
      // The source skips the whole literal that is present, even when the target took fewer bytes.
      s += avail;
    }
  }
  source = s;
}

// ---- Paint Shop Pro ---------------------------------------------------------------------------------

void TPSPRLEDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                int64_t unpackedSize) {
  const uint8_t* s = source;
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = std::max<int64_t>(unpackedSize, 0);
  while (s < end && left > 0) {
    const uint8_t h = *s++;
    // Headers above 127 are runs of h-128 copies of the next byte (0x85 gives 5); headers 0..127
    // are literals of h bytes, so header 0 emits nothing.
    if (h > 127) {
      if (s == end) break;
      const int64_t n = Min(h - 128, left);
      Fill(t, *s++, n);
      t += n;
      left -= n;
    } else {
      const int64_t n = Min(Min(h, end - s), left);
      Copy(t, s, n);
      t += n;
      left -= n;
      s += Min(h, end - s);
    }
  }
}

// ---- RLA --------------------------------------------------------------------------------------------

void TRLADecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) {
  const uint8_t* s = source;
  const uint8_t* const end = source + std::max<int64_t>(packedSize, 0);
  uint8_t* t = target;
  int64_t left = std::max<int64_t>(unpackedSize, 0);
  while (s < end && left > 0) {
    // The header is signed. Values 0..127 repeat the next byte h+1 times (3 gives 4), and values
    // -128..-1 copy -h literal bytes (-3 gives 3).
    const int h = int8_t(*s++);
    if (h >= 0) {
      if (s == end) break;
      const int64_t n = Min(h + 1, left);
      Fill(t, *s++, n);
      t += n;
      left -= n;
    } else {
      const int64_t n = Min(Min(-h, end - s), left);
      Copy(t, s, n);
      t += n;
      left -= n;
      // The literal is skipped as stored, clipped only by the end of the packed bytes.
      s += Min(-h, end - s);
    }
  }
}
