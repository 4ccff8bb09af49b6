// SPDX-License-Identifier: GPL-3.0-or-later
// The install log, byte for byte.
#include "log/InstallLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using installlog::InstallLog;

namespace {

// Each test opens a log in its own temporary folder, writes events and compares the bytes on disk
// with the expected JSON lines. The parameterised cases pair a function that writes to the log
// with the exact text it must leave, which fixes the order of members, the escapes and which
// members are left out. The tests after them cover what one line cannot show: flushing, reading
// back through a JSON parser, failure to open, the trace switch and the replacing of an old log.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Line feed before carriage return, so the log shows it as \n\r.
const QString LineBreak = QString(QChar(10)) + QChar(13);

// The line is given without its final newline, which the test adds; a case that writes two events
// must hold the newline between them itself.
struct LogCase {
    const char* name;
    std::function<void(InstallLog&)> write;
    const char* line;
};

// Lets a failure show the case by name, as the function member has no readable form of its own.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallLogLines : public ::testing::TestWithParam<LogCase> {};

TEST_P(InstallLogLines, WritesTheLineExactly) {
    QTemporaryDir dir;
    InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    GetParam().write(log);
    // The whole file is compared, so an extra event or a missing final newline fails as much as a
    // wrong member.
    EXPECT_EQ(ReadAll(dir.filePath("run.log")), QByteArray(GetParam().line) + '\n');
}

// The raw strings show the bytes as they stand in the file: the single backslash of a path, typed
// as two in the ordinary literals, is two characters in the log because JSON escapes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLogLines,
    ::testing::Values(
        LogCase{
            "Box",
            [](InstallLog& l) {
                // The blanks around the line break and the double blank in the text must come
                // through unchanged.
                l.Box("VokSetup", "Insert Next Disk " + LineBreak + " Press OK  when ready ",
                      "exclamation", "OKCancel", "OK");
            },
            R"({"event":"box","title":"VokSetup","text":"Insert Next Disk \n\r Press OK  when ready ","icon":"exclamation","buttons":"OKCancel","answer":"OK"})"},
        LogCase{
            "BoxQuotesAndBackslashes",
            [](InstallLog& l) {
                // The text ends in a backslash and a quote, and each gets its own escape: the end
                // C:\" is written as C:\\\".
                l.Box("Setup Kit Error", "You passed,  \"C:\\\"", "information", "OK", "OK");
            },
            R"({"event":"box","title":"Setup Kit Error","text":"You passed,  \"C:\\\"","icon":"information","buttons":"OK","answer":"OK"})"},
        LogCase{
            "PathDialogBothRows",
            [](InstallLog& l) {
                l.Add(installlog::PathDialogEvent{"VokandConsultation  Setup", "C:\\VOKANDW\\",
                                                  QString("C:\\KD"), "Continue"});
            },
            R"({"event":"dialog","form":"PathDlg","caption":"VokandConsultation  Setup","first":"C:\\VOKANDW\\","second":"C:\\KD","button":"Continue"})"},
        LogCase{
            "PathDialogHiddenRow",
            [](InstallLog& l) {
                // A row that was not shown has no value, and its member is written as null. It is
                // not left out, so "second" is there in both path dialog cases.
                l.Add(installlog::PathDialogEvent{"VokandConsultation  Setup", "A:\\", std::nullopt,
                                                  "Exit"});
            },
            R"({"event":"dialog","form":"PathDlg","caption":"VokandConsultation  Setup","first":"A:\\","second":null,"button":"Exit"})"},
        LogCase{"DriveUnmapped",
                [](InstallLog& l) {
                    // Here the empty host does drop its member, unlike the null of the path
                    // dialog.
                    l.Add(installlog::DriveEvent{"A:", installlog::DriveEvent::Problem::Unmapped,
                                                 QString()});
                },
                R"({"event":"drive","drive":"A:","problem":"unmapped"})"},
        LogCase{
            "DriveMissingFolder",
            [](InstallLog& l) {
                // The tilde inside the path is written as it is, neither expanded nor shortened.
                l.Add(installlog::DriveEvent{"A:", installlog::DriveEvent::Problem::MissingFolder,
                                             "/home/me/~/disk1"});
            },
            R"({"event":"drive","drive":"A:","problem":"missing-folder","host":"/home/me/~/disk1"})"},
        LogCase{
            "ChooseDialog",
            [](InstallLog& l) {
                // The form name in the line comes from the kind of event, as no argument passes
                // it. The leading blanks of the entries are kept.
                l.Add(
                    installlog::ChooseDialogEvent{{"  X  MERCEDES-BENZ", "     VOLKSWAGEN"}, "OK"});
            },
            R"({"event":"dialog","form":"StpChooF","lines":["  X  MERCEDES-BENZ","     VOLKSWAGEN"],"button":"OK"})"},
        LogCase{"ChooseDialogEmpty",
                [](InstallLog& l) {
                    // An empty list still gives its member, as [].
                    l.Add(installlog::ChooseDialogEvent{{}, "Cancel"});
                },
                R"({"event":"dialog","form":"StpChooF","lines":[],"button":"Cancel"})"},
        LogCase{
            "FileCopy",
            [](InstallLog& l) { l.File("copy", "C:\\VOKANDW\\VOKANDW.EXE", "A:\\VOKANDW.EXE"); },
            R"({"event":"file","op":"copy","path":"C:\\VOKANDW\\VOKANDW.EXE","from":"A:\\VOKANDW.EXE"})"},
        LogCase{"FileMkdirHasNoFrom", [](InstallLog& l) { l.File("mkdir", "C:\\KD"); },
                R"({"event":"file","op":"mkdir","path":"C:\\KD"})"},
        LogCase{"FileFailed",
                [](InstallLog& l) { l.File("write", "C:\\VOKANDW\\VOKHRDW.DAT", "", 61); },
                R"({"event":"file","op":"write","path":"C:\\VOKANDW\\VOKHRDW.DAT","error":61})"},
        LogCase{
            "FileFailedWithReason",
            [](InstallLog& l) {
                // The arguments are operation, path, source, error and reason. The file cases
                // above show that an empty source, a zero error and an empty reason each leave
                // their member out, so a line without "error" records a success.
                l.File("unpack", "C:\\KD\\X.CHC", "C:\\KD\\C-X.CHC", 57, "CRC error");
            },
            R"({"event":"file","op":"unpack","path":"C:\\KD\\X.CHC","from":"C:\\KD\\C-X.CHC","error":57,"reason":"CRC error"})"},
        LogCase{
            "LeftOut",
            [](InstallLog& l) {
                l.LeftOut("D:\\LOOP", "a link back into D:\\, a folder on its own path");
            },
            R"({"event":"left-out","path":"D:\\LOOP","reason":"a link back into D:\\, a folder on its own path"})"},
        LogCase{
            "DdeCreateGroup",
            [](InstallLog& l) {
                // DdeRequest builds the bracketed command text, and the event adds only the result
                // to it.
                l.Add(installlog::DdeEvent{
                    installlog::DdeRequest::CreateGroup("VokandWIN", "VokandW.GRP"), "ok"});
            },
            R"({"event":"dde","execute":"[CreateGroup(VokandWIN,VokandW.GRP)]","result":"ok"})"},
        LogCase{
            "DdeAddItem",
            [](InstallLog& l) {
                // The three commas at the end stand for parameters left empty. The command itself
                // has single backslashes; their doubling comes from JSON alone.
                l.Add(installlog::DdeEvent{
                    installlog::DdeRequest::AddItem("C:\\V\\A.EXE", "VokandWIN"), "timeout"});
            },
            R"({"event":"dde","execute":"[AddItem(C:\\V\\A.EXE,VokandWIN,,,)]","result":"timeout"})"},
        LogCase{"DdeReplaceAndShow",
                [](InstallLog& l) {
                    l.Add(installlog::DdeEvent{installlog::DdeRequest::ReplaceItem("VokandWIN"),
                                               "refused"});
                    // The blank in front of the 1 is part of the argument and must appear after
                    // the comma.
                    l.Add(installlog::DdeEvent{installlog::DdeRequest::ShowGroup("groupname", " 1"),
                                               "no-server"});
                },
                R"({"event":"dde","execute":"[ReplaceItem(VokandWIN)]","result":"refused"})"
                "\n"
                R"({"event":"dde","execute":"[ShowGroup(groupname, 1)]","result":"no-server"})"},
        LogCase{"Trace",
                [](InstallLog& l) {
                    // Without this switch Trace writes nothing, and the log would stay empty.
                    l.SetTrace(true);
                    l.Trace("4");
                },
                R"({"event":"trace","value":"4"})"},
        LogCase{"End", [](InstallLog& l) { l.End(2); }, R"({"event":"end","code":2})"},
        LogCase{
            "ControlCharactersAndNonAscii",
            [](InstallLog& l) {
                l.SetTrace(true);
                l.Trace(QString("a\tb") + QChar(1) + QString::fromUtf8("ßä€") + QChar(0xD800));
            },
            "{\"event\":\"trace\",\"value\":\"a\\tb\\u0001\xC3\x9F\xC3\xA4\xE2\x82\xAC\\ud800\"}"},
        LogCase{"SurrogatePairAndLoneLowSurrogate",
                [](InstallLog& l) {
                    l.SetTrace(true);
                    // The four bytes are one character beyond the 16-bit range, held by QString as
                    // a surrogate pair, and must come out as the same four bytes. The DC00 after
                    // the y has no partner and is escaped.
                    l.Trace(QString::fromUtf8("x\xF0\x9D\x84\x9Ey") + QChar(0xDC00) + "\"\\");
                },
                "{\"event\":\"trace\",\"value\":\"x\xF0\x9D\x84\x9Ey\\udc00\\\"\\\\\"}"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

TEST(InstallLog, LinesAreFlushedAsTheyGoAndParseAsJson) {
    QTemporaryDir dir;
    InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    log.Box("Source Path", "Source path:  D:\\", "none", "OKCancel", "OK");
    // Read while the log is still open: the line is there already.
    const QByteArray first = ReadAll(dir.filePath("run.log"));
    ASSERT_TRUE(first.endsWith('\n'));
    const QJsonDocument doc = QJsonDocument::fromJson(first.trimmed());
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc.object()["text"].toString(), "Source path:  D:\\");
    log.End(0);
    // One newline for each event, so two after the box and the end.
    EXPECT_EQ(ReadAll(dir.filePath("run.log")).count('\n'), 2);
}

TEST(InstallLog, ALineBreakSurvivesARoundTripThroughJson) {
    QTemporaryDir dir;
    InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    // Both characters of the break are escaped in the file, so the event stays on one line and the
    // parser gives back the same text in the same order.
    const QString text = "Not a valid path." + LineBreak + "Q:\\";
    log.Box("VokandConsultation  Setup", text, "exclamation", "OK", "OK");
    const QJsonDocument doc = QJsonDocument::fromJson(ReadAll(dir.filePath("run.log")));
    EXPECT_EQ(doc.object()["text"].toString(), text);
}

TEST(InstallLog, OpenFailsForAFolderThatIsMissing) {
    QTemporaryDir dir;
    InstallLog log;
    // Open makes no folders; it reports the failure through its result.
    EXPECT_FALSE(log.Open(dir.filePath("no/such/folder/run.log")));
}

TEST(InstallLog, TraceNotesOnlyWithTrace) {
    QTemporaryDir dir;
    InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    // The capture starts before the first Trace call, so "quiet" would be seen on stderr if it
    // were printed there.
    testing::internal::CaptureStderr();
    log.Trace("quiet");
    log.SetTrace(true);
    log.Trace("loud");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "loud\n");
    // With tracing on, the note goes to both places: as plain text on stderr and as an event in
    // the log.
    EXPECT_EQ(ReadAll(dir.filePath("run.log")), "{\"event\":\"trace\",\"value\":\"loud\"}\n");
}

TEST(InstallLog, OpenReplacesAnOldLog) {
    QTemporaryDir dir;
    QFile old(dir.filePath("run.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // These 47 bytes outlast the 25 of the new line, so a log opened without emptying the file
    // would show the remains.
    old.write("old contents that are longer than the new line\n");
    // Closing writes out the buffered text, so that the old contents are on disk before the log
    // opens the file.
    old.close();
    InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    log.End(0);
    EXPECT_EQ(ReadAll(dir.filePath("run.log")), QByteArray("{\"event\":\"end\",\"code\":0}\n"));
}

} // namespace
