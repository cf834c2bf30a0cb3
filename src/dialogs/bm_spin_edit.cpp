/*
 * A numeric line edit with up and down arrow buttons, a coloured gauge strip along its bottom
 * edge, and a pop-up track bar opened from a drop button. The text holds the value. ParseSpinText
 * reads it and FormatSpinValue writes it. SetValue clamps the value, shows it and, if the value
 * changed, calls ValueChanged, which repaints the gauge, syncs the track bar and fires OnChange.
 * The gauge and the pop-up take their ranges from the edit. Dragging on either sends values
 * through Snapped and SetValue, and a release on either calls OnButtonMouseUP.
 */
#include "dialogs/bm_spin_edit.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dialogs/control_colors.h"
#include "imaging/value_conversions.h"
#include "platform/text_utils.h"

namespace {

constexpr int kFrame = 2;          // the edit's frame
constexpr int kUpDownWidth = 13;   // the arrow buttons
constexpr int kDropWidth = 13;     // the track bar button
constexpr int kTrackMax = 1000;    // track bar positions
constexpr int kPopupBorder = 4;    // the pop-up panel's border

// Rounds (halves to even) a position that may lie far outside any widget.
int RoundPosition(double v) {
  // A NaN fails v == v and gives 0. Clamping to plus or minus 1e9 keeps the value inside int
  // before it is rounded.
  if (!(v == v)) return 0;
  return Round(std::clamp(v, -1e9, 1e9));
}

// Only spaces and tabs are removed, from both ends; other whitespace stays.
std::string Trim(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// One gauge colour channel: begin + B * (end - begin) / 256, the division
// truncating toward zero.
int GaugeChannel(int begin, int end, int b) { return std::clamp(begin + b * (end - begin) / 256, 0, 255); }

}  // namespace

namespace {

// A byte that continues a UTF-8 character: the text counts characters, not
// bytes, so an "ä" is one odd character like an "a".
bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The text is cut before the unit when the unit comes after at least two characters, else at the
// first space. Spaces and UTF-8 continuation bytes are then dropped, and any character that is not
// a digit or '-' becomes '.'. For example, "12,5 px" with unit "px" is cut to "12,5", becomes
// "12.5" and gives 12.5. Text that from_chars cannot read completely, such as one with two points,
// gives nullopt.
std::optional<double> ParseSpinText(const std::string& text, const std::string& unit) {
  std::string s = text;
  const size_t at = unit.empty() ? std::string::npos : s.find(unit);
  const auto charsBefore = [&s](size_t end) {
    return std::count_if(s.begin(), s.begin() + std::ptrdiff_t(end), [](char c) { return !ContinuationByte(c); });
  };
  if (at != std::string::npos && charsBefore(at) >= 2) {
    s = Trim(s.substr(0, at));
  } else {
    const size_t space = s.find(' ');
    if (space != std::string::npos) s = s.substr(0, space);
  }
  // An empty text or a lone minus reads as 0, not as unreadable.
  if (s.empty() || s == "-") return 0.0;
  std::string n;
  for (char c : s) {
    if (c == ' ' || ContinuationByte(c)) continue;
    n += std::isdigit(static_cast<unsigned char>(c)) || c == '-' ? c : '.';
  }
  if (n.empty()) return 0.0;
  // ".5" becomes "0.5" and "5." becomes "5.0".
  if (n.front() == '.') n.insert(n.begin(), '0');
  if (n.back() == '.') n += '0';
  double v = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v, std::chars_format::fixed);
  // Callers substitute MinValue for nullopt.
  if (ec != std::errc() || end != n.data() + n.size()) return std::nullopt;
  return v;
}

namespace {

// `value` with `decimals` decimals, an exact half rounded away from zero
// (2.5 gives 3), worked out on the value's exact decimal expansion.
std::string FixedHalfAway(double value, int decimals) {
  // The value is printed with 25 more decimals than kept, and the first dropped digit decides the
  // rounding. For example, 2.5 with 0 decimals prints "2.5000…"; the '5' rounds up, and "2"
  // becomes "3".
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 25, std::fabs(value));
  std::string s = buf;
  const size_t dot = s.find('.');
  const bool up = s[dot + size_t(decimals) + 1] >= '5';
  s.resize(decimals > 0 ? dot + size_t(decimals) + 1 : dot);
  // The carry runs right to left and skips the point. For example, 9.96 with 1 decimal is cut to
  // "9.9", the carry turns it into "0.0", and a '1' is put in front, giving "10.0".
  if (up) {
    int i = int(s.size()) - 1;
    for (; i >= 0; --i) {
      if (s[size_t(i)] == '.') continue;
      if (s[size_t(i)] < '9') {
        ++s[size_t(i)];
        break;
      }
      s[size_t(i)] = '0';
    }
    if (i < 0) s.insert(s.begin(), '1');
  }
  // signbit also catches -0.0, which therefore comes out as "-0".
  if (std::signbit(value)) s.insert(s.begin(), '-');
  return s;
}

// Only a text with a decimal point is shortened. "12.500" gives "12.5" and "3.000" gives "3".
std::string StripTrailingZeros(std::string t) {
  if (t.find('.') == std::string::npos) return t;
  while (t.size() > 1 && t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

}  // namespace

// A precision of 0 or more gives fixed decimals. A negative precision means automatic: magnitudes
// of 1e4 or more are rounded to whole numbers, others to four significant digits.
std::string FormatSpinValue(double value, int precision, const std::string& unit, char separator) {
  std::string s;
  if (!std::isfinite(value)) {
    s = FloatToStrDot(value);  // "INF", "-INF", "NAN": no digits to round
  } else if (precision >= 0) {
    s = FixedHalfAway(value, precision);
  } else if (std::fabs(value) >= 1e4) {
    s = FixedHalfAway(value, 0);
  } else if (value == 0) {
    s = "0";
  } else {
    // Four significant digits, small values too, in plain decimals: the
    // reader takes no exponent.
    const int whole = int(std::floor(std::log10(std::fabs(value)))) + 1;
    // For example, 123.456 has whole = 3, so it keeps 1 decimal and gives "123.5". 12.5 gets 2
    // decimals, "12.50", which is stripped to "12.5".
    s = StripTrailingZeros(FixedHalfAway(value, std::max(0, 4 - whole)));
  }
  if (s == "-0") s = "0";
  // Only the first point is replaced, and FixedHalfAway writes at most one.
  if (separator != '.')
    if (const size_t dot = s.find('.'); dot != std::string::npos) s[dot] = separator;
  if (!unit.empty()) s += " " + unit;
  return s;
}

// ---------------------------------------------------------------- gauge

TBMAGauge::TBMAGauge(TBMSpinEdit* edit) : QWidget(edit), edit_(edit) { setCursor(Qt::ArrowCursor); }

// Paints the gauge into an image: the Base colour, then a bar, then a border. With no centre, the
// bar runs from x = 1 to the value's position. When the centre lies strictly inside the range, the
// bar runs between the centre and the value.
QImage TBMAGauge::Render() const {
  const int W = std::max(width(), 0), H = std::max(height(), 0);
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(edit_->palette().color(QPalette::Base));
  if (W < 2 || H < 2) return img;
  QPainter p(&img);
  double gmin, gmax;
  edit_->GaugeRange(gmin, gmax);
  // A range of no width (or a reversed one) is taken as 100 wide.
  const double range = gmax - gmin > 0 ? gmax - gmin : 100;
  {
    const double value = edit_->ValueOfText(), centre = edit_->GaugeAroundCenter();
    const int w = W - 1;
    // For example, with range 0..100 and W = 101, w = 100, and a value of 50 is placed at round(50
    // * 100 / 100 + 1) = 51.
    const auto pos = [&](double v) { return std::min(w, RoundPosition((v - gmin) * w / range + 1)); };
    const bool centred = centre > gmin && centre < gmax;
    int from = 1, to = pos(value), b;
    if (centred) {
      from = std::min(pos(centre), to);
      to = std::max(pos(centre), to);
      // b is measured over the half on the value's side, so the end colour is reached at either
      // limit.
      b = value >= centre ? RoundPosition((value - centre) * 256 / (gmax - centre) + 1)
                          : RoundPosition((centre - value) * 256 / (centre - gmin) + 1);
    } else {
      // For example, value 50 in 0..100 gives b = round(129) = 129, so each channel lies about
      // halfway between the begin and end colours.
      b = RoundPosition((value - gmin) * 256 / range + 1);
    }
    // Past 257 the colour would run beyond the end colour.
    b = std::clamp(b, 0, 257);
    const TColor c0 = edit_->GuageBeginColor(), c1 = edit_->GuageEndColor();
    const QColor bar(GaugeChannel(GetRValue(c0), GetRValue(c1), b), GaugeChannel(GetGValue(c0), GetGValue(c1), b),
                     GaugeChannel(GetBValue(c0), GetBValue(c1), b));
    from = std::max(from, 1);
    to = std::min(to, W - 1);
    if (to > from) p.fillRect(from, 1, to - from, H - 2, bar);
    if (centred) {
      const int cx = pos(centre);
      // The centre is drawn as a one-pixel line only when it falls inside the border.
      if (cx >= 1 && cx < W - 1) p.fillRect(cx, 1, 1, H - 2, ToQColor(DesktopColor(TDesktopColor::WindowFrame)));
    }
  }
  // The border is drawn last, over the bar's edges.
  p.setPen(ToQColor(DesktopColor(TDesktopColor::BtnFace)));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, W - 1, H - 1);
  return img;
}

// The inverse of the bar's placement, snapped. For example, with span 100 and range 0..100, x = 49
// gives 50. x of 0 or less gives gmin, and no upper clamp is applied here; SetValue applies it.
double TBMAGauge::ValueAt(int x) const {
  double gmin, gmax;
  edit_->GaugeRange(gmin, gmax);
  const double range = gmax - gmin > 0 ? gmax - gmin : 100;
  const int span = width() - 2;
  if (span <= 0 || x + 1 <= 1) return gmin;
  return edit_->Snapped(gmin + range * (x + 1) / span);
}

void TBMAGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

// A left press starts tracking, so mouse moves keep setting the value until the left button is
// released.
void TBMAGauge::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  tracking_ = true;
  edit_->setFocus(Qt::MouseFocusReason);
  edit_->deselect();
  edit_->SetValue(ValueAt(event->position().toPoint().x()));
}

