#include "dialogs/lslider.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <algorithm>

#include "dialogs/control_colors.h"
#include "platform/ui/message_box.h"

bool SliderChangingAllowed = true;

namespace {

QColor ShadowColor() { return QGuiApplication::palette().color(QPalette::Dark); }
QColor HighlightColor() { return QGuiApplication::palette().color(QPalette::Light); }

// A line from (x0, y0) to (x1, y1) without its last pixel.
void LineTo(QPainter& p, int x0, int y0, int x1, int y1) {
  if (x0 == x1 && y0 == y1) return;
  // Step back one pixel along the longer axis so the end pixel is left out.
  const int dx = x1 - x0, dy = y1 - y0;
  if (std::abs(dx) >= std::abs(dy))
    x1 -= dx > 0 ? 1 : -1;
  else
    y1 -= dy > 0 ? 1 : -1;
  p.drawLine(x0, y0, x1, y1);
}

// A bevelled frame `width` pixels thick inside (left, top, right, bottom):
// the top and left edges in one colour, the bottom and right ones in the other.
void Frame3D(QPainter& p, int left, int top, int right, int bottom, const QColor& topLeft, const QColor& bottomRight,
             int width) {
  --right;
  --bottom;
  for (int i = 0; i < width; ++i) {
    p.setPen(topLeft);
    LineTo(p, left, bottom, left, top);
    LineTo(p, left, top, right, top);
    p.setPen(bottomRight);
    LineTo(p, right, top, right, bottom);
    LineTo(p, right, bottom, left - 1, bottom);
    ++left;
    ++top;
    --right;
    --bottom;
  }
}

}  // namespace

TLSlider::TLSlider(QWidget* owner) : QWidget(owner) {
  setObjectName("LSlider");
  // Moves over the control arrive without a button too: each one brings a
  // position that a handler pushed out of the range back into it.
  setMouseTracking(true);
  timer_ = new QTimer(this);
  timer_->setInterval(90);
  connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  SliderChangingAllowed = true;
  SetDefaults();
}

TLSlider::~TLSlider() = default;

void TLSlider::SetDefaults() {
  resize(250, 32);
  sliderPos_ = 50;
  minValue_ = 0;
  maxValue_ = 100;
  sliderWidth_ = 8;
  sliderHeight_ = 15;
  units_ = 10;
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  panelWidth_ = 1;
  showUnits_ = true;
  autoSlider_ = true;
  showText_ = true;
  backColor_ = sliderColor_ = DesktopColor(TDesktopColor::BtnFace);
  useDefaultStyle_ = true;
}

void TLSlider::SetShowText(bool v) {
  showText_ = v;
  update();
}

void TLSlider::SetPanelState(TLsliderPanelState v) {
  panelState_ = v;
  update();
}

void TLSlider::SetPanelwidth(int v) {
  panelWidth_ = std::min<int>(uint8_t(v), 2);
  update();
}

void TLSlider::SetUseDefaultStyle(bool v) {
  useDefaultStyle_ = v;
  update();
}

void TLSlider::SetShowUnits(bool v) {
  showUnits_ = v;
  update();
}

void TLSlider::SetAutoSlider(bool v) {
  autoSlider_ = v;
  if (!v) return;
  sliderWidth_ = uint8_t(width() / 10);
  sliderHeight_ = uint8_t(height() / 8);
  update();
}

void TLSlider::SetSliderWidth(int v) {
  sliderWidth_ = uint8_t(std::min<int>(uint8_t(v), width() / 2));
  SetAutoSlider(false);
  update();
}

void TLSlider::SetSliderHeight(int v) {
  sliderHeight_ = uint8_t(std::min<int>(uint8_t(v), height() / 2));
  SetAutoSlider(false);
  update();
}

void TLSlider::SetUnits(int v) {
  const uint8_t units = uint8_t(v);
  if (units == 0)
    MessageDlg(kSliderUnitsMessage, mtError, mbOK);
  else
    units_ = units;
  update();
}

void TLSlider::SetSliderColor(TColor c) {
  sliderColor_ = c;
  update();
}

void TLSlider::SetBackColor(TColor c) {
  backColor_ = c;
  update();
}

void TLSlider::SetSliderPos(int v) {
  if (v < minValue_ || v > maxValue_) return;
  sliderPos_ = v;
  update();
}

void TLSlider::SetMaxValue(int v) {
  maxValue_ = v;
  if (sliderPos_ > v) sliderPos_ = v;
  update();
}

void TLSlider::SetMinValue(int v) {
  minValue_ = v;
  if (sliderPos_ < v) sliderPos_ = v;
  update();
}

void TLSlider::SetRange(int minValue, int maxValue) {
  SetMinValue(minValue);
  SetMaxValue(maxValue);
}

void TLSlider::ClampSliderPos() {
  if (sliderPos_ < minValue_) sliderPos_ = minValue_;
  if (sliderPos_ > maxValue_) sliderPos_ = maxValue_;
}

