/*
 * Covers the step-list script files of the batch panel. Saving writes a header line, a "1" line,
 * the names of the checked entries in list order, and a block between [START_REG_FILE] and
 * [STOP_REG_FILE] holding the file's path without extension and the settings key, all ending in CR
 * LF. Loading unchecks the whole list first, skips the first two lines, and checks every entry
 * whose text equals a later line exactly. The Save and Load calls take a dialog callback and
 * report through TBatchScriptFileResult whether it was accepted and any error. Read, Write and
 * Apply work on a path or on lines directly.
 */
#include "batch/batch_script_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/test_support.h"

namespace {

namespace fs = std::filesystem;

// The entries of the batch panel's list that the tests use; "Auto Enhance"
// is deliberately not offered.
TBatchStepChecks PanelList() {
  return TBatchStepChecks({"Auto Contrast", "Auto Stretch", "Auto Colors", "SAVE TO FILE", "Resize", "Crop",
                           "Add Watermark", "Apply Last PHP Plugin"});
}

// Texts of the checked entries in list order, so tests can compare whole lists.
std::vector<std::string> Checked(const TBatchStepList& steps) {
  std::vector<std::string> names;
  for (int i = 0; i < steps.Count(); ++i)
    if (steps.GetItemChecked(i)) names.push_back(steps.ItemText(i));
  return names;
}

// Binary mode keeps CR LF pairs intact for the byte comparison.
std::string FileBytes(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary, so the test decides exactly which line endings are written.
void WriteBytes(const fs::path& f, const std::string& bytes) {
  std::ofstream out(f, std::ios::binary);
  out << bytes;
}

// A dialog callback that always accepts and chooses f.
TBatchScriptFileDialog Choose(const fs::path& f) {
  return [f](fs::path& chosen) {
    chosen = f;
    return true;
  };
}

// A dialog callback that is cancelled without choosing.
const TBatchScriptFileDialog kCancel = [](fs::path&) { return false; };

}  // namespace

TEST(BatchScriptFile, SavedFileHoldsTheCheckedNamesInListOrderWithCrLf) {
  const fs::path dir = testsupport::MakeTempDir("vdb");
  const fs::path file = dir / "my steps.vdb";
  TBatchStepChecks steps = PanelList();
  steps.SetItemChecked(6, true);  // checked out of order: the file keeps list order
  steps.SetItemChecked(0, true);
  steps.SetItemChecked(4, true);
  const TBatchScriptFileResult r = SaveBatchScriptFile(Choose(file), steps);
  ASSERT_TRUE(r.Done()) << r.Error;
  // The path line is the chosen file without ".vdb", followed by the settings key of the batch
  // section with a trailing backslash.
  const std::string expected = "Vardo Redivivaroz Batch Script File\r\n1\r\nAuto Contrast\r\nResize\r\nAdd Watermark\r\n"
                               "[START_REG_FILE]\r\n" +
                               (dir / "my steps").string() +
                               "\r\n\\Software\\Kelvara_software\\Vardo_5_0\\Batch\\\r\n[STOP_REG_FILE]\r\n";
  EXPECT_EQ(FileBytes(file), expected);

  TBatchStepChecks other = PanelList();
  other.SetItemChecked(1, true);  // cleared by the load
  ASSERT_TRUE(LoadBatchScriptFile(Choose(file), other).Done());
  EXPECT_EQ(Checked(other), (std::vector<std::string>{"Auto Contrast", "Resize", "Add Watermark"}));
}

TEST(BatchScriptFile, NothingCheckedWritesSixLinesAndLoadsAsNothingChecked) {
  const fs::path file = testsupport::MakeTempDir("vdb") / "empty.vdb";
  TBatchStepChecks steps = PanelList();
  WriteBatchScriptFile(file, steps);
  TStringList lines;
  lines.LoadFromFile(file);
  // Six lines: header, "1", the two markers, and the path and key between them.
  ASSERT_EQ(lines.Count(), 6);
  EXPECT_EQ(lines[2], "[START_REG_FILE]");
  TBatchStepChecks other = PanelList();
  other.SetItemChecked(3, true);
  ReadBatchScriptFile(file, other);
  // Entry 3 was checked before the load; the initial uncheck clears it even though no name
  // follows.
  EXPECT_TRUE(Checked(other).empty());
}

TEST(BatchScriptFile, LoadingMatchesNamesExactly) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> checked;
  };
  const std::string head = "Vardo Redivivaroz Batch Script File\r\n1\r\n";
  // Matching is exact, so letter case and trailing blanks count. Lines split at LF with an
  // optional CR, and the first two lines are skipped whatever they hold.
  const Case cases[] = {
      {"lower case does not match", head + "auto contrast\r\nResize\r\n[START_REG_FILE]\r\n", {"Resize"}},
      {"a name listed twice is checked once", head + "Crop\r\nCrop\r\n", {"Crop"}},
      {"names the list does not offer are ignored", head + "Auto Enhance\r\nAuto Colors\r\n", {"Auto Colors"}},
      {"hand-written, LF endings, no markers", "my list\nof steps\nSAVE TO FILE\nApply Last PHP Plugin\n",
       {"SAVE TO FILE", "Apply Last PHP Plugin"}},
      {"the first two lines are never names", "Resize\nCrop\n", {}},
      {"lines after the markers still count", head + "[START_REG_FILE]\r\nx\r\n[STOP_REG_FILE]\r\nCrop\r\n", {"Crop"}},
      {"trailing spaces do not match", head + "Crop \r\n", {}},
      {"empty file", "", {}},
  };
  const fs::path dir = testsupport::MakeTempDir("vdb");
  for (const Case& c : cases) {
    const fs::path file = dir / "case.vdb";
    WriteBytes(file, c.bytes);
    TBatchStepChecks steps = PanelList();
    // Entry 2 is checked before each load; no expected list holds "Auto Colors" unless the file
    // names it, showing that the load cleared it.
    steps.SetItemChecked(2, true);
    ReadBatchScriptFile(file, steps);
    EXPECT_EQ(Checked(steps), c.checked) << c.what;
  }
  // An entry the list holds twice is checked in both places.
  TBatchStepChecks twice({"Crop", "Resize", "Crop"});
  TStringList lines;
  lines.SetText("a\nb\nCrop\n");
  // Given lines already split, this skips the first two just as a file load does.
  ApplyBatchScriptLines(lines, twice);
  EXPECT_EQ(Checked(twice), (std::vector<std::string>{"Crop", "Crop"}));
}

