// Whole builds of albums made in code: folder layout, derived sizes,
// incremental exports, unique names, folder names, failures and escaping.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "imageio/imaging_io.h"
#include "web_fixture.h"

namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::TGalleryFixture;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WebBuildSizes, MemoFramePictureBoxAndTopFrame) {
  TGalleryFixture f("sizes");
  TAllSettings& s = f.Gallery.Settings();
  s.ScreenSize = 2;
  s.ThumbnailSize = 150;
  s.Orientation = 0;
  s.Appearence.UseMemo = 1;
  EXPECT_EQ(f.Gallery.GetMemoFrameWidth(), 232) << "min(82 + 150, 320)";
  int w = 0, h = 0;
  f.Gallery.GetMaxPictureSize(w, h);
  EXPECT_EQ(w, 582) << "1024 - (232 + 150 + 60)";
  EXPECT_EQ(h, 508) << "768 - 260";
  s.ScreenSize = 5;
  EXPECT_EQ(f.Gallery.GetMemoFrameWidth(), 278) << "1600 x 0.08 + 150";
  s.Appearence.UseMemo = 0;
  EXPECT_EQ(f.Gallery.GetMemoFrameWidth(), 0);

  // Horizontal with titles: the top frame is 150 + 11 + 40.
  s.ScreenSize = 2;
  s.Orientation = 1;
  s.Appearence.ThumbTitles = 1;
  s.Appearence.Page.FontSize = 9;
  EXPECT_EQ(f.Gallery.GetTitleLineHeight(), 11);
  f.Gallery.GetMaxPictureSize(w, h);
  EXPECT_EQ(w, 1024 - 10);
  EXPECT_EQ(h, 768 - (27 + 150 + 300));
  f.Add("a.jpg", 64, 48);
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_TRUE(Has(ReadFile(f.Album() + "index.htm"), "<frameset rows=201,*")) << ReadFile(f.Album() + "index.htm");
}

TEST(WebBuild, FirstBuildWritesTheAlbumAndASecondOneExportsNothing) {
  TGalleryFixture f("build");
  f.Gallery.Settings().Album.AlbumTitle = "Holiday 2024";
  f.Gallery.Settings().Appearence.UseMemo = 1;
  f.Add("one.jpg", 800, 600, 1);
  f.Add("two.jpg", 300, 500, 2).Rotation = 1;
  f.Add("three.bmp", 120, 90, 3);
  const std::string album = (f.Root / "albums" / "Holiday_2024").string() + "/";

  bool savedBeforeMessage = true;
  f.Gallery.Hooks.ShowMessage = [&](const std::string& text, bool) {
    f.Messages.push_back(text);
    savedBeforeMessage = fs::exists(album + "Holiday_2024.wpf");
  };
  TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_FALSE(savedBeforeMessage) << "the project is saved into the album after the message";
  EXPECT_EQ(f.Album(), album);
  EXPECT_EQ(r.PicturesExported, 3);
  EXPECT_EQ(r.ThumbnailsExported, 3);
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_EQ(f.Messages[0], kAlbumCreatedText);
  EXPECT_EQ(f.Opened, album + "index.htm");
  for (const char* file :
       {"index.htm", "menu.htm", "presentation.htm", "memoframe.htm", "Holiday_2024.wpf", "pictures/one.jpg",
        "pictures/one.htm", "pictures/two.jpg", "pictures/three.jpg", "thumbnails/three.jpg", "memos/two.htm",
        "script/picdata.js", "script/audio.js", "script/video.js", "script/stile.css", "other/back.gif",
        "other/play1.gif", "other/colorbkground.gif", "other/colorforeground.gif", "other/bar.gif"})
    EXPECT_TRUE(fs::is_regular_file(album + file)) << file;
  for (const TWebPicItem& p : f.Gallery.PicList()) EXPECT_EQ(p.Exported, 1) << p.Title;
  EXPECT_EQ(f.Gallery.PicList()[1].PicWidth, 500) << "turned a quarter: sizes swap";
  EXPECT_EQ(f.Gallery.PicList()[1].PicHeight, 300);
  int h = 0;
  EXPECT_EQ(webtest::PictureWidth(album + "pictures/one.jpg", &h), 582);
  EXPECT_EQ(h, 436) << "800 x 600 in the 582 x 508 box: 436.5, halves to even";

  // The project in the album describes the album as built.
  TWebProject saved;
  ASSERT_TRUE(LoadProject(saved, album + "Holiday_2024.wpf").Ok);
  EXPECT_EQ(saved.PicList.size(), 3u);
  EXPECT_EQ(saved.PicList[2].WebPicName, "three.jpg");
  EXPECT_EQ(saved.PicList[0].Exported, 1);

  const auto stamp = fs::last_write_time(album + "pictures/one.jpg");
  fs::remove(album + "menu.htm");
  f.Messages.clear();
  r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_EQ(r.PicturesExported, 0);
  EXPECT_EQ(r.ThumbnailsExported, 0);
  EXPECT_EQ(fs::last_write_time(album + "pictures/one.jpg"), stamp);
  EXPECT_TRUE(fs::is_regular_file(album + "menu.htm")) << "pages are written anew";
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_EQ(f.Messages[0], kAlbumUpdatedText);

  // A changed setting exports every picture again.
  f.Gallery.Settings().ScreenSize = 0;
  f.Gallery.MarkAllForExport();
  r = f.Gallery.BuildAlbum();
  EXPECT_EQ(r.PicturesExported, 3);
}

TEST(WebBuild, PicturesWhoseNamesCoincideGetNamesOfTheirOwn) {
  TGalleryFixture f("names");
  f.Add("a b.jpg", 60, 40, 1);
  f.Add("x/a b.jpg", 60, 40, 2);
  f.Add("a b.png", 60, 40, 3);
  TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  std::set<std::string> names;
  for (const TWebPicItem& p : f.Gallery.PicList()) {
    names.insert(p.WebPicName);
    EXPECT_TRUE(fs::is_regular_file(p.WebPicPath)) << p.WebPicPath;
  }
  EXPECT_EQ(names, (std::set<std::string>{"a_b.jpg", "a_b_2.jpg", "a_b_3.jpg"}));
  // Each file holds its own picture (blue carries the tag).
  TBitmap second;
  CoreServices().LoadPictureIntoBitmap(second, f.Gallery.PicList()[1].WebPicPath);
  EXPECT_NEAR(second.ScanLine(20)[3 * 30], 2 * 40 + 60, 6);

  // The names stay from build to build.
  r = f.Gallery.BuildAlbum();
  EXPECT_EQ(r.PicturesExported, 0);
  EXPECT_EQ(f.Gallery.PicList()[2].WebPicName, "a_b_3.jpg");
}

