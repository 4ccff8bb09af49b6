// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/SessionPlatform.h"
#include <QtGlobal>
#include <cstring>
#include <xcb/xcb.h>

namespace forms {

namespace {

// The scan starts at 1 because argv[0] is the program's name. The prefix test compares 10
// characters, so "-platform=wayland" matches whatever value follows.
bool PlatformArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    return false;
}

bool Answers(const QByteArray& display) {
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    // xcb_connect returns a connection object even when it fails, so it is released here on both
    // outcomes.
    xcb_disconnect(connection);
    return answers;
}

} // namespace

QByteArray PlatformForSession(const SessionDisplays& session) {
    if (!session.chosenPlatform.isEmpty() || session.platformArgument)
        return QByteArray();
    // With "wayland-0" and ":0" set and the server answering, the result is "xcb"; if any of the
    // three is lacking, it is empty.
    if (session.waylandDisplay.isEmpty() || session.xDisplay.isEmpty() || !session.xServerAnswers)
        return QByteArray();
    return "xcb";
}

SessionDisplays SessionOfThisProcess(int argc, char** argv) {
    SessionDisplays session;
    session.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    session.xDisplay = qgetenv("DISPLAY");
    session.chosenPlatform = qgetenv("QT_QPA_PLATFORM");
    session.platformArgument = PlatformArgument(argc, argv);
    // These tests mirror PlatformForSession's: where one fails, its result is empty whatever
    // xServerAnswers holds, so the connection attempt is spared.
    if (session.chosenPlatform.isEmpty() && !session.platformArgument &&
        !session.waylandDisplay.isEmpty() && !session.xDisplay.isEmpty())
        session.xServerAnswers = Answers(session.xDisplay);
    return session;
}

void ChoosePlatformForSession(int argc, char** argv) {
    const QByteArray platform = PlatformForSession(SessionOfThisProcess(argc, argv));
    // An empty result leaves the variable as it was, including a value the user set.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace forms
