/*
 * Runs the "Resize.." tool window: the upper tabs choose between resampling the picture and
 * changing its canvas, and the lower tabs show the size in pixels and percent or as a printed
 * length. The width, height and percent handlers update each other with signals blocked, then
 * propose a method. A resolution edit is written to the document at once, and Cancel writes back
 * the resolution read at creation. Apply works on the background only through ResizeByMethod or
 * CanvasPlacement, then refreshes and closes. Settings are read in the constructor and written
 * once in closeEvent, which also turns the main windows back on.
 */
#include "dialogs/resize_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dialogs/dialog_protocol.h"
#include "dialogs/document_dialog_host.h"
#include "dialogs/up_down.h"
#include "platform/ui/frame_buttons.h"
#include "imaging/resample_filters.h"
#include "pixel/bitmap_editor.h"
#include "pixel/pixlib.h"
#include "platform/settings.h"
#include "platform/types.h"
#include "platform/units.h"
#include "platform/ui/message_box.h"
#include "platform/ui/dialog_keys.h"

namespace {

// Rows are in the order of the TResizeMethod values 0..8, so a row index is the method passed to
// ResizeByMethod and stored in the settings.
const char* const kMethods[] = {"None",     "Linear", "Bilinear", "Bicubic",  "Lanczos",
                                "Qz Quality Enlargement", "Mitchell", "Bell", "Bspline "};
// Row indices 0, 1 and 2 are the unit codes that PixelsToUnit and UnitToPixels expect.
const char* const kUnits[] = {"mm", "cm", "inches"};

// Any resolution up to this can be typed (the arrows move within
// 10..1000); beyond it the writers' resolution fields overflow.
constexpr int kMaxTypedResolution = 100000;
// setRange in the constructor allows any typed value from 1 to kMaxTypedResolution, while the
// arrows and stepEnabled keep to 10..1000.
class TResolutionSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // An arrow step clamps to the arrow range, so it can jump: from a typed 5000, one step up gives
  // clamp(5001, 10, 1000) = 1000.
  void stepBy(int steps) override { setValue(std::clamp(value() + steps * singleStep(), 10, 1000)); }

 protected:
  // A text that is no whole number stays as typed and the last resolution
  // stays in force.
  QValidator::State validate(QString& text, int& pos) const override {
    // The base validation still decides; only Invalid is turned into Intermediate, so Acceptable
    // and Intermediate texts pass unchanged.
    const QValidator::State state = QSpinBox::validate(text, pos);
    return state == QValidator::Invalid ? QValidator::Intermediate : state;
  }
  // Each arrow is turned off at its end of the arrow range; a typed 5 (below 10) enables only the
  // up arrow, and a typed 5000 only the down arrow.
  StepEnabled stepEnabled() const override {
    StepEnabled e = StepNone;
    if (value() < 1000) e |= StepUpEnabled;
    if (value() > 10) e |= StepDownEnabled;
    return e;
  }
};

// A length in pixels at `dpi` in the unit of a CB_Unit row (0 mm, 1 cm, 2
// inches; no row counts as mm), and back.
double PixelsToUnit(int pixels, int dpi, int unit) {
  // Any code other than 1 or 2, including -1 for no row, converts as millimetres.
  return unit == 2 ? PixelsToInches(pixels, dpi) : unit == 1 ? PixelsToCentimetres(pixels, dpi)
                                                               : PixelsToMillimetres(pixels, dpi);
}
// The ...ToPixels helpers take the resolution first and the length second, the reverse of the
// ...ToUnit helpers.
int UnitToPixels(double length, int dpi, int unit) {
  return unit == 2 ? InchesToPixels(dpi, length) : unit == 1 ? CentimetresToPixels(dpi, length)
                                                             : MillimetresToPixels(dpi, length);
}

// "###0.##": the value cut to two decimals as the query shows it.
double TwoDecimals(double v) { return QString::number(v, 'f', 2).toDouble(); }

// Integer a x b / c rounded (halves to even), the product taken first.
int ScaledRound(int a, int b, int c) { return Round(double(int64_t(a) * b) / std::max(1, c)); }

}  // namespace

