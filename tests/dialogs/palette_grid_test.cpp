// The palette grid: layout, drawing, selection by code and by mouse, files.
#include "dialogs/palette_grid.h"

#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <vector>

#include "common/test_support.h"
#include "dialogs/palette_file.h"
#include "platform/exceptions.h"

namespace {

TColor PixelAt(const QImage& img, int x, int y) {
  const QRgb p = img.pixel(x, y);
  return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
}

TColor Inverted(TColor c) { return c ^ 0xFFFFFFu; }

TEST(PaletteGridLayout, CellsFillTheControlAndShrinkUntilTheyFit) {
  const struct {
    int w, h, n;
    TPaletteGridLayout expect;
  } cases[] = {
      // start 11: 5 per column needs 7 columns (77 > 61); 6 rows of 10 fit in 6 columns
      {61, 65, 32, {10, 6, 6, 0, 2, false}},
      // start 12: 5 per row needs 2 rows (24 > 14); 6 columns of 10 fit in one row
      {61, 14, 6, {10, 1, 6, 0, 2, true}},
      {14, 61, 6, {10, 6, 1, 2, 0, false}},
      // start 22 fits both cells in one row but is too tall: the height becomes the cell
      {100, 10, 2, {10, 1, 2, 40, 0, true}},
      {100, 100, 16, {25, 4, 4, 0, 0, false}},
      // more cells than pixels: stops at 1-pixel cells instead of looping
      {11, 10, 256, {1, 24, 11, 0, 0, true}},
      {0, 50, 5, {}},
      {50, 50, 0, {}},
  };
  for (const auto& c : cases) {
    const TPaletteGridLayout l = LayOutPaletteGrid(c.w, c.h, c.n);
    EXPECT_EQ(l, c.expect) << c.w << " x " << c.h << ", " << c.n << " cells: got cell " << l.CellSize << ", "
                           << l.Rows << " rows, " << l.Columns << " columns at " << l.X0 << "," << l.Y0;
  }
}

TEST(PaletteGridLayout, PointsPickTheCellUnderThemWithinTheGrid) {
  const TPaletteGridLayout portrait = LayOutPaletteGrid(61, 65, 32);
  const TPaletteGridLayout landscape = LayOutPaletteGrid(61, 14, 6);
  const struct {
    const TPaletteGridLayout& layout;
    int n, x, y, index;
  } cases[] = {
      {portrait, 32, 15, 23, 8},   // column 1, row 2, cells run down the columns
      {portrait, 32, 0, 0, 0},
      {portrait, 32, -3, -8, 0},
      {portrait, 32, 60, 5, 31},   // right of the last column: past the cells, the last one
      {portrait, 32, 59, 59, 31},  // past the last cell of a partly filled column
      {portrait, 32, 25, 70, 17},  // below a column: its last cell, not the next column's first
      {portrait, 32, 25, -15, 12}, // above a column: its first cell, not the previous column's last
      {landscape, 6, 35, 4, 3},
      {landscape, 6, 60, 4, 5},    // the margin: the row's last cell, not the next row
      {landscape, 6, -15, 4, 0},   // left margin: the row's first cell
      {landscape, 6, 12, 11, 5},   // below the only row: past the cells, the last one
      {landscape, 6, 12, -15, 0},  // above it: before the cells, the first one
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaletteCellAt(c.layout, c.n, c.x, c.y), c.index) << c.x << "," << c.y;
  EXPECT_EQ(PaletteCellOrigin(portrait, 8), (TPoint{10, 20}));
  EXPECT_EQ(PaletteCellOrigin(landscape, 4), (TPoint{40, 0}));
}

class PaletteGridTest : public testing::Test {
 protected:
  void SetUp() override {
    grid.resize(61, 14);
    grid.SetBackColor(RGB(200, 0, 0));
    grid.SetColor(RGB(0, 0, 200));
    grid.SetColors(colors);
  }
  const tcolorarray colors = {RGB(10, 20, 30), RGB(40, 50, 60), RGB(70, 80, 90),
                              RGB(100, 110, 120), RGB(130, 140, 150), RGB(160, 170, 180)};
  TPaletteGrid grid;
};

TEST_F(PaletteGridTest, DrawsCentredCellsOutlinedInTheControlColour) {
  const QImage img = grid.Render();
  ASSERT_EQ(img.size(), QSize(61, 14));
  // The grid is 60 x 10 at (0, 2): above it BackColor, right of and below it Color.
  EXPECT_EQ(PixelAt(img, 0, 0), grid.BackColor());
  EXPECT_EQ(PixelAt(img, 30, 1), grid.BackColor());
  EXPECT_EQ(PixelAt(img, 60, 6), grid.Color());
  EXPECT_EQ(PixelAt(img, 20, 12), grid.Color());
  EXPECT_EQ(PixelAt(img, 5, 13), grid.Color());
  for (int i = 0; i < 6; ++i) {
    const int x = i * 10;
    EXPECT_EQ(PixelAt(img, x + 5, 7), colors[size_t(i)]) << "inside cell " << i;
    EXPECT_EQ(PixelAt(img, x + 1, 3), colors[size_t(i)]) << "inside cell " << i;
    EXPECT_EQ(PixelAt(img, x, 6), grid.Color()) << "left edge of cell " << i;
    EXPECT_EQ(PixelAt(img, x + 9, 6), grid.Color()) << "right edge of cell " << i;
    EXPECT_EQ(PixelAt(img, x + 4, 2), grid.Color()) << "top edge of cell " << i;
    EXPECT_EQ(PixelAt(img, x + 4, 11), grid.Color()) << "bottom edge of cell " << i;
  }
}

TEST_F(PaletteGridTest, SelectIndexClampsAndFramesTheSelectedCell) {
  const struct {
    int asked, selected;
  } cases[] = {{3, 3}, {100, 5}, {0, 0}, {-5, -1}};
  for (const auto& c : cases) {
    grid.SelectIndex(c.asked);
    EXPECT_EQ(grid.SelectedIndex(), c.selected) << c.asked;
    if (c.selected >= 0) {
      EXPECT_EQ(grid.SelectedColor(), colors[size_t(c.selected)]) << c.asked;
    }
    const QImage img = grid.Render();
    for (int i = 0; i < 6; ++i) {
      const TColor edge = i == c.selected ? Inverted(grid.Color()) : grid.Color();
      EXPECT_EQ(PixelAt(img, i * 10, 6), edge) << "cell " << i << " after SelectIndex(" << c.asked << ")";
      EXPECT_EQ(PixelAt(img, i * 10 + 9, 11), edge) << "cell " << i;
      EXPECT_EQ(PixelAt(img, i * 10 + 5, 7), colors[size_t(i)]) << "the inside is never inverted";
    }
  }
}

TEST_F(PaletteGridTest, MouseReleasePicksItsCellAndReportsTheGridPosition) {
  std::vector<std::tuple<Qt::MouseButton, int, int, int>> seen;
  grid.OnMouseUp = [&](TPaletteGrid& g, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
    seen.emplace_back(b, x, y, g.SelectedIndex());
  };
  grid.SelectIndex(0);
  QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(35, 6));
  EXPECT_EQ(grid.SelectedIndex(), 3);
  EXPECT_EQ(grid.SelectedColor(), colors[3]);
  EXPECT_EQ(grid.SelectedColorText(), "#646E78");
  EXPECT_EQ(PixelAt(grid.Render(), 30, 6), Inverted(grid.Color()));
  EXPECT_EQ(PixelAt(grid.Render(), 0, 6), grid.Color()) << "the old frame is gone";

