// SPDX-License-Identifier: GPL-3.0-or-later
// Picking the reader of an image by its content, and the raw floppy image.
#include "platform/image/CdImages.h"
#include "platform/image/FatVolume.h"
#include "platform/image/Volume.h"

#include <QFile>
#include <QFileInfo>

namespace image {

namespace {

// Tells what kind of disk image a file is from its bytes, not its extension, and hands it to the
// matching opener. LooksLikeImage and OpenImage both ask ContentOf, so a file accepted by the
// first goes to an opener in the second, which may still refuse it. Raw FAT images are also opened
// here: OpenFatImage loads the whole file into memory and passes the bytes to OpenFatBytes.
// Failures come back as a null volume with a message naming the file.
constexpr qint64 kLargestRawFat = 256LL << 20; // FAT16 volumes go no further here

// Unknown also covers a file that cannot be opened or rewound, not just unrecognised content.
enum class Content { Unknown, Fat, ZippedFat, Iso, Cue };

// The first bytes of a file, and where an ISO 9660 volume descriptor stands.
Content ContentOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Content::Unknown;
    const QByteArray head = f.read(512);
    // This signature shows only that the file is a zip archive; its members are not looked at
    // here.
    if (head.startsWith("PK\x03\x04"))
        return Content::ZippedFat;
    // The order of the tests decides between formats: an image that has both a FAT boot sector and
    // an ISO descriptor is taken as FAT.
    if (LooksLikeFatBootSector(head))
        return Content::Fat;
    // Byte 32769 is sector 16 plus one, as the descriptor's type byte comes before "CD001". A
    // shorter file yields fewer than five bytes and fails the comparison.
    if (f.seek(16 * 2048 + 1) && f.read(5) == "CD001")
        return Content::Iso;
    if (!f.seek(0))
        return Content::Unknown;
    const QByteArray probe = f.read(kCdProbeBytes);
    // A raw .bin of 2352-byte sectors given without its cue sheet reads as one.
    if (LooksLikeCueSheet(probe) || LooksLikeRawCd(probe))
        return Content::Cue;
    return Content::Unknown;
}

// Callers may pass a null error when they don't want the message.
bool Fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace

bool LooksLikeImage(const QString& file) {
    return QFileInfo(file).isFile() && ContentOf(file) != Content::Unknown;
}

std::unique_ptr<Volume> OpenImage(const QString& file, const OpenOptions& options, QString* error) {
    if (!QFileInfo(file).isFile()) {
        Fail(error, QStringLiteral("%1: there is no such image file").arg(file));
        return nullptr;
    }
    switch (ContentOf(file)) {
    case Content::Fat:
        return OpenFatImage(file, options, error);
    case Content::ZippedFat:
        return OpenZippedFatImage(file, options, error);
    case Content::Iso:
        return OpenIsoImage(file, options, error);
    case Content::Cue:
        return OpenCueImage(file, options, error);
    case Content::Unknown:
        break;
    }
    Fail(error, QStringLiteral("%1: it is no disk image of a kind this installer reads (no FAT "
                               "boot sector, no ISO 9660 volume descriptor, no cue sheet)")
                    .arg(file));
    return nullptr;
}

std::unique_ptr<Volume> OpenFatImage(const QString& file, const OpenOptions& options,
                                     QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        Fail(error, QStringLiteral("%1: %2").arg(file, f.errorString()));
        return nullptr;
    }
    // Checked before readAll, so that a huge file is refused without being loaded. Exactly
    // 268435456 bytes still passes.
    if (f.size() > kLargestRawFat) {
        Fail(error, QStringLiteral("%1: at %2 bytes it is larger than a FAT12/16 floppy or disk "
                                   "image this installer reads")
                        .arg(file)
                        .arg(f.size()));
        return nullptr;
    }
    QByteArray bytes = f.readAll();
    // readAll reports a read error only by returning fewer bytes, so the length is compared with
    // the file's size.
    if (bytes.size() != f.size()) {
        Fail(error, QStringLiteral("%1: it could not be read whole").arg(file));
        return nullptr;
    }
    return OpenFatBytes(std::move(bytes), file, options, error);
}

} // namespace image
