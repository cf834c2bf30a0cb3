/*
 * Checks how TIEQuantizer chooses a palette-building method and what it writes: an exact list in
 * order of first appearance, a grey ramp, a copy of a source palette, a box split, or NeuQuant,
 * which on the test gradient takes over at 128 colours. Each test builds a picture with Fill24,
 * FillGradient or a pixel loop, constructs the quantiser on a palette span, then inspects Method,
 * PaletteCount and the written entries and maps colours through ColorIndex. PaletteBuffer puts
 * guard entries after the span so a test can prove nothing is written past the room given.
 * ChannelDistance scores a mapped colour by its worst channel difference.
 */
#include "imaging/quantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "imaging/ie_bitmap.h"

namespace {

// A palette buffer with guard entries after the part the quantiser may use,
// all set to a colour no strategy produces here.
constexpr TIERGB kUnwritten{1, 2, 3};
// Number of guard entries after the usable part; any write into them replaces kUnwritten and makes
// GuardIntact fail.
constexpr int kGuard = 8;

struct PaletteBuffer {
  std::vector<TIERGB> entries;
  // Holds size + kGuard entries, all kUnwritten, so written entries can be told apart from
  // untouched ones.
  explicit PaletteBuffer(int size) : entries(size_t(size + kGuard), kUnwritten) {}
  // Only the first size entries are handed to the quantiser; the guard tail stays outside the
  // span.
  std::span<TIERGB> Usable() { return std::span<TIERGB>(entries.data(), entries.size() - kGuard); }
  bool GuardIntact() const {
    return std::all_of(entries.end() - kGuard, entries.end(), [](TIERGB c) { return c == kUnwritten; });
  }
};

// A 24-bit picture from rows of packed colours $RRGGBB, top row first.
void Fill24(TIEBitmap& bmp, const std::vector<std::vector<uint32_t>>& rows) {
  // Width is taken from rows[0], so rows must be non-empty and every row must have the same
  // length.
  bmp.Allocate(int(rows[0].size()), int(rows.size()), ieRGB24);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) bmp.SetPixelRGB24(int(x), int(y), TIERGB::FromPacked(rows[y][x]));
}

// A colourful 24-bit picture with many distinct colours.
void FillGradient(TIEBitmap& bmp, int w, int h) {
  bmp.Allocate(w, h, ieRGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      bmp.SetPixelRGB24(x, y, TIERGB{uint8_t((x * 7 + y * 3) & 0xFF), uint8_t(y * 255 / std::max(1, h - 1)),
                                     uint8_t(x * 255 / std::max(1, w - 1))});
}

int ChannelDistance(TIERGB a, TIERGB b) {
  // Largest absolute channel difference: (10,20,30) against (13,15,30) gives max(3,5,0) = 5.
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

}  // namespace

TEST(TIEQuantizer, ExactListKeepsColoursInOrderOfFirstAppearance) {
  const uint32_t red = 0xFF0000, teal = 0x008080, cream = 0xFFF0C8, navy = 0x000080, grey = 0x404040;
  TIEBitmap bmp;
  // Five colours in 12 pixels, first seen row by row in the order teal, red, cream, navy, grey.
  Fill24(bmp, {{teal, red, teal, cream}, {red, navy, navy, teal}, {grey, cream, red, grey}});
  PaletteBuffer pal(8);
  TIEQuantizer q(bmp, pal.Usable(), 8);
  EXPECT_EQ(q.Method(), TIEQuantizer::TMethod::ExactList);
  const std::vector<uint32_t> order = {teal, red, cream, navy, grey};
  ASSERT_EQ(q.PaletteCount(), int(order.size()));
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(pal.entries[i].Packed(), order[i]) << "entry " << i;
  // Entries after the fifth, including the guard, must stay untouched even though the span had
  // room for eight.
  for (size_t i = order.size(); i < pal.entries.size(); ++i) EXPECT_EQ(pal.entries[i], kUnwritten) << "entry " << i;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const TIERGB c = bmp.GetPixelRGB24(x, y);
      const int index = q.ColorIndex(c);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, q.PaletteCount());
      EXPECT_EQ(pal.entries[size_t(index)], c) << "pixel " << x << "," << y;
    }
}

