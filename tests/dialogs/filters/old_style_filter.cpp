// A filter plug-in described the old way: category and name sections for
// the plug-ins 1 and 2 (a name section 3 without its category ends the
// list), entry points ENTRYPOINT1 and ENTRYPOINT2. Both invert the picture.
#include <cstdint>

#include "dialogs/ps_pipl.h"
#include "dialogs/ps_plugin_api.h"

// The used attribute keeps each constant in its named section even though no code refers to it.
// The digit after the dot pairs a name section with the category section of the same number.
__attribute__((section("PIMI.1"), used)) static constexpr auto kCategory1 = ::pipl::OldStyleText("Old");
__attribute__((section("_8BFM.1"), used)) static constexpr auto kName1 = ::pipl::OldStyleText("First");
__attribute__((section("PIMI.2"), used)) static constexpr auto kCategory2 = ::pipl::OldStyleText("Old");
__attribute__((section("_8BFM.2"), used)) static constexpr auto kName2 = ::pipl::OldStyleText("Second");
__attribute__((section("_8BFM.3"), used)) static constexpr auto kName3 = ::pipl::OldStyleText("Third");

namespace {

// Serves both entry points. On start it asks for the whole filter rectangle on planes 0 to 2, in
// and out. On continue it inverts that one block and then asks for nothing more.
void Invert(int16_t selector, PSFilterRecord* r, int16_t* result) {
  *result = psNoErr;
  if (selector == psSelectorStart) {
    // Input and output cover the same rectangle, so row y of the input lines up with row y of the
    // output.
    r->inRect = r->outRect = r->filterRect;
    r->inLoPlane = r->outLoPlane = 0;
    r->inHiPlane = r->outHiPlane = 2;
  } else if (selector == psSelectorContinue) {
    // Each row holds w * 3 bytes: one byte for each of the three planes asked for at start. For
    // example, an input byte of 10 becomes 245.
    const int w = r->outRect.right - r->outRect.left, h = r->outRect.bottom - r->outRect.top;
    for (int y = 0; y < h; ++y) {
      const auto* s = static_cast<const uint8_t*>(r->inData) + y * r->inRowBytes;
      auto* d = static_cast<uint8_t*>(r->outData) + y * r->outRowBytes;
      for (int i = 0; i < w * 3; ++i) d[i] = uint8_t(255 - s[i]);
    }
    // Zero rectangles after the single pass mean there is no further block to ask for.
    r->inRect = r->outRect = PSRect{0, 0, 0, 0};
  }
}

}  // namespace

// Ignores the data slot, as does its twin below.
extern "C" __attribute__((visibility("default"))) void ENTRYPOINT1(int16_t s, PSFilterRecord* r, intptr_t*,
                                                                    int16_t* result) {
  Invert(s, r, result);
}
extern "C" __attribute__((visibility("default"))) void ENTRYPOINT2(int16_t s, PSFilterRecord* r, intptr_t*,
                                                                    int16_t* result) {
  Invert(s, r, result);
}
