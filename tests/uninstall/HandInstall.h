// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An install made by hand in a temporary prefix: its files put on the disk and
// its manifest written line by line in the second format, so that what an
// uninstall or a verify does with any manifest content can be tried whole.
#include "platform/beneath/Beneath.h"
#include "support/FileTree.h"
#include "uninstall/Manifest.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace handinstall {

using filetree::Differences;
using filetree::Put;
using filetree::Snapshot;
using filetree::Tree;

struct Result {
    int code = -1;
    QString out, err;
    std::string Said() const { return (out + err).toStdString(); }
};

inline QByteArray Line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

class HandInstall {
  public:
    HandInstall() {
        QDir().mkpath(prefix + "/drive_c/windows");
        drives["C"] = QFileInfo(prefix + "/drive_c").canonicalFilePath();
        Root("C:\\VOKANDW");
        Folder("C:\\VOKANDW");
    }

    // The host path of a DOS path on C: (or another drive mapped with MapDrive).
    QString Host(const QString& dosPath) const {
        const QString letter = dosPath.left(1).toUpper();
        QString rest = dosPath.mid(3);
        rest.replace('\\', '/');
        return drives.value(letter).toString() + (rest.isEmpty() ? "" : "/" + rest);
    }
    void MapDrive(const QString& letter, const QString& host) {
        QDir().mkpath(host);
        drives[letter] = QFileInfo(host).canonicalFilePath();
    }
    void Root(const QString& path) { Add({{"root", path}}); }
    void Folder(const QString& path, bool make = true) {
        if (make)
            QDir().mkpath(Host(path));
        Add({{"intent", "folder"}, {"path", path}});
        Add({{"folder", path}});
    }
    // A file put on the disk at its host path and recorded as installed.
    void File(const QString& path, const QByteArray& content, const QString& kind = "installed") {
        Put(Host(path), content);
        Record(path, Host(path), kind);
    }
    // The record of a file as it stands at host (which may lie elsewhere).
    void Record(const QString& path, const QString& host, const QString& kind = "installed") {
        QFile f(host);
        f.open(QIODevice::ReadOnly);
        const QByteArray content = f.readAll();
        Add({{"intent", "file"}, {"path", path}, {"replaced", false}});
        Add({{"file", path},
             {"kind", kind},
             {"size", content.size()},
             {"modified", QFileInfo(host).lastModified().toMSecsSinceEpoch()},
             {"replaced", false},
             {"xxh128", QString::fromLatin1(beneath::Xxh128Of(content))}});
    }
    void Add(const QJsonObject& o) { lines << Line(o); }

    QString ManifestFile() const { return manifest::ManifestFile(prefix, programDir); }
    void WriteManifest(int version = 2) {
        QJsonObject header{{"manifest", version}, {"programDir", programDir}};
        if (version >= 2)
            header.insert("drives", drives);
        QByteArray text = Line(header) + '\n';
        for (const QByteArray& line : lines)
            if (version >= 2 || (!line.startsWith("{\"intent\"") && !line.startsWith("{\"root\"")))
                text += line + '\n';
        Put(ManifestFile(), text);
    }
    QByteArray ManifestText() const {
        QFile f(ManifestFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // voksetup --prefix PREFIX --log LOG ARGUMENTS, unattended unless told.
    Result Run(const QStringList& arguments, const QProcessEnvironment& extra = {},
               int timeoutMs = 60000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir.path() + "/xdg/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg/config");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus");
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(VOKSETUP_EXE, QStringList{"--prefix", prefix, "--log", log} + arguments);
        const bool finished = p.waitForFinished(timeoutMs);
        if (!finished)
            p.kill();
        p.waitForFinished();
        return {finished ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    Result Uninstall(const QStringList& more = {}, const QProcessEnvironment& extra = {}) {
        return Run(QStringList{"--unattended", "--uninstall"} + more, extra);
    }
    Result Verify(const QStringList& more = {}) { return Run(QStringList{"--verify"} + more); }
    QString LogText() const {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir dir;
    QString prefix = dir.path() + "/prefix";
    QString log = dir.path() + "/uninstall.log";
    QString programDir = "C:\\VOKANDW";
    QJsonObject drives;
    QList<QByteArray> lines;
};

} // namespace handinstall
