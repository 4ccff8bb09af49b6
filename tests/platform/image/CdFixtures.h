// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CD image fixtures: a small tree of files made into .iso images by Debian's
// genisoimage, and a raw .bin/.cue written from an .iso. The raw sectors get
// their sync, address, mode and EDC computed here, bit by bit, apart from the
// reader's own table-driven EDC; their ECC bytes are left zero, as the reader
// checks the EDC alone.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cdfixtures {

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a tool; its output, or a failed assertion with its error.
inline QByteArray Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Bytes that differ from file to file, so a wrong extent shows.
inline QByteArray Pattern(int seed, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed) * 7919u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

struct TreeFile {
    const char* path;
    qint64 size;
};

// The tree every image is made of: a CD's shape in little.
inline const std::vector<TreeFile>& TreeFiles() {
    static const std::vector<TreeFile> files = {
        {"README.TXT", 300},          {"C-VOL-D.CHC", 5000}, {"Long Name File.txt", 70000},
        {"hidden.dat", 10},           {"empty.dat", 0},      {"SUB/DEEP/X.DAT", 4096},
        {"SUB/mixed Case.Dat", 2049},
    };
    return files;
}

inline const QDateTime& TreeTime() {
    static const QDateTime time = QDateTime::fromSecsSinceEpoch(820454400 + 3 * 3600 + 7); // 1996
    return time;
}

inline void MakeTree(const QString& root) {
    int seed = 0;
    for (const TreeFile& file : TreeFiles()) {
        const QString path = root + u'/' + QString::fromUtf8(file.path);
        WriteAll(path, Pattern(++seed, file.size));
        QFile handle(path);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        handle.setFileTime(TreeTime(), QFileDevice::FileModificationTime);
    }
}

// genisoimage over the tree with options ("-J", "-R", "-hidden", "hidden.dat", ...).
inline QString MakeIso(const QString& folder, const QString& tree, const QString& name,
                       const QStringList& options) {
    const QString iso = folder + u'/' + name;
    QStringList arguments = {"-quiet", "-no-pad", "-V", "VOKCD", "-o", iso};
    arguments << options << tree;
    cdfixtures::Run("genisoimage", arguments);
    return iso;
}

// CD-ROM's EDC, bit by bit.
inline quint32 BitwiseEdc(const char* data, qint64 length) {
    quint32 edc = 0;
    for (qint64 i = 0; i < length; ++i) {
        edc ^= uchar(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0u);
    }
    return edc;
}

inline uchar Bcd(int value) {
    return uchar(value / 10 << 4 | value % 10);
}

// The raw Mode 1 sectors of an .iso's 2048-byte sectors.
inline QByteArray RawSectors(const QByteArray& iso) {
    const qint64 sectors = iso.size() / 2048;
    QByteArray raw(sectors * 2352, '\0');
    for (qint64 s = 0; s < sectors; ++s) {
        char* out = raw.data() + s * 2352;
        for (int i = 1; i <= 10; ++i)
            out[i] = '\xFF';
        const qint64 address = s + 150;
        out[12] = char(Bcd(int(address / 4500)));
        out[13] = char(Bcd(int(address / 75 % 60)));
        out[14] = char(Bcd(int(address % 75)));
        out[15] = 1;
        std::memcpy(out + 16, iso.constData() + s * 2048, 2048);
        const quint32 edc = BitwiseEdc(out, 2064);
        for (int i = 0; i < 4; ++i)
            out[2064 + i] = char(edc >> (8 * i));
    }
    return raw;
}

// name.bin and name.cue beside each other in folder; the cue sheet's path.
inline QString WriteBinCue(const QString& iso, const QString& folder, const QString& name) {
    WriteAll(folder + u'/' + name + ".bin", RawSectors(ReadAll(iso)));
    const QString cue = folder + u'/' + name + ".cue";
    WriteAll(cue, QStringLiteral("FILE \"%1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                                 "    INDEX 01 00:00:00\r\n")
                      .arg(name)
                      .toUtf8());
    return cue;
}

} // namespace cdfixtures
