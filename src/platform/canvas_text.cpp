// Text on the canvas. Glyph coverage comes from Qt's font engine, drawn into an
// 8-bit coverage image and composited here in the font colour, so the 4th-byte
// rule and palette formats are handled the same way as every other primitive.
// Without Font.Antialiased a pixel is either text or not (coverage >= 50%).
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/canvas_pixels.h"

using namespace canvas_detail;

namespace {

// A family the machine lacks is matched by fontconfig through Qt.
QFont MakeQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name));
  int h = f.Height();
  if (h < 0) {
    q.setPixelSize(std::max(1, -h));
  } else {
    // A positive height is the cell height (ascent + descent), not the em size.
    int cell = h > 0 ? h : 16;
    q.setPixelSize(cell);
    QFontMetrics m(q);
    int got = m.ascent() + m.descent();
    if (got > 0 && got != cell) q.setPixelSize(std::max(1, Round(double(cell) * cell / got)));
  }
  q.setBold((f.Style & fsBold) != 0);
  q.setItalic((f.Style & fsItalic) != 0);
  q.setUnderline((f.Style & fsUnderline) != 0);
  q.setStrikeOut((f.Style & fsStrikeOut) != 0);
  q.setKerning(false);  // plain advance widths, as the platform's TextOut places glyphs
  if (f.Width > 0) {
    const int natural = QFontMetrics(q).averageCharWidth();
    if (natural > 0) q.setStretch(std::clamp(Round(100.0 * f.Width / natural), 1, 4000));
  }
  return q;
}

}  // namespace

int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(MakeQFont(Font)).horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

int TCanvas::TextHeight(const std::string&) const {
  QFontMetrics m(MakeQFont(Font));
  return m.ascent() + m.descent();
}

TPoint TCanvas::TextExtent(const std::string& text) const { return {TextWidth(text), TextHeight(text)}; }

void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QString str = QString::fromUtf8(text.data(), qsizetype(text.size()));
  const QFont qfont = MakeQFont(Font);
  const QFontMetrics metrics(qfont);
  const int width = metrics.horizontalAdvance(str);
  const int height = metrics.ascent() + metrics.descent();
  PenPos = {x + width, y};

  Surface s(owner_);
  if (!s.Drawable() || str.isEmpty()) return;

  // Where the (possibly rotated) cell can reach, with room for overhangs.
  QTransform rotation;
  rotation.rotate(-Font.Orientation / 10.0);  // counter-clockwise on screen
  const double margin = height / 2.0 + 2;
  QRectF reach = rotation.mapRect(QRectF(-margin, -margin, width + 2 * margin, height + 2 * margin));
  int64_t left = std::max<int64_t>(0, int64_t(x) + int64_t(std::floor(reach.left())));
  int64_t top = std::max<int64_t>(0, int64_t(y) + int64_t(std::floor(reach.top())));
  int64_t right = std::min<int64_t>(s.Width(), int64_t(x) + int64_t(std::ceil(reach.right())));
  int64_t bottom = std::min<int64_t>(s.Height(), int64_t(y) + int64_t(std::ceil(reach.bottom())));
  if (left >= right || top >= bottom) return;
  const int bw = int(right - left), bh = int(bottom - top);

  auto painterAt = [&](QImage& img, bool antialias) {
    auto p = std::make_unique<QPainter>(&img);
    p->setRenderHint(QPainter::Antialiasing, antialias);
    p->setRenderHint(QPainter::TextAntialiasing, antialias);
    p->translate(double(x - left), double(y - top));
    p->setTransform(rotation, true);
    return p;
  };

  QImage glyphs(bw, bh, QImage::Format_Alpha8);
  glyphs.fill(0);
  {
    auto p = painterAt(glyphs, true);
    p->setFont(qfont);
    p->setPen(QColor(0, 0, 0, 255));
    p->drawText(QPointF(0, metrics.ascent()), str);
  }
  const bool opaque = Brush.Style != bsClear;
  QImage cell;
  if (opaque) {
    cell = QImage(bw, bh, QImage::Format_Alpha8);
    cell.fill(0);
    auto p = painterAt(cell, false);
    p->fillRect(QRectF(0, 0, width, height), QColor(0, 0, 0, 255));
  }

  const uint32_t fontBgr = ColorToBgr(Font.Color), backBgr = ColorToBgr(Brush.Color);
  for (int iy = 0; iy < bh; ++iy) {
    const uchar* cov = glyphs.constScanLine(iy);
    const uchar* bg = opaque ? cell.constScanLine(iy) : nullptr;
    uint8_t* row = s.Row(int(top) + iy);
    for (int ix = 0; ix < bw; ++ix) {
      const int px = int(left) + ix;
      const bool inCell = bg && bg[ix] >= 128;
      const unsigned a = cov[ix];
      if (!Font.Antialiased) {
        if (a >= 128)
          s.Put(row, px, fontBgr);
        else if (inCell)
          s.Put(row, px, backBgr);
        continue;
      }
      if (a == 0) {
        if (inCell) s.Put(row, px, backBgr);
        continue;
      }
      const uint32_t base = inCell ? backBgr : (s.Get(row, px) & kRgbMask);
      uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        unsigned f = (fontBgr >> shift) & 0xFF, b = (base >> shift) & 0xFF;
        out |= ((f * a + b * (255 - a) + 127) / 255) << shift;
      }
      s.Put(row, px, out);
    }
  }
  owner_.Changed();
}
