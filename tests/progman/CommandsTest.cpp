// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandParser.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include <gtest/gtest.h>

using namespace progman;

namespace {

// Checks how Program Manager command strings are parsed and what they do to a GroupStore. Parsed
// strings and whole stores are rendered to flat text, so that a case is an input with one expected
// line. A command case runs its steps through one GroupCommands over one fresh store, so the
// current group and the place kept by ReplaceItem carry over from step to step. The single tests
// at the end look at what the rendering leaves out: command lines, the group file and the
// onChanged calls.
QString Render(const std::optional<QList<Command>>& commands) {
    // A failed parse must not look like an empty list, which would render as an empty string; the
    // cases expect "fault" even for empty text.
    if (!commands)
        return "fault";
    QStringList parts;
    // Empty arguments stay visible in the joined text: "AddItem(a,b,,,)" has five arguments, the
    // last three empty, and gives "AddItem|a|b|||". A command without arguments gives its bare
    // name.
    for (const Command& c : *commands)
        parts << (QStringList{c.name} + c.args).join('|');
    return parts.join(';');
}

struct ParseCase {
    const char* text;
    const char* expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SplitsCommandsAndArguments) {
    EXPECT_EQ(Render(ParseCommands(QString::fromUtf8(GetParam().text))),
              QString::fromUtf8(GetParam().expected));
}

// Blanks around an unquoted argument fall away; inside quotes blanks, commas and ")]" belong to
// the argument. Unquoted parentheses can be part of one too, as in "Tools (US)". Trailing junk
// spoils the whole string: "[A(x)]junk" gives a fault, not the command A.
INSTANTIATE_TEST_SUITE_P(
    Strings, ParseTest,
    ::testing::Values(
        ParseCase{"[CreateGroup(VokandWIN,VokandW.GRP)]", "CreateGroup|VokandWIN|VokandW.GRP"},
        ParseCase{"[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]",
                  "AddItem|C:\\VOKANDW\\VOKANDW.EXE|VokandWIN|||"},
        ParseCase{"[ShowGroup(groupname, 1)]", "ShowGroup|groupname|1"},
        ParseCase{" [A( x y )] [B(\"y, z\" , \" q \")] ", "A|x y;B|y, z| q "},
        ParseCase{"[AddItem(X.EXE,Tools (US))]", "AddItem|X.EXE|Tools (US)"},
        ParseCase{"[A(\"x)]\")]", "A|x)]"}, ParseCase{"[Reload]", "Reload"},
        ParseCase{"[ReplaceItem(Ajoneuvo sääntöjä)]", "ReplaceItem|Ajoneuvo sääntöjä"},
        ParseCase{"", "fault"}, ParseCase{"   ", "fault"}, ParseCase{"[A(x)", "fault"},
        ParseCase{"[A(x]", "fault"}, ParseCase{"A(x)", "fault"}, ParseCase{"[(x)]", "fault"},
        ParseCase{"[A(\"x)]", "fault"}, ParseCase{"[A(\"x\"y)]", "fault"},
        ParseCase{"[A(x)]junk", "fault"}));

// The groups as "Name(title,title) Name()".
QString Render(const GroupStore& store) {
    QStringList groups;
    for (const Group& g : store.groups()) {
        QStringList titles;
        for (const Item& i : g.items)
            titles << i.title;
        // The brackets stay for a group without items, so "B()" tells an empty group from a
        // missing one; an empty store renders as "".
        groups << g.name + "(" + titles.join(',') + ")";
    }
    return groups.join(' ');
}

// One string for Execute, which may hold several commands; done is the result of the whole string.
// A step with false can still have changed the store through the commands before the refused one.
struct Step {
    const char* command;
    bool done;
};

struct SemanticsCase {
    const char* what;
    std::vector<Step> steps;
    const char* groups;
};

class SemanticsTest : public ::testing::TestWithParam<SemanticsCase> {};

TEST_P(SemanticsTest, AnswersLikeProgramManager) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    for (const Step& step : GetParam().steps) {
        const Outcome outcome = manager.Execute(QString::fromUtf8(step.command));
        EXPECT_EQ(outcome.done, step.done) << step.command << ": " << outcome.message.toStdString();
        // A refusal has to give a reason and a success has to stay silent, so the message is empty
        // exactly when done is true.
        EXPECT_EQ(outcome.message.isEmpty(), outcome.done) << step.command;
    }
    EXPECT_EQ(Render(store), QString::fromUtf8(GetParam().groups));
}

