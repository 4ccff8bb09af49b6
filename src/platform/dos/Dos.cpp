// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"
#include "platform/dos/HostFs.h"
#include "platform/text/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>
#include <sys/statvfs.h>

namespace dos {

namespace {
// Gives 0 to 25 for a letter in either case ('c' gives 2) and -1 for a character whose upper case
// lies outside A to Z. The result indexes the per-drive arrays, so a caller must rule out -1
// first.
int DriveIndex(QChar letter) {
    ushort u = letter.toUpper().unicode();
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

bool IsSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

// Either slash counts, so "//srv/share" is a share name as much as "\\srv\share".
bool IsShareName(const QString& text) {
    return text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
}

// Characters no DOS name component holds.
bool IsBadNameChar(QChar c, bool wildcardsAllowed) {
    ushort u = c.unicode();
    // A colon is refused here because Parse has already cut off the one after the drive letter:
    // "C:A:B" leaves the component "A:B" and raises 52.
    if (u < 0x20 || u == '<' || u == '>' || u == '|' || u == '"' || u == ':')
        return true;
    return !wildcardsAllowed && (u == '*' || u == '?');
}

// Empty stays empty, since an empty host folder marks an unmapped drive. Otherwise the path
// becomes absolute, without dot components and without a trailing slash except for "/" itself;
// RestBelow compares paths in this form. Symbolic links are not followed.
QString CleanHostFolder(const QString& folder) {
    if (folder.isEmpty())
        return folder;
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// The part of host below folder: "/srv/a/B/x" below "/srv/a" gives "B/x", and the folder itself
// gives an empty string. "/?" means not below it; a real remainder of a cleaned path does not
// begin with a slash, so the two cannot be confused.
QString RestBelow(const QString& host, const QString& folder) {
    if (host == folder)
        return QString();
    // The added slash keeps "/srv/ab" from counting as below "/srv/a"; "/" already ends with one.
    QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!host.startsWith(prefix))
        return QStringLiteral("/?");
    return host.mid(prefix.size());
}
} // namespace

bool HasWildcards(const QString& text) {
    return text.contains(u'*') || text.contains(u'?');
}

// ---- Impl ---------------------------------------------------------------------

Drive* Dos::Impl::DriveOf(QChar letter) {
    // Null means that the character is no drive letter. An unmapped drive still gives its entry,
    // with an empty hostFolder, so callers test both.
    int i = DriveIndex(letter);
    return i < 0 ? nullptr : &drives[i];
}

const Drive* Dos::Impl::DriveOf(QChar letter) const {
    int i = DriveIndex(letter);
    return i < 0 ? nullptr : &drives[i];
}

// The drive chosen by ChDrive counts only while it is mapped; after that come C, then the first
// mapped letter from A on. ChDrive stores no character that is not a drive letter, so the DriveOf
// result is used here without a null test.
QChar Dos::Impl::EffectiveCurrentDrive() const {
    if (!currentDrive.isNull() && !DriveOf(currentDrive)->hostFolder.isEmpty())
        return currentDrive;
    if (!drives[2].hostFolder.isEmpty())
        return u'C';
    for (int i = 0; i < 26; ++i)
        if (!drives[i].hostFolder.isEmpty())
            return QChar(u'A' + i);
    // With nothing mapped a letter is still given, so Parse has a drive entry to read; the 68 is
    // raised later, by MappedRoot.
    return u'C';
}

namespace {
// Empty pieces are kept: "\A\" gives "", "A", "". Parse reads from an empty last piece that the
// text ended in a separator.
QStringList SplitOnSeparators(const QString& rest) {
    QStringList typed;
    QString current;
    for (QChar c : rest) {
        if (IsSeparator(c)) {
            typed << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Added even when empty, so the list has at least one element and Parse may call last() on it.
    typed << current;
    return typed;
}

// Applies the typed components to parts: "." stays, ".." goes up (never above
// the root). Wildcards may stand in the very last component only.
void ApplyComponents(const QStringList& typed, bool wildcardsInLast, QStringList& parts,
                     const QString& text) {
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QString& part = typed[i];
        // The last component is the last typed piece, empty or not. In "A*\" the empty piece after
        // the separator is the last, so "A*" may hold no wildcard and raises 52.
        bool wildcardsAllowed = wildcardsInLast && i == typed.size() - 1;
        for (QChar c : part)
            if (IsBadNameChar(c, wildcardsAllowed))
                throw DosError(BadFileName, text);
        // Leading and doubled separators leave empty pieces, which drop out here: "\A\\B" becomes
        // A, B.
        if (part.isEmpty() || part == u".")
            continue;
        if (part == QStringLiteral("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
}
} // namespace

// Works on the text alone: the host is not touched, and an unmapped drive passes. With "\KD"
// current on C, "c:..\X\" starts from KD, goes up to the root and ends as drive C, parts X,
// namesFolder true.
DosPath Dos::Impl::Parse(const QString& text, bool wildcardsInLast) const {
    DosPath path;
    path.typed = text;
    if (text.isEmpty())
        throw DosError(BadFileName, text);
    // A share path returns with only typed and share filled in, so callers test share before they
    // use drive or parts. ResolveFolder turns it into 76, ChDir into 68.
    if (IsShareName(text)) {
        path.share = true;
        return path;
    }
    QString rest = text;
    path.drive = EffectiveCurrentDrive();
    // A colon in second place makes the first character a drive, so "1:X" raises 68 and not the 52
    // of a bad name.
    if (text.size() >= 2 && text[1] == u':') {
        if (DriveIndex(text[0]) < 0)
            throw DosError(DeviceUnavailable, text);
        path.drive = text[0].toUpper();
        rest = text.mid(2);
    }
    // Without a leading separator the path starts in the current directory of its own drive, not
    // of the current drive: "D:X" goes by D's. SkipEmptyParts turns the root "\" into an empty
    // list.
    if (rest.isEmpty() || !IsSeparator(rest[0]))
        path.parts = DriveOf(path.drive)->currentDir.split(u'\\', Qt::SkipEmptyParts);
    const QStringList typed = SplitOnSeparators(rest);
    ApplyComponents(typed, wildcardsInLast, path.parts, text);
    const QString& lastTyped = typed.last();
    // True for a text that ends in a separator, "." or "..", and for a bare "C:", whose empty rest
    // gives a single empty piece.
    path.namesFolder =
        lastTyped.isEmpty() || lastTyped == u"." || lastTyped == QStringLiteral("..");
    return path;
}

// Looks at the drive table only; whether the folder exists is left to HostRoot or to the first
// look-up in it.
std::string Dos::Impl::MappedRoot(QChar letter, const QString& typed) const {
    const Drive* drive = DriveOf(letter);
    if (!drive || drive->hostFolder.isEmpty())
        throw DosError(DeviceUnavailable, typed);
    return host::Encode(drive->hostFolder);
}

std::string Dos::Impl::HostRoot(QChar letter, const QString& typed) const {
    std::string root = MappedRoot(letter, typed);
    if (!host::IsDirectory(root))
        throw DosError(DiskNotReady, typed);
    return root;
}

namespace {
// The drive and the first count components as typed, "C\KD\SUB" for example; count 0 gives "C",
// the root. Case is kept, so "kd" and "KD" have entries of their own.
QString FolderKey(QChar drive, const QStringList& parts, int count) {
    QString key(drive);
    for (int i = 0; i < count; ++i)
        key += u'\\' + parts[i];
    return key;
}
} // namespace

// The known folders stand on the mapped drives and on the directory cache: when
// the cache's epoch moves on, they start afresh.
QHash<QString, Dos::Impl::KnownFolder>& Dos::Impl::KnownFolders() const {
    // This call can empty the map, so pointers and iterators taken from it earlier must not be
    // used afterwards.
    if (knownFoldersEpoch != cache->Epoch()) {
        knownFolders.clear();
        knownFoldersEpoch = cache->Epoch();
    }
    return knownFolders;
}

void Dos::Impl::NoteKnownFolder(const DosPath& path, int count, KnownFolder folder) const {
    constexpr qsizetype kMaxKnownFolders = 16384; // then it starts afresh
    // A full map is emptied as a whole. That costs speed but no correctness, since a folder not
    // found here is resolved by the full walk.
    if (KnownFolders().size() >= kMaxKnownFolders)
        knownFolders.clear();
    if (cache->Enabled())
        knownFolders.insert(FolderKey(path.drive, path.parts, count), std::move(folder));
}

// Null when the folder is not known. The guards are not compared here, unlike in
// ResolveInKnownFolder, and the pointer goes stale with the next change to the map.
const Dos::Impl::KnownFolder* Dos::Impl::KnownFolderOf(const DosPath& path, int count) const {
    const auto known = KnownFolders().constFind(FolderKey(path.drive, path.parts, count));
    return known == knownFolders.cend() ? nullptr : &*known;
}

// The last component looked up in a known folder: one stat, of that folder, and
// one a guard.
std::optional<Resolved> Dos::Impl::ResolveInKnownFolder(const DosPath& path, int count,
                                                        bool probeLast) const {
    // Looks for the parent of the component wanted, so count must be at least 1; ResolveFolder
    // sees to that.
    const QString key = FolderKey(path.drive, path.parts, count - 1);
    const auto known = KnownFolders().constFind(key);
    if (known == knownFolders.cend())
        return std::nullopt;
    // A guard stands for a component matched in another spelling, such as "kd" for "KD". If the
    // listing of the folder holding it has changed, an exact "kd" may now exist and would win, so
    // the entry is dropped and the full walk decides again.
    for (const Guard& guard : known->guards) {
        const DirCache::Listing* listing = cache->Get(guard.folder, false);
        if (!listing || listing->generation != guard.generation) {
            knownFolders.remove(key);
            return std::nullopt;
        }
    }
    const QString& part = path.parts[count - 1];
    const DirCache::LookupResult found = cache->Lookup(known->host, part, probeLast);
    // Only a clear yes or no is answered here. For other outcomes the entry goes and ResolveFolder
    // walks the path from the root, where the error number is chosen.
    if (found.found != DirCache::Found::Name && found.found != DirCache::Found::Absent) {
        knownFolders.remove(key);
        return std::nullopt;
    }
    Resolved r;
    r.parentHost = known->host;
    r.lastFound = found.found == DirCache::Found::Name;
    // A missing name keeps its typed spelling, so the result can name a file still to be created.
    r.hostName = r.lastFound ? found.host : host::Encode(part);
    r.host = host::Join(r.parentHost, r.hostName);
    r.lastKind = found.kind;
    r.lastUnprobed = found.unprobed;
    if (found.kind == DirCache::Kind::Folder) {
        // The guards are copied out of the entry before NoteKnownFolder runs, because that call
        // may clear or rehash the map and leave the iterator dangling.
        KnownFolder below{r.host, known->guards};
        // An exact spelling needs no guard, since no other name in the folder can take precedence
        // over it.
        if (!found.exact)
            below.guards.push_back({r.parentHost, found.generation});
        NoteKnownFolder(path, count, std::move(below));
    }
    return r;
}

// The root is checked by the first look-up in it, so a path costs one stat a
// folder on the way - or one stat in all below a known folder.
Resolved Dos::Impl::ResolveFolder(const DosPath& path, int count, bool probeLast) const {
    // count is the number of leading components to resolve, which lets a caller ask for a folder
    // on the way. A missing last component is no error and comes back with lastFound false; a
    // missing one before it raises 76.
    if (path.share)
        throw DosError(PathNotFound, path.typed);
    if (count > 0 && cache->Enabled())
        if (std::optional<Resolved> fast = ResolveInKnownFolder(path, count, probeLast))
            return *fast;
    Resolved r;
    // With no components no look-up follows, so the root has to be checked here for the 71.
    // Otherwise the first look-up finds out, and a stat is saved.
    r.host = count == 0 ? HostRoot(path.drive, path.typed) : MappedRoot(path.drive, path.typed);
    r.lastFound = true;
    r.lastKind = DirCache::Kind::Folder;
    std::vector<Guard> guards; // the components so far met in another spelling
    for (int i = 0; i < count; ++i) {
        const QString& part = path.parts[i];
        bool last = i == count - 1;
        // Components on the way are looked up with probing whatever probeLast says; the caller's
        // choice reaches the last one alone.
        DirCache::LookupResult found = cache->Lookup(r.host, part, probeLast || !last);
        if (found.found == DirCache::Found::Failed)
            throw DosError(host::ErrorNumberOf(found.error, PathNotFound, PermissionDenied),
                           path.typed);
        // NotAFolder speaks of the folder searched, not of the component. At i = 0 that is the
        // drive's root, hence 71; in "C:\A.TXT\B" it is A.TXT at i = 1, hence 76.
        if (found.found == DirCache::Found::NotAFolder && i == 0)
            throw DosError(DiskNotReady, path.typed);
        if (found.found == DirCache::Found::NotAFolder ||
            (found.found == DirCache::Found::Absent && !last))
            throw DosError(PathNotFound, path.typed);
        if (found.found != DirCache::Found::Unreadable) {
            // r.host is still the folder that holds component i, so it is noted under the first i
            // components. This must come before r.host moves on, and before the guard for
            // component i is added, which concerns only the folders below.
            NoteKnownFolder(path, i, {r.host, guards});
            if (found.found == DirCache::Found::Name && !found.exact)
                guards.push_back({r.host, found.generation});
        }
        r.parentHost = r.host;
        r.hostName = found.found == DirCache::Found::Name ? found.host : host::Encode(part);
        r.host = host::Join(r.host, r.hostName);
        r.lastFound = found.found == DirCache::Found::Name;
        r.lastKind = found.kind;
        r.lastUnprobed = found.unprobed;
        // The folder cannot be listed, so no other spelling can be matched. The typed name is
        // tried directly with a stat, and its kind stays unknown.
        if (found.found == DirCache::Found::Unreadable) {
            struct stat st;
            r.lastFound = host::StatNoFollow(r.host, st);
            r.lastKind = DirCache::Kind::Unknown;
        }
    }
    return r;
}

Resolved Dos::Impl::Resolve(const DosPath& path, bool probeLast) const {
    return ResolveFolder(path, static_cast<int>(path.parts.size()), probeLast);
}

QString Dos::Impl::DosText(const DosPath& path) {
    if (path.share)
        return path.typed;
    // An empty parts list gives "C:\"; below the root there is no trailing backslash.
    return QString(path.drive) + QStringLiteral(":\\") + path.parts.join(u'\\');
}

// ---- Dos: drive table -----------------------------------------------------------

Dos::Dos() : impl_(std::make_unique<Impl>()) {
    for (Drive& d : impl_->drives)
        d.currentDir = QStringLiteral("\\");
}

Dos::~Dos() = default;

// Replaces whatever the letter stood for: the current directory returns to the root and an earlier
// image is closed. An image that fails to open leaves the drive mapped, with the reason in
// imageProblems.
void Dos::MapDrive(QChar letter, const QString& hostFolder) {
    Drive* drive = impl_->DriveOf(letter);
    if (!drive)
        throw DosError(DeviceUnavailable, QString(letter) + u':');
    drive->hostFolder = CleanHostFolder(hostFolder);
    drive->currentDir = QStringLiteral("\\");
    const int index = DriveIndex(letter);
    impl_->images[index].reset();
    impl_->imageProblems[index].clear();
    if (IsImageFile(drive->hostFolder))
        impl_->images[index] =
            ImageDrive::Open(drive->hostFolder, impl_->imageOptions, &impl_->imageProblems[index]);
    // Told after the table has changed. Known folders are keyed by drive letter, so an entry such
    // as "C\KD" would otherwise go on naming a folder of the old mapping.
    impl_->cache->Changed(DirCache::Change::DrivesMapped());
}

void Dos::UnmapDrive(QChar letter) {
    // A character that is no drive letter is passed over here, where MapDrive raises 68. The set
    // of next disks and the chosen current drive stay; EffectiveCurrentDrive skips a drive without
    // a folder.
    if (Drive* drive = impl_->DriveOf(letter)) {
        drive->hostFolder.clear();
        drive->currentDir = QStringLiteral("\\");
        impl_->images[DriveIndex(letter)].reset();
        impl_->imageProblems[DriveIndex(letter)].clear();
    }
    impl_->cache->Changed(DirCache::Change::DrivesMapped());
}

void Dos::AddNextDisk(QChar letter, const QString& hostFolder) {
    const int index = DriveIndex(letter);
    if (index < 0)
        throw DosError(DeviceUnavailable, QString(letter) + u':');
    // Neither the folder nor the mapping of the drive is checked; a missing folder shows once the
    // disk is inserted, as a drive not ready.
    impl_->nextDisks[index].push_back(CleanHostFolder(hostFolder));
}

bool Dos::HasNextDisk(QChar letter) const {
    const int index = DriveIndex(letter);
    return index >= 0 && !impl_->nextDisks[index].empty();
}

bool Dos::InsertNextDisk(QChar letter) {
    if (!HasNextDisk(letter))
        return false;
    std::vector<QString>& disks = impl_->nextDisks[DriveIndex(letter)];
    // A copy, because erase ends the life of the element that front() refers to.
    const QString next = disks.front();
    disks.erase(disks.begin());
    MapDrive(letter, next);
    return true;
}

void Dos::InsertDisk(QChar letter, const QString& hostFolder) {
    // Goes first because it raises 68 for a bad letter, so the index on the next line cannot be
    // -1.
    MapDrive(letter, hostFolder);
    impl_->nextDisks[DriveIndex(letter)].clear();
}

void Dos::MapPrefixDrives(const QString& prefixFolder) {
    // Every letter is cleared first, so no mapping from an earlier prefix survives beside the new
    // ones.
    for (int i = 0; i < 26; ++i)
        UnmapDrive(QChar(u'A' + i));
    impl_->currentDrive = QChar();
    QDir devices(prefixFolder + QStringLiteral("/dosdevices"));
    if (devices.exists()) {
        // QDir::System makes Qt list broken links too, so a drive whose target is gone is still
        // mapped and answers 71 instead of 68.
        const auto entries = devices.entryInfoList(QDir::AllEntries | QDir::System |
                                                   QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& entry : entries) {
            QString name = entry.fileName();
            // Takes only names made of a letter and a colon; others, such as "com1" or "c::", are
            // passed over.
            if (name.size() != 2 || name[1] != u':' || DriveIndex(name[0]) < 0)
                continue;
            QString target = entry.isSymLink() ? entry.symLinkTarget() : entry.absoluteFilePath();
            MapDrive(name[0], target);
        }
        // An existing dosdevices folder settles the matter, even when it yields no drive; the
        // defaults below are for a prefix without one.
        return;
    }
    QString driveC = prefixFolder + QStringLiteral("/drive_c");
    // mkpath also succeeds when the folders already exist, so calling this again on the same
    // prefix does no harm.
    if (!QDir().mkpath(driveC + QStringLiteral("/windows")))
        throw DosError(PathFileAccessError, driveC);
    MapDrive(u'C', driveC);
    MapDrive(u'Z', QStringLiteral("/"));
}

bool Dos::DriveExists(QChar letter) const {
    const Drive* drive = impl_->DriveOf(letter);
    return drive && !drive->hostFolder.isEmpty();
}

bool Dos::DriveReady(QChar letter) const {
    if (IsImageDrive(letter))
        return true;
    // Looks at the host on each call, so a folder that vanishes or returns changes the answer
    // without a new mapping.
    return DriveExists(letter) && host::IsDirectory(host::Encode(HostFolderOf(letter)));
}

QString Dos::HostFolderOf(QChar letter) const {
    const Drive* drive = impl_->DriveOf(letter);
    return drive ? drive->hostFolder : QString();
}

// ---- Dos: paths -------------------------------------------------------------------

QString Dos::HostPath(const QString& dosPath) const {
    // Must come before Resolve, which would look for the path on the host, where an image drive
    // has a file and no folder as its root.
    if (impl_->ImageAt(dosPath))
        throw DosError(PermissionDenied, dosPath,
                       QStringLiteral("a file on a disk image has no host path"));
    return host::Decode(impl_->Resolve(impl_->Parse(dosPath, false)).host);
}

// Purely textual: the path need not exist, wildcards may stand in the last component, and a
// trailing separator is lost ("C:\A\" gives "C:\A").
QString Dos::FullPath(const QString& dosPath) const {
    return Impl::DosText(impl_->Parse(dosPath, true));
}

QString Dos::Impl::OnDiskText(const DosPath& path, const Resolved& r) const {
    const QString full = DosText(path);
    const QString host = host::Decode(r.host);
    const Drive* drive = DriveOf(path.drive);
    const QString root = drive ? drive->hostFolder : QString();
    if (!host.startsWith(root))
        return full;
    // With root "/srv/c", the host path "/srv/c/Vok/X.dat" leaves "/Vok/X.dat" and ends as
    // "C:\Vok\X.dat". For a drive on "/" the slash is already gone with the root, so its removal
    // is conditional.
    QString below = host.mid(root.size());
    if (below.startsWith('/'))
        below.remove(0, 1);
    return full.left(3) + below.replace('/', '\\');
}

QString Dos::OnDiskPath(const QString& dosPath) const {
    QString full;
    try {
        // full is set before the steps that look at the disk, so the handler can tell how far it
        // got: empty means that the text itself was malformed. A path with wildcards passes here,
        // fails in the stricter Parse below and comes back in full form.
        full = FullPath(dosPath);
        if (const OnImage at = impl_->ImageAt(full))
            return QString(at.path.drive) + u':' + at.image->Spelled(at.path.parts);
        const DosPath parsed = impl_->Parse(full, false);
        return impl_->OnDiskText(parsed, impl_->Resolve(parsed));
    } catch (const DosError&) {
        return full.isEmpty() ? dosPath : full;
    }
}

QString Dos::DosPathOfHost(const QString& hostPath) const {
    auto lookUp = [&](const QString& target, bool canonical) -> QString {
        int best = -1;
        QString bestRest;
        qsizetype bestLength = -1;
        for (int i = 0; i < 26; ++i) {
            QString folder = impl_->drives[i].hostFolder;
            // An image drive's hostFolder is the image file, so no host path lies below it.
            if (folder.isEmpty() || impl_->images[i])
                continue;
            if (canonical) {
                folder = QFileInfo(folder).canonicalFilePath();
                if (folder.isEmpty())
                    continue;
            }
            QString rest = RestBelow(target, folder);
            // The longest folder wins: with C: on "/srv/c" and Z: on "/", "/srv/c/A/x" becomes
            // "C:\A\x". Of two drives on the same folder the lower letter stays, since equal
            // length does not replace it.
            if (rest == QStringLiteral("/?") || folder.size() <= bestLength)
                continue;
            best = i;
            bestRest = rest;
            bestLength = folder.size();
        }
        if (best < 0)
            return QString();
        return QString(QChar(u'A' + best)) + QStringLiteral(":\\") +
               QString(bestRest).replace(u'/', u'\\');
    };
    QString clean = CleanHostFolder(hostPath);
    QString found = lookUp(clean, false);
    if (found.isEmpty()) {
        // The second round compares with links resolved on both sides, for a path that reaches a
        // drive's folder by another way. Qt gives an empty canonical path for something that does
        // not exist, so such a path has the first round alone.
        QString canonical = QFileInfo(clean).canonicalFilePath();
        if (!canonical.isEmpty())
            found = lookUp(canonical, true);
    }
    return found;
}

// ---- Dos: current drive and directories -----------------------------------------

QChar Dos::CurrentDrive() const {
    return impl_->EffectiveCurrentDrive();
}

void Dos::ChDrive(const QString& text) {
    if (text.isEmpty())
        return;
    // Only the first character counts, so "C:\KD" selects C and leaves its current directory
    // alone. A share name begins with a separator, which is no drive, and gets 68.
    QChar letter = text[0].toUpper();
    if (!DriveExists(letter))
        throw DosError(DeviceUnavailable, text);
    if (!DriveReady(letter))
        throw DosError(DiskNotReady, text);
    impl_->currentDrive = letter;
}

void Dos::ChDir(const QString& dosPath) {
    DosPath path = impl_->Parse(dosPath, false);
    if (path.share)
        throw DosError(DeviceUnavailable, dosPath);
    if (const OnImage at = impl_->ImageAt(dosPath)) {
        image::Entry entry;
        if (!at.image->Lookup(path.parts, entry, dosPath) || !entry.IsDirectory())
            throw DosError(PathNotFound, dosPath);
        // Keeps the typed spelling. Parse has already applied the old current directory and the
        // dots, so this is a full path from the root, and an empty list gives "\".
        impl_->DriveOf(path.drive)->currentDir = QStringLiteral("\\") + path.parts.join(u'\\');
        return;
    }
    Resolved r = impl_->Resolve(path);
    // Resolve accepts a missing last component and a plain file, so the folder itself is checked
    // before the current directory changes.
    if (!host::IsDirectory(r.host))
        throw DosError(PathNotFound, dosPath);
    impl_->DriveOf(path.drive)->currentDir = QStringLiteral("\\") + path.parts.join(u'\\');
}

QString Dos::CurDir(QChar letter) const {
    if (letter.isNull())
        letter = CurrentDrive();
    if (!DriveExists(letter))
        throw DosError(DeviceUnavailable, QString(letter) + u':');
    letter = letter.toUpper();
    return QString(letter) + u':' + impl_->DriveOf(letter)->currentDir;
}

// ---- Dos: free space and Windows facts ------------------------------------------

bool Dos::GetDiskFreeSpace(const QString& root, DiskFreeSpace& out) const {
    if (root.size() != 3 || root[1] != u':' || root[2] != u'\\' || DriveIndex(root[0]) < 0)
        return false;
    QChar letter = root[0].toUpper();
    if (!DriveReady(letter))
        return false;
    // A fixed answer comes before the image and the host figures, but only for a drive that is
    // ready.
    auto answer = impl_->freeSpaceAnswers.find(letter);
    if (answer != impl_->freeSpaceAnswers.end()) {
        out = answer->second;
        return true;
    }
    if (impl_->ImageFreeSpace(letter, out))
        return true;
    struct statvfs fs;
    if (::statvfs(host::Encode(HostFolderOf(letter)).c_str(), &fs) != 0)
        return false;
    bool cdBlocks = fs.f_bsize == 2048;
    // Matches the sector figures below: 1 sector of 2048 bytes, or 8 of 512, which make 4096.
    uint64_t bytesPerCluster = cdBlocks ? 2048 : 4096;
    auto clusters = [&](uint64_t blocks) {
        // statvfs counts blocks in units of f_frsize, not f_bsize. 1,000,000 blocks of 1024 bytes
        // make 250,000 clusters of 4096.
        uint64_t count = blocks * static_cast<uint64_t>(fs.f_frsize) / bytesPerCluster;
        // Larger counts stop at the 32-bit maximum instead of wrapping round to a small number.
        return static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu));
    };
    out.bytesPerSector = cdBlocks ? 2048 : 512;
    out.sectorsPerCluster = cdBlocks ? 1 : 8;
    // f_bavail leaves out the blocks reserved for the superuser, so it is what an ordinary program
    // can still fill.
    out.freeClusters = clusters(fs.f_bavail);
    out.totalClusters = clusters(fs.f_blocks);
    return true;
}

void Dos::SetFreeSpaceAnswer(QChar letter, std::optional<DiskFreeSpace> answer) {
    // GetDiskFreeSpace searches by the upper-case letter, so the key is stored in that form.
    letter = letter.toUpper();
    if (answer)
        impl_->freeSpaceAnswers[letter] = *answer;
    else
        impl_->freeSpaceAnswers.erase(letter);
}

void Dos::SetWindowsDirectory(const QString& dosPath) {
    impl_->windowsDir = dosPath;
}

QString Dos::WindowsDirectory() const {
    return impl_->windowsDir;
}

void Dos::SetWindowsVersion(int major, int minor) {
    impl_->versionMajor = major;
    impl_->versionMinor = minor;
}

uint32_t Dos::WindowsVersion() const {
    // Version 4.10 gives 0x0A04: 4 in the low byte and 10 in the next. The upper 16 bits stay 0.
    return (static_cast<uint32_t>(impl_->versionMajor) & 0xFF) |
           ((static_cast<uint32_t>(impl_->versionMinor) & 0xFF) << 8);
}

void Dos::SetCodePage(const QString& name) {
    // Checked before the name is stored, so a refused name leaves the earlier code page in force.
    if (!IsKnownCodePage(name))
        throw std::invalid_argument("unknown code page: " + name.toStdString());
    impl_->codePage = name;
}

QString Dos::CodePage() const {
    return impl_->codePage;
}

bool Dos::IsKnownCodePage(const QString& name) {
    QStringEncoder encoder(name.toLatin1().constData());
    return encoder.isValid();
}

void Dos::SetDirectoryCacheEnabled(bool enabled) {
    // ResolveFolder and NoteKnownFolder ask the cache whether it is enabled on each call, so the
    // switch takes effect from the next path on.
    impl_->cache->Changed(DirCache::Change::CacheSwitched(enabled));
}

} // namespace dos
