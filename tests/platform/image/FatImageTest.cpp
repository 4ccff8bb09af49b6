// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT reader over floppy images made here by mkfs.fat and mtools, checked
// against what the tools put in and against 7-Zip's listing.
#include "platform/image/Volume.h"
#include "support/FloppyImages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Builds a tree of host files, formats a floppy image, copies the tree in, then opens the image
// through image::OpenImage and compares what comes back with the host side. Tests that need damage
// load the finished image into memory, change chosen bytes and write it back, so the order is Put,
// Format, CopyIn, edit, Write, Open. The fixture holds the paths these steps share, fresh for each
// test. ReadAll reports a failure through error, since its empty result is also what an empty file
// gives.
QByteArray ReadAll(image::Volume& volume, const QString& path, QString* error) {
    std::unique_ptr<image::FileReader> reader = volume.Open(path, error);
    if (!reader)
        return QByteArray();
    QByteArray all;
    char buffer[1000]; // not a cluster's size, so that reads cross clusters
    for (;;) {
        // A negative count is a failure, zero is the end of the file, and anything else is the
        // number of bytes now in buffer. What was gathered before a failure is dropped, so a
        // caller never sees half a file.
        const qint64 n = reader->Read(buffer, sizeof buffer);
        if (n < 0) {
            *error = reader->Error();
            return QByteArray();
        }
        if (n == 0)
            return all;
        all.append(buffer, n);
    }
}

// ASSERT leaves only the function it stands in: a failure here marks the test as failed and ends
// Put, but the caller carries on with its next line.
void Put(const QString& file, const QByteArray& bytes, const QDateTime& modified) {
    // Parent folders are made on the way, so "/DATA/SUB/DEEP.DAT" creates DATA and SUB, and the
    // first Put of a test creates the source folder itself.
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(floppy::Write(file, bytes));
    // The time is set after the write, because writing would move the modification time to now.
    // utime works in whole seconds, which is finer than FAT needs.
    struct utimbuf times;
    times.actime = times.modtime = static_cast<time_t>(modified.toSecsSinceEpoch());
    ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
}

// source_ is the host tree that gets copied and image_ the path of the floppy image. SetUp only
// works out the two paths: nothing exists there until a test calls Put and floppy::Format.
class FatImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests need no check for these
        // tools themselves.
        if (!floppy::Tools())
            GTEST_SKIP() << "dosfstools and mtools are needed";
        source_ = dir_.filePath(QStringLiteral("source"));
        image_ = dir_.filePath(QStringLiteral("disk.img"));
    }

    // A floppy with a folder tree, attributes, a label, long and lower-case names.
    void MakeSampleFloppy(int sizeKb = 1440) {
        // The even second matters: FAT keeps modification times in steps of two seconds, so
        // 14:30:08 can be stored exactly. The offsets added below keep the seconds even.
        const QDateTime when(QDate(1996, 5, 17), QTime(14, 30, 8), Qt::LocalTime);
        Put(source_ + QStringLiteral("/README.TXT"), "Read me first\r\n", when);
        Put(source_ + QStringLiteral("/printers.adj"), "printer adjustments\r\n", when.addSecs(60));
        Put(source_ + QStringLiteral("/Long file name.txt"), QByteArray(3000, 'L'), when);
        // Large enough for a long cluster chain: with 512-byte clusters, 70000 bytes take 137 of
        // them, the last one partly filled.
        Put(source_ + QStringLiteral("/DATA/PARTS.DAT"), QByteArray(70000, 'P'), when.addDays(3));
        Put(source_ + QStringLiteral("/DATA/SUB/DEEP.DAT"), "deep\r\n", when);
        // An empty file owns no cluster at all, so the reader has no chain to follow for it.
        Put(source_ + QStringLiteral("/EMPTY.DAT"), QByteArray(), when);
        QString log;
        ASSERT_TRUE(floppy::Format(image_, sizeKb, QStringLiteral("VOKDISK1"), &log))
            << log.toStdString();
        ASSERT_TRUE(floppy::CopyIn(image_, source_, &log)) << log.toStdString();
        // Attributes are set inside the image and so only after CopyIn: the host files have no
        // hidden or system flag that could be copied.
        ASSERT_TRUE(floppy::Attrib(image_, {QStringLiteral("+h"), QStringLiteral("+s")},
                                   QStringLiteral("/README.TXT"), &log))
            << log.toStdString();
        ASSERT_TRUE(
            floppy::Attrib(image_, {QStringLiteral("+r")}, QStringLiteral("/DATA/PARTS.DAT"), &log))
            << log.toStdString();
    }

    // Opens image_ as it is on disk at that moment, so a test that edits the bytes in memory has
    // to write them back first. On failure the pointer is null and error holds the reason.
    std::unique_ptr<image::Volume> Open(QString* error, const image::OpenOptions& options = {}) {
        return image::OpenImage(image_, options, error);
    }

    // QTemporaryDir deletes the folder with all that is in it when the fixture is destroyed, so
    // tests clean up nothing.
    QTemporaryDir dir_;
    QString source_;
    QString image_;
};

