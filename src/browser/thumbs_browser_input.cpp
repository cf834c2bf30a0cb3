// TThumbsBrowser: lookups, selection and marks, mouse, wheel and keys,
// dragging, filter and order.
#include <algorithm>
#include <cstdlib>

#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include "browser/browser_images.h"
#include "browser/thumbs_browser.h"
#include "platform/string_list.h"
#include "platform/ui/window_placement.h"

namespace {

// Right and middle map to their own buttons; every other button, including Qt::NoButton, is
// treated as a left click.
TThumbButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TThumbButton::Right;
  if (b == Qt::MiddleButton) return TThumbButton::Middle;
  return TThumbButton::Left;
}

// Linear search by pointer identity, giving the position of the first match or -1 when the item is
// absent; the shown, selected, checked and rotation-marked lookups all use it.
template <class T>
int IndexIn(const std::vector<T*>& list, const T* item) {
  const auto at = std::find(list.begin(), list.end(), item);
  return at == list.end() ? -1 : int(at - list.begin());
}

}  // namespace

// ===========================================================================
// Lookups.

int TThumbsBrowser::IndexAtPos(int x, int y) const {
  // An empty view has no item under any point. Otherwise the cell comes from integer division by
  // the cell size, clamped only at the upper end.
  const int n = int(shown_.size());
  if (n == 0) return -1;
  const TThumbsLayout& l = layout_;
  int index;
  // Example, vertical grid: CellHeight 100, ScrollOffset 250 and y 30 give row 2; CellWidth 120,
  // LeftOffset 10 and x 370 give column 3; with 4 columns the index is 2*4+3 = 11.
  if (orientation_ == tbo_vert) {
    const int row = std::min((y + l.ScrollOffset) / l.CellHeight, l.Rows - 1);
    const int column = std::min((x - l.LeftOffset) / l.CellWidth, l.Columns - 1);
    index = row * l.Columns + column;
  } else {
    // The horizontal strip is a single row, so only x and the scroll offset count and y is
    // ignored.
    index = std::min((x + l.ScrollOffset) / l.CellWidth, l.Columns - 1);
  }
  // A point beside or below the last, partly filled row gives an index past the end, which is
  // reported as -1 like a negative one.
  return index >= 0 && index < n ? index : -1;
}

TThumbEx* TThumbsBrowser::ThumbAtPos(int x, int y) const { return GetShownThumb(IndexAtPos(x, y)); }

// Turns a widget x into one relative to item i's cell content, past the cell's left spacing.
// Example: Columns 4, CellWidth 120, Spacing 5, LeftOffset 10, i 6 (column 2) and x 270 give
// 270-240-5-10 = 15.
int TThumbsBrowser::ItemLocalX(int x, int i) const {
  const TThumbsLayout& l = layout_;
  if (orientation_ == tbo_vert) return x - (i % std::max(1, l.Columns)) * l.CellWidth - l.Spacing - l.LeftOffset;
  return x + l.ScrollOffset - i * l.CellWidth - l.Spacing;
}

// In the vertical grid the row is i divided by the column count and the scroll offset is added
// back; in the horizontal strip all items share one row, so only Spacing and LeftOffset are taken
// off.
int TThumbsBrowser::ItemLocalY(int y, int i) const {
  const TThumbsLayout& l = layout_;
  if (orientation_ == tbo_vert) return y + l.ScrollOffset - (i / std::max(1, l.Columns)) * l.CellHeight - l.Spacing;
  return y - l.Spacing - l.LeftOffset;
}

// Only shown items are searched and the first SameText match wins, so a file hidden by the filter
// gives -1.
int TThumbsBrowser::IndexOfFileName(const std::string& name) const {
  for (size_t i = 0; i < shown_.size(); ++i)
    if (SameText(shown_[i]->FFileName_Full, name)) return int(i);
  return -1;
}

TThumbEx* TThumbsBrowser::FindThumbByFileName(const std::string& name) const {
  return GetShownThumb(IndexOfFileName(name));
}

int TThumbsBrowser::IndexOfShownThumb(const TThumbEx* item) const { return IndexIn(shown_, item); }

