#pragma once
// Headerless pixel data read into a picture the caller has already allocated
// at the wanted size and layout. RAWPIXELS_HEADERSIZE bytes are skipped first;
// every stored row is rounded up to RAWPIXELS_ROWALIGN bits; RAWPIXELS_PLANAR
// stores colour pictures as one plane per channel; RAWPIXELS_BGR says the
// colour data is blue first (otherwise red first); either order lands in the
// container's own order.
//
// ieRGB24 and ieRGB48 may be interleaved or planar, ieCMYK too (four planes);
// every other layout takes its rows as they come. Data that ends early sets
// the abort flag; the rows not reached keep what the caller allocated.
class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRec;

void DecodeRawPixels(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// Installs the reader for ioRawPixels.
void IERegisterRawPixelsCodec();
