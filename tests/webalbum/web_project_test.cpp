// The album project file: what is saved comes back, damaged files are
// refused whole, and older versions load as they always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "web_fixture.h"
#include "webalbum/web_project.h"

namespace fs = std::filesystem;
using webtest::ReadFile;

namespace {

// A project in which every stored value differs from its default.
TWebProject RichProject() {
  TWebProject p;
  SetDefaults(p);
  for (int k = 0; k < 2; ++k) {
    TWebPicItem it;
    const std::string n = std::to_string(k);
    it.Exported = uint8_t(k);
    it.FileDate = 46000.123456789 + k;
    it.FileSize = 5'000'000'000LL + k;  // beyond 32 bits
    it.FileName = "pic " + n + ".jpg";
    it.SourcePath = "/photos/trip/pic " + n + ".jpg";
    it.SourceFolder = "/photos/trip/";
    it.ThumbSourceName = it.FileName;
    it.ThumbSourcePath = it.SourcePath;
    it.WebPicName = "pic_" + n + ".jpg";
    it.WebPicPath = "/albums/A/pictures/pic_" + n + ".jpg";
    it.WebThumbName = it.WebPicName;
    it.WebThumbPath = "/albums/A/thumbnails/pic_" + n + ".jpg";
    it.MemoFile = "/albums/A/memos/pic_" + n + ".txt";
    it.Title = "Caf\xC3\xA9 <b>&\" " + n;
    it.PicQuality = 70 + k;
    it.ThumbQuality = 96 - k;
    it.MaxPicWidth = 582;
    it.MaxPicHeight = 508;
    it.ThumbBoxWidth = 150;
    it.ThumbBoxHeight = 142;
    it.TrueColorMark = 1;
    it.DitherMark = uint8_t(k);
    it.PicWidth = 4000 - k;
    it.PicHeight = 3000 + k;
    it.Rotation = uint8_t(1 + k);
    it.QuickFix = uint8_t(1 - k);
    p.PicList.push_back(it);
  }
  TAllSettings& s = p.Settings;
  s.Album = {"/albums/", "Summer, 2024", "/albums/Summer,_2024/", "(c) Me & You"};
  s.ScreenSize = 4;
  s.FileFormat = 5;
  s.Orientation = 1;
  s.ThumbnailSize = 120;
  s.Audio.AudioList = {{"one song.mp3", "/music/one song.mp3", "one_song.mp3", "/albums/A/audio/one_song.mp3"},
                       {"two.ogg", "/music/two.ogg", "two.ogg", "/albums/A/audio/two.ogg"}};
  TAppearenceSettings& a = s.Appearence;
  a.Page = {"DejaVu Sans", 11, RGB(10, 20, 30), RGB(250, 240, 230), "/textures/paper.jpg"};
  a.PresentationPicture = "/photos/cover.png";
  a.PresentationText1 = "Welcome";
  a.PresentationText2 = "Second line";
  a.TextureMode = 2;
  a.UseMemo = 1;
  a.FitToScreen = 1;
  a.TextureColored = 0;
  a.ThumbTitles = 0;
  a.IncludeExif = 1;
  a.ThumbDropShadow = 1;
  a.ThumbBorders = 1;
  a.ThumbFrame = 1;
  a.ThumbFrameMode = 3;
  a.PicDropShadow = 1;
  a.PicFrame = 1;
  a.PicFrameMode = 2;
  a.LinkToOriginal = 1;
  a.CleanUnusedFiles = 0;
  a.SlideShow = 0;
  return p;
}

// Line B ("Appearence Settings") of a file with n pictures of 26 lines and m audio items.
size_t LineB(size_t n, size_t m) { return 6 + 26 * n + 13 + 4 * m; }

}  // namespace

TEST(WebProjectFile, SavedProjectComesBackWholeAndTheFileKeepsItsLayout) {
  const fs::path dir = testsupport::MakeTempDir("wpf");
  TWebProject saved = RichProject();
  saved.PicList[0].LinkTitle = "link";
  saved.PicList[0].ThumbTitle = "thumb";
  SaveProject(saved, dir / "p.wpf");

  const std::string text = ReadFile(dir / "p.wpf");
  EXPECT_EQ(text.rfind("Web Project Format\r\nv. 1.5\r\n1\r\n5\r\nPublished Pictures\r\n2\r\n", 0), 0u) << text;
  const std::vector<std::string> lines = ProjectFileLines(saved);
  ASSERT_EQ(lines.size(), LineB(2, 2) + 26);
  EXPECT_EQ(lines[6 + 26 + 2], "5000000001") << "FileSize of picture 1 is written in full";
  EXPECT_EQ(lines[6 + 26 * 2], "Album Settings");
  EXPECT_EQ(lines[LineB(2, 2)], "Appearence Settings");
  EXPECT_EQ(lines[LineB(2, 2) + 4], std::to_string(RGB(10, 20, 30))) << "FontColor";
  EXPECT_EQ(lines[LineB(2, 2) + 24], "1") << "ThumbDropShadow";

  TWebProject loaded;
  SetDefaults(loaded);
  const TWebProjectRead r = LoadProject(loaded, dir / "p.wpf");
  ASSERT_TRUE(r.Ok) << r.Error;
  saved.PicList[0].LinkTitle.clear();
  saved.PicList[0].ThumbTitle.clear();
  EXPECT_EQ(loaded.PicList, saved.PicList);
  EXPECT_EQ(loaded.Settings, saved.Settings);
}

