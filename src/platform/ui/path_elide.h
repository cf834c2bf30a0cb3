#pragma once
// Shortening a text to a width in pixels, the way paths are shortened for a
// label: folders give way first, the file name stays whole.
#include <QFontMetrics>
#include <QString>

// Drops characters from the folders before the last separator and puts "..."
// there; a text without a separator keeps both ends. When even the file name
// does not fit, its end goes too.
QString ElidePathToWidth(const QFontMetrics& fm, const QString& text, int width);
// Drops characters from the end and adds "...".
QString ElideEndToWidth(const QFontMetrics& fm, const QString& text, int width);
