// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ProgramManager.h"
#include "install/ProgramGroups.h"
#include "platform/dde/Link.h"
#include "setup/VokSetup1.h"
#include "support/ScopedEnv.h"
#include "support/TestPlatform.h"
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <gtest/gtest.h>

// A Program Manager on the session bus, in the test's own process: it records
// every command and refuses the ones it is told to refuse.
class FakeProgMan : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vokand.dde.Conversation")
  public:
    // Commands in order of arrival. Refused ones are here too, because Execute appends before it
    // looks at refusePrefixes.
    QStringList commands;
    // Matched against the start of a command, so "[ReplaceItem" refuses that command for every
    // title. While the list is empty nothing is refused.
    QStringList refusePrefixes;

  public slots:
    // A refusal goes back as a D-Bus error reply through QDBusContext, which works only while a
    // bus call is being handled. For other commands Qt sends the ordinary empty reply.
    void Execute(const QString& command) {
        commands << command;
        for (const QString& prefix : refusePrefixes) {
            if (command.startsWith(prefix))
                sendErrorReply("org.vokand.dde.Refused", "refused");
        }
    }
};

// One that also takes the client's Wine prefix, as VokProgMan does.
class FakePrefixProgMan : public FakeProgMan {
    Q_OBJECT
  public:
    // One entry per ExecuteInPrefix call, so a command that came through plain Execute leaves this
    // list shorter than commands.
    QStringList prefixes;

  public slots:
    // Passing the command on to Execute keeps recording and refusing the same for both slots. An
    // error sent there answers this call.
    void ExecuteInPrefix(const QString& command, const QString& prefix) {
        prefixes << prefix;
        Execute(command);
    }
};

