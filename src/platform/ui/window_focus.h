#pragma once
// The keyboard goes back where it came from when a window closes.
//
// Without a window manager nothing gives the keyboard to another window when
// the one that had it closes: the main window's shortcuts would wait for a
// click. When a window that had the keyboard is hidden, its owner window
// takes it, or the main window (window_placement.h) when the owner is gone,
// hidden or disabled, unless another window of the program has taken it by
// then.
//
// The window system reports a change of keyboard only after a while. A
// window that was asked to take the keyboard (a press on it, or
// GiveKeyboardTo) and closes before the report came would take the keyboard
// with it where nothing can use it; it counts as having had it. And a
// window asked to take the keyboard that is still waiting for it when
// another closes gets it as asked.
class QWidget;

// Installs, once, the application-wide watch. Safe to call again.
void GiveKeyboardBackWhenWindowsClose();

// Asks the window system to give the window the keyboard, and notes the
// request for the watch above.
void GiveKeyboardTo(QWidget* window);
