/*
 * Turns arbitrary byte strings into text for HTML, JavaScript string literals, URL paths and CSS
 * font names, and adds UTF-8 aware length, truncation and line wrapping, path-string helpers,
 * number formatting and parsing, and file writing. The HTML and JavaScript escapers first pass
 * input through ToValidUtf8, so their byte-level checks see only well-formed sequences. Wrapping
 * works on character offsets found with Utf8SequenceLength, and WrapPage joins the wrapped lines
 * with <br>. Saving and copying go through SaveFileSafely and TSafeFile, and the copy calls Commit
 * only after every chunk has been written.
 */
#include "webalbum/web_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <QFile>
#include <QString>

#include "platform/exceptions.h"
#include "platform/safe_file.h"

namespace {

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length in bytes of the UTF-8 sequence starting at text[i] (1 for a stray byte).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // A lead byte followed by any run of continuation bytes counts as one sequence, even a run
  // longer than UTF-8 allows; e.g. bytes C3 A9 41 at i=0 give 2.
  size_t n = 1;
  while (i + n < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[i + n]))) ++n;
  return n;
}

const char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
}

// Length of the valid UTF-8 sequence at text[i], 0 when it is not one.
size_t ValidSequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  unsigned minimum = 0, code = 0;
  if (c < 0x80) return 1;
  // Lead bytes C0, C1 and F5 to FF are rejected outright, and minimum catches the remaining
  // over-long forms; e.g. E0 80 80 decodes to 0, which is below 0x800.
  if (c >= 0xC2 && c <= 0xDF) n = 2, minimum = 0x80, code = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, minimum = 0x800, code = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, minimum = 0x10000, code = c & 0x07;
  else return 0;
  // A sequence cut off by the end of text counts as invalid, so nothing is read past the end.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if (!IsUtf8Continuation(d)) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  // Surrogates D800 to DFFF and values above 10FFFF are refused; e.g. F4 90 80 80 decodes to
  // 0x110000 and fails.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = ValidSequenceLength(text, i);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Each invalid byte is re-encoded as the two-byte UTF-8 form of the code point with the same
      // value; e.g. a stray 0xE9 becomes C3 A9. No byte is dropped, and the output is always valid
      // UTF-8.
      const unsigned char c = static_cast<unsigned char>(text[i++]);
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string HtmlText(std::string_view raw) {
  const std::string valid = ToValidUtf8(raw);
  const std::string_view text = valid;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes 0x80 and above fall to the default case and are copied unchanged, since they form
    // valid UTF-8 here.
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters other than tab, and DEL, become a space rather than an entity, so
        // newlines do not survive either.
        if (c < 0x20 && ch != '\t') out += ' ';
        else if (c == 0x7F) out += ' ';
        else out += ch;
    }
  }
  return out;
}

