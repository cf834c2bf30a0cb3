// GIF colour tables and extension blocks: the bytes they write, the rules of
// the tables, and extensions that copy through their file form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gif_extensions.h"
#include "formats/gif_image.h"
#include "platform/streams.h"

namespace {

// The whole stream is copied, whatever its position.
std::vector<uint8_t> Bytes(const TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

// Entries are 1..n, never 0, so padding bytes of 0 cannot be mistaken for a colour.
TPalette Greys(int n) {
  TPalette p;
  for (int i = 0; i < n; ++i) p.push_back({uint8_t(i + 1), uint8_t(i + 1), uint8_t(i + 1), 0});
  return p;
}

TEST(GIFColorMap, TablesArePaddedWithBlackToAPowerOfTwo) {
  struct Case {
    int count, bits;
    size_t bytes;
  } cases[] = {{0, 0, 0}, {1, 1, 6}, {2, 1, 6}, {3, 2, 12}, {5, 3, 24}, {129, 8, 768}, {256, 8, 768}};
  for (const Case& c : cases) {
    TGIFImage gif;
    TGIFGlobalColorMap& map = gif.Header().ColorMap();
    map.ImportPalette(Greys(c.count));
    EXPECT_EQ(map.TableBits(), c.bits) << c.count;
    TMemoryStream s;
    map.SaveToStream(s);
    const std::vector<uint8_t> b = Bytes(s);
    ASSERT_EQ(b.size(), c.bytes) << c.count;
    // Entry k fills bytes 3k..3k+2 with k + 1. Every byte past 3 * count is padding black.
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], i < size_t(3 * c.count) ? uint8_t(i / 3 + 1) : 0) << c.count;
  }
}

TEST(GIFColorMap, AddingFindsExistingColoursAndGrowsTheCapacityInSteps) {
  TGIFImage gif;
  TGIFGlobalColorMap& map = gif.Header().ColorMap();
  EXPECT_EQ(map.AddOrFindColor(RGB(1, 2, 3)), 0);
  // The first added colour gives a capacity of 16. Twenty entries raise it to 32, and it grows in
  // powers of two up to 256.
  EXPECT_EQ(map.Capacity(), 16);
  EXPECT_EQ(map.AddOrFindColor(RGB(4, 5, 6)), 1);
  EXPECT_EQ(map.AddOrFindColor(RGB(1, 2, 3)), 0);
  EXPECT_EQ(map.Count(), 2);
  map.ImportPalette(Greys(20));
  EXPECT_EQ(map.Count(), 20);
  EXPECT_EQ(map.Capacity(), 32);
  // RGB(i, 0, 77) never matches a grey, so this adds 236 new entries and fills all 256.
  for (int i = 20; i < 256; ++i) map.AddOrFindColor(RGB(uint8_t(i), 0, 77));
  EXPECT_EQ(map.Capacity(), 256);
  try {
    // A 257th distinct colour throws rather than growing the table.
    map.AddOrFindColor(RGB(0, 1, 0));
    ADD_FAILURE();
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color table overflow");
  }
  // RGB(30, 0, 77) was added when i was 30, so it sits at index 30.
  EXPECT_EQ(map.AddOrFindColor(RGB(30, 0, 77)), 30) << "a colour already there still answers";
}

TEST(GIFColorMap, ColourLookupsOutOfRangeWarnAndAnEmptyTableIsAnError) {
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](const void*, int, const std::string& m) { warnings.push_back(m); };
  TGIFGlobalColorMap& map = gif.Header().ColorMap();
  // An empty table has no entry to fall back on, so any lookup throws.
  EXPECT_THROW(map.ColorAt(0), GIFException);
  map.ImportPalette(Greys(3));
  EXPECT_EQ(map.ColorAt(2), RGB(3, 3, 3));
  // Indices 3 and -1 are outside 0..2. Each answers entry 0 and raises one warning.
  EXPECT_EQ(map.ColorAt(3), RGB(1, 1, 1));
  EXPECT_EQ(map.ColorAt(-1), RGB(1, 1, 1));
  EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid color index", "Invalid color index"}));
  // Duplicates: an unsorted table answers the last one.
  map.ImportPalette({{9, 9, 9, 0}, {5, 5, 5, 0}, {9, 9, 9, 0}});
  // Of the two 9, 9, 9 entries at 0 and 2, the search answers 2. A missing colour answers -1.
  EXPECT_EQ(map.FindColor(RGB(9, 9, 9)), 2);
  EXPECT_EQ(map.FindColor(RGB(8, 9, 9)), -1);
}

