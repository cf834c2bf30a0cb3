#pragma once
// The check shared by the readers that hand transparency back as a mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ie_mask.h"

// `before` is the mask the caller handed in (null for none). With noAlpha the
// mask must be untouched; with no expected values (`alphas` empty) there is
// no mask; otherwise it is 8 bits at width x height, a given mask reused, full
// only when every value is 255, and its values are `alphas`, top row first.
inline void ExpectReturnedMask(const std::unique_ptr<TIEMask>& mask, const TIEMask* before, bool noAlpha, int width,
                               int height, const std::vector<int>& alphas, const std::string& what) {
  if (noAlpha) {
    EXPECT_EQ(mask.get(), before) << what << ": alpha not wanted, the mask is not touched";
    return;
  }
  if (alphas.empty()) {
    EXPECT_EQ(mask, nullptr) << what << ": nothing transparent, no mask";
    return;
  }
  ASSERT_NE(mask, nullptr) << what;
  if (before) {
    EXPECT_EQ(mask.get(), before) << what << ": a given mask is reused";
  }
  ASSERT_EQ(mask->Width(), width) << what;
  ASSERT_EQ(mask->Height(), height) << what;
  ASSERT_EQ(mask->BitsPerPixel(), 8) << what;
  const bool full = std::all_of(alphas.begin(), alphas.end(), [](int a) { return a == 255; });
  EXPECT_EQ(mask->Full(), full) << what;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(mask->GetPixel(x, y), alphas[size_t(width * y + x)]) << what << " at " << x << "," << y;
}
