// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"
#include "platform/text/Text.h"
#include <fcntl.h>

#include <unistd.h>

namespace {

using dos::Directory;
using dos::Hidden;
using dos::System;

// Checks which names a DOS listing shows, in which order, and what it says about those it leaves
// out. Each test starts from the same C: drive, which mixes plain names with some that DOS cannot
// hold, and asks either for a whole list or for one name at a time through Dir. Dir keeps its
// listing between calls, so a call with a pattern starts anew and the calls without one, like
// DirUpperName and DirIdentity, refer to the listing in hand. Later tests change the host between
// two listings and expect the second to show it.
class ListingTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        // A.TXT and a.txt differ only in case and both must be listed. The last five names hold
        // characters that DOS does not allow and must stay out of every listing.
        for (const char* name : {"b.txt", "A.TXT", "a.txt", "noext", ".hidden", "Ä.DAT", "Z.DAT",
                                 "bad:name", "star*", "back\\slash", "ctl\x01", "quo\"te"})
            MakeFile(QString("c/") + QString::fromUtf8(name));
        MakeFolder("c/Sub/Deeper");
        MakeFile("c/Sub/in.txt");
    }
    QStringList List(const char* pattern, uint16_t attributes = dos::Normal) {
        return dos.List(pattern, attributes);
    }
};

TEST_F(ListingTest, OrdersByUpperCasedNameAndSkipsWhatDosCannotName) {
    // Names are compared in capitals: b.txt comes before noext and Z.DAT, and Ä follows Z by its
    // character code. A.TXT and a.txt are equal in capitals and come in the order of their own
    // spelling.
    EXPECT_EQ(List("C:\\*.*"), QStringList({"A.TXT", "a.txt", "b.txt", "noext", "Z.DAT", "Ä.DAT"}));
    EXPECT_EQ(List("C:\\"), List("C:\\*.*"));
    // A bare drive letter means the drive's current directory, which is still the root here.
    EXPECT_EQ(List("C:"), List("C:\\*.*"));
    EXPECT_EQ(List("C:\\*.*", Directory),
              QStringList({"A.TXT", "a.txt", "b.txt", "noext", "Sub", "Z.DAT", "Ä.DAT"}));
}

