// Tone curves, levels and colour balance of the bitmap editor: value
// functions, the preset curves, table builders and the operations that apply
// them. Nearly everything is a 256-entry table built once per call.
#include <algorithm>
#include <cmath>

#include "pixel/be_color.h"
#include "pixel/be_colour_balance.h"
#include "pixel/be_walk.h"
#include "pixel/bitmap_editor.h"

// ---------------------------------------------------------------------------
// Value functions
// ---------------------------------------------------------------------------

float ToneFormula(int type, float x, float amount) {
  // Amounts under 0.01 in magnitude return x unchanged, so tiny float amounts never shift a value.
  // The result is not clamped here and can leave 0..255. Callers clamp it through RoundClamp,
  // except ChannelBalance, which chains these values unclamped.
  if (std::fabs(amount) < 0.01f) return x;
  switch (type) {
    // The shift is weighted by the distance to 255, so dark values move most and 255 stays put.
    // For example, x=0 with amount 50 gives 50.
    case 0: return x + amount * (255 - x) / 255;
    // The weight 2·x·(255−x)/255² is 0 at both ends and 0.5 at mid-grey. For example, x=128 with
    // amount 40 gives 128 + 80·128·127/65025 ≈ 148.
    case 1: return x + 2 * amount * x * (255 - x) / 255 / 255;
    // The shift grows with x, so 0 stays put and 255 moves by the full amount.
    case 2: return x + amount * x / 255;
    // Every value moves by the same offset.
    case 3: return x + amount;
    default: return x;
  }
}

float GammaValue(float x, float amount) {
  // The exponent is 1.05/divisor. Amount 0 gives exponent 1, and amount 255 gives divisor 2.05 and
  // exponent ≈0.51, which lightens. Amount −255 gives divisor 0.05 and exponent 21, which darkens.
  const double divisor = double(amount) / 255 + 1.05;
  // The divisor is exactly zero only at amount −267.75, where the exponent would be infinite.
  if (divisor == 0) return 0;
  // Negative x is clamped to 0 first, because a negative base with a fractional exponent yields
  // NaN. With x=128 and amount 50, the exponent is 0.843 and 255·0.502^0.843 ≈ 142.7.
  const double v = 255 * std::pow(std::max(double(x), 0.0) / 255, 1.05 / divisor);
  return std::isfinite(v) ? float(v) : 0.0f;  // the power could not be computed
}

// Near-zero amounts skip pow entirely, so x passes through exactly rather than via a rounded power
// of 1.
float GammaValueOrIdentity(float x, float amount) { return std::fabs(amount) < 0.01f ? x : GammaValue(x, amount); }

float ContrastCurveValue(float x, float amount) {
  // Amount 0 is the identity, which keeps ApplyContrastCurve(…, 0) harmless.
  if (amount == 0) return x;
  if (amount > 0) {
    // The blend weight is sqrt(amount/128). Amount 32 gives s=0.5, halfway between x and the
    // preset. Amount 128 gives s=1, the pure curve. Larger amounts give s>1 and push past the
    // curve.
    const float s = std::sqrt(amount / 128);
    return s * ContrastRaiseCurve(x) + (1 - s) * x;
  }
  // Negative amounts blend towards the flattening curve with the same square-root weight.
  const float s = std::sqrt(-amount / 128);
  return s * ContrastLowerCurve(x) + (1 - s) * x;
}

// This is a weighted average of the preset and x, with weights amount and 255−amount. Amount 255
// is the pure curve, 0 is the identity, and 51 is 20% curve.
float ShadowCurveMix(float x, float amount) { return (ShadowDeepenCurve(x) * amount + x * (255 - amount)) / 255; }

// This uses the same weighting as ShadowCurveMix, applied to the highlight preset.
float HighlightCurveMix(float x, float amount) { return (HighlightLiftCurve(x) * amount + x * (255 - amount)) / 255; }

TColor GrayFromColor(TColor c) {
  // Round(.33 R + .34 G + .33 B) in hundredths, so that a sum of exactly a
  // half goes to the even neighbour (the decimals in floating point land a
  // hair off it). The weights add up to 1: the result is a byte.
  const int hundredths = 33 * GetRValue(c) + 34 * GetGValue(c) + 33 * GetBValue(c);
  // Example: R=G=B=200 gives 20000 hundredths, which is 200.
  const auto g = uint8_t(be::RoundDiv(hundredths, 100));
  return RGB(g, g, g);
}

