/*
 * Tests of the shell helper routines: extension families, text and unit conversions, exact-case
 * path lookup, file size and date, BMP header reading, folder listing, text files, clipboard file
 * lists, shell file operations, desktop verbs, special folders and a few widget helpers. The
 * ShellTest fixture gives each test a fresh temporary folder and sends every message box to a hook
 * that records it and returns the fixture's `answer`, so a test scripts its replies by setting
 * that field before a call. Its TearDown clears both the message hook and the shell opener. Tests
 * that touch desktop folders point environment variables into the temporary folder through
 * TEnvGuard.
 */
#include "app/shell_utils.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "common/test_support.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a deep path can be written in one call; the stream truncates,
// so any old content is replaced by exactly these bytes.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the whole file in binary mode, so the result can be compared byte for byte with what
// WriteFile or the routine under test wrote.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for the life of the object.
class TEnvGuard {
 public:
  // The old value is kept only when the variable was set, so the destructor can tell an unset
  // variable from one set to an empty string.
  TEnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts the previous value back, or removes the variable if it had none before the guard.
  ~TEnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; every test here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

// One call to the message hook, kept so a test can check how many boxes appeared, their kind and
// their text.
struct TMessage {
  std::string text;
  TMsgDlgType type;
  TMsgDlgButtons buttons;
};

// Records every message box and answers with a chosen reply.
class ShellTest : public ::testing::Test {
 protected:
  // The hook reads `answer` at the time of each call, so a test may change the reply between
  // operations and the next box gets the new one.
  void SetUp() override {
    dir = testsupport::MakeTempDir("shell");
    SetMessageHook([this](const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
      messages.push_back({text, type, buttons});
      return answer;
    });
  }
  // Clearing both hooks keeps a recorder or a stub opener from reaching into later tests; the
  // temporary folder itself is not removed here.
  void TearDown() override {
    SetMessageHook(nullptr);
    SetShellOpener(nullptr);
  }
  // Builds a list in the null-separated form: each name followed by one '\0', then a final '\0'.
  // For {"a", "b"} it gives "a\0b\0\0", five bytes.
  static std::string List(std::initializer_list<std::string> names) {
    std::string s;
    for (const auto& n : names) s += n + '\0';
    return s + '\0';
  }

