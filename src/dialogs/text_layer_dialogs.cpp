/*
 * Builds and drives two tool windows that stand over the main window. "Insert text" draws the text
 * into the host's background as a preview and leaves by Apply, New Layer or Cancel. "Text effects
 * :" reports the wave amplitude and period. For "Insert text", showEvent disables the main
 * windows, reads the settings and draws the first preview, and ShowAtPoint then places the window
 * and sets the anchor. Each preview reloads the tool's snapshot into the background before
 * rendering, so earlier previews never pile up. closeEvent runs its cleanup once: it takes the
 * preview back unless Apply or New Layer was chosen, frees the snapshot, re-enables the main
 * windows and writes the settings.
 */
#include "dialogs/text_layer_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "dialogs/dialog_host.h"
#include "pixel/selection_blend.h"
#include "dialogs/dialog_protocol.h"
#include "dialogs/font_chooser.h"
#include "dialogs/up_down.h"
#include "pixel/pixlib.h"
#include "platform/ui/window_placement.h"
#include "platform/ui/dialog_keys.h"

namespace {

// The range is set before the value, so the starting value is clamped into this range and not into
// the spin box's default 0..99 (a value of 100 would otherwise become 99).
QSpinBox* Spin(const char* name, int minimum, int maximum, int value, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(minimum, maximum);
  s->setValue(value);
  return s;
}

QCheckBox* Check(const char* name, const char* caption, QWidget* parent) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

// The stream is rewound first, so the same snapshot can be loaded again for every preview. A
// std::exception thrown while loading becomes false.
bool LoadBmp(TMemoryStream& stream, TBitmap& bitmap) {
  try {
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Holds the wait cursor for one scope and restores it on every way out, early returns included.
struct BusyCursor {
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

// --- "Insert text" -------------------------------------------------------------------------------

TInsertTextForm::TInsertTextForm(TDialogHost& host, TTextToolHost& tool, QWidget* owner)
    : QWidget(owner ? owner : host.MainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), Host(host), Tool(tool) {
  setObjectName("Form17");
  setWindowTitle("Insert text");
  // With WA_DeleteOnClose the form is deleted after it closes, so no pointer to it may be used
  // after close().
  setAttribute(Qt::WA_DeleteOnClose);
  Edit_Text = new QLineEdit(this);
  Edit_Text->setObjectName("Edit_Text");
  Edit_Text->setMinimumWidth(260);
  SpinEdit_X = Spin("SpinEdit_X", -10000, 10000, 50, this);
  SpinEdit_Y = Spin("SpinEdit_Y", -10000, 10000, 50, this);
  sFontComboBox1 = new QComboBox(this);
  sFontComboBox1->setObjectName("sFontComboBox1");
  sFontComboBox1->addItems(QFontDatabase::families());
  SpinEdit_height = Spin("SpinEdit_height", 0, 1000, 48, this);
  SpinEdit_width = Spin("SpinEdit_width", 0, 1000, 16, this);
  CheckBox_bold = Check("CheckBox_bold", "Bold", this);
  CheckBox_italic = Check("CheckBox_italic", "Italic", this);
  CheckBox_underline = Check("CheckBox_underline", "Underline", this);
  CheckBox_strikeout = Check("CheckBox_strikeout", "Strikeout", this);
  SpinEdit_amount = Spin("SpinEdit_amount", 0, 100, 100, this);
  SpinEdit_angle = Spin("SpinEdit_angle", -180, 180, 0, this);
  SpinEdit_angle->setSingleStep(15);
  CheckBox3 = Check("CheckBox3", "Antialias", this);
  CheckBox3->setChecked(true);
  BitBtn2 = new QPushButton("Apply", this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn4 = new QPushButton("New Layer", this);
  BitBtn4->setObjectName("BitBtn4");
  BitBtn1 = new QPushButton("Cancel", this);
  BitBtn1->setObjectName("BitBtn1");
  SetDialogButtons(this, BitBtn2, BitBtn1);

  auto* position = new QGroupBox("Position", this);
  auto* positionRows = new QFormLayout(position);
  positionRows->addRow("X", SpinEdit_X);
  positionRows->addRow("Y", SpinEdit_Y);
  auto* font = new QGroupBox("Font :", this);
  auto* fontGrid = new QGridLayout(font);
  fontGrid->addWidget(sFontComboBox1, 0, 0, 1, 4);
  fontGrid->addWidget(new QLabel("Height", font), 1, 0);
  fontGrid->addWidget(SpinEdit_height, 1, 1);
  fontGrid->addWidget(new QLabel("Width", font), 1, 2);
  fontGrid->addWidget(SpinEdit_width, 1, 3);
  fontGrid->addWidget(CheckBox_bold, 2, 0, 1, 2);
  fontGrid->addWidget(CheckBox_italic, 2, 2, 1, 2);
  fontGrid->addWidget(CheckBox_underline, 3, 0, 1, 2);
  fontGrid->addWidget(CheckBox_strikeout, 3, 2, 1, 2);
  auto* percent = new QGroupBox("Percent %", this);
  (new QVBoxLayout(percent))->addWidget(SpinEdit_amount);
  auto* angle = new QGroupBox("Angle", this);
  (new QVBoxLayout(angle))->addWidget(SpinEdit_angle);
  auto* row = new QHBoxLayout;
  row->addWidget(position);
  row->addWidget(percent);
  row->addWidget(angle);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CheckBox3);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn4);
  buttons->addWidget(BitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Insert text :", this));
  layout->addWidget(Edit_Text);
  layout->addWidget(font);
  layout->addLayout(row);
  layout->addLayout(buttons);

  // Every control that changes the drawn text asks for a preview. Preview itself returns while
  // SettingsLoading is set and after the window has closed.
  const auto preview = [this] { Preview(); };
  connect(Edit_Text, &QLineEdit::textChanged, this, preview);
  for (QSpinBox* s : {SpinEdit_X, SpinEdit_Y, SpinEdit_amount, SpinEdit_angle, SpinEdit_height, SpinEdit_width})
    connect(s, &QSpinBox::valueChanged, this, preview);
  connect(CheckBox3, &QCheckBox::toggled, this, preview);
  // The style boxes give the text edit its font style, then the preview.
  for (QCheckBox* c : {CheckBox_bold, CheckBox_italic, CheckBox_underline, CheckBox_strikeout})
    connect(c, &QCheckBox::toggled, this, [this] {
      QFont f = Edit_Text->font();
      f.setBold(CheckBox_bold->isChecked());
      f.setItalic(CheckBox_italic->isChecked());
      f.setUnderline(CheckBox_underline->isChecked());
      f.setStrikeOut(CheckBox_strikeout->isChecked());
      Edit_Text->setFont(f);
      Preview();
    });
  // A new family goes to the text edit's font first, so the edit shows the chosen face, and then
  // to the preview.
  connect(sFontComboBox1, &QComboBox::currentIndexChanged, this, [this] {
    QFont f = Edit_Text->font();
    f.setFamily(sFontComboBox1->currentText());
    Edit_Text->setFont(f);
    Preview();
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  Host.AdjustFormToScreen(this, 800, 600);
}

// Example: with Bold and Underline checked the result is kFontBold | kFontUnderline, and with no
// box checked it is 0.
unsigned TInsertTextForm::FontStyle() const {
  return (CheckBox_bold->isChecked() ? kFontBold : 0) | (CheckBox_italic->isChecked() ? kFontItalic : 0) |
         (CheckBox_underline->isChecked() ? kFontUnderline : 0) | (CheckBox_strikeout->isChecked() ? kFontStrikeOut : 0);
}

std::string TInsertTextForm::FontName() const { return sFontComboBox1->currentText().toStdString(); }

void TInsertTextForm::ReadSettings() {
  // Booleans are stored as 0 or 1. Any non-zero stored value reads as true.
  const auto readBool = [this](const char* name, bool def) { return Host.ReadSettingInteger(kSection, name, def ? 1 : 0) != 0; };
  // "transparence" holds the opacity percent of SpinEdit_amount, not 100 minus it. Its default is
  // the spin box's present value, 100 from the constructor. Every stored number is clamped by the
  // spin box's range.
  SpinEdit_amount->setValue(Host.ReadSettingInteger(kSection, "transparence", SpinEdit_amount->value()));
  SpinEdit_width->setValue(Host.ReadSettingInteger(kSection, "width", 16));
  SpinEdit_height->setValue(Host.ReadSettingInteger(kSection, "height", 48));
  SpinEdit_angle->setValue(Host.ReadSettingInteger(kSection, "angle", 0));
  CheckBox_bold->setChecked(readBool("bold", false));
  CheckBox_italic->setChecked(readBool("italic", false));
  CheckBox_underline->setChecked(readBool("underline", false));
  CheckBox_strikeout->setChecked(readBool("strikeout", false));
  // An index past the list takes the last font; one below it (stored when
  // no font was chosen) chooses none again.
  const int last = sFontComboBox1->count() - 1;
  // Example: with 50 families, a stored 70 selects index 49 and a stored -1 selects nothing. With
  // no families at all, last is -1.
  sFontComboBox1->setCurrentIndex(std::min(Host.ReadSettingInteger(kSection, "font", sFontComboBox1->currentIndex()), last));
  CheckBox3->setChecked(readBool("antialias", true));
}

void TInsertTextForm::WriteSettings() {
  Host.WriteSettingInteger(kSection, "transparence", SpinEdit_amount->value());
  Host.WriteSettingInteger(kSection, "width", SpinEdit_width->value());
  Host.WriteSettingInteger(kSection, "height", SpinEdit_height->value());
  Host.WriteSettingInteger(kSection, "angle", SpinEdit_angle->value());
  Host.WriteSettingInteger(kSection, "bold", CheckBox_bold->isChecked() ? 1 : 0);
  Host.WriteSettingInteger(kSection, "italic", CheckBox_italic->isChecked() ? 1 : 0);
  Host.WriteSettingInteger(kSection, "underline", CheckBox_underline->isChecked() ? 1 : 0);
  Host.WriteSettingInteger(kSection, "strikeout", CheckBox_strikeout->isChecked() ? 1 : 0);
  Host.WriteSettingInteger(kSection, "font", sFontComboBox1->currentIndex());
  Host.WriteSettingInteger(kSection, "antialias", CheckBox3->isChecked() ? 1 : 0);
}

// Shows that come from the window system, such as a restore after minimising, skip this setup. The
// main windows are therefore disabled, and the settings read, only on the program's own show.
void TInsertTextForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  Host.DisableMainWindows();
  // Each setter below would otherwise draw a preview. The family is copied into the text edit by
  // hand because setCurrentIndex emits no signal when the stored index equals the present one.
  SettingsLoading = true;
  ReadSettings();
  QFont f = Edit_Text->font();
  f.setFamily(sFontComboBox1->currentText());
  Edit_Text->setFont(f);
  SettingsLoading = false;
  // This first preview stands at the design position; the anchor comes after.
  Preview();
}

// This runs before show(), so ReadSettings has not run yet. The height is therefore read from the
// settings, with the spin box's value as the default. Example: height 48 at zoom 2.0 gives 96, and
// the window is placed 112 pixels from the press.
void TInsertTextForm::ShowAtPoint(std::optional<QPoint> pressOnScreen, double zoom) {
  if (pressOnScreen) {
    // The text runs down from the press by its height in view pixels.
    const int textHeight = int(Host.ReadSettingInteger(kSection, "height", SpinEdit_height->value()) * zoom);
    PlaceWindowNear(this, *pressOnScreen, std::max(0, textHeight) + 16);
  }
  // show() runs showEvent, which reads the settings and draws the first preview before the anchor
  // below is set.
  show();
  // Setting X and Y draws no preview, so the view keeps the first preview until a control changes.
  SettingsLoading = true;
  const TPoint anchor = Tool.TextAnchor();
  SpinEdit_X->setValue(anchor.X);
  SpinEdit_Y->setValue(anchor.Y);
  SettingsLoading = false;
}

// Returns false when there is no snapshot or it cannot be loaded, and then the background is left
// as it is. On success, unchanged holds the snapshot for the caller. The last argument is the
// transparency fraction: amount 100 gives 0.0 and amount 75 gives 0.25.
bool TInsertTextForm::DrawText(TBitmap& unchanged) {
  TMemoryStream* snapshot = Tool.TextToolSnapshot();
  if (!snapshot || !LoadBmp(*snapshot, unchanged)) return false;
  TBitmap& background = Host.Background();
  background.Assign(unchanged);
  Host.PixelLib().RenderTextLayer(background, Tool.TextAntialiasMode(), CheckBox3->isChecked(),
                                  Edit_Text->text().toStdString(), FontName(), FontStyle(), Host.CurrentColor(),
                                  SpinEdit_X->value(), SpinEdit_Y->value(), SpinEdit_height->value(),
                                  SpinEdit_width->value(), SpinEdit_angle->value(), 0, 0,
                                  (100 - SpinEdit_amount->value()) / 100.0);
  return true;
}

void TInsertTextForm::Preview() {
  if (SettingsLoading || closed_) return;
  BusyCursor busy;
  TBitmap unchanged;
  if (!DrawText(unchanged)) return;
  // Only previews that were actually drawn are counted.
  ++previews_;
  Tool.DrawView(Host.Background());
}

// The background is replaced only when the clean snapshot loads and is not empty. Otherwise it
// keeps whatever it holds.
void TInsertTextForm::RestoreCleanBackground() {
  TBitmap clean;
  if (LoadBmp(Tool.CleanBackgroundSnapshot(), clean) && !clean.Empty()) Host.Background().Assign(clean);
}

void TInsertTextForm::BitBtn2Click() {
  BusyCursor busy;
  TBitmap unchanged;
  // When the snapshot cannot be loaded, nothing is drawn, but the picture is still refreshed and
  // the window still closes as "Apply".
  if (DrawText(unchanged)) {
    if (Host.SelectionActive()) {
      TBitmap mask;
      LoadSelectionMaskBitmap(Host, mask);
      // The mask alone decides: a soft edge lets its share of the text through.
      RestoreOutsideSelection(unchanged, Host.Background(), mask, Host.WorkArea());
    }
    // With image layers present and one above index 0 current, the text is copied into that layer
    // and the background goes back to clean, so the text lands only in the layer. Otherwise it
    // stays burned into the background.
    if (Host.ImageLayerCount() > 0 && Host.CurrentImageLayer() > 0) {
      Tool.CopyBackgroundIntoLayer();
      RestoreCleanBackground();
    }
  }
  Host.RefreshPicture(false);
  // leaving_ is set before close(), so closeEvent keeps the result instead of undoing it.
  leaving_ = TLeave::Apply;
  close();
}

void TInsertTextForm::BitBtn4Click() {
  // No limit is checked here: the text layer table refuses a layer too many
  // with its own message.
  RestoreCleanBackground();
  // Transparency is stored as 100 minus the opacity. Example: 80 % gives 20.
  TTextLayerValues v;
  v.X = SpinEdit_X->value();
  v.Y = SpinEdit_Y->value();
  v.Transparency = 100 - SpinEdit_amount->value();
  v.Angle = SpinEdit_angle->value();
  v.Text = Edit_Text->text().toStdString();
  v.FontName = FontName();
  v.FontStyle = FontStyle();
  v.FontHeight = SpinEdit_height->value();
  v.FontWidth = SpinEdit_width->value();
  Tool.AddTextLayer(v);
  Host.RefreshPicture(false);
  leaving_ = TLeave::NewLayer;
  close();
}

// The take-back itself happens in closeEvent, which the close box reaches too.
void TInsertTextForm::BitBtn1Click() {
  leaving_ = TLeave::Cancel;
  close();
}

void TInsertTextForm::closeEvent(QCloseEvent* event) {
  // closed_ makes the cleanup run only once, even if close events repeat. It also stops any later
  // Preview call.
  if (!closed_) {
    closed_ = true;
    // Leaving by the close box takes the preview back like "Cancel": the
    // text drawn into the background must not stay outside the rules of
    // "Apply".
    if (leaving_ == TLeave::None || leaving_ == TLeave::Cancel) {
      // The clean background is restored before the tool's undo.
      RestoreCleanBackground();
      Tool.Undo();
    }
    Tool.FreeTextToolSnapshot();
    Host.EnableMainWindows();
    // The settings are written on every way out, "Cancel" included.
    WriteSettings();
  }
  QWidget::closeEvent(event);
}

// --- "Text effects :" --------------------------------------------------------------------------------

TTextEffectsForm::TTextEffectsForm(TDialogHost& host, QWidget* owner)
    : QWidget(owner ? owner : host.MainWindow(), Qt::Tool | Qt::WindowStaysOnTopHint), Host(host) {
  setObjectName("Form11");
  setWindowTitle("Text effects :");
  setAttribute(Qt::WA_DeleteOnClose);
  UpDown4 = new TUpDown(this);
  UpDown4->setObjectName("UpDown4");
  UpDown12 = new TUpDown(this);
  UpDown12->setObjectName("UpDown12");
  // Both up-downs run 0..180 and can be changed only by their arrows. On each release both present
  // values are reported together, and only when a handler is set.
  for (TUpDown* u : {UpDown4, UpDown12}) {
    u->setRange(0, 180);
    u->SetEditReadOnly(true);
    connect(u, &TUpDown::Released, this, [this] {
      if (OnWaveChanged) OnWaveChanged(UpDown4->value(), UpDown12->value());
    });
  }
  BitBtn1 = new QPushButton("Ok", this);
  BitBtn1->setObjectName("BitBtn1");
  SetDialogButtons(this, BitBtn1, nullptr);
  auto* rows = new QFormLayout;
  rows->addRow("Wave Aplitude", UpDown4);
  rows->addRow("Wave Period", UpDown12);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows);
  layout->addWidget(BitBtn1, 0, Qt::AlignRight);
  // "Ok" only closes. Values are passed on by OnWaveChanged, not on closing.
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  Host.AdjustFormToScreen(this, 800, 600);
}

void TTextEffectsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // disabled_ pairs one DisableMainWindows per show with one EnableMainWindows in closeEvent.
  // Shows from the window system are ignored.
  if (event->spontaneous() || disabled_) return;
  disabled_ = true;
  Host.DisableMainWindows();
}

void TTextEffectsForm::closeEvent(QCloseEvent* event) {
  if (disabled_) {
    disabled_ = false;
    Host.EnableMainWindows();
  }
  QWidget::closeEvent(event);
}
