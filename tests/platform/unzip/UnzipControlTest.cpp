// SPDX-License-Identifier: GPL-3.0-or-later
// The unzip control on real archives built in the test: what the first pass
// accepts, and what an unpack leaves in the destination.
#include "platform/unzip/UnzipControl.h"
#include "ZipBuilder.h"
#include "platform/dos/Dos.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using unzip::UnzipControl;

namespace {

// Runs the control through its numbered properties on archives built in a temporary folder that is
// mapped as drive C. A test writes A.ZIP, may damage its bytes or put something in the
// destination, and then calls FirstPass or Unpack, which set the inputs, start the action through
// property 34 and return the status. The callbacks collect written files, refusals, percentages
// and member texts in the fixture. Those lists are not cleared between two runs in one test, so
// their sizes count both runs. Tree and ReadHostFile then look at the host's disk directly, past
// the control.
class UnzipTest : public ::testing::Test {
  protected:
    QTemporaryDir root;
    dos::Dos dos;
    UnzipControl control{dos};
    std::vector<std::pair<QString, int>> written;
    std::vector<std::pair<QString, QString>> refused;
    std::vector<int32_t> percents;
    QStringList memberTexts;

    // Makes the folder for drive C, with its lower-case "out", before the drive is mapped to it.
    // The tests name the destination as C:\OUT\, so every unpack also relies on lookup that
    // ignores case.
    void SetUp() override {
        QDir(root.path()).mkpath("c/out");
        dos.MapDrive('C', host(""));
        dos.ChDrive("C:");
        control.OnFileWritten = [this](const QString& p, int e) { written.emplace_back(p, e); };
        control.OnRefused = [this](const QString& a, const QString& r) {
            refused.emplace_back(a, r);
        };
        control.OnEvent9 = [this](const QString&, int32_t p, int32_t) { percents.push_back(p); };
        control.OnEvent10 = [this](const QString& t, int32_t, int32_t) { memberTexts << t; };
    }
    QString host(const QString& rel) const { return root.path() + "/c/" + rel; }
    QString archive() const { return host("A.ZIP"); }

    int16_t Status() const { return control.GetProperty(unzip::StatusProperty).value<int16_t>(); }
    // Clears the destination in property 4, so this pass judges the archive alone. Action 1 is set
    // last because it runs on the values set before it, and the status can be read as soon as
    // SetProperty returns. A test whose check needs a destination sets the properties itself, as
    // the one for links on disk does.
    int16_t FirstPass(const QString& dosArchive = "C:\\A.ZIP") {
        control.SetProperty(34, QVariant::fromValue<int16_t>(0));
        control.SetProperty(4, QString());
        control.SetProperty(1, dosArchive);
        control.SetProperty(34, QVariant::fromValue<int16_t>(1));
        return Status();
    }
    // Sets every input again, so it works with or without a FirstPass before it and is not
    // affected by the destination that FirstPass cleared. Action 8 must come last, since it starts
    // the unpack with the values present at that moment.
    int16_t Unpack(const QString& dest = "C:\\OUT\\", const QString& pattern = "*.*") {
        control.SetProperty(1, QString("C:\\A.ZIP"));
        control.SetProperty(4, dest);
        control.SetProperty(2, pattern);
        control.SetProperty(23, QVariant::fromValue<int32_t>(1));
        control.SetProperty(34, QVariant::fromValue<int16_t>(8));
        return Status();
    }
    // Every entry below a host folder, folders marked with a trailing "/".
    QStringList Tree(const QString& hostFolder) const {
        QStringList out;
        QDirIterator it(hostFolder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString rel = QDir(hostFolder).relativeFilePath(it.filePath());
            // QFileInfo::isDir follows links, so without the second test a link to a folder would
            // be listed as a folder. A link is listed by its bare name instead.
            out << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? rel + "/" : rel);
        }
        // The iterator gives no fixed order. Sorting goes by character code, so upper case comes
        // before lower case: "Sub/" stands before "data/" in the expected lists.
        out.sort();
        return out;
    }
};

time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

