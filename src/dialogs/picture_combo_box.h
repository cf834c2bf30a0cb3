#pragma once
// TPictureComboBox: a combo box whose items carry an image. An item text
// "Caption|5" shows image 5 of the image list before "Caption"; a text
// without "|" shows image 0, and an index outside the list (or one that is
// not a number) shows no image. The Regulations dialog lists its
// adjustments with it.
#include <QComboBox>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

class TImageList;
class TStringList;

// The caption of an item text: the part before the first "|", or all of it.
std::string PictureItemCaption(const std::string& text);
// The image index of an item text: the integer after the first "|" as the
// program reads integers (blanks before it, "$" hexadecimal), 0 without "|",
// nothing when it is not an integer.
std::optional<int> PictureItemImageIndex(const std::string& text);

class TPictureComboBox : public QComboBox {
 public:
  explicit TPictureComboBox(QWidget* parent = nullptr);

  void AddItem(const std::string& text);
  void SetItems(const TStringList& items);
  std::string ItemText(int index) const;

  // The image index of an item; throws EConvertError when the text after
  // "|" is not an integer.
  int GetItemImageIndex(int index) const;
  std::string GetItemCaption(int index) const;

  // The images the items show (not owned; null is ignored). When the font's
  // point size is below the images' height + 4, the items grow to that.
  const TImageList* ImageList() const { return imageList_; }
  void SetImageList(const TImageList* list);

  bool Shadow() const { return shadow_; }
  void SetShadow(bool shadow);
  TColor ShadowColour() const { return shadowColour_; }
  void SetShadowColour(TColor c);
  // Fill of every item, the selected one too.
  TColor BackgroundColour() const { return backgroundColour_; }
  void SetBackgroundColour(TColor c);

  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  int DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int count) { setMaxVisibleItems(count); }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);

  std::function<void(TPictureComboBox&)> OnDropDown;

  // Draws item `index` into `rect`: the fill, the image at (left, top + 2),
  // the caption after it (with its shadow one pixel up and left when Shadow
  // is on), vertically centred. The selected item keeps the fill and the
  // caption's colour and gains a dotted focus frame.
  void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) const;

  void showPopup() override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TImageList* imageList_ = nullptr;
  bool shadow_ = false;
  TColor shadowColour_ = clBlack;
  TColor backgroundColour_ = clGreen;
  int itemHeight_;
  bool sorted_ = false;
};
