// The portable bitmap, greymap and pixmap codec: header tokens and comments,
// every magic and maxval read from files written here, the writer's rules and
// conversions, and refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/pxm_codec.h"
#include "codec_test_util.h"

using namespace codectest;

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::unique_ptr<Result> Read(const std::vector<uint8_t>& bytes, bool native = false, bool paramsOnly = false) {
  return Decode(
      bytes, [&](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& r) { DecodePXM(s, b, p, paramsOnly, r); },
      [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = native; });
}

std::vector<uint8_t> Write(TIEBitmap& b, TIOParamsVals& p, bool* aborted = nullptr) {
  return Encode(b, p, EncodePXM, aborted);
}

std::string HeaderOf(const std::vector<uint8_t>& bytes, size_t n) { return std::string(bytes.begin(), bytes.begin() + n); }

TEST(PXMTokens, RunsOfLettersAndDigitsCommentsTrimmed) {
  TMemoryStream s;
  Load(s, Text("P3 #  a comment  \r\n12,x7\t#c2\n#\n"));
  std::vector<std::string> got;
  for (std::string t = ReadPXMToken(s); !t.empty(); t = ReadPXMToken(s)) got.push_back(t);
  EXPECT_EQ(got, (std::vector<std::string>{"P3", "#a comment", "12", "x7", "#c2", "#"}));
}

TEST(PXMTokens, CommentRightAfterATokenIsStillAComment) {
  TMemoryStream s;
  Load(s, Text("255#note\n7"));
  EXPECT_EQ(ReadPXMToken(s), "255");
  EXPECT_EQ(ReadPXMToken(s), "#note");
  EXPECT_EQ(ReadPXMToken(s), "7");
  EXPECT_EQ(ReadPXMToken(s), "");
}

// A comment is kept whole however long its line, in the token and in the
// comment list a read fills (and a save writes back). Lengths are compared
// first so that a failure does not print pages of text.
TEST(PXMTokens, LongCommentsComeBackWhole) {
  for (size_t length : {4095u, 4096u, 4097u, 20000u}) {
    std::string text(length, 'c');
    text.back() = 'z';  // the line's end must survive
    TMemoryStream s;
    Load(s, Text("#  " + text + " \n7"));
    const std::string token = ReadPXMToken(s);
    EXPECT_EQ(token.size(), text.size() + 1) << length;
    EXPECT_TRUE(token == "#" + text) << length;
    EXPECT_EQ(ReadPXMToken(s), "7") << length;

    auto r = Read(Text("P5\n# " + text + "\n1 1\n255\n\x80"));
    ASSERT_FALSE(r->aborted) << r->reason;
    ASSERT_EQ(r->params->PXM_COMMENTS.Count(), 1);
    EXPECT_EQ(r->params->PXM_COMMENTS[0].size(), text.size()) << length;
    EXPECT_TRUE(r->params->PXM_COMMENTS[0] == text) << length;
    const std::vector<uint8_t> saved = Write(*r->bmp, *r->params);
    const std::string expected = "P5 \n# " + text + "\n1 1 255\n\x80";
    EXPECT_EQ(saved.size(), expected.size()) << length;
    EXPECT_TRUE(std::string(saved.begin(), saved.end()) == expected) << length;
  }
}

