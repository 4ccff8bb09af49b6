// SPDX-License-Identifier: GPL-3.0-or-later
// VokProgMan on a bus of the test's own. Killed before each of its file operations while it answers
// an uninstall's DeleteGroup, then started again and asked again as the rerun of the uninstall
// asks: the menu folders are as they were before the install.
#include "Conversation.h"
#include "DesktopMenu.h"
#include "FolderSnapshot.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "support/PreloadedShim.h"
#include "support/SessionBus.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace progman;

namespace {

class OwnBusService : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        env = QProcessEnvironment::systemEnvironment();
        UseOwnXdgFolders(env, root.path() + "/xdg");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("WINEPREFIX");
        bus.setProcessEnvironment(env);
        bus.start("dbus-daemon", DbusDaemon(env));
        ASSERT_TRUE(bus.waitForStarted(5000) && bus.waitForReadyRead(5000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("kill-sweep");
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished(5000);
        }
    }

    QString Data() const { return env.value("XDG_DATA_HOME"); }
    QString Config() const { return env.value("XDG_CONFIG_HOME"); }

    // What the user had before: a group of another prefix, an entry of
    // another program's own.
    void PutUsersOwn() {
        QDir().mkpath(Data() + "/applications");
        QFile other(Data() + "/applications/other.desktop");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
        other.close();
        Change("[CreateGroup(Mine)][AddItem(C:\\MINE\\MINE.EXE,Mine)]", root.path() + "/mine");
    }
    void Install() {
        Change("[CreateGroup(VokandWIN)][AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN)]"
               "[AddItem(C:\\KD\\KD.EXE,Chassis)][AddItem(C:\\VOKANDW\\README.TXT,Read me)]",
               prefix);
    }
    void Change(const QString& commands, const QString& inPrefix) {
        GroupStore store(Data() + "/vokprogman/groups.json");
        DesktopMenu menu(Data(), Config());
        GroupCommands manager(store, &menu);
        ASSERT_TRUE(manager.Execute(commands, inPrefix).done);
    }

    // vokprogman on the test's bus; true once it owns its name.
    bool StartService(QProcess& service, const QProcessEnvironment& serviceEnv) {
        service.setProcessEnvironment(serviceEnv);
        service.start(VOKPROGMAN_EXE, {});
        if (!service.waitForStarted(5000))
            return false;
        QDBusConnection connection = Connection();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (connection.interface()->isServiceRegistered(BusName).value())
                return true;
            if (service.waitForFinished(10))
                return false;
        }
        return false;
    }
    QDBusConnection Connection() { return QDBusConnection::connectToBus(address, "kill-sweep"); }
    QDBusMessage Ask(const QString& command) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            BusName, ObjectPath, "org.vokand.dde.Conversation", "ExecuteInPrefix");
        call << command << prefix;
        return Connection().call(call, QDBus::Block, 10000);
    }
    static void Stop(QProcess& service) {
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            if (!service.waitForFinished(5000))
                service.kill();
        }
        service.waitForFinished(5000);
    }

    // The uninstall's run again: the group it no longer finds is done.
    void Rerun() {
        QProcess service;
        ASSERT_TRUE(StartService(service, env)) << service.readAllStandardError().toStdString();
        if (Ask("[ShowGroup(VokandWIN,1)]").type() == QDBusMessage::ReplyMessage) {
            EXPECT_EQ(Ask("[DeleteGroup(VokandWIN)]").type(), QDBusMessage::ReplyMessage);
        }
        Stop(service);
    }

    // The uninstall's DeleteGroup answered by a vokprogman killed before the
    // at-th operation of that kind; false when it ran through without one.
    bool KilledRun(const char* kind, int at) {
        QProcessEnvironment killed = env;
        killed.insert("LD_PRELOAD", KILLAT_LIBRARY);
        // A sanitizer build's runtime need not come first for the shim.
        SanitizersForPreloadedShim(killed);
        killed.insert("KILLAT_OP", kind);
        killed.insert("KILLAT_AT", QString::number(at));
        killed.insert("KILLAT_MATCH", root.path());
        QProcess service;
        if (StartService(service, killed))
            Ask("[DeleteGroup(VokandWIN)]");
        service.waitForFinished(200);
        const bool wasKilled =
            service.state() == QProcess::NotRunning && service.exitStatus() == QProcess::CrashExit;
        Stop(service);
        return wasKilled;
    }

    QTemporaryDir root;
    QString prefix = root.path() + "/prefix";
    QProcessEnvironment env;
    QProcess bus;
    QString address;
};

TEST_F(OwnBusService, AKilledDeleteGroupRunAgainLeavesTheMenusAsBeforeTheInstall) {
    PutUsersOwn();
    const FolderTree before = SnapshotOf(root.path() + "/xdg");
    const QString installed = root.path() + "/installed";
    Install();
    ASSERT_EQ(QProcess::execute("cp", {"-a", root.path() + "/xdg", installed}), 0);
    int kills = 0;
    // The store's lock file says who holds it: its content is no one's business.
    const auto withoutLockContent = [](FolderTree tree) {
        for (auto it = tree.begin(); it != tree.end(); ++it)
            if (it.key().endsWith(".lock"))
                it.value() = "<lock>";
        return tree;
    };
    for (const char* kind : {"write", "rename", "remove"}) {
        for (int at = 1; at < 200; ++at) {
            const bool killed = KilledRun(kind, at);
            kills += killed ? 1 : 0;
            Rerun();
            EXPECT_EQ(TreeDifferences(withoutLockContent(before),
                                      withoutLockContent(SnapshotOf(root.path() + "/xdg")))
                          .toStdString(),
                      "")
                << kind << " " << at;
            // The install again, for the next moment.
            QDir(root.path() + "/xdg").removeRecursively();
            ASSERT_EQ(QProcess::execute("cp", {"-a", installed, root.path() + "/xdg"}), 0);
            if (!killed || HasFailure())
                break;
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(kills, 10);
}

// Started by the bus in an unattended run, with no runtime folder in its
// environment, the service says nothing of it.
TEST_F(OwnBusService, AServiceWithoutARuntimeFolderSaysNothingOfIt) {
    QProcessEnvironment bare = env;
    bare.remove("XDG_RUNTIME_DIR");
    QProcess service;
    service.setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_TRUE(StartService(service, bare));
    Install();
    EXPECT_EQ(Ask("[ShowGroup(VokandWIN,1)]").type(), QDBusMessage::ReplyMessage);
    Stop(service);
    const QString said = QString::fromLocal8Bit(service.readAllStandardError());
    EXPECT_FALSE(said.contains("XDG_RUNTIME_DIR")) << said.toStdString();
}

} // namespace
