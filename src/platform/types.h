#pragma once
// Basic value types shared by every subsystem: colours, points, rectangles,
// rounding and the random generator service.
#include <cmath>
#include <cstdint>

// A colour as the program stores it: 0x00BBGGRR, red in the low byte.
using TColor = uint32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// Three bytes as they lie in pixel memory: blue, green, red.
struct TRGBTriple {
  uint8_t rgbtBlue = 0, rgbtGreen = 0, rgbtRed = 0;
  friend bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};
static_assert(sizeof(TRGBTriple) == 3);

// Four bytes as they lie in pixel memory and in BMP palettes.
struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
static_assert(sizeof(TRGBQuad) == 4);

// A triple read from pixel memory as one integer: blue in the low byte. It is a
// distinct type so that it never mixes silently with TColor.
enum class TPackedBGR : uint32_t {};

constexpr TPackedBGR PackBGR(uint8_t b, uint8_t g, uint8_t r) {
  return TPackedBGR(uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16));
}
constexpr TPackedBGR ReadPackedBGR(const uint8_t* p) { return PackBGR(p[0], p[1], p[2]); }
constexpr TColor PackedToColor(TPackedBGR v) {
  uint32_t x = uint32_t(v);
  return RGB(uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x));
}
constexpr TPackedBGR ColorToPacked(TColor c) { return PackBGR(GetBValue(c), GetGValue(c), GetRValue(c)); }
constexpr TRGBTriple ColorToTriple(TColor c) { return {GetBValue(c), GetGValue(c), GetRValue(c)}; }
constexpr TColor TripleToColor(TRGBTriple t) { return RGB(t.rgbtRed, t.rgbtGreen, t.rgbtBlue); }

struct TPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
constexpr TPoint Point(int x, int y) { return {x, y}; }

// Right and bottom are exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
constexpr TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
constexpr TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }
// The overlap of two rectangles; empty (all zero) when they do not meet.
constexpr TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
          a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
  return r.IsEmpty() ? TRect{} : r;
}

// "Rounded" in this program means halves to even, as the original platform's
// rounding did. Use these, never std::round.
inline int64_t Round64(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
inline int Round(double v) { return static_cast<int>(std::nearbyint(v)); }
// Round(num / den), halves to even, in whole numbers (den > 0): exact where a
// binary fraction would put a half such as 18.5 on either side.
inline int64_t RoundQuotient(int64_t num, int64_t den) {
  int64_t whole = num / den, rest = num % den;
  if (rest < 0) {
    rest += den;
    --whole;
  }
  return 2 * rest > den || (2 * rest == den && whole % 2 != 0) ? whole + 1 : whole;
}
inline int Trunc(double v) { return static_cast<int>(v); }

// The seedable random generator service. Each thread has its own sequence; a
// test that sets the seed gets the same numbers on its thread every time.
// A thread that never seeds starts from seed 0 (the same numbers every run).
void SetRandSeed(uint32_t seed);
void Randomize();                // seeds from the clock
int Random(int range);           // 0 <= result < range (0 when range <= 0)
double RandomFloat();            // 0 <= result < 1
// Moves the sequence on as `draws` calls of Random or RandomFloat would, in
// a few steps however many draws (counts are taken modulo 2^32, the period).
void SkipRandom(uint64_t draws);