TEST(GIFColorMap, SortingByUseRenumbersPixelsAndDropsUnusedEntries) {
  TGIFImage gif;
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->ColorMap().ImportPalette({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}, {40, 0, 0, 0}});
  frame->SetWidth(5);
  frame->SetHeight(1);
  // Index 3 is used three times and index 1 twice; 0 and 2 are unused.
  frame->MutablePixels() = {1, 3, 3, 1, 3};
  auto* gce = new TGIFGraphicControlExtension(frame.get());
  frame->Extensions().Add(std::unique_ptr<TGIFExtension>(gce));
  gce->SetTransparentColorIndex(1);
  TGIFSubImage* f = frame.get();
  gif.AddFrame(std::move(frame));
  // Old 3 (40, 0, 0) becomes 0 and old 1 (20, 0, 0) becomes 1; entries 0 and 2 go. Old 1 maps to
  // new 1, so the transparent index reads 1 whether or not it is renumbered.
  ASSERT_TRUE(f->ColorMap().SortByUse());
  EXPECT_EQ(f->ColorMap().Count(), 2);
  EXPECT_EQ(f->ColorMap().ColorAt(0), RGB(40, 0, 0));
  EXPECT_EQ(f->ColorMap().ColorAt(1), RGB(20, 0, 0));
  EXPECT_EQ(f->Pixels(), (std::vector<uint8_t>{1, 0, 0, 1, 0}));
  EXPECT_EQ(gce->TransparentColorIndex(), 1);
  EXPECT_TRUE(f->ColorMap().Optimized());
  EXPECT_EQ(f->FormatVersion(), gv89a);
}

// A palette made before sorting lists the entries in their old order: the
// renumbered pixels would be drawn in the wrong colours with it.
TEST(GIFColorMap, SortingDropsThePaletteMadeInTheOldOrder) {
  for (const bool global : {false, true}) {
    TGIFImage gif;
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    // The same table contents are sorted once as the image's global table and once as the frame's
    // own table.
    TGIFColorMap& map = global ? static_cast<TGIFColorMap&>(gif.Header().ColorMap()) : frame->ColorMap();
    map.ImportPalette({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}});
    frame->SetWidth(4);
    frame->SetHeight(1);
    // Index 2 is used three times, 1 once and 0 never. Sorting should give the order 30, 20 and
    // the pixels 0, 0, 0, 1.
    frame->MutablePixels() = {2, 2, 2, 1};
    TGIFSubImage* f = frame.get();
    gif.AddFrame(std::move(frame));
    // A null palette handle gives an empty list, which would fail the check of the order before
    // sorting.
    auto reds = [](const TPaletteHandle& p) {
      std::vector<int> r;
      if (p)
        for (const TPaletteEntry& e : *p) r.push_back(e.peRed);
      return r;
    };
    // A palette is fetched before sorting; the second fetch must already follow the sorted order.
    const std::vector<int> before = reds(global ? gif.GetPalette() : f->GetPalette());
    ASSERT_EQ(before, (std::vector<int>{10, 20, 30})) << (global ? "global" : "local");
    ASSERT_TRUE(map.SortByUse());
    // One frame: the unused entry goes in both cases.
    EXPECT_EQ(reds(global ? gif.GetPalette() : f->GetPalette()), (std::vector<int>{30, 20}))
        << (global ? "global" : "local");
    EXPECT_EQ(f->Pixels(), (std::vector<uint8_t>{0, 0, 0, 1})) << (global ? "global" : "local");
  }
}

// A frame without pixels uses none of its entries: packing drops them all.
TEST(GIFColorMap, SortingAFrameWithoutPixelsEmptiesItsTable) {
  TGIFImage gif;
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->ColorMap().ImportPalette({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}});
  TGIFSubImage* f = frame.get();
  gif.AddFrame(std::move(frame));
  // With no pixels, all three entries are unused. The table ends empty with 0 table bits.
  ASSERT_TRUE(f->ColorMap().SortByUse());
  EXPECT_EQ(f->ColorMap().Count(), 0);
  EXPECT_EQ(f->ColorMap().TableBits(), 0);
}

