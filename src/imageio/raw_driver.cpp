// The camera-raw driver: the decoder's stages over the LibRaw engine
// (raw_engine.h), and the output step (white point, curve, trim, magnification).
#include "imageio/raw_driver.h"

#include "imageio/raw_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "platform/limits.h"
#include "platform/parallel.h"

namespace rawdrv {

// Copies at most the bytes left after pos_, so a count that is not positive or a position at or
// past the end reads nothing. Example: size 100, pos 90, count 32 copies 10 bytes and leaves pos
// at 100.
int64_t TMemoryRawSource::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, size_t(n));
  pos_ += n;
  return n;
}

// ---- signatures ------------------------------------------------------------------------

bool LooksLikeCameraRaw(const uint8_t* h, int64_t n, int64_t total) {
  // Too small to hold a header and any picture data.
  if (n < 16 || total < 64) return false;
  // A text matches only when it lies wholly inside the first n bytes, so a short head is never
  // read past its end.
  auto at = [&](int64_t offset, const char* text) {
    const int64_t len = int64_t(std::strlen(text));
    return offset + len <= n && std::memcmp(h + offset, text, size_t(len)) == 0;
  };
  if (at(0, "II*") && h[3] == 0) return true;                // TIFF, Intel (NEF, CR2, DNG, PEF, ARW, DCR...)
  if (at(0, "MM") && h[2] == 0 && h[3] == 42) return true;   // TIFF, Motorola
  if (at(0, "IIRO") || at(0, "IIRS") || at(0, "MMOR")) return true;  // Olympus
  if (at(0, "IIU") && h[3] == 0) return true;                // Panasonic
  if (at(0, "IIII")) return true;                            // Phase One
  if ((at(0, "II") || at(0, "MM")) && at(6, "HEAPCCDR")) return true;  // Canon CIFF (CRW)
  if (at(0, "FUJIFILM")) return true;                        // Fuji RAF
  if (h[0] == 0 && at(1, "MRM")) return true;                // Minolta MRW
  if (at(0, "FOVb")) return true;                            // Sigma X3F
  if (at(4, "ftypcrx")) return true;                         // Canon CR3
  if (at(0, "ARRI") || at(0, "RIFF")) return true;           // ARRI, Canon in RIFF
  return false;
}

// ---- the decoder ---------------------------------------------------------------------

TRawDecoder::TRawDecoder() = default;
TRawDecoder::~TRawDecoder() = default;

// Every call first clears the flags, the identity, the error and the make, so a failed call leaves
// the decoder unidentified: Engine() returns nullptr and DecodeLinear refuses. The engine is
// created on the first call and reused by later ones.
bool TRawDecoder::Identify(TRawSource& source, TRawIdentity& identity) {
  identified_ = decoded_ = interpolated_ = false;
  identity = TRawIdentity{};
  error_.clear();
  make_.clear();
  if (!engine_) engine_ = NewRawEngine(error_);
  if (!engine_) return false;
  identified_ = engine_->Identify(source, identity, error_);
  if (identified_) make_ = identity.Make;
  return identified_;
}

// Without a successful Identify this fails, keeping any error Identify left rather than replacing
// it. interpolated_ is set only on success, and it decides the one-pixel trim of the output step.
bool TRawDecoder::DecodeLinear(const TRawSettings& settings, const std::function<bool(int)>& progress) {
  decoded_ = false;
  if (!identified_) {
    if (error_.empty()) error_ = "no camera identified";
    return false;
  }
  decoded_ = engine_->DecodeLinear(settings, progress, error_);
  interpolated_ = decoded_ && engine_->Interpolated();
  return decoded_;
}

// These give 0 and nullptr until a DecodeLinear call succeeds.
int TRawDecoder::LinearWidth() const { return decoded_ ? engine_->LinearWidth() : 0; }
int TRawDecoder::LinearHeight() const { return decoded_ ? engine_->LinearHeight() : 0; }
const uint16_t (*TRawDecoder::LinearPixels() const)[4] { return decoded_ ? engine_->LinearPixels() : nullptr; }
// Example: aspect 2.0 gives 2 x 1, aspect 0.5 gives 1 x 2 (1 / 0.5 = 2), and aspect 1.4 rounds to
// 1 x 1. Either factor is capped at 16. An unidentified decoder and an aspect that is not finite
// or not positive keep 1 x 1.
void TRawDecoder::Magnification(int& xmag, int& ymag) const {
  xmag = ymag = 1;
  const double aspect = identified_ ? engine_->PixelAspect() : 1.0;
  if (!std::isfinite(aspect) || aspect <= 0) return;
  // Pixels wider than high are repeated across, higher than wide down.
  if (aspect >= 1)
    xmag = int(std::clamp(std::lround(aspect), 1L, 16L));
  else
    ymag = int(std::clamp(std::lround(1 / aspect), 1L, 16L));
}

