#include "webalbum/web_project.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
// Largest thumbnail and font size read: the build adds and multiplies them in
// 32 bits, which a bigger value would overflow.
constexpr int kMaxSettingSize = 1000000;
// Largest picture or audio count the file's lines need not hold: a list this
// long takes some hundred megabytes; a count beyond it can only be damage.
constexpr int32_t kMaxUnbackedCount = 1000000;

// A string value on one line: line breaks inside it would shift every later line.
std::string OneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Reads values line by line with the string list's and the number
// conversions' own errors: a line past the end is an index error, a number
// that does not convert a conversion error.
class TLineReader {
 public:
  explicit TLineReader(const std::vector<std::string>& lines) : lines_(lines) {}

  size_t Remaining() const { return lines_.size() - pos_; }

  const std::string& Text() {
    if (pos_ >= lines_.size()) throw EStringListError("List index out of bounds (" + std::to_string(pos_) + ")");
    return lines_[pos_++];
  }
  void Skip() { Text(); }

  int64_t Int64() {
    const std::string& s = Text();
    const auto v = ParseProjectInt(s);
    if (!v) throw NotInteger(s);
    return *v;
  }
  static int32_t ToInt32(const std::string& s) {
    const auto v = ParseProjectInt(s);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
      throw NotInteger(s);
    return int32_t(*v);
  }
  int32_t Int32() { return ToInt32(Text()); }
  // Bytes keep the low 8 bits of the number.
  uint8_t Byte() { return uint8_t(uint32_t(Int32()) & 0xFF); }
  int32_t Size(const char* what) {
    const std::string& s = Text();
    const int32_t v = ToInt32(s);
    if (v < -kMaxSettingSize || v > kMaxSettingSize)
      throw EConvertError("'" + s + "' is too large for the " + what);
    return v;
  }
  double Float() {
    const std::string& s = Text();
    const auto v = ParseProjectFloat(s);
    if (!v) throw EConvertError("'" + s + "' is not a valid floating point value");
    return *v;
  }
  // A count of records of `linesEach` lines. A count beyond what the
  // remaining lines hold is taken as it stands (a cut file keeps the records
  // it holds until the index error), unless the list alone would exhaust
  // memory: then that index error is raised before the list is sized.
  int32_t Count(size_t linesEach) {
    const int32_t n = Int32();
    if (n > kMaxUnbackedCount && size_t(n) > Remaining() / linesEach)
      throw EStringListError("List index out of bounds (" + std::to_string(lines_.size()) + ")");
    return std::max(n, 0);
  }

