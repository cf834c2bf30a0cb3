/*
 * Converts a platform font to a QFont and back through face, point size and four style bits.
 */
#include "platform/ui/widget_font.h"

#include <algorithm>

QFont ToQFont(const TFont& f) {
  QFont q(QString::fromStdString(f.Name));
  // A size below 1 becomes 1 point.
  q.setPointSize(std::max(1, f.Size));
  q.setBold((f.Style & fsBold) != 0);
  q.setItalic((f.Style & fsItalic) != 0);
  q.setUnderline((f.Style & fsUnderline) != 0);
  q.setStrikeOut((f.Style & fsStrikeOut) != 0);
  return q;
}

void TakeQFont(const QFont& q, TFont& f) {
  f.Name = q.family().toStdString();
  // Qt reports pointSize -1 for a font sized in pixels, and in that case the earlier size is kept.
  if (q.pointSize() > 0) f.Size = q.pointSize();
  f.Style = (q.bold() ? fsBold : 0u) | (q.italic() ? fsItalic : 0u) | (q.underline() ? fsUnderline : 0u) |
            (q.strikeOut() ? fsStrikeOut : 0u);
}
