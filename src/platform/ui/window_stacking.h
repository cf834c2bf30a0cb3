#pragma once
// The windows a command opens come out in front and take the keyboard.
//
// The tool windows float above everything. A window that opened under them
// could not be seen, and the program would look as if nothing happened, or
// frozen while a modal window waits for its answer; and without a window
// manager nothing gives a new window the keyboard, so the user's typing
// would still go to the main window. Therefore every window that a command
// of the program opens (a window with an owner, or any modal window) stays
// on top itself, so that the newest of them comes out above the tool
// windows, and once shown it is raised and takes the keyboard.
//
// Left alone: the main window; windows without an owner that are not modal;
// tool windows that show beside the work without taking the keyboard
// (Qt::WA_ShowWithoutActivating, Qt::WindowDoesNotAcceptFocus); frameless
// notices and pictures; menus, drop-down lists and tool tips.
class QWidget;

// Installs, once, the application-wide watch that brings every such window
// to the front as it is shown. Safe to call again.
void BringOpenedWindowsToFront();

// Whether the watch brings this window to the front when it shows.
bool ComesToFrontWhenShown(const QWidget* window);

// Gives one window the stay-on-top mark, also when it already exists on the
// screen (the window system hears of it at once).
void MarkStayOnTop(QWidget* window);