TEST(WebProjectFile, ReadsLineFeedsAndEitherDecimalSeparator) {
  const fs::path dir = testsupport::MakeTempDir("wpf");
  TWebProject saved = RichProject();
  std::vector<std::string> lines = ProjectFileLines(saved);
  ASSERT_EQ(lines[7], "46000.123456789");
  lines[7] = "46000,5";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  std::ofstream(dir / "lf.wpf", std::ios::binary) << text;
  TWebProject loaded;
  SetDefaults(loaded);
  const TWebProjectRead r = LoadProject(loaded, dir / "lf.wpf");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_DOUBLE_EQ(loaded.PicList[0].FileDate, 46000.5);
  EXPECT_EQ(loaded.Settings.Album.AuthorNote, "(c) Me & You");
}

// A file whose first line is not the header is no project: nothing is read
// and there is nothing to report.
TEST(WebProjectFile, AFileWithAnotherFirstLineChangesNothing) {
  const std::vector<std::string> good = ProjectFileLines(RichProject());
  const std::vector<std::string> firstLines = {"Web Project", "\xEF\xBB\xBFWeb Project Format", "web project format"};
  for (const std::string& first : firstLines) {
    std::vector<std::string> lines = good;
    lines[0] = first;
    TWebProject project;
    SetDefaults(project);
    const TWebProject before = project;
    const TWebProjectRead r = ReadProjectLines(lines, project);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.NotProject) << first;
    EXPECT_TRUE(r.Error.empty()) << r.Error;
    EXPECT_EQ(project.PicList, before.PicList);
    EXPECT_EQ(project.Settings, before.Settings);
  }
}

// A damaged number or a file cut short stops the reading with the conversion
// or index error; what was read before the fault stays in the project.
TEST(WebProjectFile, AFaultStopsTheReadingAndKeepsWhatWasRead) {
  const TWebProject rich = RichProject();
  const std::vector<std::string> good = ProjectFileLines(rich);
  const size_t a = 6 + 26 * 2;
  const size_t b = LineB(2, 2);
  struct TCase {
    const char* What;
    std::function<void(std::vector<std::string>&)> Damage;
    std::string Error;
    size_t PicturesRead;  // pictures whose every value came from the file
    bool AlbumRead;       // the album settings came from the file
    bool SizesRead;       // screen size .. thumbnail size came from the file
  };
  const TCase cases[] = {
      {"file date not a number", [](auto& l) { l[6 + 26 + 1] = "yesterday"; },
       "'yesterday' is not a valid floating point value", 1, false, false},
      {"file size with letters", [](auto& l) { l[8] = "12kB"; }, "'12kB' is not a valid integer value", 0, false, false},
      {"quality beyond 32 bits", [](auto& l) { l[6 + 26 + 14] = "4294967296"; },
       "'4294967296' is not a valid integer value", 1, false, false},
      {"screen size not a number", [a](auto& l) { l[a + 6] = "big"; }, "'big' is not a valid integer value", 2, true,
       false},
      {"colour not a number", [b](auto& l) { l[b + 5] = "#FFFFFF"; }, "'#FFFFFF' is not a valid integer value", 2,
       true, true},
      {"last option missing", [](auto& l) { l.pop_back(); }, "List index out of bounds (" + std::to_string(b + 25) + ")",
       2, true, true},
      {"cut after the album settings", [a](auto& l) { l.resize(a + 5); },
       "List index out of bounds (" + std::to_string(a + 5) + ")", 2, true, false},
      {"cut inside the second picture", [](auto& l) { l.resize(6 + 26 + 10); },
       "List index out of bounds (" + std::to_string(6 + 26 + 10) + ")", 1, false, false},
      {"bad major version", [](auto& l) { l[2] = "one"; }, "'one' is not a valid integer value", 0, false, false},
      // An empty file has no first line to compare.
      {"empty file", [](auto& l) { l.clear(); }, "List index out of bounds (0)", 0, false, false},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> lines = good;
    c.Damage(lines);
    TWebProject project;
    SetDefaults(project);
    const TWebProject defaults = project;
    const TWebProjectRead r = ReadProjectLines(lines, project);
    EXPECT_FALSE(r.Ok) << c.What;
    EXPECT_FALSE(r.NotProject) << c.What;
    EXPECT_EQ(r.Error, c.Error) << c.What;
    if (c.PicturesRead > 0) {
      EXPECT_EQ(project.PicList.size(), rich.PicList.size()) << c.What << ": sized to the count";
    }
    for (size_t k = 0; k < c.PicturesRead && k < project.PicList.size(); ++k)
      EXPECT_EQ(project.PicList[k], rich.PicList[k]) << c.What << " " << k;
    const TAllSettings& s = project.Settings;
    EXPECT_EQ(s.Album, c.AlbumRead ? rich.Settings.Album : defaults.Settings.Album) << c.What;
    EXPECT_EQ(s.ThumbnailSize, (c.SizesRead ? rich : defaults).Settings.ThumbnailSize) << c.What;
  }
}

