// SPDX-License-Identifier: GPL-3.0-or-later
/* Preloaded into the installer to end it abruptly at a chosen file operation.
 *
 * KILLAT_OP     write, rename, link, remove, mkdir or create: the kind of
 *               operation counted (remove: a file unlinked or a folder
 *               removed; create: a named file opened with O_CREAT); any: every
 *               one of them
 * KILLAT_MATCH  a text the operation's path must contain (the file written to,
 *               the new name of a rename or link, the name removed)
 * KILLAT_AT     N: the process is killed (SIGKILL) at the Nth such operation;
 *               a write or copy writes half of its bytes first, a rename,
 *               link, removal, folder or file creation is not made
 * KILLAT_WHEN   "after": the Nth operation is done whole before the kill
 * KILLAT_TRACE  a file that receives one line per operation seen,
 *               "<op>\t<path>\t<inode>\t<ms>", for choosing the moments of
 *               later runs; the inode is the file written to, or the one
 *               renamed or linked, so that writes into an unnamed file can be
 *               told apart by the name it is given later; ms is the time on
 *               the monotonic clock
 *
 * Copies through copy_file_range count as writes. Nothing of it runs unless
 * KILLAT_TRACE or KILLAT_AT is set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// The order must match KindNames, since SetUp and Trace index that table by kind. KindCount bounds
// the table and, as KindAny, also serves as a killKind value that no operation passes as its own
// kind.
enum Kind { KindWrite, KindRename, KindLink, KindRemove, KindMkdir, KindCreate, KindCount };
static const char* const KindNames[] = {"write", "rename", "link", "remove", "mkdir", "create"};
static const int KindAny = KindCount;

static int traceFd = -2; /* -2: not set up yet, -1: no trace */
// -1 equals no kind, so an unset or unknown KILLAT_OP kills nothing, while the trace still works.
static int killKind = -1;
static const char* killMatch = "";
static long killAt = 0;
static int killAfter = 0;
// Counts the operations that passed the kind and path tests, not those merely traced. It belongs
// to one process image: a program started by exec begins again at 0.
static long seen = 0;
// Guards the set-up, the trace and the counter. It is not recursive, so code that holds it must
// not call a function wrapped below: the wrapper would reach Watching and wait for the same lock.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

