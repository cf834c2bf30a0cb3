#include "batch/batch_save_names.h"

#include <QString>
#include <algorithm>
#include <set>
#include <system_error>

#include "platform/settings.h"
#include "platform/text_utils.h"

TBatchSaveOptions ReadBatchSaveOptions(const TBatchSaveOptions& defaults) {
  const std::string s = kBatchSaveSection;
  TBatchSaveOptions o = defaults;
  o.Directory = ReadSettingString(s, "directory", o.Directory);
  o.KeepOriginalNames = ReadSettingInteger(s, "KeepOriginalNames", o.KeepOriginalNames) != 0;
  o.Extension = ReadSettingString(s, "extension", o.Extension);
  o.ExtensionIndex = ReadSettingInteger(s, "extension_ix", o.ExtensionIndex);
  o.OverwriteExisting = ReadSettingInteger(s, "Overwrite_Existing", o.OverwriteExisting) != 0;
  o.FileName = ReadSettingString(s, "filename", o.FileName);
  o.NumerationFormat = ReadSettingInteger(s, "NumerationFormat", o.NumerationFormat);
  o.StartNumeration = ReadSettingInteger(s, "StartNumeration", o.StartNumeration);
  return o;
}

void WriteBatchSaveOptions(const TBatchSaveOptions& o) {
  const std::string s = kBatchSaveSection;
  WriteSettingInteger(s, "Reg_Initialized", 1);
  WriteSettingString(s, "directory", o.Directory);
  WriteSettingInteger(s, "KeepOriginalNames", o.KeepOriginalNames ? 1 : 0);
  WriteSettingString(s, "extension", o.Extension);
  WriteSettingInteger(s, "extension_ix", o.ExtensionIndex);
  WriteSettingInteger(s, "Overwrite_Existing", o.OverwriteExisting ? 1 : 0);
  WriteSettingString(s, "filename", o.FileName);
  WriteSettingInteger(s, "NumerationFormat", o.NumerationFormat);
  WriteSettingInteger(s, "StartNumeration", o.StartNumeration);
}

std::string BatchNumberText(const TBatchSaveOptions& options, int project) {
  const int64_t number = int64_t(options.StartNumeration) + project - 1;
  // Digits counted with integers: a logarithm can fall just short at a
  // power of ten and add a zero too many.
  int digitsBeyondOne = 0;
  for (int64_t rest = number; rest >= 10; rest /= 10) ++digitsBeyondOne;
  const int zeros = options.NumerationFormat - digitsBeyondOne;
  // No file name holds more than 255 bytes: zeros beyond that could never be
  // written, and a huge stored format would only reserve memory for them.
  constexpr int kMostZeros = 255;
  return std::string(size_t(zeros > 0 ? std::min(zeros, kMostZeros) : 0), '0') + std::to_string(number);
}

std::filesystem::path BatchTargetName(const TBatchSaveOptions& options, const std::filesystem::path& source,
                                      int project) {
  namespace fs = std::filesystem;
  const std::string extension = options.ExtensionIndex == kBatchOriginalExtensionIndex
                                    ? FileExtension(source)
                                    : "." + options.Extension;
  std::string base =
      options.KeepOriginalNames ? source.stem().string() : options.FileName + BatchNumberText(options, project);
  std::replace(base.begin(), base.end(), '/', '_');
  const fs::path folder(options.Directory);
  fs::path target = folder / (base + extension);
  if (options.KeepOriginalNames && options.OverwriteExisting) return target;
  // A name is taken by any file whose name differs from it only in letter
  // case: a picture from photo.jpg saved as "JPG" beside photo.jpg becomes
  // photo(1).JPG, not a second photo under the same name.
  std::set<QString> present;
  bool listed = false;
  const auto isTaken = [&](const fs::path& name) {
    std::error_code existsError;
    if (fs::exists(name, existsError)) return true;
    if (!listed) {
      listed = true;
      std::error_code listError;
      for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, listError), end;
           !listError && it != end; it.increment(listError))
        present.insert(QString::fromStdString(it->path().filename().string()).toCaseFolded());
    }
    return present.count(QString::fromStdString(name.filename().string()).toCaseFolded()) > 0;
  };
  // Bounded, so a folder that refuses every name cannot hold the run forever.
  for (int k = 1; isTaken(target) && k <= 1000000; ++k)
    target = folder / (base + "(" + std::to_string(k) + ")" + extension);
  return target;
}
