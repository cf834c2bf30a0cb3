#include "platform/ui/filter_progress_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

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
  layout->addWidget(ProgressBar1);
  setFixedSize(295, 22);
  const QRect area = owner ? owner->window()->frameGeometry()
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
  // A synchronous paint of this window alone; no event loop runs here.
  if (isVisible()) repaint();
}
