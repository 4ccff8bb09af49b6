// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS layer's calls on a drive whose medium is a disk image: the same
// listings, attributes and copies as a folder's, through the image's index.
// Every write to an image drive is refused as a write to a read-only medium.
#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"
#include "platform/dos/HostFs.h"
#include "platform/text/Text.h"
#include "platform/text/Wildcard.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace dos {

namespace {
// Serves DOS calls on drives whose medium is an image file. A path first goes through ImageAt,
// which parses it and finds the drive's ImageDrive; listing, copying, opening and reading then
// look its entries up there, while a copy's target is resolved and written on the host. Failures
// travel as DosError, which ImageStartCopyAhead and FolderExists catch and answer quietly. The
// drive tables are indexed by letter, A as 0 to Z as 25, and a character that is no such letter
// gives -1, which has to be tested before it is used as an index.
int DriveIndexOf(QChar letter) {
    const ushort u = letter.toUpper().unicode();
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

constexpr uint16_t kHiddenSystem = Hidden | System;

// Ordinary files pass whatever is asked; hidden and system bits have to be covered by the request.
// With attributes = Hidden, a hidden entry is listed, but one that is hidden and system still has
// its System bit left over and is not.
bool Selected(const image::Entry& entry, uint16_t attributes) {
    if (entry.IsDirectory() && !(attributes & Directory))
        return false;
    if ((attributes & kHiddenSystem) == kHiddenSystem)
        return true;
    return (entry.attributes & kHiddenSystem & ~attributes) == 0;
}
} // namespace

// The pointer is borrowed: the shared_ptr in images owns the drive. Null means no letter, or a
// drive without an open image.
const ImageDrive* Dos::Impl::ImageOf(QChar drive) const {
    const int i = DriveIndexOf(drive);
    return i < 0 ? nullptr : images[i].get();
}

// Without image drives (the common case) a path is not even parsed here.
OnImage Dos::Impl::ImageAt(const QString& dosPath, bool wildcardsInLast) const {
    // A drive whose image failed to open counts as well, since its paths have to end in
    // DiskNotReady further down and not fall through to the host.
    const bool any = std::any_of(images.begin(), images.end(), [](const auto& i) { return i; }) ||
                     std::any_of(imageProblems.begin(), imageProblems.end(),
                                 [](const QString& why) { return !why.isEmpty(); });
    if (!any)
        return OnImage();
    OnImage at;
    at.path = Parse(dosPath, wildcardsInLast);
    // A share path has no place in the drive tables, so it leaves before its drive is used as an
    // index.
    if (at.path.share)
        return OnImage();
    at.image = ImageOf(at.path.drive);
    // An image file that could not be opened: a drive without a medium.
    if (!at.image && !imageProblems[DriveIndexOf(at.path.drive)].isEmpty())
        throw DosError(DiskNotReady, dosPath);
    return at;
}

void Dos::Impl::RefuseWrite(const QString& typed) {
    throw DosError(PermissionDenied, typed,
                   QStringLiteral("the drive's medium is a disk image, which is read-only"));
}

// Gives "." and ".." first, then the matching entries in the order of their upper-case names. A
// folder that does not exist gives an empty list, not an error.
std::vector<Dos::Impl::ListedEntry> Dos::Impl::ImageListEntries(const OnImage& at,
                                                                uint16_t attributes) const {
    const DosPath& path = at.path;
    // The last part is a pattern unless the path names a folder. "C:\KD\*.TXT" has the parts KD
    // and *.TXT, so 2 - 1 = 1 folder part and the pattern *.TXT; "C:\KD\" has the one part KD,
    // which counts whole, and the pattern becomes "*".
    const int folderParts = static_cast<int>(path.parts.size()) - (path.namesFolder ? 0 : 1);
    const QString upperPattern =
        path.namesFolder ? QStringLiteral("*") : text::UCase(path.parts.last());
    const QStringList folder = path.parts.mid(0, folderParts);
    std::vector<image::Entry> listed;
    try {
        listed = at.image->Entries(folder, path.typed);
    } catch (const DosError& e) {
        if (e.number() == PathNotFound)
            return {};
        throw;
    }
    std::vector<ListedEntry> entries;
    // The root has no folder parts and so gets no dot entries. Elsewhere they are listed only when
    // folders are asked for and the pattern matches them.
    if (folderParts > 0 && (attributes & Directory)) {
        for (const QString& dots : {QStringLiteral("."), QStringLiteral("..")})
            if (text::DosNameMatch(upperPattern, dots, Qt::CaseSensitive))
                entries.push_back({dots, true});
    }
    std::vector<std::pair<QString, ListedEntry>> named;
    for (const image::Entry& entry : listed) {
        // WhyLeftOut gives a reason as text; an empty one means that the entry can be listed.
        if (!ImageDrive::WhyLeftOut(entry).isEmpty() || !Selected(entry, attributes))
            continue;
        const QString upper = text::UCase(entry.name);
        if (upperPattern != u"*" && !text::DosNameMatch(upperPattern, upper, Qt::CaseSensitive))
            continue;
        named.push_back({upper, {entry.name, entry.IsDirectory(), false}});
    }
    // The folded name is the sort key, so case in the image's spelling does not affect the order.
    // QString's own comparison goes by code units and ignores the locale.
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [upper, entry] : named)
        entries.push_back(std::move(entry));
    return entries;
}

