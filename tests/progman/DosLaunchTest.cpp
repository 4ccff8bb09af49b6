// SPDX-License-Identifier: GPL-3.0-or-later
// DOS programs told from Windows programs by their headers, the short names
// DOSBox takes, the commands that start an item in DOSBox, and the program of a
// command line with blanks found as Windows finds it.
#include "DosLaunch.h"
#include "DesktopMenu.h"
#include "GroupCommands.h"
#include "WineLaunch.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace progman;

namespace {

// Builds tiny program files in temporary folders and checks what the launch code makes of them.
// The same bytes serve twice: alone, to tell DOS from Windows programs, and laid out in a Wine
// prefix with drive links, from which the DOSBox commands, AddItem's refusal and the desktop
// entries are derived. Short names tie the tests together, since the folders in the expected
// DOSBox commands are the results of DosShortName. The command-line cases need files that merely
// exist, so their content does not matter.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    // Callers name files in folders that do not exist yet, so the parents are made first; QFile
    // would not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT_TRUE returns from this helper alone; the calling test goes on, marked as
    // failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An MZ header of 64 bytes with e_lfanew set, then a signature there.
QByteArray Executable(quint32 newHeader, const QByteArray& signature, int size = 128) {
    QByteArray bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // e_lfanew is the last four bytes of the 64-byte header, 0x3c to 0x3f, and is little-endian
    // whatever the host's byte order.
    qToLittleEndian<quint32>(newHeader, bytes.data() + 0x3c);
    // The signature overwrites bytes in place, so the size stays 128: "PE\0\0" at 0x40 fills bytes
    // 64 to 67. With no signature the offset may point past the end, as 0x1000 does in FAR.EXE.
    if (!signature.isEmpty())
        bytes.replace(int(newHeader), signature.size(), signature);
    return bytes;
}

struct KindCase {
    // Serves as the file's name on disk, whose extension matters to the result, and as the test's
    // name once the dot is replaced by an underscore.
    const char* name;
    // A QByteArray with its own length, since the contents hold zero bytes at which a C string
    // would end.
    QByteArray bytes;
    bool dos;
};

class DosProgramTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DosProgramTest, TellsDosFromWindowsByTheHeader) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/" + GetParam().name;
    WriteBytes(file, GetParam().bytes);
    EXPECT_EQ(IsDosProgram(file), GetParam().dos);
}

// Header and extension both count. TINY.COM has no MZ and is a DOS program by its extension, while
// PE.COM is a Windows program in spite of it. SHORT.EXE has 6 + 51 = 57 bytes, less than the 64
// that reach to the end of e_lfanew.
INSTANTIATE_TEST_SUITE_P(
    Headers, DosProgramTest,
    ::testing::Values(KindCase{"DOS.EXE", Executable(0, {}), true},
                      KindCase{"PE.EXE", Executable(0x40, QByteArray("PE\0\0", 4)), false},
                      KindCase{"NE.EXE", Executable(0x40, "NE"), false},
                      KindCase{"LX.EXE", Executable(0x50, "LX"), false},
                      // Something else at e_lfanew, or e_lfanew past the end: DOS.
                      KindCase{"OTHER.EXE", Executable(0x40, "XY"), true},
                      KindCase{"FAR.EXE", Executable(0x1000, {}), true},
                      // Shorter than its header: no program at all.
                      KindCase{"SHORT.EXE", QByteArray("MZ\x39\0\1\0", 6) + QByteArray(51, 'x'),
                               false},
                      KindCase{"TINY.COM", QByteArray("\xb4\x4c\xcd\x21", 4), true},
                      KindCase{"tiny.com", QByteArray("\xb4\x4c\xcd\x21", 4), true},
                      KindCase{"PE.COM", Executable(0x40, QByteArray("PE\0\0", 4)), false},
                      KindCase{"HELP.HLP", QByteArray("?_\3\0", 4), false},
                      KindCase{"EMPTY.EXE", QByteArray(), false}),
    [](const auto& info) { return QString(info.param.name).replace('.', '_').toStdString(); });

// The parameterized cases are registered as Headers/DosProgramTest, so this plain test can share
// the suite's name.
TEST(DosProgramTest, AMissingFileIsNoDosProgram) {
    EXPECT_FALSE(IsDosProgram("/nonexistent/KD.COM"));
}

struct ShortCase {
    const char* name;
    const char* shortName;
};

class ShortNameTest : public ::testing::TestWithParam<ShortCase> {};

// The ASCII names as `winepath -s` shortens them (Wine 8.0); the last as
// DOSBox takes it, the hash over the name's UTF-8 bytes.
TEST_P(ShortNameTest, AsWineShortensThem) {
    EXPECT_EQ(DosShortName(QString::fromUtf8(GetParam().name)), GetParam().shortName);
}

