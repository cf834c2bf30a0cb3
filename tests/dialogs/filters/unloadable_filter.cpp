// A filter plug-in that exports its entry point but cannot be loaded: it
// needs a function that no library provides.
#include <cstdint>

#include "dialogs/ps_pipl.h"
#include "dialogs/ps_plugin_api.h"

VARDO_PIPL("PIPL.1", kUnloadable,
           ::pipl::TPiplWriter().Kind("8BFM").Name("Unloadable").Category("C").EntryPoint("UnloadableMain"));

extern "C" void vardo_test_function_nobody_provides();

extern "C" __attribute__((visibility("default"))) void UnloadableMain(int16_t, PSFilterRecord*, intptr_t*,
                                                                      int16_t* result) {
  vardo_test_function_nobody_provides();
  *result = psNoErr;
}
