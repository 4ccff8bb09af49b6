// SPDX-License-Identifier: GPL-3.0-or-later
// An install over an old install, killed at chosen file operations (the
// preloaded KillAt library) and at random times, during the copy, the unpack,
// the update-list merge and the settings files. After each kill every file is
// absent, old or whole, and UDList.txt old or whole; a full re-run then leaves
// the tree of a clean run.
//
// VOK_CRASH_TRIALS=K adds K more moments for every chosen operation, spread over
// all its occurrences, and K more random kills; VOK_CRASH_SEED fixes the random
// times.
#include "platform/unzip/ZipBuilder.h"
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

using Tree = std::map<QString, QByteArray>; // path below the prefix -> content

const QString ProgramDir = "drive_c/VOK/";
const QString UpdateRecord = ProgramDir + "UDListLast.txt";
const QString UpdateList = ProgramDir + "UDList.txt";

// The temporary names the installer gives files it has not finished, which the
// next run into that folder removes.
bool IsRecognisedTemporary(const QString& path) {
    static const QRegularExpression names(R"(^\.~vok-[0-9a-f]+-[0-9a-f]+\.tmp$)");
    return names.match(QFileInfo(path).fileName()).hasMatch();
}

Tree Snapshot(const QString& folder) {
    Tree tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // The installer's own folder beside the drives: the prefix's lock names
        // the run that held it last, and the manifest of the installs is taken
        // through its kills by the uninstall's tests.
        if (relative.startsWith("voksetup/"))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        tree[relative] = f.readAll();
    }
    return tree;
}

// The update lists' first line holds the date and time of the run.
QByteArray WithoutHeader(const QString& path, const QByteArray& content) {
    if (path != UpdateList && path != UpdateRecord)
        return content;
    return content.mid(content.indexOf('\n') + 1);
}

QByteArray Pattern(const QString& name, int version, int size) {
    QByteArray seed = (name + "/" + QString::number(version) + "\n").toLatin1();
    QByteArray data;
    data.reserve(size + seed.size());
    for (int i = 0; data.size() < size; ++i)
        data += seed + QByteArray::number(i) + ' ';
    data.truncate(size);
    return data;
}

