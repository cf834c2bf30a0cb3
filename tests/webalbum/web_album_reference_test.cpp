// Built albums checked by independent tools: Debian's chromium opens them
// from disk and uses them (web_check/check_album.js over puppeteer-core),
// and the Nu Html Checker (vnu.jar) validates every page and the style
// sheet. The only errors allowed are those the album's own old page forms are
// made of (frames, presentational attributes, no doctype, "CURSOR: hand",
// unitless margins...), each listed below with the pages that have it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <cstdlib>
#include <set>

#include "web_fixture.h"

namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::TGalleryFixture;

namespace {

const std::string kCheckDir = VARDO_WEB_CHECK_DIR;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A short mono WAV file (silence), so that the music plays in the album.
void WriteWav(const fs::path& file) {
  const uint32_t samples = 800, dataSize = samples * 2;
  std::string h = "RIFF";
  auto u32 = [&h](uint32_t v) { for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xFF); };
  auto u16 = [&h](uint16_t v) { h += char(v & 0xFF); h += char(v >> 8); };
  u32(36 + dataSize);
  h += "WAVEfmt ";
  u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  h += "data";
  u32(dataSize);
  h += std::string(dataSize, '\0');
  std::ofstream(file, std::ios::binary) << h;
}

// An album with everything switched on that the pages can show. Titles and
// texts go into the pages as the user wrote them: with `userMarkup` they hold
// markup of their own (which then is the user's to get right).
void MakeAlbum(TGalleryFixture& f, int orientation, bool slideShow, bool userMarkup = true) {
  TAllSettings& s = f.Gallery.Settings();
  s.Album.AlbumTitle = userMarkup ? "Trip <to> \"Rome\" & Back" : "Trip to Rome & Back";
  s.Album.AuthorNote = "(c) <i>Anna</i> & Bob";
  s.Orientation = uint8_t(orientation);
  s.ThumbnailSize = 120;
  TAppearenceSettings& a = s.Appearence;
  a.UseMemo = 1;
  a.IncludeExif = 1;
  a.SlideShow = slideShow;
  a.ThumbTitles = 1;
  a.ThumbFrame = 1;
  a.ThumbBorders = 1;
  a.PicFrame = 1;
  a.ThumbDropShadow = 1;
  a.LinkToOriginal = orientation == 1;
  a.TextureMode = 0;
  a.Page.FontName = "Liberation Sans";
  a.Page.FontColor = RGB(40, 30, 90);
  a.Page.BackColor = RGB(250, 245, 225);
  a.Page.TextureFile = webtest::WritePicture(f.Root / "tex" / "paper texture.jpg", 64, 64, 5);
  a.PresentationPicture = webtest::WritePicture(f.Root / "cover.png", 640, 480, 4);
  a.PresentationText1 = "Ten days <b>in</b> Rome & around";
  a.PresentationText2 = "Second \"text\"";
  WriteWav(f.Root / "music one.wav");
  s.Audio.AudioList = {{"music one.wav", (f.Root / "music one.wav").string(), "", ""}};

  f.Add("forum one.jpg", 900, 600, 1).Title = userMarkup ? "Forum <b>&</b> \"steps\"" : "Forum & steps";
  f.Add("colosseum.jpg", 600, 900, 2).Rotation = 1;
  f.Add("x/forum one.jpg", 500, 400, 3).Title = "Caf\xC3\xA9 & gelato";
  TWebPicItem& last = f.Add("night.jpg", 400, 300, 4);
  last.QuickFix = 1;
  // EXIF texts with markup, written by an independent tool when it is there.
  if (testsupport::HaveTool("exiftool"))
    testsupport::RunCommand("exiftool -q -overwrite_original " +
                            Quote("-ImageDescription=<script>alert(1)</script> & <b>bold</b>") + " " +
                            Quote("-Make=Maker \"X\"") + " " + Quote(last.SourcePath));
  std::ofstream(fs::path(f.Gallery.StagingFolder) / "forum_one.txt")
      << (userMarkup ? "Line <one> & more\nLine two\n" : "Line <i>one</i> & more\nLine two\n");
  const TWebBuildReport r = f.Gallery.BuildAlbum();
  ASSERT_TRUE(r.Succeeded) << r.Message;
}

std::string Chromium() {
  for (const char* name : {"chromium", "chromium-browser"})
    if (testsupport::HaveTool(name)) return name;
  return {};
}

