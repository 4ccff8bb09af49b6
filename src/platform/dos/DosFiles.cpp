// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"
#include "platform/dos/HostFs.h"
#include "platform/text/Text.h"
#include "platform/text/Wildcard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace dos {

namespace {

// Whole seconds and nanoseconds are joined into milliseconds, and what is finer than a millisecond
// is cut off: 10 s and 345678901 ns become 10345. The result is in local time.
QDateTime ModifiedTimeOf(const struct stat& st) {
    // The seconds are widened to 64 bits before the multiplication, so the product cannot overflow
    // a narrower time_t.
    const qint64 ms = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

} // namespace

namespace {
constexpr uint16_t kHiddenSystem = Hidden | System;

// Follows links, so a link whose target is gone raises as a missing file does. The error carries
// the path as the caller typed it, not the host path.
struct stat StatOrRaise(const Resolved& r, const QString& typed) {
    struct stat st;
    // errno is read straight after the failed stat; a call put in between could overwrite the
    // reason.
    if (!host::StatFollow(r.host, st))
        throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied), typed);
    return st;
}

DirCache::Kind KindOfMode(mode_t mode) {
    return S_ISDIR(mode) ? DirCache::Kind::Folder : DirCache::Kind::File;
}

// The folder and the pattern of a listing: "C:\KD\*.TXT" is C:\KD and *.TXT,
// a folder form ("C:\KD\") is that folder and every name.
struct ListingRequest {
    Resolved folder;
    QString upperPattern;
    bool atRoot = true;
};

// An attribute read ahead with the listing serves its first use only.
bool SelectedByAttributes(const std::string& path, bool isFolder, uint16_t attributes,
                          int8_t& readAhead) {
    // The value is taken and set to -1 before the early returns below, so it is spent even when
    // this call does not need it. A later listing then asks the host again and sees attributes
    // changed since.
    const int8_t ahead = std::exchange(readAhead, int8_t(-1));
    // Folders appear only when the caller asked for them; files need no such bit.
    if (isFolder && !(attributes & Directory))
        return false;
    // With both bits asked for, neither can exclude an entry, so the read of the attribute is
    // spared.
    if ((attributes & kHiddenSystem) == kHiddenSystem)
        return true;
    const uint16_t hiddenSystem = ahead >= 0 ? uint16_t(ahead) : host::HiddenSystemOf(path);
    // An entry passes when it has no hidden or system bit beyond those asked for. A hidden file
    // listed with Directory alone leaves Hidden over and is dropped; listed with Hidden it leaves
    // 0 and is kept.
    return (hiddenSystem & ~attributes) == 0;
}

// Resolves a link's target so that a replaced file is written where the link
// points, as Wine writes through links.
std::string ThroughLinks(const std::string& path) {
    struct stat st;
    // A missing name or one that is no link is written where it stands.
    if (!host::StatNoFollow(path, st) || !S_ISLNK(st.st_mode))
        return path;
    char real[PATH_MAX];
    // realpath fails for a link that leads nowhere; the link's own path is then the one used.
    if (::realpath(path.c_str(), real))
        return real;
    return path;
}
} // namespace

// ---- listings -------------------------------------------------------------------