TEST_F(UnzipTest, SoundArchiveLandsInExistingFoldersOfAnyCase) {
    QDir().mkpath(host("out/data"));
    WriteHostFile(host("out/data/x.dat"), "old");
    // Zip dates in DOS form count in steps of two seconds, so the test uses an even second, 20,
    // that comes back unchanged.
    const time_t stamp = LocalTime(2005, 2, 1, 12, 30, 20);
    WriteZip(archive(), {{"DATA/X.DAT", "new x", false, false, ZIP_FL_ENC_UTF_8, stamp},
                         {"data/y.dat", "y", true},
                         {"Readme", "no extension"},
                         {"Sub\\Deep\\z.txt", "backslashes"},
                         {"Empty/", {}, false, true}});
    ASSERT_EQ(FirstPass(), 0) << control.LastReason().toStdString();
    ASSERT_EQ(Unpack(), 0) << control.LastReason().toStdString();
    EXPECT_EQ(Tree(host("out")),
              QStringList({"Empty/", "Readme", "Sub/", "Sub/Deep/", "Sub/Deep/z.txt", "data/",
                           "data/x.dat", "data/y.dat"}));
    EXPECT_EQ(ReadHostFile(host("out/data/x.dat")), "new x");
    EXPECT_EQ(ReadHostFile(host("out/Readme")), "no extension");
    EXPECT_EQ(QFileInfo(host("out/data/x.dat")).lastModified().toSecsSinceEpoch(), stamp);
    // Five members but four reports: the folder entry "Empty/" is not reported as a written file.
    ASSERT_EQ(written.size(), 4u);
    // The reported path keeps the archive's spelling, DATA\X.DAT, while the file on disk keeps the
    // spelling it had, data/x.dat.
    EXPECT_EQ(written[0].first, "C:\\OUT\\DATA\\X.DAT");
    EXPECT_EQ(written[0].second, 0);
    EXPECT_TRUE(refused.empty());
}

TEST_F(UnzipTest, ModesFromTheArchiveAreNotApplied) {
    WriteZip(archive(), {{"run.exe", "MZ", false, false, ZIP_FL_ENC_UTF_8, 0, S_IFREG | 06755}});
    ASSERT_EQ(Unpack(), 0);
    struct stat st;
    ASSERT_EQ(::stat(host("out/run.exe").toLocal8Bit().constData(), &st), 0);
    // The mask 07111 covers setuid, setgid, sticky and the three execute bits. The member carries
    // 06755, so applying its mode would leave some of them set.
    EXPECT_EQ(st.st_mode & 07111, 0u);
}

TEST_F(UnzipTest, ProgressEndsAtOneHundredAndNamesTheMembers) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 50; ++i)
        members.push_back(
            {QString("F%1.TXT").arg(i).toStdString(), QByteArray(2000, 'a' + i % 26)});
    WriteZip(archive(), members);
    ASSERT_EQ(Unpack(), 0);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // The percentages may repeat but must not fall, so a progress bar fed by them does not jump
    // back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.size(), members.size()); // throttled, not one per member
    EXPECT_TRUE(memberTexts.contains("F0.TXT"));
}

TEST_F(UnzipTest, EmptyArchivePassesAndWritesNothing) {
    WriteEmptyZip(archive());
    EXPECT_EQ(FirstPass(), 0) << control.LastReason().toStdString();
    EXPECT_EQ(Unpack(), 0);
    EXPECT_TRUE(Tree(host("out")).isEmpty());
    // Even with no members to count, the unpack reports progress and ends at 100, so a caller that
    // waits for 100 is not left hanging.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
}

class DamagedMemberTest : public UnzipTest, public ::testing::WithParamInterface<bool> {};

