// SPDX-License-Identifier: GPL-3.0-or-later
// --record: a person answers the installer on a real display with typed keys
// and clicks; the response file written replays the same run with nobody at
// the screen: the same boxes, dialogs and installed files.
#include "support/LoggedEvents.h"
#include "support/RealDisplay.h"
#include "support/UpdateListTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString SetupTitle = QStringLiteral("VokandConsultation  Setup");

// The sample media's first disk as drive D: and a prefix of the run's own.
QStringList InstallOptions(const QString& root, const QString& prefix) {
    return {"--prefix", prefix, "--drive", "D:=" + root + "/media/disk1"};
}

// The box and dialog events of a log, as the answers that make the run.
std::vector<QJsonObject> Interactions(const QString& log) {
    std::vector<QJsonObject> kept;
    for (const QJsonObject& e : LoggedEvents(log)) {
        const QString kind = e["event"].toString();
        if (kind == "box" || kind == "dialog" || kind == "end")
            kept.push_back(e);
    }
    return kept;
}

// Every file below the folder with its content, by relative path.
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

QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(RecordedRun, APersonsAnswersReplayAsAResponseFile) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    QTemporaryDir root;
    ASSERT_EQ(
        QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {root.path() + "/media"}),
        0);
    QDir().mkpath(root.path() + "/person/drive_c/windows");
    QDir().mkpath(root.path() + "/replay/drive_c/windows");
    const QString record = root.path() + "/person.responses";

    // The person's run: a path the dialog refuses, then the program directory
    // typed, one maker unmarked.
    QProcess person;
    person.setProcessEnvironment(x.Environment());
    person.start(VOKSETUP_EXE, InstallOptions(root.path(), root.path() + "/person") +
                                   QStringList{"--log", root.path() + "/person.log", "--record",
                                               record, "D:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(person.waitForStarted(10000));
    const auto pathDialog = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; }, 20000);
    ASSERT_TRUE(pathDialog);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == pathDialog->id; }));
    x.Key("ctrl+a");
    x.Type("Q:\\NOWHERE");
    x.Key("alt+c");
    const auto refusal = x.WaitForWindow(
        SetupTitle, [&](const XWindow& w) { return w.id != pathDialog->id && w.width < 700; });
    ASSERT_TRUE(refusal);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == refusal->id; }));
    x.Key("Return");
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == pathDialog->id; }));
    x.Key("ctrl+a");
    x.Type("C:\\RECORDED");
    x.Key("alt+c");

    const auto choose = x.WaitForWindow("Choose Files", {}, 20000);
    ASSERT_TRUE(choose);
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == choose->id; }));
    // Its activation moves it to the top left of the screen.
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Frame(*choose).topLeft() == QPoint(0, 0); }));
    // The list starts 360 twips (24 pixels) into the window; its second line
    // stands about 1.5 lines further down.
    const QRect inside = x.Refreshed(*choose)->Inside();
    x.Click(inside.left() + 80, inside.top() + 24 + 26);
    QThread::msleep(300);
    // OK: 8040, 4680 twips in, 1815 x 1095 twips large.
    x.Click(inside.left() + 536 + 60, inside.top() + 312 + 36);
    ASSERT_TRUE(
        RealDisplay::WaitUntil([&] { return person.state() == QProcess::NotRunning; }, 60000))
        << "the person's run did not end";
    EXPECT_EQ(person.exitCode(), 0) << person.readAllStandardError().toStdString();
    // A person's run says nothing extra on the terminal.
    EXPECT_EQ(QString::fromLocal8Bit(person.readAllStandardError()), "");

    const std::vector<QJsonObject> personSaw = Interactions(root.path() + "/person.log");
    ASSERT_GE(personSaw.size(), 3u);
    const auto chosen = std::find_if(personSaw.begin(), personSaw.end(), [](const QJsonObject& e) {
        return e["form"].toString() == "StpChooF";
    });
    ASSERT_NE(chosen, personSaw.end());
    const QJsonArray lines = (*chosen)["lines"].toArray();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QJsonValue& l) {
        return l.toString().startsWith("     ");
    })) << "the click unmarked no maker";
    const QString recorded = Read(record);
    EXPECT_TRUE(recorded.contains("\npath first \"C:\\RECORDED\" second \"C:\\RECORDED\" "
                                  "Continue\n") ||
                recorded.contains("\npath first \"C:\\RECORDED\" second"))
        << recorded.toStdString();
    EXPECT_TRUE(recorded.contains("\nchoose ")) << recorded.toStdString();

    // The replay: nobody at the screen, the record as the response file.
    QProcess replay;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    replay.setProcessEnvironment(offscreen);
    replay.start(VOKSETUP_EXE, InstallOptions(root.path(), root.path() + "/replay") +
                                   QStringList{"--log", root.path() + "/replay.log", "--responses",
                                               record, "--quiet", "D:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(replay.waitForFinished(60000));
    EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
    EXPECT_EQ(Interactions(root.path() + "/replay.log"), personSaw) << recorded.toStdString();
    const auto installed = Tree(root.path() + "/person/drive_c");
    EXPECT_GT(installed.size(), 5u);
    EXPECT_EQ(Tree(root.path() + "/replay/drive_c"), installed);
}

} // namespace
