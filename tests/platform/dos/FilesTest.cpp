// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace dos;

// Checks copying, deleting, renaming and making or removing directories through DOS paths, against
// what then stands in the host folders. SetUp puts a short, dated source on D: and a longer target
// on C: under a lower-case spelling of the same name. Each test calls the layer, then compares
// error numbers, contents and the raw host listing, so a stray temporary file or a second spelling
// would show. Some tests mount a small file system to get a full or read-only disk. The last test
// plays another program that makes a file between the layer's listing and its copy.
class FilesTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        MakeFolder("c/KD");
        MakeFolder("d/Media");
        MakeFile("d/Media/PRINTERS.ADJ", "short");
        // At 27 bytes against the source's 5, an overwrite that did not shorten the file would
        // leave a visible tail.
        MakeFile("c/KD/printers.adj", "the old and longer contents");
        // 1 February 2005, 12:00 local time
        QDateTime when(QDate(2005, 2, 1), QTime(12, 0));
        SetMtime("d/Media/PRINTERS.ADJ", when.toSecsSinceEpoch());
    }
    // Sets access and modification time alike, in whole seconds with zero nanoseconds.
    void SetMtime(const QString& relative, time_t seconds) {
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Host(relative)).constData(), times, 0),
                  0);
    }
    struct stat StatOf(const QString& relative) {
        struct stat st {};
        ::stat(QFile::encodeName(Host(relative)).constData(), &st);
        return st;
    }
    // Lists hidden and system entries too, so that temporary files with a leading dot are not
    // missed.
    QStringList HostNames(const QString& relative) {
        QStringList names =
            QDir(Host(relative))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::NoSort);
        // By character code, capitals come before small letters: "SUB" sorts before
        // "printers.adj". Expected lists must be written in that order.
        std::sort(names.begin(), names.end()); // ordinal
        return names;
    }
};

