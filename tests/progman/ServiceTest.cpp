// SPDX-License-Identifier: GPL-3.0-or-later
// The vokprogman program itself on the test's session bus, reached through the
// installer's own link.
#include "DesktopMenu.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "ServiceFile.h"
#include "platform/dde/Link.h"
#include "support/ScopedEnv.h"
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs the built vokprogman as a separate process, sends it commands over the session bus, and
// checks the group file and menu files it leaves on disk. SetUp only prepares the environment; a
// test that needs the service calls Start(), which returns once the bus name is taken, while the
// others run the program once to its end. Those single runs borrow the server's environment, so
// they work on the same temporary folders as the service. The bus name is shared by the whole
// session, so it must be free before each test and two of these tests cannot run on one bus at the
// same time.
constexpr const char* Name = "org.vokand.dde.progman";

// A file that cannot be opened gives a visible marker, so a failed comparison tells a missing file
// from an empty one.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QString("(missing)");
}

// Asks the bus anew on each call. A failed query yields false, the default value of the reply.
bool NameOwned(QDBusConnection& bus) {
    return bus.interface()->isServiceRegistered(Name).value();
}

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus.isConnected())
            GTEST_SKIP() << "no session bus";
        // With another owner of the name, the test's commands would reach that process and change
        // its groups instead of the temporary ones.
        ASSERT_FALSE(NameOwned(bus)) << "another Program Manager is running";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", config);
        // Lets the program start where there is no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Also decides Wine's default prefix: a client that names none ends up in home/.wine below
        // the temporary folder.
        env.insert("HOME", tmp.path() + "/home");
        // The system's data folders as the test sets them: none holds a
        // service file unless the test puts one there.
        env.insert("XDG_DATA_DIRS", system);
        // A prefix inherited from the shell of the test run would otherwise take the place of the
        // default one.
        env.remove("WINEPREFIX");
        server.setProcessEnvironment(env);
    }
    // Also runs after a failed assertion. Waiting for the process to end frees the bus name, which
    // the next test's SetUp requires.
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }
    // A started process does not yet serve, so the bus name is polled every 20 ms for up to 10
    // seconds. Commands sent before the name is owned would find nobody to answer.
    void Start() {
        server.start(VOKPROGMAN_EXE, {});
        ASSERT_TRUE(server.waitForStarted(5000));
        const QDeadlineTimer deadline(10000);
        while (!NameOwned(bus) && !deadline.hasExpired() && server.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(NameOwned(bus)) << server.readAllStandardError().toStdString();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QString system = tmp.path() + "/system";
    // Declared after tmp and so destroyed before it: the process is gone when the temporary folder
    // is removed.
    QProcess server;
};

struct Finished {
    // Stays -1 when the run timed out or crashed; a normal exit gives 0 to 255, so the two cannot
    // be confused.
    int code = -1;
    QString out;
    QString err;
};

// vokprogman with the test's environment and these arguments, to its end.
Finished RunVokprogman(const QProcessEnvironment& env, const QStringList& args) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(VOKPROGMAN_EXE, args);
    Finished result;
    // On a timeout the output stays empty, and the QProcess destructor kills the process that is
    // still running.
    if (!run.waitForFinished(20000))
        return result;
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 instead.
    result.code = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    result.out = QString::fromUtf8(run.readAllStandardOutput());
    result.err = QString::fromUtf8(run.readAllStandardError());
    return result;
}

