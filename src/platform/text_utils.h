#pragma once
// Small text conversions shared by the editor core and the libraries below it
// (the web album writes the same names and colours as the core).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// Every blank becomes "_".
std::string SpacesToUnderscores(std::string_view text);
// "#RRGGBB" in upper-case hexadecimal.
std::string ColorToHtml(TColor color);
// The lines of a text file's contents, each ending in LF or CR LF (a CR
// elsewhere stays in its line). A last line without an ending counts; the
// end of the text after a line ending is no further line.
std::vector<std::string> SplitTextLines(std::string_view text);
// The user's decimal separator (that of the default locale); "." when it is
// not a single ASCII character.
char UserDecimalSeparator();
// What follows the last dot of the file's name, the dot included; "" when the
// name has no dot. A name that starts with its only dot (".png") has that
// extension, as users and other programs take it.
std::string FileExtension(const std::filesystem::path& fileName);