std::vector<Dos::Impl::ListedEntry>
Dos::Impl::ListEntries(const QString& pattern, uint16_t attributes, ListedFolder* listed) const {
    // Inside an image the listed argument is not filled in. Dir hands over a fresh one, so its
    // empty folderHost later tells DirIdentity, LeftOutOfListing and PrefetchListed that no host
    // folder stands behind the listing.
    if (const OnImage at = ImageAt(pattern, true))
        return ImageListEntries(at, attributes);
    DosPath path = Parse(pattern, true);
    // The last part is the pattern unless the path names a folder. "C:\KD\*.TXT" has two parts, of
    // which one is folder; "C:\KD\" has one, and it is folder too.
    int folderParts = static_cast<int>(path.parts.size()) - (path.namesFolder ? 0 : 1);
    // The pattern is put in upper case once, to be compared case-sensitively with the upper-case
    // names the cache holds.
    QString upperPattern = path.namesFolder ? QStringLiteral("*") : text::UCase(path.parts.last());
    Resolved folder;
    try {
        folder = ResolveFolder(path, folderParts);
    } catch (const DosError& e) {
        // A folder that does not resolve lists nothing, as an empty one does. On a share the error
        // goes on to the caller, as does an error with another number.
        if (e.number() == PathNotFound && !path.share)
            return {};
        throw;
    }
    // A null listing leaves its reason in errno, which the branch below reads before making
    // another call.
    const DirCache::Listing* listing = cache->Get(folder.host, true);
    if (!listing) {
        // A folder that is missing lists nothing; one that cannot be read fails.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw DosError(host::ErrorNumberOf(errno, PathNotFound, PermissionDenied), pattern);
    }
    // What the names alone don't show is kept for LeftOutOf: host names without a DOS form, and
    // entries of other kinds. Links and unknown kinds go in as well, although they may turn out to
    // be files; LeftOutOf looks at them when asked.
    if (listed) {
        listed->namesFolder = path.namesFolder;
        listed->folderHost = folder.host;
        listed->unholdable = listing->unholdable;
        listed->odd.clear();
        for (const DirCache::Entry& entry : listing->entries)
            if (entry.kind != DirCache::Kind::File && entry.kind != DirCache::Kind::Folder)
                listed->odd.emplace_back(entry.name, entry.host);
    }
    std::vector<ListedEntry> entries;
    // The dot entries exist below the root only, and have to match the pattern like other names.
    // They are given no host name, which DirIdentity and PrefetchListed test for.
    if (folderParts > 0 && (attributes & Directory)) {
        for (const QString& dots : {QStringLiteral("."), QStringLiteral("..")})
            if (text::DosNameMatch(upperPattern, dots, Qt::CaseSensitive))
                entries.push_back({dots, true, false, dots});
    }
    // The pattern "*" takes all names, so the match per entry is skipped.
    const bool everyName = upperPattern == u"*";
    // One string serves as the path of all entries: it is cut back to the folder's length and the
    // next host name is appended, which avoids building a new path per entry.
    std::string full = host::Join(folder.host, std::string());
    const size_t folderLength = full.size();
    entries.reserve(entries.size() + listing->entries.size());
    for (const DirCache::Entry& entry : listing->entries) {
        if (!everyName && !text::DosNameMatch(upperPattern, entry.upper, Qt::CaseSensitive))
            continue;
        full.resize(folderLength);
        full += entry.host;
        if (entry.kind == DirCache::Kind::Other)
            continue;
        bool isFolder = entry.kind == DirCache::Kind::Folder;
        // The directory read did not settle these kinds. The stat goes through a link, so a link
        // counts as what it points to; a dangling one, or one to a pipe or a device, is dropped.
        if (entry.kind == DirCache::Kind::Link || entry.kind == DirCache::Kind::Unknown) {
            struct stat st;
            if (!host::StatFollow(full, st) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                continue;
            isFolder = S_ISDIR(st.st_mode);
        }
        // The attribute read ahead is handed over by reference, so this call uses it up within the
        // cached entry.
        if (SelectedByAttributes(full, isFolder, attributes, entry.hiddenSystem))
            entries.push_back({entry.name, isFolder, entry.kind == DirCache::Kind::Link,
                               entry.upper, entry.host});
    }
    return entries;
}

// Leaves the state of Dir alone, so it can be called in the middle of a Dir loop; Kill relies on
// it for its wildcards.
QStringList Dos::List(const QString& pattern, uint16_t attributes) const {
    QStringList names;
    for (Impl::ListedEntry& entry : impl_->ListEntries(pattern, attributes))
        names << std::move(entry.name);
    return names;
}

// Starts a new listing and gives its first name; Dir without arguments gives the ones after it,
// from the snapshot taken here. Files made or deleted meanwhile do not change the sequence.
QString Dos::Dir(const QString& pattern, uint16_t attributes) {
    // The old listing is dropped before the new one is read, so when ListEntries throws no entry
    // of the old one is left in hand.
    impl_->dirEntries.clear();
    impl_->dirNext = 0;
    ListedFolder& folder = impl_->dirFolder;
    folder = ListedFolder{};
    impl_->dirEntries = impl_->ListEntries(pattern, attributes, &folder);
    // Noted once the listing has succeeded. LeftOutOfListing and PrefetchListed compare this text
    // exactly to tell whether the listing in hand is the one they are asked about.
    folder.pattern = pattern;
    return Dir();
}

QString Dos::Dir() {
    // With two entries the calls leave dirNext at 1, then 2; the third sets it to 3 and returns a
    // null string. Further calls stay at 3, which DirInHand takes as no entry.
    if (impl_->dirNext >= impl_->dirEntries.size()) {
        impl_->dirNext = impl_->dirEntries.size() + 1; // past the end: no name in hand
        return QString();
    }
    return impl_->dirEntries[impl_->dirNext++].name;
}

// The entry Dir last gave, if any.
const Dos::Impl::ListedEntry* Dos::Impl::DirInHand() const {
    // dirNext stands one past the entry given, so 0 means nothing was given yet and size + 1 means
    // the end was passed. The pointer goes into dirEntries and does not outlive the next Dir with
    // a pattern.
    return dirNext >= 1 && dirNext <= dirEntries.size() ? &dirEntries[dirNext - 1] : nullptr;
}

bool Dos::DirIsFolder() const {
    const Impl::ListedEntry* entry = impl_->DirInHand();
    return entry && entry->folder;
}

// A link to a folder answers true here and in DirIsFolder too, so code that walks down folders has
// to ask both to stay out of links.
bool Dos::DirIsLink() const {
    const Impl::ListedEntry* entry = impl_->DirInHand();
    return entry && entry->link;
}

QString Dos::DirUpperName() const {
    const Impl::ListedEntry* entry = impl_->DirInHand();
    if (!entry)
        return QString();
    // Entries that carry no upper-case name have it worked out here.
    return entry->upper.isEmpty() ? text::UCase(entry->name) : entry->upper;
}

// Identifies what the entry in hand leads to, without resolving its DOS path again when the host
// folder and the host name are known. Raises FileNotFound when no entry is in hand.
Dos::Identity Dos::DirIdentity() const {
    const Impl::ListedEntry* entry = impl_->DirInHand();
    if (!entry)
        throw DosError(FileNotFound, QString());
    const ListedFolder& folder = impl_->dirFolder;
    // Entries of an image, and "." and "..", have no host path to look at, so they go by their DOS
    // path through IdentityOf.
    if (folder.folderHost.empty() || entry->host.empty()) {
        // The folder part of the pattern ("C:\KD\" of "C:\KD\*.*") and the name.
        const qsizetype cut =
            std::max(folder.pattern.lastIndexOf(u'\\'), folder.pattern.lastIndexOf(u':'));
        // The cut keeps the separator: "C:\KD\*.*" gives "C:\KD\" and "C:*.*" gives "C:". Without
        // a separator the cut is -1, the folder part is empty and the name stands alone.
        return IdentityOf(folder.pattern.left(cut + 1) + entry->name);
    }
    struct stat st;
    // The stat follows links, so a link and its target give the same device and inode, in
    // agreement with IdentityOf.
    if (!host::StatFollow(host::Join(folder.folderHost, entry->host), st))
        throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied),
                       folder.pattern + entry->name);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            S_ISDIR(st.st_mode)};
}