TEST_F(FilesTest, CopyReplacesTheExistingSpellingWholeAndKeepsTheTime) {
    dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", "C:\\KD\\PRINTERS.ADJ");
    // The call said PRINTERS.ADJ, but the name already on disk is matched without regard to case
    // and keeps its spelling.
    EXPECT_EQ(HostNames("c/KD"), QStringList({"printers.adj"}));
    EXPECT_EQ(Contents("c/KD/printers.adj"), "short");
    struct stat source = StatOf("d/Media/PRINTERS.ADJ"), target = StatOf("c/KD/printers.adj");
    EXPECT_EQ(target.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(target.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    EXPECT_EQ(dos.FileDateTime("C:\\KD\\PRINTERS.ADJ"), QDateTime(QDate(2005, 2, 1), QTime(12, 0)));
    EXPECT_EQ(dos.FileLen("C:\\KD\\PRINTERS.ADJ"), 5);
    EXPECT_EQ(dos.GetAttr("C:\\KD\\PRINTERS.ADJ"), Archive);
}

TEST_F(FilesTest, ACopyThatFailsLeavesTheOldTargetAndNoTempFile) {
    MakeFolder("d/Media/ADIR");
    struct Row {
        const char* source;
        const char* target;
        int error;
    };
    // The rows fail at the source, at the target's folder, at a target that is itself a folder or
    // root, and at the drive. E: is mapped but has no medium, while Q: is not mapped at all, hence
    // two different errors.
    const Row rows[] = {
        {"D:\\MEDIA\\ADIR", "C:\\KD\\PRINTERS.ADJ", PathFileAccessError},
        {"D:\\MEDIA\\MISSING", "C:\\KD\\PRINTERS.ADJ", FileNotFound},
        {"D:\\NODIR\\X", "C:\\KD\\PRINTERS.ADJ", PathNotFound},
        {"D:\\MEDIA\\PRINTERS.ADJ", "C:\\NODIR\\PRINTERS.ADJ", PathNotFound},
        {"D:\\MEDIA\\PRINTERS.ADJ", "C:\\KD", PathFileAccessError},
        {"D:\\MEDIA\\PRINTERS.ADJ", "C:\\", PathFileAccessError},
        {"D:\\MEDIA\\PRINTERS.ADJ", "E:\\X", DiskNotReady},
        {"D:\\MEDIA\\PRINTERS.ADJ", "Q:\\X", DeviceUnavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " -> " + row.target);
        EXPECT_EQ(ErrorOf([&] { dos.FileCopy(row.source, row.target); }), row.error);
        // Checked after every row, as the rows share one target: damage done by one would
        // otherwise be blamed on a later one.
        EXPECT_EQ(Contents("c/KD/printers.adj"), "the old and longer contents");
        EXPECT_EQ(HostNames("c/KD"), QStringList({"printers.adj"}));
    }
}

TEST_F(FilesTest, ACopyOntoAFullDiskIs61AndLeavesTheOldTarget) {
    if (!MountAt("small", "tmpfs", "size=64k"))
        GTEST_SKIP() << "cannot mount a small file system here";
    dos.MapDrive('S', Host("small"));
    MakeFile("small/OLD.DAT", "old");
    MakeFile("d/Media/BIG.DAT", QByteArray(256 * 1024, 'b'));
    // 256 KiB cannot fit on the 64 KiB disk, so the copy fails while writing, with the old file
    // still in place.
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\MEDIA\\BIG.DAT", "S:\\OLD.DAT"); }), DiskFull);
    EXPECT_EQ(Contents("small/OLD.DAT"), "old");
    EXPECT_EQ(HostNames("small"), QStringList({"OLD.DAT"}));
}

TEST_F(FilesTest, ACopyOfAReadOnlyFileIsReadOnly) {
    Chmod("d/Media/PRINTERS.ADJ", 0444);
    dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", "C:\\KD\\NEW.ADJ");
    EXPECT_EQ(dos.GetAttr("C:\\KD\\NEW.ADJ"), ReadOnly | Archive);
}

TEST_F(FilesTest, CopyWritesThroughALinkInsideTheDrive) {
    MakeFile("c/real.adj", "real");
    // The link's text is relative to its own folder, so from c/KD it leads to c/real.adj, still
    // inside drive C:.
    ASSERT_EQ(::symlink("../real.adj", QFile::encodeName(Host("c/KD/link.adj")).constData()), 0);
    EXPECT_TRUE(dos.IsSymbolicLink("C:\\KD\\LINK.ADJ"));
    EXPECT_FALSE(dos.IsSymbolicLink("C:\\KD\\PRINTERS.ADJ"));
    dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", "C:\\KD\\LINK.ADJ");
    EXPECT_EQ(Contents("c/real.adj"), "short");
    // The link must survive: a copy that renamed a new file over it would replace the link and
    // leave real.adj unchanged.
    EXPECT_TRUE(dos.IsSymbolicLink("C:\\KD\\LINK.ADJ"));
}

TEST_F(FilesTest, KillDeletesFilesOnly) {
    MakeFolder("c/KD/SUB");
    MakeFile("c/KD/a.tmp");
    MakeFile("c/KD/B.TMP");
    EXPECT_EQ(ErrorOf([&] { dos.Kill("C:\\KD\\MISSING"); }), FileNotFound);
    // A folder counts as no file at all, so the error is the same as for a missing name.
    EXPECT_EQ(ErrorOf([&] { dos.Kill("C:\\KD\\SUB"); }), FileNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.Kill("C:\\NODIR\\X"); }), PathNotFound);
    EXPECT_TRUE(Exists("c/KD/SUB"));
    // The pattern takes both a.tmp and B.TMP, whatever their case, and leaves the rest.
    dos.Kill("C:\\KD\\*.TMP");
    EXPECT_EQ(HostNames("c/KD"), QStringList({"SUB", "printers.adj"}));
    EXPECT_EQ(ErrorOf([&] { dos.Kill("C:\\KD\\*.TMP"); }), FileNotFound);
    dos.Kill("c:\\kd\\PRINTERS.ADJ");
    EXPECT_FALSE(Exists("c/KD/printers.adj"));
}

TEST_F(FilesTest, MakesAndRemovesDirectories) {
    dos.MkDir("C:\\KD\\NEW");
    EXPECT_TRUE(QFileInfo(Host("c/KD/NEW")).isDir());
    const std::pair<const char*, int> makes[] = {
        {"C:\\KD\\NEW", PathFileAccessError},
        {"c:\\kd\\new", PathFileAccessError},
        {"C:\\KD\\PRINTERS.ADJ", PathFileAccessError},
        {"C:\\", PathFileAccessError},
        {"C:\\NODIR\\NEW", PathNotFound},
        {"E:\\NEW", DiskNotReady},
    };
    // Before C++20 a lambda cannot capture a structured binding, so path is copied into a capture
    // of its own.
    for (const auto& [path, error] : makes)
        EXPECT_EQ(ErrorOf([&, path = path] { dos.MkDir(path); }), error) << path;
    MakeFile("c/KD/NEW/inside");
    // A folder that still holds something is refused, and a missing one gives PathNotFound, where
    // Kill gives FileNotFound.
    EXPECT_EQ(ErrorOf([&] { dos.RmDir("C:\\KD\\NEW"); }), PathFileAccessError);
    EXPECT_EQ(ErrorOf([&] { dos.RmDir("C:\\KD\\NONE"); }), PathNotFound);
    QFile::remove(Host("c/KD/NEW/inside"));
    dos.RmDir("C:\\kd\\new");
    EXPECT_FALSE(Exists("c/KD/NEW"));
}

