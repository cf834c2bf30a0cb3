// Light spots and rays, film filters, the split-light curve, bevel bands of
// Buttonize and the three-dimensional frame built on them, and the 3D bevel
// from a mask.
#include <gtest/gtest.h>

#include "effect_test_util.h"
#include "pixel/film_filters.h"
#include "pixel/gaussian_blur.h"
#include "pixel/light_effects.h"
#include "pixel/pixlib.h"

using namespace pixtest;

namespace {

Tmypix pix;

TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, out;
  };
  const Case cases[] = {{5, -155, 10, -78}, {5, 155, 10, 78}, {1, 3, 2, 2}, {7, 1, 3, 2}, {8, 1, 3, 3},
                        {0, 99, 1, 0},      {3, 10, -4, -8}};
  for (const Case& c : cases) EXPECT_EQ(light::MulDiv(c.a, c.b, c.c), c.out) << c.a << " x " << c.b << " / " << c.c;
}

TEST(LightEffect, NoColourAndNoWhiteChangesNothing) {
  TBitmap pic, before;
  Colourful(pic, 21, 21);
  before.Assign(pic);
  pix.LightEffect(0, pic, 0, 0, 21, 21, 0, 10, 10, 5, 5, 1, 1, 0, clRed, 1);
  pix.LightEffect(1, pic, 0, 0, 21, 21, 0, 10, 10, 1, 2, 3, 4, 30, clRed, 1);
  EXPECT_TRUE(SamePixels(pic, before));
}

TEST(LightEffect, EllipseFadesFromTheCentre) {
  TBitmap pic;
  Solid(pic, 21, 21, 0, 0, 0);
  // Half axes 4 along the angle (rows at angle 0) and 8 across it.
  pix.LightEffect(0, pic, 0, 0, 21, 21, 0, 10, 10, 8, 4, 1, 1, 0, RGB(255, 0, 0), 0.5);
  EXPECT_EQ(At(pic, 10, 10), Rgb(128, 0, 0));  // 0.5 x 255 = 127.5
  EXPECT_EQ(At(pic, 10, 14), Grey(0));         // on the edge along the angle
  EXPECT_EQ(At(pic, 14, 10), Rgb(110, 0, 0));  // 16 / 64 of the way out: s = sqrt(0.75)
  EXPECT_EQ(At(pic, 0, 0), Grey(0));
}

TEST(LightEffect, SecondHalfAxisIsRaisedToTheFirst) {
  TBitmap pic;
  Solid(pic, 21, 21, 0, 0, 0);
  pix.LightEffect(0, pic, 0, 0, 21, 21, 100, 10, 10, 2, 5, 1, 1, 0, clBlack, 1);
  // A circle of radius 5: at distance 3, s = 0.8 and white adds 80.
  EXPECT_EQ(At(pic, 13, 10), Grey(80));
  EXPECT_EQ(At(pic, 10, 13), Grey(80));
  EXPECT_EQ(At(pic, 15, 10), Grey(0));
}

TEST(LightEffect, NegativeFirstHalfAxisCountsByItsSquare) {
  // Half axes -5 and 5 make the circle of radius 5; only 0 lights nothing.
  struct Case {
    double first;
    int atThree;
  } cases[] = {{-5, 80}, {0, 0}};
  for (const Case& c : cases) {
    TBitmap pic;
    Solid(pic, 21, 21, 0, 0, 0);
    pix.LightEffect(0, pic, 0, 0, 21, 21, 100, 10, 10, 5, c.first, 1, 1, 0, clBlack, 1);
    EXPECT_EQ(At(pic, 13, 10), Grey(c.atThree)) << c.first;
    EXPECT_EQ(At(pic, 10, 13), Grey(c.atThree)) << c.first;
    EXPECT_EQ(At(pic, 15, 10), Grey(0)) << c.first;
  }
}

TEST(LightEffect, StrengthIsTheSquareRootHeldInSinglePrecision) {
  // White light only, on black, at angle 0. Each white x s lies within 2e-5
  // of a half: s is sqrt(1 - A) rounded once to single precision; rounding A
  // to single first tips every case above the half.
  struct Case {
    double first, second;
    int x, y, white, out;
  };
  const Case cases[] = {
      {1, 31, 2, 0, 240, 239},   // 239.4999933 (A rounded first: 239.5000076)
      {3, 22, 10, 2, 218, 171},  // 171.4999915 (171.5000045)
      {5, 30, 18, 2, 254, 191},  // 191.4999995 (191.5000147; the exact root 191.5000069)
  };
  for (const Case& c : cases) {
    TBitmap pic;
    Solid(pic, c.x + 1, c.y + 1, 0, 0, 0);
    pix.LightEffect(0, pic, 0, 0, c.x + 1, c.y + 1, c.white, 0, 0, c.second, c.first, 1, 1, 0, clBlack, 1);
    EXPECT_EQ(At(pic, c.x, c.y), Grey(c.out)) << c.first << " " << c.second << " at " << c.x << "," << c.y;
  }
}

