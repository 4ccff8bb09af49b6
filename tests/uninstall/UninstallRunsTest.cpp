// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs as a user makes them: the sample installed (both editions into
// one folder; over an old install), checked with --verify and taken away again
// with --uninstall, each run on a session bus of its own where VokProgMan is
// started by activation and keeps its groups and menus in the test's folders.
// The prefix and the menu folders are compared with what they were before.
#include "support/FileTree.h"
#include "support/PreloadedShim.h"
#include "support/SessionBus.h"
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using filetree::Differences;
using filetree::Put;
using filetree::Snapshot;
using filetree::Tree;

struct Result {
    int code = -1;
    QString out, err;
};

// The sample media, a demo medium, a prefix and the menu folders of a user.
class UninstallRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
            GTEST_SKIP() << "no dbus-run-session";
        ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
        QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", media + "/sample.responses");
        Put(media + "/demo/VOKANDW.EXE", "VokandWIN demo program\r\n");
        Put(media + "/demo/README.TXT", "Read me: the demo\r\n");
        // The demo's chassis data: an archive with nothing in it.
        Put(media + "/demo/D-VOKDEM.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        QDir().mkpath(prefix + "/drive_c/windows");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir.path() + "/xdg/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg/config");
        // No system data folder: a package's service file installed on the
        // machine does not keep --install-service from writing the build's.
        env.insert("XDG_DATA_DIRS", dir.path() + "/no-system-data");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QDir().mkpath(dir.path() + "/xdg/config");
        QProcess service;
        service.setProcessEnvironment(env);
        service.start(VOKPROGMAN_EXE, {"--install-service"});
        ASSERT_TRUE(service.waitForFinished(20000));
        ASSERT_EQ(service.exitCode(), 0);
        prefixBefore = Snapshot(prefix);
        menusBefore = Snapshot(dir.path() + "/xdg");
    }

    // voksetup with these options after --prefix, on a session bus of its own.
    Result Run(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
        return RunIn(prefix, arguments, extra);
    }
    Result RunIn(const QString& inPrefix, const QStringList& arguments,
                 const QProcessEnvironment& extra = {}) {
        QProcess p;
        QProcessEnvironment runEnv = env;
        for (const QString& name : extra.keys())
            runEnv.insert(name, extra.value(name));
        p.setProcessEnvironment(runEnv);
        p.setWorkingDirectory(dir.path());
        p.start(
            "dbus-run-session",
            DbusRunSession(runEnv, QStringList{VOKSETUP_EXE, "--prefix", inPrefix} + arguments));
        const bool finished = p.waitForFinished(120000);
        if (!finished)
            p.kill();
        p.waitForFinished();
        return {finished ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QStringList FullInstallArguments() const {
        return {"--drive",     "A:=" + media + "/disk1",
                "--responses", media + "/sample.responses",
                "--quiet",     "A:\\",
                "C:\\VOKANDW"};
    }
    // The menu entries whose programs start in the prefix, by file name.
    std::map<QString, QByteArray> EntriesOfPrefix(const QString& inPrefix) {
        std::map<QString, QByteArray> entries;
        QDirIterator it(dir.path() + "/xdg/data/applications", {"*.desktop"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            const QByteArray text = f.readAll();
            if (text.contains("WINEPREFIX=" + inPrefix.toUtf8() + "\"") ||
                text.contains("\\\"" + inPrefix.toUtf8() + "/"))
                entries[QFileInfo(f.fileName()).fileName()] = text;
        }
        return entries;
    }
    Result InstallFull() { return Run(FullInstallArguments()); }
    Result InstallDemo() {
        return Run(
            {"--drive", "D:=" + media + "/demo", "--unattended", "--quiet", "D:\\", "C:\\VOKANDW"});
    }
    Result Uninstall(const QStringList& more = {}, const QProcessEnvironment& extra = {}) {
        return Run(
            QStringList{"--unattended", "--log", dir.path() + "/uninstall.log", "--uninstall"} +
                more,
            extra);
    }
    // The prefix and the menu folders copied aside, and put back.
    void Keep(const QString& name) {
        QDir().mkpath(dir.path() + "/" + name);
        ASSERT_EQ(
            QProcess::execute("cp", {"-a", prefix, dir.path() + "/xdg", dir.path() + "/" + name}),
            0);
    }
    void PutBack(const QString& name) {
        QDir(prefix).removeRecursively();
        QDir(dir.path() + "/xdg").removeRecursively();
        ASSERT_EQ(QProcess::execute("cp", {"-a", dir.path() + "/" + name + "/prefix",
                                           dir.path() + "/" + name + "/xdg", dir.path()}),
                  0);
    }
    QList<QJsonObject> UninstallEvents(const QString& kind) {
        QList<QJsonObject> found;
        QFile f(dir.path() + "/uninstall.log");
        f.open(QIODevice::ReadOnly);
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == kind)
                found << o;
        }
        return found;
    }
    QStringList MenuEntries() {
        QStringList found;
        QDirIterator it(dir.path() + "/xdg", {"*.desktop", "*.directory", "*.menu"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).fileName();
        return found;
    }
    // The command lines of the Program Manager's items, as its store keeps them.
    QStringList StoredCommandLines() {
        QStringList lines;
        QFile f(dir.path() + "/xdg/data/vokprogman/groups.json");
        f.open(QIODevice::ReadOnly);
        for (const QJsonValue& group : QJsonDocument::fromJson(f.readAll())["groups"].toArray())
            for (const QJsonValue& item : group["items"].toArray())
                lines << item["commandLine"].toString();
        return lines;
    }
    QString Installed(const QString& name) const { return prefix + "/drive_c/VOKANDW/" + name; }
    static std::string Said(const Result& r) { return (r.out + r.err).toStdString(); }

    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    QString prefix = dir.path() + "/prefix";
    QProcessEnvironment env;
    Tree prefixBefore, menusBefore;
};

TEST_F(UninstallRuns, BothEditionsInOneFolderGoAwayWhole) {
    ASSERT_EQ(InstallFull().code, 0);
    const Result demo = InstallDemo();
    ASSERT_EQ(demo.code, 0) << Said(demo);
    EXPECT_TRUE(MenuEntries().contains("vokprogman.menu"));
    EXPECT_GE(MenuEntries().size(), 9) << MenuEntries().join(" ").toStdString();
    const Result verify = Run({"--verify"});
    EXPECT_EQ(verify.code, 0) << Said(verify);
    EXPECT_TRUE(verify.out.isEmpty());

    const Result r = Uninstall();
    EXPECT_EQ(r.code, 0) << Said(r);
    EXPECT_TRUE(r.err.contains("groups deleted: VokandWIN, VokandWIN DEMO")) << Said(r);
    EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)), "");
    EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
    EXPECT_TRUE(MenuEntries().isEmpty()) << MenuEntries().join(" ").toStdString();
    QStringList deletions;
    for (const QJsonObject& e : UninstallEvents("dde")) {
        EXPECT_EQ(e.value("result").toString(), "ok")
            << e.value("execute").toString().toStdString();
        if (e.value("execute").toString().startsWith("[DeleteGroup("))
            deletions << e.value("execute").toString();
    }
    EXPECT_EQ(deletions.size(), 2) << deletions.join(" ").toStdString();
    EXPECT_TRUE(UninstallEvents("kept").isEmpty());
}

