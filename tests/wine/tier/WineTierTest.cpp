// SPDX-License-Identifier: GPL-3.0-or-later
// The real-Wine tier: the sample media, whose Windows programs are the mingw-built
// vokprobe, installed by voksetup into a prefix made by wineboot, with VokProgMan
// answering on a bus of the tier's own. Every menu entry is started as a desktop
// starts it (gio launch, HOME in the sandbox, no WINEPREFIX), and the probe tells
// how Windows saw its start and what the Windows API reads from the installed
// files. The prefix is made once and shared by the tier's tests.
#include "DesktopMenu.h"
#include "DosLaunch.h"
#include "GroupStore.h"
#include "WineLaunch.h"
#include "platform/dos/Dos.h"
#include "platform/forms/FamilyIcon.h"
#include "support/RealDisplay.h"
#include "support/SessionBus.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Lists of texts show as texts in the test's messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Two minutes for one command, counted once it has started; a caller that expects a quicker end
// passes its own limit, as the wineserver -k of the tear-down does with 20000.
constexpr int WineTimeoutMs = 120000;

// The code stays -1 for a program that never started, was killed at its time limit or crashed, so
// a comparison with 0 covers those cases along with ordinary failures.
struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// Blocks until the program ends or its time is up. The environment given replaces the test's own,
// and an empty folder leaves the program in the test process's working directory.
ToolRun RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& folder = QString(), int timeoutMs = WineTimeoutMs) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    ToolRun run;
    // A program that can't be started gives the default result: code -1 with both texts empty, so
    // the caller's message has to name the command itself.
    if (!process.waitForStarted(10000))
        return run;
    // After the kill the second wait lets the process really end, so that its exit status is
    // settled and what it wrote until then can still be read below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    // Qt's exit code means something after a normal exit only; a killed or crashed process is
    // therefore reported as -1.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A file that is missing reads as empty text, which lets the waiting helpers ask for a record
// before any program has made it. Line ends are left as they are, so CR LF records keep their CR.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One start of the probe, as its record holds it.
struct ProbeStart {
    QString program;
    QString cwd;
    QStringList args;
    QStringList answers; // "key=value" lines after the arguments
};

// The starts recorded in one record file, in order.
QList<ProbeStart> ReadStarts(const QString& recordFile) {
    // The record is read as a small state machine: "start" opens a new entry, the lines after it
    // fill the last entry, and "end" marks it whole. For start, program=C:\A.EXE, arg=/x, ini=On,
    // end, the result is one entry with the argument /x and the answer "ini=On".
    QList<ProbeStart> starts;
    bool complete = false;
    for (const QString& line : ReadText(recordFile).split("\r\n", Qt::SkipEmptyParts)) {
        const QString key = line.section('=', 0, 0);
        // Everything after the first equals sign is the value, so "arg=a=b" gives "a=b". A line
        // without the sign, such as "end", is all key and has an empty value.
        const QString value = line.section('=', 1);
        if (key == "start") {
            starts.append(ProbeStart{});
            // A new start takes back the mark of the one before, so after the loop the flag speaks
            // of the last entry alone.
            complete = false;
        } else if (starts.isEmpty()) {
            // Lines ahead of the first "start" belong to no entry; skipping them also keeps last()
            // below from being called on an empty list.
            continue;
        } else if (key == "program") {
            starts.last().program = value;
        } else if (key == "cwd") {
            starts.last().cwd = value;
        } else if (key == "arg") {
            starts.last().args << value;
        } else if (key == "end") {
            // The branch after this one keeps an unknown line whole, key included, because the
            // tests compare answers such as "ini=On" as full lines. The "cmdline" line is dropped.
            complete = true;
        } else if (key != "cmdline") {
            starts.last().answers << line;
        }
    }
    // The probe may still be writing while a test polls. Leaving out a last start without its
    // "end" means the number of starts grows only once the new entry can be read in full.
    if (!starts.isEmpty() && !complete)
        starts.removeLast();
    return starts;
}

// Takes an absolute host path and relies on Wine's usual drive Z: for the host's root:
// /tmp/t/records becomes Z:\tmp\t\records.
QString DosPathOfHost(const QString& host) {
    return "Z:" + QString(host).replace('/', '\\');
}

// Everything the tier's tests share: made once, in SetUpTestSuite.
struct Tier {
    // Must stay the first member: the paths below are built from it in the order of declaration.
    // Being destroyed last, it also removes the folder after the bus object is gone.
    QTemporaryDir sandbox;
    QString home = sandbox.path() + "/home";
    QString prefix = sandbox.path() + "/prefix";
    QString media = sandbox.path() + "/media";
    QString records = sandbox.path() + "/records";
    QString dataHome = home + "/.local/share";
    QString configHome = home + "/.config";
    QString busAddress;
    // Two different outcomes of the set-up: this names a tool that is absent and makes the tests
    // skip, while failure describes a step that went wrong and makes them fail. Both empty means
    // the tier is ready.
    QString skip;
    QString failure;
    QProcess bus;
    QProcessEnvironment desktop; // what a desktop session hands a launcher
    QProcessEnvironment wine;    // the same, with the prefix named
    // Kept at -1 until voksetup has run. Its result is stored for the first test to judge and
    // doesn't end the set-up.
    int installCode = -1;
    QString installOutput;
    qint64 setUpMs = 0;

    QString Applications() const { return dataHome + "/applications/vokprogman"; }
    // Leads from a path as the items spell it to the file in the prefix's drives; the tests use it
    // to open installed files and to compare two spellings of one program.
    QString HostOf(const QString& dosPath) const {
        return progman::HostPathInPrefix(prefix, dosPath);
    }
};

