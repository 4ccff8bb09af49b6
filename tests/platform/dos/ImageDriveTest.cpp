// SPDX-License-Identifier: GPL-3.0-or-later
// A drive whose medium is a floppy image made by mkfs.fat and mtools: the same
// listings, attributes, times and copies as a folder's; every write refused.
#include "DosFixture.h"
#include "platform/dos/ContentHash.h"
#include "support/FloppyImages.h"

#include <QDateTime>
#include <QFileInfo>
#include <atomic>
#include <utime.h>

namespace {

using namespace dos;

// Builds a 1440 KB floppy image from a small host folder before each test, maps it as drive A: and
// checks what the DOS layer answers about it. The source folder src stays on the host, so what is
// copied from A: to the plain folder behind C: can be compared with the files it came from. Two
// tests rewrite the image's bytes on the host and map the drive again before asking about it.
class ImageDriveTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        // A skip in SetUp returns at once and keeps the test body from running, so no test meets a
        // drive without its image.
        if (!floppy::Tools())
            GTEST_SKIP() << "dosfstools and mtools are needed";
        image = Host("disk.img");
        MakeFolder("src/DATA");
        MakeFile("src/README.TXT", "Read me first\r\n");
        MakeFile("src/HIDDEN.SYS", "hidden");
        MakeFile("src/printers.adj", "printer adjustments\r\n");
        MakeFile("src/DATA/PARTS.DAT", QByteArray(5000, 'p'));
        MakeFile("src/DATA/LOCKED.DAT", "read-only");
        // The names run from F00.DAT to F11.DAT, sized 700 to 711 bytes and filled with 'a' to
        // 'l', so a copy put under the wrong name differs in both length and content.
        for (int i = 0; i < 12; ++i)
            MakeFile(QString("src/DATA/F%1.DAT").arg(i, 2, 10, QChar('0')),
                     QByteArray(700 + i, char('a' + i)));
        // Stamped after the file is written, as writing would move the time, and before CopyIn
        // takes it along. FAT keeps modification times in steps of two seconds, so the even 8
        // comes back exactly.
        Stamp("src/README.TXT", QDateTime(QDate(1996, 5, 17), QTime(14, 30, 8)));
        QString log;
        ASSERT_TRUE(floppy::Format(image, 1440, "VOKDISK1", &log)) << log.toStdString();
        ASSERT_TRUE(floppy::CopyIn(image, Host("src"), &log)) << log.toStdString();
        // Attributes are set on files inside the image, so this has to follow CopyIn; mapping
        // comes last, when the image is complete.
        ASSERT_TRUE(floppy::Attrib(image, {"+h", "+s"}, "/HIDDEN.SYS", &log));
        ASSERT_TRUE(floppy::Attrib(image, {"+r"}, "/DATA/LOCKED.DAT", &log));
        dos.MapDrive('A', image);
        ASSERT_TRUE(dos.IsImageDrive('A')) << dos.ImageProblem('A').toStdString();
    }

    // Takes the time as whole seconds, since utimbuf holds no fraction. It returns void because a
    // fatal gtest assertion leaves the function without a value.
    void Stamp(const QString& relative, const QDateTime& when) {
        struct utimbuf times;
        times.actime = times.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
        ASSERT_EQ(::utime(QFile::encodeName(Host(relative)).constData(), &times), 0);
    }

    QString image;
};

