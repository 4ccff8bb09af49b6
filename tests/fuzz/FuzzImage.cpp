// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a disk image, through every reader of the
// image layer (FAT12/16, zipped FAT, ISO 9660, raw .bin with or without its cue
// sheet), and the whole volume walked: every folder listed, every entry found
// by its path, every file read to its end. A reader may refuse, or fail a file,
// but never give more bytes than it asked for, a file longer or shorter than
// its entry without an error, or hang.
#include "platform/image/Volume.h"
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMostEntries = 4096;
constexpr qint64 kMostBytes = 64LL << 20;

struct Walk {
    image::Volume& volume;
    int entries = 0;
    qint64 bytes = 0;

    static void Fail(const char* what, const QString& path) {
        std::fprintf(stderr, "fuzz_image: %s: %s\n", what, path.toLocal8Bit().constData());
        std::abort();
    }

    void Read(const QString& path, const image::Entry& entry) {
        QString error;
        auto reader = volume.Open(path, &error);
        if (!reader)
            return;
        static char buffer[70000];
        qint64 total = 0;
        for (;;) {
            const qint64 want = 1 + (total % 3) * 30000; // reads of several lengths
            const qint64 got = reader->Read(buffer, want);
            if (got < 0) {
                if (reader->Error().isEmpty())
                    Fail("a failed read without a reason", path);
                return;
            }
            if (got > want)
                Fail("more bytes than asked for", path);
            if (got == 0)
                break;
            total += got;
            bytes += got;
            if (total > entry.size)
                Fail("a file longer than its entry", path);
            if (bytes > kMostBytes)
                return;
        }
        if (total != entry.size)
            Fail("a file shorter than its entry", path);
    }

    void Folder(const QString& folder, int depth) {
        std::vector<image::Entry> list;
        QString error;
        if (!volume.List(folder, list, &error)) {
            if (error.isEmpty())
                Fail("a folder refused without a reason", folder);
            return;
        }
        for (const image::Entry& entry : list) {
            if (++entries > kMostEntries || bytes > kMostBytes)
                return;
            const QString path = folder.isEmpty() ? entry.name : folder + u'/' + entry.name;
            image::Entry found;
            const bool known = volume.Find(path, found);
            if (entry.damage.isEmpty() && !known)
                Fail("a sound entry that cannot be found", path);
            if (!entry.damage.isEmpty() || !known)
                continue;
            if (entry.IsDirectory() && depth < 80)
                Folder(path, depth + 1);
            else if (!entry.IsDirectory())
                Read(path, found);
        }
    }
};

struct Files {
    QTemporaryDir dir;
    QString Write(const QString& name, const char* data, size_t size) {
        const QString path = dir.path() + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(data, qint64(size)) != qint64(size))
            std::abort();
        return path;
    }
};

void WalkVolume(std::unique_ptr<image::Volume> volume, const QString& error) {
    if (!volume) {
        if (error.isEmpty())
            Walk::Fail("an image refused without a reason", "");
        return;
    }
    Walk walk{*volume};
    walk.Folder("", 0);
}

} // namespace

// The first byte picks the way in: the dispatch over the bytes as one file; the
// ISO reader; the bytes as a raw .bin beside a cue sheet; a cue sheet (its
// length in the second byte) and the rest as its .bin.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Files files;
    if (size < 1)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    const image::OpenOptions options;
    QString error;
    switch (data[0] % 4) {
    case 0: {
        const QString file = files.Write("image", bytes, length);
        WalkVolume(image::OpenImage(file, options, &error), error);
        break;
    }
    case 1: {
        const QString file = files.Write("cd.iso", bytes, length);
        WalkVolume(image::OpenIsoImage(file, options, &error), error);
        break;
    }
    case 2: {
        files.Write("cd.bin", bytes, length);
        const QByteArray sheet =
            "FILE \"cd.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n";
        const QString cue = files.Write("cd.cue", sheet.constData(), size_t(sheet.size()));
        WalkVolume(image::OpenCueImage(cue, options, &error), error);
        break;
    }
    default: {
        const size_t sheetLength = length == 0 ? 0 : std::min<size_t>(uchar(bytes[0]), length - 1);
        const QString cue = files.Write("cd.cue", bytes + 1, sheetLength);
        const size_t rest = length == 0 ? 0 : length - 1 - sheetLength;
        files.Write("cd.bin", bytes + 1 + sheetLength, rest);
        WalkVolume(image::OpenCueImage(cue, options, &error), error);
        break;
    }
    }
    return 0;
}
