// Text forms of parameter values.
#include <gtest/gtest.h>

#include <clocale>

#include "imaging/value_conversions.h"

namespace {

// Every case is checked under the C locale and two locales that use a comma as decimal separator;
// if a locale cannot be set, the previous one stays in force and the failure message marks it
// absent.
TEST(ValueConversions, FloatToStrDotWritesAPointOnEveryLocale) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},          {612, "612"},   {0, "0"},       {-1.25, "-1.25"},
               {0.1 + 0.2, "0.3"},    {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {123456.789, "123456.789"},
               {1.0 / 3, "0.333333333333333"},
               // Fixed notation down to 0.00001, scientific below it and from 16 digits on.
               {0.00005, "0.00005"}, {-1.25e-5, "-0.0000125"}, {0.00001, "0.00001"}, {9.5e-6, "9.5E-6"},
               {0.0001, "0.0001"}, {1e15, "1E15"}, {123456789012345.0, "123456789012345"}};
  const char* const locales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
  for (const char* loc : locales) {
    const bool set = std::setlocale(LC_ALL, loc) != nullptr;
    for (const auto& c : cases) EXPECT_EQ(FloatToStrDot(c.value), c.text) << "locale " << loc << (set ? "" : " (absent)");
  }
  // Restores the C locale so later tests do not run with a comma decimal separator.
  std::setlocale(LC_ALL, "C");
}

TEST(ValueConversions, StripControlChars) {
  // The literal is split so that the hex escapes \x7F and \x1F do not absorb the following hex
  // letters d and e; the explicit length 11 covers all of it.
  EXPECT_EQ(StripControlChars(std::string("a\tb\r\nc\x7F" "d\x1F" "e ", 11)), "abcde ");
  // The explicit length keeps the leading NUL inside the string; without it the constructor would
  // stop there and give an empty string.
  EXPECT_EQ(StripControlChars(std::string("\0x", 2)), "x");
  EXPECT_EQ(StripControlChars("\xC3\xA9"), "\xC3\xA9");  // bytes above 127 stay
}

TEST(ValueConversions, ColourTexts) {
  // The text lists the colour's bytes from the highest to the lowest.
  EXPECT_EQ(ColorToRGBText(0xFF8000), "255,128,0");
  EXPECT_EQ(ColorToRGBText(0x000102), "0,1,2");
  EXPECT_EQ(BoolToText01(true), "1");
  EXPECT_EQ(BoolToText01(false), "0");
}

TEST(ValueConversions, RGBTextToColor) {
  struct Case {
    const char* text;
    TIERGB before;
    TIERGB after;  // b, g, r
  } cases[] = {
      {"10 , 20,30,40", {1, 2, 3}, {30, 20, 10}},
      {"255,128,0", {}, {0, 128, 255}},
      {"x,20,30", {1, 2, 3}, {30, 20, 0}},     // not a number: 0
      {"10,20", {7, 8, 9}, {7, 20, 10}},       // blue keeps its value
      {"256,-1,$1F", {}, {31, 255, 0}},        // low 8 bits
      {"99999999999,5,5", {}, {5, 5, 0}},      // beyond 32 bits: no number
      {"0x1F, 0X80 ,-$10", {}, {240, 128, 31}},  // hexadecimal as every integer field reads it
      {"1 2,3e1,0x", {9, 9, 9}, {0, 0, 0}},     // inner blank, exponent, bare prefix: no number
  };
  for (const auto& c : cases) {
    // Each case starts from its own colour, so a field missing from the text shows up as the value
    // kept from before.
    TIERGB colour = c.before;
    RGBTextToColor(c.text, colour);
    EXPECT_EQ(colour, c.after) << "text \"" << c.text << "\" gave r" << int(colour.r) << " g" << int(colour.g) << " b"
                               << int(colour.b);
  }
}

TEST(ValueConversions, TextToBool) {
  // Only these spellings count as true; a leading blank or a prefix such as "tr" does not.
  for (const char* t : {"1", "TRUE", "true", "True", "T", "t"}) EXPECT_TRUE(TextToBool(t)) << t;
  for (const char* t : {"yes", "0", "", " 1", "false", "tr"}) EXPECT_FALSE(TextToBool(t)) << t;
}

TEST(ValueConversions, Choices) {
  EXPECT_EQ(IntIfThen(true, 3, 4), 3);
  EXPECT_EQ(IntIfThen(false, 3, 4), 4);
  EXPECT_EQ(ChooseFloat(true, 1.5, 2.5), 1.5);
  EXPECT_EQ(ChooseFloat(false, 1.5, 2.5), 2.5);
}

}  // namespace