  QTest::mouseClick(&grid, Qt::RightButton, {}, QPoint(60, 13));
  EXPECT_EQ(grid.SelectedIndex(), 5) << "any button; the margin picks the nearest cell";
  EXPECT_EQ(grid.LastMousePos(), (TPoint{60, 11}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_tuple(Qt::LeftButton, 35, 4, 3));
  EXPECT_EQ(seen[1], std::make_tuple(Qt::RightButton, 60, 11, 5));
}

TEST_F(PaletteGridTest, CellEditsKeepTheCountAndIgnoreBadIndices) {
  grid.SetBlankcolor(RGB(1, 1, 1));
  grid.SetNumberOfColors(8);
  EXPECT_EQ(grid.Colors(), (tcolorarray{colors[0], colors[1], colors[2], colors[3], colors[4], colors[5],
                                        RGB(1, 1, 1), RGB(1, 1, 1)}));
  grid.SetNumberOfColors(-1);
  EXPECT_EQ(grid.NumberOfColors(), 8);
  grid.SetNumberOfColors(2);
  EXPECT_EQ(grid.Colors(), (tcolorarray{colors[0], colors[1]}));
  grid.AddColor(RGB(9, 9, 9));
  EXPECT_EQ(grid.NumberOfColors(), 3);

  grid.SetCellColor(3, RGB(7, 7, 7));
  grid.SetCellColor(-1, RGB(7, 7, 7));
  grid.SetCellColor(1, RGB(8, 8, 8));
  EXPECT_EQ(grid.Colors(), (tcolorarray{colors[0], RGB(8, 8, 8), RGB(9, 9, 9)}));

  grid.SelectIndex(-1);
  grid.SetSelectedCellColor(RGB(255, 128, 0));
  EXPECT_EQ(grid.SelectedColorText(), "#FF8000");
  EXPECT_EQ(grid.Colors(), (tcolorarray{colors[0], RGB(8, 8, 8), RGB(9, 9, 9)})) << "no cell selected";
  grid.SelectIndex(2);
  grid.SetSelectedCellColor(RGB(0, 255, 0));
  EXPECT_EQ(grid.Colors()[2], RGB(0, 255, 0));
  EXPECT_EQ(grid.SelectedColorText(), "#00FF00");
}

TEST_F(PaletteGridTest, FilesRoundTripAndABadLineStopsTheLoadHalfway) {
  const auto dir = testsupport::MakeTempDir("grid");
  grid.SaveToFile(dir / "six.vdl");
  TPaletteGrid other;
  other.LoadFromFile(dir / "six.vdl");
  EXPECT_EQ(other.Colors(), colors);

  // A line that is no integer (an empty one too) stops the load: the count is
  // already the file's line count and the lines before it are already cells;
  // the later cells keep their colours, new ones are blank. A file that
  // cannot be read changes nothing.
  const TColor blank = RGB(1, 2, 3);
  const struct {
    const char* name;
    std::string bytes;
    tcolorarray expect;
  } bad[] = {
      {"word.vdl", "1\r\n2\r\nthree\r\n", {1, 2, colors[2]}},
      {"late.vdl", "7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\nx\r\n",
       {7, 8, 9, 10, 11, 12, 13, blank}},
      {"blank.vdl", "5\r\n\r\n6\r\n", {5, colors[1], colors[2]}},
      {"missing.vdl", "", colors},
  };
  for (const auto& b : bad) {
    grid.SetColors(colors);
    grid.SetBlankcolor(blank);
    if (b.bytes.size()) std::ofstream(dir / b.name, std::ios::binary) << b.bytes;
    EXPECT_THROW(grid.LoadFromFile(dir / b.name), Exception) << b.name;
    EXPECT_EQ(grid.Colors(), b.expect) << b.name;
    EXPECT_EQ(grid.NumberOfColors(), int(b.expect.size())) << b.name;
  }
  // Every line is a cell, however many; an empty file has none.
  for (const int count : {257, 0}) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += std::to_string(i) + "\n";
    std::ofstream(dir / "lines.vdl", std::ios::binary) << lines;
    grid.LoadFromFile(dir / "lines.vdl");
    ASSERT_EQ(grid.NumberOfColors(), count);
    if (count > 0) {
      EXPECT_EQ(grid.Colors()[256], TColor(256));
    }
  }
}

