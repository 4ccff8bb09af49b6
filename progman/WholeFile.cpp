// SPDX-License-Identifier: GPL-3.0-or-later
#include "WholeFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace progman {

namespace {

// Replaces files in one step and clears up after runs that were cut short. WriteWholeFile fills a
// temporary in the target's folder, syncs and closes it, renames it over the target and then has
// the folder synced. The sync must come before the rename, or a crash could leave the new name on
// incomplete contents. IsTemporaryOf and RemoveTemporaries know leftovers by the form this suffix
// gives them, a dot and six characters.
constexpr const char* TemporarySuffix = ".XXXXXX";

bool Fail(QString* error, const QString& path, int number) {
    if (error)
        *error = path + ": " + QString::fromLocal8Bit(std::strerror(number));
    return false;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each round goes on from done.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; one is supplied so that the caller has a reason to
            // report.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// The rename is made lasting too: the folder's entry is synced.
void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QByteArray temporary = QFile::encodeName(path) + TemporarySuffix;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, path, errno);
    ::fchmod(fd, 0644);
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Kept before close and unlink can overwrite errno. The error of close counts only when the
    // writing itself went well.
    int number = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        number = errno;
    if (!written || !closed) {
        ::unlink(temporary.constData());
        return Fail(error, path, number);
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        number = errno;
        ::unlink(temporary.constData());
        return Fail(error, path, number);
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool IsTemporaryOf(const QString& fileName, const QString& namePattern) {
    static const QRegularExpression tail("\\.[A-Za-z0-9]{6}$");
    if (!tail.match(fileName).hasMatch())
        return false;
    // Seven characters are the dot and the six after it: app.desktop.a1B2c3 becomes app.desktop.
    // An ordinary name such as notes.backup has such a tail too, so the rest must still match the
    // pattern.
    const QString name = fileName.chopped(7);
    return QRegularExpression::fromWildcard(namePattern, Qt::CaseSensitive).match(name).hasMatch();
}

void RemoveTemporaries(const QString& folder, const QStringList& namePatterns) {
    const QDir dir(folder);
    // The wildcard only narrows the list, and IsTemporaryOf decides. Hidden is needed for names
    // that begin with a dot.
    for (const QString& file :
         dir.entryList({"*.??????"}, QDir::Files | QDir::Hidden | QDir::System)) {
        for (const QString& pattern : namePatterns) {
            if (!IsTemporaryOf(file, pattern))
                continue;
            struct stat st {};
            const QByteArray host = QFile::encodeName(dir.filePath(file));
            // Only a plain file of the writer's: never through a link.
            if (::lstat(host.constData(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(host.constData());
            break;
        }
    }
}

} // namespace progman
