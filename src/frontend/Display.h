// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a person can be shown the windows: a display that answers.

namespace frontend {

// True when the windows would be on a screen someone sees: a Wayland session,
// or an X server that accepts a connection. The offscreen and minimal platforms
// are no display.
bool DisplayAvailable();

// On a Wayland session that offers Xwayland too, the windows go through X
// unless the user chose a platform (QT_QPA_PLATFORM, -platform): set before the
// application object exists.
void ChooseWindowSystem(int argc, char** argv);

} // namespace frontend