// Lives from SetUpTestSuite to TearDownTestSuite. The free helpers below use it without a check,
// so they may be called from within the tests only.
std::unique_ptr<Tier> tier;

// The probe names its record after its own name as Windows gives it, which keeps
// the spelling the program was started by.
QString RecordFile(const QString& programName) {
    // The exact spelling is tried first, then any other case: Wine matches file names without
    // regard to case, so a start as vokandw.exe may be added to a VOKANDW.EXE.txt that is already
    // there. When neither exists the wanted path is returned all the same, and ReadStarts finds no
    // starts in it.
    const QString wanted = programName + ".txt";
    if (QFile::exists(tier->records + "/" + wanted))
        return tier->records + "/" + wanted;
    for (const QString& name : QDir(tier->records).entryList(QDir::Files)) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return tier->records + "/" + name;
    }
    return tier->records + "/" + wanted;
}

// Gives the first absent tool, or an empty text when the whole list is found. SetUp puts the name
// into its skip message.
QString MissingTool() {
    for (const char* tool : {"wine", "wineboot", "wineserver", "x86_64-w64-mingw32-gcc", "gio",
                             "desktop-file-validate", "dbus-daemon", "wrestool", "icotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    }
    return QString();
}

// The daemon gets the desktop environment before the bus has an address, and the services it
// starts inherit that environment; this is how VokProgMan comes to use the sandbox's home and the
// offscreen platform.
QString StartBus(Tier& t) {
    t.bus.setProcessEnvironment(t.desktop);
    t.bus.start("dbus-daemon", DbusDaemon(t.desktop));
    if (!t.bus.waitForStarted(5000) || !t.bus.waitForReadyRead(5000))
        return "the tier's bus does not start";
    // The address is the first line the daemon prints, trimmed of its line break. Both
    // environments need it, because wine was copied from desktop before the bus existed.
    t.busAddress = QString::fromUtf8(t.bus.readLine()).trimmed();
    t.desktop.insert("DBUS_SESSION_BUS_ADDRESS", t.busAddress);
    t.wine.insert("DBUS_SESSION_BUS_ADDRESS", t.busAddress);
    return QString();
}

// Sends the commands an installer of another kind might send: arguments, a
// working directory and an icon.
QString AddItemsWithArguments(Tier& t) {
    // Two commands in one text. The double space before "two words" and the quotes test the
    // splitting of arguments: two are expected, /demo and two words. After the icon index 0 come
    // two empty position fields and then the working directory.
    const QString commands =
        "[CreateGroup(Started With Arguments)]"
        "[AddItem(c:\\vokandw\\vokandw.exe /demo  \"two words\",Demo,C:\\VOKANDW\\HOBELW.EXE,0,"
        ",,C:\\VOKANDW\\DATA)]";
    // With --print-reply the tool waits for the answer and ends with an error code when the reply
    // is an error. The prefix travels as the second argument, since the desktop environment names
    // none.
    const ToolRun sent = RunTool("dbus-send",
                                 {"--session", "--print-reply", "--dest=org.vokand.dde.progman",
                                  "/progman", "org.vokand.dde.Conversation.ExecuteInPrefix",
                                  "string:" + commands, "string:" + t.prefix},
                                 t.desktop);
    return sent.code == 0 ? QString() : "AddItem with arguments: " + sent.err;
}

// Returns the first error as text, or an empty text. The order matters: the environments first,
// then the prefix, the media, the service file, the bus that reads it, the installation, and last
// the extra items. setUpMs stays 0 when a step fails.
QString SetUpTier(Tier& t) {
    QElapsedTimer clock;
    clock.start();
    QDir().mkpath(t.home);
    QDir().mkpath(t.records);
    t.desktop = QProcessEnvironment::systemEnvironment();
    // Nothing of the developer's session may reach the tier: an entry that forgets to name its
    // prefix has to show, and the programs must not find the real display, bus or data folders.
    for (const char* name : {"WINEPREFIX", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        t.desktop.remove(name);
    t.desktop.insert("HOME", t.home);
    t.desktop.insert("XDG_DATA_HOME", t.dataHome);
    t.desktop.insert("XDG_CONFIG_HOME", t.configHome);
    t.desktop.insert("QT_QPA_PLATFORM", "offscreen");
    t.desktop.insert("WINEDEBUG", "-all");
    // Switching off these two libraries keeps wineboot from offering to install Mono and Gecko,
    // which would wait for an answer nobody gives.
    t.desktop.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    t.desktop.insert("SDL_VIDEODRIVER", "dummy"); // DOSBox, for the DOS entries
    t.desktop.insert("SDL_AUDIODRIVER", "dummy");
    // Given as a DOS path because the probe is a Windows program. It is part of the desktop
    // environment, so it also reaches a probe started through gio.
    t.desktop.insert("VOKPROBE_DIR", DosPathOfHost(t.records));
    // A copy, taken once the shared variables are in place; whatever is added to desktop later has
    // to be added here too, as StartBus does.
    t.wine = t.desktop;
    t.wine.insert("WINEPREFIX", t.prefix);

    const ToolRun boot = RunTool("wineboot", {"-i"}, t.wine);
    if (boot.code != 0)
        return "wineboot -i: " + boot.err;
    // One wineserver for the whole tier, so that each start is quick.
    QProcess server;
    server.setProcessEnvironment(t.wine);
    server.setProgram("wineserver");
    // With -p the server stays after its last client has gone. It is started detached, so no
    // QProcess ends it; TearDownTestSuite does so with -k.
    server.setArguments({"-p"});
    server.startDetached();
    const ToolRun media =
        RunTool(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {t.media}, t.desktop);
    if (media.code != 0)
        return "make-sample-media.sh: " + media.err;
    QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", t.media + "/sample.responses");

    // This build's vokprogman also where a package installed one: the user's
    // service file comes first on the bus, and no system folder is looked at.
    QProcessEnvironment fromSource = t.desktop;
    fromSource.insert("XDG_DATA_DIRS", t.sandbox.path() + "/no-system-data");
    // Done before StartBus, so that the service file is in place when the daemon looks for its
    // services. The altered XDG_DATA_DIRS serves this one call.
    const ToolRun service = RunTool(VOKPROGMAN_EXE, {"--install-service"}, fromSource);
    if (service.code != 0)
        return "vokprogman --install-service: " + service.err;
    if (QString error = StartBus(t); !error.isEmpty())
        return error;
    const ToolRun install =
        RunTool(VOKSETUP_EXE,
                {"--prefix", t.prefix, "--drive", "A:=" + t.media + "/disk1", "--windows-dir",
                 "C:\\windows", "--responses", t.media + "/sample.responses", "--log",
                 t.sandbox.path() + "/install.log", "A:\\", "C:\\VOKANDW"},
                t.desktop);
    // A code other than 0 is kept and the set-up goes on; TheSampleInstallEndsNormallyWithItsItems
    // reports it together with the installer's messages.
    t.installCode = install.code;
    t.installOutput = install.err;
    // Sent after the installation, which is why Demo stands behind the installer's four titles in
    // the expected list.
    if (QString error = AddItemsWithArguments(t); !error.isEmpty())
        return error;
    t.setUpMs = clock.elapsed();
    return QString();
}

// The suite's set-up asserts nothing itself but stores its outcome, and SetUp turns it into a skip
// or a failure for each test.
class WineTier : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tier = std::make_unique<Tier>();
        tier->skip = MissingTool();
        if (tier->skip.isEmpty())
            tier->failure = SetUpTier(*tier);
        std::printf("Wine tier set-up (wineboot, media, install): %lld ms\n",
                    static_cast<long long>(tier->setUpMs));
    }
    static void TearDownTestSuite() {
        // Also needed after a failed set-up, for wineboot may have left a server running. It comes
        // before the reset because the server works on files in the prefix that the reset deletes.
        if (tier->skip.isEmpty())
            RunTool("wineserver", {"-k"}, tier->wine, QString(), 20000);
        if (tier->bus.state() != QProcess::NotRunning) {
            tier->bus.terminate();
            tier->bus.waitForFinished(5000);
        }
        tier.reset();
    }
    // GTEST_SKIP returns from here, so with a tool missing neither the failure text is looked at
    // nor the test's body run.
    void SetUp() override {
        if (!tier->skip.isEmpty())
            GTEST_SKIP() << tier->skip.toStdString() << " is not installed";
        ASSERT_TRUE(tier->failure.isEmpty()) << tier->failure.toStdString();
    }

    // The items VokProgMan keeps, each with the file name of its entry.
    static QList<QPair<progman::Item, QString>> Entries() {
        // Reads the groups from the file anew on each call, then pairs item i of a group with file
        // name i, so ItemFileNames has to give the names in the order of the items. Whether the
        // entry files exist is left to the callers.
        progman::GroupStore store(tier->dataHome + "/vokprogman/groups.json");
        EXPECT_TRUE(store.Load());
        QList<QPair<progman::Item, QString>> entries;
        for (const progman::Group& group : store.groups()) {
            const QStringList files = progman::DesktopMenu::ItemFileNames(group);
            for (int i = 0; i < group.items.size(); ++i)
                entries.append({group.items[i], tier->Applications() + "/" + files[i]});
        }
        return entries;
    }

    // Starts the probe directly in the prefix, in the given host folder.
    static ProbeStart AskProbe(const QStringList& questions, const QString& folder) {
        // Fixed in capitals because the program is started by that spelling below. RunTool returns
        // after wine has ended, so the record is read at once, without the polling that starts
        // through gio need.
        const QString record = tier->records + "/VOKANDW.EXE.txt";
        const int before = ReadStarts(record).size();
        const ToolRun run =
            RunTool("wine", QStringList({"C:\\VOKANDW\\VOKANDW.EXE", "--probe"}) + questions,
                    tier->wine, folder);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        const QList<ProbeStart> starts = ReadStarts(record);
        // One more start than before shows that the last entry is the answer to these questions
        // and not that of an earlier run.
        EXPECT_EQ(starts.size(), before + 1);
        return starts.isEmpty() ? ProbeStart{} : starts.last();
    }
};

// Titles are compared as one list, so their order and number count too. Each item must also carry
// the tier's prefix, whether it came from voksetup or from the commands sent over the bus.
TEST_F(WineTier, TheSampleInstallEndsNormallyWithItsItems) {
    EXPECT_EQ(tier->installCode, 0) << tier->installOutput.toStdString();
    QStringList titles;
    for (const auto& [item, file] : Entries()) {
        titles << item.title;
        EXPECT_EQ(item.prefix, tier->prefix) << item.title.toStdString();
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    EXPECT_EQ(titles,
              QStringList({"VokandWIN", "HobelWIN", "Ajoneuvo sääntöjä", "VokandPC", "Demo"}));
}

// The merge file against the freedesktop menu format's rules: its document type,
// the elements that format defines, one Name a Menu, Applications at the
// root, Directory naming a .directory file there is, categories inside Include
// that some entry carries.
QStringList MenuRuleFaults(const QString& menuFile, const QString& directories,
                           const QSet<QString>& carried) {
    static const QSet<QString> elements = {"Menu",
                                           "AppDir",
                                           "DefaultAppDirs",
                                           "DirectoryDir",
                                           "DefaultDirectoryDirs",
                                           "Name",
                                           "Directory",
                                           "OnlyUnallocated",
                                           "NotOnlyUnallocated",
                                           "Deleted",
                                           "NotDeleted",
                                           "Include",
                                           "Exclude",
                                           "Filename",
                                           "Category",
                                           "All",
                                           "And",
                                           "Or",
                                           "Not",
                                           "MergeFile",
                                           "MergeDir",
                                           "DefaultMergeDirs",
                                           "LegacyDir",
                                           "KDELegacyDirs",
                                           "Move",
                                           "Old",
                                           "New",
                                           "Layout",
                                           "DefaultLayout",
                                           "Menuname",
                                           "Separator",
                                           "Merge"};
    QStringList faults;
    QXmlStreamReader xml(ReadText(menuFile));
    // A stack with the root first. It tells how deep a Name lies and whether an Include is
    // somewhere around a Category.
    QStringList open;        // the elements around the reader
    // Grows and shrinks with the Menu elements alone, so its last number belongs to the innermost
    // open Menu.
    QList<int> namesPerMenu; // Name children of each open Menu
    bool typed = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            typed =
                xml.dtdName() == u"Menu" &&
                xml.dtdPublicId() == u"-//freedesktop//DTD Menu 1.0//EN" &&
                xml.dtdSystemId() == u"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd";
            break;
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            // The document type comes ahead of the root, so it is judged once, when the first
            // element starts and nothing is open yet.
            if (!typed && open.isEmpty())
                faults << "no menu document type before the root";
            if (!elements.contains(name))
                faults << "<" + name + "> is no menu element";
            if (open.isEmpty() && name != "Menu")
                faults << "the root is <" + name + ">";
            if (name == "Menu")
                namesPerMenu << 0;
            open << name;
            if (name == "Name" || name == "Directory" || name == "Category") {
                // Reading the text also consumes the end tag, so the EndElement case never sees
                // these three elements. They are therefore taken off the stack here; otherwise the
                // later ends would be matched with the wrong names.
                const QString text = xml.readElementText();
                open.removeLast();
                if (name == "Name") {
                    ++namesPerMenu.last();
                    if (text.isEmpty() || text.contains('/'))
                        faults << "menu name \"" + text + "\"";
                    // The Name itself is already off the stack, so a size of 1 means that the root
                    // Menu is its parent. In a nested Menu the size is at least 2 and other names
                    // are accepted.
                    if (open.size() == 1 && text != "Applications")
                        faults << "the merged root menu is " + text;
                } else if (name == "Directory") {
                    if (!text.endsWith(".directory") || !QFile::exists(directories + "/" + text))
                        faults << "no directory file " + text;
                } else if (!open.contains("Include") && !open.contains("Exclude")) {
                    // A misplaced category is reported for its place alone; whether an entry
                    // carries it is asked only of those inside Include or Exclude.
                    faults << "category " + text + " outside Include";
                } else if (!carried.contains(text)) {
                    faults << "no entry carries category " + text;
                }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // The second list is shortened for a Menu only, thanks to the order of the two
            // conditions. A Menu with two names leaves a 2 here and one without a name a 0; both
            // are faults.
            if (open.takeLast() == "Menu" && namesPerMenu.takeLast() != 1)
                faults << "a Menu without exactly one Name";
            break;
        default:
            break;
        }
    }
    // Text that isn't well formed ends the loop early and is reported here. This covers a missing
    // menu file as well: it reads as empty, which the reader calls a premature end.
    if (xml.hasError())
        faults << xml.errorString();
    return faults;
}

TEST_F(WineTier, EntriesAndMenuFilesPassTheirValidators) {
    QStringList files = QDir(tier->Applications()).entryList({"*.desktop"}, QDir::Files);
    for (QString& file : files)
        file = tier->Applications() + "/" + file;
    for (const QString& file :
         QDir(tier->dataHome + "/desktop-directories").entryList({"vokprogman-*"}, QDir::Files))
        files << tier->dataHome + "/desktop-directories/" + file;
    // Five entries, one for each item, and two directory files. A fixed number also keeps the
    // loops below from passing because a listing came back empty.
    ASSERT_EQ(files.size(), 7);
    for (const QString& file : files) {
        const ToolRun check = RunTool("desktop-file-validate", {file}, tier->desktop);
        EXPECT_EQ(check.code, 0) << file.toStdString() << "\n" << check.out.toStdString();
        // The validator may end with 0 and still print warnings, so its output is searched as well
        // as its code.
        EXPECT_FALSE(check.out.contains("error:")) << check.out.toStdString();
        EXPECT_FALSE(check.out.contains("warning:")) << check.out.toStdString();
    }
    QSet<QString> carried;
    for (const QString& file : files) {
        // Cuts the rest of the Categories line: "A;B;" gives A and B, the empty part after the
        // last semicolon being skipped. A file without the line adds nothing.
        const QString categories = ReadText(file).section("\nCategories=", 1).section('\n', 0, 0);
        for (const QString& category : categories.split(';', Qt::SkipEmptyParts))
            carried << category;
    }
    // Compared with an empty list, so that a failure prints the faults themselves.
    EXPECT_EQ(MenuRuleFaults(tier->configHome + "/menus/applications-merged/vokprogman.menu",
                             tier->dataHome + "/desktop-directories", carried),
              QStringList());
}

// Decides what counts as proof of a start: the probe's record, the DOS program's record, or Wine's
// process trace for a document.
enum class Kind { WindowsProgram, DosProgram, Document };

Kind KindOf(const QString& hostFile) {
    // Asked first because DOS programs can begin with MZ just as Windows programs do. A file that
    // can't be opened, or one without these two letters, counts as a document.
    if (progman::IsDosProgram(hostFile))
        return Kind::DosProgram;
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly) || !file.read(2).startsWith("MZ"))
        return Kind::Document;
    return Kind::WindowsProgram;
}

