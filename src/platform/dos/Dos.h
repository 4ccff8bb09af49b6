// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DOS layer: drive letters mapped onto host folders, DOS paths resolved
// case-insensitively, listings, attributes, copies, directories, the current
// drive with a current directory per drive, sequential text files in the ANSI
// code page, free space and the Windows facts. Failures raise DosError carrying
// the runtime's error numbers.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dos {
namespace host {
class PendingFile; // HostFs.h
}

enum ErrorNumber : int16_t {
    BadFileName = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    DeviceIOError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

// The runtime's text for an error number ("File not found").
QString ErrorText(int16_t number);

class DosError : public std::exception {
  public:
    DosError(int16_t number, QString path, QString reason = QString());
    int16_t number() const { return number_; }
    const QString& path() const { return path_; }
    // What went wrong in words, where the number alone does not say it.
    const QString& reason() const { return reason_; }
    QString message() const; // e.g. "File not found: C:\X"
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    int16_t number_;
    QString path_;
    QString reason_;
    std::string what_;
};

enum Attribute : uint16_t {
    Normal = 0,
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    Volume = 8,
    Directory = 16,
    Archive = 32,
};

struct DiskFreeSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};

// A sequential text file opened through the layer (Open ... For Output / Append /
// Input). Lines are written in the layer's code page, each ended by CR LF.
class TextFile {
  public:
    virtual ~TextFile() = default;
    // Print #n, line: written through at once; 61 (disk full) or 57 when it fails.
    virtual void WriteLine(const QString& line) = 0;
    // Several lines written together, in one write to the file.
    virtual void WriteLines(const QStringList& lines) = 0;
    virtual QString ReadLine() = 0; // Line Input #n; 62 past the end
    virtual bool AtEnd() = 0;       // EOF(n)
    // Flushes and closes; a write failure raises 61 (disk full) or 57. Closing
    // twice does nothing. A file opened with replaceWhenClosed takes the place of
    // the old one only here, after every line was written.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

enum class OpenMode { Output, Append, Input };

struct Drive {
    QString hostFolder; // empty: unmapped
    QString currentDir; // "\" or "\A\B", no trailing backslash below the root
};

class Dos {
  public:
    Dos();
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // ---- drive table -------------------------------------------------------
    // Maps letter (A-Z, any case) onto hostFolder; a folder that does not exist
    // makes a drive without a medium (not ready).
    void MapDrive(QChar letter, const QString& hostFolder);
    void UnmapDrive(QChar letter);
    // The defaults: the prefix's dosdevices/ links when it has them; otherwise
    // the prefix gets drive_c/ and C: maps to it, Z: maps "/".
    void MapPrefixDrives(const QString& prefixFolder);
    // ---- sets of disks ---------------------------------------------------------
    // A drive can hold a set of disks kept as host folders: the one in the drive
    // (MapDrive) and the ones still to come, in order. AddNextDisk puts a disk
    // at the end of the set; InsertNextDisk takes the next one and puts it in the
    // drive (false, and the drive as it was, when none is left); InsertDisk puts
    // a disk of one's own in the drive, and the rest of its set is dropped.
    void AddNextDisk(QChar letter, const QString& hostFolder);
    bool HasNextDisk(QChar letter) const;
    bool InsertNextDisk(QChar letter);
    void InsertDisk(QChar letter, const QString& hostFolder);

    bool DriveExists(QChar letter) const;
    bool DriveReady(QChar letter) const;
    QString HostFolderOf(QChar letter) const;

    // ---- paths ---------------------------------------------------------------
    // The host path a DOS path names (existing components matched without regard
    // to case, exact spelling first; missing ones keep their typed spelling).
    // Raises 68 for an unknown drive, 71 for a drive without a medium, 52 for a
    // name a DOS path cannot hold, 76 when a directory on the way is missing.
    QString HostPath(const QString& dosPath) const;
    // The full DOS form of a path ("C:\A\B"), drive and current directory applied.
    QString FullPath(const QString& dosPath) const;
    // The full DOS path spelled as it stands on disk ("C:\VOK\DATA\X.DAT" for
    // "c:\vok\data\x.dat" where those names exist); where it cannot be
    // resolved, the full form, else the text itself. Never raises.
    QString OnDiskPath(const QString& dosPath) const;
    // The DOS path of a host path, through the drive whose folder holds it
    // (longest mapping wins); empty when no drive holds it.
    QString DosPathOfHost(const QString& hostPath) const;

    // ---- current drive and directories ----------------------------------------
    QChar CurrentDrive() const; // upper case
    // ChDrive: the first character of text names the drive. 68 for an unknown
    // drive or a share name (\\SRV\SHARE), 71 for a drive without a medium.
    void ChDrive(const QString& text);
    // ChDir: changes the current directory of the path's drive (the current drive
    // when none is given); the current drive stays. 76 when it is missing.
    void ChDir(const QString& dosPath);
    // CurDir$: the current directory of a drive (the current one by default),
    // full: "C:\" or "C:\KD".
    QString CurDir(QChar letter = QChar()) const;
    void MkDir(const QString& dosPath); // 75 when it exists, 76 when the parent is missing
    void RmDir(const QString& dosPath);

