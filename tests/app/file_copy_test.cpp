/*
 * Tests for TFileCopy, which copies one file to another. It reports progress and repaint requests
 * to an owner callback and asks questions through the message-box hook. The fixture records each
 * box's text, type and buttons and answers every box with `answer`. It also records each
 * ProgressMessage pair and counts PaintMessages; any other owner message fails the test. The cases
 * cover block-by-block progress, empty names, copying onto the same file under several spellings,
 * a missing source, overwrite questions, a target that cannot be created, and a write failure
 * under a file-size limit.
 */
#include "app/file_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/file_size_limit.h"
#include "common/test_support.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// The i / 256 term shifts the byte sequence for each 256-byte stretch. A block written in the
// wrong place therefore shows up as a difference, and the first byte is 0, so the content also
// checks binary handling.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 31 + i / 256) & 0xFF);
  return s;
}

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names are sorted so that comparisons do not depend on the order in which the file system
// lists entries.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Progress = std::vector<std::pair<int, int>>;

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("filecopy");
    // The hook returns the same `answer` for every box, so a test sets `answer` before the copy
    // whose question it wants to steer.
    SetMessageHook([this](const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
      asked.push_back(text);
      types.push_back(type);
      buttonSets.push_back(buttons);
      return answer;
    });
    // The owner receives raw message numbers. wParam and lParam arrive as the pair recorded in
    // `progress`, and a PaintMessage only increments `paints`.
    copy.SetOwner([this](unsigned message, uint16_t wParam, int32_t lParam) {
      if (message == TFileCopy::ProgressMessage) progress.emplace_back(wParam, lParam);
      else if (message == TFileCopy::PaintMessage) ++paints;
      else ADD_FAILURE() << "unexpected message " << message;
    });
  }
  void TearDown() override { SetMessageHook(nullptr); }

  // Each call sets both names before Copy, so one TFileCopy can be reused across cases in a test.
  bool CopyFile(const fs::path& from, const fs::path& to) {
    copy.SetSourceFile(from.string());
    copy.SetTargetFile(to.string());
    return copy.Copy();
  }

  fs::path dir;
  TFileCopy copy;
  std::vector<std::string> asked;
  std::vector<TMsgDlgType> types;
  std::vector<TMsgDlgButtons> buttonSets;
  // The default answer is mrOk, so a test that expects no question still gets a harmless reply if
  // one is asked.
  int answer = mrOk;
  Progress progress;
  int paints = 0;
};

}  // namespace

TEST_F(FileCopyTest, DefaultsAndProperties) {
  TFileCopy fresh;
  EXPECT_EQ(fresh.SourceFile(), "");
  EXPECT_EQ(fresh.TargetFile(), "");
  EXPECT_TRUE(fresh.ShowOverwrite());
  fresh.SetShowOverwrite(false);
  fresh.SetSourceFile("a");
  fresh.SetTargetFile("b");
  EXPECT_FALSE(fresh.ShowOverwrite());
  EXPECT_EQ(fresh.SourceFile(), "a");
  EXPECT_EQ(fresh.TargetFile(), "b");
}

// Each read produces two reports: first the first value moves ahead, then the second catches up.
// The listed values are the running step truncated to an integer, for example 2 × 40.96 = 81.92 →
// 81. The running values can pass 100 before the final (100, 100) pair.
TEST_F(FileCopyTest, CopiesAndReportsProgressPerBlock) {
  struct Case {
    size_t size;
    Progress expected;
  };
  const Case cases[] = {
      // Three blocks and the final empty read, each adding 100 / (40000 / 16384) = 40.96.
      {40000, {{40, 0}, {40, 40}, {81, 40}, {81, 81}, {122, 81}, {122, 122}, {163, 122}, {163, 163}, {100, 100}}},
      // Half a block: 200 per read.
      {8192, {{200, 0}, {200, 200}, {400, 200}, {400, 400}, {100, 100}}},
      // Exactly two blocks.
      {32768, {{50, 0}, {50, 50}, {100, 50}, {100, 100}, {150, 100}, {150, 150}, {100, 100}}},
      // An empty file: one empty read is the whole file.
      {0, {{100, 0}, {100, 100}, {100, 100}}},
  };
  for (const Case& c : cases) {
    const fs::path from = dir / ("src" + std::to_string(c.size) + ".bin");
    const fs::path to = dir / ("dst" + std::to_string(c.size) + ".bin");
    const std::string bytes = Pattern(c.size);
    WriteFile(from, bytes);
    progress.clear();
    // The target names differ per size, so no case meets an existing target or triggers an
    // overwrite question.
    ASSERT_TRUE(CopyFile(from, to)) << c.size << " bytes";
    EXPECT_EQ(ReadFile(to), bytes) << c.size << " bytes";
    EXPECT_EQ(progress, c.expected) << c.size << " bytes";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(100, 100)) << "the sequence ends at the full size";
  }
  EXPECT_TRUE(asked.empty()) << "a plain copy shows no message box";
  EXPECT_EQ(paints, 0);
}

