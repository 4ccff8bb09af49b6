// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs over a medium that holds a file named like the update record the
// copy pass holds open ("UDListLast.txt"): the record is never replaced, the
// copy fails as for a file in use and the copy-error step reports it, and the
// records of every other file reach the update list.
#include "platform/unzip/ZipBuilder.h"
#include "support/InstallRun.h"
#include <gtest/gtest.h>

namespace {

const QByteArray ForeignRecord = "last updates 01/01/2000\r\n-\r\nFOREIGN.EXE\r\n20000101\r\n-\r\n";

// The update list's records, without its header line.
QStringList RecordNames(const QByteArray& list) {
    QStringList lines = QString::fromLatin1(list).split("\r\n");
    QStringList names;
    for (qsizetype i = 2; i + 2 < lines.size(); i += 3)
        names << lines[i];
    return names;
}

std::vector<QJsonObject> FileEventsFor(const InstallRun& run, const QString& path) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& e : run.Events("file"))
        if (e["path"].toString().compare(path, Qt::CaseInsensitive) == 0)
            found.push_back(e);
    return found;
}

TEST(OpenRecordRuns, AMediumFileNamedLikeTheRecordFailsAsAFileInUse) {
    InstallRun run("D:\\ C:\\VOKANDW");
    run.p->put('D', "A.TXT", "a");
    run.p->put('D', "UDListLast.txt", ForeignRecord);
    run.p->put('D', "Z.TXT", "z");
    const int code = run.Run("path Continue\n"
                             "box OK title \"VokSetup\" text \"Error in copying file: "
                             "UDListLast.txt\"\n");
    ASSERT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_EQ(RecordNames(run.p->read('C', "VOKANDW/UDListLast.txt")),
              QStringList({"A.TXT", "Z.TXT"}));
    EXPECT_EQ(RecordNames(run.p->read('C', "VOKANDW/UDList.txt")), QStringList({"A.TXT", "Z.TXT"}));
    EXPECT_EQ(run.p->read('C', "VOKANDW/Z.TXT"), "z"); // the pass went on
    const auto copies = FileEventsFor(run, "C:\\VOKANDW\\UDListLast.txt");
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.back()["error"].toInt(), 70);
}

TEST(OpenRecordRuns, AnArchiveMemberNamedLikeTheRecordIsNotUnpacked) {
    InstallRun run("D:\\ C:\\VOKANDW");
    run.p->put('D', "A.TXT", "a");
    WriteZip(run.p->hostOf('D') + "/B-RECORDS.ZIP",
             {{"udlistlast.txt", ForeignRecord}, {"M.TXT", "member"}});
    run.p->put('D', "Z.TXT", "z");
    const int code = run.Run("path Continue\n");
    ASSERT_EQ(code, frontend::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_EQ(RecordNames(run.p->read('C', "VOKANDW/UDList.txt")),
              QStringList({"A.TXT", "B-RECORDS.ZIP", "Z.TXT"}));
    EXPECT_EQ(run.p->read('C', "VOKANDW/M.TXT"), "member");
    EXPECT_FALSE(run.p->exists('C', "VOKANDW/B-RECORDS.ZIP"));
    const auto members = FileEventsFor(run, "C:\\VOKANDW\\udlistlast.txt");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["error"].toInt(), 70);
}

} // namespace
