// The filter plug-in that comes with the editor: it inverts the red, green
// and blue of the picture (or of the selection: the host blends through the
// mask). It works in bands of rows, reports progress per band and stops when
// the user cancels.
#include <algorithm>
#include <cstdint>

#include "dialogs/ps_pipl.h"
#include "dialogs/ps_plugin_api.h"

VARDO_PIPL("PIPL", kInvertDescription,
           ::pipl::TPiplWriter()
               .Kind("8BFM")
               .Version(0x00040000)
               .Name("Invert")
               .Category("Vardo")
               .EntryPoint("InvertFilterMain")
               .Modes(1u << psModeRGB));

namespace {

// About a million pixels per band.
int32_t BandHeight(const PSFilterRecord& r) {
  const int32_t w = std::max(r.filterRect.right - r.filterRect.left, 1);
  return std::clamp(int32_t((1 << 20) / w), 1, std::max(r.filterRect.bottom - r.filterRect.top, 1));
}

void AskForBand(PSFilterRecord& r, int32_t top) {
  const int32_t bottom = std::min(top + BandHeight(r), r.filterRect.bottom);
  if (top >= r.filterRect.bottom) {
    r.inRect = r.outRect = PSRect{0, 0, 0, 0};
    return;
  }
  r.inRect = r.outRect = PSRect{top, r.filterRect.left, bottom, r.filterRect.right};
  r.inLoPlane = r.outLoPlane = 0;
  r.inHiPlane = r.outHiPlane = 2;
  r.maskRect = PSRect{0, 0, 0, 0};
}

void InvertBand(PSFilterRecord& r) {
  const int32_t w = r.outRect.right - r.outRect.left, h = r.outRect.bottom - r.outRect.top;
  const auto* in = static_cast<const uint8_t*>(r.inData);
  auto* out = static_cast<uint8_t*>(r.outData);
  if (!in || !out) return;
  const int32_t count = w * r.outColumnBytes;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = in + ptrdiff_t(y) * r.inRowBytes;
    uint8_t* d = out + ptrdiff_t(y) * r.outRowBytes;
    for (int32_t i = 0; i < count; ++i) d[i] = uint8_t(255 - s[i]);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void InvertFilterMain(int16_t selector, PSFilterRecord* r,
                                                                         intptr_t*, int16_t* result) {
  *result = psNoErr;
  switch (selector) {
    case psSelectorParameters:
    case psSelectorPrepare:
      r->bufferSpace = 0;
      break;
    case psSelectorStart:
      AskForBand(*r, r->filterRect.top);
      break;
    case psSelectorContinue: {
      InvertBand(*r);
      const int32_t next = r->outRect.bottom;
      r->progressProc(next - r->filterRect.top, r->filterRect.bottom - r->filterRect.top);
      if (r->abortProc()) {
        *result = psUserCanceled;
        return;
      }
      AskForBand(*r, next);
      break;
    }
    default:
      break;
  }
}
