// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <sys/xattr.h>

namespace {

using namespace dos;

// Checks how DOS file attributes map onto the host: read-only onto the mode's write bits, hidden
// and system onto the user.DOSATTRIB extended attribute. SetUp lays out files and folders with
// known modes. The tests then go both ways, setting attributes by DOS path and reading the host
// back, or changing the host and asking the layer. The later tests check that copying, deleting
// and opening respect those attributes. Cases that need extended attributes or a mount skip
// themselves where the host offers none.
class AttributesTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFile("c/plain.txt");
        MakeFile("c/.profile");
        MakeFolder("c/Dir");
        MakeFolder("c/Locked");
        MakeFile("c/ro.txt");
        Chmod("c/ro.txt", 0444);
        Chmod("c/Locked", 0555);
    }
    mode_t ModeOf(const QString& relative) {
        struct stat st;
        ::stat(QFile::encodeName(Host(relative)).constData(), &st);
        return st.st_mode & 0777;
    }
    QByteArray XattrOf(const QString& relative) {
        char value[64];
        ssize_t n = ::getxattr(QFile::encodeName(Host(relative)).constData(), "user.DOSATTRIB",
                               value, sizeof value);
        return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
    }
};

TEST_F(AttributesTest, ReportsAttributesAsWineDoes) {
    const std::pair<const char*, int> rows[] = {
        {"C:\\PLAIN.TXT", Archive},
        {"C:\\.profile", Archive | Hidden},
        {"C:\\dir", Directory},
        {"C:\\locked", Directory | ReadOnly},
        {"C:\\RO.TXT", Archive | ReadOnly},
        {"C:\\", Directory},
    };
    for (auto [path, attributes] : rows)
        EXPECT_EQ(dos.GetAttr(path), attributes) << path;
    // Three depths of failure: the last name is missing, a folder on the way is missing, the drive
    // has no medium.
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("C:\\MISSING.TXT"); }), FileNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("C:\\NODIR\\X.TXT"); }), PathNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("E:\\X.TXT"); }), DiskNotReady);
}

TEST_F(AttributesTest, ReadOnlyIsTheWriteBits) {
    Chmod("c/plain.txt", 0664);
    dos.SetAttr("C:\\PLAIN.TXT", ReadOnly);
    EXPECT_EQ(ModeOf("c/plain.txt"), 0444u);
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), ReadOnly | Archive);
    dos.SetAttr("C:\\PLAIN.TXT", Normal);
    // The former 0664 does not come back: from 0444 only the owner's write bit is added, giving
    // 0644.
    EXPECT_EQ(ModeOf("c/plain.txt"), 0644u);
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), Archive);
    Chmod("c/plain.txt", 0604); // any write bit counts
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), Archive);
    EXPECT_EQ(ErrorOf([&] { dos.SetAttr("C:\\MISSING", Normal); }), FileNotFound);
}

TEST_F(AttributesTest, HiddenAndSystemGoToTheExtendedAttribute) {
    if (!UserXattrsWork())
        GTEST_SKIP() << "no user extended attributes here";
    dos.SetAttr("C:\\PLAIN.TXT", Hidden | Archive);
    // The value is the attribute bits as hexadecimal text: Hidden 0x02 with Archive 0x20 gives
    // "0x22".
    EXPECT_EQ(XattrOf("c/plain.txt"), "0x22");
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), Hidden | Archive);
    EXPECT_FALSE(dos.List("C:\\*.*").contains("plain.txt"));
    dos.SetAttr("C:\\PLAIN.TXT", System | ReadOnly);
    // Archive was not in the call, yet a file still reports it.
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), System | ReadOnly | Archive);
    dos.SetAttr("C:\\PLAIN.TXT", Normal);
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), Archive);
    // A leading dot hides only while no attribute says otherwise.
    dos.SetAttr("C:\\.PROFILE", Archive);
    EXPECT_EQ(XattrOf("c/.profile"), "0x20");
    EXPECT_EQ(dos.GetAttr("C:\\.profile"), Archive);
    dos.SetAttr("C:\\DIR", Hidden);
    // Directory comes from the host's folder and need not be passed to SetAttr.
    EXPECT_EQ(dos.GetAttr("C:\\DIR"), Directory | Hidden);
}

TEST_F(AttributesTest, HiddenOnAFileSystemWithoutExtendedAttributesIs75) {
    if (!MountAt("ramfs", "ramfs", "mode=0755"))
        GTEST_SKIP() << "cannot mount a file system here";
    dos.MapDrive('R', Host("ramfs"));
    MakeFile("ramfs/x.txt");
    EXPECT_EQ(ErrorOf([&] { dos.SetAttr("R:\\X.TXT", Hidden); }), PathFileAccessError);
    // The refused call leaves the file as it was, without a half-applied attribute.
    EXPECT_EQ(dos.GetAttr("R:\\X.TXT"), Archive);
    // Read-only needs just the mode bits, so it works here although Hidden cannot be stored.
    dos.SetAttr("R:\\X.TXT", ReadOnly);
    EXPECT_EQ(dos.GetAttr("R:\\X.TXT"), Archive | ReadOnly);
}

// The layer refuses these itself, also when the tests run as root.
TEST_F(AttributesTest, EnforcesReadOnlyEvenForTheSuperUser) {
    MakeFile("c/src.txt", "new");
    Chmod("c/ro.txt", 0444);
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("C:\\SRC.TXT", "C:\\RO.TXT"); }), PermissionDenied);
    EXPECT_EQ(Contents("c/ro.txt"), "x");
    EXPECT_EQ(ErrorOf([&] { dos.Kill("C:\\RO.TXT"); }), PermissionDenied);
    EXPECT_TRUE(Exists("c/ro.txt"));
    // Open reports a read-only file with another error than FileCopy and Kill do.
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\RO.TXT", OpenMode::Output); }), PathFileAccessError);
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\RO.TXT", OpenMode::Append); }), PathFileAccessError);
    // Opening for output would empty the file, so the contents show that the refusal came first.
    EXPECT_EQ(Contents("c/ro.txt"), "x");
    dos.SetAttr("C:\\RO.TXT", Normal);
    dos.FileCopy("C:\\SRC.TXT", "C:\\RO.TXT");
    EXPECT_EQ(Contents("c/ro.txt"), "new");
    dos.Kill("C:\\RO.TXT");
    EXPECT_FALSE(Exists("c/ro.txt"));
}

TEST_F(AttributesTest, AHiddenTargetIsOnlyReplacedByAHiddenSource) {
    if (!UserXattrsWork())
        GTEST_SKIP() << "no user extended attributes here";
    MakeFile("c/src.txt", "new");
    SetXattr("c/plain.txt", "0x22");
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("C:\\SRC.TXT", "C:\\PLAIN.TXT"); }), PermissionDenied);
    EXPECT_EQ(Contents("c/plain.txt"), "x");
    // With both files at 0x22 the same copy goes through, and the target stays hidden.
    SetXattr("c/src.txt", "0x22");
    dos.FileCopy("C:\\SRC.TXT", "C:\\PLAIN.TXT");
    EXPECT_EQ(Contents("c/plain.txt"), "new");
    EXPECT_EQ(dos.GetAttr("C:\\PLAIN.TXT"), Hidden | Archive);
}

} // namespace
