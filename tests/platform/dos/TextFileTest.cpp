// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <stdexcept>
#include <sys/statvfs.h>

namespace {

using namespace dos;

// Runs text files through the DOS layer and compares the bytes that land on the host with the
// exact bytes expected: code page, line ends, DOS error numbers, and replacements that take effect
// at Close. Write and ReadAll make a full round of open, use and close with DOS paths, while
// MakeFile, Contents and Exists reach the same files by host paths, so C:\X.TXT is c/X.TXT.
// ErrorOf turns a failure into a number that can be compared. The tests on a small tmpfs skip
// themselves where it cannot be mounted.
class TextFileTest : public DosTest {
  protected:
    void Write(const QString& path, const QStringList& lines, OpenMode mode = OpenMode::Output) {
        auto file = dos.Open(path, mode);
        for (const QString& line : lines)
            file->WriteLine(line);
        file->Close();
    }
    QStringList ReadAll(const QString& path) {
        auto file = dos.Open(path, OpenMode::Input);
        QStringList lines;
        // The end is asked for before a line is read, so an empty file gives an empty list and no
        // error.
        while (!file->AtEnd())
            lines << file->ReadLine();
        // One read too many has to fail, not hand back an empty line; this is checked for each
        // file read through here.
        EXPECT_EQ(ErrorOf([&] { file->ReadLine(); }), InputPastEndOfFile);
        file->Close();
        return lines;
    }
};

TEST_F(TextFileTest, WritesTheCodePageWithCrLf) {
    Write("C:\\UDLIST.TXT", {"Größe ä", "", "-"});
    // The literal is split after \xDF because a hex escape takes in all hex digits that follow,
    // and the e of "Größe" is one.
    EXPECT_EQ(Contents("c/UDLIST.TXT"), QByteArray("Gr\xF6\xDF"
                                                   "e \xE4\r\n\r\n-\r\n"));
    Write("C:\\udlist.txt", {"more"}, OpenMode::Append);
    EXPECT_EQ(Contents("c/UDLIST.TXT"), QByteArray("Gr\xF6\xDF"
                                                   "e \xE4\r\n\r\n-\r\nmore\r\n"));
    EXPECT_EQ(ReadAll("C:\\UDList.txt"), QStringList({"Größe ä", "", "-", "more"}));
}

TEST_F(TextFileTest, ReadsLinesUpToLineFeeds) {
    struct Row {
        QByteArray bytes;
        QStringList lines;
    };
    // A last line without a line end still counts, a final line end starts no further empty line,
    // and a carriage return alone stays part of its line.
    const Row rows[] = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\r\n", {"a"}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {"\xE4\r\n", {"ä"}},
        {"x\ry\r\n", {"x\ry"}},
    };
    for (const Row& row : rows) {
        MakeFile("c/in.txt", row.bytes);
        EXPECT_EQ(ReadAll("C:\\IN.TXT"), row.lines) << row.bytes.toStdString();
    }
}

TEST_F(TextFileTest, OpenFailsWithTheRuntimesNumbers) {
    MakeFolder("c/Dir");
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\MISSING.TXT", OpenMode::Input); }), FileNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\NODIR\\X.TXT", OpenMode::Output); }), PathNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\DIR", OpenMode::Output); }), PathFileAccessError);
    EXPECT_EQ(ErrorOf([&] { dos.Open("C:\\DIR", OpenMode::Input); }), PathFileAccessError);
    EXPECT_EQ(ErrorOf([&] { dos.Open("E:\\X.TXT", OpenMode::Output); }), DiskNotReady);
    auto out = dos.Open("C:\\X.TXT", OpenMode::Output);
    EXPECT_EQ(ErrorOf([&] { out->ReadLine(); }), BadFileMode);
    out->Close();
    EXPECT_FALSE(out->IsOpen());
    out->Close(); // twice does nothing
}

TEST_F(TextFileTest, ThroughTheLayerAFileReplacesItsOtherSpelling) {
    MakeFile("c/printers.adj", "old");
    Write("C:\\PRINTERS.ADJ", {"new"});
    EXPECT_FALSE(Exists("c/PRINTERS.ADJ"));
    EXPECT_EQ(Contents("c/printers.adj"), "new\r\n");
}

