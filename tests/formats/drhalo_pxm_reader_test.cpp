// The Dr. Halo reader (pictures with and without their palette file) and the
// portable map reader (every magic, headers across lines, maximum values).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "formats/drhalo_reader.h"
#include "formats/extra_read_formats.h"
#include "formats/pxm_reader.h"
#include "imageio/every_cut.h"
#include "imageio/imageio_init.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

template <class Reader>
void LoadBytes(Reader& r, const Bytes& b) {
  TMemoryStream s;
  s.Write(b.data(), int64_t(b.size()));
  s.SetPosition(0);
  r.LoadFromStream(s);
}

// ---- Dr. Halo -----------------------------------------------------------------------------------

// A 5 x 3 picture: row y is 1, 2, 3, then two pixels of 7 + y.
Bytes Cut() {
  Bytes b = {5, 0, 3, 0, 0, 0};
  for (int y = 0; y < 3; ++y) b.insert(b.end(), {7, 0, 0x03, 1, 2, 3, 0x82, uint8_t(7 + y), 0x00});
  return b;
}

// A palette file with entries i -> (i, 2i, 3i) up to the highest index.
Bytes Palette(int highest) {
  Bytes b(40, 0);
  b[0] = 'A';
  b[1] = 'H';
  b[12] = uint8_t(highest);
  b[13] = uint8_t(highest >> 8);
  for (int i = 0; i <= highest; ++i) {
    if (b.size() % 512 > 506) b.resize((b.size() / 512 + 1) * 512, 0xEE);
    for (int v : {i, 2 * i, 3 * i}) b.insert(b.end(), {uint8_t(v), 0x5A});  // the high byte is not used
  }
  return b;
}

TEST(CUTReader, RowsAndGreyRampFromAStream) {
  TCUTGraphic cut;
  LoadBytes(cut, Cut());
  ASSERT_EQ(cut.PixelFormat(), pf8bit);
  ASSERT_EQ(cut.Width(), 5);
  ASSERT_EQ(cut.Height(), 3);
  ASSERT_EQ(cut.Palette().size(), 256u);
  EXPECT_EQ(cut.Palette()[200], (TRGBQuad{200, 200, 200, 0}));
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = cut.ScanLine(y);
    EXPECT_EQ(Bytes(row, row + 5), (Bytes{1, 2, 3, uint8_t(7 + y), uint8_t(7 + y)})) << y;
  }
  EXPECT_EQ(cut.ImageProperties().Coding, ctRLE);
  EXPECT_FALSE(TCUTGraphic::IsValidStream(*std::make_unique<TMemoryStream>()));
}

TEST(CUTReader, PaletteFileBesideThePicture) {
  const fs::path dir = testsupport::MakeTempDir("cut");
  WriteFile(dir / "pic.cut", Cut());
  WriteFile(dir / "pic.pal", Palette(15));
  TCUTGraphic cut;
  cut.LoadFromFile(dir / "pic.cut");
  ASSERT_EQ(cut.Palette().size(), 16u);
  EXPECT_EQ(cut.GetPixel(1, 0), RGB(2, 4, 6));
  EXPECT_EQ(cut.GetPixel(4, 2), RGB(9, 18, 27));
  // A fresh object loaded from a stream knows no palette file: the grey ramp.
  TCUTGraphic again;
  LoadBytes(again, Cut());
  EXPECT_EQ(again.Palette().size(), 256u);
  // The object that was loaded by name keeps its palette file for later streams.
  LoadBytes(cut, Cut());
  EXPECT_EQ(cut.Palette().size(), 16u);
  EXPECT_EQ(cut.GetPixel(1, 0), RGB(2, 4, 6));
}

