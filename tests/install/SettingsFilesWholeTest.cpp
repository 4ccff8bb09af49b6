// SPDX-License-Identifier: GPL-3.0-or-later
// The settings files are replaced whole or not at all: a full disk leaves the
// old files as they were, and nothing beside them.
#include "install/SettingsFiles.h"
#include "platform/dos/Dos.h"
#include "support/TestPlatform.h"
#include <QDir>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// The fixture mounts a 64 KB file system in the platform's temporary folder, puts old settings
// files on it, fills the rest and maps it as drive F:. The tests run the writers on that drive and
// then look at the files through host paths, past the emulated drives. One test leaves the disk
// full and expects the old files; the other removes the filler first and expects new ones.
class SettingsFilesWholeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        full = tp.root.path() + "/full";
        QDir().mkpath(full);
        // Mounting needs rights that a normal user lacks. A skip here leaves out the test body,
        // but TearDown still runs, so mounted must still be false at this point.
        if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here";
        mounted = true;
        QDir().mkpath(full + "/WINDOWS");
        QDir().mkpath(full + "/VOK");
        // The old files go in before the filler, while there is still room for them.
        Put("WINDOWS/VokandW.ini", "the old INI\r\n");
        Put("VOK/VOKHRDW.DAT", "the old printer settings\r\n");
        Put("VOK/VOKHRDW2.DAT", "the old second printer settings\r\n");
        // Fills the disk to its last byte.
        QFile filler(full + "/FILLER");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(512, 'f');
        // QFile buffers its writes, so a full disk may only show at the flush; either a short
        // write or a failed flush ends the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        tp.dos.MapDrive('F', full);
        tp.s().WindowsDir = "F:\\WINDOWS\\";
        tp.s().DestPath = "F:\\VOK\\";
        tp.s().ChassisDataPath = "F:\\KD\\";
        tp.dos.ChDrive("F:");
        tp.dos.ChDir("F:\\VOK");
        tp.answers.UseResponses({});
    }
    void TearDown() override {
        // Runs before tp is destroyed, so the mount is gone by the time its temporary folder is
        // removed.
        if (mounted)
            ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
    }
    void Put(const QString& relative, const QByteArray& content) {
        QFile f(full + "/" + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray Read(const QString& relative) {
        QFile f(full + "/" + relative);
        // The marker keeps a missing file distinct from an empty one in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Names(const QString& relative) {
        // Hidden files are listed too, so a temporary file left behind under a dot name would show
        // up.
        return QDir(full + "/" + relative).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    TestPlatform tp;
    QString full;
    bool mounted = false;
};

TEST_F(SettingsFilesWholeTest, AFullDiskLeavesTheOldFiles) {
    WriteProgramIni(tp.s()); // errors ignored
    EXPECT_EQ(Read("WINDOWS/VokandW.ini"), "the old INI\r\n");
    try {
        WritePrinterSettings(tp.s());
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const dos::DosError& e) {
        // The same full disk that WriteProgramIni passed over without raising must surface here as
        // DiskFull.
        EXPECT_EQ(e.number(), dos::DiskFull);
    }
    EXPECT_EQ(Read("VOK/VOKHRDW.DAT"), "the old printer settings\r\n");
    EXPECT_EQ(Read("VOK/VOKHRDW2.DAT"), "the old second printer settings\r\n");
    EXPECT_EQ(Names("WINDOWS"), QStringList({"VokandW.ini"}));
    EXPECT_EQ(Names("VOK"), QStringList({"VOKHRDW.DAT", "VOKHRDW2.DAT"}));
}

TEST_F(SettingsFilesWholeTest, WithRoomAgainBothAreReplacedWhole) {
    QFile::remove(full + "/FILLER");
    WriteProgramIni(tp.s());
    WritePrinterSettings(tp.s());
    EXPECT_TRUE(Read("WINDOWS/VokandW.ini").startsWith("VokandWIN\r\n"));
    EXPECT_TRUE(Read("VOK/VOKHRDW.DAT").startsWith("F:\\VOK\r\nF:\\KD\r\n"));
    EXPECT_TRUE(Read("VOK/VOKHRDW2.DAT").startsWith("F:\\VOK\r\nF:\\KD\r\n"));
    EXPECT_EQ(Names("VOK"), QStringList({"VOKHRDW.DAT", "VOKHRDW2.DAT"}));
}

} // namespace
