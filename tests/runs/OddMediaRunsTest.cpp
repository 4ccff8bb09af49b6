// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs from media that are not what they seem: folders that link back
// into themselves, links that leave the medium, case twins, names a DOS name
// cannot hold, named pipes and sockets, and a file another program changes
// while it is copied. Each is run as a user runs it (voksetup --unattended with
// its install log) or, where a second program must act at one moment of the
// copy, as an in-process whole run through its response file.
#include "platform/dos/Dos.h"
#include "support/InstallRun.h"
#include "support/LoggedEvents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Texts in failure messages as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct Result {
    int code = -1;
    QString err;
    bool finished = false;
};

// A medium as a host folder of its own (drive D:), a fresh prefix, and the run
// `voksetup --unattended D:\ C:\VOK` with its install log.
struct OddMedium {
    QTemporaryDir dir;
    QString medium = dir.path() + "/medium";
    QString prefix = dir.path() + "/prefix";
    QString log = dir.path() + "/install.log";

    OddMedium() {
        QDir().mkpath(medium);
        QDir().mkpath(prefix + "/drive_c/windows");
        Put("README.TXT", "readme");
        Put("SUB/PARTS.DAT", "parts");
    }
    // Names that are not UTF-8 are beyond QDir's removal.
    ~OddMedium() { QProcess::execute("rm", {"-rf", dir.path()}); }
    QByteArray HostOf(const QByteArray& relative) const {
        return QFile::encodeName(medium) + '/' + relative;
    }
    // The name as bytes, which need not be UTF-8; the folders on the way are.
    void Put(const QByteArray& relative, const QByteArray& content) const {
        const QByteArray path = HostOf(relative);
        QDir().mkpath(QFileInfo(QFile::decodeName(path)).path());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        EXPECT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())),
                  content.size());
        ::close(fd);
    }
    void Link(const QByteArray& relative, const QByteArray& target) const {
        ASSERT_EQ(::symlink(target.constData(), HostOf(relative).constData()), 0)
            << relative.toStdString();
    }
    Result Run(int timeoutMs = 120000) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(VOKSETUP_EXE, {"--prefix", prefix, "--drive", "D:=" + medium, "--log", log,
                                     "--unattended", "D:\\", "C:\\VOK"});
        Result r;
        r.finished = process.waitForFinished(timeoutMs);
        if (!r.finished)
            process.kill();
        process.waitForFinished();
        r.code = process.exitCode();
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }
    QString Installed(const QString& relative) const { return prefix + "/drive_c/VOK/" + relative; }
    QByteArray Read(const QString& relative) const {
        QFile f(Installed(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The files the copy pass put below C:\VOK (the installer's own files left out).
    QStringList InstalledFiles() const {
        QStringList files;
        const QString root = Installed("");
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(root).relativeFilePath(it.next());
            if (!QStringList{"UDList.txt", "UDListLast.txt", "VOKHRDW.DAT", "VOKHRDW2.DAT"}
                     .contains(relative))
                files << relative;
        }
        files.sort();
        return files;
    }
    QStringList Folders() const {
        QStringList folders;
        const QString root = Installed("");
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << QDir(root).relativeFilePath(it.next());
        folders.sort();
        return folders;
    }
    // The names the update record holds, in order.
    QStringList Recorded() const {
        QFile f(Installed("UDListLast.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> lines = f.readAll().split('\n');
        QStringList names;
        for (qsizetype i = 2; i < lines.size(); i += 3)
            if (!lines[i].trimmed().isEmpty())
                names << QString::fromLatin1(lines[i].trimmed());
        return names;
    }
    std::vector<QJsonObject> Events(const QString& kind) const { return LoggedEvents(log, kind); }
    QStringList LeftOut() const {
        QStringList paths;
        for (const QJsonObject& e : Events("left-out"))
            paths << e["path"].toString();
        return paths;
    }
};

QStringList LinesWith(const Result& r, const QString& word) {
    QStringList lines;
    for (const QString& line : r.err.split('\n', Qt::SkipEmptyParts))
        if (line.contains(word))
            lines << line;
    return lines;
}

QString Summary(const Result& r) {
    const QStringList lines = LinesWith(r, "voksetup: prefix ");
    return lines.isEmpty() ? QString() : lines.last();
}

std::string Said(const Result& r) {
    return r.err.toStdString();
}

TEST(OddMediaRuns, AFolderThatLinksBackIntoItselfIsNotEnteredAndNamedOnce) {
    struct Case {
        const char* link;   // below the medium
        const char* target; // the link's text
        QString named;      // the DOS path named as left out
    };
    const Case cases[] = {
        {"LOOP", ".", "D:\\LOOP"},
        {"X11", ".", "D:\\X11"},
        {"SUB/UP", "..", "D:\\SUB\\UP"},
        {"SUB/DEEP/BACK", "../..", "D:\\SUB\\DEEP\\BACK"},
        {"SUB/SELF", "../SUB", "D:\\SUB\\SELF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        OddMedium m;
        if (QByteArray(c.link).startsWith("SUB/DEEP/"))
            m.Put("SUB/DEEP/NOTE.TXT", "note");
        m.Link(c.link, c.target);
        const Result r = m.Run();
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.code, 0) << Said(r);
        QStringList expected{"README.TXT", "SUB/PARTS.DAT"};
        if (QByteArray(c.link).startsWith("SUB/DEEP/"))
            expected << "SUB/DEEP/NOTE.TXT";
        expected.sort();
        EXPECT_EQ(m.InstalledFiles(), expected);
        EXPECT_EQ(m.LeftOut(), QStringList{c.named});
        const QStringList said = LinesWith(r, "voksetup: left out ");
        ASSERT_EQ(said.size(), 1) << Said(r);
        EXPECT_TRUE(said[0].startsWith("voksetup: left out " + c.named + ": ")) << Said(r);
        EXPECT_TRUE(Summary(r).contains(", 1 left out;")) << Summary(r).toStdString();
    }
}

TEST(OddMediaRuns, ALinkThatLeavesTheMediumIsNotFollowedAndNamed) {
    OddMedium m;
    // Outside the medium: a file only its owner may read, and a folder.
    const QString secret = m.dir.path() + "/secret.dat";
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private");
    }
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    QDir().mkpath(m.dir.path() + "/elsewhere");
    QFile(m.dir.path() + "/elsewhere/FOREIGN.DAT").open(QIODevice::WriteOnly);
    m.Link("SECRET.DAT", "../secret.dat");
    m.Link("ABSOLUTE.DAT", QFile::encodeName(secret));
    m.Link("ELSEWHERE", "../elsewhere");
    m.Link("SUB/OUT.DAT", "../../secret.dat");
    // Inside the medium, even by a way that leaves it and comes back: followed.
    m.Link("ALIAS.TXT", "README.TXT");
    m.Link("ROUND.TXT", "../medium/README.TXT");
    m.Link("INSIDE", "SUB");

    const Result r = m.Run();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0) << Said(r);
    EXPECT_EQ(m.InstalledFiles(), (QStringList{"ALIAS.TXT", "INSIDE/PARTS.DAT", "README.TXT",
                                               "ROUND.TXT", "SUB/PARTS.DAT"}));
    EXPECT_EQ(m.Read("ALIAS.TXT"), "readme");
    QStringList named = m.LeftOut();
    named.sort();
    // The link below SUB is met twice: in SUB, and through INSIDE.
    EXPECT_EQ(named, (QStringList{"D:\\ABSOLUTE.DAT", "D:\\ELSEWHERE", "D:\\INSIDE\\OUT.DAT",
                                  "D:\\SECRET.DAT", "D:\\SUB\\OUT.DAT"}));
    for (const QString& path : named)
        EXPECT_EQ(LinesWith(r, "voksetup: left out " + path + ": ").size(), 1)
            << path.toStdString() << "\n"
            << Said(r);
    EXPECT_FALSE(m.Recorded().contains("SECRET.DAT"));
    EXPECT_TRUE(Summary(r).contains(", 5 left out;")) << Summary(r).toStdString();
}

TEST(OddMediaRuns, TheFirstCaseTwinIsInstalledAndEachLaterOneFailsNamingIt) {
    OddMedium m;
    m.Put("FOO.DAT", "upper");
    m.Put("Foo.Dat", "mixed");
    m.Put("foo.dat", "lower");
    m.Put("TWIN/A.TXT", "a");
    m.Put("twin/B.TXT", "b");
    const Result r = m.Run();
    ASSERT_TRUE(r.finished);
    // The later twins were not installed: the run says so by its exit code.
    EXPECT_EQ(r.code, 6) << Said(r);
    EXPECT_EQ(m.InstalledFiles(),
              (QStringList{"FOO.DAT", "README.TXT", "SUB/PARTS.DAT", "TWIN/A.TXT"}));
    EXPECT_EQ(m.Read("FOO.DAT"), "upper");
    EXPECT_EQ(
        m.Recorded()
            .filter(QRegularExpression("^foo\\.dat$", QRegularExpression::CaseInsensitiveOption))
            .size(),
        1)
        << m.Recorded().join(' ').toStdString();

    QStringList boxes;
    for (const QJsonObject& e : m.Events("box"))
        boxes << e["text"].toString();
    for (const char* name : {"Foo.Dat", "foo.dat", "D:\\twin"})
        EXPECT_TRUE(boxes.contains(QString("Error in copying file: ") + name))
            << name << " in " << boxes.join('|').toStdString();
    struct Failure {
        QString from, twin;
    };
    for (const Failure& f :
         {Failure{"D:\\Foo.Dat", "D:\\FOO.DAT"}, Failure{"D:\\foo.dat", "D:\\FOO.DAT"},
          Failure{"D:\\twin", "D:\\TWIN"}}) {
        bool logged = false;
        for (const QJsonObject& e : m.Events("file"))
            if (e["from"].toString() == f.from && e.contains("error"))
                logged = e["reason"].toString().contains(f.twin);
        EXPECT_TRUE(logged) << f.from.toStdString();
        EXPECT_EQ(LinesWith(r, "from " + f.from + " failed").size(), 1)
            << f.from.toStdString() << "\n"
            << Said(r);
    }
}

TEST(OddMediaRuns, NamesADosNameCannotHoldAreNamedAndCounted) {
    OddMedium m;
    const QByteArray names[] = {"caf\xE9.TXT", "A:B.TXT",   "A\\B.TXT",   "STAR*.TXT",
                                "WHAT?.TXT",   "SAY\".TXT", "LT<.TXT",    "GT>.TXT",
                                "PIPE|.TXT",   "TAB\t.TXT", "BELL\a.TXT", "SUB/\xFF.DAT"};
    for (const QByteArray& name : names)
        m.Put(name, "x");
    const Result r = m.Run();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 0) << Said(r);
    EXPECT_EQ(m.InstalledFiles(), (QStringList{"README.TXT", "SUB/PARTS.DAT"}));
    const QStringList named = m.LeftOut();
    EXPECT_EQ(named.size(), std::size(names)) << named.join('|').toStdString();
    for (const char* shown :
         {"D:\\A:B.TXT", "D:\\A\\B.TXT", "D:\\STAR*.TXT", "D:\\WHAT?.TXT", "D:\\SAY\".TXT",
          "D:\\LT<.TXT", "D:\\GT>.TXT", "D:\\PIPE|.TXT", "D:\\TAB\t.TXT", "D:\\BELL\a.TXT"})
        EXPECT_TRUE(named.contains(QString::fromUtf8(shown))) << shown;
    for (const QJsonObject& e : m.Events("left-out"))
        EXPECT_FALSE(e["reason"].toString().isEmpty());
    EXPECT_EQ(LinesWith(r, "voksetup: left out ").size(), std::size(names)) << Said(r);
    EXPECT_TRUE(Summary(r).contains(QString(", %1 left out;").arg(std::size(names))))
        << Summary(r).toStdString();
}

TEST(OddMediaRuns, PipesSocketsAndDeadLinksAreNeverOpenedButNamed) {
    OddMedium m;
    const QByteArray fifo = m.HostOf("PIPE.DAT");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(m.HostOf("SUB/QUEUE.DAT").constData(), 0644), 0);
    m.Link("TOPIPE.DAT", "PIPE.DAT");
    m.Link("NOWHERE.DAT", "MISSING.DAT");
    // A socket, bound where the path is short enough for one.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = m.HostOf("SOCKET");
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Whoever opens the pipes is seen.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.constData(), IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(watch, m.HostOf("SUB/QUEUE.DAT").constData(), IN_OPEN), 0);

    const Result r = m.Run(60000);
    char events[4096];
    const ssize_t opened = ::read(watch, events, sizeof events);
    const int readError = errno;
    ::close(watch);
    ::close(sock);
    ASSERT_TRUE(r.finished) << "the run hung";
    EXPECT_EQ(opened, -1) << "a pipe was opened";
    EXPECT_EQ(readError, EAGAIN);
    EXPECT_EQ(r.code, 0) << Said(r);
    EXPECT_EQ(m.InstalledFiles(), (QStringList{"README.TXT", "SUB/PARTS.DAT"}));
    QStringList named = m.LeftOut();
    named.sort();
    EXPECT_EQ(named, (QStringList{"D:\\NOWHERE.DAT", "D:\\PIPE.DAT", "D:\\SOCKET",
                                  "D:\\SUB\\QUEUE.DAT", "D:\\TOPIPE.DAT"}));
    EXPECT_EQ(LinesWith(r, "voksetup: left out ").size(), 5) << Said(r);
    EXPECT_TRUE(Summary(r).contains(", 5 left out;")) << Summary(r).toStdString();
}