TEST(CUTReader, PaletteEntriesContinueInTheNextBlock) {
  const fs::path dir = testsupport::MakeTempDir("cutpal");
  WriteFile(dir / "big.pal", Palette(100));
  const auto pal = TCUTGraphic::ReadPaletteFile(dir / "big.pal");
  ASSERT_EQ(pal.size(), 101u);
  // Entry 77 is the last in the first block (offset 502), entry 78 starts the second.
  EXPECT_EQ(pal[77], (TRGBQuad{uint8_t(3 * 77), uint8_t(2 * 77), 77, 0}));
  EXPECT_EQ(pal[78], (TRGBQuad{uint8_t(3 * 78), uint8_t(2 * 78), 78, 0}));
  EXPECT_EQ(pal[100], (TRGBQuad{uint8_t(300), 200, 100, 0}));
  // A highest index above 255 gives 256 entries; a missing file none.
  WriteFile(dir / "huge.pal", Palette(400));
  EXPECT_EQ(TCUTGraphic::ReadPaletteFile(dir / "huge.pal").size(), 256u);
  EXPECT_TRUE(TCUTGraphic::ReadPaletteFile(dir / "missing.pal").empty());
}

// A palette file that is there but cannot be opened (here a socket, which
// no one opens, even as root) stops the load; a folder of that name is no
// palette file.
TEST(CUTReader, APaletteFileThatCannotBeOpenedStopsTheLoad) {
  const fs::path dir = testsupport::MakeTempDir("cutsock");
  WriteFile(dir / "pic.cut", Cut());
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "pic.pal").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  TCUTGraphic cut;
  EXPECT_THROW(cut.LoadFromFile(dir / "pic.cut"), EFOpenError);
  ::close(sock);

  fs::create_directory(dir / "folder.pal");
  WriteFile(dir / "folder.cut", Cut());
  TCUTGraphic fromFolder;
  fromFolder.LoadFromFile(dir / "folder.cut");
  ASSERT_EQ(fromFolder.Palette().size(), 256u) << "the grey ramp";
  EXPECT_EQ(fromFolder.Palette()[9], (TRGBQuad{9, 9, 9, 0}));
}

TEST(CUTReader, RowsStopAtTheScanLine) {
  // A run of 100 in a row 5 wide, then a literal of 9; the next row still starts right.
  Bytes b = {5, 0, 2, 0, 0, 0};
  b.insert(b.end(), {4, 0, 0xE4, 9, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00});
  b.insert(b.end(), {4, 0, 0x85, 4, 0x00});
  TCUTGraphic cut;
  LoadBytes(cut, b);
  EXPECT_EQ(Bytes(cut.ScanLine(0), cut.ScanLine(0) + 5), (Bytes{9, 9, 9, 9, 9}));
  EXPECT_EQ(Bytes(cut.ScanLine(1), cut.ScanLine(1) + 5), (Bytes{4, 4, 4, 4, 4}));
}

// A row whose packets give fewer pixels than the width: the pixels it leaves
// keep the index that white has in a new 8-bit bitmap, and show that entry of
// the picture's palette (the grey ramp from a stream, the palette file's
// entry when loaded by name).
TEST(CUTReader, PixelsAShortRowLeavesShowTheirPaletteEntry) {
  const Bytes file = {5, 0, 2, 0, 0, 0, 5, 0, 0x03, 1, 2, 3, 0x00, 3, 0, 0x85, 4, 0x00};
  const int white = TBitmap(1, 1, pf8bit).NearestPaletteIndex(clWhite);
  const fs::path dir = testsupport::MakeTempDir("cutshort");
  WriteFile(dir / "short.cut", file);
  WriteFile(dir / "short.pal", Palette(255));
  struct Case {
    const char* what;
    bool byName;
    TColor left;  // the colour of the pixels the short row leaves
  };
  const std::vector<Case> cases = {
      {"from a stream", false, RGB(uint8_t(white), uint8_t(white), uint8_t(white))},
      {"by name beside a palette file", true, RGB(uint8_t(white), uint8_t(2 * white), uint8_t(3 * white))},
  };
  for (const Case& c : cases) {
    TCUTGraphic cut;
    if (c.byName)
      cut.LoadFromFile(dir / "short.cut");
    else
      LoadBytes(cut, file);
    ASSERT_EQ(cut.Width(), 5) << c.what;
    EXPECT_FALSE(cut.Damaged()) << c.what;
    EXPECT_EQ(Bytes(cut.ScanLine(0), cut.ScanLine(0) + 5),
              (Bytes{1, 2, 3, uint8_t(white), uint8_t(white)})) << c.what;
    EXPECT_EQ(cut.GetPixel(4, 0), c.left) << c.what;
    EXPECT_EQ(Bytes(cut.ScanLine(1), cut.ScanLine(1) + 5), (Bytes{4, 4, 4, 4, 4})) << c.what;
  }
}

