#pragma once
// Colour management of decoded rows: the picture's embedded profile
// (INPUT_ICC) to the default output profile (DEFAULT_ICC) through TIEICC.
// Installed as IEProfileRowTransform at start-up.
#include <cstdint>

#include "imageio/row_conversion.h"

class TIOParamsVals;

// True when both profiles are valid and the row was converted (the profile
// transform swaps a blue, green, red source row to red, green, blue in
// place); false leaves src and dst untouched so that the formulas convert
// instead.
bool IEICCRowTransform(TIOParamsVals& params, uint8_t* src, TIEColorKind srcKind, uint8_t* dst, int count,
                       TIEColorKind dstKind);
