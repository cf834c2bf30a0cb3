#include "dialogs/checked_combo_box.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <qdrawutil.h>
#include <algorithm>
#include <string>

#include "dialogs/control_colors.h"
#include "platform/exceptions.h"
#include "platform/ui/message_box.h"

namespace {

// Room kept between the drop-down and the bottom of the screen before it
// opens above the control instead.
constexpr int kScreenBottomMargin = 20;
constexpr int kButtonWidth = 16;
constexpr int kMinDropDownLines = 6;
constexpr int kMaxDropDownLines = 10;

// The list text holds one name less than this many characters, except after
// "Select All".
constexpr size_t kListTextRoom = 256;

// The list text with `item` added: an empty text becomes the item, a text
// that holds it as a whole element stays, any other gains "," and the item.
std::string ListTextWith(const std::string& text, const std::string& item) {
  if (text.empty()) return item;
  if (text == item) return text;
  const std::string scanned = text.substr(0, kListTextRoom);
  size_t from = 0;
  while (from <= scanned.size()) {
    const size_t comma = std::min(scanned.find(',', from), scanned.size());
    if (scanned.compare(from, comma - from, item) == 0) return text;
    from = comma + 1;
  }
  return text + "," + item;
}

// The list text with the element `item` taken out: "," + item + "," is
// looked for in "," + text + ","; at the start the first element and its
// comma go, elsewhere the parts before and after it are joined and the
// closing comma dropped. The part after is taken with at most 256
// characters.
std::string ListTextWithout(const std::string& text, const std::string& item) {
  if (text.empty()) return text;
  const std::string framed = "," + text + ",";
  const size_t at = framed.find("," + item + ",");
  if (at == std::string::npos) return text;
  if (at == 0) return text.substr(std::min(text.size(), item.size() + 1), kListTextRoom);
  std::string joined = framed.substr(1, at) + framed.substr(std::min(framed.size(), at + item.size() + 2), kListTextRoom);
  if (!joined.empty()) joined.pop_back();
  return joined;
}

}  // namespace

bool DropDownNearScreenBottom(int top, int height, const QRect& screen) {
  return top + height > screen.y() + screen.height() - kScreenBottomMargin;
}

namespace {

void SetBaseColor(QWidget* w, TColor c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, ToQColor(c));
  w->setPalette(p);
}

}  // namespace

// The drop-down window: a pop-up that closes on a click anywhere outside it.
// A click on the control's own edit or button closes it without reaching
// them, so that the same click does not open it again.
class TCheckedComboBox::TDropDownFrame : public QFrame {
 public:
  explicit TDropDownFrame(TCheckedComboBox* owner) : QFrame(owner, Qt::Popup), owner_(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (!rect().contains(event->position().toPoint())) {
      if (owner_->OverEditOrButton(event->globalPosition().toPoint())) setAttribute(Qt::WA_NoMouseReplay);
      close();
      return;
    }
    QFrame::mousePressEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    owner_->DropDownHidden();
  }

 private:
  TCheckedComboBox* owner_;
};

TCheckedComboBox::TCheckedComboBox(QWidget* parent) : QWidget(parent) {
  edit_ = new QLineEdit(this);
  edit_->setReadOnly(true);
  edit_->setCursor(Qt::ArrowCursor);
  edit_->installEventFilter(this);

  button_ = new QToolButton(this);
  button_->setArrowType(Qt::DownArrow);
  button_->setFocusPolicy(Qt::NoFocus);
  connect(button_, &QToolButton::clicked, this, [this] { ToggleDropDown(); });

  dropDown_ = new TDropDownFrame(this);
  dropDown_->setFrameShape(QFrame::NoFrame);
  dropDown_->setAutoFillBackground(true);
  {
    QPalette p = dropDown_->palette();
    p.setColor(QPalette::Window, ToQColor(DesktopColor(TDesktopColor::Window)));
    dropDown_->setPalette(p);
  }
  auto* layout = new QVBoxLayout(dropDown_);
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(dropDown_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  layout->addWidget(list_);

  menu_ = new QMenu(list_);
  connect(menu_->addAction(QString()), &QAction::triggered, this, [this] { SelectAll(); });
  connect(menu_->addAction(QString()), &QAction::triggered, this, [this] { DeSelectAll(); });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { menu_->popup(list_->viewport()->mapToGlobal(pos)); });

  SetBackColor(clWhite);
  resize(121, 24);
  setFixedHeight(sizeHint().height());
  LayOut();
}

TCheckedComboBox::~TCheckedComboBox() = default;

void TCheckedComboBox::SetBackColor(TColor c) {
  backColor_ = c;
  ApplyEditColor(c);
  SetBaseColor(list_, c);
}

