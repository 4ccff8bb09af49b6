// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host file-system calls behind the DOS layer (POSIX), with host paths as
// byte strings in the file system's own encoding.
#include "platform/dos/ContentHash.h"
#include <QString>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace dos::host {

std::string Encode(const QString& hostPath);
QString Decode(const std::string& hostPath);
std::string Join(const std::string& folder, const std::string& name);
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);

// The error number for an errno: whenMissing for ENOENT (53 for the file itself,
// 76 for a folder on the way), whenDenied for EACCES/EPERM/EROFS.
int16_t ErrorNumberOf(int err, int16_t whenMissing, int16_t whenDenied);

// Writes all of data to fd; on failure errno holds the reason.
bool WriteAll(int fd, const char* data, size_t size);

bool StatFollow(const std::string& path, struct stat& st); // errno set on failure
bool StatNoFollow(const std::string& path, struct stat& st);
bool IsDirectory(const std::string& path);

// The attributes as Wine reports them (directory/archive, read-only from the
// write bits, hidden/system from user.DOSATTRIB, else hidden for a leading dot).
uint16_t AttributesOf(const std::string& path, const struct stat& st);
// Hidden and system alone (the part the permission bits cannot hold).
uint16_t HiddenSystemOf(const std::string& path);
std::optional<uint16_t> ReadDosAttrib(const std::string& path);
bool WriteDosAttrib(const std::string& path, uint16_t value); // errno set on failure
bool IsReadOnly(const struct stat& st);

// ---- Files written whole ------------------------------------------------------
// Every file the layer writes anew (copies, unpacked members, text files that
// replace when closed) is written beside its target and takes the target's
// place only when it is complete, so that an abrupt end - a kill, a full disk -
// leaves the old file, the whole new one or, for a target that did not exist,
// nothing; never a cut-off file.
//
//  1. The data go to an unnamed file in the target's folder (O_TMPFILE): a kill
//     while writing leaves nothing behind.
//  2. A target that does not exist: the file is linked under the target's name.
//  3. An existing target: the file is linked under a leftover name beside it,
//     exchanged with the target in one step (renameat2 RENAME_EXCHANGE), and the
//     leftover name, which then holds the old file, is unlinked. A rename over
//     an existing file is avoided where the exchange works, because ext4 flushes
//     the new file's data to disk inside such a rename.
//  Where the file system has no unnamed files the data go to a leftover name
//  from the start; where it cannot exchange, the leftover name is renamed over
//  the target.
//
// Leftover names are hidden and say whose they are:
//     "." + kLeftoverMark + <process id, hex> + "-" + <counter, hex> + ".tmp"
// for example ".~vok-1a2b-7.tmp". A leftover name only lives between two of the
// steps above; after a kill the next run that writes into the folder removes
// the names whose process is gone (RemoveLeftovers; the DOS layer does it once
// a run for each folder, before the first file is put in place there).
//
// The calls that give a written file a name are linkat (steps 2 and 3),
// renameat2 (step 3), and rename where the exchange does not work; nothing is
// written into a named file. Text files opened for Output without
// replaceWhenClosed, or for Append (the update record), are the exception:
// they are written in place, line by line, as the runtime writes them.
inline constexpr const char* kLeftoverMark = "~vok-";

// A new leftover name in folder, unique within the process.
std::string LeftoverNameIn(const std::string& folder);
// The process a leftover name belongs to; 0 for a name of another form.
pid_t LeftoverOwner(const std::string& name);
// Removes the leftover names in folder whose process no longer runs; the names
// removed are added to removed.
void RemoveLeftovers(const std::string& folder, std::vector<std::string>* removed = nullptr);

