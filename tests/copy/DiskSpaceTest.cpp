// SPDX-License-Identifier: GPL-3.0-or-later
// DriveRootOf, GetDiskSpaceFree and MakeDestDirs on temporary drives.
#include "copy/DiskSpace.h"
#include "platform/answers/Answers.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// ---- DriveRootOf ---------------------------------------------------------------

TEST(DriveRootOf, AcceptedShapes) {
    const std::pair<QString, QString> cases[] = {
        {"C", "c:\\"},
        {"C:", "c:\\"},
        {"C:\\WINDOWS\\SYSTEM", "c:\\"},
        {"C:DATA", "c:\\"},
        {"C:DATA\\SUB", "c:\\"}, // first backslash at position 4 or later
        {"d:\\", "d:\\"},
        {"\\\\SRV\\SHARE", "\\\\srv\\share\\"},
        {"\\\\SRV\\SHARE\\", "\\\\srv\\share\\"},
        {"\\\\SRV\\SHARE\\DIR\\", "\\\\srv\\share\\"},
        {"\\\\S\\SHARE\\DIR\\FILE", "\\\\s\\share\\"},
        {"1", "1:\\"}, // the letter itself is not tested
        {"\xc4", "\xe4:\\"},
    };
    for (const auto& [text, root] : cases) {
        // A marker value, so that a true result without a root written would be noticed.
        QString found = "untouched";
        EXPECT_TRUE(DriveRootOf(text, found)) << text.toStdString();
        EXPECT_EQ(found, root) << text.toStdString();
    }
}

// A drive text longer than one character needs its colon in second place, which rules out AB and
// CD:\. A share needs a server and a share name, neither empty.
TEST(DriveRootOf, RefusedShapesLeaveTheRootUntouched) {
    for (const QString text : {"", "\\DIR", "C\\", "AB", "ABC\\D", "\\\\SRV", "\\\\SRV\\",
                               "\\\\SRV\\\\X", "\\\\\\SRV\\X", "\\", "CD:\\"}) {
        QString found = "untouched";
        EXPECT_FALSE(DriveRootOf(text, found)) << text.toStdString();
        EXPECT_EQ(found, "untouched");
    }
}

// ---- GetDiskSpaceFree ----------------------------------------------------------

class DiskSpaceTest : public ::testing::Test {
  protected:
    // The log must be open and tracing on before a test makes its call, or Traces would come back
    // empty.
    DiskSpaceTest() : logFile(tp.root.path() + "/install.log") {
        tp.log.Open(logFile);
        tp.log.SetTrace(true); // trace notes reach the log only with tracing on
    }
    // The traced values in log order, so a test can compare the whole course of a call.
    QStringList Traces() const {
        QStringList values;
        for (const QJsonObject& e : LoggedEvents(logFile, "trace"))
            values << e["value"].toString();
        return values;
    }
    // Must be declared before logFile, whose initializer uses the root path of tp.
    TestPlatform tp;
    QString logFile;
};

// 512 bytes by 8 sectors by 1000000 free clusters is 4096000000, more than a signed 32-bit number
// holds. The total of 2000000 clusters does not enter into it.
TEST_F(DiskSpaceTest, LargeDrivesComeBackInFull) {
    tp.dos.SetFreeSpaceAnswer('C', dos::DiskFreeSpace{8, 512, 1000000, 2000000});
    EXPECT_DOUBLE_EQ(GetDiskSpaceFree(tp.s(), "C"), 4096000000.0);
    EXPECT_EQ(Traces(),
              QStringList({"GetDiskSpaceFree Begin:  C", "GetDiskFreeSpace Function Begin:  c:\\",
                           "GetDiskFreeSpace Function End:  c:\\ Err 0",
                           "lBytes 512 * lSect 8 * lClust 1000000", "dDSF = 4096000000",
                           "GetDiskSpaceFree End:  c:\\"}));
}

// The trace reads Err 0 here too, so the failure shows only in the -1 and in the missing line of
// factors.
TEST_F(DiskSpaceTest, AMissingDriveGivesMinusOne) {
    EXPECT_DOUBLE_EQ(GetDiskSpaceFree(tp.s(), "Q"), -1);
    EXPECT_EQ(Traces(),
              QStringList({"GetDiskSpaceFree Begin:  Q", "GetDiskFreeSpace Function Begin:  q:\\",
                           "GetDiskFreeSpace Function End:  q:\\ Err 0", "dDSF = -1",
                           "GetDiskSpaceFree End:  q:\\"}));
}

TEST_F(DiskSpaceTest, ADriveWithoutMediumGivesMinusOne) {
    // The host folder is never created, which makes E: a drive without a medium.
    tp.dos.MapDrive('E', tp.root.path() + "/no-medium");
    EXPECT_DOUBLE_EQ(GetDiskSpaceFree(tp.s(), "E"), -1);
}

// DriveRootOf refuses AB, so there is no drive to ask. The closing trace line then carries the
// text as given instead of a root.
TEST_F(DiskSpaceTest, ARefusedTextGivesMinusOneWithoutTheCall) {
    EXPECT_DOUBLE_EQ(GetDiskSpaceFree(tp.s(), "AB"), -1);
    EXPECT_EQ(Traces(), QStringList({"GetDiskSpaceFree Begin:  AB", "GetDiskSpaceFree End:  AB"}));
}

// The figure depends on the host, so only its form can be checked: above zero, which also rules
// out -1.
TEST_F(DiskSpaceTest, AHostDriveIsMeasured) {
    const double free = GetDiskSpaceFree(tp.s(), "C");
    EXPECT_GT(free, 0);
    EXPECT_EQ(std::fmod(free, 512.0), 0.0); // whole clusters of whole sectors
}

