// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/NotInstalled.h"

#include "frontend/ExitCodes.h"
#include <variant>

namespace frontend {

// Follows the install log and keeps account of what the run did not install. Watch hands each
// event to Count, which lists a path when its file event fails and takes it off again when a later
// copy or unpack of it succeeds; unreadable disks stay listed. FinalCode and Line turn what
// remains into the exit code and the closing sentence. A failed delete does not count, as no file
// is missing through it.
bool IsNotInstalledEvent(const installlog::LogEvent& event) {
    const auto* file = std::get_if<installlog::FileEvent>(&event);
    return file && file->Failed() && file->op != QStringLiteral("delete");
}

void NotInstalledFiles::Watch(installlog::InstallLog& log) {
    // The callback holds this, so the object must stay alive and in place while the log can still
    // report events.
    log.Watch([this](const installlog::LogEvent& event) { Count(event); });
}

namespace {

// DOS paths name one file whatever their case.
qsizetype IndexOf(const QStringList& paths, const QString& path) {
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (paths[i].compare(path, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool InstallsItsPath(const installlog::FileEvent& file) {
    return !file.Failed() &&
           (file.op == QStringLiteral("copy") || file.op == QStringLiteral("unpack"));
}

} // namespace

QString DiskNotInstalled(const installlog::DiskEvent& disk) {
    return QStringLiteral("the disk %1 in %2 was not installed (it cannot be read: %3)")
        .arg(disk.host, disk.drive, disk.reason);
}

void NotInstalledFiles::Count(const installlog::LogEvent& event) {
    if (const auto* disk = std::get_if<installlog::DiskEvent>(&event)) {
        disks_ << DiskNotInstalled(*disk);
        return;
    }
    if (const auto* left = std::get_if<installlog::LeftOutEvent>(&event)) {
        // A left-out file counts only when the onDamagedMedium_ test is set and confirms its path;
        // other left-out files are passed over.
        if (onDamagedMedium_ && onDamagedMedium_(left->path) && IndexOf(paths_, left->path) < 0)
            paths_ << left->path;
        return;
    }
    const auto* file = std::get_if<installlog::FileEvent>(&event);
    if (!file)
        return;
    // A failed copy of "C:\KD\A.DLL" adds the path once, a second failure changes nothing, and a
    // later success for "c:\kd\a.dll" removes it.
    const qsizetype known = IndexOf(paths_, file->path);
    if (IsNotInstalledEvent(event) && known < 0)
        paths_ << file->path;
    else if (InstallsItsPath(*file) && known >= 0)
        paths_.removeAt(known);
}

int NotInstalledFiles::FinalCode(int code) const {
    // Only the normal end is replaced: a cancelled run keeps code 2 even with files listed.
    return code == ExitNormal && any() ? ExitNotAllInstalled : code;
}

QString NotInstalledFiles::Line() const {
    QStringList parts = disks_;
    if (!paths_.isEmpty())
        parts << QStringLiteral("%1 %2 not installed: %3")
                     .arg(paths_.size())
                     .arg(paths_.size() == 1 ? QStringLiteral("file was")
                                             : QStringLiteral("files were"))
                     .arg(paths_.join(QStringLiteral(", ")));
    return QStringLiteral("the run ended, but ") + parts.join(QStringLiteral("; "));
}

} // namespace frontend
