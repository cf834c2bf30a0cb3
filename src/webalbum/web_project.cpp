#include "webalbum/web_project.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include <QDateTime>
#include <QDir>
#include <QString>

#include "browser/browser_dates.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "webalbum/web_text.h"

namespace {

// Section heads; the reader skips them by position and never compares them.
constexpr const char* kPublishedPictures = "Published Pictures";
constexpr const char* kAlbumSettings = "Album Settings";
constexpr const char* kPictureSettings = "Picture Settings";
constexpr const char* kThumbnailSettings = "Thumbnail Settings";
constexpr const char* kAudioSettings = "Audio Settings";
constexpr const char* kAppearenceSettings = "Appearence Settings";
constexpr const char* kPageSettings = "Page settings";

// Largest project file read into memory; a real one is far smaller.
constexpr std::uintmax_t kMaxProjectFileSize = 256u << 20;
// Bounds of the sizes the build computes with.
constexpr int kMaxThumbnailSize = 4096;
constexpr int kMaxFontSize = 1000;

// A string value on one line: line breaks inside it would shift every later line.
std::string OneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Reads values line by line; the first fault throws EConvertError naming the line.
class TLineReader {
 public:
  explicit TLineReader(const std::vector<std::string>& lines) : lines_(lines) {}

  size_t Position() const { return pos_; }
  size_t Remaining() const { return lines_.size() - pos_; }

  const std::string& Text(const char* what) {
    if (pos_ >= lines_.size())
      throw EConvertError("the file ends at line " + std::to_string(lines_.size()) + " before its " + what);
    return lines_[pos_++];
  }
  void Skip(const char* what) { Text(what); }

  int64_t Int64(const char* what) {
    const size_t line = pos_;
    const std::string& s = Text(what);
    const auto v = ParseProjectInt(s);
    if (!v) throw Fault(line, what, s);
    return *v;
  }
  int32_t Int32(const char* what) {
    const size_t line = pos_;
    const int64_t v = Int64(what);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      throw Fault(line, what, lines_[line]);
    return int32_t(v);
  }
  // Bytes keep the low 8 bits of the number, as the program always read them.
  uint8_t Byte(const char* what) { return uint8_t(uint32_t(Int32(what)) & 0xFF); }
  int32_t Ranged(const char* what, int32_t low, int32_t high) {
    const size_t line = pos_;
    const int32_t v = Int32(what);
    if (v < low || v > high) throw Fault(line, what, lines_[line]);
    return v;
  }
  double Float(const char* what) {
    const size_t line = pos_;
    const std::string& s = Text(what);
    const auto v = ParseProjectFloat(s);
    if (!v) throw Fault(line, what, s);
    return *v;
  }
  // A count of records of `linesEach` lines that must all fit in the file.
  int32_t Count(const char* what, size_t linesEach) {
    const size_t line = pos_;
    const int32_t n = Int32(what);
    if (n < 0 || size_t(n) > Remaining() / linesEach)
      throw EConvertError("line " + std::to_string(line + 1) + ": " + what + " " + std::to_string(n) +
                          " does not match the lines of the file");
    return n;
  }

 private:
  static EConvertError Fault(size_t line, const char* what, const std::string& text) {
    return EConvertError("line " + std::to_string(line + 1) + ": \"" + Utf8Left(text, 40) + "\" is not a valid " + what);
  }
  const std::vector<std::string>& lines_;
  size_t pos_ = 0;
};

// True when `version` is at least `threshold` (with the 0.001 tolerance).
bool AtLeast(double version, double threshold) { return CompareVersion(threshold, version) >= 0; }

}  // namespace

// ---------------------------------------------------------------------------

void SetDefaults(TWebProject& project) {
  project.PicList.clear();
  TAllSettings s;
  s.Album.TargetFolder = IncludeTrailingSlash(QDir::homePath().toStdString());
  s.Album.AlbumTitle = "My Album";
  s.Album.AlbumFolder = s.Album.TargetFolder + "My_Album/";
  project.Settings = s;
}

void MarkAllForExport(TWebPicList& list) {
  for (TWebPicItem& item : list) item.Exported = 0;
}

