#pragma once

#include <QFontMetrics>
#include <QString>

// Texts cut to a width in pixels of `metrics`, with "..." where text was left
// out. A text that fits comes back as it is.

// A path: the front of the path gives way first, so its last part (the file
// or the innermost folder) stays whole as long as it fits with the dots.
QString ElidePathToWidth(const QFontMetrics& metrics, const QString& path, int width);

// Any text: its end gives way.
QString ElideEndToWidth(const QFontMetrics& metrics, const QString& text, int width);