  fs::path dir;
  std::vector<TMessage> messages;
  // Yes by default, so a test that asks nothing still gets its operations confirmed.
  int answer = mrYes;
};

// Little-endian BMP header: 14-byte file header, then the 40-byte info header.
std::string BmpHeader(int32_t width, int32_t height, uint16_t bits) {
  // Starts from 54 zero bytes so every field not set below, such as compression and image size,
  // stays zero.
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  // Writes v as four little-endian bytes at offset `at`; 54 gives 0x36 0x00 0x00 0x00, and a
  // height of -480 becomes the two's complement 0xFFFFFE20.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  // The file-size field claims 54 and the pixel data offset is also 54, whatever the caller
  // appends after the header.
  put32(2, 54);
  put32(10, 54);
  // 40 is the size of the info header that follows the 14-byte file header.
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  // One colour plane at offset 26; the bit count takes the two bytes at 28 and 29.
  h[26] = 1;
  h[28] = char(bits & 0xFF);
  h[29] = char(bits >> 8);
  return h;
}

// How many descriptors of this process are open on the file.
int OpenDescriptorsOn(const fs::path& file) {
  // Counts the entries of /proc/self/fd whose link target equals the file's canonical path, so a
  // descriptor left open by a routine shows up as a count above zero.
  int count = 0;
  std::error_code ec;
  const fs::path target = fs::canonical(file, ec);
  // With an error code the iterator gives no entries when the folder cannot be opened, so the
  // count is then 0; the iterator's own descriptor links to the fd folder, not to the file.
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code rec;
    if (fs::read_symlink(e.path(), rec) == target) ++count;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extension families and TextInList.

TEST(ShellUtilsExtensions, FamiliesCompareTrimmedWithoutCase) {
  // Each case names the predicate and its family for the failure message. The cases show that case
  // is ignored, surrounding spaces are trimmed, the leading dot is required ("jpg" fails), a
  // trailing dot fails, and related-looking extensions such as ".j2k" for j2c or ".dng" for raw
  // are outside the family.
  struct Case {
    bool (*test)(const std::string&);
    const char* name;
    std::string ext;
    bool expected;
  };
  const Case cases[] = {
      {IsJpegExtension, "jpeg", ".jpe", true},     {IsJpegExtension, "jpeg", ".JPG", true},
      {IsJpegExtension, "jpeg", ".Jpeg", true},    {IsJpegExtension, "jpeg", "jpg", false},
      {IsJpegExtension, "jpeg", " .jpg ", true},   {IsJpegExtension, "jpeg", ".jp", false},
      {IsJpegExtension, "jpeg", "", false},        {IsJpegExtension, "jpeg", ".png", false},
      {IsGifExtension, "gif", ".gif", true},       {IsBmpExtension, "bmp", ".RLE", true},
      {IsBmpExtension, "bmp", ".dib", true},       {IsPngExtension, "png", ".Png", true},
      {IsPcxExtension, "pcx", ".pcx", true},       {IsTiffExtension, "tiff", ".g3f", true},
      {IsTiffExtension, "tiff", ".G3N", true},     {IsTiffExtension, "tiff", ".FAX", true},
      {IsTiffExtension, "tiff", ".tiff", true},    {IsTiffExtension, "tiff", ".tif.", false},
      {IsTargaExtension, "targa", ".targa", true}, {IsTargaExtension, "targa", ".tga", true},
      {IsJ2cExtension, "j2c", ".JPC", true},       {IsJ2cExtension, "j2c", ".j2k", false},
      {IsJ2kExtension, "j2k", ".j2k", true},       {IsIcoExtension, "ico", ".ico", true},
      {IsRawExtension, "raw", ".X3F", true},       {IsRawExtension, "raw", ".cr2", true},
      {IsRawExtension, "raw", ".nef", true},       {IsRawExtension, "raw", ".dcr", true},
      {IsRawExtension, "raw", ".jpg", false},      {IsRawExtension, "raw", ".dng", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.test(c.ext), c.expected) << c.name << " family, extension \"" << c.ext << "\"";
}

TEST(ShellUtilsExtensions, TextInListTrimsBothSides) {
  // The spaces sit in the table entries themselves, so trimming applies to the table as well as to
  // the text asked; a partial name does not match and an empty table matches nothing.
  const std::string_view table[] = {"  Alpha ", "beta"};
  EXPECT_TRUE(TextInList("ALPHA", table));
  EXPECT_TRUE(TextInList("\tBeta\n", table));
  EXPECT_FALSE(TextInList("alph", table));
  EXPECT_FALSE(TextInList("anything", std::span<const std::string_view>()));
}

// ---------------------------------------------------------------------------
// Small text and value routines.

TEST(ShellUtilsText, ColorToHtmlWritesRedGreenBlue) {
  // The HTML form is always red, green, blue in that order, as RGB(1, 2, 0xAB) giving "#0102AB"
  // shows.
  struct Case {
    TColor color;
    const char* html;
  };
  const Case cases[] = {{RGB(255, 128, 0), "#FF8000"}, {clBlack, "#000000"}, {clBlue, "#0000FF"},
                        {clRed, "#FF0000"},            {RGB(1, 2, 0xAB), "#0102AB"}, {clWhite, "#FFFFFF"}};
  for (const Case& c : cases) EXPECT_EQ(ColorToHtml(c.color), c.html) << "colour 0x" << std::hex << c.color;
}

TEST(ShellUtilsText, ReplacesCharactersThatFileNamesCannotHold) {
  EXPECT_EQ(ReplaceInvalidFileChars("a\"b*c/d:e<f>g?h\\i|j k.bmp"), "a_b_c_d_e_f_g_h_i_j k.bmp");
  EXPECT_EQ(ReplaceInvalidFileChars("Layer 1"), "Layer 1");
  // Only spaces change; the slashes of a path are kept.
  EXPECT_EQ(SpacesToUnderscores("/my folder/new layer 1"), "/my_folder/new_layer_1");
  EXPECT_EQ(SpacesToUnderscores(""), "");
}

TEST(ShellUtilsText, SortStringsByTextIgnoresCase) {
  // The order ignores case, so "A" comes before "a2" and "b" before "B1"; both the vector and the
  // TStringList forms give the same order, and an empty list stays empty.
  std::vector<std::string> list = {"b", "A", "c", "a2", "B1"};
  SortStringsByText(list);
  EXPECT_EQ(list, (std::vector<std::string>{"A", "a2", "b", "B1", "c"}));
  std::vector<std::string> empty;
  SortStringsByText(empty);
  EXPECT_TRUE(empty.empty());
  TStringList strings;
  for (const char* s : {"b", "A", "c", "a2", "B1"}) strings.Add(s);
  SortStringsByText(strings);
  EXPECT_EQ(strings.Items(), (std::vector<std::string>{"A", "a2", "b", "B1", "c"}));
}

TEST(ShellUtilsText, SwapAndDisplayAndMenuFont) {
  int a = 3, b = -7;
  SwapIntegers(a, b);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, 3);
  // The routine returns false here and changes nothing.
  EXPECT_FALSE(SwitchDisplayTo800x600()) << "the display mode is never switched";
  EXPECT_FALSE(GetMenuFontName().empty());
}

TEST(ShellUtilsUnits, PixelsToLengths) {
  struct Case {
    float (*convert)(int, int);
    const char* name;
    int pixels, resolution;
    float expected;
  };
  // One inch is 25.4 mm: 300 px at 300 dpi is 1 in, so 25.4 mm. A resolution of 0 or below counts
  // as 1 dpi, so 300 px becomes 300 in, 7620 mm, and 150 px at -5 dpi gives 3810 mm.
  const Case cases[] = {
      {PixelsToMillimetres, "mm", 300, 0, 7620.0f},   // resolution below 1 counts as 1
      {PixelsToMillimetres, "mm", 300, 300, 25.4f},  {PixelsToMillimetres, "mm", 150, -5, 3810.0f},
      {PixelsToCentimetres, "cm", 600, 300, 5.08f},  {PixelsToCentimetres, "cm", 1, 0, 2.54f},
      {PixelsToInches, "in", 150, 300, 0.5f},        {PixelsToInches, "in", 7, 0, 7.0f},
      {PixelsToInches, "in", 0, 72, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(c.convert(c.pixels, c.resolution), c.expected)
        << c.name << " of " << c.pixels << " px at " << c.resolution << " dpi";
}

TEST(ShellUtilsUnits, LengthsToPixelsRoundHalvesToEven) {
  struct Case {
    int (*convert)(int, double);
    const char* name;
    int resolution;
    double length;
    int expected;
  };
  // The pixel count is resolution times length in inches, rounded half to even: 3 x 0.5 = 1.5
  // gives 2, 5 x 0.5 = 2.5 gives 2 and 7 x 0.5 = 3.5 gives 4. Here a resolution of 0 gives 0
  // pixels; it is not raised to 1 as in the other direction. 12.7 mm at 5 dpi is 0.5 in, so 2.5,
  // rounded to 2.
  const Case cases[] = {
      {InchesToPixels, "in", 3, 0.5, 2},        // 1.5 -> 2
      {InchesToPixels, "in", 5, 0.5, 2},        // 2.5 -> 2, not 3
      {InchesToPixels, "in", 7, 0.5, 4},        // 3.5 -> 4
      {InchesToPixels, "in", 300, 2.0, 600},    {InchesToPixels, "in", 0, 5.0, 0},
      {MillimetresToPixels, "mm", 300, 25.4, 300}, {MillimetresToPixels, "mm", 5, 12.7, 2},  // 2.5 -> 2
      {MillimetresToPixels, "mm", 72, 0.0, 0},  {CentimetresToPixels, "cm", 100, 2.54, 100},
      {CentimetresToPixels, "cm", 3, 1.27, 2},  // 1.5 -> 2
      {CentimetresToPixels, "cm", 5, 1.27, 2},  // 2.5 -> 2
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.convert(c.resolution, c.length), c.expected)
        << c.name << ": " << c.length << " at " << c.resolution << " dpi";
}

// ---------------------------------------------------------------------------
// Paths and files.

TEST_F(ShellTest, ExactPathCaseGivesTheCaseStoredOnDisk) {
  // Folders and file are made with mixed case so the lookup has to read each part's stored name
  // from disk.
  WriteFile(dir / "Photos" / "Summer" / "IMG_01.Jpg", "x");
  // The temporary folder is already in its stored case, so the path comes back unchanged.
  const std::string base = ExactPathCase(dir.string());
  EXPECT_EQ(base, dir.string());
  EXPECT_EQ(ExactPathCase((dir / "PHOTOS" / "summer" / "img_01.JPG").string()),
            (dir / "Photos" / "Summer" / "IMG_01.Jpg").string());
  // A trailing slash is dropped from the result, and the root "/" likewise ends up as the empty
  // string.
  EXPECT_EQ(ExactPathCase((dir / "photos").string() + "/"), (dir / "Photos").string());
  EXPECT_EQ(ExactPathCase("/"), "") << "the root gives itself without its last character";
}

// When two names differ only in case, an exact match wins; for a spelling matching neither
// exactly, the test accepts whichever of the two is returned.
TEST_F(ShellTest, ExactPathCasePrefersTheExactName) {
  WriteFile(dir / "a.txt", "lower");
  WriteFile(dir / "A.txt", "upper");
  EXPECT_EQ(ExactPathCase((dir / "a.txt").string()), (dir / "a.txt").string());
  EXPECT_EQ(ExactPathCase((dir / "A.txt").string()), (dir / "A.txt").string());
  const std::string other = ExactPathCase((dir / "a.TXT").string());
  EXPECT_TRUE(other == (dir / "a.txt").string() || other == (dir / "A.txt").string()) << other;
}

TEST_F(ShellTest, ExactPathCaseRaisesWithThePathAsked) {
  WriteFile(dir / "Photos" / "x.jpg", "x");
  // A missing part at the last level, in the middle, or below a misspelt folder each raises an
  // Exception whose message quotes the path as it was asked, not a case-corrected form.
  const fs::path cases[] = {
      dir / "photos" / "nothing.jpg",
      dir / "Photos" / "Nope" / "x.jpg",
      dir / "PHOTOS" / "Nope" / "deeper" / "x.jpg",
  };
  for (const fs::path& asked : cases) {
    try {
      ExactPathCase(asked.string());
      ADD_FAILURE() << "no error for " << asked;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Path " + asked.string() + " does not exist!");
    }
  }
}

TEST_F(ShellTest, GetExactFileNameExpandsAndFixesCase) {
  WriteFile(dir / "Album" / "Pic.PNG", "x");
  // The ".." and "." parts are resolved before the case is fixed, and a missing file raises.
  EXPECT_EQ(GetExactFileName((dir / "ALBUM" / ".." / "album" / "." / "pic.png").string()),
            (dir / "Album" / "Pic.PNG").string());
  EXPECT_THROW(GetExactFileName((dir / "missing.png").string()), Exception);
}

TEST_F(ShellTest, FileSizeAndDate) {
  WriteFile(dir / "f.bin", std::string(12345, 'z'));
  fs::create_directories(dir / "sub");
  EXPECT_EQ(GetFileSizeByName((dir / "f.bin").string()), 12345);
  // A missing file, a folder and the empty name all give size 0 rather than an error.
  EXPECT_EQ(GetFileSizeByName((dir / "missing.bin").string()), 0);
  EXPECT_EQ(GetFileSizeByName((dir / "sub").string()), 0);
  EXPECT_EQ(GetFileSizeByName(""), 0);

  // The stamp has whole seconds, so setting it as the file's write time through file_clock and
  // reading it back can be compared for equality.
  const QDateTime stamp(QDate(2009, 7, 14), QTime(13, 45, 10));
  fs::last_write_time(dir / "f.bin", std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                         std::chrono::seconds(stamp.toSecsSinceEpoch()))));
  EXPECT_EQ(GetFileDateTime((dir / "f.bin").string()), stamp);

  // A missing file gives the time of the call, so the result must fall between two clock reads
  // taken around it.
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime missing = GetFileDateTime((dir / "missing.bin").string());
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_TRUE(before <= missing && missing <= after) << "a missing file gives the current time";
}

TEST_F(ShellTest, ReadBmpHeaderTakesSignedFieldsAndAbsoluteHeight) {
  struct Case {
    int32_t width, height;
    uint16_t bits;
    int expectedHeight;
  };
  // A negative height, as in a top-down bitmap, comes back as its absolute value; the width is
  // returned signed as stored, so -5 stays -5, and values beyond 16 bits such as 70000 are read in
  // full.
  const Case cases[] = {
      {640, 480, 24, 480}, {640, -480, 32, 480}, {70000, 3, 8, 3}, {1, -100000, 1, 100000}, {-5, 7, 4, 7},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "h.bmp";
    WriteFile(file, BmpHeader(c.width, c.height, c.bits) + std::string(16, '\0'));
    std::string sig;
    // The outputs start at -1 so any field the routine fails to write is caught.
    int w = -1, h = -1, bits = -1;
    ASSERT_TRUE(ReadBmpHeader(file.string(), sig, w, h, bits)) << c.width << "x" << c.height;
    EXPECT_EQ(sig, "BM");
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.expectedHeight);
    EXPECT_EQ(bits, c.bits);
    // Each read must leave no descriptor open on the file.
    EXPECT_EQ(OpenDescriptorsOn(file), 0);
  }
}

TEST_F(ShellTest, ReadBmpHeaderRefusesOtherFilesAndLeavesValues) {
  const fs::path png = dir / "p.png";
  // A PNG signature is refused; so is a height of INT32_MIN, whose absolute value has no int.
  WriteFile(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'));
  const fs::path huge = dir / "huge.bmp";
  WriteFile(huge, BmpHeader(10, INT32_MIN, 24));
  // On refusal every output keeps its earlier value and the file is closed again.
  for (const fs::path& file : {png, huge}) {
    std::string sig = "untouched";
    int w = -1, h = -2, bits = -3;
    EXPECT_FALSE(ReadBmpHeader(file.string(), sig, w, h, bits)) << file;
    EXPECT_EQ(sig, "untouched");
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -2);
    EXPECT_EQ(bits, -3);
    EXPECT_EQ(OpenDescriptorsOn(file), 0) << "the file is closed afterwards";
  }
}

TEST_F(ShellTest, ReadBmpHeaderRaisesForUnreadableFiles) {
  std::string sig;
  int w = 0, h = 0, bits = 0;
  // A missing file raises EFOpenError, while a file shorter than the 54-byte header, or empty,
  // raises EReadError; the short file is closed afterwards.
  EXPECT_THROW(ReadBmpHeader((dir / "missing.bmp").string(), sig, w, h, bits), EFOpenError);
  const fs::path shortFile = dir / "short.bmp";
  WriteFile(shortFile, "BM12345678");
  EXPECT_THROW(ReadBmpHeader(shortFile.string(), sig, w, h, bits), EReadError);
  EXPECT_EQ(OpenDescriptorsOn(shortFile), 0);
  const fs::path empty = dir / "empty.bmp";
  WriteFile(empty, "");
  EXPECT_THROW(ReadBmpHeader(empty.string(), sig, w, h, bits), EReadError);
}

// Other formats leave both outputs as they were; a BMP gives its width and its absolute height, so
// -123 reads as 123.
TEST_F(ShellTest, GetBitmapFileDimensionsKeepsValuesForOtherFiles) {
  WriteFile(dir / "a.bmp", BmpHeader(321, -123, 24));
  WriteFile(dir / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'));
  int w = -1, h = -1;
  GetBitmapFileDimensions((dir / "a.png").string(), w, h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  GetBitmapFileDimensions((dir / "a.bmp").string(), w, h);
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 123);
}

TEST_F(ShellTest, ListsFilesOfAnExtensionFamily) {
  // Matching looks at the last extension only and ignores case, so "e.jpg.txt" and "noext" are
  // left out.
  for (const char* name : {"b.JPG", "a.jpeg", "C.Jpe", "d.png", "e.jpg.txt", "noext"}) WriteFile(dir / name, "x");
  fs::create_directories(dir / "folder.jpg");
  const std::string folder = dir.string() + "/";

  // The search takes entries of every kind: the sub-folder counts.
  std::vector<std::string> list = {"old entry"};
  // Results are the folder text plus each name, sorted without case: a.jpeg, b.JPG, C.Jpe,
  // folder.jpg. The earlier content of the list is replaced.
  ListFilesWithExtensions(list, folder, "*.*", JpegExtensions);
  EXPECT_EQ(list, (std::vector<std::string>{folder + "a.jpeg", folder + "b.JPG", folder + "C.Jpe",
                                            folder + "folder.jpg"}));
  // The first file is the first name in that sorted order, after the pattern is applied.
  EXPECT_EQ(FirstFileWithExtension(folder, "*.*", JpegExtensions), folder + "a.jpeg");
  EXPECT_EQ(FirstFileWithExtension(folder, "f*", JpegExtensions), folder + "folder.jpg");

  // The name pattern also matches without case, so "B*" finds "b.JPG" and "?.jpe" finds "C.Jpe".
  ListFilesWithExtensions(list, folder, "B*", JpegExtensions);
  EXPECT_EQ(list, (std::vector<std::string>{folder + "b.JPG"}));
  EXPECT_EQ(FirstFileWithExtension(folder, "?.jpe", JpegExtensions), folder + "C.Jpe");

  ListFilesWithExtensions(list, folder, "*.*", IcoExtensions);
  EXPECT_TRUE(list.empty()) << "an existing folder clears the list";
  EXPECT_EQ(FirstFileWithExtension(folder, "*.*", IcoExtensions), "");

  TStringList strings;
  strings.Add("old entry");
  // The TStringList form gives the same list and also replaces what it held.
  ListFilesWithExtensions(strings, folder, "*.*", JpegExtensions);
  EXPECT_EQ(strings.Items(),
            (std::vector<std::string>{folder + "a.jpeg", folder + "b.JPG", folder + "C.Jpe", folder + "folder.jpg"}));

  list = {"kept"};
  // A folder that does not exist leaves the list alone and gives no first file.
  ListFilesWithExtensions(list, (dir / "missing").string(), "*.*", JpegExtensions);
  EXPECT_EQ(list, (std::vector<std::string>{"kept"})) << "a missing folder leaves the list alone";
  EXPECT_EQ(FirstFileWithExtension((dir / "missing").string(), "*.*", JpegExtensions), "");
}

TEST_F(ShellTest, TextFilesCreateOpenAppendClose) {
  const fs::path file = dir / "log.txt";
  TTextFile f;
  // A missing file is created empty and opened for reading; AppendTextFile then switches the same
  // record to writing at the end.
  OpenOrCreateTextFile(f, file.string());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u) << "a missing file is created empty";
  EXPECT_EQ(f.Mode, TTextFile::TMode::Input);
  AppendTextFile(f);
  f.Stream << "first\n";
  CloseTextFile(f);
  // Reopening an existing file reads it from the start and does not empty it, so the second append
  // follows "first".
  OpenOrCreateTextFile(f, file.string());
  std::string line;
  std::getline(f.Stream, line);
  EXPECT_EQ(line, "first") << "an existing file is opened for reading, not emptied";
  AppendTextFile(f);
  f.Stream << "second\n";
  CloseTextFile(f);
  EXPECT_EQ(ReadFile(file), "first\nsecond\n");

  // CreateTextFile always truncates, so only "new" remains.
  CreateTextFile(f, file.string());
  f.Stream << "new";
  CloseTextFile(f);
  EXPECT_EQ(ReadFile(file), "new") << "CreateTextFile empties the file";

  // A second close raises EStreamError; neither creator makes missing parent folders, so both
  // raise EFCreateError for a path under folders that do not exist.
  EXPECT_THROW(CloseTextFile(f), EStreamError) << "closing a closed file";
  EXPECT_THROW(CreateTextFile(f, (dir / "no" / "such" / "x.txt").string()), EFCreateError);
  EXPECT_THROW(OpenOrCreateTextFile(f, (dir / "no" / "such" / "x.txt").string()), EFCreateError);
}

// ---------------------------------------------------------------------------
// Clipboard file lists.

TEST_F(ShellTest, ClipboardFileListRoundTrip) {
  // One name holds a space, to check that names survive the URL form used on the clipboard.
  const std::vector<std::string> names = {(dir / "one.jpg").string(), (dir / "two words.png").string()};
  ASSERT_TRUE(PutClipboardFileList(&names));
  // Reading replaces the list's earlier content with the names put there.
  std::vector<std::string> read = {"stale"};
  GetClipboardFileList(&read);
  EXPECT_EQ(read, names);

  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // The clipboard holds the copied-files format as the word "copy", a line break, then file URLs.
  EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));

  TStringList asList;
  asList.Add("stale");
  GetClipboardFileList(&asList);
  EXPECT_EQ(asList.Items(), names);

  // A null list is simply ignored; putting an empty or null list, through either overload, returns
  // false.
  GetClipboardFileList(static_cast<std::vector<std::string>*>(nullptr));  // nothing to fill: no effect
  const std::vector<std::string> none;
  EXPECT_FALSE(PutClipboardFileList(&none));
  EXPECT_FALSE(PutClipboardFileList(static_cast<const std::vector<std::string>*>(nullptr)));
  EXPECT_FALSE(PutClipboardFileList(static_cast<const TStringList*>(nullptr)));

  // Once the clipboard holds plain text, reading gives an empty list instead of keeping the old
  // names.
  QGuiApplication::clipboard()->setText("just text");
  GetClipboardFileList(&read);
  EXPECT_TRUE(read.empty()) << "the list is cleared when the clipboard holds no files";
}

