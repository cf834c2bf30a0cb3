/*
 * Shows a modal dialog that explains one of four editing tasks: a title, numbered description
 * lines, a sample picture read from a wizards folder and, for two of the tasks, a group of
 * choices. SetTask fills everything for one task and can be called again to switch tasks; Run then
 * shows the dialog. The caller reads the chosen option from RadioGroup_Recolor or
 * RadioGroup_Redeye after Run returns. When the static Runner is set, Run hands the dialog to it
 * instead of exec.
 */
#include "dialogs/task_wizard_form.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "dialogs/radio_group.h"
#include "platform/ui/dialog_keys.h"
#include "platform/core_services.h"

// When set, Run calls this instead of exec and compares its result with QDialog::Accepted.
std::function<int(TTaskWizardForm&)> TTaskWizardForm::Runner;

// Any task other than recolor, red-eye or clone falls through to the quick-fix title.
std::string TaskTitle(int task) {
  switch (task) {
    case wtRecolor: return "Recolor Photo";
    case wtRedEye: return "Remove Red Eye";
    case wtClone: return "Clone";
    default: return "Quick Fix Photo";
  }
}

// SetTask puts each line on a line of its own between its header and closing sentences.
std::vector<std::string> TaskTexts(int task) {
  switch (task) {
    case wtRecolor:
      return {"You can Recolor a picture using the following tools:",
              "A) Use the Paintbrush tool in \"Color mode\" and \"Hue and Saturation\" Blend mode",
              "B) Use the Paintbrush tool in \"Retouch mode\" and the \"Gradient Replace\" option",
              "C) Use any other edit tool in Retouch or Color mode"};
    case wtRedEye:
      return {"You can remove the red-eye problem using the following tools:",
              "A) Use the Paintbrush tool over the eye with \"Retouch\" mode and \"Anti Red Eye\" option",
              "B) Use the Ellipse tool over the eye with \"Retouch\" mode and \"Anti Red Eye\" option",
              "> Remember to choose an eye color if you need to restore colored parts of the eye"};
    case wtClone:
      return {"You can clone part of one picture on top of another picture:", "Use the Clone brush tool",
              "> The Source picture window will open:",
              "> If you want to clone from a different source picture, choose the source file pressing the provided "
              "button",
              "> If you want to clone from the same picture that you are editing, set the current project as source "
              "pressing the provided button",
              "> To select a new source point just click on the Source Picture or Shift + Click on the target picture "
              "loaded in the editor",
              "> Start to paint on the target"};
    default:
      return {"You can quickly fix a photo by opening the \"Quick Fix Wizard\"",
              "> Press the \"Suggest\" button if you are unsure where to start the Correction",
              "> Adjust the correction parameters and check the preview on top of the Wizard",
              "> When you are satisfied with the result, press the \"Apply\" button"};
  }
}

// Bare file names that SetTask looks up in the wizards folder. A missing file leaves the picture
// empty.
std::string TaskPictureName(int task) {
  switch (task) {
    case wtRecolor: return "wiz_recolor.jpg";
    case wtRedEye: return "wiz_redeye.jpg";
    case wtClone: return "wiz_clone.jpg";
    default: return "wiz_quickfix.jpg";
  }
}

// Both choice groups start at their first item. "Do Task" accepts the dialog and "Cancel" rejects
// it, and Run reads that result.
TTaskWizardForm::TTaskWizardForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TaskWizardForm");
  setWindowTitle("Task Wizard");
  Label1 = new QLabel("This is the Vardo Redivivaroz Task Wizard, to help you easily perform special tasks", this);
  Label1->setWordWrap(true);
  Label_TaskTitle = new QLabel(this);
  Label_TaskTitle->setObjectName("Label_TaskTitle");
  QFont title = Label_TaskTitle->font();
  title.setBold(true);
  title.setPointSize(title.pointSize() + 3);
  Label_TaskTitle->setFont(title);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  ImagingView1 = new QLabel(this);
  ImagingView1->setObjectName("ImagingView1");
  ImagingView1->setFixedSize(200, 150);
  ImagingView1->setAlignment(Qt::AlignCenter);
  Panel_options = new QWidget(this);
  Panel_options->setObjectName("Panel_options");
  RadioGroup_Recolor = new TRadioGroup("Choose an option:", {"Use Color  Palette", "Use Color Gradients"}, Panel_options);
  RadioGroup_Recolor->setObjectName("RadioGroup_Recolor");
  RadioGroup_Recolor->SetItemIndex(0);
  RadioGroup_Redeye = new TRadioGroup("Choose an option:", {"Use Paintbrush", "Use Ellipse"}, Panel_options);
  RadioGroup_Redeye->setObjectName("RadioGroup_Redeye");
  RadioGroup_Redeye->SetItemIndex(0);
  auto* options = new QVBoxLayout(Panel_options);
  options->setContentsMargins(0, 0, 0, 0);
  options->addWidget(RadioGroup_Recolor);
  options->addWidget(RadioGroup_Redeye);
  BtnOk = new QPushButton("Do Task", this);
  BtnOk->setObjectName("BtnOk");
  btncancel = new QPushButton("Cancel", this);
  btncancel->setObjectName("btncancel");
  SetDialogButtons(this, BtnOk, btncancel);
  auto* side = new QVBoxLayout;
  side->addWidget(ImagingView1);
  side->addWidget(Panel_options);
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(Memo1, 1);
  body->addLayout(side);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(btncancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(Label_TaskTitle);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(560, 330);
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
  AdjustFormThroughCoreServices(this);
}

void TTaskWizardForm::SetTask(int task, const std::string& wizardsFolder,
                              const std::function<bool(QImage&, const std::string&)>& readPicture) {
  // Clamping keeps the lookups in range: 7 is used as 3, and -2 as 0.
  task_ = std::clamp(task, 0, 3);
  setWindowTitle("Task Wizard");
  Label_TaskTitle->setText(QString::fromStdString(TaskTitle(task_)));
  QString text = "Description:\n\n";
  for (const std::string& line : TaskTexts(task_)) text += QString::fromStdString(line) + "\n";
  text += "I am Ready to help you to perform this Task..press the \"Do Task\" button";
  Memo1->setPlainText(text);
  // The panel shows only for recolor or red-eye, and each group only for its own task. For any
  // other task the whole panel, and the space it takes, is hidden.
  Panel_options->setVisible(task_ == wtRecolor || task_ == wtRedEye);
  RadioGroup_Recolor->setVisible(task_ == wtRecolor);
  RadioGroup_Redeye->setVisible(task_ == wtRedEye);
  const std::string picture = (std::filesystem::path(wizardsFolder) / TaskPictureName(task_)).string();
  std::error_code ec;
  QImage image;
  // Clearing first keeps an earlier task's picture from staying up when the new picture is missing
  // or cannot be read.
  ImagingView1->clear();
  // readPicture may be empty, and it is called only for an existing file. The picture is scaled
  // into the 200 by 150 view keeping its shape, so an 800 by 400 picture shows at 200 by 100.
  if (std::filesystem::is_regular_file(picture, ec) && readPicture && readPicture(image, picture))
    ImagingView1->setPixmap(QPixmap::fromImage(image).scaled(ImagingView1->size(), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation));
}

// True only when "Do Task" accepted the dialog. Cancel, or closing the window, gives false.
bool TTaskWizardForm::Run() {
  if (Runner) return Runner(*this) == QDialog::Accepted;
  return exec() == QDialog::Accepted;
}