// Example: a 4000 x 3000 interpolated picture with xmag 2 gives 7996 x 2998. A side of two pixels
// or fewer gives 0.
void TRawDecoder::OutputSize(int& width, int& height) const {
  width = height = 0;
  if (!decoded_) return;
  const int trim = interpolated_ ? 1 : 0;
  int xmag = 1, ymag = 1;
  Magnification(xmag, ymag);
  width = std::max(0, LinearWidth() - 2 * trim) * xmag;
  height = std::max(0, LinearHeight() - 2 * trim) * ymag;
}

// Sums the buckets from the brightest down and never counts bucket 0. Example: 1,000,000 pixels at
// fraction 0.01 give a limit of 10000; if the running sum first passes it at bucket 3000, white is
// 48000. If it never passes, white is 1, which keeps the divisions in RawOutputCurve finite.
int RawWhitePoint(const uint32_t* histogram, int64_t pixels, double fraction) {
  const int64_t limit = int64_t(fraction * double(pixels));
  int64_t sum = 0;
  int bucket = 0;
  for (int i = 8191; i > 0; --i) {
    sum += histogram[i];
    if (sum > limit) {
      bucket = i;
      break;
    }
  }
  const int white = 16 * bucket;
  return white == 0 ? 1 : white;
}

// Upper-cases byte by byte, so "Fujifilm" and "FUJIFILM" both match.
double RawWhiteFraction(const std::string& make) {
  std::string upper = make;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper == "FUJIFILM" ? 0.005 : 0.01;
}

// curve[0] stays 0, since pow(0, gamma - 1) is infinite for gamma below 1. Example: white 4096,
// gamma 0.6, bright 1, 8-bit: scale is about 0.108, and at i = 2048 the power is 1, so a
// brightness of 2048 maps to about 221.
void RawOutputCurve(int white, float gamma, float bright, bool sixteen, std::vector<float>& curve) {
  curve.assign(65536, 0.0f);
  const double scale = double(bright) * 442.0 / white * (sixteen ? 65535.0 / 255.0 : 1.0);
  for (int i = 1; i < 65536; ++i) curve[size_t(i)] = float(std::pow(2.0 * i / white, double(gamma) - 1.0) * scale);
}

namespace {

// The brightness that indexes the curve: the largest channel. (The red and
// blue scales acted in the decoder's white balance, before the interpolation.)
inline int Brightness(const uint16_t* p) { return std::max({p[0], p[1], p[2]}); }

}  // namespace

