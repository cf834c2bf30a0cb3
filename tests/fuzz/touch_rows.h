#pragma once
// Reads every row of a decoded picture, so that a row the reader left
// unfilled shows up under the sanitizers' eyes.
#include <cstdint>

#include "imaging/ie_bitmap.h"

inline void TouchRows(TIEBitmap& bitmap) {
  unsigned sum = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int i = 0; i < bitmap.GetRowLength(); i += 7) sum += row[i];
  }
  volatile unsigned sink = sum;
  (void)sink;
}
