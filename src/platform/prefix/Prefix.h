// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Wine-style prefix a run installs into, as a folder of the host: whose it
// is, whether it can be used, and the lock that keeps a second run out of it.
// The installer's own files in a prefix live in its folder voksetup/, beside
// drive_c and outside every DOS drive.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace prefix {

// <prefix>/voksetup: the folder of the installer's own files in a prefix.
QString OwnFolder(const QString& prefixFolder);
// <prefix>/voksetup/lock: the file whose lock a run holds while it uses the prefix.
QString LockFile(const QString& prefixFolder);

// ---- An exclusive lock on a file ----------------------------------------------
// A lock taken with flock on a file that is made where it is missing (never
// through a symbolic link). The kernel releases it when the holder ends in any
// way, so a killed run never keeps the next one out. The holder writes its
// process id and a word of what it does into the file, for the one it keeps out.
class FileLock {
  public:
    enum class State { Held, Busy, Failed, Released };

    FileLock() = default; // neither held nor busy
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Tries once, without waiting. doing is written into the file when it is held.
    static FileLock Take(const QString& path, const QString& doing);
    // Waits until the lock is free (or fails).
    static FileLock Wait(const QString& path, const QString& doing);

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // Busy: what the holder wrote into the file (0 and empty when it had not yet).
    pid_t holderPid() const { return holderPid_; }
    const QString& holderDoing() const { return holderDoing_; }
    // Failed: why (the file's path and the system's reason).
    const QString& error() const { return error_; }
    // Lets the lock go; the file stays.
    void Release();
    // Removes the file, then lets the lock go: one that waited for it finds the
    // file it locked is gone from its path and takes the lock afresh.
    void ReleaseRemovingFile();

  private:
    static FileLock Open(const QString& path, const QString& doing, bool wait);
    void ReadHolder();

    State state_ = State::Failed;
    int fd_ = -1;
    QByteArray path_;
    pid_t holderPid_ = 0;
    QString holderDoing_;
    QString error_;
};

// ---- The prefix itself -----------------------------------------------------------
enum class PrefixProblem {
    None,
    NotAFolder, // a file or another thing that is no folder stands at its path
    CannotMake, // it is missing and cannot be made
    OtherOwner, // it belongs to another user
};

struct PrefixCheck {
    PrefixProblem problem = PrefixProblem::None;
    QString message; // what to tell the user; empty when usable
    bool usable() const { return problem == PrefixProblem::None; }
};

// Whether prefixFolder can be used by the user running this process, making
// it (and its folders on the way) where it is missing. Like Wine, a prefix
// that another user owns is refused, also for root: whatever is inside it is
// that user's to change, links included.
PrefixCheck CheckPrefix(const QString& prefixFolder);

// The lock every run that changes a prefix holds from before it touches
// anything to its end: installs, uninstalls and verifications alike. doing
// says what the run does, in the form "installing into"; a run kept out is told
// "another VokSetup run is <doing> PREFIX (pid N)".
class PrefixLock {
  public:
    static PrefixLock Take(const QString& prefixFolder,
                           const QString& doing = QStringLiteral("installing into"));
    PrefixLock() = default;
    ~PrefixLock() { Release(); }
    PrefixLock(PrefixLock&&) noexcept = default;
    PrefixLock& operator=(PrefixLock&& other) noexcept;
    PrefixLock(const PrefixLock&) = delete;
    PrefixLock& operator=(const PrefixLock&) = delete;

    bool held() const { return lock_.held(); }
    bool busy() const { return lock_.state() == FileLock::State::Busy; }
    // Empty when held; the reason otherwise.
    const QString& message() const { return message_; }
    // Lets the lock go. Where the installer's folder holds nothing but the lock
    // file (the last install was uninstalled), the file and the folder go too,
    // so the prefix is left as it was before the first install.
    void Release();

  private:
    FileLock lock_;
    QString message_;
    QString prefixFolder_;
};

} // namespace prefix