TEST_F(ImageDriveTest, ListsAsAFolderWithTheSameNamesAndAttributes) {
    EXPECT_TRUE(dos.DriveReady('A'));
    // The order ignores case: printers.adj comes before README.TXT because P precedes R, although
    // a lower-case p has the higher character code.
    EXPECT_EQ(dos.List("A:\\*.*"), (QStringList{"printers.adj", "README.TXT"}));
    EXPECT_EQ(dos.List("A:\\*.*", Directory | Hidden | System),
              (QStringList{"DATA", "HIDDEN.SYS", "printers.adj", "README.TXT"}));
    EXPECT_EQ(dos.List("a:\\data\\P*.*"), QStringList{"PARTS.DAT"});
    // The dot entries lead the fourteen files of DATA, so the first three names show both them and
    // the start of the sorted files.
    EXPECT_EQ(dos.List("A:\\DATA\\", Directory).mid(0, 3), (QStringList{".", "..", "F00.DAT"}));
    EXPECT_EQ(dos.GetAttr("A:\\HIDDEN.SYS") & (Hidden | System), Hidden | System);
    EXPECT_EQ(dos.GetAttr("A:\\DATA\\LOCKED.DAT") & ReadOnly, ReadOnly);
    EXPECT_EQ(dos.GetAttr("A:\\DATA") & Directory, Directory);
    EXPECT_EQ(dos.FileLen("A:\\DATA\\PARTS.DAT"), 5000);
    EXPECT_EQ(dos.FileDateTime("A:\\README.TXT"), QDateTime(QDate(1996, 5, 17), QTime(14, 30, 8)));
    EXPECT_EQ(dos.OnDiskPath("a:\\PRINTERS.ADJ"), "A:\\printers.adj");
    // Only the last part is missing here, which gives FileNotFound; in the next line the folder is
    // missing too, which gives PathNotFound.
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("A:\\NONE.TXT"); }), FileNotFound);
    EXPECT_EQ(ErrorOf([&] { dos.GetAttr("A:\\NONE\\X.TXT"); }), PathNotFound);
    dos.ChDrive("A:");
    dos.ChDir("A:\\DATA");
    EXPECT_EQ(dos.CurDir('A'), "A:\\DATA");
    // A bare name resolves on A: only because both calls above were made: ChDir sets the drive's
    // directory but does not make it the current drive.
    EXPECT_EQ(dos.FileLen("PARTS.DAT"), 5000);
    EXPECT_FALSE(dos.IdentityOf("A:\\") == dos.IdentityOf("A:\\DATA"));
    EXPECT_TRUE(dos.IdentityOf("A:\\DATA").folder);
}

TEST_F(ImageDriveTest, EveryWriteIsRefusedAsOnAReadOnlyMedium) {
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"MkDir", [&] { dos.MkDir("A:\\NEW"); }},
        {"RmDir", [&] { dos.RmDir("A:\\DATA"); }},
        {"SetAttr", [&] { dos.SetAttr("A:\\README.TXT", Normal); }},
        {"Kill", [&] { dos.Kill("A:\\README.TXT"); }},
        {"Kill *", [&] { dos.Kill("A:\\*.*"); }},
        {"Name", [&] { dos.Name("A:\\README.TXT", "A:\\READ.TXT"); }},
        {"Name onto", [&] { dos.Name("C:\\X", "A:\\X"); }},
        {"Output", [&] { dos.Open("A:\\NEW.TXT", OpenMode::Output); }},
        {"Append", [&] { dos.Open("A:\\README.TXT", OpenMode::Append); }},
        {"replace", [&] { dos.Open("A:\\README.TXT", OpenMode::Output, true); }},
        {"copy onto", [&] { dos.FileCopy("A:\\README.TXT", "A:\\COPY.TXT"); }},
        {"HostPath", [&] { dos.HostPath("A:\\README.TXT"); }},
    };
    // The source of the "Name onto" row has to exist, so that the refusal comes from the target on
    // A: and not from a missing file. The rows are lambdas and run only in the loop below.
    MakeFile("c/X");
    const QByteArray before = floppy::Read(image);
    for (const auto& [what, write] : writes)
        EXPECT_EQ(ErrorOf(write), PermissionDenied) << what;
    // Comparing the whole image also catches a call that reports the error after having changed
    // something.
    EXPECT_EQ(floppy::Read(image), before);
    DiskFreeSpace space;
    ASSERT_TRUE(dos.GetDiskFreeSpace("A:\\", space));
    // The files take up only a small part of the 1440 KB, yet no cluster counts as free on a
    // medium that takes no writes.
    EXPECT_EQ(space.freeClusters, 0u);
}

