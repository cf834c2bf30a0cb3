/*
 * Shows a modal dialog that picks a font family and the four style bits of a text layer. The
 * constructor fills the combo box and check boxes from a name and a style mask, and FontName and
 * Style read them back. Choose ties these together around one run of the dialog, which a test can
 * answer instead through SetFontChooserRunner.
 */
#include "dialogs/font_chooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_keys.h"

namespace {
// When this is empty, Choose runs the dialog with exec; otherwise the installed function answers
// for it.
TFontChooserRunner g_runner;
}  // namespace

void SetFontChooserRunner(TFontChooserRunner runner) { g_runner = std::move(runner); }

TFontChooser::TFontChooser(const std::string& fontName, unsigned style, QWidget* owner) : QDialog(owner) {
  setObjectName("FontDialog1");
  setWindowTitle("Font");
  FontBox = new QFontComboBox(this);
  FontBox->setObjectName("FontBox");
  FontBox->setCurrentFont(QFont(QString::fromStdString(fontName)));
  Bold = new QCheckBox("Bold", this);
  Italic = new QCheckBox("Italic", this);
  Underline = new QCheckBox("Underline", this);
  StrikeOut = new QCheckBox("Strikeout", this);
  // Each box is checked when its bit is set: a style of 5 checks Bold and Underline.
  Bold->setChecked(style & kFontBold);
  Italic->setChecked(style & kFontItalic);
  Underline->setChecked(style & kFontUnderline);
  StrikeOut->setChecked(style & kFontStrikeOut);
  auto* styles = new QGridLayout;
  styles->addWidget(Bold, 0, 0);
  styles->addWidget(Italic, 0, 1);
  styles->addWidget(Underline, 1, 0);
  styles->addWidget(StrikeOut, 1, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetDialogButtons(this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FontBox);
  layout->addLayout(styles);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Only the family is returned; the size and other attributes of the chosen QFont are dropped.
std::string TFontChooser::FontName() const { return FontBox->currentFont().family().toStdString(); }

unsigned TFontChooser::Style() const {
  return (Bold->isChecked() ? kFontBold : 0) | (Italic->isChecked() ? kFontItalic : 0) |
         (Underline->isChecked() ? kFontUnderline : 0) | (StrikeOut->isChecked() ? kFontStrikeOut : 0);
}

bool TFontChooser::Choose(QWidget* owner, std::string& fontName, unsigned& style) {
  TFontChooser chooser(fontName, style, owner);
  // The runner gets the dialog already filled from the caller's values.
  const int result = g_runner ? g_runner(chooser) : chooser.exec();
  // On cancel the caller's fontName and style stay as they were.
  if (result != QDialog::Accepted) return false;
  fontName = chooser.FontName();
  style = chooser.Style();
  return true;
}
