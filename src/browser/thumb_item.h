#pragma once
// Thumbnail items: one picture file of the thumbnail browser.
//
// TThumb keeps the facts about the file (names, date, size, picture size and
// resolution, EXIF date and XP texts, the cache key), a small copy of the
// picture reduced to the browser's buffer size, its frame and layout, and
// draws itself. TThumbEx adds what the browser shows around the picture:
// caption lines, a check box, two rotate buttons, an info button, the shown /
// selected / checked / rotation states and the notifications that keep the
// browser's lists in step.
//
// The browser makes every item as a copy of its template item, so colours,
// sizes, options and notifications come from there. Items are never used by
// two threads at once: a loader works on its own copy and assigns it back on
// the main thread.
//
// Rotation marks and the picture: the cell shows the picture turned by the
// item's rotation mark, and that is what the mark means everywhere: "Load"
// opens the picture as the cell shows it and "Rotate Marked Files" writes
// the file as the cell shows it (its EXIF orientation then 1). When an item
// takes a mark from the file's EXIF orientation (6 or 8, with the rotate
// buttons on), its picture is kept as the file stores it, so that the mark
// shows the photo upright and turning the file by it makes it upright.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_defs.h"
#include "imaging/resample_filters.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/types.h"

class TIEBitmap;
class TImagingIO;
class TIOParamsVals;

class TThumb {
 public:
  TThumb();
  virtual ~TThumb();
  TThumb(const TThumb&) = delete;
  TThumb& operator=(const TThumb&) = delete;

  // Copies the file facts, picture (deep), sizes, colours and filters.
  // FLoaded and FSelected are left alone (TThumbEx::Assign copies them).
  virtual void Assign(const TThumb& source);
  // Fits the picture into the square FThumbSize without enlarging; the cell
  // is the square plus the frame on both sides.
  virtual void UpdateLayout();
  // Makes the thumbnail from the file (nothing for "" or a missing file). A
  // file that cannot be decoded leaves the picture empty, never an error.
  virtual void LoadFromFile(const std::string& name);
  // A copy of the picture (nothing for nullptr), reduced to the buffer size.
  void AssignPicture(TIEBitmap* picture);
  // The cell with the picture and the frame, at (x, y); nothing for an empty picture.
  virtual void Draw(TCanvas& canvas, int x, int y);

  void ClearPicture();
  // Sets FFileName_Full and derives FFileName, FPath and FExt.
  void SetFileName(const std::string& name);
  void SetThumbSize(uint32_t value);
  void SetBuffer_ThumbSize(uint32_t value);
  void SetFrameSize(uint32_t value);
  // Reads the file's parameters only: picture size, resolution, EXIF date and
  // XP texts. Used after a rename and when a cache row lacks them.
  void RereadFileInfo(const std::string& name);
  // Reduces the picture to the buffer size (never enlarging) with
  // FResampleMethod and lays the item out again; errors are swallowed.
  void FitPictureToBuffer(bool resample);

  // The EXIF date of the parameters: -2 without an EXIF block, else the date
  // of EXIF_DATETIMEORIGINAL (-1 when it has none).
  static double ExifDateOf(TImagingIO& io);
  static std::string ExifXPTitleOf(TImagingIO& io);
  static std::string ExifXPAuthorOf(TImagingIO& io);
  static std::string ExifXPCommentsOf(TImagingIO& io);

  // The picture changed (a new one, or its pixels): drawings made of it are
  // made again. Assign copies the mark along with the picture.
  void PictureChanged() { ++FPictureVersion; }

  // The browser that owns the item (nullptr for a free copy, such as a
  // loader's work copy).
  const void* Owner = nullptr;

