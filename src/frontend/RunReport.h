#pragma once
// What an unattended or response-file run says on standard error: one line per
// box and dialog with the answer given, one per failed file operation with its
// reason, and a summary line at the end. It takes the install log's events.
#include "log/InstallLog.h"
#include <QString>
#include <cstdio>

namespace frontend {

// Where the run installed, for the summary.
struct InstallPlace {
    QString prefix;                  // host folder
    QString programDir, programHost; // DOS path and its host folder; empty if never set
    QString chassisDir, chassisHost;
};

class RunReport {
  public:
    explicit RunReport(FILE* stream = stderr) : stream_(stream) {}
    void Watch(installlog::InstallLog& log);
    void Summary(const InstallPlace& place, int exitCode);

    // The line for a logged event; empty for events that have none.
    QString LineOf(const installlog::LogEvent& event);
    QString SummaryLine(const InstallPlace& place, int exitCode) const;

  private:
    void Count(const installlog::LogEvent& event);
    QString LineFor(const installlog::DdeEvent& e);
    QString GroupState(int exitCode) const;
    void Print(const QString& line);

    FILE* stream_;
    int copied_ = 0, unpacked_ = 0;
    QString group_;                   // the group asked for
    QString groupResult_;             // the result of its CreateGroup request
    int items_ = 0;                   // items the Program Manager took
    bool progmanFailureSaid_ = false; // only the first request it did not take is said
};

} // namespace frontend