// ReplacedPlaceBelongsToItsGroup, traced: the first step leaves A(One,Two) and B() with B current,
// so Three goes to B. ReplaceItem(One) takes One out of A and keeps its place, but showing B drops
// that place: New goes to the end of B, and Last later goes to the end of A, giving A(Two,Last)
// B(Three,New). MalformedDoesNothing and StopsAtFirstRefusal differ in that a string that cannot
// be parsed creates no group at all, while a refusal midway keeps what ran before it.
const SemanticsCase semantics[] = {
    {"Create", {{"[CreateGroup(VokandWIN,VokandW.GRP)]", true}}, "VokandWIN()"},
    {"CreateOfExistingActivates",
     {{"[CreateGroup(Alpha)][CreateGroup(Beta)]", true},
      {"[CreateGroup(ALPHA,other.grp)]", true},
      {"[AddItem(X.EXE,X)]", true}},
     "Alpha(X) Beta()"},
    {"ItemsGoToLastShown",
     {{"[CreateGroup(Alpha)][CreateGroup(Beta)]", true},
      {"[ShowGroup(alpha,1)]", true},
      {"[AddItem(C:\\X.EXE,X)]", true}},
     "Alpha(X) Beta()"},
    {"ShowMissingRefused",
     {{"[CreateGroup(Alpha)]", true},
      {"[ShowGroup(groupname, 1)]", false},
      {"[AddItem(Y.EXE,Y)]", true}},
     "Alpha(Y)"},
    {"AddWithoutGroupRefused", {{"[AddItem(C:\\X.EXE,X)]", false}}, ""},
    {"AddWithoutCommandLineRefused", {{"[CreateGroup(A)][AddItem(,X)]", false}}, "A()"},
    {"AddWithoutTitleNamesProgram",
     {{"[CreateGroup(A)][AddItem(C:\\VOKANDW\\VOKANDW.EXE)]", true}},
     "A(VOKANDW)"},
    {"DuplicateTitlesKept",
     {{"[CreateGroup(A)][AddItem(C:\\D\\DulkaW.EXE,DulkaWIN)][AddItem(C:\\DULKAW.EXE,DulkaWIN)]",
       true}},
     "A(DulkaWIN,DulkaWIN)"},
    {"ReplaceKeepsPlace",
     {{"[CreateGroup(A)][AddItem(1.EXE,One)][AddItem(2.EXE,Two)][AddItem(3.EXE,Three)]", true},
      {"[ReplaceItem(TWO)]", true},
      {"[AddItem(NEW.EXE,Zwei)]", true},
      {"[AddItem(4.EXE,Four)]", true}},
     "A(One,Zwei,Three,Four)"},
    {"ReplaceMissingRefused",
     {{"[CreateGroup(A)][AddItem(1.EXE,One)]", true}, {"[ReplaceItem(Missing)]", false}},
     "A(One)"},
    {"ReplaceWithoutGroupRefused", {{"[ReplaceItem(One)]", false}}, ""},
    {"ReplacedPlaceBelongsToItsGroup",
     {{"[CreateGroup(A)][AddItem(1.EXE,One)][AddItem(2.EXE,Two)][CreateGroup(B)]", true},
      {"[AddItem(3.EXE,Three)]", true},
      {"[ShowGroup(A,1)][ReplaceItem(One)][ShowGroup(B,1)][AddItem(N.EXE,New)]", true},
      {"[ShowGroup(A,1)][AddItem(L.EXE,Last)]", true}},
     "A(Two,Last) B(Three,New)"},
    {"DeleteItem",
     {{"[CreateGroup(A)][AddItem(1.EXE,One)][AddItem(2.EXE,Two)]", true},
      {"[DeleteItem(one)]", true},
      {"[DeleteItem(one)]", false}},
     "A(Two)"},
    {"DeleteGroup",
     {{"[CreateGroup(A)][CreateGroup(B)]", true},
      {"[DeleteGroup(b)]", true},
      {"[DeleteGroup(B)]", false},
      {"[AddItem(X.EXE,X)]", false}},
     "A()"},
    {"StopsAtFirstRefusal",
     {{"[CreateGroup(A)][DeleteItem(Nope)][CreateGroup(B)]", false}, {"[AddItem(X.EXE,X)]", true}},
     "A(X)"},
    {"UnknownCommandRefused",
     {{"[CreateGroup(A)]", true}, {"[ExitProgman(1)]", false}, {"[Reload]", false}},
     "A()"},
    {"MalformedDoesNothing", {{"[CreateGroup(A)][AddItem(X.EXE,X)", false}}, ""},
    {"CommandNamesIgnoreCase",
     {{"[creategroup(A)][ADDITEM(X.EXE,X)][addItem(Y.EXE,Y)]", true}},
     "A(X,Y)"},
    {"QuotedArguments",
     {{"[CreateGroup(\"Tools, Misc\")][AddItem(\"C:\\A B\\X.EXE\",  \" Spaced, \"  ,,,)]", true}},
     "Tools, Misc( Spaced, )"},
    {"InstallerSequence",
     {{"[CreateGroup(VokandWIN,VokandW.GRP)]", true},
      {"[ReplaceItem(DulkaWIN)]", false},
      {"[AddItem(C:\\VOKANDW\\CHASSIS\\DulkaW.EXE,DulkaWIN,,,)]", true},
      {"[ShowGroup(groupname, 1)]", false},
      {"[ReplaceItem(Ajoneuvo sääntöjä)]", false},
      {"[AddItem(C:\\VOKANDW\\VOK_LKMP.HLP,Ajoneuvo sääntöjä,,,)]", true},
      {"[ReplaceItem(DulkaWIN)]", true},
      {"[AddItem(C:\\VOKANDW\\DULKAW.EXE,DulkaWIN,,,)]", true}},
     "VokandWIN(DulkaWIN,Ajoneuvo sääntöjä)"},
};