TEST(PXMDetect, MagicAndPositiveSizeAfterComments) {
  struct Case {
    const char* data;
    bool want;
  } cases[] = {
      {"P6\n# made here\n3 2\n255\n", true},
      {"P4 1 1 ", true},
      {"P1\n0 1\n", false},        // height 0
      {"P7\nWIDTH 1\n", false},    // not one of P1..P6
      {"P5 x 2 255", false},       // width not a number
      {"# only\n# comments\n", false},
      {"\xFF\xD8\xFF\xE0", false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Load(s, Text(c.data));
    s.SetPosition(1);
    s.SetPosition(0);
    EXPECT_EQ(DetectPXM(s), c.want) << c.data;
    EXPECT_EQ(s.Position(), 0) << "position restored for " << c.data;
  }
}

TEST(PXMRead, PlainColourWithHeaderComments) {
  auto r = Read(Text("P3\n# first line \n#second\n2 1\n# third\n255\n255 0 10  1 2 3\n"));
  ASSERT_FALSE(r->aborted);
  ASSERT_EQ(r->params->PXM_COMMENTS.Count(), 3);
  EXPECT_EQ(r->params->PXM_COMMENTS[0], "first line");
  EXPECT_EQ(r->params->PXM_COMMENTS[1], "second");
  EXPECT_EQ(r->params->PXM_COMMENTS[2], "third");
  EXPECT_EQ(r->bmp->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(r->At(0, 0), Rgb(255, 0, 10));
  EXPECT_EQ(r->At(1, 0), Rgb(1, 2, 3));
  EXPECT_EQ(r->params->BITSPERSAMPLE, 8);
  EXPECT_EQ(r->params->SAMPLESPERPIXEL, 3);
  EXPECT_EQ(r->params->DPIX, 300);
}

// Every maxval scales to 0..255 with the fraction dropped; a greymap whose
// maxval passes 16 bits keeps its bytes as they stand.
TEST(PXMRead, EveryMaxvalScales) {
  struct Case {
    std::string file;
    TIERGB first, second;
  } cases[] = {
      {"P5 2 1 15\n" + std::string("\x0F\x07", 2), Rgb(255, 255, 255), Rgb(119, 119, 119)},
      {"P6 1 1 100\n" + std::string("\x64\x32\x00", 3), Rgb(255, 127, 0), Rgb(255, 127, 0)},
      {"P2 2 1 1000\n1000 500\n", Rgb(255, 255, 255), Rgb(127, 127, 127)},
      {"P2 2 1 100\n100 1\n", Rgb(255, 255, 255), Rgb(2, 2, 2)},
      {"P3 1 1 10\n9 5 1\n", Rgb(229, 127, 25), Rgb(229, 127, 25)},
      // Two-byte samples at the full 16-bit range: the high byte.
      {"P5 2 1 65535\n" + std::string("\xFF\xFF\x80\x00", 4), Rgb(255, 255, 255), Rgb(128, 128, 128)},
      {"P5 2 1 1000\n" + std::string("\x03\xE8\x00\x04", 4), Rgb(255, 255, 255), Rgb(1, 1, 1)},
      {"P6 1 1 300\n" + std::string("\x01\x2C\x00\x96\x00\x00", 6), Rgb(255, 127, 0), Rgb(255, 127, 0)},
      {"P2 2 1 1\n1 0\n", Rgb(255, 255, 255), Rgb(0, 0, 0)},
      {"P2 2 1 7\n9 3\n", Rgb(255, 255, 255), Rgb(109, 109, 109)},  // above maxval counts as maxval
      {"P2 2 1 70000\n70000 35000\n", Rgb(255, 255, 255), Rgb(127, 127, 127)},
      {"P5 2 1 70000\n" + std::string("\xC8\x05", 2), Rgb(200, 200, 200), Rgb(5, 5, 5)},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    ASSERT_FALSE(r->aborted) << c.file << ": " << r->reason;
    const int last = r->bmp->GetWidth() - 1;
    EXPECT_EQ(r->At(0, 0), c.first) << c.file;
    EXPECT_EQ(r->At(last, 0), c.second) << c.file;
  }
}

// A maximum sample value that is not a number: a pixmap keeps its bytes as
// they stand (8-bit samples); the files that would scale by it are refused.
TEST(PXMRead, MaxvalThatIsAWord) {
  const struct {
    std::string file;
    bool read;
    TIERGB first, second;
  } cases[] = {
      {"P6 2 1 max\n" + std::string("\x0A\x14\x1E\xFF\x80\x01", 6), true, Rgb(10, 20, 30), Rgb(255, 128, 1)},
      {"P6 2 1 #c\nx9\n" + std::string("\x01\x02\x03\x04\x05\x06", 6), true, Rgb(1, 2, 3), Rgb(4, 5, 6)},
      {"P5 2 1 max\n" + std::string("\x0A\x14", 2), false, {}, {}},
      {"P2 2 1 max\n1 2\n", false, {}, {}},
      {"P3 1 1 max\n1 2 3\n", false, {}, {}},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    ASSERT_EQ(r->aborted, !c.read) << c.file << ": " << r->reason;
    if (!c.read) {
      EXPECT_NE(r->reason.find("is not a number"), std::string::npos) << c.file << ": " << r->reason;
      continue;
    }
    EXPECT_EQ(r->params->BITSPERSAMPLE, 8) << c.file;
    EXPECT_EQ(r->params->SAMPLESPERPIXEL, 3) << c.file;
    EXPECT_EQ(r->At(0, 0), c.first) << c.file;
    EXPECT_EQ(r->At(1, 0), c.second) << c.file;
  }
}

TEST(PXMRead, SixteenBitPixmapIsRGB48OnlyWhenNative) {
  const std::string file = "P6 2 1 65535\n" + std::string("\x12\x34\xAB\xCD\x00\x01" "\xFF\xFF\x00\x00\x80\x00", 12);
  auto native = Read(Text(file), true);
  ASSERT_FALSE(native->aborted);
  ASSERT_EQ(native->bmp->GetPixelFormat(), ieRGB48);
  EXPECT_EQ(native->bmp->GetPixelRGB48(0, 0), (TIERGB48{0x1234, 0xABCD, 0x0001}));
  EXPECT_EQ(native->bmp->GetPixelRGB48(1, 0), (TIERGB48{0xFFFF, 0x0000, 0x8000}));
  EXPECT_EQ(native->params->BITSPERSAMPLE, 16);

  // Into 24 bits at maxval 65535: the high byte of each sample (0x8000 gives
  // 128, 0xFF00 gives 255), not the sample scaled by 255 / 65535.
  auto plain = Read(Text(file), false);
  ASSERT_EQ(plain->bmp->GetPixelFormat(), ieRGB24);
  EXPECT_EQ(plain->At(0, 0), Rgb(0x12, 0xAB, 0));
  EXPECT_EQ(plain->At(1, 0), Rgb(255, 0, 128));
  auto high = Read(Text("P6 1 1 65535\n" + std::string("\xFF\x00\x80\xFF\x00\xFF", 6)), false);
  ASSERT_FALSE(high->aborted);
  EXPECT_EQ(high->At(0, 0), Rgb(255, 128, 0));

  // maxval 1000 in 16-bit samples: scaled to the full 16-bit range, the fraction dropped.
  auto scaled = Read(Text("P6 1 1 1000\n" + std::string("\x03\xE8\x01\xF4\x00\x01", 6)), true);
  EXPECT_EQ(scaled->bmp->GetPixelRGB48(0, 0), (TIERGB48{65535, 32767, 65}));
}

TEST(PXMRead, BitmapsPlainAndRawAreWhiteOnOne) {
  // P1: "1" is black; other characters and comments between pixels are skipped.
  auto plain = Read(Text("P1\n# c\n10 2\n1010101010\n0 0 0 0 0 # x\n 1 1 1 1 1\n"));
  ASSERT_FALSE(plain->aborted);
  ASSERT_EQ(plain->bmp->GetPixelFormat(), ieBW1);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(plain->bmp->GetPixelBW(x, 0), x % 2 == 1) << x;
    EXPECT_EQ(plain->bmp->GetPixelBW(x, 1), x < 5) << x;
  }
  // P4: rows padded to bytes, 1 black.
  auto raw = Read(Text("P4\n10 2\n" + std::string("\xA0\x40\xFF\xC0", 4)));
  ASSERT_FALSE(raw->aborted);
  const bool row0[10] = {0, 1, 0, 1, 1, 1, 1, 1, 1, 0};
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(raw->bmp->GetPixelBW(x, 0), row0[x]) << x;
    EXPECT_FALSE(raw->bmp->GetPixelBW(x, 1)) << x;
  }
}

