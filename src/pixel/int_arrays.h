#pragma once
// Small routines over arrays of 32-bit integers for the median, minimum and
// maximum filters.
#include <cstdint>
#include <span>

// Ascending, in place (an exchange sort: the arrays are neighbourhoods of a
// few pixels).
void SortIntArray(std::span<int32_t> a);
// The smallest / largest element; 0 for an empty array.
int32_t MinIntArray(std::span<const int32_t> a);
int32_t MaxIntArray(std::span<const int32_t> a);
