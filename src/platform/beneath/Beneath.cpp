// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/beneath/Beneath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xxhash.h>

namespace beneath {

namespace {

// Opens, hashes, reads, lists and removes entries relative to an open folder descriptor, so that a
// path swapped on disk between two steps does not redirect the work. A caller starts at an anchor
// folder, descends by child names to a shared Folder and passes that with a single entry name to
// the other functions. Names are checked to be one path component before they reach the kernel.
// Failures come back as errno values, captured before a later system call can overwrite them.
constexpr size_t ReadChunk = 256 * 1024;

// Whether the kernel takes openat2 (Linux 5.6 and later, and not barred by a
// sandbox); asked once.
bool HasOpenat2() {
    // The probe opens "/" once for the whole process; later calls reuse the answer, and
    // initialising a local static is safe between threads.
    static const bool has = [] {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        const long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
        if (fd >= 0)
            ::close(static_cast<int>(fd));
        return fd >= 0;
    }();
    return has;
}

// Accepts exactly one path component. A slash or ".." would let the *at calls leave the folder,
// and a NUL byte would cut the name short once it is passed as a C string.
bool PlainName(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

QByteArray Hex(const XXH128_hash_t& hash) {
    // The canonical form has a fixed byte order, so the text is the same on little- and big-endian
    // machines: 16 bytes become 32 digits.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest)
        .toHex();
}

// The file name inside folder opened for reading, never through a link and
// never waiting on a FIFO; -1 with error set, EINVAL for what is no regular file.
int OpenRegular(const Folder& folder, const QByteArray& name, int& error, struct stat& st) {
    if (!PlainName(name)) {
        error = EINVAL;
        return -1;
    }
    const int fd =
        ::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Takes ownership of fd: the destructor closes it, so the caller must not.
Folder::Folder(int fd) : fd_(fd) {}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

FolderPtr OpenAnchor(const QString& hostPath, int& error) {
    const QByteArray path = QFile::encodeName(hostPath);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::make_shared<Folder>(fd);
}

FolderPtr OpenChild(const Folder& parent, const QByteArray& name, int& error) {
    if (!PlainName(name)) {
        error = EINVAL;
        return nullptr;
    }
    const int fd =
        ::openat(parent.fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return std::make_shared<Folder>(fd);
    error = errno;
    // O_NOFOLLOW|O_DIRECTORY on a link gives ENOTDIR on some systems: tell it.
    struct stat st;
    // The link test looks at the name again without following it, and only changes the error code;
    // the open has failed either way.
    if (error == ENOTDIR &&
        ::fstatat(parent.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        error = ELOOP;
    return nullptr;
}

FolderPtr OpenBelow(const Folder& parent, const std::vector<QByteArray>& names, int& error,
                    size_t& failedAt) {
    failedAt = 0;
    if (names.empty()) {
        // With no names the result is the parent itself, under a duplicated descriptor, because
        // each Folder closes its own.
        const int fd = ::fcntl(parent.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        return std::make_shared<Folder>(fd);
    }
    // Names are checked before joining: a name such as "a/b" would otherwise pass as two
    // components. A bad name skips the fast path, and the walk below reports it with EINVAL and
    // its index.
    bool plain = true;
    for (const QByteArray& name : names)
        plain = plain && PlainName(name);
    if (plain && names.size() > 1 && HasOpenat2()) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // {"a", "b", "c"} becomes "a/b/c", resolved by the kernel in one call.
        QByteArray joined = names.front();
        for (size_t i = 1; i < names.size(); ++i)
            joined += '/' + names[i];
        const long fd = syscall(SYS_openat2, parent.fd(), joined.constData(), &how, sizeof how);
        if (fd >= 0)
            return std::make_shared<Folder>(static_cast<int>(fd));
        // Which name failed, and why, is told by walking one name at a time.
    }
    FolderPtr current;
    const Folder* at = &parent;
    for (size_t i = 0; i < names.size(); ++i) {
        // The child is opened while its parent is still held; assigning current afterwards
        // releases the parent. If "b" is missing in {"a", "b", "c"}, failedAt is 1 and error
        // ENOENT.
        FolderPtr next = OpenChild(*at, names[i], error);
        if (!next) {
            failedAt = i;
            return nullptr;
        }
        current = std::move(next);
        at = current.get();
    }
    return current;
}

Facts FactsOf(const Folder& folder, const QByteArray& name) {
    Facts facts;
    if (!PlainName(name)) {
        facts.error = EINVAL;
        return facts;
    }
    struct stat st;
    if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = S_ISREG(st.st_mode)   ? Kind::File
                 : S_ISDIR(st.st_mode) ? Kind::Folder
                 : S_ISLNK(st.st_mode) ? Kind::Link
                                       : Kind::Other;
    facts.size = st.st_size;
    // Whole milliseconds, the rest cut off: 5 s and 123456789 ns give 5123.
    facts.modifiedMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return facts;
}

QByteArray Xxh128Of(const Folder& folder, const QByteArray& name, int& error, qint64 size) {
    int fd = -1;
    if (size < 0) {
        struct stat st;
        fd = OpenRegular(folder, name, error, st);
    } else if (PlainName(name)) {
        fd =
            ::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
    } else {
        error = EINVAL;
    }
    if (fd < 0)
        return {};
    // One buffer per thread, kept between calls, so hashing many files does not allocate it anew
    // each time.
    thread_local std::vector<char> buffer(ReadChunk);
    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    bool ok = true;
    qint64 done = 0;
    // A negative size reads to the end of the file. Otherwise reading stops at size bytes: for
    // 300000 the first request is at most 262144 and, if filled, the next 37856. A file that ends
    // sooner gives the hash of what was there, without an error; size 0 gives the hash of no
    // bytes.
    while (size < 0 || done < size) {
        const size_t want = size < 0
                                ? buffer.size()
                                : static_cast<size_t>(std::min<qint64>(size - done, buffer.size()));
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        XXH3_128bits_update(state, buffer.data(), static_cast<size_t>(n));
        done += n;
    }
    ::close(fd);
    const XXH128_hash_t hash = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    return ok ? Hex(hash) : QByteArray();
}

QByteArray Xxh128Of(const QByteArray& bytes) {
    return Hex(XXH3_128bits(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool ReadFile(const Folder& folder, const QByteArray& name, qint64 cap, QByteArray& content,
              int& error) {
    struct stat st;
    const int fd = OpenRegular(folder, name, error, st);
    if (fd < 0)
        return false;
    if (st.st_size > cap) {
        ::close(fd);
        error = EFBIG;
        return false;
    }
    content.clear();
    content.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // The size was checked before reading, but the file may grow meanwhile or report less than
        // it yields, so the cap is held here too. On failure content may keep the part already
        // read.
        if (content.size() + n > cap) {
            error = EFBIG;
            ::close(fd);
            return false;
        }
        content.append(buffer, n);
    }
    ::close(fd);
    return true;
}

int RemoveFile(const Folder& folder, const QByteArray& name) {
    if (!PlainName(name))
        return EINVAL;
    // Without AT_REMOVEDIR, unlinkat refuses a directory.
    return ::unlinkat(folder.fd(), name.constData(), 0) == 0 ? 0 : errno;
}

int RemoveFolder(const Folder& folder, const QByteArray& name) {
    if (!PlainName(name))
        return EINVAL;
    return ::unlinkat(folder.fd(), name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool Names(const Folder& folder, std::vector<QByteArray>& names, int& error) {
    // Opening "." anew gives the listing its own read position; a duplicate of the folder's
    // descriptor would share one, and a second listing could start at the end.
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        error = errno;
        ::close(fd);
        return false;
    }
    names.clear();
    // readdir returns null both at the end and on failure; errno tells them apart, so it is
    // cleared first and saved before closedir, which also closes fd.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    error = errno;
    ::closedir(dir);
    return error == 0;
}

QByteArray NameWithoutCase(const Folder& folder, const QByteArray& name) {
    std::vector<QByteArray> names;
    int error = 0;
    // A folder that cannot be listed gives the same empty result as no match. Where several
    // spellings match, the first in listing order wins.
    if (!Names(folder, names, error))
        return {};
    const QString wanted = QFile::decodeName(name);
    for (const QByteArray& candidate : names)
        if (QFile::decodeName(candidate).compare(wanted, Qt::CaseInsensitive) == 0)
            return candidate;
    return {};
}

void OwnDescriptorTable() {
#ifndef VOK_TSAN
    ::unshare(CLONE_FILES); // where it is refused, the shared table serves as well
#endif
    // ThreadSanitizer keeps one table of descriptors for the process: with a
    // table per thread, the same numbers in two threads would read as a race.
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace beneath
