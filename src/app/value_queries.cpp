/*
 * Asks the user for numbers in small modal dialogs: one spin edit, two spin edits that can be
 * linked by a ratio, or three sliders. Each InputQuery function builds its form, sets the title,
 * labels and starting values from the option records, and runs it through RunQuery. Only a result
 * of 1 (Ok) counts as an answer. TFloatSpinEdit reads numbers with either decimal mark and shows
 * them without trailing zeros; the value typed at Ok is limited to the record's range.
 */
#include "app/value_queries.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/form_scaling.h"
#include "app/screen_info.h"
#include "dialogs/lslider.h"
#include "platform/types.h"
#include "platform/ui/dialog_keys.h"

namespace {

// When set, this runs every query dialog in place of exec, and its return is taken as the dialog's
// result; while it is empty, RunQuery uses exec.
TValueQueryRunner g_runner;

int RunQuery(QDialog& window) {
  if (g_runner) return g_runner(window);
  return window.exec();
}

// Parses a number written with either decimal mark; false when it is none.
bool ParseNumber(const QString& text, double& value) {
  // Tries the C locale first, then the system locale, so a number is read whichever decimal mark
  // it uses; infinite and NaN results are rejected.
  QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  value = QLocale::c().toDouble(t, &ok);
  if (!ok) value = QLocale::system().toDouble(t, &ok);
  return ok && std::isfinite(value);
}


// Centers by the window's present size, so it must follow any resize; InputQueryValue centers
// again after widening its form.
void CenterOnScreen(QWidget* w) {
  const TScreenInfo s = ScreenInfo();
  w->move((s.Width - w->width()) / 2, (s.Height - w->height()) / 2);
}

void SetupDialogFrame(QDialog* d) {
  d->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d->setModal(true);
}

// Creates Ok and Cancel as children of d and hands them back through the out-parameters; the
// caller must still connect their clicks.
QHBoxLayout* MakeButtons(QDialog* d, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton("Ok", d);
  ok->setObjectName("BitBtn1");
  cancel = new QPushButton("Cancel", d);
  cancel->setObjectName("BitBtn2");
  SetDialogButtons(d, ok, cancel);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

void SetupSpin(TFloatSpinEdit* spin, const TInputQueryOptions& o) {
  // The range is set before the value because setValue clamps to the range in force, which would
  // otherwise be the spin box's default range.
  spin->setRange(o.MinValue, o.MaxValue);
  spin->setSingleStep(o.Increment);
  spin->setValue(o.Value);
}

// The value of a spin edit at "Ok": as typed, limited to the record's range.
double AnsweredValue(const TFloatSpinEdit* spin, const TInputQueryOptions& o) {
  // TypedValue reads the text rather than value(), so an out-of-range entry is limited here; with
  // range 1..10, a typed 25 gives 10, and text that is no number gives 0, then 1.
  return std::min(std::max(spin->TypedValue(), o.MinValue), o.MaxValue);
}

}  // namespace

void SetValueQueryRunner(TValueQueryRunner runner) { g_runner = std::move(runner); }

std::string FormatTwoDecimals(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "0") s.clear();
  if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
  if (s.empty()) return s;
  return negative ? "-" + s : s;
}

// ---------------------------------------------------------------------------

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  // Six decimals are kept internally; textFromValue trims the zeros it would show.
  setDecimals(6);
  // valueChanged fires on every keystroke, so a linked second box follows while the user types.
  setKeyboardTracking(true);
}

double TFloatSpinEdit::TypedValue() const {
  double v = 0;
  // The line edit's own text is read, so text not yet committed counts; anything that is no number
  // counts as 0.
  if (!ParseNumber(lineEdit()->text(), v)) return 0;
  return v;
}

QString TFloatSpinEdit::textFromValue(double value) const {
  // Always uses '.', and trims only when a point is present, so 2.500000 shows "2.5" while "10"
  // keeps its zero.
  QString s = QLocale::c().toString(value, 'f', decimals());
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  if (s == "-0") s = "0";
  return s;
}

double TFloatSpinEdit::valueFromText(const QString& text) const {
  double v = 0;
  if (!ParseNumber(text, v)) return 0;
  return v;
}

