#pragma once
// The small colour, number, bit and row routines that every pixel routine and
// codec of the image module uses, and the module's grey weights.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "imaging/ie_types.h"
#include "platform/bitmap.h"
#include "platform/types.h"

class TStream;

// Grey weights in percent: luminance = (R x 21 + G x 71 + B x 8) div 100.
extern int32_t GrayWeightRed;
extern int32_t GrayWeightGreen;
extern int32_t GrayWeightBlue;

// Bit x of a 1-bit row is IEBitMask[x mod 8] in byte x div 8 (most significant
// bit first). IEReversedBits[b] is b with its bit order reversed.
extern const uint8_t IEBitMask[8];
extern const std::array<uint8_t, 256> IEReversedBits;

// ---- numbers ----------------------------------------------------------------
int CeilInt(double x);   // trunc, plus 1 when the fraction is positive
int FloorInt(double x);  // trunc, minus 1 when the fraction is negative
inline double FloatMin(double a, double b) { return a < b ? a : b; }
inline double FloatMax(double a, double b) { return a > b ? a : b; }
inline int IntMax(int a, int b) { return a > b ? a : b; }
inline int IntMin(int a, int b) { return a < b ? a : b; }
// lo when value <= lo, else min(value, hi).
inline int IntClamp(int value, int lo, int hi) { return value <= lo ? lo : (value < hi ? value : hi); }
inline uint8_t ClampToByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : uint8_t(v)); }
inline void SwapInt(int& a, int& b) { int t = a; a = b; b = t; }
inline void SwapByte(uint8_t& a, uint8_t& b) { uint8_t t = a; a = b; b = t; }
// Swaps so that x1 <= x2 and y1 <= y2.
void OrderRectCorners(int& x1, int& y1, int& x2, int& y2);
// Largest and smallest of three.
void IEMaxMin3(int a, int b, int c, int& largest, int& smallest);
// Repeated squaring; 1 for exponent 0; a negative exponent gives 1 / result.
double IntPower(double base, int exponent);
// 1 for exponent 0; 0 for base 0 and exponent > 0; IntPower for whole
// exponents; else 2^(exponent x log2(base)).
double FloatPower(double base, double exponent);
// The same rule in extended precision (used by the CIELab conversions).
long double RealPower(long double base, long double exponent);
// (2^a) raised to count.
int64_t IntPow2(int a, int count);

// ---- byte order and bits -------------------------------------------------
constexpr uint16_t ByteSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
constexpr uint32_t ByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint16_t ByteSwap16If(uint16_t v, bool swap) { return swap ? ByteSwap16(v) : v; }
constexpr uint32_t ByteSwap32If(uint32_t v, bool swap) { return swap ? ByteSwap32(v) : v; }
void ReverseBits32(uint32_t& v);
void ReverseByteBits(uint8_t& b);

// ---- colours ---------------------------------------------------------------
// Colours as integers are packed $RRGGBB (TIERGB order) unless the name says TColor.
constexpr TIERGB MakeRGB(uint8_t red, uint8_t green, uint8_t blue) { return TIERGB{blue, green, red}; }
// (R x 21 + G x 71 + B x 8) div 100 of a packed colour.
int RGBLuminance(uint32_t packedColour);
inline int RGBLuminance(TIERGB c) { return RGBLuminance(c.Packed()); }
// Red and blue bytes exchanged: a TColor becomes the packed value and back.
constexpr uint32_t SwapColorRB(uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16); }
// A TColor as TIERGB; system colours (high byte 0x80 / 0xFF) resolved first.
TIERGB ColorToTIERGB(TColor colour);
// TIERGB as a TColor.
constexpr TColor TIERGBToColor(TIERGB c) { return RGB(c.r, c.g, c.b); }
// The three colour bytes of two packed colours are equal.
constexpr bool SameRGB(uint32_t a, uint32_t b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }

void IERGBToHSL(uint32_t packedColour, double& H, double& S, double& L);
TIERGB IEHSLToRGB(double H, double S, double L);
double IEHueToChannel(double h, double m2, double m1);
void IERGBToHSV(uint32_t packedColour, int& H, int& S, int& V);
TIERGB IEHSVToRGB(int H, int S, int V);

// ---- bits and rows ---------------------------------------------------------
inline bool GetPixelBit(const uint8_t* row, int x) { return (row[x >> 3] & IEBitMask[x & 7]) != 0; }
inline void SetPixelBit(uint8_t* row, int x, bool value) {
  if (value)
    row[x >> 3] |= IEBitMask[x & 7];
  else
    row[x >> 3] &= uint8_t(~IEBitMask[x & 7]);
}
// Copies bitCount bits (MSB first) from srcPos of src to dstPos of dst keeping
// the destination bits around the run; nothing when the count is below 1 or a
// position is negative; at most srcLength bytes of src are read. The rows may
// be the same.
void CopyBitRun(uint8_t* dst, const uint8_t* src, int dstPos, int srcPos, int bitCount, int srcLength);
// Bytes of a row: alignment 32 gives ((w x bits + 31) div 32) x 4, otherwise
// ceil(w x bits / align) x (align / 8).
int64_t CalcRowLength(int64_t width, int bitsPerPixel, int alignBits);
int GetBitFieldWidth(uint32_t mask);
int GetBitFieldEnd(uint32_t mask);
int BitsOfPixelFormat(TPixelFormat pf);  // 1, 4, 8, 15, 16, 24, 32, else 0
int64_t TBitmapRowLength(int width, TPixelFormat pf);
// Destination takes the source's size and format (through 1 x 1) and its pixel
// block; palettes are not copied.
void CopyTBitmapPixels(const TBitmap& source, TBitmap& destination);
TBitmap* CopyTBitmap(const TBitmap& source);  // caller frees

void SwapRB(uint8_t* pixels, int count);
inline void SwapRBRow(uint8_t* pixels, int /*ignored*/, int count) { SwapRB(pixels, count); }
void CopySwapRB(uint8_t* dst, const uint8_t* src, int count);
void SwapRB48(uint8_t* pixels, int count);  // words 0 and 2 of 6-byte pixels

// ---- files and text ----------------------------------------------------------
bool DirectoryExists(const std::filesystem::path& path);
// Creates the folder and its missing parents; "Cannot Create Directory" for an
// empty path; failures to create are not reported.
void ForceDirectories(const std::string& path);
void StreamWriteLine(TStream& stream, const std::string& text);  // text + LF
void StreamWriteText(TStream& stream, const std::string& text);
