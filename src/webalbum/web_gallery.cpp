/*
 * Turns the album project into build values and drives a whole build. BuildAlbum first reconciles
 * the album folder with the title, renaming it with the user's consent or marking every picture
 * for export. BuildSteps then creates the folder tree, derives the working picture and audio
 * lists, exports, writes pages and scripts, and places the description texts. Picture sizes come
 * from the chosen screen entry minus the description frame and thumbnail space. File names are
 * kept across builds where the old files still match, otherwise made unique case-blindly, and
 * BuildAlbum copies names and Exported marks back into the project before reporting, saving the
 * project into the album and opening its first page.
 */
#include "webalbum/web_gallery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <QString>

#include "platform/core_services.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "webalbum/web_text.h"

namespace fs = std::filesystem;

namespace {

// Rounds under the current floating-point rounding mode; in the default mode halves go to the even
// neighbour, so 92.5 gives 92 and 14.4 gives 14.
int RoundExt(long double v) { return static_cast<int>(std::nearbyintl(v)); }

struct TScreen {
  int Width, Height;
};
// Indexed by Settings().ScreenSize; GetScreenSize falls back to entry 2, 1024 x 768, for an index
// at or past the end.
constexpr TScreen kScreens[] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1280}};

// Build values by file format.
struct TFormatValues {
  const char* Extension;
  int PicQuality, ThumbQuality, ThumbQualityFramed;
  uint8_t TrueColorMark, DitherMark;
};
// Indexed by Settings().FileFormat, with kOtherFormat for indices past the end. Entries may share
// an extension and differ only in qualities or marks; ThumbQualityFramed replaces ThumbQuality
// when thumbnails are framed.
constexpr TFormatValues kFormats[] = {
    {".jpg", 70, 80, 96, 1, 1}, {".jpg", 86, 86, 96, 1, 1}, {".gif", 85, 80, 80, 1, 1}, {".gif", 85, 80, 80, 1, 0},
    {".png", 85, 80, 80, 1, 1}, {".png", 85, 80, 80, 0, 1}, {".bmp", 85, 80, 80, 1, 1}};
constexpr TFormatValues kOtherFormat = {".jpg", 85, 80, 80, 1, 1};

// Both helpers pass an error_code, so a missing or unreadable path gives false instead of
// throwing; an empty path is false without asking the file system.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Lower-case form for comparing names the way case-blind file systems do.
std::string Folded(const std::string& name) { return QString::fromStdString(name).toCaseFolded().toStdString(); }

// True when `name` is stem + ext or stem + "_" + digits + ext.
bool IsNameOf(const std::string& name, const std::string& stem, const std::string& ext) {
  if (name == stem + ext) return true;
  // The length test comes first so the compares below stay in range and a bare "stem_.jpg" is
  // refused. With stem "a" and ".jpg": "a_12.jpg" passes, "a_02.jpg" fails on the leading zero,
  // "a_123456.jpg" on six digits, "ab_2.jpg" on the missing underscore.
  if (name.size() <= stem.size() + ext.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0 || name[stem.size()] != '_')
    return false;
  const std::string digits = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - ext.size());
  return !digits.empty() && digits.size() < 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  }) && digits[0] != '0';
}

}  // namespace

// Starts from the project defaults; RepositoryFolder stays empty when the core services give no
// program folder.
TWebGallery::TWebGallery() {
  ::SetDefaults(Project);
  const auto& folder = CoreServices().ProgramFolder;
  if (folder) RepositoryFolder = IncludeTrailingSlash(folder()) + "Web_Repository/";
}

// BuildAlbum compares this with the current AlbumFolder to detect a title change.
std::string TWebGallery::WantedAlbumFolder() const {
  return IncludeTrailingSlash(Settings().Album.TargetFolder) + TitleFileName(Settings().Album.AlbumTitle) + "/";
}

// Lies inside the current AlbumFolder, so it follows a new title only after BuildAlbum has moved
// or reset that folder.
std::string TWebGallery::AlbumProjectFile() const {
  return Settings().Album.AlbumFolder + TitleFileName(Settings().Album.AlbumTitle) + ".wpf";
}

// The trailing slash is added before comparing, so "/a" and "/a/" count as the same target.
// AlbumFolder is recomputed from the current title in either case, so BuildAlbum then sees no
// title change to rename.
void TWebGallery::SetTargetFolder(const std::string& folder) {
  const std::string target = IncludeTrailingSlash(folder);
  const bool changed = target != Settings().Album.TargetFolder;
  Settings().Album.TargetFolder = target;
  Settings().Album.AlbumFolder = WantedAlbumFolder();
  if (changed) MarkAllForExport();
}

