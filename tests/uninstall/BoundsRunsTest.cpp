// SPDX-License-Identifier: GPL-3.0-or-later
// Whole uninstall and verify runs over manifests made by hand: whatever a
// manifest names, nothing outside the folders its install wrote in is removed
// or changed; no link is followed; a changed file of unchanged size and time is
// kept; recorded drives are mapped or refused; damaged manifests are named and
// never lost; nothing waits in a box nobody sees.
#include "HandInstall.h"
#include "uninstall/Manifest.h"
#include <QElapsedTimer>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace handinstall;

// A victim outside the install, recorded as the manifest line names it.
struct Outside {
    const char* name;
    QString record; // the path the manifest line names
};

TEST(BoundsRuns, RecordsOutsideTheInstallsFoldersAreRefusedAndNothingThereIsTouched) {
    for (int version : {2, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        HandInstall h;
        h.File("C:\\VOKANDW\\A.TXT", "the program's own\r\n");
        Put(h.Host("C:\\victim.txt"), "a user's file\r\n");
        Put(h.Host("C:\\windows\\SYSTEM.INI"), "[boot]\r\n");
        Put(h.dir.path() + "/host/notes.txt", "host notes\r\n");
        QDir().mkpath(h.Host("C:\\OUTSIDE"));
        h.Record("C:\\VOKANDW\\..\\victim.txt", h.Host("C:\\victim.txt"));
        h.Record("C:\\VOKANDW\\..\\windows\\SYSTEM.INI", h.Host("C:\\windows\\SYSTEM.INI"));
        h.Record("Z:" + QString(h.dir.path() + "/host/notes.txt").replace('/', '\\'),
                 h.dir.path() + "/host/notes.txt");
        h.Record(h.dir.path() + "/host/notes.txt", h.dir.path() + "/host/notes.txt");
        h.Record("victim.txt", h.Host("C:\\victim.txt"));
        h.Record("C:\\..\\..\\victim.txt", h.Host("C:\\victim.txt"));
        h.Add({{"folder", "C:\\OUTSIDE"}});
        h.Add({{"folder", "C:\\"}});
        h.WriteManifest(version);
        const QByteArray manifestBefore = h.ManifestText();
        const Tree outsideBefore = Snapshot(h.dir.path() + "/host");
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 6) << r.Said();
        for (const char* named :
             {"C:\\VOKANDW\\..\\victim.txt (outside the folders this install wrote in)",
              "C:\\VOKANDW\\..\\windows\\SYSTEM.INI (outside",
              "(on drive Z:, the host's own files)", "victim.txt (not a full DOS path)",
              "C:\\..\\..\\victim.txt (it climbs above", "C:\\OUTSIDE (outside"})
            EXPECT_TRUE(r.err.contains(named)) << named << "\n" << r.Said();
        EXPECT_TRUE(QFileInfo::exists(h.Host("C:\\victim.txt")));
        EXPECT_TRUE(QFileInfo::exists(h.Host("C:\\windows\\SYSTEM.INI")));
        EXPECT_TRUE(QFileInfo::exists(h.Host("C:\\OUTSIDE")));
        EXPECT_EQ(Differences(outsideBefore, Snapshot(h.dir.path() + "/host")), "");
        // What the install did put there goes; the manifest stays for what it refused.
        EXPECT_FALSE(QFileInfo::exists(h.Host("C:\\VOKANDW")));
        ASSERT_TRUE(QFileInfo::exists(h.ManifestFile()));
        manifest::Manifest kept;
        ASSERT_TRUE(manifest::ReadManifest(h.ManifestFile(), kept));
        EXPECT_TRUE(kept.FindFile("C:\\VOKANDW\\..\\victim.txt"));
        EXPECT_TRUE(manifestBefore == h.ManifestText() || !kept.FindFile("C:\\VOKANDW\\A.TXT"));
        const Result verify = h.Verify();
        EXPECT_EQ(verify.code, 6);
        EXPECT_TRUE(verify.out.contains("refused C:\\VOKANDW\\..\\victim.txt")) << verify.Said();
    }
}

