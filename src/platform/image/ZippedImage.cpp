// SPDX-License-Identifier: GPL-3.0-or-later
// A zipped floppy image (.imz): one member, a raw FAT image, unpacked in memory
// with a cap, so that a zip bomb is refused rather than unpacked.
#include "platform/image/FatVolume.h"
#include "platform/image/Volume.h"

#include <QFile>
#include <zip.h>

namespace image {

namespace {

// Opens a zip archive that must hold exactly one member, unpacks that member into memory and hands
// the bytes to OpenFatBytes, which builds the volume. The checks run from cheap to costly: the
// archive, its member count, the declared size against the cap, then the unpacking itself. Each
// failure leaves through Refused, and the two closers free the libzip handles on every path.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Returns the null volume itself, so a caller can report and leave in one statement. A null error
// pointer drops the reason.
std::unique_ptr<Volume> Refused(QString* error, const QString& file, const QString& why) {
    if (error)
        *error = QStringLiteral("%1: %2").arg(file, why);
    return nullptr;
}

} // namespace

std::unique_ptr<Volume> OpenZippedFatImage(const QString& file, const OpenOptions& options,
                                           QString* error) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
        // With no archive handle to ask, the reason has to be built from the bare code zip_open
        // left, in an error object that needs its own fini.
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return Refused(error, file, QStringLiteral("it is no readable zip archive (%1)").arg(why));
    }
    const zip_int64_t members = zip_get_num_entries(zip.get(), 0);
    if (members != 1)
        return Refused(
            error, file,
            QStringLiteral("a zipped floppy image holds one member, this one %1").arg(members));
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in valid which fields it filled in; without the size bit st.size means nothing,
    // and both the cap and the buffer depend on it.
    if (zip_stat_index(zip.get(), 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return Refused(error, file, QStringLiteral("its member cannot be read"));
    if (static_cast<qint64>(st.size) > options.maxUnpacked)
        return Refused(error, file,
                       QStringLiteral("its member unpacks to %1 bytes, more than the %2 a "
                                      "floppy image is allowed")
                           .arg(static_cast<qint64>(st.size))
                           .arg(options.maxUnpacked));
    // Declared after zip so that it is destroyed first: the member is closed before its archive is
    // discarded.
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(zip.get(), 0, 0));
    if (!member)
        return Refused(error, file,
                       QStringLiteral("its member cannot be unpacked (%1)")
                           .arg(QString::fromUtf8(zip_strerror(zip.get()))));
    // The declared size is not trusted: reading stops one byte past the cap.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.size));
    qint64 got = 0;
    char spill[1];
    for (;;) {
        // Once the buffer is full, a one-byte read into spill tells a true end from surplus data.
        // With 1474560 bytes declared, the read at got = 1474560 must return 0; a 1 means the
        // member is longer than it said.
        const zip_int64_t n = got < bytes.size()
                                  ? zip_fread(member.get(), bytes.data() + got,
                                              static_cast<zip_uint64_t>(bytes.size() - got))
                                  : zip_fread(member.get(), spill, 1);
        if (n < 0)
            return Refused(error, file,
                           QStringLiteral("its member is damaged (%1)")
                               .arg(QString::fromUtf8(zip_file_strerror(member.get()))));
        if (n == 0)
            break;
        if (got >= bytes.size())
            return Refused(error, file,
                           QStringLiteral("its member unpacks to more than it declares"));
        got += n;
    }
    // A short member would otherwise leave the tail of the buffer holding bytes that never came
    // from the archive.
    if (got != bytes.size())
        return Refused(error, file, QStringLiteral("its member unpacks to less than it declares"));
    return OpenFatBytes(std::move(bytes), file, options, error);
}

} // namespace image
