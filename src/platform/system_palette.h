#pragma once
// The 16-colour system palette of the original platform's VGA displays, for
// files that name "the system colours" instead of storing a palette (PCX
// version 3). Fixed, so pictures look the same on every machine.
#include <vector>

#include "platform/types.h"

// The 16 classic VGA colours in their hardware order: black, blue, green,
// cyan, red, magenta, brown, light grey, then the bright eight.
const std::vector<TRGBQuad>& SystemPalette16();