// The record the sample's DOS program keeps beside itself: KD.EXE writes KD.TXT.
QString DosRecordOf(const QString& hostProgram) {
    // The name is put in capitals because the host tells case apart while DOS wrote it in
    // capitals; the folder keeps its host spelling.
    const QFileInfo program(hostProgram);
    return program.absolutePath() + "/" + program.completeBaseName().toUpper() + ".TXT";
}

// Counts finished starts. The line breaks on both sides make sure that "end" is a whole line, so a
// record still being written, or a value ending in that word, isn't counted.
int DosStarts(const QString& record) {
    return ReadText(record).count("\r\nend\r\n");
}

// Starts an entry as a desktop does; what Wine writes goes to the output file
// (the started program inherits it), with Wine's process trace in it.
void LaunchEntry(const QString& entry, const QString& output) {
    // Works on a copy, so that the tier's other runs stay quiet. gio returns when it has launched
    // the entry, not when the program is done; the caller has to wait for the proof of the start.
    QProcessEnvironment traced = tier->desktop;
    traced.insert("WINEDEBUG", "+process");
    QProcess gio;
    gio.setProcessEnvironment(traced);
    gio.setStandardOutputFile(output, QIODevice::Append);
    gio.setStandardErrorFile(output, QIODevice::Append);
    gio.start("gio", {"launch", entry});
    // These assertions leave this helper alone and not the calling test, which goes on to its own
    // wait and reports what it misses there.
    ASSERT_TRUE(gio.waitForFinished(30000));
    ASSERT_EQ(gio.exitCode(), 0) << ReadText(output).toStdString();
}