// ---------------------------------------------------------------------------
// Shell file operations.

TEST_F(ShellTest, JoinExistingFileNamesTakesFilesFromTheLast) {
  WriteFile(dir / "a", "1");
  WriteFile(dir / "b", "2");
  fs::create_directories(dir / "d");
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  // Each existing file is followed by one '\0' and the whole ends with two more, so no names give
  // exactly "\0\0". Missing names, empty names and folders are dropped, and the kept files come in
  // reverse order: {a, missing, b, d} gives "b\0a\0\0\0".
  EXPECT_EQ(JoinExistingFileNames(std::vector<std::string>{}), std::string("\0\0", 2));
  EXPECT_EQ(JoinExistingFileNames(TStringList()), std::string("\0\0", 2));
  EXPECT_EQ(JoinExistingFileNames({(dir / "x").string(), ""}), std::string("\0\0", 2));
  const std::string joined = JoinExistingFileNames({a, (dir / "missing").string(), b, (dir / "d").string()});
  EXPECT_EQ(joined, b + '\0' + a + '\0' + '\0' + '\0');
  TStringList list;
  for (const std::string& n : {a, (dir / "missing").string(), b}) list.Add(n);
  // The TStringList form gives the same text, since the folder d is dropped in the vector case
  // anyway.
  EXPECT_EQ(JoinExistingFileNames(list), joined);
  // Splitting the joined text returns the names in their joined order, b then a.
  EXPECT_EQ(SplitShellFileList(joined), (std::vector<std::string>{b, a}));
}

