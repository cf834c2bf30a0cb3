#pragma once
// Gradient rendering pieces: the 4096-entry colour ramp built from a
// gradient's stops, the 16 x 16 ordered-dither matrix, and the reading of
// ".gdt" files. Tmypix::DrawMultiGradient, SaveGradient and LoadGradient
// (pixlib.h) are built on them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pixel/pixlib.h"
#include "platform/streams.h"

namespace gradient {

constexpr int kRampSize = 4096;

struct RampEntry {
  uint8_t Red = 0, Green = 0, Blue = 0;
  int Transparency = 0;  // percent
  friend bool operator==(const RampEntry&, const RampEntry&) = default;
};

using Ramp = std::array<RampEntry, kRampSize>;

// Entry 0 is the gradient's start, entry 4095 its end. RampKind 0 is linear
// interpolation between stops, 1 quadratic. A gradient without stops gives
// a black, opaque ramp.
void BuildRamp(const Tmultigradient& g, int rampKind, Ramp& ramp);

// Thresholds 0..255; the threshold at picture pixel (x, y) is
// matrix[(x mod 16) * 16 + (y mod 16)].
using DitherMatrix = std::array<uint8_t, 256>;
DitherMatrix BuildDitherMatrix();

// Ramp entries between a pixel's entry and the one it dithers toward.
constexpr int DitherStep(int stopCount) { return stopCount == 2 ? 18 : 16; }

// A line of a ".gdt" file as a decimal integer (an optional sign and
// digits). Throws EConvertError ("'%s' is not a valid integer value") for
// anything else.
int ParseGradientInt(std::string_view line);

// The lines of a ".gdt" file read one after the other as decimal integers
// (LF or CR LF line ends). Throws EFOpenError when the file cannot be opened,
// EReadError when a read of it fails, and EConvertError for a line that is
// not a number; past the end of the file a line reads as empty, which is not
// a number either.
class TGradientLines {
 public:
  explicit TGradientLines(const std::filesystem::path& fileName);
  int Next();

 private:
  static constexpr size_t kChunk = 4096;
  TFileStream file_;
  std::string buffer_;
  size_t at_ = 0;
};

// Reads line 1 of a ".gdt" file (the stop count) so that the caller can size
// its arrays before Tmypix::LoadGradient. Throws as TGradientLines does.
int ReadGradientStopCount(const std::filesystem::path& fileName);

}  // namespace gradient
