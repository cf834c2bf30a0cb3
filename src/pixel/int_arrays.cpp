// Sorting, minimum and maximum of small integer arrays.
#include "pixel/int_arrays.h"

#include <utility>

void SortIntArray(std::span<int32_t> a) {
  // For an empty span high is -1 (one element gives 0), so nothing runs; each pass i leaves the
  // smallest of a[i..] in a[i].
  const int high = int(a.size()) - 1;
  for (int i = 0; i < high; ++i)
    for (int j = high; j > i; --j)
      if (a[j] < a[i]) std::swap(a[i], a[j]);
}

int32_t MinIntArray(std::span<const int32_t> a) {
  if (a.empty()) return 0;
  int32_t m = a[0];
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] < m) m = a[i];
  return m;
}

int32_t MaxIntArray(std::span<const int32_t> a) {
  // As in MinIntArray, an empty array reads as 0, the same as an array of zeros.
  if (a.empty()) return 0;
  int32_t m = a[0];
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i] > m) m = a[i];
  return m;
}
