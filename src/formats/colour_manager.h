#pragma once
// TColorManager: converts rows of decoded samples from the layout a file
// stores them in into the layout of a platform bitmap's scan line.
//
// A reader describes the stored samples (scheme, bits per sample, samples per
// pixel, source options) and the wanted result, asks for the matching bitmap
// pixel format and palette, and then converts each decoded row. The converter
// is chosen once per set-up; changing bits, counts or schemes asks for a new
// set-up at the next conversion.
//
// Conversions take a pixel mask: bit 7 goes with the first target pixel, the
// bit rotates right after every pixel; only pixels whose bit is set are
// written, and the source advances only for written pixels (255 converts the
// whole row; interlace passes use other patterns).
//
// Samples of 16 bits lie in host order unless the source option "swap bytes"
// says they are stored most significant byte first. YCbCr and 8-bit Photo YCC
// use the luma weights of SetYCbCrSetup (Photo YCC with its chroma centres 137
// and 156); 16-bit Photo YCC to 16 bits uses Kodak's own matrix.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

// Every failure of the colour manager.
class EColorConversionError : public Exception {
  using Exception::Exception;
};

namespace colour_messages {
inline constexpr const char* kBadColorDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
inline constexpr const char* kBadSampleCount = "Sample count per pixel does not correspond to the given color scheme.";
inline constexpr const char* kIndexedMismatch =
    "Conversion between indexed and non-indexed pixel formats is not supported.";
inline constexpr const char* kNoConverter = "Color conversion failed. Could not find a proper method.";
inline constexpr const char* kBadSubsampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
inline constexpr const char* kVerticalSubsampling = "Vertical subsampling value must be <= horizontal subsampling value.";
inline constexpr const char* kTooFewPlanes = "Color conversion failed. The row has fewer sample planes than the color scheme needs.";
}  // namespace colour_messages

// How stored samples are to be read, and what a result is.
enum TSampleScheme : uint8_t {
  ssUnknown = 0,
  ssIndexed = 1,    // palette, 1 sample
  ssGray = 2,       // 1 sample
  ssGrayAlpha = 3,  // 2 samples
  ssRGB = 4,
  ssRGBA = 5,
  ssBGR = 6,  // the platform bitmap's order
  ssBGRA = 7,
  ssNoConverter = 8,  // no conversion from or to it exists
  ssCMYK = 9,
  ssCIELab = 10,
  ssYCbCr = 11,
  ssPhotoYCC = 12,
};

// Options of the stored samples (source) and of the result (target), one byte.
using TConverterFlags = uint8_t;
constexpr TConverterFlags coAlpha = 1;          // set by the manager from the scheme
constexpr TConverterFlags coApplyGamma = 2;     // target: colour samples through the gamma table
constexpr TConverterFlags coNeedByteSwap = 4;   // source: 16-bit samples stored big-endian
constexpr TConverterFlags coLabByteRange = 8;   // source: lightness runs 0..255, not 0..100
constexpr TConverterFlags coLabChromaOffset = 16;  // source: a* and b* stored with 128 added

// Palette layouts of MakeColorPalette.
enum TPaletteLayout : uint8_t {
  plInterlaced8Triple = 0,  // one pointer to 3-byte entries
  plInterlaced8Quad = 1,    // one pointer to 4-byte entries, the fourth ignored
  plPlanar8Triple = 2,      // three pointers to 8-bit planes red, green, blue
  plPlanar8Quad = 3,        // as 2
  plInterlaced16Triple = 4,  // one pointer to three 16-bit values per entry
  plInterlaced16Quad = 5,    // as 4 with an ignored fourth value
  plPlanar16Triple = 6,      // three pointers to 16-bit planes red, green, blue
  plPlanar16Quad = 7,        // as 6
};

class TColorManager {
 public:
  TColorManager();

  uint8_t SourceSampleBits() const { return sourceBits_; }
  uint8_t TargetSampleBits() const { return targetBits_; }
  uint8_t SourceSampleCount() const { return sourceSamples_; }
  uint8_t TargetSampleCount() const { return targetSamples_; }
  TSampleScheme SourceScheme() const { return sourceScheme_; }
  TSampleScheme TargetScheme() const { return targetScheme_; }
  // 0 or above 16 bits: kBadColorDepth; 0 or above 4 samples: kBadSampleCount
  // (the old value stays). Any change asks for a new set-up.
  void SetSourceSampleBits(uint8_t bits);
  void SetTargetSampleBits(uint8_t bits);
  void SetSourceSampleCount(uint8_t count);
  void SetTargetSampleCount(uint8_t count);
  void SetSourceScheme(TSampleScheme scheme);
  void SetTargetScheme(TSampleScheme scheme);

