#pragma once
// The names under which the "SAVE TO FILE" step writes its pictures, from the
// values the save options window keeps in "Batch\TBatchSaveDLG". The batch
// panel calls BatchTargetName once for each picture of a run.
#include <cstdint>
#include <filesystem>
#include <string>

inline constexpr const char* kBatchSaveSection = "Batch\\TBatchSaveDLG";
// The index of "original" in the output format list: keep the source's
// extension.
inline constexpr int kBatchOriginalExtensionIndex = 6;

// The defaults are what a run uses when the window never stored anything.
struct TBatchSaveOptions {
  std::string Directory;  // ends with the separator when stored by the window
  bool KeepOriginalNames = true;
  std::string Extension = "bmp";  // the format's text
  int32_t ExtensionIndex = 0;
  bool OverwriteExisting = false;
  std::string FileName = "pic";
  int32_t NumerationFormat = 0;  // index: 0 "No Null", 1 "0", 2 "00", ...
  int32_t StartNumeration = 1;
};

// The stored values, each missing one taking its value in `defaults`.
TBatchSaveOptions ReadBatchSaveOptions(const TBatchSaveOptions& defaults = {});
// Writes every value, "Reg_Initialized" 1 first.
void WriteBatchSaveOptions(const TBatchSaveOptions& options);

// The number of the picture of project `project` (1-based) with its zeros:
// NumerationFormat - (digits of the number - 1) zeros go in front when
// positive, so "0" gives at least two digits and "00" three.
std::string BatchNumberText(const TBatchSaveOptions& options, int project);

// The target of the picture read from `source` in project `project`
// (1-based): the folder, the kept or numbered name, and "." + the format's
// text as the list shows it (so "JPG" gives ".JPG") or the source's own
// extension. A separator in a stored fixed name becomes "_", so every name
// stays inside the folder. Unless original names are kept with overwriting
// on, a name that exists already, in any letter case, becomes the first free
// name + "(k)", k = 1, 2, ...
std::filesystem::path BatchTargetName(const TBatchSaveOptions& options, const std::filesystem::path& source,
                                      int project);
