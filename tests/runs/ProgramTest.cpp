// The installer as a user starts it: its options, exit codes and a whole
// unattended install of the bundled sample media.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Result {
    int code;
    QString out, err;
};

Result RunVokSetup(const QStringList& arguments, const QString& workDir = QString()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(VOKSETUP_EXE, arguments);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(Program, HelpListsOptionsAndExitCodes) {
    const Result r = RunVokSetup({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word :
         {"--drive", "--prefix", "--cwd", "--program-dir", "--windows-dir", "--windows-version",
          "--code-page", "--responses", "--unattended", "--log", "--trace", "--version"})
        EXPECT_TRUE(r.out.contains(word)) << word;
    for (const char* code : {"0", "1", "2", "3", "4", "5"})
        EXPECT_TRUE(r.out.contains(code)) << code;
}

TEST(Program, BadOptionOrResponseFileTouchesNothing) {
    QTemporaryDir dir;
    const QString prefix = dir.path() + "/prefix";
    QFile bad(dir.path() + "/bad.responses");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("box OK\nfrobnicate now\n");
    bad.close();
    const Result option = RunVokSetup({"--prefix", prefix, "--no-such-option"});
    EXPECT_EQ(option.code, 3);
    EXPECT_TRUE(option.err.contains("--no-such-option")) << option.err.toStdString();
    const Result responses = RunVokSetup({"--prefix", prefix, "--responses", bad.fileName()});
    EXPECT_EQ(responses.code, 3);
    EXPECT_TRUE(responses.err.contains("2")) << responses.err.toStdString();
    const Result log = RunVokSetup({"--prefix", prefix, "--log", dir.path() + "/no/such/x.log"});
    EXPECT_EQ(log.code, 3);
    EXPECT_FALSE(QFileInfo::exists(prefix));
}

TEST(Program, SampleMediaInstallThroughTheResponseFile) {
    QTemporaryDir dir;
    const QString media = dir.path() + "/media";
    ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    QFile::copy(VOK_SOURCE_DIR "/samples/sample.responses", media + "/sample.responses");
    const QString prefix = dir.path() + "/prefix";
    QDir().mkpath(prefix + "/drive_c/windows");
    const Result r = RunVokSetup({"--prefix", prefix, "--drive", "A:=" + media + "/disk1",
                                  "--responses", media + "/sample.responses", "--log",
                                  dir.path() + "/install.log", "A:\\", "C:\\VOKANDW"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QString dest = prefix + "/drive_c/VOKANDW/";
    for (const char* file : {"VOKANDW.EXE", "HOBELW.EXE", "README.TXT", "printers.adj",
                             "DATA/PARTS.DAT", "HELP/INDEX.TXT", "VOLVO.DAT", "DEFRIG.DAT",
                             "SCANIA.DAT", "CHASSIS/C-LIST.TXT", "UDList.txt", "VOKHRDW.DAT"})
        EXPECT_TRUE(QFileInfo::exists(dest + file)) << file;
    for (const char* file : {"SETUP.EXE", "AUTORUN.INF", "C-VOL-D.CHC", "B-HELP.ZIP"})
        EXPECT_FALSE(QFileInfo::exists(dest + file)) << file;
    EXPECT_TRUE(QFileInfo::exists(prefix + "/drive_c/windows/VokandW.ini"));
    QFile log(dir.path() + "/install.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray last = log.readAll().trimmed().split('\n').last();
    EXPECT_TRUE(last.contains("\"event\":\"end\"")) << last.toStdString();
    EXPECT_TRUE(last.contains("\"code\":0")) << last.toStdString();
}

} // namespace