TEST_F(ServiceTest, AnswersTheInstallersCommands) {
    Start();
    dde::Link link;
    link.LinkTopic = "ProgMan|Progman";
    link.SetLinkMode(2);
    link.LinkTimeout = 100;
    {
        // Changes the environment of the test process, not that of the service, which was fixed
        // when it started. The prefix therefore reaches the service with the link's command, and
        // the entry checked below proves it.
        ScopedEnv prefix("WINEPREFIX",
                         (tmp.path() + "/installed").toLocal8Bit()); // the installer's prefix
        link.LinkExecute("[CreateGroup(VokandWIN,VokandW.GRP)]");
        link.LinkExecute("[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]");
    }
    {
        // A client of another prefix (here the default one) has a group of its
        // own: the first prefix's group is not its to fill.
        ScopedEnv none("WINEPREFIX", "");
        // The link is the same one that filled the group just before; only the prefix has changed.
        // It must be refused until this prefix has created its own group.
        EXPECT_THROW(link.LinkExecute("[AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN,,,)]"),
                     dde::DdeError);
        link.LinkExecute("[CreateGroup(VokandWIN)][AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN,,,)]");
    }
    // Caught by hand because the kind of failure matters: Refused means the service answered and
    // declined.
    try {
        link.LinkExecute("[ReplaceItem(Missing)]");
        ADD_FAILURE() << "ReplaceItem of a missing item was not refused";
    } catch (const dde::DdeError& e) {
        EXPECT_EQ(e.failure(), dde::Failure::Refused);
    }
    link.SetLinkMode(0);

    // A fresh store in the test process reads what the service really wrote to disk.
    progman::GroupStore store(data + "/vokprogman/groups.json");
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups().size(), 2);
    EXPECT_EQ(store.groups()[0].name, "VokandWIN");
    ASSERT_EQ(store.groups()[0].items.size(), 1);
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\VOKANDW\\VOKANDW.EXE");
    const QString entry = ReadText(data + "/applications/vokprogman/VokandWIN-VokandWIN.desktop");
    // One backslash of the path is four in the file: quoting the Exec argument makes it two, and
    // the escaping of desktop file values doubles those again. The line breaks at both ends make
    // sure the whole Exec line is compared.
    EXPECT_TRUE(entry.contains("\nExec=env \"WINEPREFIX=" + tmp.path() +
                               "/installed\" wine \"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\"\n"))
        << entry.toStdString();
    // A client that names no prefix installs into Wine's default one; its group
    // of the same name stands beside the first, its files named with its
    // prefix, its title naming it.
    const QString home = tmp.path() + "/home/.wine";
    EXPECT_EQ(store.groups()[1].prefix, home);
    // The first group keeps the plain name for its files; the second has the key of its prefix in
    // front, so their files cannot collide.
    const QString key = progman::PrefixKey(home) + "-VokandWIN";
    const QString hobel = ReadText(data + "/applications/vokprogman/" + key + "-HobelWIN.desktop");
    EXPECT_TRUE(hobel.contains("\nExec=env \"WINEPREFIX=" + home + "\" wine "))
        << hobel.toStdString();
    EXPECT_EQ(ReadText(data + "/desktop-directories/vokprogman-VokandWIN.directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN\n");
    EXPECT_EQ(ReadText(data + "/desktop-directories/vokprogman-" + key + ".directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN (" + home + ")\n");
    EXPECT_TRUE(QFile::exists(config + "/menus/applications-merged/vokprogman.menu"));
}

// Another writer of the same group file (a Program Manager of another session
// of the user, here the test itself) changes it while the service runs: the
// service's next change goes onto it instead of writing its own old view over it.
TEST_F(ServiceTest, TwoWritersOfTheGroupsKeepEachOthersChanges) {
    Start();
    const QString file = data + "/vokprogman/groups.json";
    progman::GroupStore other(file);
    // Without a menu this writer touches the group file alone.
    progman::GroupCommands otherCommands(other, nullptr);
    // Comes after the service has started and before its first change, so a service that relied on
    // what it read at startup would lose this group.
    ASSERT_TRUE(otherCommands.Execute("[CreateGroup(Other,Other.GRP)][AddItem(C:\\O.EXE,O)]").done);

    dde::Link link;
    link.LinkTopic = "ProgMan|Progman";
    link.SetLinkMode(2);
    link.LinkTimeout = 100;
    link.LinkExecute("[CreateGroup(VokandWIN,VokandW.GRP)]");
    link.LinkExecute("[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]");
    // And the other writer once more, after the service.
    ASSERT_TRUE(otherCommands.Execute("[ShowGroup(Other,1)][AddItem(C:\\P.EXE,P)]").done);
    link.SetLinkMode(0);

    progman::GroupStore store(file);
    ASSERT_TRUE(store.Load());
    QStringList names;
    for (const progman::Group& g : store.groups())
        names << g.name + ":" + QString::number(g.items.size());
    // Both items of Other survive, one written before the service's changes and one after them,
    // and the groups stand in the order they were created.
    EXPECT_EQ(names, (QStringList{"Other:2", "VokandWIN:1"}));
}

// While another writer holds the store, the service waits for it.
TEST_F(ServiceTest, AChangeWaitsForAnotherWriter) {
    Start();
    const QString file = data + "/vokprogman/groups.json";
    progman::GroupStore other(file);
    // The lock lasts as long as this object holds it, here until Release() below.
    prefix::FileLock held = other.BeginChange();
    ASSERT_TRUE(held.held());
    QDBusMessage call =
        QDBusMessage::createMethodCall(Name, "/progman", "org.vokand.dde.Conversation", "Execute");
    call << QString("[CreateGroup(Waited,W.GRP)]");
    // Sent asynchronously because this same thread holds the lock: a blocking call would wait for
    // a reply that cannot come before the release.
    QDBusPendingCall pending = bus.asyncCall(call, 20000);
    QThread::msleep(300);
    // Gives Qt the chance to deliver a reply that came too early, so that it would be noticed by
    // the check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.isFinished()) << "the service did not wait for the other writer";
    // Taking the lock does not create the group file, so its absence shows that the service has
    // written nothing yet.
    EXPECT_FALSE(QFile::exists(file));
    // Must come before the wait; otherwise the call could only end by its 20-second timeout.
    held.Release();
    pending.waitForFinished();
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    progman::GroupStore store(file);
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups().size(), 1);
    EXPECT_EQ(store.groups()[0].name, "Waited");
}