// Past the header a comment is no longer special: in plain samples it is a
// token that is not a number (a sample of 0), in plain bits its digits count.
TEST(PXMRead, CommentInsidePlainPixelsIsData) {
  auto r = Read(Text("P2 3 1 255\n10 # a note\n20 30\n"));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->At(0, 0), Rgb(10, 10, 10));
  EXPECT_EQ(r->At(1, 0), Rgb(0, 0, 0));
  EXPECT_EQ(r->At(2, 0), Rgb(20, 20, 20));

  auto bits = Read(Text("P1 3 1\n# 10\n0"));
  ASSERT_FALSE(bits->aborted);
  EXPECT_FALSE(bits->bmp->GetPixelBW(0, 0));  // "1" of the comment: black
  EXPECT_TRUE(bits->bmp->GetPixelBW(1, 0));
  EXPECT_TRUE(bits->bmp->GetPixelBW(2, 0));
}

// A "#" right after the header's last token is the single separator before
// the data, not the data's first byte nor a comment.
TEST(PXMRead, HashAfterTheLastHeaderTokenIsTheSeparator) {
  const struct {
    std::string file;
    TIERGB first, second;
  } cases[] = {
      {"P5 2 1 255#" + std::string("\x10\x20", 2), Rgb(16, 16, 16), Rgb(32, 32, 32)},
      {"P6 2 1 255#" + std::string("\x01\x02\x03\x04\x05\x06", 6), Rgb(1, 2, 3), Rgb(4, 5, 6)},
      {"P2 2 1 255#5 7\n", Rgb(5, 5, 5), Rgb(7, 7, 7)},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    ASSERT_FALSE(r->aborted) << c.file << ": " << r->reason;
    EXPECT_FALSE(r->damaged) << c.file;
    EXPECT_EQ(r->At(0, 0), c.first) << c.file;
    EXPECT_EQ(r->At(1, 0), c.second) << c.file;
  }
  // A bitmap's header ends with its height.
  auto bits = Read(Text("P4 8 1#" + std::string("\x0F", 1)));
  ASSERT_FALSE(bits->aborted) << bits->reason;
  for (int x = 0; x < 8; ++x) EXPECT_EQ(bits->bmp->GetPixelBW(x, 0), x < 4) << x;
}

