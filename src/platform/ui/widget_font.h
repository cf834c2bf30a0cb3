#pragma once
// A platform font (TFont) as the font of a window's controls, and back: the
// face, the size in points and the style; the colour is not a font matter
// for controls and stays where it is.
#include <QFont>

#include "platform/canvas.h"

QFont ToQFont(const TFont& font);
// Name, size and style from a chosen font; the colour stays.
void TakeQFont(const QFont& chosen, TFont& font);
