#pragma once
// Batch script files (".vdb"): the names of the checked entries of the batch
// step list, so that a chosen sequence of steps can be kept and loaded again.
// The option values of the steps stay in the settings store.
//
// Layout, one line each, ended by CR LF (either ending is read):
//   "Vardo Redivivaroz Batch Script File"
//   "1"                                   (format version)
//   the text of each checked entry, in list order (possibly none)
//   "[START_REG_FILE]"
//   the script file's own path without its extension
//   the settings key of the batch dialogs
//   "[STOP_REG_FILE]"
// Loading looks only at the lines from the third on and checks every entry
// whose text equals a line exactly (letter case counts); the header and the
// trailing key lines are not needed, so a hand-written list of names loads too.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/string_list.h"

inline constexpr const char* kBatchScriptHeader = "Vardo Redivivaroz Batch Script File";
inline constexpr const char* kBatchScriptVersion = "1";
inline constexpr const char* kBatchScriptStartMarker = "[START_REG_FILE]";
inline constexpr const char* kBatchScriptStopMarker = "[STOP_REG_FILE]";
inline constexpr const char* kBatchScriptFilter = "Vardo Batch Script Files|*.vdb";
inline constexpr const char* kBatchScriptExtension = ".vdb";

// The operations of the step list that script files use; the batch panel's
// multi-select list implements it, tests use TBatchStepChecks.
class TBatchStepList {
 public:
  virtual ~TBatchStepList() = default;
  virtual int Count() const = 0;
  virtual std::string ItemText(int index) const = 0;
  virtual bool GetItemChecked(int index) const = 0;
  virtual void SetItemChecked(int index, bool checked) = 0;
  virtual void DeSelectAll() = 0;
};

// A plain list of entries with their checks.
class TBatchStepChecks : public TBatchStepList {
 public:
  explicit TBatchStepChecks(std::vector<std::string> items) : items_(std::move(items)), checks_(items_.size()) {}
  int Count() const override { return int(items_.size()); }
  std::string ItemText(int index) const override { return items_.at(size_t(index)); }
  bool GetItemChecked(int index) const override { return checks_.at(size_t(index)); }
  void SetItemChecked(int index, bool checked) override { checks_.at(size_t(index)) = checked; }
  void DeSelectAll() override { checks_.assign(items_.size(), false); }

 private:
  std::vector<std::string> items_;
  std::vector<bool> checks_;
};

// The lines of a script file that is written to `fileName`.
TStringList BatchScriptLines(const TBatchStepList& steps, const std::filesystem::path& fileName);
// Checks the entries the lines name (from the third line on); other entries
// keep their checks.
void ApplyBatchScriptLines(const TStringList& lines, TBatchStepList& steps);

// Write and read a script file. Writing goes through a temporary file and a
// rename, so a failed write keeps the old file. Reading unchecks every entry
// once, then reads the file and checks the entries it names; a file that
// cannot be read leaves every entry unchecked. Any file is read as text:
// lines naming no entry are ignored.
// Both throw EStreamError descendants whose message names the file.
void WriteBatchScriptFile(const std::filesystem::path& fileName, const TBatchStepList& steps);
void ReadBatchScriptFile(const std::filesystem::path& fileName, TBatchStepList& steps);

// Runs the file dialog: true with the chosen name when accepted.
using TBatchScriptFileDialog = std::function<bool(std::filesystem::path& fileName)>;

// What happened in a save or load: cancelled in the dialog, done, or failed
// with the platform's file error (its message), which the caller hands to
// the program's error report.
struct TBatchScriptFileResult {
  bool Accepted = false;
  std::string Error;  // empty on success
  bool Done() const { return Accepted && Error.empty(); }
};

// The menu commands "Save Script to File.." and "Load Script from File..":
// nothing happens when the dialog is cancelled; a file that cannot be written
// gives its error in Error and keeps an old file whole; a file that cannot be
// read gives its error after the entries have been unchecked.
TBatchScriptFileResult SaveBatchScriptFile(const TBatchScriptFileDialog& dialog, const TBatchStepList& steps);
TBatchScriptFileResult LoadBatchScriptFile(const TBatchScriptFileDialog& dialog, TBatchStepList& steps);
