#pragma once
// TIEICC: one ICC colour profile, and the conversion of pixel runs from it to
// another profile, over Little CMS 2.
//
// The picture parameters keep two of them: the profile embedded in a file and
// the default output profile (sRGB). The colour row conversion hands each
// decoded row to TransformPixels and converts on its own when that returns
// false.
#include <cstdint>
#include <vector>

// Pixel kinds of TransformPixels.
enum TIEICCPixelFormat : uint8_t {
  kICCRGB24 = 0,         // red, green, blue
  kICCBGR24 = 1,         // blue, green, red (input runs are swapped to red, green, blue in place)
  kICCInvertedCMYK = 2,  // four bytes, each 255 - ink
  kICCCMYK6 = 3,         // C, M, Y, K and two further bytes (6 bytes a pixel)
  kICCLab24 = 4,         // the container's CIELab: L, then a and b as signed bytes
  kICCGray8 = 5,         // one byte
  kICCRGB48LE = 6,       // three 16-bit words, low byte first
  kICCRGB48BE = 7,       // three 16-bit words, high byte first
  kICCThreeChannel = 8,  // three bytes of the profile's own colour space
};

class TIEICC {
 public:
  TIEICC();
  ~TIEICC();  // Clear
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Keeps a copy of the bytes and opens them as a profile; true when they are
  // one. Bytes that are no profile are kept all the same (IsValid false).
  bool LoadFromBuffer(const void* data, int32_t length);
  // Copies the source's profile bytes and opens them; as LoadFromBuffer. A
  // source holding the built-in sRGB profile gives the built-in sRGB profile.
  bool Assign(const TIEICC& source);
  // The built-in sRGB profile; no profile bytes are held.
  void LoadSRGBProfile();
  bool IsValid() const { return profile_ != nullptr; }
  // Frees the transform and closes the profile (the bytes stay).
  void Close();
  // Close, and the bytes and the transformed flag go too.
  void Clear();
  // Deletes the cached transform.
  void FreeTransform();

  // Converts count pixels from this profile to dest's profile. Output kinds
  // kICCRGB24 and kICCBGR24 are written, each byte the high byte of the
  // engine's 16-bit component; for any other output kind, for a transform the
  // two profiles and kinds do not allow, or when either profile is invalid,
  // nothing is written and the result is false, so that the caller converts
  // on its own. A count of 0 converts nothing and succeeds. The transform is
  // cached under (input kind, output kind, reserved1, reserved2, destination
  // profile).
  bool TransformPixels(TIEICC& dest, uint8_t inputFormat, int32_t count, void* output, void* input, int32_t reserved1,
                       int32_t reserved2, uint8_t outputFormat);

  // Set after every successful transform, cleared by Clear.
  bool Transformed() const { return transformed_; }
  const std::vector<uint8_t>& ProfileData() const { return data_; }
  // How many transforms this profile has created (reuse is visible to tests).
  int64_t TransformsCreated() const { return transformsCreated_; }

 private:
  bool Open();

  std::vector<uint8_t> data_;
  void* profile_ = nullptr;  // cmsHPROFILE
  bool builtInSRGB_ = false;
  uint64_t serial_ = 0;      // changes with every profile opened, identifies it in transform keys
  bool transformed_ = false;
  void* transform_ = nullptr;  // cmsHTRANSFORM
  struct Key {
    uint8_t inputFormat = 0, outputFormat = 0;
    int32_t reserved1 = 0, reserved2 = 0;
    uint64_t destSerial = 0;
    bool operator==(const Key&) const = default;
  } key_;
  int64_t transformsCreated_ = 0;
};