// Two songs of one name from different folders would be copied onto one file
// of the album, which then plays the later one twice.
TEST(WebBuild, SongsWhoseNamesCoincideKeepFilesOfTheirOwn) {
  TGalleryFixture f("songs");
  f.Add("p.jpg", 30, 20);
  const fs::path one = f.Root / "a" / "my song.mp3", two = f.Root / "b" / "my song.mp3";
  for (const auto& [file, text] : {std::pair{one, "first"}, std::pair{two, "second"}}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  f.Gallery.Settings().Audio.AudioList = {{"my song.mp3", one.string(), "", ""}, {"my song.mp3", two.string(), "", ""}};
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_EQ(ReadFile(f.Album() + "audio/my_song.mp3"), "first");
  EXPECT_EQ(ReadFile(f.Album() + "audio/my_song_2.mp3"), "second");
  const std::string script = ReadFile(f.Album() + "script/audio.js");
  EXPECT_TRUE(Has(script, "audNews[0] = new audioArr(\"audio/my_song.mp3\");")) << script;
  EXPECT_TRUE(Has(script, "audNews[1] = new audioArr(\"audio/my_song_2.mp3\");")) << script;
}

TEST(WebBuild, AlbumFolderNameNeverLeavesTheTargetFolder) {
  struct {
    const char* Title;
    const char* Folder;
  } const cases[] = {{"..", "__"}, {"../../etc", ".._.._etc"}, {"a/b\\c:d*e?f\"g<h>i|j", "a_b\\c:d*e?f\"g<h>i|j"},
                     {"", "_"}, {"My Album", "My_Album"}};
  for (const auto& c : cases) {
    TGalleryFixture f("folder");
    f.Gallery.Settings().Album.AlbumTitle = c.Title;
    f.Add("p.jpg", 30, 20);
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    EXPECT_TRUE(r.Succeeded) << c.Title << ": " << r.Message;
    const std::string expected = (f.Root / "albums" / c.Folder).string() + "/";
    EXPECT_EQ(f.Album(), expected) << c.Title;
    EXPECT_TRUE(fs::is_regular_file(expected + "index.htm")) << c.Title;
  }
}

TEST(WebBuild, RenamedTitleMovesTheFolderAndAFailedRenameExportsEverything) {
  TGalleryFixture f("rename");
  f.Gallery.Settings().Album.AlbumTitle = "Old";
  f.Add("p.jpg", 30, 20);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);

  f.Gallery.Settings().Album.AlbumTitle = "New";
  TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_EQ(f.Questions[0], kRenameFolderQuestion);
  EXPECT_FALSE(fs::exists(f.Root / "albums" / "Old"));
  EXPECT_TRUE(fs::is_regular_file(f.Root / "albums" / "New" / "pictures" / "p.jpg"));
  EXPECT_EQ(r.PicturesExported, 0) << "the pictures moved with the folder";

  // The new name is taken by a file: the rename fails, the user is told and
  // the new album is built complete.
  std::ofstream(f.Root / "albums" / "Taken") << "x";
  f.Gallery.Settings().Album.AlbumTitle = "Taken";
  f.Messages.clear();
  r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded) << "a file stands where the album folder goes";
  EXPECT_GE(f.Messages.size(), 2u) << "the rename error, then the build result";
  fs::remove(f.Root / "albums" / "Taken");
  f.Gallery.Settings().Album.AlbumTitle = "Other";
  f.Answer = false;  // keep the old folder: every picture goes to the new one
  r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_EQ(r.PicturesExported, 1);
  EXPECT_TRUE(fs::is_directory(f.Root / "albums" / "New"));
}

// A title changed only in the case of its letters keeps the album folder: no
// question, nothing exported again.
TEST(WebBuild, ATitleChangedOnlyInCaseKeepsTheFolder) {
  TGalleryFixture f("case");
  f.Gallery.Settings().Album.AlbumTitle = "Trip";
  f.Add("p.jpg", 30, 20);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const std::string folder = f.Album();
  f.Gallery.Settings().Album.AlbumTitle = "TRIP";
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_TRUE(f.Questions.empty());
  EXPECT_EQ(f.Album(), folder);
  EXPECT_EQ(r.PicturesExported, 0);
  EXPECT_FALSE(fs::exists(f.Root / "albums" / "TRIP"));
}

// Exported names lose their blanks and nothing else; a description that
// cannot be written is left out without a word.
TEST(WebBuild, NamesLoseOnlyTheirBlanksAndADescriptionFaultIsIgnored) {
  TGalleryFixture f("names");
  f.Add("a b:c*d.jpg", 30, 20);
  f.Add("q.jpg", 30, 20);
  fs::create_directories(f.Root / "albums" / "My_Album" / "memos" / "q.htm");  // a folder where the page goes
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_TRUE(r.Succeeded) << r.Message;
  EXPECT_EQ(f.Messages, std::vector<std::string>{kAlbumCreatedText});
  EXPECT_EQ(f.Gallery.PicList()[0].WebPicName, "a_b:c*d.jpg");
  EXPECT_TRUE(fs::is_regular_file(f.Album() + "pictures/a_b:c*d.jpg"));
  EXPECT_TRUE(fs::is_regular_file(f.Album() + "memos/a_b:c*d.htm"));
}

TEST(WebBuild, FailedBuildIsReportedAndOnlyExportedPicturesAreMarked) {
  TGalleryFixture f("fail");
  f.Add("good.jpg", 60, 40);
  f.Add("gone.jpg", 60, 40);
  fs::remove(f.Gallery.PicList()[1].SourcePath);
  f.Gallery.RepositoryFolder = (f.Root / "no repository").string() + "/";
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded);
  EXPECT_FALSE(r.Error.empty());
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_NE(f.Messages[0], kAlbumCreatedText);
  EXPECT_EQ(f.Opened, f.Album() + "index.htm") << "the album's first page is opened after a failure too";
  EXPECT_EQ(f.Gallery.PicList()[0].Exported, 1);
  EXPECT_EQ(f.Gallery.PicList()[1].Exported, 0);
  EXPECT_TRUE(fs::is_regular_file(f.Album() + "My_Album.wpf"))
      << "the project is saved all the same";
}