TEST(LightEffect, VerticalRayHasNoInfiniteSlope) {
  for (double angle : {90.0, -90.0}) {
    TBitmap pic;
    Solid(pic, 21, 21, 0, 0, 0);
    pix.LightEffect(1, pic, 0, 0, 21, 21, 200, 10, 10, 1, 2, 2, 0, angle, clBlack, 1);
    EXPECT_GE(At(pic, 10, 3).r, 190) << angle;  // on the axis, 7 rows above the centre
    EXPECT_EQ(At(pic, 0, 10), Grey(0)) << angle;  // 10 columns off the axis
  }
}

TEST(FilterSim, TableColoursTextsAndResult) {
  struct Case {
    int index;
    TColor colour;
    const char* name;
    const char* filterClass;
    Bgra onGrey100;  // Multiply, then 15 percent of the input kept (highlight protection)
  };
  const Case cases[] = {
      {0, RGB(245, 237, 239), "Kodak Wratten #1A UV", "UV Skylight Filter", Rgb(97, 94, 95)},
      {32, RGB(75, 195, 67), "Kodak Wratten #11", "Green1 X1", Rgb(40, 80, 37)},
      {64, RGB(251, 125, 0), "Kodak Wratten #106", "Amber", Rgb(98, 57, 15)},
  };
  for (const Case& c : cases) {
    TBitmap pic;
    Solid(pic, 2, 2, 100, 100, 100);
    std::string description, name, filterClass;
    TColor colour = 0;
    pix.FilterSim(description, name, filterClass, colour, pic, 0, 0, 2, 2, 100, false, clBlack, c.index);
    EXPECT_EQ(colour, c.colour) << c.index;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(filterClass, c.filterClass);
    EXPECT_EQ(description, FilmFilters[size_t(c.index)].Description);
    EXPECT_EQ(At(pic, 1, 1), c.onGrey100) << c.index;
  }
  EXPECT_EQ(std::string(FilmFilters[1].Description),
            "Reduce excess blue caused by haze. Ideal for mountain, aerial and marine scenes.");
  EXPECT_EQ(std::string(FilmFilters[15].Class), "");
}

TEST(FilterSim, CustomColourTakesTheFirstFiltersTexts) {
  TBitmap pic;
  Solid(pic, 1, 1, 100, 100, 100);
  std::string description, name, filterClass;
  TColor colour = 0;
  pix.FilterSim(description, name, filterClass, colour, pic, 0, 0, 1, 1, 100, true, RGB(251, 125, 0), 40);
  EXPECT_EQ(colour, RGB(251, 125, 0));
  EXPECT_EQ(name, "Kodak Wratten #1A UV");
  EXPECT_EQ(description, "Use outdoors, to reduce blue and add warmth to scene.");
  EXPECT_EQ(At(pic, 0, 0), Rgb(98, 57, 15));
}

TEST(FilterSim, IndexOutsideTheTableChangesNothing) {
  TBitmap pic;
  Solid(pic, 1, 1, 100, 100, 100);
  std::string description, name = "kept", filterClass;
  TColor colour = 7;
  pix.FilterSim(description, name, filterClass, colour, pic, 0, 0, 1, 1, 100, false, clBlack, 65);
  EXPECT_EQ(At(pic, 0, 0), Grey(100));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(colour, 7u);
}

TEST(FilmFilterListName, ShortensWratten) {
  EXPECT_EQ(FilmFilterListName(0), "Kodak Wr. #1A UV");
  EXPECT_EQ(FilmFilterListName(64), "Kodak Wr. #106");
  EXPECT_EQ(FilmFilterListName(65), "");
}

