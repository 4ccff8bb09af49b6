// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/WholeFile.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

constexpr int TemporarySuffixLength = 6; // mkostemp's XXXXXX

QString Reason(const char* step, int err) {
    return QString::fromLatin1(step) + ": " + QString::fromLocal8Bit(std::strerror(err));
}

bool Fail(QString* error, const char* step, int err) {
    if (error)
        *error = Reason(step, err);
    return false;
}

// One write may take only part of the data, so the loop goes on from where the last one stopped.
// On false, errno holds the reason, which callers read before any other call.
bool WriteAllTo(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that takes nothing sets no errno, so one is given here; going round again could
        // loop forever.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A rename is an entry in the folder, so the folder is flushed too. Failure goes unreported: the
// new file is already in place by then.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

bool WriteWhole(const QString& path, const QByteArray& data, QString* error) {
    const QByteArray target = QFile::encodeName(path);
    // Being in the target's own folder keeps the later rename within one file system.
    QByteArray temporary = target + ".XXXXXX";
    // The chosen name is written over the X's in temporary itself, which unlink and rename then
    // use.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "cannot create a file beside it", errno);
    // For failures while fd is open. The error number comes in by value, since close and unlink
    // may change errno.
    auto giveUp = [&](const char* step, int err) {
        ::close(fd);
        ::unlink(temporary.constData());
        return Fail(error, step, err);
    };
    // mkostemp makes the file for its owner alone; fchmod, unlike open, ignores the umask.
    if (::fchmod(fd, 0644) != 0)
        return giveUp("cannot set its mode", errno);
    if (!WriteAllTo(fd, data.constData(), static_cast<size_t>(data.size())))
        return giveUp("cannot write it", errno);
    if (::fsync(fd) != 0)
        return giveUp("cannot flush it to the disk", errno);
    // After a failed close the descriptor must not be closed again, so giveUp is not used from
    // here on.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return Fail(error, "cannot close it", err);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return Fail(error, "cannot put it in place", err);
    }
    SyncFolder(FolderOf(target));
    return true;
}

bool IsTemporaryName(const QString& name) {
    // For "a.Ab12Cd", 8 characters, dot is 8 - 6 - 1 = 1. Zero or less means no name stands before
    // the dot.
    const qsizetype dot = name.size() - TemporarySuffixLength - 1;
    if (dot <= 0 || name[dot] != '.')
        return false;
    // isLetterOrNumber also takes letters beyond ASCII, hence the second test.
    for (qsizetype i = dot + 1; i < name.size(); ++i)
        if (!(name[i].isLetterOrNumber() && name[i].unicode() < 128))
            return false;
    return true;
}

AppendFile::~AppendFile() {
    Close();
}

bool AppendFile::Open(const QString& path, QString* error) {
    Close();
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, "cannot open it", errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(error, "it is not a regular file", EINVAL);
    }
    fd_ = fd;
    // The length that Append cuts back to after a failed write.
    size_ = st.st_size;
    return true;
}

bool AppendFile::Append(const QByteArray& data, QString* error) {
    if (fd_ < 0)
        return Fail(error, "it is not open", EBADF);
    if (!WriteAllTo(fd_, data.constData(), static_cast<size_t>(data.size()))) {
        // Kept before ftruncate can change errno. With size_ at 100 and 30 of 50 bytes written,
        // the file is cut back to 100.
        const int err = errno;
        // Whatever part of it went out is taken back: the file ends with a whole line.
        if (::ftruncate(fd_, size_) != 0)
            return Fail(error, "cannot write it, nor take back the part written", err);
        return Fail(error, "cannot write it", err);
    }
    size_ += data.size();
    return true;
}

bool AppendFile::Close(QString* error) {
    if (fd_ < 0)
        return true;
    const int closed = ::close(fd_);
    // Cleared even when close fails, so the destructor or a later Open does not close the same
    // number twice.
    fd_ = -1;
    return closed == 0 || Fail(error, "cannot close it", errno);
}

} // namespace files