void TCheckedComboBox::SetNotActiveColor(TColor c) {
  if (c == notActiveColor_) return;
  notActiveColor_ = c;
  ApplyEditColor(c);
}

void TCheckedComboBox::ApplyEditColor(TColor c) { SetBaseColor(edit_, c); }

void TCheckedComboBox::SetItems(const TStringList& items) {
  const bool sorted = items_.Sorted();
  items_ = items;
  if (sorted) items_.SetSorted(true);
  RebuildList();
}

void TCheckedComboBox::SetSorted(bool sorted) {
  if (sorted == items_.Sorted()) return;
  items_.SetSorted(sorted);
  // Only sorting changes the items (and then only with two or more of
  // them); turning it off keeps the list, its checks and the text.
  if (sorted && items_.Count() > 1) RebuildList();
}

void TCheckedComboBox::SetColumns(int columns) {
  columns_ = columns;
  list_->setWrapping(columns_ > 1);
  list_->setFlow(QListView::TopToBottom);
  list_->setResizeMode(columns_ > 1 ? QListView::Adjust : QListView::Fixed);
  if (columns_ <= 1) list_->setGridSize(QSize());
}

void TCheckedComboBox::SetDropDownLines(int lines) {
  if (lines < kMinDropDownLines || lines > kMaxDropDownLines || lines == dropDownLines_) return;
  dropDownLines_ = lines;
}

void TCheckedComboBox::RebuildList() {
  list_->clear();
  checked_.assign(size_t(items_.Count()), false);
  text_.clear();
  checkedCount_ = 0;
  for (const std::string& s : items_) {
    auto* item = new QListWidgetItem(QString::fromStdString(s), list_);
    // Checked by a click anywhere on the line, through SetItemChecked only.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(Qt::CheckStateRole, Qt::Unchecked);
  }
  ShowText();
}

void TCheckedComboBox::SetItemChecked(int index, bool checked) {
  if (index < 0 || index >= items_.Count()) return;
  const std::string& item = items_[index];
  const std::string before = checkedCount_ > 0 ? text_ : std::string();
  std::string after = before;
  if (checked) {
    if (before.size() + item.size() + 1 >= kListTextRoom) {
      // The mark stays off, so that the steps run are the ones the text shows.
      ShowMessage(kCheckedComboNoRoom);
      return;
    }
    after = ListTextWith(before, item);
  } else {
    after = ListTextWithout(before, item);
  }
  if (after == before) return;
  checked_[size_t(index)] = checked;
  list_->item(index)->setData(Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
  checkedCount_ += checked ? 1 : -1;
  text_ = after;
  ShowText();
  if (OnChange) OnChange(*this);
}

bool TCheckedComboBox::GetItemChecked(int index) const {
  if (index < 0 || index >= items_.Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return checked_[size_t(index)];
}

bool TCheckedComboBox::IsItemChecked(int index) const {
  // Only an index past the items reads as unchecked; a negative one is a
  // caller's fault and fails like GetItemChecked.
  if (index >= items_.Count()) return false;
  return GetItemChecked(index);
}

void TCheckedComboBox::SelectAll() {
  text_.clear();
  for (int i = 0; i < items_.Count(); ++i) {
    checked_[size_t(i)] = true;
    list_->item(i)->setData(Qt::CheckStateRole, Qt::Checked);
    // Every name, however long the text grows.
    text_ += (i > 0 ? "," : "") + items_[i];
  }
  checkedCount_ = items_.Count();
  ShowText();
  if (OnChange) OnChange(*this);
}

void TCheckedComboBox::DeSelectAll() {
  checkedCount_ = 0;
  text_.clear();
  for (int i = 0; i < items_.Count(); ++i) {
    checked_[size_t(i)] = false;
    list_->item(i)->setData(Qt::CheckStateRole, Qt::Unchecked);
  }
  ShowText();
  if (OnChange) OnChange(*this);
}

std::string TCheckedComboBox::Text() const { return text_; }

void TCheckedComboBox::ShowText() {
  edit_->setText(QString::fromStdString(Text()));
  edit_->setCursorPosition(0);
}

int TCheckedComboBox::ItemHeight() const {
  const int text = QFontMetrics(font()).height();
  const int box = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list_);
  return std::max(text, box) + 2;
}

void TCheckedComboBox::DropDown() {
  if (DroppedDown()) return;
  if (columns_ > 1) dropDownLines_ = items_.Count() / columns_ + 1;
  dropDownLines_ = std::clamp(dropDownLines_, kMinDropDownLines, kMaxDropDownLines);

  dropDown_->setFont(font());
  const int h = ItemHeight() * dropDownLines_ + 4;
  const int w = width();
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setSizeHint(QSize(0, ItemHeight()));
  if (columns_ > 1) list_->setGridSize(QSize(std::max(1, (w - 4) / columns_), ItemHeight()));

  const QPoint below = mapToGlobal(QPoint(0, height()));
  int top = below.y();
  const QScreen* s = screen();
  // Near the screen's bottom (the whole screen's, panels included) it opens
  // above, one control's height higher than the control's top.
  if (s && DropDownNearScreenBottom(top, h, s->geometry()))
    top = mapToGlobal(QPoint(0, 0)).y() - h - height();
  dropDown_->setGeometry(below.x(), top, w, h);

  const QList<QAction*> actions = menu_->actions();
  actions[0]->setText(QString::fromStdString(capSelectAll_));
  actions[1]->setText(QString::fromStdString(capDeSelectAll_));

  dropDown_->show();
  // Above the tool windows that stay on top, where the list may reach them.
  dropDown_->raise();
  list_->setFocus(Qt::PopupFocusReason);
  if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0);
}

