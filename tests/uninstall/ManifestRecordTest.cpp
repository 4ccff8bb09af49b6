// SPDX-License-Identifier: GPL-3.0-or-later
// What an install writes into its manifest, seen in whole runs: every write
// named before it is made (an intent line, then the record that confirms it),
// the drives and roots named before anything is made in them, the content hash
// of every installed file as `xxhsum -H2` gives it; a manifest the install
// cannot read is never written over; a killed run's temporaries are removed
// by the next.
#include "log/LogEvents.h"
#include "platform/dos/Dos.h"
#include "support/FileTree.h"
#include "support/PreloadedShim.h"
#include "uninstall/Manifest.h"
#include "uninstall/ManifestRecorder.h"
#include "uninstall/Temporaries.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

using filetree::Content;
using filetree::Put;
using filetree::Snapshot;
using filetree::Tree;

struct Result {
    int code = -1;
    QString err;
};

class ManifestRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-run-session").isEmpty())
            GTEST_SKIP() << "no dbus-run-session";
        ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
        QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", media + "/sample.responses");
        QDir().mkpath(prefix + "/drive_c/windows");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir.path() + "/xdg/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/xdg/config");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QDir().mkpath(dir.path() + "/xdg/config");
        QProcess service;
        service.setProcessEnvironment(env);
        service.start(VOKPROGMAN_EXE, {"--install-service"});
        ASSERT_TRUE(service.waitForFinished(20000));
        ASSERT_EQ(service.exitCode(), 0);
    }

    Result InstallFull(const QProcessEnvironment& extra = {}) {
        QProcess p;
        QProcessEnvironment runEnv = env;
        for (const QString& name : extra.keys())
            runEnv.insert(name, extra.value(name));
        p.setProcessEnvironment(runEnv);
        p.setWorkingDirectory(dir.path());
        p.start("dbus-run-session",
                {"--", VOKSETUP_EXE, "--prefix", prefix, "--drive", "A:=" + media + "/disk1",
                 "--responses", media + "/sample.responses", "--quiet", "A:\\", "C:\\VOKANDW"});
        if (!p.waitForFinished(120000))
            p.kill();
        p.waitForFinished();
        return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // Killed where the install puts its folded manifest in place at its end:
    // the manifest then holds every line in the order the run added them.
    Result InstallKilledBeforeTheFold() {
        QProcessEnvironment kill;
        kill.insert("LD_PRELOAD", KILLAT_LIBRARY);
        SanitizersForPreloadedShim(kill);
        kill.insert("KILLAT_OP", "rename");
        kill.insert("KILLAT_MATCH", "/voksetup/manifest-");
        kill.insert("KILLAT_AT", "2"); // the first is the manifest written whole at the start
        return InstallFull(kill);
    }

    QString ManifestPath() const { return manifest::ManifestFile(prefix, "C:\\VOKANDW"); }

    std::vector<QJsonObject> ManifestLines() const {
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : Content(ManifestPath()).split('\n'))
            if (!line.isEmpty()) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
                EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
                lines.push_back(doc.object());
            }
        return lines;
    }

    QString HostOf(const QString& dosPath) const {
        QString rest = dosPath.mid(3);
        rest.replace('\\', '/');
        return prefix + "/drive_c/" + rest;
    }

    static QByteArray XxhsumOf(const QString& path) {
        QProcess p;
        p.start("xxhsum", {"-H2", path});
        p.waitForFinished();
        return p.readAllStandardOutput().split(' ').value(0);
    }

    static std::string Said(const Result& r) { return r.err.toStdString(); }

    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    QString prefix = dir.path() + "/prefix";
    QProcessEnvironment env;
};

