#pragma once
// TBMSpinEdit: a numeric edit for floating-point values with an optional unit
// ("12.50 px"), up and down arrows, a thin gauge under the text that shows
// where the value lies in its range (a click or drag on it sets the value),
// and a button that drops down a track bar for coarse setting while the
// mouse button is held. TBMAGauge is the gauge and TPopupForm the track
// bar's pop-up window.
//
// Numbers are shown and read with "." as the decimal separator; the reader
// also takes any other character for it.
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

class QFrame;
class QToolButton;
class TBMSpinEdit;

enum TTrackBarOrientation { trHorizontal, trVertical };

// The number of a spin edit's text (see TBMSpinEdit::Value): the unit cut
// off, blanks removed, odd characters read as the decimal separator. An empty
// text or "-" is 0; nothing when the rest is not a number.
std::optional<double> ParseSpinText(const std::string& text, const std::string& unit);
// A value as the spin edit shows it: `precision` decimals (-1: up to four
// significant digits, never in exponent form), then " " and the unit when
// there is one.
std::string FormatSpinValue(double value, int precision, const std::string& unit, char separator = '.');

// The gauge under the spin edit's text.
class TBMAGauge : public QWidget {
 public:
  explicit TBMAGauge(TBMSpinEdit* edit);

  // The gauge as it paints itself.
  QImage Render() const;
  // The value a press or drag at gauge position x sets.
  double ValueAt(int x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TBMSpinEdit* edit_;
  bool tracking_ = false;
};

// The track bar's slider, with its geometry for the drag that drives it.
class TTrackSlider : public QSlider {
 public:
  using QSlider::QSlider;
  // Where along the channel a point lies (slider coordinates): 0 with the
  // thumb's centre at the low end, 1 at the high end, clamped to 0..1.
  double FractionAt(QPoint p) const;
  // The thumb at the present position.
  QRect ThumbRect() const;

 private:
  QRect ThumbRectAt(int position) const;
};

// The track bar's pop-up: a small top-most window that does not take the
// input focus, with a bordered panel holding the slider.
class TPopupForm : public QWidget {
 public:
  explicit TPopupForm(QWidget* owner);
  TTrackSlider* TrackBar() const { return trackBar_; }
  void SetOrientation(TTrackBarOrientation orientation, int length);

 private:
  QFrame* panel_;
  TTrackSlider* trackBar_;
};

class TBMSpinEdit : public QLineEdit {
 public:
  explicit TBMSpinEdit(QWidget* parent = nullptr);

  double MinValue() const { return minValue_; }
  void SetMinValue(double v);
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double v);
  // Reading parses the text: an empty text becomes the text of 0, a text
  // that does not parse becomes the text of MinValue, and that is returned.
  double Value();
  // The text's value without changing the text (MinValue when it does not
  // parse).
  double ValueOfText() const;
  // Clamped to [MinValue, MaxValue] unless they are equal; OnChange fires
  // when the value changes.
  void SetValue(double v);
  double Increment() const { return increment_; }
  void SetIncrement(double v) { increment_ = v; }
  const std::string& ValueUnit() const { return valueUnit_; }
  void SetValueUnit(const std::string& unit);
  // -1 .. 6 decimals (-1: up to four significant digits).
  int Precision() const { return precision_; }
  void SetPrecision(int precision);

  // Range of the gauge (both 0: MinValue..MaxValue), a centre from which the
  // bar grows both ways when it lies inside the range, and the step the
  // gauge and track bar snap to (0: free).
  double GaugeMinValue() const { return gaugeMin_; }
  void SetGaugeMinValue(double v);
  double GaugeMaxValue() const { return gaugeMax_; }
  void SetGaugeMaxValue(double v);
  double GaugeAroundCenter() const { return gaugeCenter_; }
  void SetGaugeAroundCenter(double v);
  double IncrementGauge() const { return incrementGauge_; }
  void SetIncrementGauge(double v) { incrementGauge_ = v; }
  TColor GuageBeginColor() const { return beginColor_; }
  void SetGuageBeginColor(TColor c);
  TColor GuageEndColor() const { return endColor_; }
  void SetGuageEndColor(TColor c);
  int GuageHeight() const { return gaugeHeight_; }
  void SetGuageHeight(int h);

  // 50 .. 300 pixels.
  int TrackBarWidth() const { return trackBarWidth_; }
  void SetTrackBarWidth(int w);
  TTrackBarOrientation TrackBarOrientation() const { return orientation_; }
  void SetTrackBarOrientation(TTrackBarOrientation o);
  // The drop-down button shows only when enabled.
  bool TrackBarEnabled() const { return trackBarEnabled_; }
  void SetTrackBarEnabled(bool enabled);

  // Typing into the edit (arrows still work when off).
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool enabled);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }

  // One arrow step up or down.
  void UpClick();
  void DownClick();

  // The range and gauge the gauge paints: (gmin, gmax).
  void GaugeRange(double& gmin, double& gmax) const;

  std::function<void(TBMSpinEdit&)> OnChange;
  // The gauge or the track bar was released: button, modifiers and position.
  std::function<void(TBMSpinEdit&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnButtonMouseUP;

  // The parts, for tests.
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }
  QToolButton* DropButton() const { return drop_; }
  TBMAGauge* Gauge() const { return gauge_; }
  TPopupForm* Popup() const { return popup_; }
  QWidget* ButtonPanel() const { return panel_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TBMAGauge;

  void LayOut();
  void ShowValue(double v);
  void TextEdited();
  void ValueChanged();
  void AfterArrow();
  void GaugeReleased(int x, int y);
  double Snapped(double v) const;
  // The track bar follows the value while its pop-up is shown.
  void SyncTrackBar();
  void StartTrack(QPoint globalPress);
  void Track(QPoint global);
  void EndTrack(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint local);

  QWidget* panel_;
  QToolButton* up_;
  QToolButton* down_;
  QToolButton* drop_;
  TBMAGauge* gauge_;
  TPopupForm* popup_;

  double minValue_ = 0, maxValue_ = 100, increment_ = 1;
  std::string valueUnit_;
  int precision_ = 2;
  double gaugeMin_ = 0, gaugeMax_ = 0, gaugeCenter_ = 0, incrementGauge_ = 0;
  TColor beginColor_;
  TColor endColor_ = clRed;
  int gaugeHeight_ = 5;
  int trackBarWidth_ = 150;
  TTrackBarOrientation orientation_ = trHorizontal;
  bool trackBarEnabled_ = true;
  bool editorEnabled_ = true;
  bool readOnly_ = false;
  bool autoSelect_ = true;
  bool tracking_ = false;
};