class PendingFile {
  public:
    // Opens the file for target (a host path whose folder exists); mode as for
    // open(2), the umask applied. error() tells whether that worked. With
    // unnamedOnly, a file system without unnamed files is an error (57) rather
    // than a file under a leftover name.
    explicit PendingFile(std::string target, mode_t mode = 0666, bool unnamedOnly = false);
    ~PendingFile(); // a file not put in place is discarded
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    // Another name in the same folder, before the file is put in place.
    void SetTarget(std::string target) { target_ = std::move(target); }
    // 0, or the error number of the first thing that failed (opening, writing).
    // A file that failed once is never put in place.
    int16_t error() const { return error_; }
    // Writes all of data; 0 or the error number (61 for a full disk).
    int16_t Write(const char* data, size_t size);
    // Records a failure found by the caller (a read error, a bad CRC).
    void Fail(int16_t error);
    // The content hash of what was written so far (Write feeds it, and so does
    // a copy into the file).
    ContentHash& Hash() { return hash_; }
    // Makes PutInPlace flush the data to the disk (fsync, checked) before the
    // file takes its name, and the folder after: for the files whose loss on
    // a crash of the machine loses more than the file (settings, lists).
    void SetDurable() { durable_ = true; }
    // Closes the file and gives it the target's name, replacing an existing
    // target whole (steps 2 and 3 above). 0 or the error number; after a
    // failure the target is as it was and nothing is left beside it. With
    // onlyIfAbsent, a name standing there is left alone and kTargetStanding
    // returned: the file stays open, to be put in place again.
    int16_t PutInPlace(bool onlyIfAbsent = false);
    void Discard();

  private:
    int Link(const std::string& name); // errno set on failure
    int16_t ReplaceExisting();
    int16_t PutInPlaceNow(bool onlyIfAbsent);
    int16_t CloseNamed();

    std::string target_;
    std::string leftover_; // the file's leftover name while it has one
    int fd_ = -1;
    int16_t error_ = 0;
    bool durable_ = false;
    ContentHash hash_;
};

// Copies source onto target through a PendingFile; keeps the source's mtime,
// its read-only state and its hidden/system attribute. Returns 0 or the error
// number.
// opened is the source's stat as it was opened (its time, for the caller).
// A source that changed while it was copied - its size, its modification or
// change time, or another file put in its name - gives kSourceChanged, and the
// copy is not put in place. afterData, where given, is called with the source
// once the data are written, before that check. A source that is not a regular
// file (a named pipe, a device) is never read: 75.
inline constexpr int16_t kSourceChanged = -1;
// A target put in place only if absent, where a name stands.
inline constexpr int16_t kTargetStanding = -3;
bool SourceChangedSince(int fd, const std::string& source, const struct stat& opened);
// contentHash, where given, receives the copy's content hash.
// onlyIfAbsent as for PendingFile::PutInPlace (the copy is then discarded).
int16_t CopyReplacing(const std::string& source, const std::string& target, struct stat& opened,
                      const std::function<void(const std::string&)>& afterData = {},
                      std::string* contentHash = nullptr, bool onlyIfAbsent = false);

// A copy that can be stopped: it goes in chunks and looks at stop between
// them, so that a stop never waits for a whole file; afterChunk, where given,
// is told the bytes of each chunk written (a test's look at the pace).
inline constexpr int16_t kStopped = -2;
inline constexpr size_t kPacedChunk = 64 << 10;
struct CopyPace {
    const std::atomic<bool>* stop = nullptr;
    std::function<void(int64_t bytes)> afterChunk;
};

// CopyReplacing in two halves. The first, safe on any thread, names nothing:
// the source is opened, copied into an unnamed file in folder and stamped
// (kStopped, and no file, when pace's stop came first).
// The second puts that file in place under target (a name in folder). The
// content hash is made on the worker while the bytes pass.
struct PreparedCopy {
    std::string source;
    std::string folder;
    std::unique_ptr<PendingFile> file; // none when error is set
    std::string contentHash;           // the file's, made on the worker as well
    struct stat opened {};
    int16_t error = 0;
    std::function<void(const std::string&)> afterData; // as for CopyReplacing
    CopyPace pace;
};
void PrepareCopy(PreparedCopy& copy);
int16_t PutPreparedInPlace(PreparedCopy& copy, const std::string& target,
                           bool onlyIfAbsent = false);
// Reads the process's umask once, before threads that create files start (the
// read sets it for a moment).
void KnowUmask();

bool SameTime(const timespec& a, const timespec& b);
timespec Now();

} // namespace dos::host
