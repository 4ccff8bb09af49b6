// SPDX-License-Identifier: GPL-3.0-or-later
// The copy-error step on real faults: a target that cannot be replaced, a full
// drive, a target folder that is a file, a directory that cannot be listed.
#include "CopyMediaPassSupport.h"
#include "platform/dos/Dos.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

// Shows how much of a copy pass a fault costs: one file, one directory, or everything left once
// the free-space question is answered No. A test fills the temporary drives, scripts the message
// boxes with Answer, calls Run, and then compares the target files, the Recorded names, the target
// folders in List2 and the pump count, which stands for progress steps. The script must be set
// before Run, since an unanswered box fails the test. FullDiskTest moves C: to a nearly full tmpfs
// for its two passes.
TEST(CopyErrorStep, ReadOnlyHiddenTargetNamesTheFileAndGoesOn) {
    PassFixture f;
    f.p.put('A', "PROG.EXE", "new");
    f.p.put('A', "QQQ.TXT", "q");
    f.p.put('C', "VOKANDW/PROG.EXE", "old");
    // Read-only alone would not do: CopyAndRecord replaces a read-only target, and only with
    // Hidden added does the copy fail.
    f.p.dos.SetAttr("C:\\VOKANDW\\PROG.EXE", dos::ReadOnly | dos::Hidden);
    f.Answer("box OK title \"VokSetup\" text \"Error in copying file: PROG.EXE\"\n");
    f.Run();
    EXPECT_EQ(f.p.read('C', "VOKANDW/PROG.EXE"), "old");
    EXPECT_EQ(f.Recorded(), QStringList{"QQQ.TXT"}); // reopened for appending
    EXPECT_EQ(f.p.forms.PumpCount(), 2);             // the failed file still steps
}

// A file named DATA stands where the folder should go, so A:\DATA raises two boxes: one for the
// directory, one from the copy step with no file name. Its target never enters List2, and the pass
// goes on with ZED.
TEST(CopyErrorStep, TargetFolderThatIsAFileSkipsItsFiles) {
    PassFixture f;
    f.p.put('A', "DATA/X.TXT", "x");
    f.p.put('A', "ZED/Y.TXT", "y");
    f.p.put('C', "VOKANDW/DATA", "a file");
    f.Directories({"A:\\", "A:\\DATA", "A:\\ZED"});
    f.Answer("box OK title \"SETUP\" text \"Error While Attempting to Create Directories*\"\n"
             "box OK title \"VokSetup\" text \"Error in copying file: \"\n");
    f.Run();
    EXPECT_EQ(f.p.read('C', "VOKANDW/DATA"), "a file");
    EXPECT_EQ(f.Recorded(), QStringList{"Y.TXT"});
    QStringList list2;
    for (int i = 0; i < f.w().List2.ListCount(); ++i)
        list2 << f.w().List2.List(i);
    EXPECT_EQ(list2, QStringList({"C:\\VOKANDW\\", "C:\\VOKANDW\\ZED\\"}));
    EXPECT_EQ(f.p.forms.PumpCount(), 1); // X.TXT was not tried
}

TEST(CopyErrorStep, DirectoryThatCannotBeListedIsNeverTakenAsCopied) {
    PassFixture f;
    f.p.put('A', "LATER/Z.TXT", "z");
    // GONE is listed here but was never put on A:, so listing it fails. LATER after it shows that
    // the pass goes on.
    f.Directories({"A:\\", "A:\\GONE", "A:\\LATER"});
    f.Answer("box OK text \"Error in copying file: A:\\GONE\"\n");
    f.Run();
    QStringList list2;
    for (int i = 0; i < f.w().List2.ListCount(); ++i)
        list2 << f.w().List2.List(i);
    EXPECT_EQ(list2, QStringList({"C:\\VOKANDW\\", "C:\\VOKANDW\\LATER\\"}));
    EXPECT_FALSE(QFileInfo::exists(f.p.hostOf('C') + "/VOKANDW/GONE"));
    EXPECT_EQ(f.Recorded(), QStringList{"Z.TXT"});
}

TEST(CopyErrorStep, MediumRemovedMidPass) {
    PassFixture f;
    f.p.put('A', "F.TXT", "f");
    f.p.put('A', "SUB/G.TXT", "g");
    f.Directories({"A:\\", "A:\\SUB"});
    // The medium goes away after the root: A: becomes a drive without a medium.
    f.Answer("box OK text \"Error in copying file: A:\\SUB\"\n");
    // The hook pulls the medium while F.TXT is in hand and still hands the name on to the scripted
    // answers.
    f.p.forms.SetPumpHook([&](const QString& name) {
        if (name == "F.TXT")
            f.p.dos.MapDrive('A', f.p.root.path() + "/no-medium");
        f.p.answers.EventPumped(name);
    });
    f.Run();
    EXPECT_EQ(f.Recorded(), QStringList{"F.TXT"});
    EXPECT_EQ(f.w().List2.ListCount(), 1);
}

