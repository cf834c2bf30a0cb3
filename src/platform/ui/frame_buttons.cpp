/*
 * Builds a fixed 3 x 3 grid of checkable tool buttons in one exclusive group, where each button's
 * group id is its position code. A click comes back from the group as that code, is stored in
 * Position and is sent on as PositionClicked. SetPosition goes the other way: it stores a code and
 * presses the matching button. Loaded reads the pressed button back into Position. The centre
 * button starts pressed, so the buttons agree with Position's starting value of 2.
 */
#include "platform/ui/frame_buttons.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QToolButton>

namespace {

constexpr int kButtonWidth = 45;
constexpr int kButtonHeight = 23;

// One grid cell: the position code, the cell's row and column, the arrow shown as the caption, and
// the object name given to the button.
struct TPlace {
  int code;
  int row;
  int column;
  const char* arrow;
  const char* name;
};

// Grid places of the codes; the arrows show where the picture grows or the
// shadow falls.
constexpr TPlace kPlaces[9] = {
    {0, 0, 0, "\u2196", "SpeedButton_TL"}, {5, 0, 1, "\u2191", "SpeedButton_T"},
    {1, 0, 2, "\u2197", "SpeedButton_TR"}, {8, 1, 0, "\u2190", "SpeedButton_L"},
    {2, 1, 1, "\u25CF", "SpeedButton_Center"}, {7, 1, 2, "\u2192", "SpeedButton_R"},
    {3, 2, 0, "\u2199", "SpeedButton_BL"}, {6, 2, 1, "\u2193", "SpeedButton_B"},
    {4, 2, 2, "\u2198", "SpeedButton_BR"},
};

}  // namespace

TFrameButtons::TFrameButtons(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // Indexed by code rather than by grid place (0 top left, 1 top right, 2 centre, ...), so
  // `*fields[p.code]` ties each member to the button of its own code; this order must follow the
  // code numbering.
  QToolButton** fields[9] = {&SpeedButton_TL, &SpeedButton_TR, &SpeedButton_Center,
                             &SpeedButton_BL, &SpeedButton_BR, &SpeedButton_T,
                             &SpeedButton_B,  &SpeedButton_R,  &SpeedButton_L};
  for (const TPlace& p : kPlaces) {
    auto* b = new QToolButton(this);
    b->setObjectName(p.name);
    b->setText(QString::fromUtf8(p.arrow));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFixedSize(kButtonWidth, kButtonHeight);
    grid->addWidget(b, p.row, p.column);
    group_->addButton(b, p.code);
    *fields[p.code] = b;
  }
  // With no margins and no spacing the buttons touch, so the frame is exactly 135 x 69 pixels.
  setFixedSize(3 * kButtonWidth, 3 * kButtonHeight);
  SpeedButton_Center->setChecked(true);
  connect(group_, &QButtonGroup::idClicked, this, [this](int code) { SpeedButton_CenterClick(code); });
}

QToolButton* TFrameButtons::Button(int code) const {
  // The group hands out buttons by id, and the id is the code given to addButton.
  return code >= 0 && code <= 8 ? static_cast<QToolButton*>(group_->button(code)) : nullptr;
}

void TFrameButtons::SpeedButton_CenterClick(int code) {
  // Position is stored before the signal goes out, so a slot that reads Position sees the new
  // code.
  Position = uint8_t(code);
  emit PositionClicked(code);
}

void TFrameButtons::SetPosition(int code) {
  // The code is stored truncated to a byte, e.g. 300 becomes 44 and -1 becomes 255.
  Position = uint8_t(code);
  // A code without a button leaves the buttons as they are.
  if (QToolButton* b = Button(code)) b->setChecked(true);
}

void TFrameButtons::Loaded() {
  // When no button is down, Position keeps the value it had.
  for (int code : {2, 3, 4, 0, 1, 6, 7, 5, 8})
    if (Button(code)->isChecked()) {
      Position = uint8_t(code);
      return;
    }
}
