// Escaping, wrapping, file names and the numbers of the project file.
#include <gtest/gtest.h>

#include "webalbum/web_text.h"

// Each input row fixes the output of all three escapers at once: HTML text, a JavaScript string
// literal and one URL segment.
TEST(WebText, EscapingForEachPlace) {
  struct {
    const char* In;
    const char* Html;
    const char* Js;
    const char* Url;
  } const cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"a b", "a b", "a b", "a%20b"},
      {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "\\u003Cb\\u003E\\u0026amp;\\u003C/b\\u003E",
       "%3Cb%3E%26amp%3B%3C%2Fb%3E"},
      {"\"it's\"", "&quot;it&#39;s&quot;", "\\\"it\\'s\\\"", "%22it%27s%22"},
      {"back\\slash", "back\\slash", "back\\\\slash", "back%5Cslash"},
      {"line\nbreak\tx", "line break\tx", "line\\nbreak\\tx", "line%0Abreak%09x"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", "caf%C3%A9"},
      {"caf\xE9", "caf\xC3\xA9", "caf\xC3\xA9", "caf%E9"},  // a Latin-1 byte becomes its character
      {"</script>", "&lt;/script&gt;", "\\u003C/script\\u003E", "%3C%2Fscript%3E"},
      {"\xE2\x80\xA8", "\xE2\x80\xA8", "\\u2028", "%E2%80%A8"},
  };
  // The escapers differ by place: a newline is a space in HTML but \n in JS; a lone Latin-1 byte
  // becomes UTF-8 in HTML and JS yet is sent raw as %E9; U+2028 is escaped only in JS.
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlText(c.In), c.Html) << c.In;
    EXPECT_EQ(JsString(c.In), c.Js) << c.In;
    EXPECT_EQ(UrlSegment(c.In), c.Url) << c.In;
  }
  // UrlPath keeps the slashes that UrlSegment turns into %2F.
  EXPECT_EQ(UrlPath("pictures/a b.htm"), "pictures/a%20b.htm");
  EXPECT_EQ(CssFontFamily("Liberation Sans"), "Liberation Sans");
  // A name with CSS or markup characters is quoted, with < and > written as CSS hex escapes ending
  // in a space.
  EXPECT_EQ(CssFontFamily("x;}</style>"), "\"x;}\\3C /style\\3E \"");
  EXPECT_EQ(CssFontFamily(""), "sans-serif");
}

TEST(WebText, WrapsAtBreakCharactersAndKeepsLongWordsWhole) {
  struct {
    const char* Text;
    int Columns;
    std::vector<std::string> Lines;
  } const cases[] = {
      {"short", 16, {"short"}},
      {"the quick brown fox jumps", 10, {"the quick ", "brown fox ", "jumps"}},
      {"abcdefghijklmnopqrstuvwxyz", 16, {"abcdefghijklmnopqrstuvwxyz"}},
      {"one-two-three-four", 8, {"one-two-", "three-", "four"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 4, {"\xC3\xA9\xC3\xA9\xC3\xA9 ", "\xC3\xA9\xC3\xA9"}},
      {"", 16, {""}},
  };
  // A line keeps its break character at its end, and a word longer than Columns stays whole;
  // columns count characters, so three two-byte é and a space fill four columns.
  for (const auto& c : cases) EXPECT_EQ(WrapTextLines(c.Text, kTitleBreakChars, c.Columns), c.Lines) << c.Text;
  // WrapPage joins the lines with "<br>" and leaves tags in the text untouched.
  EXPECT_EQ(WrapPage("a <b> c d e f g", " ", 6), "a <b> <br>c d e <br>f g") << "user text stays as it is";
  EXPECT_EQ(WrapPage("caf\xE9 au lait", " ", 16), "caf\xC3\xA9 au lait") << "a Latin-1 byte becomes UTF-8";
  // Both count characters, not bytes: the four characters of "café" end after the two-byte é.
  EXPECT_EQ(Utf8Left("caf\xC3\xA9 au lait", 4), "caf\xC3\xA9");
  EXPECT_EQ(Utf8Length("caf\xC3\xA9"), 4);
}

TEST(WebText, PathsAndNames) {
  EXPECT_EQ(RemoveTrailingBackslash("/a/b/"), "/a/b");
  EXPECT_EQ(RemoveTrailingBackslash(""), "");
  // A lone "/" becomes empty, so the root loses its slash.
  EXPECT_EQ(RemoveTrailingBackslash("/"), "");
  EXPECT_EQ(RemoveTrailingBackslash("a"), "a");
  EXPECT_EQ(IncludeTrailingSlash("/a"), "/a/");
  EXPECT_EQ(ExtractFileName("/a/b.c.jpg"), "b.c.jpg");
  EXPECT_EQ(ExtractFilePath("/a/b.jpg"), "/a/");
  // A dot in a folder name is no extension, so ChangeFileExt then appends.
  EXPECT_EQ(ExtractFileExtension("/a.b/c"), "");
  EXPECT_EQ(ChangeFileExt("/a.b/c.tif", ".jpg"), "/a.b/c.jpg");
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".txt"), "/a.b/c.txt");
  EXPECT_EQ(ColorToHtml(RGB(0x12, 0xAB, 0xF0)), "#12ABF0");
}

TEST(WebText, ProjectNumbers) {
  // Up to 15 significant digits, without trailing zeros.
  EXPECT_EQ(FormatProjectFloat(46000.123456789012), "46000.123456789");
  EXPECT_EQ(FormatProjectFloat(0.5), "0.5");
  struct {
    const char* Text;
    std::optional<double> Value;
  } const floats[] = {{"1.5", 1.5},       {"1,5", 1.5},          {" 2 ", 2.0},     {"+3.25", 3.25},
                      {"-0.5", -0.5},     {"1.5.2", std::nullopt}, {"1,5.2", std::nullopt}, {"nan", std::nullopt},
                      {"", std::nullopt}, {"1e400", std::nullopt}, {"0x10", std::nullopt}};
  // Either '.' or ',' may separate the decimals, but only once; blanks and '+' pass, while nan,
  // hex, empty text and overflow give no value.
  for (const auto& c : floats) EXPECT_EQ(ParseProjectFloat(c.Text), c.Value) << c.Text;
  struct {
    const char* Text;
    std::optional<int64_t> Value;
  } const ints[] = {{"42", 42},         {"-7", -7},         {"+7", 7},         {" 9 ", 9},
                    {"5000000000", 5000000000LL},           {"9223372036854775808", std::nullopt},
                    {"4.0", std::nullopt}, {"", std::nullopt}, {"1 2", std::nullopt}};
  // 5000000000 fits the 64 bits but 2^63 does not.
  for (const auto& c : ints) EXPECT_EQ(ParseProjectInt(c.Text), c.Value) << c.Text;
}
