#pragma once
// Shell and file utilities shared by the editor, the dialogs and the other
// windows: file lists on the clipboard, shell copy / move / delete (the trash
// itself is platform/trash.h), special folders, the letter case of paths,
// file dates and sizes, a BMP header probe, the families of picture-file
// extensions, text files, unit conversions and two helpers for controls.
//
// Every routine works on its arguments only; the one state of the module is
// its constant extension tables (and the shell opener that tests replace).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QDateTime>

#include "platform/string_list.h"
#include "platform/text_utils.h"
#include "platform/trash.h"
#include "platform/types.h"
#include "platform/units.h"

class QAction;
class QFontMetrics;
class QMenu;
class QUrl;
class QWidget;

// ---------------------------------------------------------------------------
// Extension families. Every entry carries its leading "."; an extension is
// compared trimmed and without regard to letter case (TextInList).

using TExtensionTable = std::span<const std::string_view>;

inline constexpr std::string_view JpegExtensions[] = {".JPG", ".JPEG", ".JPE"};
inline constexpr std::string_view GifExtensions[] = {".GIF"};
inline constexpr std::string_view BmpExtensions[] = {".BMP", ".DIB", ".rle"};
inline constexpr std::string_view PngExtensions[] = {".PNG"};
inline constexpr std::string_view PcxExtensions[] = {".PCX"};
inline constexpr std::string_view TiffExtensions[] = {".TIF", ".TIFF", ".fax", ".g3n", ".g3f"};
inline constexpr std::string_view TargaExtensions[] = {".TGA", ".Targa"};
inline constexpr std::string_view J2cExtensions[] = {".J2C", ".jpc"};
inline constexpr std::string_view J2kExtensions[] = {".J2K"};
inline constexpr std::string_view IcoExtensions[] = {".ICO"};
// Camera raw files; these are opened by their extension.
inline constexpr std::string_view RawExtensions[] = {".RAW", ".NEF", ".CRW", ".CR2", ".PEF",
                                                     ".RAF", ".x3f", ".MRW", ".SRF", ".DCR"};

// `ext` is an extension with its dot, as ExtractFileExt gives it (".jpg").
bool IsJpegExtension(const std::string& ext);
bool IsGifExtension(const std::string& ext);
bool IsBmpExtension(const std::string& ext);
bool IsPngExtension(const std::string& ext);
bool IsPcxExtension(const std::string& ext);
bool IsTiffExtension(const std::string& ext);
bool IsTargaExtension(const std::string& ext);
bool IsJ2cExtension(const std::string& ext);
bool IsJ2kExtension(const std::string& ext);
bool IsIcoExtension(const std::string& ext);
bool IsRawExtension(const std::string& ext);

// True when the trimmed text equals a trimmed entry of the table without
// regard to letter case.
bool TextInList(const std::string& text, TExtensionTable table);

// ---------------------------------------------------------------------------
// Clipboard file lists (the desktop's uri-list, as file managers copy files).

// Nothing when list is null; otherwise clears it and adds every local file
// name the clipboard holds, in order.
void GetClipboardFileList(std::vector<std::string>* list);
// Puts the names on the clipboard as a file list (file managers can paste
// them). False for a null or empty list or when there is no clipboard.
bool PutClipboardFileList(const std::vector<std::string>* list);
void GetClipboardFileList(TStringList* list);
bool PutClipboardFileList(const TStringList* list);

// ---------------------------------------------------------------------------
// Shell file operations.

// The list form of the shell's file operations (JoinExistingFileNames,
// SplitShellFileList) lives with the trash in platform/trash.h.

enum TShellFileOp { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3 };
constexpr unsigned FOF_SILENT = 0x0004;          // no progress
constexpr unsigned FOF_NOCONFIRMATION = 0x0010;  // no questions: "yes to all"
constexpr unsigned FOF_ALLOWUNDO = 0x0040;       // delete sends to the trash
constexpr unsigned FOF_NOERRORUI = 0x0400;       // failures are not shown

// Results of ShellFileOperation: 0 when every file was done.
constexpr int ShellResultOk = 0;
constexpr int ShellResultCancelled = 0x75;  // the user said Cancel / No
constexpr int ShellResultFailed = 0x402;    // at least one file failed

// Moves or copies every name of `names` (a '\0'-separated list) into the folder
// `to` (created when missing), or deletes them: with FOF_ALLOWUNDO a delete
// moves them to the desktop trash and never falls back to deleting a file that
// cannot be trashed. Without FOF_NOCONFIRMATION it asks before replacing a
// file and before deleting; without FOF_NOERRORUI the names that failed are
// shown in one message box under `title`. Copies are written beside the target
// and renamed, so a failed copy never leaves a partial file. The names that
// failed are also added to *failed when given.
int ShellFileOperation(TShellFileOp op, const std::string& names, const std::string& to, unsigned flags,
                       const std::string& title, std::vector<std::string>* failed = nullptr);

// Moves / copies a list made by JoinExistingFileNames into a folder, asking the
// shell's questions. Returns the ShellFileOperation result.
int MoveFilesTo(const std::string& names, const std::string& folder);
int CopyFilesTo(const std::string& names, const std::string& folder);
// Deletes a file or a whole folder for good, without questions or progress;
// nothing for an empty path or a path that does not exist.
void DeleteFolderSilently(const std::string& path);