// The project is saved after the build's message; a save that fails is
// reported in a message of its own, and the built album still opens.
TEST(WebBuild, AProjectThatCannotBeSavedIsReportedAfterTheBuildMessage) {
  TGalleryFixture f("nosave");
  f.Add("p.jpg", 60, 40);
  fs::create_directories(f.Album() + "My_Album.wpf");  // a folder where the project goes
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded);
  ASSERT_EQ(f.Messages.size(), 2u);
  EXPECT_EQ(f.Messages[0], kAlbumCreatedText);
  EXPECT_FALSE(f.Messages[1].empty());
  EXPECT_EQ(f.Opened, f.Album() + "index.htm");
  EXPECT_EQ(f.Gallery.PicList()[0].Exported, 1);
}

// An original that cannot be written is reported; the page picture is
// written all the same and the picture is exported again next time.
TEST(WebBuild, AnOriginalThatCannotBeWrittenStillGivesThePagePicture) {
  for (const uint8_t fit : {0, 1}) {
    TGalleryFixture f(fit ? "orfit" : "orbox");
    f.Gallery.Settings().Appearence.LinkToOriginal = 1;
    f.Gallery.Settings().Appearence.FitToScreen = fit;
    f.Add("p.jpg", 60, 40);
    fs::create_directories(f.Album() + "pictures/p_or.jpg");  // a folder where the original goes
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    EXPECT_FALSE(r.Succeeded) << int(fit);
    ASSERT_EQ(r.Problems.size(), 1u) << int(fit);
    EXPECT_TRUE(Has(r.Problems[0], "p_or.jpg")) << r.Problems[0];
    EXPECT_TRUE(fs::is_regular_file(f.Album() + "pictures/p.jpg")) << int(fit);
    EXPECT_EQ(f.Gallery.PicList()[0].Exported, 0) << int(fit);
  }
}

TEST(WebBuild, UnreadableSourceIsReportedAndKeepsItsEarlierExport) {
  TGalleryFixture f("unreadable");
  TWebPicItem& item = f.Add("p.jpg", 200, 100);
  const std::string source = item.SourcePath;
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const std::string exported = f.Gallery.PicList()[0].WebPicPath;
  const std::string before = ReadFile(exported);

  std::ofstream(source, std::ios::binary | std::ios::trunc) << "\xFF\xD8 damaged";
  f.Gallery.PicList()[0].Exported = 0;
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded);
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_TRUE(Has(r.Problems[0], "p.jpg")) << r.Problems[0];
  EXPECT_EQ(ReadFile(exported), before) << "no white stand-in replaces the earlier picture";
  EXPECT_EQ(f.Gallery.PicList()[0].Exported, 0) << "tried again at the next build";
}

