#pragma once
// Form scaling and interface colours. Every window is designed for a screen of
// 800 x 600 (the histogram window for 1024 x 768); when it is created it is
// scaled to the actual screen, its texts get the system's menu font at the
// interface font size and its controls are painted in the interface colour.
//
// A control whose dynamic property "Tag" is 1234 keeps its position and size.
#include <QColor>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/qt_colour.h"
#include "platform/types.h"

class QWidget;
class QAbstractSlider;
class TLSlider;

// The tag that keeps a control's position and size.
inline constexpr int kKeepGeometryTag = 1234;

// The colour of panels, edits, lists and other controls ("skin_color" of the
// section "Interface").
extern TColor InterfaceColor;
// Each channel of InterfaceColor plus 90, halved.
extern TColor InterfaceLightColor;
// InterfaceColor and its channels times 0.6 and 0.3: the three choices of the
// panel behind the picture.
extern TColor InterfaceShade100;
extern TColor InterfaceShade60;
extern TColor InterfaceShade30;
// The font size of every window text (8 unless the screen is large).
extern int32_t InterfaceFontSize;

// The colour the main window's skin reports; the main window sets it. Called
// by AdjustFormToScreen for the main window only.
extern std::function<TColor()> MainWindowSkinColor;

// Scales the form to the screen, then paints it in the interface colours; for
// the main window it first takes the skin's colour as interface colour.
void AdjustFormToScreen(QWidget* form, int designWidth, int designHeight, bool scale = true,
                        bool keepSize = false);
// The scaling and font work of AdjustFormToScreen.
void ScaleFormToScreen(QWidget* form, int designWidth, int designHeight, bool scale, bool keepSize);
// Paints the form's controls in the interface colours.
void ApplyInterfaceColors(QWidget* form);
// Makes `c` the interface colour (lightened when dark), stores it in the
// settings and derives the shades.
void SetInterfaceColor(TColor c);
void DeriveInterfaceShades();
// The slider shows hints, and its hint is its position as text.
void ShowSliderPositionHint(QAbstractSlider* slider);
void ShowSliderPositionHint(TLSlider* slider);

// The form factor e for a form name (compared in capitals) on a W x H screen
// when scaling is on.
double FormFactor(const std::string& formName, int screenWidth, int screenHeight, bool scale);
// The face name of the system's menu font.
std::string MenuFontName();