TEST_F(ManifestRecord, EveryWriteIsNamedBeforeItIsMade) {
    const Result killed = InstallKilledBeforeTheFold();
    // dbus-run-session passes the kill on as 128 + SIGKILL
    ASSERT_EQ(killed.code, 137) << "the run was not killed before its fold: " << Said(killed);
    const std::vector<QJsonObject> lines = ManifestLines();
    ASSERT_FALSE(lines.empty());
    const QJsonObject header = lines.front();
    EXPECT_EQ(header.value("programDir").toString(), "C:\\VOKANDW");
    EXPECT_EQ(header.value("drives").toObject().value("C").toString(),
              QFileInfo(prefix + "/drive_c").canonicalFilePath());

    QStringList roots, settingsFiles, intents, folderIntents, groupIntents, itemIntents;
    std::map<QString, QJsonObject> lastRecord; // by upper-cased path
    int files = 0, folders = 0, groups = 0, items = 0;
    auto inRoots = [&](const QString& path) {
        for (const QString& root : roots)
            if (path.startsWith(root + "\\", Qt::CaseInsensitive))
                return true;
        return false;
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        const QJsonObject& o = lines[i];
        const std::string line = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
        if (o.contains("root")) {
            roots << o.value("root").toString();
        } else if (o.contains("settingsFile")) {
            settingsFiles << o.value("settingsFile").toString();
        } else if (o.value("intent") == "file") {
            const QString path = o.value("path").toString();
            intents << path.toUpper();
            EXPECT_TRUE(inRoots(path) || settingsFiles.contains(path, Qt::CaseInsensitive))
                << "named before its root or settings file line: " << line;
        } else if (o.value("intent") == "folder") {
            folderIntents << o.value("path").toString().toUpper();
            EXPECT_TRUE(inRoots(o.value("path").toString()) ||
                        roots.contains(o.value("path").toString(), Qt::CaseInsensitive))
                << line;
        } else if (o.value("intent") == "group") {
            groupIntents << o.value("group").toString();
        } else if (o.value("intent") == "item") {
            itemIntents << o.value("item").toString();
        } else if (o.contains("file")) {
            ++files;
            const QString path = o.value("file").toString();
            EXPECT_TRUE(intents.contains(path.toUpper())) << "confirmed with no intent: " << line;
            EXPECT_EQ(o.value("xxh128").toString().size(), 32) << line;
            lastRecord[path.toUpper()] = o;
        } else if (o.contains("gone")) {
            lastRecord.erase(o.value("gone").toString().toUpper());
        } else if (o.contains("folder")) {
            ++folders;
            EXPECT_TRUE(folderIntents.contains(o.value("folder").toString().toUpper())) << line;
        } else if (o.contains("group")) {
            ++groups;
            EXPECT_TRUE(groupIntents.contains(o.value("group").toString())) << line;
        } else if (o.contains("item")) {
            ++items;
            EXPECT_TRUE(itemIntents.contains(o.value("item").toString())) << line;
        }
    }
    // The hash a file's last record holds is that of the file on the disk (the
    // update record excepted: the run was still adding to it).
    for (const auto& [path, o] : lastRecord) {
        if (!path.endsWith("UDLISTLAST.TXT")) {
            EXPECT_EQ(o.value("xxh128").toString().toLatin1(),
                      XxhsumOf(HostOf(o.value("file").toString())))
                << path.toStdString();
        }
    }
    EXPECT_TRUE(roots.contains("C:\\VOKANDW")) << roots.join(' ').toStdString();
    EXPECT_TRUE(settingsFiles.contains("C:\\windows\\VokandW.ini", Qt::CaseInsensitive))
        << settingsFiles.join(' ').toStdString();
    EXPECT_GE(files, 10);
    EXPECT_GE(folders, 2);
    EXPECT_EQ(groups, 1);
    EXPECT_GE(items, 3);
}

// At its end the run folds the manifest into one line a path; every file,
// settings files and update lists too, keeps its hash.
TEST_F(ManifestRecord, TheFoldedManifestKeepsEveryFilesHash) {
    const Result r = InstallFull();
    ASSERT_EQ(r.code, 0) << Said(r);
    int files = 0;
    QStringList kinds;
    for (const QJsonObject& o : ManifestLines()) {
        EXPECT_FALSE(o.contains("intent"))
            << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
        if (!o.contains("file"))
            continue;
        ++files;
        kinds << o.value("kind").toString();
        const QString path = o.value("file").toString();
        EXPECT_EQ(o.value("xxh128").toString().toLatin1(), XxhsumOf(HostOf(path)))
            << path.toStdString();
    }
    EXPECT_GE(files, 10);
    for (const char* kind : {"installed", "settings", "update-list"})
        EXPECT_TRUE(kinds.contains(kind)) << kind;
    ASSERT_EQ(manifest::SweepTemporaries(prefix, {}).size(), 0);
}