// Asks at once, then about every 50 ms for up to a minute, and once more at the end, so a
// condition met just at the deadline still counts. The function passed must bear being called many
// times.
bool WaitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(50);
    return done();
}

void ExpectStartRecorded(const progman::Item& item, const QString& entry, int before,
                         const QString& output) {
    // The caller must take the count in before ahead of the start; taken afterwards it could
    // already include the new entry, and the wait would run out.
    const progman::SplitLine split = progman::ItemProgram(item);
    const QString name = split.program.section('\\', -1);
    // The record's path is looked up again on each try, since the file may appear only with this
    // start and in another spelling.
    ASSERT_TRUE(WaitFor([&] { return ReadStarts(RecordFile(name)).size() > before; }))
        << "no start recorded for " << name.toStdString() << "\n"
        << ReadText(entry).toStdString() << ReadText(output).right(2000).toStdString();
    const ProbeStart start = ReadStarts(RecordFile(name)).last();
    EXPECT_EQ(start.program.toUpper(), split.program.toUpper());
    EXPECT_EQ(tier->HostOf(start.program), tier->HostOf(split.program));
    // Without a working directory of its own an item starts in its program's folder: C:\VOKANDW
    // for C:\VOKANDW\VOKANDW.EXE. Demo names C:\VOKANDW\DATA instead.
    const QString folder = item.workingDir.isEmpty()
                               ? split.program.left(split.program.lastIndexOf('\\'))
                               : item.workingDir;
    EXPECT_EQ(start.cwd.toUpper(), folder.toUpper());
    EXPECT_EQ(start.args, progman::SplitArguments(split.arguments));
}