 private:
  static EConvertError NotInteger(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid integer value");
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
  s.Album.AlbumFolder = s.Album.TargetFolder + "My_Album";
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
  // Values go into the project as they are read: a fault stops the reading
  // and what was read until then stays. The first line is asked for like any
  // other (an empty file has none).
  try {
    TLineReader r(lines);
    if (r.Text() != kWebProjectHeader) {
      result.NotProject = true;
      return result;
    }
    const std::string versionText = r.Text();
    const std::string majorText = r.Text();
    const std::string minorText = r.Text();
    const int32_t major = majorText.empty() ? 1 : TLineReader::ToInt32(majorText);
    const int32_t minor = minorText.empty() ? 0 : TLineReader::ToInt32(minorText);
    const double version = major + minor / 10.0;
    r.Skip();

    const size_t linesEach = (major >= 1 && minor >= 2) ? 26 : 24;
    const int32_t n = r.Count(linesEach);
    project.PicList.resize(size_t(n));
    for (TWebPicItem& item : project.PicList) {
      item.Exported = r.Byte();
      item.FileDate = r.Float();
      item.FileSize = r.Int64();
      for (std::string* v : {&item.FileName, &item.SourcePath, &item.SourceFolder, &item.ThumbSourceName,
                             &item.ThumbSourcePath, &item.WebPicName, &item.WebPicPath, &item.WebThumbName,
                             &item.WebThumbPath, &item.MemoFile, &item.Title})
        *v = r.Text();
      for (int32_t* v : {&item.PicQuality, &item.ThumbQuality, &item.MaxPicWidth, &item.MaxPicHeight,
                         &item.ThumbBoxWidth, &item.ThumbBoxHeight})
        *v = r.Int32();
      item.TrueColorMark = r.Byte();
      item.DitherMark = r.Byte();
      item.PicWidth = r.Int32();
      item.PicHeight = r.Int32();
      if (linesEach == 26) {
        item.Rotation = r.Byte();
        item.QuickFix = r.Byte();
      }
    }

    TAllSettings& s = project.Settings;
    r.Skip();
    s.Album.TargetFolder = r.Text();
    s.Album.AlbumTitle = r.Text();
    s.Album.AlbumFolder = r.Text();
    s.Album.AuthorNote = r.Text();
    r.Skip();
    s.ScreenSize = r.Byte();
    s.FileFormat = r.Byte();
    r.Skip();
    s.Orientation = r.Byte();
    s.ThumbnailSize = r.Size("thumbnail size");
    r.Skip();
    const int32_t m = r.Count(4);
    s.Audio.AudioList.resize(size_t(m));
    for (TWebAudioItem& item : s.Audio.AudioList) {
      item.AudioName = r.Text();
      item.AudioSource = r.Text();
      item.AudioWebName = r.Text();
      item.AudioTarget = r.Text();
    }

    TAppearenceSettings& a = s.Appearence;
    r.Skip();
    r.Skip();
    a.Page.FontName = r.Text();
    a.Page.FontSize = r.Size("font size");
    a.Page.FontColor = TColor(uint32_t(r.Int32()));
    a.Page.BackColor = TColor(uint32_t(r.Int32()));
    a.Page.TextureFile = r.Text();
    a.PresentationPicture = r.Text();
    a.PresentationText1 = r.Text();
    a.PresentationText2 = r.Text();
    for (uint8_t* v : {&a.TextureMode, &a.UseMemo, &a.FitToScreen, &a.TextureColored, &a.ThumbTitles}) *v = r.Byte();
    if (AtLeast(version, 1.1)) {
      for (uint8_t* v : {&a.IncludeExif, &a.ThumbBorders, &a.ThumbFrame, &a.ThumbFrameMode, &a.PicFrame,
                         &a.PicFrameMode, &a.LinkToOriginal})
        *v = r.Byte();
      if (AtLeast(version, 1.3)) {
        a.CleanUnusedFiles = r.Byte();
        if (AtLeast(version, 1.4)) {
          a.SlideShow = r.Byte();
          if (AtLeast(version, 1.5)) {
            a.ThumbDropShadow = r.Byte();
            a.PicDropShadow = r.Byte();
          }
        }
      }
    }
    if (versionText != kWebProjectVersionText) MarkAllForExport(project.PicList);
  } catch (const Exception& e) {
    result.Error = e.Message();
    return result;
  }
  result.Ok = true;
  return result;
}

TWebProjectRead LoadProject(TWebProject& project, const std::filesystem::path& fileName) {
  TWebProjectRead result;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > kMaxProjectFileSize) {
    result.Error = "\"" + fileName.string() + "\" is too large for a web album project";
    return result;
  }
  TStringList list;
  try {
    list.LoadFromFile(fileName);
  } catch (const Exception& e) {
    result.Error = e.Message();  // the string list's own file error
    return result;
  }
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
  // The exchange order of "Sort Titles": each later entry, from the last
  // down, is exchanged with position i when i's title is greater. Equal
  // titles end in the order these exchanges leave them, as the album always had.
  std::vector<QString> titles;
  titles.reserve(list.size());
  for (const TWebPicItem& item : list) titles.push_back(QString::fromStdString(item.Title));
  for (size_t i = 0; i + 1 < list.size(); ++i)
    for (size_t j = list.size() - 1; j > i; --j)
      if (QString::localeAwareCompare(titles[i], titles[j]) > 0) {
        std::swap(list[i], list[j]);
        std::swap(titles[i], titles[j]);
      }
}

int CompareVersion(double a, double b) {
  if (std::abs(b - a) < 0.001) return 0;
  return b > a ? 1 : -1;
}