  uint8_t FLoaded = 0;  // 1 once the picture is made or being made
  TResampleFilter FResampleMethod = rfNearest;
  TResampleFilter FDisplayMethod = rfNearest;
  std::unique_ptr<TIEBitmap> FPicture;  // always 24-bit colour
  std::string FPath;                    // folder with its trailing "/"
  std::string FExt;                     // extension with its point
  std::string FFileName_Full;
  std::string FFileName;  // name and extension
  double FFileDate = 0;   // last-write time
  // EXIF capture date; -1 when there is none or it cannot be read, -2 after
  // RereadFileInfo of a file without EXIF data.
  double FExifFileDate = -1;
  std::string FExifXPTitle, FExifXPAuthor, FExifXPComments;
  int64_t FFileSize = 0;
  int32_t FPicture_Width = 0, FPicture_Height = 0;
  int32_t FPicture_Res = 150;
  uint32_t FThumbSize = 100;
  uint32_t FBuffer_ThumbSize = 100;
  TColor FBackgroundColor = clWhite;
  TColor FFrameColor = RGB(0, 128, 255);
  TColor FFrameSelectedColor = RGB(255, 127, 0);
  uint32_t FFrameSize = 10;
  int32_t FPictureWidth = 0, FPictureHeight = 0;  // current size of FPicture
  int32_t FDrawWidth = 0, FDrawHeight = 0;
  int32_t FCellWidth = 120, FCellHeight = 120;
  uint8_t FSelected = 0;
  std::string FIDString;  // cache key
  uint64_t FPictureVersion = 0;

 protected:
  // Decodes the file at reduced size (or only its embedded thumbnail) through
  // the component that read its parameters.
  void LoadScaled(TImagingIO& io, bool thumbnailOnly);
  // The EXIF orientation a load turned the picture by (0 when none); read
  // and cleared by TThumbEx::LoadFromFile.
  int FAppliedOrientation = 0;
};

struct TThumbDrawCache;

class TThumbEx : public TThumb {
 public:
  using TNotify = std::function<void(TThumbEx* sender)>;
  using TCustomDraw = std::function<void(TThumbEx* sender, TCanvas& canvas, const TRect& rect)>;

  TThumbEx();
  ~TThumbEx() override;

  // From another TThumbEx: everything, states and notifications included
  // (without raising them); then UpdateLayout.
  void Assign(const TThumb& source) override;
  void UpdateLayout() override;
  // TThumb's load, then the rotation mark from the EXIF orientation (rotate
  // buttons on, TakeOrientationMark) or no mark (off).
  void LoadFromFile(const std::string& name) override;

  // State setters: store and raise the notification, also when the value
  // does not change (the browser registers new items that way). Clearing the
  // rotation mark of an item whose mark came from its file's orientation
  // turns its picture upright and forgets that mark: the file is left alone.
  void SetShown(uint8_t value);
  void SetSelected(uint8_t value);
  void SetChecked(uint8_t value);
  void SetRotation(uint8_t value);
  void SetOptions(uint8_t value);
  void SetFont(const TFont* font);
  void SetButtonImages(const TBitmap* checkYes, const TBitmap* checkNo, const TBitmap* infoBox,
                       const TBitmap* rotateButtons);
  void SetButtonLayout(uint8_t value);
  void SetCaptionSettings(TTBCaptionSettings value);
  // Fills FCaptionLines from the caption settings.
  void BuildCaptions();
  // Places the picture in FPictureArea clear of the corner decorations.
  void FitPictureRect(int width, int height);
  // Builds the cell in a 24-bit bitmap and draws it on the canvas at (x, y);
  // `loading` draws the picture with the faster linear filter. `scratch`
  // (optional) is reused for the cell. With keepCell the item keeps the drawn
  // cell and copies it while nothing it shows has changed (only when nobody
  // draws into cells from outside); ReleaseCell lets it go.
  void DrawCell(TCanvas& canvas, int x, int y, bool loading, TBitmap* scratch = nullptr, bool keepCell = false);
  void ReleaseCell();
  // Makes the picture as the cell draws it (turned by the mark, at the drawn
  // size, with the given filter), so that painting only copies it: the
  // loader does this for each item it makes, with the fast filter that cells
  // are drawn with while it runs.
  void PrepareDrawing(TResampleFilter filter);
  // What a click at (x, y) of the cell hits (TThumbHit).
  int HitTest(TThumbButton button, int x, int y) const;
  // True when a size is unknown or the picture's shape matches the file's
  // (ratios within 0.2).
  bool ThumbAspectMatches() const;