void Put(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The medium of one version: program files, a data folder, a help archive and
// a chassis data archive; the later version changes every file and adds some.
void MakeMedium(const QString& folder, int version) {
    Put(folder + "/VOKANDW.EXE", Pattern("VOKANDW.EXE", version, 3 << 20));
    Put(folder + "/HOBELW.EXE", Pattern("HOBELW.EXE", version, 200 << 10));
    Put(folder + "/README.TXT", Pattern("README.TXT", version, 900));
    const int dataFiles = version == 1 ? 40 : 46;
    for (int i = 0; i < dataFiles; ++i) {
        const QString name = QString("DATA/P%1.DAT").arg(i, 2, 10, QChar('0'));
        Put(folder + "/" + name, Pattern(name, version, 2000 + 300 * i));
    }
    Put(folder + "/CHASSIS/C-LIST.TXT", Pattern("C-LIST", version, 5000));
    std::vector<ZipMember> help;
    const int helpMembers = version == 1 ? 30 : 34;
    for (int i = 0; i < helpMembers; ++i) {
        const QString name = QString("HELP/T%1.TXT").arg(i, 2, 10, QChar('0'));
        help.push_back(ZipMember{name.toStdString(), Pattern(name, version, 1000 + 4000 * i)});
    }
    help.push_back(ZipMember{"MANUAL.TXT", Pattern("MANUAL.TXT", version, 300 << 10)});
    WriteZip(folder + "/B-HELP.ZIP", help);
    WriteZip(folder + "/C-XXX.CHC", {ZipMember{"DEFRIG.DAT", Pattern("DEFRIG", version, 80 << 10)},
                                     ZipMember{"VOLVO.DAT", Pattern("VOLVO", version, 120 << 10)}});
}

struct Moment {
    QString op;         // write, rename or link
    QString match;      // a text of the path
    int at = 0;         // the occurrence; 0: a random time instead
    bool after = false; // the operation done before the kill
    int afterMs = 0;
    QString file; // the file it was for, in the clean run
};

std::string Describe(const Moment& m) {
    if (m.at == 0)
        return "killed after " + std::to_string(m.afterMs) + " ms";
    return std::string("killed ") + (m.after ? "after" : "at") + " " + m.op.toStdString() + " " +
           std::to_string(m.at) + " into *" + m.match.toStdString() + "* (" + m.file.toStdString() +
           ")";
}

// One file operation of a traced run: the path written to (an unnamed file's
// shows as "#inode (deleted)") or the new name of a rename or link, and the
// inode of the file concerned.
struct TraceEvent {
    QString op, path;
    quint64 inode = 0;
    qint64 ms = 0; // on the monotonic clock
};

struct RunResult {
    bool killed = false;
    int code = -1;
    QString err;
};

class CrashConsistency : public ::testing::Test {
  protected:
    static inline QTemporaryDir* root = nullptr;
    static inline Tree oldTree, cleanTree;
    static inline std::vector<TraceEvent> trace; // every operation of a clean run
    static inline qint64 cleanRunMs = 0;
    static inline qint64 firstFileMs = 0, lastFileMs = 0; // after the start of a clean run
    static inline int kills = 0, filesChecked = 0, randomKillsInFileWork = 0;

    static QString Path(const QString& relative) { return root->path() + "/" + relative; }

    static RunResult Install(const QString& prefix, const QProcessEnvironment& extra = {},
                             int killAfterMs = 0) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // No Program Manager to talk to: the groups step fails quietly at once.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Path("no-bus"));
        env.insert("LD_PRELOAD", KILLAT_LIBRARY);
        // Under AddressSanitizer the preloaded library comes before its runtime.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.start(VOKSETUP_EXE,
                      {"--prefix", prefix, "--drive", "D:=" + Path("medium2"), "--responses",
                       Path("install.responses"), "--log", prefix + ".log", "D:\\", "C:\\VOK"});
        if (killAfterMs > 0 && !process.waitForFinished(killAfterMs))
            process.kill();
        process.waitForFinished(120000);
        RunResult r;
        r.killed = process.exitStatus() == QProcess::CrashExit;
        r.code = process.exitCode();
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    // A copy of the old install to run into.
    static QString FreshPrefix(const QString& name) {
        const QString prefix = Path(name);
        QDir(prefix).removeRecursively();
        EXPECT_EQ(QProcess::execute("cp", {"-a", Path("old"), prefix}), 0);
        return prefix;
    }

    static void SetUpTestSuite() {
        root = new QTemporaryDir;
        MakeMedium(Path("medium1"), 1);
        MakeMedium(Path("medium2"), 2);
        Put(Path("install.responses"), "path first \"C:\\VOK\" second \"C:\\KD\" Continue\n");
        // The old install: the first version's medium.
        const QString old = Path("old");
        QDir().mkpath(old + "/drive_c/windows");
        {
            QProcess first;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Path("no-bus"));
            first.setProcessEnvironment(env);
            first.start(VOKSETUP_EXE,
                        {"--prefix", old, "--drive", "D:=" + Path("medium1"), "--responses",
                         Path("install.responses"), "D:\\", "C:\\VOK"});
            first.waitForFinished(120000);
            ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        }
        oldTree = Snapshot(old);
        // A clean install over it, traced.
        QProcessEnvironment traced;
        traced.insert("KILLAT_TRACE", Path("clean.trace"));
        const QString clean = FreshPrefix("clean");
        QElapsedTimer timer;
        timer.start();
        const qint64 startMs = timer.msecsSinceReference();
        const RunResult r = Install(clean, traced);
        cleanRunMs = timer.elapsed();
        ASSERT_FALSE(r.killed);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        cleanTree = Snapshot(clean);
        QFile traceFile(Path("clean.trace"));
        ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
        for (const QString& line :
             QString::fromLocal8Bit(traceFile.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            ASSERT_EQ(fields.size(), 4) << line.toStdString();
            trace.push_back(
                TraceEvent{fields[0], fields[1], fields[2].toULongLong(), fields[3].toLongLong()});
            if (fields[1].contains("/drive_c/")) {
                lastFileMs = trace.back().ms - startMs;
                if (firstFileMs == 0)
                    firstFileMs = lastFileMs;
            }
        }
    }

    static void TearDownTestSuite() {
        std::printf("[ crash    ] %d kills (%d of the random ones during the file work), %d files "
                    "checked; a clean run takes %lld ms\n",
                    kills, randomKillsInFileWork, filesChecked, static_cast<long long>(cleanRunMs));
        delete root;
        root = nullptr;
    }

    // The name the file of event k ends up with: a named file's own, else the
    // first name it is linked or renamed to later that is not a leftover name.
    static QString EventualName(size_t k) {
        const TraceEvent& e = trace[k];
        if (e.op != "write" || (!e.path.endsWith(" (deleted)") && !IsRecognisedTemporary(e.path)))
            return e.path;
        for (size_t j = k + 1; j < trace.size(); ++j)
            if (trace[j].op != "write" && trace[j].inode == e.inode &&
                !IsRecognisedTemporary(trace[j].path))
                return trace[j].path;
        return QString();
    }

    // The occurrences, among the operations of this kind into paths with match,
    // of those for the file named file (any file when it is empty).
    static std::vector<int> Occurrences(const QString& op, const QString& match,
                                        const QString& file) {
        std::vector<int> found;
        int ordinal = 0;
        for (size_t k = 0; k < trace.size(); ++k) {
            if (trace[k].op != op || !trace[k].path.contains(match))
                continue;
            ++ordinal;
            if (file.isEmpty() || QFileInfo(EventualName(k)).fileName() == file)
                found.push_back(ordinal);
        }
        return found;
    }

    // What may stand at a path after a kill: the old file, the whole new one, or
    // the medium's archive that the pass copies and deletes after unpacking.
    static bool OldOrWhole(const QString& path, const QByteArray& content) {
        if (auto old = oldTree.find(path); old != oldTree.end() && old->second == content)
            return true;
        if (auto whole = cleanTree.find(path);
            whole != cleanTree.end() &&
            WithoutHeader(path, whole->second) == WithoutHeader(path, content))
            return true;
        const QString name = QFileInfo(path).fileName();
        QFile medium(Path("medium2/" + name));
        return (name == "B-HELP.ZIP" || name == "C-XXX.CHC") && medium.open(QIODevice::ReadOnly) &&
               medium.readAll() == content;
    }

    static void CheckAfterKill(const QString& prefix, const std::string& moment) {
        const Tree after = Snapshot(prefix);
        int old = 0, leftovers = 0, record = 0;
        for (const auto& [path, content] : after) {
            ++filesChecked;
            if (path == UpdateRecord || IsRecognisedTemporary(path)) {
                (path == UpdateRecord ? record : leftovers) += 1; // the next run removes leftovers
                continue;
            }
            const auto kept = oldTree.find(path);
            old += kept != oldTree.end() && kept->second == content;
            EXPECT_TRUE(OldOrWhole(path, content))
                << path.toStdString() << " is cut off or foreign (" << content.size() << " bytes)";
        }
        std::printf("[ crash    ] %s: %d old files, %d new or whole, %d leftover names\n",
                    moment.c_str(), old, static_cast<int>(after.size()) - old - leftovers - record,
                    leftovers);
        for (const auto& [path, content] : oldTree)
            if (!after.count(path)) {
                ++filesChecked;
                ADD_FAILURE() << path.toStdString() << " of the old install is gone";
            }
    }

    static void CheckEqualsCleanRun(const QString& prefix) {
        const Tree after = Snapshot(prefix);
        for (const auto& [path, content] : after) {
            ++filesChecked;
            const auto clean = cleanTree.find(path);
            if (clean == cleanTree.end())
                ADD_FAILURE() << path.toStdString() << " is left over";
            else
                EXPECT_EQ(WithoutHeader(path, content), WithoutHeader(path, clean->second))
                    << path.toStdString();
        }
        for (const auto& [path, content] : cleanTree)
            EXPECT_TRUE(after.count(path)) << path.toStdString() << " is missing after the re-run";
    }

    static void KillAndRerun(const Moment& moment) {
        SCOPED_TRACE(Describe(moment));
        const QString prefix = FreshPrefix("trial");
        QProcessEnvironment env;
        const QString randomTrace = Path("random.trace");
        QFile::remove(randomTrace);
        if (moment.at > 0) {
            env.insert("KILLAT_OP", moment.op);
            env.insert("KILLAT_MATCH", moment.match);
            env.insert("KILLAT_AT", QString::number(moment.at));
            if (moment.after)
                env.insert("KILLAT_WHEN", "after");
        } else {
            env.insert("KILLAT_TRACE", randomTrace);
        }
        const RunResult killed = Install(prefix, env, moment.afterMs);
        if (moment.at > 0) {
            ASSERT_TRUE(killed.killed) << "the moment never came: " << killed.err.toStdString();
        }
        if (killed.killed) {
            ++kills;
            if (moment.at == 0 && LastFileOperation(randomTrace).contains("drive_c/"))
                ++randomKillsInFileWork;
            CheckAfterKill(prefix, Describe(moment));
        }
        const RunResult rerun = Install(prefix);
        ASSERT_FALSE(rerun.killed);
        ASSERT_EQ(rerun.code, 0) << rerun.err.toStdString();
        CheckEqualsCleanRun(prefix);
    }

    static QString LastFileOperation(const QString& traceFile) {
        QFile f(traceFile);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        return QString::fromLocal8Bit(lines.last());
    }

    static int ExtraTrials() { return qEnvironmentVariableIntValue("VOK_CRASH_TRIALS"); }
};