// Reads the environment once, at the first operation that asks; callers hold the lock. Later
// changes to the variables' settings are not looked up again.
static void SetUp(void) {
    if (traceFd != -2)
        return;
    // Set before anything else so that a run without a trace is also marked as set up. A trace
    // file that cannot be opened leaves the same -1, as the raw system call returns that on
    // failure.
    traceFd = -1;
    const char* trace = getenv("KILLAT_TRACE");
    // The raw system call goes round the open wrappers below, which would otherwise try to take
    // the held lock again.
    if (trace && *trace)
        traceFd = (int)syscall(SYS_openat, AT_FDCWD, trace,
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* op = getenv("KILLAT_OP");
    for (int k = 0; op && k < KindCount; ++k)
        if (strcmp(op, KindNames[k]) == 0)
            killKind = k;
    if (op && strcmp(op, "any") == 0)
        killKind = KindAny;
    // The pointer from getenv is kept, not a copy of the text.
    const char* match = getenv("KILLAT_MATCH");
    if (match)
        killMatch = match;
    const char* when = getenv("KILLAT_WHEN");
    killAfter = when && strcmp(when, "after") == 0;
    // Text that is no number gives 0, and Counts needs a value above 0, so such a run is never
    // killed.
    const char* at = getenv("KILLAT_AT");
    if (at)
        killAt = strtol(at, NULL, 10);
}

// Gives the name the kernel holds for an open descriptor, or an empty string on failure. An
// unlinked or unnamed file still shows a path, with " (deleted)" at its end; a pipe or socket
// shows something like "pipe:[123]", without a leading slash.
static void PathOfFd(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating zero, so one byte is held back for it.
    ssize_t n = readlink(link, out, size - 1);
    out[n < 0 ? 0 : n] = '\0';
}

/* A path relative to dirfd made whole, for matching. */
static void FullPathAt(int dirfd, const char* path, char* out, size_t size) {
    // An absolute path ignores dirfd, as it does in the system calls themselves.
    if (path[0] == '/' || dirfd == -1) {
        snprintf(out, size, "%s", path);
        return;
    }
    char folder[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            folder[0] = '\0';
    } else {
        PathOfFd(dirfd, folder, sizeof folder);
    }
    // The parts are joined as text: in folder /tmp/trial, "a/../b" becomes "/tmp/trial/a/../b".
    // Dots and symbolic links are not resolved, so KILLAT_MATCH is compared with the path as the
    // program spelled it.
    snprintf(out, size, "%s/%s", folder, path);
}

// Called with the lock held and before the operation is made, so a line also stands for an
// operation that then fails or is cut short by the kill.
static void Trace(int kind, const char* path, unsigned long inode) {
    if (traceFd < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[PATH_MAX + 64];
    // The seconds and nanoseconds are brought to whole milliseconds: 12 s and 345678901 ns give
    // 12000 + 345 = 12345.
    int n = snprintf(line, sizeof line, "%s\t%s\t%lu\t%lld\n", KindNames[kind], path, inode,
                     (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    // One raw write per line, to a file opened with O_APPEND, puts the line at the end of the file
    // and keeps it out of the write wrapper. snprintf returns the length it wanted, so that is
    // capped at what the buffer holds.
    if (n > 0)
        syscall(SYS_write, traceFd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* True when this operation is the one to die at. */
static int Counts(int kind, const char* path, unsigned long inode) {
    // Call this once per operation, because it moves the counter. The trace comes first, so the
    // operation chosen for the kill has its line too.
    pthread_mutex_lock(&lock);
    SetUp();
    Trace(kind, path, inode);
    int hit = 0;
    // Equality lets a single call hit: with killAt 3, the third matching operation takes seen from
    // 2 to 3 and returns 1, and a fourth from another thread returns 0. The lock is released
    // before the caller dies, so other threads may still get operations done in between.
    if ((kind == killKind || killKind == KindAny) && killAt > 0 && strstr(path, killMatch))
        hit = ++seen == killAt;
    pthread_mutex_unlock(&lock);
    return hit;
}

// Asked before paths and inodes are looked up, so that a process with neither a trace nor a kill
// set skips that work.
static int Watching(void) {
    pthread_mutex_lock(&lock);
    SetUp();
    int on = traceFd >= 0 || killAt > 0;
    pthread_mutex_unlock(&lock);
    return on;
}

// SIGKILL cannot be caught, so no exit handler runs and no stdio buffer is flushed. The loop keeps
// this thread from returning: the wrappers go on to the whole operation after their kill branch.
static void Die(void) {
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

static unsigned long InodeOfFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? (unsigned long)st.st_ino : 0;
}

// Finds the inode of a name without following a symbolic link, unless the flags ask for it as
// linkat's can. With AT_EMPTY_PATH and an empty path the file is dirfd itself, which is how an
// unnamed file can be given a name; its inode then equals the one in its earlier write lines. 0
// means not found.
static unsigned long InodeAt(int dirfd, const char* path, int flags) {
    struct stat st;
    if ((flags & AT_EMPTY_PATH) && path[0] == '\0')
        return InodeOfFd(dirfd);
    return fstatat(dirfd, path, &st, flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) == 0
               ? (unsigned long)st.st_ino
               : 0;
}

// Fills path and tells whether a write to fd is to be counted. Standard input, output and error
// are left out, so messages do not shift the count.
static int IsFileWrite(int fd, char* path, size_t size) {
    if (fd <= 2 || fd == traceFd || !Watching())
        return 0;
    PathOfFd(fd, path, size);
    // The leading slash tells names in the file system from pipes, sockets and the like.
    return path[0] == '/';
}

// The order matters: IsFileWrite fills the path that Counts reads, and a write it turns down must
// not move the counter.
static int WriteDies(int fd) {
    char path[PATH_MAX];
    return IsFileWrite(fd, path, sizeof path) && Counts(KindWrite, path, InodeOfFd(fd));
}

// RTLD_NEXT looks up the next definition after this library in the search order, the one the
// program would have reached without it. Each wrapper keeps the result in its own static pointer
// after the first call.
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* data, size_t count) {
    static __typeof__(&write) real;
    if (!real)
        real = REAL(write);
    if (WriteDies(fd)) {
        // Half is rounded down: 9 bytes leave 4, and 1 byte leaves none. Calling real directly
        // keeps this write out of the count.
        real(fd, data, killAfter ? count : count / 2);
        Die();
    }
    return real(fd, data, count);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
    static __typeof__(&pwrite64) real;
    if (!real)
        real = REAL(pwrite64);
    if (WriteDies(fd)) {
        // The offset stays the same, so the half that is written is the first half of the range.
        real(fd, data, killAfter ? count : count / 2, offset);
        Die();
    }
    return real(fd, data, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static __typeof__(&writev) real;
    if (!real)
        real = REAL(writev);
    if (WriteDies(fd)) {
        // Before the kill, half of the first buffer is written, not half of the total: buffers of
        // 100 and 300 bytes leave 50. The raw system call avoids the write wrapper, which would
        // trace this as another operation.
        if (killAfter)
            real(fd, iov, count);
        else if (count > 0)
            syscall(SYS_write, fd, iov[0].iov_base, iov[0].iov_len / 2);
        Die();
    }
    return real(fd, iov, count);
}

ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count,
                        unsigned flags) {
    static __typeof__(&copy_file_range) real;
    if (!real)
        real = REAL(copy_file_range);
    // The copy is judged by its target, the file that changes, as with the other writes.
    if (WriteDies(out)) {
        struct stat st;
        // Without an offset pointer the copy starts at the descriptor's own position, which lseek
        // by 0 reads without moving.
        off_t at = inOffset ? *inOffset : lseek(in, 0, SEEK_CUR);
        size_t left = fstat(in, &st) == 0 && st.st_size > at ? (size_t)(st.st_size - at) : 0;
        // Callers may ask for far more than the source holds, and half of such a count could still
        // be the whole file. So the count is first cut to what is left: 9000 bytes read from 1000
        // leave 8000, and 4000 are copied.
        size_t half = (left < count ? left : count) / (killAfter ? 1 : 2);
        if (half > 0)
            real(in, inOffset, out, outOffset, half, flags);
        Die();
    }
    return real(in, inOffset, out, outOffset, count, flags);
}

/* A rename or link of the file at fromDir/from to toDir/to. */
static int DiesAt(int kind, int fromDir, const char* from, int fromFlags, int toDir,
                  const char* to) {
    if (!Watching())
        return 0;
    char full[PATH_MAX];
    FullPathAt(toDir, to, full, sizeof full);
    // The path matched is the new name, but the inode is looked up through the old one, while that
    // name still exists.
    return Counts(kind, full, InodeAt(fromDir, from, fromFlags));
}

int rename(const char* from, const char* to) {
    static __typeof__(&rename) real;
    if (!real)
        real = REAL(rename);
    if (DiesAt(KindRename, AT_FDCWD, from, 0, AT_FDCWD, to)) {
        // The result is not looked at: the kill follows even when the real call fails.
        if (killAfter)
            real(from, to);
        Die();
    }
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static __typeof__(&renameat) real;
    if (!real)
        real = REAL(renameat);
    if (DiesAt(KindRename, fromDir, from, 0, toDir, to)) {
        if (killAfter)
            real(fromDir, from, toDir, to);
        Die();
    }
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static __typeof__(&renameat2) real;
    if (!real)
        real = REAL(renameat2);
    // The rename flags go to the real call alone; InodeAt expects AT_ flags, so it gets 0.
    if (DiesAt(KindRename, fromDir, from, 0, toDir, to)) {
        if (killAfter)
            real(fromDir, from, toDir, to, flags);
        Die();
    }
    return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    static __typeof__(&link) real;
    if (!real)
        real = REAL(link);
    if (DiesAt(KindLink, AT_FDCWD, from, 0, AT_FDCWD, to)) {
        if (killAfter)
            real(from, to);
        Die();
    }
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static __typeof__(&linkat) real;
    if (!real)
        real = REAL(linkat);
    // Here the flags do go along, since they decide which file the old name stands for.
    if (DiesAt(KindLink, fromDir, from, flags, toDir, to)) {
        if (killAfter)
            real(fromDir, from, toDir, to, flags);
        Die();
    }
    return real(fromDir, from, toDir, to, flags);
}

/* A file or folder removed: path relative to dir. */
static int RemoveDies(int dir, const char* path) {
    if (!Watching())
        return 0;
    char full[PATH_MAX];
    FullPathAt(dir, path, full, sizeof full);
    // Flags of 0 make this the inode of a symbolic link itself, which is what a removal takes
    // away.
    return Counts(KindRemove, full, InodeAt(dir, path, 0));
}

int unlink(const char* path) {
    static __typeof__(&unlink) real;
    if (!real)
        real = REAL(unlink);
    if (RemoveDies(AT_FDCWD, path)) {
        if (killAfter)
            real(path);
        Die();
    }
    return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
    static __typeof__(&unlinkat) real;
    if (!real)
        real = REAL(unlinkat);
    // AT_REMOVEDIR is not examined, so folders and files removed this way are both of the kind
    // "remove".
    if (RemoveDies(dir, path)) {
        if (killAfter)
            real(dir, path, flags);
        Die();
    }
    return real(dir, path, flags);
}

int rmdir(const char* path) {
    static __typeof__(&rmdir) real;
    if (!real)
        real = REAL(rmdir);
    if (RemoveDies(AT_FDCWD, path)) {
        if (killAfter)
            real(path);
        Die();
    }
    return real(path);
}

int mkdir(const char* path, mode_t mode) {
    static __typeof__(&mkdir) real;
    if (!real)
        real = REAL(mkdir);
    if (Watching()) {
        char full[PATH_MAX];
        FullPathAt(AT_FDCWD, path, full, sizeof full);
        // The inode is 0 as the folder is not there yet. The call is counted before its outcome is
        // known, so a mkdir that would fail because the folder exists counts too.
        if (Counts(KindMkdir, full, 0)) {
            if (killAfter)
                real(path, mode);
            Die();
        }
    }
    return real(path, mode);
}

/* A named file created: O_CREAT without O_TMPFILE (which names nothing). */
static int CreateDies(int dir, const char* path, int flags) {
    // O_TMPFILE is made of several bits and shares one with O_DIRECTORY, hence the comparison with
    // the whole mask. The flags are tested before Watching, so a plain open does not take the
    // lock. An O_CREAT open of a file that already exists is counted as well.
    if ((flags & O_CREAT) == 0 || (flags & O_TMPFILE) == O_TMPFILE || !Watching())
        return 0;
    char full[PATH_MAX];
    FullPathAt(dir, path, full, sizeof full);
    return Counts(KindCreate, full, 0);
}

// The mode is an optional argument, so it is fetched according to the flags and is otherwise
// passed on as 0. With KILLAT_WHEN "after", the real open has been made but the program never gets
// the descriptor.
#define OPEN_FUNCTION(name)                                                                        \
    int name(const char* path, int flags, ...) {                                                   \
        static __typeof__(&name) real;                                                             \
        if (!real)                                                                                 \
            real = REAL(name);                                                                     \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        if (CreateDies(AT_FDCWD, path, flags)) {                                                   \
            if (killAfter)                                                                         \
                real(path, flags, mode);                                                           \
            Die();                                                                                 \
        }                                                                                          \
        return real(path, flags, mode);                                                            \
    }
// A program may be bound to either name, so both are wrapped; each expansion has its own real
// pointer.
OPEN_FUNCTION(open)
OPEN_FUNCTION(open64)

#define OPENAT_FUNCTION(name)                                                                      \
    int name(int dir, const char* path, int flags, ...) {                                          \
        static __typeof__(&name) real;                                                             \
        if (!real)                                                                                 \
            real = REAL(name);                                                                     \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        if (CreateDies(dir, path, flags)) {                                                        \
            if (killAfter)                                                                         \
                real(dir, path, flags, mode);                                                      \
            Die();                                                                                 \
        }                                                                                          \
        return real(dir, path, flags, mode);                                                       \
    }
OPENAT_FUNCTION(openat)
OPENAT_FUNCTION(openat64)
