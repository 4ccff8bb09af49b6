// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole install run in the test's own process: temporary drives, answers from
// a response text, the install log read back as events.
#include "frontend/ExitCodes.h"
#include "install/InstallSequence.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

// Prepares a platform with an open log, a Windows folder and ample space on C:, then runs the
// install sequence on it. Run and RunUnattended differ only in where answers come from; both go
// through RunSequence, which closes the log with the exit code. Events then reads that file back,
// and SetFreeBytes has to come before the run it should affect.
struct InstallRun {
    std::unique_ptr<TestPlatform> p;
    QString logFile;

    explicit InstallRun(const QString& commandLine = QString(),
                        const QString& programDir = QStringLiteral("A:\\"))
        : p(std::make_unique<TestPlatform>(commandLine, programDir)) {
        logFile = p->root.path() + "/install.log";
        p->log.Open(logFile);
        QDir(p->hostOf('C')).mkpath("WINDOWS");
        p->dos.SetWindowsDirectory("C:\\WINDOWS");
        SetFreeBytes('C', 4096000000.0);
    }

    // Small amounts are exact, in clusters of one byte: 1000 gives 1000 clusters. From 4096000000
    // up the unit is 4096 bytes, so that value gives 1000000 clusters, larger amounts still fit
    // the 32-bit count, and a remainder is rounded down.
    void SetFreeBytes(QChar drive, double bytes) {
        dos::DiskFreeSpace space;
        space.bytesPerSector = 1;
        space.sectorsPerCluster = 1;
        space.freeClusters = static_cast<uint32_t>(bytes / 4096);
        space.totalClusters = space.freeClusters;
        if (bytes < 4096000000.0) {
            space.freeClusters = static_cast<uint32_t>(bytes);
            space.totalClusters = space.freeClusters;
        } else {
            space.bytesPerSector = 4096;
        }
        p->dos.SetFreeSpaceAnswer(drive, space);
    }

    int Run(const QString& responses) {
        p->answers.UseResponses(answers::ParseResponses(responses, p->root.path()),
                                "test.responses");
        return RunSequence();
    }

    int RunUnattended() {
        p->answers.UseUnattended();
        return RunSequence();
    }

    int RunSequence() {
        const RunEnd end = RunInstallToTheEnd(p->s());
        const int code = frontend::ExitCodeOf(end);
        if (code == frontend::ExitUnanswered)
            lastUnanswered = end.complaint;
        p->log.End(code);
        return code;
    }

    std::vector<QJsonObject> Events(const QString& kind = QString()) const {
        return LoggedEvents(logFile, kind);
    }

    // The complaint of a run that ended for want of an answer; other endings leave it untouched.
    QString lastUnanswered;
};