void TBMAGauge::mouseMoveEvent(QMouseEvent* event) {
  if (tracking_) edit_->SetValue(ValueAt(event->position().toPoint().x()));
}

void TBMAGauge::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_ || event->button() != Qt::LeftButton) return;
  tracking_ = false;
  const QPoint p = event->position().toPoint();
  // The release hands on gauge-local coordinates.
  edit_->GaugeReleased(p.x(), p.y());
}

// ---------------------------------------------------------------- track bar

QRect TTrackSlider::ThumbRectAt(int position) const {
  // Asks the style where the handle would be at a given position, without moving the slider.
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  opt.sliderPosition = position;
  opt.sliderValue = position;
  return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect TTrackSlider::ThumbRect() const { return ThumbRectAt(sliderPosition()); }

// Projects the point onto the line between the thumb centres at the minimum and the maximum,
// giving 0 at one end and 1 at the other. A zero-length axis gives 0.
double TTrackSlider::FractionAt(QPoint p) const {
  const QPointF low = QRectF(ThumbRectAt(minimum())).center(), high = QRectF(ThumbRectAt(maximum())).center();
  const QPointF axis = high - low;
  const double length2 = axis.x() * axis.x() + axis.y() * axis.y();
  if (length2 <= 0) return 0;
  const QPointF d = QPointF(p) - low;
  return std::clamp((d.x() * axis.x() + d.y() * axis.y()) / length2, 0.0, 1.0);
}

TPopupForm::TPopupForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  // The pop-up neither activates nor takes focus, so the edit keeps the focus while the track bar
  // is shown.
  setAttribute(Qt::WA_ShowWithoutActivating);
  panel_ = new QFrame(this);
  panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel_->setLineWidth(2);
  trackBar_ = new TTrackSlider(Qt::Horizontal, panel_);
  trackBar_->setRange(0, kTrackMax);
  trackBar_->setTickInterval(50);
  trackBar_->setTickPosition(QSlider::TicksAbove);
  trackBar_->setFocusPolicy(Qt::NoFocus);
  SetOrientation(trHorizontal, 150);
}