namespace {
// What a listed entry that is neither a file nor a folder is.
QString WhatIsNoFile(const std::string& path) {
    struct stat st;
    // The answer is for links as well as for the entry itself, since the stat goes through them.
    if (!host::StatFollow(path, st))
        return QStringLiteral("a link to nothing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a named pipe, not a file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket, not a file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device, not a file");
    // An empty text means the entry is a file or a folder after all, such as a link to one.
    // LeftOutOf then passes over it, because the listing shows it.
    return QString();
}

bool HiddenOrSystem(const std::string& path) {
    return host::HiddenSystemOf(path) != 0;
}

// Turns the names a listing noted into entries with a reason. Hidden and system ones are passed
// over in both loops, so the caller hears only of names a plain listing would have been expected
// to show.
std::vector<Dos::LeftOutEntry> LeftOutOf(const ListedFolder& listed) {
    std::vector<Dos::LeftOutEntry> left;
    // These are raw host names, decoded for showing; the undecoded form is needed to build the
    // path.
    for (const std::string& name : listed.unholdable) {
        const std::string full = host::Join(listed.folderHost, name);
        if (!HiddenOrSystem(full))
            left.push_back({host::Decode(name), DirCache::WhyNoDosName(name)});
    }
    for (const auto& [name, hostName] : listed.odd) {
        const std::string full = host::Join(listed.folderHost, hostName);
        const QString what = WhatIsNoFile(full);
        // The attribute is read only for entries that do have a reason, which spares the read for
        // links to ordinary files.
        if (!what.isEmpty() && !HiddenOrSystem(full))
            left.push_back({name, what});
    }
    return left;
}
} // namespace

// Tells which names of a folder a listing does not show, and why. An image answers from its own
// entries; on the host the names come from the listing Dir holds, if it is of this very folder, or
// else from the cache.
std::vector<Dos::LeftOutEntry> Dos::LeftOutOfListing(const QString& folder) const {
    if (const OnImage at = impl_->ImageAt(folder)) {
        std::vector<LeftOutEntry> left;
        for (const image::Entry& entry : at.image->Entries(at.path.parts, folder))
            if (const QString why = ImageDrive::WhyLeftOut(entry);
                !why.isEmpty() && !(entry.attributes & (Hidden | System)))
                left.push_back({entry.name, why});
        return left;
    }
    const ListedFolder& listed = impl_->dirFolder;
    // Only a listing in the folder form, asked for with the same text, will do. The noted names
    // are not filtered by a pattern, but another spelling of the folder is not recognised and is
    // read through the cache.
    if (listed.namesFolder && !listed.folderHost.empty() && listed.pattern == folder)
        return LeftOutOf(listed); // the listing Dir has in hand
    DosPath path = impl_->Parse(folder, false);
    const Resolved at = impl_->Resolve(path);
    const DirCache::Listing* listing = impl_->cache->Get(at.host, true);
    // A folder that cannot be listed gives no entries here instead of an error.
    if (!listing)
        return {};
    // Filled the same way as ListEntries fills it, so LeftOutOf gives the same answer by either
    // route.
    ListedFolder read;
    read.folderHost = at.host;
    read.unholdable = listing->unholdable;
    for (const DirCache::Entry& entry : listing->entries)
        if (entry.kind != DirCache::Kind::File && entry.kind != DirCache::Kind::Folder)
            read.odd.emplace_back(entry.name, entry.host);
    return LeftOutOf(read);
}

// ---- directories ------------------------------------------------------------------

