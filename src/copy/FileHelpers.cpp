// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/FileHelpers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"

bool PathPresent(SetupState& state, const QString& path) {
    if (path.isEmpty())
        return false;
    try {
        state.sys.dos.GetAttr(path);
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

void DeleteIfPresent(SetupState& state, const QString& path) {
    if (!PathPresent(state, path))
        return;
    const QString onDisk = state.sys.dos.OnDiskPath(path);
    try {
        state.sys.dos.Kill(path);
        state.sys.log.File("delete", onDisk);
    } catch (const dos::DosError& e) {
        state.sys.log.File("delete", onDisk, QString(), e.number());
        throw;
    }
}

QString WithTrailingSlash(const QString& path) {
    return path.endsWith('\\') ? path : path + '\\';
}

QString WithoutTrailingSlash(const QString& path) {
    return path.endsWith('\\') ? path.left(path.size() - 1) : path;
}

QString RelativeToSource(const SetupState& state, const QString& path) {
    return text::Mid(path, static_cast<int>(state.SourcePath.size()) + 1);
}

namespace {

QString DateStamp(const QDate& date) {
    return QString::number(date.year()) + QString::number(date.month()).rightJustified(2, '0') +
           QString::number(date.day()).rightJustified(2, '0');
}

// A read-only target is made writable only when it is plainly read-only
// (with or without the archive bit); hidden or system targets stay as they are.
bool ClearPlainReadOnly(SetupState& state, const QString& target) {
    uint16_t attributes = 0;
    try {
        attributes = state.sys.dos.GetAttr(target);
    } catch (const dos::DosError&) {
        return false; // no target
    }
    if (attributes != dos::ReadOnly && attributes != (dos::ReadOnly | dos::Archive))
        return false;
    state.sys.dos.SetAttr(target, dos::Normal);
    return true;
}

// The copy is tried first; only a refused target has its attributes looked at,
// which gives what clearing them beforehand gives, without a look-up per file.
QDate CopyOver(SetupState& state, const QString& source, const QString& target,
               dos::Dos::CopySpellings& onDisk) {
    try {
        return state.sys.dos.FileCopy(source, target, onDisk).date();
    } catch (const dos::DosError& e) {
        // A refusal with a reason (the target is the source itself) is no
        // read-only target: its attributes stay.
        if (e.number() != dos::PermissionDenied || !e.reason().isEmpty() ||
            !ClearPlainReadOnly(state, target))
            throw;
    }
    return state.sys.dos.FileCopy(source, target, onDisk).date();
}

} // namespace

QString FileDateStamp(SetupState& state, const QString& path) {
    return DateStamp(state.sys.dos.FileDateTime(path).date());
}

void CopyAndRecord(SetupState& state, const QString& sourceDir, const QString& targetDir,
                   const QString& name, int16_t recordFlag) {
    const QString source = sourceDir + name;
    const QString target = targetDir + name;
    QDate modified;
    dos::Dos::CopySpellings onDisk;
    try {
        modified = CopyOver(state, source, target, onDisk);
    } catch (const dos::DosError& e) {
        state.sys.log.File("copy", state.sys.dos.OnDiskPath(target),
                           state.sys.dos.OnDiskPath(source), e.number(), e.reason());
        throw;
    }
    installlog::FileEvent copied{"copy", onDisk.target, onDisk.source};
    // What the copy wrote is known: the manifest records it without reading
    // the file again.
    if (!onDisk.contentHash.isEmpty())
        copied.written = installlog::FileEvent::Written{onDisk.facts.size, onDisk.facts.modifiedMs,
                                                        onDisk.contentHash};
    state.sys.log.Add(copied);
    // The record holds the date of the media file, which the copy kept.
    if (recordFlag == 1 && state.UpdateRecord && state.UpdateRecord->IsOpen())
        state.UpdateRecord->WriteLines({name, DateStamp(modified), "-"});
}
