/*
 * Shows and stores the options of the drop-shadow step: background colour, size from 1 to 10, and
 * the corner the shadow falls toward. The corner is shown as a position of the frame buttons but
 * stored as a direction from 0 to 3, and the two helper functions convert between them. The
 * constructor builds the window and then loads the stored values. done() writes them back on every
 * close.
 */
#include "batch/batch_drop_shadow_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "batch/batch_color_button.h"
#include "batch/batch_window_parts.h"
#include "platform/ui/frame_buttons.h"
#include "platform/settings.h"

namespace {

// Indexed by stored direction. Direction 3 (bottom-right), for example, gives frame code 4.
constexpr int kCornerCodes[4] = {0, 1, 3, 4};

}  // namespace

// A direction outside 0..3 falls back to 3, so a bad stored value shows bottom-right (code 4).
int DropShadowFrameCode(int direction) { return kCornerCodes[direction >= 0 && direction <= 3 ? direction : 3]; }

// Reverse lookup over the four corners. The frame code 4, for example, gives direction 3.
int DropShadowDirection(int frameCode) {
  for (int d = 0; d < 4; ++d)
    if (kCornerCodes[d] == frameCode) return d;
  return 3;
}

TBatchDropShadowDLG::TBatchDropShadowDLG(QWidget* owner) : QDialog(owner) {
  SetUpBatchOptionWindow(this, "Batch Drop Shadow Options");
  CentreBatchWindowOnScreen(this);

  ColorButton1 = new TBatchColorButton(clWhite, this);
  Edit_Size = new QSpinBox(this);
  Edit_Size->setRange(1, 10);
  Edit_Size->setValue(3);
  Framebuttons1 = new TFrameButtons(this);
  // The shadow falls toward a corner: only the corner buttons are offered.
  for (int code : {2, 5, 6, 7, 8}) Framebuttons1->Button(code)->hide();
  // Code 4 is bottom-right, the same default that FormCreate reads when nothing is stored.
  Framebuttons1->SetPosition(4);
  BitBtn1 = new QPushButton("OK", this);

  auto* form = new QFormLayout;
  form->addRow("Background Color", ColorButton1);
  form->addRow("Shadow Size %", Edit_Size);
  auto* direction = new QHBoxLayout;
  direction->addStretch();
  direction->addWidget(Framebuttons1, 0, Qt::AlignVCenter);
  direction->addStretch();
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addLayout(direction);
  main->addLayout(BatchButtonRow({BitBtn1}));

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  AdjustBatchWindowToScreen(this);
  // Runs after the widgets have their defaults, so each default is used whenever its key is
  // missing.
  FormCreate();
}

void TBatchDropShadowDLG::FormCreate() {
  const std::string s = kBatchDropShadowSection;
  // The colour goes through int32_t both ways; FormClose stores it the same way.
  ColorButton1->SetColor(TColor(ReadSettingInteger(s, "Background_Color", int32_t(ColorButton1->Color()))));
  Framebuttons1->SetPosition(DropShadowFrameCode(ReadSettingInteger(s, "DropShadow_Direction", 3)));
  Edit_Size->setValue(ReadSettingInteger(s, "DropShadow_Size", Edit_Size->value()));
}

void TBatchDropShadowDLG::FormClose() {
  const std::string s = kBatchDropShadowSection;
  WriteSettingInteger(s, "Background_Color", int32_t(ColorButton1->Color()));
  // Stored as a direction, not a frame code, so the stored value stays in 0..3.
  WriteSettingInteger(s, "DropShadow_Direction", DropShadowDirection(Framebuttons1->Position));
  WriteSettingInteger(s, "DropShadow_Size", Edit_Size->value());
}

void TBatchDropShadowDLG::BitBtn1Click() { accept(); }

// Cancel and the close box also reach done(), so FormClose runs on every close, not only after OK.
void TBatchDropShadowDLG::done(int result) {
  FormClose();
  QDialog::done(result);
}
