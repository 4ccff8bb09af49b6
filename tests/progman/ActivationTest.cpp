// SPDX-License-Identifier: GPL-3.0-or-later
// D-Bus activation from the file that --install-service writes. The session bus
// of the tests reads its service folders once, at its start, so this test runs
// a bus of its own that looks into the test's data folder.
#include "GroupStore.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Checks that a call to a service that is not running makes the bus start it from the installed
// service file. InstallService runs the program once to write that file, StartBus starts a private
// bus that reads it, and the test then sends an Execute call and looks for the group in the saved
// file. The environment built in SetUp goes to the bus and from there to the service, so both use
// the temporary folders.
constexpr const char* Name = "org.vokand.dde.progman";

QString BusConfig(const QString& socket, const QString& services) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" +
           socket + "</listen><auth>EXTERNAL</auth><servicedir>" + services +
           "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
}

// Asks /proc, because the service is started by the bus and is no child of this process that could
// be waited for.
bool ProcessAlive(uint pid) {
    return QFileInfo::exists(QString("/proc/%1").arg(pid));
}

class ActivationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }
    // The connection goes first, then the bus, then a service that outlived it. This also cleans
    // up after a test that stopped early at a failed ASSERT.
    void TearDown() override {
        QDBusConnection::disconnectFromBus("activation");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
        if (activated && ProcessAlive(activated))
            ::kill(pid_t(activated), SIGTERM);
    }
    void InstallService() {
        QProcess install;
        // The test's bus reads the test's folder alone: a service file that a
        // package installed system-wide does not count here.
        QProcessEnvironment fromSource = env;
        fromSource.insert("XDG_DATA_DIRS", tmp.path() + "/no-system-data");
        install.setProcessEnvironment(fromSource);
        install.start(VOKPROGMAN_EXE, {"--install-service"});
        ASSERT_TRUE(install.waitForFinished(10000));
        ASSERT_EQ(install.exitCode(), 0);
    }
    void StartBus() {
        QFile config(tmp.path() + "/bus.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(BusConfig(socket, data + "/dbus-1/services").toUtf8());
        config.close();
        daemon.setProcessEnvironment(env);
        daemon.start("dbus-daemon",
                     {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
        // The daemon prints its address once it is set up, so the first output is the sign that
        // clients can connect.
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << daemon.readAllStandardError().toStdString();
    }

    QTemporaryDir tmp;
    // The paths are built from tmp and from each other, so the order of these declarations
    // matters: tmp, data, socket, address.
    QString data = tmp.path() + "/data";
    QString socket = tmp.path() + "/bus";
    QString address = "unix:path=" + socket;
    QProcessEnvironment env;
    QProcess daemon;
    // 0 means that no service was started; TearDown sends its signal only to another value.
    uint activated = 0;
};

TEST_F(ActivationTest, FirstRequestStartsTheInstalledService) {
    InstallService();
    StartBus();
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "activation");
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        // Makes sure that nobody owns the name yet, or the reply below would not prove that the
        // bus started the service.
        ASSERT_FALSE(bus.interface()->isServiceRegistered(Name).value());
        QDBusMessage call = QDBusMessage::createMethodCall(
            Name, "/progman", "org.vokand.dde.Conversation", "Execute");
        call << QString("[CreateGroup(VokandWIN,VokandW.GRP)]");
        // The 20 seconds have to cover the start of the service as well as the call itself.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        activated = bus.interface()->servicePid(Name).value();
        ASSERT_NE(activated, 0u);
    }
    // Closed before its bus goes away, which the bus library does not forgive.
    QDBusConnection::disconnectFromBus("activation");

    // Reads the file from disk with a store of its own, so the group must have been saved and not
    // just held by the service.
    progman::GroupStore store(data + "/vokprogman/groups.json");
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups().size(), 1);
    EXPECT_EQ(store.groups()[0].name, "VokandWIN");

    // The service goes with its bus.
    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(5000));
    // The service needs a moment to notice that its bus is gone, so its process is polled every 20
    // ms for up to 10 seconds.
    const QDeadlineTimer deadline(10000);
    while (ProcessAlive(activated) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(ProcessAlive(activated));
}

} // namespace
