// SPDX-License-Identifier: GPL-3.0-or-later
#include "CdFixtures.h"
#include "platform/image/CdImages.h"
#include "platform/image/Volume.h"
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace image;
using namespace cdfixtures;

namespace {

// Makes one known file tree into ISO images of several kinds, opens them through OpenIsoImage and
// compares names, attributes, times and bytes with the tree and with what isoinfo and 7zz list.
// The images are built once and shared by the tests through Shared(), so no test may change them:
// Patched writes an altered copy and returns its path. RecordOf finds the directory record that
// such a test wants to alter, and the test adds the offset of the field within it.
struct Images {
    QTemporaryDir dir;
    QString tree, plain, joliet, rockRidge, both, xorrisoRockRidge;
    Images() {
        tree = dir.path() + "/tree";
        MakeTree(tree);
        const QStringList hidden = {"-hidden", "hidden.dat"};
        plain = MakeIso(dir.path(), tree, "plain.iso", hidden);
        joliet = MakeIso(dir.path(), tree, "joliet.iso", QStringList{"-J"} + hidden);
        rockRidge = MakeIso(dir.path(), tree, "rr.iso", QStringList{"-R"} + hidden);
        both = MakeIso(dir.path(), tree, "both.iso", QStringList{"-J", "-R"} + hidden);
        // xorriso's mkisofs has no -hidden: its image holds no hidden bit.
        xorrisoRockRidge = dir.path() + "/xorriso.iso";
        // The volume name is set by hand here, because the tests expect the label VOKCD from every
        // kind of image.
        cdfixtures::Run("xorriso", {"-as", "mkisofs", "-quiet", "-R", "-V", "VOKCD", "-o",
                                    xorrisoRockRidge, tree});
    }
};

// The local static is built on the first call and lives until the program ends. The tools
// therefore run once, and only when a test asks for an image.
Images& Shared() {
    static Images images;
    return images;
}

// A null volume is recorded as a failure but still returned, so a caller that goes on to use it
// has to check it first.
std::unique_ptr<Volume> Open(const QString& iso) {
    QString error;
    auto volume = OpenIsoImage(iso, OpenOptions(), &error);
    EXPECT_TRUE(volume) << error.toStdString();
    return volume;
}

QByteArray ReadFile(Volume& volume, const QString& path, QString* error = nullptr) {
    QString why;
    auto reader = volume.Open(path, &why);
    if (!reader) {
        if (error)
            *error = why;
        return "<none>";
    }
    QByteArray bytes;
    char buffer[3000]; // not a multiple of the sector: reads straddle sectors
    for (;;) {
        const qint64 got = reader->Read(buffer, sizeof buffer);
        if (got < 0) {
            if (error)
                *error = reader->Error();
            return "<failed>";
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

// Every file's path below folder, as the volume names them.
void Walk(Volume& volume, const QString& folder, std::map<QString, Entry>& found) {
    std::vector<Entry> entries;
    QString error;
    ASSERT_TRUE(volume.List(folder, entries, &error)) << error.toStdString();
    for (const Entry& entry : entries) {
        // Paths have no leading slash: README.TXT in the root, SUB/DEEP further down. Folders are
        // put in the map as well as files, so counts made from it include them.
        const QString path = folder.isEmpty() ? entry.name : folder + u'/' + entry.name;
        found[path] = entry;
        if (entry.IsDirectory())
            Walk(volume, path, found);
    }
}

// One kind of image and what the reader should make of it. The image is named by a pointer to a
// member of Images, not by its path, because the parameters are set up before any image is built.
// longNames says whether names come back as in the tree, and hiddenBit whether hidden.dat is
// marked in that image.
struct KindCase {
    const char* name;
    QString Images::*image;
    const char* kind;
    bool longNames;
    bool hiddenBit = true;
};

class IsoKinds : public testing::TestWithParam<KindCase> {};

TEST_P(IsoKinds, NamesAttributesTimesAndBytesAsMade) {
    Images& images = Shared();
    auto volume = Open(images.*GetParam().image);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->Kind(), GetParam().kind);
    EXPECT_EQ(volume->Label(), "VOKCD");
    std::map<QString, Entry> found;
    Walk(*volume, "", found);
    // seed is the file's place in TreeFiles(), counted from 1, and it selects the content that
    // Pattern gives. Two files of equal size that were mixed up would still differ in their bytes.
    int seed = 0;
    for (const TreeFile& file : TreeFiles()) {
        ++seed;
        QString path = QString::fromUtf8(file.path);
        // Level 1 keeps eight characters and an extension of three, in capitals, digits and
        // underscores, so a name like "mixed case.dat" becomes MIXED_CA.DAT. Capitals come first
        // because the replacements look for upper-case text.
        if (!GetParam().longNames) // genisoimage's level 1 names
            path = path.toUpper()
                       .replace("LONG NAME FILE.TXT", "LONG_NAM.TXT")
                       .replace("MIXED CASE.DAT", "MIXED_CA.DAT")
                       .replace('-', '_');
        // Checked before found[path] is used, as that operator would add an empty entry for a
        // missing name and upset the count at the end.
        ASSERT_TRUE(found.count(path)) << path.toStdString();
        const Entry& entry = found[path];
        EXPECT_EQ(entry.size, file.size) << path.toStdString();
        EXPECT_TRUE(entry.damage.isEmpty()) << entry.damage.toStdString();
        const quint8 hidden =
            GetParam().hiddenBit && path.compare("hidden.dat", Qt::CaseInsensitive) == 0 ? Hidden
                                                                                         : 0;
        // The whole value is compared, not single bits, so an attribute that should not be there
        // fails the test as well.
        EXPECT_EQ(entry.attributes, ReadOnly | Archive | hidden) << path.toStdString();
        EXPECT_EQ(entry.modified.toSecsSinceEpoch(), TreeTime().toSecsSinceEpoch());
        EXPECT_EQ(ReadFile(*volume, path), Pattern(seed, file.size)) << path.toStdString();
        // Look-ups are without regard to case.
        Entry again;
        EXPECT_TRUE(volume->Find(path.toLower(), again));
        // An equal id shows that the lower-case path led to the same entry, not merely to some
        // entry.
        EXPECT_EQ(again.id, entry.id);
    }
    EXPECT_EQ(found.size(), TreeFiles().size() + 2); // and SUB, SUB/DEEP
    // Folders carry the directory bit alone, without the read-only and archive bits that the files
    // have.
    EXPECT_EQ(found["SUB"].attributes, Directory);
    Entry none;
    EXPECT_FALSE(volume->Find("SUB/NOPE.DAT", none));
    std::vector<Entry> entries;
    QString error;
    // Listing a path that names a file has to fail, not give an empty folder.
    EXPECT_FALSE(volume->List("README.TXT", entries, &error));
}

INSTANTIATE_TEST_SUITE_P(
    Images, IsoKinds,
    testing::Values(KindCase{"Level1", &Images::plain, "ISO 9660", false},
                    KindCase{"Joliet", &Images::joliet, "ISO 9660 (Joliet)", true},
                    KindCase{"RockRidge", &Images::rockRidge, "ISO 9660 (Rock Ridge)", true},
                    KindCase{"JolietBeforeRockRidge", &Images::both, "ISO 9660 (Joliet)", true},
                    KindCase{"XorrisoRockRidge", &Images::xorrisoRockRidge, "ISO 9660 (Rock Ridge)",
                             true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A hyphen is not allowed in a strict level 1 name, so the image holds underscores instead. The
// reader must keep to the name on the disc and not treat the two characters as equal.
TEST(IsoImage, StrictLevelOneTurnsTheChassisFileName) {
    auto volume = Open(Shared().plain);
    Entry entry;
    EXPECT_FALSE(volume->Find("C-VOL-D.CHC", entry));
    EXPECT_TRUE(volume->Find("C_VOL_D.CHC", entry));
}

// What isoinfo lists, as "folder/name" -> hidden, for the primary tree or the Joliet one.
std::map<QString, bool> IsoinfoListing(const QString& iso, bool joliet) {
    QStringList arguments = {"-l", "-i", iso};
    if (joliet)
        arguments.prepend("-J");
    const QString text = QString::fromUtf8(Run("isoinfo", arguments));
    std::map<QString, bool> listing;
    QString folder;
    // isoinfo prints a heading for each folder and then one line per record. The path in the
    // heading ends in a slash, or is empty for the root, which is why folder and name are joined
    // without one further down.
    static const QRegularExpression heading("^Directory listing of /(.*)$");
    // The first capture is the record's flags, the second its name without the blank that may
    // follow it.
    static const QRegularExpression line(R"(\[\s*\d+ (\d\d)\]  (.*?) ?$)");
    for (const QString& row : text.split('\n')) {
        const auto head = heading.match(row);
        if (head.hasMatch()) {
            folder = head.captured(1);
            continue;
        }
        const auto m = line.match(row);
        if (!m.hasMatch() || m.captured(2) == "." || m.captured(2) == "..")
            continue;
        QString name = m.captured(2);
        // The version number ";1" belongs to the identifier on the disc and is not part of the
        // name the volume gives.
        name.remove(QRegularExpression(";1$"));
        // Bit 0 of the flags means hidden and bit 1 means folder: 01 gives true, 02 gives false.
        listing[folder + name] = m.captured(1).toInt() & 1;
    }
    return listing;
}

TEST(IsoImage, ListsWhatIsoinfoLists) {
    for (bool joliet : {false, true}) {
        const QString iso = joliet ? Shared().joliet : Shared().plain;
        auto volume = Open(iso);
        std::map<QString, Entry> found;
        Walk(*volume, "", found);
        std::map<QString, bool> ours;
        for (const auto& [path, entry] : found)
            ours[path] = entry.attributes & Hidden;
        // Comparing the whole maps also catches a name that only one of the two sides lists.
        EXPECT_EQ(ours, IsoinfoListing(iso, joliet)) << iso.toStdString();
    }
}

TEST(IsoImage, ListsWhat7zipLists) {
    auto volume = Open(Shared().joliet);
    std::map<QString, Entry> found;
    Walk(*volume, "", found);
    // A folder is entered as -1 on both sides, a value no file size can have, so a folder taken
    // for an empty file would be noticed.
    std::map<QString, qint64> ours, theirs;
    for (const auto& [path, entry] : found)
        ours[path] = entry.IsDirectory() ? -1 : entry.size;
    const QString text = QString::fromUtf8(cdfixtures::Run("7zz", {"l", "-slt", Shared().joliet}));
    QString path;
    // Entries are separated by blank lines. A block counts only if it has both a Path and a Folder
    // line, which leaves out other parts of the output.
    for (const QString& block : text.split("\n\n")) {
        QString name, folder;
        qint64 size = 0;
        for (const QString& row : block.split('\n')) {
            if (row.startsWith("Path = "))
                name = row.mid(7);
            else if (row.startsWith("Size = "))
                size = row.mid(7).toLongLong();
            else if (row.startsWith("Folder = "))
                folder = row.mid(9);
        }
        if (!name.isEmpty() && !folder.isEmpty())
            theirs[name] = folder == "+" ? -1 : size;
    }
    EXPECT_EQ(ours, theirs);
}

TEST(IsoImage, ProbesTellTheKindByContent) {
    const QByteArray iso = ReadAll(Shared().joliet).left(kCdProbeBytes);
    EXPECT_TRUE(LooksLikeIso(iso));
    EXPECT_FALSE(LooksLikeRawCd(iso));
    EXPECT_FALSE(LooksLikeCueSheet(iso));
    // The volume descriptors begin at sector 16, and 16 * 2048 = 32768, so these bytes end just
    // before the first of them.
    EXPECT_FALSE(LooksLikeIso(iso.left(32768)));
    // Long enough to reach the descriptors, but without their mark: length alone must not be taken
    // as a sign of an ISO image.
    EXPECT_FALSE(LooksLikeIso(QByteArray(65536, '\0')));
}

// A copy of an image with bytes put at offset.
QString Patched(const QString& iso, const QString& name, qint64 offset, const QByteArray& bytes) {
    QByteArray image = ReadAll(iso);
    // As many bytes are replaced as are put in, so nothing behind them moves and offsets found in
    // the original hold for the copy too.
    image.replace(offset, bytes.size(), bytes);
    // The copy is placed beside the original, so its name must not be one already in use there.
    const QString path = QFileInfo(iso).path() + u'/' + name;
    WriteAll(path, image);
    return path;
}

// Where a name's directory record lies in the image.
// (the first record that names it: not the path tables, which name folders too).
qint64 RecordOf(const QString& iso, const QByteArray& identifier) {
    const QByteArray image = ReadAll(iso);
    // Within a record the identifier starts at byte 33, its length is in byte 32 and the length of
    // the whole record in byte 0. For "DEEP" the byte before the match must be 4 and the byte 33
    // before it at least 37; any other match is passed over.
    for (qint64 at = image.indexOf(identifier); at >= 0; at = image.indexOf(identifier, at + 1)) {
        if (at >= 33 && uchar(image[at - 1]) == identifier.size() &&
            uchar(image[at - 33]) >= 33 + identifier.size())
            return at - 33;
    }
    ADD_FAILURE() << "no record of " << identifier.toStdString();
    return 0;
}

// ISO 9660 stores such numbers twice, low byte first and then high byte first. 1 << 20 becomes 00
// 00 10 00 00 10 00 00.
QByteArray BothEndian32(quint32 value) {
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char(value >> (8 * i));
        bytes[7 - i] = char(value >> (8 * i));
    }
    return bytes;
}

TEST(IsoImage, AnExtentPastTheEndFailsThatFileAlone) {
    const QString iso = Shared().plain;
    const qint64 record = RecordOf(iso, "README.TXT;1");
    // Byte 2 of the record starts the extent's sector number. Sector 1 << 20 would lie 2 GiB into
    // an image that is far smaller.
    const QString bad = Patched(iso, "past-end.iso", record + 2, BothEndian32(1 << 20));
    auto volume = Open(bad);
    ASSERT_TRUE(volume);
    Entry entry;
    ASSERT_TRUE(volume->Find("README.TXT", entry));
    EXPECT_TRUE(entry.damage.contains("past the end of the image")) << entry.damage.toStdString();
    QString error;
    EXPECT_FALSE(volume->Open("README.TXT", &error));
    EXPECT_TRUE(error.contains("past-end.iso")) << error.toStdString();
    // A file in another folder still reads in full, so the damage stays with the one record.
    EXPECT_EQ(ReadFile(*volume, "SUB/DEEP/X.DAT"), Pattern(6, 4096));
}

TEST(IsoImage, AFolderThatLoopsBackIsDamagedNotFollowed) {
    const QString iso = Shared().plain;
    const QByteArray image = ReadAll(iso);
    const qint64 root = RecordOf(iso, "SUB"); // the root's record of SUB
    // Point SUB/DEEP at SUB's own extent: DEEP would hold DEEP forever.
    const qint64 deep = RecordOf(iso, "DEEP");
    // These eight bytes are the extent's sector number in both byte orders, so they can be copied
    // as they are.
    const QByteArray subExtent = image.mid(root + 2, 8);
    const QString bad = Patched(iso, "loop.iso", deep + 2, subExtent);
    auto volume = Open(bad);
    ASSERT_TRUE(volume);
    Entry entry;
    ASSERT_TRUE(volume->Find("SUB/DEEP", entry));
    EXPECT_TRUE(entry.damage.contains("loops back")) << entry.damage.toStdString();
    std::vector<Entry> entries;
    QString error;
    // Only the folder that loops is refused. Its parent can still be listed, which is how a user
    // gets to see the damaged entry.
    EXPECT_FALSE(volume->List("SUB/DEEP", entries, &error));
    EXPECT_TRUE(volume->List("SUB", entries, &error)) << error.toStdString();
}

TEST(IsoImage, NamesDosCannotHoldAreLeftOutWithTheirDamage) {
    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    WriteAll(tree + "/a*b.txt", "star");
    WriteAll(tree + "/tab\tname", "tab");
    WriteAll(tree + "/back\\slash", "backslash");
    WriteAll(tree + "/good.txt", "good");
    // Rock Ridge keeps the names as the host has them; plain level 1 names would have lost the
    // very characters this test is about.
    const QString iso = MakeIso(dir.path(), tree, "names.iso", {"-R"});
    auto volume = Open(iso);
    ASSERT_TRUE(volume);
    std::vector<Entry> entries;
    QString error;
    ASSERT_TRUE(volume->List("", entries, &error));
    std::map<QString, QString> damage;
    for (const Entry& entry : entries)
        damage[entry.name] = entry.damage;
    EXPECT_TRUE(damage["good.txt"].isEmpty());
    EXPECT_TRUE(damage["a*b.txt"].contains("\"*\"")) << damage["a*b.txt"].toStdString();
    EXPECT_TRUE(damage["tab\tname"].contains("U+0009")) << damage["tab\tname"].toStdString();
    EXPECT_TRUE(damage["back\\slash"].contains("\"\\\"")) << damage["back\\slash"].toStdString();
    Entry entry;
    // List shows such an entry under its real name with the reason, but Find and Open do not
    // accept that name.
    EXPECT_FALSE(volume->Find("a*b.txt", entry));
    EXPECT_FALSE(volume->Open("a*b.txt", &error));
    EXPECT_EQ(ReadFile(*volume, "good.txt"), "good");
}

// A file kept in two extents: two records of one name, the first flagged
// "multi-extent". Made from two files of a level 1 image by editing their
// records; and with the second record named otherwise, the first part alone
// is damage, never a short file.
TEST(IsoImage, AMultiExtentFileReadsAllItsParts) {
    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    // 4096 bytes fill two sectors of 2048 exactly, so the second part follows on without padding
    // between: 4096 + 100 = 4196 bytes in all.
    WriteAll(tree + "/M1.DAT", Pattern(1, 4096));
    WriteAll(tree + "/M2.DAT", Pattern(2, 100));
    const QString iso = MakeIso(dir.path(), tree, "parts.iso", {});
    const qint64 first = RecordOf(iso, "M1.DAT;1"), second = RecordOf(iso, "M2.DAT;1");
    // Byte 25 of a record holds its flags, and 0x80 says that another record continues the file.
    // The byte is read first so that its other bits are kept.
    QByteArray flags = ReadAll(iso).mid(first + 25, 1);
    flags[0] = char(flags[0] | 0x80);
    const QString flagged = Patched(iso, "flagged.iso", first + 25, flags);
    // Both identifiers are eight characters long, so the lengths in the record stay right. The
    // change is made to the flagged copy, which gives joined both edits while flagged remains as
    // the case with a missing part.
    const QString joined = Patched(flagged, "joined.iso", second + 33, "M1.DAT;1");
    auto volume = Open(joined);
    ASSERT_TRUE(volume);
    std::vector<Entry> entries;
    QString error;
    ASSERT_TRUE(volume->List("", entries, &error));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "M1.DAT");
    EXPECT_EQ(entries[0].size, 4196);
    EXPECT_EQ(ReadFile(*volume, "M1.DAT"), Pattern(1, 4096) + Pattern(2, 100));

    auto unjoined = Open(flagged);
    ASSERT_TRUE(unjoined);
    Entry entry;
    ASSERT_TRUE(unjoined->Find("M1.DAT", entry));
    EXPECT_TRUE(entry.damage.contains("last part is missing")) << entry.damage.toStdString();
    EXPECT_FALSE(unjoined->Open("M1.DAT", &error));
    // M2.DAT kept its own name in this copy, so it is still a whole file and not part of M1.DAT.
    EXPECT_EQ(ReadFile(*unjoined, "M2.DAT"), Pattern(2, 100));
}

struct UnopenableCase {
    const char* name;
    qint64 keep;     // bytes of the Joliet image kept (-1: all)
    qint64 zeroFrom; // bytes zeroed from here (-1: none)
    const char* reason;
};

class UnopenableIso : public testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableIso, NullWithAReasonNamingTheImage) {
    QByteArray image = ReadAll(Shared().joliet);
    if (GetParam().keep >= 0)
        image.truncate(GetParam().keep);
    // One sector is blanked and the length stays the same, so the reason cannot be that the image
    // is too short.
    if (GetParam().zeroFrom >= 0)
        image.replace(GetParam().zeroFrom, 2048, QByteArray(2048, '\0'));
    QTemporaryDir dir;
    const QString path = dir.path() + "/bad.iso";
    WriteAll(path, image);
    QString error;
    EXPECT_FALSE(OpenIsoImage(path, OpenOptions(), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(GetParam().reason)) << error.toStdString();
}

// The first descriptor is sector 16. Keeping 16 sectors stops just before it, and keeping 40
// leaves the descriptors but not all the data they describe. Blanking sector 16 alone must be
// enough for a refusal, although the descriptors behind it are untouched.
INSTANTIATE_TEST_SUITE_P(
    Images, UnopenableIso,
    testing::Values(UnopenableCase{"Empty", 0, -1, "too short"},
                    UnopenableCase{"BeforeTheDescriptors", 16 * 2048, -1, "too short"},
                    UnopenableCase{"Truncated", 40 * 2048, -1, "truncated"},
                    UnopenableCase{"NoDescriptor", -1, 16 * 2048, "no ISO 9660 volume descriptor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoImage, AMissingFileIsNamed) {
    QString error;
    // No file could be opened here, so the path in the message has to come from the argument.
    EXPECT_FALSE(OpenIsoImage("/nonexistent/cd.iso", OpenOptions(), &error));
    EXPECT_TRUE(error.contains("/nonexistent/cd.iso")) << error.toStdString();
}

} // namespace
