// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Archive member names are outside input that decides where files are written;
// a name is accepted only when it names a plain place below the destination.
#include <QString>
#include <QStringList>

namespace unzip {

struct MemberPath {
    QStringList parts;   // folder names, then the file name (for a file)
    bool folder = false; // the name ended with a separator
};

// Splits a member name on "/" and "\" and checks every part. Returns the
// reason the name is refused, or an empty text when it is safe.
QString CheckMemberName(const QString& name, MemberPath& path);

// True for CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, with or without an
// extension.
bool IsDeviceName(const QString& part);

// DOS wildcard match of a member's file name, letter case aside: an empty
// pattern and "*.*" match every name, also one without an extension.
bool MatchesFileSpec(const QString& fileName, const QString& pattern);

} // namespace unzip