TEST_F(ShellTest, CopyFilesToCopiesIntoANewFolder) {
  WriteFile(dir / "src" / "a.jpg", "alpha");
  WriteFile(dir / "src" / "b.jpg", "beta");
  const fs::path target = dir / "out" / "deeper";
  // The names come from JoinExistingFileNames here and from List in later tests, so the copy
  // accepts both endings.
  const std::string names = JoinExistingFileNames({(dir / "src" / "a.jpg").string(), (dir / "src" / "b.jpg").string()});
  // The target is two levels below a folder that does not exist yet; both levels are made, no box
  // is shown and the sources stay.
  EXPECT_EQ(CopyFilesTo(names, target.string()), ShellResultOk);
  EXPECT_EQ(ReadFile(target / "a.jpg"), "alpha");
  EXPECT_EQ(ReadFile(target / "b.jpg"), "beta");
  EXPECT_TRUE(fs::exists(dir / "src" / "a.jpg")) << "a copy keeps its source";
  EXPECT_TRUE(messages.empty());
  // Exactly the two copies remain in the target after a successful copy.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target)) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary files are left beside the copies";
}

// What a killed copy left beside its target (under this version's temporary
// names or the ".part" names of earlier ones) goes when the same file or
// folder is copied there again.
TEST_F(ShellTest, CopyFilesToClearsWhatAKilledCopyLeft) {
  // The child exits at once and is reaped, so its pid names a process that is no longer running;
  // leftovers tagged with it look like those of a copy that was killed.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string dead = std::to_string(child);
  WriteFile(dir / "src" / "a.jpg", "alpha");
  WriteFile(dir / "src" / "album" / "b.jpg", "beta");
  const fs::path out = dir / "out";
  // Four leftovers, for a file and for a folder: ".part<pid>_<n>" names and
  // ".~<pid>-<n>-<hex>.tmp" or ".dir" names.
  WriteFile(out / (".a.jpg.part" + dead + "_0"), "half of alpha");
  WriteFile(out / (".a.jpg.~" + dead + "-4-00c0ffee.tmp"), "half of alpha");
  WriteFile(out / (".album.~" + dead + "-5-00c0ffee.dir") / "b.jpg", "half of beta");
  WriteFile(out / (".album.part" + dead + "_6") / "b.jpg", "half of beta");

  const std::string names = List({(dir / "src" / "a.jpg").string(), (dir / "src" / "album").string()});
  EXPECT_EQ(CopyFilesTo(names, out.string()), ShellResultOk);
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(out)) entries.insert(e.path().filename().string());
  // After the copy only the real file and folder remain, with their full content.
  EXPECT_EQ(entries, (std::set<std::string>{"a.jpg", "album"}));
  EXPECT_EQ(ReadFile(out / "a.jpg"), "alpha");
  EXPECT_EQ(ReadFile(out / "album" / "b.jpg"), "beta");
}