TEST(SplitLight, SineCurvePasses) {
  EXPECT_EQ(pix.SineTable(0), 0);
  EXPECT_EQ(pix.SineTable(255), 255);
  EXPECT_EQ(pix.SineTable(128), 181);
  struct Case {
    int passes;
    double x;
    int in, out;
  };
  const Case cases[] = {{1, 0.5, 128, 154},  // 64 + 90.5 = 154.5
                        {2, 0.5, 128, 180},  // then 77 + 207 / 2 = 180.5
                        {3, 1.0, 128, 128}, {2, 0.5, 0, 0}, {2, 0.5, 255, 255}, {0, 0.5, 128, 128}};
  for (const Case& c : cases) {
    TBitmap pic;
    Solid(pic, 1, 1, c.in, c.in, c.in);
    pix.SplitLight(pic, 0, 0, 1, 1, c.passes, c.x);
    EXPECT_EQ(At(pic, 0, 0), Grey(c.out)) << c.passes << " passes, x " << c.x << ", " << c.in;
  }
}

// Grey values of a picture, row by row.
std::vector<std::vector<int>> Reds(const TBitmap& pic) {
  std::vector<std::vector<int>> rows;
  for (int y = 0; y < pic.Height(); ++y) {
    rows.emplace_back();
    for (int x = 0; x < pic.Width(); ++x) rows.back().push_back(At(pic, x, y).r);
  }
  return rows;
}

TEST(Buttonize, BlackBandsAtHalfOnAllEdges) {
  TBitmap pic;
  Solid(pic, 4, 4, 100, 100, 100);
  pix.Buttonize(pic, {0, 0, 4, 4}, 2, 0, clRed);
  // Right, left, bottom (a mitred trapezoid), then top, each blended at 50 percent.
  const std::vector<std::vector<int>> expected = {
      {25, 50, 50, 25}, {50, 100, 100, 50}, {50, 100, 100, 50}, {50, 50, 50, 50}};
  EXPECT_EQ(Reds(pic), expected);
}

TEST(Buttonize, WorksInsideTheRectangleOnly) {
  TBitmap pic;
  Solid(pic, 6, 6, 100, 100, 100);
  pix.Buttonize(pic, {1, 1, 5, 5}, 2, 0, clRed);
  EXPECT_EQ(At(pic, 0, 0), Grey(100));
  EXPECT_EQ(At(pic, 5, 3), Grey(100));
  EXPECT_EQ(At(pic, 1, 1), Grey(25));
  EXPECT_EQ(At(pic, 4, 2), Grey(50));
}

TEST(Buttonize, NarrowBandsAndPicturesNeverDivideByZero) {
  TBitmap pic, before;
  Solid(pic, 1, 5, 100, 100, 100);
  before.Assign(pic);
  pix.Buttonize(pic, {0, 0, 1, 5}, 1, 3, clWhite);  // a band of one step has no ramp
  EXPECT_TRUE(SamePixels(pic, before));
  pix.Buttonize(pic, {0, 0, 1, 5}, 0, 3, clWhite);
  EXPECT_TRUE(SamePixels(pic, before));
  pix.Buttonize(pic, {0, 0, 1, 5}, 3, 7, clWhite);  // no such light position
  EXPECT_TRUE(SamePixels(pic, before));
  // A band wider than the picture: the in-picture steps of each band.
  pix.Buttonize(pic, {0, 0, 1, 5}, 3, 0, clWhite);
  const std::vector<std::vector<int>> expected = {{12}, {25}, {25}, {25}, {25}};
  EXPECT_EQ(Reds(pic), expected);
}

TEST(Buttonize, LightPositionsColourTheBands) {
  // White: the light colour is white, the dark one black. Position 1 lights
  // the right and top bands; position 2 the left and top ones.
  struct Case {
    int position;
    int left, right, top, bottom;  // middles of the outer edges
  };
  const Case cases[] = {{1, 50, 178, 178, 50}, {2, 178, 50, 178, 50}, {3, 50, 178, 50, 178}, {4, 178, 50, 50, 178}};
  for (const Case& c : cases) {
    TBitmap pic;
    Solid(pic, 20, 20, 100, 100, 100);
    pix.Buttonize(pic, {0, 0, 20, 20}, 4, c.position, clWhite);
    EXPECT_EQ(At(pic, 0, 10), Grey(c.left)) << c.position;
    EXPECT_EQ(At(pic, 19, 10), Grey(c.right)) << c.position;
    EXPECT_EQ(At(pic, 10, 0), Grey(c.top)) << c.position;
    EXPECT_EQ(At(pic, 10, 19), Grey(c.bottom)) << c.position;
    EXPECT_EQ(At(pic, 10, 10), Grey(100)) << c.position;
  }
}

