// The line splitter that every reader of the program's text files uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_utils.h"

namespace {

// Unlike TStringList::SetText, a lone CR does not end a line here: "a\rb\n" stays one line. A NUL
// byte stays inside the line, and only a final line end adds no empty line.
TEST(TextUtils, SplitTextLinesTakesEitherLineEnding) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},  // a CR inside a line stays there
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << "text of " << c.text.size() << " bytes";
}

}  // namespace

// The extension keeps its dot and comes from the last path component only. So "/a.dir/README" has
// none, ".png" counts whole, and ".." gives "".
TEST(TextUtils, FileExtensionIsWhatFollowsTheNamesLastDot) {
  const struct {
    const char* file;
    const char* extension;
  } cases[] = {
      {"/photos/beach.JPG", ".JPG"}, {"archive.tar.gz", ".gz"}, {".png", ".png"},     {"/photos/.nef", ".nef"},
      {"pic.", "."},                 {"README", ""},           {"/a.dir/README", ""}, {"/photos/..", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtension(c.file), c.extension) << c.file;
}
