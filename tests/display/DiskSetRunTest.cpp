// SPDX-License-Identifier: GPL-3.0-or-later
// A floppy set kept as folders, installed by a person on a real display: each
// Enter on OK in the "Insert Next Disk" box puts the set's next disk in drive
// A:; Escape after the last one ends the copying. The answers recorded replay
// the same install with nobody at the screen, the set given the same way.
// And a person who starts a second run into a prefix in use is told in a box.
#include "support/LoggedEvents.h"
#include "support/RealDisplay.h"
#include "support/UpdateListTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString SetupTitle = QStringLiteral("VokandConsultation  Setup");

QStringList SetOptions(const QString& root, const QString& prefix) {
    return {"--prefix",    prefix,
            "--drive",     "A:=" + root + "/media/disk1",
            "--next-disk", "A:=" + root + "/media/disk2"};
}

std::map<QString, QByteArray> Tree(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files[QDir(folder).relativeFilePath(path)] = WithoutRunTime(path, f.readAll());
    }
    return files;
}

// How many events of the log so far are of that kind and pass the test.
int Logged(const QString& log, const QString& kind,
           const std::function<bool(const QJsonObject&)>& pick) {
    int count = 0;
    for (const QJsonObject& e : LoggedEvents(log, kind))
        count += pick(e);
    return count;
}

bool IsNextDiskBox(const QJsonObject& e) {
    return e["text"].toString().startsWith("Insert Next Disk");
}

bool IsChooseFiles(const QJsonObject& e) {
    return e["form"] == "StpChooF";
}

// Under the tier's window manager and under none.
class DiskSetByKeys : public ::testing::TestWithParam<RealDisplay::Manager> {};

TEST_P(DiskSetByKeys, APersonInstallsTheWholeSetWithTheGuidesKeys) {
    RealDisplay x(GetParam());
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QTemporaryDir root;
    ASSERT_EQ(
        QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {root.path() + "/media"}),
        0);
    QDir().mkpath(root.path() + "/person/drive_c/windows");
    QDir().mkpath(root.path() + "/replay/drive_c/windows");
    const QString log = root.path() + "/person.log";
    const QString record = root.path() + "/person.responses";

    QProcess person;
    person.setProcessEnvironment(x.Environment());
    person.start(VOKSETUP_EXE,
                 SetOptions(root.path(), root.path() + "/person") +
                     QStringList{"--log", log, "--record", record, "A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(person.waitForStarted(10000));
    const auto pathDialog = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; }, 20000);
    ASSERT_TRUE(pathDialog);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == pathDialog->id; }));
    x.Key("alt+c");

    // Per disk: OK in Choose Files by the guide's keys (Tab from the list,
    // Enter), then the next-disk box: Enter on OK for the set's second disk,
    // Escape after it.
    for (int disk = 1; disk <= 2; ++disk) {
        SCOPED_TRACE(disk);
        const auto choose = x.WaitForWindow("Choose Files", {}, 20000);
        ASSERT_TRUE(choose);
        ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == choose->id; }));
        x.Key("Tab");
        x.Key("Return");
        ASSERT_TRUE(RealDisplay::WaitUntil(
            [&] { return Logged(log, "dialog", IsChooseFiles) == disk; }, 20000));
        EXPECT_EQ(LoggedEvents(log, "dialog").back()["button"].toString(), "OK");
        const auto box = x.WaitForWindow("VokSetup", {}, 20000);
        ASSERT_TRUE(box);
        ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == box->id; }));
        x.Key(disk == 1 ? "Return" : "Escape");
        ASSERT_TRUE(RealDisplay::WaitUntil(
            [&] { return Logged(log, "box", IsNextDiskBox) == disk; }, 20000));
    }
    ASSERT_TRUE(
        RealDisplay::WaitUntil([&] { return person.state() == QProcess::NotRunning; }, 60000))
        << "the person's run did not end";
    EXPECT_EQ(person.exitCode(), 0) << person.readAllStandardError().toStdString();

    QStringList answers;
    for (const QJsonObject& e : LoggedEvents(log, "box"))
        if (IsNextDiskBox(e))
            answers << e["answer"].toString();
    EXPECT_EQ(answers, (QStringList{"OK", "Cancel"}));
    const QString installed = root.path() + "/person/drive_c/VOKANDW/";
    for (const char* name : {"VOKANDW.EXE", "HOBELW.EXE", "KD.EXE", "SCANIA.DAT"})
        EXPECT_TRUE(QFileInfo(installed + name).isFile()) << name;

    // The replay: nobody at the screen, the record as the response file.
    QProcess replay;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    replay.setProcessEnvironment(offscreen);
    replay.start(VOKSETUP_EXE,
                 SetOptions(root.path(), root.path() + "/replay") +
                     QStringList{"--responses", record, "--quiet", "A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(replay.waitForFinished(60000));
    EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
    EXPECT_EQ(Tree(root.path() + "/replay/drive_c"), Tree(root.path() + "/person/drive_c"));
}

INSTANTIATE_TEST_SUITE_P(DiskSetRun, DiskSetByKeys,
                         ::testing::Values(RealDisplay::WithWindowManager,
                                           RealDisplay::WithoutWindowManager),
                         [](const ::testing::TestParamInfo<RealDisplay::Manager>& info) {
                             return info.param == RealDisplay::WithoutWindowManager
                                        ? "WithoutWindowManager"
                                        : "WithWindowManager";
                         });

// The first run waits in its path dialog and holds the prefix; the second one,
// a person's too, says so in a box and ends with code 7 once it is closed.
TEST(DiskSetRun, ASecondRunIntoTheSamePrefixIsToldInABox) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QTemporaryDir root;
    const QString prefix = root.path() + "/prefix";
    QDir().mkpath(prefix + "/drive_c/windows");
    QDir().mkpath(root.path() + "/media");
    const QStringList arguments{"--prefix", prefix,       "--drive", "A:=" + root.path() + "/media",
                                "A:\\",     "C:\\VOKANDW"};
    QProcess first;
    first.setProcessEnvironment(x.Environment());
    first.start(VOKSETUP_EXE, arguments);
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; }, 20000));

    QProcess second;
    second.setProcessEnvironment(x.Environment());
    second.start(VOKSETUP_EXE, arguments);
    ASSERT_TRUE(second.waitForStarted(10000));
    const auto box = x.WaitForWindow("VokSetup", {}, 20000);
    ASSERT_TRUE(box);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == box->id; }));
    EXPECT_EQ(second.state(), QProcess::Running) << "the second run did not wait for the box";
    x.Key("Return");
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 7);
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()),
              QString("voksetup: another VokSetup run is installing into %1 (pid %2)\n")
                  .arg(prefix)
                  .arg(first.processId()));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

} // namespace