// Counts far beyond what the file holds and sizes the build cannot compute
// with are refused before anything is sized to them.
TEST(WebProjectFile, CountsAndSizesBeyondTheFileAreRefused) {
  const std::vector<std::string> good = ProjectFileLines(RichProject());
  const size_t a = 6 + 26 * 2;
  const size_t b = LineB(2, 2);
  struct TCase {
    const char* What;
    size_t Line;
    const char* Value;
  };
  const TCase cases[] = {
      {"huge picture count", 5, "2000000000"},
      {"huge audio count", a + 12, "100000000"}, {"huge thumbnail size", a + 10, "2147483000"},
      {"huge font size", b + 3, "2000000000"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> lines = good;
    lines[c.Line] = c.Value;
    TWebProject project;
    SetDefaults(project);
    const TWebProjectRead r = ReadProjectLines(lines, project);
    EXPECT_FALSE(r.Ok) << c.What;
    EXPECT_FALSE(r.Error.empty()) << c.What;
    EXPECT_LE(project.PicList.size(), 2u) << c.What;
    EXPECT_LE(project.Settings.Audio.AudioList.size(), 2u) << c.What;
    EXPECT_NE(project.Settings.ThumbnailSize, 2147483000) << c.What;
    EXPECT_NE(project.Settings.Appearence.Page.FontSize, 2000000000) << c.What;
  }
  // A size of zero or below is read as it stands; the build keeps its boxes
  // at one pixel or more.
  std::vector<std::string> lines = good;
  lines[a + 10] = "0";
  lines[b + 3] = "-3";
  TWebProject project;
  SetDefaults(project);
  ASSERT_TRUE(ReadProjectLines(lines, project).Ok);
  EXPECT_EQ(project.Settings.ThumbnailSize, 0);
  EXPECT_EQ(project.Settings.Appearence.Page.FontSize, -3);
}

// A file size is taken as the file gives it, a negative one too, and so is
// one beyond 32 bits (the program writes sizes of files above 2 GB itself).
TEST(WebProjectFile, FileSizesAreTakenAsTheyStand) {
  for (const char* size : {"-4", "5000000000"}) {
    std::vector<std::string> lines = ProjectFileLines(RichProject());
    lines[8] = size;
    TWebProject project;
    SetDefaults(project);
    const TWebProjectRead r = ReadProjectLines(lines, project);
    ASSERT_TRUE(r.Ok) << size << ": " << r.Error;
    EXPECT_EQ(project.PicList.front().FileSize, std::stoll(size));
  }
}

// A file that cannot be opened gives the string list's file error, as any
// other text file the program reads; the project stays as it was.
TEST(WebProjectFile, MissingOrUnreadableFileIsRefusedWithTheFileError) {
  const fs::path dir = testsupport::MakeTempDir("wpf");
  fs::create_directory(dir / "folder.wpf");
  for (const fs::path& file : {dir / "none.wpf", dir / "folder.wpf"}) {
    TWebProject project;
    SetDefaults(project);
    const TWebProject before = project;
    const TWebProjectRead r = LoadProject(project, file);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.NotProject);
    EXPECT_EQ(r.Error, "Cannot open file \"" + file.string() + "\"");
    EXPECT_EQ(project.Settings, before.Settings);
  }
  TWebProject project;
  SetDefaults(project);
  EXPECT_THROW(SaveProject(project, dir / "no folder" / "x.wpf"), Exception);
}

