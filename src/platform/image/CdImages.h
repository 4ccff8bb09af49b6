// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Content checks for the CD image kinds, for the dispatch that picks a reader:
// each looks at the first bytes of a file (kCdProbeBytes, or fewer when the
// file is shorter) and says whether the file is of its kind.
#include <QByteArray>
#include <QtGlobal>

namespace image {

constexpr qint64 kCdProbeBytes = 64 * 1024;

// An ISO 9660 image of 2048-byte sectors: a "CD001" volume descriptor at sector 16.
bool LooksLikeIso(const QByteArray& head);
// A raw CD image (.bin) of 2352-byte sectors: the sync pattern, a data sector's
// mode, and the volume descriptor at sector 16. OpenCueImage opens it directly.
bool LooksLikeRawCd(const QByteArray& head);
// A cue sheet: text whose first statements are cue commands, with a FILE and a TRACK.
bool LooksLikeCueSheet(const QByteArray& head);

} // namespace image