QValidator::State TFloatSpinEdit::validate(QString& text, int&) const {
  double v = 0;
  // Any text may be typed; one that is no number counts as 0 when confirmed.
  if (!ParseNumber(text, v)) return QValidator::Intermediate;
  // A number outside the range is Intermediate, not Invalid, so it can be typed; fixup then limits
  // it.
  return (v >= minimum() && v <= maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}

void TFloatSpinEdit::fixup(QString& text) const {
  double v = 0;
  if (!ParseNumber(text, v)) v = 0;
  // Text that is no number becomes 0, which is then clamped to the range and written in the box's
  // own format.
  text = textFromValue(std::clamp(v, minimum(), maximum()));
}

// ---------------------------------------------------------------------------

TModalform1::TModalform1(QWidget* parent) : QDialog(parent) {
  setObjectName("Modalform1");
  SetupDialogFrame(this);
  SpinEdit1 = new TFloatSpinEdit(this);
  SpinEdit1->setObjectName("SpinEdit1");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SpinEdit1);
  layout->addLayout(MakeButtons(this, BitBtn1, BitBtn2));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  resize(220, 90);
  // Runs after the layout and size are set, so the screen adjustment and centering act on the
  // finished form.
  FormCreate();
}

// Every query takes 1 as Ok and 2 as Cancel.
void TModalform1::BitBtn1Click() { done(1); }
void TModalform1::BitBtn2Click() { done(2); }
void TModalform1::FormCreate() {
  AdjustFormToScreen(this, 800, 600, true, false);
  CenterOnScreen(this);
}

