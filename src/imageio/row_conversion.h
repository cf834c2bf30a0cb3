#pragma once
// The shared row colour converter of readers and writers that meet a colour
// layout other than the container's blue, green, red order.
//
// IEConvertColorRow first hands the row to colour management when the
// parameters ask for it (their ColorManagement flag, set per load); when that declines, the pair of colour kinds
// decides the formula. Pairs without a formula leave the destination alone.
#include <atomic>
#include <cstdint>

#include "imaging/cmyk_conversion.h"

class TIOParamsVals;

// Colour kinds of a row (one byte).
enum TIEColorKind : uint8_t {
  iecRGB = 0,         // 3 bytes red, green, blue
  iecBGR = 1,         // 3 bytes blue, green, red (the container's 24-bit layout)
  iecCMYK = 2,        // 4 bytes, each ink stored inverted (255 - ink)
  iecCMYK6 = 3,       // 4 inverted ink bytes and 2 further bytes
  iecCIELab = 4,      // 3 bytes CIELab
  iecGray8 = 5,       // 1 byte grey (destination only)
  iecRGB48LE = 6,     // three 16-bit samples red, green, blue, low byte first
  iecRGB48BE = 7,     // three 16-bit samples red, green, blue, high byte first
};

// The converter: count pixels of src (kind srcKind) into dst (kind dstKind).
// params may be nullptr (no colour management then). Source kind iecCMYK6
// inverts the ink bytes of the source row in place.
using TIEConvertColorRowFunc = void (*)(uint8_t* src, TIEColorKind srcKind, uint8_t* dst, TIOParamsVals* params,
                                        int count, TIEColorKind dstKind);

// The process-wide converter (IEDefaultConvertColorRow after IEInitialize).
extern TIEConvertColorRowFunc IEConvertColorRow;
void IEDefaultConvertColorRow(uint8_t* src, TIEColorKind srcKind, uint8_t* dst, TIOParamsVals* params, int count,
                              TIEColorKind dstKind);

// The process-wide colour-management switch; the default of every load's own
// setting (TImagingIO::ColorManagement). Off at start-up.
extern std::atomic<bool> IEEnableColorManagement;

// The profile transform behind colour management: when the parameters hold a
// valid input profile (INPUT_ICC) and a valid default (output) profile
// (DEFAULT_ICC), converts the row from the one to the other and returns true
// (a blue, green, red source row is left in red, green, blue order);
// otherwise, or when it cannot write the destination kind, returns false
// with the source row untouched to let the formulas run. Called only for
// loads with colour management on. Installed by the colour profile module;
// nullptr: no colour management available.
using TIEProfileRowTransform = bool (*)(TIOParamsVals& params, uint8_t* src, TIEColorKind srcKind, uint8_t* dst,
                                        int count, TIEColorKind dstKind);
extern TIEProfileRowTransform IEProfileRowTransform;

// Bytes of one pixel of a kind.
constexpr int IEColorKindPixelSize(TIEColorKind kind) {
  switch (kind) {
    case iecRGB:
    case iecBGR:
    case iecCIELab: return 3;
    case iecCMYK: return 4;
    case iecCMYK6:
    case iecRGB48LE:
    case iecRGB48BE: return 6;
    case iecGray8: return 1;
  }
  return 0;
}
