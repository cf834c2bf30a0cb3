#pragma once
// Where windows open: centred on the screen or on their owner, and never
// off the screen they open on.
#include <QRect>
#include <optional>

class QWidget;

// The property that names the settings section a window keeps its place in.
inline constexpr const char* kSettingsSectionProperty = "SettingsSection";

// The usable area (without panels) of the screen the window stands on; the
// primary screen's when it stands on none yet; the override when one is set.
QRect ScreenAreaOf(const QWidget* window);
// Sets (or clears) the area every screen reports, so that tests can place
// windows on any screen size.
void SetScreenAreaOverride(const std::optional<QRect>& area);

// Centres the window on the usable area of its owner's screen (the owner's
// when given, else its own), then keeps it on that screen.
void CentreWindowOnScreen(QWidget* window, const QWidget* owner = nullptr);
// Centres the window over the owner's frame when the owner is shown,
// otherwise on the owner's screen; then keeps it on that screen.
void CentreWindowOn(QWidget* window, const QWidget* owner);

// Pulls the window wholly onto the usable area of its screen: a window
// taller or wider than the area is first made as small as the area allows
// (not below its minimum size), then moved in so that its title bar and
// left edge stay reachable.
void KeepWindowOnScreen(QWidget* window);
// Does the same each time the window is shown from now on, at the size its
// layout gives it then.
void KeepWindowOnScreenWhenShown(QWidget* window);