TEST(DrawFrame, FlatBandsWithATexture) {
  TBitmap pic, texture;
  Colourful(pic, 12, 10);
  TBitmap before;
  before.Assign(pic);
  Solid(texture, 12, 10, 10, 20, 30);
  pix.DrawFrame(pic, RGB(100, 100, 100), 2, 3, texture, 0.5, 0, false, true);
  EXPECT_EQ(At(pic, 0, 5), Rgb(55, 60, 65));   // half texture, half colour
  EXPECT_EQ(At(pic, 11, 9), Rgb(55, 60, 65));
  EXPECT_EQ(At(pic, 6, 2), Rgb(55, 60, 65));   // top band is 3 rows
  EXPECT_EQ(At(pic, 6, 3), At(before, 6, 3));  // the inside is kept
  EXPECT_EQ(At(pic, 2, 5), At(before, 2, 5));
}

TEST(DrawFrame, ThreeDimensionalBevelsAroundTheKeptInside) {
  for (bool style : {true, false}) {
    TBitmap pic, texture, before;
    Colourful(pic, 100, 100);
    before.Assign(pic);
    Solid(texture, 100, 100, 0, 0, 0);
    // Transparency fraction 1: the plain colour; then two Buttonize passes.
    pix.DrawFrame(pic, RGB(100, 100, 100), 10, 10, texture, 1.0, 0, true, style);
    // The outer bevel: width round(110 x 20 / 200) = 11, light position 2
    // (1 without the style flag), white: light bands white, dark ones black.
    const int lit = 178, dark = 50;  // 100 blended at 50 percent with 255 or 0
    EXPECT_EQ(At(pic, 0, 50), Grey(style ? lit : dark)) << style;
    EXPECT_EQ(At(pic, 99, 50), Grey(style ? dark : lit)) << style;
    EXPECT_EQ(At(pic, 50, 0), Grey(lit)) << style;
    EXPECT_EQ(At(pic, 50, 99), Grey(dark)) << style;
    // Step 5 of the left band: 255 + MulDiv(5, -155, 10) = 177, then 138.5 (dark: 0 + 50, then 75).
    EXPECT_EQ(At(pic, 5, 50), Grey(style ? 138 : 75)) << style;
    for (int y = 10; y < 90; y += 13)
      for (int x = 10; x < 90; x += 7) ASSERT_EQ(At(pic, x, y), At(before, x, y)) << x << "," << y;
  }
}

TEST(ShadeByMask, ReliefLightensOrDarkens) {
  TBitmap pic, relief;
  Solid(pic, 3, 1, 100, 100, 100);
  Solid(relief, 3, 1, 0, 0, 0);
  Put(relief, 1, 0, 255, 255, 255);
  Put(relief, 2, 0, 128, 128, 128);
  pix.ShadeByMask(pic, relief, 50, 0);  // k = 90
  EXPECT_EQ(At(pic, 0, 0), Grey(100));
  EXPECT_EQ(At(pic, 1, 0), Grey(190));
  EXPECT_EQ(At(pic, 2, 0), Grey(145));
  pix.ShadeByMask(pic, relief, 50, 1);
  EXPECT_EQ(At(pic, 1, 0), Grey(100));
  EXPECT_EQ(At(pic, 2, 0), Grey(100));
}

TEST(MakeBevelMask, ShiftedEdgeOfTheMaskThenBlurred) {
  // Selected (black) on the left three columns of five.
  TBitmap mask;
  Solid(mask, 5, 3, 255, 255, 255);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) Put(mask, x, y, 0, 0, 0);
  struct Case {
    int dx;
    int unblurred[5];
  };
  // The inverted mask, darkened where the shifted mask is darker.
  const Case cases[] = {{1, {255, 0, 0, 0, 0}}, {-1, {0, 0, 255, 0, 0}}};
  for (const Case& c : cases) {
    TBitmap relief, expected;
    pix.MakeBevelMask(relief, mask, c.dx, 0, 100);
    Solid(expected, 5, 3, 0, 0, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) Put(expected, x, y, c.unblurred[x], c.unblurred[x], c.unblurred[x]);
    GaussianBlurBitmap(expected, 2);  // round(100 / 100 x 1 + 1)
    EXPECT_TRUE(SamePixels(relief, expected)) << "dx " << c.dx;
  }
}

}  // namespace
