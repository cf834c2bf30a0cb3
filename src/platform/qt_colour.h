#pragma once
// The program's colour value (red in the low byte) as Qt's colour and back.
// Only the three bytes of red, green and blue cross over: Qt's alpha is
// dropped, and a TColor's high byte (system colour marks) is not read.
#include <QColor>

#include "platform/types.h"

inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQColor(const QColor& c) { return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }
