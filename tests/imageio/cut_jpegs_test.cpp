// Photographs cut short, as a copy that stopped early leaves them. Each opens
// with the damaged mark and the rows its data holds shown where they stand in
// the whole photograph: at the size the file declares, the rows past its data
// as the library fills them, while those rows cost little beside the data
// the file holds; cut to the rows its data reaches when they would cost more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "imageio/imageio_fixture.h"
#include "imageio/imaging_io.h"
#include "imageio/library_jpegs.h"
#include "imaging/ie_bitmap.h"

namespace fs = std::filesystem;

namespace {

class CutJpegsTest : public IOFrameTest {};

bool SameRow(TIEBitmap& ours, int y, const LibraryPicture& theirs) {
  return std::memcmp(ours.GetScanline(y), theirs.Row(y), size_t(theirs.width) * 3) == 0;
}

// Whether row y holds one colour only.
bool OneColour(const LibraryPicture& p, int y) {
  const uint8_t* row = p.Row(y);
  for (int x = 1; x < p.width; ++x)
    if (std::memcmp(row, row + 3 * x, 3) != 0) return false;
  return true;
}

}  // namespace

TEST_F(CutJpegsTest, APhotoCutAnywhereOpensWithTheRowsItHolds) {
  // 6000 x 4500 at quality 90: about 3.3 MB sequential and 2.8 MB
  // progressive, whose first scan (the coarse colours of every row) ends
  // near 7.5 % of the file.
  constexpr int kWidth = 6000, kHeight = 4500;
  const std::vector<uint8_t> sequential = LibraryJpeg({.width = kWidth, .height = kHeight, .photo = true});
  const std::vector<uint8_t> progressive =
      LibraryJpeg({.width = kWidth, .height = kHeight, .progressive = true, .photo = true});
  const struct {
    const char* name;
    const std::vector<uint8_t>* whole;
    double kept;   // the share of the file's bytes left
    bool cropped;  // shown as the rows its data reaches
  } cases[] = {
      {"sequential, half", &sequential, 0.5, false},
      {"sequential, a fifth", &sequential, 0.2, false},
      {"sequential, a tenth", &sequential, 0.1, false},
      {"sequential, a twentieth", &sequential, 0.05, false},
      // 16 KB for 81 MB of rows: cut to the rows it reaches.
      {"sequential, 0.5 %", &sequential, 0.005, true},
      {"progressive, half", &progressive, 0.5, false},
      {"progressive, a tenth", &progressive, 0.1, false},
      // Inside the first scan: the lower half has no data in any scan.
      {"progressive, 4 %", &progressive, 0.04, false},
      {"progressive, 2 %", &progressive, 0.02, true},
  };
  const fs::path dir = testsupport::MakeTempDir("cut-jpegs");
  const LibraryPicture photo = LibraryDecode(sequential);
  for (const auto& c : cases) {
    const std::vector<uint8_t> cut = FirstPart(*c.whole, c.kept);
    const fs::path file = dir / "cut.jpg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    TImagingIO io;
    io.LoadFromFileDetected(file);
    TIEBitmap& ours = *io.IEBitmap();
    ASSERT_FALSE(io.Aborting) << c.name << ": " << io.AbortReason;
    EXPECT_TRUE(io.Damaged) << c.name;
    EXPECT_EQ(ours.GetWidth(), kWidth) << c.name;
    // The library's own decode of the same file: the rows the file holds,
    // and below them the rows past its data as the library fills them.
    const LibraryPicture library = LibraryDecode(cut);
    ASSERT_EQ(library.height, kHeight) << c.name;
    if (!c.cropped) {
      ASSERT_EQ(ours.GetHeight(), kHeight) << c.name;
      for (int y = 0; y < kHeight; ++y) ASSERT_TRUE(SameRow(ours, y, library)) << c.name << ": row " << y;
    } else {
      // Whole rows of 16 (the picture's blocks), the last of them the one
      // where the data stops; the rows above are the file's own, but for
      // the last ones, which the library makes against no rows below them:
      // the colours of a row of blocks are smoothed into the next one, and
      // a progressive file's coarse first scan across two rows of colour
      // blocks (32 rows) more.
      const int rows = ours.GetHeight();
      const int edge = c.whole == &progressive ? 48 : 16;
      ASSERT_GT(rows, edge) << c.name;
      ASSERT_LT(rows, kHeight) << c.name;
      EXPECT_EQ(rows % 16, 0) << c.name;
      for (int y = 0; y < rows - edge; ++y)
        ASSERT_TRUE(SameRow(ours, y, library)) << c.name << ": row " << y << " of " << rows;
      EXPECT_TRUE(OneColour(library, rows + edge)) << c.name << ": the data reaches row " << rows + edge;
      EXPECT_FALSE(OneColour(library, rows - 8)) << c.name << ": the data ends before row " << rows - 8;
    }
    // Well above where its data stops (the rows of blocks before the one
    // it stops in, less the last row, smoothed against that one), the rows
    // of a sequential file are the photograph's.
    if (c.whole == &sequential) {
      for (int y = 0; y < int(kHeight * c.kept * 0.8) / 16 * 16 - 1; ++y)
        ASSERT_EQ(std::memcmp(ours.GetScanline(y), photo.Row(y), size_t(kWidth) * 3), 0) << c.name << ": row " << y;
    }
  }
}

