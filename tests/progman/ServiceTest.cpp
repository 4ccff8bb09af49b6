// The vokprogman program itself on the test's session bus, reached through the
// installer's own link.
#include "GroupCommands.h"
#include "GroupStore.h"
#include "ServiceFile.h"
#include "platform/dde/Link.h"
#include "support/ScopedEnv.h"
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr const char* Name = "org.vokand.dde.progman";

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QString("(missing)");
}

bool NameOwned(QDBusConnection& bus) {
    return bus.interface()->isServiceRegistered(Name).value();
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus.isConnected())
            GTEST_SKIP() << "no session bus";
        ASSERT_FALSE(NameOwned(bus)) << "another Program Manager is running";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", tmp.path() + "/home");
        env.remove("WINEPREFIX");
        server.setProcessEnvironment(env);
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }
    void Start() {
        server.start(VOKPROGMAN_EXE, {});
        ASSERT_TRUE(server.waitForStarted(5000));
        const QDeadlineTimer deadline(10000);
        while (!NameOwned(bus) && !deadline.hasExpired() && server.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(NameOwned(bus)) << server.readAllStandardError().toStdString();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QProcess server;
};

TEST_F(ServiceTest, AnswersTheInstallersCommands) {
    Start();
    dde::Link link;
    link.LinkTopic = "ProgMan|Progman";
    link.SetLinkMode(2);
    link.LinkTimeout = 100;
    {
        ScopedEnv prefix("WINEPREFIX",
                         (tmp.path() + "/installed").toLocal8Bit()); // the installer's prefix
        link.LinkExecute("[CreateGroup(VokandWIN,VokandW.GRP)]");
        link.LinkExecute("[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]");
    }
    {
        ScopedEnv none("WINEPREFIX", "");
        link.LinkExecute("[AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN,,,)]");
    }
    try {
        link.LinkExecute("[ReplaceItem(Missing)]");
        ADD_FAILURE() << "ReplaceItem of a missing item was not refused";
    } catch (const dde::DdeError& e) {
        EXPECT_EQ(e.failure(), dde::Failure::Refused);
    }
    link.SetLinkMode(0);

    progman::GroupStore store(data + "/vokprogman/groups.json");
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups().size(), 1);
    EXPECT_EQ(store.groups()[0].name, "VokandWIN");
    ASSERT_EQ(store.groups()[0].items.size(), 2);
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\VOKANDW\\VOKANDW.EXE");
    const QString entry = ReadText(data + "/applications/vokprogman/VokandWIN-VokandWIN.desktop");
    EXPECT_TRUE(entry.contains("\nExec=env \"WINEPREFIX=" + tmp.path() +
                               "/installed\" wine \"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\"\n"))
        << entry.toStdString();
    // A client that names no prefix installs into Wine's default one.
    const QString hobel = ReadText(data + "/applications/vokprogman/VokandWIN-HobelWIN.desktop");
    EXPECT_TRUE(hobel.contains("\nExec=env \"WINEPREFIX=" + tmp.path() + "/home/.wine\" wine "))
        << hobel.toStdString();
    EXPECT_TRUE(QFile::exists(config + "/menus/applications-merged/vokprogman.menu"));
}

// Another writer of the same group file (a Program Manager of another session
// of the user, here the test itself) changes it while the service runs: the
// service's next change goes onto it instead of writing its own old view over it.
TEST_F(ServiceTest, TwoWritersOfTheGroupsKeepEachOthersChanges) {
    Start();
    const QString file = data + "/vokprogman/groups.json";
    progman::GroupStore other(file);
    progman::GroupCommands otherCommands(other, nullptr);
    ASSERT_TRUE(otherCommands.Execute("[CreateGroup(Other,Other.GRP)][AddItem(C:\\O.EXE,O)]").done);

    dde::Link link;
    link.LinkTopic = "ProgMan|Progman";
    link.SetLinkMode(2);
    link.LinkTimeout = 100;
    link.LinkExecute("[CreateGroup(VokandWIN,VokandW.GRP)]");
    link.LinkExecute("[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]");
    // And the other writer once more, after the service.
    ASSERT_TRUE(otherCommands.Execute("[ShowGroup(Other,1)][AddItem(C:\\P.EXE,P)]").done);
    link.SetLinkMode(0);

    progman::GroupStore store(file);
    ASSERT_TRUE(store.Load());
    QStringList names;
    for (const progman::Group& g : store.groups())
        names << g.name + ":" + QString::number(g.items.size());
    EXPECT_EQ(names, (QStringList{"Other:2", "VokandWIN:1"}));
}

// While another writer holds the store, the service waits for it.
TEST_F(ServiceTest, AChangeWaitsForAnotherWriter) {
    Start();
    const QString file = data + "/vokprogman/groups.json";
    progman::GroupStore other(file);
    prefix::FileLock held = other.BeginChange();
    ASSERT_TRUE(held.held());
    QDBusMessage call =
        QDBusMessage::createMethodCall(Name, "/progman", "org.vokand.dde.Conversation", "Execute");
    call << QString("[CreateGroup(Waited,W.GRP)]");
    QDBusPendingCall pending = bus.asyncCall(call, 20000);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.isFinished()) << "the service did not wait for the other writer";
    EXPECT_FALSE(QFile::exists(file));
    held.Release();
    pending.waitForFinished();
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    progman::GroupStore store(file);
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups().size(), 1);
    EXPECT_EQ(store.groups()[0].name, "Waited");
}

TEST_F(ServiceTest, RefusalCarriesItsReason) {
    Start();
    QDBusMessage call =
        QDBusMessage::createMethodCall(Name, "/progman", "org.vokand.dde.Conversation", "Execute");
    call << QString("[ShowGroup(groupname, 1)]");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    EXPECT_EQ(reply.errorName(), "org.vokand.dde.Refused");
    EXPECT_TRUE(reply.errorMessage().contains("groupname")) << reply.errorMessage().toStdString();
}

TEST_F(ServiceTest, ExitsWhenTheNameIsOwned) {
    ASSERT_TRUE(bus.registerService(Name));
    server.start(VOKPROGMAN_EXE, {});
    const bool finished = server.waitForFinished(10000);
    bus.unregisterService(Name);
    ASSERT_TRUE(finished);
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.readAllStandardError().contains("already owned"));
}

TEST_F(ServiceTest, InstallServiceWritesTheActivationFile) {
    server.start(VOKPROGMAN_EXE, {"--install-service"});
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    const QString text = ReadText(data + "/dbus-1/services/org.vokand.dde.progman.service");
    EXPECT_EQ(text, "[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" +
                        QFileInfo(VOKPROGMAN_EXE).absoluteFilePath() + "\n");
    EXPECT_FALSE(NameOwned(bus));
}

} // namespace
