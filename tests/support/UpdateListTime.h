// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An update list's header names the minute of its run ("last updates 12/26/26
// 1:40 AM"); two runs a minute apart installed the same all the same.
#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

inline QByteArray WithoutRunTime(const QString& path, QByteArray content) {
    if (!QFileInfo(path).fileName().startsWith("UDList", Qt::CaseInsensitive))
        return content;
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith("last updates "))
            line = "last updates";
    return lines.join('\n');
}