// A photograph of sky coded arithmetic progressive and cut within its first
// scan, where the arithmetic decoder makes the rows past the data from zero
// bits without a word. Whatever follows the cut - nothing, an end of image,
// a run of zero bytes or restart markers before one - it opens as the bare
// cut does: with the damaged mark, and cut to the rows its data reaches
// where the rows it misses cost much. Whole files of sky stay unmarked.
TEST_F(CutJpegsTest, AnArithmeticCutOpensAsDamagedWhateverFollowsIt) {
  constexpr int kWidth = 4800, kHeight = 3200;
  const std::vector<uint8_t> progressive = LibraryJpeg(
      {.width = kWidth, .height = kHeight, .progressive = true, .arithmetic = true, .sky = true});
  const fs::path dir = testsupport::MakeTempDir("cut-arithmetic");
  struct TOpened {
    bool aborted = false, damaged = false;
    int width = 0, height = 0;
    std::string reason;
  };
  const auto open = [&](const std::vector<uint8_t>& bytes) {
    const fs::path file = dir / "sky.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    TImagingIO io;
    io.LoadFromFileDetected(file);
    return TOpened{io.Aborting, io.Damaged, io.IEBitmap()->GetWidth(), io.IEBitmap()->GetHeight(), io.AbortReason};
  };
  for (const bool isProgressive : {true, false}) {
    const std::vector<uint8_t> whole =
        isProgressive ? progressive
                      : LibraryJpeg({.width = 1600, .height = 1200, .arithmetic = true, .sky = true});
    const TOpened o = open(whole);
    EXPECT_FALSE(o.aborted || o.damaged) << "whole, " << (isProgressive ? "progressive" : "sequential");
  }
  const struct {
    const char* name;
    std::vector<uint8_t> tail;
  } tails[] = {{"an end of image", {0xFF, 0xD9}},
               {"200000 zero bytes and an end of image", ZeroBytesThenEnd(200000)},
               {"20000 restart markers and an end of image", RestartsThenEnd(20000)}};
  bool cropped = false;
  for (const double kept : {0.004, 0.01, 0.02, 0.03}) {
    const TOpened bare = open(FirstPart(progressive, kept));
    const std::string cut = "cut at " + std::to_string(kept * 100) + " %";
    ASSERT_FALSE(bare.aborted) << cut << ": " << bare.reason;
    EXPECT_TRUE(bare.damaged) << cut;
    cropped |= bare.height < kHeight;
    for (const auto& t : tails) {
      const TOpened o = open(FirstPartThen(progressive, kept, t.tail));
      ASSERT_FALSE(o.aborted) << cut << ", then " << t.name << ": " << o.reason;
      EXPECT_TRUE(o.damaged) << cut << ", then " << t.name;
      EXPECT_EQ(o.width, bare.width) << cut << ", then " << t.name;
      EXPECT_EQ(o.height, bare.height) << cut << ", then " << t.name << ": the rows the bare cut reaches";
    }
  }
  EXPECT_TRUE(cropped) << "the smallest cuts miss rows that cost too much to fill in";
}
