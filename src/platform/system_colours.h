#pragma once
// The desktop's colours for window text and for the light and dark edges of
// raised and sunken (three-dimensional) frames, as the application's palette
// gives them.
#include "platform/types.h"

TColor SystemWindowTextColor();
// The light edge of a raised frame (the top and left of a button).
TColor SystemButtonHighlightColor();
// The dark edge of a raised frame (the bottom and right of a button).
TColor SystemButtonShadowColor();

// The colours custom controls take as their defaults.
enum class TDesktopColor { BtnFace, BtnText, Highlight, HighlightText, Window, WindowText, WindowFrame };

// The colour the application palette gives that part of the interface.
TColor DesktopColor(TDesktopColor which);
