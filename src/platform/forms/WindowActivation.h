#pragma once
// Activating a top-level window by its title and restoring it, on the X display:
// the window is found through the window manager's client list (EWMH) where one
// runs, else among the root's children; the restore is asked of the window
// manager (or done directly when none runs).
#include <QString>

namespace forms {

// false without a display or without a window of that exact title.
bool AppActivate(const QString& title, const QString& display = QString());
// The system menu's Restore (Alt+Space, Enter) on the window of that title.
bool RestoreWindow(const QString& title, const QString& display = QString());

} // namespace forms
