/*
 * Runs the "New Picture" tool window, which sizes a new blank picture either from a width and
 * height in a chosen unit or from a fixed list of paper and pixel formats. FormShow loads the last
 * choices from settings, and the unit, format and choice handlers keep the fields, labels and
 * resolution box in step. "OK" builds the bitmap, parks the current project and opens the bitmap
 * as a new one. Closing saves the choices, re-enables the main windows disabled by the constructor
 * and emits Closed, which ends ShowModal's local loop.
 */
#include "dialogs/new_picture_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "dialogs/dialog_host.h"
#include "dialogs/document_dialog_host.h"
#include "dialogs/radio_group.h"
#include "platform/ui/window_placement.h"
#include "platform/canvas.h"
#include "platform/limits.h"
#include "platform/settings.h"
#include "platform/types.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

// Entries 0 to kLastPaperFormat are sizes in centimetres; the later ones are sizes in pixels.
const TNewPictureFormat kNewPictureFormats[kNewPictureFormatCount] = {
    {"A4 Document  (21 cm  X 30 cm )", 21, 29.7},
    {"Small Card (10 cm X 15 cm ) [3:2 format]", 10, 15},
    {"Big Card (13 cm X 18 cm) [4:3 format]", 13, 18},
    {"Panorama Photo Card (16 cm x 9 cm) [16:9 format]", 16, 9},
    {"Musiccassette Cover (9,4 cm X 10,1 cm )", 9.4, 10.1},
    {"CD Front Cover (12,5 cm X 12 cm )", 12.5, 12},
    {"CD Back Cover (15.2 cm X 12 cm )", 15.2, 11.9},
    {"CD Disk Label", 11.7, 11.7},
    {"Business Card (8.5 cm x 5.5 cm)", 8.5, 5.5},
    {"Greetings Card (4'' x 6'')", 10.16, 15.24},
    {"Greetings Card (5'' x 7'')", 12.7, 17.78},
    {"640 X 480 pixels", 640, 480},
    {"800 X 600 pixels", 800, 600},
    {"1024 X 768 pixels", 1024, 768},
    {"Internet Banner 468 X 60 pixels", 468, 60},
    {"Internet Banner 234 X 60 pixels", 234, 60},
    {"Internet Micro Banner", 88, 31},
    {"Internet Vertical Banner", 120, 240},
    {"Internet Advertise Button Big", 120, 90},
    {"Internet Advertise Button Small", 120, 60},
    {"Internet Square Advertise Box", 125, 125},
    {"Windows 32X32 Icon", 32, 32},
};

std::function<void(TNewPictureDialog&)> TNewPictureDialog::ModalRunner;

namespace {

// Index of the last centimetre format in kNewPictureFormats; it splits the list for both DPI
// visibility and conversion.
constexpr int kLastPaperFormat = 10;

// One row per entry of Units_ComboBox: the item text, the label shown beside the fields, the field
// range in that unit, and the decimals the unit implies.
struct TUnitRow {
  const char* Item;
  const char* Label;
  double Minimum, Maximum;
  int Decimals;
};
const TUnitRow kUnits[4] = {
    {"Pixels", "pixels", 1, 9000, 0},
    {"Cm", "cm", 0.1, 100, 2},
    {"Inch", "inch", 0.01, 50, 2},
    {"mm", "mm", 1, 1000, 2},
};

// v rounded to an integer (pixels) or to two decimals (other units).
const char* const kNoFormatText = "A4 Document  (21 cm  X 29,8 cm )";

// A unit of 0 or below (pixels, or -1 when none is chosen) rounds to whole numbers.
double RoundForUnit(double v, int unit) {
  if (unit <= 0) return Round(v);
  return Round(v * 100) / 100.0;
}

}  // namespace

// Pixels per unit at `dpi`: cm is dpi/2.54, inch is dpi, mm is dpi/25.4, and pixels or any other
// index (including -1) is 1. At 150 dpi, 1 cm is about 59.06 pixels.
double NewPictureUnitFactor(int unit, int dpi) {
  switch (unit) {
    case 1: return dpi / 2.54;
    case 2: return dpi;
    case 3: return dpi / 25.4;
    default: return 1;
  }
}

