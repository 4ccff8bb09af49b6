// SPDX-License-Identifier: GPL-3.0-or-later
// The disk copy pass: where each file of a medium goes, what is unpacked and
// deleted, what the update record lists, and how many progress steps are made.
#include "CopyMediaPassSupport.h"
#include "copy/FileHelpers.h"
#include "platform/forms/Runtime.h"
#include <gtest/gtest.h>

namespace {

// Runs CopyMediaPass over small media built on temporary drives and compares what is left on C:
// and D: with what was expected. RootRuleTest takes one root file per table row: the row decides
// the file's content, whether it is offered in Choose Files, and the expected folder, record and
// step, with Nowhere meaning no copy and no record entry. The plain tests cover directories, the
// update record, the display and the progress bar. ArchiveThroughPassTest sends sound and broken
// archives through the same pass under one name, so that only their bytes differ.
enum class Where { Nowhere, Program, Chassis };

// The defaults describe a file that is left alone but still makes a step, so a row such as
// SETUP.EXE needs only its name. Rows are filled by position: a new field belongs at the end, or
// the existing rows shift.
struct RootCase {
    const char* name;
    const char* source = "A:\\";
    bool chosen = false;               // offered in Choose Files and marked
    const char* presentInProgram = ""; // a file already in C:\VOKANDW\ (content "user")
    Where where = Where::Nowhere;      // where the file (or its archive) was copied
    bool unpacked = false;             // the archive's member is in the target, the archive gone
    // Independent of where: SETUP.EXE is copied nowhere and still steps, AUTORUN.INF is copied
    // nowhere and does not.
    bool stepped = true;
};

// GoogleTest finds this by argument type and names a failing row, for example A:\PROG.EXE, instead
// of dumping its bytes.
void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.source << c.name;
}

class RootRuleTest : public ::testing::TestWithParam<RootCase> {};

// Decides whether the test puts a real zip or plain text on the medium, so it has to agree with
// the rows marked unpacked. Expects upper case. C-XXX.CHC is an archive, C-README.TXT is not, and
// D-X is one without any extension.
bool IsArchiveName(const QString& upper) {
    return ((upper.startsWith("C-") || upper.startsWith("A-")) && upper.endsWith("CHC")) ||
           upper.startsWith("B-") || upper.startsWith("F-") || upper.startsWith("D-");
}

// Builds the medium from the row, runs one pass, and derives the full listing of both target
// folders from the row, so a stray file fails the test as surely as a missing one.
TEST_P(RootRuleTest, CopiesUnpacksAndRecordsAsTheRowSays) {
    const RootCase& c = GetParam();
    PassFixture f(c.source);
    const QString name = c.name;
    const bool archive = IsArchiveName(name.toUpper());
    const QString mediaFolder = QString(c.source) == "A:\\" ? "" : "DISK1/";
    const QChar mediaDrive = QString(c.source).at(0);
    f.p.put(mediaDrive, mediaFolder + name, archive ? ZipOf({{"INNER.TXT", "inner"}}) : "media");
    // An empty string in the row means that no file was there before the pass.
    if (*c.presentInProgram)
        f.p.put('C', QString("VOKANDW/") + c.presentInProgram, "user");
    // C- and A- files are offered even when not marked. So C-VOLVO.CHC stays behind because its
    // mark is missing, not because the list lacks it, while A-DEFRIG.CHC is copied without a mark.
    if (c.chosen || name.startsWith("C-") || name.startsWith("A-"))
        f.Offer(name, c.chosen);
    const int pumpsBefore = f.p.forms.PumpCount();

    f.Run();

    const QString program = "VOKANDW/", chassis = "CHASSIS/";
    // Read under the spelling already on the drive, since a copy over printers.adj keeps that
    // name.
    const QString inProgram =
        f.p.read('C', program + (*c.presentInProgram ? c.presentInProgram : c.name));
    QStringList expectProgram, expectChassis;
    // A copy over a file of the same name in another case keeps the file's spelling.
    const QString landed = c.unpacked            ? "INNER.TXT"
                           : *c.presentInProgram ? c.presentInProgram
                                                 : name;
    if (c.where == Where::Program)
        expectProgram << landed;
    if (c.where == Where::Chassis)
        expectChassis << landed;
    // A user's file that the pass must not replace is still expected beside the record.
    if (*c.presentInProgram && c.where != Where::Program)
        expectProgram << c.presentInProgram;
    expectProgram << "UDListLast.txt";
    // Files returns a sorted list, so the expected one must be sorted too. The chassis list holds
    // one name at most.
    expectProgram.sort();
    EXPECT_EQ(f.Files('C', "VOKANDW"), expectProgram);
    EXPECT_EQ(f.Files('D', "CHASSIS"), expectChassis);
    if (*c.presentInProgram) {
        // The content tells a replaced file from a kept one: PRINTERS.ADJ over printers.adj leaves
        // "media", printers.adj over itself leaves "user".
        EXPECT_EQ(inProgram, c.where == Where::Program ? "media" : "user");
    }
    // The record holds the name on the medium. For an unpacked archive that is the archive, never
    // INNER.TXT.
    EXPECT_EQ(f.Recorded(), c.where == Where::Nowhere ? QStringList() : QStringList{name});
    EXPECT_EQ(f.p.forms.PumpCount() - pumpsBefore, c.stepped ? 1 : 0);
    (void)chassis;
}