bool TRawDecoder::RenderOutput(const TRawSettings& settings, bool blueFirst,
                               const std::function<uint8_t*(int row)>& rowAt) {
  if (!decoded_) return false;
  const int iw = LinearWidth(), ih = LinearHeight();
  const uint16_t(*image)[4] = LinearPixels();
  const int trim = interpolated_ ? 1 : 0;
  const int sw = iw - 2 * trim, sh = ih - 2 * trim;  // the trimmed source
  if (sw < 1 || sh < 1) {
    error_ = "picture too small";
    return false;
  }
  // The brightness histogram, counted in row bands and summed.
  std::vector<uint32_t> histogram(8192, 0);
  {
    // Each band counts into its own histogram and adds it to the shared one once under the lock.
    // Shifting right by 4 puts 16 levels in each bucket.
    std::mutex m;
    ParallelRowsByPixels(0, ih, iw, [&](int first, int last) {
      std::vector<uint32_t> local(8192, 0);
      for (int y = first; y < last; ++y) {
        const uint16_t(*row)[4] = image + size_t(y) * size_t(iw);
        for (int x = 0; x < iw; ++x) ++local[size_t(Brightness(row[x]) >> 4)];
      }
      std::lock_guard<std::mutex> lock(m);
      for (int i = 0; i < 8192; ++i) histogram[size_t(i)] += local[size_t(i)];
    });
  }
  const double fraction = RawWhiteFraction(make_);
  // The pixel count is the untrimmed one, matching the histogram, which counts the border too.
  white_ = RawWhitePoint(histogram.data(), int64_t(iw) * ih, fraction);
  std::vector<float> curve;
  const bool sixteen = settings.Output16;
  RawOutputCurve(white_, settings.Gamma, settings.Bright, sixteen, curve);

  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  int xmag = 1, ymag = 1;
  Magnification(xmag, ymag);
  // All row pointers are taken here, before the parallel loop, so rowAt runs only on this thread.
  std::vector<uint8_t*> rows(static_cast<size_t>(oh));
  for (int y = 0; y < oh; ++y) rows[size_t(y)] = rowAt(y);
  const float maxValue = sixteen ? 65535.0f : 255.0f;
  // blueFirst swaps the slots of red and blue, and green stays in the middle.
  const int c0 = blueFirst ? 2 : 0, c2 = blueFirst ? 0 : 2;
  // Output (x, y) comes from trimmed source (x / xmag, y / ymag).
  ParallelRowsByPixels(0, oh, ow, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* out = rows[size_t(y)];
      // Skips the trimmed border. With ymag 2, output rows 0 and 1 both read source row trim.
      const uint16_t(*srcRow)[4] = image + int64_t(y / ymag + trim) * iw + trim;
      for (int x = 0; x < ow; ++x) {
        const uint16_t* src = srcRow[xmag == 1 ? x : x / xmag];
        // One factor scales all three channels, which keeps their ratios until a channel reaches
        // the clamp.
        const float k = curve[size_t(Brightness(src))];
        // Values are not negative: the conversion truncates.
        const unsigned v0 = unsigned(std::min(maxValue, src[0] * k)), v1 = unsigned(std::min(maxValue, src[1] * k)),
                       v2 = unsigned(std::min(maxValue, src[2] * k));
        if (sixteen) {
          uint16_t* o = reinterpret_cast<uint16_t*>(out) + size_t(x) * 3;
          o[c0] = uint16_t(v0);
          o[1] = uint16_t(v1);
          o[c2] = uint16_t(v2);
        } else {
          uint8_t* o = out + size_t(x) * 3;
          o[c0] = uint8_t(v0);
          o[1] = uint8_t(v1);
          o[c2] = uint8_t(v2);
        }
      }
    }
  });
  return true;
}

// std::free is right for blocks from both std::malloc and std::aligned_alloc.
void TFreeDelete::operator()(uint8_t* p) const { std::free(p); }

namespace {

// Output blocks are tens of megabytes: they start on a 2 MB boundary and ask
// for huge pages, since touching them first in 4 KB pages costs more than
// filling them.
uint8_t* AllocateBlock(size_t bytes) {
  // Blocks under 8 MB use plain malloc. Larger sizes are rounded up to a whole number of 2 MB
  // units, as aligned_alloc requires. A failed madvise is ignored because it is only a hint.
  constexpr size_t kHuge = size_t(2) << 20;
  if (bytes < 4 * kHuge) return static_cast<uint8_t*>(std::malloc(bytes));
  void* p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
  if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

}  // namespace

// The size is rowBytes x height with an overflow check. An undecoded or too-small picture gives 0
// bytes and is refused. Rows lie back to back with no padding.
bool TRawDecoder::RenderOutput(const TRawSettings& settings, bool blueFirst, TRawBlock& pixels, int64_t& bytes) {
  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  const int64_t rowBytes = int64_t(ow) * (settings.Output16 ? 6 : 3);
  if (!CheckedMul(rowBytes, oh, bytes) || bytes <= 0) {
    error_ = "no picture to render";
    return false;
  }
  // reset frees any block the caller passed in.
  pixels.reset(AllocateBlock(size_t(bytes)));
  if (!pixels) {
    error_ = "out of memory";
    return false;
  }
  uint8_t* base = pixels.get();
  return RenderOutput(settings, blueFirst, [&](int y) { return base + size_t(y) * size_t(rowBytes); });
}

}  // namespace rawdrv

namespace rawdrv {

// The preview is cleared first, so a failure, including one before a successful Identify, leaves
// it empty.
bool ExtractPreview(TRawDecoder& decoder, TRawPreview& preview) {
  preview = TRawPreview{};
  return decoder.Engine() != nullptr && decoder.Engine()->ExtractPreview(preview);
}

}  // namespace rawdrv
