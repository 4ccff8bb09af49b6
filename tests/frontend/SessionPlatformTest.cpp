// SPDX-License-Identifier: GPL-3.0-or-later
// The window system chosen before the application object exists: through
// Xwayland on a Wayland session that offers it, else the user's choice or the
// toolkit's own.
#include "platform/forms/SessionPlatform.h"
#include <gtest/gtest.h>

namespace {

// The session values are filled by position: Wayland display, X display, the platform the user
// named, whether -platform was given, whether the X server answers.
struct Case {
    const char* what;
    forms::SessionDisplays session;
    const char* platform; // "" where nothing is set
};

TEST(SessionPlatform, XwaylandWhereTheSessionOffersItAndTheUserChoseNothing) {
    const Case cases[] = {
        {"Wayland and an X server that answers", {"wayland-0", ":1", "", false, true}, "xcb"},
        {"the user chose native Wayland", {"wayland-0", ":1", "wayland", false, true}, ""},
        {"the user chose xcb", {"wayland-0", ":1", "xcb", false, true}, ""},
        {"-platform on the command line", {"wayland-0", ":1", "", true, true}, ""},
        {"no DISPLAY: native Wayland", {"wayland-0", "", "", false, false}, ""},
        {"an X server that does not answer", {"wayland-0", ":1", "", false, false}, ""},
        {"X11 alone", {"", ":1", "", false, true}, ""},
        {"no display at all", {"", "", "", false, false}, ""},
    };
    // An empty expected name matches a null QByteArray too, since Qt compares them as equal. A
    // mismatch names its row and the loop goes on.
    for (const Case& c : cases)
        EXPECT_EQ(forms::PlatformForSession(c.session), QByteArray(c.platform)) << c.what;
}

TEST(SessionPlatform, TheXServerIsAskedOnlyWhereItMatters) {
    char name[] = "voksetup";
    char* argv[] = {name, nullptr};
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("DISPLAY", ":98765"); // no such server
    // A platform left in the environment would count as the user's choice, and the empty result
    // below would then not depend on the X server.
    qunsetenv("QT_QPA_PLATFORM");
    const forms::SessionDisplays session = forms::SessionOfThisProcess(1, argv);
    EXPECT_FALSE(session.xServerAnswers);
    EXPECT_EQ(forms::PlatformForSession(session), QByteArray());
    char platform[] = "-platform";
    char wayland[] = "wayland";
    char* chosen[] = {name, platform, wayland, nullptr};
    EXPECT_TRUE(forms::SessionOfThisProcess(3, chosen).platformArgument);
    // The environment belongs to the whole process, so tests that run later in it find no display
    // names and Qt's offscreen platform, whatever stood there before.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace
