#pragma once
// The LZW coding of TIFF compression 5: codes of 9 to 12 bits, most
// significant bit first, clear code 256, end-of-information code 257 and the
// early change of the code width that TIFF uses (one code before the table
// fills the width).
//
// The TIFF reader and writer never call these directly: IERegisterTIFFLZWCodec
// installs them in TIFFLZWDecompressProc and TIFFLZWCompressProc (io_params.h),
// which every parameter set takes as TIFF_LZWDECOMPRESS / TIFF_LZWCOMPRESS.
#include <cstdint>

class TStream;

// The next decoded row of rowLength bytes of one strip, or nullptr.
// First call (state nullptr): the state is created over the dataSize coded
// bytes at data and the first row is decoded. Later calls with a non-null data
// decode the next row from the same bytes (the pointer is not used again).
// data nullptr frees the state and returns nullptr. nullptr is also returned
// for a row the codes cannot complete (the strip's bytes end, an end code, or
// corrupt codes); codes are never read past dataSize bytes. The row stays valid
// until the next call and must not be changed: later codes copy from it.
uint8_t* TIFFLZWDecompress(const uint8_t* data, int64_t dataSize, int rowLength, void*& state);
// After TIFFLZWDecompress returned nullptr for a row: the byte of the strip
// where an invalid code stands, or -1 when the codes only ran out (the
// strip's bytes or an end code came before the row was complete). For states
// of TIFFLZWDecompress only.
int64_t TIFFLZWDecodeFault(const void* state);

// Codes one row into the strip of `state` (created on the first call, which
// writes the clear code first). row nullptr finishes the strip: the pending
// code and the end code are written, the last byte is padded with zero bits,
// everything goes to stream and the state is freed. Bytes reach the stream in
// blocks of 254 (the last one shorter); a short write sets *abortFlag.
void TIFFLZWCompress(const uint8_t* row, int rowLength, TStream& stream, void*& state, bool* abortFlag);

// Installs both in the process-wide procedure variables (start-up).
void IERegisterTIFFLZWCodec();