// Searches every item, shown or hidden, by its owned pointer.
int TThumbsBrowser::IndexOfThumb(const TThumbEx* item) const {
  for (size_t i = 0; i < thumbs_.size(); ++i)
    if (thumbs_[i].get() == item) return int(i);
  return -1;
}

// These converters go through the item pointer, so each is a linear search; -1 when the source
// index has no item or the item is absent from the target list.
int TThumbsBrowser::ShownToThumbIndex(int i) const { return IndexOfThumb(GetShownThumb(i)); }
int TThumbsBrowser::ShownToSelectedIndex(int i) const {
  const TThumbEx* t = GetShownThumb(i);
  return t ? IndexIn(selected_, t) : -1;
}
int TThumbsBrowser::ThumbToShownIndex(int i) const {
  const TThumbEx* t = GetThumb(i);
  return t ? IndexIn(shown_, t) : -1;
}
int TThumbsBrowser::ThumbToSelectedIndex(int i) const {
  const TThumbEx* t = GetThumb(i);
  return t ? IndexIn(selected_, t) : -1;
}
int TThumbsBrowser::ThumbToCheckedIndex(int i) const {
  const TThumbEx* t = GetThumb(i);
  return t ? IndexIn(checked_, t) : -1;
}
int TThumbsBrowser::ThumbToRotationMarkedIndex(int i) const {
  const TThumbEx* t = GetThumb(i);
  return t ? IndexIn(rotationMarked_, t) : -1;
}
int TThumbsBrowser::SelectedToShownIndex(int i) const {
  const TThumbEx* t = GetSelectedThumb(i);
  return t ? IndexIn(shown_, t) : -1;
}

// Mode 0 keeps selected items, 1 checked items and 2 every item; any other mode leaves the list
// empty. Only FirstVisible..LastVisible is walked, clamped to the shown list.
void TThumbsBrowser::CollectVisibleThumbs(std::vector<TThumbEx*>& list, int mode) const {
  list.clear();
  for (int i = std::max(0, layout_.FirstVisible); i <= layout_.LastVisible && i < int(shown_.size()); ++i) {
    TThumbEx* t = shown_[size_t(i)];
    if (mode == 2 || (mode == 0 && t->FSelected) || (mode == 1 && t->FChecked)) list.push_back(t);
  }
}

// Gives the shown index a dropped item takes: the hovered cell's own index in its left half, the
// index found half a cell further right in its right half. Example: FCellWidth 100 and a local x
// of 70, past half 50, probe the point 50 pixels further right.
int TThumbsBrowser::InsertIndexAt(int x, int y) const {
  const int c = IndexAtPos(x, y);
  if (c < 0) return -1;
  const TThumbEx& item = *shown_[size_t(c)];
  const int local = ItemLocalX(x, c);
  const int half = item.FCellWidth >> 1;
  // The last item has no next cell to probe, so its right half gives the list size, meaning
  // append.
  if (c == int(shown_.size()) - 1) return half < local ? c + 1 : c;
  return half < local ? IndexAtPos(x + half, y) : IndexAtPos(x, y);
}

// ===========================================================================
// Selection and marks.

void TThumbsBrowser::SelectShown(int i) {
  // An index with no shown item is passed over.
  if (TThumbEx* t = GetShownThumb(i)) t->SetSelected(1);
}

void TThumbsBrowser::DeselectShown(int i) {
  TThumbEx* t = GetShownThumb(i);
  if (t && IndexIn(selected_, t) >= 0) t->SetSelected(0);
}

void TThumbsBrowser::SelectRange(int a, int b) {
  for (int i = std::min(a, b); i <= std::max(a, b); ++i) SelectShown(i);
}

void TThumbsBrowser::DeselectRange(int a, int b) {
  for (int i = std::min(a, b); i <= std::max(a, b); ++i) DeselectShown(i);
}