// A step list that records what a load does to it, in order.
class TRecordingSteps : public TBatchStepChecks {
 public:
  // Built on the panel list, so ItemText returns the panel's names.
  TRecordingSteps() : TBatchStepChecks(PanelList()) {}
  // Logs each change before applying it, so the log shows the order of calls.
  void SetItemChecked(int index, bool checked) override {
    log.push_back((checked ? "check " : "uncheck ") + ItemText(index));
    TBatchStepChecks::SetItemChecked(index, checked);
  }
  void DeSelectAll() override {
    log.push_back("uncheck all");
    TBatchStepChecks::DeSelectAll();
  }
  std::vector<std::string> log;
};

TEST(BatchScriptFile, LoadingUnchecksOnceThenChecksTheNamedEntriesLineByLine) {
  const fs::path dir = testsupport::MakeTempDir("vdb");
  const struct {
    const char* what;
    std::string bytes;  // empty: no file at all
    std::vector<std::string> log;
  } cases[] = {
      {"a saved script",
       "Vardo Redivivaroz Batch Script File\r\n1\r\nResize\r\nCrop\r\n[START_REG_FILE]\r\nx\r\ny\r\n"
       "[STOP_REG_FILE]\r\n",
       {"uncheck all", "check Resize", "check Crop"}},
      {"nothing named", "Vardo Redivivaroz Batch Script File\r\n1\r\n[START_REG_FILE]\r\n", {"uncheck all"}},
      {"a file that cannot be read", "", {"uncheck all"}},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "script.vdb";
    // Removed first so the empty case really has no file to read.
    fs::remove(file);
    if (!c.bytes.empty()) WriteBytes(file, c.bytes);
    TRecordingSteps steps;
    // Calls the base class directly so the setup check stays out of the log.
    steps.TBatchStepChecks::SetItemChecked(2, true);
    LoadBatchScriptFile(Choose(file), steps);
    EXPECT_EQ(steps.log, c.log) << c.what;
  }
}

