// A filter plug-in file with two descriptions: the first claims more
// properties than it holds, the second names an entry point the file does
// not export.
#include <cstdint>

#include "dialogs/ps_pipl.h"
#include "dialogs/ps_plugin_api.h"

VARDO_PIPL("PIPL.1", kBroken,
           ::pipl::TPiplWriter().Kind("8BFM").Name("Broken").Category("C").EntryPoint("Exported").Count(40));
VARDO_PIPL("PIPL.2", kMissing,
           ::pipl::TPiplWriter().Kind("8BFM").Name("Missing").Category("C").EntryPoint("NotExported"));

extern "C" __attribute__((visibility("default"))) void Exported(int16_t, PSFilterRecord*, intptr_t*,
                                                                 int16_t* result) {
  *result = psNoErr;
}