void TCheckedComboBox::CloseUp() {
  if (DroppedDown()) dropDown_->hide();
}

bool TCheckedComboBox::DroppedDown() const { return dropDown_->isVisible(); }

void TCheckedComboBox::ToggleDropDown() {
  if (DroppedDown())
    CloseUp();
  else
    DropDown();
}

void TCheckedComboBox::DropDownHidden() {
  // A click that closed the drop-down over the edit or button must not be
  // replayed on the next opening either.
  dropDown_->setAttribute(Qt::WA_NoMouseReplay, false);
}

bool TCheckedComboBox::OverEditOrButton(QPoint global) const {
  const auto strictlyInside = [](const QWidget* w, QPoint g) {
    const QPoint p = w->mapFromGlobal(g);
    return p.x() > 0 && p.y() > 0 && p.x() < w->width() - 1 && p.y() < w->height() - 1;
  };
  return strictlyInside(edit_, global) || strictlyInside(button_, global);
}

bool TCheckedComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) ToggleDropDown();
        return true;
      case QEvent::FocusIn:
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
          ApplyEditColor(clWhite);
          if (OnEnter) OnEnter(*this);
        }
        break;
      case QEvent::FocusOut:
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
          ApplyEditColor(notActiveColor_);
          if (OnExit) OnExit(*this);
        }
        break;
      default:
        break;
    }
  } else if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(event);
    switch (k->key()) {
      case Qt::Key_Escape:
        CloseUp();
        return true;
      case Qt::Key_Space:
        if (list_->currentRow() >= 0) SetItemChecked(list_->currentRow(), !IsItemChecked(list_->currentRow()));
        return true;
      default:
        break;
    }
  }
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    // Only a click on an item's check box changes its mark; one on its text
    // just makes it the current item.
    const auto* m = static_cast<QMouseEvent*>(event);
    const QPoint at = m->position().toPoint();
    if (m->button() == Qt::LeftButton)
      if (QListWidgetItem* item = list_->itemAt(at); item && CheckBoxRect(item).contains(at)) {
        const int row = list_->row(item);
        SetItemChecked(row, !IsItemChecked(row));
      }
  }
  return QWidget::eventFilter(watched, event);
}

QRect TCheckedComboBox::CheckBoxRect(QListWidgetItem* item) const {
  QStyleOptionViewItem option;
  option.initFrom(list_->viewport());
  option.rect = list_->visualItemRect(item);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = item->text();
  option.checkState = item->checkState();
  return list_->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list_);
}

QSize TCheckedComboBox::sizeHint() const { return {121, QFontMetrics(font()).height() + 8}; }

void TCheckedComboBox::LayOut() {
  const int h = height();
  edit_->setGeometry(0, 0, std::max(0, width() - kButtonWidth - 3), h);
  // The button stands right of the edit, its top 2 and its height the
  // control's less 2.
  button_->setGeometry(width() - kButtonWidth - 2, 2, kButtonWidth, h - 2);
}

void TCheckedComboBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TCheckedComboBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once the window holding the control is built, the edit and the button
  // take the cursor it was given.
  if (cursorsTaken_) return;
  cursorsTaken_ = true;
  edit_->setCursor(cursor());
  button_->setCursor(cursor());
}

void TCheckedComboBox::paintEvent(QPaintEvent*) {
  // The panel's lowered outer bevel: shadow above and left, light below and
  // right; the edit covers most of it, the rest frames the button.
  QPainter p(this);
  qDrawShadePanel(&p, rect(), palette(), true, 1);
}

void TCheckedComboBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    setFixedHeight(sizeHint().height());
    LayOut();
  }
}