void TThumbsBrowser::ClearSelection() {
  // Each pass clears the last selected item; the pop makes the list shrink on every pass even when
  // SetSelected leaves it, so the loop ends.
  while (!selected_.empty()) {
    const size_t before = selected_.size();
    selected_.back()->SetSelected(0);
    if (selected_.size() == before) selected_.pop_back();  // an item the upkeep does not know
  }
}

void TThumbsBrowser::SelectAllThumbs() {
  for (int i = 0; i < int(shown_.size()); ++i) SelectShown(i);
}

void TThumbsBrowser::DeselectAll() {
  ClearSelection();
  UpdateView(true);
}

void TThumbsBrowser::SelectAll() {
  SelectAllThumbs();
  UpdateView(true);
}

void TThumbsBrowser::SelectThumb(int i) {
  SelectShown(i);
  UpdateView(true);
}

// The view scrolls to the file even when select is false. With select, a multi-select view or one
// with no remembered selection drops all selection, while a single-select view only drops its item
// at selectedIndex_.
void TThumbsBrowser::SelectThumbByFileName(const std::string& name, bool select) {
  const int i = IndexOfFileName(name);
  if (i < 0) return;
  ScrollToThumb(i);
  if (select) {
    if (multiSelect_ || selectedIndex_ < 0)
      ClearSelection();
    else
      DeselectShown(selectedIndex_);
    SelectShown(i);
    UpdateView(true);
  }
}

void TThumbsBrowser::SetThumbChecked(int i, uint8_t value) {
  if (TThumbEx* t = GetShownThumb(i)) t->SetChecked(value);
}

void TThumbsBrowser::SetThumbRotation(int i, uint8_t value) {
  if (TThumbEx* t = GetShownThumb(i)) t->SetRotation(value);
}

void TThumbsBrowser::SetAllThumbsChecked(uint8_t value) {
  for (TThumbEx* t : shown_) t->SetChecked(value);
}

void TThumbsBrowser::CheckAll(uint8_t value) {
  SetAllThumbsChecked(value);
  UpdateView(true);
}

// Shift and Ctrl count only in multi-select mode and come from the last mouse or key press.
// Without Ctrl the click starts from an empty selection.
void TThumbsBrowser::UpdateSelection(int i) {
  const bool shift = multiSelect_ && shiftDown_;
  const bool ctrl = multiSelect_ && ctrlDown_;
  if (!ctrl) ClearSelection();
  // Shift extends from the anchor, set by this click if none: the previous range anchor..rangeEnd
  // is dropped before anchor..i is selected. Example: anchor 3, shift-click 7 selects 3..7;
  // shift-click 5 then drops 3..7 and selects 3..5.
  if (shift) {
    if (anchorIndex_ == -1) anchorIndex_ = i;
    if (rangeEnd_ != -1) DeselectRange(anchorIndex_, rangeEnd_);
    SelectRange(anchorIndex_, i);
    rangeEnd_ = i;
    return;
  }
  // A plain click moves the anchor; a Ctrl click keeps it and toggles the item.
  if (!ctrl) anchorIndex_ = i;
  TThumbEx* t = GetShownThumb(i);
  if (!t) return;
  // A selected item is cleared only when others stay selected or multi-select is on, so a
  // single-select view keeps its lone selection.
  if (!t->FSelected)
    SelectShown(i);
  else if (selected_.size() > 1 || multiSelect_)
    DeselectShown(i);
}

// ===========================================================================
// The Picture Info window.

void TThumbsBrowser::ShowThumbInfo(TThumbEx* item) {
  // The item must be shown, because its shown index places the window and is passed to it.
  if (shown_.empty() || item == nullptr) return;
  const int i = IndexOfShownThumb(item);
  if (i < 0) return;
  // The window is made once through the registered factory; with no factory, or when it yields
  // nothing, nothing is shown.
  if (!infoWindow_) {
    if (const TThumbInfoWindowFactory& make = ThumbInfoWindowFactory()) infoWindow_ = make(*this);
    if (!infoWindow_) return;
    infoPlaced_ = false;
  }
  // Placed only when first shown, centred under the item's cell; later calls leave the window
  // where it is.
  if (!infoPlaced_) {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int left = origin.x() + ItemLeft((item->FCellWidth - infoWindow_->Width()) / 2, i);
    int top = origin.y() + ItemTop(item->FCellHeight, i);
    // Kept on the screen: no higher or further left than its origin, and
    // 10 pixels clear of its bottom.
    const QSize screen = PrimaryScreenSize();
    // Example: screen height 1080 and a window 300 high cap top at 770; a negative top becomes 0.
    top = std::min(screen.height() - infoWindow_->Height() - 10, std::max(0, top));
    left = std::min(screen.width() - infoWindow_->Width(), std::max(0, left));
    infoWindow_->Move(left, top);
  }
  infoWindow_->ShowFile(i, item->FFileName_Full, 7);
  infoPlaced_ = true;
}