TEST(PaletteGrid, ColourTextIsHashAndUpperCaseHexRedFirst) {
  EXPECT_EQ(ColorToHexText(RGB(255, 128, 0)), "#FF8000");
  EXPECT_EQ(ColorToHexText(RGB(0, 0, 0)), "#000000");
  EXPECT_EQ(ColorToHexText(RGB(1, 0xAB, 0xCD)), "#01ABCD");
  TPaletteGrid g;
  EXPECT_EQ(g.SelectedIndex(), -1);
  EXPECT_EQ(g.SelectedColorText(), "#7F7F7F");
  g.SetSelectedColor(RGB(255, 128, 0));
  EXPECT_EQ(g.SelectedColorText(), "#FF8000");
}

TEST(PaletteGrid, AGridWithoutCellsShowsItsBackColourAndIgnoresClicks) {
  TPaletteGrid g;
  g.resize(30, 20);
  g.SetBackColor(RGB(5, 6, 7));
  int calls = 0;
  g.OnMouseUp = [&](TPaletteGrid&, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++calls; };
  QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(g.SelectedIndex(), -1);
  EXPECT_EQ(calls, 1);
  const QImage img = g.Render();
  EXPECT_EQ(PixelAt(img, 0, 0), RGB(5, 6, 7));
  EXPECT_EQ(PixelAt(img, 29, 19), RGB(5, 6, 7));
}

}  // namespace