// Links put where the install recorded a folder or a file are taken away as
// links; a link the install never made is kept and named; the program folder
// itself a link is refused. Nothing behind any link is touched.
TEST(BoundsRuns, NoLinkIsFollowed) {
    struct Case {
        const char* name;
        std::function<void(HandInstall&, const QString& outside)> change;
        int code;
        const char* said;
    } cases[] = {
        {"a recorded folder replaced by a link",
         [](HandInstall& h, const QString& outside) {
             QDir(h.Host("C:\\VOKANDW\\DATA")).removeRecursively();
             QFile::link(outside, h.Host("C:\\VOKANDW\\DATA"));
         },
         0, ""},
        {"a recorded file replaced by a link",
         [](HandInstall& h, const QString& outside) {
             QFile::remove(h.Host("C:\\VOKANDW\\DATA\\PARTS.DAT"));
             QFile::link(outside + "/PARTS.DAT", h.Host("C:\\VOKANDW\\DATA\\PARTS.DAT"));
         },
         0, ""},
        {"a link the install never made",
         [](HandInstall& h, const QString& outside) {
             QFile::link(outside, h.Host("C:\\VOKANDW\\DATA\\elsewhere"));
         },
         0, "C:\\VOKANDW\\DATA (a folder that still holds files)"},
        {"the program folder itself a link",
         [](HandInstall& h, const QString& outside) {
             QDir(h.Host("C:\\VOKANDW")).removeRecursively();
             QFile::link(outside, h.Host("C:\\VOKANDW"));
         },
         6, "C:\\VOKANDW (a symbolic link stands there; nothing behind it is touched)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandInstall h;
        h.Folder("C:\\VOKANDW\\DATA");
        h.File("C:\\VOKANDW\\DATA\\PARTS.DAT", "parts\r\n");
        h.File("C:\\VOKANDW\\README.TXT", "read me\r\n");
        h.WriteManifest();
        // The outside folder holds files of the recorded names, sizes, times and contents.
        const QString outside = h.dir.path() + "/outside";
        QDir().mkpath(outside);
        ASSERT_EQ(QProcess::execute("cp", {"-a", h.Host("C:\\VOKANDW") + "/.", outside}), 0);
        ASSERT_EQ(QProcess::execute("cp", {"-a", outside + "/DATA/PARTS.DAT", outside}), 0);
        c.change(h, outside);
        const Tree outsideBefore = Snapshot(outside);
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, c.code) << r.Said();
        EXPECT_TRUE(r.err.contains(c.said)) << r.Said();
        EXPECT_EQ(Differences(outsideBefore, Snapshot(outside)), "");
        if (c.code == 0) {
            EXPECT_FALSE(QFileInfo(h.Host("C:\\VOKANDW\\DATA\\PARTS.DAT")).isSymLink());
        } else {
            EXPECT_TRUE(QFileInfo(h.Host("C:\\VOKANDW")).isSymLink());
        }
    }
}

// The user changed a file's content, keeping its size and time: the hash tells.
TEST(BoundsRuns, AChangedFileOfTheSameSizeAndTimeIsKept) {
    HandInstall h;
    h.File("C:\\VOKANDW\\NOTES.TXT", "the install's text\r\n");
    h.File("C:\\VOKANDW\\OTHER.TXT", "untouched\r\n");
    h.WriteManifest();
    const QString path = h.Host("C:\\VOKANDW\\NOTES.TXT");
    const QDateTime time = QFileInfo(path).lastModified();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("THE USER'S TEXT!!!\r\n");
        f.setFileTime(time, QFileDevice::FileModificationTime);
    }
    ASSERT_EQ(QFileInfo(path).size(), 20);
    const Result verify = h.Verify();
    EXPECT_EQ(verify.code, 6) << verify.Said();
    EXPECT_EQ(verify.out, "changed C:\\VOKANDW\\NOTES.TXT\n");
    const Result r = h.Uninstall();
    EXPECT_EQ(r.code, 0) << r.Said();
    EXPECT_TRUE(r.err.contains("C:\\VOKANDW\\NOTES.TXT (changed since it was installed)"))
        << r.Said();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "THE USER'S TEXT!!!\r\n");
    EXPECT_FALSE(QFileInfo::exists(h.Host("C:\\VOKANDW\\OTHER.TXT")));
}

