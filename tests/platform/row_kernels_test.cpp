// The inner loops of separable filters against the plain formula, over
// lengths that leave the vector loops a remainder, with weights that make
// the 32-bit sums wrap below zero the way signed sums would.
#include "platform/row_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(RowKernels, SumsAndRoundingMatchTheFormula) {
  for (size_t n : {size_t(1), size_t(7), size_t(31), size_t(33), size_t(1000)}) {
    std::vector<uint8_t> a(n), b(n);
    for (size_t k = 0; k < n; ++k) {
      a[k] = uint8_t(k * 37 + 11);
      b[k] = uint8_t(255 - k * 13);
    }
    std::vector<uint32_t> acc(n, 5);
    std::vector<int64_t> expected(n, 5);
    AccumulateRow(acc.data(), a.data(), 40000, n);
    AccumulateRowPair(acc.data(), a.data(), b.data(), 3, n);
    AccumulateRow(acc.data(), b.data(), uint32_t(-70), n);  // a negative weight
    for (size_t k = 0; k < n; ++k) {
      expected[k] += 40000 * int64_t(a[k]) + 3 * (int64_t(a[k]) + b[k]) - 70 * int64_t(b[k]);
      ASSERT_EQ(int32_t(acc[k]), expected[k]) << "length " << n << ", value " << k;
    }
    // Rounding: (v + round) >> shift, limited to 255.
    std::vector<uint32_t> values = {0, 32767, 32768, 255u << 16, (255u << 16) + 32768, 4000u << 16};
    std::vector<uint8_t> out(values.size());
    StoreRowRounded(values.data(), out.data(), values.size(), 32768, 16);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 255, 255, 255}));
  }
}
