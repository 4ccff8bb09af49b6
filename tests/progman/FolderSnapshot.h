// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder's files and folders with their contents, for comparing a user's
// menu folders before and after.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

using FolderTree = QMap<QString, QByteArray>; // relative path -> content ("<dir>" for a folder)

inline FolderTree SnapshotOf(const QString& folder) {
    FolderTree tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(folder).relativeFilePath(path);
        if (info.isSymLink()) {
            tree[name] = "<link " + info.symLinkTarget().toUtf8() + ">";
        } else if (info.isDir()) {
            tree[name] = "<dir>";
        } else {
            QFile file(path);
            tree[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
        }
    }
    return tree;
}

// "new: a", "gone: b", "changed: c", one a line.
inline QString TreeDifferences(const FolderTree& before, const FolderTree& after) {
    QStringList lines;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            lines << "new: " + it.key();
        else if (before[it.key()] != it.value())
            lines << "changed: " + it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            lines << "gone: " + it.key();
    return lines.join('\n');
}
