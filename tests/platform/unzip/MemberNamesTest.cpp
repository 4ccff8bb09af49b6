// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unzip/MemberNames.h"
#include <gtest/gtest.h>

using namespace unzip;

// Checks the rules for member names on their own, without an archive: CheckMemberName returns an
// empty string for a name it accepts and fills the path it is given, while IsDeviceName and
// MatchesFileSpec answer yes or no.
TEST(MemberNames, BothSeparatorsSplitFolders) {
    MemberPath path;
    EXPECT_TRUE(CheckMemberName("A/B\\c.txt", path).isEmpty());
    EXPECT_EQ(path.parts, QStringList({"A", "B", "c.txt"}));
    EXPECT_FALSE(path.folder);
    EXPECT_TRUE(CheckMemberName("dir\\", path).isEmpty());
    EXPECT_TRUE(path.folder);
    EXPECT_EQ(path.parts, QStringList({"dir"}));
}

TEST(MemberNames, DeviceNamesWithAnyExtension) {
    for (const char* name : {"CON", "con", "Prn.txt", "AUX.A.B", "NUL ", "COM1", "lpt9.dat"})
        EXPECT_TRUE(IsDeviceName(name)) << name;
    // COM0 and COM10 lie outside the single digits 1 to 9, and NULL.TXT shows that the whole part
    // before the dot must match.
    for (const char* name : {"CONS", "COM0", "COM10", "LPT", "XCON", "NULL.TXT", "COMA"})
        EXPECT_FALSE(IsDeviceName(name)) << name;
}

TEST(MemberNames, OrdinaryNamesAreSafe) {
    MemberPath path;
    for (const char* name : {"README", "a.b.c", "..hidden", "x..y", "Über.txt", "d/e/f/"})
        EXPECT_TRUE(CheckMemberName(QString::fromUtf8(name), path).isEmpty()) << name;
}

struct SpecCase {
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(MemberNames, FileSpecAsOnDos) {
    const SpecCase cases[] = {
        {"README", "*.*", true},      {"A.DAT", "*.*", true},
        {"a.dat", "*.DAT", true},     {"A.TXT", "*.DAT", false},
        {"README", "README.*", true}, {"AB.C", "A?.C", true},
        {"ABC.C", "A?.C", false},     {"X", "*", true},
        {"A.DAT", "", true},
    };
    // README matches *.* although it has no dot, and an empty pattern matches as well.
    for (const SpecCase& c : cases)
        EXPECT_EQ(MatchesFileSpec(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}
