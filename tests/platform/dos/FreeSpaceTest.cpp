// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <sys/statvfs.h>

namespace {

using namespace dos;

// Checks the disk space figures against statvfs, against a small file system of known size and
// against figures set by hand, then the Windows directory, version and error texts. Space is
// counted in clusters, and the tests work out the expected counts from the host's block figures.
// Only a mapped drive with a medium gives an answer, even when figures were set for it. The last
// two tests use no fixture, as they need no drive.
TEST_F(DosTest, FreeSpaceFollowsWinesClusterMaths) {
    DiskFreeSpace space;
    ASSERT_TRUE(dos.GetDiskFreeSpace("c:\\", space));
    struct statvfs fs;
    ASSERT_EQ(::statvfs(QFile::encodeName(Host("c")).constData(), &fs), 0);
    uint64_t clusterBytes = fs.f_bsize == 2048 ? 2048 : 4096;
    EXPECT_EQ(space.bytesPerSector, fs.f_bsize == 2048 ? 2048u : 512u);
    EXPECT_EQ(space.sectorsPerCluster, fs.f_bsize == 2048 ? 1u : 8u);
    // Cluster counts are 32 bits wide, so a larger disk is expected to stop at 0xFFFFFFFF rather
    // than wrap round.
    uint64_t expectedTotal =
        std::min<uint64_t>(fs.f_blocks * fs.f_frsize / clusterBytes, 0xFFFFFFFF);
    EXPECT_EQ(space.totalClusters, expectedTotal);
    // Others may write to the disk meanwhile; the figure is the blocks free to the user.
    uint64_t expectedFree =
        std::min<uint64_t>(fs.f_bavail * fs.f_frsize / clusterBytes, 0xFFFFFFFF);
    // The margin of 4096 clusters is 16 MiB at 4096 bytes each.
    EXPECT_NEAR(double(space.freeClusters), double(expectedFree), 4096.0);
    EXPECT_LE(space.freeClusters, space.totalClusters);
}

TEST_F(DosTest, FreeSpaceOfASmallFileSystem) {
    if (!MountAt("small", "tmpfs", "size=1m"))
        GTEST_SKIP() << "cannot mount a small file system here";
    dos.MapDrive('S', Host("small"));
    DiskFreeSpace space;
    ASSERT_TRUE(dos.GetDiskFreeSpace("S:\\", space));
    EXPECT_EQ(space.bytesPerSector * space.sectorsPerCluster, 4096u);
    // 1 MiB in clusters of 4096 bytes is 256, and the 512 KiB file below takes 128 of them.
    EXPECT_EQ(space.totalClusters, 256u);
    EXPECT_EQ(space.freeClusters, 256u);
    MakeFile("small/half.dat", QByteArray(512 * 1024, 'h'));
    ASSERT_TRUE(dos.GetDiskFreeSpace("s:\\", space));
    EXPECT_EQ(space.freeClusters, 128u);
}

TEST_F(DosTest, FreeSpaceAnswersOnlyForReadyDriveRoots) {
    DiskFreeSpace space;
    // The root needs a letter, a colon and a backslash: "c:" and "c:\\kd" fail although C: is
    // ready.
    for (const char* root : {"q:\\", "e:\\", "\\\\srv\\share\\", "c:", "c", "", "c:\\kd", "1:\\"})
        EXPECT_FALSE(dos.GetDiskFreeSpace(root, space)) << root;
    EXPECT_TRUE(dos.GetDiskFreeSpace("C:\\", space));
    EXPECT_TRUE(dos.GetDiskFreeSpace("d:\\", space));
}

TEST_F(DosTest, AFreeSpaceAnswerTakesThePlaceOfTheHostsFigures) {
    DiskFreeSpace host;
    ASSERT_TRUE(dos.GetDiskFreeSpace("c:\\", host));
    dos.SetFreeSpaceAnswer('c', DiskFreeSpace{8, 512, 1000000, 2000000});
    DiskFreeSpace space;
    ASSERT_TRUE(dos.GetDiskFreeSpace("c:\\", space));
    EXPECT_EQ(space.sectorsPerCluster, 8u);
    EXPECT_EQ(space.bytesPerSector, 512u);
    EXPECT_EQ(space.freeClusters, 1000000u);
    EXPECT_EQ(space.totalClusters, 2000000u);
    ASSERT_TRUE(dos.GetDiskFreeSpace("d:\\", space));
    // C: and D: are folders under one temporary root, so their totals agree. Free space may move
    // between calls and is not compared.
    EXPECT_EQ(space.totalClusters, host.totalClusters);
    // No value takes the set answer away, and the letter's case does not matter.
    dos.SetFreeSpaceAnswer('C', std::nullopt);
    ASSERT_TRUE(dos.GetDiskFreeSpace("c:\\", space));
    EXPECT_EQ(space.totalClusters, host.totalClusters);
    dos.SetFreeSpaceAnswer('E', DiskFreeSpace{8, 512, 1, 1});
    EXPECT_FALSE(dos.GetDiskFreeSpace("e:\\", space)); // still no medium
}

TEST(WindowsFactsTest, DirectoryAndVersion) {
    Dos dos;
    EXPECT_EQ(dos.WindowsDirectory(), "C:\\windows");
    // The low byte is the major version and the high byte the minor: 0x0A03 is 3 and 10.
    EXPECT_EQ(dos.WindowsVersion(), 0x0A03u);
    dos.SetWindowsVersion(3, 95);
    EXPECT_EQ(dos.WindowsVersion() & 0xFF, 3u);
    EXPECT_EQ((dos.WindowsVersion() >> 8) & 0xFF, 95u);
    dos.SetWindowsDirectory("D:\\WIN");
    EXPECT_EQ(dos.WindowsDirectory(), "D:\\WIN");
}

TEST(ErrorTextTest, CarriesTheRuntimesTexts) {
    EXPECT_EQ(ErrorText(53), "File not found");
    EXPECT_EQ(ErrorText(76), "Path not found");
    EXPECT_EQ(ErrorText(75), "Path/File access error");
    DosError e(FileNotFound, "C:\\X");
    EXPECT_EQ(e.message(), "File not found: C:\\X");
    EXPECT_STREQ(e.what(), "File not found: C:\\X");
}

} // namespace