  TPoint FClickPoint{-1, -1};
  TRect FInfoRect{0, 0, 13, 13};
  TRect FCheckRect{0, 0, 13, 13};
  TRect FRightButtonRect{};
  TRect FLeftButtonRect{};
  TRect FSpareButtonRect{-1, -1, -1, -1};
  TRect FFrameRect{};
  TRect FPictureArea{};
  TRect FPictureRect{};
  TRect FCaptionRect{};
  TRect FCellRect{};
  const TBitmap* FCheckYes = nullptr;
  const TBitmap* FCheckNo = nullptr;
  const TBitmap* FInfoBox = nullptr;
  const TBitmap* FRotateButtons = nullptr;
  uint8_t FChecked = 1;
  uint8_t FRotation = kMarkNone;
  uint8_t FOptions = 0;
  std::vector<std::string> FCaptionLines;
  const TFont* FFont = nullptr;
  int32_t FCaptionHeight = 0;
  TTBCaptionSettings FCaptionSettings = kDefaultCaptionSettings;
  int32_t FButtonHeight = 0, FButtonWidth = 16;
  uint8_t FButtonLayout = 0;
  uint8_t FShown = 1;
  // The mark the item took from the file's EXIF orientation, its picture
  // kept as the file stores it (kMarkNone: the picture is upright, as the
  // file shows it). Whoever stores the picture elsewhere turns it by this
  // mark. Set only while a rotation mark is set (see SetRotation).
  uint8_t FFileMark = kMarkNone;

  // With the rotate buttons shown, a file whose EXIF orientation is a
  // quarter turn (6 or 8) is marked for that turn: the upright picture is
  // turned back to the way the file stores it, and the mark shows it upright
  // again. Other orientations (and no buttons) leave the item alone.
  void TakeOrientationMark(int orientation);
  // Clockwise quarter turns (0 to 3) from the picture as the file shows it
  // (its EXIF orientation applied, as the editor opens it) to the picture the
  // cell shows: what "Load" opens and "Rotate Marked Files" writes.
  int QuarterTurnsFromUpright() const;
  // True when "Rotate Marked Files" changes the file: a mark is set. An item
  // without one (its automatic mark cleared too) leaves its file alone.
  bool RotationMarked() const { return FRotation != kMarkNone; }
  // The file now is what the cell showed: the picture takes the turn, and
  // neither mark is left.
  void TurnApplied();

  TNotify OnShownChange, OnSelectedChange, OnCheckedChange, OnRotationChange;
  TCustomDraw OnCustomDrawPicture, OnCustomDrawFrame, OnCustomDrawCaption;

  // The state without a notification (list rebuilds that keep the lists themselves).
  void SetShownQuietly(uint8_t value) { FShown = value; }

 private:
  // A quarter turn of the picture, laid out anew.
  void TurnPicture(bool counterClockwise);
  void DrawPicture(TBitmap& cell, bool loading);
  bool DrawnPictureSize(int& width, int& height);
  const TBitmap* DrawnPicture(int width, int height, TResampleFilter filter);
  void DrawCaptions(TBitmap& cell);
  uint64_t linesVersion_ = 0;  // FCaptionLines changed
  std::unique_ptr<TThumbDrawCache> cache_;
};

// The caption line of a file size: "1.5 Mb" above one megabyte, else "12 Kb".
std::string FileSizeCaption(int64_t size, char decimalSeparator);
// A caption line cut to fit `limit` pixels in the canvas's font: characters
// go from its end until it is narrower, then ".." and the extension (when the
// text has one) are put back.
std::string ShortenCaptionLine(const TCanvas& canvas, const std::string& line, int limit);
// The parameters of a reduced read: the JPEG reader takes the largest DCT
// reduction that still gives `size` pixels each way, raw files half size;
// thumbnailOnly asks for the embedded thumbnail.
void PrepareScaledLoad(TIOParamsVals& params, uint32_t size, bool thumbnailOnly);