int TLSlider::PosToValue(int x) const {
  // A control exactly as wide as its thumb has no travel: dividing by it
  // would give an infinite value.
  const int span = width() - sliderWidth_;
  if (span == 0) return minValue_;
  const int64_t product = int64_t(x - sliderWidth_ / 2) * int64_t(maxValue_ - minValue_);
  return minValue_ + Round(double(product) / double(span));
}

int TLSlider::ValueToPos() const {
  if (maxValue_ - minValue_ <= 0) return 1;
  const double v = double(int64_t(width() - sliderWidth_) * int64_t(sliderPos_ - minValue_)) /
                   double(maxValue_ - minValue_);
  return uint16_t(Round(v) + sliderWidth_ / 2);
}

void TLSlider::TimerTick() { SliderChangingAllowed = true; }

QImage TLSlider::Render() {
  const int w = std::max(1, width()), h = std::max(1, height());
  if (autoSlider_) {
    sliderWidth_ = uint8_t(w / 10);
    sliderHeight_ = uint8_t(h / 5);
  }
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(ToQColor(backColor_));
  QPainter p(&image);
  const QColor shadow = ShadowColor(), light = HighlightColor();
  if (showUnits_ && units_ != 0) {
    // The font is taken, but no value labels are drawn whatever ShowText says.
    p.setFont(font());
    const int a = uint8_t(h / 5);
    for (int i = 0; i <= units_; ++i) {
      const int x = (w - sliderWidth_) * i / units_ + sliderWidth_ / 2;
      p.setPen(shadow);
      LineTo(p, x, a, x, 2 * a);
      p.setPen(light);
      LineTo(p, x + 1, a, x + 1, 2 * a);
    }
  }
  // Groove and thumb.
  const int b = std::min(w - sliderWidth_ / 2 - 1, ValueToPos());
  Frame3D(p, 4, sliderHeight_ / 2, w - 6, sliderHeight_ / 6 + 3, light, shadow, 1);
  const int half = sliderWidth_ / 2;
  const QPolygon thumb({QPoint(b + half, 0), QPoint(b - half, 0), QPoint(b - half, sliderHeight_),
                        QPoint(b + half, sliderHeight_)});
  p.setPen(QColor(170, 170, 170));
  p.setBrush(useDefaultStyle_ ? QColor(255, 255, 255) : ToQColor(sliderColor_));
  p.drawPolygon(thumb);
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(thumb);
  switch (panelState_) {
    case TLsliderPanelState::Lowered: Frame3D(p, 0, 0, w, h, shadow, light, panelWidth_); break;
    case TLsliderPanelState::Raised: Frame3D(p, 0, 0, w, h, light, shadow, panelWidth_); break;
    case TLsliderPanelState::Group:
      Frame3D(p, 0, 0, w, h, shadow, light, 1);
      Frame3D(p, 1, 1, w - 1, h - 1, light, shadow, 1);
      break;
    case TLsliderPanelState::InvGroup:
      Frame3D(p, 0, 0, w, h, light, shadow, 1);
      Frame3D(p, 1, 1, w - 1, h - 1, shadow, light, 1);
      break;
    case TLsliderPanelState::None:
    case TLsliderPanelState::PSSingle: break;
  }
  return image;
}

void TLSlider::paintEvent(QPaintEvent*) {
  // The whole picture is built off screen and copied in one draw.
  const QImage image = Render();
  QPainter p(this);
  p.drawImage(0, 0, image);
}

void TLSlider::PaintNow() { repaint(); }

void TLSlider::mousePressEvent(QMouseEvent* event) {
  MouseDown(int(event->position().x()), int(event->position().y()));
}

void TLSlider::mouseMoveEvent(QMouseEvent* event) { MouseMove(int(event->position().x())); }

void TLSlider::mouseReleaseEvent(QMouseEvent* event) { MouseUp(int(event->position().x())); }

void TLSlider::MouseDown(int x, int y) {
  if (dragging_) return;
  if (y > sliderHeight_ + sliderHeight_ / 2 || y < 0) return;
  const int centre = ValueToPos();
  if (x < centre - sliderWidth_ / 2 || x > centre + sliderWidth_ / 2) return;
  dragging_ = true;
}

void TLSlider::MouseMove(int x) {
  if (dragging_) {
    // A running timer keeps its beat: restarting it on every move would hold
    // the next tick off for as long as the hand keeps moving.
    if (!timer_->isActive()) timer_->start();
    sliderPos_ = std::max(std::min(PosToValue(x), maxValue_), minValue_);
    if (OnChanging && SliderChangingAllowed) {
      OnChanging(this, sliderPos_, 1);
      SliderChangingAllowed = false;
    }
  }
  ClampSliderPos();
  if (dragging_) PaintNow();
}

void TLSlider::MouseUp(int x) {
  timer_->stop();
  if (!dragging_) sliderPos_ += ValueToPos() < x ? 1 : -1;
  ClampSliderPos();
  PaintNow();
  if (OnChange)
    OnChange(this, sliderPos_, 1);
  else if (OnChanging)
    OnChanging(this, sliderPos_, 1);
  dragging_ = false;
}
