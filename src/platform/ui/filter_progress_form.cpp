#include "platform/ui/filter_progress_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/core_services.h"

TFilterProgressForm* FilterProgressForm = nullptr;

TFilterProgressForm::TFilterProgressForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Plugin Progress:");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  // A plain bar across the whole window: no percentage beside or on it.
  ProgressBar1->setTextVisible(false);
  layout->addWidget(ProgressBar1);
  setFixedSize(295, 22);
  AdjustFormThroughCoreServices(this);
  // Centred on the program's main window, whichever window reports progress.
  QWidget* main = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
      main = w;
      break;
    }
  if (!main && owner) main = owner->window();
  const QRect area = main ? main->frameGeometry()
                          : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                              : QRect(0, 0, 800, 600));
  move(area.center() - QPoint(width() / 2, height() / 2));
}

TFilterProgressForm::~TFilterProgressForm() {
  if (FilterProgressForm == this) FilterProgressForm = nullptr;
}

void TFilterProgressForm::closeEvent(QCloseEvent* event) {
  if (FilterProgressForm == this) FilterProgressForm = nullptr;
  QWidget::closeEvent(event);
}

TFilterProgressForm* TFilterProgressForm::ShowProgressWindow(QWidget* owner) {
  if (!FilterProgressForm) FilterProgressForm = new TFilterProgressForm(owner);
  FilterProgressForm->show();
  return FilterProgressForm;
}

void TFilterProgressForm::SetProgress(int done, int total) {
  ProgressBar1->setMinimum(0);
  ProgressBar1->setMaximum(total);
  ProgressBar1->setValue(done);
  // The program's pending repaints are carried out, this window's included,
  // while the caller keeps the thread busy; input stays queued.
  if (isVisible()) update();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
