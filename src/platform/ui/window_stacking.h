#pragma once
// Modal windows stand above the program's stay-on-top tool windows.
//
// The tool windows float above everything; a message box or a modal dialog
// that opened under them could not be seen, and the program would look
// frozen while it waits for an answer. Every window that is shown modal
// therefore stays on top itself, so that the newest of them, the modal one,
// comes out above the tool windows.
class QWidget;

// Installs, once, the application-wide watch that gives every modal window
// the stay-on-top mark as it is shown. Safe to call again.
void KeepModalWindowsOnTop();

// Gives one window the stay-on-top mark, also when it already exists on the
// screen (the window system hears of it at once).
void MarkStayOnTop(QWidget* window);
