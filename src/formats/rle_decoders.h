#pragma once
// The run-length decoders of the reader family. Each reads packets of a
// one-byte header (a 16-bit word for 16-bit SGI samples) followed by data:
//
//   decoder   run packet                         literal packet          a call ends when
//   Targa     h bit 7: 1 pixel x ((h&127)+1)     (h&127)+1 pixels        unpacked pixels are used up
//   PackBits  h -127..-1: 1 byte x (1-h)         h 0..127: h+1 bytes     unpacked or packed bytes are used up
//   PCX       h >= 192: 1 byte x (h&63)          h < 192: h is the byte  unpacked bytes are used up
//   SGI       flag clear: 1 sample x count       flag set: count samples a header with count 0
//   Dr. Halo  h bit 7: 1 byte x (h&127)          (h&127) bytes           a header byte 0
//   PSP       h > 127: 1 byte x (h-128)          h bytes                 packed bytes are used up
//   RLA       h 0..127: 1 byte x (h+1)           -h bytes                packed bytes are used up
//
// Every call also ends when the packed bytes run out, and no decoder writes
// past the unpacked size: a packet crossing the end writes what fits and the
// rest is dropped. Only the Targa and Dr. Halo decoders write the source
// pointer back (to just after what they consumed); none writes the target back.
#include "formats/decoder.h"

class TTargaRLEDecoder : public TDecoder {
 public:
  // Pixel depth 8, 15, 16, 24 or 32 (15 and 16 both mean two bytes).
  explicit TTargaRLEDecoder(int pixelBits) : FPixelBits(pixelBits) {}
  // The unpacked size counts pixels.
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  // Writes Targa run-length packets for `count` pixels and sets `stored` to
  // the bytes written; the target must hold at least twice the row's byte size.
  void EncodeRow(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& stored) override;
  int PixelBytes() const { return FPixelBits == 15 ? 2 : FPixelBits / 8; }

 private:
  int FPixelBits;
};

// The Targa encoder's measures over `count` pixels of `pixelSize` bytes.
// A pixel as the integer of its bytes, the first byte lowest.
uint64_t ReadPixelValue(const uint8_t* pixel, int pixelSize);
// Pixels before the first pair of equal neighbours: 1 when only one pixel is
// left, all of them when no two neighbours are equal.
uint32_t RawRunLength(const uint8_t* pixels, uint32_t count, int pixelSize);
// Pixels equal to the first one (at least 1 when count > 0).
uint32_t EqualRunLength(const uint8_t* pixels, uint32_t count, int pixelSize);

class TPackbitsRLEDecoder : public TDecoder {
 public:
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
};

class TPCXRLEDecoder : public TDecoder {
 public:
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
};

class TSGIRLEDecoder : public TDecoder {
 public:
  // Sample size 8 or 16; 16-bit samples are copied as stored (big-endian).
  explicit TSGIRLEDecoder(int sampleBits) : FSampleBits(sampleBits) {}
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only

 private:
  int FSampleBits;
};

// One stored row per call: its 2-byte length is skipped, packets are read up
// to the terminating zero, and the source is left just after that zero, so
// consecutive calls walk the rows of one buffer.
class TCUTRLEDecoder : public TDecoder {
 public:
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
  // Whether the last row's packed bytes ended before its terminating zero.
  bool RowCutShort() const { return FRowCutShort; }

 private:
  bool FRowCutShort = false;
};

class TPSPRLEDecoder : public TDecoder {
 public:
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
};

class TRLADecoder : public TDecoder {
 public:
  void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) override;
  void EncodeRow(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}  // decodes only
};