TEST_F(FilesTest, MkDirOnAReadOnlyMediumIs75) {
    if (!MountAt("cd", "tmpfs", "size=64k"))
        GTEST_SKIP() << "cannot mount a file system here";
    // The file system is mounted writable by MountAt, which also notes it for unmounting, and only
    // then turned read-only.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(Host("cd")).constData(), "tmpfs",
                      MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    dos.MapDrive('R', Host("cd"));
    EXPECT_EQ(ErrorOf([&] { dos.MkDir("R:\\NEW"); }), PathFileAccessError);
    // On the same medium a copy reports another error than MkDir does.
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", "R:\\X"); }), PermissionDenied);
}

TEST_F(FilesTest, NameRenames) {
    MakeFile("c/KD/other.txt");
    // OTHER.TXT meets other.txt although the case differs, and Name does not replace an existing
    // file.
    EXPECT_EQ(ErrorOf([&] { dos.Name("C:\\KD\\PRINTERS.ADJ", "C:\\KD\\OTHER.TXT"); }),
              FileAlreadyExists);
    EXPECT_EQ(ErrorOf([&] { dos.Name("C:\\KD\\MISSING", "C:\\KD\\X"); }), FileNotFound);
    dos.Name("C:\\KD\\PRINTERS.ADJ", "C:\\KD\\PRINTERS.OLD");
    EXPECT_EQ(HostNames("c/KD"), QStringList({"PRINTERS.OLD", "other.txt"}));
    // Here the name found at the target is the source itself, so a change of case alone is
    // allowed.
    dos.Name("C:\\KD\\other.txt", "C:\\KD\\OTHER.TXT");
    EXPECT_EQ(HostNames("c/KD"), QStringList({"OTHER.TXT", "PRINTERS.OLD"}));
    EXPECT_EQ(dos.List("C:\\KD\\*.*"), QStringList({"OTHER.TXT", "PRINTERS.OLD"}));
}

} // namespace

namespace {

// A name another program makes in the target folder behind the listing's back
// (within the folder's timestamp tick: its time is set back here) is met by the
// copy's link, which never replaces a name the listing lacked: the copy is then
// made as one over a standing file, with that one's checks, and told again.
TEST_F(FilesTest, ACopyMeetsANameMadeBehindTheListingAsAStandingFile) {
    struct Row {
        bool readOnly;
        int error;
        QByteArray left;
        std::vector<std::pair<bool, bool>> told; // (existed, again) of each telling
    };
    // Both rows are told first of a new file, then again of an existing one. Only then do they
    // part: the writable file is replaced, the read-only one refuses and keeps its contents.
    const std::vector<Row> rows = {
        {false, 0, "short", {{false, false}, {true, true}}},
        {true, PermissionDenied, "another's", {{false, false}, {true, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.readOnly ? "read-only" : "writable");
        MakeFolder(row.readOnly ? "c/RO" : "c/RW");
        const QString folder = row.readOnly ? "c/RO" : "c/RW";
        const QString dosFolder = row.readOnly ? "C:\\RO\\" : "C:\\RW\\";
        // The folder listed and changed by the layer: its listing is fresh.
        dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", dosFolder + "FIRST.ADJ");
        // Taken before the other file is made, since making it moves the folder's time.
        const struct stat listed = StatOf(folder);
        MakeFile(folder + "/NEW.ADJ", "another's");
        if (row.readOnly) {
            ASSERT_EQ(::chmod(QFile::encodeName(Host(folder + "/NEW.ADJ")).constData(), 0444), 0);
        }
        // Puts back the times to the nanosecond. SetMtime would not do, as it drops the fraction
        // and the folder would look changed.
        timespec times[2] = {listed.st_atim, listed.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Host(folder)).constData(), times, 0), 0);
        std::vector<std::pair<bool, bool>> told;
        dos.WatchFileWrites(
            [&](const QString&, bool existed, bool again) { told.emplace_back(existed, again); });
        int error = 0;
        try {
            dos.FileCopy("D:\\MEDIA\\PRINTERS.ADJ", dosFolder + "NEW.ADJ");
        } catch (const DosError& e) {
            error = e.number();
        }
        // The watcher holds a reference to told, which ends with this round, so it must be removed
        // first. The catch above makes sure a refused copy gets here too.
        dos.WatchFileWrites(nullptr);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(Contents(folder + "/NEW.ADJ"), row.left);
        EXPECT_EQ(told, row.told);
        EXPECT_EQ(HostNames(folder), QStringList({"FIRST.ADJ", "NEW.ADJ"})); // nothing beside
    }
}

} // namespace
