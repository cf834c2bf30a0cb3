// TThumbEx: states, caption lines, the cell's layout, drawing and hit test.
#include <algorithm>
#include <exception>
#include <limits>

#include <QString>

#include "browser/browser_dates.h"
#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"

// Everything a cell's pixels depend on: a drawn cell serves while it is the same.
struct TThumbCellStamp {
  uint64_t pictureVersion = 0, linesVersion = 0;
  uint8_t rotation = 0, selected = 0, checked = 0, options = 0;
  TResampleFilter filter = rfNone;
  std::string fontName;
  int fontSize = 0;
  unsigned fontStyle = 0;
  TColor fontColour = 0, frame = 0, selectedFrame = 0, background = 0;
  uint32_t frameSize = 0, thumbSize = 0, bufferSize = 0;
  int cellWidth = 0, cellHeight = 0;
  const TBitmap *checkYes = nullptr, *checkNo = nullptr, *infoBox = nullptr, *rotateButtons = nullptr;
  bool operator==(const TThumbCellStamp&) const = default;
};

// What the cell drew last time, so that a repaint copies pixels instead of
// turning and resampling the picture and measuring the captions again.
struct TThumbDrawCache {
  uint64_t version = std::numeric_limits<uint64_t>::max();
  uint8_t rotation = 255;
  int width = -1, height = -1;
  TResampleFilter filter = rfNone;
  TBitmap picture;

  uint64_t linesVersion = std::numeric_limits<uint64_t>::max();
  int captionWidth = -1;
  std::string fontName;
  int fontSize = 0;
  unsigned fontStyle = 0;
  std::vector<std::string> lines;
  std::vector<int> widths;

  // The whole cell as last drawn, while the browser keeps it (items in view).
  bool cellValid = false;
  TThumbCellStamp stamp;
  TBitmap cell;
};

namespace {

constexpr TColor kMagenta = RGB(255, 0, 255);
// "????/??/?? ??:??" (escaped: "??/" would read as a trigraph).
constexpr const char* kUnknownExifDate = "\?\?\?\?/\?\?/\?\? \?\?:\?\?";

// Draws a check image; one whose top-left pixel is magenta is transparent
// wherever it has that colour. Both are 24-bit.
void DrawCheckImage(TBitmap& cell, int x, int y, const TBitmap& image) {
  if (image.Empty()) return;
  if (image.GetPixel(0, 0) != kMagenta || image.PixelFormat() != pf24bit || cell.PixelFormat() != pf24bit) {
    cell.Canvas().Draw(x, y, image);
    return;
  }
  const int x0 = std::max(0, -x), x1 = std::min(image.Width(), cell.Width() - x);
  for (int j = std::max(0, -y); j < image.Height() && y + j < cell.Height(); ++j) {
    const uint8_t* s = image.ScanLine(j);
    uint8_t* d = cell.ScanLine(y + j);
    for (int i = x0; i < x1; ++i) {
      const uint8_t* p = s + 3 * i;
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;  // blue, green, red of magenta
      uint8_t* q = d + 3 * (x + i);
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  }
  cell.Changed();
}

// The extension of a caption text, "" when none. A ':' after the last dot
// ends the name as a folder separator does, so a date line such as
// "06.05.2004 12:34" has no extension and is cut like any text.
QString CaptionExtension(const QString& text) {
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || text.indexOf(QLatin1Char('/'), dot) >= 0 || text.indexOf(QLatin1Char(':'), dot) >= 0) return {};
  return text.mid(dot);
}

}  // namespace