TEST_F(ListingTest, MatchesDosPatterns) {
    struct Row {
        const char* pattern;
        uint16_t attributes;
        QStringList names;
    };
    // The pattern "*." matches only names without an extension, and "NOEXT.*" matches noext though
    // it has no dot. Hidden adds .hidden to the plain files instead of selecting it alone. A
    // missing folder, or a file used as one, gives an empty list and no error.
    const Row rows[] = {
        {"C:\\*.TXT", 0, {"A.TXT", "a.txt", "b.txt"}},
        {"C:\\?.txt", 0, {"A.TXT", "a.txt", "b.txt"}},
        {"c:\\b*", 0, {"b.txt"}},
        {"C:\\NOEXT.*", 0, {"noext"}},
        {"C:\\*.", 0, {"noext"}},
        {"C:\\*.", Directory, {"noext", "Sub"}},
        {"C:\\NOEXT", 0, {"noext"}},
        {"C:\\SUB", 0, {}},
        {"C:\\SUB", Directory, {"Sub"}},
        {"C:\\*", Hidden, {".hidden", "A.TXT", "a.txt", "b.txt", "noext", "Z.DAT", "Ä.DAT"}},
        {"C:\\ä.dat", 0, {"Ä.DAT"}},
        {"C:\\MISSING\\*.*", 0, {}},
        {"C:\\NOTHING.X", 0, {}},
        {"C:\\noext\\*.*", 0, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(List(row.pattern, row.attributes), row.names) << row.pattern;
}

TEST_F(ListingTest, GivesDotEntriesInSubdirectoriesOnly) {
    EXPECT_EQ(List("C:\\SUB\\*.*", Directory), QStringList({".", "..", "Deeper", "in.txt"}));
    EXPECT_EQ(List("C:\\Sub\\", Directory), QStringList({".", "..", "Deeper", "in.txt"}));
    EXPECT_EQ(List("C:\\SUB\\*.*"), QStringList({"in.txt"}));
    // Dot entries have to match the pattern like other names: asking for Directory does not bring
    // them in when the pattern is *.TXT.
    EXPECT_EQ(List("C:\\SUB\\*.TXT", Directory), QStringList({"in.txt"}));
    EXPECT_FALSE(List("C:\\*.*", Directory).contains("."));
    // Going up from the root stays at the root, which has no dot entries.
    EXPECT_FALSE(List("C:\\..\\*.*", Directory).contains(".."));
}

TEST_F(ListingTest, RaisesForBadNamesAndDrives) {
    EXPECT_EQ(ErrorOf([&] { List("Q:\\*.*"); }), dos::DeviceUnavailable);
    EXPECT_EQ(ErrorOf([&] { List("E:\\*.*"); }), dos::DiskNotReady);
    EXPECT_EQ(ErrorOf([&] { List("C:\\A<B"); }), dos::BadFileName);
    // Wildcards are accepted in the last part of a path only.
    EXPECT_EQ(ErrorOf([&] { List("C:\\*\\X"); }), dos::BadFileName);
}

TEST_F(ListingTest, DirYieldsOneNameAtATime) {
    EXPECT_EQ(dos.Dir("C:\\*.TXT"), "A.TXT");
    EXPECT_EQ(dos.Dir(), "a.txt");
    EXPECT_EQ(dos.Dir("C:\\SUB\\", Directory), "."); // a new listing ends the one before
    EXPECT_EQ(dos.Dir(), "..");
    EXPECT_EQ(dos.Dir(), "Deeper");
    EXPECT_EQ(dos.Dir(), "in.txt");
    EXPECT_EQ(dos.Dir(), "");
    // Asking again past the end gives the empty string once more and neither raises an error nor
    // starts over.
    EXPECT_EQ(dos.Dir(), "");
}

TEST_F(ListingTest, HidesByTheDosAttribute) {
    if (!UserXattrsWork())
        GTEST_SKIP() << "no user extended attributes here";
    MakeFile("c/hid.txt");
    MakeFile("c/sys.txt");
    MakeFile("c/both.txt");
    MakeFile("c/.shown");
    // The value 0x2 marks a file hidden and 0x4 marks it system, here each added to 0x20: 0x22 is
    // hidden, 0x24 system and 0x26 both.
    SetXattr("c/hid.txt", "0x22");
    SetXattr("c/sys.txt", "0x24");
    SetXattr("c/both.txt", "0x26");
    // A stored attribute outweighs the leading dot: .shown has one without the hidden bit and is
    // listed, while .hidden has none and is hidden by its name.
    SetXattr("c/.shown", "0x20");
    QStringList normal = List("C:\\*.*");
    EXPECT_TRUE(normal.contains(".shown"));
    for (const char* name : {"hid.txt", "sys.txt", "both.txt", ".hidden"})
        EXPECT_FALSE(normal.contains(name)) << name;
    // Each mark a file carries has to be asked for, so both.txt is missing here and in the next
    // line and appears only when Hidden and System are given together.
    EXPECT_EQ(List("C:\\*.TXT", Hidden), QStringList({"A.TXT", "a.txt", "b.txt", "hid.txt"}));
    EXPECT_EQ(List("C:\\*.TXT", System), QStringList({"A.TXT", "a.txt", "b.txt", "sys.txt"}));
    EXPECT_EQ(List("C:\\*.TXT", Hidden | System),
              QStringList({"A.TXT", "a.txt", "b.txt", "both.txt", "hid.txt", "sys.txt"}));
}

TEST_F(ListingTest, SeesChangesMadeOnTheHostAndThroughTheLayer) {
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cache on" : "cache off");
        dos.SetDirectoryCacheEnabled(cached);
        EXPECT_EQ(List("C:\\SUB\\*.*"), QStringList({"in.txt"}));
        // Written right after the folder was listed, when its modification time may hardly have
        // moved; the cached pass must show the new file all the same.
        MakeFile("c/Sub/added.txt");
        EXPECT_EQ(List("C:\\SUB\\*.*"), QStringList({"added.txt", "in.txt"}));
        dos.FileCopy("C:\\A.TXT", "C:\\SUB\\COPY.TXT");
        dos.MkDir("C:\\SUB\\NEWDIR");
        EXPECT_EQ(List("C:\\SUB\\*.*", Directory),
                  QStringList({".", "..", "added.txt", "COPY.TXT", "Deeper", "in.txt", "NEWDIR"}));
        // This cleaning up leaves only what the pass began with, so the second pass, with the
        // cache off, starts from the same folder.
        dos.Kill("C:\\SUB\\copy.txt");
        dos.RmDir("C:\\SUB\\newdir");
        QFile::remove(Host("c/Sub/added.txt"));
        EXPECT_EQ(List("C:\\SUB\\*.*", Directory), QStringList({".", "..", "Deeper", "in.txt"}));
    }
}

TEST_F(ListingTest, SeesAHostChangeToAFolderLongUnchanged) {
    EXPECT_EQ(List("C:\\SUB\\*.TXT"), QStringList({"in.txt"}));
    // An old folder (outside the window in which a change could go unseen).
    QByteArray sub = QFile::encodeName(Host("c/Sub"));
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sub.constData(), old, 0), 0);
    // Lists the folder while its time is old, so that the cache may keep this listing; the file
    // made next has to end its use.
    EXPECT_EQ(List("C:\\SUB\\*.TXT"), QStringList({"in.txt"}));
    MakeFile("c/Sub/IN.TXT");
    EXPECT_EQ(List("C:\\SUB\\*.TXT"), QStringList({"IN.TXT", "in.txt"}));
    // With both spellings present, each typed path leads to the file spelled exactly so.
    EXPECT_EQ(dos.HostPath("C:\\SUB\\IN.TXT"), Host("c/Sub/IN.TXT"));
    EXPECT_EQ(dos.HostPath("C:\\SUB\\in.txt"), Host("c/Sub/in.txt"));
}

} // namespace