TEST(TIEQuantizer, ColourOutsideTheExactListMapsToTheNearestEntry) {
  TIEBitmap bmp;
  Fill24(bmp, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFF0000}});
  PaletteBuffer pal(16);
  TIEQuantizer q(bmp, pal.Usable(), 16);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::ExactList);
  // Each colour lies near exactly one of the three picture colours; the last one is already in the
  // list and must map to itself.
  struct Case { uint32_t colour, nearest; } cases[] = {
      {0xF01010, 0xFF0000}, {0x20E020, 0x00FF00}, {0x1010C0, 0x0000FF}, {0x00FF00, 0x00FF00}};
  for (const auto& c : cases) {
    const int index = q.ColorIndex(c.colour);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, q.PaletteCount());
    EXPECT_EQ(pal.entries[size_t(index)].Packed(), c.nearest) << std::hex << c.colour;
  }
}

TEST(TIEQuantizer, SingleColourNeverReachesTheQuantisers) {
  TIEBitmap bmp;
  bmp.Allocate(40, 30, ieRGB24);
  bmp.Fill(double(0x2080C0));  // a TColor: red 0xC0, green 0x80, blue 0x20
  PaletteBuffer pal(2);
  TIEQuantizer q(bmp, pal.Usable(), 2);
  EXPECT_EQ(q.Method(), TIEQuantizer::TMethod::ExactList);
  // A single distinct colour fits any count, so the exact list is used even with room for two, and
  // only entry 0 is written.
  EXPECT_EQ(q.PaletteCount(), 1);
  EXPECT_EQ(pal.entries[0], bmp.GetPixelRGB24(5, 5));
  EXPECT_EQ(pal.entries[1], kUnwritten);
}

TEST(TIEQuantizer, GreyPictureGetsTheRampAndIndexFromRed) {
  TIEBitmap bmp;
  bmp.Allocate(256, 1, ieRGB24);
  for (int x = 0; x < 256; ++x) bmp.SetPixelRGB24(x, 0, TIERGB{uint8_t(x), uint8_t(x), uint8_t(x)});
  for (int n : {2, 4, 16, 100, 256}) {
    PaletteBuffer pal(n);
    TIEQuantizer q(bmp, pal.Usable(), n);
    ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::GrayRamp) << n;
    EXPECT_TRUE(q.IsGray());
    EXPECT_EQ(q.PaletteCount(), n);
    for (int i = 0; i < n; ++i) {
      // Ramp entry i is 256/n*i truncated: n = 4 gives 0, 64, 128, 192, and n = 256 gives i
      // itself.
      const uint8_t v = uint8_t(256.0 / n * i);
      EXPECT_EQ(pal.entries[size_t(i)], (TIERGB{v, v, v})) << "N " << n << " entry " << i;
    }
    EXPECT_TRUE(pal.GuardIntact());
    // Grey v maps to v*n/256, splitting 0..255 into n equal bands: with n = 4, grey 63 gives index
    // 0 and grey 64 gives index 1.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(q.ColorIndex(TIERGB{uint8_t(v), uint8_t(v), uint8_t(v)}), v * n / 256);
  }
  PaletteBuffer two(2);
  TIEQuantizer q2(bmp, two.Usable(), 2);
  // With two entries the second is 128, so the band boundary falls between 0x7F and 0x80.
  EXPECT_EQ(two.entries[1], (TIERGB{128, 128, 128}));
  EXPECT_EQ(q2.ColorIndex(0x7F7F7F), 0);
  EXPECT_EQ(q2.ColorIndex(0x808080), 1);
}

TEST(TIEQuantizer, GreyLayoutsCountAsGrey) {
  TIEBitmap bmp(4, 4, ieGray8);
  // Though the ieGray8 picture holds the single level 77, a grey layout still gets the ramp rather
  // than a one-entry list; entry 3 of a four-entry ramp is 256/4*3 = 192.
  bmp.Fill(77);
  PaletteBuffer pal(4);
  TIEQuantizer q(bmp, pal.Usable(), 4);
  EXPECT_EQ(q.Method(), TIEQuantizer::TMethod::GrayRamp);
  EXPECT_EQ(pal.entries[3], (TIERGB{192, 192, 192}));
}

TEST(TIEQuantizer, ColouredPaletteSourceIsCopiedAndSearched) {
  TIEBitmap bmp(4, 4, iePalette8);
  // Red rises and green falls with i, so all 256 entries differ and none is grey.
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, uint32_t(i) << 16 | uint32_t(255 - i) << 8 | 0x40);
  PaletteBuffer pal(256);
  TIEQuantizer q(bmp, pal.Usable(), 256);
  EXPECT_EQ(q.Method(), TIEQuantizer::TMethod::SourcePalette);
  EXPECT_FALSE(q.IsGray());
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(pal.entries[size_t(i)], bmp.GetPaletteEntry(i)) << i;
    ASSERT_EQ(q.ColorIndex(bmp.GetPaletteEntry(i)), i);
  }
  // Not in the palette: the nearest entry, never the palette length.
  const int index = q.ColorIndex(uint32_t(100) << 16 | uint32_t(155) << 8 | 0x48);
  EXPECT_EQ(index, 100);
}

