#include "imageio/icc_row_transform.h"

#include "imageio/io_params.h"
#include "imaging/ie_icc.h"

// The row kinds and the profile transform's pixel kinds share their numbers.
static_assert(int(iecRGB) == int(kICCRGB24) && int(iecBGR) == int(kICCBGR24) &&
              int(iecCMYK) == int(kICCInvertedCMYK) && int(iecCMYK6) == int(kICCCMYK6) &&
              int(iecCIELab) == int(kICCLab24) && int(iecGray8) == int(kICCGray8) &&
              int(iecRGB48LE) == int(kICCRGB48LE) && int(iecRGB48BE) == int(kICCRGB48BE));

bool IEICCRowTransform(TIOParamsVals& params, uint8_t* src, TIEColorKind srcKind, uint8_t* dst, int count,
                       TIEColorKind dstKind) {
  TIEICC* input = params.INPUT_ICC.Get();
  if (input == nullptr || !input->IsValid() || count <= 0) return false;
  TIEICC* output = &params.GetDefaultICC();
  if (!output->IsValid()) return false;
  // The caller's own row: TransformPixels declines before it touches it, so
  // the formulas still find it as it was.
  return input->TransformPixels(*output, uint8_t(srcKind), count, dst, src, 0, 0, uint8_t(dstKind));
}
