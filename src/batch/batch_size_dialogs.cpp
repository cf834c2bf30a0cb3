/*
 * Two modal option windows, resize and crop, edit one TBatchSizeModel through shared Qt controls.
 * TBatchSizeDialogBase holds the model and the shared controls, and each subclass adds its own
 * mode controls through the virtual mode and length-edit methods. FormCreate loads the model from
 * the window's settings section and copies it into the controls. After that, user edits flow back
 * into the model, and the OK button turns the lengths into pixels and writes the section. The
 * updating_ flag, set by TUpdating, stops change handlers from reacting while code itself is
 * filling controls.
 */
#include "batch/batch_size_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "batch/batch_window_parts.h"

namespace {

// Sets the flag for the life of the object, so change events do nothing.
class TUpdating {
 public:
  // The previous value is restored rather than cleared, so nested guards work: an inner guard
  // inside ModelToControls leaves the flag true for the outer one.
  explicit TUpdating(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~TUpdating() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

// Every length box shares the range minimum to 5000 with two decimals. Width and height pass 1 and
// the crop margins pass 0.
QDoubleSpinBox* LengthEdit(QWidget* parent, double minimum) {
  auto* e = new QDoubleSpinBox(parent);
  e->setRange(minimum, 5000);
  e->setDecimals(2);
  e->setSingleStep(1);
  return e;
}

}  // namespace

TBatchSizeDialogBase::TBatchSizeDialogBase(QWidget* owner, const char* section, bool crop)
    : QDialog(owner), section_(section), crop_(crop) {}

// percentMax caps the percent box: 300 for resize and 100 for crop.
void TBatchSizeDialogBase::CreateSharedControls(double percentMax) {
  CB_Format = new QComboBox(this);
  // The combo is filled in table order, so a combo index is also a kBatchFormats index and the
  // stored Format_id.
  for (const TBatchFormat& f : kBatchFormats) CB_Format->addItem(QString::fromUtf8(f.Text));
  FSpinEdit1 = LengthEdit(this, 1);
  FSpinEdit2 = LengthEdit(this, 1);
  FSpinEdit3 = new QDoubleSpinBox(this);
  FSpinEdit3->setRange(1, percentMax);
  FSpinEdit3->setDecimals(2);
  SpeedButton1 = new QPushButton("<>", this);
  SpeedButton1->setFixedWidth(32);
  CB_UnitLength = new QComboBox(this);
  // The item order follows kBatchUnitNames, so the combo index is cast straight to
  // TBatchLengthUnit.
  for (const char* u : kBatchUnitNames) CB_UnitLength->addItem(u);
  LabelDPI = new QLabel("dpi", this);
  SpinEdit_DPI = new QSpinBox(this);
  SpinEdit_DPI->setRange(1, 400);
  BitBtn1 = new QPushButton("OK", this);

  // activated fires only on a user choice, while currentIndexChanged and valueChanged also fire
  // when code sets a value. Those handlers therefore start by checking updating_.
  connect(CB_Format, qOverload<int>(&QComboBox::activated), this, [this] { CB_FormatClick(); });
  connect(FSpinEdit1, &QDoubleSpinBox::valueChanged, this, [this] { FSpinEdit1Change(); });
  connect(FSpinEdit2, &QDoubleSpinBox::valueChanged, this, [this] { FSpinEdit2Change(); });
  connect(CB_UnitLength, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { CB_UnitLengthChange(); });
  connect(SpinEdit_DPI, &QSpinBox::valueChanged, this, [this] { SpinEdit_DPIChange(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TBatchSizeDialogBase::AddFormatAndSizeRows(QFormLayout* form) {
  form->addRow("Format", CB_Format);
  auto* wh = new QHBoxLayout;
  wh->addWidget(FSpinEdit1);
  wh->addWidget(SpeedButton1);
  wh->addWidget(FSpinEdit2);
  form->addRow("Width / Height", wh);
}

std::vector<QDoubleSpinBox*> TBatchSizeDialogBase::LengthEdits() const { return {FSpinEdit1, FSpinEdit2}; }

// This must run from the subclass constructor, not the base one, because ModelToControls calls the
// pure virtual ModelToModeControls.
void TBatchSizeDialogBase::FormCreate() {
  TUpdating u(updating_);
  // Starting from defaults means a missing settings section leaves 640 x 480 pixels at 120 dpi.
  // Each stored value is read with the current field as its default.
  model_ = TBatchSizeModel{};
  ReadBatchSizeModel(model_, section_, crop_);
  ModelToControls();
}

// The arrow step follows the unit: 1 for pixels, 0.1 for millimetres and 0.01 for centimetres and
// inches. The dpi box means nothing for pixel lengths, so it is disabled.
void TBatchSizeDialogBase::SetIncrements() {
  const double step = model_.Unit == luPixels ? 1 : model_.Unit == luMm ? 0.1 : 0.01;
  for (QDoubleSpinBox* e : LengthEdits()) e->setSingleStep(step);
  LabelDPI->setEnabled(model_.Unit != luPixels);
  SpinEdit_DPI->setEnabled(model_.Unit != luPixels);
}

// Mode controls go first because the crop version also fills the margin boxes. All changes happen
// under the flag, so FSpinEdit1Change cannot reset the format and CB_UnitLengthChange cannot
// convert the values just set.
void TBatchSizeDialogBase::ModelToControls() {
  TUpdating u(updating_);
  ModelToModeControls();
  CB_Format->setCurrentIndex(model_.Format);
  FSpinEdit1->setValue(model_.Width);
  FSpinEdit2->setValue(model_.Height);
  FSpinEdit3->setValue(model_.Percent);
  CB_UnitLength->setCurrentIndex(model_.Unit);
  SpinEdit_DPI->setValue(model_.Dpi);
  SetIncrements();
}

void TBatchSizeDialogBase::CB_FormatClick() {
  if (updating_) return;
  // What the user entered elsewhere (percent, margins) must survive the
  // copy back into the controls.
  ControlsToModel();
  // Index 0 (Custom) only records the choice; any other index replaces width, height and unit and
  // converts the margins.
  model_.ApplyFormat(CB_Format->currentIndex());
  ModelToControls();
}

// Typing a width or height by hand no longer matches a listed format, so the combo falls back to
// Custom. The guard keeps setCurrentIndex from starting other reactions.
void TBatchSizeDialogBase::FSpinEdit1Change() {
  if (updating_) return;
  TUpdating u(updating_);
  CB_Format->setCurrentIndex(0);
}

void TBatchSizeDialogBase::FSpinEdit2Change() { FSpinEdit1Change(); }

void TBatchSizeDialogBase::CB_UnitLengthChange() {
  if (updating_) return;
  // The old unit must be kept, because the boxes still hold values in it when the combo has
  // already moved.
  const TBatchLengthUnit old = model_.Unit;
  model_.Unit = TBatchLengthUnit(CB_UnitLength->currentIndex());
  {
    TUpdating u(updating_);
    // Each length box is converted in place at the current dpi. For example, 640 pixels at 120 dpi
    // becomes 5.33 inches or 135.47 mm. The flag stops these setValue calls from resetting the
    // format to Custom.
    for (QDoubleSpinBox* e : LengthEdits()) e->setValue(ConvertLength(old, model_.Unit, e->value(), model_.Dpi));
  }
  SetIncrements();
}

void TBatchSizeDialogBase::SpinEdit_DPIChange() {
  if (updating_) return;
  // Only the resolution is stored. The lengths keep their numbers in their unit, and the pixel
  // count changes later in ComputePixels.
  model_.Dpi = SpinEdit_DPI->value();
}

// The flag hides the two setValue calls from FSpinEdit1Change, and the format is then set to
// Custom once, directly.
void TBatchSizeDialogBase::SpeedButton1Click() {
  TUpdating u(updating_);
  const double w = FSpinEdit1->value();
  FSpinEdit1->setValue(FSpinEdit2->value());
  FSpinEdit2->setValue(w);
  CB_Format->setCurrentIndex(0);
}

// This is the reverse of ModelToControls. It is needed before ApplyFormat and before saving,
// because only the unit and dpi handlers write into the model as the user works.
void TBatchSizeDialogBase::ControlsToModel() {
  model_.Mode = ModeFromControls();
  model_.Format = CB_Format->currentIndex();
  model_.Width = FSpinEdit1->value();
  model_.Height = FSpinEdit2->value();
  if (crop_) {
    const std::vector<QDoubleSpinBox*> edits = LengthEdits();
    // The margins are entries 2 to 5 of the crop window's LengthEdits; the resize window never
    // reaches this loop because crop_ is false.
    for (size_t i = 0; i < 4; ++i) model_.Margins[i] = edits[i + 2]->value();
  }
  model_.Percent = FSpinEdit3->value();
  model_.Unit = TBatchLengthUnit(CB_UnitLength->currentIndex());
  model_.Dpi = SpinEdit_DPI->value();
}

// Pixel values are computed only here, from the final unit and dpi, and the section is written
// only on OK. Closing the window any other way stores nothing.
void TBatchSizeDialogBase::BitBtn1Click() {
  ControlsToModel();
  model_.ComputePixels(crop_);
  WriteBatchSizeModel(model_, section_, crop_);
  accept();
}

// ---------------------------------------------------------------------------

TBatchResizeDLG::TBatchResizeDLG(QWidget* owner) : TBatchSizeDialogBase(owner, kBatchResizeSection, false) {
  SetUpBatchOptionWindow(this, "Batch Resize Options");
  CreateSharedControls(300);

  auto* modeBox = new QGroupBox("Mode", this);
  auto* modeRow = new QHBoxLayout(modeBox);
  RadioGroup_Mode = new QButtonGroup(this);
  const char* modes[] = {"Percentage", "Fixed Size", "Fit", "Fit and Fill"};
  // The button ids 0 to 3 are the stored Resize_mode values, which reading clamps to that range.
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(modes[i], modeBox);
    RadioGroup_Mode->addButton(b, i);
    modeRow->addWidget(b);
  }
  // idClicked fires only on a user click, so this handler needs no updating_ check.
  connect(RadioGroup_Mode, &QButtonGroup::idClicked, this, [this] { RadioGroup_ModeClick(); });

  PnFixedSize = new QGroupBox("Size", this);
  auto* size = new QFormLayout(PnFixedSize);
  AddFormatAndSizeRows(size);
  auto* unit = new QHBoxLayout;
  unit->addWidget(CB_UnitLength);
  unit->addWidget(LabelDPI);
  unit->addWidget(SpinEdit_DPI);
  size->addRow("Unit", unit);

  PnPercent = new QGroupBox("Percentage", this);
  auto* pct = new QFormLayout(PnPercent);
  pct->addRow("Percent", FSpinEdit3);

  auto* main = new QVBoxLayout(this);
  main->addWidget(modeBox);
  main->addWidget(PnPercent);
  main->addWidget(PnFixedSize);
  main->addLayout(BatchButtonRow({BitBtn1}));
  AdjustBatchWindowToScreen(this);
  FormCreate();
}

void TBatchResizeDLG::ModelToModeControls() {
  // button() gives null for an id with no button, and then nothing is checked.
  if (QAbstractButton* b = RadioGroup_Mode->button(model_.Mode)) b->setChecked(true);
  // Fixed Size, Fit and Fit and Fill all use the width and height, so only Percentage (0) enables
  // the percent panel instead.
  const bool fixed = model_.Mode != 0;
  // A disabled panel greys its text.
  PnFixedSize->setEnabled(fixed);
  PnPercent->setEnabled(!fixed);
}

// checkedId is -1 while no button is checked, which is read as Percentage.
uint8_t TBatchResizeDLG::ModeFromControls() const { return uint8_t(std::max(0, RadioGroup_Mode->checkedId())); }

void TBatchResizeDLG::RadioGroup_ModeClick() {
  model_.Mode = ModeFromControls();
  TUpdating u(updating_);
  ModelToModeControls();
}

// ---------------------------------------------------------------------------

TBatchCropDLG::TBatchCropDLG(QWidget* owner) : TBatchSizeDialogBase(owner, kBatchCropSection, true) {
  SetUpBatchOptionWindow(this, "Batch Crop Options");
  CreateSharedControls(100);
  // Margins may be 0, unlike width and height.
  FSpinEdit4 = LengthEdit(this, 0);
  FSpinEdit5 = LengthEdit(this, 0);
  FSpinEdit6 = LengthEdit(this, 0);
  FSpinEdit7 = LengthEdit(this, 0);

  // The tab order Percent, Fixed Size, Fixed Margins gives the Crop_mode values 0, 1 and 2 that
  // reading clamps to.
  PageControl1 = new QTabWidget(this);
  auto* percentPage = new QWidget;
  auto* pct = new QFormLayout(percentPage);
  pct->addRow("Percent", FSpinEdit3);
  PageControl1->addTab(percentPage, "Percent");

  auto* sizePage = new QWidget;
  auto* sizeLayout = new QVBoxLayout(sizePage);
  auto* cropSize = new QGroupBox("Crop Size", sizePage);
  auto* size = new QFormLayout(cropSize);
  AddFormatAndSizeRows(size);
  sizeLayout->addWidget(cropSize);
  PageControl1->addTab(sizePage, "Fixed Size");

  auto* marginPage = new QWidget;
  auto* marginLayout = new QVBoxLayout(marginPage);
  auto* cropMargins = new QGroupBox("Crop Margins", marginPage);
  auto* margins = new QFormLayout(cropMargins);
  margins->addRow("Left", FSpinEdit4);
  margins->addRow("Top", FSpinEdit5);
  margins->addRow("Right", FSpinEdit6);
  margins->addRow("Bottom", FSpinEdit7);
  marginLayout->addWidget(cropMargins);
  PageControl1->addTab(marginPage, "Fixed Margins");
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

  // The unit row sits outside the tabs and is shown only for the two tabs that take lengths.
  PnUnitLength = new QWidget(this);
  auto* unit = new QHBoxLayout(PnUnitLength);
  unit->setContentsMargins(0, 0, 0, 0);
  unit->addWidget(new QLabel("Unit", PnUnitLength));
  unit->addWidget(CB_UnitLength);
  unit->addWidget(LabelDPI);
  unit->addWidget(SpinEdit_DPI);
  unit->addStretch();

  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  main->addWidget(PnUnitLength);
  main->addLayout(BatchButtonRow({BitBtn1}));
  AdjustBatchWindowToScreen(this);
  FormCreate();
}

// Listing the margins after width and height is what ControlsToModel and ModelToModeControls rely
// on when they use entries 2 to 5, and it lets a unit change convert the margins too.
std::vector<QDoubleSpinBox*> TBatchCropDLG::LengthEdits() const {
  return {FSpinEdit1, FSpinEdit2, FSpinEdit4, FSpinEdit5, FSpinEdit6, FSpinEdit7};
}

void TBatchCropDLG::ModelToModeControls() {
  // setCurrentIndex emits currentChanged. ModelToModeControls runs under the flag, so
  // PageControl1Change ignores that signal.
  PageControl1->setCurrentIndex(model_.Mode);
  PnUnitLength->setVisible(model_.Mode != 0);
  for (size_t i = 0; i < 4; ++i) LengthEdits()[i + 2]->setValue(model_.Margins[i]);
}

uint8_t TBatchCropDLG::ModeFromControls() const { return uint8_t(std::max(0, PageControl1->currentIndex())); }

void TBatchCropDLG::PageControl1Change() {
  // Ignored while code fills the controls; a tab switched by the user becomes the mode at once.
  if (updating_) return;
  model_.Mode = ModeFromControls();
  PnUnitLength->setVisible(model_.Mode != 0);
  SetIncrements();
}
