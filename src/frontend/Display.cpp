// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/Display.h"
#include "platform/forms/SessionPlatform.h"

#include <QByteArray>
#include <QtGlobal>
#include <xcb/xcb.h>

namespace frontend {

namespace {

// Decides from the environment whether windows would reach a screen. DisplayAvailable goes by
// QT_QPA_PLATFORM first and, when that is empty, by WAYLAND_DISPLAY and then the X server. The X
// case is settled by really connecting, since a set DISPLAY does not prove that a server is there.
bool XServerAnswers() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return false;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    // xcb_connect returns an object even on failure, so a failed connection is released here too.
    xcb_disconnect(connection);
    return answers;
}

} // namespace

bool DisplayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    if (platform.startsWith("xcb"))
        return XServerAnswers();
    if (platform.startsWith("wayland"))
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platform.isEmpty())
        return true;
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || XServerAnswers();
}

void ChooseWindowSystem(int argc, char** argv) {
    forms::ChoosePlatformForSession(argc, argv);
}

} // namespace frontend