TEST_F(ShellTest, CopyFilesToAsksBeforeReplacing) {
  WriteFile(dir / "src" / "a.jpg", "new a");
  WriteFile(dir / "src" / "b.jpg", "new b");
  WriteFile(dir / "out" / "a.jpg", "old a");
  WriteFile(dir / "out" / "b.jpg", "old b");
  const std::string names = List({(dir / "src" / "a.jpg").string(), (dir / "src" / "b.jpg").string()});

  // With No each existing target is skipped, so two questions are asked, the first naming the
  // target path and marked as a confirmation.
  answer = mrNo;
  EXPECT_EQ(CopyFilesTo(names, (dir / "out").string()), ShellResultOk);
  EXPECT_EQ(ReadFile(dir / "out" / "a.jpg"), "old a");
  EXPECT_EQ(ReadFile(dir / "out" / "b.jpg"), "old b");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.find((dir / "out" / "a.jpg").string()), std::string::npos) << messages[0].text;
  EXPECT_EQ(messages[0].type, mtConfirmation);

  messages.clear();
  // Cancel ends the whole operation at its first question, returns the cancelled result and
  // replaces nothing.
  answer = mrCancel;
  EXPECT_EQ(CopyFilesTo(names, (dir / "out").string()), ShellResultCancelled);
  EXPECT_EQ(messages.size(), 1u) << "Cancel stops at the first question";
  EXPECT_EQ(ReadFile(dir / "out" / "a.jpg"), "old a");

  messages.clear();
  // Yes to all is asked once and then covers the second file as well.
  answer = mrYesToAll;
  EXPECT_EQ(CopyFilesTo(names, (dir / "out").string()), ShellResultOk);
  EXPECT_EQ(messages.size(), 1u) << "Yes to all asks once";
  EXPECT_EQ(ReadFile(dir / "out" / "a.jpg"), "new a");
  EXPECT_EQ(ReadFile(dir / "out" / "b.jpg"), "new b");
}

