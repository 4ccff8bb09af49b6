// SPDX-License-Identifier: GPL-3.0-or-later
// A whole install, as a user starts it with a response file, on a session bus
// that takes the connection and never answers (or answers the sign-in and never
// the registration): Program Manager counts as absent, the install log says
// so, and the run installs everything and ends normally.
#include "support/FakeBus.h"
#include "support/LoggedEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Pairs a kind of unresponsive bus with the name its test gets. For each pair the test builds
// sample media and an empty prefix in a temporary folder, runs the setup program as a child
// process with the bus address in its environment, and then judges the run from outside by exit
// code, install log and installed files.
struct BusCase {
    FakeBus::Kind kind;
    const char* name;
};

class SilentBusRun : public ::testing::TestWithParam<BusCase> {};

TEST_P(SilentBusRun, InstallsWithoutProgramManagerAndEndsNormally) {
    FakeBus bus(GetParam().kind);
    // Without a listening socket the child would be turned away at once, and the wait for an
    // answer would not be tested.
    ASSERT_TRUE(bus.listening());
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    ASSERT_TRUE(
        QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", media + "/sample.responses"));
    const QString prefix = dir.path() + "/prefix";
    QDir().mkpath(prefix + "/drive_c/windows");
    const QString logFile = dir.path() + "/install.log";

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Set only in the child's environment, so the test process keeps its own session bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    process.setProcessEnvironment(env);
    process.start(VOKSETUP_EXE,
                  {"--prefix", prefix, "--drive", "A:=" + media + "/disk1", "--responses",
                   media + "/sample.responses", "--log", logFile, "A:\\", "C:\\VOKANDW"});
    // Two minutes bound the run, so an endless wait on the bus becomes a failure instead of a hung
    // test.
    const bool ended = process.waitForFinished(120000);
    if (!ended)
        process.kill();
    ASSERT_TRUE(ended) << "the run did not end on a bus that never answers";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Shows that "no-server" below came from trying this bus, not from skipping it.
    EXPECT_GE(bus.connections(), 1) << "the run never tried the bus";

    const std::vector<QJsonObject> dde = LoggedEvents(logFile, "dde");
    // Exactly one event: once the group has failed, no item commands are logged.
    ASSERT_EQ(dde.size(), 1u);
    EXPECT_EQ(dde[0].value("execute").toString(), "[CreateGroup(VokandWIN,VokandW.GRP)]");
    EXPECT_EQ(dde[0].value("result").toString(), "no-server");
    const std::vector<QJsonObject> events = LoggedEvents(logFile);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "end");
    // The default of -1 keeps an end event without a code from passing as 0.
    EXPECT_EQ(events.back().value("code").toInt(-1), 0);
    const QString dest = prefix + "/drive_c/VOKANDW/";
    for (const char* file : {"VOKANDW.EXE", "HOBELW.EXE", "VOLVO.DAT", "UDList.txt", "VOKHRDW.DAT"})
        EXPECT_TRUE(QFileInfo::exists(dest + file)) << file;
    EXPECT_TRUE(QFileInfo::exists(prefix + "/drive_c/windows/VokandW.ini"));
}

// The generator puts the case's name into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Buses, SilentBusRun,
                         ::testing::Values(BusCase{FakeBus::Kind::Silent, "Silent"},
                                           BusCase{FakeBus::Kind::SignInOnly, "SignInOnly"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
