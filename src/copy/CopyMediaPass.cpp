// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/CopyMediaPass.h"
#include "copy/DiskSpace.h"
#include "copy/FileHelpers.h"
#include "copy/UpdateLists.h"
#include "log/InstallLog.h"
#include "media/ExtractArchive.h"
#include "media/StpChooF.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include <QColor>
#include <QHash>

using text::Left;
using text::Mid;
using text::Right;
using text::UCase;

namespace {

constexpr int RedColourValue = 255; // &H000000FF&
constexpr double FreeSpaceThreshold = 3000;

bool IsOneOf(const QString& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == QLatin1String(n))
            return true;
    return false;
}

bool IsInstallerOwnFile(const QString& upperName) {
    if (IsOneOf(upperName,
                {"SETUP.EXE", "SETVOK.EXE", "SETUP.LST", "SETUPKIT.DL_", "VBRUN300.DL_", "VER.DL_",
                 "SETUP.INI", "SETUP.INS", "SETUP.LID", "SETUP.BMP", "DATA.TAG"}))
        return true;
    for (int i = 1; i <= 16; ++i)
        if (upperName == QString("DATA%1.CAB").arg(i))
            return true;
    for (int i = 1; i <= 5; ++i)
        if (upperName == QString("DATA%1.HDR").arg(i))
            return true;
    return false;
}

// One pass over the disk: the targets of the directory in hand and the name in
// hand, which the copy-error step shows.
struct CopyPass {
    SetupState& state;
    VokSetup1& w;
    QString sourceDir;
    QString programTarget;
    QString chassisTarget;
    QString directoryTarget; // one of the two, by the directory's name
    QString nameInHand;
    QString sourceLine;                    // the directory in hand as List1 has it
    QHash<QString, QString> firstOfName;   // per directory: upper-cased name -> first name
    QHash<QString, QString> firstOfFolder; // upper-cased List1 line -> first line
};

// The program folder's update list is the user's record of every install: a
// medium's file of that name (a medium copied from an installed folder) never
// replaces it, as the update record, held open by the pass, is never replaced.
bool IsProgramUpdateList(const CopyPass& pass, const QString& target, const QString& name) {
    const dos::Dos& dos = pass.state.sys.dos;
    return UCase(name) == "UDLIST.TXT" &&
           UCase(dos.OnDiskPath(WithTrailingSlash(target))) ==
               UCase(dos.OnDiskPath(WithTrailingSlash(pass.state.DestPath)));
}

void CopyInto(CopyPass& pass, const QString& target, const QString& name) {
    pass.nameInHand = name;
    if (IsProgramUpdateList(pass, target, name)) {
        dos::Dos& dos = pass.state.sys.dos;
        pass.state.sys.log.File("copy", dos.OnDiskPath(target + name),
                                dos.OnDiskPath(pass.sourceDir + name), dos::PermissionDenied,
                                "the program folder's update list is never replaced by a "
                                "medium's file of its name");
        throw dos::DosError(dos::PermissionDenied, target + name);
    }
    CopyAndRecord(pass.state, pass.sourceDir, target, name, 1);
}

// Copies keep the medium's read-only attribute; the installer's own copy of an
// archive goes once it is unpacked all the same.
void DeleteUnpackedCopy(SetupState& state, const QString& path) {
    if (PathPresent(state, path)) {
        const uint16_t attributes = state.sys.dos.GetAttr(path);
        if (attributes & dos::ReadOnly)
            state.sys.dos.SetAttr(path, attributes & ~(dos::ReadOnly | dos::Directory));
    }
    DeleteIfPresent(state, path);
}

// The copied archive is deleted whatever the unpacking did.
void UnpackIn(CopyPass& pass, const QString& target, const QString& name) {
    ExtractArchive(pass.state, target + name, target, "*.*");
    DeleteUnpackedCopy(pass.state, target + name);
}

void CopyAndUnpack(CopyPass& pass, const QString& target, const QString& name) {
    CopyInto(pass, target, name);
    UnpackIn(pass, target, name);
}

bool IsFixedChassisArchive(const QString& upperName) {
    return upperName == "A-DEFRIG.CHC" || upperName == "C-XXX.CHC";
}

bool IsKeptSettingsFile(const QString& name) {
    return IsOneOf(name, {"printers.adj", "hircol.adj", "plzoom.adj", "plbrzoom.adj"});
}