TEST(WebBuild, UserTextsGoInUnchangedAndScriptTextsEscaped) {
  TGalleryFixture f("escape");
  f.Gallery.Settings().Album.AlbumTitle = "Tom & \"Jerry\" <i>Rome</i>";
  f.Gallery.Settings().Album.AuthorNote = "<b>me</b>";
  f.Gallery.Settings().Appearence.UseMemo = 1;
  TWebPicItem& p = f.Add("pic one.jpg", 60, 40);
  p.Title = "A</p><script>x()</script>'\"";
  fs::path staged = fs::path(f.Gallery.StagingFolder) / "pic_one.txt";
  std::ofstream(staged) << "first <i>line</i>\nsecond & last\n";
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;

  // Titles, the author's note and descriptions are the user's own markup.
  const std::string index = ReadFile(f.Album() + "index.htm");
  EXPECT_TRUE(Has(index, "<Title>Tom & \"Jerry\" <i>Rome</i></Title>")) << index;
  const std::string presentation = ReadFile(f.Album() + "presentation.htm");
  EXPECT_TRUE(Has(presentation, "<p  class=AlbumCopyright><b>me</b></p>")) << presentation;
  EXPECT_TRUE(Has(presentation, " <p class=AlbumTit> Tom & \"Jerry\" <i>Rome</i></p>")) << presentation;
  const std::string menu = ReadFile(f.Album() + "menu.htm");
  EXPECT_TRUE(Has(menu, "alt= \"A</p><script>x()</script>'\"\" >")) << menu;
  const std::string memo = ReadFile(f.Album() + "memos/pic_one.htm");
  EXPECT_TRUE(Has(memo, "<p class= picTit ><b>A</p><script>x()</script>'\"</b></p><br>")) << memo;
  EXPECT_TRUE(Has(memo, ">first <i>line</i></p>")) << memo;
  EXPECT_TRUE(Has(memo, ">second & last</p>"));
  EXPECT_TRUE(Has(ReadFile(f.Album() + "pictures/pic_one.htm"), "<b>A</p><script>x()</script>'\"</b>"));
  // Inside the scripts a title is a string literal: its quotes and markup
  // neither end the string nor close the script element, and come out as
  // the user wrote them.
  const std::string data = ReadFile(f.Album() + "script/picdata.js");
  EXPECT_FALSE(Has(data, "</script>")) << "titles never close the script element";
  EXPECT_TRUE(Has(data, "arrTitles[0] = \"A\\u003C/p\\u003E\\u003Cscript\\u003Ex()\\u003C/script\\u003E\\'\\\"\";"))
      << data;
  // The size tables stand without empty lines.
  EXPECT_TRUE(Has(data, "\r\n\r\nvar arrWidths = new Array();\r\narrWidths[0] = 60;\r\nvar arrHeights = new "
                        "Array();\r\narrHeights[0] = 40;\r\nvar arrNews = new Array();\r\n\r\n"))
      << data;
  EXPECT_FALSE(fs::exists(staged)) << "the staged description moves into the album";
  EXPECT_TRUE(fs::is_regular_file(f.Album() + "memos/pic_one.txt"));
  // Names are UTF-8 text: every page says so.
  EXPECT_TRUE(Has(ReadFile(f.Album() + "pictures/pic_one.htm"), "<meta charset=\"utf-8\">"));
  EXPECT_TRUE(Has(presentation, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
}

// The pages keep the album's old forms (no doctype, unquoted values, "CURSOR:
// hand", unitless margins, percentages on pictures, no added alt texts).
TEST(WebBuild, PagesAndScriptsKeepTheAlbumsOwnForms) {
  TGalleryFixture f("forms");
  TAllSettings& s = f.Gallery.Settings();
  s.Appearence.UseMemo = 1;
  s.Appearence.ThumbTitles = 1;
  s.Appearence.TextureMode = 0;
  s.Appearence.Page.TextureFile = (f.Root / "gone" / "paper.jpg").string();  // never there
  s.Appearence.PresentationPicture = webtest::WritePicture(f.Root / "cover.png", 80, 60, 2);
  TWebPicItem& p = f.Add("one.jpg", 300, 200);
  p.Title = "Sea";
  f.Add("two.jpg", 200, 300, 1).Title = "Hill";
  std::ofstream(fs::path(f.Gallery.StagingFolder) / "one.txt") << "a line\n";
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;

  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"menu.htm", "<script type=text/javascript language=JavaScript src=script/picdata.js></script>"},
      {"menu.htm", "<body background=\"other/paper.jpg\" topmargin=0 leftmargin=0>"},
      {"menu.htm",
       "<tr><td background= \"\" align=\"center\"><a name=\"0\" "
       "onclick=ingrandisci('script/picdata.js','1','1','arrNews[0].aud') target=menu_frame><img style=\" CURSOR: "
       "hand\" src= \"thumbnails/one.jpg\" alt= \"Sea\" ></a></td></tr>"},
      {"menu.htm",
       " <tr><td background= \"\" align=\"center\"><a onclick=ingrandisci('script/picdata.js','2','2','arrNews[1].aud') "
       "target=menu_frame><p class=ThumbTit style=\" CURSOR: hand\"> Hill </p></a></td></tr>"},
      {"presentation.htm", "<body background=\"other/paper.jpg\" topmargin=\"0\" leftmargin=\"0\">"},
      {"presentation.htm", "<tr><td align=\"center\"><img  border=\"0\" \" src=\"other/cover.jpg\"></td></tr>"},
      {"pictures/one.htm", "<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/forward.gif\" alt=\"Next\">"},
      {"pictures/one.htm", "<center><img  width=94%   src=\"one.jpg\"></center>"},
      {"pictures/two.htm", "<center><img  height=86%  src=\"two.jpg\"></center>"},
      {"pictures/two.htm", "<body background=\"../other/paper.jpg\" topmargin=\"0\" leftmargin=\"0\">"},
      {"memos/one.htm", "<p class=MemoJustified style=\"margin-left: 4; margin-right: 4\">a line</p>"},
      {"memoframe.htm", "<p style=\" margin-left: 4; margin-right: 4; align=\"center\">"},
      {"memoframe.htm",
       "<b><a href=\"pictures/one.htm\" target=\"principale\" class= Memoalignedleft style=\" margin-left: 4; "
       "margin-right: 4; CURSOR: hand\" >Sea</a></b> <br>"},
      {"script/video.js",
       "xText += '<a onclick=\"' + arrNews[elt].url + '\"><img border=\"0\" style=\" CURSOR: hand\" hspace=2 "
       "align=\"center\" src=\"other/start.gif\" alt=\"Play Album\"></a>';"},
      {"script/video.js", "xText += '<img align=\"center\" src=\"other/play' + img + '.gif\">';"},
      {"script/video.js",
       "xText += '<a onclick=\"javascript:window.open(&#39presentation.htm&#39,&#39principale&#39);window.open(&"
       "#39memoframe.htm&#39,&#39memo&#39)'+'\"><img style=\" CURSOR: hand\" hspace=10 align=\"center\" "
       "src=\"other/gohome.gif\" alt=\"Home\"></a>';"},
      {"script/video.js",
       "xText += '<tr><td align=\"center\" valign=\"middle\"><img align=\"center\" src=\"' + arrNews[elt].img + "
       "'\"></td></tr>   ';"},
      // The slide show's page gets the pictures and the music the thumbnail names.
      {"script/video.js",
       "var newWindow = window.open('slideshow.htm?' + iniz + ',' + stop + ',' + encodeURIComponent(start),"
       "'principale');"},
      {"script/picdata.js", "var result = \"javascript:window.open(\"+ argument + \",'memo_frame')\";"},
      {"slideshow.htm",
       "</head><body link=\"#FFFFFF\" vlink=\"#FFFFFF\" alink=\"#FFFFFF\" background=\"other/paper.jpg\" "
       "leftmargin=\"0\" topmargin=\"0\"  onload=javascript:startSlideShow(6000)>"},
      {"slideshow.htm",
       "<span style=\"position: absolute; top: 3px ; left: 10px; z-index: 6\" class=TTempo><b> Time: </b><select "
       "name=\"tempo\" id=\"tempo\" size=\"1\" style=\"font-family: Arial; font-size: 9 pt; background-color: "
       "#FFFFFF; color: #000000\"> ><option value=\"3000\">3 sec.</option><option value=\"4000\">4 "
       "sec.</option><option value=\"5000\">5 sec.</option><option value=\"6000\" selected>6 sec.</option><option "
       "value=\"7000\">7 sec.</option><option value=\"8000\">8 sec.</option><option value=\"9000\">9 "
       "sec.</option><option value=\"10000\">10 sec.</option><option value=\"11000\">11 "
       "sec.</option></select></span><DIV id=newsLayer style=\"height: 100%; position: relative; top: 0px; "
       "visibility: hidden; width: 100%; z-index: 5\"></div></body></html>"},
  };
  for (const Case& c : cases) {
    const std::string text = ReadFile(f.Album() + c.file);
    EXPECT_TRUE(Has(text, std::string(c.line) + "\r\n")) << c.file << " lacks\n" << c.line << "\n" << text;
  }
  for (const char* page : {"index.htm", "menu.htm", "presentation.htm", "memoframe.htm", "pictures/one.htm",
                           "memos/one.htm", "memos/two.htm"})
    EXPECT_EQ(ReadFile(f.Album() + page).rfind("<html>\r\n", 0), 0u) << page << " starts with its <html> line";
  EXPECT_EQ(ReadFile(f.Album() + "script/stile.css").rfind("BODY {", 0), 0u);
  EXPECT_FALSE(fs::exists(f.Album() + "other/paper.jpg")) << "a missing texture is not made up";
}