TEST_F(WineTier, EveryEntryStartsThroughGioAsProgramManagerWould) {
    int started = 0;
    for (const auto& [item, entry] : Entries()) {
        SCOPED_TRACE(item.title.toStdString());
        const progman::SplitLine split = progman::ItemProgram(item);
        const QString host = tier->HostOf(split.program);
        ASSERT_TRUE(QFileInfo(host).isFile()) << host.toStdString();
        const QString output =
            tier->sandbox.path() + "/launch-" + QFileInfo(entry).fileName() + ".txt";
        // Both counts are taken before the launch, whatever the kind turns out to be. For a
        // program without a record of that sort the count is 0 and goes unused.
        const int before = ReadStarts(RecordFile(split.program.section('\\', -1))).size();
        const int dosBefore = DosStarts(DosRecordOf(host));
        QElapsedTimer clock;
        clock.start();
        LaunchEntry(entry, output);
        ++started;
        switch (KindOf(host)) {
        case Kind::WindowsProgram:
            ExpectStartRecorded(item, entry, before, output);
            std::printf("%s (Windows): recorded %lld ms after gio launch\n", qPrintable(item.title),
                        static_cast<long long>(clock.elapsed()));
            break;
        case Kind::Document:
            // Opened as Wine opens documents: by the program of its type.
            EXPECT_TRUE(WaitFor([&] {
                // The trace prints the command line as a quoted text, with a backslash before each
                // quote and each backslash. The path is brought into the same form: C:\VOKANDW
                // becomes C:\\VOKANDW.
                return ReadText(output).contains("winhlp32.exe\\\" \\\"" +
                                                 QString(split.program).replace("\\", "\\\\"));
            })) << ReadText(output).right(3000).toStdString();
            break;
        case Kind::DosProgram:
            // In DOSBox, which needs no part of Wine.
            EXPECT_TRUE(ReadText(entry).contains("\nExec=dosbox "))
                << ReadText(entry).toStdString();
            EXPECT_TRUE(WaitFor([&] { return DosStarts(DosRecordOf(host)) > dosBefore; }))
                << ReadText(output).right(3000).toStdString();
            std::printf("%s (DOS): recorded %lld ms after gio launch\n", qPrintable(item.title),
                        static_cast<long long>(clock.elapsed()));
            // The end of the record is the newest start. For C:\VOKANDW\KD.EXE it must give that
            // program, the folder C:\VOKANDW and an empty tail, as the item has no arguments.
            EXPECT_TRUE(ReadText(DosRecordOf(host))
                            .endsWith("program=" + split.program.toUpper() +
                                      "\r\ncwd=" + split.program.section('\\', 0, -2).toUpper() +
                                      "\r\ntail=\r\nend\r\n"))
                << ReadText(DosRecordOf(host)).toStdString();
            break;
        }
    }
    // Shows that the loop really went through the five items; an empty list from Entries would
    // otherwise pass.
    EXPECT_EQ(started, 5);
    // The entries named their prefix: nothing made Wine's default one.
    EXPECT_FALSE(QFileInfo::exists(tier->home + "/.wine"));
    const QList<ProbeStart> demo = ReadStarts(RecordFile("vokandw.exe"));
    ASSERT_FALSE(demo.isEmpty());
    // Demo is the last item, so its start is the last in the record. The values are written out
    // here because ExpectStartRecorded takes its expectations from progman's own splitting
    // functions.
    EXPECT_EQ(demo.last().args, QStringList({"/demo", "two words"}));
    EXPECT_EQ(demo.last().cwd.toUpper(), "C:\\VOKANDW\\DATA");
}

