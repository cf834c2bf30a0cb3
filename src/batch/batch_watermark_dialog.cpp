/*
 * Builds the modal options window for the "Add Watermark" step and moves values between its
 * controls and Watermark1. FormCreate fills Watermark1 with defaults, lays the stored settings
 * over them and copies the result into the controls. From then on FontDialog1.Font is the working
 * font, kept in step by the colour button, the font list and the ".." font dialog. BitBtn1Click
 * copies the controls back, stores the settings, calls OnAccept and closes the window. Both
 * field-code buttons open one shared menu, and the chosen code goes into the line whose button
 * opened it.
 */
#include "batch/batch_watermark_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFontComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "batch/batch_color_button.h"
#include "batch/batch_window_parts.h"
#include "batch/batch_watermark_settings.h"
#include "platform/ui/widget_font.h"

namespace {

// Indexed by each menu item's tag (0 to 2), so this order must match the order of the items made
// in the constructor.
constexpr const char* kFieldCodes[3] = {"<<FileName>>", "<<FileDate>>", "<<ExifSummary>>"};

QToolButton* FieldCodeButton(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon::fromTheme("insert-text"));
  // Falls back to a text label when the icon theme has no "insert-text" icon, so the button is
  // never blank.
  if (b->icon().isNull()) b->setText("<<>>");
  b->setToolTip("Presets");
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TBatchWatermarkDLG::TBatchWatermarkDLG(QWidget* owner) : QDialog(owner) {
  SetUpBatchOptionWindow(this, "Batch Watermark Options");
  CentreBatchWindowOnScreen(this);

  Line1 = new QLineEdit(this);
  Line1->setToolTip("Enter here the first line of text (can be empty)");
  Line2 = new QLineEdit(this);
  Line2->setToolTip("Enter here the second line of text (can be empty)");
  Line1->setMinimumWidth(260);
  Image1 = FieldCodeButton(this);
  Image2 = FieldCodeButton(this);

  PopupMenu_AutoCaptions = new QMenu(this);
  // Listed in kFieldCodes order; each item's data is its index, which FileName1Click uses to look
  // the code up again.
  QAction** items[3] = {&FileName1, &FileDate1, &ExifSummary1};
  for (int tag = 0; tag < 3; ++tag) {
    *items[tag] = PopupMenu_AutoCaptions->addAction(kFieldCodes[tag]);
    (*items[tag])->setData(tag);
  }
  // One handler serves all three items; the menu's triggered signal passes it the chosen action.
  connect(PopupMenu_AutoCaptions, &QMenu::triggered, this, [this](QAction* a) { FileName1Click(a); });

  ColorButton1 = new TBatchColorButton(clWhite, this);
  ColorButton1->OnColorChange = [this] { ColorButton1ColorChange(); };
  sFontComboBox1 = new QFontComboBox(this);
  SpeedButton1 = new QPushButton("..", this);
  SpeedButton1->setFixedWidth(32);
  SpinEdit_Transp = new QSpinBox(this);
  SpinEdit_Transp->setRange(0, 100);
  SpinEdit_Transp->setSingleStep(5);
  SpinEdit_Transp->setToolTip("Additional Transparence");
  CheckBox_Autosize = new QCheckBox("Autosize", this);
  CheckBox_Shadow = new QCheckBox("Shadow", this);
  BitBtn1 = new QPushButton("OK", this);

  // A non-native Qt dialog that starts from the given font; the font changes only when the user
  // accepts, and the return says whether they did.
  FontDialog1.Execute = [this](TFont& font) {
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, ToQFont(font), this, QString(), QFontDialog::DontUseNativeDialog);
    if (ok) TakeQFont(chosen, font);
    return ok;
  };

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Line 1", this), 0, 0);
  grid->addWidget(Line1, 0, 1, 1, 3);
  grid->addWidget(Image1, 0, 4);
  grid->addWidget(new QLabel("Line 2", this), 1, 0);
  grid->addWidget(Line2, 1, 1, 1, 3);
  grid->addWidget(Image2, 1, 4);
  grid->addWidget(new QLabel("Font", this), 2, 0);
  grid->addWidget(sFontComboBox1, 2, 1, 1, 2);
  grid->addWidget(SpeedButton1, 2, 3);
  grid->addWidget(new QLabel("Color", this), 3, 0);
  grid->addWidget(ColorButton1, 3, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel("Transparence %", this), 4, 0);
  grid->addWidget(SpinEdit_Transp, 4, 1, Qt::AlignLeft);
  auto* checks = new QHBoxLayout;
  checks->addWidget(CheckBox_Autosize);
  checks->addWidget(CheckBox_Shadow);
  checks->addStretch();
  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addLayout(checks);
  main->addLayout(BatchButtonRow({BitBtn1}));

  connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
  connect(Image2, &QToolButton::clicked, this, [this] { Image2Click(); });
  connect(sFontComboBox1, &QFontComboBox::currentFontChanged, this, [this] { sFontComboBox1Change(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  AdjustBatchWindowToScreen(this);
  // Editable after the interface's look is given (which makes lists pick-only):
  // it shows a stored name the machine lacks as it is.
  sFontComboBox1->setEditable(true);
  FormCreate();
}

void TBatchWatermarkDLG::FormCreate() {
  OnAccept = nullptr;
  target_ = Line1;
  SetBatchWatermarkDefaults(Watermark1);
  // Defaults come first, so any value the stored section lacks keeps its default.
  ReadBatchWatermarkSettings(Watermark1);

  // Keeps the font list's change handler from overwriting the font name while the controls are
  // filled in code.
  updating_ = true;
  const std::vector<std::string>& lines = Watermark1.WatermarkLines();
  if (lines.size() > 0) Line1->setText(QString::fromStdString(lines[0]));
  if (lines.size() > 1) Line2->setText(QString::fromStdString(lines[1]));
  const TFont& font = Watermark1.WatermarkFont();
  ColorButton1->SetColor(font.Color);
  SpinEdit_Transp->setValue(int(Watermark1.Transparence));
  sFontComboBox1->setCurrentFont(QFont(QString::fromStdString(font.Name)));
  // Shows the stored name as it is, even when setCurrentFont settled on a different family.
  sFontComboBox1->setEditText(QString::fromStdString(font.Name));
  // The whole font, size and style included, becomes the working font that the other handlers
  // edit.
  FontDialog1.Font = font;
  CheckBox_Autosize->setChecked(Watermark1.Autoscale);
  // Any shadow mode other than none shows as checked.
  CheckBox_Shadow->setChecked(Watermark1.Shadowmode != wsnone);
  updating_ = false;
}

void TBatchWatermarkDLG::sFontComboBox1Change() {
  if (updating_) return;
  FontDialog1.Font.Name = sFontComboBox1->currentText().toStdString();
}

void TBatchWatermarkDLG::ColorButton1ColorChange() { FontDialog1.Font.Color = ColorButton1->Color(); }

void TBatchWatermarkDLG::SpeedButton1Click() {
  // The name shown is the one the dialog starts from.
  if (!sFontComboBox1->currentText().isEmpty()) FontDialog1.Font.Name = sFontComboBox1->currentText().toStdString();
  // Nothing changes when no Execute is set or the user cancels.
  if (!FontDialog1.Execute || !FontDialog1.Execute(FontDialog1.Font)) return;
  // The guard stops the chosen name from being replaced by whatever family the list resolves it
  // to.
  updating_ = true;
  sFontComboBox1->setCurrentFont(QFont(QString::fromStdString(FontDialog1.Font.Name)));
  sFontComboBox1->setEditText(QString::fromStdString(FontDialog1.Font.Name));
  updating_ = false;
}

void TBatchWatermarkDLG::ShowFieldCodes(QToolButton* image, QLineEdit* target) {
  target_ = target;
  // The menu opens at the top-left corner of the clicked button.
  PopupMenu_AutoCaptions->popup(image->mapToGlobal(QPoint(0, 0)));
}

void TBatchWatermarkDLG::Image1Click() { ShowFieldCodes(Image1, Line1); }
void TBatchWatermarkDLG::Image2Click() { ShowFieldCodes(Image2, Line2); }

void TBatchWatermarkDLG::FileName1Click(QAction* item) {
  const int tag = item->data().toInt();
  // Replaces the line's whole text with the code instead of inserting it; an unknown tag or a
  // missing target does nothing.
  if (tag >= 0 && tag < 3 && target_) target_->setText(kFieldCodes[tag]);
}

void TBatchWatermarkDLG::BitBtn1Click() {
  Watermark1.SetWatermarkLines({Line1->text().toStdString(), Line2->text().toStdString()});
  Watermark1.Transparence = unsigned(SpinEdit_Transp->value());
  // The font dialog's font follows the colour button and the font list, so
  // it is the whole font; a name typed into the list counts too.
  if (!sFontComboBox1->currentText().isEmpty())
    FontDialog1.Font.Name = sFontComboBox1->currentText().toStdString();
  FontDialog1.Font.Color = ColorButton1->Color();
  Watermark1.SetWatermarkFont(FontDialog1.Font);
  Watermark1.Autoscale = CheckBox_Autosize->isChecked();
  // The checkbox holds only on or off, so any earlier shadow direction becomes bottom-right.
  Watermark1.Shadowmode = CheckBox_Shadow->isChecked() ? wsbottomright : wsnone;
  // Stored before OnAccept runs, so the callback and later windows work from the same values.
  WriteBatchWatermarkSettings(Watermark1);
  // The result is set before OnAccept, so the callback already sees the window as accepted.
  setResult(QDialog::Accepted);
  if (OnAccept) OnAccept(*this);
  accept();
}
