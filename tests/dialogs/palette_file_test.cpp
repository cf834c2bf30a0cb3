// ".vdl" palette files: one signed decimal colour per line.
#include "dialogs/palette_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/exceptions.h"

namespace {

std::string ReadBytes(const std::filesystem::path& p) {
  // Binary mode keeps CR LF pairs as they are, so tests compare the exact bytes written.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Lines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

TEST(PaletteFile, TextIsOneSignedDecimalPerLineWithCrLf) {
  // Colours are written as signed 32-bit decimals with red in the low byte. RGB(127,127,127) is
  // 0x7F7F7F, or 8355711, and RGB(255,128,0) is 0x0080FF, or 33023. 0xFF00000F prints as
  // 4278190095 - 2^32 = -16777201.
  const std::vector<TColor> colors = {RGB(127, 127, 127), 0, RGB(255, 255, 255), RGB(255, 128, 0), 0xFF00000Fu};
  EXPECT_EQ(FormatPaletteText(colors), "8355711\r\n0\r\n16777215\r\n33023\r\n-16777201\r\n");
  EXPECT_EQ(ParsePaletteText(FormatPaletteText(colors)), colors);
}

// Each line is one colour as the program's integer parser reads it: leading
// blanks and a sign allowed, "$" or "0x" for hexadecimal.
TEST(PaletteFile, EveryLineIsAnIntegerAsTheProgramReadsIntegers) {
  // LF, CR LF and a lone CR all end a line, and the last line needs no ending. -1 reads as
  // 0xFFFFFFFF, and hex up to $FFFFFFFF fills all 32 bits where decimal stops at 2147483647.
  const struct {
    const char* text;
    std::vector<TColor> colors;
  } cases[] = {
      {"1\n2\n", {1, 2}},
      {"1\r\n2", {1, 2}},
      {"1\r2\r3\r", {1, 2, 3}},
      {"  -1\r\n+255\r\n", {0xFFFFFFFFu, 255}},
      {"$FF\r\n0x10\r\n$FFFFFFFF\r\n", {255, 16, 0xFFFFFFFFu}},
      {"2147483647\r\n-2147483648\r\n", {0x7FFFFFFFu, 0x80000000u}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePaletteText(c.text), c.colors) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(ParsePaletteText(Lines(300)).size(), 300u) << "no limit on the count";
}

TEST(PaletteFile, ALineThatIsNoIntegerStopsTheReading) {
  // The error quotes the first bad line as written, without its line ending. An empty line gives
  // '', a trailing blank stays inside the quote, and values outside the signed 32-bit range are
  // refused.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {{"12\nabc\n", "abc"},   {"1.5", "1.5"},     {"2147483648", "2147483648"},
               {"-2147483649", "-2147483649"}, {"--1", "--1"}, {"+-1", "+-1"},
               {"1 2", "1 2"},           {"1,2", "1,2"},     {"#FF8000", "#FF8000"},
               {"7\r\n\r\n8\r\n", ""},   {"7 \r\n", "7 "}, {" \t\r\n", " \t"},
               {"$", "$"},               {"$1G", "$1G"},     {"$100000000", "$100000000"}};
  for (const auto& c : cases) {
    try {
      ParsePaletteText(c.text);
      ADD_FAILURE() << "no error for " << testing::PrintToString(std::string(c.text));
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(c.line) + "' is not a valid integer value");
    }
  }
}

TEST(PaletteFile, FilesRoundTripAndReplaceTheOldFileWhole) {
  const auto dir = testsupport::MakeTempDir("palette");
  const auto file = dir / "mine.vdl";
  WriteBytes(file, Lines(200));
  const std::vector<TColor> colors = {RGB(1, 2, 3), RGB(200, 100, 50)};
  WritePaletteFile(file, colors);
  // Two colours written over a 200-line file leave exactly two lines. RGB(1,2,3) is 0x030201, or
  // 197121, and RGB(200,100,50) is 0x3264C8, or 3302600.
  EXPECT_EQ(ReadBytes(file), "197121\r\n3302600\r\n");
  EXPECT_EQ(ReadPaletteFile(file), colors);
  // Exactly its cells, none or many.
  for (const size_t count : {size_t(0), size_t(300)}) {
    std::vector<TColor> cells(count);
    // Multiples of 7919 give 300 distinct values. With count 0 the file holds no lines and reads
    // back empty.
    for (size_t i = 0; i < count; ++i) cells[i] = TColor(i * 7919);
    WritePaletteFile(file, cells);
    EXPECT_EQ(ReadPaletteFile(file), cells) << count;
  }
}

TEST(PaletteFile, FileErrorsAreReported) {
  const auto dir = testsupport::MakeTempDir("palette");
  EXPECT_THROW(ReadPaletteFile(dir / "missing.vdl"), EFOpenError);
  // A file inside folders that do not exist cannot be created.
  EXPECT_THROW(WritePaletteFile(dir / "no" / "such" / "folder.vdl", {1}), EFCreateError);
  const auto bad = dir / "bad.vdl";
  // A three-byte UTF-8 mark comes before a good first line and a bad second one.
  WriteBytes(bad, "\xEF\xBB\xBF" "1\r\nx\r\n");
  try {
    ReadPaletteFile(bad);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value") << "the first line, after the byte order mark, reads";
  }
}

}  // namespace

namespace {

// The fuzz target's seeds and any input it once failed on: each file reads as
// a palette that survives a save and a second read, or fails with a
// conversion error.
TEST(PaletteFile, KeptFuzzInputsReadOrFailCleanly) {
  // Only conversion errors may end a read; any other exception fails the test. A palette that did
  // read must come back unchanged after it is written to a temp file.
  const auto folder = testsupport::DataDir() / "palette_file";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  const auto out = testsupport::MakeTempDir("palette") / "again.vdl";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<TColor> colors;
    try {
      colors = ReadPaletteFile(entry.path());
    } catch (const EConvertError&) {
      continue;
    }
    WritePaletteFile(out, colors);
    EXPECT_EQ(ReadPaletteFile(out), colors);
  }
}

}  // namespace
