#pragma once
// TFilterProgressForm: the small borderless progress bar shown while a filter
// plug-in runs or the picture browser works through a set of files. There is
// at most one; FilterProgressForm points at it while it exists.
#include <QWidget>

class QProgressBar;

class TFilterProgressForm : public QWidget {
  Q_OBJECT

 public:
  // Creates the window when there is none (centred on owner when given) and
  // shows it; returns the one window.
  static TFilterProgressForm* ShowProgressWindow(QWidget* owner = nullptr);
  ~TFilterProgressForm() override;

  // Sets the bar to Done of Total and repaints it at once. Only the window
  // itself is painted: input events stay queued for the caller's own loop,
  // so a click during a long run does not run a command in the middle of it.
  void SetProgress(int done, int total);

  QProgressBar* ProgressBar1 = nullptr;

 protected:
  // Closing clears FilterProgressForm at once, so the next report makes a new
  // window even before this one is deleted.
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit TFilterProgressForm(QWidget* owner);
};

// The window while it exists; cleared when it closes.
extern TFilterProgressForm* FilterProgressForm;