void TThumbsBrowser::InfoWindowClosed() {
  // Called from the window's own closing: it goes once that call has returned.
  IThumbInfoWindow* closing = infoWindow_.release();
  // The window's ownership is already released, so infoWindow_ is null at once and the next
  // ShowThumbInfo makes and places a new one.
  infoPlaced_ = false;
  if (closing) QMetaObject::invokeMethod(this, [closing] { delete closing; }, Qt::QueuedConnection);
}

// The old path is copied first because the loop renames the clicked item itself. Every item with
// that path is renamed, hidden ones included, but only shown ones are redrawn.
void TThumbsBrowser::ThumbRenamed(int shownIndex, const std::string& newName) {
  const TThumbEx* renamed = GetShownThumb(shownIndex);
  if (!renamed) return;
  const std::string old = renamed->FFileName_Full;
  for (auto& t : thumbs_) {
    if (t->FFileName_Full != old) continue;
    t->SetFileName(newName);
    t->RereadFileInfo(newName);
    t->BuildCaptions();
    const int shown = IndexOfShownThumb(t.get());
    if (shown >= 0) RedrawThumb(shown, true);
  }
}

// ===========================================================================
// Clicks.

void TThumbsBrowser::HandleClick(TThumbButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
  // A click outside every item is ignored; otherwise the item and the click point within its cell
  // are kept for the hit test and later handlers.
  const int i = IndexAtPos(x, y);
  if (i < 0) return;
  TThumbEx* item = shown_[size_t(i)];
  clickedThumb_ = item;
  item->FClickPoint = TPoint{ItemLocalX(x, i), ItemLocalY(y, i)};
  const int code = item->HitTest(button, item->FClickPoint.X, item->FClickPoint.Y);
  // A release that ends a drag inside the browser is a drop: the selection moves there and drag
  // state and cursor are reset, with no hit handling.
  if (dragging_) {
    MoveSelectedThumbs(modifiers, TPoint{x, y});
    UpdateView(true);
    dragging_ = false;
    SetScreenCursor(nullptr);
    return;
  }
  if (code != hitNothing) {
    switch (code) {
      case hitCheckBox: SetThumbChecked(i, item->FChecked ? 0 : 1); break;
      case hitSetCounterClockwise: SetThumbRotation(i, kMarkCounterClockwise); break;
      case hitClearMark: SetThumbRotation(i, kMarkNone); break;
      case hitSetClockwise: SetThumbRotation(i, kMarkClockwise); break;
      default: break;
    }
    // A click on anything but picture or caption leaves an existing multi-select selection
    // unchanged and redraws only that cell.
    if (code != hitPicture && code != hitCaption && multiSelect_ && !selected_.empty()) {
      RedrawThumb(i, true);
    } else if (multiSelect_ && shiftDown_) {
      UpdateSelection(i);
      UpdateView(true);
    } else {
      // Otherwise only the visible items selected before and the clicked one are redrawn, covering
      // cells that lost selection and the one that changed.
      std::vector<TThumbEx*> before;
      CollectVisibleThumbs(before, 0);
      UpdateSelection(i);
      RedrawThumbs(before);
      RedrawThumb(i, true);
    }
    if (infoWindow_) ShowThumbInfo(clickedThumb_);
  }
  // Callbacks run after the state has changed; a caption click also counts as a picture click.
  switch (code) {
    case hitPicture:
      if (OnThumbClicked) OnThumbClicked(item);
      break;
    case hitCaption:
      if (OnThumbCaptionClicked) OnThumbCaptionClicked(item);
      if (OnThumbClicked) OnThumbClicked(item);
      break;
    case hitCheckBox:
      if (OnThumbCheckClicked) OnThumbCheckClicked(item);
      break;
    case hitInfoButton:
      if (OnThumbInfoClicked) OnThumbInfoClicked(item);
      break;
    default: break;
  }
}

