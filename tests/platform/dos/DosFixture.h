// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives on temporary folders: C: and D: ready, E: mapped onto a missing folder
// (a drive without a medium); everything else unmapped.
#include "platform/dos/Dos.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

class DosTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const QString& at : mounts)
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
    }

    // Mounts a small file system of its own at relative (a real full disk, a
    // file system without extended attributes); false where that is not allowed.
    bool MountAt(const QString& relative, const char* type, const char* options) {
        MakeFolder(relative);
        QByteArray at = QFile::encodeName(Host(relative));
        if (::mount(type, at.constData(), type, 0, options) != 0)
            return false;
        mounts << Host(relative);
        return true;
    }

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath("c");
        QDir(root.path()).mkpath("d");
        dos.MapDrive('C', Host("c"));
        dos.MapDrive('d', Host("d"));
        dos.MapDrive('E', Host("no-medium"));
    }

    QString Host(const QString& relative) const { return root.path() + "/" + relative; }

    void MakeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(Host(relative))); }

    void MakeFile(const QString& relative, const QByteArray& contents = "x") {
        QFile f(Host(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write(contents);
    }

    QByteArray Contents(const QString& relative) const {
        QFile f(Host(relative));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }

    bool Exists(const QString& relative) const { return QFileInfo::exists(Host(relative)); }

    // Whether this file system keeps user extended attributes.
    bool UserXattrsWork() {
        MakeFile("xattr-probe");
        QByteArray path = QFile::encodeName(Host("xattr-probe"));
        bool ok = ::setxattr(path.constData(), "user.probe", "1", 1, 0) == 0;
        QFile::remove(Host("xattr-probe"));
        return ok;
    }

    void SetXattr(const QString& relative, const char* value) {
        QByteArray path = QFile::encodeName(Host(relative));
        ASSERT_EQ(::setxattr(path.constData(), "user.DOSATTRIB", value, strlen(value), 0), 0);
    }

    void Chmod(const QString& relative, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(Host(relative)).constData(), mode), 0);
    }

    // The error number a call raises, 0 when it raises none.
    template <typename F> static int ErrorOf(F&& call) {
        try {
            call();
        } catch (const dos::DosError& e) {
            return e.number();
        }
        return 0;
    }

    QTemporaryDir root;
    dos::Dos dos;
    QStringList mounts;
};