namespace {

// The server lives in the fixture but is not on the bus until a test calls StartServer, so a test
// can also run with no Program Manager at all.
class ProgramManagerTest : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, but TearDown still runs, which is why it asks
    // registered first.
    void SetUp() override {
        bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            GTEST_SKIP() << "no session bus";
    }
    // The object is exported before the name is claimed, so a client that finds the name also
    // finds the object. A failed ASSERT leaves only this function, not the calling test.
    void StartServer(QObject* object = nullptr) {
        ASSERT_TRUE(bus.registerObject("/progman", object ? object : &server,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService("org.vokand.dde.progman"));
        registered = true;
    }
    // The session bus connection is shared by the whole process, so a name left behind would give
    // the next test a server it did not start.
    void TearDown() override {
        if (registered) {
            bus.unregisterService("org.vokand.dde.progman");
            bus.unregisterObject("/progman");
        }
    }
    // QDBusConnection has no default constructor, hence the argument; SetUp assigns the real
    // connection.
    QDBusConnection bus{QString()};
    FakeProgMan server;
    bool registered = false;
    TestPlatform p;
};

TEST_F(ProgramManagerTest, ItemCommandsWithAndWithoutReplace) {
    StartServer();
    SetupState& s = p.s();
    s.Windows31OrLater = 0;
    ShellAddItem(s, s.main(), "C:\\VOKANDW\\VOKANDW.EXE", "VokandWIN");
    EXPECT_EQ(server.commands, QStringList({"[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]",
                                            "[ShowGroup(groupname, 1)]"}));
    server.commands.clear();
    s.Windows31OrLater = -1;
    // The replace is refused as if no such item existed yet. The add must still follow, so a
    // refused ReplaceItem may not end the sequence.
    server.refusePrefixes = {"[ReplaceItem"};
    ShellAddItem(s, s.main(), "C:\\VOKANDW\\VOK_LKMP.HLP", QString::fromUtf8("Ajoneuvosääntöjä"));
    EXPECT_EQ(
        server.commands,
        QStringList({QString::fromUtf8("[ReplaceItem(Ajoneuvosääntöjä)]"),
                     QString::fromUtf8("[AddItem(C:\\VOKANDW\\VOK_LKMP.HLP,Ajoneuvosääntöjä,,,)]"),
                     "[ShowGroup(groupname, 1)]"}));
    // Checked after an exchange that included a refusal, so the label's link must end with these
    // values on that path too.
    EXPECT_EQ(s.main().Label1Link.LinkTimeout, 50);
    EXPECT_EQ(s.main().Label1Link.LinkMode(), 0);
}

TEST_F(ProgramManagerTest, ThePrefixGoesAlongWhereTheServerTakesIt) {
    // The blank in the path shows that the prefix travels as an argument of its own and arrives
    // unsplit.
    ScopedEnv prefix("WINEPREFIX", "/home/user/.local/share/vok prefix");
    FakePrefixProgMan withPrefix;
    StartServer(&withPrefix);
    SetupState& s = p.s();
    s.Windows31OrLater = -1;
    withPrefix.refusePrefixes = {"[ReplaceItem"};
    ShellAddItem(s, s.main(), "C:\\VOKANDW\\VOKANDW.EXE", "VokandWIN");
    EXPECT_EQ(withPrefix.commands, QStringList({"[ReplaceItem(VokandWIN)]",
                                                "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]",
                                                "[ShowGroup(groupname, 1)]"}));
    // Three commands, three prefixes: the refused ReplaceItem carried the prefix as well, and none
    // of the commands fell back to plain Execute.
    EXPECT_EQ(withPrefix.prefixes, QStringList(3, "/home/user/.local/share/vok prefix"));
}

TEST_F(ProgramManagerTest, AServerWithoutThePrefixGetsTheCommandsAlone) {
    // WINEPREFIX is set, yet this server has no ExecuteInPrefix slot, so the commands have to
    // arrive through Execute.
    ScopedEnv prefix("WINEPREFIX", "/p");
    StartServer();
    SetupState& s = p.s();
    ShellAddGroup(s, s.main(), "VokandWIN", "VokandW.GRP");
    server.refusePrefixes = {"[CreateGroup"};
    EXPECT_THROW(ShellAddGroup(s, s.main(), "VokandWIN", "VokandW.GRP"), dde::DdeError);
    // One entry for the accepted call and one for the refused call. A refusal that was taken for a
    // missing slot and sent again would make three.
    EXPECT_EQ(server.commands, QStringList(2, "[CreateGroup(VokandWIN,VokandW.GRP)]"));
}

// StartServer is left out on purpose. The same missing server is an error for a group, while for
// an item it is swallowed.
TEST_F(ProgramManagerTest, GroupFailsToCallerWithoutServerWhileItemReturns) {
    SetupState& s = p.s();
    EXPECT_THROW(ShellAddGroup(s, s.main(), "VokandWIN", "VokandW.GRP"), dde::DdeError);
    EXPECT_NO_THROW(ShellAddItem(s, s.main(), "C:\\X.EXE", "X"));
}

TEST_F(ProgramManagerTest, RefusedGroupReachesCaller) {
    StartServer();
    server.refusePrefixes = {"[CreateGroup"};
    SetupState& s = p.s();
    try {
        ShellAddGroup(s, s.main(), "VokandWIN", "VokandW.GRP");
        FAIL() << "the refusal did not reach the caller";
    } catch (const dde::DdeError& e) {
        // The kind matters as well as the throw: a server that said no must be distinguishable
        // from one that is not there.
        EXPECT_EQ(e.failure(), dde::Failure::Refused);
    }
    EXPECT_EQ(server.commands, QStringList({"[CreateGroup(VokandWIN,VokandW.GRP)]"}));
}

// The first expected entry has to be the CreateGroup command, because the test takes the group
// name from it and counts the rest as items.
struct GroupCase {
    const char* name;
    std::function<void(ProductFlagsRecord&)> flags;
    QStringList expected;
};

TEST_F(ProgramManagerTest, GroupsAndItemsOfEachEdition) {
    StartServer();
    const QString lkmpFull = QString::fromUtf8("Ajoneuvo sääntöjä");
    const QString lkmpTeach = QString::fromUtf8("Ajoneuvosääntöjä");
    const std::vector<GroupCase> cases = {
        {"full, two products",
         [](ProductFlagsRecord& f) {
             f.HasVokandW = 1;
             f.HasVokandPC = 1;
         },
         {"[CreateGroup(VokandWIN,VokandW.GRP)]", "[AddItem(C:\\VOK\\VOKANDW.EXE,VokandWIN,,,)]",
          "[AddItem(C:\\KD\\KD.EXE,VokandPC,,,)]"}},
        {"full, nothing", [](ProductFlagsRecord&) {}, {"[CreateGroup(VokandWIN,VokandW.GRP)]"}},
        {"full, DulkaW twice and the help title with a blank",
         [](ProductFlagsRecord& f) {
             // HasDulkaW alone gives two items with one title, the first from ChassisDataPath and
             // the second from DestPath, with the help item between them.
             f.HasDulkaW = 1;
             f.HasVokLkmpHelp = 1;
         },
         {"[CreateGroup(VokandWIN,VokandW.GRP)]", "[AddItem(C:\\KD\\DulkaW.EXE,DulkaWIN,,,)]",
          "[AddItem(C:\\VOK\\VOK_LKMP.HLP," + lkmpFull + ",,,)]",
          "[AddItem(C:\\VOK\\DULKAW.EXE,DulkaWIN,,,)]"}},
        {"teaching",
         [](ProductFlagsRecord& f) {
             f.TeachingEdition = 1;
             f.HasVokandW = 1;
             f.HasVokLkmpHelp = 1;
         },
         {"[CreateGroup(VokandWIN,VokandW.GRP)]",
          "[AddItem(C:\\VOK\\VOKANDT.EXE,VokandWIN Teaching,,,)]",
          "[AddItem(C:\\VOK\\HobelWT.EXE,HobelWIN Teaching,,,)]",
          "[AddItem(C:\\VOK\\ZarnoWT.EXE,ZarnoWIN Teaching,,,)]",
          "[AddItem(C:\\VOK\\VOK_LKMP.HLP," + lkmpTeach + ",,,)]"}},
        {"second demo with teaching marker and manuals",
         [](ProductFlagsRecord& f) {
             // Edition 2 wins over the teaching marker: the group and programs carry DEMO names
             // and no Teaching title appears.
             f.Edition = 2;
             f.TeachingEdition = 1;
             f.HasVokManuals = 1;
         },
         {"[CreateGroup(VokandWIN DEMO,VokDEMO.GRP)]",
          "[AddItem(C:\\VOK\\VOKDemo.EXE,VokandWIN DEMO,,,)]",
          "[AddItem(C:\\VOK\\VokHelp_PDF.exe,VokandWIN Manuals,,,)]",
          "[AddItem(C:\\VOK\\HbWDemo.EXE,HobelWIN DEMO,,,)]",
          "[AddItem(C:\\VOK\\ZrWDemo.EXE,ZarnoWIN DEMO,,,)]",
          "[AddItem(C:\\VOK\\VokTime.EXE,Vok Time,,,)]"}},
    };
    for (const GroupCase& c : cases) {
        // A new platform for each case keeps flags of one case out of the next. The server is
        // shared, so its list is cleared instead.
        TestPlatform run;
        SetupState& s = run.s();
        // Two different folders make each expected command show which path the item was built
        // from.
        s.DestPath = "C:\\VOK\\";
        s.ChassisDataPath = "C:\\KD\\";
        c.flags(s.ProductFlags);
        server.commands.clear();
        CreateProgramGroups(s);
        // Each item's show-group command names the group just created.
        const QString group = c.expected[0].section('(', 1).section(',', 0, 0);
        // For "[CreateGroup(VokandWIN,VokandW.GRP)]" the group is "VokandWIN". removeAll returns
        // how many it took out: with three expected entries, two items, so two show commands. It
        // also strips them from the list, which the comparison below relies on.
        EXPECT_EQ(server.commands.removeAll("[ShowGroup(" + group + ", 1)]"),
                  c.expected.size() - 1)
            << c.name;
        EXPECT_EQ(server.commands, c.expected) << c.name;
    }
}

} // namespace

#include "ProgramManagerTest.moc"