void TPopupForm::SetOrientation(TTrackBarOrientation orientation, int length) {
  const bool horizontal = orientation == trHorizontal;
  trackBar_->setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
  trackBar_->setTickPosition(QSlider::TicksAbove);  // above, or left when vertical
  const QSize hint = trackBar_->sizeHint();
  // The thickness comes from the slider's size hint plus the border on both sides; length sets the
  // extent along the axis.
  const int across = (horizontal ? hint.height() : hint.width()) + 2 * kPopupBorder;
  const QSize size = horizontal ? QSize(length, across) : QSize(across, length);
  resize(size);
  panel_->setGeometry(0, 0, size.width(), size.height());
  trackBar_->setGeometry(kPopupBorder, kPopupBorder, size.width() - 2 * kPopupBorder,
                         size.height() - 2 * kPopupBorder);
}

// ---------------------------------------------------------------- spin edit

TBMSpinEdit::TBMSpinEdit(QWidget* parent) : QLineEdit(parent), beginColor_(DesktopColor(TDesktopColor::Highlight)) {
  // The panel on the right holds the arrow buttons and the drop button, on a BtnFace background.
  panel_ = new QWidget(this);
  panel_->setAutoFillBackground(true);
  {
    QPalette p = panel_->palette();
    p.setColor(QPalette::Window, ToQColor(DesktopColor(TDesktopColor::BtnFace)));
    panel_->setPalette(p);
  }
  // The arrow over the whole control, the value text included.
  setCursor(Qt::ArrowCursor);
  panel_->setCursor(Qt::ArrowCursor);
  const auto arrow = [this](Qt::ArrowType type) {
    auto* b = new QToolButton(panel_);
    b->setArrowType(type);
    // A held arrow button repeats its click, stepping the value repeatedly.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  up_ = arrow(Qt::UpArrow);
  down_ = arrow(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { UpClick(); });
  connect(down_, &QToolButton::clicked, this, [this] { DownClick(); });
  drop_ = new QToolButton(panel_);
  drop_->setArrowType(Qt::DownArrow);
  drop_->setFocusPolicy(Qt::NoFocus);
  // The drop button's mouse events are handled in eventFilter, which drives the pop-up track bar.
  drop_->installEventFilter(this);
  gauge_ = new TBMAGauge(this);
  popup_ = new TPopupForm(this);

  connect(this, &QLineEdit::textEdited, this, [this] { TextEdited(); });
  ShowValue(0);
  setMinimumHeight(minimumSizeHint().height());
  resize(sizeHint());
  LayOut();
}

// Re-clamps the shown value to the new limit through SetValue, which may fire OnChange.
void TBMSpinEdit::SetMinValue(double v) {
  if (v == minValue_) return;
  minValue_ = v;
  SetValue(ValueOfText());
  gauge_->update();
}

void TBMSpinEdit::SetMaxValue(double v) {
  if (v == maxValue_) return;
  maxValue_ = v;
  SetValue(ValueOfText());
  gauge_->update();
}

// Unlike ValueOfText, this rewrites the text: an empty text becomes "0", and an unreadable one
// shows MinValue.
double TBMSpinEdit::Value() {
  if (text().isEmpty()) {
    ShowValue(0);
    return 0;
  }
  if (const std::optional<double> v = ParseSpinText(text().toStdString(), valueUnit_)) return *v;
  ShowValue(minValue_);
  return minValue_;
}

double TBMSpinEdit::ValueOfText() const {
  if (text().isEmpty()) return 0;
  return ParseSpinText(text().toStdString(), valueUnit_).value_or(minValue_);
}

void TBMSpinEdit::SetValue(double v) {
  // Equal MinValue and MaxValue mean no limits.
  if (minValue_ != maxValue_) {
    if (v < minValue_)
      v = minValue_;
    else if (v > maxValue_)
      v = maxValue_;
  }
  const double previous = ValueOfText();
  ShowValue(v);
  // previous is read from the text before it is rewritten, so OnChange fires only when the value
  // differs.
  if (v != previous) ValueChanged();
}

void TBMSpinEdit::ShowValue(double v) {
  // setText does not count as an edit, so no TextEdited runs.
  // Written with the user's decimal separator; the reader takes any.
  setText(QString::fromStdString(FormatSpinValue(v, precision_, valueUnit_, UserDecimalSeparator())));
}

void TBMSpinEdit::ValueChanged() {
  gauge_->update();
  SyncTrackBar();
  if (OnChange) OnChange(*this);
}

void TBMSpinEdit::TextEdited() {
  const std::string t = text().toStdString();
  // With a unit set, a text ending in a digit is rewritten so the unit comes back; the caret keeps
  // its place, or the end of the shorter text.
  if (!valueUnit_.empty() && !t.empty() && std::isdigit(static_cast<unsigned char>(t.back()))) {
    // The text's value, as reading it gives: MinValue for a text that is no
    // number.
    const int caret = cursorPosition();
    ShowValue(ParseSpinText(t, valueUnit_).value_or(minValue_));
    setCursorPosition(std::min(caret, int(text().size())));
  }
  gauge_->update();
  SyncTrackBar();
  // Fires on every edit, even when the value is unchanged.
  if (OnChange) OnChange(*this);
}

void TBMSpinEdit::SetValueUnit(const std::string& unit) {
  // The value is read with the old unit and shown again with the new one.
  const double v = ValueOfText();
  valueUnit_ = unit;
  ShowValue(v);
}

void TBMSpinEdit::SetPrecision(int precision) {
  const double v = ValueOfText();
  // -1 selects automatic digits in FormatSpinValue.
  precision_ = std::clamp(precision, -1, 6);
  ShowValue(v);
}

void TBMSpinEdit::SetGaugeMinValue(double v) {
  gaugeMin_ = v;
  gauge_->update();
}

void TBMSpinEdit::SetGaugeMaxValue(double v) {
  gaugeMax_ = v;
  gauge_->update();
}

void TBMSpinEdit::SetGaugeAroundCenter(double v) {
  gaugeCenter_ = v;
  gauge_->update();
}

void TBMSpinEdit::SetGuageBeginColor(TColor c) {
  beginColor_ = c;
  gauge_->update();
}

void TBMSpinEdit::SetGuageEndColor(TColor c) {
  endColor_ = c;
  gauge_->update();
}

void TBMSpinEdit::SetGuageHeight(int h) {
  gaugeHeight_ = h;
  setMinimumHeight(minimumSizeHint().height());
  LayOut();
}

void TBMSpinEdit::SetTrackBarWidth(int w) { trackBarWidth_ = std::clamp(w, 50, 300); }

void TBMSpinEdit::SetTrackBarOrientation(TTrackBarOrientation o) {
  orientation_ = o;
  drop_->setArrowType(o == trHorizontal ? Qt::DownArrow : Qt::LeftArrow);
  popup_->SetOrientation(o, trackBarWidth_);
}

void TBMSpinEdit::SetTrackBarEnabled(bool enabled) {
  trackBarEnabled_ = enabled;
  LayOut();
}

void TBMSpinEdit::SetEditorEnabled(bool enabled) {
  editorEnabled_ = enabled;
  setReadOnly(readOnly_ || !editorEnabled_);
}

void TBMSpinEdit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  setReadOnly(readOnly_ || !editorEnabled_);
}

