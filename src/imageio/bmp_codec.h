#pragma once
// BMP and DIB codec: Windows and OS/2 bitmap files and bare device-independent
// bitmaps. Reads 1, 2, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8, bit
// fields (with alpha), OS/2 1.x and 2.x headers, top-down rows, headers of any
// size (V4/V5 included) and JPEG or PNG pictures stored as the pixel data;
// writes 1, 4, 8, 24 and 32 bits, OS/2 or Windows headers, optionally
// run-length encoded.
//
// Both directions report failure only through the progress record's abort
// flag (with a reason) and return normally.
#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRec;

// Reads a bitmap from the stream's position.
//   size: bytes that belong to the bitmap, 0 when not known (the file header's
//         size is used then);
//   noAlpha: the fourth bytes of 32-bit pixels are not collected;
//   noFileHeader: the data starts with the info header (a bare DIB);
//   paramsOnly: header and palette go to the parameters, no pixel is read.
// Unless noAlpha, the fourth bytes of a 32-bit picture fill alphaMask (made
// when null; 8 bits at the picture's size, its full mark clear), which the
// caller copies into the picture's alpha channel; when they are all 0 or all
// 255 the mask is freed (null). The bitmap gets no alpha channel. Refused (abort
// flag and reason): no "BM", a header running past the data, negative
// widths, heights beyond the 32-bit range, a width or height of 0 (a
// parameter read still reports the header's size), pictures above kMaxPicturePixels,
// truncated headers and palettes, pairs of bit count and compression that
// are no bitmap, and uncompressed data that holds no whole row (checked
// before anything is allocated). Data that ends early gives the rows there
// are and the damaged mark (progress.MarkDamaged); pixels run-length codes
// skip take palette entry 0.
void DecodeBMP(TStream& stream, TIEBitmap& bitmap, int64_t size, bool noAlpha, std::unique_ptr<TIEMask>& alphaMask,
               bool noFileHeader, bool paramsOnly, TIEProgressRec& progress, TIOParamsVals& params);

// Writes the picture as a bitmap file from the stream's position and leaves the
// position at its end. Depth: BITSPERSAMPLE 1 or 4, else 8 when
// SAMPLESPERPIXEL is 1, else 32 with an alpha channel, else 24. BMP_VERSION 2
// writes the 12-byte OS/2 header (never compressed), 3 the 64-byte OS/2 2.x
// header, others the 40-byte Windows header; BMP_COMPRESSION 1 run-length
// encodes 4- and 8-bit pictures. Pictures of any layout are converted as the
// depth needs; 4-bit files never hold indices above 15.
void EncodeBMP(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// More than 14 bytes from the position and the first two are "BM".
bool DetectBMP(TStream& stream, TIEFormatId formatId);

// The reader with the registry's calling convention (preview: parameters only).
void ReadBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);

// Installs the codec for ioBMP (IEInitialize runs it through the codec list).
void IERegisterBMPCodec();

// ---- pieces shared with the tests ---------------------------------------------
// One row of indices as run-length codes (RLE8, or RLE4 with one index 0..15 a
// pixel), ending with the end-of-row code. Appends to out.
void BMPEncodeRLERow(const uint8_t* indices, int count, bool rle4, std::vector<uint8_t>& out);
