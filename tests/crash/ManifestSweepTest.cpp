// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest through every moment of an install: killed (SIGKILL, the
// preloaded KillAt library) before each of its file operations in turn, and
// run on a small disk (tmpfs) filled to leave each amount of free space in
// turn, from none to what the whole install needs.
//
// After every kill, each file and folder the run left is named by a record of
// a manifest (an intent line or its confirmation), and the manifest's lines are
// whole but for a last one the kill cut. Where the killed run had confirmed all
// it left, --uninstall takes the prefix back to what it was, byte for byte.
// On the full disk the manifest is never empty or cut, it still names all the
// old install named, no temporary is left beside it, and a settings file or
// update list that is not the new one whole is the old one whole, with a
// run that ends non-zero.
#include "platform/unzip/ZipBuilder.h"
#include "support/FileTree.h"
#include "support/PreloadedShim.h"
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using filetree::Content;
using filetree::Differences;
using filetree::Put;
using filetree::Tree;

// The prefix's own folder and its lock are the runs' to keep.
filetree::Tree Snapshot(const QString& folder) {
    return filetree::Snapshot(folder, {"voksetup/lock", "voksetup"});
}

// The uninstall takes away what a killed run only named in an intent line (a
// file or folder made, its confirmation not yet written), so the kill sweep
// checks the prefix byte for byte after every kill.
constexpr bool UninstallTakesIntents = true;

QByteArray Pattern(const QString& name, int size) {
    QByteArray data;
    for (int i = 0; data.size() < size; ++i)
        data += (name + " " + QString::number(i) + "\n").toLatin1();
    data.truncate(size);
    return data;
}

bool IsLeftoverName(const QString& path) {
    static const QRegularExpression names(R"(^\.~vok-[0-9a-f]+-[0-9a-f]+\.tmp$)");
    return names.match(QFileInfo(path).fileName()).hasMatch();
}

// The lines of a manifest: whole objects; a line that is not one is counted.
struct ManifestLines {
    std::vector<QJsonObject> lines;
    int bad = 0;
    bool badLast = false; // only the last line is not whole
};

ManifestLines ReadLines(const QString& file) {
    ManifestLines m;
    const QList<QByteArray> raw = Content(file).split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i].isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(raw[i], &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            ++m.bad;
            m.badLast = i == raw.size() - 1; // no line feed after it: cut by the kill
            continue;
        }
        m.lines.push_back(doc.object());
    }
    return m;
}

QString HostOfDos(const QString& dosPath) {
    QString rest = dosPath.mid(3);
    rest.replace('\\', '/');
    return (QStringLiteral("drive_c/") + rest).toUpper();
}

struct Result {
    bool killed = false;
    int code = -1;
    QString err;
};

class ManifestSweep : public ::testing::Test {
  protected:
    static inline QTemporaryDir* root = nullptr;

    static QString Path(const QString& relative) { return root->path() + "/" + relative; }

    static Result Run(const QString& prefix, const QStringList& arguments,
                      const QProcessEnvironment& extra = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Path("no-bus"));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.start(VOKSETUP_EXE, QStringList{"--prefix", prefix} + arguments);
        process.waitForFinished(120000);
        return {process.exitStatus() == QProcess::CrashExit, process.exitCode(),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    static Result Install(const QString& prefix, const QProcessEnvironment& extra = {}) {
        return Run(prefix,
                   {"--drive", "D:=" + Path("medium"), "--responses", Path("install.responses"),
                    "--quiet", "D:\\", "C:\\VOK"},
                   extra);
    }

    // Every box answered with its default: the disk-space warning, and each
    // failure a full disk brings.
    static Result InstallUnattended(const QString& prefix) {
        return Run(prefix, {"--drive", "D:=" + Path("medium"), "--unattended", "--quiet", "D:\\",
                            "C:\\VOK"});
    }

    static Result Uninstall(const QString& prefix) {
        return Run(prefix, {"--unattended", "--quiet", "--uninstall", "C:\\VOK"});
    }

    static QProcessEnvironment Preloaded() {
        QProcessEnvironment env;
        env.insert("LD_PRELOAD", KILLAT_LIBRARY);
        SanitizersForPreloadedShim(env);
        return env;
    }

    static void SetUpTestSuite() {
        root = new QTemporaryDir;
        const QString medium = Path("medium");
        Put(medium + "/VOKANDW.EXE", Pattern("VOKANDW.EXE", 40000));
        Put(medium + "/README.TXT", Pattern("README.TXT", 900));
        Put(medium + "/DATA/P1.DAT", Pattern("P1", 3000));
        Put(medium + "/DATA/P2.DAT", Pattern("P2", 5000));
        WriteZip(medium + "/B-HELP.ZIP", {ZipMember{"HELP/T1.TXT", Pattern("T1", 7000)},
                                          ZipMember{"HELP/T2.TXT", Pattern("T2", 2000)}});
        WriteZip(medium + "/C-XXX.CHC", {ZipMember{"VOLVO.DAT", Pattern("VOLVO", 9000)}});
        Put(Path("install.responses"), "path first \"C:\\VOK\" second \"C:\\KD\" Continue\n");
        QDir().mkpath(Path("empty/drive_c/windows"));
    }

    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }

    static void FreshCopy(const QString& from, const QString& to) {
        QDir(to).removeRecursively();
        ASSERT_EQ(QProcess::execute("cp", {"-a", from, to}), 0);
    }
};

// Every path a manifest of the prefix names: by intent and confirmed, upper-cased
// host paths below the prefix.
struct Named {
    std::set<QString> byIntent, confirmed;
};

Named NamedBy(const QString& prefix, int* badLines, int* cutLast) {
    Named named;
    QDirIterator it(prefix + "/voksetup", {"manifest-*.jsonl"}, QDir::Files);
    while (it.hasNext()) {
        const ManifestLines m = ReadLines(it.next());
        *badLines += m.bad;
        *cutLast += m.badLast;
        for (const QJsonObject& o : m.lines) {
            if (o.contains("intent") && o.contains("path"))
                named.byIntent.insert(HostOfDos(o.value("path").toString()));
            for (const char* key : {"file", "folder"})
                if (o.contains(key))
                    named.confirmed.insert(HostOfDos(o.value(key).toString()));
        }
    }
    return named;
}

TEST_F(ManifestSweep, KilledBeforeEachFileOperationNothingIsLeftUnnamed) {
    // A clean run, traced: its file operations in the prefix, in order.
    const QString prefix = Path("trial");
    FreshCopy(Path("empty"), prefix);
    const Tree before = Snapshot(prefix);
    QProcessEnvironment traced = Preloaded();
    traced.insert("KILLAT_TRACE", Path("clean.trace"));
    const Result clean = Install(prefix, traced);
    ASSERT_FALSE(clean.killed);
    ASSERT_EQ(clean.code, 0) << clean.err.toStdString();
    int operations = 0;
    for (const QByteArray& line : Content(Path("clean.trace")).split('\n'))
        operations += line.contains("/trial/");
    ASSERT_GT(operations, 20);

    int killed = 0, checkedByteForByte = 0, leftByIntent = 0;
    for (int at = 1; at <= operations; ++at) {
        SCOPED_TRACE("killed before operation " + std::to_string(at) + " of " +
                     std::to_string(operations));
        FreshCopy(Path("empty"), prefix);
        QProcessEnvironment kill = Preloaded();
        kill.insert("KILLAT_OP", "any");
        kill.insert("KILLAT_MATCH", "/trial/");
        kill.insert("KILLAT_AT", QString::number(at));
        const Result r = Install(prefix, kill);
        if (!r.killed)
            continue; // a run whose operations came out fewer this time
        ++killed;
        int badLines = 0, cutLast = 0;
        const Named named = NamedBy(prefix, &badLines, &cutLast);
        EXPECT_EQ(badLines, cutLast) << "a manifest line other than the last is not whole";
        const Tree after = Snapshot(prefix);
        bool onlyConfirmed = true;
        for (const auto& [path, content] : after) {
            if (before.count(path) || path.startsWith("voksetup/") || IsLeftoverName(path))
                continue;
            const QString upper = path.toUpper();
            const bool confirmed = named.confirmed.count(upper) != 0;
            EXPECT_TRUE(confirmed || named.byIntent.count(upper))
                << path.toStdString() << " is on the disk, named by no manifest";
            onlyConfirmed = onlyConfirmed && confirmed;
        }
        leftByIntent += !onlyConfirmed;
        if (!onlyConfirmed && !UninstallTakesIntents)
            continue;
        const Result removed = Uninstall(prefix);
        EXPECT_FALSE(removed.killed);
        ++checkedByteForByte;
        Tree now = Snapshot(prefix), was = before;
        if (!UninstallTakesIntents) { // the prefix's own folder is the uninstall's to tidy
            std::erase_if(now, [](const auto& e) { return e.first.startsWith("voksetup/"); });
            std::erase_if(was, [](const auto& e) { return e.first.startsWith("voksetup/"); });
            std::erase_if(now, [](const auto& e) { return IsLeftoverName(e.first); });
        }
        EXPECT_EQ(Differences(was, now), "") << removed.err.toStdString();
    }
    std::printf("[ sweep    ] %d operations, %d kills; %d left files named by an intent only, "
                "%d taken back and compared byte for byte\n",
                operations, killed, leftByIntent, checkedByteForByte);
    EXPECT_GE(killed, operations * 9 / 10);
}