    // ---- listings --------------------------------------------------------------
    // Names matching pattern (a DOS path whose last component may hold * and ?;
    // a bare directory - "C:\KD\", "C:", "C:\KD\." - lists its entries, while
    // "C:\KD" matches the name KD itself; "*.*" matches every name, "X.*" also X).
    // Entries with the hidden or system attribute are left out unless attributes
    // include them (an entry with both needs both);
    // directories only when attributes include Directory; "." and ".." first in a
    // subdirectory, never at a drive root. Ordered by upper-cased name. Names a
    // DOS name cannot hold and entries that are neither files nor folders are
    // never listed (LeftOutOfListing names them).
    // An empty list when nothing matches or the directory is missing; raises for a
    // malformed name, a drive that is unknown or not ready, a share name (76), or a
    // directory that cannot be read (70, 57).
    QStringList List(const QString& pattern, uint16_t attributes = Normal) const;
    // Dir$: one listing open at a time; Dir(pattern) starts it and gives the first
    // name, Dir() the next, "" at the end.
    QString Dir(const QString& pattern, uint16_t attributes = Normal);
    QString Dir();
    // Whether the name Dir last gave is a folder (what the directory bit of its
    // attributes says), as the listing found it.
    bool DirIsFolder() const;
    // Whether the name Dir last gave is a symbolic link (to a file or a folder).
    bool DirIsLink() const;
    // The name Dir last gave, upper-cased (UCase).
    QString DirUpperName() const;
    // What the listings of a folder ("C:\KD\") leave out besides hidden and
    // system entries: names a DOS name cannot hold, and entries that are
    // neither files nor folders (named pipes, sockets, devices, links to
    // nothing), none of them ever opened. name is the host name as text.
    struct LeftOutEntry {
        QString name;
        QString reason;
    };
    std::vector<LeftOutEntry> LeftOutOfListing(const QString& folder) const;