TColor GrayFromColorAverage(TColor c) {
  // This is a truncating average, so (255,0,0) gives 85.
  const auto g = uint8_t((GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3);
  return RGB(g, g, g);
}

// ---------------------------------------------------------------------------
// Preset curves: each spline is built once, when the library starts, and kept.
// ---------------------------------------------------------------------------

namespace {

// The spline is built into a fresh vector from the control points and returned by value.
TCurveDSplinevector MakeSpline(const TCurveDoublePointsarray& points) {
  TCurveDSplinevector s;
  BuildCurveSpline(points, s);
  return s;
}

// The spline is evaluated in double and narrowed to float for the curve functions.
float Eval(const TCurveDSplinevector& s, float x) { return float(EvalCurveSpline(s, x)); }

}  // namespace

float ContrastRaiseCurve(float x) {
  // A function-local static is built on the first call and kept for all later calls. These points
  // make an S-curve: 42→14.5 is darker and 165→187 is lighter, while both ends stay fixed.
  static const TCurveDSplinevector s = MakeSpline({{0, 0}, {18.3453, 3.2278}, {42.1942, 14.5253},
                                                   {75.2158, 50.0316}, {165.1079, 187.2152},
                                                   {213.7230, 238.8607}, {240, 251}, {255, 255}});
  return Eval(s, x);
}

float ContrastLowerCurve(float x) {
  // This is the reverse S-curve through the midpoint 127.5. Shadows lift (30→59) and highlights
  // drop (205→171).
  static const TCurveDSplinevector s =
      MakeSpline({{0, 0}, {30.2698, 58.9082}, {127.5, 127.5}, {205.4676, 171.0759}, {255, 255}});
  return Eval(s, x);
}

float ShadowDeepenCurve(float x) {
  // Values up to ~150 are pulled down (59→25), and from ~150 up the curve stays close to the
  // identity.
  static const TCurveDSplinevector s = MakeSpline({{0, 0}, {29.6918, 8.25}, {59.3836, 24.75}, {93.4418, 57.75},
                                                   {153.6986, 153}, {170.2911, 171}, {192, 192}, {217, 217},
                                                   {255, 255}});
  return Eval(s, x);
}

float HighlightLiftCurve(float x) {
  // The curve stays near the identity up to ~97, then rises above it (134→163, 172→214).
  static const TCurveDSplinevector s = MakeSpline({{0, 0}, {22.7055, 23.25}, {38.4247, 39.75}, {65.4966, 65.25},
                                                   {96.9349, 99}, {134, 163}, {172, 214}, {205, 238}, {255, 255}});
  return Eval(s, x);
}

float StrongLiftCurve(float x) {
  // The curve lifts strongly through the low and middle range (67→133) and meets 255 at the top.
  static const TCurveDSplinevector s = MakeSpline(
      {{0, 0}, {32.9032, 58.6981}, {66.7204, 132.7924}, {106.9355, 192.4528}, {160, 217}, {255, 255}});
  return Eval(s, x);
}

float ShadowLiftCurve(float x) {
  static const TCurveDSplinevector s = MakeSpline({{0, 0}, {11.0870, 21.7880}, {24.1897, 59.7152},
                                                   {42.3320, 115.3956}, {61.4822, 156.5506},
                                                   {87.6877, 205.7753}, {255, 255}});
  // The 1.11 factor carries 255 to ≈283. Tabulated values above 255 are clamped by RoundClamp.
  return 1.11f * Eval(s, x);
}

float FlashCurve(float x) {
  static const TCurveDSplinevector s =
      MakeSpline({{0, 0}, {31.2451, 103.2911}, {54.4269, 151.7089}, {154.2095, 255}, {255, 255}});
  return Eval(s, x);
}

float HighlightDarkenCurve(float x) {
  // The curve stays below the identity (113→85, 237→203) until the endpoint 255.
  static const TCurveDSplinevector s = MakeSpline({{0, 0}, {112.8854, 84.7310}, {237, 203}, {255, 255}});
  return Eval(s, x);
}

namespace {
// The presets are built when the library starts (each function builds its
// own spline once; calling them here does it before anything else runs).
[[maybe_unused]] const bool kPresetCurvesBuilt =
    (ContrastRaiseCurve(0), ContrastLowerCurve(0), ShadowDeepenCurve(0), HighlightLiftCurve(0), StrongLiftCurve(0),
     ShadowLiftCurve(0), FlashCurve(0), HighlightDarkenCurve(0), true);
}  // namespace

// Each fill-light mix weights ShadowLiftCurve by the share in its name and FlashCurve by the rest.
// At x=255 this one gives 0.25·283 + 0.75·255 ≈ 262 before clamping.
float FillLightCurve25(float x) { return 0.25f * ShadowLiftCurve(x) + 0.75f * FlashCurve(x); }
float FillLightCurve35(float x) { return 0.35f * ShadowLiftCurve(x) + 0.65f * FlashCurve(x); }
float FillLightCurve55(float x) { return 0.55f * ShadowLiftCurve(x) + 0.45f * FlashCurve(x); }
float FillLightCurve72(float x) { return 0.72f * ShadowLiftCurve(x) + 0.28f * FlashCurve(x); }
float FillLightCurve80(float x) { return 0.8f * ShadowLiftCurve(x) + 0.2f * FlashCurve(x); }

// ---------------------------------------------------------------------------
// Table builders
// ---------------------------------------------------------------------------

namespace {

// Round, then clamp; a value that is not a number counts as 0.
uint8_t RoundClamp(double v) {
  // The negated test sends NaN, zero and negatives to 0 in one branch.
  if (!(v > 0)) return 0;
  // Anything at or above 255, including +infinity, becomes 255 before Round is reached.
  if (v >= 255) return 255;
  return uint8_t(Round(v));
}

}  // namespace

TbeLUT Tbitmapeditor::IdentityLUT() {
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = uint8_t(i);
  return l;
}

TbeLUT Tbitmapeditor::PowerLUT(double a, double b) {
  // In range for every positive exponent; the clamp only guards odd ones.
  TbeLUT l;
  // Entry i is 255·(i/255)^(b/a). With a=2.1 and b=1.05, the exponent is 0.5 and entry 64 becomes
  // ≈128.
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(255 * std::pow(i / 255.0, b / a));
  return l;
}

TbeLUT Tbitmapeditor::ToneFormulaLUT(float amount, int type) {
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(ToneFormula(type, float(i), amount));
  return l;
}

// Low maps to 0 and high to 255, linear in between and clamped outside. Equal bounds use d=1, a
// hard step at low. With high below low the ramp reverses.
TbeLUT Tbitmapeditor::LevelsLUT(int low, int high) {
  const int d = high == low ? 1 : high - low;
  TbeLUT l;
  // Example: low 20, high 220 and i=120 give 100·255/200 = 127.5 before Round.
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(double(i - low) * 255 / d);
  return l;
}

TbeLUT Tbitmapeditor::ContrastCurveLUT(float amount) {
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(ContrastCurveValue(float(i), amount));
  return l;
}

TbeLUT Tbitmapeditor::ShadowCurveLUT(float amount) {
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(ShadowCurveMix(float(i), amount));
  return l;
}

TbeLUT Tbitmapeditor::HighlightCurveLUT(float amount) {
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(HighlightCurveMix(float(i), amount));
  return l;
}

TbeLUT Tbitmapeditor::CurveLUTFromPoints(const TbeDpointarray& points) {
  TCurveDSplinevector s;
  BuildCurveSpline(points, s);
  TbeLUT l;
  // The byte comes straight from EvalCurveSplineByte with no clamp of its own here.
  for (int i = 0; i < 256; ++i) l[i] = uint8_t(EvalCurveSplineByte(s, i));
  return l;
}

TbeLUT Tbitmapeditor::LUTFromFunction(const std::function<double(double)>& f) {
  TbeLUT l;
  // f receives the integers 0..255 as doubles, and its results are rounded and clamped.
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(f(i));
  return l;
}

TbeLUT Tbitmapeditor::LUTFromFloatFunction(const TbeFloatFunction& f) {
  // An empty function yields the identity, so a null channel function in ApplyCurveFunctions
  // leaves that channel alone.
  if (!f) return IdentityLUT();
  TbeLUT l;
  for (int i = 0; i < 256; ++i) l[i] = RoundClamp(f(float(i)));
  return l;
}

TbeTable256 Tbitmapeditor::SaturationTable(int amount) {
  TbeTable256 t;
  for (int c = 0; c < 256; ++c)
    for (int m = 0; m < 256; ++m) t[c][m] = ClampByte(c + amount * (c - m) / 255);
  return t;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void Tbitmapeditor::Gamma(TBitmap& bmp, const TbeArea& area, double a, double b) {
  // Equal a and b give exponent 1, so the whole pass is skipped.
  if (a == b) return;
  ApplyLUT(PowerLUT(a, b), bmp, area);
}

void Tbitmapeditor::GammaLighten(TBitmap& bmp, const TbeArea& area, double amount) {
  // The exponent 1.05/a matches GammaValue's exponent. The 0.001 floor keeps a positive for
  // amounts below −267.5, so b/a stays finite.
  Gamma(bmp, area, std::max(amount / 255 + 1.05, 0.001), 1.05);
}

void Tbitmapeditor::ApplyToneFormula(TBitmap& bmp, const TbeArea& area, int amount, int type) {
  if (amount == 0) return;
  ApplyLUT(ToneFormulaLUT(float(amount), type), bmp, area);
}

void Tbitmapeditor::ApplyToneFormulaChannels(TBitmap& bmp, const TbeArea& area, int type,
                                             const std::array<int, 4>& amounts) {
  // All four amounts zero means no pass at all.
  if (std::all_of(amounts.begin(), amounts.end(), [](int a) { return a == 0; })) return;
  std::array<TbeLUT, 4> luts;
  // amounts[i] builds table i, and zero amounts get identity tables so those bytes are copied
  // unchanged.
  for (size_t i = 0; i < 4; ++i) luts[i] = amounts[i] != 0 ? ToneFormulaLUT(float(amounts[i]), type) : IdentityLUT();
  const TbePixelLayout l = GetPixelLayout(GetPixelFormatCode(bmp), true);
  ApplyCombinedLUTs(bmp, area, {&luts[0], &luts[1], &luts[2], &luts[3]}, l.LastByte);
}

void Tbitmapeditor::AdjustShadowsHighlights(TBitmap& bmp, const TbeArea& area, int shadowAmount,
                                            int highlightAmount) {
  // Both tables are built before either is applied, but only nonzero amounts are applied.
  const TbeLUT shadows = ShadowCurveLUT(float(shadowAmount));
  const TbeLUT highlights = HighlightCurveLUT(float(highlightAmount));
  // Shadows go first, so the highlight table sees the already-deepened values.
  if (shadowAmount != 0) ApplyLUT(shadows, bmp, area);
  if (highlightAmount != 0) ApplyLUT(highlights, bmp, area);
}

void Tbitmapeditor::ApplyContrastCurve(TBitmap& bmp, const TbeArea& area, int amount) {
  // No zero check is needed here: amount 0 makes an identity table.
  ApplyLUT(ContrastCurveLUT(float(amount)), bmp, area);
}

void Tbitmapeditor::StretchLuminance(TBitmap& bmp, const TbeArea& area, int low, int high) {
  ApplyLUT(LevelsLUT(low, high), bmp, area);
}

void Tbitmapeditor::StretchColors(TBitmap& bmp, const TbeArea& area, uint32_t lows, uint32_t highs) {
  std::array<TbeLUT, 4> luts;
  // Byte i of lows and highs gives channel i's bounds. For example, lows 0x000A1428 gives lows 40,
  // 20 and 10 for channels 0, 1 and 2.
  for (size_t i = 0; i < 4; ++i) luts[i] = LevelsLUT(int((lows >> (8 * i)) & 0xFF), int((highs >> (8 * i)) & 0xFF));
  const TbePixelLayout l = GetPixelLayout(GetPixelFormatCode(bmp), true);
  ApplyCombinedLUTs(bmp, area, {&luts[0], &luts[1], &luts[2], &luts[3]}, l.LastByte);
}

void Tbitmapeditor::ApplyCurve(TBitmap& bmp, const TbeArea& area, const TbeDpointarray& red,
                               const TbeDpointarray& green, const TbeDpointarray& blue,
                               const TbeDpointarray& master) {
  // A curve with fewer than two points leaves its channel unchanged.
  const auto lut = [](const TbeDpointarray& p) { return p.size() < 2 ? IdentityLUT() : CurveLUTFromPoints(p); };
  // The tables are ordered blue, green, red, then the fourth byte, with the master curve passed
  // separately.
  ApplyChannelLUTs({lut(blue), lut(green), lut(red), IdentityLUT()}, lut(master), area, bmp);
}

void Tbitmapeditor::ApplyCurveFunctions(TBitmap& bmp, const TbeArea& area, const TbeFloatFunction& red,
                                        const TbeFloatFunction& green, const TbeFloatFunction& blue,
                                        const TbeFloatFunction& master) {
  ApplyChannelLUTs({LUTFromFloatFunction(blue), LUTFromFloatFunction(green), LUTFromFloatFunction(red), IdentityLUT()},
                   LUTFromFloatFunction(master), area, bmp);
}

namespace {

// The records of the last colour balance. Only the main thread runs it, so
// two calls never overlap.
struct TColourBalanceRecords {
  // Each array is indexed 0 blue, 1 green, 2 red, following the indices ColorBalanceRed/Green/Blue
  // pass.
  std::array<int, 4> Shadows{}, Midtones{}, Highlights{}, AllTones{};
};
// The function-local static is written by ColorBalance and read by the channel functions during
// the same call.
TColourBalanceRecords& BalanceRecords() {
  static TColourBalanceRecords records;
  return records;
}

// The curve of channel c: its own midtones and all-tones amounts raise it,
// the other two channels' amounts lower it (its own shadow and highlight
// amounts act only on the other channels).
float ChannelBalance(int c, int o1, int o2, float x) {
  const TColourBalanceRecords& r = BalanceRecords();
  // The channel's own midtone amount lightens it through the gamma curve, and the other two
  // channels' amounts are applied negated. For example, Midtones[2]=50 takes red 128 to ≈142.7.
  x = GammaValueOrIdentity(x, float(r.Midtones[c]));
  x = GammaValueOrIdentity(x, float(-r.Midtones[o1]));
  x = GammaValueOrIdentity(x, float(-r.Midtones[o2]));
  // Shadow amounts of the other two channels, negated, lower this channel's dark end. Other[…]=30
  // takes 0 to −30, which later clamps to 0, while 255 is untouched.
  x = ToneFormula(0, x, float(-(r.Shadows[o1] + r.Shadows[o2])));
  // Highlight amounts act the same way but scale with x, so 255 moves by the full amount and 0 not
  // at all.
  x = ToneFormula(2, x, float(-(r.Highlights[o1] + r.Highlights[o2])));
  // All-tones amounts are flat offsets: up for the channel's own amount, down for each other
  // channel's.
  x = ToneFormula(3, x, float(r.AllTones[c]));
  x = ToneFormula(3, x, float(-r.AllTones[o1]));
  return ToneFormula(3, x, float(-r.AllTones[o2]));
}

}  // namespace

// The arguments give the channel's own index first, then the two other channels.
float ColorBalanceRed(float x) { return ChannelBalance(2, 1, 0, x); }
float ColorBalanceGreen(float x) { return ChannelBalance(1, 2, 0, x); }
float ColorBalanceBlue(float x) { return ChannelBalance(0, 1, 2, x); }

void Tbitmapeditor::ColorBalance(TBitmap& bmp, const TbeArea& area, const std::array<int, 4>& shadows,
                                 const std::array<int, 4>& midtones, const std::array<int, 4>& highlights,
                                 const std::array<int, 4>& allTones) {
  // The records must be stored before the tables are built, because the balance functions take
  // only x and read their amounts from here.
  BalanceRecords() = {shadows, midtones, highlights, allTones};
  const TbeLUT blue = LUTFromFloatFunction(ColorBalanceBlue);
  const TbeLUT green = LUTFromFloatFunction(ColorBalanceGreen);
  const TbeLUT red = LUTFromFloatFunction(ColorBalanceRed);
  // The fourth byte and the master table stay identity.
  ApplyChannelLUTs({blue, green, red, IdentityLUT()}, IdentityLUT(), area, bmp);
}

void Tbitmapeditor::CalibrateColors(TBitmap& bmp, const TbeArea& area, int type, const std::array<int, 4>& amounts) {
  // Only 24- and 32-bit bitmaps are handled; other formats return untouched.
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) return;
  // Only the first three amounts are read; amounts[3] never matters.
  if (amounts[0] == 0 && amounts[1] == 0 && amounts[2] == 0) return;
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  std::array<TbeLUT, 3> luts;
  // Channels with a zero amount get identity tables, so they move only through the other channels'
  // cross terms.
  for (size_t i = 0; i < 3; ++i) luts[i] = amounts[i] != 0 ? ToneFormulaLUT(float(amounts[i]), type) : IdentityLUT();
  const int bpp = w.L.BytesPerPixel, width = w.Width();
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp) {
        // Each channel moves half way to its table value; half of that move
        // goes the other way in the two other channels.
        int n[3], d[3];
        for (int i = 0; i < 3; ++i) {
          const int v = p[i];
          // Example: v=100 with table value 140 gives n=120 and d=(100−120)/2=−10. Each other
          // channel then gains −10. Integer division truncates towards zero.
          n[i] = (v + luts[size_t(i)][v]) / 2;
          d[i] = (v - n[i]) / 2;
        }
        // Each d comes from the original bytes, but every addition is clamped at once. For
        // example, 250+10 then −10 gives 245 rather than 250.
        n[1] = ClampByte(n[1] + d[0]);
        n[2] = ClampByte(n[2] + d[0]);
        n[0] = ClampByte(n[0] + d[1]);
        n[2] = ClampByte(n[2] + d[1]);
        n[0] = ClampByte(n[0] + d[2]);
        n[1] = ClampByte(n[1] + d[2]);
        for (int i = 0; i < 3; ++i) p[i] = uint8_t(n[i]);
      }
    }
  });
  bmp.Changed();
}

