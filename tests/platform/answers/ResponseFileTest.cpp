// SPDX-License-Identifier: GPL-3.0-or-later
// The response-file reader: every step kind, quoting, comments, and each kind of
// malformed line reported with its line number.
#include "platform/answers/Answers.h"
#include "platform/text/Wildcard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using answers::ParseResponses;
using answers::ResponseFileError;
using answers::Step;
using Kind = answers::Step::Kind;

namespace {

// Runs small response texts and files through the parser and checks the steps, or the error, that
// come out. Tests of a single line go through this helper, the tables feed parameterized tests,
// and the file tests write a temporary file first so that paths and raw bytes take part. The last
// table checks the wildcard matcher by itself. The helper uses EXPECT because ASSERT can't be used
// in a function that returns a value; with no steps it returns a default Step, so front() is never
// called on an empty vector.
Step OnlyStep(const QString& text, const QString& base = "/media/set") {
    const std::vector<Step> steps = ParseResponses(text, base);
    EXPECT_EQ(steps.size(), 1u) << text.toStdString();
    return steps.empty() ? Step{} : steps.front();
}

TEST(ResponseFile, BoxWithButtonOnly) {
    const Step s = OnlyStep("box OK");
    EXPECT_EQ(s.kind, Kind::Box);
    EXPECT_EQ(s.button, "OK");
    // An unset title or text means that the step gave none, which differs from an empty one: title
    // "" is set and holds an empty string.
    EXPECT_FALSE(s.title);
    EXPECT_FALSE(s.text);
    EXPECT_EQ(s.line, 1);
}

TEST(ResponseFile, BoxWithTitleAndTextChecks) {
    const Step s = OnlyStep(R"(box Cancel title "Source Path" text "Source path:  *")");
    EXPECT_EQ(s.button, "Cancel");
    EXPECT_EQ(*s.title, "Source Path");
    EXPECT_EQ(*s.text, "Source path:  *");
}

// The step keeps the button in its fixed spelling, not as typed, so "yes" is stored as "Yes".
TEST(ResponseFile, ButtonWordsAndKeywordsIgnoreCaseAndTakeTheirOwnSpelling) {
    EXPECT_EQ(OnlyStep("BOX yes").button, "Yes");
    EXPECT_EQ(OnlyStep("Path continue").button, "Continue");
    EXPECT_EQ(OnlyStep("choose cancel").button, "Cancel");
}

TEST(ResponseFile, PathWithBothTexts) {
    // The backslash before a closing quote is an ordinary character, so first ends with one and
    // the quote still closes the text.
    const Step s = OnlyStep(R"(path first "C:\VOKANDW\" second "D:\KD" Exit)");
    EXPECT_EQ(s.kind, Kind::Path);
    EXPECT_EQ(s.button, "Exit");
    EXPECT_EQ(*s.first, "C:\\VOKANDW\\");
    EXPECT_EQ(*s.second, "D:\\KD");
}

TEST(ResponseFile, PathWithoutTextsTakesWhatTheDialogProposes) {
    const Step s = OnlyStep("path Continue");
    EXPECT_FALSE(s.first);
    EXPECT_FALSE(s.second);
}

TEST(ResponseFile, ChooseLinesThenButton) {
    const Step s = OnlyStep("choose 0 2 2 11 OK");
    EXPECT_EQ(s.kind, Kind::Choose);
    // Line numbers stay in the order written and repeats are kept: both 2s must come through.
    EXPECT_EQ(s.lines, (std::vector<int>{0, 2, 2, 11}));
    EXPECT_EQ(s.button, "OK");
    EXPECT_TRUE(OnlyStep("choose Cancel").lines.empty());
}

TEST(ResponseFile, InsertTakesTheFolderRelativeToTheResponseFile) {
    // The drive letter is stored in upper case without its colon, and the relative folder is
    // joined to the base.
    const Step s = OnlyStep(R"(insert a: "disks/disk 2")", "/media/set");
    EXPECT_EQ(s.kind, Kind::Insert);
    EXPECT_EQ(s.drive, QChar('A'));
    EXPECT_EQ(s.folder, "/media/set/disks/disk 2");
    // An absolute folder ignores the base, and its ".." is resolved: /srv/other/../disk3 becomes
    // /srv/disk3.
    EXPECT_EQ(OnlyStep(R"(insert B: "/srv/other/../disk3")").folder, "/srv/disk3");
}

TEST(ResponseFile, CancelSteps) {
    const Step at = OnlyStep(R"(cancel at "VOKANDW.EXE")");
    EXPECT_EQ(at.kind, Kind::CancelAt);
    EXPECT_EQ(at.name, "VOKANDW.EXE");
    const Step after = OnlyStep("cancel after 12");
    EXPECT_EQ(after.kind, Kind::CancelAfter);
    EXPECT_EQ(after.count, 12);
}

struct QuotingCase {
    const char* line;
    const char* title;
};

// GoogleTest finds this overload by the type's namespace and shows the line in its output instead
// of the struct's raw bytes.
void PrintTo(const QuotingCase& c, std::ostream* os) {
    *os << c.line;
}

class ResponseFileQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ResponseFileQuoting, TextIsTakenAsWritten) {
    const Step s = OnlyStep(QString::fromUtf8(GetParam().line));
    // Must stop here when the title is unset, since the next line dereferences it.
    ASSERT_TRUE(s.title);
    EXPECT_EQ(*s.title, QString::fromUtf8(GetParam().title));
}