// In A:\MEMO1.TXT the positions 4 to 7 read MEMO, so it goes to the program directory. In
// D:\DISK1\MEMO1.TXT they read DISK and in A:\CHMEMO.TXT they read CHME, so both go to the chassis
// directory. The numbered names pin the limits: data16.cab and DATA5.HDR stay on the medium,
// DATA17.CAB and DATA6.HDR are copied.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, RootRuleTest,
    ::testing::Values(
        // "CH", "AC", "ME", "CA", "TI": the MEMO test on positions 4 to 7 of directory + name
        RootCase{"CHTEST.DAT", "A:\\", false, "", Where::Chassis},
        RootCase{"ACCESS.DAT", "A:\\", false, "", Where::Chassis},
        RootCase{"CATALOG.DAT", "A:\\", false, "", Where::Chassis},
        RootCase{"TIPS.TXT", "A:\\", false, "", Where::Chassis},
        RootCase{"MEMO1.TXT", "A:\\", false, "", Where::Program},
        RootCase{"memo1.txt", "A:\\", false, "", Where::Program},
        RootCase{"MEMO1.TXT", "D:\\DISK1\\", false, "", Where::Chassis},
        RootCase{"CHMEMO.TXT", "A:\\", false, "", Where::Chassis},
        // "C-", "A-": archives ending in CHC, the two fixed ones always
        RootCase{"A-DEFRIG.CHC", "A:\\", false, "", Where::Chassis, true},
        RootCase{"C-XXX.CHC", "A:\\", false, "", Where::Chassis, true},
        RootCase{"c-xxx.chc", "A:\\", false, "", Where::Chassis, true},
        RootCase{"C-VOLVO.CHC", "A:\\", true, "", Where::Chassis, true},
        RootCase{"C-VOLVO.CHC", "A:\\", false, "", Where::Nowhere},
        RootCase{"A-KRONE.CHC", "A:\\", false, "", Where::Nowhere},
        RootCase{"C-README.TXT", "A:\\", false, "", Where::Chassis},
        RootCase{"A-LIST.CH", "A:\\", false, "", Where::Chassis},
        // "B-", "F-", "D-": archives whatever their extension
        RootCase{"B-HELP.ZIP", "A:\\", false, "", Where::Program, true},
        RootCase{"F-FONTS.DAT", "A:\\", false, "", Where::Program, true},
        RootCase{"D-DEMO.CHC", "A:\\", false, "", Where::Program, true},
        RootCase{"d-x", "A:\\", false, "", Where::Program, true},
        // "SE", "VB", "VE", "DA": the installer's own files stay
        RootCase{"SETUP.EXE"}, RootCase{"SETVOK.EXE"}, RootCase{"SETUP.LST"},
        RootCase{"SETUPKIT.DL_"}, RootCase{"VBRUN300.DL_"}, RootCase{"VER.DL_"},
        RootCase{"SETUP.INI"}, RootCase{"SETUP.INS"}, RootCase{"SETUP.LID"}, RootCase{"SETUP.BMP"},
        RootCase{"DATA1.CAB"}, RootCase{"DATA9.CAB"}, RootCase{"data16.cab"}, RootCase{"DATA1.HDR"},
        RootCase{"DATA5.HDR"}, RootCase{"DATA.TAG"},
        RootCase{"DATA17.CAB", "A:\\", false, "", Where::Program},
        RootCase{"DATA6.HDR", "A:\\", false, "", Where::Program},
        RootCase{"SETUP2.EXE", "A:\\", false, "", Where::Program},
        RootCase{"VERSION.TXT", "A:\\", false, "", Where::Program},
        RootCase{"DATEN.DAT", "A:\\", false, "", Where::Program},
        // "_I", "_S", "_U": nothing
        RootCase{"_ISDEL.EXE"}, RootCase{"_SETUP.DLL"}, RootCase{"_UNINST.EXE"},
        // any other name; the four adjusted settings files stay when present (exact case)
        RootCase{"PROG.EXE", "A:\\", false, "", Where::Program},
        RootCase{"README", "A:\\", false, "", Where::Program},
        RootCase{"printers.adj", "A:\\", false, "", Where::Program},
        RootCase{"printers.adj", "A:\\", false, "printers.adj", Where::Nowhere},
        RootCase{"hircol.adj", "A:\\", false, "hircol.adj", Where::Nowhere},
        RootCase{"plzoom.adj", "A:\\", false, "plzoom.adj", Where::Nowhere},
        RootCase{"plbrzoom.adj", "A:\\", false, "plbrzoom.adj", Where::Nowhere},
        RootCase{"PRINTERS.ADJ", "A:\\", false, "printers.adj", Where::Program},
        // skipped at once: no step
        RootCase{"AUTORUN.INF", "A:\\", false, "", Where::Nowhere, false, false},
        RootCase{"VOKSETUP.EXE", "A:\\", false, "", Where::Nowhere, false, false},
        RootCase{"autorun.inf", "A:\\", false, "", Where::Nowhere, false, false}));