// With one picture the picture table declares Last as 0 and still writes the
// loop line; each of the seven name tables is opened by its declaration and
// an empty line and followed by empty lines, the size tables by none.
TEST(WebBuild, ThePictureTableOfOnePicture) {
  TGalleryFixture f("onepicture");
  TWebPicItem& p = f.Add("one.jpg", 60, 40);
  p.Title = "Sea";  // the build makes the short title from it
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  const std::string data = ReadFile(f.Album() + "script/picdata.js");
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"head", "// variables to set\r\nvar Last=0;\r\nvar First=1;\r\n"},
      {"name tables",
       "\r\n\r\nvar arrHtmPicNamesOrig = new Array();\r\n\r\narrHtmPicNamesOrig[0] = PicDir+\"one.htm\";\r\n\r\n\r\n"
       "var arrPicNamesOrig = new Array();\r\n\r\narrPicNamesOrig[0] = PicDir+\"one_or.jpg\";\r\n\r\n\r\n"
       "var arrPicNames = new Array();\r\n\r\narrPicNames[0] = PicDir+\"one.jpg\";\r\n\r\n\r\n"
       "var arrIconNames = new Array();\r\n\r\narrIconNames[0] = IconDir+\"one.jpg\";\r\n\r\n\r\n"
       "var arrTitles = new Array();\r\n\r\narrTitles[0] = \"Sea\";\r\n\r\n\r\n"
       "var arrShortTitles = new Array();\r\n\r\narrShortTitles[0] = \"Sea\";\r\n\r\n\r\n"
       "var arrMemos = new Array();\r\n\r\narrMemos[0] = memoDir+\"one.htm\";\r\n\r\n\r\n"
       "var arrWidths = new Array();\r\narrWidths[0] = 60;\r\nvar arrHeights = new Array();\r\narrHeights[0] = 40;\r\n"
       "var arrNews = new Array();\r\n\r\n"},
      {"first entry", "\r\narrNews[0] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),"},
      {"loop", "\r\nfor (var i=First; i< Last; i++){\r\narrNews[i] = new articleArr("},
      {"last entry",
       "\r\n}\r\narrNews[Last] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),_Ferma(Last+1,Last+1),"},
  };
  for (const Case& c : cases) EXPECT_TRUE(Has(data, c.text)) << c.what << ":\n" << data;
  const std::string end = "arrMemos[Last],_LinkOriginal(arrPicNamesOrig[Last]));\r\n\r\n";
  ASSERT_GE(data.size(), end.size());
  EXPECT_EQ(data.substr(data.size() - end.size()), end) << "the script ends with one empty line";
}

// The style sheet carries the album's font and colours; titles are larger
// than the text by 3 and 5 points.
TEST(WebBuild, TheStyleSheetSizesItsRulesFromTheFontSize) {
  struct Case {
    int size;
    const char* rule;
  };
  const Case cases[] = {
      {9, ".picTit {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 12pt; FONT-WEIGHT: bold; TEXT-ALIGN: center}"},
      {9, ".albumTit {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 14pt; FONT-WEIGHT: bold; TEXT-ALIGN: center}"},
      {9, ".ThumbTit {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 9pt; FONT-WEIGHT: bold; TEXT-ALIGN: center}"},
      {9, ".Memoalignedleft {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 9pt}"},
      {12, "BODY {background-color: #F0E0D0; COLOR: #102030; FONT-FAMILY: Arial, Sans-serif; FONT-SIZE: 12pt; TEXT-ALIGN: justify}"},
      {12, ".AlbumCopyright {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 12pt; TEXT-ALIGN: center}"},
      {12, ".picTit {COLOR: #102030; FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 15pt; FONT-WEIGHT: bold; TEXT-ALIGN: center}"},
      {12, "a:hover{color: #102030;}"},
  };
  for (const Case& c : cases) {
    TGalleryFixture f("stylesheet");
    f.Add("one.jpg", 60, 40);
    TWebObjectAppearence& page = f.Gallery.Settings().Appearence.Page;
    page.FontName = "Arial";
    page.FontSize = c.size;
    page.FontColor = RGB(0x10, 0x20, 0x30);
    page.BackColor = RGB(0xF0, 0xE0, 0xD0);
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    ASSERT_TRUE(r.Succeeded) << r.Message;
    const std::string css = ReadFile(f.Album() + "script/stile.css");
    EXPECT_TRUE(Has(css, std::string("\r\n") + c.rule + "\r\n") || css.rfind(std::string(c.rule) + "\r\n", 0) == 0)
        << c.size << " pt lacks " << c.rule << "\n" << css;
  }
}

// The repository's slide-show engine is copied over the album's script byte
// for byte (its own line ends), and the album's functions follow it, each line
// ended by CR LF.
TEST(WebBuild, TheRepositoryEngineIsCopiedAsItIsAndTheAlbumsFunctionsAppended) {
  TGalleryFixture f("copiedengine");
  f.Add("one.jpg", 60, 40);
  const fs::path repository = f.CopyRepository();
  // An engine with bare LF line ends and no line end at its close.
  const std::string engine = "// engine\nvar img = 1;\nfunction runPage(a,b,c) {}\nfunction ferma(a,b,c) {}";
  std::ofstream(repository / "script" / "video.js", std::ios::binary) << engine;
  for (int build = 0; build < 2; ++build) {
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    ASSERT_TRUE(r.Succeeded) << r.Message;
    const std::string script = ReadFile(f.Album() + "script/video.js");
    ASSERT_EQ(script.rfind(engine, 0), 0u) << "build " << build << ":\n" << script;
    EXPECT_EQ(script.substr(engine.size(), 43), "function ingrandisci(z,iniz,stop,start) {\r\n") << "build " << build;
    EXPECT_EQ(script.substr(script.size() - 18), "return xText;\r\n}\r\n") << "build " << build;
    EXPECT_EQ(script.find("function writeArticle(elt) {", script.find("function writeArticle(elt) {") + 1),
              std::string::npos)
        << "a build starts again from the repository's engine";
  }
}

// Only "bar.gif" is looked for before it is tinted: the other icons are
// loaded as they are, and the picture loader's own error for one that is not
// there stops the build.
TEST(WebBuild, AMissingIconStopsTheBuildWithThePictureLoadersError) {
  TGalleryFixture f("missingicon");
  f.Add("one.jpg", 60, 40);
  const fs::path repository = f.CopyRepository();
  fs::remove(repository / "other" / "stop.gif");
  std::string loaderError;
  try {
    TBitmap b;
    CoreServices().LoadPictureIntoBitmap(b, (repository / "other" / "stop.gif").string());
  } catch (const std::exception& e) {
    loaderError = e.what();
  }
  ASSERT_FALSE(loaderError.empty()) << "the loader refuses a file that is not there";
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded);
  EXPECT_EQ(r.Error, loaderError);
  for (const char* icon : {"back.gif", "forward.gif", "gotoend.gif", "gotofirst.gif"})
    EXPECT_TRUE(fs::is_regular_file(f.Album() + "other/" + icon)) << icon << " comes before stop.gif";
  EXPECT_FALSE(fs::exists(f.Album() + "other/stop.gif"));
  EXPECT_FALSE(fs::exists(f.Album() + "script/stile.css")) << "the build stopped at the icons";
}

