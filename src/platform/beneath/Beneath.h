// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folders of the host walked and changed by handle: a folder is opened below
// another one name at a time, never through a symbolic link, and what is done
// inside it (facts, reading, removing, listing) goes through its handle, so a
// link put anywhere on the way cannot lead outside. Errors are errno values.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

namespace beneath {

// An open folder; shared by whoever looks inside it, closed with the last owner.
class Folder {
  public:
    Folder() = default;
    explicit Folder(int fd);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};
using FolderPtr = std::shared_ptr<const Folder>;

// The folder at an absolute host path, links on the way followed: the place
// everything else is found below (a drive's folder). Null with error set when
// it cannot be opened.
FolderPtr OpenAnchor(const QString& hostPath, int& error);

// The folder name inside parent (one name, no '/'), not through a link: ELOOP
// when name is a link, ENOTDIR when it is something else, ENOENT when missing.
FolderPtr OpenChild(const Folder& parent, const QByteArray& name, int& error);

// Several names down at once (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
// where the kernel has it, else one name at a time). On failure, failedAt is
// the index of the name that could not be opened and error why.
FolderPtr OpenBelow(const Folder& parent, const std::vector<QByteArray>& names, int& error,
                    size_t& failedAt);

enum class Kind { Missing, File, Folder, Link, Other };

struct Facts {
    Kind kind = Kind::Missing;
    qint64 size = 0;
    qint64 modifiedMs = 0; // milliseconds since 1970 UTC
    int error = 0;         // set (and kind Missing) when the facts cannot be had; ENOENT: not there
};

// What name inside the folder is, not following a link.
Facts FactsOf(const Folder& folder, const QByteArray& name);

// The XXH3-128 hash of the regular file name inside folder, as 32 lower-case
// hex digits, read without following a link and without waiting on a FIFO.
// Empty with error set when it cannot be read. With size (what FactsOf just
// said), no more than size bytes are read and the file's type is taken as told.
QByteArray Xxh128Of(const Folder& folder, const QByteArray& name, int& error, qint64 size = -1);
// The same over bytes in memory.
QByteArray Xxh128Of(const QByteArray& bytes);

// The whole content of the regular file name inside folder, at most cap
// bytes; false with error set (EFBIG past the cap, EINVAL not a regular file).
bool ReadFile(const Folder& folder, const QByteArray& name, qint64 cap, QByteArray& content,
              int& error);

// Removes a file, or a link itself, inside the folder: 0 or errno.
int RemoveFile(const Folder& folder, const QByteArray& name);
// Removes an empty folder inside the folder: 0 or errno.
int RemoveFolder(const Folder& folder, const QByteArray& name);

// The names in the folder, "." and ".." left out; false with error set.
bool Names(const Folder& folder, std::vector<QByteArray>& names, int& error);

// The name in the folder spelled as on disk that equals name without regard to
// case; empty when there is none.
QByteArray NameWithoutCase(const Folder& folder, const QByteArray& name);

// Gives the calling thread a descriptor table of its own (a copy, so the
// folders open now stay open in it): threads that open and close many files
// at once then no longer wait on each other for the shared table's lock.
void OwnDescriptorTable();

// The system's text for an error number.
QString ErrorText(int error);

} // namespace beneath