TEST_F(ImageDriveTest, CopiesKeepBytesTimeAndAttributesAlsoWhenMadeAhead) {
    MakeFolder("c/VOK");
    Dos::CopySpellings onDisk;
    // The source is typed in capitals; onDisk receives the spelling held in the image, and the
    // return value is the time given to the copy, which is checked against both drives below.
    const QDateTime kept = dos.FileCopy("A:\\PRINTERS.ADJ", "C:\\VOK\\printers.adj", onDisk);
    EXPECT_EQ(onDisk.source, "A:\\printers.adj");
    EXPECT_EQ(Contents("c/VOK/printers.adj"), "printer adjustments\r\n");
    EXPECT_EQ(kept, dos.FileDateTime("A:\\printers.adj"));
    EXPECT_EQ(QFileInfo(Host("c/VOK/printers.adj")).lastModified(), kept);
    dos.FileCopy("A:\\HIDDEN.SYS", "C:\\VOK\\HIDDEN.SYS");
    if (UserXattrsWork()) {
        EXPECT_EQ(dos.GetAttr("C:\\VOK\\HIDDEN.SYS") & (Hidden | System), Hidden | System);
    }

    QStringList names = dos.List("A:\\DATA\\*.*");
    // Twelve numbered files plus PARTS.DAT and LOCKED.DAT; being read-only does not keep a file
    // out of a plain listing.
    ASSERT_EQ(names.size(), 14);
    // Each file's data is read once: the copy made ahead is the one put in place.
    std::atomic<int> copied{0};
    dos.SetCopyWatcher([&](const QString&) { ++copied; });
    dos.StartCopyAhead("A:\\DATA\\", names, "C:\\VOK\\");
    for (const QString& name : names)
        dos.FileCopy("A:\\DATA\\" + name, "C:\\VOK\\" + name);
    // Copying ahead is stopped before the watcher is cleared, and both before the test ends, since
    // the watcher holds a reference to the local counter.
    dos.StopCopyAhead();
    dos.SetCopyWatcher({});
    // Fourteen names must give fourteen calls; a file copied ahead and then again at its turn
    // would raise the count.
    EXPECT_EQ(copied, names.size());

    for (const QString& name : names) {
        EXPECT_EQ(Contents("c/VOK/" + name), Contents("src/DATA/" + name)) << name.toStdString();
        EXPECT_EQ(dos.FileDateTime("C:\\VOK\\" + name), dos.FileDateTime("A:\\DATA\\" + name));
    }
    EXPECT_EQ(dos.GetAttr("C:\\VOK\\LOCKED.DAT") & ReadOnly, ReadOnly);
    EXPECT_EQ(dos.GetAttr("C:\\VOK\\PARTS.DAT") & ReadOnly, 0);
    // The names looked for begin with a dot, so without QDir::Hidden leftover temporary files
    // would go unnoticed.
    QStringList left = QDir(Host("c/VOK")).entryList(QDir::Hidden | QDir::Files);
    EXPECT_EQ(left.filter(".~vok-").size(), 0);

    // The content hash is the one made while the bytes passed, at the file's
    // turn or ahead of it, as for a folder's copies: not read again.
    auto hashOf = [](const QByteArray& bytes) {
        ContentHash hash;
        hash.Update(bytes.constData(), static_cast<size_t>(bytes.size()));
        return QByteArray::fromStdString(hash.Hex());
    };
    // The first name was copied alone with nothing read ahead; the other two are the ends of the
    // batch, F00.DAT and PARTS.DAT.
    for (const QString& name : {QStringLiteral("printers.adj"), names.first(), names.last()}) {
        const QByteArray copiedBytes = Contents("c/VOK/" + name);
        QFile changed(Host("c/VOK/" + name));
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With the copy overwritten, a hash taken by reading the file now would be that of this
        // text. Only a hash remembered from the copy can match copiedBytes, which were read before
        // the change.
        changed.write("written behind the installer's back");
        changed.close();
        EXPECT_EQ(dos.ContentHashOf("C:\\VOK\\" + name), hashOf(copiedBytes)) << name.toStdString();
    }
}

