// The HTML pages of a web album: the frame set ("index.htm"), the thumbnails
// frame ("menu.htm"), the first page ("presentation.htm"), one page per
// picture, the description pages and the quick links ("memoframe.htm").
//
// The pages are written in the album's own old forms, which browsers show in
// their compatibility mode. Three things are written otherwise because the
// old forms no longer work: each page says it is UTF-8 (names and titles are
// UTF-8 text), file names in links are URL-encoded (a blank or "#" in a name
// would break the link), and the music is an "<audio>" element. Titles and
// texts the user wrote go in unchanged; texts read from picture files (EXIF)
// are escaped.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "browser/browser_utils.h"
#include "imageio/imaging_io.h"
#include "imageio/io_params.h"
#include "imaging/value_conversions.h"
#include "platform/string_list.h"
#include "webalbum/web_gallery.h"
#include "webalbum/web_text.h"

namespace {

// Converts the numbers in the markup (sizes, widths and picture indexes) to decimal text, for
// example 120 becomes "120".
std::string Str(int64_t v) { return std::to_string(v); }

// The page of a picture, relative to the "pictures/" folder.
std::string PageName(const TWebPicItem& item) { return UrlSegment(ChangeFileExt(item.WebPicName, ".htm")); }

// This is the short charset form, used by the frame set, the menu, the sub-pages and the quick
// links. The presentation page declares the same charset with the longer http-equiv meta line
// instead.
const std::string kCharset = "<meta charset=\"utf-8\">";

// A text the user wrote, as the page shows it.
std::string Plain(const std::string& text) { return ToValidUtf8(text); }

// The texture named by the settings, whether or not it reached the album.
std::string TextureUrl(const std::string& name) { return kWebTree.Other + UrlSegment(name); }

// "##0.####": up to four decimals, no trailing zeros.
std::string FormatExposure(double v) {
  // The buffer is plenty for four decimals of any exposure value. "%.4f" always gives a separator,
  // so the trimming below stops at it and cannot eat the integer part's zeros.
  char buffer[64];
  // Example: 2.0 prints as "2.0000", loses its zeros to become "2.", then loses the separator and
  // ends as "2". Likewise 0.5 gives "0.5000" and ends as "0.5". A value under 0.00005 prints as
  // "0.0000" and ends as "0".
  std::snprintf(buffer, sizeof buffer, "%.4f", v);
  std::string s = buffer;
  // A locale whose decimal separator is a comma would print "0,5000". Turning the comma into a dot
  // keeps the output the same in every locale and lets the dot test below find the separator.
  for (char& c : s)
    if (c == ',') c = '.';
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Dropping a bare trailing separator turns "2." into "2". It also means a whole number never
  // ends with a dot.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------

void TWebGallery::WriteIndexPage() const {
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  const std::string title = Plain(s.Album.AlbumTitle);
  // Title lines take room only in the horizontal layout, where they form a row under the
  // thumbnails. In the vertical layout they share the column with the thumbnails, so no extra
  // height is added.
  const int e = (a.ThumbTitles && s.Orientation == 1) ? GetTitleLineHeight() : 0;
  // The two empty strings become blank lines in the saved page.
  std::vector<std::string> l = {"<html>",
                                "<head>",
                                kCharset,
                                "",
                                "",
                                "<meta name=description content=\"" + title + "\">",
                                "<meta name=keywords content=\"Web Album created by " + Plain(ProgramText) + " \">",
                                "<Title>" + title + "</Title>"};
  // Orientation 1 puts the menu strip on top (rows=), and any other value puts it at the left
  // (cols=). The strip is sized to fit one thumbnail plus its title line and 40 pixels. Example:
  // ThumbnailSize 120 and a title line of 16 give "rows=176,*".
  l.push_back(std::string(s.Orientation == 1 ? "<frameset rows=" : "<frameset cols=") +
              Str(s.ThumbnailSize + e + 40) +
              ",* framespacing=0 border=0 frameborder=0><frame name=menu_frame target=principale src=menu.htm "
              "marginwidth=0 marginheight=0 scrolling=auto>");
  // With memos on, the area under or beside the menu is split again: the main frame takes the rest
  // and the memo frame takes GetMemoFrameWidth() pixels.
  if (a.UseMemo)
    l.push_back("<frameset cols=\"*," + Str(GetMemoFrameWidth()) + "\" framespacing=0 border=0 frameborder=0>");
  // The frame names "menu_frame", "principale" and "memo" are the targets that the links on the
  // other pages use.
  l.push_back("<frame name=principale src=presentation.htm scrolling=no marginwidth=0 marginheight=0 target=principale>");
  if (a.UseMemo) {
    l.push_back("<frame name=\"memo\" src=\"memoframe.htm\"  marginwidth=0 marginheight=0>");
    // This closes only the inner frame set. The outer one is closed together with the html element
    // below.
    l.push_back("</frameset>");
  }
  l.insert(l.end(), {"</frameset>", "</html>"});
  SaveTextLines(Folder("") + "index.htm", l);
}

void TWebGallery::WriteMenuPage(const TWebPicList& list) const {
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  const bool horizontal = s.Orientation == 1;
  // In slide show mode a thumbnail calls the ingrandisci script in the menu frame instead of
  // opening its picture page in the main frame.
  const bool slide = a.SlideShow != 0;
  const std::string font = ColorToHtml(a.Page.FontColor);
  // When framing is on, each cell gets the colour background image; otherwise the background
  // attribute is left empty.
  const std::string cell = a.ThumbFrame ? "\"other/colorbkground.gif\"" : "\"\"";
  std::vector<std::string> l = {"<html>",
                                "<head>",
                                kCharset,
                                "<link href=script/stile.css rel=stylesheet type=text/css>",
                                "<script type=text/javascript language=JavaScript src=script/picdata.js></script>",
                                "<script type=text/javascript language=JavaScript src=script/audio.js></script>",
                                "<script type=text/javascript language=JavaScript src=script/video.js></script>",
                                "",
                                "<script type=text/javascript language=JavaScript>",
                                "",
                                "",
                                "function audiodammi() {",
                                "var audio = \"\";",
                                "audio = Math.round(Math.random() * (audNews.length-1));",
                                "var audText =' <audio src=\"' +audNews[audio].aud +'\" autoplay></audio>';",
                                "return audText;",
                                "}",
                                "</script>"};
  // The audio script is called only when music is configured. audiodammi rounds a random number
  // times (length-1), so it picks an index from 0 to length-1 of audNews.
  if (!s.Audio.AudioList.empty()) {
    l.push_back("<script type=text/javascript language=javascript>document.write(audiodammi());");
    l.push_back("</script>");
  }
  l.insert(l.end(), {"<base target=principale>", "</head>"});
  // The menu gets the texture in modes 0, 1 and 4. The presentation page uses modes 0, 2, 3 and 4,
  // and the sub-pages and quick links use 0 and 2.
  if (a.TextureMode == 0 || a.TextureMode == 1 || a.TextureMode == 4)
    l.push_back("<body background=\"" + TextureUrl(TextureName()) + "\" topmargin=0 leftmargin=0>");
  else
    l.push_back("<body topmargin=0 leftmargin=0>");
  const std::string border = a.ThumbBorders ? "1" : "0";
  // The horizontal layout builds one row of thumbnails and then an optional row of titles. The
  // vertical layout builds one row per thumbnail, followed by that thumbnail's title row.
  if (horizontal) {
    l.push_back("<div align=center><center><table border=" + border + " bordercolor=" + font +
                " height=" + Str(s.ThumbnailSize + 2) + " border=0 cellpadding=0 cellspacing=8>");
    l.push_back("<tr>");
  } else {
    l.push_back("<div align=center><center><table border=" + border + " bordercolor=" + font +
                " width=" + Str(s.ThumbnailSize + 2) + "  cellpadding=0 cellspacing=8>");
  }
  const int n = int(list.size());
  // The first two arguments are 1-based and the array index is 0-based. Example: k = 0 gives
  // ingrandisci('script/picdata.js','1','1','arrNews[0].aud').
  auto slideCall = [](int k) {
    return "ingrandisci('script/picdata.js','" + Str(k + 1) + "','" + Str(k + 1) + "','arrNews[" + Str(k) + "].aud')";
  };
  // menu.htm sits in the album root, so a picture page is reached through the pictures folder.
  auto pageLink = [&](int k) { return kWebTree.Pictures + PageName(list[size_t(k)]); };
  // The thumbnail's link and picture; `gap` is the blank before "alt=".
  auto thumbLink = [&](int k, const char* gap) {
    const TWebPicItem& p = list[size_t(k)];
    const std::string img = "<img style=\" CURSOR: hand\" src= \"" + kWebTree.Thumbnails + UrlSegment(p.WebThumbName) +
                            "\"" + gap + "alt= \"" + Plain(p.Title) + "\" ></a>";
    // The anchor is named with the item's 0-based index.
    if (slide) return "<a name=\"" + Str(k) + "\" onclick=" + slideCall(k) + " target=menu_frame>" + img;
    return "<a name=\"" + Str(k) + "\" href=\"" + pageLink(k) + "\" target=\"principale\"> " + img;
  };
  auto titleLink = [&](int k, const char* pad) {
    const std::string text =
        "<p class=ThumbTit style=\" CURSOR: hand\">" + std::string(pad) + list[size_t(k)].ThumbTitle + pad + "</p></a>";
    if (slide) return "<a onclick=" + slideCall(k) + " target=menu_frame>" + text;
    return "<a href=\"" + pageLink(k) + "\" target=\"principale\">" + text;
  };
  for (int k = 0; k < n; ++k) {
    if (horizontal) {
      // Each picture takes one cell of the single thumbnail row, in list order.
      l.push_back(" <td background= " + cell + " valign=\"middle\" align=\"center\">" + thumbLink(k, "  ") + "</td>");
    } else {
      l.push_back("<tr><td background= " + cell + " align=\"center\">" + thumbLink(k, slide ? " " : "  ") +
                  "</td></tr>");
      if (a.ThumbTitles)
        l.push_back(" <tr><td background= " + cell + " align=\"center\">" + titleLink(k, " ") + "</td></tr>");
    }
  }
  // Titles go in a second row after all the thumbnails, with one cell per picture in the same
  // order. Because of this, title k sits under thumbnail k.
  if (horizontal) {
    l.push_back("</tr>");
    if (a.ThumbTitles) {
      l.push_back("<tr>");
      for (int k = 0; k < n; ++k)
        l.push_back(" <td background= " + cell + " align=\"center\">" + titleLink(k, "") + "</td>");
      l.push_back("</tr>");
    }
  }
  l.insert(l.end(), {"</table>", "</center>", "</div>", "</body>", "</html>"});
  SaveTextLines(Folder("") + "menu.htm", l);
}

void TWebGallery::WritePresentationPage() const {
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  const std::string title = Plain(s.Album.AlbumTitle);
  // The charset is declared through http-equiv here, not with kCharset.
  std::vector<std::string> l = {"<html>",
                                "<head>",
                                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
                                "<meta name=description content=\"" + title + "\">",
                                "<meta name=keywords content=\"Web Album created by " + Plain(ProgramText) + " \">",
                                "<link href=script/stile.css rel=stylesheet type=text/css>",
                                "<title>" + title + "</title>",
                                "<base target=\"principale\">",
                                "</head>"};
  const int mode = a.TextureMode;
  if (mode == 0 || mode == 2 || mode == 3 || mode == 4)
    l.push_back("<body background=\"" + TextureUrl(TextureName()) + "\" topmargin=\"0\" leftmargin=\"0\">");
  else
    l.push_back("<body topmargin=\"0\" leftmargin=\"0\">");
  l.insert(l.end(), {"<div align=\"center\">", "<center>",
                     "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100% >", "<tr>",
                     "<td height=\"25\"></td>", "</tr>", "<tr>",
                     "<td><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100%><tr><td> <p "
                     "class=AlbumTit> " +
                         title + "</p></td></tr></table></td>",
                     "</tr>", "<tr>", "<td height=30px></td>", "</tr>"});
  // The picture row appears only when a presentation picture is set. Its source is the name the
  // picture has in the album's other folder (PresentationName), not the name from the settings.
  if (!a.PresentationPicture.empty()) {
    l.insert(l.end(), {"<tr>", "<td>", "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100%>",
                       "<tr><td align=\"center\"><img  border=\"0\" \" src=\"" + kWebTree.Other +
                           UrlSegment(PresentationName()) + "\"></td></tr>",
                       "</table>", "</td>", "</tr>"});
  }
  // Each of the two presentation texts gets its own centred row, and an empty text adds no row.
  for (const std::string* text : {&a.PresentationText1, &a.PresentationText2}) {
    if (text->empty()) continue;
    l.insert(l.end(), {"<tr>", "<td align=\"center\"> " + WrapPage(*text, " ", 100) + " </td>", "</tr>"});
  }
  // The author note and the program line come after the table. The four empty strings at the end
  // become trailing blank lines.
  l.insert(l.end(), {"</table>", "</center>", "</div>", "<p  class=AlbumCopyright>" + Plain(s.Album.AuthorNote) + "</p>",
                     "<p  class=AlbumSoftware><a href=\"" + Plain(MakerAddress) +
                         "\" target=\"_blank\">Album Created with " + Plain(ProgramText) + "</a></p>",
                     "</body>", "</html>", "", "", "", ""});
  SaveTextLines(Folder("") + "presentation.htm", l);
}

namespace {

// The body line of the pages in "pictures/" and "memos/".
std::string SubPageBody(const TAppearenceSettings& a, const std::string& texture) {
  // Sub-pages lie one folder below the root, so the texture and the stylesheet are reached through
  // "../". Only modes 0 and 2 give them a texture.
  if (a.TextureMode == 0 || a.TextureMode == 2)
    return "<body background=\"../" + TextureUrl(texture) + "\" topmargin=\"0\" leftmargin=\"0\">";
  return "<body topmargin=\"0\" leftmargin=\"0\">";
}

// The head lines of the sub-pages, up to "</head>".
std::vector<std::string> SubPageHead(const std::string& title) {
  // The stylesheet path carries "../" because these pages are saved in "pictures/" and "memos/".
  return {"<html>", "<head>", kCharset, "<link href=../script/stile.css rel=stylesheet type=text/css>",
          "<title>" + title + "</title>", "</head>"};
}

}  // namespace

void TWebGallery::WritePicturePage(const std::string& pagePath, const std::string& pictureLink, int index,
                                   const TWebPicList& list) const {
  // The list must not be empty and index must be inside it, because the first, current and last
  // items are read without checks.
  const TAppearenceSettings& a = Settings().Appearence;
  const int n = int(list.size());
  std::vector<std::string> l = SubPageHead("Original Picture");
  l.insert(l.end(), {"", "", "", SubPageBody(a, TextureName()),
                     "<center><table width=100% height=2% border=\"0\" cellpadding=0 cellspacing=0 >", "<tr>"});
  // A cell whose target is absent stays as an empty 25% cell, so the other arrows keep their
  // places. The links are bare page names because every picture page lives in the same folder.
  auto cell = [&](const char* align, bool present, int target, const char* icon, const char* alt) {
    l.push_back(std::string("<td width=25% align=\"") + align + "\" valign=\"middle\">");
    if (present) {
      l.push_back("<a   href=\"" + PageName(list[size_t(target)]) + "\">");
      l.push_back(std::string("<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/") + icon + "\" alt=\"" + alt +
                  "\">");
      l.push_back("</a>");
    }
    l.push_back("</td>");
  };
  // Example: n = 5 and index = 0 give links to pages 0, 1 and 4 with no Previous. With n = 1,
  // First and Last both point to the page itself and neither Previous nor Next appears.
  cell("right", true, 0, "gotofirst.gif", "Go to First");
  cell("right", index > 0, index - 1, "back.gif", "Previous");
  cell("left", index < n - 1, index + 1, "forward.gif", "Next");
  cell("left", true, n - 1, "gotoend.gif", "Go to Last");
  const TWebPicItem& p = list[size_t(index)];
  l.insert(l.end(), {"</tr>", "</table></center>",
                     "<center><table width=100% height=2% border=\"0\" cellpadding=0 cellspacing=0 >", "<tr>",
                     "<td width=100% align=\"center\" valign=\"middle\">", "<b>" + Plain(p.Title) + "</b>", "</td>",
                     "</tr>", "</table></center>"});
  // Each side of the picture is compared with its allowed maximum, and max(1, ...) keeps a zero
  // maximum from dividing by zero. Example: 800x600 against 1000x1000 gives x = 0.8 and y = 0.6,
  // so the width is fixed at 94%. A 600x800 picture gives y > x, so the height is fixed at 86%.
  const float x = float(p.PicWidth) / float(std::max(1, p.MaxPicWidth));
  const float y = float(p.PicHeight) / float(std::max(1, p.MaxPicHeight));
  if (x >= y)
    l.push_back("<center><img  width=94%   src=\"" + pictureLink + "\"></center>");
  else
    l.push_back("<center><img  height=86%  src=\"" + pictureLink + "\"></center>");
  l.insert(l.end(), {"</body>", "</html>"});
  SaveTextLines(pagePath, l);
}

namespace {

// The EXIF lines of a JPEG source. The values come from the picture file, not
// from the user, so they are escaped: a description holding markup or a
// script stays text.
void AppendExifBlock(std::vector<std::string>& l, const std::string& source) {
  // The EXIF values are read from the source picture itself, not from the album copy.
  TImagingIO io;
  io.ReadParamsFromFile(source);
  const TIOParamsVals& e = io.Params();
  l.push_back("<p style=\"margin-left: 4; margin-right: 4\">");
  l.push_back("<b>Exif Data: </b><br>");
  // A file without EXIF gets a single "No data found" line under the heading.
  if (e.EXIF_HASEXIF) {
    auto line = [&](const std::string& caption, const std::string& value) {
      l.push_back(caption + HtmlText(value) + "<br>");
    };
    line("Exif Version: ", e.EXIF_EXIFVERSION);
    line("Date: ", e.EXIF_DATETIME);
    line("Copyright: ", e.EXIF_COPYRIGHT);
    line("Description: ", e.EXIF_IMAGEDESCRIPTION);
    // Make and model are joined with a blank and escaped as a single value.
    line("Camera: ", e.EXIF_MAKE + " " + e.EXIF_MODEL);
    // Bit 0 says whether the flash fired; the other bits tell its mode and
    // return light (16 alone is "off, did not fire").
    l.push_back((e.EXIF_FLASH & 1) != 0 ? "Flash: Yes<br>" : "Flash: No<br>");
    // Numbers in the general format: fixed down to 0.00001, "1E20" beyond.
    line("FNumber: ", FloatToStrDot(e.EXIF_FNUMBER));
    // The exposure time uses FormatExposure, which gives up to four decimals with trailing zeros
    // trimmed. The other numbers use the general format.
    line("Exposure Time: ", FormatExposure(e.EXIF_EXPOSURETIME));
    line("Aperture Value: ", FloatToStrDot(e.EXIF_APERTUREVALUE));
    line("Focal Length: ", FloatToStrDot(e.EXIF_FOCALLENGTH));
    line("Subject Distance: ", FloatToStrDot(e.EXIF_SUBJECTDISTANCE));
    line("Comments: ", e.EXIF_USERCOMMENT);
  } else {
    l.push_back("No data found <br>");
  }
  l.push_back("</p>");
}

}  // namespace

void TWebGallery::WriteMemoPage(const std::string& textFile, const std::string& pagePath, int index,
                                const TWebPicList& list) const {
  const TAppearenceSettings& a = Settings().Appearence;
  // index must lie inside list.
  const TWebPicItem& p = list[size_t(index)];
  const std::string font = ColorToHtml(a.Page.FontColor);
  TStringList text;
  // Every line of the text file becomes one justified paragraph. An empty file leaves only the
  // title.
  text.LoadFromFile(textFile);
  std::vector<std::string> l = SubPageHead("Memo Information");
  l.push_back(SubPageBody(a, TextureName()));
  l.insert(l.end(), {"<center><table width=100% height=100% border=\"0\" bordercolor=\"" + font +
                         "\" bordercolorlight=\"" + font + "\" bordercolordark=\"" + font +
                         "\" cellpadding=0 cellspacing=0 >",
                     "<tr><td height=40 width=100% align=center valign=\"middle\">", "</td></tr>",
                     "<tr><td width=100% valign=\"middle\">", "<p class= picTit ><b>" + Plain(p.Title) + "</b></p><br>"});
  for (const std::string& line : text)
    l.push_back("<p class=MemoJustified style=\"margin-left: 4; margin-right: 4\">" + Plain(line) + "</p>");
  // EXIF is added only when it is enabled and the source has a JPEG extension. Other formats get
  // no EXIF block and no "No data found" line.
  if (a.IncludeExif && IsJpegExt(ExtractFileExt(p.SourcePath))) AppendExifBlock(l, p.SourcePath);
  l.insert(l.end(), {"</td></tr></table></center>", "</body>", "</html>"});
  SaveTextLines(pagePath, l);
}

void TWebGallery::WriteEmptyMemoPage(const std::string& pagePath, int index, const TWebPicList& list) const {
  const TAppearenceSettings& a = Settings().Appearence;
  const TWebPicItem& p = list[size_t(index)];
  std::vector<std::string> l = SubPageHead("Memo Information");
  l.insert(l.end(), {"", "", "", SubPageBody(a, TextureName()),
                     "<center><table width=100% height=100% border=\"0\" cellpadding=0 cellspacing=0 >",
                     "<tr><td height=40 width=100% align=center valign=\"middle\">", "</td></tr>"});
  // With EXIF enabled but a non-JPEG source, this writes an empty row, without even the title.
  // With EXIF disabled, the row reads "(No Information)".
  if (a.IncludeExif) {
    l.insert(l.end(), {"<tr>", "<td>"});
    if (IsJpegExt(ExtractFileExt(p.SourcePath))) {
      l.push_back("<p class= picTit ><b>" + Plain(p.Title) + "</b></p><br>");
      AppendExifBlock(l, p.SourcePath);
    }
    l.insert(l.end(), {"</td>", "</tr>"});
  } else {
    l.insert(l.end(), {"<tr><td width=100% align=center valign=\"middle\">", "(No Information)", "</td></tr>"});
  }
  l.insert(l.end(), {"</table></center>", "</body>", "</html>"});
  SaveTextLines(pagePath, l);
}

// This page is saved in the root like index.htm, so the texture needs no "../" prefix. Each link
// goes through the pictures folder and opens in the "principale" frame.
void TWebGallery::WriteQuickLinksPage(const std::string& pagePath, const TWebPicList& list) const {
  const TAppearenceSettings& a = Settings().Appearence;
  std::vector<std::string> l = {"<html>",
                                "<head>",
                                kCharset,
                                "<link href=script/stile.css rel=stylesheet type=text/css>",
                                "<title>Memo Information</title>",
                                "</head>",
                                "",
                                "",
                                ""};
  // The texture rule is the same as for the sub-pages: modes 0 and 2 only.
  if (a.TextureMode == 0 || a.TextureMode == 2)
    l.push_back("<body background=\"" + TextureUrl(TextureName()) + "\" topmargin=\"0\" leftmargin=\"0\">");
  else
    l.push_back("<body topmargin=\"0\" leftmargin=\"0\">");
  l.insert(l.end(), {"<center><table width=100% height=100% border=\"0\" cellpadding=0 cellspacing=0 >",
                     "<tr><td width=100% height=100% valign=\"middle\">",
                     "<p style=\" margin-left: 4; margin-right: 4; align=\"center\">", "Quick Links: <br> ", "<br> ",
                     "<br> ", "</p>"});
  // There is one bold link per picture, in list order, showing the item's LinkTitle as stored.
  for (const TWebPicItem& p : list)
    l.push_back("<b><a href=\"" + kWebTree.Pictures + PageName(p) +
                "\" target=\"principale\" class= Memoalignedleft style=\" margin-left: 4; margin-right: 4; CURSOR: "
                "hand\" >" +
                p.LinkTitle + "</a></b> <br>");
  l.insert(l.end(), {"</td></tr></table></center>", "</body>", "</html>"});
  SaveTextLines(pagePath, l);
}