// A member whose data does not match its CRC never replaces the file on disk.
TEST_P(DamagedMemberTest, NeverReplacesAGoodFile) {
    // True stores the members as they are, false deflates them. The damaged byte then lies either
    // in the plain data, where the CRC shows it, or in the compressed stream.
    const bool stored = GetParam();
    const QByteArray payload = QByteArray("0123456789abcdef").repeated(64);
    WriteZip(archive(), {{"good.txt", "fine", stored}, {"bad.txt", payload, stored}});
    QByteArray bytes = ReadHostFile(archive());
    // The second member's data starts after its local header (30 bytes + name).
    const qsizetype second = bytes.indexOf("PK\x03\x04", 4);
    ASSERT_GT(second, 0);
    // 30 bytes of fixed header and the 7 letters of "bad.txt" lead to the data, and 20 more go
    // inside it. XOR with a value other than zero is certain to change the byte.
    bytes[second + 30 + 7 + 20] = char(bytes[second + 30 + 7 + 20] ^ 0x55);
    WriteHostFile(archive(), bytes);
    WriteHostFile(host("out/bad.txt"), "keep me");

    EXPECT_EQ(FirstPass(), 0); // the directory is sound; the data is checked while unpacking
    EXPECT_EQ(Unpack(), unzip::StatusMemberFailed);
    EXPECT_EQ(ReadHostFile(host("out/bad.txt")), "keep me");
    EXPECT_EQ(ReadHostFile(host("out/good.txt")), "fine");
    EXPECT_EQ(Tree(host("out")), QStringList({"bad.txt", "good.txt"})); // no leftovers
    // The damaged member is still reported, with an error other than 0, so the caller hears of
    // both files.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[1].second, 0);
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, DamagedMemberTest, ::testing::Bool());

// Members are inflated ahead on worker threads; what the caller sees keeps the
// archive's order: every file reported once, the member texts in order, a
// damaged member failing alone among many.
TEST_F(UnzipTest, ManyMembersKeepTheirOrderAroundADamagedOne) {
    std::vector<ZipMember> members;
    QStringList names;
    for (int i = 0; i < 120; ++i) {
        const std::string name = "D" + std::to_string(i % 7) + "/F" + std::to_string(i) + ".TXT";
        // The modulo binds before the sum, so sizes run from 3000 bytes up and differ between
        // neighbours: member 1 has 3997 bytes, member 119 has 3000 + 48643. Uneven sizes let
        // members finish out of turn on the worker threads. Each fifth member is stored, the rest
        // are deflated.
        members.push_back(
            {name, QByteArray(3000 + i * 997 % 70000, char('a' + i % 26)), i % 5 == 0});
        // The control reports paths with backslashes, so the expected names are kept in that form
        // and turned back for reading from the host.
        names << QString::fromStdString(name).replace('/', '\\');
    }
    // 60 is a multiple of 5, so this member is stored and the byte changed below is plain data.
    // The new text must be set before WriteZip computes the CRC.
    members[60].data = QByteArray("0123456789abcdef").repeated(256);
    WriteZip(archive(), members);
    QByteArray bytes = ReadHostFile(archive());
    const QByteArray header = "PK\x03\x04";
    // The first search starts at 0 and each later one a byte past the last hit, so after 61
    // searches this is the offset of the local header of member 60.
    qsizetype at = 0;
    for (int i = 0; i <= 60; ++i)
        at = bytes.indexOf(header, at + (i ? 1 : 0));
    ASSERT_GT(at, 0);
    // The name D4/F60.TXT has 10 characters, so the changed byte lies 30 + 10 + 20 = 60 bytes
    // after the start of the header.
    const qsizetype data = at + 30 + qsizetype(members[60].name.size()) + 20;
    bytes[data] = char(bytes[data] ^ 0x55);
    WriteHostFile(archive(), bytes);
    std::vector<int> pumpedFrom;
    const std::thread::id gui = std::this_thread::get_id();
    // This replaces the handler from SetUp, so it has to fill memberTexts itself. It also notes
    // whether each call came on the thread that started the unpack.
    control.OnEvent10 = [&](const QString& t, int32_t, int32_t) {
        memberTexts << t;
        pumpedFrom.push_back(std::this_thread::get_id() == gui);
    };

    EXPECT_EQ(Unpack(), unzip::StatusMemberFailed);
    ASSERT_EQ(written.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(written[i].first, "C:\\OUT\\" + names[qsizetype(i)]) << i;
        // The error must be set for member 60 and for no other, so one bad member neither stops
        // nor spoils those after it.
        EXPECT_EQ(written[i].second != 0, i == 60) << i;
        if (i != 60) {
            const QString hostName = QString(names[qsizetype(i)]).replace('\\', '/');
            EXPECT_EQ(ReadHostFile(host("out/" + hostName)), members[i].data) << i;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(host("out/D4/F60.TXT")));
    qsizetype last = -1;
    for (const QString& t : memberTexts) {
        const qsizetype index = names.indexOf(t);
        // Equal indexes pass, so a member may be named more than once, but a text for an earlier
        // member after a later one fails.
        ASSERT_GE(index, last) << t.toStdString();
        last = index;
    }
    // Workers may inflate, but the callback has to run on the caller's own thread, where a handler
    // may touch the user interface.
    EXPECT_TRUE(std::all_of(pumpedFrom.begin(), pumpedFrom.end(), [](int b) { return b; }));
}

// Members made ahead hold room on the disk before their turn: a disk that
// refuses one ahead takes, at their turns, the same members that it takes
// when each is written at its turn, and the rest fail as they would have.
TEST_F(UnzipTest, AFullDiskTakesTheSameMembersAsOneByOne) {
    const QString out = host("out");
    // Mounting needs rights that a normal test run may lack, so the test is skipped then. Twelve
    // files of 2000 bytes stay far below 1 MB, which leaves the six inodes as the limit that is
    // reached.
    if (::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, "size=1m,nr_inodes=6") !=
        0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::vector<ZipMember> members;
    for (int i = 0; i < 12; ++i)
        members.push_back({"F" + std::to_string(i) + ".TXT", QByteArray(2000, char('a' + i))});
    WriteZip(archive(), members);
    // Status and tree are taken while the tmpfs is mounted, since its files vanish with it. The
    // checks wait until after the unmount: a failing ASSERT returns at once and would leave the
    // mount behind.
    const int16_t status = Unpack();
    const QStringList tree = Tree(out);
    ::umount(QFile::encodeName(out).constData());
    EXPECT_EQ(status, unzip::StatusMemberFailed);
    // The folder takes one inode; five files fit.
    ASSERT_EQ(written.size(), members.size());
    // The names F0.TXT to F4.TXT are in sorted order already, so this list can be compared with
    // the sorted tree.
    QStringList fitted;
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(written[i].second == 0, i < 5) << i;
        if (i < 5)
            fitted << QString::fromStdString(members[i].name);
    }
    EXPECT_EQ(tree, fitted);
}