// A name that already fits 8.3 is just put in upper case. Otherwise up to four characters are
// kept, filled up with "~", followed by one more "~" and three hash characters: "x.yyyy" gives
// "X~~~" + "~" + "LS5" and the extension cut to "YYY". Unsuitable characters and inner dots become
// "_", one for each UTF-8 byte, which is why "VÄRI" starts as "V__R".
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNameTest,
    ::testing::Values(ShortCase{"KD.EXE", "KD.EXE"}, ShortCase{"vokandw", "VOKANDW"},
                      ShortCase{"lower", "LOWER"}, ShortCase{"Long Folder Name", "LONG~ZAT"},
                      ShortCase{"Program Files2", "PROG~MFD"}, ShortCase{"x y", "X_Y~~R0B"},
                      ShortCase{"a+b", "A_B~~WM4"}, ShortCase{"abcdefghij", "ABCD~EGB"},
                      ShortCase{"x.yyyy", "X~~~~LS5.YYY"}, ShortCase{"a.b.c", "A_B~~54C.C"},
                      ShortCase{"Two.Dots.Here", "TWO_~2K1.HER"},
                      ShortCase{"VÄRI ÖLJY", "V__R~JYM"}));

class DosBoxCommandsTest : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are initialized from it in order of declaration.
    QTemporaryDir tmp;
    QString prefix = tmp.path() + "/prefix";
    QString c = prefix + "/drive_c";
    // The blank and the "%" are deliberate: the mount line has to quote the path and double the
    // percent sign.
    QString d = tmp.path() + "/second 100%";

    void SetUp() override {
        QDir().mkpath(prefix + "/dosdevices");
        QDir().mkpath(d);
        // The link's target is relative to dosdevices, the folder holding the link, so it leads to
        // the prefix's own drive_c.
        QFile::link("../drive_c", prefix + "/dosdevices/c:");
        QFile::link(d, prefix + "/dosdevices/d:");
        QFile::link("/", prefix + "/dosdevices/z:");
        // X.DAT is there for its folder: it makes C:\WORK\Files, the working folder used by the
        // second-drive test. The mixed case of some names shows that lookups ignore case.
        for (const char* program :
             {"/drive_c/VOKANDW/KD.EXE", "/drive_c/VÄRI ÖLJY/Kd.exe", "/drive_c/WORK/Files/X.DAT"})
            WriteBytes(prefix + program, Executable(0, {}));
        WriteBytes(d + "/Dos Progs/HOBEL.EXE", Executable(0, {}));
    }
    Item ItemOf(const QString& commandLine, const QString& workingDir = QString()) const {
        Item item;
        item.title = "T";
        item.commandLine = commandLine;
        item.workingDir = workingDir;
        item.prefix = prefix;
        return item;
    }
};

TEST_F(DosBoxCommandsTest, TheProgramInItsFolderWithItsArguments) {
    // Given in lower case, the folder and program come out in upper case, while the arguments keep
    // their case and quotes. The "%" is doubled, so "100%" becomes "100%%".
    const DosBoxStart start =
        DosBoxCommands(ItemOf("c:\\vokandw\\kd.exe /demo \"two words\" 100%"));
    EXPECT_EQ(start.refusal, "");
    EXPECT_EQ(start.commands, QStringList({"mount c \"" + c + "\"", "C:", "cd \\VOKANDW",
                                           "KD.EXE /demo \"two words\" 100%%", "exit"}));
    // Quoted by the desktop-entry rules on top: '%' doubled again, the
    // backslashes and quotes escaped, then the value's own escaping.
    EXPECT_EQ(EntryStartOf(ItemOf("C:\\VOKANDW\\KD.EXE /demo \"two words\" 100%")).exec,
              "dosbox -conf /dev/null -c \"mount c \\\\\"" + c +
                  "\\\\\"\" -c \"C:\" -c \"cd \\\\\\\\VOKANDW\" -c \"KD.EXE /demo \\\\\"two "
                  "words\\\\\" 100%%%%\" -c exit");
}

TEST_F(DosBoxCommandsTest, AFolderWithBlanksByItsShortName) {
    // The folder is neither ASCII nor free of blanks, so cd gets the short name, the same V__R~JYM
    // that ShortNameTest expects.
    const DosBoxStart start = DosBoxCommands(ItemOf("C:\\VÄRI ÖLJY\\KD.EXE"));
    EXPECT_EQ(start.commands,
              QStringList({"mount c \"" + c + "\"", "C:", "cd \\V__R~JYM", "KD.EXE", "exit"}));
}