TEST_F(ShellTest, MoveFilesToMovesAndReportsMissingNames) {
  WriteFile(dir / "src" / "a.jpg", "alpha");
  const std::string missing = (dir / "src" / "gone.jpg").string();
  const std::string names = List({(dir / "src" / "a.jpg").string(), missing});
  // The existing file is still moved even though the other name is missing, and the overall result
  // is failure.
  EXPECT_EQ(MoveFilesTo(names, (dir / "out").string()), ShellResultFailed);
  EXPECT_FALSE(fs::exists(dir / "src" / "a.jpg"));
  EXPECT_EQ(ReadFile(dir / "out" / "a.jpg"), "alpha");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, mtError);
  // One error box is shown; its text starts with "Move Files To" and the target, and names the
  // missing source.
  EXPECT_EQ(messages[0].text.rfind("Move Files To " + (dir / "out").string(), 0), 0u) << messages[0].text;
  EXPECT_NE(messages[0].text.find(missing), std::string::npos);
}

TEST_F(ShellTest, ShellOperationNeverCopiesAFileOntoItself) {
  WriteFile(dir / "a.jpg", "keep me");
  std::vector<std::string> failed;
  // Copying into "dir/." targets the file's own folder, so the copy is refused, the file is
  // untouched and its name goes to the failed list; FOF_NOERRORUI keeps the error box away.
  EXPECT_EQ(ShellFileOperation(FO_COPY, List({(dir / "a.jpg").string()}), (dir / ".").string(),
                               FOF_NOCONFIRMATION | FOF_NOERRORUI, "Copy", &failed),
            ShellResultFailed);
  EXPECT_EQ(ReadFile(dir / "a.jpg"), "keep me");
  EXPECT_EQ(failed, (std::vector<std::string>{(dir / "a.jpg").string()}));
  EXPECT_TRUE(messages.empty()) << "no error box with FOF_NOERRORUI";
}