// Only stores the title; the album folder follows at the next BuildAlbum.
void TWebGallery::SetAlbumTitle(const std::string& title) { Settings().Album.AlbumTitle = title; }

// ---------------------------------------------------------------------------

void TWebGallery::GetScreenSize(int& width, int& height) const {
  const int i = Settings().ScreenSize;
  const TScreen s = i < int(std::size(kScreens)) ? kScreens[i] : kScreens[2];
  width = s.Width;
  height = s.Height;
}

// Zero when descriptions are off. Otherwise 8% of the screen width plus 150, capped at 320: 1024
// wide gives 82 + 150 = 232, 1600 gives 128 + 150 = 278.
int TWebGallery::GetMemoFrameWidth() const {
  if (!Settings().Appearence.UseMemo) return 0;
  int w = 0, h = 0;
  GetScreenSize(w, h);
  return std::min(RoundExt(w * 0.08L) + 150, 320);
}

// Font size 12 gives 14.4, rounded to 14.
int TWebGallery::GetTitleLineHeight() const { return RoundExt(Settings().Appearence.Page.FontSize * 1.2L); }

void TWebGallery::GetMaxPictureSize(int& width, int& height) const {
  const TAllSettings& s = Settings();
  int w = 0, h = 0;
  GetScreenSize(w, h);
  const int memo = GetMemoFrameWidth();
  // Orientation 1 takes the thumbnail size and three font heights of titles from the height; any
  // other orientation takes the thumbnail size from the width. At 1024 x 768 with memo 232,
  // thumbnails 100 and font 12 with titles: 782 x 332, otherwise 632 x 508.
  if (s.Orientation == 1) {
    const int t = s.Appearence.ThumbTitles ? s.Appearence.Page.FontSize * 3 : 0;
    width = w - (memo + 10);
    height = h - (t + s.ThumbnailSize + 300);
  } else {
    width = w - (memo + s.ThumbnailSize + 60);
    height = h - 260;
  }
  // A screen too small for the chosen thumbnails and fonts still gets a picture.
  width = std::max(width, 16);
  height = std::max(height, 16);
}

// An index outside the list counts as a short title. Titles over 100 UTF-8 characters get a lower
// box: thumbnails of 100 give 95, or 92 with a long title.
int TWebGallery::GetThumbBoxHeight(int index, int thumbSize) const {
  const bool shortTitle = index < 0 || size_t(index) >= Project.PicList.size() ||
                          Utf8Length(Project.PicList[size_t(index)].Title) <= 100;
  return RoundExt(thumbSize * (shortTitle ? 0.95L : 0.925L));
}

// ---------------------------------------------------------------------------