std::vector<std::string> ProjectFileLines(const TWebProject& project) {
  const TAllSettings& s = project.Settings;
  const TAppearenceSettings& a = s.Appearence;
  std::vector<std::string> l;
  auto num = [&](int64_t v) { l.push_back(std::to_string(v)); };
  auto str = [&](const std::string& v) { l.push_back(OneLine(v)); };
  str(kWebProjectHeader);
  str(kWebProjectVersionText);
  num(1);
  num(5);
  str(kPublishedPictures);
  num(int64_t(project.PicList.size()));
  for (const TWebPicItem& p : project.PicList) {
    num(p.Exported);
    str(FormatProjectFloat(p.FileDate));
    num(p.FileSize);
    for (const std::string* v : {&p.FileName, &p.SourcePath, &p.SourceFolder, &p.ThumbSourceName, &p.ThumbSourcePath,
                                 &p.WebPicName, &p.WebPicPath, &p.WebThumbName, &p.WebThumbPath, &p.MemoFile, &p.Title})
      str(*v);
    for (int32_t v : {p.PicQuality, p.ThumbQuality, p.MaxPicWidth, p.MaxPicHeight, p.ThumbBoxWidth, p.ThumbBoxHeight})
      num(v);
    num(p.TrueColorMark);
    num(p.DitherMark);
    num(p.PicWidth);
    num(p.PicHeight);
    num(p.Rotation);
    num(p.QuickFix);
  }
  str(kAlbumSettings);
  str(s.Album.TargetFolder);
  str(s.Album.AlbumTitle);
  str(s.Album.AlbumFolder);
  str(s.Album.AuthorNote);
  str(kPictureSettings);
  num(s.ScreenSize);
  num(s.FileFormat);
  str(kThumbnailSettings);
  num(s.Orientation);
  num(s.ThumbnailSize);
  str(kAudioSettings);
  num(int64_t(s.Audio.AudioList.size()));
  for (const TWebAudioItem& item : s.Audio.AudioList) {
    str(item.AudioName);
    str(item.AudioSource);
    str(item.AudioWebName);
    str(item.AudioTarget);
  }
  str(kAppearenceSettings);
  str(kPageSettings);
  str(a.Page.FontName);
  num(a.Page.FontSize);
  num(int32_t(a.Page.FontColor));
  num(int32_t(a.Page.BackColor));
  str(a.Page.TextureFile);
  str(a.PresentationPicture);
  str(a.PresentationText1);
  str(a.PresentationText2);
  for (uint8_t v : {a.TextureMode, a.UseMemo, a.FitToScreen, a.TextureColored, a.ThumbTitles, a.IncludeExif,
                    a.ThumbBorders, a.ThumbFrame, a.ThumbFrameMode, a.PicFrame, a.PicFrameMode, a.LinkToOriginal,
                    a.CleanUnusedFiles, a.SlideShow, a.ThumbDropShadow, a.PicDropShadow})
    num(v);
  return l;
}

void SaveProject(const TWebProject& project, const std::filesystem::path& fileName) {
  TStringList list;
  for (const std::string& line : ProjectFileLines(project)) list.Add(line);
  list.SaveToFile(fileName);
}

