#pragma once
// THSVBox: the colour picker of the Filters/Effects dialog and the Gradients
// window: a square of saturation (left to right) and value (bottom to top)
// for the present hue, and a hue strip beside it. A click or drag picks a
// colour and reports it through OnChange; setting the colour from code
// reports nothing.
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/types.h"

class THSVBox : public QWidget {
  Q_OBJECT
 public:
  explicit THSVBox(QWidget* parent = nullptr);

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  // Hue 0..359, saturation and value 0..255 of the present colour.
  int Hue() const { return hue_; }
  int Saturation() const { return saturation_; }
  int Value() const { return value_; }

  std::function<void()> OnChange;

  // The strip's width; the square fills the rest.
  static constexpr int kHueStripWidth = 16;
  static constexpr int kGap = 4;
  QSize sizeHint() const override { return {150, 130}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect SquareRect() const;
  QRect StripRect() const;
  void Pick(QPoint at, bool start);
  void TakeHsv();

  TColor color_ = 0;
  int hue_ = 0, saturation_ = 0, value_ = 0;
  int dragging_ = 0;  // 0 none, 1 the square, 2 the strip
};