// The sweep of the free space needs a small disk of its own: a tmpfs, mounted
// where the test runs as root.
class ManifestFullDisk : public ManifestSweep {
  protected:
    void SetUp() override {
        disk = Path("disk");
        QDir().mkpath(disk);
        if (::geteuid() != 0 ||
            ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "no tmpfs of the test's own (it mounts one as root)";
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    }
    static long long FreeBytes(const QString& folder) {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0
                   ? static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize)
                   : -1;
    }
    // A file that takes all but free bytes of the disk.
    static void LeaveFree(const QString& folder, long long free) {
        const long long fill = FreeBytes(folder) - free;
        if (fill <= 0)
            return;
        const int fd = ::open(QFile::encodeName(folder + "/filler").constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, fill), 0);
        ::close(fd);
    }

    QString disk;
    bool mounted = false;
};

TEST_F(ManifestFullDisk, NoAmountOfFreeSpaceEmptiesOrCutsTheManifest) {
    const QString prefix = disk + "/prefix";
    FreshCopy(Path("empty"), prefix);
    const Result first = InstallUnattended(prefix);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    FreshCopy(prefix, Path("old"));
    const QString manifestName =
        QDir(prefix + "/voksetup").entryList({"manifest-*.jsonl"}, QDir::Files).value(0);
    ASSERT_FALSE(manifestName.isEmpty());
    const Tree old = Snapshot(prefix);
    std::set<QString> oldPaths;
    for (const QJsonObject& o : ReadLines(prefix + "/voksetup/" + manifestName).lines)
        for (const char* key : {"file", "folder"})
            if (o.contains(key))
                oldPaths.insert(o.value(key).toString().toUpper());
    ASSERT_GT(oldPaths.size(), 8u);

    // What the install over the old one takes from the disk at most: swept in
    // steps, from nothing free to more than it needs.
    const long long freeBefore = FreeBytes(disk);
    const Result clean = InstallUnattended(prefix);
    ASSERT_EQ(clean.code, 0) << clean.err.toStdString();
    const Tree whole = Snapshot(prefix);
    // Each new file is written whole beside the old one before the old one goes:
    // at most the whole install's bytes more, and the tmpfs's pages besides.
    long long installed = 0;
    for (const auto& [path, content] : whole)
        installed += content.size() + 4096;
    const long long needed = std::max(0LL, freeBefore - FreeBytes(disk)) + installed;
    const long long step = std::max(4096LL, needed / 48);
    const QStringList ownFiles = {"drive_c/windows/VokandW.ini", "drive_c/VOK/VOKHRDW.DAT",
                                  "drive_c/VOK/VOKHRDW2.DAT", "drive_c/VOK/UDList.txt"};
    int runs = 0, failedRuns = 0, manifestFailures = 0;
    for (long long free = 0; free <= needed; free += step) {
        SCOPED_TRACE(std::to_string(free) + " bytes free");
        FreshCopy(Path("old"), prefix);
        QFile::remove(disk + "/filler");
        LeaveFree(disk, free);
        const Result r = InstallUnattended(prefix);
        ++runs;
        failedRuns += r.code != 0;
        EXPECT_FALSE(r.killed);
        const QString manifest = prefix + "/voksetup/" + manifestName;
        const ManifestLines m = ReadLines(manifest);
        EXPECT_EQ(m.bad, 0) << "a manifest line is cut or damaged";
        ASSERT_FALSE(m.lines.empty()) << "the manifest is empty";
        EXPECT_EQ(m.lines.front().value("programDir").toString(), "C:\\VOK");
        std::set<QString> named;
        for (const QJsonObject& o : m.lines) {
            for (const char* key : {"file", "folder"})
                if (o.contains(key))
                    named.insert(o.value(key).toString().toUpper());
            if (o.contains("intent") && o.contains("path"))
                named.insert(o.value("path").toString().toUpper());
        }
        for (const QString& path : oldPaths)
            EXPECT_TRUE(named.count(path)) << path.toStdString() << " is no longer named";
        EXPECT_EQ(QDir(prefix + "/voksetup").entryList({"manifest-*.jsonl.*"}, QDir::Files),
                  QStringList());
        // The installer's own files: the old one whole, or the new one whole,
        // and the run says when it is not the new one.
        const Tree now = Snapshot(prefix);
        for (const QString& own : ownFiles) {
            const QByteArray content = now.count(own) ? now.at(own) : QByteArray("(none)");
            auto body = [&](const QByteArray& text) {
                return own.endsWith("UDList.txt") ? text.mid(text.indexOf('\n') + 1) : text;
            };
            const bool isNew = whole.count(own) && body(whole.at(own)) == body(content);
            const bool isOld = old.count(own) && body(old.at(own)) == body(content);
            EXPECT_TRUE(isNew || isOld) << own.toStdString() << " is cut";
            if (!isNew && !isOld)
                continue;
            if (!isNew) {
                EXPECT_NE(r.code, 0) << own.toStdString() << " was not written, and the run "
                                     << "ended 0: " << r.err.toStdString();
            }
        }
        if (r.err.contains("the manifest")) {
            ++manifestFailures;
            EXPECT_NE(r.code, 0) << r.err.toStdString();
        }
    }
    std::printf("[ full disk] %d runs, free space 0 to %lld bytes in steps of %lld; %d ended "
                "non-zero, %d of them with a manifest that could not be written\n",
                runs, needed, step, failedRuns, manifestFailures);
    EXPECT_GT(failedRuns, 0);
    EXPECT_LT(failedRuns, runs);
}

} // namespace