// Asks the desktop to perform a verb on a document, folder or address:
// "open" opens it with its application (an address in the browser),
// "explore" shows a folder (for a file, its folder) in the file manager.
// False for another verb or when the desktop refused.
bool ShellExecuteVerb(const std::string& verb, const std::string& target);
// The function that hands a URL to the desktop; QDesktopServices::openUrl by
// default. Tests replace it so that no program is started; nullptr restores it.
using TShellOpener = std::function<bool(const QUrl& url)>;
void SetShellOpener(TShellOpener opener);

// Shell special-folder numbers the program asks for.
constexpr int CSIDL_DESKTOP = 0x00;
constexpr int CSIDL_PERSONAL = 0x05;  // documents
constexpr int CSIDL_MYMUSIC = 0x0d;
constexpr int CSIDL_MYVIDEO = 0x0e;
constexpr int CSIDL_FONTS = 0x14;
constexpr int CSIDL_APPDATA = 0x1a;
constexpr int CSIDL_LOCAL_APPDATA = 0x1c;
constexpr int CSIDL_INTERNET_CACHE = 0x20;
constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int CSIDL_PROFILE = 0x28;
// The folder's path (no trailing separator), or "" when the desktop has no
// such folder or it does not exist.
std::string GetSpecialFolderPath(int csidl);

// ---------------------------------------------------------------------------
// Paths and files.

// The name made absolute (".." and "." resolved) with every folder and file
// name in the letter case stored on disk. Throws Exception as ExactPathCase.
std::string GetExactFileName(const std::string& fileName);
// The absolute path rebuilt from the root with each name as the directory
// holds it (an exact match first, else a match without regard to case). A path
// that is not found, also through a missing folder on the way, raises
// Exception "Path <the path asked> does not exist!". The root "/" gives "".
std::string ExactPathCase(const std::string& path);

// The file's last-write time, or the current time when the file is not found.
QDateTime GetFileDateTime(const std::string& fileName);
// The file's size in bytes (64-bit), 0 when it is not found.
int64_t GetFileSizeByName(const std::string& fileName);

// Reads a BMP file's header: false (the out values untouched) when the file
// does not start with "BM" or its height cannot be taken; otherwise the 32-bit
// signed width (offset 18), the absolute height (offset 22) and the 16-bit bit
// count (offset 28). A file that cannot be opened raises EFOpenError, one that
// is too short to hold these fields raises EReadError.
bool ReadBmpHeader(const std::string& fileName, std::string& signature, int& width, int& height,
                   int& bitCount);
// Width and height of a BMP file from its header; left as they were when the
// file is no BMP. Raises as ReadBmpHeader.
void GetBitmapFileDimensions(const std::string& fileName, int& width, int& height);

// folder / name of the first entry (file or sub-folder) of folder matching
// mask (wildcards * and ?, without regard to case; "*.*" matches every name)
// whose extension is in the table, in name order; "" when none or the folder
// does not exist.
std::string FirstFileWithExtension(const std::string& folder, const std::string& mask, TExtensionTable table);
// Nothing when the folder does not exist; otherwise clears the list and adds
// folder / name of every such entry, sorted with SortStringsByText.
void ListFilesWithExtensions(std::vector<std::string>& list, const std::string& folder, const std::string& mask,
                             TExtensionTable table);
void ListFilesWithExtensions(TStringList& list, const std::string& folder, const std::string& mask,
                             TExtensionTable table);
void SortStringsByText(TStringList& list);

// Every quotation mark and every * / : < > ? \ | becomes "_".
std::string ReplaceInvalidFileChars(const std::string& text);

// A text file variable: a name bound to a stream opened for reading, writing
// or appending.
struct TTextFile {
  enum class TMode { Closed, Input, Output, Append };
  std::filesystem::path Name;
  std::fstream Stream;
  TMode Mode = TMode::Closed;
};
// Binds the name and opens the file for writing, emptied. EFCreateError.
void CreateTextFile(TTextFile& file, const std::string& fileName);
// Creates the file empty when it does not exist, then opens it for reading.
// EFCreateError / EFOpenError.
void OpenOrCreateTextFile(TTextFile& file, const std::string& fileName);
// Reopens a bound file for writing at its end. EFOpenError.
void AppendTextFile(TTextFile& file);
// Closes it; a failure to write out what was buffered raises EWriteError.
void CloseTextFile(TTextFile& file);

// ---------------------------------------------------------------------------
// Display and controls.

// Changing the display mode is the desktop's business here: always false.
bool SwitchDisplayTo800x600();
// The family name of the desktop's menu font.
std::string GetMenuFontName();
// The text cut to `width` pixels of `metrics` with "..." in the middle of the
// path, keeping the file name (style 0), or at the end (style 1). result is ""
// for missing metrics or text or a width below 1.
void ShortenTextToWidth(const QFontMetrics* metrics, const std::string& text, int width, std::string& result,
                        int style);
// Centres a label in its parent: vertically (its top) or horizontally (its left).
void CenterLabelInParent(QWidget* label, bool vertical);
// Frees the old menu and makes a new one owned by `owner` with one item per
// caption; every item calls onClick with itself.
void BuildPopupMenuFromList(QWidget* owner, QMenu*& menu, const std::vector<std::string>& captions,
                            const std::function<void(QAction* item)>& onClick);
void SwapIntegers(int& a, int& b);

