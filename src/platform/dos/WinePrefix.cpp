// SPDX-License-Identifier: GPL-3.0-or-later
#include "WinePrefix.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace dos {

namespace {

constexpr int WineBootTimeoutMs = 300000;

} // namespace

QString WineBootProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("wineboot"));
}

bool SetUpWinePrefix(const QString& wineBoot, const QString& prefixFolder) {
    // Wine makes the prefix's own folder, not the folders above it.
    if (!QDir().mkpath(QFileInfo(prefixFolder).absolutePath()))
        return false;
    QProcess boot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefixFolder);
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    boot.setProcessEnvironment(env);
    // Wine's own messages about the prefix it makes are not the installer's.
    boot.setStandardOutputFile(QProcess::nullDevice());
    boot.setStandardErrorFile(QProcess::nullDevice());
    boot.start(wineBoot, {QStringLiteral("-i")});
    if (!boot.waitForFinished(WineBootTimeoutMs)) {
        boot.kill();
        boot.waitForFinished();
        return false;
    }
    return boot.exitStatus() == QProcess::NormalExit && boot.exitCode() == 0;
}

} // namespace dos
