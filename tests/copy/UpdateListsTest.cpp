// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/UpdateLists.h"
#include "platform/dos/Dos.h"
#include "support/TestPlatform.h"
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <optional>

namespace {

// One entry of a list file, both parts held as plain text. Equality is exact and case-sensitive,
// so a merged name that was not upper-cased fails a comparison.
struct Record {
    QString name, date;
    bool operator==(const Record&) const = default;
};
using Records = std::vector<Record>;

// Lets gtest print the records of a failed comparison as name/date; it stands in the namespace of
// Record so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << r.name.toStdString() << "/" << r.date.toStdString();
}

// Header and a "-" line, then three lines for each record: name, date, "-". One record A.EXE dated
// 1 thus gives five lines, and no records give just the first two. Text goes out as Latin-1 with
// CRLF ends, so an umlaut takes one byte.
QByteArray ListFile(const QString& header, const Records& records) {
    QByteArray out = header.toLatin1() + "\r\n-\r\n";
    for (const Record& r : records)
        out += r.name.toLatin1() + "\r\n" + r.date.toLatin1() + "\r\n-\r\n";
    return out;
}

// A closing CRLF makes split yield an empty last element, which is dropped; text without that CRLF
// keeps its last piece as a line. Empty content gives an empty list.
QStringList LinesOf(const QByteArray& content) {
    QStringList lines = QString::fromLatin1(content).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The records of a list file; its first line is the header and is not compared.
Records RecordsOf(const QByteArray& content) {
    const QStringList lines = LinesOf(content);
    Records records;
    // Starts behind the header and its "-" and takes whole triples only: two records make 8 lines,
    // read at i = 2 and 5.
    for (int i = 2; i + 2 < lines.size(); i += 3) {
        EXPECT_EQ(lines[i + 2], "-");
        records.push_back({lines[i], lines[i + 1]});
    }
    // Catches a tail the loop passed over: 8 lines leave 6 % 3 = 0, a ninth leaves 1. Empty
    // content gives -2 and fails too, so a list that was not written cannot pass for one without
    // records.
    EXPECT_EQ((lines.size() - 2) % 3, 0);
    return records;
}

// One merge with its two input files. An absent file and an empty one are different inputs, hence
// optional around QByteArray; an absent merged result also means that the failure has to be
// reported.
struct MergeCase {
    const char* what;
    std::optional<QByteArray> stored; // UDList.txt; nullopt: absent
    std::optional<QByteArray> latest; // UDListLast.txt; nullopt: absent
    std::optional<Records> merged;    // nullopt: the stored list stays as it was
};

const QByteArray Header = "last updates 01.01.2014 10:00";
const QByteArray LastHeader = "last updates 30.06.2014";

// New names are upper-cased before they are looked up; a match changes the stored date in place,
// and the rest are appended in the record's order. Case is mapped per character, so the sharp s
// stays one letter, where QString::toUpper would make it SS. With X stored once and new as
// 20140101 and 20140202, X ends as 20140202; with X stored twice and new once, the second stored X
// keeps its date.
std::vector<MergeCase> MergeCases() {
    return {
        {"first install", std::nullopt,
         ListFile(LastHeader, {{"VokandW.exe", "20140630"}, {"KD.EXE", "20120101"}}),
         Records{{"VOKANDW.EXE", "20140630"}, {"KD.EXE", "20120101"}}},
        {"names upper-cased character by character", std::nullopt,
         ListFile(LastHeader, {{QString::fromUtf16(u"l\u00e4sk.exe"), "20140630"},
                               {QString::fromUtf16(u"stra\u00dfe.hlp"), "20140630"}}),
         Records{{QString::fromUtf16(u"L\u00c4SK.EXE"), "20140630"},
                 {QString::fromUtf16(u"STRA\u00dfE.HLP"), "20140630"}}},
        {"date updated in place",
         ListFile(Header,
                  {{"A.EXE", "20110101"}, {"VOKANDW.EXE", "20120101"}, {"B.EXE", "20100101"}}),
         ListFile(LastHeader, {{"VOKANDW.EXE", "20140630"}}),
         Records{{"A.EXE", "20110101"}, {"VOKANDW.EXE", "20140630"}, {"B.EXE", "20100101"}}},
        {"name differing in case is appended", ListFile(Header, {{"VOKANDW.EXE", "20120101"}}),
         ListFile(LastHeader, {{"vokandw.exe", "20140630"}}),
         Records{{"VOKANDW.EXE", "20120101"}, {"VOKANDW.EXE", "20140630"}}},
        {"name twice in the record, new", ListFile(Header, {{"A.EXE", "1"}}),
         ListFile(LastHeader, {{"X.EXE", "20140101"}, {"X.EXE", "20140202"}}),
         Records{{"A.EXE", "1"}, {"X.EXE", "20140101"}, {"X.EXE", "20140202"}}},
        {"name twice in the record, stored: the last decides",
         ListFile(Header, {{"X.EXE", "20100101"}, {"Y.EXE", "20100101"}}),
         ListFile(LastHeader,
                  {{"X.EXE", "20140101"}, {"Z.EXE", "20140101"}, {"X.EXE", "20140202"}}),
         Records{{"X.EXE", "20140202"}, {"Y.EXE", "20100101"}, {"Z.EXE", "20140101"}}},
        {"name twice in the list: the first stored record uses the new ones up",
         ListFile(Header, {{"X.EXE", "20100101"}, {"X.EXE", "20110101"}}),
         ListFile(LastHeader, {{"X.EXE", "20140630"}}),
         Records{{"X.EXE", "20140630"}, {"X.EXE", "20110101"}}},
        {"empty record", ListFile(Header, {{"A.EXE", "1"}, {"B.EXE", "2"}}),
         ListFile(LastHeader, {}), Records{{"A.EXE", "1"}, {"B.EXE", "2"}}},
        {"empty UDList.txt", QByteArray(), ListFile(LastHeader, {{"A.EXE", "1"}}), std::nullopt},
        {"missing UDListLast.txt", ListFile(Header, {{"A.EXE", "1"}}), std::nullopt, std::nullopt},
        {"record cut off after its name", ListFile(Header, {{"A.EXE", "1"}}),
         ListFile(LastHeader, {}) + "B.EXE\r\n", std::nullopt},
        {"list cut off in its header", QByteArray("last updates\r\n"),
         ListFile(LastHeader, {{"A.EXE", "1"}}), std::nullopt},
    };
}

struct UpdateListsFixture : ::testing::Test {
    TestPlatform p;
    std::vector<QJsonObject> events; // boxes and files
    void SetUp() override {
        QDir().mkpath(p.hostOf('C') + "/VOK");
        p.s().DestPath = "C:\\VOK\\";
        p.answers.UseUnattended();
        // Each event is parsed back from its log line, so the tests check what the log says. Other
        // kinds of event are dropped, which lets the tests count on exact numbers of events.
        p.log.Watch([this](const installlog::LogEvent& event) {
            const QJsonObject e = QJsonDocument::fromJson(installlog::LineOf(event)).object();
            if (e["event"] == "box" || e["event"] == "file")
                events.push_back(e);
        });
    }
    // A merge that failed is said in a box and logged as the list not written.
    void ExpectFailureSaid(const QString& list, int error) {
        // Guards the indexing below. A failed ASSERT leaves this helper but not the calling test,
        // so the caller still goes on to clear the events.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["event"], "file");
        EXPECT_EQ(events[0]["op"], "write");
        EXPECT_EQ(events[0]["path"], list);
        // A missing error key reads as 0 and so fails against the nonzero codes passed in.
        EXPECT_EQ(events[0]["error"].toInt(), error);
        EXPECT_EQ(events[1]["event"], "box");
        EXPECT_EQ(events[1]["icon"], "critical");
        EXPECT_TRUE(events[1]["text"].toString().startsWith("The update list " + list +
                                                            " was not brought up to date: "))
            << events[1]["text"].toString().toStdString();
        EXPECT_TRUE(events[1]["text"].toString().endsWith("It stays as it was."));
    }
    void Put(const QString& name, const QByteArray& content) { p.put('C', "VOK/" + name, content); }
    QByteArray Read(const QString& name) { return p.read('C', "VOK/" + name); }
};

TEST_F(UpdateListsFixture, MergesAsTheRulesSay) {
    for (const MergeCase& c : MergeCases()) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so files of the case before must go, or an absent input
        // would still be there. The folder itself is removed as well and has to be made again.
        QDir(p.hostOf('C') + "/VOK").removeRecursively();
        QDir().mkpath(p.hostOf('C') + "/VOK");
        if (c.stored)
            Put("UDList.txt", *c.stored);
        if (c.latest)
            Put("UDListLast.txt", *c.latest);
        ReadUpdateLists(p.s(), "C:\\VOK\\");
        const QByteArray after = Read("UDList.txt");
        if (!c.merged) {
            EXPECT_EQ(after, c.stored.value_or(QByteArray()));
            // A missing UDListLast.txt is reported as 53. The other failing cases, an empty list,
            // a record without its date and a list that ends in its header, all run out of lines
            // and give 62.
            ExpectFailureSaid("C:\\VOK\\UDList.txt", c.latest ? 62 : 53);
            // The next case counts its events from zero.
            events.clear();
            continue;
        }
        // A merge that succeeds logs one write and shows no box.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["op"], "write");
        EXPECT_FALSE(events[0].contains("error"));
        events.clear();
        EXPECT_EQ(RecordsOf(after), *c.merged);
        const QStringList lines = LinesOf(after);
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith("last updates "));
        // The stored header must not be carried over; the merge writes a new one.
        EXPECT_NE(lines[0].toLatin1(), Header);
        EXPECT_EQ(lines[1], "-");
        // Checked on the raw bytes, since LinesOf gives the same lines with or without the final
        // CRLF.
        EXPECT_TRUE(after.endsWith("\r\n"));
        // The record of the pass is left as it was.
        EXPECT_EQ(Read("UDListLast.txt"), *c.latest);
    }
}