TEST_F(DosBoxCommandsTest, AProgramOnASecondDriveStartsInItsWorkingFolder) {
    // The working folder decides the current drive: C: is selected and cd goes to \WORK\FILES, so
    // the program on D: has to be called by its full path, with its folder shortened. Both drives
    // must be mounted for that.
    const DosBoxStart start = DosBoxCommands(ItemOf("D:\\DOS PROGS\\HOBEL.EXE", "c:\\work\\files"));
    EXPECT_EQ(start.refusal, "");
    EXPECT_EQ(
        start.commands,
        QStringList({"mount c \"" + c + "\"", "mount d \"" + QString(d).replace("%", "%%") + "\"",
                     "C:", "cd \\WORK\\FILES", "D:\\DOS_~JCP\\HOBEL.EXE", "exit"}));
    // Ties the path above to the upper-case spelling of the folder, which is "Dos Progs" on disk.
    EXPECT_EQ(DosShortName("DOS PROGS"), "DOS_~JCP");
}

struct RefusalCase {
    const char* commandLine;
    const char* refusal; // a part of it
};

// Takes the parameter interface rather than TestWithParam, which would bring in a second
// ::testing::Test base beside the one of the fixture it reuses.
class DosBoxRefusalTest : public DosBoxCommandsTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DosBoxRefusalTest, AnItemThatCannotStartIsRefusedSayingWhy) {
    const DosBoxStart start = DosBoxCommands(ItemOf(QString::fromUtf8(GetParam().commandLine)));
    // A refused item yields no commands at all, not the ones that were possible up to the problem.
    EXPECT_TRUE(start.commands.isEmpty());
    EXPECT_TRUE(start.refusal.contains(QString::fromUtf8(GetParam().refusal)))
        << start.refusal.toStdString();
}

// Letters such as "ä" are refused in arguments though folders may have them: a folder can be given
// by its short name, an argument has to be passed as written. The length message names both the
// actual length, 127, and the limit.
INSTANTIATE_TEST_SUITE_P(
    Lines, DosBoxRefusalTest,
    ::testing::Values(RefusalCase{"C:\\VOKANDW\\KD.EXE a|b", "\"|\", which DOSBox takes"},
                      RefusalCase{"C:\\VOKANDW\\KD.EXE >out", "\">\""},
                      RefusalCase{"C:\\VOKANDW\\KD.EXE <in", "\"<\""},
                      RefusalCase{"C:\\VOKANDW\\KD.EXE sääntö", "\"ä\""},
                      RefusalCase{
                          "C:\\VOKANDW\\KD.EXE "
                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                          "127 characters long; DOS takes 125"}));

TEST_F(DosBoxCommandsTest, AProgramOnDosBoxsOwnDriveIsRefused) {
    // Z: is the host's root in a Wine prefix, and DOSBox's own drive.
    const QString onZ = "Z:" + QString(c).replace('/', '\\') + "\\VOKANDW\\KD.EXE";
    // The path leads through the z: link to a KD.EXE that exists, so it is the drive letter that
    // causes the refusal and not a missing file.
    const DosBoxStart start = DosBoxCommands(ItemOf(onZ));
    EXPECT_TRUE(start.commands.isEmpty());
    EXPECT_EQ(start.refusal, "its drive Z: is DOSBox's own");
}

TEST_F(DosBoxCommandsTest, AddItemRefusesTheItemByName) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    // The second argument is the Wine prefix in which the item's path is looked up; KD.EXE has to
    // be found there as a DOS program for the DOSBox rules to apply.
    const Outcome outcome =
        manager.Execute("[CreateGroup(G)][AddItem(C:\\VOKANDW\\KD.EXE a|b,Piped)]", prefix);
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.message.startsWith("the item Piped is not added: it cannot start in "
                                           "DOSBox: its arguments hold \"|\""))
        << outcome.message.toStdString();
    // CreateGroup ran before the refusal and stays, so the group is there to be looked at, without
    // the item.
    EXPECT_TRUE(store.groups()[0].items.isEmpty());
    // The same line for a Windows program is Wine's to pass on.
    WriteBytes(c + "/VOKANDW/WIN.EXE", Executable(0x40, QByteArray("PE\0\0", 4)));
    // Needs no CreateGroup, since G is still the manager's current group after the refused string.
    EXPECT_TRUE(manager.Execute("[AddItem(C:\\VOKANDW\\WIN.EXE a|b,Piped)]", prefix).done);
}

