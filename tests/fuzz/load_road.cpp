// libFuzzer target for the editor's whole road of opening a picture file
// (load_road_entry.h).
#include <cstddef>
#include <cstdint>

#include "load_road_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzentries::LoadRoad(data, size);
  return 0;
}