// The global table is ordered by the first frame's uses alone; every frame
// drawing with it is renumbered, a frame with its own table is left alone.
TEST(GIFColorMap, SortingTheGlobalTableFollowsTheFirstFrame) {
  TGIFImage gif;
  TGIFGlobalColorMap& map = gif.Header().ColorMap();
  map.ImportPalette({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}});
  auto addFrame = [&](std::vector<uint8_t> pixels, bool ownTable) {
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    if (ownTable) frame->ColorMap().ImportPalette({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
    frame->SetWidth(int(pixels.size()));
    frame->SetHeight(1);
    frame->MutablePixels() = std::move(pixels);
    TGIFSubImage* f = frame.get();
    gif.AddFrame(std::move(frame));
    return f;
  };
  // First frame: 2 is used most, then 0; the second frame uses 1 far more
  // often, which must not change the order.
  TGIFSubImage* first = addFrame({2, 2, 0}, false);
  // Under that mapping these pixels become 2, 2, 2, 2, 2, 1, 0, although 1 is this frame's most
  // used index.
  TGIFSubImage* second = addFrame({1, 1, 1, 1, 1, 0, 2}, false);
  TGIFSubImage* own = addFrame({0, 1, 2}, true);
  ASSERT_TRUE(map.SortByUse());
  // Entry 20 is unused by the first frame but kept, as other frames share the table.
  EXPECT_EQ(map.Count(), 3) << "several frames: nothing is dropped";
  EXPECT_EQ(map.ColorAt(0), RGB(30, 0, 0));
  EXPECT_EQ(map.ColorAt(1), RGB(10, 0, 0));
  EXPECT_EQ(map.ColorAt(2), RGB(20, 0, 0));
  EXPECT_EQ(first->Pixels(), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(second->Pixels(), (std::vector<uint8_t>{2, 2, 2, 2, 2, 1, 0}));
  EXPECT_EQ(own->Pixels(), (std::vector<uint8_t>{0, 1, 2}));
}

// Without frames nothing is counted: a table of two or more entries keeps
// its order and is marked sorted; one entry or none is nothing to sort.
TEST(GIFColorMap, SortingTheGlobalTableOfAnImageWithoutFrames) {
  struct Case {
    int count;
    bool sorted;
  } cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
  for (const Case& c : cases) {
    TGIFImage gif;
    TGIFGlobalColorMap& map = gif.Header().ColorMap();
    map.ImportPalette(Greys(c.count));
    ASSERT_EQ(gif.Images().Count(), 0);
    EXPECT_EQ(map.SortByUse(), c.sorted) << c.count << " entries";
    EXPECT_EQ(map.Optimized(), c.sorted) << c.count << " entries";
    ASSERT_EQ(map.Count(), c.count) << "nothing is packed without frames";
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(map.ColorAt(i), RGB(uint8_t(i + 1), uint8_t(i + 1), uint8_t(i + 1))) << c.count << " entries, " << i;
  }
}

TEST(GIFExtensions, BlocksAreWrittenAsLaidOut) {
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  frame.ColorMap().ImportPalette(Greys(4));
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](const void*, int, const std::string& m) { warnings.push_back(m); };

  TGIFAppExtNSLoop loop(&frame);
  TMemoryStream a;
  loop.SaveToStream(a);
  // The block is introducer 33, label 255, size 11, then the 11-byte identifier. Next comes a
  // 3-byte sub-block: id 1 and the loop count 0 as two little-endian bytes. The terminator 0 ends
  // it.
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{33, 255, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                                            0, 0, 0}));

  TGIFGraphicControlExtension gce(&frame);
  // Constructing the extension on &frame makes it the frame's graphic control extension, though it
  // was never added to the list.
  EXPECT_EQ(frame.GraphicControlExtension(), &gce);
  gce.SetTransparent(true);
  gce.SetDisposal(2);
  gce.SetDelay(300);
  gce.SetTransparentColorIndex(3);
  EXPECT_TRUE(frame.Transparent());
  TMemoryStream g;
  gce.SaveToStream(g);
  // The packed byte 0x09 is disposal 2 shifted left by 2 (0x08) plus the transparent flag 1. The
  // delay 300 is 0x012C, stored low byte first as 0x2C, 0x01.
  EXPECT_EQ(Bytes(g), (std::vector<uint8_t>{33, 249, 4, 0x09, 0x2C, 0x01, 3, 0}));
  gce.SetTransparentColorIndex(4);
  // With four entries, index 4 is out of range. It is stored as 0 and raises one warning.
  EXPECT_EQ(gce.TransparentColorIndex(), 0);
  EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});

  TGIFTextExtension text(&frame);
  text.Left = 258;
  text.CellWidth = 8;
  text.Text.Add("hi");
  TMemoryStream t;
  text.SaveToStream(t);
  // After label 1 and size 12 come Left 258 as 2, 1, then three zero 16-bit fields. Next are cell
  // width 8, cell height and both colours 0. Finally a 2-byte sub-block "hi" and the terminator.
  EXPECT_EQ(Bytes(t), (std::vector<uint8_t>{33, 1, 12, 2, 1, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 2, 'h', 'i', 0}));
}

