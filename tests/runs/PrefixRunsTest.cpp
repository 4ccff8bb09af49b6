// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the voksetup program around its prefix: two runs at once, a
// prefix of another user, prefixes and options that cannot be used, response
// files that are no response files, files that were not installed, a set of
// disks in one drive, and the installer started from the system's program folder.
#include "support/LoggedEvents.h"
#include "support/UpdateListTime.h"
#include "support/VokSetupProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList ErrLines(const VokSetupResult& r) {
    return r.err.split('\n', Qt::SkipEmptyParts);
}

// The names of an update list, in order; a list that is not whole records of
// name, date and "-" after its two header lines gives the marker "(damaged)".
QStringList ListNames(const QByteArray& content) {
    if (content.contains('\0') || !content.endsWith("\r\n"))
        return {"(damaged)"};
    QStringList lines = QString::fromLatin1(content).split("\r\n");
    lines.removeLast();
    if (lines.size() < 2 || !lines[0].startsWith("last updates ") || lines[1] != "-" ||
        (lines.size() - 2) % 3 != 0)
        return {"(damaged)"};
    QStringList names;
    for (qsizetype i = 2; i < lines.size(); i += 3) {
        if (lines[i + 2] != "-" || !QRegularExpression("^[0-9]{8}$").match(lines[i + 1]).hasMatch())
            return {"(damaged)"};
        names << lines[i];
    }
    return names;
}

// The kinds of a log's events, the end with its code ("end 7").
QStringList LoggedKinds(const QString& log) {
    QStringList kinds;
    for (const QJsonObject& e : LoggedEvents(log))
        kinds << (e["event"] == "end" ? QString("end %1").arg(e["code"].toInt())
                                      : e["event"].toString());
    return kinds;
}

// Every file below the folder with its content, by relative path.
std::map<QString, QByteArray> Tree(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = WithoutRunTime(path, ReadBytes(path));
    }
    return files;
}

// The sample media (two floppy disks) in a temporary folder.
struct SampleMedia {
    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    SampleMedia() {
        EXPECT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    }
    // A fresh prefix with its Windows directory.
    QString NewPrefix(const QString& name) const {
        const QString prefix = dir.path() + "/" + name;
        QDir().mkpath(prefix + "/drive_c/windows");
        return prefix;
    }
    QStringList Arguments(const QString& prefix, const QString& log) const {
        return {"--prefix", prefix, "--drive", "A:=" + media + "/disk1", "--log", log};
    }
};

const QStringList FromA{"A:\\", "C:\\VOKANDW"};

// ---- Two runs at once ---------------------------------------------------------------

// Two runs started side by side into one prefix: one installs, the other says
// who holds the prefix and ends with code 7 without touching anything, its
// log included; or, when
// the first was done before the second began, both install one after the other.
// Either way the update list comes out whole, every name once.
TEST(PrefixRuns, TwoRunsIntoOnePrefixAtOnceNeverMixTheirLists) {
    SampleMedia m;
    const QString reference = m.NewPrefix("reference");
    ASSERT_EQ(RunVokSetupProcess(m.Arguments(reference, m.dir.path() + "/reference.log") +
                                 QStringList{"--unattended", "--quiet"} + FromA)
                  .code,
              0);
    const QStringList names = ListNames(ReadBytes(reference + "/drive_c/VOKANDW/UDList.txt"));
    ASSERT_GT(names.size(), 5);
    ASSERT_NE(names.first(), "(damaged)");

    constexpr int Pairs = 20;
    int keptOut = 0;
    for (int pair = 0; pair < Pairs; ++pair) {
        SCOPED_TRACE(pair);
        const QString prefix = m.NewPrefix(QString("pair%1").arg(pair));
        const QString logs[2] = {m.dir.path() + QString("/pair%1-a.log").arg(pair),
                                 m.dir.path() + QString("/pair%1-b.log").arg(pair)};
        auto first =
            StartVokSetup(m.Arguments(prefix, logs[0]) + QStringList{"--unattended"} + FromA);
        auto second =
            StartVokSetup(m.Arguments(prefix, logs[1]) + QStringList{"--unattended"} + FromA);
        const VokSetupResult r[2] = {FinishVokSetup(*first), FinishVokSetup(*second)};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(r[i].finished);
            EXPECT_TRUE(r[i].code == 0 || r[i].code == 7) << r[i].code << r[i].err.toStdString();
            if (r[i].code != 7)
                continue;
            ++keptOut;
            const VokSetupResult& other = r[1 - i];
            EXPECT_EQ(other.code, 0);
            EXPECT_EQ(ErrLines(r[i]),
                      QStringList{QString("voksetup: another VokSetup run is installing into %1 "
                                          "(pid %2)")
                                      .arg(prefix)
                                      .arg(other.pid)});
            // Kept out, it opened nothing: its log is not begun.
            EXPECT_FALSE(QFileInfo::exists(logs[i]));
        }
        EXPECT_EQ(ListNames(ReadBytes(prefix + "/drive_c/VOKANDW/UDList.txt")), names);
        // The record keeps the names as the medium spells them.
        QStringList recorded = ListNames(ReadBytes(prefix + "/drive_c/VOKANDW/UDListLast.txt"));
        for (QString& name : recorded)
            name = name.toUpper();
        EXPECT_EQ(recorded, names);
    }
    // Started a moment apart, the runs overlap nearly always.
    RecordProperty("pairs_with_a_run_kept_out", keptOut);
    EXPECT_GT(keptOut, 0) << "no pair overlapped: the lock was not tried";
}