// A damaged, newer, or strange manifest where the install would write one:
// the run says so, ends with exit code 3, and changes nothing.
TEST_F(ManifestRecord, AnInstallNeverWritesOverAManifestItCannotRead) {
    struct Case {
        const char* what;
        QByteArray content; // empty: a named pipe; "->": a link to a manifest elsewhere
    } cases[] = {
        {"damaged", "this is not a manifest\n"},
        {"newer", R"({"manifest":3,"programDir":"C:\\VOKANDW"})"
                  "\n"},
        {"a link", "->"},
        {"a named pipe", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(prefix + "/voksetup").removeRecursively();
        QDir().mkpath(prefix + "/voksetup");
        if (c.content == "->") {
            Put(dir.path() + "/elsewhere.jsonl", R"({"manifest":1,"programDir":"C:\\VOKANDW"})"
                                                 "\n");
            ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere.jsonl", ManifestPath()));
        } else if (c.content.isEmpty()) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(ManifestPath()).constData(), 0644), 0);
        } else {
            Put(ManifestPath(), c.content);
        }
        const Tree before = Snapshot(prefix);
        const Result r = InstallFull();
        EXPECT_EQ(r.code, 3) << Said(r);
        EXPECT_TRUE(r.err.contains("the manifest " + ManifestPath() + " cannot be read"))
            << Said(r);
        EXPECT_TRUE(Snapshot(prefix) == before) << Said(r);
    }
}

TEST_F(ManifestRecord, AKilledRunsTemporariesAreRemovedByTheNext) {
    const QString manifestTemporary = ManifestPath() + ".Ab12Cd";
    const QString notOurs = prefix + "/voksetup/manifest-notes.jsonl.bak";
    // A leftover of a process that has gone (pid 0x7ffffffe is beyond every pid_max).
    const QString leftover = prefix + "/drive_c/VOKANDW/.~vok-7ffffffe-3.tmp";
    Put(manifestTemporary, "{\"manifest\":1,\"programDir\":\"C:\\\\VOKANDW\"}\n{\"fi");
    Put(notOurs, "the user's own");
    Put(leftover, "half a file");
    const Result r = InstallFull();
    ASSERT_EQ(r.code, 0) << Said(r);
    EXPECT_FALSE(QFileInfo::exists(manifestTemporary));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
}

// The sweep itself: what it takes and what it leaves.
TEST(Temporaries, OnlyVokSetupsOwnNamesAreTaken) {
    QTemporaryDir dir;
    const QString prefix = dir.path();
    const QString folder = prefix + "/drive_c/VOK";
    const QString own = QString(".~vok-%1-1.tmp").arg(QCoreApplication::applicationPid(), 0, 16);
    const std::pair<QString, bool> names[] = {
        {"voksetup/manifest-C--VOK-0c1d22e7.jsonl.x1Y2z3", true},
        {"voksetup/manifest-C--VOK-0c1d22e7.jsonl", false},
        {"voksetup/manifest-C--VOK-0c1d22e7.jsonl.old", false},
        {"voksetup/notes.jsonl.x1Y2z3", false},
        {"drive_c/VOK/.~vok-7ffffffe-2a.tmp", true},
        {"drive_c/VOK/" + own, false}, // a process that runs
        {"drive_c/VOK/.~vok-notes.tmp", false},
        {"drive_c/VOK/README.TXT", false},
    };
    for (const auto& [name, _] : names)
        Put(prefix + "/" + name, "x");
    const QStringList removed = manifest::SweepTemporaries(prefix, {folder});
    for (const auto& [name, taken] : names) {
        EXPECT_EQ(!QFileInfo::exists(prefix + "/" + name), taken) << name.toStdString();
        EXPECT_EQ(removed.contains(prefix + "/" + name), taken) << name.toStdString();
    }
}

} // namespace

