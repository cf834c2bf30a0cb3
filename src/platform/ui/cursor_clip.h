#pragma once
// The stand-in for the platform's cursor clipping (ClipCursor): while a
// rectangle is set, the mouse pointer is kept inside it, whatever window it
// moves over; clearing it lets the pointer go. Where the window system does
// not let a program move the pointer (Wayland), the pointer goes free.
#include <QRect>
#include <optional>

// Keeps the pointer inside `screenRect` (screen coordinates, right and
// bottom inclusive as QRect has them), or lets it go for std::nullopt.
void ClipCursor(const std::optional<QRect>& screenRect);
// The rectangle in force, if any.
std::optional<QRect> CursorClipRect();
