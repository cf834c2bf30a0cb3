#pragma once
// The web album project: the published pictures with their own choices, the
// album-wide settings, the rule that tells which pictures must be exported
// again, and the project file (".wpf") that keeps them.
//
// The project file is a text file of one value a line. Reading takes the
// values into the project as it goes: a number that does not convert or a
// file cut short stops it with that error, and what was read stays. Numbers
// are written in the "C" locale and read with either decimal separator; the
// file is replaced through a temporary file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

// One published picture.
struct TWebPicItem {
  uint8_t Exported = 0;  // 1: the picture and thumbnail the last build wrote are still valid
  double FileDate = 0;   // last-write time of the source (days since 1899-12-30, local time)
  int64_t FileSize = 0;  // size of the source in bytes
  std::string FileName;         // name and extension of the source, no folder
  std::string SourcePath;       // full path of the source
  std::string SourceFolder;     // folder of the source with its trailing "/"
  std::string ThumbSourceName;  // the thumbnail's name is made from it (= FileName)
  std::string ThumbSourcePath;  // the thumbnail is made from it (= SourcePath)
  // Build values: names and paths of what the last build wrote.
  std::string WebPicName, WebPicPath, WebThumbName, WebThumbPath;
  std::string MemoFile;  // the description text (".txt")
  std::string Title;
  // Build values never stored: the title wrapped for the quick links and for
  // the thumbnail captions, already as HTML (escaped lines joined by "<br>").
  std::string LinkTitle, ThumbTitle;
  int32_t PicQuality = 0, ThumbQuality = 0;
  int32_t MaxPicWidth = 0, MaxPicHeight = 0;
  int32_t ThumbBoxWidth = 0, ThumbBoxHeight = 0;
  uint8_t TrueColorMark = 0;  // 0 for "PNG 8 bit", else 1
  uint8_t DitherMark = 0;     // 0 for "Gif not dithered", else 1
  int32_t PicWidth = 0, PicHeight = 0;  // size of the source after its rotation, from the last export
  uint8_t Rotation = 0;  // 0 none, 1 a quarter turn clockwise, 2 counter-clockwise, 3 a half turn
  uint8_t QuickFix = 0;  // 1 applies the automatic correction on export

  friend bool operator==(const TWebPicItem&, const TWebPicItem&) = default;
};
using TWebPicList = std::vector<TWebPicItem>;

// One background music file.
struct TWebAudioItem {
  std::string AudioName;     // file name with extension
  std::string AudioSource;   // full path
  std::string AudioWebName;  // build value: the name in the album
  std::string AudioTarget;   // build value: album folder + "audio/" + AudioWebName
  friend bool operator==(const TWebAudioItem&, const TWebAudioItem&) = default;
};
using TWebAudioList = std::vector<TWebAudioItem>;

struct TAlbumSettings {
  std::string TargetFolder;  // where albums are created, ends in "/"
  std::string AlbumTitle;
  std::string AlbumFolder;  // TargetFolder + the cleaned title + "/"
  std::string AuthorNote;   // "Author Name & Copyright"
  friend bool operator==(const TAlbumSettings&, const TAlbumSettings&) = default;
};

struct TAudioSettings {
  TWebAudioList AudioList;
  friend bool operator==(const TAudioSettings&, const TAudioSettings&) = default;
};

struct TWebObjectAppearence {
  std::string FontName = "Arial";
  int32_t FontSize = 9;  // points
  TColor FontColor = clBlack;
  TColor BackColor = clWhite;
  std::string TextureFile;
  friend bool operator==(const TWebObjectAppearence&, const TWebObjectAppearence&) = default;
};

struct TAppearenceSettings {
  TWebObjectAppearence Page;
  std::string PresentationPicture, PresentationText1, PresentationText2;
  uint8_t TextureMode = 4;  // 0 everywhere ... 5 not used (see kTextureModeCaptions)
  uint8_t UseMemo = 0;
  uint8_t FitToScreen = 0;
  uint8_t TextureColored = 1;
  uint8_t ThumbTitles = 1;
  uint8_t IncludeExif = 0;
  uint8_t ThumbDropShadow = 0;
  uint8_t ThumbBorders = 0;
  uint8_t ThumbFrame = 0;
  uint8_t ThumbFrameMode = 0;  // 0..3, see kFrameModeCaptions
  uint8_t PicDropShadow = 0;
  uint8_t PicFrame = 0;
  uint8_t PicFrameMode = 0;
  uint8_t LinkToOriginal = 0;
  uint8_t CleanUnusedFiles = 1;  // kept with the project; no build step reads it
  uint8_t SlideShow = 1;
  friend bool operator==(const TAppearenceSettings&, const TAppearenceSettings&) = default;
};

