// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run's platform on temporary drives, for tests that drive the installer's
// procedures in-process: C: and D: are temporary folders, the answers come
// from the person (tests click themselves) unless a test sets responses.
#include "platform/answers/Answers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"
#include "setup/SetupState.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct TestPlatform {
    QTemporaryDir root;
    dos::Dos dos;
    forms::Runtime forms;
    installlog::InstallLog log;
    answers::Answers answers{forms, log, dos};
    std::unique_ptr<SetupState> state;

    explicit TestPlatform(const QString& commandLine = QString(),
                          const QString& programDir = QStringLiteral("A:\\"))
        : forms(commandLine, programDir) {
        for (const char* d : {"c", "d", "a"})
            QDir(root.path()).mkpath(d);
        dos.MapDrive('C', hostOf('C'));
        dos.MapDrive('D', hostOf('D'));
        dos.MapDrive('A', hostOf('A'));
        dos.ChDrive("C:");
        state = std::make_unique<SetupState>(Platform{dos, forms, answers, log});
    }

    QString hostOf(QChar drive) const { return root.path() + "/" + QString(drive).toLower(); }
    // Creates a host file below a drive ("C", "KD/X.TXT"), folders included.
    QString put(QChar drive, const QString& relative, const QByteArray& content = "x") {
        const QString path = hostOf(drive) + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    QByteArray read(QChar drive, const QString& relative) const {
        QFile f(hostOf(drive) + "/" + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(QChar drive, const QString& relative) const {
        return QFileInfo::exists(hostOf(drive) + "/" + relative);
    }
    SetupState& s() { return *state; }
};
