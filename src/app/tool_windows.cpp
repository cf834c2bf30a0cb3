#include "app/tool_windows.h"

#include <QHideEvent>

#include "app/form_scaling.h"
#include "app/settings.h"

TToolWindow::TToolWindow(const std::string& name, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Tool) {
  setObjectName(QString::fromStdString(name));
  setWindowTitle(caption);
}

void TToolWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    WriteSettingInteger(ClassSection(), "xpos", x());
    WriteSettingInteger(ClassSection(), "ypos", y());
  }
  QWidget::hideEvent(event);
}

QPoint RememberedToolWindowPlace(const QWidget* window) {
  const std::string section = window->metaObject()->className();
  return QPoint(ReadSettingInteger(section, "xpos", window->x()), ReadSettingInteger(section, "ypos", window->y()));
}

namespace {
// Every tool window is created at its remembered place and scaled like any
// window of the program.
void PlaceNewToolWindow(QWidget* w, int width, int height) {
  w->resize(width, height);
  AdjustFormToScreen(w, 800, 600, true, false);
  w->move(RememberedToolWindowPlace(w));
}
}  // namespace

TRollUp::TRollUp(QWidget* owner) : TToolWindow("RollUp", "Tools:", owner) { PlaceNewToolWindow(this, 190, 420); }

TForm22::TForm22(QWidget* owner) : TToolWindow("Form22", "Layers:", owner) { PlaceNewToolWindow(this, 200, 380); }

Tgradientform::Tgradientform(QWidget* owner) : TToolWindow("gradientform", "Gradients:", owner) {
  PlaceNewToolWindow(this, 260, 200);
}

Tform18::Tform18(QWidget* owner) : TToolWindow("form18", "Texture :", owner) { PlaceNewToolWindow(this, 220, 260); }
