#pragma once
// Reading an integer from text as the program's files and fields take it.
#include <cstdint>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits or "$" / "0x" and
// hexadecimal digits, nothing after them; a decimal value within 32 signed
// bits, a hexadecimal one within 32 bits (taken as their signed value).
bool TryStrToInt(std::string_view text, int32_t& value);
// The same; throws EConvertError "'<text>' is not a valid integer value" for
// anything else, an empty text too.
int32_t StrToInt(std::string_view text);
