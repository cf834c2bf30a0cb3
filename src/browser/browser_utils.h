#pragma once
// Small routines and tables of the picture browser: which files are pictures
// (and which can be written, which are JPEG, GIF, TIFF or camera raw), folder
// listing, the shell's file lists and the trash, the cache key of a file, and
// a few numeric and geometric helpers. They keep no state besides the
// constant tables and run on any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

using TExtTable = std::span<const std::string_view>;

// Every entry carries its leading point; case does not matter.
inline constexpr std::string_view JpegExtTable[] = {".JPG", ".JPEG", ".JPE"};
inline constexpr std::string_view GifExtTable[] = {".GIF"};
inline constexpr std::string_view TiffExtTable[] = {".TIF", ".TIFF"};
inline constexpr std::string_view RawExtTable[] = {".RAW", ".NEF", ".CRW", ".CR2", ".PEF",
                                                   ".RAF", ".X3F", ".MRW", ".SRF", ".DCR"};

// What the browser lists as pictures.
inline constexpr std::string_view PictureExtensions[] = {
    ".bmp", ".dib", ".rle", ".wmf", ".emf", ".jpg",  ".jpeg",  ".jpe",  ".gif",  ".tif", ".tiff",
    ".fax", ".g3n", ".g3f", ".ico", ".cur", ".pcx",  ".png",   ".tga",  ".targa", ".vda", ".icb",
    ".vst", ".pix", ".pxm", ".pbm", ".pgm", ".ppm",  ".jp2",   ".j2k",  ".jpc",  ".wbmp", ".nef",
    ".crw", ".cr2", ".pef", ".raf", ".x3f", ".raw",  ".bay",   ".orf",  ".mrw",  ".srf", ".dcr",
    ".avi", ".mpg", ".pcd", ".cut", ".psd", ".pdd",  ".gdt"};
static_assert(std::size(PictureExtensions) == 51);

// Formats into which a turned picture may be written back under its own name.
inline constexpr std::string_view WritableExtensions[] = {
    ".bmp", ".dib", ".rle", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".ico",
    ".pcx", ".png", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm",
    ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".ps",  ".eps", ".pdf"};
static_assert(std::size(WritableExtensions) == 28);

// True when ext, trimmed, equals one of the entries 0..lastIndex (each
// trimmed) without regard to case; a negative lastIndex looks at no entry.
bool ExtensionInTable(const std::string& ext, TExtTable table, int lastIndex);
// The same over the whole table.
bool ExtensionInTable(const std::string& ext, TExtTable table);
bool IsJpegExt(const std::string& ext);
bool IsGifExt(const std::string& ext);
bool IsTiffExt(const std::string& ext);
bool IsRawExt(const std::string& ext);
// The extension of a file name with its point ("" when it has none).
std::string ExtractFileExt(const std::string& fileName);

// ---------------------------------------------------------------------------
// Files and the shell.

// Path with a "/" added when its last character is not one; "" stays "".
std::string WithTrailingBackslash(const std::string& path);
// Removes the owner's write protection when the file has none; true when it
// was read-only and is writable now. A file whose mode cannot be read: false.
bool ClearReadOnly(const std::string& fileName);
// Appends folder + name for every directory entry of the folder whose
// extension is a picture extension, in name order; nothing for a missing folder.
void ListPictureFiles(std::vector<std::string>& list, const std::string& folder);
// The names of the list whose files exist, from the last to the first, each
// followed by '\0', and two '\0' at the end.
std::string JoinFileNamesForShell(const std::vector<std::string>& list);

// Results of SendFilesToRecycleBin.
constexpr int kRecycleBinOk = 0;
constexpr int kRecycleBinFailed = 0x402;  // at least one file stayed where it was
// Moves every file of a list made by JoinFileNamesForShell to the desktop
// trash, never deleting one for good. Returns kRecycleBinOk when every file
// went, else kRecycleBinFailed with the names that stayed in *failed.
int SendFilesToRecycleBin(const std::string& names, std::vector<std::string>* failed = nullptr);

// ---------------------------------------------------------------------------
// Small routines.

// 0 when high < low; 100 when high = low; else round((position - low + 1) /
// (high - low + 1) x 100).
int ProgressPercent(int position, int low, int high);
// Scales (width, height) to fit (maxWidth, maxHeight) keeping the ratio, up
// as well as down (a zero width stays zero). A zero height, maxWidth or
// maxHeight leaves the size as it is: the ratio would divide by zero.
void FitSize(int& width, int& height, int maxWidth, int maxHeight);
// Appends text unless an entry equal to it without regard to case is there.
void AddUniqueString(const std::string& text, std::vector<std::string>& list);
// One caption line per set bit.
int CountCaptionLines(uint8_t flags);
template <class List>
bool IsValidListIndex(const List* list, int index) {
  return list != nullptr && index >= 0 && index < static_cast<int>(list->size());
}
// The cache key of a file: its full name, its last-write time as a fixed ISO
// text (the same under every locale) and its size in decimal.
std::string MakeIDString(const std::string& fullName, int64_t size, double date);
// Left <= x <= Right and Top <= y <= Bottom.
bool PointInRect(TPoint point, const TRect& rect);
// Red, green and blue each replaced by 255 minus itself.
TColor InverseColor(TColor colour);
void CopyStringList(const std::vector<std::string>& source, std::vector<std::string>& dest);