// The icons take the font colour lightened by 50 in each channel, stopping
// at 255: two font colours that lighten to the same colour give the same
// icons (a white font gives white icons), one step below the cap does not.
TEST(WebBuild, IconsAreTintedWithTheFontColourLightenedBy50) {
  struct Case {
    TColor a, b;
    bool same;
  };
  const Case cases[] = {
      {clWhite, RGB(205, 215, 230), true},
      {clWhite, RGB(204, 255, 255), false},
      {RGB(100, 0, 250), RGB(100, 0, 210), true},
      {RGB(100, 0, 250), RGB(150, 0, 250), false},
  };
  auto icons = [](TColor font) {
    TGalleryFixture f("tint");
    f.Add("one.jpg", 60, 40);
    f.Gallery.Settings().Appearence.Page.FontColor = font;
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    EXPECT_TRUE(r.Succeeded) << r.Message;
    std::vector<std::string> files;
    for (const char* icon : {"back.gif", "gohome.gif", "bar.gif"}) files.push_back(ReadFile(f.Album() + "other/" + icon));
    return files;
  };
  for (const Case& c : cases) {
    const auto a = icons(c.a), b = icons(c.b);
    ASSERT_FALSE(a[0].empty());
    EXPECT_EQ(a == b, c.same) << std::hex << c.a << " and " << c.b;
  }
}

// Without any music the music table holds its function and no entry.
TEST(WebBuild, WithoutMusicTheAudioScriptHoldsOnlyItsFunction) {
  TGalleryFixture f("noaudio");
  f.Add("one.jpg", 60, 40);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  EXPECT_EQ(ReadFile(f.Album() + "script/audio.js"),
            "function audioArr(aud0) {\r\nthis.aud = aud0;\r\n}\r\n\r\nvar audNews = new Array();\r\n\r\n");
}

// Without the repository's slide-show engine a build extends the album's own
// "video.js" of an earlier build; a new album without it cannot be built.
TEST(WebBuild, WithoutTheRepositoryEngineTheAlbumsVideoScriptIsExtended) {
  TGalleryFixture f("engine");
  f.Add("one.jpg", 60, 40);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const fs::path repository = f.CopyRepository();
  fs::remove(repository / "script" / "video.js");
  const std::string before = ReadFile(f.Album() + "script/video.js");
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  const std::string after = ReadFile(f.Album() + "script/video.js");
  EXPECT_EQ(after.rfind(before, 0), 0u) << "the earlier script stays at the start";
  EXPECT_GT(after.size(), before.size());
  EXPECT_NE(after.find("function writeArticle(elt) {", after.find("function writeArticle(elt) {") + 1),
            std::string::npos) << "the album's functions are added again";

  TGalleryFixture fresh("noengine");
  fresh.Add("one.jpg", 60, 40);
  fresh.Gallery.RepositoryFolder = repository.string() + "/";
  const TWebBuildReport failed = fresh.Gallery.BuildAlbum();
  EXPECT_FALSE(failed.Succeeded);
  // The platform's own error for the album's script that cannot be opened.
  EXPECT_EQ(failed.Error, "Cannot open file \"" + fresh.Album() + "script/video.js\"");
  EXPECT_FALSE(fs::exists(fresh.Album() + "script/video.js"));
}

// Plain copies (the play icons, the texture, the music) that fail are told
// at once through the copy and the build goes on; a presentation picture whose
// source is gone is named in the build's report, and the earlier one stays.
TEST(WebBuild, FailedCopiesAreToldAtOnceAndTheBuildGoesOn) {
  TGalleryFixture f("copies");
  f.Add("one.jpg", 60, 40);
  const fs::path repository = f.CopyRepository();
  fs::remove(repository / "other" / "play2.gif");
  std::vector<std::pair<std::string, std::string>> copies;
  f.Gallery.Hooks.CopyFile = [&](const std::string& source, const std::string& target) {
    copies.emplace_back(source, target);
    std::error_code ec;
    return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  };
  TAllSettings& s = f.Gallery.Settings();
  s.Appearence.Page.TextureFile = webtest::WritePicture(f.Root / "paper.jpg", 20, 20, 1);
  s.Appearence.TextureColored = 0;
  s.Audio.AudioList = {{"song.mp3", (f.Root / "gone" / "song.mp3").string(), "", ""}};
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_EQ(r.Message, kAlbumCreatedText);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {(repository / "other" / "play1.gif").string(), f.Album() + "other/play1.gif"},
      {(repository / "other" / "play2.gif").string(), f.Album() + "other/play2.gif"},
      {(f.Root / "paper.jpg").string(), f.Album() + "other/paper.jpg"},
      {(f.Root / "gone" / "song.mp3").string(), f.Album() + "audio/song.mp3"}};
  EXPECT_EQ(copies, expected);
  EXPECT_TRUE(fs::is_regular_file(f.Album() + "index.htm"));

  // Without a copy hook the copy's own error is shown, and the build ends.
  f.Gallery.Hooks.CopyFile = nullptr;
  f.Messages.clear();
  f.Gallery.BuildAlbum();
  ASSERT_EQ(f.Messages.size(), 3u);
  EXPECT_TRUE(Has(f.Messages[0], "play2.gif")) << f.Messages[0];
  EXPECT_TRUE(Has(f.Messages[1], "song.mp3")) << f.Messages[1];
  EXPECT_EQ(f.Messages[2], kAlbumUpdatedText);

  // The presentation picture of a build stays when its source goes.
  s.Appearence.PresentationPicture = webtest::WritePicture(f.Root / "cover.jpg", 50, 40, 2);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const std::string cover = ReadFile(f.Album() + "other/cover.jpg");
  ASSERT_FALSE(cover.empty());
  fs::remove(f.Root / "cover.jpg");
  f.Messages.clear();
  const TWebBuildReport again = f.Gallery.BuildAlbum();
  ASSERT_EQ(again.Problems.size(), 1u) << "a presentation picture that is gone is named like any picture";
  EXPECT_TRUE(Has(again.Problems[0], "cover.jpg")) << again.Problems[0];
  EXPECT_EQ(ReadFile(f.Album() + "other/cover.jpg"), cover);
}

