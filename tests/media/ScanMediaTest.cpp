// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ScanMedia.h"
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "setup/VokSetup1.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Walks made-up disks with ScanMedia and checks the state it leaves behind: the directory lines in
// List1, product flags, chassis entries with their choose lines, and progress counts. The helper
// on this line picks the log's events of one kind. The fixture maps the medium to drive A, and
// each test puts files and folders there before calling Scan, since the results are built up
// during the walk. Error cases take the medium away, either beforehand or from the pump hook in
// mid-walk.
std::vector<QJsonObject> LogEvents(const QString& hostFile, const QString& event) {
    return LoggedEvents(hostFile, event);
}

struct ScanFixture : ::testing::Test {
    TestPlatform p;

    void SetUp() override {
        SetupState& s = p.s();
        s.LineBreak = QString(QChar(10)) + QChar(13);
        s.main().List1.Clear();
        // The scan does not add the root itself; it appends the directories it finds below it, so
        // the caller puts this line in first.
        s.main().List1.AddItem("A:\\");
        ClearChassisFileList(s);
        s.ProgressPos = 1;
        s.ProgressRowOffset = 0;
        s.ProgressStep = 1;
    }
    void Dir(const QString& relative) { QDir().mkpath(p.hostOf('A') + "/" + relative); }
    void Scan() { ScanMedia(p.s(), "A:\\"); }
    QStringList List1() {
        QStringList lines;
        for (int i = 0; i < p.s().main().List1.ListCount(); ++i)
            lines << p.s().main().List1.List(i);
        return lines;
    }
    QStringList ChassisFiles() {
        // ChassisFileLast is an index, -1 when there is no entry, so the loop then does not run.
        // The vector has spare slots and its size says nothing about the number found.
        QStringList names;
        for (int i = 0; i <= p.s().ChassisFileLast; ++i)
            names << p.s().ChassisFileList[static_cast<size_t>(i)].FileName;
        return names;
    }
};

TEST_F(ScanFixture, ListsEachDirectoryBeforeWalkingItsSubdirectories) {
    for (const char* d : {"A/A1/X", "A/A2", "B/B1"})
        Dir(d);
    p.put('A', "A/A1/X/FILE.TXT");
    Scan();
    // A and B are both listed before A is entered, and A1 and A2 before A1 is entered. The walk
    // then finishes all of A, including A1\X, before it turns to B, so B1 comes last although it
    // lies less deep than X.
    EXPECT_EQ(List1(), (QStringList{"A:\\", "A:\\A", "A:\\B", "A:\\A\\A1", "A:\\A\\A2",
                                    "A:\\A\\A1\\X", "A:\\B\\B1"}));
    // Six directories and one file are stepped; the dot entries of the six
    // subdirectories are pumped but neither stepped nor walked.
    EXPECT_EQ(p.s().ProgressTotal, 1 + 7);
    // That makes 7 + 12 = 19 pumps; the root contributes no dot entries.
    EXPECT_EQ(p.forms.PumpCount(), 7 + 6 * 2);
    EXPECT_EQ(p.s().main().PicM.DrawColor(), QColor(0, 255, 0));
}

TEST_F(ScanFixture, EmptyRootLeavesOnlyTheRootLine) {
    Scan();
    EXPECT_EQ(List1(), QStringList{"A:\\"});
    EXPECT_EQ(p.s().ProgressTotal, 1);
    EXPECT_EQ(p.s().ChassisFileLast, -1);
}

TEST_F(ScanFixture, TwentyFiveSubdirectoriesAreAllListedAndWalked) {
    QStringList expected{"A:\\"};
    for (int i = 1; i <= 25; ++i) {
        // Padding to two digits, as in D03, makes name order equal number order, so the expected
        // lines can be built by counting.
        const QString name = QString("D%1").arg(i, 2, 10, QChar('0'));
        Dir(name + "/IN");
        expected << "A:\\" + name;
    }
    for (int i = 1; i <= 25; ++i)
        expected << QString("A:\\D%1\\IN").arg(i, 2, 10, QChar('0'));
    Scan();
    EXPECT_EQ(List1(), expected);
    EXPECT_EQ(p.s().ProgressTotal, 1 + 50);
}

TEST_F(ScanFixture, ProductsInSubdirectoriesAndAsDirectoryNames) {
    p.put('A', "DISK/SUB/vokandw.exe");
    // Matching looks at the name alone, so a directory can set a product flag, and it is still
    // listed as a directory.
    Dir("KD.EXE"); // a directory with a product's name
    p.put('A', "D-VOKDE2.CHC");
    p.put('A', "DISK/d-voktch.chc");
    p.put('A', "HOBELW_US.EXE");
    p.s().ProductFlags.HasFalmo = 1; // from an earlier medium: never cleared
    Scan();
    const ProductFlagsRecord& f = p.s().ProductFlags;
    EXPECT_EQ(f.HasVokandW, 1);
    EXPECT_EQ(f.HasVokandPC, 1);
    EXPECT_EQ(f.HasHobelWUS, 1);
    EXPECT_EQ(f.HasFalmo, 1);
    // The name HOBELW_US.EXE must not set this flag as well: a product name has to match whole.
    EXPECT_EQ(f.HasHobelW, 0);
    EXPECT_EQ(f.Edition, 2);
    EXPECT_EQ(f.TeachingEdition, 1);
    EXPECT_EQ(f.HasChassisData, 0); // a "D-" name is no chassis data
    EXPECT_TRUE(List1().contains("A:\\KD.EXE"));
}

