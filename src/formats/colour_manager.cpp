/*
 * Converts rows of image samples between sample schemes and bit depths, and builds the matching
 * palettes and gamma table. The setters record depth, sample count and scheme and mark set-up as
 * pending; the next ConvertSamples call runs SetupConverter, which picks one row-converter member
 * function and, for YCbCr and Photo YCC, fills lookup tables from the current luma weights. Every
 * converter reads either one interleaved source pointer or one plane per component, writes
 * interleaved target pixels, and obeys an 8-pixel mask whose set bits choose the pixels written.
 * The gamma table from SetGammaValues is shared by the RGB converter and both palette builders.
 */
#include "formats/colour_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/types.h"

namespace {

// Kodak's Photo YCC decoding factors.
constexpr double kPhotoYCCLuma = 1.3584;
// Used only by the 16-bit to 16-bit path of RowYCbCr.
constexpr double kPhotoYCCBlue = 2.2179;
constexpr double kPhotoYCCRed = 1.8215;
constexpr double kPhotoYCCGreenCb = 0.4302726;
constexpr double kPhotoYCCGreenCr = 0.9271435;

// Clamps an int result to a byte, e.g. -3 gives 0 and 300 gives 255.
inline uint8_t ClampToByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }
// The 16-bit counterpart, taking a 64-bit value so wide intermediate sums clamp correctly.
inline uint16_t ClampToWord(int64_t v) { return v < 0 ? 0 : v > 65535 ? 65535 : uint16_t(v); }

// Reads through memcpy, so a sample may sit at any byte address; `swap` reverses the two bytes
// when the source order differs from the host's.
inline uint16_t Load16(const uint8_t* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? __builtin_bswap16(v) : v;
}
// Writes in host byte order; callers that want swapped output swap the value before storing it.
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// The scaling rules of the family: 8 -> 16 bits as v x 257, 16 -> 8 bits truncating.
inline uint16_t Widen(uint8_t v) { return uint16_t(v * 257); }
// Narrow(Widen(v)) gives v back for every byte, since 257 x 255 = 65535; e.g. 65535 gives 255 and
// 256 gives 0.
inline uint8_t Narrow(uint16_t v) { return uint8_t(uint32_t(v) * 255 / 65535); }

// The three schemes that carry an alpha sample.
bool HasAlpha(TSampleScheme s) { return s == ssGrayAlpha || s == ssRGBA || s == ssBGRA; }
// Indexed and grey are both single values per pixel; SetupConverter also counts a grey-with-alpha
// source as this kind.
bool IsIndexLike(TSampleScheme s) { return s == ssIndexed || s == ssGray; }

// Where component j of source pixel k lies: at[j] + k * step.
struct TSourceWalk {
  // A component that was not given stays null and is never read.
  const uint8_t* at[4] = {nullptr, nullptr, nullptr, nullptr};
  size_t step = 0;
};

// One pointer means interleaved: for 16-bit RGBA the components lie at offsets 0, 2, 4 and 6 and
// the step is 8. Several pointers mean planes, each advancing by one sample.
TSourceWalk WalkOf(std::span<const void* const> source, int components, int bytesPerSample) {
  TSourceWalk w;
  if (source.size() == 1) {
    const auto* base = static_cast<const uint8_t*>(source[0]);
    for (int j = 0; j < components; ++j) w.at[j] = base + j * bytesPerSample;
    w.step = size_t(components) * bytesPerSample;
  } else {
    // A source alpha plane that the target drops may be left out.
    for (int j = 0; j < components && size_t(j) < source.size(); ++j)
      w.at[j] = static_cast<const uint8_t*>(source[j]);
    w.step = size_t(bytesPerSample);
  }
  return w;
}

// The pixel walk shared by every converter: pixel(targetPixel, sourceIndex)
// is called for each target pixel whose mask bit is set; the target always
// advances, the source only for written pixels.
template <class Pixel>
inline void ForEachMasked(uint8_t* target, size_t targetStep, uint32_t count, uint8_t mask, Pixel&& pixel) {
  // With a full mask the source index equals the target index.
  if (mask == 0xFF) {
    for (uint32_t i = 0; i < count; ++i) pixel(target + i * targetStep, size_t(i));
    return;
  }
  // The mask bit rotates right and wraps from 0x01 back to 0x80, so the pattern repeats every 8
  // pixels; mask 0xAA writes pixels 0, 2, 4, 6, 8 ... from source pixels 0, 1, 2, 3, 4 ...
  uint8_t bit = 0x80;
  size_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (mask & bit) pixel(target + i * targetStep, k++);
    bit = uint8_t(bit >> 1 | bit << 7);
  }
}