void TWebGallery::PrepareBuildList(TWebPicList& list) const {
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  const TFormatValues& f = s.FileFormat < std::size(kFormats) ? kFormats[s.FileFormat] : kOtherFormat;
  const std::string ext = f.Extension;
  const std::string pictures = s.Album.AlbumFolder + kWebTree.Pictures;
  int maxW = 0, maxH = 0;
  GetMaxPictureSize(maxW, maxH);
  const int memoWidth = GetMemoFrameWidth();

  // A copy of the project list in the same order, so index k names the same picture here and in
  // Project.PicList; BuildSteps and BuildAlbum rely on that.
  list = Project.PicList;
  const size_t n = list.size();
  std::vector<std::string> stems(n);
  for (size_t k = 0; k < n; ++k) stems[k] = SpacesToUnderscores(ChangeFileExt(list[k].FileName, ""));

  // Every picture gets its own names in the album. A picture exported before
  // keeps the name it has there, unless another one held it too; the others
  // take the first free name of stem, stem_2, stem_3... A name also reserves
  // its "_or" twin, the original beside it.
  std::set<std::string> taken;
  // Names are stored case-folded, so "IMG.jpg" and "img.jpg" collide.
  auto reserve = [&](const std::string& stem) {
    taken.insert(Folded(stem + ext));
    taken.insert(Folded(stem + "_or" + ext));
  };
  // A stem is refused when either its own name or its "_or" twin is taken. So a source "x_or"
  // beside a reserved "x" becomes "x_or_2".
  auto isFree = [&](const std::string& stem) {
    return !taken.count(Folded(stem + ext)) && !taken.count(Folded(stem + "_or" + ext));
  };
  // Counts how many exported pictures claim each stored name; a name claimed twice is kept by
  // neither, and both pictures are exported again.
  std::map<std::string, int> storedUses;
  for (const TWebPicItem& p : list)
    if (p.Exported == 1) ++storedUses[Folded(p.WebPicName)];
  std::vector<std::string> chosen(n);
  for (size_t k = 0; k < n; ++k) {
    TWebPicItem& p = list[k];
    if (p.Exported != 1) continue;
    const std::string oldStem = ChangeFileExt(p.WebPicName, "");
    // A stored name is kept only if it was unique and sits in this album's pictures folder. It
    // must still derive from the picture's current source stem and not yet be reserved. Its
    // picture, thumbnail and, with links to originals, its "_or" twin must all exist under
    // matching names.
    const bool keep = storedUses[Folded(p.WebPicName)] == 1 && ExtractFilePath(p.WebPicPath) == pictures &&
                      IsNameOf(p.WebPicName, stems[k], ext) && isFree(oldStem) && IsFile(p.WebPicPath) &&
                      IsFile(p.WebThumbPath) && ExtractFileName(p.WebThumbPath) == p.WebPicName &&
                      p.WebThumbName == oldStem + ext &&
                      (!a.LinkToOriginal || IsFile(pictures + oldStem + "_or" + ext));
    if (keep) {
      chosen[k] = oldStem;
      reserve(oldStem);
    } else {
      p.Exported = 0;  // its files are gone, or another picture wrote them
    }
  }
  // Kept names were all reserved in the first pass, so a new name never takes one. Two sources
  // "IMG_1.jpg" get IMG_1 and IMG_1_2; if an older picture keeps IMG_1, they get IMG_1_2 and
  // IMG_1_3.
  for (size_t k = 0; k < n; ++k) {
    if (!chosen[k].empty()) continue;
    std::string stem = stems[k];
    for (int i = 2; !isFree(stem); ++i) stem = stems[k] + "_" + std::to_string(i);
    chosen[k] = stem;
    reserve(stem);
  }

  // Picture and thumbnail share one file name in separate folders; the memo text and, in
  // BuildSteps, the picture's page reuse the chosen stem.
  for (size_t k = 0; k < n; ++k) {
    TWebPicItem& p = list[k];
    p.MaxPicWidth = maxW;
    p.MaxPicHeight = maxH;
    p.ThumbBoxWidth = s.ThumbnailSize;
    p.ThumbBoxHeight = GetThumbBoxHeight(int(k), s.ThumbnailSize);
    p.PicQuality = f.PicQuality;
    p.ThumbQuality = a.ThumbFrame ? f.ThumbQualityFramed : f.ThumbQuality;
    p.TrueColorMark = f.TrueColorMark;
    p.DitherMark = f.DitherMark;
    p.WebPicName = chosen[k] + ext;
    p.WebThumbName = chosen[k] + ext;
    p.WebPicPath = pictures + p.WebPicName;
    p.WebThumbPath = s.Album.AlbumFolder + kWebTree.Thumbnails + p.WebThumbName;
    p.MemoFile = s.Album.AlbumFolder + kWebTree.Memos + chosen[k] + ".txt";
    // With orientation 1 the caption is cut to 16 characters before wrapping. LinkTitle wraps to
    // the memo frame width over the font size, e.g. 232 / 12 = 19 characters, and is empty without
    // a memo frame.
    const std::string caption = s.Orientation == 1 ? Utf8Left(p.Title, 16) : p.Title;
    p.ThumbTitle = WrapPage(caption, kTitleBreakChars, 16);
    p.LinkTitle = memoWidth > 4 ? WrapPage(caption, kTitleBreakChars, memoWidth / std::max(1, int(a.Page.FontSize)))
                                : std::string();
  }
}

// Names are made unique case-blindly in list order: "song.mp3" then "Song.mp3" give "song.mp3" and
// "Song_2.mp3".
void TWebGallery::PrepareAudioList(TWebAudioList& list) const {
  list.clear();
  std::set<std::string> taken;
  for (const TWebAudioItem& source : Settings().Audio.AudioList) {
    TWebAudioItem item;
    item.AudioName = source.AudioName;
    item.AudioSource = source.AudioSource;
    const std::string stem = SpacesToUnderscores(ChangeFileExt(source.AudioName, ""));
    const std::string ext = SpacesToUnderscores(ExtractFileExtension(source.AudioName));
    std::string name = stem + ext;
    for (int i = 2; taken.count(Folded(name)); ++i) name = stem + "_" + std::to_string(i) + ext;
    taken.insert(Folded(name));
    item.AudioWebName = name;
    item.AudioTarget = Settings().Album.AlbumFolder + kWebTree.Audio + name;
    list.push_back(item);
  }
}