TEST_F(FatImageTest, ListsNamesAttributesSizesAndTimesAsTheToolsPutThem) {
    MakeSampleFloppy();
    QString error;
    auto volume = Open(&error);
    ASSERT_TRUE(volume) << error.toStdString();
    EXPECT_EQ(volume->Kind(), QStringLiteral("FAT12"));
    EXPECT_EQ(volume->Label(), QStringLiteral("VOKDISK1"));
    std::vector<image::Entry> root;
    ASSERT_TRUE(volume->List(QString(), root, &error)) << error.toStdString();
    std::map<QString, image::Entry> byName;
    for (const image::Entry& e : root)
        byName[e.name] = e;
    // Four files and DATA. FAT keeps the volume label as an entry of the root folder too, and that
    // one must not be listed as a file.
    ASSERT_EQ(byName.size(), 5u);
    // The mask keeps the read-only, hidden and system bits, so this also checks that README.TXT is
    // not read-only. The archive bit falls outside the mask and is not compared.
    EXPECT_EQ(byName.at(QStringLiteral("README.TXT")).attributes & 0x07,
              image::Hidden | image::System);
    EXPECT_TRUE(byName.at(QStringLiteral("DATA")).IsDirectory());
    // mtools keeps a lower-case 8.3 name as an 8.3 entry with its case bits.
    const image::Entry& adj = byName.at(QStringLiteral("printers.adj"));
    EXPECT_EQ(adj.shortName, QStringLiteral("PRINTERS.ADJ"));
    EXPECT_EQ(adj.size, 21);
    const image::Entry& longName = byName.at(QStringLiteral("Long file name.txt"));
    EXPECT_EQ(longName.size, 3000);
    EXPECT_TRUE(longName.damage.isEmpty());
    for (const auto& [name, entry] : byName) {
        if (entry.IsDirectory())
            continue;
        const QDateTime host = QFileInfo(source_ + u'/' + name).lastModified();
        // Two seconds of slack allow for the step in which FAT stores times; for the same reason
        // the seconds read back must be even.
        EXPECT_LE(std::abs(entry.modified.secsTo(host)), 2) << name.toStdString();
        EXPECT_EQ(entry.modified.time().second() % 2, 0);
    }
    std::vector<image::Entry> data;
    // The folder is stored as DATA and asked for in lower case, and the Find below mixes both
    // cases: paths match without regard to case.
    ASSERT_TRUE(volume->List(QStringLiteral("data"), data, &error));
    // PARTS.DAT and SUB. The "." and ".." entries at the start of a FAT subfolder must not be
    // listed.
    ASSERT_EQ(data.size(), 2u);
    image::Entry parts;
    ASSERT_TRUE(volume->Find(QStringLiteral("DATA/parts.dat"), parts));
    EXPECT_EQ(parts.attributes & image::ReadOnly, image::ReadOnly);
    EXPECT_EQ(parts.size, 70000);
    EXPECT_FALSE(volume->Find(QStringLiteral("DATA/NONE.DAT"), parts));
}