// Reads the value of `bits` bits (1..8) at bit offset `at` of a row, most
// significant bits first.
inline unsigned GetBits(const uint8_t* row, size_t at, int bits) {
  unsigned v = 0;
  // Example: for the byte 0xB4 (1011 0100), at 2 and bits 3 read bits 1, 1, 0, giving 6.
  for (int b = 0; b < bits; ++b, ++at) v = v << 1 | ((row[at >> 3] >> (7 - (at & 7))) & 1u);
  return v;
}
// Writes `bits` bits at bit offset `at`, keeping the other bits of the bytes.
inline void PutBits(uint8_t* row, size_t at, int bits, unsigned v) {
  // Writes the most significant bit of v first, mirroring GetBits.
  for (int b = bits - 1; b >= 0; --b, ++at) {
    const uint8_t m = uint8_t(0x80u >> (at & 7));
    if ((v >> b) & 1u)
      row[at >> 3] |= m;
    else
      row[at >> 3] &= uint8_t(~m);
  }
}

// Red, green and blue in 0..1 from CIE L*a*b* (L 0..100, a and b about -128..127).
inline void LabToRGB(double L, double a, double b, double& red, double& green, double& blue) {
  double X, Y, Z;
  // For small lightness a straight line Y = L / 903.3 replaces the cube; above the cut X, Y and Z
  // are the cubes of fx, fy and fz.
  if (L < 7.9996) {
    Y = L / 903.3;
    X = Y + a / 3893.5;
    Z = Y - b / 1557.4;
  } else {
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500, fz = fy - b / 200;
    X = fx * fx * fx;
    Y = fy * fy * fy;
    Z = fz * fz * fz;
  }
  // Linear components with no clamping here: they may fall outside 0..1 and are clamped later by
  // UnitToByte.
  blue = 0.099 * X - 0.198 * Y + 1.099 * Z;
  green = -0.952 * X + 1.893 * Y + 0.059 * Z;
  red = 2.998 * X - 1.458 * Y - 0.541 * Z;
}

// A value of 0..1 as a byte, rounded and clamped.
inline uint8_t UnitToByte(double v) {
  // Rounds with the current rounding mode, ties to even by default: 0.5 x 255 = 127.5 gives 128.
  const double r = std::nearbyint(v * 255);
  return r <= 0 ? 0 : r >= 255 ? 255 : uint8_t(r);
}

}  // namespace

// The gamma table is built at once with exponent 1 / (1 x 2.2), using the bit depths current at
// construction.
TColorManager::TColorManager() { SetGammaValues(1.0f, 2.2f); }

// ---- properties ----------------------------------------------------------------------------------

void TColorManager::SetSourceSampleBits(uint8_t bits) {
  // Depths 1..16 are accepted; only a real change marks set-up as pending, so repeating a value
  // keeps the current converter.
  if (bits == 0 || bits > 16) throw EColorConversionError(colour_messages::kBadColorDepth);
  if (bits != sourceBits_) {
    sourceBits_ = bits;
    needsSetup_ = true;
  }
}

void TColorManager::SetTargetSampleBits(uint8_t bits) {
  if (bits == 0 || bits > 16) throw EColorConversionError(colour_messages::kBadColorDepth);
  if (bits != targetBits_) {
    targetBits_ = bits;
    needsSetup_ = true;
  }
}

void TColorManager::SetSourceSampleCount(uint8_t count) {
  // Counts of 1..4 samples per pixel; same rule as the depth setters.
  if (count == 0 || count > 4) throw EColorConversionError(colour_messages::kBadSampleCount);
  if (count != sourceSamples_) {
    sourceSamples_ = count;
    needsSetup_ = true;
  }
}

void TColorManager::SetTargetSampleCount(uint8_t count) {
  if (count == 0 || count > 4) throw EColorConversionError(colour_messages::kBadSampleCount);
  if (count != targetSamples_) {
    targetSamples_ = count;
    needsSetup_ = true;
  }
}

// Schemes are not checked here; SetupConverter rejects or ignores the combinations it cannot
// convert.
void TColorManager::SetSourceScheme(TSampleScheme scheme) {
  if (scheme != sourceScheme_) {
    sourceScheme_ = scheme;
    needsSetup_ = true;
  }
}

void TColorManager::SetTargetScheme(TSampleScheme scheme) {
  if (scheme != targetScheme_) {
    targetScheme_ = scheme;
    needsSetup_ = true;
  }
}

// ---- set-up -------------------------------------------------------------------------------------

