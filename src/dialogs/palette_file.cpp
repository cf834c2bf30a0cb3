/*
 * Converts a palette between a list of colours and text with one signed decimal integer per line,
 * and reads and writes it as a file. Parsing and file reading share one line-to-colour step.
 * Writing formats the whole text first and hands it to SaveFileSafely in one call.
 */
#include "dialogs/palette_file.h"

#include <charconv>
#include <cstdint>

#include "platform/safe_file.h"
#include "platform/string_list.h"
#include "platform/integer_text.h"

TColor PaletteLineColor(const std::string& line) { return TColor(uint32_t(StrToInt(line))); }

namespace {

std::vector<TColor> ColorsOf(const TStringList& lines) {
  std::vector<TColor> colors;
  colors.reserve(size_t(lines.Count()));
  for (const std::string& line : lines) colors.push_back(PaletteLineColor(line));
  return colors;
}

}  // namespace

std::vector<TColor> ParsePaletteText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  return ColorsOf(lines);
}

std::string FormatPaletteText(const std::vector<TColor>& colors) {
  std::string text;
  text.reserve(colors.size() * 10);
  char buf[16];
  for (TColor c : colors) {
    // A colour with the top bit set is written as a negative number; StrToInt reads it back, and
    // the uint32_t cast in PaletteLineColor restores the original value.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, int32_t(c));
    text.append(buf, end);
    text += "\r\n";
  }
  return text;
}

std::vector<TColor> ReadPaletteFile(const std::filesystem::path& fileName) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  return ColorsOf(lines);
}

void WritePaletteFile(const std::filesystem::path& fileName, const std::vector<TColor>& colors) {
  SaveFileSafely(fileName, FormatPaletteText(colors));
}