TEST_F(FatImageTest, ReadsEveryFileByteForByteAlsoByItsShortName) {
    MakeSampleFloppy();
    QString error;
    auto volume = Open(&error);
    ASSERT_TRUE(volume) << error.toStdString();
    for (const char* path : {"README.TXT", "printers.adj", "Long file name.txt", "DATA/PARTS.DAT",
                             "DATA/SUB/DEEP.DAT", "EMPTY.DAT"}) {
        const QByteArray got = ReadAll(*volume, QString::fromLatin1(path), &error);
        // The byte comparison alone would not do: for EMPTY.DAT a failed read and a good one both
        // give an empty array, and only error tells them apart.
        EXPECT_TRUE(error.isEmpty()) << path << ": " << error.toStdString();
        EXPECT_EQ(got, floppy::Read(source_ + u'/' + QString::fromLatin1(path))) << path;
    }
    image::Entry entry;
    // The short alias is taken from the entry instead of being written out here, since its exact
    // form is up to mtools. Opening the alias must lead to the same 3000 bytes.
    ASSERT_TRUE(volume->Find(QStringLiteral("Long file name.txt"), entry));
    ASSERT_FALSE(entry.shortName.isEmpty());
    EXPECT_EQ(ReadAll(*volume, entry.shortName, &error).size(), 3000);
}

// 7-Zip reads the same image: the same names, sizes and attributes.
TEST_F(FatImageTest, AgreesWithSevenZipsListing) {
    if (QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty())
        GTEST_SKIP() << "7zz is needed";
    MakeSampleFloppy();
    QString out, log;
    ASSERT_TRUE(floppy::Run(QStringLiteral("7zz"),
                            {QStringLiteral("l"), QStringLiteral("-slt"), image_}, &log, &out))
        << log.toStdString();
    QString error;
    auto volume = Open(&error);
    ASSERT_TRUE(volume);
    int checked = 0;
    QString path;
    for (const QString& line : out.split(u'\n')) {
        const QString l = line.trimmed();
        // With -slt each property has a line of its own, and path keeps its value until the next
        // "Path = " line, so Size and Attributes lines belong to the last path seen. The listing
        // also describes the archive itself, under the path image_, and those lines are passed
        // over.
        if (l.startsWith(QStringLiteral("Path = ")))
            path = l.mid(7).replace(u'\\', u'/');
        else if (l.startsWith(QStringLiteral("Size = ")) && path != image_) {
            image::Entry entry;
            ASSERT_TRUE(volume->Find(path, entry)) << path.toStdString();
            // Find ignores case, so finding the entry does not prove its spelling; the name is
            // therefore compared exactly with the last part of the path.
            EXPECT_EQ(entry.name, path.section(u'/', -1));
            if (!entry.IsDirectory()) {
                EXPECT_EQ(QString::number(entry.size), l.mid(7)) << path.toStdString();
            }
            ++checked;
        } else if (l.startsWith(QStringLiteral("Attributes = ")) && !path.isEmpty() &&
                   path != image_) {
            image::Entry entry;
            ASSERT_TRUE(volume->Find(path, entry));
            // Dropping the 13 characters of "Attributes = " and cutting at the first blank leaves
            // the group of DOS letters. Each letter must be there exactly when its bit is set.
            const QString flags = l.mid(13).section(u' ', 0, 0);
            EXPECT_EQ(flags.contains(u'H'), bool(entry.attributes & image::Hidden))
                << path.toStdString();
            EXPECT_EQ(flags.contains(u'S'), bool(entry.attributes & image::System))
                << path.toStdString();
            EXPECT_EQ(flags.contains(u'R'), bool(entry.attributes & image::ReadOnly))
                << path.toStdString();
            EXPECT_EQ(flags.contains(u'D'), entry.IsDirectory()) << path.toStdString();
        }
    }
    // Without this the test would pass on a listing in which no line was recognised. The sample
    // holds six files, and checked goes up once for each Size line below the archive's own.
    EXPECT_GE(checked, 6);
}

