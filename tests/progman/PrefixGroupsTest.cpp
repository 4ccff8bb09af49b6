// SPDX-License-Identifier: GPL-3.0-or-later
// Groups per Wine prefix, old stores, the store and menu written whole on a
// full disk, and the temporaries a killed run leaves.
#include "DesktopMenu.h"
#include "FolderSnapshot.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "WholeFile.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace progman;

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class PrefixGroupsTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QString first = tmp.path() + "/first";
    QString second = tmp.path() + "/second";
    GroupStore store{data + "/vokprogman/groups.json"};
    DesktopMenu menu{data, config};
    GroupCommands manager{store, &menu};

    void Install(const QString& prefix, const QString& program) {
        ASSERT_TRUE(manager
                        .Execute("[CreateGroup(VokandWIN)][AddItem(" + program +
                                     ",VokandWIN)]"
                                     "[AddItem(C:\\KD\\KD.EXE,Chassis)]",
                                 prefix)
                        .done);
    }
    QStringList Entries() const {
        QStringList entries = QDir(menu.ApplicationsDir()).entryList({"*.desktop"}, QDir::Files);
        entries.sort();
        return entries;
    }
};

// A second prefix's group of the same name neither takes over nor overwrites
// the first's; deleting it leaves the first's files byte for byte.
TEST_F(PrefixGroupsTest, TwoPrefixesHoldAGroupOfOneNameApart) {
    Install(first, "C:\\VOKANDW\\VOKANDW.EXE");
    const FolderTree firstOnly = SnapshotOf(data);
    const QByteArray firstMerge = ReadBytes(menu.MergeFile());
    Install(second, "C:\\VOKANDW\\VOKANDW.EXE");
    ASSERT_EQ(store.groups().size(), 2);
    EXPECT_EQ(store.groups()[0].items.size(), 2);
    EXPECT_EQ(store.groups()[1].items.size(), 2);
    EXPECT_EQ(store.groups()[1].prefix, second);
    const QString key = PrefixKey(second) + "-VokandWIN";
    EXPECT_TRUE(key.startsWith("second_")) << key.toStdString();
    EXPECT_EQ(Entries(), QStringList({"VokandWIN-Chassis.desktop", "VokandWIN-VokandWIN.desktop",
                                      key + "-Chassis.desktop", key + "-VokandWIN.desktop"}));
    EXPECT_EQ(ReadBytes(menu.DirectoriesDir() + "/vokprogman-" + key + ".directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN (" + second.toUtf8() +
                  ")\n");
    EXPECT_TRUE(ReadBytes(menu.ApplicationsDir() + "/" + key + "-VokandWIN.desktop")
                    .contains("WINEPREFIX=" + second.toUtf8()));

    // An item of the same title in the other prefix's group is not this one's.
    EXPECT_TRUE(manager.Execute("[ShowGroup(VokandWIN,1)][DeleteItem(Chassis)]", second).done);
    EXPECT_EQ(store.groups()[0].items.size(), 2);
    EXPECT_EQ(store.groups()[1].items.size(), 1);
    EXPECT_TRUE(manager.Execute("[DeleteGroup(VokandWIN)]", second).done);
    EXPECT_EQ(TreeDifferences(firstOnly, SnapshotOf(data)), "");
    EXPECT_EQ(ReadBytes(menu.MergeFile()), firstMerge);
    // Gone from the second prefix, the group is not there to delete again.
    EXPECT_FALSE(manager.Execute("[DeleteGroup(VokandWIN)]", second).done);
    EXPECT_EQ(store.groups().size(), 1);
}

// The later group keeps the names it was given when the earlier goes, and
// its title is its name again.
TEST_F(PrefixGroupsTest, TheLaterGroupKeepsItsNamesWhenTheEarlierGoes) {
    Install(first, "C:\\VOKANDW\\VOKANDW.EXE");
    Install(second, "C:\\VOKANDW\\VOKANDW.EXE");
    const QString key = PrefixKey(second) + "-VokandWIN";
    const QByteArray entry = ReadBytes(menu.ApplicationsDir() + "/" + key + "-VokandWIN.desktop");
    ASSERT_TRUE(manager.Execute("[DeleteGroup(VokandWIN)]", first).done);
    EXPECT_EQ(Entries(), QStringList({key + "-Chassis.desktop", key + "-VokandWIN.desktop"}));
    EXPECT_EQ(ReadBytes(menu.ApplicationsDir() + "/" + key + "-VokandWIN.desktop"), entry);
    EXPECT_EQ(ReadBytes(menu.DirectoriesDir() + "/vokprogman-" + key + ".directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN\n");
    GroupStore reread(store.path());
    ASSERT_TRUE(reread.Load());
    ASSERT_EQ(reread.groups().size(), 1);
    EXPECT_EQ(reread.groups()[0].key, key);
}

// DeleteItem with a command line takes the item of that title that starts it.
TEST_F(PrefixGroupsTest, DeleteItemWithACommandLineTakesThatItem) {
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(G)][AddItem(C:\\A\\X.EXE,X)][AddItem(C:\\B\\X.EXE,X)]"
                             "[AddItem(C:\\A\\Y.EXE,Y)]",
                             first)
                    .done);
    EXPECT_FALSE(manager.Execute("[DeleteItem(X,C:\\C\\X.EXE)]", first).done);
    ASSERT_TRUE(manager.Execute("[DeleteItem(X,C:\\B\\X.EXE)]", first).done);
    ASSERT_EQ(store.groups()[0].items.size(), 2);
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\A\\X.EXE");
    EXPECT_EQ(store.groups()[0].items[1].commandLine, "C:\\A\\Y.EXE");
}