TEST_F(ShellTest, DeleteFolderSilentlyRemovesATreeWithoutQuestions) {
  WriteFile(dir / "park" / "project1" / "layer1.bmp", "x");
  WriteFile(dir / "park" / "environment.dat", "y");
  WriteFile(dir / "single.bmp", "z");
  // A folder tree and a single file are both removed; the empty name and a missing path raise
  // nothing, and no box is shown for any call.
  DeleteFolderSilently((dir / "park").string());
  DeleteFolderSilently((dir / "single.bmp").string());
  DeleteFolderSilently("");
  DeleteFolderSilently((dir / "never").string());
  EXPECT_FALSE(fs::exists(dir / "park"));
  EXPECT_FALSE(fs::exists(dir / "single.bmp"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ShellTest, PermanentDeleteAsksFirst) {
  WriteFile(dir / "a.jpg", "x");
  answer = mrNo;
  // Without FOF_NOCONFIRMATION a delete asks first: No cancels and keeps the file, Yes deletes it,
  // one question each time.
  EXPECT_EQ(ShellFileOperation(FO_DELETE, List({(dir / "a.jpg").string()}), {}, 0, "Delete"), ShellResultCancelled);
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  answer = mrYes;
  EXPECT_EQ(ShellFileOperation(FO_DELETE, List({(dir / "a.jpg").string()}), {}, 0, "Delete"), ShellResultOk);
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(ShellTest, TrashTakesFilesIntoTheDesktopTrash) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  TEnvGuard xdg("XDG_DATA_HOME", data.string());
  WriteFile(dir / "pics" / "a.jpg", "alpha");
  WriteFile(dir / "pics" / "b.jpg", "beta");
  const std::string names = List({(dir / "pics" / "a.jpg").string(), (dir / "pics" / "b.jpg").string()});
  // FOF_ALLOWUNDO turns the delete into a move to the trash under XDG_DATA_HOME, with the file
  // under Trash/files and a .trashinfo record under Trash/info; FOF_NOCONFIRMATION means no box.
  EXPECT_EQ(ShellFileOperation(FO_DELETE, names, {}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION, "Trash"), ShellResultOk);
  EXPECT_FALSE(fs::exists(dir / "pics" / "a.jpg"));
  EXPECT_FALSE(fs::exists(dir / "pics" / "b.jpg"));
  EXPECT_EQ(ReadFile(data / "Trash" / "files" / "a.jpg"), "alpha");
  EXPECT_EQ(ReadFile(data / "Trash" / "files" / "b.jpg"), "beta");
  EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "a.jpg.trashinfo"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ShellTest, AFileTheTrashRefusesIsReportedAndKept) {
  // The trash cannot be made under a plain file.
  WriteFile(dir / "blocker", "not a folder");
  TEnvGuard xdg("XDG_DATA_HOME", (dir / "blocker" / "share").string());
  WriteFile(dir / "pics" / "a.jpg", "alpha");
  const std::string name = (dir / "pics" / "a.jpg").string();

  std::vector<std::string> failed;
  // When the trash cannot be made, the file is kept rather than deleted, its name goes to the
  // failed list, and one error box names it.
  EXPECT_EQ(ShellFileOperation(FO_DELETE, List({name}), {}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION,
                               "Send Files To Recycle Bin", &failed),
            ShellResultFailed);
  EXPECT_EQ(ReadFile(name), "alpha") << "never deleted instead of trashed";
  EXPECT_FALSE(fs::exists(fs::current_path() / "files" / "a.jpg")) << "nothing is left in a makeshift trash";
  EXPECT_FALSE(fs::exists(fs::current_path() / "info" / "a.jpg.trashinfo"));
  EXPECT_EQ(failed, (std::vector<std::string>{name}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, mtError);
  EXPECT_NE(messages[0].text.find(name), std::string::npos) << messages[0].text;

  messages.clear();
  // The same failure with FOF_NOERRORUI still returns failure and keeps the file, but shows no
  // box.
  EXPECT_EQ(ShellFileOperation(FO_DELETE, List({name}), {}, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI,
                               "Send Files To Recycle Bin"),
            ShellResultFailed);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ShellTest, VerbsHandTheRightAddressToTheDesktop) {
  std::vector<QUrl> opened;
  // The stub opener records each address and reports success, so no real program is started.
  SetShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  WriteFile(dir / "help" / "index.htm", "<html></html>");
  const fs::path page = dir / "help" / "index.htm";
  struct Case {
    std::string verb, target;
    bool ok;
    QUrl url;
  };
  // Verbs ignore case. Opening a file gives its file URL and a web address is passed on as it is;
  // exploring a folder gives that folder and exploring a file gives its folder. A missing target,
  // an unknown verb such as "print" or an empty target return false and open nothing.
  const Case cases[] = {
      {"open", page.string(), true, QUrl::fromLocalFile(QString::fromStdString(page.string()))},
      {"Open", "https://www.example.org/vardo", true, QUrl("https://www.example.org/vardo")},
      {"explore", (dir / "help").string(), true, QUrl::fromLocalFile(QString::fromStdString((dir / "help").string()))},
      {"explore", page.string(), true, QUrl::fromLocalFile(QString::fromStdString((dir / "help").string()))},
      {"open", (dir / "missing.htm").string(), false, QUrl()},
      {"explore", (dir / "missing").string(), false, QUrl()},
      {"print", page.string(), false, QUrl()},
      {"open", "", false, QUrl()},
  };
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_EQ(ShellExecuteVerb(c.verb, c.target), c.ok) << c.verb << " " << c.target;
    if (c.ok) {
      ASSERT_EQ(opened.size(), 1u) << c.verb << " " << c.target;
      EXPECT_EQ(opened[0], c.url) << c.verb << " " << c.target;
    } else {
      EXPECT_TRUE(opened.empty()) << c.verb << " " << c.target;
    }
  }
}

TEST_F(ShellTest, SpecialFoldersFollowTheDesktopFolders) {
  const fs::path home = dir / "home";
  fs::create_directories(home / "Documents");
  // HOME points into the temporary folder and XDG_CONFIG_HOME at a folder never made, so the
  // special folders depend only on what exists under that home.
  TEnvGuard h("HOME", home.string());
  TEnvGuard c("XDG_CONFIG_HOME", (dir / "config").string());
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), home.string());
  // Documents exists under the home and is returned; Desktop does not exist, so its path is empty,
  // as is any unknown folder id.
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), (home / "Documents").string());
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), "") << "no Desktop folder exists here";
  EXPECT_EQ(GetSpecialFolderPath(0x7777), "");
}

