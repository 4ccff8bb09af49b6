// SPDX-License-Identifier: GPL-3.0-or-later
// The one wildcard matcher: plain matching (box-text checks), DOS name rules
// (listings, archive members), letter case, and patterns that would make a
// backtracking matcher run for ever.
#include "platform/text/Wildcard.h"

#include <gtest/gtest.h>

using namespace text;

namespace {

struct Row {
    const char16_t* pattern;
    const char16_t* text;
    bool matches;
};

QString Q(const char16_t* s) {
    return QString::fromUtf16(s);
}

TEST(WildcardMatchTest, MatchesTheWholeTextWithStarsAndQuestionMarks) {
    const Row rows[] = {
        {u"", u"", true},
        {u"", u"a", false},
        {u"*", u"", true},
        {u"**", u"", true},
        {u"?", u"", false},
        {u"?", u"a", true},
        {u"??", u"a", false},
        {u"abc", u"abc", true},
        {u"abc", u"abcd", false},
        {u"abc", u"ab", false},
        {u"a*", u"a", true},
        {u"*a", u"ba", true},
        {u"*a", u"ab", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYcZ", false},
        {u"*ab", u"aaab", true}, // the star must give back what it took
        {u"*aab", u"aaaab", true},
        {u"a*?", u"a", false},
        {u"a*?", u"ab", true},
        {u"*?*", u"x", true},
        {u"*.*", u"noext", false}, // no DOS rules here
        {u"Insert Next Disk *", u"Insert Next Disk \n\r Press OK", true},
        {u"\\*", u"\\anything", true}, // a backslash is a plain character
        {u"Ä*ß", u"Äxyß", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WildcardMatch(Q(row.pattern), Q(row.text)), row.matches)
            << Q(row.pattern).toStdString() << " / " << Q(row.text).toStdString();
}

TEST(WildcardMatchTest, LetterCaseCountsUnlessToldOtherwise) {
    const Row rows[] = {
        {u"cancel setup ?", u"Cancel Setup ?", false},
        {u"*.dat", u"A.DAT", false},
        {u"ä*", u"Ä", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WildcardMatch(Q(row.pattern), Q(row.text)), row.matches)
            << Q(row.pattern).toStdString();
        EXPECT_TRUE(WildcardMatch(Q(row.pattern), Q(row.text), Qt::CaseInsensitive))
            << Q(row.pattern).toStdString();
    }
}

TEST(DosNameMatchTest, NamesWithoutAPeriodMatchPatternsEndingInDotOrDotStar) {
    const Row rows[] = {
        {u"*.*", u"README", true},
        {u"*.*", u"A.DAT", true},
        {u"*.*", u".", true},
        {u"*.*", u"..", true},
        {u"*", u"A.DAT", true},
        {u"*.DAT", u"A.DAT", true},
        {u"*.DAT", u"A.TXT", false},
        {u"*.DAT", u"DAT", false},
        {u"NOEXT.*", u"NOEXT", true},
        {u"NOEXT.*", u"NOEXT.TXT", true},
        {u"NOEXT.*", u"NOEXTRA", false},
        {u"*.", u"NOEXT", true},
        {u"*.", u"A.TXT", false},
        {u"X.*.", u"X", true}, // the endings come off as often as they repeat
        {u"X..", u"X", true},
        {u"X?", u"X", false}, // "?" is exactly one character
        {u"?.TXT", u"A.TXT", true},
        {u"?.TXT", u"AB.TXT", false},
        {u"A?.C", u"AB.C", true},
        {u"A?.C", u"ABC.C", false},
        {u".", u"X", false}, // a lone period is no ending
        {u"..", u"X", false},
        {u".*", u"", true},
        {u"B*", u"B.TXT", true},
        {u"SUB", u"SUB", true},
        {u"SUB", u"SUBX", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DosNameMatch(Q(row.pattern), Q(row.text), Qt::CaseSensitive), row.matches)
            << Q(row.pattern).toStdString() << " / " << Q(row.text).toStdString();
}

TEST(DosNameMatchTest, IgnoresLetterCaseByDefault) {
    EXPECT_TRUE(DosNameMatch(u"*.dat", u"A.DAT"));
    EXPECT_TRUE(DosNameMatch(u"readme.*", u"README"));
    EXPECT_TRUE(DosNameMatch(u"ä.DAT", u"Ä.dat"));
    EXPECT_FALSE(DosNameMatch(u"*.dat", u"A.DAT", Qt::CaseSensitive));
}

// Many stars against a long text that almost matches: a matcher that tries
// every split of the text among the stars would not finish within the test's
// time limit; this one takes at most pattern length x text length steps.
TEST(WildcardMatchTest, ManyStarsAgainstALongTextEndInBoundedWork) {
    QString pattern;
    for (int i = 0; i < 40; ++i)
        pattern += QStringLiteral("*a");
    pattern += QStringLiteral("*b");
    const QString almost(5000, u'a');
    EXPECT_FALSE(WildcardMatch(pattern, almost));
    EXPECT_FALSE(DosNameMatch(pattern, almost));
    EXPECT_TRUE(WildcardMatch(pattern, almost + u'b'));
    EXPECT_TRUE(DosNameMatch(pattern, almost + QStringLiteral("B")));
}

} // namespace