TEST(CUTReader, BadHeaders) {
  TCUTGraphic cut;
  // A header cut short raises the platform's stream read error.
  for (const Bytes& header : {Bytes{}, Bytes{5}, Bytes{5, 0, 3}, Bytes{5, 0, 3, 0, 0}}) {
    try {
      LoadBytes(cut, header);
      ADD_FAILURE() << header.size() << " bytes of header loaded";
    } catch (const EReadError& e) {
      EXPECT_EQ(std::string(e.what()), "Stream read error: the file ends inside its 6-byte header, after " +
                                           std::to_string(header.size()) + " bytes.");
    }
  }
  try {
    LoadBytes(cut, Bytes{0, 0, 3, 0, 0, 0});
    ADD_FAILURE() << "an empty picture loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. The picture size is not supported for CUT files: the header claims 0 x 3 pixels, an empty picture.");
  }
}

// The registry's reader loads from the stream it is given: no palette file
// is known there, so the picture always gets the grey ramp.
TEST(CUTFormatRecord, OpensWithTheGreyRampWithOrWithoutAPaletteFile) {
  IEInitialize();
  RegisterExtraReadFormats();
  const fs::path dir = testsupport::MakeTempDir("cutrec");
  WriteFile(dir / "a.cut", Cut());
  WriteFile(dir / "a.pal", Palette(15));
  WriteFile(dir / "b.cut", Cut());
  for (const char* name : {"a.cut", "b.cut"}) {
    TIEBitmap image;
    TImagingIO io;
    io.SetAttachedIEBitmap(&image);
    io.LoadFromFile(dir / name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason;
    EXPECT_EQ(io.Params().WIDTH, 5);
    EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
    EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 1);
    image.SetPixelFormat(ieRGB24);
    EXPECT_EQ(image.GetPixelRGB24(1, 0), (TIERGB{2, 2, 2})) << name << ": the grey ramp";  // index 2
  }
  EXPECT_NE(DetectFileFormat(dir / "a.cut", false), ioCUT) << "no content test";
  IEFinalize();
}

// A width x height picture of several packets a row: a run of width / 2
// pixels of value y (in runs of at most 127), then literal pixels x ^ y (in
// packets of at most 127).
Bytes CutPackets(int width, int height) {
  Bytes b = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 0};
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int left = width / 2; left > 0; left -= 127)
      row.insert(row.end(), {uint8_t(0x80 | std::min(left, 127)), uint8_t(y)});
    for (int x = width / 2; x < width;) {
      const int n = std::min(width - x, 127);
      row.push_back(uint8_t(n));
      for (int i = 0; i < n; ++i, ++x) row.push_back(uint8_t(x ^ y));
    }
    row.push_back(0);
    b.insert(b.end(), {uint8_t(row.size()), uint8_t(row.size() >> 8)});
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

TEST(CUTReader, AFileCutShortKeepsWhatItReadAndSaysItIsDamaged) {
  const Bytes whole = Cut();
  TCUTGraphic reader;
  LoadBytes(reader, whole);
  EXPECT_FALSE(reader.Damaged()) << "the whole file";
  // Cut inside the literal packet of row 1: row 0 whole, row 1 begins 1, 2.
  const Bytes cut(whole.begin(), whole.begin() + 6 + 9 + 5);
  LoadBytes(reader, cut);
  ASSERT_EQ(reader.Width(), 5);
  ASSERT_EQ(reader.Height(), 3);
  EXPECT_TRUE(reader.Damaged());
  EXPECT_EQ(Bytes(reader.ScanLine(0), reader.ScanLine(0) + 5), (Bytes{1, 2, 3, 7, 7}));
  EXPECT_EQ(Bytes(reader.ScanLine(1), reader.ScanLine(1) + 2), (Bytes{1, 2}));
  // Every row there but the last one's closing zero: still cut short.
  LoadBytes(reader, Bytes(whole.begin(), whole.end() - 1));
  EXPECT_TRUE(reader.Damaged());
  EXPECT_EQ(reader.ScanLine(2)[4], 9);
  LoadBytes(reader, whole);
  EXPECT_FALSE(reader.Damaged()) << "a new load starts afresh";
}