// The case's text becomes the test name, so it must be unique and made of letters, digits or
// underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Commands, SemanticsTest, ::testing::ValuesIn(semantics),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ProgramManagerTest, ReplacedItemTakesItsPlaceWithNewCommandLine) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(VokandWIN)][AddItem(C:\\OLD\\DULKAW.EXE,DulkaWIN)]"
                             "[AddItem(C:\\VOKANDW\\KD.EXE,VokandPC)]")
                    .done);
    // The title is matched without regard to case, and the place kept by ReplaceItem is taken by
    // the AddItem in the same string: index 0, before VokandPC.
    ASSERT_TRUE(
        manager.Execute("[ReplaceItem(dulkawin)][AddItem(C:\\VOKANDW\\DULKAW.EXE,DulkaWIN)]").done);
    const Group& group = store.groups().at(0);
    // Stops the test here if the count is off, as the next lines index both items.
    ASSERT_EQ(group.items.size(), 2);
    EXPECT_EQ(group.items[0].commandLine, "C:\\VOKANDW\\DULKAW.EXE");
    EXPECT_EQ(group.items[1].commandLine, "C:\\VOKANDW\\KD.EXE");
    // CreateGroup was given no second argument, so the group's file stays empty.
    EXPECT_EQ(group.file, "");
    EXPECT_EQ(manager.CurrentGroup(), "VokandWIN");
}

TEST(ProgramManagerTest, QuotedCommandLineKeepsBlanksAndGroupFileIsKept) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    // Both blank rules in one string: " VokandW.GRP " loses its blanks, while the quoted command
    // line keeps its leading one.
    ASSERT_TRUE(
        manager.Execute("[CreateGroup( VokandWIN , VokandW.GRP )][AddItem(\" C:\\A B\\X.EXE\",X)]")
            .done);
    EXPECT_EQ(store.groups().at(0).file, "VokandW.GRP");
    EXPECT_EQ(store.groups().at(0).items.at(0).commandLine, " C:\\A B\\X.EXE");
}

TEST(ProgramManagerTest, ChangesAreAnnouncedOncePerStringAlsoWhenLaterCommandRefused) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    int announced = 0;
    manager.onChanged = [&] { ++announced; };
    // Two commands change the store before the third is refused: one call for the string, not two,
    // and not none because of the refusal.
    EXPECT_FALSE(manager.Execute("[CreateGroup(A)][AddItem(X.EXE,X)][DeleteGroup(Nope)]").done);
    EXPECT_EQ(announced, 1);
    // Showing a group alters nothing in the store, so the count stays at 1.
    EXPECT_FALSE(manager.Execute("[ShowGroup(A,1)][DeleteGroup(Nope)]").done);
    EXPECT_EQ(announced, 1);
}

} // namespace
