/*
 * Builds a titled group box of radio buttons placed in a grid and filled column by column. A
 * QButtonGroup gives each button its position as its id, so the checked id is the item index. User
 * clicks report through OnClick, while SetItemIndex chooses an item with the group's signals
 * blocked.
 */
#include "dialogs/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QGridLayout>
#include <algorithm>

TRadioGroup::TRadioGroup(const QString& title, const std::vector<const char*>& items, QWidget* parent, int columns)
    : QGroupBox(title, parent) {
  group_ = new QButtonGroup(this);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(1);
  // The items fill the columns one after the other, top to bottom.
  const int n = int(items.size());
  // Rows per column, rounded up, with a column count below 1 treated as 1. For example, 5 items in
  // 2 columns give (5 + 1) / 2 = 3: items 0 to 2 fill column 0 and items 3 and 4 fill column 1.
  const int perColumn = std::max(1, (n + std::max(1, columns) - 1) / std::max(1, columns));
  for (int i = 0; i < n; ++i) {
    auto* b = new QRadioButton(items[size_t(i)], this);
    group_->addButton(b, i);
    layout->addWidget(b, i % perColumn, i / perColumn);
    buttons_.push_back(b);
  }
  // The first item starts chosen, so ItemIndex gives 0 and not -1 whenever there are buttons.
  if (!buttons_.empty()) buttons_.front()->setChecked(true);
  connect(group_, &QButtonGroup::idClicked, this, [this] {
    if (OnClick) OnClick();
  });
}

// QButtonGroup::checkedId gives -1 when no button is checked, which happens here only for an empty
// group.
int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  // An index out of range is ignored, and the current choice stays.
  if (index < 0 || index >= Count()) return;
  const QSignalBlocker block(group_);
  buttons_[size_t(index)]->setChecked(true);
}