void TColorManager::SetupConverter() {
  // Cleared first so that an unsupported combination leaves null, which ConvertSamples reports as
  // kNoConverter.
  rowConverter_ = nullptr;
  // Both sides must be single-valued or both colour; e.g. indexed to RGB or RGB to grey throws.
  // Grey with alpha counts as single-valued only on the source side.
  const bool sourceIndexLike = IsIndexLike(sourceScheme_) || sourceScheme_ == ssGrayAlpha;
  const bool targetIndexLike = IsIndexLike(targetScheme_);
  if (sourceIndexLike != targetIndexLike) throw EColorConversionError(colour_messages::kIndexedMismatch);
  // The alpha bit of each side follows its scheme, overriding what the caller set; the other flag
  // bits are kept.
  SourceFlags = HasAlpha(sourceScheme_) ? (SourceFlags | coAlpha) : (SourceFlags & ~coAlpha);
  TargetFlags = HasAlpha(targetScheme_) ? (TargetFlags | coAlpha) : (TargetFlags & ~coAlpha);

  const bool s16 = sourceBits_ == 16, t16 = targetBits_ == 16;
  const bool targetRGB = targetScheme_ == ssRGB || targetScheme_ == ssRGBA;
  const bool targetBGR = targetScheme_ == ssBGR || targetScheme_ == ssBGRA;
  // reversedOrder_ tells a converter to swap red and blue: an RGB source to a BGR target sets it,
  // as does a BGR source to an RGB target.
  switch (sourceScheme_) {
    case ssIndexed:
      // Indexed samples: one of four converters by whether each side is 16 bits; e.g. 4 bits to 8
      // bits uses RowRepack.
      if (s16 && t16)
        rowConverter_ = &TColorManager::Row16Copy;
      else if (s16)
        rowConverter_ = &TColorManager::Row16ToPacked;
      else if (t16)
        rowConverter_ = &TColorManager::RowPackedTo16;
      else
        rowConverter_ = &TColorManager::RowRepack;
      break;
    case ssGray:
      // Packed grey up to 8 bits on both sides is repacked; with a 16-bit side both sides need at
      // least 8 bits, so 4-bit grey to 16-bit gets no converter.
      if (!s16 && !t16)
        rowConverter_ = &TColorManager::RowRepack;
      else if (sourceBits_ >= 8 && targetBits_ >= 8)
        rowConverter_ = &TColorManager::RowGreyCopy;
      break;
    case ssGrayAlpha:
      // Grey with alpha needs 8 or 16 bits on each side; RowGreyCopy keeps only the grey.
      if ((sourceBits_ == 8 || s16) && (targetBits_ == 8 || t16)) rowConverter_ = &TColorManager::RowGreyCopy;
      break;
    case ssRGB:
    case ssRGBA:
      if (targetRGB || targetBGR) {
        rowConverter_ = &TColorManager::RowRGB;
        reversedOrder_ = targetBGR;
      }
      break;
    case ssBGR:
    case ssBGRA:
      if (targetRGB || targetBGR) {
        rowConverter_ = &TColorManager::RowRGB;
        reversedOrder_ = targetRGB;
      }
      break;
    case ssCMYK:
      if (targetRGB || targetBGR) {
        rowConverter_ = &TColorManager::RowCMYK;
        reversedOrder_ = targetBGR;
      }
      break;
    case ssCIELab:
      if (targetRGB || targetBGR) {
        rowConverter_ = &TColorManager::RowLab;
        reversedOrder_ = targetBGR;
      }
      break;
    case ssYCbCr:
      if (targetRGB || targetBGR) {
        // The tables are filled now, from the weights current at this set-up, with both chroma
        // centres at 128.
        BuildYCbCrTables(128, 128);
        rowConverter_ = &TColorManager::RowYCbCr;
        reversedOrder_ = targetBGR;
      }
      break;
    case ssPhotoYCC:
      if (targetRGB || targetBGR) {
        // The same tables as YCbCr, with Cr centred at 137 and Cb at 156.
        BuildYCbCrTables(137, 156);
        rowConverter_ = &TColorManager::RowYCbCr;
        reversedOrder_ = targetBGR;
      }
      break;
    default:
      break;
  }
  // Cleared last, so a throw above leaves set-up pending and the next call tries again.
  needsSetup_ = false;
}

// Red = Y + (2 - 2kr) Cr', blue = Y + (2 - 2kb) Cb', green takes both back out weighted by kr/kg
// and kb/kg. With weights 0.299, 0.587, 0.114, Cr = 255 gives Cr' = 127 and redFromCr =
// Round(1.402 x 127) = 178. The weights are copied so the 16-bit path uses the same ones as the
// tables.
void TColorManager::BuildYCbCrTables(int crCentre, int cbCentre) {
  tableWeights_ = lumaWeights_;
  const double kr = tableWeights_[0], kg = tableWeights_[1], kb = tableWeights_[2];
  const double c = 2 - 2 * kr, d = 2 - 2 * kb;
  redFromCr_.assign(256, 0);
  blueFromCb_.assign(256, 0);
  greenFromCr_.assign(256, 0);
  greenFromCb_.assign(256, 0);
  for (int i = 0; i < 256; ++i) {
    const double e = i - crCentre, f = i - cbCentre;
    redFromCr_[i] = Round(c * e);
    blueFromCb_[i] = Round(d * f);
    greenFromCr_[i] = -Round(kr * c / kg * e);
    greenFromCb_[i] = -Round(kb * d / kg * f);
  }
}

