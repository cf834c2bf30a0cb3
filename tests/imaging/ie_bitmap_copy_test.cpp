// Copies, rectangle copies, size changes, fills and the alpha channel.
#include <gtest/gtest.h>

#include <string>

#include "ie_bitmap_fixtures.h"
#include "imaging/dib_containers.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_mask.h"
#include "imaging/ie_routines.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

using namespace iefix;

namespace {

// A w x h ieGray8 picture whose pixel (x, y) is 10 y + x.
std::unique_ptr<TIEBitmap> Numbered(Place place, int w, int h) {
  // Values stay within a byte only while 10 (h - 1) + (w - 1) is at most 255, because the uint8_t
  // cast wraps larger sums. The sizes used here go up to 4 x 3, so the largest value is 23.
  auto b = MakeIn(place, w, h, ieGray8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelByte(x, y, uint8_t(10 * y + x));
  return b;
}

// Writes each row as decimal bytes followed by "/", so a 2 x 2 Numbered picture reads "0 1/10
// 11/". The tests call it only on ieGray8 pictures, whose pixels GetPixelByte reads one byte each.
std::string Dump(TIEBitmap& b) {
  std::string s;
  for (int y = 0; y < b.GetHeight(); ++y) {
    // A space goes only between columns, so a row never ends in a space before its "/".
    for (int x = 0; x < b.GetWidth(); ++x) s += std::to_string(b.GetPixelByte(x, y)) + (x + 1 < b.GetWidth() ? " " : "");
    s += "/";
  }
  return s;
}

}  // namespace

// Traces of the cases below. A negative dx of -2 skips two source columns, so source columns 2 and
// 3 land at destination columns 0 and 1. A negative sx only moves the start to 0 and keeps the
// width of 2. A start past an edge (dx 3, dy 7, sx 4) moves onto the last column or row, and the
// width is then cut to what fits there. With dx -5 and w 3, nothing is left to copy.
TEST(IEBitmapCopy, CopyRectToClipsToBothPictures) {
  // Source 4 x 3 numbered 10y + x; destination 3 x 3 filled with 0.
  struct Case {
    const char* what;
    int sx, sy, dx, dy, w, h;
    const char* expected;
  } cases[] = {
      {"inside", 1, 1, 0, 0, 2, 2, "11 12 0/21 22 0/0 0 0/"},
      {"clipped by the destination", 0, 0, 1, 1, 4, 4, "0 0 0/0 0 1/0 10 11/"},
      {"negative destination x starts inside the source", 0, 0, -2, 0, 4, 1, "2 3 0/0 0 0/0 0 0/"},
      {"negative destination y", 0, 0, 0, -1, 2, 3, "10 11 0/20 21 0/0 0 0/"},
      {"negative source x starts at source column 0", -1, 0, 0, 0, 2, 1, "0 1 0/0 0 0/0 0 0/"},
      {"destination start beyond the right edge moves onto the last column", 0, 0, 3, 0, 2, 2,
       "0 0 0/0 0 10/0 0 0/"},
      {"destination start beyond the bottom moves onto the last row", 0, 0, 0, 7, 2, 2, "0 0 0/0 0 0/0 1 0/"},
      {"source start beyond the source moves onto its last column", 4, 0, 0, 0, 2, 2, "3 0 0/13 0 0/0 0 0/"},
      {"nothing left after clipping", 0, 0, -5, 0, 3, 1, "0 0 0/0 0 0/0 0 0/"},
      {"zero width", 0, 0, 0, 0, 0, 2, "0 0 0/0 0 0/0 0 0/"},
  };
  // Every case runs in memory and in a temporary file. Each case gets a fresh source and
  // destination, so no case sees another's writes.
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (const Case& c : cases) {
      auto src = Numbered(place, 4, 3);
      auto dst = MakeIn(place, 3, 3, ieGray8);
      // Zeroing the destination makes every cell the copy did not reach read 0 in the dump.
      dst->Fill(0);
      src->CopyRectTo(dst.get(), c.sx, c.sy, c.dx, c.dy, c.w, c.h);
      EXPECT_EQ(Dump(*dst), c.expected) << c.what << " (" << PlaceName(place) << ")";
    }
  }
  // Merging alpha clips the same way.
  auto a = MakeIn(Place::Memory, 2, 1, ieRGB24);
  a->SetAlphaAt(0, 0, 90);
  a->SetAlphaAt(1, 0, 80);
  auto b = MakeIn(Place::Memory, 3, 1, ieRGB24);
  b->GetAlphaChannel()->Fill(0);
  // dx 5 is past the 3-wide destination, so it moves onto column 2 and the width is cut to 1. Only
  // a's column 0 (alpha 90) merges there, and it beats the 0 already in place; b's column 0 stays
  // 0.
  a->MergeAlphaRectTo(b.get(), 0, 0, 5, 0, 2, 1);
  EXPECT_EQ(b->GetAlphaAt(0, 0), 0);
  EXPECT_EQ(b->GetAlphaAt(2, 0), 90) << "a start beyond the edge merges onto the last column";
}

