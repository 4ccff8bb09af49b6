// SPDX-License-Identifier: GPL-3.0-or-later
// The DOSBox tier: the sample media, whose DOS program is samples/vokdos.asm,
// installed by voksetup into a prefix with a second drive, with VokProgMan
// answering on a bus of the tier's own and a few more DOS items sent as
// another installer would send them (a folder with blanks, a program on the
// second drive started in a folder of the first, arguments with '%'). Every DOS
// entry is started as a desktop starts it (gio launch, headless DOSBox), and
// the program's record tells how DOS saw its start.
#include "DesktopMenu.h"
#include "DosLaunch.h"
#include "GroupStore.h"
#include "WineLaunch.h"
#include "support/SessionBus.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

ToolRun RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                int timeoutMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One start of the DOS program, as its record holds it.
struct DosStart {
    QString program;
    QString cwd;
    QString tail;
};

QList<DosStart> ReadStarts(const QString& recordFile) {
    QList<DosStart> starts;
    bool open = false;
    for (const QString& line : ReadText(recordFile).split("\r\n")) {
        if (line == "start") {
            starts.append(DosStart{});
            open = true;
        } else if (line == "end") {
            open = false;
        } else if (!starts.isEmpty() && open) {
            const QString value = line.section('=', 1);
            if (line.startsWith("program="))
                starts.last().program = value;
            else if (line.startsWith("cwd="))
                starts.last().cwd = value;
            else if (line.startsWith("tail="))
                starts.last().tail = value;
        }
    }
    if (open)
        starts.removeLast();
    return starts;
}

// Starts an entry as a desktop does. What DOSBox writes goes to the output
// file: DOSBox outlives gio, and a pipe closed behind it would end it.
int LaunchEntry(const QString& entry, const QProcessEnvironment& env, const QString& output) {
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.setStandardOutputFile(output, QIODevice::Append);
    gio.setStandardErrorFile(output, QIODevice::Append);
    gio.start("gio", {"launch", entry});
    if (!gio.waitForFinished(30000))
        return -1;
    return gio.exitStatus() == QProcess::NormalExit ? gio.exitCode() : -1;
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(20);
    return done();
}

struct Tier {
    QTemporaryDir sandbox;
    QString home = sandbox.path() + "/home";
    QString prefix = sandbox.path() + "/prefix";
    QString media = sandbox.path() + "/media";
    QString dataHome = home + "/.local/share";
    QString configHome = home + "/.config";
    QProcess bus;
    QProcessEnvironment desktop;
    QString skip;
    QString failure;
    int installCode = -1;
    QString installOutput;
    QString refusedReply; // VokProgMan's answer to an item DOSBox cannot start

    QString Applications() const { return dataHome + "/applications/vokprogman"; }
    QString Host(const QString& dosPath) const {
        return progman::HostPathInPrefix(prefix, dosPath);
    }
};

std::unique_ptr<Tier> tier;

