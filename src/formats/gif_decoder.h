#pragma once
// The LZW decoder of GIF image data: a code size byte, data sub-blocks and
// the block terminator, decoded into one palette index per pixel.
#include <cstdint>
#include <functional>
#include <string>

class TStream;

// Decodes the image data at the stream's position into width x height
// indices (rows top to bottom; interlaced data fills rows 0, 8, 16, ...,
// then 4, 12, ..., then 2, 6, ..., then 1, 3, ...). The pixels keep what
// they held where the data ends early: decoding stops quietly at the first
// code that is not in the table, and running out of data warns "Decoder bit
// buffer under-run" (or "Premature end of data" for a sub-block cut by the
// end of the stream). A code chain longer than the table raises
// GIFException "Circular decoder table entry". The stream is left after the
// block terminator (or at its end).
void DecodeGIFImageData(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                        const std::function<void(const std::string&)>& warn);

// The most pixels `dataBytes` bytes of image data can possibly describe: a
// frame claiming more is refused before its pixels are allocated.
int64_t MaxGIFPixelsFromData(int64_t dataBytes);
