#pragma once
// Palette files (".vdl"): one colour per line as a signed decimal TColor
// value (red in the low byte), lines ended by CR LF, numbers in the "C"
// locale. Readers take either line ending and skip blank lines. No window
// code: the palette grid and the file's fuzz target both use it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// The most colours a palette file holds; the palette grid is never given more
// by the program, so a longer file is not one of ours.
inline constexpr int kMaxPaletteFileColors = 256;

// The colours of a palette file's text. Throws EConvertError naming the line
// for a line that is not a 32-bit decimal integer, and EReadError for a text
// without colours or with more than kMaxPaletteFileColors.
std::vector<TColor> ParsePaletteText(std::string_view text);
// The text of a palette file: one line per colour, each ended by CR LF.
std::string FormatPaletteText(const std::vector<TColor>& colors);

// Reads a palette file: throws EFOpenError when it cannot be opened and the
// errors of ParsePaletteText (with the file's name) when it is not a palette.
std::vector<TColor> ReadPaletteFile(const std::filesystem::path& fileName);
// Writes a palette file through a temporary file and a rename, so an existing
// file stays whole when the write fails (EFCreateError). A palette of no
// colours or more than kMaxPaletteFileColors is refused with EWriteError, as
// no reader would take the file back.
void WritePaletteFile(const std::filesystem::path& fileName, const std::vector<TColor>& colors);
