// SPDX-License-Identifier: GPL-3.0-or-later
// The options of voksetup and the command-line text they leave.
#include "frontend/Options.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using frontend::OptionsError;
using frontend::ParseOptions;
using frontend::RunOptions;

namespace {

// Parsing fills in only the two code pages. A folder, version or file that was not given stays
// unset, so a caller can tell "not given" from a given value.
TEST(Options, NoArgumentsGiveTheDefaults) {
    const RunOptions o = ParseOptions({});
    EXPECT_TRUE(o.drives.empty());
    EXPECT_FALSE(o.prefix);
    EXPECT_FALSE(o.cwd);
    EXPECT_FALSE(o.windowsMajor);
    EXPECT_EQ(o.codePage, "windows-1252");
    EXPECT_EQ(o.oemCodePage, "IBM437");
    EXPECT_FALSE(o.responsesFile);
    EXPECT_FALSE(o.unattended);
    EXPECT_FALSE(o.trace);
    EXPECT_TRUE(o.commandLine.isEmpty());
}

TEST(Options, EveryOptionWithItsValue) {
    // The list mixes both spellings of a value, as the next argument and after an equals sign. In
    // "--drive=D:=cd" only the first equals sign ends the option's name; the second belongs to the
    // value "D:=cd".
    const RunOptions o = ParseOptions({"--drive",
                                       "a:=/media/floppy",
                                       "--drive=D:=cd",
                                       "--prefix",
                                       "/tmp/pfx",
                                       "--cwd",
                                       "C:\\KD",
                                       "--program-dir",
                                       "D:\\",
                                       "--windows-dir=C:\\WIN",
                                       "--windows-version",
                                       "3.0",
                                       "--code-page",
                                       "windows-1250",
                                       "--oem-code-page",
                                       "IBM850",
                                       "--log",
                                       "/tmp/run.log",
                                       "--trace",
                                       "--unattended"});
    ASSERT_EQ(o.drives.size(), 2u);
    EXPECT_TRUE(o.nextDisks.empty());
    // The drive was given as "a:", so letters are brought to upper case before they are kept.
    EXPECT_EQ(o.drives[0].letter, QChar('A'));
    EXPECT_EQ(o.drives[0].hostFolder, "/media/floppy");
    EXPECT_EQ(o.drives[1].letter, QChar('D'));
    // A relative host folder is resolved against the working directory at parsing. The expected
    // path is built the same way, so the test holds wherever it is started.
    EXPECT_EQ(o.drives[1].hostFolder, QDir::cleanPath(QDir::currentPath() + "/cd"));
    EXPECT_EQ(*o.prefix, "/tmp/pfx");
    EXPECT_EQ(*o.cwd, "C:\\KD");
    EXPECT_EQ(*o.programDir, "D:\\");
    EXPECT_EQ(*o.windowsDir, "C:\\WIN");
    // "3.0" is split at the dot into 3 and 0. The minor number 0 is a given value and must not be
    // taken for a missing one.
    EXPECT_EQ(*o.windowsMajor, 3);
    EXPECT_EQ(*o.windowsMinor, 0);
    EXPECT_EQ(o.codePage, "windows-1250");
    EXPECT_EQ(o.oemCodePage, "IBM850");
    EXPECT_EQ(*o.logFile, "/tmp/run.log");
    EXPECT_TRUE(o.trace);
    EXPECT_TRUE(o.unattended);
}

TEST(Options, ResponsesFileIsMadeAbsolute) {
    const RunOptions o = ParseOptions({"--responses", "small.responses"});
    EXPECT_EQ(*o.responsesFile, QDir::cleanPath(QDir::currentPath() + "/small.responses"));
}

TEST(Options, HelpAndVersionWithTheirShortNames) {
    EXPECT_TRUE(ParseOptions({"--help"}).help);
    EXPECT_TRUE(ParseOptions({"-h"}).help);
    EXPECT_TRUE(ParseOptions({"--version"}).version);
    EXPECT_TRUE(ParseOptions({"-V"}).version);
    EXPECT_FALSE(ParseOptions({"-V"}).help);
    // The help text is checked by substring, so wording and layout around each entry may change,
    // but the spelling of an option with its placeholder may not. The last three strings are the
    // places the default prefix is looked for.
    const QString help = frontend::HelpText();
    for (const char* option : {"--drive X:=DIR",
                               "--prefix DIR",
                               "--cwd X:\\PATH",
                               "--program-dir X:\\PATH",
                               "--windows-dir X:\\PATH",
                               "--windows-version M.N",
                               "--code-page NAME",
                               "--oem-code-page NAME",
                               "--responses FILE",
                               "--unattended",
                               "--log FILE",
                               "--record FILE",
                               "--trace",
                               "--quiet",
                               "-h, --help",
                               "-V, --version",
                               "--next-disk X:=DIR",
                               "$WINEPREFIX",
                               "~/.wine",
                               "voksetup/prefix"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    // Each exit code must open a line of its own: for 3 the text sought is a newline, two blanks,
    // "3" and two blanks, so a digit elsewhere in the help does not count. A further code needs a
    // higher bound here.
    for (int code = 0; code <= 7; ++code)
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1  ").arg(code))) << code;
    EXPECT_EQ(frontend::VersionText(), "voksetup " + frontend::VersionNumber());
}

// A set of disks: the first in the drive, the others in the order given.
TEST(Options, NextDisksKeepTheirOrder) {
    // Unlike --drive, --next-disk may be repeated for one letter, here "a:" and "A:". B: gets a
    // next disk although no --drive names it, and that is accepted too.
    const RunOptions o = ParseOptions({"--drive", "A:=/set/1", "--next-disk", "a:=/set/2",
                                       "--next-disk=A:=/set/3", "--next-disk", "B:=/b/2"});
    // The next disks are kept apart from the drives: three of them leave the number of drives at
    // one.
    ASSERT_EQ(o.drives.size(), 1u);
    ASSERT_EQ(o.nextDisks.size(), 3u);
    EXPECT_EQ(o.nextDisks[0].letter, QChar('A'));
    EXPECT_EQ(o.nextDisks[0].hostFolder, "/set/2");
    EXPECT_EQ(o.nextDisks[1].hostFolder, "/set/3");
    EXPECT_EQ(o.nextDisks[2].letter, QChar('B'));
}

TEST(Options, TheVersionIsTheProjectsVersion) {
    QFile cmake(VOK_SOURCE_DIR "/CMakeLists.txt");
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    // Group 1 takes the digits and dots after VERSION. If the project line is reworded so that the
    // pattern no longer matches, the capture is empty and the comparison fails for that reason.
    const QRegularExpression project("project\\(VokSetup VERSION ([0-9.]+)");
    EXPECT_EQ(project.match(QString::fromUtf8(cmake.readAll())).captured(1),
              frontend::VersionNumber());
}

TEST(Options, LogAndRecordFiles) {
    const RunOptions o = ParseOptions({"--log=-", "--record", "run.responses", "--quiet"});
    // "-" is kept as it stands, while a file name such as "x.log" below is made absolute.
    EXPECT_EQ(*o.logFile, "-");
    EXPECT_EQ(*o.recordFile, QDir::cleanPath(QDir::currentPath() + "/run.responses"));
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(*ParseOptions({"--log", "x.log"}).logFile,
              QDir::cleanPath(QDir::currentPath() + "/x.log"));
}

// The prefix without --prefix: $WINEPREFIX, else ~/.wine where it exists, else
// the XDG data folder's voksetup/prefix.
TEST(Options, TheDefaultPrefix) {
    QTemporaryDir home;
    // The environment belongs to the whole process, so the old values are kept and put back at the
    // end. The checks between are EXPECT, not ASSERT: an ASSERT that failed would leave the
    // function before the restoring lines and hand the changed variables to later tests.
    const QByteArray oldHome = qgetenv("HOME"), oldWine = qgetenv("WINEPREFIX"),
                     oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qunsetenv("WINEPREFIX");
    // Neither .wine nor the data folder exists in the fresh home, so the last choice is returned,
    // and its folder need not exist.
    EXPECT_EQ(frontend::DefaultPrefix(), home.path() + "/data/voksetup/prefix");
    // Creating the folder is enough to change the answer; nothing has to be inside it.
    QDir(home.path()).mkpath(".wine");
    EXPECT_EQ(frontend::DefaultPrefix(), home.path() + "/.wine");
    qputenv("WINEPREFIX", "/srv/wine/office");
    EXPECT_EQ(frontend::DefaultPrefix(), "/srv/wine/office");
    qputenv("HOME", oldHome);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null keeps the two apart.
    oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
    oldWine.isNull() ? qunsetenv("WINEPREFIX") : qputenv("WINEPREFIX", oldWine);
}

struct CommandLineCase {
    QStringList arguments;
    QString commandLine;
};

// GoogleTest finds this overload by the argument's type, so it must stay in the same namespace as
// the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.arguments.join(' ').toStdString();
}

class OptionsCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(OptionsCommandLine, WordsAfterTheOptions) {
    EXPECT_EQ(ParseOptions(GetParam().arguments).commandLine, GetParam().commandLine);
}

// Options are taken out wherever they stand between the words, and the rest is joined with one
// blank, without quotes. After "--" nothing is an option any more: {"--", "--trace", "A:\"} leaves
// "--trace A:\". A blank inside a word, even a leading one, is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsCommandLine,
    ::testing::Values(CommandLineCase{{"A:\\", "C:\\VOKANDW"}, "A:\\ C:\\VOKANDW"},
                      CommandLineCase{{"--trace", "A:\\", "C:\\MY PROGS"}, "A:\\ C:\\MY PROGS"},
                      CommandLineCase{{"A:\\", "--log", "/tmp/x.log", "C:\\X"}, "A:\\ C:\\X"},
                      CommandLineCase{{"--", "--trace", "A:\\"}, "--trace A:\\"},
                      CommandLineCase{{"--unattended", "--"}, ""},
                      CommandLineCase{{" A:\\"}, " A:\\"},
                      CommandLineCase{{"--", "-x", "A:\\"}, "-x A:\\"},
                      CommandLineCase{{"A:\\", "--quiet", "C:\\X"}, "A:\\ C:\\X"}));

struct BadCase {
    const char* name;
    QStringList arguments;
    // Text the message must contain: usually just the option, but a longer piece where the wording
    // matters too, as for the drive given twice.
    const char* namedOption;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class OptionsBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(OptionsBad, MessageNamesTheOption) {
    try {
        ParseOptions(GetParam().arguments);
        // Reached only when the parser did not throw; FAIL then ends the test. An exception of
        // another type is not caught here and GoogleTest reports it as a failure.
        FAIL() << "accepted";
    } catch (const OptionsError& e) {
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(GetParam().namedOption)))
            << e.message.toStdString();
    }
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters
// and digits. Several cases are well formed alone and refused only in combination: "A:" and "a:"
// are one drive, --record does not go with --responses or --unattended, and the record may not be
// the same file as the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsBad,
    ::testing::Values(
        BadCase{"Unknown", {"--frobnicate"}, "--frobnicate"},
        BadCase{"DriveWithoutValue", {"--drive"}, "--drive"},
        BadCase{"DriveWithoutDir", {"--drive", "A:="}, "--drive"},
        BadCase{"DriveWithoutColon", {"--drive", "A=/x"}, "--drive"},
        BadCase{"DriveTwoLetters", {"--drive", "AB:=/x"}, "--drive"},
        BadCase{"DriveTwiceForOneLetter",
                {"--drive", "A:=/x", "--drive", "C:=/c", "--drive", "a:=/y"},
                "--drive: the drive A: is given twice"},
        BadCase{"NextDiskWithoutDir", {"--next-disk", "A:="}, "--next-disk"},
        BadCase{"NextDiskWithoutLetter", {"--next-disk", "/disk2"}, "--next-disk"},
        BadCase{"CwdNotDos", {"--cwd", "/home/me"}, "--cwd"},
        BadCase{"CwdForwardSlash", {"--cwd", "C:/KD"}, "--cwd"},
        BadCase{"ProgramDirRelative", {"--program-dir", "SETUP"}, "--program-dir"},
        BadCase{"WindowsDirEmpty", {"--windows-dir="}, "--windows-dir"},
        BadCase{"VersionOneNumber", {"--windows-version", "3"}, "--windows-version"},
        BadCase{"VersionTooLarge", {"--windows-version", "3.256"}, "--windows-version"},
        BadCase{"VersionWords", {"--windows-version", "three.ten"}, "--windows-version"},
        BadCase{"CodePageUnknown", {"--code-page", "no-such-page-77"}, "--code-page"},
        BadCase{"OemCodePageUnknown", {"--oem-code-page", "no-such-page-77"}, "--oem-code-page"},
        BadCase{"FlagWithValue", {"--trace=yes"}, "--trace"},
        BadCase{"LogTwice", {"--log", "a", "--log", "b"}, "--log"},
        BadCase{"ResponsesAndUnattended", {"--responses", "r", "--unattended"}, "--unattended"},
        BadCase{"ValueSwallowsNothingAtEnd", {"A:\\", "--responses"}, "--responses"},
        BadCase{"SingleDashWord", {"-x", "A:\\"}, "-x"},
        BadCase{"VersionWithValue", {"-V=2"}, "-V"},
        BadCase{"RecordWithResponses", {"--record", "r", "--responses", "s"}, "--record"},
        BadCase{"RecordWithUnattended", {"--unattended", "--record=r"}, "--record"},
        BadCase{"RecordIntoTheLog", {"--record", "x", "--log", "x"}, "--record"},
        BadCase{"LogEmptyAfterEquals", {"--log="}, "--log"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

} // namespace