// ---------------------------------------------------------------------------
// Controls.

TEST(ShellUtilsControls, ShortenTextToWidthKeepsTheFileName) {
  // The size is set in pixels so widths do not depend on the screen resolution.
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  const QFontMetrics fm(font);
  const std::string path = "/home/someone/pictures/holidays/2009/beach.jpg";
  const int full = fm.horizontalAdvance(QString::fromStdString(path));
  std::string result = "stale";

  ShortenTextToWidth(&fm, path, full, result, 0);
  EXPECT_EQ(result, path) << "a text that fits stays whole";

  // The limit is the width of a sample shortened form, narrower than the whole path, so the
  // routine must cut part of it.
  const int width = fm.horizontalAdvance("/home/so.../beach.jpg");
  // Mode 0 cuts the middle: the result fits the width, holds "...", keeps the start "/home" and
  // ends with the file name.
  ShortenTextToWidth(&fm, path, width, result, 0);
  EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(result)), width);
  EXPECT_NE(result.find("..."), std::string::npos) << result;
  EXPECT_TRUE(result.ends_with("/beach.jpg")) << result;
  EXPECT_EQ(result.substr(0, 5), "/home") << result;

  // Mode 1 cuts the end: the result fits, ends with "..." and what comes before it is the start of
  // the path.
  ShortenTextToWidth(&fm, path, width, result, 1);
  EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(result)), width);
  ASSERT_TRUE(result.ends_with("...")) << result;
  EXPECT_EQ(path.rfind(result.substr(0, result.size() - 3), 0), 0u) << "the start of the text is kept: " << result;

  // Null metrics, an empty text or a zero width each set the result to the empty string, even when
  // it held text.
  for (auto [m, text, w] : {std::tuple{(const QFontMetrics*)nullptr, path, 100}, std::tuple{&fm, std::string(), 100},
                            std::tuple{&fm, path, 0}}) {
    result = "stale";
    ShortenTextToWidth(m, text, w, result, 0);
    EXPECT_EQ(result, "");
  }
}

TEST(ShellUtilsControls, CenterLabelInParent) {
  QWidget parent;
  parent.resize(201, 100);
  QLabel label(&parent);
  label.setGeometry(3, 4, 50, 21);
  // Horizontal centring with integer division: (201 - 50) / 2 = 75, while y stays at 4; passing
  // true also centres vertically: (100 - 21) / 2 = 39.
  CenterLabelInParent(&label, false);
  EXPECT_EQ(label.x(), 75);  // (201 - 50) div 2
  EXPECT_EQ(label.y(), 4);
  CenterLabelInParent(&label, true);
  EXPECT_EQ(label.x(), 75);
  EXPECT_EQ(label.y(), 39);  // (100 - 21) div 2
}

TEST(ShellUtilsControls, BuildPopupMenuFromListReplacesTheMenu) {
  QWidget owner;
  QMenu* menu = nullptr;
  std::vector<QString> clicked;
  auto onClick = [&](QAction* item) { clicked.push_back(item->text()); };
  // The menu is made with the owner as parent and one action per name, in order; triggering an
  // action passes that action to the callback.
  BuildPopupMenuFromList(&owner, menu, {"Documents", "Desktop", "Pictures"}, onClick);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->parent(), &owner);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[1]->text(), "Desktop");
  menu->actions()[2]->trigger();
  EXPECT_EQ(clicked, (std::vector<QString>{"Pictures"}));

  // QPointer becomes null when its menu is deleted, which shows that building again frees the old
  // menu before the pointer is set to the new one.
  QPointer<QMenu> old = menu;
  BuildPopupMenuFromList(&owner, menu, {"Only"}, onClick);
  EXPECT_TRUE(old.isNull()) << "the old menu is freed";
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions()[0]->trigger();
  EXPECT_EQ(clicked, (std::vector<QString>{"Pictures", "Only"}));
}
