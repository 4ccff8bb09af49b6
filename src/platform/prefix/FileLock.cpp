// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/prefix/Prefix.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prefix {

namespace {

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The file at path is still the one the descriptor holds: a lock on a file
// that was removed and made again meanwhile keeps nobody out.
bool StillTheFileAt(int fd, const QByteArray& path) {
    // Device and inode together identify a file. lstat looks at the name itself, so a symbolic
    // link put at the path does not pass for the file it points to.
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// "PID DOING\n", written whole by the holder.
bool ParseHolder(const QByteArray& content, pid_t& pid, QString& doing) {
    // A missing newline means the line is not whole yet. "4711 installing into\n" gives pid 4711
    // and "installing into"; "4711\n" gives an empty doing.
    if (!content.endsWith('\n'))
        return false;
    const QByteArray line = content.chopped(1);
    const qsizetype blank = line.indexOf(' ');
    bool ok = false;
    const long number = line.left(blank < 0 ? line.size() : blank).toLong(&ok);
    if (!ok || number <= 0)
        return false;
    pid = static_cast<pid_t>(number);
    doing = blank < 0 ? QString() : QString::fromUtf8(line.mid(blank + 1));
    return true;
}

QByteArray ReadSmallFile(int fd) {
    // A line longer than 256 bytes loses its newline here, so ParseHolder refuses it and the
    // holder is reported as unknown.
    char buffer[256];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, static_cast<qsizetype>(n)) : QByteArray();
}

} // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : state_(other.state_), fd_(other.fd_), path_(std::move(other.path_)),
      holderPid_(other.holderPid_), holderDoing_(std::move(other.holderDoing_)),
      error_(std::move(other.error_)) {
    // Without this the source's destructor would close the descriptor and drop the lock that was
    // just handed over.
    other.fd_ = -1;
    other.state_ = State::Failed;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        state_ = other.state_;
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        holderPid_ = other.holderPid_;
        holderDoing_ = std::move(other.holderDoing_);
        error_ = std::move(other.error_);
        other.fd_ = -1;
        other.state_ = State::Failed;
    }
    return *this;
}

FileLock FileLock::Take(const QString& path, const QString& doing) {
    return Open(path, doing, false);
}

FileLock FileLock::Wait(const QString& path, const QString& doing) {
    return Open(path, doing, true);
}

FileLock FileLock::Open(const QString& path, const QString& doing, bool wait) {
    FileLock lock;
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        // There is no O_TRUNC, because the lock is not held yet and the present holder's line must
        // survive. O_CLOEXEC matters since a started program that inherited the descriptor would
        // keep the lock alive.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            lock.error_ = path + ": " + Reason(errno);
            return lock;
        }
        int locked;
        do
            locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int err = errno;
            if (err != EWOULDBLOCK) {
                lock.error_ = path + ": " + Reason(err);
                ::close(fd);
                return lock;
            }
            // ReadHolder reads through fd_, so the descriptor is lent to it and taken back before
            // returning; left in place, the destructor would close it a second time.
            lock.fd_ = fd;
            lock.state_ = State::Busy;
            lock.ReadHolder();
            ::close(fd);
            lock.fd_ = -1;
            return lock;
        }
        if (!StillTheFileAt(fd, name)) {
            ::close(fd);
            continue;
        }
        const QByteArray holder =
            QByteArray::number(static_cast<qlonglong>(getpid())) + ' ' + doing.toUtf8() + '\n';
        // Emptied first, or the tail of a longer line from an earlier holder would follow the new
        // one.
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, holder.constData(), static_cast<size_t>(holder.size()), 0) !=
                static_cast<ssize_t>(holder.size())) {
            lock.error_ = path + ": " + Reason(errno);
            ::close(fd);
            return lock;
        }
        lock.fd_ = fd;
        lock.path_ = name;
        lock.state_ = State::Held;
        return lock;
    }
}

// The holder writes its line right after it took the lock; one that was kept
// out in that moment waits for the line a little. Until the new holder has
// written it, the file may still name a run that has ended: a line is taken
// only while its process lives.
void FileLock::ReadHolder() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (ParseHolder(ReadSmallFile(fd_), holderPid_, holderDoing_) &&
            (::kill(holderPid_, 0) == 0 || errno == EPERM))
            return;
        QThread::msleep(2);
    }
    holderPid_ = 0;
    holderDoing_.clear();
}

void FileLock::ReleaseRemovingFile() {
    // Unlinked while still locked: after the close, another run could already hold this file and
    // would lose it from its path.
    if (state_ == State::Held && !path_.isEmpty())
        ::unlink(path_.constData());
    Release();
}

void FileLock::Release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Busy and Failed stay as they are, so the reason can still be read, and a second call does
    // nothing.
    if (state_ == State::Held)
        state_ = State::Released;
}

} // namespace prefix