void Dos::MkDir(const QString& dosPath) {
    if (impl_->ImageAt(dosPath))
        Impl::RefuseWrite(dosPath);
    DosPath path = impl_->Parse(dosPath, false);
    Resolved r = impl_->Resolve(path);
    // A name already there is refused whether it is a file or a folder.
    if (r.isRoot() || r.lastFound)
        throw DosError(PathFileAccessError, dosPath);
    // The watcher is told before the folder exists.
    impl_->NoteFolderMake(r.host);
    // The process's umask takes its bits out of 0777.
    if (::mkdir(r.host.c_str(), 0777) != 0)
        throw DosError(host::ErrorNumberOf(errno, PathNotFound, PathFileAccessError), dosPath);
    // The cache is told after mkdir succeeded; before that, a failure would leave a folder in it
    // that is not on the disk.
    impl_->cache->Changed(
        DirCache::Change::Added(r.parentHost, r.hostName, DirCache::Kind::Folder));
    const int depth = static_cast<int>(path.parts.size());
    // When the parent is a known folder, the new one is noted too, with the guards of its parent.
    // For "C:\A\B" the depth is 2 and the parent is looked up at depth 1.
    if (const Impl::KnownFolder* parent = impl_->KnownFolderOf(path, depth - 1))
        impl_->NoteKnownFolder(path, depth, {r.host, parent->guards});
}

void Dos::RmDir(const QString& dosPath) {
    if (impl_->ImageAt(dosPath))
        Impl::RefuseWrite(dosPath);
    DosPath path = impl_->Parse(dosPath, false);
    Resolved r = impl_->Resolve(path);
    if (r.isRoot())
        throw DosError(PathFileAccessError, dosPath);
    // A file standing under this name counts as a path not found, just as a missing name does.
    if (!r.lastFound || !host::IsDirectory(r.host))
        throw DosError(PathNotFound, dosPath);
    // rmdir removes empty folders only, so one with contents fails here and keeps them.
    if (::rmdir(r.host.c_str()) != 0)
        throw DosError(host::ErrorNumberOf(errno, PathNotFound, PathFileAccessError), dosPath);
    impl_->cache->Changed(DirCache::Change::Removed(r.parentHost, r.hostName));
}

// ---- attributes ---------------------------------------------------------------------

uint16_t Dos::GetAttr(const QString& dosPath) const {
    // The mask lets out only the five DOS bits, whatever else the image's entry has set.
    if (const OnImage at = impl_->ImageAt(dosPath))
        return at.image->EntryOrRaise(at.path.parts, dosPath).attributes &
               (ReadOnly | Hidden | System | Directory | Archive);
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st = StatOrRaise(r, dosPath);
    return host::AttributesOf(r.host, st);
}

namespace {
// Read-only lives in the write bits: all cleared, or the owner's restored.
mode_t ModeFor(const struct stat& st, uint16_t attributes) {
    // The permission bits without the file type, in the form chmod takes; SetAttr compares them
    // with the same mask.
    mode_t mode = st.st_mode & 07777;
    if (attributes & ReadOnly)
        return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    // 0664 made read-only becomes 0444, and made writable again becomes 0644: the write bits of
    // group and others do not return. A file that is already writable keeps its mode.
    return host::IsReadOnly(st) ? mode | S_IWUSR : mode;
}

// Hidden and system need the extended attribute; so does a name with a leading
// dot that is not to be hidden, and a file that has the attribute already.
bool NeedsDosAttrib(const std::string& path, uint16_t attributes) {
    std::string name = host::NameOf(path);
    // The cheap tests come first, so the attribute is read only when they don't decide. A file for
    // which none holds gets no extended attribute, and its Archive bit is then not stored.
    return (attributes & kHiddenSystem) || (!name.empty() && name[0] == '.') ||
           host::ReadDosAttrib(path).has_value();
}
} // namespace

void Dos::SetAttr(const QString& dosPath, uint16_t attributes) {
    if (const OnImage at = impl_->ImageAt(dosPath)) {
        // Called for its error: a name missing in the image is reported as missing, and only an
        // existing one as not writable.
        at.image->EntryOrRaise(at.path.parts, dosPath);
        Impl::RefuseWrite(dosPath);
    }
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st = StatOrRaise(r, dosPath);
    const mode_t mode = ModeFor(st, attributes);
    auto changeMode = [&] {
        // No chmod is made when the bits already are as wanted, so setting attributes that leave
        // the mode alone does not fail for lack of the right to change it.
        if (mode != (st.st_mode & 07777) && ::chmod(r.host.c_str(), mode) != 0)
            throw DosError(PathFileAccessError, dosPath);
    };
    // Directory is taken from what stands on the disk, so the caller can neither turn a file into
    // a folder nor lose the bit of one.
    uint16_t stored = (attributes & (ReadOnly | Hidden | System | Archive)) |
                      (S_ISDIR(st.st_mode) ? static_cast<uint16_t>(Directory) : 0);
    // Setting the extended attribute needs write access, so it goes second when
    // the file becomes writable and first when it becomes read-only.
    bool toReadOnly = attributes & ReadOnly;
    if (!toReadOnly)
        changeMode();
    if (NeedsDosAttrib(r.host, attributes) && !host::WriteDosAttrib(r.host, stored))
        throw DosError(PathFileAccessError, dosPath);
    if (toReadOnly)
        changeMode();
}

// ---- files ------------------------------------------------------------------------------

