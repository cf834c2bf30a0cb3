#pragma once
// Return and Escape in a window with OK and Cancel buttons.
//
// Qt honours a default button only inside a QDialog, and there a focused
// push button takes Return for itself. Here Return presses the window's
// default button and Escape its cancel button, whatever the window's class,
// and no other push button takes Return.
//
// The keys reach the window only when the widget with the keyboard leaves
// them: a multi-line text keeps its Return, an open drop-down list its
// Escape. A button that is hidden or disabled is not pressed, and the key
// then does nothing else either. Without a cancel button a QDialog keeps its
// own Escape (it closes the dialog as rejected).
class QAbstractButton;
class QPushButton;
class QWidget;

// Marks the buttons of a window (either may be null); a second call
// replaces the first. Push buttons added to the window later give up
// Return when it is shown.
void SetDialogButtons(QWidget* window, QPushButton* onReturn, QAbstractButton* onEscape);