// A drive the install recorded is mapped as it was when the command line
// leaves it unmapped, and refused when it is mapped elsewhere or its folder is
// gone; only "not found" in a folder that is there counts as removed already.
TEST(BoundsRuns, RecordedDrivesAreMappedOrRefused) {
    auto make = [](HandInstall& h) {
        h.MapDrive("D", h.dir.path() + "/data-disk");
        h.Root("D:\\KD");
        h.Folder("D:\\KD");
        h.File("D:\\KD\\SCANIA.DAT", "chassis\r\n");
        h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
        h.WriteManifest();
    };
    {
        SCOPED_TRACE("left unmapped");
        HandInstall h;
        make(h);
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 0) << r.Said();
        EXPECT_FALSE(QFileInfo::exists(h.dir.path() + "/data-disk/KD"));
        EXPECT_FALSE(QFileInfo::exists(h.ManifestFile()));
    }
    {
        SCOPED_TRACE("the prefix moved, with its own drive C:");
        HandInstall h;
        h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
        h.WriteManifest();
        const QString moved = h.dir.path() + "/moved";
        ASSERT_TRUE(QDir().rename(h.prefix, moved));
        h.prefix = moved;
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 0) << r.Said();
        EXPECT_FALSE(QFileInfo::exists(moved + "/drive_c/VOKANDW"));
    }
    {
        SCOPED_TRACE("mapped elsewhere");
        HandInstall h;
        make(h);
        QDir().mkpath(h.dir.path() + "/other");
        const QByteArray before = h.ManifestText();
        for (const QStringList& verb :
             {QStringList{"--unattended", "--uninstall"}, QStringList{"--verify"}}) {
            const Result r = h.Run(QStringList{"--drive", "D:=" + h.dir.path() + "/other"} + verb);
            EXPECT_EQ(r.code, 3) << r.Said();
            EXPECT_TRUE(r.err.contains("drive D: is mapped to " + h.dir.path() + "/other"))
                << r.Said();
        }
        EXPECT_TRUE(QFileInfo::exists(h.dir.path() + "/data-disk/KD/SCANIA.DAT"));
        EXPECT_TRUE(QFileInfo::exists(h.Host("C:\\VOKANDW\\A.EXE")));
        EXPECT_EQ(h.ManifestText(), before);
    }
    {
        SCOPED_TRACE("folder gone");
        HandInstall h;
        make(h);
        QDir(h.dir.path() + "/data-disk").removeRecursively();
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 3) << r.Said();
        EXPECT_TRUE(r.err.contains("and that folder is gone")) << r.Said();
        EXPECT_TRUE(QFileInfo::exists(h.Host("C:\\VOKANDW\\A.EXE")));
        EXPECT_TRUE(QFileInfo::exists(h.ManifestFile()));
    }
    {
        SCOPED_TRACE("an error other than not found");
        HandInstall h;
        h.Folder("C:\\VOKANDW\\SUB", false);
        h.Add({{"file", "C:\\VOKANDW\\SUB\\X.TXT"},
               {"kind", "installed"},
               {"size", 1},
               {"modified", 1},
               {"replaced", false}});
        h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
        h.WriteManifest();
        Put(h.Host("C:\\VOKANDW\\SUB"), "a file where the folder was\r\n");
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 6) << r.Said();
        EXPECT_TRUE(r.err.contains("C:\\VOKANDW\\SUB: Not a directory")) << r.Said();
        EXPECT_TRUE(QFileInfo::exists(h.ManifestFile()));
    }
}

