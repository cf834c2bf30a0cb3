// Pictures handing their pixel blocks over instead of copying them: into a
// platform bitmap (MoveToTBitmap), into another picture (TakeImage), and
// rows given back to the system (ReleaseRowMemory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ie_bitmap_fixtures.h"
#include "imaging/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"

using namespace iefix;

namespace {

// Every byte of every row tells its place; the row padding is dirtied too,
// so that a hand-over that kept it would show.
void FillBytes(TIEBitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int i = 0; i < b.GetRowLength(); ++i) row[i] = uint8_t(i * 31 + y * 7 + 1);
  }
  b.ReleaseMappedRows();
}

std::vector<uint8_t> Block(const TBitmap& b) { return std::vector<uint8_t>(b.Bits(), b.Bits() + b.ImageSize()); }

}  // namespace

TEST(IEBitmapHandOver, MovingIntoAPlatformBitmapGivesWhatACopyGivesInEveryLayoutAndPlace) {
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (TIEPixelLayout l : {ieRGB24, ieGray8, iePalette8, ieBW1, ieGray16}) {
      SCOPED_TRACE(std::string(PlaceName(place)) + " " + LayoutName(l));
      auto original = MakeIn(place, 13, 5, l);  // 13 pixels: every layout's rows have padding
      FillBytes(*original);
      if (l == iePalette8) original->SetPaletteEntry(200, 0x123456);

      TBitmap copied;
      original->CopyToTBitmap(&copied);
      const bool inMemory = original->Location() == ieInMemory;
      const uint8_t* block = inMemory ? original->GetScanline(original->GetHeight() - 1) : nullptr;

      TBitmap moved(3, 3, pf32bit);
      original->MoveToTBitmap(moved);
      EXPECT_TRUE(original->IsEmpty()) << "the picture is left empty";
      EXPECT_EQ(moved.Width(), copied.Width());
      EXPECT_EQ(moved.Height(), copied.Height());
      EXPECT_EQ(moved.PixelFormat(), copied.PixelFormat());
      EXPECT_EQ(moved.Palette(), copied.Palette());
      EXPECT_EQ(Block(moved), Block(copied)) << "pixels and zero row padding as a copy leaves them";
      if (inMemory && l != ieGray16) { EXPECT_EQ(moved.Bits(), block) << "the block changed hands"; }
    }
  }
}

TEST(IEBitmapHandOver, CopyingIntoAPlatformBitmapInBandsGivesTheResultOfOneThread) {
  auto picture = MakeIn(Place::Memory, 1500, 700, ieRGB24);
  FillBytes(*picture);
  TBitmap many, one;
  picture->CopyToTBitmap(&many);
  {
    TParallelLimit limit(1);
    picture->CopyToTBitmap(&one);
  }
  EXPECT_EQ(Block(many), Block(one));
  EXPECT_EQ(many.ScanLine(699)[4499], picture->GetScanline(699)[4499]);
  EXPECT_THROW(MakeIn(Place::Memory, 2, 2, ieCMYK)->MoveToTBitmap(many), EInvalidGraphicOperation);
  EXPECT_EQ(many.Width(), 1500) << "a refused layout leaves the bitmap as it was";
}

TEST(IEBitmapHandOver, TakeImageCarriesSizeLayoutPaletteAndKeepsItsOwnAlpha) {
  for (Place from : {Place::Memory, Place::TempFile}) {
    SCOPED_TRACE(PlaceName(from));
    auto source = MakeIn(from, 9, 4, iePalette8);
    FillBytes(*source);
    source->SetPaletteEntry(9, 0xABCDEF);
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < 4; ++y) rows.emplace_back(source->GetScanline(y), source->GetScanline(y) + 9);
    source->ReleaseMappedRows();

    auto target = MakeIn(Place::Memory, 30, 30, ieRGB24);
    target->GetAlphaChannel()->SetPixelByte(1, 1, 5);
    target->SetFull(true);
    target->TakeImage(*source);

    EXPECT_TRUE(source->IsEmpty());
    EXPECT_EQ(target->GetWidth(), 9);
    EXPECT_EQ(target->GetHeight(), 4);
    EXPECT_EQ(target->GetPixelFormat(), iePalette8);
    EXPECT_EQ(target->GetRowLength(), 12);
    EXPECT_EQ(target->GetPaletteEntry(9).Packed(), 0xABCDEFu);
    EXPECT_FALSE(target->Full());
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(std::vector<uint8_t>(target->GetScanline(y), target->GetScanline(y) + 9), rows[size_t(y)]) << y;
    ASSERT_TRUE(target->HasAlphaChannel()) << "as AssignImage, the alpha channel stays";
    EXPECT_EQ(target->GetAlphaChannel()->GetPixelByte(1, 1), 5);
  }
}

// A picture never allocated keeps its pixels in memory or in a temporary
// file by the size it gets: one that would be in memory takes the block as
// it is, one past its file threshold copies it into its file. The alpha
// channel changes hands apart (TakeAlphaChannel).
TEST(IEBitmapHandOver, ANewPictureTakesTheBlockWhereItWouldHoldItInMemory) {
  for (int64_t threshold : {int64_t(1) << 30, int64_t(64)}) {
    SCOPED_TRACE(threshold);
    auto source = MakeIn(Place::Memory, 9, 4, ieRGB24);
    FillBytes(*source);
    source->GetAlphaChannel()->SetPixelByte(2, 3, 7);
    const uint8_t* block = source->GetScanline(3);
    std::vector<uint8_t> firstRow(source->GetScanline(0), source->GetScanline(0) + 27);

    TIEBitmap target;
    target.SetFileThreshold(threshold);
    target.TakeAlphaChannel(*source);
    target.TakeImage(*source);
    EXPECT_TRUE(source->IsEmpty());
    EXPECT_FALSE(source->HasAlphaChannel());
    ASSERT_EQ(target.GetWidth(), 9);
    EXPECT_EQ(target.Location(), threshold > 64 ? ieInMemory : ieTempFile);
    if (threshold > 64) { EXPECT_EQ(target.GetScanline(3), block) << "the block changed hands"; }
    EXPECT_EQ(std::vector<uint8_t>(target.GetScanline(0), target.GetScanline(0) + 27), firstRow);
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.GetAlphaChannel()->GetPixelByte(2, 3), 7);
  }
}

TEST(IEBitmapHandOver, RowsGivenBackReadZeroAndTheOthersStay) {
  // Big enough for memory from the system, whose pages can be given back.
  auto b = MakeIn(Place::Memory, 3000, 800, ieRGB24);
  FillBytes(*b);
  b->ReleaseRowMemory(100, 700);
  const int row = b->GetRowLength();
  // Only whole pages go: rows well inside the range read 0, rows outside
  // keep their bytes.
  for (int y : {110, 400, 690}) {
    const uint8_t* r = b->GetScanline(y);
    EXPECT_EQ(std::count(r, r + row, 0), row) << "row " << y;
  }
  for (int y : {0, 99, 700, 799}) EXPECT_EQ(b->GetScanline(y)[5], uint8_t(5 * 31 + y * 7 + 1)) << "row " << y;

  // Pictures over a platform bitmap or a caller's memory keep everything.
  auto platform = MakeIn(Place::Platform, 3000, 800, ieRGB24);
  FillBytes(*platform);
  platform->ReleaseRowMemory(0, 800);
  EXPECT_EQ(platform->GetScanline(400)[5], uint8_t(5 * 31 + 400 * 7 + 1));
}
