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
  const std::vector<TColor> colors = {RGB(127, 127, 127), 0, RGB(255, 255, 255), RGB(255, 128, 0), 0xFF00000Fu};
  EXPECT_EQ(FormatPaletteText(colors), "8355711\r\n0\r\n16777215\r\n33023\r\n-16777201\r\n");
  EXPECT_EQ(ParsePaletteText(FormatPaletteText(colors)), colors);
}

TEST(PaletteFile, ReaderTakesEitherLineEndingAndSkipsBlankLines) {
  const struct {
    const char* text;
    std::vector<TColor> colors;
  } cases[] = {
      {"1\n2\n", {1, 2}},
      {"1\r\n2", {1, 2}},
      {"1\r2\r3\r", {1, 2, 3}},
      {"\r\n\r\n7\r\n \t \r\n8\r\n\r\n", {7, 8}},
      {"  -1 \r\n+255\t\r\n", {0xFFFFFFFFu, 255}},
      {"\xEF\xBB\xBF" "42\r\n", {42}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePaletteText(c.text), c.colors) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(ParsePaletteText(Lines(256)).size(), 256u);
}

TEST(PaletteFile, ReaderRefusesWhatIsNotAPalette) {
  const char* notNumbers[] = {"12\nabc\n", "1.5", "2147483648", "-2147483649", "0x10", "--1", "+-1", "1 2", "1,2", "#FF8000"};
  for (const char* text : notNumbers)
    EXPECT_THROW(ParsePaletteText(text), EConvertError) << text;
  for (const char* text : {"", "\r\n", " \r\n\t\n"}) EXPECT_THROW(ParsePaletteText(text), EReadError) << "empty";
  EXPECT_THROW(ParsePaletteText(Lines(257)), EReadError) << "257 colours";
  try {
    ParsePaletteText("1\r\n\r\n2\r\nred\r\n");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("Line 4"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("red"), std::string::npos) << e.Message();
  }
}

TEST(PaletteFile, FilesRoundTripAndReplaceTheOldFileWhole) {
  const auto dir = testsupport::MakeTempDir("palette");
  const auto file = dir / "mine.vdl";
  WriteBytes(file, Lines(200));
  const std::vector<TColor> colors = {RGB(1, 2, 3), RGB(200, 100, 50)};
  WritePaletteFile(file, colors);
  EXPECT_EQ(ReadBytes(file), "197121\r\n3302600\r\n");
  EXPECT_EQ(ReadPaletteFile(file), colors);
}

TEST(PaletteFile, FileErrorsAreReported) {
  const auto dir = testsupport::MakeTempDir("palette");
  EXPECT_THROW(ReadPaletteFile(dir / "missing.vdl"), EFOpenError);
  EXPECT_THROW(WritePaletteFile(dir / "no" / "such" / "folder.vdl", {1}), EFCreateError);
  EXPECT_THROW(WritePaletteFile(dir / "none.vdl", {}), EWriteError);
  EXPECT_THROW(WritePaletteFile(dir / "many.vdl", std::vector<TColor>(257, 0)), EWriteError);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.vdl"));

  const auto huge = dir / "huge.vdl";
  WriteBytes(huge, std::string(70000, '\n') + "5\n");
  EXPECT_THROW(ReadPaletteFile(huge), EReadError);
  const auto bad = dir / "bad.vdl";
  WriteBytes(bad, "1\r\nx\r\n");
  try {
    ReadPaletteFile(bad);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("bad.vdl"), std::string::npos) << e.Message();
  }
}

}  // namespace

namespace {

// The fuzz target's seeds and any input it once failed on: each file reads as
// a palette that survives a save and a second read, or fails with a read error.
TEST(PaletteFile, KeptFuzzInputsReadOrFailCleanly) {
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
    } catch (const EReadError&) {
      continue;
    }
    ASSERT_FALSE(colors.empty());
    ASSERT_LE(colors.size(), size_t(kMaxPaletteFileColors));
    WritePaletteFile(out, colors);
    EXPECT_EQ(ReadPaletteFile(out), colors);
  }
}

}  // namespace