// The growth test comes first, so a side that grows wins over one that shrinks. From 640x480:
// 800x600 gives Lanczos (640 * 1.6 = 1024 >= 800); 2000x1500 gives quality enlargement (1024 <
// 2000, 768 < 1500); 200x150 gives Lanczos (640 / 201 = 3.18 > 2.5); 400x300 gives Bicubic (640 /
// 401 = 1.60).
int SuggestResizeMethod(int w, int h, int W, int H, int current) {
  if (W > w || H > h) return (w * 1.6 >= W || h * 1.6 >= H) ? rmLanczos : rmQualityEnlargement;
  if (W < w && H < h) return (double(w) / (W + 1) > 2.5 || double(h) / (H + 1) > 2.5) ? rmLanczos : rmBicubic;
  return current;
}

// dx and dy are negative when the canvas shrinks, so the offset crops. Anchor 4 and any code
// outside 0..8 keep the old picture at the top left. Example: anchor 2, 100x80 to 61x80 gives dx =
// -39 and X = -19.
TCanvasPlacement CanvasPlacement(int oldWidth, int oldHeight, int newWidth, int newHeight, int anchor) {
  const int dx = newWidth - oldWidth, dy = newHeight - oldHeight;
  TCanvasPlacement p{0, 0, newWidth, newHeight};
  switch (anchor) {
    case 0: p.X = dx, p.Y = dy; break;
    case 1: p.Y = dy; break;
    case 2: p.X = dx / 2, p.Y = dy / 2; break;  // toward zero, as integer division does
    case 3: p.X = dx; break;
    case 4: break;
    case 5: p.Width = oldWidth, p.Y = dy; break;
    case 6: p.Width = oldWidth; break;
    case 7: p.Height = oldHeight; break;
    case 8: p.Height = oldHeight, p.X = dx; break;
    default: break;
  }
  return p;
}

// Every bitmap change works in place on `picture`. Rows 1..8 that are not listed, such as
// "Linear", and -1 use the library's own bilinear resize through `pix`, not the resampling
// filters.
void ResizeByMethod(TBitmap& picture, int newWidth, int newHeight, int method, Tmypix& pix) {
  const auto resample = [&](TResampleFilter filter) { ResampleBitmap(picture, newWidth, newHeight, filter); };
  switch (method) {
    case rmNone: pix.ResizeNearest(picture, newWidth, newHeight); break;
    case rmBilinear: resample(rfBilinear); break;
    case rmBicubic: resample(rfBicubic); break;
    case rmLanczos: resample(rfLanczos3); break;
    case rmQualityEnlargement: {
      // Quality enlargement is the Lanczos3 resample followed by RGB noise removal over the whole
      // picture, with argument 110.
      resample(rfLanczos3);
      Tbitmapeditor editor;
      editor.RemoveRGBNoise(picture, WholeArea(picture), 110);
      break;
    }
    case rmMitchell: resample(rfMitchell); break;
    case rmBell: resample(rfBell); break;
    case rmBSpline: resample(rfBSpline); break;
    default: pix.ResizeBilinear(picture, newWidth, newHeight); break;  // "Linear" and typed texts
  }
}

