// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image/CdImages.h"
#include <QList>
#include <cstring>

namespace image {
namespace {

constexpr qint64 kCooked = 2048;
constexpr qint64 kRaw = 2352;
constexpr char kSync[12] = {0,      '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                            '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0};

// The size is tested first, so a head shorter than the place looked at gives false and nothing is
// read past its end.
bool HasAt(const QByteArray& head, qint64 at, const char* bytes, qint64 length) {
    return head.size() >= at + length && std::memcmp(head.constData() + at, bytes, length) == 0;
}

} // namespace

bool LooksLikeIso(const QByteArray& head) {
    // Sector 16 starts at byte 32768; the one added skips the descriptor's type byte, so the
    // letters are looked for at 32769.
    return HasAt(head, 16 * kCooked + 1, "CD001", 5);
}

bool LooksLikeRawCd(const QByteArray& head) {
    if (!HasAt(head, 0, kSync, 12) || head.size() < 16)
        return false;
    const char mode = head[15];
    // User data follow 12 sync and 4 header bytes in Mode 1, and 8 more subheader bytes in Mode 2.
    // Sector 16 starts at 37632, so the letters are looked for at 37649 or 37657.
    const qint64 data = mode == 1 ? 16 : mode == 2 ? 24 : -1;
    return data > 0 && HasAt(head, 16 * kRaw, kSync, 12) &&
           HasAt(head, 16 * kRaw + data + 1, "CD001", 5);
}

bool LooksLikeCueSheet(const QByteArray& head) {
    // A NUL byte means binary content, which is turned away before the line splitting.
    if (head.isEmpty() || head.contains('\0'))
        return false;
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    static const QList<QByteArray> opening = {"REM",   "FILE",       "CATALOG",   "PERFORMER",
                                              "TITLE", "CDTEXTFILE", "SONGWRITER"};
    bool first = true, file = false, track = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // Without a space indexOf gives -1, and left(-1) is the whole line, so a one-word line is
        // its own command.
        const QByteArray command = line.left(line.indexOf(' ')).toUpper();
        if (first && !opening.contains(command))
            return false;
        first = false;
        file = file || command == "FILE";
        // A TRACK counts when a FILE has come before it, as a track needs a file to lie in.
        track = track || (command == "TRACK" && file);
    }
    return file && track;
}

} // namespace image