struct TAllSettings {
  TAlbumSettings Album;
  uint8_t ScreenSize = 2;  // 0..5, see kScreenSizes
  uint8_t FileFormat = 0;  // 0..6, see kFileFormatCaptions
  uint8_t Orientation = 0;  // 0 vertical (thumbnails in a column), 1 horizontal (in a row)
  int32_t ThumbnailSize = 150;
  TAudioSettings Audio;
  TAppearenceSettings Appearence;
  friend bool operator==(const TAllSettings&, const TAllSettings&) = default;
};

// The captions of the settings' values, in value order.
inline constexpr const char* kScreenSizeCaptions[] = {"640 x 480",   "800 x 600",   "1024 x 768",
                                                      "1152 x 864",  "1280 x 1024", "1600 x 1280"};
inline constexpr const char* kFileFormatCaptions[] = {"Jpeg for Slow Internet", "Jpeg for Fast Internet",
                                                      "Gif dithered",           "Gif not dithered",
                                                      "PNG true color",         "PNG 8 bit",
                                                      "BMP"};
inline constexpr const char* kOrientationCaptions[] = {"Vertical", "Horizontal"};
inline constexpr const char* kTextureModeCaptions[] = {"Use Everywhere",
                                                       "Use only on Thumbnails frame",
                                                       "Use only on Page (included Navigator)",
                                                       "Use only on Page (except Navigator)",
                                                       "Use only on Page and Thumbnails frame",
                                                       "Dont Use"};
inline constexpr const char* kFrameModeCaptions[] = {"White->Back Color", "White->Font Color", "Font-> Back Colors",
                                                     "Back->Font Colors"};

// The whole project.
struct TWebProject {
  TWebPicList PicList;
  TAllSettings Settings;
};

// The version the program writes.
inline constexpr const char* kWebProjectHeader = "Web Project Format";
inline constexpr const char* kWebProjectVersionText = "v. 1.5";

// The settings of a new project; the picture list is emptied. The target
// folder is the home folder until the window gives the user's album folder.
void SetDefaults(TWebProject& project);
// Every picture is exported again at the next build.
void MarkAllForExport(TWebPicList& list);

// The lines of the project file.
std::vector<std::string> ProjectFileLines(const TWebProject& project);
// Writes the project file (replacing it through a temporary file). Throws
// EFCreateError when it cannot be written.
void SaveProject(const TWebProject& project, const std::filesystem::path& fileName);

// The result of reading a project file.
struct TWebProjectRead {
  bool Ok = false;
  bool NotProject = false;  // the first line is not the header: nothing was read
  std::string Error;        // the error that stopped the reading
};
// Reads the lines of a project file into `project`, value by value. A file
// whose first line is not the header changes nothing (NotProject). A number
// that does not convert, or a file shorter than its counts (an empty file
// included), stops the reading
// with the conversion or index error in Error; what was read until then
// stays in the project. What the file does not hold (options of older versions, Rotation and
// QuickFix of files before 1.2) keeps the values the project had at that
// place. A version text other than "v. 1.5" marks every picture for export.
TWebProjectRead ReadProjectLines(const std::vector<std::string>& lines, TWebProject& project);
// The same from a file (either line ending), read with the string list. A
// file that cannot be opened changes nothing; Error holds the string list's
// file error.
TWebProjectRead LoadProject(TWebProject& project, const std::filesystem::path& fileName);

// ---------------------------------------------------------------------------
// Pictures in the list.

// The text a date-time has in the project file; two dates count as the same
// when these texts are equal.
std::string ProjectDateText(double date);
// The last-write time (days since 1899-12-30, local) and size of a file; the
// current time and 0 when the file is not there.
double SourceFileDate(const std::string& path);
int64_t SourceFileSize(const std::string& path);

enum class TWebFindResult { Absent, Unchanged, Changed };
struct TWebFound {
  TWebFindResult Result = TWebFindResult::Absent;
  int Index = -1;
};
// The first picture whose SourcePath equals the path exactly, and whether the
// file's present date still matches the stored one.
TWebFound FindPicture(const TWebPicList& list, const std::string& path);
bool IsPictureUnchanged(const TWebPicItem& item, const std::string& path);

// After a project was opened: a picture whose source is unchanged keeps its
// mark; a changed source gets its present date and size and is exported
// again; a missing source is exported again (or reported) at the next build.
void CheckPicturesAfterLoad(TWebPicList& list);

// A new picture for a source file, as an import makes it: names, date and
// size from the file, title = name without extension, description text in the
// staging folder (stagingFolder + the name with ".txt", blanks as "_"),
// Exported 0, no rotation, no Quick Fix.
TWebPicItem NewPictureItem(const std::string& path, const std::string& stagingFolder);

// The "Sort Titles" order: an exchange sort (position i against every later
// one, from the last down) by the user's case-sensitive collation of the
// titles (code units when none).
void SortPicListByTitle(TWebPicList& list);

// 0 when |b - a| < 0.001, 1 when b is greater, -1 otherwise.
int CompareVersion(double a, double b);
