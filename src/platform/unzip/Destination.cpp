// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unzip/Destination.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "platform/unzip/UnzipControl.h"
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace unzip {

namespace {

// Maps archive members to host paths below one destination folder, checks what already stands
// there, and makes or takes back folders. Prepare must succeed first, as it sets the host folder
// the other steps build on. CheckMembers then looks at each level through Inspect, which remembers
// its findings, and EnsureFolder later creates what is missing. Folder listings are shared by the
// checks and by FileIn, so whatever is created or removed has to be entered in them. Names are
// compared in upper case, while new entries keep the spelling given.
QByteArray Native(const QString& host) {
    return host.toLocal8Bit();
}

bool LStat(const QString& host, struct stat& st) {
    return ::lstat(Native(host).constData(), &st) == 0;
}

// Members that differ only in letter case share one key: "Docs\a" and "DOCS\A" both give "DOCS\A".
QString Key(const QStringList& parts, qsizetype count) {
    return text::UCase(parts.mid(0, count).join('\\'));
}

} // namespace

// The closing backslash lets DosPathOf append the joined parts directly.
Destination::Destination(dos::Dos& dos, const QString& dosFolder)
    : dos_(dos), dosFolder_(dosFolder.endsWith('\\') ? dosFolder : dosFolder + '\\') {}

Refusal Destination::Prepare() {
    try {
        hostFolder_ = dos_.HostPath(dosFolder_);
    } catch (const dos::DosError& e) {
        return {StatusBadDestination, "destination " + dosFolder_ + ": " + e.message()};
    }
    // Paths below are built as folder, "/", name, and the listings are keyed by folder path, so a
    // trailing slash would give one folder two spellings. A lone "/" is kept.
    while (hostFolder_.size() > 1 && hostFolder_.endsWith('/'))
        hostFolder_.chop(1);
    struct stat st;
    // stat follows links, so the destination itself may be a symbolic link; the levels below it
    // are examined with lstat and may not be.
    if (::stat(Native(hostFolder_).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {StatusBadDestination, "destination " + dosFolder_ + " is not a folder"};
    folders_.insert(QString(), hostFolder_);
    return {};
}

QString Destination::DosPathOf(const QStringList& parts, qsizetype count) const {
    return dosFolder_ + parts.mid(0, count).join('\\');
}

// A folder level is found through the DOS layer; the file at the end of a member
// path through the folder's index (one listing per folder, not one per member).
Refusal Destination::Inspect(const QStringList& parts, qsizetype count, bool leafFile, Kind& kind,
                             QString& host) {
    const QString key = Key(parts, count);
    // Only the kind is remembered, not a verdict: CheckMembers judges it anew for each member,
    // since the same path may serve as a folder for one and as a file for another.
    if (auto it = inspected_.find(key); it != inspected_.end()) {
        kind = it->first;
        host = it->second;
        return {};
    }
    const QString dosPath = DosPathOf(parts, count);
    kind = Kind::Missing;
    host.clear();
    if (leafFile) {
        // CheckMembers goes from the outermost level inwards, so the parent was inspected just
        // before. If it is not known as a folder, the file counts as missing.
        const auto parent = inspected_.find(Key(parts, count - 1));
        const QString folder = count == 1 ? hostFolder_
                               : parent != inspected_.end() && parent->first == Kind::Folder
                                   ? parent->second
                                   : QString();
        // Exists has to be asked first, because FileIn enters an absent name in the listing and
        // the file would then seem to be there.
        if (!folder.isEmpty() && Exists(folder, parts[count - 1]))
            host = FileIn(folder, parts[count - 1]);
    } else {
        try {
            host = dos_.HostPath(dosPath);
        } catch (const dos::DosError& e) {
            // A path not found only means the level is still to be made, so kind stays Missing;
            // other errors refuse the member.
            if (e.number() != dos::PathNotFound)
                return {StatusUnsafeName, dosPath + ": " + e.message()};
        }
    }
    struct stat st;
    // lstat does not follow a link, which is what lets the next test see one. If it fails, kind
    // stays Missing.
    if (!host.isEmpty() && LStat(host, st)) {
        if (S_ISLNK(st.st_mode))
            return {StatusOutsideDestination, "symbolic link on the way: " + dosPath};
        if (S_ISDIR(st.st_mode))
            kind = Kind::Folder;
        else if (!S_ISREG(st.st_mode))
            return {StatusBlocked, "not a plain file in the way: " + dosPath};
        else if ((st.st_mode & 0222) == 0) // the DOS layer's read-only attribute
            kind = Kind::ReadOnlyFile;
        else
            kind = Kind::File;
    }
    // Refusals return earlier and are not remembered; a missing path is.
    inspected_.insert(key, {kind, host});
    return {};
}

Refusal Destination::CheckMembers(const std::vector<Member>& members) {
    for (const Member& m : members) {
        const qsizetype depth = m.path.parts.size();
        Kind kind = Kind::Folder;
        QString host;
        // The walk ends at the first missing level, as nothing can stand below it. For "A\B\X.TXT"
        // with only A present, level 1 is a folder, level 2 is missing and X.TXT is not looked up.
        for (qsizetype k = 1; k <= depth && kind != Kind::Missing; ++k) {
            const bool folderPlace = k < depth || m.path.folder;
            if (Refusal r = Inspect(m.path.parts, k, !folderPlace, kind, host))
                return r;
            const QString where = DosPathOf(m.path.parts, k);
            const bool isFile = kind == Kind::File || kind == Kind::ReadOnlyFile;
            if (folderPlace && isFile)
                return {StatusBlocked, "a file stands where a folder goes: " + where};
            if (!folderPlace && kind == Kind::Folder)
                return {StatusBlocked, "a folder stands where a file goes: " + where};
            if (!folderPlace && kind == Kind::ReadOnlyFile)
                return {StatusBlocked, "read-only file in the way: " + where};
        }
    }
    return {};
}

Refusal Destination::CheckSpace(const std::vector<Member>& members) const {
    struct statvfs vfs;
    // When the file system gives no usable figures, the check passes and a full disk shows only on
    // writing.
    if (::statvfs(Native(hostFolder_).constData(), &vfs) != 0 || vfs.f_bsize == 0)
        return {};
    const unsigned long long block = vfs.f_bsize;
    const unsigned long long available =
        static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    unsigned long long needed = 0;
    // Sizes are rounded up to whole blocks: with 4096-byte blocks, 5000 bytes count as 8192. Space
    // held by files about to be replaced is not deducted.
    for (const Member& m : members)
        if (!m.path.folder)
            needed += (m.size + block - 1) / block * block;
    if (needed > available)
        return {StatusNoSpace,
                QString("needs %1 bytes, %2 free on the target drive").arg(needed).arg(available)};
    return {};
}

Destination::FolderResult Destination::EnsureFolder(const QStringList& parts, qsizetype count) {
    FolderResult result;
    // Members of one folder mostly follow one another.
    if (count == lastFolderDepth_ && count <= parts.size() &&
        std::equal(parts.begin(), parts.begin() + count, lastFolderParts_.begin(),
                   lastFolderParts_.end())) {
        // made stays empty, since these folders stood before this member and must survive its
        // failure.
        result.host = lastFolderHost_;
        return result;
    }
    QString& host = result.host;
    QStringList& made = result.made;
    int& error = result.error;
    host = hostFolder_;
    QString key;
    QString dosPath = dosFolder_;
    for (qsizetype k = 1; k <= count; ++k) {
        // The key and the DOS path grow by one level at a time.
        key += (k > 1 ? "\\" : "") + text::UCase(parts[k - 1]);
        dosPath += (k > 1 ? "\\" : "") + parts[k - 1];
        if (auto it = folders_.find(key); it != folders_.end()) {
            host = *it;
            continue;
        }
        // Kept because the lookup below overwrites host, while the new folder's path is built from
        // the parent.
        const QString parent = host;
        try {
            // Nothing stands in a folder this member's own chain just made.
            struct stat st;
            // Once made has an entry, LStat is skipped and st stays unfilled; that is harmless
            // because missing is then true and the branch reading st is not reached.
            const bool missing = !made.isEmpty() || !LStat(host = dos_.HostPath(dosPath), st);
            if (missing) {
                dos_.MkDir(dosPath); // in the spelling given, as nothing is there
                host = parent + '/' + parts[k - 1];
                // A folder not listed yet needs no entry; its first listing will find the new one.
                if (indexes_.contains(parent))
                    indexes_[parent].Add(parts[k - 1]);
                made << dosPath;
            } else if (!S_ISDIR(st.st_mode)) {
                error = dos::PathFileAccessError;
            }
        } catch (const dos::DosError& e) {
            error = e.number();
        }
        if (error != 0) {
            // The failing level is reported, then the levels made by this call are removed. made
            // is emptied so that the caller does not handle them again.
            if (onFolderMade)
                onFolderMade(dosPath, error);
            RemoveFolders(made);
            made.clear();
            return result;
        }
        folders_.insert(key, host);
    }
    lastFolderParts_ = parts.mid(0, count);
    lastFolderDepth_ = count;
    lastFolderHost_ = host;
    return result;
}

// Reporting waits until the member has succeeded, so folders taken back after a failure are not
// announced as made.
void Destination::KeepFolders(const QStringList& made) {
    if (onFolderMade)
        for (const QString& dosPath : made)
            onFolderMade(dosPath, 0);
}

void Destination::RemoveFolders(const QStringList& made) {
    // made runs from the outermost folder inwards, and a folder must be empty to be removed, so
    // the innermost goes first.
    for (qsizetype i = made.size() - 1; i >= 0; --i) {
        try {
            // The host path is looked up while the folder still exists; it is needed afterwards to
            // drop the name from the parent's listing and the folder's own listing.
            const QString host = dos_.HostPath(made[i]);
            dos_.RmDir(made[i]);
            const qsizetype slash = host.lastIndexOf('/');
            if (auto index = indexes_.find(host.left(slash)); index != indexes_.end())
                index->Remove(host.mid(slash + 1));
            indexes_.remove(host);
        } catch (const dos::DosError&) {
            break; // not empty, or gone: the folders above it stay too
        }
    }
    // The folders known for this destination are found again where needed.
    folders_.clear();
    folders_.insert(QString(), hostFolder_);
    inspected_.clear();
    // No count equals -1, so the shortcut in EnsureFolder is off until a folder has been walked
    // again.
    lastFolderDepth_ = -1;
}

bool Destination::FitsOnHost(const QStringList& parts) const {
    // Lengths are in encoded bytes, not characters, with one more per part for the slash. PATH_MAX
    // includes the terminating zero, hence less than.
    qsizetype length = Native(hostFolder_).size();
    for (const QString& part : parts)
        length += 1 + Native(part).size();
    return length < PATH_MAX;
}

Destination::FolderIndex& Destination::IndexOf(const QString& hostFolder) {
    auto it = indexes_.find(hostFolder);
    if (it != indexes_.end())
        return *it;
    FolderIndex index;
    // A folder that cannot be opened gets an empty listing, which is kept like any other.
    if (DIR* dir = ::opendir(Native(hostFolder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QString::fromLocal8Bit(entry->d_name);
            if (name != "." && name != "..")
                index.Add(name);
        }
        ::closedir(dir);
    }
    return *indexes_.insert(hostFolder, std::move(index));
}

void Destination::FolderIndex::Add(const QString& name) {
    exact.insert(name);
    byUpper.insert(text::UCase(name), name); // any one spelling of the same name
}

void Destination::FolderIndex::Remove(const QString& name) {
    exact.remove(name);
    const QString upper = text::UCase(name);
    // If "a.txt" stood for both "a.txt" and "A.TXT", removing it must leave "A.TXT" findable, so
    // another spelling takes its place.
    if (byUpper.value(upper) == name) {
        byUpper.remove(upper);
        for (const QString& other : exact) // another spelling of the same name
            if (text::UCase(other) == upper)
                byUpper.insert(upper, other);
    }
}

// One listing per folder rather than a look-up on the host per member; the
// unpack adds what it creates.
QString Destination::FileIn(const QString& hostFolder, const QString& name) {
    FolderIndex& index = IndexOf(hostFolder);
    if (index.exact.contains(name))
        return hostFolder + '/' + name;
    if (auto it = index.byUpper.find(text::UCase(name)); it != index.byUpper.end())
        return hostFolder + '/' + *it;
    // The new name is entered at once: after "README.TXT", a later "readme.txt" in the same folder
    // gets the path of the first instead of a second file.
    index.Add(name);
    return hostFolder + '/' + name;
}

bool Destination::Exists(const QString& hostFolder, const QString& name) {
    const FolderIndex& index = IndexOf(hostFolder);
    return index.exact.contains(name) || index.byUpper.contains(text::UCase(name));
}

} // namespace unzip