TEST_F(FatImageTest, OpensEveryFloppySize) {
    for (int kb : {720, 1440, 1680, 2880}) {
        QString log;
        ASSERT_TRUE(floppy::Format(image_, kb, QStringLiteral("SIZE"), &log)) << log.toStdString();
        QString error;
        auto volume = Open(&error);
        // EXPECT lets the other sizes run after one fails, which is why the label is read only
        // behind a null check. The volume goes out of scope before the next size is formatted at
        // the same path.
        EXPECT_TRUE(volume) << kb << ": " << error.toStdString();
        if (volume) {
            EXPECT_EQ(volume->Label(), QStringLiteral("SIZE"));
        }
    }
}

// Images that cannot be opened at all: the reason names the image.
TEST_F(FatImageTest, RefusesImagesThatCannotBeOpenedNamingThem) {
    QString log;
    ASSERT_TRUE(floppy::Format(image_, 1440, QString(), &log)) << log.toStdString();
    const QByteArray good = floppy::Read(image_);
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* reason;
    };
    QByteArray noBoot = good;
    // A FAT boot sector begins with a jump instruction, and a zero first byte is none.
    noBoot[0] = 0;
    QByteArray badCluster = good;
    // Byte 13 of the boot sector is the number of sectors per cluster, which has to be a power of
    // two; 3 is not.
    badCluster[13] = 3;
    // The first two cases keep a sound boot sector and differ only in length: 1474560 bytes are
    // due for 1440 KB, but the file has 1474048 or 1475584. The others have no usable boot sector,
    // so they are not taken for a disk image at all.
    const std::vector<Case> cases = {
        {"truncated", good.left(good.size() - 512), "the image holds"},
        {"grown", good + QByteArray(1024, '\0'), "the image holds"},
        {"no boot sector", noBoot, "no disk image"},
        {"bad cluster size", badCluster, "no disk image"},
        {"tiny", good.left(100), "no disk image"},
        {"empty", QByteArray(), "no disk image"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(floppy::Write(image_, c.bytes));
        QString error;
        EXPECT_FALSE(Open(&error)) << c.what;
        EXPECT_TRUE(error.contains(image_)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason)))
            << c.what << ": " << error.toStdString();
        // Only "tiny" and "empty" are put to the test here: a file shorter than one 512-byte
        // sector must not pass for an image. For the longer cases either answer is accepted.
        EXPECT_FALSE(image::LooksLikeImage(image_) && c.bytes.size() < 512) << c.what;
    }
}