// The sample bits and samples per pixel each kind reports, also when only
// the parameters are read: greymaps are 8-bit grey at any maximum, so that
// saving them again writes a greymap; only 16-bit pixmaps report 16 bits.
TEST(PXMRead, BitsAndSamplesByKind) {
  const struct {
    std::string file;
    int bits, samples;
  } cases[] = {
      {"P1 2 1\n10", 1, 1},
      {"P4 8 1\n" + std::string("\xF0", 1), 1, 1},
      {"P2 1 1 65535\n7\n", 8, 1},
      {"P3 1 1 65535\n1 2 3\n", 8, 3},
      {"P5 1 1 255\n" + std::string("\x07", 1), 8, 1},
      {"P5 1 1 1000\n" + std::string("\x03\xE8", 2), 8, 1},
      {"P5 1 1 65535\n" + std::string("\x80\x00", 2), 8, 1},
      {"P6 1 1 255\n" + std::string("\x01\x02\x03", 3), 8, 3},
      {"P6 1 1 65535\n" + std::string("\x01\x02\x03\x04\x05\x06", 6), 16, 3},
  };
  for (const auto& c : cases)
    for (const bool paramsOnly : {false, true}) {
      auto r = Read(Text(c.file), false, paramsOnly);
      ASSERT_FALSE(r->aborted) << c.file << ": " << r->reason;
      EXPECT_EQ(r->params->BITSPERSAMPLE, c.bits) << c.file << " params only " << paramsOnly;
      EXPECT_EQ(r->params->SAMPLESPERPIXEL, c.samples) << c.file << " params only " << paramsOnly;
    }
}

TEST(PXMRead, ParamsOnlyReadsNoPixels) {
  auto r = Read(Text("P6 4 3 255\n"), false, true);
  EXPECT_FALSE(r->aborted);
  EXPECT_EQ(r->params->WIDTH, 4);
  EXPECT_EQ(r->params->HEIGHT, 3);
  EXPECT_TRUE(r->bmp->IsEmpty());
}

