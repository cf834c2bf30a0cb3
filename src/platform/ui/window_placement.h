#pragma once
// Where windows open: centred on the screen or on their owner, near a point,
// never off the screen they open on and never over the main window's menu
// bar; and they stay so when they grow.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

// The property that names the settings section a window keeps its place in.
inline constexpr const char* kSettingsSectionProperty = "SettingsSection";

// The usable area (without panels) of the screen the window stands on; the
// primary screen's when it stands on none yet; the override when one is set.
QRect ScreenAreaOf(const QWidget* window);
// The whole size of the primary screen, panels included (the screen's own
// width and height, as windows that clamp to "the screen" count them).
QSize PrimaryScreenSize();
// Sets (or clears) the area every screen reports, so that tests can place
// windows on any screen size.
void SetScreenAreaOverride(const std::optional<QRect>& area);

// Centres the window on the usable area of its owner's screen (the owner's
// when given, else its own), then keeps it on that screen.
void CentreWindowOnScreen(QWidget* window, const QWidget* owner = nullptr);
// Centres the window over the owner's frame when the owner is shown,
// otherwise on the owner's screen; then keeps it on that screen.
void CentreWindowOn(QWidget* window, const QWidget* owner);

// The usable area of the window's screen below the main window's menu bar
// when that bar runs along the top of the screen (the whole usable area for
// the main window, while the main window is not shown or stands lower): a
// window placed within it stands on the screen and leaves the menu bar in
// reach.
QRect FreeScreenAreaOf(const QWidget* window);

// The program's main window: the other windows keep off its menu bar, and
// its windows give it the keyboard back when they close (window_focus.h).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// The frame the window system puts around the window (title bar and
// borders): the one it has put around it, or, while the window has not been
// framed yet (under a window manager, before it is first mapped), the frame
// of another window of the program; none for frameless windows, menus and
// tool tips. Every placement here counts it, so that a window placed before
// its first show does not end a title bar's height below the screen.
QMargins WindowFrameOf(const QWidget* window);

// The window's frame on the screen at the size its layout gives it, with the
// frame of WindowFrameOf.
QRect OuterFrameOf(QWidget* window);

// Pulls the window wholly onto the usable area of its screen: a window
// taller or wider than the area is first made as small as the area allows
// (not below its minimum size), then moved in so that its title bar and
// left edge stay reachable. Any window but the main one then moves off the
// main window's menu bar (below it, made smaller when it must).
void KeepWindowOnScreen(QWidget* window);
// Lets a window stay where it was just moved, partly off the screen too: the
// frame the window system puts around it later does not pull it in (a
// change of its size still does).
void KeepWindowWhereMoved(QWidget* window);
// Does the same each time the window is shown, each time it changes size
// (a page with more controls, a panel shown) and when the window system
// frames it otherwise than its place counted, from now on.
void KeepWindowOnScreenWhenShown(QWidget* window);
// The same for every window of the program (dialogs, tool windows, message
// boxes; not menus and tool tips); a window shown for the first time without
// a place of its own is first centred over the main window (over its owner
// when the main window is not shown). Installed once; safe to call again.
void KeepEveryWindowOnScreen();

// Places the window near a point of the screen (a press on the picture):
// its top-left corner `gap` pixels below the point, or its bottom edge `gap`
// pixels above it where there is no room below; then kept on the screen.
void PlaceWindowNear(QWidget* window, QPoint point, int gap);
