// SPDX-License-Identifier: GPL-3.0-or-later
// The installer as a user starts it: its options, exit codes, what it says on
// the terminal, and whole installs of the bundled sample media.
#include "support/LoggedEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// code is meaningful when the program ended by itself. After a timeout finished is false and the
// process was killed, so the tests that worry about hanging assert finished before they look at
// code.
struct Result {
    int code;
    QString out, err;
    bool finished;
};

// Runs build/voksetup. env changes the environment (an empty value removes the
// variable); by default it runs offscreen.
Result RunVokSetup(const QStringList& arguments, const QMap<QString, QString>& env = {},
                   const QString& workDir = QString(), int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set before the loop below so that the caller's map has the last word: NoDisplay holds an
    // empty QT_QPA_PLATFORM, which removes this entry again and leaves Qt to look for a real
    // display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(environment);
    // Relative paths in the arguments, such as a log named x or a folder starting with ~, are
    // resolved by the child against this folder. Left empty, the child inherits the folder the
    // test itself runs in.
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(VOKSETUP_EXE, arguments);
    // The wait also drains both output pipes into QProcess's buffers, so a talkative run cannot
    // block on a full pipe, and the text can still be read after the end.
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    // After a kill this second wait lets the process really end before its output is read and the
    // QProcess is destroyed. After a normal end it returns at once.
    process.waitForFinished();
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()), finished};
}

// No display, and no runtime folder: Qt's warning about the folder it makes up
// instead must not reach the user.
const QMap<QString, QString> NoDisplay{
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"XDG_RUNTIME_DIR", ""}};

// A failed assertion here leaves this function but not the calling test, which goes on without the
// file. The QFile closes on return, so the content is flushed before a program started afterwards
// reads it.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Empty parts are dropped, so the newline that ends the last message does not count as a line:
// "a\nb\n" gives two entries. Tests can therefore compare the size with the number of messages.
QStringList ErrLines(const Result& r) {
    return r.err.split('\n', Qt::SkipEmptyParts);
}

// The sample media (two floppy disks) and a fresh prefix in a temporary folder.
struct SampleSetup {
    // Has to stay the first member: the three paths below are initialised from it in declaration
    // order. Its destructor removes the folder with the media, the prefix and the log when the
    // test ends.
    QTemporaryDir dir;
    QString media = dir.path() + "/media";
    QString prefix = dir.path() + "/prefix";
    QString log = dir.path() + "/install.log";
    // EXPECT is used because a constructor cannot hold the fatal ASSERT macros, which return from
    // the function. The response file is copied after the script has run, since the copy needs the
    // media folder to exist. Creating drive_c/windows gives the run a prefix that already has a
    // Windows folder.
    SampleSetup() {
        EXPECT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
        QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", media + "/sample.responses");
        QDir().mkpath(prefix + "/drive_c/windows");
    }
    // The log path is passed as its own list element, equal to the log member, so a test can find
    // it with indexOf and put another target in its place. The result is a fresh list, to which
    // callers append their mode and the two DOS paths.
    QStringList Arguments() const {
        return {"--prefix", prefix, "--drive", "A:=" + media + "/disk1", "--log", log};
    }
};

