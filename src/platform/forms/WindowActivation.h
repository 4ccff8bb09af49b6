// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Activating a top-level window by its title and restoring it, on the X display:
// the window is found through the window manager's client list (EWMH) where one
// runs, else among the root's children; the restore is asked of the window
// manager (or done directly when none runs).
#include <QMargins>
#include <QString>

class QWidget;

namespace forms {

// false without a display or without a window of that exact title.
bool AppActivate(const QString& title, const QString& display = QString());
// The system menu's Restore (Alt+Space, Enter) on the window of that title.
bool RestoreWindow(const QString& title, const QString& display = QString());

// Whether a window manager runs on the display this application's windows are
// on (its check window, EWMH); true off X, where the platform places windows.
bool WindowManagerRunning();

// The frame a window manager puts around a top-level window of this
// application (title bar included): as it reports it for a managed window, as
// it estimates it beforehand for one not yet shown. None without a window
// manager; off X, the toolkit's own frame. Asking the window manager lets the
// window system's pending events run (no user input).
QMargins FrameExtents(QWidget* window);
// Waits until the X server has taken every request of this application (a
// painted window is then on the screen). Nothing off X.
void SyncWithDisplay();
// The normal arrow over this window whatever the application-wide pointer is
// (a message box over an hourglass). Nothing off X.
void ShowArrowOver(QWidget* window);

} // namespace forms