// A refused header that holds a size still reports it with the default
// resolution; one without a size leaves the parameters as they were.
TEST(PXMRead, RefusedHeaderWithASizeSetsIt) {
  const struct {
    std::string file;
    int width, height;
  } cases[] = {
      {"P8 2 3 255\n", 2, 3},
      {"Q6 # c\n4 5 255\n", 4, 5},
      {"P6 6 7 70000\n", 6, 7},
      {"P5 0 2 255\n", 9, 8},
      {"P6 x1 2 255\n", 9, 8},
  };
  for (const auto& c : cases) {
    auto r = Decode(
        Text(c.file), [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRec& g) { DecodePXM(s, b, p, false, g); },
        [](TIOParamsVals& p) {
          p.WIDTH = 9;
          p.HEIGHT = 8;
          p.SetDPIX(17);
          p.SetDPIY(17);
        });
    ASSERT_TRUE(r->aborted) << c.file;
    EXPECT_TRUE(r->bmp->IsEmpty()) << c.file;
    EXPECT_EQ(r->params->WIDTH, c.width) << c.file;
    EXPECT_EQ(r->params->HEIGHT, c.height) << c.file;
    const bool sized = c.width != 9;
    EXPECT_EQ(r->params->DPIX, sized ? r->params->DefaultResolutionX() : 17) << c.file;
    EXPECT_EQ(r->params->DPIY, sized ? r->params->DefaultResolutionY() : 17) << c.file;
  }
}

// Refusals name the header field or the row that is wrong.
TEST(PXMRead, BadFilesAreRefusedSayingWhy) {
  const struct {
    std::string file, reason;
  } cases[] = {
      {"P5 2 2 0\n\x01\x02\x03\x04", "PXM: the header's maximum sample value 0 is outside 1 to 65535"},
      {"P6 1 1 70000\n", "PXM: the header's maximum sample value 70000 is outside 1 to 65535"},
      {"P5 0 2 255\n", "PXM: the picture has no size: its header says 0 x 2 pixels"},
      {"P8 2 2 255\n", "PXM: the file does not start with a magic number from \"P1\" to \"P6\""},
      {"", "PXM: the file holds no header"},
      {"P6 2 2", "PXM: the file is truncated inside its header, before its maximum sample value"},
      {"P4 7", "PXM: the file is truncated inside its header, before its height"},
      {"P6 12a 2 255\n", "PXM: the header's width \"12a\" is not a number"},
      {"P6 99999999999 2 255\n", "PXM: the header's width \"99999999999\" is too large"},
      {"P4 20000 20000\n",
       "PXM: the header claims 20000 x 20000 pixels, more than the limit of 178,956,970 pixels"},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    EXPECT_TRUE(r->aborted) << c.file;
    EXPECT_EQ(r->reason, c.reason) << c.file;
  }
  // Any other character separates, a minus sign too.
  const struct {
    std::string file;
    int width, height;
  } separated[] = {
      {"P5,2;1:255\n\x01\x02", 2, 1},
      {"P6 -1 -1\n255\n\xff\xff\xff", 1, 1},
      {"P5\n2 -3 -255\n\x01\x02\x03\x04\x05\x06", 2, 3},
  };
  for (const auto& c : separated) {
    auto r = Read(Text(c.file));
    EXPECT_FALSE(r->aborted) << c.file << ": " << r->reason;
    EXPECT_EQ(r->params->WIDTH, c.width) << c.file;
    EXPECT_EQ(r->params->HEIGHT, c.height) << c.file;
  }
}

