/*
 * Builds the non-modal "New Layer :" tool window with width and height fields and a "Transparent"
 * box, and on "Create" passes those three values to whoever set OnCreate before closing itself.
 */
#include "dialogs/new_layer_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/dialog_keys.h"

Tnewlayerform::Tnewlayerform(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setObjectName("newlayerform");
  setWindowTitle("New Layer :");
  // Each close deletes the window, so a caller must not keep the pointer after "Create" or
  // "Close".
  setAttribute(Qt::WA_DeleteOnClose);
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit2 = new QSpinBox(this);
  SpinEdit2->setObjectName("SpinEdit2");
  // Both fields share the 1..4000 range and start at 100; SetProposedSize later replaces the 100s.
  for (QSpinBox* spin : {SpinEdit1, SpinEdit2}) {
    spin->setRange(1, 4000);
    spin->setValue(100);
  }
  Transparentcbox = new QCheckBox("Transparent", this);
  Transparentcbox->setObjectName("Transparentcbox");
  Transparentcbox->setChecked(true);
  BitBtn1 = new QPushButton("Create", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Close", this);
  BitBtn2->setObjectName("BitBtn2");
  SetDialogButtons(this, BitBtn1, BitBtn2);
  auto* fields = new QFormLayout;
  fields->addRow("Width", SpinEdit1);
  fields->addRow("Height", SpinEdit2);
  fields->addRow(Transparentcbox);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void Tnewlayerform::SetProposedSize(int width, int height) {
  // A spin box clamps into its range, so a 5000-pixel-wide picture proposes 4000.
  SpinEdit1->setValue(width);
  SpinEdit2->setValue(height);
}

void Tnewlayerform::BitBtn1Click() {
  // Values typed but not yet taken by the fields count as well.
  SpinEdit1->interpretText();
  SpinEdit2->interpretText();
  // With OnCreate unset, "Create" only closes; the window itself never makes a layer.
  if (OnCreate) OnCreate(SpinEdit1->value(), SpinEdit2->value(), Transparentcbox->isChecked());
  close();
}

void Tnewlayerform::BitBtn2Click() { close(); }
