// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/Dos.h"
#include "platform/dos/HostFs.h"

#include <cerrno>

namespace dos {

// Gives error numbers their message texts and maps the host's errno values to those numbers. A
// DosError carries number, path and reason, and composes its message once, when it is made.
// Numbers without a text of their own get the general application-defined one.
QString ErrorText(int16_t number) {
    switch (number) {
    case BadFileName:
        return QStringLiteral("Bad file name or number");
    case FileNotFound:
        return QStringLiteral("File not found");
    case DeviceIOError:
        return QStringLiteral("Device I/O error");
    case FileAlreadyExists:
        return QStringLiteral("File already exists");
    case DiskFull:
        return QStringLiteral("Disk full");
    case InputPastEndOfFile:
        return QStringLiteral("Input past end of file");
    case DeviceUnavailable:
        return QStringLiteral("Device unavailable");
    case PermissionDenied:
        return QStringLiteral("Permission denied");
    case DiskNotReady:
        return QStringLiteral("Disk not ready");
    case PathFileAccessError:
        return QStringLiteral("Path/File access error");
    case PathNotFound:
        return QStringLiteral("Path not found");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

// what_ comes from message(), which reads number_ and path_, so both have to be declared before it
// in the class. The reason is kept apart and is not in the message.
DosError::DosError(int16_t number, QString path, QString reason)
    : number_(number), path_(std::move(path)), reason_(std::move(reason)),
      what_(message().toStdString()) {}

QString DosError::message() const {
    if (path_.isEmpty())
        return ErrorText(number_);
    return ErrorText(number_) + QStringLiteral(": ") + path_;
}

namespace host {

// The caller says what a missing name and a denied access mean, as that depends on the operation:
// ENOENT is FileNotFound for a copy's source but PathNotFound for its target. A value not listed,
// such as EIO, becomes DeviceIOError.
int16_t ErrorNumberOf(int err, int16_t whenMissing, int16_t whenDenied) {
    switch (err) {
    case ENOENT:
        return whenMissing;
    case ENOTDIR:
    case ELOOP:
        return PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
        return whenDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DiskFull;
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
        return PathFileAccessError;
    case ENAMETOOLONG:
        return BadFileName;
    default:
        return DeviceIOError;
    }
}

} // namespace host
} // namespace dos
