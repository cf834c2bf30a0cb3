#pragma once
// TRadioGroup: a titled frame of radio buttons, one chosen at a time,
// addressed by the chosen item's index.
#include <QGroupBox>
#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& title, const std::vector<const char*>& items, QWidget* parent = nullptr,
              int columns = 1);
  int ItemIndex() const;
  // Chooses an item without reporting it.
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const { return buttons_.at(size_t(index)); }
  int Count() const { return int(buttons_.size()); }
  // A click chose an item.
  std::function<void()> OnClick;

 private:
  QButtonGroup* group_ = nullptr;
  std::vector<QRadioButton*> buttons_;
};
