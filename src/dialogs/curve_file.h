#pragma once
// Curve files (".vdc"): the control points of the four tone curves (master
// RGB, red, green, blue) as text, one value a line, lines ended by CR LF:
//
//   Vardo Redivivaroz curves
//   v.1.0
//   RGB Points
//   N                 the master curve's point count
//   x, y, x, y, ...   its points, one number a line
//   RED Points        then the same for red, green and blue
//   ...
//
// Counts are read with the program's integer parser (StrToInt). Numbers are
// written in the general format with up to 15 significant digits and the
// user's decimal separator, which the reader alone takes (a file written
// under another separator does not read). No window code: the curves control
// and the reader's fuzz target both use it; they pass the separator.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pixel/curve_spline.h"

class TStringList;

inline constexpr const char* kCurvesFileHeader = "Vardo Redivivaroz curves";
inline constexpr const char* kCurvesFileVersion = "v.1.0";
// The label before each set, in set order.
inline constexpr const char* kCurveSetLabels[4] = {"RGB Points", "RED Points", "GREEN Points", "BLUE Points"};
// The four point sets, in the order master RGB, red, green, blue.
using TCurveSets = std::array<TCurveDoublePointsarray, 4>;

// A number as the file writes it (general format, 15 digits, "1E20").
std::string FormatCurveNumber(double value, char decimalSeparator);
// A number of a curve file with the given decimal separator, blanks around
// it allowed. False for anything else (also the other separator, infinities
// and NaN).
bool ParseCurveNumber(std::string_view text, char decimalSeparator, double& value);

// The text of a curve file.
std::string FormatCurvesText(const TCurveSets& sets, char decimalSeparator);
// The sets of a curve file's text, the points as they stand. Nothing
// (nullopt) when the first line is not exactly the header or the second not
// exactly the version: that is not a curve file, and the caller ignores it.
// A curve file that cannot be read whole throws EConvertError (a count or a
// number that does not read), EStringListError "List index out of bounds
// (<n>)" (fewer lines than the header, version or counts promise) or
// EReadError (a count below 1).
std::optional<TCurveSets> ParseCurvesText(std::string_view text, char decimalSeparator);
// The same for a file's lines, one value a line.
std::optional<TCurveSets> ParseCurvesLines(const TStringList& lines, char decimalSeparator);
// The same, read into the given sets: false, nothing changed, for a list
// that is not a curve file; on an error the sets read before it hold their
// new points and the rest their old ones.
bool ReadCurvesLinesInto(const TStringList& lines, char decimalSeparator, TCurveSets& sets);

// Files: ReadCurvesFile throws EFOpenError when the file cannot be opened and
// the errors of ParseCurvesText; WriteCurvesFile replaces the file through a
// temporary file (EFCreateError when that fails).
std::optional<TCurveSets> ReadCurvesFile(const std::filesystem::path& fileName, char decimalSeparator);
void WriteCurvesFile(const std::filesystem::path& fileName, const TCurveSets& sets, char decimalSeparator);
