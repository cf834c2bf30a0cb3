/*
 * Runs the Print Options dialog by keeping a set of fields that mirror its controls. The
 * constructor builds the controls, then reads the stored settings into the fields, copies them
 * into the controls, reads the controls back, and updates the page count, all before any change
 * handler is connected. After that, every change to a control runs ObserveSettings, which
 * refreshes the fields and the sizes in inches. A change of rows, columns or pick mode also asks
 * the browser's print processor for a new page count. The destructor stores the fields as they
 * last stood.
 */
#include "browser/print_options_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "browser/thumbs_browser.h"
#include "browser/thumbs_print.h"
#include "platform/settings.h"
#include "platform/ui/dialog_keys.h"
#include "platform/core_services.h"

// Converts by one direct factor for each pair of units. Any unit other than millimetres or
// centimetres counts as inches, both as source and as target. For example, 20.5 cm to mm is 20.5 ×
// 10 = 205, and 25.4 mm to inches is 25.4 × 0.1 / 2.54 = 1.
double TSI_PrintPrev_DLG_form::ConvertLength(double value, uint8_t from, uint8_t to) {
  // Each pair by its own factor: a detour through inches would leave 20.5 cm
  // as 204.99999999999997 mm.
  if (from == to) return value;
  switch (to) {
    case kMillimetres: return from == kCentimetres ? value * 10 : value * 25.4;
    case kCentimetres: return from == kMillimetres ? value * 0.1 : value * 2.54;
    default: break;
  }
  // From here on the target is inches; any source that is not millimetres or centimetres is
  // returned as it is.
  if (from == kMillimetres) return value * 0.1 / 2.54;
  return from == kCentimetres ? value / 2.54 : value;
}

