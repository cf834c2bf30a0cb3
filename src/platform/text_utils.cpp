#include "platform/text_utils.h"

#include <algorithm>

std::string SpacesToUnderscores(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

std::string ColorToHtml(TColor color) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (uint8_t byte : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}
