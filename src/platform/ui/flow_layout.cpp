// Rows that wrap (flow_layout.h).
#include "platform/ui/flow_layout.h"

#include <QWidget>
#include <algorithm>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent) { setSpacing(spacing); }

// The layout owns its QLayoutItems and deletes each one here; QWidgetItem does not delete the
// widget it wraps.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

void TFlowLayout::InsertWidget(int index, QWidget* widget) {
  // Makes the widget a child of the layout's parent widget before its item is stored, so it shows
  // inside the flow.
  addChildWidget(widget);
  // An out-of-range index appends, e.g. with 5 items both -1 and 9 become 5.
  if (index < 0 || index > items_.size()) index = int(items_.size());
  items_.insert(index, new QWidgetItem(widget));
  invalidate();
}

int TFlowLayout::count() const { return int(items_.size()); }

QLayoutItem* TFlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Nothing expands: each item is always given exactly its sizeHint.
Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

// A dry run of the layout: only the width decides where rows wrap, so the rect's height of 0 does
// not matter.
int TFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TFlowLayout::minimumSize() const {
  // As narrow as the widest item; the height follows from heightForWidth.
  QSize size;
  // Hidden (empty) items count here, unlike in sizeHint and Arrange.
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
  // One row of everything.
  int width = 0, height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // Spacing is counted only between items: widths 30, 40 and 50 with spacing 4 give 30 + 44 + 54
    // = 128.
    width += hint.width() + (width > 0 ? spacing() : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), rowHeight = 0;
  // The items of the row being filled, placed once the row's height is known
  // so that each stands centred in its row.
  QList<std::pair<QLayoutItem*, QPoint>> row;
  const auto placeRow = [&] {
    if (apply)
      for (const auto& [item, at] : row) {
        const QSize hint = item->sizeHint();
        // Centred vertically in the row: a row 20 high with an item 14 high puts that item 3
        // pixels down.
        item->setGeometry(QRect(QPoint(at.x(), at.y() + (rowHeight - hint.height()) / 2), hint));
      }
    row.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // An item starts a new row when its right edge would pass the area's right edge, unless the
    // row is still empty, so an item wider than the area gets a row of its own and sticks out.
    // With the area at x 0 to 99, spacing 4 and widths 60 and 40: the second item would end at
    // 104, which is more than 100, so it wraps.
    if (!row.isEmpty() && x + hint.width() > area.right() + 1) {
      placeRow();
      x = area.x();
      y += rowHeight + spacing();
      rowHeight = 0;
    }
    row.append({item, QPoint(x, y)});
    x += hint.width() + spacing();
    rowHeight = std::max(rowHeight, hint.height());
  }
  // The last row has no wrap to trigger its placing, so it is placed here.
  placeRow();
  // The height is measured from rect's top and includes both margins. With margins of 2 and two
  // rows 20 high at spacing 4: y = 2 + 24 = 26, and 26 + 20 + 2 = 48. With no items the result is
  // top plus bottom margin.
  return y + rowHeight - rect.y() + m.bottom();
}