TEST_F(FileCopyTest, EmptyNamesAreRefused) {
  const fs::path from = dir / "a.bin";
  WriteFile(from, "abc");
  EXPECT_FALSE(CopyFile("", dir / "b.bin"));
  EXPECT_FALSE(CopyFile(from, ""));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "I can't copy\nSource File name missing");
  EXPECT_EQ(asked[1], "I can't copy\nTarget File name missing");
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(fs::exists(dir / "b.bin"));
}

// The same file is reached as the plain path, through "." and "..", through a symbolic link and
// through a hard link. A comparison of the path texts alone would miss most of these spellings, so
// the refusal has to come from the file's identity.
TEST_F(FileCopyTest, NeverCopiesAFileOntoItself) {
  const fs::path from = dir / "sel" / "maskobj.bmp";
  fs::create_directories(from.parent_path());
  const std::string bytes = Pattern(20000);
  WriteFile(from, bytes);
  fs::create_symlink(from, dir / "link.bmp");
  fs::create_hard_link(from, dir / "hard.bmp");
  const fs::path spellings[] = {
      from, dir / "sel" / "." / "maskobj.bmp", dir / "sel" / ".." / "sel" / "maskobj.bmp",
      dir / "link.bmp", dir / "hard.bmp",
  };
  for (const fs::path& to : spellings) {
    asked.clear();
    paints = 0;
    // `asked` and `paints` are reset per spelling so that each refusal is checked on its own:
    // exactly one box and one repaint.
    EXPECT_FALSE(CopyFile(from, to)) << to;
    ASSERT_EQ(asked.size(), 1u) << to;
    EXPECT_EQ(asked[0], "Error !!!\nCan't copy the file on itself") << to;
    EXPECT_EQ(paints, 1) << "the owner repaints after the error box";
    EXPECT_EQ(ReadFile(from), bytes) << "the source is untouched after copying onto " << to;
  }
  EXPECT_TRUE(progress.empty());
}

// A missing file and a folder both get the same "missing or damaged" box of type mtCustom, and
// neither creates the target.
TEST_F(FileCopyTest, MissingOrUnreadableSource) {
  const fs::path missing = dir / "nothing.bmp";
  fs::create_directories(dir / "folder");
  for (const fs::path& from : {missing, dir / "folder"}) {
    asked.clear();
    EXPECT_FALSE(CopyFile(from, dir / "out.bmp")) << from;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], from.string() + " missing or damaged");
    EXPECT_EQ(types[0], mtCustom);
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
  }
  EXPECT_TRUE(progress.empty());
}

// With the answer No, the old target stays as it was, no progress is reported and the owner still
// repaints once. With Yes, the same question is asked again and the copy goes ahead.
TEST_F(FileCopyTest, AsksBeforeOverwriting) {
  const fs::path from = dir / "new.bmp", to = dir / "old.bmp";
  WriteFile(from, "new contents");
  WriteFile(to, "old contents");

  answer = mrNo;
  EXPECT_FALSE(CopyFile(from, to));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "The file " + to.string() + "\n already exists. Overwrite ?");
  EXPECT_EQ(types[0], mtInformation);
  EXPECT_EQ(buttonSets[0], TMsgDlgButtons(mbYes | mbNo));
  EXPECT_EQ(ReadFile(to), "old contents");
  EXPECT_TRUE(progress.empty()) << "No copies nothing";
  EXPECT_EQ(paints, 1);

  answer = mrYes;
  EXPECT_TRUE(CopyFile(from, to));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(ReadFile(to), "new contents");
  EXPECT_EQ(progress.back(), std::make_pair(100, 100));
  // Only the two original names remain, so overwriting leaves no temporary file beside the target.
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"new.bmp", "old.bmp"}));
}

