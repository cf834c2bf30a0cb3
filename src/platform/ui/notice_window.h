#pragma once
// TTime_Form: the small borderless notice window. Started with its timer it
// closes itself after a given time (the save dialog flashes "Saved" with
// it); without the timer it stays as a progress notice whose text the caller
// changes and which the caller closes. One global instance, Time_Form,
// created on demand and freed when the window closes.
#include <QWidget>
#include <cstdint>

class QLabel;
class QTimer;

class TTime_Form : public QWidget {
  Q_OBJECT
 public:
  // The form's creation (FormCreate): a 500 ms step, closing after 600 ms.
  explicit TTime_Form(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QTimer* Timer1 = nullptr;
  uint32_t FTotal = 600;   // milliseconds after which the window closes
  int32_t FElapsed = 0;    // milliseconds counted so far
  int32_t FStep = 500;     // milliseconds per tick (the timer interval too)

  // Step, interval and total all become the value: closes at the first tick.
  void SetDuration(int milliseconds);
  // Shows the window at (left, top): a control inside the parent, or with a
  // null parent a window of its own at that screen position. Lets pending
  // events run once, restarts the count and starts the timer.
  void ShowAt(QWidget* parent, int left, int top);
  void Timer1Timer();

 protected:
  // FormClose: the window frees itself (deferred) and clears Time_Form.
  void closeEvent(QCloseEvent* event) override;
};

// The global instance; null when no window exists.
extern TTime_Form* Time_Form;

// Time_Form, created when it does not exist.
TTime_Form* CreateTimeForm();

// The flash: a 600 ms notice at (left, top) of the screen.
void FlashTimeForm(int left, int top);

// Makes the notices of libraries without windows (platform/notice.h) show in
// Time_Form: shown centred on the screen at the asked width (without running
// pending events), its text changed with pending events run once, closed at
// the end; and the busy cursor.
void InstallNoticeWindow();