// The presentation picture's box is the picture box less the title lines; a
// large font on a small screen still gets a picture no higher than the box.
TEST(WebBuild, APresentationPictureIsMadeEvenWhenTheTitleLinesFillItsBox) {
  struct Case {
    int fontSize;
    int maxHeight;  // of the presentation picture
  };
  // Box heights: 241 + 15, 178 - 65, and 52 - 225 below the floor of 16.
  for (const Case c : {Case{9, 256}, Case{30, 113}, Case{72, 16}}) {
    TGalleryFixture f("coverbox");
    f.Add("one.jpg", 60, 40);
    TAllSettings& s = f.Gallery.Settings();
    s.ScreenSize = 2;
    s.Orientation = 1;
    s.ThumbnailSize = 200;
    s.Appearence.ThumbTitles = 1;
    s.Appearence.Page.FontSize = c.fontSize;
    s.Appearence.PicFrame = 0;
    s.Appearence.PresentationPicture = webtest::WritePicture(f.Root / "cover.png", 600, 800, 3);
    const TWebBuildReport r = f.Gallery.BuildAlbum();
    ASSERT_TRUE(r.Succeeded) << c.fontSize << ": " << r.Message << " " << r.Error;
    EXPECT_TRUE(r.Problems.empty()) << c.fontSize << ": " << r.Problems.front();
    TBitmap cover;
    CoreServices().LoadPictureIntoBitmap(cover, f.Album() + "other/cover.jpg");
    EXPECT_EQ(cover.Height(), c.maxHeight) << c.fontSize;
    EXPECT_GE(cover.Width(), c.maxHeight * 3 / 4 - 1) << c.fontSize;
    EXPECT_LE(cover.Width(), c.maxHeight * 3 / 4 + 1) << c.fontSize;
  }
}

// A coloured texture that does not load stops the build.
TEST(WebBuild, AColouredTextureThatDoesNotLoadStopsTheBuild) {
  TGalleryFixture f("badtexture");
  f.Add("one.jpg", 60, 40);
  std::ofstream(f.Root / "paper.jpg", std::ios::binary) << "not a picture";
  TAllSettings& s = f.Gallery.Settings();
  s.Appearence.Page.TextureFile = (f.Root / "paper.jpg").string();
  s.Appearence.TextureColored = 1;
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  EXPECT_FALSE(r.Succeeded);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_FALSE(fs::exists(f.Album() + "script/stile.css")) << "the build stopped before the style sheet";
}

// The thumbnails in a row, without the slide show, with framed cells.
TEST(WebBuild, AHorizontalMenuKeepsItsOwnForms) {
  TGalleryFixture f("rowforms");
  TAllSettings& s = f.Gallery.Settings();
  s.Orientation = 1;
  s.ThumbnailSize = 100;
  s.Appearence.SlideShow = 0;
  s.Appearence.ThumbTitles = 1;
  s.Appearence.ThumbFrame = 1;
  s.Appearence.ThumbBorders = 1;
  s.Appearence.Page.FontColor = RGB(0x12, 0x34, 0x56);
  f.Add("one.jpg", 300, 200).Title = "Sea <i>blue</i>";
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const std::string menu = ReadFile(f.Album() + "menu.htm");
  for (const char* line : {
           "<div align=center><center><table border=1 bordercolor=#123456 height=102 border=0 cellpadding=0 "
           "cellspacing=8>",
           " <td background= \"other/colorbkground.gif\" valign=\"middle\" align=\"center\"><a name=\"0\" "
           "href=\"pictures/one.htm\" target=\"principale\"> <img style=\" CURSOR: hand\" src= "
           "\"thumbnails/one.jpg\"  alt= \"Sea <i>blue</i>\" ></a></td>",
           " <td background= \"other/colorbkground.gif\" align=\"center\"><a href=\"pictures/one.htm\" "
           "target=\"principale\"><p class=ThumbTit style=\" CURSOR: hand\">Sea <i>blue</i></p></a></td>"})
    EXPECT_TRUE(Has(menu, std::string(line) + "\r\n")) << "lacks\n" << line << "\n" << menu;
}

// The memo's flash line says whether the flash fired (bit 0 of the EXIF
// flash value); the other bits tell the flash's mode and its return light.
TEST(WebBuild, TheMemoSaysFlashYesOnlyWhenTheFlashFired) {
  TGalleryFixture f("flash");
  f.Gallery.Settings().Appearence.UseMemo = 1;
  f.Gallery.Settings().Appearence.IncludeExif = 1;
  const struct {
    int flash;
    const char* line;
  } cases[] = {
      {0, "Flash: No<br>"},   // no flash
      {1, "Flash: Yes<br>"},  // fired
      {16, "Flash: No<br>"},  // switched off, did not fire
      {24, "Flash: No<br>"},  // automatic, did not fire
      {25, "Flash: Yes<br>"}, // automatic, fired
  };
  for (const auto& c : cases) {
    TWebPicItem& item = f.Add("flash" + std::to_string(c.flash) + ".jpg", 60, 40);
    TImagingIO io;
    io.ReadParamsFromFile(item.SourcePath);
    io.Params().EXIF_HASEXIF = true;
    io.Params().EXIF_FLASH = c.flash;
    ASSERT_TRUE(io.InjectJpegEXIF(item.SourcePath)) << item.SourcePath;
  }
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  for (const auto& c : cases) {
    const std::string memo = ReadFile(f.Album() + "memos/flash" + std::to_string(c.flash) + ".htm");
    EXPECT_TRUE(Has(memo, c.line)) << "flash " << c.flash << ":\n" << memo;
  }
}

