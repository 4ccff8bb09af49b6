// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds zip archives for tests with libzip: members with any name bytes,
// methods, attributes and dates, plus byte-level damage afterwards.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

// Describes one member for WriteZip, which turns a list of them into an archive on disk in the
// order given. Tests then read the archive's bytes with ReadHostFile, change some and put them
// back with WriteHostFile, which is how they get damage that libzip would not write. The PrintTo
// functions make failed comparisons of Qt strings readable.
struct ZipMember {
    std::string name; // raw bytes
    QByteArray data;
    bool stored = false;
    bool folder = false;
    zip_flags_t encoding = ZIP_FL_ENC_UTF_8; // or ZIP_FL_ENC_CP437
    time_t mtime = 0;
    uint32_t unixMode = 0; // e.g. S_IFLNK | 0777; 0 keeps libzip's default
};

inline void WriteZip(const QString& hostPath, const std::vector<ZipMember>& members) {
    QFile::remove(hostPath);
    int error = 0;
    zip_t* za = zip_open(hostPath.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        throw std::runtime_error("zip_open");
    for (const ZipMember& m : members) {
        zip_int64_t index;
        if (m.folder) {
            index = zip_dir_add(za, m.name.c_str(), m.encoding);
        } else {
            // The last argument 0 leaves the buffer with the caller. libzip reads it only in
            // zip_close, so the members must live until then.
            zip_source_t* src = zip_source_buffer(za, m.data.constData(), m.data.size(), 0);
            index = zip_file_add(za, m.name.c_str(), src, ZIP_FL_OVERWRITE | m.encoding);
        }
        if (index < 0)
            throw std::runtime_error(std::string("zip add: ") + zip_strerror(za));
        if (!m.folder)
            zip_set_file_compression(za, index, m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (m.mtime)
            zip_file_set_mtime(za, index, m.mtime, 0);
        // Unix keeps the mode in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF and
        // becomes 0xA1FF0000.
        if (m.unixMode)
            zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, m.unixMode << 16);
    }
    if (zip_close(za) != 0)
        throw std::runtime_error("zip_close");
}

// An archive with no members: the end record alone (libzip does not write one).
inline void WriteEmptyZip(const QString& hostPath) {
    QFile f(hostPath);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The 4 bytes of the signature and 18 zero bytes make the 22 bytes of an end record that
    // counts no entries.
    f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
inline QByteArray ReadHostFile(const QString& hostPath) {
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteHostFile(const QString& hostPath, const QByteArray& bytes) {
    QFile f(hostPath);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '"' << l.join("\", \"").toStdString() << '"';
}
