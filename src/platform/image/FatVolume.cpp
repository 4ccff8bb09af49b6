// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12 and FAT16 as DOS and Windows 95 wrote them on floppies: the boot
// sector's geometry, the FATs, the fixed root directory, subdirectories as
// cluster chains, VFAT long names and the lower-case bits of 8.3 names.
//
// The whole tree is read once when the image is opened: every chain is walked
// and checked (loops, cross-links, sizes past a chain's end, directory loops),
// and every entry goes into an index by its upper-cased path. Damage found
// there stays with the entry it concerns; the volume itself opens.
#include "platform/image/FatVolume.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace image {

namespace {

// Fields on the disk are little-endian and may lie at odd addresses, so they are put together byte
// by byte.
quint16 U16(const uchar* p) {
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

quint32 U32(const uchar* p) {
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) |
           (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24);
}

// Clearing the lowest set bit leaves nothing when there was just one: 512 & 511 is 0. Zero is
// excluded by itself.
bool PowerOfTwo(quint32 v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The offsets are in bytes from the start of the image. ReadGeometry fills them in and makes sure
// that the FATs, the root directory and the clusters all lie inside the image, which later reads
// rely on without checking again.
struct Geometry {
    quint32 bytesPerSector = 0;
    quint32 sectorsPerCluster = 0;
    quint32 reservedSectors = 0;
    quint32 fatCount = 0;
    quint32 rootEntries = 0;
    quint32 totalSectors = 0;
    quint32 sectorsPerFat = 0;
    // Derived.
    qint64 fatOffset = 0;
    qint64 rootOffset = 0;
    qint64 dataOffset = 0;
    quint32 clusterBytes = 0;
    quint32 clusterCount = 0;
    bool fat12 = true;
};

// Reads the BIOS parameter block; an empty reason when it is sound.
QString ReadGeometry(const QByteArray& bytes, Geometry& g) {
    if (bytes.size() < 512)
        return QStringLiteral("it is too small to hold a boot sector (%1 bytes)").arg(bytes.size());
    const uchar* b = reinterpret_cast<const uchar*>(bytes.constData());
    // This also guarantees that the sector and cluster sizes are not zero, which the divisions
    // below need.
    if (!LooksLikeFatBootSector(bytes.left(512)))
        return QStringLiteral("it has no FAT boot sector");
    g.bytesPerSector = U16(b + 11);
    g.sectorsPerCluster = b[13];
    g.reservedSectors = U16(b + 14);
    g.fatCount = b[16];
    g.rootEntries = U16(b + 17);
    // The 16-bit count is 0 when the number of sectors is kept in the 32-bit field.
    g.totalSectors = U16(b + 19) ? U16(b + 19) : U32(b + 32);
    g.sectorsPerFat = U16(b + 22);
    // FAT32 leaves the 16-bit FAT size at 0, which is how such a volume is noticed here.
    if (g.reservedSectors == 0 || g.fatCount == 0 || g.fatCount > 2 || g.sectorsPerFat == 0)
        return QStringLiteral("its boot sector holds no FAT geometry (FAT32 is not read)");
    // The root directory must fill whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14
    // sectors of 512.
    if (g.rootEntries == 0 || (g.rootEntries * 32) % g.bytesPerSector != 0)
        return QStringLiteral("its boot sector gives a root directory of %1 entries")
            .arg(g.rootEntries);
    const qint64 expected = static_cast<qint64>(g.totalSectors) * g.bytesPerSector;
    if (expected != bytes.size())
        return QStringLiteral("its boot sector gives %1 sectors of %2 bytes (%3 bytes), the "
                              "image holds %4 bytes")
            .arg(g.totalSectors)
            .arg(g.bytesPerSector)
            .arg(expected)
            .arg(bytes.size());
    // A 1.44 MB floppy has 1 reserved sector, 2 FATs of 9 sectors and 224 root entries: the FATs
    // start at 512, the root at 9728 and the data at 16896, which leaves 2847 clusters of 512
    // bytes.
    g.fatOffset = static_cast<qint64>(g.reservedSectors) * g.bytesPerSector;
    g.rootOffset =
        g.fatOffset + static_cast<qint64>(g.fatCount) * g.sectorsPerFat * g.bytesPerSector;
    g.dataOffset = g.rootOffset + static_cast<qint64>(g.rootEntries) * 32;
    if (g.dataOffset >= expected)
        return QStringLiteral("its boot sector puts the data area past the image's end");
    g.clusterBytes = g.bytesPerSector * g.sectorsPerCluster;
    g.clusterCount = static_cast<quint32>((expected - g.dataOffset) / g.clusterBytes);
    if (g.clusterCount >= 65525)
        return QStringLiteral("it holds %1 clusters, a FAT32 volume (not read)")
            .arg(g.clusterCount);
    // The number of clusters alone decides between FAT12 and FAT16; the type text in the boot
    // sector is not looked at.
    g.fat12 = g.clusterCount < 4085;
    // Entries 0 and 1 stand for no cluster, hence the two added. FAT12 takes one and a half bytes
    // an entry, rounded up: 2847 clusters need 4274 bytes. This check keeps the lookups in
    // FatEntry inside their FAT copy.
    const qint64 fatBytesNeeded = g.fat12 ? (static_cast<qint64>(g.clusterCount + 2) * 3 + 1) / 2
                                          : static_cast<qint64>(g.clusterCount + 2) * 2;
    if (fatBytesNeeded > static_cast<qint64>(g.sectorsPerFat) * g.bytesPerSector)
        return QStringLiteral("its FAT of %1 sectors cannot hold its %2 clusters")
            .arg(g.sectorsPerFat)
            .arg(g.clusterCount);
    return QString();
}

// One 32-byte directory entry's fields.
struct RawEntry {
    // Points into the image's bytes and owns nothing.
    const uchar* p;
    quint8 attributes() const { return p[11]; }
    // A long-name part has read-only, hidden, system and volume label all set. ReadEntries must
    // test this before the label bit, or each part would pass for a volume label.
    bool isLongName() const { return (p[11] & 0x3F) == 0x0F; }
    quint32 firstCluster() const { return U16(p + 26); }
    quint32 size() const { return U32(p + 28); }
};

// Rotates the sum right by one bit and adds the next byte, modulo 256, over the 11 name bytes as
// stored. Each long-name part carries this value, which ties it to its short entry.
quint8 ShortNameChecksum(const uchar* name11) {
    quint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<quint8>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// The date holds years since 1980, month and day in 7, 4 and 5 bits; the time holds hours, minutes
// and half seconds counts in 5, 6 and 5. 0x1EEB with 0x4E40 is 1995-07-11 09:50:00. An impossible
// date becomes 1980-01-01 and an impossible time midnight, each without touching the other.
QDateTime DosTime(quint16 date, quint16 time) {
    int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    QDate d(year, month, day);
    QTime t(hour, minute, second);
    if (!d.isValid())
        d = QDate(1980, 1, 1);
    if (!t.isValid())
        t = QTime(0, 0);
    return QDateTime(d, t, Qt::LocalTime);
}

// Why a name cannot stand on a DOS drive; empty when it can.
QString WhyUnholdable(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("an empty name");
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("a DOS name cannot hold the control character U+%1")
                .arg(QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper());
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("a DOS name cannot hold \"%1\"").arg(c);
    }
    return QString();
}

// The collected parts of a long name before its short entry.
struct LongName {
    // The parts stand on the disk last one first, so they are stored by number and joined in order
    // by LongNameFor.
    std::vector<QString> parts; // by sequence number - 1
    int expected = 0;
    quint8 checksum = 0;
    bool broken = false;
    void Clear() { *this = LongName(); }
    bool active() const { return expected > 0; }
};

// The low five bits number the part and 0x40 marks the name's last one, which comes first: a name
// in three parts arrives as 0x43, 0x02, 0x01. That first arrival sets how many parts and which
// checksum to expect, and drops whatever was collected before.
void AddLongPart(LongName& ln, const uchar* p) {
    const int order = p[0] & 0x1F;
    const bool last = p[0] & 0x40;
    if (last) {
        ln.Clear();
        ln.expected = order;
        ln.checksum = p[13];
        ln.parts.assign(static_cast<size_t>(order), QString());
    } else if (!ln.active() || p[13] != ln.checksum) {
        ln.broken = true;
        return;
    }
    // Keeps the index at the end of this function inside parts; a number of 0 would otherwise wrap
    // round.
    if (order < 1 || order > ln.expected) {
        ln.broken = true;
        return;
    }
    QString part;
    // The 13 UTF-16 units lie in three runs, around the attribute, type and checksum bytes at 11
    // to 13 and the cluster field at 26.
    static const int offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int off : offsets) {
        const quint16 c = U16(p + off);
        // A name that doesn't fill its last part ends with 0x0000 and is padded with 0xFFFF.
        if (c == 0x0000 || c == 0xFFFF)
            break;
        part += QChar(c);
    }
    ln.parts[static_cast<size_t>(order - 1)] = part;
}

// The long name the collected parts make for the short entry at p; empty when
// there is none or it does not belong to it (Windows then shows the 8.3 name).
QString LongNameFor(const LongName& ln, const uchar* p) {
    if (!ln.active() || ln.broken || ln.checksum != ShortNameChecksum(p))
        return QString();
    QString name;
    for (const QString& part : ln.parts) {
        // A part that never arrived is still a null string, and a name with a gap is dropped
        // whole.
        if (part.isNull())
            return QString();
        name += part;
    }
    return name;
}

class FatReader;

// The folder tree is a flat vector of nodes that refer to each other by index, since references
// would not survive the vector's growth. Build fills it once; List, Find and Open then just look
// things up.
class FatVolume : public Volume {
  public:
    struct Node {
        Entry entry;
        std::vector<quint32> chain;   // the file's or folder's clusters, checked
        std::vector<size_t> children; // for folders: indices into nodes_
        bool listable = true;         // a folder that could be read
        QString folderDamage;         // why a folder cannot be listed
    };

