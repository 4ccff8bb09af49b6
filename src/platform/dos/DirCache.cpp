// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/DirCache.h"
#include "platform/dos/HostFs.h"
#include "platform/dos/ListingPrefetch.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace dos {

namespace {
// A folder changed less than this before it was read may change again
// unnoticed within the same timestamp tick (coarse file systems keep 2 s).
constexpr long long kRacyWindowNs = 2'000'000'000LL;
// Past this many folders the cache starts afresh rather than grow without end.
constexpr size_t kMaxFolders = 4096;

// Orders by folded name, then by the host's spelling, so README comes before Readme. RangeOf's
// binary search and NoteAdded's insertion both rely on entries being kept in this order.
bool EntryLess(const DirCache::Entry& a, const DirCache::Entry& b) {
    int byUpper = QString::compare(a.upper, b.upper, Qt::CaseSensitive);
    if (byUpper != 0)
        return byUpper < 0;
    return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

// Names a DOS name cannot hold, and names that do not survive the trip
// through the file-name encoding, are never offered.
bool DosCanHold(const QString& name, const std::string& host) {
    for (QChar c : name) {
        ushort u = c.unicode();
        if (u < 0x20 || u == '\\' || u == ':' || u == '*' || u == '?' || u == '"' || u == '<' ||
            u == '>' || u == '|' || u == 0xFFFD)
            return false;
    }
    return host::Encode(name) == host;
}

QString Hex(unsigned value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QChar('0'));
}

// A name that is not UTF-8 as its bytes, those that are not ASCII as \xHH.
QString Escaped(const std::string& host) {
    QString shown;
    for (const unsigned char c : host)
        shown += c < 0x80 ? QString(QChar(c)) : QStringLiteral("\\x") + Hex(c, 2);
    return shown;
}

DirCache::Kind KindOf(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return DirCache::Kind::Folder;
    case DT_REG:
        return DirCache::Kind::File;
    case DT_LNK:
        return DirCache::Kind::Link;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return DirCache::Kind::Other;
    // Some file systems report DT_UNKNOWN for their entries; the name is then kept with its kind
    // left open.
    default:
        return DirCache::Kind::Unknown;
    }
}

long long Nanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// The entries whose folded name equals upper, as a half-open range; both ends are equal when there
// is none. The comparison is case-sensitive, as in EntryLess, so upper must already be folded.
std::pair<std::vector<DirCache::Entry>::iterator, std::vector<DirCache::Entry>::iterator>
RangeOf(std::vector<DirCache::Entry>& entries, const QString& upper) {
    auto lower = std::lower_bound(entries.begin(), entries.end(), upper,
                                  [](const DirCache::Entry& e, const QString& key) {
                                      return QString::compare(e.upper, key) < 0;
                                  });
    auto upperEnd = lower;
    while (upperEnd != entries.end() && upperEnd->upper == upper)
        ++upperEnd;
    return {lower, upperEnd};
}
} // namespace

// Checks the encoding first, then names the first character that is in the way. A lone byte 0xE9
// after caf is shown as caf\xE9, and a tab is reported as U+0009.
QString DirCache::WhyNoDosName(const std::string& host) {
    const QString name = host::Decode(host);
    if (host::Encode(name) != host || name.contains(QChar(0xFFFD)))
        return QStringLiteral("the name \"%1\" is not UTF-8").arg(Escaped(host));
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("a DOS name cannot hold the control character U+") +
                   Hex(c.unicode(), 4);
        if (QStringLiteral("\\:*?\"<>|").contains(c))
            return QStringLiteral("a DOS name cannot hold \"%1\"").arg(c);
    }
    return QStringLiteral("a DOS name cannot hold it");
}

bool DirCache::Racy(const Listing& listing) {
    // A folder changed at 10.0 s and read at 11.5 s is racy, one read at 12.0 s is not. A change
    // time later than the read gives a negative difference and counts as racy too.
    return Nanoseconds(listing.readAt) - Nanoseconds(listing.mtime) < kRacyWindowNs;
}

void DirCache::Changed(const Change& change) {
    switch (change.what) {
    case Change::What::Added:
        NoteAdded(change.folder, change.hostName, change.kind);
        return;
    case Change::What::Removed:
        NoteRemoved(change.folder, change.hostName);
        return;
    case Change::What::DrivesMapped:
        ++epoch_;
        return;
    case Change::What::CacheSwitched:
        SetEnabled(change.enabled);
        ++epoch_;
        return;
    }
}