TEST(Program, HelpListsOptionsDefaultPrefixAndExitCodes) {
    const Result r = RunVokSetup({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word :
         {"--drive", "--prefix", "--cwd", "--program-dir", "--windows-dir", "--windows-version",
          "--code-page", "--responses", "--unattended", "--log", "--record", "--trace", "--quiet",
          "-h, --help", "-V, --version", "$WINEPREFIX", "~/.wine", "voksetup/prefix"})
        EXPECT_TRUE(r.out.contains(word)) << word;
    // The number is searched for at the start of a line with two spaces on each side, as in "\n  3
    // ", so a digit inside some other text of the help does not satisfy the check.
    for (int code = 0; code <= 7; ++code)
        EXPECT_TRUE(r.out.contains(QString("\n  %1  ").arg(code))) << code;
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST(Program, ShortHelpAndVersionAnswerAsTheLongOnesAtOnce) {
    // Without a display too: they ask nothing.
    EXPECT_EQ(RunVokSetup({"-h"}, NoDisplay).out, RunVokSetup({"--help"}).out);
    const Result version = RunVokSetup({"-V"}, NoDisplay);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, RunVokSetup({"--version"}).out);
    // The expected version is read from the build file, so raising the version there needs no edit
    // here. If the pattern no longer matches, captured(1) is empty and the comparison fails with
    // "voksetup \n" as the expected text.
    QFile cmake(VOK_SOURCE_DIR "/CMakeLists.txt");
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const QString project = QRegularExpression("project\\(VokSetup VERSION ([0-9.]+)")
                                .match(QString::fromUtf8(cmake.readAll()))
                                .captured(1);
    EXPECT_EQ(version.out, "voksetup " + project + "\n");
}

// One command line that must be refused. The text DIR in arguments and message stands for the
// test's temporary folder, which is not known until the test runs.
struct BadStart {
    const char* name;
    QStringList arguments;
    QByteArray responses; // written to run.responses where not empty
    const char* message;  // a part of the message on standard error
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages. Without it
// the parameter would be shown as raw bytes.
void PrintTo(const BadStart& c, std::ostream* os) {
    *os << c.name;
}

class ProgramBadStart : public ::testing::TestWithParam<BadStart> {};

// Exit code 3, the reason on standard error, and nothing on disk touched.
TEST_P(ProgramBadStart, EndsWithCode3AndTouchesNothing) {
    QTemporaryDir dir;
    // The prefix is named but not created, so its existence after the run would show that the
    // program had begun to set it up.
    const QString prefix = dir.path() + "/prefix";
    QStringList arguments{"--prefix", prefix};
    // The copy is needed because replace changes the string in place and the parameter is const.
    for (const QString& a : GetParam().arguments)
        arguments << QString(a).replace("DIR", dir.path());
    if (!GetParam().responses.isEmpty()) {
        WriteFile(dir.path() + "/run.responses", GetParam().responses);
        arguments << "--responses" << dir.path() + "/run.responses";
    }
    const Result r = RunVokSetup(arguments, {}, dir.path(), 20000);
    // Checked before the code: some cases have neither --unattended nor a usable response file, so
    // a run that accepted them could sit waiting for a person until the 20 seconds are over.
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 3);
    const QString message = QString(GetParam().message).replace("DIR", dir.path());
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    // Exactly one line: a second message, such as a usage text or a Qt warning, fails the case
    // too.
    EXPECT_EQ(ErrLines(r).size(), 1) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramBadStart,
    ::testing::Values(
        BadStart{"UnknownOption", {"--no-such-option"}, {}, "unknown option --no-such-option"},
        BadStart{"ValueAfterEquals", {"--cwd=/home"}, {}, "--cwd: \"/home\" is not a DOS path"},
        BadStart{"FlagWithValue", {"--unattended=yes"}, {}, "--unattended takes no value"},
        BadStart{"MissingValue", {"--unattended", "--log"}, {}, "--log needs a value"},
        BadStart{
            "GivenTwice", {"--unattended", "--log=a", "--log", "b"}, {}, "--log is given twice"},
        BadStart{"RecordWithoutAPerson", {"--unattended", "--record", "r"}, {}, "--record"},
        BadStart{
            "MalformedResponses", {}, "box OK\nfrobnicate now\n", "run.responses:2: unknown step"},
        BadStart{"ResponsesNotUtf8",
                 {},
                 "path Continue\nbox OK text \"Gr\xFC\xDF\"\n",
                 "DIR/run.responses:2: not UTF-8: the byte 0xfc"},
        BadStart{"ResponsesWithANul",
                 {},
                 QByteArray("box OK title \"a\0\"\n", 18),
                 "DIR/run.responses:1: a NUL byte"},
        BadStart{"CountOutOfRange",
                 {},
                 "path Continue\n\ncancel after 99999999999\n",
                 "run.responses:3: the pump count 99999999999 is out of range (1 to 2147483647)"},
        BadStart{"LogInAMissingFolder",
                 {"--unattended", "--log", "DIR/no/such/x.log"},
                 {},
                 "the install log DIR/no/such/x.log cannot be written: No such file or directory"},
        BadStart{"LogOnAFullDevice",
                 {"--unattended", "--log", "/dev/full"},
                 {},
                 "the install log /dev/full cannot be written: No space left on device"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return info.param.name; });

TEST(Program, WithoutADisplayAndNobodyToAnswerItEndsAtOnce) {
    QTemporaryDir dir;
    const QString prefix = dir.path() + "/prefix";
    // Three ways of having nobody to answer: no display named at all, a platform that draws
    // nothing on a screen, and a display number that is expected to have no server. None of the
    // runs gets --unattended or --responses, so each would have to ask a person.
    for (const QMap<QString, QString>& env :
         {NoDisplay, QMap<QString, QString>{{"QT_QPA_PLATFORM", "offscreen"}},
          QMap<QString, QString>{{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":4093"}}}) {
        const Result r =
            RunVokSetup({"--prefix", prefix, "--log", dir.path() + "/x.log", "A:\\", "C:\\VOKANDW"},
                        env, dir.path(), 20000);
        ASSERT_TRUE(r.finished) << "it waited for a person";
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.err.contains("use --unattended")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--responses")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(prefix));
        // The log must not exist either, so the refusal has to come before the log file is
        // created. This also holds for the later rounds, which share the folder with the earlier
        // ones.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x.log"));
    }
}

// One line per box and dialog with its answer, in the log's order, and the
// summary last: prefix, directories, counts from the log, the group, the code.
TEST(Program, AnUnattendedRunSaysEachAnswerAndSumsUp) {
    SampleSetup s;
    const Result r =
        RunVokSetup(s.Arguments() + QStringList{"--unattended", "A:\\", "C:\\VOKANDW"}, NoDisplay);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = ErrLines(r);
    // Guards takeLast, which must not be called on an empty list.
    ASSERT_FALSE(lines.isEmpty());
    // The summary is taken off the list, so that what remains can be compared as a whole with the
    // lines built from the log.
    const QString summary = lines.takeLast();
    const std::vector<QJsonObject> events = LoggedEvents(s.log);
    QStringList expected;
    int copies = 0, unpacks = 0;
    // The log serves as the script for the terminal: each box or dialog event adds the line that
    // must have been printed for it, in the same order. simplified() turns line breaks and runs of
    // spaces in a box's text into single spaces, because the terminal gives a box one line:
    // "a\n\nb" is expected as "a b". A dialog other than PathDlg is taken to be Choose Files, so a
    // new kind of dialog needs a branch of its own.
    for (const QJsonObject& e : events) {
        if (e["event"] == "box")
            expected << "voksetup: box \"" + e["title"].toString() + "\": \"" +
                            e["text"].toString().simplified() + "\" -> " + e["answer"].toString();
        else if (e["event"] == "dialog" && e["form"] == "PathDlg")
            expected << "voksetup: path dialog \"VokandConsultation  Setup\": \"C:\\VOKANDW\", "
                        "\"C:\\VOKANDW\" -> Continue";
        else if (e["event"] == "dialog")
            expected << "voksetup: Choose Files: MERCEDES-BENZ, VOLVO chosen -> OK";
        // The comparisons yield 0 or 1, so each sum counts the matching events. Other values of op
        // are left out of both counts.
        copies += e["event"] == "file" && e["op"] == "copy";
        unpacks += e["event"] == "file" && e["op"] == "unpack";
    }
    EXPECT_EQ(lines, expected);
    // Keeps the summary check from passing on a run that logged no copies and reported 0.
    ASSERT_GT(copies, 0);
    // The first arg fills both the plain %1 and the two inside the host paths, the next two fill
    // %2 and %3. With prefix /tmp/x/prefix the program folder reads /tmp/x/prefix/drive_c/VOKANDW.
    EXPECT_EQ(summary, QString("voksetup: prefix %1; programs C:\\VOKANDW\\ (%1/drive_c/VOKANDW); "
                               "chassis data C:\\VOKANDW\\ (%1/drive_c/VOKANDW); %2 files copied, "
                               "%3 unpacked; Program Manager group \"VokandWIN\" not created: no "
                               "Program Manager on the session bus (the package's vokprogman is "
                               "started by the bus; a build from source registers it with "
                               "vokprogman --install-service); exit code 0: the normal end")
                           .arg(s.prefix)
                           .arg(copies)
                           .arg(unpacks));
    EXPECT_TRUE(r.out.isEmpty());
}

// A source drive that holds no medium at all is named as such, on standard
// error and in the log, before the box that asks for the disk again.
struct NoMedium {
    const char* name;
    QStringList drive;   // the --drive option; "@" stands for the test's folder
    QByteArray answers;  // a response file; empty: --unattended
    const char* problem; // the log's problem
    const char* line;    // the line said before the box; "@" as above
    const char* host;    // the log's host folder; "@" as above
};

void PrintTo(const NoMedium& c, std::ostream* os) {
    *os << c.name;
}

class ProgramNoMedium : public ::testing::TestWithParam<NoMedium> {};

TEST_P(ProgramNoMedium, TheDriveIsNamedAsSuch) {
    const NoMedium& c = GetParam();
    QTemporaryDir dir;
    // The text is taken by value, so replace works on a copy and the shared parameter stays as it
    // is.
    const auto here = [&](QString text) { return text.replace("@", dir.path()); };
    QStringList arguments = {"--prefix", dir.path() + "/prefix", "--log", dir.path() + "/i.log"};
    for (const QString& word : c.drive)
        arguments << here(word);
    // The empty answers of a case select --unattended; otherwise the same outcome has to be
    // reached through scripted answers. Both ways must end with exit code 1.
    if (c.answers.isEmpty()) {
        arguments << "--unattended";
    } else {
        WriteFile(dir.path() + "/a.responses", c.answers);
        arguments << "--responses" << dir.path() + "/a.responses";
    }
    const Result r =
        RunVokSetup(arguments + QStringList{"A:\\", "C:\\VOKANDW"}, NoDisplay, dir.path());
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QStringList lines = ErrLines(r);
    // indexOf on a list compares whole lines, so the message must match completely and not just
    // contain the expected words.
    const qsizetype said = lines.indexOf("voksetup: " + here(c.line));
    ASSERT_GE(said, 0) << r.err.toStdString();
    // Makes sure a line follows before it is indexed. That the box is the very next line proves
    // the order: the cause is said before the question.
    ASSERT_LT(said + 1, lines.size());
    EXPECT_TRUE(lines[said + 1].startsWith("voksetup: box \"VokSetup\": \"The disk in A:\\ cannot "
                                           "be read: "))
        << r.err.toStdString();
    const std::vector<QJsonObject> drives = LoggedEvents(dir.path() + "/i.log", "drive");
    // Exactly one event: naming the drive again for the same problem would fail here.
    ASSERT_EQ(drives.size(), 1u);
    QJsonObject expected{{"event", "drive"}, {"drive", "A:"}, {"problem", c.problem}};
    // An empty host string starts with its terminating NUL, so the key is left out of the expected
    // object. As whole objects are compared below, a host logged for an unmapped drive is then an
    // error.
    if (*c.host)
        expected["host"] = here(c.host);
    // A copy, because take removes the hint from it. The hint is checked by its ending alone, and
    // the remaining keys can then be compared for equality, while drives[0] still has the hint for
    // the failure message.
    QJsonObject logged = drives[0];
    EXPECT_TRUE(
        logged.take("hint").toString().endsWith("start voksetup again with --drive A:=DIR."))
        << drives[0]["hint"].toString().toStdString();
    EXPECT_EQ(logged, expected);
}

// In MissingFolder nothing creates media/disk1, so the mapped path is valid but absent. In the
// tilde case QProcess starts the program without a shell, so ~ arrives unchanged and counts as an
// ordinary folder name below the working folder: with the test's folder /tmp/t the host becomes
// /tmp/t/~/media/disk1. The case therefore depends on the test passing its folder as the working
// folder. NoDriveOptionResponses needs a second step, since cancelling the disk box leads to
// another box that has to be answered.
INSTANTIATE_TEST_SUITE_P(
    Sources, ProgramNoMedium,
    ::testing::Values(
        NoMedium{"NoDriveOption",
                 {},
                 "",
                 "unmapped",
                 "drive A: is not mapped to a host folder: map it to the folder of the medium "
                 "with --drive A:=DIR",
                 ""},
        NoMedium{"NoDriveOptionResponses",
                 {},
                 "path Continue\nbox Cancel text \"The disk in A:\\ cannot be read*\"\n"
                 "box OK text \"*not properly installed*\"\n",
                 "unmapped",
                 "drive A: is not mapped to a host folder: map it to the folder of the medium "
                 "with --drive A:=DIR",
                 ""},
        NoMedium{"MissingFolder",
                 {"--drive", "A:=@/media/disk1"},
                 "",
                 "missing-folder",
                 "drive A: is mapped to @/media/disk1, a host folder that does not exist",
                 "@/media/disk1"},
        NoMedium{"TildeAfterTheEqualsSign",
                 {"--drive", "A:=~/media/disk1"},
                 "",
                 "missing-folder",
                 "drive A: is mapped to ~/media/disk1 (@/~/media/disk1), a host folder that does "
                 "not exist; the shell does not expand ~ after \"=\": write --drive "
                 "A:=$HOME/media/disk1",
                 "@/~/media/disk1"}),
    [](const ::testing::TestParamInfo<NoMedium>& info) { return info.param.name; });

TEST(Program, AFailedFileOperationIsSaidWithItsReason) {
    SampleSetup s;
    // Replaces an archive the sample script has made, so it must come after SampleSetup. The name
    // stays valid and the content does not, which makes the unpacking fail rather than the search
    // for the file.
    WriteFile(s.media + "/disk1/C-MERCED.CHC", "this is no zip archive");
    const Result r =
        RunVokSetup(s.Arguments() + QStringList{"--unattended", "A:\\", "C:\\VOKANDW"}, NoDisplay);
    // The archive's members were not installed.
    EXPECT_EQ(r.code, 6) << r.err.toStdString();
    EXPECT_TRUE(ErrLines(r).contains("voksetup: unpack C:\\VOKANDW\\C-MERCED.CHC failed: cannot "
                                     "open archive: Not a zip archive"))
        << r.err.toStdString();
}

TEST(Program, QuietSaysNothingAndTheLogCanGoToStandardOutput) {
    SampleSetup s;
    QStringList arguments = s.Arguments();
    // Swaps the path for "-" inside the finished argument list, so the rest of the command line
    // stays that of the other sample installs.
    arguments.replace(arguments.indexOf(s.log), "-");
    // The working folder is given for the last check of this test: a program that took "-" for a
    // file name would create that file there.
    const Result r =
        RunVokSetup(arguments + QStringList{"--unattended", "--quiet", "A:\\", "C:\\VOKANDW"},
                    NoDisplay, s.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    const QStringList out = r.out.split('\n', Qt::SkipEmptyParts);
    // Shows that the log really went to standard output, and makes first() and last() valid on the
    // list.
    ASSERT_GT(out.size(), 10);
    EXPECT_TRUE(out.first().startsWith("{\"event\":\"start\",\"version\":"))
        << out.first().toStdString();
    // Compared as text, so the order of the keys is fixed as well, with event in front of code.
    EXPECT_EQ(out.last(), "{\"event\":\"end\",\"code\":0}");
    EXPECT_FALSE(QFileInfo::exists(s.dir.path() + "/-"));
}

// A run that ends otherwise says so with the failure's reason in the summary.
TEST(Program, AResponseRunThatIsAnsweredWronglyNamesTheLineAndSumsUp) {
    SampleSetup s;
    // One step answers the path dialog and nothing is left for the Choose Files dialog, which is
    // the point where the run must stop. The three lines expected are the answer given, the error
    // and the summary.
    WriteFile(s.dir.path() + "/short.responses", "path Continue\n");
    const Result r =
        RunVokSetup(s.Arguments() + QStringList{"--responses", s.dir.path() + "/short.responses",
                                                "A:\\", "C:\\VOKANDW"},
                    NoDisplay);
    EXPECT_EQ(r.code, 4);
    const QStringList lines = ErrLines(r);
    ASSERT_EQ(lines.size(), 3) << r.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("voksetup: path dialog ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("short.responses: no step left for the Choose Files dialog"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("no Program Manager group: the run ended before that step; "
                                  "exit code 4: an unattended run met an interaction its "
                                  "responses do not answer"))
        << lines[2].toStdString();
}

// The prefix without --prefix: $WINEPREFIX, else ~/.wine, else the XDG data
// folder's voksetup/prefix; the summary names the one used.
TEST(Program, TheDefaultPrefixIsNamedInTheSummary) {
    SampleSetup s;
    const QString home = s.dir.path() + "/home";
    QDir().mkpath(home);
    const QStringList install{"--drive", "A:=" + s.media + "/disk1", "--unattended", "A:\\",
                              "C:\\VOKANDW"};
    // The three runs share this map and the folders on disk, and each adds what the next higher
    // rule needs, so their order matters. Empty values remove XDG_DATA_HOME and WINEPREFIX in case
    // the machine running the tests has them set, and HOME points into the temporary folder so
    // that a real ~/.wine is neither found nor changed.
    QMap<QString, QString> env = NoDisplay;
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", "");
    env.insert("WINEPREFIX", "");
    const Result own = RunVokSetup(install, env);
    // With XDG_DATA_HOME removed the data folder falls back to .local/share below HOME.
    const QString ownPrefix = home + "/.local/share/voksetup/prefix";
    EXPECT_EQ(own.code, 0) << own.err.toStdString();
    EXPECT_TRUE(ErrLines(own).last().startsWith("voksetup: prefix " + ownPrefix + ";"))
        << own.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ownPrefix + "/drive_c/VOKANDW/VOKANDW.EXE"));
    // Set up by Wine where it is installed: its drives are there.
    if (!QStandardPaths::findExecutable("wineboot").isEmpty()) {
        EXPECT_TRUE(QFileInfo(ownPrefix + "/dosdevices/c:").isSymLink());
    }

    // From here on ~/.wine exists. The prefix made by the first run is still there too, so this
    // run also shows that an existing own prefix does not win over ~/.wine.
    QDir().mkpath(home + "/.wine/drive_c/windows");
    const Result wine = RunVokSetup(install, env);
    EXPECT_TRUE(ErrLines(wine).last().startsWith("voksetup: prefix " + home + "/.wine;"))
        << wine.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + "/.wine/drive_c/VOKANDW/VOKANDW.EXE"));

    // ~/.wine is still in place, so the variable has to win against a folder that would otherwise
    // be chosen.
    env.insert("WINEPREFIX", s.prefix);
    const Result named = RunVokSetup(install, env);
    EXPECT_TRUE(ErrLines(named).last().startsWith("voksetup: prefix " + s.prefix + ";"))
        << named.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(s.prefix + "/drive_c/VOKANDW/VOKANDW.EXE"));
}