TEST(IEBitmapCopy, CopyRectToBetweenLayouts) {
  // ieBW1 to ieBW1 by bit runs, to ieRGB24 expanded; other pairs copy nothing.
  auto bw = MakeIn(Place::Memory, 10, 1, ieBW1);
  bw->Fill(0);
  // The row now reads 0101100001.
  for (int x : {1, 3, 4, 9}) bw->SetPixelBW(x, 0, true);
  auto bw2 = MakeIn(Place::TempFile, 12, 1, ieBW1);
  bw2->Fill(1);
  // The copy lands on a row of ones, so only destination bit 6 (source bit 2) becomes 0.
  bw->CopyRectTo(bw2.get(), 1, 0, 5, 0, 4, 1);  // bits 1..4 (1 0 1 1) to 5..8
  std::string bits;
  for (int x = 0; x < 12; ++x) bits += bw2->GetPixelBW(x, 0) ? '1' : '0';
  EXPECT_EQ(bits, "111111011111");

  auto rgb = MakeIn(Place::Memory, 3, 1, ieRGB24);
  rgb->Fill(clRed);
  // The first two black-and-white pixels expand to black and white, and column 2 keeps its red.
  // TIERGB lists blue first, matching the stored cell bytes, so red reads {0, 0, 255}.
  bw->CopyRectTo(rgb.get(), 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(rgb->GetPixelRGB24(0, 0), (TIERGB{0, 0, 0}));
  EXPECT_EQ(rgb->GetPixelRGB24(1, 0), (TIERGB{255, 255, 255}));
  EXPECT_EQ(rgb->GetPixelRGB24(2, 0), (TIERGB{0, 0, 255}));

  auto grey = MakeIn(Place::Memory, 3, 1, ieGray8);
  grey->Fill(5);
  // ieRGB24 to ieGray8 is not one of the copied pairs, so every cell keeps its 5.
  rgb->CopyRectTo(grey.get(), 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(Dump(*grey), "5 5 5/");

  auto rgb48 = MakeIn(Place::Memory, 2, 1, ieRGB48);
  rgb48->SetPixelRGB48(1, 0, TIERGB48{1, 2, 3});
  auto rgb48b = MakeIn(Place::TempFile, 2, 1, ieRGB48);
  rgb48b->Fill(0);
  // Copies source column 1 onto destination column 0, from a picture in memory to one in a
  // temporary file.
  rgb48->CopyRectTo(rgb48b.get(), 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(rgb48b->GetPixelRGB48(0, 0), (TIERGB48{1, 2, 3}));
}

// Merging keeps the larger alpha in each cell: 200 beats 100, and 50 beats 10.
TEST(IEBitmapCopy, MergeAlphaKeepsTheLarger) {
  auto a = MakeIn(Place::Memory, 2, 1, ieRGB24);
  auto b = MakeIn(Place::Memory, 2, 1, ieRGB24);
  a->SetAlphaAt(0, 0, 200);
  a->SetAlphaAt(1, 0, 10);
  b->SetAlphaAt(0, 0, 100);
  b->SetAlphaAt(1, 0, 50);
  a->MergeAlphaRectTo(b.get(), 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(b->GetAlphaAt(0, 0), 200);
  EXPECT_EQ(b->GetAlphaAt(1, 0), 50);
}

// The h and v arguments of Resize place the old content: 0 at the left or top, 1 centred, 2 at the
// right or bottom. Added cells take the background value 9.
TEST(IEBitmapCopy, ResizeAlignsTheOldContent) {
  struct Case {
    int nw, nh, h, v;
    const char* expected;
  } cases[] = {
      // 2 x 2 picture "0 1 / 10 11", background 9.
      {4, 2, 1, 0, "9 0 1 9/9 10 11 9/"},
      {4, 2, 2, 0, "9 9 0 1/9 9 10 11/"},
      {4, 2, 0, 0, "0 1 9 9/10 11 9 9/"},
      {2, 3, 0, 2, "9 9/0 1/10 11/"},
      {1, 1, 2, 2, "11/"},
      {1, 2, 1, 0, "0/10/"},  // d = 1: d div 2 = 0 keeps column 0
  };
  // The platform bitmap place is included here, so Resize is checked on all three kinds of
  // storage.
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    for (const Case& c : cases) {
      auto b = Numbered(place, 2, 2);
      // For a shrink, the old content is cut the same way it is placed. In the 1 x 2 centred case
      // the width shrinks by 1, and 1 div 2 = 0 keeps column 0; in the 1 x 1 case, right and
      // bottom alignment keep 11.
      b->Resize(c.nw, c.nh, 9, 255, c.h, c.v);
      EXPECT_EQ(b->GetWidth(), c.nw);
      EXPECT_EQ(Dump(*b), c.expected) << c.nw << "x" << c.nh << " h" << c.h << " v" << c.v << " " << PlaceName(place);
    }
  }
}

// Centring 10 columns in 20 puts the old ones at (20 - 10) / 2 = 5 through 14. The added cells
// take clBlue, which reads {255, 0, 0}, and alpha 0, while the old columns keep their white and
// their 200.
TEST(IEBitmapCopy, ResizeCentresTenColumnsInTwenty) {
  auto b = MakeIn(Place::Memory, 10, 10, ieRGB24);
  b->Fill(clWhite);
  b->GetAlphaChannel()->Fill(200);
  b->Resize(20, 10, clBlue, 0, 1, 0);
  for (int x = 0; x < 20; ++x) {
    const bool old = x >= 5 && x <= 14;
    EXPECT_EQ(b->GetPixelRGB24(x, 3), old ? (TIERGB{255, 255, 255}) : (TIERGB{255, 0, 0})) << "column " << x;
    EXPECT_EQ(b->GetAlphaAt(x, 3), old ? 200 : 0) << "alpha column " << x;
  }
}

// A same-size Resize keeps the full mark whatever alpha value is passed. Growing with alpha 0 adds
// transparent cells, so the mark goes. Shrinking clears the mark even though no cell is added and
// the alpha value is 255.
TEST(IEBitmapCopy, ResizeKeepsTheFullMarkOfAnUnchangedAlphaChannel) {
  struct Case {
    int nw, nh, alphaValue;
    bool full;
  } cases[] = {
      {4, 3, 0, true},     // same size: nothing changes
      {4, 3, 255, true},
      {6, 3, 0, false},    // grown: transparent cells added
      {4, 5, 0, false},
      {2, 3, 255, false},  // a size change clears the mark
  };
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    for (const Case& c : cases) {
      auto b = Numbered(place, 4, 3);
      // The alpha channel created for a picture without one starts full.
      ASSERT_TRUE(b->GetAlphaChannel()->Full());
      b->Resize(c.nw, c.nh, 9, c.alphaValue, 1, 1);
      EXPECT_EQ(b->GetAlphaChannel()->Full(), c.full)
          << c.nw << "x" << c.nh << " alpha " << c.alphaValue << " " << PlaceName(place);
      // A same-size Resize must also leave every pixel where it was.
      if (c.nw == 4 && c.nh == 3) {
        EXPECT_EQ(Dump(*b), "0 1 2 3/10 11 12 13/20 21 22 23/") << PlaceName(place);
      }
    }
  }
}

// Growing 3 x 2 to 5 x 3 one dimension at a time keeps pixel (2, 1), palette entry 7 and alpha (1,
// 1). The alpha plane widens along with the picture.
TEST(IEBitmapCopy, SetWidthKeepsPixelsPaletteAndAlpha) {
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    auto b = MakeIn(place, 3, 2, iePalette8);
    b->SetPaletteEntry(7, 0x112233);
    b->Fill(7);
    b->SetAlphaAt(1, 1, 40);
    b->SetWidth(5);
    b->SetHeight(3);
    EXPECT_EQ(b->GetWidth(), 5) << PlaceName(place);
    EXPECT_EQ(b->GetHeight(), 3) << PlaceName(place);
    EXPECT_EQ(b->GetPaletteEntry(7), TIERGB::FromPacked(0x112233)) << PlaceName(place);
    EXPECT_EQ(b->GetPixelByte(2, 1), 7) << PlaceName(place);
    EXPECT_EQ(b->GetAlphaChannel()->GetWidth(), 5);
    EXPECT_EQ(b->GetAlphaAt(1, 1), 40) << PlaceName(place);
  }
}

// Fill takes a double and stores it in the layout's own cell; 3.9 truncates to 3 in iePalette8.
// ieRGB48 widens each byte by 257, so RGB(1, 2, 3) becomes words 257, 514 and 771. Full is set
// only by the layout's top value: 255, 65535, white or 1.0.
TEST(IEBitmapFill, FillStoresPerLayoutAndSetsFull) {
  struct Case {
    TIEPixelLayout layout;
    double value;
    std::vector<uint8_t> cell;
    bool full;
  } cases[] = {
      {ieGray8, 255, {255}, true},
      {ieGray8, 128, {128}, false},
      {iePalette8, 3.9, {3}, false},
      {ieGray16, 65535, Bytes16({65535}), true},
      {ieGray16, 0x1234, Bytes16({0x1234}), false},
      {ieRGB24, clRed, {0, 0, 255}, false},
      {ieRGB24, clWhite, {255, 255, 255}, true},
      {ie32f, 0.5, BytesF(0.5f), false},
      {ie32f, 1.0, BytesF(1.0f), true},
      {ieCMYK, RGB(200, 100, 50), {255, 127, 63, 200}, false},
      {ieCMYK, clWhite, {255, 255, 255, 255}, true},
      {ieRGB48, RGB(1, 2, 3), Bytes16({257, 514, 771}), false},
      {ieCIELab, clBlack, {0, 0, 0}, false},
  };
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (const Case& c : cases) {
      auto b = MakeIn(place, 3, 2, c.layout);
      b->Fill(c.value);
      // Reads cell (2, 1), the last cell of the 3 x 2 picture.
      EXPECT_EQ(CellBytes(*b, 2, 1), c.cell) << LayoutName(c.layout) << " " << c.value;
      EXPECT_EQ(b->Full(), c.full) << LayoutName(c.layout) << " " << c.value;
    }
  }
  auto bw = MakeIn(Place::Memory, 3, 1, ieBW1);
  // For ieBW1, 1 is the top value, so the picture is marked full.
  bw->Fill(1);
  EXPECT_TRUE(bw->Full());
  EXPECT_TRUE(bw->GetPixelBW(2, 0));
}

