/*
 * Builds small TIFF files in memory with TiffBuilder, each directory given as entries of tag,
 * field type, count and values, and checks what DecodeTIFFDirectory, WalkTIFFDirectories and
 * CountTIFFPages make of them. The checks cover the image parameters filled into TIOParamsVals,
 * the strip and colour data kept in TTIFFVars, the reported page count, and whether a read is
 * refused through the progress record's abort flag. Several tests patch bytes of the built file so
 * that an EXIF pointer names a later directory and that directory drops out of the page chain. The
 * tag writer tests go the other way: they encode parameters with EncodeTIFF and read them back
 * through the same decoder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageio/io_params.h"
#include "imageio/tiff_directory.h"
#include "imageio/tiff_tag_writer.h"
#include "imaging/exif_tags.h"
#include "imaging/iptc_info.h"
#include "platform/streams.h"
#include "tiff_test_util.h"

using tifftest::E;
using tifftest::TiffBuilder;

namespace {

// Outcome of one directory decode: the returned success, the abort flag the decoder may raise, the
// page count it reports and the per-page variables it fills.
struct Read {
  bool ok = false;
  bool aborted = false;
  int pages = 0;
  TTIFFVars vars;
};

// Points the progress record's abort flag at r.aborted, so a refusal shows both as a false result
// and as a raised flag. The directory object stays local, so only the parameters and vars reach
// the test.
Read Decode(TMemoryStream& s, TIOParamsVals& p) {
  Read r;
  TIEProgressRec rec;
  rec.Aborting = &r.aborted;
  TTIFFDirectory dir;
  r.ok = DecodeTIFFDirectory(s, true, &p, rec, r.pages, r.vars, dir);
  return r;
}

}  // namespace

TEST(TIFFDirectory, MotorolaShortAndLongSizes) {
  TiffBuilder t(false);
  // A big-endian file: ImageWidth (256) as SHORT, ImageLength (257) as LONG, and RowsPerStrip
  // (278) as LONG with every bit set.
  t.Dir({{256, 3, 1, {640}}, {257, 4, 1, {480}}, {278, 4, 1, {0xFFFFFFFF}}});
  TIOParamsVals p;
  const Read r = Decode(t.Stream(), p);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(p.WIDTH, 640);
  EXPECT_EQ(p.HEIGHT, 480);
  EXPECT_EQ(r.vars.RowsPerStrip, 480) << "0xFFFFFFFF means the image height";
}

TEST(TIFFDirectory, BitsPerSampleMustAgree) {
  struct Case {
    std::vector<uint32_t> bits;
    bool ok;
  } cases[] = {{{8, 8, 8}, true}, {{8, 8, 16}, false}, {std::vector<uint32_t>(65, 8), true}, {{}, false}};
  // A long list is compared item by item like a short one.
  cases[3].bits = std::vector<uint32_t>(65, 8);
  // The 65-value case thus disagrees only in its last sample, so a long list is compared to the
  // end like a short one.
  cases[3].bits.back() = 16;
  for (const Case& c : cases) {
    TiffBuilder t(true);
    // ImageWidth is 4 and BitsPerSample (258) is a SHORT list with one value per sample. Any
    // disagreement must return false and raise the abort flag; agreement must leave BITSPERSAMPLE
    // at 8.
    t.Dir({{256, 3, 1, {4}}, {258, 3, uint32_t(c.bits.size()), c.bits}});
    TIOParamsVals p;
    const Read r = Decode(t.Stream(), p);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.aborted, !c.ok);
    if (c.ok) { EXPECT_EQ(p.BITSPERSAMPLE, 8); }
  }
}

TEST(TIFFDirectory, CountingWithoutParametersMeetsNoPage) {
  // Without parameters no page is wanted: the walk only counts, and the page
  // it never met is reported like any missing page.
  TiffBuilder three(true);
  three.Dir({{256, 3, 1, {10}}});
  three.Dir({{256, 3, 1, {20}}});
  three.Dir({{256, 3, 1, {30}}});
  TiffBuilder none(true);
  struct Case {
    TiffBuilder* file;
    int pages;
    bool aborted;
  } cases[] = {{&three, 3, true}, {&none, 0, false}};
  // Three pages and no parameters: the walk ends without its page and raises the flag. A builder
  // with no directories reports zero pages and leaves the flag down, yet the call still returns
  // false.
  for (const Case& c : cases) {
    bool aborted = false;
    TIEProgressRec rec;
    rec.Aborting = &aborted;
    // Starts at -1 so the value checked is the one the walk wrote.
    int pages = -1;
    TTIFFVars vars;
    TTIFFDirectory dir;
    EXPECT_FALSE(DecodeTIFFDirectory(c.file->Stream(), true, nullptr, rec, pages, vars, dir));
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(aborted, c.aborted) << c.pages << " pages";
  }
}

// Worked cases: 118 per centimetre (unit 3) times 2.54 is 299.72, expected as 299. A zero
// numerator is expected to give 300. A zero denominator is expected to leave 5. Inches (unit 2)
// keep 72 as it is.
TEST(TIFFDirectory, ResolutionByUnit) {
  struct Case {
    uint32_t num, den, unit;
    int dpi;
  } cases[] = {{118, 1, 3, 299}, {0, 1, 2, 300}, {72, 1, 2, 72}, {5, 0, 2, 5}};
  for (const Case& c : cases) {
    TiffBuilder t(true);
    t.Dir({{256, 3, 1, {1}}, {282, 5, 1, {c.num, c.den}}, {296, 3, 1, {c.unit}}});
    TIOParamsVals p;
    ASSERT_TRUE(Decode(t.Stream(), p).ok);
    EXPECT_EQ(p.DPIX, c.dpi) << c.num << "/" << c.den << " unit " << c.unit;
  }
}

TEST(TIFFDirectory, PositionsByUnitKeepTheirSign) {
  struct Case {
    uint16_t type;
    int32_t num, den;
    uint32_t unit;
    int pos;
  } cases[] = {
      {5, 5, 1, 3, 12},             // 12.7 truncated
      {10, -254, 100, 3, -6},       // -6.4516 truncated towards zero
      {10, -7, 2, 2, -3},           // -3.5 in inches
      {10, 3, -1, 2, -3},           // a negative denominator
      {5, 0, 1, 2, 0},
      {10, 2000000000, 1, 3, 0},    // 5,080,000,000: no integer holds it
  };
  for (const Case& c : cases) {
    TiffBuilder t(false);
    // XPosition (286) and YPosition (287) get the same value, as RATIONAL (5) or SRATIONAL (10)
    // depending on the case, in a big-endian file.
    t.Dir({{256, 3, 1, {1}},
           {286, c.type, 1, {uint32_t(c.num), uint32_t(c.den)}},
           {287, c.type, 1, {uint32_t(c.num), uint32_t(c.den)}},
           {296, 3, 1, {c.unit}}});
    TIOParamsVals p;
    ASSERT_TRUE(Decode(t.Stream(), p).ok);
    EXPECT_EQ(p.TIFF_XPOS, c.pos) << c.num << "/" << c.den << " unit " << c.unit;
    EXPECT_EQ(p.TIFF_YPOS, c.pos) << c.num << "/" << c.den << " unit " << c.unit;
  }
}

TEST(TIFFDirectory, PagesOfAChainAndAMissingPage) {
  TiffBuilder t(true);
  t.Dir({{256, 3, 1, {10}}});
  t.Dir({{256, 3, 1, {20}}});
  t.Dir({{256, 3, 1, {30}}});
  struct Case {
    int index;
    bool ok;
    int width;
  } cases[] = {{2, true, 30}, {3, false, 0}, {0, true, 10}};
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.TIFF_IMAGEINDEX = c.index;
    const Read r = Decode(t.Stream(), p);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.aborted, !c.ok);
    if (c.ok) { EXPECT_EQ(p.WIDTH, c.width); }
  }
}

TEST(TIFFDirectory, LoopingChainEnds) {
  TiffBuilder t(true);
  // Dir returns the offset of the directory it wrote. LinkLastTo then makes the second directory
  // point back at it, so the count must stop at 2 rather than loop.
  const uint32_t first = t.Dir({{256, 3, 1, {10}}});
  t.Dir({{256, 3, 1, {20}}});
  t.LinkLastTo(first);
  EXPECT_EQ(CountTIFFPages(t.Stream()), 2);
  TiffBuilder none(true);
  EXPECT_EQ(CountTIFFPages(none.Stream()), 0) << "first IFD offset 0: no pages";
}

TEST(TIFFDirectory, AsciiValuesInAndOutOfTheEntry) {
  TiffBuilder t(true);
  // DocumentName's 3 bytes fit the entry's 4-byte value field, while ImageDescription's 6 bytes
  // lie outside it. The expectations differ: the short text keeps its final zero, the long one
  // drops it.
  t.Dir({{256, 3, 1, {1}}, {269, 2, 3, {'A', 'B', 0}}, {270, 2, 6, {'A', 'B', 'C', 'D', 'E', 0}}});
  TIOParamsVals p;
  ASSERT_TRUE(Decode(t.Stream(), p).ok);
  EXPECT_EQ(p.TIFF_DOCUMENTNAME, std::string("AB\0", 3));
  EXPECT_EQ(p.TIFF_IMAGEDESCRIPTION, "ABCDE");
}

TEST(TIFFDirectory, TextsOfAMegabyteOrMoreAreIgnored) {
  struct Case {
    uint32_t bytes;
    bool kept;
  };
  // 1048575 bytes, one under a mebibyte, are taken; 1048576 are not, and the preset "kept" (4
  // characters) stays. Make ends in a zero, so 1048574 characters are expected. XPTitle's bytes
  // are read in pairs, giving 1048575 / 2 = 524287 characters.
  for (const Case& c : {Case{1048575, true}, Case{1048576, false}}) {
    std::vector<uint32_t> ascii(c.bytes, 'a');
    ascii.back() = 0;
    std::vector<uint32_t> wide(c.bytes, 0);
    // Even bytes get 'w' and odd bytes stay zero, giving little-endian 16-bit characters; with an
    // odd count the last byte also stays zero.
    for (size_t i = 0; i + 1 < wide.size(); i += 2) wide[i] = 'w';
    TiffBuilder t(true);
    t.Dir({{256, 3, 1, {1}}, {271, 2, c.bytes, ascii}, {40091, 1, c.bytes, wide}});
    TIOParamsVals p;
    p.EXIF_MAKE = "kept";
    p.EXIF_XPTITLE = u"kept";
    ASSERT_TRUE(Decode(t.Stream(), p).ok);
    EXPECT_EQ(p.EXIF_MAKE.size(), c.kept ? size_t(c.bytes - 1) : 4u) << c.bytes;
    EXPECT_EQ(p.EXIF_XPTITLE.size(), c.kept ? size_t(c.bytes / 2) : 4u) << c.bytes;
  }
}

// A text whose bytes run past the end of the file is not taken: the part the
// file lacks would be whatever the read buffer held.
TEST(TIFFDirectory, TextsRunningPastTheEndOfTheFileKeepTheirValue) {
  struct Case {
    uint16_t tag, type;
    uint32_t count;  // bytes named by the entry; six are in the file
  };
  for (const Case& c : {Case{271, 2, 6}, Case{271, 2, 10}, Case{40091, 1, 6}, Case{40091, 1, 10}}) {
    TiffBuilder t(true);
    // The text is the last entry, so its bytes end the file.
    t.Dir({{256, 3, 1, {1}}, {c.tag, c.type, c.count, {'M', 0, 'a', 0, 'k', 0}}});
    TIOParamsVals p;
    p.EXIF_MAKE = "kept";
    p.EXIF_XPTITLE = u"kept";
    ASSERT_TRUE(Decode(t.Stream(), p).ok);
    // Only a count of 6 matches the bytes present. Make is then expected with its inner zeros but
    // without the last byte, and XPTitle's three pairs read as "Mak". With a count of 10, both
    // keep their preset values.
    const bool whole = c.count == 6;
    if (c.tag == 271)
      EXPECT_EQ(p.EXIF_MAKE, whole ? std::string("M\0a\0k", 5) : std::string("kept")) << c.count;
    else
      EXPECT_EQ(p.EXIF_XPTITLE, whole ? std::u16string(u"Mak") : std::u16string(u"kept")) << c.count;
  }
}

TEST(TIFFDirectory, ColourMapOnlyForOneToSixteenBitsAndWhenComplete) {
  struct Case {
    uint32_t bits, count;
    size_t entries;
  } cases[] = {{1, 6, 2}, {1, 5, 0}, {32, 6, 0}, {1, 9, 2}};
  // One bit per sample needs 2 entries per colour, 3 × 2 = 6 values. Five values are incomplete
  // and 32 bits are out of range, so both give no map. Nine values give two entries, and the three
  // extra values are ignored.
  for (const Case& c : cases) {
    std::vector<uint32_t> map(c.count, 0);
    // Values past red, green and blue are not colours.
    if (c.count >= 6) std::copy_n(std::vector<uint32_t>{0, 65535, 0, 32768, 0, 256}.begin(), 6, map.begin());
    TiffBuilder t(true);
    t.Dir({{256, 3, 1, {1}}, {258, 3, 1, {c.bits}}, {320, 3, c.count, map}});
    TIOParamsVals p;
    const Read r = Decode(t.Stream(), p);
    EXPECT_EQ(r.vars.ColorMap.size(), c.entries) << "bits " << c.bits << " count " << c.count;
    // Entry 1 is made from 65535, 32768 and 256; the expected components 255, 128 and 1 are their
    // high bytes.
    if (c.entries == 2) { EXPECT_EQ(r.vars.ColorMap[1], (TIERGB{1, 128, 255})); }
  }
}

TEST(TIFFDirectory, TransferTableTriplesAreGroupsOfThreeValues) {
  struct Case {
    const char* what;
    std::vector<uint32_t> values;
    std::vector<uint16_t> table;
  } cases[] = {
      {"six values for two triples", {10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50, 60}},
      {"one value per entry", {7, 8}, {7, 8, 0, 0, 0, 0}},
      {"values past the triples", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    TiffBuilder t(false);
    // With 1 bit per sample each of the three groups has 2 entries, so the expected table always
    // holds 6 values. Fewer values fill its front and leave zeros; more are cut off.
    t.Dir({{256, 3, 1, {1}}, {258, 3, 1, {1}}, {301, 3, uint32_t(c.values.size()), c.values}});
    TIOParamsVals p;
    const Read r = Decode(t.Stream(), p);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.vars.TransferTable, c.table) << c.what;
  }
}

TEST(TIFFDirectory, HugeCountsAreNotAllocated) {
  TiffBuilder t(true);
  // StripOffsets (273) claims 0x3FFFFFFF LONGs and ImageDescription 0x7FFFFFFF bytes, with no
  // values written. The decode must still succeed, leaving both empty.
  t.Dir({{256, 3, 1, {1}}, {273, 4, 0x3FFFFFFF, {}}, {270, 2, 0x7FFFFFFF, {}}});
  TIOParamsVals p;
  const Read r = Decode(t.Stream(), p);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.vars.StripOffsets.empty());
  EXPECT_TRUE(p.TIFF_IMAGEDESCRIPTION.empty());
}

TEST(TIFFDirectory, ExifSubDirectoryAndUserComment) {
  TiffBuilder t(true);
  std::vector<uint32_t> comment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  // The EXIF directory is written first so its offset is known.
  const uint32_t ifd0 = t.Dir({{256, 3, 1, {1}}, {34665, 4, 1, {0}}});
  (void)ifd0;
  // The EXIF sub-directory holds FNumber 28/10 = 2.8, a 13-byte UserComment and a 4-byte
  // ExifVersion that fits in its entry.
  const uint32_t sub = t.Dir({{33437, 5, 1, {28, 10}}, {37510, 7, 13, comment}, {36864, 7, 4, {'0', '2', '3', '0'}}});
  // Point 34665 at the sub-directory; unlink it from the main chain.
  TMemoryStream& s = t.Stream();
  std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
  // Header 8 + entry count 2 + ImageWidth entry 12 + tag, type and count of the EXIF entry 8 = 30,
  // the EXIF pointer's value field; the bytes are written least significant first.
  const size_t valueField = 8 + 2 + 12 + 8;
  for (int i = 0; i < 4; ++i) bytes[valueField + size_t(i)] = uint8_t(sub >> (8 * i));
  // 8 + 2 + 2 × 12 = 34, the next-directory offset after the first directory's two entries;
  // zeroing it keeps the sub-directory out of the page chain.
  const size_t nextField = 8 + 2 + 24;
  for (int i = 0; i < 4; ++i) bytes[nextField + size_t(i)] = 0;
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SetPosition(0);
  TIOParamsVals p;
  ASSERT_TRUE(Decode(m, p).ok);
  EXPECT_TRUE(p.EXIF_HASEXIF);
  EXPECT_DOUBLE_EQ(p.EXIF_FNUMBER, 2.8);
  // The first 8 bytes of the comment are its character code, and the rest is the text.
  EXPECT_EQ(p.EXIF_USERCOMMENTCODE, std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p.EXIF_USERCOMMENT, "hello");
  EXPECT_EQ(p.EXIF_EXIFVERSION, "0230");
}

// The EXIF pointer is read from its value field whatever its type: LONG as
// most writers give it, or 13 (a sub-directory offset) as some others do.
TEST(TIFFDirectory, ExifPointerOfAnyTypeIsItsValueField) {
  struct Case {
    bool intel;
    uint16_t type;
  } cases[] = {{true, 4}, {false, 4}, {true, 13}, {false, 13}};
  for (const Case& c : cases) {
    TiffBuilder t(c.intel);
    t.Dir({{256, 3, 1, {1}}, {34665, c.type, 1, {0}}});
    const uint32_t sub = t.Dir({{33437, 5, 1, {28, 10}}});
    std::vector<uint8_t> bytes = t.Bytes();
    // Writes a 32-bit value in the file's byte order: Intel puts the low byte first, Motorola the
    // high byte (shifts 24, 16, 8, 0).
    auto patch32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (c.intel ? 8 * i : 24 - 8 * i));
    };
    patch32(8 + 2 + 12 + 8, sub);  // the pointer's value field
    patch32(8 + 2 + 24, 0);        // the sub-directory is no page
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    TIOParamsVals p;
    const Read r = Decode(m, p);
    ASSERT_TRUE(r.ok) << "intel " << c.intel << " type " << c.type;
    // One page, because the patched chain ends after the first directory.
    EXPECT_EQ(r.pages, 1) << "intel " << c.intel << " type " << c.type;
    EXPECT_TRUE(p.EXIF_HASEXIF) << "intel " << c.intel << " type " << c.type;
    EXPECT_DOUBLE_EQ(p.EXIF_FNUMBER, 2.8) << "intel " << c.intel << " type " << c.type;
  }
}

TEST(TIFFDirectory, UserCommentKeepsItsPaddingButNotItsFinalZero) {
  struct Case {
    std::vector<uint32_t> bytes;
    std::string code, comment;
  };
  // Worked cases: 13 bytes leave "hi" and three zeros, and only the last zero goes. Twelve bytes
  // end "hi " plus one zero. Six bytes are shorter than a code, so the code is expected as "JIS"
  // plus two zeros and the comment as empty.
  const Case cases[] = {
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', 0, 0, 0}, std::string("ASCII\0\0\0", 8), std::string("hi\0\0", 4)},
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', ' ', 0}, std::string("ASCII\0\0\0", 8), "hi "},
      {{'J', 'I', 'S', 0, 0, 0}, std::string("JIS\0\0", 5), ""},
  };
  for (const Case& c : cases) {
    TiffBuilder t(true);
    t.Dir({{256, 3, 1, {1}}, {34665, 4, 1, {0}}});
    const uint32_t sub = t.Dir({{37510, 7, uint32_t(c.bytes.size()), c.bytes}});
    TMemoryStream& s = t.Stream();
    std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
    for (int i = 0; i < 4; ++i) bytes[8 + 2 + 12 + 8 + size_t(i)] = uint8_t(sub >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + 2 + 24 + size_t(i)] = 0;
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    m.SetPosition(0);
    TIOParamsVals p;
    ASSERT_TRUE(Decode(m, p).ok);
    EXPECT_EQ(p.EXIF_USERCOMMENTCODE, c.code);
    EXPECT_EQ(p.EXIF_USERCOMMENT, c.comment);
  }
}

TEST(TIFFDirectory, MakerNoteKeepsLargeEntriesInsideTheFileButCopiesNoMoreThanTheFile) {
  // A maker note whose first entry holds 1.5 MB of data inside the file, a
  // small second entry, and a third that names the large block again: the
  // copy would then outgrow the file, so that one is left out.
  TiffBuilder t(true);
  // 1.5 MiB of varying bytes, so data copied from a wrong place would not compare equal.
  std::vector<uint8_t> large(1536 * 1024);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 7 + 3);
  const uint32_t largeAt = t.Data(large);
  const uint32_t smallAt = t.Data({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  // The note starts with its entry count, 3, as a little-endian SHORT.
  std::vector<uint32_t> note = {3, 0};
  // Appends one 12-byte entry: tag and type 7 as two little-endian bytes each, then the count and
  // the offset as four each.
  auto entry = [&](uint16_t tag, uint32_t count, uint32_t offset) {
    for (uint32_t v : {uint32_t(tag), uint32_t(tag) >> 8, 7u, 0u}) note.push_back(v & 0xFF);
    for (int i = 0; i < 4; ++i) note.push_back((count >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) note.push_back((offset >> (8 * i)) & 0xFF);
  };
  entry(1, uint32_t(large.size()), largeAt);
  entry(2, 8, smallAt);
  entry(3, uint32_t(large.size()), largeAt);
  const uint32_t first = t.Dir({{256, 3, 1, {1}}, {37500, 7, uint32_t(note.size()), note}});
  TMemoryStream& s = t.Stream();
  TTIFFDirectory dir;
  bool found = false;
  // Walks from the first directory to page 0 and keeps that page's tags in dir.
  WalkTIFFDirectories(s, 0, true, first, 0, dir, found);
  ASSERT_TRUE(found);
  TIETagsHandler h;
  dir.GetTagsHandler(37500, h);
  const TMemoryStream& d = h.Data();
  ASSERT_GE(d.Size(), 2 + 2 * 12);
  const uint8_t* m = d.Memory();
  // The stored copy lists only the first two entries. Copying the large block a second time would
  // make it larger than the file.
  ASSERT_EQ(m[0] | (m[1] << 8), 2) << "the third entry would copy more than the file holds";
  auto le32 = [](const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); };
  const uint8_t* e0 = m + 2;
  const uint8_t* e1 = m + 14;
  EXPECT_EQ(e0[0], 1);
  EXPECT_EQ(le32(e0 + 4), large.size());
  // The offsets in the copy index into the copy itself, not into the file.
  const uint32_t at0 = le32(e0 + 8), at1 = le32(e1 + 8);
  ASSERT_LE(int64_t(at0) + int64_t(large.size()), d.Size());
  EXPECT_TRUE(std::equal(large.begin(), large.end(), m + at0)) << "the large entry's data are kept";
  EXPECT_EQ(e1[0], 2);
  ASSERT_LE(int64_t(at1) + 8, d.Size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + at1), 8), "ABCDEFGH");
}

TEST(TIFFTagWriter, RationalsAndTagLayoutReadBack) {
  int32_t n, d;
  TIFFRational(2.5, n, d);
  EXPECT_EQ(double(n) / d, 2.5);
  TIFFRational(3000.0, n, d);
  // 3000 needs a denominator of 100000 and a numerator of 300000000 here.
  EXPECT_EQ(d, 100000) << "1,000,000 x 3000 exceeds the limit";
  EXPECT_EQ(n, 300000000);

  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Cam";
  p.EXIF_MODEL = "Model Z";
  p.SetEXIF_XRESOLUTION(72);
  p.SetEXIF_YRESOLUTION(72);
  p.EXIF_EXPOSUREBIASVALUE = -0.5;
  p.EXIF_XPTITLE = u"Title";
  p.IPTC_INFO.Obtain().AddItem(2, 5, 3, "abc");
  TMemoryStream s;
  bool abort = false;
  TIEProgressRec rec;
  rec.Aborting = &abort;
  // With no insertion the encoder writes one page into the empty stream and reports 1.
  EXPECT_EQ(EncodeTIFF(s, false, nullptr, rec, p), 1);
  ASSERT_FALSE(abort);
  s.SetPosition(0);
  TIOParamsVals back;
  ASSERT_TRUE(Decode(s, back).ok);
  EXPECT_EQ(back.EXIF_MAKE, "Cam");  // 3 characters held in the entry without a zero
  EXPECT_EQ(back.EXIF_MODEL, "Model Z");
  EXPECT_DOUBLE_EQ(back.EXIF_XRESOLUTION, 72);
  EXPECT_DOUBLE_EQ(back.EXIF_EXPOSUREBIASVALUE, -0.5) << "negative values survive as signed rationals";
  EXPECT_EQ(back.EXIF_XPTITLE, u"Title");
  ASSERT_TRUE(back.IPTC_INFO);
  EXPECT_EQ(back.IPTC_INFO->GetCount(), 2);
}

// Inserting a tags-only page walks the directory chain: the new page takes
// the asked place and the pages after it are counted and kept.
TEST(TIFFDirectory, InsertedPageTakesItsPlaceInTheChain) {
  struct Case {
    int index;
    std::vector<int> widths;  // page widths after the insertion (0: the new page)
  } cases[] = {{0, {0, 10, 20}}, {1, {10, 0, 20}}, {2, {10, 20, 0}}, {9, {10, 20, 0}}};
  for (const Case& c : cases) {
    TiffBuilder t(true);
    t.Dir({{256, 3, 1, {10}}});
    t.Dir({{256, 3, 1, {20}}});
    TMemoryStream s;
    // Works on a copy so each case starts from the builder's two pages. Index 9 lies past the end,
    // so the new page goes last, as with index 2.
    s.CopyFrom(t.Stream(), 0);
    s.SetPosition(0);
    TIOParamsVals p;
    p.TIFF_IMAGEINDEX = c.index;
    bool abort = false;
    TIEProgressRec rec;
    rec.Aborting = &abort;
    EXPECT_EQ(EncodeTIFF(s, true, nullptr, rec, p), 3) << "index " << c.index;
    ASSERT_FALSE(abort) << "index " << c.index;
    s.SetPosition(0);
    EXPECT_EQ(CountTIFFPages(s), 3);
    for (int page = 0; page < 3; ++page) {
      TIOParamsVals q;
      q.TIFF_IMAGEINDEX = page;
      s.SetPosition(0);
      const Read r = Decode(s, q);
      ASSERT_TRUE(r.ok) << "index " << c.index << " page " << page;
      EXPECT_EQ(q.WIDTH, c.widths[size_t(page)]) << "index " << c.index << " page " << page;
    }
  }
}

TEST(TIFFDirectory, MakerNoteCutByTheEndOfTheFileKeepsTheEntriesItHolds) {
  // Two entries with their values in the entry; the note is the file's last
  // block, and its count may claim bytes past the end of the file.
  std::vector<uint32_t> note = {2, 0};
  // Two entries, tag 1 and tag 2, each of type SHORT with count 1 and the value 40 + tag held in
  // the entry, all little-endian.
  for (uint32_t tag : {1u, 2u})
    for (uint32_t v : {tag, 0u, 3u, 0u, 1u, 0u, 0u, 0u, 40u + tag, 0u, 0u, 0u}) note.push_back(v);
  struct Case {
    uint32_t extra;  // bytes claimed past the note
    bool pastTheEnd;  // the offset itself points past the file
    int entries;
  } cases[] = {{0, false, 2}, {100, false, 2}, {0, true, 0}};
  for (const Case& c : cases) {
    TiffBuilder t(true);
    const uint32_t first = t.Dir({{256, 3, 1, {1}}, {37500, 7, uint32_t(note.size()), note}});
    std::vector<uint8_t> bytes = t.Bytes();
    // first + 2 + 12 skips the entry count and the ImageWidth entry, reaching the maker-note
    // entry; its count is 4 bytes in and its offset 8 bytes in.
    const size_t field = first + 2 + 12;  // the maker-note entry
    const uint32_t count = uint32_t(note.size()) + c.extra;
    for (int i = 0; i < 4; ++i) bytes[field + 4 + size_t(i)] = uint8_t(count >> (8 * i));
    if (c.pastTheEnd)
      for (int i = 0; i < 4; ++i) bytes[field + 8 + size_t(i)] = uint8_t(uint32_t(bytes.size()) >> (8 * i));
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    TTIFFDirectory dir;
    bool found = false;
    WalkTIFFDirectories(s, 0, true, first, 0, dir, found);
    ASSERT_TRUE(found);
    TIETagsHandler h;
    dir.GetTagsHandler(37500, h);
    const TMemoryStream& d = h.Data();
    if (c.entries == 0) {
      EXPECT_EQ(d.Size(), 0) << "extra " << c.extra;
      continue;
    }
    ASSERT_EQ(d.Size(), 2 + 2 * 12) << "extra " << c.extra;
    const uint8_t* m = d.Memory();
    EXPECT_EQ(m[0] | (m[1] << 8), c.entries);
    EXPECT_EQ(m[2 + 8], 41);
    EXPECT_EQ(m[14 + 8], 42);
  }
}
