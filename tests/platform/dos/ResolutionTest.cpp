// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <unistd.h>

namespace {

// Checks how a typed DOS path becomes a host path, and how drives, current directories and sets of
// disks steer that. Tables of rows pair a typed path with the host path or the error number it
// must give. A Dos object keeps the current drive and one current directory per drive, so the
// answer for a relative path depends on the ChDir and ChDrive calls made before it. The drive
// table tests use a Dos of their own, so that only the drives they map exist.
class ResolutionTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFolder("c/KD");
        MakeFile("c/KD/printers.adj");
        MakeFolder("c/Data/Sub");
        // Two folders that differ only in case, which needs a host file system that tells them
        // apart.
        MakeFolder("c/Mixed");
        MakeFolder("c/MIXED");
        MakeFile("c/file.txt");
        MakeFolder("d/x");
        ASSERT_EQ(::symlink("Data", QFile::encodeName(Host("c/link")).constData()), 0);
    }
};

// One case of a table: host is null where an error is expected, and error is 0 where the path must
// resolve.
struct ResolutionRow {
    const char* dosPath;
    const char* host; // below the temporary root
    int error;
};

TEST_F(ResolutionTest, ResolvesAbsolutePaths) {
    // The last part of a path need not exist and then keeps its typed spelling, as New.TXT does,
    // but the folders before it must. Going above the root stays at the root, so "C:\..\..\kd" is
    // c/KD.
    const ResolutionRow rows[] = {
        {"C:\\KD\\PRINTERS.ADJ", "c/KD/printers.adj", 0},
        {"c:\\kd\\printers.adj", "c/KD/printers.adj", 0},
        {"C:/kd/Printers.Adj", "c/KD/printers.adj", 0},
        {"C:\\Mixed", "c/Mixed", 0},
        {"C:\\MIXED", "c/MIXED", 0},
        {"C:\\mixed", "c/MIXED", 0}, // no exact spelling: the first in the layer's order
        {"C:\\KD\\New.TXT", "c/KD/New.TXT", 0},
        {"C:\\..\\..\\kd", "c/KD", 0},
        {"C:\\KD\\..\\data\\.\\SUB", "c/Data/Sub", 0},
        {"C:\\KD\\", "c/KD", 0},
        {"C:\\", "c", 0},
        {"C:\\LINK\\SUB", "c/link/Sub", 0},
        {"D:\\X\\", "d/x", 0},
        {"Q:\\X", nullptr, dos::DeviceUnavailable},
        {"1:\\KD", nullptr, dos::DeviceUnavailable},
        {"E:\\X", nullptr, dos::DiskNotReady},
        {"E:\\", nullptr, dos::DiskNotReady},
        {"C:\\NOPE\\X", nullptr, dos::PathNotFound},
        {"C:\\FILE.TXT\\X", nullptr, dos::PathNotFound},
        {"\\\\SRV\\SHARE\\X", nullptr, dos::PathNotFound},
        {"C:\\A*B", nullptr, dos::BadFileName},
        {"C:\\K?\\X", nullptr, dos::BadFileName},
        {"C:\\A<B", nullptr, dos::BadFileName},
        {"C:\\A|B", nullptr, dos::BadFileName},
        {"C:\\A:B", nullptr, dos::BadFileName},
        {"", nullptr, dos::BadFileName},
    };
    // The whole table runs once with the directory cache and once without, since the cache must
    // not change an answer.
    for (bool cached : {true, false}) {
        dos.SetDirectoryCacheEnabled(cached);
        for (const ResolutionRow& row : rows) {
            SCOPED_TRACE(std::string(row.dosPath) + (cached ? "" : " (no cache)"));
            QString host;
            EXPECT_EQ(ErrorOf([&] { host = dos.HostPath(row.dosPath); }), row.error);
            if (row.host) {
                EXPECT_EQ(host, Host(row.host));
            }
        }
    }
}

TEST_F(ResolutionTest, ResolvesRelativeAndDriveRelativeForms) {
    // C: stays the current drive after both calls, so names without a letter start in C:\KD, while
    // "D:new.txt" starts in the directory set for D:.
    dos.ChDir("C:\\kd");
    dos.ChDir("D:\\X");
    const ResolutionRow rows[] = {
        {"printers.adj", "c/KD/printers.adj", 0},
        {".\\PRINTERS.ADJ", "c/KD/printers.adj", 0},
        {"..\\DATA\\sub", "c/Data/Sub", 0},
        {"C:..\\Data", "c/Data", 0},
        {"C:printers.adj", "c/KD/printers.adj", 0},
        {"\\Data", "c/Data", 0},
        {"D:new.txt", "d/x/new.txt", 0},
        {"D:", "d/x", 0},
        {"..\\..\\..\\file.txt", "c/file.txt", 0},
    };
    for (const ResolutionRow& row : rows) {
        SCOPED_TRACE(row.dosPath);
        QString host;
        EXPECT_EQ(ErrorOf([&] { host = dos.HostPath(row.dosPath); }), row.error);
        EXPECT_EQ(host, Host(row.host));
    }
}

