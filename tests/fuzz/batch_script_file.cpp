// The batch script reader on arbitrary bytes: whatever the file holds, it
// checks only entries whose text is one of its lines from the third on, and
// what it checked survives a save and a second load unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/batch_script_file.h"
#include "batch/batch_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path();
  static const std::filesystem::path input = dir / ("vardo-fuzz-" + std::to_string(getpid()) + "-in.vdb");
  static const std::filesystem::path saved = dir / ("vardo-fuzz-" + std::to_string(getpid()) + "-out.vdb");
  std::vector<std::string> names(BatchStepNames.begin(), BatchStepNames.end());
  names.push_back("Apply Last PHP Plugin");
  names.push_back("[START_REG_FILE]");  // never checked by a file
  TBatchStepChecks steps(names);
  {
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ReadBatchScriptFile(input, steps);
  TStringList lines;
  lines.LoadFromFile(input);
  for (int i = 0; i < steps.Count(); ++i) {
    if (!steps.GetItemChecked(i)) continue;
    bool named = false;
    for (int l = 2; l < lines.Count(); ++l) named = named || lines[l] == steps.ItemText(i);
    if (!named || steps.ItemText(i) == kBatchScriptStartMarker) std::abort();
  }
  WriteBatchScriptFile(saved, steps);
  TBatchStepChecks again(names);
  ReadBatchScriptFile(saved, again);
  for (int i = 0; i < steps.Count(); ++i)
    if (again.GetItemChecked(i) != steps.GetItemChecked(i)) std::abort();
  return 0;
}
