// Sharpening, smoothing and noise filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "effect_test_util.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"
#include "platform/parallel.h"

using namespace pixtest;

namespace {

// One filter object shared by every test; the lambdas in Filters capture nothing and reach it at
// namespace scope, so its calls need no setup beyond construction.
Tmypix pix;

// A name for failure messages plus a runner taking the picture and a rectangle, so the generic
// tests can send every filter the same inputs in one loop.
struct Filter {
  const char* name;
  std::function<void(TBitmap&, const TRect&)> run;
};

// Every filter of this family, each over a rectangle.
std::vector<Filter> Filters() {
  // Each lambda unpacks the rectangle as Left, Top, Right, Bottom into its filter's own argument
  // order: SmoothNeighbours takes its strength first, while MorphologyFilter and OilPaint take a
  // mode first. The strengths are fixed values large enough that each filter visibly changes the
  // colourful fixture, which ChangeOnlyTheirRectangle checks.
  return {
      {"Sharpen", [](TBitmap& p, const TRect& r) { pix.Sharpen(p, r.Left, r.Top, r.Right, r.Bottom, 100, 40); }},
      {"SmoothNeighbours", [](TBitmap& p, const TRect& r) { pix.SmoothNeighbours(p, 60, r.Left, r.Top, r.Right, r.Bottom); }},
      {"Soften", [](TBitmap& p, const TRect& r) { pix.Soften(p, r.Left, r.Top, r.Right, r.Bottom, 70); }},
      {"Median", [](TBitmap& p, const TRect& r) { pix.MorphologyFilter(0, 100, p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"Erode", [](TBitmap& p, const TRect& r) { pix.MorphologyFilter(1, 100, p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"Dilate", [](TBitmap& p, const TRect& r) { pix.MorphologyFilter(2, 80, p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"OilPaintMedian", [](TBitmap& p, const TRect& r) { pix.OilPaint(0, p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"OilPaintLightest", [](TBitmap& p, const TRect& r) { pix.OilPaint(2, p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"UnsharpMask",
       [](TBitmap& p, const TRect& r) { pix.UnsharpMask(p, r.Left, r.Top, r.Right, r.Bottom, 2, 3, 0, false); }},
      {"UnsharpMaskAdaptive",
       [](TBitmap& p, const TRect& r) { pix.UnsharpMask(p, r.Left, r.Top, r.Right, r.Bottom, 2.5, 2, 8, true); }},
      {"AutoSharpen", [](TBitmap& p, const TRect& r) { pix.AutoSharpen(p, r.Left, r.Top, r.Right, r.Bottom); }},
      {"RemoveNoise0", [](TBitmap& p, const TRect& r) { pix.RemoveNoise(p, r.Left, r.Top, r.Right, r.Bottom, 0); }},
      {"RemoveNoise1", [](TBitmap& p, const TRect& r) { pix.RemoveNoise(p, r.Left, r.Top, r.Right, r.Bottom, 1); }},
      {"RemoveNoise2", [](TBitmap& p, const TRect& r) { pix.RemoveNoise(p, r.Left, r.Top, r.Right, r.Bottom, 2); }},
      {"RemoveNoise3", [](TBitmap& p, const TRect& r) { pix.RemoveNoise(p, r.Left, r.Top, r.Right, r.Bottom, 3); }},
      {"RemovePixelNoise",
       [](TBitmap& p, const TRect& r) { pix.RemovePixelNoise(p, r.Left, r.Top, r.Right, r.Bottom, 3, true); }},
      {"RemoveChromaNoise", [](TBitmap& p, const TRect& r) { pix.RemoveChromaNoise(p, r.Left, r.Top, r.Right, r.Bottom); }},
  };
}

// A 3 x 3 mean, median, minimum, maximum or balanced sharpening of equal values gives the same
// value back, so any change to a solid colour means a filter reads outside its window or rounds
// off the flat value.
TEST(NeighbourhoodFilters, FlatPictureStaysFlat) {
  for (const Filter& f : Filters()) {
    TBitmap p, original;
    Solid(p, 30, 24, 90, 140, 200);
    original.Assign(p);
    f.run(p, {2, 3, 27, 20});
    EXPECT_TRUE(SamePixels(p, original)) << f.name;
  }
}

TEST(NeighbourhoodFilters, ChangeOnlyTheirRectangle) {
  for (const Filter& f : Filters()) {
    TBitmap p, original;
    Colourful(p, 30, 24);
    original.Assign(p);
    const TRect r{4, 5, 22, 19};
    f.run(p, r);
    // Without this guard a filter that did nothing would pass the loop below trivially.
    EXPECT_FALSE(SamePixels(p, original)) << f.name << " changed nothing: the check below would prove nothing";
    // ASSERT rather than EXPECT, so the first pixel leaking outside the rectangle ends the loop
    // instead of flooding the output.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 30; ++x)
        if (!r.Contains({x, y})) { ASSERT_EQ(At(p, x, y), At(original, x, y)) << f.name << " at " << x << ", " << y; }
  }
}

TEST(NeighbourhoodFilters, RectanglesWithoutAnInsideChangeNothing) {
  // Only the listed filters are checked; std::find compares each std::string with the const char*
  // name, and the rest are skipped. The rectangles are 2 x 2, 1 x 15 and 22 x 2, so none has a
  // pixel whose whole 3 x 3 neighbourhood lies inside.
  const std::vector<std::string> threeByThree = {"Sharpen", "Soften", "Median", "Erode", "Dilate", "OilPaintMedian",
                                                 "OilPaintLightest", "RemoveNoise0", "RemovePixelNoise"};
  for (const Filter& f : Filters()) {
    if (std::find(threeByThree.begin(), threeByThree.end(), f.name) == threeByThree.end()) continue;
    for (const TRect& r : {TRect{5, 5, 7, 7}, TRect{5, 5, 6, 20}, TRect{3, 8, 25, 10}}) {
      TBitmap p, original;
      Colourful(p, 30, 24);
      original.Assign(p);
      f.run(p, r);
      EXPECT_TRUE(SamePixels(p, original)) << f.name << " on " << r.Width() << "x" << r.Height();
    }
  }
}

TEST(Sharpen, BaseAndGainSetTheShare) {
  TBitmap p, original;
  Colourful(p, 12, 10);
  original.Assign(p);
  // Base 0 and gain 0 give the sharpened result no share, so every byte must stay.
  pix.Sharpen(p, 0, 0, 12, 10, 0, 0);
  EXPECT_TRUE(SamePixels(p, original)) << "no base and no gain: nothing of the sharpening";

  // Base 255: the inside becomes the plain kernel result; the ring stays.
  TBitmap kernel;
  kernel.Assign(original);
  // The reference: a plain 3 x 3 convolution on a copy of the original, centre 12 against eight -1
  // neighbours, weights summing to 4.
  pix.Convolve3x3(kernel, 0, 0, 12, 10, {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 4);
  pix.Sharpen(p, 0, 0, 12, 10, 255, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      // In the 12 x 10 rectangle only columns 1..10 and rows 1..8 have full neighbourhoods; the
      // one-pixel ring must keep its original value.
      const bool inside = x >= 1 && x <= 10 && y >= 1 && y <= 8;
      ASSERT_EQ(At(p, x, y), At(inside ? kernel : original, x, y)) << x << ", " << y;
    }
}

TEST(Soften, MixesTheNeighbourhoodMean) {
  TBitmap p;
  Solid(p, 3, 3, 90, 90, 90);
  Put(p, 1, 1, 0, 0, 0);
  TBitmap half;
  half.Assign(p);
  pix.Soften(p, 0, 0, 3, 3, 100);
  // Strength 50 takes half of the centre's own 0 and half of the mean 80, hence 40.
  pix.Soften(half, 0, 0, 3, 3, 50);
  // The nine values sum to 720: all of the mean gives 80, half 0 + 40.
  EXPECT_EQ(At(p, 1, 1), Grey(80));
  EXPECT_EQ(At(half, 1, 1), Grey(40));
  // (0, 1) lies on the border ring, so it keeps 90 even though its neighbour changed.
  EXPECT_EQ(At(p, 0, 1), Grey(90));
}

TEST(MorphologyFilter, SinglePixelVanishesOrSpreads) {
  struct Case {
    int mode, strength;
    int centre, neighbour;  // grey after the filter
  };
  // A white pixel at (3, 3) of a black 7 x 7 picture.
  for (const Case& c : {Case{0, 100, 0, 0}, Case{1, 100, 0, 0}, Case{2, 100, 255, 255}, Case{0, 0, 255, 0},
                        Case{2, 0, 255, 0}, Case{2, 40, 255, 102}}) {
    TBitmap p;
    Solid(p, 7, 7, 0, 0, 0);
    Put(p, 3, 3, 255, 255, 255);
    pix.MorphologyFilter(c.mode, c.strength, p, 0, 0, 7, 7);
    EXPECT_EQ(At(p, 3, 3), Grey(c.centre)) << "mode " << c.mode << " strength " << c.strength;
    EXPECT_EQ(At(p, 2, 4), Grey(c.neighbour)) << "mode " << c.mode << " strength " << c.strength;
    // (1, 3)'s window spans columns 0..2, so it never sees the white pixel at column 3.
    EXPECT_EQ(At(p, 1, 3), Grey(0)) << "two pixels away, mode " << c.mode;
  }
}

TEST(MorphologyFilter, MedianIsTheFifthOfNineSortedValues) {
  TBitmap p, original;
  Colourful(p, 40, 30);
  // Per-channel values from unrelated formulas, so the three channels sort in different orders and
  // a filter that ranks whole pixels by one channel would fail.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) Put(p, x, y, (x * 71 + y * 13) % 256, (x * x + 7 * y) % 256, (x * y * 5 + 3) % 256);
  original.Assign(p);
  pix.MorphologyFilter(0, 100, p, 0, 0, 40, 30);
  for (int y = 1; y < 29; ++y)
    for (int x = 1; x < 39; ++x) {
      int got[3] = {At(p, x, y).b, At(p, x, y).g, At(p, x, y).r};
      for (int c = 0; c < 3; ++c) {
        std::vector<int> v;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const Bgra o = At(original, x + dx, y + dy);
            v.push_back(c == 0 ? o.b : c == 1 ? o.g : o.r);
          }
        std::sort(v.begin(), v.end());
        // v[4] is the fifth of nine sorted values, the median.
        ASSERT_EQ(got[c], v[4]) << x << ", " << y << " channel " << c;
      }
    }
}

TEST(OilPaint, TakesTheFirstNeighbourWithTheRankedGrey) {
  // Greys in reading order: 0, 200, 100 (a), 10, 30, 210, 100 (b), 20, 220.
  TBitmap p;
  Solid(p, 3, 3, 0, 0, 0);
  Put(p, 0, 0, 0, 0, 0);
  Put(p, 1, 0, 200, 200, 200);
  Put(p, 2, 0, 100, 100, 100);
  Put(p, 0, 1, 10, 10, 10);
  Put(p, 1, 1, 30, 30, 30);
  Put(p, 2, 1, 210, 210, 210);
  // This pixel's grey counts as 100 although its channels differ, so picking b instead of a would
  // show up as a colour rather than grey.
  Put(p, 0, 2, 150, 50, 100);
  Put(p, 1, 2, 20, 20, 20);
  Put(p, 2, 2, 220, 220, 220);
  struct Case {
    int mode;
    Bgra centre;
  };
  // Sorted greys are 0, 10, 20, 30, 100, 100, 200, 210, 220. The median rank holds two 100s, and
  // mode 0 must return the first in reading order, a at (2, 0). Mode 1 returns the darkest, 0;
  // mode 2 the lightest, 220.
  for (const Case& c : {Case{0, Grey(100)}, Case{1, Grey(0)}, Case{2, Grey(220)}}) {
    TBitmap q;
    q.Assign(p);
    pix.OilPaint(c.mode, q, 0, 0, 3, 3);
    EXPECT_EQ(At(q, 1, 1), c.centre) << "mode " << c.mode;
  }
}

TEST(OilPaint, NeverMakesANewColour) {
  TBitmap p, original;
  Colourful(p, 20, 16);
  original.Assign(p);
  pix.OilPaint(0, p, 0, 0, 20, 16);
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 19; ++x) {
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) found = At(p, x, y) == At(original, x + dx, y + dy);
      ASSERT_TRUE(found) << x << ", " << y;
    }
}

TEST(UnsharpMask, AmountZeroGivesTheLightBlur) {
  for (float amount : {0.0f, -2.0f}) {
    TBitmap p, expected;
    Colourful(p, 16, 12);
    expected.Assign(p);
    // The expected picture: the light blur of radius 0.6, then each pixel sent through the same
    // RGB to YCbCr and back conversion, so rounding in that round trip matches the filter's.
    GaussianBlurBitmap(expected, 0.6);
    // The lightly blurred pixel through the luminance/chroma recombination.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const Bgra b = At(expected, x, y);
        double Y, cr, cb;
        int r, g, bl;
        pix.RGBToYCbCr(b.r, b.g, b.b, Y, cr, cb);
        pix.YCbCrToRGB(Y, cr, cb, r, g, bl);
        Put(expected, x, y, r, g, bl);
      }
    // Radius 3 is passed but, with amount 0 or negative, the result must still be only the light
    // blur.
    pix.UnsharpMask(p, 0, 0, 16, 12, 3, amount, 0, false);
    EXPECT_TRUE(SamePixels(p, expected)) << "amount " << amount;
  }
}

TEST(UnsharpMask, StepEdgeOvershootsAndThresholdHoldsItBack) {
  const auto edge = [](uint8_t threshold) {
    TBitmap p;
    Solid(p, 40, 6, 100, 100, 100);
    for (int y = 0; y < 6; ++y)
      for (int x = 20; x < 40; ++x) Put(p, x, y, 150, 150, 150);
    pix.UnsharpMask(p, 0, 0, 40, 6, 2, 2, threshold, false);
    // Green is read at columns 18 and 21 beside the edge at column 20, and at columns 2 and 37 far
    // from it.
    return std::vector<int>{At(p, 18, 3).g, At(p, 21, 3).g, At(p, 2, 3).g, At(p, 37, 3).g};
  };
  const std::vector<int> sharp = edge(0);
  EXPECT_LT(sharp[0], 100) << "dark side of the edge made darker";
  EXPECT_GT(sharp[1], 150) << "light side made lighter";
  EXPECT_EQ(sharp[2], 100) << "far from the edge nothing changes";
  EXPECT_EQ(sharp[3], 150);
  // With a threshold above every edge strength the change shrinks.
  const std::vector<int> held = edge(255);
  // A threshold of 255 must hold back both overshoots without reversing them.
  EXPECT_GT(held[0], sharp[0]);
  EXPECT_LT(held[1], sharp[1]);
}

TEST(UnsharpMask, ANegativeRadiusPullsTheLightBlurTowardThePicture) {
  // a' = max(a, 0) x r is negative and the strong plane is the picture
  // itself (a blur of radius -1.5 does nothing), so each value i of the light
  // blur moves toward the picture's j: i + round((0.008 i + 0.992 (255 - i))
  // x a' / 255 x (i - j)), clamped; grey stays grey through the recombination.
  const double radius = -1.5;
  const float amount = 2;
  TBitmap p;
  Solid(p, 40, 6, 100, 100, 100);
  for (int y = 0; y < 6; ++y)
    for (int x = 20; x < 40; ++x) Put(p, x, y, 150, 150, 150);
  TBitmap light;
  light.Assign(p);
  GaussianBlurBitmap(light, 0.6);
  TBitmap expected;
  expected.Assign(p);
  // Here a' is 2 x -1.5 = -3. For example, i = 110 over j = 100 gives (0.88 + 143.84) x -3 / 255 x
  // 10 = -17.03, so 93.
  const double gain = amount * radius;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 40; ++x) {
      const int i = At(light, x, y).g, j = At(p, x, y).g;
      const int s =
          std::clamp(i + int(std::nearbyint((0.008 * i + 0.992 * (255 - i)) * gain / 255 * (i - j))), 0, 255);
      double Y, cr, cb;
      int r, g, b;
      pix.RGBToYCbCr(s, s, s, Y, cr, cb);
      pix.YCbCrToRGB(Y, cr, cb, r, g, b);
      Put(expected, x, y, r, g, b);
    }
  pix.UnsharpMask(p, 0, 0, 40, 6, radius, amount, 0, false);
  EXPECT_TRUE(SamePixels(p, expected));
  // Column 19 must differ from the light blur, so the test cannot pass with a filter that merely
  // returns the light blur.
  EXPECT_NE(At(light, 19, 3).g, At(p, 19, 3).g) << "the edge is not just the light blur";
}

// The sharpened pictures of a fixed photo-like fixture, pinned as digests of
// their bytes: a faster blur or sharpen must give every byte as before, on
// one thread and on many, for 24- and 32-bit pictures, in a rectangle too.
uint64_t Digest(const TBitmap& b) {
  // 64-bit FNV-1a offset basis and prime, folded over BytesPerLine bytes of each row.
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.BytesPerLine(); ++x) h = (h ^ p[x]) * 1099511628211ull;
  }
  return h;
}

TEST(UnsharpMask, SharpenedBytesStayAsPinned) {
  struct Case {
    const char* name;
    TPixelFormat pf;
    std::function<void(TBitmap&)> run;
    uint64_t digest;
  };
  const std::vector<Case> cases = {
      {"auto sharpen 24", pf24bit, [](TBitmap& p) { pix.AutoSharpen(p, 0, 0, p.Width(), p.Height()); }, 1392215833866105200ull},
      {"auto sharpen 32", pf32bit, [](TBitmap& p) { pix.AutoSharpen(p, 0, 0, p.Width(), p.Height()); }, 8210813591902008144ull},
      {"auto sharpen rect", pf24bit, [](TBitmap& p) { pix.AutoSharpen(p, 37, 11, 1500, 300); }, 806272354339834283ull},
      {"no threshold", pf24bit, [](TBitmap& p) { pix.UnsharpMask(p, 0, 0, p.Width(), p.Height(), 2.3, 1.5, 0, false); }, 6316695109874200377ull},
      {"adaptive", pf24bit, [](TBitmap& p) { pix.UnsharpMask(p, 0, 0, p.Width(), p.Height(), 2.6, 2, 9, true); }, 8282155232694423619ull},
  };
  for (const Case& c : cases) {
    // Index 0 holds the digest from default threading and index 1 the digest from one thread.
    uint64_t digests[2] = {0, 0};
    for (int threads : {0, 1}) {
      // The fixture is rebuilt on each pass, so both runs start from identical bytes.
      TBitmap p(1601, 203, c.pf);  // wider than the blur's column strips
      for (int y = 0; y < p.Height(); ++y) {
        uint8_t* row = p.ScanLine(y);
        for (int x = 0; x < p.BytesPerLine(); ++x) {
          // Smooth ramps, a hard edge and a little hashed noise.
          const int edge = (x / 3 + y) % 160 < 80 ? 60 : 0;
          // The sum can exceed 255 and wraps through the uint8_t cast, which is part of the pinned
          // fixture.
          row[x] = uint8_t(x / 9 + y / 2 + edge + ((x * 2654435761u ^ y * 40503u) >> 13) % 23);
        }
      }
      if (threads == 1) {
        // The limit lasts only for this scope, so only this call runs on one thread.
        TParallelLimit one(1);
        c.run(p);
      } else {
        c.run(p);
      }
      digests[threads] = Digest(p);
    }
    EXPECT_EQ(digests[0], digests[1]) << c.name << ": one thread differs from many";
    // The pinned value catches any change of output bytes, even one that stays equal on one thread
    // and on many.
    EXPECT_EQ(digests[0], c.digest) << c.name;
  }
}

TEST(AddNoise, SeededSequenceAndItsRange) {
  for (bool mono : {true, false}) {
    TBitmap a, b, flat;
    Solid(flat, 20, 10, 128, 128, 128);
    for (TBitmap* t : {&a, &b}) {
      Solid(*t, 20, 10, 128, 128, 128);
      // Reseeding before each picture makes a and b draw the same sequence.
      SetRandSeed(42);
      if (mono)
        pix.AddMonoNoise(*t, 0, 0, 20, 10, 50);
      else
        pix.AddColorNoise(*t, 0, 0, 20, 10, 50);
    }
    EXPECT_TRUE(SamePixels(a, b)) << "the same seed gives the same noise";
    EXPECT_FALSE(SamePixels(a, flat));
    bool coloured = false;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const Bgra v = At(a, x, y);
        // With n = 50 every channel stays in 103..152, the range of Random(50) minus 25.
        for (int c : {v.r, v.g, v.b}) ASSERT_TRUE(c >= 128 - 25 && c <= 128 + 24) << c;
        coloured |= v.r != v.g || v.g != v.b;
      }
    EXPECT_EQ(coloured, !mono) << (mono ? "mono noise keeps greys grey" : "colour noise colours");
  }
  // Random(n) is 0 for n <= 1, so what is added is -(n div 2): nothing for
  // 0, 1 and -1, a fixed lift for a negative n (clamped at 255).
  struct Shift {
    int n, added;
  } const shifts[] = {{0, 0}, {1, 0}, {-1, 0}, {-7, 3}, {-600, 300}};
  for (const Shift& s : shifts)
    for (bool mono : {true, false}) {
      TBitmap p, original;
      Colourful(p, 10, 10);
      original.Assign(p);
      if (mono)
        pix.AddMonoNoise(p, 0, 0, 10, 10, s.n);
      else
        pix.AddColorNoise(p, 0, 0, 10, 10, s.n);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
          const Bgra o = At(original, x, y), v = At(p, x, y);
          // Only the top needs clamping, since every shift here adds a non-negative amount.
          const auto lifted = [&](int c) { return std::min(c + s.added, 255); };
          // Alpha must stay as it was; the fields are in b, g, r, a order.
          ASSERT_EQ(v, (Bgra{lifted(o.b), lifted(o.g), lifted(o.r), o.a})) << "n = " << s.n << " at " << x << "," << y;
        }
    }
}

TEST(Strengths, BeyondTheirRangePushTheResultFurther) {
  // 3 x 3 greys of 90 around a centre of 60; the centre is the only
  // interior pixel. Past 100 the effect overshoots, below 0 the picture
  // moves away from it; channels clamp at the end.
  struct Case {
    const char* name;
    std::function<void(TBitmap&)> run;
    int centre;
  };
  // Soften 150: 60 x -50 / 100 + 780 / 900 x 150 = -30 + 130 = 100. Soften -50: 90 - 43.3 rounds
  // to 47. Sharpen weight -100 gives 355 x 60 div 255 = 83, and -300 gives 555 x 60 div 255 = 130.
  // Weight -1000 gives 295, clamped to 255. Base 200 with gain 90 gives W = 290, so -35 x 60 div
  // 255 = -8, clamped to 0.
  const Case cases[] = {
      // own 60 / 100 x (100 - a) plus the nine values' sum 780 / 900 x a
      {"Soften 150", [](TBitmap& p) { pix.Soften(p, 0, 0, 3, 3, 150); }, 100},
      {"Soften -50", [](TBitmap& p) { pix.Soften(p, 0, 0, 3, 3, -50); }, 47},
      // the neighbours' mean 90, at transparency 200: 2 x (60 - 90) + 90
      {"SmoothNeighbours -100", [](TBitmap& p) { pix.SmoothNeighbours(p, -100, 0, 0, 3, 3); }, 30},
      // the maximum 90, at transparency 150: 1.5 x (60 - 90) + 90
      {"Dilate -50", [](TBitmap& p) { pix.MorphologyFilter(2, -50, p, 0, 0, 3, 3); }, 45},
      // Sharpen: |A| = |60 - 90| = 30, the kernel gives 0, so the weight is
      // base + gain and the centre (255 - W) x 60 div 255: a negative weight
      // lifts it away from the kernel result.
      {"Sharpen base -100", [](TBitmap& p) { pix.Sharpen(p, 0, 0, 3, 3, -100, 0); }, 83},
      {"Sharpen gain -300", [](TBitmap& p) { pix.Sharpen(p, 0, 0, 3, 3, 0, -300); }, 130},
      {"Sharpen base -1000", [](TBitmap& p) { pix.Sharpen(p, 0, 0, 3, 3, -1000, 0); }, 255},
      {"Sharpen lowest gain", [](TBitmap& p) { pix.Sharpen(p, 0, 0, 3, 3, 0, std::numeric_limits<int>::min()); }, 255},
      {"Sharpen base 200 gain 90", [](TBitmap& p) { pix.Sharpen(p, 0, 0, 3, 3, 200, 90); }, 0},
  };
  for (const Case& c : cases) {
    TBitmap p;
    Solid(p, 3, 3, 90, 90, 90);
    Put(p, 1, 1, 60, 60, 60);
    c.run(p);
    EXPECT_EQ(At(p, 1, 1), Grey(c.centre)) << c.name;
    // The border pixel checks that out-of-range strengths still touch only the interior.
    EXPECT_EQ(At(p, 0, 1), Grey(90)) << c.name;
  }
}

TEST(RemoveNoise, LonelyPixelKeepsItsValueFlatNoiseIsSmoothed) {
  // Kind 0: a pixel far from its neighbours' mean keeps its value; a small
  // wobble in a flat area takes the smoothed value.
  TBitmap p;
  Solid(p, 40, 40, 100, 100, 100);
  Put(p, 20, 20, 250, 250, 250);
  Put(p, 10, 10, 104, 104, 104);
  // Kind 0 over the whole picture: 250 differs from its neighbours' mean 100 by far more than the
  // 4 of the pixel at (10, 10).
  pix.RemoveNoise(p, 0, 0, 40, 40, 0);
  EXPECT_EQ(At(p, 20, 20), Grey(250));
  EXPECT_LT(At(p, 10, 10).g, 104);
}

}  // namespace
