/*
 * Draws lines of text onto a picture as a watermark, optionally with a shadow. Each setter that
 * affects placement stores its value and calls Layout. Layout measures the lines on the bitmap's
 * canvas and picks the font size. It then stores the block's top-left corner in
 * absoluteX_/absoluteY_ and the size in fittedSize_. DrawLines runs Layout again, then draws each
 * line through the bitmap editor at those coordinates, once per pass. The shadow is drawn before
 * the text in each pass.
 */
#include "batch/watermark.h"

#include <algorithm>
#include <cstdlib>

#include "pixel/bitmap_editor.h"
#include "platform/types.h"

TWatermark::TWatermark() {
  font_.Name = "times New Roman";
  font_.Size = 8;
}

void TWatermark::SetAlignedto(TWatermarkAlign v) {
  alignedto_ = v;
  Layout();
}
void TWatermark::SetSpacing(int v) {
  spacing_ = v;
  Layout();
}
void TWatermark::SetYMargin(int v) {
  yMargin_ = v;
  Layout();
}
void TWatermark::SetXMargin(int v) {
  xMargin_ = v;
  Layout();
}
void TWatermark::SetYMarginPercent(int v) {
  yMarginPercent_ = v;
  // The percentage is turned into pixels of the current bitmap, e.g. height 600 at 5 gives a
  // margin of 30. Without a bitmap only the percentage is kept.
  if (FBitmap) SetYMargin(Round(FBitmap->Height() * v / 100.0));
  Layout();
}
void TWatermark::SetXMarginPercent(int v) {
  xMarginPercent_ = v;
  if (FBitmap) SetXMargin(Round(FBitmap->Width() * v / 100.0));
  Layout();
}
void TWatermark::SetMaxTotalHeightPercent(unsigned v) {
  maxTotalHeightPercent_ = v;
  Layout();
}
void TWatermark::SetMaxTotalWidthPercent(unsigned v) {
  maxTotalWidthPercent_ = v;
  Layout();
}
void TWatermark::SetWatermarkFont(const TFont& font) {
  font_ = font;
  Layout();
}
void TWatermark::SetWatermarkLines(const std::vector<std::string>& lines) {
  lines_ = lines;
  Layout();
}

void TWatermark::Apply() {
  if (FBitmap) DrawLines(FBitmap->Width(), FBitmap->Height());
}

void TWatermark::GetShadowOffsets(int& dx, int& dy) const {
  dx = dy = 0;
  if (!FBitmap || Shadowmode == wsnone) return;
  // The share is a single; its product with the letter's size is taken
  // exactly (in double), not rounded to single again before Round.
  const double p = double(float(ShadowPercent) / 100.0f);
  // The offsets follow whatever font the canvas holds at the call. Layout calls this after setting
  // font_, and after any autoscaling, but before it searches for the fitting size.
  const TCanvas& c = FBitmap->Canvas();
  // E.g. ShadowPercent 15 with an "A" 20 pixels wide gives w = Round(20 x 0.15) = 3.
  const int w = Round(c.TextWidth("A") * p), h = Round(c.TextHeight("A") * p);
  switch (Shadowmode) {
    case wstopleft: dx = -w; dy = -h; break;
    case wsleft: dx = -w; break;
    case wsbottomleft: dx = -w; dy = h; break;
    case wsbottom: dy = h; break;
    case wsbottomright: dx = w; dy = h; break;
    case wsright: dx = w; break;
    case wstopright: dx = w; dy = -h; break;
    case wstop: dy = -h; break;
    case wsnone: break;
  }
}

