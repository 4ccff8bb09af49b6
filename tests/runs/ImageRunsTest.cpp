// SPDX-License-Identifier: GPL-3.0-or-later
// Whole unattended runs from floppy images of the sample disk set, made here
// with mkfs.fat and mtools: the set as raw images and as zipped images installs
// what the same set as folders installs, file for file, with the same log; a
// damaged image ends at the start with exit 3, or fails the files it concerns
// with exit 6, and never puts a file with wrong bytes in place.
#include "support/FloppyImages.h"
#include "support/LoggedEvents.h"
#include "support/UpdateListTime.h"
#include "support/VokSetupProcess.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// What a file of an install is: its bytes, attributes and time.
struct InstalledFile {
    QByteArray bytes;
    bool readOnly = false;
    QByteArray dosAttrib;
    QDateTime modified;
};

QByteArray DosAttribOf(const QString& path) {
    char value[64];
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), "user.DOSATTRIB", value, sizeof value);
    return n > 0 ? QByteArray(value, static_cast<int>(n)) : QByteArray();
}

std::map<QString, InstalledFile> Installed(const QString& folder) {
    std::map<QString, InstalledFile> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The write bits, not isWritable(): root may write to any file.
        const bool readOnly =
            !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        files[QDir(folder).relativeFilePath(path)] = {WithoutRunTime(path, floppy::Read(path)),
                                                      readOnly, DosAttribOf(path),
                                                      info.lastModified()};
    }
    return files;
}

// The log's events as text, the run's own folders named alike.
QStringList LogLines(const QString& log, const QStringList& replaced) {
    QStringList lines;
    for (const QJsonObject& event : LoggedEvents(log)) {
        QString line = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        for (int i = 0; i < replaced.size(); ++i)
            line.replace(replaced[i], QStringLiteral("<%1>").arg(i));
        lines << line;
    }
    return lines;
}

class ImageRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!floppy::Tools())
            GTEST_SKIP() << "dosfstools and mtools are needed";
        ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
        QString log;
        for (const char* disk : {"disk1", "disk2"}) {
            const QString img = Image(disk);
            ASSERT_TRUE(floppy::Format(img, 1440, QString::fromLatin1(disk).toUpper(), &log));
            ASSERT_TRUE(floppy::CopyIn(img, media + "/" + disk, &log)) << log.toStdString();
        }
    }

    QString Image(const char* disk, const char* extension = "img") const {
        return dir.path() + QStringLiteral("/%1.%2").arg(disk, extension);
    }

    // An unattended install of the set with A: and its next disk as given.
    VokSetupResult Install(const QString& name, const QString& disk1, const QString& disk2) {
        const QString prefix = dir.path() + "/" + name;
        QDir().mkpath(prefix + "/drive_c/windows");
        return RunVokSetupProcess({"--prefix", prefix, "--drive", "A:=" + disk1, "--next-disk",
                                   "A:=" + disk2, "--log", dir.path() + "/" + name + ".log",
                                   "--unattended", "--quiet", "A:\\", "C:\\VOKANDW"});
    }

    std::map<QString, InstalledFile> Tree(const QString& name) const {
        return Installed(dir.path() + "/" + name + "/drive_c");
    }

    QTemporaryDir dir;
    QString media = dir.path() + "/media";
};

void ExpectSameInstall(const std::map<QString, InstalledFile>& got,
                       const std::map<QString, InstalledFile>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [path, file] : expected) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(got.count(path));
        const InstalledFile& other = got.at(path);
        EXPECT_EQ(other.bytes, file.bytes);
        EXPECT_EQ(other.readOnly, file.readOnly);
        EXPECT_EQ(other.dosAttrib, file.dosAttrib);
        // The installer's own files are written at the run's time, not the medium's.
        static const QStringList own{"UDList.txt", "UDListLast.txt", "VOKHRDW.DAT", "VOKHRDW2.DAT",
                                     "VokandW.ini"};
        if (!own.contains(QFileInfo(path).fileName())) {
            EXPECT_LE(std::abs(other.modified.secsTo(file.modified)), 2);
        }
    }
}

