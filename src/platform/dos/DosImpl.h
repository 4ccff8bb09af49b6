// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parts of the DOS layer share: the drive table, the parsed form of a
// DOS path and its resolution onto the host.
#include "platform/dos/CopyAhead.h"
#include "platform/dos/DirCache.h"
#include "platform/dos/Dos.h"
#include "platform/dos/ImageDrive.h"

#include <QHash>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dos {
namespace host {
class PendingFile;
}

// A DOS path taken apart: the drive, the components from the drive's root
// ("." dropped, ".." applied, never above the root), and whether it names a
// folder by its form ("C:", "C:\KD\", "C:\KD\..").
struct DosPath {
    QChar drive;
    bool share = false;
    QStringList parts;
    bool namesFolder = false;
    QString typed; // the text as given, for messages
};

// Where a path lies on an image drive: its drive, parsed, else null.
struct OnImage {
    const ImageDrive* image = nullptr;
    DosPath path;
    explicit operator bool() const { return image != nullptr; }
};

// Where a DOS path lands on the host.
struct Resolved {
    std::string host;
    std::string parentHost;                            // empty at a drive root
    std::string hostName;                              // the last component's host spelling
    bool lastFound = false;                            // the last component was met in its folder
    DirCache::Kind lastKind = DirCache::Kind::Unknown; // as its folder's listing has it
    bool lastUnprobed = false; // not found, by a listing that may lack it (DirCache::Lookup)
    bool isRoot() const { return parentHost.empty(); }
};

// The files the layer holds open for writing, by device and inode. None of them
// is replaced by a copy or an unpacked member while it is open: the lines still
// to come would go to a file that no longer has a name.
struct HeldFiles {
    std::multiset<std::pair<dev_t, ino_t>> open;
    bool Holds(dev_t dev, ino_t ino) const { return open.count({dev, ino}) != 0; }
};

// The folder Dir listed, and on a host drive its host path and what its
// listing left out (on an image drive folderHost is empty).
struct ListedFolder {
    QString pattern;          // as Dir was given it
    bool namesFolder = false; // the pattern is a folder's ("C:\KD\")
    std::string folderHost;
    std::vector<std::string> unholdable;              // host names a DOS name cannot hold
    std::vector<std::pair<QString, std::string>> odd; // neither file nor folder
};

struct Dos::Impl {
    std::array<Drive, 26> drives;
    // Per drive, the disks of its set still to come, in order (the next first).
    std::array<std::vector<QString>, 26> nextDisks;
    // Per drive, the disk image in it where its medium is an image file.
    std::array<std::shared_ptr<ImageDrive>, 26> images;
    image::OpenOptions imageOptions;
    std::array<QString, 26> imageProblems; // why an image given to a drive did not open
    QChar currentDrive; // null: the default (C: if mapped, else the first mapped)
    std::map<QChar, DiskFreeSpace> freeSpaceAnswers;
    QString codePage = QStringLiteral("windows-1252");
    QString windowsDir = QStringLiteral("C:\\windows");
    int versionMajor = 3;
    int versionMinor = 10;
    std::shared_ptr<DirCache> cache = std::make_shared<DirCache>();
    std::shared_ptr<HeldFiles> held = std::make_shared<HeldFiles>();
    std::function<void(const QString&)> copyWatcher; // a test's, see SetCopyWatcher
    std::unique_ptr<CopyAhead> ahead;                // the copies a caller announced
    std::unordered_set<std::string> sweptFolders;    // leftovers removed once a run
    Dos::FileWriteWatcher fileWrites;
    Dos::FolderMakeWatcher folderMakes;
    // The content hashes of the files this layer wrote whole, by host path,
    // made while their bytes passed (see Dos::ContentHashOf).
    mutable std::unordered_map<std::string, std::string> writtenHashes;
    void NoteFileWrite(const std::string& host, bool existed, bool again = false) const {
        writtenHashes.erase(host);
        if (fileWrites)
            fileWrites(QString::fromStdString(host), existed, again);
    }
    void NoteFolderMake(const std::string& host) const {
        if (folderMakes)
            folderMakes(QString::fromStdString(host));
    }
    struct ListedEntry {
        QString name;
        bool folder = false;
        bool link = false;
        QString upper;    // empty where the listing did not fold it
        std::string host; // empty on an image drive and for "." and ".."
    };
    std::vector<ListedEntry> dirEntries; // the listing Dir gives name by name
    size_t dirNext = 0;
    const ListedEntry* DirInHand() const;
    ListedFolder dirFolder;
    // Folders reached before, by their DOS form as typed ("C:\\VOK\\DATA"), with
    // their host paths. A component met in the spelling typed keeps its host
    // spelling whatever happens on the host; one met in another spelling keeps
    // it while the listing it was found in stays as it was (a guard). So the
    // look-up in a known folder - one stat, which checks its listing - and one
    // stat a guard stand for the whole way down; a folder on the way that is gone
    // makes the look-up fail, and the way is walked again.
    struct Guard {
        std::string folder;
        uint64_t generation = 0;
    };
    struct KnownFolder {
        std::string host;
        std::vector<Guard> guards;
    };
    mutable QHash<QString, KnownFolder> knownFolders; // read through KnownFolders()
    mutable uint64_t knownFoldersEpoch = 0;           // the cache's epoch they were built in
    QHash<QString, KnownFolder>& KnownFolders() const;
    void NoteKnownFolder(const DosPath& path, int count, KnownFolder folder) const;
    const KnownFolder* KnownFolderOf(const DosPath& path, int count) const;