TEST(TIEQuantizer, PaletteSourceWithFewerColoursAskedIndexesWithinThem) {
  TIEBitmap bmp(4, 4, iePalette8);
  // Only red varies with i; with 16 asked, only entries 0 to 15 are copied, so entry 200 (red 200)
  // is nearest to entry 15 (red 15).
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, uint32_t(i) << 16 | 0x0080FF);
  PaletteBuffer pal(16);
  TIEQuantizer q(bmp, pal.Usable(), 16);
  EXPECT_EQ(q.PaletteCount(), 16);
  EXPECT_TRUE(pal.GuardIntact());
  EXPECT_EQ(q.ColorIndex(bmp.GetPaletteEntry(200)), 15) << "entry 200 is nearest to the last one copied";
}

TEST(TIEQuantizer, GreyPaletteSourceIndexesItsOwnPalette) {
  // A reversed grey palette: index i holds grey 255 - i.
  TIEBitmap bmp(2, 2, iePalette8);
  // Multiplying a level by 0x010101 repeats it in all three channels.
  for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, uint32_t(255 - i) * 0x010101u);
  PaletteBuffer pal(256);
  TIEQuantizer q(bmp, pal.Usable(), 256);
  EXPECT_TRUE(q.IsGray());
  EXPECT_EQ(q.Method(), TIEQuantizer::TMethod::SourcePalette);
  for (int v : {0, 1, 100, 254, 255}) {
    const int index = q.ColorIndex(uint32_t(v) * 0x010101u);
    // The index must point at the matching grey in the copied palette, here index 255 - v, not at
    // v itself.
    EXPECT_EQ(pal.entries[size_t(index)].r, v) << "grey " << v;
  }
}

TEST(TIEQuantizer, MethodFollowsTheColourCount) {
  TIEBitmap bmp;
  // The gradient has far more distinct colours than either count and is not grey, so only the
  // colour-count rule decides between the two methods.
  FillGradient(bmp, 64, 48);
  PaletteBuffer a(127), b(128);
  TIEQuantizer q127(bmp, a.Usable(), 127);
  TIEQuantizer q128(bmp, b.Usable(), 128);
  EXPECT_EQ(q127.Method(), TIEQuantizer::TMethod::BoxSplit);
  EXPECT_EQ(q128.Method(), TIEQuantizer::TMethod::NeuQuant);
}

TEST(TIEQuantizer, BoxSplitStopsAtTheClustersOfThePicture) {
  // Three clusters, each of three colours inside one 5-5-5 cell: more colours
  // than asked, but only three boxes with any spread.
  const uint32_t clusters[3][3] = {{0x10C830, 0x11C931, 0x12CA32},
                                   {0xE01008, 0xE11109, 0xE2120A},
                                   {0x4060A0, 0x4161A1, 0x4262A2}};
  TIEBitmap bmp;
  bmp.Allocate(9, 4, ieRGB24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) bmp.SetPixelRGB24(x, y, TIERGB::FromPacked(clusters[x / 3][(x + y) % 3]));
  PaletteBuffer pal(6);
  TIEQuantizer q(bmp, pal.Usable(), 6);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::BoxSplit);
  ASSERT_EQ(q.PaletteCount(), 3);
  std::set<uint32_t> got, expected;
  for (int i = 0; i < 3; ++i) got.insert(pal.entries[size_t(i)].Packed());
  for (const auto& cluster : clusters) {
    const TIERGB c = TIERGB::FromPacked(cluster[0]);  // the cell's corner: values shr 3, times 8
    expected.insert(TIERGB{uint8_t((c.b >> 3) * 8), uint8_t((c.g >> 3) * 8), uint8_t((c.r >> 3) * 8)}.Packed());
  }
  EXPECT_EQ(got, expected);
  // Entries 3 to 5 of the six asked and the whole guard must stay untouched.
  for (int i = 3; i < 6 + kGuard; ++i) EXPECT_EQ(pal.entries[size_t(i)], kUnwritten) << i;
  for (const auto& cluster : clusters)
    for (uint32_t colour : cluster) {
      const TIERGB c = TIERGB::FromPacked(colour);
      const int index = q.ColorIndex(c);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 3);
      // A colour maps to its own cell, whose mean lies within 7 of it in each channel, since cells
      // are 8 levels wide.
      EXPECT_LE(ChannelDistance(pal.entries[size_t(index)], c), 7) << std::hex << colour;
    }
}