// The number of source pointers the chosen converter reads, checked against planar input; e.g.
// RGBA to RGB may pass three planes, since the source alpha is read only when both sides keep one.
int TColorManager::SourceComponents() const {
  // The source alpha is read only when the target keeps one.
  if (rowConverter_ == &TColorManager::RowRGB) return (SourceFlags & TargetFlags & coAlpha) ? 4 : 3;
  if (rowConverter_ == &TColorManager::RowCMYK) return 4;
  if (rowConverter_ == &TColorManager::RowLab || rowConverter_ == &TColorManager::RowYCbCr) return 3;
  return 1;
}

// Set-up runs before the checks, and the checks before the zero-count return, so a bad
// configuration is reported even for an empty row.
void TColorManager::ConvertSamples(std::span<const void* const> source, void* target, uint32_t count, uint8_t mask) {
  if (needsSetup_) SetupConverter();
  if (rowConverter_ == nullptr) throw EColorConversionError(colour_messages::kNoConverter);
  // One pointer means interleaved samples; planes must cover every component
  // the converter reads, or it would read through pointers it was never given.
  if (source.empty() || (source.size() > 1 && int(source.size()) < SourceComponents()))
    throw EColorConversionError(colour_messages::kTooFewPlanes);
  if (count == 0) return;
  (this->*rowConverter_)(source, static_cast<uint8_t*>(target), count, mask);
}

// ---- RGB family ---------------------------------------------------------------------------------

void TColorManager::RowRGB(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  // Unsupported depths return without touching the target.
  if ((sourceBits_ != 8 && sourceBits_ != 16) || (targetBits_ != 8 && targetBits_ != 16)) return;
  const bool srcAlpha = SourceFlags & coAlpha, dstAlpha = TargetFlags & coAlpha;
  const bool bothAlpha = srcAlpha && dstAlpha;
  const int sb = sourceBits_ / 8, tb = targetBits_ / 8;
  const TSourceWalk w = WalkOf(source, srcAlpha ? 4 : 3, sb);
  // The target always steps by 3 or 4 components; with a target alpha but no source alpha the
  // alpha slot is left as it was.
  const size_t tstep = size_t(dstAlpha ? 4 : 3) * tb;
  // Gamma is applied to colour components only, never to alpha, and not in the 16 to 16 path.
  const bool gamma = TargetFlags & coApplyGamma;
  const bool swap = SourceFlags & coNeedByteSwap;
  const uint8_t* lut = gammaLUT_.data();
  // Target component j comes from source component from[j].
  const int from[3] = {reversedOrder_ ? 2 : 0, 1, reversedOrder_ ? 0 : 2};
  const uint8_t* s0 = w.at[from[0]];
  const uint8_t* s1 = w.at[from[1]];
  const uint8_t* s2 = w.at[from[2]];
  const uint8_t* s3 = w.at[3];
  const size_t st = w.step;

  if (sb == 1 && tb == 1) {
    if (gamma) {
      ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
        t[0] = lut[s0[k * st]];
        t[1] = lut[s1[k * st]];
        t[2] = lut[s2[k * st]];
        if (bothAlpha) t[3] = s3[k * st];
      });
    } else {
      ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
        t[0] = s0[k * st];
        t[1] = s1[k * st];
        t[2] = s2[k * st];
        if (bothAlpha) t[3] = s3[k * st];
      });
    }
  } else if (sb == 1) {
    // 8 to 16 bits: gamma on the byte first, then widening; the result is swapped when the source
    // is flagged for swapping, so the target takes that byte order.
    auto wide = [&](uint8_t v) {
      const uint16_t x = Widen(v);
      return swap ? __builtin_bswap16(x) : x;
    };
    ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
      Store16(t, wide(gamma ? lut[s0[k * st]] : s0[k * st]));
      Store16(t + 2, wide(gamma ? lut[s1[k * st]] : s1[k * st]));
      Store16(t + 4, wide(gamma ? lut[s2[k * st]] : s2[k * st]));
      if (bothAlpha) Store16(t + 6, wide(s3[k * st]));
    });
  } else if (tb == 1) {
    // 16 to 8 bits: loaded in host order and narrowed, then gamma.
    auto narrow = [&](const uint8_t* p) {
      const uint8_t v = Narrow(Load16(p, swap));
      return gamma ? lut[v] : v;
    };
    ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
      t[0] = narrow(s0 + k * st);
      t[1] = narrow(s1 + k * st);
      t[2] = narrow(s2 + k * st);
      if (bothAlpha) t[3] = Narrow(Load16(s3 + k * st, swap));
    });
  } else {
    // 16 to 16 bits: a straight copy into host byte order.
    ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
      Store16(t, Load16(s0 + k * st, swap));
      Store16(t + 2, Load16(s1 + k * st, swap));
      Store16(t + 4, Load16(s2 + k * st, swap));
      if (bothAlpha) Store16(t + 6, Load16(s3 + k * st, swap));
    });
  }
}

// ---- CMYK ---------------------------------------------------------------------------------------

