/*
 * Cuts a text to a pixel width by trying ever shorter kept parts with "..." until the measured
 * width fits. The path form keeps the last separator and what follows it whole, and cuts the end
 * of that tail only when nothing else is left to drop.
 */
#include "platform/ui/text_elide.h"

#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("...");

}  // namespace

QString ElideEndToWidth(const QFontMetrics& fm, const QString& t, int width) {
  if (fm.horizontalAdvance(t) <= width) return t;
  for (qsizetype k = t.size(); k >= 0; --k) {
    QString candidate = t.left(k) + kEllipsis;
    if (fm.horizontalAdvance(candidate) <= width) return candidate;
  }
  return kEllipsis;
}

QString ElidePathToWidth(const QFontMetrics& fm, const QString& t, int width) {
  if (fm.horizontalAdvance(t) <= width) return t;
  const qsizetype sep = std::max(t.lastIndexOf(QLatin1Char('/')), t.lastIndexOf(QLatin1Char('\\')));
  if (sep < 0) {
    // No folders: keep both ends, dots in the middle.
    for (qsizetype keep = t.size() - 1; keep >= 0; --keep) {
      // With an odd count the front gets the extra character: keep 5 gives 3 in front and 2 at the
      // back.
      qsizetype left = (keep + 1) / 2, right = keep - left;
      QString candidate = t.left(left) + kEllipsis + t.right(right);
      if (fm.horizontalAdvance(candidate) <= width) return candidate;
    }
    return kEllipsis;
  }
  const QString tail = t.mid(sep);  // the last part with its separator
  for (qsizetype k = sep; k >= 0; --k) {
    QString candidate = t.left(k) + kEllipsis + tail;
    if (fm.horizontalAdvance(candidate) <= width) return candidate;
  }
  // Even "..." plus the whole tail is too wide here, so the tail's end gives way.
  return ElideEndToWidth(fm, kEllipsis + tail, width);
}