TWebProjectRead ReadProjectLines(const std::vector<std::string>& lines, TWebProject& project) {
  TWebProjectRead result;
  std::string first = lines.empty() ? std::string() : lines[0];
  if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
  if (first != kWebProjectHeader) {
    result.Error = "not a web album project (its first line is not \"" + std::string(kWebProjectHeader) + "\")";
    return result;
  }
  // Everything is read into a copy, which replaces the project only when the
  // whole file was read.
  TWebProject p = project;
  try {
    TLineReader r(lines);
    r.Skip("header");
    const std::string versionText = r.Text("version text");
    const size_t majorLine = r.Position();
    const std::string majorText = r.Text("major version");
    const std::string minorText = r.Text("minor version");
    int32_t major = 1, minor = 0;
    auto number = [](const std::string& text) -> std::optional<int32_t> {
      const auto v = ParseProjectInt(text);
      if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return int32_t(*v);
    };
    if (!majorText.empty()) {
      const auto v = number(majorText);
      if (!v) throw EConvertError("line " + std::to_string(majorLine + 1) + ": bad major version");
      major = *v;
    }
    if (!minorText.empty()) {
      const auto v = number(minorText);
      if (!v) throw EConvertError("line " + std::to_string(majorLine + 2) + ": bad minor version");
      minor = *v;
    }
    const double version = major + minor / 10.0;
    r.Skip("pictures head");

    const size_t linesEach = (major >= 1 && minor >= 2) ? 26 : 24;
    const int32_t n = r.Count("picture count", linesEach);
    p.PicList.resize(size_t(n));
    for (TWebPicItem& item : p.PicList) {
      item.Exported = r.Byte("export mark");
      item.FileDate = r.Float("file date");
      item.FileSize = r.Int64("file size");
      for (std::string* v : {&item.FileName, &item.SourcePath, &item.SourceFolder, &item.ThumbSourceName,
                             &item.ThumbSourcePath, &item.WebPicName, &item.WebPicPath, &item.WebThumbName,
                             &item.WebThumbPath, &item.MemoFile, &item.Title})
        *v = r.Text("picture text");
      for (int32_t* v : {&item.PicQuality, &item.ThumbQuality, &item.MaxPicWidth, &item.MaxPicHeight,
                         &item.ThumbBoxWidth, &item.ThumbBoxHeight})
        *v = r.Int32("picture size or quality");
      item.TrueColorMark = r.Byte("true colour mark");
      item.DitherMark = r.Byte("dither mark");
      item.PicWidth = r.Int32("picture width");
      item.PicHeight = r.Int32("picture height");
      if (linesEach == 26) {
        item.Rotation = r.Byte("rotation");
        item.QuickFix = r.Byte("Quick Fix mark");
      }
      item.LinkTitle.clear();
      item.ThumbTitle.clear();
    }

    TAllSettings& s = p.Settings;
    r.Skip("album settings head");
    s.Album.TargetFolder = r.Text("target folder");
    s.Album.AlbumTitle = r.Text("album title");
    s.Album.AlbumFolder = r.Text("album folder");
    s.Album.AuthorNote = r.Text("author note");
    r.Skip("picture settings head");
    s.ScreenSize = r.Byte("screen size");
    s.FileFormat = r.Byte("file format");
    r.Skip("thumbnail settings head");
    s.Orientation = r.Byte("orientation");
    s.ThumbnailSize = r.Ranged("thumbnail size", 1, kMaxThumbnailSize);
    r.Skip("audio settings head");
    const int32_t m = r.Count("audio count", 4);
    s.Audio.AudioList.resize(size_t(m));
    for (TWebAudioItem& item : s.Audio.AudioList) {
      item.AudioName = r.Text("audio name");
      item.AudioSource = r.Text("audio source");
      item.AudioWebName = r.Text("audio web name");
      item.AudioTarget = r.Text("audio target");
    }

    TAppearenceSettings& a = s.Appearence;
    r.Skip("appearance head");
    r.Skip("page settings head");
    a.Page.FontName = r.Text("font name");
    a.Page.FontSize = r.Ranged("font size", 1, kMaxFontSize);
    a.Page.FontColor = TColor(uint32_t(r.Int32("font colour")));
    a.Page.BackColor = TColor(uint32_t(r.Int32("back colour")));
    a.Page.TextureFile = r.Text("texture file");
    a.PresentationPicture = r.Text("presentation picture");
    a.PresentationText1 = r.Text("presentation text");
    a.PresentationText2 = r.Text("presentation text");
    a.TextureMode = r.Byte("texture mode");
    a.UseMemo = r.Byte("memo option");
    a.FitToScreen = r.Byte("fit option");
    a.TextureColored = r.Byte("coloured texture option");
    a.ThumbTitles = r.Byte("thumbnail titles option");
    if (AtLeast(version, 1.1)) {
      a.IncludeExif = r.Byte("EXIF option");
      a.ThumbBorders = r.Byte("thumbnail borders option");
      a.ThumbFrame = r.Byte("thumbnail frame option");
      a.ThumbFrameMode = r.Byte("thumbnail frame mode");
      a.PicFrame = r.Byte("picture frame option");
      a.PicFrameMode = r.Byte("picture frame mode");
      a.LinkToOriginal = r.Byte("link to original option");
      if (AtLeast(version, 1.3)) {
        a.CleanUnusedFiles = r.Byte("clean option");
        if (AtLeast(version, 1.4)) {
          a.SlideShow = r.Byte("slide show option");
          if (AtLeast(version, 1.5)) {
            a.ThumbDropShadow = r.Byte("thumbnail shadow option");
            a.PicDropShadow = r.Byte("picture shadow option");
          }
        }
      }
    }
    if (versionText != kWebProjectVersionText) MarkAllForExport(p.PicList);
  } catch (const Exception& e) {
    result.Error = e.Message();
    return result;
  }
  project = std::move(p);
  result.Ok = true;
  return result;
}

