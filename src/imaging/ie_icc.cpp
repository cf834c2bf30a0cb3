// Colour profiles over Little CMS 2.
#include "imaging/ie_icc.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {

std::atomic<uint64_t> gNextSerial{1};

// The Little CMS pixel format of a kind; 0 for none.
cmsUInt32Number LcmsFormat(uint8_t kind) {
  constexpr bool little = std::endian::native == std::endian::little;
  switch (kind) {
    case kICCRGB24:
    case kICCBGR24: return TYPE_RGB_8;  // BGR runs are swapped to RGB before the transform
    case kICCInvertedCMYK: return TYPE_CMYK_8_REV;
    case kICCCMYK6: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | EXTRA_SH(2);
    case kICCLab24: return TYPE_Lab_8;
    case kICCGray8: return TYPE_GRAY_8;
    case kICCRGB48LE: return little ? TYPE_RGB_16 : TYPE_RGB_16_SE;
    case kICCRGB48BE: return little ? TYPE_RGB_16_SE : TYPE_RGB_16;
    case kICCThreeChannel: return CHANNELS_SH(3) | BYTES_SH(1);
    default: return 0;
  }
}

// Output kinds the conversion writes.
bool WritableOutput(uint8_t kind) { return kind == kICCRGB24 || kind == kICCBGR24; }

}  // namespace

TIEICC::TIEICC() = default;

TIEICC::~TIEICC() { Clear(); }

bool TIEICC::Open() {
  if (data_.empty()) return false;
  profile_ = cmsOpenProfileFromMem(data_.data(), static_cast<cmsUInt32Number>(data_.size()));
  if (profile_ != nullptr) serial_ = gNextSerial++;
  return profile_ != nullptr;
}

bool TIEICC::LoadFromBuffer(const void* data, int32_t length) {
  Clear();
  if (data == nullptr || length <= 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  data_.assign(p, p + length);
  return Open();
}

bool TIEICC::Assign(const TIEICC& source) {
  if (&source == this) return IsValid();
  if (source.builtInSRGB_) {
    LoadSRGBProfile();
    return IsValid();
  }
  std::vector<uint8_t> bytes = source.data_;
  Clear();
  data_ = std::move(bytes);
  return Open();
}

void TIEICC::LoadSRGBProfile() {
  Clear();
  profile_ = cmsCreate_sRGBProfile();
  if (profile_ != nullptr) {
    builtInSRGB_ = true;
    serial_ = gNextSerial++;
  }
}

void TIEICC::FreeTransform() {
  if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
}

void TIEICC::Close() {
  FreeTransform();
  if (profile_ != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(profile_));
  profile_ = nullptr;
  builtInSRGB_ = false;
  key_ = Key{};
}

void TIEICC::Clear() {
  Close();
  data_.clear();
  data_.shrink_to_fit();
  transformed_ = false;
}

bool TIEICC::TransformPixels(TIEICC& dest, uint8_t inputFormat, int32_t count, void* output, void* input,
                             int32_t reserved1, int32_t reserved2, uint8_t outputFormat) {
  if (!IsValid() || !dest.IsValid() || count < 0) return false;
  if (count > 0 && (output == nullptr || input == nullptr)) return false;
  // Decline before anything is touched, so that the caller's own conversion
  // still finds the input as it gave it.
  if (!WritableOutput(outputFormat)) return false;
  const cmsUInt32Number inFmt = LcmsFormat(inputFormat);
  if (inFmt == 0) return false;

  const Key key{inputFormat, outputFormat, reserved1, reserved2, dest.serial_};
  if (transform_ == nullptr || !(key == key_)) {
    FreeTransform();
    // The engine delivers 16-bit components; each output byte is the high
    // byte of its component (below), not the engine's own rounding to 8 bits.
    transform_ = cmsCreateTransform(static_cast<cmsHPROFILE>(profile_), inFmt, static_cast<cmsHPROFILE>(dest.profile_),
                                    outputFormat == kICCBGR24 ? TYPE_BGR_16 : TYPE_RGB_16, INTENT_PERCEPTUAL,
                                    cmsFLAGS_HIGHRESPRECALC);
    key_ = key;
    if (transform_ != nullptr) ++transformsCreated_;
  }
  if (transform_ == nullptr) return false;

  std::vector<uint8_t> lab;
  if (inputFormat == kICCBGR24) {
    auto* p = static_cast<uint8_t*>(input);
    for (int32_t i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
  } else if (inputFormat == kICCLab24) {
    // The container's a* and b* are signed bytes; the engine's 8-bit Lab
    // counts them from 128. A copy: the caller's run stays as it was.
    const auto* p = static_cast<const uint8_t*>(input);
    lab.assign(p, p + size_t(count) * 3);
    for (size_t i = 0; i < lab.size(); i += 3) {
      lab[i + 1] ^= 0x80;
      lab[i + 2] ^= 0x80;
    }
    input = lab.data();
  }
  if (count > 0) {
    std::vector<uint16_t> wide(size_t(count) * 3);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), input, wide.data(), static_cast<cmsUInt32Number>(count));
    auto* out = static_cast<uint8_t*>(output);
    for (size_t i = 0; i < wide.size(); ++i) out[i] = uint8_t(wide[i] >> 8);
  }
  transformed_ = true;
  return true;
}