// A second program changes a medium file while the installer copies it: the
// copy has read the file's data and not yet put its copy in place when the
// program runs. `times` says at how many of the copies it acts.
struct Change {
    const char* name;
    const char* how; // the writer's way: shrink, grow, rewrite
    int times;       // 1: the first copy only; 2: every copy
};

// The writer: a process of its own. A rewrite keeps the size; it waits until
// the clock has moved past the file's change time, so that its own change can
// be told from the state the copy began with even on a clock of coarse ticks.
void ChangeInAnotherProcess(const QString& file, const char* how) {
    const char* script = R"(
import os, sys, time
how, path = sys.argv[1], sys.argv[2]
size = os.stat(path).st_size
if how == "shrink":
    os.truncate(path, size // 2)
elif how == "grow":
    with open(path, "ab") as f: f.write(b"+" * 4096)
else:
    changed = os.stat(path).st_ctime_ns
    coarse = getattr(time, "CLOCK_REALTIME_COARSE", 5)
    while time.clock_gettime_ns(coarse) <= changed:
        pass
    with open(path, "r+b") as f: f.write(b"#" * size)
)";
    QProcess writer;
    writer.start("python3", {"-c", script, how, file});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
}

TEST(OddMediaRuns, AFileChangedDuringItsCopyIsCopiedAgainOnceThenReported) {
    const Change changes[] = {
        {"ShrunkOnce", "shrink", 1},     {"GrownOnce", "grow", 1},
        {"RewrittenOnce", "rewrite", 1}, {"ShrunkEachTime", "shrink", 2},
        {"GrownEachTime", "grow", 2},    {"RewrittenEachTime", "rewrite", 2},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        InstallRun run("D:\\ C:\\VOK");
        const QByteArray original(1 << 20, 'o');
        const QString big = run.p->put('D', "BIG.DAT", original);
        run.p->put('D', "README.TXT", "readme");
        run.p->put('C', "VOK/BIG.DAT", "the copy installed before");
        int copies = 0;
        run.p->dos.SetCopyWatcher([&](const QString& source) {
            if (QFileInfo(source) == QFileInfo(big) && copies++ < c.times)
                ChangeInAnotherProcess(source, c.how);
        });
        ASSERT_EQ(run.Run("path Continue\nbox OK text \"Error in copying file: BIG.DAT\"\n"),
                  frontend::ExitNormal)
            << run.lastUnanswered.toStdString();
        EXPECT_EQ(copies, 2) << "the changed file is copied once more";
        QStringList boxes;
        for (const QJsonObject& e : run.Events("box"))
            boxes << e["text"].toString();
        std::vector<QJsonObject> bigCopies;
        for (const QJsonObject& e : run.Events("file"))
            if (e["from"].toString() == "D:\\BIG.DAT")
                bigCopies.push_back(e);
        ASSERT_EQ(bigCopies.size(), 1u);
        EXPECT_EQ(run.p->read('C', "VOK/README.TXT"), "readme");
        if (c.times == 1) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
            EXPECT_FALSE(bigCopies[0].contains("error"));
            QFile now(big);
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            EXPECT_EQ(run.p->read('C', "VOK/BIG.DAT"), now.readAll());
        } else {
            EXPECT_EQ(boxes, QStringList{"Error in copying file: BIG.DAT"});
            EXPECT_TRUE(bigCopies[0].contains("error"));
            EXPECT_TRUE(bigCopies[0]["reason"].toString().contains("changed"))
                << bigCopies[0]["reason"].toString().toStdString();
            EXPECT_EQ(run.p->read('C', "VOK/BIG.DAT"), "the copy installed before");
        }
    }
}

} // namespace