// An uninstall that cannot take everything (a record it refuses) writes its
// manifest again without what went: on a full disk the old manifest stays
// whole, and every file still on the disk stays named.
TEST_F(ManifestFullDisk, AnUninstallOnAFullDiskNeverLosesItsRecords) {
    const QString prefix = disk + "/prefix";
    FreshCopy(Path("empty"), prefix);
    const Result first = InstallUnattended(prefix);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QString manifestName =
        QDir(prefix + "/voksetup").entryList({"manifest-*.jsonl"}, QDir::Files).value(0);
    ASSERT_FALSE(manifestName.isEmpty());
    const QString manifest = prefix + "/voksetup/" + manifestName;
    {
        QFile out(manifest);
        ASSERT_TRUE(out.open(QIODevice::Append));
        out.write("{\"file\":\"Z:\\\\etc\\\\hostname\",\"kind\":\"installed\",\"modified\":1,"
                  "\"replaced\":false,\"size\":1}\n");
    }
    FreshCopy(prefix, Path("old-uninstall"));

    const long long freeBefore = FreeBytes(disk);
    const Result clean = Uninstall(prefix);
    ASSERT_EQ(clean.code, 6) << clean.err.toStdString();
    ASSERT_TRUE(QFile::exists(manifest));
    const long long needed = std::max(0LL, freeBefore - FreeBytes(disk)) + 64 * 1024;
    const long long step = std::max(1024LL, needed / 40);
    int runs = 0;
    for (long long free = 0; free <= needed; free += step) {
        SCOPED_TRACE(std::to_string(free) + " bytes free");
        FreshCopy(Path("old-uninstall"), prefix);
        QFile::remove(disk + "/filler");
        LeaveFree(disk, free);
        const Result r = Uninstall(prefix);
        ++runs;
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.code, 6) << r.err.toStdString();
        const ManifestLines m = ReadLines(manifest);
        EXPECT_EQ(m.bad, 0) << "a manifest line is cut or damaged";
        ASSERT_FALSE(m.lines.empty()) << "the manifest is empty";
        EXPECT_EQ(m.lines.front().value("programDir").toString(), "C:\\VOK");
        std::set<QString> named;
        for (const QJsonObject& o : m.lines)
            for (const char* key : {"file", "folder", "path"})
                if (o.contains(key))
                    named.insert(o.value(key).toString().toUpper());
        EXPECT_TRUE(named.count("Z:\\ETC\\HOSTNAME")) << "the refused record is gone";
        QDirIterator left(prefix + "/drive_c", QDir::Files | QDir::Hidden,
                          QDirIterator::Subdirectories);
        while (left.hasNext()) {
            const QString path = left.next();
            const QString dos = "C:\\" + QDir(prefix + "/drive_c").relativeFilePath(path);
            EXPECT_TRUE(named.count(QString(dos).replace('/', '\\').toUpper()))
                << dos.toStdString() << " is on the disk and no longer named";
        }
        EXPECT_EQ(QDir(prefix + "/voksetup").entryList({"manifest-*.jsonl.*"}, QDir::Files),
                  QStringList());
    }
    std::printf("[ full disk] %d uninstalls, free space 0 to %lld bytes in steps of %lld\n", runs,
                needed, step);
}
