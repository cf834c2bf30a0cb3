// The blend that keeps a change only inside the selection: its rounding,
// the cell rules, the mask's placement and formats, and bands against one
// thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pixel/selection_blend.h"
#include "platform/parallel.h"

namespace {

// A w x 1 picture of one grey value per pixel (all bytes, the 4th too).
struct Row : TBitmap {
  explicit Row(std::vector<uint8_t> values, TPixelFormat pf = pf24bit) : TBitmap(int(values.size()), 1, pf) {
    const int bpp = pf == pf32bit ? 4 : 3;
    for (size_t x = 0; x < values.size(); ++x) std::memset(ScanLine(0) + x * size_t(bpp), values[x], size_t(bpp));
  }
};

struct GreyMask : TBitmap {
  explicit GreyMask(std::vector<uint8_t> values) : TBitmap(int(values.size()), 1, pf8bit) {
    std::memcpy(ScanLine(0), values.data(), values.size());
  }
};

std::vector<int> Bytes(const TBitmap& b, int byte) {
  const int bpp = b.PixelFormat() == pf32bit ? 4 : 3;
  std::vector<int> out;
  for (int x = 0; x < b.Width(); ++x) out.push_back(b.ScanLine(0)[x * bpp + byte]);
  return out;
}

TEST(SelectionBlend, RoundedIsTheNearestIntegerAndTruncatedTheFloorForEveryByte) {
  int wrongRounded = 0, wrongTruncated = 0;
  for (int m = 0; m < 256; ++m)
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; b += 3) {
        const double exact = ((255.0 - m) * a + double(m) * b) / 255.0;
        wrongRounded += MixThroughMaskByte(a, b, m, true) != int(std::nearbyint(exact));
        wrongTruncated += MixThroughMaskByte(a, b, m, false) != int(std::floor(exact + 1e-9));
      }
  EXPECT_EQ(wrongRounded, 0);
  EXPECT_EQ(wrongTruncated, 0);
}

// Changed 200, unchanged 100 everywhere; the mask and the cells vary along
// the row. Column:          0    1    2    3    4    5
//   mask byte               0  255  128   51    0  (none: the mask is 5 wide)
//   cell                    1    1    1    1    0    1
TEST(SelectionBlend, CellRulesDecideBesideTheMask) {
  const uint8_t cells[6] = {1, 1, 1, 1, 0, 1};  // one row: column x at cells[x]
  const struct {
    TCellRule rule;
    bool rounded;
    std::vector<int> expected;
  } cases[] = {
      // 200 - 100 x 128 / 255 = 149.8; 200 - 100 x 51 / 255 = 180
      {TCellRule::MaskOnly, true, {200, 100, 150, 180, 200, 200}},
      {TCellRule::MaskOnly, false, {200, 100, 149, 180, 200, 200}},
      {TCellRule::UnsetKeepsUnchanged, true, {200, 100, 150, 180, 100, 200}},
      {TCellRule::SetTakesChanged, false, {200, 200, 200, 200, 200, 100}},
  };
  for (const auto& c : cases) {
    Row changed({200, 200, 200, 200, 200, 200});
    const Row unchanged({100, 100, 100, 100, 100, 100});
    TSelectionBlend how;
    how.Area = {0, 0, 6, 1};
    how.Rounded = c.rounded;
    how.Rule = c.rule;
    how.Cells = cells;
    how.CellsWidth = 6;
    how.CellsHeight = 1;
    BlendThroughSelectionMask(changed, unchanged, changed, GreyMask({0, 255, 128, 51, 0}), how);
    EXPECT_EQ(Bytes(changed, 0), c.expected) << "rule " << int(c.rule) << (c.rounded ? " rounded" : " truncated");
    EXPECT_EQ(Bytes(changed, 2), c.expected) << "red like blue";
  }
  // Without cells, SetTakesChanged selects nothing: the unchanged picture
  // comes back everywhere in the area.
  Row changed({200, 200});
  TSelectionBlend how;
  how.Area = {0, 0, 2, 1};
  how.Rule = TCellRule::SetTakesChanged;
  BlendThroughSelectionMask(changed, Row({100, 100}), changed, GreyMask({0, 0}), how);
  EXPECT_EQ(Bytes(changed, 1), (std::vector<int>{100, 100}));
}

