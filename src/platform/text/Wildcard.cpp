// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/Wildcard.h"

namespace text {

namespace {
bool SameCharacter(QChar a, QChar b, Qt::CaseSensitivity cs) {
    return a == b || (cs == Qt::CaseInsensitive && a.toUpper() == b.toUpper());
}

// The pattern with its DOS endings taken off: ".*" and "." (but never a lone
// "."), as often as they repeat ("X.*." becomes "X").
QStringView WithoutDosEndings(QStringView pattern) {
    for (;;) {
        if (pattern.endsWith(u".*"))
            pattern.chop(2);
        else if (pattern.size() > 1 && pattern.endsWith(u'.'))
            pattern.chop(1);
        else
            return pattern;
    }
}
} // namespace

bool WildcardMatch(QStringView pattern, QStringView text, Qt::CaseSensitivity cs) {
    qsizetype p = 0, t = 0;
    // After a star: where in the pattern to go on, and the text position that
    // star has grown to. A later star makes the earlier one irrelevant.
    qsizetype resumePattern = -1, resumeText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            resumePattern = ++p;
            resumeText = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || SameCharacter(pattern[p], text[t], cs))) {
            ++p;
            ++t;
        } else if (resumePattern >= 0) {
            p = resumePattern;
            t = ++resumeText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool DosNameMatch(QStringView pattern, QStringView name, Qt::CaseSensitivity cs) {
    if (WildcardMatch(pattern, name, cs))
        return true;
    // A period in the pattern needs one in the name, so for a name without one
    // only the pattern with every DOS ending taken off can still match.
    if (name.contains(u'.'))
        return false;
    const QStringView shorter = WithoutDosEndings(pattern);
    return shorter.size() < pattern.size() && WildcardMatch(shorter, name, cs);
}

} // namespace text
