// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/prefix/Prefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prefix {

namespace {

// Decides whether a prefix folder can be used, then guards it with a lock file in the installer's
// own subfolder. CheckPrefix makes the folder where it is missing and compares its owner with the
// running user. PrefixLock::Take makes only the voksetup level, so the prefix has to exist before
// it is called. It remembers the cleaned path, from which Release later works out whether the lock
// file and its folder can go as well.
QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Empty when the uid has no passwd entry; callers then fall back to the number. The name is copied
// at once because getpwuid returns storage that a later call may overwrite.
QString UserName(uid_t uid) {
    const struct passwd* entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString UserText(uid_t uid) {
    const QString name = UserName(uid);
    return name.isEmpty() ? QStringLiteral("uid %1").arg(uid)
                          : QStringLiteral("%1 (uid %2)").arg(name).arg(uid);
}

PrefixCheck Problem(PrefixProblem problem, const QString& message) {
    return PrefixCheck{problem, message};
}

// Makes folder and the folders on the way to it, saying why where it cannot.
bool MakeFolders(const QByteArray& folder, QString& failure) {
    struct stat st {};
    if (stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        failure = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
        return false;
    }
    // ENOTDIR goes on too: for /a/file/x the recursion reaches /a/file, finds that it is no
    // folder, and the failure names that path rather than the whole one.
    if (errno != ENOENT && errno != ENOTDIR) {
        failure = QFile::decodeName(folder) + ": " + Reason(errno);
        return false;
    }
    const qsizetype slash = folder.lastIndexOf('/');
    // Parents come first, since mkdir makes one level only. The recursion ends at a folder that
    // exists, at a name directly under the root (slash is 0) or at a relative name without a slash
    // (-1).
    if (slash > 0 && !MakeFolders(folder.left(slash), failure))
        return false;
    // EEXIST counts as success because another process may have made the folder since the stat. It
    // doesn't prove that a folder stands there, so CheckPrefix looks again.
    if (mkdir(folder.constData(), 0777) != 0 && errno != EEXIST) {
        failure = QFile::decodeName(folder) + ": " + Reason(errno);
        return false;
    }
    return true;
}

} // namespace

QString OwnFolder(const QString& prefixFolder) {
    return prefixFolder + QStringLiteral("/voksetup");
}

QString LockFile(const QString& prefixFolder) {
    return OwnFolder(prefixFolder) + QStringLiteral("/lock");
}

PrefixCheck CheckPrefix(const QString& prefixFolder) {
    // Cleaning drops a trailing slash, which MakeFolders would otherwise take for the start of an
    // empty last name.
    const QString folder = QDir::cleanPath(prefixFolder);
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (stat(name.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return Problem(
                PrefixProblem::CannotMake,
                QStringLiteral("the prefix %1 cannot be used: %2").arg(folder, Reason(errno)));
        QString failure;
        if (!MakeFolders(name, failure))
            return Problem(PrefixProblem::CannotMake,
                           QStringLiteral("the prefix %1 cannot be made: %2").arg(folder, failure));
        // The first stat failed and left st without data; the type and owner checks below need
        // what is there now.
        if (stat(name.constData(), &st) != 0)
            return Problem(
                PrefixProblem::CannotMake,
                QStringLiteral("the prefix %1 cannot be made: %2").arg(folder, Reason(errno)));
    }
    if (!S_ISDIR(st.st_mode))
        return Problem(PrefixProblem::NotAFolder,
                       QStringLiteral("the prefix %1 is not a folder").arg(folder));
    // stat follows links, so for a linked prefix the owner compared is that of the target. Where
    // the owner has no name, the suggested command uses the #uid form that sudo accepts, such as
    // #1000.
    if (st.st_uid != getuid())
        return Problem(PrefixProblem::OtherOwner,
                       QStringLiteral("the prefix %1 belongs to user %2, not to you (%3); run "
                                      "voksetup as its owner (for example: sudo -u %4 voksetup "
                                      "...)")
                           .arg(folder, UserText(st.st_uid), UserText(getuid()),
                                UserName(st.st_uid).isEmpty() ? QStringLiteral("#%1").arg(st.st_uid)
                                                              : UserName(st.st_uid)));
    return {};
}

PrefixLock PrefixLock::Take(const QString& prefixFolder, const QString& doing) {
    PrefixLock lock;
    const QString folder = QDir::cleanPath(prefixFolder);
    const QByteArray own = QFile::encodeName(OwnFolder(folder));
    if (mkdir(own.constData(), 0755) != 0 && errno != EEXIST) {
        lock.message_ = QStringLiteral("the folder %1 cannot be made: %2")
                            .arg(OwnFolder(folder), Reason(errno));
        return lock;
    }
    struct stat st {};
    // mkdir also reports EEXIST for a file or a symbolic link. lstat doesn't follow the link, so a
    // voksetup that points elsewhere is refused before a lock file is made through it.
    if (lstat(own.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        lock.message_ = QStringLiteral("%1 is not a folder").arg(OwnFolder(folder));
        return lock;
    }
    lock.lock_ = FileLock::Take(LockFile(folder), doing);
    lock.prefixFolder_ = folder;
    switch (lock.lock_.state()) {
    case FileLock::State::Held:
        break;
    case FileLock::State::Busy: {
        // The holder's words can be empty when its line couldn't be read in time; this run's own
        // doing then stands in, and the pid is left out because it is 0.
        const QString holderDoing =
            lock.lock_.holderDoing().isEmpty() ? doing : lock.lock_.holderDoing();
        lock.message_ = QStringLiteral("another VokSetup run is %1 %2").arg(holderDoing, folder);
        if (lock.lock_.holderPid() > 0)
            lock.message_ += QStringLiteral(" (pid %1)").arg(lock.lock_.holderPid());
        break;
    }
    default:
        lock.message_ = QStringLiteral("the lock file cannot be made: ") + lock.lock_.error();
        break;
    }
    return lock;
}

PrefixLock& PrefixLock::operator=(PrefixLock&& other) noexcept {
    if (this != &other) {
        // Release has to run before lock_ is overwritten: FileLock's own assignment would free the
        // lock but leave the lock file and folder behind.
        Release();
        lock_ = std::move(other.lock_);
        message_ = std::move(other.message_);
        prefixFolder_ = std::move(other.prefixFolder_);
    }
    return *this;
}

void PrefixLock::Release() {
    // Also covers a second call and a moved-from object, whose FileLock no longer counts as held.
    if (!lock_.held())
        return;
    const QDir own(OwnFolder(prefixFolder_));
    const QStringList inside =
        own.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The list must be exactly the one name "lock". Hidden and system entries are listed too, so
    // anything else found there keeps both the folder and the lock file.
    if (inside != QStringList{QFileInfo(LockFile(prefixFolder_)).fileName()}) {
        lock_.Release();
        return;
    }
    lock_.ReleaseRemovingFile();
    // Comes after the unlink because rmdir removes only an empty folder; if something new has
    // appeared inside, the call fails and the folder stays.
    QDir().rmdir(own.path());
}

} // namespace prefix
