#pragma once
// Small pictures for the container tests, built in each storage place.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ie_bitmap.h"

namespace iefix {

enum class Place { Memory, TempFile, Platform };

inline const char* PlaceName(Place p) {
  switch (p) {
    case Place::Memory: return "memory";
    case Place::TempFile: return "temporary file";
    default: return "platform bitmap";
  }
}

inline const char* LayoutName(TIEPixelLayout l) {
  static const char* names[] = {"ieNoFormat", "ieBW1",  "iePalette8", "ieGray8", "ieGray16",
                                "ieRGB24",    "ie32f",  "ieCMYK",     "ieRGB48", "ieCIELab"};
  return l < kIELayoutCount ? names[l] : "?";
}

// An empty image that allocates in the given place.
inline std::unique_ptr<TIEBitmap> EmptyIn(Place place) {
  auto b = std::make_unique<TIEBitmap>();
  switch (place) {
    case Place::Memory:
      b->SetFileThreshold(INT64_MAX);
      b->SetLocation(ieInMemory);
      break;
    case Place::TempFile:
      b->SetFileThreshold(0);  // every non-empty picture goes to a file
      break;
    case Place::Platform: b->SetLocation(ieTBitmap); break;
  }
  return b;
}

inline std::unique_ptr<TIEBitmap> MakeIn(Place place, int w, int h, TIEPixelLayout l) {
  auto b = EmptyIn(place);
  b->Allocate(w, h, l);
  return b;
}

// The bytes of pixel x of row y (cell size bytes; ieBW1 not handled).
inline std::vector<uint8_t> CellBytes(TIEBitmap& b, int x, int y) {
  const int cell = IELayoutCellSize(b.GetPixelFormat());
  const uint8_t* row = b.GetScanline(y);
  return std::vector<uint8_t>(row + x * cell, row + (x + 1) * cell);
}

inline void SetCellBytes(TIEBitmap& b, int x, int y, const std::vector<uint8_t>& bytes) {
  const int cell = IELayoutCellSize(b.GetPixelFormat());
  std::memcpy(b.GetScanline(y) + x * cell, bytes.data(), bytes.size());
}

inline std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> v;
  for (uint16_t w : words) v.push_back(uint8_t(w)), v.push_back(uint8_t(w >> 8));
  return v;
}

inline std::vector<uint8_t> BytesF(float f) {
  std::vector<uint8_t> v(4);
  std::memcpy(v.data(), &f, 4);
  return v;
}

}  // namespace iefix
