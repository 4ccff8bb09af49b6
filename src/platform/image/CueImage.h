// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw CD images: a .bin of 2352-byte sectors named by its .cue sheet (or given
// directly), each sector's sync, header and EDC checked before its 2048 bytes
// of user data go to the ISO 9660 reader.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace image {

enum class TrackMode { Mode1Raw, Mode2Raw, Mode1Cooked };

struct CueSheet {
    QString file; // the data file, as the sheet names it
    TrackMode mode = TrackMode::Mode1Raw;
    qint64 startSector = 0; // the data track's INDEX 01, in sectors of the file
};

// The first data track of a cue sheet's text; false with the reason when the
// sheet is unreadable, names no data track, or names a file that is not beside it.
bool ParseCueSheet(const QByteArray& text, CueSheet& sheet, QString* reason);

// The EDC of a raw sector: CRC-32 over the polynomial of CD-ROM's EDC
// (x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1), reflected, no inversion.
quint32 CdEdc(const char* data, qint64 length);

} // namespace image
