// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The D-Bus activation file that lets the session bus start vokprogman when
// the installer opens its conversation.
#include <QString>

namespace progman {

// dataHome stands for $XDG_DATA_HOME; the file goes to dbus-1/services in it.
QString ServiceFilePath(const QString& dataHome);
QString ServiceFileText(const QString& executable);
bool InstallService(const QString& dataHome, const QString& executable, QString* error);

} // namespace progman