    FatVolume(QByteArray bytes, Geometry g, QString kind, const OpenOptions& options)
        : bytes_(std::move(bytes)), g_(g), kind_(std::move(kind)),
          decoder_(options.oemCodePage.toLatin1().constData()) {}

    // Must run before any lookup, because NodeOf takes for granted that the root node exists.
    void Build();

    QString Kind() const override { return kind_; }
    QString Label() const override { return label_; }
    bool List(const QString& folder, std::vector<Entry>& entries, QString* error) override;
    bool Find(const QString& path, Entry& entry) override;
    std::unique_ptr<FileReader> Open(const QString& path, QString* error) override;

    const char* data() const { return bytes_.constData(); }
    const Geometry& geometry() const { return g_; }

  private:
    // FAT12 and FAT16 have different marks for a bad cluster and for the end of a chain; FatEntry
    // turns both into these two values, which no 16-bit entry can equal.
    static constexpr quint32 BadCluster = 0xFFFFFFFEu;
    static constexpr quint32 EndOfChain = 0xFFFFFFFFu;
    quint32 FatEntry(int copy, quint32 cluster) const;
    // The chain from first, in one FAT copy; an empty reason when it is sound.
    QString WalkChain(int copy, quint32 first, std::vector<quint32>& chain) const;
    QString ChainOf(quint32 first, qint64 size, bool folder, std::vector<quint32>& chain) const;
    void ReadFolder(size_t node, std::vector<quint32>& ancestors, int depth);
    void ReadEntries(const char* data, qint64 length, size_t node, std::vector<quint32>& ancestors,
                     int depth, bool& ended);
    QString ShortName(const uchar* p, bool applyLowerCase) const;
    const Node* NodeOf(const QString& path) const;
    static QString ChildKey(size_t parent, const QString& name);
    void MarkCrossLinks();