// Damaged manifests: a bad line is named with its number and the run removes
// what the good lines allow; a FIFO, a link, a newer format are refused at
// once with exit code 3, and stay as they are.
TEST(BoundsRuns, DamagedManifestsAreNamedAndKept) {
    {
        SCOPED_TRACE("a bad line");
        HandInstall h;
        h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
        h.Add({{"file", 7}});
        h.File("C:\\VOKANDW\\B.HLP", "help\r\n");
        h.WriteManifest();
        const QByteArray before = h.ManifestText();
        const Result r = h.Uninstall();
        EXPECT_EQ(r.code, 6) << r.Said();
        EXPECT_TRUE(r.err.contains("line 7 of the manifest " + h.ManifestFile() +
                                   " is no record and was left out: {\"file\":7}"))
            << r.Said();
        EXPECT_FALSE(QFileInfo::exists(h.Host("C:\\VOKANDW\\A.EXE")));
        EXPECT_FALSE(QFileInfo::exists(h.Host("C:\\VOKANDW\\B.HLP")));
        EXPECT_EQ(h.ManifestText(), before);
        EXPECT_EQ(h.Verify().code, 6);
    }
    struct Case {
        const char* name;
        std::function<void(HandInstall&)> damage;
        const char* said;
    } cases[] = {
        {"a FIFO",
         [](HandInstall& h) {
             QFile::remove(h.ManifestFile());
             ASSERT_EQ(mkfifo(QFile::encodeName(h.ManifestFile()), 0600), 0);
         },
         "it is no regular file"},
        {"a link",
         [](HandInstall& h) {
             QFile::rename(h.ManifestFile(), h.dir.path() + "/elsewhere.jsonl");
             QFile::link(h.dir.path() + "/elsewhere.jsonl", h.ManifestFile());
         },
         "it is a symbolic link"},
        {"a newer format",
         [](HandInstall& h) {
             QByteArray text = h.ManifestText();
             text.replace("\"manifest\":2", "\"manifest\":9");
             Put(h.ManifestFile(), text);
         },
         "it is of a newer format (version 9)"},
        {"a header cut short",
         [](HandInstall& h) {
             QByteArray text = h.ManifestText();
             Put(h.ManifestFile(), "{\"manif\n" + text.mid(text.indexOf('\n') + 1));
         },
         "its first line is no manifest header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandInstall h;
        h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
        h.WriteManifest();
        c.damage(h);
        const Tree before = Snapshot(h.prefix);
        for (const QStringList& run :
             {QStringList{"--unattended", "--uninstall", "C:\\VOKANDW"},
              QStringList{"--verify", "C:\\VOKANDW"}, QStringList{"--unattended", "--uninstall"}}) {
            const Result r = h.Run(run, {}, 20000);
            EXPECT_EQ(r.code, 3) << r.Said();
            EXPECT_TRUE(r.err.contains(c.said)) << r.Said();
            EXPECT_TRUE(r.err.contains(h.ManifestFile())) << r.Said();
        }
        EXPECT_EQ(Differences(before, Snapshot(h.prefix)), "");
    }
}

// A run that holds the prefix: --verify without a display and without answers
// is refused at once (no box), naming the run that holds the lock now and not
// the one whose line the lock file still held.
TEST(BoundsRuns, VerifyRefusedAtOnceNamingTheHolder) {
    HandInstall h;
    h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
    h.WriteManifest();
    Put(h.prefix + "/voksetup/lock", "999999 installing into\n");
    QProcess holder;
    holder.start("flock", {h.prefix + "/voksetup/lock", "sleep", "30"});
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    QProcessEnvironment noDisplay;
    noDisplay.insert("DISPLAY", "");
    noDisplay.insert("WAYLAND_DISPLAY", "");
    noDisplay.insert("QT_QPA_PLATFORM", "");
    QElapsedTimer timer;
    timer.start();
    const Result r = h.Run({"--verify"}, noDisplay, 20000);
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(r.code, 7) << r.Said();
    EXPECT_TRUE(r.err.contains("another VokSetup run is")) << r.Said();
    EXPECT_FALSE(r.err.contains("999999")) << r.Said();
}

// An uninstall whose log fails on the way ends through the one end of every
// run: exit code 5, said on standard error.
TEST(BoundsRuns, AnUninstallWhoseLogFailsEndsWith5) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    HandInstall h;
    for (int i = 0; i < 60; ++i)
        h.File(QString("C:\\VOKANDW\\FILE%1.TXT").arg(i), "x\r\n");
    h.WriteManifest();
    const QString small = h.dir.path() + "/small";
    QDir().mkpath(small);
    ASSERT_EQ(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4k", "tmpfs", small}), 0);
    h.log = small + "/uninstall.log";
    const Result r = h.Uninstall();
    QProcess::execute("umount", {small});
    EXPECT_EQ(r.code, 5) << r.Said();
    EXPECT_TRUE(r.err.contains("The install log " + small + "/uninstall.log cannot be written"))
        << r.Said();
}

// Files the DOS layer cannot list (a name it cannot hold, a FIFO) keep their
// folder: "kept", named, exit 0. Intent records of a killed run are removed
// without a hash; VokSetup's own temporaries go; the last uninstall says the
// prefix stays.
TEST(BoundsRuns, UserFilesKeepTheirFolderAndTheKilledRunsFilesGo) {
    HandInstall h;
    h.Folder("C:\\VOKANDW\\USER");
    h.File("C:\\VOKANDW\\USER\\A.TXT", "a\r\n");
    h.File("C:\\VOKANDW\\B.TXT", "b\r\n");
    h.Add({{"intent", "file"}, {"path", "C:\\VOKANDW\\HALF.EXE"}, {"replaced", false}});
    h.Add({{"intent", "file"}, {"path", "C:\\VOKANDW\\THEIRS.TXT"}, {"replaced", true}});
    h.WriteManifest();
    Put(h.Host("C:\\VOKANDW\\HALF.EXE"), "half of it");
    Put(h.Host("C:\\VOKANDW\\THEIRS.TXT"), "the user's");
    Put(h.Host("C:\\VOKANDW\\.~vok-1234.tmp"), "a temporary");
    Put(h.Host("C:\\VOKANDW\\USER\\what?.txt"), "the user's own");
    ASSERT_EQ(mkfifo(QFile::encodeName(h.Host("C:\\VOKANDW\\USER\\pipe")), 0600), 0);
    const Result r = h.Uninstall();
    EXPECT_EQ(r.code, 0) << r.Said();
    EXPECT_TRUE(r.err.contains("C:\\VOKANDW\\USER (a folder that still holds files)")) << r.Said();
    EXPECT_TRUE(
        r.err.contains("C:\\VOKANDW\\THEIRS.TXT (it replaced a file that was there before)"))
        << r.Said();
    EXPECT_TRUE(
        r.err.contains("the prefix itself stays. To remove it as well: rm -rf '" + h.prefix + "'"))
        << r.Said();
    EXPECT_EQ(Differences({}, Snapshot(h.prefix)),
              "new: drive_c\nnew: drive_c/VOKANDW\nnew: drive_c/VOKANDW/THEIRS.TXT\n"
              "new: drive_c/VOKANDW/USER\nnew: drive_c/VOKANDW/USER/pipe\n"
              "new: drive_c/VOKANDW/USER/what?.txt\nnew: drive_c/windows");
    EXPECT_TRUE(h.LogText().contains("\"path\":\"C:\\\\VOKANDW\\\\USER\""))
        << h.LogText().toStdString();
}

// The question names what will be removed: a group another install made too
// stays, and the question says so instead of promising it.
TEST(BoundsRuns, TheQuestionNamesWhatWillBeRemoved) {
    HandInstall h;
    h.File("C:\\VOKANDW\\A.EXE", "program\r\n");
    h.Add({{"group", "VokandWIN"}, {"groupFile", "VokandW.GRP"}});
    h.Add({{"group", "VokandWIN Tools"}, {"groupFile", "Tools.GRP"}});
    h.WriteManifest();
    Put(manifest::ManifestFile(h.prefix, "C:\\VOK2"),
        "{\"manifest\":1,\"programDir\":\"C:\\\\VOK2\"}\n{\"group\":\"VokandWIN\"}\n");
    Put(h.dir.path() + "/no.responses",
        "box No title \"VokandConsultation  Setup\" text \"Remove*\"\n");
    const Result r =
        h.Run({"--responses", h.dir.path() + "/no.responses", "--uninstall", "C:\\VOKANDW"});
    EXPECT_EQ(r.code, 2) << r.Said();
    const QString log = h.LogText();
    EXPECT_TRUE(log.contains("1 files, the Program Manager group VokandWIN Tools."))
        << log.toStdString();
    EXPECT_TRUE(log.contains("the Program Manager group VokandWIN stays: another program "
                             "directory's install made it too."))
        << log.toStdString();
}

// Enough files for the workers, their folders' records interleaved: every
// file as installed goes, a changed one stays with its folder, a link standing
// for one goes itself and nothing behind it, and the log says each removal in
// the manifest's order.
TEST(BoundsRuns, ManyFilesOfInterleavedFoldersGoInTheManifestsOrder) {
    HandInstall h;
    constexpr int Folders = 4, Files = 200;
    for (int f = 0; f < Folders; ++f)
        h.Folder(QString("C:\\VOKANDW\\F%1").arg(f));
    auto path = [](int i) {
        return QString("C:\\VOKANDW\\F%1\\N%2.DAT").arg(i % Folders).arg(i, 3, 10, QChar('0'));
    };
    for (int i = 0; i < Files; ++i)
        h.File(path(i), "file " + QByteArray::number(i) + "\r\n");
    h.WriteManifest();
    Put(h.Host(path(1)), "changed by the user\r\n");
    const QString outside = h.dir.path() + "/outside.txt";
    Put(outside, "not the install's");
    ASSERT_TRUE(QFile::remove(h.Host(path(2))));
    ASSERT_TRUE(QFile::link(outside, h.Host(path(2))));
    const Result r = h.Uninstall();
    EXPECT_EQ(r.code, 0) << r.Said();
    EXPECT_TRUE(r.err.contains(path(1) + " (changed since it was installed)")) << r.Said();
    EXPECT_EQ(Differences({}, Snapshot(h.prefix)),
              "new: drive_c\nnew: drive_c/VOKANDW\nnew: drive_c/VOKANDW/F1\n"
              "new: drive_c/VOKANDW/F1/N001.DAT\nnew: drive_c/windows");
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not the install's");
    const QString log = h.LogText();
    qsizetype last = -1;
    for (int i = 0; i < Files; ++i) {
        if (i == 1)
            continue;
        QString quoted = path(i);
        quoted.replace("\\", "\\\\");
        const qsizetype at = log.indexOf("\"" + quoted + "\"");
        ASSERT_GT(at, last) << path(i).toStdString();
        last = at;
    }
}

} // namespace