struct ResolveCase {
    const char* commandLine;
    const char* program;
    const char* arguments;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

// As Windows resolves an unquoted command line: the longest part up to a blank
// that names a file is the program.
TEST_P(ResolveTest, TheLongestPartNamingAFileIsTheProgram) {
    QTemporaryDir tmp;
    const QString prefix = tmp.path() + "/prefix";
    // "P" and "P Q" both exist, so that a line starting with "C:\P Q" has two possible programs
    // and the longer one must win.
    for (const char* file : {"VÄRI ÖLJY/VOKANDW.EXE", "P", "P Q", "A B/C D.EXE"})
        WriteBytes(prefix + "/drive_c/" + QString::fromUtf8(file), "x");
    const SplitLine split = ResolveCommandLine(prefix, QString::fromUtf8(GetParam().commandLine));
    EXPECT_EQ(split.program, QString::fromUtf8(GetParam().program));
    EXPECT_EQ(split.arguments, QString::fromUtf8(GetParam().arguments));
}

// For "C:\P Q R" the whole line names no file but "C:\P Q" does, leaving "R" as the argument. The
// program keeps the spelling of the line, not that of the disk, and the arguments lose blanks at
// their ends but keep double ones inside. "KD.EXE /c x/y.txt" still splits after KD.EXE, although
// the whole line ends in a document's extension.
INSTANTIATE_TEST_SUITE_P(
    Lines, ResolveTest,
    ::testing::Values(
        ResolveCase{"C:\\VÄRI ÖLJY\\VOKANDW.EXE", "C:\\VÄRI ÖLJY\\VOKANDW.EXE", ""},
        ResolveCase{"c:\\väri öljy\\vokandw.exe /x  y ", "c:\\väri öljy\\vokandw.exe", "/x  y"},
        ResolveCase{"C:\\P Q R", "C:\\P Q", "R"}, ResolveCase{"C:\\P R", "C:\\P", "R"},
        ResolveCase{"C:\\A B\\C D.EXE", "C:\\A B\\C D.EXE", ""},
        // No part names a file yet: the longest part with a program's or a
        // document's extension; without one, Program Manager's split at the
        // first blank.
        ResolveCase{"C:\\MISSING DIR\\X.EXE a", "C:\\MISSING DIR\\X.EXE", "a"},
        ResolveCase{"C:\\A\\$B%C\\`D E\\VOKANDW.EXE", "C:\\A\\$B%C\\`D E\\VOKANDW.EXE", ""},
        ResolveCase{"C:\\NOT YET\\VOK LKMP.HLP", "C:\\NOT YET\\VOK LKMP.HLP", ""},
        ResolveCase{"C:\\NOT YET\\KD.EXE /c x/y.txt", "C:\\NOT YET\\KD.EXE", "/c x/y.txt"},
        ResolveCase{"C:\\MISSING DIR\\X a", "C:\\MISSING", "DIR\\X a"},
        ResolveCase{"\"C:\\VÄRI ÖLJY\\VOKANDW.EXE\" x", "C:\\VÄRI ÖLJY\\VOKANDW.EXE", "x"}));

TEST(EntryKindTest, EachEntryNamesTheProgramItNeedsAndCarriesAnIcon) {
    QTemporaryDir tmp;
    const QString prefix = tmp.path() + "/prefix";
    WriteBytes(prefix + "/drive_c/V/KD.EXE", Executable(0, {}));
    WriteBytes(prefix + "/drive_c/V/W.EXE", Executable(0x40, QByteArray("PE\0\0", 4)));
    WriteBytes(prefix + "/drive_c/V/H.HLP", "?_");
    WriteBytes(prefix + "/drive_c/V/R.TXT", "read me");
    Group group{"G", "", {}};
    const struct {
        const char* program;
        // One unbroken run of lines, so their order and adjacency are checked too; %1 stands for
        // the prefix.
        const char* lines; // in the entry
    } cases[] = {
        {"C:\\V\\KD.EXE", "\nTryExec=dosbox\nPath=%1/drive_c/V\nIcon=dosbox\n"},
        {"C:\\V\\W.EXE", "\nTryExec=wine\nPath=%1/drive_c/V\nIcon=application-x-executable\n"},
        {"C:\\V\\H.HLP", "\nTryExec=wine\nPath=%1/drive_c/V\nIcon=help-browser\n"},
        {"C:\\V\\R.TXT", "\nTryExec=wine\nPath=%1/drive_c/V\nIcon=text-x-generic\n"}};
    for (const auto& c : cases) {
        // Item is filled by position, with the prefix last. No working folder is given, so the
        // Path line has to come from the program's own folder.
        const Item item{"T", c.program, "", 0, "", prefix};
        // The empty icon name makes the entry fall back to the theme icon for the kind of program
        // or document.
        const QString entry = DesktopMenu::ItemEntry(group, item, QString());
        EXPECT_TRUE(entry.contains(QString(c.lines).arg(prefix))) << entry.toStdString();
        // Categories has to be the entry's last line, and its X-VokProgMan- part ends in the
        // group's name, here G.
        EXPECT_TRUE(entry.endsWith("\nCategories=Science;Engineering;X-VokProgMan-G;\n"));
        // An icon of the item's own wins over the theme's.
        EXPECT_TRUE(DesktopMenu::ItemEntry(group, item, "own").contains("\nIcon=own\n"));
    }
}

} // namespace
