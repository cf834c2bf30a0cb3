#pragma once
// TCheckedComboBox: a multi-select drop-down. A read-only edit shows the
// checked items as a comma-separated list in the order they were checked; the
// button or a click on the edit drops down a check list under the control
// (above it near the screen's bottom). The batch panel chooses its steps
// with it, and batch scripts read and set its checks.
//
// The list text is kept as text: a checked name is appended, an unchecked one
// cut out, and a name that would bring it to 256 characters is refused; only
// "Select All" makes it longer.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "platform/types.h"

class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;

// Stored for the forms that set it; the list text is never quoted.
enum TCHBQuoteStyle { qsNone, qsSingle, qsDouble };

// The message when the list text has no room for one more name.
inline constexpr const char* kCheckedComboNoRoom = "There is no room for Selected";

// Whether a drop-down of `height` pixels at screen row `top` would end
// within 20 pixels of the bottom of `screen` (the whole screen, not the
// part left free by panels); it then opens above the control.
bool DropDownNearScreenBottom(int top, int height, const QRect& screen);

class TCheckedComboBox : public QWidget {
 public:
  explicit TCheckedComboBox(QWidget* parent = nullptr);
  ~TCheckedComboBox() override;

  // Colour of the edit and of the check list.
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  // Colour of the edit while it is not the active control (white while it is).
  TColor NotActiveColor() const { return notActiveColor_; }
  void SetNotActiveColor(TColor c);

  // Setting the items (or sorting them) unchecks everything and empties the
  // list text.
  const TStringList& Items() const { return items_; }
  void SetItems(const TStringList& items);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool sorted);

  const std::string& CapSelectAll() const { return capSelectAll_; }
  void SetCapSelectAll(const std::string& caption) { capSelectAll_ = caption; }
  const std::string& CapDeSelectAll() const { return capDeSelectAll_; }
  void SetCapDeSelectAll(const std::string& caption) { capDeSelectAll_ = caption; }
  TCHBQuoteStyle QuoteStyle() const { return quoteStyle_; }
  void SetQuoteStyle(TCHBQuoteStyle style) { quoteStyle_ = style; }

  // Columns of the check list (0 or 1: one). With more than one, opening sets
  // DropDownLines to the item count div Columns + 1, limited to 6..10.
  int Columns() const { return columns_; }
  void SetColumns(int columns);
  // Lines the drop-down shows: only 6..10 is accepted.
  int DropDownLines() const { return dropDownLines_; }
  void SetDropDownLines(int lines);

  // Checks or unchecks an item (ignored outside the items) through the list
  // text: the item's name is added to or taken from it, and only when the
  // text changed does the check mark follow and OnChange fire. A name that
  // would bring the text to 256 characters is refused with "There is no room
  // for Selected".
  void SetItemChecked(int index, bool checked);
  // The item's check mark; throws EStringListError outside the items.
  bool GetItemChecked(int index) const;
  // The same, but false for an index past the last item (a negative index
  // throws as above).
  bool IsItemChecked(int index) const;
  int CheckedCount() const { return checkedCount_; }
  // Checks every item (list text in item order) / unchecks every item; both
  // fire OnChange.
  void SelectAll();
  void DeSelectAll();
  // The list text the edit shows.
  std::string Text() const;

  void DropDown();
  void CloseUp();
  bool DroppedDown() const;

  std::function<void(TCheckedComboBox&)> OnChange;
  std::function<void(TCheckedComboBox&)> OnEnter;
  std::function<void(TCheckedComboBox&)> OnExit;

  // The parts, for the window that holds the control and for tests.
  QLineEdit* Edit() const { return edit_; }
  QToolButton* Button() const { return button_; }
  QFrame* DropDownWindow() const { return dropDown_; }
  QListWidget* CheckList() const { return list_; }
  QMenu* CheckListMenu() const { return menu_; }
  // Height of one line of the check list.
  int ItemHeight() const;

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Where an item's check box is drawn in the drop-down list.
  QRect CheckBoxRect(QListWidgetItem* item) const;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class TDropDownFrame;

  void LayOut();
  void RebuildList();
  void ShowText();
  void ApplyEditColor(TColor c);
  void ToggleDropDown();
  void DropDownHidden();
  // Whether a screen point lies strictly inside the edit or the button.
  bool OverEditOrButton(QPoint global) const;

  QLineEdit* edit_;
  QToolButton* button_;
  QFrame* dropDown_;
  QListWidget* list_;
  QMenu* menu_;
  TStringList items_;
  std::vector<bool> checked_;
  // The list text and the number of checks counted with it.
  std::string text_;
  int checkedCount_ = 0;
  TColor backColor_ = clWhite;
  TColor notActiveColor_ = clWhite;
  std::string capSelectAll_ = "&Select All";
  std::string capDeSelectAll_ = "&DeSelect All";
  TCHBQuoteStyle quoteStyle_ = qsNone;
  int columns_ = 0;
  int dropDownLines_ = 6;
  // Whether the edit and the button have taken the control's cursor.
  bool cursorsTaken_ = false;
};