// ---------------------------------------------------------------------------

void TWebGallery::BuildSteps(TWebBuildReport& report, TWebPicList& list, std::vector<bool>& done) {
  TAllSettings& s = Settings();
  // Throws before any folder is made; BuildAlbum turns the exception into report.Error and marks
  // nothing exported.
  if (Project.PicList.empty()) throw Exception("The album has no pictures");

  // 3. The folders.
  for (const std::string& sub : {std::string(), kWebTree.Pictures, kWebTree.Thumbnails, kWebTree.Script,
                                 kWebTree.Audio, kWebTree.Other, kWebTree.Memos}) {
    std::error_code ec;
    // The error code only feeds the message: an already existing folder is fine, and the IsFolder
    // test decides. The empty first entry is the album folder itself.
    fs::create_directories(s.Album.AlbumFolder + sub, ec);
    if (!IsFolder(s.Album.AlbumFolder + sub))
      throw EFCreateError("Cannot create the folder \"" + s.Album.AlbumFolder + sub + "\". " + ec.message());
  }

  // 4.-5. The build list, then the pictures and thumbnails.
  PrepareBuildList(list);
  TWebAudioList audio;
  PrepareAudioList(audio);
  // ExportPictures must run first: it fills done, which ExportThumbnails then narrows.
  ExportPictures(list, done, report);
  ExportThumbnails(list, done, report);

  // 6. Pages, scripts, the pictures of "other/", style sheet and music.
  WriteIndexPage();
  WriteMenuPage(list);
  WritePresentationPage();
  WritePicDataScript(list);
  WriteAudioScript(audio);
  WriteVideoScript();
  WriteAssets(report);
  WriteStyleSheet();
  CopyAudioFiles(audio);

  // 7. One page per picture.
  for (size_t k = 0; k < list.size(); ++k) {
    const TWebPicItem& p = list[k];
    std::string link = UrlSegment(p.WebPicName);
    if (s.Appearence.LinkToOriginal)
      link = UrlSegment(ChangeFileExt(p.WebPicName, "") + "_or" + ExtractFileExtension(p.WebPicName));
    WritePicturePage(ChangeFileExt(p.WebPicPath, ".htm"), link, int(k), list);
  }

  // 8. The description texts and their pages. The text waits in the staging
  // folder under the name the picture had until this build.
  for (size_t k = 0; k < list.size(); ++k) {
    // The project's entry, whose MemoFile still names the text's place before this build, while
    // list[k] holds the new place.
    TWebPicItem& item = Project.PicList[k];
    const std::string memo = list[k].MemoFile;
    const std::string page = ChangeFileExt(memo, ".htm");
    try {
      // The staged text keeps the old memo file name. Texts are sought in the staging folder, then
      // at the new place, then at the old one; with none found, an empty description page is
      // written.
      const std::string staged =
          StagingFolder.empty() ? std::string() : IncludeTrailingSlash(StagingFolder) + ExtractFileName(item.MemoFile);
      const std::string previous = item.MemoFile;
      // Set before any copy, so the project points at the new place even when a copy below fails.
      item.MemoFile = memo;
      if (IsFile(staged)) {
        CopyFileReplacing(staged, memo);
        std::error_code ec;
        // The staged copy is removed once it is in the album, so a later build uses the album's
        // copy.
        fs::remove(staged, ec);
        WriteMemoPage(memo, page, int(k), list);
      } else if (IsFile(memo)) {
        WriteMemoPage(memo, page, int(k), list);
      } else if (previous != memo && IsFile(previous)) {
        // The text of an album whose folder was given up for a new one.
        CopyFileReplacing(previous, memo);
        WriteMemoPage(memo, page, int(k), list);
      } else {
        WriteEmptyMemoPage(page, int(k), list);
      }
    } catch (const std::exception&) {
      // A description that cannot be copied or written is left out; the
      // other pictures' descriptions go on.
    }
  }

  // 9. The quick links.
  WriteQuickLinksPage(s.Album.AlbumFolder + "memoframe.htm", list);
}

