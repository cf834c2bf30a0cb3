#pragma once
// Profiles made with Little CMS for the colour-management tests.
#include <lcms2.h>

#include <cstdint>
#include <vector>

// The bytes of a profile; the profile is closed.
inline std::vector<uint8_t> ProfileBytesAndClose(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

// An Adobe-RGB-like profile: D65 white, the Adobe (1998) primaries, gamma 563/256.
inline std::vector<uint8_t> AdobeLikeProfileBytes() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return ProfileBytesAndClose(p);
}

inline std::vector<uint8_t> SRGBProfileBytes() {
  return ProfileBytesAndClose(cmsCreate_sRGBProfile());
}

// A CIELab profile (D50), as TIFF and JPEG files in CIELab carry.
inline std::vector<uint8_t> LabProfileBytes() {
  return ProfileBytesAndClose(cmsCreateLab4Profile(nullptr));
}