// A failure before the install starts is an exit-5 end: logged as its box,
// then the end. Here the prefix's drive_c is a plain file.
TEST(Program, AFailureOfTheSetUpIsLoggedAsItsBoxBeforeTheEnd) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/prefix");
    // A file where a folder is needed makes the failure independent of permissions, so it also
    // occurs when the tests run as root.
    WriteFile(dir.path() + "/prefix/drive_c", "not a folder");
    const Result r = RunVokSetup({"--prefix", dir.path() + "/prefix", "--unattended", "--log",
                                  dir.path() + "/install.log", "A:\\", "C:\\VOKANDW"},
                                 NoDisplay);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.err.contains("The drives cannot be set up")) << r.err.toStdString();
    const std::vector<QJsonObject> events = LoggedEvents(dir.path() + "/install.log");
    // The exact count shows that the run got no further: start, the box with the failure, end.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event"], "start");
    EXPECT_EQ(events[1]["event"], "box");
    EXPECT_EQ(events[1]["icon"], "critical");
    EXPECT_TRUE(events[1]["text"].toString().startsWith("The drives cannot be set up: "));
    EXPECT_EQ(events[2], (QJsonObject{{"event", "end"}, {"code", 5}}));
}

// A log that fills its disk during the run ends the run with exit code 5 and a
// message; every line left in the log is whole.
TEST(Program, ALogThatCannotBeWrittenLaterEndsTheRunWithAMessage) {
    SampleSetup s;
    const QString small = s.dir.path() + "/small";
    QDir().mkpath(small);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there. 4k
    // leaves the log a single memory page on usual systems, and --trace below adds lines so that
    // the page fills while the install is under way. The prefix lies outside this mount, so the
    // log is what runs out of space.
    if (mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString log = small + "/install.log";
    const Result r =
        RunVokSetup({"--prefix", s.prefix, "--drive", "A:=" + s.media + "/disk1", "--responses",
                     s.media + "/sample.responses", "--trace", "--log", log, "A:\\", "C:\\VOKANDW"},
                    NoDisplay);
    // The log is read twice, as events and as bytes, before the unmount, because the content of a
    // tmpfs is lost with it.
    const std::vector<QJsonObject> events = LoggedEvents(log);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // An open file would keep the file system busy and make the unmount fail.
    f.close();
    umount(small.toLocal8Bit().constData());
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.err.contains("The install log " + log +
                               " cannot be written: No space left on device. The run stopped "
                               "there."))
        << r.err.toStdString();
    EXPECT_TRUE(ErrLines(r).last().endsWith("exit code 5: a failure with no handling of its own "
                                            "ended the run"));
    // The last byte must be a newline: a line cut off by the full disk would leave a partial
    // record at the end.
    ASSERT_TRUE(bytes.endsWith('\n'));
    // As many events as newlines, so no line in the log was left out as unreadable.
    EXPECT_EQ(static_cast<qsizetype>(events.size()), bytes.count('\n'));
    // The end event could not be written any more, so a reader of such a log recognises the broken
    // run by its absence. The exit code is then found just in the summary on standard error.
    for (const QJsonObject& e : events)
        EXPECT_NE(e["event"], "end");
}

