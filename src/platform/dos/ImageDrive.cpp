// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/ImageDrive.h"

#include <QStringDecoder>
#include <cerrno>
#include <sys/xattr.h>

namespace dos {

namespace {

// Serves a disk image as a read-only drive: DOS path parts are joined into an inner path, the
// volume finds the entry, and its bytes go into a host file or into memory. Copies made at once
// and copies prepared ahead share one routine that reads, checks and stamps the data, and differ
// only in who gives the file its name. One mutex guards the volume and its readers, and it is not
// recursive, so a method must not hold it while calling another that takes it. The image's stat,
// kept from opening, later tells whether the data still come from the same file.
constexpr qint64 kChunk = 256 << 10;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr const char* kDosAttribName = "user.DOSATTRIB";

// The mask can only be read by setting it, so it is zero for a moment, and a file created by
// another thread just then would get wider permissions. The static keeps the first answer, so
// later calls do not touch the mask.
mode_t Umask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

QString ImageRead(const QString& reason) {
    return QStringLiteral("the image cannot be read there: ") + reason;
}

} // namespace

std::shared_ptr<ImageDrive> ImageDrive::Open(const QString& file, const image::OpenOptions& options,
                                             QString* error) {
    Umask(); // read once, before any thread creates files
    auto drive = std::make_shared<ImageDrive>();
    drive->file_ = file;
    // Taken before the volume is opened, so that a change made during the opening already shows as
    // a difference in ImageChanged.
    if (::stat(host::Encode(file).c_str(), &drive->opened_) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    drive->volume_ = image::OpenImage(file, options, error);
    if (!drive->volume_)
        return nullptr;
    return drive;
}

QString ImageDrive::InnerPath(const QStringList& parts, int count) {
    return parts.mid(0, count).join(u'/');
}

bool ImageDrive::Lookup(const QStringList& parts, image::Entry& entry, const QString& typed) const {
    // The root has no entry to find, so a bare directory entry stands for it.
    if (parts.isEmpty()) {
        entry = image::Entry();
        entry.attributes = image::Directory;
        return true;
    }
    std::lock_guard lock(mutex_);
    // An entry that WhyLeftOut rejects counts as missing although entry has been filled, so
    // callers must go by the return value.
    if (volume_->Find(InnerPath(parts, static_cast<int>(parts.size())), entry) &&
        WhyLeftOut(entry).isEmpty())
        return true;
    // Only a failed look-up pays for this second one, which tells a missing file in a good folder
    // (false) from a bad folder (an exception). For A\B\C.TXT the folder checked is A/B.
    if (parts.size() > 1) {
        image::Entry folder;
        const QString parent = InnerPath(parts, static_cast<int>(parts.size()) - 1);
        if (!volume_->Find(parent, folder) || !folder.IsDirectory() ||
            !WhyLeftOut(folder).isEmpty())
            throw DosError(PathNotFound, typed);
    }
    return false;
}

image::Entry ImageDrive::EntryOrRaise(const QStringList& parts, const QString& typed) const {
    image::Entry entry;
    if (!Lookup(parts, entry, typed))
        throw DosError(FileNotFound, typed);
    return entry;
}

std::vector<image::Entry> ImageDrive::Entries(const QStringList& parts,
                                              const QString& typed) const {
    image::Entry folder;
    // Lookup takes the mutex and releases it again, so it has to run before the lock below; the
    // other order would lock the same mutex twice.
    if (!Lookup(parts, folder, typed) || !folder.IsDirectory())
        throw DosError(PathNotFound, typed);
    std::vector<image::Entry> entries;
    QString error;
    std::lock_guard lock(mutex_);
    // The entries come back as the volume lists them; WhyLeftOut is not applied here.
    if (!volume_->List(InnerPath(parts, static_cast<int>(parts.size())), entries, &error))
        throw DosError(DeviceIOError, typed, ImageRead(error));
    return entries;
}

// Looks up every prefix in turn and takes the last name of each from the image. A part that is not
// found keeps its typed form, so a path to a file that does not exist yet can be spelled too: with
// a folder stored as Docs, DOCS\NEW.TXT gives \Docs\NEW.TXT.
QString ImageDrive::Spelled(const QStringList& parts) const {
    QString spelled;
    std::lock_guard lock(mutex_);
    for (int i = 1; i <= parts.size(); ++i) {
        image::Entry entry;
        const bool found = volume_->Find(InnerPath(parts, i), entry);
        spelled += u'\\' + (found ? entry.name : parts[i - 1]);
    }
    return spelled.isEmpty() ? QStringLiteral("\\") : spelled;
}

QString ImageDrive::WhyLeftOut(const image::Entry& entry) {
    if (entry.name.isEmpty() || entry.name == u"." || entry.name == u"..")
        return QStringLiteral("an empty name");
    for (QChar c : entry.name) {
        // The code is padded to four digits, so a tab is reported as U+0009.
        if (c.unicode() < 0x20)
            return QStringLiteral("a DOS name cannot hold the control character U+") +
                   QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper();
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("a DOS name cannot hold \"%1\"").arg(c);
    }
    // Only folders are held back for damage; a damaged file passes here and is refused when its
    // data are wanted.
    if (entry.IsDirectory() && !entry.damage.isEmpty())
        return entry.damage;
    return QString();
}

// An inode of 0x2A gives the device 0xFFFF00000000002A, and the entry's own id tells the files
// within the image apart.
Dos::Identity ImageDrive::IdentityOf(const image::Entry& entry) const {
    // Above every device number the host gives: the image's inode in the high bits.
    const uint64_t device = 0xFFFF000000000000ull ^ static_cast<uint64_t>(opened_.st_ino);
    return {device, entry.id, entry.IsDirectory()};
}

bool ImageDrive::ImageChanged() const {
    struct stat now;
    // A failing stat counts as a change. Device and inode catch another file put under the name,
    // and the change time catches a write after which the modification time was set back.
    return ::stat(host::Encode(file_).c_str(), &now) != 0 || now.st_dev != opened_.st_dev ||
           now.st_ino != opened_.st_ino || now.st_size != opened_.st_size ||
           !host::SameTime(now.st_mtim, opened_.st_mtim) ||
           !host::SameTime(now.st_ctim, opened_.st_ctim);
}

// The data, then the stamps of a DOS file: its time, and read-only, hidden and
// system as the image holds them. A damaged file stops at the first bad read
// and is never put in place.
int16_t ImageDrive::WriteInto(const QString& inner, host::PendingFile& out, image::Entry& entry,
                              QString* reason,
                              const std::function<void(const std::string&)>& afterData) const {
    // Marks the pending file as failed as well as returning the number, so that it cannot be put
    // in place afterwards.
    auto fail = [&](int16_t error, const QString& why) {
        if (reason)
            *reason = why;
        out.Fail(error);
        return error;
    };
    if (out.error() != 0)
        return out.error();
    std::unique_ptr<image::FileReader> reader;
    {
        // Held for the look-up and the opening only; the loop below takes it again for each read
        // and writes without it, so a long copy lets other users of the volume in between chunks.
        std::lock_guard lock(mutex_);
        if (!volume_->Find(inner, entry))
            return fail(FileNotFound, QString());
        QString why;
        if (!entry.damage.isEmpty())
            return fail(DeviceIOError, ImageRead(entry.damage));
        reader = volume_->Open(inner, &why);
        if (!reader)
            return fail(DeviceIOError, ImageRead(why));
    }
    // At least one byte even for an empty file, so that the read can still find data beyond the
    // stated size. A 1000-byte file gets 1000 bytes, a 1 MiB file 256 KiB.
    std::vector<char> buffer(
        static_cast<size_t>(std::min<qint64>(kChunk, std::max<qint64>(entry.size, 1))));
    qint64 total = 0;
    for (;;) {
        qint64 n;
        {
            std::lock_guard lock(mutex_);
            n = reader->Read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (n < 0)
                return fail(DeviceIOError, ImageRead(reader->Error()));
        }
        if (n == 0)
            break;
        total += n;
        // Checked before the write, so a chunk that runs past the stated size never reaches the
        // output.
        if (total > entry.size)
            return fail(DeviceIOError,
                        ImageRead(QStringLiteral("the file holds more than its size")));
        if (const int16_t error = out.Write(buffer.data(), static_cast<size_t>(n)); error != 0)
            return error;
    }
    if (total != entry.size)
        return fail(DeviceIOError, ImageRead(QStringLiteral("the file holds less than its size")));
    if (afterData)
        afterData(host::Encode(file_));
    // Asked after the last read, because a check made earlier would miss a change during the copy.
    if (ImageChanged())
        return fail(PermissionDenied, QStringLiteral("the image %1 changed while it was read: "
                                                     "another program is writing it")
                                          .arg(file_));
    // With a umask of 022 this gives 0444. The mode changes only after the data are written; the
    // descriptor is already open.
    if ((entry.attributes & image::ReadOnly) &&
        ::fchmod(out.fd(), 0666 & ~Umask() & ~kWriteBits) != 0)
        return fail(host::ErrorNumberOf(errno, DeviceIOError, PermissionDenied), QString());
    const qint64 seconds = entry.modified.toSecsSinceEpoch();
    // Set after the data, since each write would move the modification time again. The access time
    // is the present, the modification time whole seconds.
    timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
    if (::futimens(out.fd(), times) != 0)
        return fail(host::ErrorNumberOf(errno, DeviceIOError, PermissionDenied), QString());
    const uint16_t kept = entry.attributes & (ReadOnly | Hidden | System | Archive);
    // Read-only or archive alone does not lead to an extended attribute.
    if (kept & (Hidden | System)) {
        const std::string value = "0x" + QString::number(kept, 16).toStdString();
        ::fsetxattr(out.fd(), kDosAttribName, value.data(), value.size(), 0);
    }
    return 0;
}

int16_t ImageDrive::CopyTo(const QString& inner, const std::string& target, QString* reason,
                           const std::function<void(const std::string&)>& afterData,
                           std::string* contentHash) const {
    host::PendingFile out(target);
    image::Entry entry;
    // On an early return the destructor of out discards the unfinished file.
    if (const int16_t error = WriteInto(inner, out, entry, reason, afterData); error != 0)
        return error;
    if (contentHash)
        *contentHash = out.Hash().Hex();
    return out.PutInPlace();
}

void ImageDrive::Prepare(host::PreparedCopy& copy) const {
    // The name .prepared only fills the target's place: with unnamedOnly set the file never
    // appears under a leftover name, and the final name is given when the copy is put in place.
    auto out =
        std::make_unique<host::PendingFile>(host::Join(copy.folder, ".prepared"), 0666, true);
    image::Entry entry;
    QString reason;
    copy.error =
        WriteInto(QString::fromStdString(copy.source), *out, entry, &reason, copy.afterData);
    // Only size and modification time are filled in, taken from the entry and not from a host
    // file.
    copy.opened.st_size = static_cast<off_t>(entry.size);
    copy.opened.st_mtim = {static_cast<time_t>(entry.modified.toSecsSinceEpoch()), 0};
    if (copy.error == 0)
        copy.file = std::move(out);
}

QByteArray ImageDrive::ReadAll(const QString& inner, const QString& typed) const {
    // Unlike the chunked copy, this holds the mutex until the whole file is in memory.
    std::lock_guard lock(mutex_);
    image::Entry entry;
    if (!volume_->Find(inner, entry))
        throw DosError(FileNotFound, typed);
    if (entry.IsDirectory())
        throw DosError(PathFileAccessError, typed);
    QString why = entry.damage;
    // Recorded damage skips the opening and leaves the reader null, so both failures reach the
    // same throw with their reason.
    std::unique_ptr<image::FileReader> reader =
        why.isEmpty() ? volume_->Open(inner, &why) : nullptr;
    if (!reader)
        throw DosError(DeviceIOError, typed, ImageRead(why));
    // The bytes start out undefined, which is why a short read must throw below instead of
    // returning the array.
    QByteArray all(static_cast<qsizetype>(entry.size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < entry.size) {
        const qint64 n = reader->Read(all.data() + got, entry.size - got);
        if (n < 0)
            throw DosError(DeviceIOError, typed, ImageRead(reader->Error()));
        if (n == 0)
            break;
        got += n;
    }
    if (got != entry.size)
        throw DosError(DeviceIOError, typed,
                       ImageRead(QStringLiteral("the file holds less than its size")));
    return all;
}

namespace {

// Lines read from memory as the host's text files read them; every write is
// the refusal of a read-only medium.
class ImageTextFile : public TextFile {
  public:
    ImageTextFile(QByteArray contents, const QString& codePage, const QString& dosPath)
        : contents_(std::move(contents)), decoder_(codePage.toLatin1().constData()),
          dosPath_(dosPath) {}
    void WriteLine(const QString&) override { throw DosError(BadFileMode, dosPath_); }
    void WriteLines(const QStringList&) override { throw DosError(BadFileMode, dosPath_); }
    QString ReadLine() override {
        if (!open_)
            throw DosError(BadFileMode, dosPath_);
        if (position_ >= contents_.size())
            throw DosError(InputPastEndOfFile, dosPath_);
        // Lines are split on the newline byte before decoding. For "A\r\nB" the first call finds
        // the newline at 2, drops the carriage return, returns A and moves to 3; the second finds
        // none, returns B and moves to the end. A final newline therefore adds no empty line.
        qsizetype end = contents_.indexOf('\n', position_);
        const qsizetype next = end < 0 ? contents_.size() : end + 1;
        if (end < 0)
            end = contents_.size();
        QByteArray line = contents_.mid(position_, end - position_);
        if (line.endsWith('\r'))
            line.chop(1);
        position_ = next;
        return decoder_.decode(line);
    }
    bool AtEnd() override { return position_ >= contents_.size(); }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

  private:
    QByteArray contents_;
    QStringDecoder decoder_;
    QString dosPath_;
    qsizetype position_ = 0;
    bool open_ = true;
};

} // namespace

std::unique_ptr<TextFile> OpenImageTextFile(QByteArray contents, const QString& codePage,
                                            const QString& dosPath) {
    return std::make_unique<ImageTextFile>(std::move(contents), codePage, dosPath);
}

} // namespace dos