TEST_F(ResolutionTest, FullPathAppliesDriveAndCurrentDirectory) {
    dos.ChDir("C:\\KD");
    // A letter without a backslash after it is relative to that drive's current directory:
    // "C:X.DAT" in C:\KD becomes C:\KD\X.DAT.
    EXPECT_EQ(dos.FullPath("C:X.DAT"), "C:\\KD\\X.DAT");
    EXPECT_EQ(dos.FullPath("x.dat"), "C:\\KD\\x.dat");
    EXPECT_EQ(dos.FullPath("\\X"), "C:\\X");
    EXPECT_EQ(dos.FullPath("d:y"), "D:\\y");
    // None of these folders exist, so the path is worked out from the text alone: ".." at the root
    // and "." fall away, and so does the closing backslash.
    EXPECT_EQ(dos.FullPath("C:\\..\\A\\.\\B\\"), "C:\\A\\B");
    dos.ChDrive("D");
    EXPECT_EQ(dos.FullPath("\\KD"), "D:\\KD");
}

TEST_F(ResolutionTest, KeepsACurrentDirectoryPerDrive) {
    EXPECT_EQ(dos.CurrentDrive(), QChar('C'));
    EXPECT_EQ(dos.CurDir(), "C:\\");
    dos.ChDir("D:\\x");
    EXPECT_EQ(dos.CurrentDrive(), QChar('C')); // ChDir leaves the current drive
    EXPECT_EQ(dos.CurDir(), "C:\\");
    EXPECT_EQ(dos.CurDir('d'), "D:\\x");
    dos.ChDir("KD");
    EXPECT_EQ(dos.CurDir(), "C:\\KD");
    // Only the letter counts: the rest names no existing folder, yet the directory of D: stays at
    // D:\x.
    dos.ChDrive("d:\\whatever");
    EXPECT_EQ(dos.CurrentDrive(), QChar('D'));
    EXPECT_EQ(dos.CurDir(), "D:\\x");
    EXPECT_EQ(dos.CurDir('C'), "C:\\KD");
    // A single backslash is the root of the current drive, now D:; the directory kept for C: is
    // not involved.
    dos.ChDir("\\");
    EXPECT_EQ(dos.CurDir(), "D:\\");
}

TEST_F(ResolutionTest, RefusesDrivesAndDirectoriesThatCannotBeCurrent) {
    const std::pair<const char*, int> drives[] = {
        {"\\\\SRV\\SHARE", dos::DeviceUnavailable},
        {"Q", dos::DeviceUnavailable},
        {"E:", dos::DiskNotReady},
        {"1", dos::DeviceUnavailable},
    };
    // A lambda cannot capture a structured binding directly before C++20, so text is captured
    // under a name of its own.
    for (const auto& [text, error] : drives)
        EXPECT_EQ(ErrorOf([&, text = text] { dos.ChDrive(text); }), error) << text;
    const std::pair<const char*, int> dirs[] = {
        {"\\\\SRV\\SHARE", dos::DeviceUnavailable},
        {"\\\\SRV\\SHARE\\DIR", dos::DeviceUnavailable},
        {"C:\\NOPE", dos::PathNotFound},
        {"C:\\file.txt", dos::PathNotFound},
        {"E:\\", dos::DiskNotReady},
        {"Q:\\", dos::DeviceUnavailable},
    };
    for (const auto& [text, error] : dirs)
        EXPECT_EQ(ErrorOf([&, text = text] { dos.ChDir(text); }), error) << text;
    // The refused calls must leave both the current drive and its directory as they were.
    EXPECT_EQ(dos.CurrentDrive(), QChar('C'));
    EXPECT_EQ(dos.CurDir(), "C:\\");
}

TEST(DriveTableTest, TheDefaultCurrentDriveIsCElseTheFirstMapped) {
    QTemporaryDir root;
    dos::Dos dos;
    dos.MapDrive('F', root.path());
    dos.MapDrive('D', root.path());
    // F was mapped first, yet D is the default: without a C: the lowest letter counts, not the
    // order of mapping.
    EXPECT_EQ(dos.CurrentDrive(), QChar('D'));
    dos.MapDrive('C', root.path());
    EXPECT_EQ(dos.CurrentDrive(), QChar('C'));
    dos.ChDrive("F");
    EXPECT_EQ(dos.CurrentDrive(), QChar('F'));
    dos.UnmapDrive('F');
    // The chosen drive is gone, so the default applies again, which is C: as long as it is mapped.
    EXPECT_EQ(dos.CurrentDrive(), QChar('C'));
    EXPECT_FALSE(dos.DriveExists('F'));
    EXPECT_TRUE(dos.DriveExists('c'));
}

