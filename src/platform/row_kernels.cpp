#include "platform/row_kernels.h"

// GCC builds each loop for AVX2 beside the baseline and picks one when the
// program starts; the loops are plain so that both are vectorised.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VARDO_ROW_KERNEL __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#elif defined(__GNUC__) && !defined(__clang__)
#define VARDO_ROW_KERNEL __attribute__((optimize("tree-vectorize")))
#else
#define VARDO_ROW_KERNEL
#endif

VARDO_ROW_KERNEL void AccumulateRow(uint32_t* __restrict acc, const uint8_t* __restrict src, uint32_t weight,
                                    size_t n) {
  for (size_t k = 0; k < n; ++k) acc[k] += weight * src[k];
}

VARDO_ROW_KERNEL void AccumulateRowPair(uint32_t* __restrict acc, const uint8_t* __restrict a,
                                        const uint8_t* __restrict b, uint32_t weight, size_t n) {
  for (size_t k = 0; k < n; ++k) acc[k] += weight * uint32_t(a[k] + b[k]);
}

VARDO_ROW_KERNEL void StoreRowRounded(const uint32_t* __restrict acc, uint8_t* __restrict dst, size_t n,
                                      uint32_t round, int shift) {
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = (acc[k] + round) >> shift;
    dst[k] = uint8_t(v < 255 ? v : 255);
  }
}