TEST_F(UninstallRuns, OverAnOldInstallTheReplacedFilesAreKeptAndNamed) {
    Put(Installed("README.TXT"), "Read me: the old version\r\n");
    Put(Installed("DATA/PARTS.DAT"), "old parts\r\n");
    prefixBefore = Snapshot(prefix);
    ASSERT_EQ(InstallFull().code, 0);
    const Result r = Uninstall();
    EXPECT_EQ(r.code, 0) << Said(r);
    QStringList kept;
    for (const QJsonObject& e : UninstallEvents("kept"))
        kept << e.value("path").toString();
    kept.sort();
    EXPECT_EQ(kept.join(' ').toStdString(), "C:\\VOKANDW\\DATA\\PARTS.DAT C:\\VOKANDW\\README.TXT");
    EXPECT_TRUE(
        r.err.contains("C:\\VOKANDW\\README.TXT (it replaced a file that was there before)"))
        << Said(r);
    // The same names as before; the two kept files hold what the install put there.
    EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)),
              "changed: drive_c/VOKANDW/DATA/PARTS.DAT\nchanged: drive_c/VOKANDW/README.TXT");
    EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
}

TEST_F(UninstallRuns, VerifyNamesChangedAndMissingFilesAndUninstallKeepsTheChangedOne) {
    ASSERT_EQ(InstallFull().code, 0);
    EXPECT_EQ(Run({"--verify"}).code, 0);
    Put(Installed("README.TXT"), "Read me, with the user's own notes\r\n");
    QFile::remove(Installed("DATA/PARTS.DAT"));
    const Result verify = Run({"--verify", "C:\\VOKANDW"});
    EXPECT_EQ(verify.code, 6) << Said(verify);
    EXPECT_EQ(verify.out,
              "changed C:\\VOKANDW\\README.TXT\nmissing C:\\VOKANDW\\DATA\\PARTS.DAT\n");

    const Result r = Uninstall({"C:\\vokandw\\"});
    EXPECT_EQ(r.code, 0) << Said(r);
    EXPECT_TRUE(r.err.contains("C:\\VOKANDW\\README.TXT (changed since it was installed)"))
        << Said(r);
    EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)),
              "new: drive_c/VOKANDW\nnew: drive_c/VOKANDW/README.TXT");
    EXPECT_EQ(Run({"--verify"}).code, 3); // nothing recorded any more
}

