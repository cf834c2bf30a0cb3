/*
 * Draws combo box items as an optional image followed by a caption, both taken from the item text
 * split at its first "|". A private delegate sends the drop-down list's painting and line height
 * back to DrawItem and ItemHeight. paintEvent uses the same DrawItem for the closed box's edit
 * field, so list lines and the shown item look alike. Setters store a value and schedule a
 * repaint; SetItemHeight also resets the view so the lines are measured again.
 */
#include "dialogs/picture_combo_box.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "dialogs/control_colors.h"
#include "dialogs/image_list.h"
#include "platform/integer_text.h"
#include "platform/string_list.h"

namespace {

// Draws the list's items with the combo box's own item drawing.
class TPictureItemDelegate : public QAbstractItemDelegate {
 public:
  explicit TPictureItemDelegate(TPictureComboBox* combo) : QAbstractItemDelegate(combo), combo_(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    combo_->DrawItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), combo_->ItemHeight()};
  }

 private:
  TPictureComboBox* combo_;
};

}  // namespace

std::string PictureItemCaption(const std::string& text) { return text.substr(0, text.find('|')); }

std::optional<int> PictureItemImageIndex(const std::string& text) {
  const size_t bar = text.find('|');
  // With no bar the item shows image 0, so a plain caption still shows the first image once a list
  // is set.
  if (bar == std::string::npos) return 0;
  int32_t v = 0;
  // Text after the bar that is not an integer gives no value, so DrawItem skips the image but
  // still moves the caption past the image slot.
  if (!TryStrToInt(std::string_view(text).substr(bar + 1), v)) return std::nullopt;
  return v;
}

TPictureComboBox::TPictureComboBox(QWidget* parent) : QComboBox(parent) {
  itemHeight_ = fontMetrics().height() + 2;
  setItemDelegate(new TPictureItemDelegate(this));
  setMaxVisibleItems(8);
}

void TPictureComboBox::AddItem(const std::string& text) {
  addItem(QString::fromStdString(text));
  // Sorting is on the whole item text, the part after "|" included.
  if (sorted_) model()->sort(0);
}

void TPictureComboBox::SetItems(const TStringList& items) {
  clear();
  for (const std::string& s : items) addItem(QString::fromStdString(s));
  if (sorted_) model()->sort(0);
}

std::string TPictureComboBox::ItemText(int index) const { return itemText(index).toStdString(); }

int TPictureComboBox::GetItemImageIndex(int index) const {
  const std::string text = ItemText(index);
  const size_t bar = text.find('|');
  // Unlike PictureItemImageIndex, this throws on a bad index instead of giving no value.
  return bar == std::string::npos ? 0 : StrToInt(std::string_view(text).substr(bar + 1));
}

std::string TPictureComboBox::GetItemCaption(int index) const { return PictureItemCaption(ItemText(index)); }

void TPictureComboBox::SetImageList(const TImageList* list) {
  if (!list) return;
  imageList_ = list;
  // Compares the font's point size, not its item height, with the image height plus 4, and then
  // sets the item height to that sum whatever it was before.
  if (font().pointSize() < list->Height() + 4) SetItemHeight(list->Height() + 4);
  update();
}

void TPictureComboBox::SetShadow(bool shadow) {
  shadow_ = shadow;
  update();
}

void TPictureComboBox::SetShadowColour(TColor c) {
  shadowColour_ = c;
  update();
}

void TPictureComboBox::SetBackgroundColour(TColor c) {
  backgroundColour_ = c;
  update();
}

void TPictureComboBox::SetItemHeight(int height) {
  // Clamped to at least 1 so the delegate never reports an empty line.
  itemHeight_ = std::max(1, height);
  // The list asks the delegate for the line height again.
  if (view()) view()->reset();
  updateGeometry();
  update();
}

void TPictureComboBox::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted_) model()->sort(0);
}

void TPictureComboBox::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) const {
  painter.save();
  painter.setClipRect(rect);
  painter.fillRect(rect, ToQColor(backgroundColour_));
  if (selected) {
    // The selected line keeps the fill; a dotted frame under the image and
    // caption marks it.
    QPen pen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel so the frame's right and bottom edges stay inside the clip rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  const std::string text = ItemText(index);
  // The caption starts at the line's left, or after the image and 4 pixels.
  int offset = 0;
  if (imageList_) {
    if (const std::optional<int> image = PictureItemImageIndex(text))
      imageList_->Draw(painter, rect.left(), rect.top() + 2, *image);
    offset = imageList_->Width() + 4;
  }
  painter.setFont(font());
  const QFontMetrics fm(font());
  const int x = rect.left() + offset;
  // Centres the text within itemHeight_, not within rect, so in a taller rect the caption sits
  // toward the top.
  const int y = rect.top() + itemHeight_ / 2 - fm.height() / 2;
  const QString caption = QString::fromStdString(PictureItemCaption(text));
  const QRect textRect(x, y, std::max(0, rect.right() + 1 - x), fm.height());
  if (shadow_) {
    painter.setPen(ToQColor(shadowColour_));
    painter.drawText(textRect.translated(-1, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  }
  // The caption keeps the font colour on the selected line too.
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  painter.restore();
}

void TPictureComboBox::showPopup() {
  // The callback runs before the list opens, so items it changes show in this popup.
  if (OnDropDown) OnDropDown(*this);
  QComboBox::showPopup();
}

QSize TPictureComboBox::sizeHint() const {
  QSize s = QComboBox::sizeHint();
  s.setHeight(std::max(s.height(), itemHeight_ + 6));
  return s;
}

QSize TPictureComboBox::minimumSizeHint() const {
  QSize s = QComboBox::minimumSizeHint();
  s.setHeight(std::max(s.height(), itemHeight_ + 6));
  return s;
}

void TPictureComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Text and icon are cleared so the style draws only the frame and arrow; DrawItem then paints
  // the current item into the edit field, using focus as its selected state.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  if (currentIndex() < 0) return;
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  DrawItem(p, field, currentIndex(), hasFocus());
}