namespace {
// The checks of a copy's target, which a file standing there has to pass; the
// host path the copy is written to (through a link, where the target is one),
// and in existed whether a file stands there.
std::string CheckedCopyTarget(const HeldFiles& held, const Resolved& from, const Resolved& to,
                              const QString& target, bool& existed) {
    if (to.isRoot())
        throw DosError(PathFileAccessError, target);
    struct stat existing;
    // The stat goes through a link, so a dangling link counts as not existing and skips the checks
    // below.
    existed = to.lastFound && host::StatFollow(to.host, existing);
    if (existed) {
        if (S_ISDIR(existing.st_mode))
            throw DosError(PathFileAccessError, target);
        // Replacing a file by itself would leave it to the caller's next step
        // (an unpacked archive is deleted): the one copy there is stays as it is.
        struct stat source;
        // Device and inode are compared instead of paths, so the same file is recognised through a
        // link, a hard link or another spelling.
        if (host::StatFollow(from.host, source) && source.st_dev == existing.st_dev &&
            source.st_ino == existing.st_ino)
            throw DosError(PermissionDenied, target,
                           QStringLiteral("the source and the target are the same file"));
        if (host::IsReadOnly(existing) || held.Holds(existing.st_dev, existing.st_ino))
            throw DosError(PermissionDenied, target);
        // A hidden or system file is only replaced by one that keeps the attribute.
        const uint16_t kept = host::HiddenSystemOf(to.host);
        // A target that is hidden and system, replaced by a source that is only hidden, leaves
        // System over and is refused; a source with both passes.
        if (kept != 0 && (kept & ~host::HiddenSystemOf(from.host)) != 0)
            throw DosError(PermissionDenied, target);
    }
    // A target listed as a plain file can be no link, which spares ThroughLinks its stat.
    const bool mayBeLink = to.lastFound && to.lastKind != DirCache::Kind::File;
    return mayBeLink ? ThroughLinks(to.host) : to.host;
}
} // namespace

// The kinds the listings gave spare the stats a copy would otherwise need: a
// source listed as a plain file is looked at once, through the open file; a
// target the listing does not hold is not looked at at all.
QDateTime Dos::FileCopy(const QString& source, const QString& target) {
    CopySpellings ignored;
    return FileCopy(source, target, ignored);
}

QDateTime Dos::FileCopy(const QString& source, const QString& target, CopySpellings& onDisk) {
    // The source is looked at first: out of an image the copy goes its own way, while a target
    // inside an image is refused.
    if (const OnImage at = impl_->ImageAt(source))
        return impl_->ImageFileCopy(at, target, onDisk);
    if (impl_->ImageAt(target))
        Impl::RefuseWrite(target);
    const DosPath sourcePath = impl_->Parse(source, false);
    Resolved from = impl_->Resolve(sourcePath);
    // A folder, a named pipe or a device is no file to copy (and a pipe is
    // never opened, which would wait for a writer).
    if ((!from.lastFound || from.lastKind != DirCache::Kind::File) &&
        !S_ISREG(StatOrRaise(from, source).st_mode))
        throw DosError(PathFileAccessError, source);
    DosPath targetPath = impl_->Parse(target, false);
    // A name the target folder's listing lacks is not probed on the host first:
    // the copy's link then never replaces, and where it meets a name another
    // program made since the listing was read, the copy is made once more as
    // one over an existing file, with its checks.
    Resolved to;
    // Either way of copying fills this with the stat of the source as it was opened, and the size
    // and time returned at the end come from it, not from a second look.
    struct stat src;
    int16_t error = 0;
    std::string contentHash;
    std::unique_ptr<host::PreparedCopy> prepared;
    // Goes round again only when the copy answers kTargetStanding, that is, when a name thought to
    // be absent was met on the disk. Other results, success included, leave the loop.
    for (bool again = false;; again = true) {
        to = impl_->Resolve(targetPath, again);
        // Told again at once, before the checks: whatever they find, the file
        // the link met is none of this run's.
        if (again)
            impl_->NoteFileWrite(to.host, true, true);
        bool existed = false;
        const std::string written = CheckedCopyTarget(*impl_->held, from, to, target, existed);
        // Set when the name is lacking from the listing and was not probed: the copy must then not
        // replace anything, since the checks above saw no file to check.
        const bool onlyIfAbsent = to.lastUnprobed && !to.lastFound;
        // Sweeps the folder really written to, which for a link is the folder of its target.
        impl_->SweepLeftovers(host::ParentOf(written));
        if (!again)
            impl_->NoteFileWrite(to.host, existed, false);
        // A copy prepared ahead that met a changing source was never kept: this
        // file is then copied here, at its turn, as every other.
        if (prepared && prepared->folder != host::ParentOf(written))
            prepared.reset();
        // A prepared copy belongs to one folder. If the second round resolves the target into
        // another, the test above drops it, and the file is copied directly. Taking one from ahead
        // is tried in the first round only.
        if (!again && impl_->ahead)
            prepared = impl_->ahead->Take(from.host, host::ParentOf(written));
        if (prepared) {
            src = prepared->opened;
            contentHash = prepared->contentHash;
            error = host::PutPreparedInPlace(*prepared, written, onlyIfAbsent);
        } else {
            error = impl_->CopyWhileSourceHolds(from.host, written, onlyIfAbsent, src, contentHash);
        }
        if (error != host::kTargetStanding)
            break;
    }
    // CopyWhileSourceHolds has already tried twice by the time this result arrives, so the copy is
    // given up.
    if (error == host::kSourceChanged)
        throw DosError(PermissionDenied, source,
                       QStringLiteral("it changed while it was copied, and again when it was "
                                      "copied once more: another program is writing it"));
    // A missing file is blamed on the source, other errors on the target.
    if (error != 0)
        throw DosError(error, error == FileNotFound ? source : target);
    // From here on the copy is in place, so the cache and the hashes are brought up to date only
    // for copies that succeeded.
    impl_->cache->Changed(
        DirCache::Change::Added(to.parentHost, to.hostName, DirCache::Kind::File));
    // Has to come before the next line, which moves the hash away.
    onDisk.contentHash = QByteArray::fromStdString(contentHash);
    impl_->writtenHashes[to.host] = std::move(contentHash);
    onDisk.source = impl_->OnDiskText(sourcePath, from);
    onDisk.target = impl_->OnDiskText(targetPath, to);
    // The copy was given the source's size and time, unchanged while it was read.
    onDisk.facts = {static_cast<qint64>(src.st_size),
                    static_cast<qint64>(src.st_mtim.tv_sec) * 1000 + src.st_mtim.tv_nsec / 1000000};
    return ModifiedTimeOf(src);
}