TEST_F(ServiceTest, RefusalCarriesItsReason) {
    Start();
    QDBusMessage call =
        QDBusMessage::createMethodCall(Name, "/progman", "org.vokand.dde.Conversation", "Execute");
    // The store is empty, so the group cannot be found, and the error text has to name it.
    call << QString("[ShowGroup(groupname, 1)]");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    EXPECT_EQ(reply.errorName(), "org.vokand.dde.Refused");
    EXPECT_TRUE(reply.errorMessage().contains("groupname")) << reply.errorMessage().toStdString();
}

TEST_F(ServiceTest, ExitsWhenTheNameIsOwned) {
    // The test takes the name itself, which is why the program is started directly: Start() would
    // see the name owned and take that for success.
    ASSERT_TRUE(bus.registerService(Name));
    server.start(VOKPROGMAN_EXE, {});
    const bool finished = server.waitForFinished(10000);
    // Given back before the assertion, because a failed ASSERT leaves the test at once and a name
    // still owned would fail the SetUp of the tests that follow.
    bus.unregisterService(Name);
    ASSERT_TRUE(finished);
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.readAllStandardError().contains("already owned"));
}

TEST_F(ServiceTest, InstallServiceWritesTheActivationFile) {
    server.start(VOKPROGMAN_EXE, {"--install-service"});
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    const QString text = ReadText(data + "/dbus-1/services/org.vokand.dde.progman.service");
    // Exec holds the absolute path of the program that was run, as the bus starts it without
    // knowing the folder of this run.
    EXPECT_EQ(text, "[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" +
                        QFileInfo(VOKPROGMAN_EXE).absoluteFilePath() + "\n");
    // Installing the file is all this run does; it must not start serving as well.
    EXPECT_FALSE(NameOwned(bus));
}

TEST_F(ServiceTest, InstallServiceRefusesWhereAServiceFileIsInstalledSystemWide) {
    // This folder is the only one in XDG_DATA_DIRS, so the file counts as installed for the whole
    // system.
    const QString installed = system + "/dbus-1/services/org.vokand.dde.progman.service";
    ASSERT_TRUE(QDir().mkpath(system + "/dbus-1/services"));
    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=org.vokand.dde.progman\nExec=/usr/bin/vokprogman\n");
    // Closing flushes the text, so the program started next finds the file complete.
    file.close();
    // The server is not started in this test; it only lends its prepared environment.
    const Finished run = RunVokprogman(server.processEnvironment(), {"--install-service"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(installed)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("for a build from source")) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/dbus-1/services/org.vokand.dde.progman.service"));
    EXPECT_FALSE(NameOwned(bus));
}

struct OptionCase {
    const char* name;
    QStringList args;
    int code;
    const char* out; // a regular expression the whole standard output matches
    const char* err; // a text standard error holds
};

// ServiceTest is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class OptionsTest : public ServiceTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionsTest, AnswersWithoutServing) {
    const OptionCase& c = GetParam();
    const Finished run = RunVokprogman(server.processEnvironment(), c.args);
    EXPECT_EQ(run.code, c.code) << run.err.toStdString();
    // The pattern sits in a group of its own so that the anchors hold for all of it, even with
    // alternatives inside. \z, unlike $, does not let an extra final line break pass.
    EXPECT_TRUE(QRegularExpression(QString("\\A(?:%1)\\z").arg(c.out)).match(run.out).hasMatch())
        << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    EXPECT_FALSE(NameOwned(bus));
}