TEST(SelectionBlend, MaskPlacementAreaAndFormats) {
  // A layer at x = 2 over a 4-wide mask: layer columns 0 and 1 read mask
  // columns 2 and 3; column 2 lies beyond the mask and keeps out's value.
  {
    Row target({10, 10, 10}, pf32bit);
    ApplyLayerInsideSelection(Row({250, 250, 250}, pf32bit), target, GreyMask({0, 0, 255, 51}), 2, 0);
    EXPECT_EQ(Bytes(target, 0), (std::vector<int>{10, 202, 10})) << "(204 x 250 + 51 x 10) div 255";
    EXPECT_EQ(Bytes(target, 3), (std::vector<int>{10, 202, 10})) << "the 4th byte blends too";
  }
  // A preview at half size, its column x reading mask column round(2x + 1).
  {
    Row changed({200, 200, 200, 200});
    TSelectionBlend how;
    how.Area = {0, 0, 4, 1};
    how.MaskScale = 0.5;
    how.MaskOffset = {1, 0};
    BlendThroughSelectionMask(changed, Row({0, 0, 0, 0}), changed, GreyMask({0, 255, 0, 255, 0, 0, 0, 255}), how);
    EXPECT_EQ(Bytes(changed, 0), (std::vector<int>{0, 0, 200, 0})) << "mask columns 1, 3, 5, 7";
  }
  // The area limits the blend; a colour mask is read by its red byte.
  {
    Row target({100, 100, 100});
    TBitmap colourMask(3, 1, pf24bit);
    const uint8_t bgr[9] = {255, 255, 0, 0, 0, 255, 0, 0, 0};  // red 0, 255, 0
    std::memcpy(colourMask.ScanLine(0), bgr, 9);
    ApplyInsideSelection(Row({200, 200, 200}), target, colourMask, {0, 0, 2, 1});
    EXPECT_EQ(Bytes(target, 0), (std::vector<int>{200, 100, 100})) << "column 2 lies outside the area";
  }
  // A mask or a picture of a format the blend does not read changes nothing.
  {
    Row target({100, 100});
    TBitmap oneBit(2, 1, pf1bit);
    ApplyInsideSelection(Row({200, 200}), target, oneBit, {0, 0, 2, 1});
    EXPECT_EQ(Bytes(target, 0), (std::vector<int>{100, 100}));
    Row target24({100, 100});
    ApplyLayerInsideSelection(Row({200, 200}, pf32bit), target24, GreyMask({0, 0}), 0, 0);
    EXPECT_EQ(Bytes(target24, 0), (std::vector<int>{100, 100})) << "the layer blend wants 32-bit pictures";
  }
}

TEST(SelectionBlend, BandsGiveTheSingleThreadResult) {
  const int w = 613, h = 419;
  TBitmap changed(w, h, pf32bit), unchanged(w, h, pf24bit), mask(w + 40, h + 30, pf8bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) changed.ScanLine(y)[x * 4 + c] = uint8_t((x * 7 + y * 3 + c * 50) & 255);
      for (int c = 0; c < 3; ++c) unchanged.ScanLine(y)[x * 3 + c] = uint8_t((x ^ y) + c * 30);
    }
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) mask.ScanLine(y)[x] = uint8_t(x * y);
  std::vector<uint8_t> cells(size_t(w) * size_t(h));
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = uint8_t(i % 7 == 0);
  for (TCellRule rule : {TCellRule::MaskOnly, TCellRule::UnsetKeepsUnchanged, TCellRule::SetTakesChanged}) {
    TSelectionBlend how;
    how.Area = {5, 3, w - 2, h - 1};
    how.MaskScale = 0.9;
    how.MaskOffset = {-3, 4};
    how.Cells = cells.data();
    how.CellsWidth = w;
    how.CellsHeight = h;
    how.Rule = rule;
    TBitmap many, one;
    many.Assign(changed);
    one.Assign(changed);
    BlendThroughSelectionMask(changed, unchanged, many, mask, how);
    {
      TParallelLimit single(1);
      BlendThroughSelectionMask(changed, unchanged, one, mask, how);
    }
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(many.ScanLine(y), one.ScanLine(y), size_t(w) * 4)) << "rule " << int(rule) << " row " << y;
  }
}

}  // namespace