// The copies are made before any original goes, so a, an index into all items, still names the
// drop target. moving is copied because deselecting or deleting changes selected_.
void TThumbsBrowser::MoveSelectedThumbs(Qt::KeyboardModifiers modifiers, TPoint drop) {
  if (selected_.empty()) return;
  const int t = InsertIndexAt(drop.X, drop.Y);
  if (t < 0) return;
  int a = ShownToThumbIndex(t);  // -1 past the last shown item: appended
  const std::vector<TThumbEx*> moving = selected_;
  std::vector<TThumbEx*> copies;
  for (size_t k = 0; k < moving.size(); ++k) {
    // Copies keep the selection's order: two selected items dropped before the item at index 5
    // become items 5 and 6; past the end they are appended.
    TThumbEx* copy = AdoptNewThumb(a < 0 ? int(thumbs_.size()) : a + int(k));
    copy->Assign(*moving[k]);
    copies.push_back(copy);
  }
  // Ctrl copies: the originals stay and are only deselected. Otherwise they are deleted, last
  // first.
  const bool copying = modifiers & Qt::ControlModifier;
  for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
    if (copying)
      (*it)->SetSelected(0);
    else
      DeleteThumbItem(*it);
  }
  // Each copy's flags, set by Assign, are passed again through their setters once the originals
  // are gone.
  for (TThumbEx* copy : copies) {
    copy->SetShown(copy->FShown);
    copy->SetChecked(copy->FChecked);
    copy->SetSelected(copy->FSelected);
    copy->SetRotation(copy->FRotation);
  }
}

// ===========================================================================
// Mouse, wheel and keys.

void TThumbsBrowser::SetScreenCursor(const QCursor* cursor) {
  // At most one override cursor is pushed: screenCursorSet_ records it, so a second call changes
  // it instead of stacking, and null pops it only when one was pushed.
  if (cursor == nullptr) {
    if (screenCursorSet_) QGuiApplication::restoreOverrideCursor();
    screenCursorSet_ = false;
    return;
  }
  if (screenCursorSet_)
    QGuiApplication::changeOverrideCursor(*cursor);
  else
    QGuiApplication::setOverrideCursor(*cursor);
  screenCursorSet_ = true;
}

void TThumbsBrowser::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  shiftDown_ = event->modifiers() & Qt::ShiftModifier;
  ctrlDown_ = event->modifiers() & Qt::ControlModifier;
  dragging_ = false;
  SetScreenCursor(nullptr);
  mousePending_ = true;
  downPoint_ = TPoint{int(event->position().x()), int(event->position().y())};
  // The press after a double click only clears the double-click state: it arms no drag and takes
  // no focus.
  if (doubleClicked_) {
    doubleClicked_ = false;
    mousePending_ = false;
  } else {
    setFocus(Qt::MouseFocusReason);
  }
}