// The version is major + minor / 10 for any numbers: minor 12 of major 1
// is version 2.2, which reads 26 lines a picture and every option group.
TEST(WebProjectFile, AnyMinorNumberMakesAVersion) {
  const TWebProject source = RichProject();
  std::vector<std::string> lines = ProjectFileLines(source);
  lines[1] = "v. 2.2";
  lines[3] = "12";
  TWebProject project;
  SetDefaults(project);
  const TWebProjectRead r = ReadProjectLines(lines, project);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(project.PicList.size(), source.PicList.size());
  EXPECT_EQ(project.PicList.back().Title, source.PicList.back().Title);
  EXPECT_EQ(project.PicList.back().QuickFix, source.PicList.back().QuickFix) << "26 lines a picture";
  EXPECT_EQ(project.Settings, source.Settings) << "every option group is read";
  ASSERT_EQ(source.PicList.back().Exported, 1);
  EXPECT_EQ(project.PicList.back().Exported, 0) << "another version text: every picture exported again";
}

// Version 1.4: 26 lines a picture, no drop-shadow options, every picture
// exported again.
TEST(WebProjectFile, Version14LoadsWithoutDropShadowsAndMarksEveryPicture) {
  TWebProject source = RichProject();
  std::vector<std::string> lines = ProjectFileLines(source);
  lines[1] = "v. 1.4";
  lines[3] = "4";
  lines.resize(lines.size() - 2);
  TWebProject project;
  SetDefaults(project);
  project.Settings.Appearence.ThumbDropShadow = 0;
  project.Settings.Appearence.PicDropShadow = 1;
  const TWebProjectRead r = ReadProjectLines(lines, project);
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(project.Settings.Appearence.ThumbDropShadow, 0) << "not in a 1.4 file: keeps its value";
  EXPECT_EQ(project.Settings.Appearence.PicDropShadow, 1) << "not in a 1.4 file: keeps its value";
  EXPECT_EQ(project.Settings.Appearence.SlideShow, 0) << "1.4 has the slide-show option";
  ASSERT_EQ(project.PicList.size(), 2u);
  EXPECT_EQ(project.PicList[1].Rotation, 2) << "1.4 stores the rotation";
  EXPECT_EQ(project.PicList[1].Exported, 0) << "another version text marks every picture";
  EXPECT_EQ(project.PicList[0].Exported, 0);
}

// Version 1.0 (lines 2 and 3 empty): 24 lines a picture and only the first
// page settings; what the file does not hold keeps the project's values.
TEST(WebProjectFile, Version10ReadsShortPicturesAndOnlyTheFirstPageOptions) {
  TWebProject source = RichProject();
  std::vector<std::string> full = ProjectFileLines(source);
  std::vector<std::string> lines(full.begin(), full.begin() + 6);
  lines[1] = "v. 1.0";
  lines[2] = "";
  lines[3] = "";
  for (int k = 0; k < 2; ++k)  // each picture without Rotation and QuickFix
    lines.insert(lines.end(), full.begin() + 6 + 26 * k, full.begin() + 6 + 26 * k + 24);
  const size_t b = LineB(2, 2);
  lines.insert(lines.end(), full.begin() + 6 + 52, full.begin() + b + 15);

  TWebProject project;
  SetDefaults(project);
  TWebPicItem existing;
  existing.Rotation = 3;
  existing.QuickFix = 1;
  existing.LinkTitle = "kept link";  // never stored, so never read either
  existing.ThumbTitle = "kept caption";
  project.PicList.push_back(existing);
  project.Settings.Appearence.IncludeExif = 0;
  project.Settings.Appearence.LinkToOriginal = 1;
  const TWebProjectRead r = ReadProjectLines(lines, project);
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(project.PicList.size(), 2u);
  EXPECT_EQ(project.PicList[0].Title, source.PicList[0].Title);
  EXPECT_EQ(project.PicList[1].PicHeight, 3001);
  EXPECT_EQ(project.PicList[0].Rotation, 3) << "an entry at that place keeps its rotation";
  EXPECT_EQ(project.PicList[0].QuickFix, 1);
  EXPECT_EQ(project.PicList[0].LinkTitle, "kept link");
  EXPECT_EQ(project.PicList[0].ThumbTitle, "kept caption");
  EXPECT_EQ(project.PicList[1].Rotation, 0) << "a new entry starts without rotation";
  EXPECT_EQ(project.Settings.Appearence.TextureMode, 2) << "read: B+10";
  EXPECT_EQ(project.Settings.Appearence.ThumbTitles, 0) << "read: B+14";
  EXPECT_EQ(project.Settings.Appearence.IncludeExif, 0) << "1.1 option not read";
  EXPECT_EQ(project.Settings.Appearence.LinkToOriginal, 1) << "1.1 option not read";
  EXPECT_EQ(project.Settings.Appearence.SlideShow, 1) << "1.4 option not read";
}