// Of the 322 new records, F150.EXE updates a stored one and 321 are appended, so 450 records grow
// to 771.
TEST_F(UpdateListsFixture, ManyStoredRecordsStillMerge) {
    Records stored;
    for (int i = 0; i < 450; ++i)
        stored.push_back({QString("F%1.EXE").arg(i), "20100101"});
    Put("UDList.txt", ListFile(Header, stored));
    Records latest{{"F150.EXE", "20140630"}, {"NEW.EXE", "20140630"}};
    for (int i = 0; i < 320; ++i)
        latest.push_back({QString("G%1.EXE").arg(i), "20140630"});
    Put("UDListLast.txt", ListFile(LastHeader, latest));

    ReadUpdateLists(p.s(), "C:\\VOK\\");

    Records expected = stored;
    expected[150].date = "20140630";
    // Skips F150.EXE, the first new record, which has already changed the date at index 150.
    expected.insert(expected.end(), latest.begin() + 1, latest.end());
    EXPECT_EQ(RecordsOf(Read("UDList.txt")), expected);
}

TEST_F(UpdateListsFixture, TheRecordOfThePassIsClosedBeforeTheMerge) {
    OpenUpdateRecord(p.s());
    ASSERT_TRUE(p.s().UpdateRecord);
    // One record written by hand, a line at a time, with its "-" as the end mark. The record is
    // left open here, so ReadUpdateLists has to close it before it can read these lines back.
    for (const char* line : {"Hobelw.exe", "20140630", "-"})
        p.s().UpdateRecord->WriteLine(line);

    ReadUpdateLists(p.s(), "C:\\VOK\\");

    EXPECT_FALSE(p.s().UpdateRecord);
    EXPECT_EQ(RecordsOf(Read("UDList.txt")), (Records{{"HOBELW.EXE", "20140630"}}));
}