TEST_F(ScanFixture, OldMainProgramShowsItsNameAndTheWalkGoesOn) {
    p.put('A', "SUB/Vokand.exe");
    // Comes after Vokand.exe by name, so its flag proves that the walk went on once the box was
    // answered.
    p.put('A', "SUB/ZARNOW.EXE"); // listed after it
    Dir("SUB/LATER");
    const QString logFile = p.root.path() + "/log.jsonl";
    ASSERT_TRUE(p.log.Open(logFile));
    // The box needs a prepared answer, and the text check makes the step fail for a box with other
    // wording.
    p.answers.UseResponses(answers::ParseResponses("box OK text \"Vokand.exe\"\n", "."));
    Scan();
    // Comparing the complete list also proves that the box came up just once.
    EXPECT_EQ(LogEvents(logFile, "box"),
              (std::vector<QJsonObject>{QJsonObject{{"event", "box"},
                                                    {"title", "VokSetup"},
                                                    {"text", "Vokand.exe"},
                                                    {"icon", "none"},
                                                    {"buttons", "OK"},
                                                    {"answer", "OK"}}}));
    EXPECT_EQ(p.s().ProductFlags.HasZarnoW, 1);
    EXPECT_EQ(p.s().ProductFlags.HasVokandW, 0);
    EXPECT_TRUE(List1().contains("A:\\SUB\\LATER"));
}

TEST_F(ScanFixture, ChassisDataNamesAndTheTwoFixedNames) {
    struct Case {
        QString path;
        // The two fixed names are left out in the root only: C-XXX.CHC is skipped there, but
        // c-xxx.chc in SUB is listed. Elsewhere an A- or C- prefix and the CHC ending decide, in
        // either case.
        bool listed;
    };
    // The root is listed first, then SUB; within a folder by upper-cased name.
    const Case cases[] = {
        {"A-DEFRIG.CHC", false},     {"C-MERCED.CHC", true},     {"C-XXX.CHC", false},
        {"SUB/a-defrig.chc", true},  {"SUB/c-bedfor.chc", true}, {"SUB/C-MERCED.CHC", true},
        {"SUB/c-xxx.chc", true},     {"SUB/C-XXX.TXT", false},   {"SUB/D-MERCED.CHC", false},
        {"SUB/X-MERCED.CHC", false},
    };
    QStringList expected;
    for (const Case& c : cases) {
        p.put('A', c.path);
        if (c.listed)
            expected << QFileInfo(c.path).fileName();
    }
    Scan();
    EXPECT_EQ(p.s().ProductFlags.HasChassisData, 1);
    EXPECT_EQ(ChassisFiles(), expected);
    StpChooF& dialog = p.s().chooseFiles();
    ASSERT_EQ(dialog.LstChoose.ListCount(), expected.size());
    // Five names are listed: C-MERCED, a-defrig, c-bedfor, C-MERCED and c-xxx, so index 2 is the
    // Bedford file.
    EXPECT_EQ(dialog.LstChoose.List(2), "  X  BEDFORD");
    // The same file in two folders gives two entries with the same maker.
    EXPECT_EQ(dialog.LstChoose.List(0), "  X  MERCEDES-BENZ");
    EXPECT_EQ(dialog.LstChoose.List(3), "  X  MERCEDES-BENZ");
}

TEST_F(ScanFixture, OnlyFixedChassisNameOffersNoChoice) {
    p.put('A', "C-XXX.CHC");
    Scan();
    // The flag reports that chassis data is present, not that there is something to choose: it is
    // set while the list stays empty.
    EXPECT_EQ(p.s().ProductFlags.HasChassisData, 1);
    EXPECT_EQ(p.s().ChassisFileLast, -1);
    EXPECT_EQ(p.s().chooseFiles().LstChoose.ListCount(), 0);
}

TEST_F(ScanFixture, MoreChassisFilesThanTheListsFirstSlots) {
    const int count = ChassisFileListSlots + 20;
    for (int i = 0; i < count; ++i)
        p.put('A', QString("C-F%1.CHC").arg(i, 4, 10, QChar('0')));
    Scan();
    ASSERT_EQ(p.s().ChassisFileLast, count - 1);
    EXPECT_EQ(p.s().chooseFiles().LstChoose.ListCount(), count);
    // Taking back() demands that the vector grew no further than the last entry; spare slots
    // behind it would fail here.
    EXPECT_EQ(p.s().ChassisFileList.back().FileName,
              QString("C-F%1.CHC").arg(count - 1, 4, 10, QChar('0')));
    EXPECT_EQ(p.s().chooseFiles().LstChoose.List(count - 1),
              QString("  X  F%1").arg(count - 1, 4, 10, QChar('0')));
}

TEST_F(ScanFixture, DriveWithoutMediumRaises) {
    // The drive is mapped but its folder does not exist, which stands for a drive without a disk.
    p.dos.MapDrive('A', p.root.path() + "/no-such-folder");
    EXPECT_THROW(Scan(), dos::DosError);
}

TEST_F(ScanFixture, MediumRemovedDuringTheWalkRaises) {
    for (const char* d : {"A/A1", "B", "C"})
        Dir(d);
    const QString host = p.hostOf('A');
    bool removed = false;
    // The scan pumps events between directory entries, so the hook can pull the medium away while
    // the root is being read. The flag stops it from removing the folder again on later pumps.
    p.forms.SetPumpHook([&](const QString&) {
        if (!removed)
            removed = QDir(host).removeRecursively();
    });
    EXPECT_THROW(Scan(), dos::DosError);
    EXPECT_TRUE(removed);
    // The error strikes before any directory line is added, so the list still holds just what the
    // setup put there.
    EXPECT_EQ(List1(), QStringList{"A:\\"});
}

} // namespace
