// SPDX-License-Identifier: GPL-3.0-or-later
// IsValidPath, CanEnterDir and PlaceDialog on temporary drives C: and D:.
#include "dialogs/PathValidation.h"
#include "dialogs/DialogTestSupport.h"
#include "platform/answers/Answers.h"
#include "platform/forms/Controls.h"
#include <gtest/gtest.h>

namespace {

// Checks the path rules behind the dialog: a table of paths run through IsValidPath, then its
// messages and its effect on the current drive, then CanEnterDir and the placement of a dialog.
// IsValidPath takes the path by reference and rewrites it, so a case needs both the result, -1 for
// valid and 0 for refused, and the text left behind, which changes even on refusal. The tests
// build their own TestPlatform, because these calls can move the current drive and directories.
struct PathCase {
    const char16_t* typed;
    const char* defaultDrive;
    int16_t result;
    const char16_t* rewritten;
};

// Rewriting trims blanks, puts in a missing drive and root backslash, and closes with a backslash:
// \KD with D: becomes D:\KD\. How the text ends shows when it was refused. C:\KD* and KD fail
// early and get no closing backslash, while C:\X+Y fails in the later character check and has one.
const PathCase PathCases[] = {
    {u"  c:\\kd  ", "C:", -1, u"c:\\kd\\"},
    {u"C:", "C:", -1, u"C:\\"},
    {u"C:KD", "C:", -1, u"C:\\KD\\"},
    {u"\\KD", "D:", -1, u"D:\\KD\\"},
    {u"C:\\Program Files\\Tools", "C:", -1, u"C:\\Program Files\\Tools\\"},
    {u"C:\\.", "C:", -1, u"C:\\.\\"},
    {u"C:\\A.B.C", "C:", 0, u"C:\\A.B.C\\"},
    {u"C:\\..\\X", "C:", 0, u"C:\\..\\X\\"},
    {u"C:\\X+Y", "C:", 0, u"C:\\X+Y\\"},
    {u"C:\\KD*", "C:", 0, u"C:\\KD*"},
    {u"C:\\K?D", "C:", 0, u"C:\\K?D"},
    {u"C:\\\\KD", "C:", 0, u"C:\\\\KD\\"},
    {u"KD", "C:", 0, u"KD"},
    {u"1:\\KD", "C:", 0, u"1:\\KD"},
    // Upper-cased per character, then tested by exact code.
    {u"C:\\gäste\\straße", "C:", -1, u"C:\\gäste\\straße\\"},
    {u"C:\\café", "C:", 0, u"C:\\café\\"},
    {u"C:\\A,B", "C:", 0, u"C:\\A,B\\"},
    {u"C:\\A;B", "C:", 0, u"C:\\A;B\\"},
    {u"C:\\A=B", "C:", 0, u"C:\\A=B\\"},
    {u"C:\\A[B]", "C:", 0, u"C:\\A[B]\\"},
    {u"C:\\!#$%&'()-@^_`{}~", "C:", -1, u"C:\\!#$%&'()-@^_`{}~\\"},
    // One period per component, any length on either side of it.
    {u"C:\\LONGNAMEOFADIRECTORY.EXTENSION\\X.Y", "C:", -1,
     u"C:\\LONGNAMEOFADIRECTORY.EXTENSION\\X.Y\\"},
    // Directories that do not exist yet are no error.
    {u"D:\\NEW\\SUB\\DIR", "D:", -1, u"D:\\NEW\\SUB\\DIR\\"},
    {u"D:\\KD\\", "D:", -1, u"D:\\KD\\"},
    {u" D:", "D:", -1, u"D:\\"},
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the failing case;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.typed).toStdString() << "\" with " << c.defaultDrive;
}

class IsValidPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(IsValidPathTest, ResultAndRewrittenPath) {
    TestPlatform tp;
    tp.put('C', "KD/CHASSIS.DAT");
    tp.answers.UseResponses({}); // any message box fails the test
    const PathCase& c = GetParam();
    // A copy that can be changed, since the call rewrites its argument.
    QString path = QString::fromUtf16(c.typed);
    EXPECT_EQ(IsValidPath(tp.s(), path, c.defaultDrive), c.result);
    EXPECT_EQ(path, QString::fromUtf16(c.rewritten));
}

// The cases are numbered by their position in the table, so inserting a row shifts the names of
// those after it.
INSTANTIATE_TEST_SUITE_P(Table, IsValidPathTest, ::testing::ValuesIn(PathCases));

