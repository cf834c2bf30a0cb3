#pragma once
// The variable-length-code LZW coder of GIF image data: codes packed least
// significant bit first, a clear code of 2^m and an end code of 2^m + 1 for a
// minimum code size m, widths from m + 1 up to 12 bits, the data carried in
// length-prefixed sub-blocks that end with a 0 length.
//
// The GIF codec never calls these by name: registration stores them in
// GIFLZWDecompressProc / GIFLZWCompressProc (io_params.h), the defaults of the
// per-image fields GIF_LZWDECOMPRESS / GIF_LZWCOMPRESS.
#include <cstdint>
#include <memory>
#include <span>

class TStream;

// Reads the minimum-code-size byte and the sub-blocks from the stream's
// position and fills output (width x height index bytes, rows in interlace
// order when interlaced). Pixels past width x height are dropped, their codes
// still read and checked up to the end code; pixels the data does not reach
// are 0, and without any data output is left as it is.
// A minimum code size outside 2..9, a code that is not yet in the table
// (also one past the picture's last pixel), or
// an end code right after a clear code with data after it sets the stream
// back to where the data started (the caller's sign of failure) and leaves
// output unspecified. A full table
// (4096 codes) that goes on without a clear code keeps decoding with the
// table as it stands, as the format allows.
void GIFLZWDecompress(TStream& stream, int height, int width, uint8_t* output, bool interlaced);

// What the LZW data at the stream's position holds, without decoding it
// into pixels: the bytes of its sub-blocks, the pixels it decodes to (at most
// `limit`) and whether a decoder can read it (a minimum code size outside
// 2..9 or a code not yet in the table, also one past the limit, cannot;
// pixels then counts those before the bad code, at most `limit`). Reads the
// code size and the sub-blocks, leaving the stream
// after them. Costs a step per code, not per pixel.
struct TGIFLZWExtent {
  int64_t pixels = 0;
  int64_t bytes = 0;
  bool decodable = true;
  int codeSize = -1;  // the minimum code size byte, -1 when the stream had none
};
TGIFLZWExtent GIFLZWMeasure(TStream& stream, int64_t limit);

// A frame's data sub-blocks joined. One buffer serves every frame of a read:
// it grows to the largest frame's data and is reused, so the frames of an
// animation cost no allocation each. (Its size cannot be learnt first
// without going back in the stream, and a buffered stream refills itself on
// every seek.)
class TGIFLZWBuffer {
 public:
  // The sub-blocks from the position up to the 0 length (or the stream's
  // end), in place of what the buffer held.
  void ReadSubBlocks(TStream& stream);
  std::span<const uint8_t> Data() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0, size_ = 0;
};

// GIFLZWMeasure through a buffer that serves many frames; the buffer keeps
// the data for GIFLZWDecodeKept.
TGIFLZWExtent GIFLZWMeasure(TStream& stream, int64_t limit, TGIFLZWBuffer& buffer);
// Decodes the data a measure left in the buffer, as GIFLZWDecompress would
// decode it from the stream; false where that fails.
bool GIFLZWDecodeKept(int minCodeSize, const TGIFLZWBuffer& buffer, int height, int width, uint8_t* output,
                      bool interlaced);

// GIFLZWDecompress through a buffer that serves many frames, telling also
// what the data gave: the pixels stored (at most width x height; those
// before a bad code when it cannot be decoded), the bytes of its sub-blocks,
// whether it could be decoded and its minimum code size.
TGIFLZWExtent GIFLZWDecode(TStream& stream, int height, int width, uint8_t* output, bool interlaced,
                           TGIFLZWBuffer& buffer);

// Writes the minimum-code-size byte (bits, at least 2), the data sub-blocks of
// 254 bytes (the last one shorter) and the 0 terminator for width x height
// index bytes of `bits` bits (rows taken in interlace order when interlaced).
void GIFLZWCompress(TStream& stream, int height, int width, int bits, const uint8_t* input, bool interlaced);

// The row that follows `row` in GIF interlace order (passes start at 0, 4, 2
// and 1 with steps 8, 8, 4 and 2); height or more when the picture is done.
// `pass` (0 at the start) is advanced as the passes end.
int GIFNextInterlacedRow(int row, int& pass, int height);

// Sets GIFLZWDecompressProc and GIFLZWCompressProc and lets the GIF record of
// the format registry follow them (IEInitialize runs it through the codec list).
void IERegisterGIFLZW();
