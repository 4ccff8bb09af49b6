// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VokProgMan's files (the store, the menu entries, directory, merge and icon
// files) are written whole: into a temporary beside the file, every write,
// fsync and close checked, and only then renamed over it. On a failure the old
// file stays as it was and the temporary goes.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace progman {

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// A temporary of the writer: <name>.XXXXXX beside the file it was to become
// (the pattern QSaveFile names its temporaries by as well).
bool IsTemporaryOf(const QString& fileName, const QString& namePattern);
// Removes the temporaries a killed run left in folder: files named
// <name>.XXXXXX whose <name> matches one of the wildcard patterns.
void RemoveTemporaries(const QString& folder, const QStringList& namePatterns);

} // namespace progman
