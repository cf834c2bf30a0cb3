// libFuzzer target for the imaging-annotation parser: any bytes; whatever is
// read must write out and read back to the same number of marks.
#include <cstddef>
#include <cstdint>

#include "imaging/imaging_annot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEImagingAnnot annot;
  ReadWangAnnotations(annot, data, int64_t(size));
  const std::vector<uint8_t> written = WriteWangAnnotations(annot);
  TIEImagingAnnot again;
  ReadWangAnnotations(again, written.data(), int64_t(written.size()));
  if (again.Count() != annot.Count()) __builtin_trap();
  return 0;
}