// Leading zeros are no part of a number's size: a header or sample written
// with them reads as the number, however many there are.
TEST(PXMRead, NumbersWithLeadingZeros) {
  const std::string zeros(100, '0');
  const struct {
    std::string file;
    int width, height;
    TIERGB first, last;
  } cases[] = {
      {"P5 00000000002 0000000000001 000000000255\n" + std::string("\x10\x20", 2), 2, 1, Rgb(16, 16, 16),
       Rgb(32, 32, 32)},
      {"P2 " + zeros + "2 1 " + zeros + "255\n" + zeros + "7 000000000000000099\n", 2, 1, Rgb(7, 7, 7), Rgb(99, 99, 99)},
      {"P3 1 1 255\n00000000000012 " + zeros + " 0000000000000000000000000000000000000000000000000000000000000000034\n",
       1, 1, Rgb(12, 0, 34), Rgb(12, 0, 34)},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    ASSERT_FALSE(r->aborted) << c.file << ": " << r->reason;
    EXPECT_EQ(r->params->WIDTH, c.width) << c.file;
    EXPECT_EQ(r->params->HEIGHT, c.height) << c.file;
    EXPECT_EQ(r->At(0, 0), c.first) << c.file;
    EXPECT_EQ(r->At(c.width - 1, 0), c.last) << c.file;
  }
  TMemoryStream s;
  Load(s, Text("P6 " + zeros + "3 00004 255\n"));
  EXPECT_TRUE(DetectPXM(s));
}