TNewPictureDialog::TNewPictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), doc_(document) {
  setObjectName("Form19");
  setWindowTitle("New Picture");
  setAttribute(Qt::WA_DeleteOnClose);

  Preference_RadioGroup = new TRadioGroup("", {"       Custom Format", "       Predefined Format"}, this, 2);
  Preference_RadioGroup->setObjectName("Preference_RadioGroup");
  Preference_RadioGroup->SetItemIndex(0);
  Width_SpinEdit = new QDoubleSpinBox(this);
  Width_SpinEdit->setObjectName("Width_SpinEdit");
  Height_Spinedit = new QDoubleSpinBox(this);
  Height_Spinedit->setObjectName("Height_Spinedit");
  for (QDoubleSpinBox* s : {Width_SpinEdit, Height_Spinedit}) {
    s->setDecimals(2);
    s->setRange(1, 9000);
    s->setSingleStep(1);
  }
  Width_SpinEdit->setValue(800);
  Height_Spinedit->setValue(600);
  Label3 = new QLabel("Width", this);
  Label4 = new QLabel("Height", this);
  Label1 = new QLabel("Pixels", this);
  Label2 = new QLabel("Pixels", this);
  Units_ComboBox = new QComboBox(this);
  Units_ComboBox->setObjectName("Units_ComboBox");
  for (const TUnitRow& u : kUnits) Units_ComboBox->addItem(u.Item);
  Formats_ComboBox = new QComboBox(this);
  Formats_ComboBox->setObjectName("Formats_ComboBox");
  Formats_ComboBox->setMaxVisibleItems(15);
  for (const TNewPictureFormat& f : kNewPictureFormats) Formats_ComboBox->addItem(f.Text);
  // No format chosen at first (taken as the first); the box shows its own text.
  Formats_ComboBox->setPlaceholderText(kNoFormatText);
  Formats_ComboBox->setCurrentIndex(-1);
  Formats_ComboBox->hide();
  DPISpinEdit = new QSpinBox(this);
  DPISpinEdit->setObjectName("DPISpinEdit");
  DPISpinEdit->setRange(10, 600);
  DPISpinEdit->setValue(150);
  DPILabel = new QLabel("Dpi", this);
  DPISpinEdit->hide();
  DPILabel->hide();
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  SetDialogButtons(this, BitBtn1, BitBtn2);

  auto* sizes = new QGridLayout;
  sizes->addWidget(Label3, 0, 0);
  sizes->addWidget(Width_SpinEdit, 0, 1);
  sizes->addWidget(Label1, 0, 2);
  sizes->addWidget(Label4, 1, 0);
  sizes->addWidget(Height_Spinedit, 1, 1);
  sizes->addWidget(Label2, 1, 2);
  sizes->addWidget(Units_ComboBox, 0, 3);
  sizes->addWidget(Formats_ComboBox, 0, 0, 1, 4);
  sizes->addWidget(DPILabel, 1, 3, Qt::AlignRight);
  sizes->addWidget(DPISpinEdit, 1, 4);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addStretch(1);
  auto* body = new QVBoxLayout;
  body->addWidget(Preference_RadioGroup);
  body->addLayout(sizes);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(409, 128);

  // FormCreate.
  host_.AdjustFormToScreen(this, 800, 600);
  // A single border: the scaled client size is the size.
  setFixedSize(size());
  // Paired with EnableMainWindows in closeEvent, which runs once per window.
  host_.DisableMainWindows();
  // Starts at the open picture's horizontal resolution; FormShow puts it into the DPI box before
  // the saved dpi setting overrides it.
  resolution_ = doc_.PictureDpiX();

  Preference_RadioGroup->OnClick = [this] { Preference_RadioGroupClick(); };
  connect(Formats_ComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateDPIVisibility(); });
  connect(Units_ComboBox, &QComboBox::activated, this, [this] { Units_ComboBoxClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TNewPictureDialog::FormShow() {
  {
    // Signals are blocked so putting the document's resolution into the box triggers no handler.
    const QSignalBlocker quiet(DPISpinEdit);
    DPISpinEdit->setEnabled(false);
    DPISpinEdit->setValue(resolution_);
    DPISpinEdit->setEnabled(true);
  }
  // A saved choice outside 0..1 is clamped to a valid radio item.
  Preference_RadioGroup->SetItemIndex(std::clamp(ReadSettingInteger(kSection, "Format", 0), 0, 1));
  Preference_RadioGroupClick();
  // The unit's ranges first, so that a saved size in its unit is not cut to
  // the ranges of pixels on the way.
  const int unit = ReadSettingInteger(kSection, "unitlength", Units_ComboBox->currentIndex());
  // A unit outside the list leaves none chosen (taken as pixels).
  Units_ComboBox->setCurrentIndex(unit >= 0 && unit < 4 ? unit : -1);
  // unit_ records the unit the sizes are given in; Units_ComboBoxClick converts from it.
  unit_ = Units_ComboBox->currentIndex();
  ApplyUnitLabelsAndRanges(unit_);
  Width_SpinEdit->setValue(ReadSettingFloat(kSection, "width_f", Width_SpinEdit->value()));
  Height_Spinedit->setValue(ReadSettingFloat(kSection, "height_f", Height_Spinedit->value()));
  unitFactor_ = UnitFactor();
  const int format = ReadSettingInteger(kSection, "custom_fmt_idx", Formats_ComboBox->currentIndex());
  // A saved format index outside the list leaves no format chosen.
  Formats_ComboBox->setCurrentIndex(format >= 0 && format < kNewPictureFormatCount ? format : -1);
  DPISpinEdit->setValue(ReadSettingInteger(kSection, "dpi", DPISpinEdit->value()));
  // Runs last, so visibility follows both the restored format and the restored unit.
  UpdateDPIVisibility();
}

void TNewPictureDialog::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  FormShow();
  show();
  CentreWindowOn(this, parentWidget());
  // With a runner set (tests), the runner works the window and ShowModal returns at once without a
  // loop.
  if (ModalRunner) {
    ModalRunner(*this);
    return;
  }
  QPointer<TNewPictureDialog> self(this);
  QEventLoop loop;
  connect(this, &TNewPictureDialog::Closed, &loop, &QEventLoop::quit);
  // If the window already closed during FormShow or show, Closed was emitted before the loop
  // connected, so waiting would never end; the QPointer also skips the loop if the window is gone.
  if (self && !closed_) loop.exec();
}

float TNewPictureDialog::UnitFactor() const {
  const int unit = Units_ComboBox->currentIndex();
  // With no unit chosen, the last stored factor is kept.
  if (unit < 0 || unit > 3) return unitFactor_;
  return float(NewPictureUnitFactor(unit, resolution_));
}

void TNewPictureDialog::UpdateDPIVisibility() {
  const bool predefined = Preference_RadioGroup->ItemIndex() == 1;
  // In predefined mode, the DPI box shows only for the centimetre formats, including none chosen
  // (-1, taken as format 0). In custom mode it shows only for units other than pixels.
  const bool visible = predefined ? Formats_ComboBox->currentIndex() <= kLastPaperFormat
                                  : Units_ComboBox->currentIndex() > 0;
  DPISpinEdit->setVisible(visible);
  DPILabel->setVisible(visible);
}

void TNewPictureDialog::Preference_RadioGroupClick() {
  const bool custom = Preference_RadioGroup->ItemIndex() == 0;
  for (QWidget* w : std::initializer_list<QWidget*>{Width_SpinEdit, Height_Spinedit, Label1, Label2, Label3, Label4,
                                                   Units_ComboBox})
    w->setVisible(custom);
  Formats_ComboBox->setVisible(!custom);
  UpdateDPIVisibility();
}

void TNewPictureDialog::ApplyUnitLabelsAndRanges(int unit) {
  // An index outside the table uses the pixel row.
  const TUnitRow& row = kUnits[unit >= 0 && unit < 4 ? unit : 0];
  Label1->setText(row.Label);
  Label2->setText(row.Label);
  for (QDoubleSpinBox* s : {Width_SpinEdit, Height_Spinedit}) s->setRange(row.Minimum, row.Maximum);
}

void TNewPictureDialog::Units_ComboBoxClick() {
  // The sizes are converted at the resolution the box shows now, through
  // the unit they were given in: the picture they describe stays the same.
  const int unit = Units_ComboBox->currentIndex();
  const int box = DPISpinEdit->value();
  // Both factors are single-precision values.
  const double from = float(NewPictureUnitFactor(unit_, box));
  const double to = float(NewPictureUnitFactor(unit, box));
  // 800 pixels to cm at 150 dpi: from = 1 and to ≈ 59.055, so w ≈ 13.546, stored as 13.55.
  const double w = Width_SpinEdit->value() * from / to, h = Height_Spinedit->value() * from / to;
  // The new ranges are set before the values so a converted size is not clamped to the old unit's
  // range; 13.55 cm would fit pixels, but 4000 pixels to inches would not fit 1..50 otherwise.
  ApplyUnitLabelsAndRanges(unit);
  Width_SpinEdit->setValue(RoundForUnit(w, unit));
  Height_Spinedit->setValue(RoundForUnit(h, unit));
  unitFactor_ = float(to);
  unit_ = unit;
  // The box's resolution becomes the current one, so later conversions and UnitFactor use it.
  resolution_ = box;
  UpdateDPIVisibility();
}

bool TNewPictureDialog::BuildPicture(TBitmap& bitmap) {
  int width = 0, height = 0, format = -1;
  double f = 1;
  if (Preference_RadioGroup->ItemIndex() == 1) {
    // No chosen format counts as format 0.
    format = std::max(0, Formats_ComboBox->currentIndex());
    if (format <= kLastPaperFormat) {
      resolution_ = DPISpinEdit->value();
      // Centimetre formats become pixels at the DPI box's value: A4 at 150 dpi is 21 × 59.055 ≈
      // 1240 by 29.7 × 59.055 ≈ 1754.
      f = resolution_ / 2.54;
    } else {
      // Pixel formats keep f = 1 and take the screen's pixels per inch as the picture resolution.
      resolution_ = doc_.ScreenPixelsPerInch();
    }
    width = Round(kNewPictureFormats[format].Width * f);
    height = Round(kNewPictureFormats[format].Height * f);
  } else {
    resolution_ = DPISpinEdit->value();
    // resolution_ is set here because BitBtn1Click passes it to the new project.
    f = NewPictureUnitFactor(Units_ComboBox->currentIndex(), resolution_);
    width = Round(Width_SpinEdit->value() * f);
    height = Round(Height_Spinedit->value() * f);
    // Each unit bounds its own value; only a picture the program cannot hold
    // is refused.
    if (!PictureSizeAllowed(std::max(1, width), std::max(1, height))) return false;
  }
  // Rounding a tiny size can give 0, so each side is at least one pixel.
  width = std::max(1, width);
  height = std::max(1, height);
  bitmap.SetSize(0, 0);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);  // white

  // Only centimetre formats 1..kLastPaperFormat get the outline; format 0, the pixel formats and
  // custom sizes stay plain white.
  if (format < 1 || format > kLastPaperFormat) return true;
  TCanvas& c = bitmap.Canvas();
  c.Brush.Style = bsClear;
  c.Pen.Style = psDashDot;
  c.Pen.Color = RGB(210, 210, 210);
  // A light grey dash-dot outline along the picture's outer pixels marks the paper edge.
  c.MoveTo(0, 0);
  c.LineTo(width - 1, 0);
  c.LineTo(width - 1, height - 1);
  c.LineTo(0, height - 1);
  c.LineTo(0, 0);
  const auto fold = [&](int x) {
    c.Pen.Color = RGB(230, 230, 230);
    c.MoveTo(x, 0);
    c.LineTo(x, height);
  };
  // Format 4 gets two fold lines, at 1.5 cm and 2.8 cm from the left edge.
  if (format == 4) {
    fold(Round(1.5 * f));
    fold(Round(2.8 * f));
  } else if (format == 6) {
    fold(Round(0.7 * f));
    fold(width - Round(0.7 * f));
  } else if (format == 7) {
    c.Pen.Style = psSolid;
    c.Pen.Color = RGB(210, 210, 210);
    const int cx = width / 2, cy = height / 2;
    for (const double radius : {2.0, 5.842}) {
      const int r = Round(radius * f);
      c.Ellipse(cx - r, cy - r, cx + r, cy + r);
    }
  }
  // The canvas returns to a solid brush and a solid black pen for whoever draws next.
  c.Brush.Style = bsSolid;
  c.Pen.Style = psSolid;
  c.Pen.Color = clBlack;
  return true;
}

