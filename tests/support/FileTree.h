// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder's whole content as a value, for comparing a prefix before and after
// a run byte for byte, and the small file helpers the whole-run tests share.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace filetree {

using Tree = std::map<QString, QByteArray>; // path below the folder -> content ("/" a folder)

// Every name below folder with its content; links as "-> target", without
// following them. leftOut names paths below folder that are not compared (the
// prefix's lock names the run that held it last).
inline Tree Snapshot(const QString& folder, const QStringList& leftOut = {"voksetup/lock"}) {
    Tree tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (leftOut.contains(relative))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink())
            tree[relative] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            tree[relative] = "/";
        else if (!info.isFile())
            tree[relative] = "special";
        else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            tree[relative] = f.readAll();
        }
    }
    return tree;
}

// What is not as it was, one line each; empty when the trees are equal.
inline std::string Differences(const Tree& before, const Tree& after) {
    QStringList found;
    for (const auto& [path, content] : before) {
        auto it = after.find(path);
        if (it == after.end())
            found << "gone: " + path;
        else if (it->second != content)
            found << "changed: " + path;
    }
    for (const auto& [path, content] : after)
        if (!before.count(path))
            found << "new: " + path;
    return found.join('\n').toStdString();
}

inline void Put(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

inline QByteArray Content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace filetree
