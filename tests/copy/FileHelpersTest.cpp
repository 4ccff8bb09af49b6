// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/FileHelpers.h"
#include "platform/dos/Dos.h"
#include "support/TestPlatform.h"
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Checks the small file helpers of the copy step on temporary drives: path texts, presence, date
// stamps, deletion, and the copy that also writes the update record. SetDate fixes the
// modification dates on the medium, so the stamps are known in advance. CopyAndRecordTest opens
// the record before each test, and its record() closes the file and reads it back, so it belongs
// after the copy.
TEST(FileHelpers, TrailingSlash) {
    struct Case {
        const char* in;
        const char* with;
        const char* without;
    };
    // One backslash at most is added or removed: a doubled one loses only its last, and an empty
    // text becomes a lone backslash.
    for (const Case& c :
         {Case{"C:\\VOKANDW", "C:\\VOKANDW\\", "C:\\VOKANDW"}, Case{"C:\\", "C:\\", "C:"},
          Case{"C:\\\\", "C:\\\\", "C:\\"}, Case{"", "\\", ""}}) {
        EXPECT_EQ(WithTrailingSlash(c.in), QString(c.with)) << c.in;
        EXPECT_EQ(WithoutTrailingSlash(c.in), QString(c.without)) << c.in;
    }
}

TEST(FileHelpers, RelativeToSource) {
    TestPlatform p;
    p.s().SourcePath = "A:\\";
    EXPECT_EQ(RelativeToSource(p.s(), "A:\\"), "");
    EXPECT_EQ(RelativeToSource(p.s(), "A:\\DATA"), "DATA");
    EXPECT_EQ(RelativeToSource(p.s(), "A:\\DATA\\SUB"), "DATA\\SUB");
    // The text is shorter than the source path and gives an empty result, not an error.
    EXPECT_EQ(RelativeToSource(p.s(), "A:"), "");
    p.s().SourcePath = "D:\\DISK1\\";
    EXPECT_EQ(RelativeToSource(p.s(), "D:\\DISK1\\CHASSIS"), "CHASSIS");
}

TEST(FileHelpers, PathPresent) {
    TestPlatform p;
    p.put('C', "KD/FILE.TXT");
    EXPECT_TRUE(PathPresent(p.s(), "C:\\KD"));
    EXPECT_TRUE(PathPresent(p.s(), "c:\\kd\\file.txt"));
    EXPECT_FALSE(PathPresent(p.s(), "C:\\KD\\MISSING.TXT"));
    EXPECT_FALSE(PathPresent(p.s(), ""));
    // An unknown drive counts as not present and does not throw.
    EXPECT_FALSE(PathPresent(p.s(), "Q:\\X"));
}

// Returns void because the ASSERT macros need it. Noon keeps the date clear of a change of day.
void SetDate(const QString& hostPath, QDate date) {
    QFile f(hostPath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime));
}

TEST(FileHelpers, FileDateStamp) {
    TestPlatform p;
    SetDate(p.put('A', "OLD.TXT"), QDate(1999, 12, 31));
    SetDate(p.put('A', "NEW.TXT"), QDate(2005, 2, 1));
    EXPECT_EQ(FileDateStamp(p.s(), "A:\\OLD.TXT"), "19991231");
    EXPECT_EQ(FileDateStamp(p.s(), "A:\\NEW.TXT"), "20050201");
    // Unlike PathPresent, a missing file is an error here.
    EXPECT_THROW(FileDateStamp(p.s(), "A:\\NONE.TXT"), dos::DosError);
}

class CopyAndRecordTest : public ::testing::Test {
  protected:
    // PROG.EXE goes first, since putting it creates the VOK folder in which the record is opened.
    void SetUp() override {
        SetDate(p.put('A', "PROG.EXE", "new"), QDate(2014, 3, 5));
        p.put('C', "VOK/PROG.EXE", "old");
        p.s().UpdateRecord = p.dos.Open("C:\\VOK\\REC.TXT", dos::OpenMode::Output);
    }
    // Closing first brings all the written lines into the file. Nothing can be recorded after
    // this.
    QByteArray record() {
        p.s().UpdateRecord->Close();
        return p.read('C', "VOK/REC.TXT");
    }
    TestPlatform p;
};

// The stamp is the date on the medium, 5 March 2014, not the day of the copy.
TEST_F(CopyAndRecordTest, ReplacesPlainReadOnlyTargetAndRecordsThreeLines) {
    p.dos.SetAttr("C:\\VOK\\PROG.EXE", dos::ReadOnly | dos::Archive);
    CopyAndRecord(p.s(), "A:\\", "C:\\VOK\\", "PROG.EXE", 1);
    EXPECT_EQ(p.read('C', "VOK/PROG.EXE"), "new");
    EXPECT_EQ(record(), "PROG.EXE\r\n20140305\r\n-\r\n");
}

TEST_F(CopyAndRecordTest, ReadOnlyHiddenTargetFailsWithoutRecord) {
    try {
        // The case needs a host file system that keeps these attributes; elsewhere it is skipped.
        p.dos.SetAttr("C:\\VOK\\PROG.EXE", dos::ReadOnly | dos::Hidden);
    } catch (const dos::DosError&) {
        GTEST_SKIP() << "the temporary file system keeps no DOS attributes";
    }
    EXPECT_THROW(CopyAndRecord(p.s(), "A:\\", "C:\\VOK\\", "PROG.EXE", 1), dos::DosError);
    EXPECT_EQ(p.read('C', "VOK/PROG.EXE"), "old");
    EXPECT_EQ(record(), "");
}

// The copy comes before the record lines, so a failed one leaves no entry.
TEST_F(CopyAndRecordTest, MissingSourceRecordsNothing) {
    EXPECT_THROW(CopyAndRecord(p.s(), "A:\\", "C:\\VOK\\", "NONE.EXE", 1), dos::DosError);
    EXPECT_EQ(record(), "");
}

TEST_F(CopyAndRecordTest, RecordFlagZeroCopiesOnly) {
    CopyAndRecord(p.s(), "A:\\", "C:\\VOK\\", "PROG.EXE", 0);
    EXPECT_EQ(p.read('C', "VOK/PROG.EXE"), "new");
    EXPECT_EQ(record(), "");
}

// Deleting a missing file is no error, but a read-only one throws, whereas CopyAndRecord replaces
// a read-only target.
TEST(FileHelpers, DeleteIfPresent) {
    TestPlatform p;
    p.put('C', "X.ZIP");
    DeleteIfPresent(p.s(), "C:\\X.ZIP");
    EXPECT_FALSE(p.exists('C', "X.ZIP"));
    EXPECT_NO_THROW(DeleteIfPresent(p.s(), "C:\\X.ZIP"));
    p.put('C', "RO.ZIP");
    p.dos.SetAttr("C:\\RO.ZIP", dos::ReadOnly);
    EXPECT_THROW(DeleteIfPresent(p.s(), "C:\\RO.ZIP"), dos::DosError);
}

} // namespace
