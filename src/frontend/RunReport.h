// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an unattended or response-file run says on standard error: one line per
// box and dialog with the answer given, one per failed file operation with its
// reason, and a summary line at the end. It takes the install log's events.
#include "frontend/NotInstalled.h"
#include "log/InstallLog.h"
#include <QHash>
#include <QSet>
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
    // Only the entries of the media left out and the hint for a source drive
    // without a medium (once per drive), for a run a person answers.
    void WatchLeftOut(installlog::InstallLog& log);
    // The host folders as the options gave them (absolute folder to "~/disk1"),
    // so that a drive mapped to a folder that does not exist is named as typed.
    void NameGivenFolders(QHash<QString, QString> given) { givenFolders_ = std::move(given); }
    void Summary(const InstallPlace& place, int exitCode);

    // The line for a logged event; empty for events that have none.
    QString LineOf(const installlog::LogEvent& event);
    QString SummaryLine(const InstallPlace& place, int exitCode) const;

  private:
    void Count(const installlog::LogEvent& event);
    QString LineFor(const installlog::DdeEvent& e);
    QString LineFor(const installlog::DriveEvent& e) const;
    QString GroupState(int exitCode) const;
    void Print(const QString& line);

    FILE* stream_;
    int copied_ = 0, unpacked_ = 0, leftOut_ = 0;
    NotInstalledFiles notInstalled_;
    QString group_;                   // the group asked for
    QString groupResult_;             // the result of its CreateGroup request
    int items_ = 0;                   // items the Program Manager took
    bool progmanFailureSaid_ = false; // only the first request it did not take is said
    QHash<QString, QString> givenFolders_;
    QSet<QString> drivesSaid_;
};

} // namespace frontend