// The rows of the window where the selection's colour fills most of the width,
// as the middle of the band they make; -1 without one.
int SelectedRowMiddle(const QImage& inside) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < inside.height(); ++y) {
        int blue = 0;
        for (int x = 0; x < inside.width(); ++x) {
            const QColor c = inside.pixelColor(x, y);
            // Adds 1 for a clearly blue pixel. White doesn't count, although its blue is 255,
            // because that isn't more than its red plus 60; red 50 with blue 200 does.
            blue += c.blue() > 150 && c.blue() > c.red() + 60;
        }
        // More than half the width is asked for, so the text on the selected row may cover part of
        // the colour, while a small blue icon doesn't make a row.
        if (blue * 2 > inside.width()) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    // A band from row 40 to row 59 gives 49. An image without such a row, an empty one included,
    // gives -1.
    return first < 0 ? -1 : (first + last) / 2;
}

// VokProgMan's window on a real display, on a bus of its own with a copy of the
// tier's groups: the family's icon, on the screen, and the sample probe started
// by a typed double-click and by Enter, as the items' menu entries start it.
TEST_F(WineTier, ProgramManagerWindowStartsItemsOnDoubleClickAndEnter) {
    RealDisplay x(RealDisplay::WithWindowManager, QSize(800, 600));
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    const QString home = tier->sandbox.path() + "/window-home";
    const QString dataHome = home + "/.local/share";
    ASSERT_TRUE(QDir().mkpath(dataHome + "/vokprogman"));
    // The copied items still name the tier's prefix, so the programs run there and write to the
    // tier's records, while the window can change its own copy of the groups.
    ASSERT_TRUE(QFile::copy(tier->dataHome + "/vokprogman/groups.json",
                            dataHome + "/vokprogman/groups.json"));
    QProcessEnvironment env = tier->desktop;
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", dataHome);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("DISPLAY", x.Name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess bus;
    bus.setProcessEnvironment(env);
    bus.start("dbus-daemon", DbusDaemon(env));
    ASSERT_TRUE(bus.waitForStarted(5000) && bus.waitForReadyRead(5000));
    // The manager takes its environment when it is started, so the address has to be in place
    // before that.
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine()).trimmed());
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.start(VOKPROGMAN_EXE, {});
    // Declared after both processes, so it runs before they are destroyed, and also when an
    // assertion leaves the test early. The manager goes first, while its bus is still there.
    const auto finish = qScopeGuard([&] {
        for (QProcess* p : {&manager, &bus}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    });

    const std::optional<XWindow> window = x.WaitForWindow("Program Manager", {}, 30000);
    ASSERT_TRUE(window);
    EXPECT_TRUE(QRect(QPoint(0, 0), x.ScreenSize()).contains(x.Frame(*window)))
        << x.Frame(*window).x() << "," << x.Frame(*window).y() << " " << x.Frame(*window).width()
        << "x" << x.Frame(*window).height();
    // Taken on request only, when the variable names a folder. The wait gives the window time to
    // show no selected row; the picture is saved even if that doesn't come about.
    if (const QString shots = qEnvironmentVariable("VOK_SCREENSHOTS"); !shots.isEmpty()) {
        RealDisplay::WaitUntil([&] { return SelectedRowMiddle(x.Grab(window->Inside())) < 0; });
        x.Grab(x.Frame(*window)).save(shots + "/progman-window.png");
    }
    const std::vector<uint32_t> icon = x.Cardinals(*window, "_NET_WM_ICON");
    const QImage family = forms::FamilyIcon().convertToFormat(QImage::Format_ARGB32);
    // The property holds the width, the height and then the pixels row by row as ARGB, so a 32 by
    // 32 icon needs at least 2 + 1024 = 1026 numbers. Further sizes may follow; the first is the
    // one compared.
    ASSERT_GE(icon.size(), 2u + 32 * 32);
    ASSERT_EQ(icon[0], 32u);
    ASSERT_EQ(icon[1], 32u);
    // Number 33 after the two sizes, for example, is the pixel in column 1 of row 1. The family
    // icon was converted to ARGB32 so that both sides hold the same form.
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(icon[2 + i], family.pixel(i % 32, i / 32)) << "icon pixel " << i;

    progman::Item vokandw;
    progman::Item hobelw;
    QString vokandwEntry;
    QString hobelwEntry;
    for (const auto& [item, file] : Entries()) {
        if (item.title == "VokandWIN")
            vokandw = item, vokandwEntry = file;
        if (item.title == "HobelWIN")
            hobelw = item, hobelwEntry = file;
    }
    // The window opens without the focus: a click below the rows gives it.
    ASSERT_TRUE(x.Click(window->x + window->width / 2, window->y + window->height - 8));
    // Typed keys go to the window with the focus, so none may be sent before this has come true.
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return x.Focused() == window->id; }))
        << "a click did not give VokProgMan's window the focus";
    // The first group's row, then its first item: VokandWIN.
    const int vokandwBefore = ReadStarts(RecordFile("VOKANDW.EXE")).size();
    ASSERT_TRUE(x.Key("Home"));
    ASSERT_TRUE(x.Key("Down"));
    int row = -1;
    ASSERT_TRUE(RealDisplay::WaitUntil([&] {
        // The row is counted from the top of the grabbed inside, which is why the double-click
        // adds it to window->y. The window is asked for its place again on each try.
        row = SelectedRowMiddle(x.Grab(x.Refreshed(*window)->Inside()));
        return row >= 0;
    })) << "no row is selected";
    ASSERT_TRUE(x.DoubleClick(window->x + 60, window->y + row));
    // There is no output file here, since the manager and not gio starts the program; an empty
    // name simply adds nothing to the failure message.
    ExpectStartRecorded(vokandw, vokandwEntry, vokandwBefore, QString());

    // Counted before the keys are sent. Down moves from VokandWIN, still selected after the
    // double-click, to the item below it, HobelWIN, and Return starts that one.
    const int hobelwBefore = ReadStarts(RecordFile("HOBELW.EXE")).size();
    ASSERT_TRUE(x.Key("Down"));
    ASSERT_TRUE(x.Key("Return"));
    ExpectStartRecorded(hobelw, hobelwEntry, hobelwBefore, QString());
}