    QByteArray bytes_;
    Geometry g_;
    QString kind_;
    QString label_;
    // Mutable because decoding changes the decoder's state, while ShortName is const.
    mutable QStringDecoder decoder_;
    std::vector<Node> nodes_;      // nodes_[0] is the root
    QHash<QString, size_t> index_; // upper-cased path (long and 8.3 spellings) -> node
    QSet<quint32> foldersRead_;    // each folder's first cluster, read once
    friend class FatReader;
};

// The cluster must already be known to lie in the volume; WalkChain checks that before each call.
quint32 FatVolume::FatEntry(int copy, quint32 cluster) const {
    const uchar* fat = reinterpret_cast<const uchar*>(bytes_.constData()) + g_.fatOffset +
                       static_cast<qint64>(copy) * g_.sectorsPerFat * g_.bytesPerSector;
    if (g_.fat12) {
        // Two FAT12 entries share three bytes. Cluster 4 is read at offset 6 and takes the low 12
        // bits, cluster 5 at offset 7 and takes the high 12.
        const quint32 off = cluster + cluster / 2;
        const quint16 v = U16(fat + off);
        const quint32 e = (cluster & 1) ? (v >> 4) : (v & 0x0FFF);
        if (e >= 0xFF8)
            return EndOfChain;
        return e == 0xFF7 ? BadCluster : e;
    }
    const quint32 e = U16(fat + static_cast<qint64>(cluster) * 2);
    if (e >= 0xFFF8)
        return EndOfChain;
    return e == 0xFFF7 ? BadCluster : e;
}

QString FatVolume::WalkChain(int copy, quint32 first, std::vector<quint32>& chain) const {
    chain.clear();
    // Clusters are numbered from 2, so the last one is the count plus 1.
    const quint32 last = g_.clusterCount + 1;
    quint32 cluster = first;
    for (;;) {
        if (cluster < 2 || cluster > last)
            return QStringLiteral("its cluster chain leads to cluster %1, outside the disk")
                .arg(cluster);
        // A chain without repeats cannot hold more clusters than the volume has, so a longer one
        // must have come back on itself. This also bounds the walk.
        if (chain.size() > g_.clusterCount)
            return QStringLiteral("its cluster chain loops");
        chain.push_back(cluster);
        const quint32 next = FatEntry(copy, cluster);
        if (next == EndOfChain)
            return QString();
        if (next == BadCluster)
            return QStringLiteral("its cluster chain holds a bad cluster");
        if (next == 0)
            return QStringLiteral("its cluster chain leads to a free cluster");
        cluster = next;
    }
}

// A chain as the first FAT has it; where that one is damaged, the second FAT's
// when it is sound there.
QString FatVolume::ChainOf(quint32 first, qint64 size, bool folder,
                           std::vector<quint32>& chain) const {
    chain.clear();
    // An empty file has no first cluster, which is sound. A folder without one also passes here
    // and is refused by ReadEntries with a reason of its own.
    if (first == 0) {
        if (!folder && size > 0)
            return QStringLiteral("its size of %1 bytes runs past the end of its cluster chain")
                .arg(size);
        return QString();
    }
    QString why;
    for (int copy = 0; copy < static_cast<int>(g_.fatCount); ++copy) {
        QString reason = WalkChain(copy, first, chain);
        // A chain longer than the file needs is accepted; one too short counts as damage, and the
        // next FAT copy is then tried. Folders record no size, so theirs is not compared.
        if (reason.isEmpty() && !folder &&
            static_cast<qint64>(chain.size()) * g_.clusterBytes < size)
            reason = QStringLiteral("its size of %1 bytes runs past the end of its cluster chain")
                         .arg(size);
        if (reason.isEmpty())
            return QString();
        // When no copy is sound, the first FAT's reason is the one reported.
        if (why.isEmpty())
            why = reason;
    }
    chain.clear();
    return why;
}

QString FatVolume::ShortName(const uchar* p, bool applyLowerCase) const {
    QByteArray base(reinterpret_cast<const char*>(p), 8);
    QByteArray ext(reinterpret_cast<const char*>(p + 8), 3);
    // A first byte of 0xE5 marks a deleted entry, so a name that really starts with that character
    // is stored with 0x05 instead.
    if (static_cast<uchar>(base[0]) == 0x05)
        base[0] = static_cast<char>(0xE5);
    while (base.endsWith(' '))
        base.chop(1);
    while (ext.endsWith(' '))
        ext.chop(1);
    QString b = decoder_.decode(base);
    QString e = decoder_.decode(ext);
    // Bit 0x08 of byte 12 stands for a lower-case base and 0x10 for a lower-case extension.
    // README.TXT with both set is shown as readme.txt; without applyLowerCase the stored spelling
    // is kept.
    if (applyLowerCase && (p[12] & 0x08))
        b = b.toLower();
    if (applyLowerCase && (p[12] & 0x10))
        e = e.toLower();
    return e.isEmpty() ? b : b + u'.' + e;
}

void FatVolume::Build() {
    nodes_.clear();
    index_.clear();
    Node root;
    root.entry.attributes = Directory;
    nodes_.push_back(root);
    std::vector<quint32> ancestors;
    ReadFolder(0, ancestors, 0);
    // Comes last because it compares the chains of all nodes.
    MarkCrossLinks();
}

void FatVolume::ReadFolder(size_t node, std::vector<quint32>& ancestors, int depth) {
    bool ended = false;
    // The root has no cluster chain here: it is a fixed area in front of the data.
    if (node == 0) {
        ReadEntries(bytes_.constData() + g_.rootOffset, static_cast<qint64>(g_.rootEntries) * 32,
                    node, ancestors, depth, ended);
        return;
    }
    // A copy, because reading the entries adds to nodes_, which may move the node and its chain in
    // memory.
    const std::vector<quint32> chain = nodes_[node].chain;
    // The first clusters of the folders on the path down to this one. ReadEntries looks in here to
    // tell a folder that holds itself; the entry comes off again at the end.
    ancestors.push_back(nodes_[node].entry.id);
    for (quint32 cluster : chain) {
        if (ended)
            break;
        // The data area starts with cluster 2, hence the subtraction.
        const qint64 offset = g_.dataOffset + static_cast<qint64>(cluster - 2) * g_.clusterBytes;
        ReadEntries(bytes_.constData() + offset, g_.clusterBytes, node, ancestors, depth, ended);
    }
    ancestors.pop_back();
}

void FatVolume::ReadEntries(const char* data, qint64 length, size_t node,
                            std::vector<quint32>& ancestors, int depth, bool& ended) {
    constexpr int kDeepest = 64; // no DOS path goes further
    LongName ln;
    for (qint64 off = 0; off + 32 <= length && !ended; off += 32) {
        const uchar* p = reinterpret_cast<const uchar*>(data + off);
        // A first byte of 0 means that no entry follows, in this cluster or a later one; ended
        // carries that back to ReadFolder, which then leaves the remaining clusters alone.
        if (p[0] == 0x00) {
            ended = true;
            break;
        }
        // A deleted entry also breaks off the long name collected so far, which must stand
        // directly before its short entry.
        if (p[0] == 0xE5) {
            ln.Clear();
            continue;
        }
        RawEntry raw{p};
        if (raw.isLongName()) {
            AddLongPart(ln, p);
            continue;
        }
        const quint8 attr = raw.attributes();
        if (attr & VolumeLabel) {
            if (node == 0 && label_.isEmpty())
                label_ = ShortName(p, false).remove(u'.').trimmed();
            ln.Clear();
            continue;
        }
        const QByteArray name11(reinterpret_cast<const char*>(p), 11);
        // The folder's links to itself and to its parent; followed as children, they would look
        // like directory loops.
        if (name11 == ".          " || name11 == "..         ") {
            ln.Clear();
            continue;
        }
        Node child;
        const QString longName = LongNameFor(ln, p);
        ln.Clear();
        // Both spellings are kept, as a path may use either. Without a usable long name, the 8.3
        // name is shown with its lower-case bits applied.
        child.entry.shortName = ShortName(p, false);
        child.entry.name = longName.isEmpty() ? ShortName(p, true) : longName;
        child.entry.attributes = attr & (ReadOnly | Hidden | System | Directory | Archive);
        child.entry.size = (attr & Directory) ? 0 : raw.size();
        child.entry.modified = DosTime(U16(p + 24), U16(p + 22));
        child.entry.id = raw.firstCluster();
        // The first problem found is the one that stays, as the checks below run while damage is
        // still empty. A damaged entry is listed all the same, with its reason.
        QString damage = WhyUnholdable(child.entry.name);
        for (int i = 0; i < 11 && damage.isEmpty(); ++i)
            if (p[i] < 0x20 && !(i == 0 && p[i] == 0x05))
                damage = QStringLiteral("its 8.3 name holds the control byte 0x%1")
                             .arg(p[i], 2, 16, QChar(u'0'));
        if (damage.isEmpty())
            damage = ChainOf(raw.firstCluster(), child.entry.size, attr & Directory, child.chain);
        const bool folder = attr & Directory;
        // The ancestors are searched before foldersRead_, because an ancestor is in both and would
        // otherwise be reported as a cross-link. Together with the depth limit, these checks keep
        // the recursion finite.
        if (damage.isEmpty() && folder) {
            if (raw.firstCluster() == 0)
                damage = QStringLiteral("its folder has no clusters");
            else if (std::find(ancestors.begin(), ancestors.end(), raw.firstCluster()) !=
                     ancestors.end())
                damage = QStringLiteral("the folder holds itself (a directory loop)");
            else if (foldersRead_.contains(raw.firstCluster()))
                damage = QStringLiteral("its cluster chain is cross-linked with another folder's");
            else if (depth >= kDeepest)
                damage = QStringLiteral("the folder lies deeper than a DOS path reaches");
        }
        const QString upper = ChildKey(node, child.entry.name);
        const QString upperShort = ChildKey(node, child.entry.shortName);
        // The entry's own two names may be equal without clashing, since neither has been put into
        // the index yet.
        if (damage.isEmpty() && (index_.contains(upper) || index_.contains(upperShort)))
            damage = QStringLiteral("a second entry of the same name");
        child.entry.damage = damage;
        // Without its chain, a damaged entry claims no clusters in MarkCrossLinks and so cannot
        // spoil a sound file.
        if (!damage.isEmpty())
            child.chain.clear();
        // The node's index is its place at the end of the vector; child is moved from on the next
        // line and must not be used after it.
        const size_t at = nodes_.size();
        nodes_.push_back(std::move(child));
        nodes_[node].children.push_back(at);
        // An earlier entry keeps its key, so a path leads to the first of two entries with the
        // same name. When the long and short spellings are equal, the second insertion is skipped
        // as well.
        if (!index_.contains(upper))
            index_.insert(upper, at);
        if (!index_.contains(upperShort))
            index_.insert(upperShort, at);
        if (folder) {
            if (damage.isEmpty()) {
                // Noted before going down, so that a folder deeper inside that starts at the same
                // cluster is refused.
                foldersRead_.insert(raw.firstCluster());
                ReadFolder(at, ancestors, depth + 1);
            } else {
                nodes_[at].listable = false;
                nodes_[at].folderDamage = damage;
            }
        }
    }
}

// A cluster in two chains: both files are damaged (which one holds the right
// bytes cannot be told), and so is a folder whose clusters another holds.
void FatVolume::MarkCrossLinks() {
    // The node that first claimed each cluster, or -1, indexed by cluster number; the two extra
    // places are for the unused numbers 0 and 1.
    std::vector<qint32> owner(g_.clusterCount + 2, -1);
    for (size_t i = 1; i < nodes_.size(); ++i) {
        for (quint32 c : nodes_[i].chain) {
            if (owner[c] < 0) {
                owner[c] = static_cast<qint32>(i);
                continue;
            }
            // If node 3 holds clusters 10 and 11 and node 5 holds 20 and 11, node 5 finds 11
            // already owned by 3 and both are marked. A reason set earlier is kept.
            for (size_t n : {static_cast<size_t>(owner[c]), i}) {
                Node& node = nodes_[n];
                if (!node.entry.damage.isEmpty())
                    continue;
                node.entry.damage =
                    QStringLiteral("its cluster chain is cross-linked with another file's");
                if (node.entry.IsDirectory()) {
                    node.listable = false;
                    node.folderDamage = node.entry.damage;
                }
            }
        }
    }
    // The copies in the parents' listings are the nodes themselves, by index.
}

// The parent's index and the upper-cased name, such as 0/README.TXT for a file in the root.
// Lookups thus ignore case, and equal names in different folders don't meet.
QString FatVolume::ChildKey(size_t parent, const QString& name) {
    return QString::number(parent) + u'/' + name.toUpper();
}

// A path looked up a component at a time, each by its long or its 8.3 name.
const FatVolume::Node* FatVolume::NodeOf(const QString& path) const {
    // Starts at the root, so an empty path or a lone slash gives the root itself. Null means that
    // some component wasn't found.
    size_t at = 0;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const auto found = index_.constFind(ChildKey(at, part));
        if (found == index_.cend())
            return nullptr;
        at = *found;
    }
    return &nodes_[at];
}