// Checks everything that can refuse the copy before the target is touched, then takes a prepared
// copy or makes one now. The result is the source's time in whole seconds, as local time.
QDateTime Dos::Impl::ImageFileCopy(const OnImage& from, const QString& target,
                                   CopySpellings& onDisk) {
    const image::Entry entry = from.image->EntryOrRaise(from.path.parts, from.path.typed);
    if (entry.IsDirectory())
        throw DosError(PathFileAccessError, from.path.typed);
    const OnImage toImage = ImageAt(target);
    if (toImage)
        RefuseWrite(target);
    const DosPath& targetPath = toImage.path;
    const Resolved to = Resolve(targetPath);
    if (to.isRoot())
        throw DosError(PathFileAccessError, target);
    struct stat existing;
    // The look-up goes by a folder listing, so a stat confirms that the file is there. It follows
    // links: the file behind a link is the one whose mode and identity are tested.
    const bool existed = to.lastFound && host::StatFollow(to.host, existing);
    if (existed) {
        if (S_ISDIR(existing.st_mode))
            throw DosError(PathFileAccessError, target);
        if (host::IsReadOnly(existing) || held->Holds(existing.st_dev, existing.st_ino))
            throw DosError(PermissionDenied, target);
        // A hidden or system target is replaced only by a source that has the same bits. A target
        // with Hidden and a source with neither bit is refused; a source with Hidden and System
        // passes.
        const uint16_t kept = host::HiddenSystemOf(to.host);
        if (kept != 0 && (kept & ~entry.attributes) != 0)
            throw DosError(PermissionDenied, target);
    }
    std::string written = to.host;
    // Putting a file in place replaces the name itself, so for a link the copy goes to the path it
    // leads to and the link survives. A target listed as a plain file spares these calls. If
    // realpath fails, the link's own path is kept.
    if (to.lastFound && to.lastKind != DirCache::Kind::File) {
        char real[PATH_MAX];
        if (host::StatNoFollow(to.host, existing) && S_ISLNK(existing.st_mode) &&
            ::realpath(to.host.c_str(), real))
            written = real;
    }
    SweepLeftovers(host::ParentOf(written));
    // This also drops the hash remembered for the target, so a copy that fails below leaves no
    // hash of the former content behind.
    NoteFileWrite(to.host, existed);
    const QString inner =
        ImageDrive::InnerPath(from.path.parts, static_cast<int>(from.path.parts.size()));
    int16_t error = 0;
    QString reason;
    std::string contentHash;
    // Prepared copies are asked for by inner path and target folder, the terms in which
    // ImageStartCopyAhead announced them. Without one the file is copied here and now.
    if (std::unique_ptr<host::PreparedCopy> prepared =
            ahead ? ahead->Take(inner.toStdString(), host::ParentOf(written)) : nullptr) {
        contentHash = prepared->file->Hash().Hex();
        error = host::PutPreparedInPlace(*prepared, written);
    } else {
        error = from.image->CopyTo(inner, written, &reason, CopyWatch(), &contentHash);
    }
    // The image's own failures come with their reason; the rest are the target's.
    if (error != 0)
        throw DosError(error, !reason.isEmpty() || error == FileNotFound ? from.path.typed : target,
                       reason);
    // Reached only after success: the directory cache and the remembered hash must not speak of a
    // file that was not written.
    cache->Changed(DirCache::Change::Added(to.parentHost, to.hostName, DirCache::Kind::File));
    writtenHashes[to.host] = std::move(contentHash);
    onDisk.source = QString(from.path.drive) + u':' + from.image->Spelled(from.path.parts);
    onDisk.target = OnDiskText(targetPath, to);
    return QDateTime::fromSecsSinceEpoch(entry.modified.toSecsSinceEpoch()).toLocalTime();
}

