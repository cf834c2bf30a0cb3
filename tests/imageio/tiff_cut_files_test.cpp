// TIFF files cut short, in every compression the reader decodes, in strips
// and in tiles: each opens with the rows its data holds and the damaged
// mark; the whole files open unmarked. Bad codes in data the file holds
// whole are refused, naming the strip and the byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageio/every_cut.h"
#include "imageio/imageio_init.h"
#include "imageio/io_params.h"
#include "imageio/tiff_reader.h"
#include "imaging/ie_bitmap.h"
#include "tiff_cut_files.h"

using tiffcut::Coding;

namespace {

class TIFFCutFiles : public ::testing::Test {
 protected:
  void SetUp() override { IEInitialize(); }
  void TearDown() override { IEFinalize(); }
};

everycut::Outcome Open(const std::vector<uint8_t>& bytes, size_t size) {
  return everycut::Load(bytes.data(), size, ioTIFF);
}

}  // namespace

TEST_F(TIFFCutFiles, EveryCutShowsTheRowsItsDataHoldsMarkedDamaged) {
  const tiffcut::Source colour = tiffcut::ColourSource(384, 256), bilevel = tiffcut::BilevelSource(1024, 512);
  const Coding codings[] = {Coding::None,    Coding::LZW, Coding::LZWPredictor, Coding::PackBits, Coding::JPEG,
                            Coding::Huffman, Coding::G3,  Coding::G3TwoD,       Coding::G4};
  for (const Coding coding : codings) {
    const tiffcut::Source& source = tiffcut::Fax(coding) ? bilevel : colour;
    const struct {
      const char* name;
      int width, rows;  // width 0: strips
    } layouts[] = {{"strips", 0, 32}, {"tiles", tiffcut::Fax(coding) ? 256 : 64, 64}};
    for (const auto& layout : layouts) {
      const std::string file = std::string(tiffcut::Name(coding)) + " in " + layout.name;
      const tiffcut::File f = tiffcut::MakeFile(coding, source, layout.width, layout.rows);
      const everycut::Outcome whole = Open(f.bytes, f.bytes.size());
      ASSERT_FALSE(whole.aborted) << file << ": " << whole.reason;
      EXPECT_FALSE(whole.damaged) << file << ": the whole file";
      ASSERT_EQ(whole.picture->GetWidth(), source.width) << file;
      ASSERT_EQ(whole.picture->GetHeight(), source.height) << file;
      if (coding != Coding::JPEG)
        for (const tiffcut::Chunk& k : f.chunks)
          for (int y = 0; y < k.rows; ++y) {
            std::vector<uint8_t> expected(source.Row(k.y0 + y) + (source.bilevel ? k.x0 / 8 : k.x0 * 3),
                                          source.Row(k.y0 + y) + (source.bilevel ? (k.x0 + k.width) / 8 : (k.x0 + k.width) * 3));
            std::vector<uint8_t> got = tiffcut::ChunkRow(*whole.picture, k, y);
            for (size_t i = 0; i < got.size(); ++i) {
              // Bilevel rows come back with 1 white; RGB rows as blue, green, red.
              if (source.bilevel) got[i] = uint8_t(~got[i]);
              else if (i % 3 == 0) std::swap(got[i], got[i + 2]);
            }
            ASSERT_EQ(got, expected) << file << ": the whole file, row " << k.y0 + y << " at column " << k.x0;
          }
      // The cuts: at the start of a strip or tile in the middle, inside it,
      // and at shares of the file from 90 to 1 %.
      const tiffcut::Chunk& middle = f.chunks[f.chunks.size() / 2];
      std::vector<std::pair<std::string, int64_t>> cuts = {{"at the start of a " + std::string(layout.name).substr(0, 4),
                                                            middle.offset},
                                                           {"inside a " + std::string(layout.name).substr(0, 4),
                                                            middle.offset + middle.count * 3 / 5}};
      for (const int percent : {90, 75, 50, 25, 10, 5, 1})
        cuts.push_back({std::to_string(percent) + " %", int64_t(f.bytes.size()) * percent / 100});
      for (const auto& [where, size] : cuts) {
        const std::string what = file + ", cut " + where + " (" + std::to_string(size) + " of " +
                                 std::to_string(f.bytes.size()) + " bytes)";
        ASSERT_GE(size, f.dataStart) << what << ": the cut must leave the directory whole";
        const everycut::Outcome cut = Open(f.bytes, size_t(size));
        ASSERT_FALSE(cut.aborted) << what << ": " << cut.reason;
        EXPECT_TRUE(cut.damaged) << what;
        ASSERT_EQ(cut.picture->GetHeight(), source.height) << what;
        for (const tiffcut::Chunk& k : f.chunks) {
          const int64_t held = k.Held(size);
          int lo = k.rows, hi = k.rows;
          if (held < k.count) tiffcut::RowsHeld(coding, source, k, held, lo, hi);
          const int kept = tiffcut::RowsKept(*cut.picture, *whole.picture, k);
          const std::string chunk = what + ", the chunk at " + std::to_string(k.x0) + "," + std::to_string(k.y0) +
                                    " holding " + std::to_string(held) + " of its " + std::to_string(k.count) + " bytes";
          EXPECT_GE(kept, lo) << chunk;
          EXPECT_LE(kept, hi) << chunk;
          // Rows past the data are white; a fax row cut off inside shows its
          // start, and JPEG rows past the data are as the library fills them.
          if (coding == Coding::JPEG && held > 0) continue;
          for (int r = kept + (tiffcut::Fax(coding) ? 1 : 0); r < k.rows; ++r)
            ASSERT_TRUE(tiffcut::White(tiffcut::ChunkRow(*cut.picture, k, r))) << chunk << ": row " << r << " is not white";
        }
      }
    }
  }
}