// Damage inside a readable image stays with the entry it concerns: the volume
// opens, the damaged file cannot be read, the others can.
TEST_F(FatImageTest, DamagedEntriesAreNamedAndNeverRead) {
    const QDateTime when(QDate(1997, 1, 2), QTime(3, 4, 6), Qt::LocalTime);
    Put(source_ + QStringLiteral("/LOOP.TXT"), QByteArray(2000, 'a'), when);
    Put(source_ + QStringLiteral("/CROSS1.TXT"), QByteArray(1000, 'b'), when);
    Put(source_ + QStringLiteral("/CROSS2.TXT"), QByteArray(1000, 'c'), when);
    Put(source_ + QStringLiteral("/SHORT.TXT"), QByteArray(600, 'd'), when);
    Put(source_ + QStringLiteral("/STAR.TXT"), "star", when);
    Put(source_ + QStringLiteral("/CTRL.TXT"), "ctrl", when);
    Put(source_ + QStringLiteral("/GOOD.TXT"), "good", when);
    Put(source_ + QStringLiteral("/SUB/INNER.TXT"), "inner", when);
    QString log;
    ASSERT_TRUE(floppy::Format(image_, 1440, QString(), &log));
    ASSERT_TRUE(floppy::CopyIn(image_, source_, &log)) << log.toStdString();
    QByteArray b = floppy::Read(image_);
    // Names are given as a directory entry stores them: eight characters and three for the
    // extension, padded with blanks, without the dot. A missing entry is reported by EXPECT
    // because ASSERT cannot be used in a lambda that returns a value.
    auto entry = [&](const char* name11) {
        const qsizetype at = floppy::EntryOffset(b, QByteArray(name11));
        EXPECT_GE(at, 0) << name11;
        return at;
    };
    const qsizetype loop = entry("LOOP    TXT");
    const quint16 loopFirst = floppy::FirstCluster(b, loop);
    // Both copies of the FAT get the same change, otherwise the reader could fall back on the
    // sound second copy. That loopFirst + 1 is the second cluster rests on the file lying in one
    // piece on the freshly formatted floppy.
    for (int copy : {0, 1}) // the chain's second cluster leads back to its first
        floppy::SetFat12(b, copy, loopFirst + 1, loopFirst);
    const qsizetype cross2 = entry("CROSS2  TXT");
    // Bytes 26 and 27 of a directory entry hold the first cluster. CROSS2 now starts where CROSS1
    // does, and since neither can be told to be the rightful owner, both are expected to be
    // damaged.
    floppy::SetU16(b, cross2 + 26, floppy::FirstCluster(b, entry("CROSS1  TXT")));
    // Byte 28 starts the file size. 5000 bytes would need ten clusters of 512, but the chain made
    // for 600 bytes has two.
    floppy::SetU32(b, entry("SHORT   TXT") + 28, 5000);
    // The third character is replaced, so the entry is looked up below as ST*R.TXT.
    b[entry("STAR    TXT") + 2] = '*';
    b[entry("CTRL    TXT") + 1] = '\x01';
    // The folder's first entry past "." and "..": a folder that holds itself.
    const qsizetype sub = entry("SUB        ");
    // The data area follows one boot sector, two FATs of nine sectors and fourteen sectors of root
    // folder: 33 sectors, or 16896 bytes. Clusters are counted from 2 and are one sector long
    // here, so cluster 5 would lie at 16896 + 3 * 512 = 18432.
    const qsizetype subData = 512 * (1 + 2 * 9 + 14) + (floppy::FirstCluster(b, sub) - 2) * 512;
    // Entries are 32 bytes long, so 96 is the fourth slot; INNER.TXT must survive, as it is read
    // at the end. The copy of SUB's own entry keeps the folder bit and the first cluster, and only
    // its 11 name bytes are then replaced.
    b.replace(subData + 96, 32, b.mid(sub, 32));
    b.replace(subData + 96, 11, "LOOPDIR    ");
    ASSERT_TRUE(floppy::Write(image_, b));

    QString error;
    auto volume = Open(&error);
    ASSERT_TRUE(volume) << error.toStdString();
    struct Expected {
        const char* path;
        const char* reason;
    };
    for (const Expected& e : std::vector<Expected>{
             {"LOOP.TXT", "loops"},
             {"CROSS1.TXT", "cross-linked"},
             {"CROSS2.TXT", "cross-linked"},
             {"SHORT.TXT", "runs past the end"},
             {"ST*R.TXT", "cannot hold \"*\""},
             {"SUB/LOOPDIR", "holds itself"},
         }) {
        image::Entry found;
        // Damage does not hide an entry: Find still gives it, with the reason in damage, while
        // Open on the same path returns null and says why.
        ASSERT_TRUE(volume->Find(QString::fromLatin1(e.path), found)) << e.path;
        EXPECT_TRUE(found.damage.contains(QString::fromLatin1(e.reason)))
            << e.path << ": " << found.damage.toStdString();
        QString why;
        EXPECT_FALSE(volume->Open(QString::fromLatin1(e.path), &why)) << e.path;
        EXPECT_FALSE(why.isEmpty());
    }
    std::vector<image::Entry> root;
    ASSERT_TRUE(volume->List(QString(), root, &error));
    // The entry with the control character is recognised by its damage text, so the test does not
    // depend on how the reader spells such a name.
    bool ctrlNamed = false;
    for (const image::Entry& e : root)
        if (e.damage.contains(QStringLiteral("control")))
            ctrlNamed = true;
    EXPECT_TRUE(ctrlNamed);
    EXPECT_EQ(ReadAll(*volume, QStringLiteral("GOOD.TXT"), &error), QByteArray("good"));
    EXPECT_EQ(ReadAll(*volume, QStringLiteral("SUB/INNER.TXT"), &error), QByteArray("inner"));
}