void TColorManager::RowCMYK(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  if ((sourceBits_ != 8 && sourceBits_ != 16) || (targetBits_ != 8 && targetBits_ != 16)) return;
  const int sb = sourceBits_ / 8, tb = targetBits_ / 8;
  const TSourceWalk w = WalkOf(source, 4, sb);
  // A target alpha slot is skipped and never written.
  const size_t tstep = size_t((TargetFlags & coAlpha) ? 4 : 3) * tb;
  const bool swap = SourceFlags & coNeedByteSwap;
  // Red comes from cyan, green from magenta, blue from yellow.
  const int ink[3] = {reversedOrder_ ? 2 : 0, 1, reversedOrder_ ? 0 : 2};
  const size_t st = w.step;
  ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
    if (sb == 1) {
      // v = 255 - X - K + XK/255, which is about (255 - X)(255 - K)/255; e.g. X = 128, K = 64: 32
      // - 128 - 64 + 255 = 95.
      const int K = w.at[3][k * st];
      for (int j = 0; j < 3; ++j) {
        const int X = w.at[ink[j]][k * st];
        const uint8_t v = ClampToByte(X * K / 255 - X - K + 255);
        if (tb == 1)
          t[j] = v;
        else
          Store16(t + 2 * j, Widen(v));
      }
    } else {
      const int64_t K = Load16(w.at[3] + k * st, swap);
      for (int j = 0; j < 3; ++j) {
        const int64_t X = Load16(w.at[ink[j]] + k * st, swap);
        // e is the 16-bit product of ink and black; X = 65535, K = 0 gives e = 0 and red 0, while
        // X = K = 0 gives white.
        const int64_t e = X * K / 65535;
        if (tb == 1)
          t[j] = ClampToByte(int(255 - (X + K - e) * 255 / 65535));
        else
          Store16(t + 2 * j, ClampToWord(e - X - K + 65535));
      }
    }
  });
}

// ---- CIE L*a*b* ---------------------------------------------------------------------------------

void TColorManager::RowLab(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  if ((sourceBits_ != 8 && sourceBits_ != 16) || (targetBits_ != 8 && targetBits_ != 16)) return;
  const int sb = sourceBits_ / 8, tb = targetBits_ / 8;
  const TSourceWalk w = WalkOf(source, 3, sb);
  const size_t tstep = size_t((TargetFlags & coAlpha) ? 4 : 3) * tb;
  const bool swap = SourceFlags & coNeedByteSwap;
  // With byteRange, L is stored as 0..255 and divided by 2.55, so 255 reads as 100; without it the
  // byte is L itself.
  const bool byteRange = SourceFlags & coLabByteRange;
  // With offset, a and b are stored plus 128; without it they are signed bytes, so 200 reads as 72
  // or as -56.
  const bool offset = SourceFlags & coLabChromaOffset;
  const size_t st = w.step;
  ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
    double L, a, b;
    if (sb == 1) {
      const uint8_t l = w.at[0][k * st], av = w.at[1][k * st], bv = w.at[2][k * st];
      L = byteRange ? l / 2.55 : l;
      a = offset ? av - 128.0 : double(int8_t(av));
      b = offset ? bv - 128.0 : double(int8_t(bv));
    } else {
      // 16-bit samples span their whole range: lightness 0..65535 is 0..100,
      // a* and b* are 256 times their value (offset by 32768 or signed).
      const uint16_t l = Load16(w.at[0] + k * st, swap);
      const uint16_t av = Load16(w.at[1] + k * st, swap), bv = Load16(w.at[2] + k * st, swap);
      // Example: L = 32768 gives about 50.0, and an offset a of 35328 gives (35328 - 32768) / 256
      // = 10.
      L = l * 100.0 / 65535.0;
      a = (offset ? av - 32768.0 : double(int16_t(av))) / 256.0;
      b = (offset ? bv - 32768.0 : double(int16_t(bv))) / 256.0;
    }
    double red, green, blue;
    LabToRGB(L, a, b, red, green, blue);
    const double first = reversedOrder_ ? blue : red, last = reversedOrder_ ? red : blue;
    // A 16-bit target gets the widened bytes, so each channel has only 256 levels.
    const uint8_t v[3] = {UnitToByte(first), UnitToByte(green), UnitToByte(last)};
    for (int j = 0; j < 3; ++j) {
      if (tb == 1)
        t[j] = v[j];
      else
        Store16(t + 2 * j, Widen(v[j]));
    }
  });
}

// ---- YCbCr and Photo YCC ------------------------------------------------------------------------