namespace {

// The lines made by hand are the JSON QJsonDocument would write, for any path.
TEST(ManifestLines, TheHandMadeLinesAreCompactJson) {
    const QString paths[] = {
        "C:\\VOKANDW\\README.TXT",
        "C:\\VOK \"QUOTED\"\\A.TXT",
        QString("C:\\T\tAB\\\x01X"),
        QString::fromUtf8("C:\\CAF\xc3\x89\\\xe2\x82\xac.TXT"),
        QString::fromUtf8("C:\\\xf0\x9f\x98\x80"),
        "C:\\",
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        manifest::FileRecord r;
        r.path = path;
        r.size = 1234567890123;
        r.modified = -5;
        r.replaced = true;
        r.xxh128 = "6bba86c7e069f56d5a10b435f1c8e49c";
        for (const QByteArray& line : {manifest::FileLine(r), manifest::FileIntentLine(path, false),
                                       manifest::FolderLine(path), manifest::FolderIntentLine(path),
                                       manifest::GoneLine(path)}) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            EXPECT_EQ(doc.toJson(QJsonDocument::Compact), line);
            const QJsonObject o = doc.object();
            EXPECT_EQ(o.value(o.contains("intent") ? "path"
                              : o.contains("file") ? "file"
                              : o.contains("gone") ? "gone"
                                                   : "folder")
                          .toString(),
                      path);
        }
    }
}

} // namespace

namespace {

// A copy whose link meets a file another program made behind the target
// folder's listing (within the folder's timestamp tick: its time is set back
// here) is recorded as one over an existing file, and so is one such file that
// refuses the copy (read-only): an uninstall then leaves what stands there
// alone. A copy into a name nobody held is the install's.
TEST(ManifestRecorderOfCopies, AFileMadeBehindTheListingIsRecordedAsReplaced) {
    QTemporaryDir tmp;
    const QString c = tmp.path() + "/c", media = tmp.path() + "/d";
    const QString prefix = tmp.path() + "/prefix";
    for (const QString& folder : {c + "/VOK", media, prefix})
        ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
        Put(media + "/" + name, QByteArray("the medium's ") + name);
    dos::Dos dos;
    dos.MapDrive('C', c);
    dos.MapDrive('D', media);
    manifest::ManifestRecorder recorder(dos, prefix, [] { return QStringLiteral("C:\\VOK\\"); });
    recorder.Start();
    // As the copy pass copies and logs a file.
    auto copy = [&](const QString& name) {
        dos::Dos::CopySpellings onDisk;
        try {
            dos.FileCopy("D:\\" + name, "C:\\VOK\\" + name, onDisk);
        } catch (const dos::DosError& e) {
            recorder.Event(
                installlog::FileEvent{"copy", "C:\\VOK\\" + name, "D:\\" + name, e.number()});
            return;
        }
        recorder.Event(installlog::FileEvent{"copy", onDisk.target, onDisk.source});
    };
    copy("A.DAT"); // the folder's listing fresh, as the copy pass has it
    for (const char* name : {"B.DAT", "C.DAT"}) {
        struct stat listed {};
        const QByteArray folder = QFile::encodeName(c + "/VOK");
        ASSERT_EQ(::stat(folder.constData(), &listed), 0);
        const QString made = c + "/VOK/" + name;
        Put(made, "another program's");
        if (QString(name) == "C.DAT") {
            ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0444), 0);
        }
        timespec times[2] = {listed.st_atim, listed.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
        copy(name);
    }
    recorder.Finish();
    ASSERT_EQ(recorder.Failure(), QString());
    manifest::Manifest written;
    ASSERT_TRUE(manifest::ReadManifest(recorder.File(), written));
    const manifest::FileRecord* a = written.FindFile("C:\\VOK\\A.DAT");
    const manifest::FileRecord* b = written.FindFile("C:\\VOK\\B.DAT");
    const manifest::FileRecord* refused = written.FindFile("C:\\VOK\\C.DAT");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->replaced);
    EXPECT_TRUE(b->replaced);
    EXPECT_TRUE(!refused || refused->replaced);
    EXPECT_EQ(Content(c + "/VOK/B.DAT"), "the medium's B.DAT");
    EXPECT_EQ(Content(c + "/VOK/C.DAT"), "another program's");
}

} // namespace
