#pragma once
// The web album generator without its window: it holds one album project
// (web_project.h) and builds from it a folder that a web browser opens:
// fitted pictures and framed thumbnails (web_export.cpp), the frame set and
// its pages (web_pages.cpp), the picture table, slide show, music script,
// style sheet and tinted icons (web_scripts.cpp).
//
// A build is incremental: pictures whose Exported mark is 1 (and whose files
// are still there) are not exported again; pages, scripts and the style sheet
// are written anew each time. The window that edits the project (a later
// part of the program) reaches the user through the hooks.
//
// Album folder layout ("/"-separated, folders end in "/"):
//   index.htm menu.htm presentation.htm memoframe.htm slideshow.htm <title>.wpf
//   pictures/    exported pictures, their "_or" originals, one page each
//   thumbnails/  thumbnails
//   script/      picdata.js audio.js video.js stile.css
//   audio/       the music
//   other/       icons, colour bars, texture, presentation picture
//   memos/       description texts and their pages
#include <functional>
#include <string>
#include <vector>

#include "webalbum/web_project.h"

class TBitmap;

// The album's folder names as links inside pages ("/"-ended); the first
// entry is not used.
struct TWebTree {
  std::string Root, Pictures, Thumbnails, Script, Audio, Other, Memos;
};
inline const TWebTree kWebTree{"web-album/", "pictures/", "thumbnails/", "script/", "audio/", "other/", "memos/"};

// How the generator reaches the user. Unset hooks do nothing (Confirm answers
// No; OpenAlbum falls back to the core's shell "open").
struct TWebGalleryHooks {
  // A question answered Yes (true) or No.
  std::function<bool(const std::string& question)> Confirm;
  // An information (error false) or an error message.
  std::function<void(const std::string& text, bool error)> ShowMessage;
  // Export progress: position 0..maximum.
  std::function<void(int maximum, int position)> Progress;
  // Lets the window repaint between pictures.
  std::function<void()> ProcessMessages;
  // True when a build starts (folder tree off, hourglass), false when it ends.
  std::function<void(bool building)> Busy;
  // Opens the built album's first page.
  std::function<void(const std::string& indexFile)> OpenAlbum;
  // Copies a file over the target as the program's file-copy component does:
  // a failure is shown to the user at once and gives false. Without it the
  // copy's error goes through ShowMessage.
  std::function<bool(const std::string& source, const std::string& target)> CopyFile;
};

// What a build did.
struct TWebBuildReport {
  bool Succeeded = false;
  std::string Error;                  // the fault that stopped the build, if any
  std::vector<std::string> Problems;  // pictures and files that could not be made; the build went on
  int PicturesExported = 0;
  int ThumbnailsExported = 0;
  std::string Message;  // what was shown to the user
};

// The texts of the messages at the end of a build.
inline constexpr const char* kAlbumUpdatedText = "The Web Album has been Updated!";
inline constexpr const char* kAlbumCreatedText =
    "The Web Album was Created successfully! The project of this album has been automatically saved in the album "
    "folder: you can reload it when you want to update changes to your Album";
inline constexpr const char* kRenameFolderQuestion =
    "You modified the Title of your Album, do you just want to Change the folder name?";
inline constexpr const char* kProgramText = "Vardo Redivivaroz v. 5.2.1 ";

// Frame colours by frame mode: start (top left) and end (bottom right).
struct TFrameColours {
  TColor Start = clWhite;
  TColor End = clBlack;
};
TFrameColours FrameColours(int mode, TColor fontColour, TColor backColour);

class TWebGallery {
 public:
  TWebGallery();

  TWebProject Project;
  TWebGalleryHooks Hooks;
  // Where the description window keeps the texts until a build moves them
  // into the album (the run folder).
  std::string StagingFolder;
  // The program's "Web_Repository/" folder with the icons and "video.js".
  std::string RepositoryFolder;
  std::string ProgramText = kProgramText;
  // The maker's web address of the credit line of the first page.
  std::string MakerAddress = "https://vardo-redivivaroz.example/";

  TWebPicList& PicList() { return Project.PicList; }
  TAllSettings& Settings() { return Project.Settings; }
  const TAllSettings& Settings() const { return Project.Settings; }

  // ---- project -------------------------------------------------------------
  void SetDefaults() { ::SetDefaults(Project); }
  void MarkAllForExport() { ::MarkAllForExport(Project.PicList); }
  void SaveProject(const std::string& fileName) const { ::SaveProject(Project, fileName); }
  TWebProjectRead LoadProject(const std::string& fileName) { return ::LoadProject(Project, fileName); }
  // The project file inside the album folder.
  std::string AlbumProjectFile() const;
  void SaveProjectToAlbum() const { SaveProject(AlbumProjectFile()); }
  // Keeps the folder with a trailing "/" and sets the album folder under it;
  // a changed folder marks every picture for export.
  void SetTargetFolder(const std::string& folder);
  void SetAlbumTitle(const std::string& title);
  // The album folder a title gives: target folder + the cleaned title + "/".
  std::string WantedAlbumFolder() const;

  // ---- derived sizes ---------------------------------------------------------
  void GetScreenSize(int& width, int& height) const;
  int GetMemoFrameWidth() const;
  void GetMaxPictureSize(int& width, int& height) const;
  int GetThumbBoxHeight(int index, int thumbSize) const;
  int GetTitleLineHeight() const;