// A tool window that stays above its parent. With WA_DeleteOnClose the widget deletes itself after
// closing, so callers must not keep the pointer past close().
TResizeDialog::TResizeDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), doc_(document) {
  setObjectName("Form28");
  setWindowTitle("Resize..");
  setAttribute(Qt::WA_DeleteOnClose);

  // Upper pages: the method, or the anchor of the canvas.
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto* rescalePage = new QWidget;
  Combo_Resample = new QComboBox(rescalePage);
  Combo_Resample->setObjectName("Combo_Resample");
  // Editable with NoInsert: a typed name is never added as a row, and MethodIndex returns -1 for
  // it unless it matches a row exactly.
  Combo_Resample->setEditable(true);
  Combo_Resample->setInsertPolicy(QComboBox::NoInsert);
  for (const char* m : kMethods) Combo_Resample->addItem(m);
  // This text is replaced below: FormCreate selects the bilinear row, and LoadSettings then
  // selects the stored row.
  Combo_Resample->setEditText("Lanczos");
  CheckBox_SuggestResample = new QCheckBox("Suggest Best Method", rescalePage);
  CheckBox_SuggestResample->setObjectName("CheckBox_SuggestResample");
  CheckBox_SuggestResample->setChecked(true);
  auto* rescaleLayout = new QGridLayout(rescalePage);
  rescaleLayout->addWidget(new QLabel("Resampling Method", rescalePage), 0, 0);
  rescaleLayout->addWidget(Combo_Resample, 0, 1);
  rescaleLayout->addWidget(CheckBox_SuggestResample, 1, 1);
  rescaleLayout->setRowStretch(2, 1);
  PageControl1->addTab(rescalePage, "Rescale Project");
  auto* canvasPage = new QWidget;
  Framebuttons1 = new TFrameButtons(canvasPage);
  Framebuttons1->setObjectName("Framebuttons1");
  Framebuttons1->setToolTip("Choose in which direction the canvas will be resized");
  auto* canvasLayout = new QHBoxLayout(canvasPage);
  canvasLayout->addStretch(1);
  canvasLayout->addWidget(Framebuttons1, 0, Qt::AlignVCenter);
  canvasLayout->addStretch(1);
  PageControl1->addTab(canvasPage, "Change Canvas size");

  // Lower pages: the size on screen and printed.
  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName("PageControl2");
  PageControl2->setDocumentMode(true);
  // The lower pages are chosen by buttons rather than tabs: each page's
  // button stands on its own, the chosen one drawn pressed, with no tab base.
  PageControl2->tabBar()->setDrawBase(false);
  PageControl2->tabBar()->setStyleSheet(
      "QTabBar::tab { background: palette(button); border: 1px solid palette(dark); border-radius: 3px;"
      " padding: 3px 12px; margin: 2px; }"
      "QTabBar::tab:selected { background: palette(mid); border-color: palette(shadow); }");
  auto* screenPage = new QWidget;
  // With keyboard tracking on, valueChanged fires on each keystroke, so the linked edits update
  // while the user types.
  const auto spin = [](QWidget* owner, const char* name, int lo, int hi, int value) {
    auto* s = new QSpinBox(owner);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setValue(value);
    s->setKeyboardTracking(true);
    return s;
  };
  // Placeholder values; FormCreate sets the background's size quietly.
  Edit1 = spin(screenPage, "Edit1", 1, 9000, 640);
  Edit2 = spin(screenPage, "Edit2", 1, 9000, 480);
  // The percent's arrows suggest a method when the mouse lets go of them.
  Edit3 = new TUpDown(screenPage);
  Edit3->setObjectName("Edit3");
  Edit3->setRange(1, 10000);
  Edit3->setValue(100);
  Edit3->setKeyboardTracking(true);
  Label1 = new QLabel("%", screenPage);
  CheckBox1 = new QCheckBox("Keep aspect ratio", screenPage);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  auto* screenLayout = new QGridLayout(screenPage);
  screenLayout->addWidget(new QLabel("Width (px)", screenPage), 0, 0);
  screenLayout->addWidget(Edit1, 0, 1);
  screenLayout->addWidget(Edit3, 0, 2);
  screenLayout->addWidget(Label1, 0, 3);
  screenLayout->addWidget(new QLabel("Height (px)", screenPage), 1, 0);
  screenLayout->addWidget(Edit2, 1, 1);
  screenLayout->addWidget(CheckBox1, 1, 2, 1, 2);
  PageControl2->addTab(screenPage, "Screen");
  auto* printedPage = new QWidget;
  button_editPrintsize = new QPushButton("Set Size..", printedPage);
  button_editPrintsize->setObjectName("button_editPrintsize");
  button_editPrintsize->setToolTip("Press to edit printed size directly");
  Lab_RealSizemm = new QLabel("0 mm x 0 mm", printedPage);
  Lab_RealSizemm->setObjectName("Lab_RealSizemm");
  Lab_RealSizemm->setToolTip("Printed Size");
  Lab_RealSizemm->setCursor(Qt::PointingHandCursor);
  Lab_RealSizemm->installEventFilter(this);
  CB_Unit = new QComboBox(printedPage);
  CB_Unit->setObjectName("CB_Unit");
  for (const char* u : kUnits) CB_Unit->addItem(u);
  CB_Unit->setToolTip("Choose Unit Length");
  // The starting 90 is replaced by the picture's X resolution in FormCreate.
  Edit4 = new TResolutionSpinBox(printedPage);
  Edit4->setObjectName("Edit4");
  Edit4->setRange(1, kMaxTypedResolution);
  Edit4->setValue(90);
  Edit4->setKeyboardTracking(true);
  auto* printedLayout = new QGridLayout(printedPage);
  printedLayout->addWidget(button_editPrintsize, 0, 0);
  printedLayout->addWidget(Lab_RealSizemm, 0, 1);
  printedLayout->addWidget(CB_Unit, 0, 2);
  printedLayout->addWidget(new QLabel(" Resolution (ppi):", printedPage), 1, 0);
  printedLayout->addWidget(Edit4, 1, 1);
  PageControl2->addTab(printedPage, "Printed");

  BitBtn1 = new QPushButton("Apply", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setObjectName("BitBtn2");
  SetDialogButtons(this, BitBtn1, BitBtn2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(PageControl2);
  layout->addLayout(buttons);
  resize(375, 234);

  // FormCreate.
  host_.AdjustFormToScreen(this, 800, 600);
  // A single border: the scaled client size is the size.
  setFixedSize(size());
  // Kept for Cancel, which writes both values back.
  openingDpiX_ = doc_.PictureDpiX();
  openingDpiY_ = doc_.PictureDpiY();
  const TBitmap& background = host_.Background();
  SetUpDownQuietly(Edit1, background.Width());
  SetUpDownQuietly(Edit2, background.Height());
  SetUpDownQuietly(Edit3, 100);
  // Only the X resolution is shown; the first edit of the box sets both axes to this single value.
  SetUpDownQuietly(Edit4, openingDpiX_);
  Combo_Resample->setCurrentIndex(rmBilinear);
  // LoadSettings runs after the bilinear default, so a stored row wins; a stored index with no row
  // clears the selection.
  LoadSettings();
  UpdatePrintedSize();

  // Each handler below runs only for user edits, since every programmatic change goes through
  // SetUpDownQuietly.
  connect(Edit1, &QSpinBox::valueChanged, this, [this] { Edit1Change(); });
  connect(Edit2, &QSpinBox::valueChanged, this, [this] { Edit2Change(); });
  connect(Edit3, &QSpinBox::valueChanged, this, [this] { Edit3Change(); });
  // Edit3Change itself proposes no method; a method is proposed only when the arrows are released.
  connect(Edit3, &TUpDown::Released, this, [this] { SuggestFilter(); });
  // A percent that is no whole number gives way to the last one at once; an
  // empty edit is left for the next keys.
  connect(Edit3->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    bool number = false;
    text.trimmed().toInt(&number);
    if (!number && !text.trimmed().isEmpty()) Edit3->Edit()->setText(QString::number(Edit3->value()));
  });
  // The resolution's handler is attached only now, so that setting up the
  // form does not change the picture's resolution.
  connect(Edit4, &QSpinBox::valueChanged, this, [this] { ApplyResolution(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(CheckBox_SuggestResample, &QCheckBox::toggled, this, [this] { SuggestFilter(); });
  connect(CB_Unit, &QComboBox::currentIndexChanged, this, [this] { UpdatePrintedSize(); });
  connect(button_editPrintsize, &QPushButton::clicked, this, [this] { button_editPrintsizeClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // Paired with EnableMainWindows in closeEvent.
  host_.DisableMainWindows();
}

TResizeDialog::~TResizeDialog() {
  // The label goes after this part of the window: it reports to it no more.
  Lab_RealSizemm->removeEventFilter(this);
}

// Out-of-range pages are clamped: -3 selects page 0 and 5 selects page 1.
void TResizeDialog::ShowPage(int page) { PageControl1->setCurrentIndex(std::clamp(page, 0, 1)); }

// The signal blocker stops valueChanged, so Edit1Change setting Edit2 does not run Edit2Change and
// loop back. setValue still clamps to the box's range: a computed 12000 becomes 9000 in the pixel
// boxes.
void TResizeDialog::SetUpDownQuietly(QSpinBox* edit, int value) {
  if (!edit) return;
  const QSignalBlocker quiet(edit);
  edit->setValue(value);
}

// The width is converted at the X resolution and the height at the Y resolution; millimetres get
// one decimal, centimetres and inches two. No row (-1) shows millimetres.
void TResizeDialog::UpdatePrintedSize() {
  const int unit = CB_Unit->currentIndex();
  const int w = Edit1->value(), h = Edit2->value();
  const int dx = doc_.PictureDpiX(), dy = doc_.PictureDpiY();
  QString text;
  if (unit == 1)
    text = QString::number(PixelsToUnit(w, dx, 1), 'f', 2) + " x " + QString::number(PixelsToUnit(h, dy, 1), 'f', 2) +
           " cm";
  else if (unit == 2)
    text = QString::number(PixelsToUnit(w, dx, 2), 'f', 2) + " x " + QString::number(PixelsToUnit(h, dy, 2), 'f', 2) +
           " \"";
  else
    text = QString::number(PixelsToUnit(w, dx, 0), 'f', 1) + " x " + QString::number(PixelsToUnit(h, dy, 0), 'f', 1) +
           " mm";
  Lab_RealSizemm->setText(text);
}

void TResizeDialog::ApplyResolution() {
  // The box holds an integer (a text that is not a number is not taken);
  // 0 ppi would leave no printed size, so it starts at 1.
  const int dpi = Edit4->value();
  // Takes effect in the document at once, before Apply; BitBtn2Click restores the opening values.
  doc_.SetPictureDpi(dpi, dpi);
  UpdatePrintedSize();
}

// Exact text match: a typed name equal to a row counts as that row; anything else gives -1.
int TResizeDialog::MethodIndex() const { return Combo_Resample->findText(Combo_Resample->currentText(), Qt::MatchExactly); }

void TResizeDialog::SuggestFilter() {
  if (!CheckBox_SuggestResample->isChecked()) return;
  const TBitmap& background = host_.Background();
  // For a typed name, current is -1, so any method proposed for growing or shrinking both sides
  // replaces the typed text with a row.
  const int current = MethodIndex();
  // Compares the background's present size with the boxes, so the proposal follows each change of
  // width or height.
  const int suggested = SuggestResizeMethod(background.Width(), background.Height(), Edit1->value(), Edit2->value(),
                                            current);
  if (suggested != current) Combo_Resample->setCurrentIndex(suggested);
}

void TResizeDialog::LoadSettings() {
  CheckBox_SuggestResample->setChecked(ReadSettingBool(kSection, "SuggestResample", true));
  // A stored index without a row selects none: no
  // method resamples as "Linear", no unit shows millimetres.
  const auto select = [](QComboBox* box, int index) { box->setCurrentIndex(index < box->count() ? index : -1); };
  // The default method is bilinear, the default unit centimetres (row 1), and the default anchor 2
  // (the centred case of CanvasPlacement).
  select(Combo_Resample, ReadSettingInteger(kSection, "ResampleFilter", rmBilinear));
  select(CB_Unit, ReadSettingInteger(kSection, "Units", 1));
  Framebuttons1->SetPosition(ReadSettingInteger(kSection, "ResizeCropDirection", 2));
}

void TResizeDialog::SaveSettings() {
  WriteSettingBool(kSection, "SuggestResample", CheckBox_SuggestResample->isChecked());
  // A typed name stores -1, which LoadSettings restores as no selection.
  WriteSettingInteger(kSection, "ResampleFilter", MethodIndex());
  WriteSettingInteger(kSection, "Units", CB_Unit->currentIndex());
  WriteSettingInteger(kSection, "ResizeCropDirection", Framebuttons1->Position);
}

// Example: background 640x480, width 800 with Keep aspect ratio gives height ScaledRound(480, 800,
// 640) = 600 and percent 125. An empty background returns before anything is updated.
void TResizeDialog::Edit1Change() {
  const TBitmap& background = host_.Background();
  const int w = background.Width(), h = background.Height(), W = Edit1->value();
  if (w < 1 || h < 1) return;
  // The percent always follows the new width, whether or not the height is kept in ratio.
  if (CheckBox1->isChecked()) SetUpDownQuietly(Edit2, ScaledRound(h, W, w));
  UpdatePrintedSize();
  SetUpDownQuietly(Edit3, Round(double(W) / w * 100));
  SuggestFilter();
}

void TResizeDialog::Edit2Change() {
  const TBitmap& background = host_.Background();
  const int w = background.Width(), h = background.Height(), H = Edit2->value();
  if (w < 1 || h < 1) return;
  // Computed even when the ratio is not kept, so the percent follows the width that would keep it.
  // Example: 640x480 and height 240 give x = 320 and 50 percent, while the width box keeps its
  // value.
  const int x = ScaledRound(w, H, h);
  if (CheckBox1->isChecked()) SetUpDownQuietly(Edit1, x);
  UpdatePrintedSize();
  SetUpDownQuietly(Edit3, Round(double(x) / w * 100));
  SuggestFilter();
}

// Example: 150 percent of 640x480 sets 960x720. The percent box starts at 1, so the zero test only
// guards the integer division that follows.
void TResizeDialog::Edit3Change() {
  const int p = Edit3->value();
  if (p == 0) return;
  const TBitmap& background = host_.Background();
  SetUpDownQuietly(Edit1, Round(background.Width() * double(p) / 100));
  SetUpDownQuietly(Edit2, Round(background.Height() * double(p) / 100));
  UpdatePrintedSize();
}

void TResizeDialog::CheckBox1Click() {
  const bool keep = CheckBox1->isChecked();
  // Without Keep aspect ratio the width and height disagree in scale, so the single percent is
  // hidden.
  Edit3->setVisible(keep);
  Label1->setVisible(keep);
}

void TResizeDialog::button_editPrintsizeClick() {
  const int unit = CB_Unit->currentIndex();
  const int dx = doc_.PictureDpiX(), dy = doc_.PictureDpiY();
  TDialogQuery width, height;
  for (TDialogQuery* q : {&width, &height}) {
    q->MinValue = 0.01;
    // The upper limit is 1000 for millimetres (and for no row, which counts as millimetres) and
    // 100 for centimetres and inches.
    q->MaxValue = unit <= 0 ? 1000 : 100;
    q->Increment = 0.1;
  }
  width.Value = TwoDecimals(PixelsToUnit(Edit1->value(), dx, unit));
  height.Value = TwoDecimals(PixelsToUnit(Edit2->value(), dy, unit));
  width.Caption = "Enter Print size:";
  width.LabelText = "Width";
  height.LabelText = "Height";
  const TBitmap& background = host_.Background();
  // The linked query keeps height / width at the background's ratio; an empty background uses 1.
  const double ratio = background.Width() > 0 ? double(background.Height()) / background.Width() : 1.0;
  if (!doc_.InputQueryTwoLinkedValues(width, height, ratio)) return;
  // The lengths go back to pixels at each axis's resolution and are clamped to the pixel boxes'
  // range by setValue.
  SetUpDownQuietly(Edit1, UnitToPixels(width.Value, dx, unit));
  SetUpDownQuietly(Edit2, UnitToPixels(height.Value, dy, unit));
  UpdatePrintedSize();
  if (CheckBox1->isChecked() && background.Width() > 0)
    SetUpDownQuietly(Edit3, Round(double(Edit1->value()) / background.Width() * 100));
  SuggestFilter();
}

void TResizeDialog::BitBtn1Click() {
  // Commits any half-typed text in the pixel boxes before their values are read.
  Edit1->interpretText();
  Edit2->interpretText();
  TBitmap& background = host_.Background();
  const int w = background.Width(), h = background.Height();
  const int W = Edit1->value(), H = Edit2->value();
  // An empty background or an unchanged size closes the dialog without pushing an undo step.
  if (w < 1 || h < 1 || (W == w && H == h)) {
    close();
    return;
  }
  // Factors in single precision; each image layer uses them for both its size and its position.
  const float sx = float(W) / float(w), sy = float(H) / float(h);
  doc_.BusyCursor(true);
  // Step 0 is pushed before the background changes, on both pages.
  host_.PushUndo(0);
  if (PageControl1->currentIndex() > 0) {
    // The new area is white; the picture and every layer keep their place
    // over it, as a crop keeps them.
    const TCanvasPlacement p = CanvasPlacement(w, h, W, H, Framebuttons1->Position);
    // The brush colour is set before ResizeCanvas so that the area the canvas gains is painted
    // white.
    background.Canvas().Brush.Color = clWhite;
    host_.PixelLib().ResizeCanvas(background, W, H, Framebuttons1->Position);
    // Layers move only when the placement has an offset; anchor 4 keeps every layer where it was.
    if (p.X != 0 || p.Y != 0) {
      // Layers are numbered from 1 to the count inclusive. Each image layer gets its own undo step
      // before it moves; text layers are moved without one.
      for (int i = 1; i <= host_.ImageLayerCount(); ++i) {
        const TRect r = host_.LayerBounds(i);
        host_.PushUndo(i);
        doc_.SetImageLayerPosition(i, r.Left + p.X, r.Top + p.Y);
      }
      for (int i = 1; i <= doc_.TextLayerCount(); ++i) {
        const TPoint t = doc_.TextLayerPosition(i);
        doc_.SetTextLayerPosition(i, t.X + p.X, t.Y + p.Y);
      }
    }
  } else {
    ResizeByMethod(background, W, H, MethodIndex(), host_.PixelLib());
    background.Changed();
    if (host_.ImageLayerCount() > 0) {
      // The busy cursor is lifted only while the question is shown.
      doc_.BusyCursor(false);
      const bool layersToo = MessageDlg(kResizeLayersQuestion, mtInformation, mbYesNo) == mrYes;
      doc_.BusyCursor(true);
      if (layersToo) {
        for (int i = 1; i <= host_.ImageLayerCount(); ++i) {
          const TRect r = host_.LayerBounds(i);
          host_.PushUndo(i);
          // The single-precision factor times the integer, not rounded to
          // single again before the rounding.
          const double fx = sx, fy = sy;
          // Each side is at least 1, so a tiny layer never vanishes. Example: a 100x50 layer at
          // (40, 20) with sx = sy = 0.5 becomes 50x25 at (20, 10); a 1-pixel side at 0.3 rounds to
          // 0 and is kept at 1.
          doc_.ResizeLayer(i, std::max(1, Round(r.Width() * fx)), std::max(1, Round(r.Height() * fy)));
          doc_.SetImageLayerPosition(i, Round(r.Left * fx), Round(r.Top * fy));
        }
      }
    }
  }
  // Both pages share this ending: the document is told of the new size, then the picture is
  // redrawn and re-zoomed before the window closes.
  doc_.PictureSizeChanged();
  host_.RefreshPicture(true);
  doc_.ZoomAtPictureCentre();
  doc_.BusyCursor(false);
  close();
}

void TResizeDialog::BitBtn2Click() {
  // Sizes need no undoing, since only Apply changes the picture; the resolution is the one value
  // the dialog writes early.
  doc_.SetPictureDpi(openingDpiX_, openingDpiY_);
  close();
}

void TResizeDialog::closeEvent(QCloseEvent* event) {
  // closed_ makes the settings write, window re-enabling and caption update happen once, even if a
  // second close event arrives.
  if (!closed_) {
    closed_ = true;
    SaveSettings();
    host_.EnableMainWindows();
    doc_.UpdateCaption();
  }
  event->accept();
}

bool TResizeDialog::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release on the printed size label opens the same query as the "Set Size.." button, and
  // the event is consumed.
  if (watched == Lab_RealSizemm && event->type() == QEvent::MouseButtonRelease) {
    button_editPrintsizeClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
