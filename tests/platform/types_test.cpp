/*
 * Checks the platform's numeric helpers and types: Round and RoundQuotient send halves to the even
 * neighbour. TColor and TPackedBGR differ in which byte holds red. TRect edges on the right and
 * bottom are exclusive, and PictureSizeAllowed refuses zero, oversized and overflowing sizes, with
 * CheckedMul reporting overflow.
 */
#include <gtest/gtest.h>

#include "platform/limits.h"
#include "platform/types.h"

// 1.5 goes up to 2 but 2.5 goes down to 2, and -1.5 mirrors to -2. Values not at an exact half
// round to the nearest integer.
TEST(Rounding, HalvesGoToEven) {
  struct Case { double in; int out; };
  for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}})
    EXPECT_EQ(Round(c.in), c.out) << "Round(" << c.in << ")";
}

// Read low byte first, the bytes make 0x332211 with blue lowest. RGB puts red lowest: RGB(0x33,
// 0x22, 0x11) is 0x112233.
TEST(Colours, TColorHasRedLowAndPackedTripleHasBlueLow) {
  const uint8_t memory[3] = {0x11, 0x22, 0x33};  // blue, green, red
  TPackedBGR packed = ReadPackedBGR(memory);
  EXPECT_EQ(uint32_t(packed), 0x332211u);
  EXPECT_EQ(PackedToColor(packed), RGB(0x33, 0x22, 0x11));
  EXPECT_EQ(RGB(0x33, 0x22, 0x11), 0x112233u);
  EXPECT_EQ(ColorToPacked(PackedToColor(packed)), packed);
}

// Rect(2, 3, 5, 7) has width 5 - 2 = 3 and height 7 - 3 = 4, and x = 5 and y = 7 lie outside it. A
// rectangle starting at x = 5 only touches it, so the intersection is empty.
TEST(Rects, RightAndBottomAreExclusive) {
  TRect r = Rect(2, 3, 5, 7);
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(r.Height(), 4);
  EXPECT_TRUE(r.Contains({4, 6}));
  EXPECT_FALSE(r.Contains({5, 6}));
  EXPECT_FALSE(r.Contains({4, 7}));
  EXPECT_EQ(IntersectRect(r, Rect(4, 0, 10, 4)), Rect(4, 3, 5, 4));
  EXPECT_TRUE(IntersectRect(r, Rect(5, 0, 10, 10)).IsEmpty());
}

// A picture of kMaxPicturePixels by 1 is at the limit, and by 2 it is over. 2^40 by 2^40 would
// need 2^80, past int64, and is refused. INT64_MAX / 2 times 3 also overflows.
TEST(PictureLimit, RefusesBombsAndOverflow) {
  EXPECT_TRUE(PictureSizeAllowed(6000, 4000));
  EXPECT_TRUE(PictureSizeAllowed(kMaxPicturePixels, 1));
  EXPECT_FALSE(PictureSizeAllowed(kMaxPicturePixels, 2));
  EXPECT_FALSE(PictureSizeAllowed(0, 10));
  EXPECT_FALSE(PictureSizeAllowed(1LL << 40, 1LL << 40));
  int64_t out;
  EXPECT_FALSE(CheckedMul(INT64_MAX / 2, 3, out));
  EXPECT_TRUE(CheckedMul(1000, 1000, out));
  EXPECT_EQ(out, 1000000);
}

// Whole-number quotients round halves to even exactly, also below zero,
// where a binary fraction would put the half on either side.
TEST(RoundQuotient, HalvesGoToEvenOnBothSidesOfZero) {
  // 18.5 rounds to 18 and 17.5 to 18; 31.5 rounds to 32 and 30.5 to 30. -18.5 gives -18, and 7 / 2
  // = 3.5 gives 4.
  struct Case {
    int64_t num, den, expected;
  } cases[] = {{185, 10, 18}, {175, 10, 18}, {186, 10, 19}, {3150, 100, 32}, {3050, 100, 30},
               {-185, 10, -18}, {-175, 10, -18}, {-186, 10, -19}, {7, 2, 4}, {0, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundQuotient(c.num, c.den), c.expected) << c.num << " / " << c.den;
}