TEST_F(ImageDriveTest, TextFilesAreReadFromTheImage) {
    auto file = dos.Open("A:\\README.TXT", OpenMode::Input);
    EXPECT_EQ(file->ReadLine(), "Read me first");
    // The closing CR LF ends the one line and does not start an empty second one.
    EXPECT_TRUE(file->AtEnd());
    EXPECT_EQ(ErrorOf([&] { dos.Open("A:\\NONE.TXT", OpenMode::Input); }), FileNotFound);
}

// A damaged file fails its copy and leaves nothing; a name DOS cannot hold is
// left out of the listing and named; an image changed during a copy is never
// put in place.
TEST_F(ImageDriveTest, DamageFailsTheFileAndNothingWrongIsPut) {
    QByteArray b = floppy::Read(image);
    // A FAT directory entry stores the name as eight characters padded with blanks and three of
    // extension, without the dot. Its size field is the four bytes at offset 28.
    const qsizetype parts = floppy::EntryOffset(b, "PARTS   DAT");
    ASSERT_GE(parts, 0);
    floppy::SetU32(b, parts + 28, 900000); // past its chain's end
    const qsizetype readme = floppy::EntryOffset(b, "README  TXT");
    // The third character of README becomes a star, which gives the name RE*DME.TXT expected
    // below.
    b[readme + 2] = '*';
    ASSERT_TRUE(floppy::Write(image, b));
    dos.MapDrive('A', image);
    MakeFolder("c/VOK");
    Dos::CopySpellings onDisk;
    // Caught by hand instead of through ErrorOf, because the reason text is checked along with the
    // number.
    try {
        dos.FileCopy("A:\\DATA\\PARTS.DAT", "C:\\VOK\\PARTS.DAT", onDisk);
        ADD_FAILURE() << "a damaged file was copied";
    } catch (const DosError& e) {
        EXPECT_EQ(e.number(), DeviceIOError);
        EXPECT_TRUE(e.reason().contains("past the end")) << e.reason().toStdString();
    }
    EXPECT_FALSE(Exists("c/VOK/PARTS.DAT"));
    EXPECT_EQ(dos.List("A:\\*.*"), QStringList{"printers.adj"});
    const auto left = dos.LeftOutOfListing("A:\\");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "RE*DME.TXT");

    // Runs during the copy and moves only the image's modification time, five seconds ahead so
    // that it surely differs. The bytes stay the same, so the changed time alone must stop the
    // copy.
    dos.SetCopyWatcher([&](const QString&) {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    });
    EXPECT_EQ(ErrorOf([&] { dos.FileCopy("A:\\printers.adj", "C:\\VOK\\printers.adj"); }),
              PermissionDenied);
    EXPECT_FALSE(Exists("c/VOK/printers.adj"));
}

TEST_F(ImageDriveTest, AnImageThatCannotBeOpenedIsADriveWithoutAMedium) {
    QByteArray b = floppy::Read(image);
    // 1474560 bytes become 1470464, fewer than the image's own boot sector declares.
    ASSERT_TRUE(floppy::Write(image, b.left(b.size() - 4096)));
    dos.MapDrive('A', image);
    EXPECT_FALSE(dos.IsImageDrive('A'));
    EXPECT_FALSE(dos.DriveReady('A'));
    EXPECT_TRUE(dos.ImageProblem('A').contains(image)) << dos.ImageProblem('A').toStdString();
    // The letter stays a drive, so the error is DiskNotReady and not the DeviceUnavailable of a
    // letter without one.
    EXPECT_EQ(ErrorOf([&] { dos.List("A:\\*.*"); }), DiskNotReady);
    QString why;
    EXPECT_FALSE(Dos::CheckImage(image, "IBM437", &why));
    EXPECT_TRUE(why.contains(image));
}

} // namespace
