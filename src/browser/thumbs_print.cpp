/*
 * Lays out and prints contact sheets of the browser's thumbnails. PreparePages splits the files
 * the shell processor collects into pages of Rows x Columns items. Layout derives the page size,
 * margins, gaps, square cell size and caption font from a resolution and a paper size. DrawPage
 * paints one page into a bitmap, one cell per item through DrawItem, and relays progress to the
 * owner's OnPrintProgress. PrintPages checks the layout first, then draws each page and sends it
 * to the printer between BeginDoc and EndDoc; Cancel sets flags that DrawPage checks between items
 * and PrintPages checks between pages.
 */
#include "browser/thumbs_print.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "browser/browser_dates.h"
#include "browser/browser_picture_io.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_browser_shell.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_render.h"
#include "imaging/imaging_proc.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/limits.h"
#include "platform/ui/printer.h"

namespace {

// The caption face (where the machine lacks it, fontconfig gives its metric twin).
constexpr const char* kCaptionFont = "Arial";

// A soft black shadow of radius and offset `s` to the lower right; the
// picture and its shadow are drawn back at the picture's size over the page.
void DrawShadowed(TIEBitmap& picture, TBitmap& page, int x, int y, int s) {
  // Taken before the shadow is added, since AddSoftShadow enlarges the bitmap; the render below
  // fits the enlarged bitmap back into w x h.
  const int w = picture.GetWidth(), h = picture.GetHeight();
  TImagingProc proc;
  proc.AutoUndo = false;
  proc.SetAttachedIEBitmap(&picture);
  proc.AddSoftShadow(s, s, s, true, clBlack);
  proc.SetAttachedIEBitmap(nullptr);
  RenderToTBitmap(picture, page, x, y, w, h, 0, 0, picture.GetWidth(), picture.GetHeight(), 255, rfBilinear);
}

}  // namespace

void TThumbsPrintPage::Relay(int page, int percent) {
  if (owner_.OnPrintProgress) owner_.OnPrintProgress(page, percent);
}

TThumbsBrowserPrintProcessor::TThumbsBrowserPrintProcessor(TThumbsBrowser* browser) : Browser(browser) {}

TThumbsBrowserPrintProcessor::~TThumbsBrowserPrintProcessor() = default;

void TThumbsBrowserPrintProcessor::PreparePages(int rows, int columns, uint8_t keep, uint8_t pickMode) {
  Rows = std::max(1, rows);
  Columns = std::max(1, columns);
  std::vector<std::string> pick;
  if (Browser) Browser->ShellProcessor().CollectFiles(pick, pickMode, keep);
  PictureCount = int(pick.size());
  const int perPage = Rows * Columns;
  // Rounds up, with at least one page: 23 pictures at 3 x 4 give (23 + 11) / 12 = 2 pages; no
  // pictures give one empty page, which DrawPage leaves blank.
  PageCount = std::max(1, (PictureCount + perPage - 1) / perPage);
  Pages.clear();
  for (int p = 0; p < PageCount; ++p) {
    auto page = std::make_unique<TThumbsPrintPage>(*this);
    page->Rows = Rows;
    page->Columns = Columns;
    // A picked file that matches no item is skipped, so a page can hold fewer than Rows x Columns
    // items; without a browser, pick is empty and this loop never runs.
    for (int k = p * perPage; k < std::min(PictureCount, (p + 1) * perPage); ++k)
      if (TThumbEx* item = Browser->FindThumbByFileName(pick[size_t(k)])) page->Items.push_back(item);
    Pages.push_back(std::move(page));
  }
}

void TThumbsBrowserPrintProcessor::Cancel() {
  // Stopped ends PrintPages after the current page; Cancelled ends DrawPage after the current
  // item.
  Stopped = 1;
  for (auto& page : Pages) page->Cancelled = 1;
}

