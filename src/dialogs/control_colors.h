#pragma once
// Colours of the custom controls: the desktop colours the controls take as
// their defaults (button face, highlight, window, window frame), read from the
// application palette so that the controls match the rest of the interface.
#include <QColor>

#include "platform/qt_colour.h"
#include "platform/types.h"

enum class TDesktopColor { BtnFace, BtnText, Highlight, HighlightText, Window, WindowText, WindowFrame };

// The colour the application palette gives that part of the interface.
TColor DesktopColor(TDesktopColor which);

class QWidget;
// Replaces a button's caption colour by its inverse (each of red, green and
// blue complemented): called on a timer, the caption blinks.
void InvertCaptionColor(QWidget* button);
