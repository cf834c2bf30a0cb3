#pragma once
// The inner loops of separable filters: weighted sums of byte runs into
// 32-bit accumulators, and their rounding back to bytes. Integer sums do not
// depend on the order they are added in, so a filter walks its taps in the
// outer loop and lets these run over long contiguous runs; they are built for
// the wider vector units too and pick them at run time, with the same
// results.
#include <cstddef>
#include <cstdint>

// acc[k] += weight x src[k] for k < n.
void AccumulateRow(uint32_t* acc, const uint8_t* src, uint32_t weight, size_t n);
// acc[k] += weight x (a[k] + b[k]) for k < n: the two taps of a symmetric
// kernel that share a weight.
void AccumulateRowPair(uint32_t* acc, const uint8_t* a, const uint8_t* b, uint32_t weight, size_t n);
// dst[k] = min(255, (acc[k] + round) >> shift) for k < n.
void StoreRowRounded(const uint32_t* acc, uint8_t* dst, size_t n, uint32_t round, int shift);