TEST(CUTFormatRecord, EveryCutIsRefusedWithAReasonOrReadAsDamaged) {
  IEInitialize();
  RegisterExtraReadFormats();
  // Cuts inside the header give the platform's "Stream read error: ...",
  // cuts of the rows the family's "Stream read error in CUT file: ...".
  everycut::ExpectEveryCutSaysSo("CUT 5 x 3", Cut(), ioCUT, "Stream read error");
  everycut::ExpectEveryCutSaysSo("CUT 300 x 6", CutPackets(300, 6), ioCUT, "Stream read error");
  everycut::ExpectEveryCutSaysSo("CUT 1 x 1", Bytes{1, 0, 1, 0, 0, 0, 3, 0, 0x81, 4, 0}, ioCUT, "Stream read error");
  IEFinalize();
}

// ---- portable maps ------------------------------------------------------------------------------

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PPMReader, EveryMagic) {
  struct Case {
    const char* what;
    Bytes file;
    TPixelFormat pf;
    int width, height;
    Bytes firstRow;  // bytes of scan line 0
  };
  Bytes p6 = Text("P6 2 1 255\n");
  p6.insert(p6.end(), {10, 20, 30, 40, 50, 60});
  Bytes p6Comment = Text("P6\n# made by hand\n2 1\n255\n");
  p6Comment.insert(p6Comment.end(), {10, 20, 30, 40, 50, 60});
  Bytes p5 = Text("P5\n3 1\n15\n");
  p5.insert(p5.end(), {0, 15, 7});
  Bytes p5wide = Text("P5 2 1 65535\n");
  p5wide.insert(p5wide.end(), {0xFF, 0xFF, 0x80, 0x00});
  Bytes p5zero = Text("P5\n2 1\n0\n");
  p5zero.insert(p5zero.end(), {7, 200});
  Bytes p5huge = Text("P5\n2 1\n100000\n");
  p5huge.insert(p5huge.end(), {0x00, 0x40, 0xFF, 0xFF});  // a byte a sample: 0 and 64, the rest unread
  Bytes p4 = Text("P4\n10 2\n");
  p4.insert(p4.end(), {0xA5, 0xC0, 0x0F, 0x40});
  const std::vector<Case> cases = {
      {"P6 on one header line", p6, pf24bit, 2, 1, {30, 20, 10, 60, 50, 40}},
      {"P6 with a comment line", p6Comment, pf24bit, 2, 1, {30, 20, 10, 60, 50, 40}},
      {"P5 scaled by its maximum", p5, pf8bit, 3, 1, {0, 255, 119}},
      {"P5 of two-byte samples", p5wide, pf8bit, 2, 1, {255, 128}},
      {"P4 rows of whole bytes", p4, pf1bit, 10, 2, {0xA5, 0xC0}},
      {"P3 text", Text("P3\n2 1\n255\n1 2 3\n4 5 6\n"), pf24bit, 2, 1, {3, 2, 1, 6, 5, 4}},
      {"P3 scaled, numbers across lines and comments", Text("P3 2 # width\n1 100\n100 50 0 # first\n 25\n200 100\n"),
       pf24bit, 2, 1, {0, 128, 255, 255, 255, 64}},
      {"P2 text", Text("P2\n3 1\n255\n0 128 255\n"), pf8bit, 3, 1, {0, 128, 255}},
      // Any maximum value is read; 0, and one above 65535, give no scale: the
      // values are taken as they are (as bytes: 70000 is 112 + 273 x 256).
      {"P5 of maximum 0", p5zero, pf8bit, 2, 1, {7, 200}},
      {"P2 of a maximum above 65535", Text("P2\n3 1\n70000\n70000 35000 80000\n"), pf8bit, 3, 1, {112, 184, 128}},
      {"P5 of a maximum above 65535", p5huge, pf8bit, 2, 1, {0, 64}},
      {"P1 with blanks, width 10", Text("P1\n10 1\n1 0 1 0 0 1 0 1 1 1\n"), pf1bit, 10, 1, {0xA5, 0xC0}},
      {"P1 without blanks", Text("P1\n10 1\n1010010111\n"), pf1bit, 10, 1, {0xA5, 0xC0}},
  };
  for (const Case& c : cases) {
    TPPMGraphic ppm;
    LoadBytes(ppm, c.file);
    ASSERT_EQ(ppm.PixelFormat(), c.pf) << c.what;
    ASSERT_EQ(ppm.Width(), c.width) << c.what;
    ASSERT_EQ(ppm.Height(), c.height) << c.what;
    EXPECT_EQ(Bytes(ppm.ScanLine(0), ppm.ScanLine(0) + c.firstRow.size()), c.firstRow) << c.what;
  }
}

