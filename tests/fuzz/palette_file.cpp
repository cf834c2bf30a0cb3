// The ".vdl" palette reader on arbitrary bytes: it must return the colours of
// the lines or throw its conversion error, and what it returns must come back
// unchanged after writing and reading again, through the text and a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/palette_file.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vardo-fuzz-" + std::to_string(getpid()) + "-palette.vdl");
  std::vector<TColor> colors;
  try {
    colors = ParsePaletteText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EConvertError&) {
    return 0;
  }
  if (ParsePaletteText(FormatPaletteText(colors)) != colors) std::abort();
  WritePaletteFile(file, colors);
  if (ReadPaletteFile(file) != colors) std::abort();
  return 0;
}
