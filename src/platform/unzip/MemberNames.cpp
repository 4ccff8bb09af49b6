// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unzip/MemberNames.h"

#include "platform/text/Wildcard.h"

namespace unzip {

namespace {

// Decides whether an archive member's name is accepted and splits it into parts, and matches file
// names against a pattern. CheckMemberName tests the whole name, then passes each part to
// CheckPart; the first reason found is returned, and an empty text means accepted.
bool IsSeparator(QChar c) {
    return c == '/' || c == '\\';
}

QString CheckPart(const QString& part) {
    if (part.isEmpty())
        return "empty folder name";
    if (part == "..")
        return "parent folder component";
    for (QChar c : part) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            return "control character in name";
        if (QStringLiteral("<>\"|?*").contains(c))
            return QString("reserved character '%1' in name").arg(c);
        if (u == 0xfffd)
            return "name cannot be decoded";
    }
    // A part of a single "." is refused here too.
    if (part.endsWith('.') || part.endsWith(' '))
        return "name ends in a dot or blank";
    if (IsDeviceName(part))
        return "device name";
    return QString();
}

} // namespace

bool IsDeviceName(const QString& part) {
    // Only the text before the first period counts, less trailing blanks, so "con.tar.gz" and "CON
    // .txt" are both device names.
    QString base = part.section('.', 0, 0);
    while (base.endsWith(' '))
        base.chop(1);
    base = base.toUpper();
    static const QStringList plain = {"CON", "PRN", "AUX", "NUL"};
    if (plain.contains(base))
        return true;
    // The length test lets "COM10" through, and the digit test "COM0".
    return base.size() == 4 && (base.startsWith("COM") || base.startsWith("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

QString CheckMemberName(const QString& name, MemberPath& path) {
    path = MemberPath{};
    if (name.isEmpty())
        return "empty name";
    if (IsSeparator(name.front()))
        return "absolute path";
    if (name.contains(':'))
        return "drive letter or colon in name";
    QString rest = name;
    if (IsSeparator(rest.back())) {
        path.folder = true;
        rest.chop(1);
    }
    QString part;
    // The loop runs one step past the end to close the last part. Doubled separators leave an
    // empty part, which is refused; path may then already hold earlier parts.
    for (int i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !IsSeparator(rest[i])) {
            part += rest[i];
            continue;
        }
        const QString reason = CheckPart(part);
        if (!reason.isEmpty())
            return reason;
        path.parts << part;
        part.clear();
    }
    return QString();
}

bool MatchesFileSpec(const QString& fileName, const QString& pattern) {
    // The matcher itself would let an empty pattern match only an empty name.
    return pattern.isEmpty() || text::DosNameMatch(pattern, fileName, Qt::CaseInsensitive);
}

} // namespace unzip