std::string ShortenCaptionLine(const TCanvas& canvas, const std::string& line, int limit) {
  if (canvas.TextWidth(line) <= limit) return line;
  const QString text = QString::fromStdString(line);
  // The longest beginning narrower than the limit (widths grow with length).
  qsizetype lo = 0, hi = text.size();
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (canvas.TextWidth(text.left(mid).toStdString()) < limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  QString cut = text.left(lo);
  const QString ext = CaptionExtension(text);
  if (!ext.isEmpty())
    cut = cut.left(std::max<qsizetype>(0, cut.size() - ext.size() - 1)) + QStringLiteral("..") + ext;
  else
    cut = cut.left(std::max<qsizetype>(0, cut.size() - 2)) + QStringLiteral("..");
  return cut.toStdString();
}

namespace {

int Width(const TBitmap* b) { return b ? b->Width() : 0; }
int Height(const TBitmap* b) { return b ? b->Height() : 0; }

}  // namespace

TThumbEx::TThumbEx() : cache_(std::make_unique<TThumbDrawCache>()) {
  UpdateLayout();
  // Until a layout with the images, the check box and info button stand for
  // their 13 x 13 images at the cell's corner.
  FInfoRect = Rect(0, 0, 13, 13);
  FCheckRect = Rect(0, 0, 13, 13);
}

TThumbEx::~TThumbEx() = default;

void TThumbEx::Assign(const TThumb& source) {
  if (&source == this) return;
  TThumb::Assign(source);
  if (const auto* s = dynamic_cast<const TThumbEx*>(&source)) {
    FLoaded = s->FLoaded;
    FClickPoint = s->FClickPoint;
    FCheckYes = s->FCheckYes;
    FCheckNo = s->FCheckNo;
    FInfoBox = s->FInfoBox;
    FRotateButtons = s->FRotateButtons;
    FOptions = s->FOptions;
    FCaptionLines = s->FCaptionLines;
    ++linesVersion_;
    FFont = s->FFont;
    FCaptionSettings = s->FCaptionSettings;
    FCaptionHeight = s->FCaptionHeight;
    FButtonLayout = s->FButtonLayout;
    FShown = s->FShown;
    FSelected = s->FSelected;
    FChecked = s->FChecked;
    FRotation = s->FRotation;
    FFileMark = s->FFileMark;
    OnShownChange = s->OnShownChange;
    OnSelectedChange = s->OnSelectedChange;
    OnCheckedChange = s->OnCheckedChange;
    OnRotationChange = s->OnRotationChange;
    OnCustomDrawPicture = s->OnCustomDrawPicture;
    OnCustomDrawFrame = s->OnCustomDrawFrame;
    OnCustomDrawCaption = s->OnCustomDrawCaption;
    // The drawn picture travels with the picture (a loader's copy brings it made).
    cache_->version = s->cache_->version;
    cache_->rotation = s->cache_->rotation;
    cache_->width = s->cache_->width;
    cache_->height = s->cache_->height;
    cache_->filter = s->cache_->filter;
    cache_->picture.Assign(s->cache_->picture);
  } else {
    PictureChanged();
  }
  cache_->cellValid = false;
  UpdateLayout();
}

// ---------------------------------------------------------------------------
// States.

void TThumbEx::SetShown(uint8_t value) {
  FShown = value;
  if (OnShownChange) OnShownChange(this);
}
void TThumbEx::SetSelected(uint8_t value) {
  FSelected = value;
  if (OnSelectedChange) OnSelectedChange(this);
}
void TThumbEx::SetChecked(uint8_t value) {
  FChecked = value;
  if (OnCheckedChange) OnCheckedChange(this);
}
void TThumbEx::SetRotation(uint8_t value) {
  // A cleared mark leaves the file as it is: a picture kept as the file
  // stores it is shown the way the file shows it from then on.
  if (value == kMarkNone && FFileMark != kMarkNone) {
    TurnPicture(FFileMark == kMarkCounterClockwise);
    FFileMark = kMarkNone;
  }
  FRotation = value;
  if (OnRotationChange) OnRotationChange(this);
}
void TThumbEx::SetOptions(uint8_t value) {
  FOptions = value;
  UpdateLayout();
}
void TThumbEx::SetFont(const TFont* font) {
  FFont = font;
  UpdateLayout();
}
void TThumbEx::SetButtonImages(const TBitmap* checkYes, const TBitmap* checkNo, const TBitmap* infoBox,
                               const TBitmap* rotateButtons) {
  FCheckYes = checkYes;
  FCheckNo = checkNo;
  FInfoBox = infoBox;
  FRotateButtons = rotateButtons;
  UpdateLayout();
}
void TThumbEx::SetButtonLayout(uint8_t value) {
  FButtonLayout = value;
  UpdateLayout();
}
void TThumbEx::SetCaptionSettings(TTBCaptionSettings value) {
  FCaptionSettings = value;
  BuildCaptions();
  UpdateLayout();
}

void TThumbEx::LoadFromFile(const std::string& name) {
  TThumb::LoadFromFile(name);
  const int tag = FAppliedOrientation;
  FAppliedOrientation = 0;
  FFileMark = kMarkNone;
  if (!(FOptions & kOptionRotateButtons)) {
    SetRotation(kMarkNone);
  } else if (tag == 6 || tag == 8) {
    TakeOrientationMark(tag);
  } else if (tag == 0) {
    SetRotation(kMarkNone);
  }
}

namespace {

// A mark as clockwise quarter turns (0 to 3).
int QuarterTurnsOf(uint8_t mark) {
  return mark == kMarkClockwise ? 1 : mark == kMarkCounterClockwise ? 3 : 0;
}

}  // namespace

void TThumbEx::TakeOrientationMark(int orientation) {
  if (!(FOptions & kOptionRotateButtons) || (orientation != 6 && orientation != 8) || FFileMark != kMarkNone) return;
  // The picture is kept as the file stores it, and the cell turns it by the mark.
  TurnPicture(orientation == 6);
  FFileMark = orientation == 6 ? kMarkClockwise : kMarkCounterClockwise;
  SetRotation(FFileMark);
}

int TThumbEx::QuarterTurnsFromUpright() const { return (QuarterTurnsOf(FRotation) - QuarterTurnsOf(FFileMark) + 4) % 4; }

void TThumbEx::TurnApplied() {
  if (FRotation != kMarkNone) TurnPicture(FRotation == kMarkCounterClockwise);
  FFileMark = kMarkNone;
  SetRotation(kMarkNone);
}

void TThumbEx::TurnPicture(bool counterClockwise) {
  if (FPicture->IsEmpty()) return;
  TIEBitmap turned;
  Rotate90IEBitmap(*FPicture, turned, counterClockwise);
  FPicture->AssignImage(&turned);
  FPictureWidth = FPicture->GetWidth();
  FPictureHeight = FPicture->GetHeight();
  PictureChanged();
  UpdateLayout();
}

// ---------------------------------------------------------------------------
// Captions.

void TThumbEx::BuildCaptions() {
  const TBrowserLocale& locale = BrowserLocale();
  FCaptionLines.clear();
  ++linesVersion_;
  const TTBCaptionSettings s = FCaptionSettings;
  if (s & cap_ShowFileName) FCaptionLines.push_back(FFileName);
  if (s & cap_ShowDateTime) FCaptionLines.push_back(FormatShortDateTime(FFileDate, locale));
  if (s & cap_ShowEXIFDateTime)
    FCaptionLines.push_back(FExifFileDate > 0 ? FormatShortDateTime(FExifFileDate, locale) : kUnknownExifDate);
  if (s & cap_ShowEXIF_XPAuthor) FCaptionLines.push_back(FExifXPAuthor.empty() ? "????" : FExifXPAuthor);
  if (s & cap_ShowEXIF_XPTitle) FCaptionLines.push_back(FExifXPTitle.empty() ? "????" : FExifXPTitle);
  if (s & cap_ShowEXIF_XPComment) FCaptionLines.push_back(FExifXPComments.empty() ? "????" : FExifXPComments);
  if (s & cap_ShowFileSize) FCaptionLines.push_back(FileSizeCaption(FFileSize, locale.DecimalSeparator));
  if (s & cap_ShowDimensions)
    FCaptionLines.push_back(std::to_string(FPicture_Width) + " X " + std::to_string(FPicture_Height));
}

// ---------------------------------------------------------------------------
// Layout.

void TThumbEx::UpdateLayout() {
  TThumb::UpdateLayout();
  const int fs = int(FFrameSize), ts = int(FThumbSize);
  FPictureArea = Rect(fs, fs, fs + ts, fs + ts);
  FFrameRect = Rect(0, 0, 2 * fs + ts, 2 * fs + ts);
  const int B = FFrameRect.Bottom, R = FFrameRect.Right;
  if ((FOptions & kOptionCheckBox) && FCheckYes) {
    const int w = FCheckYes->Width(), h = FCheckYes->Height();
    FCheckRect = Rect(fs + 1, B - fs - h - 2, fs + w, B - fs);
  } else {
    FCheckRect = TRect{};
  }
  if ((FOptions & kOptionInfoButton) && FInfoBox) {
    const int w = FInfoBox->Width(), h = FInfoBox->Height();
    FInfoRect = Rect(R - fs - w - 2, B - fs - h - 2, R - fs, B - fs);
  } else {
    FInfoRect = TRect{};
  }
  FCaptionHeight = (FOptions & kOptionCaptions) && FFont ? 2 * CountCaptionLines(FCaptionSettings) * FFont->Size : 0;
  if (FOptions & kOptionRotateButtons) {
    FButtonWidth = FButtonHeight = FRotateButtons ? FRotateButtons->Height() : 16;
  } else {
    FButtonHeight = 0;
    FButtonWidth = 16;
  }
  FLeftButtonRect = Rect(fs, fs, fs + FButtonWidth, fs + FButtonHeight);
  FSpareButtonRect = Rect(-1, -1, -1, -1);
  FRightButtonRect = Rect(R - fs - FButtonWidth - 1, fs, R - fs - 1, fs + FButtonHeight);
  const int T = std::max(FRightButtonRect.Bottom, B);
  FCaptionRect = Rect(0, T, 2 * fs + ts, T + FCaptionHeight);
  FitPictureRect(FPicture->IsEmpty() ? 0 : FPicture->GetWidth(), FPicture->IsEmpty() ? 0 : FPicture->GetHeight());
  FCellHeight += std::max(0, FRightButtonRect.Bottom - B) + FCaptionHeight;
  FCellRect = Rect(0, 0, 2 * fs + ts, FCellHeight);
}

void TThumbEx::FitPictureRect(int width, int height) {
  FPictureRect = FPictureArea;
  if (width == 0 || height == 0) return;
  int mx = 0, my = 0;
  if (FOptions & kOptionCheckBox) {
    mx = std::max(mx, Width(FCheckYes) + 2);
    my = std::max(my, Height(FCheckYes) + 2);
  }
  if (FOptions & kOptionInfoButton) {
    mx = std::max(mx, Width(FInfoBox) + 2);
    my = std::max(my, Height(FInfoBox) + 2);
  }
  if (FOptions & kOptionRotateButtons) {
    mx = std::max(mx, FButtonWidth + 2);
    my = std::max(my, FButtonHeight + 2);
  }
  mx *= 2;
  my *= 2;
  const int areaW = FPictureArea.Right - FPictureArea.Left, areaH = FPictureArea.Bottom - FPictureArea.Top;
  int aw = std::min(areaW + 1 - mx, int(FBuffer_ThumbSize));
  int ah = std::min(areaH + 1 - my, int(FBuffer_ThumbSize));
  if (double(ah) / height >= double(aw) / width) {
    aw = areaW + 1;
    mx = 0;
  } else {
    ah = areaH + 1;
    my = 0;
  }
  int w = width, h = height;
  FitSize(w, h, aw, ah);
  FDrawWidth = w;
  FDrawHeight = h;
  FPictureRect = Rect(FPictureArea.Left + mx / 2, FPictureArea.Top + my / 2, FPictureArea.Right - mx / 2,
                      FPictureArea.Bottom - my / 2);
}

bool TThumbEx::ThumbAspectMatches() const {
  if (FPicture_Width == 0 || FPicture_Height == 0 || FPictureWidth == 0 || FPictureHeight == 0) return true;
  return std::abs(double(FPicture_Width) / FPicture_Height - double(FPictureWidth) / FPictureHeight) < 0.2;
}

int TThumbEx::HitTest(TThumbButton button, int x, int y) const {
  const TPoint p{x, y};
  if (button == TThumbButton::Right) return hitNothing;
  if ((FOptions & kOptionCaptions) && PointInRect(p, FCaptionRect)) return hitCaption;
  if ((FOptions & kOptionCheckBox) && PointInRect(p, FCheckRect)) return hitCheckBox;
  if ((FOptions & kOptionInfoButton) && PointInRect(p, FInfoRect)) return hitInfoButton;
  if ((FOptions & kOptionRotateButtons) && PointInRect(p, FLeftButtonRect))
    return FRotation != kMarkClockwise ? hitSetClockwise : hitClearMark;
  if ((FOptions & kOptionRotateButtons) && PointInRect(p, FRightButtonRect))
    return FRotation == kMarkCounterClockwise ? hitClearMark : hitSetCounterClockwise;
  if (PointInRect(p, FCellRect)) return hitPicture;
  return hitNothing;
}

// ---------------------------------------------------------------------------
// Drawing.

bool TThumbEx::DrawnPictureSize(int& dw, int& dh) {
  if (FPicture->IsEmpty()) return false;
  int W = FPicture->GetWidth(), H = FPicture->GetHeight();
  if (FRotation != kMarkNone) std::swap(W, H);
  FitPictureRect(W, H);
  dw = FDrawWidth;
  dh = FDrawHeight;
  if (W <= dw && H <= dh) {  // never enlarged
    dw = W;
    dh = H;
  }
  return dw > 0 && dh > 0;
}

const TBitmap* TThumbEx::DrawnPicture(int dw, int dh, TResampleFilter filter) {
  TThumbDrawCache& c = *cache_;
  const bool fits = c.version == FPictureVersion && c.rotation == FRotation && c.width == dw && c.height == dh;
  if (fits && c.filter == filter) return &c.picture;
  bool turnFailed = false;
  try {
    TIEBitmap turnedCopy;
    TIEBitmap* source = FPicture.get();
    if (FRotation != kMarkNone) {
      // Mark 2 turns a quarter counter-clockwise, mark 0 a quarter clockwise.
      // A turn that fails leaves the picture unturned rather than blank.
      try {
        Rotate90IEBitmap(*FPicture, turnedCopy, FRotation == kMarkCounterClockwise);
        source = &turnedCopy;
      } catch (const std::exception&) {
        turnFailed = true;
      }
    }
    if (source->GetWidth() == dw && source->GetHeight() == dh) {
      source->CopyToTBitmap(&c.picture);
    } else {
      TIEBitmap scaled(dw, dh, ieRGB24);
      ResampleIEBitmap(*source, scaled, filter, TIEProgressRec{});
      scaled.CopyToTBitmap(&c.picture);
    }
    c.picture.SetPixelFormat(pf24bit);
  } catch (const std::exception&) {
    c.picture.SetSize(0, 0);
  }
  // After a failed turn the next drawing tries the turn again.
  c.version = turnFailed ? std::numeric_limits<uint64_t>::max() : FPictureVersion;
  c.rotation = FRotation;
  c.width = dw;
  c.height = dh;
  c.filter = filter;
  return &c.picture;
}

void TThumbEx::PrepareDrawing(TResampleFilter filter) {
  int dw = 0, dh = 0;
  if (DrawnPictureSize(dw, dh)) DrawnPicture(dw, dh, filter);
}

void TThumbEx::DrawPicture(TBitmap& cell, bool loading) {
  int dw = 0, dh = 0;
  if (!DrawnPictureSize(dw, dh)) return;
  const TBitmap* picture = DrawnPicture(dw, dh, loading ? rfLinear : FDisplayMethod);
  const TRect& r = FPictureRect;
  const int x = r.Left + (r.Right + 1 - r.Left - dw) / 2;
  const int y = r.Top + (r.Bottom + 1 - r.Top - dh) / 2;
  if (!picture->Empty()) cell.Canvas().Draw(x, y, *picture);
}

void TThumbEx::DrawCaptions(TBitmap& cell) {
  TCanvas& canvas = cell.Canvas();
  canvas.Font = *FFont;
  const int captionWidth = FCaptionRect.Right - FCaptionRect.Left;
  TThumbDrawCache& c = *cache_;
  if (c.linesVersion != linesVersion_ || c.captionWidth != captionWidth || c.fontName != FFont->Name ||
      c.fontSize != FFont->Size || c.fontStyle != FFont->Style) {
    c.lines.clear();
    c.widths.clear();
    for (const std::string& line : FCaptionLines) {
      c.lines.push_back(ShortenCaptionLine(canvas, line, captionWidth - 4));
      c.widths.push_back(canvas.TextWidth(c.lines.back()));
    }
    c.linesVersion = linesVersion_;
    c.captionWidth = captionWidth;
    c.fontName = FFont->Name;
    c.fontSize = FFont->Size;
    c.fontStyle = FFont->Style;
  }
  if (FSelected) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = FFrameSelectedColor;
    canvas.FillRect(FCaptionRect);
  }
  canvas.Brush.Style = bsClear;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const int y = FCaptionRect.Top + int(i) * 2 * FFont->Size;
    const int x = FCaptionRect.Left + (captionWidth - c.widths[i]) / 2;
    canvas.TextOut(x, y, c.lines[i]);
  }
}