TEST(GIFExtensions, LongCommentLinesAreCutIntoSubBlocksAndReadBackAsLines) {
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  TGIFCommentExtension comment(&frame);
  comment.Text.Add(std::string(300, 'x'));
  TMemoryStream s;
  comment.SaveToStream(s);
  const std::vector<uint8_t> b = Bytes(s);
  // 300 characters split into sub-blocks of 255 and 45. Each has a length byte, framed by the 2
  // header bytes and a final 0, so 304 bytes in all.
  ASSERT_EQ(b.size(), 2u + 1 + 255 + 1 + 45 + 1);
  EXPECT_EQ(b[2], 255);
  EXPECT_EQ(b[2 + 256], 45);
  EXPECT_EQ(b.back(), 0);
  s.SetPosition(0);
  TGIFCommentExtension back(&frame);
  back.LoadFromStream(s);
  // Each sub-block is read back as its own line, so one long line returns as two.
  ASSERT_EQ(back.Text.Count(), 2);
  EXPECT_EQ(back.Text[0], std::string(255, 'x'));
  EXPECT_EQ(back.Text[1], std::string(45, 'x'));
}

TEST(GIFExtensions, FrameCopiesCarryEveryExtensionWhole) {
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  frame.ColorMap().ImportPalette(Greys(8));
  auto gce = std::make_unique<TGIFGraphicControlExtension>(&frame);
  gce->SetTransparent(true);
  gce->SetTransparentColorIndex(5);
  frame.Extensions().Add(std::move(gce));
  auto comment = std::make_unique<TGIFCommentExtension>(&frame);
  comment->Text.Add("one");
  comment->Text.Add("two");
  frame.Extensions().Add(std::move(comment));
  auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
  loop->Loops = 7;
  frame.Extensions().Add(std::move(loop));
  auto unknown = std::make_unique<TGIFUnknownAppExtension>(&frame);
  unknown->Identifier = {'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'};
  unknown->Blocks.push_back({{1, 2, 3}});
  frame.Extensions().Add(std::move(unknown));
  frame.Extensions().Add(std::make_unique<TGIFTextExtension>(&frame));

  TGIFSubImage copy(&gif);
  copy.Assign(frame);
  // All five extensions are copied in their order, with the loop at 2 and the unknown block at 3.
  ASSERT_EQ(copy.Extensions().Count(), 5);
  EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(copy.Extensions()[2]), nullptr);
  EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop*>(copy.Extensions()[2])->Loops, 7);
  EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(copy.Extensions()[3]), nullptr);
  ASSERT_NE(copy.GraphicControlExtension(), nullptr);
  // The copy's graphic control extension is a separate object carrying the same index.
  EXPECT_NE(copy.GraphicControlExtension(), frame.GraphicControlExtension());
  EXPECT_EQ(copy.GraphicControlExtension()->TransparentColorIndex(), 5);
  EXPECT_TRUE(copy.Transparent());
  TMemoryStream a, b;
  frame.Extensions().SaveToStream(a);
  copy.Extensions().SaveToStream(b);
  EXPECT_EQ(Bytes(a), Bytes(b));
  // Dropping the graphic control extension takes the transparency with it.
  copy.Extensions().Delete(0);
  EXPECT_EQ(copy.GraphicControlExtension(), nullptr);
  EXPECT_FALSE(copy.Transparent());
}