TModalform2::TModalform2(QWidget* parent) : QDialog(parent) {
  setObjectName("Modalform2");
  SetupDialogFrame(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  SpinEdit1 = new TFloatSpinEdit(this);
  SpinEdit1->setObjectName("SpinEdit1");
  SpinEdit2 = new TFloatSpinEdit(this);
  SpinEdit2->setObjectName("SpinEdit2");
  auto* layout = new QVBoxLayout(this);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(Label1);
  row1->addWidget(SpinEdit1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(Label2);
  row2->addWidget(SpinEdit2);
  layout->addLayout(row1);
  layout->addLayout(row2);
  layout->addLayout(MakeButtons(this, BitBtn1, BitBtn2));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(SpinEdit1, &QDoubleSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
  connect(SpinEdit2, &QDoubleSpinBox::valueChanged, this, [this] { SpinEdit2Change(); });
  resize(260, 120);
  FormCreate();
}

void TModalform2::BitBtn1Click() { done(1); }
void TModalform2::BitBtn2Click() { done(2); }
void TModalform2::FormCreate() {
  AdjustFormToScreen(this, 800, 600, true, false);
  CenterOnScreen(this);
  // These defaults hold until InputQueryTwoValues sets its own link and ratio.
  Linked = false;
  Ratio = 1.0;
}

// Sets the other spin edit through the two-decimal text, with its own change
// handler detached meanwhile (the blocker re-attaches it on every path).
void TModalform2::SetLinked(TFloatSpinEdit* target, double value) {
  double v = 0;
  // A product that formats to nothing (zero) is no number: the other value stays.
  if (!ParseNumber(QString::fromStdString(FormatTwoDecimals(value)), v)) return;
  // Blocking the target's signals stops its change handler from recomputing this box and looping;
  // with Ratio 2, a first value of 3.456 sets the second to 6.91.
  QSignalBlocker block(target);
  target->setValue(v);
}

void TModalform2::SpinEdit1Change() {
  if (!Linked) return;
  SetLinked(SpinEdit2, SpinEdit1->value() * Ratio);
}

void TModalform2::SpinEdit2Change() {
  // A zero ratio leaves the first box alone rather than dividing by zero.
  if (!Linked || Ratio == 0) return;
  SetLinked(SpinEdit1, SpinEdit2->value() / Ratio);
}

TModalform_slider3::TModalform_slider3(QWidget* parent) : QDialog(parent) {
  setObjectName("Modalform_slider3");
  SetupDialogFrame(this);
  auto* layout = new QVBoxLayout(this);
  // The loop fills the named member fields through these pointers, placing each label above its
  // slider.
  TLSlider** sliders[] = {&LSlider1, &LSlider2, &LSlider3};
  QLabel** labels[] = {&Label1, &Label2, &Label3};
  for (int i = 0; i < 3; ++i) {
    *labels[i] = new QLabel(this);
    (*labels[i])->setObjectName(QString("Label%1").arg(i + 1));
    *sliders[i] = new TLSlider(this);
    (*sliders[i])->setObjectName(QString("LSlider%1").arg(i + 1));
    layout->addWidget(*labels[i]);
    layout->addWidget(*sliders[i]);
  }
  layout->addLayout(MakeButtons(this, BitBtn1, BitBtn2));
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // The slider's own arguments are ignored; SliderMoved reads all three positions.
  LSlider1->OnChange = [this](QObject*, int&, TSlider) { LSlider1Change(); };
  LSlider2->OnChange = [this](QObject*, int&, TSlider) { LSlider2Change(); };
  LSlider3->OnChange = [this](QObject*, int&, TSlider) { LSlider3Change(); };
  resize(300, 200);
  FormCreate();
}

void TModalform_slider3::BitBtn1Click() { done(1); }
void TModalform_slider3::BitBtn2Click() { done(2); }
void TModalform_slider3::FormCreate() {
  AdjustFormToScreen(this, 800, 600, true, false);
  CenterOnScreen(this);
  // Values stays all zeros until a slider is moved.
  Values.assign(3, 0.0);
}
void TModalform_slider3::LSlider1Change() { SliderMoved(LSlider1); }
void TModalform_slider3::LSlider2Change() { SliderMoved(LSlider2); }
void TModalform_slider3::LSlider3Change() { SliderMoved(LSlider3); }

void TModalform_slider3::SliderMoved(TLSlider* slider) {
  // The callback gets the moved slider and all three positions, in slider order.
  Values = {double(LSlider1->SliderPos()), double(LSlider2->SliderPos()), double(LSlider3->SliderPos())};
  slider->setToolTip(QString::number(slider->SliderPos()));
  if (OnValuesChange) OnValuesChange(slider, Values);
}

// ---------------------------------------------------------------------------

bool InputQueryValue(TInputQueryOptions& options) {
  auto form = std::make_unique<TModalform1>();
  form->setWindowTitle(QString::fromStdString(options.Caption));
  // Wide enough for the whole title (the only prompt) when the screen allows
  // it: title bars draw in a bold face and keep room for their buttons.
  QFont titleFont = form->font();
  titleFont.setBold(true);
  // The wanted width is the bold title's advance times 1.2 plus 150, capped at half the screen and
  // never below the form's width; an advance of 300 wants 510.
  const int wanted = Round(QFontMetrics(titleFont).horizontalAdvance(form->windowTitle()) * 1.2) + 150;
  form->resize(std::max(form->width(), std::min(wanted, ScreenInfo().Width / 2)), form->height());
  CenterOnScreen(form.get());
  SetupSpin(form->SpinEdit1, options);
  // On Cancel or a closed window, the record's Value stays as it was.
  if (RunQuery(*form) != 1) return false;
  options.Value = AnsweredValue(form->SpinEdit1, options);
  return true;
}

bool InputQueryTwoValues(TInputQueryOptions& options1, TInputQueryOptions& options2, bool linked, double ratio) {
  auto form = std::make_unique<TModalform2>();
  // The title joins both captions with a space.
  form->setWindowTitle(QString::fromStdString(options1.Caption + " " + options2.Caption));
  form->Label1->setText(QString::fromStdString(options1.LabelText));
  form->Label2->setText(QString::fromStdString(options2.LabelText));
  // The link is on while the boxes take their values: the second box's value
  // sets the first through the ratio.
  form->Linked = linked;
  form->Ratio = ratio;
  SetupSpin(form->SpinEdit1, options1);
  SetupSpin(form->SpinEdit2, options2);
  if (RunQuery(*form) != 1) return false;
  // Both values are read before either is written back, so the records change together or not at
  // all.
  const double v1 = AnsweredValue(form->SpinEdit1, options1);
  const double v2 = AnsweredValue(form->SpinEdit2, options2);
  options1.Value = v1;
  options2.Value = v2;
  return true;
}

bool InputQuerySliders(TInputQueryOptions& options1, TInputQueryOptions& options2, TInputQueryOptions& options3) {
  auto form = std::make_unique<TModalform_slider3>();
  // Only the first two captions form the title.
  form->setWindowTitle(QString::fromStdString(options1.Caption + " " + options2.Caption));
  form->Label1->setText(QString::fromStdString(options1.LabelText));
  form->Label2->setText(QString::fromStdString(options2.LabelText));
  form->Label3->setText(QString::fromStdString(options3.LabelText));
  // The first record's callback receives the moves of all three sliders; the other records'
  // callbacks are not used.
  form->OnValuesChange = options1.OnChange;
  TLSlider* sliders[] = {form->LSlider1, form->LSlider2, form->LSlider3};
  const TInputQueryOptions* records[] = {&options1, &options2, &options3};
  for (int i = 0; i < 3; ++i) {
    // Placing the sliders reports nothing; only the user's moves do.
    sliders[i]->SetMinValue(Round(records[i]->MinValue));
    // Minimum and maximum are set before the position, so the position is placed within the
    // record's own range.
    sliders[i]->SetMaxValue(Round(records[i]->MaxValue));
    sliders[i]->SetShowUnits(true);
    sliders[i]->SetSliderPos(Round(records[i]->Value));
  }
  // The records' Value fields are not updated; positions reach the caller only through the
  // callback.
  return RunQuery(*form) == 1;
}