// LINTOKW2 is skipped along with LINTOKW, as its first seven characters are the same. DULKAW is
// skipped with its subfolder, but DULKAWX differs in the seventh character and is copied. OMVW is
// skipped alone: OMVW\SUB is copied. Folders beginning with CH, CA or AC, in either case, go below
// the chassis directory, the others below the program directory.
TEST(CopyMediaPass, DirectoriesBySevenCharactersAndTheirTargets) {
    PassFixture f;
    // Each file holds the name of its source directory, so a target's content shows where it came
    // from.
    for (const char* dir : {"LINTOKW", "LINTOKW2", "DULKAW", "DULKAW/SUB", "DULKAWX", "OMVW",
                            "OMVW/SUB", "CHASSIS", "CASES", "ACX", "DATA", "chx"})
        f.p.put('A', QString(dir) + "/F.TXT", dir);
    // Git-like omission is not wanted here: a directory without files must still get its target
    // folder and its row in List2.
    QDir().mkpath(f.p.hostOf('A') + "/EMPTY");
    f.Directories({"A:\\", "A:\\LINTOKW", "A:\\LINTOKW2", "A:\\DULKAW", "A:\\DULKAW\\SUB",
                   "A:\\DULKAWX", "A:\\OMVW", "A:\\OMVW\\SUB", "A:\\CHASSIS", "A:\\CASES",
                   "A:\\ACX", "A:\\DATA", "A:\\chx", "A:\\EMPTY"});
    f.Run();

    QStringList list2;
    for (int i = 0; i < f.w().List2.ListCount(); ++i)
        list2 << f.w().List2.List(i);
    // Nine targets for fourteen directories: the skipped ones leave no row, and the order is that
    // of List1.
    EXPECT_EQ(list2,
              QStringList({"C:\\VOKANDW\\", "C:\\VOKANDW\\DULKAWX\\", "C:\\VOKANDW\\OMVW\\SUB\\",
                           "D:\\CHASSIS\\CHASSIS\\", "D:\\CHASSIS\\CASES\\", "D:\\CHASSIS\\ACX\\",
                           "C:\\VOKANDW\\DATA\\", "D:\\CHASSIS\\chx\\", "C:\\VOKANDW\\EMPTY\\"}));
    EXPECT_EQ(f.w().List2.ListIndex(), list2.size() - 1);
    EXPECT_EQ(f.Files('C', "VOKANDW"),
              QStringList({"DATA/F.TXT", "DULKAWX/F.TXT", "OMVW/SUB/F.TXT", "UDListLast.txt"}));
    EXPECT_EQ(f.Files('D', "CHASSIS"),
              QStringList({"ACX/F.TXT", "CASES/F.TXT", "CHASSIS/F.TXT", "chx/F.TXT"}));
    EXPECT_TRUE(QFileInfo(f.p.hostOf('C') + "/VOKANDW/EMPTY").isDir());
    EXPECT_EQ(f.p.forms.PumpCount(), 7); // one per copied file; the empty directory none
    EXPECT_EQ(f.p.read('C', "VOKANDW/OMVW/SUB/F.TXT"), "OMVW/SUB");
}

