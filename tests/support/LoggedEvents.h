// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The events of an install log, read back for checks.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <vector>

// Every event of the given kind ("box", "file", ...), or all of them.
inline std::vector<QJsonObject> LoggedEvents(const QString& logFile,
                                             const QString& kind = QString()) {
    std::vector<QJsonObject> events;
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (kind.isEmpty() || event.value("event").toString() == kind)
            events.push_back(event);
    }
    return events;
}
