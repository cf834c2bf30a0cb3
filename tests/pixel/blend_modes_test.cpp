// Blend modes on channel pairs, whole-pixel modes on worked colours, the
// transparency mix and the lookup tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pixel/pixlib.h"

namespace {

Tmypix pix;

constexpr int kValues[] = {0, 1, 127, 128, 254, 255};

// Exact rational rounding, halves to even: num / den for den > 0.
int RoundHalfEven(long long num, long long den) {
  long long q = num / den, r = num % den;
  if (r < 0) {
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return int(q);
}

// The per-channel modes written from the table with integer arithmetic only.
int Reference(int mode, int T, int B) {
  switch (mode) {
    case 0: return T;
    case 1: return (T + B) / 2;
    case 2: return std::abs(B - T);
    case 3: return RoundHalfEven(T * B, 255);
    case 4: return 255 - ((255 - B) * (255 - T) / 255);
    case 6: return (2 * T * B - (2 * T * B * B / 255) + B * B) / 255;
    case 9: return (T * (B + T - (T * B / 255)) + (255 - T) * (T * B / 255)) / 255;
    case 10: return std::min(255, RoundHalfEven(255 * B + T * B, 255));
    case 11: return T == 255 ? 255 : std::min(255, 256 * B / (255 - T));
    case 12: return T == 0 ? 0 : std::max(0, 255 - 256 * (255 - B) / T);
    case 13: return std::max(0, RoundHalfEven(255 * B - (255 - T) * (255 - B), 255));
    case 14: return T == 255 ? 255 : std::min(255, B * B / (255 - T));
    case 15: return B == 255 ? 255 : std::min(255, T * T / (255 - B));
    case 16: return T == 0 ? 0 : std::max(0, 255 - (255 - B) * (255 - B) / T);
    case 17: return B == 0 ? 0 : std::max(0, 255 - (255 - T) * (255 - T) / B);
    case 18: return std::clamp(2 * T + B - 256, 0, 255);
    case 19: return std::min(255, B + T);
    case 20: return std::min(B, T);
    case 21: return std::max(B, T);
  }
  ADD_FAILURE() << "not a channel mode " << mode;
  return 0;
}

constexpr int kChannelModes[] = {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};

TEST(BlendModes, EveryChannelModeOnTheChannelPairs) {
  for (int mode : kChannelModes)
    for (int T : kValues)
      for (int B : kValues)
        EXPECT_EQ(pix.BlendChannel(mode, 0, T, B), Reference(mode, T, B))
            << "mode " << mode << " top " << T << " base " << B;
}

// Values worked by hand from the table.
struct Worked {
  int mode, T, B, expected;
};

TEST(BlendModes, HandWorkedChannelValues) {
  const Worked cases[] = {
      {3, 127, 128, 64},    // 16256 / 255 = 63.75
      {3, 1, 127, 0},       // 0.498
      {4, 127, 128, 192},   // 255 - 16256 div 255 (63)
      {4, 1, 1, 2},         // 255 - 64516 div 255 (253)
      {1, 254, 255, 254},
      {2, 127, 128, 1},
      {6, 128, 127, 127},   // (32512 - 16192 + 16129) div 255 = 127
      {6, 0, 128, 64},      // 16384 div 255
      {9, 128, 127, 127},   // (128 x 192 + 127 x 63) div 255 = 32577 div 255
      {9, 255, 0, 255},
      {10, 128, 127, 191},  // 127 + 63.75 = 190.75
      {10, 255, 128, 255},  // 256 capped
      {11, 255, 0, 255},    // T = 255 gives 255 for any base
      {11, 1, 127, 128},    // 32512 div 254
      {11, 0, 254, 254},    // 65024 div 255
      {12, 0, 255, 0},      // T = 0 gives 0
      {12, 128, 127, 0},    // 255 - 256
      {12, 254, 254, 254},  // 255 - 256 div 254
      {13, 128, 127, 63},   // 127 - 63.75 = 63.25
      {13, 0, 128, 1},      // 128 - 127
      {13, 1, 1, 0},
      {14, 1, 128, 64},     // 16384 div 254
      {15, 128, 1, 64},
      {15, 0, 255, 255},    // B = 255 gives 255
      {16, 128, 127, 127},  // 255 - 16384 div 128
      {16, 1, 0, 0},
      {17, 255, 0, 0},      // B = 0 gives 0
      {17, 254, 1, 254},
      {18, 0, 100, 0},      // -156 clamped
      {18, 127, 128, 126},
      {18, 255, 255, 255},
      {19, 128, 128, 255},
      {20, 1, 254, 1},
      {21, 1, 254, 254},
  };
  for (const Worked& c : cases)
    EXPECT_EQ(pix.BlendChannel(c.mode, 0, c.T, c.B), c.expected) << "mode " << c.mode << " top " << c.T << " base " << c.B;
}

TEST(BlendModes, TransparencyMixRoundsHalvesToEven) {
  // out = round(p / 100 x (B - r) + r)
  const struct {
    int mode, p, T, B, expected;
  } cases[] = {
      {0, 50, 0, 1, 0},        // 0.5 -> 0
      {0, 50, 0, 3, 2},        // 1.5 -> 2
      {0, 50, 1, 4, 2},        // 2.5 -> 2
      {3, 50, 128, 127, 96},   // r = 64; 64 + 31.5 = 95.5 -> 96
      {0, 25, 200, 100, 175},
      {0, 0, 200, 100, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(pix.BlendChannel(c.mode, c.p, c.T, c.B), c.expected);
  for (int mode : kChannelModes)
    for (int T : kValues)
      for (int B : kValues) EXPECT_EQ(pix.BlendChannel(mode, 100, T, B), B) << "mode " << mode;
}

struct PixelCase {
  int mode;
  int top[3], base[3], expected[3];
};

TEST(BlendModes, WholePixelModesOnWorkedColours) {
  // Top (200, 100, 50) over base (100, 150, 200) unless stated.
  // Base luminance 0.35 x 100 + 0.5 x 150 + 0.15 x 200 = 140; grey 139.
  const PixelCase cases[] = {
      // Overlay, v = 140: red (140 x 222 + 115 x 78) div 255 = 157 ...
      {5, {200, 100, 50}, {100, 150, 200}, {157, 131, 133}},
      // Hue of pure red with L = 150/255 and S = 100/210 of the base.
      {7, {255, 0, 0}, {100, 150, 200}, {200, 100, 100}},
      // Hue and saturation of a grey top: a grey of the base's lightness.
      {8, {90, 90, 90}, {100, 150, 200}, {150, 150, 150}},
      // Hue of a grey top over a grey base stays that grey.
      {7, {90, 90, 90}, {60, 60, 60}, {60, 60, 60}},
      // A grey top has no hue: mode 7 gives a grey of the base's lightness
      // (L = (200 + 100) / 2 / 255), also over a coloured base.
      {7, {90, 90, 90}, {100, 150, 200}, {150, 150, 150}},
      {7, {0, 0, 0}, {200, 50, 10}, {105, 105, 105}},
      // Colorize1, g = 139: red (139 x 230 + 116 x 109) div 255 = 174 ...
      {22, {200, 100, 50}, {100, 150, 200}, {174, 125, 100}},
      // Colorize2: m = 116, f = (116/510 + 1) x 140 / 255 = 0.67389
      {23, {200, 100, 50}, {100, 150, 200}, {135, 67, 34}},
      // Colorize3: f = 140 / 255 = 0.54902
      {24, {200, 100, 50}, {100, 150, 200}, {110, 55, 27}},
      // Mode 25: f = 140 / 127, c = (220, 110, 55); luma of the base (120.9)
      // with the chroma of c (Cr 52.195, Cb -40.425).
      {25, {200, 100, 50}, {100, 150, 200}, {224, 114, 59}},
  };
  for (const PixelCase& c : cases) {
    int r = c.top[0], g = c.top[1], b = c.top[2];
    pix.BlendPixel(c.mode, 0, c.top[0], c.top[1], c.top[2], c.base[0], c.base[1], c.base[2], r, g, b);
    EXPECT_EQ(r, c.expected[0]) << "mode " << c.mode;
    EXPECT_EQ(g, c.expected[1]) << "mode " << c.mode;
    EXPECT_EQ(b, c.expected[2]) << "mode " << c.mode;
  }
}

TEST(BlendModes, BlendPixelRoutesChannelModesAndMixesTransparency) {
  int r = 0, g = 0, b = 0;
  pix.BlendPixel(3, 50, 128, 0, 255, 127, 10, 255, r, g, b);
  EXPECT_EQ(r, 96);   // as BlendChannel(3, 50, 128, 127)
  EXPECT_EQ(g, 5);    // r = 0, 0.5 x 10 = 5
  EXPECT_EQ(b, 255);
  for (int mode = 0; mode <= 25; ++mode) {
    r = 10, g = 20, b = 30;
    pix.BlendPixel(mode, 100, 10, 20, 30, 1, 2, 3, r, g, b);
    EXPECT_EQ(r, 1) << "mode " << mode;
    EXPECT_EQ(g, 2) << "mode " << mode;
    EXPECT_EQ(b, 3) << "mode " << mode;
  }
}

TEST(BlendModes, NumbersAbove25KeepThePreloadedColour) {
  int r = 7, g = 8, b = 9;
  pix.BlendPixel(30, 0, 200, 200, 200, 0, 0, 0, r, g, b);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(g, 8);
  EXPECT_EQ(b, 9);
  pix.BlendPixel(30, 50, 200, 200, 200, 0, 0, 0, r, g, b);  // mixed toward the base only
  EXPECT_EQ(r, 4);  // 7 - 3.5 = 3.5 -> 4
  EXPECT_EQ(g, 4);
  EXPECT_EQ(b, 4);  // 4.5 -> 4
}

TEST(BlendModes, TablesHoldTheChannelResults) {
  for (int mode : {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14}) {
    tblendarray t;
    pix.MakeBlendTable(mode, t);
    ASSERT_EQ(t.Cells.size(), 65536u);
    TBlendIntTable ints;
    pix.FillBlendTable(mode, ints);
    for (int T : kValues)
      for (int B : kValues) {
        EXPECT_EQ(t[B][T], Reference(mode, T, B)) << "mode " << mode;  // indexed [base][top]
        EXPECT_EQ(ints[T][B], Reference(mode, T, B)) << "mode " << mode;  // indexed [top][base]
      }
  }
  // A whole-pixel mode on greys: the blue output of BlendPixel.
  tblendarray overlay;
  pix.MakeBlendTable(5, overlay);
  // Base 128 grey: v = 128; top 255: (128 x (255 + 128 - 128) + 127 x 128) div 255 = 191.
  EXPECT_EQ(overlay[128][255], 191);
}

TEST(BlendModes, SharedTablesAreBuiltForTheLayerModes) {
  BuildBlendTables();
  for (int mode = 0; mode < 16; ++mode) {
    const bool built = mode <= 4 || mode == 6 || (mode >= 9 && mode <= 14);
    EXPECT_EQ(!BlendTables[mode].Empty(), built) << "slot " << mode;
  }
  EXPECT_EQ(BlendTables[3][127][128], 64);
  EXPECT_EQ(PixelBlendModeNames[0], std::string("Normal"));
  EXPECT_EQ(PixelBlendModeNames[8], std::string("Hue&Sat."));
  EXPECT_EQ(PixelBlendModeNames[24], std::string("Colorize3"));
}

}  // namespace