void TBMSpinEdit::GaugeRange(double& gmin, double& gmax) const {
  gmin = gaugeMin_;
  gmax = gaugeMax_;
  // Gauge limits that are both 0 mean the gauge uses MinValue..MaxValue.
  if (gmin == 0 && gmax == 0) {
    gmin = minValue_;
    gmax = maxValue_;
  }
}

void TBMSpinEdit::UpClick() {
  // For example, with maximum 10 and increment 1, 7 steps to 8, but 8 gives 9, which is not below
  // 9, so it jumps to 10.
  double v = Value() + increment_;
  // The step that reaches the last increment below the maximum goes to the
  // maximum itself.
  if (!(v < maxValue_ - increment_)) v = maxValue_;
  SetValue(v);
  AfterArrow();
}

void TBMSpinEdit::DownClick() {
  const double v = Value();
  // By the same rule, any value at or below MinValue + Increment steps down to MinValue.
  SetValue(v <= minValue_ + increment_ ? minValue_ : v - increment_);
  AfterArrow();
}

void TBMSpinEdit::AfterArrow() {
  setFocus(Qt::OtherFocusReason);
  if (autoSelect_) selectAll();
  gauge_->update();
}

void TBMSpinEdit::GaugeReleased(int x, int y) {
  if (autoSelect_) selectAll();
  if (OnButtonMouseUP) OnButtonMouseUP(*this, Qt::LeftButton, Qt::NoModifier, x, y);
}