TEST(PPMReader, PalettesOfBitmapsAndGreyMaps) {
  TPPMGraphic bitmap, grey;
  LoadBytes(bitmap, Text("P1 2 1 1 0"));
  ASSERT_EQ(bitmap.Palette().size(), 2u);
  EXPECT_EQ(bitmap.GetPixel(0, 0), clBlack);
  EXPECT_EQ(bitmap.GetPixel(1, 0), clWhite);
  EXPECT_EQ(bitmap.Palette()[0], (TRGBQuad{255, 255, 255, 0})) << "white at index 0";
  LoadBytes(grey, Text("P2 1 1 255 77 "));
  ASSERT_EQ(grey.Palette().size(), 256u);
  EXPECT_EQ(grey.Palette()[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(grey.GetPixel(0, 0), RGB(77, 77, 77));
}

TEST(PPMReader, BadFiles) {
  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  };
  const std::string invalid = "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format: ";
  const std::string early = "Stream read error in PPM file: ";
  const std::string size = "Cannot load image. The picture size is not supported for PBM, PGM or PPM files: ";
  const std::vector<Case> cases = {
      {"no P", Text("Q6 1 1 255\nabc"), invalid + "the magic at byte 0 is \"Q6\", not \"P1\" to \"P6\"."},
      // Letters before a number are passed over: here the maximum value never comes.
      {"letters for the width", Text("P6 x 1 255\nabc"), early + "the data ends at byte 14, before the picture does."},
      {"zero height", Text("P5 1 0 255\n"), size + "the header claims 1 x 0 pixels, an empty picture."},
      {"above the pixel limit", Text("P5 100000 100000 255\n"),
       size + "the header claims 100000 x 100000 pixels, above the limit of 178956970."},
      {"binary data ends early", Text("P6 2 2 255\nabcdefghij"),
       early + "its samples from byte 11 take at least 12 bytes, 10 are left."},
      {"text data ends early", Text("P2 2 2 255\n1 2 3"), early + "its samples from byte 11 take at least 7 bytes, 5 are left."},
      {"header ends early", Text("P6 2"), early + "the data ends at byte 4, before the picture does."},
      // The first line is read whole before its magic is judged.
      {"empty", Bytes{}, early + "the data ends at byte 0, before the picture does."},
      {"magic letter alone", Text("P"), early + "the data ends at byte 1, before the picture does."},
      {"first line never ends", Text("Q6 1 1 255"), early + "the data ends at byte 10, before the picture does."},
      {"no P on a line of its own", Text("Q\nP6 1 1 255\nabc"), invalid + "the magic at byte 0 is \"Q\\x0A\", not \"P1\" to \"P6\"."},
  };
  for (const Case& c : cases) {
    TPPMGraphic ppm;
    try {
      LoadBytes(ppm, c.file);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
  // A magic character that is not a digit: the platform's conversion error.
  for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
           {"PX 1 1 255\nabc", "'X' is not a valid integer value"},
           {"P\n6 1 1 255\nabc", "'' is not a valid integer value"},
           {"P#6\n1 1 255\nabc", "'' is not a valid integer value"}}) {
    TPPMGraphic ppm;
    try {
      LoadBytes(ppm, Text(file));
      ADD_FAILURE() << file << ": loaded";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), message) << file;
    }
  }
  // A magic digit the reader does not know loads nothing and says so.
  TPPMGraphic seven;
  LoadBytes(seven, Text("P7 1 1 255\nabc"));
  EXPECT_TRUE(seven.Empty());
  EXPECT_EQ(seven.Refusal(), "the magic at byte 0 is \"P7\", not \"P1\" to \"P6\"");
  // A text bitmap takes the lowest bit of each digit.
  TPPMGraphic odd;
  LoadBytes(odd, Text("P1 2 1 2 3 "));
  ASSERT_FALSE(odd.Empty());
  EXPECT_EQ(odd.GetPixel(0, 0), clWhite);
  EXPECT_EQ(odd.GetPixel(1, 0), clBlack);
}