QString MissingTool() {
    for (const char* tool : {"dosbox", "gio", "dbus-daemon", "dbus-send", "zip"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    }
    return QString();
}

// A prefix as Wine lays it out, with a second drive D:.
void MakePrefix(const Tier& t) {
    for (const char* folder : {"/dosdevices", "/drive_c/windows", "/drive_d/PROGRAMS"})
        QDir().mkpath(t.prefix + folder);
    QFile::link("../drive_c", t.prefix + "/dosdevices/c:");
    QFile::link("../drive_d", t.prefix + "/dosdevices/d:");
    QFile::link("/", t.prefix + "/dosdevices/z:");
}

ToolRun Send(const Tier& t, const QString& commands) {
    return RunTool("dbus-send",
                   {"--session", "--print-reply", "--dest=org.vokand.dde.progman", "/progman",
                    "org.vokand.dde.Conversation.ExecuteInPrefix", "string:" + commands,
                    "string:" + t.prefix},
                   t.desktop);
}

// The DOS items another installer might add: the sample's program copied into
// a folder with blanks (named without quotes), into a folder with a long name,
// and onto the second drive, started in a folder of the first with arguments.
QString AddOtherDosItems(Tier& t) {
    const QString program = t.Host("C:\\VOKANDW\\KD.EXE");
    for (const char* copy : {"/drive_c/VÄRI ÖLJY/KD.EXE", "/drive_c/Long Folder Name/KD.EXE",
                             "/drive_d/PROGRAMS/HOBEL.EXE"}) {
        QDir().mkpath(QFileInfo(t.prefix + copy).absolutePath());
        if (!QFile::copy(program, t.prefix + copy))
            return QString("cannot copy the DOS program to ") + copy;
    }
    const ToolRun sent =
        Send(t, "[CreateGroup(DOS Cases)]"
                "[AddItem(C:\\VÄRI ÖLJY\\KD.EXE,Blank Folder)]"
                "[AddItem(c:\\long folder name\\kd.exe /a,Long Folder)]"
                "[AddItem(D:\\PROGRAMS\\HOBEL.EXE 100% /x \"two words\",Second Drive,,,,,"
                "C:\\VOKANDW\\DATA)]");
    if (sent.code != 0)
        return "AddItem of the DOS cases: " + sent.err;
    t.refusedReply = Send(t, "[AddItem(C:\\VOKANDW\\KD.EXE list|more,Piped)]").err;
    return QString();
}

QString SetUpTier(Tier& t) {
    QDir().mkpath(t.home);
    MakePrefix(t);
    t.desktop = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"WINEPREFIX", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        t.desktop.remove(name);
    t.desktop.insert("HOME", t.home);
    t.desktop.insert("XDG_DATA_HOME", t.dataHome);
    t.desktop.insert("XDG_CONFIG_HOME", t.configHome);
    t.desktop.insert("QT_QPA_PLATFORM", "offscreen");
    t.desktop.insert("SDL_VIDEODRIVER", "dummy");
    t.desktop.insert("SDL_AUDIODRIVER", "dummy");
    const ToolRun media =
        RunTool(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {t.media}, t.desktop);
    if (media.code != 0)
        return "make-sample-media.sh: " + media.err;
    QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", t.media + "/sample.responses");
    // This build's vokprogman also where a package installed one: the user's
    // service file comes first on the bus, and no system folder is looked at.
    QProcessEnvironment fromSource = t.desktop;
    fromSource.insert("XDG_DATA_DIRS", t.sandbox.path() + "/no-system-data");
    const ToolRun service = RunTool(VOKPROGMAN_EXE, {"--install-service"}, fromSource);
    if (service.code != 0)
        return "vokprogman --install-service: " + service.err;
    t.bus.setProcessEnvironment(t.desktop);
    t.bus.start("dbus-daemon", DbusDaemon(t.desktop));
    if (!t.bus.waitForStarted(5000) || !t.bus.waitForReadyRead(5000))
        return "the tier's bus does not start";
    t.desktop.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(t.bus.readLine()).trimmed());
    const ToolRun install = RunTool(VOKSETUP_EXE,
                                    {"--prefix", t.prefix, "--drive", "A:=" + t.media + "/disk1",
                                     "--windows-dir", "C:\\windows", "--responses",
                                     t.media + "/sample.responses", "A:\\", "C:\\VOKANDW"},
                                    t.desktop);
    t.installCode = install.code;
    t.installOutput = install.err;
    return AddOtherDosItems(t);
}

class DosBoxTier : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tier = std::make_unique<Tier>();
        tier->skip = MissingTool();
        if (tier->skip.isEmpty())
            tier->failure = SetUpTier(*tier);
    }
    static void TearDownTestSuite() {
        if (tier->bus.state() != QProcess::NotRunning) {
            tier->bus.terminate();
            tier->bus.waitForFinished(5000);
        }
        tier.reset();
    }
    void SetUp() override {
        if (!tier->skip.isEmpty())
            GTEST_SKIP() << tier->skip.toStdString() << " is not installed";
        ASSERT_TRUE(tier->failure.isEmpty()) << tier->failure.toStdString();
    }

    // The items whose entries start DOSBox, each with its entry file.
    static QList<QPair<progman::Item, QString>> DosEntries() {
        progman::GroupStore store(tier->dataHome + "/vokprogman/groups.json");
        EXPECT_TRUE(store.Load());
        QList<QPair<progman::Item, QString>> entries;
        for (const progman::Group& group : store.groups()) {
            const QStringList files = progman::DesktopMenu::ItemFileNames(group);
            for (int i = 0; i < group.items.size(); ++i) {
                const QString file = tier->Applications() + "/" + files[i];
                if (ReadText(file).contains("\nTryExec=dosbox\n"))
                    entries.append({group.items[i], file});
            }
        }
        return entries;
    }
};

TEST_F(DosBoxTier, TheSampleInstallsItsDosProgramAsADosBoxEntry) {
    EXPECT_EQ(tier->installCode, 0) << tier->installOutput.toStdString();
    const QString entry = ReadText(tier->Applications() + "/VokandWIN-VokandPC.desktop");
    EXPECT_TRUE(entry.contains("\nExec=dosbox -conf /dev/null -c \"mount c \\\\\"" + tier->prefix +
                               "/drive_c\\\\\"\" -c \"C:\" -c \"cd \\\\\\\\VOKANDW\" -c \"KD.EXE\" "
                               "-c exit\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nPath=" + tier->prefix + "/drive_c/VOKANDW\n"));
    EXPECT_TRUE(entry.contains("\nIcon=dosbox\n"));
    // The Windows programs of the sample stay Wine's.
    EXPECT_TRUE(ReadText(tier->Applications() + "/VokandWIN-VokandWIN.desktop")
                    .contains("\nTryExec=wine\n"));
}