    Drive* DriveOf(QChar letter);
    const Drive* DriveOf(QChar letter) const;
    QChar EffectiveCurrentDrive() const;

    DosPath Parse(const QString& text, bool wildcardsInLast) const;
    std::string MappedRoot(QChar letter, const QString& typed) const; // 68
    std::string HostRoot(QChar letter, const QString& typed) const;   // 68 / 71
    // probeLast false: a last component its folder's listing lacks is not
    // probed on the host (lastUnprobed), for a caller whose link finds out.
    Resolved Resolve(const DosPath& path, bool probeLast = true) const; // 76 on the way
    Resolved ResolveFolder(const DosPath& path, int count, bool probeLast = true) const;
    std::optional<Resolved> ResolveInKnownFolder(const DosPath& path, int count,
                                                 bool probeLast) const;
    // listed, when given, learns the host folder (when the pattern names one)
    // and what its listing left out.
    std::vector<ListedEntry> ListEntries(const QString& pattern, uint16_t attributes,
                                         ListedFolder* listed = nullptr) const;
    static QString DosText(const DosPath& path);
    // The full DOS path spelled as the resolution met it on disk.
    QString OnDiskText(const DosPath& path, const Resolved& r) const;
    // Before the first file is put in place in a folder: the leftover names of
    // an earlier run that ended abruptly are removed.
    void SweepLeftovers(const std::string& folder);
    // The test's copy watcher in the host layer's terms (nothing without one).
    std::function<void(const std::string&)> CopyWatch() const;
    // host::CopyReplacing, once more when the source changed during the copy.
    int16_t CopyWhileSourceHolds(const std::string& source, const std::string& target,
                                 bool onlyIfAbsent, struct stat& opened,
                                 std::string& contentHash) const;
    // Puts a written file in place (70 for a target held open for writing) and
    // tells the directory cache.
    int16_t PutInPlace(host::PendingFile& file);

    // Image drives: a drive whose medium is a disk image (DosImages.cpp).
    const ImageDrive* ImageOf(QChar drive) const;
    OnImage ImageAt(const QString& dosPath, bool wildcardsInLast = false) const;
    [[noreturn]] static void RefuseWrite(const QString& typed);
    std::vector<ListedEntry> ImageListEntries(const OnImage& at, uint16_t attributes) const;
    QDateTime ImageFileCopy(const OnImage& from, const QString& target, CopySpellings& onDisk);
    void ImageStartCopyAhead(const OnImage& from, const QStringList& names,
                             const QString& targetFolder);
    std::unique_ptr<TextFile> ImageOpen(const OnImage& at, OpenMode mode) const;
    bool ImageFreeSpace(QChar letter, DiskFreeSpace& out) const;
};

bool HasWildcards(const QString& text);

} // namespace dos
