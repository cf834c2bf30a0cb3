// The settings store reloading an arbitrary settings file: reading it never
// throws, and whatever it made of the file must come back the same after the
// store writes it out and reads it again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_settings.h"
#include "platform/registry.h"

namespace {

std::filesystem::path folder;

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Every key reachable from the root, with its values, as one text.
void Walk(const std::string& path, std::string& out, int depth) {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly("\\" + path)) std::abort();
  out += "[" + path + "]\n";
  for (const std::string& name : reg.GetValueNames()) {
    out += name + "=";
    switch (reg.GetDataType(name)) {
      case TRegDataType::rdInteger: out += "i" + std::to_string(reg.ReadInteger(name)); break;
      case TRegDataType::rdString: out += "s" + reg.ReadString(name); break;
      case TRegDataType::rdBinary: {
        const std::vector<uint8_t> b = reg.ReadBinaryData(name);
        out += "b" + std::string(b.begin(), b.end());
        break;
      }
      default: std::abort();
    }
    out += "\n";
  }
  if (depth > 64) return;
  for (const std::string& sub : reg.GetKeyNames()) Walk(path.empty() ? sub : path + "\\" + sub, out, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = std::filesystem::temp_directory_path() / ("vardo-fuzz-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("VARDO_CONFIG_DIR", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(folder / "settings.ini", data, size);
  registry_testing::ReloadFromDisk();
  // The editor's own reading of its settings takes whatever the file holds
  // (and creates the sections it reads).
  TMainWindowSettings settings;
  const TMainSettingsDefaults defaults;
  ReadMainWindowSettings(settings, defaults);
  ReadMainWindowPlacement(settings, defaults);
  if (settings.GridStepX < 1 || settings.GridStepY < 1) std::abort();
  std::string first;
  Walk("", first, 0);

  {
    // A change written and taken back: the store saves the whole model.
    TRegistry reg;
    reg.OpenKey("\\", true);
    std::string marker = "fuzz marker";
    while (reg.ValueExists(marker)) marker += "+";
    reg.WriteInteger(marker, 1);
    if (!reg.DeleteValue(marker)) std::abort();
  }
  FlushSettings();
  registry_testing::ReloadFromDisk();
  std::string second;
  Walk("", second, 0);
  if (first != second) {
    std::fprintf(stderr, "settings changed across a save:\n--- before\n%s--- after\n%s", first.c_str(),
                 second.c_str());
    std::abort();
  }
  return 0;
}
