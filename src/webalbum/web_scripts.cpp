// The scripts, style sheet and small pictures of a web album: the picture
// table of the slide show ("picdata.js"), the music table ("audio.js"), the
// slide-show engine with the album's own functions ("video.js") and the page
// it runs in, the style sheet ("stile.css"), and the icons tinted in the
// album's colours, the colour bars, the texture and the presentation picture.
//
// Every value is escaped for the place it goes: titles are JavaScript string
// literals (their markup stays markup, as on the pages), file names are URL
// segments. The slide show runs in a page of its own ("slideshow.htm"): a
// page cannot write into another frame's document when the album is opened
// from disk.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pixel/bitmap_editor.h"
#include "pixel/pixel_conventions.h"
#include "platform/bitmap.h"
#include "platform/core_services.h"
#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "webalbum/web_gallery.h"
#include "webalbum/web_text.h"

namespace fs = std::filesystem;

namespace {

// The icons of the repository's "other/" folder that take the font colour.
constexpr const char* kTintedIcons[] = {"back.gif", "forward.gif", "gotoend.gif", "gotofirst.gif",
                                        "stop.gif", "start.gif",   "gohome.gif"};
constexpr const char* kOptionalTintedIcon = "bar.gif";
constexpr const char* kPlayIcons[] = {"play1.gif", "play2.gif"};

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string Str(int64_t v) { return std::to_string(v); }

// The bytes of a file; EFOpenError when it cannot be opened.
std::string ReadWholeFile(const std::string& path) {
  std::error_code ec;
  std::ifstream in;
  if (!fs::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw EFOpenError("Cannot open file \"" + path + "\"");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EFOpenError("Cannot read file \"" + path + "\"");
  return data;
}

// A JavaScript string literal (double quotes) holding a URL or HTML text.
std::string Quoted(std::string_view text) { return "\"" + JsString(text) + "\""; }

// Saves through the core's writer; false when it could not.
bool SaveBy(TBitmap& bmp, const std::string& path, int quality, bool progressive, bool dither, bool transparent) {
  const auto& save = CoreServices().SaveBitmapByExtension;
  return save && save(bmp, path, quality, progressive, dither, transparent, 8);
}

// Quality 100, transparent colour from pixel (0, 0), no dithering: the icons.
bool SaveIcon(TBitmap& bmp, const std::string& path) { return SaveBy(bmp, path, 100, false, false, true); }
// Quality 80, dithered, progressive: the colour bars and the presentation picture.
bool SavePlain(TBitmap& bmp, const std::string& path) { return SaveBy(bmp, path, 80, true, true, false); }

TColor Lighten(TColor c, int amount) {
  auto up = [amount](int v) { return std::min(255, v + amount); };
  return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

}  // namespace

// ---------------------------------------------------------------------------

std::string TWebGallery::TextureName() const {
  const std::string& file = Settings().Appearence.Page.TextureFile;
  return file.empty() ? std::string() : ExtractFileName(file);
}

std::string TWebGallery::PresentationName() const {
  const std::string& file = Settings().Appearence.PresentationPicture;
  return file.empty() ? std::string() : ChangeFileExt(ExtractFileName(file), ".jpg");
}


void TWebGallery::WritePicDataScript(const TWebPicList& list) const {
  std::vector<std::string> l;
  const int n = int(list.size());
  l.insert(l.end(), {"// variables to set", "var Last=" + Str(n - 1) + ";", "var First=1;",
                     "var PicDir=\"" + kWebTree.Pictures + "\";", "var IconDir=\"" + kWebTree.Thumbnails + "\";",
                     "var memoDir=\"" + kWebTree.Memos + "\";", ""});
  l.insert(l.end(),
           {"function articleArr(buttongif,cmdPlay,cmdStop,cmdGoToFirst,cmdGoToLast,cmdStepBack,cmdStepForward,"
            "picFileName,",
            "picTitle,keyword,picWidth,picHeigth,picThumbFileName,picMemofilename,picOrigUrl){",
            "this.img1 = buttongif;", "this.url = cmdPlay;", "this.url1 = cmdStop;", "this.url2 = cmdGoToFirst;",
            "this.url3 = cmdGoToLast;", "this.url4 = cmdStepBack;", "this.url5 = cmdStepForward;",
            "this.img = picFileName;", "this.title = picTitle;", "this.key = keyword;", "this.width = picWidth;",
            "this.heigth = picHeigth;", "this.ico = picThumbFileName;", "this.memo = picMemofilename;",
            "this.orig = picOrigUrl;", "}", ""});
  l.insert(l.end(), {"function _Runpage(i,j){",
                     "var result = \"javascript:runPage(\"+ i + \",\" + j + \",\" + \"tempo.value)\";",
                     "return result;", "}", ""});
  l.insert(l.end(), {"function _Ferma(i,j){",
                     "var result = \"javascript:ferma(\"+ i + \",\" + j + \",\" + \"tempo.value)\";", "return result;",
                     "}", "", ""});
  l.insert(l.end(), {"function _LinkOriginal(argument){",
                     "var result = \"javascript:window.open(\"+ argument + \",'memo_frame')\";", "return result;",
                     "}", ""});

  auto table = [&](const std::string& name, auto&& entry) {
    l.push_back("var " + name + " = new Array();");
    l.push_back("");
    for (int k = 0; k < n; ++k) l.push_back(name + "[" + Str(k) + "] = " + entry(list[size_t(k)]) + ";");
    l.insert(l.end(), {"", ""});
  };
  auto stem = [](const TWebPicItem& p) { return ChangeFileExt(p.WebPicName, ""); };
  table("arrHtmPicNamesOrig", [&](const TWebPicItem& p) { return "PicDir+" + Quoted(UrlSegment(stem(p) + ".htm")); });
  table("arrPicNamesOrig", [&](const TWebPicItem& p) {
    return "PicDir+" + Quoted(UrlSegment(stem(p) + "_or" + ExtractFileExtension(p.WebPicName)));
  });
  table("arrPicNames", [](const TWebPicItem& p) { return "PicDir+" + Quoted(UrlSegment(p.WebPicName)); });
  table("arrIconNames", [](const TWebPicItem& p) { return "IconDir+" + Quoted(UrlSegment(p.WebThumbName)); });
  // Titles are shown as the pages show them, markup included; the string
  // literal only keeps them from ending the string or the script.
  table("arrTitles", [](const TWebPicItem& p) { return Quoted(p.Title); });
  table("arrShortTitles", [](const TWebPicItem& p) { return Quoted(p.ThumbTitle); });
  table("arrMemos", [](const TWebPicItem& p) {
    return "memoDir+" + Quoted(UrlSegment(ChangeFileExt(ExtractFileName(p.MemoFile), ".htm")));
  });
  // The sizes follow without empty lines.
  for (const char* name : {"arrWidths", "arrHeights"}) {
    l.push_back(std::string("var ") + name + " = new Array();");
    for (int k = 0; k < n; ++k) {
      const TWebPicItem& p = list[size_t(k)];
      l.push_back(std::string(name) + "[" + Str(k) + "] = " + Str(name[3] == 'W' ? p.PicWidth : p.PicHeight) + ";");
    }
  }

  const std::string tabs = "\t\t\t\t\t";
  l.insert(l.end(),
           {"var arrNews = new Array();", "",
            "arrNews[0] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),_Ferma(First,First),"
            "_Runpage(First,First), _Runpage(Last+1,Last+1) ,",
            tabs + "_Runpage(First,First),_Runpage(First+1,First+1),arrPicNames[First-1],arrTitles[First-1],\"foto\","
                   "\"\",\"\",arrIconNames[First-1],arrMemos[First-1],_LinkOriginal(arrPicNamesOrig[First-1]));",
            "for (var i=First; i< Last; i++){",
            "arrNews[i] = new articleArr(\"other/play1.gif\",_Runpage(i+1,Last+1),_Ferma(i+1,i+1),_Runpage(1,1), "
            "_Runpage(Last+1,Last+1) ,",
            tabs + "_Runpage(i,i),_Runpage(i+2,i+2),arrPicNames[i],arrTitles[i],\"foto\",\"\",\"\",arrIconNames[i],"
                   "arrMemos[i],_LinkOriginal(arrPicNamesOrig[i]));",
            "}",
            "arrNews[Last] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),_Ferma(Last+1,Last+1),"
            "_Runpage(First,First), _Runpage(Last+1,Last+1) ,",
            tabs + "_Runpage(Last,Last),_Runpage(Last+1,Last+1),arrPicNames[Last],arrTitles[Last],\"foto\",\"\",\"\","
                   "arrIconNames[Last],arrMemos[Last],_LinkOriginal(arrPicNamesOrig[Last]));",
            ""});
  SaveTextLines(Folder(kWebTree.Script) + "picdata.js", l);
}

void TWebGallery::WriteAudioScript(const TWebAudioList& list) const {
  std::vector<std::string> l = {"function audioArr(aud0) {", "this.aud = aud0;", "}", "", "var audNews = new Array();"};
  for (size_t j = 0; j < list.size(); ++j)
    l.push_back("audNews[" + Str(int64_t(j)) + "] = new audioArr(" +
                Quoted(kWebTree.Audio + UrlSegment(list[j].AudioWebName)) + ");");
  l.push_back("");
  SaveTextLines(Folder(kWebTree.Script) + "audio.js", l);
}

void TWebGallery::WriteVideoScript() const {
  const TAllSettings& s = Settings();
  const TAppearenceSettings& a = s.Appearence;
  const std::string back = ColorToHtml(a.Page.BackColor);
  const std::string font = ColorToHtml(a.Page.FontColor);
  const bool memo = a.UseMemo != 0;
  const bool fit = a.FitToScreen != 0;
  const bool texturedNavigator = a.TextureMode == 0 || a.TextureMode == 2;
  int maxW = 0, maxH = 0;
  GetMaxPictureSize(maxW, maxH);

  // The repository's slide-show engine is copied over the album's script as
  // it is, and the album's functions are appended. Without the repository's
  // engine the album's own "video.js" of an earlier build is extended; when
  // there is none either, opening it raises the file error that stops the
  // build.
  const std::string target = Folder(kWebTree.Script) + "video.js";
  const std::string repository = RepositoryFolder + "script/video.js";
  if (Exists(repository)) CopyFileReplacing(repository, target);
  std::string text = ReadWholeFile(target);

  std::vector<std::string> l;
  l.insert(l.end(), {"function ingrandisci(z,iniz,stop,start) {",
                     "var newWindow = window.open('slideshow.htm?' + iniz + ',' + stop + ',' + encodeURIComponent(start),"
                     "'principale');",
                     "if (newWindow) newWindow.focus();", "}"});
  l.insert(l.end(), {"function writeArticle(elt) {", "var max_PicW=" + Str(maxW) + ";", "var max_PicH=" + Str(maxH) + ";",
                     "var ratioX=0;", "var ratioY=0;"});
  if (memo) l.push_back("window.open(arrNews[elt].memo,'memo');");
  l.push_back("var xText = \"\";");
  if (fit) {
    l.push_back("xText += '  <center><table width=\"100%\"  cellpadding=0 cellspacing=0 border=\"0\" >';");
  } else {
    l.push_back("xText += '  <center><table width=\"100%\" height=\"100%\" cellpadding=0 cellspacing=0 border=\"0\"> ';");
  }
  if (!texturedNavigator) {
    l.push_back("xText +='<tr><td background=\"other/colorbkground.gif\" width=\"100%\" align=\"center\" "
                "height=\"10\" valign=\"top\" >';");
  } else {
    l.push_back("xText +='<tr><td width=\"100%\" align=\"center\" height=\"10\" valign=\"top\" >';");
  }
  l.push_back("xText += '<img align=\"center\" src=\"other/play' + img + '.gif\">';");
  auto button = [&](const std::string& call, int hspace, const std::string& icon, const std::string& alt) {
    l.push_back("xText += '<a onclick=\"' + " + call + " + '\"><img border=\"0\" style=\" CURSOR: hand\" hspace=" +
                Str(hspace) + " align=\"center\" src=\"other/" + icon + "\" alt=\"" + alt + "\"></a>';");
  };
  button("arrNews[elt].url", 2, "start.gif", "Play Album");
  button("arrNews[elt].url1", 2, "stop.gif", "Stop");
  l.push_back("xText += '<a onclick=\"javascript:runPage(1,1,tempo.value)\"><img border=\"0\" style=\" CURSOR: "
              "hand\"  hspace=4 align=\"center\" src=\"other/gotofirst.gif\" alt=\"Go to First\"></a>';");
  button("arrNews[elt].url4", 4, "back.gif", "Previous");
  button("arrNews[elt].url5", 4, "forward.gif", "Next");
  button("arrNews[elt].url3", 4, "gotoend.gif", "Go to Last");
  const std::string home = memo ? "javascript:window.open(&#39presentation.htm&#39,&#39principale&#39);"
                                  "window.open(&#39memoframe.htm&#39,&#39memo&#39)"
                                : "javascript:window.open(&#39presentation.htm&#39,&#39principale&#39)";
  l.push_back("xText += '<a onclick=\"" + home +
              "'+'\"><img style=\" CURSOR: hand\" hspace=10 align=\"center\" src=\"other/gohome.gif\" "
              "alt=\"Home\"></a>';");
  l.push_back("xText += '</td></tr>';");
  if (!memo) {
    l.insert(l.end(), {"xText += '<tr><td width=\"100%\" valign=\"middle\" align=\"center\" >';",
                       "xText += ' <table background=\"other/colorforeground.gif\" width=\"100%\" cellpadding=0 "
                       "cellspacing=0 border=\"0\" bordercolor=\"" +
                           font + "\" bordercolorlight=\"" + font + "\" bordercolordark=\"" + font + "\" >';",
                       "xText += '<tr><td width=\"100%\" >';", "xText += '</td></tr>';", "xText += ' </table> ';",
                       "xText += '</td></tr>';",
                       "xText += '<tr><td width=\"100%\" height=10 valign=\"middle\" align=\"center\" >';",
                       "xText += '</td></tr>';"});
  }
  const bool link = a.LinkToOriginal != 0;
  const std::string open = link ? "<a  href=\"' + arrHtmPicNamesOrig[elt] + '\" > " : "";
  const std::string close = link ? "</a>" : "";
  const std::string title = "<p class=pictit><span style=\"background-color: " + back +
                            "\"><b>' + arrNews[elt].title + '</b></span></p>";
  if (!fit) {
    const std::string bar =
        "xText += '<tr><td align=\"center\" valign=\"middle\"><img  align=\"center\" "
        "src=\"other/bar.gif\"></td></tr>   ';";
    const std::string spacer = "xText += '<tr><td valign=\"middle\" align=\"center\" height=\"16\" ></td></tr>';";
    l.insert(l.end(), {"xText += '<tr>';", "xText += '<td width=100%  valign=middle>  ';",
                       "xText += '<center><table border=\"0\" bordercolor=\"" + back + "\" bordercolorlight=\"" + back +
                           "\" bordercolordark=\"" + back + "\" cellpadding=0 cellspacing=0 >';",
                       bar, spacer, "// write picture",
                       "xText += '<tr><td align=\"center\" valign=\"middle\">" + open +
                           "<img align=\"center\" src=\"' + arrNews[elt].img + '\">" +
                           close + "</td></tr>   ';",
                       spacer, bar, "// write title",
                       "xText += '<tr><td valign=\"middle\" align=\"center\" height=\"25\" >';",
                       "xText += '" + title + "';", "xText += ' </td></tr>';",
                       "xText += '</table></center></td></tr> ';"});
  }
  l.push_back("xText += ' </table></center> ';");
  if (fit) {
    const std::string spacerTable =
        "xText += '<table width=\"100%\" height=\"1%\"><tr> <td width=\"100%\">&nbsp;</td></tr></table>';";
    const std::string bar = "xText += '<center><img  align=\"center\" src=\"other/bar.gif\"></center>';";
    const std::string wide = s.Orientation == 1 ? "90%" : "94%";
    l.insert(l.end(), {"ratioX = arrWidths[elt]/max_PicW ;", "ratioY = arrHeights[elt]/max_PicH ;", "", bar,
                       spacerTable, "if (ratioX < ratioY ) {",
                       "xText += '  <center><img  height=78%  src=\"' + arrNews[elt].img + '\"></center>    ';",
                       "} else { ",
                       "xText += '  <center>" + open + "<img  width=" + wide + "   src=\"' + arrNews[elt].img + '\">" +
                           close + "</center>    ';",
                       "}", spacerTable, bar, "xText += '  <center> " + title + " </center>    ';"});
  }
  l.insert(l.end(), {"return xText;", "}"});
  for (const std::string& line : l) text += line + "\r\n";
  SaveFileSafely(target, text);

  // The page the slide show runs in, loaded into the frame "principale" with
  // the first and last picture and the music after "?". Its lines are those
  // the show would write into the frame; the music element is made from the
  // address (as an element, never as markup).
  std::string body = "</head><body link=\"" + back + "\" vlink=\"" + back + "\" alink=\"" + back;
  if (a.TextureMode == 0 || a.TextureMode == 2 || a.TextureMode == 3 || a.TextureMode == 4)
    body += "\" background=\"" + kWebTree.Other + UrlSegment(TextureName());
  body += "\" leftmargin=\"0\" topmargin=\"0\"  onload=javascript:startSlideShow(6000)>";
  std::vector<std::string> page = {
      "<html><head><meta charset=\"utf-8\"><title>Pictures Slide Show</title><LINK href=script/stile.css "
      "rel=stylesheet type=text/css>",
      "<script type=text/javascript language=JavaScript src=script/picdata.js></script>",
      "<script type=text/javascript language=javascript src=script/video.js></script>",
      "<script type=text/javascript language=javascript>(function () { var start = "
      "location.search.substring(1).split(',')[2] || ''; try { start = decodeURIComponent(start); } catch (e) {} "
      "var sound = document.createElement('bgsound'); sound.setAttribute('src', start); "
      "sound.setAttribute('loop', '1'); document.head.appendChild(sound); })();</script>",
      body,
      "<span style=\"position: absolute; top: 3px ; left: 10px; z-index: 6\" class=TTempo><b> Time: </b>"
      "<select name=\"tempo\" id=\"tempo\" size=\"1\" style=\"font-family: " +
          HtmlText(CssFontFamily(a.Page.FontName)) + "; font-size: " + Str(a.Page.FontSize) +
          " pt; background-color: " + back + "; color: " + font + "\"> ><option value=\"3000\">3 sec.</option>"
          "<option value=\"4000\">4 sec.</option><option value=\"5000\">5 sec.</option>"
          "<option value=\"6000\" selected>6 sec.</option>"
          "<option value=\"7000\">7 sec.</option><option value=\"8000\">8 sec.</option>"
          "<option value=\"9000\">9 sec.</option>"
          "<option value=\"10000\">10 sec.</option><option value=\"11000\">11 sec.</option>"
          "</select></span>"
          "<DIV id=newsLayer style=\"height: 100%; position: relative; top: 0px; visibility: hidden; width: 100%; "
          "z-index: 5\"></div></body></html>"};
  SaveTextLines(Folder("") + "slideshow.htm", page);
}

void TWebGallery::WriteStyleSheet() const {
  const TWebObjectAppearence& p = Settings().Appearence.Page;
  const std::string font = ColorToHtml(p.FontColor);
  const std::string back = ColorToHtml(p.BackColor);
  const std::string family = CssFontFamily(p.FontName);
  const std::string s = Str(p.FontSize);
  auto rule = [&](const std::string& name, int size, const std::string& tail) {
    return name + " {COLOR: " + font + "; FONT-FAMILY: " + family + ", sans-serif; FONT-SIZE: " + Str(size) + "pt" +
           tail + "}";
  };
  std::vector<std::string> l = {
      "BODY {background-color: " + back + "; COLOR: " + font + "; FONT-FAMILY: " + family +
          ", Sans-serif; FONT-SIZE: " + s + "pt; TEXT-ALIGN: justify}",
      "P {FONT-FAMILY: " + family + ", Sans-serif; FONT-SIZE: " + s + "pt; TEXT-ALIGN: justify}",
      rule(".picTit", p.FontSize + 3, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      rule(".albumTit", p.FontSize + 5, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      rule(".ThumbTit", p.FontSize, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      rule(".AlbumDescription", p.FontSize, "; TEXT-ALIGN: center"),
      rule(".AlbumSoftware", p.FontSize, "; TEXT-ALIGN: center"),
      rule(".AlbumCopyright", p.FontSize, "; TEXT-ALIGN: center"),
      rule(".MemoJustified", p.FontSize, "; TEXT-ALIGN: justify"),
      rule(".Memoalignedleft", p.FontSize, ""),
      "a:active{color: " + font + ";}",
      "a:link{color: " + font + ";}",
      "a:visited{color: " + font + ";}",
      "a:hover{color: " + font + ";}"};
  SaveTextLines(Folder(kWebTree.Script) + "stile.css", l);
}

void TWebGallery::WriteAssets(TWebBuildReport& report) {
  const TAppearenceSettings& a = Settings().Appearence;
  const std::string from = RepositoryFolder + "other/";
  const std::string to = Folder(kWebTree.Other);
  const auto& load = CoreServices().LoadPictureIntoBitmap;
  if (!load) throw EInvalidGraphicOperation("pictures cannot be read here");
  Tbitmapeditor editor;

  // 1. The navigation icons in the font colour, lightened.
  const TColor tint = Lighten(a.Page.FontColor, 50);
  std::vector<std::string> icons(std::begin(kTintedIcons), std::end(kTintedIcons));
  if (Exists(from + kOptionalTintedIcon)) icons.push_back(kOptionalTintedIcon);
  // Only bar.gif is looked for: the others are loaded as they are, and the
  // loader's error for one that is not there stops the build.
  for (const std::string& icon : icons) {
    TBitmap bmp;
    load(bmp, from + icon);
    editor.TintWithColor(bmp, WholeArea(bmp), 255, tint);
    if (!SaveIcon(bmp, to + icon)) throw EFCreateError("Cannot create file \"" + to + icon + "\"");
  }
  // 2. The slide show's state icons, as they are.
  for (const char* icon : kPlayIcons) CopyShowingErrors(from + icon, to + icon);

  // 3. The colour bars.
  for (const auto& [name, colour] : {std::pair<const char*, TColor>{"colorbkground.gif", a.Page.BackColor},
                                    std::pair<const char*, TColor>{"colorforeground.gif", a.Page.FontColor}}) {
    TBitmap bar(100, 5, pf24bit);
    pixel::FillRectColor(bar, TRect{0, 0, 100, 5}, colour);
    if (!SavePlain(bar, to + name)) throw EFCreateError("Cannot create file \"" + to + name + "\"");
  }

  // 4. The texture, coloured when asked.
  const std::string& texture = a.Page.TextureFile;
  // A texture that is not there is left out; the pages still name it.
  if (!texture.empty() && Exists(texture)) {
    const std::string copy = to + TextureName();
    CopyShowingErrors(texture, copy);
    if (a.TextureColored) {
      // A copy that cannot be loaded stops the build.
      TBitmap bmp;
      load(bmp, copy);
      editor.TintWithColor(bmp, WholeArea(bmp), 255, a.Page.BackColor);
      editor.BlendColor(bmp, WholeArea(bmp), 1, 255, a.Page.BackColor);
      if (!SaveIcon(bmp, copy)) report.Problems.push_back("Texture: \"" + copy + "\" could not be written");
    }
  }

  // 5. The presentation picture, fitted below the album title. One that
  // cannot be made is named like any picture; the one of an earlier build is
  // replaced only by a new one.
  const std::string presentation = PresentationName();
  if (!presentation.empty()) {
    const std::string target = to + presentation;
    int w = 0, h = 0, width = 0, height = 0;
    GetMaxPictureSize(w, h);
    h -= static_cast<int>(std::nearbyintl(GetTitleLineHeight() * 3.2L)) - 50;
    // Large title lines on a small screen leave no room: the picture box's
    // own floor keeps the size positive.
    h = std::max(h, 16);
    TBitmap bmp;
    std::string reason;
    if (!MakePicture(nullptr, 0, bmp, width, height, a.PresentationPicture, w, h, 0, a.PicFrame != 0, &reason)) {
      report.Problems.push_back("Presentation picture: " + reason);
    } else if (!SavePlain(bmp, target)) {
      report.Problems.push_back("Presentation picture: \"" + target + "\" could not be written");
    }
  }
}

void TWebGallery::CopyAudioFiles(const TWebAudioList& list) const {
  for (const TWebAudioItem& item : list) CopyShowingErrors(item.AudioSource, item.AudioTarget);
}

bool TWebGallery::CopyShowingErrors(const std::string& source, const std::string& target) const {
  if (Hooks.CopyFile) return Hooks.CopyFile(source, target);
  try {
    CopyFileReplacing(source, target);
    return true;
  } catch (const std::exception& e) {
    if (Hooks.ShowMessage) Hooks.ShowMessage(e.what(), true);
    return false;
  }
}