// The memo's EXIF numbers are in the general format: fixed notation down to
// 0.00001, no exponent with "e-05".
TEST(WebBuild, TheMemoWritesExifNumbersInTheGeneralFormat) {
  TGalleryFixture f("exifnum");
  f.Gallery.Settings().Appearence.UseMemo = 1;
  f.Gallery.Settings().Appearence.IncludeExif = 1;
  const struct {
    double fnumber, aperture, focal, distance;
    std::vector<std::string> lines;
  } cases[] = {
      {2.8, 3, 50, 0.00002,
       {"FNumber: 2.8<br>", "Aperture Value: 3<br>", "Focal Length: 50<br>", "Subject Distance: 0.00002<br>"}},
      {0.00005, 0.5, 0.0001, 12.25,
       {"FNumber: 0.00005<br>", "Aperture Value: 0.5<br>", "Focal Length: 0.0001<br>",
        "Subject Distance: 12.25<br>"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TWebPicItem& item = f.Add("num" + std::to_string(i) + ".jpg", 60, 40);
    TImagingIO io;
    io.ReadParamsFromFile(item.SourcePath);
    io.Params().EXIF_HASEXIF = true;
    io.Params().EXIF_FNUMBER = cases[i].fnumber;
    io.Params().EXIF_APERTUREVALUE = cases[i].aperture;
    io.Params().EXIF_FOCALLENGTH = cases[i].focal;
    io.Params().EXIF_SUBJECTDISTANCE = cases[i].distance;
    ASSERT_TRUE(io.InjectJpegEXIF(item.SourcePath)) << item.SourcePath;
  }
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string memo = ReadFile(f.Album() + "memos/num" + std::to_string(i) + ".htm");
    for (const std::string& line : cases[i].lines) EXPECT_TRUE(Has(memo, line)) << line << " in\n" << memo;
  }
}

// What the build writes is, byte for byte, what MakePicture and
// MakeThumbnail make from the whole source: large JPEGs (odd sizes, turned)
// included, framed and shadowed. The list records the size after turning.
TEST(WebBuild, ExportedPicturesAndThumbnailsAreThoseMadeFromTheWholeSource) {
  struct {
    const char* Name;
    int W, H, Rotation;
  } const cases[] = {{"big.bmp", 1600, 1200, 0}, {"big.jpg", 2403, 1601, 0}, {"big.jpg", 2403, 1601, 1},
                     {"tall.jpg", 1201, 2399, 0}};
  for (const auto& c : cases) {
    TGalleryFixture f("exact");
    f.Gallery.Settings().FileFormat = 6;  // BMP: the exported bytes are the made ones
    f.Gallery.Settings().Appearence.ThumbFrame = 1;
    f.Gallery.Settings().Appearence.PicFrame = 1;
    f.Gallery.Settings().Appearence.ThumbDropShadow = 1;
    TWebPicItem& item = f.Add(c.Name, c.W, c.H, 1);
    item.Rotation = uint8_t(c.Rotation);
    const std::string source = item.SourcePath;
    ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
    const TWebPicItem& built = f.Gallery.PicList()[0];
    const bool turned = c.Rotation == 1 || c.Rotation == 2;
    EXPECT_EQ(built.PicWidth, turned ? c.H : c.W) << c.W << " x " << c.H << " turn " << c.Rotation;
    EXPECT_EQ(built.PicHeight, turned ? c.W : c.H);

    struct {
      std::string Exported;
      bool Thumbnail;
    } const outputs[] = {{built.WebPicPath, false}, {built.WebThumbPath, true}};
    for (const auto& o : outputs) {
      TBitmap exported, direct;
      CoreServices().LoadPictureIntoBitmap(exported, o.Exported);
      exported.SetPixelFormat(pf24bit);
      int w = 0, h = 0;
      if (o.Thumbnail)
        ASSERT_TRUE(f.Gallery.MakeThumbnail(nullptr, 0, direct, w, h, source, built.ThumbBoxWidth,
                                            built.ThumbBoxHeight, c.Rotation, true));
      else
        ASSERT_TRUE(f.Gallery.MakePicture(nullptr, 0, direct, w, h, source, built.MaxPicWidth, built.MaxPicHeight,
                                          c.Rotation, true));
      ASSERT_EQ(exported.Width(), direct.Width()) << o.Exported;
      ASSERT_EQ(exported.Height(), direct.Height()) << o.Exported;
      int differing = 0;
      for (int y = 0; y < direct.Height(); ++y)
        for (int x = 0; x < direct.Width() * 3; ++x) differing += exported.ScanLine(y)[x] != direct.ScanLine(y)[x];
      EXPECT_EQ(differing, 0) << c.Name << " turn " << c.Rotation << ": " << o.Exported;
    }
  }
}

// The export makes two passes, each moving the progress bar from 0 to the
// end and back to 0: the page pictures, then the thumbnails.
TEST(WebBuild, PicturesAndThumbnailsAreExportedInTwoPasses) {
  TGalleryFixture f("passes");
  f.Add("a.jpg", 60, 40);
  f.Add("b.jpg", 40, 60, 1);
  f.Add("c.jpg", 50, 50, 2);
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  for (const char* file : {"pictures/a.jpg", "pictures/b.jpg", "thumbnails/a.jpg", "thumbnails/b.jpg"})
    fs::remove(f.Album() + file);
  f.Gallery.PicList()[0].Exported = 0;
  f.Gallery.PicList()[1].Exported = 0;  // c stays exported: its turn only moves the bar
  std::vector<std::string> events;
  f.Gallery.Hooks.Progress = [&](int maximum, int position) {
    events.push_back(std::to_string(maximum) + ":" + std::to_string(position));
  };
  f.Gallery.Hooks.ProcessMessages = [&] {
    std::error_code ec;
    events.push_back(std::string(fs::exists(f.Album() + "thumbnails/a.jpg", ec) ? "T" : "-") +
                     (fs::exists(f.Album() + "pictures/b.jpg", ec) ? "P" : "-"));
  };
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
  EXPECT_EQ(r.PicturesExported, 2);
  EXPECT_EQ(r.ThumbnailsExported, 2);
  const std::vector<std::string> expected = {"2:0", "2:1", "--", "2:2", "-P", "2:3", "-P", "2:0",
                                             "2:0", "2:1", "TP", "2:2", "TP", "2:3", "TP", "2:0"};
  EXPECT_EQ(events, expected);
}

// A thumbnail with a source of its own is made from that source, turned
// with the picture: byte for byte the thumbnail MakeThumbnail makes of it.
TEST(WebBuild, ThumbnailOfItsOwnSourceIsMadeFromThatSource) {
  TGalleryFixture f("ownthumb");
  f.Gallery.Settings().FileFormat = 6;  // BMP: the exported bytes are the made ones
  f.Gallery.Settings().Appearence.ThumbFrame = 0;  // unframed: a thumbnail has its source's shape
  TWebPicItem& item = f.Add("page.bmp", 800, 600, 1);
  const std::string own = webtest::WritePicture(f.Root / "sources" / "own.bmp", 300, 500, 5);
  item.ThumbSourcePath = own;
  item.Rotation = 1;
  ASSERT_TRUE(f.Gallery.BuildAlbum().Succeeded);
  const TWebPicItem& built = f.Gallery.PicList()[0];
  TBitmap exported, direct, ofPage;
  CoreServices().LoadPictureIntoBitmap(exported, built.WebThumbPath);
  exported.SetPixelFormat(pf24bit);
  int w = 0, h = 0;
  ASSERT_TRUE(f.Gallery.MakeThumbnail(nullptr, 0, direct, w, h, own, built.ThumbBoxWidth, built.ThumbBoxHeight, 1,
                                      false));
  ASSERT_TRUE(f.Gallery.MakeThumbnail(nullptr, 0, ofPage, w, h, item.SourcePath, built.ThumbBoxWidth,
                                      built.ThumbBoxHeight, 1, false));
  ASSERT_EQ(exported.Width(), direct.Width());
  ASSERT_EQ(exported.Height(), direct.Height());
  EXPECT_NE(exported.Width() * 1000 + exported.Height(), ofPage.Width() * 1000 + ofPage.Height())
      << "the page picture's thumbnail has another shape";
  for (int y = 0; y < direct.Height(); ++y)
    ASSERT_EQ(0, memcmp(exported.ScanLine(y), direct.ScanLine(y), size_t(direct.Width()) * 3)) << "row " << y;
}