double TBMSpinEdit::Snapped(double v) const {
  // The nearest multiple of IncrementGauge; zero or a negative step leaves the value as it is.
  return incrementGauge_ > 0 ? std::nearbyint(v / incrementGauge_) * incrementGauge_ : v;
}

void TBMSpinEdit::SyncTrackBar() {
  if (!popup_->isVisible()) return;
  // A range of no width (equal limits: no limits) or a reversed one counts as
  // 100 wide, as on the gauge.
  const double range = maxValue_ - minValue_ > 0 ? maxValue_ - minValue_ : 100;
  // For example, with range 0..50, a value of 25 puts the thumb at 25 * 1000 / 50 = 500.
  const int pos = std::clamp(RoundPosition((ValueOfText() - minValue_) * kTrackMax / range), 0, kTrackMax);
  popup_->TrackBar()->setValue(pos);
}

void TBMSpinEdit::StartTrack(QPoint globalPress) {
  if (!trackBarEnabled_) return;
  tracking_ = true;
  popup_->SetOrientation(orientation_, trackBarWidth_);
  popup_->move(orientation_ == trHorizontal ? drop_->mapToGlobal(QPoint(0, drop_->height()))
                                            : drop_->mapToGlobal(QPoint(drop_->width(), 0)));
  // The pop-up is shown before SyncTrackBar, which does nothing while it is hidden; the thumb
  // position read next depends on that sync.
  popup_->show();
  SyncTrackBar();
  // The thumb comes to lie under the pointer, so pressing alone changes
  // nothing and the drag moves the thumb from where it is.
  TTrackSlider* bar = popup_->TrackBar();
  const QPoint thumb = bar->mapToGlobal(bar->ThumbRect().center());
  popup_->move(popup_->pos() + (globalPress - thumb));
  setFocus(Qt::OtherFocusReason);
  drop_->setDown(true);
}

