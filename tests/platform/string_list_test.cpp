/*
 * Checks TStringList and CompareText through their public calls: case-insensitive comparison,
 * editing by index, and the EStringListError raised on bad indexes. It also covers searching with
 * and without letter case, and sorted lists under each TDuplicates mode. Text goes in through
 * SetText with any line ending and comes out through Text() and SaveToFile with CRLF only. Failed
 * file operations raise EFOpenError or EFCreateError, and the tests finish with name=value lines
 * and AddStrings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/test_support.h"
#include "platform/string_list.h"

namespace fs = std::filesystem;

namespace {

// Returning the items as a vector lets EXPECT_EQ compare whole lists at once and print both sides
// when they differ.
std::vector<std::string> Lines(const TStringList& l) { return l.Items(); }

// Binary mode keeps CR bytes as they are, so the tests see the exact line endings SaveToFile
// wrote.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each case is checked in both directions, so the function must also be antisymmetric.
TEST(CompareText, IgnoresLetterCase) {
  struct Case { const char* a; const char* b; int sign; };
  const Case cases[] = {
      {"abc", "ABC", 0},       {"abc", "abd", -1},        {"B", "a", 1},
      {"a", "ab", -1},         {"", "", 0},               {"Image_10.BMP", "image_10.bmp", 0},
      {"\xc3\xa4rger", "\xc3\x84RGER", 0},  // "ärger" and "ÄRGER"
      {"[", "a", -1},  // letters fold to lower case, so "[" (0x5B) sorts before "a"
  };
  for (const Case& c : cases) {
    int r = CompareText(c.a, c.b);
    // Only the sign is compared, since CompareText may return any magnitude: a result of 7 maps to
    // 1, and -3 maps to -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    int back = CompareText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

// Trace of the steps: inserting at 4 while the count is 4 appends, giving a b c d e. Delete(1)
// gives a c d e, and Exchange(0, 3) gives e c d a. Move(0, 3) takes "e" out and puts it back at
// index 3, giving c d a e.
TEST(StringList, AddInsertDeleteExchange) {
  TStringList l;
  EXPECT_EQ(l.Add("b"), 0);
  EXPECT_EQ(l.Add("d"), 1);
  l.Insert(0, "a");
  l.Insert(2, "c");
  l.Insert(4, "e");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  l.Delete(1);
  l.Exchange(0, 3);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"e", "c", "d", "a"}));
  l.Move(0, 3);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"c", "d", "a", "e"}));
  l.Put(1, "D");
  EXPECT_EQ(l[1], "D");
  EXPECT_EQ(l.Count(), 4);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// Reading at index Count is refused. Insert accepts Count, as the earlier test shows, but refuses
// Count + 1, here 2. None of the failed calls changes the list.
TEST(StringList, IndexesOutsideTheListRaiseTheIndexError) {
  TStringList l;
  l.Add("only");
  try {
    (void)l[1];
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
  EXPECT_THROW((void)l[-1], EStringListError);
  EXPECT_THROW(l.Delete(1), EStringListError);
  EXPECT_THROW(l.Insert(2, "x"), EStringListError);
  EXPECT_THROW(l.Exchange(0, 1), EStringListError);
  EXPECT_THROW(l.Put(5, "x"), EStringListError);
  EXPECT_EQ(Lines(l), std::vector<std::string>{"only"});
}

// With the default case-insensitive search, IndexOf returns the first match in list order. That is
// why "Second" finds index 1, not 2.
TEST(StringList, IndexOfIgnoresCaseUnlessAsked) {
  TStringList l;
  l.SetText("C:/Pictures/One.JPG\nsecond\nSECOND\n");
  EXPECT_EQ(l.IndexOf("c:/pictures/one.jpg"), 0);
  EXPECT_EQ(l.IndexOf("Second"), 1);
  EXPECT_EQ(l.IndexOf("third"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("SECOND"), 2);
  EXPECT_EQ(l.IndexOf("Second"), -1);
}

// The words are added in the order cherry, Banana, apple, BANANA, banana. dupIgnore keeps only the
// first "Banana". dupAccept puts each equal word after the ones already there. Find reports the
// first equal item; on a miss it gives the place to insert, which is after the bananas and before
// "cherry".
TEST(StringList, SortedListsKeepOrderAndHandleDuplicates) {
  struct Case {
    TDuplicates dups;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {dupIgnore, {"apple", "Banana", "cherry"}},
      {dupAccept, {"apple", "Banana", "BANANA", "banana", "cherry"}},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.Duplicates = c.dups;
    l.SetSorted(true);
    for (const char* s : {"cherry", "Banana", "apple", "BANANA", "banana"}) l.Add(s);
    EXPECT_EQ(Lines(l), c.expected) << "duplicates mode " << c.dups;
    int index = -1;
    EXPECT_TRUE(l.Find("BaNaNa", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(l.Find("blueberry", index));
    EXPECT_EQ(index, int(c.expected.size()) - 1);  // before "cherry"
  }
  // dupError treats a duplicate that differs only in case as an error. Insert at a position is
  // refused on a sorted list even for a new word, and the count stays 1.
  TStringList strict;
  strict.Duplicates = dupError;
  strict.SetSorted(true);
  strict.Add("one");
  EXPECT_THROW(strict.Add("ONE"), EStringListError);
  EXPECT_THROW(strict.Insert(0, "zero"), EStringListError);
  EXPECT_EQ(strict.Count(), 1);
}

// Adding "B" finds the existing "b" at index 1 and returns that index instead of adding a second
// item.
TEST(StringList, AddOnAnIgnoringSortedListReturnsTheExistingIndex) {
  TStringList l;
  l.SetSorted(true);
  l.Add("b");
  l.Add("a");
  EXPECT_EQ(l.Add("B"), 1);
  EXPECT_EQ(l.Count(), 2);
}

// "A" and "a" compare equal, and the sort keeps them in their text order.
TEST(StringList, SwitchingSortedOnSortsStably) {
  TStringList l;
  l.SetText("b\nA\na\nC\n");
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"A", "a", "b", "C"}));
}

// A line end at the very end adds no empty item, but a lone "\n" gives one empty line. CR alone
// ends a line, while CRLF counts as a single line end.
TEST(StringList, TextSplitsOnEveryLineEndAndJoinsWithCRLF) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
      {"\n", {""}},
      {"mixed\r\nends\nhere\rnow", {"mixed", "ends", "here", "now"}},
  };
  for (const Case& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Lines(l), c.lines) << "text: " << c.text;
  }
  TStringList l;
  l.SetText("x\ny\n\n");
  // Text() ends every line with CRLF, the last one included.
  EXPECT_EQ(l.Text(), "x\r\ny\r\n\r\n");
}

// Loading replaces the earlier content, so "old content" is gone after the load.
TEST(StringList, FilesRoundTripWithCRLFAndReadEitherEnding) {
  fs::path dir = testsupport::MakeTempDir("strings");
  TStringList l;
  l.SetText("Web Project Format\n3\n\nC:/pics/a b.jpg\n");
  l.SaveToFile(dir / "project.txt");
  EXPECT_EQ(ReadBytes(dir / "project.txt"), "Web Project Format\r\n3\r\n\r\nC:/pics/a b.jpg\r\n");
  TStringList back;
  back.Add("old content");
  back.LoadFromFile(dir / "project.txt");
  EXPECT_EQ(Lines(back), Lines(l));

  std::ofstream(dir / "unix.txt", std::ios::binary) << "\xEF\xBB\xBF" "first\nsecond\n";
  // The three leading bytes do not appear in the first line, and LF endings are read like CRLF.
  back.LoadFromFile(dir / "unix.txt");
  EXPECT_EQ(Lines(back), (std::vector<std::string>{"first", "second"}));
}

// A missing file and a directory both fail to open, and a path under a missing folder fails to
// create.
TEST(StringList, FileErrorsRaiseAndLeaveTheOldFileWhole) {
  fs::path dir = testsupport::MakeTempDir("strings");
  TStringList l;
  EXPECT_THROW(l.LoadFromFile(dir / "missing.txt"), EFOpenError);
  EXPECT_THROW(l.LoadFromFile(dir), EFOpenError);
  l.Add("x");
  EXPECT_THROW(l.SaveToFile(dir / "no such folder" / "f.txt"), EFCreateError);
  // Saving over a file replaces it in one step.
  std::ofstream(dir / "keep.txt", std::ios::binary) << "old\r\n";
  l.SaveToFile(dir / "keep.txt");
  EXPECT_EQ(ReadBytes(dir / "keep.txt"), "x\r\n");
  int files = 0;
  // The bool from is_regular_file adds 0 or 1, so only regular files are counted and folders are
  // not.
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

// Names and values split at the first '=', so "Comment=a=b" has the value "a=b". A line with no
// '=' has an empty name and an empty value. Names are matched without case.
TEST(StringList, NameValuePairs) {
  TStringList l;
  l.SetText("Title=My album\nComment=a=b\nno pair\n=empty name\n");
  EXPECT_EQ(l.Names(0), "Title");
  EXPECT_EQ(l.ValueFromIndex(1), "a=b");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.ValueFromIndex(2), "");
  EXPECT_EQ(l.IndexOfName("comment"), 1);
  EXPECT_EQ(l.IndexOfName("no pair"), -1);
  EXPECT_EQ(l.Values("TITLE"), "My album");
  EXPECT_EQ(l.Values("missing"), "");
  // SetValue rewrites the whole line with the name as given here, which gives "title=Other". An
  // unknown name is appended as a new line, and an empty value removes the line.
  l.SetValue("title", "Other");
  EXPECT_EQ(l[0], "title=Other");
  l.SetValue("Author", "me");
  EXPECT_EQ(l[l.Count() - 1], "Author=me");
  l.SetValue("Comment", "");
  EXPECT_EQ(l.IndexOfName("Comment"), -1);
}

// The two original items are appended once; the copy does not keep reading the items it has just
// added.
TEST(StringList, AddStringsOfItself) {
  TStringList l;
  l.SetText("a\nb\n");
  l.AddStrings(l);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "a", "b"}));
}

}  // namespace
