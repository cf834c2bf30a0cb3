#pragma once
// Colours of the custom controls: the desktop colours they take as their
// defaults come from the platform layer, so that they match the rest of the
// interface.
#include <QColor>

#include "platform/qt_colour.h"
#include "platform/system_colours.h"
#include "platform/types.h"

class QWidget;
// Replaces a button's caption colour by its inverse (each of red, green and
// blue complemented): called on a timer, the caption blinks.
void InvertCaptionColor(QWidget* button);
