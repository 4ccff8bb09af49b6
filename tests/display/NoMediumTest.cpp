// SPDX-License-Identifier: GPL-3.0-or-later
// A person's run from a drive that holds no medium at all (--drive forgotten):
// the hint how to map the drive comes once, in an information box of its own,
// on standard error and in the log; the box that asks for the disk again is
// shown as ever and typed keys answer it. The hint box is no step of a
// response file: the run's record replays with nobody at the screen.
#include "support/LoggedEvents.h"
#include "support/RealDisplay.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The path dialog and the exit message both carry this title, so the waits below also go by size
// and window id.
const QString SetupTitle = QStringLiteral("VokandConsultation  Setup");

TEST(NoMedium, APersonIsToldOnceHowToMapTheDriveAndTheRecordStillReplays) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/prefix/drive_c/windows");
    const QString log = root.path() + "/person.log";
    const QString record = root.path() + "/person.responses";
    QProcess person;
    person.setProcessEnvironment(x.Environment());
    person.start(VOKSETUP_EXE, {"--prefix", root.path() + "/prefix", "--log", log, "--record",
                                record, "A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(person.waitForStarted(10000));
    const auto pathDialog = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; }, 20000);
    ASSERT_TRUE(pathDialog);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == pathDialog->id; }));
    x.Key("alt+c");
    const auto hint = x.WaitForWindow("VokSetup", {}, 20000);
    ASSERT_TRUE(hint);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == hint->id; }));
    x.Key("Return");
    const auto box = x.WaitForWindow(
        "VokSetup", [&](const XWindow& w) { return w.id != hint->id; }, 20000);
    ASSERT_TRUE(box);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == box->id; }));
    x.Key("Escape");
    const auto exitPath = x.WaitForWindow(SetupTitle, [&](const XWindow& w) {
        return w.id != pathDialog->id && w.width < 700 && w.height < 300;
    });
    ASSERT_TRUE(exitPath);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == exitPath->id; }));
    x.Key("Return");
    ASSERT_TRUE(
        RealDisplay::WaitUntil([&] { return person.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(person.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(person.readAllStandardError()),
              "voksetup: drive A: is not mapped to a host folder: map it to the folder of the "
              "medium with --drive A:=DIR\n");

    std::vector<QJsonObject> seen;
    for (const QJsonObject& e : LoggedEvents(log)) {
        if (e["event"] == "drive" || e["event"] == "box")
            seen.push_back(e);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["problem"], "unmapped");
    EXPECT_EQ(seen[0]["hint"].toString(),
              "The drive A: is not mapped to a host folder, so no disk can be read from it. Map "
              "it to the folder of the medium: start voksetup again with --drive A:=DIR.");
    const QString lb = QString(QChar(10)) + QChar(13);
    EXPECT_EQ(seen[1]["text"].toString(), "The disk in A:\\ cannot be read: Device unavailable" +
                                              lb + " Insert the disk and press OK " + lb +
                                              " To stop copying, press Cancel ");
    EXPECT_EQ(seen[1]["answer"].toString(), "Cancel");
    EXPECT_TRUE(seen[2]["text"].toString().contains("is not properly installed"));

    // The record holds the person's answers only, and replays the run.
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QString steps = QString::fromUtf8(recorded.readAll());
    EXPECT_FALSE(steps.contains("mapped")) << steps.toStdString();
    QProcess replay;
    replay.setProcessEnvironment(x.Environment());
    replay.start(VOKSETUP_EXE,
                 {"--prefix", root.path() + "/prefix", "--log", root.path() + "/replay.log",
                  "--responses", record, "--quiet", "A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(replay.waitForFinished(30000));
    EXPECT_EQ(replay.exitCode(), 1) << replay.readAllStandardError().toStdString();
    std::vector<QJsonObject> replayed;
    for (const QJsonObject& e : LoggedEvents(root.path() + "/replay.log"))
        if (e["event"] == "drive" || e["event"] == "box")
            replayed.push_back(e);
    EXPECT_EQ(replayed, seen);
}

} // namespace