// Inside quotes only a doubled quote is special and stands for one quote. Thus four quotes in a
// row are an opening quote, one literal quote and a closing quote. Backslashes, # and runs of
// blanks are kept, and \n remains two characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseFileQuoting,
    ::testing::Values(QuotingCase{R"(box OK title "say ""hi""")", R"(say "hi")"},
                      QuotingCase{R"(box OK title """")", R"(")"},
                      QuotingCase{R"(box OK title "")", ""},
                      QuotingCase{R"(box OK title "C:\")", R"(C:\)"},
                      QuotingCase{R"(box OK title "\\srv\n")", R"(\\srv\n)"},
                      QuotingCase{R"(box OK title "# not a comment")", "# not a comment"},
                      QuotingCase{R"(box OK title "  two  blanks  ")", "  two  blanks  "},
                      QuotingCase{R"(box OK title "Größe")", "Größe"}));

TEST(ResponseFile, CommentsBlankLinesAndLineNumbers) {
    const QString text = "# a response file\n"
                         "\n"
                         "box OK   # the Source Path box\n"
                         "   \t\n"
                         "path Continue#no blank needed\r\n"
                         "choose OK\n";
    const std::vector<Step> steps = ParseResponses(text, "/m");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].line, 3);
    // The source text is kept without the comment and the blanks before it.
    EXPECT_EQ(steps[0].source, "box OK");
    EXPECT_EQ(steps[1].line, 5);
    EXPECT_EQ(steps[1].button, "Continue");
    EXPECT_EQ(steps[2].line, 6);
}

TEST(ResponseFile, EmptyContentHasNoSteps) {
    EXPECT_TRUE(ParseResponses("", "/m").empty());
    EXPECT_TRUE(ParseResponses("# nothing\n\n", "/m").empty());
}