TEST_F(WineTier, IconsComeFromTheProgramsResources) {
    for (const auto& [item, file] : Entries()) {
        const QString entry = ReadText(file);
        // Demo belongs here through the HOBELW.EXE named as its icon in AddItemsWithArguments. The
        // comparison below works both ways: the other items must not have an icon of this kind.
        const bool windowsProgram =
            item.title == "VokandWIN" || item.title == "HobelWIN" || item.title == "Demo";
        EXPECT_EQ(entry.contains("\nIcon=vokprogman-"), windowsProgram) << entry.toStdString();
        if (!windowsProgram) {
            // The help file and the DOS program: the theme's icon of their kind.
            EXPECT_TRUE(entry.contains(item.title == "VokandPC" ? "\nIcon=dosbox\n"
                                                                : "\nIcon=help-browser\n"))
                << entry.toStdString();
            continue;
        }
        // The entry gives the icon's bare name; the theme finds it as a PNG of that name in a
        // folder for each size, so both sizes must have been written.
        const QString icon = entry.section("\nIcon=", 1).section('\n', 0, 0);
        for (const char* size : {"16x16", "32x32"})
            EXPECT_TRUE(
                QFile::exists(tier->dataHome + "/icons/hicolor/" + size + "/apps/" + icon + ".png"))
                << icon.toStdString() << " " << size;
    }
}

// Started by hand through Wine, a DOS program goes through Wine's DOS support
// (winevdm, which hands the program to DOSBox): the program's record, not
// wine's output (the program writes to DOSBox's window), tells it ran. A Wine
// without its 32-bit part refuses it.
TEST_F(WineTier, DosProgramGoesThroughWinesDosSupport) {
    const QString kd = "C:\\VOKANDW\\KD.EXE";
    const QString host = tier->HostOf(kd);
    ASSERT_TRUE(QFileInfo(host).isFile()) << host.toStdString();
    // Distributions keep the 32-bit part in different places; either of the two files counts as
    // having it.
    const bool wine32 = QFileInfo::exists("/usr/lib/wine/wine") ||
                        QFileInfo::exists("/usr/lib/i386-linux-gnu/wine/i386-windows/winevdm.exe");
    const int before = DosStarts(DosRecordOf(host));
    const ToolRun run = RunTool("wine", {kd}, tier->wine, QFileInfo(host).absolutePath(), 60000);
    // The program can run only with both the 32-bit part and DOSBox. Otherwise the test wants a
    // proper refusal: an error code, Wine's message and no new start in the record.
    if (wine32 && !QStandardPaths::findExecutable("dosbox").isEmpty()) {
        EXPECT_TRUE(WaitFor([&] { return DosStarts(DosRecordOf(host)) > before; }))
            << run.out.toStdString() << run.err.toStdString();
    } else {
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE((run.out + run.err).contains("Application could not be started"))
            << run.code << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(DosStarts(DosRecordOf(host)), before);
    }
}

TEST_F(WineTier, InstalledSettingsReadThroughTheProfileAndFileApis) {
    // The questions are answered in the order given: two settings, then the lines of two files.
    // The files to read are named without a folder, so the probe has to be started in C:\VOKANDW.
    const ProbeStart start =
        AskProbe({"ini", "VokandW.ini", "dBase ISAM", "Deleted", "ini", "VokandW.ini",
                  "Installable ISAMs", "dBASE IV", "read", "VOKHRDW.DAT", "read", "vokhrdw2.dat"},
                 tier->HostOf("C:\\VOKANDW"));
    QStringList expected = {"ini=On", "ini=C:\\VOKANDW\\xbs110.DLL"};
    // The two data files are expected to differ in their eleventh line alone: 60 in VOKHRDW.DAT
    // and 10 in vokhrdw2.dat. With twenty lines each and the two settings, 42 answers are
    // compared.
    for (const char* eleventh : {"60", "10"}) {
        const QStringList lines = {"C:\\VOKANDW",
                                   "C:\\VOKANDW",
                                   "C:\\VOKANDW\\DATA",
                                   "-",
                                   "Arial",
                                   "9",
                                   "-",
                                   "-",
                                   "-",
                                   "Arial",
                                   eleventh,
                                   "-",
                                   "-",
                                   "50",
                                   "Arial",
                                   "11",
                                   "3",
                                   "5",
                                   "-",
                                   "-"};
        for (const QString& line : lines)
            expected << "line=" + line;
    }
    EXPECT_EQ(start.answers, expected);
}

