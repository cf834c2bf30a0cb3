#include "dialogs/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& title, const std::vector<const char*>& items, QWidget* parent)
    : QGroupBox(title, parent) {
  group_ = new QButtonGroup(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(1);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group_->addButton(b, int(i));
    layout->addWidget(b);
    buttons_.push_back(b);
  }
  if (!buttons_.empty()) buttons_.front()->setChecked(true);
  connect(group_, &QButtonGroup::idClicked, this, [this] {
    if (OnClick) OnClick();
  });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) return;
  const QSignalBlocker block(group_);
  buttons_[size_t(index)]->setChecked(true);
}