TEST(Program, SampleMediaInstallThroughTheResponseFile) {
    SampleSetup s;
    const Result r =
        RunVokSetup(s.Arguments() + QStringList{"--responses", s.media + "/sample.responses",
                                                "A:\\", "C:\\VOKANDW"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString dest = s.prefix + "/drive_c/VOKANDW/";
    // The names are checked in this exact spelling, which matters on a case-sensitive file system:
    // the mix of upper and lower case is part of what is expected.
    for (const char* file : {"VOKANDW.EXE", "HOBELW.EXE", "README.TXT", "printers.adj",
                             "DATA/PARTS.DAT", "HELP/INDEX.TXT", "VOLVO.DAT", "DEFRIG.DAT",
                             "SCANIA.DAT", "CHASSIS/C-LIST.TXT", "UDList.txt", "VOKHRDW.DAT"})
        EXPECT_TRUE(QFileInfo::exists(dest + file)) << file;
    // These must be absent from the program folder after the run, so copying the media wholesale
    // would not pass.
    for (const char* file : {"SETUP.EXE", "AUTORUN.INF", "C-VOL-D.CHC", "B-HELP.ZIP"})
        EXPECT_FALSE(QFileInfo::exists(dest + file)) << file;
    EXPECT_TRUE(QFileInfo::exists(s.prefix + "/drive_c/windows/VokandW.ini"));
    const std::vector<QJsonObject> events = LoggedEvents(s.log);
    // back() must not be called on an empty vector. The end event has to be the last one, with the
    // same code the process returned.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (QJsonObject{{"event", "end"}, {"code", 0}}));
}

} // namespace
