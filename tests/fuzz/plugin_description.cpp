// The filter plug-in description reader on arbitrary bytes: read as an ELF
// file and as a bare property list, it never reads past its input, and what
// it returns keeps the limits of a record (texts of at most 255 bytes, the
// priority property never marked found).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dialogs/elf_image.h"
#include "dialogs/ps_plugin_list.h"

namespace {

void Check(const TPSPluginInfo& info) {
  if (info.Name.size() > 255 || info.Category.size() > 255 || info.PluginName.size() > 255) std::abort();
  if (info.Has(ppPriority) || (info.Found >> 10) != 0) std::abort();
  if (info.Kind < -1 || info.Kind >= int(kPluginKinds.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryByteSource source(data, size);
  for (const TPSPluginInfo& info : ReadPluginDescriptions(source, "fuzz.8bf")) {
    if (info.FileName != "fuzz.8bf") std::abort();
    Check(info);
  }
  TElfImage image;
  if (image.Open(source)) image.DefinesSymbol("PluginMain");
  TPSPluginInfo info;
  if (ParsePluginDescription(data, size, info)) Check(info);
  return 0;
}