  // ---- the build ---------------------------------------------------------------
  TWebBuildReport BuildAlbum();
  // The working copy of the picture list with the build values (unique file
  // names in the album, sizes, qualities, wrapped titles).
  void PrepareBuildList(TWebPicList& list) const;
  void PrepareAudioList(TWebAudioList& list) const;

  // ---- export (web_export.cpp) -------------------------------------------------
  // Loads the file into a 24-bit bitmap; false with the reason when it is
  // missing or cannot be read (the bitmap is then left as it was).
  bool LoadSourcePicture(TBitmap& bitmap, const std::string& path, std::string* reason = nullptr) const;
  // The page picture in `bitmap`: loaded, corrected and turned, fitted into
  // boxWidth x boxHeight, framed and shadowed as the settings say. `list` and
  // `index` name the build-list picture (its Quick Fix and link to the
  // original); null for the presentation picture. width/height get the size
  // after turning, before fitting. False (nothing made) when the source is
  // missing or unreadable.
  bool MakePicture(TWebPicList* list, int index, TBitmap& bitmap, int& width, int& height, const std::string& path,
                   int boxWidth, int boxHeight, int rotation, bool framed, std::string* reason = nullptr);
  // The thumbnail likewise.
  bool MakeThumbnail(TWebPicList* list, int index, TBitmap& bitmap, int& width, int& height, const std::string& path,
                     int boxWidth, int boxHeight, int rotation, bool framed, std::string* reason = nullptr);
  // Export the page pictures, then (a second pass over the list, reading the
  // thumbnail sources) the thumbnails of the build list whose Exported mark
  // is 0. `done[k]` tells whether picture k of the list is complete in the
  // album afterwards; ExportPictures fills it, ExportThumbnails narrows it.
  void ExportPictures(TWebPicList& list, std::vector<bool>& done, TWebBuildReport& report);
  void ExportThumbnails(TWebPicList& list, std::vector<bool>& done, TWebBuildReport& report);

  // ---- scripts, style sheet and assets (web_scripts.cpp) ---------------------------
  void WritePicDataScript(const TWebPicList& list) const;
  void WriteAudioScript(const TWebAudioList& list) const;
  // "video.js" (the repository's slide-show engine and the album's own
  // functions) and the slide-show page it loads into the frame "principale".
  void WriteVideoScript() const;
  void WriteStyleSheet() const;
  // Fills "other/"; problems (a texture or presentation picture that cannot
  // be read) go to the report, a missing repository icon throws.
  void WriteAssets(TWebBuildReport& report);
  void CopyAudioFiles(const TWebAudioList& list) const;
  // A copy through Hooks.CopyFile; the build goes on after a failure.
  bool CopyShowingErrors(const std::string& source, const std::string& target) const;

  // ---- pages (web_pages.cpp) -------------------------------------------------------
  void WriteIndexPage() const;
  void WriteMenuPage(const TWebPicList& list) const;
  void WritePresentationPage() const;
  void WritePicturePage(const std::string& pagePath, const std::string& pictureLink, int index,
                        const TWebPicList& list) const;
  // A description page from its text file (lines as paragraphs) for picture
  // `index` of the build list.
  void WriteMemoPage(const std::string& textFile, const std::string& pagePath, int index,
                     const TWebPicList& list) const;
  void WriteEmptyMemoPage(const std::string& pagePath, int index, const TWebPicList& list) const;
  void WriteQuickLinksPage(const std::string& pagePath, const TWebPicList& list) const;

  // The name of the texture file in "other/" ("" when none is set).
  std::string TextureName() const;
  // The presentation picture's name in "other/" ("" when none is set).
  std::string PresentationName() const;

 private:
  // One pass over the list with the progress bar: exportOne(k) for each
  // picture not yet exported.
  void ExportLoop(TWebPicList& list, const std::function<void(int)>& exportOne);
  void BuildSteps(TWebBuildReport& report, TWebPicList& list, std::vector<bool>& done);
  std::string Folder(const std::string& sub) const { return Settings().Album.AlbumFolder + sub; }
};

// ---------------------------------------------------------------------------
// Picture work of the export (web_export.cpp).

// The automatic "Quick Fix" correction over the whole picture.
void ApplyQuickFix(TBitmap& bitmap);
// Type 1 a quarter turn clockwise, 2 counter-clockwise, 3 a half turn; other
// types nothing.
void RotateByType(TBitmap& bitmap, int type);
// A soft black shadow to the lower right; picture and shadow are scaled back
// together to the former size on a field of the background colour.
void AddDropShadow(TBitmap& bitmap, TColor background);
// Linear gradient from colour a at point a to colour b at point b over the
// rectangle (right and bottom excluded), clipped to the bitmap. Only 24-bit
// bitmaps; nothing when a and b are the same point.
void FillLinearGradient(TBitmap& bitmap, const TRect& rect, TPoint a, TPoint b, TColor colourA, TColor colourB);
// The size a picture of width x height takes in the box: the same when it
// fits, else reduced keeping its ratio (each side at least 1).
void FitPictureSize(int width, int height, int boxWidth, int boxHeight, int& newWidth, int& newHeight);
