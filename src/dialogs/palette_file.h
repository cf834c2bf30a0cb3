#pragma once
// Palette files (".vdl"): one colour per line as a signed decimal TColor
// value (red in the low byte), lines ended by CR LF. Every line of a file is
// a colour: each is read with the program's integer parser (StrToInt), so an
// empty line or another text stops the reading. No window code: the palette
// grid and the file's fuzz target both use it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// The colour of one line of a palette file. Throws EConvertError
// "'<line>' is not a valid integer value" when the line is not an integer.
TColor PaletteLineColor(const std::string& line);
// The colours of a palette file's text, one per line (an empty text has
// none). Throws EConvertError "'<line>' is not a valid integer value" for the
// first line that is not an integer.
std::vector<TColor> ParsePaletteText(std::string_view text);
// The text of a palette file: one line per colour, each ended by CR LF.
std::string FormatPaletteText(const std::vector<TColor>& colors);

// Reads a palette file: throws EFOpenError when it cannot be opened and the
// errors of ParsePaletteText.
std::vector<TColor> ReadPaletteFile(const std::filesystem::path& fileName);
// Writes a palette file through a temporary file and a rename, so an existing
// file stays whole when the write fails (EFCreateError).
void WritePaletteFile(const std::filesystem::path& fileName, const std::vector<TColor>& colors);
