// A person's run from a drive that holds no medium at all: the box that asks
// for the disk again is shown as ever, typed keys answer it, and the install
// log names the drive's problem; nothing extra is said on the terminal.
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

TEST(NoMedium, APersonSeesTheBoxAndTheLogNamesTheUnmappedDrive) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/prefix/drive_c/windows");
    const QString log = root.path() + "/person.log";
    QProcess person;
    person.setProcessEnvironment(x.Environment());
    person.start(VOKSETUP_EXE,
                 {"--prefix", root.path() + "/prefix", "--log", log, "A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(person.waitForStarted(10000));
    const auto pathDialog = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; }, 20000);
    ASSERT_TRUE(pathDialog);
    // Typed keys go to the window that has the focus, so each key waits until the expected window
    // has it.
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == pathDialog->id; }));
    x.Key("alt+c");
    const auto box = x.WaitForWindow("VokSetup", {}, 20000);
    ASSERT_TRUE(box);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == box->id; }));
    x.Key("Escape");
    // The path dialog has the same title and would fit the size limits, so its id is ruled out.
    const auto exitPath = x.WaitForWindow(SetupTitle, [&](const XWindow& w) {
        return w.id != pathDialog->id && w.width < 700 && w.height < 300;
    });
    ASSERT_TRUE(exitPath);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == exitPath->id; }));
    x.Key("Return");
    ASSERT_TRUE(
        RealDisplay::WaitUntil([&] { return person.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(person.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(person.readAllStandardError()), "");

    std::vector<QJsonObject> seen;
    for (const QJsonObject& e : LoggedEvents(log)) {
        if (e["event"] == "drive" || e["event"] == "box")
            seen.push_back(e);
    }
    // Stops the test here on any other count, since the entries are read by index below: the
    // drive's problem, the box for the disk, then the exit message.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (QJsonObject{{"event", "drive"}, {"drive", "A:"}, {"problem", "unmapped"}}));
    // The line break is a line feed followed by a carriage return, the reverse of the usual order,
    // and the text is compared exactly.
    const QString lb = QString(QChar(10)) + QChar(13);
    EXPECT_EQ(seen[1]["text"].toString(), "The disk in A:\\ cannot be read: Device unavailable" +
                                              lb + " Insert the disk and press OK " + lb +
                                              " To stop copying, press Cancel ");
    EXPECT_EQ(seen[1]["answer"].toString(), "Cancel");
    EXPECT_TRUE(seen[2]["text"].toString().contains("is not properly installed"));
}

} // namespace
