// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/DiskSpace.h"
#include "copy/FileHelpers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include <cstdint>
#include <limits>

namespace {

// Numbers as "&" joins them into a text: no leading blank.
QString Joined(double value) {
    return text::LTrim(text::Str(value));
}

// \\SERVER\SHARE...: the root up to and including the backslash after the share.
bool ShareRootOf(const QString& text, QString& root) {
    if (text::Mid(text, 2, 1) != "\\")
        return false;
    // Positions count from 1. A result below 4 means no further backslash (0) or an empty server
    // name (3); a backslash at the very end means no share follows.
    const int afterServer = text::InStr(3, text, "\\");
    if (afterServer < 4 || afterServer == text.size())
        return false;
    if (text::Mid(text, afterServer + 1, 1) == "\\")
        return false;
    // For \\SRV\DATA\X the backslash after the server is at 6 and the one after the share at 11,
    // so the root is the first 11 characters, \\SRV\DATA\. Without the later backslash one is
    // appended.
    const int afterShare = text::InStr(afterServer + 1, text, "\\");
    root = afterShare == 0 ? text + "\\" : text::Left(text, afterShare);
    return true;
}

// Takes a lone character as a drive letter, or anything with a colon in second place: both "C" and
// "C:" give "C:\". An empty text is refused.
bool LetterRootOf(const QString& text, QString& root) {
    if (text.size() == 1) {
        root = text + ":\\";
        return true;
    }
    if (text.size() > 1 && text::Mid(text, 2, 1) == ":") {
        root = text::Left(text, 2) + "\\";
        return true;
    }
    return false;
}

// bytes per sector times sectors per cluster as 32-bit signed integers, then
// times the free clusters in double; false when the 32-bit product overflows.
bool FreeBytesOf(const dos::DiskFreeSpace& space, double& bytes) {
    // The product is formed in 64 bits so that the limit can be tested before narrowing. 512 * 64
    // = 32768 passes; 65536 * 32768 = 2147483648 is one past the limit and is refused.
    const int64_t clusterBytes =
        static_cast<int64_t>(space.bytesPerSector) * static_cast<int64_t>(space.sectorsPerCluster);
    if (clusterBytes > std::numeric_limits<int32_t>::max())
        return false;
    bytes = static_cast<double>(static_cast<int32_t>(clusterBytes)) *
            static_cast<double>(space.freeClusters);
    return true;
}

// Each level is made (a folder already there is no error) and entered in turn.
bool MakeLevel(SetupState& state, const QString& level) {
    dos::Dos& dos = state.sys.dos;
    try {
        dos.MkDir(level);
        state.sys.log.File("mkdir", dos.OnDiskPath(level));
    } catch (const dos::DosError& e) {
        // This error is what an existing folder gives, so it is let through and ChDir below
        // decides whether the level can really be entered. Other errors are logged with their
        // number and end the attempt.
        if (e.number() != dos::PathFileAccessError) {
            state.sys.log.File("mkdir", dos.OnDiskPath(level), QString(), e.number());
            return false;
        }
    }
    try {
        dos.ChDir(level);
    } catch (const dos::DosError&) {
        return false;
    }
    return true;
}

// Changes the current drive and folder as it goes and does not put them back.
bool MakeAllLevels(SetupState& state, const QString& path) {
    dos::Dos& dos = state.sys.dos;
    try {
        dos.ChDrive(path);
    } catch (const dos::DosError&) {
        return false;
    }
    try {
        // A failure to enter the root is ignored; the walk below decides the outcome.
        dos.ChDir("\\");
    } catch (const dos::DosError&) {
    }
    // Positions are 16-bit; a text they cannot walk is refused.
    if (path.size() >= std::numeric_limits<int16_t>::max())
        return false;
    return text::WalkPathComponents(
        path, [&state](const QString& level) { return MakeLevel(state, level); });
}

} // namespace

// Chooses the form by where the first backslash stands: 1 for a share, 3 for a drive path, none or
// later for a bare letter. "C:\VOK" gives "c:\", while "AB\X" is refused for lack of a colon. The
// caller's root is written only on success.
bool DriveRootOf(QString text, QString& root) {
    const int firstBackslash = text::InStr(text, "\\");
    QString found;
    bool accepted = false;
    if (firstBackslash == 1)
        accepted = ShareRootOf(text, found);
    else if (firstBackslash == 2)
        accepted = false;
    else if (firstBackslash == 3) {
        accepted = text::Mid(text, 2, 1) == ":";
        found = text::Left(text, 3);
    } else
        accepted = LetterRootOf(text, found);
    if (accepted)
        root = text::LCase(found);
    return accepted;
}

// Returns the free bytes, or -1 when the root is refused, the query fails or the cluster size
// overflows. A caller that compares with a minimum, as CopyErrorStep does, therefore treats an
// unknown amount as too little.
double GetDiskSpaceFree(SetupState& state, QString drive) {
    double result = -1;
    TraceNote(state, "GetDiskSpaceFree Begin:  " + drive);
    QString root;
    if (!DriveRootOf(drive, root)) {
        TraceNote(state, "GetDiskSpaceFree End:  " + drive);
        return result;
    }
    TraceNote(state, "GetDiskFreeSpace Function Begin:  " + root);
    dos::DiskFreeSpace space;
    bool answered = false;
    int error = 0;
    try {
        answered = state.sys.dos.GetDiskFreeSpace(root, space);
    } catch (const dos::DosError& e) {
        error = e.number();
    }
    TraceNote(state, "GetDiskFreeSpace Function End:  " + root + " Err " + QString::number(error));
    // Both tests are needed: the query can fail by throwing or by returning false, and in either
    // case the structure is not used.
    if (error == 0 && answered) {
        TraceNote(state, "lBytes " + QString::number(space.bytesPerSector) + " * lSect " +
                             QString::number(space.sectorsPerCluster) + " * lClust " +
                             QString::number(space.freeClusters));
        double bytes = 0;
        if (FreeBytesOf(space, bytes))
            result = bytes;
    }
    TraceNote(state, "dDSF = " + Joined(result));
    TraceNote(state, "GetDiskSpaceFree End:  " + root);
    return result;
}

// Returns -1 for success and 0 for failure, and CopyDirectory compares with exactly -1. On failure
// the user has already been told, and folders made before the failing level stay.
int16_t MakeDestDirs(SetupState& state, QString path) {
    SetHourglass(state);
    if (!path.endsWith(u'\\'))
        path += u'\\';
    if (!MakeAllLevels(state, path)) {
        MsgBox(state, "Error While Attempting to Create Directories on Destination Drive.",
               vbOKOnly | vbExclamation, "SETUP");
        // Both ways out restore the pointer that was set to the hourglass on entry.
        SetDefaultPointer(state);
        return 0;
    }
    SetDefaultPointer(state);
    return -1;
}