TEST(IEBitmapFill, FillOfAnEmptyPictureStillSetsFullFromTheValue) {
  struct Case {
    int w, h;
    TIEPixelLayout layout;
  } cases[] = {{0, 0, ieGray8}, {0, 4, ieGray8}, {3, 0, ieRGB24}, {0, 0, ie32f}};
  for (Place place : {Place::Memory, Place::TempFile}) {
    for (const Case& c : cases) {
      auto b = MakeIn(place, c.w, c.h, c.layout);
      ASSERT_TRUE(b->IsEmpty());
      // The top value per layout: white for ieRGB24, 1.0 for ie32f, 255 otherwise.
      const double top = c.layout == ieRGB24 ? double(clWhite) : c.layout == ie32f ? 1.0 : 255.0;
      b->Fill(top);
      EXPECT_TRUE(b->Full()) << PlaceName(place) << " " << c.w << "x" << c.h << " " << LayoutName(c.layout);
      b->Fill(0);
      EXPECT_FALSE(b->Full()) << PlaceName(place) << " " << c.w << "x" << c.h << " " << LayoutName(c.layout);
    }
  }
  // The alpha channel of an empty picture is a 0 x 0 plane filled with 255.
  TIEBitmap empty;
  // Even with no pixels, the picture hands out an alpha plane instead of nullptr.
  ASSERT_NE(empty.GetAlphaChannel(), nullptr);
  EXPECT_TRUE(empty.GetAlphaChannel()->Full());
}