// ---- A prefix of another user -----------------------------------------------------------

// Root installing into a prefix that a plain user owns would write through the
// links that user put there: like Wine, the run refuses such a prefix.
TEST(PrefixRuns, APrefixOfAnotherUserIsRefusedAlsoForRoot) {
    if (getuid() != 0)
        GTEST_SKIP() << "giving a prefix to another user needs root";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    SampleMedia m;
    const QString prefix = m.NewPrefix("users-prefix");
    // The user's link from the program directory to a folder of root's.
    const QString roots = m.dir.path() + "/roots";
    QDir().mkpath(roots);
    ASSERT_TRUE(QFile::link(roots, prefix + "/drive_c/VOKANDW"));
    // And where root is told to keep the log, a link to a file of root's.
    const QString rootsFile = m.dir.path() + "/roots-file";
    WriteFile(rootsFile, "root's own\n");
    QDir().mkpath(prefix + "/voksetup");
    const QString log = prefix + "/voksetup/install.log";
    ASSERT_TRUE(QFile::link(rootsFile, log));
    ASSERT_EQ(QProcess::execute("chown", {"-R", "-h", "nobody:", prefix}), 0);

    const VokSetupResult r =
        RunVokSetupProcess(m.Arguments(prefix, log) + QStringList{"--unattended"} + FromA);
    EXPECT_EQ(r.code, 3);
    ASSERT_EQ(ErrLines(r).size(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the prefix " + prefix + " belongs to user nobody"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("run voksetup as its owner")) << r.err.toStdString();
    EXPECT_TRUE(QDir(roots).isEmpty());
    EXPECT_EQ(ReadBytes(rootsFile), "root's own\n");
    EXPECT_EQ(QFileInfo(log).symLinkTarget(), rootsFile);
    EXPECT_EQ(QDir(prefix + "/voksetup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"install.log"});
}

// ---- Starts that touch nothing ------------------------------------------------------------

struct BadStart {
    const char* name;
    QStringList arguments; // DIR: the test's folder; the prefix is DIR/prefix unless given
    QByteArray responses;  // written to DIR/run.responses where not empty
    const char* message;   // a part of the one line on standard error
};

void PrintTo(const BadStart& c, std::ostream* os) {
    *os << c.name;
}

class PrefixRunsBadStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(PrefixRunsBadStart, EndsWithCode3AndTouchesNothing) {
    QTemporaryDir dir;
    const QByteArray fileContent = "a file, not a prefix\n";
    WriteFile(dir.path() + "/file", fileContent);
    QStringList arguments;
    for (const QString& a : GetParam().arguments)
        arguments << QString(a).replace("DIR", dir.path());
    if (!arguments.contains("--prefix"))
        arguments << "--prefix" << dir.path() + "/prefix";
    if (!GetParam().responses.isEmpty()) {
        WriteFile(dir.path() + "/run.responses", GetParam().responses);
        arguments << "--responses" << dir.path() + "/run.responses";
    }
    const VokSetupResult r = RunVokSetupProcess(arguments + FromA, {}, 20000);
    ASSERT_TRUE(r.finished) << "it did not end";
    EXPECT_EQ(r.code, 3);
    const QString message = QString(GetParam().message).replace("DIR", dir.path());
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    EXPECT_EQ(ErrLines(r).size(), 1) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/prefix"));
    EXPECT_EQ(ReadBytes(dir.path() + "/file"), fileContent);
    // A log that could be opened holds the end alone.
    if (QFileInfo::exists(dir.path() + "/x.log")) {
        EXPECT_EQ(LoggedKinds(dir.path() + "/x.log"), (QStringList{"start", "end 3"}));
    }
}

QByteArray LongLine() {
    return "path Continue\nbox OK text \"" + QByteArray(5000, 'A') + "\"\n";
}

QByteArray MoreThanAMegabyte() {
    QByteArray content;
    while (content.size() <= 1024 * 1024)
        content += "# a comment line, and another, and another, and another one\n";
    return content + "path Continue\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixRunsBadStart,
    ::testing::Values(
        BadStart{"PrefixIsAFile",
                 {"--unattended", "--log", "DIR/x.log", "--prefix", "DIR/file"},
                 {},
                 "the prefix DIR/file is not a folder"},
        BadStart{"PrefixCannotBeMade",
                 {"--unattended", "--log", "DIR/x.log", "--prefix", "DIR/file/prefix"},
                 {},
                 "the prefix DIR/file/prefix cannot be made: DIR/file is not a folder"},
        BadStart{"DriveTwiceForOneLetter",
                 {"--unattended", "--drive", "A:=DIR/a", "--drive", "a:=DIR/b"},
                 {},
                 "--drive: the drive A: is given twice"},
        BadStart{"ResponsesFromDevZero",
                 {"--responses", "/dev/zero", "--log", "DIR/x.log"},
                 {},
                 "voksetup: /dev/zero: larger than 1048576 bytes (1 MB)"},
        BadStart{"ResponsesOverAMegabyte",
                 {"--log", "DIR/x.log"},
                 MoreThanAMegabyte(),
                 "voksetup: DIR/run.responses: larger than 1048576 bytes"},
        BadStart{"ResponseLineLongerThanALine",
                 {},
                 LongLine(),
                 "voksetup: DIR/run.responses:2: the line is longer than 4096 characters"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return info.param.name; });

// ---- Files that were not installed -----------------------------------------------------------

struct NotInstalledCase {
    const char* name;
    QStringList arguments;
    QByteArray responses; // empty: unattended
    bool quiet;
};

void PrintTo(const NotInstalledCase& c, std::ostream* os) {
    *os << c.name;
}

class PrefixRunsNotInstalled : public ::testing::TestWithParam<NotInstalledCase> {};

// A folder stands where README.TXT is to go: the copy fails, the copy-error
// step lets the run go on, and the run ends with code 6 naming the file, in
// every kind of run.
TEST_P(PrefixRunsNotInstalled, EndsWithCode6NamingTheFile) {
    SampleMedia m;
    const QString prefix = m.NewPrefix("prefix");
    QDir().mkpath(prefix + "/drive_c/VOKANDW/README.TXT/in-the-way");
    const QString log = m.dir.path() + "/run.log";
    QStringList arguments = m.Arguments(prefix, log) + GetParam().arguments;
    if (GetParam().responses.isEmpty()) {
        arguments << "--unattended";
    } else {
        WriteFile(m.dir.path() + "/run.responses", GetParam().responses);
        arguments << "--responses" << m.dir.path() + "/run.responses";
    }
    if (GetParam().quiet)
        arguments << "--quiet";
    const VokSetupResult r = RunVokSetupProcess(arguments + FromA);
    EXPECT_EQ(r.code, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("C:\\VOKANDW\\README.TXT")) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(prefix + "/drive_c/VOKANDW/VOKANDW.EXE").isFile());
    const QStringList lines = ErrLines(r);
    ASSERT_FALSE(lines.isEmpty());
    if (GetParam().quiet) {
        EXPECT_EQ(lines, QStringList{"voksetup: the run ended, but 1 file was not installed: "
                                     "C:\\VOKANDW\\README.TXT"});
    } else {
        EXPECT_TRUE(lines.last().contains(", 1 not installed;")) << lines.last().toStdString();
        EXPECT_TRUE(
            lines.last().endsWith("exit code 6: the run ended, but files were not installed"))
            << lines.last().toStdString();
    }
    int failed = 0;
    for (const QJsonObject& e : LoggedEvents(log, "file"))
        if (e["path"] == "C:\\VOKANDW\\README.TXT" && e.contains("error"))
            ++failed;
    EXPECT_EQ(failed, 1);
    const std::vector<QJsonObject> end = LoggedEvents(log, "end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0]["code"].toInt(), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrefixRunsNotInstalled,
    ::testing::Values(NotInstalledCase{"Unattended", {}, {}, false},
                      NotInstalledCase{"UnattendedQuiet", {}, {}, true},
                      NotInstalledCase{
                          "Responses",
                          {},
                          "path Continue\nchoose OK\nbox OK text \"Error in copying file: "
                          "README.TXT\"\nbox Cancel text \"Insert Next Disk*\"\n",
                          false}),
    [](const ::testing::TestParamInfo<NotInstalledCase>& info) { return info.param.name; });

// ---- A set of disks ---------------------------------------------------------------------------

// The two disks of the sample as a set in drive A:: nobody at the screen, the
// next-disk box is answered OK while the set has a disk left, and Cancel after
// the last; the install is the one the sample's response file makes by hand.
TEST(PrefixRuns, AnUnattendedRunInstallsEveryDiskOfTheSet) {
    SampleMedia m;
    const QString bySet = m.NewPrefix("by-set");
    const VokSetupResult set = RunVokSetupProcess(
        m.Arguments(bySet, m.dir.path() + "/set.log") +
        QStringList{"--next-disk", "A:=" + m.media + "/disk2", "--unattended"} + FromA);
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    QStringList answers;
    for (const QJsonObject& e : LoggedEvents(m.dir.path() + "/set.log", "box"))
        if (e["text"].toString().startsWith("Insert Next Disk"))
            answers << e["answer"].toString();
    EXPECT_EQ(answers, (QStringList{"OK", "Cancel"}));
    EXPECT_TRUE(QFileInfo(bySet + "/drive_c/VOKANDW/HOBELW.EXE").isFile());
    EXPECT_TRUE(QFileInfo(bySet + "/drive_c/VOKANDW/SCANIA.DAT").isFile());

    const QString byHand = m.NewPrefix("by-hand");
    QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", m.media + "/sample.responses");
    const VokSetupResult hand =
        RunVokSetupProcess(m.Arguments(byHand, m.dir.path() + "/hand.log") +
                           QStringList{"--responses", m.media + "/sample.responses"} + FromA);
    ASSERT_EQ(hand.code, 0) << hand.err.toStdString();
    EXPECT_EQ(Tree(bySet + "/drive_c"), Tree(byHand + "/drive_c"));
}

// A next disk of the set that cannot be read (its folder is missing): nobody
// is there to put it in, so copying stops there; the run ends with 6 and
// names the disk on standard error and in the log, said or quiet.
TEST(PrefixRuns, AnUnattendedRunWhoseNextDiskCannotBeReadEndsWith6NamingIt) {
    SampleMedia m;
    const QString missing = m.media + "/disk2-missing";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "said");
        const QString prefix = m.NewPrefix(quiet ? "quiet" : "said");
        const QString log = m.dir.path() + (quiet ? "/quiet.log" : "/said.log");
        QStringList arguments =
            m.Arguments(prefix, log) + QStringList{"--next-disk", "A:=" + missing, "--unattended"};
        if (quiet)
            arguments << "--quiet";
        const VokSetupResult r = RunVokSetupProcess(arguments + FromA);
        EXPECT_EQ(r.code, 6) << r.err.toStdString();
        const QString named = "the disk " + missing + " in A: was not installed";
        EXPECT_TRUE(r.err.contains(named)) << r.err.toStdString();
        if (!quiet) {
            EXPECT_TRUE(ErrLines(r).last().contains("exit code 6")) << r.err.toStdString();
        }
        EXPECT_TRUE(QFileInfo(prefix + "/drive_c/VOKANDW/VOKANDW.EXE").isFile());
        const std::vector<QJsonObject> disks = LoggedEvents(log, "disk");
        ASSERT_EQ(disks.size(), 1u);
        EXPECT_EQ(disks[0]["drive"], "A:");
        EXPECT_EQ(disks[0]["host"], missing);
        const std::vector<QJsonObject> end = LoggedEvents(log, "end");
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0]["code"].toInt(), 6);
    }
}

// A response file meets the set as a person does: its OK puts the set's next
// disk in; its insert puts a disk of its own in instead, and the set is done.
TEST(PrefixRuns, AResponseFileAnswersTheSetsBoxAndInsertStillWorks) {
    SampleMedia m;
    const QString empty = m.dir.path() + "/empty-disk";
    QDir().mkpath(empty);
    struct Case {
        const char* name;
        QByteArray responses;
        bool disk2Installed;
    };
    const Case cases[] = {
        {"OK takes the set's disk",
         "path Continue\nchoose OK\nbox OK text \"Insert Next Disk*\"\nchoose OK\n"
         "box Cancel text \"Insert Next Disk*\"\n",
         true},
        {"insert puts a disk of one's own",
         "path Continue\nchoose OK\ninsert A: \"" + empty.toUtf8() +
             "\"\nbox OK text \"Insert Next Disk*\"\nbox OK text \"Insert Next Disk*\"\n"
             "box Cancel text \"Insert Next Disk*\"\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = m.NewPrefix(QString("prefix-%1").arg(&c - cases));
        WriteFile(m.dir.path() + "/run.responses", c.responses);
        const VokSetupResult r =
            RunVokSetupProcess(m.Arguments(prefix, m.dir.path() + "/run.log") +
                               QStringList{"--next-disk", "A:=" + m.media + "/disk2", "--responses",
                                           m.dir.path() + "/run.responses"} +
                               FromA);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(QFileInfo(prefix + "/drive_c/VOKANDW/HOBELW.EXE").isFile(), c.disk2Installed);
        EXPECT_TRUE(QFileInfo(prefix + "/drive_c/VOKANDW/VOKANDW.EXE").isFile());
    }
}

// ---- The installer's own folder ---------------------------------------------------------------

// Installed by its package, voksetup lives in the system's program folder,
// which is no medium: an empty command line proposes A:\ instead. The program
// is put in /usr/local/bin inside a mount namespace of the test's own.
TEST(PrefixRuns, FromTheSystemsProgramFolderAnEmptyCommandLineProposesA) {
    if (getuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "a mount namespace of its own needs root and unshare";
    QTemporaryDir dir;
    const QString prefix = dir.path() + "/prefix";
    QDir().mkpath(prefix + "/drive_c/windows");
    WriteFile(dir.path() + "/run.responses", "box Cancel title \"Source Path\"\n");
    const QString log = dir.path() + "/run.log";
    const QString script =
        "mount -t tmpfs tmpfs /usr/local/bin && cp \"$0\" /usr/local/bin/voksetup && "
        "exec /usr/local/bin/voksetup \"$@\"";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start("unshare",
                  {"--mount", "--propagation", "private", "sh", "-c", script, VOKSETUP_EXE,
                   "--prefix", prefix, "--log", log, "--responses", dir.path() + "/run.responses"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() != 2 && err.contains("unshare:"))
        GTEST_SKIP() << "no mount namespace here: " << err.toStdString();
    EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
    const std::vector<QJsonObject> boxes = LoggedEvents(log, "box");
    ASSERT_EQ(boxes.size(), 1u) << err.toStdString();
    EXPECT_EQ(boxes[0]["text"], "Source path:  A:\\");
}

} // namespace
