// The notice window and the hook that lets libraries without windows use it.
#include "platform/ui/notice_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/core_services.h"
#include "platform/main_thread.h"
#include "platform/notice.h"
#include "platform/ui/message_box.h"

TTime_Form* Time_Form = nullptr;

namespace {

constexpr Qt::WindowFlags kFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool;

}  // namespace

TTime_Form::TTime_Form(QWidget* parent) : QWidget(parent, kFlags) {
  setObjectName("Time_Form");
  resize(115, 15);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel("Saved", this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  // The label fills whatever size the window is given: a long text in a
  // larger interface font is cut, the window keeps its width.
  Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  QFont font("MS Sans Serif", 8);
  font.setBold(true);
  Label1->setFont(font);
  layout->addWidget(Label1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  connect(Timer1, &QTimer::timeout, this, &TTime_Form::Timer1Timer);
  FStep = 500;
  Timer1->setInterval(500);
  FTotal = 600;
  FElapsed = 0;
  AdjustFormThroughCoreServices(this);
  // Centred on the screen until a caller places it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  }
  // A parent control that goes away takes the notice with it: no instance
  // remains then.
  connect(this, &QObject::destroyed, [](QObject* gone) {
    if (Time_Form == gone) Time_Form = nullptr;
  });
}

void TTime_Form::SetDuration(int milliseconds) {
  FStep = milliseconds;
  Timer1->setInterval(milliseconds);
  FTotal = uint32_t(milliseconds);
}

void TTime_Form::ShowAt(QWidget* parent, int left, int top) {
  // With a parent the notice becomes a control inside it, placed in the
  // parent's coordinates; without one it is a window of its own on the screen.
  if (parentWidget() != parent || isWindow() != (parent == nullptr))
    setParent(parent, parent ? Qt::WindowFlags(Qt::Widget) : kFlags);
  move(left, top);
  show();
  QCoreApplication::processEvents();
  FElapsed = 0;
  if (!Timer1->isActive()) Timer1->start();
}

void TTime_Form::Timer1Timer() {
  FElapsed += FStep;
  if (FElapsed >= int64_t(FTotal)) {
    Timer1->stop();
    close();
  }
}

void TTime_Form::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  event->accept();
  deleteLater();
  if (Time_Form == this) Time_Form = nullptr;
}

TTime_Form* CreateTimeForm() {
  if (!Time_Form) Time_Form = new TTime_Form;
  return Time_Form;
}

void FlashTimeForm(int left, int top) {
  TTime_Form* form = CreateTimeForm();
  form->SetDuration(600);
  form->ShowAt(nullptr, left, top);
}

void InstallNoticeWindow() {
  SetNoticeHook([](TNoticeAction action, const std::string& text, int width) {
    switch (action) {
      case naShow: {
        TTime_Form* form = CreateTimeForm();
        form->resize(width, form->height());
        // Centred on the whole screen, as the window is when it is made.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
          const QRect s = screen->geometry();
          form->move(s.left() + (s.width() - form->width()) / 2, s.top() + (s.height() - form->height()) / 2);
        }
        form->Label1->setText(QString::fromStdString(text));
        form->show();  // shown without the timer; only later stages run pending events
        break;
      }
      case naText:
        if (Time_Form) Time_Form->Label1->setText(QString::fromStdString(text));
        QCoreApplication::processEvents();
        break;
      case naClose:
        if (Time_Form) Time_Form->close();
        break;
      case naBusy: QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); break;
      case naIdle: QApplication::restoreOverrideCursor(); break;
      case naWarning:
        // Decoders may warn from a worker thread; boxes belong to the main one.
        Synchronize([&] { MessageDlg(text, mtWarning, mbOK); });
        break;
    }
  });
}
