// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image/IsoImage.h"
#include "platform/image/CdImages.h"
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace image {
namespace {

// Reads ISO 9660 volumes, with Joliet or Rock Ridge names where the image has them, on top of a
// SectorSource that supplies bytes by offset. Opening does nearly all the work: ReadDescriptors
// finds the root records, then IsoVolume::Build walks the folders and keeps each entry as a node
// in memory. List, Find and Open afterwards only consult those nodes, and file data is read from
// the source when an IsoReader is asked for it. Unsound entries mostly stay listed with a damage
// text instead of failing the whole volume; only an unreadable root or bad descriptors do that.
constexpr qint64 kSector = 2048;
constexpr int kFirstDescriptor = 16;
constexpr int kMostDescriptors = 64;
constexpr int kDeepestFolder = 64;
// 16 MiB. The size comes from the image, so ReadFolder checks it against this before allocating a
// buffer.
constexpr qint64 kLargestFolder = 16LL << 20;
constexpr int kMostContinuations = 16;

enum RecordFlag : quint8 {
    Existence = 1, // "hidden"
    IsFolder = 2,
    Associated = 4,
    MultiExtent = 0x80,
};

quint32 Le32(const uchar* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
}
quint16 Le16(const uchar* p) {
    return quint16(p[0] | p[1] << 8);
}

// A SectorSource over a plain file of 2048-byte sectors. It owns the descriptor it is given and
// closes it when destroyed.
class PlainSectors : public SectorSource {
  public:
    PlainSectors(int fd, qint64 bytes, QString name)
        : fd_(fd), bytes_(bytes), name_(std::move(name)) {}
    ~PlainSectors() override { ::close(fd_); }
    // Rounds down, so a trailing partial sector is not counted: 5000 bytes make 2 sectors,
    // although ReadAt can still reach all 5000.
    qint64 Sectors() const override { return bytes_ / kSector; }
    QString Name() const override { return name_; }
    bool ReadAt(qint64 offset, char* buffer, qint64 length, QString* error) override {
        // The length is compared with what remains after offset, not added to it, so a huge length
        // cannot overflow the sum. A read of zero bytes exactly at the end is allowed. The error
        // pointer must not be null here.
        if (offset < 0 || length < 0 || offset > bytes_ || length > bytes_ - offset) {
            *error = QStringLiteral("the image %1 ends before the data").arg(name_);
            return false;
        }
        // pread may return less than asked or be interrupted by a signal, so the loop goes on
        // until the length is met. It takes its own offset and leaves the file position alone,
        // which lets several readers share one descriptor.
        while (length > 0) {
            const ssize_t got = ::pread(fd_, buffer, size_t(length), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                *error = QStringLiteral("the image %1 cannot be read: %2")
                             .arg(name_, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            // The size was taken at opening; reaching the end here means that the file has become
            // shorter since.
            if (got == 0) {
                *error = QStringLiteral("the image %1 ends before the data").arg(name_);
                return false;
            }
            buffer += got;
            offset += got;
            length -= got;
        }
        return true;
    }

  private:
    int fd_;
    qint64 bytes_;
    QString name_;
};

// A contiguous run in the image: lba counts 2048-byte sectors, size counts bytes. Both are 64-bit
// though read from 32-bit fields, so lba * kSector cannot overflow.
struct Extent {
    qint64 lba = 0;
    qint64 size = 0;
};

// One file or folder of the tree. Children are indices into IsoVolume::nodes_, not pointers,
// because that vector reallocates as the tree grows.
struct Node {
    Entry entry;
    std::vector<Extent> extents; // a file's data, or a folder's records
    std::vector<int> children;
    QString listError; // why a folder's records cannot be read
};

struct Record {
    qint64 at = 0; // where the record lies in the image
    Extent extent;
    quint8 flags = 0;
    quint8 unitSize = 0, gap = 0;
    QByteArray identifier;
    QByteArray systemUse;
    QDateTime recorded;
};

// Decodes the seven-byte time of a directory record: years since 1900, month, day, hour, minute,
// second and zone. An impossible date or time, such as month 0 in an all-zero field, gives a null
// QDateTime.
QDateTime RecordedTime(const uchar* p) {
    const QDate date(1900 + p[0], p[1], p[2]);
    const QTime time(p[3], p[4], p[5]);
    if (!date.isValid() || !time.isValid())
        return {};
    // The zone is a signed count of quarter hours from UTC: 4 gives 3600 seconds, and the byte
    // 0xEC is -20, five hours behind. Values outside -48 to 52 are read as UTC so that the date is
    // still kept.
    const int quarters = qint8(p[6]);
    if (quarters < -48 || quarters > 52)
        return QDateTime(date, time, QTimeZone::utc());
    return QDateTime(date, time, QTimeZone(quarters * 15 * 60));
}

// One directory record at p (len bytes left in its sector); false when it is unsound.
bool ParseRecord(const uchar* p, qint64 left, Record& record) {
    // The fixed part takes 33 bytes and an identifier at least one, hence 34. Checking against
    // left first keeps the later reads inside the buffer.
    const int length = p[0];
    if (length < 34 || length > left)
        return false;
    const int nameLength = p[32];
    if (33 + nameLength > length)
        return false;
    // The standard stores these numbers twice, little-endian first; only that half is read.
    record.extent = {Le32(p + 2), Le32(p + 10)};
    record.recorded = RecordedTime(p + 18);
    record.flags = p[25];
    record.unitSize = p[26];
    record.gap = p[27];
    record.identifier = QByteArray(reinterpret_cast<const char*>(p + 33), nameLength);
    // A pad byte follows an identifier of even length so that the system use area starts at an
    // even offset: 12 characters give 33 + 12 + 1 = 46, while 11 give 44 with no pad.
    const int suStart = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    record.systemUse =
        suStart < length ? QByteArray(reinterpret_cast<const char*>(p + suStart), length - suStart)
                         : QByteArray();
    return true;
}

// ISO 9660 names the folder itself with a single zero byte and its parent with a single 1.
// Following them as children would send the walk back up the tree.
bool IsSelfOrParent(const QByteArray& identifier) {
    return identifier.size() == 1 && (identifier[0] == '\0' || identifier[0] == '\1');
}

// Joliet identifiers are big-endian UTF-16, so the bytes 00 41 become "A". An odd last byte is
// dropped.
QString Joliet(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        name.append(QChar(ushort(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]))));
    return name;
}

// A name as Windows shows it: no ";1" version, no trailing dot.
QString WithoutVersion(QString name) {
    const qsizetype semicolon = name.lastIndexOf(u';');
    // Only digits after the last semicolon count as a version, so "A;B" keeps its tail. The
    // version goes first because it hides the dot: "README.;1" becomes "README." and then
    // "README".
    if (semicolon >= 0) {
        bool digits = true;
        for (qsizetype i = semicolon + 1; i < name.size(); ++i)
            digits = digits && name[i].isDigit();
        if (digits)
            name.truncate(semicolon);
    }
    while (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

// Returns the reason a name is unusable, or an empty string when it is fine; AddChildren stores
// the result directly as the entry's damage.
QString WhyNoDosName(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("its name is empty");
    if (name == u"." || name == u"..")
        return QStringLiteral("a DOS name cannot be \"%1\"").arg(name);
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("a DOS name cannot hold the control character U+%1")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        // Refusing the slashes also keeps a name from passing for several path levels, since paths
        // are joined with '/' and CanonicalPath turns '\' into it.
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("a DOS name cannot hold \"%1\"").arg(c);
    }
    return {};
}

// Makes the key of index_, so building and lookup must both go through it: "\Games\Doom\" and
// "games/doom" give the same key. A path of slashes alone becomes empty, which is the root's key.
QString CanonicalPath(const QString& path) {
    QString canonical = path;
    canonical.replace(u'\\', u'/');
    while (canonical.startsWith(u'/'))
        canonical.remove(0, 1);
    while (canonical.endsWith(u'/'))
        canonical.chop(1);
    return canonical.toCaseFolded();
}

// Reads a file's extents one after another. It shares ownership of the source and has its own copy
// of the extents, so it can outlive the volume that opened it.
class IsoReader : public FileReader {
  public:
    IsoReader(std::shared_ptr<SectorSource> source, std::vector<Extent> extents)
        : source_(std::move(source)), extents_(std::move(extents)) {}
    qint64 Read(char* buffer, qint64 max) override {
        // An error is final: once a read has failed, each later call returns -1 too.
        if (!error_.isEmpty())
            return -1;
        // A loop rather than a single step, so that empty extents are passed over instead of
        // returning 0, which would look like the end of the file.
        while (next_ < extents_.size() && at_ == extents_[next_].size) {
            ++next_;
            at_ = 0;
        }
        if (next_ == extents_.size() || max <= 0)
            return 0;
        const Extent& extent = extents_[next_];
        // One call stays within one extent, so callers must read on until 0. With extents of 3000
        // and 500 bytes, Read(buffer, 4096) returns 3000, then 500, then 0.
        const qint64 length = std::min(max, extent.size - at_);
        if (!source_->ReadAt(extent.lba * kSector + at_, buffer, length, &error_))
            return -1;
        at_ += length;
        return length;
    }
    QString Error() const override { return error_; }

  private:
    std::shared_ptr<SectorSource> source_;
    std::vector<Extent> extents_;
    size_t next_ = 0;
    qint64 at_ = 0;
    QString error_;
};

// Holds the tree of one volume. Build must have succeeded before the other public methods are of
// use, as they answer from nodes_ and index_, which it fills.
class IsoVolume : public Volume {
  public:
    IsoVolume(std::shared_ptr<SectorSource> source, QString kind, QString label)
        : source_(std::move(source)), kind_(std::move(kind)), label_(std::move(label)) {}

    QString Kind() const override { return kind_; }
    QString Label() const override { return label_; }

    bool List(const QString& folder, std::vector<Entry>& entries, QString* error) override {
        entries.clear();
        const int at = Lookup(folder);
        if (at < 0 || !nodes_[at].entry.IsDirectory()) {
            if (error)
                *error = QStringLiteral("the image %1 holds no folder \"%2\"")
                             .arg(source_->Name(), folder);
            return false;
        }
        const Node& node = nodes_[at];
        // A folder can be in the index and still have unreadable records; the reason stored by the
        // walk is returned rather than an empty list.
        if (!node.listError.isEmpty()) {
            if (error)
                *error = node.listError;
            return false;
        }
        entries.reserve(node.children.size());
        for (int child : node.children)
            entries.push_back(nodes_[child].entry);
        return true;
    }

    // Finds damaged entries too if they were indexed before the damage was noticed, such as a file
    // with data past the end of the image. Callers see this in entry.damage.
    bool Find(const QString& path, Entry& entry) override {
        const int at = Lookup(path);
        if (at < 0)
            return false;
        entry = nodes_[at].entry;
        return true;
    }

    std::unique_ptr<FileReader> Open(const QString& path, QString* error) override {
        const int at = Lookup(path);
        auto fail = [&](const QString& reason) {
            if (error)
                *error = reason;
            return nullptr;
        };
        if (at < 0)
            return fail(
                QStringLiteral("the image %1 holds no file \"%2\"").arg(source_->Name(), path));
        const Node& node = nodes_[at];
        if (node.entry.IsDirectory())
            return fail(
                QStringLiteral("\"%1\" in the image %2 is a folder").arg(path, source_->Name()));
        // The damage text doubles as the error, so no reader is made for data known to be
        // incomplete or out of range.
        if (!node.entry.damage.isEmpty())
            return fail(node.entry.damage);
        return std::make_unique<IsoReader>(source_, node.extents);
    }

    // Reads the tree below the root record; false when the root itself cannot be read.
    bool Build(const Record& root, bool joliet, QString* error);

  private:
    int Lookup(const QString& path) const {
        const auto found = index_.constFind(CanonicalPath(path));
        return found == index_.constEnd() ? -1 : found.value();
    }
    bool ReadFolder(int folder, QByteArray& bytes);
    void AddChildren(int folder, const QByteArray& bytes, bool joliet, int depth,
                     std::vector<std::pair<int, int>>& pending);
    QString EntryName(const Record& record, bool joliet, bool* rockRidge);
    bool RockRidgeName(const QByteArray& systemUse, QString& name);
    void CheckFile(Node& node) const;
    QString MissingPart() const {
        return QStringLiteral("its last part is missing from the image %1").arg(source_->Name());
    }
    QString PathOf(int at) const { return paths_[at]; }

    std::shared_ptr<SectorSource> source_;
    QString kind_, label_;
    // nodes_ and paths_ run in parallel: the same index names an entry and its path, so both must
    // be appended together. Index 0 is the root, with an empty path.
    std::vector<Node> nodes_;
    std::vector<QString> paths_; // as the image names them, '/' between names
    QHash<QString, int> index_;  // case-folded path -> node
    bool rockRidge_ = false;
    // Bytes to pass over at the start of each record's system use area, as the root's "SP" entry
    // gives them.
    int suspSkip_ = 0;
};

// Collects the long name from the "NM" entries of a record, following "CE" entries to continuation
// areas elsewhere in the image. Returns false, leaving name alone, when there is none, and
// EntryName then falls back on the ISO identifier.
bool IsoVolume::RockRidgeName(const QByteArray& systemUse, QString& name) {
    QByteArray area = systemUse.mid(suspSkip_);
    QByteArray bytes;
    bool found = false;
    for (int continuation = 0; continuation <= kMostContinuations; ++continuation) {
        // An lba of -1 means that no continuation was seen; values from the image are unsigned and
        // cannot be negative.
        Extent next{-1, 0};
        qint64 nextOffset = 0;
        qsizetype at = 0;
        while (at + 4 <= area.size()) {
            const auto* p = reinterpret_cast<const uchar*>(area.constData() + at);
            const int length = p[2];
            // An entry's length includes its four-byte header. Accepting a smaller one would let a
            // length of 0 stall the loop.
            if (length < 4 || at + length > area.size())
                break;
            const QByteArray signature(reinterpret_cast<const char*>(p), 2);
            // This ends the current area only; a "CE" entry met earlier in it is still followed.
            if (signature == "ST")
                break;
            if (signature == "NM" && length >= 5) {
                const quint8 flags = p[4];
                if (flags & 6) // the current or parent folder: no name of its own
                    return false;
                // A name may be split over several "NM" entries, so the pieces are appended in
                // order: "long-na" and "me.txt" give "long-name.txt". Decoding waits until the
                // end, since a split may fall inside a UTF-8 character.
                bytes.append(reinterpret_cast<const char*>(p + 5), length - 5);
                found = true;
            } else if (signature == "CE" && length >= 28) {
                next = {Le32(p + 4), Le32(p + 20)};
                nextOffset = Le32(p + 12);
            }
            at += length;
        }
        // A continuation larger than a sector is not followed. Together with the limit on passes
        // this ends a chain of areas that point at each other; the name gathered so far is still
        // used.
        if (next.lba < 0 || next.size <= 0 || next.size > kSector)
            break;
        const qint64 start = next.lba * kSector + nextOffset;
        if (start + next.size > source_->Sectors() * kSector)
            break;
        area.resize(next.size);
        QString ignored;
        if (!source_->ReadAt(start, area.data(), next.size, &ignored))
            break;
    }
    if (found)
        name = QString::fromUtf8(bytes);
    return found;
}

// Joliet names take precedence, then Rock Ridge, then the plain identifier. Rock Ridge names are
// kept as they stand, without the removal of versions and trailing dots.
QString IsoVolume::EntryName(const Record& record, bool joliet, bool* rockRidge) {
    *rockRidge = false;
    if (joliet)
        return WithoutVersion(Joliet(record.identifier));
    if (rockRidge_) {
        QString name;
        if (RockRidgeName(record.systemUse, name)) {
            *rockRidge = true;
            return name;
        }
    }
    return WithoutVersion(QString::fromLatin1(record.identifier));
}

// Loads a folder's records from its first extent into bytes. On failure the reason goes into both
// listError, for List, and the entry's damage, so that the folder shows as unreadable in its
// parent's listing.
bool IsoVolume::ReadFolder(int folder, QByteArray& bytes) {
    Node& node = nodes_[folder];
    const Extent extent = node.extents.front();
    const QString name = source_->Name();
    if (extent.size > kLargestFolder) {
        node.listError =
            QStringLiteral("the folder \"%1\" in the image %2 is too large to be sound")
                .arg(PathOf(folder), name);
    } else if (extent.lba * kSector + extent.size > source_->Sectors() * kSector) {
        node.listError = QStringLiteral("the folder \"%1\" lies past the end of the image %2")
                             .arg(PathOf(folder), name);
    } else {
        bytes.resize(extent.size);
        QString reason;
        if (source_->ReadAt(extent.lba * kSector, bytes.data(), extent.size, &reason))
            return true;
        node.listError =
            QStringLiteral("the folder \"%1\" cannot be read: %2").arg(PathOf(folder), reason);
    }
    node.entry.damage = node.listError;
    return false;
}

// Checks that each extent ends within the image, so that a truncated file is reported at listing
// time and not halfway through a copy.
void IsoVolume::CheckFile(Node& node) const {
    const qint64 end = source_->Sectors() * kSector;
    for (const Extent& extent : node.extents) {
        if (extent.lba * kSector + extent.size > end) {
            node.entry.damage =
                QStringLiteral("its data lies past the end of the image %1").arg(source_->Name());
            return;
        }
    }
}

// Turns the raw records of one folder into nodes and queues its sound subfolders in pending; it
// does not descend itself.
void IsoVolume::AddChildren(int folder, const QByteArray& bytes, bool joliet, int depth,
                            std::vector<std::pair<int, int>>& pending) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // Taken as a value, since a reference into nodes_ would dangle once push_back reallocates it.
    const qint64 base = nodes_[folder].extents.front().lba * kSector;
    int multiExtent = -1;       // the node a multi-extent file's next record continues
    QByteArray multiExtentName; // the identifier its every record repeats
    QHash<QString, int> names;  // case-folded name -> child
    for (qint64 at = 0; at < bytes.size();) {
        // Records do not cross sector boundaries. At offset 2000 only 48 bytes remain, so a longer
        // record there is unsound, and a zero length byte moves on to offset 2048.
        const qint64 inSector = kSector - at % kSector;
        if (data[at] == 0) { // the rest of the sector is padding
            at += inSector;
            continue;
        }
        Record record;
        if (!ParseRecord(data + at, std::min<qint64>(inSector, bytes.size() - at), record)) {
            at += inSector; // an unsound record: the rest of its sector cannot be trusted
            continue;
        }
        record.at = base + at;
        // ParseRecord has made sure that this length is at least 34, so the loop moves forward.
        at += data[at];
        if (IsSelfOrParent(record.identifier) || (record.flags & Associated))
            continue;
        // A file in several extents has consecutive records with the same identifier. Another
        // identifier before the last one means that the chain is broken; the file is marked
        // damaged and the current record is then handled as a new entry.
        if (multiExtent >= 0 && record.identifier != multiExtentName) {
            nodes_[multiExtent].entry.damage = MissingPart();
            multiExtent = -1;
        }
        if (multiExtent >= 0) {
            Node& node = nodes_[multiExtent];
            node.extents.push_back(record.extent);
            // The sizes add up to the whole file: extents of 4294965248 and 1000 bytes give
            // 4294966248, more than one 32-bit size field can hold.
            node.entry.size += record.extent.size;
            // The record without the flag is the last, and only now are all extents known and
            // checked.
            if (!(record.flags & MultiExtent)) {
                CheckFile(node);
                multiExtent = -1;
            }
            continue;
        }
        bool rockRidge = false;
        Node node;
        node.entry.name = EntryName(record, joliet, &rockRidge);
        node.entry.modified = record.recorded;
        // The record's byte offset in the image serves as the entry's id; the root, which has no
        // parent record here, uses the offset of its extent.
        node.entry.id = quint64(record.at);
        node.extents.push_back(record.extent);
        const bool isFolder = record.flags & IsFolder;
        node.entry.attributes = isFolder ? Directory : (ReadOnly | Archive);
        if (record.flags & Existence)
            node.entry.attributes |= Hidden;
        node.entry.size = isFolder ? 0 : record.extent.size;
        // The checks below run only while damage is empty, so the first reason found is the one
        // kept.
        node.entry.damage = WhyNoDosName(node.entry.name);
        if (!isFolder && node.entry.damage.isEmpty() && (record.unitSize || record.gap))
            node.entry.damage =
                QStringLiteral("its data is interleaved, which CD drives of DOS do not read");
        const QString key = node.entry.name.toCaseFolded();
        // Names are compared without case, so "Readme" and "README" clash. The first stays usable
        // and the later one is marked.
        if (node.entry.damage.isEmpty() && names.contains(key))
            node.entry.damage = QStringLiteral("another entry of its folder has the same name");
        const int child = int(nodes_.size());
        const QString parentPath = paths_[folder];
        const QString path =
            parentPath.isEmpty() ? node.entry.name : parentPath + u'/' + node.entry.name;
        nodes_.push_back(std::move(node));
        paths_.push_back(path);
        nodes_[folder].children.push_back(child);
        // Fetched again after push_back, which may have moved the nodes and has emptied the local
        // one.
        Node& added = nodes_[child];
        // Entries damaged by now stay in their parent's children and are listed, but get no index
        // entry, so a path cannot reach them. A duplicate therefore does not replace the first
        // entry's place in the index.
        if (added.entry.damage.isEmpty()) {
            names.insert(key, child);
            index_.insert(CanonicalPath(path), child);
        }
        if (isFolder) {
            if (added.entry.damage.isEmpty()) {
                // The root is at depth 0, so folders down to depth 64 are read and one at 65 is
                // marked damaged.
                if (depth + 1 > kDeepestFolder) {
                    added.entry.damage =
                        QStringLiteral("it lies too deep in the image %1").arg(source_->Name());
                    added.listError = added.entry.damage;
                } else {
                    pending.emplace_back(child, depth + 1);
                }
            }
        } else if (record.flags & MultiExtent) {
            multiExtent = child;
            multiExtentName = record.identifier;
        } else {
            CheckFile(added);
        }
    }
    // The folder ended while a file still expected another extent.
    if (multiExtent >= 0)
        nodes_[multiExtent].entry.damage = MissingPart();
}

// Creates the root node, reads it, then walks the remaining folders from a stack instead of by
// recursion. A failure below the root marks only that folder and the walk goes on. It appends to
// the members, so it must run once on a fresh volume.
bool IsoVolume::Build(const Record& root, bool joliet, QString* error) {
    Node rootNode;
    rootNode.entry.attributes = Directory;
    rootNode.entry.modified = root.recorded;
    rootNode.entry.id = quint64(root.extent.lba * kSector);
    rootNode.extents.push_back(root.extent);
    nodes_.push_back(std::move(rootNode));
    paths_.push_back(QString());
    index_.insert(QString(), 0);

    QByteArray bytes;
    if (!ReadFolder(0, bytes)) {
        *error = QStringLiteral("%1: its root folder cannot be read (%2)")
                     .arg(source_->Name(), nodes_[0].listError);
        return false;
    }
    if (!joliet) {
        // Rock Ridge: the SUSP "SP" entry in the root's own record.
        Record self;
        if (ParseRecord(reinterpret_cast<const uchar*>(bytes.constData()),
                        std::min<qint64>(bytes.size(), kSector), self) &&
            self.systemUse.size() >= 7 && self.systemUse.startsWith("SP") &&
            uchar(self.systemUse[4]) == 0xBE && uchar(self.systemUse[5]) == 0xEF) {
            // Must be settled before the first AddChildren call, because EntryName reads both
            // fields for each record.
            rockRidge_ = true;
            suspSkip_ = uchar(self.systemUse[6]);
            kind_ = QStringLiteral("ISO 9660 (Rock Ridge)") + source_->Layout();
        }
    }
    // Start sectors of folders already taken up. A folder that points back at an ancestor, or at
    // one read before, is marked damaged instead of being walked again, which could go on without
    // end.
    QSet<qint64> seen{root.extent.lba};
    std::vector<std::pair<int, int>> pending;
    AddChildren(0, bytes, joliet, 0, pending);
    while (!pending.empty()) {
        // Copied out of the pair, because pop_back destroys the element.
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        const qint64 lba = nodes_[folder].extents.front().lba;
        if (seen.contains(lba)) {
            nodes_[folder].listError =
                QStringLiteral("the folder \"%1\" in the image %2 loops back on another folder")
                    .arg(PathOf(folder), source_->Name());
            nodes_[folder].entry.damage = nodes_[folder].listError;
            continue;
        }
        seen.insert(lba);
        if (ReadFolder(folder, bytes))
            AddChildren(folder, bytes, joliet, depth, pending);
    }
    return true;
}

// What ReadDescriptors found. The root records and labels mean something only when the flag before
// them is set.
struct Descriptors {
    bool primary = false;
    Record primaryRoot;
    QString primaryLabel;
    bool joliet = false;
    Record jolietRoot;
    QString jolietLabel;
};

// Scans the descriptors from sector 16 up to the terminator, a foreign sector or the limit of 64,
// and keeps the first primary and the first Joliet one. A primary is required even when Joliet is
// present. The error pointer must not be null.
bool ReadDescriptors(SectorSource& source, Descriptors& found, QString* error) {
    const QString name = source.Name();
    if (source.Sectors() <= kFirstDescriptor) {
        *error =
            QStringLiteral("%1: the image is too short to hold an ISO 9660 volume (truncated?)")
                .arg(name);
        return false;
    }
    char sector[kSector];
    qint64 volumeSectors = 0;
    for (int i = 0; i < kMostDescriptors && kFirstDescriptor + i < source.Sectors(); ++i) {
        QString reason;
        if (!source.ReadAt((kFirstDescriptor + i) * kSector, sector, kSector, &reason)) {
            *error =
                QStringLiteral("%1: its volume descriptors cannot be read (%2)").arg(name, reason);
            return false;
        }
        const auto* p = reinterpret_cast<const uchar*>(sector);
        if (std::memcmp(sector + 1, "CD001", 5) != 0) {
            // Only the first sector must carry the signature; a later one without it simply ends
            // the list, for images that lack a terminator.
            if (i == 0) {
                *error =
                    QStringLiteral("%1: the image holds no ISO 9660 volume descriptor").arg(name);
                return false;
            }
            break;
        }
        const quint8 type = p[0];
        if (type == 255)
            break;
        if (type != 1 && type != 2)
            continue;
        // Extents are turned into byte offsets with kSector, so a volume with another logical
        // block size would be read from the wrong places.
        if (Le16(p + 128) != kSector)
            continue;
        Record root;
        // The descriptor sets aside exactly 34 bytes for the root's record: the fixed 33 and a
        // one-byte identifier.
        if (!ParseRecord(p + 156, 34, root))
            continue;
        if (type == 1 && !found.primary) {
            found.primary = true;
            found.primaryRoot = root;
            found.primaryLabel = QString::fromLatin1(sector + 40, 32).trimmed();
            // Joliet is a supplementary descriptor, told apart by the escape sequences "%/@",
            // "%/C" and "%/E" for its three levels of UCS-2. Other supplementary descriptors are
            // ignored.
            volumeSectors = Le32(p + 80);
        } else if (type == 2 && !found.joliet && p[88] == 0x25 && p[89] == 0x2F &&
                   (p[90] == 0x40 || p[90] == 0x43 || p[90] == 0x45)) {
            found.joliet = true;
            found.jolietRoot = root;
            found.jolietLabel = Joliet(QByteArray(sector + 40, 32)).trimmed();
        }
    }
    if (!found.primary) {
        *error = QStringLiteral("%1: the image holds no primary volume descriptor").arg(name);
        return false;
    }
    // Catches an incomplete image at once: a volume of 330000 sectors in an image of 300000 is
    // refused. An image longer than its volume is accepted, as padding is common.
    if (volumeSectors > source.Sectors()) {
        *error = QStringLiteral(
                     "%1: the image is shorter than its volume (%2 of %3 sectors; truncated?)")
                     .arg(name)
                     .arg(source.Sectors())
                     .arg(volumeSectors);
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<SectorSource> OpenPlainSectors(const QString& file, QString* error) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs that this process starts.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int why = errno;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = fd >= 0 && why == 0
                         ? QStringLiteral("%1: the image is not a file").arg(file)
                         : QStringLiteral("%1: the image cannot be opened: %2")
                               .arg(file, QString::fromLocal8Bit(std::strerror(why)));
        return nullptr;
    }
    // From here PlainSectors owns the descriptor. The size is fixed at this moment and bounds its
    // later reads.
    return std::make_shared<PlainSectors>(fd, qint64(st.st_size), file);
}

// Prefers the Joliet tree and turns to the primary one when there is none or its root cannot be
// read. If both fail, the error reported is that of the primary tree.
std::unique_ptr<Volume> OpenIsoVolume(std::shared_ptr<SectorSource> source, QString* error) {
    QString reason;
    Descriptors found;
    if (!ReadDescriptors(*source, found, &reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    if (found.joliet) {
        // The source is copied, not moved, since the primary volume below needs it if this Build
        // fails.
        auto volume = std::make_unique<IsoVolume>(
            source, QStringLiteral("ISO 9660 (Joliet)") + source->Layout(),
            found.jolietLabel.isEmpty() ? found.primaryLabel : found.jolietLabel);
        if (volume->Build(found.jolietRoot, true, &reason))
            return volume;
    }
    // A new volume rather than a second Build on the first, which would still hold the nodes of
    // the failed attempt.
    auto volume = std::make_unique<IsoVolume>(source, QStringLiteral("ISO 9660") + source->Layout(),
                                              found.primaryLabel);
    if (volume->Build(found.primaryRoot, false, &reason))
        return volume;
    if (error)
        *error = reason;
    return nullptr;
}

// The options are not used for ISO images. OpenPlainSectors has already set the error when it
// returns null.
std::unique_ptr<Volume> OpenIsoImage(const QString& file, const OpenOptions&, QString* error) {
    auto source = OpenPlainSectors(file, error);
    if (!source)
        return nullptr;
    return OpenIsoVolume(std::move(source), error);
}

} // namespace image
