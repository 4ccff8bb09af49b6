// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/Text.h"
#include <QStringList>
#include <vector>

#include <gtest/gtest.h>

using namespace text;

namespace {

struct CaseRow {
    const char16_t* in;
    const char16_t* upper;
    const char16_t* lower;
};

TEST(UCaseTest, MapsEachCharacterAndKeepsTheLength) {
    // "ß" stays as it is because its capital form "SS" is two characters, while "ÿ" does change,
    // though its capital lies outside Latin-1.
    const CaseRow rows[] = {
        {u"abc", u"ABC", u"abc"},
        {u"straße", u"STRAßE", u"straße"},
        {u"äöü", u"ÄÖÜ", u"äöü"},
        {u"café", u"CAFÉ", u"café"},
        {u"C:\\kd\\x.dat", u"C:\\KD\\X.DAT", u"c:\\kd\\x.dat"},
        {u"", u"", u""},
        {u"ÿ1-_", u"Ÿ1-_", u"ÿ1-_"},
    };
    for (const CaseRow& row : rows) {
        QString in = QString::fromUtf16(row.in);
        EXPECT_EQ(UCase(in), QString::fromUtf16(row.upper)) << in.toStdString();
        EXPECT_EQ(LCase(in), QString::fromUtf16(row.lower)) << in.toStdString();
        // A full Unicode mapping would turn the 6 characters of "straße" into the 7 of "STRASSE"
        // and shift every position after it.
        EXPECT_EQ(UCase(in).size(), in.size());
    }
}

TEST(TrimTest, RemovesBlanksOnly) {
    struct Row {
        QString in, both, left, right;
    };
    // Only the space counts as a blank. In the third row one space comes off each end and the tab
    // behind it stops the trimming, so the inner spaces stay too.
    const Row rows[] = {
        {"  c:\\kd  ", "c:\\kd", "c:\\kd  ", "  c:\\kd"},
        {"\tx\t", "\tx\t", "\tx\t", "\tx\t"},
        {" \t x \t ", "\t x \t", "\t x \t ", " \t x \t"},
        {"    ", "", "", ""},
        {"", "", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Trim(row.in), row.both);
        EXPECT_EQ(LTrim(row.in), row.left);
        EXPECT_EQ(RTrim(row.in), row.right);
    }
}

TEST(StrTest, WritesNumbersAsTheRuntimeDoes) {
    // A number that is not negative gets a space where the minus sign would stand.
    EXPECT_EQ(Str(1), " 1");
    EXPECT_EQ(Str(0), " 0");
    EXPECT_EQ(Str(-1), "-1");
    EXPECT_EQ(Str(qint64(4096000000LL)), " 4096000000");
    EXPECT_EQ(Str(4096000000.0), " 4096000000");
    EXPECT_EQ(Str(-1.0), "-1");
    EXPECT_EQ(Str(1200.0), " 1200");
    EXPECT_EQ(Str(0.0), " 0");
    EXPECT_EQ(Str(-0.0), " 0");
    EXPECT_EQ(Str(2.5), " 2.5");
    // No zero is written before the decimal point: -0.25 gives "-.25", and 0.1 gives " .1" after
    // its sign space.
    EXPECT_EQ(Str(-0.25), "-.25");
    EXPECT_EQ(Str(0.1), " .1");
    EXPECT_EQ(Str(1e20), " 100000000000000000000");
    // Small and large values are written out in full digits, without an exponent.
    EXPECT_EQ(Str(1.5e-7), " .00000015");
    EXPECT_EQ(Str(123456789.125), " 123456789.125");
}

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
    // Only exact halves go to the even side: 62.5 gives 62 and 63.5 gives 64, but 2.5001 is past
    // the half and gives 3. The last row does not fit in 32 bits.
    const std::pair<double, qint64> rows[] = {
        {62.5, 62}, {63.5, 64}, {0.5, 0},   {1.5, 2},   {2.4999, 2},    {2.5001, 3},
        {-0.5, 0},  {-1.5, -2}, {-2.5, -2}, {-2.6, -3}, {1200.0, 1200}, {4096000000.5, 4096000000},
    };
    for (auto [value, expected] : rows)
        EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(CharacterHelpersTest, CountFromOne) {
    // Six characters, so position 6 is the last backslash and 7 is one past the end. Counts and
    // positions out of range give shortened or empty results, or a null character from CharAt().
    QString s = "C:\\KD\\";
    EXPECT_EQ(Left(s, 2), "C:");
    EXPECT_EQ(Left(s, 0), "");
    EXPECT_EQ(Left(s, 99), s);
    EXPECT_EQ(Right(s, 3), "KD\\");
    EXPECT_EQ(Right(s, -1), "");
    EXPECT_EQ(Mid(s, 4), "KD\\");
    EXPECT_EQ(Mid(s, 4, 2), "KD");
    EXPECT_EQ(Mid(s, 7), "");
    EXPECT_EQ(Mid(s, 6, 5), "\\");
    EXPECT_EQ(CharAt(s, 1), QChar('C'));
    EXPECT_EQ(CharAt(s, 6), QChar('\\'));
    EXPECT_TRUE(CharAt(s, 7).isNull());
    EXPECT_TRUE(CharAt(s, 0).isNull());
}

TEST(InStrTest, FindsPositionsFromOne) {
    // The backslashes stand at 3, 5 and 7. A search starting at 4 finds 5, one starting at 7 still
    // finds 7, and 0 means not found.
    QString s = "C:\\A\\B\\";
    EXPECT_EQ(InStr(s, "\\"), 3);
    EXPECT_EQ(InStr(4, s, "\\"), 5);
    EXPECT_EQ(InStr(7, s, "\\"), 7);
    EXPECT_EQ(InStr(8, s, "\\"), 0);
    EXPECT_EQ(InStr(s, "X"), 0);
    EXPECT_EQ(InStr(s, "\\\\"), 0);
    // An empty search text is found right at the start position, except in an empty text, which
    // gives 0.
    EXPECT_EQ(InStr(2, s, ""), 2);
    EXPECT_EQ(InStr(QString(), QString()), 0);
    EXPECT_EQ(InStr("abc", "c"), 3);
}

} // namespace

