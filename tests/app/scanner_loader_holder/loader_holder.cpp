// A library whose loading stops in its constructor until it is told to go on.
// While it waits, the thread that loads it holds the dynamic loader's lock:
// the scanner tests use it to show that a scan's threads end without the
// loader. VARDO_LOADER_HOLD names two pipe ends, "<ready> <go>": a byte is
// written to the first once the lock is held, and one is read from the second
// before letting go.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void HoldTheLoader() {
  const char* fds = std::getenv("VARDO_LOADER_HOLD");
  int ready = -1, go = -1;
  if (!fds || std::sscanf(fds, "%d %d", &ready, &go) != 2) return;
  char c = 1;
  if (write(ready, &c, 1) != 1) return;
  if (read(go, &c, 1) != 1) return;
}

}  // namespace
