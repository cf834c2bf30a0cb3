#pragma once
// Small pictures and the environment of the batch tests: the core's real
// routines in the services table and the codecs registered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/core_services_setup.h"
#include "common/test_support.h"
#include "imageio/imageio_init.h"
#include "platform/bitmap.h"
#include "platform/registry.h"

namespace batchtest {

namespace fs = std::filesystem;

inline void FillUniform(TBitmap& b, uint8_t blue, uint8_t green, uint8_t red) {
  const int bpp = b.PixelFormat() == pf32bit ? 4 : 3;
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x, p += bpp) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
  b.Changed();
}

// A 24-bit picture with smooth colour ramps and some texture, so that tone,
// sharpening and noise operations all have something to change.
inline void FillGradient(TBitmap& b, int w, int h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int texture = ((x * 7 + y * 13) % 11) * 3;
      p[0] = uint8_t((x * 255 / std::max(1, w - 1) + texture) % 256);
      p[1] = uint8_t(std::clamp(40 + y * 180 / std::max(1, h - 1) + texture / 2, 0, 255));
      p[2] = uint8_t(std::clamp(int(128 + 100 * std::sin((x + y) / 9.0)), 0, 255));
    }
  }
  b.Changed();
}

inline bool SameBytes(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const int n = a.Width() * (a.PixelFormat() == pf32bit ? 4 : 3);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(n)) != 0) return false;
  return true;
}

// The services table filled with the core's routines, the codecs ready.
inline void UseCoreServices() {
  if (!IEInitialized()) IEInitialize();
  InstallCoreServices();
}

// Forgets every value the batch option windows stored, so each test starts
// as a first use.
inline void ClearBatchSettings() {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  reg.DeleteKey("\\Software\\Kelvara_software\\Vardo_5_0\\Batch");
}

}  // namespace batchtest