// C:\ on a small tmpfs, filled up to its last block; D:\ stays roomy.
class FullDiskTest : public ::testing::Test {
  protected:
    std::unique_ptr<PassFixture> f;
    QString mountPoint;
    void SetUp() override {
        f = std::make_unique<PassFixture>();
        mountPoint = f->p.root.path() + "/small";
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // The fixture made VOKANDW in the earlier C: folder; the fresh tmpfs is empty and needs
        // its own before C: is mapped to it.
        QDir().mkpath(mountPoint + "/VOKANDW");
        f->p.dos.MapDrive('C', mountPoint);
        f->recordHost = mountPoint + "/VOKANDW/UDListLast.txt";
        f->p.log.Open(f->p.root.path() + "/log.jsonl");
        // Leaves 4096 bytes, so the 20000 bytes of BIG.DAT cannot fit while the short record can.
        Fill(mountPoint + "/FILLER", 4096); // room for the record and nothing more
        f->p.put('A', "BIG.DAT", QByteArray(20000, 'b'));
        f->p.put('A', "CHLATER.DAT", "later"); // goes to D:, which has room
    }
    // Unmount first: the mount point lies below the fixture's temporary root, which goes away with
    // f.
    void TearDown() override {
        ::umount2(mountPoint.toLocal8Bit().constData(), MNT_DETACH);
        f.reset();
    }
    static void Fill(const QString& file, qint64 leave) {
        struct statvfs vfs;
        ::statvfs(QFileInfo(file).path().toLocal8Bit().constData(), &vfs);
        // Widened before multiplying. With 64 free blocks of 4096 bytes, avail is 262144 and Fill
        // writes 258048.
        const qint64 avail = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(avail - leave, 'f'));
    }
    QString Question() const {
        return "box Yes title \"Free Space\" text \"Free Space on C :  0*Continue = Yes*Do not "
               "continue installation = NO\"\n";
    }
    // The free-space question exactly as the install log recorded it.
    QString AskedText() const {
        QFile log(f->p.root.path() + "/log.jsonl");
        log.open(QIODevice::ReadOnly);
        while (!log.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(log.readLine()).object();
            if (o["title"].toString() == "Free Space")
                return o["text"].toString();
        }
        // Empty when the question was never asked, which fails the comparison in the caller.
        return QString();
    }
};

TEST_F(FullDiskTest, YesGoesOnAndTheLaterCopiesAreRecorded) {
    f->Answer("box OK text \"Error in copying file: BIG.DAT\"\n" + Question());
    f->Run();
    EXPECT_FALSE(QFileInfo::exists(mountPoint + "/VOKANDW/BIG.DAT"));
    EXPECT_EQ(f->p.read('D', "CHASSIS/CHLATER.DAT"), "later");
    EXPECT_EQ(f->Recorded(), QStringList{"CHLATER.DAT"});
    EXPECT_EQ(f->p.forms.PumpCount(), 2);
    // The scripted text has an asterisk at each line break, so only this comparison pins the
    // order, LF before CR, as in the fixture's LineBreak.
    EXPECT_EQ(AskedText(), QString("Free Space on C :  0") + QChar(10) + QChar(13) +
                               "Continue = Yes" + QChar(10) + QChar(13) +
                               "Do not continue installation = NO");
}

TEST_F(FullDiskTest, NoEndsThePassAtOnce) {
    QString answers = "box OK text \"Error in copying file: BIG.DAT\"\n" + Question();
    answers.replace("box Yes", "box No");
    f->Answer(answers);
    // A total well above the start makes a final fill of the bar show up in ProgressPos.
    f->s().ProgressTotal = 50;
    f->Run();
    EXPECT_FALSE(f->p.exists('D', "CHASSIS/CHLATER.DAT"));
    EXPECT_TRUE(QFileInfo::exists(f->recordHost));
    EXPECT_TRUE(f->Recorded().isEmpty());
    EXPECT_FALSE(f->s().UpdateRecord);
    EXPECT_EQ(f->s().ProgressPos, 1); // no step, not even the fill at the end
    EXPECT_EQ(f->p.forms.PumpCount(), 0);
}

} // namespace
