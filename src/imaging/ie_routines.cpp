// Colour, number, bit and row routines of the image module.
#include "imaging/ie_routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"

// These weights are plain globals, read by RGBLuminance at each call, so changing them alters
// every later luminance. The defaults sum to 100, so white gives (255 x 100) div 100 = 255.
int32_t GrayWeightRed = 21;
int32_t GrayWeightGreen = 71;
int32_t GrayWeightBlue = 8;

const uint8_t IEBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {
// Bit i moves to bit 7 - i. For example, 0x06 (bits 1 and 2) becomes 0x40 | 0x20 = 0x60.
constexpr uint8_t ReverseOf(unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= 0x80u >> i;
  return uint8_t(r);
}
}  // namespace

// The table is filled once, during static initialisation, by calling the lambda immediately.
const std::array<uint8_t, 256> IEReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = ReverseOf(i);
  return t;
}();

// The cast truncates toward zero, so only a positive remainder needs the extra step: 2.3 gives 2 +
// 1 = 3, while -2.3 truncates to -2 and stays there.
int CeilInt(double x) {
  int t = static_cast<int>(x);
  return (x - t > 0) ? t + 1 : t;
}

// For -2.3 the cast gives -2 and the remainder is -0.3, so the result is -3. For 2.3 the remainder
// is positive and 2 is kept.
int FloorInt(double x) {
  int t = static_cast<int>(x);
  return (x - t < 0) ? t - 1 : t;
}

void OrderRectCorners(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) SwapInt(x1, x2);
  if (y1 > y2) SwapInt(y1, y2);
}

void IEMaxMin3(int a, int b, int c, int& largest, int& smallest) {
  largest = a;
  smallest = a;
  if (b > largest) largest = b;
  if (b < smallest) smallest = b;
  if (c > largest) largest = c;
  if (c < smallest) smallest = c;
}

// The exponent is widened to 64 bits before negation, so the most negative int does not overflow.
// For base 3 and exponent 5 (binary 101), result takes 3, then 3 x 81 = 243.
double IntPower(double base, int exponent) {
  int64_t e = exponent < 0 ? -int64_t(exponent) : int64_t(exponent);
  double result = 1.0;
  double b = base;
  while (e > 0) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return exponent < 0 ? 1.0 / result : result;
}

// Whole exponents go through IntPower, which also lets negative bases with whole exponents work.
// The zero-base case is answered before log2(0) is reached.
double FloatPower(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return IntPower(base, static_cast<int>(exponent));
  return std::exp2(exponent * std::log2(base));
}

// The squaring loop is written out in long double, so precision is not lost through IntPower's
// double. The sign of the exponent is applied only at the end.
long double RealPower(long double base, long double exponent) {
  if (exponent == 0.0L) return 1.0L;
  if (base == 0.0L && exponent > 0.0L) return 0.0L;
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L) {
    int64_t e = static_cast<int64_t>(std::fabs(exponent));
    long double result = 1.0L, b = base;
    while (e > 0) {
      if (e & 1) result *= b;
      b *= b;
      e >>= 1;
    }
    return exponent < 0 ? 1.0L / result : result;
  }
  return std::exp2(exponent * std::log2(base));
}

// The result is 2^(a x count). With a = 3 and count = 2, p = 8 and r = 64. The shift is defined
// only for a from 0 to 62.
int64_t IntPow2(int a, int count) {
  int64_t p = int64_t(1) << a;
  int64_t r = 1;
  for (int i = 0; i < count; ++i) r *= p;
  return r;
}

// Byte i is bit-reversed and placed in byte 3 - i, which reverses all 32 bits. For example,
// 0x00000001 becomes 0x80000000.
void ReverseBits32(uint32_t& v) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(IEReversedBits[(v >> (8 * i)) & 0xFF]) << (8 * (3 - i));
  v = r;
}

void ReverseByteBits(uint8_t& b) { b = IEReversedBits[b]; }

