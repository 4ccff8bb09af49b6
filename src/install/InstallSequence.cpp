// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/InstallSequence.h"
#include "copy/CopyMediaPass.h"
#include "copy/DiskSpace.h"
#include "copy/FileHelpers.h"
#include "copy/UpdateLists.h"
#include "dialogs/PathDlg.h"
#include "install/Notice.h"
#include "install/ProgramGroups.h"
#include "install/SettingsFiles.h"
#include "install/StartupFacts.h"
#include "log/InstallLog.h"
#include "media/ChassisFiles.h"
#include "media/ScanMedia.h"
#include "media/StpChooF.h"
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include "shell/ProgramManager.h"

namespace {

// Compared with the free space of the program's drive alone. Falling short brings a warning, and
// the install goes on.
constexpr double RequiredFreeBytes = 50000000;

// The order matters: the command line is split before its words are assigned, and the drive is cut
// from the Windows directory found just before. With "C:\WINDOWS" the drive is "C". TakeExitPath
// goes back to both, so this has to run before any step that can take the exit path.
void GatherStartupFacts(SetupState& state) {
    SetEditionFromMarkers(state);
    SplitCommandLine(state.sys.forms.Command(), state.CommandWords);
    AssignCommandWords(state);
    state.WindowsDir = text::UCase(QueryWindowsDir(state));
    state.WindowsDrive = text::UCase(text::Left(state.WindowsDir, 1));
    state.Windows31OrLater = IsWindows31OrLater(state.sys.dos.WindowsVersion());
}

// Exactly three characters, as in "E:\". The first one is not checked to be a letter.
bool IsDriveRoot(const QString& path) {
    return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

// A folder as the runtime names the program's own: no trailing "\" except at a
// drive root.
QString AsRuntimeFolder(QString folder) {
    // Takes off several backslashes where there are several: "C:\SETUP\\" becomes "C:\SETUP",
    // while "E:\\" loses one and stops at "E:\". The size test leaves a lone "\" as it is.
    while (folder.size() > 1 && folder.endsWith('\\') && !IsDriveRoot(folder))
        folder.chop(1);
    return folder;
}

// The directory itself: "E:\" stays the root, where "E:" would name the drive's
// current directory.
QString DirectoryItself(const QString& path) {
    const QString directory = WithoutTrailingSlash(path);
    return directory.size() == 2 && directory[1] == ':' ? directory + '\\' : directory;
}

// Without a command line the program's own folder is offered, and Cancel ends the run with code 2.
// With one, the path may already have come from its words. Whatever is still empty after that is
// asked for, with "A:" as the proposal.
void AskSourcePath(SetupState& state) {
    if (state.sys.forms.Command().isEmpty()) {
        state.SourcePath = AsRuntimeFolder(state.sys.forms.AppPath());
        if (MsgBox(state, "Source path:  " + state.SourcePath, vbOKCancel, "Source Path") ==
            vbCancel)
            EndTheProgram(state, 2);
    }
    // An empty path is left empty here, so that the next test still sees that it has to be asked
    // for.
    if (!state.SourcePath.isEmpty())
        state.SourcePath = WithTrailingSlash(text::Trim(state.SourcePath));
    if (state.SourcePath.isEmpty()) {
        state.PathDirection = "From";
        QString answer;
        AskPath(state, SetupCaption,
                "Please enter the drive or path containing the " + QString("VokandWIN") +
                    " source files.",
                "Install From  :   ", "A:", state.SourcePath, answer);
        if (answer == "exit")
            TakeExitPath(state);
    }
    // A path that was typed gets its "\" here. Later steps count on it: SourceReadable appends
    // "*.*" directly, and RunDiskLoop compares the whole path with "A:\".
    state.SourcePath = WithTrailingSlash(state.SourcePath);
}

void AskDestPath(SetupState& state) {
    state.PathDirection = "To";
    QString answer;
    AskPath(state, SetupCaption,
            "If you want to install the program in a different directory and/or drive, type "
            "the name of the directory.",
            "Program Directory  :   ", "C:", state.DestPath, answer);
    TraceNote(state, 4);
    if (answer == "exit")
        TakeExitPath(state);
    // One capital letter without the colon: "d:\vok" gives "D".
    state.DestDrive = text::UCase(text::Left(state.DestPath, 1));
}

void WarnAboutFreeSpace(SetupState& state) {
    TraceNote(state, 6);
    const double free = GetDiskSpaceFree(state, state.DestDrive);
    TraceNote(state, 7);
    // With 49000000 bytes free the box asks for 1000000 more. Either way the function returns
    // normally and the sequence continues.
    if (free < RequiredFreeBytes) {
        MsgBox(state,
               "There is not enough disk space on drive " + state.DestDrive + ":  An estimated" +
                   text::Str(RequiredFreeBytes - free) + " additional bytes are needed.",
               vbCritical | vbOKOnly, SetupCaption);
    }
}

void MakeTargetDirectories(SetupState& state) {
    // Here -1 is the success value. When the program directory fails, the chassis directory is not
    // tried.
    if (MakeDestDirs(state, state.DestPath) != -1 ||
        MakeDestDirs(state, state.ChassisDataPath) != -1)
        TakeExitPath(state);
}

// Both calls are needed: in DOS, changing the directory of a drive does not make that drive the
// current one.
void ChangeToDirectory(SetupState& state, const QString& path) {
    state.sys.dos.ChDrive(text::Left(path, 2));
    state.sys.dos.ChDir(DirectoryItself(path));
}

// OK puts the next disk of the drive's set in the drive, as the person's hand
// would; without a set the drive keeps whatever is in it. An unattended run
// goes on while the set has disks left. fromTheSet: OK put a disk of the set in.
bool AskForNextDisk(SetupState& state, bool& fromTheSet) {
    const QString& lb = state.LineBreak;
    const QChar drive = state.SourcePath.isEmpty() ? QChar() : state.SourcePath[0];
    const bool setGoesOn = state.sys.dos.HasNextDisk(drive);
    // The last argument is the answer for a run without a person. With two disks in the set, the
    // boxes before passes 2 and 3 are answered OK and the one before pass 4 Cancel, which ends the
    // loop instead of reading the last disk again and again.
    if (MsgBox(state,
               "Insert Next Disk " + lb + " Press OK  when ready " + lb +
                   " If no more Disks , press Cancel ",
               vbExclamation | vbOKCancel, "VokSetup", "NextDisk",
               setGoesOn ? vbOK : vbCancel) != vbOK)
        return false;
    fromTheSet = state.sys.dos.InsertNextDisk(drive);
    if (fromTheSet)
        TraceNote(state, "the next disk of the set is in " + QString(drive) + ": " +
                             state.sys.dos.HostFolderOf(drive));
    return true;
}

// A disk of the set that cannot be read where copying stops: none of its
// files were installed, which the run's end says.
void LogDiskNotInstalled(SetupState& state, const QString& failure) {
    // The source path must not be empty. The caller gets here only after a disk of the set was put
    // in the drive that this first character names.
    const QChar drive = state.SourcePath[0].toUpper();
    state.sys.log.Add(
        installlog::DiskEvent{QString(drive) + ':', state.sys.dos.HostFolderOf(drive), failure});
}

QString DriveHint(const installlog::DriveEvent& drive) {
    const QString what = drive.problem == installlog::DriveEvent::Problem::Unmapped
                             ? "The drive " + drive.drive + " is not mapped to a host folder"
                             : "The drive " + drive.drive + " is mapped to " + drive.host +
                                   ", a host folder that does not exist";
    return what + ", so no disk can be read from it. Map it to the folder of the medium: " +
           "start voksetup again with --drive " + drive.drive + "=DIR.";
}

// The log names a source drive that holds no medium at all, which the box's
// runtime error text alone does not tell apart from a medium that fails, with
// the hint how to map it; a person sees the hint once, in a box of its own
// before the box about the disk (no response-file step: recorded files match).
void LogDriveWithoutMedium(SetupState& state) {
    const dos::Dos& dos = state.sys.dos;
    // A path without a drive, such as "\DISK\", is read from the current drive, so that is the one
    // to examine.
    const QChar letter = state.SourcePath.size() >= 2 && state.SourcePath[1] == ':'
                             ? state.SourcePath[0].toUpper()
                             : dos.CurrentDrive();
    using installlog::DriveEvent;
    DriveEvent drive{QString(letter) + ':', DriveEvent::Problem::Unmapped, QString()};
    if (dos.DriveExists(letter)) {
        // A drive that is ready has a medium, so the failure has another cause and a hint about
        // mapping would mislead. Nothing is logged then.
        if (dos.DriveReady(letter))
            return;
        drive.problem = DriveEvent::Problem::MissingFolder;
        drive.host = dos.HostFolderOf(letter);
    }
    drive.hint = DriveHint(drive);
    state.sys.log.Add(drive);
    // The event is logged at each failed try, but the flag lives in the state, so asking again for
    // the same disk does not bring the hint box back.
    if (!state.DriveHintShown) {
        state.DriveHintShown = true;
        state.sys.answers.InformPerson(drive.hint, "VokSetup");
    }
}

// A source that cannot be read is never taken as a disk that was done: the user
// is told and asked again, or stops copying.
bool SourceReadable(SetupState& state, QString& failure) {
    try {
        // The listing itself is thrown away; what counts is whether it throws.
        state.sys.dos.List(state.SourcePath + "*.*", dos::Directory);
        return true;
    } catch (const dos::DosError& e) {
        failure = dos::ErrorText(e.number());
        LogDriveWithoutMedium(state);
        return false;
    }
}

bool AskAgainForUnreadableSource(SetupState& state, const QString& failure) {
    const QString& lb = state.LineBreak;
    // Cancel is the default, so that a run without a person stops here instead of trying the same
    // unreadable disk forever.
    return MsgBox(state,
                  "The disk in " + state.SourcePath + " cannot be read: " + failure + lb +
                      " Insert the disk and press OK " + lb + " To stop copying, press Cancel ",
                  vbExclamation | vbOKCancel, "VokSetup", "UnreadableDisk", vbCancel) == vbOK;
}

void ShowPass(SetupState& state) {
    VokSetup1& w = state.main();
    w.List1.Clear();
    w.PicM.Cls();
    w.List1.AddItem(state.SourcePath);
    w.LblS.SetVisible(true);
    w.LblS.SetCaption("  " + state.SourcePath + " --> -->");
    w.List1.SetVisible(true);
    w.File1.SetEnabled(false);
    // Each finished pass leaves the program directory current. Going there first makes the next
    // line a real change of path, even when the new disk has the same path as the last one, "A:\"
    // again.
    w.File1.SetPath(state.sys.dos.CurDir());
    w.File1.SetPath(state.SourcePath);
    w.File1.SetVisible(true);
    w.File1.SetEnabled(true);
}

void ShowTargets(SetupState& state) {
    VokSetup1& w = state.main();
    for (forms::LineControl* line : {&w.Line1, &w.Line2, &w.Line3, &w.Line4})
        line->SetVisible(true);
    w.Refresh();
    w.LblD.SetVisible(true);
    w.LblD.SetCaption("-->  " + state.DestPath);
    w.LblD.Refresh();
    w.List2.SetVisible(true);
}

// StopCopying ends the disk loop, not the install: the printer settings and program groups still
// follow. After Next, the loop's own condition decides whether another disk is asked for.
enum class PassEnd { Next, StopCopying };

// Steps 17.5 to 17.8: false when the medium could not be read.
bool ScanPass(SetupState& state, QString& failure) {
    // The source is probed before the window changes. A medium that fails later, while it is shown
    // or scanned, is caught below and reported to the caller in the same way.
    if (!SourceReadable(state, failure))
        return false;
    try {
        ShowPass(state);
        state.ProgressPos = 1;
        state.ProgressRowOffset = 0;
        ScanMedia(state, state.SourcePath);
    } catch (const dos::DosError& e) {
        failure = dos::ErrorText(e.number());
        return false;
    }
    ScaleProgress(state);
    ShowTargets(state);
    return true;
}

PassEnd RunDiskPass(SetupState& state) {
    SetHourglass(state);
    state.ProgressStep = 1;
    state.ProgressTotal = 0;
    ClearChassisFileList(state);
    // RunInstallSequence sets the count to 0, so the first pass is number 1 and reads the source
    // as it stands, without asking for a disk.
    state.DiskCount = state.DiskCount + 1;
    bool fromTheSet = false;
    if (state.DiskCount != 1 && !AskForNextDisk(state, fromTheSet))
        return PassEnd::StopCopying;
    QString failure;
    while (!ScanPass(state, failure)) {
        if (!AskAgainForUnreadableSource(state, failure)) {
            // When the first disk is given up nothing has been copied, so the whole install ends.
            // For a later disk, what the earlier ones brought stays and only the copying stops.
            if (state.DiskCount == 1)
                TakeExitPath(state);
            if (fromTheSet)
                LogDiskNotInstalled(state, failure);
            return PassEnd::StopCopying;
        }
        // A scan that broke off may have listed some chassis files already; they must not stand in
        // the list twice after the next try.
        ClearChassisFileList(state);
    }
    // This is the index of the last entry, so 0 already means one file to choose from.
    if (state.ChassisFileLast >= 0)
        ShowChooseFiles(state);
    if (state.ChooseCancelled == -1)
        EndTheProgram(state, 2);
    // The update lists are read from the program directory, so the copy has to come first. Moving
    // there afterwards also takes the current directory off the source before the next disk is
    // asked for.
    CopyMediaPass(state);
    ReadUpdateLists(state, state.DestPath);
    ChangeToDirectory(state, state.DestPath);
    SetArrow(state);
    return PassEnd::Next;
}

// More than one pass needs both an edition other than 1 and exactly "A:\" as the source. A source
// such as "C:\SETUP\" gets a single pass.
void RunDiskLoop(SetupState& state) {
    do {
        if (RunDiskPass(state) == PassEnd::StopCopying)
            return;
    } while (state.Edition != 1 && state.SourcePath == "A:\\");
}

} // namespace

// Callers rely on this not coming back: EndTheProgram leaves by an exception that
// RunInstallToTheEnd turns into exit code 1. The message comes first, while the window is still
// there.
void TakeExitPath(SetupState& state) {
    MsgBox(state,
           QString("VokandWIN") +
               " is not properly installed.  Please re-run setup at a later time to install the "
               "Test Application properly.",
           vbExclamation | vbOKOnly, SetupCaption);
    try {
        state.sys.dos.ChDrive(state.WindowsDrive);
        state.sys.dos.ChDir(DirectoryItself(state.WindowsDir));
    } catch (const dos::DosError&) {
        // The program ends either way; an unreachable Windows directory changes nothing.
    }
    EndTheProgram(state, 1);
}

// The steps build on each other: both paths must be known before the space check and the
// directories, and the directories must exist before the program's settings are written. Those
// settings are written before the first disk is read, so a run stopped in the disk loop has them
// already.
void RunInstallSequence(SetupState& state) {
    state.LineBreak = MakeLineBreak();
    VokSetup1& w = state.main();
    w.FraUZ.SetVisible(false);
    w.SetWindowState(forms::WindowState::Maximized);
    ShowMainWindow(state, SetupCaption);
    GatherStartupFacts(state);
    AskSourcePath(state);
    AskDestPath(state);
    WarnAboutFreeSpace(state);
    MakeTargetDirectories(state);
    state.DiskCount = 0;
    w.PicM.Cls();
    TraceNote(state, 8);
    WriteProgramIni(state);
    TraceNote(state, 9);
    RunDiskLoop(state);
    SetArrow(state);
    WritePrinterSettings(state);
    ShowNotice(state, SetupCaption, "Creating Program Manager Icon...");
    CreateProgramGroups(state);
    // DOS keeps a current directory for each drive. With the two directories on different drives,
    // each drive is left in its own one, and the second call makes the program's drive current.
    ChangeToDirectory(state, state.ChassisDataPath);
    ChangeToDirectory(state, state.DestPath);
    w.Hide();
    RestoreShellWindow(state);
    EndTheProgram(state, 0);
}

namespace {

// The path is added in brackets where the error has one. Error 53 without a path starts with
// "Run-time error '53':" and ends after its text.
QString RunTimeErrorText(const dos::DosError& error) {
    return "Run-time error '" + QString::number(error.number()) + "':\n\n" +
           dos::ErrorText(error.number()) +
           (error.path().isEmpty() ? QString() : " (" + error.path() + ")");
}

RunEnd EndByFailure(SetupState& state, const QString& text) {
    const bool person = state.sys.answers.GetMode() == answers::Answers::Mode::Person;
    // The box and the log get the text with its line breaks. The returned complaint is folded into
    // one line by simplified(), as the session prints it as one line on standard error.
    answers::ShowAndLogFailure(person ? &state.sys.forms : nullptr, state.sys.log, text);
    return {RunEnd::Way::Failure, 0, text.simplified()};
}

} // namespace

// The inner try turns errors into a reported failure. The outer one takes the two ordinary ways
// out, also when they are thrown while the failure box is shown. EndProgram and Unanswered must
// not derive from std::exception, or the inner handler would report them as failures.
RunEnd RunInstallToTheEnd(SetupState& state) {
    try {
        try {
            RunInstallSequence(state);
        } catch (const dos::DosError& e) {
            return EndByFailure(state, RunTimeErrorText(e));
        } catch (const std::exception& e) {
            return EndByFailure(state,
                                "The installer stopped: " + QString::fromLocal8Bit(e.what()));
        }
    } catch (const forms::EndProgram& end) {
        return {RunEnd::Way::ProgramEnd, end.exitCode, QString()};
    } catch (const answers::Unanswered& u) {
        return {RunEnd::Way::Unanswered, 0, u.message};
    }
    return {RunEnd::Way::ProgramEnd, 0, QString()};
}
