#pragma once
// The keyboard goes back where it came from when a window closes.
//
// Without a window manager nothing gives the keyboard to another window when
// the one that had it closes: the main window's shortcuts would wait for a
// click. When a window that had the keyboard is hidden, its owner window
// takes it, or the main window (window_placement.h) when the owner is gone,
// hidden or disabled, unless another window of the program has taken it by
// then.

// Installs, once, the application-wide watch. Safe to call again.
void GiveKeyboardBackWhenWindowsClose();