TEST(BatchScriptFile, CancelledDialogsChangeNothing) {
  const fs::path file = testsupport::MakeTempDir("vdb") / "kept.vdb";
  WriteBytes(file, "old");
  TBatchStepChecks steps = PanelList();
  steps.SetItemChecked(5, true);
  // A cancelled dialog returns Accepted false, and neither writes the file nor unchecks the list.
  EXPECT_FALSE(SaveBatchScriptFile(kCancel, steps).Accepted);
  EXPECT_FALSE(LoadBatchScriptFile(kCancel, steps).Accepted);
  EXPECT_EQ(Checked(steps), std::vector<std::string>{"Crop"});
  EXPECT_EQ(FileBytes(file), "old");
}

TEST(BatchScriptFile, FailuresAreReportedAfterTheListIsUncheckedAndKeepTheOldFile) {
  const fs::path dir = testsupport::MakeTempDir("vdb");
  TBatchStepChecks steps = PanelList();
  steps.SetItemChecked(4, true);

  const fs::path missing = dir / "missing.vdb";
  TBatchScriptFileResult r = LoadBatchScriptFile(Choose(missing), steps);
  EXPECT_TRUE(r.Accepted);
  // The error text names the file that could not be read.
  EXPECT_NE(r.Error.find("missing.vdb"), std::string::npos) << r.Error;
  EXPECT_TRUE(Checked(steps).empty()) << "the entries are unchecked before the file is read";
  // Checked again so the failing saves below have something to write.
  steps.SetItemChecked(4, true);

  r = SaveBatchScriptFile(Choose(dir / "no such folder" / "x.vdb"), steps);
  EXPECT_TRUE(r.Accepted);
  EXPECT_FALSE(r.Error.empty());

  // A target that is a folder cannot be replaced: the folder stays.
  const fs::path folder = dir / "folder.vdb";
  fs::create_directory(folder);
  WriteBytes(folder / "inside", "x");
  r = SaveBatchScriptFile(Choose(folder), steps);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(FileBytes(folder / "inside"), "x");
  EXPECT_EQ(Checked(steps), std::vector<std::string>{"Resize"}) << "a failed save changes no check";
  r = LoadBatchScriptFile(Choose(folder), steps);
  EXPECT_FALSE(r.Error.empty());
  // Loading the folder fails, yet the list was unchecked first.
  EXPECT_TRUE(Checked(steps).empty());
}

TEST(BatchScriptFile, AnyFileIsReadAsTextAndUnknownLinesAreIgnored) {
  const fs::path file = testsupport::MakeTempDir("vdb") / "odd.vdb";
  // Control bytes and a line far longer than any name: such lines match no
  // entry, and the names around them still load.
  const std::string bytes = "Vardo Redivivaroz Batch Script File\r\n1\r\nCrop\r\n" + std::string("Res\0ize\r\n", 9) +
                            std::string(3 << 20, 'x') + "\r\n\x01\x02\r\nAdd Watermark\r\n";
  WriteBytes(file, bytes);
  TBatchStepChecks steps = PanelList();
  // Resize is cleared by the initial uncheck and not re-checked, since the line with the zero byte
  // is not "Resize".
  steps.SetItemChecked(4, true);
  const TBatchScriptFileResult r = LoadBatchScriptFile(Choose(file), steps);
  EXPECT_TRUE(r.Done()) << r.Error;
  EXPECT_EQ(Checked(steps), (std::vector<std::string>{"Crop", "Add Watermark"}));
}