void TThumbsBrowser::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  // Between a double click and the next press, moving starts no drag.
  if (doubleClicked_) return;
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (dragging_) {
    // While dragging, Ctrl shows the copy cursor, matching the copy Ctrl makes in
    // MoveSelectedThumbs.
    static const QCursor copyCursor = BrowserDragCursor();
    static const QCursor moveCursor(Qt::DragMoveCursor);
    SetScreenCursor((modifiers & Qt::ControlModifier) ? &copyCursor : &moveCursor);
  } else {
    SetScreenCursor(nullptr);
  }
  const int x = int(event->position().x()), y = int(event->position().y());
  // A drag starts once the pointer is more than 5 pixels from the press on either axis, e.g. 6
  // pixels right.
  if (!mousePending_ || (std::abs(x - downPoint_.X) <= 5 && std::abs(y - downPoint_.Y) <= 5)) return;
  TThumbEx* item = ThumbAtPos(x, y);
  if (!item) return;
  // Dragging an unselected item first selects it as a left click would, so it is part of what is
  // dragged.
  if (!dragging_ && !item->FSelected) HandleClick(TThumbButton::Left, modifiers, x, y);
  // After the handler returns, a cursor inside the widget (edges excluded) makes the drop a move
  // within the grid, with the modifiers held then; mousePending_ is cleared so further moves start
  // no second drag.
  if (OnDragRequest) {
    setCursor(Qt::ArrowCursor);
    OnDragRequest(this);
    mousePending_ = false;
    setCursor(Qt::PointingHandCursor);
    const QPoint p = mapFromGlobal(QCursor::pos());
    if (p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height()) {
      // Dropped on the browser itself: the selection moves there.
      dragging_ = true;
      HandleClick(TThumbButton::Left, QGuiApplication::queryKeyboardModifiers(), p.x(), p.y());
    }
  } else {
    // Without a handler the drag stays internal and the release performs the move through
    // HandleClick.
    dragging_ = true;
  }
}

void TThumbsBrowser::mouseReleaseEvent(QMouseEvent* event) {
  mousePending_ = false;
  if (!doubleClicked_)
    HandleClick(ButtonOf(event->button()), event->modifiers(), int(event->position().x()), int(event->position().y()));
  dragging_ = false;
  SetScreenCursor(nullptr);
  QWidget::mouseReleaseEvent(event);
}

void TThumbsBrowser::mouseDoubleClickEvent(QMouseEvent* event) {
  doubleClicked_ = true;
  mousePending_ = false;
  if (OnDblClick) OnDblClick(this);
  event->accept();
}

void TThumbsBrowser::keyPressEvent(QKeyEvent* event) {
  QWidget::keyPressEvent(event);
  shiftDown_ = event->modifiers() & Qt::ShiftModifier;
  ctrlDown_ = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    // Each key moves the scroll position by the bar's steps; any other key returns without
    // accepting the event.
    case Qt::Key_PageUp: SetScrollPosition(scroll_.Position - scroll_.LargeChange); break;
    case Qt::Key_PageDown: SetScrollPosition(scroll_.Position + scroll_.LargeChange); break;
    case Qt::Key_Up: SetScrollPosition(scroll_.Position - scroll_.SmallChange); break;
    case Qt::Key_Down: SetScrollPosition(scroll_.Position + scroll_.SmallChange); break;
    case Qt::Key_Home: SetScrollPosition(scroll_.Min); break;
    case Qt::Key_End: SetScrollPosition(scroll_.Max); break;
    default: return;
  }
  event->accept();
}

void TThumbsBrowser::keyReleaseEvent(QKeyEvent* event) {
  QWidget::keyReleaseEvent(event);
  // Any key release drops the modifiers and the shift anchor, so the next shift-click starts a new
  // range.
  shiftDown_ = ctrlDown_ = false;
  anchorIndex_ = rangeEnd_ = -1;
}

void TThumbsBrowser::wheelEvent(QWheelEvent* event) {
  // Ignored without a scroll bar, so the event can go on to the parent.
  if (!ScrollBarShown()) {
    event->ignore();
    return;
  }
  // One small step per event whatever the delta's size; a negative delta scrolls towards the end.
  const int delta = event->angleDelta().y();
  if (delta < 0)
    SetScrollPosition(scroll_.Position + scroll_.SmallChange);
  else if (delta > 0)
    SetScrollPosition(scroll_.Position - scroll_.SmallChange);
  event->accept();
}

// ===========================================================================
// Dragging out.

QMimeData* TThumbsBrowser::MakeDragData() const {
  // One file URL per selected item, in selection order; the QDrag that receives the data takes
  // ownership of it.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const TThumbEx* t : selected_) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(t->FFileName_Full)));
  data->setUrls(urls);
  return data;
}