TThumbsPageLayout TThumbsBrowserPrintProcessor::Layout(int resolution, double widthInches,
                                                         double heightInches) const {
  TThumbsPageLayout l;
  const double w = resolution * widthInches, h = resolution * heightInches;
  // The check runs before rounding; a NaN or sub-pixel size fails the first test, because
  // comparisons with NaN are false.
  if (!(w >= 1 && h >= 1) || !PictureSizeAllowed(int64_t(std::ceil(w)), int64_t(std::ceil(h))))
    throw EThumbPrintError("A page of " + std::to_string(int64_t(w)) + " x " + std::to_string(int64_t(h)) +
                           " pixels cannot be printed: choose a smaller print size.");
  l.Width = Round(w);
  l.Height = Round(h);
  // Eight points per 2000 pixels of page height, never below 8: a height of 3300 gives Round(13.2)
  // = 13.
  l.FontSize = std::max(Round(l.Height * 8.0 / 2000), 8);
  TBitmap probe;
  probe.SetSize(1, 1);
  TCanvas canvas(probe);
  canvas.Font.Name = kCaptionFont;
  canvas.Font.Style = fsBold;
  canvas.Font.Size = l.FontSize;
  l.LineHeight = canvas.TextHeight("I");
  // One line height per caption line, the same lines CaptionLines returns.
  l.CaptionHeight = l.LineHeight * (int(ShowName != 0) + int(ShowDate != 0) + int(ShowSize != 0));
  l.MarginX = l.GapX = Round(l.Width * 0.03);
  l.MarginY = Round(l.Height * 0.03);
  l.GapY = l.MarginY + l.CaptionHeight;
  const int columns = std::max(1, Columns), rows = std::max(1, Rows);
  // Cells are square and fit both directions: a 2400 x 3000 page with margins 72 and 90, GapX 72,
  // GapY 150 and 4 x 5 cells gives min(564 - 72, 564 - 150) = 414.
  l.CellSize = std::min((l.Width - 2 * l.MarginX) / columns - l.GapX, (l.Height - 2 * l.MarginY) / rows - l.GapY);
  if (l.CellSize < 1)
    throw EThumbPrintError("The pictures of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                           " columns would be smaller than a pixel on this page: choose fewer rows or columns.");
  // With the numbers above, Left = 72 + (2400 - 4 * 486) / 2 - 72 = 228.
  l.Left = l.MarginX + (l.Width - columns * (l.CellSize + l.GapX)) / 2 - l.GapX;
  l.Top = l.MarginY + (l.Height - rows * (l.CellSize + l.GapY)) / 2 - l.GapY;
  return l;
}

void TThumbsBrowserPrintProcessor::DrawPage(int index, TBitmap& bitmap, int resolution, double widthInches,
                                            double heightInches) {
  if (index < 0 || index >= int(Pages.size())) return;
  TThumbsPrintPage& page = *Pages[size_t(index)];
  if (page.Items.empty()) return;
  // Cleared at the start, so a page cancelled earlier can be drawn again.
  page.Cancelled = 0;
  const TThumbsPageLayout l = Layout(resolution, widthInches, heightInches);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(l.Width, l.Height);
  {
    TCanvas canvas(bitmap);
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, l.Width, l.Height});
  }
  // The size the stored thumbnails were made for; every item shares it.
  const int storedSize = int(page.Items.front()->FBuffer_ThumbSize);
  const int count = int(page.Items.size());
  int x = l.Left, y = l.Top;
  for (int k = 0; k < count; ++k) {
    if (page.Cancelled) {
      // Reports 100 percent so the progress display reaches its end even when the page was cut
      // short.
      page.Relay(index, 100);
      break;
    }
    DrawItem(*page.Items[size_t(k)], bitmap, l, x, y, resolution, storedSize);
    // The share of the page done, then the percent (23 of 40 gives 57).
    page.Relay(index, Round(double(k + 1) / count * 100));
    x += l.CellSize + l.GapX;
    // Moves to the next row after every Columns items.
    if ((k + 1) % std::max(1, page.Columns) == 0) {
      x = l.Left;
      y += l.CellSize + l.GapY;
    }
  }
  bitmap.Changed();
}

