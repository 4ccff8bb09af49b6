#include "platform/dos/HostFs.h"
#include "platform/dos/Dos.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace dos::host {

namespace {
constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The process never changes its umask, so it is read once.
mode_t CurrentUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// Writes all of data; on failure errno holds the reason.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int16_t CopyByReadAndWrite(int in, int out) {
    constexpr size_t BufferSize = 1 << 17;
    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    for (;;) {
        ssize_t n = ::read(in, buffer.get(), BufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
        }
        if (n == 0)
            return 0;
        if (!WriteAll(out, buffer.get(), static_cast<size_t>(n)))
            return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    }
}

// The kernel copies where it can; file systems that cannot take the plain way.
int16_t CopyContents(int in, int out) {
    for (bool first = true;; first = false) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                      errno == EBADF))
            return CopyByReadAndWrite(in, out);
        return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    }
}

// Gives the written copy the source's time, write bits and DOS attribute.
int16_t FinishCopy(int out, const std::string& source, const struct stat& src) {
    mode_t mode = 0666 & ~CurrentUmask();
    if (IsReadOnly(src))
        mode &= ~kWriteBits;
    if (::fchmod(out, mode) != 0)
        return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    timespec times[2] = {{0, UTIME_NOW}, src.st_mtim};
    if (::futimens(out, times) != 0)
        return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    if (auto attrib = ReadDosAttrib(source)) {
        std::string value = "0x" + QString::number(*attrib, 16).toStdString();
        ::fsetxattr(out, kDosAttribName, value.data(), value.size(), 0);
    }
    return 0;
}
} // namespace

std::string Encode(const QString& hostPath) {
    return QFile::encodeName(hostPath).toStdString();
}

QString Decode(const std::string& hostPath) {
    return QFile::decodeName(QByteArray::fromStdString(hostPath));
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StatFollow(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

bool StatNoFollow(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return StatFollow(path, st) && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & kWriteBits) == 0;
}

std::optional<uint16_t> ReadDosAttrib(const std::string& path) {
    char value[64];
    ssize_t n = ::getxattr(path.c_str(), kDosAttribName, value, sizeof value - 1);
    if (n <= 0)
        return std::nullopt;
    value[n] = '\0';
    unsigned parsed = 0;
    if (std::sscanf(value, "0x%x", &parsed) != 1 && std::sscanf(value, "%u", &parsed) != 1)
        return std::nullopt;
    return static_cast<uint16_t>(parsed);
}

bool WriteDosAttrib(const std::string& path, uint16_t value) {
    std::string text = "0x" + QString::number(value, 16).toStdString();
    return ::setxattr(path.c_str(), kDosAttribName, text.data(), text.size(), 0) == 0;
}

uint16_t HiddenSystemOf(const std::string& path) {
    if (auto attrib = ReadDosAttrib(path))
        return *attrib & (Hidden | System);
    std::string name = NameOf(path);
    return !name.empty() && name[0] == '.' ? Hidden : 0;
}

uint16_t AttributesOf(const std::string& path, const struct stat& st) {
    uint16_t attributes = S_ISDIR(st.st_mode) ? Directory : Archive;
    if (IsReadOnly(st))
        attributes |= ReadOnly;
    return attributes | HiddenSystemOf(path);
}

std::string TempNameBeside(const std::string& target) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".vok%08x.tmp", QRandomGenerator::global()->generate());
    return Join(ParentOf(target), "." + NameOf(target).substr(0, 64) + suffix);
}

int16_t CopyReplacing(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return ErrorNumberOf(errno, FileNotFound, PermissionDenied);
    struct stat src;
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
        ::close(in);
        return PathFileAccessError;
    }
    std::string temp = TempNameBeside(target);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int16_t error = ErrorNumberOf(errno, PathNotFound, PermissionDenied);
        ::close(in);
        return error;
    }
    int16_t error = CopyContents(in, out);
    if (error == 0)
        error = FinishCopy(out, source, src);
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        error = ErrorNumberOf(errno, PathNotFound, PermissionDenied);
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace dos::host