bool FatVolume::List(const QString& folder, std::vector<Entry>& entries, QString* error) {
    entries.clear();
    const Node* node = NodeOf(folder);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!node)
        return fail(QStringLiteral("there is no folder %1").arg(folder));
    if (!node->entry.IsDirectory())
        return fail(QStringLiteral("%1 is a file, not a folder").arg(folder));
    if (!node->listable)
        return fail(node->folderDamage);
    entries.reserve(node->children.size());
    // Damaged entries are handed out too, each with its reason in the entry; a folder fails as a
    // whole just when it could not be read itself.
    for (size_t child : node->children)
        entries.push_back(nodes_[child].entry);
    return true;
}

bool FatVolume::Find(const QString& path, Entry& entry) {
    const Node* node = NodeOf(path);
    if (!node)
        return false;
    entry = node->entry;
    return true;
}

// Refers to the volume's bytes without owning them, so the volume must outlive its readers. The
// chain is copied, and each reader keeps its own position.
class FatReader : public FileReader {
  public:
    FatReader(const FatVolume& volume, const FatVolume::Node& node)
        : volume_(volume), chain_(node.chain), left_(node.entry.size) {}

    // Returns the bytes copied, 0 at the end of the file and -1 with Error() set when the chain is
    // too short. With 512-byte clusters, position 1000 is byte 488 of the chain's second cluster,
    // so the first step copies at most 24 bytes.
    qint64 Read(char* buffer, qint64 max) override {
        const Geometry& g = volume_.geometry();
        qint64 done = 0;
        while (done < max && left_ > 0) {
            const size_t index = static_cast<size_t>(position_ / g.clusterBytes);
            const qint64 within = position_ % g.clusterBytes;
            if (index >= chain_.size()) {
                error_ = QStringLiteral("its data run past the end of its cluster chain");
                return -1;
            }
            const qint64 take = std::min({max - done, left_, g.clusterBytes - within});
            const qint64 offset =
                g.dataOffset + static_cast<qint64>(chain_[index] - 2) * g.clusterBytes + within;
            std::memcpy(buffer + done, volume_.data() + offset, static_cast<size_t>(take));
            done += take;
            position_ += take;
            left_ -= take;
        }
        return done;
    }
    QString Error() const override { return error_; }

