#pragma once
// "Task Wizard": explains one of four tasks (recolour, red eye, clone, quick
// fix) in words and a picture; "Do Task" lets the main window set itself up
// for it. Modal; released after each task.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TRadioGroup;

enum TWizardTask { wtRecolor = 0, wtRedEye = 1, wtClone = 2, wtQuickFix = 3 };

// The title of a task ("Recolor Photo", "Remove Red Eye", "Clone", "Quick
// Fix Photo") and its lines of explanation.
std::string TaskTitle(int task);
std::vector<std::string> TaskTexts(int task);
// The picture of a task in the wizards' folder ("wiz_recolor.jpg" ...).
std::string TaskPictureName(int task);

class TTaskWizardForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTaskWizardForm(QWidget* parent = nullptr);

  // Sets the task: title, text, options and the picture from the folder
  // (shown when the file exists and can be read).
  void SetTask(int task, const std::string& wizardsFolder,
               const std::function<bool(QImage&, const std::string&)>& readPicture);
  int Task() const { return task_; }

  // Runs the wizard; true when "Do Task" was chosen. Tests answer it.
  bool Run();
  static std::function<int(TTaskWizardForm&)> Runner;

  QPlainTextEdit* Memo1 = nullptr;
  QLabel* ImagingView1 = nullptr;
  QLabel* Label_TaskTitle = nullptr;
  QLabel* Label1 = nullptr;
  QWidget* Panel_options = nullptr;
  TRadioGroup* RadioGroup_Recolor = nullptr;  // "Use Color  Palette", "Use Color Gradients"
  TRadioGroup* RadioGroup_Redeye = nullptr;   // "Use Paintbrush", "Use Ellipse"
  QPushButton* BtnOk = nullptr;
  QPushButton* btncancel = nullptr;

 private:
  int task_ = 0;
};