TEST(WebProjectList, SortTitlesAndCompareVersions) {
  // Each picture is named by its place before the sort; the expected places
  // follow the exchanges of position i with every later one, from the last
  // down, when i's title is greater.
  struct {
    std::vector<std::string> Titles;
    std::vector<std::string> Order;  // original places, after the sort
  } const sorts[] = {
      {{"b", "a", "a"}, {"2", "1", "0"}},            // the later "a" is met first from the end
      {{"a", "b", "a"}, {"0", "2", "1"}},            // "a" at 0 stays; "b" gives way to the last "a"
      {{"c", "a", "b", "a"}, {"3", "1", "2", "0"}},  // equal titles in the order the exchanges leave
      {{"x"}, {"0"}},
      {{}, {}},
  };
  for (const auto& c : sorts) {
    TWebPicList list(c.Titles.size());
    for (size_t k = 0; k < list.size(); ++k) {
      list[k].Title = c.Titles[k];
      list[k].FileName = std::to_string(k);
    }
    SortPicListByTitle(list);
    std::vector<std::string> order;
    for (const TWebPicItem& p : list) order.push_back(p.FileName);
    EXPECT_EQ(order, c.Order) << ::testing::PrintToString(c.Titles);
  }

  struct {
    double A, B;
    int Expected;
  } const versions[] = {{1.4, 1.4, 0}, {1.4, 1.4009, 0}, {1.4, 1.3995, 0}, {1.4, 1.5, 1}, {1.5, 1.4, -1}, {1.0, 1.002, 1}};
  for (const auto& v : versions) EXPECT_EQ(CompareVersion(v.A, v.B), v.Expected) << v.A << " " << v.B;
}

TEST(WebProjectList, FindPictureTellsAbsentUnchangedAndChanged) {
  webtest::EnsureServices();
  const fs::path dir = testsupport::MakeTempDir("find");
  const std::string a = webtest::WritePicture(dir / "a.bmp", 4, 3);
  const std::string b = webtest::WritePicture(dir / "b.bmp", 4, 3);
  TWebPicList list = {NewPictureItem(a, dir.string()), NewPictureItem(b, dir.string())};
  EXPECT_EQ(list[0].FileSize, int64_t(fs::file_size(a)));
  EXPECT_EQ(list[0].Title, "a");
  EXPECT_EQ(list[0].Exported, 0);

  EXPECT_EQ(FindPicture(list, (dir / "c.bmp").string()).Result, TWebFindResult::Absent);
  const TWebFound found = FindPicture(list, b);
  EXPECT_EQ(found.Result, TWebFindResult::Unchanged);
  EXPECT_EQ(found.Index, 1);
  fs::last_write_time(b, fs::last_write_time(b) - std::chrono::hours(30));
  EXPECT_EQ(FindPicture(list, b).Result, TWebFindResult::Changed);
  EXPECT_FALSE(IsPictureUnchanged(list[0], b)) << "another path";
}

TEST(WebProjectList, OpenedProjectChecksItsSources) {
  webtest::EnsureServices();
  const fs::path dir = testsupport::MakeTempDir("check");
  const std::string same = webtest::WritePicture(dir / "same.bmp", 4, 3);
  const std::string changed = webtest::WritePicture(dir / "changed.bmp", 4, 3);
  const std::string gone = webtest::WritePicture(dir / "gone.bmp", 4, 3);
  TWebPicList list = {NewPictureItem(same, dir.string()), NewPictureItem(changed, dir.string()),
                      NewPictureItem(gone, dir.string())};
  for (TWebPicItem& p : list) p.Exported = 1;
  webtest::WritePicture(dir / "changed.bmp", 8, 6);
  fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::hours(2));
  fs::remove(gone);
  const TWebPicItem before = list[1];
  CheckPicturesAfterLoad(list);
  EXPECT_EQ(list[0].Exported, 1);
  EXPECT_EQ(list[1].Exported, 0);
  EXPECT_EQ(list[1].FileSize, int64_t(fs::file_size(changed)));
  EXPECT_NE(list[1].FileSize, before.FileSize);
  EXPECT_NE(ProjectDateText(list[1].FileDate), ProjectDateText(before.FileDate));
  EXPECT_EQ(list[2].Exported, 0);
}
