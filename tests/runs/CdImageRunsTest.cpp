// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs from CD images: the CD-shaped medium of the bench made into an
// .iso (Joliet; Rock Ridge; strict level 1) and a .bin/.cue, each installed
// unattended with `--drive D:=IMAGE` and compared with the install of the same
// medium as a folder whose files are read-only, as a CD's are: the same files,
// bytes, permissions, times (within 2 s) and the same install log. Then images
// that cannot be opened (exit 3, the image named, nothing written) and images
// damaged inside (exit 6, the damaged file never put in place).
#include "platform/image/CdFixtures.h"
#include "support/LoggedEvents.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

using namespace cdfixtures;

namespace {

struct Result {
    int code = -1;
    QString err;
};

struct Install {
    QString prefix, log;
    Result result;
};

// One file as installed: its bytes, permission bits and time.
struct Installed {
    QByteArray bytes;
    QFile::Permissions permissions;
    QDateTime modified;
};

struct CdRuns {
    QTemporaryDir dir;
    QString medium = dir.path() + "/medium";

    CdRuns() {
        Run("python3", {VOK_SOURCE_DIR "/bench/make_install_media.py", "cd", medium, "--quick"});
        WriteAll(medium + "/Read Me First.txt", "a long name");
        // A CD's files are read-only; so are the folder's, for the same install.
        QDirIterator it(medium, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    ~CdRuns() { QProcess::execute("chmod", {"-R", "u+w", dir.path()}); }

    QString Iso(const QString& name, const QStringList& options) {
        const QString iso = dir.path() + u'/' + name;
        Run("genisoimage", QStringList{"-quiet", "-V", "VOKCD", "-o", iso} + options << medium);
        return iso;
    }

    Install InstallFrom(const QString& source, const QString& name) {
        Install install{dir.path() + "/prefix-" + name, dir.path() + "/" + name + ".log", {}};
        QDir().mkpath(install.prefix + "/drive_c/windows");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process.setProcessEnvironment(env);
        process.start(VOKSETUP_EXE,
                      {"--unattended", "--prefix", install.prefix, "--drive", "D:=" + source,
                       "--windows-dir", "C:\\windows", "--log", install.log, "D:\\", "C:\\VOK"});
        EXPECT_TRUE(process.waitForFinished(120000));
        install.result.code = process.exitCode();
        install.result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return install;
    }
};

std::map<QString, Installed> FilesOf(const Install& install) {
    std::map<QString, Installed> files;
    const QString root = install.prefix + "/drive_c/VOK";
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files[QDir(root).relativeFilePath(path)] = {ReadAll(path), info.permissions(),
                                                    info.lastModified()};
    }
    return files;
}

std::vector<QJsonObject> Log(const Install& install) {
    return LoggedEvents(install.log, QString());
}

struct ImageCase {
    const char* name;
    QStringList options;  // genisoimage's
    bool rawSectors;      // as a .bin/.cue written from the .iso
    bool bareBin = false; // the .bin given to --drive without its cue sheet
};

class CdImageRuns : public testing::TestWithParam<ImageCase> {};

TEST_P(CdImageRuns, TheImageInstallsAsItsFolderDoes) {
    CdRuns cd;
    const Install folder = cd.InstallFrom(cd.medium, "folder");
    ASSERT_EQ(folder.result.code, 0) << folder.result.err.toStdString();
    QString image = cd.Iso("cd.iso", GetParam().options);
    if (GetParam().rawSectors)
        image = WriteBinCue(image, cd.dir.path(), "cd");
    if (GetParam().bareBin)
        image = cd.dir.path() + "/cd.bin";
    const Install fromImage = cd.InstallFrom(image, "image");
    ASSERT_EQ(fromImage.result.code, 0) << fromImage.result.err.toStdString();

    const auto expected = FilesOf(folder), got = FilesOf(fromImage);
    ASSERT_GT(expected.size(), 30u);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [path, file] : expected) {
        ASSERT_TRUE(got.count(path)) << path.toStdString();
        const Installed& other = got.at(path);
        EXPECT_EQ(other.bytes, file.bytes) << path.toStdString();
        EXPECT_EQ(other.permissions, file.permissions) << path.toStdString();
        EXPECT_LE(std::abs(other.modified.secsTo(file.modified)), 2) << path.toStdString();
    }
    EXPECT_EQ(Log(fromImage), Log(folder));
}

INSTANTIATE_TEST_SUITE_P(Images, CdImageRuns,
                         testing::Values(ImageCase{"Joliet", {"-J"}, false},
                                         ImageCase{"RockRidge", {"-R"}, false},
                                         ImageCase{"JolietAndRockRidge", {"-J", "-R"}, false},
                                         ImageCase{"CueSheet", {"-J"}, true},
                                         ImageCase{"BareBin", {"-J"}, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// genisoimage's default is strict ISO level 1: C-M00-A.CHC turns into
// C_M00_A.CHC, which is no chassis data archive, so none is unpacked.
TEST(CdImageRuns, AStrictLevelOneImageInstallsNoChassisData) {
    CdRuns cd;
    const Install install = cd.InstallFrom(cd.Iso("level1.iso", {}), "level1");
    ASSERT_EQ(install.result.code, 0) << install.result.err.toStdString();
    EXPECT_TRUE(install.result.err.contains("0 unpacked")) << install.result.err.toStdString();
    const auto files = FilesOf(install);
    EXPECT_TRUE(files.count("C_M00_A.CHC"));
    EXPECT_TRUE(files.count("READ_ME_.TXT"));
    EXPECT_FALSE(files.count("Read Me First.txt"));
}

// Where a file's data starts in an .iso: its primary record's extent.
qint64 ExtentOf(const QByteArray& iso, const QByteArray& identifier) {
    for (qint64 at = iso.indexOf(identifier); at >= 0; at = iso.indexOf(identifier, at + 1))
        if (at >= 33 && uchar(iso[at - 1]) == identifier.size())
            return uchar(iso[at - 31]) | uchar(iso[at - 30]) << 8 | uchar(iso[at - 29]) << 16;
    ADD_FAILURE() << "no record of " << identifier.toStdString();
    return 0;
}

struct DamageCase {
    const char* name;
    int code;
    const char* reason; // in what the run says
};

class DamagedCdImages : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCdImages, EndWithTheirCodeAndNoWrongFile) {
    CdRuns cd;
    const QString iso = cd.Iso("cd.iso", {"-J"});
    QByteArray bytes = ReadAll(iso);
    const qint64 victim = ExtentOf(bytes, "KD.EXE;1");
    const std::string name = GetParam().name;
    QString image = cd.dir.path() + "/bad.iso";
    if (name == "Truncated") {
        WriteAll(image, bytes.left(40 * 2048));
    } else if (name == "NoVolumeDescriptor") {
        WriteAll(image, bytes.replace(16 * 2048, 2048, QByteArray(2048, '\0')));
    } else if (name == "CueNamesAFileOutsideItsFolder") {
        WriteBinCue(iso, cd.dir.path(), "cd");
        image = cd.dir.path() + "/sub/cd.cue";
        WriteAll(image, "FILE \"../cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    } else if (name == "FlippedByteInABinSector") {
        image = WriteBinCue(iso, cd.dir.path(), "cd");
        QByteArray raw = ReadAll(cd.dir.path() + "/cd.bin");
        raw[victim * 2352 + 16 + 100] = char(raw[victim * 2352 + 16 + 100] ^ 1);
        WriteAll(cd.dir.path() + "/cd.bin", raw);
    } else if (name == "ExtentPastTheEnd") {
        // Both trees' records of the file point far past the image's end.
        QByteArray little(4, '\0'), big(4, '\0');
        for (int i = 0; i < 4; ++i) {
            little[i] = char(victim >> (8 * i));
            big[3 - i] = char(victim >> (8 * i));
        }
        const QByteArray extent = little + big;
        for (qint64 at = bytes.indexOf(extent); at >= 0; at = bytes.indexOf(extent, at + 1))
            if (at >= 2 && uchar(bytes[at - 2]) >= 34)
                bytes.replace(at, 8, QByteArray::fromHex("0000100000100000"));
        WriteAll(image, bytes);
    }
    const Install install = cd.InstallFrom(image, "damaged");
    EXPECT_EQ(install.result.code, GetParam().code) << install.result.err.toStdString();
    EXPECT_TRUE(install.result.err.contains(GetParam().reason)) << install.result.err.toStdString();
    const auto files = FilesOf(install);
    if (GetParam().code == 3) {
        EXPECT_TRUE(install.result.err.contains(QFileInfo(image).fileName()))
            << install.result.err.toStdString();
        EXPECT_TRUE(files.empty());
        return;
    }
    EXPECT_FALSE(files.count("KD.EXE")); // never with other bytes than the image holds
    EXPECT_TRUE(files.count("HOBELW.EXE"));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedCdImages,
    testing::Values(DamageCase{"Truncated", 3, "truncated"},
                    DamageCase{"NoVolumeDescriptor", 3, "no ISO 9660 volume descriptor"},
                    DamageCase{"CueNamesAFileOutsideItsFolder", 3, "not a file beside it"},
                    DamageCase{"FlippedByteInABinSector", 6, "fails its checksum (EDC)"},
                    DamageCase{"ExtentPastTheEnd", 6, "past the end of the image"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