TEST_F(UpdateListsFixture, UpdateRecordHeaderAndAppending) {
    OpenUpdateRecord(p.s());
    p.s().UpdateRecord->WriteLine("A.EXE");
    p.s().UpdateRecord->WriteLine("20140630");
    p.s().UpdateRecord->WriteLine("-");
    CloseUpdateRecord(p.s());
    EXPECT_FALSE(p.s().UpdateRecord);
    OpenUpdateRecord(p.s(), /*append*/ true);
    p.s().UpdateRecord->WriteLine("B.EXE");
    p.s().UpdateRecord->WriteLine("20140701");
    p.s().UpdateRecord->WriteLine("-");
    CloseUpdateRecord(p.s());
    CloseUpdateRecord(p.s()); // closing twice does nothing

    const QStringList lines = LinesOf(Read("UDListLast.txt"));
    // Header, "-" and two records of three lines: appending adds no second header.
    ASSERT_EQ(lines.size(), 8);
    ASSERT_TRUE(lines[0].startsWith("last updates "));
    // Today in the user's short form; without a locale of its own, the English one.
    const QLocale user = QLocale::system().language() == QLocale::C
                             ? QLocale(QLocale::English, QLocale::UnitedStates)
                             : QLocale::system();
    // "last updates " is 13 characters long; all that follows is the date, with no time behind it.
    EXPECT_EQ(lines[0].mid(13), user.toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_EQ(lines.mid(1), (QStringList{"-", "A.EXE", "20140630", "-", "B.EXE", "20140701", "-"}));

    // A new pass starts the record afresh.
    OpenUpdateRecord(p.s());
    CloseUpdateRecord(p.s());
    // Opening without append drops both records and leaves the header and its "-".
    EXPECT_EQ(LinesOf(Read("UDListLast.txt")).size(), 2);
}

TEST_F(UpdateListsFixture, MissingDirectoryReachesNoCaller) {
    // The first folder was never made and the second drive is not mapped by this test; in both
    // cases the error has to stay inside ReadUpdateLists.
    EXPECT_NO_THROW(ReadUpdateLists(p.s(), "C:\\NOWHERE\\"));
    EXPECT_NO_THROW(ReadUpdateLists(p.s(), "Q:\\"));
}

// A small file system of its own, so that the disk really fills up. Mounted
// by the system call, not a mount process: the test starts no process, so it
// runs under ThreadSanitizer as well.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(const char* size) {
        const QByteArray options = QByteArray("size=") + size;
        // Mounting needs privileges the test may not have; a failure is kept in mounted, and the
        // test then skips.
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                          options.constData()) == 0;
    }
    // The body runs before the members are destroyed, so the disk is unmounted before
    // QTemporaryDir removes its folder.
    ~SmallDisk() {
        if (mounted)
            ::umount(QFile::encodeName(dir.path()).constData());
    }
};