// Members are made ahead in the destination's own file system; a member whose
// folder is another file system (a mount inside the destination) is written
// there at its turn.
TEST_F(UnzipTest, AMemberInAFolderOnAnotherFileSystemIsWrittenThere) {
    const QString mounted = host("out/SUB");
    QDir().mkpath(mounted);
    // The mount comes after its folder is made and before the unpack, so SUB already lies on
    // another file system when B.TXT is due. A rename cannot cross from one file system to
    // another, so a file made ahead beside A.TXT could not simply be moved there.
    if (::mount("tmpfs", QFile::encodeName(mounted).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    WriteZip(archive(),
             {{"A.TXT", "here"}, {"SUB/B.TXT", QByteArray(5000, 'b')}, {"C.TXT", "too"}});
    const int16_t status = Unpack();
    // Read before the unmount, because B.TXT lives in the tmpfs and is gone afterwards. A.TXT and
    // C.TXT lie outside it and can be read later.
    const QByteArray b = ReadHostFile(host("out/SUB/B.TXT"));
    ::umount(QFile::encodeName(mounted).constData());
    EXPECT_EQ(status, 0) << control.LastReason().toStdString();
    EXPECT_EQ(b, QByteArray(5000, 'b'));
    EXPECT_EQ(ReadHostFile(host("out/A.TXT")), "here");
    EXPECT_EQ(ReadHostFile(host("out/C.TXT")), "too");
}

// A member that fails leaves no folder chain of its own; folders that were
// there, or that another member needs, stay.
TEST_F(UnzipTest, AFailedMemberTakesItsOwnFoldersAway) {
    const QByteArray payload = QByteArray("0123456789abcdef").repeated(64);
    const std::string deep = "NEW/DEEPER/BAD.TXT";
    WriteZip(archive(), {{"KEEP/GOOD.TXT", "fine", true}, {deep, payload, true}});
    QByteArray bytes = ReadHostFile(archive());
    const qsizetype second = bytes.indexOf("PK\x03\x04", 4);
    ASSERT_GT(second, 0);
    // The name has 18 characters, so the data starts 48 bytes after the header, and the byte
    // changed is the 21st of the stored payload.
    const qsizetype data = second + 30 + static_cast<qsizetype>(deep.size()) + 20;
    bytes[data] = char(bytes[data] ^ 0x55);
    WriteHostFile(archive(), bytes);
    // The existing "new" serves as the member's NEW because case is ignored. Only DEEPER is made
    // for the bad member, and only DEEPER may be removed again.
    QDir().mkpath(host("out/new")); // there before: it stays

    std::vector<std::pair<QString, int>> folders;
    control.OnFolderMade = [&](const QString& p, int e) { folders.emplace_back(p, e); };
    EXPECT_EQ(FirstPass(), 0);
    EXPECT_EQ(Unpack(), unzip::StatusMemberFailed);
    EXPECT_EQ(Tree(host("out")), QStringList({"KEEP/", "KEEP/GOOD.TXT", "new/"}));
    // Only the folders that stay are reported as made.
    EXPECT_EQ(folders, (std::vector<std::pair<QString, int>>{{"C:\\OUT\\KEEP", 0}}));
}

// A member deeper than the host's paths can go fails at once, with nothing made
// for it; the archive's other members are written.
TEST_F(UnzipTest, AMemberTooDeepForTheHostFailsWithNothingMade) {
    std::string deep;
    // 2100 times "d/" gives 4200 characters, more than the 4096 that Linux allows for a path.
    for (int i = 0; i < 2100; ++i)
        deep += "d/";
    WriteZip(archive(), {{deep + "F.TXT", "deep"}, {"TOP.TXT", "top"}});
    // The first pass accepts the archive; the depth makes the member fail only when it is
    // unpacked, and then the other member is still written.
    EXPECT_EQ(FirstPass(), 0);
    EXPECT_EQ(Unpack(), unzip::StatusMemberFailed);
    EXPECT_EQ(Tree(host("out")), QStringList({"TOP.TXT"}));
    EXPECT_EQ(ReadHostFile(host("out/TOP.TXT")), "top"); // its own data, not the deep one's
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].second, 52);
    EXPECT_EQ(written[1].second, 0);
}

