#pragma once
// Conversions between parameter values and their text form (the access of
// picture parameters by name), and two choice functions.
#include <cstdint>
#include <string>

#include "imaging/ie_types.h"

// The shortest decimal text of the value with up to 15 significant digits,
// always with "." as the decimal separator ("0.5", "612", "1E20"); fixed
// notation from 0.00001 up to 15 digits before the point, scientific beyond.
std::string FloatToStrDot(double value);
// The text without the characters below 32 and the character 127.
std::string StripControlChars(const std::string& text);
// "R,G,B" of a packed colour $RRGGBB (red in bits 16-23).
std::string ColorToRGBText(uint32_t packedColour);
// "1" or "0".
std::string BoolToText01(bool value);
// Splits the text at ","; the first three parts, trimmed of blanks, are read as
// integers the way the program reads them everywhere ("$" and "0x" hexadecimal
// included; 0 when a part is no number) whose low 8 bits go to red, green and
// blue in that order. Missing parts leave their channel as it was; further
// parts are ignored. Never throws.
void RGBTextToColor(const std::string& text, TIERGB& colour);
// True for "1", "TRUE" and "T" in any case.
bool TextToBool(const std::string& text);

inline int IntIfThen(bool condition, int valueTrue, int valueFalse) { return condition ? valueTrue : valueFalse; }
inline double ChooseFloat(bool condition, double valueTrue, double valueFalse) {
  return condition ? valueTrue : valueFalse;
}