void ApplyRootRules(CopyPass& pass, const QString& name) {
    const QString upper = UCase(name);
    const QString prefix = Left(upper, 2);
    if (IsOneOf(prefix, {"CH", "AC", "ME", "CA", "TI"})) {
        const bool memo = UCase(Mid(pass.sourceDir + name, 4, 4)) == "MEMO";
        CopyInto(pass, memo ? pass.programTarget : pass.chassisTarget, name);
    } else if (IsOneOf(prefix, {"C-", "A-"})) {
        if (Right(upper, 3) != "CHC")
            CopyInto(pass, pass.chassisTarget, name);
        else if (IsFixedChassisArchive(upper) || IsChassisFileChosen(pass.state, name))
            CopyAndUnpack(pass, pass.chassisTarget, name);
    } else if (IsOneOf(prefix, {"B-", "F-", "D-"})) {
        CopyAndUnpack(pass, pass.programTarget, name);
    } else if (IsOneOf(prefix, {"SE", "VB", "VE", "DA"})) {
        if (!IsInstallerOwnFile(UCase(text::Trim(name))))
            CopyInto(pass, pass.programTarget, name);
    } else if (IsOneOf(prefix, {"_I", "_S", "_U"})) {
        // the installer's own compressed files stay on the disk
    } else if (!(IsKeptSettingsFile(name) && PathPresent(pass.state, pass.programTarget + name))) {
        CopyInto(pass, pass.programTarget, name);
    }
}

bool IsChassisDirectory(const QString& relativePath) {
    return IsOneOf(UCase(Left(relativePath, 2)), {"CA", "CH", "AC"});
}

bool IsSkippedDirectory(const QString& relativePath) {
    return IsOneOf(UCase(Left(relativePath, 7)), {"LINTOKW", "DULKAW", "DULKAW\\", "OMVW"});
}

// Closes the record, names the failure and, on a nearly full drive, asks whether
// to go on. True to go on; the record is then open again for appending.
bool CopyErrorStep(CopyPass& pass) {
    SetupState& state = pass.state;
    CloseUpdateRecord(state);
    MsgBox(state, "Error in copying file: " + pass.nameInHand, vbOKOnly);
    const double free = GetDiskSpaceFree(state, state.DestDrive);
    if (free < FreeSpaceThreshold) {
        const QString question = "Free Space on " + state.DestDrive + " : " +
                                 text::Str(text::RoundHalfEven(free)) + state.LineBreak +
                                 "Continue = Yes" + state.LineBreak +
                                 "Do not continue installation = NO";
        if (MsgBox(state, question, vbYesNo | vbQuestion, "Free Space") == vbNo)
            return false;
    }
    OpenUpdateRecord(state, true);
    return true;
}

// A directory that cannot be listed (medium removed, unreadable) is never taken
// for an empty one.
bool ListDirectory(CopyPass& pass, const QString& directory) {
    try {
        pass.w.File1.SetPath(directory);
        return (pass.state.sys.dos.GetAttr(directory) & dos::Directory) != 0;
    } catch (const dos::DosError&) {
        return false;
    }
}

enum class Listed { Yes, SkipDirectory, EndPass };

// A directory that cannot be listed goes to the copy-error step, named.
Listed ListOrReport(CopyPass& pass, const QString& directory) {
    if (ListDirectory(pass, directory))
        return Listed::Yes;
    pass.nameInHand = directory;
    const bool goOn = CopyErrorStep(pass);
    pass.nameInHand.clear();
    return goOn ? Listed::SkipDirectory : Listed::EndPass;
}

// The media scan left the file out (a link that leaves the medium) and named it.
bool IsLeftOutOfMedium(const CopyPass& pass, const QString& name) {
    return !pass.state.LeftOutOfMedium.isEmpty() &&
           pass.state.LeftOutOfMedium.contains(WithTrailingSlash(pass.sourceLine) + name);
}

QString TwinReason(const QString& first, const QString& what) {
    return "the same DOS name as " + first + ", which comes first and is the one installed" + what;
}

// Names that are one DOS name on a medium that tells case apart (FOO.DAT,
// Foo.Dat): the first in listing order is installed, each later one is not.
// The first's path when the name is a later twin, else empty.
QString EarlierCaseTwin(QHash<QString, QString>& firstOf, const QString& key, const QString& path) {
    const QString upper = UCase(key);
    if (const auto first = firstOf.constFind(upper); first != firstOf.cend())
        return *first;
    firstOf.insert(upper, path);
    return QString();
}

// A later case twin goes through the copy-error step, logged with the reason.
bool ReportCaseTwin(CopyPass& pass, const QString& target, const QString& source,
                    const QString& reason) {
    dos::Dos& dos = pass.state.sys.dos;
    pass.state.sys.log.File("copy", dos.OnDiskPath(target), dos.OnDiskPath(source),
                            dos::FileAlreadyExists, reason);
    return CopyErrorStep(pass);
}

// One file by the rules; a later case twin goes to the copy-error step at
// once. False when the pass is to end at once.
bool CopyOneFile(CopyPass& pass, const QString& name, bool root) {
    if (const QString first = EarlierCaseTwin(pass.firstOfName, name, pass.sourceDir + name);
        !first.isEmpty()) {
        pass.nameInHand = name;
        return ReportCaseTwin(pass, pass.directoryTarget + name, pass.sourceDir + name,
                              TwinReason(pass.state.sys.dos.OnDiskPath(first), QString()));
    }
    try {
        if (root)
            ApplyRootRules(pass, name);
        else
            CopyInto(pass, pass.directoryTarget, name);
    } catch (const dos::DosError&) {
        return CopyErrorStep(pass);
    }
    return true;
}

