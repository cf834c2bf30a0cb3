/*
 * Implements the helpers declared in text_utils.h; each function stands alone, builds its result
 * from a copy of its input and keeps no state between calls.
 */
#include "platform/text_utils.h"

#include <QLocale>
#include <algorithm>

std::string SpacesToUnderscores(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

std::string ColorToHtml(TColor color) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  // Bytes go out red first even though TColor keeps red in its low byte, so clRed (0x0000FF)
  // becomes "#FF0000".
  for (uint8_t byte : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR is dropped only at a line's end, and this includes a last line with no LF, so "a\r"
    // gives "a". Since start jumps past the LF, "a\n" gives one line while "a\n\nb" gives "a", "",
    // "b".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

char UserDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 128 ? char(point[0].unicode()) : '.';
}

std::string FileExtension(const std::filesystem::path& fileName) {
  const std::string name = fileName.filename().string();
  // Without this check, rfind would give "." as the extension of both "." and "..".
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}