bool HaveNodeModule(const std::string& module) { return fs::exists(kCheckDir + "/node_modules/" + module); }

}  // namespace

TEST(WebAlbumReference, OpensFromDiskInChromiumAndTheSlideShowWorks) {
  const std::string chromium = Chromium();
  if (chromium.empty() || !testsupport::HaveTool("node") || !HaveNodeModule("puppeteer-core"))
    GTEST_SKIP() << "needs chromium, node and npm's puppeteer-core in " << kCheckDir
                 << " (scripts/install-deps.sh installs them)";
  std::string path;
  testsupport::RunCommand("command -v " + chromium, &path);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  for (int orientation : {0, 1}) {
    for (bool slideShow : {true, false}) {
      if (orientation == 1 && slideShow) continue;  // one horizontal album is enough
      TGalleryFixture f("chromium");
      MakeAlbum(f, orientation, slideShow);
      if (HasFatalFailure()) return;
      const std::string shot = (f.Root / "album.png").string();
      std::string out;
      const int rc = testsupport::RunCommand("cd " + Quote(kCheckDir) + " && node check_album.js " + Quote(f.Album()) +
                                                 " " + Quote(slideShow ? shot : "") + " " + Quote(path) +
                                                 (slideShow ? "" : " --no-slideshow"),
                                             &out);
      EXPECT_EQ(rc, 0) << "orientation " << orientation << ", slide show " << slideShow << ":\n" << out;
      // Every page of the album was reached.
      for (const char* page : {"index.htm", "menu.htm", "presentation.htm", "memoframe.htm", "pictures/night.htm",
                               "memos/forum_one.htm", "memos/night.htm"})
        EXPECT_NE(out.find(std::string("\"") + page + "\""), std::string::npos) << page << " not visited:\n" << out;
      if (slideShow) {
        EXPECT_NE(out.find("\"action\": \"stop\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"sound\": \"arrNews[0].aud loop=1\""), std::string::npos)
            << "the slide show's page holds the music the first thumbnail names:\n" << out;
        EXPECT_NE(out.find("\"memo\": \"memos/colosseum.htm\""), std::string::npos)
            << "the memo frame follows the second picture:\n" << out;
        EXPECT_TRUE(fs::file_size(shot) > 1000) << shot;
        if (const char* keep = std::getenv("VARDO_WEB_ALBUM_SHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
      }
    }
  }
}

TEST(WebAlbumReference, EveryPagePassesTheNuHtmlChecker) {
  const std::string jar = kCheckDir + "/node_modules/vnu-jar/build/dist/vnu.jar";
  if (!testsupport::HaveTool("java") || !fs::exists(jar))
    GTEST_SKIP() << "needs java (default-jre-headless) and npm's vnu-jar in " << kCheckDir;
  // Obsolete features the templates are made of: frames, and presentational
  // attributes of tables, cells, bodies and images.
  const std::set<std::string> allowedElements = {"frameset", "frame", "center"};
  const std::set<std::pair<std::string, std::string>> allowedAttributes = {
      {"a", "name"},           {"body", "alink"},        {"body", "background"},   {"body", "leftmargin"},
      {"body", "link"},        {"body", "topmargin"},    {"body", "vlink"},        {"div", "align"},
      {"img", "border"},       {"p", "align"},           {"table", "border"},      {"table", "bordercolor"},
      {"table", "cellpadding"}, {"table", "cellspacing"}, {"table", "height"},      {"table", "width"},
      {"td", "align"},         {"td", "background"},     {"td", "height"},         {"td", "valign"},
      {"td", "width"},         {"script", "language"}};
  // Errors of the album's page forms, by the page that has them ("" any page).
  struct Allowed {
    const char* page;
    const char* message;
  };
  const Allowed allowedMessages[] = {
      {"", "^Start tag seen without seeing a doctype first"},
      {"", "^CSS: \u201CCURSOR\u201D: \u201Chand\u201D is not a \u201Ccursor\u201D value"},
      {"", "^CSS: \u201Cmargin-(left|right)\u201D: only \u201C0\u201D can be a \u201Cunit\u201D"},
      // The picture of a picture page and the first page's picture.
      {"", "^An \u201Cimg\u201D element must have an \u201Calt\u201D attribute"},
      // The slide-show call in the thumbnails' unquoted onclick values.
      {"menu.htm", "^\u201C'\u201D in an unquoted attribute value"},
      {"menu.htm", "^Element \u201Chead\u201D is missing a required instance of child element \u201Ctitle\u201D"},
      {"menu.htm", "^Duplicate attribute \u201Cborder\u201D"},
      // <p style=" margin-left: 4; margin-right: 4; align="center">
      {"memoframe.htm", "^Quote \u201C\"\u201D in attribute name"},
      {"memoframe.htm", "^No space between attributes"},
      {"memoframe.htm", "^CSS: \u201Calign\u201D: Parse Error"},
      // The time list as the slide show writes it: "font-size: 9 pt" and a " >" before its first option.
      {"slideshow.htm", "^CSS: \u201Cfont-size\u201D: Too many values or values are not recognized"},
      {"slideshow.htm", "^Text not allowed in element \u201Cselect\u201D in this context"},
      // <img  border="0" " src=...>
      {"presentation.htm", "^Saw \u201C\"\u201D when expecting an attribute name"},
      {"presentation.htm", "^Quote \u201C\"\u201D in attribute name"},
  };
  auto allowedMessage = [&](const std::string& file, const QString& text) {
    for (const Allowed& a : allowedMessages) {
      const std::string page = a.page;
      if (!page.empty() && (file.size() < page.size() + 1 || file.compare(file.size() - page.size() - 1,
                                                                            std::string::npos, "/" + page) != 0))
        continue;
      if (QRegularExpression(QString::fromUtf8(a.message)).match(text).hasMatch()) return true;
    }
    return false;
  };
  for (int orientation : {0, 1}) {
    TGalleryFixture f("vnu");
    MakeAlbum(f, orientation, orientation == 0, false);
    if (HasFatalFailure()) return;
    std::string files;
    for (const auto& e : fs::recursive_directory_iterator(f.Album())) {
      const std::string ext = e.path().extension().string();
      if (ext == ".htm" || ext == ".css") files += " " + Quote(e.path().string());
    }
    std::string out;
    testsupport::RunCommand("java -jar " + Quote(jar) + " --format json --also-check-css" + files, &out);
    const size_t start = out.find('{');
    ASSERT_NE(start, std::string::npos) << out;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(start)));
    ASSERT_TRUE(doc.isObject()) << out;
    const QRegularExpression element(QString::fromUtf8("^The \u201C(\\w+)\u201D element is obsolete"));
    const QRegularExpression attribute(
        QString::fromUtf8("^The \u201C(\\w+)\u201D attribute on the \u201C(\\w+)\u201D element is obsolete"));
    int errors = 0;
    std::set<std::string> filesSeen;
    for (const QJsonValue& v : doc.object().value("messages").toArray()) {
      const QJsonObject m = v.toObject();
      const std::string file = m.value("url").toString().toStdString();
      filesSeen.insert(file);
      // Every error counts. This checker reports obsolete attributes as
      // warnings: those count too, and only the listed ones may appear.
      const QString text = m.value("message").toString();
      const bool obsoleteWarning = m.value("type").toString() == "info" &&
                                   m.value("subType").toString() == "warning" && text.contains("obsolete");
      if (m.value("type").toString() != "error" && !obsoleteWarning) continue;
      const auto e = element.match(text);
      if (e.hasMatch() && allowedElements.count(e.captured(1).toLower().toStdString())) continue;
      const auto a = attribute.match(text);
      if (a.hasMatch() &&
          allowedAttributes.count({a.captured(2).toLower().toStdString(), a.captured(1).toLower().toStdString()}))
        continue;
      if (allowedMessage(file, text)) continue;
      ++errors;
      ADD_FAILURE() << "orientation " << orientation << ": " << file << ":" << m.value("lastLine").toInt() << ": "
                    << text.toStdString() << "\n  " << m.value("extract").toString().toStdString();
    }
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(filesSeen.empty()) << out;
    // Texts with markup came out as text.
    const std::string memo = ReadFile(f.Album() + "memos/night.htm");
    EXPECT_EQ(memo.find("<script>alert"), std::string::npos) << memo;
    if (testsupport::HaveTool("exiftool")) {
      EXPECT_NE(memo.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &lt;b&gt;bold&lt;/b&gt;"), std::string::npos)
          << memo;
    }
    // The user's own markup stays markup.
    EXPECT_NE(ReadFile(f.Album() + "memos/forum_one.htm").find(">Line <i>one</i> & more</p>"), std::string::npos);
  }
}