void TNewPictureDialog::BitBtn1Click() {
  // Text typed but not yet committed to the fields counts too.
  Width_SpinEdit->interpretText();
  Height_Spinedit->interpretText();
  DPISpinEdit->interpretText();
  // The picture is made first: a size that cannot be made leaves the
  // current project where it is.
  TBitmap picture;
  if (!BuildPicture(picture)) {
    MessageDlg(kNewPictureTooLarge, mtWarning, mbOK);
    return;
  }
  // If the current project cannot be parked, the window stays open and the built picture is
  // dropped.
  if (!doc_.ParkCurrentProject()) return;
  doc_.NewProjectFromBitmap(picture, "newimage", resolution_);
  close();
}

void TNewPictureDialog::BitBtn2Click() { close(); }

void TNewPictureDialog::closeEvent(QCloseEvent* event) {
  // The flag makes the settings save, EnableMainWindows and Closed happen only on the first close.
  if (!closed_) {
    closed_ = true;
    WriteSettingInteger(kSection, "Format", Preference_RadioGroup->ItemIndex());
    WriteSettingFloat(kSection, "width_f", Width_SpinEdit->value());
    WriteSettingFloat(kSection, "height_f", Height_Spinedit->value());
    WriteSettingInteger(kSection, "unitlength", Units_ComboBox->currentIndex());
    WriteSettingInteger(kSection, "custom_fmt_idx", Formats_ComboBox->currentIndex());
    WriteSettingInteger(kSection, "dpi", DPISpinEdit->value());
    host_.EnableMainWindows();
    // Ends the local loop in ShowModal.
    emit Closed();
  }
  // The close is always accepted, so with WA_DeleteOnClose the window is deleted afterwards.
  event->accept();
}