Qt::DropAction TThumbsBrowser::DragSelectedFiles() {
  if (selected_.empty()) return Qt::IgnoreAction;
  auto* drag = new QDrag(this);
  drag->setMimeData(MakeDragData());
  drag->setDragCursor(BrowserDragCursor().pixmap(), Qt::CopyAction);
  // exec blocks until the drag ends and returns the action taken; Copy is the default and Move is
  // offered too.
  return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// The browser's own drag may end over it: the move inside the grid follows
// when the drag returns.
void TThumbsBrowser::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this) event->acceptProposedAction();
}
void TThumbsBrowser::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() == this) event->acceptProposedAction();
}
void TThumbsBrowser::dropEvent(QDropEvent* event) {
  if (event->source() == this) event->acceptProposedAction();
}

// ===========================================================================
// Filter and order.

void TThumbsBrowser::ApplyFilter(const std::string& pattern) {
  // The item at selectedIndex_ is remembered and found again in the rebuilt list; the index
  // becomes -1 when the filter hides it.
  TThumbEx* kept = GetShownThumb(selectedIndex_);
  shown_.clear();
  // "*.*" shows every item. Any other pattern keeps only items whose extension matches it under
  // SameText after a leading "*", e.g. "*.png" against an FExt of ".png".
  if (pattern == "*.*") {
    for (auto& t : thumbs_) {
      t->SetShownQuietly(1);
      shown_.push_back(t.get());
    }
    selectedIndex_ = kept ? IndexOfShownThumb(kept) : -1;
    return;
  }
  // The items are hidden one by one without drawing; the view is free again
  // afterwards, whoever had locked it before.
  updateLock_ = 1;
  for (auto& t : thumbs_) {
    const bool match = SameText(pattern, "*" + t->FExt);
    if (match) {
      t->SetShownQuietly(1);
      shown_.push_back(t.get());  // in the order of all items
    } else {
      t->SetShownQuietly(0);
      if (t->FSelected) t->SetSelected(0);
    }
  }
  selectedIndex_ = kept ? IndexOfShownThumb(kept) : -1;
  updateLock_ = 0;
}

// Only the list of all items is sorted; shown_ keeps its order until ApplyFilter rebuilds it.
void TThumbsBrowser::SortThumbs(TTBSortType type) {
  if (thumbs_.empty()) return;
  using P = std::unique_ptr<TThumbEx>;
  // An odd type sorts descending. The sorts are stable, so items with equal keys keep their
  // previous order.
  const bool descending = type % 2 == 1;
  auto order = [descending](auto a, auto b) { return descending ? b < a : a < b; };
  auto byText = [&](const std::string TThumb::*field) {
    std::stable_sort(thumbs_.begin(), thumbs_.end(), [&](const P& a, const P& b) {
      const int c = CompareText((*a).*field, (*b).*field);
      return descending ? c > 0 : c < 0;
    });
  };
  switch (type) {
    case stNameA: case stNameD: byText(&TThumb::FFileName); break;
    case stFolderA: case stFolderD: byText(&TThumb::FPath); break;
    case stFileTypeA: case stFileTypeD: byText(&TThumb::FExt); break;
    case stDateA: case stDateD:
      std::stable_sort(thumbs_.begin(), thumbs_.end(),
                       [&](const P& a, const P& b) { return order(a->FFileDate, b->FFileDate); });
      break;
    case stEXIFDateA: case stEXIFDateD:
      std::stable_sort(thumbs_.begin(), thumbs_.end(),
                       [&](const P& a, const P& b) { return order(a->FExifFileDate, b->FExifFileDate); });
      break;
    case stSizeA: case stSizeD:
      std::stable_sort(thumbs_.begin(), thumbs_.end(),
                       [&](const P& a, const P& b) { return order(a->FFileSize, b->FFileSize); });
      break;
  }
}

void TThumbsBrowser::SortAndFilter(TTBSortType type) {
  // Sorting first lets the filter rebuild the shown list in the new order.
  SortThumbs(type);
  ApplyFilter(filter_);
}
