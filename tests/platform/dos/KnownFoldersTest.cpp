// SPDX-License-Identifier: GPL-3.0-or-later
// Folders met once in the spelling typed are not looked at again on the way
// down; what changes on the host below or around them is still seen. Listings
// tell which names are folders.
#include "DosFixture.h"

#include <unistd.h>

namespace {

using namespace dos;

class KnownFoldersTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFolder("c/VOK/DATA");
        MakeFile("c/VOK/DATA/PARTS.DAT", "first");
    }
    QString Resolved(const QString& dosPath) {
        const QString host = dos.HostPath(dosPath);
        return host.startsWith(root.path()) ? host.mid(root.path().size() + 1) : host;
    }
};

TEST_F(KnownFoldersTest, AFolderReplacedOnTheHostIsSeen) {
    ASSERT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "c/VOK/DATA/PARTS.DAT");
    ASSERT_TRUE(QDir(Host("c")).rename("VOK", "OLD"));
    EXPECT_EQ(ErrorOf([&] { dos.HostPath("C:\\VOK\\DATA\\PARTS.DAT"); }), PathNotFound);
    MakeFolder("c/vok/data");
    MakeFile("c/vok/data/parts.dat", "second");
    EXPECT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "c/vok/data/parts.dat");
    EXPECT_EQ(dos.FileLen("C:\\VOK\\DATA\\PARTS.DAT"), 6);
    // A folder of another spelling is not known: an exact one that appears wins.
    MakeFolder("c/VOK/DATA");
    EXPECT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "c/VOK/DATA/PARTS.DAT");
}

TEST_F(KnownFoldersTest, AFileOrLinkInPlaceOfAKnownFolderIsSeen) {
    ASSERT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "c/VOK/DATA/PARTS.DAT");
    ASSERT_TRUE(QDir(Host("c/VOK")).removeRecursively());
    MakeFile("c/VOK", "a file now");
    EXPECT_EQ(ErrorOf([&] { dos.HostPath("C:\\VOK\\DATA\\PARTS.DAT"); }), PathNotFound);
    QFile::remove(Host("c/VOK"));
    MakeFolder("c/ELSEWHERE/DATA");
    ASSERT_EQ(::symlink("ELSEWHERE", QFile::encodeName(Host("c/VOK")).constData()), 0);
    EXPECT_EQ(Resolved("C:\\VOK\\DATA\\NEW.DAT"), "c/VOK/DATA/NEW.DAT");
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("C:\\VOK\\DATA\\PARTS.DAT"); }), FileNotFound);
}

TEST_F(KnownFoldersTest, ARemappedDriveStartsAfresh) {
    ASSERT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "c/VOK/DATA/PARTS.DAT");
    MakeFolder("d/VOK/DATA");
    dos.MapDrive('C', Host("d"));
    EXPECT_EQ(Resolved("C:\\VOK\\DATA\\PARTS.DAT"), "d/VOK/DATA/PARTS.DAT");
}

TEST_F(KnownFoldersTest, DirTellsWhichNamesAreFolders) {
    MakeFolder("c/VOK/DATA/SUB");
    ASSERT_EQ(::symlink("SUB", QFile::encodeName(Host("c/VOK/DATA/LINK")).constData()), 0);
    ASSERT_EQ(::symlink("PARTS.DAT", QFile::encodeName(Host("c/VOK/DATA/FLINK")).constData()), 0);
    QStringList folders, files;
    for (QString name = dos.Dir("C:\\VOK\\DATA\\", Directory); !name.isEmpty(); name = dos.Dir())
        (dos.DirIsFolder() ? folders : files) << name;
    EXPECT_EQ(folders, QStringList({".", "..", "LINK", "SUB"}));
    EXPECT_EQ(files, QStringList({"FLINK", "PARTS.DAT"}));
    EXPECT_FALSE(dos.DirIsFolder()); // past the end
}

} // namespace
