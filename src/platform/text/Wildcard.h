// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one wildcard matcher: box-text checks, listings and archive members all
// match through it.
#include <QString>
#include <QStringView>

namespace text {

// "*" stands for any run of characters (none, and line breaks, included), "?"
// for exactly one; every other character stands for itself. The whole text must
// match. Iterative, with one resume point: no recursion, no allocation, and
// never more than pattern length x text length steps, whatever the stars.
bool WildcardMatch(QStringView pattern, QStringView text,
                   Qt::CaseSensitivity cs = Qt::CaseSensitive);

// A file name as DOS matches it: as above, and a name without a period also
// matches a pattern ending in ".*" or "." as if that ending were not there, so
// "*.*" matches every name and both "NOEXT.*" and "*." match NOEXT.
bool DosNameMatch(QStringView pattern, QStringView name,
                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);

} // namespace text
