#pragma once
// Small text conversions shared by the editor core and the libraries below it
// (the web album writes the same names and colours as the core).
#include <string>
#include <string_view>

#include "platform/types.h"

// Every blank becomes "_".
std::string SpacesToUnderscores(std::string_view text);
// "#RRGGBB" in upper-case hexadecimal.
std::string ColorToHtml(TColor color);
