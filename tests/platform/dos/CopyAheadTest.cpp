// SPDX-License-Identifier: GPL-3.0-or-later
// Copies announced ahead: workers copy the sources into unnamed files, and a
// file gets its name only when FileCopy comes to it, with the same contents,
// time and attributes as a copy made without them; names never come to are
// never named; a full disk meets the copies as it meets them one by one.
#include "DosFixture.h"

#include "platform/dos/CopyAhead.h"

#include <QFileInfo>
#include <atomic>
#include <thread>

namespace {

using namespace dos;

class CopyAheadTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFolder("c/VOK");
        MakeFolder("d/DISK");
    }
    QStringList MakeSources(int count, int size) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("F%1.DAT").arg(i, 3, 10, QChar('0'));
            MakeFile("d/DISK/" + name, QByteArray(size, char('a' + i % 26)));
            names << name;
        }
        return names;
    }
    QStringList HostNames(const QString& relative) const {
        return QDir(Host(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    // Gives the workers time to run far ahead of the copies made.
    static void LetWorkersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

TEST_F(CopyAheadTest, EachFileIsNamedAtItsTurnAsACopyWithoutThemWouldBe) {
    const QStringList names = MakeSources(120, 700);
    Chmod("d/DISK/F007.DAT", 0444);
    const QDateTime old = QDateTime::fromString("1998-06-01T12:00:00", Qt::ISODate);
    QFile dated(Host("d/DISK/F003.DAT"));
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    ASSERT_TRUE(dated.setFileTime(old, QFileDevice::FileModificationTime));
    dated.close();
    dos.StartCopyAhead("D:\\DISK\\", names, "C:\\VOK\\");
    for (int i = 0; i < names.size(); ++i) {
        if (i == 10) {
            LetWorkersRun();
            EXPECT_EQ(HostNames("c/VOK"), names.mid(0, 10)) << "a name ahead of its turn";
        }
        Dos::CopySpellings onDisk;
        const QDateTime kept =
            dos.FileCopy("D:\\DISK\\" + names[i], "C:\\VOK\\" + names[i], onDisk);
        EXPECT_EQ(onDisk.target, "C:\\VOK\\" + names[i]);
        EXPECT_EQ(onDisk.source, "D:\\DISK\\" + names[i]);
        EXPECT_EQ(kept, dos.FileDateTime("D:\\DISK\\" + names[i]));
    }
    dos.StopCopyAhead();
    EXPECT_EQ(HostNames("c/VOK"), names);
    for (const QString& name : names)
        EXPECT_EQ(Contents("c/VOK/" + name), Contents("d/DISK/" + name)) << name.toStdString();
    EXPECT_EQ(QFileInfo(Host("c/VOK/F003.DAT")).lastModified(), old);
    EXPECT_EQ(dos.GetAttr("C:\\VOK\\F007.DAT"), ReadOnly | Archive);
    EXPECT_EQ(dos.GetAttr("C:\\VOK\\F008.DAT"), Archive);
}

TEST_F(CopyAheadTest, NamesNeverCopiedAreNeverNamedAndAnExistingTargetIsReplacedWhole) {
    const QStringList names = MakeSources(6, 100);
    MakeFile("c/VOK/f002.dat", "the old one");
    dos.StartCopyAhead("D:\\DISK\\", names, "C:\\VOK\\");
    LetWorkersRun();
    for (const char* name : {"F000.DAT", "F002.DAT", "F005.DAT"})
        dos.FileCopy(QString("D:\\DISK\\") + name, QString("C:\\VOK\\") + name);
    LetWorkersRun();
    EXPECT_EQ(HostNames("c/VOK"), QStringList({"F000.DAT", "F005.DAT", "f002.dat"}));
    dos.StopCopyAhead();
    EXPECT_EQ(HostNames("c/VOK"), QStringList({"F000.DAT", "F005.DAT", "f002.dat"}));
    EXPECT_EQ(Contents("c/VOK/f002.dat"), Contents("d/DISK/F002.DAT"));
    // A copy that was not announced is made as ever.
    dos.FileCopy("D:\\DISK\\F001.DAT", "C:\\VOK\\F001.DAT");
    EXPECT_EQ(Contents("c/VOK/F001.DAT"), Contents("d/DISK/F001.DAT"));
}

// The same sources onto two small disks of the same size, one by one and with
// copies ahead: the same files fit and the same ones fail, with the same error.
TEST_F(CopyAheadTest, AFullDiskTakesTheSameFilesWithAndWithoutCopiesAhead) {
    if (!MountAt("c/one", "tmpfs", "size=96k") || !MountAt("c/two", "tmpfs", "size=96k"))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QStringList names = MakeSources(30, 9000);
    auto copyAll = [&](const QString& folder) {
        QList<int> errors;
        for (const QString& name : names)
            errors << ErrorOf([&] { dos.FileCopy("D:\\DISK\\" + name, folder + name); });
        return errors;
    };
    const QList<int> oneByOne = copyAll("C:\\one\\");
    dos.StartCopyAhead("D:\\DISK\\", names, "C:\\two\\");
    const QList<int> ahead = copyAll("C:\\two\\");
    dos.StopCopyAhead();
    ASSERT_TRUE(oneByOne.contains(DiskFull));
    EXPECT_EQ(ahead, oneByOne);
    EXPECT_EQ(HostNames("c/two"), HostNames("c/one"));
}

// Files larger than the budget: one is prepared while nothing is taken, and
// one more each time one is taken; never four at once.
TEST_F(CopyAheadTest, AtMostOneFileBeyondTheBudgetIsPreparedAtATime) {
    const QStringList names = MakeSources(6, 200 << 10);
    std::vector<std::string> sources;
    for (const QString& name : names)
        sources.push_back(Host("d/DISK/" + name).toStdString());
    std::atomic<int> prepared{0};
    const std::string folder = Host("c/VOK").toStdString();
    CopyAhead ahead(
        sources, folder, [&](const std::string&) { ++prepared; }, CopyAhead::Pace{64 << 10, {}});
    LetWorkersRun();
    EXPECT_LE(prepared.load(), 1);
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::unique_ptr<host::PreparedCopy> copy = ahead.Take(sources[i], folder);
        ASSERT_TRUE(copy) << i;
        EXPECT_EQ(copy->opened.st_size, 200 << 10);
        if (i == 0) {
            LetWorkersRun();
            EXPECT_LE(prepared.load(), 2);
        }
    }
    EXPECT_EQ(prepared.load(), 6);
}

// A source that another program changes after its copy was prepared and
// before its turn is copied again at its turn, as the medium is then.
TEST_F(CopyAheadTest, ASourceChangedBeforeItsTurnIsCopiedAsItIsThen) {
    const QStringList names = MakeSources(6, 100);
    dos.StartCopyAhead("D:\\DISK\\", names, "C:\\VOK\\");
    LetWorkersRun();
    MakeFile("d/DISK/F003.DAT", "written since it was prepared");
    for (const QString& name : names)
        dos.FileCopy("D:\\DISK\\" + name, "C:\\VOK\\" + name);
    dos.StopCopyAhead();
    for (const QString& name : names)
        EXPECT_EQ(Contents("c/VOK/" + name), Contents("d/DISK/" + name)) << name.toStdString();
    EXPECT_EQ(Contents("c/VOK/F003.DAT"), "written since it was prepared");
}

// On a slow medium (each chunk read takes a while) a stop waits for no whole
// file: each worker writes at most the chunk it is in.
TEST_F(CopyAheadTest, AStopWaitsOnlyForTheChunksInHand) {
    const QStringList names = MakeSources(3, 4 << 20);
    std::vector<std::string> sources;
    for (const QString& name : names)
        sources.push_back(Host("d/DISK/" + name).toStdString());
    std::atomic<int64_t> written{0};
    const auto slowMedium = [&](int64_t bytes) {
        written += bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto ahead = std::make_unique<CopyAhead>(sources, Host("c/VOK").toStdString(),
                                             std::function<void(const std::string&)>(),
                                             CopyAhead::Pace{CopyAhead::Budget, slowMedium});
    for (int i = 0; i < 2000 && written.load() < static_cast<int64_t>(host::kPacedChunk); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t atStop = written.load();
    ASSERT_GT(atStop, 0);
    ahead.reset();
    EXPECT_LE(written.load() - atStop,
              static_cast<int64_t>(CopyAhead::MostWorkers * host::kPacedChunk));
    EXPECT_LT(written.load(), static_cast<int64_t>(names.size()) * (4 << 20));
    EXPECT_TRUE(HostNames("c/VOK").isEmpty());
}

} // namespace
