#pragma once
// What every batch option window shares: its frame (caption, single border,
// always on top, modal) and the row of buttons at its foot.
#include <QString>
#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;

void SetUpBatchOptionWindow(QDialog* window, const QString& caption);
// Scales a just-built window, designed for 800 x 600, to the screen, gives
// it the interface's font and colours and fixes its size (called once its
// layout is set).
void AdjustBatchWindowToScreen(QDialog* window);
// The window opens in the middle of the screen rather than over its owner.
void CentreBatchWindowOnScreen(QDialog* window);
// The buttons at the right end of a row; the first (OK) answers Return, a
// second (Cancel) Escape.
QHBoxLayout* BatchButtonRow(std::initializer_list<QPushButton*> buttons);