TWebBuildReport TWebGallery::BuildAlbum() {
  TWebBuildReport report;
  TAllSettings& s = Settings();

  // 1. A changed title moves the album folder (or starts a new album).
  const std::string wanted = WantedAlbumFolder();
  // Compared case-folded, so a title that changes only in letter case does not move the folder.
  if (Folded(wanted) != Folded(s.Album.AlbumFolder)) {
    if (IsFolder(s.Album.AlbumFolder)) {
      if (Hooks.Confirm && Hooks.Confirm(kRenameFolderQuestion)) {
        std::error_code ec;
        // An existing target is never replaced; it is handled like a failed rename.
        if (fs::exists(RemoveTrailingBackslash(wanted), ec)) {
          ec = std::make_error_code(std::errc::file_exists);
        } else {
          fs::rename(RemoveTrailingBackslash(s.Album.AlbumFolder), RemoveTrailingBackslash(wanted), ec);
        }
        if (ec) {
          // The new folder starts empty: every picture goes into it.
          if (Hooks.ShowMessage) Hooks.ShowMessage(ec.message(), true);
          MarkAllForExport();
        } else {
          // The exported files moved with the folder: so do their paths.
          const std::string& old = s.Album.AlbumFolder;
          // Only paths starting with the old folder are rewritten. A picture path outside it fails
          // PrepareBuildList's folder test and is exported again.
          for (TWebPicItem& p : Project.PicList)
            for (std::string* path : {&p.WebPicPath, &p.WebThumbPath, &p.MemoFile})
              if (path->compare(0, old.size(), old) == 0) *path = wanted + path->substr(old.size());
        }
      } else {
        MarkAllForExport();
      }
    } else {
      MarkAllForExport();
    }
    // Set in every branch: moved, failed, declined or no old folder.
    s.Album.AlbumFolder = wanted;
  } else if (!IsFolder(s.Album.AlbumFolder)) {
    MarkAllForExport();
  }

  // 2. The window is busy until the end.
  if (Hooks.Busy) Hooks.Busy(true);
  TWebPicList list;
  std::vector<bool> done;
  try {
    // Any exception stops the remaining steps; list and done keep whatever was reached.
    BuildSteps(report, list, done);
  } catch (const std::exception& e) {
    report.Error = e.what();
  }

  // 10. Finishing, whatever happened: only pictures that are complete in the
  // album count as exported.
  const bool existed = IsFile(AlbumProjectFile());
  // done is empty when the build stopped before export, so every mark becomes 0 and the next build
  // exports everything.
  for (size_t k = 0; k < Project.PicList.size(); ++k)
    Project.PicList[k].Exported = (k < done.size() && done[k]) ? 1 : 0;
  // The names the pictures have in the album, so that the next build finds them.
  for (size_t k = 0; k < Project.PicList.size() && k < list.size(); ++k) {
    TWebPicItem& p = Project.PicList[k];
    p.WebPicName = list[k].WebPicName;
    p.WebPicPath = list[k].WebPicPath;
    p.WebThumbName = list[k].WebThumbName;
    p.WebThumbPath = list[k].WebThumbPath;
    p.PicQuality = list[k].PicQuality;
    p.ThumbQuality = list[k].ThumbQuality;
    p.MaxPicWidth = list[k].MaxPicWidth;
    p.MaxPicHeight = list[k].MaxPicHeight;
    p.ThumbBoxWidth = list[k].ThumbBoxWidth;
    p.ThumbBoxHeight = list[k].ThumbBoxHeight;
    p.TrueColorMark = list[k].TrueColorMark;
    p.DitherMark = list[k].DitherMark;
  }
  // Problems from skipped pictures or files make the build count as failed even without an Error.
  report.Succeeded = report.Error.empty() && report.Problems.empty();
  if (report.Succeeded) {
    report.Message = existed ? kAlbumUpdatedText : kAlbumCreatedText;
  } else {
    report.Message = report.Error.empty() ? "The Web Album was built, but some parts could not be made:"
                                          : "The Web Album could not be built: " + report.Error;
    for (const std::string& p : report.Problems) report.Message += "\n" + p;
  }
  if (Hooks.ShowMessage) Hooks.ShowMessage(report.Message, !report.Succeeded);
  // The project goes into the album after the message; a failed save is
  // reported on its own. The album's first page is opened in any case.
  try {
    // A failed save marks the report failed but keeps an earlier Error as the main one.
    SaveProjectToAlbum();
  } catch (const std::exception& e) {
    if (report.Error.empty()) report.Error = e.what();
    report.Succeeded = false;
    if (Hooks.ShowMessage) Hooks.ShowMessage(e.what(), true);
  }
  const std::string index = s.Album.AlbumFolder + "index.htm";
  if (Hooks.OpenAlbum) Hooks.OpenAlbum(index);
  else if (CoreServices().ShellOpen) CoreServices().ShellOpen(index);
  // Cleared only after the album has been opened.
  if (Hooks.Busy) Hooks.Busy(false);
  return report;
}