// Deep nesting within the host's limit unpacks, level by level.
TEST_F(UnzipTest, AMemberAThousandFoldersDeepUnpacks) {
    std::string deep;
    // 2000 characters of folders, about half of the Linux path limit, which leaves room for the
    // temporary folder in front.
    for (int i = 0; i < 1000; ++i)
        deep += "d/";
    WriteZip(archive(), {{deep + "F.TXT", "deep"}});
    EXPECT_EQ(FirstPass(), 0);
    EXPECT_EQ(Unpack(), 0);
    EXPECT_EQ(ReadHostFile(host("out/") + QString::fromStdString(deep) + "F.TXT"), "deep");
}

// The record the copy pass holds open is not replaced by a member of its name:
// that member fails as a file in use does, the others are written.
TEST_F(UnzipTest, AMemberNamedLikeAFileHeldOpenForWritingFails) {
    // Opened through the same Dos object that the control was given, and spelled in another case
    // than the member, so the clash has to be found without regard to case.
    auto record = dos.Open("C:\\OUT\\UDListLast.txt", dos::OpenMode::Output);
    record->WriteLine("last updates");
    WriteZip(archive(), {{"udlistlast.txt", "foreign records"}, {"X.DAT", "x"}});
    EXPECT_EQ(FirstPass(), 0);
    EXPECT_EQ(Unpack(), unzip::StatusMemberFailed);
    // Writing goes on after the unpack to show that the handle still belongs to the file in the
    // folder. Had the member replaced it, this line would go to a file that no longer has a name,
    // and the read below would find the foreign records.
    record->WriteLine("-");
    record->Close();
    EXPECT_EQ(ReadHostFile(host("out/UDListLast.txt")), "last updates\r\n-\r\n");
    EXPECT_EQ(ReadHostFile(host("out/X.DAT")), "x");
    EXPECT_EQ(Tree(host("out")), QStringList({"UDListLast.txt", "X.DAT"}));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::make_pair(QString("C:\\OUT\\udlistlast.txt"), 70));
    EXPECT_EQ(written[1].second, 0);
}

TEST_F(UnzipTest, TruncatedArchiveFailsTheFirstPass) {
    WriteZip(archive(), {{"a.txt", QByteArray(5000, 'a')}, {"b.txt", "b"}});
    const QByteArray bytes = ReadHostFile(archive());
    // Without a comment the end record is 22 bytes long, so cutting 30 removes it whole along with
    // the last 8 bytes of the central directory.
    WriteHostFile(archive(), bytes.left(bytes.size() - 30));
    EXPECT_NE(FirstPass(), 0);
    EXPECT_NE(Unpack(), 0);
    EXPECT_TRUE(Tree(host("out")).isEmpty());
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0].first, "C:\\A.ZIP");
}