// A file whose pixels end early is read as far as they go: the rows read are
// the picture, the rest black, and the picture is marked damaged.
TEST(PXMRead, DataEndingEarlyGivesTheRowsReadMarkedDamaged) {
  const struct {
    std::string file;
    int x, y;
    TIERGB last, after;
  } cases[] = {
      {std::string("P5 3 2 255\n\x01\x02\x03\x04", 15), 0, 1, Rgb(4, 4, 4), Rgb(0, 0, 0)},
      {"P3 2 1 255\n1 2 3 4\n", 0, 0, Rgb(1, 2, 3), Rgb(0, 0, 0)},
      {"P2 2 2 255\n9 8 7", 0, 1, Rgb(7, 7, 7), Rgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto r = Read(Text(c.file));
    EXPECT_FALSE(r->aborted) << c.file << ": " << r->reason;
    EXPECT_TRUE(r->damaged) << c.file;
    EXPECT_EQ(r->At(c.x, c.y), c.last) << c.file;
    EXPECT_EQ(r->At(c.x + 1, c.y), c.after) << c.file;
  }
  EXPECT_FALSE(Read(Text(std::string("P5 2 2 255\n\x01\x02\x03\x04", 15)))->damaged);
}

TEST(PXMRead, ProgressAfterEveryRow) {
  auto r = Read(Text("P5 1 4 255\n" + std::string(4, '\x10')));
  EXPECT_EQ(r->reports, (std::vector<int>{25, 50, 75, 100}));
}

// ---------------------------------------------------------------- writing

TEST(PXMWrite, RulesChooseTheHeader) {
  struct Case {
    int bits, samples;
    TIEPixelLayout layout;
    const char* header;
    size_t dataBytes;
  } cases[] = {
      {1, 1, ieRGB24, "P4 3 2\n", 2},
      {8, 3, ieBW1, "P4 3 2\n", 2},
      {8, 1, ieRGB24, "P5 3 2 255\n", 6},
      {16, 1, ieRGB24, "P6 3 2 255\n", 18},  // no 16-bit grey rule: a 24-bit picture
      {16, 3, ieRGB24, "P6 3 2 65535\n", 36},
      {8, 3, ieRGB48, "P6 3 2 65535\n", 36},
      {8, 3, ieRGB24, "P6 3 2 255\n", 18},
      {4, 1, ieGray8, "P5 3 2 255\n", 6},     // no rule: grey stays grey
      {5, 3, iePalette8, "P6 3 2 255\n", 18}, // no rule: colour
  };
  for (const auto& c : cases) {
    TIEBitmap b(3, 2, c.layout);
    b.Fill(0);
    TIOParamsVals p;
    p.BITSPERSAMPLE = c.bits;
    p.SAMPLESPERPIXEL = c.samples;
    bool aborted = false;
    const auto bytes = Write(b, p, &aborted);
    ASSERT_FALSE(aborted) << c.header;
    const std::string h = c.header;
    ASSERT_EQ(bytes.size(), h.size() + c.dataBytes) << h;
    EXPECT_EQ(HeaderOf(bytes, h.size()), h);
  }
}

TEST(PXMWrite, CommentsGoIntoTheHeader) {
  TIEBitmap b(1, 1, ieRGB24);
  TIOParamsVals p;
  p.PXM_COMMENTS.Add("one");
  p.PXM_COMMENTS.Add("two");
  const auto bytes = Write(b, p);
  const std::string want = "P6 \n# one\n\n# two\n1 1 255\n";
  EXPECT_EQ(HeaderOf(bytes, want.size()), want);
  auto back = Read(bytes);
  ASSERT_EQ(back->params->PXM_COMMENTS.Count(), 2);
  EXPECT_EQ(back->params->PXM_COMMENTS[1], "two");
}

TEST(PXMWrite, SamplesOfEachRule) {
  auto pic = Gradient(5, 3);
  // 16 bits from 24: each byte times 257, big-endian, red first.
  TIOParamsVals p16;
  p16.BITSPERSAMPLE = 16;
  p16.SAMPLESPERPIXEL = 3;
  auto bytes = Write(*pic, p16);
  const size_t h16 = std::string("P6 5 3 65535\n").size();
  const TIERGB c = pic->GetPixelAsRGB(1, 2);
  const size_t at = h16 + (2 * 5 + 1) * 6;
  EXPECT_EQ(bytes[at], c.r);
  EXPECT_EQ(bytes[at + 1], c.r);
  EXPECT_EQ(bytes[at + 4], c.b);
  // Grey through the shared converter: (21 R + 71 G + 8 B) / 100.
  TIOParamsVals p8;
  p8.BITSPERSAMPLE = 8;
  p8.SAMPLESPERPIXEL = 1;
  bytes = Write(*pic, p8);
  EXPECT_EQ(bytes[std::string("P5 5 3 255\n").size() + 2 * 5 + 1], (c.r * 21 + c.g * 71 + c.b * 8) / 100);
}

TEST(PXMWrite, RoundTrips) {
  // Colour at 8 and 16 bits (read back native), and a bitmap.
  auto pic = Gradient(7, 4);
  TIOParamsVals p;
  EXPECT_TRUE(SamePixels(*Read(Write(*pic, p))->bmp, *pic));

  TIEBitmap wide(4, 2, ieRGB48);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) wide.SetPixelRGB48(x, y, TIERGB48{uint16_t(x * 9001), uint16_t(y * 30000 + 7), 65535});
  auto back = Read(Write(wide, p), true);
  ASSERT_EQ(back->bmp->GetPixelFormat(), ieRGB48);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(back->bmp->GetPixelRGB48(x, y), wide.GetPixelRGB48(x, y));

  TIEBitmap bw(11, 3, ieBW1);
  for (int x = 0; x < 11; ++x)
    for (int y = 0; y < 3; ++y) bw.SetPixelBW(x, y, (x + y) % 3 == 0);
  auto bits = Read(Write(bw, p));
  ASSERT_EQ(bits->bmp->GetPixelFormat(), ieBW1);
  EXPECT_TRUE(SamePixels(*bits->bmp, bw));
}

TEST(PXMWrite, TwoColourPictureAtOneBitKeepsItsShapes) {
  auto two = FewColours(9, 4, 2);
  TIOParamsVals p;
  p.BITSPERSAMPLE = 1;
  p.SAMPLESPERPIXEL = 1;
  auto back = Read(Write(*two, p));
  EXPECT_TRUE(SamePixels(*back->bmp, *two));
}

TEST(PXMWrite, ShortWriteSetsTheAbortFlag) {
  auto pic = Gradient(8, 8);
  TIOParamsVals p;
  TShortStream s(40);
  bool aborted = false;
  TIEProgressRec r;
  r.Aborting = &aborted;
  EncodePXM(s, *pic, p, r);
  EXPECT_TRUE(aborted);
}

}  // namespace
