// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The directory cache: per host folder, its names folded to upper case once,
// sorted by (upper-cased name, name) and looked up by binary search. A folder
// is checked by one stat (device, inode, mtime) per use. A read that happened
// close to the folder's last change may have missed a change made in the same
// timestamp tick; such a "racy" folder is read again before a listing, and a
// name it lacks is probed on the host before the cache answers "absent".
#include <QString>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace dos {

class ListingPrefetch;

class DirCache {
  public:
    DirCache();
    ~DirCache();
    DirCache(const DirCache&) = delete;
    DirCache& operator=(const DirCache&) = delete;

    // Other: a named pipe, a socket or a device - never a file to open.
    enum class Kind : uint8_t { Unknown, File, Folder, Link, Other };
    struct Entry {
        QString name;  // as the host holds it
        QString upper; // UCase of name
        std::string host;
        Kind kind = Kind::Unknown;
        // The hidden and system attributes read ahead with the listing, for its
        // first use only (-1: not read).
        mutable int8_t hiddenSystem = -1;
    };
    struct Listing {
        dev_t dev = 0;
        ino_t ino = 0;
        timespec mtime{};
        timespec readAt{};
        uint64_t generation = 0;    // new with every read or change of entries
        std::vector<Entry> entries; // sorted by (upper, name)
        // The host names a DOS name cannot hold, which entries leaves out.
        std::vector<std::string> unholdable;
    };
    enum class Found { Name, Absent, NotAFolder, Unreadable, Failed };
    struct LookupResult {
        Found found = Found::Absent;
        std::string host;          // the host name when found
        Kind kind = Kind::Unknown; // what the folder's listing says the name is
        bool exact = false;        // found in the spelling asked for
        uint64_t generation = 0;   // of the folder's listing looked in
        dev_t folderDev = 0;       // the folder looked in
        ino_t folderIno = 0;
        int error = 0; // errno when the folder could not be read (Failed)
        // Absent from a listing that may lack a name made in the same tick,
        // and not probed on the host (see Lookup's probeAbsent).
        bool unprobed = false;
    };

    // The folder's entries, read again when the folder changed; nullptr with
    // errno set when it cannot be read as a folder.
    const Listing* Get(const std::string& folder, bool forListing);
    // A name looked up without regard to case, exact spelling first. Without
    // probeAbsent, a name a racy listing lacks is answered absent and unprobed:
    // for a caller whose next step finds out itself (a link that fails on a
    // name standing there).
    LookupResult Lookup(const std::string& folder, const QString& name, bool probeAbsent = true);
    // The folders' listings read ahead on worker threads, these first, in this
    // order; each is used by the folder's next read, when the folder has not
    // changed since. StopPrefetch discards what was not used.
    void Prefetch(const std::vector<std::string>& folders);
    void StopPrefetch();

    // A change the layer made on the host, or of what the caches stand on.
    struct Change {
        enum class What : uint8_t { Added, Removed, DrivesMapped, CacheSwitched };
        What what = What::Added;
        std::string folder;        // Added, Removed: the host folder
        std::string hostName;      // Added, Removed: the name in it
        Kind kind = Kind::Unknown; // Added
        bool enabled = true;       // CacheSwitched: on or off

        static Change Added(std::string folder, std::string hostName, Kind kind) {
            return {What::Added, std::move(folder), std::move(hostName), kind};
        }
        static Change Removed(std::string folder, std::string hostName) {
            return {What::Removed, std::move(folder), std::move(hostName)};
        }
        static Change DrivesMapped() { return {What::DrivesMapped}; }
        static Change CacheSwitched(bool enabled) {
            return {What::CacheSwitched, {}, {}, Kind::Unknown, enabled};
        }
    };
    // The one way both caches of the layer learn of a change. A name added or
    // removed is applied to its cached folder in place (the known folders'
    // guards see the folder's new generation); drives mapped or unmapped, or
    // the cache switched on or off, move the epoch on, and the known folders
    // built in an older epoch are dropped.
    void Changed(const Change& change);
    uint64_t Epoch() const { return epoch_; }

    // Why a DOS name cannot hold a host name the listings leave out.
    static QString WhyNoDosName(const std::string& host);

    bool Enabled() const { return enabled_; }

  private:
    using Key = std::pair<dev_t, ino_t>;
    void NoteAdded(const std::string& folder, const std::string& hostName, Kind kind);
    void NoteRemoved(const std::string& folder, const std::string& hostName);
    void SetEnabled(bool enabled);
    Listing* Read(const std::string& folder, const struct stat& st);
    Listing* ReadAhead(const std::string& folder, const struct stat& st);
    static int ReadEntries(const std::string& folder, Listing& listing); // 0 or errno
    Listing* Cached(const std::string& folder, struct stat& st);
    Listing* Known(const std::string& folder, struct stat& st);
    static bool Racy(const Listing& listing);
    void Restamp(Listing& listing, const struct stat& st);

    std::map<Key, Listing> listings_;
    Listing uncached_; // the one read of a folder while the cache is off
    std::unique_ptr<ListingPrefetch> prefetch_;
    bool enabled_ = true;
    uint64_t nextGeneration_ = 1;
    uint64_t epoch_ = 0;
};

} // namespace dos