TEST(DriveTableTest, MapsAPrefixThroughItsDosDevices) {
    QTemporaryDir prefix;
    QDir p(prefix.path());
    p.mkpath("drive_c");
    p.mkpath("dosdevices");
    auto link = [&](const char* target, const char* name) {
        QByteArray at = QFile::encodeName(prefix.path() + "/dosdevices/" + name);
        ASSERT_EQ(::symlink(target, at.constData()), 0);
    };
    link("../drive_c", "c:");
    link("/", "z:");
    // A link to nothing still makes a drive, one that exists but is not ready, as checked for D:
    // below.
    link("/nonexistent-medium", "d:");
    // In a Wine prefix a name with two colons stands for the raw device, not for a folder to map.
    link("/dev/sr0", "d::");
    dos::Dos dos;
    // Mapped beforehand to show that MapPrefixDrives replaces the whole table: Q: must be gone
    // afterwards.
    dos.MapDrive('Q', prefix.path());
    dos.MapPrefixDrives(prefix.path());
    EXPECT_EQ(dos.HostFolderOf('C'), prefix.path() + "/drive_c");
    EXPECT_EQ(dos.HostFolderOf('Z'), "/");
    EXPECT_TRUE(dos.DriveExists('D'));
    EXPECT_FALSE(dos.DriveReady('D'));
    EXPECT_FALSE(dos.DriveExists('Q'));
    EXPECT_EQ(dos.CurrentDrive(), QChar('C'));
    // Z: maps the host's root and so contains this path too, but the drive whose folder lies
    // closer to the file wins. The file itself need not exist.
    EXPECT_EQ(dos.DosPathOfHost(prefix.path() + "/drive_c/windows/x.ini"), "C:\\windows\\x.ini");
    EXPECT_EQ(dos.DosPathOfHost("/usr/lib"), "Z:\\usr\\lib");
}

TEST(DriveTableTest, CreatesAPrefixOfItsOwnWithoutDosDevices) {
    QTemporaryDir prefix;
    dos::Dos dos;
    // The folder "new" does not exist yet; the call has to create it together with its drive_c.
    dos.MapPrefixDrives(prefix.path() + "/new");
    EXPECT_TRUE(QFileInfo(prefix.path() + "/new/drive_c").isDir());
    EXPECT_TRUE(dos.DriveReady('C'));
    EXPECT_EQ(dos.HostFolderOf('Z'), "/");
    EXPECT_EQ(dos.GetAttr(dos.WindowsDirectory()), dos::Directory);
    EXPECT_EQ(dos.DosPathOfHost(prefix.path() + "/new/drive_c"), "C:\\");
    // The prefix's parent lies outside drive_c, so it can be named only through Z:, with the
    // slashes turned into backslashes.
    EXPECT_EQ(dos.DosPathOfHost(prefix.path()), "Z:" + QString(prefix.path()).replace('/', '\\'));
}

} // namespace

// A drive holding a set of disks: each InsertNextDisk puts the next one in, in
// order, and the current directory starts at the new disk's root; a disk of
// one's own ends the set.
TEST_F(DosTest, ADriveHoldsASetOfDisksInOrder) {
    for (const char* disk : {"set/1", "set/2", "set/3", "own"})
        MakeFolder(disk);
    dos.MapDrive('A', Host("set/1"));
    EXPECT_FALSE(dos.HasNextDisk('A'));
    EXPECT_FALSE(dos.InsertNextDisk('A'));
    dos.AddNextDisk('a', Host("set/2"));
    dos.AddNextDisk('A', Host("set/3"));
    // SUB exists on the first disk only, so the current directory could not carry over to the
    // second.
    MakeFolder("set/1/SUB");
    dos.ChDir("A:\\SUB");
    ASSERT_TRUE(dos.InsertNextDisk('A'));
    EXPECT_EQ(dos.HostFolderOf('A'), Host("set/2"));
    EXPECT_EQ(dos.CurDir('A'), "A:\\");
    // Of the two disks added one is still waiting, set/3, which InsertDisk below must drop.
    EXPECT_TRUE(dos.HasNextDisk('A'));
    EXPECT_FALSE(dos.HasNextDisk('C'));
    dos.InsertDisk('A', Host("own"));
    EXPECT_EQ(dos.HostFolderOf('A'), Host("own"));
    EXPECT_FALSE(dos.InsertNextDisk('A'));
    // The failed InsertNextDisk leaves the disk that is in the drive where it is.
    EXPECT_EQ(dos.HostFolderOf('A'), Host("own"));
    EXPECT_THROW(dos.AddNextDisk('1', Host("set/2")), dos::DosError);
}
