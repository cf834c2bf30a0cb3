// libFuzzer target: the EXIF block parser and the TIFF directory reader under it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imageio/exif_block.h"
#include "imageio/io_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);
  TIOParamsVals p;
  ParseEXIFBlock(block.data(), int64_t(block.size()), p);
  std::vector<uint8_t> out;
  BuildEXIFBlock(p, out);  // what was read can be written again
  return 0;
}