void Tbitmapeditor::AdjustRGBChannels(TBitmap& bmp, const TbeArea& area, bool keepLuminance,
                                      const std::array<int, 4>& offsets) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, false, w)) return;
  const int bpp = w.L.BytesPerPixel, width = w.Width();
  // colourBytes excludes the fourth byte, so StorePixel restores only the colour bytes.
  const int colourBytes = GetPixelLayout(GetPixelFormatCode(bmp), true).LastByte + 1;
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp) {
        // The pixel before the offsets is kept so PreserveLuminance can compare it with the
        // result.
        const TbePixel before = be::LoadPixel(p, bpp);
        // The loop runs over every byte of the pixel, so on 32-bit the fourth byte also gets
        // offsets[3].
        for (int i = 0; i < bpp; ++i) p[i] = ClampByte(p[i] + offsets[size_t(i)]);
        if (keepLuminance) be::StorePixel(p, PreserveLuminance(before, be::LoadPixel(p, bpp)), colourBytes);
      }
    }
  });
  bmp.Changed();
}

void Tbitmapeditor::Saturate(TBitmap& bmp, const TbeArea& area, int amount) {
  if (amount == 0) return;
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // The 256×256 table is built once per call instead of computing per pixel.
  const TbeTable256 t = SaturationTable(amount);
  // n counts only the colour bytes, so the mean ignores a fourth byte.
  const int bpp = w.L.BytesPerPixel, n = w.L.LastByte + 1, width = w.Width();
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp) {
        int sum = 0;
        for (int i = 0; i < n; ++i) sum += p[i];
        // The mean is truncated, so bytes (10,11,11) give m=10.
        const int m = sum / n;
        // Cells[c*256+m] is the same entry as t[c][m].
        for (int i = 0; i < n; ++i) p[i] = t.Cells[size_t(p[i]) * 256 + m];
      }
    }
  });
  bmp.Changed();
}

