// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/StartupFacts.h"
#include "support/TestPlatform.h"
#include <cctype>
#include <gtest/gtest.h>

namespace {

// The tests cover the facts that setup works out when it starts: paths from the command line, the
// edition from marker files, the line break, the Windows version and the Windows directory. For
// the command line, SplitCommandLine fills the numbered slots of the setup state and
// AssignCommandWords then turns them into the source and destination paths, so the calls must come
// in that order. DefaultDestPath has to be set before both, because it serves as the destination
// when only one word is given.
struct SplitCase {
    const char* commandLine;
    std::array<const char*, 8> words;
    const char* source;
    const char* dest;
};

// Names the case in test listings by its command line, in plain characters.
void PrintTo(const SplitCase& c, std::ostream* os) {
    std::string name = c.commandLine;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    *os << "line_" << name;
}

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, FillsSlotsAndAssignsPaths) {
    const SplitCase& c = GetParam();
    TestPlatform p;
    SetupState& s = p.s();
    s.DefaultDestPath = c.commandLine; // the full edition proposes the whole line
    SplitCommandLine(c.commandLine, s.CommandWords);
    // Slots that a case does not list are null pointers, which QString turns into empty strings,
    // so they are checked to be empty as well. Slot 0 is not compared.
    for (size_t slot = 1; slot < 8; ++slot)
        EXPECT_EQ(s.CommandWords[slot], QString(c.words[slot])) << "slot " << slot;
    AssignCommandWords(s);
    EXPECT_EQ(s.SourcePath, QString(c.source));
    EXPECT_EQ(s.DestPath, QString(c.dest));
    EXPECT_EQ(s.DefaultDestPath, QString(c.dest));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"A:\\ C:\\VOKANDW", {"", "A:\\", "C:\\VOKANDW"}, "A:\\", "C:\\VOKANDW"},
        SplitCase{"A:\\ C:\\MY  PROGS\\X",
                  {"", "A:\\", "C:\\MY", "", "PROGS\\X"},
                  "A:\\",
                  "C:\\MY PROGS\\X"},
        SplitCase{"A:\\", {"", "A:\\", ""}, "A:\\", "A:\\"}, SplitCase{"", {""}, "", ""},
        SplitCase{" C:\\X", {"", "", "C:\\X"}, "", "C:\\X"},
        SplitCase{"\"A:\\\" B", {"", "\"A:\\\"", "B"}, "\"A:\\\"", "B"},
        // Words beyond slot 7 have no slot: they are dropped, nothing breaks.
        SplitCase{
            "S D 3 4 5 6 7 8 9", {"", "S", "D", "3", "4", "5", "6", "7"}, "S", "D 3 4 5 6 7"}));

TEST(StartupFacts, DemoMarkerKeepsDemoFolderForOneWord) {
    TestPlatform p;
    p.put('C', "D-VOKDEM.CHC");
    SetupState& s = p.s();
    SetEditionFromMarkers(s);
    EXPECT_EQ(s.Edition, 1);
    // One word fills slot 1 alone, so there is no destination on the line and the demo folder set
    // by the marker stays.
    SplitCommandLine("A:\\", s.CommandWords);
    AssignCommandWords(s);
    EXPECT_EQ(s.DestPath, "C:\\VOKDemo");
    EXPECT_EQ(s.DefaultDestPath, "C:\\VOKDemo");
}

TEST(StartupFacts, EditionMarkers) {
    struct Case {
        const char* file;
        int16_t edition;
        const char* defaultDest;
    };
    // The first name is in lower case to show that markers are found whatever their case; a file
    // with another name gives edition 0 and no default folder.
    for (const Case& c : {Case{"d-vokdem.chc", 1, "C:\\VOKDemo"},
                          Case{"D-VokDE2.CHC", 2, "C:\\VOKDemo"}, Case{"OTHER.CHC", 0, ""}}) {
        // A new platform for each case keeps the marker of the previous one out of the search.
        TestPlatform p;
        p.put('C', c.file);
        SetEditionFromMarkers(p.s());
        EXPECT_EQ(p.s().Edition, c.edition) << c.file;
        EXPECT_EQ(p.s().DefaultDestPath, QString(c.defaultDest)) << c.file;
    }
}

TEST(StartupFacts, LineBreakIsLineFeedThenCarriageReturn) {
    const QString lb = MakeLineBreak();
    ASSERT_EQ(lb.size(), 2);
    EXPECT_EQ(lb[0].unicode(), 10);
    EXPECT_EQ(lb[1].unicode(), 13);
}

TEST(StartupFacts, VersionTest) {
    struct Case {
        int major, minor;
        int16_t expected;
    };
    // The result is -1 for yes and 0 for no. The major number decides first: 4.0 passes despite
    // its minor 0, and 2.99 fails despite its 99.
    for (const Case& c : {Case{3, 10, -1}, Case{3, 0, 0}, Case{3, 1, -1}, Case{3, 11, -1},
                          Case{2, 99, 0}, Case{4, 0, -1}, Case{10, 0, -1}}) {
        // The major number sits in the low byte and the minor in the next: 3.10 is 3 + 10 * 256 =
        // 2563.
        const uint32_t version = uint32_t(c.major) | (uint32_t(c.minor) << 8);
        EXPECT_EQ(IsWindows31OrLater(version), c.expected) << c.major << "." << c.minor;
    }
}

TEST(StartupFacts, WindowsDirectoryUsedWholeWithOneTrailingBackslash) {
    TestPlatform p;
    // 203 characters in all, to show that a long directory is not cut short.
    const QString longDir = "C:\\" + QString(200, 'W');
    p.dos.SetWindowsDirectory(longDir);
    EXPECT_EQ(QueryWindowsDir(p.s()), longDir + "\\");
    p.dos.SetWindowsDirectory("C:\\WINDOWS\\");
    EXPECT_EQ(QueryWindowsDir(p.s()), "C:\\WINDOWS\\");
}

} // namespace