std::string JsString(std::string_view raw) {
  const std::string valid = ToValidUtf8(raw);
  const std::string_view text = valid;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Each handled case continues the loop, so the control-character and line-separator checks
    // below see only the remaining bytes.
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\'': out += "\\'"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': case '>': case '&': AppendUnicodeEscape(out, c); continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendUnicodeEscape(out, c);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside older JavaScript string literals.
      AppendUnicodeEscape(out, 0x2000u + static_cast<unsigned char>(text[i + 2]) - 0x80u);
      // Skips the last two bytes of E2 80 A8 or E2 80 A9; e.g. A8 gives 0x2000 + 0xA8 - 0x80 =
      // 0x2028.
      i += 2;
    } else {
      // All other bytes, including those inside multi-byte characters, are copied as they are.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Percent-encodes every byte outside the RFC 3986 unreserved set, byte by byte, so a UTF-8
// character yields one %XX for each byte; e.g. a space gives %20 and C3 A9 gives %C3%A9.
std::string UrlSegment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Each slash-separated piece goes through UrlSegment and the slashes are kept, so empty pieces
// survive; e.g. "/a b/" gives "/a%20b/".
std::string UrlPath(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    out += UrlSegment(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string CssFontFamily(std::string_view name) {
  if (name.empty()) return "sans-serif";
  // A name made only of letters, digits, spaces and hyphens that does not start with a digit or
  // hyphen is returned unquoted; e.g. Open Sans stays bare, while 3D Font is quoted.
  bool plain = !(name[0] >= '0' && name[0] <= '9') && name[0] != '-';
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
    if (!ok) plain = false;
  }
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '"' || ch == '\\' || ch == '<' || ch == '>' || ch == '&' || ch == '\'') {
      // A CSS escape: backslash, hexadecimal code, a blank to end it.
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += ' ';
    } else {
      // Bytes 0x80 and above are copied unescaped inside the quotes.
      out += ch;
    }
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------

int Utf8Length(std::string_view text) {
  // Counts the bytes that are not continuation bytes, so each UTF-8 character counts once.
  int n = 0;
  for (char c : text)
    if (!IsUtf8Continuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

std::string Utf8Left(std::string_view text, int count) {
  size_t i = 0;
  // Steps over whole sequences, so a multi-byte character is never split; a count of zero or less
  // gives an empty string, and a count past the end gives all of text.
  for (int n = 0; n < count && i < text.size(); ++n) i += Utf8SequenceLength(text, i);
  return std::string(text.substr(0, i));
}

std::vector<std::string> WrapTextLines(std::string_view text, std::string_view breakChars, int maxColumns) {
  if (maxColumns < 1) maxColumns = 1;
  // Byte offsets of the characters, so that a multi-byte character counts once.
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); i += Utf8SequenceLength(text, i)) at.push_back(i);
  const size_t count = at.size();
  // This sentinel offset makes at[k + 1] exist for the last character.
  at.push_back(text.size());
  auto isBreak = [&](size_t k) {
    // Only single-byte characters can be break characters.
    return at[k + 1] - at[k] == 1 && breakChars.find(text[at[k]]) != std::string_view::npos;
  };
  auto isBlank = [&](size_t k) { return text[at[k]] == ' ' || text[at[k]] == '\t'; };

  std::vector<std::string> lines;
  size_t lineStart = 0;  // first character of the current line
  size_t cut = 0;        // character after the line's last break character; lineStart when none
  for (size_t k = 0; k < count; ++k) {
    if (isBreak(k)) cut = k + 1;
    // When the line from lineStart through k is longer than maxColumns and a break point exists,
    // the line is emitted up to cut, keeping the break character. A line with no break character
    // grows past the limit until one appears. E.g. "ab cd" with break " " and width 3: at k=3 the
    // line holds 4 characters and cut is 3, so "ab " is emitted and the next line starts at c.
    while (k + 1 - lineStart > size_t(maxColumns) && cut > lineStart) {
      lines.emplace_back(text.substr(at[lineStart], at[cut] - at[lineStart]));
      lineStart = cut;
      while (lineStart < count && isBlank(lineStart)) ++lineStart;
      // Break characters already passed on the new line still count.
      cut = lineStart;
      for (size_t j = lineStart; j <= k && j < count; ++j)
        if (isBreak(j)) cut = j + 1;
      if (lineStart > k) k = lineStart - 1;  // blanks skipped past the current character
    }
  }
  // The rest becomes the final line, and an empty text still yields one empty line.
  if (lineStart < count || lines.empty()) lines.emplace_back(text.substr(at[std::min(lineStart, count)]));
  return lines;
}

std::string WrapPage(std::string_view text, std::string_view breakChars, int maxColumns) {
  std::string out;
  bool first = true;
  for (const std::string& line : WrapTextLines(text, breakChars, maxColumns)) {
    if (!first) out += "<br>";
    first = false;
    // Each line is made valid UTF-8, but markup characters in it are not escaped here.
    out += ToValidUtf8(line);
  }
  return out;
}

// ---------------------------------------------------------------------------

std::string TitleFileName(std::string_view text) {
  std::string out = SpacesToUnderscores(text);
  // Slashes and NULs become underscores, so the result is a single path component.
  for (char& c : out)
    if (c == '/' || c == '\0') c = '_';
  // A name made only of dots, such as "..", becomes all underscores; an empty name passes this
  // test unchanged and is replaced below.
  if (out.find_first_not_of('.') == std::string::npos) {
    for (char& c : out) c = '_';
  }
  if (out.empty()) out = "_";
  return out;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  // Removes at most one separator; e.g. "a//" gives "a/".
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return std::string(path);
}

std::string IncludeTrailingSlash(std::string_view path) {
  std::string out(path);
  // An empty path stays empty, and a path already ending in '/' is unchanged.
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string ExtractFileName(std::string_view path) {
  const size_t p = path.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileExtension(std::string_view path) {
  // Searching for the last dot and the last separator together means a dot in a directory name, as
  // in "a.b/c", gives no extension.
  const size_t p = path.find_last_of("./\\");
  if (p == std::string_view::npos || path[p] != '.') return {};
  return std::string(path.substr(p));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t p = path.find_last_of("./\\");
  // E.g. "report.txt" with ".html" gives "report.html"; a name with no dot just has ext appended.
  std::string out(p != std::string_view::npos && path[p] == '.' ? path.substr(0, p) : path);
  out += ext;
  return out;
}

// ---------------------------------------------------------------------------

std::string FormatProjectFloat(double value) {
  char buffer[64];
  // General format with 15 significant digits works like %.15g; e.g. 0.1 prints as 0.1 and 1e20
  // prints as 1e+20.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, r.ptr);
}

namespace {
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}
}  // namespace

std::optional<double> ParseProjectFloat(std::string_view text) {
  text = Trim(text);
  // Text longer than 64 characters is refused before it is copied.
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string s(text);
  // Text holding both a comma and a dot is refused, and a lone comma is read as the decimal point;
  // e.g. "3,5" parses as 3.5.
  if (s.find(',') != std::string::npos && s.find('.') != std::string::npos) return std::nullopt;
  for (char& c : s)
    if (c == ',') c = '.';
  const char* first = s.data();
  // from_chars accepts a leading minus but not a plus, so one plus is skipped here.
  if (*first == '+') ++first;
  double value = 0;
  const auto r = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be consumed, and infinite or NaN results are refused.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseProjectInt(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  int64_t value = 0;
  const auto r = std::from_chars(first, last, value, 10);
  // Trailing characters, or a value outside the int64 range (result_out_of_range), give nullopt.
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------

void SaveTextLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  size_t size = 0;
  // Every line, the last included, ends in CRLF; the total size is summed first so that memory is
  // reserved only once.
  for (const std::string& l : lines) size += l.size() + 2;
  text.reserve(size);
  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
  SaveFileSafely(path, text);
}

// Reads source in 64 KiB chunks into a TSafeFile for target. A failed open or read throws
// EFOpenError before Commit is reached, so Commit runs only after every read has succeeded.
void CopyFileReplacing(const std::string& source, const std::string& target) {
  QFile in(QString::fromStdString(source));
  if (!in.open(QIODevice::ReadOnly))
    throw EFOpenError("Cannot open file \"" + source + "\". " + in.errorString().toStdString());
  TSafeFile out(target);
  char buffer[1 << 16];
  while (true) {
    const qint64 got = in.read(buffer, sizeof buffer);
    if (got < 0) throw EFOpenError("Cannot read file \"" + source + "\". " + in.errorString().toStdString());
    if (got == 0) break;
    out.Write(buffer, got);
  }
  out.Commit();
}