TEST_F(UninstallRuns, ChoosingTheProgramDirectoryAndSayingNo) {
    EXPECT_EQ(Uninstall().code, 3);
    ASSERT_EQ(InstallFull().code, 0);
    ASSERT_EQ(Run({"--drive", "A:=" + media + "/disk1", "--responses", media + "/sample.responses",
                   "--quiet", "A:\\", "C:\\VOK2"})
                  .code,
              0);
    const Result which = Uninstall();
    EXPECT_EQ(which.code, 3);
    EXPECT_TRUE(which.err.contains("name one of them: C:\\VOK2, C:\\VOKANDW")) << Said(which);
    const Result unknown = Uninstall({"C:\\ELSEWHERE"});
    EXPECT_EQ(unknown.code, 3);
    EXPECT_TRUE(unknown.err.contains("nothing is recorded as installed in C:\\ELSEWHERE"))
        << Said(unknown);

    Put(dir.path() + "/no.responses",
        "box No title \"VokandConsultation  Setup\" text \"Remove*\"\n");
    const Tree installed = Snapshot(prefix);
    const Result no = Run({"--responses", dir.path() + "/no.responses", "--uninstall", "C:\\VOK2"});
    EXPECT_EQ(no.code, 2) << Said(no);
    EXPECT_EQ(Differences(installed, Snapshot(prefix)), "");

    // The group both made stays until the other install is taken away too; it
    // loses the items of the install taken away, and keeps the other's.
    const QStringList bothItems = StoredCommandLines();
    EXPECT_TRUE(bothItems.filter("C:\\VOK2\\").size() > 0) << bothItems.join(" ").toStdString();
    const Result first = Uninstall({"C:\\VOK2"});
    EXPECT_EQ(first.code, 0) << Said(first);
    EXPECT_TRUE(first.err.contains("the Program Manager group VokandWIN (another program "
                                   "directory's install has items in it)"))
        << Said(first);
    EXPECT_TRUE(QFileInfo::exists(Installed("VOKANDW.EXE")));
    EXPECT_FALSE(MenuEntries().isEmpty());
    const QStringList left = StoredCommandLines();
    EXPECT_TRUE(left.filter("C:\\VOK2\\").isEmpty()) << left.join(" ").toStdString();
    EXPECT_EQ(left.size(), bothItems.size() - bothItems.filter("C:\\VOK2\\").size());
    for (const QString& file : MenuEntries())
        EXPECT_FALSE(file.endsWith("-2.desktop")) << file.toStdString();
    const Result second = Uninstall();
    EXPECT_EQ(second.code, 0) << Said(second);
    EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)), "");
    EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
}

// Two program directories with one chassis data directory: the first uninstall
// keeps the chassis files the other install has too, and the folder they are
// in; the second takes them away, folder and all.
TEST_F(UninstallRuns, AChassisDataFolderOfTwoInstallsGoesWithTheLastOfThem) {
    QFile sample(media + "/sample.responses");
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray responses = sample.readAll();
    for (const QString name : {"VOKANDW", "VOK2"}) {
        QByteArray own = responses;
        own.replace("path Continue",
                    "path first \"C:\\" + name.toLatin1() + "\" second \"C:\\KD\" Continue");
        Put(media + "/" + name + ".responses", own);
        const Result r = Run({"--drive", "A:=" + media + "/disk1", "--responses",
                              media + "/" + name + ".responses", "--quiet", "A:\\", "C:\\" + name});
        ASSERT_EQ(r.code, 0) << Said(r);
    }
    ASSERT_TRUE(QFileInfo::exists(prefix + "/drive_c/KD/SCANIA.DAT"));
    const Result first = Uninstall({"C:\\VOKANDW"});
    EXPECT_EQ(first.code, 0) << Said(first);
    EXPECT_TRUE(
        first.err.contains("C:\\KD\\SCANIA.DAT (another program directory's install has it too)"))
        << Said(first);
    EXPECT_TRUE(first.err.contains("C:\\KD (a folder that still holds files)")) << Said(first);
    EXPECT_FALSE(QFileInfo::exists(Installed("README.TXT")));
    EXPECT_TRUE(QFileInfo::exists(prefix + "/drive_c/KD/SCANIA.DAT"));
    const Result second = Uninstall();
    EXPECT_EQ(second.code, 0) << Said(second);
    EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)), "");
    EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
}