// Switching either way drops the kept listings, while nextGeneration_ runs on, so a listing read
// later does not repeat a generation handed out before.
void DirCache::SetEnabled(bool enabled) {
    enabled_ = enabled;
    listings_.clear();
}

DirCache::DirCache() = default;
DirCache::~DirCache() = default;

void DirCache::Prefetch(const std::vector<std::string>& folders) {
    if (!enabled_)
        return;
    // The prefetch is made at the first request. ReadEntries is static and fills only the listing
    // it is given, so it can run on a worker without touching listings_ or the generation counter.
    if (!prefetch_)
        prefetch_ = std::make_unique<ListingPrefetch>(&DirCache::ReadEntries);
    prefetch_->Ask(folders);
}

void DirCache::StopPrefetch() {
    prefetch_.reset();
}

// A listing read ahead stands for a read now when the folder has not changed
// since, and had not changed for a while before it (a racy one is read again).
DirCache::Listing* DirCache::ReadAhead(const std::string& folder, const struct stat& st) {
    if (!prefetch_ || !enabled_)
        return nullptr;
    std::optional<Listing> ahead = prefetch_->Take(folder);
    if (!ahead || ahead->dev != st.st_dev || ahead->ino != st.st_ino ||
        !host::SameTime(ahead->mtime, st.st_mtim) || Racy(*ahead))
        return nullptr;
    if (listings_.size() >= kMaxFolders)
        listings_.clear();
    Listing& listing = listings_[Key(st.st_dev, st.st_ino)];
    listing = std::move(*ahead);
    // Numbered only on entering the cache, since ReadEntries cannot reach the counter.
    listing.generation = nextGeneration_++;
    return &listing;
}

DirCache::Listing* DirCache::Read(const std::string& folder, const struct stat& st) {
    if (Listing* ahead = ReadAhead(folder, st))
        return ahead;
    // Clearing ends the life of every listing in the map, so a pointer from an earlier Get must
    // not be kept across a later one.
    if (listings_.size() >= kMaxFolders)
        listings_.clear();
    Listing& listing = listings_[Key(st.st_dev, st.st_ino)];
    // Stamped with the stat taken before the entries are read: if the folder changes during the
    // read, its time no longer matches the stored one and the next use reads it again.
    Restamp(listing, st);
    if (const int readError = ReadEntries(folder, listing); readError != 0) {
        // A listing that failed halfway must not stay to answer later lookups. errno is set after
        // the erase, because Get's callers read it.
        listings_.erase(Key(st.st_dev, st.st_ino));
        errno = readError;
        return nullptr;
    }
    return &listing;
}

int DirCache::ReadEntries(const std::string& folder, Listing& listing) {
    listing.entries.clear();
    listing.unholdable.clear();
    DIR* dir = ::opendir(folder.c_str());
    // 0 means success to the caller, so a failed open must never return it.
    if (!dir)
        return errno != 0 ? errno : EIO;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart. It is saved below before closedir can change it.
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d)
            break;
        std::string host(d->d_name);
        if (host == "." || host == "..")
            continue;
        QString name = host::Decode(host);
        if (!DosCanHold(name, host)) {
            listing.unholdable.push_back(std::move(host));
            continue;
        }
        listing.entries.push_back({name, text::UCase(name), std::move(host), KindOf(d->d_type)});
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return readError;
    std::sort(listing.entries.begin(), listing.entries.end(), EntryLess);
    std::sort(listing.unholdable.begin(), listing.unholdable.end());
    return 0;
}

void DirCache::Restamp(Listing& listing, const struct stat& st) {
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.mtime = st.st_mtim;
    listing.readAt = host::Now();
    listing.generation = nextGeneration_++;
}

// nullptr has two meanings, which Get separates by the errno it cleared beforehand: set, the path
// cannot be used as a folder; still 0, st is filled in but no listing with a matching time is
// kept.
DirCache::Listing* DirCache::Cached(const std::string& folder, struct stat& st) {
    if (!host::StatFollow(folder, st))
        return nullptr;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return nullptr;
    }
    // Keyed by device and inode, so two paths leading to one folder share its listing.
    auto it = listings_.find(Key(st.st_dev, st.st_ino));
    if (it == listings_.end() || !host::SameTime(it->second.mtime, st.st_mtim))
        return nullptr;
    return &it->second;
}

