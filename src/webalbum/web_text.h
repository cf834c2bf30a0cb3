#pragma once
// Texts of the web album: escaping for each place a text goes (HTML text and
// attributes, JavaScript strings, URLs, CSS font names), word wrapping of
// titles, the names of album folders and files, colours as HTML, and the
// numbers of the project file (written in the "C" locale, read with either
// decimal separator).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_utils.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------
// Escaping. Every text the user typed or a picture file carries goes through
// one of these before it is written into a page or a script, so that it is
// always shown as text and never read as markup or code.

// The text itself when it is valid UTF-8; otherwise every byte of an invalid
// sequence is read as Latin-1 (picture files and old text files carry such
// bytes).
std::string ToValidUtf8(std::string_view text);
// HTML text and attribute values (through ToValidUtf8): & < > " ' as entities ending in ";"; other
// characters (UTF-8 included) as they are. Control characters other than tab
// become blanks.
std::string HtmlText(std::string_view text);
// The body of a JavaScript string literal (between double or single quotes),
// through ToValidUtf8:
// backslash, both quotes, control characters, "<", ">", "&" and the line
// separators U+2028 / U+2029 as \uXXXX or \-escapes, so that the literal can
// also stand inside an HTML <script> element or attribute.
std::string JsString(std::string_view text);
// One path segment of a URL: every byte outside A-Z a-z 0-9 - . _ ~ as %XX
// (upper-case hexadecimal). "/" is encoded too.
std::string UrlSegment(std::string_view text);
// A relative URL from "/"-separated segments, each through UrlSegment.
std::string UrlPath(std::string_view path);
// A font name for a CSS font-family list: as it is when it holds only
// letters, digits, blanks and hyphens (and does not start with a digit or
// hyphen); else a double-quoted CSS string with \-escapes. Empty: sans-serif.
std::string CssFontFamily(std::string_view name);

// ---------------------------------------------------------------------------
// Wrapping.

// Cuts a text into lines of at most maxColumns characters (UTF-8 characters
// count as one), breaking after one of breakChars; a word longer than a line
// stays whole. Blanks and tabs at the start of a continued line are dropped.
// maxColumns below 1 counts as 1.
std::vector<std::string> WrapTextLines(std::string_view text, std::string_view breakChars, int maxColumns);
// The break characters of thumbnail and link titles.
inline constexpr std::string_view kTitleBreakChars = "\t !+,-.;?_";
// The lines of WrapTextLines joined by "<br>", the text itself left as it is
// (only made valid UTF-8): titles and texts the user writes go into the pages
// unchanged, markup included.
std::string WrapPage(std::string_view text, std::string_view breakChars, int maxColumns);
// The first `count` UTF-8 characters of a text.
std::string Utf8Left(std::string_view text, int count);
// Number of UTF-8 characters.
int Utf8Length(std::string_view text);

// ---------------------------------------------------------------------------
// Names and paths. Paths use "/"; a folder path ends in "/".

// The album title as a file or folder name: blanks become "_", and so do "/"
// and NUL, which no name may hold; a name made only of dots (".", "..") has
// them replaced by "_" and an empty name becomes "_", so that the result never
// leaves the folder it is put in.
std::string TitleFileName(std::string_view text);
// The path without its last character when that is "/" or "\" (a lone "/"
// becomes "").
std::string RemoveTrailingBackslash(std::string_view path);
// The path with "/" added when it does not end in one ("" stays "").
std::string IncludeTrailingSlash(std::string_view path);
// The name after the last "/" (or "\").
std::string ExtractFileName(std::string_view path);
// The folder of a path with its trailing "/".
std::string ExtractFilePath(std::string_view path);
// The extension with its dot ("" when the name has none).
std::string ExtractFileExtension(std::string_view path);
// The path with its extension replaced (ext with its dot, or "").
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// ---------------------------------------------------------------------------
// Colours and numbers.

// A date-time (days since 1899-12-30) as the project file writes it: up to 15
// significant digits, "." as decimal separator.
std::string FormatProjectFloat(double value);
// A number with "." or "," as decimal separator (blanks around it allowed);
// nothing for a text that is no finite number.
std::optional<double> ParseProjectFloat(std::string_view text);
// A decimal integer with an optional sign (blanks around it allowed);
// nothing for anything else or a value outside 64 bits.
std::optional<int64_t> ParseProjectInt(std::string_view text);

// ---------------------------------------------------------------------------
// Files the build writes. Both replace the target through a temporary file
// beside it, so a failure leaves the old file whole, and throw EFCreateError
// (EFOpenError for a source that cannot be read) with the reason.

// Each line followed by CR LF, as UTF-8.
void SaveTextLines(const std::string& path, const std::vector<std::string>& lines);
void CopyFileReplacing(const std::string& source, const std::string& target);