    // ---- files -------------------------------------------------------------------
    uint16_t GetAttr(const QString& dosPath) const; // 53 missing, 76 a folder on the way
    void SetAttr(const QString& dosPath, uint16_t attributes);
    // FileCopy: keeps the source's last-modified time; a target is replaced whole
    // (written beside it, see host::PendingFile). 70 for a read-only target and
    // for a file the layer holds open for writing; 70 with a reason for a
    // target that is the source itself (the same file, by any path or link),
    // which is left untouched; 70 with a reason for a source
    // that another program changed while it was copied, twice (a copy made while
    // the source changed is never put in place, and is made once more); 75 for
    // a source that is no file (a named pipe is never read).
    // Returns the last-modified time the copy kept (local time).
    QDateTime FileCopy(const QString& source, const QString& target);
    // Called with the source's host path once a copy's data are written and
    // before the copy is put in place: lets a test change the source during its
    // copy, as another program would. Called on the thread that copies.
    void SetCopyWatcher(std::function<void(const QString& sourceHost)> watcher);
    struct FileFacts {
        qint64 size = 0;
        qint64 modifiedMs = 0; // milliseconds since 1970 UTC
    };
    // The same; where it succeeds, also the two paths as OnDiskPath spells them,
    // from the copy's own resolution, and what the copy wrote: its size and
    // time, which the target now has, and the content hash of its bytes.
    struct CopySpellings {
        QString source;
        QString target;
        FileFacts facts;
        QByteArray contentHash; // empty where the copy made none
    };
    QDateTime FileCopy(const QString& source, const QString& target, CopySpellings& onDisk);
    // Announces the copies to come, in this order: each name of sourceFolder
    // into targetFolder (both DOS folder paths). Worker threads copy the
    // sources ahead into unnamed files in the target folder; FileCopy of one of
    // them then puts its file in place after the same checks as ever, and
    // nothing gets a name sooner. Names FileCopy never comes to are discarded,
    // as is everything at StopCopyAhead or at the next announcement. Where the
    // folders cannot be resolved, nothing is copied ahead.
    void StartCopyAhead(const QString& sourceFolder, const QStringList& names,
                        const QString& targetFolder);
    void StopCopyAhead();
    // The listings of these folders of dosFolder (a walk's next ones, in the
    // order it comes to them) are read ahead on worker threads; a listing of
    // one of them takes what was read when the folder has not changed since.
    // StopPrefetch discards what was not used.
    void PrefetchListings(const QString& dosFolder, const QStringList& names);
    void StopPrefetch();
    // 53 missing, 70 read-only. Like the runtime's, it deletes files only: a
    // directory is 53. A last component with * or ? deletes every matching file.
    void Kill(const QString& dosPath);
    void Name(const QString& from, const QString& to);    // rename; 58 when "to" exists
    QDateTime FileDateTime(const QString& dosPath) const; // local time
    qint64 FileLen(const QString& dosPath) const;
    // Both at once, from one look at the file (53 missing).
    FileFacts Facts(const QString& dosPath) const;
    // The same, and the file's content hash as ContentHashOf gives it, from
    // one resolution of the path.
    FileFacts Facts(const QString& dosPath, QByteArray& contentHash) const;
    bool IsSymbolicLink(const QString& dosPath) const;
    // The place a path names on the host with every link followed
    // ("/srv/media/SUB"); empty where that cannot be told.
    QString RealHostPath(const QString& dosPath) const;
    // What the file or folder a path names is, links followed: one folder
    // reached by two ways has one identity. Raises as GetAttr does.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool folder = false;
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode;
        }
    };
    Identity IdentityOf(const QString& dosPath) const;
    // What the name Dir last gave is, links followed, looked at now: as
    // IdentityOf of the listed folder followed by the name, without resolving
    // the path again. Raises as IdentityOf does (the name gone since).
    Identity DirIdentity() const;
    // Puts a file written beside its target (by the unzip control) in the
    // target's place: 70 while the layer holds the target open for writing, as
    // for a file in use. Returns 0 or the error number.
    int16_t PutInPlace(host::PendingFile& file);

    // Told just before the layer creates or replaces a file (a copy, a file put
    // in place, a text file opened for writing): the host path and whether a
    // file stood there. The install's manifest tells its files from older ones so.
    // A copy told with existed false can be told once more with existed and
    // again: its link met a file the folder's listing had not shown, which is
    // none of this run's; the copy is then made over it, after the checks of a
    // copy over a standing file.
    using FileWriteWatcher = std::function<void(const QString& hostPath, bool existed, bool again)>;
    void WatchFileWrites(FileWriteWatcher watcher);
    // Told just before the layer makes a folder (MkDir), with its host path.
    using FolderMakeWatcher = std::function<void(const QString& hostPath)>;
    void WatchFolderMakes(FolderMakeWatcher watcher);
    // The XXH3-128 hash of a file's content, 32 lower-case hex digits: for a
    // file this layer copied or put in place, the hash made while its bytes
    // passed (on the thread that copied them); for any other file, read now.
    // Empty when the file cannot be read.
    QByteArray ContentHashOf(const QString& dosPath) const;

    // Open a text file. replaceWhenClosed (Output only) writes beside the file and
    // replaces it when Close succeeds, so a failure leaves the old file whole.
    std::unique_ptr<TextFile> Open(const QString& dosPath, OpenMode mode,
                                   bool replaceWhenClosed = false);
    // Default "windows-1252"; std::invalid_argument for a name the converters
    // do not know. Files opened before keep their code page.
    void SetCodePage(const QString& name);
    QString CodePage() const;
    static bool IsKnownCodePage(const QString& name);

    // ---- free space, Windows facts --------------------------------------------
    // GetDiskFreeSpaceA by root ("c:\" or "\\srv\share\"): false for an unknown or
    // unready drive or a share name.
    bool GetDiskFreeSpace(const QString& root, DiskFreeSpace& out) const;
    // A fixed answer for one drive, in place of the host's figures.
    void SetFreeSpaceAnswer(QChar letter, std::optional<DiskFreeSpace> answer);
    void SetWindowsDirectory(const QString& dosPath); // GetWindowsDirectoryA
    QString WindowsDirectory() const;                 // "C:\windows"
    void SetWindowsVersion(int major, int minor);     // GetVersion
    uint32_t WindowsVersion() const;                  // low byte major, next byte minor

    // ---- disk images ---------------------------------------------------------
    // A drive mapped onto a regular file has that disk image as its medium
    // (floppy or CD image, its kind taken from its content): read through the
    // image layer, read-only (70 for every write). An image that cannot be
    // opened makes a drive without a medium (71); ImageProblem tells why.
    static bool IsImageFile(const QString& hostPath);
    // Whether the image can be opened; false with the reason naming it.
    static bool CheckImage(const QString& file, const QString& oemCodePage, QString* why);
    bool IsImageDrive(QChar letter) const;
    QString ImageProblem(QChar letter) const;
    // The OEM code page of the 8.3 names of FAT images ("IBM437" by default),
    // for the images mapped from now on; std::invalid_argument when unknown.
    void SetOemCodePage(const QString& name);
    QString OemCodePage() const;
    // The whole of a file on an image drive (an archive unpacked from it).
    QByteArray ReadImageFile(const QString& dosPath) const;
    // Whether the path names a folder, on any drive; never raises.
    bool FolderExists(const QString& dosPath) const;

    // The directory cache is on by default; off, every resolution and listing
    // reads the folders again (for measurements and comparisons).
    void SetDirectoryCacheEnabled(bool enabled);

  private:
    bool PrefetchListed(const QString& dosFolder, const QStringList& names);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dos