TEST(PPMReader, StreamTestAndPosition) {
  Bytes two = Text("P5 1 1 255\n");
  two.push_back(9);
  const Bytes second = Text("P5 1 1 255\n\x11");
  two.insert(two.end(), second.begin(), second.end());
  TMemoryStream s;
  s.Write(two.data(), int64_t(two.size()));
  s.SetPosition(0);
  EXPECT_TRUE(TPPMGraphic::IsValidStream(s));
  TPPMGraphic a, b;
  a.LoadFromStream(s);
  EXPECT_EQ(a.ScanLine(0)[0], 9);
  // The reader reads ahead by blocks and hands nothing back: the stream
  // stands where its last block ended, here past the second picture too.
  EXPECT_EQ(s.Position(), int64_t(two.size()));
  EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic);
  // Long rows are read through the buffer too: a 10000-byte row and 5000
  // bytes behind it leave the stream after the third 4096-byte block.
  Bytes wide = Text("P5 10000 1 255\n");
  const size_t header = wide.size();
  wide.resize(header + 10000 + 5000, 0x33);
  TMemoryStream w;
  w.Write(wide.data(), int64_t(wide.size()));
  w.SetPosition(0);
  TPPMGraphic longRow;
  longRow.LoadFromStream(w);
  ASSERT_EQ(longRow.Width(), 10000);
  EXPECT_EQ(longRow.ScanLine(0)[9999], 0x33);
  EXPECT_EQ(w.Position(), int64_t(3 * 4096));
  TMemoryStream tiny;
  tiny.Write("P6 1 1 25", 9);
  tiny.SetPosition(0);
  EXPECT_FALSE(TPPMGraphic::IsValidStream(tiny)) << "needs more than 10 bytes";
}

// ---- progress -----------------------------------------------------------------------------------

// The stages a load reports: "<stage> <message>" for phase starts and ends,
// one "1" for a run of rows.
template <class Reader>
std::vector<std::string> LoadStages(const Bytes& file) {
  std::vector<std::string> seen;
  Reader reader;
  reader.OnProgress = [&](TProgressStage stage, int, bool, const TRect&, const std::string& message) {
    const std::string entry = stage == TProgressStage::psRunning ? "1" : std::to_string(int(stage)) + " " + message;
    if (stage != TProgressStage::psRunning || seen.empty() || seen.back() != entry) seen.push_back(entry);
  };
  try {
    LoadBytes(reader, file);
  } catch (const std::exception&) {
  }
  return seen;
}

TEST(CUTAndPPMReaders, OnlyALoadThatReachesItsRowsOrHasNoneEndsItsStage) {
  Bytes hugeCut = {0xC8, 0x32, 0xC8, 0x32, 0, 0, 7, 0, 0x03, 1, 2, 3, 0};  // 13000 x 13000, one row of data
  const std::string grey = "P5\n2 2\n255\n";
  Bytes ppm(grey.begin(), grey.end());
  ppm.insert(ppm.end(), {1, 2, 3, 4});
  Bytes ppmCut(ppm.begin(), ppm.end() - 3);
  const std::vector<std::string> whole = {"0 Transfering...", "1", "2 "};
  const std::vector<std::string> raised = {"0 Transfering..."};
  struct Case {
    const char* name;
    std::vector<std::string> seen, want;
  };
  const std::vector<Case> cases = {
      {"whole Dr. Halo picture", LoadStages<TCUTGraphic>(Cut()), whole},
      {"Dr. Halo picture far larger than its data", LoadStages<TCUTGraphic>(hugeCut), raised},
      {"whole grey map", LoadStages<TPPMGraphic>(ppm), whole},
      {"grey map short of its samples", LoadStages<TPPMGraphic>(ppmCut), raised},
      {"map of an unknown kind", LoadStages<TPPMGraphic>(Bytes{'P', '7', '\n', '1', ' ', '1', '\n', '9', '\n', 0}),
       {"0 Transfering...", "2 "}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.seen, c.want) << c.name;
}

}  // namespace
