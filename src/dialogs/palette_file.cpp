#include "dialogs/palette_file.h"

#include <QString>
#include <charconv>
#include <cstdint>

#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/streams.h"

namespace {

// A valid file has at most 256 lines of at most 11 characters; this leaves
// room for blank lines and blanks around the numbers without reading a huge
// file into memory.
constexpr int64_t kMaxPaletteFileBytes = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A signed decimal 32-bit integer, as the colour's bits.
bool ParseColorLine(std::string_view s, TColor& color) {
  // A "+" may stand before the digits, not before a "-".
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  }
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  color = TColor(uint32_t(v));
  return true;
}

std::string Quoted(const std::filesystem::path& fileName) { return "\"" + fileName.string() + "\""; }

}  // namespace

std::vector<TColor> ParsePaletteText(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<TColor> colors;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const size_t nl = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, nl);
    if (nl == std::string_view::npos) {
      text = {};
    } else {
      // CR LF, LF or CR alone ends a line.
      const size_t skip = text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? 2 : 1;
      text.remove_prefix(nl + skip);
    }
    line = Trimmed(line);
    if (line.empty()) continue;
    if (int(colors.size()) == kMaxPaletteFileColors)
      throw EReadError("The palette has more than " + std::to_string(kMaxPaletteFileColors) + " colors");
    TColor c = 0;
    if (!ParseColorLine(line, c))
      throw EConvertError("Line " + std::to_string(lineNo) + ": '" + std::string(line.substr(0, 40)) +
                          "' is not a valid color value");
    colors.push_back(c);
  }
  if (colors.empty()) throw EReadError("The palette holds no colors");
  return colors;
}

std::string FormatPaletteText(const std::vector<TColor>& colors) {
  std::string text;
  text.reserve(colors.size() * 10);
  char buf[16];
  for (TColor c : colors) {
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, int32_t(c));
    text.append(buf, end);
    text += "\r\n";
  }
  return text;
}

std::vector<TColor> ReadPaletteFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmOpenRead);
  const int64_t size = file.Size();
  if (size > kMaxPaletteFileBytes)
    throw EReadError("Palette file " + Quoted(fileName) + " is too large to be a palette");
  std::string text(size_t(size), '\0');
  file.ReadBuffer(text.data(), size);
  try {
    return ParsePaletteText(text);
  } catch (const EConvertError& e) {
    throw EConvertError("Palette file " + Quoted(fileName) + ": " + e.Message());
  } catch (const EReadError& e) {
    throw EReadError("Palette file " + Quoted(fileName) + ": " + e.Message());
  }
}

void WritePaletteFile(const std::filesystem::path& fileName, const std::vector<TColor>& colors) {
  if (colors.empty() || int(colors.size()) > kMaxPaletteFileColors)
    throw EWriteError("A palette file holds 1 to " + std::to_string(kMaxPaletteFileColors) + " colors, not " +
                      std::to_string(colors.size()));
  const std::string text = FormatPaletteText(colors);
  SaveFileSafely(fileName, text);
}
