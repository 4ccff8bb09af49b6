// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window system a program of the family draws on in the session it was
// started in. On a Wayland session that also offers an X server (Xwayland)
// the windows go through X: there the window manager keeps a modal window
// above its owner and in the focus, and activation, restore and frame
// extents work as on X11. Native Wayland stays the user's choice
// (QT_QPA_PLATFORM=wayland or -platform wayland); a Wayland session without
// X is drawn on natively.
#include <QByteArray>
#include <QStringList>

namespace forms {

// What the session offers, and what the user asked for.
struct SessionDisplays {
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    QByteArray xDisplay;           // DISPLAY
    QByteArray chosenPlatform;     // QT_QPA_PLATFORM
    bool platformArgument = false; // -platform on the command line
    bool xServerAnswers = false;
};

// "xcb" where the program should go through Xwayland, else empty (the
// user's choice or the toolkit's own stands).
QByteArray PlatformForSession(const SessionDisplays& session);

// The session as the environment and the command line describe it; the X
// server is asked only where the answer matters.
SessionDisplays SessionOfThisProcess(int argc, char** argv);

// Sets QT_QPA_PLATFORM before the application object exists, as
// PlatformForSession decides for this process.
void ChoosePlatformForSession(int argc, char** argv);

} // namespace forms