void TColorManager::RowYCbCr(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  if ((sourceBits_ != 8 && sourceBits_ != 16) || (targetBits_ != 8 && targetBits_ != 16)) return;
  const int sb = sourceBits_ / 8, tb = targetBits_ / 8;
  const TSourceWalk w = WalkOf(source, 3, sb);
  const size_t tstep = size_t((TargetFlags & coAlpha) ? 4 : 3) * tb;
  const bool swap = SourceFlags & coNeedByteSwap;
  const size_t st = w.step;
  // Target slots of red and blue; green always sits in slot 1.
  const int r = reversedOrder_ ? 2 : 0, bl = reversedOrder_ ? 0 : 2;

  // Both sides at 16 bits: computed in doubles instead of the byte tables.
  if (sb == 2 && tb == 2) {
    // Full precision; results clamped to the 16-bit range.
    const bool photo = sourceScheme_ == ssPhotoYCC;
    const double kr = tableWeights_[0], kg = tableWeights_[1], kb = tableWeights_[2];
    const double c = 2 - 2 * kr, d = 2 - 2 * kb;
    ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
      const double Y = Load16(w.at[0] + k * st, swap);
      const double Cb = Load16(w.at[1] + k * st, swap), Cr = Load16(w.at[2] + k * st, swap);
      double red, green, blue;
      if (photo) {
        // The chroma centres are the 8-bit centres widened: 156 x 257 = 40092 and 137 x 257 =
        // 35209.
        const double y = kPhotoYCCLuma * Y, c1 = Cb - 40092, c2 = Cr - 35209;
        blue = y + kPhotoYCCBlue * c1;
        green = y - kPhotoYCCGreenCb * c1 - kPhotoYCCGreenCr * c2;
        red = y + kPhotoYCCRed * c2;
      } else {
        // Plain YCbCr at 16 bits is centred at 32768.
        const double e = Cr - 32768, f = Cb - 32768;
        red = Y + c * e;
        blue = Y + d * f;
        green = Y - kr * c / kg * e - kb * d / kg * f;
      }
      Store16(t + 2 * r, ClampToWord(Round64(red)));
      Store16(t + 2, ClampToWord(Round64(green)));
      Store16(t + 2 * bl, ClampToWord(Round64(blue)));
    });
    return;
  }
  // Every other depth mix goes through the byte tables: a 16-bit source is narrowed first and a
  // 16-bit target gets the widened byte. Example: Y = 100 with Cr = 255 gives red 100 + 178 = 278,
  // clamped to 255.
  const int32_t* rCr = redFromCr_.data();
  const int32_t* bCb = blueFromCb_.data();
  const int32_t* gCr = greenFromCr_.data();
  const int32_t* gCb = greenFromCb_.data();
  ForEachMasked(target, tstep, count, mask, [&](uint8_t* t, size_t k) {
    int Y, Cb, Cr;
    if (sb == 1) {
      Y = w.at[0][k * st];
      Cb = w.at[1][k * st];
      Cr = w.at[2][k * st];
    } else {
      Y = Narrow(Load16(w.at[0] + k * st, swap));
      Cb = Narrow(Load16(w.at[1] + k * st, swap));
      Cr = Narrow(Load16(w.at[2] + k * st, swap));
    }
    const uint8_t red = ClampToByte(Y + rCr[Cr]);
    const uint8_t green = ClampToByte(Y + gCb[Cb] + gCr[Cr]);
    const uint8_t blue = ClampToByte(Y + bCb[Cb]);
    if (tb == 1) {
      t[r] = red;
      t[1] = green;
      t[bl] = blue;
    } else {
      Store16(t + 2 * r, Widen(red));
      Store16(t + 2, Widen(green));
      Store16(t + 2 * bl, Widen(blue));
    }
  });
}

// ---- grey and indexed ---------------------------------------------------------------------------

void TColorManager::RowGreyCopy(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  if ((sourceBits_ != 8 && sourceBits_ != 16) || (targetBits_ != 8 && targetBits_ != 16)) return;
  const int sb = sourceBits_ / 8, tb = targetBits_ / 8;
  // Interleaved grey with alpha: the alpha sample is stepped over.
  const size_t st = source.size() == 1 ? size_t((SourceFlags & coAlpha) ? 2 : 1) * sb : size_t(sb);
  const auto* s = static_cast<const uint8_t*>(source[0]);
  const bool swap = SourceFlags & coNeedByteSwap;
  ForEachMasked(target, size_t(tb), count, mask, [&](uint8_t* t, size_t k) {
    const uint8_t* p = s + k * st;
    if (sb == 1 && tb == 1)
      *t = *p;
    else if (sb == 1)
      Store16(t, Widen(*p));
    else if (tb == 1)
      *t = Narrow(Load16(p, swap));
    else
      Store16(t, Load16(p, swap));
  });
}

void TColorManager::RowRepack(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  // Packed values of 1..8 bits, source bit offset k x sb and target bit offset i x tb.
  const int sb = sourceBits_, tb = targetBits_;
  if (sb > 8 || tb > 8) return;
  const auto* s = static_cast<const uint8_t*>(source[0]);
  // Same depth and full mask: a byte copy of the rounded-up bits, e.g. 10 pixels at 4 bits are 5
  // bytes.
  if (sb == tb && mask == 0xFF) {
    std::memcpy(target, s, (size_t(count) * sb + 7) / 8);
    return;
  }
  const unsigned smax = (1u << sb) - 1, tmax = (1u << tb) - 1;
  uint8_t bit = 0x80;
  size_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (mask & bit) {
      const unsigned v = GetBits(s, k++ * sb, sb);
      // Rescales to the target range, e.g. 4-bit 15 gives 8-bit 255 and 4-bit 7 gives 7 x 255 / 15
      // = 119; bits of unwritten pixels stay as they were.
      PutBits(target, size_t(i) * tb, tb, v * tmax / smax);
    }
    bit = uint8_t(bit >> 1 | bit << 7);
  }
}