void TThumbsBrowserPrintProcessor::DrawItem(TThumbEx& item, TBitmap& page, const TThumbsPageLayout& l, int x, int y,
                                            int resolution, int storedSize) {
  const int S = l.CellSize;
  const int r = std::max(92, int(item.FPicture_Res));
  const int longest = std::max(item.FPicture_Width, item.FPicture_Height);
  // The picture's longest side at print resolution, with its own resolution taken as at least 92
  // dpi and a resolution of 0 treated as 200: 3000 pixels at 300 dpi printed at 600 give 6000,
  // which the next line caps at the cell size.
  int n = Round(double(longest) / r * (resolution == 0 ? 200 : resolution));
  n = std::min(n, S);

  TIEBitmap picture;
  const bool ownThumb = item.FPicture && item.FPicture->GetWidth() > 0 && item.FPicture->GetHeight() > 0;
  // The stored thumbnail is used only when it is at least as large as needed and its aspect
  // matches; otherwise the file is decoded.
  bool loaded = ownThumb && n <= storedSize && item.ThumbAspectMatches();
  if (loaded) {
    picture.Assign(item.FPicture.get());
  } else {
    try {
      loaded = LoadPictureFile(picture, item.FFileName_Full) && picture.GetWidth() > 0 && picture.GetHeight() > 0;
    } catch (const std::exception&) {
      loaded = false;
    }
    // A file that cannot be read any more prints its stored thumbnail.
    if (!loaded && ownThumb) {
      picture.Assign(item.FPicture.get());
      loaded = true;
    }
  }
  // Without a picture the cell stays empty; its captions are still printed.
  if (loaded) {
    if (picture.GetPixelFormat() != ieRGB24) picture.SetPixelFormat(ieRGB24);
    // n is below 1 when the item records no picture size; then the loaded picture's own longest
    // side is used, capped at the cell.
    if (n < 1) n = std::min(S, std::max(picture.GetWidth(), picture.GetHeight()));
    const double ratio = double(picture.GetWidth()) / picture.GetHeight();
    // The longer side gets n: a 400 x 300 picture at n = 200 gives ratio 1.33, so 200 x 150; a
    // square picture gets n x n.
    const int w = ratio > 1 ? n : std::max(1, Round(n * ratio));
    const int h = ratio > 1 ? std::max(1, Round(n / ratio)) : n;
    {
      TImagingProc proc;
      proc.AutoUndo = false;
      proc.SetAttachedIEBitmap(&picture);
      proc.Resample(w, h, rfLanczos3);
      proc.SetAttachedIEBitmap(nullptr);
    }
    // Centred in the cell in both directions.
    const int px = x + (S - w) / 2, py = y + (S - h) / 2;
    if (DropShadows) {
      // Shadow radius and offset are 3% of the cell: 414 gives 12.
      DrawShadowed(picture, page, px, py, Round(S * 0.03));
    } else {
      RenderToTBitmap(picture, page, px, py, w, h, 0, 0, w, h, 255, rfNone);
    }
  }

  const std::vector<std::string> lines = CaptionLines(item);
  if (lines.empty()) return;
  TCanvas canvas(page);
  canvas.Font.Name = kCaptionFont;
  canvas.Font.Style = fsBold;
  canvas.Font.Size = l.FontSize;
  canvas.Font.Color = clBlack;
  canvas.Brush.Style = bsClear;
  // Captions begin under the cell, in the GapY band that Layout reserved for them.
  int ty = y + S;
  for (const std::string& line : lines) {
    canvas.TextOut(x + (S - canvas.TextWidth(line)) / 2, ty, line);
    ty += l.LineHeight;
  }
}

std::vector<std::string> TThumbsBrowserPrintProcessor::CaptionLines(const TThumbEx& item) const {
  std::vector<std::string> lines;
  if (ShowName) lines.push_back(item.FFileName);
  if (ShowDate) lines.push_back(FormatDateTimeText(item.FFileDate, BrowserLocale()));
  if (ShowSize) lines.push_back(std::to_string(item.FFileSize) + " bytes");
  return lines;
}

void TThumbsBrowserPrintProcessor::PrintPages(double widthInches, double heightInches) {
  // Everything that can refuse the job does so before the printer starts.
  (void)Layout(kPrintResolution, widthInches, heightInches);
  Stopped = 0;
  SetupPrinterPage(widthInches, heightInches);
  TPrinter& printer = Printer();
  if (!printer.BeginDoc("Vardo contact sheet")) {
    Stopped = 1;
    throw EThumbPrintError("The printer could not print: " + printer.LastError());
  }
  try {
    // Stopped is checked before each page, so Cancel takes effect between pages.
    for (int p = 0; p < int(Pages.size()) && !Stopped; ++p) {
      TBitmap bitmap;
      DrawPage(p, bitmap, kPrintResolution, widthInches, heightInches);
      if (!bitmap.Empty()) {
        bitmap.SetPixelFormat(pf24bit);
        PrintBitmapStretched(GetPrintRect(widthInches, heightInches), bitmap);
      }
      // A new page is started only between pages, never after the last, and not after a cancel.
      if (p + 1 < int(Pages.size()) && !Stopped && !printer.NewPage())
        throw EThumbPrintError("The printer could not print: " + printer.LastError());
    }
  } catch (...) {
    // The document is still ended so the printer is not left mid-job, and the error goes on to the
    // caller.
    Stopped = 1;
    printer.EndDoc();
    throw;
  }
  Stopped = 1;
  if (!printer.EndDoc()) throw EThumbPrintError("The printer could not print: " + printer.LastError());
}

// ===========================================================================

void SetupPrinterPage(double widthInches, double heightInches) {
  // Landscape only when the print is wider than it is tall; equal sides print portrait.
  Printer().SetOrientation(widthInches > heightInches ? poLandscape : poPortrait);
}

QRect GetPrintRect(double widthInches, double heightInches) {
  TPrinter& p = Printer();
  // The print rectangle in printer pixels, centred on the printable page: 8 x 10 inches at 600 dpi
  // gives 4800 x 6000.
  const int w = Round(p.DpiX() * widthInches), h = Round(p.DpiY() * heightInches);
  return QRect((p.PageWidth() - w) / 2, (p.PageHeight() - h) / 2, w, h);
}

bool PrintBitmapStretched(const QRect& rect, const TBitmap& bitmap) { return Printer().StretchDraw(rect, bitmap); }