TEST(IsValidPath, MalformedDefaultDriveShowsTheSetupKitMessage) {
    // Too short, without a colon, empty and too long: anything but two characters of the form "C:"
    // is refused.
    for (const QString drive : {"C", "CC", "", "C:\\"}) {
        SCOPED_TRACE(drive.toStdString());
        TestPlatform tp;
        LogFile log(tp);
        tp.answers.UseResponses(
            answers::ParseResponses("box OK title \"Setup Kit Error\"\n", tp.root.path()));
        QString path = "  C:\\KD  ";
        EXPECT_EQ(IsValidPath(tp.s(), path, drive), 0);
        // Trimming comes before the check of the default drive, and the closing backslash would
        // come after it, so only the blanks are gone.
        EXPECT_EQ(path, "C:\\KD");
        EXPECT_EQ(tp.answers.StepsLeft(), 0);
        const auto boxes = log.Events("box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["title"].toString(), "Setup Kit Error");
        EXPECT_EQ(boxes[0]["icon"].toString(), "information");
        EXPECT_EQ(boxes[0]["buttons"].toString(), "OK");
        EXPECT_EQ(
            boxes[0]["text"].toString(),
            "Bad default drive parameter specified in IsValidPath Function.  You passed,  \"" +
                drive + "\".  Must be one drive letter and \":\".  For example, \"C:\", \"D:\"...");
    }
}

TEST(IsValidPath, DriveWithoutMediumFailsWithoutMessage) {
    TestPlatform tp;
    tp.dos.MapDrive('E', tp.root.path() + "/no-medium");
    tp.answers.UseResponses({});
    // The last path has no drive of its own and reaches E: through the default drive.
    for (const QString typed : {"E:\\", "E:\\KD", "\\KD"}) {
        QString path = typed;
        EXPECT_EQ(IsValidPath(tp.s(), path, "E:"), 0) << typed.toStdString();
    }
    // The failed change of drive leaves the former one current.
    EXPECT_EQ(tp.dos.CurrentDrive(), QChar('C'));
}

TEST(IsValidPath, LeavesThePathsDriveCurrentFromTheDriveStepOn) {
    struct Case {
        QString typed;
        int16_t result;
        // The change of drive is not undone when a later check refuses the path: D:\X+Y ends on D:
        // although the result is 0.
        QChar driveAfter;
    };
    const Case cases[] = {
        {"D:\\KD", -1, 'D'},  {"D:", -1, 'D'}, {"D:\\X+Y", 0, 'D'}, // refused after the drive step
        {"D:\\\\KD", 0, 'D'},                                       // refused after the drive step
        {"D:\\KD*", 0, 'C'},                                        // refused before it
        {"KD", 0, 'C'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        TestPlatform tp;
        QString path = c.typed;
        EXPECT_EQ(IsValidPath(tp.s(), path, "C:"), c.result);
        EXPECT_EQ(tp.dos.CurrentDrive(), c.driveAfter);
    }
}

TEST(IsValidPath, RefusesAPathTooLongForItsPositions) {
    TestPlatform tp;
    // With its prefix the path has 40003 characters, more than the 32767 a signed 16-bit position
    // can hold. Only the refusal is checked, not the text left behind.
    QString path = "C:\\" + QString(40000, 'A');
    EXPECT_EQ(IsValidPath(tp.s(), path, "C:"), 0);
}

TEST(CanEnterDir, EntersAndRestoresTheCurrentDirectory) {
    TestPlatform tp;
    tp.put('C', "KD/X.DAT");
    tp.put('C', "WORK/Y.DAT");
    // Starts away from the root, so that a return to the root could not pass for restoring the
    // directory.
    tp.dos.ChDir("C:\\WORK");
    EXPECT_TRUE(CanEnterDir(tp.s(), "C:\\KD"));
    EXPECT_EQ(tp.dos.CurDir(), "C:\\WORK");
    EXPECT_TRUE(CanEnterDir(tp.s(), "c:\\kd"));
    EXPECT_EQ(tp.dos.CurDir(), "C:\\WORK");
}

TEST(CanEnterDir, FalseForWhatCannotBeEntered) {
    TestPlatform tp;
    tp.put('C', "FILE.TXT");
    tp.dos.MapDrive('E', tp.root.path() + "/no-medium");
    // In order: a missing folder, a file, a drive without a medium, a letter this test does not
    // map, and a wildcard. Each must give false without an exception and leave the current
    // directory alone.
    for (const QString dir : {"C:\\MISSING", "C:\\FILE.TXT", "E:\\KD", "Q:\\KD", "C:\\K*D"}) {
        EXPECT_FALSE(CanEnterDir(tp.s(), dir)) << dir.toStdString();
        EXPECT_EQ(tp.dos.CurDir(), "C:\\");
    }
}

TEST(CanEnterDir, AnotherDrivesCurrentDirectoryStaysAtTheTestedOne) {
    TestPlatform tp;
    tp.put('D', "KD/X.DAT");
    EXPECT_TRUE(CanEnterDir(tp.s(), "D:\\KD"));
    EXPECT_EQ(tp.dos.CurrentDrive(), QChar('C'));
    EXPECT_EQ(tp.dos.CurDir(), "C:\\");
    // Every drive keeps its own current directory. Only the one on the starting drive is put back,
    // so the test leaves a trace on D:.
    EXPECT_EQ(tp.dos.CurDir('D'), "D:\\KD");
}

TEST(PlaceDialog, CentresAndLiftsTheDialog) {
    struct Case {
        float width, height, top, left;
    };
    // Left is half of the free width. Top is half of what remains of 85 % of the screen height,
    // 11520 * 0.85 = 9792: (9792 - 4020) / 2 = 2886 for the first case and (9792 - 11000) / 2 =
    // -604 for the second.
    const Case cases[] = {
        {6825, 4020, 2886, 4267.5},
        {15000, 11000, -604, 180}, // taller than 85 % of the screen: not clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const DialogPlacement place = PlacementOf(15360, 11520, c.width, c.height);
        EXPECT_FLOAT_EQ(place.top, c.top);
        EXPECT_FLOAT_EQ(place.left, c.left);

        TestPlatform tp;
        tp.forms.SetScreenSize(15360, 11520);
        forms::Form dialog(tp.forms);
        // Gives the form its size and a position that differs from both expected ones, so that
        // only PlaceDialog can bring it to the right place.
        dialog.Move(100, 100, c.width, c.height);
        // Set to something other than the default, to show that PlaceDialog resets the pointer.
        tp.forms.SetMousePointer(forms::MousePointer::Arrow);
        PlaceDialog(tp.s(), dialog);
        // The window stands at the nearest pixel.
        EXPECT_NEAR(dialog.Top(), c.top, forms::TwipsPerPixelY());
        EXPECT_NEAR(dialog.Left(), c.left, forms::TwipsPerPixelX());
        EXPECT_EQ(tp.forms.GetMousePointer(), forms::MousePointer::Default);
    }
}

} // namespace