void TColorManager::Row16Copy(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask) {
  // Chosen only when both sides are 16 bits; the result is in host byte order.
  const auto* s = static_cast<const uint8_t*>(source[0]);
  const bool swap = SourceFlags & coNeedByteSwap;
  ForEachMasked(target, 2, count, mask, [&](uint8_t* t, size_t k) { Store16(t, Load16(s + 2 * k, swap)); });
}

void TColorManager::Row16ToPacked(std::span<const void* const> source, uint8_t* target, uint32_t count,
                                  uint8_t mask) {
  const int tb = targetBits_;
  if (tb > 8) return;
  const auto* s = static_cast<const uint8_t*>(source[0]);
  const bool swap = SourceFlags & coNeedByteSwap;
  // Scaled by v x tmax / 65535, e.g. at 4 bits 65535 gives 15 and 4369 gives 1.
  const unsigned tmax = (1u << tb) - 1;
  // Whole pixels per target byte: a depth that does not divide 8 leaves the
  // low bits of each byte unused rather than splitting a pixel over two bytes.
  const unsigned perByte = 8u / unsigned(tb);
  uint8_t bit = 0x80;
  size_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (mask & bit) {
      const unsigned v = Load16(s + 2 * k++, swap);
      // Example with 3 bits: two pixels per byte, so pixel 3 goes to byte 1 at bit offset 8 + 3 =
      // 11.
      PutBits(target, size_t(i / perByte) * 8 + size_t(i % perByte) * tb, tb, v * tmax / 65535);
    }
    bit = uint8_t(bit >> 1 | bit << 7);
  }
}

void TColorManager::RowPackedTo16(std::span<const void* const> source, uint8_t* target, uint32_t count,
                                  uint8_t mask) {
  const int sb = sourceBits_;
  if (sb > 8) return;
  const auto* s = static_cast<const uint8_t*>(source[0]);
  const bool swap = SourceFlags & coNeedByteSwap;
  const unsigned smax = (1u << sb) - 1;
  ForEachMasked(target, 2, count, mask, [&](uint8_t* t, size_t k) {
    // Scaled to the full 16-bit range, e.g. 8-bit 255 gives 65535 and 4-bit 1 gives 4369; swapped
    // when the source is flagged.
    const uint16_t v = uint16_t(GetBits(s, k * sb, sb) * 65535u / smax);
    Store16(t, swap ? __builtin_bswap16(v) : v);
  });
}

// ---- formats, palettes, gamma, YCbCr set-up ----------------------------------------------------------

TPixelFormat TColorManager::GetPixelFormatFor(int side) const {
  // Side 0 is the source, any other value the target. Examples: one 12-bit sample gives pf8bit,
  // three 5-bit samples pf15bit, two samples pfCustom.
  const int samples = side == 0 ? sourceSamples_ : targetSamples_;
  const int bits = side == 0 ? sourceBits_ : targetBits_;
  switch (samples) {
    case 1:
      if (bits == 1) return pf1bit;
      if (bits >= 2 && bits <= 4) return pf4bit;
      if (bits >= 8 && bits <= 16) return pf8bit;
      return pfCustom;
    case 3:
      return bits >= 1 && bits <= 5 ? pf15bit : pf24bit;
    case 4:
      return bits >= 8 ? pf32bit : pfCustom;
    default:
      return pfCustom;
  }
}