TEST_F(TextFileTest, ReplaceWhenClosedKeepsTheOldFileUntilClose) {
    MakeFile("c/VokandW.ini", "old\r\n");
    {
        auto file = dos.Open("C:\\VOKANDW.INI", OpenMode::Output, true);
        file->WriteLine("[new]");
        EXPECT_EQ(Contents("c/VokandW.ini"), "old\r\n");
        file->Close();
    }
    EXPECT_EQ(Contents("c/VokandW.ini"), "[new]\r\n");
    {
        // This one goes out of scope without Close, so its line is dropped and the earlier
        // contents stay.
        auto abandoned = dos.Open("C:\\VOKANDW.INI", OpenMode::Output, true);
        abandoned->WriteLine("never");
    }
    EXPECT_EQ(Contents("c/VokandW.ini"), "[new]\r\n");
    EXPECT_EQ(QDir(Host("c")).entryList(QDir::Files | QDir::Hidden), QStringList({"VokandW.ini"}));
    {
        auto fresh = dos.Open("C:\\NEW.INI", OpenMode::Output, true);
        fresh->WriteLine("a");
        fresh->Close();
    }
    EXPECT_EQ(dos.List("C:\\*.INI"), QStringList({"NEW.INI", "VokandW.ini"}));
}

TEST_F(TextFileTest, AWriteThatCannotBeStoredIsDiskFull) {
    dos.MapDrive('F', "/dev");
    auto file = dos.Open("F:\\FULL", OpenMode::Output);
    // /dev/full refuses all writes for lack of space. The error is expected from WriteLine itself,
    // so the line may not wait in a buffer until Close.
    EXPECT_EQ(ErrorOf([&] { file->WriteLine("x"); }), DiskFull);
    file->Close();
    EXPECT_FALSE(file->IsOpen());
}

TEST_F(TextFileTest, ReplacingOnAFullDiskLeavesTheOldFile) {
    if (!MountAt("small", "tmpfs", "size=64k"))
        GTEST_SKIP() << "cannot mount a small file system here";
    dos.MapDrive('S', Host("small"));
    MakeFile("small/UDLIST.TXT", "old\r\n");
    auto file = dos.Open("S:\\UDLIST.TXT", OpenMode::Output, true);
    // 5000 lines of 62 bytes are 310,000 bytes against 64k. Close is inside too, so the error
    // counts whichever call meets it.
    int error = ErrorOf([&] {
        for (int i = 0; i < 5000; ++i)
            file->WriteLine(QString(60, 'x'));
        file->Close();
    });
    EXPECT_EQ(error, DiskFull);
    // The writer must be gone before the folder is looked at, as its unfinished file goes with it.
    file.reset();
    EXPECT_EQ(Contents("small/UDLIST.TXT"), "old\r\n");
    EXPECT_EQ(QDir(Host("small")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"UDLIST.TXT"}));
}

TEST_F(TextFileTest, UsesTheLayersCodePage) {
    EXPECT_EQ(dos.CodePage(), "windows-1252");
    EXPECT_THROW(dos.SetCodePage("no-such-code-page"), std::invalid_argument);
    dos.SetCodePage("UTF-8");
    Write("C:\\U.TXT", {"ä"});
    EXPECT_EQ(Contents("c/U.TXT"), "\xC3\xA4\r\n");
}

} // namespace

namespace {
TEST_F(TextFileTest, ARecordOnAFullDiskKeepsWhatFits) {
    if (!MountAt("small", "tmpfs", "size=256k"))
        GTEST_SKIP() << "cannot mount a small file system here";
    dos.MapDrive('S', Host("small"));
    {
        struct statvfs vfs;
        ::statvfs(QFile::encodeName(Host("small")).constData(), &vfs);
        // Leaves 4096 bytes free: with 64 free blocks of 4096, the filler takes 258,048 bytes.
        MakeFile("small/FILLER", QByteArray(qint64(vfs.f_bavail) * vfs.f_frsize - 4096, 'f'));
    }
    MakeFile("d/BIG.DAT", QByteArray(20000, 'b'));
    auto record = dos.Open("S:\\UDLISTLAST.TXT", OpenMode::Output);
    record->WriteLine("last updates");
    record->WriteLine("-");
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\BIG.DAT", "S:\\BIG.DAT"); }), DiskFull);
    record->Close();
    record = dos.Open("S:\\UDLISTLAST.TXT", OpenMode::Append);
    record->WriteLine("CHLATER.DAT");
    record->Close();
    // The three lines are 14, 3 and 13 bytes, 30 in all, so they fit in the block the record
    // already holds although the copy filled the disk.
    EXPECT_EQ(Contents("small/UDLISTLAST.TXT"), "last updates\r\n-\r\nCHLATER.DAT\r\n");
}
} // namespace
