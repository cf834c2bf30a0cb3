#include "batch/batch_window_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

void SetUpBatchOptionWindow(QDialog* window, const QString& caption) {
  window->setWindowTitle(caption);
  window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  window->setModal(true);
}

QHBoxLayout* BatchButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  if (buttons.size() > 0) (*buttons.begin())->setDefault(true);
  return row;
}
