// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/HostFs.h"
#include "platform/dos/Dos.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace dos::host {

namespace {
// Works on host files for the DOS layer: attributes kept in an extended attribute, and files
// written whole. A copy opens its source without waiting, writes into a PendingFile in the
// target's folder, checks that the source held still, and only then gives the file its target's
// name. A PendingFile has no name at first where the file system allows that, else a leftover name
// holding the process id, by which RemoveLeftovers later finds the files of ended processes. It
// keeps its first error, and the steps after that do nothing or clean up. PrepareCopy and
// PutPreparedInPlace are the same way cut in two.
constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// The process never changes its umask, so it is read once.
mode_t CurrentUmask() {
    // umask can only be read by setting it, so it is put to 0 and straight back. The static makes
    // this happen once, even with several threads.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// Whether a paced copy stops after the chunk of bytes just written.
bool StopsAfter(const CopyPace* pace, int64_t bytes) {
    if (!pace)
        return false;
    // The callback comes before the flag is read, so a stop it asks for takes effect at this very
    // chunk.
    if (pace->afterChunk)
        pace->afterChunk(bytes);
    return pace->stop && pace->stop->load(std::memory_order_relaxed);
}

// The bytes pass through the process, and through the content hash. A file
// is copied up to the size it had when it was opened (to its end when that
// size says nothing, as for a size of 0): a file that grew meanwhile is
// found by the check after the copy. A paced copy goes in chunks and stops
// between two of them.
int16_t CopyByReadAndWrite(int in, int out, off_t size, ContentHash& hash,
                           const CopyPace* pace = nullptr) {
    constexpr size_t BufferSize = 1 << 17;
    static_assert(kPacedChunk <= BufferSize);
    // Each thread keeps one buffer for all its copies, so copies on different threads do not share
    // it.
    thread_local const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    const size_t chunk = pace ? kPacedChunk : BufferSize;
    // For a size of 300000 without a pace the reads ask for 131072, 131072 and 37856 bytes. With a
    // size of 0 only the end of the file ends the loop.
    for (off_t copied = 0; size <= 0 || copied < size;) {
        const size_t wanted =
            size > 0 ? std::min(chunk, static_cast<size_t>(size - copied)) : chunk;
        ssize_t n = ::read(in, buffer.get(), wanted);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
        }
        // The end may come before the expected size when the file was cut short. That is no error
        // here; SourceChangedSince notices the new size.
        if (n == 0)
            return 0;
        hash.Update(buffer.get(), static_cast<size_t>(n));
        if (!WriteAll(out, buffer.get(), static_cast<size_t>(n)))
            return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
        // Tested after the last chunk too, so a copy stopped there reports kStopped although its
        // bytes are all written.
        if (StopsAfter(pace, n))
            return kStopped;
        copied += n;
    }
    return 0;
}

// Gives the written copy the source's time, write bits and DOS attribute. The
// copy was made with the umask's bits; only a read-only source changes them.
int16_t FinishCopy(int out, const std::string& source, const struct stat& src) {
    // With a umask of 022 a read-only source gives 0666 less 022 less all write bits, which is
    // 0444. The descriptor is already open for writing, so the change does not hinder it.
    if (IsReadOnly(src) && ::fchmod(out, 0666 & ~CurrentUmask() & ~kWriteBits) != 0)
        return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    // The first time is that of access, set to now; the second, of modification, is the source's.
    timespec times[2] = {{0, UTIME_NOW}, src.st_mtim};
    if (::futimens(out, times) != 0)
        return ErrorNumberOf(errno, DeviceIOError, PermissionDenied);
    // The result of fsetxattr is not looked at: a file system without extended attributes still
    // gets its copy.
    if (auto attrib = ReadDosAttrib(source)) {
        std::string value = "0x" + QString::number(*attrib, 16).toStdString();
        ::fsetxattr(out, kDosAttribName, value.data(), value.size(), 0);
    }
    return 0;
}
} // namespace

// write may take fewer bytes than offered, so the rest is offered again. On false, errno still
// holds the cause for the caller.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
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