// Stores of the earlier formats name no group's prefix: a group goes to its
// items' prefix (items of two prefixes make two groups), the first of a name
// keeps the menu names it had, and an item without a prefix belongs to the
// default prefix.
TEST_F(PrefixGroupsTest, StoresOfTheEarlierFormatsLoad) {
    WriteBytes(store.path(),
               "{\"version\": 2, \"groups\": [{\"name\": \"VokandWIN\", \"file\": \"V.GRP\", "
               "\"items\": [{\"title\": \"A\", \"commandLine\": \"C:\\\\A.EXE\", \"prefix\": \"" +
                   first.toUtf8() +
                   "\"}, {\"title\": \"B\", \"commandLine\": \"C:\\\\B.EXE\", \"prefix\": \"" +
                   second.toUtf8() +
                   "\"}]}, {\"name\": \"Old\", \"items\": [{\"title\": \"C\", "
                   "\"commandLine\": \"C:\\\\C.EXE\"}]}]}");
    GroupStore old(store.path());
    old.SetDefaultPrefix("/home/me/.wine");
    ASSERT_TRUE(old.Load());
    ASSERT_EQ(old.groups().size(), 3);
    EXPECT_EQ(old.groups()[0].prefix, first);
    EXPECT_EQ(old.groups()[0].key, "VokandWIN");
    EXPECT_EQ(old.groups()[0].file, "V.GRP");
    EXPECT_EQ(old.groups()[1].prefix, second);
    EXPECT_EQ(old.groups()[1].key, PrefixKey(second) + "-VokandWIN");
    ASSERT_EQ(old.groups()[1].items.size(), 1);
    EXPECT_EQ(old.groups()[1].items[0].title, "B");
    EXPECT_EQ(old.groups()[2].prefix, "/home/me/.wine");
    EXPECT_EQ(old.groups()[2].items[0].prefix, "/home/me/.wine");
    EXPECT_EQ(GroupTitles(old.groups()),
              QStringList({"VokandWIN", "VokandWIN (" + second + ")", "Old"}));
}

// vokprogman --list only reads: a damaged store stays where and as it is.
TEST_F(PrefixGroupsTest, ListingADamagedStoreChangesNoFile) {
    const QByteArray damaged = "{\"groups\": [ {\"name\": 1";
    WriteBytes(store.path(), damaged);
    const FolderTree before = SnapshotOf(tmp.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", config);
    QProcess list;
    list.setProcessEnvironment(env);
    list.start(VOKPROGMAN_EXE, {"--list"});
    ASSERT_TRUE(list.waitForFinished(20000));
    EXPECT_EQ(list.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(list.readAllStandardError()).contains("not a group file"));
    EXPECT_EQ(TreeDifferences(before, SnapshotOf(tmp.path())), "");
}

// What a killed writer left (its own temporaries) goes; what only looks like
// one, or is not VokProgMan's, stays.
TEST_F(PrefixGroupsTest, TheTemporariesOfAKilledRunGoOthersStay) {
    Install(first, "C:\\VOKANDW\\VOKANDW.EXE");
    const FolderTree installed = SnapshotOf(tmp.path());
    const QStringList temporaries = {
        store.path() + ".Ab12Cd",
        menu.ApplicationsDir() + "/VokandWIN-VokandWIN.desktop.x1Y2z3",
        menu.DirectoriesDir() + "/vokprogman-VokandWIN.directory.QwErTy",
        menu.MergeFile() + ".000aaa",
    };
    for (const QString& file : temporaries)
        WriteBytes(file, "half");
    const QStringList others = {
        data + "/applications/other.desktop.abcdef",           // another program's folder
        menu.DirectoriesDir() + "/other.directory.abcdef",     // not VokProgMan's name
        menu.ApplicationsDir() + "/VokandWIN.desktop.toolong", // not a temporary's tail
    };
    for (const QString& file : others)
        WriteBytes(file, "someone else's");
    QFile::link(data + "/elsewhere", menu.ApplicationsDir() + "/A.desktop.Ln1234");
    store.RemoveTemporaries();
    menu.RemoveTemporaries();
    FolderTree expected = installed;
    for (const QString& file : others)
        expected[QDir(tmp.path()).relativeFilePath(file)] = "someone else's";
    FolderTree after = SnapshotOf(tmp.path());
    EXPECT_TRUE(after.contains("data/applications/vokprogman/A.desktop.Ln1234"));
    after.remove("data/applications/vokprogman/A.desktop.Ln1234");
    EXPECT_EQ(TreeDifferences(expected, after), "");
}

TEST(WholeFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath("f");
    ASSERT_TRUE(WriteWholeFile(file, "old"));
    QString error;
    EXPECT_FALSE(WriteWholeFile(tmp.filePath("missing/f"), "new", &error));
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f"});
}

// A small tmpfs as the user's data and config folders, its free space swept
// over every point of a group change: the change is made or refused, the
// store is never emptied, and the user's other groups are never lost.
class FullDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        disk = tmp.path() + "/disk";
        QDir().mkpath(disk);
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
    // Leaves about this many bytes free on the disk, taken by a filler file.
    void LeaveFree(qint64 bytes) {
        QFile::remove(disk + "/filler");
        struct statvfs fs {};
        ASSERT_EQ(::statvfs(QFile::encodeName(disk).constData(), &fs), 0);
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const qint64 fill = free - bytes;
        const QByteArray block(4096, 'x');
        for (qint64 done = 0; done + block.size() <= fill; done += block.size())
            ASSERT_EQ(filler.write(block), block.size());
    }
    QTemporaryDir tmp;
    QString disk;
    bool mounted = false;
};