TEST_F(ImageRuns, TheSetAsImagesInstallsWhatTheSetAsFoldersInstalls) {
    const VokSetupResult folders = Install("folders", media + "/disk1", media + "/disk2");
    ASSERT_EQ(folders.code, 0) << folders.err.toStdString();
    QString log;
    for (const char* disk : {"disk1", "disk2"})
        ASSERT_TRUE(floppy::Run("zip", {"-qj", Image(disk, "imz"), Image(disk)}, &log));
    const QStringList reference = LogLines(
        dir.path() + "/folders.log", {dir.path() + "/folders", media + "/disk1", media + "/disk2"});
    ASSERT_GT(reference.size(), 10);
    for (const char* kind : {"img", "imz"}) {
        SCOPED_TRACE(kind);
        const VokSetupResult images = Install(kind, Image("disk1", kind), Image("disk2", kind));
        ASSERT_EQ(images.code, 0) << images.err.toStdString();
        ExpectSameInstall(Tree(kind), Tree("folders"));
        EXPECT_EQ(LogLines(dir.path() + "/" + kind + ".log",
                           {dir.path() + "/" + kind, Image("disk1", kind), Image("disk2", kind)}),
                  reference);
    }
}

// Hidden, system and read-only files on the image install as they do from a
// folder whose files have those attributes.
TEST_F(ImageRuns, AttributesOnTheImageAreTheFoldersAttributes) {
    QString log;
    ASSERT_TRUE(floppy::Attrib(Image("disk1"), {"+r"}, "/README.TXT", &log));
    ASSERT_TRUE(floppy::Attrib(Image("disk1"), {"+h"}, "/VOK_LKMP.HLP", &log));
    ASSERT_TRUE(floppy::Attrib(Image("disk1"), {"+s"}, "/printers.adj", &log));
    ASSERT_EQ(::chmod(QFile::encodeName(media + "/disk1/README.TXT").constData(), 0444), 0);
    for (const auto& [file, value] : {std::pair{"VOK_LKMP.HLP", "0x22"}, {"printers.adj", "0x24"}})
        if (::setxattr(QFile::encodeName(media + "/disk1/" + file).constData(), "user.DOSATTRIB",
                       value, strlen(value), 0) != 0)
            GTEST_SKIP() << "the file system keeps no user extended attributes";
    const VokSetupResult folders = Install("folders", media + "/disk1", media + "/disk2");
    ASSERT_EQ(folders.code, 0) << folders.err.toStdString();
    const VokSetupResult images = Install("images", Image("disk1"), Image("disk2"));
    ASSERT_EQ(images.code, 0) << images.err.toStdString();
    const auto tree = Tree("images");
    ExpectSameInstall(tree, Tree("folders"));
    ASSERT_TRUE(tree.count("VOKANDW/README.TXT"));
    EXPECT_TRUE(tree.at("VOKANDW/README.TXT").readOnly);
    EXPECT_FALSE(tree.count("VOKANDW/VOK_LKMP.HLP")) << "a hidden file is not installed";
}

struct DamageCase {
    const char* name;
    int code;         // 3: refused at the start; 6: files not installed or left out
    const char* said; // in the run's standard error or log
    std::function<void(QByteArray& image)> damage;
};

qsizetype EntryOf(const QByteArray& b, const char* name11) {
    return floppy::EntryOffset(b, QByteArray(name11));
}

