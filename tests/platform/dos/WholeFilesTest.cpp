// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole: a replaced file changes in one step, a file that could
// not be written in full never takes the old one's place, leftover names of a
// run that ended abruptly are removed by the next writer into the folder, and
// a file the layer holds open for writing is not replaced.
#include "DosFixture.h"
#include "platform/dos/HostFs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace dos;

class WholeFilesTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFolder("c/VOK");
        MakeFolder("d/MEDIA");
        MakeFile("d/MEDIA/VOKANDW.EXE", "the new program");
    }
    QStringList HostNames(const QString& relative) {
        QStringList names =
            QDir(Host(relative))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return Sorted(names);
    }
    static QStringList Sorted(QStringList names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // The process id of a process that has ended.
    static pid_t EndedProcess() {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }
    static QString LeftoverOf(pid_t pid, int count) {
        return QString(".~vok-%1-%2.tmp").arg(pid, 0, 16).arg(count, 0, 16);
    }
};

TEST_F(WholeFilesTest, AReplacedFileChangesInOneStepAndLeavesNothingBeside) {
    MakeFile("c/VOK/VOKANDW.EXE", "the old program, longer");
    const QByteArray target = QFile::encodeName(Host("c/VOK/VOKANDW.EXE"));
    const int reader = ::open(target.constData(), O_RDONLY);
    ASSERT_GE(reader, 0);
    dos.FileCopy("D:\\MEDIA\\VOKANDW.EXE", "C:\\VOK\\VOKANDW.EXE");
    EXPECT_EQ(Contents("c/VOK/VOKANDW.EXE"), "the new program");
    // The old file was never written into: a reader that had it open reads it whole.
    char old[64] = {};
    EXPECT_EQ(::read(reader, old, sizeof old), 23);
    EXPECT_STREQ(old, "the old program, longer");
    ::close(reader);
    EXPECT_EQ(HostNames("c/VOK"), QStringList({"VOKANDW.EXE"}));
}

TEST_F(WholeFilesTest, LeftoverNamesSayWhoseTheyAre) {
    struct Row {
        const char* name;
        pid_t owner;
    };
    const Row rows[] = {
        {".~vok-1a2b-7.tmp", 0x1a2b}, {".~vok-1-0.tmp", 1}, {".~vok-1a2b-7.tmpx", 0},
        {"~vok-1a2b-7.tmp", 0},       {".~vok-0-1.tmp", 0}, {".~vok-zz-1.tmp", 0},
        {".~vok-12.tmp", 0},          {"VOKANDW.EXE", 0},   {".vokunz-12-3", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(host::LeftoverOwner(row.name), row.owner) << row.name;
    const std::string made = host::NameOf(host::LeftoverNameIn("/x"));
    EXPECT_EQ(host::LeftoverOwner(made), ::getpid()) << made;
}

TEST_F(WholeFilesTest, TheNextWriterIntoAFolderRemovesLeftoversOfEndedRuns) {
    const pid_t ended = EndedProcess();
    const QString stale = LeftoverOf(ended, 3), living = LeftoverOf(::getppid(), 1);
    for (const QString& folder : {QString("c/VOK"), QString("c/INI")}) {
        MakeFolder(folder);
        MakeFile(folder + "/" + stale, "half a file");
        MakeFile(folder + "/" + living, "another run's file in hand");
        MakeFile(folder + "/.~vok-notes", "not a leftover name");
    }
    dos.FileCopy("D:\\MEDIA\\VOKANDW.EXE", "C:\\VOK\\VOKANDW.EXE");
    EXPECT_EQ(HostNames("c/VOK"), Sorted({".~vok-notes", living, "VOKANDW.EXE"}));
    auto ini = dos.Open("C:\\INI\\VOKANDW.INI", OpenMode::Output, true);
    ini->WriteLine("VokandWIN");
    ini->Close();
    EXPECT_EQ(HostNames("c/INI"), Sorted({".~vok-notes", living, "VOKANDW.INI"}));
    // A folder that is only read keeps what it holds.
    MakeFile("d/MEDIA/" + stale);
    dos.List("D:\\MEDIA\\*.*", Hidden);
    dos.FileCopy("D:\\MEDIA\\VOKANDW.EXE", "C:\\VOK\\COPY.EXE");
    EXPECT_TRUE(Exists("d/MEDIA/" + stale));
}

TEST_F(WholeFilesTest, ALineThatDidNotFitKeepsTheOldFileEvenWhenLaterLinesFit) {
    if (!MountAt("small", "tmpfs", "size=64k"))
        GTEST_SKIP() << "cannot mount a small file system here";
    dos.MapDrive('S', Host("small"));
    MakeFile("small/VOKHRDW.DAT", "C:\\VOK\r\n");
    auto file = dos.Open("S:\\VOKHRDW.DAT", OpenMode::Output, true);
    EXPECT_EQ(ErrorOf([&] { file->WriteLine(QString(200000, 'x')); }), DiskFull);
    // Errors ignored line by line, as the program INI file is written.
    ErrorOf([&] { file->WriteLine("Arial"); });
    EXPECT_EQ(ErrorOf([&] { file->Close(); }), DiskFull);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(Contents("small/VOKHRDW.DAT"), "C:\\VOK\r\n");
    EXPECT_EQ(HostNames("small"), QStringList({"VOKHRDW.DAT"}));
}

TEST_F(WholeFilesTest, AFileHeldOpenForWritingIsNotReplaced) {
    MakeFile("d/MEDIA/udlistlast.txt", "a foreign record\r\n");
    auto record = dos.Open("C:\\VOK\\UDListLast.txt", OpenMode::Output);
    record->WriteLine("last updates");
    for (const char* target : {"C:\\VOK\\UDListLast.txt", "C:\\VOK\\UDLISTLAST.TXT"})
        EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\MEDIA\\udlistlast.txt", target); }),
                  PermissionDenied)
            << target;
    record->WriteLine("-");
    record->Close();
    EXPECT_EQ(Contents("c/VOK/UDListLast.txt"), "last updates\r\n-\r\n");
    // Closed, it is a file like any other; held for appending, it is held again.
    dos.FileCopy("D:\\MEDIA\\udlistlast.txt", "C:\\VOK\\UDListLast.txt");
    EXPECT_EQ(Contents("c/VOK/UDListLast.txt"), "a foreign record\r\n");
    auto appended = dos.Open("C:\\VOK\\UDListLast.txt", OpenMode::Append);
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\MEDIA\\VOKANDW.EXE", "C:\\VOK\\UDListLast.txt"); }),
              PermissionDenied);
    appended.reset();
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\MEDIA\\VOKANDW.EXE", "C:\\VOK\\UDListLast.txt"); }),
              0);
}

} // namespace