// With ShowOverwrite off, the copy replaces a shorter existing target without a question. The
// exact match of the contents shows that the old bytes do not survive past the new end.
TEST_F(FileCopyTest, OverwritesWithoutAskingWhenTold) {
  const fs::path from = dir / "$undu3.bmp", to = dir / "layer1.bmp";
  WriteFile(from, Pattern(50000));
  WriteFile(to, "older and shorter");
  copy.SetShowOverwrite(false);
  EXPECT_TRUE(CopyFile(from, to));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ReadFile(to), Pattern(50000));
  EXPECT_EQ(paints, 1) << "the owner still repaints where the question would have been";
}

TEST_F(FileCopyTest, TargetThatCannotBeCreated) {
  const fs::path from = dir / "a.bmp";
  WriteFile(from, "abc");
  const fs::path to = dir / "no" / "such" / "folder" / "a.bmp";
  EXPECT_FALSE(CopyFile(from, to));
  ASSERT_EQ(asked.size(), 1u);
  // The box appends the system's reason to the target name, so a missing folder reads as "No such
  // file or directory".
  EXPECT_EQ(asked[0], "Error on creating " + to.string() + "\nNo such file or directory") << "the reason is given";
  EXPECT_EQ(paints, 1);
  EXPECT_TRUE(progress.empty());
}

// The source is 100000 bytes, more than the 30000-byte limit. Both a new target and an existing
// one must fail. The limit lives in an inner scope so it ends before the checks read the files
// back.
TEST_F(FileCopyTest, AFailedWriteLeavesNoPartialTarget) {
  const fs::path from = dir / "big.bin";
  const std::string bytes = Pattern(100000);
  WriteFile(from, bytes);
  WriteFile(dir / "kept.bin", "previous copy");

  copy.SetShowOverwrite(false);
  bool fresh = true, over = true;
  {
    // Files of this process may not grow past 30,000 bytes for a moment.
    testsupport::FileSizeLimit full(30000);
    fresh = CopyFile(from, dir / "fresh.bin");
    over = CopyFile(from, dir / "kept.bin");
  }

  EXPECT_FALSE(fresh);
  EXPECT_FALSE(over);
  ASSERT_EQ(asked.size(), 2u);
  // The box says why, not only that the copy failed.
  EXPECT_EQ(asked[0], "Error writing \n" + (dir / "fresh.bin").string() + "\nCopy failed.\nFile too large");
  EXPECT_EQ(asked[1], "Error writing \n" + (dir / "kept.bin").string() + "\nCopy failed.\nFile too large");
  EXPECT_EQ(ReadFile(dir / "kept.bin"), "previous copy") << "the old target stays whole";
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"big.bin", "kept.bin"})) << "no partial or temporary file";
  // Progress may have been reported for blocks written before the failure, but never the final
  // (100, 100) pair.
  EXPECT_TRUE(std::find(progress.begin(), progress.end(), std::make_pair(100, 100)) == progress.end())
      << "a failed copy never reports completion";
}

// No owner is set on this copier, so no progress or paint reports can be made, and the copy must
// still complete.
TEST_F(FileCopyTest, WithoutOwnerStillCopies) {
  TFileCopy plain;
  const fs::path from = dir / "a.bin", to = dir / "b.bin";
  WriteFile(from, Pattern(17000));
  plain.SetSourceFile(from.string());
  plain.SetTargetFile(to.string());
  EXPECT_TRUE(plain.Copy());
  EXPECT_EQ(ReadFile(to), Pattern(17000));
}