// ---- MakeDestDirs --------------------------------------------------------------

class MakeDestDirsTest : public DiskSpaceTest {
  protected:
    // Every message box must be answered by a step given here.
    void Answer(const QString& steps) {
        tp.answers.UseResponses(answers::ParseResponses(steps, tp.root.path()));
    }
    std::vector<QJsonObject> Boxes() const { return LoggedEvents(logFile, "box"); }
    // Directories the call tried to make, in order. A failed attempt is listed too, marked with "
    // error".
    QStringList Made() const {
        QStringList paths;
        for (const QJsonObject& e : LoggedEvents(logFile, "file"))
            if (e["op"].toString() == "mkdir")
                paths << e["path"].toString() + (e.contains("error") ? " error" : "");
        return paths;
    }
};

// MakeDestDirs returns -1 for success and 0 for failure. D:\A exists through KEEP.TXT, so only the
// two levels below it are made.
TEST_F(MakeDestDirsTest, CreatesTheMissingLevelsAndLeavesThePathCurrent) {
    tp.put('D', "A/KEEP.TXT");
    Answer("");
    EXPECT_EQ(MakeDestDirs(tp.s(), "D:\\A\\B\\C"), -1);
    EXPECT_TRUE(tp.exists('D', "A/B/C"));
    EXPECT_EQ(tp.dos.CurrentDrive(), QChar('D'));
    EXPECT_EQ(tp.dos.CurDir(), "D:\\A\\B\\C");
    EXPECT_EQ(Made(), QStringList({"D:\\A\\B", "D:\\A\\B\\C"}));
    EXPECT_EQ(tp.forms.GetMousePointer(), forms::MousePointer::Default);
}

TEST_F(MakeDestDirsTest, TwiceOnTheSamePathSucceedsTwice) {
    Answer("");
    EXPECT_EQ(MakeDestDirs(tp.s(), "C:\\VOKANDW\\"), -1);
    // Moves away first, so the second call has to make the path current again by itself. It
    // creates nothing, and the log still holds one mkdir.
    tp.dos.ChDir("C:\\");
    EXPECT_EQ(MakeDestDirs(tp.s(), "C:\\VOKANDW\\"), -1);
    EXPECT_EQ(tp.dos.CurDir(), "C:\\VOKANDW");
    EXPECT_EQ(Made(), QStringList({"C:\\VOKANDW"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MakeDestDirsTest, ADriveRootHasNoLevels) {
    tp.put('D', "SUB/X.TXT");
    // Starting below the root shows that the call really moves the current directory up to it.
    tp.dos.ChDir("D:\\SUB");
    Answer("");
    EXPECT_EQ(MakeDestDirs(tp.s(), "D:\\"), -1);
    EXPECT_EQ(tp.dos.CurDir(), "D:\\");
}

// Runs all the cases on one platform, so the current directory and the log carry over from case to
// case.
TEST_F(MakeDestDirsTest, FailuresWarnOnceAndReturnFalse) {
    struct Case {
        QString path;
        QChar driveAfter;
        QString dirAfter; // of driveAfter
    };
    tp.put('C', "A/FILE");
    tp.dos.MapDrive('E', tp.root.path() + "/no-medium");
    // The order matters. The first row gets as far as C:\A before FILE stops it, and the later
    // rows fail without moving from there, which is why they all expect C:\A.
    const Case cases[] = {
        {"C:\\A\\FILE\\B", 'C', "C:\\A"}, // a level that is a file
        {"\\\\SRV\\SHARE\\DIR\\", 'C', "C:\\A"},
        {"E:\\VOK", 'C', "C:\\A"},
        {"Q:\\VOK", 'C', "C:\\A"},
    };
    // Counts up across the cases because the log is never emptied.
    int expectedBoxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Answer("box OK title \"SETUP\" text \"Error While Attempting to Create Directories on "
               "Destination Drive.\"\n");
        EXPECT_EQ(MakeDestDirs(tp.s(), c.path), 0);
        // No step left means that the box was really shown.
        EXPECT_EQ(tp.answers.StepsLeft(), 0);
        EXPECT_EQ(tp.dos.CurrentDrive(), c.driveAfter);
        EXPECT_EQ(tp.dos.CurDir(), c.dirAfter);
        EXPECT_EQ(tp.forms.GetMousePointer(), forms::MousePointer::Default);
        const auto boxes = Boxes();
        // An assertion that stops the test, because back() on an empty vector is undefined.
        ASSERT_EQ(boxes.size(), static_cast<size_t>(++expectedBoxes));
        EXPECT_EQ(boxes.back()["icon"].toString(), "exclamation");
        EXPECT_EQ(boxes.back()["buttons"].toString(), "OK");
    }
    EXPECT_FALSE(tp.exists('C', "A/FILE/B"));
}

// The question mark cannot stand in a DOS name, so the third level fails. N1 and N2 stay, N2 is
// current, and N3 is not tried.
TEST_F(MakeDestDirsTest, LevelsMadeBeforeAFailureStay) {
    Answer("box OK\n");
    EXPECT_EQ(MakeDestDirs(tp.s(), "C:\\N1\\N2\\A?B\\N3"), 0);
    EXPECT_TRUE(tp.exists('C', "N1/N2"));
    EXPECT_EQ(tp.dos.CurDir(), "C:\\N1\\N2");
    EXPECT_EQ(tp.answers.StepsLeft(), 0);
    const QStringList made = Made();
    // Guards the access to made[2] below.
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[2], "C:\\N1\\N2\\A?B error");
}

} // namespace
