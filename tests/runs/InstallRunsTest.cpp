// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/VokSetup1.h"
#include "support/InstallRun.h"
#include <gtest/gtest.h>

namespace {

// The whole text of the box on the exit path, two blanks after the first sentence included, since
// one test compares it character for character.
const QString NotInstalled =
    "VokandWIN is not properly installed.  Please re-run setup at a later time to install the "
    "Test Application properly.";

// Lays out three files, one of them in a DATA subfolder, so a run has to create a folder as well
// as copy. With a folder such as SETUP the first file becomes SETUP/VOKANDW.EXE; without one the
// base stays empty, so that no path starts with a slash.
void PutSmallMedium(TestPlatform& p, QChar drive = 'A', const QString& folder = QString()) {
    const QString base = folder.isEmpty() ? QString() : folder + "/";
    p.put(drive, base + "VOKANDW.EXE", "program");
    p.put(drive, base + "README.TXT", "read me");
    p.put(drive, base + "DATA/PARTS.DAT", "parts");
}

// With no command line the run offers the program's own folder, here A:\SETUP, as the source in a
// plain box. Cancel there must end the run before any dialog opens, which the empty list of dialog
// events shows.
TEST(InstallRuns, EmptyCommandLineCancelInSourcePathBox) {
    InstallRun run(QString(), "A:\\SETUP");
    const int code = run.Run("box Cancel title \"Source Path\" text \"Source path:  A:\\SETUP\"\n");
    EXPECT_EQ(code, frontend::ExitCancelled) << run.lastUnanswered.toStdString();
    EXPECT_TRUE(run.Events("dialog").empty());
    const auto boxes = run.Events("box");
    // ASSERT rather than EXPECT, because the lines below index the first box and must not run on
    // an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(), "Source path:  A:\\SETUP");
    EXPECT_EQ(boxes[0]["buttons"].toString(), "OKCancel");
}

// Both paths come from the command line, yet the program directory dialog still appears, filled in
// with the second one. Only the question for the source is skipped.
TEST(InstallRuns, CommandLineSourceSkipsSourceDialogAndInstalls) {
    InstallRun run("D:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    const int code = run.Run("path Continue\n");
    EXPECT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    const auto dialogs = run.Events("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0]["second"].isNull()); // the program directory dialog
    EXPECT_EQ(dialogs[0]["first"].toString(), "C:\\VOKANDW");
    EXPECT_EQ(run.p->read('C', "VOKANDW/VOKANDW.EXE"), "program");
    EXPECT_EQ(run.p->read('C', "VOKANDW/DATA/PARTS.DAT"), "parts");
    EXPECT_TRUE(run.p->exists('C', "VOKANDW/VOKHRDW.DAT"));
    EXPECT_TRUE(run.p->exists('C', "WINDOWS/VokandW.ini"));
    // One pass only: the source is not exactly A:\.
    for (const QJsonObject& box : run.Events("box"))
        EXPECT_FALSE(box["text"].toString().startsWith("Insert Next Disk"));
}

// Exit in the dialog is not a silent cancel: the run says that nothing is properly installed,
// returns its own code, goes back to the Windows folder and leaves no target folder behind.
TEST(InstallRuns, ExitFromProgramDirectoryDialog) {
    InstallRun run("D:\\ C:\\VOKANDW");
    // Starts from D: so that the check for C:\WINDOWS below can only pass if the run itself
    // changes the drive.
    run.p->dos.ChDrive("D:");
    const int code = run.Run("path Exit\nbox OK title \"VokandConsultation  Setup\"\n");
    EXPECT_EQ(code, frontend::ExitNotInstalled) << run.lastUnanswered.toStdString();
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(), NotInstalled);
    EXPECT_EQ(boxes[0]["icon"].toString(), "exclamation");
    EXPECT_EQ(run.p->dos.CurrentDrive(), QChar('C'));
    EXPECT_EQ(run.p->dos.CurDir(), "C:\\WINDOWS");
    EXPECT_FALSE(run.p->exists('C', "VOKANDW"));
}

// Pins the limit to the byte. 49999999 free bytes are one short of 50000000, so the box names 1
// additional byte; exactly 50000000 gives no box. The warning does not stop the install, so both
// cases end normally.
TEST(InstallRuns, FreeSpaceWarning) {
    struct Case {
        double free;
        bool warned;
    };
    for (const Case& c : {Case{49999999, true}, Case{50000000, false}}) {
        InstallRun run("D:\\ C:\\VOKANDW");
        PutSmallMedium(*run.p, 'D');
        run.SetFreeBytes('C', c.free);
        const QString responses =
            c.warned ? "path Continue\nbox OK title \"VokandConsultation  Setup\"\n"
                     : "path Continue\n";
        EXPECT_EQ(run.Run(responses), frontend::ExitNormal) << run.lastUnanswered.toStdString();
        const auto boxes = run.Events("box");
        // The count has to be checked on its own, as the exit code is the same with and without
        // the warning.
        ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u) << c.free;
        if (c.warned) {
            EXPECT_EQ(boxes[0]["text"].toString(),
                      "There is not enough disk space on drive C:  An estimated 1 additional "
                      "bytes are needed.");
            EXPECT_EQ(boxes[0]["icon"].toString(), "critical");
        }
    }
}

TEST(InstallRuns, NextDiskQuestionAndInsertedDisk) {
    InstallRun run("A:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p);
    // The path climbs out of the folder that stands for C:, so the file lies beside it in disk2,
    // which the response file later inserts as A:.
    run.p->put('C', "../disk2/HOBELW.EXE", "hobel");
    // The insert line stands before the OK it belongs to, because the new disk must be in the
    // drive when that box is answered.
    const int code = run.Run("path Continue\n"
                             "insert A: \"disk2\"\n"
                             "box OK title \"VokSetup\" text \"Insert Next Disk *\"\n"
                             "box Cancel title \"VokSetup\" text \"Insert Next Disk *\"\n");
    EXPECT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    // Line feed before carriage return, the reverse of the usual order. The box texts are compared
    // exactly, so the order matters here.
    const QString lb = QString(QChar(10)) + QChar(13);
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["text"].toString(), "Insert Next Disk " + lb + " Press OK  when ready " +
                                               lb + " If no more Disks , press Cancel ");
    EXPECT_EQ(boxes[0]["icon"].toString(), "exclamation");
    EXPECT_EQ(run.p->read('C', "VOKANDW/VOKANDW.EXE"), "program");
    EXPECT_EQ(run.p->read('C', "VOKANDW/HOBELW.EXE"), "hobel");
    // The settings files follow the Cancel.
    EXPECT_TRUE(run.p->exists('C', "VOKANDW/VOKHRDW2.DAT"));
}

// An unreadable disk does not end the run. The first OK finds no disk and brings up a different
// box, the second OK finds disk2 and copies it, and then the usual question for the next disk
// returns and takes the Cancel.
TEST(InstallRuns, DiskThatCannotBeReadIsAskedForAgain) {
    InstallRun run("A:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p);
    run.p->put('C', "../disk2/HOBELW.EXE", "hobel");
    const int code = run.Run("path Continue\n"
                             "insert A: \"no-disk-here\"\n"
                             "box OK text \"Insert Next Disk *\"\n"
                             "insert A: \"disk2\"\n"
                             "box OK text \"The disk in A:\\ cannot be read*\"\n"
                             "box Cancel text \"Insert Next Disk *\"\n");
    EXPECT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_EQ(run.p->read('C', "VOKANDW/HOBELW.EXE"), "hobel");
}

// A rejected path brings the same dialog back after the box, so the response file answers it
// twice. The box shows the path with a backslash added at its end, C:\X+Y\, not quite as it was
// typed.
TEST(InstallRuns, TypedPathRejectedThenAccepted) {
    InstallRun run("D:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    const int code =
        run.Run("path first \"C:\\X+Y\" Continue\n"
                "box OK title \"VokandConsultation  Setup\" text \"Not a valid path.*\"\n"
                "path first \"c:\\Vok Progs\" second \"C:\\KD\" Continue\n");
    EXPECT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(),
              "Not a valid path." + QString(QChar(10)) + QChar(13) + "C:\\X+Y\\");
    EXPECT_EQ(boxes[0]["icon"].toString(), "exclamation");
    EXPECT_EQ(run.p->read('C', "Vok Progs/VOKANDW.EXE"), "program");
    // The first three lines are the first path, the second path and the first path with \DATA, in
    // the case they were typed. Splitting at the line feed leaves each carriage return in place,
    // hence the one at the end of the expected text.
    EXPECT_EQ(run.p->read('C', "Vok Progs/VOKHRDW.DAT").split('\n').mid(0, 3).join('\n'),
              "c:\\Vok Progs\r\nC:\\KD\r\nc:\\Vok Progs\\DATA\r");
}

// The cancel request comes at the second of three files. That file is still completed, and only
// then does the answer count: Yes leaves out C.TXT and the files written at the end, while No
// carries on as if nothing had happened. Files already copied are not removed after Yes.
TEST(InstallRuns, CancelDuringTheCopy) {
    struct Case {
        const char* answer;
        int code;
        bool restCopied;
    };
    for (const Case& c :
         {Case{"Yes", frontend::ExitCancelled, false}, Case{"No", frontend::ExitNormal, true}}) {
        InstallRun run("D:\\ C:\\VOKANDW");
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
            run.p->put('D', name, name);
        const int code = run.Run(QString("path Continue\ncancel at \"B.TXT\"\nbox ") + c.answer +
                                 " title \"VokSetup\" text \"Cancel Setup ?\"\n");
        EXPECT_EQ(code, c.code) << c.answer << " " << run.lastUnanswered.toStdString();
        EXPECT_EQ(run.p->read('C', "VOKANDW/B.TXT"), "B.TXT") << c.answer;
        EXPECT_EQ(run.p->exists('C', "VOKANDW/C.TXT"), c.restCopied) << c.answer;
        EXPECT_EQ(run.p->exists('C', "VOKANDW/UDList.txt"), c.restCopied) << c.answer;
        EXPECT_EQ(run.p->exists('C', "VOKANDW/VOKHRDW.DAT"), c.restCopied) << c.answer;
    }
}

// Looks at the main window after the run has ended, so it checks what the pass left there. The
// target label has a backslash added to the path from the command line, and the list holds the
// source folder before its subfolder.
TEST(InstallRuns, PassShownOnTheMainWindow) {
    InstallRun run("D:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    ASSERT_EQ(run.Run("path Continue\n"), frontend::ExitNormal);
    VokSetup1& w = run.p->s().main();
    EXPECT_EQ(w.LblS.Caption(), "  D:\\ --> -->");
    EXPECT_EQ(w.LblD.Caption(), "-->  C:\\VOKANDW\\");
    for (const forms::LineControl* line : {&w.Line1, &w.Line2, &w.Line3, &w.Line4})
        EXPECT_TRUE(line->Visible());
    EXPECT_TRUE(w.List2.Visible());
    EXPECT_TRUE(w.LblS.Visible());
    EXPECT_EQ(w.List1.List(0), "D:\\");
    EXPECT_EQ(w.List1.List(1), "D:\\DATA");
}

// This archive alone must set the flag without opening the StpChooF dialog. Its content is no real
// archive, and the run still has to end normally and remove the copy from the target.
TEST(InstallRuns, OnlyFixedChassisArchiveShowsNoChooseFiles) {
    InstallRun run("D:\\ C:\\VOKANDW");
    run.p->put('D', "C-XXX.CHC", "not an archive");
    ASSERT_EQ(run.Run("path Continue\n"), frontend::ExitNormal) << run.lastUnanswered.toStdString();
    for (const QJsonObject& dialog : run.Events("dialog"))
        EXPECT_NE(dialog["form"].toString(), "StpChooF");
    EXPECT_EQ(run.p->s().ProductFlags.HasChassisData, 1);
    EXPECT_FALSE(run.p->exists('C', "VOKANDW/C-XXX.CHC")); // copied, unpacked, deleted
}

TEST(InstallRuns, FirstDiskThatCannotBeReadTakesTheExitPath) {
    // Nothing creates this folder, so A: is a drive whose disk cannot be read.
    InstallRun run("A:\\ C:\\VOKANDW");
    run.p->dos.MapDrive('A', run.p->root.path() + "/no-disk-here");
    // Cancel at the unreadable first disk means not installed, unlike Cancel at the question for a
    // next disk, which ends a good install.
    EXPECT_EQ(run.Run("path Continue\n"
                      "box Cancel text \"The disk in A:\\ cannot be read*\"\n"
                      "box OK text \"VokandWIN is not properly installed.*\"\n"),
              frontend::ExitNotInstalled)
        << run.lastUnanswered.toStdString();
}

// Without a response file the run must answer the boxes itself. Exactly two boxes show that it
// gives up on the disk at once instead of asking for it again and again.
TEST(InstallRuns, UnattendedRunStopsAtADiskThatCannotBeRead) {
    InstallRun run("A:\\ C:\\VOKANDW");
    run.p->dos.MapDrive('A', run.p->root.path() + "/no-disk-here");
    EXPECT_EQ(run.RunUnattended(), frontend::ExitNotInstalled);
    EXPECT_EQ(run.Events("box").size(), 2u); // the unreadable disk, then the exit path
}

// Nobody can change the disk in an unattended run, so the question for the next one is answered
// with Cancel and the install counts as complete after one pass.
TEST(InstallRuns, UnattendedFloppyInstallStopsAfterTheFirstDisk) {
    InstallRun run("A:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p);
    EXPECT_EQ(run.RunUnattended(), frontend::ExitNormal);
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["answer"].toString(), "Cancel");
    EXPECT_EQ(run.p->read('C', "VOKANDW/VOKANDW.EXE"), "program");
}

// The source is exactly A:\, which would normally bring the question for a next disk. The marker
// file suppresses it and sets the edition to 1.
TEST(InstallRuns, DemoMarkerOnTheFloppyMeansOnePass) {
    InstallRun run("A:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p);
    run.p->put('A', "D-VOKDEM.CHC", "marker");
    EXPECT_EQ(run.Run("path Continue\n"), frontend::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_TRUE(run.Events("box").empty());
    EXPECT_EQ(run.p->s().Edition, 1);
}

TEST(InstallRuns, EmptyCommandLineInstallsFromTheProgramFolder) {
    InstallRun run(QString(), "A:\\SETUP");
    PutSmallMedium(*run.p, 'A', "SETUP");
    // Only the source box and the path dialog have answers here, so a question for a next disk
    // would end the run as unanswered. A:\SETUP is on the floppy drive but is not its root, and
    // gets one pass.
    EXPECT_EQ(run.Run("box OK title \"Source Path\" text \"Source path:  A:\\SETUP\"\n"
                      "path first \"C:\\VOK\" second \"C:\\VOK\" Continue\n"),
              frontend::ExitNormal)
        << run.lastUnanswered.toStdString();
    // The run keeps the source with a backslash added at the end.
    EXPECT_EQ(run.p->s().SourcePath, "A:\\SETUP\\");
    EXPECT_EQ(run.p->read('C', "VOK/DATA/PARTS.DAT"), "parts");
}

// The blank in front leaves the source empty but keeps C:\VOKANDW as the target, so two dialogs
// follow: one for the source, then one for the program directory with the target filled in.
TEST(InstallRuns, CommandLineWithALeadingBlankAsksForTheSource) {
    InstallRun run(" C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    EXPECT_EQ(run.Run("path first \"D:\\\" Continue\npath Continue\n"), frontend::ExitNormal)
        << run.lastUnanswered.toStdString();
    const auto dialogs = run.Events("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0]["second"].isNull()); // the source dialog has one row
    EXPECT_EQ(dialogs[1]["first"].toString(), "C:\\VOKANDW");
    EXPECT_EQ(run.p->read('C', "VOKANDW/README.TXT"), "read me");
}

// The first thing to answer is the path dialog, and a box response does not fit it. The run must
// then end with its own code and keep a description of the open question, rather than wait for a
// user.
TEST(InstallRuns, UnansweredInteractionEndsWithCodeFour) {
    InstallRun run("D:\\ C:\\VOKANDW");
    EXPECT_EQ(run.Run("box OK\n"), frontend::ExitUnanswered);
    EXPECT_FALSE(run.lastUnanswered.isEmpty());
}

} // namespace