void TBMSpinEdit::Track(QPoint global) {
  TTrackSlider* bar = popup_->TrackBar();
  // With MinValue equal to MaxValue, every fraction gives MinValue.
  const double f = bar->FractionAt(bar->mapFromGlobal(global));
  SetValue(Snapped(minValue_ + (maxValue_ - minValue_) * f));
}

void TBMSpinEdit::EndTrack(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint local) {
  tracking_ = false;
  popup_->hide();
  drop_->setDown(false);
  if (autoSelect_) selectAll();
  if (OnButtonMouseUP) OnButtonMouseUP(*this, button, modifiers, local.x(), local.y());
}

bool TBMSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == drop_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) StartTrack(m->globalPosition().toPoint());
        // Drop button events are consumed, so the button's own click handling never runs; double
        // clicks are dropped as well.
        return true;
      }
      case QEvent::MouseMove:
        if (tracking_) Track(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (tracking_ && m->button() == Qt::LeftButton) EndTrack(m->button(), m->modifiers(), m->position().toPoint());
        return true;
      }
      case QEvent::MouseButtonDblClick:
        return true;
      default:
        break;
    }
  }
  // Events for other watched objects take the line edit's normal path.
  return QLineEdit::eventFilter(watched, event);
}

void TBMSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    UpClick();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Down) {
    DownClick();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TBMSpinEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // After the press that gave the focus has placed the caret.
  if (autoSelect_) QTimer::singleShot(0, this, [this] {
      if (hasFocus()) selectAll();
    });
}

void TBMSpinEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Leaving the edit normalises the text through Value and SetValue. It is skipped when a pop-up
  // took the focus or a track bar drag is under way.
  if (event->reason() != Qt::PopupFocusReason && !tracking_) SetValue(Value());
}

void TBMSpinEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    setMinimumHeight(minimumSizeHint().height());
    LayOut();
  }
}

QSize TBMSpinEdit::minimumSizeHint() const {
  // The quarter comes from the smaller of the system's and the control's
  // text, so a large font does not add a large margin too.
  const int text = fontMetrics().height();
  const int system = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
  // For example, text and system heights of 16 and a gauge height of 4 give 16 + 4 + 4 + 4 + 3 =
  // 31.
  const int h = std::max(0, text + std::min(system, text) / 4 + 4 + gaugeHeight_ + 3);
  // The width fits the arrow and drop buttons, their gaps, the frame and 16 pixels of text.
  return {kUpDownWidth + kDropWidth + 3 + 2 * kFrame + 16, h};
}

QSize TBMSpinEdit::sizeHint() const { return {121, minimumSizeHint().height()}; }

void TBMSpinEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  LayOut();
}

void TBMSpinEdit::LayOut() {
  // Places inside the frame, counted from the control's own height: the
  // panel reaches one row into the gauge's top line.
  const int gaugeStrip = gaugeHeight_ + 2;
  const int dropWidth = trackBarEnabled_ ? kDropWidth : 0;
  const int panelWidth = kUpDownWidth + dropWidth + 3;
  const int clientWidth = std::max(0, width() - 2 * kFrame);
  // For example, a height of 31 with a gauge height of 4 gives a 23-pixel panel from y = 2 to 25.
  // The gauge starts at 2 + 31 - 9 = 24 and is 6 high.
  const int panelHeight = std::max(0, height() - gaugeHeight_ - 4);
  panel_->setGeometry(width() - kFrame - panelWidth, kFrame, panelWidth, panelHeight);
  const int buttons = std::max(0, panelHeight - 2);
  up_->setGeometry(1, 1, kUpDownWidth, buttons / 2);
  // The odd pixel goes to the down button: 21 pixels split into 10 and 11.
  down_->setGeometry(1, 1 + buttons / 2, kUpDownWidth, buttons - buttons / 2);
  drop_->setVisible(trackBarEnabled_);
  // With the track bar disabled, the drop button is hidden and 0 wide, and the panel narrows to
  // match.
  drop_->setGeometry(kUpDownWidth + 2, 1, dropWidth, buttons);
  gauge_->setGeometry(kFrame, kFrame + height() - gaugeHeight_ - 5, clientWidth, std::max(0, gaugeStrip));
  // The text has the whole inside, one pixel taller; the panel and the gauge
  // lie over it.
  setTextMargins(0, 0, 0, -1);
}
