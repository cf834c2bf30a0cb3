// Text forms of parameter values.
#include "imaging/value_conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/integer_text.h"

namespace {

// Drops every byte up to and including the space (blanks and control characters) from both ends;
// an all-blank text gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string FloatToStrDot(double value) {
  // NaN and the infinities are handled first so that to_chars never writes its own lower-case
  // "nan" or "inf".
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  // %g with 15 digits picks the shortest of the fixed and scientific forms; the
  // conversion is independent of the process locale.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  // Scientific form as "1E20" / "1E-6": upper-case E, no "+", no leading zeros.
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    // "1.5e-06" splits into mantissa "1.5" and exponent "-06", which loses its sign and leading
    // zero and becomes "1.5E-6"; "1e+20" becomes "1E20".
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    // Only an exponent of -5 is rewritten: 1.5e-05 keeps the digits "15" and gives "0.000015", and
    // -2e-05 gives "-0.00002".
    if (neg && exp == "5" && std::fabs(value) >= 0.00001) {
      // Fixed notation reaches down to 0.00001, one place further than %g's:
      // "0.0000" and the digits of the mantissa.
      const bool minus = mant[0] == '-';
      std::string digits;
      for (char c : mant)
        if (c >= '0' && c <= '9') digits.push_back(c);
      s = std::string(minus ? "-" : "") + "0.0000" + digits;
    } else {
      s = mant + "E" + (neg ? "-" : "") + exp;
    }
  }
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string StripControlChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 128 and above are kept, so multi-byte UTF-8 sequences pass through unchanged.
    if (u >= 32 && u != 127) out.push_back(c);
  }
  return out;
}

// 0x123456 gives "18,52,86"; bits above bit 23 are ignored.
std::string ColorToRGBText(uint32_t packedColour) {
  return std::to_string((packedColour >> 16) & 0xFF) + "," + std::to_string((packedColour >> 8) & 0xFF) + "," +
         std::to_string(packedColour & 0xFF);
}

std::string BoolToText01(bool value) { return value ? "1" : "0"; }

void RGBTextToColor(const std::string& text, TIERGB& colour) {
  try {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t comma = text.find(',', start);
      parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    uint8_t* channels[3] = {&colour.r, &colour.g, &colour.b};
    // "10, 20" sets red to 10 and green to 20 and leaves blue as it was; a part of 300 stores 44,
    // its low 8 bits.
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
      int32_t v = 0;
      if (!TryStrToInt(Trim(parts[i]), v)) v = 0;
      *channels[i] = static_cast<uint8_t>(v & 0xFF);
    }
  } catch (...) {
    // An exception while splitting or reading resets all three channels to a value-initialised
    // colour rather than leaving some of them half set.
    colour = TIERGB{};
  }
}

bool TextToBool(const std::string& text) {
  std::string u = text;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The text is not trimmed, so " 1" and "yes" both give false.
  return u == "1" || u == "TRUE" || u == "T";
}
