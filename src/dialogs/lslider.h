#pragma once
// TLSlider: the horizontal value slider of the main window, the tool windows
// and the image dialogs. A row of tick marks and a rectangular thumb over a
// thin groove; the thumb's pixel position maps to an integer in
// MinValue..MaxValue.
//
// Two events report changes. Both receive the slider's own position by
// reference, so a handler that stores a value there moves the slider:
// - OnChanging while the thumb is dragged, at most once per 90 ms: after it
//   fired, no slider fires it again until a slider's timer ticks (one flag,
//   SliderChangingAllowed, shared by every slider of the program);
// - OnChange once when the mouse button is released (OnChanging instead when
//   OnChange is not set).
// Setting the position from code fires nothing. There is no keyboard handling.
//
// Ranges are set minimum first, then maximum, then the position: SetSliderPos
// ignores a value outside the present range.
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/types.h"

class QTimer;

enum class TLsliderPanelState { None, PSSingle, Raised, Lowered, Group, InvGroup };

// The slider identifier passed with the events; a slider always passes 1.
using TSlider = int;
using TOnLsliderChanging = std::function<void(QObject* sender, int& lSlidePos, TSlider tWhichSlider)>;
using TOnLsliderChange = std::function<void(QObject* sender, int& lPosition, TSlider tWhichSlider)>;

// True when the next drag move may fire OnChanging. Set by every new slider
// and every timer tick, cleared when OnChanging fired.
extern bool SliderChangingAllowed;

// The message of SetUnits(0).
inline constexpr const char* kSliderUnitsMessage =
    "Sorry - At least one unit is necessary! Use ShowUnits() to disable units";

class TLSlider : public QWidget {
  Q_OBJECT
 public:
  explicit TLSlider(QWidget* owner = nullptr);
  ~TLSlider() override;

  TOnLsliderChanging OnChanging;
  TOnLsliderChange OnChange;

  // --- Properties
  bool ShowText() const { return showText_; }
  void SetShowText(bool v);
  TLsliderPanelState PanelState() const { return panelState_; }
  void SetPanelState(TLsliderPanelState v);
  int Panelwidth() const { return panelWidth_; }
  // The byte-sized properties (Panelwidth, SliderWidth, SliderHeight, Units)
  // keep the low byte of the value given, as a byte-sized property does.
  void SetPanelwidth(int v);  // values above 2 become 2
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; }
  bool UseDefaultStyle() const { return useDefaultStyle_; }
  void SetUseDefaultStyle(bool v);
  bool ShowUnits() const { return showUnits_; }
  void SetShowUnits(bool v);
  bool AutoSlider() const { return autoSlider_; }
  void SetAutoSlider(bool v);
  int SliderWidth() const { return sliderWidth_; }
  void SetSliderWidth(int v);  // at most Width div 2; switches AutoSlider off
  int SliderHeight() const { return sliderHeight_; }
  void SetSliderHeight(int v);  // at most Height div 2; switches AutoSlider off
  int Units() const { return units_; }
  void SetUnits(int v);  // 0 is refused with a message
  TColor SliderColor() const { return sliderColor_; }
  void SetSliderColor(TColor c);
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor c);
  int SliderPos() const { return sliderPos_; }
  void SetSliderPos(int v);  // ignored outside MinValue..MaxValue
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v);  // lowers the position to it
  int MinValue() const { return minValue_; }
  void SetMinValue(int v);  // raises the position to it
  // Sets both limits, minimum first; a position outside them is moved in.
  void SetRange(int minValue, int maxValue);

  // --- Operations
  void SetDefaults();
  void ClampSliderPos();
  // The value at pixel column x.
  int PosToValue(int x) const;
  // The thumb's centre in pixels (1 for an empty range).
  int ValueToPos() const;
  void TimerTick();
  bool Dragging() const { return dragging_; }
  QTimer* Timer() const { return timer_; }

  // The control as it paints itself (thumb size taken for the paint).
  QImage Render();

  QSize sizeHint() const override { return {250, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void MouseDown(int x, int y);
  void MouseMove(int x);
  void MouseUp(int x);
  void PaintNow();

  QTimer* timer_ = nullptr;
  bool showText_ = true;
  TLsliderPanelState panelState_ = TLsliderPanelState::None;
  int panelWidth_ = 1;
  bool transparent_ = false;
  bool useDefaultStyle_ = true;
  bool showUnits_ = true;
  bool autoSlider_ = true;
  int sliderWidth_ = 8;
  int sliderHeight_ = 15;
  int units_ = 10;
  TColor sliderColor_ = 0;
  TColor backColor_ = 0;
  int sliderPos_ = 50;
  int maxValue_ = 100;
  int minValue_ = 0;
  bool dragging_ = false;
};