TWebProjectRead LoadProject(TWebProject& project, const std::filesystem::path& fileName) {
  TWebProjectRead result;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
  if (ec) {
    result.Error = "cannot read \"" + fileName.string() + "\": " + ec.message();
    return result;
  }
  if (size > kMaxProjectFileSize) {
    result.Error = "\"" + fileName.string() + "\" is too large for a web album project";
    return result;
  }
  std::ifstream in(fileName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) {
    result.Error = "cannot read \"" + fileName.string() + "\"";
    return result;
  }
  TStringList list;
  list.SetText(text.str());
  return ReadProjectLines(list.Items(), project);
}

// ---------------------------------------------------------------------------

std::string ProjectDateText(double date) { return FormatProjectFloat(date); }

double SourceFileDate(const std::string& path) {
  double date = 0;
  int64_t size = 0;
  if (!FileDateAndSize(path, date, size)) return DateTimeFromQDateTime(QDateTime::currentDateTime());
  return date;
}

int64_t SourceFileSize(const std::string& path) {
  double date = 0;
  int64_t size = 0;
  return FileDateAndSize(path, date, size) ? size : 0;
}

bool IsPictureUnchanged(const TWebPicItem& item, const std::string& path) {
  return path == item.SourcePath && ProjectDateText(SourceFileDate(path)) == ProjectDateText(item.FileDate);
}

TWebFound FindPicture(const TWebPicList& list, const std::string& path) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].SourcePath != path) continue;
    return {IsPictureUnchanged(list[i], path) ? TWebFindResult::Unchanged : TWebFindResult::Changed, int(i)};
  }
  return {};
}

void CheckPicturesAfterLoad(TWebPicList& list) {
  for (TWebPicItem& item : list) {
    double date = 0;
    int64_t size = 0;
    if (!FileDateAndSize(item.SourcePath, date, size)) {
      item.Exported = 0;
    } else if (!IsPictureUnchanged(item, item.SourcePath)) {
      item.FileDate = date;
      item.FileSize = size;
      item.Exported = 0;
    }
  }
}

TWebPicItem NewPictureItem(const std::string& path, const std::string& stagingFolder) {
  TWebPicItem item;
  item.FileName = ExtractFileName(path);
  item.SourcePath = path;
  item.SourceFolder = ExtractFilePath(path);
  item.ThumbSourceName = item.FileName;
  item.ThumbSourcePath = path;
  item.FileDate = SourceFileDate(path);
  item.FileSize = SourceFileSize(path);
  item.MemoFile = SpacesToUnderscores(IncludeTrailingSlash(stagingFolder) + ChangeFileExt(item.FileName, ".txt"));
  item.Title = ChangeFileExt(item.FileName, "");
  return item;
}

void SortPicListByTitle(TWebPicList& list) {
  std::stable_sort(list.begin(), list.end(), [](const TWebPicItem& a, const TWebPicItem& b) {
    return QString::localeAwareCompare(QString::fromStdString(a.Title), QString::fromStdString(b.Title)) < 0;
  });
}

int CompareVersion(double a, double b) {
  if (std::abs(b - a) < 0.001) return 0;
  return b > a ? 1 : -1;
}