// Announces copies to be prepared in advance. It is only a head start, so any DosError ends it
// silently and the copy itself reports what is wrong.
void Dos::Impl::ImageStartCopyAhead(const OnImage& from, const QStringList& names,
                                    const QString& targetFolder) {
    std::string to;
    std::vector<std::string> sources;
    try {
        if (ImageAt(targetFolder))
            return;
        to = Resolve(Parse(targetFolder, false)).host;
        for (const QString& name : names) {
            QStringList parts = from.path.parts;
            parts << name;
            image::Entry entry;
            // Names that are missing, folders or damaged are passed over; ImageFileCopy meets them
            // in its turn.
            if (from.image->Lookup(parts, entry, name) && !entry.IsDirectory() &&
                entry.damage.isEmpty())
                sources.push_back(
                    ImageDrive::InnerPath(parts, static_cast<int>(parts.size())).toStdString());
        }
    } catch (const DosError&) {
        return;
    }
    // With a single file there is nothing to get ahead of.
    if (sources.size() < 2)
        return;
    // The drive is kept alive by the copies for as long as they run.
    const std::shared_ptr<ImageDrive> image = images[DriveIndexOf(from.path.drive)];
    ahead = std::make_unique<CopyAhead>(
        std::move(sources), std::move(to), CopyWatch(), CopyAhead::Pace{},
        [image](host::PreparedCopy& copy) { image->Prepare(copy); },
        [image](const host::PreparedCopy&) { return image->ImageChanged(); });
}

// Only Input is possible. The file's bytes are read whole and handed to the text file together
// with the layer's codePage, which is a setting apart from the image's OEM code page.
std::unique_ptr<TextFile> Dos::Impl::ImageOpen(const OnImage& at, OpenMode mode) const {
    if (mode != OpenMode::Input)
        RefuseWrite(at.path.typed);
    // No parts means the drive's root, which is a folder and cannot be opened.
    if (at.path.parts.isEmpty())
        throw DosError(PathFileAccessError, at.path.typed);
    const image::Entry entry = at.image->EntryOrRaise(at.path.parts, at.path.typed);
    if (entry.IsDirectory())
        throw DosError(PathFileAccessError, at.path.typed);
    return OpenImageTextFile(
        at.image->ReadAll(
            ImageDrive::InnerPath(at.path.parts, static_cast<int>(at.path.parts.size())),
            at.path.typed),
        codePage, at.path.typed);
}

// A full medium: the image's sectors, none of them free.
bool Dos::Impl::ImageFreeSpace(QChar letter, DiskFreeSpace& out) const {
    const ImageDrive* image = ImageOf(letter);
    if (!image)
        return false;
    // One sector a cluster makes the cluster count the sector count: an image of 1474560 bytes
    // gives 2880 clusters of 512 bytes.
    out.bytesPerSector = 512;
    out.sectorsPerCluster = 1;
    out.freeClusters = 0;
    out.totalClusters = static_cast<uint32_t>(image->ImageSize() / 512);
    return true;
}

// ---- Dos: image drives ---------------------------------------------------------------

void Dos::SetOemCodePage(const QString& name) {
    // The name is tried on a decoder before it is stored, so an unknown one throws and leaves the
    // earlier setting as it was.
    if (!QStringDecoder(name.toLatin1().constData()).isValid())
        throw std::invalid_argument("unknown code page: " + name.toStdString());
    impl_->imageOptions.oemCodePage = name;
}

QString Dos::OemCodePage() const {
    return impl_->imageOptions.oemCodePage;
}

// Only asks whether the path is a file and not a folder; CheckImage finds out whether it opens as
// an image.
bool Dos::IsImageFile(const QString& hostPath) {
    return QFileInfo(hostPath).isFile();
}

// Opens the image just to see whether that works; the drive made for it is dropped again at once.
bool Dos::CheckImage(const QString& file, const QString& oemCodePage, QString* why) {
    image::OpenOptions options;
    options.oemCodePage = oemCodePage;
    return ImageDrive::Open(file, options, why) != nullptr;
}

bool Dos::IsImageDrive(QChar letter) const {
    return impl_->ImageOf(letter) != nullptr;
}

QString Dos::ImageProblem(QChar letter) const {
    const int i = DriveIndexOf(letter);
    return i < 0 ? QString() : impl_->imageProblems[i];
}

QByteArray Dos::ReadImageFile(const QString& dosPath) const {
    const OnImage at = impl_->ImageAt(dosPath);
    if (!at)
        throw DosError(DeviceUnavailable, dosPath, QStringLiteral("no image drive"));
    const image::Entry entry = at.image->EntryOrRaise(at.path.parts, dosPath);
    if (entry.IsDirectory())
        throw DosError(PathFileAccessError, dosPath);
    return at.image->ReadAll(
        ImageDrive::InnerPath(at.path.parts, static_cast<int>(at.path.parts.size())), dosPath);
}

// A DosError on the way, such as a drive without its medium, counts as "no such folder".
bool Dos::FolderExists(const QString& dosPath) const {
    try {
        if (const OnImage at = impl_->ImageAt(dosPath)) {
            image::Entry entry;
            return at.image->Lookup(at.path.parts, entry, dosPath) && entry.IsDirectory();
        }
        return host::IsDirectory(host::Encode(HostPath(dosPath)));
    } catch (const DosError&) {
        return false;
    }
}

} // namespace dos
