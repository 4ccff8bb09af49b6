// SPDX-License-Identifier: GPL-3.0-or-later
// Every file of a disk image written out below a folder through the image
// layer's readers, as `7zz x` extracts it: the reader's own speed, apart from
// the installer. Usage: bench_cd_image_extract IMAGE FOLDER
#include "platform/image/Volume.h"
#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes one folder of the image and then, by calling itself, each folder below it. The empty
// folder name is the image's root and adds no leading slash: "" with entry "A" gives "A", and one
// level down "A/B". The first failure ends the whole walk, and what was written before it stays on
// disk.
bool Extract(image::Volume& volume, const QString& folder, const QString& out) {
    std::vector<image::Entry> entries;
    QString error;
    if (!volume.List(folder, entries, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    ::mkdir(QFile::encodeName(out).constData(), 0755);
    // One buffer of 1 MiB serves every level of the recursion. That works because a nested call
    // never runs while a file is being read; two threads could not share it.
    static std::vector<char> buffer(1 << 20);
    for (const image::Entry& entry : entries) {
        const QString path = folder.isEmpty() ? entry.name : folder + u'/' + entry.name;
        if (entry.IsDirectory()) {
            if (!Extract(volume, path, out + u'/' + entry.name))
                return false;
            continue;
        }
        auto reader = volume.Open(path, &error);
        const int fd = ::open(QFile::encodeName(out + u'/' + entry.name).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!reader || fd < 0) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
            return false;
        }
        // Zero from Read ends the file and a negative count is an error. A write that takes fewer
        // bytes than were read also counts as a failure, so a full disk stops the run.
        for (qint64 got; (got = reader->Read(buffer.data(), qint64(buffer.size()))) != 0;) {
            if (got < 0 || ::write(fd, buffer.data(), size_t(got)) != got) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reader->Error()));
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE FOLDER\n", argv[0]);
        return 2;
    }
    QString error;
    auto volume = image::OpenImage(QString::fromLocal8Bit(argv[1]), image::OpenOptions(), &error);
    if (!volume) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    return Extract(*volume, "", QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