// Between the boxes lie cells the picture never used; a colour there (the
// palette serving another picture) takes the nearest entry.
TEST(TIEQuantizer, AColourNoBoxHoldsTakesTheNearestEntry) {
  const uint32_t clusters[3] = {0x10C830, 0xE01008, 0x4060A0};
  TIEBitmap bmp;
  bmp.Allocate(6, 2, ieRGB24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) bmp.SetPixelRGB24(x, y, TIERGB::FromPacked(clusters[x / 2] + uint32_t((x + y) % 2)));
  PaletteBuffer pal(3);
  TIEQuantizer q(bmp, pal.Usable(), 3);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::BoxSplit);
  ASSERT_EQ(q.PaletteCount(), 3);
  for (uint32_t cluster : clusters) {
    // Every channel of each cluster is below 0xF8, so adding 8 to each carries into no
    // neighbouring channel.
    const TIERGB c = TIERGB::FromPacked(cluster + 0x080808);  // the next cell along each channel
    const TIERGB got = pal.entries[size_t(q.ColorIndex(c))];
    int nearest = 1 << 30;
    for (int i = 0; i < q.PaletteCount(); ++i) {
      const TIERGB e = pal.entries[size_t(i)];
      nearest = std::min(nearest, (e.r - c.r) * (e.r - c.r) + (e.g - c.g) * (e.g - c.g) + (e.b - c.b) * (e.b - c.b));
    }
    // Ties are allowed: only the chosen entry's squared distance must equal the smallest, not a
    // particular index.
    EXPECT_EQ((got.r - c.r) * (got.r - c.r) + (got.g - c.g) * (got.g - c.g) + (got.b - c.b) * (got.b - c.b), nearest)
        << std::hex << cluster;
  }
}

TEST(TIEQuantizer, BoxSplitPaletteHoldsMultiplesOfEight) {
  TIEBitmap bmp;
  FillGradient(bmp, 40, 40);
  PaletteBuffer pal(16);
  TIEQuantizer q(bmp, pal.Usable(), 16);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::BoxSplit);
  ASSERT_GT(q.PaletteCount(), 1);
  ASSERT_LE(q.PaletteCount(), 16);
  for (int i = 0; i < q.PaletteCount(); ++i) {
    const TIERGB c = pal.entries[size_t(i)];
    EXPECT_EQ(c.r % 8, 0);
    EXPECT_EQ(c.g % 8, 0);
    EXPECT_EQ(c.b % 8, 0);
  }
  // Each pixel lands in the box holding its cell, so its entry is a box mean
  // inside that box: never farther than the picture's own spread allows.
  long long total = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const TIERGB c = bmp.GetPixelRGB24(x, y);
      total += ChannelDistance(pal.entries[size_t(q.ColorIndex(c))], c);
    }
  // 1600 is 40*40 pixels; the bound applies to the mean of the per-pixel worst-channel error.
  EXPECT_LT(total / 1600, 64) << "average worst-channel error";
}

TEST(TIEQuantizer, NeuQuantBuildsAPaletteCloseToThePicture) {
  TIEBitmap bmp;
  FillGradient(bmp, 96, 80);
  PaletteBuffer pal(256);
  TIEQuantizer q(bmp, pal.Usable(), 256);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::NeuQuant);
  EXPECT_EQ(q.PaletteCount(), 256);
  EXPECT_TRUE(pal.GuardIntact());
  long long total = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const TIERGB c = bmp.GetPixelRGB24(x, y);
      const int index = q.ColorIndex(c);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 256);
      total += ChannelDistance(pal.entries[size_t(index)], c);
    }
  // 96*80 pixels; with 256 entries the mean worst-channel error must stay below 24, tighter than
  // the box split's bound of 64 with 16 entries.
  EXPECT_LT(total / (96 * 80), 24) << "average worst-channel error";
}

