// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The suite's session buses and XDG folders. Every bus a test starts reads a
// configuration of its own, listing only the service folders the test names
// (never the system's, where an installed package's vokprogman would be
// started instead of the build's); every process a test starts that keeps
// menus or groups writes into folders of the test's own.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A bus configuration file listing exactly these service folders (none: no
// service is started by the bus), kept for the life of the test process.
inline QString SessionBusConfig(const QStringList& serviceDirs = {}) {
    static QTemporaryDir folder(QDir::tempPath() + "/vok-bus-config-XXXXXX");
    QString services;
    for (const QString& dir : serviceDirs)
        services += "<servicedir>" + dir.toHtmlEscaped() + "</servicedir>";
    const QString text =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=" +
        QDir::tempPath().toHtmlEscaped() + "</listen><auth>EXTERNAL</auth>" + services +
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const QString path = folder.filePath(
        QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
        ".conf");
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

// The configuration of a bus for a process of this environment: the service
// folder of its own XDG data folder alone, where vokprogman --install-service
// writes.
inline QString SessionBusConfigFor(const QProcessEnvironment& env) {
    const QString dataHome = env.value("XDG_DATA_HOME");
    return SessionBusConfig(dataHome.isEmpty() ? QStringList()
                                               : QStringList{dataHome + "/dbus-1/services"});
}

// dbus-run-session's arguments that run command on such a bus.
inline QStringList DbusRunSession(const QProcessEnvironment& env, const QStringList& command) {
    return QStringList{"--config-file=" + SessionBusConfigFor(env), "--"} + command;
}

// dbus-daemon's arguments for such a bus, its address printed on standard output.
inline QStringList DbusDaemon(const QProcessEnvironment& env) {
    return {"--config-file=" + SessionBusConfigFor(env), "--nofork", "--print-address=1"};
}

// XDG folders of the test's own below root: data, config and cache, and system
// data folders that hold nothing (so that a package's service file installed on
// the machine is not seen by vokprogman --install-service).
inline void UseOwnXdgFolders(QProcessEnvironment& env, const QString& root) {
    for (const char* name : {"data", "config", "cache", "system-data"})
        QDir().mkpath(root + "/" + name);
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_DATA_DIRS", root + "/system-data");
}
