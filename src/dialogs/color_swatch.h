#pragma once
// TColorSwatch: a small rectangle filled with a colour (the dialogs' "Shape"
// controls). It reports mouse releases, so a dialog can open the colour
// dialog or a menu on it.
#include <QWidget>
#include <functional>

#include "platform/types.h"

class TColorSwatch : public QWidget {
  Q_OBJECT
 public:
  explicit TColorSwatch(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  std::function<void(Qt::MouseButton button, QPoint globalPos)> OnMouseUp;
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor color_ = 0;
};