TEST(TIEQuantizer, NeuQuantFindsEveryColourCluster) {
  // Eight clusters at the corners of a cube, each spread over a few levels:
  // far more distinct colours than asked, yet every pixel has an entry close by.
  const int corners[2] = {40, 216};
  TIEBitmap bmp;
  bmp.Allocate(64, 64, ieRGB24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // k picks one of eight cube corners, with bit 0 setting the first member (blue), bit 1 green
      // and bit 2 red; d runs from -6 to 6 and the red offset x%5-2 from -2 to 2, so no channel
      // wraps.
      const int k = (x / 3 + y / 5) % 8, d = (x * 5 + y * 3) % 13 - 6;
      bmp.SetPixelRGB24(x, y, TIERGB{uint8_t(corners[k & 1] + d), uint8_t(corners[(k >> 1) & 1] - d / 2),
                                     uint8_t(corners[k >> 2] + x % 5 - 2)});
    }
  for (int n : {128, 256}) {
    PaletteBuffer pal(n);
    TIEQuantizer q(bmp, pal.Usable(), n);
    ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::NeuQuant);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const TIERGB c = bmp.GetPixelRGB24(x, y);
        worst = std::max(worst, ChannelDistance(pal.entries[size_t(q.ColorIndex(c))], c));
      }
    // A bound of 8 is only slightly above the clusters' own spread of 6, so each cluster needs an
    // entry close by for every n.
    EXPECT_LE(worst, 8) << "N " << n;
  }
}

TEST(TIEQuantizer, NeuQuantOnAPictureSmallerThanOneStep) {
  TIEBitmap bmp;
  FillGradient(bmp, 20, 10);  // 200 pixels, fewer than the 499-pixel step
  PaletteBuffer pal(128);
  TIEQuantizer q(bmp, pal.Usable(), 128);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::NeuQuant);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // Even with fewer pixels than one step, every pixel must get an index inside the 128
      // entries.
      const int index = q.ColorIndex(bmp.GetPixelRGB24(x, y));
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 128);
    }
}

TEST(TIEQuantizer, PaletteNeverExceedsTheAskedCountOrTheRoomGiven) {
  TIEBitmap bmp;
  FillGradient(bmp, 50, 50);
  struct Case { int asked, limit; } cases[] = {{2, 2}, {16, 16}, {64, 64}, {127, 127},
                                               {128, 128}, {200, 200}, {256, 256}, {1000, 256}};
  for (const auto& c : cases) {
    PaletteBuffer pal(c.limit);  // exactly the room the clamped count needs
    // The span covers exactly limit entries, leaving PaletteBuffer's guard tail beyond it.
    TIEQuantizer q(bmp, std::span<TIERGB>(pal.entries.data(), size_t(c.limit)), c.asked);
    // NColors reports the count after clamping to the smaller of the asked count and the span's
    // size.
    EXPECT_EQ(q.NColors(), c.limit) << "asked " << c.asked;
    EXPECT_LE(q.PaletteCount(), c.limit) << "asked " << c.asked;
    EXPECT_TRUE(pal.GuardIntact()) << "asked " << c.asked;
    for (int y = 0; y < 50; y += 3)
      for (int x = 0; x < 50; x += 3) {
        const int index = q.ColorIndex(bmp.GetPixelRGB24(x, y));
        ASSERT_GE(index, 0) << "asked " << c.asked;
        ASSERT_LT(index, q.PaletteCount()) << "asked " << c.asked;
      }
  }
}

// Asked for more than a file palette holds (the 24-bit colour reduction asks
// for up to 1024), it gives that many.
TEST(TIEQuantizer, MoreThan256ColoursWhenAskedAndRoomGiven) {
  TIEBitmap bmp;
  FillGradient(bmp, 64, 64);
  PaletteBuffer pal(1000);
  TIEQuantizer q(bmp, pal.Usable(), 1000);
  ASSERT_EQ(q.Method(), TIEQuantizer::TMethod::NeuQuant);
  EXPECT_EQ(q.NColors(), 1000);
  EXPECT_EQ(q.PaletteCount(), 1000);
  EXPECT_TRUE(pal.GuardIntact());
  std::set<int> used;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int index = q.ColorIndex(bmp.GetPixelRGB24(x, y));
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 1000);
      used.insert(index);
    }
  // More than 256 distinct indexes in use shows that entries beyond a file palette's size are
  // actually reached.
  EXPECT_GT(used.size(), 256u);
}

TEST(TIEQuantizer, SmallPaletteBufferLimitsTheCount) {
  TIEBitmap bmp;
  FillGradient(bmp, 30, 30);
  PaletteBuffer pal(10);
  // A span of 10 limits the count to 10 even though 256 are asked.
  TIEQuantizer q(bmp, pal.Usable(), 256);
  EXPECT_EQ(q.NColors(), 10);
  EXPECT_TRUE(pal.GuardIntact());
}
