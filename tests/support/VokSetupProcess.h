// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The voksetup program started as a user starts it, offscreen unless the
// environment given says otherwise; its exit code and what it said.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Runs the setup program as a child process and gathers its exit code, both output streams and its
// process id. Starting and finishing are separate steps, so a caller can act while the program
// runs; the combined call does both in turn. Finishing takes a process that was already started.
struct VokSetupResult {
    int code = -1;
    QString out, err;
    bool finished = false;
    qint64 pid = 0;
};

// Starts build/voksetup. env changes the environment (an empty value removes
// the variable).
inline std::unique_ptr<QProcess> StartVokSetup(const QStringList& arguments,
                                               const QMap<QString, QString>& env = {},
                                               const QString& program = VOKSETUP_EXE) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Applied after the offscreen default, so a caller's own QT_QPA_PLATFORM replaces it and an
    // empty one removes it.
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    return process;
}

inline VokSetupResult FinishVokSetup(QProcess& process, int timeoutMs = 120000) {
    VokSetupResult r;
    // Read before the wait, because QProcess gives 0 once the process has ended.
    r.pid = process.processId();
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished)
        process.kill();
    // After a kill this second wait lets QProcess collect the exit status and the last output.
    process.waitForFinished();
    // A crashed or killed run gives -1, never a stale exit code.
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

inline VokSetupResult RunVokSetupProcess(const QStringList& arguments,
                                         const QMap<QString, QString>& env = {},
                                         int timeoutMs = 120000,
                                         const QString& program = VOKSETUP_EXE) {
    std::unique_ptr<QProcess> process = StartVokSetup(arguments, env, program);
    return FinishVokSetup(*process, timeoutMs);
}