TSI_PrintPrev_DLG_form::TSI_PrintPrev_DLG_form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("SI_PrintPrev_DLG_form");
  setWindowTitle("Print Options");
  auto* layout = new QVBoxLayout(this);

  auto* pick = new QHBoxLayout;
  pick->addWidget(new QLabel("Pick:", this));
  ComboBox_PickMode = new QComboBox(this);
  ComboBox_PickMode->setObjectName("ComboBox_PickMode");
  ComboBox_PickMode->addItems({"All", "Selected"});
  pick->addWidget(ComboBox_PickMode, 1);
  layout->addLayout(pick);

  Radiogroup_UnitLength = new QGroupBox("Unit Length", this);
  auto* units = new QHBoxLayout(Radiogroup_UnitLength);
  const char* unitNames[3] = {"mm", "cm", "inch"};
  for (int i = 0; i < 3; ++i) {
    UnitButtons[i] = new QRadioButton(unitNames[i], Radiogroup_UnitLength);
    units->addWidget(UnitButtons[i]);
  }
  layout->addWidget(Radiogroup_UnitLength);

  auto* sizes = new QHBoxLayout;
  Panel_Size = new QWidget(this);
  auto* size = new QGridLayout(Panel_Size);
  size->setContentsMargins(0, 0, 0, 0);
  Edit_Width = new QDoubleSpinBox(Panel_Size);
  Edit_Height = new QDoubleSpinBox(Panel_Size);
  for (QDoubleSpinBox* e : {Edit_Width, Edit_Height}) {
    // QDoubleSpinBox::setValue clamps to this range, so a stored width of 0 or 500 is shown as
    // 0.01 or 100. ObserveSettings then writes that clamped value back into the fields.
    e->setRange(0.01, 100);
    e->setDecimals(2);
    e->setSingleStep(0.5);
  }
  Edit_Width->setObjectName("Edit_Width");
  Edit_Height->setObjectName("Edit_Height");
  size->addWidget(new QLabel("Width", Panel_Size), 0, 0);
  size->addWidget(Edit_Width, 0, 1);
  size->addWidget(new QLabel("Height", Panel_Size), 1, 0);
  size->addWidget(Edit_Height, 1, 1);
  Panel_DPI = new QWidget(this);
  auto* dpi = new QHBoxLayout(Panel_DPI);
  dpi->setContentsMargins(0, 0, 0, 0);
  UpDown_DPI = new QSpinBox(Panel_DPI);
  UpDown_DPI->setObjectName("UpDown_DPI");
  // As with the sizes, a stored DPI outside 76..400 is pulled into range by the spin box and read
  // back that way.
  UpDown_DPI->setRange(76, 400);
  dpi->addWidget(UpDown_DPI);
  sizes->addStretch(1);
  sizes->addWidget(Panel_Size);
  sizes->addWidget(Panel_DPI);
  sizes->addStretch(1);
  layout->addLayout(sizes);

  auto* group = new QGroupBox("Layout", this);
  auto* grid = new QGridLayout(group);
  UpDown_Rows = new QSpinBox(group);
  UpDown_Cols = new QSpinBox(group);
  UpDown_Rows->setObjectName("UpDown_Rows");
  UpDown_Cols->setObjectName("UpDown_Cols");
  // Rows and columns are not clamped when read from settings; these spin box limits are what keep
  // them between 1 and 50.
  for (QSpinBox* s : {UpDown_Rows, UpDown_Cols}) s->setRange(1, 50);
  grid->addWidget(new QLabel("Rows", group), 0, 0);
  grid->addWidget(UpDown_Rows, 0, 1);
  grid->addWidget(new QLabel("Columns", group), 1, 0);
  grid->addWidget(UpDown_Cols, 1, 1);
  Label_Pages = new QLabel(group);
  Label_Pages->setObjectName("Label_Pages");
  grid->addWidget(Label_Pages, 2, 0, 1, 2);
  layout->addWidget(group);

  CheckBox_ShowFileName = new QCheckBox("Show Name", this);
  CheckBox_ShowDate = new QCheckBox("Show Date", this);
  CheckBox_ShowSize = new QCheckBox("Show Size", this);
  CheckBox_DropShadow = new QCheckBox("Drop Shadow", this);
  auto* checks = new QGridLayout;
  checks->addWidget(CheckBox_ShowFileName, 0, 0);
  checks->addWidget(CheckBox_ShowDate, 0, 1);
  checks->addWidget(CheckBox_ShowSize, 1, 0);
  checks->addWidget(CheckBox_DropShadow, 1, 1);
  layout->addLayout(checks);

  auto* buttons = new QHBoxLayout;
  Button_Print = new QPushButton("Print", this);
  btn_Close = new QPushButton("Cancel", this);
  Button_Print->setObjectName("Button_Print");
  btn_Close->setObjectName("btn_Close");
  SetDialogButtons(this, Button_Print, btn_Close);
  buttons->addStretch(1);
  buttons->addWidget(Button_Print);
  buttons->addWidget(btn_Close);
  layout->addLayout(buttons);

  AdjustFormThroughCoreServices(this);
  // Centred on the screen (a dialog placed by hand is not moved over its owner).
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());

  // The defaults, then the stored values, with the change handlers quiet.
  ReadSettings();
  // Copies the fields into the controls, then reads them back. A value the controls clamped ends
  // up in the fields, and WidthInches and HeightInches get their first values. Until SetBrowser is
  // called, UpdatePages only shows PageCount as it stands.
  SettingsToControls();
  ObserveSettings();
  UpdatePages();

  auto observe = [this] {
    // quiet_ is set while SettingsToControls fills the controls, so filling them never reads
    // half-set controls back into the fields.
    if (!quiet_) ObserveSettings();
  };
  for (QDoubleSpinBox* e : {Edit_Width, Edit_Height}) connect(e, &QDoubleSpinBox::valueChanged, this, observe);
  for (QSpinBox* s : {UpDown_DPI, UpDown_Rows, UpDown_Cols}) connect(s, &QSpinBox::valueChanged, this, observe);
  for (QCheckBox* c : {CheckBox_ShowFileName, CheckBox_ShowDate, CheckBox_ShowSize, CheckBox_DropShadow})
    connect(c, &QCheckBox::toggled, this, observe);
  // Choosing a unit toggles two buttons, one off and one on. Only the button being turned on runs
  // observe, so each choice is handled once.
  for (QRadioButton* b : UnitButtons)
    connect(b, &QRadioButton::toggled, this, [this, observe](bool on) {
      if (on) observe();
    });
  // The pick mode changes which thumbnails are printed, so the page count is redone even when rows
  // and columns stay the same.
  connect(ComboBox_PickMode, &QComboBox::currentIndexChanged, this, [this] {
    if (quiet_) return;
    ObserveSettings();
    UpdatePages();
  });
  connect(Button_Print, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs on Print and on Cancel alike, so values changed before a cancel are stored too.
TSI_PrintPrev_DLG_form::~TSI_PrintPrev_DLG_form() { WriteSettings(); }

void TSI_PrintPrev_DLG_form::ReadSettings() {
  // Both values are clamped so they index the two combo items and the three unit buttons.
  // SettingsToControls indexes UnitButtons with UnitLength directly.
  PickMode = uint8_t(std::clamp(ReadSettingInteger(kSection, "PickMode", PickMode), 0, 1));
  PrintWidth = ReadSettingFloat(kSection, "Print_Width", PrintWidth);
  PrintHeight = ReadSettingFloat(kSection, "Print_Height", PrintHeight);
  Resolution = ReadSettingInteger(kSection, "DPI", Resolution);
  UnitLength = uint8_t(std::clamp(ReadSettingInteger(kSection, "Unit_Length", UnitLength), 0, 2));
  NRows = ReadSettingInteger(kSection, "NRows", NRows);
  NCols = ReadSettingInteger(kSection, "NCols", NCols);
  ShowName = ReadSettingBool(kSection, "PO_ShowName", ShowName);
  ShowDate = ReadSettingBool(kSection, "PO_ShowDate", ShowDate);
  ShowSize = ReadSettingBool(kSection, "PO_ShowSize", ShowSize);
  DropShadows = ReadSettingBool(kSection, "PO_DropShadows", DropShadows);
}

void TSI_PrintPrev_DLG_form::WriteSettings() {
  WriteSettingInteger(kSection, "PickMode", PickMode);
  WriteSettingFloat(kSection, "Print_Width", PrintWidth);
  WriteSettingFloat(kSection, "Print_Height", PrintHeight);
  WriteSettingInteger(kSection, "DPI", Resolution);
  WriteSettingInteger(kSection, "Unit_Length", UnitLength);
  WriteSettingInteger(kSection, "NRows", NRows);
  WriteSettingInteger(kSection, "NCols", NCols);
  WriteSettingBool(kSection, "PO_ShowName", ShowName);
  WriteSettingBool(kSection, "PO_ShowDate", ShowDate);
  WriteSettingBool(kSection, "PO_ShowSize", ShowSize);
  WriteSettingBool(kSection, "PO_DropShadows", DropShadows);
}

void TSI_PrintPrev_DLG_form::SettingsToControls() {
  quiet_ = true;
  ComboBox_PickMode->setCurrentIndex(PickMode);
  UnitButtons[UnitLength]->setChecked(true);
  Edit_Width->setValue(PrintWidth);
  Edit_Height->setValue(PrintHeight);
  UpDown_DPI->setValue(Resolution);
  UpDown_Rows->setValue(NRows);
  UpDown_Cols->setValue(NCols);
  CheckBox_ShowFileName->setChecked(ShowName);
  CheckBox_ShowDate->setChecked(ShowDate);
  CheckBox_ShowSize->setChecked(ShowSize);
  CheckBox_DropShadow->setChecked(DropShadows);
  quiet_ = false;
}

void TSI_PrintPrev_DLG_form::ObserveSettings() {
  // currentIndex() is -1 when no item is current; that case is treated as item 0.
  PickMode = uint8_t(std::max(0, ComboBox_PickMode->currentIndex()));
  PrintWidth = Edit_Width->value();
  PrintHeight = Edit_Height->value();
  Resolution = UpDown_DPI->value();
  // When no unit button is checked, UnitLength keeps its previous value.
  for (uint8_t i = 0; i < 3; ++i)
    if (UnitButtons[i]->isChecked()) UnitLength = i;
  ShowName = CheckBox_ShowFileName->isChecked();
  ShowDate = CheckBox_ShowDate->isChecked();
  ShowSize = CheckBox_ShowSize->isChecked();
  DropShadows = CheckBox_DropShadow->isChecked();
  WidthInches = ConvertLength(PrintWidth, UnitLength, kInches);
  HeightInches = ConvertLength(PrintHeight, UnitLength, kInches);
  // The comparison must be made before NRows and NCols are overwritten. Only a change in layout
  // asks for new pages.
  const bool layoutChanged = NRows != UpDown_Rows->value() || NCols != UpDown_Cols->value();
  NRows = UpDown_Rows->value();
  NCols = UpDown_Cols->value();
  if (layoutChanged) UpdatePages();
}

void TSI_PrintPrev_DLG_form::SetBrowser(TThumbsBrowser* browser) {
  Browser = browser;
  UpdatePages();
}

// Only the control is hidden; Resolution is still read from its spin box.
void TSI_PrintPrev_DLG_form::HideDPI() { Panel_DPI->hide(); }

void TSI_PrintPrev_DLG_form::UpdatePages() {
  // Without a browser, the label repeats the last PageCount, which keeps its value.
  if (Browser) {
    TThumbsBrowserPrintProcessor& p = Browser->PrintProcessor();
    p.PreparePages(NRows, NCols, 2, PickMode);
    PageCount = p.PageCount;
  }
  Label_Pages->setText(QString("Total N° of Pages: %1").arg(PageCount));
}