// Prepares copies that FileCopy picks up later, file by file. Errors are swallowed, because
// nothing is lost by not starting: FileCopy then does the work itself and reports what is wrong at
// that file.
void Dos::StartCopyAhead(const QString& sourceFolder, const QStringList& names,
                         const QString& targetFolder) {
    // An earlier run is ended first, also when the new one turns out not to start.
    impl_->ahead.reset();
    try {
        if (const OnImage at = impl_->ImageAt(sourceFolder)) {
            impl_->ImageStartCopyAhead(at, names, targetFolder);
            return;
        }
    } catch (const DosError&) {
        return;
    }
    std::string from, to;
    try {
        from = impl_->Resolve(impl_->Parse(sourceFolder, false)).host;
        to = impl_->Resolve(impl_->Parse(targetFolder, false)).host;
    } catch (const DosError&) {
        return;
    }
    std::vector<std::string> sources;
    sources.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        const DirCache::LookupResult found = impl_->cache->Lookup(from, name);
        // Only names known as plain files are taken. Links, folders and unknown names are left to
        // FileCopy, which has the checks for them.
        if (found.found == DirCache::Found::Name && found.kind == DirCache::Kind::File)
            sources.push_back(host::Join(from, found.host));
    }
    // For a single file there is nothing to be ahead of, so FileCopy just copies it.
    if (sources.size() > 1)
        impl_->ahead =
            std::make_unique<CopyAhead>(std::move(sources), std::move(to), impl_->CopyWatch());
}

// Asks the cache to read subfolders ahead. Host paths come from the listing in hand where it fits,
// otherwise from a lookup per name; a folder that doesn't resolve is silently ignored.
void Dos::PrefetchListings(const QString& dosFolder, const QStringList& names) {
    if (PrefetchListed(dosFolder, names))
        return;
    std::string folder;
    try {
        folder = impl_->Resolve(impl_->Parse(dosFolder, false)).host;
    } catch (const DosError&) {
        return;
    }
    std::vector<std::string> folders;
    folders.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) {
        const DirCache::LookupResult found = impl_->cache->Lookup(folder, name);
        // Links to folders have another kind and are not read ahead.
        if (found.found == DirCache::Found::Name && found.kind == DirCache::Kind::Folder)
            folders.push_back(host::Join(folder, found.host));
    }
    if (!folders.empty())
        impl_->cache->Prefetch(folders);
}

// The folders named from the listing Dir has in hand of dosFolder, in the
// listing's order: their host paths are taken from it. False when the names are
// not that listing's folders in its order.
bool Dos::PrefetchListed(const QString& dosFolder, const QStringList& names) {
    const ListedFolder& listed = impl_->dirFolder;
    if (!listed.namesFolder || listed.folderHost.empty() || listed.pattern != dosFolder)
        return false;
    std::vector<std::string> folders;
    folders.reserve(static_cast<size_t>(names.size()));
    const std::vector<Impl::ListedEntry>& entries = impl_->dirEntries;
    // The position only moves forward, so names and entries are matched in one pass. With entries
    // A, B, C the names A, C succeed; for C, A the search for A starts behind C, runs to the end
    // and gives false.
    size_t at = 0;
    for (const QString& name : names) {
        while (at < entries.size() && entries[at].name != name)
            ++at;
        if (at == entries.size())
            return false;
        // Names without a host name, such as the dot entries, are passed over without making the
        // match fail, as are links.
        if (entries[at].folder && !entries[at].link && !entries[at].host.empty())
            folders.push_back(host::Join(listed.folderHost, entries[at].host));
        ++at;
    }
    // Comes after the whole match, so a false result has started nothing and the caller can begin
    // afresh with lookups.
    if (!folders.empty())
        impl_->cache->Prefetch(folders);
    return true;
}

void Dos::StopPrefetch() {
    impl_->cache->StopPrefetch();
}