// Killed at chosen file removals (the preloaded KillAt library: a removal not
// made, or made just before the kill), then run again: the second run finishes
// the job and leaves the prefix and the menus as before the install.
TEST_F(UninstallRuns, AKilledUninstallRunAgainFinishesTheJob) {
    const Result installed = InstallFull();
    ASSERT_EQ(installed.code, 0) << Said(installed);
    Keep("installed");
    struct Moment {
        const char* match;
        int at;
        bool after;
    } moments[] = {
        {"/drive_c/VOKANDW/", 1, false},     // the first installed file
        {"/drive_c/VOKANDW/", 9, true},      // halfway through the files
        {"UDList.txt", 1, true},             // an update list
        {"VokandW.ini", 1, false},           // the settings file in the Windows directory
        {"/drive_c/VOKANDW/HELP", 2, false}, // the folder an archive made, once empty
        {"/voksetup/manifest-", 1, false},   // the groups deleted, the manifest not yet
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(std::string(m.match) + " #" + std::to_string(m.at) +
                     (m.after ? " after" : " at"));
        PutBack("installed");
        QProcessEnvironment kill;
        kill.insert("LD_PRELOAD", KILLAT_LIBRARY);
        SanitizersForPreloadedShim(kill);
        kill.insert("KILLAT_OP", "remove");
        kill.insert("KILLAT_MATCH", m.match);
        kill.insert("KILLAT_AT", QString::number(m.at));
        kill.insert("KILLAT_WHEN", m.after ? "after" : "at");
        const Result killed = Uninstall({}, kill);
        EXPECT_NE(killed.code, 0) << Said(killed);
        EXPECT_NE(Differences(prefixBefore, Snapshot(prefix)), "") << Said(killed);
        const Result again = Uninstall();
        EXPECT_EQ(again.code, 0) << Said(again);
        // A group the killed run deleted already is done, not refused.
        EXPECT_FALSE(again.err.contains("refused")) << Said(again);
        EXPECT_EQ(Differences(prefixBefore, Snapshot(prefix)), "");
        EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
    }
}

// Two prefixes install the same group: each has its own, the later titled
// with its prefix; uninstalling one leaves the other's menu as it was.
TEST_F(UninstallRuns, TwoPrefixesInstallingOneGroupKeepTheirMenusApart) {
    const QString other = dir.path() + "/other";
    QDir().mkpath(other + "/drive_c/windows");
    ASSERT_EQ(InstallFull().code, 0);
    const auto firstEntries = EntriesOfPrefix(prefix);
    ASSERT_FALSE(firstEntries.empty());
    const Result second = RunIn(other, FullInstallArguments());
    ASSERT_EQ(second.code, 0) << Said(second);
    EXPECT_EQ(EntriesOfPrefix(prefix), firstEntries); // not overwritten
    const auto otherEntries = EntriesOfPrefix(other);
    EXPECT_EQ(otherEntries.size(), firstEntries.size());
    QStringList titles;
    QDirIterator it(dir.path() + "/xdg/data/desktop-directories", {"vokprogman-*.directory"},
                    QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        titles << QString::fromUtf8(f.readAll()).section("\nName=", 1).trimmed();
    }
    titles.sort();
    EXPECT_EQ(titles, QStringList({"VokandWIN", "VokandWIN (" + other + ")"}));

    const Result first = Uninstall();
    EXPECT_EQ(first.code, 0) << Said(first);
    EXPECT_TRUE(first.err.contains("groups deleted: VokandWIN")) << Said(first);
    EXPECT_TRUE(EntriesOfPrefix(prefix).empty());
    EXPECT_EQ(EntriesOfPrefix(other), otherEntries);
    EXPECT_EQ(StoredCommandLines().size(), int(otherEntries.size()));

    const Result last =
        RunIn(other, {"--unattended", "--log", dir.path() + "/uninstall.log", "--uninstall"});
    EXPECT_EQ(last.code, 0) << Said(last);
    EXPECT_EQ(Differences(menusBefore, Snapshot(dir.path() + "/xdg")), "");
}

} // namespace
