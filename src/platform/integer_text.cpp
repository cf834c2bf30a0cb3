/*
 * Reads a 32-bit integer from text. TryStrToInt reports a bad text by returning false and leaves
 * `value` unchanged; StrToInt turns that false into an EConvertError that quotes the text.
 */
#include "platform/integer_text.h"

#include <string>

#include "platform/exceptions.h"

bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * base + d;
    // Stopping at 2^32 keeps the 64-bit sum from overflowing however many digits follow. Both
    // range checks below are narrower than this cap.
    if (v > (int64_t(1) << 32)) return false;
  }
  if (base == 16) {
    if (v > int64_t(UINT32_MAX)) return false;
    const uint32_t bits = uint32_t(v);
    // A hexadecimal value is taken as a bit pattern: "$FFFFFFFF" gives -1, "$80000000" gives
    // INT32_MIN, and "-$1" gives 0u - 1, which is also -1.
    value = int32_t(negative ? 0u - bits : bits);
    return true;
  }
  if (negative) v = -v;
  // The sign is applied before the range check, so "-2147483648" is accepted and "2147483648" is
  // refused.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = int32_t(v);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}