// A bare name has the parent ".", and a name right under the root has "/": "/a/b" gives "/a", "/a"
// gives "/".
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

// Takes "0x22" as hexadecimal and "34" as decimal, both 34. An attribute that is missing, empty,
// unreadable or too long for the buffer gives nullopt.
std::optional<uint16_t> ReadDosAttrib(const std::string& path) {
    char value[64];
    ssize_t n = ::getxattr(path.c_str(), kDosAttribName, value, sizeof value - 1);
    // getxattr adds no terminator; the byte held back in the call above leaves room for the one
    // sscanf needs.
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

// A stored attribute has the last word, even over a leading dot: ".profile" with a stored value
// lacking the Hidden bit is not hidden. Without one, the dot decides.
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

// ---- files written whole ---------------------------------------------------------

std::string LeftoverNameIn(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    char name[64];
    static const unsigned pid = static_cast<unsigned>(::getpid());
    std::snprintf(name, sizeof name, ".%s%x-%x.tmp", kLeftoverMark, pid, counter++);
    return Join(folder, name);
}

// The reverse of LeftoverNameIn: the process id in the name, or 0 for any other name.
pid_t LeftoverOwner(const std::string& name) {
    const std::string mark = std::string(".") + kLeftoverMark;
    if (name.compare(0, mark.size(), mark) != 0)
        return 0;
    unsigned pid = 0, count = 0;
    int used = 0;
    // %n is stored only when ".tmp" matched as well; otherwise used stays 0 and the length test
    // fails. The same test turns down a longer name such as one ending in "1234-0.tmp.bak".
    if (std::sscanf(name.c_str() + mark.size(), "%x-%x.tmp%n", &pid, &count, &used) != 2 ||
        name.size() != mark.size() + static_cast<size_t>(used) || pid == 0)
        return 0;
    return static_cast<pid_t>(pid);
}

namespace {
bool ProcessRuns(pid_t pid) {
    // Signal 0 only asks whether the process exists. EPERM means it does, under another user.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}
} // namespace

void RemoveLeftovers(const std::string& folder, std::vector<std::string>* removed) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // Names are gathered first and removed after the folder is closed, so the reading does not run
    // over a folder that is changing.
    std::vector<std::string> stale;
    while (const dirent* d = ::readdir(dir)) {
        const pid_t owner = LeftoverOwner(d->d_name);
        if (owner != 0 && !ProcessRuns(owner))
            stale.emplace_back(d->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        if (::unlink(Join(folder, name).c_str()) == 0 && removed)
            removed->push_back(name);
}

PendingFile::PendingFile(std::string target, mode_t mode, bool unnamedOnly)
    : target_(std::move(target)) {
    // The file is made in the target's folder because link and rename work only within one file
    // system.
    const std::string folder = ParentOf(target_);
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool noUnnamedFiles = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    // unnamedOnly rules out the fallback to a leftover name, so such a file either has no name at
    // all or is not made.
    if (fd_ < 0 && noUnnamedFiles && unnamedOnly) {
        error_ = DeviceIOError;
        return;
    }
    if (fd_ < 0 && noUnnamedFiles) {
        leftover_ = LeftoverNameIn(folder);
        fd_ = ::open(leftover_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd_ < 0) {
        error_ = ErrorNumberOf(errno, PathNotFound, PermissionDenied);
        leftover_.clear();
    }
}

PendingFile::~PendingFile() {
    Discard();
}

// Keeps the first error, the cause; later ones are mostly its consequences. A 0 passed in changes
// nothing, so results can be handed over untested.
void PendingFile::Fail(int16_t error) {
    if (error_ == 0)
        error_ = error;
}

int16_t PendingFile::Write(const char* data, size_t size) {
    if (error_ == 0 && !WriteAll(fd_, data, size))
        Fail(ErrorNumberOf(errno, DeviceIOError, PermissionDenied));
    // Only data written in full enters the hash.
    if (error_ == 0)
        hash_.Update(data, size);
    return error_;
}

// Linking by descriptor needs CAP_DAC_READ_SEARCH; without it, through /proc.
int PendingFile::Link(const std::string& name) {
    static std::atomic<bool> byDescriptor{true};
    // Shared by all files: after one failure of the direct way, later links go straight through
    // /proc. EEXIST is no such failure; it returns at once with errno for PutInPlaceNow to read.
    if (byDescriptor) {
        if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL)
            return -1;
        byDescriptor = false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

int16_t PendingFile::ReplaceExisting() {
    struct stat st;
    // An exchange would swap even a folder with the file, so a folder is refused first.
    if (::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return PathFileAccessError;
    // The exchange leaves the target's name standing throughout; the old file ends up under the
    // leftover name.
    if (::renameat2(AT_FDCWD, leftover_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(leftover_.c_str()); // now the old file
        leftover_.clear();
        return 0;
    }
    // These errors mean that an exchange is not to be had here, or that the target has gone
    // meanwhile. A plain rename serves both.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT)
        return ErrorNumberOf(errno, PathNotFound, PermissionDenied);
    if (::rename(leftover_.c_str(), target_.c_str()) != 0)
        return ErrorNumberOf(errno, PathNotFound, PermissionDenied);
    leftover_.clear();
    return 0;
}

namespace {
// The folder's entry of a name just given, on the disk as well.
void SyncFolderOf(const std::string& path) {
    const int folder = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
} // namespace

namespace {
// For a file under a leftover name, whether a name stands at target: a rename
// that never replaces answers, where the file system has it (and then the file
// has its name already), else a look.
bool TargetStands(std::string& leftover, const std::string& target) {
    // Clearing leftover tells PutInPlaceNow that the rename has already put the file in its place.
    if (::renameat2(AT_FDCWD, leftover.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        leftover.clear();
        return false;
    }
    if (errno == EEXIST)
        return true;
    struct stat st;
    return ::lstat(target.c_str(), &st) == 0;
}
} // namespace

int16_t PendingFile::PutInPlace(bool onlyIfAbsent) {
    // The data goes to the disk before the name does, so that after a crash the name does not
    // stand for unwritten content. The folder's own sync follows the naming.
    if (error_ == 0 && durable_ && ::fsync(fd_) != 0)
        Fail(ErrorNumberOf(errno, DeviceIOError, PermissionDenied));
    if (error_ != 0) {
        Discard();
        return error_;
    }
    const int16_t error = PutInPlaceNow(onlyIfAbsent);
    if (error == 0 && durable_)
        SyncFolderOf(target_);
    return error;
}

int16_t PendingFile::PutInPlaceNow(bool onlyIfAbsent) {
    if (onlyIfAbsent && !leftover_.empty()) {
        // kTargetStanding is returned without setting an error or discarding, so the file remains
        // as it was until it is put elsewhere or destroyed.
        if (TargetStands(leftover_, target_))
            return kTargetStanding;
        if (leftover_.empty()) // renamed into its place
            return CloseNamed();
    }
    // An unnamed file can be linked straight to its target, but a link never replaces. If the name
    // is taken, the file gets a leftover name, and ReplaceExisting moves that over the target.
    if (leftover_.empty()) {
        if (Link(target_) == 0)
            return CloseNamed();
        if (errno != EEXIST) {
            Fail(ErrorNumberOf(errno, PathNotFound, PermissionDenied));
            Discard();
            return error_;
        }
        if (onlyIfAbsent)
            return kTargetStanding;
        leftover_ = LeftoverNameIn(ParentOf(target_));
        if (Link(leftover_) != 0) {
            leftover_.clear();
            Fail(ErrorNumberOf(errno, PathNotFound, PermissionDenied));
            Discard();
            return error_;
        }
    }
    // close can report a write that failed late, so it comes before the old file is given up. fd_
    // is cleared either way, lest Discard close it again.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        Fail(ErrorNumberOf(errno, DeviceIOError, PermissionDenied));
    if (error_ == 0)
        Fail(ReplaceExisting());
    // After a success nothing is left to do here; after a failure this removes the leftover name.
    Discard();
    return error_;
}

// The file has the target's name: closed, and where that fails, the name goes.
int16_t PendingFile::CloseNamed() {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        Fail(ErrorNumberOf(errno, DeviceIOError, PermissionDenied));
        ::unlink(target_.c_str());
    }
    return error_;
}

// May be called repeatedly, as it clears what it has released; the destructor relies on that.
void PendingFile::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!leftover_.empty())
        ::unlink(leftover_.c_str());
    leftover_.clear();
}

namespace {
// A source is opened without waiting: a named pipe or a device (which would
// keep open waiting for a writer), also one that turned into a pipe since it
// was listed, is refused, never read.
int16_t OpenSource(const std::string& source, int& in, struct stat& src) {
    in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENXIO is what opening a socket gives, for example: the name exists but cannot be read as a
    // file.
    if (in < 0)
        return errno == ENXIO ? static_cast<int16_t>(PathFileAccessError)
                              : ErrorNumberOf(errno, FileNotFound, PermissionDenied);
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
        ::close(in);
        in = -1;
        return PathFileAccessError;
    }
    return 0; // reads of a regular file never wait, O_NONBLOCK or not
}

// The whole copy into out, then the source closed; out's error number or 0.
// A source that changed while it was copied leaves kSourceChanged.
int16_t WriteCopy(int in, const std::string& source, PendingFile& out, const struct stat& src,
                  const std::function<void(const std::string&)>& afterData,
                  const CopyPace* pace = nullptr) {
    if (out.error() == 0)
        out.Fail(CopyByReadAndWrite(in, out.fd(), src.st_size, out.Hash(), pace));
    // The watcher runs before the check, so a change it makes to the source is still noticed.
    if (afterData)
        afterData(source);
    if (out.error() == 0 && SourceChangedSince(in, source, src))
        out.Fail(kSourceChanged);
    if (out.error() == 0)
        out.Fail(FinishCopy(out.fd(), source, src));
    ::close(in);
    return out.error();
}
} // namespace

// Asks two things: whether the open file kept its size and times, and whether the name still leads
// to it. The change time also shows a write whose modification time was set back.
bool SourceChangedSince(int in, const std::string& source, const struct stat& opened) {
    struct stat now, named;
    if (::fstat(in, &now) != 0 || now.st_size != opened.st_size ||
        !SameTime(now.st_mtim, opened.st_mtim) || !SameTime(now.st_ctim, opened.st_ctim))
        return true;
    return !StatFollow(source, named) || named.st_dev != opened.st_dev ||
           named.st_ino != opened.st_ino;
}

int16_t CopyReplacing(const std::string& source, const std::string& target, struct stat& src,
                      const std::function<void(const std::string&)>& afterData,
                      std::string* contentHash, bool onlyIfAbsent) {
    int in = -1;
    if (const int16_t error = OpenSource(source, in, src); error != 0)
        return error;
    PendingFile out(target);
    // The result can be dropped: the error stays in out, and PutInPlace returns it after
    // discarding the file.
    WriteCopy(in, source, out, src, afterData);
    if (contentHash)
        *contentHash = out.Hash().Hex();
    return out.PutInPlace(onlyIfAbsent);
}

void PrepareCopy(PreparedCopy& copy) {
    int in = -1;
    // On an error copy.file is not set; only a complete copy is handed over.
    if ((copy.error = OpenSource(copy.source, in, copy.opened)) != 0)
        return;
    // The name only tells PendingFile the folder and never appears on the disk; SetTarget supplies
    // the real one later.
    auto out = std::make_unique<PendingFile>(Join(copy.folder, ".prepared"), 0666, true);
    if ((copy.error = WriteCopy(in, copy.source, *out, copy.opened, copy.afterData, &copy.pace)) ==
        0) {
        copy.contentHash = out->Hash().Hex();
        copy.file = std::move(out);
    }
}

int16_t PutPreparedInPlace(PreparedCopy& copy, const std::string& target, bool onlyIfAbsent) {
    // The target should lie in the file system the copy was prepared in, since the file is linked
    // there and not copied again.
    copy.file->SetTarget(target);
    return copy.file->PutInPlace(onlyIfAbsent);
}

// Has the umask read early. Reading it sets it to 0 for an instant for the whole process, so this
// belongs before other threads create files.
void KnowUmask() {
    CurrentUmask();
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