bool IsSkippedName(const QString& name) {
    return IsOneOf(UCase(name), {"AUTORUN.INF", "VOKSETUP.EXE"});
}

// Below the root every file the listing holds is copied into the directory's
// target, in the listing's order: the DOS layer copies them ahead on worker
// threads while each one is named, shown and recorded here at its turn.
class CopiesAhead {
  public:
    CopiesAhead(CopyPass& pass, bool root) : dos_(pass.state.sys.dos) {
        if (root)
            return;
        QStringList names;
        for (int i = 0; i < pass.w.File1.ListCount(); ++i)
            if (!IsSkippedName(pass.w.File1.List(i)) &&
                !IsLeftOutOfMedium(pass, pass.w.File1.List(i)))
                names.append(pass.w.File1.List(i));
        dos_.StartCopyAhead(pass.sourceDir, names, pass.directoryTarget);
    }
    ~CopiesAhead() { dos_.StopCopyAhead(); }
    CopiesAhead(const CopiesAhead&) = delete;
    CopiesAhead& operator=(const CopiesAhead&) = delete;

  private:
    dos::Dos& dos_;
};

bool CopyFiles(CopyPass& pass, bool root) {
    VokSetup1& w = pass.w;
    const CopiesAhead ahead(pass, root);
    for (int i = 0; i < w.File1.ListCount(); ++i) {
        w.File1.SetListIndex(i);
        const QString name = w.File1.List(i);
        w.LblFile.SetCaption(UCase(name));
        w.LblFile.Refresh();
        if (IsSkippedName(name) || IsLeftOutOfMedium(pass, name))
            continue;
        if (!CopyOneFile(pass, name, root))
            return false;
        pass.nameInHand.clear();
        StepProgress(pass.state);
        PumpEvents(pass.state, name);
    }
    return true;
}

// One line of List1. False when the pass is to end at once.
bool CopyDirectory(CopyPass& pass, int line) {
    SetupState& state = pass.state;
    VokSetup1& w = pass.w;
    w.List1.SetListIndex(line);
    w.List1.Refresh();
    const QString directory = w.List1.List(line);
    const QString relative = RelativeToSource(state, directory);
    if (IsSkippedDirectory(relative))
        return true;
    pass.programTarget = WithTrailingSlash(WithTrailingSlash(state.DestPath) + relative);
    pass.chassisTarget = WithTrailingSlash(WithTrailingSlash(state.ChassisDataPath) + relative);
    pass.directoryTarget = IsChassisDirectory(relative) ? pass.chassisTarget : pass.programTarget;
    if (const QString first = EarlierCaseTwin(pass.firstOfFolder, directory, directory);
        !first.isEmpty()) {
        pass.nameInHand = directory;
        const bool goOn = ReportCaseTwin(
            pass, WithoutTrailingSlash(pass.directoryTarget), directory,
            TwinReason(state.sys.dos.OnDiskPath(first), "; nothing in it is copied"));
        pass.nameInHand.clear();
        return goOn;
    }
    if (const Listed listed = ListOrReport(pass, directory); listed != Listed::Yes)
        return listed == Listed::SkipDirectory;
    const QString& target = pass.directoryTarget;
    if (MakeDestDirs(state, target) != -1)
        return CopyErrorStep(pass); // after Yes: on with the next directory
    w.List2.AddItem(target);
    w.List2.SetListIndex(w.List2.ListCount() - 1);
    w.List2.Refresh();
    // Creating the target made folders only, which the file list never shows:
    // the listing read above still stands.
    pass.sourceDir = WithTrailingSlash(w.File1.Path());
    pass.sourceLine = directory;
    pass.firstOfName.clear();
    return CopyFiles(pass, relative.isEmpty());
}

} // namespace

void CopyMediaPass(SetupState& state) {
    VokSetup1& w = state.main();
    state.ProgressPos = 1;
    state.ProgressRowOffset = 0;
    w.PicM.SetDrawColor(
        QColor(RedColourValue & 0xff, (RedColourValue >> 8) & 0xff, (RedColourValue >> 16) & 0xff));
    OpenUpdateRecord(state);
    CopyPass pass{state, w, {}, {}, {}, {}, {}, {}, {}, {}};
    for (int line = 0; line < w.List1.ListCount(); ++line)
        if (!CopyDirectory(pass, line))
            return;
    while (state.ProgressPos <= state.ProgressTotal && state.ProgressPos != 1)
        StepProgress(state);
    CloseUpdateRecord(state);
}
