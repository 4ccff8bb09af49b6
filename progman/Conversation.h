// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DDE topic "Progman" on the session bus: Execute(s) of interface
// org.vokand.dde.Conversation at /progman. A refused command string gets the
// error reply org.vokand.dde.Refused. ExecuteInPrefix(ss) also names the
// client's Wine prefix.
#include "GroupCommands.h"
#include <QDBusContext>
#include <QObject>

namespace progman {

constexpr const char* BusName = "org.vokand.dde.progman";
constexpr const char* ObjectPath = "/progman";
constexpr const char* RefusedError = "org.vokand.dde.Refused";

class Conversation : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vokand.dde.Conversation")
  public:
    explicit Conversation(GroupCommands& manager) : manager_(manager) {}

  public slots:
    void Execute(const QString& command);
    // The same, from a client that names its Wine prefix (a host folder): the
    // items it adds start in that prefix.
    void ExecuteInPrefix(const QString& command, const QString& prefix);

  private:
    GroupCommands& manager_;
};

} // namespace progman