TEST(IEBitmapFill, FillRectClipsAndTruncatesFloats) {
  auto f = MakeIn(Place::Memory, 3, 1, ie32f);
  f->Fill(0.5);
  EXPECT_FLOAT_EQ(f->GetPixelFloat(0, 0), 0.5f);
  // FillRect takes inclusive corners, so this fills only cell (1, 0). In ie32f the 0.5 is stored
  // truncated, and the cell reads 0.
  f->FillRect(1, 0, 1, 0, 0.5);
  EXPECT_FLOAT_EQ(f->GetPixelFloat(1, 0), 0.0f);

  auto g = Numbered(Place::TempFile, 3, 3);
  // The corners clip to columns 0 through 1 and rows 1 through 2, so four cells become 0.
  g->FillRect(-4, 1, 1, 9, 0);
  EXPECT_EQ(Dump(*g), "0 1 2/0 0 12/0 0 22/");
  g->FillRect(0, 2, 2, 1, 5);  // y2 < y1: nothing
  EXPECT_EQ(Dump(*g), "0 1 2/0 0 12/0 0 22/");

  auto bw = MakeIn(Place::Memory, 10, 1, ieBW1);
  bw->Fill(1);
  // Inclusive columns 2 through 8 clear seven bits.
  bw->FillRect(2, 0, 8, 0, 0);
  std::string bits;
  for (int x = 0; x < 10; ++x) bits += bw->GetPixelBW(x, 0) ? '1' : '0';
  EXPECT_EQ(bits, "1100000001");
}

