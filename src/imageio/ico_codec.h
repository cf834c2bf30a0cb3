#pragma once
// Windows icon (ICO) and cursor (CUR) codecs. A file holds a directory of
// pictures of different sizes and depths; each picture is a bitmap info
// header, a palette, the colour rows and a 1-bit transparency mask (bit set:
// transparent), both bottom-up, or a complete PNG file. Cursors carry a
// hotspot in place of the planes and bit count of the directory entry.
//
// Failures are reported through the progress record's abort flag.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "imageio/format_registry.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
class TIEMask;
struct TIEProgressRec;
struct TIEIcoSize;

// A directory of icons (type 1) or cursors (type 2) at the position, for
// both tests alike (the extension tells the two apart): a stream of more
// than 22 bytes, reserved 0, at least one entry, every entry with reserved
// byte 0, a data size above 0 and data after the directory. The position is
// restored.
bool DetectICO(TStream& stream, TIEFormatId formatId = ioICO);
bool DetectCUR(TStream& stream, TIEFormatId formatId = ioCUR);

// The directory's picture count (position restored); 0 without a directory.
int CountICOImages(TStream& stream);
int CountICOFileImages(const std::filesystem::path& fileName);

// Reads picture ICO_IMAGEINDEX (cursors: CUR_IMAGEINDEX) into bitmap: ieBW1
// for 1-bit pictures of black and white, ieRGB24 otherwise. Unless noAlpha,
// the transparency comes back in alphaMask (made when null; the bitmap gets
// no alpha channel of its own): 8 bits at the picture's size, 0 where the AND
// mask marks a pixel, the fourth bytes of 32-bit pictures, the alpha of PNG
// pictures; an icon's mask is freed when nothing is transparent, a cursor's
// is kept. noAlpha leaves alphaMask as it is. Transparent pixels of palette pictures take ICO_BACKGROUND
// (CUR_BACKGROUND); those of black-and-white pictures are inverted over a
// white background. ICO_SIZES / ICO_BITCOUNTS receive the directory's first
// 16 entries; cursors give CUR_XHOTSPOT / CUR_YHOTSPOT. An icon file that is
// really a bitmap file ("BM") is read as one. Refused (abort flag): an index
// outside the directory, an entry whose data starts past the file's end, a depth
// other than 1, 4, 8, 24 or 32 bits, compressed pictures other than PNG,
// sizes above the shared pixel limit and colour data that ends early.
void DecodeICO(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
               std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress);
void DecodeCUR(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
               std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEProgressRec& progress);

// Writes one icon file holding the picture resampled to each of the sizes
// (1 to 256 pixels a side), each at the depth of the same position of
// bitCounts: 1, 4, 8, 24 or 32 bits (0: SAMPLESPERPIXEL and BITSPERSAMPLE
// decide; other values: 24). 4- and 8-bit pictures hold 15 or 255 quantised
// colours after a black entry 0 that stands for transparent pixels; the mask
// marks every pixel whose alpha is below 255. Every write is checked: a
// stream that does not take the bytes sets the abort flag.
void EncodeICO(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, std::span<const int32_t> bitCounts,
               std::span<const TIEIcoSize> sizes, TIEProgressRec& progress);

// The registry's calling convention: the sizes are the leading ICO_SIZES
// entries with a width above 0, the depths the ICO_BITCOUNTS beside them.
void ReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
void ReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview, TIEProgressRec& progress);
void WriteICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// Installs the codecs for ioICO and ioCUR (IEInitialize runs it through the codec list).
void IERegisterICOCodec();
