#pragma once
// Contact sheets of the thumbnail browser: TThumbsBrowserPrintProcessor
// splits a pick of pictures (all shown, the selected or the checked ones) into
// pages of rows x columns (TThumbsPrintPage), draws each page into one bitmap
// at 200 dots per inch with optional captions (name, date, size) and drop
// shadows, and sends it to the printer stretched to its physical size,
// centred on the printer's page.
//
// A job that cannot be printed is refused before anything is printed: a
// printer that cannot start the document, a page bitmap beyond the picture
// size limit and a layout whose cells would be smaller than a pixel each
// give an EThumbPrintError with a message for the user.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QRect>

class TBitmap;
class TCanvas;
class TThumbEx;
class TThumbsBrowser;
class TThumbsBrowserPrintProcessor;

class EThumbPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One page: the browser's items it shows (not owned).
class TThumbsPrintPage {
 public:
  explicit TThumbsPrintPage(TThumbsBrowserPrintProcessor& owner) : owner_(owner) {}
  std::vector<TThumbEx*> Items;
  int32_t Columns = 1, Rows = 1;
  uint8_t Cancelled = 0;
  // Passes the progress of a drawn picture to the processor.
  void Relay(int page, int percent);

 private:
  TThumbsBrowserPrintProcessor& owner_;
};

// Where a page's cells go (in page pixels).
struct TThumbsPageLayout {
  int Width = 0, Height = 0;  // the page bitmap
  int FontSize = 8;           // points
  int LineHeight = 0;         // the height of the text "I"
  int CaptionHeight = 0;      // LineHeight x the caption lines shown
  int MarginX = 0, MarginY = 0, GapX = 0, GapY = 0;
  int CellSize = 0;           // square cells
  int Left = 0, Top = 0;      // the first cell
};

class TThumbsBrowserPrintProcessor {
 public:
  explicit TThumbsBrowserPrintProcessor(TThumbsBrowser* browser);
  ~TThumbsBrowserPrintProcessor();

  TThumbsBrowser* Browser = nullptr;
  std::vector<std::unique_ptr<TThumbsPrintPage>> Pages;
  int32_t Columns = 1, Rows = 1;
  uint8_t Stopped = 1;  // no job runs
  // After each drawn picture: the page and the percent of its pictures done.
  std::function<void(int page, int percent)> OnPrintProgress;
  int32_t PageCount = 0, PictureCount = 0;
  // The caption options.
  uint8_t ShowName = 0, ShowDate = 0, ShowSize = 0, DropShadows = 0;

  // Collects the pick (mode 0 shown, 1 selected, 2 checked; keep 2 takes
  // every item of the pick) and splits it into pages.
  void PreparePages(int rows, int columns, uint8_t keep, uint8_t pickMode);
  // Prints every prepared page at its physical size in inches. Throws
  // EThumbPrintError (nothing printed) for a job that cannot be printed.
  void PrintPages(double widthInches, double heightInches);
  // Draws page `index` into the bitmap at `resolution` dots per inch for a
  // page of width x height inches; an index outside the pages does nothing.
  void DrawPage(int index, TBitmap& bitmap, int resolution, double widthInches, double heightInches);
  // The layout of a page; throws EThumbPrintError when the bitmap would be
  // too large or the cells smaller than a pixel.
  TThumbsPageLayout Layout(int resolution, double widthInches, double heightInches) const;
  // The caption lines under a picture, one per option on: the file name, its
  // date and time in the user's format, its size in bytes.
  std::vector<std::string> CaptionLines(const TThumbEx& item) const;
  void Cancel();

  // The resolution pages are drawn at.
  static constexpr int kPrintResolution = 200;

 private:
  void DrawItem(TThumbEx& item, TBitmap& page, const TThumbsPageLayout& l, int x, int y, int resolution,
                int storedSize);
};

// Printer routines: landscape when the width exceeds the height; the
// rectangle of the print size in printer pixels, centred on the printable
// page; the bitmap stretched into it.
void SetupPrinterPage(double widthInches, double heightInches);
QRect GetPrintRect(double widthInches, double heightInches);
bool PrintBitmapStretched(const QRect& rect, const TBitmap& bitmap);
