#include "dialogs/line_input_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/up_down.h"
#include "platform/core_services.h"
#include "platform/ui/dialog_keys.h"

namespace {
TLineInputRunner g_runner;
}  // namespace

void SetLineInputRunner(TLineInputRunner runner) { g_runner = std::move(runner); }

TLineInputForm::TLineInputForm(QWidget* owner) : QDialog(owner) {
  setObjectName("Form1");
  setModal(true);
  Label1 = new QLabel("Amount", this);
  Label1->setObjectName("Label1");
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setMinimumWidth(220);
  Edit2->hide();
  UpDown1 = new TUpDown(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(1, 300);
  UpDown1->setValue(100);
  // The number typed stays as typed, past the range too, when "Ok" takes the
  // focus or Enter closes the window: it is read as it stands.
  UpDown1->SetKeepsTypedText(true);
  UpDown1->hide();
  BitBtn1 = new QPushButton("Ok", this);
  BitBtn1->setObjectName("BitBtn1");
  SetDialogButtons(this, BitBtn1, nullptr);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Edit2);
  layout->addWidget(UpDown1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
  AdjustFormThroughCoreServices(this);
}

void TLineInputForm::AskText(const std::string& caption, const std::string& prompt, const std::string& text) {
  setWindowTitle(QString::fromStdString(caption));
  Label1->setText(QString::fromStdString(prompt));
  Edit2->setText(QString::fromStdString(text));
  Edit2->show();
  Edit2->selectAll();
  Edit2->setFocus();
}

void TLineInputForm::AskNumber(const std::string& caption, const std::string& prompt) {
  setWindowTitle(QString::fromStdString(caption));
  Label1->setText(QString::fromStdString(prompt));
  UpDown1->show();
  UpDown1->setFocus();
}

std::string TLineInputForm::Text() const { return Edit2->text().toStdString(); }

int TLineInputForm::Number() const {
  // The edit's text, typed or stepped, as it stands: the arrows keep to the
  // field's range, a typed number is the caller's to judge.
  return UpDown1->EditValue();
}

int TLineInputForm::Run() {
  const int result = g_runner ? g_runner(*this) : exec();
  return result == 1 ? 1 : 2;
}
