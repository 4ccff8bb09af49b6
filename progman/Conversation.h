#pragma once
// The DDE topic "Progman" on the session bus: Execute(s) of interface
// org.vokand.dde.Conversation at /progman. A refused command string gets the
// error reply org.vokand.dde.Refused.
#include "ProgramManager.h"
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
    explicit Conversation(ProgramManager& manager) : manager_(manager) {}

  public slots:
    void Execute(const QString& command);

  private:
    ProgramManager& manager_;
};

} // namespace progman