// (?s) lets the dot cross line breaks, so one pattern spans the whole help text and also fixes the
// order in which these options appear.
const char* const HelpText = "(?s)Usage: vokprogman \\[options\\]\\n.*"
                             "  -V, --version .*--list .*--delete-group <NAME> .*"
                             "--install-service +For a build from source.*";

// The exit codes follow a rule: 0 for an answer, 2 for a command line that cannot be understood, 1
// for a well-formed request that cannot be carried out, such as a group name with a quote.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsTest,
    ::testing::Values(
        OptionCase{"Version", {"--version"}, 0, "vokprogman \\d+\\.\\d+\\.\\d+\\n", ""},
        OptionCase{"ShortVersion", {"-V"}, 0, "vokprogman \\d+\\.\\d+\\.\\d+\\n", ""},
        OptionCase{"Help", {"--help"}, 0, HelpText, ""},
        OptionCase{"ShortHelp", {"-h"}, 0, HelpText, ""},
        OptionCase{"UnknownOption", {"--frobnicate"}, 2, "", "(see --help)"},
        OptionCase{"MissingValue", {"--delete-group"}, 2, "", "(see --help)"},
        OptionCase{"StrayWord", {"VokandWIN"}, 2, "", "unexpected argument \"VokandWIN\""},
        OptionCase{"NameWithAQuote",
                   {"--delete-group", "Vok\"WIN"},
                   1,
                   "",
                   "cannot be named in a Program Manager command"},
        OptionCase{"NothingToList", {"--list"}, 0, "", ""}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

TEST_F(ServiceTest, ListsAndDeletesGroupsAsItsManualPageSays) {
    Start();
    QDBusMessage call =
        QDBusMessage::createMethodCall(Name, "/progman", "org.vokand.dde.Conversation", "Execute");
    // Each AddItem goes to the group created last before it. Demo comes at the end and so stays
    // empty, which shows that the listing prints a group without items as its title alone.
    call << QString("[CreateGroup(VokandWIN,VokandW.GRP)][AddItem(C:\\VOKANDW\\VOKANDW.EXE,"
                    "VokandWIN)][AddItem(C:\\VOKANDW\\HOBELW.EXE,HobelWIN)][CreateGroup(Demo)]");
    ASSERT_EQ(bus.call(call, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);

    const Finished listed = RunVokprogman(server.processEnvironment(), {"--list"});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "VokandWIN (VokandW.GRP)\n"
                          "    VokandWIN\tC:\\VOKANDW\\VOKANDW.EXE\n"
                          "    HobelWIN\tC:\\VOKANDW\\HOBELW.EXE\n"
                          "Demo\n");
    const QString entry = data + "/applications/vokprogman/VokandWIN-VokandWIN.desktop";
    ASSERT_TRUE(QFileInfo::exists(entry));

    // The name is given in lower case on purpose of the check: the group VokandWIN must be found
    // without regard to case.
    const Finished deleted =
        RunVokprogman(server.processEnvironment(), {"--delete-group", "vokandwin"});
    EXPECT_EQ(deleted.code, 0) << deleted.err.toStdString();
    EXPECT_EQ(RunVokprogman(server.processEnvironment(), {"--list"}).out, "Demo\n");
    // The running service has to remove the menu entry as well as the group in the store.
    EXPECT_FALSE(QFileInfo::exists(entry));

    // A second removal finds nothing and must fail with the group's name, not pass silently.
    const Finished again =
        RunVokprogman(server.processEnvironment(), {"--delete-group", "VokandWIN"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("VokandWIN")) << again.err.toStdString();
}

// --delete-group takes the group of the only prefix that has one of that
// name; where two have one, the prefix of its own run ($WINEPREFIX), and
// without it says which prefixes there are.
TEST_F(ServiceTest, DeleteGroupNamesAPrefixWhereTwoHoldTheGroup) {
    Start();
    const QString first = tmp.path() + "/first";
    const QString second = tmp.path() + "/second";
    for (const QString& prefix : {first, second}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            Name, "/progman", "org.vokand.dde.Conversation", "ExecuteInPrefix");
        // ExecuteInPrefix takes the prefix as its second argument, so one client can fill groups
        // of both prefixes without changing its environment.
        call << QString("[CreateGroup(VokandWIN)][AddItem(C:\\V\\V.EXE,V)]") << prefix;
        ASSERT_EQ(bus.call(call, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    }
    EXPECT_EQ(RunVokprogman(server.processEnvironment(), {"--list"}).out,
              "VokandWIN\n    V\tC:\\V\\V.EXE\nVokandWIN (" + second + ")\n    V\tC:\\V\\V.EXE\n");
    // This environment has no WINEPREFIX, so nothing decides between the two: the run fails, and
    // the prefixes are listed in the order their groups were made.
    const Finished which =
        RunVokprogman(server.processEnvironment(), {"--delete-group", "VokandWIN"});
    EXPECT_EQ(which.code, 1);
    EXPECT_TRUE(which.err.contains("more than one Wine prefix (" + first + ", " + second + ")"))
        << which.err.toStdString();
    // A copy, so the runs that use the server's environment still go without a prefix.
    QProcessEnvironment inSecond = server.processEnvironment();
    inSecond.insert("WINEPREFIX", second);
    EXPECT_EQ(RunVokprogman(inSecond, {"--delete-group", "VokandWIN"}).code, 0);
    EXPECT_EQ(RunVokprogman(server.processEnvironment(), {"--list"}).out,
              "VokandWIN\n    V\tC:\\V\\V.EXE\n");
    // The command that was refused above now succeeds, since only the first prefix still holds a
    // group of this name.
    EXPECT_EQ(RunVokprogman(server.processEnvironment(), {"--delete-group", "VokandWIN"}).code, 0);
    EXPECT_EQ(RunVokprogman(server.processEnvironment(), {"--list"}).out, "");
}

// Without a Program Manager on the bus, and none that it can start, the
// removal says so.
TEST_F(ServiceTest, DeleteGroupWithoutAProgramManagerSaysSo) {
    const Finished run =
        RunVokprogman(server.processEnvironment(), {"--delete-group", "VokandWIN"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("does not answer")) << run.err.toStdString();
}

// The manual page names every option that --help names.
TEST_F(ServiceTest, ManualPageNamesEveryOptionOfTheHelp) {
    const Finished help = RunVokprogman(server.processEnvironment(), {"--help"});
    QFile page(VOK_SOURCE_DIR "/docs/man/vokprogman.1");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(page.readAll());
    // Matches the option lines of the help: two spaces, perhaps a short letter, then the long
    // name. "  -V, --version" gives V and version; a line without a short form leaves the first
    // capture empty. The multiline option makes ^ match at every line, not just at the start of
    // the text.
    static const QRegularExpression option("^  (?:-([a-zA-Z]), )?--([a-z-]+)",
                                           QRegularExpression::MultilineOption);
    int named = 0;
    for (auto it = option.globalMatch(help.out); it.hasNext(); ++named) {
        const QRegularExpressionMatch match = it.next();
        // The manual source writes each hyphen as \-, so delete-group is looked up as
        // \-\-delete\-group.
        EXPECT_TRUE(source.contains("\\-\\-" + match.captured(2).replace("-", "\\-")))
            << match.captured(2).toStdString();
        if (!match.captured(1).isEmpty()) {
            EXPECT_TRUE(source.contains("\\-" + match.captured(1)))
                << match.captured(1).toStdString();
        }
    }
    // Guards against a pattern that matches nothing, with which the loop would pass without a
    // check. The number has to change whenever the help gains or loses an option.
    EXPECT_EQ(named, 5);
}

} // namespace