// The DOS layer and Wine, asked about the same installed folders, answer alike.
TEST_F(WineTier, DosLayerAnswersAsWineDoes) {
    dos::Dos dos;
    dos.MapPrefixDrives(tier->prefix);
    // One hidden and one read-only file, set through the layer.
    dos.SetAttr("C:\\VOKANDW\\VOKHRDW2.DAT", dos::Hidden | dos::Archive);
    dos.SetAttr("C:\\VOKANDW\\UDList.txt", dos::ReadOnly | dos::Archive);
    // Asked while the hidden and the read-only mark are set, so that Wine has to report them too.
    // The layer's own listing below must likewise be done before the marks are taken back.
    const ProbeStart start =
        AskProbe({"list", "C:\\VOKANDW", "free", "C:\\", "exists", "c:\\vokandw\\vokhrdw.dat",
                  "exists", "C:\\VOKANDW\\data\\parts.dat", "exists", "C:\\VOKANDW\\MISSING.DAT",
                  "attr", "c:\\VOKANDW\\vokhrdw2.DAT"},
                 tier->HostOf("C:\\VOKANDW"));
    QStringList wine;
    QStringList layer;
    // A DOS search leaves out hidden files, system files and folders unless they are asked for;
    // without this mask VOKHRDW2.DAT and the subfolders would be missing from the layer's list.
    const uint16_t all = dos::Directory | dos::Hidden | dos::System | dos::ReadOnly;
    // Held in a std::function because it calls itself for each subfolder.
    std::function<void(const QString&)> list = [&](const QString& dir) {
        for (const QString& name : dos.List(dir + "\\*.*", all)) {
            // Following these two would lead back into the same folder or its parent, without end.
            if (name == "." || name == "..")
                continue;
            const QString path = dir + "\\" + name;
            const uint16_t attributes = dos.GetAttr(path);
            const bool folder = attributes & dos::Directory;
            // Built in the form of the probe's answer, path|attributes|size|time, so that the two
            // lists can be compared as texts. Folders count as size 0.
            layer << QString("entry=%1|%2|%3|%4")
                         .arg(path)
                         .arg(attributes)
                         .arg(folder ? 0 : dos.FileLen(path))
                         .arg(dos.FileDateTime(path).toString("yyyy-MM-dd hh:mm:ss"));
            if (folder)
                list(path);
        }
    };
    list("C:\\VOKANDW");
    // Puts both files back to plain archive files, since the other tests share the installation.
    dos.SetAttr("C:\\VOKANDW\\UDList.txt", dos::Archive);
    dos.SetAttr("C:\\VOKANDW\\VOKHRDW2.DAT", dos::Archive);
    for (const QString& answer : start.answers) {
        if (answer.startsWith("entry="))
            wine << answer;
    }
    // Wine lists a folder in the order its host gives; the layer by name.
    std::sort(wine.begin(), wine.end());
    std::sort(layer.begin(), layer.end());
    EXPECT_EQ(layer, wine);
    // Equal lists prove little when both are empty, so a least size is asked for as well.
    EXPECT_GE(layer.size(), 10);

    dos::DiskFreeSpace space;
    ASSERT_TRUE(dos.GetDiskFreeSpace("C:\\", space));
    const QStringList free = start.answers.filter("free=");
    ASSERT_EQ(free.size(), 1);
    // Cuts off the five characters of "free=" and leaves four numbers: "free=8|512|1000|5000"
    // would mean 8 sectors a cluster, 512 bytes a sector, 1000 free clusters and 5000 in total.
    const QStringList figures = free[0].mid(5).split('|');
    ASSERT_EQ(figures.size(), 4);
    EXPECT_EQ(figures[0].toUInt(), space.sectorsPerCluster);
    EXPECT_EQ(figures[1].toUInt(), space.bytesPerSector);
    EXPECT_EQ(figures[3].toUInt(), space.totalClusters);
    // Other programs write to the disk meanwhile: the free figures agree to a percent.
    EXPECT_NEAR(figures[2].toDouble(), double(space.freeClusters), space.totalClusters / 100.0);

    // Going to the host file and back gives the path in its stored spelling, whatever case was
    // typed; Wine's answer for the same file has to agree with it.
    const QString named = dos.DosPathOfHost(dos.HostPath("c:\\vokandw\\vokhrdw.dat"));
    const QStringList names = start.answers.filter("name=");
    ASSERT_EQ(names.size(), 3);
    // The answer is name=typed path|found path. The part after the bar is compared from its second
    // character on, so "c:\X" and "C:\X" both count as ":\X".
    EXPECT_EQ(names[0].section('|', 1).mid(1), named.mid(1)); // Wine keeps the typed drive letter
    EXPECT_EQ(names[1].section('|', 1).mid(1),
              dos.DosPathOfHost(dos.HostPath("C:\\VOKANDW\\data\\parts.dat")).mid(1));
    EXPECT_EQ(names[2], "name=C:\\VOKANDW\\MISSING.DAT|(none)");
    // The file is asked for in a mixed spelling and must be found hidden all the same. The marks
    // have been taken back by now, but the probe answered before that.
    EXPECT_EQ(
        start.answers.filter("attr="),
        QStringList{QString("attr=c:\\VOKANDW\\vokhrdw2.DAT|%1").arg(dos::Hidden | dos::Archive)});
}

} // namespace