// Integer division truncates. Pure green 0x00FF00 gives 255 x 71 / 100 = 181.
int RGBLuminance(uint32_t packed) {
  const int r = (packed >> 16) & 0xFF, g = (packed >> 8) & 0xFF, b = packed & 0xFF;
  return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
}

namespace {
// Default colours of the platform's system colour indices (clScrollBar .. clMenuBar).
constexpr TColor kSystemColours[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
    0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
    0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800,
    0xF0F0F0};
}  // namespace

// A set high bit marks a system colour whose index is in the low byte. Indices past the table give
// black. A TColor keeps red in its low byte, so the bytes are regrouped into TIERGB's blue, green,
// red order.
TIERGB ColorToTIERGB(TColor colour) {
  if (colour & 0x80000000u) {
    const unsigned idx = colour & 0xFF;
    colour = idx < std::size(kSystemColours) ? kSystemColours[idx] : 0;
  }
  return TIERGB{GetBValue(colour), GetGValue(colour), GetRValue(colour)};
}

// H, S and L all come out in 0..1, and a grey gives H = S = 0. Pure blue gives mx = 1, mn = 0, L =
// 0.5, S = 1/(2 - 1) = 1 and H = 4/6 ≈ 0.667.
void IERGBToHSL(uint32_t packed, double& H, double& S, double& L) {
  const double r = ((packed >> 16) & 0xFF) / 255.0, g = ((packed >> 8) & 0xFF) / 255.0, b = (packed & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const double d = mx - mn;
  S = L >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  if (r == mx)
    H = (g - b) / d;
  else if (g == mx)
    H = (b - r) / d + 2;
  else
    H = (r - g) / d + 4;
  H /= 6;
  if (H < 0) H += 1;
}

// The hue is wrapped by at most one turn. m2 is the upper level and m1 the lower, and the channel
// ramps between them over sixths of the circle.
double IEHueToChannel(double h, double m2, double m1) {
  if (h < 0)
    h += 1;
  else if (h > 1)
    h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// H is wrapped only once, while S and L are clamped. Tracing blue back (H ≈ 0.667, S = 1, L =
// 0.5): m2 = 1 and m1 = 0. Red is sampled at h = 1.0 and gives m1 = 0, green at 0.667 gives 0, and
// blue at 0.333 gives m2 = 1, which becomes 255.
TIERGB IEHSLToRGB(double H, double S, double L) {
  if (H < 0)
    H += 1;
  else if (H > 1)
    H -= 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  auto toByte = [](double c) { return ClampToByte(Round(c * 255)); };
  if (S == 0) {
    const uint8_t v = toByte(L);
    return TIERGB{v, v, v};
  }
  const double m2 = L > 0.5 ? L + S - L * S : L * (1 + S);
  const double m1 = 2 * L - m2;
  return MakeRGB(toByte(IEHueToChannel(H + 1.0 / 3.0, m2, m1)), toByte(IEHueToChannel(H, m2, m1)),
                 toByte(IEHueToChannel(H - 1.0 / 3.0, m2, m1)));
}

// Channels are rescaled to 0..99 rather than 0..255. S is 0..99 and H is in whole degrees 0..359.
// Pure red gives V = 99, S = 99 and H = 0.
void IERGBToHSV(uint32_t packed, int& H, int& S, int& V) {
  const int r = Round(((packed >> 16) & 0xFF) / 255.0 * 99);
  const int g = Round(((packed >> 8) & 0xFF) / 255.0 * 99);
  const int b = Round((packed & 0xFF) / 255.0 * 99);
  int mx, mn;
  IEMaxMin3(r, g, b, mx, mn);
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) * 99 / mx;
  if (S == 0) {
    H = 0;
    return;
  }
  const int d = mx - mn;
  if (r == mx)
    H = (g - b) * 60 / d;
  else if (g == mx)
    H = (b - r) * 60 / d + 120;
  else
    H = (r - g) * 60 / d + 240;
  if (H < 0) H += 360;
}

// The line after this single wrap catches hues more than one turn out. The divisor 5940 = 60 x 99
// turns S x V x f into a 0..99 amount. For H = 30, S = V = 99: rising = 99 - 294030 / 5940 = 99 -
// 49 = 50 and low = 0, which yields red 255, green 129, blue 0.
TIERGB IEHSVToRGB(int H, int S, int V) {
  if (H < 0)
    H += 360;
  else if (H >= 360)
    H -= 360;
  if (H < 0 || H >= 360) H = ((H % 360) + 360) % 360;
  S = std::clamp(S, 0, 99);
  V = std::clamp(V, 0, 99);
  auto toByte = [](int c) { return ClampToByte(Round(c / 99.0 * 255)); };
  if (S == 0) {
    const uint8_t v = toByte(V);
    return TIERGB{v, v, v};
  }
  const int f = H % 60;
  const int rising = V - S * V * (60 - f) / 5940;
  const int falling = V - S * V * f / 5940;
  const int low = V - S * V / 99;
  int r, g, b;
  switch (H / 60) {
    case 0: r = V, g = rising, b = low; break;
    case 1: r = falling, g = V, b = low; break;
    case 2: r = low, g = V, b = rising; break;
    case 3: r = low, g = falling, b = V; break;
    case 4: r = rising, g = low, b = V; break;
    default: r = V, g = low, b = falling; break;
  }
  return MakeRGB(toByte(r), toByte(g), toByte(b));
}

void CopyBitRun(uint8_t* dst, const uint8_t* src, int dstPos, int srcPos, int bitCount, int srcLength) {
  if (bitCount < 1 || dstPos < 0 || srcPos < 0 || srcLength <= 0) return;
  // Only the bytes the run touches are copied aside (the rows may overlap).
  const int firstByte = srcPos >> 3;
  // A run that starts past the source bytes copies nothing.
  if (firstByte >= srcLength) return;
  const int lastByte = std::min((srcPos + bitCount - 1) >> 3, srcLength - 1);
  // These are the bits from srcPos to the end of the last readable byte. With srcPos = 5 and
  // srcLength = 1, available = 3, so the run is cut to 3 bits.
  const int64_t available = int64_t(lastByte + 1) * 8 - srcPos;
  if (bitCount > available) bitCount = static_cast<int>(available);
  std::vector<uint8_t> tmp(src + firstByte, src + lastByte + 1);
  const int so = srcPos & 7;
  int i = 0;
  // Leading bits until the destination reaches a byte boundary.
  for (; i < bitCount && ((dstPos + i) & 7) != 0; ++i) SetPixelBit(dst, dstPos + i, GetPixelBit(tmp.data(), so + i));
  // Whole destination bytes, shifted from the source.
  for (; i + 8 <= bitCount; i += 8) {
    // Positions index tmp, which starts at firstByte, so so is the bit offset inside that first
    // byte. A byte with sh = 3 is tmp[sb] << 3 joined with tmp[sb + 1] >> 5, and the cast drops
    // the bits shifted past 8.
    const int s = so + i;
    const int sb = s >> 3, sh = s & 7;
    unsigned v = unsigned(tmp[sb]) << sh;
    if (sh != 0 && sb + 1 < int(tmp.size())) v |= unsigned(tmp[sb + 1]) >> (8 - sh);
    dst[(dstPos + i) >> 3] = uint8_t(v);
  }
  for (; i < bitCount; ++i) SetPixelBit(dst, dstPos + i, GetPixelBit(tmp.data(), so + i));
}

// For example, width 10 at 24 bits is 240 bits. With alignment 32 that gives 271 div 32 = 8 words,
// or 32 bytes; alignment 8 gives 30 bytes.
int64_t CalcRowLength(int64_t width, int bitsPerPixel, int alignBits) {
  const int64_t bits = width * bitsPerPixel;
  if (alignBits == 32 || alignBits <= 0) return ((bits + 31) / 32) * 4;
  return ((bits + alignBits - 1) / alignBits) * (alignBits / 8);
}

// Trailing zeros are skipped and only the lowest run of ones is counted: 0xF800 gives 5, and
// 0b1011 gives 2.
int GetBitFieldWidth(uint32_t mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) mask >>= 1;
  int n = 0;
  while (mask & 1) {
    ++n;
    mask >>= 1;
  }
  return n;
}