void Tbitmapeditor::HueSaturation(TBitmap& bmp, const TbeArea& area, float hueShift, float saturationFactor,
                                  float valueOffset) {
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) return;
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  const int bpp = w.L.BytesPerPixel, width = w.Width();
  WalkRows(w.A.Top, w.A.Bottom, width, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp) {
        float h, s, v;
        PackedToHSV(h, s, v, ReadPackedBGR(p));
        h += hueShift;
        // A single wrap brings any shift within ±360 back into 0..360.
        if (h > 360)
          h -= 360;
        else if (h < 0)
          h += 360;
        // saturationFactor is relative: −1 gives grey, and 0.5 gives 1.5× saturation, capped at 1.
        s = std::min(std::max(s + s * saturationFactor, 0.0f), 1.0f);
        // valueOffset is absolute on the 0..1 value scale.
        v = std::min(std::max(v + valueOffset, 0.0f), 1.0f);
        // The triple is filled from bytes in blue, green, red order and written back in the same
        // order.
        TRGBTriple t{p[0], p[1], p[2]};
        HSVToTriple(h, s, v, t);
        p[0] = t.rgbtBlue;
        p[1] = t.rgbtGreen;
        p[2] = t.rgbtRed;
      }
    }
  });
  bmp.Changed();
}