// The line is the one the error must name, counted from 1, and reasonPart needs to be only a piece
// of the reason.
struct MalformedCase {
    const char* name;
    const char* content;
    int line;
    const char* reasonPart;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseFileMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ResponseFileMalformed, NamesTheLine) {
    const MalformedCase& c = GetParam();
    try {
        ParseResponses(QString::fromUtf8(c.content), "/m");
        // Reached only when the parser throws nothing. An exception of another type isn't caught
        // below and fails the test too.
        FAIL() << "accepted: " << c.content;
    } catch (const ResponseFileError& e) {
        EXPECT_EQ(e.line, c.line);
        EXPECT_TRUE(e.reason.contains(QString::fromUtf8(c.reasonPart))) << e.reason.toStdString();
        // Text parsed without a file has no path to name, so the message starts with "line N: ";
        // errors from ParseResponseFile start with the path instead.
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("line %1: ").arg(c.line)))
            << e.message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseFileMalformed,
    ::testing::Values(
        MalformedCase{"UnknownStep", "box OK\nclick OK\n", 2, "unknown step"},
        MalformedCase{"BoxWithoutButton", "box title \"T\"", 1, "button is missing"},
        MalformedCase{"BoxWithPathButton", "box Continue", 1, "unexpected Continue"},
        MalformedCase{"BoxWithTwoButtons", "box OK Cancel", 1, "second button"},
        MalformedCase{"TitleWithoutQuotes", "box OK title Setup", 1, "needs a text"},
        MalformedCase{"TitleAtEnd", "box OK title", 1, "needs a text"},
        MalformedCase{"TitleTwice", "box OK title \"a\" title \"b\"", 1, "given twice"},
        MalformedCase{"UnclosedQuote", "\n\nbox OK text \"abc", 3, "not closed"},
        MalformedCase{"QuoteInsideWord", "box OK te\"xt\"", 1, "double quote inside"},
        MalformedCase{"TextGluedToWord", "box OK text \"a\"b", 1, "stand apart"},
        MalformedCase{"PathWithBoxButton", "path OK", 1, "unexpected OK"},
        MalformedCase{"PathWithoutButton", "path first \"C:\\\"", 1, "button is missing"},
        MalformedCase{"ChooseNegativeLine", "choose -1 OK", 1, "unexpected -1"},
        MalformedCase{"ChooseLineAfterButton", "choose OK 3", 1, "after the button"},
        MalformedCase{"ChooseQuotedLine", "choose \"1\" OK", 1, "unexpected \"1\""},
        MalformedCase{"InsertWithoutFolder", "insert A:", 1, "needs a text"},
        MalformedCase{"InsertBadDrive", "insert AB: \"x\"", 1, "not a drive"},
        MalformedCase{"InsertDigitDrive", "insert 1: \"x\"", 1, "not a drive"},
        MalformedCase{"InsertEmptyFolder", "insert A: \"\"", 1, "empty"},
        MalformedCase{"InsertExtraWord", "insert A: \"x\" now", 1, "unexpected now"},
        MalformedCase{"CancelWithoutKind", "cancel", 1, "at \"NAME\" or after N"},
        MalformedCase{"CancelAfterZero", "cancel after 0", 1, "0 is out of range (1 to "},
        MalformedCase{"CancelAfterPastTheLargestCount", "cancel after 2147483648", 1,
                      "pump count 2147483648 is out of range (1 to 2147483647)"},
        MalformedCase{"CancelAfterManyDigits", "cancel after 99999999999999999999", 1,
                      "out of range"},
        MalformedCase{"ChooseLinePastTheLastLine", "choose 1 32768 OK", 1,
                      "line number 32768 is out of range (0 to 32767)"},
        MalformedCase{"CancelAfterWord", "cancel after ten", 1, "1 or more"},
        MalformedCase{"CancelAtUnquoted", "cancel at X.EXE", 1, "needs a text"},
        MalformedCase{"CancelAtEmpty", "cancel at \"\"", 1, "empty"},
        MalformedCase{"CancelExtraWord", "cancel after 3 pumps", 1, "unexpected pumps"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(ResponseFile, FileErrorsNameTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.responses");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("box OK\npath Maybe\n");
    // Closing writes out buffered data, so the parser sees the whole content.
    f.close();
    try {
        answers::ParseResponseFile(path);
        FAIL();
    } catch (const ResponseFileError& e) {
        EXPECT_EQ(e.line, 2);
        EXPECT_EQ(e.file, path);
        // The 3 covers ":2:", the colon, the one-digit line and the second colon after the path.
        EXPECT_EQ(e.message.left(path.size() + 3), path + ":2:");
        EXPECT_EQ(std::string(e.what()), e.message.toStdString());
    }
}

TEST(ResponseFile, AMissingFileIsAnErrorOfTheWholeFile) {
    QTemporaryDir dir;
    try {
        answers::ParseResponseFile(dir.filePath("missing.responses"));
        FAIL();
    } catch (const ResponseFileError& e) {
        // Real lines count from 1, which leaves 0 for an error that belongs to no line.
        EXPECT_EQ(e.line, 0);
        EXPECT_TRUE(e.reason.contains("cannot be read"));
    }
}

TEST(ResponseFile, FileInsertFoldersAreRelativeToItsFolder) {
    QTemporaryDir dir;
    // Opening a file for writing doesn't create its folder, so "set" has to exist first.
    QDir(dir.path()).mkpath("set");
    const QString path = dir.filePath("set/run.responses");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first three bytes are a UTF-8 byte order mark. It has to be skipped, or it would become
    // part of the word insert and make the step unknown.
    f.write("\xEF\xBB\xBFinsert A: \"disk2\"\n");
    f.close();
    const std::vector<Step> steps = answers::ParseResponseFile(path);
    ASSERT_EQ(steps.size(), 1u);
    // The base is the folder of the response file, here set, and not the working directory.
    EXPECT_EQ(steps[0].folder, QDir::cleanPath(dir.path() + "/set/disk2"));
}

// Bytes as they stand in a file: the reader names the file and the line of
// anything that is not UTF-8 text, and of a NUL byte.
struct RawFileCase {
    const char* name;
    // A QByteArray carries its length, so the content can hold a NUL byte that would end a plain C
    // string.
    QByteArray content;
    int line;
    const char* reasonPart;
};

void PrintTo(const RawFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseFileBytes : public ::testing::TestWithParam<RawFileCase> {};

TEST_P(ResponseFileBytes, AreRefusedWithTheFileAndLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.responses");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content);
    f.close();
    try {
        answers::ParseResponseFile(path);
        FAIL() << "accepted";
    } catch (const ResponseFileError& e) {
        EXPECT_EQ(e.line, GetParam().line);
        EXPECT_TRUE(e.message.startsWith(path + ':' + QString::number(GetParam().line) + ": "))
            << e.message.toStdString();
        EXPECT_TRUE(e.reason.contains(QString::fromUtf8(GetParam().reasonPart)))
            << e.reason.toStdString();
    }
}

// Positions count from 1 within the line, not the file: in Latin1Byte, 0xfc follows the 15 bytes
// of box OK text "Gr and so is byte 16. For a bad sequence the first byte is named, as with 0xe2
// for the one cut off. The NUL cases pass their length, 25 and 5, because the literal would
// otherwise end at the NUL; comments are checked as well. The literal after \x80 is split because
// the b of box would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseFileBytes,
    ::testing::Values(
        RawFileCase{"Latin1Byte", "box OK\nbox OK text \"Gr\xFC\xdf\"\n", 2,
                    "the byte 0xfc at byte 16"},
        RawFileCase{"LoneContinuationByte",
                    "\x80"
                    "box OK\n",
                    1, "the byte 0x80 at byte 1"},
        RawFileCase{"CutOffSequenceAtTheEnd", "box OK\n\nbox OK text \"\xE2\x82", 3, "0xe2"},
        RawFileCase{"OverlongSlash", "box OK text \"\xC0\xAF\"\n", 1, "0xc0"},
        RawFileCase{"Surrogate", "box OK text \"\xED\xA0\x80\"\n", 1, "0xed"},
        RawFileCase{"PastTheLastCodePoint", "box OK text \"\xF4\x90\x80\x80\"\n", 1, "0xf4"},
        RawFileCase{"NulInsideAQuotedText", QByteArray("box OK\nbox OK text \"a\0b\"\n", 25), 2,
                    "a NUL byte at column 15"},
        RawFileCase{"NulInAComment", QByteArray("# a\0\n", 5), 1, "NUL"}),
    [](const ::testing::TestParamInfo<RawFileCase>& info) { return info.param.name; });

TEST(ResponseFile, UnicodeTextsAndAByteOrderMarkAreRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.responses");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Covers characters of two, three and four bytes, a byte order mark and a CRLF ending
    // together. The mark is a literal of its own, since the b of box would otherwise extend the
    // \xBF escape.
    f.write("\xEF\xBB\xBF"
            "box OK text \"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\"\r\n");
    f.close();
    const std::vector<Step> steps = answers::ParseResponseFile(path);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(*steps[0].text,
              QString::fromUtf8("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"));
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, MatchesTheWholeText) {
    // The pattern must cover the whole text and case counts, so "Cancel Setup" doesn't match
    // "Cancel Setup ?".
    EXPECT_EQ(text::WildcardMatch(QString::fromUtf8(GetParam().pattern),
                                  QString::fromUtf8(GetParam().text)),
              GetParam().matches)
        << GetParam().pattern << " / " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Glob,
    ::testing::Values(GlobCase{"Cancel Setup ?", "Cancel Setup ?", true},
                      GlobCase{"Cancel Setup ?", "Cancel Setup !", true},
                      GlobCase{"Cancel Setup", "Cancel Setup ?", false},
                      GlobCase{"cancel setup ?", "Cancel Setup ?", false}, GlobCase{"*", "", true},
                      GlobCase{"?", "", false},
                      GlobCase{"Source path:  *", "Source path:  D:\\", true},
                      GlobCase{"Insert Next Disk *", "Insert Next Disk \n\r Press OK", true},
                      GlobCase{"*Disk*Cancel*",
                               "Insert Next Disk \n\r If no more Disks , press Cancel ", true},
                      GlobCase{"a*b*c", "aXbYbZc", true}, GlobCase{"a*b*c", "aXbYcZ", false},
                      GlobCase{"[x]", "[x]", true}, GlobCase{"**a", "bba", true},
                      GlobCase{"Not a valid path.??C:\\X", "Not a valid path.\n\rC:\\X", true}));

} // namespace
