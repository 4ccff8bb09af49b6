// SPDX-License-Identifier: GPL-3.0-or-later
// The prefix layer: the lock a run holds on its prefix, and which prefixes a
// run may use at all.
#include "platform/prefix/Prefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A second process that holds the prefix's lock until it is killed.
struct OtherHolder {
    // -1 means there is no child. Kill() skips every value up to 0, because kill() would take -1
    // as every process it may signal and 0 as the caller's own process group.
    pid_t pid = -1;
    explicit OtherHolder(const QString& prefixFolder) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        // The child is forked before the lock is taken, so the lock belongs to the child and
        // messages about it carry the child's pid.
        pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            prefix::PrefixLock lock = prefix::PrefixLock::Take(prefixFolder);
            const char answer = lock.held() ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            // The child must never leave this constructor, or it would run the rest of the test as
            // a second copy. Staying here also keeps the lock object alive, so only the death of
            // the process ends the hold.
            for (;;)
                pause();
        }
        ::close(ready[1]);
        char answer = 0;
        // Blocks until the child has tried to take the lock, so the test body cannot run ahead of
        // it. The parent's write end is already closed, so a child that dies early gives 0 bytes
        // here instead of a hang, and answer stays 0.
        EXPECT_EQ(read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(answer, 'y');
    }
    // SIGKILL cannot be caught, so no destructor in the child gets to release the lock. Waiting
    // for the child makes sure it is gone before the caller tries the lock again, and resetting
    // pid turns the later call from the destructor into a no-op.
    void Kill() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~OtherHolder() { Kill(); }
};

TEST(PrefixLock, IsHeldInTheFolderBesideDriveCAndKeepsASecondTakerOut) {
    QTemporaryDir dir;
    const QString prefixFolder = dir.path() + "/prefix";
    QDir().mkpath(prefixFolder + "/drive_c");
    prefix::PrefixLock first = prefix::PrefixLock::Take(prefixFolder);
    ASSERT_TRUE(first.held()) << first.message().toStdString();
    // Only drive_c was made above, so Take() itself has to make the voksetup folder.
    EXPECT_TRUE(QFileInfo(prefixFolder + "/voksetup/lock").isFile());

    // Two takers in one process keep each other out too.
    const prefix::PrefixLock second = prefix::PrefixLock::Take(prefixFolder);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
    EXPECT_EQ(second.message(), QString("another VokSetup run is installing into %1 (pid %2)")
                                    .arg(prefixFolder)
                                    .arg(getpid()));

    // The object stays in scope after the release, so the next Take() succeeds because of
    // Release() and not because of a destructor.
    first.Release();
    EXPECT_TRUE(prefix::PrefixLock::Take(prefixFolder).held());
}

TEST(PrefixLock, SaysWhatTheHolderDoes) {
    QTemporaryDir dir;
    prefix::PrefixLock uninstalling = prefix::PrefixLock::Take(dir.path(), "uninstalling from");
    ASSERT_TRUE(uninstalling.held());
    // This taker passes no wording of its own, yet its message says "uninstalling from": the text
    // describes the holder, so it has to reach other takers along with the lock.
    EXPECT_EQ(prefix::PrefixLock::Take(dir.path()).message(),
              QString("another VokSetup run is uninstalling from %1 (pid %2)")
                  .arg(dir.path())
                  .arg(getpid()));
}

TEST(PrefixLock, AHolderThatIsKilledKeepsNobodyOut) {
    QTemporaryDir dir;
    OtherHolder other(dir.path());
    const prefix::PrefixLock kept = prefix::PrefixLock::Take(dir.path());
    EXPECT_FALSE(kept.held());
    // The pid is the child's, not this process's. It must be compared before Kill() sets it back
    // to -1.
    EXPECT_TRUE(kept.message().endsWith(QString("(pid %1)").arg(other.pid)))
        << kept.message().toStdString();
    other.Kill();
    EXPECT_TRUE(prefix::PrefixLock::Take(dir.path()).held());
}

TEST(PrefixLock, NeverOpensTheLockFileThroughALink) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/voksetup");
    const QString elsewhere = dir.path() + "/elsewhere";
    QFile(elsewhere).open(QIODevice::WriteOnly);
    // The link points to an existing, writable file, so a plain open would succeed and a refusal
    // can only be due to the link.
    ASSERT_TRUE(QFile::link(elsewhere, dir.path() + "/voksetup/lock"));
    const prefix::PrefixLock lock = prefix::PrefixLock::Take(dir.path());
    EXPECT_FALSE(lock.held());
    // Not busy, since nobody holds the lock: a caller can tell a failure to open it from another
    // run at work.
    EXPECT_FALSE(lock.busy());
    EXPECT_TRUE(lock.message().contains("voksetup/lock")) << lock.message().toStdString();
    // Still empty, so no holder's details were written through the link.
    EXPECT_EQ(QFileInfo(elsewhere).size(), 0);
}

TEST(FileLock, WaitTakesTheLockOnceItsHolderLetsGo) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/groups.lock";
    prefix::FileLock first = prefix::FileLock::Take(path, "writing");
    ASSERT_TRUE(first.held());
    EXPECT_EQ(prefix::FileLock::Take(path, "writing").state(), prefix::FileLock::State::Busy);
    // One thread is both holder and waiter here, so the release has to come before Wait(); nothing
    // else could free the lock meanwhile.
    first.Release();
    EXPECT_TRUE(prefix::FileLock::Wait(path, "writing").held());
}

TEST(CheckPrefix, MakesAMissingPrefix) {
    QTemporaryDir dir;
    // Neither "a" nor "b" exists yet, so the parents have to be made as well.
    const QString folder = dir.path() + "/a/b/prefix";
    const prefix::PrefixCheck check = prefix::CheckPrefix(folder);
    EXPECT_TRUE(check.usable()) << check.message.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(CheckPrefix, RefusesAFileAndAPrefixThatCannotBeMade) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/file";
    QFile(file).open(QIODevice::WriteOnly);
    const prefix::PrefixCheck onFile = prefix::CheckPrefix(file);
    EXPECT_EQ(onFile.problem, prefix::PrefixProblem::NotAFolder);
    EXPECT_EQ(onFile.message, "the prefix " + file + " is not a folder");

    // No folder can be made below a regular file, not even by root, so this case fails the same
    // way for any user.
    const prefix::PrefixCheck below = prefix::CheckPrefix(file + "/prefix");
    EXPECT_EQ(below.problem, prefix::PrefixProblem::CannotMake);
    EXPECT_TRUE(below.message.startsWith("the prefix " + file + "/prefix cannot be"))
        << below.message.toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST(CheckPrefix, RefusesAPrefixOfAnotherUserAlsoForRoot) {
    if (getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/prefix";
    QDir().mkpath(folder);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const prefix::PrefixCheck check = prefix::CheckPrefix(folder);
    EXPECT_EQ(check.problem, prefix::PrefixProblem::OtherOwner);
    EXPECT_TRUE(check.message.contains("belongs to user nobody")) << check.message.toStdString();
    EXPECT_TRUE(check.message.contains("run voksetup as its owner")) << check.message.toStdString();
    // The refusal comes before anything is written: no voksetup folder is left in the other user's
    // prefix.
    EXPECT_FALSE(QFileInfo::exists(folder + "/voksetup"));
}

} // namespace