// The zero check also keeps __builtin_clz from receiving 0, for which its result is undefined.
// 0xF800 gives 15 + 1 = 16, whereas a single bit 0x8000 gives 15.
int GetBitFieldEnd(uint32_t mask) {
  if (mask == 0) return -1;
  const int high = 31 - __builtin_clz(mask);
  if ((mask & (mask - 1)) == 0) return high;  // exactly one bit
  return high + 1;
}

int BitsOfPixelFormat(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

// 15-bit pixels take 16-bit cells, and rows are aligned to 32 bits: width 3 gives 48 bits, or 8
// bytes. Unknown formats give 0.
int64_t TBitmapRowLength(int width, TPixelFormat pf) {
  int bits = BitsOfPixelFormat(pf);
  if (bits == 15) bits = 16;
  return CalcRowLength(width, bits, 32);
}

void CopyTBitmapPixels(const TBitmap& source, TBitmap& destination) {
  if (&source == &destination) return;
  if (source.Empty()) {
    destination.SetPixelFormat(source.PixelFormat());
    destination.SetSize(1, 1);
    return;
  }
  // The destination passes through 1 x 1, so the format change is applied to a single pixel rather
  // than to the old image that is about to be replaced.
  if (destination.Width() != source.Width() || destination.Height() != source.Height() ||
      destination.PixelFormat() != source.PixelFormat()) {
    destination.SetSize(1, 1);
    destination.SetPixelFormat(source.PixelFormat());
    destination.SetSize(source.Width(), source.Height());
  }
  // Only the smaller of the two image sizes is copied, and Changed is then signalled even when
  // nothing was copied.
  const int64_t n = std::min(source.ImageSize(), destination.ImageSize());
  if (n > 0) std::memcpy(destination.Bits(), source.Bits(), static_cast<size_t>(n));
  destination.Changed();
}

// The new bitmap belongs to the caller.
TBitmap* CopyTBitmap(const TBitmap& source) {
  auto* b = new TBitmap();
  CopyTBitmapPixels(source, *b);
  return b;
}

void SwapRB(uint8_t* p, int count) {
  for (int i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

// All three bytes are read before any is written, so dst may be the same as src.
void CopySwapRB(uint8_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i, dst += 3, src += 3) {
    const uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
    dst[0] = b2;
    dst[1] = b1;
    dst[2] = b0;
  }
}

// The whole words 0 and 2 are exchanged byte by byte, so the byte order inside each word is kept.
void SwapRB48(uint8_t* p, int count) {
  for (int i = 0; i < count; ++i, p += 6) {
    std::swap(p[0], p[4]);
    std::swap(p[1], p[5]);
  }
}

bool DirectoryExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

void ForceDirectories(const std::string& pathText) {
  if (pathText.empty()) throw Exception("Cannot Create Directory");
  std::string p = pathText;
  // Only one trailing separator is dropped.
  if (p.back() == '/' || p.back() == '\\') p.pop_back();
  // A lone separator names no folder to make (the root stands anyway).
  if (p.empty()) return;
  std::error_code ec;
  const std::filesystem::path path(p);
  // Only the root stops the walk up: here a folder name of one or two
  // characters ("x", "/a") is an ordinary folder, not a drive.
  if (path == path.root_path() || std::filesystem::exists(path, ec)) return;
  const std::filesystem::path parent = path.parent_path();
  // The comparison with path stops the recursion when parent_path gives back the same path.
  if (!parent.empty() && parent != path) ForceDirectories(parent.string());
  std::filesystem::create_directory(path, ec);  // a failure is not reported
}

// Lines end with a lone LF, with no CR before it.
void StreamWriteLine(TStream& stream, const std::string& text) {
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  const char lf = '\n';
  stream.Write(&lf, 1);
}

void StreamWriteText(TStream& stream, const std::string& text) {
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
}