void Dos::StopCopyAhead() {
    // Copies prepared but not taken go with the object; later calls of FileCopy do without it.
    impl_->ahead.reset();
}

// Deletes one file, or with wildcards in the last part lists the matches and calls itself for each
// name. Folders are never deleted here.
void Dos::Kill(const QString& dosPath) {
    if (impl_->ImageAt(dosPath, true))
        Impl::RefuseWrite(dosPath);
    DosPath path = impl_->Parse(dosPath, true);
    if (!path.namesFolder && !path.parts.isEmpty() && HasWildcards(path.parts.last())) {
        // Listed with Normal, so folders and hidden or system files are not among the matches. The
        // full list is made before the first deletion.
        QStringList names = List(dosPath, Normal);
        if (names.isEmpty())
            throw DosError(FileNotFound, dosPath);
        QString folder = Impl::DosText(path);
        // Taking the pattern's length off the end leaves the folder with its separator:
        // "C:\KD\*.TXT" loses 5 characters and becomes "C:\KD\".
        folder.chop(path.parts.last().size());
        // A file that can't be deleted raises and ends the loop; those before it are already gone.
        for (const QString& name : names)
            Kill(folder + name);
        return;
    }
    if (path.namesFolder)
        throw DosError(FileNotFound, dosPath);
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st;
    // Does not follow links, so a dangling link is found and can be deleted.
    if (!r.lastFound || !host::StatNoFollow(r.host, st))
        throw DosError(FileNotFound, dosPath);
    struct stat followed;
    // Through a link, the target decides: a link to a folder or to a read-only file is refused,
    // though unlink would remove only the link itself.
    if (host::StatFollow(r.host, followed)) {
        if (S_ISDIR(followed.st_mode))
            throw DosError(FileNotFound, dosPath);
        if (host::IsReadOnly(followed))
            throw DosError(PermissionDenied, dosPath);
    }
    if (::unlink(r.host.c_str()) != 0)
        throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied), dosPath);
    impl_->cache->Changed(DirCache::Change::Removed(r.parentHost, r.hostName));
}

// Renames or moves a file or folder within one file system, never over another file. Links are
// renamed themselves, not what they point to.
void Dos::Name(const QString& from, const QString& to) {
    if (impl_->ImageAt(from))
        Impl::RefuseWrite(from);
    if (impl_->ImageAt(to))
        Impl::RefuseWrite(to);
    Resolved a = impl_->Resolve(impl_->Parse(from, false));
    struct stat st;
    if (a.isRoot() || !host::StatNoFollow(a.host, st))
        throw DosError(FileNotFound, from);
    DosPath toPath = impl_->Parse(to, false);
    Resolved b = impl_->Resolve(toPath);
    if (b.isRoot())
        throw DosError(PathFileAccessError, to);
    struct stat there;
    // The new name may resolve to the very file being renamed, as when only its case changes;
    // device and inode show it.
    bool sameFile =
        host::StatNoFollow(b.host, there) && there.st_ino == st.st_ino && there.st_dev == st.st_dev;
    // rename would silently replace an existing target, so this has to be settled beforehand.
    if (b.lastFound && !sameFile)
        throw DosError(FileAlreadyExists, to);
    // A change of case only: the typed spelling of the new name counts.
    std::string targetHost =
        sameFile ? host::Join(b.parentHost, host::Encode(toPath.parts.last())) : b.host;
    if (::rename(a.host.c_str(), targetHost.c_str()) != 0) {
        // EXDEV means that the two names lie on different file systems, which rename cannot
        // bridge; the file is not copied across instead.
        int16_t error = errno == EXDEV ? static_cast<int16_t>(PathFileAccessError)
                                       : host::ErrorNumberOf(errno, PathNotFound, PermissionDenied);
        throw DosError(error, to);
    }
    // Removal first, then addition: when a file is renamed to the name it has, the other order
    // would end by taking it out of the cache.
    impl_->cache->Changed(DirCache::Change::Removed(a.parentHost, a.hostName));
    impl_->cache->Changed(
        DirCache::Change::Added(b.parentHost, host::NameOf(targetHost), KindOfMode(st.st_mode)));
}

QDateTime Dos::FileDateTime(const QString& dosPath) const {
    if (const OnImage at = impl_->ImageAt(dosPath))
        return at.image->EntryOrRaise(at.path.parts, dosPath).modified.toLocalTime();
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    // Gives the time of a link's target, as StatOrRaise follows links.
    return ModifiedTimeOf(StatOrRaise(r, dosPath));
}