struct FullDiskCase {
    const char* name;
    const char* before; // what the install made before, beside the user's own group
    const char* change;
};

class FullDiskSweep : public FullDiskTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskSweep, AGroupChangeOnAFullDiskNeverLosesTheStore) {
    const QString data = disk + "/data";
    const QString config = disk + "/config";
    const QString prefix = tmp.path() + "/prefix";
    const QString store = data + "/vokprogman/groups.json";
    const QString change = GetParam().change;
    int made = 0;
    int refused = 0;
    for (qint64 free = 0; free <= 64 * 1024; free += 4096) {
        {
            GroupStore own(store);
            DesktopMenu menu(data, config);
            GroupCommands user(own, &menu);
            ASSERT_TRUE(user.Execute("[CreateGroup(Mine)][AddItem(C:\\MINE\\MINE.EXE,Mine)]"
                                     "[AddItem(C:\\MINE\\TWO.EXE,Two)]",
                                     prefix)
                            .done);
            if (*GetParam().before) {
                ASSERT_TRUE(user.Execute(GetParam().before, prefix).done);
            }
        }
        const QByteArray before = ReadBytes(store);
        const FolderTree menusBefore = SnapshotOf(disk);
        LeaveFree(free);
        GroupStore groups(store);
        DesktopMenu menu(data, config);
        GroupCommands manager(groups, &menu);
        const Outcome outcome = manager.Execute(change, prefix);
        (outcome.done ? made : refused)++;
        QFile::remove(disk + "/filler");

        GroupStore reread(store);
        ASSERT_TRUE(reread.Load()) << free;
        const int mine = reread.FindGroup("Mine", prefix);
        ASSERT_GE(mine, 0) << free;
        EXPECT_EQ(reread.groups()[mine].items.size(), 2) << free;
        if (outcome.message.contains("cannot be saved")) {
            EXPECT_EQ(ReadBytes(store), before) << free;
        }
        // The user's own group keeps its entries, whole.
        for (const char* entry : {"Mine-Mine.desktop", "Mine-Two.desktop"}) {
            const QString name = "data/applications/vokprogman/" + QString(entry);
            EXPECT_EQ(SnapshotOf(disk).value(name), menusBefore.value(name)) << free << entry;
        }
        EXPECT_TRUE(ReadBytes(config + "/menus/applications-merged/vokprogman.menu")
                        .contains("VokProgMan-Mine"))
            << free;
        // No temporary is left behind by a refused write.
        for (const QString& name : SnapshotOf(disk).keys())
            EXPECT_FALSE(QRegularExpression("\\.[A-Za-z0-9]{6}$").match(name).hasMatch())
                << free << " " << name.toStdString();
        QDir(data).removeRecursively();
        QDir(config).removeRecursively();
    }
    // The sweep reached both ends: refusals on a full disk, the change made with room.
    EXPECT_GT(refused, 0);
    EXPECT_GT(made, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FullDiskSweep,
    ::testing::Values(
        FullDiskCase{"AnInstallsGroup", "",
                     "[CreateGroup(VokandWIN)][AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN)]"
                     "[AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN)][DeleteItem(VokandWIN)]"
                     "[AddItem(C:\\VOKANDW\\README.TXT,Read me)]"},
        FullDiskCase{"AnUninstallsDeleteGroup",
                     "[CreateGroup(VokandWIN)][AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN)]"
                     "[AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN)]",
                     "[DeleteGroup(VokandWIN)]"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

} // namespace
