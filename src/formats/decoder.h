#pragma once
// TDecoder: the decompressor a reader of the family creates for the coding
// its file uses. A reader reads packed bytes into memory and hands the decoder
// a pointer to them and a pointer to the target (usually a scan line); the
// decoder works on memory only.
//
// DecodeData(source, target, packedSize, unpackedSize): packedSize is the
// number of packed bytes readable at source; unpackedSize the room at target
// (in bytes unless a decoder says otherwise). Every decoder writes no more
// than unpackedSize and reads no more than packedSize, whatever the packed
// bytes say. Whether the two pointers are written back is each decoder's own.
#include <cstdint>

class TDecoder {
 public:
  virtual ~TDecoder() = default;
  virtual void DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize, int64_t unpackedSize) = 0;
  // Called once after the last DecodeData of an image, also when it failed.
  virtual void EndDecoding() {}
  // Called once before the first DecodeData of an image.
  virtual void BeginDecoding() {}
  // Compresses one row of `count` pixels and sets `stored` to the bytes
  // written. Only the Targa decoder encodes; every other decoder leaves the
  // target and `stored` as they were.
  virtual void EncodeRow(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t& stored) = 0;
};