Dos::FileFacts Dos::Facts(const QString& dosPath) const {
    if (const OnImage at = impl_->ImageAt(dosPath)) {
        const image::Entry entry = at.image->EntryOrRaise(at.path.parts, dosPath);
        return {entry.IsDirectory() ? 0 : entry.size, entry.modified.toMSecsSinceEpoch()};
    }
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st = StatOrRaise(r, dosPath);
    // A folder has size 0. The time is computed to the millisecond as in ModifiedTimeOf and in the
    // facts FileCopy returns, so the values can be compared directly.
    return {S_ISDIR(st.st_mode) ? 0 : static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

qint64 Dos::FileLen(const QString& dosPath) const {
    if (const OnImage at = impl_->ImageAt(dosPath)) {
        const image::Entry entry = at.image->EntryOrRaise(at.path.parts, dosPath);
        return entry.IsDirectory() ? 0 : entry.size;
    }
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st = StatOrRaise(r, dosPath);
    return S_ISDIR(st.st_mode) ? 0 : static_cast<qint64>(st.st_size);
}

// A source that changes while it is copied is copied once more; a second
// change is the caller's to report.
int16_t Dos::Impl::CopyWhileSourceHolds(const std::string& source, const std::string& target,
                                        bool onlyIfAbsent, struct stat& opened,
                                        std::string& contentHash) const {
    const auto watch = CopyWatch();
    const int16_t error =
        host::CopyReplacing(source, target, opened, watch, &contentHash, onlyIfAbsent);
    if (error != host::kSourceChanged)
        return error;
    // The second result goes back as it is, kSourceChanged included, which FileCopy turns into
    // PermissionDenied. The stat and hash the caller gets are then handed to this second attempt
    // to fill.
    return host::CopyReplacing(source, target, opened, watch, &contentHash, onlyIfAbsent);
}

std::function<void(const std::string&)> Dos::Impl::CopyWatch() const {
    if (!copyWatcher)
        return {};
    // Holds its own copy of the watcher, so a copy already running keeps the one it began with
    // when SetCopyWatcher sets another. Host paths are decoded before it is called.
    return [watcher = copyWatcher](const std::string& host) { watcher(host::Decode(host)); };
}

void Dos::SetCopyWatcher(std::function<void(const QString&)> watcher) {
    impl_->copyWatcher = std::move(watcher);
}

int16_t Dos::PutInPlace(host::PendingFile& file) {
    return impl_->PutInPlace(file);
}

// Puts a finished file under its target name, with the checks and notices of a write. Refusals are
// recorded in the file through Fail instead of being thrown, and the result of its own PutInPlace
// is returned.
int16_t Dos::Impl::PutInPlace(host::PendingFile& file) {
    struct stat existing;
    // A file that has already failed is not looked at, and the sweep and the notice below are
    // skipped for it too.
    const bool existed = file.error() == 0 && host::StatFollow(file.target(), existing);
    if (existed && held->Holds(existing.st_dev, existing.st_ino))
        file.Fail(PermissionDenied);
    const std::string folder = host::ParentOf(file.target());
    if (file.error() == 0) {
        SweepLeftovers(folder);
        try {
            NoteFileWrite(file.target(), existed);
        } catch (const DosError& e) { // the watcher refused the write
            file.Fail(e.number());
        }
    }
    // Taken before the file is put in place, and kept only if that succeeds.
    std::string contentHash = file.Hash().Hex();
    const int16_t error = file.PutInPlace();
    if (error == 0) {
        cache->Changed(
            DirCache::Change::Added(folder, host::NameOf(file.target()), DirCache::Kind::File));
        writtenHashes[file.target()] = std::move(contentHash);
    }
    return error;
}

void Dos::Impl::SweepLeftovers(const std::string& folder) {
    // insert tells whether the folder is new to the set; one already in it is not swept again, so
    // calling this before each write costs little.
    if (!sweptFolders.insert(folder).second)
        return;
    std::vector<std::string> removed;
    host::RemoveLeftovers(folder, &removed);
    // The cache may have listed the leftovers, so their removal is passed on to it.
    for (const std::string& name : removed)
        cache->Changed(DirCache::Change::Removed(folder, name));
}

void Dos::WatchFileWrites(FileWriteWatcher watcher) {
    impl_->fileWrites = std::move(watcher);
}

void Dos::WatchFolderMakes(FolderMakeWatcher watcher) {
    impl_->folderMakes = std::move(watcher);
}

QString Dos::RealHostPath(const QString& dosPath) const {
    // Errors in resolving come back as an empty string, as does a path realpath cannot follow to
    // the end, such as one to a missing file.
    try {
        // Inside an image: the image file's path with the path below it.
        if (const OnImage at = impl_->ImageAt(dosPath))
            return at.image->File() + at.image->Spelled(at.path.parts).replace(u'\\', u'/');
        const Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
        char real[PATH_MAX];
        return ::realpath(r.host.c_str(), real) ? host::Decode(real) : QString();
    } catch (const DosError&) {
        return QString();
    }
}

Dos::Identity Dos::IdentityOf(const QString& dosPath) const {
    if (const OnImage at = impl_->ImageAt(dosPath))
        return at.image->IdentityOf(at.image->EntryOrRaise(at.path.parts, dosPath));
    const Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    const struct stat st = StatOrRaise(r, dosPath);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            S_ISDIR(st.st_mode)};
}

bool Dos::IsSymbolicLink(const QString& dosPath) const {
    if (const OnImage at = impl_->ImageAt(dosPath)) {
        // The result is not needed, but a name missing from the image raises here. On the host, a
        // missing last name just gives false.
        at.image->EntryOrRaise(at.path.parts, dosPath);
        return false;
    }
    Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st;
    return host::StatNoFollow(r.host, st) && S_ISLNK(st.st_mode);
}

} // namespace dos