TEST(GIFExtensions, DamagedBlocksAreRefusedWithTheirReason) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{33, 7, 0}, "Unknown extension type"},
      {{33, 255, 5, 1, 2, 3, 4, 5, 0}, "Unsupported Application Extension block size"},
      {{33, 255, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 2, 0, 0, 0}, "Invalid GIF data"},
      {{33, 254, 10, 'a', 'b'}, "Premature end of data"},
      {{33, 1, 12, 0, 0}, "Premature end of data"},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    TGIFSubImage frame(&gif);
    TMemoryStream s;
    // The stream is rewound so the reader starts at the introducer 33.
    s.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(0);
    try {
      frame.Extensions().LoadFromStream(s);
      ADD_FAILURE() << c.message;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The class each label's block is read by, with the stream just after the
// label; the look-ahead of application blocks leaves the position as it was.
TEST(GIFExtensions, ResolveClassPicksTheReaderOfTheBlock) {
  auto app = [](const char* id, uint8_t size) {
    // Size byte, 11-byte identifier, then one 3-byte sub-block and the end.
    std::vector<uint8_t> b(17, 0);
    b[0] = size;
    std::copy(id, id + 11, b.begin() + 1);
    b[12] = 3;
    b[13] = 1;
    return b;
  };
  struct Case {
    const char* what;
    std::unique_ptr<TGIFExtension> (*resolve)(TGIFSubImage*, TStream&);
    std::vector<uint8_t> after;  // bytes after the label
    uint8_t label;
    bool loop, unknown;
  };
  // Only NETSCAPE2.0 or ANIMEXTS1.0 with block size 11 resolve to the loop class. Any other
  // identifier, size 10, or a stream ending inside the identifier resolves to the unknown
  // application class.
  const std::vector<Case> cases = {
      {"graphic control", TGIFGraphicControlExtension::ResolveClass, {4, 0, 0, 0, 0, 0}, 249, false, false},
      {"plain text", TGIFTextExtension::ResolveClass, {12}, 1, false, false},
      {"comment", TGIFCommentExtension::ResolveClass, {0}, 254, false, false},
      {"netscape loop", TGIFApplicationExtension::ResolveClass, app("NETSCAPE2.0", 11), 255, true, false},
      {"animexts loop", TGIFApplicationExtension::ResolveClass, app("ANIMEXTS1.0", 11), 255, true, false},
      {"other application", TGIFApplicationExtension::ResolveClass, app("XMP DataXMP", 11), 255, false, true},
      {"netscape key differing in the code", TGIFApplicationExtension::ResolveClass, app("NETSCAPE2.1", 11), 255,
       false, true},
      {"block size not 11", TGIFApplicationExtension::ResolveClass, app("NETSCAPE2.0", 10), 255, false, true},
      {"cut short", TGIFApplicationExtension::ResolveClass, {11, 'N', 'E'}, 255, false, true},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    TGIFSubImage frame(&gif);
    TMemoryStream s;
    const uint8_t lead[2] = {33, c.label};
    s.WriteBuffer(lead, 2);
    s.WriteBuffer(c.after.data(), int64_t(c.after.size()));
    // Position 2 is just past the label, where ResolveClass expects the stream.
    s.SetPosition(2);
    const std::unique_ptr<TGIFExtension> e = c.resolve(&frame, s);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->ExtensionLabel(), c.label) << c.what;
    // Even the cut-short case leaves the position at 2, so the chosen class reads the block from
    // its start.
    EXPECT_EQ(s.Position(), 2) << c.what;
    EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop*>(e.get()) != nullptr, c.loop) << c.what;
    EXPECT_EQ(dynamic_cast<TGIFUnknownAppExtension*>(e.get()) != nullptr, c.unknown) << c.what;
    EXPECT_EQ(e->Frame(), &frame) << c.what;
  }
}

}  // namespace