  private:
    const FatVolume& volume_;
    std::vector<quint32> chain_;
    qint64 left_ = 0;
    qint64 position_ = 0;
    QString error_;
};

std::unique_ptr<FileReader> FatVolume::Open(const QString& path, QString* error) {
    auto fail = [&](const QString& why) -> std::unique_ptr<FileReader> {
        if (error)
            *error = why;
        return nullptr;
    };
    const Node* node = NodeOf(path);
    if (!node)
        return fail(QStringLiteral("there is no file %1").arg(path));
    if (node->entry.IsDirectory())
        return fail(QStringLiteral("%1 is a folder, not a file").arg(path));
    // A damaged file is refused here, before any byte is read, with the reason found when the tree
    // was built.
    if (!node->entry.damage.isEmpty())
        return fail(node->entry.damage);
    return std::make_unique<FatReader>(*this, *node);
}

} // namespace

bool LooksLikeFatBootSector(const QByteArray& firstSector) {
    if (firstSector.size() < 512)
        return false;
    const uchar* b = reinterpret_cast<const uchar*>(firstSector.constData());
    // A boot sector starts with a jump, either short and followed by a NOP (0xEB, any byte, 0x90)
    // or near (0xE9). The 0x55 0xAA signature at the sector's end is not asked for.
    const bool jump = (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9;
    const quint32 bytesPerSector = U16(b + 11);
    const quint32 sectorsPerCluster = b[13];
    const bool media = b[21] == 0xF0 || b[21] >= 0xF8;
    return jump && media && PowerOfTwo(bytesPerSector) && bytesPerSector >= 512 &&
           bytesPerSector <= 4096 && PowerOfTwo(sectorsPerCluster);
}

std::unique_ptr<Volume> OpenFatBytes(QByteArray bytes, const QString& name,
                                     const OpenOptions& options, QString* error) {
    Geometry g;
    const QString why = ReadGeometry(bytes, g);
    if (!why.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, why);
        return nullptr;
    }
    // The code page is tried out here because the volume's constructor has no way to report one
    // that is unknown.
    if (!QStringDecoder(options.oemCodePage.toLatin1().constData()).isValid()) {
        if (error)
            *error =
                QStringLiteral("%1: the code page %2 is not known").arg(name, options.oemCodePage);
        return nullptr;
    }
    // The geometry was read from bytes above, before they move into the volume, which keeps the
    // whole image in memory.
    auto volume = std::make_unique<FatVolume>(
        std::move(bytes), g, g.fat12 ? QStringLiteral("FAT12") : QStringLiteral("FAT16"), options);
    volume->Build();
    return volume;
}

} // namespace image
