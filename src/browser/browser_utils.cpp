/*
 * Implements the browser helpers: every extension test runs through one trimmed, case-insensitive
 * table lookup that ExtractFileExt feeds, folder listing builds on both, and the shell and trash
 * routines hand their work to platform helpers.
 */
#include "browser/browser_utils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "browser/browser_dates.h"
#include "platform/string_list.h"
#include "platform/trash.h"

namespace fs = std::filesystem;

namespace {

// Strips every byte up to and including space (control characters too) from both ends, so
// extensions or table entries with stray blanks still match.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

bool ExtensionInTable(const std::string& ext, TExtTable table, int lastIndex) {
  const std::string_view e = Trim(ext);
  // The bound is clamped to the table: a lastIndex past the end checks every entry, a negative one
  // none.
  const int last = std::min(lastIndex, int(table.size()) - 1);
  for (int i = 0; i <= last; ++i)
    if (SameText(e, Trim(table[size_t(i)]))) return true;
  return false;
}

bool ExtensionInTable(const std::string& ext, TExtTable table) {
  return ExtensionInTable(ext, table, int(table.size()) - 1);
}

bool IsJpegExt(const std::string& ext) { return ExtensionInTable(ext, JpegExtTable); }
bool IsGifExt(const std::string& ext) { return ExtensionInTable(ext, GifExtTable); }
bool IsTiffExt(const std::string& ext) { return ExtensionInTable(ext, TiffExtTable); }
bool IsRawExt(const std::string& ext) { return ExtensionInTable(ext, RawExtTable); }

std::string ExtractFileExt(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  // A point that lies before the last slash belongs to a folder name: "/a.b/c" has no extension,
  // while "pic.JPG" gives ".JPG".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

// ---------------------------------------------------------------------------
// Files and the shell.

std::string WithTrailingBackslash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

bool ClearReadOnly(const std::string& fileName) {
  std::error_code ec;
  const fs::file_status st = fs::status(fileName, ec);
  if (ec || !fs::exists(st)) return false;
  // Already writable: nothing was changed, so false.
  if ((st.permissions() & fs::perms::owner_write) != fs::perms::none) return false;
  fs::permissions(fileName, fs::perms::owner_write, fs::perm_options::add, ec);
  return !ec;
}

void ListPictureFiles(std::vector<std::string>& list, const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  const std::string dir = WithTrailingBackslash(folder);
  std::vector<std::string> names;
  // Any error while iterating ends the listing quietly with the names gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (ExtensionInTable(ExtractFileExt(name), PictureExtensions)) names.push_back(std::move(name));
  }
  // The bare names are sorted before the folder is prefixed, by byte value, so upper-case names
  // come before lower-case ones.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) list.push_back(dir + name);
}

std::string JoinFileNamesForShell(const std::vector<std::string>& list) { return JoinExistingFileNames(list); }

int SendFilesToRecycleBin(const std::string& names, std::vector<std::string>* failed) {
  return MoveFilesToTrash(SplitShellFileList(names), failed) ? kRecycleBinOk : kRecycleBinFailed;
}

// ---------------------------------------------------------------------------
// Small routines.

int ProgressPercent(int position, int low, int high) {
  if (high < low) return 0;
  if (high == low) return 100;
  // For position 4 in 0..9: (4 − 0 + 1) / (9 − 0 + 1) × 100 = 50; the +1 makes the last position
  // give 100.
  return Round((double(position) - low + 1) / (double(high) - low + 1) * 100.0);
}

void FitSize(int& width, int& height, int maxWidth, int maxHeight) {
  if (height == 0 || maxWidth == 0 || maxHeight == 0) return;
  const float ratio = float(width) / float(height);
  // The side that overshoots most relative to its limit is pinned to it: 400 × 300 into 200 × 200
  // gives 2 ≥ 1.5, so width 200 and height round(200 / 1.333) = 150.
  if (double(width) / maxWidth >= double(height) / maxHeight) {
    width = maxWidth;
    height = Round(double(maxWidth) / ratio);
  } else {
    height = maxHeight;
    width = Round(double(maxHeight) * ratio);
  }
}

void AddUniqueString(const std::string& text, std::vector<std::string>& list) {
  for (const std::string& s : list)
    if (SameText(s, text)) return;
  list.push_back(text);
}

int CountCaptionLines(uint8_t flags) { return std::popcount(flags); }

std::string MakeIDString(const std::string& fullName, int64_t size, double date) {
  // The three parts are joined with no separator.
  return fullName + IsoDateTimeText(date) + std::to_string(size);
}

bool PointInRect(TPoint point, const TRect& rect) {
  return rect.Left <= point.X && point.X <= rect.Right && rect.Top <= point.Y && point.Y <= rect.Bottom;
}

TColor InverseColor(TColor colour) {
  return RGB(uint8_t(255 - GetRValue(colour)), uint8_t(255 - GetGValue(colour)), uint8_t(255 - GetBValue(colour)));
}

void CopyStringList(const std::vector<std::string>& source, std::vector<std::string>& dest) {
  // Copying a list onto itself returns at once.
  if (&source == &dest) return;
  dest = source;
}