TEST_F(CrashConsistency, TheCleanRunDidTheWork) {
    for (const char* path :
         {"drive_c/VOK/VOKANDW.EXE", "drive_c/VOK/DATA/P45.DAT", "drive_c/VOK/HELP/T33.TXT",
          "drive_c/VOK/MANUAL.TXT", "drive_c/KD/VOLVO.DAT", "drive_c/KD/CHASSIS/C-LIST.TXT",
          "drive_c/VOK/UDList.txt", "drive_c/VOK/VOKHRDW.DAT", "drive_c/VOK/VOKHRDW2.DAT",
          "drive_c/windows/VokandW.ini"})
        EXPECT_TRUE(cleanTree.count(path)) << path;
    EXPECT_FALSE(cleanTree.count("drive_c/VOK/B-HELP.ZIP"));
    EXPECT_NE(oldTree["drive_c/VOK/VOKANDW.EXE"], cleanTree["drive_c/VOK/VOKANDW.EXE"]);
}

// Each chosen operation at its first, middle or last occurrence for its file in
// a clean run.
TEST_F(CrashConsistency, KilledAtChosenFileOperations) {
    struct Choice {
        const char* stage;
        const char* op;
        bool after;        // the operation done, then the kill
        const char* match; // the folder
        const char* file;  // the file the operation is for; "" any in the folder
        int percent;       // which occurrence: 0 the first, 100 the last
    };
    const Choice choices[] = {
        {"copy", "write", false, "drive_c/VOK/", "VOKANDW.EXE", 0},
        {"copy", "rename", false, "drive_c/VOK/DATA/", "", 50},
        {"copy", "rename", true, "drive_c/VOK/DATA/", "", 50},
        {"copy", "link", true, "drive_c/VOK/DATA/", "", 100},
        // Members are written ahead into unnamed files of the archive's folder.
        {"unpack", "write", false, "drive_c/VOK/", "T33.TXT", 50},
        {"unpack", "link", false, "drive_c/VOK/HELP/", "", 50},
        {"unpack", "write", false, "drive_c/KD/", "", 0},
        {"update-list merge", "write", false, "drive_c/VOK/", "UDList.txt", 50},
        {"update-list merge", "rename", false, "drive_c/VOK/", "UDList.txt", 0},
        {"settings", "write", false, "drive_c/windows/", "VokandW.ini", 50},
        {"settings", "write", false, "drive_c/VOK/", "VOKHRDW.DAT", 50},
        {"settings", "rename", true, "drive_c/VOK/", "VOKHRDW2.DAT", 0},
    };
    for (const Choice& c : choices) {
        const std::vector<int> found = Occurrences(c.op, c.match, c.file);
        if (found.empty()) {
            ADD_FAILURE() << c.stage << ": no " << c.op << " into *" << c.match << "* for "
                          << c.file;
            continue;
        }
        const int last = static_cast<int>(found.size()) - 1;
        std::vector<int> ats{found[last * c.percent / 100]};
        for (int k = 1; k <= ExtraTrials(); ++k)
            ats.push_back(found[last * k / (ExtraTrials() + 1)]);
        for (int at : ats)
            KillAndRerun(Moment{c.op, c.match, at, c.after, 0, QString(c.stage) + " " + c.file});
    }
}

TEST_F(CrashConsistency, KilledAtRandomTimes) {
    const quint32 seed = qEnvironmentVariableIsSet("VOK_CRASH_SEED")
                             ? static_cast<quint32>(qEnvironmentVariableIntValue("VOK_CRASH_SEED"))
                             : QRandomGenerator::global()->generate();
    std::printf("[ crash    ] random kills with VOK_CRASH_SEED=%u\n", seed);
    QRandomGenerator random(seed);
    // Within the time a clean run spends on the files.
    const int low = static_cast<int>(firstFileMs), high = static_cast<int>(lastFileMs);
    std::printf("[ crash    ] a clean run works on files from %d to %d ms after its start\n", low,
                high);
    for (int trial = 0; trial < 3 + ExtraTrials(); ++trial)
        KillAndRerun(
            Moment{{}, {}, 0, false, std::max(1, low + random.bounded(std::max(1, high - low)))});
}

} // namespace