TEST(CopyMediaPass, RecordListsEveryCopyInOrderWithTheMediaDates) {
    PassFixture f;
    f.p.put('A', "A-DEFRIG.CHC", ZipOf({{"DEFRIG.DAT", "d"}}));
    f.p.put('A', "B-HELP.ZIP", ZipOf({{"HELP.HLP", "h"}}));
    f.p.put('A', "PROG.EXE", "p");
    f.p.put('A', "SETUP.EXE", "s");
    f.p.put('A', "SUB/INNER.TXT", "i");
    f.Directories({"A:\\", "A:\\SUB"});
    f.Run();
    // The test writes all the files in one go, so the date of PROG.EXE serves for every entry.
    const QString stamp = FileDateStamp(f.s(), "A:\\PROG.EXE");
    // Three lines for each copy: name, date, dash. SETUP.EXE was not copied and has none, and
    // INNER.TXT appears without its folder.
    EXPECT_EQ(f.Record(), QStringList({"A-DEFRIG.CHC", stamp, "-", "B-HELP.ZIP", stamp, "-",
                                       "PROG.EXE", stamp, "-", "INNER.TXT", stamp, "-"}));
    EXPECT_FALSE(f.s().UpdateRecord); // closed
    EXPECT_EQ(f.Files('D', "CHASSIS"), QStringList({"DEFRIG.DAT"}));
    EXPECT_EQ(f.Files('C', "VOKANDW"),
              QStringList({"HELP.HLP", "PROG.EXE", "SUB/INNER.TXT", "UDListLast.txt"}));
}

TEST(CopyMediaPass, ShowsTheFileInHandAndDrawsInRed) {
    PassFixture f;
    f.p.put('A', "prog.exe", "p");
    f.p.put('A', "AUTORUN.INF", "a");
    f.Run();
    // Shown in upper case although the medium has prog.exe.
    EXPECT_EQ(f.w().LblFile.Caption(), "PROG.EXE");
    EXPECT_EQ(f.w().PicM.DrawColor(), QColor(255, 0, 0));
    EXPECT_EQ(f.w().List1.ListIndex(), 0);
}

TEST(CopyMediaPass, FillsTheBarToTheCountOfTheScan) {
    PassFixture f;
    for (int i = 0; i < 3; ++i)
        f.p.put('A', QString("F%1.TXT").arg(i), "x");
    f.s().ProgressTotal = 10;
    f.Run();
    // The position starts at 1. Three files bring it to 4, and the fill at the end adds the
    // remaining 7 of the 10 steps.
    EXPECT_EQ(f.s().ProgressPos, 11);
}

// The archive kinds the copy pass meets: each copied archive is deleted after
// the unpack, whatever it did.
struct ArchiveCase {
    const char* what;
    // Called when the test runs, not when the table is built. An empty result skips the case.
    std::function<QByteArray()> bytes;
    QStringList left; // in C:\VOKANDW\ besides the record
};

void PrintTo(const ArchiveCase& c, std::ostream* os) {
    *os << c.what;
}

class ArchiveThroughPassTest : public ::testing::TestWithParam<ArchiveCase> {};