void TWatermark::Layout() {
  if (!FBitmap || lines_.empty()) return;
  const int W = FBitmap->Width(), H = FBitmap->Height();
  const int n = int(lines_.size());
  int x = absoluteX_, y = absoluteY_;
  // The indentation is measured as spacing_ copies of "A", so it grows and shrinks with the font
  // being tried.
  const std::string spacingText = spacing_ > 0 ? std::string(size_t(spacing_), 'A') : std::string();
  TCanvas& c = FBitmap->Canvas();
  // The canvas font is borrowed for measuring and restored after the search, so the bitmap's own
  // font is left as it was.
  const TFont saved = c.Font;
  c.Font = font_;
  // Scale sizes of 0 mean "no scaling" rather than a division by zero.
  const unsigned scaleSum = Defaultscalewidth + Defaultscaleheight;
  // E.g. a 1600 x 1200 picture with the default 800 + 600 and a size of 8 gives Round(2800 x 8 /
  // 1400) = 16.
  if (Autoscale && scaleSum > 0) c.Font.Size = Round(double(W + H) * font_.Size / double(scaleSum));
  int dx, dy;
  GetShadowOffsets(dx, dy);
  dx = std::abs(dx);
  dy = std::abs(dy);
  const int maxHeight = Round(H * double(maxTotalHeightPercent_) / 100.0);
  const int maxWidth = Round(W * double(maxTotalWidthPercent_) / 100.0);
  // The loop starts one above the size and decrements before measuring, so the first size tried is
  // the starting size itself.
  int size = c.Font.Size + 1, sw = 0, mw = 0, mh = 0;
  bool fits = false;
  do {
    c.Font.Size = --size;
    sw = c.TextWidth(spacingText);
    mw = mh = 0;
    for (const std::string& line : lines_) {
      mw = std::max(mw, c.TextWidth(line));
      mh = std::max(mh, c.TextHeight(line));
    }
    // The total height counts every line at the tallest line's height, the shadow, and n - 1 gaps.
    // E.g. 3 lines of 20 with dy 3 and Interlinepercent 50 give 60 + 3 + 2 x 10 = 83, which must
    // be below maxHeight (50% of a 600-high picture is 300).
    const double th = double(n) * mh + dy + (n - 1) * (Interlinepercent / 100.0 * mh);
    fits = th < maxHeight && dx + sw + mw < maxWidth;
  } while (!fits && size >= 1);
  // The widest line is widened by 2% only for placement, after the fit test.
  mw = Round(mw * 1.02);
  const int bh = n * mh;
  // A block that fits nowhere ends on size 0, the font's default height.
  fittedSize_ = size;
  c.Font = saved;
  switch (alignedto_) {
    case wanone: break;
    case waCenterLeft: x = sw + dx + xMargin_; y = (H - bh) / 2; break;
    case waBottomLeft: x = sw + dx + xMargin_; y = H - yMargin_ - bh - dy; break;
    case waTopLeft: x = sw + dx + xMargin_; y = yMargin_ + dy; break;
    case waCenter: x = (W - mw) / 2; y = (H - bh) / 2; break;
    case waBottomCenter: x = (W - mw - dx) / 2; y = H - yMargin_ - bh - dy; break;
    case waTopCenter: x = (W - mw) / 2; y = yMargin_ + dy; break;
    case waCenterRight: x = W - sw - mw - dx - xMargin_; y = (H - bh) / 2; break;
    case waBottomRight: x = W - sw - mw - dx - xMargin_; y = H - yMargin_ - bh - dy; break;
    case waTopRight: x = W - sw - mw - dx - xMargin_; y = yMargin_ + dy; break;
  }
  absoluteX_ = x;
  absoluteY_ = y;
}

// Layout runs first so position and size match the current settings and bitmap; the width and
// height arguments play no part.
void TWatermark::DrawLines(int /*width*/, int /*height*/) {
  if (!FBitmap || lines_.empty()) return;
  Layout();
  int style = 1;
  // The blend mode is mapped to the editor's numeric style. The shadow always uses style 0.
  switch (BlendMode) {
    case wbwater: style = 1; break;
    case wbwatercolor: style = 2; break;
    case wbcolor: style = 0; break;
    case wbinvert: style = 3; break;
    case wbflexible: style = 4; break;
  }
  Tbitmapeditor editor;
  TCanvas& c = FBitmap->Canvas();
  const TFont savedCanvasFont = c.Font;
  c.Font = font_;
  int sx = 0, sy = 0;
  if (Shadowmode != wsnone) GetShadowOffsets(sx, sy);
  const int savedSize = font_.Size;
  const TColor savedColour = font_.Color;
  // font_ itself carries the fitted size during drawing, since it is the font handed to the
  // editor; the size is restored afterwards.
  font_.Size = fittedSize_;
  c.Font.Size = fittedSize_;
  // The line's top: a x (h + Round(interline x h)) below the block's top.
  const auto lineTop = [&](int a, const std::string& line) {
    const int h = c.TextHeight(line);
    return a * (h + int(RoundQuotient(int64_t(Interlinepercent) * h, 100))) + absoluteY_;
  };
  try {
    for (unsigned pass = 0; pass < passes_; ++pass) {
      if (Shadowmode != wsnone) {
        font_.Color = clBlack;
        for (int a = 0; a < int(lines_.size()); ++a)
          editor.DrawTextWatermark(*FBitmap, {absoluteX_ + sx, lineTop(a, lines_[size_t(a)]) + sy},
                                   int((Transparence + 300) >> 2), 0, font_, lines_[size_t(a)]);
        font_.Color = savedColour;
      }
      for (int a = 0; a < int(lines_.size()); ++a)
        editor.DrawTextWatermark(*FBitmap, {absoluteX_, lineTop(a, lines_[size_t(a)])}, int(Transparence), style,
                                 font_, lines_[size_t(a)]);
    }
  } catch (...) {
    // The component's own font comes back whole: a failed shadow pass must
    // not leave the text colour black.
    font_.Size = savedSize;
    font_.Color = savedColour;
    throw;
  }
  c.Font = savedCanvasFont;
  font_.Size = savedSize;
}