// Each damaged image in place of the first disk: the exit code, what the run
// says, and every file installed is the folder install's.
TEST_F(ImageRuns, DamagedImagesEndWithTheirCodeAndNoWrongFile) {
    const VokSetupResult folders = Install("folders", media + "/disk1", media + "/disk2");
    ASSERT_EQ(folders.code, 0) << folders.err.toStdString();
    const auto reference = Tree("folders");
    const std::vector<DamageCase> cases = {
        {"truncated", 3, "the image holds", [](QByteArray& b) { b.chop(512); }},
        {"no boot sector", 3, "no disk image", [](QByteArray& b) { b.fill('\0', 512); }},
        {"looping chain", 6, "loops",
         [](QByteArray& b) {
             const quint16 first = floppy::FirstCluster(b, EntryOf(b, "VOKANDW EXE"));
             for (int copy : {0, 1})
                 floppy::SetFat12(b, copy, first + 20, first + 3);
         }},
        {"cross-linked", 6, "cross-linked",
         [](QByteArray& b) {
             floppy::SetU16(b, EntryOf(b, "README  TXT") + 26,
                            floppy::FirstCluster(b, EntryOf(b, "AUTORUN INF")));
         }},
        {"size past the chain", 6, "runs past the end",
         [](QByteArray& b) { floppy::SetU32(b, EntryOf(b, "VOK_LKMPHLP") + 28, 40000); }},
        // Left out and named, as a folder's names that DOS cannot hold are.
        {"a name with a star", 6, "left-out",
         [](QByteArray& b) { b[EntryOf(b, "README  TXT") + 3] = '*'; }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray b = floppy::Read(Image("disk1"));
        c.damage(b);
        const QString damaged = dir.path() + "/damaged.img";
        ASSERT_TRUE(floppy::Write(damaged, b));
        const QString name = QString::fromLatin1(c.name).replace(' ', '-');
        const VokSetupResult r = Install(name, damaged, Image("disk2"));
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        const QString said = r.err + floppy::Read(dir.path() + "/" + name + ".log");
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << r.err.toStdString();
        if (c.code == 3) {
            EXPECT_TRUE(r.err.contains(damaged)) << r.err.toStdString();
            EXPECT_TRUE(Tree(name).empty()) << "written before the image was refused";
        }
        for (const auto& [path, file] : Tree(name)) {
            if (QFileInfo(path).fileName().startsWith("UDList", Qt::CaseInsensitive) ||
                path.endsWith(".ini", Qt::CaseInsensitive))
                continue;
            ASSERT_TRUE(reference.count(path)) << path.toStdString();
            EXPECT_EQ(file.bytes, reference.at(path).bytes) << path.toStdString();
        }
    }
}

// Zipped images that are no floppy image: two members, or one that unpacks
// past the cap (a zip bomb to this reader); a next disk that cannot be read
// ends the run at the start as well.
TEST_F(ImageRuns, ZippedImagesAndNextDisksThatCannotBeOpenedEndAtTheStart) {
    QString log;
    const QString two = Image("two", "imz");
    ASSERT_TRUE(floppy::Run("zip", {"-qj", two, Image("disk1"), Image("disk2")}, &log));
    const QString big = dir.path() + "/big.img";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(65LL << 20));
    }
    const QString bomb = Image("bomb", "imz");
    ASSERT_TRUE(floppy::Run("zip", {"-qj", bomb, big}, &log));
    const QString notAnImage = dir.path() + "/notes.img";
    ASSERT_TRUE(floppy::Write(notAnImage, "just some notes\n"));
    struct Case {
        QString disk1, disk2, named, said;
    };
    for (const Case& c : std::vector<Case>{
             {two, Image("disk2"), two, "one member"},
             {bomb, Image("disk2"), bomb, "more than"},
             {Image("disk1"), notAnImage, notAnImage, "no disk image"},
         }) {
        SCOPED_TRACE(c.named.toStdString());
        const VokSetupResult r = Install("refused", c.disk1, c.disk2);
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.err.contains(c.named) && r.err.contains(c.said)) << r.err.toStdString();
        EXPECT_TRUE(Tree("refused").empty());
    }
}

} // namespace