// Where the first FAT is damaged and the second is sound, the second is read.
TEST_F(FatImageTest, ReadsTheSecondFatWhereTheFirstIsDamaged) {
    const QDateTime when(QDate(1997, 1, 2), QTime(3, 4, 6), Qt::LocalTime);
    QByteArray data;
    // A running alphabet makes neighbouring clusters differ, as 512 is not a multiple of 26. A
    // cluster skipped or read twice would therefore show in the comparison.
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>('a' + i % 26);
    Put(source_ + QStringLiteral("/TWO.TXT"), data, when);
    QString log;
    ASSERT_TRUE(floppy::Format(image_, 1440, QString(), &log));
    ASSERT_TRUE(floppy::CopyIn(image_, source_, &log)) << log.toStdString();
    QByteArray b = floppy::Read(image_);
    const quint16 first = floppy::FirstCluster(b, floppy::EntryOffset(b, "TWO     TXT"));
    floppy::SetFat12(b, 0, first + 1, 0); // a free cluster in the middle, in FAT 1 only
    ASSERT_TRUE(floppy::Write(image_, b));
    QString error;
    auto volume = Open(&error);
    ASSERT_TRUE(volume);
    EXPECT_EQ(ReadAll(*volume, QStringLiteral("TWO.TXT"), &error), data) << error.toStdString();
}

TEST_F(FatImageTest, DecodesShortNamesInTheOemCodePage) {
    Put(source_ + QStringLiteral("/CENT.TXT"), "x", QDateTime::currentDateTime());
    QString log;
    ASSERT_TRUE(floppy::Format(image_, 1440, QString(), &log));
    ASSERT_TRUE(floppy::CopyIn(image_, source_, &log));
    QByteArray b = floppy::Read(image_);
    // Index 4 is the first padding blank after CENT, so the name grows to five characters. The
    // byte stands for a different letter in each code page, and the same image must be found under
    // each name.
    b[floppy::EntryOffset(b, "CENT    TXT") + 4] = '\x9B'; // CP437 cent sign, CP850 o-slash
    ASSERT_TRUE(floppy::Write(image_, b));
    for (const auto& [codePage, name] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("IBM437"), QStringLiteral("CENT\u00A2.TXT")},
             {QStringLiteral("IBM850"), QStringLiteral("CENT\u00F8.TXT")}}) {
        image::OpenOptions options;
        options.oemCodePage = codePage;
        QString error;
        auto volume = Open(&error, options);
        ASSERT_TRUE(volume);
        image::Entry entry;
        EXPECT_TRUE(volume->Find(name, entry)) << codePage.toStdString();
    }
}

TEST_F(FatImageTest, ZippedImagesHoldOneMemberUnderTheCap) {
    MakeSampleFloppy();
    const QString imz = dir_.filePath(QStringLiteral("disk.imz"));
    QString log;
    // With -j zip stores the file without its folder path, so the archive holds the single member
    // disk.img.
    ASSERT_TRUE(floppy::Run(QStringLiteral("zip"), {QStringLiteral("-qj"), imz, image_}, &log));
    QString error;
    // The fixture's Open is tied to image_, so the archives are opened by calling OpenImage
    // directly.
    auto volume = image::OpenImage(imz, {}, &error);
    ASSERT_TRUE(volume) << error.toStdString();
    EXPECT_EQ(ReadAll(*volume, QStringLiteral("DATA/PARTS.DAT"), &error), QByteArray(70000, 'P'));

    image::OpenOptions small;
    // 1048576 bytes are allowed, while the member unpacks to 1474560.
    small.maxUnpacked = 1 << 20; // smaller than the 1.44 MB member: a bomb to this reader
    EXPECT_FALSE(image::OpenImage(imz, small, &error));
    EXPECT_TRUE(error.contains(imz) && error.contains(QStringLiteral("more than")))
        << error.toStdString();

    const QString two = dir_.filePath(QStringLiteral("two.imz"));
    // A floppy image and a text file side by side: the archive is refused for its number of
    // members, even though one of them could be opened.
    ASSERT_TRUE(floppy::Run(
        QStringLiteral("zip"),
        {QStringLiteral("-qj"), two, image_, source_ + QStringLiteral("/README.TXT")}, &log));
    EXPECT_FALSE(image::OpenImage(two, {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("one member, this one 2"))) << error.toStdString();
}

} // namespace