// The name begins with B-, so the pass unpacks the file into the program directory whatever its
// bytes are.
TEST_P(ArchiveThroughPassTest, LeavesTheTargetAsStated) {
    PassFixture f;
    const QByteArray bytes = GetParam().bytes();
    if (bytes.isEmpty())
        GTEST_SKIP() << "the zip command is not available";
    f.p.put('A', "B-TEST.ZIP", bytes);
    f.Run();
    QStringList expected = GetParam().left;
    expected << "UDListLast.txt";
    expected.sort();
    EXPECT_EQ(f.Files('C', "VOKANDW"), expected);
    // The copy is recorded even when the unpack fails, because the archive itself did arrive.
    EXPECT_EQ(f.Recorded(), QStringList{"B-TEST.ZIP"});
    // The frame must not stay on screen, not even after a broken archive.
    EXPECT_FALSE(f.w().FraUZ.Visible());
}

// Spoils the second member only, so the case shows that GOOD.TXT, unpacked before it, stays while
// BAD.TXT leaves nothing.
QByteArray Damaged() {
    QByteArray b = ZipOf({{"GOOD.TXT", "fine"}, {"BAD.TXT", QByteArray(4000, 'q')}});
    // The search starts at 4 to pass over the first member's signature at offset 0.
    const qsizetype second = b.indexOf("PK\x03\x04", 4);
    // Past the 30 fixed bytes of the local header and the 7 of the name BAD.TXT, ten bytes on. XOR
    // with a nonzero value is sure to change the byte.
    b[second + 30 + 7 + 10] = char(b[second + 30 + 7 + 10] ^ 0x33);
    return b;
}

// Traditional PKWARE encryption, as the zip command writes it.
QByteArray Encrypted() {
    QTemporaryDir dir;
    QFile plain(dir.path() + "/SECRET.TXT");
    plain.open(QIODevice::WriteOnly);
    plain.write("secret");
    plain.close();
    const QString cmd = QString("cd '%1' && zip -q -P pw e.zip SECRET.TXT").arg(dir.path());
    // A nonzero exit, as when zip is not installed, gives no bytes, and the test skips.
    if (std::system(cmd.toLocal8Bit().constData()) != 0)
        return QByteArray();
    QFile zipped(dir.path() + "/e.zip");
    zipped.open(QIODevice::ReadOnly);
    return zipped.readAll();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArchiveThroughPassTest,
    ::testing::Values(
        ArchiveCase{"sound",
                    [] {
                        // Data and data are one folder to the pass, so y.dat joins X.DAT under the
                        // spelling that came first.
                        return ZipOf({{"Data/X.DAT", "x"}, {"data/y.dat", "y"}, {"README", "r"}});
                    },
                    {"Data/X.DAT", "Data/y.dat", "README"}},
        ArchiveCase{"damaged", Damaged, {"GOOD.TXT"}},
        ArchiveCase{"truncated",
                    [] {
                        // Twenty bytes end inside the first local header, which has 30 before the
                        // name, so nothing can be unpacked.
                        return ZipOf({{"A.TXT", "a"}}).left(20);
                    },
                    {}},
        ArchiveCase{"unsafe",
                    [] {
                        // The second name would climb out of the target folder. The whole archive
                        // is refused, so OK.TXT is not unpacked either.
                        return ZipOf({{"OK.TXT", "a"}, {"../UP.TXT", "u"}});
                    },
                    {}},
        ArchiveCase{"cp437",
                    [] {
                        QByteArray b = ZipOf({{"Xrger.txt", "a"}});
                        // Byte 0x84 is a-umlaut in code page 437. The replacement covers the name
                        // in the local header and in the central directory, and keeps the length,
                        // so the archive's offsets still hold.
                        b.replace("Xrger", "\x84rger");
                        return b;
                    },
                    {QString::fromUtf8("\xc3\xa4rger.txt")}},
        ArchiveCase{"empty", [] { return ZipOf({}); }, {}}, ArchiveCase{"encrypted", Encrypted, {}},
        ArchiveCase{"not a zip", [] { return QByteArray("plain text"); }, {}}));

} // namespace
