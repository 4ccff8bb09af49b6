#include "support/InstallRun.h"
#include <gtest/gtest.h>

namespace {

const QString NotInstalled =
    "VokandWIN is not properly installed.  Please re-run setup at a later time to install the "
    "Test Application properly.";

void PutSmallMedium(TestPlatform& p, QChar drive = 'A', const QString& folder = QString()) {
    const QString base = folder.isEmpty() ? QString() : folder + "/";
    p.put(drive, base + "VOKANDW.EXE", "program");
    p.put(drive, base + "README.TXT", "read me");
    p.put(drive, base + "DATA/PARTS.DAT", "parts");
}

TEST(InstallRuns, EmptyCommandLineCancelInSourcePathBox) {
    InstallRun run(QString(), "A:\\SETUP");
    const int code = run.Run("box Cancel title \"Source Path\" text \"Source path:  A:\\SETUP\"\n");
    EXPECT_EQ(code, answers::ExitCancelled) << run.lastUnanswered.toStdString();
    EXPECT_TRUE(run.Events("dialog").empty());
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(), "Source path:  A:\\SETUP");
    EXPECT_EQ(boxes[0]["buttons"].toString(), "OKCancel");
}

TEST(InstallRuns, CommandLineSourceSkipsSourceDialogAndInstalls) {
    InstallRun run("D:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    const int code = run.Run("path Continue\n");
    EXPECT_EQ(code, answers::ExitNormal) << run.lastUnanswered.toStdString();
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

TEST(InstallRuns, ExitFromProgramDirectoryDialog) {
    InstallRun run("D:\\ C:\\VOKANDW");
    const int code = run.Run("path Exit\nbox OK title \"VokandConsultation  Setup\"\n");
    EXPECT_EQ(code, answers::ExitNotInstalled) << run.lastUnanswered.toStdString();
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(), NotInstalled);
    EXPECT_EQ(boxes[0]["icon"].toString(), "exclamation");
    EXPECT_EQ(run.p->dos.CurrentDrive(), QChar('C'));
    EXPECT_EQ(run.p->dos.CurDir(), "C:\\WINDOWS");
    EXPECT_FALSE(run.p->exists('C', "VOKANDW"));
}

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
        EXPECT_EQ(run.Run(responses), answers::ExitNormal) << run.lastUnanswered.toStdString();
        const auto boxes = run.Events("box");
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
    run.p->put('C', "../disk2/HOBELW.EXE", "hobel");
    const int code = run.Run("path Continue\n"
                             "insert A: \"disk2\"\n"
                             "box OK title \"VokSetup\" text \"Insert Next Disk *\"\n"
                             "box Cancel title \"VokSetup\" text \"Insert Next Disk *\"\n");
    EXPECT_EQ(code, answers::ExitNormal) << run.lastUnanswered.toStdString();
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
    EXPECT_EQ(code, answers::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_EQ(run.p->read('C', "VOKANDW/HOBELW.EXE"), "hobel");
}

TEST(InstallRuns, TypedPathRejectedThenAccepted) {
    InstallRun run("D:\\ C:\\VOKANDW");
    PutSmallMedium(*run.p, 'D');
    const int code =
        run.Run("path first \"C:\\X+Y\" Continue\n"
                "box OK title \"VokandConsultation  Setup\" text \"Not a valid path.*\"\n"
                "path first \"c:\\Vok Progs\" second \"C:\\KD\" Continue\n");
    EXPECT_EQ(code, answers::ExitNormal) << run.lastUnanswered.toStdString();
    const auto boxes = run.Events("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"].toString(),
              "Not a valid path." + QString(QChar(10)) + QChar(13) + "C:\\X+Y\\");
    EXPECT_EQ(boxes[0]["icon"].toString(), "exclamation");
    EXPECT_EQ(run.p->read('C', "Vok Progs/VOKANDW.EXE"), "program");
    EXPECT_EQ(run.p->read('C', "Vok Progs/VOKHRDW.DAT").split('\n').mid(0, 3).join('\n'),
              "c:\\Vok Progs\r\nC:\\KD\r\nc:\\Vok Progs\\DATA\r");
}

TEST(InstallRuns, UnansweredInteractionEndsWithCodeFour) {
    InstallRun run("D:\\ C:\\VOKANDW");
    EXPECT_EQ(run.Run("box OK\n"), answers::ExitUnanswered);
    EXPECT_FALSE(run.lastUnanswered.isEmpty());
}

} // namespace
