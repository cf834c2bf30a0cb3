/*
 * Turns the checked entries of a step list into script file lines and back, and wraps writing and
 * reading behind a file dialog. BatchScriptLines and ApplyBatchScriptLines hold the format; the
 * file functions only add the storage. RunScriptFileCommand runs the dialog first and turns a
 * std::exception from the file step into the result's Error text.
 */
#include "batch/batch_script_file.h"

#include "platform/exceptions.h"
#include "platform/settings.h"

TStringList BatchScriptLines(const TBatchStepList& steps, const std::filesystem::path& fileName) {
  TStringList lines;
  lines.Add(kBatchScriptHeader);
  lines.Add(kBatchScriptVersion);
  for (int i = 0; i < steps.Count(); ++i)
    if (steps.GetItemChecked(i)) lines.Add(steps.ItemText(i));
  lines.Add(kBatchScriptStartMarker);
  std::filesystem::path withoutExtension = fileName;
  // "scripts/run.vdb" is written as "scripts/run".
  withoutExtension.replace_extension();
  lines.Add(withoutExtension.string());
  lines.Add(std::string(kProgramSettingsKey) + "Batch\\");
  lines.Add(kBatchScriptStopMarker);
  return lines;
}

void ApplyBatchScriptLines(const TStringList& lines, TBatchStepList& steps) {
  // A file with fewer than three lines checks nothing.
  if (lines.Count() < 3) return;
  for (int l = 2; l < lines.Count(); ++l) {
    const std::string& line = lines[l];
    // The lines after the start marker are compared too; they check an entry only if its text
    // matches them exactly.
    if (line == kBatchScriptStartMarker) continue;
    for (int i = 0; i < steps.Count(); ++i)
      if (steps.ItemText(i) == line) steps.SetItemChecked(i, true);
  }
}

void WriteBatchScriptFile(const std::filesystem::path& fileName, const TBatchStepList& steps) {
  BatchScriptLines(steps, fileName).SaveToFile(fileName);
}

void ReadBatchScriptFile(const std::filesystem::path& fileName, TBatchStepList& steps) {
  // Every entry is unchecked before the file is read, also when it then
  // cannot be read.
  steps.DeSelectAll();
  TStringList lines;
  lines.LoadFromFile(fileName);
  ApplyBatchScriptLines(lines, steps);
}

namespace {

// Runs the dialog and the file operation; a file error is kept as the
// platform raised it, for the program's error report.
template <typename Operation>
TBatchScriptFileResult RunScriptFileCommand(const TBatchScriptFileDialog& dialog, Operation operation) {
  TBatchScriptFileResult result;
  std::filesystem::path fileName;
  // With no dialog, or a cancelled one, Accepted stays false and no file is touched.
  if (!dialog || !dialog(fileName)) return result;
  result.Accepted = true;
  try {
    operation(fileName);
  } catch (const std::exception& e) {
    result.Error = e.what();
  }
  return result;
}

}  // namespace

TBatchScriptFileResult SaveBatchScriptFile(const TBatchScriptFileDialog& dialog, const TBatchStepList& steps) {
  return RunScriptFileCommand(dialog, [&](const std::filesystem::path& f) { WriteBatchScriptFile(f, steps); });
}

TBatchScriptFileResult LoadBatchScriptFile(const TBatchScriptFileDialog& dialog, TBatchStepList& steps) {
  return RunScriptFileCommand(dialog, [&](const std::filesystem::path& f) { ReadBatchScriptFile(f, steps); });
}