void TThumbEx::ReleaseCell() {
  cache_->cellValid = false;
  cache_->cell.SetSize(0, 0);
}

void TThumbEx::DrawCell(TCanvas& target, int x, int y, bool loading, TBitmap* scratch, bool keepCell) {
  TThumbDrawCache& dc = *cache_;
  TThumbCellStamp stamp;
  if (keepCell) {
    int dw = 0, dh = 0;
    if (DrawnPictureSize(dw, dh)) DrawnPicture(dw, dh, loading ? rfLinear : FDisplayMethod);
    stamp = {FPicture->IsEmpty() ? 0 : FPictureVersion, linesVersion_, FRotation, FSelected, FChecked, FOptions,
             dc.filter, FFont ? FFont->Name : std::string(), FFont ? FFont->Size : 0, FFont ? FFont->Style : 0u,
             FFont ? FFont->Color : 0, FFrameColor, FFrameSelectedColor, FBackgroundColor, FFrameSize, FThumbSize,
             FBuffer_ThumbSize, FCellWidth, FCellHeight, FCheckYes, FCheckNo, FInfoBox, FRotateButtons};
    if (dc.cellValid && dc.stamp == stamp && dc.cell.Width() == FCellWidth && dc.cell.Height() == FCellHeight) {
      target.CopyMode = cmSrcCopy;
      target.Draw(x, y, dc.cell);
      return;
    }
  }
  TBitmap local;
  TBitmap& cell = keepCell ? dc.cell : scratch ? *scratch : local;
  if (cell.PixelFormat() != pf24bit) cell.SetPixelFormat(pf24bit);
  if (cell.Width() != FCellWidth || cell.Height() != FCellHeight) cell.SetSize(FCellWidth, FCellHeight);
  TCanvas& c = cell.Canvas();
  c.CopyMode = cmSrcCopy;
  c.Brush.Style = bsSolid;
  c.Brush.Color = FBackgroundColor;
  c.FillRect(Rect(0, 0, FCellWidth, FCellHeight));

  DrawPicture(cell, loading);
  if (OnCustomDrawPicture) OnCustomDrawPicture(this, c, FPictureArea);

  const int fs = int(FFrameSize), half = fs / 2;
  c.Brush.Style = bsClear;
  c.Pen.Color = FSelected ? FFrameSelectedColor : FFrameColor;
  c.Pen.Width = fs;
  c.Pen.Style = psSolid;
  c.Pen.Mode = pmCopy;
  c.Rectangle(FFrameRect.Left + half, FFrameRect.Top + half, FFrameRect.Right - half, FFrameRect.Bottom - half);
  if (OnCustomDrawFrame) OnCustomDrawFrame(this, c, FFrameRect);

  if ((FOptions & kOptionCheckBox) && FCheckYes && FCheckNo)
    DrawCheckImage(cell, FCheckRect.Left, FCheckRect.Top, FChecked ? *FCheckYes : *FCheckNo);

  if ((FOptions & kOptionCaptions) && FFont) DrawCaptions(cell);
  if (OnCustomDrawCaption) OnCustomDrawCaption(this, c, FCaptionRect);

  if (FOptions & kOptionRotateButtons) {
    c.Brush.Style = bsSolid;
    c.Brush.Color = FBackgroundColor;
    c.FillRect(FLeftButtonRect);
    c.FillRect(FRightButtonRect);
    if (FRotateButtons) {
      auto button = [&](const TRect& r, int k) {
        const int bw = FButtonWidth, bh = FButtonHeight;
        c.CopyRect(Rect(r.Left, r.Top, r.Left + bw, r.Top + bh), *FRotateButtons, Rect(k * bw, 0, k * bw + bw, bh));
      };
      button(FLeftButtonRect, FRotation != kMarkClockwise ? 0 : 3);
      button(FRightButtonRect, FRotation != kMarkCounterClockwise ? 2 : 5);
    }
  }
  // Only the check images know the magenta key; the info box is drawn as it stands.
  if ((FOptions & kOptionInfoButton) && FInfoBox) c.Draw(FInfoRect.Left, FInfoRect.Top, *FInfoBox);

  if (keepCell) {
    dc.stamp = stamp;
    dc.cellValid = true;
  }
  target.CopyMode = cmSrcCopy;
  target.Draw(x, y, cell);
}