namespace {

// What the listing leaves out besides hidden entries is said, with the reason;
// a named pipe among it is neither listed nor ever opened by a copy.
TEST_F(ListingTest, SaysWhatItLeavesOutAndNeverOpensAPipe) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Host("c/PIPE.DAT")).constData(), 0644), 0);
    ASSERT_EQ(::symlink("MISSING", QFile::encodeName(Host("c/DEAD.LNK")).constData()), 0);
    ASSERT_EQ(::symlink("A.TXT", QFile::encodeName(Host("c/GOOD.LNK")).constData()), 0);
    // Hidden by its leading dot, so it must not be among the reported names, although it is a pipe
    // as well.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Host("c/.hidden-pipe")).constData(), 0644), 0);
    EXPECT_FALSE(List("C:\\*.*").contains("PIPE.DAT"));
    EXPECT_FALSE(List("C:\\*.*").contains("DEAD.LNK"));
    EXPECT_TRUE(List("C:\\*.*").contains("GOOD.LNK"));
    QStringList said;
    for (const dos::Dos::LeftOutEntry& entry : dos.LeftOutOfListing("C:\\"))
        said << entry.name + ": " + entry.reason;
    // Sorted by character code, which puts capitals before small letters, so the comparison does
    // not rest on the order of the report.
    said.sort();
    EXPECT_EQ(said,
              (QStringList{"DEAD.LNK: a link to nothing", "PIPE.DAT: a named pipe, not a file",
                           "back\\slash: a DOS name cannot hold \"\\\"",
                           "bad:name: a DOS name cannot hold \":\"",
                           "ctl\x01: a DOS name cannot hold the control character U+0001",
                           "quo\"te: a DOS name cannot hold \"\"\"",
                           "star*: a DOS name cannot hold \"*\""}));
    // Opening a pipe for reading waits until someone writes to it, so a copy that opened this one
    // would hang here instead of raising the error.
    try {
        dos.FileCopy("C:\\PIPE.DAT", "C:\\COPY.DAT");
        ADD_FAILURE() << "a pipe was copied";
    } catch (const dos::DosError& e) {
        EXPECT_EQ(e.number(), dos::PathFileAccessError);
    }
    EXPECT_FALSE(QFileInfo::exists(Host("c/COPY.DAT")));
}

// What Dir tells of the name in hand comes from its own listing, and is what
// the same questions asked by path answer.
TEST_F(ListingTest, DirAnswersForTheNameInHandAsThePathDoes) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Host("c/PIPE.DAT")).constData(), 0644), 0);
    // Asked before this test starts its first Dir listing, so the answer comes from the path and
    // can serve as the measure for the listing in hand further down.
    std::vector<dos::Dos::LeftOutEntry> byPath = dos.LeftOutOfListing("C:\\");
    ASSERT_FALSE(byPath.empty());
    for (const char* pattern : {"C:\\", "C:\\SUB\\", "C:\\SUB\\*.*", "C:\\*.TXT"}) {
        SCOPED_TRACE(pattern);
        const QString text(pattern);
        // Keeps everything up to the last backslash: "C:\SUB\*.*" gives "C:\SUB\", to which each
        // name is added for the question by path.
        const QString folder = text.left(text.lastIndexOf(u'\\') + 1);
        int names = 0;
        for (QString name = dos.Dir(text, Directory); !name.isEmpty(); name = dos.Dir()) {
            ++names;
            EXPECT_EQ(dos.DirUpperName(), text::UCase(name)) << name.toStdString();
            if (name == "." || name == "..")
                continue;
            const dos::Dos::Identity identity = dos.DirIdentity();
            const dos::Dos::Identity expected = dos.IdentityOf(folder + name);
            EXPECT_TRUE(identity == expected) << name.toStdString();
            EXPECT_EQ(identity.folder, expected.folder) << name.toStdString();
        }
        // Guards against a listing that comes back empty, in which case the checks in the loop
        // would never have run.
        EXPECT_GT(names, 0);
    }
    // The listing in hand of the root says what the root's listing leaves out.
    dos.Dir("C:\\", Directory);
    std::vector<dos::Dos::LeftOutEntry> inHand = dos.LeftOutOfListing("C:\\");
    ASSERT_EQ(inHand.size(), byPath.size());
    for (size_t i = 0; i < inHand.size(); ++i) {
        EXPECT_EQ(inHand[i].name, byPath[i].name);
        EXPECT_EQ(inHand[i].reason, byPath[i].reason);
    }
    // A name gone since it was listed has no identity.
    EXPECT_EQ(dos.Dir("C:\\SUB\\*.TXT"), "in.txt");
    ASSERT_TRUE(QFile::remove(Host("c/Sub/in.txt")));
    // The name is still the one in hand, but its identity is looked up on the host when asked for,
    // and by then the file is gone.
    EXPECT_EQ(ErrorOf([&] { dos.DirIdentity(); }), dos::FileNotFound);
}

} // namespace