// A record takes 29 bytes here (14 + 8 + 1 characters and three CRLFs), so each input is about 20
// KB and both fit on the 64 KB disk. The merged list of 1400 records needs about 40 KB, more than
// the rest of the disk holds beside the old list.
TEST_F(UpdateListsFixture, FullDiskDuringTheRewriteLeavesTheOldListWhole) {
    // Declared before the files opened on it, so they are closed by the time it is unmounted; an
    // open file would keep the mount busy.
    SmallDisk disk("64k");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    p.dos.MapDrive('E', disk.dir.path());

    Records stored, latest;
    for (int i = 0; i < 700; ++i)
        stored.push_back({QString("STORED%1.EXE").arg(i, 4, 10, QChar('0')), "20100101"});
    for (int i = 0; i < 700; ++i)
        latest.push_back({QString("LATEST%1.EXE").arg(i, 4, 10, QChar('0')), "20140630"});
    const QByteArray storedFile = ListFile(Header, stored);
    const QByteArray latestFile = ListFile(LastHeader, latest);
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(disk.dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
        // Pushes the data out while the result can still be checked, so that a disk too small for
        // the inputs shows here and not as a failed merge.
        ASSERT_TRUE(f.flush());
    };
    write("UDList.txt", storedFile);
    write("UDListLast.txt", latestFile);

    ReadUpdateLists(p.s(), "E:\\");

    QFile after(disk.dir.path() + "/UDList.txt");
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), storedFile);
    // Nothing half-written may remain. Hidden files are listed too, as a temporary name starting
    // with a dot would otherwise go unnoticed.
    EXPECT_EQ(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"UDList.txt", "UDListLast.txt"}));
    ExpectFailureSaid("E:\\UDList.txt", 61);
}

} // namespace