namespace {

struct WalkRow {
    QString path;
    QStringList components; // those visited, in order
};

std::vector<WalkRow> WalkRows() {
    return {
        {"C:\\", {}},
        {"C:\\A\\", {"A"}},
        {"C:\\VOK\\KD\\DATA\\", {"VOK", "KD", "DATA"}},
        {"C:\\VOK\\TAIL", {"VOK"}},       // the text after the last backslash is none
        {"C:\\A\\\\B\\", {"A", "", "B"}}, // an empty one between two backslashes
    };
}

} // namespace

TEST(WalkPathComponentsTest, VisitsEachComponentAfterTheRootInOrder) {
    for (const WalkRow& row : WalkRows()) {
        QStringList visited;
        // The result is true when no component was refused, which includes the bare root, where
        // the callback is never called.
        const bool all = WalkPathComponents(row.path, [&](const QString& c) {
            visited << c;
            return true;
        });
        EXPECT_TRUE(all) << row.path.toStdString();
        EXPECT_EQ(visited, row.components) << row.path.toStdString();
    }
}

TEST(WalkPathComponentsTest, StopsAtTheFirstComponentRefused) {
    QStringList visited;
    const bool all = WalkPathComponents("C:\\A\\BAD\\C\\", [&](const QString& c) {
        visited << c;
        return c != "BAD";
    });
    EXPECT_FALSE(all);
    // The refused component has itself been visited; "C" after it has not.
    EXPECT_EQ(visited, QStringList({"A", "BAD"}));
}