// Codes that cannot be decoded in data the file holds whole are damage, not
// a cut: refused, with the strip and the byte where they stand. Codes that
// end early (an end code before the strip's last row) leave its rows after
// them white, marked damaged.
TEST_F(TIFFCutFiles, BadLZWCodesAreRefusedWhereTheyStandAndEarlyEndsMarkedDamaged) {
  const tiffcut::Source colour = tiffcut::ColourSource(64, 48);
  tiffcut::File f = tiffcut::MakeFile(Coding::LZW, colour, 0, 16);
  ASSERT_EQ(f.chunks.size(), 3u);
  const tiffcut::Chunk& second = f.chunks[1];
  // Code 511 where the table holds 259 entries (after a clear code and two
  // literals): bits 27 to 35 of the strip, in its byte 3.
  std::vector<uint8_t> bad = f.bytes;
  tifftest::BitWriter codes;
  codes.Put(256, 9), codes.Put('a', 9), codes.Put('b', 9), codes.Put(511, 9);
  std::copy(codes.Bytes().begin(), codes.Bytes().end(), bad.begin() + second.offset);
  const everycut::Outcome refused = Open(bad, bad.size());
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.reason, "TIFF: damaged strip data: strip 1 of 3, at byte " + std::to_string(second.offset) +
                                ": an invalid LZW code at byte 3 of its " + std::to_string(second.count));

  // The second strip's codes closed after its first 5 rows: those rows stay,
  // the rest of it is white.
  std::vector<uint8_t> early = f.bytes;
  const std::vector<uint8_t> five = tiffcut::CodeChunk(Coding::LZW, colour, 0, 16, 64, 5);
  ASSERT_LT(five.size(), size_t(second.count));
  std::copy(five.begin(), five.end(), early.begin() + second.offset);
  const everycut::Outcome ended = Open(early, early.size());
  ASSERT_FALSE(ended.aborted) << ended.reason;
  EXPECT_TRUE(ended.damaged);
  const everycut::Outcome whole = Open(f.bytes, f.bytes.size());
  EXPECT_EQ(tiffcut::RowsKept(*ended.picture, *whole.picture, second), 5);
  for (int r = 5; r < second.rows; ++r) EXPECT_TRUE(tiffcut::White(tiffcut::ChunkRow(*ended.picture, second, r))) << "row " << r;
  EXPECT_EQ(tiffcut::RowsKept(*ended.picture, *whole.picture, f.chunks[2]), 16) << "the strip after it is whole";
}
