// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reaching the session bus within a time limit. QtDBus connects and registers
// on the bus with no limit the caller can set: a bus that accepts the connection
// and never answers holds the connecting call, every later bus call and the
// program's end for ever. So the bus is first tried here, directly on its
// socket: connecting, authenticating and registering (Hello) must each be
// answered before one deadline. Only a bus that passes is handed to QtDBus.
#include <QString>

namespace dde {

enum class BusReach {
    Usable,     // it answered the registration
    Unusable,   // nothing listens, it stays silent, or it does not speak D-Bus
    NotChecked, // a transport or sign-in this check does not speak (TCP,
                // autolaunch, a mechanism other than EXTERNAL): QtDBus decides
};

// The session bus as QtDBus would find it: DBUS_SESSION_BUS_ADDRESS, else the
// socket "bus" in XDG_RUNTIME_DIR.
BusReach ReachSessionBus(int timeoutMs);
// One D-Bus address ("unix:path=/run/user/0/bus"; entries separated by ";"
// are tried in order, and the first where something listens is the bus).
BusReach ReachBus(const QString& address, int timeoutMs);

} // namespace dde