TEST(IEBitmapAlpha, AddStripAndFull) {
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    auto b = MakeIn(place, 3, 2, ieRGB24);
    EXPECT_FALSE(b->HasAlphaChannel());
    // Reading alpha from a picture without a channel answers 255 and creates the channel, which
    // the next line relies on.
    EXPECT_EQ(b->GetAlphaAt(2, 1), 255) << "a missing channel reads opaque";
    ASSERT_TRUE(b->HasAlphaChannel());
    TIEBitmap* a = b->GetAlphaChannel();
    EXPECT_TRUE(a->Full());
    EXPECT_TRUE(a->IsAlphaPlane());
    EXPECT_EQ(a->GetPixelFormat(), ieGray8);
    // The alpha plane never lives in a platform bitmap, even when its picture does.
    EXPECT_NE(a->Location(), ieTBitmap);
    EXPECT_EQ(a->GetAlphaChannel(), nullptr) << "an alpha plane has no alpha of its own";
    b->SetAlphaAt(0, 0, 254);
    // Writing a value below 255 through the picture clears the plane's full mark.
    EXPECT_FALSE(a->Full());
    a->SetPixelByte(0, 0, 255);
    // SyncAlphaFull recomputes the mark from the plane's bytes; with no byte below 255 it is set
    // again.
    SyncAlphaFull(a);
    EXPECT_TRUE(a->Full());
    b->RemoveAlphaChannel();
    EXPECT_FALSE(b->HasAlphaChannel());
  }
}