  TConverterFlags SourceFlags = 0;
  TConverterFlags TargetFlags = 0;

  // Converts one row of `count` target pixels. One source pointer: the samples
  // are interleaved; several: one plane per component (the alpha plane last).
  // Raises kNoConverter when no converter fits and kTooFewPlanes when planes
  // are given but fewer than the converter reads.
  void ConvertSamples(std::span<const void* const> source, void* target, uint32_t count, uint8_t mask = 0xFF);
  void ConvertSamples(const uint8_t* interleaved, void* target, uint32_t count, uint8_t mask = 0xFF) {
    const void* one[1] = {interleaved};
    ConvertSamples(std::span<const void* const>(one, 1), target, count, mask);
  }

  // The bitmap pixel format for the source (side 0) or target (side 1) bits
  // and samples.
  TPixelFormat GetPixelFormatFor(int side) const;
  // A palette of min(count, 256) entries from the source in the given layout,
  // then resampled to 2^target bits entries when the index depths differ.
  std::vector<TRGBQuad> MakeColorPalette(std::span<const void* const> source, bool bgrOrder, uint32_t count,
                                         uint8_t layout);
  // 2^min(target bits x target samples, 8) greys, black first (white first
  // with minimumIsWhite).
  std::vector<TRGBQuad> MakeGreyPalette(bool minimumIsWhite);
  // Sets the picture and display gamma (values not above 0 give 1.0 / 2.2)
  // and rebuilds the gamma table.
  void SetGammaValues(float pictureGamma, float screenGamma);
  // Luma weights of red (and green, blue when given) and the chroma
  // subsampling factors (1, 2 or 4; vertical not above horizontal).
  void SetYCbCrSetup(std::span<const float> weights, uint8_t horizontal, uint8_t vertical);
  // Chooses the row converter; normally reached through ConvertSamples.
  void SetupConverter();

  float PictureGamma() const { return pictureGamma_; }
  float ScreenGamma() const { return screenGamma_; }
  const std::array<uint8_t, 256>& GammaTable() const { return gammaLUT_; }
  uint8_t ChromaStepX() const { return chromaStepX_; }
  uint8_t ChromaStepY() const { return chromaStepY_; }
  const std::array<float, 3>& LumaWeights() const { return lumaWeights_; }
  // True when a converter is chosen (after a set-up).
  bool HasConverter() const { return rowConverter_ != nullptr; }

 private:
  using TRowConverter = void (TColorManager::*)(std::span<const void* const>, uint8_t*, uint32_t, uint8_t);
  // Components the chosen converter reads per pixel (planes it needs).
  int SourceComponents() const;

  void RowRGB(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowCMYK(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowLab(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowYCbCr(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowGreyCopy(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowRepack(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void Row16Copy(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void Row16ToPacked(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void RowPackedTo16(std::span<const void* const> source, uint8_t* target, uint32_t count, uint8_t mask);
  void BuildYCbCrTables(int crCentre, int cbCentre);

  bool needsSetup_ = true;
  uint8_t sourceBits_ = 8;
  uint8_t targetBits_ = 8;
  uint8_t sourceSamples_ = 3;
  uint8_t targetSamples_ = 3;
  float pictureGamma_ = 1.0f;
  float screenGamma_ = 2.2f;
  std::array<uint8_t, 256> gammaLUT_{};
  std::array<float, 3> lumaWeights_{0.299f, 0.587f, 0.114f};
  uint8_t chromaStepX_ = 1;
  uint8_t chromaStepY_ = 1;
  std::vector<int32_t> redFromCr_, blueFromCb_, greenFromCr_, greenFromCb_;
  // The luma weights the YCbCr tables were built with: weights set later
  // count only from the next set-up, at 16 bits as at 8.
  std::array<float, 3> tableWeights_{0.299f, 0.587f, 0.114f};
  TSampleScheme sourceScheme_ = ssRGB;
  TSampleScheme targetScheme_ = ssBGR;
  TRowConverter rowConverter_ = nullptr;
  bool reversedOrder_ = false;  // RGB family, CMYK, L*a*b*, YCbCr: blue written first
};