std::vector<TRGBQuad> TColorManager::MakeColorPalette(std::span<const void* const> source, bool bgrOrder,
                                                      uint32_t count, uint8_t layout) {
  // At most 256 entries; gamma applies to colour components, and the fourth byte of quad layouts
  // is never read.
  const uint32_t n = count < 256 ? count : 256;
  const bool gamma = TargetFlags & coApplyGamma;
  const bool swap = SourceFlags & coNeedByteSwap;
  auto from8 = [&](uint8_t v) { return gamma ? gammaLUT_[v] : v; };
  auto from16 = [&](const uint8_t* p) {
    const uint8_t v = Narrow(Load16(p, swap));
    return gamma ? gammaLUT_[v] : v;
  };
  auto plane = [&](size_t i) { return i < source.size() ? static_cast<const uint8_t*>(source[i]) : nullptr; };
  const bool planar = layout == plPlanar8Triple || layout == plPlanar8Quad || layout == plPlanar16Triple ||
                      layout == plPlanar16Quad;
  // No count, no source, or fewer than three planes for a planar layout gives an empty palette.
  if (n == 0 || source.empty() || (planar && source.size() < 3)) return {};

  std::vector<TRGBQuad> entries(n);
  for (uint32_t i = 0; i < n; ++i) {
    TRGBQuad& q = entries[i];
    uint8_t c0, c1, c2;  // in the source's component order
    switch (layout) {
      case plInterlaced8Triple:
      case plInterlaced8Quad: {
        const uint8_t* p = plane(0) + size_t(i) * (layout == plInterlaced8Triple ? 3 : 4);
        c0 = from8(p[0]);
        c1 = from8(p[1]);
        c2 = from8(p[2]);
        break;
      }
      case plPlanar8Triple:
      case plPlanar8Quad:
        c0 = from8(plane(0)[i]);
        c1 = from8(plane(1)[i]);
        c2 = from8(plane(2)[i]);
        break;
      case plInterlaced16Triple:
      case plInterlaced16Quad: {
        const uint8_t* p = plane(0) + size_t(i) * (layout == plInterlaced16Triple ? 6 : 8);
        c0 = from16(p);
        c1 = from16(p + 2);
        c2 = from16(p + 4);
        break;
      }
      default:
        c0 = from16(plane(0) + 2 * size_t(i));
        c1 = from16(plane(1) + 2 * size_t(i));
        c2 = from16(plane(2) + 2 * size_t(i));
        break;
    }
    // Planar layouts are always red, green, blue; the order flag applies to
    // interleaved entries.
    const bool bgr = bgrOrder && !planar;
    q.rgbRed = bgr ? c2 : c0;
    q.rgbGreen = c1;
    q.rgbBlue = bgr ? c0 : c2;
    q.rgbReserved = 0;
  }

  // Indices scaled by the repack converters meet the matching colours.
  if (targetBits_ <= 8 && sourceBits_ != targetBits_) {
    const uint64_t smax = (uint64_t(1) << sourceBits_) - 1, tmax = (uint64_t(1) << targetBits_) - 1;
    std::vector<TRGBQuad> resampled(size_t(tmax) + 1);
    for (uint64_t k = 0; k <= tmax; ++k) {
      uint64_t old = k * smax / tmax;
      if (old >= entries.size()) old = entries.size() - 1;
      resampled[k] = entries[old];
    }
    entries = std::move(resampled);
  }
  return entries;
}

std::vector<TRGBQuad> TColorManager::MakeGreyPalette(bool minimumIsWhite) {
  // Bits are target depth times samples, capped at 8; e.g. 4 bits give 16 entries with step 17,
  // from 0 to 255.
  const int bits = std::min(int(targetBits_) * targetSamples_, 8);
  const int entries = 1 << bits;
  // The step truncates when entries - 1 does not divide 255: 3 bits give step 36 and a lightest
  // grey of 252.
  const int step = 255 / (entries - 1);
  const bool gamma = TargetFlags & coApplyGamma;
  std::vector<TRGBQuad> palette(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    const uint8_t g = gamma ? gammaLUT_[i * step] : uint8_t(i * step);
    // minimumIsWhite reverses the order, so index 0 is white.
    palette[size_t(minimumIsWhite ? entries - 1 - i : i)] = TRGBQuad{g, g, g, 0};
  }
  return palette;
}

void TColorManager::SetGammaValues(float pictureGamma, float screenGamma) {
  // Values of zero or below fall back to 1 and 2.2.
  pictureGamma_ = pictureGamma > 0 ? pictureGamma : 1.0f;
  screenGamma_ = screenGamma > 0 ? screenGamma : 2.2f;
  // The table covers the source range, 256 entries at 8 bits or more, mapped to the target range.
  // Depths set later do not rebuild it, so call this after setting them.
  const int n = sourceBits_ >= 8 ? 255 : (1 << sourceBits_) - 1;
  const int m = targetBits_ >= 8 ? 255 : (1 << targetBits_) - 1;
  const double exponent = 1.0 / (double(pictureGamma_) * double(screenGamma_));
  // Example: exponent 1 / 2.2, i = 128: (128/255)^0.4545 is about 0.731, giving 186.
  for (int i = 0; i <= n; ++i) gammaLUT_[size_t(i)] = uint8_t(Round(std::pow(double(i) / n, exponent) * m));
}

void TColorManager::SetYCbCrSetup(std::span<const float> weights, uint8_t horizontal, uint8_t vertical) {
  // Up to three weights are copied; fewer keep the rest, and they are stored before the factors
  // are checked, so a throw below still keeps them.
  for (size_t i = 0; i < weights.size() && i < 3; ++i) lumaWeights_[i] = weights[i];
  auto valid = [](uint8_t f) { return f == 1 || f == 2 || f == 4; };
  // Factors 1, 2 or 4 with vertical no larger than horizontal: 2 and 1 pass, 1 and 2 throw.
  if (!valid(horizontal) || !valid(vertical)) throw EColorConversionError(colour_messages::kBadSubsampling);
  if (vertical > horizontal) throw EColorConversionError(colour_messages::kVerticalSubsampling);
  // These setters do not mark set-up as pending, so new weights reach the YCbCr tables only when
  // SetupConverter next runs.
  chromaStepX_ = horizontal;
  chromaStepY_ = vertical;
}