// What DOS is to say about each start: the program and its folder by their
// short names, the command tail as the command line gave it.
struct Expected {
    const char* title;
    const char* program;
    const char* cwd;
    const char* tail;
};

TEST_F(DosBoxTier, EveryDosEntryStartsItsProgramThroughGio) {
    const Expected expected[] = {
        {"VokandPC", "C:\\VOKANDW\\KD.EXE", "C:\\VOKANDW", ""},
        {"Blank Folder", "C:\\V__R~JYM\\KD.EXE", "C:\\V__R~JYM", ""},
        // The name `winepath -s` gives the folder.
        {"Long Folder", "C:\\LONG~ZAT\\KD.EXE", "C:\\LONG~ZAT", " /a"},
        {"Second Drive", "D:\\PROGRAMS\\HOBEL.EXE", "C:\\VOKANDW\\DATA", " 100% /x \"two words\""},
    };
    const QList<QPair<progman::Item, QString>> entries = DosEntries();
    ASSERT_EQ(entries.size(), int(std::size(expected)));
    for (const auto& [item, entry] : entries) {
        SCOPED_TRACE(item.title.toStdString());
        const Expected* wanted = nullptr;
        for (const Expected& e : expected) {
            if (item.title == e.title)
                wanted = &e;
        }
        ASSERT_NE(wanted, nullptr);
        const QString program = tier->Host(progman::ItemProgram(item).program);
        ASSERT_TRUE(QFileInfo(program).isFile()) << program.toStdString();
        const QString record = QFileInfo(program).absolutePath() + "/" +
                               QFileInfo(program).completeBaseName().toUpper() + ".TXT";
        const int before = ReadStarts(record).size();
        QElapsedTimer clock;
        clock.start();
        const QString output =
            tier->sandbox.path() + "/launch-" + QFileInfo(entry).completeBaseName() + ".txt";
        ASSERT_EQ(LaunchEntry(entry, tier->desktop, output), 0) << ReadText(output).toStdString();
        ASSERT_TRUE(WaitFor([&] { return ReadStarts(record).size() > before; }))
            << "no start recorded in " << record.toStdString() << "\n"
            << ReadText(entry).toStdString() << ReadText(output).toStdString();
        std::printf("%s: recorded %lld ms after gio launch\n", qPrintable(item.title),
                    static_cast<long long>(clock.elapsed()));
        const DosStart start = ReadStarts(record).last();
        EXPECT_EQ(start.program, wanted->program);
        EXPECT_EQ(start.cwd, wanted->cwd);
        EXPECT_EQ(start.tail, wanted->tail);
    }
}

TEST_F(DosBoxTier, AnItemDosBoxCannotStartIsRefusedByName) {
    EXPECT_TRUE(tier->refusedReply.contains("org.vokand.dde.Refused"))
        << tier->refusedReply.toStdString();
    EXPECT_TRUE(tier->refusedReply.contains("the item Piped is not added"))
        << tier->refusedReply.toStdString();
    EXPECT_TRUE(tier->refusedReply.contains("\"|\"")) << tier->refusedReply.toStdString();
    EXPECT_FALSE(QFile::exists(tier->Applications() + "/DOS_20Cases-Piped.desktop"));
}

// The program the sample generator keeps as bytes, for machines without nasm,
// is the one nasm makes of samples/vokdos.asm.
TEST_F(DosBoxTier, TheKeptDosProgramIsNasmsOutput) {
    if (QStandardPaths::findExecutable("nasm").isEmpty())
        GTEST_SKIP() << "nasm is not installed";
    QProcessEnvironment kept = tier->desktop;
    kept.insert("VOK_KEPT_DOS_PROGRAM", "1");
    const QString keptMedia = tier->sandbox.path() + "/kept-media";
    ASSERT_EQ(RunTool(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {keptMedia}, kept).code, 0);
    QFile built(tier->media + "/disk2/KD.EXE");
    QFile bytes(keptMedia + "/disk2/KD.EXE");
    ASSERT_TRUE(built.open(QIODevice::ReadOnly) && bytes.open(QIODevice::ReadOnly));
    const QByteArray program = built.readAll();
    EXPECT_EQ(bytes.readAll(), program);
    EXPECT_TRUE(progman::IsDosProgram(tier->media + "/disk2/KD.EXE"));
    EXPECT_GE(program.size(), 64);
}

} // namespace