const DirCache::Listing* DirCache::Get(const std::string& folder, bool forListing) {
    struct stat st;
    errno = 0;
    Listing* listing = enabled_ ? Cached(folder, st) : nullptr;
    // A lookup may use a racy listing, as Lookup probes for a missing name itself; a caller that
    // lists the folder needs it read again.
    if (listing && !(forListing && Racy(*listing)))
        return listing;
    if (errno != 0)
        return nullptr;
    if (!enabled_ && !host::StatFollow(folder, st))
        return nullptr;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return nullptr;
    }
    Listing* read = Read(folder, st);
    // With the cache off, Read still goes through listings_; the result is moved out and the map
    // emptied. The returned listing lasts only until the next Get overwrites uncached_.
    if (read && !enabled_) {
        uncached_ = std::move(*read);
        listings_.clear();
        return &uncached_;
    }
    return read;
}

DirCache::LookupResult DirCache::Lookup(const std::string& folder, const QString& name,
                                        bool probeAbsent) {
    const Listing* listing = Get(folder, false);
    if (!listing) {
        LookupResult failed;
        // errno still holds Get's reason here and has to be taken before another call changes it.
        failed.error = errno;
        if (failed.error == ENOENT || failed.error == ENOTDIR)
            failed.found = Found::NotAFolder;
        else if (failed.error == EACCES || failed.error == EPERM)
            failed.found = Found::Unreadable;
        else
            failed.found = Found::Failed;
        return failed;
    }
    QString upper = text::UCase(name);
    auto find = [&](const Listing& l) -> LookupResult {
        auto& entries = const_cast<std::vector<Entry>&>(l.entries);
        auto [first, last] = RangeOf(entries, upper);
        LookupResult result{Found::Absent};
        result.generation = l.generation;
        if (first == last)
            return result;
        // Without an exact match the first in sort order stands: with README and Readme present,
        // readme finds README, while Readme finds itself with exact set.
        auto chosen = first;
        for (auto it = first; it != last; ++it)
            if (it->name == name) {
                chosen = it;
                result.exact = true;
                break;
            }
        result.found = Found::Name;
        result.host = chosen->host;
        result.kind = chosen->kind;
        return result;
    };
    LookupResult result = find(*listing);
    if (result.found == Found::Absent && enabled_ && Racy(*listing) && !probeAbsent) {
        result.unprobed = true;
    } else if (result.found == Found::Absent && enabled_ && Racy(*listing)) {
        struct stat probe;
        // One stat of the name as asked is cheaper than reading the folder again, which happens
        // only if the name turns out to exist. Should that second read fail, the answer stays
        // absent.
        if (host::StatNoFollow(host::Join(folder, host::Encode(name)), probe)) {
            listing = Get(folder, true);
            if (listing)
                result = find(*listing);
        }
    }
    return result;
}

// The listing kept for a folder the layer itself just changed, whatever its
// time says; nullptr when none is kept.
DirCache::Listing* DirCache::Known(const std::string& folder, struct stat& st) {
    if (!enabled_ || !host::StatFollow(folder, st))
        return nullptr;
    // The times are not compared as in Cached: the layer's own change has just moved the folder's
    // time, and the caller brings the listing up to date by hand.
    auto it = listings_.find(Key(st.st_dev, st.st_ino));
    return it == listings_.end() ? nullptr : &it->second;
}

// To be called after the name exists on the host, since Restamp stores the folder's time as found
// here. A name DOS cannot hold is not entered, but the listing is still restamped.
void DirCache::NoteAdded(const std::string& folder, const std::string& hostName, Kind kind) {
    struct stat st;
    Listing* known = Known(folder, st);
    if (!known)
        return;
    Listing& listing = *known;
    QString name = host::Decode(hostName);
    if (DosCanHold(name, hostName)) {
        Entry entry{name, text::UCase(name), hostName, kind};
        auto at =
            std::lower_bound(listing.entries.begin(), listing.entries.end(), entry, EntryLess);
        // lower_bound stops at an equal entry if there is one, so a name noted twice is entered
        // once and keeps its first kind.
        if (at == listing.entries.end() || at->host != hostName)
            listing.entries.insert(at, std::move(entry));
    }
    Restamp(listing, st);
}

void DirCache::NoteRemoved(const std::string& folder, const std::string& hostName) {
    struct stat st;
    Listing* known = Known(folder, st);
    if (!known)
        return;
    Listing& listing = *known;
    std::erase_if(listing.entries, [&](const Entry& e) { return e.host == hostName; });
    // Taking over the new folder time keeps the listing valid without another read, and the new
    // generation shows that its entries may differ.
    Restamp(listing, st);
}

} // namespace dos