// Assign copies pixels, the alpha plane and its full mark into each place. clLime reads {0, 255,
// 0}.
TEST(IEBitmapAlpha, AssignCarriesAlphaAndFull) {
  auto src = MakeIn(Place::TempFile, 4, 2, ieRGB24);
  src->Fill(clLime);
  src->GetAlphaChannel();  // full
  for (Place place : {Place::Memory, Place::TempFile, Place::Platform}) {
    auto dst = EmptyIn(place);
    dst->Assign(src.get());
    EXPECT_EQ(dst->GetPixelRGB24(3, 1), (TIERGB{0, 255, 0})) << PlaceName(place);
    ASSERT_TRUE(dst->HasAlphaChannel()) << PlaceName(place);
    EXPECT_TRUE(dst->GetAlphaChannel()->Full()) << PlaceName(place);
  }
  src->SetAlphaAt(1, 1, 3);
  auto dst = EmptyIn(Place::Memory);
  dst->Assign(src.get());
  EXPECT_EQ(dst->GetAlphaAt(1, 1), 3);
  EXPECT_FALSE(dst->GetAlphaChannel()->Full());
  // AssignImage keeps the destination's own alpha and clears Full.
  auto other = MakeIn(Place::Memory, 4, 2, ieRGB24);
  other->SetAlphaAt(0, 0, 77);
  // AssignImage takes only the image, so other keeps its own alpha of 77.
  other->AssignImage(src.get());
  EXPECT_EQ(other->GetAlphaAt(0, 0), 77);
  EXPECT_FALSE(other->Full());
}

// A platform bitmap cannot hold ieGray16, so Assign converts to ieGray8 by the high byte: 0x8000
// gives 128, and 0xFFFF gives 255.
TEST(IEBitmapAlpha, AssignOntoAPlatformBitmapConvertsWhatItCannotHold) {
  auto src = MakeIn(Place::Memory, 2, 1, ieGray16);
  src->SetPixelWord(0, 0, 0x8000);
  src->SetPixelWord(1, 0, 0xFFFF);
  auto dst = EmptyIn(Place::Platform);
  dst->Assign(src.get());
  EXPECT_EQ(dst->GetPixelFormat(), ieGray8);
  EXPECT_EQ(dst->GetPixelByte(0, 0), 128);
  EXPECT_EQ(dst->GetPixelByte(1, 0), 255);
}

// The layouts a platform bitmap cannot hold are refused by both whole-image
// copies with allocation's message, and the picture stays as it was.
TEST(IEBitmapAlpha, AssignOntoAPlatformBitmapRefusesWhatAllocationRefuses) {
  // Each layout is tried with Assign and with AssignImage. The destination is first given a known
  // pixel and alpha value, so any partial change would show.
  for (TIEPixelLayout l : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    auto src = MakeIn(Place::Memory, 3, 2, l);
    src->Fill(0);
    for (bool image : {false, true}) {
      auto dst = MakeIn(Place::Platform, 1, 1, ieRGB24);
      dst->SetPixelRGB24(0, 0, TIERGB{1, 2, 3});
      dst->SetAlphaAt(0, 0, 40);
      const std::string what = std::string(LayoutName(l)) + (image ? " AssignImage" : " Assign");
      try {
        if (image)
          dst->AssignImage(src.get());
        else
          dst->Assign(src.get());
        // Reached only when no exception was thrown.
        ADD_FAILURE() << what << " copied onto a platform bitmap";
      } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), std::string(LayoutName(l)) + " pixel format not allowed when Location=ieTBitmap")
            << what;
      }
      EXPECT_EQ(dst->GetPixelFormat(), ieRGB24) << what;
      EXPECT_EQ(dst->GetWidth(), 1) << what;
      EXPECT_EQ(dst->GetPixelRGB24(0, 0), (TIERGB{1, 2, 3})) << what;
      ASSERT_TRUE(dst->HasAlphaChannel()) << what;
      EXPECT_EQ(dst->GetAlphaAt(0, 0), 40) << what;
    }
  }
}

// An empty picture has no byte below 255: its full mark is set, whatever it was.
TEST(IEBitmapAlpha, SyncAlphaFullOfAnEmptyPictureIsFull) {
  for (Place place : {Place::Memory, Place::TempFile}) {
    auto b = EmptyIn(place);
    // The mark is cleared first, so only SyncAlphaFull can set it again.
    b->SetFull(false);
    SyncAlphaFull(b.get());
    EXPECT_TRUE(b->Full()) << PlaceName(place);
  }
}