TEST_F(UnzipTest, MissingArchiveFailsTheFirstPass) {
    // Three ways to have no archive: a file that is not there, a name with a character DOS does
    // not allow, and a drive that is not mapped. Each adds one refusal, which makes the three
    // counted below.
    EXPECT_EQ(FirstPass("C:\\NONE.ZIP"), unzip::StatusNoArchive);
    EXPECT_EQ(FirstPass("C:\\BAD|NAME.ZIP"), unzip::StatusNoArchive);
    EXPECT_EQ(FirstPass("Q:\\A.ZIP"), unzip::StatusNoArchive);
    EXPECT_EQ(refused.size(), 3u);
}

TEST_F(UnzipTest, EncryptedArchiveIsRefused) {
    WriteHostFile(host("secret.txt"), "secret");
    // The zip builder for the tests has no encryption, so the zip tool makes this archive, and the
    // test is skipped where the tool is absent.
    const QString cmd = QString("cd '%1' && zip -q -P pw A.ZIP secret.txt").arg(host(""));
    if (std::system(cmd.toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "zip is not available";
    EXPECT_EQ(FirstPass(), unzip::StatusEncrypted);
    EXPECT_EQ(Unpack(), unzip::StatusEncrypted);
    EXPECT_TRUE(Tree(host("out")).isEmpty());
    // One refusal comes from the first pass and one from the unpack, which checks the archive
    // again by itself.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_TRUE(refused[0].second.contains("encrypted"));
}

// An imploded member (method 6, the DOS-era PKZIP's) has no reader here.
TEST_F(UnzipTest, UnsupportedMethodIsRefused) {
    WriteZip(archive(), {{"old.txt", "imploded once", true}});
    QByteArray bytes = ReadHostFile(archive());
    // The method is kept twice, at offset 8 of the local header and offset 10 of the central
    // entry, and both are changed so that they agree. One byte is enough because a stored member
    // has method 0, with both bytes zero.
    bytes[8] = 6; // local header
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    bytes[central + 10] = 6;
    WriteHostFile(archive(), bytes);
    EXPECT_EQ(FirstPass(), unzip::StatusUnsupportedMethod);
    EXPECT_TRUE(refused.back().second.contains("method 6"));
}

TEST_F(UnzipTest, SymbolicLinkMemberIsRefused) {
    WriteZip(archive(),
             {{"ok.txt", "ok"},
              {"link", "/etc/passwd", true, false, ZIP_FL_ENC_UTF_8, 0, S_IFLNK | 0777}});
    EXPECT_EQ(FirstPass(), unzip::StatusNotPlainMember);
    EXPECT_EQ(Unpack(), unzip::StatusNotPlainMember);
    // The plain member ok.txt comes first and is still not written: one refused member stops the
    // archive before anything reaches the disk.
    EXPECT_TRUE(Tree(host("out")).isEmpty());
}

TEST_F(UnzipTest, SymbolicLinkOnDiskIsNeverWrittenThrough) {
    QDir(root.path()).mkpath("elsewhere");
    // The link stands in the destination but leads to a folder outside drive C, so a write through
    // it would leave the drive.
    ASSERT_EQ(::symlink((root.path() + "/elsewhere").toLocal8Bit().constData(),
                        host("out/link").toLocal8Bit().constData()),
              0);
    // The first name uses the link as a folder, in another case; the second would put a file in
    // the place of the link itself.
    for (const char* name : {"LINK/x.txt", "link"}) {
        WriteZip(archive(), {{"ok.txt", "ok"}, {name, "through"}});
        // The properties are set by hand because FirstPass clears the destination, and the link
        // can only be found when the destination is known.
        control.SetProperty(4, QString("C:\\OUT\\"));
        control.SetProperty(1, QString("C:\\A.ZIP"));
        control.SetProperty(34, QVariant::fromValue<int16_t>(1));
        EXPECT_EQ(Status(), unzip::StatusOutsideDestination) << name;
        EXPECT_EQ(Unpack(), unzip::StatusOutsideDestination) << name;
        EXPECT_TRUE(Tree(root.path() + "/elsewhere").isEmpty());
        // The link is still there and ok.txt was not written. Tree does not walk into links, so
        // "link" is the only entry.
        EXPECT_EQ(Tree(host("out")), QStringList({"link"}));
    }
}

TEST_F(UnzipTest, ThingsInTheWayRefuseTheWholeArchive) {
    // DATA is a file where the second member needs a folder. It is removed again below, so that
    // the read-only file is then the only obstacle.
    WriteHostFile(host("out/DATA"), "a file");
    WriteZip(archive(), {{"ok.txt", "ok"}, {"data/x.dat", "x"}});
    EXPECT_EQ(Unpack(), unzip::StatusBlocked);
    EXPECT_EQ(Tree(host("out")), QStringList({"DATA"}));

    QFile::remove(host("out/DATA"));
    WriteHostFile(host("out/ro.txt"), "read-only");
    QFile(host("out/ro.txt")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    WriteZip(archive(), {{"ok.txt", "ok"}, {"RO.TXT", "replaced"}});
    EXPECT_EQ(Unpack(), unzip::StatusBlocked);
    EXPECT_EQ(ReadHostFile(host("out/ro.txt")), "read-only");
    EXPECT_FALSE(QFileInfo::exists(host("out/ok.txt")));
}

TEST_F(UnzipTest, NameThatIsFileAndFolderIsRefused) {
    // The names differ only in case, so on a DOS drive one name would have to be a file and a
    // folder at once.
    WriteZip(archive(), {{"Data", "file"}, {"DATA/x.txt", "x"}});
    EXPECT_EQ(FirstPass(), unzip::StatusUnsafeName);
}

// One name to refuse, with a word that the text of the refusal must contain, so a name refused
// under the wrong rule fails the test too.
struct UnsafeName {
    const char* name;
    const char* why;
};

class UnsafeNameTest : public UnzipTest, public ::testing::WithParamInterface<UnsafeName> {};

TEST_P(UnsafeNameTest, RefusesTheWholeArchive) {
    // libzip will not add a name with a control character: patch it in afterwards.
    const QByteArray name = GetParam().name;
    QByteArray placeholder = name;
    placeholder.replace('\x01', '~');
    WriteZip(archive(), {{"ok.txt", "ok"}, {placeholder.toStdString(), "payload"}});
    if (placeholder != name)
        WriteHostFile(archive(), ReadHostFile(archive()).replace(placeholder, name));
    EXPECT_EQ(FirstPass(), unzip::StatusUnsafeName);
    EXPECT_EQ(Unpack(), unzip::StatusUnsafeName);
    EXPECT_TRUE(Tree(host("out")).isEmpty());
    // Looks at the whole drive and not just the destination, because "../up.txt" would land beside
    // the archive.
    EXPECT_EQ(Tree(host("")), QStringList({"A.ZIP", "out/"}));
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(refused[0].second.contains(GetParam().why)) << refused[0].second.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, UnsafeNameTest,
    ::testing::Values(UnsafeName{"/etc/x.txt", "absolute"}, UnsafeName{"\\x.txt", "absolute"},
                      UnsafeName{"C:x.txt", "colon"}, UnsafeName{"d/a:b", "colon"},
                      UnsafeName{"../up.txt", "parent"}, UnsafeName{"a/../../up.txt", "parent"},
                      UnsafeName{"a\\..\\..\\up.txt", "parent"},
                      UnsafeName{"ctl\x01.txt", "control"}, UnsafeName{"tab\t.txt", "control"},
                      UnsafeName{"a<b", "reserved"}, UnsafeName{"a>b", "reserved"},
                      UnsafeName{"a\"b", "reserved"}, UnsafeName{"a|b", "reserved"},
                      UnsafeName{"a?b", "reserved"}, UnsafeName{"a*b", "reserved"},
                      UnsafeName{"dot.", "dot or blank"}, UnsafeName{"dir./x", "dot or blank"},
                      UnsafeName{"blank ", "dot or blank"}, UnsafeName{"CON", "device"},
                      UnsafeName{"con.txt", "device"}, UnsafeName{"PRN.DAT", "device"},
                      UnsafeName{"aux", "device"}, UnsafeName{"sub/NUL.x", "device"},
                      UnsafeName{"COM1", "device"}, UnsafeName{"com9.txt", "device"},
                      UnsafeName{"LPT1.x", "device"}, UnsafeName{"lpt9", "device"},
                      UnsafeName{"a//b", "empty"}, UnsafeName{".", "dot or blank"}));

TEST_F(UnzipTest, NamesAreDecodedAsTheFormatSays) {
    // Without the UTF-8 flag the bytes are CP437, even when they would read as UTF-8.
    WriteZip(archive(), {{"\x84rger.txt", "cp437", false, false, ZIP_FL_ENC_CP437},
                         {"\x8e"
                          "RGER2.TXT",
                          "cp437 upper", false, false, ZIP_FL_ENC_CP437},
                         {"Stra\xc3\x9f"
                          "e.txt",
                          "utf-8", false, false, ZIP_FL_ENC_UTF_8}});
    ASSERT_EQ(Unpack(), 0) << control.LastReason().toStdString();
    // The literals are split because a hex escape takes in every hex digit after it: "\x9f"
    // followed directly by "e" would be read as one escape.
    EXPECT_EQ(Tree(host("out")), QStringList({QString::fromUtf8("Stra\xc3\x9f"
                                                                "e.txt"),
                                              QString::fromUtf8("\xc3\x84RGER2.TXT"),
                                              QString::fromUtf8("\xc3\xa4rger.txt")}));
}

TEST_F(UnzipTest, FileSpecChoosesMembers) {
    // The pattern is compared with the last part of a name and ignores case, so *.DAT picks
    // sub/C.dat, and the folder it needs is made.
    WriteZip(archive(), {{"A.DAT", "a"}, {"b.txt", "b"}, {"sub/C.dat", "c"}, {"README", "r"}});
    ASSERT_EQ(Unpack("C:\\OUT\\", "*.DAT"), 0);
    EXPECT_EQ(Tree(host("out")), QStringList({"A.DAT", "sub/", "sub/C.dat"}));
}

TEST_F(UnzipTest, NoUnpackWithoutDestination) {
    WriteZip(archive(), {{"a.txt", "a"}});
    // An empty destination is fine for the first pass but not for an unpack, which must not fall
    // back to some current folder.
    EXPECT_EQ(Unpack(""), unzip::StatusBadDestination);
    EXPECT_EQ(Tree(host("")), QStringList({"A.ZIP", "out/"}));
}

TEST_F(UnzipTest, PropertiesKeepTheirTypes) {
    control.SetProperty(5, QVariant::fromValue<int16_t>(-1));
    control.SetProperty(3, QVariant::fromValue<int32_t>(-1));
    control.SetProperty(21, QString());
    // The type itself is compared, since QVariant would convert quietly and value() alone would
    // not show that a 16-bit property had become 32 bits wide.
    EXPECT_EQ(control.GetProperty(5).typeId(), QMetaType::Short);
    EXPECT_EQ(control.GetProperty(5).value<int16_t>(), -1);
    EXPECT_EQ(control.GetProperty(3).typeId(), QMetaType::Int);
    // Property 24 was not set in this test, so this is the type it has from the start.
    EXPECT_EQ(control.GetProperty(24).typeId(), QMetaType::Short);
    EXPECT_EQ(control.GetProperty(21).typeId(), QMetaType::QString);
    control.SetProperty(34, QVariant::fromValue<int16_t>(5));
    EXPECT_EQ(Status(), unzip::StatusUnknownAction);
}

// A small file system: the archive claims more than the drive holds.
TEST_F(UnzipTest, ArchiveLargerThanTheFreeSpaceIsRefused) {
    const QString small = root.path() + "/small";
    QDir().mkpath(small);
    if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    dos.MapDrive('E', small);
    // One MiB of equal bytes deflates to a small fraction of its size, so the archive fits on the
    // 256 KB drive while its content, 1048576 bytes against 262144, cannot.
    WriteZip(small + "/A.ZIP", {{"big.bin", QByteArray(1 << 20, '\0')}});
    control.SetProperty(1, QString("E:\\A.ZIP"));
    control.SetProperty(34, QVariant::fromValue<int16_t>(1));
    EXPECT_EQ(Status(), unzip::StatusNoSpace) << control.LastReason().toStdString();
    EXPECT_EQ(Tree(small), QStringList({"A.ZIP"}));
    ::umount(small.toLocal8Bit().constData());
}

} // namespace