TEST(IEBitmapCopy, MaskCopiesBothWays) {
  TIEMask m;
  // An 8-bit mask becomes ieGray8, and cells never set read 0.
  m.AllocBits(3, 2, 8);
  m.SetPixel(1, 1, 200);
  m.SetFull(false);
  auto b = EmptyIn(Place::TempFile);
  b->CopyFromTIEMask(&m);
  EXPECT_EQ(b->GetPixelFormat(), ieGray8);
  EXPECT_EQ(b->GetPixelByte(1, 1), 200);
  EXPECT_EQ(b->GetPixelByte(0, 0), 0);
  b->SetPixelByte(2, 0, 9);
  TIEMask back;
  // Copying back keeps 8 bits per pixel and picks up the byte written after the first copy.
  b->CopyToTIEMask(&back);
  EXPECT_EQ(back.BitsPerPixel(), 8);
  EXPECT_EQ(back.GetPixel(2, 0), 9);
  EXPECT_EQ(back.GetPixel(1, 1), 200);

  TIEMask bits;
  // A 1-bit mask becomes ieBW1, bit for bit.
  bits.AllocBits(10, 1, 1);
  bits.SetPixel(9, 0, 1);
  auto bw = EmptyIn(Place::Memory);
  bw->CopyFromTIEMask(&bits);
  EXPECT_EQ(bw->GetPixelFormat(), ieBW1);
  EXPECT_TRUE(bw->GetPixelBW(9, 0));
  EXPECT_FALSE(bw->GetPixelBW(8, 0));
}

TEST(IEBitmapCopy, DibCopy) {
  TIEDibbitmap dib;
  dib.Allocate(2, 2, ieRGB24);
  // Byte 3 of row 1 is the first byte of pixel 1, which TIERGB calls b.
  dib.GetScanline(1)[3] = 0x42;
  auto b = EmptyIn(Place::TempFile);
  b->CopyFromTIEDibbitmap(&dib);
  EXPECT_EQ(b->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(b->GetPixelRGB24(1, 1).b, 0x42);
}

// A DIB whose block could not be had keeps its size without pixels: copying
// from it must neither read its rows nor give up the picture already held.
TEST(IEBitmapCopy, DibWithoutPixelsLeavesPictureAlone) {
  TIEDibbitmap dib;
  dib.AllocDIB(70000, 70000, 24);  // more than the header's 32-bit image size
  ASSERT_EQ(dib.Bits(), nullptr);
  ASSERT_EQ(dib.GetWidth(), 70000);
  auto b = MakeIn(Place::Memory, 2, 1, ieGray8);
  b->SetPixelByte(1, 0, 9);
  // The picture must keep its layout, its width and the 9 it already held.
  b->CopyFromTIEDibbitmap(&dib);
  EXPECT_EQ(b->GetPixelFormat(), ieGray8);
  EXPECT_EQ(b->GetWidth(), 2);
  EXPECT_EQ(b->GetPixelByte(1, 0), 9);
}

TEST(IEBitmapCopy, MoveRectFillsWhatItLeaves) {
  auto b = Numbered(Place::Memory, 3, 2);
  // Moves the inclusive rectangle (0, 0)-(1, 0) so that its top-left lands at (1, 1), then fills
  // the vacated cells with 7. Row 1 becomes 10 0 1, and the first two cells of row 0 become 7.
  b->MoveRect(0, 0, 1, 0, 1, 1, 7);
  EXPECT_EQ(Dump(*b), "7 7 2/10 0 1/");
}

// An all-black picture is both all zero and grey. A single {1, 1, 2} pixel, whose channels differ,
// breaks both.
TEST(IEBitmapCopy, AllZeroAndGreyTests) {
  auto b = MakeIn(Place::Memory, 3, 1, ieRGB24);
  b->Fill(0);
  EXPECT_TRUE(IsAllZeroImage(b.get()));
  EXPECT_TRUE(IsGrayScaleImage(b.get()));
  b->SetPixelRGB24(2, 0, TIERGB{1, 1, 2});
  EXPECT_FALSE(IsAllZeroImage(b.get()));
  EXPECT_FALSE(IsGrayScaleImage(b.get()));
}
